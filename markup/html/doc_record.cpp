// Document records, sets and the pool.
#include "markup/html/doc_record.h"

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "markup/html/doc_links.h"
#include "markup/items/script_services.h"
#include "markup/tree/doc_tree.h"

namespace {

// Keeps the documents of a frame: a set holds one embedded record and chains more from a pool or
// the heap behind it. A record is opened over a request, stepped until its finished bit is set,
// and closed, either with its tree or keeping the tree for display. Stepping has a fixed order:
// pending written text, then a running fragment, then scripts at open write levels, and the parser
// only when no level is left. Text written by a script goes to its write level, into the request's
// body, or into a pending text that is later loaded as a new document. After each step the set
// sweeps nodes taken out of the tree, freeing those that script no longer holds.
uint32_t (*g_ticks)() = Port_GetTicks;

uint32_t Now() { return g_ticks(); }

FrameRecord* FrameOf(DocumentRecord* record) { return record->set ? record->set->frame : nullptr; }

// Null for a record outside a frame; the script calls below are handed that null as it is.
DocScriptList* StoreOf(DocumentRecord* record) {
  FrameRecord* frame = FrameOf(record);
  return frame ? Frm_ScriptStore(frame) : nullptr;
}

void SetClosing(DocumentSet* set) {
  if (!set->frame) return;
  if (uint32_t* word = Frm_FlagWord(set->frame)) *word |= FRAME_FLAG_CLOSING;
}

void FreeText(MemHandle* text, int32_t* length) {
  if (*text) Mem_FreeHandle(*text);
  *text = nullptr;
  *length = 0;
}

// Appends bytes to a text handle (made on first use): 1, or 0 out of memory.
int32_t AppendText(MemHandle* text, int32_t* length, const char* bytes, int32_t n) {
  // An empty write succeeds without making a handle, so a text handle can still be null after a
  // successful append.
  if (n <= 0) return 1;
  if (!*text) {
    *text = Str_NewHandle(bytes, n, 0);
    if (!*text) return 0;
  } else if (!Str_HandleAppendBytes(*text, bytes, n)) {
    return 0;
  }
  *length += n;
  return 1;
}

void ReleaseAtom(Atom* atom) {
  if (*atom) Atom_Release(*atom);
  *atom = nullptr;
}

// Loads the pending text into the frame as a new document of the open type.
void LoadPendingText(DocumentRecord* record, LoadHandle** request) {
  // Cleared before the load, so the next step does not load the same text a second time.
  record->flags &= ~DOC_PENDING_TEXT;
  FrameRecord* frame = FrameOf(record);
  LoadHandle* loaded = nullptr;
  if (frame && record->pendingText) {
    // When a type atom was given with the writes it takes the place of the record's own address
    // for the load.
    const Atom url = record->pendingType ? record->pendingType : record->url;
    if (Doc_FrameLoadData(frame, url, record->openType, record->pendingText, record->pendingLength,
                          record->pendingCharset, FRAME_LOAD_FROM_TEXT, &loaded) &&
        loaded) {
      // The whole text was handed over in one go, so the body is ended at once; no more bytes will
      // come for this load.
      Req_FinishBody(loaded);
    }
  }
  if (request) *request = loaded;
  // The text is freed whether or not the load worked, and also when there is no frame to load it
  // into.
  FreeText(&record->pendingText, &record->pendingLength);
}

}  // namespace

void Doc_SetTickSource(uint32_t (*ticks)()) { g_ticks = ticks ? ticks : Port_GetTicks; }

// ---- Pool and set ----

void Doc_InitDocPool(DocumentPool* pool, DocumentRecord* records, int32_t count, BrowserInstance* browser,
                     DocContext* context, LoadManager* loadManager, ParseDriverSettings* parseDriver) {
  *pool = DocumentPool{count, records, browser, nullptr, nullptr, context, loadManager, parseDriver};
  // Only the flags matter for a free slot; the rest of the record is set up when Doc_TakeRecord
  // hands it out.
  for (int32_t i = 0; i < count; i++) records[i].flags = 0;
}

