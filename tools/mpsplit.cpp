// mpsplit: feeds a MIME message to the multipart splitter and prints its parts, so that the split
// can be compared with another MIME reader's.
//
// Usage: mpsplit [--chunk N] FILE
//   Feeds FILE whole, or N bytes at a time. Prints for the message and each part "part N depth D",
//   its header lines "Name: value" (folding removed), and for a part that is not itself a multipart
//   "body LEN SHA1" of its body bytes. Exit status 1 when the file cannot be read or the splitter
//   fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/heap/mem.h"
#include "net/multipart_splitter.h"
#include "platform/os_memory.h"
#include "security/digest.h"
#include "tools/read_file.h"

namespace {

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

// What has been gathered about the part now being read; main replaces it with a fresh one at each
// boundary and close.
struct Part {
  bool open = false;
  bool container = false;
  std::string body;
};

// Prints nothing for a part that is not open or is a container, so main can call it at each
// boundary, close and end of input without checking first.
void PrintBody(Part* part) {
  if (!part->open || part->container) return;
  MdContext context;
  Md_Select(&context, MD_SHA1);
  uint8_t digest[20];
  Md_Digest(&context, reinterpret_cast<const uint8_t*>(part->body.data()), static_cast<int32_t>(part->body.size()),
            digest);
  std::printf("body %zu ", part->body.size());
  for (uint8_t b : digest) std::printf("%02x", b);
  std::printf("\n");
}

// Drops every CR and LF but keeps the white space that starts a continuation line, so "a;\r\n b"
// becomes "a; b".
std::string Unfold(const char* text, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; i++)
    if (text[i] != '\r' && text[i] != '\n') out += text[i];
  return out;
}

int Usage() {
  std::fprintf(stderr, "usage: mpsplit [--chunk N] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  long chunk = 0;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--chunk") == 0) {
    chunk = std::strtol(argv[arg + 1], nullptr, 10);
    // strtol gives 0 for text without a leading number, so that is refused here too.
    if (chunk < 1) return Usage();
    arg += 2;
  }
  if (argc - arg != 1) return Usage();
  std::string message;
  if (!Tool_ReadFile(argv[arg], &message)) {
    std::fprintf(stderr, "mpsplit: cannot read %s\n", argv[arg]);
    return 1;
  }
  const int32_t size = 8 << 20;
  void* primary = Os_SysAlloc(static_cast<size_t>(size));
  if (primary == nullptr || !Mem_StartRuntime(primary, size)) return 1;
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);

  MpartSplitterOps table;
  Mpart_InitSplitterOps(&table);
  MpartSplitter splitter;
  Strm_ObjectInit(&splitter.object, &table.object);
  ParserInput input{};
  const int32_t total = static_cast<int32_t>(message.size());
  input.window.data = reinterpret_cast<const uint8_t*>(message.data());
  input.window.capacity = total;
  // The window spans the whole message from the start and only fill moves: with 10 bytes and a
  // chunk of 4 it goes 4, 8, 10, and final is set at 10. An empty message is final at once.
  input.window.fill = chunk == 0 || chunk > total ? total : static_cast<int32_t>(chunk);
  input.final = input.window.fill == total;
  input.tag = -1;
  int status = 0;
  int32_t partNumber = 0;
  Part part;
  // No boundary record announces the message itself, so it is opened by hand as part 0 and the
  // first boundary prints part 1.
  std::printf("part 0 depth 0\n");
  part.open = true;
  for (;;) {
    int32_t r = Mpart_Feed(&splitter.object, &input);
    if (r == MPART_FEED_MORE) {
      if (input.final) break;
      // Reached only with a chunk size, since without one the first fill is already the total and
      // final is set.
      input.window.fill = static_cast<int32_t>(std::min<long>(total, input.window.fill + chunk));
      input.final = input.window.fill == total;
      continue;
    }
    if (r != MPART_FEED_RECORD && r != MPART_FEED_SKIP) {
      std::fprintf(stderr, "mpsplit: splitter result %d\n", r);
      status = 1;
      break;
    }
    const MpartRecord& rec = splitter.record;
    if (r == MPART_FEED_RECORD) {
      switch (rec.token.kind) {
        case MPART_HEADER:
        case MPART_LAST_HEADER:
          std::printf("%.*s: %s\n", rec.nameLength, rec.name, Unfold(rec.value, rec.valueLength).c_str());
          // Decided at the last header, before the body is printed. For the message's own headers
          // a non-empty stack marks a container; for a later part it is entry 0 differing from the
          // splitter's current one.
          if (rec.token.kind == MPART_LAST_HEADER)
            part.container = splitter.state == MPART_STATE_MESSAGE_HEADERS_END
                                 ? splitter.stack.count > 0
                                 : Mpart_StackGet(&splitter.stack, 0) != splitter.current;
          break;
        case MPART_BOUNDARY:
          PrintBody(&part);
          part = Part{};
          part.open = true;
          std::printf("part %d depth %d\n", ++partNumber, Mpart_CurrentDepth(&splitter));
          break;
        case MPART_CLOSE:
          PrintBody(&part);
          // The fresh part stays closed, so body bytes that arrive before the next boundary are
          // never printed.
          part = Part{};
          break;
        case MPART_BODY:
          // Body bytes can come in several records, and the length and digest need them joined.
          part.body.append(reinterpret_cast<const char*>(rec.token.start), static_cast<size_t>(rec.token.length));
          break;
        default:
          break;
      }
    }
    // Consumes the record just handled, skipped ones included; otherwise the next call would be
    // given the same bytes again.
    input.window.read = static_cast<int32_t>(rec.token.start + rec.token.length - input.window.data);
    // An empty skip at the end of final input cannot advance any further, so the loop has to stop
    // here.
    if (r == MPART_FEED_SKIP && rec.token.length == 0 && input.final && input.window.read == input.window.fill) break;
  }
  // Prints a part that no boundary or close ended, such as the body of a message that is not
  // multipart.
  PrintBody(&part);
  // The splitter is finished while the heap runtime is still up, and the runtime stops before its
  // memory is freed.
  Mpart_FinishSplitter(&splitter.object);
  Mem_StopRuntime();
  Os_SysFree(primary);
  return status;
}
