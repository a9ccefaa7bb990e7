// Content views: visible rects, scroll bars, pending child paints, framesets, focus clipping,
// scrolling and hit testing.
#include <cstdlib>
#include <cstring>

#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/host_calls.h"
#include "paint/tests/control_fixture.h"

namespace {

Rect ContentOf(CtlHandle c) {
  Rect r;
  Ctl_GetContentRect(c, &r);
  return r;
}
Rect RectOfControl(CtlHandle c) {
  Rect r;
  Ctl_GetRect(c, &r);
  return r;
}
// Reads the view's content rect, which shrinks to nothing when hidden and is clipped by the
// parent, whereas ContentOf reads the control's own content rect.
Rect Visible(CtlHandle view) {
  Rect r;
  View_GetContentRect(view, &r);
  return r;
}

TEST_F(ControlTest, NewViewHasItsBarsAsHiddenOverlayChildren) {
  // A new view's two children are its scroll bars, which is why later tests count children from 2.
  EXPECT_EQ(View_GetChildCount(top), 2);
  for (int32_t vertical : {1, 0}) {
    CtlHandle bar = View_GetScrollBar(top, vertical);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Ctl_GetClassIndex(bar), CTL_CLASS_SCROLL_BAR);
    EXPECT_EQ(Ctl_IsDisplayable(bar), 0);
    EXPECT_EQ(Ctl_GetParent(bar), top);
    EXPECT_EQ(ScrollBar_IsVertical(bar), vertical);
    EXPECT_EQ(Ctl_GetDataWord0(bar), VIEW_DEFAULT_SCROLLBAR_SIZE);  // setting 11 is -1
  }
  int32_t w, h;
  View_GetContentExtent(top, &w, &h);
  // Before any layout the extent is reported as -1 on both axes, distinct from an empty content of
  // 0.
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
}

TEST_F(ControlTest, HiddenViewRefusesDrawingUntilShown) {
  CtlHandle inner = NewView(VIEW_KIND_INLINE, host.NewFrame(), {10, 10, 30, 20}, top);
  EXPECT_EQ(View_CanDraw(inner), 1);
  Ctl_SetStateDeep(inner, 0);
  EXPECT_EQ(View_CanDraw(inner), 0);
  const Rect hidden = Visible(inner);
  EXPECT_EQ(Gfx_RectIsEmpty(&hidden), 1);
  const Rect r = {0, 0, 5, 5};
  ViewHost_InvalidateRect(inner, &r);
  // Invalidating inside a hidden view must not reach the root's dirty list, or an area would be
  // repainted for something that is not shown.
  EXPECT_EQ(root->dirtyCount, 0);
  Ctl_SetStateDeep(inner, 1);
  EXPECT_EQ(View_CanDraw(inner), 1);
  EXPECT_TRUE(SameRect(Visible(inner), {10, 10, 30, 20}));
  // Clipped by the parent's visible content.
  Ctl_SetPosition(inner, 90, 50);
  // The 30 x 20 view at 90,50 would reach to 120 and 70, but the parent ends at 100 and 60, so 10
  // x 10 is left.
  EXPECT_TRUE(SameRect(Visible(inner), {90, 50, 10, 10}));
}

TEST_F(ControlTest, ShownBarsNarrowTheContentAndMeetInTheCorner) {
  View_ShowScrollBar(top, 1, 1);
  // The bar takes 16 of the 100 pixels of width, leaving 84; showing the horizontal one as well
  // takes 16 of the 60 in height, leaving 44.
  EXPECT_TRUE(SameRect(ContentOf(top), {0, 0, 84, 60}));
  EXPECT_TRUE(SameRect(RectOfControl(View_GetScrollBar(top, 1)), {84, 0, 16, 60}));
  EXPECT_EQ(Ctl_IsPendingPaint(View_GetScrollBar(top, 1)), 1);
  View_ShowScrollBar(top, 0, 1);
  EXPECT_TRUE(SameRect(ContentOf(top), {0, 0, 84, 44}));
  View_ShowScrollBar(top, 1, 0);
  // Hiding the vertical bar gives back its width only; the horizontal bar still holds its 16
  // pixels of height.
  EXPECT_TRUE(SameRect(ContentOf(top), {0, 0, 100, 44}));
  EXPECT_EQ(Ctl_IsDisplayable(View_GetScrollBar(top, 1)), 0);
}

