// Installs what key navigation (paint/nav/) needs of the browser before main, in every program that
// links the browser (cmake/tobrel.cmake links a library's install/ objects into its programs): its
// records in the browser's and the windows' keyed attachments, the words it chains (kept in a record
// of the browser's own attachments), frames with their scroll positions and sizes, the frames'
// document items, focus, scrolling and the selection.
//
// The window-created and -destroyed words are called from the two window lists' own create and
// destroy hooks, which the first word set puts in front of the hooks the lists had (a new window
// is reported without its opener: the lists do not know it). The input dispatch passes its cursor
// report through its word before the host gets it and asks the default cursor through its word;
// the frame records run the frameset operations through theirs (Frm_RunFramesetOp), which hold the
// browser's own operations before anything is chained.
#include "browser/browser.h"
#include "browser/host_api.h"
#include "foundation/containers/tree.h"
#include "markup/items/item_geometry.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/view_host.h"
#include "paint/forms/form_model.h"
#include "paint/input/input_hooks.h"
#include "paint/nav/nav_host.h"

namespace {

const char kWordsKey = 0;

// The chained words of one browser, and the window lists' hooks they stand in front of.
struct NavWords {
  BrwAttachment header;
  BrowserInstance* browser;
  intptr_t words[NAV_WORD_COUNT];
  WindowPostCreateHook savedCreate[2];
  WindowPreDestroyHook savedDestroy[2];
};

WindowClass* List(BrowserInstance* browser, int32_t list) {
  return list == 0 ? &browser->firstClass : &browser->secondClass;
}

ArenaHandle Owner(BrowserInstance* browser, WindowRecord* window) {
  return window != nullptr ? window->attachments : browser->attachmentRoot;
}

void* Payload(BrowserInstance* browser, ArenaHandle node) {
  return node != 0 ? Tree_GetPayload(&browser->arena, node) : nullptr;
}

void* Attach(BrowserInstance* browser, WindowRecord* owner, const void* record, int32_t size) {
  static_assert(sizeof(NavAttachmentHeader) == sizeof(BrwAttachment), "the attachment header");
  if (browser == nullptr) return nullptr;
  return Payload(browser, Brw_Attach(browser, record, size, Owner(browser, owner)));
}

void* Find(BrowserInstance* browser, WindowRecord* owner, const void* key) {
  if (browser == nullptr) return nullptr;
  return Payload(browser, Brw_FindAttachment(browser, key, Owner(browser, owner)));
}

void Detach(BrowserInstance* browser, WindowRecord* owner, const void* key) {
  if (browser == nullptr) return;
  Brw_Detach(browser, Brw_FindAttachment(browser, key, Owner(browser, owner)));
}

NavWords* WordsOf(BrowserInstance* browser) { return static_cast<NavWords*>(Find(browser, nullptr, &kWordsKey)); }

int32_t ListOf(WindowRecord* window) {
  return window->windowClass == &window->browser->secondClass ? 1 : 0;
}

int32_t ListCreated(WindowRecord* window, WindowClass* windowClass, BrowserInstance* browser, intptr_t hostContext,
                    intptr_t key, intptr_t context, const WindowSettings* overrides, int32_t slot) {
  NavWords* words = WordsOf(browser);
  if (words == nullptr) return 1;
  const int32_t list = windowClass == &browser->secondClass ? 1 : 0;
  WindowPostCreateHook saved = words->savedCreate[list];
  if (saved != nullptr && !saved(window, windowClass, browser, hostContext, key, context, overrides, slot)) return 0;
  words = WordsOf(browser);
  const intptr_t created = words != nullptr ? words->words[list == 0 ? NAV_WORD_WINDOW_CREATED_1
                                                                     : NAV_WORD_WINDOW_CREATED_2]
                                            : 0;
  return created != 0 ? reinterpret_cast<NavWindowCreatedFn>(created)(browser, list, window, nullptr) : 1;
}

void ListDestroyed(WindowRecord* window) {
  BrowserInstance* browser = window->browser;
  NavWords* words = WordsOf(browser);
  if (words == nullptr) return;
  const int32_t list = ListOf(window);
  const intptr_t destroyed = words->words[list == 0 ? NAV_WORD_WINDOW_DESTROYED_1 : NAV_WORD_WINDOW_DESTROYED_2];
  if (destroyed != 0) reinterpret_cast<NavWindowDestroyedFn>(destroyed)(browser, list, window);
  words = WordsOf(browser);
  if (words != nullptr && words->savedDestroy[list] != nullptr) words->savedDestroy[list](window);
}

// The lists' hooks go back when the browser lets the record go.
void ReleaseWords(void* payload) {
  auto* words = static_cast<NavWords*>(payload);
  for (int32_t list = 0; list < 2; ++list) {
    WindowClass* windowClass = List(words->browser, list);
    if (windowClass->postCreate == ListCreated) windowClass->postCreate = words->savedCreate[list];
    if (windowClass->preDestroy == ListDestroyed) windowClass->preDestroy = words->savedDestroy[list];
  }
}

// What a word holds before anything is chained: the browser's own operation where it has one.
intptr_t DefaultWord(int32_t which) {
  switch (which) {
    case NAV_WORD_FRAMESET_BUILT: return reinterpret_cast<intptr_t>(&Frm_HostBuildFrameset);
    case NAV_WORD_FRAMESET_REMOVED: return reinterpret_cast<intptr_t>(&Frm_HostRemoveFrameset);
    case NAV_WORD_FRAME_SHOWN_ALONE: return reinterpret_cast<intptr_t>(&Frm_HostShowFrameAlone);
    default: return 0;
  }
}

intptr_t Word(BrowserInstance* browser, int32_t which) {
  if (which < 0 || which >= NAV_WORD_COUNT) return 0;
  auto* words = static_cast<NavWords*>(Find(browser, nullptr, &kWordsKey));
  return words != nullptr ? words->words[which] : DefaultWord(which);
}

void SetWord(BrowserInstance* browser, int32_t which, intptr_t value) {
  if (which < 0 || which >= NAV_WORD_COUNT || browser == nullptr) return;
  auto* words = static_cast<NavWords*>(Find(browser, nullptr, &kWordsKey));
  if (words == nullptr) {
    NavWords fresh{{&kWordsKey, ReleaseWords}, browser, {}, {}, {}};
    for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) fresh.words[i] = DefaultWord(i);
    for (int32_t list = 0; list < 2; ++list) {
      fresh.savedCreate[list] = List(browser, list)->postCreate;
      fresh.savedDestroy[list] = List(browser, list)->preDestroy;
    }
    words = static_cast<NavWords*>(Attach(browser, nullptr, &fresh, sizeof(fresh)));
    if (words == nullptr) return;
    for (int32_t list = 0; list < 2; ++list) {
      List(browser, list)->postCreate = ListCreated;
      List(browser, list)->preDestroy = ListDestroyed;
    }
  }
  words->words[which] = value;
}

