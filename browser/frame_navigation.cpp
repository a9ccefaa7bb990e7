// Frame navigation, first half: asking the host, the same-document test, opening the load and
// parking it as the frame's pending load, reporting load states, stopping loads and frames, blank
// pages and in-memory loads, reloads of a subtree.
#include <cstring>

#include "browser/browser.h"
#include "browser/history_list.h"
#include "urlmime/url.h"
#include "foundation/text/str_handle.h"

namespace {

// Null for a frame without a window, so callers that go on to read through the result test it
// first.
BrowserInstance* BrowserOf(FrameRecord* frame) { return frame->window != nullptr ? frame->window->browser : nullptr; }
// A null handle counts as not silent.
bool Silent(LoadHandle* handle) { return handle != nullptr && (handle->requestFlags & LOAD_SILENT) != 0; }
void ClearInitiator(InitiatorInfo* info) { *info = InitiatorInfo{}; }
// A load manager set on the frame's manager wins over the browser's own; null when the frame can
// reach neither.
LoadManager* LoadManagerOf(FrameRecord* frame) {
  if (frame->manager != nullptr && frame->manager->loadManager != nullptr) return frame->manager->loadManager;
  BrowserInstance* browser = BrowserOf(frame);
  return browser != nullptr ? &browser->loadManager : nullptr;
}

// The stop of a pending load through the manager's slot when it is set.
void StopPending(FrameRecord* frame, int32_t reason, int32_t extra) {
  // The hook replaces Frm_StopLoad altogether, and extra reaches only the hook; the default path
  // drops it.
  if (frame->manager != nullptr && frame->manager->stopLoadHook != nullptr)
    frame->manager->stopLoadHook(frame, reason, extra);
  else
    Frm_StopLoad(frame, reason);
}

// Each +1 for a pending handle needs a later -1 for the same handle. Both go through the same
// silent test, so a handle's LOAD_SILENT bit must not change while it is pending, or the window's
// count goes out of balance.
void CountPendingIn(FrameRecord* frame, LoadHandle* handle, int32_t delta) {
  if (!Silent(handle) && frame->window != nullptr) Frm_LoadProgress(frame->window, delta, frame, handle, 2);
}

}  // namespace

bool Frm_SameFragment(const LoadHandle* handle, const LoadRequest* request) {
  // With at least one side null, the pointers are equal only when both are null: no fragment
  // matches no fragment, and nothing else.
  if (handle->fragment == nullptr || request->fragment == nullptr) return handle->fragment == request->fragment;
  MemHandle text = Req_GetHandleFragment(handle);  // the handle keeps its fragment escaped
  // A fragment that cannot be fetched counts as different.
  if (text == nullptr) return false;
  const bool same = Str_HandleEquals(text, request->fragment) != 0;
  Mem_FreeHandle(text);
  return same;
}

// Brings the frame's switches into line with the window's, then writes them into the request's
// flags. The frame must have a window.
void Frm_BeforeNavigate(FrameRecord* frame, LoadRequest* request) {
  WindowRecord* window = frame->window;
  // The cookie and referrer switches follow the window's settings.
  const int32_t switches = 0x600;
  // Only the bits 0x200 and 0x400 are replaced; the frame's others stay. With the frame at 0x201
  // and the window at 0x400, the frame ends at 0x401.
  frame->settings.words[SET_FLAGS] =
      (frame->settings.words[SET_FLAGS] & ~switches) | (window->settings.words[SET_FLAGS] & switches);
  Frm_SyncSwitches(frame);
  FrameManager* manager = frame->manager;
  // A manager with this hook decides the request's flags alone: none of the adjustments below are
  // made.
  if (manager != nullptr && manager->beforeNavigateHook != nullptr) {
    manager->beforeNavigateHook(frame, request);
    return;
  }
  if ((window->flags & WINDOW_NO_CACHE) != 0) request->flags |= LOAD_NO_CACHE;
  // Read again only now, because the hooks run by Frm_SyncSwitches are given the frame and may
  // change its settings.
  const int32_t settings = frame->settings.words[SET_FLAGS];
  // The settings bits permit while the request bits forbid, hence the inversion. Both branches
  // write, so whatever the request carried in these two flags is overwritten.
  if ((settings & 0x200) != 0) request->flags &= ~LOAD_NO_REFERRER;
  else request->flags |= LOAD_NO_REFERRER;
  if ((settings & 0x400) != 0) request->flags &= ~LOAD_NO_COOKIES;
  else request->flags |= LOAD_NO_COOKIES;
}

