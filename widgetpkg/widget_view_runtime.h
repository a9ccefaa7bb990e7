// The widget runtime: what turns the browser engine into a widget host. One WidgetRuntime lives
// beside the player's BrowserInstance; every widget window holds one engine window, and the runtime
// keeps a WidgetViewState for each. Through it the host opens a widget's start document from
// "widget://localhost/", stops, reloads and resumes a view, learns when a new view may be shown
// (request 2050, 5,000 ms after the display timer starts at the latest), hands display-mode
// requests of scripts on (2051), fires the widget events (onmaximize, onrestore, ondock, onremove),
// answers the engine's navigation and window requests of widget windows by the URL rules
// (url_permissions.h), counts each view's time per display mode and forwards to the update client.
//
// The runtime sits below the browser in the layer order, so it reaches the engine only through the
// WidgetEngineOps table that the player fills with the browser's and the script host's calls (the
// tests fill it with a fake). The engine window and the browser are opaque here. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "widgetpkg/url_permissions.h"
#include "widgetpkg/view_config.h"
#include "widgetpkg/widget_loader.h"
#include "widgetpkg/widget_script_objects.h"

struct BrowserInstance;
struct WindowRecord;
struct LoadManager;
struct LoadRequest;
struct SecurityPolicy;
struct UpdateClient;
struct UpdateRegistration;
struct WidgetStore;

// The runtime's own host requests (kinds above the engine's 0-36).
constexpr int32_t WGT_REQ_DISPLAY_READY = 2050;  // {window}
constexpr int32_t WGT_REQ_DISPLAY_MODE = 2051;   // {window, mode}
constexpr int32_t WGT_REQ_UPDATE_STATE = 2052;   // {phase}
constexpr int32_t WGT_REQ_UPDATE_USERID = 2053;  // {job token, update URL atom, host context}
constexpr int32_t WGT_REQ_CLOSE_WINDOW = 23;     // the engine's close-window request

constexpr int32_t WGT_DISPLAY_DELAY_MS = 5000;
constexpr int32_t WGT_NO_UPDATE_DELAY = 0x7fffffff;
constexpr int32_t WGT_OPEN_LANDSCAPE = 8;        // open flag: start at "landscape.html"

// View state flags.
constexpr uint32_t WGT_VIEW_FLAG1 = 1;            // copied from bit 0 of the open flags
constexpr uint32_t WGT_VIEW_MAXIMIZE_FIRST = 2;   // fire onmaximize at the view's first step
constexpr uint32_t WGT_VIEW_READY_POSTED = 4;     // request 2050 is out for this timer start

// View states.
enum : int32_t { WGT_VIEW_IDLE = 0, WGT_VIEW_ACTIVE = 1, WGT_VIEW_REMOVING = 2 };

// What the runtime asks of the engine. Every member must be set.
struct WidgetEngineOps {
  int32_t (*initBrowser)(BrowserInstance* browser);  // 1 / 0
  void (*destroyBrowser)(BrowserInstance* browser);
  LoadManager* (*loadManager)(BrowserInstance* browser);
  // Makes the window the browser's current window: the previous one, restored by the runtime.
  WindowRecord* (*setCurrentWindow)(BrowserInstance* browser, WindowRecord* window);
  // Navigates the window's top frame with the request (the runtime disposes of it): 0 or a code.
  int32_t (*navigateTop)(BrowserInstance* browser, WindowRecord* window, LoadRequest* request);
  // The engine's window reset: loads stopped, documents cleared.
  void (*resetWindow)(BrowserInstance* browser, WindowRecord* window);
  // Cancels the queued host requests of the window and of its top frame.
  void (*cancelRequests)(BrowserInstance* browser, WindowRecord* window);
  int32_t (*isSuspended)(BrowserInstance* browser, WindowRecord* window);
  void (*clearSuspended)(BrowserInstance* browser, WindowRecord* window);
  // Restarts the window's view (the window is current while it runs).
  void (*restartView)(BrowserInstance* browser, WindowRecord* window);
  void (*wake)(BrowserInstance* browser);
  int32_t (*holdCount)(WindowRecord* window);
  // 1 when some entered frame of the window waits for a relayout.
  int32_t (*relayoutPending)(WindowRecord* window);
  // Posts a host request whose argument block is the words (copied): 1 posted, 0 not.
  int32_t (*postRequest)(BrowserInstance* browser, WindowRecord* window, int32_t kind, const uintptr_t* words,
                         int32_t count);
  // Calls widget.<name>() of the window's top-frame document as a queued script with `widget` as
  // this: 0 queued (done is called with context after it ran, when given); -1 no document or
  // script entry, -5 no Widget object or the property is not callable, -6 memory.
  int32_t (*callWidgetFunction)(BrowserInstance* browser, WindowRecord* window, const char* name, int32_t length,
                                void (*done)(void* context), void* context);
  // Whether the property path (components without leading "window") names something in the
  // window's top-frame document; with flag 1 it must be a callable object.
  int32_t (*hasScriptPath)(BrowserInstance* browser, WindowRecord* window, const char* const* names,
                           const int32_t* lengths, int32_t count, int32_t flags);
  // Applies a complete engine preference block of these values: 1 / 0.
  int32_t (*applyDefaults)(BrowserInstance* browser, const struct WgtEngineDefault* values, int32_t count);
};

