// Script windows: the script-side state of one document's window (its origin, its scheduled tasks,
// the link to its frame), the counted per-frame window records that host objects hold, origins and
// document.domain, and the scheduled tasks that other parts run inside the window's time slices.
//
// A ScriptWindow lives inside its document's script entry from the entry's creation until the
// document store is cleared. A HostWindowRecord is a node of the ScriptHost's tree, one per frame
// that is not closed; it is closed when its frame goes and freed when its last holder lets it go.
// Tasks are nodes of the same tree under the window's task root and run only in Host_RunTasks, in
// list order, each with the round's deadline. One thread (the browser's).
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "foundation/containers/tree.h"
#include "foundation/text/atom.h"
#include "script/js_string.h"
#include "urlmime/url_scheme.h"

struct JsContext;
struct JsEnvironment;
struct JsRuntime;
struct FrameRecord;
struct DocTree;
struct DocumentRecord;
struct HostDialogState;

// The binding hash of a window: one host object per bound thing (dom/host_classes.h). It starts
// with the buckets it holds and doubles onto a table of the engine heap as bindings come, so a
// lookup stays short however many nodes script holds; a table that cannot grow stays as it is.
struct HostBinding;
constexpr int32_t HOST_BINDING_BUCKETS = 33;
// The bindings that hang on a node without being its object (its style objects, attached Attrs,
// collections rooted at it, a canvas context) are counted per node, so that a removed node's sweep
// asks one slot instead of every binding: slots of {node, count}, found by probing on from the
// node's hash; a node whose count went to 0 keeps its slot until the table is made again.
struct HostHungSlot {
  ArenaHandle node;  // 0: never used
  int32_t count;
};
struct HostBindingTable {
  HostBinding* buckets[HOST_BINDING_BUCKETS];
  int32_t count;
  HostBinding** grown;  // the larger table once the table has grown, else null (buckets in use)
  int32_t grownCount;   // its buckets
  HostHungSlot* hung;   // the counts per node (null before the first such binding)
  int32_t hungRoom;     // its slots, a power of two
  int32_t hungUsed;     // slots with a node
  bool hungLost;        // a count could not be kept (no memory): the sweep looks at every binding
};

// ScriptWindow::flags.
constexpr uint32_t SCRIPT_WINDOW_ABOUT_BLANK = 0x1;
constexpr uint32_t SCRIPT_WINDOW_CANVAS = 0x2;  // canvas elements are HTMLCanvasElement (the settings enable canvas)
constexpr uint32_t SCRIPT_WINDOW_XML_DOCUMENT = 0x4;  // the document's content type is an XML type
// The window's load handler is the one its handler entry holds: a script read or wrote window.onload
// (or the body's), so the body's onload text no longer runs beside it.
constexpr uint32_t SCRIPT_WINDOW_LOAD_HANDLER_TAKEN = 0x8;

struct DomStyleWindowState;
struct DomCollection;

struct ScriptWindow {
  uint32_t flags;             // SCRIPT_WINDOW_*
  ScriptHost* host;
  JsRuntime* runtime;
  JsEnvironment* environment;
  FrameRecord* frame;         // set when the window object is bound, 0 before and after
  ScriptHostEntry* entry;     // the owning document script entry
  ArenaHandle windowRecord;   // the frame's HostWindowRecord (one reference held), with the frame
  JsString emptyString;       // the value of window texts never set
  Atom effectiveOrigin;       // changed by document.domain; owned, 0 without origin
  Atom initialOrigin;         // owned, 0 without origin
  ArenaHandle taskRoot;       // node of the host's tree; its children are the scheduled tasks
  ArenaHandle taskCursor;     // the task after which the next round starts (0: from the first)
  uint32_t lastRoundTick;     // the end of the last task round (0 without tasks)
  JsObjectHandle xhrClass;    // the window's XMLHttpRequest class object, made on first use
  HostBindingTable bindings;
  DocTree* document;          // the document's tree, set by the embedding once it exists (0 before)
  DocumentRecord* documentRecord;  // the document whose tree that is: edits go through it (0 none)
  DomStyleWindowState* styleState;  // the style objects' own rule store for a document without
                                    // a presentation, made on first use (css_style_objects.h)
  // The window's dialog record (dom/script_navigation.h): one at a time, 0 when none.
  HostDialogState* dialog;
  // A document outside frames (a request's response, a parsed string) has a window of its own for
  // its node objects; owner is the script window that made it, whose prototypes, class objects and
  // method functions it uses (0 for a frame's window, and once the owner has gone).
  ScriptWindow* owner;
  ArenaHandle documentRoot;   // parent of the response document records this window made (0 none)
  // The window's collections that have found items or moved their walk since their last restart
  // (dom/dom_collections.h): the only ones a tree change can make stale, so the only ones it visits.
  DomCollection* activeCollections;
};

// HostWindowRecord::flags.
constexpr uint32_t HOST_RECORD_CLOSED = 0x1;  // the frame has gone
constexpr uint32_t HOST_RECORD_DEAD = 0x2;    // the frame has gone for good
constexpr uint32_t HOST_RECORD_STANDALONE = 0x4;  // a response document record (dom/xml_documents.h)
constexpr uint32_t HOST_RECORD_HELD = 0x8;        // ... still held by its request: its node objects stay

