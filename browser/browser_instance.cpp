// The browser instance: the order in which its members are built and torn down, keyed
// attachments, event data, the memory-recovery handler and reserve, and the host's setters.
#include "browser/browser.h"

#include <cstring>

#include "browser/doc_blink.h"
#include "browser/doc_marquee.h"
#include "browser/image_decode.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "graphics/font_choice.h"
#include "graphics/frame_view.h"
#include "graphics/pixel_format.h"
#include "browser/host_api.h"
#include "browser/frame_events.h"
#include "browser/frame_form_host.h"
#include "browser/frame_item_views.h"
#include "layout/box_tree.h"
#include "paint/input/hit_targets.h"
#include "paint/painter/selection.h"
#include "paint/view/view_record.h"
#include "browser/item_store.h"
#include "markup/items/item_store.h"
#include "browser/plugin_manager.h"
#include "browser/text_document.h"
#include "markup/html/frame_hooks.h"
#include "markup/html/html_builder_services.h"
#include "markup/html/subresource_hooks.h"
#include "net/idn.h"
#include "paint/controls/view_host.h"

namespace {

void WakeFromHttpClient(void* browser) { Brw_Wake(static_cast<BrowserInstance*>(browser)); }
void EventFromHttpClient(HttpTransaction* txn, Atom url, int32_t code, void* browser) {
  Brw_OnHttpEvent(txn, url, code, browser);
}
void TlsClosedFromHttpClient(SslConnection* connection, void* browser) { Brw_OnConnectionClosed(connection, browser); }

// Namespaces and their vocabularies; a failing registration ends the registering, unchecked. Each
// vocabulary names the namespace registered for it as its context.
void Brw_RegisterVocabularies(BrowserInstance* browser) {
  VocabRegistry* registry = &browser->vocabularies;
  NamespaceDesc descriptor;
  Doc_InitVocabRegistry(registry);
  Ser_DescribeHtmlNamespace(&descriptor, NS_KIND_HTML);
  const NamespaceDesc* html = Doc_RegisterNamespace(registry, &descriptor);
  if (html == nullptr || !Doc_RegisterHtmlVocab(registry, html)) return;
  Ser_DescribeXhtmlNamespace(&descriptor, NS_KIND_XHTML);
  const NamespaceDesc* xhtml = Doc_RegisterNamespace(registry, &descriptor);
  if (xhtml == nullptr || !Doc_RegisterHtmlAttrVocab(registry, xhtml)) return;
  Ser_DescribeXmlNamespace(&descriptor, NS_KIND_XML);
  const NamespaceDesc* xml = Doc_RegisterNamespace(registry, &descriptor);
  if (xml == nullptr || !Ser_RegisterXmlVocab(registry, xml)) return;
  // Any other namespace: the one reserved for namespace declarations, with the interned names.
  Ser_DescribeXmlnsNamespace(&descriptor, NS_KIND_XMLNS);
  const NamespaceDesc* any = Doc_RegisterNamespace(registry, &descriptor);
  if (any == nullptr) return;
  Ser_RegisterNamedVocab(registry, any);
}

// GIF, JPEG and PNG are filled and registered by graphics' own registration; MNG (over the PNG and
// JPEG records), WBMP, BMP and ICO follow in their order. Every registration can fail.
int32_t InitDecoders(BrowserInstance* browser) {
  DecoderRegistry* registry = &browser->subresources.decoders;
  if (!Img_RegisterDecoders(&browser->decoders, registry)) return 0;
  browser->displayFormat = browser->subresources.formatMap.displayFormat[PIXFMT_XRGB8888];
  Img_InitMngOps(&browser->mngDecoder, &browser->decoders.png, &browser->decoders.jpeg);
  if (!Sub_RegisterDecoder(registry, MIME_VIDEO_MNG, &browser->mngDecoder)) return 0;
  Img_InitWbmpOps(&browser->wbmpDecoder);
  if (!Sub_RegisterDecoder(registry, MIME_IMAGE_WBMP, &browser->wbmpDecoder)) return 0;
  Img_InitBmpOps(&browser->bmpDecoder);
  if (!Sub_RegisterDecoder(registry, MIME_IMAGE_BMP, &browser->bmpDecoder)) return 0;
  Img_InitIcoOps(&browser->icoDecoder);
  return Sub_RegisterDecoder(registry, MIME_IMAGE_ICO, &browser->icoDecoder);
}

// The preference block's operations installed by the player; none until it installs them.
const BrwPrefBlockOps* g_prefBlockOps = nullptr;

// What markup asks of the frames, installed as its frame hooks.
int32_t FrameCharsetHook(FrameRecord* frame, int32_t which) { return Frm_GetCharset(frame, which); }

// Text written by a script while no parse was open becomes the frame's pending load.
int32_t FrameLoadDataHook(FrameRecord* frame, Atom url, int32_t mimeType, MemHandle text, int32_t length,
                          int32_t charset, uint32_t flags, LoadHandle** request) {
  *request = nullptr;
  if (length < 0 || (text == nullptr && length > 0)) return 0;
  const uint8_t* bytes = text != nullptr ? static_cast<const uint8_t*>(Mem_Lock(text)) : nullptr;
  const int32_t ok = Frm_LoadData(frame, url, mimeType, bytes, length, charset, static_cast<int32_t>(flags));
  if (text != nullptr) Mem_Unlock(text);
  if (!ok) return 0;
  *request = frame->pendingLoad;
  return 1;
}

int32_t IsKind6ForFrame(HostRequest* request, intptr_t frame) {
  return request->kind == 6 && request->words[0] == frame ? 1 : 0;
}

int32_t FrameScriptStateHook(FrameRecord* frame, DocFrameScriptState* out) {
  BrowserInstance* browser = frame->window != nullptr ? frame->window->browser : nullptr;
  out->pendingRequest = frame->scriptRequest;
  out->requestState = frame->scriptRequestState;
  out->hostRequestQueued = 0;
  if (browser != nullptr) {
    const RequestFilter filter = {FILTER_TEST, reinterpret_cast<intptr_t>(frame),
                                  reinterpret_cast<intptr_t>(&IsKind6ForFrame), 0};
    out->hostRequestQueued = Brw_FindRequest(&browser->requests, &filter) != 0 ? 1 : 0;
  }
  return 1;
}

uint32_t* FrameBrowserFlags(FrameRecord* frame) {
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  return browser != nullptr ? &browser->flags : nullptr;
}

// The browser's switches the tree builder reads: the look-ahead scanner (the document start option).
void BrowserParseFactsHook(FrameRecord* frame, HtmlBrowserFacts* facts) {
  const uint32_t* flags = FrameBrowserFlags(frame);
  if (flags != nullptr) facts->flags |= *flags & BRW_DOC_START_OPTION;
}

// A base element's target: the frame keeps its own reference, replacing the one before.
void FrameBaseTargetHook(FrameRecord* frame, Atom target) {
  if (target != nullptr) Atom_Retain(target);
  if (frame->baseTarget != nullptr) Atom_Release(frame->baseTarget);
  frame->baseTarget = target;
}

const DocFrameHooks kFrameHooks = {
    .getCharset = FrameCharsetHook,
    .loadData = FrameLoadDataHook,
    .scriptState = FrameScriptStateHook,
    // A frame whose view has a layout presents its HTML document through its observer.
    .observer = Frm_PresentationObserver,
    .bindObserver = Frm_BindPresentation,
    .browserFlags = FrameBrowserFlags,
    .setBaseTarget = FrameBaseTargetHook,
    // The tree builder's facts of the frame, and of the browser's switches.
    .parseFacts = Frm_FillParseFacts,
    .browserParseFacts = BrowserParseFactsHook,
    .reportDocumentKind = Frm_ReportDocumentKindHook,
    .resetForReparse = Frm_ResetForReparseHook,
    .setCaption = Frm_SetCaptionFromText,
    .setStyleQuirks = Frm_SetDocumentQuirks,
    .navigateToAlternate = Frm_NavigateToAlternateDocument,
    .flagWord = Frm_FrameFlagWord,
};

// What layout asks of a frame: its view, item store and current document, the document's style
// store and fonts while the frame presents it, and the layout-mode flags of its settings. Frames
// keep no blink records yet.
void DescribeFrameForLayout(FrameRecord* frame, LayoutFrameFacts* out) {
  out->hostViewContext = frame->hostViewContext;
  out->view = &frame->view;
  out->items = frame->itemStore;
  out->document = frame->docSet.current;
  out->layoutMode = static_cast<uint32_t>(frame->settings.words[SET_DERIVED]);
  FramePresentation* presentation = &frame->presentation;
  out->styles = presentation->stylesOpen ? &presentation->styles : nullptr;
  out->viewOps = frame->window != nullptr ? static_cast<const ViewHostOps*>(frame->window->viewHostOps) : nullptr;
  // Style resolution: the presentation's font context and records, the zoom switches and
  // font-size limits of the settings. Without a host font table styles are not resolved.
  out->fonts = presentation->fontsOpen ? &presentation->fonts : nullptr;
  out->fontRecords = presentation->fontsOpen ? &presentation->fontRecords : nullptr;
  out->zoomFlags = frame->settings.words[SET_FLAGS] & 3;
  // Sizing: the zoom factor, and the flag word's zoom switches (bits 0 and 1, its two zoom factors
  // in force) with its fit-to-width switch (bit 2), which squeezes boxes into the available width.
  // Its bits 7 and 8 mean other things here and stay out. The image mode word is the image
  // settings word (flag 8: a complete image takes its size from style again). No settings word
  // restricts sides or scales images: both keep their defaults (none).
  out->sizing.zoomFactor = frame->settings.words[SET_ZOOM];
  out->sizing.zoomFlags = static_cast<uint32_t>(frame->settings.words[SET_FLAGS]) & SETTINGS_ZOOM_FLAGS;
  out->sizing.imageSettings = static_cast<uint32_t>(frame->settings.words[SET_IMAGE_MODE]);
  // Sizes relative to the view: its layout size and its client size.
  out->sizing.layoutWidth = frame->view.layoutWidth;
  out->sizing.layoutHeight = frame->view.layoutHeight;
  View_GetClientSize(&frame->view, &out->sizing.clientWidth, &out->sizing.clientHeight);
  out->dotsPerInch = 96;
  out->minFontSize = frame->settings.words[SET_MIN_FONT];
  out->maxFontSize = frame->settings.words[SET_MAX_FONT];
}

// An embedded frame that follows its content takes the size of its child's laid-out document;
// any other (and one whose child has no document size yet) keeps its default size.
int32_t EmbeddedFrameContentSize(LayoutContext* context, ArenaHandle item, int32_t* width, int32_t* height) {
  FrameItemFacts facts{};
  if (context->frame == nullptr || !Frm_FrameItemFacts(context->frame, item, &facts)) return LAYOUT_EMBED_NO_SIZE;
  if ((facts.layout->switches & FRAME_ITEM_FOLLOWS_CONTENT) == 0 || facts.child == nullptr) return LAYOUT_EMBED_NO_SIZE;
  const ViewRecord* view = &facts.child->view;
  if (view->documentWidth <= 0 || view->documentHeight <= 0) return LAYOUT_EMBED_NO_SIZE;
  *width = view->documentWidth;
  *height = view->documentHeight;
  return LAYOUT_EMBED_OWN_SIZE;
}

int32_t ScaleFrameLength(FrameRecord* frame, int32_t which, int32_t length) {
  return which == 2 ? Frm_ScaleBySecondZoom(frame, length) : Frm_ScaleByZoom(frame, length);
}

const LayoutFrameOps kLayoutFrameOps = {
    .describe = DescribeFrameForLayout, .ensureBlink = Frm_EnsureBlink, .scaleByZoom = ScaleFrameLength, .marqueeRecord = Frm_MarqueeRecord, .marqueeItem = nullptr, .addFixedLayer = nullptr};

// Font sizes follow the frame's zoom switches and its font-size limits.
int32_t FrameZoomFlags(FrameRecord* frame) { return frame->settings.words[SET_FLAGS] & 3; }
void FrameFontLimits(FrameRecord* frame, int32_t* minimum, int32_t* maximum) {
  *minimum = frame->settings.words[SET_MIN_FONT];
  *maximum = frame->settings.words[SET_MAX_FONT];
}
const FontFrameOps kFontFrameOps = {.zoomFlags = FrameZoomFlags,
                                    .fontLimits = FrameFontLimits,
                                    .scaleByZoom = Frm_ScaleByZoom,
                                    .scaleBySecondZoom = Frm_ScaleBySecondZoom,
                                    .unscaleByZoom = Frm_UnscaleByZoom,
                                    .unscaleBySecondZoom = Frm_UnscaleBySecondZoom};

// What the control toolkit asks of the browser: view slots, the registry's holder, frame and
// window facts, painting, scrolling and the injectors. Hit testing a frame's document for a control
// and zoomed frame painting come with the painter; a window shows no second frame in place of its
// top frame yet.
void SetRegistryHolder(BrowserInstance* browser, ControlRegistry** holder) { browser->controlRegistry = holder; }
ControlRegistry** GetRegistryHolder(BrowserInstance* browser) {
  return browser != nullptr ? browser->controlRegistry : nullptr;
}
int32_t FrameHasDocument(FrameRecord* frame) { return frame != nullptr && frame->docSet.current != nullptr ? 1 : 0; }
uint32_t FrameFlags(FrameRecord* frame) { return frame != nullptr ? static_cast<uint32_t>(frame->flags) : 0; }
WindowRecord* FrameWindow(FrameRecord* frame) { return frame != nullptr ? frame->window : nullptr; }
uint32_t WindowFlags(WindowRecord* window) { return window != nullptr ? static_cast<uint32_t>(window->flags) : 0; }
FrameRecord* WindowTopFrame(WindowRecord* window) { return window != nullptr ? window->topFrame : nullptr; }
// The window's control glue is the one-word record that holds its root.
ControlRoot* WindowRoot(WindowRecord* window) {
  if (window == nullptr || window->controlGlue == nullptr) return nullptr;
  return *static_cast<ControlRoot**>(window->controlGlue);
}
// The content view control that the host made for the frame's view.
CtlHandle FrameViewControl(FrameRecord* frame) {
  return frame != nullptr ? reinterpret_cast<CtlHandle>(frame->hostViewContext) : nullptr;
}

// The hit-target flags of a frame's item, as its layout finds the item's box.
uint32_t ItemTargetFlags(FrameRecord* frame, ArenaHandle item) {
  if (frame == nullptr || item == 0) return 0;
  TargetInfo target{};
  const uint32_t flags = Inp_FindTargetFrame(&frame->view.layout, item, 0, 0, &target) != 0 ? target.flags : 0;
  Inp_ReleaseTargetInfo(&target);
  return flags;
}
// The document item an embedded view stands for is a plug-in instance of the browser's manager.
void SetItemSize(FrameRecord* frame, intptr_t item, int32_t width, int32_t height) {
  if (frame == nullptr || frame->manager == nullptr || frame->manager->browser == nullptr) return;
  Plg_SetInstanceSize(&frame->manager->browser->plugins, reinterpret_cast<PluginInstance*>(item), width, height);
}

const ControlBrowserOps kControlBrowserOps = {.setViewSlot = Brw_SetViewHostTables,
                                              .setRegistryHolder = SetRegistryHolder,
                                              .getRegistryHolder = GetRegistryHolder,
                                              .wake = Brw_Wake,
                                              .paintFrameRect = Brw_PaintFrameRect,
                                              .paintFrameZoomed = nullptr,
                                              .scrollFrame = Brw_ScrollFrame,
                                              .refreshFrame = Brw_RefreshFrame,
                                              .hitTestFrame = Frm_HitTestControl,
                                              .frameHasDocument = FrameHasDocument,
                                              .frameFlags = FrameFlags,
                                              .frameWindow = FrameWindow,
                                              .windowFlags = WindowFlags,
                                              .windowTopFrame = WindowTopFrame,
                                              .windowOverrideFrame = nullptr,
                                              .windowRoot = WindowRoot,
                                              .frameView = FrameViewControl,
                                              .postControlEvent = nullptr,
                                              .injectKeyDown = Brw_InjectKeyDown,
                                              .injectKeyUp = Brw_InjectKeyUp,
                                              .injectPointerMove = Brw_InjectPointerMove,
                                              .injectPointerDown = Brw_InjectPointerDown,
                                              .injectPointerUp = Brw_InjectPointerUp,
                                              .injectWheel = Brw_InjectWheel,
                                              .injectDoubleClick = Brw_InjectDoubleClick,
                                              .injectContextMenu = Brw_InjectContextMenu,
                                              .injectClick = Brw_InjectClick,
                                              .postTargetChange = Brw_PostTargetChange,
                                              .itemTargetFlags = ItemTargetFlags,
                                              .setItemSize = SetItemSize};

// What a frame's view asks of its frame: the browser's layout settings, the frame's view and
// parent, its focus history and its dispatch depth. The rest waits for the parts that use it.
const LayoutConfig* ViewLayoutConfig(FrameRecord* frame) {
  return frame != nullptr && frame->manager != nullptr && frame->manager->browser != nullptr
             ? &frame->manager->browser->layout
             : nullptr;
}
ViewRecord* ViewOfFrame(FrameRecord* frame) { return frame != nullptr ? &frame->view : nullptr; }
FrameRecord* ParentOfFrame(FrameRecord* frame) { return frame != nullptr ? frame->parent : nullptr; }
int32_t FrameFocusHistory(FrameRecord* frame) {
  return frame != nullptr && (frame->focusedNode != nullptr || frame->previousFocusedNode != nullptr) ? 1 : 0;
}
void AddDispatchDepth(FrameRecord* frame, int32_t delta) {
  if (frame != nullptr) frame->paintNesting += delta;
}
LoadHandle* CurrentLoad(FrameRecord* frame) { return frame != nullptr ? frame->currentLoad : nullptr; }
int32_t ExchangeDispatchDepth(FrameRecord* frame, int32_t value) {
  if (frame == nullptr) return 0;
  const int32_t old = frame->paintNesting;
  frame->paintNesting = value;
  return old;
}
// The view's client rectangle: the visible area, the room of a hidden elastic bar included.
void LoadClientRect(FrameRecord* frame, Rect* out) {
  *out = Rect{0, 0, 0, 0};
  View_GetClientSize(&frame->view, &out->width, &out->height);
}
// A host-driven window paints when its host flushes the dirty list: a repaint only adds the area
// (the whole client area when none is given, the room of a hidden bar included) to the frame's
// view's dirty list.
void RepaintHost(FrameRecord* frame, const Rect* rect) {
  if (frame == nullptr) return;
  Rect area{};
  if (rect != nullptr) area = *rect;
  else LoadClientRect(frame, &area);
  Gfx_FrameInvalidateRect(frame, &area);
}
// A form-control box's item names its form record's host control, an embedded frame's its frame
// record with the child frame; other replaced kinds have no records here yet.
int32_t ReplacedItem(FrameRecord* frame, uint32_t kind, ArenaHandle item, ViewReplacedItem* out) {
  if (kind == BOX_FORM_CONTROL) return Frm_ReplacedControlItem(frame, item, out);
  if (kind == BOX_EMBEDDED_FRAME) return Frm_ReplacedFrameItem(frame, item, out);
  return 0;
}
// The control of the focused element of a frame that takes its window's input: the window's focus
// frame, inside the active frame when one is active.
intptr_t FocusedControl(FrameRecord* frame, intptr_t* hostContext, intptr_t* viewContext) {
  WindowRecord* window = frame != nullptr ? frame->window : nullptr;
  if (window == nullptr || window->focusFrame != frame) return 0;
  if (window->activeFrame != nullptr && !Frm_IsAncestorOrSelf(window->activeFrame, frame)) return 0;
  LayoutContext* layout = &frame->view.layout;
  const ArenaHandle element = Inp_GetKeyTarget(layout);
  const intptr_t control = element != 0 ? Inp_GetControlBox(layout, element, nullptr) : 0;
  if (control == 0) return 0;
  *hostContext = window->hostContext;
  *viewContext = frame->hostViewContext;
  return control;
}
// After a layout pass the items of the frame's document have their chains and rectangles again,
// within the document's new extent (the directional searches and the visible area keep to it).
void UpdateImageBoxes(FrameRecord* frame, ArenaHandle within) {
  Sub_UpdateImageBoxes(frame, reinterpret_cast<void*>(static_cast<uintptr_t>(within)));
}

void RefreshPendingItems(FrameRecord* frame) {
  ItemStore* items = Frm_EventStore(frame);
  if (items == nullptr) return;
  items->frame->documentWidth = frame->view.documentWidth;
  items->frame->documentHeight = frame->view.documentHeight;
  Node_RefreshPendingItems(items);
}
// Content types handed to the host reach the browser's host-handled content list, its content
// handler registry and its request queue.
ContentHandlerRegistry* HandlerRegistry(BrowserInstance* browser) { return &browser->contentHandlers; }
BrowserInstance* RegistrationBrowser(HostContentRegistration* registration) {
  return reinterpret_cast<BrowserInstance*>(registration->record.owner);
}
const HostTypeOps kHostTypeOps = {.addRegistration = Brw_TaskAdd,
                                  .handlerRegistry = HandlerRegistry,
                                  .findDefaultHandler = Mime_FindDefaultHandler,
                                  .addDefaultHandler = Mime_AddDefaultHandler,
                                  .bindHandler = Mime_BindHandler,
                                  .registrationBrowser = RegistrationBrowser,
                                  .postOpen = Brw_PostHostContentStart,
                                  .postClose = Brw_PostHostContentFinish};

void SetSelectingFrame(FrameRecord* frame) {
  if (frame->window != nullptr) Win_SetSelectingFrame(frame->window, frame);
  else Sel_Clear(&frame->view.layout, 1);
}
const ViewFrameOps kViewFrameOps = {.layoutConfig = ViewLayoutConfig,
                                    .view = ViewOfFrame,
                                    .parent = ParentOfFrame,
                                    .scrollModes = nullptr,
                                    .options = nullptr,
                                    .defaultMarginX = nullptr,
                                    .hasFocusHistory = FrameFocusHistory,
                                    .addDispatchDepth = AddDispatchDepth,
                                    .refreshPendingItems = RefreshPendingItems,
                                    .repaintHost = RepaintHost,
                                    .visibleClientRect = nullptr,
                                    .setChildContentSize = Frm_SetChildContentSize,
                                    .walkNext = nullptr,
                                    .showChildArea = nullptr,
                                    .paintFrame = nullptr,
                                    .minTextContrast = nullptr,
                                    .itemStoreFlags = Frm_ItemStoreFlags,
                                    .replacedItem = ReplacedItem,
                                    .paintEmbed = nullptr,
                                    .focusOutlines = nullptr,
                                    .layoutWindowFlags = nullptr,
                                    .hasNoLoad = nullptr,
                                    .sizeEmbeddedFrames = Frm_SizeInlineFrames,
                                    .updateImageBoxes = UpdateImageBoxes,
                                    // Marquees
                                    .updateMarquee = Frm_MarqueeLaidOut,
                                    .focusedControl = FocusedControl,
                                    .exchangeDispatchDepth = ExchangeDispatchDepth,
                                    .shiftNativeControls = nullptr,
                                    .resetDocument = nullptr,
                                    .currentLoad = CurrentLoad,
                                    .focusElement = Frm_FocusFragmentElement,
                                    .revealFocusedItem = nullptr,
                                    .setSelectingFrame = SetSelectingFrame};

// The frame drawing calls reach the frame's fields and its window's view-host table.
int32_t DescribeFrameForDrawing(FrameRecord* frame, FrameViewFacts* out) {
  WindowRecord* window = frame->window;
  *out = FrameViewFacts{
      .ops = window != nullptr ? static_cast<const ViewHostOps*>(window->viewHostOps) : nullptr,
      .hostView = frame->hostViewContext,
      .hostFrame = frame->hostViewKey,
      .windowContext = window != nullptr ? window->hostContext : 0,
      .browser = frame->manager != nullptr ? reinterpret_cast<intptr_t>(frame->manager->browser) : 0,
      .flags = &frame->flags,
      .paintNesting = &frame->paintNesting,
      .clip = &frame->effectiveClip,
      .client = &frame->clientRect,
      .parent = frame->parent,
      .top = window != nullptr ? window->topFrame : nullptr};
  return 1;
}
int32_t DescribeWindowForDrawing(WindowRecord* window, WindowViewFacts* out) {
  *out = WindowViewFacts{.ops = static_cast<const ViewHostOps*>(window->viewHostOps),
                         .hostContext = window->hostContext,
                         .browser = reinterpret_cast<intptr_t>(window->browser)};
  return 1;
}
const FrameViewOps kFrameViewOps = {.describe = DescribeFrameForDrawing,
                                    .describeWindow = DescribeWindowForDrawing,
                                    .loadClientRect = LoadClientRect};

// The XML document builder's poster: the record goes to the host as a source notice carrying the
// error's code. The queue owns it from here (it frees it itself when it cannot take the request).
int32_t PostXmlParseError(void* host, int32_t /*kind*/, NamedSource* source) {
  Brw_PostSourceNotice(static_cast<BrowserInstance*>(host), source->code, source);
  return 1;
}

}  // namespace

