// Script windows, window records, origins and document.domain, scheduled tasks.
#include "dom/script_window.h"

#include "dom/script_navigation.h"

#include <cstring>

#include "browser/browser.h"
#include "dom/css_style_objects.h"
#include "dom/host_classes.h"
#include "dom/xml_documents.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "urlmime/url.h"

namespace {

// Stands for no wait at all in Host_RunTasks: the answer when no task is left, and the start value
// of each search for the smallest delay, so that any real delay replaces it.
constexpr int32_t IDLE = 0x7fffffff;

// Answers 0 for a zero handle as well as for a node without children, so loops can start from a
// root that was never made.
ArenaHandle FirstChild(Tree* tree, ArenaHandle node) {
  TreeNode* links = node ? Tree_GetNode(tree, node) : nullptr;
  return links ? links->firstChild : 0;
}
ArenaHandle NextSibling(Tree* tree, ArenaHandle node) {
  TreeNode* links = node ? Tree_GetNode(tree, node) : nullptr;
  return links ? links->nextSibling : 0;
}

// An atom's text pinned while allocations happen.
struct PinnedAtom {
  // The constructor locks the atom and the destructor unlocks it, so text may be used only while
  // the object lives. Copying is deleted because a copy would unlock the same atom a second time.
  Atom atom;
  const char* text;
  int32_t length;
  explicit PinnedAtom(Atom a) : atom(a) {
    text = static_cast<const char*>(Mem_Lock(a)) + ATOM_TEXT_OFFSET;
    length = Atom_Length(a);
  }
  ~PinnedAtom() { Mem_Unlock(atom); }
  PinnedAtom(const PinnedAtom&) = delete;
  PinnedAtom& operator=(const PinnedAtom&) = delete;
};

// The parts of an origin atom's text: scheme with "//", host, and ":port" (possibly empty).
struct OriginParts {
  UrlPart head;  // "scheme://"
  UrlPart host;
  UrlPart port;  // with its ':'
};
// Cuts the text without copying: the three parts point into the atom's own text, so a caller that
// allocates before it is done with them must hold a PinnedAtom. False when the text has no "//",
// and then out is untouched.
bool SplitOrigin(Atom origin, OriginParts* out) {
  const char* text = Atom_Text(origin);
  const int32_t length = Atom_Length(origin);
  const char* slashes = static_cast<const char*>(memmem(text, static_cast<size_t>(length), "//", 2));
  if (!slashes) return false;
  out->head = {text, static_cast<int32_t>(slashes + 2 - text)};
  const char* hostStart = slashes + 2;
  const char* end = text + length;
  // Starts at the end, so an origin without a port gets an empty port part and a host that runs to
  // the end of the text.
  const char* colon = end;
  // An IPv6 literal keeps its brackets: the port's colon comes after the closing one.
  const char* scanFrom = hostStart;
  if (scanFrom < end && *scanFrom == '[') {
    const char* close = static_cast<const char*>(memchr(scanFrom, ']', static_cast<size_t>(end - scanFrom)));
    scanFrom = close ? close : end;
  }
  const char* c = static_cast<const char*>(memchr(scanFrom, ':', static_cast<size_t>(end - scanFrom)));
  if (c) colon = c;
  out->host = {hostStart, static_cast<int32_t>(colon - hostStart)};
  out->port = {colon, static_cast<int32_t>(end - colon)};
  return true;
}

}  // namespace

// ---- Origins ----

int32_t Host_MakeOrigin(Atom url, Atom* out) {
  *out = nullptr;
  // Answers 1 with an atom the caller must release, 0 when the URL has no origin (no URL, no
  // scheme, no host, or a result over 512 bytes), and -6 when interning fails. In the last two
  // cases out is null, so callers that care must look at the result.
  if (!url) return 0;
  PinnedAtom pinned(url);
  UrlParts p;
  Url_Parse(pinned.text, pinned.length, &p);
  if (p.scheme.length == 0 || p.host.length == 0) return 0;
  char buffer[512];
  // The parsed port comes without its colon, so one byte is added for it only when there is a
  // port; the copying below has to write exactly this many bytes.
  const int32_t need = p.scheme.length + 2 + p.host.length + (p.port.length ? 1 + p.port.length : 0);
  if (need > static_cast<int32_t>(sizeof buffer)) return 0;
  int32_t at = 0;
  memcpy(buffer, p.scheme.start, static_cast<size_t>(p.scheme.length));
  at += p.scheme.length;
  memcpy(buffer + at, "//", 2);
  at += 2;
  memcpy(buffer + at, p.host.start, static_cast<size_t>(p.host.length));
  at += p.host.length;
  if (p.port.length) {
    buffer[at++] = ':';
    memcpy(buffer + at, p.port.start, static_cast<size_t>(p.port.length));
    at += p.port.length;
  }
  *out = Atom_Intern(buffer, at, 0);
  return *out ? 1 : -6;
}

