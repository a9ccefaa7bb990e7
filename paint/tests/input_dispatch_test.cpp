// Input dispatch and default actions over a hand-built page: a frame's layout with element nodes
// and blocks, its real document item store whose queue calls the dispatch before the listeners and
// the default actions after them, and the fake browser and shell of input_fixture.h.
#include "paint/input/input_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "paint/input/default_actions.h"
#include "paint/input/input_hooks.h"
#include "paint/tests/input_fixture.h"
#include "paint/tests/view_bench.h"
#include "paint/painter/hit_test.h"
#include "style/style_vocab.h"

namespace {

using Lines = std::vector<std::string>;

// A page of two links side by side in a body: html > body > a1 (10, 10, 50, 20), a2 (100, 10, 50,
// 20), each element with its block; the links have focusable link items.
class Page : public ::testing::Test {
 protected:
  void SetUp() override {
    host.frame = b.frame;
    host.window = b.window;
    host.focused = b.frame;
    host.layout = b.ctx;
    host.configTarget = &b.config;
    b.StartWithRootLayer();
    html = Element(b.ctx->boxes.root, "html");
    body = Element(html, "body");
    a1 = Element(body, "a1");
    a2 = Element(body, "a2");
    b.ctx->rootElement = html;
    const ArenaHandle rootBlock = Block(b.WrapperOf(b.ctx->rootLayer), html, {0, 0, 200, 100});
    const ArenaHandle bodyBlock = Block(rootBlock, body, {0, 0, 200, 100});
    Block(bodyBlock, a1, {10, 10, 50, 20});
    Block(bodyBlock, a2, {100, 10, 50, 20});
    Node_InitFrameState(&frameState);
    ASSERT_EQ(Node_InitStore(&store, &frameState, Ops(), this), 1);
    store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
    host.store = &store;
    for (ArenaHandle link : {a1, a2}) Item(link, ITEM_REACHABLE | ITEM_LINK_UNVISITED);
    Inp_InitHooks(&hooks, host.browser);
  }
  void TearDown() override {
    Inp_UninstallHooks(&hooks);
    Node_FreeStore(&store);
  }

  ArenaHandle Element(ArenaHandle parent, const char* name) {
    const ArenaHandle node = Box_NewElementNode(b.ctx, 0, 0);
    Tree_InsertBefore(&b.ctx->boxes, parent, 0, node);
    names[node] = name;
    return node;
  }
  ArenaHandle Block(ArenaHandle parent, ArenaHandle element, const Rect& rect) {
    const ArenaHandle block = b.AddBlock(parent, 0, rect, 0);
    Box_As<BlockBox>(b.ctx, block)->element = element;
    Box_As<ElementNodeBox>(b.ctx, element)->principalBox = block;
    return block;
  }
  ArenaHandle Item(ArenaHandle node, uint32_t flags) {
    const ArenaHandle item = Node_NewItem(&store, node, 0, flags);
    Box_As<ElementNodeBox>(b.ctx, node)->itemLink = item;
    return item;
  }
  std::string Name(ArenaHandle node) {
    auto it = names.find(node);
    return it != names.end() ? it->second : node == 0 ? "-" : "?";
  }

