// The control manager: the registry's classes and settings, roots, the dirty rectangles with their
// merge rule and painting pass, scrolling of dirty rectangles, the current and hovered controls
// and the pointer.
#include <algorithm>
#include <cstring>

#include "foundation/text/str_handle.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/skin_repository.h"
#include "paint/tests/control_fixture.h"

namespace {

// Exercises the registry and root through their record fields, the root's dirty list and the exact
// calls in host.log. Much of it follows one path: rectangles go into the root's list, may be moved
// by a scroll or merged, and are drained by View_PaintDirty between the host's begin and end.
// Other tests force rarer cases by making allocations fail, installing hooks or writing root
// fields directly. Where a test compares log lines after preparing controls, it clears the log
// just before the step it measures.
TEST_F(ControlTest, RegistryRunsTheClassModulesInOrder) {
  // {index, skin group, appearance, family} as later code tests classes by number.
  const uint32_t expected[CTL_CLASS_COUNT][3] = {{7, 1, 0}, {7, 1, 0}, {7, 1, 1}, {7, 1, 1}, {7, 1, 2},
                                                 {3, 1, 2}, {6, 1, 2}, {2, 1, 2}, {0, 1, 2}, {1, 1, 2},
                                                 {4, 1, 2}, {5, 1, 2}, {7, 2, 2}};
  ASSERT_EQ(registry->classCount, static_cast<uint32_t>(CTL_CLASS_COUNT));
  for (int32_t i = 0; i < CTL_CLASS_COUNT; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(registry->classes[i]->index, static_cast<uint32_t>(i));
    EXPECT_EQ(registry->classes[i]->skinGroup, expected[i][0]);
    EXPECT_EQ(registry->classes[i]->appearance, expected[i][1]);
  }
  EXPECT_EQ(Ctl_GetClassFamily(top), 1);
  EXPECT_EQ(Ctl_GetClassFamily(View_GetPointerControl(root)), 2);
  EXPECT_NE(registry->skins, nullptr);
  EXPECT_EQ(SkinRepo_Find(registry->skins, 3, 0, 0, 0), nullptr);
}

TEST_F(ControlTest, RegistryDefaultsAndPresentFlags) {
  const intptr_t defaults[CTL_SETTING_COUNT] = {0, 2, 135, 0, static_cast<intptr_t>(0xFFFF0000u), -1, -1,
                                                1, 1, -1, 0, -1, -1, -1};
  for (int32_t i = 0; i < CTL_SETTING_COUNT; i++) EXPECT_EQ(registry->settings[i], defaults[i]) << i;
  // Only flag 12 set: only setting 12 changes.
  ControlRegistrySettings settings;
  View_ClearSettings(&settings);
  // Every value is filled but no flag is raised yet, so a setting copied without checking its flag
  // would show up as 77.
  for (intptr_t& value : settings.values) value = 77;
  View_SetInnerScrollbarSize(&settings, 10);
  View_ApplySettings(registry, &settings);
  for (int32_t i = 0; i < CTL_SETTING_COUNT; i++)
    EXPECT_EQ(registry->settings[i], i == CTL_SET_INNER_SCROLLBAR_SIZE ? 10 : defaults[i]) << i;
}

TEST_F(ControlTest, RegistryKeepsItsOwnCopyOfTheButtonLabel) {
  ControlRegistrySettings settings;
  View_ClearSettings(&settings);
  settings.values[CTL_SET_FILE_BUTTON_LABEL] = reinterpret_cast<intptr_t>(Str_NewHandleFromCStr("Browse"));
  settings.present[CTL_SET_FILE_BUTTON_LABEL] = 1;
  View_ApplySettings(registry, &settings);
  MemHandle copy = reinterpret_cast<MemHandle>(registry->settings[CTL_SET_FILE_BUTTON_LABEL]);
  ASSERT_NE(copy, nullptr);
  // Different handles with equal text mean the registry holds a real copy, so the settings can be
  // freed later without touching its label.
  EXPECT_NE(copy, reinterpret_cast<MemHandle>(settings.values[CTL_SET_FILE_BUTTON_LABEL]));
  EXPECT_EQ(Str_HandleEqualsCStr(copy, "Browse"), 1);
  // A failed copy keeps the old one.
  Mem_SetDebugFailAt(1, 0);
  View_ApplySettings(registry, &settings);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(reinterpret_cast<MemHandle>(registry->settings[CTL_SET_FILE_BUTTON_LABEL]), copy);
  // This zeroes the value but leaves the present flag up. That pair is what makes the next apply
  // drop the registry's label instead of skipping the setting.
  View_FreeSettings(&settings);
  EXPECT_EQ(settings.values[CTL_SET_FILE_BUTTON_LABEL], 0);
  // Present and zero frees the registry's copy.
  View_ApplySettings(registry, &settings);
  EXPECT_EQ(registry->settings[CTL_SET_FILE_BUTTON_LABEL], 0);
}

TEST_F(ControlTest, BindingSlotZeroFillsItsTablesAndTellsTheBrowser) {
  // With the tables removed, binding has to fill the view operations first and then hand slot 0 to
  // the browser; the exact log fixes that order.
  View_SetHostTables(registry, nullptr, nullptr, nullptr);
  View_BindDefaultHostSlot(registry);
  EXPECT_EQ(host.log, (std::vector<std::string>{"fillViewOps", "setViewSlot 0"}));
}

// Every allocation of the registry's and the root's construction fails in turn: false, nothing
// kept, the record as it was.
TEST_F(ControlTest, RegistryAndRootConstructionFailCleanly) {
  Mem_SetDebugMoveAll(0);  // blocks stay put while the free memory is compared
  for (int32_t which = 0; which < 2; which++) {
    SCOPED_TRACE(which == 0 ? "registry" : "root");
    // One entry point for both records, so the counting run and the failing runs below make the
    // same call.
    const auto build = [&](void* block) {
      return which == 0 ? View_InitControlRegistry(static_cast<ControlRegistry*>(block), browser(), &holder)
                        : View_InitControlRoot(static_cast<ControlRoot*>(block), browser(), window);
    };
    const size_t size = which == 0 ? sizeof(ControlRegistry) : sizeof(ControlRoot);
    void* block = Mem_Alloc(static_cast<int32_t>(size));
    ASSERT_NE(block, nullptr);
    // A non-zero pattern proves two things: construction does not rely on zeroed memory, and a
    // failed one can be compared byte for byte with what was there.
    std::memset(block, 0x5A, size);
    Mem_SetDebugFailAt(0, 0);
    // One build without failures measures how many allocation calls construction makes; the loop
    // below then fails call 1, 2 and so on up to that number.
    ASSERT_TRUE(build(block));
    const int32_t calls = Mem_GetDebugAllocCalls();
    ASSERT_GT(calls, 0);
    if (which == 0)
      View_FreeControlRegistry(static_cast<ControlRegistry*>(block));
    else
      View_FreeControlRoot(static_cast<ControlRoot*>(block));
    // The trial registry was built with &holder and has just been freed, so the holder is pointed
    // back at the fixture's registry.
    holder = registry;
    std::vector<uint8_t> before(size);
    for (int32_t n = 1; n <= calls; n++) {
      SCOPED_TRACE(n);
      std::memset(block, 0x5A, size);
      std::memcpy(before.data(), block, size);
      int32_t freeBefore = 0, largestBefore = 0, freeAfter = 0, largestAfter = 0;
      Mem_Compact();
      Mem_GetFreeStats(&freeBefore, &largestBefore);
      Mem_SetDebugFailAt(n, 0);
      const bool built = build(block);
      // Failures are switched off before anything else runs, so the freeing, compacting and
      // measuring below are not disturbed.
      Mem_SetDebugFailAt(0, 0);
      // An arena heap tries a failed page once more, so a build may still succeed; then it must
      // free whole.
      if (built) {
        if (which == 0)
          View_FreeControlRegistry(static_cast<ControlRegistry*>(block));
        else
          View_FreeControlRoot(static_cast<ControlRoot*>(block));
        holder = registry;
      }
      Mem_Compact();
      Mem_GetFreeStats(&freeAfter, &largestAfter);
      EXPECT_EQ(freeAfter, freeBefore);
      // The bytes are compared for a failed build alone, since a successful one has filled the
      // record.
      if (!built) {
        EXPECT_EQ(std::memcmp(before.data(), block, size), 0);
      }
    }
    holder = registry;
    Mem_Free(block);
  }
  // Restores the moving mode switched off at the top, so later tests run with it again.
  Mem_SetDebugMoveAll(1);
}

TEST_F(ControlTest, RootStartsWithAHiddenPointerOnTop) {
  CtlHandle pointer = View_GetPointerControl(root);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(Ctl_GetClassIndex(pointer), CTL_CLASS_POINTER);
  EXPECT_EQ(Ctl_GetLayer(pointer), 3);
  EXPECT_EQ(Ctl_IsShown(pointer), 0);
  EXPECT_EQ(root->hotspotX, -1);
  EXPECT_EQ(root->zoom.perMille, 1000);
  EXPECT_EQ(View_GetActiveControl(root), top);
  View_SetOverride(root, views.back());
  EXPECT_EQ(View_GetActiveControl(root), views.back());
}

TEST_F(ControlTest, ThirtyThirdDirtyRectangleLeavesTwo) {
  for (int32_t i = 0; i < CTL_DIRTY_MAX; i++) {
    const Rect r = {i, 2 * i, 3, 3};
    View_AddDirtyRect(root, &r);
  }
  EXPECT_EQ(root->dirtyCount, CTL_DIRTY_MAX);
  const Rect last = {200, 200, 5, 5};
  View_AddDirtyRect(root, &last);
  ASSERT_EQ(root->dirtyCount, 2);
  // The first 32 rectangles collapse into their union: the last of them is {31, 62, 3, 3}, so the
  // right edge is 31 + 3 = 34 and the bottom 62 + 3 = 65. The new rectangle stays separate,
  // although it is far from the rest, and nothing is lost.
  EXPECT_TRUE(SameRect(root->dirty[0], {0, 0, 34, 65}));
  EXPECT_TRUE(SameRect(root->dirty[1], last));
}

TEST_F(ControlTest, MergeRuleWithItsRatio) {
  // Two rectangles merge when the area of their union is at most the sum of their areas times 5 /
  // 4 plus 400. In the last case the union is 200000 x 40000 = 8,000,000,000 against about
  // 4,000,000,400, so the sums need 64 bits to come out right.
  const RectMergeRatio paint = {5, 4, 400};
  struct Case {
    Rect a, b;
    bool merged;
  } cases[] = {
      {{0, 0, 10, 10}, {30, 0, 10, 10}, true},       // union 400 <= 200 * 5 / 4 + 400
      {{0, 0, 100, 100}, {300, 0, 100, 100}, false},  // union 40000 > 25400
      {{0, 0, 10, 10}, {0, 0, 10, 10}, true},
      {{0, 0, 10, 10}, {0, 0, 0, 0}, true},
      // Areas past 32 bits: two 40000 x 40000 squares side by side are one rectangle exactly.
      {{0, 0, 40000, 40000}, {40000, 0, 40000, 40000}, true},
      {{0, 0, 40000, 40000}, {160000, 0, 40000, 40000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RectText(c.a) + " " + RectText(c.b));
    EXPECT_EQ(View_ShouldMergeRects(&c.a, &c.b, &paint), c.merged);
  }
  // Without a ratio there is no allowance: the union may not exceed the plain sum of the areas.
  // The same pair merges under the ratio above, where the limit is 650.
  const Rect a = {0, 0, 10, 10}, b = {30, 0, 10, 10};
  EXPECT_FALSE(View_ShouldMergeRects(&a, &b, nullptr));  // 200 < 400
}

TEST_F(ControlTest, PaintDirtyCoalescesInOnePass) {
  struct Case {
    std::vector<Rect> dirty;
    std::vector<std::string> painted;
  } cases[] = {
      {{}, {}},
      {{{0, 0, 10, 10}, {30, 0, 10, 10}}, {"paintFrame 0,0,40,10"}},
      {{{0, 0, 100, 100}, {300, 0, 100, 100}}, {"paintFrame 0,0,100,100", "paintFrame 300,0,100,100"}},
      // The third joins the first two only after they merged.
      {{{0, 0, 10, 10}, {100, 0, 10, 10}, {20, 0, 80, 10}}, {"paintFrame 0,0,110,10"}},
  };
  // Under the ratio of the merge test, the first two rectangles of the last case stay apart on
  // their own: union 1100 against 200 * 5 / 4 + 400 = 650. The third bridges them, and the three
  // together become 110 x 10. A rectangle that has grown by a merge therefore has to be compared
  // with the others again.
  for (const Case& c : cases) {
    host.log.clear();
    for (const Rect& r : c.dirty) View_AddDirtyRect(root, &r);
    View_PaintDirty(root);
    EXPECT_EQ(host.Lines("paintFrame"), c.painted);
    // An empty list does not even open a pass on the host, while any other list takes exactly one,
    // however many rectangles it paints.
    EXPECT_EQ(host.Count("begin"), c.dirty.empty() ? 0 : 1);
    EXPECT_EQ(host.Count("end"), c.dirty.empty() ? 0 : 1);
    EXPECT_EQ(root->dirtyCount, 0);
  }
}

TEST_F(ControlTest, PaintDirtyKeepsTheListWhenNoPassBegins) {
  const Rect r = {1, 2, 3, 4};
  View_AddDirtyRect(root, &r);
  host.refuseBegin = 1;
  View_PaintDirty(root);
  EXPECT_EQ(root->dirtyCount, 1);
  EXPECT_EQ(host.Count("paintFrame"), 0);
  host.refuseBegin = 0;
  // Nothing is added again before this call, so the painted rectangle must be the one kept through
  // the refusal.
  View_PaintDirty(root);
  EXPECT_EQ(host.Lines("paintFrame"), std::vector<std::string>{"paintFrame 1,2,3,4"});
}

TEST_F(ControlTest, PaintDirtyAppliesPendingScrollsFirst) {
  View_ScrollContent(top, 0, -10);
  EXPECT_NE(View_AddPendingScroll(root, top), 0u);
  // Adding a view that is already pending returns the same value each time and makes no second
  // entry, so the view is scrolled once.
  EXPECT_EQ(View_AddPendingScroll(root, top), View_AddPendingScroll(root, top));
  EXPECT_EQ(root->pendingScroll.count, 1);
  const Rect r = {0, 50, 100, 10};
  View_AddDirtyRect(root, &r);
  View_PaintDirty(root);
  // Order matters here. The scroll moves existing pixels up by 10 and exposes the strip at y 50;
  // painting that strip first would let the scroll carry the new pixels up to y 40. The clip is
  // narrowed to the dirty rectangle between the two steps.
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 0,0,100,60", "clip 0,0,100,60", "scroll 0,0,100,60 0,-10",
                                                 "clip 0,50,100,10", "paintFrame 0,50,100,10", "end"}));
  EXPECT_EQ(root->pendingScroll.count, 0);
}

