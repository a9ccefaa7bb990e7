// Call-recording fakes of the members the core tests leave out (see fakes.h).
#include "browser/tests/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/host_api.h"
#include "foundation/text/str_handle.h"
#include "graphics/rect.h"
#include "graphics/tests/recording_view_host.h"
#include "paint/controls/zoom.h"
#include "paint/input/dom_event.h"
#include "paint/input/hit_targets.h"
#include "paint/painter/selection.h"
#include "style/style_host.h"

FakeState& Fake() {
  static FakeState state;
  return state;
}

void Fake_Reset() {
  Fake() = FakeState();
  FakeItems() = FakeItemState();
}

bool Fake_Hit(const char* name) {
  FakeState& state = Fake();
  state.calls.emplace_back(name);
  return state.failing.count(name) != 0;
}

bool Fake_Has(const char* name) { return Fake().values.count(name) != 0; }
intptr_t Fake_Value(const char* name) { return Fake().values.at(name); }
int32_t Fake_Count(const std::string& name) {
  return static_cast<int32_t>(std::count(Fake().calls.begin(), Fake().calls.end(), name));
}

// clang-format off
void Vhost_FlushControlRoot(void* /*controlGlue*/) { Fake_Hit("Vhost_FlushControlRoot"); }
FrameRecord* Js_GetContextFrame(JsContext* /*context*/) { if (Fake_Hit("Js_GetContextFrame")) return nullptr; return Fake_Has("Js_GetContextFrame") ? reinterpret_cast<FrameRecord*>(Fake_Value("Js_GetContextFrame")) : nullptr; }
// A value set for Host_InitScriptTable leaves that many decoder registry entries taken (the table is
// built after the sub-resource manager and before the decoders are registered).
void Host_InitScriptTable(ScriptHostTable* /*table*/, BrowserInstance* browser) {
  Fake_Hit("Host_InitScriptTable");
  if (Fake_Has("Host_InitScriptTable")) browser->subresources.decoders.count = static_cast<int32_t>(Fake_Value("Host_InitScriptTable"));
}
// As the real hook, the navigation goes on unless the hook took the address.
int32_t Host_RunJavascriptUrl(const NavigationObserver* /*observer*/, FrameRecord* /*target*/, const NavigationAddress* /*address*/, const InitiatorInfo* /*initiator*/, int32_t* outContinue) { *outContinue = 1; if (Fake_Hit("Host_RunJavascriptUrl")) return 0;  if (Fake_Has("Host_RunJavascriptUrl")) return static_cast<int32_t>(Fake_Value("Host_RunJavascriptUrl")); return 0; }
void Xhr_AllowSend(ScriptRuntime* /*runtime*/, XhrObject* /*xhr*/) { Fake_Hit("Xhr_AllowSend"); }
void Xhr_ReleaseRecord(ScriptRuntime* /*runtime*/, XhrObject* /*xhr*/) { Fake_Hit("Xhr_ReleaseRecord"); }
void Xhr_ReleaseObject(ScriptRuntime* /*runtime*/, XhrObject* /*xhr*/) { Fake_Hit("Xhr_ReleaseObject"); }
int32_t Rgeo_UpdateAllItems(DocItemStore* /*store*/, const Rect* /*rect*/, int32_t /*mode*/) { if (Fake_Hit("Rgeo_UpdateAllItems")) return 0;  if (Fake_Has("Rgeo_UpdateAllItems")) return static_cast<int32_t>(Fake_Value("Rgeo_UpdateAllItems")); return 0; }
void View_InitBrowserState(ViewSettings* view) { Fake_Hit("View_InitBrowserState"); view->flags = 0; view->layoutWidth = -1; }
int32_t Hist_CaptureCurrent(HistoryList* /*list*/) { if (Fake_Hit("Hist_CaptureCurrent")) return 0;  if (Fake_Has("Hist_CaptureCurrent")) return static_cast<int32_t>(Fake_Value("Hist_CaptureCurrent")); return 1; }
void Hist_SetFrameFlags(HistoryList* /*list*/, FrameRecord* /*frame*/, int32_t /*bits*/, int32_t /*set*/) { Fake_Hit("Hist_SetFrameFlags"); }
int32_t Hist_AnswerGo(HistoryList* /*list*/, intptr_t /*answer*/, intptr_t /*offset*/, intptr_t /*count*/, const CrossedEntry* /*frames*/, const InitiatorInfo* /*initiator*/) { if (Fake_Hit("Hist_AnswerGo")) return 0;  if (Fake_Has("Hist_AnswerGo")) return static_cast<int32_t>(Fake_Value("Hist_AnswerGo")); return 1; }
int32_t Hist_CollectCrossed(HistoryList* /*list*/, intptr_t /*offset*/, intptr_t /*how*/, intptr_t* count, CrossedEntry** entries, void** targetCacheRecord, Atom* currentUrl, Atom* targetUrl) { if (Fake_Hit("Hist_CollectCrossed")) return 0; *count = 0; *entries = nullptr; *targetCacheRecord = nullptr; *currentUrl = nullptr; *targetUrl = nullptr; if (Fake_Has("Hist_CollectCrossed")) return static_cast<int32_t>(Fake_Value("Hist_CollectCrossed")); return 1; }
void Hist_ClearGoRequested(HistoryList* /*list*/) { Fake_Hit("Hist_ClearGoRequested"); }
int32_t Hist_SavedContentType(HistoryList* /*list*/, ArenaHandle /*entry*/, const FrameRecord* /*frame*/) { Fake_Hit("Hist_SavedContentType"); return -1; }
void Mpart_InitHandler(MultipartHandler* /*handler*/, BrowserInstance* /*browser*/) { Fake_Hit("Mpart_InitHandler"); }
void Mpart_FreeHandler(MultipartHandler* /*handler*/) { Fake_Hit("Mpart_FreeHandler"); }
void Ldr_InitSavedSetHandler(LoadVariantHandler* /*handler*/, BrowserInstance* /*browser*/) { Fake_Hit("Ldr_InitSavedSetHandler"); }
void Ldr_InitStandalone(LoaderRecord* /*record*/, BrowserInstance* /*browser*/) { Fake_Hit("Ldr_InitStandalone"); }
void Ldr_FreeStandalone(LoaderRecord* /*record*/) { Fake_Hit("Ldr_FreeStandalone"); }
void Ldr_ClearBrowserWords(BrowserInstance* /*browser*/) { Fake_Hit("Ldr_ClearBrowserWords"); }
void Ldr_InitSavedSet(LoaderVariantState* /*state*/, BrowserInstance* /*browser*/) { Fake_Hit("Ldr_InitSavedSet"); }
void Ldr_FreeBrowserWords(BrowserInstance* /*browser*/) { Fake_Hit("Ldr_FreeBrowserWords"); }
int32_t Ldr_InitTextDocHandler(DocKindHandler* /*handler*/, intptr_t /*word0*/, intptr_t /*word1*/, intptr_t /*word2*/, intptr_t /*word3*/) { if (Fake_Hit("Ldr_InitTextDocHandler")) return 0;  if (Fake_Has("Ldr_InitTextDocHandler")) return static_cast<int32_t>(Fake_Value("Ldr_InitTextDocHandler")); return 1; }
void Ldr_FreeTextDocHandler(DocKindHandler* /*handler*/) { Fake_Hit("Ldr_FreeTextDocHandler"); }
int32_t Plg_InitManager(PluginManager* /*manager*/, BrowserInstance* /*browser*/) { if (Fake_Hit("Plg_InitManager")) return 0;  if (Fake_Has("Plg_InitManager")) return static_cast<int32_t>(Fake_Value("Plg_InitManager")); return 1; }
void Plg_FreeManager(PluginManager* manager) { Fake_Hit("Plg_FreeManager"); if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent); manager->userAgent = nullptr; }
void Plg_SetUserAgent(PluginManager* manager, MemHandle text) { Fake_Hit("Plg_SetUserAgent"); if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent); manager->userAgent = text; }
int32_t Plg_StepTimers(PluginManager* /*manager*/) { if (Fake_Hit("Plg_StepTimers")) return BRW_IDLE;  if (Fake_Has("Plg_StepTimers")) return static_cast<int32_t>(Fake_Value("Plg_StepTimers")); return BRW_IDLE; }
int32_t Plg_NextTimerDelay(PluginManager* /*manager*/) { if (Fake_Hit("Plg_NextTimerDelay")) return BRW_IDLE;  if (Fake_Has("Plg_NextTimerDelay")) return static_cast<int32_t>(Fake_Value("Plg_NextTimerDelay")); return BRW_IDLE; }
void Plg_SetInstanceFlags(PluginInstance* /*instance*/, int32_t /*flags*/) { Fake_Hit("Plg_SetInstanceFlags"); }
int32_t Plg_AnswerInstance(PluginManager* /*manager*/, PluginInstance* /*instance*/) { if (Fake_Hit("Plg_AnswerInstance")) return 0;  if (Fake_Has("Plg_AnswerInstance")) return static_cast<int32_t>(Fake_Value("Plg_AnswerInstance")); return 1; }
void Plg_RepaintInstance(PluginInstance* /*instance*/) { Fake_Hit("Plg_RepaintInstance"); }
void Plg_SetInstanceSize(PluginManager* /*manager*/, PluginInstance* /*instance*/, int32_t /*width*/, int32_t /*height*/) { Fake_Hit("Plg_SetInstanceSize"); }
void Plg_StreamFailed(DocItemStore* /*store*/, SubresourceItem* /*item*/) { Fake_Hit("Plg_StreamFailed"); }
void Plg_StreamRefused(DocItemStore* /*store*/, SubresourceItem* /*item*/) { Fake_Hit("Plg_StreamRefused"); }
int32_t Plg_StepStream(DocItemStore* /*store*/, ArenaHandle /*record*/) { Fake_Hit("Plg_StepStream"); return BRW_IDLE; }
void Plg_ReleaseStreamItems(DocItemStore* /*store*/, int32_t /*keep*/) { Fake_Hit("Plg_ReleaseStreamItems"); }
void Hist_InitSettings(HistorySettings* settings, HistNotifyFn notify) { Fake_Hit("Hist_InitSettings"); *settings = {}; settings->notify = notify; }
void Vis_InitStore(VisitedStore* /*store*/) { Fake_Hit("Vis_InitStore"); }
// Frames and windows.
void View_InitFrameView(ViewRecord* view, FrameRecord* /*frame*/, intptr_t /*parameter*/) { Fake_Hit("View_InitFrameView"); *view = {}; }
void View_SetFrameOptions(ViewRecord* view, int32_t marginWidth, int32_t marginHeight, uint32_t /*defaults*/) {
  view->marginWidth = marginWidth;
  view->marginHeight = marginHeight;
}
void View_GetFrameOptions(const ViewRecord* view, int32_t* marginWidth, int32_t* marginHeight, uint32_t* defaults) {
  *marginWidth = view->marginWidth;
  *marginHeight = view->marginHeight;
  *defaults = 0;
}
void View_Paint(ViewRecord* /*view*/, intptr_t context, const Rect* rect) { Fake_Hit("View_Paint"); Fake().values["View_Paint.context"] = static_cast<int32_t>(context); Fake().values["View_Paint.width"] = rect->width; }
void View_FreeFrameView(ViewRecord* /*view*/) { Fake_Hit("View_FreeFrameView"); }
// The core tests' views keep the position words as they are given.
void View_SetPosition(ViewRecord* view, int32_t x, int32_t y, int32_t mode) {
  Fake_Hit("View_SetPosition");
  view->scrollX = x;
  view->scrollY = y;
  view->pendingScroll.node = mode;
}
void View_GetPosition(ViewRecord* view, int32_t* x, int32_t* y, int32_t* mode) {
  Fake_Hit("View_GetPosition");
  *x = view->scrollX;
  *y = view->scrollY;
  *mode = static_cast<int32_t>(view->pendingScroll.node);
}
int32_t Vhost_CreateControlRoot(void** glue, WindowRecord* /*window*/) { if (Fake_Hit("Vhost_CreateControlRoot")) return 0; *glue = Mem_AllocZeroed(16); return *glue != nullptr ? 1 : 0; }
void Vhost_ReleaseControlRoot(void** glue) { Fake_Hit("Vhost_ReleaseControlRoot"); if (*glue != nullptr) Mem_Free(*glue); *glue = nullptr; }
intptr_t Vhost_CreateViewControl(intptr_t /*contextParent*/, WindowRecord* /*window*/, int32_t /*slot*/) { static intptr_t next = 0x1000; if (Fake_Hit("Vhost_CreateViewControl")) return 0; return next += 2; }
intptr_t Vhost_CreateContentControl(intptr_t /*keyParent*/, intptr_t /*viewControl*/) { static intptr_t next = 0x1001; if (Fake_Hit("Vhost_CreateContentControl")) return 0; return next += 2; }
// The fake view-host glue hands out numbers, not controls, so their release is only counted.
void Ctl_Release(CtlHandle /*control*/) { Fake_Hit("Ctl_Release"); }
// Nor do these tests make host controls: nothing is hit and no input target is set.
void Ctl_GetRect(CtlHandle /*control*/, Rect* out) { *out = Rect{}; }
int32_t Ctl_IsShown(CtlHandle /*control*/) { return 0; }
void Ctl_SetInputTarget(CtlHandle /*control*/, const InputTarget* /*target*/) { Fake_Hit("Ctl_SetInputTarget"); }
int32_t Hist_InitList(HistoryList* list, HistorySettings* /*settings*/, WindowRecord* /*window*/) { if (Fake_Hit("Hist_InitList")) return 0; *list = {}; return 1; }
void Hist_FreeList(HistoryList* /*list*/) { Fake_Hit("Hist_FreeList"); }
int32_t Vis_InitClassStore(VisitedStore* store, VisitedStore* /*settings*/) { if (Fake_Hit("Vis_InitClassStore")) return 0; *store = {}; return 1; }
void Vis_FreeClassStore(VisitedStore* /*store*/) { Fake_Hit("Vis_FreeClassStore"); }
const void* Doc_GetKindHandler(void* /*document*/) { Fake_Hit("Doc_GetKindHandler"); return Fake_Has("Doc_GetKindHandler") ? reinterpret_cast<const void*>(Fake_Value("Doc_GetKindHandler")) : nullptr; }
void Js_SetLoadingState(BrowserInstance* /*browser*/, int32_t timeLimit, int32_t setFlags, int32_t clearFlags) { Fake_Hit("Js_SetLoadingState"); Fake().scriptStates.push_back({timeLimit, setFlags, clearFlags}); }
static void RecordViewEvent(intptr_t mark, const InputEvent* event) {
  std::vector<intptr_t> w{mark};
  for (int32_t i = 0; i < INPUT_EVENT_WORDS; ++i) w.push_back(Inp_InputEventWord(event, i));
  Fake().viewEvents.push_back(w);
}
void View_DispatchFrameInput(ViewRecord* /*view*/, const InputEvent* event) { Fake_Hit("View_DispatchFrameInput"); RecordViewEvent('F', event); }
int32_t Plg_DispatchInput(PluginManager* /*manager*/, PluginInstance* /*instance*/, const InputEvent* event) { Fake_Hit("Plg_DispatchInput"); RecordViewEvent('P', event); return 1; }
int32_t View_ScrollTo(ViewRecord* /*view*/, int32_t /*x*/, int32_t /*y*/, int32_t /*repaint*/) { Fake_Hit("View_ScrollTo"); return 1; }
// The view's selection (paint/painter/selection.h): the record read as the painter keeps it, select
// all, clearing and copy recorded.
void Sel_ReadSelection(LayoutContext* layout, SelRecord* out) {
  const int32_t* w = layout->selection;
  *out = {{static_cast<ArenaHandle>(w[0]), w[1], w[2]}, {static_cast<ArenaHandle>(w[3]), w[4], w[5]}};
}
void Sel_SelectAll(LayoutContext* /*layout*/, int32_t /*repaint*/) { Fake_Hit("Sel_SelectAll"); }
void Sel_Clear(LayoutContext* /*layout*/, int32_t /*repaint*/) { Fake_Hit("Sel_Clear"); }
MemHandle Sel_GetSelectedText(LayoutContext* /*layout*/, const char* separator, int32_t /*limit*/) {
  if (Fake_Hit("Sel_GetSelectedText")) return nullptr;
  std::string text = std::string("one") + separator + "two";
  return Str_NewHandle(text.data(), static_cast<int32_t>(text.size()), 0);
}
int32_t View_ScrollBy(ViewRecord* view, int32_t dx, int32_t dy, int32_t /*repaint*/) { Fake_Hit("View_ScrollBy"); view->scrollX += dx; view->scrollY += dy; Fake().scrolls.push_back({view, dx, dy}); return 1; }
void View_UnzoomRectByHandle(void* /*rootHandle*/, Rect* rect) { Fake_Hit("View_UnzoomRectByHandle"); rect->width /= 2; rect->height /= 2; }
void Vhost_SetClipRectDirect(WindowRecord* /*window*/, intptr_t /*context*/, const Rect* /*rect*/) { Fake_Hit("Vhost_SetClipRectDirect"); }
void View_UpdateItemRect(ViewRecord* /*view*/, void* /*item*/, const Rect* rect) { Fake_Hit("View_UpdateItemRect"); Fake().values["View_UpdateItemRect.width"] = rect->width; }
void View_ClearZoomRect(void* /*rootHandle*/) { Fake_Hit("View_ClearZoomRect"); }
void View_PrepareZoomedFont(void* /*rootHandle*/, FrameRecord* /*frame*/, const FontRecord* /*fontRecord*/) { Fake_Hit("View_PrepareZoomedFont"); }
void View_DropZoomedFont(void* /*rootHandle*/, FrameRecord* /*frame*/, intptr_t /*font*/) { Fake_Hit("View_DropZoomedFont"); }
int32_t View_IsZoomed(void* /*rootHandle*/) { return 0; }
int32_t View_DrawZoomedTile(FrameRecord* /*frame*/, intptr_t /*context*/, Bitmap* /*image*/, int32_t /*format*/, const Rect* /*rect*/, int32_t /*srcX*/, int32_t /*srcY*/) { Fake_Hit("View_DrawZoomedTile"); return 1; }
int32_t View_DrawZoomedImage(FrameRecord* /*frame*/, intptr_t /*context*/, Bitmap* /*image*/, int32_t /*format*/, const Rect* /*placement*/, const Rect* /*part*/) { Fake_Hit("View_DrawZoomedImage"); return 1; }
// clang-format on

