#include "foundation/port/wide_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::u16string Take(char16_t* text) {
  std::u16string s = text != nullptr ? std::u16string(text) : u"<null>";
  free(text);
  return s;
}

TEST(WideText, BufferConversionsNeedRoomForTheTerminator) {
  char16_t wide[4] = {9, 9, 9, 9};
  EXPECT_EQ(3, Cs_Utf8ToWideBuf("abc", 3, nullptr, 0));
  EXPECT_EQ(0, Cs_Utf8ToWideBuf("abc", 3, wide, 3));
  EXPECT_EQ(0, wide[0] | wide[1] | wide[2]);
  EXPECT_EQ(9, wide[3]);  // beyond the capacity: untouched
  EXPECT_EQ(3, Cs_Utf8ToWideBuf("abc", 3, wide, 4));
  EXPECT_EQ(u"abc", std::u16string(wide));
  EXPECT_EQ(0, Cs_Utf8ToWideBuf("", 0, wide, 4));

  char bytes[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(0, Cs_WideToUtf8Buf(u"abc", 3, bytes, 3));
  EXPECT_EQ(0, bytes[0] | bytes[1] | bytes[2]);
  EXPECT_EQ(3, Cs_WideToUtf8BufExact(u"abc", 3, bytes, 3));
  EXPECT_EQ(0, memcmp("abc", bytes, 3));
  EXPECT_EQ('z', bytes[3]);
  EXPECT_EQ(2, Cs_WideToUtf8Buf(u"\u00E9", 1, nullptr, 0));
  EXPECT_EQ(0, Cs_WideToUtf8BufExact(u"\u00E9", 1, bytes, 1));  // never half a character
}

TEST(WideText, AllocatingForms) {
  int32_t n = -1;
  char16_t* w = Cs_Utf8ToWideAlloc("caf\xC3\xA9 \xF0\x9F\x98\x80", 10, &n);
  EXPECT_EQ(7, n);
  EXPECT_EQ(u"caf\u00E9 \U0001F600", Take(w));
  EXPECT_EQ(u"", Take(Cs_Utf8ToWideAlloc("", 0, nullptr)));
  char* u = Cs_WideToUtf8Alloc(u"caf\u00E9", 4, &n);
  ASSERT_NE(nullptr, u);
  EXPECT_EQ(5, n);
  EXPECT_STREQ("caf\xC3\xA9", u);
  free(u);
  EXPECT_EQ(nullptr, Cs_WideToUtf8Alloc(u"x", 1, nullptr));  // the length argument is required
}

// Deliberate deviation: paths keep their leading '/' and '/' separators, so an absolute path stays
// absolute on Linux; '|' still stands for ':'.
TEST(WideText, EnginePathsToSystemPaths) {
  EXPECT_EQ(u"/dir/a:b/c", Take(Port_PathToWide("/dir/a|b/c", 10)));
  EXPECT_EQ(u"rel/x", Take(Port_PathToWide("rel/x", 5)));
  EXPECT_EQ(u"/", Take(Port_PathToWide("/", 1)));
  EXPECT_EQ(u"<null>", Take(Port_PathToWide("", 0)));
  EXPECT_EQ(u"<null>", Take(Port_PathToWide("\0abc", 4)));
  EXPECT_EQ(u"ab", Take(Port_PathToWide("ab\0cd", 5)));   // up to the NUL
  EXPECT_EQ(u"/da", Take(Port_PathToWide("/data/x", 3)));  // up to the length
  EXPECT_EQ(u"/\u00E9t\u00E9", Take(Port_PathToWide("/\xC3\xA9t\xC3\xA9", 7)));
}

TEST(WideText, Holder) {
  WideText h;
  Str_WideTextInitEmpty(&h);
  EXPECT_EQ(1, h.notOwned);
  EXPECT_EQ(u"", std::u16string(h.text));
  EXPECT_EQ(0, Str_WideTextAppend(&h, u"x"));  // a borrowed text is never appended to
  EXPECT_EQ(0, Str_WideTextSetCopy(&h, nullptr));
  EXPECT_EQ(1, h.notOwned);
  ASSERT_EQ(1, Str_WideTextSetCopy(&h, u"Wid"));
  EXPECT_EQ(0, h.notOwned);
  ASSERT_EQ(1, Str_WideTextAppend(&h, u"gets"));
  EXPECT_EQ(0, Str_WideTextAppend(&h, nullptr));
  EXPECT_EQ(u"Widgets", std::u16string(h.text));
  char16_t fixed[] = u"static";
  EXPECT_EQ(0, Str_WideTextSetStatic(&h, nullptr));
  ASSERT_EQ(1, Str_WideTextSetStatic(&h, fixed));  // frees the owned copy
  EXPECT_EQ(fixed, h.text);
  EXPECT_EQ(0, Str_WideTextAppend(&h, u"!"));
  ASSERT_EQ(1, Str_WideTextSetCopy(&h, fixed));
  EXPECT_NE(fixed, h.text);
  Str_WideTextFree(&h);
}

}  // namespace