// The manager's hook runs before the frame's own load hooks, so the latter see what the manager
// has set.
void Frm_SyncSwitches(FrameRecord* frame) {
  FrameManager* manager = frame->manager;
  if (manager != nullptr && manager->beforeSettingsHook != nullptr) manager->beforeSettingsHook(frame);
  if (frame->loadHooks != nullptr && frame->loadHooks->beforeSettings != nullptr) frame->loadHooks->beforeSettings(frame);
}

int32_t Frm_RequestNavigation(FrameRecord* frame, FrameRecord* sourceFrame, LoadRequest* request, intptr_t navFlags,
                              const InitiatorInfo* initiator) {
  if (frame == nullptr || request == nullptr || frame->window == nullptr) return 0;
  BrowserInstance* browser = BrowserOf(frame);
  // A restricted window's queue gets the frame and the address alone. The request's flags are not
  // carried, so Frm_BeforeNavigate is skipped, and the source frame, navFlags and initiator are
  // dropped.
  if ((frame->window->flags & WINDOW_RESTRICTED) == 0) {
    Frm_BeforeNavigate(frame, request);
    return Brw_PostNavigate(browser, frame, sourceFrame, request, navFlags, 0, initiator) != 0 ? 1 : 0;
  }
  // The queue takes its own reference on the URL; the request is used up as a posted one would be.
  RestrictedNavigation record = {reinterpret_cast<intptr_t>(frame), request->url, nullptr, 0, nullptr, 1, 0};
  int32_t posted = Brw_PostRestrictedNavigation(browser, 0, &record);
  // Must follow the post, since the record borrows request->url.
  Req_Dispose(request);
  return posted != 0 ? 1 : 0;
}

int32_t Frm_RequestOpenWindow(FrameRecord* frame, Atom targetName, intptr_t features, LoadRequest* request,
                              const InitiatorInfo* initiator) {
  if (frame == nullptr || request == nullptr) return 0;
  Frm_BeforeNavigate(frame, request);
  return Brw_PostOpenWindow(BrowserOf(frame), frame, targetName, request->url, 0, request, features, nullptr, initiator,
                            nullptr) != 0
             ? 1
             : 0;
}

// Answers 1 when the request can be met within the document already shown, 0 when it needs a load.
// It is not a pure test: a step back may set a bit in savedFlags.
int32_t Frm_IsSameDocument(FrameRecord* frame, const LoadRequest* request) {
  if (frame == nullptr || request == nullptr || frame->currentLoad == nullptr) return 0;
  BrowserInstance* browser = BrowserOf(frame);
  LoadEntry* entry = Frm_LoadEntry(frame->currentLoad);
  if (browser == nullptr || entry == nullptr) return 0;
  const int32_t f = static_cast<int32_t>(request->flags);
  const int32_t kind = f & LOAD_KIND_MASK;
  const bool history = (f & LOAD_HISTORY_STEP) != 0;
  const bool fragment = request->fragment != nullptr;
  const int32_t type = Req_GetContentType(frame->currentLoad);
  // WML documents are decided wholly in this branch. Their addresses are compared by
  // Url_EqualHandles, not by identity, and a request without a fragment can still stay in the
  // document.
  if (type >= 0 && Mime_GetFlags(&browser->mime, type, MIME_CLASS_WML) != 0) {
    if (!Url_EqualHandles(&browser->schemes, request->url, entry->url, 127)) return 0;
    if ((f & LOAD_HISTORY_RESTORE) != 0 && kind != 0x500) return 0;
    if ((f & LOAD_KEEP_ATTACHMENTS) != 0) return 0;
    // For example, flags 0x2000 without a fragment and without a history step give 0, while the
    // same flags with a fragment go on to the last test.
    if (!history && (f & 0x42000) != 0 && !fragment) return 0;
    if (history && (f & LOAD_NEEDS_FRAGMENT) != 0 && !fragment) return 0;
    return kind != 0x200 ? 1 : 0;
  }
  // The mark goes into savedFlags while the test reads flags, so the answer stays 0 until the bit
  // has reached flags.
  if ((f & LOAD_HISTORY_BACK) != 0 && (frame->flags & FRAME_HISTORY_SEEN) == 0) {
    frame->savedFlags |= FRAME_HISTORY_SEEN;
    return 0;
  }
  // For other documents the address must be the very same atom and a fragment must be given; the
  // plain address again means a load.
  if (request->url != entry->url || !fragment) return 0;
  if ((f & LOAD_HISTORY_RESTORE) != 0 || (request->flags2 & 0x1) != 0) return 0;
  // With this flag, asking for the fragment already shown means a load, while a different fragment
  // may still stay in the document.
  if ((f & LOAD_KEEP_ATTACHMENTS) != 0 && Frm_SameFragment(frame->currentLoad, request)) return 0;
  const int32_t scheme = Url_SchemeIdOf(&browser->schemes, request->url);
  // Schemes other than 0 and 1 are settled here, before the history and body tests below.
  if (scheme != 0 && scheme != 1) return 1;
  if (history) return 0;
  if (request->method == 3) {
    if (entry->method != 3) return 0;
    // Having a body must agree on both sides before the bodies are compared, so the comparison
    // below never gets one null and one real body.
    if ((request->body == nullptr) != (entry->body == nullptr)) return 0;
    if (request->body != nullptr && !Fenc_EqualPostBodies(request->body, entry->body)) return 0;
  }
  return 1;
}