// Navigation, display and focus providers.

// The stand-in of the fetch glue.
namespace {
void* FakeNetOpen(const LoadSourceOps* table, LoadEntry* entry, uint32_t /*flags*/, void* /*owner*/) {
  Fake_Hit("FakeNet.open");
  if (Fake().failOpen) return nullptr;
  entry->phase = Fake().openedPhase;
  entry->flags2 |= Fake().openedFlags2;
  return const_cast<LoadSourceOps*>(table);
}
// Waiting until a test lets the load arrive.
int32_t FakeNetPoll(void* /*instance*/, LoadEntry* /*entry*/, int32_t* value) {
  *value = 1000;
  return 4;
}
LoadNetHandler& FakeNet() {
  static LoadNetHandler handler = [] {
    LoadNetHandler h{};
    Req_InitSourceOps(&h.ops, 0, 0);
    h.ops.open = FakeNetOpen;
    h.ops.poll = FakeNetPoll;
    h.delay = [](LoadNetHandler*, int32_t) {
      Fake_Hit("NetworkDelay");
      return Fake().netDelay;
    };
    return h;
  }();
  return handler;
}
}  // namespace

void Fake_RegisterNet(BrowserInstance* browser) {
  Brw_RegisterSchemeLoader(browser, 0, &FakeNet().ops);
  Brw_RegisterSchemeLoader(browser, 1, &FakeNet().ops);
}