void Doc_InitDocSet(DocumentSet* set, DocumentPool* pool) {
  set->pool = pool;
  set->current = nullptr;
  set->frame = nullptr;
  set->first.flags = 0;
}

void Doc_InitDocumentRecord(DocumentRecord* record, DocumentPool* pool, DocumentRecord* previous) {
  // The kept bits and the set pointer are carried across the clearing, so callers must give both a
  // value before the call. Everything else starts from zero.
  const uint32_t keep = record->flags & DOC_KEEP_BITS;
  DocumentSet* set = record->set;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->flags = keep;
  record->pool = pool;
  record->set = set;
  record->openType = DOC_DEFAULT_OPEN_TYPE;
  record->pendingCharset = -1;
  record->previous = previous;
  // Overwrites the link of the previous record, so that record must be the last of its chain or
  // the records after it would be lost.
  if (previous) previous->next = record;
  Doc_SetTreeContext(&record->tree, pool ? pool->context : nullptr);
}

DocumentRecord* Doc_TakeRecord(DocumentPool* pool, DocumentRecord* previous) {
  DocumentRecord* record = nullptr;
  for (int32_t i = 0; i < pool->count && !record; i++) {
    // The in-use bit alone decides whether a slot is free; the first free slot wins.
    if (!(pool->records[i].flags & DOC_IN_USE)) {
      record = &pool->records[i];
      record->flags = DOC_IN_USE;
    }
  }
  if (!record) {
    // With all pool slots taken the record comes from the pool's allocator if it has one, else
    // from zeroed memory.
    record = pool->allocate ? pool->allocate(DOC_RECORD_SIZE, previous, 0)
                            : static_cast<DocumentRecord*>(Mem_AllocZeroed(DOC_RECORD_SIZE));
    if (!record) return nullptr;
    // The heap bit tells Doc_ReleaseRecord to free the memory. It has to outlast the reset below
    // and a later close, which both keep only DOC_KEEP_BITS.
    record->flags = DOC_IN_USE | DOC_FROM_HEAP;
    // Doc_InitDocumentRecord carries this pointer over, so it needs a defined value first; the
    // opener fills in the real set.
    record->set = nullptr;
  }
  Doc_InitDocumentRecord(record, pool, previous);
  return record;
}

void Doc_ReleaseRecord(DocumentRecord* record) {
  record->session.handler = nullptr;
  if (record->previous && record->previous->next == record) record->previous->next = record->next;
  if (record->next) record->next->previous = record->previous;
  // The heap bit is read before the flags are cleared, since clearing them is what gives a pool
  // slot back.
  const bool heap = (record->flags & DOC_FROM_HEAP) != 0;
  record->flags = 0;
  if (!heap) return;
  DocumentPool* pool = record->pool;
  if (pool && pool->release) {
    pool->release(record);
  } else {
    Mem_Free(record);
  }
}

int32_t Doc_OpenInSet(DocumentSet* set, LoadHandle* request, const DocKindBinding* kind) {
  DocumentRecord* before = set->current;
  DocumentRecord* record;
  if (before) {
    // The new record is chained behind the last one, not behind the current one, which need not be
    // the end of the chain.
    DocumentRecord* last = before;
    while (last->next) last = last->next;
    record = Doc_TakeRecord(set->pool, last);
    if (!record) return 0;
  } else {
    // The first document of a set uses the embedded record, so it cannot fail for lack of memory
    // for the record.
    record = &set->first;
    record->flags = DOC_IN_USE;
    record->set = set;
    Doc_InitDocumentRecord(record, set->pool, nullptr);
  }
  record->set = set;
  // The record is already current while the session starts and the documentOpened hook runs. A
  // failed open restores the earlier one.
  set->current = record;
  if (Doc_OpenDocument(record, request, kind)) return 1;
  set->current = before;
  // The embedded record belongs to the set and must never go to Doc_ReleaseRecord.
  if (record != &set->first) Doc_ReleaseRecord(record);
  return 0;
}

int32_t Doc_OpenFrameDocument(DocumentSet* set, LoadHandle* load) { return Doc_ReopenDocument(&set->first, load); }

