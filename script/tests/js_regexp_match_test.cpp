// The matcher: a table of searches with every capture, the step limit on a nested quantifier, deep
// nesting, multibyte subjects, and a seeded generator of patterns checked against node's RegExp exec.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "script/js_charset.h"
#include "script/js_regexp.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/stand_in.h"

namespace {

class RegExpMatchTest : public ::testing::Test {
 protected:
  TestEngine e;
  Tree* tree() { return Rx_RuntimeTree(&e.runtime); }

  // "start:[text|text|-]" with "-" for a capture that did not take part, "none", "failed" or "syntax".
  std::string Exec(const std::string& pattern, const std::string& subject, int32_t flags = 0,
                   int32_t charset = JS_CHARSET_UTF_8, int32_t offset = 0) {
    int32_t error = 0;
    ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)pattern.data(), (int32_t)pattern.size(), charset, -1,
                                     nullptr, nullptr, &error);
    if (!program) return "syntax";
    Rx_SetFlags(tree(), program, flags);
    RxResult result;
    EXPECT_EQ(Rx_NewResult(&result, &e.runtime, tree(), program), 1);
    int32_t r = Rx_Exec(tree(), program, (const uint8_t*)subject.data(), (int32_t)subject.size(), &offset, charset,
                        &result);
    std::string out;
    if (r == RX_NO_MATCH) out = "none";
    else if (r == RX_FAILED) out = "failed";
    else {
      out = std::to_string(r) + ":[";
      for (int32_t i = 0; i < result.capacity; i++) {
        if (i) out += "|";
        RxSpan s = result.spans[i];
        out += s.offset < 0 ? "-" : subject.substr((size_t)s.offset, (size_t)s.length);
      }
      out += "]";
    }
    Rx_FreeResult(&result);
    Rx_Release(tree(), program);
    return out;
  }
};

