// The host request queue: records, posting, taking, completing, cancelling by filter, default
// answers and the release of what each kind holds.
#include "browser/request_queue.h"

#include <cstring>

#include "browser/browser.h"
#include "foundation/text/str_handle.h"

namespace {

// Record nodes and list heads.

int32_t* HeadCount(HostRequestQueue* queue, ArenaHandle head) {
  // The payload of a list head is just an int32_t count. The tree does not keep it, so code that
  // links or unlinks a record must adjust it by hand in the same step.
  return static_cast<int32_t*>(Tree_GetPayload(queue->tree, head));
}

// The handle must belong to a record node. A list head carries only a count, so reading one
// through this would run past its payload.
HostRequest* RecordAt(HostRequestQueue* queue, ArenaHandle node) {
  return static_cast<HostRequest*>(Tree_GetPayload(queue->tree, node));
}

// Wipes a record without releasing anything it holds. Call it only after the contents were
// released or copied elsewhere, or the texts and references in it are lost.
void ClearRecord(HostRequest* record) {
  std::memset(static_cast<void*>(record), 0, sizeof(HostRequest));
  // Code that looks for an empty record tests the kind, so the kind is set explicitly after the
  // wipe instead of relying on the zero bytes.
  record->kind = REQ_KIND_FREE;
}

// Returns 0 both for an empty list and for a handle with no node, so loops over children need only
// one end test.
ArenaHandle FirstChild(HostRequestQueue* queue, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(queue->tree, node);
  return links != nullptr ? links->firstChild : 0;
}

ArenaHandle NextSibling(HostRequestQueue* queue, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(queue->tree, node);
  return links != nullptr ? links->nextSibling : 0;
}

// A record node: reserved slot 0 or 1 when asked (0 when that slot is empty), else from the pool,
// else a new arena node.
ArenaHandle TakeRecordNode(HostRequestQueue* queue, int32_t reserved) {
  if (reserved >= 0) {
    ArenaHandle node = queue->reserved[reserved];
    // The slot is emptied as its node is handed out. RecycleRecordNode fills it again from the
    // next record that leaves the main list.
    queue->reserved[reserved] = 0;
    return node;
  }
  ArenaHandle node = FirstChild(queue, queue->pool);
  if (node != 0) {
    // The node leaves the pool before it is returned, because PostInto links it under the main
    // list next.
    Tree_Unlink(queue->tree, node);
    *HeadCount(queue, queue->pool) -= 1;
    return node;
  }
  node = Tree_NewNode(queue->tree, sizeof(HostRequest));
  if (node != 0) ClearRecord(RecordAt(queue, node));
  return node;
}

// A record leaving the main list: cleared, then kept aside for the memory-low notices while a
// reserved slot is empty, else pooled.
void RecycleRecordNode(HostRequestQueue* queue, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(queue->tree, node);
  // The parent is read before the unlink below, while the node still hangs in its list. The count
  // drops only for a node that really was in the main list.
  if (links != nullptr && links->parent == queue->mainList) *HeadCount(queue, queue->mainList) -= 1;
  Tree_Unlink(queue->tree, node);
  ClearRecord(RecordAt(queue, node));
  // Reserved slots are refilled before the pool. If the notice with code 0 took slot 0, the next
  // record recycled lands in slot 0 and that notice can be posted again.
  for (ArenaHandle& slot : queue->reserved) {
    if (slot == 0) {
      slot = node;
      return;
    }
  }
  Tree_InsertBefore(queue->tree, queue->pool, 0, node);
  *HeadCount(queue, queue->pool) += 1;
}

// Shared by normal posts and memory-low notices. On 1 the queue owns what the request holds, and
// on 0 the caller still owns it. `reserved` is a slot index or -1, `front` puts the record ahead
// of the others, and `wake` asks for the host to be woken.
int32_t PostInto(BrowserInstance* browser, const HostRequest* request, int32_t reserved, int32_t front, int32_t wake) {
  if (browser == nullptr || request == nullptr) return 0;
  // A free or already cancelled record is refused, since nobody would be left to answer it.
  if (request->kind == REQ_KIND_FREE || (request->flags & REQ_CANCELLED) != 0) return 0;
  HostRequestQueue* queue = &browser->requests;
  // The main list handle is 0 before set-up and after teardown, so posts at those times fail here.
  if (queue->mainList == 0) return 0;
  ArenaHandle node = TakeRecordNode(queue, reserved);
  if (node == 0) return 0;
  // A plain byte copy moves ownership: no atom is retained and no text is duplicated. The caller
  // must not release its own copy once this post succeeds.
  std::memcpy(static_cast<void*>(RecordAt(queue, node)), request, sizeof(HostRequest));
  // A 0 here means the end of the list. A front post into an empty list also gets 0 from
  // FirstChild, which comes to the same place.
  ArenaHandle before = front ? FirstChild(queue, queue->mainList) : 0;
  Tree_InsertBefore(queue->tree, queue->mainList, before, node);
  *HeadCount(queue, queue->mainList) += 1;
  // No wake is sent while BRW_IN_STEP is set. The request simply waits in the list.
  if (wake && (browser->flags & BRW_IN_STEP) == 0) Brw_Wake(browser);
  return 1;
}

// Texts and references that requests hold.

MemHandle CopyText(const char* text, int32_t length) {
  // Null comes back both for a null text and for a failed copy. Posting functions tell the two
  // apart by also testing the pointer they passed in.
  if (text == nullptr) return nullptr;
  // A negative length means the text ends at its terminating zero. Otherwise exactly `length`
  // bytes are used.
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  return Str_NewHandle(text, length, 0);
}

void FreeText(MemHandle text) {
  if (text != nullptr) Mem_FreeHandle(text);
}

// Secrets are overwritten before their block goes back to the heap.
void FreeSecretText(MemHandle text) {
  if (text == nullptr) return;
  char* bytes = static_cast<char*>(Mem_Lock(text));
  // The whole block is cleared by its handle size, not just up to the first zero byte, so leftover
  // bytes after the text go too.
  if (bytes != nullptr) std::memset(bytes, 0, static_cast<size_t>(Mem_GetHandleSize(text)));
  Mem_Unlock(text);
  Mem_FreeHandle(text);
}

// Accepts null so that posting functions can store optional atoms without testing each one. Every
// reference taken here is matched by a Release in Brw_ReleaseRequest.
Atom Retain(Atom atom) { return atom != nullptr ? Atom_Retain(atom) : nullptr; }
void Release(Atom atom) {
  if (atom != nullptr) Atom_Release(atom);
}

HttpCache* CacheOf(BrowserInstance* browser) {
  return browser != nullptr ? &browser->fetchGlue.cache : nullptr;
}

// Gives back one pending reference on a cache record. Call it once for each record a request
// stores, since a second call would lower the count for somebody else.
void DropCacheRecord(BrowserInstance* browser, void* record) {
  if (record != nullptr) Cache_AdjustPendingRef(CacheOf(browser), record, -1);
}

// Reads the URL, method and body, so it must run on the request after MoveRequest has filled it,
// not on the caller's emptied copy.
void* FindCacheRecord(BrowserInstance* browser, const LoadRequest* request) {
  if (request->url == nullptr) return nullptr;
  return Cache_FindForRequest(CacheOf(browser), request->url, request->method, request->body);
}

// Moves a load request into a record: the caller's copy is left empty.
void MoveRequest(LoadRequest* to, LoadRequest* from) {
  // A null source leaves an empty request, so the Req_Dispose in Brw_ReleaseRequest always has a
  // valid object to work on.
  if (from == nullptr) {
    *to = {};
    return;
  }
  Req_MoveRequest(to, from);
}

WindowRecord* WindowOfFrame(FrameRecord* frame) { return frame != nullptr ? frame->window : nullptr; }

BrowserInstance* BrowserOfFrame(FrameRecord* frame) {
  WindowRecord* window = WindowOfFrame(frame);
  return window != nullptr ? window->browser : nullptr;
}

// A queued navigation or load counts in the window's progress until it is answered, so that the
// window's loading starts (and ends) through the one counter.
void LowerLoads(FrameRecord* frame) {
  WindowRecord* window = WindowOfFrame(frame);
  // The test keeps the counter from going below zero when the window has no load counted.
  if (window != nullptr && window->loadsInProgress > 0) Frm_LoadProgress(window, -1, frame, nullptr, 1);
}

// Pairs with one LowerLoads, which runs either from the cancel callback or from the completion.
// Raise only once the request is in the queue, otherwise nothing would lower it again.
void RaiseLoads(FrameRecord* frame) {
  WindowRecord* window = WindowOfFrame(frame);
  if (window != nullptr) Frm_LoadProgress(window, 1, frame, nullptr, 0);
}

// Cancel callbacks of the built-in kinds.
void CancelNavigate(HostRequest* request) { LowerLoads(request->navigate.frame); }
void CancelLoadUrl(HostRequest* request) { LowerLoads(request->loadUrl.frame); }
// The history list remembers that a move was asked for. Clearing that mark on cancel keeps it from
// waiting for an answer that will not come.
void CancelHistoryGo(HostRequest* request) { Hist_ClearGoRequested(request->historyGo.list); }
// This and the next two callbacks give the waiting fetch the same negative answer that completion
// gives for a refusal, so a cancelled question does not leave the fetch hanging.
void CancelStart(HostRequest* request) { Ldr_RefusePreStart(request->start.fetch); }
void CancelRedirect(HostRequest* request) { Ldr_RefuseRedirect(request->redirect.fetch); }
void CancelAuth(HostRequest* request) { Ldr_CancelAuth(request->credentials.fetch); }
// Does what a refused send does in CompleteBuiltin. The request's hold on the object itself is
// given back separately, by releaseObject in Brw_ReleaseRequest.
void CancelXhr(HostRequest* request) { Brw_ScriptCalls()->releaseRecord(request->xhr.runtime, request->xhr.xhr); }
// A cancelled long-script question ends the way a stop answer does, with the context put in its
// error state.
void CancelLongScript(HostRequest* request) { Js_SetErrorState(request->longScript.context); }

// Filters.

// The target words that filters 1 and 7 test; count 0 when the kind has none.
int32_t TargetsOf(const HostRequest* r, const void* targets[2]) {
  switch (r->kind) {
    // A navigation can be hit through the frame it loads into or through the frame it came from,
    // so it reports two targets.
    case REQ_NAVIGATE: targets[0] = r->navigate.frame; targets[1] = r->navigate.sourceFrame; return 2;
    case REQ_LOAD_URL: targets[0] = r->loadUrl.frame; return 1;
    case REQ_SCRIPT_PERMISSION: targets[0] = r->scriptPermission.frame; return 1;
    // The record keeps its frame as a plain word. WindowOf casts the same word back to a frame.
    case REQ_RESTRICTED_NAVIGATION: targets[0] = reinterpret_cast<void*>(r->restricted.record.word4); return 1;
    case REQ_ALERT:
    case REQ_CONFIRM:
    case REQ_PROMPT: targets[0] = r->dialog.frame; return 1;
    case REQ_XHR: targets[0] = r->xhr.frame; return 1;
    case REQ_LONG_SCRIPT: targets[0] = r->longScript.frame; return 1;
    case REQ_WINDOW_CLOSE: targets[0] = reinterpret_cast<void*>(r->windowClose.word); return 1;
    case REQ_OPEN_WINDOW: targets[0] = r->openWindow.frame; return 1;
    case REQ_SINK_NOTICE: targets[0] = reinterpret_cast<void*>(r->sinkNotice.word); return 1;
    case REQ_PLUGIN: targets[0] = r->plugin.frame; return 1;
    case 19: targets[0] = reinterpret_cast<void*>(r->words[0]); return 1;
    case REQ_LOAD_STATE:
    case REQ_FRAME_EVENT:
    case REQ_DOCUMENT_EVENT: targets[0] = r->frameEvent.frame; return 1;
    case REQ_LOAD_ERROR: targets[0] = r->loadError.frame; return 1;
    case REQ_NOTIFY: targets[0] = r->notify.frame; return 1;
    case REQ_CONTROL_TEXT: targets[0] = r->controlText.frame; return 1;
    // With a count of 0, BuiltinMatch finds no hit, so these kinds are untouched by the two target
    // filters.
    default: return 0;
  }
}

// Kinds whose target word is "any" when it is 0.
bool TargetMayBeAny(int32_t kind) { return kind == REQ_ALERT || kind == REQ_CONFIRM || kind == REQ_PROMPT; }

// Decides which kinds a frame cancel with a mode reaches, once the frame has matched. Mode 0 takes
// all kinds but history moves. Mode 1 spares navigations, load states and events but takes loads
// and kind 19. Mode 2 also spares kind 19, and a negative mode spares loads as well.
bool ModeAllows(int32_t kind, intptr_t mode) {
  switch (kind) {
    case REQ_NAVIGATE:
    case REQ_LOAD_STATE:
    case REQ_FRAME_EVENT:
    case REQ_DOCUMENT_EVENT:
    case REQ_LOAD_ERROR:
    case REQ_NOTIFY: return mode == 0;
    case REQ_LOAD_URL: return mode >= 0;
    case 19: return mode >= 0 && mode != 2;
    // BuiltinMatch deals with history moves before it asks here, so this case only keeps the table
    // complete.
    case REQ_HISTORY_GO: return false;
    default: return true;
  }
}

// The window that filters 2 and 8 test, with *any set when every window matches.
WindowRecord* WindowOf(const HostRequest* r, bool* any) {
  *any = false;
  switch (r->kind) {
    case REQ_NAVIGATE: {
      WindowRecord* window = WindowOfFrame(r->navigate.frame);
      // When the target frame has no window, the window of the source frame stands in, so a window
      // cancel still reaches the navigation.
      return window != nullptr ? window : WindowOfFrame(r->navigate.sourceFrame);
    }
    case REQ_LOAD_URL: return WindowOfFrame(r->loadUrl.frame);
    case REQ_HISTORY_GO: return r->historyGo.window;
    case REQ_SCRIPT_PERMISSION: return WindowOfFrame(r->scriptPermission.frame);
    case REQ_RESTRICTED_NAVIGATION:
      return WindowOfFrame(reinterpret_cast<FrameRecord*>(r->restricted.record.word4));
    case REQ_ALERT:
    case REQ_CONFIRM:
    case REQ_PROMPT:
      // A dialog with no frame belongs to no particular window, so every window filter matches it,
      // whichever window is named.
      if (r->dialog.frame == nullptr) *any = true;
      return WindowOfFrame(r->dialog.frame);
    case REQ_XHR: return WindowOfFrame(r->xhr.frame);
    case REQ_LONG_SCRIPT: return WindowOfFrame(r->longScript.frame);
    case REQ_WINDOW_CLOSE:
      // The stored window wins. The frame in `word` is consulted only when the request was posted
      // without one.
      return r->windowClose.window != nullptr ? r->windowClose.window
                                              : WindowOfFrame(reinterpret_cast<FrameRecord*>(r->windowClose.word));
    case REQ_OPEN_WINDOW: return WindowOfFrame(r->openWindow.frame);
    case REQ_SINK_NOTICE: return WindowOfFrame(reinterpret_cast<FrameRecord*>(r->sinkNotice.word));
    case REQ_PLUGIN: return WindowOfFrame(r->plugin.frame);
    case 19: return WindowOfFrame(reinterpret_cast<FrameRecord*>(r->words[0]));
    case REQ_LOAD_STATE:
    case REQ_FRAME_EVENT:
    case REQ_DOCUMENT_EVENT: return r->frameEvent.window;
    case REQ_LOAD_ERROR: return r->loadError.window;
    case REQ_NOTIFY: return r->notify.window;
    case REQ_CONTROL_TEXT: return r->controlText.window;
    case REQ_CLOSE_WINDOW:
    case REQ_WINDOW_EVENT: return r->window.window;
    // Null with `any` left false matches no window at all, not even a filter whose word is 0,
    // because the caller tests for null first.
    default: return nullptr;
  }
}

// Matches requests that the given frame started. For several kinds naming the frame is not enough:
// a flag bit, mode or word in the request must also mark it as started that way.
bool InitiatedBy(const HostRequest* r, intptr_t frameWord) {
  const void* frame = reinterpret_cast<const void*>(frameWord);
  switch (r->kind) {
    case REQ_NAVIGATE:
      // Both conditions are needed: a navigation without bit 0x40000 stays queued even when the
      // frame is its target or its source.
      return (r->navigate.request.flags & 0x40000) != 0 && (r->navigate.frame == frame || r->navigate.sourceFrame == frame);
    case REQ_LOAD_URL: return (r->loadUrl.request.flags & 0x40000) != 0 && r->loadUrl.frame == frame;
    case REQ_LOAD_ERROR: return (r->loadError.requestFlags & 0x40000) != 0 && r->loadError.frame == frame;
    // Mode 8 is also the mode in which CompleteBuiltin hands the answer to a script window and
    // resumes it.
    case REQ_OPEN_WINDOW: return r->openWindow.mode == 8 && r->openWindow.frame == frame;
    case REQ_WINDOW_CLOSE: return r->windowClose.word2 == 2 && reinterpret_cast<void*>(r->windowClose.word) == frame;
    case REQ_ALERT:
    case REQ_CONFIRM:
    // As in the target filters, a dialog without a frame counts as a match for any frame.
    case REQ_PROMPT: return r->dialog.frame == nullptr || r->dialog.frame == frame;
    case REQ_XHR: return r->xhr.frame == frame;
    case REQ_LONG_SCRIPT: return r->longScript.frame == frame;
    default: return false;
  }
}

// Filter 7 of mode 0 on a history move: removes the crossed entries of the frame, dropping their
// cache records. The request itself stays.
void RemoveCrossedEntries(HostRequest* r, const void* frame) {
  CrossedEntry* entries = r->historyGo.crossed;
  // The array is compacted in place. With entries for frames A, B, A and A removed, B moves from
  // index 1 to index 0 and the count goes from 3 to 1.
  intptr_t kept = 0;
  for (intptr_t i = 0; i < r->historyGo.crossedCount; ++i) {
    if (entries[i].frame == frame) {
      // The target pointer is borrowed from one of the entries and has no reference of its own, so
      // it is cleared before that entry gives up its reference.
      if (entries[i].cacheRecord == r->historyGo.targetCacheRecord) r->historyGo.targetCacheRecord = nullptr;
      DropCacheRecord(r->historyGo.browser, entries[i].cacheRecord);
    } else {
      entries[kept++] = entries[i];
    }
  }
  // Brw_ReleaseRequest walks only this many entries, so the shorter count keeps the dropped cache
  // records from being dropped a second time.
  r->historyGo.crossedCount = kept;
}

// Matching is not purely a test: FILTER_TARGET_MODE with mode 0 edits the crossed entries of a
// history move. That also happens when the call comes from Brw_FindRequest or
// Brw_RequestMatchesFilter.
bool BuiltinMatch(HostRequest* r, const RequestFilter* filter) {
  switch (filter->kind) {
    case FILTER_ALL: return true;
    case FILTER_TARGET:
    case FILTER_TARGET_MODE: {
      const void* wanted = reinterpret_cast<const void*>(filter->word1);
      // A history move has no single target frame. It matches through the list of frames whose
      // entries it crosses.
      if (r->kind == REQ_HISTORY_GO) {
        bool found = false;
        for (intptr_t i = 0; i < r->historyGo.crossedCount; ++i)
          if (r->historyGo.crossed[i].frame == wanted) found = true;
        if (filter->kind == FILTER_TARGET) return found;
        // The frame's entries go but the move itself survives, so this branch reports no match and
        // the request is not cancelled.
        if (found && filter->word2 == 0) RemoveCrossedEntries(r, wanted);
        return false;
      }
      const void* targets[2] = {};
      int32_t count = TargetsOf(r, targets);
      bool hit = false;
      for (int32_t i = 0; i < count; ++i) hit = hit || targets[i] == wanted;
      // This lets a dialog without a frame match any wanted frame. The count test keeps kinds that
      // have no target out.
      if (count > 0 && TargetMayBeAny(r->kind) && targets[0] == nullptr) hit = true;
      if (!hit) return false;
      return filter->kind == FILTER_TARGET || ModeAllows(r->kind, filter->word2);
    }
    // Both window filters are tested alike here. The dialog exception comes back through `any`,
    // and a null window never matches.
    case FILTER_WINDOW:
    case FILTER_WINDOW_ALL: {
      bool any = false;
      WindowRecord* window = WindowOf(r, &any);
      return any || (window != nullptr && reinterpret_cast<intptr_t>(window) == filter->word1);
    }
    case FILTER_INITIATOR: return InitiatedBy(r, filter->word1);
    case FILTER_FETCH:
      // Relies on the kinds from REQ_START to REQ_CREDENTIALS being numbered in one run, and on
      // their fetch pointer being the first payload word. Keep both when changing the records.
      return r->kind >= REQ_START && r->kind <= REQ_CREDENTIALS && r->words[0] == filter->word1;
    case FILTER_CONNECTION: return (r->kind == 8 || r->kind == 9) && r->words[0] == filter->word1;
    case FILTER_TEST: {
      // The filter carries its own test: word2 is the function and word1 the argument passed to
      // it. Only a result of exactly 1 counts as a match.
      HostTestFn test = reinterpret_cast<HostTestFn>(filter->word2);
      return test != nullptr && test(r, filter->word1) == 1;
    }
    case FILTER_NAVIGATION:
      // The window and the navigation id must both agree. A frame word of 0 accepts any target
      // frame inside that window.
      return r->kind == REQ_NAVIGATE && reinterpret_cast<intptr_t>(WindowOfFrame(r->navigate.frame)) == filter->word1 &&
             (filter->word2 == 0 || reinterpret_cast<intptr_t>(r->navigate.frame) == filter->word2) &&
             r->navigate.navigationId == filter->word3;
    case FILTER_HOST_JOB:
      // Depends on the three host content kinds being numbered next to each other, with progress
      // last.
      return r->kind >= REQ_HOST_CONTENT_STARTED && r->kind <= REQ_HOST_CONTENT_PROGRESS &&
             reinterpret_cast<intptr_t>(r->hostContent.job) == filter->word1;
    case FILTER_SUBRESOURCE:
      // Both the frame and the item must agree, so other loads of the same frame stay queued.
      return r->kind == REQ_LOAD_URL && reinterpret_cast<intptr_t>(r->loadUrl.frame) == filter->word1 &&
             reinterpret_cast<intptr_t>(r->loadUrl.item) == filter->word2;
    default: return false;
  }
}

// Either flag makes a request custom. From then on its payload may be read only through `custom`,
// never through the fields of a built-in kind.
bool IsCustom(const HostRequest* r) { return (r->flags & (REQ_CUSTOM | REQ_CUSTOM_BLOCK)) != 0; }

// Custom kinds name none of the fields that the built-in filters test, so only filters 0 and 6
// can match them before their own match callback is asked.
bool Matches(HostRequest* r, const RequestFilter* filter) {
  if (r->kind == REQ_KIND_FREE) return false;
  if (BuiltinMatch(r, filter)) return true;
  // The callback is asked only after the built-in test has failed, and it must return exactly 1 to
  // match.
  if (IsCustom(r) && r->custom.match != nullptr) return r->custom.match(r, filter) == 1;
  return false;
}

// Completion of the built-in kinds. 0 only when the follow-up failed for lack of memory.

void ResumeScript(ScriptWindowRecord* scriptWindow) {
  // Lets a script go on after its question was answered. Callers store the answer in `data` first,
  // so the value is in place when the flags change. Null is accepted, since a dialog can be posted
  // without a script window.
  if (scriptWindow == nullptr) return;
  scriptWindow->flags = (scriptWindow->flags & ~0x1) | 0x2;
}

// Opens the load the host allowed, or drops it, and then brings the waiting item up to date. A
// load that fails to open for any reason but memory still counts as completed.
int32_t CompleteLoadUrl(BrowserInstance* browser, HostRequest* r, const HostResult* result) {
  FrameRecord* frame = r->loadUrl.frame;
  SubresourceItem* item = r->loadUrl.item;
  LoadHandle* handle = nullptr;
  int32_t ok = 1;
  if (result->answer != 0) {
    int32_t code = Req_Open(&browser->loadManager, &r->loadUrl.request, &handle);
    // A load that really opened is counted before the queued one is taken off below. The window's
    // counter then goes 1, 2, 1 and does not touch 0 in between, which would end the loading too
    // early.
    if (code == 0 && handle != nullptr)
      RaiseLoads(frame);
    else
      handle = nullptr;
    // -6 is the out of memory code, the only failure passed on to the caller.
    if (code == -6) ok = 0;
  }
  LowerLoads(frame);
  if (item != nullptr) {
    // The old marks are kept because the next lines clear 0x8 and 0x10 together, while bit 0x10
    // still decides at the end whether the item is reported.
    int32_t marks = item->marks;
    item->load = handle;
    // Bit 0x8 was set by Brw_OnSubresourceLoad when the question was posted. The answer is in, so
    // the item no longer waits.
    item->marks &= ~0x18;
    DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
    // An item of kind 1 with no load must still be told. A load that was allowed but did not open
    // is reported as failed, one the host turned down as refused.
    if (item->kind == 1 && handle == nullptr) {
      if (result->answer != 0)
        Plg_StreamFailed(store, item);
      else
        Plg_StreamRefused(store, item);
    }
    if ((marks & 0x10) != 0) Sub_ReportItem(store, item);
  }
  return ok;
}

// Passes the host's user name and password to the waiting fetch. Every path either answers the
// fetch or cancels it.
int32_t CompleteCredentials(HostRequest* r, const HostResult* result) {
  FetchRecord* fetch = r->credentials.fetch;
  if (result->answer == 0) {
    Ldr_CancelAuth(fetch);
    return 1;
  }
  const char* userText = reinterpret_cast<const char*>(result->value);
  const char* passwordText = reinterpret_cast<const char*>(result->word2);
  // A null text from the host becomes an empty one. After that, a null handle can only mean that
  // the copy failed.
  MemHandle user = CopyText(userText != nullptr ? userText : "", -1);
  MemHandle password = CopyText(passwordText != nullptr ? passwordText : "", -1);
  if (user == nullptr || password == nullptr) {
    // At most one of the two copies may exist here. FreeSecretText accepts null, so both calls can
    // be made without testing.
    FreeSecretText(user);
    FreeSecretText(password);
    // The fetch waits for an answer: without the copies it is cancelled rather than left waiting.
    Ldr_CancelAuth(fetch);
    return 0;
  }
  // The texts stay locked for the whole Ldr_AnswerAuth call, which gets plain pointers into them,
  // and are unlocked right after it.
  const char* challenge = r->credentials.challenge != nullptr ? static_cast<const char*>(Mem_Lock(r->credentials.challenge)) : "";
  const char* realm = r->credentials.realm != nullptr ? static_cast<const char*>(Mem_Lock(r->credentials.realm)) : "";
  int32_t ok = Ldr_AnswerAuth(fetch, static_cast<int32_t>(r->credentials.scheme), static_cast<int32_t>(r->credentials.proxy),
                              challenge, realm, user, password, r->credentials.proxyHost,
                              static_cast<int32_t>(r->credentials.proxyPort), result->word3, result->word4);
  if (r->credentials.challenge != nullptr) Mem_Unlock(r->credentials.challenge);
  if (r->credentials.realm != nullptr) Mem_Unlock(r->credentials.realm);
  // These working copies belong to this function and are wiped whatever the fetch answered. The
  // ones stored in the request are wiped by Brw_ReleaseRequest.
  FreeSecretText(user);
  FreeSecretText(password);
  return ok;
}

// Carries out the host's answer for one built-in kind. It frees none of the request's own fields,
// because Brw_CompleteRequest releases the request right afterwards.
int32_t CompleteBuiltin(BrowserInstance* browser, HostRequest* r, const HostResult* result) {
  intptr_t answer = result->answer;
  switch (r->kind) {
    case REQ_NAVIGATE: {
      FrameRecord* frame = r->navigate.frame;
      int32_t ok = 1;
      if (answer != 0) {
        int32_t started = 0;
        int32_t code = Frm_Navigate(frame, &r->navigate.request, &r->navigate.initiator, r->navigate.navigationId, &started);
        // When nothing started, because of an error or otherwise, the frame's element is told it
        // is done, exactly as for a refusal. Without this it would go on waiting for a load.
        if (!started) Frm_NotifyElementDone(frame);
        if (code == -6) ok = 0;
      } else {
        Frm_NotifyElementDone(frame);
      }
      // Takes back the count that Brw_PostNavigate raised. It comes after Frm_Navigate, so the
      // window still counts as loading while the new load is being started.
      LowerLoads(frame);
      return ok;
    }
    case REQ_LOAD_URL: return CompleteLoadUrl(browser, r, result);
    case REQ_HISTORY_GO:
      // The answer is passed through even when it is 0, so the history list also hears of a
      // refusal and can end its waiting state.
      return Hist_AnswerGo(r->historyGo.list, answer, r->historyGo.offset, r->historyGo.crossedCount,
                           r->historyGo.crossed, &r->historyGo.initiator)
                 ? 1
                 : 0;
    case REQ_COOKIE: {
      // A refused cookie, or a question without text, needs no work and counts as completed.
      if (answer == 0 || r->cookie.text == nullptr) return 1;
      int32_t length = Str_HandleLength(r->cookie.text);
      const char* text = static_cast<const char*>(Mem_Lock(r->cookie.text));
      int32_t code = Http_SetCookie(r->cookie.client, r->cookie.url, text, length);
      Mem_Unlock(r->cookie.text);
      // Only running out of memory is reported as failure. A cookie rejected for another reason
      // still completes the request.
      return code == -6 ? 0 : 1;
    }
    // The fetch is held until it hears something, so both answers reach it.
    case REQ_START:
      if (answer != 0)
        Ldr_AcceptPreStart(r->start.fetch);
      else
        Ldr_RefusePreStart(r->start.fetch);
      return 1;
    // The value of the result goes along to the fetch. Brw_DefaultResult fills it from the
    // request's method or with 1.
    case REQ_REDIRECT:
      if (answer != 0)
        Ldr_AnswerRedirect(r->redirect.fetch, result->value, r->redirect.newUrl);
      else
        Ldr_RefuseRedirect(r->redirect.fetch);
      return 1;
    case REQ_CREDENTIALS: return CompleteCredentials(r, result);
    // The answer is kept on the frame, not in the request. A question without a frame has nowhere
    // to record it.
    case REQ_SCRIPT_PERMISSION:
      if (r->scriptPermission.frame != nullptr)
        r->scriptPermission.frame->scriptPermission = answer != 0 ? FRAME_SCRIPTS_ALLOWED : FRAME_SCRIPTS_REFUSED;
      return 1;
    case REQ_ALERT: ResumeScript(r->dialog.scriptWindow); return 1;
    case REQ_CONFIRM:
      // The script reads the answer from `data`, so it is stored before the script window is
      // resumed.
      if (r->dialog.scriptWindow != nullptr) r->dialog.scriptWindow->data = answer;
      ResumeScript(r->dialog.scriptWindow);
      return 1;
    // A refused prompt stores null, while an accepted one with no value stores a handle to an
    // empty text, so the script can tell cancel from empty input.
    case REQ_PROMPT: {
      int32_t ok = 1;
      MemHandle text = nullptr;
      if (answer != 0) {
        const char* value = reinterpret_cast<const char*>(result->value);
        text = CopyText(value != nullptr ? value : "", -1);
        // When the copy fails, the script is still resumed, with null as for a cancelled prompt,
        // and the caller gets 0.
        if (text == nullptr) ok = 0;
      }
      if (r->dialog.scriptWindow != nullptr) {
        // The script window becomes the owner of the text handle, so it is freed here only when
        // there is no script window to take it.
        r->dialog.scriptWindow->data = reinterpret_cast<intptr_t>(text);
      } else {
        FreeText(text);
      }
      ResumeScript(r->dialog.scriptWindow);
      return ok;
    }
    // A granted send goes ahead and a refused one gives up its record. In both cases the release
    // of the request gives back the object.
    case REQ_XHR:
      if (answer != 0)
        Brw_ScriptCalls()->grantSend(r->xhr.runtime, r->xhr.xhr);
      else
        Brw_ScriptCalls()->releaseRecord(r->xhr.runtime, r->xhr.xhr);
      return 1;
    case REQ_LONG_SCRIPT:
      // 1 turns the time limit off for this context and 2 lets it run on. Any other answer stops
      // it, including the 0 that the default result gives.
      if (answer == 1)
        Js_DisableTimeLimit(r->longScript.context);
      else if (answer == 2)
        Js_ResumeContext(r->longScript.context);
      else
        Js_SetErrorState(r->longScript.context);
      return 1;
    case REQ_OPEN_WINDOW: {
      int32_t ok = 1;
      // The answer is the new top frame itself, as a pointer in an integer, or 0 when the host
      // opened nothing.
      FrameRecord* opened = reinterpret_cast<FrameRecord*>(answer);
      // A non-zero value leaves it to the engine to load the carried request into the new frame. A
      // host that loads it by itself answers with value 0.
      if (opened != nullptr && result->value != 0 && r->openWindow.carriesRequest) {
        int32_t started = 0;
        if (Frm_Navigate(opened, &r->openWindow.request, &r->openWindow.initiator, 0, &started) == -6) ok = 0;
      }
      // In mode 8 a script waits for the new frame. It is resumed even when no window was opened,
      // and then finds 0 in `data`.
      if (r->openWindow.mode == 8 && r->openWindow.scriptWindow != nullptr) {
        r->openWindow.scriptWindow->data = answer;
        ResumeScript(r->openWindow.scriptWindow);
      }
      return ok;
    }
    case REQ_WINDOW_CLOSE: {
      if (answer == 0) return 1;
      WindowRecord* window = r->windowClose.window;
      FrameRecord* top = window != nullptr ? window->topFrame : nullptr;
      // The window's close request rides in the template's words.
      DomEventRecord closeEvent = {};
      // These words let the close go on after the unload: they carry the window and the second
      // word of the request along with the event.
      closeEvent.words[0] = 2;
      closeEvent.words[1] = reinterpret_cast<intptr_t>(window);
      closeEvent.words[2] = r->windowClose.word2;
      // The page gets its unload first. If there is no top frame, or Frm_SendUnload returns 0,
      // nothing would carry the close further, so it is posted here at once.
      if (top == nullptr || Frm_SendUnload(top, &closeEvent) == 0) return Brw_PostCloseWindow(browser, window);
      return 1;
    }
    case REQ_PLUGIN:
      Plg_SetInstanceFlags(r->plugin.instance, answer != 0 ? 16 : 32);
      // The flag set just above tells the manager which way the host decided. It must be in place
      // before the instance is answered.
      if (Plg_AnswerInstance(r->plugin.manager, r->plugin.instance) == 0) {
        Plg_RepaintInstance(r->plugin.instance);
        return 1;
      }
      return 0;
    // The remaining built-in kinds are notices. Taking one is enough, so completing it only
    // releases it.
    default: return 1;
  }
}

// The taken list.

TakenNode* FreeTakenNode(HostRequestQueue* queue) {
  // Finds a node for a request being taken. The nodes never move in memory, which is why
  // Brw_TakeRequest can hand out a pointer into one. Nodes added to the list stay there for reuse
  // until teardown.
  TakenNode* previous = nullptr;
  for (TakenNode* node = queue->takenHead; node != nullptr; previous = node, node = node->next) {
    if (node->request.kind != REQ_KIND_FREE) continue;
    // A free node found further back is moved to the head. If it was the tail, the tail steps back
    // to its predecessor first, otherwise it would point into the front of the list.
    if (previous != nullptr) {
      previous->next = node->next;
      if (queue->takenTail == node) queue->takenTail = previous;
      node->next = queue->takenHead;
      queue->takenHead = node;
    }
    return node;
  }
  // Reached only when every node is in use, that is, when the host already holds more requests
  // than the inline nodes can store.
  TakenNode* node = static_cast<TakenNode*>(Mem_Alloc(sizeof(TakenNode)));
  if (node == nullptr) return nullptr;
  ClearRecord(&node->request);
  // Marks the node as separately allocated. Brw_FreeRequestQueue frees nodes with 0 here and must
  // leave those embedded in the queue alone.
  node->inQueue = 0;
  node->next = queue->takenHead;
  queue->takenHead = node;
  if (queue->takenTail == nullptr) queue->takenTail = node;
  return node;
}

}  // namespace

