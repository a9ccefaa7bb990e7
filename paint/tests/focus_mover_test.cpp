// The focus mover over real item stores: frames of the test host are plain records with a view, an
// item store over the fake layout and a parent; the host's focus setter and scrolls are recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/items/item_geometry.h"
#include "markup/tests/item_fake_layout.h"
#include "paint/nav/focus_host.h"
#include "paint/nav/focus_mover.h"
#include "paint/view/view_record.h"

namespace {

struct TestFrame {
  ItemFrameState state;
  ItemStore store;
  FakeLayout layout;
  ViewRecord view;
  uint32_t flags = FOCUS_FRAME_DISPLAYED;
  TestFrame* parent = nullptr;
  int32_t alternative = 0;
  int32_t ready = 0;
  Point place{0, 0};  // where the frame sits in its parent's document
};

struct TestWindow {
  TestFrame* focus = nullptr;
  TestFrame* top = nullptr;
};

TestFrame* F(FrameRecord* frame) { return reinterpret_cast<TestFrame*>(frame); }
FrameRecord* R(TestFrame* frame) { return reinterpret_cast<FrameRecord*>(frame); }
TestWindow* W(WindowRecord* window) { return reinterpret_cast<TestWindow*>(window); }

// The fake layout's visible rectangle follows the view's scroll position.
void SyncView(TestFrame* f) {
  f->layout.view = {f->view.scrollX, f->view.scrollY, f->view.layoutWidth, f->view.layoutHeight};
}

void ScrollView(TestFrame* f, int32_t dx, int32_t dy) {
  int32_t x = 0, y = 0;
  View_ClampedScrollBy(&f->view, dx, dy, &x, &y);
  f->view.scrollX = x;
  f->view.scrollY = y;
  SyncView(f);
}

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

struct Neighbours {
  int32_t scriptedVisible[2] = {0, 0};  // the next slot's visibility without and with the trial scroll
  ArenaHandle next = 0;
};
Neighbours g_neighbours;
// What an enclosing frame would scroll to bring a frame inside it into view.
int32_t g_intoViewX = 0, g_intoViewY = 0;

const FocusHostOps kOps = {
    .focusFrame = [](WindowRecord* w) { return R(W(w)->focus); },
    .topFrame = [](WindowRecord* w) { return R(W(w)->top); },
    .windowOf = nullptr,
    .parent = [](FrameRecord* f) { return R(F(f)->parent); },
    .frameFlags = [](FrameRecord* f) { return F(f)->flags; },
    .displayFlags = nullptr,
    .view = [](FrameRecord* f) { return &F(f)->view; },
    .itemStore = [](FrameRecord* f) { return &F(f)->store; },
    .isItemShown = nullptr,
    .ownerItem = nullptr,
    .alternativeMode = [](FrameRecord* f) { return F(f)->alternative; },
    .alternativeFocus = nullptr,
    .alternativeRoot = nullptr,
    .isTreeItemLoaded = nullptr,
    .navigationFlags = nullptr,
    .wake = [](BrowserInstance*) {},
    .setFocus = [](WindowRecord* w, FrameRecord* f, intptr_t item, int32_t dx, int32_t dy, int32_t flags) -> int32_t {
      Log().push_back("focus " + std::to_string(item) + " " + std::to_string(dx) + "," + std::to_string(dy) +
                      " flags " + std::to_string(flags));
      Node_SetFocusedItem(&F(f)->store, static_cast<ArenaHandle>(item));
      W(w)->focus = F(f);
      ScrollView(F(f), dx, dy);
      return 0;
    },
    .getFocusNeighbours = [](WindowRecord* w, FocusNeighbours* n, ArenaHandle, int32_t dx, int32_t dy) -> int32_t {
      *n = FocusNeighbours{};
      n->frame = R(W(w)->focus);
      n->item[3] = g_neighbours.next;
      n->visible[3] = g_neighbours.scriptedVisible[dx != 0 || dy != 0 ? 1 : 0];
      return 1;
    },
    .scrollRectIntoView = [](FrameRecord* outer, FrameRecord* inner, const Rect*, int32_t* dx, int32_t* dy) -> int32_t {
      *dx = outer != inner ? g_intoViewX : 0;
      *dy = outer != inner ? g_intoViewY : 0;
      return 1;
    },
    .scrollChained = nullptr,
    .scrollBy = [](FrameRecord* f, int32_t dx, int32_t dy) -> int32_t {
      Log().push_back("scroll " + std::to_string(dx) + "," + std::to_string(dy));
      ScrollView(F(f), dx, dy);
      return 1;
    },
    .adjustScroll = nullptr,
    .visibleClientRect = nullptr,
    .frameBoxRect = nullptr,
    .mapRectToParent = [](FrameRecord* f, Rect* r) -> int32_t {
      TestFrame* frame = F(f);
      if (frame->parent == nullptr) return 0;
      r->x += frame->place.x - frame->parent->view.scrollX;
      r->y += frame->place.y - frame->parent->view.scrollY;
      return 1;
    },
    .editControl = nullptr,
    .controlBox = nullptr,
    .fillClientRect = nullptr,
};

class FocusMoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Nav_SetFocusHostOps(&kOps);
    Log().clear();
    g_neighbours = Neighbours{};
    g_intoViewX = g_intoViewY = 0;
    Init(&top_, 200, 100, 1000, 1000);
    window_.focus = window_.top = &top_;
    Nav_InitFocusMover(&mover_, nullptr);
  }
  void TearDown() override {
    Node_FreeStore(&top_.store);
    Nav_SetFocusHostOps(nullptr);
  }
  void Init(TestFrame* f, int32_t w, int32_t h, int32_t docW, int32_t docH) {
    if (f->ready != 0) Node_FreeStore(&f->store);
    f->layout = FakeLayout{};
    f->ready = 1;
    Node_InitFrameState(&f->state);
    ASSERT_EQ(Node_InitStore(&f->store, &f->state, FakeLayout::Ops(), &f->layout), 1);
    f->store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
    f->layout.store = &f->store;
    f->view = ViewRecord{};
    f->view.flags = VIEW_LAID_OUT | VIEW_V_SHOWN | VIEW_H_SHOWN;
    f->view.layoutWidth = w;
    f->view.layoutHeight = h;
    f->view.documentWidth = f->state.documentWidth = docW;
    f->view.documentHeight = f->state.documentHeight = docH;
    SyncView(f);
  }
  ArenaHandle Add(Rect rect, TestFrame* f = nullptr) {
    TestFrame* frame = f != nullptr ? f : &top_;
    const ArenaHandle box = frame->layout.Add(0, rect);
    const ArenaHandle item = Node_NewItem(&frame->store, box, 1, 0);
    frame->layout.Box(box)->item = item;
    Atom atom = Atom_InternCStr("a.html");
    EXPECT_EQ(Node_SetLink(&frame->store, item, atom, nullptr), 1);
    Atom_Release(atom);
    return item;
  }
  void Refresh() {
    top_.store.flags |= ITEM_STORE_RECTS_STALE;
    Node_RefreshItemGeometry(&top_.store);
  }
  ArenaHandle Focused() { return top_.state.focusedItem; }
  ArenaHandle Move(int32_t mode, int32_t direction, uint32_t options = 0) {
    mover_.mode = mode;
    mover_.options = options;
    const ArenaHandle item = Nav_MoveFocus(nullptr, reinterpret_cast<WindowRecord*>(&window_), &mover_, direction, nullptr);
    EXPECT_EQ(mover_.directionMask, 0u);
    return item;
  }
  FrameRecord* Top() { return R(&top_); }

  TestFrame top_;
  TestWindow window_;
  FocusMover mover_;
};

