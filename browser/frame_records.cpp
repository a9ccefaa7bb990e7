// The frame manager and the life of a frame record: the pool of four, the browser, window and depth
// limits, creation that unwinds on failure, destruction, child and inline frames, reuse of kept
// children, frameset assembly and the removal of frames whose elements went away.
#include <cstring>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "paint/nav/nav_host.h"

namespace {

constexpr int32_t NOTIFY_SCOPE_BROWSER = 0;
// The frame scope is used when a notification concerns one frame, such as a limit reached in a
// parent. Host refusals use the browser scope and pass no frame.
constexpr int32_t NOTIFY_SCOPE_FRAME = 2;

// The upper bound is exclusive, because the address just past the last slot is not a pool record.
// Without a pool nothing counts as inside, and every record then came from the hook or the heap.
bool InPool(FrameManager* manager, FrameRecord* frame) {
  return manager->pool != nullptr && frame >= manager->pool && frame < manager->pool + FRM_POOL_SIZE;
}

// Gives a record back: a pool record becomes a free slot, any other goes to the release hook or the heap.
void ReleaseRecord(FrameManager* manager, FrameRecord* frame) {
  if (InPool(manager, frame)) {
    // Only the flags mark the slot free. The other fields keep their old contents until Frm_Create
    // overwrites the whole record on reuse.
    frame->flags = FRAME_FREE_SLOT;
  } else if (manager->releaseHook != nullptr) {
    // The release hook has to match the allocation hook that produced the block, so the two belong
    // together and should not change while frames outside the pool are alive.
    manager->releaseHook(frame);
  } else {
    Mem_Free(frame);
  }
}

// Walks the links rather than the records, so an empty list needs no special case and document
// order is kept. The child must not be in another list, as its sibling pointer is overwritten.
void AppendChild(FrameRecord* parent, FrameRecord* child) {
  child->parent = parent;
  child->nextSibling = nullptr;
  FrameRecord** link = &parent->firstChild;
  while (*link != nullptr) link = &(*link)->nextSibling;
  *link = child;
}

}  // namespace

// Resets the manager to defaults and then fills in what the caller supplies. Anything not assigned
// here, such as the allocation hooks and the subresources pointer, must be set afterwards and
// before the first Frm_Create, which reads them.
int32_t Frm_InitManager(FrameManager* manager, BrowserInstance* browser, FrameRecord* pool, LoadManager* loadManager,
                        DocumentPool* docPool, intptr_t viewParam, intptr_t extra) {
  *manager = FrameManager{};
  manager->browser = browser;
  manager->frameLimit = FRM_BROWSER_FRAME_LIMIT;
  manager->loadManager = loadManager;
  manager->docPool = docPool;
  manager->viewParam = viewParam;
  manager->extra = extra;
  manager->pool = pool;
  // Frm_Create recognises a free slot by this exact flag value, so the pool cannot be used until
  // each slot carries it. A null pool is allowed and sends every creation to the hook or the heap.
  for (int32_t i = 0; pool != nullptr && i < FRM_POOL_SIZE; ++i) pool[i].flags = FRAME_FREE_SLOT;
  manager->sheetPolicy = FRM_DEFAULT_SHEET_POLICY;
  return 1;
}

