// XMLHttpRequest: the script object, its record and the request's life from open to the parsed
// response, and DOMParser.parseFromString over the same record.
//
// Each object (class id 21) keeps an XhrRecord in its internal value. open initialises the
// record's LoadRequest against the address of the document that made the object; send opens the
// load through the browser's load manager and attaches it to a new response document
// (dom/xml_documents.h), which parses the body as XML while it arrives; responseText gives the same
// body as text. The ready state goes 0 to 4 and onreadystatechange is called at each rise: inside
// open for 1 and send for 2, and for 3 and 4 inside send when the request is synchronous, else from
// a scheduled task of the creating window that queues each call as a document script entry and
// waits for it to end before the next step. Resets to 0 call no handler.
//
// The record lives as long as its object (freed by the finaliser); the response document as long as
// the record or any object of its nodes. One thread (the browser's).
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "dom/script_window.h"
#include "net/load_records.h"
#include "script/js_class.h"

struct JsContext;
struct JsRuntime;
struct JsValueStack;
struct LoadManager;

constexpr intptr_t XHR_CLASS_ID = 21;
constexpr intptr_t XHR_RECORD_TAG = 1022;  // the internal value's tag; w1 is the record

// XhrRecord::flags.
constexpr uint32_t XHR_ASYNC = 0x1;
constexpr uint32_t XHR_INITIALISED = 0x2;  // request is valid
constexpr uint32_t XHR_ASKED = 0x4;        // the host was asked for permission to send
constexpr uint32_t XHR_GRANTED = 0x8;      // ... and allowed it

// Request flags and option bits of every request: the load layer's meaning.
constexpr uint32_t XHR_REQUEST_FLAGS = 0x10040200;
constexpr uint32_t XHR_REQUEST_OPTIONS = REQF2_UNSHARED | REQF2_JOIN_HEADERS;
// Load flags of a parsed string's synthetic load.
constexpr uint32_t XHR_DATA_LOAD_FLAGS = 0x40000;

// The most text a request's header lines may reach through setRequestHeader (more than servers
// take): a header past it is refused with a RangeError, so that no script grows the lines, and the
// work of each further header, without end.
constexpr int32_t XHR_HEADER_TEXT_LIMIT = 64 * 1024;

// The names of the request's header lines, each a hash of its lower-case form in an open table, so
// that a name the lines do not hold yet is appended without a search of them.
struct XhrHeaderNames {
  uint64_t* slots;    // 0: an empty slot; null before the first name
  int32_t mask;       // slot count - 1
  int32_t count;
  int32_t indexedTo;  // bytes of the header lines whose names are in the table
};

struct XhrRecord {
  uint32_t flags;               // XHR_*
  LoadRequest request;          // method, URL, header lines, body, credentials (XHR_INITIALISED)
  XhrHeaderNames headerNames;   // of request's header lines; emptied with them
  Atom baseAddress;             // what open resolves against: the creating document's address; owned
  int32_t readyState;           // 0 to 4
  LoadManager* loadManager;     // the browser's
  FrameRecord* frame;           // of the creating window
  ScriptWindow* window;         // the creating window
  ScriptHost* host;
  ArenaHandle responseDocument; // the response document record (dom/xml_documents.h), 0 none
  JsObjectHandle object;        // the script object (no reference), 0 for a parse
  int32_t handlerPending;       // a queued onreadystatechange call has not ended yet
};

// Class set-up: the class record, the six method rows and the constructor row of the host.
void Xhr_InitClass(ScriptHost* host);
void Xhr_InitMethodTable(const JsNativeMethod** rows);
extern const JsNativeMethod* const XHR_METHOD_ROWS[6];
const char* Xhr_ClassName(JsRuntime* runtime, JsObjectHandle object);
// The window's XMLHttpRequest constructor as an object value: 0, or -6 with the context's error
// state set.
int32_t Xhr_GetConstructor(ScriptHost* host, JsContext* context, ScriptWindow* window, JsValue* out);

// The record of an object of the class, or null.
XhrRecord* Xhr_GetRecord(JsRuntime* runtime, JsObjectHandle object);
void Xhr_Reset(XhrRecord* record);
void Xhr_FreeRecord(XhrRecord* record);

// Steps the response: 0 finished or nothing to do, -2 not yet; *newState the state entered, or -1.
int32_t Xhr_StepLoad(XhrRecord* record, int32_t* newState);
// Starts the load with the body (null: none) in its charset: 0, -6, or the load's failure.
int32_t Xhr_BuildResponseXml(XhrRecord* record, const char* body, int32_t length, int32_t charset);
// The response body as a new string (empty unless the request is done), or null out of memory.
JsString Xhr_ResponseText(XhrRecord* record);

// Native bodies.
int32_t Xhr_Construct(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Xhr_Open(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Xhr_Send(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Xhr_SetRequestHeader(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                             JsValueStack* stack);
int32_t Xhr_GetAllResponseHeaders(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                  JsValueStack* stack);
int32_t Xhr_GetResponseHeader(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                              JsValueStack* stack);
int32_t Xhr_Abort(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
// DOMParser.parseFromString(text, type): the receiver must be a host object.
int32_t Xhr_ParseFromString(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                            JsValueStack* stack);

// Class hooks.
int32_t Xhr_GetHook(JsContext* context, JsObjectHandle object, JsAtomRef atom, int32_t flags, JsValue* out);
int32_t Xhr_HasHook(JsContext* context, JsObjectHandle object, JsAtomRef atom, intptr_t query);
void Xhr_Finalize(JsRuntime* runtime, JsObjectHandle object);
void Xhr_MarkHook(JsRuntime* runtime, JsObjectHandle object);

// The delivery task (a scheduled task of the creating window).
int32_t Xhr_DeliverReadyState(ScriptWindow* window, ArenaHandle node, HostScheduledTask* task, uint32_t deadline,
                              int32_t* outDelay);
void Xhr_DeliveryFinished(ScriptWindow* window, ArenaHandle node, HostScheduledTask* task, int32_t result);

// The host's answer to a request's permission (BrowserScriptCalls, installed by dom/install/).
// The host allowed the send: the object's record gets its grant flag and the waiting send goes on.
void Xhr_AllowSend(ScriptRuntime* runtime, XhrObject* xhr);
// The host refused (or the request went unanswered): the object's record is reset, so that the
// waiting send fails.
void Xhr_ReleaseRecord(ScriptRuntime* runtime, XhrObject* xhr);
// Drops the request's reference on the object.
void Xhr_ReleaseObject(ScriptRuntime* runtime, XhrObject* xhr);