void Doc_SetFrameCharset(DocumentSet* set, const CsSelect* selection) {
  Html_SessionSetWords(&set->first.session, selection);
}

ParseDriver* Doc_GetParseDriver(DocumentSet* set) {
  DocParseSession* session = &set->first.session;
  // The driver is part of the session, so the pointer is only given out while the session runs,
  // and the caller does not own it.
  return session->handler && (session->flags & SESSION_RUNNING) ? &session->charsetDriver : nullptr;
}

// Closes every document with its tree and leaves the set empty. The frame is marked as closing
// first, so what runs during the closes can see it.
void Doc_CloseAllDocs(DocumentSet* set) {
  SetClosing(set);
  if (!(set->first.flags & DOC_IN_USE) && !set->current) return;
  DocumentRecord* record = &set->first;
  while (record) {
    // The link is read first because closing and releasing may free the record.
    DocumentRecord* next = record->next;
    Doc_CloseDocument(record);
    if (record == &set->first) {
      record->session.handler = nullptr;
      record->flags = 0;
      record->next = nullptr;
    } else {
      Doc_ReleaseRecord(record);
    }
    record = next;
  }
  set->first.next = nullptr;
  set->current = nullptr;
}

// Unlike Doc_CloseAllDocs this leaves the first document in place: the chained ones go, and the
// first gives up its parse but keeps its tree for display.
void Doc_DestroyAllDocs(DocumentSet* set) {
  SetClosing(set);
  if (!set->current) return;
  DocumentRecord* record = set->first.next;
  while (record) {
    DocumentRecord* next = record->next;
    Doc_CloseDocument(record);
    Doc_ReleaseRecord(record);
    record = next;
  }
  set->first.next = nullptr;
  // The current document may have been one of those just released, so the set points back at the
  // embedded record.
  set->current = &set->first;
  Doc_CloseKeepTree(&set->first);
}

int32_t Doc_StepAllDocs(DocumentSet* set, int32_t* delay) {
  if (!set->current) return 1;
  // Starts with both bits and ands in each answer, so a bit survives only if every document has
  // it. Answers 1 and 0 give 0, work remains; 1 and 3 give 1; only 3 and 3 give 3.
  int32_t result = 3;
  for (DocumentRecord* record = &set->first; record; record = record->next) {
    result &= Doc_StepDocument(record, delay);
    // Sweeping waits until the document's step has returned, so the parser is not at work on the
    // tree from this loop while nodes are freed.
    Doc_SweepRemovedNodes(record);
  }
  return result;
}

void Doc_StopAllDocs(DocumentSet* set) {
  SetClosing(set);
  if (!set->current) return;
  // Only the parses end here; records and trees stay for a later close.
  for (DocumentRecord* record = &set->first; record; record = record->next) Doc_FinishParse(record);
}

// ---- Records ----

int32_t Doc_CallHook(DocumentRecord* record, int32_t code, ArenaHandle node) {
  // No hook means no objection, so the answer is the same 1 as from a hook that agrees.
  if (!record->mutationHook) return 1;
  return record->mutationHook(record, code, node) ? 1 : 0;
}

int32_t Doc_HookBegin(DocumentRecord* record) {
  if (!record->mutationHook) return 1;
  if (record->mutationHook(record, DOC_HOOK_BEGIN, 0)) return 1;
  // A hook that refuses the start is taken off, so it gets no end call and no further codes.
  record->mutationHook = nullptr;
  record->hookContext = 0;
  return 0;
}

void Doc_HookEnd(DocumentRecord* record) {
  if (record->mutationHook) record->mutationHook(record, DOC_HOOK_END, 0);
  record->mutationHook = nullptr;
  record->hookContext = 0;
}

