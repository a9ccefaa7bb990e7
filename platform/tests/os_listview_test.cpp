/*
 * Drives the list view through real windows: the fixture makes a parent with a three-item
 * check-box list, the parent's window procedure answers the list's notices, and the tests compare
 * the list's state with what the parent saw. Input reaches the list either by direct calls or by
 * sent key and mouse messages. The record of notices, g_notices, is shared by the tests, so it is
 * emptied at the end of SetUp and again before a step whose notices are counted. The last test
 * exercises image lists without a window.
 */
#include "platform/os_listview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os_font.h"
#include "platform/os_window_tree.h"

namespace {

constexpr uint32_t RED = 0xFF0000;

// The fields are copied out of the notice, so a test can look at them after the send that carried
// the notice has returned.
struct Seen {
  int32_t code, item;
  uint32_t oldState, newState;
};
std::vector<Seen> g_notices;
// What the parent does: refuse checks of items whose data is 99; draw items of data 2 red.
intptr_t ParentProc(OsWindow /*window*/, uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) {
  if (message != OS_MSG_NOTIFY) return 0;
  // Only a notify message carries a pointer in lParam, so the cast has to stay below the check of
  // the message.
  auto* n = reinterpret_cast<OsListNotify*>(lParam);
  if (n->code == OS_NM_CUSTOMDRAW) {
    // The colour goes back to the list through the notice itself, not through the return value.
    // Returning here also keeps drawing out of g_notices, where it would upset the counts.
    if (n->data == 2) n->textColour = RED;
    return 0;
  }
  // Recorded before the refusal below, so the outer notice stands ahead of the one that the nested
  // uncheck causes.
  g_notices.push_back(Seen{n->code, n->item, n->oldState, n->newState});
  // Unchecking sends a further change notice from inside this one. Its newState lacks the checked
  // bit, so the condition fails there and the recursion ends after one level.
  if (n->code == OS_LVN_ITEMCHANGED && n->data == 99 && (n->newState & OS_LVIS_CHECKED) != 0)
    Os_ListViewSetCheck(n->from, n->item, 0);
  return 0;
}

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs once for each test but the class is registered once per process, hence the
    // static.
    static const int32_t registered = Os_RegisterWindowClassEx("ListParent", ParentProc, 0);
    ASSERT_NE(registered, 0);
    parent_ = Os_CreateWindowEx(0, "ListParent", "", OS_WS_VISIBLE, 0, 0, 200, 200, 0, 0);
    ASSERT_NE(parent_, 0u);
    list_ = Os_CreateListView(parent_, 1006, 0, 0, 0, 200, 200);
    ASSERT_NE(list_, 0u);
    // The second argument picks the bits to change and the third gives their values; passing 0 as
    // the third turns the check boxes off.
    Os_ListViewSetExtendedStyle(list_, OS_LVS_EX_CHECKBOXES, OS_LVS_EX_CHECKBOXES);
    Os_ListViewInsertColumn(list_, 200);
    const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma"};
    const intptr_t data[] = {1, 2, 99};
    // Index 100 lies past the end, so each item is appended and the call returns the place it
    // really got: 0, 1, then 2.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Os_ListViewInsertItem(list_, 100, names[i], -1, data[i]), i);
    g_notices.clear();
  }
  void TearDown() override {
    Os_DestroyWindow(parent_);
    // Drains what is still queued, without waiting, so that no message of this test is dispatched
    // in the next one.
    OsMessage m;
    while (Os_GetMessage(&m, 0) == 1) {
    }
  }
  OsWindow parent_ = 0, list_ = 0;
};