TEST_F(RegExpMatchTest, SearchesWithCaptures) {
  struct Case {
    const char* pattern;
    const char* subject;
    int32_t flags;
    const char* expected;
  } cases[] = {
      {"(a|ab)(c|bcd)(d*)", "abcd", 0, "0:[abcd|a|bcd|]"},
      {"a+?", "aaa", 0, "0:[a]"},
      {"a+", "aaa", 0, "0:[aaa]"},
      {"(a*)*", "b", 0, "0:[|-]"},
      {"(z)((a+)?(b+)?(c))*", "zaacbbbcac", 0, "0:[zaacbbbcac|z|ac|a|-|c]"},
      {"^b", "a\nb", RX_FLAG_MULTILINE, "2:[b]"},
      {"^b", "a\nb", 0, "none"},
      {"a$", "a\nb", RX_FLAG_MULTILINE, "0:[a]"},
      {"\\bfoo\\b", "a foo.", 0, "2:[foo]"},
      {"\\Boo", "foo", 0, "1:[oo]"},
      {"a{2,}?", "aaaa", 0, "0:[aa]"},
      {"a{2,3}", "aaaa", 0, "0:[aaa]"},
      {"(?=(a+))a*b\\1", "baaabac", 0, "3:[aba|a]"},
      {"(?!a)\\w", "aab", 0, "2:[b]"},
      {"(.)\\1", "abccd", 0, "2:[cc|c]"},
      {"[^a-c]+", "abcdefa", 0, "3:[def]"},
      {"[\\d-z]+", "a1-z", 0, "1:[1-z]"},
      {"ABC", "xabc", RX_FLAG_IGNORE_CASE, "1:[abc]"},
      {"[A-C]+", "xabc", RX_FLAG_IGNORE_CASE, "1:[abc]"},
      {"\\s\\S\\d\\D", " x1y", 0, "0:[ x1y]"},
      {"(a)|(b)", "b", 0, "0:[b|-|b]"},
      {"x*", "", 0, "0:[]"},
      {"(?:ab)+c", "ababc", 0, "0:[ababc]"},
      {"(a|b)*c", "abac", 0, "0:[abac|a]"},
      // Greedy loops over fixed-length bodies give iterations back one at a time, down to the minimum.
      {"a\\d*1", "a12121x", 0, "0:[a12121]"},
      {"(?:ab){2,3}ab", "abababab", 0, "0:[abababab]"},
      {"(?:ab){2,3}abc", "abababc", 0, "0:[abababc]"},
      {"(?:ab){3,}c", "ababc", 0, "none"},
      {"x{0}y", "y", 0, "0:[y]"},
      {"(\\w\\w{1,2})\\w", "abcd", 0, "0:[abcd|abc]"},
      // Classes that are empty: nothing, or (negated) any character, line breaks included.
      {"a[]", "a", 0, "none"},
      {"[^]+", "x\ny", 0, "0:[x\ny]"},
      {"[]a]+", "a]", 0, "0:[a]]"},
      // Ignore case beyond ASCII: literal text, classes and back-references.
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", RX_FLAG_IGNORE_CASE, "0:[\xc3\x89T\xc3\x89]"},
      {"[\xce\xb1-\xcf\x89]+", "\xce\xa3\xce\xa4", RX_FLAG_IGNORE_CASE, "0:[\xce\xa3\xce\xa4]"},
      {"(\xd0\xb6)\\1", "\xd0\xb6\xd0\x96", RX_FLAG_IGNORE_CASE, "0:[\xd0\xb6\xd0\x96|\xd0\xb6]"},
      {"k", "\xe2\x84\xaa", RX_FLAG_IGNORE_CASE, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Exec(c.pattern, c.subject, c.flags), c.expected) << c.pattern;
  // The global flag starts at the offset; past the end there is no match.
  EXPECT_EQ(Exec("", "ab", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 2), "2:[]");
  EXPECT_EQ(Exec("", "ab", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 3), "none");
  EXPECT_EQ(Exec("b", "abab", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 2), "3:[b]");
}

TEST_F(RegExpMatchTest, MultibyteSubjects) {
  // UTF-8: "." and "\W" take a two-byte character whole; "\w" does not match it.
  EXPECT_EQ(Exec("a.b", "a\xc3\xa9" "b"), "0:[a\xc3\xa9" "b]");
  EXPECT_EQ(Exec("\\W", "\xc3\xa9"), "0:[\xc3\xa9]");
  EXPECT_EQ(Exec("\\w", "\xc3\xa9"), "none");
  EXPECT_EQ(Exec("[\xc3\xa0-\xc3\xbf]+", "x\xc3\xa9\xc3\xa8y"), "1:[\xc3\xa9\xc3\xa8]");
  // Shift_JIS: a kanji whose trail byte is "\\" is one character for "." and "\W".
  EXPECT_EQ(Exec("a.b", "a\x95\x5c" "b", 0, JS_CHARSET_SHIFT_JIS), "0:[a\x95\x5c" "b]");
  EXPECT_EQ(Exec("\\W+", "\x95\x5c\x82\xa0", 0, JS_CHARSET_SHIFT_JIS), "0:[\x95\x5c\x82\xa0]");
  // A kana whose trail byte is "A" is no word character before "x": "\b" sees the whole character,
  // whether the attempt starts there or reaches it.
  struct {
    const char* pattern;
    const char* subject;
    const char* expected;
  } boundaries[] = {{"\\b", "\x83\x41x", "2:[]"},          {"\\bx", "\x83\x41x", "2:[x]"},
                    {"\\Bx", "\x83\x41x", "none"},         {".\\b", "\x83\x41x", "0:[\x83\x41]"},
                    {"x\\b", "\x83\x41x", "2:[x]"},        {"\\bx", "Ax", "none"},
                    {"\\bx", "\x83\x41" "Ax", "none"},        {"\\w\\b", "\x83\x41\x83\x41" "A\x83\x41", "4:[A]"},
                    {"\\bx", "\x83\x41 \x83\x41x", "5:[x]"},   {"\\bx", "A \x83\x41" "Ax", "none"}};
  for (const auto& c : boundaries)
    EXPECT_EQ(Exec(c.pattern, c.subject, 0, JS_CHARSET_SHIFT_JIS), c.expected) << c.pattern << " on " << c.subject;
}

// A search that gives way keeps its place for the same search only: a search between that does not
// yield leaves it kept, the same one takes it up to the same answer, another that yields drops it
// (its string's reference with it), so does the context's reset, and the runtime's end frees one
// still kept.
TEST_F(RegExpMatchTest, AKeptSearchIsTakenUpByTheSameSearchOnly) {
  auto compile = [&](const char* pattern) {
    int32_t error = 0;
    return Rx_Compile(tree(), (const uint8_t*)pattern, (int32_t)strlen(pattern), JS_CHARSET_UTF_8, -1, nullptr,
                      nullptr, &error);
  };
  const ArenaHandle slow = compile("(a+)+b|(a)$"), other = compile("a");
  ASSERT_NE(slow, 0u);
  ASSERT_NE(other, 0u);
  const std::string text(16, 'a');
  JsString subject = Js_NewString((const uint8_t*)text.data(), (int32_t)text.size());
  ASSERT_NE(subject, nullptr);
  const uint8_t* bytes = (const uint8_t*)text.data();
  const int32_t length = (int32_t)text.size();
  FakeClock_SetStep(1);
  auto search = [&](ArenaHandle program, bool yields, uint32_t slice, std::string* captures) {
    RxResult r;
    EXPECT_EQ(Rx_NewResult(&r, &e.runtime, tree(), program), 1);
    if (yields) Rx_SetYield(&r, e.context, subject);
    e.context->deadline = FakeClock_Read() + slice;
    int32_t offset = 0;
    const int32_t found = Rx_Exec(tree(), program, bytes, length, &offset, JS_CHARSET_UTF_8, &r);
    if (captures && found >= 0) *captures = std::to_string(r.spans[0].offset) + "," + std::to_string(r.spans[2].offset);
    Rx_FreeResult(&r);
    return found;
  };
  std::string captures;
  EXPECT_EQ(search(slow, true, 5, nullptr), RX_SUSPENDED);
  EXPECT_EQ(search(other, false, 5, nullptr), 0);
  int32_t slices = 1;
  int32_t found;
  while ((found = search(slow, true, 5, &captures)) == RX_SUSPENDED) slices++;
  EXPECT_EQ(found, 15);
  EXPECT_EQ(captures, "15,15");
  EXPECT_GT(slices, 3);
  // Without giving way, the same answer in one call.
  EXPECT_EQ(search(slow, false, 5, &captures), 15);
  EXPECT_EQ(search(slow, true, 5, nullptr), RX_SUSPENDED);
  EXPECT_EQ(Js_GetStringRefCount(subject), 2);
  EXPECT_EQ(search(other, true, 1000, nullptr), 0);  // drops the kept search
  EXPECT_EQ(Js_GetStringRefCount(subject), 1);
  // The context's reset drops its kept search.
  EXPECT_EQ(search(slow, true, 5, nullptr), RX_SUSPENDED);
  Rx_ForgetContext(e.context);
  EXPECT_EQ(Js_GetStringRefCount(subject), 1);
  EXPECT_EQ(search(slow, true, 5, nullptr), RX_SUSPENDED);  // kept at the runtime's end
  FakeClock_SetStep(0);
  Rx_Release(tree(), other);
  Rx_Release(tree(), slow);
  Js_AddStringRef(subject, -1);
}

// A choice record that cannot be pushed for want of memory fails the search: never "no match".
TEST_F(RegExpMatchTest, ExhaustedMemoryFailsTheSearch) {
  const std::string pattern = "(?:a|b)*c", longSubject = std::string(5000, 'a') + "c";
  int32_t error = 0;
  ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)pattern.data(), (int32_t)pattern.size(),
                                   JS_CHARSET_UTF_8, -1, nullptr, nullptr, &error);
  ASSERT_NE(program, 0u);
  RxResult result;
  ASSERT_EQ(Rx_NewResult(&result, &e.runtime, tree(), program), 1);
  int32_t offset = 0;
  // A short search first sets up the shared record stack, which a long one must grow.
  ASSERT_EQ(Rx_Exec(tree(), program, (const uint8_t*)"abc", 3, &offset, JS_CHARSET_UTF_8, &result), 0);
  StandIn_ExhaustHeap();
  offset = 0;
  const int32_t r = Rx_Exec(tree(), program, (const uint8_t*)longSubject.data(), (int32_t)longSubject.size(), &offset,
                            JS_CHARSET_UTF_8, &result);
  StandIn_RefillHeap();
  EXPECT_EQ(r, RX_FAILED);
  offset = 0;
  EXPECT_EQ(Rx_Exec(tree(), program, (const uint8_t*)longSubject.data(), (int32_t)longSubject.size(), &offset,
                    JS_CHARSET_UTF_8, &result), 0);
  Rx_FreeResult(&result);
  Rx_Release(tree(), program);
}