// Takes a record from the pool, the hook or the heap, in that order, and brings it to an empty,
// finished state. It tests only the window's frame count; the browser total and the depth are
// tested by Frm_CanCreate. The new frame points to its parent but is not in the parent's child
// list; callers append it.
FrameRecord* Frm_Create(FrameManager* manager, WindowRecord* window, FrameRecord* parent, intptr_t hostViewContext) {
  if (manager == nullptr || window == nullptr || window->frameCount >= window->frameLimit) return nullptr;
  BrowserInstance* browser = manager->browser;
  FrameRecord* frame = nullptr;
  for (int32_t i = 0; manager->pool != nullptr && i < FRM_POOL_SIZE; ++i) {
    if (manager->pool[i].flags == FRAME_FREE_SLOT) {
      frame = &manager->pool[i];
      break;
    }
  }
  if (frame == nullptr) {
    void* block = manager->allocHook != nullptr
                      ? manager->allocHook(sizeof(FrameRecord), manager->pool + FRM_POOL_SIZE, FRM_POOL_SIZE)
                      : Mem_Alloc(sizeof(FrameRecord));
    if (block == nullptr) return nullptr;
    frame = static_cast<FrameRecord*>(block);
  }
  *frame = FrameRecord{};
  // A frame without a document counts as finished and complete, so nothing waits for a load that
  // was never started.
  frame->flags = FRAME_DOCS_FINISHED | FRAME_DOC_COMPLETE;
  frame->manager = manager;
  frame->currentAttachments = Tree_NewNode(&browser->arena, 1);
  // The second set is tried only if the first exists, so testing the pending one covers both
  // failures.
  frame->pendingAttachments = frame->currentAttachments != 0 ? Tree_NewNode(&browser->arena, 1) : 0;
  if (frame->pendingAttachments == 0) {
    if (frame->currentAttachments != 0) Tree_FreeSubtree(&browser->arena, frame->currentAttachments);
    ReleaseRecord(manager, frame);
    return nullptr;
  }
  // The counts rise only once nothing further can fail, so the unwinding above has no count to
  // take back. Frm_Destroy lowers both again.
  manager->frameCount += 1;
  window->frameCount += 1;
  frame->savedFlags = 0;
  frame->parent = parent;
  frame->hostViewContext = hostViewContext;
  if (parent != nullptr) {
    frame->hostViewKey = parent->hostViewKey;
    // Only the scripts-off flag is inherited, and only at creation. In particular the view key
    // flag is not, although the key value itself is copied.
    frame->flags |= parent->flags & FRAME_SCRIPTS_OFF;
  }
  frame->window = window;
  // A frame without a parent has depth 1, its children 2, and so on; Frm_CanCreate compares this
  // with the window's depth limit.
  frame->depth = parent != nullptr ? parent->depth + 1 : 1;
  frame->settings = window->settings;
  Doc_InitDocSet(&frame->docSet, manager->docPool);
  frame->docSet.frame = frame;
  // These pointers lead back into the record itself, so a frame must stay at its address for its
  // whole life and cannot be copied to another record.
  frame->itemStoreFrame = frame;
  frame->itemStore = &frame->itemStoreRecord.header;
  Sub_InitItemStore(&frame->itemStoreRecord, frame, manager->subresources);
  View_InitFrameView(&frame->view, frame, manager->viewParam);
  // Drawing starts clipped to the whole client area.
  View_GetClientSize(&frame->view, &frame->clientRect.width, &frame->clientRect.height);
  frame->effectiveClip = frame->clientRect;
  frame->contentObserver = nullptr;
  Gfx_WindowSetDrawTarget(window, hostViewContext, frame);
  frame->currentLoadState = -1;
  frame->pendingLoadState = -1;
  frame->loadPolicy = manager->sheetPolicy;
  frame->finishTick = -1;
  frame->refreshDelay = -1;
  return frame;
}

// Drops the window's input and focus pointers to a frame about to go. The active and previous
// active pointers are handled in Frm_Destroy.
void Frm_ClearWindowRefs(FrameRecord* frame) {
  WindowRecord* window = frame->window;
  if (window == nullptr) return;
  for (FrameRecord*& target : window->inputTargets)
    if (target == frame) target = nullptr;
  if (window->lastFocusFrame == frame) window->lastFocusFrame = nullptr;
  if (window->focusFrame == frame) {
    // There may be no top frame, in which case a zero view context is passed. The call comes
    // before focusFrame is cleared.
    FrameRecord* top = window->topFrame;
    // Activation moves from the frame's view to the top frame's.
    Gfx_FrameActivateView(frame, window->hostContext, top != nullptr ? top->hostViewContext : 0, 0, window->hostContext,
                          frame->hostViewContext, 0);
    window->focusFrame = nullptr;
  }
}

