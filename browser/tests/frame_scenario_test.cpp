// Whole pages on real windows over the fakes, driven through the host request queue: a frameset
// document whose frame-element pass builds cells, fillers and an inline frame, kept and reused
// when the page comes back from history; and links whose targets lead across frames and windows.
#include <algorithm>
#include <vector>

#include "browser/host_api.h"
#include "browser/tests/frames_fixture.h"

namespace {

class FrameScenarioTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    page_ = Atom_InternCStr("http://example.test/frames");
    cellUrl_ = Atom_InternCStr("http://example.test/cell");
  }
  void TearDown() override {
    for (WindowRecord* window : real_) Win_Destroy(window);
    real_.clear();
    Atom_Release(page_);
    Atom_Release(cellUrl_);
    FramesTest::TearDown();
  }

  // Answers every waiting request (navigations accepted); the kinds in order, with the frame a
  // navigation or window request names.
  struct Taken {
    int32_t kind;
    const void* frame;
  };
  std::vector<Taken> Drain() {
    std::vector<Taken> out;
    while (Brw_CountRequests(browser()) > 0) {
      HostRequest* r = Brw_TakeRequest(browser(), 0);
      const void* frame = r->kind == REQ_NAVIGATE ? r->navigate.frame
                          : r->kind == REQ_OPEN_WINDOW ? static_cast<const void*>(r->openWindow.frame)
                                                       : nullptr;
      out.push_back({r->kind, frame});
      HostResult result = {};
      result.answer = 1;
      Brw_CompleteRequest(browser(), r, r->kind == REQ_NAVIGATE ? &result : nullptr);
    }
    return out;
  }
  static bool Has(const std::vector<Taken>& taken, int32_t kind, const void* frame = nullptr) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const Taken& t) { return t.kind == kind && (frame == nullptr || t.frame == frame); });
  }

  // Every pending load of the window arrives whole and every frame steps until nothing is left
  // to commit.
  void Settle(WindowRecord* window) {
    for (int32_t round = 0; round < 20; ++round) {
      for (FrameRecord* f = window->topFrame; f != nullptr; f = Frm_NextInTree(window->topFrame, f)) {
        if (f->pendingLoad != nullptr && !Req_IsComplete(f->pendingLoad)) Fake_Arrive(f->pendingLoad, 10);
        int32_t delay = 0;
        if (Frm_Step(f, &delay) == FRAME_STEP_CONTENT_READY) Frm_CommitPendingLoad(f, nullptr);
      }
    }
  }

  void Navigate(FrameRecord* frame, Atom url) {
    LoadRequest request = Fake_Request(browser(), url);
    InitiatorInfo initiator = {};
    int32_t started = 0;
    Frm_Navigate(frame, &request, &initiator, 0, &started);
    Req_Dispose(&request);
  }

  // The frame-element pass of a frameset document: each frame element's item gets a kept child
  // back or a new frame, then the frameset is built and frames left without an element go.
  void FramesetPass(FrameRecord* holder, FrameItem* frameset, std::vector<FrameItem*> elements) {
    holder->flags |= FRAME_FRAMESET_HOLDER;
    frameset->holder = holder;
    frameset->firstChild = elements.empty() ? nullptr : elements.front();
    for (size_t i = 0; i < elements.size(); ++i) {
      FrameItem* item = elements[i];
      item->next = i + 1 < elements.size() ? elements[i + 1] : nullptr;
      FrameRecord* child = Frm_ReuseKeptChild(holder, item);
      if (child == nullptr) {
        ASSERT_EQ(Frm_CreateChild(holder, 0, &child), 0);
      }
      child->flags &= ~FRAME_HIDDEN;
      child->elementItem = item;
      child->elementNode = item;
      item->frame = child;
    }
    ASSERT_EQ(Frm_BuildFrameset(holder, frameset), 0);
    Frm_RemoveElementFrames(holder);
  }

  Atom page_ = nullptr;
  Atom cellUrl_ = nullptr;
};