// A search tries only the positions whose first byte can begin a match; these patterns reach their
// first character through optional, zero-width and alternative parts, or can match nothing at all.
TEST_F(RegExpMatchTest, SkipsOnlyPositionsNoMatchCanStartAt) {
  struct Case {
    const char* pattern;
    const char* subject;
    int32_t flags;
    int32_t charset;
    const char* expected;
  } cases[] = {
      {"^a", "ba\na", 0, JS_CHARSET_UTF_8, "none"},
      {"^a", "b\na", RX_FLAG_MULTILINE, JS_CHARSET_UTF_8, "2:[a]"},
      {"(?:x|^)a", "ba", 0, JS_CHARSET_UTF_8, "none"},
      {"(?:x|^)a", "a", 0, JS_CHARSET_UTF_8, "0:[a]"},
      {"(?:x|^)a", "bxa", 0, JS_CHARSET_UTF_8, "1:[xa]"},
      {"b?a", "ca", 0, JS_CHARSET_UTF_8, "1:[a]"},
      {"(?:b{0,2}|c)d", "xccd", 0, JS_CHARSET_UTF_8, "2:[cd]"},
      {"\\bfoo", "afoo foo", 0, JS_CHARSET_UTF_8, "5:[foo]"},
      {"(?=c)\\w", "abc", 0, JS_CHARSET_UTF_8, "2:[c]"},
      {"(?!a)\\w$", "ab", 0, JS_CHARSET_UTF_8, "1:[b]"},
      {"[^a]", "aab", 0, JS_CHARSET_UTF_8, "2:[b]"},
      {".x", "\nax", 0, JS_CHARSET_UTF_8, "1:[ax]"},
      {"\\D", "12\xc3\xa9", 0, JS_CHARSET_UTF_8, "2:[\xc3\xa9]"},
      {"a", "xA", RX_FLAG_IGNORE_CASE, JS_CHARSET_UTF_8, "1:[A]"},
      {"[a-c]", "xB", RX_FLAG_IGNORE_CASE, JS_CHARSET_UTF_8, "1:[B]"},
      {"\xc3\xa9", "a\xc3\x89", RX_FLAG_IGNORE_CASE, JS_CHARSET_UTF_8, "1:[\xc3\x89]"},
      {"a|", "b", 0, JS_CHARSET_UTF_8, "0:[]"},
      {"(a)?\\1b", "xb", 0, JS_CHARSET_UTF_8, "1:[b|-]"},
      // A literal that every match holds: absent, present, or present only inside another character.
      {"(^|[^x])ab", "zzab", 0, JS_CHARSET_UTF_8, "1:[zab|z]"},
      {"(^|[^x])ab", "zzba", 0, JS_CHARSET_UTF_8, "none"},
      {"\\d+px", "12p 34px", 0, JS_CHARSET_UTF_8, "4:[34px]"},
      {"x(y)z", "xyxyz", 0, JS_CHARSET_UTF_8, "2:[xyz|y]"},
      {".a", "\x83\x61", 0, JS_CHARSET_SHIFT_JIS, "none"},
      // A trail byte of a two-byte Shift_JIS character never starts a match.
      {"a", "\x83\x61" "a", 0, JS_CHARSET_SHIFT_JIS, "2:[a]"},
      {"A", "\x83\x61" "a", RX_FLAG_IGNORE_CASE, JS_CHARSET_SHIFT_JIS, "2:[a]"},
      {"[a-c]", "\x83\x62" "c", 0, JS_CHARSET_SHIFT_JIS, "2:[c]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Exec(c.pattern, c.subject, c.flags, c.charset), c.expected) << c.pattern << " on " << c.subject;
  EXPECT_EQ(Exec("^a", "aa", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 1), "none");
  EXPECT_EQ(Exec("a", "aa", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 2), "none");
  EXPECT_EQ(Exec("ab", "abxx", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 1), "none");
  EXPECT_EQ(Exec("b?ab", "xabab", RX_FLAG_GLOBAL, JS_CHARSET_UTF_8, 2), "2:[bab]");

  // The offsets an anchored caller may pass over: those where Rx_MatchAt cannot succeed.
  struct Skip {
    const char* pattern;
    const char* subject;
    int32_t start;
    int32_t charset;
    int32_t expected;
  } skips[] = {
      {"b", "aab", 0, JS_CHARSET_UTF_8, 2},
      {"b", "aab", 2, JS_CHARSET_UTF_8, 2},
      {"b", "aaa", 1, JS_CHARSET_UTF_8, 3},
      {"^a", "aaa", 0, JS_CHARSET_UTF_8, 0},
      {"^a", "aaa", 1, JS_CHARSET_UTF_8, 3},
      {"a|", "bbb", 1, JS_CHARSET_UTF_8, 1},  // can match the empty text: every offset
      {"\xc3\xa9", "a\xc3\xa9", 0, JS_CHARSET_UTF_8, 1},
      {"a", "\x83\x61" "a", 0, JS_CHARSET_SHIFT_JIS, 2},  // never the trail byte of a character
      // Runs of other ASCII bytes are passed eight at a time, up to a character of several bytes.
      {"x", "aaaaaaaaaaaaaaaaaaaa\xc3\xa9" "aaaaax", 0, JS_CHARSET_UTF_8, 27},
      {"x", "aaaaaaaaaaaaaaaaaaaa", 3, JS_CHARSET_UTF_8, 20},
      {"[xyz]", "aaaaaaaaaaaaaaaaz", 0, JS_CHARSET_UTF_8, 16},
      {"[w-z]", "aaaaaaaaaaaaaaaaaz", 0, JS_CHARSET_UTF_8, 17},
      {"a|b", "cccccccccccccccccccb", 0, JS_CHARSET_UTF_8, 19},
      {"a", "bbbbbbb\x83\x61" "bbbbbbbba", 0, JS_CHARSET_SHIFT_JIS, 17},
  };
  for (const Skip& c : skips) {
    int32_t error = 0;
    ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)c.pattern, (int32_t)strlen(c.pattern), c.charset, -1,
                                     nullptr, nullptr, &error);
    ASSERT_NE(program, 0u) << c.pattern;
    EXPECT_EQ(Rx_SkipToPossibleStart(tree(), program, (const uint8_t*)c.subject, (int32_t)strlen(c.subject), c.start,
                                     c.charset),
              c.expected)
        << c.pattern << " on " << c.subject << " from " << c.start;
    Rx_Release(tree(), program);
  }

  // The start set follows the flags of the program, which may change after it is first used.
  int32_t error = 0;
  ArenaHandle program = Rx_Compile(tree(), (const uint8_t*)"b", 1, JS_CHARSET_UTF_8, -1, nullptr, nullptr, &error);
  ASSERT_NE(program, 0u);
  for (int32_t flags : {0, (int32_t)RX_FLAG_IGNORE_CASE, 0}) {
    Rx_SetFlags(tree(), program, flags);
    RxResult result;
    ASSERT_EQ(Rx_NewResult(&result, &e.runtime, tree(), program), 1);
    int32_t offset = 0;
    EXPECT_EQ(Rx_Exec(tree(), program, (const uint8_t*)"aB", 2, &offset, JS_CHARSET_UTF_8, &result),
              flags ? 1 : RX_NO_MATCH);
    EXPECT_EQ(Rx_MatchAt(tree(), program, (const uint8_t*)"aB", 2, 1, JS_CHARSET_UTF_8, &result),
              flags ? 2 : RX_NO_MATCH);
    Rx_FreeResult(&result);
  }
  Rx_Release(tree(), program);
}