// Opens (reopen: on a new load, keeping the session's charset and conversion) the record over the
// request: 1, or 0 with flags 1|2 and everything made on the way released.
static int32_t OpenRecord(DocumentRecord* record, LoadHandle* request, const DocKindBinding* kind, LoadHandle* load,
                          bool reopen) {
  record->flags &= ~DOC_KEPT_TREE;
  // The reference taken here is either moved into the record at the end or released on each
  // failure path. A null result also covers a missing request or entry.
  Atom url = request && request->entry && request->entry->url ? Atom_Retain(request->entry->url) : nullptr;
  if (!url || !kind || !kind->handler) {
    if (url) Atom_Release(url);
    record->flags |= DOC_FINISHED | DOC_FAILED;
    return 0;
  }
  record->kind = kind;
  record->request = request;
  // Either open parses from the first byte into an empty tree: a tree left from before (one kept for
  // display, or the one a running parse was building) would take a second copy of the document.
  // A reopened record keeps the tree record itself, emptied, so that its node sizer stays.
  const bool keepTree = reopen && record->tree.pageTable != nullptr;
  if (keepTree) {
    Doc_ResetDocTree(&record->tree);
  } else {
    Doc_FreeDocTree(&record->tree);
  }
  bool ok = keepTree ? record->tree.pageTable != nullptr
                     : Doc_InitDocTree(&record->tree, kind->hooks ? kind->hooks->nodeSizer : nullptr) != 0;
  // Only a tree made by this call is freed on failure. One kept from before stays with the record
  // until Doc_CloseDocument frees it.
  const bool treeMade = ok && !keepTree;
  bool started = false;
  if (ok) {
    // A reopen reads from the new load, while the address still comes from the request given.
    started = reopen ? Html_StartParseSessionEx(&record->session, kind->handler, load, record, &record->tree, 0) != 0
                     : Html_StartParseSession(&record->session, kind->handler, request, record, &record->tree) != 0;
    ok = started;
  }
  // Runs once the session and the tree exist, so the hook can use both; when it refuses, the
  // started session has to be stopped again.
  if (ok && kind->hooks && kind->hooks->documentOpened) ok = kind->hooks->documentOpened(record) != 0;
  if (!ok) {
    Doc_HookEnd(record);
    if (started) Html_StopParseSession(&record->session);
    if (treeMade) Doc_FreeDocTree(&record->tree);
    record->flags |= DOC_FINISHED | DOC_FAILED;
    Atom_Release(url);
    record->request = nullptr;
    return 0;
  }
  // The old address is let go only now, so a failed open leaves it in place.
  ReleaseAtom(&record->url);
  record->url = url;
  // The request and its entry can be read without a test because the address came from them. With
  // both bits set, later writes are appended to the request's body.
  if (!reopen && (request->requestFlags & 0x100000) && (request->entry->flags & 0x80))
    record->flags |= DOC_WRITE_TO_BODY;
  return 1;
}

int32_t Doc_OpenDocument(DocumentRecord* record, LoadHandle* request, const DocKindBinding* kind) {
  return OpenRecord(record, request, kind, request, false);
}

int32_t Doc_ReopenDocument(DocumentRecord* record, LoadHandle* load) {
  // A record that still has a request keeps it for the address; the load stands in only when there
  // is none.
  return OpenRecord(record, record->request ? record->request : load, record->kind, load, true);
}

void Doc_CloseDocument(DocumentRecord* record) {
  // The write levels go first: releasing their script entries needs the frame's script store, and
  // their text must not reach a session that is being stopped.
  Doc_DropWriteLevels(record);
  Doc_HookEnd(record);
  if (record->request) Html_StopParseSession(&record->session);
  // The tree goes with the close whatever state the record is in: one kept for display after its
  // parse was given up, or one left by a failed reopen, has no other owner.
  Doc_FreeDocTree(&record->tree);
  record->request = nullptr;
  ReleaseAtom(&record->url);
  ReleaseAtom(&record->baseUrl);
  FreeText(&record->pendingText, &record->pendingLength);
  ReleaseAtom(&record->pendingType);
  record->openType = DOC_DEFAULT_OPEN_TYPE;
  FreeText(&record->fragment.text, &record->fragment.length);
  // Drops the finished, failed and pending bits together, so the record can be opened again.
  record->flags &= DOC_KEEP_BITS;
}