// ---- Viewport primitives and reveal amounts ----

TEST(FocusSteps, StepViewportMovesAtLeastOnePixelAndStopsAtTheEdge) {
  FocusMover mover;
  Nav_InitFocusMover(&mover, nullptr);
  const Rect doc{0, 0, 400, 1000};
  struct Case {
    int32_t amount, unit, direction, y, expectedY, moved;
  } cases[] = {
      {50, 1, NAV_DOWN, 0, 50, 1},    // half of a 100-pixel viewport
      {1, 1, NAV_DOWN, 0, 1, 1},      // one per cent of 100 is 1
      {0, 1, NAV_DOWN, 0, 1, 1},      // below a pixel: one pixel
      {0, 1, NAV_UP, 10, 9, 1},
      {30, 0, NAV_UP, 10, 0, 1},      // clamped at the top
      {30, 0, NAV_UP, 0, 0, 0},       // nothing to move
      {30, 7, NAV_DOWN, 0, 1, 1},     // an unknown unit steps one pixel
      {30, 0, NAV_DOWN, 890, 900, 1}, // clamped at the bottom
      {30, 0, 9, 10, 10, 0},          // no direction
  };
  for (const Case& c : cases) {
    Nav_SetFocusMoverStep(&mover, 1, c.amount, c.unit);
    Rect w{0, c.y, 200, 100};
    EXPECT_EQ(Nav_StepViewport(&mover, &doc, c.direction, &w), c.moved) << c.amount << " " << c.unit;
    EXPECT_EQ(w.y, c.expectedY) << c.amount << " " << c.unit;
  }
  // Horizontal steps use the width.
  Nav_SetFocusMoverStep(&mover, 0, 25, 1);
  Rect w{0, 0, 200, 100};
  EXPECT_EQ(Nav_StepViewport(&mover, &doc, NAV_RIGHT, &w), 1);
  EXPECT_EQ(w.x, 50);
}

