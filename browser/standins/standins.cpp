// Program stand-ins for the members whose subsystems are not built yet: each does the least that
// the browser core relies on, so that Brw_Init succeeds and Brw_Step runs in a program with nothing
// else built. Each later subsystem replaces its stand-ins with its real members. They wait for: the
// WBXML decoder, the HTTP cache, the history list, the
// multipart handler and reader, the loader variants and text documents, the plug-in manager, zoom,
// scrolling and selection, the frames' element items (their flag word, bound frame and loaded
// mark, until a frame is bound to its element's record), the view's navigation item, root element,
// relayout, the input-routing notification, the document handler's queries of a
// frame's document (its kind handler, flags, parse driver and charsets, navigation filter, blur
// routing, data observers and node-store operations), the event document handler, the style
// defaults callback and the XML parser's named sources.
#include <cstring>

#include "browser/browser.h"
#include "browser/standins/minimal.h"
#include "style/style_host.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/input/default_actions.h"
#include "paint/input/dom_event.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_dispatch.h"

// clang-format off
void Doc_InitNodeStoreOps(NodeStoreOps* /*record*/, DocContext* /*text*/, BrowserInstance* /*browser*/) { }
void Html_InitNodeSizer(NodeSizer* /*pair*/) { }
void Xml_FreeNamedSource(NamedSource* /*record*/) { }
void Hdoc_InitEventHandler(HtmlDocHandler* /*handler*/, BrowserInstance* /*browser*/) { }
int32_t Css_DefaultStyleCallback(void* /*styleRecord*/) {  return 0; }
int32_t Hist_CaptureCurrent(HistoryList* /*list*/) {  return 1; }
void Hist_SetFrameFlags(HistoryList* /*list*/, FrameRecord* /*frame*/, int32_t /*bits*/, int32_t /*set*/) { }
int32_t Hist_AnswerGo(HistoryList* /*list*/, intptr_t /*answer*/, intptr_t /*offset*/, intptr_t /*how*/) {  return 1; }
int32_t Hist_CollectCrossed(HistoryList* /*list*/, intptr_t /*offset*/, intptr_t* count, CrossedEntry** entries, void** targetCacheRecord, Atom* currentUrl, Atom* targetUrl) { *count = 0; *entries = nullptr; *targetCacheRecord = nullptr; *currentUrl = nullptr; *targetUrl = nullptr; return 1; }
void Hist_ClearGoRequested(HistoryList* /*list*/) { }
void Mpart_InitHandler(MultipartHandler* /*handler*/, BrowserInstance* /*browser*/) { }
void Mpart_FreeHandler(MultipartHandler* /*handler*/) { }
void Ldr_InitDocSetA(LoadSourceOps* table, BrowserInstance* /*browser*/) { Req_InitSourceOps(table, 0, 0); }
void Ldr_InitDocSetB(LoadSourceOps* table, BrowserInstance* /*browser*/) { Req_InitSourceOps(table, 0, 0); }
void Ldr_InitSavedSetHandler(LoadSourceOps* table, BrowserInstance* /*browser*/) { Req_InitSourceOps(table, 0, 0); }
void Ldr_InitStandalone(LoaderRecord* /*record*/, BrowserInstance* /*browser*/) { }
void Ldr_FreeStandalone(LoaderRecord* /*record*/) { }
void Ldr_ClearBrowserWords(BrowserInstance* /*browser*/) { }
void Ldr_InitSavedSet(LoaderVariantState* /*state*/, BrowserInstance* /*browser*/) { }
void Ldr_FreeBrowserWords(BrowserInstance* /*browser*/) { }
int32_t Ldr_InitTextDocHandler(DocKindHandler* /*handler*/, intptr_t /*word0*/, intptr_t /*word1*/, intptr_t /*word2*/, intptr_t /*word3*/) {  return 1; }
void Ldr_FreeTextDocHandler(DocKindHandler* /*handler*/) { }
int32_t Plg_InitManager(PluginManager* /*manager*/, BrowserInstance* /*browser*/) {  return 1; }
void Plg_FreeManager(PluginManager* manager) { Minimal_FreePlugins(manager); }
void Plg_SetUserAgent(PluginManager* manager, MemHandle text) { Minimal_SetPluginUserAgent(manager, text); }
int32_t Plg_StepTimers(PluginManager* /*manager*/) {  return BRW_IDLE; }
int32_t Plg_NextTimerDelay(PluginManager* /*manager*/) {  return BRW_IDLE; }
void Plg_SetInstanceFlags(PluginInstance* /*instance*/, int32_t /*flags*/) { }
int32_t Plg_AnswerInstance(PluginManager* /*manager*/, PluginInstance* /*instance*/) {  return 1; }
void Plg_RepaintInstance(PluginInstance* /*instance*/) { }
void Plg_StreamFailed(DocItemStore* /*store*/, SubresourceItem* /*item*/) { }
void Plg_StreamRefused(DocItemStore* /*store*/, SubresourceItem* /*item*/) { }
void Hist_InitSettings(HistorySettings* settings, int32_t mode) { settings->mode = mode; }
// clang-format on