  // The store's calls: the layout's element nodes are its boxes.
  static Page* Of(void* c) { return static_cast<Page*>(c); }
  static const ItemHostOps* Ops() {
    static ItemHostOps ops{};
    ops.layoutRoot = [](void* c) -> ArenaHandle { return Of(c)->b.ctx->rootElement; };
    ops.boxParent = [](void* c, ArenaHandle box) -> ArenaHandle {
      LayoutContext* ctx = Of(c)->b.ctx;
      const ArenaHandle parent = Box_ParentOf(ctx, box);
      return parent != ctx->boxes.root ? parent : 0;
    };
    ops.boxKind = [](void* c, ArenaHandle box) -> int32_t {
      return static_cast<int32_t>(Box_GetKind(Of(c)->b.ctx, box));
    };
    ops.boxItem = [](void* c, ArenaHandle box) -> ArenaHandle {
      LayoutContext* ctx = Of(c)->b.ctx;
      return Box_GetKind(ctx, box) == BOX_ELEMENT ? Box_As<ElementNodeBox>(ctx, box)->itemLink : 0;
    };
    ops.prepareInput = [](void* c, ItemEvent* event, const ItemInputRecord* input) {
      Inp_DispatchRecord(Of(c)->b.ctx, event, input);
    };
    ops.defaultAction = [](void* c, ItemStore*, ItemEvent* event, int32_t* delay) -> int32_t {
      Page* page = Of(c);
      std::string line = std::string(Inp_KindName(event->kind)) + " " + page->Name(event->target);
      if (event->kind == DOM_EVENT_MOUSEOVER || event->kind == DOM_EVENT_MOUSEOUT)
        line += " " + page->Name(static_cast<ArenaHandle>(event->payload[DOM_PTR_RELATED]));
      page->events.push_back(line);
      return Inp_ProcessItemEvent(page->b.ctx, event, delay);
    };
    return &ops;
  }

  // Host input through the entries and the engine's dispatch (the deliveries inject at once).
  void Input(int32_t type, int32_t x, int32_t y, int32_t button = 0, uint32_t modifiers = 0, int32_t detail = 1) {
    InputEvent input;
    Inp_InitInputEvent(&input, type);
    input.x = x;
    input.y = y;
    input.button = button;
    input.modifiers = modifiers;
    input.detail = detail;
    Inp_DispatchInput(b.ctx, &input);
    Step();
  }
  // The frame's step: the events that wait behind the one processed at once.
  void Step() {
    int32_t delay = 0;
    Node_ProcessQueue(&store, &delay);
  }
  void Tap(int32_t x, int32_t y) {
    Input(INPUT_POINTER_DOWN, x, y, 0, INP_MOD_PRIMARY);
    Input(INPUT_POINTER_UP, x, y);
    Input(INPUT_CLICK, x, y);
  }
  void Key(int32_t key, int32_t character) {
    InputEvent input;
    Inp_InitInputEvent(&input, INPUT_KEY_DOWN);
    input.key = key;
    input.character = character;
    Inp_DispatchInput(b.ctx, &input);
    Step();
  }
  Lines Focus() const {
    Lines out;
    for (const std::string& line : host.deliveries)
      if (line.rfind("focus", 0) == 0) out.push_back(line);
    return out;
  }

