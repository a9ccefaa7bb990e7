// A frame's images: layout's image table answered from the frame (frame_images.h).
#include "browser/frame_images.h"

#include <algorithm>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/item_store.h"
#include "foundation/port/port_ticks.h"
#include "foundation/charsets/cs_types.h"
#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/render_items.h"
#include "markup/items/attr_value.h"
#include "markup/tree/dom_event_kind.h"
#include "paint/painter/text_paint.h"
#include "style/css_parser.h"

namespace {

BrowserInstance* BrowserOf(DocItemStore* store) {
  FrameRecord* frame = store->frame;
  return frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
}

// The image record of the store that holds the load, or 0.
ArenaHandle RecordOf(DocItemStore* store, LoadHandle* load) {
  if (load == nullptr) return 0;
  return Sub_ForEachResource(
      store, 0,
      [](ArenaHandle, SubresourceItem* item, void* context, int32_t) -> int32_t {
        return item->kind == SUBRES_IMAGE && item->load == static_cast<LoadHandle*>(context) ? 1 : 0;
      },
      load);
}

ImageSettings* Settings(DocItemStore* store) {
  static ImageSettings unmanaged{};
  return store->manager != nullptr ? &store->manager->imageSettings : &unmanaged;
}

void DescribeFrame(DocItemStore* store, ImageFrameFacts* out) {
  *out = ImageFrameFacts{};
  // Unless the window loads images by visibility, every image loads and decodes as soon as it is
  // known.
  out->visibleMargin = -1;
  out->zoom = 256;
  FrameRecord* frame = store->frame;
  if (frame == nullptr) return;
  if (frame->window != nullptr && frame->window->imageVisibleMargin >= 0)
    out->visibleMargin = frame->window->imageVisibleMargin;
  ViewRecord* view = &frame->view;
  int32_t width = 0, height = 0;
  View_GetClientSize(view, &width, &height);
  out->documentUrl = Frm_GetDocUrl(frame);
  out->clientWidth = width;
  out->clientHeight = height;
  out->scrollX = view->scrollX;
  out->scrollY = view->scrollY;
  out->visibleArea = Rect{view->scrollX, view->scrollY, width, height};
  out->layoutMode = frame->settings.words[SET_DERIVED];
  // Alternative texts are the tree's (UTF-8), measured and drawn in the document's default font.
  out->charset = CHARSET_UTF_8;
  FontRecordList* fonts = frame->presentation.fontsOpen ? &frame->presentation.fontRecords : nullptr;
  const FontRecord* font = fonts != nullptr ? Sub_FontRecordAt(fonts, fonts->defaultFont) : nullptr;
  if (font != nullptr) {
    out->font = font->hostFont;
    out->fontAscent = font->metrics.ascent;
    out->fontDescent = font->metrics.descent;
  }
}

// The load of an image: an image record of the store, requested like every sub-resource (vetted,
// shared by URL, counted in the frame's progress). The record lives as long as layout holds its load.
int32_t StartLoad(DocItemStore* store, Atom url, int32_t, LoadHandle** out) {
  *out = nullptr;
  ArenaHandle record = 0;
  const int32_t code = Sub_RequestResource(store, url, -1, &record);
  if (code == -6) return -6;
  if (code != 0 || record == 0) return code != 0 ? code : -2;
  if (!Sub_SetResourceKind(store, record, nullptr, SUBRES_IMAGE)) {
    Sub_ReleaseResource(store, record);
    return -8;
  }
  store->flags |= ITEM_STORE_HAS_IMAGES;
  SubresourceItem* item = Sub_GetResource(store, record);
  if (item == nullptr || item->load == nullptr) {
    Sub_ReleaseResource(store, record);
    return -2;
  }
  *out = item->load;
  return 0;
}

LoadHandle* FrameLoad(DocItemStore* store) {
  FrameRecord* frame = store->frame;
  return frame != nullptr && frame->currentLoad != nullptr ? Req_CloneHandle(frame->currentLoad) : nullptr;
}

void StopLoad(DocItemStore*, LoadHandle* load) {
  if (load != nullptr && !Req_IsComplete(load)) Req_CloseHandleSource(load);
}

// The record goes with its load; a copy of the frame's own load has no record and is freed alone.
void ReleaseLoad(DocItemStore* store, LoadHandle* load) {
  if (load == nullptr) return;
  const ArenaHandle record = RecordOf(store, load);
  if (record != 0)
    Sub_ReleaseResource(store, record);
  else
    Req_FreeHandle(load);
}

// The loads whose bodies a view holds locked: layout closes every view it opens, also those that
// found no body, so only the ones locked here are unlocked.
constexpr int32_t MAX_VIEWS = 16;
LoadHandle* g_viewed[MAX_VIEWS] = {};

bool Pin(LoadHandle* load) {
  for (LoadHandle*& slot : g_viewed) {
    if (slot == nullptr) {
      slot = load;
      return true;
    }
  }
  return false;
}

int32_t ViewLoad(DocItemStore*, LoadHandle* load, ImageLoadView* out) {
  *out = ImageLoadView{nullptr, 0, -1, -2, 0, 0, 0};
  LoadEntry* entry = load != nullptr ? load->entry : nullptr;
  if (entry == nullptr) return 0;
  out->complete = Req_IsComplete(load) ? 1 : 0;
  out->failed = (entry->flags & ENTRY_FAILED) != 0 ? 1 : 0;
  const LoadResponse* response = entry->response;
  if (response == nullptr) {
    if (out->failed) out->mime = -1;
    return out->failed;
  }
  out->mime = response->mime;
  out->expected = response->expected;
  out->errorDocument = entry->status >= 400 ? 1 : 0;
  if (response->body == nullptr || !Pin(load)) return out->complete;
  int32_t received = 0;
  out->data = Req_LockResponseBody(load, &received);
  out->available = out->data != nullptr ? received : 0;
  return 1;
}

void EndView(DocItemStore*, LoadHandle* load) {
  for (LoadHandle*& slot : g_viewed) {
    if (slot == load && load != nullptr) {
      slot = nullptr;
      Req_UnlockBody(load);
      return;
    }
  }
}

const DecoderRegistryEntry* FindDecoder(DocItemStore* store, int32_t mime) {
  return store->manager != nullptr ? Sub_FindDecoder(&store->manager->decoders, mime) : nullptr;
}

Atom StyleUrl(DocItemStore* store, uint32_t reference) {
  return store->sheetParser != nullptr ? Css_ReferenceAtom(store->sheetParser, reference) : nullptr;
}

Atom ResolveUrl(DocItemStore* store, const char* text, int32_t length) {
  BrowserInstance* browser = BrowserOf(store);
  FrameRecord* frame = store->frame;
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  if (browser == nullptr || frame == nullptr) return nullptr;
  // A frame without its document record yet resolves against the document's URL.
  const Atom base = document == nullptr            ? Frm_GetDocUrl(frame)
                    : document->baseUrl != nullptr ? document->baseUrl
                                                   : document->url;
  const int32_t charset = document != nullptr ? Doc_TreeCharset(&document->tree) : -1;
  const int32_t stored = document != nullptr ? Doc_StoredCharset(&document->tree) : -1;
  Atom resolved = nullptr;
  const int32_t code = Attr_ResolveUrl(&resolved, text, length, stored, charset, base, &browser->schemes, nullptr);
  if (code == 0 && resolved != nullptr) return resolved;
  if (resolved != nullptr) Atom_Release(resolved);
  // An address that does not resolve keeps its text: its load is refused like any unknown scheme.
  return code == -6 ? nullptr : Atom_Intern(text, length, 0);
}

// Document coordinates to the view's.
void Repaint(DocItemStore* store, const Rect* rect) {
  FrameRecord* frame = store->frame;
  if (frame == nullptr || rect == nullptr) return;
  const Rect shown{rect->x - frame->view.scrollX, rect->y - frame->view.scrollY, rect->width, rect->height};
  Gfx_FrameInvalidateRect(frame, &shown);
}

void FullRepaint(DocItemStore* store) {
  FrameRecord* frame = store->frame;
  if (frame == nullptr) return;
  int32_t width = 0, height = 0;
  View_GetClientSize(&frame->view, &width, &height);
  const Rect client{0, 0, width, height};
  Gfx_FrameInvalidateRect(frame, &client);
}

void RequestStep(DocItemStore* store) {
  if (BrowserInstance* browser = BrowserOf(store)) Brw_Wake(browser);
}

// An image element's load or error: queued in the frame's event store at the element's box, where its
// listeners and on* attribute run on the store's next step. Neither bubbles nor can be cancelled.
// The item's key is the element's document node. An image often ends before its element is laid
// out: the event waits for the box while the layout is still to come; an element the finished
// layout gave no box (not shown) hears nothing.
int32_t SendEvent(DocItemStore* store, ArenaHandle, intptr_t key, int32_t kind) {
  FrameRecord* frame = store->frame;
  if (frame == nullptr || frame->docSet.current == nullptr || key == 0) return 1;
  const ArenaHandle element = static_cast<ArenaHandle>(key);
  if (Frm_ElementBox(frame, element) == 0) {
    const bool laidOut = (frame->view.flags & VIEW_LAYOUT_PENDING) == 0 &&
                         (frame->view.layout.flags & LAYOUT_COMPLETE) != 0 && (frame->flags & FRAME_DOC_COMPLETE) != 0;
    return laidOut ? 1 : 0;
  }
  const int32_t domKind = kind == IMAGE_EVENT_LOAD ? DOM_EVENT_LOAD : DOM_EVENT_ERROR;
  // The element's item carries its on* texts and listeners; one made here binds the attributes.
  Frm_ElementItem(frame, element, 1);
  Frm_SendScriptEvent(frame, element, domKind, 0, 0, nullptr);
  return 1;
}

const ImageStoreOps kImageOps = {
    .stateSlot = [](DocItemStore* store) { return &store->imageState; },
    .settings = Settings,
    .layout = [](DocItemStore* store) -> LayoutContext* {
      return store->frame != nullptr ? &store->frame->view.layout : nullptr;
    },
    .frame = DescribeFrame,
    .now = [](DocItemStore*) { return Port_GetTicks(); },
    // The window's busy word belongs to the window's progress, which images do not drive yet.
    .setBusy = [](DocItemStore*, int32_t) { return 0; },
    .startLoad = StartLoad,
    .frameLoad = FrameLoad,
    .stopLoad = StopLoad,
    .releaseLoad = ReleaseLoad,
    .viewLoad = ViewLoad,
    .endView = EndView,
    .findDecoder = FindDecoder,
    .styleUrl = StyleUrl,
    .resolveUrl = ResolveUrl,
    .sendEvent = SendEvent,
    .repaint = Repaint,
    .endRepaint = [](DocItemStore*) {},
    .requestStep = RequestStep,
    .fullRepaint = FullRepaint,
    .fixedBackgrounds = [](DocItemStore*, int32_t) {},
    .textColour = [](DocItemStore* store, uint32_t colour, uint32_t background) {
      return Paint_ContrastColour(store->frame != nullptr ? &store->frame->view.layout : nullptr, colour, background);
    },
};

}  // namespace

