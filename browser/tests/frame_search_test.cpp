// Key navigation's searches on real windows over the fakes: the focus candidate record, the visible
// item walk, the nearest text line over a render box tree; a rectangle followed through nested
// frames; the frame's image boxes, inline origin, client width, repaint and image-update areas and
// the control target record.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "browser/host_api.h"
#include "browser/tests/frames_fixture.h"
#include "layout/box_insert.h"
#include "layout/box_position.h"
#include "layout/layout_driver.h"

namespace {

std::vector<int32_t> R(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

class FrameSearchTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    window_ = NewWindow();
    top_ = window_->topFrame;
    RunStore(top_, true);
  }

  // An item of the store with its kind, rectangle and state, in document order.
  FakeItem* Item(int32_t kind, Rect rect, bool loaded = true) {
    items_.push_back(std::make_unique<FakeItem>());
    FakeItem* item = items_.back().get();
    item->rect = rect;
    item->loaded = loaded;
    Fake().itemKinds[item] = kind;
    FakeItems().order.push_back(item);
    return item;
  }

  WindowRecord* window_ = nullptr;
  FrameRecord* top_ = nullptr;
  std::vector<std::unique_ptr<FakeItem>> items_;
};

// The candidate record: nothing but the node before layout; the spatial search in directions 2 and
// 3 (all four with the option bit) from the focused node when the given one does not fit the mode;
// in navigation mode the visible-item walk instead.
TEST_F(FrameSearchTest, FocusCandidatesByMode) {
  FakeItem focused, notAnElement;
  int found = 0;
  Fake().itemKinds[&notAnElement] = 0;
  top_->focusedNode = &focused;
  Fake().rects[&focused] = {5, 6, 7, 8};
  FakeItems().scrollResult = 3;
  FakeItems().atPoint[2] = {&found, 22, {1, 2, 3, 4}};
  FocusCandidateRecord record;

  FakeItems().laidOut = false;
  Frm_FindFocusCandidates(window_, &record, &notAnElement, 10, 20);
  EXPECT_EQ(record.frame, nullptr);
  EXPECT_EQ(record.startItem, &notAnElement);
  EXPECT_TRUE(FakeItems().searches.empty());
  FakeItems().laidOut = true;

  Frm_FindFocusCandidates(window_, &record, &notAnElement, 10, 20);
  EXPECT_EQ(record.frame, top_);
  EXPECT_EQ(record.startItem, &focused);
  EXPECT_EQ(record.startScroll, 3);
  EXPECT_EQ(R(record.startRect), R({5, 6, 7, 8}));
  EXPECT_EQ(record.candidates[2], &found);
  EXPECT_EQ(record.searchWords[2], 22);
  EXPECT_EQ(R(record.candidateRects[2]), R({1, 2, 3, 4}));
  EXPECT_EQ(record.candidates[3], nullptr);
  const auto from = reinterpret_cast<intptr_t>(&focused);
  EXPECT_EQ(FakeItems().searches, (std::vector<std::vector<intptr_t>>{{2, from, 10, 20}, {3, from, 10, 20}}));

  FakeItems().searches.clear();
  browser()->prefs.values[PREF_NAV_OPTIONS] = 0x4;
  Brw_GetFocusRecord(browser(), window_, &record, 1, 2);
  EXPECT_EQ(FakeItems().searches.size(), 4u);
  EXPECT_EQ(FakeItems().searches[2][0], 0);
  EXPECT_EQ(FakeItems().searches[3][0], 1);
  // A null window leaves the record alone.
  record.startScroll = 77;
  Brw_GetFocusRecord(browser(), nullptr, &record, 1, 2);
  EXPECT_EQ(record.startScroll, 77);

  // Navigation mode: the given non-element fits and starts the walk over visible loaded items.
  FakeItems().searches.clear();
  top_->view.flags |= VIEW_NAVIGATION_MODE;
  FakeItem* before = Item(1, {0, 0, 10, 10});
  Fake().itemKinds[&notAnElement] = 0;
  FakeItems().order.push_back(&notAnElement);
  FakeItem* after = Item(0, {0, 20, 10, 10});
  Brw_GetFocusRecordAt(browser(), window_, &record, &notAnElement, 1, 2);
  EXPECT_EQ(record.startItem, &notAnElement);
  EXPECT_EQ(record.candidates[2], before);
  EXPECT_EQ(record.candidates[3], after);
  EXPECT_TRUE(FakeItems().searches.empty());
  top_->view.flags &= ~VIEW_NAVIGATION_MODE;
}