TEST_F(FrameScenarioTest, FramesetCellsInlineFrameAndTheKeptFramesOfTheNextDocument) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  LoadRequest request = Fake_Request(browser(), page_);
  InitiatorInfo initiator = {};
  ASSERT_EQ(Frm_RequestNavigation(top, top, &request, 0, &initiator), 1);
  Drain();
  Settle(window);
  ASSERT_NE(top->currentLoad, nullptr);
  Drain();

  // Three columns, two frame elements: the third cell is a filler; the first cell has the focus.
  FrameItem frameset{}, first{}, second{};
  frameset.columns = 3;
  frameset.rows = 1;
  FramesetPass(top, &frameset, {&first, &second});
  std::vector<FrameRecord*> kids = Children(top);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0], first.frame);
  EXPECT_EQ(kids[1], second.frame);
  EXPECT_NE(kids[2]->flags & FRAME_FRAMESET_FILLER, 0);
  for (FrameRecord* cell : kids) EXPECT_NE(cell->flags & FRAME_FRAMESET_CELL, 0);
  EXPECT_EQ(window->focusFrame, first.frame);
  FrameRecord* cellA = first.frame;
  FrameRecord* cellB = second.frame;

  // The cells load their pages; the first cell's document holds an inline frame whose load fails:
  // it shows a blank page and the host hears of the error.
  Navigate(cellA, cellUrl_);
  Navigate(cellB, cellUrl_);
  Settle(window);
  EXPECT_NE(cellA->currentLoad, nullptr);
  EXPECT_NE(cellB->currentLoad, nullptr);
  FrameRecord* picture = Frm_CreateInline(cellA, 5, 6);
  ASSERT_NE(picture, nullptr);
  // The frames' open hook stands in for a load that cannot be opened.
  browser()->frames.openLoadHook = [](FrameRecord*, LoadRequest*, LoadHandle**) { return -3; };
  Navigate(picture, cellUrl_);
  browser()->frames.openLoadHook = nullptr;
  EXPECT_TRUE(Has(Drain(), REQ_LOAD_ERROR));
  Settle(window);
  ASSERT_NE(picture->currentLoad, nullptr);
  EXPECT_STREQ(static_cast<const char*>(Atom_Text(Frm_LoadUrl(picture->currentLoad))), "about:blank");
  EXPECT_EQ(window->frameCount, 5);
  Drain();

  // The page comes back from history: the commit keeps the element frames hidden and unbound
  // (the inline frame stays inside its cell) and dissolves the filler.
  ASSERT_EQ(Brw_ReloadFrame(browser(), top, 0), 1);
  EXPECT_TRUE(Has(Drain(), REQ_NAVIGATE, top));
  Settle(window);
  EXPECT_NE(top->currentLoad->requestFlags & LOAD_HISTORY_RESTORE, 0);
  EXPECT_EQ(Children(top), (std::vector<FrameRecord*>{cellA, cellB}));
  for (FrameRecord* kept : {cellA, cellB, picture}) {
    EXPECT_NE(kept->flags & FRAME_HIDDEN, 0);
    EXPECT_EQ(kept->elementItem, nullptr);
  }
  EXPECT_EQ(picture->parent, cellA);
  EXPECT_EQ(window->frameCount, 4);

  // The next document has one frame element in two columns: it takes the first kept frame back,
  // a new filler fills the second cell, and the other kept frame stays hidden for a later pass.
  FrameItem frameset2{}, only{};
  frameset2.columns = 2;
  frameset2.rows = 1;
  FramesetPass(top, &frameset2, {&only});
  EXPECT_EQ(only.frame, cellA);
  kids = Children(top);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0], cellA);
  EXPECT_NE(kids[1]->flags & FRAME_FRAMESET_FILLER, 0);
  EXPECT_EQ(kids[2], cellB);
  EXPECT_NE(cellB->flags & FRAME_HIDDEN, 0);
  EXPECT_EQ(cellA->flags & FRAME_HIDDEN, 0);
  EXPECT_EQ(window->focusFrame, cellA);

  // A shown frame whose element is gone is removed by the next pass; the cells stay.
  FrameRecord* late = nullptr;
  ASSERT_EQ(Frm_CreateChild(top, 0, &late), 0);
  Frm_RemoveElementFrames(top);
  EXPECT_EQ(Children(top), (std::vector<FrameRecord*>{cellA, kids[1], cellB}));
  EXPECT_EQ(window->frameCount, 5);
  Drain();
}

// A link's target picks the frame that loads it: in this window, in another window of the same
// class, or none (the host is asked for a new window).
TEST_F(FrameScenarioTest, LinkTargetsAcrossFramesAndWindows) {
  WindowRecord* a = NewWindow();
  WindowRecord* b = NewWindow();
  ASSERT_EQ(a->windowClass, b->windowClass);
  FrameRecord* top = a->topFrame;
  top->flags |= FRAME_FRAMESET_HOLDER;
  FrameRecord* cell = Child(top);
  FrameRecord* nested = Child(top);
  nested->flags |= FRAME_NESTED_FRAMESET;
  FrameRecord* nestedCell = Child(nested);
  FrameRecord* picture = Frm_CreateInline(cell, 5, 6);
  FrameRecord* other = Child(b->topFrame);
  Atom otherName = Atom_InternCStr("other");
  Atom cellName = Atom_InternCStr("left");
  other->name = Atom_Retain(otherName);
  cell->name = Atom_Retain(cellName);
  Drain();
  struct Case {
    FrameRecord* from;
    const char* target;
    FrameRecord* loads;  // null: a new window
  };
  const Case cases[] = {
      {cell, "_self", cell},      {picture, "_self", picture},     {nestedCell, "_self", nestedCell},
      {picture, "_parent", top},  {nestedCell, "_parent", top},    {cell, "_top", top},
      {nestedCell, "_top", top},  {picture, "_blank", nullptr},    {nestedCell, "left", cell},
      {picture, "other", other},  {cell, "nowhere", nullptr},
  };
  for (const Case& c : cases) {
    Atom name = Atom_InternCStr(c.target);
    FrameRecord* target = Frm_ResolveTarget(c.from->window, c.from, name);
    EXPECT_EQ(target, c.loads) << c.target;
    LoadRequest request = Fake_Request(browser(), page_);
    InitiatorInfo initiator = {};
    if (target != nullptr) {
      EXPECT_EQ(Frm_RequestNavigation(target, c.from, &request, 0, &initiator), 1);
      EXPECT_TRUE(Has(Drain(), REQ_NAVIGATE, target)) << c.target;
      // The host's answer starts the load in the target frame.
      EXPECT_NE(target->pendingLoad, nullptr) << c.target;
      Frm_StopLoad(target, 0);
    } else {
      EXPECT_EQ(Frm_RequestOpenWindow(c.from, name, 0, &request, &initiator), 1);
      EXPECT_TRUE(Has(Drain(), REQ_OPEN_WINDOW, c.from)) << c.target;
    }
    Req_Dispose(&request);
    Atom_Release(name);
    Drain();
  }
  EXPECT_EQ(a->loadsInProgress + b->loadsInProgress, 0);
  Atom_Release(other->name);
  Atom_Release(cell->name);
  other->name = cell->name = nullptr;
  Atom_Release(otherName);
  Atom_Release(cellName);
}

}  // namespace