TEST_F(ControlTest, PendingChildPaintsCollapseWhenFull) {
  PendingChildPaint entries[VIEW_PENDING_CHILD_MAX];
  // Queues four separate rects at x 0, 10, 20 and 30. The small rect, 1 pixel in from each one's
  // corner, lies wholly inside it and must not raise the count.
  for (int32_t i = 0; i < 4; i++) {
    const Rect r = {i * 10, 0, 5, 5};
    View_AddPendingChildPaint(top, top, &r);
    if (i < 3) {
      const Rect inside = {i * 10 + 1, 1, 2, 2};
      View_AddPendingChildPaint(top, top, &inside);  // inside a queued one: nothing added
    }
    EXPECT_EQ(View_GetPendingChildPaints(top, entries), i + 1);
  }
  const Rect fifth = {50, 50, 5, 5};
  View_AddPendingChildPaint(top, top, &fifth);
  // The fifth rect finds the list full, so the four before it merge into one entry without a
  // child. Their union runs from x 0 to 30 + 5, hence 35 x 5, and the fifth follows as its own
  // entry.
  ASSERT_EQ(View_GetPendingChildPaints(top, entries), 2);
  EXPECT_EQ(entries[0].child, nullptr);
  EXPECT_TRUE(SameRect(entries[0].rect, {0, 0, 35, 5}));
  EXPECT_EQ(entries[1].child, top);
  EXPECT_TRUE(SameRect(entries[1].rect, fifth));
}

TEST_F(ControlTest, FramesetTwoByTwoWithBorderFour) {
  FrameRecord* frames[4];
  CtlHandle cells[4];
  for (int32_t i = 0; i < 4; i++) {
    frames[i] = host.NewFrame();
    host.Frame(frames[i]).window = window;
    // The 1 x 1 rect is only a placeholder; View_UpdateContentGeometry gives the cells their real
    // places.
    cells[i] = NewView(VIEW_KIND_INLINE, frames[i], {0, 0, 1, 1});
    View_SetContentScroll(cells[i], top);
  }
  // cols="*,*" rows="*,*" border 4.
  alignas(FramesetSpec) uint8_t storage[Attr_FramesetSpecSizeFor(4)] = {};
  // The slots follow the spec in the same block, so the storage is sized for four of them and
  // aligned as a FramesetSpec.
  FramesetSpec* spec = reinterpret_cast<FramesetSpec*>(storage);
  spec->columns = spec->rows = 2;
  spec->borderWidth = 4;
  for (int32_t i = 0; i < 4; i++) spec->slots[i] = {1, FRAME_TRACK_RELATIVE, {{0x00808080, 0, i == 3}}, 0, 0};
  ASSERT_TRUE(View_BuildFrameset(top, spec, cells));
  EXPECT_EQ(View_IsFramesetView(top), 1);
  // Two scroll bars, four cells and two dividers. The dividers come last, which is why they are
  // fetched at indices 6 and 7 below.
  EXPECT_EQ(View_GetChildCount(top), 2 + 4 + 2);
  View_UpdateContentGeometry(top, 100, 60);
  CtlHandle vertical = View_GetChildAt(top, 6), horizontal = View_GetChildAt(top, 7);
  EXPECT_TRUE(SameRect(RectOfControl(vertical), {48, 0, 4, 60}));
  EXPECT_TRUE(SameRect(RectOfControl(horizontal), {0, 28, 100, 4}));
  EXPECT_EQ(Ctl_IsShown(vertical), 1);
  EXPECT_EQ(Div_GetIndex(horizontal), 0);
  // The border is taken off before the tracks share the rest: (100 - 4) / 2 = 48 and (60 - 4) / 2
  // = 28. The second column then starts at 48 + 4 = 52 and the second row at 28 + 4 = 32.
  const Rect placed[4] = {{0, 0, 48, 28}, {52, 0, 48, 28}, {0, 32, 48, 28}, {52, 32, 48, 28}};
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_TRUE(SameRect(RectOfControl(cells[i]), placed[i])) << i << " " << RectText(RectOfControl(cells[i]));
    int32_t w, h;
    View_GetContentExtent(cells[i], &w, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 28);
  }
  // Painting the frameset paints each frame within its own clip.
  host.log.clear();
  const Rect all = {0, 0, 100, 60};
  host.clip = all;
  View_PaintFrameset(top, 0x7000, &all);
  EXPECT_EQ(host.Count("paintFrameZoomed"), 4);
  View_ClearFrameset(top);
  // Clearing removes cells and dividers alike and leaves only the scroll bars.
  EXPECT_EQ(View_GetChildCount(top), 2);
  EXPECT_EQ(View_GetFramesetRecord(top), nullptr);
}

