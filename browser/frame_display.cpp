// Frame navigation, second half: the frame step, committing the pending load with its unload
// handshake, opening and reopening documents, same-document display, finishing, captions, view
// refresh and clearing a frame's document.
#include <cstring>

#include "browser/browser.h"
#include <initializer_list>

#include "browser/doc_marquee.h"
#include "browser/frame_images.h"
#include "browser/host_api.h"
#include "foundation/port/date_time.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "layout/layout_driver.h"
#include "markup/tree/doc_tree.h"

namespace {

// Carries a frame from one document to the next and keeps it running in between. Frm_Step advances
// the open document until the pending load has content; Frm_CommitPendingLoad then waits for the
// unload events, moves the pending fields into the current ones and opens the new document. The
// frame's flags are the shared state: opening sets FRAME_DOC_OPEN and clears FRAME_DOC_COMPLETE,
// and Frm_FinishDocument sets the latter again. ClearDocument undoes an open document, to a depth
// chosen by its mode.
BrowserInstance* BrowserOf(FrameRecord* frame) { return frame->window != nullptr ? frame->window->browser : nullptr; }
bool Silent(LoadHandle* handle) { return handle != nullptr && (handle->requestFlags & LOAD_SILENT) != 0; }

// Opening a document counts one up and finishing it one down. Whether the load is silent is read
// from currentLoad at each call, so a document must be finished before its load is freed, or a
// silent load would be counted down without having been counted up.
void CountWork(FrameRecord* frame, int32_t delta) {
  if (frame->window != nullptr && !Silent(frame->currentLoad))
    Frm_LoadProgress(frame->window, delta, frame, frame->currentLoad, 0);
}

bool IsHistoryRestore(LoadHandle* handle) { return handle != nullptr && (handle->requestFlags & LOAD_HISTORY_RESTORE) != 0; }

// Without a load the type is -1, which TypeHas answers with false for every class.
int32_t CurrentType(FrameRecord* frame) {
  if (frame->currentLoad == nullptr) return -1;
  return Req_GetContentType(frame->currentLoad);
}

bool TypeHas(FrameRecord* frame, int32_t type, uint32_t mask) {
  BrowserInstance* browser = BrowserOf(frame);
  return type >= 0 && browser != nullptr && Mime_GetFlags(&browser->mime, type, mask) != 0;
}

void ClearDocument(FrameRecord* frame, int32_t mode, bool hide);

void PostDocumentOpened(FrameRecord* frame, int32_t code) {
  BrowserInstance* browser = BrowserOf(frame);
  Brw_PostDocumentEvent(browser, frame, code);
  if (Frm_CanActivate(frame)) Brw_PostDocumentEvent(browser, frame, 2);
}

}  // namespace