void Brw_NoOp(void*) {}

void Brw_SetPrefBlockOps(const BrwPrefBlockOps* ops) { g_prefBlockOps = ops; }
const BrwPrefBlockOps* Brw_GetPrefBlockOps() { return g_prefBlockOps; }

void Brw_ResetPrefs(BrowserInstance* browser) {
  if (g_prefBlockOps != nullptr) {
    g_prefBlockOps->reset(browser);
    return;
  }
  std::memset(&browser->prefs, 0, sizeof browser->prefs);
}

// Without the player's block no word holds a text, so there is nothing to release.
void Brw_ReleasePrefs(BrowserInstance* browser) {
  if (g_prefBlockOps != nullptr) g_prefBlockOps->release(browser);
}

// Without the player's block, the words the browser core reads get the values under which it runs
// plainly: no cache purging, no cookie switch, sub-resource value 1, no minimum poll delay, no
// document or HTTP events, decoded images kept, no limit on a window's step, and windows at 100 %
// zoom as the player's defaults have them (a zoom word of 0 would scale every length to nothing).
void Brw_ApplyDefaultPrefs(BrowserInstance* browser) {
  if (g_prefBlockOps != nullptr) {
    g_prefBlockOps->applyDefaults(browser);
    return;
  }
  intptr_t* v = browser->prefs.values;
  v[PREF_CACHE_PURGE_MODE] = 0;
  v[PREF_COOKIE_SWITCH] = 0;
  v[PREF_SUBRESOURCE_VALUE] = 1;
  v[PREF_MIN_POLL_DELAY] = -1;
  v[PREF_DOCUMENT_EVENTS] = 0;
  v[PREF_HTTP_EVENT_MASK] = 0;
  v[PREF_KEEP_DECODED_IMAGES] = 1;
  v[PREF_WINDOW_STEP_LIMIT] = BRW_IDLE;
  v[PREF_WIN_ZOOM] = 256;
  v[PREF_WIN_ZOOM2] = 256;
  v[PREF_TEXTAREA_COLUMNS] = 20;
  v[PREF_TEXTAREA_ROWS] = 2;
}