void Doc_CloseKeepTree(DocumentRecord* record) {
  // A second call would abort a session already given up, so the flag makes it do nothing.
  if (record->flags & DOC_KEPT_TREE) return;
  Doc_DropWriteLevels(record);
  Doc_HookEnd(record);
  if (record->request) Html_AbortParseSession(&record->session);
  // The tree stays for display: only the parse is given up.
  ReleaseAtom(&record->url);
  ReleaseAtom(&record->baseUrl);
  // With this bit set, stepping answers 1 at once and the sweep leaves the tree alone, until an
  // open clears it.
  record->flags = (record->flags & DOC_KEEP_BITS) | DOC_KEPT_TREE;
}

void Doc_FinishParse(DocumentRecord* record) {
  // The handler's finish is skipped for a parse that has already ended or was given up.
  if (!(record->flags & (DOC_FINISHED | DOC_KEPT_TREE))) Html_HandlerFinish(&record->session);
  record->flags = (record->flags & ~DOC_PENDING_FLUSH) | DOC_FINISHED;
}

// Advances one document and answers with its two low flag bits: 0 for more work, 1 for finished, 3
// for failed. The delay is only ever lowered, so one value can be passed through many documents to
// find the earliest wake-up.
int32_t Doc_StepDocument(DocumentRecord* record, int32_t* delay) {
  if (record->flags & DOC_KEPT_TREE) return 1;
  if (record->flags & DOC_PENDING_TEXT) {
    // The subtraction is unsigned and read as signed, so it holds when the tick counter wraps: a
    // deadline of 5 and a clock of 0xfffffffe give 7 left, not a huge negative number.
    const int32_t remaining = static_cast<int32_t>(record->pendingDeadline - Now());
    if (remaining < 1) {
      LoadPendingText(record, nullptr);
    } else if (delay && *delay > remaining) {
      *delay = remaining;
    }
    return static_cast<int32_t>(record->flags & 3);
  }
  if (record->flags & DOC_FRAGMENT) {
    const int32_t run = Doc_RunFragment(record);
    // The fragment is not done yet; its flag stays set, so the next step goes on with it before
    // the parser gets a turn.
    if (run == -2) return 0;
    // Done or failed, the fragment is over. Its initiator goes with it, so later loads of the
    // document do not carry it. After success the normal parse continues in this same step.
    record->flags &= ~DOC_FRAGMENT;
    record->initiator = InitiatorInfo{};
    if (run != 0) return 3;
  }
  const DocKindHandler* handler = record->session.handler;
  // A missing or zero budget means no time limit, and the clock is then not read in the loop.
  const int32_t budget = handler && handler->stepBudget ? *handler->stepBudget : 0;
  const uint32_t start = budget ? Now() : 0;
  for (int32_t pass = 1;; pass++) {
    if (record->flags & DOC_FINISHED) return 1;
    if (record->flags & DOC_PENDING_FLUSH) {
      // Cleared before the flush, so a flush asked for while this one runs is still seen in the
      // next pass.
      record->flags &= ~DOC_PENDING_FLUSH;
      // 0 done and -1 nothing to do; anything else failed.
      const int32_t flushed = Html_HandlerFlushPending(&record->session);
      if (flushed != 0 && flushed != -1) {
        record->flags |= DOC_FINISHED | DOC_FAILED;
        return 3;
      }
    }
    if (record->flags & DOC_WRITE_LEVELS) {
      // Only the innermost level runs; the levels below wait for it to be popped.
      DocWriteLevel& level = record->writeLevels[record->writeDepth - 1];
      int32_t wake = JS_NO_WAKE_TIME;
      Js_RunWriteLevel(StoreOf(record), level.script, &wake);
      if (delay && wake < *delay) *delay = wake;
      // The script needs the parser flushed before it can go on, so the loop starts over with the
      // flush, unless the budget is spent.
      if (record->flags & DOC_PENDING_FLUSH) {
        if (budget && static_cast<int32_t>(Now() - start) >= budget) return static_cast<int32_t>(record->flags & 3);
        continue;
      }
      if (Js_IsEntryDone(StoreOf(record), level.script)) Doc_PopWriteLevel(record);
      // While an outer level is left, or the script started a fragment, the parser must not run on
      // past the point of the script.
      if (record->flags & (DOC_WRITE_LEVELS | DOC_FRAGMENT)) return static_cast<int32_t>(record->flags & 3);
    }
    const int32_t depthBefore = record->writeDepth;
    record->flags |= static_cast<uint32_t>(Html_HandlerStep(&record->session) & 3);
    // The step continues only when it opened write levels that were not there before.
    if (record->writeDepth <= depthBefore || (record->flags & DOC_FINISHED))
      return static_cast<int32_t>(record->flags & 3);
    // The clock is looked at on every fourth pass only, at 4, 8 and so on, so a step can overrun
    // its budget by a few passes.
    if (budget && pass % 4 == 0 && static_cast<int32_t>(Now() - start) >= budget)
      return static_cast<int32_t>(record->flags & 3);
  }
}

