// Installs what key navigation (paint/nav/) needs of the browser before main, in every program that
// links the browser (cmake/tobrel.cmake links a library's install/ objects into its programs): its
// records in the browser's and the windows' keyed attachments, the words it chains (kept in a record
// of the browser's own attachments), frames with their scroll positions and sizes, scrolling and the
// selection.
#include "browser/browser.h"
#include "browser/host_api.h"
#include "foundation/containers/tree.h"
#include "paint/controls/control_manager.h"
#include "paint/nav/nav_host.h"

namespace {

const char kWordsKey = 0;

// The chained words of one browser.
struct NavWords {
  BrwAttachment header;
  intptr_t words[NAV_WORD_COUNT];
};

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

intptr_t Word(BrowserInstance* browser, int32_t which) {
  auto* words = static_cast<NavWords*>(Find(browser, nullptr, &kWordsKey));
  return words != nullptr && which >= 0 && which < NAV_WORD_COUNT ? words->words[which] : 0;
}

void SetWord(BrowserInstance* browser, int32_t which, intptr_t value) {
  if (which < 0 || which >= NAV_WORD_COUNT || browser == nullptr) return;
  auto* words = static_cast<NavWords*>(Find(browser, nullptr, &kWordsKey));
  if (words == nullptr) {
    NavWords fresh{{&kWordsKey, nullptr}, {}};
    words = static_cast<NavWords*>(Attach(browser, nullptr, &fresh, sizeof(fresh)));
    if (words == nullptr) return;
  }
  words->words[which] = value;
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
    .setWindowFocus = [](WindowRecord*, FrameRecord*, intptr_t) {},
    .frameWindow = [](FrameRecord* f) { return f != nullptr ? f->window : nullptr; },
    .frameParent = [](FrameRecord* f) { return f != nullptr ? f->parent : nullptr; },
    .firstChild = [](FrameRecord* f) { return f != nullptr ? f->firstChild : nullptr; },
    .nextSibling = [](FrameRecord* f) { return f != nullptr ? f->nextSibling : nullptr; },
    .frameFlags = [](FrameRecord* f) { return f != nullptr ? static_cast<uint32_t>(f->flags) : 0u; },
    .frameDepth = [](FrameRecord* f) { return f != nullptr ? f->depth : 0; },
    .frameControl = [](FrameRecord*) -> CtlHandle { return nullptr; },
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
    // The document items are not read yet: pointer moves nudge and find no target.
    .refreshItems = [](FrameRecord*) {},
    .itemCount = [](FrameRecord*) { return 0; },
    .item = [](FrameRecord*, int32_t, NavItem*) { return 0; },
    .inMapArea = [](FrameRecord*, intptr_t, int32_t, int32_t) { return 0; },
    .textBoxCount = [](FrameRecord*, intptr_t) { return 0; },
    .textBox = [](FrameRecord*, intptr_t, int32_t, Rect*) { return 0; },
    .focusedItem = [](FrameRecord*) -> intptr_t { return 0; },
    .isControlActive = [](CtlHandle) { return 0; },
};

[[maybe_unused]] const bool kInstalled = (Nav_SetHostOps(&kOps), true);

}  // namespace