void Frm_InstallImageOps() { Rgeo_SetImageStoreOps(&kImageOps); }

int32_t Frm_OpenImages(DocItemStore* store) {
  if (store == nullptr || !Sub_StoreOpen(store)) return 0;
  if (store->imageState != nullptr) return 1;
  if (!Rgeo_InitSpecialResources(store)) return 0;
  // The special resources' events wait for elements; there are none yet.
  Rgeo_SendPendingImageEvents(store);
  return 1;
}

void Frm_CloseImages(DocItemStore* store) {
  if (store != nullptr && store->imageState != nullptr) Rgeo_ReleaseSpecialResources(store, 1);
}

int32_t Frm_StepImages(DocItemStore* store) {
  if (store == nullptr || store->imageState == nullptr) return SUB_NO_BUDGET;
  const int32_t budget = store->manager != nullptr ? store->manager->decodeBudget : 0;
  const uint32_t deadline = Port_GetTicks() + static_cast<uint32_t>(std::max(budget, 0));
  int32_t delay = IMAGE_WAIT;
  // A step that wants to run again at once gets more slices while the budget lasts, and a bounded
  // number of them when the clock stands still.
  constexpr int32_t MAX_SLICES = 64;
  for (int32_t slice = 0; slice < MAX_SLICES; ++slice) {
    delay = Rgeo_StepImages(store);
    if (store->imageState == nullptr || delay != 0 || static_cast<int32_t>(Port_GetTicks() - deadline) >= 0) break;
  }
  return delay == IMAGE_WAIT ? SUB_NO_BUDGET : std::max(delay, 0);
}