// *started says that a load was parked on the frame, not that the requested one opened: a blank
// page standing in for a failed load gives *started 1 together with the error code. A navigation
// settled by the filter or within the document returns with *started 0.
int32_t Frm_Navigate(FrameRecord* frame, LoadRequest* request, const InitiatorInfo* initiator, intptr_t navigationId,
                     int32_t* started) {
  *started = 0;
  if (navigationId != 0) frame->navigationId = navigationId;
  BrowserInstance* browser = BrowserOf(frame);
  int32_t code = 0;
  // The document handler's navigation filter comes first (the javascript: addresses): it sees the
  // frame's observer while that is attached, and the address with its load flags and the address of
  // the document that asked for it.
  const DocObserver* observer = static_cast<const DocObserver*>(frame->contentObserver);
  const JavascriptUrlHook filter =
      Doc_GetNavigationFilter(observer, browser != nullptr ? &browser->defaultDocHandler : nullptr);
  if (filter != nullptr) {
    const bool attached = observer != nullptr && observer->handler != nullptr;
    const NavigationObserver shown =
        attached ? NavigationObserver{observer->handler,
                                      {reinterpret_cast<intptr_t>(observer->record),
                                       reinterpret_cast<intptr_t>(observer->tree)},
                                      observer->frame}
                 : NavigationObserver{};
    const NavigationAddress address{request->url, static_cast<int32_t>(request->flags), request->referrer};
    int32_t proceed = 0;
    code = filter(attached ? &shown : nullptr, frame, &address, initiator, &proceed);
    // The filter can end the navigation with any code, even 0. No load error is posted here. When
    // it lets the navigation proceed, its code is dropped and set anew below.
    if (code == -6 || !proceed) {
      frame->navigationId = 0;
      return code == -6 ? -6 : code;
    }
  }
  if ((request->flags2 & 0x2) != 0) {
    code = Frm_ShowSameDocument(frame, request);
    if (code == 0) return 0;
  } else {
    LoadHandle* handle = nullptr;
    FrameManager* manager = frame->manager;
    code = manager != nullptr && manager->openLoadHook != nullptr ? manager->openLoadHook(frame, request, &handle)
                                                                   : Req_Open(LoadManagerOf(frame), request, &handle);
    if (code == 0 && handle != nullptr) {
      // The old loads are stopped only once the new handle is open, so a failed open does not by
      // itself disturb them.
      if ((handle->requestFlags & LOAD_STOP_DOCUMENTS) != 0) Doc_StopAllDocs(&frame->docSet);
      Frm_Stop(frame, STOP_LOADS, 0);
      // A history step shows the document again under the type it was shown under.
      if (navigationId != 0 && (request->flags & LOAD_HISTORY_STEP) != 0 && frame->window != nullptr) {
        const int32_t type =
            Hist_SavedContentType(frame->window->history, static_cast<ArenaHandle>(navigationId), frame);
        if (type >= 0) Req_SetContentType(handle, type, 1);
      }
      Frm_SetPendingLoad(frame, handle);
      // Must come after Frm_SetPendingLoad, which clears pendingInitiator.
      Brw_CopyInitiator(&frame->pendingInitiator, initiator);
      *started = 1;
      return 0;
    }
    // An open that reports success without a handle is a failure too; left at 0, the code would
    // tell the caller that all went well.
    if (code == 0) code = -1;
    // A frame of an element keeps a document in place of the one that failed.
    if (code != -6 && (frame->flags & FRAME_ELEMENT_OWNED) != 0 && Frm_ShowBlank(frame, nullptr, LOAD_SILENT) == 0) {
      frame->savedFlags |= FRAME_KEEP_SUBTREE;
      *started = 1;
    }
  }
  // Code -5 goes back to the caller without a posted error.
  if (code != -5)
    Brw_PostLoadError(browser, frame, code, -1, request->url, request->flags & 0xfff000, 0, 1);
  frame->navigationId = 0;
  return code;
}