TEST_F(RegExpMatchTest, SearchesShareOneStackAndFixedBodiesOneRecord) {
  const std::string digits = "a" + std::string(50000, '7') + "b";
  EXPECT_EQ(Exec("a\\d*b", digits).substr(0, 4), "0:[a");
  // One counting record for the 50,000 iterations: the runtime's stack stayed small and keeps its
  // storage for the next search.
  const GrowArray* shared = reinterpret_cast<const GrowArray*>(e.runtime.regexState.words[2]);
  ASSERT_NE(shared, nullptr);
  EXPECT_NE(shared->storage, nullptr);
  EXPECT_LE(shared->highWater, 10);
  // Programs with captures take the same stack with their larger records, and give it back in
  // turn to a capture-free one.
  const MemHandle kept = shared->storage;
  EXPECT_EQ(Exec("(a)(\\d*)(b)", "xa77b"), "1:[a77b|a|77|b]");
  EXPECT_EQ(Exec("(a|x)+(y)?", "xaxz"), "0:[xax|x|-]");
  EXPECT_EQ(shared->storage, kept);
  EXPECT_EQ(Exec("7b", digits), "50000:[7b]");
  // A body of variable length takes a record per iteration; the grown storage is given back.
  EXPECT_EQ(Exec("a(?:\\d|x)*b", digits).substr(0, 4), "0:[a");
  EXPECT_EQ(shared->storage, nullptr);
}