// Returns 1 when the documents are finished or the frame is hidden, FRAME_STEP_CONTENT_READY when
// the pending load can be committed, and otherwise 0. The delay is the shortest wait any part asks
// for: 0 while work is left, BRW_IDLE when nothing is due.
int32_t Frm_Step(FrameRecord* frame, int32_t* delay) {
  if ((frame->flags & FRAME_HIDDEN) != 0) {
    *delay = BRW_IDLE;
    return 1;
  }
  BrowserInstance* browser = BrowserOf(frame);
  frame->busyCount += 1;
  frame->flags |= FRAME_IN_STEP;
  int32_t result = 0;
  bool refreshDue = false;
  int32_t next = frame->itemStore != nullptr ? Sub_StepDocument(frame->itemStore, 0) : BRW_IDLE;
  LoadHandle* pending = frame->pendingLoad;
  const bool ready = pending != nullptr && (Req_IsComplete(pending) || Frm_LoadHasNewData(pending));
  // With neither unload flag set, or with FRAME_UNLOAD_DONE, the step stops here and leaves the
  // frame to the commit. With only FRAME_UNLOAD_SENT the answers are still awaited, so the old
  // document keeps taking its steps.
  if (ready && (frame->flags & (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE)) != FRAME_UNLOAD_SENT) {
    next = 0;
    result = FRAME_STEP_CONTENT_READY;
  } else {
    Frm_ReportLoadState(frame, pending != nullptr && !ready ? 1 : 0, 0);
    // Every document of the set takes its step; bit 0 of the answer: all of them are finished.
    int32_t docDelay = BRW_IDLE;
    const int32_t docs = Doc_StepAllDocs(&frame->docSet, &docDelay);
    if (docDelay < next) next = docDelay;
    if ((docs & 1) != 0) {
      frame->flags |= FRAME_DOCS_FINISHED;
      result = 1;
    } else {
      next = 0;
    }
    DocItemStore* store = frame->itemStore;
    if (store != nullptr && Sub_StoreRunning(store)) {
      if (!Sub_AllResourcesDone(store)) next = 0;
      Sub_UpdateAnimations(store);
    }
    const bool observerDone = frame->contentObserver == nullptr || Obs_Step(frame->contentObserver) != 0;
    if (!observerDone) next = 0;
    if (browser != nullptr) browser->flags &= ~0x8;
    // A document opened without an observer is complete once its documents have finished.
    const bool finished = frame->contentObserver != nullptr
                              ? observerDone
                              : (frame->flags & FRAME_DOC_OPEN) != 0 && (docs & 1) != 0;
    if (finished && (frame->flags & FRAME_DOC_COMPLETE) == 0)
      Frm_FinishDocument(frame);
    // An answer of 0 asks for another step at once. Images and marquees are started only on 1,
    // when their boxes have been laid out.
    const int32_t layout = View_Layout(&frame->view);
    if (layout == 0) {
      next = 0;
    } else if (layout == 1) {
      Frm_LoadVisibleImages(frame);
      Frm_StartMarquees(frame);
      if (frame->window != nullptr && frame->window->settings.words[SET_IMAGE_MODE] == 2 && store != nullptr &&
          Sub_PendingImages(store))
        next = 0;
      // The flag is dropped before the hook runs, so the hook sees it cleared and the notice is
      // given once. The focus is scrolled into view before its pending item is forgotten.
      if (observerDone && (frame->flags & FRAME_NOTIFY_PENDING) != 0) {
        Frm_ScrollFocusIntoView(frame);
        frame->pendingFocusItem = nullptr;
        frame->flags &= ~FRAME_NOTIFY_PENDING;
        if (frame->manager != nullptr && frame->manager->notifyHook != nullptr)
          frame->manager->notifyHook(frame, 1, frame->flags);
      }
    }
    if (frame->currentLoad != nullptr) {
      // A timed refresh counts from the document's completion; ticks compare by signed difference.
      if (frame->refreshDelay >= 0 && (frame->finishFlags & 0x2) != 0) {
        // The unsigned subtraction survives a wrap of the tick counter: a finish at 0xFFFFFFF0 and
        // a present tick of 0x10 give 32.
        const int32_t elapsed = static_cast<int32_t>(Port_GetTicks() - static_cast<uint32_t>(frame->finishTick));
        if (elapsed >= frame->refreshDelay) {
          refreshDue = true;
          frame->finishFlags &= ~0x2;  // fires once; the reload arms it again
        } else if (frame->refreshDelay - elapsed < next) {
          // With a refresh delay of 5000 and 4200 elapsed the frame asks to be stepped in 800,
          // unless something else is due sooner.
          next = frame->refreshDelay - elapsed;
        }
      }
      // FRAME_LOAD_REPORTED keeps a load that stays complete over many steps from being counted
      // down more than once.
      if (Req_IsComplete(frame->currentLoad) && (frame->flags & FRAME_LOAD_REPORTED) == 0) {
        frame->flags |= FRAME_LOAD_REPORTED;
        CountWork(frame, -1);
      }
    }
  }
  *delay = next;
  frame->busyCount -= 1;
  frame->flags &= ~FRAME_IN_STEP;
  Gfx_FrameEndPaint(frame);
  // The reload waits until the busy count and FRAME_IN_STEP have been taken back and painting has
  // ended, so that it does not replace the document in the middle of its own step.
  if (refreshDue) Brw_ReloadFrame(browser, frame, frame->refreshMode);
  return result;
}

// Returns 1 when unload events were sent and must be waited for, and 0 when no frame of the
// subtree needed one, in which case the frame is marked done at once.
int32_t Frm_SendUnload(FrameRecord* frame, const DomEventRecord* eventTemplate) {
  int32_t count = 0;
  // A frame takes part only with an open document that has a root element, and only if neither
  // unload flag is set, so repeated calls do not send the event twice.
  auto needs = [](FrameRecord* f) {
    return (f->flags & (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE)) == 0 && (f->flags & FRAME_DOC_OPEN) != 0 &&
           View_RootElement(&f->view) != nullptr;
  };
  FrameWalker walker;
  FrameRecord* f = nullptr;
  int32_t entering = 0, depthChange = 0;
  Frm_WalkBegin(&walker, frame);
  // Counting needs a walk of its own because the total has to be known before the first event goes
  // out. Only the entering visits count, so no frame is counted twice.
  while (Frm_WalkNext(&walker, &f, &entering, 1, &depthChange))
    if (entering && needs(f)) ++count;
  if (count == 0) {
    frame->flags |= FRAME_UNLOAD_DONE;
    return 0;
  }
  Frm_WalkBegin(&walker, frame);
  while (Frm_WalkNext(&walker, &f, &entering, 1, &depthChange)) {
    if (!entering || !needs(f)) continue;
    DomEventRecord event = eventTemplate != nullptr ? *eventTemplate : DomEventRecord{};
    event.kind = DOM_EVENT_UNLOAD;
    event.target = View_RootElement(&f->view);
    // Every event names the starting frame as its origin, and that frame's own event carries the
    // total: 3 for a frame with two children when all three have documents.
    event.origin = frame;
    if (f == frame) event.count = count;
    Frm_SendDocEvent(f, &event);
    f->flags |= FRAME_UNLOAD_SENT;
  }
  // The frame waits for its count to run down even when only descendants had handlers.
  frame->flags |= FRAME_UNLOAD_SENT;
  return 1;
}

