// A frame's presentation of its HTML document: the handler's frame table answered from the frame,
// binding and releasing the frame's observer, and the frame's content-observer calls that the
// frame step makes.
#include "browser/frame_presentation.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/doc_blink.h"
#include "browser/doc_marquee.h"
#include "graphics/canvas_element.h"
#include "graphics/decoder_registry.h"
#include "graphics/frame_view.h"
#include "browser/frame_events.h"
#include "browser/frame_images.h"
#include "browser/frame_layout_ops.h"
#include "browser/item_store.h"
#include "browser/loading.h"
#include "browser/navigator_plugins.h"
#include "browser/plugin_manager.h"
#include "browser/sheet_entries.h"
#include "browser/services/script_host.h"
#include "layout/image_resources.h"
#include "layout/driver_services.h"
#include "layout/lay_build.h"
#include "layout/restyle/style_apply.h"
#include "markup/html/doc_observer.h"
#include "markup/html/subresource_hooks.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_attr.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url.h"
#include "style/css_parser.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_link_sheets.h"
#include "style/html_style.h"

namespace {

FramePresentation* Presentation(FrameRecord* frame) { return &frame->presentation; }

DocItemStore* OpenStore(FrameRecord* frame) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  return store != nullptr && Sub_StoreOpen(store) ? store : nullptr;
}

const ViewHostOps* WindowViewHost(FrameRecord* frame) {
  return frame->window != nullptr ? static_cast<const ViewHostOps*>(frame->window->viewHostOps) : nullptr;
}

// What the handler reads of the frame on every step. The budget and the view's ready state keep
// the handler's defaults.
void DescribeForHandler(FrameRecord* frame, HdocFrameFacts* out) {
  FramePresentation* p = Presentation(frame);
  DocItemStore* store = OpenStore(frame);
  out->styles = p->stylesOpen ? &p->styles : nullptr;
  out->parser = store != nullptr ? store->sheetParser : nullptr;
  out->storeFlags = &p->storeFlags;
  out->frameFlags = &p->frameFlags;
  // Canvas elements get canvas records and boxes unless the host turned canvas off.
  const BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  const bool canvasOff = browser != nullptr && (browser->scriptHost.host.flags & HOST_FLAG_CANVAS_OFF) != 0;
  out->modeFlags = canvasOff ? 0u : static_cast<uint32_t>(HSTY_FRAME_CANVAS_SIZES);
  out->layoutModeFlags = static_cast<uint32_t>(frame->settings.words[SET_DERIVED]);
  out->windowFlags = 0;
  out->tableMode = 0;
  out->noImageWait = 0;
  const SubresourceManager* manager = store != nullptr ? store->manager : nullptr;
  out->focusablePlugins = manager != nullptr && (manager->options & SUB_OPT_FOCUSABLE_PLUGINS) != 0 ? 1 : 0;
  ViewRecord* view = &frame->view;
  int32_t width = 0, height = 0;
  View_GetClientSize(view, &width, &height);
  out->visibleBottom = view->scrollY + height;
  out->laidOutHeight = view->documentHeight;
}

// 1 while a sub-resource or a sheet of the document is still on its way.
int32_t PendingResources(FrameRecord* frame) {
  DocItemStore* store = OpenStore(frame);
  if (store == nullptr) return 0;
  return !Sub_ResourcesSettled(store) || Sub_SheetsPending(store, 0) != 0 ? 1 : 0;
}

int32_t BlockingSheets(FrameRecord* frame) {
  DocItemStore* store = OpenStore(frame);
  return store != nullptr ? Sub_SheetsPending(store, 0) : 0;
}

// A style element's text, handed back by the handler for its sheet entry.
int32_t FeedSheet(FrameRecord* frame, const char* text, int32_t length, int32_t charset, intptr_t sheet,
                  int32_t mode) {
  DocItemStore* store = OpenStore(frame);
  if (store == nullptr || sheet == 0) return -5;
  return Sub_FeedSheetText(store, static_cast<ArenaHandle>(static_cast<uintptr_t>(sheet)), text, length, charset,
                           mode);
}