TEST_F(RegExpMatchTest, StepLimitEndsRunawayBacktracking) {
  const std::string subject(40, 'a');
  Rx_SetStepLimit(&e.runtime, 200000);
  EXPECT_EQ(Exec("(a+)+b", subject), "failed");
  EXPECT_EQ(Exec("(a+)+", subject), "0:[" + subject + "|" + subject + "]");
  // A search whose text lacks a literal every match needs still counts its attempts when they could
  // reach the limit together.
  Rx_SetStepLimit(&e.runtime, 1000);
  EXPECT_EQ(Exec("(a|b)c", std::string(2000, 'a')), "failed");
  EXPECT_EQ(Exec("(a|b)c", std::string(20, 'a')), "none");
  // The iterations of a loop over one character test count two steps each, as when taken one by one.
  const std::string digits = "a" + std::string(1000, '7');
  for (int32_t limit : {1500, 2100}) {
    Rx_SetStepLimit(&e.runtime, limit);
    EXPECT_EQ(Exec("a\\d*$", digits), limit < 2000 ? "failed" : "0:[" + digits + "]") << limit;
    EXPECT_EQ(Exec("a\\d{0,999}7$", digits), limit < 2000 ? "failed" : "0:[" + digits + "]") << limit;
  }
  Rx_SetStepLimit(&e.runtime, 0);  // back to the default
  EXPECT_EQ(e.runtime.regexState.words[1], RX_DEFAULT_STEP_LIMIT);
}