  ViewBench b;
  InputHostFake host;
  InputHooks hooks{};
  ItemStore store{};
  ItemFrameState frameState{};
  std::map<ArenaHandle, std::string> names;
  ArenaHandle html = 0, body = 0, a1 = 0, a2 = 0;
  Lines events;
};

// A tap on a link: mousedown, mouseup, click, and the click's default raises DOMActivate; the press
// moved the focus to the link.
TEST_F(Page, ATapOnALink) {
  Tap(20, 15);
  EXPECT_EQ(events, (Lines{"mousedown a1", "mouseup a1", "click a1", "DOMActivate a1"}));
  EXPECT_EQ(Focus(), (Lines{"focus " + std::to_string(Box_As<ElementNodeBox>(b.ctx, a1)->itemLink) + " 0"}));
  EXPECT_EQ(b.ctx->flags & LAYOUT_PRESS_PENDING, 0u);
}

// Pressed on one link and released on another: the host's click reaches neither, and with engine
// clicks on none is raised either. A click without a press reaches nothing.
TEST_F(Page, AClickOnlyReachesTheElementPressedAndReleased) {
  for (int32_t engineClicks : {0, 1}) {
    events.clear();
    host.prefs[INP_PREF_DOCUMENT_OPTIONS] = engineClicks ? static_cast<int32_t>(INP_DOC_ENGINE_CLICKS) : 0;
    Input(INPUT_POINTER_DOWN, 20, 15, 0, INP_MOD_PRIMARY);
    Input(INPUT_POINTER_UP, 110, 15);
    Input(INPUT_CLICK, 110, 15);
    if (engineClicks) {
      EXPECT_EQ(events, (Lines{"mousedown a1", "mouseup a2"}));
    } else {
      EXPECT_EQ(events, (Lines{"mousedown a1", "mouseup a2", "click -"}));
    }
  }
  events.clear();
  host.prefs[INP_PREF_DOCUMENT_OPTIONS] = 0;
  Input(INPUT_CLICK, 20, 15);
  EXPECT_EQ(events, (Lines{"click -"}));
  // With engine clicks the engine raises the click itself, ahead of the release's listeners; the
  // DOMActivate its default raises waits behind the release. The host's click is ignored.
  events.clear();
  host.prefs[INP_PREF_DOCUMENT_OPTIONS] = static_cast<int32_t>(INP_DOC_ENGINE_CLICKS);
  Tap(20, 15);
  EXPECT_EQ(events, (Lines{"mousedown a1", "click a1", "mouseup a1", "DOMActivate a1"}));
}

// Double clicks go to the element pressed last, not to the one under the second tap.
TEST_F(Page, ADoubleClickGoesToTheElementPressedLast) {
  Tap(20, 15);
  events.clear();
  Input(INPUT_DOUBLE_CLICK, 110, 15, 0, 0, 2);
  EXPECT_EQ(events, (Lines{"dblclick a1"}));
}

// Enter on the focused link: keydown and keypress at it, and the keypress's default clicks it.
TEST_F(Page, EnterOnALinkClicksIt) {
  frameState.focusedItem = Box_As<ElementNodeBox>(b.ctx, a2)->itemLink;
  Key(0x1000d, 13);
  EXPECT_EQ(events, (Lines{"keydown a2", "keypress a2", "click a2", "DOMActivate a2"}));
  // Without a focused item the keys go to the root element.
  events.clear();
  frameState.focusedItem = 0;
  Key(INP_NO_KEY, 'x');
  EXPECT_EQ(events, (Lines{"keypress html"}));
  // A detached focused item gives the root element as well.
  events.clear();
  const ArenaHandle item = Box_As<ElementNodeBox>(b.ctx, a2)->itemLink;
  Node_Item(&store, item)->flags |= INP_ITEM_DETACHED;
  frameState.focusedItem = item;
  Key(0x10041, INP_NO_CHAR);
  EXPECT_EQ(events, (Lines{"keydown html"}));
  // A frame that is not the window's focused frame takes no keys: the default runs without a target.
  events.clear();
  host.focused = nullptr;
  Key(0x10041, INP_NO_CHAR);
  EXPECT_TRUE(events.empty());
}

// A press on empty space removes the focus.
TEST_F(Page, APressOnEmptySpaceRemovesTheFocus) {
  Input(INPUT_POINTER_DOWN, 180, 80, 0, INP_MOD_PRIMARY);
  EXPECT_EQ(events, (Lines{"mousedown body"}));
  EXPECT_EQ(Focus(), (Lines{"focus 0 0"}));
}

// Pointer input off drops pointer events; keys still work.
TEST_F(Page, PointerInputOffKeepsTheKeys) {
  host.prefs[INP_PREF_INPUT_OPTIONS] = INP_OPTION_POINTER_OFF;
  Tap(20, 15);
  Input(INPUT_POINTER_MOVE, 20, 15);
  EXPECT_TRUE(events.empty());
  Key(0x10041, INP_NO_CHAR);
  EXPECT_EQ(events, (Lines{"keydown html"}));
}

// Moving over the links: one mouseover per element entered, the mouseout and mouseover naming each
// other; moving within an element raises no more.
TEST_F(Page, HoverFollowsThePointer) {
  Input(INPUT_POINTER_MOVE, 20, 15, -1);
  Input(INPUT_POINTER_MOVE, 25, 16, -1);
  Input(INPUT_POINTER_MOVE, 110, 15, -1);
  EXPECT_EQ(events, (Lines{"mousemove a1", "mouseover a1 -", "mousemove a1", "mousemove a2", "mouseout a1 a2",
                           "mouseover a2 a1"}));
  EXPECT_EQ(b.ctx->hoverNode, a2);
  // With pen hover a press hovers first and a release clears the hover.
  events.clear();
  host.prefs[INP_PREF_INPUT_OPTIONS] = INP_OPTION_PEN_HOVER;
  Input(INPUT_POINTER_DOWN, 20, 15, 0, INP_MOD_PRIMARY);
  Input(INPUT_POINTER_UP, 20, 15);
  EXPECT_EQ(events, (Lines{"mouseout a2 a1", "mouseover a1 a2", "mousedown a1", "mouseup a1", "mouseout a1 -"}));
  EXPECT_EQ(b.ctx->hoverNode, 0u);
}

// A drag stays a tap while it keeps within the tap radius of the press on the pressed element.
TEST_F(Page, TheTapRadiusDecidesWhenADragBegins) {
  struct Case {
    int32_t radius;
    int32_t dx;
    bool dragged;
  };
  const Case cases[] = {{0, 0, false}, {0, 1, true}, {5, 3, false}, {5, 4, true}};
  for (const Case& c : cases) {
    host.prefs[INP_PREF_TAP_RADIUS] = c.radius;
    Input(INPUT_POINTER_DOWN, 20, 15, 0, INP_MOD_PRIMARY);
    Input(INPUT_POINTER_MOVE, 20 + c.dx, 15 + c.dx, -1, INP_MOD_PRIMARY);
    EXPECT_EQ((b.ctx->flags & LAYOUT_DRAGGED) != 0, c.dragged) << c.radius << " " << c.dx;
    Input(INPUT_POINTER_UP, 20, 15);
    EXPECT_EQ(b.ctx->flags & LAYOUT_DRAGGED, 0u);
  }
}

// The input hooks see every event before its default action: a handler that consumes the click
// keeps its DOMActivate from being raised.
TEST_F(Page, AConsumingHookSuppressesTheDefault) {
  Inp_SetHook(&hooks, INP_SLOT_CLICK, Inp_DefaultGate, [](InputHooks*, const InputRecord*) -> int32_t { return 0; });
  Tap(20, 15);
  EXPECT_EQ(events, (Lines{"mousedown a1", "mouseup a1", "click a1"}));
}

// With no memory left for queue nodes every event of a dispatch is dropped: nothing leaks and the
// press and hover state stay as if no event had come; once memory is back input works again.
TEST_F(Page, EventsDroppedForWantOfMemoryLeaveTheStateAlone) {
  Mem_SetDebugFailAt(1, 1);
  // Fill the store's arena so that the next node needs a page it cannot get.
  while (Tree_NewNode(&store.tree, 64) != 0) {
  }
  Input(INPUT_POINTER_MOVE, 20, 15, -1);
  Tap(20, 15);
  Key(0x1000d, 13);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(b.ctx->activeNode, 0u);
  EXPECT_EQ(b.ctx->hoverNode, 0u);
  EXPECT_EQ(b.ctx->captureNode, 0u);
  EXPECT_EQ(b.ctx->flags & LAYOUT_PRESS_PENDING, 0u);
  EXPECT_EQ(Node_FirstQueuedEvent(&store), 0u);
  Tap(20, 15);
  EXPECT_EQ(events, (Lines{"mousedown a1", "mouseup a1", "click a1", "DOMActivate a1"}));
}

// Each allocation of a dispatch failing in turn (the store's arena full, so that every queue node
// and event record needs a new page): what could not be made is dropped, the heap stays sound and
// nothing stays on it, no press, capture or queued event is left behind (a click or release that was
// dropped ends the press, so that a later host click reaches nothing), the hover is the old or the
// new element, and the same round then runs whole.
TEST_F(Page, EachFailedAllocationOfADispatchLeavesAConsistentState) {
  auto round = [&] {
    Input(INPUT_POINTER_MOVE, 20, 15, 0);
    Tap(20, 15);
    Key(0x1000d, 13);
  };
  // Every round starts with the pointer on the body, pressed there last.
  auto rest = [&] {
    Input(INPUT_POINTER_MOVE, 190, 90, 0);
    Tap(190, 90);
    events.clear();
    host.deliveries.clear();
  };
  std::vector<ArenaHandle> filler;
  auto fill = [&] {
    Mem_SetDebugFailAt(1, 1);
    for (ArenaHandle node; (node = Tree_NewNode(&store.tree, 64)) != 0;) filler.push_back(node);
    Mem_SetDebugFailAt(0, 0);
  };
  auto unfill = [&] {
    for (ArenaHandle node : filler) Tree_FreeSubtree(&store.tree, node);
    filler.clear();
  };
  rest();
  round();
  // (The fake host keeps no focus, so the keys go to the document.)
  const Lines whole = events;
  ASSERT_EQ(whole, (Lines{"mousemove a1", "mouseout body a1", "mouseover a1 body", "mousedown a1", "mouseup a1",
                          "click a1", "DOMActivate a1", "keydown html", "keypress html", "DOMActivate html"}));
  rest();
  int32_t baseline = -1, n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    fill();
    Mem_SetDebugFailAt(n, 0);
    round();
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    Step();
    EXPECT_EQ(b.ctx->captureNode, 0u);
    EXPECT_EQ(b.ctx->flags & LAYOUT_PRESS_PENDING, 0u);
    // The element pressed last: the body, a1, or none when a press was dropped.
    EXPECT_TRUE(b.ctx->activeNode == a1 || b.ctx->activeNode == body || b.ctx->activeNode == 0)
        << Name(b.ctx->activeNode);
    EXPECT_TRUE(b.ctx->hoverNode == a1 || b.ctx->hoverNode == body) << Name(b.ctx->hoverNode);
    EXPECT_EQ(Node_FirstQueuedEvent(&store), 0u);
    const char* reason = nullptr;
    EXPECT_TRUE(Mem_CheckHeap(&reason)) << (reason != nullptr ? reason : "");
    if (calls >= n) {
      EXPECT_NE(events, whole);
    }
    unfill();
    rest();
    round();
    EXPECT_EQ(events, whole);
    rest();
    int32_t free = 0, largest = 0;
    Mem_Compact();
    Mem_GetFreeStats(&free, &largest);
    if (baseline < 0) baseline = free;
    EXPECT_EQ(free, baseline);
    if (calls < n) break;
  }
  EXPECT_GT(n, 3);
}