// The visible-item walk: backwards for direction 2, forwards otherwise; only loaded items of kinds
// 0 and 1 inside the view are taken; found is set without a start item, else it says whether the
// item's control is shown and holds the point (the form model's test: the fake items have no
// control, so from a start item nothing is found).
TEST_F(FrameSearchTest, VisibleItemWalk) {
  Fake().rects[&top_->view] = {0, 0, 100, 100};
  FakeItem* a = Item(0, {10, 10, 10, 10}, true);
  FakeItem* outside = Item(0, {10, 300, 10, 10});
  FakeItem* element = Item(ITEM_KIND_ELEMENT, {10, 40, 10, 10});
  FakeItem* unloaded = Item(1, {10, 50, 10, 10}, false);
  FakeItem* b = Item(1, {10, 60, 10, 10});
  FakeItem* noRect = Item(1, {});
  noRect->hasRect = false;
  DocItemStore* store = top_->itemStore;
  struct Case {
    void* from;
    int32_t direction;
    int32_t x, y;
    void* expected;
    intptr_t found;
  };
  const Case cases[] = {
      {nullptr, 3, 0, 0, a, 1},     // first item forwards, no start: found
      {nullptr, 2, 0, 0, b, 1},     // last item backwards
      {a, 3, 0, 0, b, 0},           // past the element, the unloaded and the outside items
      {b, 2, 15, 15, a, 0},         // a holds (15, 15), but has no control shown
      {a, 2, 0, 0, nullptr, 0},     // nothing before the first
      {element, 0, 0, 0, b, 0},
      {unloaded, 2, 0, 0, a, 0},
      {outside, 3, 0, 0, b, 0},
  };
  for (const Case& c : cases) {
    intptr_t found = -1;
    Rect rect = {};
    EXPECT_EQ(Frm_FindVisibleItem(store, c.from, c.direction, c.x, c.y, &found, &rect), c.expected);
    EXPECT_EQ(found, c.found);
    if (c.expected != nullptr) {
      EXPECT_EQ(R(rect), R(static_cast<FakeItem*>(c.expected)->rect));
    }
  }
  // A scrolled view sees other items.
  top_->view.scrollY = 290;
  intptr_t found = 0;
  Rect rect = {};
  EXPECT_EQ(Frm_FindVisibleItem(store, nullptr, 3, 0, 0, &found, &rect), outside);
}