// Queue set-up and teardown.

int32_t Brw_InitRequestQueue(HostRequestQueue* queue, BrowserInstance* browser, Tree* tree) {
  // Forgets whatever the queue held, so this is for a new queue or one already emptied by
  // Brw_FreeRequestQueue.
  std::memset(static_cast<void*>(queue), 0, sizeof(*queue));
  queue->browser = browser;
  queue->tree = tree;
  ArenaHandle* heads[3] = {&queue->mainList, &queue->pool, &queue->thirdList};
  for (ArenaHandle* head : heads) {
    *head = Tree_NewNode(tree, sizeof(int32_t));
    // Heads made so far stay in the queue. Brw_FreeRequestQueue skips handles that are 0, so it
    // can clean up after a partial set-up.
    if (*head == 0) return 0;
    *HeadCount(queue, *head) = 0;
  }
  // The reserved records are made now, while there is memory, so that a memory-low notice needs no
  // allocation later.
  for (ArenaHandle& slot : queue->reserved) {
    slot = Tree_NewNode(tree, sizeof(HostRequest));
    if (slot == 0) return 0;
    ClearRecord(RecordAt(queue, slot));
  }
  for (int32_t i = 0; i < REQ_INLINE_TAKEN_NODES; ++i) {
    TakenNode* node = &queue->inlineNodes[i];
    ClearRecord(&node->request);
    node->inQueue = 1;
    // Chains the inline nodes in array order and ends the last one with null. New nodes are later
    // put in front of this chain.
    node->next = i + 1 < REQ_INLINE_TAKEN_NODES ? &queue->inlineNodes[i + 1] : nullptr;
  }
  queue->takenHead = &queue->inlineNodes[0];
  queue->takenTail = &queue->inlineNodes[REQ_INLINE_TAKEN_NODES - 1];
  return 1;
}

