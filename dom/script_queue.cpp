// The document script queue and script list.
#include "dom/script_queue.h"

#include "dom/dom_event_dispatch.h"

#include "dom/frame_scripts.h"
#include "dom/host_classes.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_services.h"
#include "foundation/text/str_handle.h"
#include "markup/html/html_builder_services.h"
#include "markup/tree/dom_event_kind.h"
#include "urlmime/url.h"

// The calls markup makes through its script hooks (markup/items/script_services.h).
static DocScriptEntry* Queue_AddDocScriptList(DocScriptList* list, uint32_t element);
static int32_t Queue_CheckDocScriptAllowed(DocScriptHost* store);
static int32_t Queue_CheckScriptRun(DocScriptHost* store);
static int32_t Queue_GetScriptEntryInfo(DocScriptList* list, DocScriptEntry* node, DocScriptListInfo* info);
static int32_t Queue_CompileScriptText(DocScriptHost* store, const char* text, int32_t length, int32_t charset,
                                       int32_t firstLine, JsContext** context, JsCompiledScript** compiled);
static int32_t Queue_IsEntryDone(DocScriptList* list, DocScriptEntry* entry);
static int32_t Queue_QueueScriptCall(DocScriptList* list, int32_t hold, DocScriptEntry* listNode,
                                     DocScriptEntry* existing, DocScriptEntry** outEntry);
static void Queue_ReleaseEntry(DocScriptList* list, DocScriptEntry* entry);
static int32_t Queue_RunScriptEntry(DocScriptEntry* entry, int32_t* delay);
static int32_t Queue_RunWriteLevel(DocScriptList* list, DocScriptEntry* entry, int32_t* delay);
static int32_t Queue_SetScriptEntryMode(DocScriptList* list, DocScriptEntry* node, int32_t mode, intptr_t value);
static void Queue_SetScriptEntryLine(DocScriptList* list, DocScriptEntry* node, int32_t line);
static void Queue_MarkScriptEntryDeferred(DocScriptList* list, DocScriptEntry* node);