TEST_F(ControlTest, ScrollingDirtyRectangles) {
  // The view's content rect is {0, 0, 100, 60}; the area {0, 0, 100, 40} scrolls up by 10.
  const Rect area = {0, 0, 100, 40};
  struct Case {
    Rect dirty;
    std::vector<std::string> after;
  } cases[] = {
      {{0, 30, 20, 20}, {"0,40,20,10", "0,20,20,10"}},  // outside piece first, then the moved inside part
      {{0, 50, 10, 5}, {"0,50,10,5"}},                  // wholly outside: untouched
      {{0, 0, 10, 5}, {}},                              // moved out of the content rect
  };
  // The first rectangle spans y 30 to 50 and the area ends at 40. Its upper half, y 30 to 40,
  // moves to 20 to 30, while its lower half stays at 40 to 50. The third would land at y -10 to
  // -5, wholly above the content rect, so it is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(RectText(c.dirty));
    root->dirtyCount = 0;
    View_AddDirtyRect(root, &c.dirty);
    View_ScrollDirtyRects(root, top, &area, 0, -10);
    std::vector<std::string> after;
    for (int32_t i = 0; i < root->dirtyCount; i++) after.push_back(RectText(root->dirty[i]));
    // Both lists are sorted before comparing, so the test fixes which pieces remain but not their
    // order in the root's list.
    std::sort(after.begin(), after.end());
    std::vector<std::string> expected = c.after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
  }
}

