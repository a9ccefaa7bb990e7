// Item boxes, rectangles, placeholders and the banded repaint of new rows.
#include "layout/box_links.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "layout/tests/images/image_fixture.h"

namespace {

// Takes a copy of the group behind handle 0, changes one field, interns the result and returns its
// handle. The result can be put straight into a box's group slot.
ArenaHandle Group(LayoutContext* c, int32_t kind, int32_t field, int32_t value) {
  StyleGroup copy;
  Bfmt_CopyStyleGroup(c, 0, &copy, kind);
  copy.data[field] = value;
  ArenaHandle slot = 0;
  Bfmt_InternStyleGroup(c, &slot, &copy);
  return slot;
}

Rect R(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, w, h}; }
// Rectangles are compared as text such as "20,30 10x50", so a failed check prints both in readable
// form.
std::string S(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" + std::to_string(r.height);
}

TEST_F(ImageItemsTest, ItemRectanglesByBoxAndVisibility) {
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(20, 30, 10, 50, &box);
  // The item hangs on one of the store's special resources, so this test needs no URL served and
  // no load pumped.
  const ArenaHandle item = Rgeo_FindOrAddItem(Store(), Rgeo_GetImageState(Store())->special[IMGSPECIAL_NO_URL], node, 5, 0);
  Rect r{};
  ASSERT_EQ(Rgeo_GetItemRect(Store(), item, 0, &r), 1);
  EXPECT_EQ(S(r), S(R(20, 30, 10, 50)));
  // Scrolling by 10 moves the view rectangle from y 30 to 30 - 10 = 20, while the document
  // rectangle stays at 30.
  fake_.facts.scrollY = 10;
  ASSERT_EQ(Rgeo_GetItemRect(Store(), item, 0, &r), 1);
  EXPECT_EQ(S(r), S(R(20, 20, 10, 50)));  // view coordinates
  ASSERT_EQ(Rgeo_GetItemRect(Store(), item, 1, &r), 1);
  EXPECT_EQ(S(r), S(R(20, 30, 10, 50)));  // document coordinates
  // These are compared in view coordinates. With the scroll the item covers y 20 to 70, so it
  // meets the first area, which ends at 25; at its document position of 30 it would miss it. The
  // second area starts at 100, below the item. A null area counts as outside.
  const Rect above = {0, 0, 240, 25}, below = {0, 100, 240, 20};
  EXPECT_EQ(Rgeo_IsItemOutside(Store(), item, &above), 0);
  EXPECT_EQ(Rgeo_IsItemOutside(Store(), item, &below), 1);
  EXPECT_EQ(Rgeo_IsItemOutside(Store(), item, nullptr), 1);

  // Hidden: a view rectangle, no visible one.
  const ArenaHandle flow = Box_As<ReplacedBox>(&ctx_, box)->flow;
  Box_As<FlowBox>(&ctx_, flow)->inlineDecoGroup = Group(&ctx_, STYLE_GROUP_INLINE_DECO, SGRP_INLINE_VISIBILITY, 73);
  EXPECT_EQ(Rgeo_GetItemRect(Store(), item, 0, &r), 1);
  EXPECT_EQ(Rgeo_GetItemRect(Store(), item, 1, &r), 0);

  // An element without a principal box has no rectangle.
  ArenaHandle bare = 0;
  // The node is added directly, without the box that ImageElement() would give it.
  ASSERT_EQ(Box_AddElementNode(&ctx_, ctx_.boxes.root, 0, 0, 0, 0, &bare), 1);
  const ArenaHandle lost = Rgeo_FindOrAddItem(Store(), Rgeo_GetImageState(Store())->special[IMGSPECIAL_NO_URL], bare, 6, 0);
  EXPECT_EQ(Rgeo_GetItemBox(Store(), lost), 0u);
  EXPECT_EQ(Rgeo_GetItemRect(Store(), lost, 0, &r), 0);
  EXPECT_EQ(Rgeo_GetItemRect(Store(), lost, 1, &r), 0);
  // The same area met the other item. Without a rectangle there is nothing to meet, so the item
  // counts as outside.
  EXPECT_EQ(Rgeo_IsItemOutside(Store(), lost, &above), 1);
}