namespace {

// The largest int32_t serves as "nothing to wait for": RunEntry starts its delay with it and
// Js_StepDocScripts returns it for an empty queue or a held entry. A delay of 0 is the other
// extreme and marks work that has to be tried again at the next step.
constexpr int32_t IDLE = 0x7fffffff;
constexpr uint32_t BROWSER_SCRIPT_RUNNING = 0x2;  // the browser's flag: a script slice is running
constexpr uint32_t GROUP_SCRIPT = 0x1;            // the group's extra word: made by the queue

// Tests just the store's own switch, which Js_InitDocScriptStore turns on. Consent and the frame's
// script setting are left to Queue_CheckScriptRun, so an entry can be queued here and still be
// refused when its turn comes.
bool ScriptingPossible(const DocScriptList* store) { return store && (store->flags & DOCSCRIPT_SCRIPTING); }

// Reads store->table without a test. Js_GetDocScriptEntry returns null when there is no table, so
// code that goes through it first may call a slot; any other path must know that the table is set.
const ScriptHostCallbacks& Slots(const DocScriptList* store) { return store->table->callbacks; }

// Takes the frame's answer to a consent question into the store's state.
void TakeConsentAnswer(DocScriptList* store) {
  // The bits are added and not replaced, so an answer once seen stays in scriptState. Should both
  // bits be present, the refusal wins in Queue_CheckScriptRun as well as in
  // Queue_CheckDocScriptAllowed.
  if (store->frame) store->scriptState |= static_cast<uint32_t>(store->frame->scriptPermission) &
                                          (SCRIPT_CONSENT_GRANTED | SCRIPT_CONSENT_REFUSED);
}

// Makes queue entries as well as the nodes of the script list, which share this struct. The zero
// fill matters: a null group marks an entry that is not linked, and null context, done and
// listNode make the release code skip those steps.
DocScriptEntry* NewEntry(uint32_t kind) {
  DocScriptEntry* entry = static_cast<DocScriptEntry*>(Mem_Alloc(static_cast<int32_t>(sizeof(DocScriptEntry))));
  if (!entry) return nullptr;
  memset(entry, 0, sizeof *entry);
  entry->kind = kind;
  return entry;
}

// A queued entry is work for the frame's window, which a limited round robin may have passed over
// as asleep: it is woken so that the entry runs in its next turn.
void WakeWindowOf(DocScriptGroup* group) {
  DocScriptList* store = group->store;
  if (store && store->browser && store->frame) Brw_WakeWindow(store->browser, store->frame->window);
}

// Adds at the tail, so the entries of a group run in the order they were appended. The entry must
// not be linked into another group, since its old links are overwritten.
void AppendEntry(DocScriptGroup* group, DocScriptEntry* entry) {
  WakeWindowOf(group);
  entry->group = group;
  entry->prev = group->last;
  entry->next = nullptr;
  if (group->last) group->last->next = entry; else group->first = entry;
  group->last = entry;
}

// Puts the entry directly in front of another one of the same group. Stepping takes group->first,
// so a call inserted before the first entry runs before it, which is how a script written by a
// running script gets its turn ahead of that one.
void InsertEntryBefore(DocScriptGroup* group, DocScriptEntry* before, DocScriptEntry* entry) {
  WakeWindowOf(group);
  entry->group = group;
  entry->next = before;
  entry->prev = before->prev;
  if (before->prev) before->prev->next = entry; else group->first = entry;
  before->prev = entry;
}

// Does nothing for an entry without a group. It clears entry->group, so a caller that needs the
// group afterwards must read it first, and it leaves an emptied group in the store for the caller
// to free.
void UnlinkEntry(DocScriptEntry* entry) {
  DocScriptGroup* group = entry->group;
  if (!group) return;
  if (entry->prev) entry->prev->next = entry->next; else group->first = entry->next;
  if (entry->next) entry->next->prev = entry->prev; else group->last = entry->prev;
  entry->next = entry->prev = nullptr;
  entry->group = nullptr;
}

// Takes the group out of the store's chain and frees the group alone. Its entries must have been
// unlinked before, as they would keep a pointer to freed memory.
void FreeGroup(DocScriptList* store, DocScriptGroup* group) {
  if (group->prev) group->prev->next = group->next; else store->firstGroup = group->next;
  if (group->next) group->next->prev = group->prev; else store->lastGroup = group->prev;
  Mem_Free(group);
}

// Tells the store's observer of a context before it goes.
void ReportContextEnd(DocScriptList* store, JsContext* context) {
  if (context && store->contextEnded) store->contextEnded(static_cast<DocScriptHost*>(store), context,
                                                          store->contextEndedContext);
}

// Reports the context, ends it and sets it to null. The null makes a second call do nothing, so
// Js_FreeScriptEntryData can run after FinishEntryContext without ending the same context twice.
// An entry that has no script entry of its own uses the store's.
void EndContextWithSlot14(DocScriptList* store, DocScriptEntry* entry) {
  if (!entry->context) return;
  ReportContextEnd(store, entry->context);
  ScriptHostEntry* scriptEntry = entry->scriptEntry ? entry->scriptEntry : store->scriptEntry;
  if (scriptEntry) Slots(store).endContext(scriptEntry, entry->context);
  entry->context = nullptr;
}

// Ends a finished entry's context by its kind (Js_RunScriptEntry step 3).
void FinishEntryContext(DocScriptList* store, DocScriptEntry* entry) {
  // Covers the normal end, after the context has stopped being runnable. Entries dropped earlier
  // go through Js_FreeScriptEntryData, which has a matching case for each kind here; a new kind
  // with data of its own needs both.
  switch (entry->kind) {
    case SCRIPT_ENTRY_HANDLER:
      ReportContextEnd(store, entry->context);
      if (entry->scriptEntry)
        Slots(store).finishHandlerCall(entry->scriptEntry, entry->context,
                                       entry->group ? &entry->group->event : nullptr);
      entry->context = nullptr;
      break;
    case SCRIPT_ENTRY_CONTEXT:
      // The callback comes before the context is ended, so it can still read from it. Status 0
      // means the script ran to its end; Js_FreeScriptEntryData passes -1 for an entry dropped
      // before that. The cleared context and the idle state then keep that function from calling
      // it again.
      if (entry->done) entry->done(entry->scriptEntry, entry->context, entry->data, entry, 0);
      EndContextWithSlot14(store, entry);
      break;
    case SCRIPT_ENTRY_LIST_CALL:
      EndContextWithSlot14(store, entry);
      // Gives back the reference Queue_QueueScriptCall took. This may free the node, so the
      // pointer is cleared right after, which also keeps Js_FreeScriptEntryData from dropping the
      // reference a second time.
      if (entry->listNode) Js_ReleaseScriptEntry(static_cast<DocScriptHost*>(store), entry->listNode,
                                                 SCRIPT_LIST_RELEASED_CALL);
      entry->listNode = nullptr;
      break;
    default:
      EndContextWithSlot14(store, entry);
      break;
  }
}

// Drops "javascript:" (any letter case), decodes the escapes; the text is UTF-8 and compiles as such.
int32_t CompileAddress(DocScriptList* store, DocScriptEntry* entry) {
  ScriptHostEntry* scriptEntry = Js_GetDocScriptEntry(static_cast<DocScriptHost*>(store));
  if (!scriptEntry) return 0;
  MemHandle text = 0;
  int32_t length = 0;
  if (Js_DecodeJavascriptUrl(entry->text, &text, &length) != 0) return 0;
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  // The text handle is freed as soon as this returns, so the compile slot must not keep the
  // pointer. The last argument numbers the first line as 1.
  JsContext* context = Slots(store).compileScript(scriptEntry, bytes, length, 1);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  if (!context) return 0;
  // The entry is filled in only once a context exists. After a failure it still has none, and
  // RunEntry ends it without running anything.
  entry->scriptEntry = scriptEntry;
  entry->context = context;
  return 1;
}

// Runs one entry: 1 when it ended, 0 when it stays (delay set).
int32_t RunEntry(DocScriptList* store, DocScriptEntry* entry, int32_t* outDelay) {
  *outDelay = IDLE;
  // Consent and preparation belong to the pending state alone. A running entry skips this block at
  // its later slices, so a script that needs ten slices is checked and compiled once.
  if (entry->state == SCRIPT_STATE_PENDING) {
    const int32_t allowed = Queue_CheckScriptRun(static_cast<DocScriptHost*>(store));
    if (allowed == -2) {
      *outDelay = 0;
      return 0;
    }
    bool prepared = allowed == 0;
    if (prepared) {
      switch (entry->kind) {
        case SCRIPT_ENTRY_TEXT:
          prepared = CompileAddress(store, entry) != 0;
          break;
        case SCRIPT_ENTRY_LIST_CALL:
        case SCRIPT_ENTRY_SELF_STARTING: {
          ScriptHostEntry* scriptEntry = nullptr;
          JsContext* context = nullptr;
          // Stands when the store has no startListScript or the entry has no start function: the
          // entry then counts as not prepared and ends.
          int32_t r = -8;
          if (entry->kind == SCRIPT_ENTRY_LIST_CALL && store->startListScript)
            r = store->startListScript(static_cast<DocScriptHost*>(store), entry->listNode, store->startContext,
                                       &scriptEntry, &context);
          else if (entry->kind == SCRIPT_ENTRY_SELF_STARTING && entry->start)
            r = entry->start(static_cast<DocScriptHost*>(store), entry, &scriptEntry, &context);
          // Both codes mean that the script cannot start yet. The entry stays pending, so the
          // start function is called again at the next step and must cope with repeated calls.
          if (r == -2 || r == -3) {
            *outDelay = 0;
            return 0;
          }
          // A start function that reports success without a context has nothing to run, so it is
          // treated like a failure.
          prepared = r == 0 && context;
          if (prepared) {
            entry->scriptEntry = scriptEntry ? scriptEntry : store->scriptEntry;
            entry->context = context;
          }
          break;
        }
        // A context entry arrives with its context already made. Handler entries do not come this
        // way, because Js_PrepareHandlerEntry sets them running itself.
        default:
          break;
      }
    }
    if (!prepared) {
      // Returning 1 lets the queue drop an entry that could not start. A context entry refused
      // here still holds its context, so its done callback gets -1 when Js_FreeScriptEntryData
      // releases it.
      entry->state = SCRIPT_STATE_IDLE;
      return 1;
    }
    entry->state = SCRIPT_STATE_RUNNING;
  }
  // An idle entry, such as a handler entry whose call could not be prepared, is reported as ended
  // so that it does not block the entries behind it.
  if (entry->state != SCRIPT_STATE_RUNNING) return 1;
  if (!entry->context) return 1;
  ScriptHostEntry* scriptEntry = entry->scriptEntry ? entry->scriptEntry : store->scriptEntry;
  uint32_t* browserFlags = store->browser ? &store->browser->flags : nullptr;
  if (browserFlags && (*browserFlags & BROWSER_SCRIPT_RUNNING)) {
    // Another context runs a slice: nothing starts inside it.
    *outDelay = 0;
    return 0;
  }
  // The flag is held just for the length of the slice. If the script leads back into RunEntry for
  // this browser, the test above sees the flag and postpones the inner entry. Any new exit between
  // setting and clearing it would stop all later scripts of the browser.
  if (browserFlags) *browserFlags |= BROWSER_SCRIPT_RUNNING;
  *outDelay = Slots(store).runContext(scriptEntry, entry->context);
  if (browserFlags) *browserFlags &= ~BROWSER_SCRIPT_RUNNING;
  // A context that yielded or used up its slice is still runnable: the entry stays in the running
  // state and the delay from runContext goes to the caller.
  if (Slots(store).isContextRunnable(scriptEntry, entry->context)) return 0;
  FinishEntryContext(store, entry);
  entry->state = SCRIPT_STATE_IDLE;
  return 1;
}

// Slot i of this array belongs to slot i of g_frameKeys, and a null key marks a free slot. The
// stores are not owned here.
DocScriptHost* g_frameStores[64];
FrameRecord* g_frameKeys[64];

}  // namespace