// Tears down one frame, not its children, and does not take it out of its parent's list;
// Frm_RemoveElementFrames shows the order, unlinking first. The record must have a window. Returns
// -1 for a null frame or one without a manager.
int32_t Frm_Destroy(FrameRecord* frame) {
  if (frame == nullptr || frame->manager == nullptr) return -1;
  FrameManager* manager = frame->manager;
  WindowRecord* window = frame->window;
  Frm_UnbindElementFrame(frame);
  Frm_ReleasePresentation(frame, 0);
  Frm_FreeElementRecords(frame, 0);
  Frm_FreeEventStore(frame);
  View_FreeFrameView(&frame->view);
  Frm_ClearWindowRefs(frame);
  if (window->activeFrame == frame) Frm_SetActiveFrame(window, nullptr);
  // Tested after the active frame has been changed, so a pointer to this frame left here by that
  // call is caught as well.
  if (window->previousActiveFrame == frame) window->previousActiveFrame = nullptr;
  // The top frame's view was not made by a parent frame, so it is left alone.
  if (window->topFrame != frame) {
    // The view the frame's parent made for it goes with it: an iframe's inline view, or a child
    // view (with its key when the frame holds one).
    if ((frame->flags & FRAME_INLINE) != 0) {
      if (frame->hostViewContext != 0) Gfx_FrameDestroyInlineView(frame, 0);
    } else {
      Gfx_FrameDestroyView(frame);
    }
  }
  frame->childIndex = 0;
  Frm_FreeAttachmentSet(frame, frame->currentAttachments);
  frame->currentAttachments = 0;
  Frm_FreeAttachmentSet(frame, frame->pendingAttachments);
  frame->pendingAttachments = 0;
  // A store closed with its resources kept for a next document that never comes goes with the frame.
  if (frame->itemStore != nullptr) Sub_ResetStore(frame->itemStore, 0);
  // The record may be freed by the last step, so the counts go through the pointers saved at the
  // start and the release comes at the very end.
  manager->frameCount -= 1;
  window->frameCount -= 1;
  ReleaseRecord(manager, frame);
  return 0;
}

// Answers whether count more children fit under this frame. The sums are made in 64 bits so that a
// large count cannot wrap round and pass.
int32_t Frm_CanCreate(FrameRecord* frame, int32_t count) {
  if (frame == nullptr || frame->window == nullptr) return 0;
  FrameManager* manager = frame->manager;
  WindowRecord* window = frame->window;
  if (static_cast<int64_t>(manager->frameCount) + count > manager->frameLimit) return 0;
  if (static_cast<int64_t>(window->frameCount) + count > window->frameLimit) return 0;
  // New siblings share one level, so count plays no part here. With a depth limit of 3, a frame at
  // depth 2 may have children, while one at depth 3 may not.
  if (frame->depth + 1 > window->depthLimit) return 0;
  return 1;
}

// Makes the host view first and the record second, then links the two. Returns 0 on success, -1
// after posting a notification when a limit is reached or the host refuses, and -6 when no record
// could be made. The output pointer stays null on every failure.
int32_t Frm_CreateChild(FrameRecord* parent, int32_t withoutKey, FrameRecord** child) {
  *child = nullptr;
  BrowserInstance* browser = parent->manager->browser;
  if (!Frm_CanCreate(parent, 1)) {
    Brw_PostNotify(browser, NOTIFY_SCOPE_FRAME, parent, NOTIFY_LIMIT_REACHED, nullptr, 1);
    return -1;
  }
  intptr_t key = 0;
  intptr_t context = 0;
  if (!Gfx_FrameCreateChildView(parent, withoutKey ? nullptr : &key, &context)) {
    Brw_PostNotify(browser, NOTIFY_SCOPE_BROWSER, nullptr, NOTIFY_HOST_REFUSED, nullptr, 1);
    return -1;
  }
  FrameRecord* frame = Frm_Create(parent->manager, parent->window, parent, context);
  if (frame == nullptr) {
    // No frame owns the new view yet, so it has to be given back here or it would be left behind.
    Gfx_FrameReleaseChildView(parent, key, context);
    return -6;
  }
  frame->flags |= FRAME_ELEMENT_OWNED;
  // Without a key the record still holds the value copied from its parent, so the flag, not the
  // value, tells whether the frame has a key of its own.
  if (key != 0) {
    frame->flags |= FRAME_HAS_VIEW_KEY;
    frame->savedFlags |= FRAME_HAS_VIEW_KEY;
    frame->hostViewKey = key;
  }
  AppendChild(parent, frame);
  *child = frame;
  return 0;
}