// 1 while the sheet of a link or style element is still on its way (its entry active and enabled).
int32_t SheetLoading(FrameRecord* frame, ArenaHandle sheet) {
  DocItemStore* store = OpenStore(frame);
  if (store == nullptr || sheet == 0 || store->treeReady == 0) return 0;
  const TreeNode* node = Tree_GetNode(&store->tree, sheet);
  if (node == nullptr || node->parent != store->lists[ITEM_LIST_SHEETS]) return 0;
  return Sub_SheetPending(store, sheet) != 0 ? 1 : 0;
}

// An image element's load: the element's content item of the document's image resources, its
// address resolved against the document's base (resources are shared by URL; no address and the
// empty one have resources of their own that never load). 0, also when nothing loads (no store,
// a refused address), or -6 when the store's image state cannot be made.
// Whether the frame's document is an image shown as a document.
bool IsImageDocument(FrameRecord* frame) {
  const BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  const DocumentRecord* document = frame->docSet.current;
  return browser != nullptr && document != nullptr && document->kind != nullptr &&
         document->kind->handler == &browser->imageDocBuilder;
}

// The image of an image document: the element takes the document's own response (a copy of the
// frame's load) under the document's address; nothing is loaded again.
ArenaHandle DocumentImage(FrameRecord* frame, DocItemStore* store, ArenaHandle element) {
  LoadHandle* load = frame->currentLoad != nullptr ? Req_CloneHandle(frame->currentLoad) : nullptr;
  if (load == nullptr) return 0;
  const ArenaHandle resource = Rgeo_NewImageResource(store, Frm_GetDocUrl(frame), load, 0);
  if (resource == 0) {
    Req_FreeHandle(load);
    return 0;
  }
  store->flags |= ITEM_STORE_HAS_IMAGES;
  // A resource that gets no item goes with the store's images, its load with it.
  return Rgeo_FindOrAddItem(store, resource, 0, static_cast<intptr_t>(element), 0);
}

int32_t StartImageLoad(FrameRecord* frame, DocTree*, ArenaHandle element, const char* url, int32_t length, int32_t,
                       int32_t, ArenaHandle* record) {
  DocItemStore* store = OpenStore(frame);
  if (*record != 0 || store == nullptr || frame->docSet.current == nullptr) return 0;
  if (!Frm_OpenImages(store)) return -6;
  if (IsImageDocument(frame)) {
    *record = DocumentImage(frame, store, element);
    if (*record != 0) return 0;
  }
  ArenaHandle item = Frm_AddElementImage(store, url, length, element);
  // A refused address leaves the element an image item without a load, as a missing one does: it
  // keeps its given size and its alternative text. Without even that item memory ran out.
  if (item == 0 && url != nullptr) item = Frm_AddElementImage(store, nullptr, -1, element);
  if (item == 0) return -6;
  *record = item;
  return 0;
}

// A script element's external script, started by the load walk (an element a script inserted or
// gave a new address): its address resolved against the document and loaded as the tree builder
// loads its scripts. An empty or unresolvable address loads nothing (-8).
int32_t StartScriptLoad(FrameRecord* frame, DocTree*, ArenaHandle, const char* url, int32_t length,
                        intptr_t* resource) {
  *resource = 0;
  Atom address = nullptr;
  if (length <= 0) return -8;
  const int32_t resolved = Frm_ResolveDocumentUrl(frame, url, length, &address);
  if (resolved != 0 || address == nullptr) {
    if (address != nullptr) Atom_Release(address);
    return resolved == -6 ? -6 : -8;
  }
  const int32_t started = Sub_LoadScript(frame, address, resource);
  Atom_Release(address);
  return started == 0 ? 0 : started == -6 ? -6 : -8;
}