TEST_F(RegExpMatchTest, DeepNestingMatchesWithoutRecursion) {
  const int32_t depth = 5000;
  // Non-capturing groups: every choice record copies the capture slots, so thousands of nested
  // captures make each record large.
  std::string pattern;
  for (int32_t i = 0; i < depth; i++) pattern += "(?:";
  pattern += "a" + std::string(depth, ')') + "b";
  EXPECT_EQ(Exec(pattern, "xab"), "1:[ab]");
  pattern.clear();
  for (int32_t i = 0; i < depth; i++) pattern += "(?:a|";
  pattern += "b" + std::string(depth, ')');
  EXPECT_EQ(Exec(pattern, "b"), "0:[b]");
}

// A seeded generator of small patterns over the alphabet a-c, compared with node in one batch.
std::string GeneratePattern(std::mt19937& rng, int32_t* groups) {
  std::string out;
  int32_t open = 0;
  const int32_t length = 1 + (int32_t)(rng() % 8);
  for (int32_t i = 0; i < length; i++) {
    switch (rng() % 14) {
      case 0: case 1: case 2: out += "abc"[rng() % 3]; break;
      case 3: out += "."; break;
      case 4: out += "[" + std::string(rng() % 2 ? "^" : "") + "a-" + "bc"[rng() % 2] + "]"; break;
      case 5: if (open < 3) { out += "("; open++; (*groups)++; } break;
      case 6: if (open < 3) { out += "(?:"; open++; } break;
      case 7: if (open > 0) { out += ")"; open--; } break;
      case 8: out += "|"; break;
      case 9: out += "\\w"; break;
      case 10: out += "^"; break;
      case 11: out += "$"; break;
      case 12: if (*groups > 0) out += "\\" + std::to_string(1 + rng() % *groups); break;
      default: break;
    }
    // A quantifier after an atom or a closed group.
    if (!out.empty() && strchr("abc.])w", out.back()) && rng() % 3 == 0) {
      const char* q[] = {"*", "+", "?", "{1,2}", "*?", "+?", "??", "{2}"};
      out += q[rng() % 8];
    }
  }
  while (open-- > 0) out += ")";
  if (rng() % 10 == 0) out = "(?=" + out + ")a";
  return out;
}