TEST_F(ControlTest, ReleasingTheHoveredOrCurrentControl) {
  CtlHandle a = Ctl_New(root, CTL_CLASS_BUTTON);
  CtlHandle b = Ctl_New(root, CTL_CLASS_BUTTON);
  CtlHandle c = Ctl_New(root, CTL_CLASS_BUTTON);
  View_PushCurrentControl(root, a);
  View_PushCurrentControl(root, b);
  View_SetHoveredControl(root, c);
  Ctl_Release(c);
  EXPECT_EQ(View_GetHoveredControl(root), nullptr);
  // Pushing b saved a as the previous control. Releasing b while it is current brings a back and
  // empties the saved slot, so the root keeps no handle to a released control.
  Ctl_Release(b);
  EXPECT_EQ(View_GetCurrentControl(root), a);
  EXPECT_EQ(root->previousCurrent, nullptr);
  // One level only: a second push loses the first saved control.
  View_PushCurrentControl(root, top);
  View_PushCurrentControl(root, top);
  // After the first push the saved control is a; the second push overwrites it with top. The pop
  // therefore yields top, and a is no longer reachable from the root when it is released below.
  View_PopCurrentControl(root);
  EXPECT_EQ(View_GetCurrentControl(root), top);
  Ctl_Release(a);
}

