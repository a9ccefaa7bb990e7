// Navigation, document writing and dialogs for script. The Window, Location, History and
// HTMLDocument method bodies do not touch frames, loads or the host themselves: they call these
// services, which turn a script request into browser work with the right initiator (a navigation,
// a reload or history step, a scroll, a form submission, text written into the document being
// parsed) or into a host request (alert, confirm, prompt, window open and close) that suspends the
// calling script until the host answers. Most of them make the calling context yield and let it
// resume in a later browser step; the method body is then entered again with the same arguments.
//
// A window's dialog state is one HostDialogState attached to its ScriptWindow (a second dialog
// replaces the first). The host's answer reaches it through Brw_CompleteRequest, which writes the
// answer into the record's ScriptWindowRecord and marks it answered; the method body reads the
// answer on resumption and detaches the record. A record that goes before its request was answered
// takes the request with it.
//
// Results: 0 done, -2 yield (asked of the context), -6 out of memory (the context's error state
// set), -10 a DOM exception raised. One thread.
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/html/doc_record.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct BrowserInstance;
struct DocScriptHost;
struct FrameRecord;
struct HostRequest;
struct HostResult;
struct JsContext;
struct LoadHandle;
struct LoadRequest;
struct ScriptHost;
struct ScriptWindow;

// Initiator causes.
enum : int16_t {
  INITIATOR_CAUSE_OTHER = 0,
  INITIATOR_CAUSE_HELD_LIST_CALL = 1,
  INITIATOR_CAUSE_LIST_CALL = 2,
  INITIATOR_CAUSE_JAVASCRIPT_URL = 3,
  INITIATOR_CAUSE_EVENT = 4,
  INITIATOR_CAUSE_PREPARED = 5,  // a timer, an XMLHttpRequest or a widget callback
  INITIATOR_CAUSE_SELF_STARTING = 6,
};

// Load flags the services add.
constexpr uint32_t NAV_LOAD_SCRIPT = 0x40000;          // every script-started load
constexpr uint32_t NAV_LOAD_REPLACE = 0x8000000;       // takes the place of the current history entry
constexpr uint32_t NAV_RELOAD_FORCE = 0x200;           // reload(true)
constexpr uint32_t NAV_RELOAD_CACHED = 0x900;          // reload(false)

// Dialog modes and record flags.
enum : int32_t { DIALOG_ALERT = 0, DIALOG_CONFIRM = 1, DIALOG_PROMPT = 2, DIALOG_OPEN = 3 };
constexpr uint32_t DIALOG_WAITING = 0x1;
constexpr uint32_t DIALOG_ANSWERED = 0x2;
constexpr uint32_t DIALOG_STATE_KIND = 30000;

// The dialog record of a window. The browser's request carries the address of `request` and
// completes it: request.flags holds DIALOG_WAITING / DIALOG_ANSWERED, request.data the answer (the
// confirm answer, the prompt's text handle or 0, the opened frame).
struct HostDialogState {
  uint32_t kind;                             // DIALOG_STATE_KIND
  void (*release)(HostDialogState* state);   // frees the answer data it owns (prompt), or null
  int32_t mode;                              // DIALOG_*
  ScriptWindowRecord request;                // flags and answer as the host left them
  JsContext* context;                        // the context that opened the dialog
  intptr_t answerData;                       // taken over from request.data when read, 0 before
};

// The texts of a dialog: the message and up to two further texts (null when absent).
struct HostDialogTexts {
  const char* message;
  int32_t messageLength;
  const char* text2;     // confirm's second text, prompt's default text
  int32_t length2;
  const char* text3;     // confirm only
  int32_t length3;
};

// URL components of Host_UrlPart (the Location rows).
enum : int32_t {
  URL_PART_HASH = 0,
  URL_PART_HOST = 1,
  URL_PART_HOSTNAME = 2,
  URL_PART_HREF = 3,
  URL_PART_PATHNAME = 4,
  URL_PART_PORT = 5,
  URL_PART_PROTOCOL = 6,
  URL_PART_SEARCH = 7,
};

// The initiator of the context's current work, found from the queue entry running it.
int32_t Host_GetInitiator(JsContext* context, JsObjectHandle object, InitiatorInfo* out);
// Resolves the text against base (0: the requesting frame's document URL) and asks the browser to
// navigate target with the initiator (load flags gain NAV_LOAD_SCRIPT, the referrer is the
// requesting frame's document URL). 0, -6, or the resolver's failure.
int32_t Host_NavigateFrame(JsContext* context, JsObjectHandle object, FrameRecord* target, FrameRecord* requesting,
                           Atom base, uint32_t loadFlags, const char* url, int32_t length);