// ---- Document items ----

// The frame's store and its focus come through the input code's calls of the frame, which the
// browser fills (programs whose tests fake the frame code keep their fakes).
ItemStore* Store(FrameRecord* frame) {
  const InputHostOps* ops = Inp_GetHostOps();
  return frame != nullptr && ops != nullptr && ops->itemStore != nullptr ? ops->itemStore(frame) : nullptr;
}

ArenaHandle ItemAt(ItemStore* store, int32_t index) {
  ArenaHandle h = Node_ItemListFirst(store);
  for (int32_t i = 0; h != 0 && i < index; ++i) h = Node_ItemListNext(store, h);
  return h;
}

int32_t ItemCount(FrameRecord* frame) {
  ItemStore* store = Store(frame);
  if (store == nullptr) return 0;
  int32_t count = 0;
  for (ArenaHandle h = Node_ItemListFirst(store); h != 0; h = Node_ItemListNext(store, h)) ++count;
  return count;
}

int32_t Item(FrameRecord* frame, int32_t index, NavItem* out) {
  ItemStore* store = Store(frame);
  const ArenaHandle h = store != nullptr && index >= 0 ? ItemAt(store, index) : 0;
  DocItem* record = h != 0 ? Node_Item(store, h) : nullptr;
  if (record == nullptr) return 0;
  // A form control's kind and whether it is disabled, from the frame's form model.
  const int32_t kind = Fmod_GetControlKind(&frame->view.layout, h);
  const uint32_t controlFlags = Fmod_IsItemDisabled(&frame->view.layout, h) != 0 ? 0x10u : 0u;
  *out = NavItem{static_cast<intptr_t>(h), record->flags, 0,          Rect{},
                 record->anchorX,          record->anchorY, kind >= 0 ? kind : -1, controlFlags};
  out->shown = Node_IsItemInView(store, h, 0, 0, &out->rect) != 0 ? 1 : 0;
  return 1;
}