// Empties the queue: first what the host has taken, then what the tree holds. All handles end as
// 0, so later posts fail and a second call finds nothing to free.
void Brw_FreeRequestQueue(HostRequestQueue* queue) {
  if (queue == nullptr || queue->tree == nullptr) return;
  // Taken requests: cancelled and released; nodes of their own freed.
  TakenNode* node = queue->takenHead;
  while (node != nullptr) {
    // Read before the node may be freed below.
    TakenNode* next = node->next;
    if (node->request.kind != REQ_KIND_FREE) {
      // A request cancelled while the host had it keeps its flag, so its callback is not run again
      // here. It is still released.
      Brw_NotifyCancel(&node->request);
      Brw_ReleaseRequest(&node->request, 0);
    }
    if (!node->inQueue) Mem_Free(node);
    node = next;
  }
  queue->takenHead = queue->takenTail = nullptr;
  // Waiting, pooled and third-list records are released with their heads.
  ArenaHandle heads[3] = {queue->mainList, queue->pool, queue->thirdList};
  for (ArenaHandle head : heads) {
    if (head == 0) continue;
    for (ArenaHandle child = FirstChild(queue, head); child != 0; child = NextSibling(queue, child)) {
      HostRequest copy = *RecordAt(queue, child);
      // Pooled records are already free and hold nothing. Only their nodes need to go, and they go
      // with the head below.
      if (copy.kind != REQ_KIND_FREE) Brw_ReleaseRequest(&copy, 0);
    }
    Tree_FreeSubtree(queue->tree, head);
  }
  // The reserved nodes hang under none of the heads, so freeing the three subtrees does not reach
  // them.
  for (ArenaHandle& slot : queue->reserved) {
    if (slot != 0) Tree_FreeSubtree(queue->tree, slot);
    slot = 0;
  }
  queue->mainList = queue->pool = queue->thirdList = 0;
}