TEST_F(ControlTest, PointerShapeAndMoves) {
  CtlHandle pointer = View_GetPointerControl(root);
  const int32_t shape = Ctl_GetDataWord0(pointer);
  // The fixture has no pointer skins: the hotspot is the one cached, here the pointer's corner.
  root->hotspotX = root->hotspotY = 0;
  View_ShowPointer(root, 1);
  host.log.clear();
  // Both -1 and the shape already shown must return early, without any call to the host.
  for (int32_t ignored : {-1, shape}) {
    View_SetPointerShape(root, ignored);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(Ctl_GetDataWord0(pointer), shape);
  }
  View_SetPointerShape(root, 3);
  EXPECT_EQ(Ctl_GetDataWord0(pointer), 3);
  EXPECT_EQ(host.Count("update"), 1);
  host.log.clear();
  View_MovePointer(root, 30, 20);
  // Old and new rect invalidated, then the view brought up to date (which paints them).
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(host.log.begin(), host.log.begin() + 3),
            (std::vector<std::string>{"invalidate 0,0,20,20", "invalidate 30,20,20,20", "update"}));
  // The two rects are painted separately because they fail the merge rule under the ratio tested
  // above: union 50 x 40 = 2000 against 800 * 5 / 4 + 400 = 1400.
  EXPECT_EQ(host.Lines("paintFrame"), (std::vector<std::string>{"paintFrame 0,0,20,20", "paintFrame 30,20,20,20"}));
  View_ShowPointer(root, 0);
  host.log.clear();
  // A hidden pointer still takes its new rect but invalidates nothing, so it is in the right place
  // when it is shown again.
  View_MovePointer(root, 40, 20);
  EXPECT_EQ(host.Count("invalidate"), 0);
  Rect at;
  Ctl_GetRect(pointer, &at);
  EXPECT_TRUE(SameRect(at, {40, 20, 20, 20}));
}

