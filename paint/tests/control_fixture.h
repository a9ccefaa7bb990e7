// A registry and a root over the fake view host, with a top content view of a fake frame placed
// at the origin and shown, as the host's view glue makes them.
#pragma once

#include <gtest/gtest.h>

#include "foundation/heap/mem.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/tests/fake_view_host.h"

// Gives each test a registry and a root built in zeroed heap blocks, tied to a fake host's window
// and frame, with one shown top view of 100 by 60. Tests reach them through the members and read
// the host's calls from host.log, which SetUp clears last. TearDown frees in reverse order of
// dependence: views, root, registry, then the two blocks. It then compares free memory with the
// figure taken before the first allocation, so whatever a test forgets to release fails it.
class ControlTest : public ::testing::Test {
 protected:
  explicit ControlTest(int32_t width = 0, int32_t height = 0) : host(width, height) {}

  void SetUp() override {
    // Compacting before both readings, here and in TearDown, has the heap in a comparable state
    // each time.
    Mem_Compact();
      Mem_GetFreeStats(&freeBefore, &largest);
    registry = static_cast<ControlRegistry*>(Mem_AllocZeroed(sizeof(ControlRegistry)));
    root = static_cast<ControlRoot*>(Mem_AllocZeroed(sizeof(ControlRoot)));
    ASSERT_TRUE(View_InitControlRegistry(registry, browser(), &holder));
    holder = registry;
    window = host.NewWindow();
    host.Window(window).root = root;
    ASSERT_TRUE(View_InitControlRoot(root, browser(), window));
    frame = host.NewFrame();
    host.Frame(frame).window = window;
    host.Window(window).topFrame = frame;
    top = NewView(VIEW_KIND_TOP, frame, {0, 0, 100, 60});
    ASSERT_NE(top, nullptr);
    View_SetContentScroll(top, top);
    View_SetTopView(root, top);
    Ctl_SetParent(View_GetPointerControl(root), top);
    // Drops the calls made while building, so a test sees its own from an empty log.
    host.log.clear();
  }

  void TearDown() override {
    for (CtlHandle view : views) Ctl_Release(view);
    View_FreeControlRoot(root);
    View_FreeControlRegistry(registry);
    Mem_Free(root);
    Mem_Free(registry);
    int32_t freeAfter = 0;
    Mem_Compact();
      Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore) << "memory left allocated";
  }

  // A content view of the kind showing the frame, sized and shown; released by the fixture.
  CtlHandle NewView(uint32_t kind, FrameRecord* shown, const Rect& bounds, CtlHandle parent = nullptr) {
    CtlHandle view = Ctl_New(root, CTL_CLASS_CONTENT_VIEW);
    if (view == nullptr) return nullptr;
    Ctl_SetDataWord0(view, static_cast<int32_t>(kind));
    View_SetShownFrame(view, shown);
    if (shown != nullptr) host.Frame(shown).view = view;
    if (parent != nullptr) {
      Ctl_SetParent(view, parent);
      View_AddChildControl(parent, view);
      // The top view is its own content scroll, set in SetUp, so views created beneath it inherit
      // the top view here.
      View_SetContentScroll(view, View_GetContentScroll(parent));
    }
    View_SetBounds(view, &bounds);
    Ctl_SetStateDeep(view, 1);
    // Newest first: a parent has to exist before its child is made, so TearDown's forward walk
    // releases children before their parents.
    views.insert(views.begin(), view);
    return view;
  }

  BrowserInstance* browser() { return reinterpret_cast<BrowserInstance*>(&browserWord); }

  FakeViewHost host;
  intptr_t browserWord = 0;
  ControlRegistry* registry = nullptr;
  ControlRegistry* holder = nullptr;
  ControlRoot* root = nullptr;
  WindowRecord* window = nullptr;
  FrameRecord* frame = nullptr;
  CtlHandle top = nullptr;
  std::vector<CtlHandle> views;
  int32_t freeBefore = 0;
  int32_t largest = 0;
};

inline bool SameRect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
