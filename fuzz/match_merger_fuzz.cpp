// The match merger over arbitrary text with three word scanners of chosen priorities: every feed
// returns, and the delivered records cover the text in order without gaps or overlaps.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_heap.h"
#include "net/match_merger.h"

namespace {

// WordFeed casts the ops pointer back to WordOps to reach the word, so object must stay the first
// member.
struct WordOps {
  ParserObjectOps object;
  const char* word;
};
struct Word {
  ParserObject object;
  TokenRecord token;
};
TokenRecord* WordToken(ParserObject* o) { return &reinterpret_cast<Word*>(o)->token; }
void WordReset(ParserObject* o, intptr_t, int32_t) { *WordToken(o) = TokenRecord{-1, -1, nullptr, 0}; }
int32_t WordInit(ParserObject* o, const ParserObjectOps* ops) {
  o->ops = ops;
  WordReset(o, -1, 0);
  return 1;
}
void WordDestroy(ParserObject*) {}
// Answers 0 for the whole word at the read position, 1 when the text so far fits but more is
// needed, 2 for no match. With "abc" and only "ab" left, two bytes are compared and agree: the
// answer is 1, or 2 if the input is final.
int32_t WordFeed(ParserObject* o, ParserInput* in) {
  const char* word = reinterpret_cast<const WordOps*>(o->ops)->word;
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  const uint8_t* at = in->window.data + in->window.read;
  const int32_t left = in->window.fill - in->window.read;
  TokenRecord* t = WordToken(o);
  t->start = at;
  t->length = 0;
  // Comparing no more than the bytes left keeps the read inside the fill.
  const int32_t have = left < n ? left : n;
  if (std::memcmp(at, word, static_cast<size_t>(have)) != 0) return 2;
  if (have < n) return in->final ? 2 : 1;
  t->length = n;
  return 0;
}

// OwnerRecord casts the merger's object to Owner, so merger must come first.
struct Owner {
  MatchMerger merger;
  TokenRecord delivered;
};
TokenRecord* OwnerRecord(ParserObject* o) { return &reinterpret_cast<Owner*>(o)->delivered; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  if (size < 3 || size > 4096) return 0;
  static const char* const kWords[] = {"ab", "abc", "bca", "a", "cc"};
  WordOps scanners[3];
  for (int i = 0; i < 3; i++) {
    scanners[i] = WordOps{};
    Strm_FillOps(&scanners[i].object, static_cast<int32_t>(sizeof(Word)), WordToken, WordFeed, WordReset, WordInit,
                 WordDestroy);
    scanners[i].word = kWords[data[i] % 5];
  }
  MatchMergerOps ops;
  Mmrg_InitOps(&ops, 99);
  ops.object.tokenRecord = OwnerRecord;
  Owner owner{};
  if (!Strm_ObjectInit(&owner.merger.object, &ops.object)) return 0;
  // One byte sets both word and priority: 97 gives word 2, "bca" (97 % 5), and priority 3 (97 >>
  // 5). Priorities run from 0 to 7 and may be equal.
  for (int i = 0; i < 3; i++) Mmrg_AddStage(&owner.merger, i + 1, &scanners[i].object, data[i] >> 5);
  ParserInput input{};
  input.window.data = data + 3;
  input.window.capacity = input.window.fill = static_cast<int32_t>(size - 3);
  // The whole text is offered at once as final, so WordFeed never answers 1 here.
  input.final = 1;
  input.tag = -1;
  for (int guard = 0; input.window.read < input.window.fill; guard++) {
    if (guard > 4 * input.window.fill + 16) std::abort();
    int32_t r = Mmrg_Feed(&owner.merger.object, &input);
    if (r == MMRG_FEED_NO_MEMORY) break;
    if (r != MMRG_FEED_RECORD) std::abort();
    const TokenRecord& t = owner.delivered;
    // A record must start exactly at the read position and be non-empty, so each pass moves
    // forward.
    if (t.start != input.window.data + input.window.read || t.length <= 0) std::abort();
    input.window.read += t.length;
  }
  Mmrg_Finish(&owner.merger.object);
  return 0;
}
