// A frame's two keyed attachment sets (current and pending): attaching, copying with clone
// callbacks, moving with and without replacing, and the history save and restore.
#include <cstring>

#include "browser/browser.h"

namespace {

// Keeps a frame's attachments as records hung under a set node in the browser's arena, each record
// starting with a common header that holds its key, size and callbacks. Attaching fills a set,
// copying duplicates one record by record, and moving relinks the records without copying them.
// Save is a filtered copy, while restore makes a full copy and moves it over the current set. A
// failed copy is dropped whole, so callers get a complete set or 0.
Tree* ArenaOf(FrameRecord* frame) { return &frame->manager->browser->arena; }

// Releases the records of a set that is being abandoned and frees its node.
void DropSet(BrowserInstance* browser, ArenaHandle set) {
  // The records go first, while the set node still links them; once the subtree is freed there is
  // nothing left to find them by.
  Brw_DetachAll(browser, set);
  Tree_FreeSubtree(&browser->arena, set);
}

}  // namespace

int32_t Frm_InitAttachmentHeader(FrameAttachment* record, const void* key, FrmAttachReleaseFn release, int32_t size,
                                 FrmAttachCloneFn clone) {
  // The size is kept in 16 bits, so a larger one is refused rather than cut: 70000 would be stored
  // as 4464. Anything smaller than the header could not hold the fields written below.
  if (record == nullptr || size < static_cast<int32_t>(sizeof(FrameAttachment)) || size > 0xffff) return 0;
  record->key = key;
  record->release = release;
  record->flags = 0;
  record->size = static_cast<uint16_t>(size);
  record->clone = clone;
  return 1;
}

// A set that a stopped load or a cleared document freed is made again for the next record.
ArenaHandle Frm_AttachData(FrameRecord* frame, const FrameAttachment* record, int32_t pending) {
  if (pending && frame->pendingLoad == nullptr) return 0;
  // The slot's address is kept so that a set made on demand is stored in the frame itself.
  ArenaHandle* set = pending ? &frame->pendingAttachments : &frame->currentAttachments;
  if (*set == 0) *set = Tree_NewNode(ArenaOf(frame), 1);
  if (*set == 0) return 0;
  return Brw_Attach(frame->manager->browser, record, record->size, *set);
}

// The caller owns the returned set. A source set whose node is not found gives an empty copy, not
// 0, which is kept for failure.
ArenaHandle Frm_CopyAttachments(FrameRecord* frame, ArenaHandle set, int32_t historyOnly) {
  BrowserInstance* browser = frame->manager->browser;
  Tree* tree = ArenaOf(frame);
  ArenaHandle copy = Tree_NewNode(tree, 1);
  if (copy == 0) return 0;
  TreeNode* setNode = Tree_GetNode(tree, set);
  ArenaHandle source = setNode != nullptr ? setNode->firstChild : 0;
  while (source != 0) {
    const FrameAttachment* header = static_cast<const FrameAttachment*>(Tree_GetPayload(tree, source));
    if (!historyOnly || (header->flags & FRM_ATTACH_HISTORY) != 0) {
      const int32_t size = header->size;
      ArenaHandle node = Tree_NewNode(tree, size);
      if (node == 0) {
        DropSet(browser, copy);
        return 0;
      }
      // Both records stay pinned while the clone callback runs, since it may allocate.
      TreeCursor from;
      TreeCursor to;
      Tree_CursorInit(tree, source, &from);
      Tree_CursorInit(tree, node, &to);
      const FrameAttachment* src = static_cast<const FrameAttachment*>(Tree_CursorMove(tree, source, &from));
      void* dst = Tree_CursorMove(tree, node, &to);
      int32_t ok = 1;
      if (src->clone != nullptr) {
        // The callback finds the header already filled in and has only the rest of the record to
        // build. Without a callback the whole record is copied byte for byte.
        std::memcpy(dst, src, sizeof(FrameAttachment));
        ok = src->clone(src, dst);
      } else {
        std::memcpy(dst, src, static_cast<size_t>(size));
      }
      List_IterEnd(tree, &to);
      List_IterEnd(tree, &from);
      if (!ok) {
        Tree_FreeSubtree(tree, node);  // never filled: not released
        DropSet(browser, copy);
        return 0;
      }
      // Linked only once filled, so that dropping the copy after a later failure releases finished
      // records only.
      Tree_InsertBefore(tree, copy, 0, node);
    }
    source = Tree_GetNode(tree, source)->nextSibling;
  }
  return copy;
}

// Moving {A, B} into {B} with replace detaches the target's B and moves both; without it only A
// moves and the source keeps its B.
void Frm_MoveAttachments(FrameRecord* frame, ArenaHandle from, ArenaHandle to, int32_t replace) {
  BrowserInstance* browser = frame->manager->browser;
  Tree* tree = ArenaOf(frame);
  TreeNode* fromNode = Tree_GetNode(tree, from);
  ArenaHandle record = fromNode != nullptr ? fromNode->firstChild : 0;
  while (record != 0) {
    // Read before the record is relinked, which changes its sibling link.
    ArenaHandle next = Tree_GetNode(tree, record)->nextSibling;
    const void* key = static_cast<const FrameAttachment*>(Tree_GetPayload(tree, record))->key;
    ArenaHandle existing = Brw_FindAttachment(browser, key, to);
    if (existing == 0 || replace) {
      if (existing != 0) Brw_Detach(browser, existing);
      Tree_Unlink(tree, record);
      Tree_InsertBefore(tree, to, 0, record);
    }
    record = next;
  }
}

ArenaHandle Frm_SaveAttachments(FrameRecord* frame) { return Frm_CopyAttachments(frame, frame->currentAttachments, 1); }

// The saved set is copied, not consumed, so it can be restored again. Current records under keys
// that it lacks stay, and a failed copy leaves the frame as it was.
int32_t Frm_RestoreAttachments(FrameRecord* frame, ArenaHandle saved) {
  ArenaHandle copy = Frm_CopyAttachments(frame, saved, 0);
  if (copy == 0) return 0;
  Frm_MoveAttachments(frame, copy, frame->currentAttachments, 1);
  DropSet(frame->manager->browser, copy);
  return 1;
}

void Frm_FreeAttachmentSet(FrameRecord* frame, ArenaHandle set) {
  if (set != 0) DropSet(frame->manager->browser, set);
}