// Returns 0 once the new document is open, -1 when there is nothing to commit or it failed, and -2
// while the unload is unsettled; the caller then has to call again.
int32_t Frm_CommitPendingLoad(FrameRecord* frame, const DocKindBinding* kind) {
  LoadHandle* pending = frame->pendingLoad;
  if (pending == nullptr) return -1;
  LoadEntry* entry = Frm_LoadEntry(pending);
  // This one error ends the load and leaves the old document in place. Loads that failed in other
  // ways go on and are committed.
  if (entry != nullptr && (entry->flags & ENTRY_FAILED) != 0 && entry->error == -599) {
    if (frame->manager != nullptr && frame->manager->stopLoadHook != nullptr)
      frame->manager->stopLoadHook(frame, 4, -599);
    else
      Frm_StopLoad(frame, 4);
    return -1;
  }
  // The unload handshake.
  if ((frame->flags & (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE)) == 0) {
    DomEventRecord eventTemplate = {};
    Frm_SendUnload(frame, &eventTemplate);
  }
  // Read again because Frm_SendUnload may just have changed the flags. Nothing to unload gives
  // FRAME_UNLOAD_DONE alone, and the commit goes on in this same call. FRAME_UNLOAD_SENT alone
  // means waiting. Both together mean that the answers are in: the sent flag is dropped and the
  // next call finds done alone.
  const int32_t unload = frame->flags & (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE);
  if (unload == FRAME_UNLOAD_SENT) return -2;
  if (unload == (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE)) {
    frame->flags &= ~FRAME_UNLOAD_SENT;
    return -2;
  }
  WindowRecord* window = frame->window;
  HistoryList* history = window != nullptr ? window->history : nullptr;
  // The history hears of the change while the frame still holds the old document and load.
  if (history != nullptr) Hist_FrameChanging(history, frame);
  const bool restore = IsHistoryRestore(pending);
  // A frame made for an element shows its first document as part of its parent's history entry;
  // the documents it navigates to later are entries of their own.
  const bool elementFirst = (frame->flags & (FRAME_ELEMENT_OWNED | FRAME_DOC_OPEN)) == FRAME_ELEMENT_OWNED;
  if ((frame->savedFlags & FRAME_KEEP_SUBTREE) == 0) Frm_DestroyTree(frame, restore ? 3 : 1);
  // The pending load becomes current.
  frame->currentLoad = frame->pendingLoad;
  frame->currentLoadState = frame->pendingLoadState;
  frame->currentInitiator = frame->pendingInitiator;
  // A history restore keeps the hooks the frame already has.
  if (!restore) frame->loadHooks = frame->pendingLoadHooks;
  // The handle has changed slots and must not stay in both, or stopping the pending load would
  // reach the load now on display.
  frame->pendingLoad = nullptr;
  frame->pendingLoadState = -1;
  frame->pendingInitiator = InitiatorInfo{};
  frame->pendingLoadHooks = nullptr;
  // Taken from the old flags before they are overwritten. A parent with scripts off passes that on
  // whatever the load asks for.
  int32_t scriptsOff = (pending->requestFlags & LOAD_KEEP_SCRIPTS_OFF) != 0 ? frame->flags & FRAME_SCRIPTS_OFF : 0;
  if (frame->parent != nullptr) scriptsOff |= frame->parent->flags & FRAME_SCRIPTS_OFF;
  // A frame made for an element stays one: its parent's document still holds the element.
  const int32_t owned = frame->flags & FRAME_ELEMENT_OWNED;
  // Bits not named here are dropped, the unload pair among them, so the next load goes through a
  // handshake of its own. FRAME_DOC_COMPLETE is set until the document opens, which makes any
  // earlier Frm_FinishDocument do nothing.
  frame->flags = scriptsOff | owned | frame->savedFlags | FRAME_DOC_COMPLETE;
  frame->savedFlags = 0;
  // The two sets trade places, so neither handle is lost.
  const ArenaHandle attachments = frame->currentAttachments;
  frame->currentAttachments = frame->pendingAttachments;
  frame->pendingAttachments = attachments;
  if (history != nullptr) {
    // A frame with a navigation id is shown under it and gets its position back. Without one, a
    // plain load updates the entry, a restore only takes the position, and an element's first
    // document leaves the entry alone.
    if (frame->navigationId != 0) Hist_FrameShown(history, frame);
    else if (!restore && !elementFirst) Hist_UpdateEntry(history, frame);
    if (frame->navigationId != 0 || restore) Hist_RestorePosition(history, frame);
  }
  frame->navigationId = 0;
  // Needs the new load and hooks in place, because it reads the content type and calls the hooks.
  Frm_ApplySettings(frame);
  if (!Frm_OpenCommittedDocument(frame, kind)) {
    Frm_ReportLoadDone(frame);
    return -1;
  }
  BrowserInstance* browser = BrowserOf(frame);
  Brw_PostFrameEvent(browser, frame, 1);
  PostDocumentOpened(frame, 0);
  if (window != nullptr && window->topFrame == frame && browser != nullptr && browser->reserve == nullptr)
    browser->reserve = Mem_NewHandle(BRW_RESERVE_SIZE);
  return 0;
}

