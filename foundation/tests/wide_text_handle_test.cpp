#include <gtest/gtest.h>

#include <string>

#include "foundation/text/str_handle.h"
#include "foundation/port/wide_text.h"
#include "mem_test_support.h"

namespace {

class WideTextHandle : public HeapTest {
 protected:
  void SetUp() override { StartHeap(2 * kMB); }

  static std::string Text(MemHandle h) {
    std::string s(static_cast<const char*>(Mem_Lock(h)));
    Mem_Unlock(h);
    Mem_FreeHandle(h);
    return s;
  }
};

TEST_F(WideTextHandle, StringHandlesFromWideText) {
  MemHandle h = Str_NewHandleFromWide(u"caf\u00E9 \U0001F600", 7);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ("caf\xC3\xA9 \xF0\x9F\x98\x80", Text(h));
  WideText holder;
  Str_WideTextInitEmpty(&holder);
  h = Str_NewHandleFromWideText(&holder);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ("", Text(h));
  ASSERT_EQ(1, Str_WideTextSetCopy(&holder, u"Title"));
  EXPECT_EQ("Title", Text(Str_NewHandleFromWideText(&holder)));
  Str_WideTextFree(&holder);
  WideText none{1, nullptr};
  EXPECT_EQ(nullptr, Str_NewHandleFromWideText(&none));
}

}  // namespace