int32_t Host_IsSameOriginUrl(SchemeRegistry* /*registry*/, Atom first, Atom second) {
  // Two URLs are of one origin only when both have one: an about:blank or host-less address is of no
  // origin and matches nothing (its document carries its creator's origin instead).
  Atom a = nullptr, b = nullptr;
  if (Host_MakeOrigin(first, &a) <= 0) return 0;
  int32_t same = 0;
  if (Host_MakeOrigin(second, &b) > 0) {
    // Origins are interned, so equal text gives the same atom and comparing the pointers is
    // enough.
    same = a == b ? 1 : 0;
    Atom_Release(b);
  }
  Atom_Release(a);
  return same;
}

ScriptWindow* Host_ContextWindow(JsContext* context) {
  if (!context || !context->environment) return nullptr;
  // The window is read from the environment that is running now; the context's own environment is
  // only tested for being there.
  return reinterpret_cast<ScriptWindow*>(Js_GetRunningEnvironment(context)->hostWord);
}

void Host_SetInitiatorContext(InitiatorInfo* initiator, JsContext* context) {
  if (!initiator) return;
  // The address alone does not identify a context, as a later one may be allocated at the same
  // place; the serial tells them apart. A null context stores 0 in both, which
  // Host_InitiatorWindow reads as no initiator.
  initiator->scriptContext = reinterpret_cast<intptr_t>(context);
  initiator->contextSerial = context ? static_cast<intptr_t>(context->serial) : 0;
}

ScriptWindow* Host_InitiatorWindow(JsRuntime* runtime, const InitiatorInfo* initiator) {
  if (!runtime || !initiator || !initiator->scriptContext || !initiator->contextSerial) return nullptr;
  // The record's address is compared, never followed, until a live context answers to it.
  for (JsContext* context = runtime->contexts; context; context = context->next) {
    if (reinterpret_cast<intptr_t>(context) != initiator->scriptContext) continue;
    // Only one live context can have this address, so a different serial means the recorded one is
    // gone and the search ends with null.
    return static_cast<intptr_t>(context->serial) == initiator->contextSerial ? Host_ContextWindow(context) : nullptr;
  }
  return nullptr;
}

int32_t Host_IsSameOriginAsWindow(JsContext* context, Atom url) {
  ScriptWindow* window = Host_ContextWindow(context);
  Atom origin = nullptr;
  if (Host_MakeOrigin(url, &origin) < 0) return 0;
  // Compared with the initial origin, not the effective one, so setting document.domain does not
  // change which URLs match. A URL without an origin matches a window that has none, as both are
  // null.
  const Atom mine = window ? window->initialOrigin : nullptr;
  const int32_t same = origin == mine ? 1 : 0;
  if (origin) Atom_Release(origin);
  return same;
}

int32_t Host_CheckUrlOrigin(JsContext* context, Atom url) {
  ScriptWindow* window = Host_ContextWindow(context);
  // A window with an owner is judged as its owner, for the hook as well as for the origin
  // comparison.
  if (window && window->owner) window = window->owner;
  // The embedding's hook answers first (a widget page is held to its widget's URL permissions,
  // whatever its address); a negative answer leaves the caller to the ordinary rule.
  ScriptHost* host = window ? window->host : nullptr;
  const int32_t hooked = host && host->hooks.originRule ? host->hooks.originRule(host->browser, window->frame, url) : -1;
  if (hooked >= 0) return hooked ? 1 : 0;
  if (window && window->initialOrigin) return Host_IsSameOriginAsWindow(context, url);
  Atom origin = nullptr;
  if (Host_MakeOrigin(url, &origin) < 0) return 0;
  // For a caller without an origin, only URLs that have no origin either are accepted.
  if (!origin) return 1;
  Atom_Release(origin);
  return 0;
}