// The frame takes the handle over: Frm_StopLoad or Frm_ReplacePendingLoad frees it later. The
// earlier pending load is stopped first, while pendingLoad still names it, so that its count is
// taken back and its handle freed.
void Frm_SetPendingLoad(FrameRecord* frame, LoadHandle* handle) {
  StopPending(frame, 1, 0);
  frame->savedFlags |= frame->flags & (FRAME_INLINE | FRAME_HAS_VIEW_KEY | FRAME_FRAMESET_CELL | FRAME_INLINE_PLAIN);
  frame->pendingLoad = handle;
  // -1 means that no state has been reported yet, which lets the report at the end post the new
  // entry's phase.
  frame->pendingLoadState = -1;
  ClearInitiator(&frame->pendingInitiator);
  frame->pendingLoadHooks = nullptr;
  if (!Silent(handle)) {
    CountPendingIn(frame, handle, 1);
    Brw_PostFrameEvent(BrowserOf(frame), frame, 0);
  }
  Frm_ReportLoadState(frame, 1, 0);
}

// Swaps the handle without a stop, so the navigation id, initiator, load hooks and attachments of
// the pending navigation carry over to the new handle.
void Frm_ReplacePendingLoad(FrameRecord* frame, LoadHandle* handle, int32_t closeOld) {
  LoadHandle* old = frame->pendingLoad;
  if (old == nullptr) {
    Frm_SetPendingLoad(frame, handle);
    return;
  }
  frame->pendingLoadState = -1;
  // The new load is counted before the old one is taken off, so the window's count does not dip in
  // between.
  CountPendingIn(frame, handle, 1);
  CountPendingIn(frame, old, -1);
  if (closeOld) Req_CloseHandleSource(old);
  Req_FreeHandle(old);
  frame->pendingLoad = handle;
  Frm_ReportLoadState(frame, 1, 0);
}

void Frm_StopLoad(FrameRecord* frame, int32_t reason) {
  LoadHandle* handle = frame->pendingLoad;
  if (handle == nullptr) return;
  // Has to run while pendingLoad and its state are still in place, as the report reads both.
  Frm_ReportLoadState(frame, 1, 1);
  CountPendingIn(frame, handle, -1);
  // Reason 6 gives up the frame's handle but leaves its source open.
  if (reason != 6) Req_CloseHandleSource(handle);
  Req_FreeHandle(handle);
  frame->pendingLoad = nullptr;
  frame->pendingLoadState = -1;
  ClearInitiator(&frame->pendingInitiator);
  frame->pendingLoadHooks = nullptr;
  if (frame->navigationId != 0) {
    if (frame->window != nullptr && frame->window->awaitedNavigation == frame->navigationId)
      frame->window->awaitedNavigation = 0;
    frame->navigationId = 0;
  }
  if (frame->pendingAttachments != 0) {
    Frm_FreeAttachmentSet(frame, frame->pendingAttachments);
    frame->pendingAttachments = 0;
  }
  // Reason 1 is Frm_SetPendingLoad making room for the next load, so the element is not done yet.
  if (reason != 1) Frm_NotifyElementDone(frame);
}

void Frm_StopLoadHook(FrameRecord* frame, int32_t reason) { StopPending(frame, reason, 0); }