// The caller supplies the view. When this returns null the view context has not been released, and
// it remains the caller's to deal with.
FrameRecord* Frm_CreateInline(FrameRecord* parent, intptr_t elementWord, intptr_t hostViewContext) {
  FrameRecord* frame = Frm_Create(parent->manager, parent->window, parent, hostViewContext);
  if (frame == nullptr) return nullptr;
  Frm_SetViewPosition(frame, -1, -1, 0);
  parent->flags |= FRAME_HAS_INLINE_CHILDREN;
  AppendChild(parent, frame);
  frame->savedFlags |= FRAME_HAS_VIEW_KEY | FRAME_INLINE;
  // For an inline frame the element word takes the place of a host key, replacing the value
  // inherited from the parent.
  frame->hostViewKey = elementWord;
  frame->flags |= FRAME_HAS_VIEW_KEY | FRAME_ELEMENT_OWNED | FRAME_INLINE;
  return frame;
}

// Looks for a hidden child that no element claims and whose view suits the item or can be
// converted. The first success in sibling order wins, so an earlier convertible child is taken
// before a later exact match. The child comes back still hidden and unbound, or null if none fits.
FrameRecord* Frm_ReuseKeptChild(FrameRecord* parent, FrameItem* item) {
  const bool wantInline = (item->flags & 0x2) != 0;
  for (FrameRecord* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
    if ((child->flags & FRAME_HIDDEN) == 0 || child->elementItem != nullptr) continue;
    const bool isInline = (child->flags & FRAME_INLINE) != 0;
    if (wantInline == isInline) return child;
    if (wantInline) {
      // The host converts the kept child's view between a child view and an inline one.
      if ((child->flags & FRAME_HAS_VIEW_KEY) != 0 && Gfx_FrameLinkViews(parent, child, 1) != 0) {
        child->flags |= FRAME_INLINE;
        child->savedFlags |= FRAME_INLINE;
        return child;
      }
    } else if (Gfx_FrameLinkViews(parent, child, 0) != 0) {
      child->flags &= ~FRAME_INLINE;
      child->savedFlags &= ~FRAME_INLINE;
      return child;
    }
  }
  return nullptr;
}