// Posting, taking, completing.

int32_t Brw_PostRequest(BrowserInstance* browser, const HostRequest* request) {
  // No reserved record, at the back of the list, and with a wake.
  return PostInto(browser, request, -1, 0, 1);
}

// Counts waiting requests only. One that was taken but not yet completed is no longer included.
int32_t Brw_CountRequests(BrowserInstance* browser) {
  if (browser == nullptr || browser->requests.mainList == 0) return 0;
  return *HeadCount(&browser->requests, browser->requests.mainList);
}

// Hands the request at `index`, 0 being the front, to the host. The pointer stays valid until the
// request goes to Brw_CompleteRequest, which must happen so that its contents are released and its
// node can be reused.
HostRequest* Brw_TakeRequest(BrowserInstance* browser, int32_t index) {
  if (browser == nullptr || index < 0) return nullptr;
  HostRequestQueue* queue = &browser->requests;
  if (queue->mainList == 0) return nullptr;
  ArenaHandle node = FirstChild(queue, queue->mainList);
  for (int32_t i = 0; i < index && node != 0; ++i) node = NextSibling(queue, node);
  if (node == 0) return nullptr;
  // The taken node is secured before the queue is touched. If there is no memory for it, the
  // request simply stays where it was.
  TakenNode* taken = FreeTakenNode(queue);
  if (taken == nullptr) return nullptr;
  // Copied before the recycling, which clears the record. The move hands over ownership, so
  // nothing is released here.
  std::memcpy(static_cast<void*>(&taken->request), RecordAt(queue, node), sizeof(HostRequest));
  RecycleRecordNode(queue, node);
  return &taken->request;
}

// Ends a taken request: carries out the answer, releases the contents and wakes the host side. The
// pointer must not be used afterwards. Returns 0 for a request that is already free, or when the
// follow-up failed.
int32_t Brw_CompleteRequest(BrowserInstance* browser, HostRequest* request, HostResult* result) {
  if (browser == nullptr || request == nullptr || request->kind == REQ_KIND_FREE) return 0;
  // The request was cancelled while the host held it. Its callback has run and its targets may be
  // gone, so the answer is ignored and only the contents are released.
  if ((request->flags & REQ_CANCELLED) != 0) {
    Brw_ReleaseRequest(request, 0);
    return 1;
  }
  HostResult fallback;
  // A null result means the host has no opinion, and the default answer for the kind is used.
  if (result == nullptr) {
    Brw_DefaultResult(request, &fallback);
    result = &fallback;
  }
  int32_t ok;
  if (IsCustom(request)) {
    ok = request->custom.complete != nullptr
             ? static_cast<int32_t>(request->custom.complete(browser, request, result))
             : 1;
  } else {
    ok = CompleteBuiltin(browser, request, result);
  }
  // Must follow the completion, which still reads the request's fields. Setting the kind to free
  // is also what makes the taken node available again.
  Brw_ReleaseRequest(request, 0);
  Brw_Wake(browser);
  return ok;
}

