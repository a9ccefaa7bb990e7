// Frame dividers: their look, and dragging one to resize the frames of a frameset through the
// layout's frameset record, over the fake view host.
#include <gtest/gtest.h>

#include "layout/frameset_boxes.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/frame_divider.h"
#include "paint/tests/control_fixture.h"

namespace {

constexpr uint32_t kFill = 0xFF3366CCu, kLight = 0xFFC0C0C0u, kDark = 0xFF808080u, kOuter = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Fixture that lays out a frameset in a 100 x 60 top view and sends pointer events to its
// dividers. BuildFrameset fills storage and frameViews and has to run before Divider, which counts
// past the frame views to find a divider.
class DividerTest : public ControlTest {
 protected:
  DividerTest() : ControlTest(100, 60) {}

  // The top view as a frameset of columns x rows relative tracks with the border.
  void BuildFrameset(int32_t columns, int32_t rows, int32_t border) {
    storage.assign(static_cast<size_t>(Attr_FramesetSpecSizeFor(columns + rows)), 0);
    FramesetSpec* spec = reinterpret_cast<FramesetSpec*>(storage.data());
    spec->columns = columns;
    spec->rows = rows;
    spec->borderWidth = border;
    // Columns take the first slots and rows follow. Equal relative weights of 1 share the space
    // left by the borders evenly.
    for (int32_t i = 0; i < columns + rows; i++) spec->slots[i] = {1, FRAME_TRACK_RELATIVE, {{0, 0, 0}}, 0, 0};
    std::vector<CtlHandle> cells;
    for (int32_t i = 0; i < columns * rows; i++) {
      FrameRecord* f = host.NewFrame();
      host.Frame(f).window = window;
      cells.push_back(NewView(VIEW_KIND_INLINE, f, {0, 0, 1, 1}));
      View_SetContentScroll(cells.back(), top);
    }
    frameViews = cells;
    ASSERT_TRUE(View_BuildFrameset(top, spec, cells.data()));
    View_UpdateContentGeometry(top, 100, 60);
  }
  void TearDown() override {
    // Also runs after the test that builds no frameset, so the call has to accept a view without
    // one.
    View_ClearFrameset(top);
    ControlTest::TearDown();
  }
  // Two other children of the top view come first, then the frame views, then the dividers: with
  // two frames divider 0 is child 4.
  CtlHandle Divider(int32_t i) { return View_GetChildAt(top, 2 + static_cast<int32_t>(frameViews.size()) + i); }
  static Rect At(CtlHandle control) {
    Rect r;
    Ctl_GetRect(control, &r);
    return r;
  }
  // An event at (x, y) of the top view, in the divider's coordinates at that moment.
  static void Send(CtlHandle divider, int32_t kind, int32_t x, int32_t y) {
    // The divider moves during a drag, so its place is read anew for each event. With the divider
    // at 95, x = 40 becomes 40 - 95 = -55.
    const Rect at = At(divider);
    x -= at.x;
    y -= at.y;
    ControlEvent event{};
    if (kind == CTL_EV_POINTER_DOWN) Ctl_MakePointerDownEvent(&event, divider, x, y, 0, 0, 0, 0);
    if (kind == CTL_EV_POINTER_MOVE) Ctl_MakePointerMoveEvent(&event, divider, x, y, 0, 0);
    if (kind == CTL_EV_POINTER_UP) Ctl_MakePointerUpEvent(&event, divider, x, y, 0, 0, 0, 0);
    Ctl_DispatchEvent(&event);
  }
  std::vector<uint8_t> storage;
  std::vector<CtlHandle> frameViews;
};

TEST_F(DividerTest, ThreeDimensionalEdgesByWidthAndAWhiteFlatLook) {
  CtlHandle divider = Ctl_New(root, CTL_CLASS_DIVIDER);
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(Div_GetIndex(divider), -1);
  intptr_t colour[2] = {DIV_PROP_COLOUR, kFill};
  EXPECT_EQ(Div_SetProperty(divider, colour), 1);
  intptr_t unknown[2] = {99, 1};
  EXPECT_EQ(Div_SetProperty(divider, unknown), 0);
  host.clip = Rect{0, 0, 100, 60};
  struct Case {
    uint32_t flags;
    Rect rect;
    std::vector<uint32_t> line;  // the pixels across the divider from its near edge
  };
  // By thickness: one pixel is all fill, two add the outer line at the far side, three the light
  // near edge, four the dark one, and the fifth goes to the fill. Without DIVIDER_3D the fill
  // colour set above is ignored and all is white.
  const Case cases[] = {
      {DIVIDER_3D | DIVIDER_VERTICAL, {10, 0, 2, 10}, {kFill, kOuter}},
      {DIVIDER_3D | DIVIDER_VERTICAL, {20, 0, 3, 10}, {kLight, kFill, kOuter}},
      {DIVIDER_3D | DIVIDER_VERTICAL, {30, 0, 5, 10}, {kLight, kFill, kFill, kDark, kOuter}},
      {DIVIDER_3D, {40, 20, 10, 4}, {kLight, kFill, kDark, kOuter}},
      {DIVIDER_3D, {40, 30, 10, 1}, {kFill}},
      {DIVIDER_VERTICAL, {60, 0, 4, 10}, {kWhite, kWhite, kWhite, kWhite}},
  };
  for (const Case& c : cases) {
    static_cast<FrameDividerData*>(Ctl_GetData(divider))->flags = c.flags;
    Div_PaintBody(divider, 0, top, &c.rect);
    const bool vertical = (c.flags & DIVIDER_VERTICAL) != 0;
    for (size_t i = 0; i < c.line.size(); ++i) {
      const int32_t o = static_cast<int32_t>(i);
      const uint32_t near = vertical ? host.Pixel(c.rect.x + o, c.rect.y) : host.Pixel(c.rect.x, c.rect.y + o);
      const uint32_t far = vertical ? host.Pixel(c.rect.x + o, c.rect.y + c.rect.height - 1)
                                    : host.Pixel(c.rect.x + c.rect.width - 1, c.rect.y + o);
      EXPECT_EQ(near, c.line[i]) << RectText(c.rect) << " at " << i;
      EXPECT_EQ(far, c.line[i]) << RectText(c.rect) << " at " << i;
    }
  }
  Ctl_Release(divider);
}

TEST_F(DividerTest, DraggingMovesTheBorderAndCommitsTheSizes) {
  BuildFrameset(2, 1, 4);
  CtlHandle divider = Divider(0);
  // Each frame gets (100 - 4) / 2 = 48 pixels, so the bar starts at 48.
  ASSERT_TRUE(SameRect(At(divider), Rect{48, 0, 4, 60}));
  FramesetSpec* frameset = View_GetFramesetRecord(top);
  Send(divider, CTL_EV_POINTER_MOVE, 60, 5);
  EXPECT_TRUE(SameRect(At(divider), Rect{48, 0, 4, 60})) << "a move without a press does nothing";
  // The press lands at 50, two pixels into the bar, and the drag keeps that offset. At 98 the bar
  // would start at 96 and leave the right frame nothing; at 97 it starts at 95 and leaves 100 - 99
  // = 1 pixel, the least allowed.
  Send(divider, CTL_EV_POINTER_DOWN, 50, 30);
  EXPECT_EQ(View_GetCurrentControl(root), divider);
  EXPECT_EQ(frameset->frozen, 1);
  // A move that would leave the right frame below a pixel is refused; the drag goes on.
  Send(divider, CTL_EV_POINTER_MOVE, 50 + 48, 30);
  EXPECT_TRUE(SameRect(At(divider), Rect{48, 0, 4, 60}));
  EXPECT_TRUE(SameRect(At(frameViews[1]), Rect{52, 0, 48, 60}));
  Send(divider, CTL_EV_POINTER_MOVE, 50 + 47, 30);
  EXPECT_TRUE(SameRect(At(frameViews[0]), Rect{0, 0, 95, 60}));
  EXPECT_TRUE(SameRect(At(frameViews[1]), Rect{99, 0, 1, 60}));
  Send(divider, CTL_EV_POINTER_MOVE, 40, 30);
  EXPECT_TRUE(SameRect(At(frameViews[0]), Rect{0, 0, 38, 60}));
  EXPECT_TRUE(SameRect(At(divider), Rect{38, 0, 4, 60}));
  // The release point (0, 0) moves nothing. The sizes of the last move are committed in pixels:
  // 38, and 100 - 38 - 4 = 58.
  Send(divider, CTL_EV_POINTER_UP, 0, 0);
  EXPECT_EQ(View_GetCurrentControl(root), nullptr);
  EXPECT_EQ(frameset->frozen, 0);
  EXPECT_EQ(frameset->slots[0].kind, FRAME_TRACK_PIXELS);
  EXPECT_EQ(frameset->slots[0].value, 38);
  EXPECT_EQ(frameset->slots[1].value, 58);
  EXPECT_EQ(frameset->slots[2].kind, FRAME_TRACK_RELATIVE) << "the rows are left alone";
  // The committed sizes hold when the frameset is laid out again.
  View_UpdateContentGeometry(top, 100, 60);
  EXPECT_TRUE(SameRect(At(divider), Rect{38, 0, 4, 60}));
}

TEST_F(DividerTest, FixedAndHiddenDividersHoldNothing) {
  BuildFrameset(1, 3, 2);
  CtlHandle second = Divider(1);
  EXPECT_EQ(Div_GetIndex(second), 1);
  intptr_t fixed[2] = {DIV_PROP_NO_RESIZE, 1};
  Div_SetProperty(second, fixed);
  EXPECT_EQ(Ctl_IsDisabled(second), 1);
  // The handler is called directly with no event, so a fixed divider has to turn the press down
  // before it would need one.
  Div_OnPointerDown(second, nullptr);
  EXPECT_EQ(View_GetCurrentControl(root), nullptr);
  EXPECT_EQ(View_GetFramesetRecord(top)->frozen, 0);
  // A horizontal divider follows vertical moves; hiding it while held lets the pointer go.
  CtlHandle first = Divider(0);
  // Three rows share 60 - 2 * 2 = 56 pixels, which does not divide evenly, so the checks are
  // relative to the place found here.
  const Rect before = At(first);
  Send(first, CTL_EV_POINTER_DOWN, 50, before.y + 1);
  Send(first, CTL_EV_POINTER_MOVE, 90, before.y + 4);
  EXPECT_EQ(At(first).y, before.y + 3);
  Div_SetState(first, 0);
  EXPECT_EQ(View_GetCurrentControl(root), nullptr);
  EXPECT_EQ(Ctl_IsShown(first), 0);
  // The drag ended with it: the frameset is laid out again as its views change size.
  EXPECT_EQ(View_GetFramesetRecord(top)->frozen, 0);
}

TEST(FramesetResize, BordersMoveWithinTheirAxisAndRescaleToTheContent) {
  alignas(FramesetSpec) uint8_t storage[Attr_FramesetSpecSizeFor(4)] = {};
  FramesetSpec* spec = reinterpret_cast<FramesetSpec*>(storage);
  spec->columns = 3;
  spec->rows = 1;
  const int32_t shown[4] = {20, 30, 50, 60};
  // The columns 20, 30 and 50 fill a width of 100; the row of 60 is there to show that column
  // moves leave it alone.
  for (int32_t i = 0; i < 4; i++) spec->slots[i] = {1, FRAME_TRACK_RELATIVE, {{0, 0, 0}}, shown[i], shown[i]};
  EXPECT_EQ(Box_MoveFrameDivider(spec, 2, 1, 100, 100, 1), 0) << "no border after the last column";
  EXPECT_EQ(Box_MoveFrameDivider(spec, -1, 1, 100, 100, 1), 0);
  EXPECT_EQ(Box_MoveFrameDivider(spec, 0, 0, 60, 60, 0), 0) << "a single row has no border";
  // A border passes pixels between its two neighbours: 20 - 19 = 1 and 30 + 19 = 49. One more
  // pixel would leave column 0 empty, so the next call answers 0.
  EXPECT_EQ(Box_MoveFrameDivider(spec, 0, -19, 100, 100, 1), 1);
  EXPECT_EQ(spec->slots[0].displaySize, 1);
  EXPECT_EQ(spec->slots[1].displaySize, 49);
  EXPECT_EQ(Box_MoveFrameDivider(spec, 0, -1, 100, 100, 1), 0);
  EXPECT_EQ(Box_MoveFrameDivider(spec, 1, 10, 100, 200, 1), 1);
  // Shown 1, 59, 40 of 100 become 2, 118, 80 of 200.
  EXPECT_EQ(spec->slots[0].referenceSize, 2);
  EXPECT_EQ(spec->slots[1].referenceSize, 118);
  EXPECT_EQ(spec->slots[2].referenceSize, 80);
  EXPECT_EQ(spec->slots[3].referenceSize, 60);
  // The scaled size 118 is committed, not the 59 shown, and only for the columns.
  Box_CommitFrameSizes(spec, 100, 200, 1);
  EXPECT_EQ(spec->slots[1].kind, FRAME_TRACK_PIXELS);
  EXPECT_EQ(spec->slots[1].value, 118);
  EXPECT_EQ(spec->slots[3].kind, FRAME_TRACK_RELATIVE);
  // Adding INT32_MAX to a column's size does not fit in 32 bits, so the move has to be refused
  // without forming that sum.
  EXPECT_EQ(Box_MoveFrameDivider(spec, 0, INT32_MAX, 100, 100, 1), 0) << "no overflow";
}

}  // namespace