// A rectangle against the visible part of a 200 x 100 view over a 400 x 300 document scrolled to
// (50, 50), now and after a scroll that is kept inside the document.
TEST(ViewRectHit, RectanglesMeetTheVisibleRectangleAfterAScroll) {
  ViewBench b;
  b.view.documentWidth = 400;
  b.view.documentHeight = 300;
  b.view.scrollX = 50;
  b.view.scrollY = 50;
  struct Case {
    Rect rect;
    int32_t dx, dy, expected;
  };
  const Case cases[] = {
      {{60, 60, 10, 10}, 0, 0, 1},      // inside
      {{0, 0, 50, 50}, 0, 0, 0},        // touches the top-left corner only
      {{0, 0, 51, 51}, 0, 0, 1},        // one pixel in
      {{250, 60, 10, 10}, 0, 0, 0},     // right of the view
      {{250, 60, 10, 10}, 20, 0, 1},    // a scroll right brings it in
      {{0, 0, 10, 10}, -1000, -1000, 1},  // clamped to the document's top-left corner
      {{390, 290, 10, 10}, 1000, 1000, 1},  // clamped to its bottom-right corner
      {{60, 60, 0, 10}, 0, 0, 0},       // empty
      {{INT32_MAX - 5, 60, 10, 10}, INT32_MAX, 0, 0},  // no overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.x);
    EXPECT_EQ(Inp_HitViewRect(&b.view, &c.rect, c.dx, c.dy), c.expected);
  }
}