void Fake_Arrive(LoadHandle* handle, int32_t mime, const std::string& body, bool partial) {
  if (!body.empty()) Req_AppendBody(handle, reinterpret_cast<const uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
  Req_SetContentType(handle, mime, 0);
  handle->entry->flags |= ENTRY_DATA_CHANGED;
  if (!partial) Req_FinishBody(handle);
}

LoadRequest Fake_Request(BrowserInstance* browser, Atom url, uint32_t flags, int32_t method) {
  LoadRequest request;
  EXPECT_EQ(Req_Init(&request, &browser->loadManager, flags, method, nullptr, url, 35, nullptr), 0);
  return request;
}

LoadHandle* Fake_OpenLoad(BrowserInstance* browser, Atom url, uint32_t flags) {
  LoadRequest request = Fake_Request(browser, url, flags);
  LoadHandle* handle = nullptr;
  EXPECT_EQ(Req_Open(&browser->loadManager, &request, &handle), 0);
  Req_Dispose(&request);
  return handle;
}

void Node_MarkFrameLoaded(DocItemStore* /*store*/, FrameRecord* /*frame*/) { Fake_Hit("Node_MarkFrameLoaded"); }
int32_t View_StartLayout(ViewRecord* view) { if (Fake_Hit("View_StartLayout")) return 0; Fake().layoutLeft[view] = Fake().layoutSlices; return 1; }
int32_t View_Layout(ViewRecord* view) {
  Fake_Hit("View_Layout");
  auto it = Fake().layoutLeft.find(view);
  if (it == Fake().layoutLeft.end() || it->second < 0) return 2;
  if (--it->second > 0) return 0;
  it->second = -1;
  return 1;
}
void View_StopLayout(ViewRecord* view) { Fake_Hit("View_StopLayout"); Fake().layoutLeft.erase(view); }
void View_Relayout(ViewRecord* /*view*/) { Fake_Hit("View_Relayout"); }
void View_SetOverflow(ViewRecord* /*view*/, int32_t /*horizontal*/, int32_t /*vertical*/) { Fake_Hit("View_SetOverflow"); }
int32_t Frm_FocusFragmentElement(FrameRecord* /*frame*/, ArenaHandle /*element*/) { return 0; }
int32_t View_ScrollToFragment(ViewRecord* /*view*/, int32_t /*repaint*/) { Fake_Hit("View_ScrollToFragment"); return 0; }
void View_ArmPendingScroll(ViewRecord* /*view*/) { Fake_Hit("View_ArmPositionRestore"); }
void* View_RootElement(ViewRecord* view) { auto it = Fake().roots.find(view); return it != Fake().roots.end() ? it->second : nullptr; }
void Vhost_Lock(void* /*controlGlue*/) { Fake_Hit("Vhost_Lock"); }
void Vhost_Unlock(void* /*controlGlue*/) { Fake_Hit("Vhost_Unlock"); }
// The page's event store runs over the painting layer's real input code, which these tests replace
// with fakes of its view: no store, nothing queued.
ItemStore* Frm_EventStore(FrameRecord* /*frame*/) { return nullptr; }
int32_t Frm_StepEventStore(FrameRecord* /*frame*/) { return SUB_NO_BUDGET; }
void Frm_FreeEventStore(FrameRecord* /*frame*/) {}
void Frm_InstallEventHooks() {}
// No store, so no element's registrations to keep.
int32_t Frm_KeepElementRegistrations(ItemStore* /*store*/, ArenaHandle /*item*/) { return 0; }
// Image events reach no element here: no element has a box.
ArenaHandle Frm_ElementBox(FrameRecord* /*frame*/, ArenaHandle /*node*/) { return 0; }
ArenaHandle Frm_ElementItem(FrameRecord* /*frame*/, ArenaHandle /*node*/, int32_t /*make*/) { return 0; }
int32_t Frm_SendScriptEvent(FrameRecord* /*frame*/, ArenaHandle /*node*/, int32_t /*kind*/, int32_t /*bubbles*/,
                            int32_t /*cancelable*/, Atom /*name*/, const InitiatorInfo* /*initiator*/) {
  return 0;
}
int32_t Frm_SendDocEvent(FrameRecord* frame, const DomEventRecord* event) { Fake_Hit("Frm_SendDocEvent"); Fake().events.emplace_back(frame, event->kind); return 1; }
void Hist_FrameChanging(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_FrameChanging"); }
void Hist_FrameShown(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_FrameShown"); }
void Hist_UpdateEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_UpdateEntry"); }
void Hist_RestoreEntry(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_RestoreEntry"); }
void Hist_RestorePosition(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_RestorePosition"); }
void Hist_SameDocument(HistoryList* /*list*/, FrameRecord* /*frame*/, const LoadRequest* /*request*/) { Fake_Hit("Hist_SameDocument"); }
void Hist_RemoveFrameEntries(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_RemoveFrameEntries"); }
void Hist_BindChildFrames(HistoryList* /*list*/, FrameRecord* /*frame*/) { Fake_Hit("Hist_BindChildFrames"); }
int32_t Hist_ReloadChildFrame(HistoryList* /*list*/, FrameRecord* /*frame*/, uint32_t /*flags*/, const InitiatorInfo* /*initiator*/) { Fake_Hit("Hist_ReloadChildFrame"); return -1; }
int32_t Hist_RestoreControl(HistoryList* /*list*/, FrameRecord* /*frame*/, FormStore* /*store*/, ArenaHandle /*control*/, int32_t /*formIndex*/, int32_t /*controlIndex*/, int32_t /*optionIndex*/) { Fake_Hit("Hist_RestoreControl"); return 0; }
int32_t Visit_Record(VisitedStore* /*store*/, const VisitInfo* info) { Fake_Hit("Visit_Record"); Fake().visits.push_back(info->url); return 0; }
const VisitRecord* Visit_Find(VisitedStore* /*store*/, Atom /*url*/) { return nullptr; }
void Js_RunFrameHookOnce(FrameRecord* /*frame*/) { Fake_Hit("Js_RunFrameHookOnce"); }
void Plg_ReleaseFrameInstances(PluginManager* /*manager*/, FrameRecord* /*frame*/) { Fake_Hit("Plg_ReleaseFrameInstances"); }
void Plg_HideInvisibleInstances(PluginManager* /*manager*/, FrameRecord* /*frame*/) { Fake_Hit("Plg_HideInvisibleInstances"); }
// The frame's plug-in records: none are made, so no plug-in content is ever created.
int32_t Frm_MakePluginRecord(FrameRecord* /*frame*/, ArenaHandle /*element*/, ArenaHandle* record) { *record = 0; return 0; }
int32_t Frm_StartPluginLoad(FrameRecord* /*frame*/, ArenaHandle /*record*/, const char* /*url*/, int32_t /*length*/, const char* /*type*/, int32_t /*typeLength*/) { return 0; }
int32_t Frm_PluginLoadPending(FrameRecord* /*frame*/, ArenaHandle /*record*/) { return 0; }
void Frm_DetachPluginRecord(FrameRecord* /*frame*/, ArenaHandle /*record*/) {}
void Frm_ReleasePluginRecord(FrameRecord* /*frame*/, ArenaHandle /*record*/) {}
void Frm_InstallPluginOps() {}
int32_t Node_ItemKind(FrameRecord* /*frame*/, void* node) { auto it = Fake().itemKinds.find(node); return it != Fake().itemKinds.end() ? it->second : ITEM_KIND_ELEMENT; }
int32_t Node_WantsScroll(FrameRecord* /*frame*/, void* /*node*/) { return 0; }
int32_t View_ScrollRectIntoView(ViewRecord* /*view*/, const Rect* /*rect*/) { Fake_Hit("View_ScrollRectIntoView"); return 0; }
void View_RepaintNode(ViewRecord* /*view*/, void* /*node*/) { Fake_Hit("View_RepaintNode"); }
void* Frm_GetControlBox(FrameRecord* /*frame*/, void* node) { auto it = Fake().controls.find(node); return it != Fake().controls.end() ? it->second : nullptr; }
void Inp_SendNodeEvent(FrameRecord* /*frame*/, void* node, int32_t kind) { Fake_Hit("Inp_SendNodeEvent"); Fake().events.emplace_back(node, kind); }
void Frm_ActivateElement(FrameRecord* /*frame*/, void* /*node*/, int32_t /*click*/) { Fake_Hit("Frm_ActivateElement"); }
int32_t Inp_FindTargetFrame(LayoutContext* /*layout*/, ArenaHandle /*item*/, int32_t /*x*/, int32_t /*y*/, TargetInfo* out) { Fake_Hit("Inp_FindTargetFrame"); *out = TargetInfo{}; return 0; }
void Inp_ReleaseTargetInfo(TargetInfo* /*info*/) { Fake_Hit("Inp_ReleaseTargetInfo"); }
int32_t Node_GetRect(FrameRecord* /*frame*/, void* node, Rect* out) { auto it = Fake().rects.find(node); if (it == Fake().rects.end()) return 0; *out = {it->second[0], it->second[1], it->second[2], it->second[3]}; return 1; }
void View_GetClientSize(ViewRecord* view, int32_t* width, int32_t* height) { auto it = Fake().rects.find(view); *width = it != Fake().rects.end() ? it->second[2] : 100; *height = it != Fake().rects.end() ? it->second[3] : 100; }
void View_ComputeScrollForRect(ViewRecord* view, const Rect* rect, int32_t* dx, int32_t* dy) {
  int32_t w = 0, h = 0;
  View_GetClientSize(view, &w, &h);
  auto axis = [](int32_t at, int32_t size, int32_t pos, int32_t client) {
    if (at < pos) return at - pos;
    if (at + size > pos + client) return at + size - (pos + client);
    return 0;
  };
  *dx = axis(rect->x, rect->width, view->scrollX, w);
  *dy = axis(rect->y, rect->height, view->scrollY, h);
}
void View_DocToClient(ViewRecord* view, Point* point, int32_t dx, int32_t dy) {
  point->x -= view->scrollX + dx;
  point->y -= view->scrollY + dy;
}
int32_t Frm_FindTargetFrame(ViewRecord* /*view*/, int32_t x, int32_t y, void* element, HitTarget* out) { Fake_Hit("Frm_FindTargetFrame"); *out = {}; out->node = element; out->words[0] = x; out->words[1] = y; return 1; }
void Frm_SetPointerState(ViewRecord* /*view*/, intptr_t a, intptr_t zero, intptr_t b, intptr_t c) { Fake_Hit("Frm_SetPointerState"); Fake().pointerStates.push_back({a, zero, b, c}); }
int32_t Doc_GetCharsetOverride(FrameRecord* /*frame*/, int32_t* inUse, int32_t* alternative) { if (!Fake_Has("Doc_GetCharsetOverride")) return 0; *inUse = static_cast<int32_t>(Fake_Value("Doc_GetCharsetOverride")); *alternative = *inUse + 1; return 1; }
int32_t Doc_GetParseCharset(FrameRecord* /*frame*/, int32_t* charset, const CsSelect** output) { if (!Fake_Has("Doc_GetParseCharset")) return 0; *charset = static_cast<int32_t>(Fake_Value("Doc_GetParseCharset")); *output = nullptr; return 1; }
int32_t Hist_GetEntryUrl(HistoryList* /*list*/, int32_t index, Atom* url, int32_t* charset) { if (index < 0 || index >= static_cast<int32_t>(Fake().historyUrls.size())) return 0; *url = Fake().historyUrls[static_cast<size_t>(index)]; *charset = 35; return 1; }
void View_SetPendingScroll(ViewRecord* /*view*/, int32_t /*x*/, int32_t /*y*/, intptr_t /*node*/) { Fake_Hit("View_SetViewTarget"); }
void View_SetFocusTarget(ViewRecord* /*view*/, int32_t /*x*/, int32_t /*y*/, intptr_t /*item*/) { Fake_Hit("View_SetFocusTarget"); }
int32_t Vhost_FrameQuery(void* /*controlGlue*/, intptr_t hostViewContext, intptr_t a, intptr_t b, intptr_t* inOut) { Fake_Hit("Vhost_FrameQuery"); *inOut = hostViewContext + a + b; return 1; }
void Vhost_FrameNotify(void* /*controlGlue*/, intptr_t hostViewContext, intptr_t a, intptr_t* inOut) { Fake_Hit("Vhost_FrameNotify"); *inOut = hostViewContext - a; }

FakeItemState& FakeItems() {
  static FakeItemState state;
  return state;
}
namespace {
FakeItem* AsItem(void* item) { return static_cast<FakeItem*>(item); }
void* Step(void* item, int32_t by) {
  auto& order = FakeItems().order;
  auto it = std::find(order.begin(), order.end(), item);
  if (it == order.end()) return nullptr;
  const auto index = (it - order.begin()) + by;
  return index >= 0 && index < static_cast<std::ptrdiff_t>(order.size()) ? order[static_cast<size_t>(index)] : nullptr;
}
void RecordUpdate(const char* name, ArenaHandle item, const Rect* area) {
  Fake_Hit(name);
  FakeItems().updates.push_back({name, item, area != nullptr, area != nullptr ? *area : Rect{}});
}
}  // namespace
// clang-format off
void* Node_FirstItem(DocItemStore* /*store*/) { return FakeItems().order.empty() ? nullptr : FakeItems().order.front(); }
void* Node_LastItem(DocItemStore* /*store*/) { return FakeItems().order.empty() ? nullptr : FakeItems().order.back(); }
void* Node_NextItem(DocItemStore* /*store*/, void* item) { return Step(item, 1); }
void* Node_PrevItem(DocItemStore* /*store*/, void* item) { return Step(item, -1); }
int32_t* Node_ItemFlags(DocItemStore* /*store*/, void* item) { return &AsItem(item)->flags; }
FrameRecord* Node_ItemFrame(DocItemStore* /*store*/, void* item) { return AsItem(item)->frame; }
int32_t Node_FrameItemRect(DocItemStore* /*store*/, void* item, Rect* out) { if (!AsItem(item)->hasRect) return 0; *out = AsItem(item)->rect; return 1; }
int32_t Node_ScrollIntoView(DocItemStore* /*store*/, void* item, int32_t /*x*/, int32_t /*y*/, Rect* outRect) { Fake_Hit("Node_ScrollIntoView"); Rect r = {}; Node_GetRect(nullptr, item, &r); *outRect = r; return FakeItems().scrollResult; }
void* Node_ItemAtPoint(DocItemStore* /*store*/, void* from, int32_t direction, int32_t x, int32_t y, intptr_t* outWord, Rect* outRect) {
  FakeItems().searches.push_back({direction, reinterpret_cast<intptr_t>(from), x, y});
  auto it = FakeItems().atPoint.find(direction);
  if (it == FakeItems().atPoint.end()) return nullptr;
  *outWord = it->second.word;
  *outRect = it->second.rect;
  return it->second.item;
}
// An item's image resource is 1 when the fake item is loaded; the resource 1 is loaded.
ArenaHandle Node_ItemImageResource(DocItemStore* /*store*/, void* item) { return AsItem(item)->loaded ? 1 : 0; }
int32_t Rgeo_IsItemLoaded(DocItemStore* /*store*/, ArenaHandle resource) { return resource == 1 ? 1 : 0; }
int32_t View_IsLaidOut(ViewRecord* /*view*/) { return FakeItems().laidOut ? 1 : 0; }
int32_t View_NeedsClientRecheck(ViewRecord* /*view*/) { return FakeItems().recheck ? 1 : 0; }
void View_UpdateClientSize(ViewRecord* view) { Fake_Hit("View_UpdateClientSize"); auto& r = Fake().rects[view]; if (r.size() < 4) r = {0, 0, 100, 100}; r[2] = FakeItems().newClientWidth; }
int32_t Rgeo_UpdateAnimation(DocItemStore* /*store*/, ArenaHandle resource, const Rect* area, int32_t /*restart*/) { RecordUpdate("Rgeo_UpdateAnimation", resource, area); return 0; }
int32_t Rgeo_UpdateAnimations(DocItemStore* /*store*/, const Rect* area, int32_t /*restart*/) { RecordUpdate("Rgeo_UpdateAnimations", 0, area); return 0; }
void Rgeo_UpdateItem(DocItemStore* /*store*/, ArenaHandle item, const Rect* area) { RecordUpdate("Rgeo_UpdateItem", item, area); }
int32_t Inp_HitViewRect(ViewRecord* /*view*/, const Rect* rect, int32_t x, int32_t y) { return Gfx_RectContainsPoint(rect, x, y); }
void View_RepaintViewRect(ViewRecord* /*view*/, const Rect* rect) { FakeItems().repainted.push_back(*rect); }
// clang-format on


// The core tests leave the multipart document reader out (multipart_document.cpp): no load has a
// multipart group.
MultipartGroup* Mpd_NewGroup(MultipartHandler* /*handler*/, LoadHandle* /*load*/) { return nullptr; }
int32_t Mpd_Step(MultipartGroup* /*group*/) { return 3; }
int32_t Mpd_OpenPart(MultipartGroup* /*group*/, LoadHandle* /*load*/, int32_t /*index*/, int32_t /*code*/, Atom /*contentId*/, LoadHandle** out) { *out = nullptr; return -6; }
int32_t Mpd_OpenRequest(MultipartGroup* /*group*/, LoadRequest* /*request*/, LoadHandle** out) { *out = nullptr; return -6; }
void Mpd_ReleaseGroup(MultipartGroup* /*group*/) {}

const ViewHostOps* Fake_ViewHost() {
  static const ViewHostOps ops = [] {
    ViewHostOps o = *RecordingViewHost();
    o.getViewOffset = [](intptr_t view, intptr_t, int32_t* x, int32_t* y, int32_t mode) -> intptr_t {
      auto it = Fake().rects.find(reinterpret_cast<const void*>(view));
      if (view == 0 || it == Fake().rects.end()) return 0;
      *x = mode == 71 ? it->second[2] : it->second[0];
      *y = mode == 71 ? it->second[3] : it->second[1];
      return 1;
    };
    // The host's frameset grid: refused when a test asks.
    o.setSubviewGrid = [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) -> intptr_t {
      return Fake_Hit("setSubviewGrid") ? 0 : 1;
    };
    o.clearSubviewGrid = [](intptr_t, intptr_t, intptr_t) -> intptr_t { return Fake_Hit("clearSubviewGrid") ? 0 : 1; };
    // Child views: distinct words for a view and, asked for one, its key; refused when a test asks.
    o.createSubview = [](intptr_t, intptr_t, intptr_t, intptr_t key, intptr_t out) -> intptr_t {
      if (Fake_Hit("createSubview")) return 0;
      static intptr_t next = 0x100000;
      if (key != 0 && *reinterpret_cast<intptr_t*>(key) == 0) *reinterpret_cast<intptr_t*>(key) = ++next;
      if (out != 0) *reinterpret_cast<intptr_t*>(out) = ++next;
      return 1;
    };
    o.releaseSubviews = [](intptr_t, intptr_t) -> intptr_t { return Fake_Hit("releaseSubviews") ? 0 : 1; };
    o.releaseFramePair = [](intptr_t, intptr_t) -> intptr_t { return Fake_Hit("releaseFramePair") ? 0 : 1; };
    // A kept child's view converted, and an inner frame's view activated in the top view.
    o.linkSubviews = [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) -> intptr_t {
      return Fake_Hit("linkSubviews") ? 0 : 1;
    };
    o.presentSubview = [](intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) -> intptr_t {
      return Fake_Hit("presentSubview") ? 0 : 1;
    };
    return o;
  }();
  return &ops;
}

const void* Fake_HostViewKey(const FrameRecord* frame) { return reinterpret_cast<const void*>(frame->hostViewContext); }

// The frame step's stand-in: a document extension module whose document step is the test's
// Fake().frameStep for the frame whose store made the slot.
namespace {
int32_t FrameModuleCreate(DocModuleSlot* slot, void*, void*, FrameRecord* frame) {
  std::memcpy(slot->state, &frame, sizeof(frame));
  return 1;
}
int32_t FrameModuleStep(DocModuleSlot* slot, intptr_t, intptr_t) {
  Fake_Hit("FrameModule.docStep");
  FrameRecord* frame = nullptr;
  std::memcpy(&frame, slot->state, sizeof(frame));
  int32_t delay = BRW_IDLE;
  if (Fake().frameStep && frame != nullptr) Fake().frameStep(frame, &delay);
  return delay;
}
const DocModuleOps kFrameModuleOps = {.attach = nullptr, .chain = nullptr, .shutdown = nullptr, .release = nullptr,
                                     .frameEvent = nullptr, .query = nullptr, .notify = nullptr, .step = nullptr,
                                     .nextDelay = nullptr, .createDocState = FrameModuleCreate,
                                     .docStep = FrameModuleStep, .freeDocState = nullptr};
DocModule g_frameModule = {&kFrameModuleOps};
}  // namespace

DocModule* Fake_FrameStepModule() { return &g_frameModule; }

// The fakes above of the script host's and the view host's calls, installed as the script host and
// the player's view host install the real ones in a program.
namespace {

constexpr BrowserScriptCalls kFakeScriptCalls{
    .initScriptTable = Host_InitScriptTable,
    .runJavascriptUrl = Host_RunJavascriptUrl,
    .contextFrame = Js_GetContextFrame,
    .runFrameHookOnce = Js_RunFrameHookOnce,
    .setLoadingState = Js_SetLoadingState,
    .grantSend = Xhr_AllowSend,
    .releaseRecord = Xhr_ReleaseRecord,
    .releaseObject = Xhr_ReleaseObject,
};
constexpr BrowserViewHostCalls kFakeViewHostCalls{
    .createControlRoot = Vhost_CreateControlRoot,
    .releaseControlRoot = Vhost_ReleaseControlRoot,
    .createViewControl = Vhost_CreateViewControl,
    .createContentControl = Vhost_CreateContentControl,
    .flushControlRoot = Vhost_FlushControlRoot,
    .setClipRectDirect = Vhost_SetClipRectDirect,
    .lock = Vhost_Lock,
    .unlock = Vhost_Unlock,
    .frameQuery = Vhost_FrameQuery,
    .frameNotify = Vhost_FrameNotify,
};
[[maybe_unused]] const bool kInstalled =
    (Brw_SetScriptCalls(&kFakeScriptCalls), Brw_SetViewHostCalls(&kFakeViewHostCalls), true);

}  // namespace