// Takes the window's settings, adapts them to the frame and its content, and returns a bit for
// each watched switch that was off before and is on now. The frame must have a window.
int32_t Frm_ApplySettings(FrameRecord* frame) {
  const WindowSettings old = frame->settings;
  frame->settings = frame->window->settings;
  Frm_SyncSwitches(frame);
  if ((frame->window->flags & WINDOW_INLINE_FLAG32) != 0 && (frame->flags & FRAME_INLINE) != 0 &&
      (frame->flags & FRAME_INLINE_PLAIN) == 0)
    frame->settings.words[SET_FLAGS] |= 32;
  const int32_t type = CurrentType(frame);
  // A frame without a load has type -1 and so loses these words too.
  if (!TypeHas(frame, type, MIME_CLASS_HTML) && type != 111)
    for (int32_t word : {8, 9, 17, 19}) frame->settings.words[word] = 0;
  FrameManager* manager = frame->manager;
  if (manager != nullptr && manager->afterSettingsHook != nullptr) manager->afterSettingsHook(frame);
  if (frame->loadHooks != nullptr && frame->loadHooks->afterSettings != nullptr) frame->loadHooks->afterSettings(frame);
  // Compared only after both hooks have run, so switches turned on by them are reported as well.
  const int32_t was = old.words[SET_FLAGS2], now = frame->settings.words[SET_FLAGS2];
  // A group counts only when complete: going from 0x80 to 0x180 reports 0x4, while going from 0 to
  // 0x100 reports nothing.
  auto became = [&](int32_t bits) { return (was & bits) != bits && (now & bits) == bits; };
  int32_t off = 0;
  if (became(0x1)) off |= 0x1;
  if (became(0x180)) off |= 0x4;
  if (became(0x800)) off |= 0x8;
  if ((old.words[SET_FLAGS] & 0x10) == 0 && (frame->settings.words[SET_FLAGS] & 0x10) != 0) off |= 0x2;
  return off;
}

// Returns 0 if a document is already open or a stage fails. The stages build on each other, store,
// layout, then document, and a failure takes back those already started.
int32_t Frm_OpenCommittedDocument(FrameRecord* frame, const DocKindBinding* kind) {
  BrowserInstance* browser = BrowserOf(frame);
  if (kind == nullptr && browser != nullptr) kind = &browser->htmlDocumentKind;
  if ((frame->flags & FRAME_DOC_OPEN) != 0) return 0;
  if (frame->itemStore == nullptr || !Sub_StartItemStore(frame->itemStore)) return 0;
  if (!View_StartLayout(&frame->view)) {
    Sub_ResetItemStore(frame->itemStore, 0);
    return 0;
  }
  if (!Doc_OpenInSet(&frame->docSet, frame->currentLoad, kind)) {
    Sub_ResetItemStore(frame->itemStore, 0);
    View_StopLayout(&frame->view);
    return 0;
  }
  frame->flags &= ~(FRAME_DOCS_FINISHED | FRAME_DOC_COMPLETE | STOP_DOCUMENTS | STOP_SUSPEND | STOP_LOADS);
  CountWork(frame, 1);
  frame->flags |= FRAME_DOC_OPEN;
  View_ArmPositionRestore(&frame->view);
  Brw_ScriptCalls()->runFrameHookOnce(frame);
  return 1;
}