// Returns the first match from the front, or 0. Requests the host has already taken are not
// searched.
ArenaHandle Brw_FindRequest(HostRequestQueue* queue, const RequestFilter* filter) {
  if (queue == nullptr || filter == nullptr || queue->mainList == 0) return 0;
  for (ArenaHandle node = FirstChild(queue, queue->mainList); node != 0; node = NextSibling(queue, node))
    if (Matches(RecordAt(queue, node), filter)) return node;
  return 0;
}

void Brw_CancelRequests(HostRequestQueue* queue, const RequestFilter* filter) {
  if (queue == nullptr || filter == nullptr || queue->mainList == 0) return;
  // Waiting requests: flagged while walking (a cancel callback may post), released afterwards.
  TreeCursor cursor;
  if (Tree_CursorInit(queue->tree, queue->mainList, &cursor)) {
    for (void* payload = Tree_CursorFirstChild(queue->tree, &cursor); payload != nullptr;
         payload = Tree_CursorNext(queue->tree, &cursor)) {
      HostRequest* request = static_cast<HostRequest*>(payload);
      if ((request->flags & REQ_CANCELLED) == 0 && Matches(request, filter)) {
        // The callback runs before the flag is set, because Brw_NotifyCancel ignores a request
        // that is already flagged. The flag then keeps a nested cancel or a later pass from
        // running it twice.
        Brw_NotifyCancel(request);
        request->flags |= REQ_CANCELLED;
      }
    }
  }
  List_IterEnd(queue->tree, &cursor);
  ArenaHandle node = FirstChild(queue, queue->mainList);
  while (node != 0) {
    // Taken before the recycling, which moves the node to a reserved slot or the pool and so
    // changes its sibling link.
    ArenaHandle next = NextSibling(queue, node);
    HostRequest* request = RecordAt(queue, node);
    if ((request->flags & REQ_CANCELLED) != 0) {
      // The recycling clears the record, so the contents are released from a copy. By then the
      // node is already out of the main list.
      HostRequest copy = *request;
      RecycleRecordNode(queue, node);
      Brw_ReleaseRequest(&copy, 0);
    }
    node = next;
  }
  // The host still holds pointers to taken requests, so these are only flagged.
  // Brw_CompleteRequest releases them when they come back.
  for (TakenNode* taken = queue->takenHead; taken != nullptr; taken = taken->next) {
    HostRequest* request = &taken->request;
    if (request->kind == REQ_KIND_FREE || (request->flags & REQ_CANCELLED) != 0) continue;
    if (Matches(request, filter)) {
      Brw_NotifyCancel(request);
      request->flags |= REQ_CANCELLED;
    }
  }
}

// Fills in what happens when the host does not decide. Navigations, loads, history moves, script
// sends, window closes and redirects are allowed, while the remaining questions are refused.
void Brw_DefaultResult(const HostRequest* request, HostResult* result) {
  *result = {};
  // The queue cannot know what a custom kind expects, so its callback gets an all-zero result.
  if (request == nullptr || IsCustom(request)) return;
  switch (request->kind) {
    case REQ_NAVIGATE:
    case REQ_LOAD_URL:
    case REQ_HISTORY_GO:
    case REQ_XHR:
    case REQ_WINDOW_CLOSE: result->answer = 1; break;
    case REQ_REDIRECT:
      result->answer = 1;
      // Only status 307 keeps the method. A 307 on a request with method 3 gives 3, while a 302 on
      // the same request gives 1.
      result->value = request->redirect.status == 307 ? request->redirect.method : 1;
      break;
    // The answer stays 0, since no frame exists by default. The 1 matters only if a handler adds a
    // frame and leaves the value alone.
    case REQ_OPEN_WINDOW: result->value = 1; break;
    default: break;  // refused, zero, or no answer at all
  }
}

int32_t Brw_RequestMatchesFilter(const RequestFilter* filter, HostRequest* request) {
  if (filter == nullptr || request == nullptr) return 0;
  return Matches(request, filter) ? 1 : 0;
}

// Offers a request to a handler with the default answer already filled in, so the handler changes
// only what it cares about. The result lives on this stack frame and must not be kept after the
// call.
intptr_t Brw_OfferRequest(RequestHandler* handler, HostRequest* request) {
  if (handler == nullptr || handler->handle == nullptr || request == nullptr) return 0;
  HostResult result;
  Brw_DefaultResult(request, &result);
  return handler->handle(handler, request, &result);
}

// The one place that gives back what a request holds, so a new owned field in any kind needs a
// line here. The record ends up free, which makes a second call on it do nothing. The second
// argument is not used.
void Brw_ReleaseRequest(HostRequest* r, intptr_t) {
  if (r == nullptr) return;
  if (r->kind == REQ_KIND_FREE) {
    ClearRecord(r);
    return;
  }
  if (IsCustom(r)) {
    // The callback runs before the target block is freed, as it may still need to read the block.
    if (r->custom.release != nullptr) r->custom.release(r, 0, r->kind);
    // Only REQ_CUSTOM_BLOCK gives the queue ownership of the target. With plain REQ_CUSTOM the
    // callback has to look after it.
    if ((r->flags & REQ_CUSTOM_BLOCK) != 0 && r->custom.target != nullptr) Mem_Free(r->custom.target);
    ClearRecord(r);
    return;
  }
  switch (r->kind) {
    case REQ_NAVIGATE:
      Req_Dispose(&r->navigate.request);
      DropCacheRecord(r->navigate.browser, r->navigate.cacheRecord);
      break;
    case REQ_LOAD_URL:
      Req_Dispose(&r->loadUrl.request);
      DropCacheRecord(r->loadUrl.browser, r->loadUrl.cacheRecord);
      break;
    case REQ_HISTORY_GO:
      if (r->historyGo.crossed != nullptr) {
        // Uses the count as it stands now, which RemoveCrossedEntries may have lowered. The target
        // cache record is one of these entries and is not dropped separately.
        for (intptr_t i = 0; i < r->historyGo.crossedCount; ++i)
          DropCacheRecord(r->historyGo.browser, r->historyGo.crossed[i].cacheRecord);
        Mem_Free(r->historyGo.crossed);
      }
      Release(r->historyGo.currentUrl);
      Release(r->historyGo.targetUrl);
      break;
    case REQ_COOKIE:
      Release(r->cookie.url);
      FreeText(r->cookie.text);
      break;
    case REQ_START:
      Release(r->start.url);
      if (r->start.postBody != nullptr) Fenc_ReleasePostBody(r->start.postBody);
      break;
    case REQ_REDIRECT:
      Release(r->redirect.oldUrl);
      Release(r->redirect.newUrl);
      break;
    case REQ_CREDENTIALS:
      FreeText(r->credentials.challenge);
      FreeText(r->credentials.realm);
      // User name and password are wiped before they are freed. The challenge and the realm are
      // not secret and go back as ordinary text.
      FreeSecretText(r->credentials.user);
      FreeSecretText(r->credentials.password);
      Release(r->credentials.url);
      Release(r->credentials.proxyHost);
      break;
    case REQ_ALERT:
    case REQ_CONFIRM:
    case REQ_PROMPT:
      FreeText(r->dialog.message);
      FreeText(r->dialog.text2);
      FreeText(r->dialog.text3);
      break;
    case REQ_XHR:
      Req_Dispose(&r->xhr.request);
      Brw_ScriptCalls()->releaseObject(r->xhr.runtime, r->xhr.xhr);
      break;
    case REQ_OPEN_WINDOW:
      Release(r->openWindow.targetName);
      Release(r->openWindow.url);
      // Only a request that was moved in is disposed of. Without one the field is just zero bytes.
      if (r->openWindow.carriesRequest) Req_Dispose(&r->openWindow.request);
      DropCacheRecord(r->openWindow.browser, r->openWindow.cacheRecord);
      break;
    case REQ_PLUGIN:
      Release(r->plugin.atom);
      FreeText(r->plugin.text);
      FreeText(r->plugin.text2);
      FreeText(r->plugin.text3);
      break;
    case REQ_HTTP_EVENT: Release(r->httpEvent.text); break;
    // The URL atom is kept as an integer in `code`, a field that frame events use for a plain
    // number. That is why this kind has its own case.
    case REQ_LOAD_STATE: Release(Brw_LoadStateUrl(r)); break;
    case REQ_LOAD_ERROR: Release(r->loadError.url); break;
    case REQ_SOURCE_NOTICE:
      // The notice owns its source from the moment it is posted, whether or not the host ever
      // looked at it.
      if (r->sourceNotice.source != nullptr) Xml_FreeNamedSource(r->sourceNotice.source);
      break;
    case REQ_NOTIFY: Release(r->notify.text); break;
    case REQ_CONTROL_TEXT:
      FreeText(r->controlText.text);
      FreeText(r->controlText.text2);
      break;
    case REQ_RESTRICTED_NAVIGATION:
      Release(r->restricted.record.url);
      Release(r->restricted.record.referrer);
      if (r->restricted.record.postBody != nullptr) Fenc_ReleasePostBody(r->restricted.record.postBody);
      break;
    case REQ_SINK_NOTICE: Release(r->sinkNotice.text); break;
    default: break;
  }
  ClearRecord(r);
}

// Runs the callback at most once per request, provided that the caller sets REQ_CANCELLED right
// afterwards. It does not set the flag itself and releases nothing.
void Brw_NotifyCancel(HostRequest* request) {
  if (request == nullptr || request->kind == REQ_KIND_FREE || (request->flags & REQ_CANCELLED) != 0) return;
  if (request->cancel != nullptr) request->cancel(request);
}

int32_t Brw_FilterEquals(const RequestFilter* a, const RequestFilter* b) {
  // Kinds outside 0 to 10 are never equal, not even to themselves.
  if (a == nullptr || b == nullptr || a->kind != b->kind || a->kind < 0 || a->kind >= 11) return 0;
  switch (a->kind) {
    // The words of this kind carry no meaning, so two such filters are equal whatever they
    // contain.
    case FILTER_ALL: return 1;
    case FILTER_TEST:
    case FILTER_TARGET_MODE: return a->word1 == b->word1 && a->word2 == b->word2;
    case FILTER_NAVIGATION: return a->word1 == b->word1 && a->word2 == b->word2 && a->word3 == b->word3;
    default: return a->word1 == b->word1;
  }
}

