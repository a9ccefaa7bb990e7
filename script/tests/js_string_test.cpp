#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/js_atom.h"
#include "script/js_charset.h"
#include "script/js_string.h"
#include "script/tests/stand_in.h"
#include "script/tests/value_notation.h"

namespace {

JsString Make(const std::string& bytes) { return Js_NewString(bytes.data(), (int32_t)bytes.size()); }

std::string Bytes(JsString s) { return std::string((const char*)Js_GetStringChars(s), (size_t)Js_GetStringLength(s)); }

int64_t HeapBytesInUse() {
  int32_t free = 0;
  Mem_GetFreeStats(&free, nullptr);
  return Mem_GetHeapTotal() - free;
}

// Byte offsets of the characters of a text, found by walking it character by character.
std::vector<int32_t> Boundaries(const std::string& text, int32_t charset) {
  std::vector<int32_t> at;
  int32_t i = 0;
  while (i < (int32_t)text.size()) {
    at.push_back(i);
    int32_t n = Js_CharLength((const uint8_t*)text.data() + i, (int32_t)text.size() - i, charset);
    i += n < 0 ? -n : (n ? n : 1);
  }
  at.push_back((int32_t)text.size());
  return at;
}

TEST(ScriptString, BlockLayoutAndReferences) {
  JsString s = Make("abc");
  EXPECT_EQ(Js_GetStringRefCount(s), 1);
  EXPECT_EQ(Js_GetStringLength(s), 3);
  EXPECT_EQ(Js_GetStringChars(s)[3], 0);
  EXPECT_GE(Mem_GetHandleSize(s), (int32_t)sizeof(JsStringHeader) + 4);
  EXPECT_EQ(Js_GetStringChars(s), (uint8_t*)s->block + sizeof(JsStringHeader));
  EXPECT_EQ(Js_RetainString(s), s);
  EXPECT_EQ(Js_AddStringRef(s, -1), 1);
  JsString zero = Js_NewString(nullptr, 4);
  EXPECT_EQ(std::string((const char*)Js_GetStringChars(zero), 5), std::string(5, '\0'));
  JsString both = Js_NewStringConcat("ab", 2, "cd", 2);
  EXPECT_EQ(Bytes(both), "abcd");
  JsString copy = Js_CopyString(both);
  EXPECT_NE(copy, both);
  EXPECT_TRUE(Js_StringEquals(copy, both));
  // Texts with a NUL inside compare by their lengths, not up to the NUL.
  JsString cut = Js_NewString("ab\0c", 4), prefix = Js_NewString("ab", 2), other = Js_NewString("ab\0d", 4);
  EXPECT_FALSE(Js_StringEquals(prefix, cut));
  EXPECT_FALSE(Js_StringEquals(cut, prefix));
  EXPECT_FALSE(Js_StringEquals(cut, other));
  EXPECT_TRUE(Js_StringEquals(cut, Js_RetainString(cut)));
  for (JsString t : {cut, cut, prefix, other}) Js_AddStringRef(t, -1);
  EXPECT_TRUE(Js_CompareStringText(copy, "abcd"));
  EXPECT_FALSE(Js_CompareStringText(copy, "abc"));
  EXPECT_TRUE(Js_StringEqualsCStrNoCase(copy, "ABcD"));
  MemHandle block = Mem_NewHandle(6);
  memcpy(Mem_Lock(block), "hello", 6);
  Mem_Unlock(block);
  JsString fromBlock = Js_NewStringFromBlock(block);
  EXPECT_EQ(Bytes(fromBlock), "hello");
  Mem_FreeHandle(block);
  // A text buffer: its length in the second word, its bytes after four words.
  MemHandle buffer = Mem_NewHandle((int32_t)sizeof(JsTextBufferHeader) + 5);
  auto* head = (JsTextBufferHeader*)Mem_Lock(buffer);
  *head = JsTextBufferHeader{0, 5, 0, 0};
  memcpy(head + 1, "world", 5);
  Mem_Unlock(buffer);
  JsString fromBuffer = Js_NewStringFromBuffer(buffer);
  EXPECT_EQ(Bytes(fromBuffer), "world");
  Mem_FreeHandle(buffer);
  for (JsString x : {s, zero, both, copy, fromBlock, fromBuffer}) EXPECT_LE(Js_AddStringRef(x, -1), 0);
}

// The sum of two strings: the bytes of both (NULs and all) in a new string of the exact length, with
// no character index of its own, read after the allocation, which moves every unpinned block when
// the debug switch is on; the operands keep their text and their one reference each.
TEST(ScriptString, ConcatenationCopiesBothTextsAfterAllocating) {
  const std::string longText = std::string(40, 'x') + "\xc3\xa9";
  const struct {
    std::string a, b;
  } cases[] = {{"", ""}, {"ab", ""}, {"", "cd"}, {std::string("a\0b", 3), std::string("\0", 1)}, {longText, "tail"},
               {"head", longText}};
  Mem_SetDebugMoveAll(1);
  for (const auto& c : cases) {
    JsString a = Make(c.a), b = Make(c.b);
    Js_GetStringCharCount(a, 35);  // a long operand has its character index
    JsString sum = Js_ConcatStrings(a, b);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(Bytes(sum), c.a + c.b);
    EXPECT_EQ(Js_GetStringChars(sum)[Js_GetStringLength(sum)], 0);
    EXPECT_EQ(Js_GetStringRefCount(sum), 1);
    EXPECT_EQ(Js_GetStringAttachment(sum), nullptr);
    EXPECT_EQ(Bytes(a), c.a);
    EXPECT_EQ(Bytes(b), c.b);
    EXPECT_EQ(Js_GetStringRefCount(a), 1);
    for (JsString x : {a, b, sum}) EXPECT_EQ(Js_AddStringRef(x, -1), 0);
  }
  Mem_SetDebugMoveAll(0);
}

// Shared sums: the same two strings give the string their first sum made (the cache holding one
// reference on it and on each operand) when the sum is short; a long sum, another pair of the same
// text and the pair the other way round each get their own, except that a text short enough for
// the shared texts is the first sum's whatever its operands. Every block moves at each allocation.
TEST(ScriptString, SharedSumsOfTheSamePairAreTheFirstResult) {
  const std::string longText = std::string(40, 'x') + "\xc3\xa9";
  const struct {
    std::string a, b;
    bool kept;
  } cases[] = {{"", "", true},
               {"ab", "", true},
               {std::string("a\0b", 3), std::string("\0", 1), true},
               {longText, "tail", true},
               {std::string(200, 'p'), std::string(JS_CONCAT_SHARE_MAX - 200, 'q'), true},
               {std::string(200, 'p'), std::string(JS_CONCAT_SHARE_MAX - 199, 'q'), false},
               {std::string(5000, 'p'), "q", false}};
  Mem_SetDebugMoveAll(1);
  for (const auto& c : cases) {
    const int64_t before = HeapBytesInUse();
    JsConcatCache cache = {};
    JsString a = Make(c.a), b = Make(c.b);
    Js_GetStringCharCount(a, 35);
    JsString first = Js_ConcatStringsShared(&cache, a, b, 35);
    ASSERT_NE(first, nullptr);
    Js_GetStringCharCount(first, 35);  // the first holder measures it
    JsString again = Js_ConcatStringsShared(&cache, a, b, 35);
    EXPECT_EQ(again == first, c.kept) << c.a.size() << "+" << c.b.size();
    EXPECT_EQ(Js_GetStringRefCount(first), c.kept ? 3 : 1);
    EXPECT_EQ(Js_GetStringRefCount(a), c.kept ? 2 : 1);
    JsString other = Make(c.a);  // the same text, another string
    JsString fresh = Js_ConcatStringsShared(&cache, other, b, 35);
    JsString swapped = Js_ConcatStringsShared(&cache, b, a, 35);
    const bool shortText = c.a.size() + c.b.size() <= (size_t)JS_SHARED_TEXT_MAX;
    EXPECT_EQ(fresh == first, shortText);
    EXPECT_EQ(swapped == first, shortText && c.b + c.a == c.a + c.b);
    JsString plain = Make(c.a + c.b);
    const int32_t chars = Js_GetStringCharCount(plain, 35);
    Js_AddStringRef(plain, -1);
    for (JsString sum : {first, again, fresh}) {
      EXPECT_EQ(Bytes(sum), c.a + c.b);
      EXPECT_EQ(Js_GetStringChars(sum)[Js_GetStringLength(sum)], 0);
      EXPECT_EQ(Js_GetStringCharCount(sum, 35), chars);
    }
    EXPECT_EQ(Bytes(swapped), c.b + c.a);
    Js_ClearConcatCache(&cache);
    EXPECT_EQ(Js_GetStringRefCount(first), (c.kept ? 2 : 1) + (fresh == first) + (swapped == first));
    for (JsString x : {a, b, other}) EXPECT_EQ(Js_GetStringRefCount(x), 1);
    for (JsString x : {again, a, b, other, first, fresh, swapped}) Js_AddStringRef(x, -1);
    EXPECT_EQ(Js_SharedTextCount(), 0) << "every sum went with its last holder";
    EXPECT_EQ(HeapBytesInUse(), before);
  }
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(StandIn_HeapSound(), 1);
}

// Pairs that take each other's slots let go of what they held: however many sums were made, the
// cache holds at most one operand per slot, and once it is emptied every string goes with its last
// reference. Another charset empties it first; a sum that cannot be made leaves it as it was.
TEST(ScriptString, SharedSumsLetGoOfEvictedPairsAndFailures) {
  JsConcatCache cache = {};
  JsString a = Make("String for key ");
  std::vector<JsString> tags;
  for (int32_t i = 0; i < 40 * JS_CONCAT_SLOTS; i++) {
    tags.push_back(Make(std::to_string(i)));
    Js_AddStringRef(Js_ConcatStringsShared(&cache, a, tags.back(), 35), -1);
  }
  int32_t held = 0;
  for (JsString t : tags) held += Js_GetStringRefCount(t) - 1;
  EXPECT_GE(held, 1);
  EXPECT_LE(held, JS_CONCAT_SLOTS);
  EXPECT_EQ(Js_GetStringRefCount(a), 1 + held);
  EXPECT_EQ(Js_GetStringRefCount(tags.back()), 2);  // the last sum is kept

  // The last pair is still a hit in its charset and a miss in another, which empties the rest.
  JsString kept = Js_ConcatStringsShared(&cache, a, tags.back(), 35);
  EXPECT_EQ(Js_GetStringRefCount(kept), 2);
  JsString other = Js_ConcatStringsShared(&cache, a, tags.back(), JS_CHARSET_SHIFT_JIS);
  EXPECT_NE(other, kept);
  EXPECT_EQ(Js_GetStringRefCount(kept), 1);
  EXPECT_EQ(Js_GetStringRefCount(a), 2);

  // A miss whose allocation fails: no string, the slot keeps its pair.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Js_ConcatStringsShared(&cache, tags[0], a, JS_CHARSET_SHIFT_JIS), nullptr);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Js_ConcatStringsShared(&cache, a, tags.back(), JS_CHARSET_SHIFT_JIS), other);
  EXPECT_EQ(Js_GetStringRefCount(other), 3);

  Js_ClearConcatCache(&cache);
  for (JsString x : {kept, other, other}) Js_AddStringRef(x, -1);
  EXPECT_EQ(Js_AddStringRef(a, -1), 0);
  for (JsString t : tags) EXPECT_EQ(Js_AddStringRef(t, -1), 0);
  EXPECT_EQ(StandIn_HeapSound(), 1);
}

// The sum of a and b from a pair cache of its own (so that only the shared texts can give an
// earlier string), in UTF-8 unless told.
JsString SumOf(const std::string& a, const std::string& b, int32_t charset = JS_CHARSET_UTF_8) {
  JsConcatCache cache = {};
  JsString x = Make(a), y = Make(b);
  JsString sum = x && y ? Js_ConcatStringsShared(&cache, x, y, charset) : nullptr;
  Js_ClearConcatCache(&cache);
  for (JsString s : {x, y})
    if (s) Js_AddStringRef(s, -1);
  return sum;
}

// Equal short texts summed from different operands are one string while any holder keeps it, each
// sum taking a reference; a text of the same length that differs in one byte, or one byte past the
// bound, is a string of its own. Once the last holder lets go the string leaves the table (nothing
// is held for it) and the same text makes a new string. Every block moves at each allocation.
TEST(ScriptString, EqualShortSumsAreOneStringWhileOneLives) {
  const struct {
    std::string text;
    size_t cut1, cut2;
    bool shared;
  } cases[] = {{"abcd", 1, 3, true},
               {"", 0, 0, true},
               {std::string("a\0b\0", 4), 1, 3, true},
               {"日本語のテキスト", 3, 9, true},
               {std::string(JS_SHARED_TEXT_MAX, 'y'), 10, 50, true},
               {std::string(JS_SHARED_TEXT_MAX + 1, 'y'), 10, 50, false}};
  Mem_SetDebugMoveAll(1);
  const int32_t shared = Js_SharedTextCount();
  for (const auto& c : cases) {
    const int64_t before = HeapBytesInUse();
    JsString first = SumOf(c.text.substr(0, c.cut1), c.text.substr(c.cut1));
    JsString second = SumOf(c.text.substr(0, c.cut2), c.text.substr(c.cut2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.shared) << c.text.size();
    EXPECT_EQ(Js_GetStringRefCount(first), c.shared ? 2 : 1);
    EXPECT_EQ(Js_SharedTextCount(), shared + (c.shared ? 1 : 0));
    for (JsString s : {first, second}) {
      EXPECT_EQ(Bytes(s), c.text);
      EXPECT_EQ(Js_GetStringChars(s)[Js_GetStringLength(s)], 0);
    }
    std::string near = c.text;
    if (!near.empty()) {
      near.back() ^= 1;
      JsString differs = SumOf(near.substr(0, c.cut1), near.substr(c.cut1));
      EXPECT_NE(differs, first);
      EXPECT_EQ(Bytes(differs), near);
      Js_AddStringRef(differs, -1);
    }
    Js_AddStringRef(first, -1);
    Js_AddStringRef(second, -1);
    EXPECT_EQ(Js_SharedTextCount(), shared);
    EXPECT_EQ(HeapBytesInUse(), before) << "a freed string or the table outlived its last holder";
    JsString again = SumOf(c.text.substr(0, c.cut2), c.text.substr(c.cut2));
    EXPECT_EQ(Js_GetStringRefCount(again), 1);
    EXPECT_EQ(Bytes(again), c.text);
    Js_AddStringRef(again, -1);
  }
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(StandIn_HeapSound(), 1);
}

// Many shared texts, freed in an order unlike the one they came in (so that the table grows and
// holds free slots between live ones): every live string is found again by an equal sum, every
// freed one gives a new string, and once all are gone the heap holds what it held before. Every
// block moves at each allocation.
TEST(ScriptString, FreedSharedStringsLeaveTheTableInAnyOrder) {
  const int64_t before = HeapBytesInUse();
  const int32_t shared = Js_SharedTextCount();
  Mem_SetDebugMoveAll(1);
  const int32_t n = 200;
  auto text = [](int32_t i) { return "key " + std::to_string(i * 7919 % 1000); };
  std::vector<JsString> kept;
  for (int32_t i = 0; i < n; i++) kept.push_back(SumOf("key ", std::to_string(i * 7919 % 1000)));
  EXPECT_EQ(Js_SharedTextCount(), shared + n);
  for (const int32_t step : {3, 2, 1}) {
    for (int32_t i = 0; i < n; i += step) {
      if (!kept[i]) continue;
      Js_AddStringRef(kept[i], -1);
      kept[i] = nullptr;
    }
    int32_t live = 0;
    for (int32_t i = 0; i < n; i++) {
      const std::string t = text(i);
      JsString again = SumOf(t.substr(0, 5), t.substr(5));
      EXPECT_EQ(again == kept[i], kept[i] != nullptr) << t;
      EXPECT_EQ(Bytes(again), t);
      Js_AddStringRef(again, -1);
      live += kept[i] != nullptr;
    }
    EXPECT_EQ(Js_SharedTextCount(), shared + live);
  }
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(HeapBytesInUse(), before);
  EXPECT_EQ(StandIn_HeapSound(), 1);
}

// The shared texts are those of one charset: a long multibyte text measured in UTF-8 is not handed
// to a sum in Shift_JIS (whose count of its characters differs), and the sum in the other charset
// lets go of the first (which lives on with its holder). A string whose text is edited leaves the
// table, so an equal sum made after the edit is a new string.
TEST(ScriptString, SharedTextsKeepToOneCharsetAndLeaveOnEdits) {
  const std::string text = "\xe6\x97\xa5\xe6\x9c\xac" + std::string(30, 'a') + "\x82\xa0";
  JsString utf8 = SumOf(text.substr(0, 4), text.substr(4), JS_CHARSET_UTF_8);
  JsString plain = Make(text);
  const int32_t utf8Chars = Js_GetStringCharCount(utf8, JS_CHARSET_UTF_8);
  const int32_t sjisChars = Js_GetStringCharCount(plain, JS_CHARSET_SHIFT_JIS);
  ASSERT_NE(utf8Chars, sjisChars);
  ASSERT_TRUE(Js_EnsureCharIndex(utf8, JS_CHARSET_UTF_8));
  JsString sjis = SumOf(text.substr(0, 7), text.substr(7), JS_CHARSET_SHIFT_JIS);
  EXPECT_NE(sjis, utf8);
  EXPECT_EQ(Js_GetStringCharCount(sjis, JS_CHARSET_SHIFT_JIS), sjisChars);
  EXPECT_EQ(Js_SharedTextCount(), 1);
  JsString sjisAgain = SumOf(text.substr(0, 3), text.substr(3), JS_CHARSET_SHIFT_JIS);
  EXPECT_EQ(sjisAgain, sjis);
  JsString utf8Again = SumOf(text.substr(0, 4), text.substr(4), JS_CHARSET_UTF_8);
  EXPECT_NE(utf8Again, utf8);
  EXPECT_NE(utf8Again, sjis);
  EXPECT_EQ(Js_GetStringCharCount(utf8Again, JS_CHARSET_UTF_8), utf8Chars);
  for (JsString s : {utf8, plain, sjis, sjisAgain, utf8Again}) Js_AddStringRef(s, -1);
  EXPECT_EQ(Js_SharedTextCount(), 0);

  // Edits: the length set and the builder.
  JsString cut = SumOf("ab", "cd");
  Js_SetStringLength(cut, 2);
  JsString built = SumOf("wx", "yz");
  JsStringBuilder b;
  Js_BeginStringEdit(built, &b);
  Js_BuildAppendByte(built, &b, '!');
  Js_EndStringEdit(built, &b);
  EXPECT_EQ(Js_SharedTextCount(), 0);
  JsString abcd = SumOf("a", "bcd"), wxyz = SumOf("wxy", "z");
  EXPECT_NE(abcd, cut);
  EXPECT_NE(wxyz, built);
  EXPECT_EQ(Bytes(abcd) + Bytes(cut) + Bytes(wxyz) + Bytes(built), "abcdabwxyzwxyz!");
  for (JsString s : {cut, built, abcd, wxyz}) Js_AddStringRef(s, -1);
  EXPECT_EQ(Js_SharedTextCount(), 0);
}

// Each allocation of a shared sum fails in turn (the sum's block, the table's first block and each
// block it grows to), with every block moved at each allocation: a sum that cannot be made is 0, a
// table that cannot be made or grown leaves the sum unshared but whole, and what was shared before
// stays found. Everything goes with its last reference.
TEST(ScriptString, SharedSumsThroughFailingAllocations) {
  const int64_t before = HeapBytesInUse();
  Mem_SetDebugMoveAll(1);
  auto run = [](std::vector<JsString>* out) {
    for (int32_t i = 0; i < 2 * JS_SHARED_TEXT_SLOTS_MIN; i++) out->push_back(SumOf("t", std::to_string(i % 100)));
  };
  std::vector<JsString> counted;
  Mem_SetDebugFailAt(0, 0);
  run(&counted);
  const int32_t calls = Mem_GetDebugAllocCalls();
  for (JsString s : counted) Js_AddStringRef(s, -1);
  ASSERT_EQ(Js_SharedTextCount(), 0);
  for (int32_t fail = 1; fail <= calls; fail++) {
    std::vector<JsString> sums;
    Mem_SetDebugFailAt(fail, 0);
    run(&sums);
    Mem_SetDebugFailAt(0, 0);
    int32_t failed = 0;
    for (size_t i = 0; i < sums.size(); i++) {
      if (!sums[i]) {
        failed++;
        continue;
      }
      EXPECT_EQ(Bytes(sums[i]), "t" + std::to_string(i % 100)) << fail;
      // A later sum of the same text is the first one's, unless the table could not take it.
      if (i >= 100 && sums[i - 100]) {
        EXPECT_TRUE(sums[i] == sums[i - 100] || Js_GetStringRefCount(sums[i]) == 1);
      }
    }
    EXPECT_LE(failed, 1) << fail;
    for (JsString s : sums)
      if (s) Js_AddStringRef(s, -1);
    EXPECT_EQ(Js_SharedTextCount(), 0) << fail;
    EXPECT_EQ(HeapBytesInUse(), before) << fail;
  }
  Mem_SetDebugMoveAll(0);
  EXPECT_EQ(StandIn_HeapSound(), 1);
}

// The table holds at most JS_SHARED_TEXT_SLOTS_MAX strings: past that a new text takes the place
// of the oldest in its bucket, which lives on whole but unshared, while the texts made last are
// found (the last 128: later texts seldom fill a bucket behind one of them). Everything goes with its last reference, the table too.
TEST(ScriptString, SharedTextsKeepTheLatestWithinTheirBound) {
  Mem_SetDebugMoveAll(0);  // thousands of strings: moving them all at each allocation takes long
  const int64_t before = HeapBytesInUse();
  const int32_t n = 3 * JS_SHARED_TEXT_SLOTS_MAX;
  std::vector<JsString> kept;
  for (int32_t i = 0; i < n; i++) kept.push_back(SumOf("n", std::to_string(i)));
  EXPECT_LE(Js_SharedTextCount(), JS_SHARED_TEXT_SLOTS_MAX);
  EXPECT_GE(Js_SharedTextCount(), JS_SHARED_TEXT_SLOTS_MAX / 2);
  // The last ones first: a text not found enters the table and may push another out.
  int32_t foundFirst = 0, foundLast = 0;
  for (int32_t i = n - 1; i >= 0; i--) {
    JsString again = SumOf("n", std::to_string(i));
    EXPECT_EQ(Bytes(again), "n" + std::to_string(i));
    if (i < JS_SHARED_TEXT_SLOTS_MAX / 4) foundFirst += again == kept[i];
    if (i >= n - JS_SHARED_TEXT_SLOTS_MAX / 16) foundLast += again == kept[i];
    Js_AddStringRef(again, -1);
  }
  EXPECT_EQ(foundLast, JS_SHARED_TEXT_SLOTS_MAX / 16);
  EXPECT_LT(foundFirst, JS_SHARED_TEXT_SLOTS_MAX / 16);
  for (JsString s : kept) Js_AddStringRef(s, -1);
  EXPECT_EQ(Js_SharedTextCount(), 0);
  EXPECT_EQ(HeapBytesInUse(), before);
}

TEST(ScriptString, CharacterIndexOnlyForLongStringsAndDroppedByEdits) {
  JsString shortOne = Make(std::string(31, 'a')), longOne = Make(std::string(32, 'a'));
  int32_t offset, length;
  Js_GetCharByteRange(shortOne, 3, 35, &offset, &length);
  EXPECT_EQ(Js_GetStringAttachment(shortOne), nullptr);
  EXPECT_EQ(Js_GetStringAttachment(longOne), nullptr);
  Js_GetCharByteRange(longOne, 3, 35, &offset, &length);
  EXPECT_NE(Js_GetStringAttachment(longOne), nullptr);
  EXPECT_EQ(Js_GetStringCharCount(longOne, 35), 32);
  JsStringBuilder b;
  Js_BeginStringEdit(longOne, &b);
  EXPECT_EQ(Js_GetStringAttachment(longOne), nullptr);
  Js_BuildAppendByte(longOne, &b, 'z');
  EXPECT_EQ(Js_EndStringEdit(longOne, &b), 33);
  Js_AddStringRef(shortOne, -1);
  Js_AddStringRef(longOne, -1);
}

// The header is two words; only a string with an index block holds a word past its NUL, which its
// block takes when the index is made (in place where its slot has room, else by growing it). The
// one-byte mark takes no room. Every allocation of the index fails in turn (with every unpinned
// block moved at each one), and a pinned string that cannot grow goes on without an index: each
// leaves the text and its positions as they were, and the index block goes with its string.
TEST(ScriptString, AnIndexTakesAWordPastTheTextOnlyWhereItIsMade) {
  static_assert(sizeof(JsStringHeader) == 8);
  const std::string e = "\xC3\xA9";  // two bytes, one character
  const struct {
    std::string text;
    bool index;  // a block of its own, else the one-byte mark or nothing
  } cases[] = {
      {"", false},
      {std::string(29, 'a') + e, false},   // 31 bytes: too short for either
      {std::string(32, 'a'), false},       // the mark
      {std::string(30, 'a') + e, true},    // 32 bytes: the word fits the slot
      {std::string(37, 'a') + e, true},    // 39 bytes: the word ends the slot
      {std::string(38, 'a') + e, true},    // 40 bytes: the block grows for the word
      {e + std::string(4098, 'b'), true},  // a long text
  };
  Mem_SetDebugMoveAll(1);
  for (const auto& c : cases) {
    const int32_t bytes = (int32_t)c.text.size();
    const std::vector<int32_t> at = Boundaries(c.text, 35);
    const int32_t chars = (int32_t)at.size() - 1;
    ASSERT_EQ(bytes >= JS_CHAR_INDEX_MIN && chars != bytes, c.index) << bytes;
    auto once = [&] {
      JsString s = Make(c.text);
      const int32_t size = Mem_GetHandleSize(s);
      auto check = [&](const char* what) {
        EXPECT_EQ(Bytes(s), c.text) << what;
        EXPECT_EQ(Js_GetStringChars(s)[bytes], 0) << what;
        EXPECT_EQ(Js_GetStringCharCount(s, 35), chars) << what;
        int32_t offset = -1, length = -1;
        if (chars) {
          Js_GetCharByteRange(s, chars - 1, 35, &offset, &length);
          EXPECT_EQ(offset, at[chars - 1]) << what;
        }
        Js_SetStringLength(s, bytes);  // as after a change of the text: the index goes
        EXPECT_EQ(Js_GetStringAttachment(s), nullptr) << what;
      };
      Mem_SetDebugFailAt(1000000, 0);
      ASSERT_EQ(Js_EnsureCharIndex(s, 35), 1);
      const int32_t calls = Mem_GetDebugAllocCalls();
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(Js_GetStringAttachment(s) != nullptr, bytes >= JS_CHAR_INDEX_MIN) << bytes;
      if (!c.index) {
        EXPECT_EQ(Mem_GetHandleSize(s), size) << "no room taken: " << bytes;
      }
      check("indexed");
      EXPECT_EQ(calls > 0, c.index) << bytes;
      // Each allocation of making the index fails in turn, on a string as made.
      for (int32_t n = 1; n <= calls; n++) {
        EXPECT_EQ(Js_AddStringRef(s, -1), 0);
        s = Make(c.text);
        Mem_SetDebugFailAt(n, 0);
        EXPECT_EQ(Js_EnsureCharIndex(s, 35), 0) << n;
        Mem_SetDebugFailAt(0, 0);
        EXPECT_EQ(Js_GetStringAttachment(s), nullptr);
        check("after a failed index");
      }
      // Pinned, the string cannot move to a larger slot.
      if (c.index) {
        Js_LockStringChars(s);
        const int32_t made = Js_EnsureCharIndex(s, 35);
        Js_UnlockStringChars(s);
        EXPECT_EQ(made == 1, Mem_GetHandleSize(s) >= ((8 + bytes + 1 + 7) & ~7) + 8) << bytes;
        check("pinned");
        // An edit drops the index and gives its word back to the text.
        ASSERT_EQ(Js_EnsureCharIndex(s, 35), 1);
        JsStringBuilder b;
        Js_BeginStringEdit(s, &b);
        EXPECT_EQ(Js_GetStringAttachment(s), nullptr);
        Js_BuildAppendByte(s, &b, 'z');
        Js_EndStringEdit(s, &b);
        EXPECT_EQ(Bytes(s), c.text + "z");
        ASSERT_EQ(Js_EnsureCharIndex(s, 35), 1);
        EXPECT_EQ(Js_GetStringCharCount(s, 35), chars + 1);
      }
      EXPECT_EQ(Js_AddStringRef(s, -1), 0);
    };
    // The second round finds the heap as the first left it.
    once();
    const int64_t inUse = HeapBytesInUse();
    once();
    EXPECT_EQ(HeapBytesInUse(), inUse) << "an index block outlived its string: " << bytes;
    EXPECT_EQ(Mem_CheckHeap(nullptr), 1);
  }
  Mem_SetDebugMoveAll(0);
}

// No string is longer than its header can say: the forms that make one refuse.
TEST(ScriptString, LengthsPastTheLimitAreRefused) {
  EXPECT_EQ(Js_NewString(nullptr, JS_STRING_MAX_LENGTH + 1), nullptr);
  EXPECT_EQ(Js_NewStringWithRoom(JS_STRING_MAX_LENGTH + 1), nullptr);
  EXPECT_EQ(Js_NewStringConcat("a", 1, "b", JS_STRING_MAX_LENGTH), nullptr);
  JsString s = Make("abc");
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  EXPECT_EQ(Js_BuildReserve(s, &b, JS_STRING_MAX_LENGTH - 2), 0);
  EXPECT_EQ(Js_EndStringEdit(s, &b), 3);
  EXPECT_EQ(Bytes(s), "abc");
  Js_AddStringRef(s, -1);
}

TEST(ScriptString, PositionsCountCharactersOfMultibyteCharsets) {
  struct {
    int32_t charset;
    std::string unit;  // a mixed run of one- and several-byte characters
  } samples[] = {
      {35, "a\xC3\xA9\xE2\x82\xAC" "b\xF0\x9F\x98\x80"},        // a é € b 😀
      {1, "a\x82\xA0\x83\x5C" "b\xB1"},                           // a あ ソ b half-width ｱ
      {2, "a\xA4\xA2" "b\x8E\xB1\x8F\xB0\xA1"},                    // a あ b ｱ, a 3-byte form
      // Texts of one-byte characters only: their positions are their byte offsets, without a block.
      {35, "ab1-"},
      {1, "ab\xB1-"},                                              // half-width ｱ is one byte
      {38, std::string("\0a\x30\xA2", 4)},                          // two bytes per character
  };
  for (const auto& sample : samples) {
    std::string text;
    for (int i = 0; i < 40; i++) text += sample.unit;
    std::vector<int32_t> at = Boundaries(text, sample.charset);
    int32_t chars = (int32_t)at.size() - 1;
    JsString s = Make(text);
    const int32_t calls = Mem_GetDebugAllocCalls();
    ASSERT_EQ(Js_EnsureCharIndex(s, sample.charset), 1);
    EXPECT_EQ(Mem_GetDebugAllocCalls() == calls, chars == (int32_t)text.size()) << "charset " << sample.charset;
    EXPECT_NE(Js_GetStringAttachment(s), nullptr);
    EXPECT_EQ(Js_GetStringCharCount(s, sample.charset), chars);
    for (int32_t i = 0; i < chars; i++) {
      int32_t offset, length;
      Js_GetCharByteRange(s, i, sample.charset, &offset, &length);
      ASSERT_EQ(offset, at[i]) << "charset " << sample.charset << " character " << i;
      ASSERT_EQ(length, at[i + 1] - at[i]);
    }
    // Offsets walked upwards with one cursor: boundaries give 1, inner bytes the containing character.
    JsCharCursor cursor = {};
    int32_t c = 0;
    for (int32_t offset = 0; offset < (int32_t)text.size(); offset++) {
      while (at[c + 1] <= offset) c++;
      int32_t index;
      int32_t exact = Js_OffsetToCharIndex(s, offset, sample.charset, &cursor, &index);
      ASSERT_EQ(exact, at[c] == offset ? 1 : 0) << "charset " << sample.charset << " offset " << offset;
      ASSERT_EQ(index, c);
    }
    JsString sub = Js_SubstringByChars(s, 3, 9, sample.charset);
    EXPECT_EQ(Bytes(sub), text.substr((size_t)at[3], (size_t)(at[9] - at[3])));
    Js_AddStringRef(sub, -1);
    // Past the end: the text's end, and the last character for an offset beyond it.
    int32_t offset, length, index;
    Js_GetCharByteRange(s, chars + 2, sample.charset, &offset, &length);
    EXPECT_EQ(offset, (int32_t)text.size());
    EXPECT_EQ(length, 0);
    cursor = {};
    EXPECT_EQ(Js_OffsetToCharIndex(s, (int32_t)text.size() + 3, sample.charset, &cursor, &index), 0);
    EXPECT_EQ(index, chars - 1);
    Js_AddStringRef(s, -1);
  }
}

TEST(ScriptString, OffsetInsideAThreeByteCharacter) {
  JsString s = Make("a\xE2\x82\xAC" "b");
  JsCharCursor cursor = {};
  int32_t index;
  EXPECT_EQ(Js_OffsetToCharIndex(s, 1, 35, &cursor, &index), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Js_OffsetToCharIndex(s, 2, 35, &cursor, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Js_OffsetToCharIndex(s, 4, 35, &cursor, &index), 1);
  EXPECT_EQ(index, 2);
  Js_AddStringRef(s, -1);
}

TEST(ScriptString, IndexOfMatchesOnlyOnCharacterBoundaries) {
  JsString sjis = Make("\x83\x5C" "x\\");  // the trail byte of ソ is a backslash byte
  EXPECT_EQ(Js_StringIndexOf(sjis, "\\", 0, 1), 2);
  EXPECT_EQ(Js_StringIndexOf(sjis, "x", 0, 1), 1);
  EXPECT_EQ(Js_StringIndexOf(sjis, "", 2, 1), 2);
  EXPECT_EQ(Js_StringIndexOf(sjis, "\\", 3, 1), -1);
  JsString utf8 = Make("\xE2\x82\xAC\x82\xAC");  // € and a stray continuation pair
  EXPECT_EQ(Js_StringIndexOf(utf8, "\x82\xAC", 0, 35), 1);
  Js_AddStringRef(sjis, -1);
  Js_AddStringRef(utf8, -1);
  JsString s = Make("hello");
  JsString empty = Js_SubstringByChars(s, 5, 2, 35), whole = Js_SubstringByChars(s, -3, 2, 35);
  EXPECT_EQ(Bytes(empty), "");
  EXPECT_EQ(Bytes(whole), "he");
  for (JsString x : {s, empty, whole}) Js_AddStringRef(x, -1);
}

TEST(StringBuilder, GrowsInLargeStepsAndShrinksOnce) {
  JsString s = Make("");
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  EXPECT_EQ(b.growthStep, 2040);
  int32_t growths = 0, size = b.blockSize;
  for (int i = 0; i < 10000; i++) {
    ASSERT_EQ(Js_BuildAppendByte(s, &b, (uint8_t)('a' + i % 26)), 1);
    if (b.blockSize != size) {
      growths++;
      EXPECT_GE(b.blockSize, size + 2040);
      size = b.blockSize;
    }
  }
  EXPECT_LE(growths, 10000 / 2040 + 1);
  ASSERT_EQ(Js_BuildAppendCharCode(s, &b, 0x41), 1);
  ASSERT_EQ(Js_BuildAppendCharCode(s, &b, 0x20AC), 1);
  ASSERT_EQ(Js_BuildAppendCharCode(s, &b, 0x10FFFF), 1);
  ASSERT_EQ(Js_BuildAppendInt(s, &b, -2147483647 - 1), 1);
  ASSERT_EQ(Js_BuildAppendHexByte(s, &b, 0x9F), 1);
  ASSERT_EQ(Js_BuildAppendCStr(s, &b, "|"), 1);
  JsValue v = Val("d0.5");
  ASSERT_EQ(Js_BuildAppendValue(s, &b, &v), 1);
  JsValue token = {JSOP_GE, 0, 0, 0};
  ASSERT_EQ(Js_BuildAppendToken(s, &b, &token), 1);
  ASSERT_EQ(Js_BuildAppendString(s, &b, s), 1);  // its own text as it stood: the stale length word
  EXPECT_EQ(Js_EndStringEdit(s, &b), 10000 + 1 + 2 + 3 + 11 + 2 + 1 + 3 + 2);
  std::string text = Bytes(s);
  EXPECT_EQ(text.substr(10000), std::string("A\x20\xAC\x10\xFF\xFF-21474836489F|0.5>=", 25));
  EXPECT_GE(Mem_GetHandleSize(s), (int32_t)sizeof(JsStringHeader) + Js_GetStringLength(s) + 1);
  Js_AddStringRef(s, -1);
}

// A long text built from many appends grows its block by half at a time, not by the fixed step, and
// a string made with room takes appends up to that room without growing.
TEST(StringBuilder, LongTextsGrowGeometricallyAndRoomIsKept) {
  JsString s = Js_NewStringWithRoom(3000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Bytes(s), "");
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  const int32_t first = b.blockSize;
  EXPECT_GE(first, (int32_t)sizeof(JsStringHeader) + 3001);
  const std::string piece(100, 'p');
  int32_t growths = 0, size = first;
  for (int i = 0; i < 10000; i++) {
    ASSERT_EQ(Js_BuildAppendBytes(s, &b, piece.data(), (int32_t)piece.size()), 1);
    if (i < 30) {
      EXPECT_EQ(b.blockSize, first);
    }
    if (b.blockSize != size) {
      growths++;
      EXPECT_GE(b.blockSize, size + size / 2);
      size = b.blockSize;
    }
  }
  EXPECT_LT(growths, 40);  // a fixed step of 2040 bytes would grow about 490 times
  EXPECT_EQ(Js_EndStringEdit(s, &b), 1000000);
  EXPECT_EQ(Bytes(s), std::string(1000000, 'p'));
  Js_AddStringRef(s, -1);
}

TEST(StringBuilder, FailedAppendKeepsWhatWasWritten) {
  JsString s = Make("keep");
  JsStringBuilder b;
  Js_BeginStringEdit(s, &b);
  std::string big(5000, 'x');
  StandIn_ExhaustHeap();
  EXPECT_EQ(Js_BuildAppendBytes(s, &b, big.data(), (int32_t)big.size()), 0);
  StandIn_RefillHeap();
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(Js_BuildAppendCStr(s, &b, "!"), 1);
  EXPECT_EQ(Js_EndStringEdit(s, &b), 5);
  EXPECT_EQ(Bytes(s), "keep!");
  Js_AddStringRef(s, -1);
  EXPECT_EQ(StandIn_HeapSound(), 1);
}

TEST(ScriptString, NamesFromStringsAndValues) {
  JsString s = Make("length");
  Atom a = Js_StringToAtom(s), b = Atom_Intern("length", 6, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Js_CollateStringWithAtom(s, a, 35), 0);
  Atom big = Js_UintToAtom(4294967295u);
  int32_t n;
  EXPECT_EQ(std::string(Js_AtomText(big, &n)), "4294967295");
  Atom z = Atom_Intern("z", 1, 0);
  EXPECT_EQ(Js_CollateStringWithAtom(s, z, 35), -1);
  JsStringBuilder builder;
  Js_BeginStringEdit(s, &builder);
  Js_BuildAppendAtom(s, &builder, z);
  Js_EndStringEdit(s, &builder);
  EXPECT_EQ(Bytes(s), "lengthz");
  struct {
    JsValue v;
    const char* name;
  } keys[] = {{Val("i-12"), "-12"}, {Val("d1e21"), "1e+21"}, {Val("-0"), "0"}, {Val("NaN"), "NaN"},
              {Val("undef"), "undefined"}, {Val("true"), "true"}, {{JS_TAG_GETSET, 0, 1, 2}, "[xxxxx]"},
              {{JS_TAG_DOTID, 0, (intptr_t)z, 0}, "z"},
              {Val("i0"), "0"}, {Val("i65536"), "65536"}, {Val("d7"), "7"}, {Val("d2.5"), "2.5"},
              {Val("d4294967295"), "4294967295"}, {Val("d4294967296"), "4294967296"}, {Val("d-3"), "-3"}};
  for (const auto& k : keys) {
    Atom atom = Js_ValueToAtom(&k.v);
    EXPECT_STREQ(Js_AtomText(atom, &n), k.name);
    Atom_AdjustRef(atom, -1);
  }
  for (Atom x : {a, b, big, z}) Atom_AdjustRef(x, -1);
  Js_AddStringRef(s, -1);
}

}  // namespace