// Shows the current load's document again without a pending load or an unload handshake. A parse
// state lets the parse driver settle the charset; reopen only changes the event code and arms the
// position restore.
int32_t Frm_OpenDocument(FrameRecord* frame, const ParseCharsetPair* parseState, int32_t reopen) {
  // A document still on display is cleared keeping its record first: its parse, its presentation and
  // its layout would otherwise run on over the tree the new parse builds, and the layout started
  // again would leave the old boxes behind.
  if ((frame->flags & FRAME_DOC_OPEN) != 0) ClearDocument(frame, 2, false);
  // The document is parsed again from its first byte into an emptied tree: the tree kept for display
  // still names the boxes of the layout that was stopped, and a parse into it would add a second copy.
  DocumentRecord* record = &frame->docSet.first;
  if ((record->flags & DOC_KEPT_TREE) != 0) Doc_ResetDocTree(&record->tree);
  // The frame shows the document it opens, a frame kept hidden for reuse among them.
  frame->flags &= ~FRAME_HIDDEN;
  Frm_ApplySettings(frame);
  frame->flags &= ~FRAME_RESTORE_PARSE;
  if (frame->itemStore == nullptr || !Sub_StartItemStore(frame->itemStore)) return 0;
  if (!View_StartLayout(&frame->view)) {
    Sub_ResetItemStore(frame->itemStore, 0);
    return 0;
  }
  if (!Doc_OpenFrameDocument(&frame->docSet, frame->currentLoad)) {
    View_StopLayout(&frame->view);
    Sub_ResetItemStore(frame->itemStore, 0);
    return 0;
  }
  BrowserInstance* browser = BrowserOf(frame);
  ParseDriver* driver = Doc_GetParseDriver(&frame->docSet);
  if (parseState != nullptr && driver != nullptr && browser != nullptr) {
    // The document's parse driver takes the load's known type and settles the charset.
    Ldr_ParseDriverStart(driver, &browser->parseSettings, frame->currentLoad, parseState);
    // The driver has to be started, given its type and run before its charset can be asked for.
    Ldr_ParseDriverSetType(driver);
    Ldr_ParseDriverRun(driver);
    CsSelect charset;
    Ldr_ParseDriverGetCharset(driver, &charset);
    Doc_SetFrameCharset(&frame->docSet, &charset);
  }
  frame->flags = (frame->flags & ~FRAME_DOC_COMPLETE) | FRAME_DOC_OPEN;
  CountWork(frame, 1);
  PostDocumentOpened(frame, reopen ? 0 : 1);
  if (reopen || parseState != nullptr) View_ArmPositionRestore(&frame->view);
  Brw_ScriptCalls()->runFrameHookOnce(frame);
  return 1;
}

// Rebuilds the presentation of the current document and keeps its load. The old observer, store
// and layout are stopped before new ones start; on failure the frame is left without an open
// document and 0 is returned.
int32_t Frm_ReopenDocument(FrameRecord* frame) {
  DocItemStore* store = frame->itemStore;
  if (frame->contentObserver != nullptr) Obs_Stop(frame->contentObserver);
  if (store != nullptr) Sub_MarkStoreFinishing(store);
  // Settles the old opening's work count before the new opening adds its own. If the document was
  // already complete this returns at once.
  Frm_FinishDocument(frame);
  if (store != nullptr) Sub_SuspendItemStore(store, 0x40000);
  Obs_Drop(frame, 2);
  View_StopLayout(&frame->view);
  if (store != nullptr) Sub_ResetItemStore(store, 1);
  frame->flags &= ~(FRAME_DOC_OPEN | FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE | STOP_DOCUMENTS | STOP_SUSPEND);
  frame->focusedNode = frame->previousFocusedNode = nullptr;
  frame->pendingFocusItem = nullptr;
  // The first stage that fails skips those after it, and the branch then stops the layout and
  // resets the store whichever stage it was.
  if (store == nullptr || !Sub_StartItemStore(store) || !View_StartLayout(&frame->view) || !Doc_AttachFrameObserver(frame)) {
    View_StopLayout(&frame->view);
    if (store != nullptr) Sub_ResetItemStore(store, 0);
    return 0;
  }
  frame->flags = (frame->flags & ~FRAME_DOC_COMPLETE) | FRAME_DOC_OPEN;
  CountWork(frame, 1);
  Brw_ScriptCalls()->runFrameHookOnce(frame);
  return 1;
}