// ---- The store ----

void Js_InitDocScriptStore(DocScriptHost* store, BrowserInstance* browser, FrameRecord* frame, Atom documentUrl) {
  // Clears the DocScriptList part alone; anything DocScriptHost adds to it is left as it was. The
  // store is not entered in the frame table here, which takes a call to Js_SetFrameScriptStore.
  memset(static_cast<DocScriptList*>(store), 0, sizeof(DocScriptList));
  store->browser = browser;
  // Points into the browser's own record, so the browser must outlive the store.
  store->table = browser ? &browser->scriptHost : nullptr;
  store->frame = frame;
  store->flags = DOCSCRIPT_SCRIPTING;
  store->documentUrl = documentUrl ? Atom_Retain(documentUrl) : nullptr;
  // A negative charset means not known yet. Queue_CompileScriptText replaces it with the first
  // charset it is given.
  store->charset = -1;
}

// The order matters. Entries go first, because ending their contexts needs the script window and
// releasing a list call touches its list node. The list nodes follow, then the window, then the
// URL and origin atoms. The store's own memory stays the caller's.
void Js_FreeDocScriptStore(DocScriptHost* store) {
  while (DocScriptGroup* group = store->firstGroup) {
    while (DocScriptEntry* entry = group->first) {
      Js_ReleaseEntryEvent(store, entry);
      UnlinkEntry(entry);
      Mem_Free(entry);
    }
    FreeGroup(store, group);
  }
  // Frees the nodes whatever their reference count says. That works because the loop above has
  // removed every queued call that could still point at one.
  while (DocScriptEntry* node = store->firstList) {
    store->firstList = node->next;
    Mem_Free(node);
  }
  store->lastList = nullptr;
  Dom_DropWaitingListener(store);
  if (store->scriptEntry) {
    Slots(store).destroyScriptWindow(store->scriptEntry);
    Mem_Free(store->scriptEntry);
    store->scriptEntry = nullptr;
  }
  if (store->documentUrl) Atom_Release(store->documentUrl);
  if (store->creatorOrigin) Atom_Release(store->creatorOrigin);
  store->documentUrl = store->creatorOrigin = nullptr;
  // Takes the store out of the frame table, so Js_FrameScriptStore no longer returns it for this
  // frame.
  Js_SetFrameScriptStore(store->frame, nullptr);
}

// The script window is made at the first call and reused from then on. documentUrl, creatorOrigin
// and charset are read at that moment, so they must be set before the first script of the document
// is compiled or queued as a handler.
ScriptHostEntry* Js_GetDocScriptEntry(DocScriptHost* store) {
  // An entry that has lost its environment gives null and is not replaced: no new window is made
  // for this store.
  if (store->scriptEntry) return store->scriptEntry->environment ? store->scriptEntry : nullptr;
  if (!store->table) return nullptr;
  ScriptHostEntry* entry = static_cast<ScriptHostEntry*>(Mem_Alloc(static_cast<int32_t>(sizeof(ScriptHostEntry))));
  if (!entry) return nullptr;
  Host_InitEntry(entry, store->table, store->documentUrl, store->creatorOrigin);
  entry->documentCharset = store->charset;
  // On failure store->scriptEntry stays null, so a later call tries again from the start.
  if (!Slots(store).createScriptWindow(entry, nullptr, nullptr, store->frame)) {
    Mem_Free(entry);
    return nullptr;
  }
  store->scriptEntry = entry;
  return entry;
}

// Looks for the frame's existing slot before taking a free one, so a frame holds at most one slot
// and a new store simply replaces the old. A null store frees the slot.
void Js_SetFrameScriptStore(FrameRecord* frame, DocScriptHost* store) {
  if (!frame) return;
  for (int32_t i = 0; i < 64; i++) {
    if (g_frameKeys[i] == frame) {
      g_frameStores[i] = store;
      if (!store) g_frameKeys[i] = nullptr;
      return;
    }
  }
  if (!store) return;
  for (int32_t i = 0; i < 64; i++) {
    if (!g_frameKeys[i]) {
      g_frameKeys[i] = frame;
      g_frameStores[i] = store;
      return;
    }
  }
}

DocScriptHost* Js_FrameScriptStore(FrameRecord* frame) {
  if (!frame) return nullptr;
  for (int32_t i = 0; i < 64; i++)
    if (g_frameKeys[i] == frame) return g_frameStores[i];
  return nullptr;
}


// ---- Consent ----

static int32_t Queue_CheckScriptRun(DocScriptHost* store) {
  // The results steer the callers: 0 run, -8 scripts are off or refused, -2 the consent question
  // is still open, -6 the question could not be posted. RunEntry keeps the entry for -2 alone and
  // ends it for the two others.
  if (!store || (store->flags & DOCSCRIPT_SCRIPTS_OFF) || (store->frame && (store->frame->flags & FRAME_SCRIPTS_OFF)))
    return -8;
  if (!(store->flags & DOCSCRIPT_CONSENT_REQUIRED)) return 0;
  // The answer is picked up by looking at the frame on each call; nothing here waits for it. The
  // entry that got -2 finds it when it is stepped again.
  TakeConsentAnswer(store);
  if (store->scriptState & SCRIPT_CONSENT_REFUSED) return -8;
  if (store->scriptState & SCRIPT_CONSENT_GRANTED) return 0;
  if (store->scriptState & SCRIPT_CONSENT_ASKED) return -2;
  // Set before the request is posted, so that further checks made while the question is open
  // return -2 and do not post it again.
  store->scriptState |= SCRIPT_CONSENT_ASKED;
  if (store->browser && store->frame && Brw_PostScriptPermission(store->browser, store->frame)) return -2;
  // A request that cannot be posted is recorded as a refusal. This call returns -6 and later ones
  // -8, so no entry waits for an answer that cannot come.
  store->scriptState |= SCRIPT_CONSENT_REFUSED;
  return -6;
}

// The form of the check that does not ask. With consent required and no answer yet it returns -8,
// where Queue_CheckScriptRun would post the question and return -2.
static int32_t Queue_CheckDocScriptAllowed(DocScriptHost* store) {
  if (!store || (store->flags & DOCSCRIPT_SCRIPTS_OFF) || (store->frame && (store->frame->flags & FRAME_SCRIPTS_OFF)))
    return -8;
  if (!(store->flags & DOCSCRIPT_CONSENT_REQUIRED)) return 0;
  TakeConsentAnswer(store);
  return (store->scriptState & SCRIPT_CONSENT_GRANTED) && !(store->scriptState & SCRIPT_CONSENT_REFUSED) ? 0 : -8;
}

void Js_RunFrameHookOnce(FrameRecord* frame) {
  DocScriptHost* store = Js_FrameScriptStore(frame);
  if (!store || (store->scriptState & SCRIPT_FRAME_HOOK_RAN) == SCRIPT_FRAME_HOOK_RAN) return;
  store->scriptState |= SCRIPT_FRAME_HOOK_RAN;
}