int32_t Brw_RequestHasKind(HostRequest* request, intptr_t kind) {
  return request != nullptr && request->kind == kind ? 1 : 0;
}

// Writes three pointer-sized words, so the record must have room for all of them. The first two
// must not be 0, while the third may be.
int32_t Brw_FillHostRecord(void* record, intptr_t word0, intptr_t word1, intptr_t word2) {
  if (record == nullptr || word0 == 0 || word1 == 0) return 0;
  const intptr_t words[3] = {word0, word1, word2};
  std::memcpy(record, words, sizeof(words));
  return 1;
}

// Cancel helpers.

void Brw_CancelByFilter(BrowserInstance* browser, const RequestFilter* filter) {
  if (browser != nullptr) Brw_CancelRequests(&browser->requests, filter);
}

namespace {
// Builds a filter on the stack and cancels with it. Words left out are 0, which for the frame of
// FILTER_NAVIGATION means any frame.
void CancelWith(BrowserInstance* browser, int32_t kind, intptr_t word1, intptr_t word2 = 0, intptr_t word3 = 0) {
  const RequestFilter filter = {.kind = kind, .word1 = word1, .word2 = word2, .word3 = word3};
  Brw_CancelByFilter(browser, &filter);
}
intptr_t Word(const void* pointer) { return reinterpret_cast<intptr_t>(pointer); }

// The test function for FILTER_TEST. Brw_OnScriptContextEnd passes it as word2, with the context
// as word1.
int32_t IsLongScriptOf(HostRequest* request, intptr_t context) {
  return request->kind == REQ_LONG_SCRIPT && Word(request->longScript.context) == context ? 1 : 0;
}
}  // namespace

// The mode travels as the second filter word and reaches ModeAllows. With mode 0, history moves
// also lose the entries that belong to this frame.
void Brw_CancelForFrame(BrowserInstance* browser, FrameRecord* frame, int32_t mode) {
  CancelWith(browser, FILTER_TARGET_MODE, Word(frame), mode);
}
void Brw_CancelInitiatedBy(BrowserInstance* browser, FrameRecord* frame) {
  CancelWith(browser, FILTER_INITIATOR, Word(frame));
}
void Brw_CancelForWindow(BrowserInstance* browser, WindowRecord* window) {
  CancelWith(browser, FILTER_WINDOW_ALL, Word(window));
}
// The cancel callbacks of these questions call the loader with this fetch, so the fetch must still
// exist at this point.
void Brw_CancelForFetch(BrowserInstance* browser, FetchRecord* fetch) { CancelWith(browser, FILTER_FETCH, Word(fetch)); }
void Brw_CancelForConnection(BrowserInstance* browser, void* connection) {
  CancelWith(browser, FILTER_CONNECTION, Word(connection));
}
void Brw_CancelNavigations(BrowserInstance* browser, WindowRecord* window, FrameRecord* frame, intptr_t navigationId) {
  // An id of 0 cancels nothing. Passed on, it would match queued navigations that carry no id of
  // their own.
  if (navigationId != 0) CancelWith(browser, FILTER_NAVIGATION, Word(window), Word(frame), navigationId);
}
void Brw_CancelForObject(BrowserInstance* browser, void* job) { CancelWith(browser, FILTER_HOST_JOB, Word(job)); }
void Brw_CancelSubresourceLoad(BrowserInstance* browser, FrameRecord* frame, SubresourceItem* item) {
  CancelWith(browser, FILTER_SUBRESOURCE, Word(frame), Word(item));
}
void Brw_OnScriptContextEnd(JsContext* context) {
  // Yields null when the context has no frame or the frame no window, and the cancel below then
  // does nothing.
  BrowserInstance* browser = BrowserOfFrame(Brw_ScriptCalls()->contextFrame(context));
  CancelWith(browser, FILTER_TEST, Word(context), reinterpret_cast<intptr_t>(&IsLongScriptOf));
}

// Posting functions.

namespace {

// Starts from zero bytes so that unset handles and atoms are null. That lets Brw_ReleaseRequest
// work on a record that was only partly filled in.
HostRequest NewRecord(int32_t kind) {
  HostRequest record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.kind = kind;
  return record;
}

// Posts the record, or releases it when it cannot be posted.
int32_t PostOrRelease(BrowserInstance* browser, HostRequest* record) {
  // Ownership leaves the caller's record either way. Posting functions pass a null browser to make
  // the post fail on purpose and have the partly filled record released.
  if (Brw_PostRequest(browser, record)) return 1;
  Brw_ReleaseRequest(record, 0);
  return 0;
}

}  // namespace

int32_t Brw_PostNavigate(BrowserInstance* browser, FrameRecord* frame, FrameRecord* sourceFrame, LoadRequest* request,
                         intptr_t word, intptr_t navigationId, const InitiatorInfo* initiator) {
  HostRequest r = NewRecord(REQ_NAVIGATE);
  // Done before the checks, so the caller's request is emptied even when the post fails, and the
  // caller never has to dispose of it.
  MoveRequest(&r.navigate.request, request);
  if (browser == nullptr || frame == nullptr) return PostOrRelease(nullptr, &r);
  // Marks a move inside the current document in the request itself, so the mark travels with it to
  // the host and back.
  if (Frm_IsSameDocument(frame, &r.navigate.request)) r.navigate.request.flags2 |= 0x2;
  r.argument = r.navigate.request.flags2 & 0x1;
  r.cancel = CancelNavigate;
  r.navigate.frame = frame;
  r.navigate.sourceFrame = sourceFrame;
  r.navigate.browser = browser;
  r.navigate.word = word;
  r.navigate.navigationId = navigationId;
  // Looked up from the moved copy, as the caller's request is empty by now. Brw_ReleaseRequest
  // gives the reference back.
  r.navigate.cacheRecord = FindCacheRecord(browser, &r.navigate.request);
  Brw_CopyInitiator(&r.navigate.initiator, initiator);
  if (!PostOrRelease(browser, &r)) return 0;
  // Counted only after the post succeeded. CancelNavigate or the completion lowers it again.
  RaiseLoads(frame);
  return 1;
}

int32_t Brw_PostLoadUrl(BrowserInstance* browser, FrameRecord* frame, LoadRequest* request, SubresourceItem* item,
                        int32_t resourceKind, intptr_t word, const InitiatorInfo* initiator) {
  HostRequest r = NewRecord(REQ_LOAD_URL);
  // As for a navigation, the request changes hands first, so that a failure further down leaves
  // nothing for the caller to clean up.
  MoveRequest(&r.loadUrl.request, request);
  if (browser == nullptr || frame == nullptr) return PostOrRelease(nullptr, &r);
  r.argument = resourceKind;
  r.cancel = CancelLoadUrl;
  r.loadUrl.frame = frame;
  r.loadUrl.item = item;
  r.loadUrl.word = word;
  r.loadUrl.browser = browser;
  r.loadUrl.cacheRecord = FindCacheRecord(browser, &r.loadUrl.request);
  Brw_CopyInitiator(&r.loadUrl.initiator, initiator);
  if (!PostOrRelease(browser, &r)) return 0;
  // The matching decrease is in CancelLoadUrl or CompleteLoadUrl. A failed post returns before
  // this line and leaves the counter alone.
  RaiseLoads(frame);
  return 1;
}

