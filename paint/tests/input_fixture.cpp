/*
 * Routes the input code's host calls to the live InputHostFake, and the item store's calls to a
 * FakeEventStore. The host callbacks are plain functions without a context argument, so they find
 * their fake through g_current, which the InputHostFake constructor sets before it installs the
 * table. The store callbacks get their FakeEventStore as the context instead. Deliveries end up as
 * text lines in the fake, in call order. One InputHostFake may be alive at a time, since a second
 * one takes over g_current and either destructor clears it.
 */
#include "paint/tests/input_fixture.h"

#include <gtest/gtest.h>

namespace {

InputHostFake* g_current = nullptr;

std::string Num(intptr_t v) { return std::to_string(v); }

// Drops the line when no fake is alive, instead of writing through a null pointer.
void Note(const std::string& line) {
  if (g_current != nullptr) g_current->deliveries.push_back(line);
}

// Shared layout of the pointer lines: a press at 3,4 with b 0, m 16 and d 1 becomes "down 3,4 0 16
// 1". Tests compare whole strings, so a change of order or spacing here breaks them.
std::string Pointer(const char* name, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d) {
  return std::string(name) + " " + Num(x) + "," + Num(y) + " " + Num(b) + " " + Num(m) + " " + Num(d);
}

const InputHostOps* HostOps() {
  // One table serves all fakes: the lambdas capture nothing, so filling it again on a later call
  // stores the same functions.
  static InputHostOps ops{};
  ops.itemStore = [](FrameRecord* frame) -> ItemStore* {
    if (g_current == nullptr) return nullptr;
    if (frame == g_current->frame) return g_current->store;
    // Frames are told apart by address alone, and one that is neither of the two has no store.
    return frame == g_current->otherFrame ? g_current->otherStore : nullptr;
  };
  ops.frameWindow = [](FrameRecord*) -> WindowRecord* { return g_current->window; };
  ops.focusedFrame = [](WindowRecord*) -> FrameRecord* { return g_current->focused; };
  ops.windowBrowser = [](WindowRecord*) -> BrowserInstance* { return g_current->browser; };
  ops.layoutConfig = [](BrowserInstance*) -> LayoutConfig* {
    return g_current->configTarget != nullptr ? g_current->configTarget : &g_current->config;
  };
  ops.focusedControl = [](WindowRecord*) -> intptr_t { return g_current->focusedControl; };
  ops.frameLayout = [](FrameRecord* frame) -> LayoutContext* {
    if (frame == g_current->frame) return g_current->layout;
    return frame == g_current->otherFrame ? g_current->otherLayout : nullptr;
  };
  ops.windowFrame = [](WindowRecord*, int32_t which) -> FrameRecord* { return g_current->windowFrames[which]; };
  ops.setWindowFrame = [](WindowRecord*, int32_t which, FrameRecord* frame) { g_current->windowFrames[which] = frame; };
  ops.setPressPoint = [](FrameRecord*, int32_t x, int32_t y) {
    g_current->pressX = x;
    g_current->pressY = y;
  };
  ops.pressPoint = [](FrameRecord*, int32_t* x, int32_t* y) {
    *x = g_current->pressX;
    *y = g_current->pressY;
  };
  ops.setFocus = [](FrameRecord*, intptr_t item, int32_t flags) -> int32_t {
    Note("focus " + Num(item) + " " + Num(flags));
    return 1;
  };
  ops.preference = [](FrameRecord*, int32_t which) -> int32_t { return g_current->prefs[which]; };
  ops.elementControl = [](FrameRecord*, ArenaHandle node) -> intptr_t {
    // controlNode is 0 until a test sets it, so without the first check a null node would match
    // and be given the control.
    return node != 0 && node == g_current->controlNode ? g_current->control : 0;
  };
  ops.controlInput = [](FrameRecord*, intptr_t control, const InputEvent* input) -> int32_t {
    Note("control " + Num(control) + " " + Num(input->type) + " " + Num(input->x) + "," + Num(input->y));
    return 1;
  };
  ops.markUnloaded = [](FrameRecord* frame) { Note(std::string("unloaded ") + (frame == g_current->frame ? "top" : "other")); };
  ops.closeWindow = [](WindowRecord*, intptr_t argument) { Note("close " + Num(argument)); };
  ops.isControlActive = [](intptr_t) -> int32_t { return g_current->controlActive; };
  ops.deliverKeyDown = [](const InputTarget*, int32_t k, int32_t c, uint32_t m, intptr_t) -> int32_t {
    Note("keydown " + Num(k) + " " + Num(c) + " " + Num(m));
    // The deliver routines answer 7 because the hook paths answer 0 or 1; a test that sees 7 knows
    // the result came from a delivery.
    return 7;
  };
  ops.deliverKeyUp = [](const InputTarget*, int32_t k, int32_t c, uint32_t m, intptr_t) -> int32_t {
    Note("keyup " + Num(k) + " " + Num(c) + " " + Num(m));
    return 7;
  };
  ops.deliverPointerDown = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                              intptr_t) -> int32_t {
    Note(Pointer("down", x, y, b, m, d));
    return 7;
  };
  ops.deliverPointerUp = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                            intptr_t) -> int32_t {
    Note(Pointer("up", x, y, b, m, d));
    return 7;
  };
  ops.deliverPointerMove = [](const InputTarget*, int32_t x, int32_t y, uint32_t m, intptr_t) -> int32_t {
    // A move has no button or detail of its own; -1 and 0 fill their places so that the line keeps
    // the common layout.
    Note(Pointer("move", x, y, -1, m, 0));
    return 7;
  };
  ops.deliverClick = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                        intptr_t) -> int32_t {
    Note(Pointer("click", x, y, b, m, d));
    return 7;
  };
  ops.deliverDoubleClick = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, intptr_t) -> int32_t {
    Note(Pointer("dblclick", x, y, b, m, 2));
    return 7;
  };
  ops.deliverContextMenu = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                              intptr_t) -> int32_t {
    Note(Pointer("menu", x, y, b, m, d));
    return 7;
  };
  return &ops;
}

