// Real windows and frames over the fakes: windows made with Win_Create and destroyed before the
// instance, host notifications taken from the queue.
#pragma once

#include <algorithm>
#include <vector>

#include "browser/tests/browser_fixture.h"

class FramesTest : public BrowserTest {
 protected:
  void TearDown() override {
    for (WindowRecord* window : real_) Win_Destroy(window);
    real_.clear();
    BrowserTest::TearDown();
  }

  WindowRecord* NewWindow(WindowClass* windowClass = nullptr, const WindowSettings* overrides = nullptr) {
    if (windowClass == nullptr) windowClass = &browser()->firstClass;
    WindowRecord* window = Win_Create(windowClass, browser(), 7, 11, 13, overrides, 0);
    if (window != nullptr) real_.push_back(window);
    return window;
  }

  void DestroyWindow(WindowRecord* window) {
    std::erase(real_, window);
    Win_Destroy(window);
  }

  FrameRecord* Child(FrameRecord* parent) {
    FrameRecord* child = nullptr;
    EXPECT_EQ(Frm_CreateChild(parent, 0, &child), 0);
    return child;
  }

  // The codes of the waiting notifications, taken and completed.
  std::vector<intptr_t> TakeNotices() {
    std::vector<intptr_t> codes;
    while (Brw_CountRequests(browser()) > 0) {
      HostRequest* request = Brw_TakeRequest(browser(), 0);
      if (request->kind == REQ_NOTIFY) codes.push_back(request->notify.code);
      Brw_CompleteRequest(browser(), request, nullptr);
    }
    return codes;
  }

  static std::vector<FrameRecord*> Children(FrameRecord* parent) {
    std::vector<FrameRecord*> out;
    for (FrameRecord* c = parent->firstChild; c != nullptr; c = c->nextSibling) out.push_back(c);
    return out;
  }

  // Lets the frame's item store run (opening it when it is not open) or stops it.
  static void RunStore(FrameRecord* frame, bool on) {
    DocItemStore* store = frame->itemStore;
    if (!on) {
      Sub_StopDocument(store, STOP_SUSPEND);
      return;
    }
    if ((store->flags & ITEM_STORE_OPEN) == 0) {
      ASSERT_EQ(Sub_OpenStore(store, 0), 1);
    }
    store->flags &= ~ITEM_STORE_STOPPED;
  }

  bool InPool(FrameRecord* frame) {
    FrameRecord* pool = browser()->frames.poolRecords;
    return frame >= pool && frame < pool + FRM_POOL_SIZE;
  }

  std::vector<WindowRecord*> real_;
};