// ---- document.write ----

int32_t Doc_PushWriteLevel(DocumentRecord* record, DocScriptEntry* script) {
  if (record->writeDepth >= DOC_WRITE_LEVEL_MAX) return -1;
  DocScriptEntry* parent = record->writeDepth > 0 ? record->writeLevels[record->writeDepth - 1].script : nullptr;
  DocScriptEntry* entry = nullptr;
  const int32_t queued = Js_QueueScriptCall(StoreOf(record), 1, script, parent, &entry);
  // The queue's error goes back as it is, and nothing was pushed yet, so the levels stay as they
  // were.
  if (queued != 0) return queued;
  // The level holds the new entry made by the queue, not the script passed in; later lookups by
  // script compare with this entry.
  record->writeLevels[record->writeDepth] = DocWriteLevel{entry, nullptr, 0};
  record->writeDepth++;
  record->flags |= DOC_WRITE_LEVELS;
  return 0;
}

// Ends the innermost level and passes on the text the parser has not taken yet: from the outermost
// level to the parser's reader, from a nested one to the level around it. It answers 0 when that
// text could not be passed on; the level is gone either way.
int32_t Doc_PopWriteLevel(DocumentRecord* record) {
  if (record->writeDepth <= 0) return 0;
  DocWriteLevel level = record->writeLevels[record->writeDepth - 1];
  Js_ReleaseEntry(StoreOf(record), level.script);
  int32_t result = 1;
  if (level.text && level.length > 0) {
    if (record->writeDepth == 1) {
      const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(level.text));
      result = Html_SessionSeekReader(&record->session, bytes, level.length) ? 1 : 0;
      Mem_Unlock(level.text);
      Mem_FreeHandle(level.text);
    } else {
      DocWriteLevel& outer = record->writeLevels[record->writeDepth - 2];
      if (!outer.text) {
        // The handle itself changes owner here, so it must not be freed on this path.
        outer.text = level.text;
        outer.length = level.length;
      } else {
        const char* bytes = static_cast<const char*>(Mem_Lock(level.text));
        // The inner text goes in front, as it was written at the point the outer script had
        // reached: inner B and outer C give BC.
        result = Str_HandleInsertBytes(outer.text, 0, bytes, level.length) ? 1 : 0;
        Mem_Unlock(level.text);
        if (result) outer.length += level.length;
        Mem_FreeHandle(level.text);
      }
    }
  } else if (level.text) {
    Mem_FreeHandle(level.text);
  }
  record->writeLevels[record->writeDepth - 1] = DocWriteLevel{};
  record->writeDepth--;
  // The flag mirrors a depth above zero; stepping indexes the top level on the strength of it.
  if (record->writeDepth == 0) record->flags &= ~DOC_WRITE_LEVELS;
  return result;
}

// Throws the levels away from the innermost out. Unlike Doc_PopWriteLevel it frees their text and
// hands none of it on.
void Doc_DropWriteLevels(DocumentRecord* record) {
  if (!(record->flags & DOC_WRITE_LEVELS)) return;
  while (record->writeDepth > 0) {
    DocWriteLevel& level = record->writeLevels[record->writeDepth - 1];
    if (level.script) Js_ReleaseEntry(StoreOf(record), level.script);
    FreeText(&level.text, &level.length);
    level.script = nullptr;
    record->writeDepth--;
  }
  record->flags &= ~DOC_WRITE_LEVELS;
}

