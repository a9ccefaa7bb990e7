// Program stand-ins for the members whose subsystems are not built yet: each does the least that
// the browser core relies on, so that Brw_Init succeeds and Brw_Step runs in a program with nothing
// else built. Each later subsystem replaces its stand-ins with its real members. They wait for: the
// HTTP cache; the history list (with the saved view positions and the parse driver a restored parse
// hands its state to); the multipart viewer documents (their node sizer and event document
// handler); the plug-in manager's stream items and object-data observers; scrolling; key
// navigation (the view's navigation item and mode); the view's no-relayout flag, which the view
// record does not keep, with the refresh of the boxes at a frame's finish (layout's refresh would
// reset the document's images that the document handler's own refresh has loaded); the input
// routing's target notification and its blur routing switch; the reader's charset override of a
// document; the presentation handler's navigation filter; the document node store's operations;
// the style query of the defaults callback; the XML parser's named sources; the host view's slot
// for an inline frame's style words; and the element work list.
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
void Xml_FreeNamedSource(NamedSource* /*record*/) { }
void Hdoc_InitEventHandler(HtmlDocHandler* /*handler*/, BrowserInstance* /*browser*/) { }
int32_t Css_DefaultStyleCallback(void* /*styleRecord*/) {  return 0; }
int32_t Hist_CaptureCurrent(HistoryList* /*list*/) {  return 1; }
void Hist_SetFrameFlags(HistoryList* /*list*/, FrameRecord* /*frame*/, int32_t /*bits*/, int32_t /*set*/) { }
int32_t Hist_AnswerGo(HistoryList* /*list*/, intptr_t /*answer*/, intptr_t /*offset*/, intptr_t /*how*/) {  return 1; }
int32_t Hist_CollectCrossed(HistoryList* /*list*/, intptr_t /*offset*/, intptr_t* count, CrossedEntry** entries, void** targetCacheRecord, Atom* currentUrl, Atom* targetUrl) { *count = 0; *entries = nullptr; *targetCacheRecord = nullptr; *currentUrl = nullptr; *targetUrl = nullptr; return 1; }
void Hist_ClearGoRequested(HistoryList* /*list*/) { }
void Hist_InitSettings(HistorySettings* settings, int32_t mode) { settings->mode = mode; }
// clang-format on

// Frames and windows.
void View_SetPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode) { Minimal_SetViewPosition(view, x, y, mode); }
void View_GetPosition(ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode) { Minimal_GetViewPosition(view, x, y, mode); }
int32_t Hist_InitList(HistoryList* list, HistorySettings* /*settings*/, WindowRecord* /*window*/) { *list = {}; return 1; }
void Hist_FreeList(HistoryList* /*list*/) {}

// Navigation, display and focus providers: no loads open, documents open and finish at once, no
// events, no geometry.
ParseDriver* Doc_GetParseDriver(FrameRecord* /*frame*/) { return nullptr; }
DocNavigationFilter Doc_GetNavigationFilter(void* /*observer*/, BrowserInstance* /*browser*/) { return nullptr; }
void Hist_FrameChanging(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_AddEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_UpdateEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_RestoreEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_RestorePosition(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_SameDocument(HistoryList* /*list*/, FrameRecord* /*frame*/, const LoadRequest* /*request*/) {}
void Hist_RemoveFrameEntries(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
void Hist_BindChildFrames(HistoryList* /*list*/, FrameRecord* /*frame*/) {}
int32_t View_NavigationMode(ViewRecord* /*view*/) { return 0; }
void* View_GetNavItem(ViewRecord* /*view*/) { return nullptr; }
void View_SetNavItem(ViewRecord* /*view*/, void* /*item*/) {}
int32_t View_NoRelayout(ViewRecord* /*view*/) { return 1; }
void View_RefreshBoxes(ViewRecord* /*view*/) {}
void Inp_NotifyInputTarget(FrameRecord* /*frame*/, void* /*node*/) {}
int32_t Doc_WantsBlurRouting(FrameRecord* /*frame*/) { return 0; }
int32_t Hist_GetEntryUrl(HistoryList* /*list*/, int32_t /*index*/, Atom* /*url*/, int32_t* /*charset*/) { return 0; }

// An inline frame's view takes no style words: the host view table has no slot for them.
void Gfx_FrameSetInlineStyle(FrameRecord* /*frame*/, intptr_t /*first*/, intptr_t /*second*/) {}

// The element work: nothing to do.
int32_t Elem_ProcessPendingWork(DocItemStore* /*store*/, ArenaHandle /*entry*/) { return 1; }
int32_t Doc_NotifyDataObserver(FrameRecord* /*frame*/, void* /*observer*/, ArenaHandle /*record*/) { return 0; }