int32_t Brw_Init(BrowserInstance* browser) {
  if (browser == nullptr) return 0;
  // 1. Flags, preference words, image work.
  browser->flags = 0;
  browser->flagsSpare = 0;
  Pref_InitBrowserBlock(browser);
  browser->imageWork = 0;
  // 2. The browser arena and the attachment root.
  if (!Tree_Init(&browser->arena)) return 0;
  browser->attachmentRoot = Tree_NewNode(&browser->arena, 1);
  if (browser->attachmentRoot == 0) return 0;
  // 3. The default script group, the shared configuration's first word.
  browser->docConfig.defaultScriptGroup = 1;
  // 4. Registries.
  if (!Mime_InitRegistry(&browser->mime, &browser->arena)) return 0;
  if (!Url_InitSchemes(&browser->schemes, &browser->arena)) return 0;
  // The URL library converts international host names through networking's conversions.
  Idn_InstallConverters();
  if (!Brw_InitContentRegistry(&browser->contentHandlers, browser)) return 0;
  // 5. Parse-driver settings.
  ParseDriverSettings* settings = &browser->parseSettings;
  Ldr_ParseSettingsInit(settings, &browser->docConfig.defaultScriptGroup, &browser->mime);
  settings->forcedCharset = -1;
  settings->detectionGroup = 1;
  // The markup vocabulary and a document's own charset come from a quick scan of its first bytes.
  settings->markupHook = Ldr_SniffDocumentKind;
  settings->documentCharsetHook = Ldr_SniffMetaCharset;
  // 6. TLS.
  if (!Ssl_InitContext(&browser->ssl, Port_GetTicks())) return 0;
  // 7. Load manager.
  if (!Req_InitManager(&browser->loadManager, reinterpret_cast<intptr_t>(&Brw_NoOp), browser, &browser->mime,
                       &browser->schemes))
    return 0;
  Ldr_InitTypingDriver(&browser->loadTyping, settings);
  browser->loadManager.parseDriver = &browser->loadTyping.hooks;
  // 8. Fetch glue.
  FetchGlue* glue = &browser->fetchGlue;
  if (!Ldr_InitFetchGlue(glue, &browser->mime, &browser->schemes)) return 0;
  glue->loadManager = &browser->loadManager;
  // 9. The three built-in loaders.
  if (!Ldr_InitDataLoader(&browser->builtinLoaders[0], &browser->mime, &browser->schemes)) return 0;
  if (!Ldr_InitAboutLoader(&browser->builtinLoaders[1], &browser->mime, &browser->schemes)) return 0;
  if (!Ldr_InitFileLoader(&browser->builtinLoaders[2], &browser->mime, &browser->schemes)) return 0;
  // 10. Fetch hooks: redirects and credentials ask the host; a closed fetch withdraws its requests.
  Ldr_SetRedirectHook(glue, Brw_OnFetchRedirect, browser);
  Ldr_SetAuthHook(glue, Brw_OnFetchAuth, browser);
  Ldr_SetClosedHook(glue, Brw_OnFetchClosed, browser);
  // 11. In-memory scheme, multipart handler, loader variants; the client's TLS link.
  Req_InitSchemeOps(&browser->memorySchemeOps, reinterpret_cast<intptr_t>(&browser->mime),
                    reinterpret_cast<intptr_t>(&browser->schemes));
  Mpart_InitHandler(&browser->multipart, browser);
  Ldr_InitDocSetA(&browser->variantLoaders[0], browser);
  Ldr_InitDocSetB(&browser->variantLoaders[1], browser);
  Ldr_InitSavedSetHandler(&browser->variantLoaders[2], browser);
  Ldr_InstallPartList();
  glue->client.connections.sockets.ssl = &browser->ssl;
  // 12. HTTP client callbacks.
  Http_SetEventCallback(&glue->client, EventFromHttpClient, browser);
  Http_SetWakeHook(&glue->client, WakeFromHttpClient, browser);
  Http_SetTlsClosedHook(&glue->client, TlsClosedFromHttpClient, browser);
  // 13. Markup readers.
  Xml_InitXmlScanner(&browser->xmlScanner);
  Xml_InitParser(&browser->saxParser, &browser->xmlScanner.base);
  Wbxml_InitDecoderStream(&browser->wbxmlDecoder);
  Wbxml_InitSource(&browser->wbxmlSource, &browser->wbxmlDecoder);
  // An XML document's fatal parse error reaches the host as a source notice.
  Xml_SetHostRequestPoster(PostXmlParseError, browser);
  // 14. Vocabularies.
  Brw_RegisterVocabularies(browser);
  // 15. Document configuration and the document-kind handlers; markup's documents reach their
  // frames through the frame hooks.
  Doc_SetFrameHooks(&kFrameHooks);
  // Their sheets, scripts and image decoders reach the frame's item store.
  Doc_SetSubresourceHooks(Sub_BuilderHooks());
  Doc_InitTextRef(&browser->vocabText, &browser->vocabularies);
  // The node store every frame's document set draws its further records from.
  Doc_InitDocPool(&browser->docPool, browser->docRecords, DOC_POOL_RECORDS, browser, &browser->vocabText,
                  &browser->loadManager, &browser->parseSettings);
  Doc_InitParseConfig(&browser->parseConfig, &browser->docConfig.defaultScriptGroup);
  Xml_InitHtmlScanner(&browser->htmlScanner);
  // The builders read the tokenizer's time budget per call through the browser's budget word.
  browser->contentParserBudget = -1;
  // Reading order leads the item chains the arrows and paging walk; the tab order is built beside
  // it, so that the Tab mover (which asks for the other chains) follows tab indexes and skips
  // disabled controls.
  browser->navigationMode = NAV_MODE_ALWAYS_TAB;
  browser->standaloneEnv = DocStandaloneEnv{browser, &browser->vocabText, &browser->loadManager, &browser->parseSettings,
                                            &browser->schemes, &browser->parseConfig, &browser->vocabularies,
                                            &browser->contentParserBudget, &browser->saxParser,
                                            Mime_LookupCode(&browser->mime, "text/xml", 8, MIME_LOOKUP_NAME),
                                            &browser->mime, &browser->docConfig.defaultScriptGroup};
  Html_InitTreeBuilder(&browser->htmlTreeBuilder, &browser->schemes, &browser->parseConfig, &browser->parseSettings,
                       &browser->vocabularies, &browser->contentParserBudget, &browser->htmlScanner, &browser->mime,
                       &browser->docConfig.defaultScriptGroup);
  browser->htmlTreeBuilder.options |= HTML_OPTION_XML_SYNTAX | HTML_OPTION_NAMESPACES;
  if (!Ldr_InitTextDocHandler(&browser->plainTextHandler, reinterpret_cast<intptr_t>(&browser->parseConfig),
                              reinterpret_cast<intptr_t>(&browser->vocabularies),
                              reinterpret_cast<intptr_t>(&browser->htmlScanner),
                              reinterpret_cast<intptr_t>(browser)))
    return 0;
  Html_InitPlainBuilder(&browser->imageDocBuilder, &browser->schemes, &browser->parseConfig, &browser->parseSettings,
                        &browser->vocabularies, &browser->contentParserBudget, &browser->htmlScanner, &browser->mime,
                        &browser->docConfig.defaultScriptGroup);
  browser->docObserver = DocKindHooks{.documentOpened = Elem_StartDocObserver, .nodeSizer = Elem_NodeDataSize};
  browser->htmlDocumentKind = DocKindBinding{&browser->htmlTreeBuilder, &browser->docObserver};
  Html_InitBuilderSet(&browser->builderSet, &browser->schemes, &browser->parseConfig, &browser->parseSettings,
                      &browser->vocabularies, &browser->contentParserBudget, &browser->mime, &browser->docConfig.defaultScriptGroup);
  Html_InitNodeSizer(&browser->viewerBinding);
  // Each handler is registered with the size of its session state.
  Html_AddBuilderSlot(&browser->builderSet, 10, &browser->htmlTreeBuilder, static_cast<int32_t>(DOC_SESSION_PRIVATE_SIZE),
                      nullptr);
  Html_AddBuilderSlot(&browser->builderSet, 12, &browser->plainTextHandler, static_cast<int32_t>(sizeof(TextDocContext)),
                      nullptr);
  // 16. Content handlers.
  if (!Brw_BindContentHandlers(browser)) return 0;
  // 17. Sub-resources, layout, view and the script host.
  Hdoc_InitHandler(&browser->defaultDocHandler, nullptr);
  // The event document handler: the viewer documents' presentation, the HTML handler with eleven
  // slots of its own.
  Hdoc_InitViewerHandler(&browser->viewerDocHandler);
  Frm_InstallPresentation();
  Frm_InstallEventHooks();
  Sub_InitManager(&browser->subresources, &browser->docConfig, Css_LookupProperty);
  browser->subresources.hooks.loadOpen = Brw_OnSubresourceLoad;
  Sub_SetPreferenceValue(&browser->subresources, browser->prefs.values[PREF_SUBRESOURCE_VALUE]);
  Box_InitLayoutConfig(&browser->layout);
  browser->layout.embeddedSize = EmbeddedFrameContentSize;
  Box_SetFrameOps(&kLayoutFrameOps);
  Gfx_SetFontFrameOps(&kFontFrameOps);
  Ctl_SetBrowserOps(&kControlBrowserOps);
  View_SetFrameOps(&kViewFrameOps);
  Host_SetTypeOps(&kHostTypeOps);
  Frm_InstallFontRegistry();
  Frm_InstallCanvasHost();

  Gfx_SetFrameViewOps(&kFrameViewOps);
  View_InitBrowserState(&browser->view);
  browser->layout.windowManager = &browser->plugins;
  Brw_ScriptCalls()->initScriptTable(&browser->scriptHost, browser);
  browser->defaultDocHandler.navigateHook = Brw_ScriptCalls()->runJavascriptUrl;
  // 18. Image decoders.
  if (!InitDecoders(browser)) return 0;
  // 19. Frames, history, visited store, window classes, plug-ins, host content.
  Frm_InitManager(&browser->frames, browser, browser->frames.poolRecords, &browser->loadManager, &browser->docPool,
                  reinterpret_cast<intptr_t>(&browser->view), reinterpret_cast<intptr_t>(&browser->layout));
  browser->frames.subresources = &browser->subresources;
  Hist_InitSettings(&browser->history, nullptr);
  Vis_InitStore(&browser->visited);
  if (!Win_InitClass(&browser->firstClass, &browser->frames, &browser->history, &browser->visited)) return 0;
  browser->windowCount = 0;
  if (!Win_InitRestrictedClass(&browser->secondClass, &browser->frames, &browser->history, &browser->visited))
    return 0;
  Ldr_InitStandalone(&browser->loaderRecord, browser);
  if (!Plg_InitManager(&browser->plugins, browser)) return 0;
  Nav_InitRegistry(&browser->navigator);
  if (!Brw_HostContentInit(&browser->hostContent, browser)) return 0;
  // 20. Expired page and request queue.
  browser->expiredPage = Str_NewHandleFromCStr(BRW_EXPIRED_PAGE);
  if (browser->expiredPage == nullptr) return 0;
  if (!Brw_InitRequestQueue(&browser->requests, browser, &browser->arena)) return 0;
  // 21. Loader variants; no wake callback yet.
  Ldr_ClearBrowserWords(browser);
  Ldr_InitSavedSet(&browser->variants, browser);
  browser->wakeCallback = nullptr;
  browser->wakeContext = nullptr;
  // 22. The memory reserve.
  browser->reserve = Mem_NewHandle(BRW_RESERVE_SIZE);
  if (browser->reserve == nullptr) return 0;
  // 23. Default preferences.
  Pref_ApplyDefaults(browser);
  // 24. Memory recovery.
  Mem_AddOomHandler(Brw_RecoverMemory, browser);
  // 25. No load hook; no sleep count-down yet.
  browser->loadHook = nullptr;
  browser->loadHookContext = nullptr;
  browser->lastSleepTick = BRW_NO_TICK;
  browser->busySteps = 0;
  browser->busySince = 0;
  browser->steppingWindow = nullptr;
  return 1;
}