TEST(FocusSteps, RevealAmountsOverEveryCase) {
  FocusMover mover;
  Nav_InitFocusMover(&mover, nullptr);
  // Vertical step 30 px, limit 10 px: s = 30, B = 40. The view is [100, 200).
  Nav_SetFocusMoverStep(&mover, 1, 30, 0);
  Nav_SetFocusMoverLimit(&mover, 1, 10, 0);
  struct Case {
    int32_t t, tl, forward, afterJump, reveal, forwardOnly;
  } cases[] = {
      {120, 20, 1, 0, 0, 0},      // inside
      {40, 20, 1, 0, -60, 0},     // wholly before, forward: d1; forward-only: 0
      {40, 20, 0, 0, -30, -30},   // wholly before, a step or more away: -s
      {80, 10, 0, 0, -40, -40},   // wholly before, within a step: max(d2, -B)
      {90, 150, 1, 0, 0, 30},     // covering the view; forward-only: s
      {90, 150, 0, 0, 0, -30},    // covering, backward: -s
      {100, 150, 0, 0, 0, 0},     // covering from the view's start, backward: 0
      {50, 120, 1, 0, -30, 0},    // longer than the view, sticking out before: max(d2, -B)
      {150, 120, 1, 0, 40, 40},   // longer, sticking out after: min(d1, B)
      {150, 120, 1, 1, 0, 40},    // after a jump: 0
      {90, 20, 1, 0, -10, 0},     // sticking out before, forward: d1
      {90, 20, 0, 0, -40, -40},   // sticking out before, backward: max(d2, -B)
      {190, 20, 0, 0, 10, 0},     // sticking out after, backward: d2
      {190, 20, 1, 0, 40, 40},    // sticking out after, forward: min(d1, B)
      {190, 20, 1, 1, 10, 40},    // after a jump: d2
      {250, 20, 0, 0, 70, 0},     // wholly after, backward: d2
      {250, 20, 1, 0, 30, 30},    // wholly after, a step or more away: s
      {210, 20, 1, 0, 40, 40},    // wholly after, within a step: min(d1, B)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Nav_RevealAmount(&mover, c.t, c.tl, 100, 100, 1, c.forward, c.afterJump), c.reveal)
        << c.t << "+" << c.tl << " forward " << c.forward << " jump " << c.afterJump;
    if (c.afterJump == 0) {
      EXPECT_EQ(Nav_RevealAmountForward(&mover, c.t, c.tl, 100, 100, 1, c.forward), c.forwardOnly)
          << c.t << "+" << c.tl << " forward " << c.forward;
    }
  }
  // A limit unit other than pixels and per cent makes B 0: only whole steps and alignments move.
  Nav_SetFocusMoverLimit(&mover, 1, 10, 5);
  EXPECT_EQ(Nav_RevealAmount(&mover, 210, 20, 100, 100, 1, 1, 0), 0);
  EXPECT_EQ(Nav_RevealAmount(&mover, 80, 10, 100, 100, 1, 0, 0), 0);
  EXPECT_EQ(Nav_RevealAmountForward(&mover, 190, 20, 100, 100, 1, 1), 0);
  EXPECT_EQ(Nav_RevealAmount(&mover, 250, 20, 100, 100, 1, 1, 0), 30);
  EXPECT_EQ(Nav_RevealAmount(&mover, 90, 20, 100, 100, 1, 1, 0), -10);
  // Per-cent limits and steps: 10 % of 100 and 30 % of 100.
  Nav_SetFocusMoverStep(&mover, 1, 30, 1);
  Nav_SetFocusMoverLimit(&mover, 1, 10, 1);
  EXPECT_EQ(Nav_RevealAmount(&mover, 210, 20, 100, 100, 1, 1, 0), 40);
  // A step unit other than pixels and per cent gives s = 0.
  Nav_SetFocusMoverStep(&mover, 1, 30, 3);
  Nav_SetFocusMoverLimit(&mover, 1, 0, 0);
  EXPECT_EQ(Nav_RevealAmount(&mover, 250, 20, 100, 100, 1, 1, 0), 0);
}

