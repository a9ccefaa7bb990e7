// The frame's event store and the browser-core half of the input code's host table.
#include "browser/frame_events.h"

#include <string>

#include "browser/browser.h"
#include "browser/request_queue.h"
#include "browser/subresource_manager.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "markup/items/item_events.h"
#include "net/load_records.h"
#include "paint/input/default_actions.h"
#include "paint/input/input_dispatch.h"
#include "paint/input/input_hooks.h"

namespace {

FrameRecord* FrameOf(void* context) { return static_cast<FrameRecord*>(context); }
LayoutContext* LayoutOf(void* context) { return &FrameOf(context)->view.layout; }

bool IsElementNode(LayoutContext* layout, ArenaHandle node) {
  return layout->treeReady && node != 0 && Box_GetKind(layout, node) == BOX_ELEMENT;
}

// ---- The store's host calls: the layout's element nodes are its boxes ----

ArenaHandle LayoutRoot(void* context) {
  LayoutContext* layout = LayoutOf(context);
  return layout->treeReady ? layout->rootElement : 0;
}
ArenaHandle BoxParent(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  return layout->treeReady && box != 0 ? Box_ParentOf(layout, box) : 0;
}
// The next node in document order, 0 after the last.
ArenaHandle NextBox(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  if (!layout->treeReady || box == 0) return 0;
  if (const ArenaHandle child = Box_FirstChildOf(layout, box)) return child;
  for (ArenaHandle at = box; at != 0; at = Box_ParentOf(layout, at))
    if (const ArenaHandle next = Box_NextOf(layout, at)) return next;
  return 0;
}
int32_t BoxKind(void* context, ArenaHandle box) {
  return IsElementNode(LayoutOf(context), box) ? ITEM_BOX_ELEMENT : ITEM_BOX_END;
}
ArenaHandle BoxItem(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  return IsElementNode(layout, box) ? Box_As<ElementNodeBox>(layout, box)->itemLink : 0;
}
void SetBoxItem(void* context, ArenaHandle box, ArenaHandle item) {
  LayoutContext* layout = LayoutOf(context);
  if (IsElementNode(layout, box)) Box_As<ElementNodeBox>(layout, box)->itemLink = item;
}
int32_t BoxContains(void* context, ArenaHandle ancestor, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  if (!layout->treeReady || ancestor == 0) return 0;
  for (ArenaHandle at = box; at != 0; at = Box_ParentOf(layout, at))
    if (at == ancestor) return 1;
  return 0;
}
int32_t IsFocusFrame(void* context) {
  FrameRecord* frame = FrameOf(context);
  return frame->window != nullptr && frame->window->focusFrame == frame ? 1 : 0;
}
void PrepareInput(void* context, ItemEvent* event, const ItemInputRecord* input) {
  Inp_DispatchRecord(LayoutOf(context), event, input);
}
int32_t DefaultAction(void* context, ItemStore* /*store*/, ItemEvent* event, int32_t* delay) {
  return Inp_ProcessItemEvent(LayoutOf(context), event, delay);
}

// A link: the address is resolved against the document's and loaded into this frame. The target
// name is not looked up yet: every link loads in the frame that holds it.
int32_t Navigate(void* context, const char* address, int32_t length, Atom /*target*/) {
  FrameRecord* frame = FrameOf(context);
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr || address == nullptr || length <= 0) return 0;
  // The address may be the text of an atom in a movable block, and resolving it allocates: it is
  // copied out of the engine heap first.
  const std::string text(address, static_cast<size_t>(length));
  const Atom base = Frm_GetDocUrl(frame);
  LoadRequest request{};
  const int32_t made = Req_InitWithCharset(&request, &browser->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, base,
                                           base, text.data(), length, 0, nullptr);
  if (made != 0) return made;
  InitiatorInfo initiator{};
  Brw_PostNavigate(browser, frame, frame, &request, 0, 0, &initiator);
  Req_Dispose(&request);
  return 0;
}