struct HostWindowRecord {
  FrameRecord* frame;     // the key
  void* document;         // the bound document, 0 until bound
  ScriptWindow* window;   // the bound window, 0 until bound
  uint32_t flags;         // HOST_RECORD_*
  int32_t references;     // host objects, bindings and the ScriptWindow each hold one
  // Called when the last reference goes, before the node is freed (0: nothing to release).
  void (*finalize)(ScriptHost* host, ArenaHandle record);
};

// A scheduled task's run function: (window, task node, task, deadline tick, out delay) -> 0 done,
// -2 more to do, -3 waiting, anything else done. Its finish function runs exactly once, with the
// last result (or the cancelling result).
struct HostScheduledTask;
typedef int32_t (*HostTaskRunFn)(ScriptWindow* window, ArenaHandle node, HostScheduledTask* task, uint32_t deadline,
                                 int32_t* outDelay);
typedef void (*HostTaskFinishFn)(ScriptWindow* window, ArenaHandle node, HostScheduledTask* task, int32_t result);
struct HostScheduledTask {
  HostTaskRunFn run;
  HostTaskFinishFn finish;
  int32_t delay;          // ms before the task wants to run again
  // The maker's data follows (zeroed at creation).
};

// Sets the window up for a document at url (0 when the document has none). An about:blank
// document takes the origin of the document that created it (creatorOrigin, or none). 1, or 0 with
// nothing left behind.
int32_t Host_InitScriptWindow(ScriptWindow* window, ScriptHost* host, JsRuntime* runtime, JsEnvironment* env,
                              Atom url, Atom creatorOrigin, ScriptHostEntry* entry);
// Frees what the window holds (tasks left are freed without their finish functions) and releases
// its window record.
void Host_TearDownScriptWindow(ScriptWindow* window);
// Ties the window to its frame: takes the frame's open record (one reference) and binds it. 1 or 0.
int32_t Host_BindWindowFrame(ScriptWindow* window, FrameRecord* frame, void* document);

// Window records.
ArenaHandle Host_AcquireWindowRecord(ScriptHost* host, FrameRecord* frame);
void Host_ReleaseObject(ScriptHost* host, ArenaHandle record, int32_t delta);
void Host_MarkFrameWindowsClosed(ScriptHost* host, FrameRecord* frame, int32_t dead);
HostWindowRecord* Host_GetWindowRecord(ScriptHost* host, ArenaHandle record);  // valid until the next allocation

// Origins. The origin of a URL: "scheme://host" and ":port" when the URL names one, as an atom with
// one reference; 0 (and result 0) when the URL has no host. -6 out of memory.
int32_t Host_MakeOrigin(Atom url, Atom* out);
// 1 when both URLs have an origin and agree from their start through host and port.
// (Also the same-origin rule the widget runtime asks for, Host_SameOriginRule.)
int32_t Host_IsSameOriginUrl(SchemeRegistry* registry, Atom first, Atom second);
// 1 when the URL is of the calling window's initial origin; a caller without an origin reaches only
// URLs without one.
int32_t Host_IsSameOriginAsWindow(JsContext* context, Atom url);
// The address rule of XMLHttpRequest: 1 when a script of the context may send to url. The script
// host's origin hook answers first when it is set and gives an answer (>= 0); otherwise a window
// with an origin reaches its initial origin only, and one without reaches only URLs that have no
// origin (about:, data:).
int32_t Host_CheckUrlOrigin(JsContext* context, Atom url);
// Whether a script of window caller may touch an object of window target (a document window counts
// as its owner): same record or frame, or
// both with the same effective origin, or both without an origin (a caller without an origin
// reaches no window that has one).
int32_t Host_CanReachWindow(const ScriptWindow* caller, const ScriptWindow* target);
// The window of the script running in a context, or null: the window whose global the running
// function was made in (its environment's host word), whichever window's script called it; outside
// a run, the context's own environment's.
ScriptWindow* Host_ContextWindow(JsContext* context);
// Names the context as the initiator's script (its address and serial). A record that keeps the
// initiator for later (a navigation the host completes, an edit, a queued script) cannot keep the
// context alive: Host_InitiatorWindow finds it again only while it lives.
void Host_SetInitiatorContext(InitiatorInfo* initiator, JsContext* context);
// The window of the initiator's script while its context lives in the runtime; null when it names
// none, when that context has ended, or when another context was made at its address since.
ScriptWindow* Host_InitiatorWindow(JsRuntime* runtime, const InitiatorInfo* initiator);

// document.domain: the host of the effective origin as a string value (empty without origin): 0 or
// -6. Setting: 0, -1 with an Error thrown, -6 out of memory.
int32_t Host_GetDomain(JsContext* context, ScriptWindow* window, JsValue* out);
int32_t Host_SetDomain(JsContext* context, ScriptWindow* window, const char* text, int32_t length);

// Scheduled tasks. size is the whole task record, at least sizeof(HostScheduledTask).
ArenaHandle Host_AddScheduledTask(ScriptWindow* window, HostTaskRunFn run, HostTaskFinishFn finish, int32_t size);
HostScheduledTask* Host_TaskRecord(ScriptWindow* window, ArenaHandle node);  // valid until the next allocation
void Host_FreeHostRecord(ScriptWindow* window, ArenaHandle node, int32_t result);
void Host_CancelTasks(ScriptWindow* window, int32_t result);
int32_t Host_RunTasks(ScriptWindow* window, int32_t budgetMs);