int32_t Host_CanReachWindow(const ScriptWindow* caller, const ScriptWindow* target) {
  if (caller && caller->owner) caller = caller->owner;
  if (target && target->owner) target = target->owner;
  if (!caller || !target) return 0;
  if (caller == target) return 1;
  if (caller->windowRecord && caller->windowRecord == target->windowRecord) return 1;
  if (caller->frame && caller->frame == target->frame) return 1;
  // Both without an origin, or both with the same one: a missing origin grants nothing more (an
  // about:blank window is reached through its creator's origin, which it carries).
  return caller->effectiveOrigin == target->effectiveOrigin ? 1 : 0;
}

int32_t Host_GetDomain(JsContext* /*context*/, ScriptWindow* window, JsValue* out) {
  OriginParts parts{};
  JsString s = nullptr;
  if (window->effectiveOrigin) {
    // Making the string allocates while the host part still points into the atom's text, so the
    // atom stays pinned until the string exists.
    PinnedAtom pinned(window->effectiveOrigin);
    s = SplitOrigin(window->effectiveOrigin, &parts) ? Js_NewString(parts.host.start, parts.host.length)
                                                     : Js_NewString("", 0);
  } else {
    s = Js_NewString("", 0);
  }
  if (!s) return -6;
  Js_SetStringValue(out, s);
  return 0;
}

int32_t Host_SetDomain(JsContext* context, ScriptWindow* window, const char* text, int32_t length) {
  if (!window->effectiveOrigin) return 0;
  Atom origin = nullptr;
  {
    PinnedAtom pinned(window->effectiveOrigin);
    OriginParts parts{};
    if (!SplitOrigin(window->effectiveOrigin, &parts)) return 0;
    const UrlPart host = parts.host;
    bool allowed = length <= host.length && length > 0;
    if (allowed && length < host.length) allowed = host.start[host.length - length - 1] == '.';
    if (allowed) allowed = memcmp(host.start + host.length - length, text, static_cast<size_t>(length)) == 0;
    // A suffix of one label ("com") would put the page in one origin with every site under it: the
    // new value must hold a dot unless it is the host itself.
    if (allowed && length < host.length) allowed = memchr(text, '.', static_cast<size_t>(length)) != nullptr;
    // An address has no parent domain: "0.0.1" would join 127.0.0.1 with every address ending so.
    if (allowed && length < host.length) {
      bool address = host.start[0] == '[';
      // The host counts as an address only if the loop gets to its end having met nothing but
      // digits and dots; the first other character breaks out with address still false.
      for (int32_t i = 0; !address && i <= host.length; i++) {
        if (i == host.length) address = true;
        else if (!(host.start[i] == '.' || (host.start[i] >= '0' && host.start[i] <= '9'))) break;
      }
      allowed = !address;
    }
    if (!allowed) {
      Js_ThrowErrorMsg(context, JS_ERROR_GENERIC, "document.domain cannot be set to this value", 0);
      return -1;
    }
    if (length == host.length) return 0;
    // Scheme and port are carried over, so pages that set the same domain still differ if either
    // of these differs.
    const int32_t total = parts.head.length + length + parts.port.length;
    char* buffer = static_cast<char*>(Mem_Alloc(total));
    if (buffer) {
      memcpy(buffer, parts.head.start, static_cast<size_t>(parts.head.length));
      memcpy(buffer + parts.head.length, text, static_cast<size_t>(length));
      memcpy(buffer + parts.head.length + length, parts.port.start, static_cast<size_t>(parts.port.length));
      origin = Atom_Intern(buffer, total, 0);
      Mem_Free(buffer);
    }
  }
  if (!origin) {
    Js_SetErrorState(context);
    return -6;
  }
  // The old origin is released only once the new one exists, so a failure leaves the window as it
  // was. The pin on it has ended with the block above.
  Atom_Release(window->effectiveOrigin);
  window->effectiveOrigin = origin;
  return 0;
}

// ---- Window records ----

HostWindowRecord* Host_GetWindowRecord(ScriptHost* host, ArenaHandle record) {
  return record ? static_cast<HostWindowRecord*>(Tree_GetPayload(&host->tree, record)) : nullptr;
}