// ---- Groups and queueing ----

DocScriptGroup* Js_NewScriptGroup(DocScriptHost* store, const InitiatorInfo* initiator) {
  // Appends an empty group to the store. Groups run in the order they were made, so the moment of
  // this call fixes the place in the queue. A group that stays empty does no harm to that order:
  // Js_StepDocScripts frees it when it reaches it.
  DocScriptGroup* group = static_cast<DocScriptGroup*>(Mem_Alloc(static_cast<int32_t>(sizeof(DocScriptGroup))));
  if (!group) return nullptr;
  memset(group, 0, sizeof *group);
  group->store = store;
  group->event.kind = DOM_EVENT_SCRIPT_SCHEME;
  if (initiator) {
    // The flag says that the initiator field holds something. Without it the field is just the
    // zero fill from above.
    group->event.flags |= DOM_EVENT_HAS_INITIATOR;
    Brw_CopyInitiator(&group->event.initiator, initiator);
  }
  group->event.extra = GROUP_SCRIPT;
  group->prev = store->lastGroup;
  if (store->lastGroup) store->lastGroup->next = group; else store->firstGroup = group;
  store->lastGroup = group;
  return group;
}

int32_t Js_QueueScriptText(DocScriptHost* store, Atom text, int32_t option, const InitiatorInfo* initiator) {
  if (!ScriptingPossible(store)) return -1;
  // Both 0 and -2 let the address in. With -2 the consent question is open and the entry waits in
  // the queue, where RunEntry makes the same check again before compiling.
  const int32_t allowed = Queue_CheckScriptRun(store);
  if (allowed != 0 && allowed != -2) return allowed;
  DocScriptEntry* entry = NewEntry(SCRIPT_ENTRY_TEXT);
  DocScriptGroup* group = entry ? Js_NewScriptGroup(store, initiator) : nullptr;
  // One test covers both failures, since the group is not even asked for when the entry could not
  // be made.
  if (!group) {
    if (entry) Mem_Free(entry);
    return -6;
  }
  entry->state = SCRIPT_STATE_PENDING;
  // The entry holds its own reference, dropped in Js_FreeScriptEntryData; the caller keeps its
  // own.
  entry->text = Atom_Retain(text);
  entry->option = option;
  AppendEntry(group, entry);
  return 0;
}

// Queues a context that already exists. Once this returns 0 the queue ends the context and calls
// done, with 0 after a full run or -1 when the entry is dropped before. On -1 or -6 nothing was
// taken over and done is not called, so the context is still the caller's to end.
int32_t Js_QueueScriptContext(DocScriptHost* store, ScriptHostEntry* scriptEntry, JsContext* context, intptr_t data,
                              ScriptEntryDoneFn done, const InitiatorInfo* initiator, DocScriptEntry** outEntry) {
  if (outEntry) *outEntry = nullptr;
  if (!ScriptingPossible(store)) return -1;
  DocScriptEntry* entry = NewEntry(SCRIPT_ENTRY_CONTEXT);
  DocScriptGroup* group = entry ? Js_NewScriptGroup(store, initiator) : nullptr;
  if (!group) {
    if (entry) Mem_Free(entry);
    return -6;
  }
  entry->state = SCRIPT_STATE_PENDING;
  entry->context = context;
  entry->scriptEntry = scriptEntry;
  entry->data = data;
  entry->done = done;
  AppendEntry(group, entry);
  if (outEntry) *outEntry = entry;
  return 0;
}

// Queues work whose context is made when its turn comes: RunEntry calls start, and calls it again
// after -2 or -3. The group gets no initiator.
int32_t Js_QueueSelfStarting(DocScriptHost* store, ScriptEntryStartFn start, intptr_t data, DocScriptEntry** outEntry) {
  if (outEntry) *outEntry = nullptr;
  if (!ScriptingPossible(store)) return -1;
  DocScriptEntry* entry = NewEntry(SCRIPT_ENTRY_SELF_STARTING);
  DocScriptGroup* group = entry ? Js_NewScriptGroup(store, nullptr) : nullptr;
  if (!group) {
    if (entry) Mem_Free(entry);
    return -6;
  }
  entry->state = SCRIPT_STATE_PENDING;
  entry->start = start;
  entry->data = data;
  AppendEntry(group, entry);
  if (outEntry) *outEntry = entry;
  return 0;
}

// Queues a call of a list node's script. With an existing entry that is still in a group, the new
// one goes right before it in that group; otherwise it gets a new group at the end of the queue.
static int32_t Queue_QueueScriptCall(DocScriptList* list, int32_t hold, DocScriptEntry* listNode, DocScriptEntry* existing,
                           DocScriptEntry** outEntry) {
  DocScriptHost* store = static_cast<DocScriptHost*>(list);
  if (outEntry) *outEntry = nullptr;
  if (!ScriptingPossible(store)) return -1;
  if (!listNode) return -8;
  listNode->listFlags |= SCRIPT_LIST_CALLED;
  // A node is callable only with a mode set and while it is not released. SCRIPT_LIST_CALLED has
  // been set by then, so it records the attempt even when the answer is -8.
  if (!(listNode->listFlags & SCRIPT_LIST_MODE_MASK) || (listNode->listFlags & SCRIPT_LIST_RELEASED)) return -8;
  DocScriptEntry* entry = NewEntry(SCRIPT_ENTRY_LIST_CALL);
  if (!entry) return -6;
  if (existing && existing->group) {
    InsertEntryBefore(existing->group, existing, entry);
  } else {
    DocScriptGroup* group = Js_NewScriptGroup(store, nullptr);
    if (!group) {
      Mem_Free(entry);
      return -6;
    }
    AppendEntry(group, entry);
  }
  // Keeps bit 0 alone. A held entry stops Js_StepDocScripts, and its owner has to run it through
  // the write level or script entry hooks.
  entry->hold = static_cast<uint32_t>(hold) & 1u;
  entry->state = SCRIPT_STATE_PENDING;
  entry->listNode = listNode;
  // The queued call has a reference of its own, so the node outlives an element that gives it up
  // while the call is waiting or running.
  listNode->references++;
  if (outEntry) *outEntry = entry;
  return 0;
}