// 1 once the image item's load no longer holds the document up (done, failed or gone).
int32_t ImageDone(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = OpenStore(frame);
  return store == nullptr || Rgeo_IsItemResourceDone(store, record) ? 1 : 0;
}

// A list marker's image, asked for by the open walk before the item is built: the resource the
// marker's own look-up finds again by its address.
int32_t MarkerImage(FrameRecord* frame, const char* url, int32_t length, ArenaHandle* resource) {
  *resource = 0;
  DocItemStore* store = OpenStore(frame);
  if (store == nullptr || frame->docSet.current == nullptr) return 0;
  if (!Frm_OpenImages(store)) return -6;
  *resource = Rgeo_GetImageResourceForText(store, url, length, IMGCAT_MARKER);
  return 0;
}

int32_t ResourceDone(FrameRecord* frame, ArenaHandle resource) {
  DocItemStore* store = OpenStore(frame);
  return store == nullptr || Rgeo_IsResourceDone(store, resource) ? 1 : 0;
}

// ---- Meta elements and the refresh ----

constexpr uint32_t kUrlEqualAll = 127;  // every part of two addresses compared

BrowserInstance* BrowserOf(FrameRecord* frame) { return frame->window != nullptr ? frame->window->browser : nullptr; }

// What the loader's meta handling needs of the frame's document: its load, base address, charset
// and store flags.
MetaDocContext MetaContext(FrameRecord* frame) {
  MetaDocContext context{};
  BrowserInstance* browser = BrowserOf(frame);
  DocumentRecord* record = frame->docSet.current;
  context.frame = frame;
  context.load = frame->currentLoad;
  context.baseUrl = record != nullptr && record->baseUrl != nullptr ? record->baseUrl : Frm_GetDocUrl(frame);
  context.charset = record != nullptr ? Doc_TreeCharset(&record->tree) : 106;
  context.storeFlags = &Presentation(frame)->storeFlags;
  context.schemes = browser != nullptr ? &browser->schemes : nullptr;
  context.cookies = browser != nullptr ? &browser->fetchGlue.client.cookies : nullptr;
  return context;
}

// The attributes meta handling reads, copied out of the tree's pool (which moves when anything
// allocates): names and values in one block, described by the attribute array.
struct MetaCopy {
  MetaAttribute attributes[3];
  int32_t count;
  char* text;
};
constexpr const char* META_NAMES[3] = {"http-equiv", "name", "content"};

// 1 with the copy (an element without those attributes copies nothing), 0 when memory ran out.
int32_t CopyMetaAttributes(DocTree* tree, ArenaHandle element, MetaCopy* out) {
  out->count = 0;
  out->text = nullptr;
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (payload == nullptr || payload->firstChunk == 0) return 1;
  // Two passes, the size and then the copy. The payload may move when the block is allocated; its
  // chunk handle does not.
  const ArenaHandle firstChunk = payload->firstChunk;
  int32_t lengths[3] = {-1, -1, -1};
  auto scan = [&](char* into) {
    AttrIter iter;
    AttrEntry* entry = nullptr;
    const char* value = nullptr;
    int32_t valueLength = 0;
    if (!Attr_IterBegin(&iter, tree, firstChunk)) return;
    char* at = into;
    while (Attr_IterNext(&iter, &entry, &value, &valueLength)) {
      for (int32_t i = 0; i < 3; ++i) {
        const int32_t nameLength = static_cast<int32_t>(std::strlen(META_NAMES[i]));
        if (!Doc_NameRefMatches(&entry->name, META_NAMES[i], nameLength, -1, 0)) continue;
        const int32_t n = value != nullptr && valueLength > 0 ? valueLength : 0;
        if (into == nullptr) {
          if (lengths[i] < 0) lengths[i] = n;
        } else if (out->attributes[i].value == nullptr && n <= lengths[i]) {
          if (n > 0) std::memcpy(at, value, static_cast<size_t>(n));
          at[n] = 0;
          out->attributes[i] = MetaAttribute{META_NAMES[i], nameLength, at, n};
          at += n + 1;
        }
        break;
      }
    }
    Attr_IterEnd(&iter);
  };
  scan(nullptr);
  int64_t total = 0;
  for (int32_t n : lengths) total += n >= 0 ? n + 1 : 0;
  if (total == 0) return 1;
  out->text = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(total)));
  if (out->text == nullptr) return 0;
  for (MetaAttribute& a : out->attributes) a = MetaAttribute{};
  scan(out->text);
  // Compact the found ones to the front, in the order the loader searches them anyway.
  for (int32_t i = 0; i < 3; ++i) {
    if (out->attributes[i].value != nullptr) out->attributes[out->count++] = out->attributes[i];
  }
  return 1;
}