TEST_F(ListViewTest, ItemsKeepTextDataAndChecksWithNotices) {
  EXPECT_EQ(Os_ListViewGetItemCount(list_), 3);
  EXPECT_EQ(std::u16string(Os_ListViewGetItemText(list_, 1)), u"Beta");
  EXPECT_EQ(Os_ListViewGetItemData(list_, 2), 99);
  // Three items have the indexes 0 to 2, so 3 is the first one without a text.
  EXPECT_EQ(Os_ListViewGetItemText(list_, 3), nullptr);

  EXPECT_EQ(Os_ListViewSetCheck(list_, 0, 1), 1);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].code, OS_LVN_ITEMCHANGED);
  EXPECT_EQ(g_notices[0].oldState, 0u);
  EXPECT_EQ(g_notices[0].newState, OS_LVIS_CHECKED);
  EXPECT_EQ(Os_ListViewSetCheck(list_, 0, 1), 1);  // no change, no notice
  EXPECT_EQ(g_notices.size(), 1u);

  // The parent unchecks again from inside the notice: the list ends unchecked and says so.
  Os_ListViewSetCheck(list_, 2, 1);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 2), 0);
  // One notice from item 0, one for the check of item 2 and one for the parent's uncheck make
  // three.
  EXPECT_EQ(g_notices.size(), 3u);

  // Index -1 addresses the whole list. Item 2 is refused by the parent again, so it alone ends
  // unchecked.
  Os_ListViewSetItemState(list_, -1, OS_LVIS_CHECKED, OS_LVIS_CHECKED);  // every item
  EXPECT_EQ(Os_ListViewGetCheck(list_, 1), 1);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 2), 0);

  // Without check boxes nothing is checked and nothing can be.
  Os_ListViewSetExtendedStyle(list_, OS_LVS_EX_CHECKBOXES, 0);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 0), 0);
  Os_ListViewSetCheck(list_, 0, 1);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 0), 0);
  EXPECT_EQ(Os_ListViewDeleteAllItems(list_), 1);
  EXPECT_EQ(Os_ListViewGetItemCount(list_), 0);
}

TEST_F(ListViewTest, SingleSelectionAndOneFocus) {
  Os_ListViewSetStyle(list_, OS_LVS_SINGLESEL);
  Os_ListViewSetItemState(list_, 0, OS_LVIS_SELECTED | OS_LVIS_FOCUSED, OS_LVIS_SELECTED | OS_LVIS_FOCUSED);
  Os_ListViewSetItemState(list_, 2, OS_LVIS_SELECTED | OS_LVIS_FOCUSED, OS_LVIS_SELECTED | OS_LVIS_FOCUSED);
  // Selecting and focusing item 2 must take both bits away from item 0, without a call that clears
  // them.
  EXPECT_EQ(Os_ListViewGetItemState(list_, 0, OS_LVIS_SELECTED | OS_LVIS_FOCUSED), 0u);
  // The search starts after the given index: -1 begins at the first item, and starting from 2
  // leaves nothing to look at.
  EXPECT_EQ(Os_ListViewGetNextItem(list_, -1, OS_LVIS_SELECTED), 2);
  EXPECT_EQ(Os_ListViewGetNextItem(list_, 2, OS_LVIS_SELECTED), -1);
  EXPECT_EQ(Os_ListViewGetNextItem(list_, -1, OS_LVIS_FOCUSED), 2);
}

TEST_F(ListViewTest, KeysMoveCheckAndReturnAndTheHookTranslates) {
  Os_ListViewSetItemState(list_, 0, OS_LVIS_SELECTED | OS_LVIS_FOCUSED, OS_LVIS_SELECTED | OS_LVIS_FOCUSED);
  Os_SendMessage(list_, OS_MSG_KEYDOWN, OS_LV_KEY_DOWN, 0);
  EXPECT_EQ(Os_ListViewGetNextItem(list_, -1, OS_LVIS_FOCUSED), 1);
  // The search from the start finds item 1 first, so the selection has left item 0 together with
  // the focus, even without the single-selection style.
  EXPECT_EQ(Os_ListViewGetNextItem(list_, -1, OS_LVIS_SELECTED), 1);
  Os_SendMessage(list_, OS_MSG_KEYDOWN, OS_LV_KEY_SPACE, 0);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 1), 1);
  Os_SendMessage(list_, OS_MSG_KEYDOWN, OS_LV_KEY_UP, 0);
  Os_SendMessage(list_, OS_MSG_KEYDOWN, OS_LV_KEY_UP, 0);  // stays on the first
  EXPECT_EQ(Os_ListViewGetNextItem(list_, -1, OS_LVIS_FOCUSED), 0);
  g_notices.clear();
  Os_SendMessage(list_, OS_MSG_KEYDOWN, OS_LV_KEY_RETURN, 0);
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0].code, OS_NM_RETURN);
  EXPECT_EQ(g_notices[0].item, 0);

  // A lambda used as a plain function pointer cannot capture, so the key it saw goes out through a
  // static.
  static uint32_t seen = 0;
  Os_ListViewSetKeyHook(
      list_,
      [](OsWindow, uint32_t key, void*) -> uint32_t {
        seen = key;
        // The returned key takes the place of the pressed one. Return becomes Right here, so the
        // return notice seen above must not come this time.
        return key == OS_LV_KEY_RETURN ? OS_LV_KEY_RIGHT : key;
      },
      nullptr);
  g_notices.clear();
  Os_SendMessage(list_, OS_MSG_KEYDOWN, OS_LV_KEY_RETURN, 0);
  EXPECT_EQ(seen, OS_LV_KEY_RETURN);
  EXPECT_TRUE(g_notices.empty());  // Right does nothing in the list
}