CtlHandle FrameControl(FrameRecord* frame) {
  // The top frame fills its window; a child frame is where its content view control stands.
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  if (frame == nullptr || frame->parent == nullptr || ops == nullptr || ops->frameView == nullptr) return nullptr;
  return ops->frameView(frame);
}

ControlRegistry* Registry(BrowserInstance* browser) {
  return browser != nullptr && browser->controlRegistry != nullptr ? *browser->controlRegistry : nullptr;
}

const NavHostOps kOps = {
    .attach = Attach,
    .find = Find,
    .detach = Detach,
    .word = Word,
    .setWord = SetWord,
    .registry = Registry,
    .windowBrowser = [](WindowRecord* w) { return w != nullptr ? w->browser : nullptr; },
    .topFrame = [](WindowRecord* w) { return w != nullptr ? w->topFrame : nullptr; },
    .overrideFrame = [](WindowRecord*) -> FrameRecord* { return nullptr; },
    .focusFrame = [](WindowRecord* w) { return w != nullptr ? w->focusFrame : nullptr; },
    .windowScale = [](WindowRecord*) { return 256; },
    .rootHandle = [](WindowRecord* w) { return w != nullptr ? static_cast<void*>(w->controlGlue) : nullptr; },
    .hasSelection = [](WindowRecord* w) { return w != nullptr ? Brw_HasSelection(w->browser, w) : 0; },
    .setWindowFocus =
        [](WindowRecord*, FrameRecord* f, intptr_t item) {
          const InputHostOps* ops = Inp_GetHostOps();
          if (f != nullptr && ops != nullptr && ops->setFocus != nullptr) ops->setFocus(f, item, 0);
        },
    .frameWindow = [](FrameRecord* f) { return f != nullptr ? f->window : nullptr; },
    .frameParent = [](FrameRecord* f) { return f != nullptr ? f->parent : nullptr; },
    .firstChild = [](FrameRecord* f) { return f != nullptr ? f->firstChild : nullptr; },
    .nextSibling = [](FrameRecord* f) { return f != nullptr ? f->nextSibling : nullptr; },
    .frameFlags = [](FrameRecord* f) { return f != nullptr ? static_cast<uint32_t>(f->flags) : 0u; },
    .frameDepth = [](FrameRecord* f) { return f != nullptr ? f->depth : 0; },
    .frameControl = FrameControl,
    .frameScroll =
        [](FrameRecord* f, int32_t* x, int32_t* y) {
          *x = f != nullptr ? f->view.scrollX : 0;
          *y = f != nullptr ? f->view.scrollY : 0;
        },
    .documentSize =
        [](FrameRecord* f, int32_t* w, int32_t* h) {
          *w = f != nullptr ? f->view.documentWidth : 0;
          *h = f != nullptr ? f->view.documentHeight : 0;
        },
    .clientSize =
        [](FrameRecord* f, int32_t* w, int32_t* h) {
          *w = f != nullptr ? f->view.hostClientWidth : 0;
          *h = f != nullptr ? f->view.hostClientHeight : 0;
        },
    .scrollFrame = [](BrowserInstance* b, FrameRecord* f, int32_t x, int32_t y) { Brw_ScrollFrame(b, f, x, y); },
    .layoutFrame = [](LayoutContext* layout) { return layout != nullptr ? layout->frame : nullptr; },
    .isFocusedAt = [](FrameRecord*, int32_t, int32_t) { return 0; },
    .refreshItems =
        [](FrameRecord* f) {
          if (ItemStore* store = Store(f)) Node_RefreshPendingItems(store);
        },
    .itemCount = ItemCount,
    .item = Item,
    // An image map's areas stand in the item list as area items of their own.
    .inMapArea = [](FrameRecord*, intptr_t, int32_t, int32_t) { return 1; },
    .textBoxCount = [](FrameRecord*, intptr_t) { return 0; },
    .textBox = [](FrameRecord*, intptr_t, int32_t, Rect*) { return 0; },
    .focusedItem =
        [](FrameRecord* f) -> intptr_t {
          ItemStore* store = Store(f);
          return store != nullptr && store->frame != nullptr ? static_cast<intptr_t>(store->frame->focusedItem) : 0;
        },
    .isControlActive =
        [](CtlHandle control) {
          const InputHostOps* ops = Inp_GetHostOps();
          return ops != nullptr && ops->isControlActive != nullptr
                     ? ops->isControlActive(reinterpret_cast<intptr_t>(control))
                     : 0;
        },
};

[[maybe_unused]] const bool kInstalled = (Nav_SetHostOps(&kOps), true);

}  // namespace