int32_t Doc_FindWriteLevel(DocumentRecord* record, DocScriptEntry* script) {
  // Searches from the innermost level outwards, so the nearest match wins.
  for (int32_t level = record->writeDepth - 1; level >= 0; level--)
    if (record->writeLevels[level].script == script) return level;
  return -1;
}

// Gives a level's collected text to the parser at once. Answers 0 when it was taken or there was
// none, and -2 when another level is on top, before or after the parse.
int32_t Doc_FeedWriteLevel(DocumentRecord* record, int32_t level, uint32_t) {
  if (level != record->writeDepth - 1) return -2;
  DocWriteLevel* current = &record->writeLevels[level];
  if (!current->text || current->length == 0) return 0;
  const int32_t depth = record->writeDepth;
  const int32_t nesting = record->session.writeNesting;
  // The session sees the current depth only during this write; the earlier value is put back
  // afterwards, so nested feeds each restore their caller's.
  record->session.writeNesting = depth;
  const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(current->text));
  // The handle is copied so that the unlock uses the one that was locked, whatever the parse did
  // to the levels.
  MemHandle text = current->text;
  int32_t consumed = 0;
  const int32_t status = Html_SessionWrite(&record->session, bytes, current->length, reinterpret_cast<uintptr_t>(bytes),
                                           0, 0, &consumed);
  Mem_Unlock(text);
  record->session.writeNesting = nesting;
  // What the parser took is gone from the level even when the text opened a level of its own (a
  // written script): the writer goes on after it, not from the start again.
  current = &record->writeLevels[level];
  if (consumed >= current->length) {
    FreeText(&current->text, &current->length);
  } else if (consumed > 0) {
    // The rest moves to the front: the next write appends to it.
    int32_t left = current->length;
    // Of 10 bytes with 4 taken, the last 6 move to the front and the length becomes 6.
    Str_HandleDeleteRange(current->text, 0, consumed, &left);
    current->length = left;
  }
  // The written text opened or closed a level during the parse, so this one cannot simply go on;
  // the caller learns it through -2.
  if (record->writeDepth != depth) return -2;
  return status == -9 || status == -3 ? 0 : status;
}

// Chooses where written bytes go: to the calling script's own level, to the body of a request
// still being read, or to the pending text. Answers -10 when the document is not open for writing
// and -6 when the bytes could not be stored.
int32_t Doc_Write(DocumentRecord* record, const char* bytes, int32_t length, int32_t charset, DocScriptEntry* script,
                  Atom type) {
  if (!(record->flags & DOC_OPEN_FOR_WRITE)) return -10;
  const int32_t level = script ? Doc_FindWriteLevel(record, script) : -1;
  if (level >= 0) {
    DocWriteLevel& owned = record->writeLevels[level];
    if (!AppendText(&owned.text, &owned.length, bytes, length)) return -6;
    record->pendingCharset = charset;
    // After the parse has finished the text just stays with the level.
    if (!(record->flags & DOC_FINISHED)) return Doc_FeedWriteLevel(record, level, 0);
    return 0;
  }
  if ((record->flags & DOC_WRITE_TO_BODY) && !(record->flags & DOC_FINISHED)) {
    return record->request && Req_AppendBody(record->request, reinterpret_cast<const uint8_t*>(bytes), length) ? 0 : -6;
  }
  if (!AppendText(&record->pendingText, &record->pendingLength, bytes, length)) return -6;
  record->pendingCharset = charset;
  // Only the first write of a pending text sets the type; later writes add bytes but keep it.
  if (!(record->flags & DOC_PENDING_TEXT) && type) {
    ReleaseAtom(&record->pendingType);
    record->pendingType = Atom_Retain(type);
  }
  record->flags |= DOC_PENDING_TEXT;
  // Each write moves the deadline back, so the load starts only after a pause in the writing.
  record->pendingDeadline = Now() + DOC_PENDING_DELAY_MS;
  return 0;
}

