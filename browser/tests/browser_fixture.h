// A browser instance built over the fakes, on a held clock, with plain windows and frames that the
// test owns, and the heap and atom-table baselines that every test returns to.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/tests/fakes.h"
#include "foundation/text/atom.h"
#include "foundation/tests/atom_count.h"
#include "foundation/heap/mem.h"
#include "graphics/tests/recording_view_host.h"
#include "platform/os_time.h"


class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake_Reset();
    Os_SetTickHold(1, now_);
    Mem_GetFreeStats(&freeBefore_, &largestBefore_);
    atomsBefore_ = CountAtoms();
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
    ASSERT_EQ(Sub_RegisterModule(&browser_->subresources, Fake_FrameStepModule(), &browser_->plugins), 1);
    Brw_SetViewHostTables(browser_.get(), 0, Fake_ViewHost(), nullptr);
    RecordingViewHost_Reset();
    Fake_RegisterNet(browser_.get());
    Fake().calls.clear();
  }

  void TearDown() override {
    if (browser_ != nullptr) Destroy();
    Mem_SetDebugFailAt(0, 0);
    Os_SetTickHold(0, 0);
  }

  // Tears the instance down and checks that the heap and the atom table are back where they were.
  void Destroy() {
    for (auto& window : windows_) window->windowClass = nullptr;
    // The test's own frames give back the loads they still hold before the load manager goes.
    for (auto& frame : frames_) {
      if (frame->itemStore != nullptr) Sub_ResetStore(frame->itemStore, 0);
      for (LoadHandle** load : {&frame->pendingLoad, &frame->currentLoad}) {
        if (*load != nullptr) Req_FreeHandle(*load);
        *load = nullptr;
      }
    }
    browser_->firstClass.ringHead = browser_->secondClass.ringHead = nullptr;
    Brw_Destroy(browser_.get());
    browser_.reset();
    int32_t freeAfter = 0;
    int32_t largestAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largestAfter);
    EXPECT_EQ(freeAfter, freeBefore_);
    EXPECT_EQ(CountAtoms(), atomsBefore_);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  }

  void SetTicks(uint32_t ticks) {
    now_ = ticks;
    Os_SetTickHold(1, now_);
  }
  void AdvanceTicks(uint32_t ms) { SetTicks(now_ + ms); }

  // The window draws through the tests' recording view-host table; its log starts empty.
  static void RecordDrawing(WindowRecord* window) {
    window->viewHostOps = Fake_ViewHost();
    RecordingViewHost_Reset();
  }
  // Paint brackets the host saw closed.
  static int32_t EndPaints() {
    int32_t n = 0;
    for (const std::string& line : RecordingViewHost_Log()) n += line.rfind("endPaint", 0) == 0 ? 1 : 0;
    return n;
  }

  // A window with a top frame, inserted into the class ring after the ring head.
  WindowRecord* AddWindow(WindowClass* windowClass) {
    windows_.push_back(std::make_unique<WindowRecord>());
    WindowRecord* window = windows_.back().get();
    frames_.push_back(std::make_unique<FrameRecord>());
    FrameRecord* top = frames_.back().get();
    top->window = window;
    top->depth = 1;
    GiveItemStore(top);
    window->windowClass = windowClass;
    window->topFrame = top;
    window->browser = browser_.get();
    window->viewHostOps = Fake_ViewHost();
    window->pendingSleep = BRW_IDLE;
    Win_LinkIntoRing(windowClass, window);
    return window;
  }

  FrameRecord* AddChildFrame(FrameRecord* parent) {
    frames_.push_back(std::make_unique<FrameRecord>());
    FrameRecord* child = frames_.back().get();
    child->window = parent->window;
    child->parent = parent;
    child->depth = parent->depth + 1;
    GiveItemStore(child);
    if (parent->firstChild == nullptr) {
      parent->firstChild = child;
    } else {
      FrameRecord* last = parent->firstChild;
      while (last->nextSibling != nullptr) last = last->nextSibling;
      last->nextSibling = child;
    }
    return child;
  }

  // The frame's item store, open, with the frame-step module's slot (Fake().frameStep).
  void GiveItemStore(FrameRecord* frame) {
    frame->itemStore = &frame->itemStoreRecord.header;
    Sub_InitStore(frame->itemStore, &browser_->subresources, frame);
    ASSERT_EQ(Sub_OpenStore(frame->itemStore, 0), 1);
    ASSERT_NE(Sub_GetHandlerEntry(frame->itemStore, 0, 1), nullptr);
  }

  // Drops the test's own frames, their item stores closed first.
  void ClearFrames() {
    for (auto& frame : frames_) Sub_ResetStore(frame->itemStore, 0);
    frames_.clear();
  }
  BrowserInstance* browser() { return browser_.get(); }

  std::unique_ptr<BrowserInstance> browser_;
  std::vector<std::unique_ptr<WindowRecord>> windows_;
  std::deque<std::unique_ptr<FrameRecord>> frames_;
  uint32_t now_ = 100000;
  int32_t freeBefore_ = 0;
  int32_t largestBefore_ = 0;
  int32_t atomsBefore_ = 0;
};
