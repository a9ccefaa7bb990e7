// A laid-out page whose frame changes media: the sheets for the new media apply and those for the
// old ones go, once the frame steps.
#include <gtest/gtest.h>

#include <string>

#include "browser/sheet_entries.h"
#include "browser/tests/page/frame_page_fixture.h"

namespace {

using MediaPageTest = FramePageTest;

TEST_F(MediaPageTest, AMediaChangeRestylesThePageWithTheSheetsOfTheNewMedia) {
  constexpr uint32_t SCREEN = 1u << 7, PRINT = 1u << 5, TV = 1u << 9;
  ASSERT_TRUE(Show("<!DOCTYPE html><style>#a { width: 30px }</style>"
                   "<style media=print>#a { width: 50px }</style>"
                   "<style media=screen>#a { height: 20px }</style>"
                   "<body style=\"margin:0\"><div id=a style=\"height:10px\"></div><div id=b></div></body>"));
  // The style attribute outranks the sheets: only the widths tell which sheets apply.
  const struct {
    uint32_t media;
    int32_t width;
  } cases[] = {{SCREEN, 30}, {PRINT, 50}, {TV, 30}, {SCREEN, 30}, {PRINT, 50}};
  for (const auto& c : cases) {
    Sub_SetFrameMedia(Top(), c.media);
    ASSERT_TRUE(Settle()) << c.media;
    EXPECT_EQ(ElementRect(ById("a")).width, c.width) << c.media;
    EXPECT_EQ(Top()->itemStore->mediaInUse, c.media);
  }
}

}  // namespace