TEST(FocusSteps, FrameRevealNeverMovesAgainstTheTravel) {
  FocusMover mover;
  Nav_InitFocusMover(&mover, nullptr);
  Nav_SetFocusMoverStep(&mover, 1, 30, 0);
  struct Case {
    int32_t t, tl, forward, nearEdge, expected;
  } cases[] = {
      {150, 100, 1, 1, 30},  // further on at both ends: min(min(d1, d2), s)
      {110, 100, 1, 1, 10},
      {110, 100, 1, 0, 10},  // max(d1, d2) = 10
      {150, 100, 0, 1, 0},   // against the travel: nothing
      {50, 40, 0, 1, -30},   // before at both ends: max(max(d1, d2), -s)
      {95, 40, 0, 1, -5},
      {95, 40, 0, 0, -30},   // min(d1, d2) = -65, held to one step
      {50, 40, 1, 1, 0},     // against the travel
      {100, 100, 1, 1, 0},   // the view itself
      {90, 200, 0, 1, 0},    // covering
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Nav_RevealFrameAmount(&mover, c.t, c.tl, 100, 100, 1, c.forward, c.nearEdge), c.expected)
        << c.t << "+" << c.tl << " forward " << c.forward;
  }
}

// ---- Relations ----

TEST(FocusSearch, ClassifyRelationCases) {
  FocusMover mover;
  Nav_InitFocusMover(&mover, nullptr);
  const Rect K{100, 100, 50, 20};
  const Point ka{100, 120};  // on the left edge: the rectangles themselves are compared
  struct Case {
    Rect q;
    int32_t firstPass, relation;
    int64_t dx, dy, score;
  } cases[] = {
      {{100, 100, 50, 20}, 1, 12, 0, 0, -1},  // identical centres, first pass: left and right
      {{100, 100, 50, 20}, 0, 0, 0, 0, -1},
      {{110, 40, 50, 20}, 1, 1, 0, -40, 20},  // above, overlapping horizontally
      {{90, 160, 50, 20}, 1, 2, 0, 40, 20},   // below
      {{20, 105, 30, 10}, 1, 4, -50, 0, 0},   // left, overlapping vertically, centred
      {{200, 95, 30, 10}, 1, 8, 50, 0, 20},   // right, 10 px above centre
      {{300, 130, 10, 10}, 1, 8, 150, 10, NAV_NO_SCORE},  // diagonal, mostly right
      {{160, 200, 10, 10}, 1, 2, 10, 80, NAV_NO_SCORE},   // diagonal, mostly below
      {{100, 95, 50, 20}, 1, 1, 0, -10, -1},  // overlapping, straight above
      {{90, 90, 70, 50}, 1, 2, 0, 10, -1},    // overlapping and enclosing: below by centre
      {{102, 101, 10, 10}, 1, 1, -36, -8, -37},  // inside both ways: the nearer edges, vertical
      {{110, 110, 20, 20}, 1, 2, -10, 20, -11},  // inside horizontally only: by the vertical offset
      {{140, 105, 50, 12}, 1, 8, 80, 2, -81},    // inside vertically only: by the horizontal offset
      {{140, 110, 50, 20}, 1, 8, 80, 20, -81},   // a corner overlap: the smaller overlap decides
  };
  for (const Case& c : cases) {
    const Point qa{c.q.x, c.q.y + c.q.height};
    int64_t dx = 0, dy = 0, score = 0;
    EXPECT_EQ(Nav_ClassifyRelation(&mover, &K, &ka, &c.q, &qa, nullptr, NAV_DOWN, 0, c.firstPass, &dx, &dy, &score),
              c.relation)
        << c.q.x << "," << c.q.y;
    EXPECT_EQ(dx, c.dx) << c.q.x << "," << c.q.y;
    EXPECT_EQ(dy, c.dy) << c.q.x << "," << c.q.y;
    EXPECT_EQ(score, c.score) << c.q.x << "," << c.q.y;
  }
  // Page-sized coordinates: the centre sums pass 32 bits and stay exact.
  const Rect far{2000000000, 0, 100000000, 10};
  const Rect near{0, 0, 100000000, 10};
  const Point fa{far.x, 10}, na{0, 10};
  int64_t dx = 0, dy = 0, score = 0;
  EXPECT_EQ(Nav_ClassifyRelation(&mover, &near, &na, &far, &fa, nullptr, NAV_RIGHT, 0, 1, &dx, &dy, &score), 8);
  EXPECT_EQ(dx, 1900000000);
  EXPECT_EQ(score, 0);
}

// ---- Searches over a frame ----