TEST_F(ListViewTest, APressSelectsAndItsCheckBoxToggles) {
  const int32_t row = Os_ListViewRowHeight(list_);
  ASSERT_GT(row, 0);
  int32_t onBox = 0;
  // Row 0 starts at y 0, so row + 1 falls in the second row, which is item 1; x 100 is well to the
  // right of the check box.
  EXPECT_EQ(Os_ListViewHitTest(list_, 100, row + 1, &onBox), 1);
  EXPECT_EQ(onBox, 0);
  EXPECT_EQ(Os_ListViewHitTest(list_, 5, 3 * row + 1, &onBox), -1);  // below the last item
  // Mouse messages pack y into the high 16 bits and x into the low 16. With a row height of 18
  // this is y 20 and x 100, or 20 * 65536 + 100 = 1310820.
  const intptr_t text = (intptr_t{row + 2} << 16) | 100;
  Os_SendMessage(list_, OS_MSG_LBUTTONDOWN, 0, text);
  EXPECT_EQ(Os_ListViewGetNextItem(list_, -1, OS_LVIS_SELECTED), 1);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 1), 0);
  // The same row at half its height, but with x 6, which lies on the check box; the press on the
  // text above left the check alone.
  const intptr_t box = (intptr_t{row + row / 2} << 16) | 6;
  Os_SendMessage(list_, OS_MSG_LBUTTONDOWN, 0, box);
  EXPECT_EQ(Os_ListViewGetCheck(list_, 1), 1);
}

// The parent's custom-draw colour reaches only its item's row.
TEST_F(ListViewTest, CustomDrawColoursTheItemsText) {
  OsDib* dib = Os_CreateDibSection(200, 200, 32);
  ASSERT_NE(dib, nullptr);
  OsDc* dc = Os_CreateDibDc(dib);
  ASSERT_NE(dc, nullptr);
  OsFont* font = Os_CreateFont("sans-serif", 12, 400, 0);
  ASSERT_NE(font, nullptr);
  Os_ListViewSetFont(list_, font);
  Os_ListViewDraw(list_, dc);
  // Read after the font is set, so the bands counted below match the rows as they were drawn.
  const int32_t row = Os_ListViewRowHeight(list_);
  auto redIn = [&](int32_t item) {
    int32_t red = 0;
    for (int32_t y = item * row; y < (item + 1) * row; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        const uint32_t p = Os_GetPixel(dc, x, y);
        // Thresholds instead of an exact match, because smoothed glyph edges blend with the
        // background. Pure 0xFF0000 passes, while white fails on its green and blue.
        if ((p >> 16 & 0xFF) > 0x80 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) < 0x40) ++red;
      }
    return red;
  };
  EXPECT_EQ(redIn(0), 0);
  EXPECT_GT(redIn(1), 5);
  EXPECT_EQ(redIn(2), 0);
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
  Os_DestroyWindow(list_);  // before the font it uses goes
  Os_DeleteFont(font);
}

TEST(ImageList, CopiesScaledImagesAndDrawsThem) {
  EXPECT_EQ(Os_ImageListCreate(0, 16), nullptr);
  OsImageList* list = Os_ImageListCreate(16, 16);
  ASSERT_NE(list, nullptr);
  OsDib* icon = Os_CreateDibSection(32, 32, 32);
  ASSERT_NE(icon, nullptr);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) reinterpret_cast<uint32_t*>(Os_DibRow(icon, y))[x] = 0x0000FF;
  EXPECT_EQ(Os_ImageListAdd(list, icon), 0);
  // The source goes before anything is drawn, so the list must hold its own copy of the pixels.
  Os_DeleteDib(icon);
  EXPECT_EQ(Os_ImageListCount(list), 1);
  OsDib* target = Os_CreateDibSection(20, 20, 32);
  OsDc* dc = Os_CreateDibDc(target);
  Os_ImageListDraw(list, 0, dc, 2, 2);
  // A 16 pixel image drawn at 2 covers 2 to 17 both ways; the pixel at 18 must keep the 0 of the
  // fresh bitmap.
  EXPECT_EQ(Os_GetPixel(dc, 2, 2), 0x0000FFu);
  EXPECT_EQ(Os_GetPixel(dc, 17, 17), 0x0000FFu);
  EXPECT_EQ(Os_GetPixel(dc, 18, 18), 0u);
  Os_ImageListDraw(list, 5, dc, 0, 0);  // no such image: nothing
  Os_DeleteDc(dc);
  Os_DeleteDib(target);
  Os_ImageListDestroy(list);
}

}  // namespace