int32_t Doc_FlushWrites(DocumentRecord* record, DocScriptEntry* script) {
  if (record->flags & DOC_FINISHED) return 0;
  const int32_t level = Doc_FindWriteLevel(record, script);
  // A script without a level has nothing buffered here, which counts as success.
  return level < 0 ? 0 : Doc_FeedWriteLevel(record, level, 0);
}

int32_t Doc_CloseWrite(DocumentRecord* record, LoadHandle** request) {
  if (request) *request = nullptr;
  if (!(record->flags & DOC_OPEN_FOR_WRITE)) return -10;
  if ((record->flags & DOC_WRITE_TO_BODY) && !(record->flags & DOC_FINISHED)) {
    if (record->request) Req_FinishBody(record->request);
    // Later writes can no longer join the ended body and go to the pending text instead.
    record->flags &= ~DOC_WRITE_TO_BODY;
    if (request) *request = record->request;
  }
  // Loads the pending text now instead of waiting for its deadline. If both branches run, the
  // caller gets this load, not the request above.
  if (record->flags & DOC_PENDING_TEXT) LoadPendingText(record, request);
  return 0;
}

int32_t Doc_OpenWrite(DocumentRecord* record, DocScriptEntry* script, int32_t type) {
  if (!(record->flags & DOC_OPEN_FOR_WRITE)) return -10;
  // A script that is itself running at a write level is writing into the document being parsed, so
  // the open changes nothing.
  if (script && Doc_FindWriteLevel(record, script) >= 0) return 0;
  Doc_CloseWrite(record, nullptr);
  // Set after the close, so text still pending from earlier is loaded with its own type and only
  // what follows gets the new one.
  record->openType = type;
  return 0;
}

// ---- Removed nodes ----

namespace {

struct SweepContext {
  DocumentRecord* record;
  bool refused;
};

int32_t OfferNode(ArenaHandle node, int32_t, void*, void* context) {
  auto* sweep = static_cast<SweepContext*>(context);
  FrameRecord* frame = FrameOf(sweep->record);
  // The frame's script host keeps a node that script still holds; a document outside frames asks
  // it too, since its nodes may have objects as well.
  if (!Js_MayFreeNode(frame, &sweep->record->tree, node)) {
    // One held node is enough to keep the whole subtree. The answer travels in the context, since
    // the caller does not use the visit's result.
    sweep->refused = true;
    return 1;
  }
  return 0;
}

// Deletes a subtree node by node, children first, reporting each node before it goes.
void DeleteChildrenFirst(DocumentRecord* record, ArenaHandle root) {
  DocTree* tree = &record->tree;
  while (true) {
    ArenaHandle node = root;
    while (const ArenaHandle child = Tree_GetNode(tree, node)->firstChild) node = child;
    // Reported while the node is still linked and readable; after the two calls below its handle
    // must not be used to reach it.
    Doc_ObserverNodeRemoved(record, node);
    Tree_Unlink(tree, node);
    Doc_RemoveNode(tree, node);
    if (node == root) return;
  }
}

}  // namespace

void Doc_SweepRemovedNodes(DocumentRecord* record) {
  if (record->flags & DOC_KEPT_TREE) return;
  DocTree* tree = &record->tree;
  if (!tree->pageTable || !tree->removedNodes) return;
  ArenaHandle subtree = Tree_GetNode(tree, tree->removedNodes)->firstChild;
  while (subtree) {
    // Read before the subtree is moved or deleted, as both take it out of this list.
    const ArenaHandle next = Tree_GetNode(tree, subtree)->nextSibling;
    SweepContext sweep{record, false};
    Tree_Visit(tree, TREE_VISIT_ENTERING, subtree, OfferNode, &sweep, nullptr);
    if (sweep.refused) {
      // A subtree that script holds moves over to the new nodes, so the next sweep does not offer
      // it again from here.
      Tree_InsertBefore(tree, tree->newNodes, 0, subtree);
    } else {
      DeleteChildrenFirst(record, subtree);
    }
    subtree = next;
  }
}