TEST_F(ControlTest, FramesetBuildFailsCleanlyAtEveryAllocation) {
  CtlHandle cells[2];
  for (CtlHandle& cell : cells) cell = NewView(VIEW_KIND_INLINE, host.NewFrame(), {0, 0, 1, 1});
  alignas(FramesetSpec) uint8_t storage[Attr_FramesetSpecSizeFor(3)] = {};
  FramesetSpec* spec = reinterpret_cast<FramesetSpec*>(storage);
  spec->columns = 2;
  spec->rows = 1;
  spec->borderWidth = 2;
  // Blocks stay put while the free memory is compared.
  Mem_SetDebugMoveAll(0);
  Mem_SetDebugFailAt(0, 0);
  // A first build without a forced failure tells how many allocations one build makes; the loop
  // then fails each of them in turn.
  ASSERT_TRUE(View_BuildFrameset(top, spec, cells));
  const int32_t calls = Mem_GetDebugAllocCalls();
  View_ClearFrameset(top);
  int32_t freeBefore = 0, largestBefore = 0, freeAfter = 0, largestAfter = 0;
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    // Compacting before both measurements makes the totals comparable. Equal free memory after a
    // failed build shows that everything allocated before the failure was released again.
    Mem_Compact();
      Mem_GetFreeStats(&freeBefore, &largestBefore);
    Mem_SetDebugFailAt(n, 0);
    EXPECT_FALSE(View_BuildFrameset(top, spec, cells));
    // The forced failure is switched off before measuring, so that it cannot hit a later
    // allocation.
    Mem_SetDebugFailAt(0, 0);
    Mem_Compact();
      Mem_GetFreeStats(&freeAfter, &largestAfter);
    EXPECT_EQ(View_GetChildCount(top), 2);
    EXPECT_EQ(View_GetFramesetRecord(top), nullptr);
    EXPECT_EQ(freeAfter, freeBefore);
  }
  Mem_SetDebugMoveAll(1);
}

TEST_F(ControlTest, ScrollBarKeepsTheOtherAxis) {
  View_SetScrollRange(top, 0, 30, 10, 100);
  View_SetScrollRange(top, 1, 5, 10, 100);
  // Each bar reports only its own axis; the other coordinate comes from the stored range. The
  // vertical bar gives 30,40, and the horizontal one then gives 12,5 rather than 12,40, because
  // the range still holds 5.
  EXPECT_EQ(View_OnScrollBar(View_GetScrollBar(top, 1), 0, 40), 1);
  EXPECT_EQ(View_OnScrollBar(View_GetScrollBar(top, 0), 0, 12), 1);
  EXPECT_EQ(host.Lines("scrollFrame"), (std::vector<std::string>{"scrollFrame 30,40", "scrollFrame 12,5"}));
}