// Answers the frame's open record with one more reference, or a new one holding its first. The
// caller owns that reference and gives it back through Host_ReleaseObject. Closed records are
// passed over, so a frame whose windows were closed starts a fresh one.
ArenaHandle Host_AcquireWindowRecord(ScriptHost* host, FrameRecord* frame) {
  for (ArenaHandle n = FirstChild(&host->tree, host->recordRoot); n; n = NextSibling(&host->tree, n)) {
    HostWindowRecord* r = Host_GetWindowRecord(host, n);
    if (r->frame == frame && !(r->flags & HOST_RECORD_CLOSED)) {
      r->references++;
      return n;
    }
  }
  ArenaHandle node = Tree_NewNode(&host->tree, static_cast<int32_t>(sizeof(HostWindowRecord)));
  if (!node) return 0;
  HostWindowRecord* r = Host_GetWindowRecord(host, node);
  memset(r, 0, sizeof *r);
  r->frame = frame;
  r->references = 1;
  // Newest first.
  Tree_InsertAfter(&host->tree, host->recordRoot, 0, node);
  return node;
}

void Host_ReleaseObject(ScriptHost* host, ArenaHandle record, int32_t delta) {
  HostWindowRecord* r = Host_GetWindowRecord(host, record);
  if (!r) return;
  r->references += delta;
  if (r->references > 0) return;
  // The finalizer runs while the record is still in the tree, so it can read it through the
  // handle.
  if (r->finalize) r->finalize(host, record);
  Tree_FreeSubtree(&host->tree, record);
}

void Host_MarkFrameWindowsClosed(ScriptHost* host, FrameRecord* frame, int32_t dead) {
  for (ArenaHandle n = FirstChild(&host->tree, host->recordRoot); n; n = NextSibling(&host->tree, n)) {
    HostWindowRecord* r = Host_GetWindowRecord(host, n);
    // The search goes on after a match, as a frame can have older closed records beside its open
    // one. Marking frees nothing: each record stays until its references are dropped.
    if (r->frame != frame) continue;
    r->flags |= HOST_RECORD_CLOSED;
    if (dead) r->flags |= HOST_RECORD_DEAD;
  }
}

// ---- Windows ----

int32_t Host_InitScriptWindow(ScriptWindow* window, ScriptHost* host, JsRuntime* runtime, JsEnvironment* env,
                              Atom url, Atom creatorOrigin, ScriptHostEntry* entry) {
  // Cleared first so that Host_TearDownScriptWindow can run on a half-made window: it skips
  // whatever is still null or 0.
  memset(window, 0, sizeof *window);
  window->host = host;
  window->runtime = runtime;
  window->environment = env;
  window->entry = entry;
  // Only the exact 11 characters take the creator's origin; other URLs go through Host_MakeOrigin.
  // There a result of 0 is no failure, the window just has no origin, and only a negative one ends
  // the set-up.
  if (url && Atom_Length(url) == 11 && memcmp(Atom_Text(url), "about:blank", 11) == 0) {
    window->flags |= SCRIPT_WINDOW_ABOUT_BLANK;
    if (creatorOrigin) window->effectiveOrigin = Atom_Retain(creatorOrigin);
  } else if (Host_MakeOrigin(url, &window->effectiveOrigin) < 0) {
    return 0;
  }
  // Each field holds its own reference, since Host_SetDomain releases and replaces the effective
  // origin alone.
  if (window->effectiveOrigin) window->initialOrigin = Atom_Retain(window->effectiveOrigin);
  window->emptyString = Js_NewString("", 0);
  if (window->emptyString) window->taskRoot = Tree_NewNode(&host->tree, 0);
  if (!window->emptyString || !window->taskRoot) {
    Host_TearDownScriptWindow(window);
    return 0;
  }
  return 1;
}

int32_t Host_BindWindowFrame(ScriptWindow* window, FrameRecord* frame, void* document) {
  ArenaHandle record = Host_AcquireWindowRecord(window->host, frame);
  if (!record) return 0;
  HostWindowRecord* r = Host_GetWindowRecord(window->host, record);
  // A reused record may still name an earlier window of the frame; the latest one bound takes its
  // place. The reference just acquired belongs to the window until its teardown.
  r->window = window;
  r->document = document;
  window->frame = frame;
  window->windowRecord = record;
  // The window knows its frame's document from the start: a page without scripts makes its window
  // only for its first handler (the body's onload), whose names must reach the document's frames
  // and elements as a script's would. A later document of the frame is bound when it comes.
  if (!window->document && frame->docSet.current) {
    window->documentRecord = frame->docSet.current;
    window->document = &frame->docSet.current->tree;
  }
  return 1;
}