TEST_F(ImageItemsTest, TheRootBackgroundCoversTheClientArea) {
  ASSERT_EQ(Box_AddRootElementNode(&ctx_, 0), 1);
  const ArenaHandle block = Box_NewBlock(&ctx_, 0, 0);
  Tree_InsertBefore(&ctx_.boxes, ctx_.boxes.root, 0, block);
  Box_BindElementSimple(&ctx_, ctx_.rootElement, FMT_ROOT, block);
  ArenaHandle item = 0;
  Atom url = Atom_InternCStr("http://a/bg.png");
  const uint32_t reference = 77;
  Atom index = Atom_InternIndex(reference);  // the fake's style URL reference
  (void)url;
  ASSERT_EQ(Rgeo_GetBackgroundItem(Store(), reference, ctx_.rootElement, 0, &item), 0);
  ASSERT_NE(item, 0u);
  EXPECT_NE(Res(Rgeo_ItemResource(Store(), item))->flags & IMGRES_NATURAL_SIZE, 0u);
  Rect r{};
  ASSERT_EQ(Rgeo_GetItemRect(Store(), item, 1, &r), 1);
  EXPECT_EQ(S(r), S(R(0, 0, 240, 320)));
  // Lies far beyond the 240 x 320 client area, yet the root's background is still not reported as
  // outside it.
  const Rect far = {1000, 1000, 5, 5};
  EXPECT_EQ(Rgeo_IsItemOutside(Store(), item, &far), 0);
  // The same element finds its item again; a fixed attachment is counted.
  ArenaHandle again = 0;
  ASSERT_EQ(Rgeo_GetBackgroundItem(Store(), reference, ctx_.rootElement, 51, &again), 0);
  EXPECT_EQ(again, item);
  EXPECT_EQ(fake_.fixed, 1);
  // One release is enough here although the item was asked for twice. It also takes back the count
  // of fixed backgrounds and causes one full repaint.
  Rgeo_ReleaseItem(Store(), item);
  EXPECT_EQ(fake_.fixed, 0);
  EXPECT_EQ(fake_.fullRepaints, 1);
  Atom_Release(index);
  Atom_Release(url);
}

