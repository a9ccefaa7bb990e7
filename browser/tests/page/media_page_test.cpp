// A laid-out page whose frame changes media: the sheets for the new media apply and those for the
// old ones go, once the frame steps; and the page's sheets found by document position.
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

// A sheet of the page's @media rules counts for their media once finished: switching to them
// restarts the sheets once; switching to media no sheet names restarts nothing.
TEST_F(MediaPageTest, AFinishedSheetsMediaRulesRestartTheSheetsOnce) {
  constexpr uint32_t SCREEN = 1u << 7, PRINT = 1u << 5, TV = 1u << 9;
  ASSERT_TRUE(Show("<!DOCTYPE html><style>#a { width: 30px } @media print { #a { width: 50px } }</style>"
                   "<body style=\"margin:0\"><div id=a style=\"height:10px\"></div></body>"));
  DocItemStore* store = Top()->itemStore;
  const struct {
    uint32_t media;
    bool restarted;
    int32_t width;
  } cases[] = {{TV, false, 30}, {PRINT, true, 50}, {PRINT, false, 50}, {SCREEN, true, 30}};
  for (const auto& c : cases) {
    store->sheetFlags &= ~SHEETS_MOVED;
    Sub_SetFrameMedia(Top(), c.media);
    uint32_t used = 0, all = 0;
    const ArenaHandle first = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_SHEETS])->firstChild;
    EXPECT_EQ(Sub_SheetMediaUse(store, first, &used, &all) & PRINT, PRINT);
    EXPECT_EQ(used, 0u);  // already seen
    EXPECT_EQ(all & PRINT, PRINT);
    EXPECT_EQ(Sub_StepSheets(store) >= 0, true);
    EXPECT_EQ((store->sheetFlags & SHEETS_MOVED) != 0, c.restarted) << c.media;
    ASSERT_TRUE(Settle()) << c.media;
    EXPECT_EQ(ElementRect(ById("a")).width, c.width) << c.media;
  }
}

// The first top-level sheet whose element is at or after a position of the document.
TEST_F(MediaPageTest, SheetsFoundByDocumentPosition) {
  ASSERT_TRUE(Show("<!DOCTYPE html><style id=s1>#a { width: 30px }</style><div id=mid></div>"
                   "<style id=s2>#a { height: 20px }</style><body><div id=a></div></body>"));
  DocItemStore* store = Top()->itemStore;
  const ArenaHandle head = store->lists[ITEM_LIST_SHEETS];
  const ArenaHandle first = Tree_GetNode(&store->tree, head)->firstChild;
  const ArenaHandle second = Tree_GetNode(&store->tree, first)->nextSibling;
  ASSERT_NE(second, 0u);
  const struct {
    const char* id;
    int32_t phase;
    ArenaHandle entry;
  } cases[] = {{"s1", 1, first}, {"s1", 0, second}, {"mid", 1, second}, {"s2", 1, second}, {"s2", 0, 0}, {"a", 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(Sub_FindSheetAtPosition(store, ById(c.id), c.phase), c.entry) << c.id << c.phase;
  EXPECT_EQ(Sub_FindSheetAtPosition(store, 0, 1), 0u);
}

}  // namespace