// The host's open-URL function: opens a URL outside the widget (in the user's browser).
typedef int32_t (*WgtOpenUrlFn)(BrowserInstance* browser, WindowRecord* window, const char* url, int32_t length,
                                int32_t charset, intptr_t hostContext);

// The five words the host gives at set-up.
struct WidgetHostSettings {
  intptr_t hostContext;
  WidgetStore* store;
  SecurityPolicy* policy;
  WgtOpenUrlFn openUrl;   // null: the `widget` object's gate (Wjs_OpenExternalUrl)
  intptr_t viewOption;    // non-zero sets the browser's view option 0x10
};

struct WidgetRuntime;
struct WidgetScriptView;

struct WidgetViewState {
  WidgetRuntime* runtime;
  WindowRecord* window;
  WidgetLoad* load;       // the view's current load, or null
  uint32_t stateFlags;    // WGT_VIEW_*
  int32_t state;          // WGT_VIEW_IDLE, _ACTIVE, _REMOVING
  uint32_t timerStart;    // ticks when the display timer started
  int32_t timerDelay;     // ms
  WidgetScriptView script;  // the `widget` object's view of the current document's scripts
  WidgetViewState* next;
};

struct WidgetRuntime {
  uint32_t flags;
  const WidgetEngineOps* engine;
  BrowserInstance* browser;
  WidgetHostSettings host;
  WidgetLoaderHost loader;
  int32_t displayDelay;     // 5,000 ms
  int32_t viewOption;       // the browser's view option bit 0x10 as set
  UpdateClient* update;
  WidgetViewState* views;
  int32_t ready;            // set-up completed
};

// One value of the engine preference block: a number, or a text when text is not null.
struct WgtEngineDefault {
  int32_t value;
  const char* text;
};
constexpr int32_t WGT_ENGINE_DEFAULT_COUNT = 182;
// The runtime's engine preference values, index by index; 115-118 are the navigator's code name,
// name, version and a cleared text: the player's own ("Tobrel" and its version).
const WgtEngineDefault* Wgt_EngineDefaults();

// Set-up: the engine's browser, the loader and its scheme, the update client, the engine defaults.
// 1, or 0 with everything released (a missing settings argument gives 0 at once).
int32_t Wgt_InitRuntime(BrowserInstance* browser, WidgetRuntime* runtime, const WidgetEngineOps* engine,
                        const WidgetHostSettings* settings);
void Wgt_DestroyRuntime(BrowserInstance* browser, WidgetRuntime* runtime);

// The window hooks: a new engine window gets a view state (1, or 0 when it cannot); a closing one
// loses its view and state.
int32_t Wgt_WindowCreated(WidgetRuntime* runtime, WindowRecord* window);
void Wgt_WindowClosed(WidgetRuntime* runtime, WindowRecord* window);
// The window step after the engine's default step gave its delay: fires a pending onmaximize, and
// posts 2050 once per display timer when the view is laid out (or the delay has passed). The
// window's delay.
int32_t Wgt_StepView(WidgetRuntime* runtime, WindowRecord* window, int32_t defaultDelay);
void Wgt_ResetDisplayTimer(WidgetRuntime* runtime, WidgetViewState* view);
WidgetViewState* Wgt_FindViewState(WidgetRuntime* runtime, WindowRecord* window);