TEST_F(FocusMoverTest, BestOverlapKeepsTheEarlierAndStopsAtFullCover) {
  const Rect doc{0, 0, 1000, 1000};
  const Rect view{0, 0, 200, 100};
  // Two items each half in the view: the same score, the earlier wins.
  const ArenaHandle a = Add({0, 50, 50, 100});
  const ArenaHandle b = Add({100, 50, 50, 100});
  Refresh();
  EXPECT_EQ(Nav_FindBestOverlap(&mover_, Top(), &view, &doc, NAV_DOWN, 1), a);
  (void)b;
  // A later item wholly inside ends the walk, even with a tie after it.
  const ArenaHandle c = Add({0, 10, 50, 20});
  Add({60, 10, 50, 20});
  Refresh();
  EXPECT_EQ(Nav_FindBestOverlap(&mover_, Top(), &view, &doc, NAV_DOWN, 1), c);
  // Nothing overlapping (every item lies above the band): required gives none, not required the
  // first item of score 0.
  const Rect below{0, 600, 200, 100};
  EXPECT_EQ(Nav_FindBestOverlap(&mover_, Top(), &below, &doc, NAV_UP, 1), 0u);
  EXPECT_NE(Nav_FindBestOverlap(&mover_, Top(), &below, &doc, NAV_UP, 0), 0u);
}

TEST_F(FocusMoverTest, BestOverlapWithPageSizedBandsComparesExactly) {
  // Bands near 2^30 pixels: the fractions' cross products pass 64 bits. The second item overlaps
  // the reference by one pixel more of the same height, so it scores higher.
  Init(&top_, 200, 100, 0x7fffffff, 0x7fffffff);
  const int32_t big = 1 << 30;
  const Rect doc{0, 0, 0x7fffffff, 0x7fffffff};
  const Rect ref{0, 0, 100, big};
  const ArenaHandle a = Add({0, big - 1000, 100, big});
  const ArenaHandle b = Add({0, big - 1001, 100, big});
  Refresh();
  EXPECT_EQ(Nav_FindBestOverlap(&mover_, Top(), &ref, &doc, NAV_DOWN, 1), b);
  (void)a;
}

TEST_F(FocusMoverTest, NextInOrderPaysTripleForAnUnalignedItemOnTheSameLine) {
  const Rect doc{0, 0, 1000, 1000};
  const Rect view{0, 0, 1000, 1000};
  // Down from the current item: a same-line item 100 px to the right (not aligned: 3 x 100 + 30)
  // and a lower item 120 px to the right (not aligned, another line: 120 + 60). Untripled, the
  // same-line item (130) would win.
  const ArenaHandle current = Add({0, 0, 50, 20});
  const ArenaHandle sameLine = Add({100, 10, 50, 20});
  const ArenaHandle lower = Add({120, 40, 50, 20});
  Refresh();
  ArenaHandle item = current;
  Rect out;
  EXPECT_EQ(Nav_FindNextInOrder(&mover_, Top(), &item, &view, &doc, NAV_DOWN, 0, 0, &out), lower);
  // Off the line the near item wins.
  const ArenaHandle nearer = Add({100, 30, 50, 5});
  Refresh();
  item = current;
  EXPECT_EQ(Nav_FindNextInOrder(&mover_, Top(), &item, &view, &doc, NAV_DOWN, 0, 0, &out), nearer);
  (void)sameLine;
}

TEST_F(FocusMoverTest, NestedFramesChooseOrRefuseTheEnclosingFrameByTheMask) {
  TestFrame child;
  Init(&child, 100, 50, 100, 400);
  child.parent = &top_;
  mover_.options = NAV_FOCUS_OPT_NESTED_FRAMES;
  struct Case {
    uint32_t mask;  // the drivers' masks: up 14 in modes 1 and 2, left 16 in mode 1 and 7 in mode 2
    int32_t h, v;
    bool enclosing;
  } cases[] = {
      {14, 0, 40, false},  // up: the enclosing frame would scroll down
      {14, 0, -40, true},  // up: it would scroll up
      {16, 0, -40, true},  // left in mode 1: a frame above counts as earlier
      {16, 30, 0, false},  // left in mode 1: rightward on the same level is later
      {7, 0, -40, false},  // left in mode 2: purely horizontal
      {7, -30, 0, true},
  };
  for (const Case& c : cases) {
    mover_.directionMask = c.mask;
    g_intoViewX = c.h;
    g_intoViewY = c.v;
    FrameRecord *start = nullptr, *scroll = nullptr, *inner = nullptr;
    ArenaHandle owner = 0;
    Nav_FindScrollFrame(&mover_, R(&child), &start, &scroll, &inner, &owner);
    EXPECT_EQ(start, R(&child)) << c.mask;
    EXPECT_EQ(scroll, c.enclosing ? Top() : R(&child)) << c.mask << " " << c.h << "," << c.v;
    EXPECT_EQ(inner, c.enclosing ? R(&child) : nullptr) << c.mask;
  }
  // Without the option the focus frame scrolls, whatever the enclosing frame would do.
  mover_.options = 0;
  FrameRecord *start = nullptr, *scroll = nullptr, *inner = nullptr;
  ArenaHandle owner = 1;
  Nav_FindScrollFrame(&mover_, R(&child), &start, &scroll, &inner, &owner);
  EXPECT_EQ(start, R(&child));
  EXPECT_EQ(scroll, R(&child));
  EXPECT_EQ(inner, nullptr);
  EXPECT_EQ(owner, 0u);
  Node_FreeStore(&child.store);
}