// Makes the context for one handler of an event and places it in the event's group, ready to run.
// A result of 1 does not prove that an entry exists: it also covers scripts being refused and the
// wait for consent. HANDLER_QUEUED on the handler marks the case where a call was really prepared.
int32_t Js_PrepareHandlerEntry(DocScriptHost* store, void* targetNode, int32_t phase, ScriptHandlerInfo* handler,
                               DocScriptGroup* group, ScriptEventRecord* event) {
  if (!ScriptingPossible(store) || !group) return 0;
  const int32_t allowed = Queue_CheckScriptRun(store);
  if (allowed == -2) {
    // Nothing is queued while the question is open. The flag tells the caller to come back with
    // this handler.
    handler->flags |= HANDLER_WAITING;
    return 1;
  }
  if (allowed == -6) return 0;
  if (allowed == -8) return 1;
  ScriptHostEntry* scriptEntry = Js_GetDocScriptEntry(store);
  if (!scriptEntry) return 0;
  // A handler of an event whose group has an entry already reuses it with its Event object.
  DocScriptEntry* entry = group->first;
  bool made = false;
  // The event object is created once, with the first entry. Later handlers of the same event take
  // over that entry, so what one handler stores on the event object is there for the next.
  if (!entry) {
    entry = NewEntry(SCRIPT_ENTRY_HANDLER);
    if (!entry) return 0;
    entry->eventObject = Slots(store).createEventObject(scriptEntry, event);
    AppendEntry(group, entry);
    made = true;
  }
  entry->kind = SCRIPT_ENTRY_HANDLER;
  // The pending state is skipped because consent has been checked above and the context is made
  // below. For a reused entry the earlier handler's call must have ended by now, as entry->context
  // is overwritten.
  entry->state = SCRIPT_STATE_RUNNING;
  entry->targetNode = targetNode;
  entry->phase = phase;
  entry->eventWord = event ? static_cast<intptr_t>(event->flags) : 0;
  entry->scriptEntry = scriptEntry;
  if (event) {
    event->eventObject = entry->eventObject;
    event->targetNode = targetNode;
    event->phase = phase;
  }
  // A handler given as a function wins over its source text; the text and its length are then
  // passed as null and 0.
  const bool byFunction = (handler->flags & HANDLER_HAS_FUNCTION) && handler->function;
  entry->context = Slots(store).prepareHandlerCall(scriptEntry, byFunction ? nullptr : handler->text,
                                                   byFunction ? 0 : handler->length, 1,
                                                   byFunction ? handler->function : 0, event ? event : &group->event);
  if (!entry->context) {
    // An entry made in this call is undone completely. A reused one stays, idle, because it holds
    // the event object that the event's next handler needs. The group is left to the caller in
    // both cases.
    if (made) {
      Js_ReleaseEntryEvent(store, entry);
      UnlinkEntry(entry);
      Mem_Free(entry);
      return 0;
    }
    entry->state = SCRIPT_STATE_IDLE;
    return 0;
  }
  handler->flags |= HANDLER_QUEUED;
  return 1;
}

// Compiles the text in the document's window, which is created if this is the first script. The
// new context has not run and is not queued; the caller must do that or end it. A missing window
// and a failed compile both give -8.
int32_t Js_StartDocScript(DocScriptHost* store, const char* text, int32_t length, int32_t firstLine,
                          ScriptHostEntry** outEntry, JsContext** outContext) {
  *outEntry = nullptr;
  *outContext = nullptr;
  ScriptHostEntry* scriptEntry = Js_GetDocScriptEntry(store);
  if (!scriptEntry) return -8;
  JsContext* context = Slots(store).compileScript(scriptEntry, text, length, firstLine);
  if (!context) return -8;
  *outEntry = scriptEntry;
  *outContext = context;
  return 0;
}

// ---- Running ----

static int32_t Queue_RunScriptEntry(DocScriptEntry* entry, int32_t* delay) {
  *delay = IDLE;
  // Returns 1 while the entry goes on and 0 when it has ended, the reverse of RunEntry. The ended
  // entry stays linked until its owner releases it.
  if (!entry || !entry->group) return 0;
  return RunEntry(entry->group->store, entry, delay) ? 0 : 1;
}

int32_t Js_StepScriptEntry(DocScriptHost* store, DocScriptEntry* entry, int32_t* outDelay) {
  *outDelay = 0;
  // Only an entry of the first group may be stepped, which keeps the order of the queue; any other
  // gets -3 and must wait.
  if (!entry->group || entry->group != store->firstGroup) return -3;
  int32_t delay = IDLE;
  if (!RunEntry(store, entry, &delay)) {
    *outDelay = delay;
    return -2;
  }
  DocScriptGroup* group = entry->group;
  // When the entry has ended the whole group goes with it. Entries of the group that have not run
  // are dropped through Js_ReleaseEntryEvent, which ends their contexts.
  while (DocScriptEntry* e = group->first) {
    Js_ReleaseEntryEvent(store, e);
    UnlinkEntry(e);
    Mem_Free(e);
  }
  FreeGroup(store, group);
  *outDelay = IDLE;
  return 0;
}

int32_t Js_StepFirstScriptEntry(DocScriptHost* store, DocScriptEntry* entry, int32_t* outDelay) {
  *outDelay = 0;
  // Stricter than Js_StepScriptEntry: the entry must also be the first of its group. A call
  // inserted before it therefore has to end and be removed first. An ended entry is not removed
  // here; its owner does that with Queue_ReleaseEntry.
  if (!entry->group || entry->group != store->firstGroup || entry->prev) return -3;
  int32_t delay = IDLE;
  const int32_t ended = RunEntry(store, entry, &delay);
  *outDelay = delay;
  return ended ? 0 : -2;
}

static int32_t Queue_RunWriteLevel(DocScriptList* list, DocScriptEntry* entry, int32_t* delay) {
  *delay = JS_NO_WAKE_TIME;
  if (!list || !entry) return 0;
  return Js_StepFirstScriptEntry(static_cast<DocScriptHost*>(list), entry, delay);
}

// Runs entries from the front until one does not end, one is held, the time is used up or the
// queue is empty. The return value is the delay before the next call: 0 after a used-up budget,
// the entry's own delay when it stays, IDLE otherwise.
int32_t Js_StepDocScripts(DocScriptHost* store) {
  int32_t delay = IDLE;
  // One call runs at most a slice's time of entries (and a bounded number, whatever the clock
  // says), so that scripts which keep queueing more give the browser its step back.
  const uint32_t start = Js_GetTicks();
  const int32_t budget = store->table ? store->table->sliceBudget : SCRIPT_SLICE_BUDGET_MS;
  int32_t ended = 0;
  while (DocScriptGroup* group = store->firstGroup) {
    // At least one entry gets its turn, even with a budget of 0. The unsigned subtraction stays
    // right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it gives 0x20, that is 32 ticks.
    if (ended > 0 && (ended >= 256 || static_cast<int32_t>(Js_GetTicks() - start) >= budget)) return 0;
    DocScriptEntry* entry = group->first;
    if (!entry) {
      FreeGroup(store, group);
      continue;
    }
    // The entries behind a held one wait as well, since skipping it would run them out of order.
    if (entry->hold & 1u) return IDLE;  // its owner runs it (a script element's write level)
    int32_t d = IDLE;
    // An entry that has not ended blocks the rest in the same way, so a yielded script finishes
    // before the next one starts.
    if (!RunEntry(store, entry, &d)) return d;
    Js_ReleaseEntryEvent(store, entry);
    UnlinkEntry(entry);
    Mem_Free(entry);
    // Further entries may remain in the group, so it goes only once it is empty; otherwise the
    // loop continues with its new first entry.
    if (!group->first) FreeGroup(store, group);
    ended++;
  }
  return delay;
}