int32_t Brw_PostHistoryGo(BrowserInstance* browser, WindowRecord* window, intptr_t offset, intptr_t how,
                          const InitiatorInfo* initiator) {
  if (browser == nullptr || window == nullptr) return 0;
  HostRequest r = NewRecord(REQ_HISTORY_GO);
  r.cancel = CancelHistoryGo;
  r.historyGo.window = window;
  r.historyGo.offset = offset;
  r.historyGo.how = how;
  r.historyGo.list = window->history;
  Brw_CopyInitiator(&r.historyGo.initiator, initiator);
  r.historyGo.browser = browser;
  // Collects the entries that the move would cross, with their cache records and both URLs. If
  // that fails, whatever was already stored is released along with the record.
  if (!Hist_CollectCrossed(window->history, offset, how, &r.historyGo.crossedCount, &r.historyGo.crossed,
                           &r.historyGo.targetCacheRecord, &r.historyGo.currentUrl, &r.historyGo.targetUrl))
    return PostOrRelease(nullptr, &r);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostCookieQuestion(BrowserInstance* browser, HttpClient* client, Atom url, const char* text, int32_t length) {
  HostRequest r = NewRecord(REQ_COOKIE);
  // Without a client the browser's own one is used, so the completion has somewhere to set the
  // cookie.
  r.cookie.client = client != nullptr || browser == nullptr ? client : &browser->fetchGlue.client;
  r.cookie.url = Retain(url);
  r.cookie.text = CopyText(text, length);
  // A text was given but could not be copied. The question is dropped, because completing it would
  // silently set nothing.
  if (text != nullptr && r.cookie.text == nullptr) return PostOrRelease(nullptr, &r);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostStartQuestion(BrowserInstance* browser, FetchRecord* fetch, Atom url, int32_t method, PostBody* postBody) {
  HostRequest r = NewRecord(REQ_START);
  r.cancel = CancelStart;
  r.start.fetch = fetch;
  r.start.url = Retain(url);
  r.start.method = method;
  // Retained before any exit, since the release gives the reference back on every path.
  if (postBody != nullptr) Fenc_RetainPostBody(postBody);
  r.start.postBody = postBody;
  // A post body together with method 0 is a contradiction, so the question is not posted and the
  // references just taken are returned.
  if (postBody != nullptr && method == 0) return PostOrRelease(nullptr, &r);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostRedirectQuestion(BrowserInstance* browser, FetchRecord* fetch, int32_t status, int32_t flags,
                                 int32_t method, Atom oldUrl, Atom newUrl) {
  HostRequest r = NewRecord(REQ_REDIRECT);
  r.cancel = CancelRedirect;
  r.redirect.fetch = fetch;
  r.redirect.status = status;
  r.redirect.requestFlags = flags;
  r.redirect.method = method;
  // Both URLs get references of their own, because the answer may come long after the fetch has
  // moved on.
  r.redirect.oldUrl = Retain(oldUrl);
  r.redirect.newUrl = Retain(newUrl);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostAuthQuestion(BrowserInstance* browser, FetchRecord* fetch, int32_t proxy, int32_t scheme,
                             const char* challenge, const char* realm, Atom url, Atom proxyHost, int32_t proxyPort) {
  HostRequest r = NewRecord(REQ_CREDENTIALS);
  // Returns before anything is retained or copied, so there is nothing to release.
  if (browser == nullptr) return 0;
  r.cancel = CancelAuth;
  r.credentials.fetch = fetch;
  r.credentials.proxy = proxy;
  r.credentials.scheme = scheme;
  r.credentials.url = Retain(url);
  r.credentials.proxyHost = Retain(proxyHost);
  r.credentials.proxyPort = proxyPort;
  r.credentials.challenge = CopyText(challenge, -1);
  r.credentials.realm = CopyText(realm, -1);
  // The stored user name and password of the realm, as copies the request owns.
  int32_t realmLength = realm != nullptr ? static_cast<int32_t>(std::strlen(realm)) : 0;
  int32_t userFlag = 0;
  int32_t passwordFlag = 0;
  Http_GetCredentials(&browser->fetchGlue.client, url, proxy, proxyHost, proxyPort, realm, realmLength,
                      &r.credentials.user, &r.credentials.password, &userFlag, &passwordFlag);
  r.credentials.userFlag = userFlag;
  r.credentials.passwordFlag = passwordFlag;
  // A null handle is a failure only where a text was given, since CopyText also returns null for
  // null.
  bool copied = (challenge == nullptr || r.credentials.challenge != nullptr) &&
                (realm == nullptr || r.credentials.realm != nullptr);
  return PostOrRelease(copied ? browser : nullptr, &r);
}

int32_t Brw_PostScriptPermission(BrowserInstance* browser, FrameRecord* frame) {
  HostRequest r = NewRecord(REQ_SCRIPT_PERMISSION);
  r.scriptPermission.frame = frame;
  return PostOrRelease(browser, &r);
}

namespace {
int32_t PostDialog(BrowserInstance* browser, int32_t kind, ScriptWindowRecord* scriptWindow, const char* text,
                   int32_t length, const char* text2, int32_t length2, const char* text3, int32_t length3,
                   const InitiatorInfo* initiator, intptr_t argument) {
  HostRequest r = NewRecord(kind);
  r.argument = argument;
  r.dialog.scriptWindow = scriptWindow;
  // The frame comes from the script window. Without one it stays null, and the dialog then matches
  // any frame or window filter.
  r.dialog.frame = scriptWindow != nullptr ? static_cast<FrameRecord*>(scriptWindow->frame) : nullptr;
  r.dialog.message = CopyText(text, length);
  r.dialog.text2 = CopyText(text2, length2);
  r.dialog.text3 = CopyText(text3, length3);
  Brw_CopyInitiator(&r.dialog.initiator, initiator);
  bool copied = (text == nullptr || r.dialog.message != nullptr) && (text2 == nullptr || r.dialog.text2 != nullptr) &&
                (text3 == nullptr || r.dialog.text3 != nullptr);
  return PostOrRelease(copied ? browser : nullptr, &r);
}
}  // namespace

int32_t Brw_PostScriptAlert(BrowserInstance* browser, ScriptWindowRecord* scriptWindow, const char* text,
                            int32_t length, const InitiatorInfo* initiator, intptr_t argument) {
  return PostDialog(browser, REQ_ALERT, scriptWindow, text, length, nullptr, 0, nullptr, 0, initiator, argument);
}

int32_t Brw_PostScriptConfirm(BrowserInstance* browser, ScriptWindowRecord* scriptWindow, const char* text,
                              int32_t length, const char* text2, int32_t length2, const char* text3, int32_t length3,
                              const InitiatorInfo* initiator, intptr_t argument) {
  return PostDialog(browser, REQ_CONFIRM, scriptWindow, text, length, text2, length2, text3, length3, initiator,
                    argument);
}

int32_t Brw_PostScriptPrompt(BrowserInstance* browser, ScriptWindowRecord* scriptWindow, const char* text,
                             int32_t length, const char* defaultText, int32_t defaultLength,
                             const InitiatorInfo* initiator, intptr_t argument) {
  // The default text takes the place of `text2`, and the third text stays empty.
  return PostDialog(browser, REQ_PROMPT, scriptWindow, text, length, defaultText, defaultLength, nullptr, 0, initiator,
                    argument);
}

int32_t Brw_PostXhrSend(BrowserInstance* browser, ScriptRuntime* runtime, XhrObject* xhr, FrameRecord* frame,
                        LoadRequest* request, const InitiatorInfo* initiator) {
  HostRequest r = NewRecord(REQ_XHR);
  r.cancel = CancelXhr;
  r.xhr.runtime = runtime;
  r.xhr.xhr = xhr;
  r.xhr.frame = frame;
  MoveRequest(&r.xhr.request, request);
  Brw_CopyInitiator(&r.xhr.initiator, initiator);
  return PostOrRelease(browser, &r);
}

int32_t Brw_OnLongScript(JsContext* context) {
  // The browser is found through the context's frame. If there is none, the null browser makes the
  // post fail and 0 is returned.
  FrameRecord* frame = Brw_ScriptCalls()->contextFrame(context);
  HostRequest r = NewRecord(REQ_LONG_SCRIPT);
  r.cancel = CancelLongScript;
  r.longScript.context = context;
  r.longScript.frame = frame;
  return PostOrRelease(BrowserOfFrame(frame), &r);
}

int32_t Brw_PostOpenWindow(BrowserInstance* browser, FrameRecord* frame, Atom targetName, Atom url, int32_t mode,
                           LoadRequest* request, intptr_t word, ScriptWindowRecord* scriptWindow,
                           const InitiatorInfo* initiator, HostCancelFn cancelCallback) {
  HostRequest r = NewRecord(REQ_OPEN_WINDOW);
  // The caller supplies the cancel callback, so what happens to a waiting opener is its decision.
  // Null means nothing runs.
  r.cancel = cancelCallback;
  r.openWindow.frame = frame;
  r.openWindow.targetName = Retain(targetName);
  r.openWindow.url = Retain(url);
  r.openWindow.mode = mode;
  // Opening a window without a load is allowed. The carriesRequest mark then stays 0, and both the
  // completion and the release skip the request.
  if (request != nullptr) {
    r.openWindow.carriesRequest = 1;
    MoveRequest(&r.openWindow.request, request);
    r.argument = r.openWindow.request.flags2 & 0x1;
    r.openWindow.cacheRecord = FindCacheRecord(browser, &r.openWindow.request);
  }
  r.openWindow.browser = browser;
  r.openWindow.word = word;
  Brw_CopyInitiator(&r.openWindow.initiator, initiator);
  r.openWindow.scriptWindow = scriptWindow;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostWindowClose(BrowserInstance* browser, intptr_t word, WindowRecord* window, intptr_t word2,
                            const InitiatorInfo* initiator) {
  HostRequest r = NewRecord(REQ_WINDOW_CLOSE);
  r.windowClose.window = window;
  // WindowOf and TargetsOf read this word as a frame pointer, so it must be a frame or 0.
  r.windowClose.word = word;
  r.windowClose.word2 = word2;
  Brw_CopyInitiator(&r.windowClose.initiator, initiator);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostPluginQuestion(BrowserInstance* browser, PluginManager* manager, void* typeRecord,
                               PluginInstance* instance, FrameRecord* frame, int32_t code, const char* text, Atom atom,
                               const char* text2, const char* text3) {
  HostRequest r = NewRecord(REQ_PLUGIN);
  r.plugin.manager = manager;
  r.plugin.typeRecord = typeRecord;
  r.plugin.instance = instance;
  r.plugin.frame = frame;
  r.plugin.code = code;
  r.plugin.text = CopyText(text, -1);
  r.plugin.text2 = CopyText(text2, -1);
  r.plugin.text3 = CopyText(text3, -1);
  r.plugin.atom = Retain(atom);
  bool copied = (text == nullptr || r.plugin.text != nullptr) && (text2 == nullptr || r.plugin.text2 != nullptr) &&
                (text3 == nullptr || r.plugin.text3 != nullptr);
  return PostOrRelease(copied ? browser : nullptr, &r);
}

namespace {
int32_t PostHostContent(BrowserInstance* browser, int32_t kind, void* job) {
  HostRequest r = NewRecord(kind);
  r.hostContent.job = job;
  if (kind == REQ_HOST_CONTENT_PROGRESS) {
    // An expected length of -1 stands unless the job reports one, so that 0 is not mistaken for a
    // known size.
    r.hostContent.expected = -1;
    Brw_HostContentJobLengths(job, &r.hostContent.received, &r.hostContent.expected);
  }
  return PostOrRelease(browser, &r);
}
}  // namespace

int32_t Brw_PostHostContentStart(BrowserInstance* browser, void* job) {
  return PostHostContent(browser, REQ_HOST_CONTENT_STARTED, job);
}
int32_t Brw_PostHostContentFinish(BrowserInstance* browser, void* job) {
  return PostHostContent(browser, REQ_HOST_CONTENT_FINISHED, job);
}
int32_t Brw_PostHostContentProgress(BrowserInstance* browser, void* job) {
  return PostHostContent(browser, REQ_HOST_CONTENT_PROGRESS, job);
}

int32_t Brw_PostCloseWindow(BrowserInstance* browser, WindowRecord* window) {
  HostRequest r = NewRecord(REQ_CLOSE_WINDOW);
  r.window.window = window;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostHttpEvent(BrowserInstance* browser, int32_t bit, Atom text) {
  HostRequest r = NewRecord(REQ_HTTP_EVENT);
  r.httpEvent.text = Retain(text);
  r.httpEvent.bit = bit;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostLoadState(BrowserInstance* browser, FrameRecord* frame, int32_t state, Atom url) {
  HostRequest r = NewRecord(REQ_LOAD_STATE);
  r.frameEvent.window = WindowOfFrame(frame);
  r.frameEvent.frame = frame;
  // The retained atom is stored as an integer. Brw_ReleaseRequest gives it back through
  // Brw_LoadStateUrl.
  r.frameEvent.code = reinterpret_cast<intptr_t>(Retain(url));
  r.frameEvent.state = state;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostFrameEvent(BrowserInstance* browser, FrameRecord* frame, int32_t code) {
  HostRequest r = NewRecord(REQ_FRAME_EVENT);
  r.frameEvent.window = WindowOfFrame(frame);
  r.frameEvent.frame = frame;
  r.frameEvent.code = code;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostWindowEvent(BrowserInstance* browser, WindowRecord* window, int32_t code) {
  HostRequest r = NewRecord(REQ_WINDOW_EVENT);
  r.window.window = window;
  r.window.code = code;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostDocumentEvent(BrowserInstance* browser, FrameRecord* frame, int32_t code) {
  // Document events reach the host only while the preference asks for them.
  if (browser == nullptr || browser->prefs.values[PREF_DOCUMENT_EVENTS] == 0) return 0;
  HostRequest r = NewRecord(REQ_DOCUMENT_EVENT);
  r.frameEvent.window = WindowOfFrame(frame);
  r.frameEvent.frame = frame;
  r.frameEvent.code = code;
  // Events record who was acting in the frame when they were posted, since that can change before
  // the host reads them.
  if (frame != nullptr) Brw_CopyInitiator(&r.frameEvent.initiator, &frame->currentInitiator);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostProgress(BrowserInstance* browser, void* record, const ProgressBlock* block) {
  // Progress is reported only when the host asked for it through the flag, so otherwise no record
  // is made at all.
  if (browser == nullptr || (browser->flags & BRW_REPORT_PROGRESS) == 0) return 0;
  HostRequest r = NewRecord(REQ_PROGRESS);
  r.progress.record = record;
  // Copied by value, so the caller may reuse its block at once.
  if (block != nullptr) r.progress.block = *block;
  return PostOrRelease(browser, &r);
}

// Reports a failed load to the host with a simplified code: -2 becomes -1, while -6, -13 and any
// positive code stay as they are.
int32_t Brw_PostLoadError(BrowserInstance* browser, FrameRecord* frame, int32_t code, intptr_t word, Atom url,
                          int32_t flags, intptr_t word2, intptr_t word3) {
  HostRequest r = NewRecord(REQ_LOAD_ERROR);
  // The engine's small codes become -1, all but out of memory: the host tells memory apart.
  r.loadError.code = (code >= -12 && code <= -1 && code != -6) ? -1 : code;
  r.loadError.word = word;
  r.loadError.window = WindowOfFrame(frame);
  r.loadError.frame = frame;
  r.loadError.url = Retain(url);
  r.loadError.requestFlags = flags;
  r.loadError.word2 = word2;
  // Needs all three conditions. Flags 0x4000 with word2 0 and word3 5 give 1, while the same flags
  // with word2 1 give 0.
  r.loadError.cacheMode = ((flags & 0xc000) != 0 && word2 == 0 && word3 != 0) ? 1 : 0;
  return PostOrRelease(browser, &r);
}

// Takes over the source: it is freed with the request, or right here when the post fails.
int32_t Brw_PostSourceNotice(BrowserInstance* browser, intptr_t argument, NamedSource* source) {
  HostRequest r = NewRecord(REQ_SOURCE_NOTICE);
  r.argument = argument;
  r.sourceNotice.source = source;
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostNotify(BrowserInstance* browser, int32_t scope, void* target, int32_t code, const char* text,
                       intptr_t value) {
  if (browser == nullptr) return 0;
  HostRequest r = NewRecord(REQ_NOTIFY);
  r.notify.scope = scope;
  r.notify.code = code;
  // The scope says what `target` points to: 1 is a window, 2 and 3 are frames. For any other scope
  // both fields stay null, and no window filter matches the notice.
  if (scope == 1) {
    r.notify.window = static_cast<WindowRecord*>(target);
  } else if (scope == 2 || scope == 3) {
    r.notify.frame = static_cast<FrameRecord*>(target);
    r.notify.window = WindowOfFrame(r.notify.frame);
  }
  r.notify.value = value;
  if ((code == NOTIFY_MEMORY_LOW || code == NOTIFY_MEMORY_LOW_IMAGES) && text == nullptr) {
    // Memory is short: the notice goes in front, in its reserved record, and is dropped while that
    // record is in use. Nothing is allocated and the host is not woken.
    PostInto(browser, &r, code, 1, 0);
    // Returned whether or not the notice went in, so callers cannot learn its fate from this.
    // Without a text the record holds nothing, so a dropped one needs no release.
    return 0;
  }
  if (text != nullptr) {
    r.notify.text = Atom_InternCStr(text);
    // Nothing else in the record is owned yet, so a plain return is enough.
    if (r.notify.text == nullptr) return 0;
  }
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostControlText(BrowserInstance* browser, FrameRecord* frame, const char* text, const char* text2) {
  HostRequest r = NewRecord(REQ_CONTROL_TEXT);
  r.controlText.window = WindowOfFrame(frame);
  r.controlText.frame = frame;
  r.controlText.text = CopyText(text, -1);
  r.controlText.text2 = CopyText(text2, -1);
  // A null text is a valid value and is passed on as null. Only a failed copy stops the post.
  bool copied = (text == nullptr || r.controlText.text != nullptr) && (text2 == nullptr || r.controlText.text2 != nullptr);
  return PostOrRelease(copied ? browser : nullptr, &r);
}

int32_t Brw_PostRestrictedNavigation(BrowserInstance* browser, intptr_t argument, const RestrictedNavigation* record) {
  if (record == nullptr) return 0;
  HostRequest r = NewRecord(REQ_RESTRICTED_NAVIGATION);
  r.argument = argument;
  r.restricted.record = *record;
  // The record was copied byte for byte and shares the caller's atoms and body. These references
  // make the copy independent, so the caller keeps its own.
  Retain(record->url);
  Retain(record->referrer);
  if (record->postBody != nullptr) Fenc_RetainPostBody(record->postBody);
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostSinkNotice(BrowserInstance* browser, intptr_t argument, intptr_t word, const char* text) {
  HostRequest r = NewRecord(REQ_SINK_NOTICE);
  r.argument = argument;
  r.sinkNotice.word = word;
  if (text != nullptr) {
    r.sinkNotice.text = Atom_InternCStr(text);
    if (r.sinkNotice.text == nullptr) return 0;
  }
  return PostOrRelease(browser, &r);
}

int32_t Brw_PostCustomRequest(BrowserInstance* browser, int32_t kind, intptr_t argument, HostCancelFn cancel,
                              HostCompleteFn complete, HostReleaseFn release, HostMatchFn match, void* target) {
  // Custom kinds never take the number of a built-in kind or of a free record.
  if (kind == REQ_KIND_FREE || (kind >= 0 && kind < REQ_BUILTIN_KINDS)) return 0;
  HostRequest r = NewRecord(kind);
  r.argument = argument;
  // Set before posting, because matching, completion and release all use it to keep away from the
  // built-in fields. The target is not freed by the queue with this flag.
  r.flags = REQ_CUSTOM;
  r.cancel = cancel;
  r.custom.target = target;
  r.custom.complete = complete;
  r.custom.release = release;
  r.custom.match = match;
  return PostOrRelease(browser, &r);
}

// Hooks.

int32_t Brw_OnFetchPreStart(FetchRecord* fetch, Atom url, int32_t method, PostBody* postBody, void* context) {
  BrowserInstance* browser = static_cast<BrowserInstance*>(context);
  if (browser == nullptr) return -6;
  // The hook may let the load go ahead without a question, but it is not consulted when the fetch
  // needs its post confirmed. In that case the host is always asked.
  if (Ldr_NeedsPostConfirm(fetch) == 0 && browser->loadHook != nullptr &&
      browser->loadHook(browser, fetch, url, method, postBody, browser->loadHookContext) != 0)
    return 0;
  // -2 tells the loader that a question is queued and the answer comes later. -6 says that none
  // could be queued.
  return Brw_PostStartQuestion(browser, fetch, url, method, postBody) ? -2 : -6;
}

int32_t Brw_OnFetchRedirect(FetchRecord* fetch, int32_t status, int32_t flags, int32_t method, Atom oldUrl,
                            Atom newUrl, void* context) {
  BrowserInstance* browser = static_cast<BrowserInstance*>(context);
  if (browser == nullptr) return -6;
  // Silent redirects still ask in one case: method 3 with status 307, where the method would be
  // kept. The same method with status 302 passes without a question.
  if ((browser->flags & BRW_SILENT_REDIRECTS) != 0 && !(method == 3 && status == 307)) return 0;
  return Brw_PostRedirectQuestion(browser, fetch, status, flags, method, oldUrl, newUrl) ? -2 : -6;
}

int32_t Brw_OnFetchAuth(FetchRecord* fetch, int32_t proxy, int32_t scheme, const char* challenge, const char* realm,
                        Atom url, Atom proxyHost, int32_t proxyPort, void* context) {
  BrowserInstance* browser = static_cast<BrowserInstance*>(context);
  // Unlike the two hooks before it, this one reports a queued question with 0.
  return Brw_PostAuthQuestion(browser, fetch, proxy, scheme, challenge, realm, url, proxyHost, proxyPort) ? 0 : -6;
}

void Brw_OnFetchClosed(FetchRecord* fetch, void* browser) {
  // Runs the cancel callbacks of the fetch's open questions, which still use the fetch. It has to
  // be called before the fetch is freed.
  Brw_CancelForFetch(static_cast<BrowserInstance*>(browser), fetch);
}

void Brw_OnConnectionClosed(void* connection, void* browser) {
  Brw_CancelForConnection(static_cast<BrowserInstance*>(browser), connection);
}

int32_t Brw_OnHttpEvent(void*, Atom text, int32_t code, void* context) {
  BrowserInstance* browser = static_cast<BrowserInstance*>(context);
  // The range check comes before the shift below, which is defined only for 0 to 31. An event that
  // is not reported returns 1, the same as one posted successfully.
  if (browser == nullptr || code < 0 || code >= 32) return 1;
  // Code 5 gives bit 0x20, and the event is posted only when the preference mask contains that
  // bit.
  uint32_t bit = 1u << code;
  if ((static_cast<uint32_t>(browser->prefs.values[PREF_HTTP_EVENT_MASK]) & bit) == 0) return 1;
  return Brw_PostHttpEvent(browser, static_cast<int32_t>(bit), text);
}

int32_t Brw_OnSubresourceLoad(DocItemStore* store, LoadRequest* request, int32_t resourceKind, intptr_t word,
                              SubresourceItem* item, LoadHandle** outHandle) {
  // Indexed by resource kind, and the bits do not follow the order of the kinds: kind 1 uses 0x8
  // and kind 2 uses 0x2.
  static constexpr int32_t PERMISSION_BITS[5] = {0x1, 0x8, 0x2, 0x4, 0x10};
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  BrowserInstance* browser = BrowserOfFrame(frame);
  if (browser == nullptr || request == nullptr || outHandle == nullptr) return -6;
  // The range test must come first, as it protects the table lookup. Kinds outside 0 to 4 are
  // never asked about and are opened directly below.
  if (resourceKind >= 0 && resourceKind <= 4 && (frame->subresourcePermissions & PERMISSION_BITS[resourceKind]) != 0) {
    *outHandle = nullptr;
    if (!Brw_PostLoadUrl(browser, frame, request, item, resourceKind, word, &frame->currentInitiator)) return -6;
    // Marks the item as waiting for the host. CompleteLoadUrl clears the mark and stores the real
    // handle in the item, since the caller gets none here.
    if (item != nullptr) item->marks |= 0x8;
    return 0;
  }
  return Req_Open(&browser->loadManager, request, outHandle);
}
