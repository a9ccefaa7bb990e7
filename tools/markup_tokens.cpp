// markup_tokens: runs the markup scanner over a file and prints one line per token: type, error
// code, start offset, length and the four fields (bytes outside printable ASCII escaped as \xHH).
// The file is fed as a user would: N bytes at a time, advancing by each token's length, appending
// the next piece when the scanner asks for more, the last piece marked final.
//
//   markup_tokens --xml|--html [--chunk N] [--rawtext] FILE
//
// Exit status: 0 scanned to the end, 1 the file cannot be read, 2 bad arguments, 3 a syntax error
// was reported (its line is the last one printed), 4 the engine heap could not be started.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/heap/mem.h"
#include "markup/xml/markup_scanner.h"
#include "platform/os_memory.h"

namespace {

constexpr int32_t kHeapSize = 8 << 20;

int Usage() {
  std::fprintf(stderr, "usage: markup_tokens --xml|--html [--chunk N] [--rawtext] FILE\n");
  return 2;
}

void PrintField(const MarkupText& field) {
  std::fputc('"', stdout);
  for (int32_t i = 0; i < field.length; i++) {
    const uint8_t b = field.bytes[i];
    if (b == '"' || b == '\\') std::printf("\\%c", b);
    else if (b >= 0x20 && b < 0x7F) std::fputc(b, stdout);
    else std::printf("\\x%02X", b);
  }
  std::fputc('"', stdout);
}

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->insert(out->end(), buffer, buffer + got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int mode = 0;  // 1 XML, 2 HTML
  long chunk = 0;
  bool rawText = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--xml")) mode = 1;
    else if (!std::strcmp(argv[i], "--html")) mode = 2;
    else if (!std::strcmp(argv[i], "--rawtext")) rawText = true;
    else if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      char* end = nullptr;
      chunk = std::strtol(argv[++i], &end, 10);
      if (!end || *end || chunk < 1 || chunk > (1 << 30)) return Usage();
    } else if (argv[i][0] == '-' && argv[i][1]) return Usage();
    else if (!path) path = argv[i];
    else return Usage();
  }
  if (!mode || !path) return Usage();
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) {
    std::fprintf(stderr, "markup_tokens: cannot read %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  if (bytes.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "markup_tokens: %s is too large\n", path);
    return 1;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "markup_tokens: cannot start the engine heap\n");
    return 4;
  }
  MarkupScannerOps ops;
  if (mode == 1) Xml_InitXmlScanner(&ops);
  else Xml_InitHtmlScanner(&ops);
  ParserObject* object = Strm_ObjectCreate(&ops.base);
  if (!object) {
    std::fprintf(stderr, "markup_tokens: out of memory\n");
    return 4;
  }
  if (mode == 2 && rawText) reinterpret_cast<HtmlMarkupScanner*>(object)->rawTextSwitch = 1;
  MarkupScanner* scanner = reinterpret_cast<MarkupScanner*>(object);

  const int32_t total = static_cast<int32_t>(bytes.size());
  const int32_t piece = chunk > 0 ? static_cast<int32_t>(chunk) : (total > 0 ? total : 1);
  int32_t available = piece < total ? piece : total;
  int32_t read = 0;
  int status = 0;
  while (read < total || available < total) {
    ParserInput input;
    const int32_t final = available == total ? 1 : 0;
    Strm_InitInput(&input, bytes.data() + read, available - read, 35, final);
    Strm_ResetToken(object, input.tag, available);
    const int32_t answer = Strm_Feed(object, &input);
    const MarkupToken& token = scanner->token;
    if (answer == MARKUP_MORE) {
      if (final) break;  // nothing more will come
      available = available + piece < total ? available + piece : total;
      continue;
    }
    const int32_t start = static_cast<int32_t>(token.record.start - bytes.data());
    std::printf("%d %d %d %d", token.record.kind, answer == MARKUP_ERROR ? scanner->error : 0, start,
                token.record.length);
    for (const MarkupText& field : token.field) {
      std::fputc(' ', stdout);
      PrintField(field);
    }
    std::fputc('\n', stdout);
    if (answer != MARKUP_TOKEN) {
      status = 3;
      break;
    }
    if (token.record.length < 1) {
      std::fprintf(stderr, "markup_tokens: empty token at %d\n", start);
      status = 3;
      break;
    }
    read += token.record.length;
    if (read > available) available = read;
  }
  Strm_ObjectDestroy(object);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