// Gathers one frame per cell, fills gaps, has the host lay them out and then reorders the holder's
// children to match. A result of 0 can also mean there was nothing to build or that the work is
// put off; negative values are failures.
int32_t Frm_BuildFrameset(FrameRecord* frame, FrameItem* framesetItem) {
  FrameRecord* holder = framesetItem->holder;
  if (holder == nullptr) return 0;
  WindowRecord* window = frame->window;
  // The cell count comes from the document: count it in 64 bits and refuse what the window could
  // never hold before anything is allocated.
  const int64_t cells = static_cast<int64_t>(framesetItem->columns) * static_cast<int64_t>(framesetItem->rows);
  // For example, 65536 columns by 65536 rows give 4294967296 cells, which would wrap to 0 in 32
  // bits; here the true product reaches the limit test.
  if (cells < 1) return 0;
  if (cells > window->frameLimit) {
    Brw_PostNotify(frame->manager->browser, NOTIFY_SCOPE_FRAME, frame, NOTIFY_LIMIT_REACHED, nullptr, 1);
    return -1;
  }
  const int32_t count = static_cast<int32_t>(cells);
  FrameRecord** frames = static_cast<FrameRecord**>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(FrameRecord*))));
  // Each array is tried only if the one before it was obtained, so a null contexts pointer stands
  // for a failure of any of the three.
  intptr_t* keys = frames != nullptr ? static_cast<intptr_t*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(intptr_t)))) : nullptr;
  intptr_t* contexts = keys != nullptr ? static_cast<intptr_t*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(intptr_t)))) : nullptr;
  auto freeArrays = [&]() {
    if (frames != nullptr) Mem_Free(frames);
    if (keys != nullptr) Mem_Free(keys);
    if (contexts != nullptr) Mem_Free(contexts);
    // Clearing the pointers lets this run after some arrays have already been freed, as happens
    // once the host has answered.
    frames = nullptr;
    keys = contexts = nullptr;
  };
  if (contexts == nullptr) {
    freeArrays();
    return -6;
  }
  int32_t filled = 0;
  for (FrameItem* item = framesetItem->firstChild; item != nullptr && filled < count; item = item->next) {
    // Inline frames take no cell in the grid.
    if ((item->flags & 0x2) != 0) continue;
    FrameRecord* cell = item->frame;
    if (cell == nullptr || cell->hostViewContext == 0) {
      freeArrays();
      return 0;  // repeated once the missing frames exist
    }
    frames[filled] = cell;
    contexts[filled] = cell->hostViewContext;
    keys[filled] = (cell->flags & FRAME_HAS_VIEW_KEY) != 0 ? cell->hostViewKey : 0;
    ++filled;
  }
  // Cells without an element get blank frames: a 2 by 2 frameset with three frame items gets one
  // filler. Fillers start as children of the frame and are moved under the holder below.
  for (; filled < count; ++filled) {
    FrameRecord* filler = nullptr;
    int32_t code = Frm_CreateChild(frame, 0, &filler);
    if (code != 0) {
      freeArrays();
      return code;
    }
    filler->flags |= FRAME_FRAMESET_FILLER;
    filler->savedFlags |= FRAME_FRAMESET_FILLER;
    filler->hostViewKey = 0;
    frames[filled] = filler;
    contexts[filled] = filler->hostViewContext;
    keys[filled] = 0;
  }
  FramesetSpec* spec = Attr_ParseFramesetSpec(&framesetItem->frameset);
  if (spec == nullptr) {
    freeArrays();
    return -6;
  }
  // The request only borrows these pointers, so they must stay valid until the operation returns;
  // they are freed right after it.
  const FramesetViewRequest request{spec, keys, contexts};
  const int32_t accepted =
      Frm_RunFramesetOp(holder, NAV_WORD_FRAMESET_BUILT, reinterpret_cast<intptr_t>(&request)) != 0 ? 1 : 0;
  Mem_Free(spec);
  Mem_Free(keys);
  Mem_Free(contexts);
  keys = contexts = nullptr;
  if (!accepted) {
    Brw_PostNotify(frame->manager->browser, NOTIFY_SCOPE_BROWSER, nullptr, NOTIFY_HOST_REFUSED, nullptr, 1);
    freeArrays();
    return -1;
  }
  // Set only after the host has accepted; Frm_ClearFramesetCells takes it off again.
  holder->flags |= FRAME_FRAMESET_LAID_OUT;
  FrameRecord* previous = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    FrameRecord* cell = frames[i];
    cell->flags &= ~FRAME_HIDDEN;
    cell->flags |= FRAME_FRAMESET_CELL;
    // Brings the cells to the front of the holder's list in grid order. With children X, A, B and
    // cells A, B, the first pass gives A, X, B and the second A, B, X. Cells already in place are
    // not touched.
    const bool inPlace = cell->parent == holder &&
                         (previous == nullptr ? holder->firstChild == cell : previous->nextSibling == cell);
    if (!inPlace) {
      Frm_Unlink(cell, 1);
      if (previous == nullptr) {
        cell->nextSibling = holder->firstChild;
        holder->firstChild = cell;
      } else {
        cell->nextSibling = previous->nextSibling;
        previous->nextSibling = cell;
      }
    }
    // The parent has to be set before the depth is updated, since a frame's depth follows from its
    // parent's.
    cell->parent = holder;
    Frm_UpdateDepth(cell);
    previous = cell;
  }
  // Read before the array is freed; there is at least one cell, so the entry exists.
  FrameRecord* first = frames[0];
  freeArrays();
  // Focus held by the holder passes to its first cell. If nothing has focus, the cell takes it
  // only when no frame is active or the active frame passes the ancestry test against the holder.
  if (window->focusFrame == holder) {
    window->focusFrame = first;
  } else if (window->focusFrame == nullptr &&
             (window->activeFrame == nullptr || Frm_IsAncestorOrSelf(window->activeFrame, holder))) {
    window->focusFrame = first;
  }
  if (window->lastFocusFrame == holder || window->lastFocusFrame == nullptr) window->lastFocusFrame = first;
  return 0;
}

