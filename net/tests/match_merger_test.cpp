// The match merger with fake scanners that find fixed words: priorities, equal priorities, a
// contained higher-priority match, the per-pass match limit, growing windows, and input that is
// not final without matches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "net/match_merger.h"

namespace {

// A scanner that matches its word at exactly its position.
struct WordScannerOps {
  ParserObjectOps object;
  const char* word;
};
struct WordScanner {
  ParserObject object;
  TokenRecord token;
};

TokenRecord* WordToken(ParserObject* object) { return &reinterpret_cast<WordScanner*>(object)->token; }
void WordReset(ParserObject* object, intptr_t, int32_t) { *WordToken(object) = TokenRecord{-1, -1, nullptr, 0}; }
int32_t WordInit(ParserObject* object, const ParserObjectOps* ops) {
  object->ops = ops;
  WordReset(object, -1, 0);
  return 1;
}
void WordDestroy(ParserObject*) {}
int32_t WordFeed(ParserObject* object, ParserInput* input) {
  const char* word = reinterpret_cast<const WordScannerOps*>(object->ops)->word;
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  const uint8_t* at = input->window.data + input->window.read;
  const int32_t left = input->window.fill - input->window.read;
  TokenRecord* token = WordToken(object);
  token->start = at;
  token->length = 0;
  const int32_t have = left < n ? left : n;
  if (std::memcmp(at, word, static_cast<size_t>(have)) != 0) return 2;
  if (have < n) return input->final ? 2 : 1;
  token->length = n;
  return 0;
}
WordScannerOps Scanner(const char* word) {
  WordScannerOps ops{};
  Strm_FillOps(&ops.object, static_cast<int32_t>(sizeof(WordScanner)), WordToken, WordFeed, WordReset, WordInit,
               WordDestroy);
  ops.word = word;
  return ops;
}

// The merger's owner: its derived table's slot 1 is the record delivered into.
struct Owner {
  MatchMerger merger;
  TokenRecord delivered;
};
TokenRecord* OwnerRecord(ParserObject* object) { return &reinterpret_cast<Owner*>(object)->delivered; }

constexpr int32_t PLAIN = 99;

struct Stage {
  int32_t key;
  const WordScannerOps* scanner;
  int32_t priority;
};

struct Merged {
  int32_t result = 0;
  std::vector<std::string> records;  // "kind:text"
};

// Runs the merger over all of `text` (final) and lists the records.
Merged Merge(const std::string& text, std::initializer_list<Stage> stages) {
  MatchMergerOps ops;
  Mmrg_InitOps(&ops, PLAIN);
  ops.object.tokenRecord = OwnerRecord;
  Owner owner{};
  Merged merged;
  if (!Strm_ObjectInit(&owner.merger.object, &ops.object)) {
    merged.result = MMRG_FEED_NO_MEMORY;
    return merged;
  }
  for (const Stage& s : stages)
    if (!Mmrg_AddStage(&owner.merger, s.key, &s.scanner->object, s.priority)) merged.result = MMRG_FEED_NO_MEMORY;
  ParserInput input{};
  input.window.data = reinterpret_cast<const uint8_t*>(text.data());
  input.window.capacity = input.window.fill = static_cast<int32_t>(text.size());
  input.final = 1;
  input.tag = -1;
  for (int guard = 0; merged.result == 0 && input.window.read < input.window.fill && guard < 10000; guard++) {
    int32_t r = Mmrg_Feed(&owner.merger.object, &input);
    if (r != 0) {
      merged.result = r;
      break;
    }
    const TokenRecord& t = owner.delivered;
    merged.records.push_back(std::to_string(t.kind) + ":" +
                             std::string(reinterpret_cast<const char*>(t.start), static_cast<size_t>(t.length)));
    input.window.read = static_cast<int32_t>(t.start + t.length - input.window.data);
  }
  Mmrg_Finish(&owner.merger.object);
  return merged;
}

std::vector<std::string> Expect(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

TEST(MatchMerger, PrioritiesAndOverlaps) {
  const WordScannerOps abc = Scanner("abc"), bcd = Scanner("bcd"), abcdef = Scanner("abcdef"), cd = Scanner("cd");
  struct Case {
    const char* text;
    std::vector<Stage> stages;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      // An overlapping match of higher priority replaces the earlier one; the text before it is plain.
      {"xxabcdyy", {{1, &abc, 1}, {2, &bcd, 2}}, Expect({"99:xx", "99:a", "2:bcd", "99:yy"})},
      {"xxabcdyy", {{1, &abc, 2}, {2, &bcd, 1}}, Expect({"99:xx", "1:abc", "99:dyy"})},
      // Equal priority over the same range: the earlier record stays.
      {"-abc-", {{1, &abc, 1}, {2, &abc, 1}}, Expect({"99:-", "1:abc", "99:-"})},
      // A longer lower-priority match containing a higher-priority one.
      {"abcdef!", {{1, &abcdef, 1}, {2, &cd, 2}}, Expect({"99:ab", "2:cd", "99:ef!"})},
      {"abcdef!", {{1, &abcdef, 2}, {2, &cd, 1}}, Expect({"1:abcdef", "99:!"})},
      {"no matches here", {{1, &abc, 1}}, Expect({"99:no matches here"})},
  };
  for (const Case& c : cases) {
    Merged m;
    if (c.stages.size() == 1) m = Merge(c.text, {c.stages[0]});
    else m = Merge(c.text, {c.stages[0], c.stages[1]});
    EXPECT_EQ(m.result, 0) << c.text;
    EXPECT_EQ(m.records, c.records) << c.text;
  }
}

TEST(MatchMerger, WithoutStagesPassesInputThrough) {
  Merged m = Merge("plain text", {});
  EXPECT_EQ(m.records, Expect({"99:plain text"}));
}

TEST(MatchMerger, FiveMatchesPerPassAndGrowingWindows) {
  const WordScannerOps x = Scanner("x");
  Merged six = Merge("x.x.x.x.x.x", {{7, &x, 1}});
  EXPECT_EQ(six.records, Expect({"7:x", "99:.", "7:x", "99:.", "7:x", "99:.", "7:x", "99:.", "7:x", "99:.", "7:x"}));

  // 1,200 bytes seen through windows of 500, 1,000 and 1,200: matches across each window's end are
  // found once the window grows.
  const WordScannerOps tel = Scanner("tel:");
  std::string text(1200, '.');
  const int32_t at[] = {10, 498, 999, 1196};
  for (int32_t p : at) text.replace(static_cast<size_t>(p), 4, "tel:");
  Merged m = Merge(text, {{3, &tel, 1}});
  ASSERT_EQ(m.result, 0);
  std::string joined;
  int32_t matches = 0;
  for (const std::string& r : m.records) {
    if (r.rfind("3:", 0) == 0) matches++;
    joined += r.substr(r.find(':') + 1);
  }
  EXPECT_EQ(matches, 4);
  EXPECT_EQ(joined, text);
}

TEST(MatchMerger, PassLimitAndInputThatIsNotFinal) {
  const WordScannerOps x = Scanner("x");
  MatchMergerOps ops;
  Mmrg_InitOps(&ops, PLAIN);
  ops.object.tokenRecord = OwnerRecord;
  Owner owner{};
  ASSERT_EQ(Strm_ObjectInit(&owner.merger.object, &ops.object), 1);
  ASSERT_EQ(Mmrg_AddStage(&owner.merger, 7, &x.object, 1), 1);
  EXPECT_EQ(Mmrg_StagePriority(&owner.merger, 7), 1);
  EXPECT_EQ(Mmrg_StagePriority(&owner.merger, 8), 0);
  const std::string text = "xxxxxx......";
  ParserInput input{};
  input.window.data = reinterpret_cast<const uint8_t*>(text.data());
  input.window.capacity = input.window.fill = static_cast<int32_t>(text.size());
  input.tag = -1;
  owner.merger.window = input.window.fill;
  ASSERT_EQ(Mmrg_ScanRound(&owner.merger, &input), 0);
  EXPECT_EQ(Mmrg_ListCount(&owner.merger, owner.merger.pending), 5);
  ASSERT_EQ(Mmrg_ScanRound(&owner.merger, &input), 0);
  EXPECT_EQ(Mmrg_ListCount(&owner.merger, owner.merger.pending), 6);
  Mmrg_Finish(&owner.merger.object);

  // Input that is not final and holds no match: the feed comes back asking for more, and the text
  // comes out plain once the input is final.
  Owner second{};
  ASSERT_EQ(Strm_ObjectInit(&second.merger.object, &ops.object), 1);
  ASSERT_EQ(Mmrg_AddStage(&second.merger, 7, &x.object, 1), 1);
  const std::string dots = "............";
  ParserInput more{};
  more.window.data = reinterpret_cast<const uint8_t*>(dots.data());
  more.window.capacity = more.window.fill = static_cast<int32_t>(dots.size());
  more.tag = -1;
  EXPECT_EQ(Mmrg_Feed(&second.merger.object, &more), MMRG_FEED_AGAIN);
  EXPECT_EQ(Mmrg_Feed(&second.merger.object, &more), MMRG_FEED_AGAIN);
  more.final = 1;
  ASSERT_EQ(Mmrg_Feed(&second.merger.object, &more), MMRG_FEED_RECORD);
  EXPECT_EQ(second.delivered.kind, PLAIN);
  EXPECT_EQ(second.delivered.length, static_cast<int32_t>(dots.size()));
  Mmrg_Finish(&second.merger.object);
}

TEST(MatchMerger, CompareRanges) {
  struct Case {
    MmrgRange a, b;
    int32_t relation;
  };
  const Case cases[] = {
      {{0, 2}, {5, 2}, 0}, {{0, 6}, {5, 2}, 1}, {{0, 7}, {5, 2}, 2}, {{5, 2}, {5, 2}, 3}, {{5, 3}, {5, 2}, 2},
      {{5, 1}, {5, 2}, 4}, {{8, 1}, {5, 2}, 6}, {{6, 3}, {5, 2}, 5}, {{6, 1}, {5, 3}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(Mmrg_CompareRanges(c.a, c.b), c.relation) << c.a.start << "," << c.a.length;
}

TEST(MatchMerger, OutOfMemoryGivesThree) {
  const WordScannerOps abc = Scanner("abc");
  const std::string text = "..abc..abc..";
  Mem_SetDebugFailAt(0, 0);
  const Merged whole = Merge(text, {{1, &abc, 1}});
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 0);
  // Each failure is reported as 3, unless the heap recovered from it and the run is whole; the
  // sanitizer and the heap environment catch a leak.
  for (int32_t fail = 1; fail <= calls; fail++) {
    Mem_SetDebugFailAt(fail, 0);
    Merged m = Merge(text, {{1, &abc, 1}});
    Mem_SetDebugFailAt(0, 0);
    if (m.result != MMRG_FEED_NO_MEMORY) {
      EXPECT_EQ(m.result, 0) << fail;
      EXPECT_EQ(m.records, whole.records) << fail;
    }
  }
}

}  // namespace