void Brw_Destroy(BrowserInstance* browser) {
  if (browser == nullptr) return;
  Sub_ShutdownModules(&browser->subresources);
  Mem_RemoveOomHandler(Brw_RecoverMemory, browser);
  if (browser->reserve != nullptr) {
    Mem_FreeHandle(browser->reserve);
    browser->reserve = nullptr;
  }
  if (browser->expiredPage != nullptr) {
    Mem_FreeHandle(browser->expiredPage);
    browser->expiredPage = nullptr;
  }
  Ldr_FreeStandalone(&browser->loaderRecord);
  Ldr_FreeBrowserWords(browser);
  Xml_SetHostRequestPoster(nullptr, nullptr);
  Brw_FreeRequestQueue(&browser->requests);
  Brw_HostContentFree(&browser->hostContent);
  Plg_FreeManager(&browser->plugins);
  Nav_FreeRegistry(&browser->navigator);
  Win_FreeClass(&browser->secondClass);
  Win_FreeClass(&browser->firstClass);
  Img_ClearBmpOps(&browser->bmpDecoder);
  Img_ClearOps(&browser->icoDecoder);
  Sub_FreeManager(&browser->subresources);
  Html_FreeTreeBuilder(&browser->htmlTreeBuilder);
  Ldr_FreeTextDocHandler(&browser->plainTextHandler);
  Wbxml_FreeSource(&browser->wbxmlSource);
  Mpart_FreeHandler(&browser->multipart);
  Ldr_FreeDocSetHandler(&browser->variantLoaders[2]);
  Ldr_FreeDocSetHandler(&browser->variantLoaders[1]);
  Ldr_FreeDocSetHandler(&browser->variantLoaders[0]);
  Ldr_FreeFetchGlue(&browser->fetchGlue);
  Req_FreeManager(&browser->loadManager);
  Ssl_DestroyContext(&browser->ssl);
  Brw_FreeContentRegistry(&browser->contentHandlers);
  Mime_FreeRegistry(&browser->mime);
  Brw_DetachAll(browser, browser->attachmentRoot);
  Tree_FreeSubtree(&browser->arena, browser->attachmentRoot);
  browser->attachmentRoot = 0;
  Arena_Destroy(&browser->arena);
  Pref_FreeBrowserBlock(browser);
}