TEST_F(FocusMoverTest, FixedItemsClipToTheClientAndAnchorsWithoutItem) {
  const ArenaHandle fixed = Add({10, 10, 20, 20});
  top_.layout.Box(Node_Item(&top_.store, fixed)->box)->report = BOX_REPORT_FIXED;
  Node_Item(&top_.store, fixed)->flags |= ITEM_FIXED_TO_VIEW;
  Refresh();
  // A clip far from the view does not matter to an item fixed to the view.
  const Rect far{500, 500, 10, 10};
  const Rect item{190, 90, 30, 30};
  Rect out;
  EXPECT_EQ(Nav_ClipItemRect(&mover_, Top(), fixed, &far, &item, &out), 1);
  EXPECT_EQ(out.x, 190);
  EXPECT_EQ(out.width, 10) << "cut at the client's right edge";
  EXPECT_EQ(out.height, 10);
  int32_t x = 0, y = 0;
  Nav_GetAnchorInRect(&mover_, Top(), 0, &far, &x, &y);
  EXPECT_EQ(x, 0x7fffffff);
  EXPECT_EQ(y, 0x7fffffff);
  Nav_GetAnchorInRect(&mover_, nullptr, fixed, &far, &x, nullptr);
  EXPECT_EQ(x, 0x7fffffff);
}

// ---- Moves ----

TEST_F(FocusMoverTest, LinearModeMapsUpToLeftAndAlternativeModeForcesTab) {
  const ArenaHandle a = Add({0, 0, 50, 20});
  const ArenaHandle b = Add({60, 0, 50, 20});
  Refresh();
  Node_SetFocusedItem(&top_.store, b);
  const ArenaHandle linearUp = Move(NAV_FOCUS_MODE_LINEAR, NAV_UP);
  Node_SetFocusedItem(&top_.store, b);
  const ArenaHandle readingLeft = Move(NAV_FOCUS_MODE_READING, NAV_LEFT);
  EXPECT_EQ(linearUp, readingLeft);
  EXPECT_EQ(linearUp, a);

  // In the alternative focus mode modes 0-5 move in tab order (the focus setter gets flag 1);
  // mode 6 and above keep theirs.
  top_.alternative = 1;
  for (int32_t mode = 0; mode <= 7; ++mode) {
    Log().clear();
    Node_SetFocusedItem(&top_.store, a);
    const ArenaHandle got = Move(mode, NAV_RIGHT);
    if (mode < 6) {
      ASSERT_FALSE(Log().empty()) << mode;
      EXPECT_NE(Log().back().find("flags 1"), std::string::npos) << mode;
    } else {
      EXPECT_TRUE(Log().empty()) << mode;
      EXPECT_EQ(got, a) << mode;
    }
  }
}