// location.assign (assign 1, a new history entry) and location.replace (assign 0).
int32_t Host_LocationAssign(JsContext* context, JsObjectHandle location, JsValueStack* arguments, int32_t assign);
// location.reload([force]).
int32_t Host_LocationReload(JsContext* context, JsObjectHandle location, JsValueStack* arguments);
// history steps: 0 reloads, others move the window's history by step.
int32_t Host_HistoryMove(JsContext* context, JsObjectHandle object, int32_t step);
// Scrolls the frame's view to (x, y) (absolute 1) or by (x, y): 1 done, 0 waiting for layout (the
// context yields).
int32_t Host_ScrollView(JsContext* context, JsObjectHandle windowObject, int32_t x, int32_t y, int32_t absolute);
// get 1: the component of url (with the load's fragment) as a string value in *outValue. get 0: a
// new URL text in *outUrl (NUL-terminated, the caller's) with the component replaced by value.
// 0, or -6.
int32_t Host_UrlPart(JsContext* context, ScriptHost* host, int32_t part, Atom url, Atom fragment, const char* value,
                     int32_t valueLength, int32_t get, JsValue* outValue, MemHandle* outUrl);
// Submits the form item of the document (a window open when its target names no frame).
int32_t Host_SubmitForm(DocScriptHost* store, void* formItem, const InitiatorInfo* initiator);
// form.submit() (submit 1) and form.reset() (0); -2 while the parser has not finished the form.
int32_t Host_FormAction(JsContext* context, JsObjectHandle form, int32_t submit);

// document.write (newline 0) and writeln (1); the answer value is undefined.
int32_t Host_DocumentWrite(JsContext* context, JsObjectHandle document, JsValueStack* arguments, int32_t newline);
// document.open: a refusal raises DOM exception 9 (-10).
int32_t Host_DocumentOpen(JsContext* context, JsObjectHandle document, JsValueStack* arguments);
// document.close: *out the load of what was written, when one starts.
int32_t Host_DocumentClose(JsContext* context, JsObjectHandle document, LoadHandle** out);
// -2 (yield) while the frame is still loading what script wrote, else 0.
int32_t Host_WaitForWrittenDocument(JsContext* context, JsObjectHandle document, LoadHandle* load);

// Post the dialog request (kinds 11, 12, 13) for the window, record it (mode 0, 1, 2) and yield
// (-2); -6 out of memory.
int32_t Host_ShowAlert(JsContext* context, JsObjectHandle windowObject, ScriptWindow* window,
                       const HostDialogTexts* texts);
int32_t Host_ShowConfirm(JsContext* context, JsObjectHandle windowObject, ScriptWindow* window,
                         const HostDialogTexts* texts);
int32_t Host_ShowPrompt(JsContext* context, JsObjectHandle windowObject, ScriptWindow* window,
                        const HostDialogTexts* texts);
// Posts the window-open request (kind 16, the request copied when given), records mode 3 and yields
// (-2); -6.
int32_t Host_OpenWindow(JsContext* context, JsObjectHandle object, ScriptWindow* window, FrameRecord* frame,
                        Atom targetName, Atom features, LoadRequest* request);
// Posts the close request (kind 17) of the frame's window: 1 posted, 0 not.
int32_t Host_CloseWindow(JsContext* context, JsObjectHandle object, ScriptWindow* window, FrameRecord* frame);

// The dialog record of a window.
int32_t Host_AddDialogState(ScriptWindow* window, JsContext* context, int32_t mode, int32_t ownsData);
HostDialogState* Host_SetWindowFlags(ScriptWindow* window, uint32_t bits, int32_t set);
// The answer word when the record's flags share a bit with mask, else -1 (also without a record).
intptr_t Host_GetDialogResult(ScriptWindow* window, uint32_t mask);
int32_t Host_IsOtherContextDialog(ScriptWindow* window, JsContext* context);
// The answer data; with newData (not null) it is replaced and the old one returned (the caller owns
// it then).
intptr_t Host_ExchangeWindowData(ScriptWindow* window, const intptr_t* newData);
void Host_DetachDialog(ScriptWindow* window);
// The dialog record, or null.
HostDialogState* Host_DialogState(ScriptWindow* window);
// Completion of a dialog and of a window-open request: waiting cleared, answered set.
void Host_DialogAnswered(HostRequest* request);
void Host_OpenAnswered(HostRequest* request);