int32_t Js_IsScriptEntryIdle(DocScriptHost* /*store*/, DocScriptEntry* entry) {
  return entry->state == SCRIPT_STATE_IDLE ? 1 : 0;
}

// A null entry counts as done, so a caller that never got one does not wait for it.
static int32_t Queue_IsEntryDone(DocScriptList* /*list*/, DocScriptEntry* entry) {
  return !entry || entry->state == SCRIPT_STATE_IDLE ? 1 : 0;
}

// Finds the entry by its context pointer. The context must not be null, because entries that have
// not started yet have none and would match.
int32_t Js_FindDocScriptEntry(DocScriptHost* store, JsContext* context, int32_t* outEventKind,
                              DocScriptEntry** outEntry) {
  for (DocScriptGroup* g = store->firstGroup; g; g = g->next)
    for (DocScriptEntry* e = g->first; e; e = e->next)
      if (e->context == context) {
        if (outEventKind) *outEventKind = g->event.kind;
        if (outEntry) *outEntry = e;
        return 1;
      }
  return 0;
}

// Looks behind the entry's own group for one with the same event kind and target item. Groups
// without an entry do not count, because there is nothing in them to run.
int32_t Js_IsEventQueuedAgain(DocScriptHost* store, JsContext* context) {
  DocScriptEntry* entry = nullptr;
  if (!Js_FindDocScriptEntry(store, context, nullptr, &entry) || !entry->group) return 0;
  const DocScriptGroup* mine = entry->group;
  for (DocScriptGroup* g = mine->next; g; g = g->next)
    if (g->first && g->event.kind == mine->event.kind && g->event.targetItem == mine->event.targetItem) return 1;
  return 0;
}

// ---- Ending entries ----

void Js_FreeScriptEntryData(DocScriptHost* store, DocScriptEntry* entry) {
  // Releases what an entry owns according to its kind, whether or not it ran. Fields that
  // FinishEntryContext has already cleared are skipped, so calling this after a normal end is part
  // of the usual path. The entry itself stays linked and allocated.
  switch (entry->kind) {
    case SCRIPT_ENTRY_HANDLER:
      if (entry->context) {
        ReportContextEnd(store, entry->context);
        if (entry->scriptEntry) Slots(store).finishHandlerCall(entry->scriptEntry, entry->context, nullptr);
      }
      entry->context = nullptr;
      break;
    case SCRIPT_ENTRY_TEXT:
      if (entry->text) Atom_Release(entry->text);
      entry->text = nullptr;
      EndContextWithSlot14(store, entry);
      break;
    case SCRIPT_ENTRY_CONTEXT:
      if (entry->context) {
        // The callback hears of a dropped context before it is ended and can still look at it. It
        // must not end the context itself, as the next line does so.
        if (entry->done) entry->done(entry->scriptEntry, entry->context, entry->data, entry, -1);
        EndContextWithSlot14(store, entry);
      } else if (entry->state == SCRIPT_STATE_PENDING && entry->done) {
        entry->done(entry->scriptEntry, nullptr, entry->data, entry, -1);
      }
      entry->done = nullptr;
      break;
    case SCRIPT_ENTRY_LIST_CALL:
      EndContextWithSlot14(store, entry);
      if (entry->listNode) Js_ReleaseScriptEntry(store, entry->listNode, SCRIPT_LIST_RELEASED_CALL);
      entry->listNode = nullptr;
      break;
    case SCRIPT_ENTRY_SELF_STARTING:
      EndContextWithSlot14(store, entry);
      // The bit is set only when this entry is alone in its group. The test needs entry->group, so
      // it has to happen before UnlinkEntry clears it.
      if (entry->group && entry->group->last == entry && entry->group->first == entry)
        store->scriptState |= SCRIPT_SELF_STARTING_DONE;
      break;
    default:
      break;
  }
  entry->state = SCRIPT_STATE_IDLE;
}

void Js_ReleaseEntryEvent(DocScriptHost* store, DocScriptEntry* entry) {
  // The context goes first, then the event object it may have been using. The object is released
  // here and not at the end of each handler, because the handlers of one event share it.
  Js_FreeScriptEntryData(store, entry);
  if (entry->kind == SCRIPT_ENTRY_HANDLER && entry->eventObject && entry->scriptEntry)
    Slots(store).releaseFunction(entry->scriptEntry, entry->eventObject);
  entry->eventObject = 0;
}

void Js_RemoveScriptEntry(DocScriptHost* store, DocScriptEntry* entry) {
  // Read in advance, since UnlinkEntry clears entry->group and the emptied group could not be
  // freed otherwise.
  DocScriptGroup* group = entry->group;
  Js_ReleaseEntryEvent(store, entry);
  UnlinkEntry(entry);
  Mem_Free(entry);
  if (group && !group->first) FreeGroup(store, group);
}

static void Queue_ReleaseEntry(DocScriptList* list, DocScriptEntry* entry) {
  if (!list || !entry) return;
  Js_RemoveScriptEntry(static_cast<DocScriptHost*>(list), entry);
}

// ---- The script list ----

static DocScriptEntry* Queue_AddDocScriptList(DocScriptList* list, uint32_t element) {
  if (!list) return nullptr;
  DocScriptEntry* node = NewEntry(0);
  if (!node) return nullptr;
  node->element = element;
  node->parserWord = 1;
  // This first reference belongs to the element; each queued call adds another one.
  node->references = 1;
  // A frame that presents its document walks the tree behind the parser and asks for the script's
  // node again; the tree builder's node runs the script, so the second one is released at once and
  // never queues a call. A node its element gave up (a changed source) is no longer the element's.
  for (DocScriptEntry* other = list->lastList; other; other = other->prev) {
    if (other->element != element || (other->listFlags & SCRIPT_LIST_RELEASED)) continue;
    // The flag alone is enough to make the copy inert: Queue_QueueScriptCall answers -8 for it and
    // Queue_ReleaseElementScript passes over it.
    node->listFlags |= SCRIPT_LIST_RELEASED;
    break;
  }
  node->prev = list->lastList;
  if (list->lastList) list->lastList->next = node; else list->firstList = node;
  list->lastList = node;
  return node;
}

static int32_t Queue_GetScriptEntryInfo(DocScriptList* /*list*/, DocScriptEntry* node, DocScriptListInfo* info) {
  if (!node) return 0;
  info->flags = node->listFlags;
  info->element = node->element;
  info->value = node->value;
  info->line = node->parserWord;
  return 1;
}

static int32_t Queue_SetScriptEntryMode(DocScriptList* /*list*/, DocScriptEntry* node, int32_t mode, intptr_t value) {
  if (!node) return mode;
  // Clearing the called bits lets the node start anew with its next mode. The released and
  // deferred bits stay, so setting a mode does not revive a node its element gave up. Mode 0 makes
  // the node uncallable.
  node->listFlags &= ~(SCRIPT_LIST_MODE_MASK | SCRIPT_LIST_CALLED | SCRIPT_LIST_RELEASED_CALL);
  node->listFlags |= static_cast<uint32_t>(mode) & SCRIPT_LIST_MODE_MASK;
  node->value = value;
  return mode;
}