// HTML 4.01's tabbing order: positive tab indexes ascending (equal ones in document order), then
// the items without one in document order; an item that is no navigation stop is skipped. The tab
// mover walks the store's tab order when the browser builds it (navigation flag 4).
TEST_F(FocusMoverTest, TabOrderFollowsTabIndexesThenDocumentOrder) {
  top_.store.navMode = NAV_MODE_ALWAYS_TAB;
  top_.store.tabIndexFirst = 1;
  std::vector<ArenaHandle> items;
  for (int32_t index : {3, 0, 1, 3, 0, 2}) {
    items.push_back(Add({0, static_cast<int32_t>(items.size()) * 12, 40, 10}));
    Node_Item(&top_.store, items.back())->tabIndex = index;
  }
  Node_Item(&top_.store, items[5])->flags &= ~ITEM_REACHABLE;  // not a stop any more
  Refresh();
  const uint32_t options = NAV_FOCUS_OPT_VERTICAL_CHAINS | NAV_FOCUS_OPT_WRAP;
  std::vector<ArenaHandle> order;
  for (int32_t i = 0; i < 6; ++i) order.push_back(Move(NAV_FOCUS_MODE_TAB, NAV_RIGHT, options));
  EXPECT_EQ(order, (std::vector<ArenaHandle>{items[2], items[0], items[3], items[1], items[4], items[2]}))
      << "wraps to the start";
  EXPECT_EQ(Move(NAV_FOCUS_MODE_TAB, NAV_LEFT, options), items[4]) << "Shift-Tab wraps back";
  // No focus frame: nothing moves, and the mask is clear all the same.
  window_.focus = nullptr;
  EXPECT_EQ(Move(NAV_FOCUS_MODE_TAB, NAV_RIGHT, options), 0u);
}

TEST_F(FocusMoverTest, TabModeAppliesTheFocusEvenWhenUnchanged) {
  const ArenaHandle only = Add({0, 0, 50, 20});
  Refresh();
  Node_SetFocusedItem(&top_.store, only);
  EXPECT_EQ(Move(NAV_FOCUS_MODE_TAB, NAV_RIGHT), only);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "focus " + std::to_string(only) + " 0,0 flags 1");
}

TEST_F(FocusMoverTest, DefaultMoveScrollsThirtyPixelsWithoutAVisibleNeighbour) {
  struct Case {
    int32_t direction;
    const char* scroll;
  } cases[] = {{NAV_DOWN, "scroll 0,30"}, {NAV_UP, "scroll 0,-30"}, {NAV_LEFT, "scroll -30,0"},
               {NAV_RIGHT, "scroll 30,0"}, {7, "scroll 0,30"}};
  for (const Case& c : cases) {
    Log().clear();
    top_.view.scrollX = top_.view.scrollY = 100;
    FrameRecord* frame = nullptr;
    Nav_MoveFocus(nullptr, reinterpret_cast<WindowRecord*>(&window_), nullptr, c.direction, &frame);
    EXPECT_EQ(frame, Top());
    ASSERT_EQ(Log().size(), 1u) << c.direction;
    EXPECT_EQ(Log()[0], c.scroll);
  }
  // A neighbour visible only after the trial scroll gets the focus with it.
  Log().clear();
  g_neighbours.next = 7;
  g_neighbours.scriptedVisible[1] = 1;
  EXPECT_EQ(Nav_MoveFocus(nullptr, reinterpret_cast<WindowRecord*>(&window_), nullptr, NAV_DOWN, nullptr), 7u);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0], "focus 7 0,30 flags 0");
}

TEST_F(FocusMoverTest, ShownAfterScrollFollowsTheChainedScrollThroughEnclosingFrames) {
  // A 100 x 50 child frame at (0, 80) of the 200 x 100 top view; its document is 70 high, so it
  // scrolls 20 at most. Its item at y 60 shows in the child after a scroll of 60; through nested
  // frames the top frame takes 30 of the 40 left (what the child sticks out below it) and the item
  // shows there too, unless the top frame takes no part in chained scrolls.
  TestFrame child;
  Init(&child, 100, 50, 100, 70);
  child.parent = &top_;
  child.place = {0, 80};
  const ArenaHandle box = child.layout.Add(0, {0, 60, 40, 10});
  const ArenaHandle item = Node_NewItem(&child.store, box, 1, 0);
  child.layout.Box(box)->item = item;
  Atom atom = Atom_InternCStr("a.html");
  ASSERT_EQ(Node_SetLink(&child.store, item, atom, nullptr), 1);
  Atom_Release(atom);
  child.store.flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(&child.store);
  struct Case {
    uint32_t options, topFlags;
    int32_t dy, shown;
  } cases[] = {
      {0, FOCUS_FRAME_DISPLAYED, 60, 1},
      {0, FOCUS_FRAME_DISPLAYED, 0, 0},
      {NAV_FOCUS_OPT_NESTED_FRAMES, FOCUS_FRAME_DISPLAYED, 60, 1},
      {NAV_FOCUS_OPT_NESTED_FRAMES, FOCUS_FRAME_DISPLAYED | FOCUS_FRAME_NO_SCROLL, 60, 0},
      {NAV_FOCUS_OPT_NESTED_FRAMES, FOCUS_FRAME_DISPLAYED | FOCUS_FRAME_HIDDEN, 60, 0},
  };
  for (const Case& c : cases) {
    mover_.options = c.options;
    top_.flags = c.topFlags;
    EXPECT_EQ(Nav_IsItemShownAfterScroll(&mover_, R(&child), item, 0, c.dy), c.shown)
        << c.options << " " << c.topFlags << " " << c.dy;
  }
  EXPECT_EQ(child.view.scrollY, 0) << "nothing scrolls";
  EXPECT_EQ(top_.view.scrollY, 0);
  Node_FreeStore(&child.store);
}