// A text run inside a link belongs to the link, which the press focuses.
TEST_F(Page, ARunInALinkIsTheLinks) {
  const ArenaHandle block = Box_As<ElementNodeBox>(b.ctx, a1)->principalBox;
  const ArenaHandle container = b.AddLineContainer(block, 2, 2, 40, 16);
  const ArenaHandle line = b.AddLine(container, 0, 16);
  const ArenaHandle flow = b.AddFlow(container, 0, nullptr, nullptr);
  Box_As<FlowBox>(b.ctx, flow)->element = a1;
  const ArenaHandle run = b.AddRun(b.AddHolder(flow), 0, 3, {0, 0, 20, 16});
  b.SetLineItems(line, run, run);
  Rect rect{};
  EXPECT_EQ(Hit_BoxAtPoint(b.ctx, 15, 15, &rect), run);
  EXPECT_EQ(Inp_GetBoxElement(b.ctx, run, 3, 3, 1), a1);
  EXPECT_EQ(Inp_GetFocusTarget(b.ctx, a1, a1), Box_As<ElementNodeBox>(b.ctx, a1)->itemLink);
  // From the body up nothing is focusable.
  EXPECT_EQ(Inp_GetFocusTarget(b.ctx, body, body), 0u);
  EXPECT_EQ(Inp_GetDefaultCursor(b.ctx, a1, run, 0), 12);
  EXPECT_EQ(Inp_GetDefaultCursor(b.ctx, a1, run, 1), -2);
  EXPECT_EQ(Inp_GetDefaultCursor(b.ctx, a1, 0, 0), 0);
  Tap(15, 15);
  EXPECT_EQ(events, (Lines{"mousedown a1", "mouseup a1", "click a1", "DOMActivate a1"}));
}

