// csconv FROM TO: converts standard input to standard output between two charsets named as the
// charset table knows them (names and aliases, any case).
//
// Ill-formed input is dropped as the engine drops it, and a character cut at the end of the input
// is not written; both are reported on standard error and make the exit status 1.
// Exit status: 0 success, 1 malformed input, 2 usage or unknown charset, 3 failure.
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/charsets/charset.h"
#include "foundation/heap/mem.h"
#include "platform/os_memory.h"

namespace {

constexpr int32_t kPiece = 1 << 20;
// The engine heap that conversion stages draw from: room for the stages of one piece.
constexpr int32_t kHeapSize = 64 << 20;

const CharsetInfo* FindCharset(const char* name) {
  return Cs_FindByName(name, static_cast<int32_t>(std::strlen(name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: csconv FROM TO  (converts standard input to standard output)\n");
    return 2;
  }
  const CharsetInfo* from = FindCharset(argv[1]);
  const CharsetInfo* to = FindCharset(argv[2]);
  if (!from || !to) {
    std::fprintf(stderr, "csconv: unknown charset \"%s\"\n", from ? argv[2] : argv[1]);
    return 2;
  }
  CharsetId fromId = Cs_RowId(from), toId = Cs_RowId(to);
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "csconv: cannot start the engine heap\n");
    return 3;
  }

  std::vector<uint8_t> pending, out;
  std::vector<uint8_t> buf(kPiece);
  int64_t offset = 0;  // input offset of pending[0]
  int64_t firstBad = -1;
  bool eof = false;
  while (!eof) {
    size_t got = std::fread(buf.data(), 1, buf.size(), stdin);
    if (got < buf.size()) {
      if (std::ferror(stdin)) {
        std::fprintf(stderr, "csconv: cannot read standard input\n");
        return 3;
      }
      eof = true;
    }
    pending.insert(pending.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
    int32_t length = static_cast<int32_t>(pending.size());
    // Note where the input is first ill-formed: a strict walk stops there, before the end.
    if (firstBad < 0) {
      int32_t chars = 0;
      int32_t valid = Cs_MeasureValid(pending.data(), length, &chars, fromId);
      CsText t;
      CsText_Init(&t, pending.data(), length, fromId);
      CsIter it;
      Cs_IterInit(&t, &it);
      int32_t done = 0;
      Cs_IterAdvance(&it, length, &done, 0, 0);
      if (valid < it.pos) firstBad = offset + valid;
    }
    CsBytes m = {pending.data(), length};
    int32_t need = Cs_Convert(nullptr, &m, toId, fromId);
    if (need < 0) {
      std::fprintf(stderr, "csconv: conversion failed (%d)\n", need);
      return 3;
    }
    out.resize(static_cast<size_t>(need) + 16);
    CsBytes src = {pending.data(), length};
    int32_t n = Cs_Convert(out.data(), &src, toId, fromId);
    if (n < 0) {
      std::fprintf(stderr, "csconv: conversion failed (%d)\n", n);
      return 3;
    }
    if (n > 0 && std::fwrite(out.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) {
      std::fprintf(stderr, "csconv: cannot write standard output\n");
      return 3;
    }
    // What was not consumed is a character cut at the end of this piece: keep it for the next.
    pending.erase(pending.begin(), pending.begin() + src.length);
    offset += src.length;
  }
  int status = 0;
  if (firstBad >= 0) {
    std::fprintf(stderr, "csconv: malformed %s input at byte %lld (ill-formed bytes dropped)\n", Cs_RowName(from),
                 static_cast<long long>(firstBad));
    status = 1;
  }
  if (!pending.empty()) {
    std::fprintf(stderr, "csconv: %s input ends inside a character (%zu bytes not converted)\n", Cs_RowName(from),
                 pending.size());
    status = 1;
  }
  if (std::fflush(stdout) != 0) return 3;
  return status;
}