TEST_F(ControlTest, OverlaysPaintOverTheFrameWhenPending) {
  View_ShowPointer(root, 1);
  const Rect area = {0, 0, 100, 60};
  // Invalidating an area the shown pointer lies in marks the pointer as pending, and
  // View_PaintOverlays clears the mark when it paints.
  View_InvalidateRootRect(root, top, &area);
  EXPECT_EQ(Ctl_IsPendingPaint(View_GetPointerControl(root)), 1);
  const intptr_t context = 0x7000;
  View_PaintOverlays(root, context);
  EXPECT_EQ(Ctl_IsPendingPaint(View_GetPointerControl(root)), 0);
  // A control being painted by the view is not invalidated by it.
  View_SetPaintingChild(top, View_GetPointerControl(root));
  View_InvalidateRootRect(root, top, &area);
  EXPECT_EQ(Ctl_IsPendingPaint(View_GetPointerControl(root)), 0);
  View_SetPaintingChild(top, nullptr);
}

TEST_F(ControlTest, PaintColoursComeFromTheHookOrTheClassRoutine) {
  // These are static because the routine and the hook are passed as plain function pointers, and a
  // lambda that converts to one cannot capture locals.
  static PaintColorRequest seen;
  static int32_t hookCalls = 0;
  const CtlColorRoutine routine = [](CtlHandle, ControlPaintColors* colours, const PaintColorRequest* request) {
    seen = *request;
    // Copying the request's own colours straight through lets the checks below show that text
    // override 0 and fill override 1 reach the routine.
    colours->text = request->ownColours[0];
    colours->background = request->ownColours[1];
    for (uint32_t& edge : colours->border) edge = 0xFF111111u;
  };
  CtlHandle button = Ctl_New(root, CTL_CLASS_BUTTON);
  Ctl_SetTextColorOverride(button, 0xFF0000FFu);
  Ctl_SetFillColorOverride(button, 0xFFEEEEEEu);
  Ctl_ResolvePaintColors(button, 1, 2, nullptr, routine);
  EXPECT_EQ(seen.skinGroup, 2u);
  EXPECT_EQ(seen.state, 2);
  EXPECT_EQ(seen.mode, 1);
  EXPECT_EQ(seen.skinColour, 0u);
  EXPECT_EQ(Ctl_GetTextColor(button), 0xFF0000FFu);
  EXPECT_EQ(Ctl_GetFillColor(button), 0xFFEEEEEEu);
  uint32_t borders[4];
  Ctl_GetBorderColors(button, borders);
  EXPECT_EQ(borders[3], 0xFF111111u);
  EXPECT_EQ(Ctl_GetAppearance(button), 1u);  // its own background: always a box
  // A host hook takes the routine's place.
  View_SetPaintColorHook(
      registry, [](CtlHandle, ControlPaintColors* colours, const PaintColorRequest*, intptr_t context) {
        hookCalls++;
        colours->text = static_cast<uint32_t>(context);
      },
      0x12345678);
  Ctl_ResolvePaintColors(button, 1, 0, nullptr, routine);
  EXPECT_EQ(hookCalls, 1);
  // The routine would have written the text override 0xFF0000FF again; the hook's context value
  // here shows that the hook ran instead of it.
  EXPECT_EQ(Ctl_GetPaintColors(button)->text, 0x12345678u);
  Ctl_Release(button);
}

TEST_F(ControlTest, FrameInvalidationWakesTheHostUnlessTheWindowPaintsItself) {
  for (uint32_t flags : {0u, VIEW_WINDOW_SELF_PAINTING}) {
    host.log.clear();
    host.Window(window).flags = flags;
    // Emptied by hand so that the second round does not start with the rectangle left by the
    // first.
    root->dirtyCount = 0;
    const Rect r = {90, 50, 30, 30};
    View_InvalidateFrameRect(root, frame, &r);
    // The rectangle is clipped to the 100 by 60 view: 100 - 90 and 60 - 50 leave 10 by 10. It is
    // reported in both rounds; the window's flag changes the wake alone.
    EXPECT_EQ(host.Lines("invalidate"), std::vector<std::string>{"invalidate 90,50,10,10"});
    EXPECT_EQ(host.Count("wake"), flags == 0 ? 1 : 0);
  }
}

}  // namespace