// An element's rectangle in a laid-out frame: its principal box's border box in document
// coordinates, from the layout driver's geometry; none before the frame has boxes.
TEST_F(FrameSearchTest, ElementRectOfALaidOutFrame) {
  LayoutContext* layout = &top_->view.layout;
  ArenaHandle slot = 0;
  Rect rect = {};
  EXPECT_EQ(Box_GetElementRect(top_, reinterpret_cast<void*>(uintptr_t{1}), &rect), 0);
  LayoutConfig config;
  Box_InitLayoutConfig(&config);
  const LayoutConfig* kept = layout->settings;
  if (!kept) layout->settings = &config;
  ASSERT_EQ(Box_InitLayout(layout), 1);
  const ArenaHandle layer = Box_NewPositionedLayer(layout, 0, 0, 1000, 0);
  ASSERT_NE(layer, 0u);
  layout->rootLayer = layer;
  const ArenaHandle wrapper = Box_InsertPositionTrio(layout, layer, WRAPPER_ROOT);
  const ArenaHandle root = Box_InsertBlock(layout, wrapper, 0, BLOCK_CODE_ROOT);
  Box_As<BlockBox>(layout, root)->contentWidth = 200;
  Box_As<BlockBox>(layout, root)->flags |= BLOCK_ROOT | BLOCK_OWN_WRAPPER_INNER;
  // Two blocks 30 high; the second with a top margin of 12 and a left margin of 8.
  ArenaHandle blocks[2];
  for (ArenaHandle& block : blocks) {
    block = Box_InsertBlock(layout, root, 0, 64);
    StyleGroup group;
    Bfmt_CopyStyleGroup(layout, 0, &group, STYLE_GROUP_BOX);
    group.data[SGRP_HEIGHT] = 30;
    ArenaHandle handle = 0;
    Bfmt_InternStyleGroup(layout, &handle, &group);
    Box_As<BlockBox>(layout, block)->boxGroup = handle;
    Box_As<BlockBox>(layout, block)->contentWidth = 100;
  }
  Box_As<BlockBox>(layout, blocks[1])->marginTop = 12;
  Box_As<BlockBox>(layout, blocks[1])->marginLeft = 8;
  ASSERT_EQ(Box_AddElementNode(layout, layout->boxes.root, 0, 0, 0, 0, &slot), 1);
  Box_BindElement(layout, slot, FMT_BLOCK, blocks[1], 0);
  Box_MarkLayoutDirty(layout, wrapper, 0);
  layout->flags |= LAYOUT_PARSED;
  int32_t steps = 0;
  while (!(Box_RunLayout(layout) & 1) && steps < 100) ++steps;
  ASSERT_LT(steps, 100);
  ASSERT_EQ(Box_GetElementRect(top_, reinterpret_cast<void*>(uintptr_t{slot}), &rect), 1);
  EXPECT_EQ(R(rect), (std::vector<int32_t>{8, 42, 100, 30}));
  EXPECT_EQ(Box_GetElementRect(top_, nullptr, &rect), 0);
  Box_FreeLayout(layout);
  layout->settings = kept;
}

// A rectangle followed from an inner frame to the top: at each level the part outside the client
// is moved inside it (the rectangle keeps its size where the client allows), then mapped into the
// parent; the top frame scrolls by what the mapped rectangle needs.
TEST_F(FrameSearchTest, RectangleFollowedThroughNestedFrames) {
  FrameRecord* middle = Child(top_);
  FrameRecord* inner = Child(middle);
  for (FrameRecord* f : {top_, middle, inner}) {
    Fake().rects[&f->view] = {0, 0, 100, 100};
    f->flags |= FRAME_DOC_OPEN;
  }
  Fake().rects[&middle->view] = {0, 0, 100, 400};
  Fake().rects[Fake_HostViewKey(inner)] = {0, 150, 100, 100};  // origins in the parents' views
  Fake().rects[Fake_HostViewKey(middle)] = {0, 0, 100, 100};
  struct Case {
    Rect rect;
    int32_t ok, dy;
  };
  const Case cases[] = {
      {{10, 20, 10, 40}, 1, 110},   // fits: 170..210 in the top frame
      {{10, -10, 10, 40}, 1, 90},   // starts above: moved to 0, keeps 40
      {{10, 80, 10, 40}, 1, 150},   // ends below: ends at the far edge
      {{10, -50, 10, 300}, 1, 150}, // larger than the client: the client's extent
      {{10, -30, 10, 20}, 1, 0},    // outside the client: not followed
  };
  for (const Case& c : cases) {
    int32_t dx = -1, dy = -1;
    EXPECT_EQ(Frm_ScrollRectIntoView(top_, inner, &c.rect, &dx, &dy), c.ok);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, c.dy) << c.rect.y;
  }
  // A hidden level passes the rectangle on; a level without a place in its parent drops it.
  middle->flags |= FRAME_HIDDEN;
  const Rect r = {10, 20, 10, 40};
  int32_t dx = 0, dy = 0;
  EXPECT_EQ(Frm_ScrollRectIntoView(top_, inner, &r, &dx, &dy), 1);
  EXPECT_EQ(dy, 110);
  middle->flags &= ~FRAME_HIDDEN;
  Fake().rects.erase(Fake_HostViewKey(middle));
  EXPECT_EQ(Frm_ScrollRectIntoView(top_, inner, &r, &dx, &dy), 0);
  EXPECT_EQ(dy, 0);
  // The node scrolled into view through the frames: the top frame moves by what it needs.
  int node = 0;
  Fake().rects[Fake_HostViewKey(middle)] = {0, 0, 100, 100};
  Fake().rects[&node] = {10, 80, 10, 40};
  Fake().scrolls.clear();
  EXPECT_EQ(Frm_ScrollNodeIntoView(window_, top_, inner, &node, 0), 1);
  EXPECT_EQ(Fake().scrolls, (std::vector<FakeState::Scroll>{{&top_->view, 0, 150}}));
}