// A meta element of the document: robots, then the http-equiv instructions (refresh, cookies,
// cache directives, expiry). 1, or 0 when memory ran out.
int32_t ApplyMeta(FrameRecord* frame, DocTree* tree, ArenaHandle element) {
  MetaCopy copy;
  if (!CopyMetaAttributes(tree, element, &copy)) return 0;
  if (copy.count == 0) return 1;
  MetaDocContext context = MetaContext(frame);
  context.textCharset = Doc_StoredCharset(tree);
  const MetaElement meta{copy.attributes, copy.count};
  const int32_t ok = Ldr_ApplyMetaRobots(&context, &meta) && Ldr_ApplyMetaHttpEquiv(&context, &meta);
  Mem_Free(copy.text);
  return ok;
}

// The document is complete: a refresh header applies when no meta refresh is pending. A refresh to
// another address goes to the document store, whose count-down navigates the frame there; the
// frame's own refresh reloads its current load, which is right only for the document's address.
int32_t DocumentComplete(FrameRecord* frame) {
  MetaDocContext context = MetaContext(frame);
  if (!Ldr_ApplyRefreshHeader(&context)) return 0;
  DocItemStore* store = OpenStore(frame);
  BrowserInstance* browser = BrowserOf(frame);
  if (store != nullptr && browser != nullptr && frame->refreshDelay >= 0 && frame->refreshUrl != nullptr &&
      !Url_EqualHandles(&browser->schemes, frame->refreshUrl, Frm_GetDocUrl(frame), kUrlEqualAll)) {
    Sub_SetRefresh(store, frame->refreshUrl, frame->refreshDelay);
    Atom_Release(frame->refreshUrl);
    frame->refreshUrl = nullptr;
    frame->refreshDelay = -1;
  }
  return 1;
}

// What an object's data shows as: its type attribute's MIME code, else the one its address's file
// extension (after the last '.' of the path's last segment, before any query or fragment) names.
// An object's data is shown as an image when a decoder is registered for its MIME code.
bool ShownAsImage(BrowserInstance* browser, int32_t code) {
  return code >= 0 && Sub_FindDecoder(&browser->subresources.decoders, code) != nullptr;
}

int32_t ObjectDataType(FrameRecord* frame, const char* type, int32_t typeLength, const char* data, int32_t dataLength,
                       int32_t* image) {
  BrowserInstance* browser = BrowserOf(frame);
  if (browser == nullptr) return -1;
  MimeRegistry* mime = &browser->mime;
  int32_t code = -1;
  if (type != nullptr && typeLength > 0) {
    code = Mime_LookupCode(mime, type, typeLength, MIME_LOOKUP_NAME);
  } else if (data != nullptr && dataLength > 0) {
    int32_t end = 0;
    while (end < dataLength && data[end] != '?' && data[end] != '#') end++;
    int32_t dot = -1;
    for (int32_t i = end - 1; i >= 0 && data[i] != '/'; --i) {
      if (data[i] == '.') {
        dot = i;
        break;
      }
    }
    if (dot >= 0 && end - dot - 1 > 0) code = Mime_LookupCode(mime, data + dot + 1, end - dot - 1, MIME_LOOKUP_EXTENSION);
  }
  if (ShownAsImage(browser, code)) *image = 1;
  return code;
}