int32_t Frm_ImagesSettled(DocItemStore* store) {
  if (store == nullptr || store->imageState == nullptr) return 1;
  // An element still waiting for its box to hear its image's event has not finished either.
  if ((store->imageState->flags & IMGSTORE_EVENTS_WAITING) != 0) return 0;
  // Images deferred by visibility wait for the layout to tell which of them are in view.
  const FrameRecord* frame = store->frame;
  const bool placing = frame != nullptr && frame->window != nullptr && frame->window->imageVisibleMargin >= 0 &&
                       ((frame->view.flags & VIEW_LAYOUT_PENDING) != 0 ||
                        (frame->view.layout.flags & LAYOUT_COMPLETE) == 0);
  for (ArenaHandle h = Rgeo_FirstResource(store); h != 0; h = Rgeo_NextSibling(store, h)) {
    const ImageResource* r = Rgeo_Resource(store, h);
    if (placing && r->state == IMGRES_NOT_LOADING && r->url != nullptr && Rgeo_FirstItem(store, h) != 0) return 0;
    // An image whose load or error was sent has finished, also while an animation goes on.
    if ((r->flags & (IMGRES_FAILED | IMGRES_DONE | IMGRES_ALL_DECODED | IMGRES_LOAD_FIRED | IMGRES_ERROR_FIRED)) != 0)
      continue;
    if (r->state == IMGRES_NOT_LOADING) continue;
    // A resource no element uses any more keeps its load for a later element; nobody waits for it
    // (its record's load, while it runs, is the store's to wait for).
    if (Rgeo_FirstItem(store, h) == 0) continue;
    if (r->state == IMGRES_FINISHED && (r->load == nullptr || Rgeo_IsResourceDone(store, h))) continue;
    return 0;
  }
  return 1;
}