// The inline origin of an inline frame bound to an item: fixed edges only, none while the frame is
// active or with the parent's store stopped.
TEST_F(FrameSearchTest, InlineOriginOfABoundFrame) {
  FrameRecord* inlineA = Frm_CreateInline(top_, 1, 0);
  ASSERT_NE(inlineA, nullptr);
  FrameItem item = {};
  inlineA->elementItem = &item;
  item.left = 12;
  item.top = 34;
  item.fixedEdges = FRAME_ITEM_TOP_FIXED;
  int32_t x = 0, y = 0;
  Frm_GetInlineOrigin(inlineA, &x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 34);
  item.fixedEdges |= FRAME_ITEM_LEFT_FIXED;
  Frm_GetInlineOrigin(inlineA, &x, &y);
  EXPECT_EQ(x, 12);
  window_->activeFrame = inlineA;
  Frm_GetInlineOrigin(inlineA, &x, &y);
  EXPECT_EQ(x + y, -2);
  window_->activeFrame = nullptr;
  RunStore(top_, false);
  Frm_GetInlineOrigin(inlineA, &x, &y);
  EXPECT_EQ(x + y, -2);
  Frm_GetInlineOrigin(top_, &x, &y);
  EXPECT_EQ(x + y, -2);
  inlineA->elementItem = nullptr;
}

// Repaint and image-update areas: the visible rectangle grown by the window's margins.
TEST_F(FrameSearchTest, RepaintAndImageUpdateAreas) {
  Fake().rects[&top_->view] = {0, 0, 100, 50};
  top_->view.scrollX = 10;
  top_->view.scrollY = 20;
  const ArenaHandle item = 7;
  struct Case {
    int32_t margin, imageMode, whole;
    ArenaHandle item;
    const char* name;  // null: nothing updated
    bool hasArea;
    Rect area;
  };
  const Case cases[] = {
      {5, 0, 0, 0, "Rgeo_UpdateAnimations", true, {5, 15, 110, 60}},
      {5, 0, 0, item, "Rgeo_UpdateAnimation", true, {5, 15, 110, 60}},
      {-1, 0, 0, 0, nullptr, false, {}},                               // negative: nothing
      {INT32_MIN, 0, 0, 0, "Rgeo_UpdateAnimations", false, {}},       // no limit
      {-1, 0, 1, 0, "Rgeo_UpdateAnimations", false, {}},              // whole area
      {-1, 2, 1, item, "Rgeo_UpdateAnimation", true, {10, 20, 100, 50}},   // full repaints: margin 0
      {INT32_MAX, 0, 0, 0, "Rgeo_UpdateAnimations", true, {10 - INT32_MAX, 20 - INT32_MAX, INT32_MAX, INT32_MAX}},  // no wrap-around
  };
  for (const Case& c : cases) {
    FakeItems().updates.clear();
    window_->settings.words[SET_REPAINT_MARGIN] = c.margin;
    window_->settings.words[SET_IMAGE_MODE] = c.imageMode;
    Frm_RepaintDocument(top_, c.item, c.whole);
    if (c.name == nullptr) {
      EXPECT_TRUE(FakeItems().updates.empty()) << c.margin;
      continue;
    }
    ASSERT_EQ(FakeItems().updates.size(), 1u) << c.margin;
    EXPECT_EQ(FakeItems().updates[0].name, c.name);
    EXPECT_EQ(FakeItems().updates[0].item, c.item);
    EXPECT_EQ(FakeItems().updates[0].hasArea, c.hasArea) << c.margin;
    if (c.hasArea) {
      EXPECT_EQ(R(FakeItems().updates[0].area), R(c.area)) << c.margin;
    }
  }
  // Nothing while the store is stopped.
  FakeItems().updates.clear();
  RunStore(top_, false);
  Frm_RepaintDocument(top_, 0, 1);
  EXPECT_TRUE(FakeItems().updates.empty());

  // Image updates: the image margin; a negative one updates nothing.
  window_->settings.words[SET_IMAGE_MARGIN] = 10;
  Frm_UpdateVisibleItems(top_, item);
  Frm_UpdateVisibleItems(top_, 0);
  ASSERT_EQ(FakeItems().updates.size(), 1u);  // every item goes through the store's update
  EXPECT_EQ(R(FakeItems().updates[0].area), R({0, 10, 120, 70}));
  EXPECT_EQ(Fake_Count("Rgeo_UpdateAllItems"), 1);
  window_->settings.words[SET_IMAGE_MARGIN] = -1;
  Frm_UpdateVisibleItems(top_, item);
  EXPECT_EQ(FakeItems().updates.size(), 1u);
}