// Whether a plug-in module of the navigator's registry handles the MIME type name (or an object's
// class id, which modules register as a type of theirs).
int32_t PluginRegistered(FrameRecord* frame, const char* type, int32_t length) {
  BrowserInstance* browser = BrowserOf(frame);
  return browser != nullptr && Nav_MimeTypePlugin(&browser->navigator, type, length) != nullptr ? 1 : 0;
}

// Whether a module takes an object's data by its address: the suffix of the address's file name
// (before any query or fragment) among a module's suffixes.
int32_t PluginForAddress(FrameRecord* frame, const char* data, int32_t length) {
  BrowserInstance* browser = BrowserOf(frame);
  if (browser == nullptr) return 0;
  int32_t end = 0;
  while (end < length && data[end] != '?' && data[end] != '#') end++;
  for (int32_t i = end - 1; i >= 0 && data[i] != '/'; --i) {
    if (data[i] == '.') return Nav_SuffixPlugin(&browser->navigator, data + i + 1, end - i - 1) != nullptr ? 1 : 0;
  }
  return 0;
}

// An object's data requested as object data; its response tells what it is. A load that failed,
// or answered with an error status, shows nothing (the object's fallback content).
int32_t ObjectDataResponse(FrameRecord* frame, const char* data, int32_t dataLength, ArenaHandle* record,
                           int32_t* code, int32_t* image) {
  *code = -1;
  *image = 0;
  DocItemStore* store = OpenStore(frame);
  BrowserInstance* browser = BrowserOf(frame);
  if (store == nullptr || browser == nullptr) {
    *record = 0;
    return 0;
  }
  if (*record == 0) {
    const MetaDocContext context = MetaContext(frame);
    const int32_t requested = Sub_RequestObjectData(store, data, dataLength, context.baseUrl, record);
    if (requested == -6) return -6;
    if (requested != 0 || *record == 0) {
      *record = 0;
      return 0;
    }
  }
  int32_t mime = -1;
  if (Sub_ResourceReadyRecord(store, *record, &mime, nullptr) == 0) return -2;
  const SubresourceItem* item = Sub_GetResource(store, *record);
  const LoadEntry* entry = item != nullptr && item->load != nullptr ? item->load->entry : nullptr;
  const int32_t status = entry != nullptr ? entry->status : 0;
  const bool failed = entry == nullptr || entry->error != 0 || status >= 400;
  Sub_ReleaseResource(store, *record);
  *record = 0;
  if (failed || mime < 0) return 0;
  *code = mime;
  if (ShownAsImage(browser, mime)) *image = 1;
  return 0;
}

// An object's image item: its first bytes still awaited (1), showable (0) or not (-1).
int32_t ObjectImageState(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = OpenStore(frame);
  if (store == nullptr || store->imageState == nullptr) return -1;
  const ImageItem* item = Rgeo_Item(store, record);
  if (item == nullptr || item->type != IMGITEM_CONTENT) return -1;
  const ArenaHandle handle = Rgeo_ItemResource(store, record);
  const ImageResource* resource = handle != 0 ? Rgeo_Resource(store, handle) : nullptr;
  if (resource == nullptr || resource->url == nullptr) return -1;
  const LoadEntry* entry = resource->load != nullptr ? resource->load->entry : nullptr;
  if (entry == nullptr) return 0;
  constexpr uint32_t kHeard = ENTRY_COMPLETE | ENTRY_FAILED | ENTRY_ENDED | ENTRY_DATA_CHANGED | ENTRY_MIME_KNOWN;
  return (entry->flags & kHeard) == 0 ? 1 : 0;
}