TEST_F(Page, CursorNumbersFromTheComputedKeyword) {
  struct Case {
    const char* keyword;
    int32_t number;
  };
  const Case cases[] = {{"pointer", 2}, {"text", 12}, {"zoom-out", 35}, {"default", 0}, {"auto", -1}};
  for (const Case& c : cases) {
    const CssKeywordRow* row = Kw_FindCssKeyword(c.keyword, static_cast<int32_t>(std::strlen(c.keyword)));
    ASSERT_NE(row, nullptr) << c.keyword;
    Box_As<ElementNodeBox>(b.ctx, a1)->cursor = static_cast<uint8_t>(row->code);
    EXPECT_EQ(Inp_GetElementCursor(b.ctx, a1), c.number) << c.keyword;
  }
  EXPECT_EQ(Inp_GetElementCursor(b.ctx, 0), -1);
}

// Binding layout nodes to items: a block makes the item block-level and content-bearing, pending;
// a detached item comes back pending.
TEST_F(Page, BoxItemBinding) {
  const ArenaHandle node = Element(body, "p");
  Block(Box_As<ElementNodeBox>(b.ctx, body)->principalBox, node, {0, 40, 100, 20});
  const ArenaHandle item = Inp_EnsureBoxItem(b.ctx, node, 0);
  ASSERT_NE(item, 0u);
  EXPECT_EQ(Box_As<ElementNodeBox>(b.ctx, node)->itemLink, item);
  EXPECT_EQ(Node_Item(&store, item)->flags, ITEM_RECT_EMPTY | ITEM_SUBTREE_RECT | ITEM_BLOCK_BOX);
  Node_Item(&store, item)->flags = INP_ITEM_DETACHED | ITEM_SUBTREE_RECT;
  Box_As<ElementNodeBox>(b.ctx, node)->principalBox = 0;
  EXPECT_EQ(Inp_EnsureBoxItem(b.ctx, node, 0), item);
  EXPECT_EQ(Node_Item(&store, item)->flags, ITEM_RECT_EMPTY);
  const ArenaHandle bare = Element(body, "span");
  EXPECT_EQ(Inp_UpdateBoxItemFlags(b.ctx, bare), 0u);
}

// A pending or detached focused item gives an empty focus record; a live one its box and layer.
TEST_F(Page, FocusRecords) {
  const ArenaHandle item = Box_As<ElementNodeBox>(b.ctx, a1)->itemLink;
  frameState.focusedItem = item;
  FocusRecord focus{};
  Inp_GetFocusRect(b.ctx, 0, 1, &focus);
  EXPECT_EQ(focus.item, item);
  EXPECT_EQ(focus.node, a1);
  EXPECT_EQ(focus.box, Box_As<ElementNodeBox>(b.ctx, a1)->principalBox);
  EXPECT_EQ(focus.layer, b.ctx->rootLayer);
  for (uint32_t flag : {static_cast<uint32_t>(ITEM_RECT_EMPTY), INP_ITEM_DETACHED}) {
    Node_Item(&store, item)->flags |= flag;
    Inp_GetFocusRect(b.ctx, 0, 1, &focus);
    EXPECT_EQ(focus.item, 0u);
    EXPECT_EQ(focus.box, 0u);
    Node_Item(&store, item)->flags &= ~flag;
  }
  // Not the window's focused frame: nothing.
  host.focused = nullptr;
  Inp_GetFocusRect(b.ctx, 0, 1, &focus);
  EXPECT_EQ(focus.item, 0u);
}