void Host_TearDownScriptWindow(ScriptWindow* window) {
  ScriptHost* host = window->host;
  Host_DetachDialog(window);
  Host_DetachBindings(window);
  Xhr_CloseWindowDocuments(window);
  // Frees any tasks left under the root without calling their finish callbacks; those run only
  // through Host_FreeHostRecord, as in Host_CancelTasks.
  if (window->taskRoot) Tree_FreeSubtree(&host->tree, window->taskRoot);
  window->taskRoot = 0;
  window->taskCursor = 0;
  if (window->xhrClass && window->runtime) Js_AddObjectRef(window->runtime, window->xhrClass, -1);
  window->xhrClass = 0;
  Dom_FreeStyleWindowState(window);
  if (window->emptyString) Js_AddStringRef(window->emptyString, -1);
  window->emptyString = nullptr;
  if (window->effectiveOrigin) Atom_Release(window->effectiveOrigin);
  if (window->initialOrigin) Atom_Release(window->initialOrigin);
  window->effectiveOrigin = window->initialOrigin = nullptr;
  if (window->windowRecord) {
    HostWindowRecord* r = Host_GetWindowRecord(host, window->windowRecord);
    // The record may have been bound to a newer window since, whose pointer must stay. This has to
    // come before the release, which can free the record.
    if (r->window == window) r->window = nullptr;
    Host_ReleaseObject(host, window->windowRecord, -1);
  }
  window->windowRecord = 0;
  window->frame = nullptr;
}

// ---- Scheduled tasks ----

HostScheduledTask* Host_TaskRecord(ScriptWindow* window, ArenaHandle node) {
  return node ? static_cast<HostScheduledTask*>(Tree_GetPayload(&window->host->tree, node)) : nullptr;
}

ArenaHandle Host_AddScheduledTask(ScriptWindow* window, HostTaskRunFn run, HostTaskFinishFn finish, int32_t size) {
  // A task may be a larger record that begins with HostScheduledTask; the size covers the caller's
  // own fields too, and all of it is zeroed below. The delay therefore starts at 0.
  if (size < static_cast<int32_t>(sizeof(HostScheduledTask)) || !window->taskRoot) return 0;
  Tree* tree = &window->host->tree;
  ArenaHandle node = Tree_NewNode(tree, size);
  if (!node) return 0;
  HostScheduledTask* task = Host_TaskRecord(window, node);
  memset(task, 0, static_cast<size_t>(size));
  task->run = run;
  task->finish = finish;
  Tree_InsertBefore(tree, window->taskRoot, 0, node);
  if (window->host->browser) window->host->browser->flags |= BRW_STEP_AGAIN;
  return node;
}

void Host_FreeHostRecord(ScriptWindow* window, ArenaHandle node, int32_t result) {
  Tree* tree = &window->host->tree;
  // The cursor names the last task served, and the next round starts behind it. Stepping back
  // before the node goes keeps the task that followed next in turn; with no earlier sibling it
  // becomes 0 and the round starts at the front.
  if (window->taskCursor == node) window->taskCursor = Tree_PrevSibling(tree, node);
  HostScheduledTask* task = Host_TaskRecord(window, node);
  if (task && task->finish) task->finish(window, node, task, result);
  Tree_FreeSubtree(tree, node);
}

void Host_CancelTasks(ScriptWindow* window, int32_t result) {
  // The first child is looked up afresh each time, so a finish callback may remove or add tasks;
  // added ones are cancelled too.
  Tree* tree = &window->host->tree;
  while (ArenaHandle node = FirstChild(tree, window->taskRoot)) Host_FreeHostRecord(window, node, result);
  window->taskCursor = 0;
}

