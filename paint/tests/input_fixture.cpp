#include "paint/tests/input_fixture.h"

#include <gtest/gtest.h>

namespace {

InputHostFake* g_current = nullptr;

std::string Num(intptr_t v) { return std::to_string(v); }

void Note(const std::string& line) {
  if (g_current != nullptr) g_current->deliveries.push_back(line);
}

std::string Pointer(const char* name, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d) {
  return std::string(name) + " " + Num(x) + "," + Num(y) + " " + Num(b) + " " + Num(m) + " " + Num(d);
}

const InputHostOps HOST_OPS = {
    .itemStore = [](FrameRecord* frame) -> ItemStore* {
      return g_current != nullptr && frame == g_current->frame ? g_current->store : nullptr;
    },
    .frameWindow = [](FrameRecord*) -> WindowRecord* { return g_current->window; },
    .focusedFrame = [](WindowRecord*) -> FrameRecord* { return g_current->focused; },
    .windowBrowser = [](WindowRecord*) -> BrowserInstance* { return g_current->browser; },
    .layoutConfig = [](BrowserInstance*) -> LayoutConfig* { return &g_current->config; },
    .focusedControl = [](WindowRecord*) -> intptr_t { return g_current->focusedControl; },
    .isControlActive = [](intptr_t) -> int32_t { return g_current->controlActive; },
    .deliverKeyDown = [](const InputTarget*, int32_t k, int32_t c, uint32_t m, intptr_t) -> int32_t {
      Note("keydown " + Num(k) + " " + Num(c) + " " + Num(m));
      return 7;
    },
    .deliverKeyUp = [](const InputTarget*, int32_t k, int32_t c, uint32_t m, intptr_t) -> int32_t {
      Note("keyup " + Num(k) + " " + Num(c) + " " + Num(m));
      return 7;
    },
    .deliverPointerDown = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                             intptr_t) -> int32_t {
      Note(Pointer("down", x, y, b, m, d));
      return 7;
    },
    .deliverPointerUp = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                           intptr_t) -> int32_t {
      Note(Pointer("up", x, y, b, m, d));
      return 7;
    },
    .deliverPointerMove = [](const InputTarget*, int32_t x, int32_t y, uint32_t m, intptr_t) -> int32_t {
      Note(Pointer("move", x, y, -1, m, 0));
      return 7;
    },
    .deliverClick = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                       intptr_t) -> int32_t {
      Note(Pointer("click", x, y, b, m, d));
      return 7;
    },
    .deliverDoubleClick = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, intptr_t) -> int32_t {
      Note(Pointer("dblclick", x, y, b, m, 2));
      return 7;
    },
    .deliverContextMenu = [](const InputTarget*, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                             intptr_t) -> int32_t {
      Note(Pointer("menu", x, y, b, m, d));
      return 7;
    },
};

FakeEventStore* Store(void* context) { return static_cast<FakeEventStore*>(context); }

const ItemHostOps* StoreOps() {
  static ItemHostOps ops{};
  ops.layoutRoot = [](void* c) -> ArenaHandle { return Store(c)->parents.empty() ? 0 : 1; };
  ops.boxParent = [](void* c, ArenaHandle b) -> ArenaHandle {
    auto& p = Store(c)->parents;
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
    s->log.push_back(std::to_string(event->kind) + " " + std::to_string(event->target) + " " +
                     std::to_string(event->phase));
    return s->defaultAction ? s->defaultAction(event) : 1;
  };
  return &ops;
}

}  // namespace

InputHostFake::InputHostFake() {
  g_current = this;
  Inp_SetHostOps(&HOST_OPS);
}

InputHostFake::~InputHostFake() {
  Inp_SetHostOps(nullptr);
  g_current = nullptr;
}

InputHostFake* InputHostFake::Current() { return g_current; }

FakeEventStore::FakeEventStore(std::vector<ArenaHandle> boxParents) : parents(std::move(boxParents)) {
  items.assign(parents.size(), 0);
  Node_InitFrameState(&frameState);
  EXPECT_EQ(Node_InitStore(&store, &frameState, StoreOps(), this), 1);
  store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
}

FakeEventStore::~FakeEventStore() { Node_FreeStore(&store); }