void Frm_ReportLoadState(FrameRecord* frame, int32_t pending, int32_t force) {
  LoadHandle* handle = pending ? frame->pendingLoad : frame->currentLoad;
  if (handle == nullptr) return;
  LoadEntry* entry = Frm_LoadEntry(handle);
  if (entry == nullptr || entry->url == nullptr) return;
  // A reference, so that the assignment at the end updates the frame's own field.
  int32_t& stored = pending ? frame->pendingLoadState : frame->currentLoadState;
  // A forced report becomes 6 only if some state was reported before. With stored at 2 it posts 6;
  // with stored at -1 and the entry in phase 3 it posts 3.
  int32_t code = force && stored != -1 ? 6 : entry->phase;
  // 6, 7 and 8 are final: nothing more is posted until the stored state is reset, so stopping
  // twice reports once.
  if (code == -1 || code == stored || stored == 6 || stored == 7 || stored == 8) return;
  Brw_PostLoadState(BrowserOf(frame), frame, code, entry->url);
  stored = code;
}

void Frm_ReportLoadDone(FrameRecord* frame) {
  LoadHandle* handle = frame->currentLoad;
  if (handle == nullptr) return;
  Frm_ReportLoadState(frame, 0, 1);
  if ((frame->flags & FRAME_LOAD_REPORTED) == 0) {
    // The flag lets the window's count drop once per load, however often this is called. It is set
    // for silent loads too, though they are not counted.
    frame->flags |= FRAME_LOAD_REPORTED;
    if (!Silent(handle) && frame->window != nullptr) Frm_LoadProgress(frame->window, -1, frame, handle, 0);
  }
  Req_CloseHandleSource(handle);
}

void Frm_NotifyElementDone(FrameRecord* frame) {
  if (frame->elementNode == nullptr || frame->parent == nullptr) return;
  FrameRecord* owner = frame->parent;
  // An inline frame's item belongs to its direct parent. Other frames climb from the parent to the
  // nearest ancestor holding the frameset, past any nested ones between.
  if ((frame->flags & FRAME_INLINE) == 0)
    while (owner != nullptr && (owner->flags & FRAME_FRAMESET_HOLDER) == 0) owner = owner->parent;
  if (owner != nullptr && owner->itemStore != nullptr) Node_MarkFrameLoaded(owner->itemStore, frame);
}

// The causes are also kept as bits in the frame's flags. The pending load goes first, then what
// the current load has shown; keepComplete leaves out Frm_FinishDocument.
void Frm_Stop(FrameRecord* frame, int32_t causes, int32_t keepComplete) {
  frame->flags |= causes;
  if ((causes & STOP_LOADS) != 0) {
    if (frame->manager != nullptr && frame->manager->stopLoadHook != nullptr)
      frame->manager->stopLoadHook(frame, 2, keepComplete);
    else
      Frm_StopLoad(frame, 2);
  }
  if (frame->currentLoad != nullptr) {
    if ((causes & STOP_DOCUMENTS) != 0) {
      Doc_StopAllDocs(&frame->docSet);
      if (frame->contentObserver != nullptr) Obs_Stop(frame->contentObserver);
      if (!keepComplete) Frm_FinishDocument(frame);
    }
    if ((causes & STOP_LOADS) != 0) Frm_ReportLoadDone(frame);
    if (frame->itemStore != nullptr) Sub_StopItemStore(frame->itemStore, causes);
  }
  if ((frame->flags & FRAME_NOTIFY_PENDING) != 0) {
    // Cleared before the hook runs, so a stop made from inside the hook does not notify again.
    frame->flags &= ~FRAME_NOTIFY_PENDING;
    frame->pendingFocusItem = nullptr;
    if (frame->manager != nullptr && frame->manager->notifyHook != nullptr)
      frame->manager->notifyHook(frame, 2, static_cast<int32_t>(0x80000000u));
  }
}

void Frm_StopTree(FrameRecord* frame, int32_t causes) {
  if (frame == nullptr) return;
  FrameWalker walker;
  Frm_WalkBegin(&walker, frame);
  FrameRecord* f = nullptr;
  int32_t entering = 0, depthChange = 0;
  // Frames are stopped as the walk leaves them, so children stop before their parent.
  while (Frm_WalkNext(&walker, &f, &entering, 1, &depthChange))
    if (!entering) Frm_Stop(f, causes, 0);
}