TEST_F(ControlTest, NestedFocusedViewsClipInsideTheOuterOutlineOnly) {
  CtlHandle outer = NewView(VIEW_KIND_INLINE, host.NewFrame(), {10, 10, 60, 40}, top);
  CtlHandle inner = NewView(VIEW_KIND_INLINE, host.NewFrame(), {20, 20, 30, 20}, outer);
  CtlHandle beside = NewView(VIEW_KIND_INLINE, host.NewFrame(), {75, 10, 20, 20}, top);
  Ctl_Focus(outer);
  EXPECT_EQ(View_GetFocusedView(root), outer);
  Rect area;
  ASSERT_TRUE(View_GetVisibleArea(outer, nullptr, &area));
  EXPECT_TRUE(SameRect(area, {2, 2, 56, 36}));  // inside the outline of width 2
  // In the top view's space the outer view covers 10 to 70 by 10 to 50, and its outline leaves 12
  // to 68 by 12 to 48. The inner view, at 20 to 50 by 20 to 40, lies within that and loses
  // nothing.
  ASSERT_TRUE(View_GetVisibleArea(inner, nullptr, &area));
  EXPECT_TRUE(SameRect(area, {0, 0, 30, 20}));  // wholly inside the outline
  ASSERT_TRUE(View_GetVisibleArea(beside, nullptr, &area));
  EXPECT_TRUE(SameRect(area, {0, 0, 20, 20}));  // not inside the focused view
  // Focusing the inner view moves the clipping there; the outer one is no longer clipped.
  Ctl_Focus(inner);
  EXPECT_EQ(View_GetFocusedView(root), inner);
  ASSERT_TRUE(View_GetVisibleArea(outer, nullptr, &area));
  EXPECT_TRUE(SameRect(area, {0, 0, 60, 40}));
  ASSERT_TRUE(View_GetVisibleArea(inner, nullptr, &area));
  // The outline takes 2 pixels on each side: 30 - 4 = 26 and 20 - 4 = 16.
  EXPECT_TRUE(SameRect(area, {2, 2, 26, 16}));
  // Its outline is drawn with the outline settings.
  host.log.clear();
  View_DrawFocusOutline(inner, 0x7000);
  EXPECT_EQ(host.log, std::vector<std::string>{"border 0,0,30,20 2,2,26,16 135"});
}

TEST_F(ControlTest, OverlayChildrenAndTheFocusOutlinePaintOverTheFrame) {
  CtlHandle inner = NewView(VIEW_KIND_INLINE, host.NewFrame(), {10, 10, 60, 40}, top);
  View_ShowScrollBar(inner, 1, 1);
  // Showing the bar already marked it for painting, so the mark is cleared first; what is found
  // afterwards comes from View_InvalidateOverlayChildren alone.
  Ctl_SetPendingPaint(View_GetScrollBar(inner, 1), 0);
  Ctl_Focus(inner);
  const Rect area = {0, 0, 60, 40};
  View_InvalidateOverlayChildren(inner, &area);
  CtlHandle bar = View_GetScrollBar(inner, 1);
  Rect invalid;
  Ctl_GetInvalidRect(bar, &invalid);
  // The bar covers 54 to 70 by 10 to 50 and the inside of the outline 12 to 68 by 12 to 48; their
  // overlap is 14 wide and 36 high.
  EXPECT_TRUE(SameRect(invalid, {54, 12, 14, 36}));  // its rect inside the focus outline, in client space
  host.log.clear();
  View_PaintOverlayChildren(inner, 0x7000);
  EXPECT_EQ(Ctl_IsPendingPaint(bar), 0);
  EXPECT_EQ(host.Lines("border"), std::vector<std::string>{"border 0,0,60,40 2,2,56,36 135"});
  EXPECT_EQ(Ctl_GetLayer(inner), 0);
  // Setting 0 suppresses the outline.
  registry->settings[CTL_SET_FOCUS_OUTLINE_OFF] = 1;
  host.log.clear();
  View_PaintOverlayChildren(inner, 0x7000);
  EXPECT_EQ(host.Count("border"), 0);
}