// A link's address resolved against the document and looked up in the window class's visited store.
int32_t LinkVisited(FrameRecord* frame, const char* href, int32_t length) {
  WindowRecord* window = frame->window;
  VisitedStore* store = window != nullptr && window->windowClass != nullptr ? &window->windowClass->visited : nullptr;
  if (store == nullptr || store->count == 0) return 0;
  MetaDocContext context = MetaContext(frame);
  if (context.schemes == nullptr) return 0;
  Atom url = nullptr;
  int32_t charset = context.charset;
  const int32_t resolved = Attr_ConvertAndResolveUrl(&url, href, length, context.charset, context.baseUrl, nullptr,
                                                     context.schemes, &charset);
  if (resolved == -6) return -6;
  if (resolved != 0 || url == nullptr) return 0;
  const int32_t visited = Visit_Find(store, url) != nullptr ? 1 : 0;
  Atom_Release(url);
  return visited;
}

// A canvas element's record in the document's item store, with a context of that size. A record
// whose context cannot be made or sized stays without one (the box shows no canvas); only a record
// that cannot be made at all is out of memory.
int32_t MakeCanvas(FrameRecord* frame, ArenaHandle /*element*/, int32_t width, int32_t height, ArenaHandle* record) {
  *record = 0;
  DocItemStore* store = OpenStore(frame);
  if (store == nullptr) return 0;
  const ArenaHandle made = Cnv_NewElementRecord(store);
  if (made == 0) return -6;
  if (Cnv_AttachContext(store, made) == 0) Cnv_SetElementSize(store, made, width, height);
  *record = made;
  return 0;
}

// The root elements' overflow sets the view's scroll-bar modes, once per change: the view
// recomputes its client size each time.
void ViewOverflow(FrameRecord* frame, int32_t horizontal, int32_t vertical) {
  FramePresentation* p = Presentation(frame);
  if (p->overflow[0] == horizontal && p->overflow[1] == vertical) return;
  p->overflow[0] = horizontal;
  p->overflow[1] = vertical;
  View_SetOverflow(&frame->view, horizontal, vertical);
}

const HdocFrameOps kHandlerFrameOps = {
    .describe = DescribeForHandler,
    .pendingResources = PendingResources,
    .blockingSheets = BlockingSheets,
    .sheetLoading = SheetLoading,
    .imageDone = ImageDone,
    .markerImage = MarkerImage,
    .resourceDone = ResourceDone,
    .documentComplete = DocumentComplete,
    .applyMeta = ApplyMeta,
    .feedSheet = FeedSheet,
    .startImageLoad = StartImageLoad,
    .makePluginRecord = Frm_MakePluginRecord,
    .startPluginLoad = Frm_StartPluginLoad,
    .pluginRegistered = PluginRegistered,
    .startScriptLoad = StartScriptLoad,
    .makeCanvas = MakeCanvas,
    .releaseElementImages =
        [](FrameRecord* frame, ArenaHandle element, ArenaHandle keep) {
          Frm_ReleaseElementImages(OpenStore(frame), element, keep);
        },
    .collectImages =
        [](FrameRecord* frame, int32_t (*named)(void*, ArenaHandle, ArenaHandle), void* context) {
          Frm_CollectImages(OpenStore(frame), named, context);
        },
    .objectDataType = ObjectDataType,
    .objectDataResponse = ObjectDataResponse,
    .linkVisited = LinkVisited,
    .viewOverflow = ViewOverflow,
    .objectImageState = ObjectImageState,
    .pluginForAddress = PluginForAddress,
    .pluginLoadPending = Frm_PluginLoadPending,
    .detachPluginRecord = Frm_DetachPluginRecord,
    .releasePluginRecord = Frm_ReleasePluginRecord,
};

void CloseStyles(FrameRecord* frame) {
  FramePresentation* p = Presentation(frame);
  if (p->stylesOpen) Sty_FreeStore(&p->styles);
  p->stylesOpen = 0;
  if (p->fontsOpen) Sub_FreeFontRecords(&p->fontRecords);
  p->fontsOpen = 0;
  p->fonts = FontContext{};
  if (frame->view.layout.styles == &p->styles) frame->view.layout.styles = nullptr;
}