static void Queue_SetScriptEntryLine(DocScriptList* /*list*/, DocScriptEntry* node, int32_t line) {
  if (node) node->parserWord = line;
}

void Js_SetScriptEntryWord3(DocScriptHost* store, DocScriptEntry* node, int32_t value) {
  Queue_SetScriptEntryLine(store, node, value);
}

// Marks the node for Js_QueueDeferredScripts, which queues it later; nothing is queued here.
static void Queue_MarkScriptEntryDeferred(DocScriptList* /*list*/, DocScriptEntry* node) {
  if (node) node->listFlags |= SCRIPT_LIST_DEFERRED;
}

void Js_ReleaseScriptEntry(DocScriptHost* store, DocScriptEntry* node, uint32_t flags) {
  node->listFlags |= flags & (SCRIPT_LIST_RELEASED | SCRIPT_LIST_RELEASED_CALL);
  // The count is one for the element and one for each queued call. With one call waiting it is 2:
  // the element's release leaves 1 and the node lives on, and the end of the call brings 0 and
  // frees it. The caller must not touch the node after this returns.
  if (--node->references > 0) return;
  if (node->prev) node->prev->next = node->next; else store->firstList = node->next;
  if (node->next) node->next->prev = node->prev; else store->lastList = node->prev;
  Mem_Free(node);
}

// The element's own node (at most one is not released) loses the element's reference.
static void Queue_ReleaseElementScript(DocScriptList* list, uint32_t element) {
  for (DocScriptEntry* node = list->lastList; node; node = node->prev) {
    if (node->element != element || (node->listFlags & SCRIPT_LIST_RELEASED)) continue;
    Js_ReleaseScriptEntry(static_cast<DocScriptHost*>(list), node, SCRIPT_LIST_RELEASED);
    // The loop has to stop here, because the release may have freed the node whose prev it would
    // read next.
    return;
  }
}

// Queues the deferred nodes in list order, each in a group of its own at the end of the queue.
void Js_QueueDeferredScripts(DocScriptHost* store) {
  for (DocScriptEntry* node = store->firstList; node; node = node->next) {
    // True only for a node that is deferred and not queued yet, so repeated calls do not queue a
    // script twice.
    if ((node->listFlags & (SCRIPT_LIST_DEFERRED | SCRIPT_LIST_DEFER_QUEUED)) != SCRIPT_LIST_DEFERRED) continue;
    node->listFlags |= SCRIPT_LIST_DEFER_QUEUED;
    DocScriptEntry* made = nullptr;
    const int32_t r = Queue_QueueScriptCall(store, 0, node, nullptr, &made);
    // -8 concerns this node alone, for example one its element released, and the loop goes on.
    // Lack of memory and a store without scripting would meet the following nodes too, so it
    // stops.
    if (r == -6 || r == -1) return;
  }
}

static int32_t Queue_CompileScriptText(DocScriptHost* store, const char* text, int32_t length, int32_t charset,
                             int32_t firstLine, JsContext** context, JsCompiledScript** compiled) {
  *context = nullptr;
  *compiled = nullptr;
  if (!store) return -8;
  // The first known charset stays. It has to be stored before Js_StartDocScript, which may create
  // the script window, and that copies the charset just once.
  if (store->charset < 0 && charset >= 0) store->charset = charset;
  ScriptHostEntry* scriptEntry = nullptr;
  JsContext* made = nullptr;
  if (Js_StartDocScript(store, text, length, firstLine, &scriptEntry, &made) != 0) return -8;
  *context = made;
  return 0;
}

// The node count includes released ones that a queued call still refers to. Any of the three
// results may be null.
void Js_CountDocScripts(DocScriptHost* store, int32_t* groups, int32_t* entries, int32_t* listNodes) {
  int32_t g = 0, e = 0, l = 0;
  for (DocScriptGroup* group = store->firstGroup; group; group = group->next) {
    g++;
    for (DocScriptEntry* entry = group->first; entry; entry = entry->next) e++;
  }
  for (DocScriptEntry* node = store->firstList; node; node = node->next) l++;
  if (groups) *groups = g;
  if (entries) *entries = e;
  if (listNodes) *listNodes = l;
}

// ---- javascript: addresses ----

int32_t Js_DecodeJavascriptUrl(Atom url, MemHandle* outText, int32_t* outLength) {
  *outText = 0;
  *outLength = 0;
  const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  int32_t length = Atom_Length(url);
  if (Host_IsJavascriptUrl(text, length)) {
    // "javascript:" is 11 characters long. For "javascript:a%20b" the length goes from 16 to 5,
    // and the unescaping below turns "a%20b" into "a b" and returns 3.
    text += 11;
    length -= 11;
  }
  MemHandle handle = Str_NewHandle(text, length, 0);
  // The copy is complete here, so the atom can be unlocked before the result of the allocation is
  // looked at.
  Mem_Unlock(url);
  if (!handle) return -6;
  char* bytes = static_cast<char*>(Mem_Lock(handle));
  // Decoding in place works because an unescaped text is no longer than its source. The handle
  // keeps its first size, so readers must go by *outLength.
  const int32_t decoded = Url_Unescape(bytes, bytes, length);
  Mem_Unlock(handle);
  *outText = handle;
  *outLength = decoded;
  return 0;
}

namespace {

// The key of a frame's javascript: address that waits for the blank document shown for it.
const char kDeferredUrlKey = 0;

// The address waiting in the frame's attachments: it travels with the blank document's load, so a
// navigation that replaces that load before it is shown drops it.
struct DeferredJavascriptUrl {
  // Must stay the first member: Frm_AttachData gets just the header's address together with the
  // size of the whole record, and the payload is cast back to this struct.
  FrameAttachment header;
  Atom url;                 // one reference, or null once taken
  InitiatorInfo initiator;  // a copy of the navigation's
  int32_t option;           // the navigation's load flags
};

// Called when the attachment goes, be it after running or because another navigation replaced the
// load. The url is null when Queue_RunDeferredUrl has taken it.
void ReleaseDeferredUrl(void* payload) {
  DeferredJavascriptUrl* record = static_cast<DeferredJavascriptUrl*>(payload);
  if (record->url) Atom_Release(record->url);
  record->url = nullptr;
}

// Searches the attachments of the frame's current load. A frame without a manager has no browser
// to ask and gives 0.
ArenaHandle FindDeferredUrl(FrameRecord* frame) {
  BrowserInstance* browser = frame && frame->manager ? frame->manager->browser : nullptr;
  return browser ? Brw_FindAttachment(browser, &kDeferredUrlKey, frame->currentAttachments) : 0;
}

int32_t Queue_RunDeferredUrl(FrameRecord* frame) {
  const ArenaHandle node = FindDeferredUrl(frame);
  if (!node) return 0;
  BrowserInstance* browser = frame->manager->browser;
  // The address is taken out before the record goes, which would drop its reference.
  DeferredJavascriptUrl* stored = static_cast<DeferredJavascriptUrl*>(Tree_GetPayload(&browser->arena, node));
  const DeferredJavascriptUrl record = *stored;
  // From here on the local copy owns the reference. The detach then finds nothing to release, and
  // the atom stays valid until it is released below.
  stored->url = nullptr;
  Brw_Detach(browser, node);
  if (!record.url) return 0;
  DocScriptHost* store = Js_FrameScriptStore(frame);
  // The queue takes a reference and an initiator copy of its own, so the local record can go
  // afterwards. If the frame has no store the address is dropped without an error.
  const int32_t r = store ? Js_QueueScriptText(store, record.url, record.option, &record.initiator) : 0;
  Atom_Release(record.url);
  // Only lack of memory is passed on. An address that was refused, because scripts are off for
  // example, counts as dealt with.
  return r == -6 ? -6 : 0;
}

void Queue_DropDeferredUrl(FrameRecord* frame) {
  if (const ArenaHandle node = FindDeferredUrl(frame)) Brw_Detach(frame->manager->browser, node);
}

}  // namespace

