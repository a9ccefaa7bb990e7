// The frame tree: the entering-and-leaving walk, unlinking, depths, teardown of a subtree, and the
// small frame services (zoom scaling, document queries, view forwarders).
#include <cstring>

#include "browser/browser.h"

namespace {

bool Hidden(const FrameRecord* frame) { return (frame->flags & FRAME_HIDDEN) != 0; }

// With skipHidden a hidden child is passed over together with everything below it, since the walk
// goes down only through the child returned here.
FrameRecord* FirstChild(FrameRecord* frame, int32_t skipHidden) {
  FrameRecord* child = frame->firstChild;
  while (child != nullptr && skipHidden && Hidden(child)) child = child->nextSibling;
  return child;
}

FrameRecord* NextSibling(FrameRecord* frame, int32_t skipHidden) {
  FrameRecord* next = frame->nextSibling;
  while (next != nullptr && skipHidden && Hidden(next)) next = next->nextSibling;
  return next;
}

// n x multiplier / divisor in 64 bits, saturated to the 32-bit range.
int32_t MulDivSaturating(int32_t n, int32_t multiplier, int32_t divisor) {
  // A zero divisor saturates by the sign of n instead of dividing. A zero n would give INT32_MAX,
  // but Scale returns before that.
  if (divisor == 0) return n < 0 ? INT32_MIN : INT32_MAX;
  int64_t value = static_cast<int64_t>(n) * multiplier / divisor;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A positive length never scales away to nothing: 1 at zoom 128 is 1 x 128 / 256 = 0, which is
// returned as 1. Only n = 0 gives 0.
int32_t Scale(int32_t n, int32_t multiplier, int32_t divisor) {
  if (n == 0) return 0;
  int32_t value = MulDivSaturating(n, multiplier, divisor);
  return value == 0 ? 1 : value;
}

// In modes 2 and 3 an ordinary frame outlives the teardown, so its view position is read before
// the document is cleared and put back afterwards. Other frames are destroyed by
// DestroyDescendants later and are cleared with mode 0.
void ClearDescendant(FrameRecord* frame, int32_t mode) {
  if ((mode == 2 || mode == 3) && (frame->flags & (FRAME_FRAMESET_FILLER | FRAME_NESTED_FRAMESET)) == 0) {
    int32_t x = 0, y = 0, viewMode = 0;
    View_GetPosition(&frame->view, &x, &y, &viewMode);
    Frm_ClearDocument(frame, 2);
    Frm_ClearWindowRefs(frame);
    View_SetPosition(&frame->view, x, y, viewMode);
  } else {
    Frm_ClearDocument(frame, 0);
  }
}

// Children before parents: destroys every descendant (modes 0 and 1) or dissolves the fillers and
// nested-frameset frames into their parents (modes 2 and 3).
void DestroyDescendants(FrameRecord* parent, int32_t mode) {
  FrameRecord* child = parent->firstChild;
  while (child != nullptr) {
    DestroyDescendants(child, mode);
    // Read before the child is unlinked or destroyed. In modes 2 and 3 it also steps past the
    // grandchildren that Frm_Unlink moves into the child's place, which the recursion has already
    // handled.
    FrameRecord* next = child->nextSibling;
    if (mode == 0 || mode == 1) {
      child->firstChild = nullptr;
      Frm_Destroy(child);
    } else if ((child->flags & (FRAME_FRAMESET_FILLER | FRAME_NESTED_FRAMESET)) != 0) {
      Frm_Unlink(child, 3);
      Frm_Destroy(child);
    }
    child = next;
  }
  if (mode == 0 || mode == 1) parent->firstChild = nullptr;
}

}  // namespace

void Frm_WalkBegin(FrameWalker* walker, FrameRecord* root) { *walker = {root, 1, 0, root}; }

// Called after an entering step, this makes the next step go to the sibling or back to the parent:
// the current frame's children are skipped, and so is its own leaving step.
void Frm_WalkReset(FrameWalker* walker) { walker->entering = 0; }

// Gives each frame twice, on entering and on leaving. Root A with one child B yields A in (0), B
// in (+1), B out (0), A out (-1), the numbers being depthChange; the next call returns 0 and
// leaves the outputs untouched. The links are read from the current frame at the following call,
// so a caller must not free that frame during the walk.
int32_t Frm_WalkNext(FrameWalker* walker, FrameRecord** frame, int32_t* entering, int32_t skipHidden,
                     int32_t* depthChange) {
  int32_t change = 0;
  if (!walker->started) {
    walker->started = 1;
    walker->current = walker->root;
    walker->entering = 1;
  } else if (walker->current == nullptr) {
    return 0;
  } else if (walker->entering) {
    FrameRecord* child = FirstChild(walker->current, skipHidden);
    if (child != nullptr) {
      walker->current = child;
      change = 1;
    } else {
      walker->entering = 0;
    }
  } else {
    // Ends here before looking at siblings, so a walk from a subtree's root never leaves that
    // subtree.
    if (walker->current == walker->root) {
      walker->current = nullptr;
      return 0;
    }
    FrameRecord* next = NextSibling(walker->current, skipHidden);
    if (next != nullptr) {
      walker->current = next;
      walker->entering = 1;
    } else {
      walker->current = walker->current->parent;
      change = -1;
    }
  }
  *frame = walker->current;
  *entering = walker->entering;
  if (depthChange != nullptr) *depthChange = change;
  return 1;
}

// The first argument is the lower frame: the result is 1 when `other` is `frame` itself or lies
// above it.
int32_t Frm_IsAncestorOrSelf(FrameRecord* frame, FrameRecord* other) {
  if (frame == nullptr || other == nullptr) return 0;
  for (FrameRecord* f = frame; f != nullptr; f = f->parent)
    if (f == other) return 1;
  return 0;
}

// Mode bit 1 moves the children into the parent's list ahead of the frame, bit 0 takes the frame
// out. With siblings A, F, B and F's children x, y: mode 1 gives A, B (F keeps x, y), mode 2 gives
// A, x, y, F, B and mode 3 gives A, x, y, B. The frame is returned, not destroyed.
FrameRecord* Frm_Unlink(FrameRecord* frame, int32_t mode) {
  FrameRecord* parent = frame->parent;
  FrameRecord** link = nullptr;
  if (parent != nullptr) {
    link = &parent->firstChild;
    while (*link != nullptr && *link != frame) link = &(*link)->nextSibling;
    // A frame missing from its parent's list leaves that list alone; bit 0 still clears the
    // frame's own links.
    if (*link == nullptr) link = nullptr;
  }
  FrameRecord* oldNext = frame->nextSibling;
  if ((mode & 2) != 0 && parent != nullptr && link != nullptr && frame->firstChild != nullptr) {
    FrameRecord* children = frame->firstChild;
    FrameRecord* last = children;
    for (FrameRecord* c = children; c != nullptr; c = c->nextSibling) {
      c->parent = parent;
      last = c;
    }
    *link = children;
    last->nextSibling = (mode & 1) != 0 ? oldNext : frame;
    frame->firstChild = nullptr;
    // Runs once the parent pointers are set, because Frm_UpdateDepth starts from the parent's
    // depth. It stops at the first sibling that was not moved.
    for (FrameRecord* c = children; c != last->nextSibling; c = c->nextSibling) Frm_UpdateDepth(c);
  } else if ((mode & 1) != 0 && link != nullptr) {
    *link = oldNext;
  }
  if ((mode & 1) != 0) {
    frame->parent = nullptr;
    frame->nextSibling = nullptr;
  }
  return frame;
}

// A frame without a parent has depth 1. Hidden frames are walked too, so the whole subtree is
// renumbered.
void Frm_UpdateDepth(FrameRecord* frame) {
  int32_t depth = frame->parent != nullptr ? frame->parent->depth + 1 : 1;
  FrameWalker walker;
  Frm_WalkBegin(&walker, frame);
  FrameRecord* f = nullptr;
  int32_t entering = 0;
  int32_t change = 0;
  while (Frm_WalkNext(&walker, &f, &entering, 0, &change)) {
    depth += change;
    if (entering) f->depth = depth;
  }
}

int32_t Frm_CanActivate(FrameRecord* frame) {
  if (frame == nullptr) return 0;
  if ((frame->flags & (FRAME_FRAMESET_HOLDER | FRAME_NESTED_FRAMESET | FRAME_HIDDEN)) != 0) return 0;
  if (frame->currentLoad == nullptr || frame->docSet.current == nullptr) return 0;
  const void* handler = Doc_GetKindHandler(frame->docSet.current);
  if (handler == nullptr) return 0;
  const void* html = &frame->manager->browser->htmlTreeBuilder;
  // A document of another kind than HTML can be activated as it is; an HTML one needs
  // DOC_FRAME_ACTIVATABLE.
  return handler != html || (frame->docSet.current->flags & DOC_FRAME_ACTIVATABLE) != 0 ? 1 : 0;
}

// Mode 0 destroys the root and its subtree, mode 1 only the descendants; modes 2 and 3 keep the
// root and the ordinary frames and dissolve fillers and nested framesets. Documents are cleared
// during the walk and frames destroyed only after it, as the walker still needs their links.
void Frm_DestroyTree(FrameRecord* root, int32_t mode) {
  if (root == nullptr) return;
  WindowRecord* window = root->window;
  FrameWalker walker;
  Frm_WalkBegin(&walker, root);
  FrameRecord* f = nullptr;
  int32_t entering = 0;
  while (Frm_WalkNext(&walker, &f, &entering, 0, nullptr)) {
    if (entering) {
      if (f != root && (mode == 2 || mode == 3) && window->activeFrame == f) {
        window->previousActiveFrame = f;
        Frm_SetActiveFrame(window, nullptr);
      }
      // Done on entering, so a frame's store has stopped before any document below it is cleared.
      if ((f->flags & FRAME_DOC_OPEN) != 0) Sub_DeactivateItemStore(f->itemStore);
      continue;
    }
    f->finishFlags = 0;
    if (mode == 0 || mode == 1) {
      f->refreshDelay = -1;
      f->refreshMode = 0;
      if (f->refreshUrl != nullptr) Atom_Release(f->refreshUrl);
      f->refreshUrl = nullptr;
    }
    if (f != root) ClearDescendant(f, mode);
  }
  int32_t x = 0, y = 0, viewMode = 0;
  // Read before the root's document is cleared; modes 2 and 3 restore it below, while mode 1 sets
  // -1, -1 instead.
  View_GetPosition(&root->view, &x, &y, &viewMode);
  Frm_ClearDocument(root, mode == 3 ? 1 : mode);
  if (mode == 0) {
    DestroyDescendants(root, 0);
    if (root->parent != nullptr) Frm_Unlink(root, 1);
    Frm_Destroy(root);
    return;
  }
  root->flags &= ~FRAME_HIDDEN;
  if (mode == 1)
    Frm_SetViewPosition(root, -1, -1, 0);
  else
    View_SetPosition(&root->view, x, y, viewMode);
  DestroyDescendants(root, mode);
  // Without bit 0 the root stays in its parent's list, childless, behind the children it handed
  // up.
  if ((mode == 2 || mode == 3) && (root->flags & (FRAME_FRAMESET_FILLER | FRAME_NESTED_FRAMESET)) != 0)
    Frm_Unlink(root, 2);
  // The root takes the focus only when no frame has it and the active frame is absent, the root
  // itself or one above it.
  if (window->focusFrame == nullptr &&
      (window->activeFrame == nullptr || Frm_IsAncestorOrSelf(root, window->activeFrame)))
    window->focusFrame = root;
  if (window->lastFocusFrame == nullptr) window->lastFocusFrame = root;
}

// Services.

int32_t Frm_ScaleByZoom(FrameRecord* frame, int32_t n) { return Scale(n, frame->settings.words[SET_ZOOM], 256); }
// Zoom is in 256ths. Truncation makes this an inexact inverse: at zoom 384, 101 scales to 151,
// which comes back as 100.
int32_t Frm_UnscaleByZoom(FrameRecord* frame, int32_t n) { return Scale(n, 256, frame->settings.words[SET_ZOOM]); }
int32_t Frm_ScaleBySecondZoom(FrameRecord* frame, int32_t n) { return Scale(n, frame->settings.words[SET_ZOOM2], 256); }
int32_t Frm_UnscaleBySecondZoom(FrameRecord* frame, int32_t n) {
  return Scale(n, 256, frame->settings.words[SET_ZOOM2]);
}

Atom Frm_GetDocUrl(FrameRecord* frame) { return Frm_LoadUrl(frame->currentLoad); }
int32_t Frm_GetLoadKind(FrameRecord* frame) {
  // The bits are not shifted down, so callers compare with values such as 0x100.
  return frame->currentLoad != nullptr ? static_cast<int32_t>(frame->currentLoad->requestFlags & 0xf00) : 0;
}
int32_t Frm_GetLoadFlags(FrameRecord* frame) {
  return frame->currentLoad != nullptr ? static_cast<int32_t>(frame->currentLoad->requestFlags & 0xfff000) : 0;
}
void* Frm_GetFocusedNode(FrameRecord* frame) {
  // The stored node counts only while the document is open.
  return (frame->flags & FRAME_DOC_OPEN) != 0 ? frame->focusedNode : nullptr;
}
void Frm_SetViewPosition(FrameRecord* frame, int32_t x, int32_t y, int32_t mode) {
  View_SetPosition(&frame->view, x, y, mode);
}