// What lies under a point for the host: a text link reports its text, and the empty string as its
// address when it has none; with an address record, that address.
TEST_F(Page, TargetInformationOfALink) {
  b.SetDocumentText("Hello world");
  const ArenaHandle text = Box_NewTextNode(b.ctx);
  Tree_InsertBefore(&b.ctx->boxes, a1, 0, text);
  TextNodeBox* t = Box_As<TextNodeBox>(b.ctx, text);
  t->textStart = 0;
  t->textLength = 5;
  const ArenaHandle item = Box_As<ElementNodeBox>(b.ctx, a1)->itemLink;
  TargetInfo info;
  ASSERT_EQ(Inp_FindTargetFrame(b.ctx, 0, 20, 15, &info), 1);
  EXPECT_EQ(info.item, item);
  EXPECT_EQ(info.flags, TARGET_OTHER | TARGET_TEXT_LINK | TARGET_OWNS_ADDRESS);
  ASSERT_NE(info.address, nullptr);
  EXPECT_EQ(Atom_EqualsBytes(info.address, "", 0), 1);
  ASSERT_NE(info.linkText, nullptr);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(info.linkText)), "Hello");
  Mem_Unlock(info.linkText);
  Inp_ReleaseTargetInfo(&info);
  EXPECT_EQ(info.linkText, nullptr);

  const Atom address = Atom_InternCStr("http://example.test/");
  const ArenaHandle link = Node_NewLinkRecord(&store, address, nullptr);
  ASSERT_NE(link, 0u);
  Node_AppendItem(&store, item, link);
  frameState.focusedItem = item;
  ASSERT_EQ(Inp_FindTargetFrame(b.ctx, 0, 20, 15, &info), 1);
  EXPECT_EQ(info.address, address);
  EXPECT_EQ(info.flags, TARGET_OTHER | TARGET_TEXT_LINK | TARGET_FOCUSED);
  EXPECT_EQ(info.focused, 1);
  Inp_ReleaseTargetInfo(&info);
  Atom_Release(address);
  // Over the body: nothing to name.
  ASSERT_EQ(Inp_FindTargetFrame(b.ctx, 0, 180, 80, &info), 1);
  EXPECT_EQ(info.item, 0u);
  EXPECT_EQ(info.flags, TARGET_OTHER);
  Inp_ReleaseTargetInfo(&info);
}

// A press on an element whose content has a control of the frame's list captures it: the control
// gets the pointer input relative to itself and every key, and no key event is raised; a press
// elsewhere ends the capture.
TEST_F(Page, ACapturedControlTakesTheKeys) {
  Box_As<ElementNodeBox>(b.ctx, a1)->formatKind = 26;
  host.controlNode = a1;
  host.control = 0x77;
  Input(INPUT_POINTER_DOWN, 20, 15, 0, INP_MOD_PRIMARY);
  EXPECT_EQ(b.ctx->captureNode, a1);
  host.deliveries.clear();
  events.clear();
  Key(0x10041, 'a');
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(host.deliveries, (Lines{"control 119 1 0,0"}));
  Input(INPUT_POINTER_UP, 20, 15);
  Input(INPUT_POINTER_DOWN, 110, 15, 0, INP_MOD_PRIMARY);
  EXPECT_EQ(b.ctx->captureNode, 0u);
  events.clear();
  Key(0x10041, INP_NO_CHAR);
  EXPECT_EQ(events, (Lines{"keydown html"}));
}

}  // namespace