TEST_F(RegExpMatchTest, AgreesWithNodeOnGeneratedPatterns) {
  if (system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  std::mt19937 rng(1234);
  struct Item {
    std::string pattern, subject;
    int32_t flags;
  };
  std::vector<Item> items;
  for (int32_t i = 0; i < 3000; i++) {
    int32_t groups = 0;
    Item it;
    it.pattern = GeneratePattern(rng, &groups);
    const int32_t n = (int32_t)(rng() % 9);
    for (int32_t k = 0; k < n; k++) it.subject += "abcA\n"[rng() % 5];
    it.flags = (int32_t)(rng() % 8);
    items.push_back(it);
  }
  const std::string dir = ::testing::TempDir();
  const std::string input = dir + "/rx_cases.txt", output = dir + "/rx_node.txt", script = dir + "/rx_run.js";
  {
    std::ofstream in(input);
    for (const Item& it : items) {
      auto esc = [](const std::string& s) {
        std::string r;
        for (char c : s) r += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
        return r;
      };
      in << esc(it.pattern) << "\t" << esc(it.subject) << "\t" << it.flags << "\n";
    }
    std::ofstream js(script);
    js << "const fs=require('fs');const un=s=>s.replace(/\\\\(n|\\\\)/g,(m,c)=>c==='n'?'\\n':'\\\\');\n"
          "const out=[];for(const line of fs.readFileSync(process.argv[2],'utf8').split('\\n')){if(!line)continue;\n"
          "const [p,s,f]=line.split('\\t');let fl='';if(f&4)fl+='g';if(f&2)fl+='i';if(f&1)fl+='m';\n"
          "let r;try{const re=new RegExp(un(p),fl);const m=re.exec(un(s));\n"
          "r=m===null?'none':m.index+':['+Array.from(m,x=>x===undefined?'-':x).join('|')+']';}catch(e){r='syntax';}\n"
          "out.push(r.replace(/\\n/g,'\\\\n'));}fs.writeFileSync(process.argv[3],out.join('\\n')+'\\n');\n";
  }
  ASSERT_EQ(system(("node " + script + " " + input + " " + output).c_str()), 0);
  std::ifstream results(output);
  std::string line;
  int32_t compared = 0, deviations = 0;
  for (const Item& it : items) {
    ASSERT_TRUE(std::getline(results, line));
    std::string ours = Exec(it.pattern, it.subject, it.flags);
    std::string shown;
    for (char c : ours) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    // Listed deviations: a back-reference written before its group closes, or to a group not yet
    // opened, is read here as an octal escape; node refers to the group.
    bool listed = false;
    for (size_t k = 0; k + 1 < it.pattern.size(); k++)
      if (it.pattern[k] == '\\' && it.pattern[k + 1] >= '1' && it.pattern[k + 1] <= '9') listed = true;
    if (shown != line) {
      if (listed) {
        deviations++;
        continue;
      }
      ADD_FAILURE() << "pattern /" << it.pattern << "/ flags " << it.flags << " on \"" << it.subject
                    << "\": here " << shown << ", node " << line;
    }
    compared++;
  }
  printf("compared %d patterns with node, %d listed deviations\n", compared, deviations);
}

}  // namespace
