// The multipart splitter over arbitrary messages fed in pieces of a size the input chooses: every
// feed ends, records lie inside the unread input and cover it in order, and fed whole or in pieces
// the splitter ends in the same state with the same bytes of boundary and header lines.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "net/multipart_splitter.h"

namespace {

// The kinds and structural bytes (everything but data, which pieces may cut) of one run.
std::string SplitAll(const uint8_t* data, size_t size, size_t chunk, int32_t* state) {
  MpartSplitterOps ops;
  Mpart_InitSplitterOps(&ops);
  MpartSplitter splitter;
  Strm_ObjectInit(&splitter.object, &ops.object);
  ParserInput input{};
  input.window.data = data;
  input.window.capacity = static_cast<int32_t>(size);
  input.tag = -1;
  const int32_t total = static_cast<int32_t>(size);
  input.window.fill = chunk == 0 ? total : std::min(total, static_cast<int32_t>(chunk));
  input.final = input.window.fill == total;
  std::string out;
  for (int32_t guard = 0;; guard++) {
    if (guard > 4 * total + 64) std::abort();
    int32_t r = Mpart_Feed(&splitter.object, &input);
    if (r == MPART_FEED_MORE) {
      if (input.final) break;
      input.window.fill = std::min(total, input.window.fill + static_cast<int32_t>(chunk));
      input.final = input.window.fill == total;
      continue;
    }
    if (r == MPART_FEED_NO_MEMORY) break;
    if (r != MPART_FEED_RECORD && r != MPART_FEED_SKIP) std::abort();
    const TokenRecord& token = splitter.record.token;
    const uint8_t* end = token.start + token.length;
    if (token.start < data + input.window.read || end > data + input.window.fill) std::abort();
    if (r == MPART_FEED_RECORD) {
      int32_t kind = token.kind;
      bool isData = kind == MPART_PREAMBLE || kind == MPART_BODY || kind == MPART_EPILOGUE;
      if (!isData) out.append(reinterpret_cast<const char*>(token.start), static_cast<size_t>(token.length));
      // Pieces may cut data into several records of one kind: each run counts once.
      const char mark = static_cast<char>('0' + kind);
      if (!isData || out.empty() || out.back() != mark) out += mark;
    }
    input.window.read = static_cast<int32_t>(end - data);
    if (r == MPART_FEED_SKIP && token.length == 0 && input.window.read == input.window.fill && input.final) break;
  }
  *state = splitter.state;
  Mpart_FinishSplitter(&splitter.object);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  if (size < 1 || size > 8192) return 0;
  const size_t chunk = 1 + data[0] % 16;
  int32_t wholeState = 0, pieceState = 0;
  std::string whole = SplitAll(data + 1, size - 1, 0, &wholeState);
  std::string pieces = SplitAll(data + 1, size - 1, chunk, &pieceState);
  if (whole != pieces || wholeState != pieceState) std::abort();
  return 0;
}