namespace {

// The live content items of the store in tree order, each with its element, up to the callback.
template <typename Fn>
void ForEachContentItem(DocItemStore* store, Fn&& visit) {
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r)) {
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i)) {
      const ImageItem* item = Rgeo_Item(store, i);
      if (item->type != IMGITEM_CONTENT || (item->flags & IMGITEM_CANCELLED) || item->key == 0) continue;
      visit(i, static_cast<ArenaHandle>(item->key));
    }
  }
}

}  // namespace

// Releasing only marks the item: the tree keeps its nodes until the next images step, so the walk
// goes on over them.
void Frm_ReleaseElementImages(DocItemStore* store, ArenaHandle element, ArenaHandle keep) {
  if (store == nullptr || store->imageState == nullptr || element == 0) return;
  ForEachContentItem(store, [&](ArenaHandle item, ArenaHandle key) {
    if (key == element && item != keep) Rgeo_ReleaseItem(store, item);
  });
  if (BrowserInstance* browser = BrowserOf(store)) Brw_Wake(browser);
}

void Frm_CollectImages(DocItemStore* store, int32_t (*named)(void* context, ArenaHandle element, ArenaHandle item),
                       void* context) {
  if (store == nullptr || store->imageState == nullptr || named == nullptr) return;
  bool released = false;
  ForEachContentItem(store, [&](ArenaHandle item, ArenaHandle key) {
    if (named(context, key, item)) return;
    Rgeo_ReleaseItem(store, item);
    released = true;
  });
  if (released) {
    if (BrowserInstance* browser = BrowserOf(store)) Brw_Wake(browser);
  }
}

ArenaHandle Frm_AddElementImage(DocItemStore* store, const char* url, int32_t length, ArenaHandle element) {
  const ArenaHandle item =
      Rgeo_AddContentItemForText(store, url, url != nullptr ? length : -1, 0, static_cast<intptr_t>(element), 0);
  if (item == 0) return 0;
  const ImageResource* r = Rgeo_Resource(store, Rgeo_ItemResource(store, item));
  const uint32_t flags = r != nullptr ? r->flags : 0;
  if (flags & IMGRES_ERROR_FIRED) Rgeo_SendItemEvent(store, item, IMAGE_EVENT_ERROR);
  if (flags & IMGRES_LOAD_FIRED) Rgeo_SendItemEvent(store, item, IMAGE_EVENT_LOAD);
  return item;
}

void Frm_LoadVisibleImages(FrameRecord* frame) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  WindowRecord* window = frame != nullptr ? frame->window : nullptr;
  if (store == nullptr || store->imageState == nullptr || window == nullptr || window->imageVisibleMargin < 0) return;
  int32_t width = 0, height = 0;
  View_GetClientSize(&frame->view, &width, &height);
  // Item rectangles are in view coordinates; the margin is clamped so that the area stays finite.
  const int64_t m = std::min<int64_t>(window->imageVisibleMargin, 0x3fffffff);
  const Rect area{static_cast<int32_t>(-m), static_cast<int32_t>(-m),
                  static_cast<int32_t>(std::min<int64_t>(int64_t{width} + 2 * m, 0x7fffffff)),
                  static_cast<int32_t>(std::min<int64_t>(int64_t{height} + 2 * m, 0x7fffffff))};
  Rgeo_UpdateAllItems(store, &area, 1);
}