// Moves to another place in the document on display without loading it again. Returns 0, or -6
// when there is no current load or its fragment cannot be set.
int32_t Frm_ShowSameDocument(FrameRecord* frame, const LoadRequest* request) {
  WindowRecord* window = frame->window;
  HistoryList* history = window != nullptr ? window->history : nullptr;
  if (history != nullptr) Hist_SameDocument(history, frame, request);
  LoadHandle* current = frame->currentLoad;
  if (current == nullptr) return -6;
  if (!Req_SetHandleFragmentText(current, request->fragment, request->fragmentCharset)) return -6;
  // The load keeps its own history step mark unless the request brings one.
  const uint32_t keep = (request->flags & LOAD_HISTORY_STEP) != 0 ? 0 : current->requestFlags & LOAD_HISTORY_STEP;
  // Bits 12 to 23 come from the request and the rest stay: 0x123456 with a request of 0xabc001
  // becomes 0xabc456, before the kept mark is added.
  current->requestFlags = (current->requestFlags & ~0xfff000u) | (request->flags & 0xfff000u) | keep;
  bool newEntry = false;
  if (history != nullptr) {
    if ((request->flags & LOAD_HISTORY_RESTORE) != 0) {
      // A restore goes back to an existing entry, a frame with a navigation id is first shown
      // under it, and any other move updates the entry.
      Hist_RestoreEntry(history, frame);
    } else if (frame->navigationId != 0) {
      Hist_FrameShown(history, frame);
      Hist_RestoreEntry(history, frame);
      newEntry = true;
      frame->navigationId = 0;
    } else {
      Hist_UpdateEntry(history, frame);
    }
  }
  BrowserInstance* browser = BrowserOf(frame);
  // This content class is presented anew instead of being scrolled. Reopening restarts the layout,
  // so for a history restore the position is read before it and set again after it.
  if (TypeHas(frame, CurrentType(frame), MIME_CLASS_WML)) {
    frame->flags &= ~STOP_LOADS;
    int32_t x = 0, y = 0, mode = 0;
    const bool restore = (request->flags & LOAD_HISTORY_RESTORE) != 0;
    if (restore) View_GetPosition(&frame->view, &x, &y, &mode);
    Frm_ReopenDocument(frame);
    if (restore && !newEntry) View_SetPosition(&frame->view, x, y, mode);
    View_ResetFocusTarget(&frame->view);
    View_ArmPositionRestore(&frame->view);
    Brw_PostFrameEvent(browser, frame, 1);
    return 0;
  }
  Brw_PostFrameEvent(browser, frame, 1);
  View_ScrollToFragment(&frame->view, 1);
  return 0;
}

// Does its work once per opening, guarded by FRAME_DOC_COMPLETE: it records the visit, takes back
// the work count and starts the refresh clock. Several paths may therefore call it freely.
void Frm_FinishDocument(FrameRecord* frame) {
  if ((frame->flags & FRAME_DOC_COMPLETE) != 0) return;
  if (frame->itemStore != nullptr) Sub_MarkStoreComplete(frame->itemStore);
  View_SetPendingAnchor(&frame->view, -1);
  if (frame->caption == nullptr) Frm_SetCaptionText(frame, nullptr, 0);
  WindowRecord* window = frame->window;
  LoadHandle* current = frame->currentLoad;
  bool record = current != nullptr && window != nullptr;
  // The flag tells that the window is the larger record, which makes the cast valid; its switch
  // then decides whether visits are recorded.
  if (record && (window->flags & WINDOW_RESTRICTED) != 0)
    record = (reinterpret_cast<RestrictedWindowRecord*>(window)->visitSwitch & 0x2) != 0;
  if (record) {
    LoadEntry* entry = Frm_LoadEntry(current);
    VisitInfo info = {};
    info.flags = window->topFrame == frame ? 3 : 1;
    info.requestFlags = static_cast<int32_t>(current->requestFlags);
    info.entry = entry;
    TimeStamp now = {};
    Time_Now(&now);
    // Milliseconds from whole days and the time of day: day 2 at 5000 gives 172805000. The 64-bit
    // cast comes before the multiplication because 25 days already exceed 32 signed bits.
    info.visitTime = static_cast<int64_t>(now.day) * 86400000 + now.milliseconds;
    VisitedStore* store = window->windowClass != nullptr ? &window->windowClass->visited : nullptr;
    if (store != nullptr && entry != nullptr && entry->url != nullptr) {
      // When the load ended at another address than it began with, the first one is recorded as
      // well, without a caption and with flag 4: a top frame's 3 becomes 7.
      if (entry->firstUrl != nullptr && entry->firstUrl != entry->url) {
        VisitInfo source = info;
        source.flags |= 4;
        source.url = entry->firstUrl;
        source.caption = nullptr;
        source.captionCharset = -1;
        Visit_Record(store, &source);
      }
      info.url = entry->url;
      info.caption = frame->caption;
      info.captionCharset = 35;
      Visit_Record(store, &info);
    }
  }
  frame->flags |= FRAME_DOC_COMPLETE;
  CountWork(frame, -1);
  // Relayout and refresh the boxes, once the document handler has built them: the frame's document
  // often completes before the handler's build walk has run, and a layout marked parsed and complete
  // over a tree still to come passes for a finished one, so that the boxes built after it lose their
  // images (a list marker's, an object's).
  if ((frame->view.layout.flags & LAYOUT_PARSED) != 0) Box_RelayoutAndRefresh(&frame->view.layout);
  // Bit 0x2 arms the timed refresh that Frm_Step checks; a negative delay means there is none.
  if (frame->refreshDelay >= 0) {
    frame->finishTick = static_cast<int32_t>(Port_GetTicks());
    frame->finishFlags |= 0x2;
  }
  frame->finishFlags |= 0x1;
}