// Frees what can be freed when an allocation fails; never allocates.
int32_t Brw_RecoverMemory(void* context, int32_t size) {
  BrowserInstance* browser = static_cast<BrowserInstance*>(context);
  if (browser == nullptr) return 0;
  intptr_t purgeMode = browser->prefs.values[PREF_CACHE_PURGE_MODE];
  if (purgeMode == 2 || (purgeMode == 1 && browser->imageWork != 1)) {
    if (Cache_PurgeStore(&browser->fetchGlue.cache)) return 1;
  }
  if (browser->prefs.values[PREF_KEEP_DECODED_IMAGES] == 0 && browser->imageWork != 1) {
    WindowRecord* head = browser->firstClass.ringHead;
    WindowRecord* window = head;
    const Rect empty = {};
    while (window != nullptr) {
      for (FrameRecord* frame = window->topFrame; frame != nullptr; frame = Frm_NextInTree(window->topFrame, frame)) {
        DocItemStore* store = frame->itemStore;
        if (store != nullptr && (store->flags & ITEM_STORE_HAS_IMAGES) != 0 && Rgeo_UpdateAllItems(store, &empty, 0))
          return 1;
      }
      window = window->next;
      if (window == head) break;
    }
  }
  WindowRecord* stepping = browser->steppingWindow;
  int32_t code = browser->imageWork == 1 ? NOTIFY_MEMORY_LOW_IMAGES : NOTIFY_MEMORY_LOW;
  Brw_PostNotify(browser, stepping != nullptr ? 1 : 0, stepping, code, nullptr, size);
  return 0;
}