int32_t Host_DeferJavascriptUrl(FrameRecord* frame, const NavigationAddress* address, const InitiatorInfo* initiator) {
  // The blank document comes first, because the address is attached to its load. Attached before
  // this call, it would belong to the load being replaced.
  if (Frm_ShowBlank(frame, nullptr, LOAD_SILENT) != 0) return -6;
  DeferredJavascriptUrl record{};
  if (!Frm_InitAttachmentHeader(&record.header, &kDeferredUrlKey, ReleaseDeferredUrl, sizeof record, nullptr))
    return -6;
  record.url = Atom_Retain(address->url);
  Brw_CopyInitiator(&record.initiator, initiator);
  record.option = address->option;
  // On success the attached record owns the reference to the url. On failure it was not taken over
  // and is released here.
  if (Frm_AttachData(frame, &record.header, 1) != 0) return 0;
  Atom_Release(record.url);
  return -6;
}

int32_t Host_RunJavascriptUrl(const NavigationObserver* observer, FrameRecord* target, const NavigationAddress* address,
                              const InitiatorInfo* initiator, int32_t* outContinue) {
  *outContinue = 1;
  // With *outContinue at 1 a result of 0 tells the caller to go on with the navigation as usual; 0
  // in *outContinue means the address was taken over here.
  if (!address || !address->url || !Host_IsJavascriptUrl(Atom_Text(address->url), Atom_Length(address->url)))
    return 0;
  // With an observer the script runs in the observing frame's document, otherwise in the target's.
  FrameRecord* frame = observer && observer->operations ? observer->observingFrame : target;
  DocScriptHost* store = Js_FrameScriptStore(frame);
  if (observer && observer->operations) {
    // The asking side's origin is the initiating window's (an about:blank one carries its creator's)
    // or, without one, that of its URL; it is held against the observed document's. A script-started
    // address needs both known and equal; any other (a link's, a form's) is refused when both are
    // known and differ, and runs when the asking page is unknown (an address the user typed).
    // The initiating script's context may have ended since it asked (the host completes the
    // navigation later): only a live one names the asking window; else its URL's origin stands.
    const bool scripted = initiator && initiator->cause != 0;
    ScriptWindow* caller = store && store->table ? Host_InitiatorWindow(Host_Runtime(store->table), initiator) : nullptr;
    Atom from = caller ? caller->initialOrigin : nullptr;
    Atom fromMade = nullptr;
    // fromMade holds an origin created here, which must be released, while from may also borrow
    // the window's. The two variables keep that apart; to and toMade work the same way.
    if (!from && Host_MakeOrigin(address->initiatorUrl, &fromMade) > 0) from = fromMade;
    Atom to = store && store->scriptEntry && store->scriptEntry->environment ? store->scriptEntry->window.initialOrigin
                                                                            : nullptr;
    Atom toMade = nullptr;
    if (!to && Host_MakeOrigin(frame ? Frm_GetDocUrl(frame) : nullptr, &toMade) > 0) to = toMade;
    // Origins are compared as atoms, by handle and not by text. The result is taken before the two
    // releases below, after which from and to may no longer be used.
    const bool refused = scripted ? !(from && to && from == to) : from && to && from != to;
    if (fromMade) Atom_Release(fromMade);
    if (toMade) Atom_Release(toMade);
    if (refused) return 0;
  }
  if (!observer || !observer->operations) {
    // No document observes the frame: it shows a blank one, and the address runs in that. A frame
    // outside a browser's frames has no way to show one: the navigation goes on.
    if (!target || !target->manager) return 0;
    // Nothing runs yet. The address waits on the blank document's load until Queue_RunDeferredUrl
    // queues it.
    if (Host_DeferJavascriptUrl(target, address, initiator) != 0) return -6;
    *outContinue = 0;
    return 0;
  }
  if (!store) return 0;
  // Any result but -6 counts as taken: if scripts are off or refused the navigation still ends
  // here, and the address is not loaded as if it were a document.
  const int32_t r = Js_QueueScriptText(store, address->url, address->option, initiator);
  if (r == -6) return -6;
  *outContinue = 0;
  return 0;
}

// ---- The table markup calls through ----

namespace {
// Markup reaches the queue through these slots and not by name. The results differ between slots:
// runScriptEntry gives 1 while the script goes on, runWriteLevel gives -2 or -3.
const DocScriptHooks QUEUE_HOOKS = {
    .addDocScriptList = Queue_AddDocScriptList,
    .checkDocScriptAllowed = Queue_CheckDocScriptAllowed,
    .checkScriptRun = Queue_CheckScriptRun,
    .getScriptEntryInfo = Queue_GetScriptEntryInfo,
    .compileScriptText = Queue_CompileScriptText,
    .isEntryDone = Queue_IsEntryDone,
    .queueScriptCall = Queue_QueueScriptCall,
    .releaseEntry = Queue_ReleaseEntry,
    .runScriptEntry = Queue_RunScriptEntry,
    .runWriteLevel = Queue_RunWriteLevel,
    .setScriptEntryMode = Queue_SetScriptEntryMode,
    .setScriptEntryLine = Queue_SetScriptEntryLine,
    .markScriptEntryDeferred = Queue_MarkScriptEntryDeferred,
    .frameScriptStore = [](FrameRecord* frame) -> DocScriptList* { return Host_FrameDocScripts(frame); },
    .frameScriptHost = [](FrameRecord* frame) -> DocScriptHost* { return Host_FrameDocScripts(frame); },
    .mayFreeNode = Host_MayFreeNode,
    .isEntryHeld = [](DocScriptEntry* entry) -> int32_t { return entry != nullptr && (entry->hold & 1u) != 0; },
    .releaseElementScript = Queue_ReleaseElementScript,
    .runDeferredUrl = Queue_RunDeferredUrl,
    .dropDeferredUrl = Queue_DropDeferredUrl,
};
}  // namespace

// Must run before markup meets its first script. The table has static storage, so the pointer
// handed over stays valid for the whole run of the program.
void Js_InstallDocScriptHooks() { Doc_SetScriptHooks(&QUEUE_HOOKS); }