// Posts event 3 for a document being left and 2 otherwise, after settling which frame of the
// window is active.
int32_t Frm_NotifyDocumentState(FrameRecord* frame, int32_t leaving) {
  WindowRecord* window = frame->window;
  if (window == nullptr) return 0;
  if (window->previousActiveFrame == frame) {
    window->previousActiveFrame = nullptr;
    if (!leaving) Frm_SetActiveFrame(window, frame);
  } else if (leaving && window->activeFrame == frame) {
    Frm_SetActiveFrame(window, nullptr);
  }
  // The focus moves here only if no frame is active or the active one and this frame are on one
  // line of descent, and only if the present focus frame is missing, cannot be activated or lies
  // outside the active frame's line.
  if (!leaving && (window->activeFrame == nullptr || Frm_IsAncestorOrSelf(window->activeFrame, frame))) {
    FrameRecord* focus = window->focusFrame;
    if (focus == nullptr || !Frm_CanActivate(focus) ||
        (window->activeFrame != nullptr && !Frm_IsAncestorOrSelf(window->activeFrame, focus)))
      Frm_FocusElement(window, frame, frame->focusedNode, 0, 0, 0);
  }
  return Brw_PostDocumentEvent(BrowserOf(frame), frame, leaving ? 3 : 2);
}

// The frame owns a copy and the caller keeps its text. Null shows an empty caption but leaves the
// field null, so it still reads as having no caption. If the copy cannot be made, the old caption
// stays.
void Frm_SetCaptionText(FrameRecord* frame, MemHandle text, intptr_t /*extra*/) {
  if ((frame->flags & FRAME_NO_CAPTION) != 0) return;
  MemHandle caption = text != nullptr ? Str_DupHandle(text) : Str_NewHandle("", 0, 0);
  if (caption == nullptr) return;
  if (frame->caption != nullptr) Mem_FreeHandle(frame->caption);
  frame->caption = nullptr;
  Gfx_FrameSetCaption(frame, reinterpret_cast<intptr_t>(caption), 0);
  if (text != nullptr) frame->caption = caption;
  else Mem_FreeHandle(caption);
}

// A host-driven window's top frame is laid out again only under the host's lock, and only while no
// frame is active; other frames are laid out directly.
int32_t Frm_RefreshView(FrameRecord* frame) {
  WindowRecord* window = frame->window;
  if (window != nullptr && window->topFrame == frame && (window->flags & WINDOW_HOST_DRIVEN) != 0) {
    Brw_ViewHostCalls()->lock(window->controlGlue);
    if (window->activeFrame == nullptr) View_Relayout(&frame->view);
    Brw_ViewHostCalls()->unlock(window->controlGlue);
    return 1;
  }
  View_Relayout(&frame->view);
  return 1;
}

void Frm_ClearDocument(FrameRecord* frame, int32_t mode) { ClearDocument(frame, mode, true); }