// 0 / -1 without view state, -11 when the view already has a load, -6, or the code of the
// resolution, the request or the navigation.
int32_t Wgt_OpenStartDocument(WidgetRuntime* runtime, WindowRecord* window, uint32_t openFlags, uint32_t reference,
                              intptr_t callerWord);
void Wgt_StopView(WidgetRuntime* runtime, WindowRecord* window);
// -5 without load; else the view stopped and opened again with open flags 0.
int32_t Wgt_ReloadView(WidgetRuntime* runtime, WindowRecord* window);
// 0 / -1 without view state.
int32_t Wgt_ResumeView(WidgetRuntime* runtime, WindowRecord* window);
WidgetLoad* Wgt_GetViewLoad(WidgetRuntime* runtime, WindowRecord* window);
// A deep copy of the view's configuration into a cleared record: 0, -8 without a view, -1, -6.
int32_t Wgt_CopyViewConfig(WidgetRuntime* runtime, WindowRecord* window, ViewConfig* record);
// The widget's configured sizes, read by its window: the configuration's default size and maximised
// size (0 when absent) and one entry per display element, in the configuration's order. The screen
// entries live in one movable block; an entry's name handle belongs to the record.
struct WidgetScreenSize {
  MemHandle name;  // the display element's type, a string handle
  int32_t width, height, maxWidth, maxHeight;
};
struct WidgetConfigInfo {
  int32_t width, height, maxWidth, maxHeight;
  int32_t count;
  MemHandle screens;  // count WidgetScreenSize records, or 0
};
void Wgt_ConfigInfoInit(WidgetConfigInfo* info);
// Copies entry index: 0, or -8 outside 0 to count - 1.
int32_t Wgt_ConfigInfoGetScreen(const WidgetConfigInfo* info, int32_t index, WidgetScreenSize* entry);
void Wgt_ConfigInfoFree(WidgetConfigInfo* info);
// Fills a record made by Wgt_ConfigInfoInit: 0, -8 without a view, -1 before the configuration was
// read, -6 when memory runs out (the record then holds nothing).
int32_t Wgt_GetConfigInfo(WidgetRuntime* runtime, WindowRecord* window, WidgetConfigInfo* info);
// The rules' view of a window: 1 with the context filled, 0 when the window is no widget view.
int32_t Wgt_ViewUrlContext(WidgetRuntime* runtime, WindowRecord* window, WidgetUrlContext* context);

// Display-mode events: the script call's code; when queued (0) the display timer restarts, the time
// in the previous mode is counted (not while suspended) and the view's mode becomes 2, 1 or 0.
int32_t Wgt_FireMaximizeEvent(WidgetRuntime* runtime, WindowRecord* window);
int32_t Wgt_FireRestoreEvent(WidgetRuntime* runtime, WindowRecord* window);
int32_t Wgt_FireDockEvent(WidgetRuntime* runtime, WindowRecord* window);
// 1: the host closes the window at once (no view, or a view idle or already removing); 0: onremove
// runs first and the close request (23) follows it; without an onremove the request is posted now.
int32_t Wgt_FireRemoveEvent(WidgetRuntime* runtime, WindowRecord* window);
int32_t Wgt_HasEventHandler(WidgetRuntime* runtime, WindowRecord* window, const char* path);
// The dotted path without its leading "window" components, looked up in the window's script.
int32_t Wgt_HasScriptFunction(WidgetRuntime* runtime, WindowRecord* window, const char* path, int32_t flags);
// Counts the window's time in its display mode unless it is suspended or has no load: the code.
int32_t Usage_AccountWindow(WidgetRuntime* runtime, WindowRecord* window);

// The runtime's requests: 1 posted, 0 not.
int32_t Wgt_PostDisplayMode(WidgetRuntime* runtime, WindowRecord* window, int32_t mode);
int32_t Wgt_PostUpdateState(WidgetRuntime* runtime, int32_t phase);
int32_t Wgt_PostUserIdRequest(WidgetRuntime* runtime, intptr_t jobToken, Atom updateUrl);