// Returns 1 with the load parked as pending, 0 on failure. The body is left open: the caller ends
// it with Req_FinishBody, as Frm_ShowBlank does. The frame's earlier pending load is stopped even
// when this fails.
int32_t Frm_LoadData(FrameRecord* frame, Atom url, int32_t mimeCode, const uint8_t* bytes, int32_t length,
                     intptr_t charsetWord, int32_t loadFlags) {
  Frm_Stop(frame, STOP_LOADS, 0);
  LoadHandle* handle = nullptr;
  // A charset word of 0 or below forces no charset.
  const int32_t forced = charsetWord > 0 ? static_cast<int32_t>(charsetWord) : -2;
  if (Req_OpenData(LoadManagerOf(frame), url, mimeCode, forced, static_cast<uint32_t>(loadFlags), &handle) != 0 ||
      handle == nullptr)
    return 0;
  if (bytes != nullptr && !Req_AppendBody(handle, bytes, length)) {
    // The handle is not parked yet, so nothing else would free it.
    Req_FreeHandle(handle);
    return 0;
  }
  Frm_SetPendingLoad(frame, handle);
  return 1;
}

int32_t Frm_ShowBlank(FrameRecord* frame, Atom url, int32_t requestFlags) {
  Atom blank = nullptr;
  if (url == nullptr) {
    blank = Atom_InternCStr("about:blank");
    if (blank == nullptr) return -6;
    url = blank;
  }
  static const char BLANK_PAGE[] = "<html></html>";
  // 13 is the page's length without the closing zero: 6 for the opening tag and 7 for the closing
  // one.
  int32_t ok = Frm_LoadData(frame, url, 10, reinterpret_cast<const uint8_t*>(BLANK_PAGE), 13, 0, requestFlags);
  if (ok) Req_FinishBody(frame->pendingLoad);
  // Only the atom interned here is released; an address passed in stays the caller's.
  if (blank != nullptr) Atom_Release(blank);
  return ok ? 0 : -6;
}

// One frame's failure does not end the walk; the other branches still reload. -8 is recorded only
// over 0, while a later -6 replaces it.
int32_t Frm_ReloadTree(FrameRecord* frame, FrameRecord* sourceFrame, int32_t loadFlags, intptr_t spareWord,
                       int32_t reopen) {
  if (frame == nullptr) return 0;
  int32_t result = 0;
  FrameWalker walker;
  Frm_WalkBegin(&walker, frame);
  FrameRecord* f = nullptr;
  int32_t entering = 0, depthChange = 0;
  while (Frm_WalkNext(&walker, &f, &entering, 1, &depthChange)) {
    // A frame without a load is passed over and the walk goes on into its children.
    if (!entering || f->currentLoad == nullptr) continue;
    Frm_WalkReset(&walker);  // the first frame with a load in each branch reloads its subtree
    f->flags &= ~FRAME_RELOAD_MARK;
    LoadHandle* current = f->currentLoad;
    // A silent load is not sent through the host as a navigation: its document is opened again in
    // place, or a clone of its handle becomes the pending load.
    if (Silent(current)) {
      current->requestFlags |= LOAD_HISTORY_RESTORE;
      if (reopen) {
        if (!Frm_OpenDocument(f, nullptr, 1)) result = -6;
        continue;
      }
      LoadHandle* clone = Req_CloneHandle(current);
      if (clone == nullptr) {
        result = -6;
        continue;
      }
      Frm_SetPendingLoad(f, clone);
      continue;
    }
    LoadRequest request;
    // The added LOAD_HISTORY_RESTORE makes Frm_IsSameDocument answer 0 for documents other than
    // WML, so a fragment in the address does not turn the reload into a mere jump.
    if (Req_InitFromState(&request, static_cast<uint32_t>(loadFlags | LOAD_HISTORY_RESTORE), current) != 0) {
      result = -6;
      continue;
    }
    InitiatorInfo initiator = {};
    if (!Frm_RequestNavigation(f, sourceFrame, &request, spareWord, &initiator)) {
      Req_Dispose(&request);
      if (result == 0) result = -8;
    }
  }
  return result;
}

void Frm_RemoveElementFrame(FrameRecord* frame) {
  WindowRecord* window = frame->window;
  if (window != nullptr && window->history != nullptr) Hist_RemoveFrameEntries(window->history, frame);
  // Cleared before the teardown: with elementNode null, Frm_NotifyElementDone returns at once, so
  // a load stopped on the way does not mark the leaving element's item as done.
  frame->elementNode = nullptr;
  frame->elementItem = nullptr;
  if (window != nullptr) {
    // The window must not keep pointing at a frame that is about to be destroyed.
    if (window->activeFrame == frame) window->activeFrame = nullptr;
    if (window->previousActiveFrame == frame) window->previousActiveFrame = nullptr;
  }
  Frm_Unlink(frame, 1);
  Frm_DestroyTree(frame, 0);
}