// Attachments.

ArenaHandle Brw_FindAttachment(BrowserInstance* browser, const void* key, ArenaHandle owner) {
  if (browser == nullptr || owner == 0) return 0;
  TreeCursor cursor;
  ArenaHandle found = 0;
  if (Tree_CursorInit(&browser->arena, owner, &cursor)) {
    for (void* payload = Tree_CursorFirstChild(&browser->arena, &cursor); payload != nullptr;
         payload = Tree_CursorNext(&browser->arena, &cursor)) {
      if (static_cast<BrwAttachment*>(payload)->key == key) {
        found = cursor.node;
        break;
      }
    }
  }
  List_IterEnd(&browser->arena, &cursor);
  return found;
}

// The new record is allocated before the old one goes, so that running out of memory keeps the old.
ArenaHandle Brw_Attach(BrowserInstance* browser, const void* record, int32_t size, ArenaHandle owner) {
  if (browser == nullptr || record == nullptr || owner == 0 || size < static_cast<int32_t>(sizeof(BrwAttachment)))
    return 0;
  const void* key = static_cast<const BrwAttachment*>(record)->key;
  ArenaHandle node = Tree_NewNode(&browser->arena, size);
  if (node == 0) return 0;
  std::memcpy(Tree_GetPayload(&browser->arena, node), record, static_cast<size_t>(size));
  ArenaHandle old = Brw_FindAttachment(browser, key, owner);
  if (old != 0) Brw_Detach(browser, old);
  Tree_InsertBefore(&browser->arena, owner, 0, node);
  return node;
}