TEST_F(ControlTest, EmbeddedViewTakesTheFocusAndThePointer) {
  CtlHandle embedded = NewView(VIEW_KIND_EMBEDDED, host.NewFrame(), {5, 5, 20, 20}, top);
  ControlEvent e;
  Ctl_MakePointerDownEvent(&e, embedded, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(Ctl_DispatchEvent(&e), 1);
  // The press gives the embedded view both the focus and the role of current control; the release
  // below ends the second.
  EXPECT_EQ(View_GetFocusedControl(root), embedded);
  EXPECT_EQ(View_GetCurrentControl(root), embedded);
  Ctl_MakePointerUpEvent(&e, embedded, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(Ctl_DispatchEvent(&e), 1);
  EXPECT_EQ(View_GetCurrentControl(root), nullptr);
  // A top view answers a press only while there is something to repaint.
  Ctl_MakePointerDownEvent(&e, top, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(Ctl_DispatchEvent(&e), 0);
}

TEST_F(ControlTest, HitTesting) {
  View_ShowScrollBar(top, 1, 1);
  CtlHandle inner = NewView(VIEW_KIND_INLINE, host.NewFrame(), {10, 10, 40, 30}, top);
  CtlHandle item = Ctl_New(root, CTL_CLASS_TEXT_BOX);
  // The host answers a hit test in the inner view's frame with this control, so getting it back
  // shows that the test went through to the frame.
  host.Frame(View_GetShownFrame(inner)).hit = item;
  // The point at x 90 lies in the bar, which covers 84 to 100.
  EXPECT_EQ(View_HitTest(top, 90, 5), View_GetScrollBar(top, 1));
  EXPECT_EQ(View_HitTest(top, 20, 20), item);
  EXPECT_EQ(host.Lines("hitTestFrame").back(), "hitTestFrame 10,10");  // in the inner view's space
  EXPECT_EQ(View_HitTest(top, 60, 50), top);  // the top frame's document has nothing there
  // The test created this control itself and so has to release its own reference.
  Ctl_Release(item);
}

TEST_F(ControlTest, PendingScrollMovesTheChildrenButNotTheBars) {
  CtlHandle inner = NewView(VIEW_KIND_INLINE, host.NewFrame(), {10, 10, 40, 30}, top);
  const Rect bar = RectOfControl(View_GetScrollBar(top, 1));
  View_ScrollContent(top, 0, -5);
  // The child moves at once, from y 10 to 5, while the pixels move only when the pending scroll is
  // applied.
  EXPECT_TRUE(SameRect(RectOfControl(inner), {10, 5, 40, 30}));
  EXPECT_TRUE(SameRect(RectOfControl(View_GetScrollBar(top, 1)), bar));
  View_ApplyPendingScroll(top, 0x7000);
  View_ApplyPendingScroll(top, 0x7000);  // applied once: the distance is cleared
  EXPECT_EQ(host.Lines("scroll"), std::vector<std::string>{"scroll 0,0,100,60 0,-5"});
}

}  // namespace

namespace {

class PaintedFramesetTest : public ControlTest {
 protected:
  // The probes and the frameset geometry below are worked out for this 100 x 60 size.
  PaintedFramesetTest() : ControlTest(100, 60) {}
};

// The 2 x 2 frameset painted through the dirty list: each frame in its colour, the borders
// between them white, and the picture written as PNG.
TEST_F(PaintedFramesetTest, FramesAndBordersReachTheBuffer) {
  CtlHandle cells[4];
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
  for (int32_t i = 0; i < 4; i++) {
    FrameRecord* f = host.NewFrame();
    host.Frame(f).window = window;
    // Each frame has its own colour, so a probed pixel shows which frame painted it.
    host.Frame(f).colour = colours[i];
    cells[i] = NewView(VIEW_KIND_INLINE, f, {0, 0, 1, 1});
    View_SetContentScroll(cells[i], top);
  }
  alignas(FramesetSpec) uint8_t storage[Attr_FramesetSpecSizeFor(4)] = {};
  FramesetSpec* spec = reinterpret_cast<FramesetSpec*>(storage);
  spec->columns = spec->rows = 2;
  spec->borderWidth = 4;
  for (int32_t i = 0; i < 4; i++) spec->slots[i] = {1, FRAME_TRACK_RELATIVE, {{0, 0, 0}}, 0, 0};
  ASSERT_TRUE(View_BuildFrameset(top, spec, cells));
  View_UpdateContentGeometry(top, 100, 60);
  host.log.clear();
  const Rect all = {0, 0, 100, 60};
  // One dirty rect over the whole area should lead to a single begin and end pair, however many
  // frames are painted inside it.
  View_AddDirtyRect(root, &all);
  View_PaintDirty(root);
  EXPECT_EQ(host.Count("begin"), 1);
  EXPECT_EQ(host.Count("end"), 1);
  // The first four probes fall inside the cells, 99,59 being the very last pixel. The others hit
  // the vertical border at x 48 to 51, the horizontal one at y 28 to 31, and their crossing.
  struct Probe {
    int32_t x, y;
    uint32_t colour;
  } probes[] = {{10, 10, colours[0]}, {60, 10, colours[1]}, {10, 40, colours[2]}, {99, 59, colours[3]},
                {49, 10, 0xFFFFFFFFu}, {10, 30, 0xFFFFFFFFu}, {50, 30, 0xFFFFFFFFu}};
  for (const Probe& p : probes) EXPECT_EQ(host.Pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
  const std::string path = ::testing::TempDir() + "/frameset.png";
  EXPECT_TRUE(host.WritePng(path.c_str()));
  View_ClearFrameset(top);
}

}  // namespace