namespace {

// Frm_ClearDocument's work. Mode 2 without hide keeps the frame shown and bound to its element: the
// document it keeps is about to be opened again in it.
void ClearDocument(FrameRecord* frame, int32_t mode, bool hide) {
  // Mode 0 gives up the frame's content for good, mode 1 makes room for a following document, and
  // mode 2 keeps the load so that the document can be opened again. A frame already hidden has
  // nothing left to clear in mode 2.
  if (mode == 2 && hide && (frame->flags & FRAME_HIDDEN) != 0) return;
  BrowserInstance* browser = BrowserOf(frame);
  FrameManager* manager = frame->manager;
  DocItemStore* store = frame->itemStore;
  // Comes first because recording the visit and the work count need the load and the caption,
  // which are released further down.
  Frm_FinishDocument(frame);
  if (manager != nullptr && manager->docClosingHook != nullptr) manager->docClosingHook(frame, mode);
  if (store != nullptr) Sub_DropFrameScripts(store, mode);
  if (browser != nullptr) Plg_ReleaseFrameInstances(&browser->plugins, frame);
  Obs_Drop(frame, mode);
  frame->flags &= ~0x8000;
  View_StopLayout(&frame->view);
  if (mode != 2) {
    Doc_CloseAllDocs(&frame->docSet);
    Frm_FreeElementRecords(frame, 1);
    if (store != nullptr) Sub_ResetItemStore(store, 0);
    frame->loadPolicy = manager != nullptr ? manager->sheetPolicy : FRM_DEFAULT_SHEET_POLICY;
    if (frame->preferredTitle != nullptr) Atom_Release(frame->preferredTitle);
    frame->preferredTitle = nullptr;
    if (frame->refreshUrl != nullptr) Atom_Release(frame->refreshUrl);
    frame->refreshUrl = nullptr;
  } else {
    // This branch leaves the load, the preferred title and the refresh address alone for the
    // reopening.
    Doc_DestroyAllDocs(&frame->docSet);
    if (store != nullptr) Sub_ResetItemStore(store, 1);
  }
  if (frame->selectedTitle != nullptr) Atom_Release(frame->selectedTitle);
  frame->selectedTitle = nullptr;
  frame->flags &= ~FRAME_DOC_OPEN;
  // The load is reported done while its handle is still valid and freed only after the documents
  // using it are closed.
  if (mode != 2 && frame->currentLoad != nullptr) {
    Frm_ReportLoadDone(frame);
    Req_FreeHandle(frame->currentLoad);
    frame->currentLoad = nullptr;
    frame->currentInitiator = InitiatorInfo{};
  }
  // A pending load that asks for it inherits the attachments. With no pending set the whole set
  // changes hands and the current slot is zeroed, so that it has one owner.
  if (mode == 1 && frame->pendingLoad != nullptr &&
      (frame->pendingLoad->requestFlags & (LOAD_KEEP_ATTACHMENTS | LOAD_HISTORY_RESTORE)) != 0) {
    if (frame->currentAttachments != 0) {
      if (frame->pendingAttachments == 0) {
        frame->pendingAttachments = frame->currentAttachments;
        frame->currentAttachments = 0;
      } else {
        // Without replace, records the pending load already has win over the old document's.
        Frm_MoveAttachments(frame, frame->currentAttachments, frame->pendingAttachments, 0);
      }
    }
  } else if (mode != 2 && frame->currentAttachments != 0) {
    Frm_FreeAttachmentSet(frame, frame->currentAttachments);
    frame->currentAttachments = 0;
  }
  if (mode == 0) {
    if (manager != nullptr && manager->stopLoadHook != nullptr) manager->stopLoadHook(frame, 0, 0);
    else Frm_StopLoad(frame, 0);
  }
  if ((frame->flags & FRAME_FRAMESET_LAID_OUT) != 0) Frm_ClearFramesetCells(frame);
  if (mode == 2 && hide) {
    // The hidden frame lets go of its element, and FRAME_HIDDEN keeps Frm_Step idle until
    // Frm_OpenDocument shows the frame again.
    frame->elementNode = nullptr;
    frame->elementItem = nullptr;
    frame->flags = (frame->flags & ~FRAME_FRAMESET_HOLDER) | FRAME_HIDDEN;
  }
  if (browser != nullptr) Brw_CancelForFrame(browser, frame, 0);
  frame->focusedNode = frame->previousFocusedNode = nullptr;
  frame->pendingFocusItem = nullptr;
  if (mode != 2) {
    if (frame->caption != nullptr) Mem_FreeHandle(frame->caption);
    frame->caption = nullptr;
    // The base target is the cleared document's: the document that replaces it names its own.
    if (frame->baseTarget != nullptr) Atom_Release(frame->baseTarget);
    frame->baseTarget = nullptr;
  }
  if (mode == 0) {
    if (frame->name != nullptr) Atom_Release(frame->name);
    frame->name = nullptr;
    return;
  }
  // The setter both blanks the displayed caption and frees the stored one, which the block above
  // leaves alone in this mode.
  if (mode == 2) Frm_SetCaptionText(frame, nullptr, 0);
  // Drops the adjustments made for the old content; the next Frm_ApplySettings makes them anew.
  if (frame->window != nullptr) frame->settings = frame->window->settings;
}

}  // namespace