// What a restyle asks of the frame's view, through the layout driver's view calls (the view
// installs them): element rectangles, repaints and the scroll bars. A restyle that names the
// rectangle of its box (in document coordinates) has only that part of the view painted again; one
// without a rectangle repaints the view whole. The view paints on its own, so no paint bracket
// stays open.
void RepaintView(FrameRecord* frame) {
  const LayoutDriverCalls* calls = Box_GetDriverCalls();
  if (calls != nullptr && calls->repaintView != nullptr) calls->repaintView(&frame->view.layout);
}
void RepaintArea(FrameRecord* frame, const Rect* area) {
  if (area == nullptr || area->width <= 0 || area->height <= 0) {
    RepaintView(frame);
    return;
  }
  const Rect shown{area->x - frame->view.scrollX, area->y - frame->view.scrollY, area->width, area->height};
  Gfx_FrameInvalidateRect(frame, &shown);
}
const RestyleViewOps kRestyleViewOps = {
    .getBoxRect = [](FrameRecord* frame, ArenaHandle node, Rect* out) -> int32_t {
      return Box_GetElementRect(frame, reinterpret_cast<void*>(static_cast<uintptr_t>(node)), out);
    },
    .getClientRect = nullptr,
    .beginPaint = RepaintArea,
    .endPaint = nullptr,
    .invalidate = [](FrameRecord* frame, const Rect*) { RepaintView(frame); },
    .updateVScrollbar =
        [](FrameRecord* frame, int32_t force) {
          const LayoutDriverCalls* calls = Box_GetDriverCalls();
          if (calls != nullptr && calls->updateVScrollbar != nullptr) calls->updateVScrollbar(&frame->view.layout, force);
        },
    .updateHScrollbar =
        [](FrameRecord* frame, int32_t force) {
          const LayoutDriverCalls* calls = Box_GetDriverCalls();
          if (calls != nullptr && calls->updateHScrollbar != nullptr) calls->updateHScrollbar(&frame->view.layout, force);
        },
    .updateChildFrames =
        [](FrameRecord* frame) {
          const LayoutDriverCalls* calls = Box_GetDriverCalls();
          if (calls != nullptr && calls->updateChildFrames != nullptr) calls->updateChildFrames(&frame->view.layout);
        },
    .clampScrollPos = nullptr,
    .runDeferredRelayout = nullptr,
    .resetDocument = nullptr,
    .revealPendingTarget = [](FrameRecord* frame) {
      if (ItemStore* items = Frm_EventStore(frame)) Node_RevealPendingTarget(items);
    },
    .updateBlinkRects = [](FrameRecord* frame) {
      if (frame->itemStore != nullptr) Sub_UpdateBlinkRects(frame->itemStore);
    },
    // The marquees' items are collected again from the new layout when next moved.
    .resetAllMarquees = [](FrameRecord* frame) {
      if (frame->itemStore != nullptr) Sub_ResetMarqueeItems(frame->itemStore);
    },
    .restartBlinking = [](FrameRecord* frame, const Rect* rect) {
      if (frame->itemStore != nullptr) Sub_RestartBlinking(frame->itemStore, rect);
    },
    .releaseBlinkRecord = [](FrameRecord* frame, ArenaHandle node) {
      if (frame->itemStore != nullptr) Sub_DropBlinkElement(frame->itemStore, node);
    },
    .updateMarquee = [](FrameRecord* frame, ArenaHandle node) {
      if (frame->itemStore != nullptr) Sub_UpdateMarquee(frame->itemStore, Sub_FindMarquee(frame->itemStore, node), 0);
    },
    .zoomFactor = nullptr,
    .observerTakesRebuild = nullptr,
    .controlStyle = nullptr,
    .updateControl = nullptr,
};

}  // namespace