// Runs tasks in turn until each has had one or the budget is spent, and answers the delay until
// the next is wanted. With kept tasks A, B, C and the time used up after A, the cursor stays on A;
// the next round runs B and C, wraps to A and stops there.
int32_t Host_RunTasks(ScriptWindow* window, int32_t budgetMs) {
  Tree* tree = &window->host->tree;
  const ArenaHandle first = FirstChild(tree, window->taskRoot);
  if (!first) {
    window->taskCursor = 0;
    // A tick of 0 means no earlier round, so time spent without tasks is not taken off the delay
    // of a task added later.
    window->lastRoundTick = 0;
    return IDLE;
  }
  ArenaHandle cursor = window->taskCursor;
  ArenaHandle node;
  bool resumed = false;
  if (cursor && NextSibling(tree, cursor)) {
    node = NextSibling(tree, cursor);
    resumed = true;
  } else {
    node = first;
    cursor = 0;
    window->taskCursor = 0;
  }
  uint32_t now = Js_GetTicks();
  const uint32_t deadline = now + static_cast<uint32_t>(budgetMs);
  int32_t least = IDLE;
  bool stopped = false, reachedCursor = false;
  int32_t lastResult = 0;
  bool lastKept = false;
  ArenaHandle lastTask = 0, beforeFreed = 0;
  while (node) {
    HostScheduledTask* task = Host_TaskRecord(window, node);
    int32_t delay = IDLE;
    // The deadline is tested only after a run, so even a budget of 0 serves one task. A task
    // without a run function counts as finished with 0.
    const int32_t result = task->run ? task->run(window, node, task, deadline, &delay) : 0;
    if (delay < least) least = delay;
    // The cursor is read again: a run may free tasks, and freeing the cursor moves it back.
    cursor = window->taskCursor;
    // Must be worked out before the task is freed, because freeing the cursor's task moves the
    // cursor.
    const bool wasCursor = resumed && node == cursor;
    ArenaHandle next = NextSibling(tree, node);
    lastResult = result;
    lastTask = node;
    // Results -2 and -3 keep the task with the delay it asked for; any other result ends it and is
    // handed to its finish callback.
    if (result == -2 || result == -3) {
      Host_TaskRecord(window, node)->delay = delay;
      lastKept = true;
    } else {
      lastKept = false;
      beforeFreed = Tree_PrevSibling(tree, node);
      Host_FreeHostRecord(window, node, result);
    }
    if (wasCursor) {
      stopped = reachedCursor = true;
      break;
    }
    now = Js_GetTicks();
    // The signed difference stays right when the tick counter wraps: with deadline 0x10 and now
    // 0xfffffff8 it is -24, so not yet past.
    if (static_cast<int32_t>(now - deadline) > 0) {
      stopped = true;
      break;
    }
    if (!next && resumed) {
      // A resumed round wraps round to the first task and goes on up to the cursor.
      next = FirstChild(tree, window->taskRoot);
      // If runs have cleared the cursor, nothing marks where the wrapped round should stop, so it
      // ends here.
      resumed = window->taskCursor != 0;
      if (next == node) next = 0;
      if (!resumed) next = 0;
    }
    node = next;
  }
  if (stopped) {
    // A kept task becomes the cursor itself. A freed one can't, so after 0 or -6 its former
    // predecessor stands in, and after other results the next round starts at the front.
    if (lastKept)
      window->taskCursor = lastTask;
    else
      window->taskCursor = lastResult == 0 || lastResult == -6 ? beforeFreed : 0;
    if (reachedCursor) {
      window->lastRoundTick = now;
      return least;
    }
  }
  // Age what is left by the time since the last round.
  const ArenaHandle left = FirstChild(tree, window->taskRoot);
  if (!left) {
    window->lastRoundTick = 0;
    return IDLE;
  }
  const int32_t elapsed = window->lastRoundTick ? static_cast<int32_t>(now - window->lastRoundTick) : 0;
  int32_t smallest = IDLE;
  for (ArenaHandle n = left; n; n = NextSibling(tree, n)) {
    HostScheduledTask* task = Host_TaskRecord(window, n);
    // A clock that went back counts as no time passed, and a delay of 20 after 30 ms is held at 0
    // rather than -10.
    int32_t d = task->delay - (elapsed > 0 ? elapsed : 0);
    if (d < 0) d = 0;
    task->delay = d;
    if (d < smallest) smallest = d;
  }
  window->lastRoundTick = now;
  return smallest;
}