void Brw_Detach(BrowserInstance* browser, ArenaHandle handle) {
  if (browser == nullptr || handle == 0) return;
  // The record's page stays pinned while its release callback runs, which may allocate.
  TreeCursor cursor;
  if (Tree_CursorInit(&browser->arena, handle, &cursor)) {
    BrwAttachment* header = static_cast<BrwAttachment*>(Tree_CursorMove(&browser->arena, handle, &cursor));
    if (header != nullptr && header->release != nullptr) header->release(header);
  }
  List_IterEnd(&browser->arena, &cursor);
  Tree_FreeSubtree(&browser->arena, handle);
}

void Brw_DetachAll(BrowserInstance* browser, ArenaHandle owner) {
  if (browser == nullptr || owner == 0) return;
  for (;;) {
    TreeNode* node = Tree_GetNode(&browser->arena, owner);
    if (node == nullptr || node->firstChild == 0) return;
    Brw_Detach(browser, node->firstChild);
  }
}

// Event data.

ArenaHandle Brw_NewEventData(BrowserInstance* browser) {
  if (browser == nullptr) return 0;
  ArenaHandle node = Tree_NewNode(&browser->arena, sizeof(BrwEventData));
  if (node == 0) return 0;
  static_cast<BrwEventData*>(Tree_GetPayload(&browser->arena, node))->references = 1;
  return node;
}

int32_t Brw_AddEventEntry(BrowserInstance* browser, ArenaHandle data, Atom name, intptr_t value,
                          BrwEventReleaseFn release, intptr_t extra) {
  if (browser == nullptr || data == 0) return 0;
  ArenaHandle node = Tree_NewNode(&browser->arena, sizeof(BrwEventEntry));
  if (node == 0) return 0;
  BrwEventEntry* entry = static_cast<BrwEventEntry*>(Tree_GetPayload(&browser->arena, node));
  *entry = {.name = name, .value = value, .release = release, .extra = extra};
  Tree_InsertBefore(&browser->arena, data, 0, node);
  return 1;
}

void Brw_RetainEventData(BrowserInstance* browser, ArenaHandle handle) {
  if (browser == nullptr || handle == 0) return;
  static_cast<BrwEventData*>(Tree_GetPayload(&browser->arena, handle))->references += 1;
}

void Brw_ReleaseEventData(BrowserInstance* browser, ArenaHandle handle) {
  if (browser == nullptr || handle == 0) return;
  BrwEventData* data = static_cast<BrwEventData*>(Tree_GetPayload(&browser->arena, handle));
  if (data->references-- != 1) return;
  for (;;) {
    ArenaHandle child = Tree_GetNode(&browser->arena, handle)->firstChild;
    if (child == 0) break;
    BrwEventEntry entry = *static_cast<BrwEventEntry*>(Tree_GetPayload(&browser->arena, child));
    Tree_FreeSubtree(&browser->arena, child);
    if (entry.name != nullptr) Atom_Release(entry.name);
    if (entry.release != nullptr) entry.release(browser, entry.value, entry.extra);
  }
  Tree_FreeSubtree(&browser->arena, handle);
}

// Host setters.

int32_t Brw_RegisterSchemeLoader(BrowserInstance* browser, int32_t schemeId, const LoadSourceOps* ops) {
  if (browser == nullptr || schemeId == -1 || ops == nullptr) return 0;
  return Req_RegisterScheme(&browser->loadManager, schemeId, ops);
}

void Brw_SetViewHostTables(BrowserInstance* browser, int32_t slot, const void* viewHostOps, const void* viewHostOps2) {
  if (browser == nullptr || slot < 0 || slot >= BRW_VIEW_SLOTS) return;
  browser->viewHostTables[slot] = {viewHostOps, viewHostOps2};
}

namespace {
int32_t PreStartFromGlue(FetchRecord* fetch, Atom url, int32_t method, PostBody* postBody, void* browser) {
  return Brw_OnFetchPreStart(fetch, url, method, postBody, browser);
}
}  // namespace

void Brw_SetLoadHook(BrowserInstance* browser, BrwLoadHookFn function, void* context) {
  if (browser == nullptr) return;
  browser->loadHook = function;
  browser->loadHookContext = context;
  Ldr_SetPreStartHook(&browser->fetchGlue, PreStartFromGlue, browser);
}

int32_t Brw_SetUserAgent(BrowserInstance* browser, const char* text) {
  if (browser == nullptr || text == nullptr) return 0;
  MemHandle copy = Str_NewHandleFromCStr(text);
  if (copy == nullptr) return 0;
  Plg_SetUserAgent(&browser->plugins, copy);
  Atom atom = Atom_InternCStr(text);
  if (atom == nullptr) return 0;
  int32_t set = Http_SetIdentification(&browser->fetchGlue.client, atom);
  Sub_ModulesChain(&browser->subresources, 0, reinterpret_cast<intptr_t>(atom));
  // Scripts read the same text as navigator.userAgent (the script host's navigator text 0).
  ScriptHostTable* scripts = &browser->scriptHost;
  if (scripts->callbacks.setNavigatorText != nullptr &&
      scripts->callbacks.setNavigatorText(scripts, 0, reinterpret_cast<intptr_t>(atom)) == 0)
    set = 0;
  Atom_Release(atom);
  return set;
}