void Frm_InstallPresentation() {
  Hdoc_SetFrameOps(&kHandlerFrameOps);
  Frm_InstallViewerOps();
  Hdoc_SetSheetOps(Sub_HandlerSheetOps());
  Sty_SetRestyleViewOps(&kRestyleViewOps);
  Lay_InstallDocHandlerOps();
  Frm_InstallImageOps();
  Frm_InstallLayoutOps();
  Frm_InstallFrameRecordOps();
  Frm_InstallPluginOps();
}

DocObserver* Frm_PresentationObserver(FrameRecord* frame) {
  if (frame == nullptr || frame->view.layout.treeReady == 0) return nullptr;
  return &Presentation(frame)->observer;
}

int32_t Frm_BindPresentation(FrameRecord* frame, DocObserver* observer, DocumentRecord* record) {
  if (frame == nullptr || record == nullptr || observer != &Presentation(frame)->observer) return 0;
  LayoutContext* layout = &frame->view.layout;
  DocItemStore* store = OpenStore(frame);
  if (layout->treeReady == 0 || store == nullptr || store->sheetParser == nullptr) return 0;
  // A layout that holds another document's boxes keeps that document's style store: the view is
  // started again for each document it shows.
  if (layout->rootElement != 0 || layout->rootLayer != 0) return 0;
  FramePresentation* p = Presentation(frame);
  CloseStyles(frame);
  // The document's rule store starts with the built-in rules and the settings' sheets; the
  // document's own sheets follow as the item store delivers them.
  if (Css_ParseSheet(store->sheetParser) != 1 ||
      !Sty_InitStore(&p->styles, store->sheetParser, &STYLE_BUILTIN_DEFAULTS)) {
    return 0;
  }
  p->stylesOpen = 1;
  const ViewHostOps* host = WindowViewHost(frame);
  if (host != nullptr && host->fontSet != nullptr) {
    const int32_t charset = Doc_StoredCharset(&record->tree);
    p->fonts = FontContext{frame, host->fontSet, charset > 0 ? charset : CHARSET_UTF_8};
    Sub_InitFontRecords(&p->fontRecords);
    p->fontsOpen = 1;
  }
  p->storeFlags = 0;
  p->frameFlags = 0;
  p->overflow[0] = p->overflow[1] = -1;
  observer->view = &frame->view;
  observer->hostViewContext = frame->hostViewContext;
  observer->viewHost = host;
  observer->layout = layout;
  // The view's layout was started before the document existed: it learns its document now.
  layout->document = record;
  layout->styles = &p->styles;
  layout->items = frame->itemStore;
  // Background images are found while boxes are built: the store takes images from the start.
  if (!Frm_OpenImages(store)) return 0;
  layout->viewOps = host;
  layout->hostViewContext = frame->hostViewContext;
  frame->contentObserver = observer;
  return 1;
}

void Frm_ReleasePresentation(FrameRecord* frame, int32_t mode) {
  FramePresentation* p = Presentation(frame);
  Doc_DropObserver(&p->observer, mode);
  p->observer.layout = nullptr;
  frame->contentObserver = nullptr;
  CloseStyles(frame);
  Frm_FreeEventStore(frame);  // its items name the layout nodes of this document
  if (frame->view.layout.document != nullptr) frame->view.layout.document = nullptr;
}

// ---- The frame's content observer (frame_services.h) -------------------------------------------

int32_t Doc_AttachFrameObserver(FrameRecord* frame) {
  DocumentRecord* record = frame->docSet.current;
  if (record == nullptr) return 0;
  return Elem_StartDocObserver(record);
}

int32_t Obs_Step(void* observer) { return Doc_ObserverUpdate(static_cast<DocObserver*>(observer)) != 0 ? 1 : 0; }

void Obs_Stop(void* observer) { Doc_ObserverPoll(static_cast<DocObserver*>(observer)); }

void Obs_Drop(FrameRecord* frame, int32_t mode) { Frm_ReleasePresentation(frame, mode); }