TEST_F(ImageItemsTest, PlaceholderSizes) {
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(0, 0, 10, 10, &box);
  Serve("http://a/b.png", "big.png");
  const ArenaHandle item = Content("http://a/b.png", 1);
  Rgeo_SetItemNode(Store(), item, node);
  // At zoom 256 the border is 1, so two borders give a width of 2, and the font of 12 makes the
  // height 12 + 2 = 14. At 1024 the border is 4: the width is 8 and the height 12 + 8 = 20, so the
  // font isn't enlarged with it.
  const struct {
    int32_t displayFlags;
    int32_t zoom;
    int32_t flags, width, height;
  } cases[] = {
      {1, 256, 0, 2, 14},                   // no icon without alternative text: the 12-pixel font
      {0, 256, IMGBOX_ICON, 2, 2},          // the icon's room, but no icon is set
      {1, 1024, 0, 8, 20},                  // a zoomed border of 4
  };
  for (const auto& c : cases) {
    fake_.facts.placeholderFlags = c.displayFlags;
    fake_.facts.zoom = c.zoom;
    int32_t w = 0, h = 0;
    EXPECT_EQ(Rgeo_GetPlaceholderSize(Store(), item, 0, &w, &h, 0), c.flags) << c.displayFlags;
    EXPECT_EQ(w, c.width) << c.displayFlags << " " << c.zoom;
    EXPECT_EQ(h, c.height) << c.displayFlags << " " << c.zoom;
  }
  fake_.facts.zoom = 256;
  // Once the size is probed it is the image's, unless the caller ignores it.
  Pump();
  int32_t w = 0, h = 0;
  EXPECT_EQ(Rgeo_GetPlaceholderSize(Store(), item, 0, &w, &h, 0), IMGBOX_SIZE_KNOWN);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(Rgeo_GetPlaceholderSize(Store(), item, 0, &w, &h, 1), 0);
  // Other items have none.
  ArenaHandle marker = Rgeo_GetMarkerImageItem(Store(), Res(Rgeo_ItemResource(Store(), item))->url);
  EXPECT_EQ(Rgeo_GetPlaceholderSize(Store(), marker, 0, &w, &h, 0), 0);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

// The result is row * box / decoded, rounded down: row 3 of 100 in a box of 50 gives 150 / 100 =
// 1, and row 1 gives 0. The row just past the last one lands exactly on the box height, as 7 of 7
// gives 3 in a box of 3.
TEST_F(ImageItemsTest, RowsMapOntoTheBoxHeight) {
  const struct {
    int32_t row, box, decoded, expected;
  } cases[] = {{0, 50, 100, 0}, {50, 50, 100, 25}, {100, 50, 100, 50}, {1, 50, 100, 0}, {3, 50, 100, 1},
               {10, 100, 100, 10}, {10, 200, 100, 20}, {7, 3, 7, 3}};
  for (const auto& c : cases) EXPECT_EQ(Rgeo_MapRow(c.row, c.box, c.decoded), c.expected) << c.row << " " << c.box;
}

TEST_F(ImageItemsTest, NewRowsRepaintTheirBandAtTheBoxScale) {
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(20, 30, 10, 50, &box);
  Serve("http://a/r.png", "rows100.png");
  const ArenaHandle item = Content("http://a/r.png", 1);
  Rgeo_SetItemNode(Store(), item, node);
  // Decoding is allowed before the pump, because the cases below need the frame of 100 rows to
  // exist.
  Rgeo_AllowAllImageDecodes(Store());
  Pump();
  const ArenaHandle h = Rgeo_ItemResource(Store(), item);
  ASSERT_EQ(Res(h)->decodeHeight, 100);
  // The box is 50 high at y 30, so two image rows share one box row. Rows 80 to 120 run past the
  // end: 80 to 100 become 10 box rows at 30 + 40 = 70, and the 20 left over become 10 rows at the
  // top. The whole mode ignores the band.
  const struct {
    int32_t first, rows, mode;
    std::vector<Rect> expected;
  } cases[] = {
      {0, 50, 0, {R(20, 30, 10, 25)}},
      {50, 50, 0, {R(20, 55, 10, 25)}},                     // 100 rows at 50: 25 box rows
      {80, 40, 0, {R(20, 70, 10, 10), R(20, 30, 10, 10)}},  // a pass past the bottom wraps
      {50, 50, IMGREPAINT_WHOLE, {R(20, 30, 10, 50)}},
  };
  for (const auto& c : cases) {
    // The band is written into the frame by hand, so each case can choose its rows without a
    // decode that would deliver just those.
    Bitmap* frame = Gfx_ImageLockFrame(Res(h)->image, 0);
    frame->bandFirstRow = c.first;
    frame->bandRows = c.rows;
    Gfx_ImageUnlockFrame(Res(h)->image, 0);
    fake_.repaints.clear();
    fake_.endRepaints = 0;
    Rgeo_RepaintItems(Store(), h, 0, c.mode);
    ASSERT_EQ(fake_.repaints.size(), c.expected.size()) << c.first;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(S(fake_.repaints[i]), S(c.expected[i])) << c.first << " " << i;
    // The repaint is closed once for the whole call, even when a wrapped band made two rectangles.
    EXPECT_EQ(fake_.endRepaints, 1);
  }
}

// The answer is 1 while the box depends on the image and 0 once its size comes from the style or
// is known. The flags are set by hand between the calls, so the order of these steps matters.
TEST_F(ImageItemsTest, RelayoutOnlyWhenTheBoxSizeComesFromTheImage) {
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(0, 0, 10, 10, &box);
  const ArenaHandle item = Rgeo_FindOrAddItem(Store(), Rgeo_GetImageState(Store())->special[IMGSPECIAL_EMPTY_URL], node, 2, 0);
  EXPECT_EQ(Rgeo_RelayoutItem(Store(), item, 0), 1);
  Box_As<ReplacedBox>(&ctx_, box)->placeholder = IMGBOX_SIZE_FROM_STYLE;
  EXPECT_EQ(Rgeo_RelayoutItem(Store(), item, 0), 0);
  Box_As<ReplacedBox>(&ctx_, box)->placeholder = IMGBOX_SIZE_KNOWN;
  EXPECT_EQ(Rgeo_RelayoutItem(Store(), item, 0), 0);
  EXPECT_EQ(Rgeo_RelayoutItem(Store(), item, 1), 1);  // flag 1 forgets the known size
  // The known-size flag was the one value stored in the field, so forgetting it leaves 0.
  EXPECT_EQ(Box_As<ReplacedBox>(&ctx_, box)->placeholder, 0);
}

}  // namespace