// The client width after a recheck; the control target record of an element of a frame.
TEST_F(FrameSearchTest, ClientWidthAndTargetRecord) {
  Fake().rects[&top_->view] = {0, 0, 100, 100};
  EXPECT_EQ(Frm_ClientWidthChanged(top_), 0);
  EXPECT_EQ(Fake_Count("View_UpdateClientSize"), 0);
  FakeItems().recheck = true;
  EXPECT_EQ(Frm_ClientWidthChanged(top_), 0);  // recomputed, same width
  FakeItems().newClientWidth = 84;
  EXPECT_EQ(Frm_ClientWidthChanged(top_), 1);

  int element = 0;
  InputTarget record = {2, reinterpret_cast<intptr_t>(browser()), reinterpret_cast<intptr_t>(top_),
                        reinterpret_cast<intptr_t>(&element), 0, 0};
  Frm_DispatchTargetRecord(&record);
  ASSERT_EQ(Fake().viewEvents.size(), 1u);
  EXPECT_EQ(Fake().viewEvents[0][1], VIEW_EVENT_FRAME_COMMAND);
  EXPECT_EQ(Fake().viewEvents[0][1 + 12], reinterpret_cast<intptr_t>(&element));
  for (intptr_t kind : {0, 1, 3}) {
    record.kind = kind;
    Frm_DispatchTargetRecord(&record);
  }
  Frm_DispatchTargetRecord(nullptr);
  EXPECT_EQ(Fake().viewEvents.size(), 1u);
}

// The pending focus scroll after layout: a node is scrolled through the frames and its client
// rectangle painted once (a focused image map's area: markup's item tests).
TEST_F(FrameSearchTest, PendingFocusScrollsTheNode) {
  FrameRecord* cell = Child(top_);
  for (FrameRecord* f : {top_, cell}) {
    Fake().rects[&f->view] = {0, 0, 100, 100};
    f->flags |= FRAME_DOC_OPEN;
  }
  Fake().rects[Fake_HostViewKey(cell)] = {0, 150, 100, 100};
  int map = 0, node = 0;
  // A pending item that is no longer the focused node does nothing.
  cell->focusedNode = &node;
  cell->pendingFocusItem = &map;
  Frm_ScrollFocusIntoView(cell);
  EXPECT_TRUE(Fake().scrolls.empty());
  Fake().rects[&node] = {5, 20, 10, 10};
  cell->pendingFocusItem = &node;
  cell->view.scrollY = 10;
  RecordDrawing(cell->window);
  cell->flags |= FRAME_PAINT_OPEN;
  Frm_ScrollFocusIntoView(cell);
  EXPECT_EQ(Fake().scrolls, (std::vector<FakeState::Scroll>{{&top_->view, 0, 70}}));
  ASSERT_EQ(FakeItems().repainted.size(), 1u);
  EXPECT_EQ(R(FakeItems().repainted[0]), R({5, 10, 10, 10}));
  EXPECT_EQ(EndPaints(), 1);  // the paint it held open is closed once, at the end
  EXPECT_EQ(cell->paintNesting, 0);
}

}  // namespace