// The calls the store makes; those left null are not built for frames yet (the store skips them).
ItemHostOps MakeFrameStoreOps() {
  ItemHostOps ops{};
  ops.layoutRoot = LayoutRoot;
  ops.boxParent = BoxParent;
  ops.nextBox = NextBox;
  ops.boxKind = BoxKind;
  ops.boxItem = BoxItem;
  ops.setBoxItem = SetBoxItem;
  ops.boxContains = BoxContains;
  ops.isFocusFrame = IsFocusFrame;
  ops.prepareInput = PrepareInput;
  ops.defaultAction = DefaultAction;
  ops.navigate = Navigate;
  return ops;
}
const ItemHostOps kFrameStoreOps = MakeFrameStoreOps();

// ---- The input code's browser-core calls ----

ItemStore* StoreOfFrame(FrameRecord* frame) { return Frm_EventStore(frame); }
WindowRecord* FrameWindow(FrameRecord* frame) { return frame != nullptr ? frame->window : nullptr; }
FrameRecord* FocusedFrame(WindowRecord* window) { return window != nullptr ? window->focusFrame : nullptr; }
BrowserInstance* WindowBrowser(WindowRecord* window) { return window != nullptr ? window->browser : nullptr; }
LayoutConfig* BrowserLayout(BrowserInstance* browser) { return browser != nullptr ? &browser->layout : nullptr; }
LayoutContext* FrameLayout(FrameRecord* frame) { return frame != nullptr ? &frame->view.layout : nullptr; }
FrameRecord* WindowFrame(WindowRecord* window, int32_t which) {
  return window != nullptr && which >= 0 && which < 3 ? window->inputTargets[which] : nullptr;
}
void SetWindowFrame(WindowRecord* window, int32_t which, FrameRecord* frame) {
  if (window != nullptr && which >= 0 && which < 3) window->inputTargets[which] = frame;
}
void SetPressPoint(FrameRecord* frame, int32_t x, int32_t y) {
  if (Frm_EventStore(frame) == nullptr) return;
  frame->eventStore->pressX = x;
  frame->eventStore->pressY = y;
}
void PressPoint(FrameRecord* frame, int32_t* x, int32_t* y) {
  const FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  *x = events != nullptr ? events->pressX : 0;
  *y = events != nullptr ? events->pressY : 0;
}

}  // namespace

const ItemHostOps* Frm_EventStoreOps() { return &kFrameStoreOps; }

ItemStore* Frm_EventStore(FrameRecord* frame) {
  if (frame == nullptr) return nullptr;
  const void* document = frame->view.layout.document;
  FrameEventStore* events = frame->eventStore;
  // The items of another document name nodes of a layout tree that is gone.
  if (events != nullptr && events->document != document) Frm_FreeEventStore(frame);
  if (document == nullptr) return nullptr;
  if (frame->eventStore == nullptr) {
    events = static_cast<FrameEventStore*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FrameEventStore))));
    if (events == nullptr) return nullptr;
    Node_InitFrameState(&events->state);
    if (!Node_InitStore(&events->store, &events->state, &kFrameStoreOps, frame)) {
      Mem_Free(events);
      return nullptr;
    }
    events->store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
    events->document = document;
    frame->eventStore = events;
  }
  return &frame->eventStore->store;
}

void Frm_FreeEventStore(FrameRecord* frame) {
  FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  if (events == nullptr) return;
  frame->eventStore = nullptr;
  Node_FreeStore(&events->store);
  Mem_Free(events);
}

int32_t Frm_StepEventStore(FrameRecord* frame) {
  FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  if (events == nullptr || Node_FirstQueuedEvent(&events->store) == 0) return SUB_NO_BUDGET;
  int32_t delay = SUB_NO_BUDGET;
  // An event that is not finished (a script still running) is taken up again on the next step.
  if (Node_ProcessQueue(&events->store, &delay) <= 0 && delay == SUB_NO_BUDGET) delay = 0;
  return delay;
}

void Frm_FillInputHostOps(InputHostOps* ops) {
  ops->itemStore = StoreOfFrame;
  ops->frameWindow = FrameWindow;
  ops->focusedFrame = FocusedFrame;
  ops->windowBrowser = WindowBrowser;
  ops->layoutConfig = BrowserLayout;
  ops->frameLayout = FrameLayout;
  ops->windowFrame = WindowFrame;
  ops->setWindowFrame = SetWindowFrame;
  ops->setPressPoint = SetPressPoint;
  ops->pressPoint = PressPoint;
}