FakeEventStore* Store(void* context) { return static_cast<FakeEventStore*>(context); }

const ItemHostOps* StoreOps() {
  static ItemHostOps ops{};
  ops.layoutRoot = [](void* c) -> ArenaHandle { return Store(c)->parents.empty() ? 0 : 1; };
  ops.boxParent = [](void* c, ArenaHandle b) -> ArenaHandle {
    auto& p = Store(c)->parents;
    // Handles count from 1. With parents {0, 1}, handle 2 reads parents[1] and gives 1, while
    // handles 0 and 3 fall outside and give 0, meaning no box.
    return b >= 1 && b <= p.size() ? p[b - 1] : 0;
  };
  ops.boxKind = [](void* c, ArenaHandle b) -> int32_t {
    return b >= 1 && b <= Store(c)->parents.size() ? ITEM_BOX_ELEMENT : ITEM_BOX_END;
  };
  ops.boxItem = [](void* c, ArenaHandle b) -> ArenaHandle {
    auto& items = Store(c)->items;
    return b >= 1 && b <= items.size() ? items[b - 1] : 0;
  };
  ops.prepareInput = [](void* c, ItemEvent* event, const ItemInputRecord* input) {
    FakeEventStore* s = Store(c);
    if (s->prepareInput) s->prepareInput(event, input);
  };
  ops.defaultAction = [](void* c, ItemStore*, ItemEvent* event, int32_t*) -> int32_t {
    FakeEventStore* s = Store(c);
    // Logged before the test's action runs, so the line shows the event as it arrived even if the
    // action changes it.
    s->log.push_back(std::to_string(event->kind) + " " + std::to_string(event->target) + " " +
                     std::to_string(event->phase));
    return s->defaultAction ? s->defaultAction(event) : 1;
  };
  return &ops;
}

}  // namespace

InputHostFake::InputHostFake() {
  g_current = this;
  Inp_SetHostOps(HostOps());
}

InputHostFake::~InputHostFake() {
  // The table goes first: most callbacks read g_current without a null check, so it must not be
  // cleared while they are still installed.
  Inp_SetHostOps(nullptr);
  g_current = nullptr;
}

InputHostFake* InputHostFake::Current() { return g_current; }

FakeEventStore::FakeEventStore(std::vector<ArenaHandle> boxParents) : parents(std::move(boxParents)) {
  // Sized from the member, because boxParents has already been moved from. Each box starts with
  // item 0, and a test fills in the ones it needs.
  items.assign(parents.size(), 0);
  Node_InitFrameState(&frameState);
  // The object passes its own address as the callbacks' context, so it must stay where it was
  // built.
  EXPECT_EQ(Node_InitStore(&store, &frameState, StoreOps(), this), 1);
  store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
}

FakeEventStore::~FakeEventStore() { Node_FreeStore(&store); }

