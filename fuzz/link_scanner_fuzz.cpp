// The plain-text documents' link scanner over outside text fed in pieces: the runs it delivers
// follow each other without gap or overlap and cover the whole text, each of a known kind, and a
// web run begins with its scheme; the text whole gives the same runs.
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/text_document.h"
#include "fuzz/fuzz_heap.h"

namespace {

struct Collector {
  ParserSink sink;
  const uint8_t* base;
  int32_t next;  // where the next run must begin
  std::vector<std::pair<int32_t, int32_t>> runs;  // {kind, length}
};

int32_t Deliver(ParserSink* sink, TokenRecord* token, void*) {
  Collector* c = reinterpret_cast<Collector*>(sink);
  if (token->start - c->base != c->next || token->length <= 0) std::abort();
  if (token->kind < TEXTDOC_RUN_TEXT || token->kind > TEXTDOC_RUN_MAIL) std::abort();
  if (token->kind == TEXTDOC_RUN_WEB) {
    const std::string head(reinterpret_cast<const char*>(token->start), static_cast<size_t>(token->length));
    if (head.find("://") == std::string::npos) std::abort();
  }
  c->next += token->length;
  c->runs.emplace_back(token->kind, token->length);
  return 0;
}
const ParserSinkOps kCollect = {Deliver};

// Runs the scanner over the text in pieces of `piece` bytes: false when memory ran out.
bool Scan(const MatchMergerOps* ops, const uint8_t* data, int32_t size, int32_t piece, Collector* c) {
  ParserObject* scanner = Strm_ObjectCreate(&ops->object);
  if (scanner == nullptr) return false;
  c->sink.ops = &kCollect;
  c->base = data;
  ParserPump pump;
  Strm_InitPump(&pump, scanner, &c->sink, nullptr);
  ParserInput input;
  Strm_InitInput(&input, nullptr, 0, -1, 0);
  input.window.data = data;
  reinterpret_cast<TextDocLinkScanner*>(scanner)->delivered = TokenRecord{-1, -1, data, 0};
  bool ok = true;
  for (int32_t fill = 0; ok;) {
    fill = fill + piece < size ? fill + piece : size;
    input.window.capacity = input.window.fill = fill;
    input.final = fill == size ? 1 : 0;
    // Without a time limit the merger pauses only when input that is not final holds nothing new.
    int32_t result = STRM_PUMP_AGAIN;
    for (int32_t round = 0; round < 1000 && result == STRM_PUMP_AGAIN; round++) {
      result = Strm_Pump(&pump, &input, -1);
      if (result == STRM_PUMP_AGAIN && !input.final) break;
    }
    if (result == STRM_PUMP_STOPPED) ok = false;
    else if (result == STRM_PUMP_FINISHED) break;
    else if (result != STRM_PUMP_MORE_INPUT && result != STRM_PUMP_AGAIN) std::abort();
    if (fill == size && result != STRM_PUMP_FINISHED) ok = false;
  }
  Strm_ObjectDestroy(scanner);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  FuzzHeapScope heap;
  const int32_t piece = 1 + data[0] % 64;
  const int32_t length = static_cast<int32_t>(size) - 1;
  MatchMergerOps ops;
  Ldr_InitLinkScanner(&ops);
  Collector whole{}, pieces{};
  const bool a = Scan(&ops, data + 1, length, length > 0 ? length : 1, &whole);
  const bool b = Scan(&ops, data + 1, length, piece, &pieces);
  if (a && whole.next != length) std::abort();
  if (a && b && (pieces.next != length || pieces.runs != whole.runs)) std::abort();
  return 0;
}