TEST_F(FocusMoverTest, PagingAtTheRightEndWithAndWithoutWrap) {
  // A document two viewports wide and two high; the viewport at the top right.
  Init(&top_, 200, 100, 400, 200);
  const ArenaHandle topLeft = Add({10, 10, 20, 20});
  const ArenaHandle bottomLeft = Add({10, 110, 20, 20});
  const ArenaHandle topRight = Add({210, 10, 20, 20});
  Refresh();
  const Rect doc{0, 0, 400, 200};
  Nav_SetFocusMoverStep(&mover_, 0, 100, 1);
  Nav_SetFocusMoverStep(&mover_, 1, 100, 1);
  struct Case {
    bool rows, wrap;
    int32_t x, y;  // the viewport's start
    int32_t dx, dy;
    ArenaHandle item;
  } cases[] = {
      {true, false, 200, 0, -200, 100, bottomLeft},  // mode 4: the next row's left end
      {true, false, 200, 100, 0, 0, topRight},       // mode 4 at the last row, no wrap: stays
      {true, true, 200, 100, -200, -100, topLeft},   // mode 4 with wrap: back to the start
      {false, false, 200, 0, 0, 0, topRight},        // mode 5 without wrap: searches to the left
      {false, true, 200, 0, -200, 0, topLeft},       // mode 5 with wrap: the row's start
  };
  for (const Case& c : cases) {
    mover_.options = c.wrap ? uint32_t{NAV_FOCUS_OPT_WRAP} : 0u;
    const Rect view{c.x, c.y, 200, 100};
    top_.view.scrollX = c.x;
    top_.view.scrollY = c.y;
    SyncView(&top_);
    int32_t dx = 0, dy = 0;
    ArenaHandle item = 0;
    (c.rows ? Nav_PageStepRows : Nav_PageStepWrap)(&mover_, Top(), topRight, 0, NAV_RIGHT, &view, &doc, &dx, &dy,
                                                   &item);
    EXPECT_EQ(dx, c.dx) << c.rows << c.wrap << c.y;
    EXPECT_EQ(dy, c.dy) << c.rows << c.wrap << c.y;
    EXPECT_EQ(item, c.item) << c.rows << c.wrap << c.y;
  }
  // In view only: no item visible after the step drops the focus.
  Init(&top_, 200, 100, 400, 400);
  const Rect tall{0, 0, 400, 400};
  mover_.options = NAV_FOCUS_OPT_IN_VIEW_ONLY;
  const Rect view{0, 0, 200, 100};
  int32_t dx = 0, dy = 0;
  ArenaHandle item = 1;
  Nav_PageStepWrap(&mover_, Top(), topLeft, 0, NAV_DOWN, &view, &tall, &dx, &dy, &item);
  EXPECT_EQ(dy, 100);
  EXPECT_EQ(item, 0u);
}

TEST_F(FocusMoverTest, InViewOnlyReadingLeavesNoFocusAndContinuesFromTheCandidate) {
  // The next item lies far below: the step scrolls 30 px towards it and keeps the current item,
  // which that scroll hides. It is not focused but remembered, and the next move starts from it.
  Init(&top_, 200, 100, 200, 1000);
  const ArenaHandle first = Add({0, 10, 50, 20});
  const ArenaHandle far = Add({0, 600, 50, 20});
  Refresh();
  Nav_SetFocusMoverStep(&mover_, 1, 30, 0);
  Node_SetFocusedItem(&top_.store, first);
  const ArenaHandle got = Move(NAV_FOCUS_MODE_READING, NAV_DOWN, NAV_FOCUS_OPT_IN_VIEW_ONLY);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Focused(), 0u);
  EXPECT_EQ(top_.state.previousFocusedItem, first);
  EXPECT_EQ(top_.view.scrollY, 30);
  EXPECT_EQ(Move(NAV_FOCUS_MODE_READING, NAV_DOWN, NAV_FOCUS_OPT_IN_VIEW_ONLY), 0u);
  EXPECT_EQ(top_.view.scrollY, 60) << "continued from the remembered item";
  EXPECT_EQ(top_.state.previousFocusedItem, first);
  (void)far;
}

}  // namespace