// Detaches children from their elements when the document's elements go. Frameset cells are
// skipped, unhidden element-owned frames are destroyed, and hidden ones stay in the list, now
// unclaimed, where Frm_ReuseKeptChild can find them.
void Frm_RemoveElementFrames(FrameRecord* frame) {
  FrameRecord* child = frame->firstChild;
  while (child != nullptr) {
    // Saved first, because the child may be unlinked and destroyed below.
    FrameRecord* next = child->nextSibling;
    if ((child->flags & FRAME_FRAMESET_CELL) == 0) {
      // The item may already point to another frame, and that link must survive.
      if (child->elementItem != nullptr && child->elementItem->frame == child) child->elementItem->frame = nullptr;
      child->elementNode = nullptr;
      child->elementItem = nullptr;
      if ((child->flags & (FRAME_ELEMENT_OWNED | FRAME_HIDDEN)) == FRAME_ELEMENT_OWNED) {
        // Destroying the subtree clears the frame's document with mode 0 first.
        Frm_Unlink(child, 1);
        Frm_DestroyTree(child, 0);
      }
    }
    child = next;
  }
}

// Built-in handler for laying out a frameset, used when the host supplies none; a null request
// gives 0, which Frm_BuildFrameset reads as a refusal.
intptr_t Frm_HostBuildFrameset(BrowserInstance*, FrameRecord* holder, intptr_t request) {
  const auto* r = reinterpret_cast<const FramesetViewRequest*>(request);
  return r != nullptr ? Gfx_FrameLayoutFrameset(holder, r->spec, r->keys, r->contexts) : 0;
}

intptr_t Frm_HostRemoveFrameset(BrowserInstance*, FrameRecord* holder, intptr_t) {
  return Gfx_FrameClearFrameset(holder);
}

intptr_t Frm_HostShowFrameAlone(BrowserInstance*, FrameRecord* frame, intptr_t showing) {
  return Gfx_FrameReplaceView(frame, showing);
}

// Runs a view operation through the host's own function for that word if there is one, otherwise
// through the built-in handler. The host's function replaces the built-in one entirely, and an
// unknown word without one gives 0.
intptr_t Frm_RunFramesetOp(FrameRecord* frame, int32_t word, intptr_t argument) {
  BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  const NavHostOps* ops = Nav_GetHostOps();
  const intptr_t chained = browser != nullptr && ops != nullptr && ops->word != nullptr ? ops->word(browser, word) : 0;
  if (chained != 0) return reinterpret_cast<NavFramesetFn>(chained)(browser, frame, argument);
  switch (word) {
    case NAV_WORD_FRAMESET_BUILT: return Frm_HostBuildFrameset(browser, frame, argument);
    case NAV_WORD_FRAMESET_REMOVED: return Frm_HostRemoveFrameset(browser, frame, argument);
    case NAV_WORD_FRAME_SHOWN_ALONE: return Frm_HostShowFrameAlone(browser, frame, argument);
    default: return 0;
  }
}

// Undoes the frameset marks whatever the host answers, and passes that answer on. The cells stay
// as children, but Frm_RemoveElementFrames no longer skips them once their cell flag is gone.
int32_t Frm_ClearFramesetCells(FrameRecord* frame) {
  int32_t answer = static_cast<int32_t>(Frm_RunFramesetOp(frame, NAV_WORD_FRAMESET_REMOVED, 0));
  frame->flags &= ~FRAME_FRAMESET_LAID_OUT;
  for (FrameRecord* child = frame->firstChild; child != nullptr; child = child->nextSibling)
    child->flags &= ~FRAME_FRAMESET_CELL;
  return answer;
}