// Fills the `widget` object's view for the window's current load (the player's registry, the
// policy and the widget's trust domain, the caller word, the load's preferences, and the runtime's
// display-mode request, data-file save and outside opening): 1, or 0 without a load.
int32_t Wgt_InitScriptView(WidgetRuntime* runtime, WindowRecord* window, WidgetScriptView* view);

// The document script start rule: when the window's view has a load and the document's URL is
// inside the widget, the global `widget` object is defined on the document's global object for the
// view (its script view kept in the view state): 1 done or nothing to do, 0 when it failed.
int32_t Wgt_DefineDocumentWidget(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length,
                                 JsContext* context, JsObjectHandle global);

// Opens a URL in the user's browser through the host's function (or the `widget` object's launcher
// when the host gave none); only http, https and mailto addresses leave: 1 opened, 0 refused.
int32_t Wgt_OpenOutside(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length);

// Answers of the engine's requests for widget windows (the host completes them with the result).
// Navigation: the decision; open outside calls the host's open-URL function.
WgtNavDecision Wgt_AnswerNavigate(WidgetRuntime* runtime, WindowRecord* window, int32_t topFrame, const char* url,
                                  int32_t length, uint32_t flags, uint32_t flags2);
// Redirect: 1 accepted.
int32_t Wgt_AnswerNavigation(WidgetRuntime* runtime, const char* from, int32_t fromLength, const char* to,
                             int32_t toLength);
// Window opening: never a window (0); a link's URL outside the widget is opened outside.
int32_t Wgt_AnswerOpenWindow(WidgetRuntime* runtime, WindowRecord* window, int32_t fromFrame, int32_t origin,
                             const char* url, int32_t length);
// A script's request for a URL (XMLHttpRequest) from a document of the window: 1 allowed, 0 refused
// by the widget's URL permissions (http and https only when the access element grants the network
// and its netaccess entries hold the host and port; the widget's own files; data:; file: by the
// policy), -1 when the window is no widget view (the caller applies its ordinary rule).
int32_t Wgt_AnswerScriptRequest(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length);
// A resource load (an image, a sheet, a script, an object's data) of a document of the window, as
// the request-open and element-load hooks classify it: WGT_URL_REFUSED, WGT_URL_ALLOWED (opened on
// the load manager directly) or WGT_URL_NETWORK (the ordinary path); the ordinary path as well for a
// window that is no widget view.
int32_t Wgt_ClassifyViewUrl(WidgetRuntime* runtime, WindowRecord* window, const char* url, int32_t length);
// A frame's document load in the window (a child frame's or the top frame's): a document of the
// widget's own files opens through the view's loader as the start document does (0 and the handle,
// or the loader's code); a URL the widget may not reach gives -5; WGT_OPEN_ORDINARY when the
// request is not the runtime's to open (no widget view, a request already bound to the loader, a
// network address the widget may reach, data:, file: by the policy): the caller opens it as usual.
constexpr int32_t WGT_OPEN_ORDINARY = 1;
int32_t Wgt_OpenViewDocument(WidgetRuntime* runtime, WindowRecord* window, LoadRequest* request,
                             LoadHandle** outHandle);

// The update client's wrappers; without a client start and add give -8, poll 0x7fffffff, the
// result 0 and the rest nothing.
int32_t Wgt_StartUpdateCheck(WidgetRuntime* runtime);
int32_t Wgt_PollUpdateCheck(WidgetRuntime* runtime);
void Wgt_CancelUpdateCheck(WidgetRuntime* runtime);
int32_t Wgt_GetUpdateResult(WidgetRuntime* runtime, int32_t widgetId, intptr_t* words);
void Wgt_ClearUpdateJobs(WidgetRuntime* runtime);
void Wgt_SetUpdateAnswer(WidgetRuntime* runtime, intptr_t jobToken, const char* text, int32_t length);
int32_t Wgt_AddUpdateItem(WidgetRuntime* runtime, int32_t widgetId, const UpdateRegistration* registration);
void Wgt_RemoveUpdateItem(WidgetRuntime* runtime, int32_t widgetId);