int32_t Brw_SetDocumentText(BrowserInstance* browser, int32_t option, const char* text) {
  if (browser == nullptr) return 0;
  MemHandle copy = nullptr;
  if (text != nullptr) {
    copy = Str_NewHandleFromCStr(text);
    if (copy == nullptr) return 0;
  }
  Sub_ModulesChain(&browser->subresources, option, reinterpret_cast<intptr_t>(copy));
  return 1;
}

void Brw_SetImageFormatWord(BrowserInstance* browser, int32_t index, int32_t value) {
  if (browser == nullptr) return;
  Gfx_SetWordAt(&browser->subresources.formatMap, index, value);
}

MemHandle Brw_DecodeImageData(BrowserInstance* browser, int32_t mimeCode, const uint8_t* data, int32_t length) {
  if (browser == nullptr || data == nullptr || length <= 0) return nullptr;
  const DecoderRegistryEntry* entry = Sub_FindDecoder(&browser->subresources.decoders, mimeCode);
  if (entry == nullptr || entry->record == nullptr) return nullptr;
  ImageDecoderOps* ops = entry->record;
  if (ops->create == nullptr || ops->decode == nullptr || ops->destroy == nullptr) return nullptr;
  MemHandle decoder = ops->create(ops);
  if (decoder == nullptr) return nullptr;
  MemHandle image = Gfx_ImageCreate(&browser->subresources.formatMap);
  int32_t ok = 0;
  if (image != nullptr) {
    // The whole image is at hand, so every call sees all of it (no size limit); a decoder that
    // makes no progress is given up after a bounded number of calls. A finished result with bit 1
    // set is a failure, not a picture.
    int32_t result = IMG_DECODE_MORE;
    for (int32_t round = 0; round < 64 && (result & IMG_DECODE_DONE) == 0; ++round)
      result = ops->decode(decoder, image, data, length, length, -1, -1);
    ok = (result & IMG_DECODE_ERROR) == IMG_DECODE_DONE && Gfx_ImagePeekFrameCount(image) > 0;
  }
  ops->destroy(decoder);
  if (!ok && image != nullptr) {
    Gfx_ImageFree(image);
    image = nullptr;
  }
  return image;
}

int32_t Brw_LoadBuiltinImage(BrowserInstance* browser, int32_t slot, int32_t mimeCode, const uint8_t* data,
                             int32_t length) {
  if (browser == nullptr || slot < 0 || slot > 2) return 0;
  MemHandle image = Brw_DecodeImageData(browser, mimeCode, data, length);
  if (image == nullptr) return 0;
  if (!Gfx_ImageConvertFrames(image)) {
    Gfx_ImageFree(image);
    return 0;
  }
  MemHandle* target = &browser->subresources.builtinImages[slot];
  if (*target != nullptr) Gfx_ImageFree(*target);
  *target = image;
  return 1;
}

int32_t Brw_InstallBuiltinImages(BrowserInstance* browser) {
  int32_t first = Brw_LoadBuiltinImage(browser, 0, MIME_IMAGE_GIF, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE);
  int32_t second = Brw_LoadBuiltinImage(browser, 1, MIME_IMAGE_GIF, BRW_BUILTIN_IMAGE_1, BRW_BUILTIN_IMAGE_1_SIZE);
  return first && second;
}

int32_t Brw_SetImageWork(BrowserInstance* browser, int32_t value) {
  if (browser == nullptr) return 0;
  int32_t previous = browser->imageWork;
  browser->imageWork = value;
  return previous;
}

int32_t Brw_TestDocStartOption(BrowserInstance* browser) {
  return browser != nullptr ? static_cast<int32_t>(browser->flags & BRW_DOC_START_OPTION) : 0;
}

// The most steps, and the longest time, that blanking a window waits for its step to settle.
constexpr int32_t BLANK_STEP_LIMIT = 64;
constexpr uint32_t BLANK_TICK_LIMIT = 2000;

// Steps a window until it asks to sleep, at most BLANK_STEP_LIMIT times or BLANK_TICK_LIMIT ms: a
// window that keeps asking for an immediate step must not hold the UI thread.
static void StepUntilSettled(BrowserInstance* browser, WindowRecord* window) {
  const uint32_t start = Port_GetTicks();
  for (int32_t round = 0; round < BLANK_STEP_LIMIT; ++round) {
    if (Brw_StepWindow(browser, window) != 0) break;
    if (static_cast<int32_t>(Port_GetTicks() - start) >= static_cast<int32_t>(BLANK_TICK_LIMIT)) break;
  }
}

int32_t Brw_BlankWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr || browser->reserve == nullptr) return 0;
  Mem_FreeHandle(browser->reserve);
  browser->reserve = nullptr;
  FrameRecord* top = window->topFrame;
  if (top == nullptr || Frm_LoadUrl(top->currentLoad) == nullptr) return 0;
  Hist_CaptureCurrent(window->history);
  if (Frm_ShowBlank(top, Frm_LoadUrl(top->currentLoad), static_cast<int32_t>(top->currentLoad->requestFlags & 0xfdf000)) != 0)
    return 0;
  if ((top->flags & FRAME_DOC_OPEN) != 0) {
    Hist_SetFrameFlags(window->history, top, 24, 1);
    Frm_DestroyTree(top, 1);
    top->savedFlags |= FRAME_KEEP_SUBTREE;
  }
  top->savedFlags |= FRAME_SCRIPTS_OFF;
  top->flags |= FRAME_UNLOAD_DONE;
  StepUntilSettled(browser, window);
  return 1;
}

void Brw_ResetWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr || window->topFrame == nullptr) return;
  FrameRecord* top = window->topFrame;
  Frm_StopTree(top, STOP_DOCUMENTS | STOP_LOADS);
  const Atom blank = Atom_InternCStr("about:blank");
  if (blank == nullptr) return;
  const int32_t shown = Frm_ShowBlank(top, blank, 0);
  Atom_Release(blank);
  if (shown == 0) StepUntilSettled(browser, window);
}

void Brw_RestartWindowView(BrowserInstance* browser, WindowRecord* window, int32_t mode) {
  if (browser == nullptr || window == nullptr || mode == 0) return;
  Brw_RefreshWindowView(browser, window);
}

int32_t Brw_CountHeldWindows(BrowserInstance* browser) {
  if (browser == nullptr) return 0;
  int32_t held = 0;
  for (WindowClass* windowClass : {&browser->firstClass, &browser->secondClass}) {
    WindowRecord* head = windowClass->ringHead;
    if (head == nullptr) continue;
    WindowRecord* window = head;
    do {
      if (window->holdCount > 0) held++;
      window = window->next;
    } while (window != nullptr && window != head);
  }
  return held;
}

// Initiators.

void Brw_ClearInitiator(InitiatorInfo* info) {
  if (info != nullptr) *info = {};
}

void Brw_CopyInitiator(InitiatorInfo* info, const InitiatorInfo* source) {
  if (info == nullptr) return;
  *info = source != nullptr ? *source : InitiatorInfo{};
}

void Brw_SetInitiator(InitiatorInfo* info, int32_t cause, int32_t detail, intptr_t scriptContext) {
  if (info == nullptr) return;
  info->cause = static_cast<int16_t>(cause);
  info->detail = detail;
  if (info->firstCause == 0) {
    info->firstCause = static_cast<int16_t>(cause);
    info->firstDetail = detail;
  }
  info->scriptContext = scriptContext;
}