// Frames and windows.
void View_SetPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode) { Minimal_SetViewPosition(view, x, y, mode); }
void View_GetPosition(ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode) { Minimal_GetViewPosition(view, x, y, mode); }
int32_t Hist_InitList(HistoryList* list, HistorySettings* /*settings*/, WindowRecord* /*window*/) { *list = {}; return 1; }
void Hist_FreeList(HistoryList* /*list*/) {}
const void* Doc_GetKindHandler(void* /*document*/) { return nullptr; }
void Plg_DispatchInput(PluginManager* /*manager*/, PluginInstance* /*instance*/, const InputEvent* /*event*/) {}
void View_UnzoomRect(void* /*controlGlue*/, Rect* /*rect*/) {}
void View_ClearZoomRect(void* /*controlGlue*/) {}

// Navigation, display and focus providers: no loads open, documents open and finish at once, no
// events, no geometry.
ParseDriver* Doc_GetParseDriver(FrameRecord* /*frame*/) { return nullptr; }
DocNavigationFilter Doc_GetNavigationFilter(void* /*observer*/, BrowserInstance* /*browser*/) { return nullptr; }
void Node_MarkFrameLoaded(DocItemStore* /*store*/, FrameItem* /*item*/) {}
void* View_RootElement(ViewRecord* /*view*/) { return nullptr; }
int32_t View_NoRelayout(ViewRecord* /*view*/) { return 1; }
void View_RefreshBoxes(ViewRecord* /*view*/) {}
void Hist_FrameChanging(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_AddEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_UpdateEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_RestoreEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_RestorePosition(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_SameDocument(HistoryList* /*list*/, FrameRecord* /*frame*/, const LoadRequest* /*request*/) {}
void Hist_RemoveFrameEntries(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_BindChildFrames(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Plg_ReleaseFrameInstances(PluginManager* /*manager*/, FrameRecord* /*frame*/) {}
void Plg_HideInvisibleInstances(PluginManager* /*manager*/, FrameRecord* /*frame*/) {}
int32_t View_NavigationMode(ViewRecord* /*view*/) { return 0; }
void* View_GetNavItem(ViewRecord* /*view*/) { return nullptr; }
void View_SetNavItem(ViewRecord* /*view*/, void* /*item*/) {}
void Inp_NotifyInputTarget(FrameRecord* /*frame*/, void* /*node*/) {}
int32_t Doc_WantsBlurRouting(FrameRecord* /*frame*/) { return 0; }
int32_t Doc_GetCharsetOverride(FrameRecord* /*frame*/, int32_t* /*inUse*/, int32_t* /*alternative*/) { return 0; }
int32_t Doc_GetParseCharset(FrameRecord* /*frame*/, int32_t* /*charset*/, const CsSelect** /*output*/) { return 0; }
int32_t Hist_GetEntryUrl(HistoryList* /*list*/, int32_t /*index*/, Atom* /*url*/, int32_t* /*charset*/) { return 0; }

// Key navigation, image boxes and repaints: an empty item store and no render boxes.
int32_t* Node_ItemFlags(DocItemStore* /*store*/, void* /*item*/) { return nullptr; }
FrameRecord* Node_ItemFrame(DocItemStore* /*store*/, void* /*item*/) { return nullptr; }
void Gfx_FrameSetInlineStyle(FrameRecord* /*frame*/, intptr_t /*first*/, intptr_t /*second*/) {}

// The plug-in stream items and the element work: nothing to do.
int32_t Plg_StepStream(DocItemStore* /*store*/, ArenaHandle /*record*/) { return BRW_IDLE; }
void Plg_ReleaseStreamItems(DocItemStore* /*store*/, int32_t /*keep*/) {}
int32_t Elem_ProcessPendingWork(DocItemStore* /*store*/, ArenaHandle /*entry*/) { return 1; }
int32_t Doc_NotifyDataObserver(FrameRecord* /*frame*/, void* /*observer*/, ArenaHandle /*record*/) { return 0; }

// The multipart document reader is not built yet: no load has a multipart group.
MultipartGroup* Mpd_NewGroup(LoadHandle* /*load*/) { return nullptr; }
void Mpd_Step(MultipartGroup* /*group*/) {}
int32_t Mpd_OpenPart(MultipartGroup* /*group*/, LoadHandle* /*load*/, int32_t /*index*/, int32_t /*code*/, Atom /*contentId*/, LoadHandle** out) { *out = nullptr; return -6; }
int32_t Mpd_OpenRequest(MultipartGroup* /*group*/, LoadRequest* /*request*/, LoadHandle** out) { *out = nullptr; return -6; }
void Mpd_ReleaseGroup(MultipartGroup* /*group*/) {}
