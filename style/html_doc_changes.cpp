// Deferred document edits: the change queue, queueing, the processing by stages, box removal under
// the budget, cursor adjustment, the rebuild walk, the refreshes after a change, the tree's notices
// and the edit tests.
#include "style/html_doc_changes.h"
#include "style/html_doc_restyle.h"

#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "style/css_parser.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"
#include "style/html_doc_link_sheets.h"
#include "style/style_vocab.h"
#include "style/html_style.h"

namespace {

// ---- Queue records ----

DocChange* Record(DocChangeQueue* queue, ArenaHandle node) {
  return static_cast<DocChange*>(Tree_GetPayload(&queue->records, node));
}
ArenaHandle FirstRecord(DocChangeQueue* queue) {
  if (!queue || !queue->records.root) return 0;
  return Tree_GetNode(&queue->records, queue->records.root)->firstChild;
}
ArenaHandle LastRecord(DocChangeQueue* queue) {
  if (!queue || !queue->records.root) return 0;
  return Tree_LastChild(&queue->records, queue->records.root);
}
ArenaHandle NextRecord(DocChangeQueue* queue, ArenaHandle node) {
  return Tree_GetNode(&queue->records, node)->nextSibling;
}
ArenaHandle PrevRecord(DocChangeQueue* queue, ArenaHandle node) { return Tree_PrevSibling(&queue->records, node); }

// Appends a copy of the change: 0, or -6.
int32_t Append(DocObserver* observer, const DocChange& change) {
  DocChangeQueue* queue = observer->changeQueue;
  if (!queue) return -6;
  const ArenaHandle node = Tree_NewNode(&queue->records, static_cast<int32_t>(sizeof(DocChange)));
  if (!node) return -6;
  *Record(queue, node) = change;
  if (!Tree_InsertBefore(&queue->records, queue->records.root, 0, node)) {
    Tree_FreeSubtree(&queue->records, node);
    return -6;
  }
  return 0;
}

void Delete(DocChangeQueue* queue, ArenaHandle node) {
  Tree_Unlink(&queue->records, node);
  Tree_FreeSubtree(&queue->records, node);
}

// ---- Tree helpers ----

ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = node ? Tree_GetNode(tree, node) : nullptr;
  return links ? links->parent : 0;
}
ArenaHandle NextOf(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->nextSibling; }
ArenaHandle FirstChildOf(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->firstChild; }

bool Closing(const DocObserver* observer) { return !observer || (observer->flags & DOC_OBSERVER_FAILED) != 0; }

// Where a walker stands against a position of the tree: -1 the position is still to come, 0 the
// walker has just handled it, 1 it lies behind the walker, 2 unrelated.
int32_t Versus(DocTree* tree, const TreeWalker& walker, ArenaHandle node, int32_t phase) {
  if (!walker.node || !node) return 2;
  const int32_t order = Tree_ComparePosition(tree, walker.node, walker.phase, node, phase);
  switch (order) {
    case TREE_POS_SAME:
      return walker.started ? 0 : -1;
    case TREE_POS_BEFORE:
      return -1;
    case TREE_POS_AFTER:
      return 1;
    default:
      return 2;
  }
}
// The same for a saved position (always a handled one; node 0: nothing handled yet).
int32_t SavedVersus(DocTree* tree, ArenaHandle saved, int32_t savedPhase, ArenaHandle node, int32_t phase) {
  if (!saved) return -1;
  const TreeWalker walker{saved, static_cast<int16_t>(savedPhase ? 1 : 0), 1};
  return Versus(tree, walker, node, phase);
}

// The parent's append position: before the trailing children created since the serial mark.
ArenaHandle AppendPosition(DocTree* tree, ArenaHandle parent) {
  ArenaHandle before = 0;
  for (ArenaHandle child = FirstChildOf(tree, parent) ? Tree_LastChild(tree, parent) : 0;
       child && Doc_IsNodeSerialAtLeast(tree, child); child = Tree_PrevSibling(tree, child)) {
    before = child;
  }
  return before;
}


void CopyInitiator(InitiatorInfo* to, const InitiatorInfo* from) { *to = from ? *from : InitiatorInfo{}; }

// The elapsed share of the budget: true when a non-negative budget is used up.
bool Spent(int32_t budget, uint32_t started) {
  return budget >= 0 && static_cast<int32_t>(Port_GetTicks() - started) >= budget;
}

// Clears the layout words of the subtree's nodes: their layout nodes went with the top one.
void ForgetLayoutWords(DocTree* tree, ArenaHandle top) {
  TreeWalker walker;
  Tree_WalkBegin(&walker, top, 1);
  while (!Tree_WalkAtEnd(&walker, top, 0)) {
    ArenaHandle at = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &at, &phase);
    if (!at) break;
    if (phase != 1) continue;
    const int32_t kind = Doc_NodeKind(tree, at);
    if (kind == DOC_KIND_ELEMENT) {
      // Matched again when built again: its classes or its place may have changed.
      Hdoc_SetLayoutNode(tree, at, 0);
      Hdoc_SetSlot(tree, at, 0, 0);
    } else if (kind == DOC_KIND_TEXT || kind == DOC_KIND_CDATA) {
      reinterpret_cast<HdocTextPayload*>(Doc_TextPayload(tree, at))->layoutText = 0;
    }
  }
}

// Whether the builds have ended the element: the document's walk has passed its end and a rebuild
// under way is not inside it.
bool BuildEnded(DocObserver* observer, ArenaHandle element) {
  DocTree* tree = observer->tree;
  const int32_t normal = Versus(tree, observer->normalWalk.buildCursor, element, 0);
  if (normal != 0 && normal != 1) return false;
  return observer->activeWalk != BUILD_WALK_REBUILD || Versus(tree, observer->rebuildWalk.buildCursor, element, 0) != -1;
}

// Layout reopens a block's last line container when a child leaves it, so that content still to
// come joins it; a block whose end the build has passed takes no more, and its line container is
// closed again as the element's end left it (a page loaded afresh has it closed).
void CloseEndedParent(DocObserver* observer, ArenaHandle parent, ArenaHandle parentNode) {
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (!parentNode || !ops || !ops->markBlock || !ops->endElement || !observer->layout) return;
  if (Doc_NodeKind(observer->tree, parent) != DOC_KIND_ELEMENT || !BuildEnded(observer, parent)) return;
  // Marking no flags answers whether the element's principal box is a block; an inline element's
  // end is a box of its line and stays where it is.
  if (!ops->markBlock(observer->layout, parentNode, 0)) return;
  ops->endElement(observer->layout, nullptr, parentNode);
}

// The node's layout node leaves with its boxes and those below it. With keepEnds, an ended parent
// stays ended (every removal but the rewind of a build, which goes on inside the parent).
void ReleaseLayoutNode(DocObserver* observer, ArenaHandle node, bool keepEnds = true) {
  DocTree* tree = observer->tree;
  const ArenaHandle layoutNode = Hdoc_GetNodeBox(observer, node);
  if (!layoutNode) return;
  const ArenaHandle parent = ParentOf(tree, node);
  const ArenaHandle parentNode =
      parent && Doc_NodeKind(tree, parent) == DOC_KIND_ELEMENT ? Hdoc_LayoutNode(tree, parent) : 0;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (ops && ops->removeNode && observer->layout) ops->removeNode(observer->layout, 0, layoutNode);
  ForgetLayoutWords(tree, node);
  if (keepEnds) CloseEndedParent(observer, parent, parentNode);
}

// Moves a walker to the point: the point node's previous sibling, leaving it, else the parent,
// entering it (pointNode 0: the end of the parent).
void MoveTo(DocTree* tree, TreeWalker* walker, ArenaHandle parent, ArenaHandle pointNode) {
  const ArenaHandle previous =
      pointNode ? Tree_PrevSibling(tree, pointNode) : (FirstChildOf(tree, parent) ? Tree_LastChild(tree, parent) : 0);
  if (previous) {
    *walker = TreeWalker{previous, 0, 1};
  } else {
    *walker = TreeWalker{parent, 1, 1};
  }
}

// Moves the walk's cursors and saved positions that lie at or after the point back to it.
void AdjustTo(DocObserver* observer, BuildWalk* walk, ArenaHandle parent, ArenaHandle pointNode) {
  DocTree* tree = observer->tree;
  const ArenaHandle node = pointNode ? pointNode : parent;
  const int32_t phase = pointNode ? 1 : 0;
  if (Versus(tree, walk->loadCursor, node, phase) < 0 || Versus(tree, walk->loadCursor, node, phase) == 2) return;
  const uint32_t inherited = Hdoc_GetAncestorBuildFlags(observer, parent);
  TreeWalker point;
  MoveTo(tree, &point, parent, pointNode);
  const auto take = [&](uint32_t mask) { walk->flags = (walk->flags & ~mask) | (inherited & mask); };
  if (Versus(tree, walk->buildCursor, node, phase) >= 0 && Versus(tree, walk->buildCursor, node, phase) != 2) {
    walk->buildCursor = point;
    take(0xd80);
  }
  if (Versus(tree, walk->openCursor, node, phase) >= 0 && Versus(tree, walk->openCursor, node, phase) != 2) {
    walk->openCursor = point;
    take(0x8040);
  }
  walk->loadCursor = point;
  take(0x20);
  walk->flags &= ~BUILD_WALK_LOADS_PASSED;
  const int32_t loaded = SavedVersus(tree, walk->loadedNode, walk->loadedPhase, node, phase);
  if (loaded >= 0 && loaded != 2) {
    walk->loadedNode = point.node;
    walk->loadedPhase = point.phase;
  }
  const int32_t opened = SavedVersus(tree, walk->openedNode, walk->openedPhase, node, phase);
  if (opened >= 0 && opened != 2) {
    walk->openedNode = point.node;
    walk->openedPhase = point.phase;
  }
  walk->phase = 0;
}

// Schedules the removal of a run's boxes from where it stands now.
void ScheduleRemoval(DocObserver* observer, BuildWalk* walk, ArenaHandle parent, ArenaHandle first, ArenaHandle last) {
  DocTree* tree = observer->tree;
  const int32_t where = Versus(tree, walk->buildCursor, last, 0);
  if (where == 2) return;
  if (where <= 0) AdjustTo(observer, walk, parent, first);
  Hdoc_BeginBoxRemoval(observer, walk, parent, first, last);
}

// Resolves a relative insert by its position mode.
void Resolve(DocTree* tree, DocChange* c) {
  const ArenaHandle reference = c->parent;
  c->kind = DOC_CHANGE_REPLACE;
  c->firstOut = c->lastOut = 0;
  switch (c->positionMode & 0xF) {
    case DOC_POS_REPLACE_CHILDREN:
      c->parent = reference;
      c->before = FirstChildOf(tree, reference);
      if (c->before) {
        c->firstOut = c->before;
        c->lastOut = Tree_LastChild(tree, reference);
      }
      break;
    case DOC_POS_REPLACE:
      c->parent = ParentOf(tree, reference);
      c->before = reference;
      c->firstOut = c->lastOut = reference;
      break;
    case DOC_POS_BEFORE:
      c->parent = ParentOf(tree, reference);
      c->before = reference;
      break;
    case DOC_POS_FIRST_CHILD:
      c->parent = reference;
      c->before = FirstChildOf(tree, reference);
      break;
    case DOC_POS_LAST_CHILD:
      c->parent = reference;
      c->before = AppendPosition(tree, reference);
      break;
    default:
      c->parent = ParentOf(tree, reference);
      c->before = NextOf(tree, reference);
      break;
  }
}

// Deletes the holder node of a fragment write once its children have gone.
void DeleteHolder(DocObserver* observer, ArenaHandle holder) {
  DocTree* tree = observer->tree;
  while (const ArenaHandle child = FirstChildOf(tree, holder)) {
    Hdoc_NodeFreed(observer, child);
    Tree_Unlink(tree, child);
    Doc_RemoveNode(tree, child);
  }
  Hdoc_NodeFreed(observer, holder);
  Tree_Unlink(tree, holder);
  Doc_RemoveNode(tree, holder);
}

// Applies the change to the tree: 0, or -6.
int32_t Apply(DocObserver* observer, const DocChange& c) {
  DocumentRecord* record = observer->record;
  switch (c.kind) {
    case DOC_CHANGE_INSERT:
      return Doc_MoveNodes(record, c.parent, c.before, c.firstIn, c.lastIn);
    case DOC_CHANGE_REPLACE:
      if (c.firstIn) {
        if (const int32_t status = Doc_MoveNodes(record, c.parent, c.before, c.firstIn, c.lastIn)) return status;
      }
      if (c.firstOut) {
        if (const int32_t status = Doc_DetachNodes(record, c.firstOut, c.lastOut)) return status;
      }
      if (c.holder) DeleteHolder(observer, c.holder);
      return 0;
    case DOC_CHANGE_REMOVE:
      return c.firstOut ? Doc_DetachNodes(record, c.firstOut, c.lastOut) : 0;
    default:
      return 0;
  }
}

// Whether the node is the element of a queued change, in one of its runs, or its parent.
bool Touches(DocTree* tree, const DocChange& c, ArenaHandle node, bool restyles) {
  if (c.kind == DOC_CHANGE_RESTYLE) return restyles && Node_Contains(tree, c.firstIn, node);
  if (c.parent && (Node_Contains(tree, c.parent, node) || Node_Contains(tree, node, c.parent))) return true;
  if (c.firstIn && (Doc_RunContains(tree, node, c.firstIn, c.lastIn) || Node_Contains(tree, node, c.firstIn))) {
    return true;
  }
  if (c.firstOut && (Doc_RunContains(tree, node, c.firstOut, c.lastOut) || Node_Contains(tree, node, c.firstOut))) {
    return true;
  }
  return false;
}

bool InRun(DocTree* tree, ArenaHandle node, ArenaHandle first, ArenaHandle last) {
  for (ArenaHandle n = first; n; n = n == last ? 0 : NextOf(tree, n)) {
    if (Node_Contains(tree, n, node)) return true;
  }
  return false;
}

}  // namespace

// ---- The queue's life ----

int32_t Hdoc_InitChangeQueue(DocObserver* observer) {
  Hdoc_FreeChangeQueue(observer);
  auto* queue = static_cast<DocChangeQueue*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DocChangeQueue))));
  if (!queue) return 0;
  if (!Tree_Init(&queue->records)) {
    Mem_Free(queue);
    return 0;
  }
  const ArenaHandle root = Tree_NewNode(&queue->records, 0);
  if (!root) {
    Arena_Destroy(&queue->records);
    Mem_Free(queue);
    return 0;
  }
  Tree_SetRoot(&queue->records, root);
  observer->changeQueue = queue;
  Hdoc_TrackObserver(observer, true);
  return 1;
}

void Hdoc_FreeChangeQueue(DocObserver* observer) {
  Hdoc_TrackObserver(observer, false);
  if (!observer->changeQueue) return;
  Arena_Destroy(&observer->changeQueue->records);
  Mem_Free(observer->changeQueue);
  observer->changeQueue = nullptr;
}

int32_t Hdoc_QueuedChanges(DocObserver* observer) {
  int32_t count = 0;
  for (ArenaHandle n = FirstRecord(observer->changeQueue); n; n = NextRecord(observer->changeQueue, n)) count++;
  return count;
}

int32_t Hdoc_IsBusy(DocObserver* observer) {
  if (observer->normalWalk.removeFirst) return 1;
  if (observer->activeWalk == BUILD_WALK_REBUILD) return 1;
  if (observer->record && (observer->record->flags & DOC_FRAGMENT)) return 1;
  return FirstRecord(observer->changeQueue) ? 1 : 0;
}

// ---- Queueing ----

namespace {

// Whether a structural edit must wait. A restyle still waiting in the queue (stage 0) changes no
// node, so an edit's check against the tree holds and the edit queues behind it: a script's event
// listener runs to its end inside one step and could never repeat an edit refused for it (an
// image's onload that gives the image a new address queues its restyle, then removes the image).
int32_t EditMustWait(DocObserver* observer) {
  if (observer->normalWalk.removeFirst || observer->activeWalk == BUILD_WALK_REBUILD) return 1;
  if (observer->record && (observer->record->flags & DOC_FRAGMENT)) return 1;
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = FirstRecord(queue); n; n = NextRecord(queue, n)) {
    const DocChange* c = Record(queue, n);
    if (c->kind != DOC_CHANGE_RESTYLE || c->stage != 0) return 1;
  }
  return 0;
}

}  // namespace

int32_t Hdoc_QueueInsert(DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                         ArenaHandle last, const InitiatorInfo* initiator) {
  if (Closing(observer) || !observer->record) return -6;
  if (EditMustWait(observer)) return -2;
  if (!before && parent) before = AppendPosition(observer->tree, parent);
  if (const int32_t status = Doc_CheckInsertRun(observer->record, parent, before, first, last, initiator)) return status;
  if (!first || !last) return 0;
  DocChange c{};
  c.kind = DOC_CHANGE_INSERT;
  c.parent = parent;
  c.before = before;
  c.firstIn = first;
  c.lastIn = last;
  CopyInitiator(&c.initiator, initiator);
  return Append(observer, c);
}

int32_t Hdoc_QueueReplace(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                          ArenaHandle old, const InitiatorInfo* initiator) {
  if (Closing(observer) || !observer->record) return -6;
  if (EditMustWait(observer)) return -2;
  if (const int32_t status = Doc_CheckReplaceRun(observer->record, parent, first, last, old, initiator)) return status;
  if (!old) return 0;
  DocChange c{};
  c.kind = DOC_CHANGE_REPLACE;
  c.parent = parent;
  c.before = old;
  c.firstIn = first && last ? first : 0;
  c.lastIn = first && last ? last : 0;
  c.firstOut = c.lastOut = old;
  CopyInitiator(&c.initiator, initiator);
  return Append(observer, c);
}

int32_t Hdoc_QueueRemove(DocObserver* observer, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                         const InitiatorInfo* initiator) {
  if (Closing(observer) || !observer->record) return -6;
  if (EditMustWait(observer)) return -2;
  if (const int32_t status = Doc_CheckRemoveRun(observer->record, parent, first, last, initiator)) return status;
  if (!first || !last) return 0;
  DocChange c{};
  c.kind = DOC_CHANGE_REMOVE;
  c.parent = parent;
  c.firstOut = first;
  c.lastOut = last;
  CopyInitiator(&c.initiator, initiator);
  return Append(observer, c);
}

int32_t Hdoc_QueueFragment(DocObserver* observer, ArenaHandle reference, int32_t mode, ArenaHandle holder,
                           intptr_t operation, const InitiatorInfo* initiator) {
  if (Closing(observer) || !observer->record) return -6;
  DocTree* tree = observer->tree;
  DocChange c{};
  c.kind = DOC_CHANGE_RELATIVE;
  c.positionMode = mode;
  c.parent = reference;
  c.holder = holder;
  c.firstIn = holder ? FirstChildOf(tree, holder) : 0;
  c.lastIn = c.firstIn ? Tree_LastChild(tree, holder) : 0;
  c.operation = operation;
  CopyInitiator(&c.initiator, initiator);
  return Append(observer, c);
}

int32_t Hdoc_QueueAdjacentInsert(DocObserver* observer, ArenaHandle reference, int32_t mode, ArenaHandle first,
                                 ArenaHandle last, const InitiatorInfo* initiator) {
  if (Closing(observer) || !observer->record) return -6;
  if (EditMustWait(observer)) return -2;
  DocTree* tree = observer->tree;
  // The check is the one of the resolved position.
  DocChange probe{};
  probe.positionMode = mode;
  probe.parent = reference;
  Resolve(tree, &probe);
  const int32_t status = probe.firstOut ? Doc_CheckReplaceRun(observer->record, probe.parent, first, last,
                                                              probe.firstOut, initiator)
                                        : Doc_CheckInsertRun(observer->record, probe.parent, probe.before, first,
                                                             last, initiator);
  if (status) return status;
  if (!first || !last) return 0;
  DocChange c{};
  c.kind = DOC_CHANGE_RELATIVE;
  c.positionMode = mode;
  c.parent = reference;
  c.firstIn = first;
  c.lastIn = last;
  CopyInitiator(&c.initiator, initiator);
  return Append(observer, c);
}

int32_t Hdoc_QueueRestyle(DocObserver* observer, ArenaHandle element, int32_t flags) {
  if (Closing(observer)) return -6;
  DocTree* tree = observer->tree;
  const uint32_t changeFlags = ((flags & 1) ? DOC_CHANGE_IMAGE_SIZES : 0u) | ((flags & 2) ? DOC_CHANGE_SHEETS : 0u);
  const int32_t kind = element ? Doc_NodeKind(tree, element) : -1;
  if (kind != DOC_KIND_ELEMENT && kind != DOC_KIND_TEXT && kind != DOC_KIND_CDATA) element = Doc_FindHtmlElement(tree);
  if (!element || !Tree_GetNode(tree, tree->root)->firstChild) {
    return Hdoc_AfterChangeResources(observer, changeFlags) ? 0 : -6;
  }
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = LastRecord(queue); n; n = PrevRecord(queue, n)) {
    DocChange* c = Record(queue, n);
    if (c->kind != DOC_CHANGE_RESTYLE || c->stage != 0) break;
    if (c->firstIn == element) {
      const bool hideNow = (changeFlags & DOC_CHANGE_SHEETS) && !(c->flags & DOC_CHANGE_SHEETS);
      c->flags |= changeFlags;
      if (hideNow && !Hdoc_AddHideAllRule(observer)) return -6;
      return 0;
    }
  }
  if ((changeFlags & DOC_CHANGE_SHEETS) && !Hdoc_AddHideAllRule(observer)) return -6;
  DocChange c{};
  c.kind = DOC_CHANGE_RESTYLE;
  c.flags = changeFlags;
  c.firstIn = c.lastIn = element;
  return Append(observer, c);
}

int32_t Hdoc_QueueRestyleSlot(DocObserver* observer, intptr_t element, intptr_t flags) {
  return Hdoc_QueueRestyle(observer, static_cast<ArenaHandle>(element), static_cast<int32_t>(flags));
}

// ---- Tests ----

int32_t Hdoc_IsOperationQueued(DocObserver* observer, intptr_t operation) {
  if (!operation) return 0;
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = FirstRecord(queue); n; n = NextRecord(queue, n)) {
    if (Record(queue, n)->operation == operation) return 1;
  }
  return 0;
}

int32_t Hdoc_IsOperationQueuedSlot(DocObserver* observer, ArenaHandle operation, uint32_t) {
  return Hdoc_IsOperationQueued(observer, static_cast<intptr_t>(operation));
}

int32_t Hdoc_IsNodeInPendingEdit(DocObserver* observer, ArenaHandle node) {
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = FirstRecord(queue); n; n = NextRecord(queue, n)) {
    if (Touches(observer->tree, *Record(queue, n), node, false)) return 1;
  }
  return 0;
}

int32_t Hdoc_IsNodeLocked(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  if (!node) return 0;
  const BuildWalk& rebuild = observer->rebuildWalk;
  if (observer->activeWalk == BUILD_WALK_REBUILD && InRun(tree, node, rebuild.runFirst, rebuild.runLast)) return 1;
  const BuildWalk& walk = observer->normalWalk;
  if (walk.removeFirst && InRun(tree, node, walk.removeFirst, walk.removeLast)) return 1;
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = FirstRecord(queue); n; n = NextRecord(queue, n)) {
    if (Touches(tree, *Record(queue, n), node, true)) return 1;
  }
  // Nodes outside the document and documents without a root element are free to change.
  if (!observer->record || !Doc_IsInDocument(observer->record, node)) return 0;
  if (!Tree_GetNode(tree, tree->root)->firstChild) return 0;
  // A node under the body that the build has not reached yet is still the parser's.
  const TreeWalker& c = walk.buildCursor;
  if (c.node == tree->root && c.phase == 0 && c.started) return 0;
  const ArenaHandle body = Doc_FindBody(tree);
  if (body && Node_Contains(tree, body, node) && Versus(tree, c, node, 1) == -1) return 1;
  return 0;
}

// ---- Layout nodes and flags ----

ArenaHandle Hdoc_GetNodeBox(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  switch (Doc_NodeKind(tree, node)) {
    case DOC_KIND_ELEMENT:
      return Hdoc_LayoutNode(tree, node);
    case DOC_KIND_TEXT:
    case DOC_KIND_CDATA:
      return reinterpret_cast<HdocTextPayload*>(Doc_TextPayload(tree, node))->layoutText;
    default:
      return 0;
  }
}

ArenaHandle Hdoc_FindNextSiblingBox(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  for (ArenaHandle n = NextOf(tree, node); n; n = NextOf(tree, n)) {
    if (const ArenaHandle box = Hdoc_GetNodeBox(observer, n)) return box;
  }
  // The last children go before the parent's content after them.
  const ArenaHandle parent = ParentOf(tree, node);
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (!parent || Doc_NodeKind(tree, parent) != DOC_KIND_ELEMENT || !ops || !ops->generatedAfter || !observer->layout) {
    return 0;
  }
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  return parentNode ? ops->generatedAfter(observer->layout, parentNode) : 0;
}

ArenaHandle Hdoc_RunHintNode(DocObserver* observer, ArenaHandle node) {
  if (observer->activeWalk != BUILD_WALK_REBUILD) return 0;
  const BuildWalk& walk = observer->rebuildWalk;
  if (!walk.runParent || ParentOf(observer->tree, node) != walk.runParent) return 0;
  return Hdoc_FindNextSiblingBox(observer, node);
}

uint32_t Hdoc_GetAncestorBuildFlags(DocObserver* observer, ArenaHandle node) {
  if (!node) return BUILD_WALK_TEXT_HIDDEN;
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  uint32_t flags = 0;
  for (ArenaHandle up = node; up; up = ParentOf(tree, up)) {
    if (Doc_NodeKind(tree, up) != DOC_KIND_ELEMENT) continue;
    const int32_t element = Hdoc_ElementId(tree, up);
    if (element == id.select) {
      flags |= 0x900;
    } else if (element == id.textarea || element == id.title || element == id.script) {
      flags |= 0x100;
    } else if (element == id.head) {
      flags |= 0x8100;
    } else if (element == id.object) {
      if (Hdoc_GetSlot(tree, up, 1)) flags |= 0x60;
    } else if (element == id.applet || element == id.canvas) {
      if (Hdoc_GetSlot(tree, up, 2)) flags |= 0x60;
    } else if (element == id.frameset) {
      flags |= 0x100;
      if ((observer->flags & DOC_OBSERVER_FRAMESET) && ParentOf(tree, up) == Doc_FindHtmlElement(tree)) flags |= 0x80;
    } else if (element == id.body) {
      flags |= 0x80;
    }
  }
  if (!(flags & 0x80)) flags |= 0x100;
  return flags;
}

// ---- Box removal ----

void Hdoc_BeginBoxRemoval(DocObserver* observer, BuildWalk* walk, ArenaHandle, ArenaHandle first, ArenaHandle last) {
  Tree_WalkBegin(&walk->removeCursor, first, 1);
  walk->flags &= ~BUILD_WALK_OPTIONS;
  walk->removeFirst = first;
  walk->removeLast = last;
  if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags |= HDOC_LAYOUT_SUSPENDED;
}

int32_t Hdoc_StepBoxRemoval(DocObserver* observer, BuildWalk* walk, int32_t budget) {
  DocTree* tree = observer->tree;
  const uint32_t started = Port_GetTicks();
  int32_t count = 0;
  while (walk->removeFirst && !Tree_WalkAtEnd(&walk->removeCursor, walk->removeLast, 0)) {
    if (count > 0 && (budget == 0 || Spent(budget, started))) return -2;
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walk->removeCursor, tree, &node, &phase);
    if (!node) break;
    count++;
    if (phase != 1) continue;
    const int32_t kind = Doc_NodeKind(tree, node);
    if (kind == DOC_KIND_ELEMENT) {
      const bool hadBox = Hdoc_LayoutNode(tree, node) != 0;
      if (hadBox) Elem_PrepareBoxRemoval(observer, node);
      Elem_ReleaseLayoutResources(observer, walk, node);
      // The element's layout node took the nodes below it along: its children are passed over.
      if (hadBox) walk->removeCursor.phase = 0;
    } else if (kind == DOC_KIND_TEXT || kind == DOC_KIND_CDATA) {
      Hdoc_ReleaseTextBox(observer, node);
    }
  }
  walk->removeFirst = walk->removeLast = 0;
  if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags &= ~HDOC_LAYOUT_SUSPENDED;
  return 0;
}

void Elem_PrepareBoxRemoval(DocObserver* observer, ArenaHandle node) {
  // The layout's release of the node detaches it from the lines around it; its content after goes
  // first.
  Hdoc_ReleaseGeneratedContent(observer, 7, node);
}

void Elem_ReleaseLayoutResources(DocObserver* observer, BuildWalk* walk, ArenaHandle node) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  if (element == id.body) {
    HdocFrameFacts facts;
    Hdoc_DescribeFrame(observer, &facts);
    if (facts.storeFlags) *facts.storeFlags &= ~HDOC_STORE_BODY_REACHED;
    if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags &= ~0x2000u;
  } else if (element == id.option || element == id.optgroup) {
    walk->flags |= BUILD_WALK_OPTIONS;
  } else if (element == id.select) {
    walk->flags &= ~BUILD_WALK_OPTIONS;
  } else if (element == id.frameset && ParentOf(tree, node) == Doc_FindHtmlElement(tree)) {
    observer->flags &= ~DOC_OBSERVER_FRAMESET;
  } else if (element == id.applet || element == id.embed) {
    const HdocFrameOps* frame = Hdoc_FrameOps();
    const ArenaHandle record = Hdoc_GetSlot(tree, node, 1);
    if (record && frame && frame->detachPluginRecord) frame->detachPluginRecord(observer->frame, record);
  }
  // The element is matched again when it is built again.
  Hdoc_SetSlot(tree, node, 0, 0);
  if (Hdoc_LayoutNode(tree, node)) Hdoc_ReleaseGeneratedContent(observer, 8, node);
  ReleaseLayoutNode(observer, node);
}

void Hdoc_ReleaseTextBox(DocObserver* observer, ArenaHandle node) { ReleaseLayoutNode(observer, node); }

// ---- Cursors and the rebuild walk ----

void Hdoc_AdjustBuildCursors(DocObserver* observer, BuildWalk* walk, ArenaHandle parent, ArenaHandle first) {
  AdjustTo(observer, walk, parent, first);
}

void Hdoc_FindInsertBoxes(DocObserver* observer, ArenaHandle first) {
  observer->hintNode = observer->hintParent = observer->hintBefore = 0;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  DocTree* tree = observer->tree;
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, ParentOf(tree, first));
  if (!parentNode || !ops || !ops->findInsertBoxes || !observer->layout) return;
  HdocInsertHint hint{};
  ops->findInsertBoxes(observer->layout, parentNode, Hdoc_FindNextSiblingBox(observer, first), &hint);
  observer->hintNode = hint.beforeNode;
  observer->hintParent = hint.parent;
  observer->hintBefore = hint.before;
}

int32_t Hdoc_BeginRebuild(DocObserver* observer, ArenaHandle first, ArenaHandle last, ArenaHandle oldParent,
                          int32_t optionFlag, const InitiatorInfo* initiator) {
  DocTree* tree = observer->tree;
  BuildWalk* walk = &observer->rebuildWalk;
  const ArenaHandle parent = ParentOf(tree, first);
  *walk = BuildWalk{};
  walk->flags = BUILD_WALK_STARTED | (optionFlag ? BUILD_WALK_OPTIONS : 0u) | Hdoc_GetAncestorBuildFlags(observer, parent);
  Tree_WalkBegin(&walk->loadCursor, first, 1);
  Tree_WalkBegin(&walk->openCursor, first, 1);
  Tree_WalkBegin(&walk->buildCursor, first, 1);
  walk->loadedPhase = walk->openedPhase = 1;
  walk->baseFontSize = observer->handler ? observer->handler->baseFontSize : 3;
  // The run takes the document's text colour as the body left it.
  walk->textColor = observer->normalWalk.textColor;
  walk->runParent = parent;
  walk->runFirst = first;
  walk->runLast = last;
  walk->runOldParent = oldParent;
  CopyInitiator(&walk->initiator, initiator);
  Hdoc_FindInsertBoxes(observer, first);
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  // The walk's spare word keeps the line container reopened for the run, closed again at its end.
  walk->reserved24 = 0;
  if (ops && ops->openLines && observer->layout) {
    const HdocInsertHint hint = Hdoc_Hint(observer);
    walk->reserved24 = static_cast<int32_t>(ops->openLines(observer->layout, Hdoc_LayoutNode(tree, parent), &hint));
  }
  observer->activeWalk = BUILD_WALK_REBUILD;
  return 1;
}

int32_t Hdoc_FinishRebuild(DocObserver* observer) {
  BuildWalk* walk = &observer->rebuildWalk;
  walk->initiator = InitiatorInfo{};
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (walk->reserved24 && ops && ops->closeLines && observer->layout) {
    ops->closeLines(observer->layout, static_cast<ArenaHandle>(walk->reserved24));
  }
  walk->reserved24 = 0;
  const ArenaHandle parent = walk->runParent;
  const ArenaHandle oldParent = walk->runOldParent;
  const uint32_t flags = walk->flags;
  // A sheet change asked for during the run put the hide-all rule in: what the run built after it
  // is hidden, and is built again once the rule store has been rebuilt.
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (facts.frameFlags && (*facts.frameFlags & HDOC_FRAME_HIDE_ALL)) {
    for (ArenaHandle n = walk->runFirst; n; n = n == walk->runLast ? 0 : NextOf(observer->tree, n)) {
      // Out of memory the node keeps what it has; the queue stays sound.
      if (Hdoc_QueueRestyle(observer, n, 0) != 0) break;
    }
  }
  walk->runParent = walk->runFirst = walk->runLast = walk->runOldParent = 0;
  observer->hintNode = observer->hintParent = observer->hintBefore = 0;
  observer->activeWalk = BUILD_WALK_NORMAL;
  DocTree* tree = observer->tree;
  // Inline content the run left at the end of a parent that had ended starts no line of its own.
  if (parent) CloseEndedParent(observer, parent, Hdoc_LayoutNode(tree, parent));
  if (parent) {
    Hdoc_RefreshSelectAncestors(observer, parent, (flags & BUILD_WALK_IN_SELECT) ? 1 : 0);
    Hdoc_RenumberLists(observer, parent, 0);
  }
  if (oldParent && oldParent != parent && Doc_IsInDocument(observer->record, oldParent)) {
    Hdoc_RefreshSelectAncestors(observer, oldParent, (flags & BUILD_WALK_OPTIONS) ? 1 : 0);
    if (Elem_FindEnclosingList(tree, oldParent) != Elem_FindEnclosingList(tree, parent)) {
      Hdoc_RenumberLists(observer, oldParent, 0);
    }
  }
  return FirstRecord(observer->changeQueue) ? 1 : 0;
}

int32_t Hdoc_RewindBuild(DocObserver* observer, BuildWalk* walk, int32_t mode, ArenaHandle* node, int32_t* phase) {
  DocTree* tree = observer->tree;
  if ((walk->flags & BUILD_WALK_STARTED) && !(mode & 1) && !walk->buildCursor.started) {
    *node = tree->root;
    *phase = 1;
  }
  // Queued restyles behind the position are absorbed: the build reaches their elements again.
  uint32_t absorbed = 0;
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = FirstRecord(queue); n;) {
    const ArenaHandle next = NextRecord(queue, n);
    const DocChange c = *Record(queue, n);
    if (c.kind == DOC_CHANGE_RESTYLE && *node &&
        Tree_ComparePosition(tree, c.firstIn, 0, *node, *phase) == TREE_POS_AFTER) {
      absorbed |= c.flags;
      if (Tree_ComparePosition(tree, c.firstIn, 1, *node, *phase) == TREE_POS_BEFORE) {
        *node = c.firstIn;
        *phase = 1;
      }
      if (c.stage == 2 && observer->normalWalk.removeFirst) {
        observer->normalWalk.removeFirst = observer->normalWalk.removeLast = 0;
        if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags &= ~HDOC_LAYOUT_SUSPENDED;
      }
      Delete(queue, n);
    }
    n = next;
  }
  if (*node && Versus(tree, walk->buildCursor, *node, *phase) == 1) {
    // The boxes built after the position go: walking from it to cursor C, every node met that has
    // a layout node leaves with the nodes below it.
    TreeWalker at{*node, static_cast<int16_t>(*phase ? 1 : 0), 1};
    const TreeWalker end = walk->buildCursor;
    while (!Tree_WalkAtEnd(&at, end.node, end.phase)) {
      ArenaHandle visited = 0;
      int32_t visitedPhase = 0;
      Tree_WalkNext(&at, tree, &visited, &visitedPhase);
      if (!visited || Versus(tree, end, visited, visitedPhase) < 0) break;
      if (visitedPhase == 1 && Hdoc_GetNodeBox(observer, visited)) {
        ReleaseLayoutNode(observer, visited, false);
        at.phase = 0;
      }
    }
    const ArenaHandle parent = *phase ? *node : ParentOf(tree, *node);
    AdjustTo(observer, walk, parent, *phase ? FirstChildOf(tree, *node) : NextOf(tree, *node));
    Hdoc_RenumberLists(observer, parent, 1);
  }
  return Hdoc_AfterChangeResources(observer, absorbed);
}

// ---- After a change ----

void Hdoc_RefreshSelectAncestors(DocObserver* observer, ArenaHandle node, int32_t options) {
  DocTree* tree = observer->tree;
  if (options) {
    // An option above the change shows its text again; the list ends the walk.
    const HdocIds& id = Hdoc_Ids();
    for (ArenaHandle up = node; up; up = ParentOf(tree, up)) {
      if (Doc_NodeKind(tree, up) != DOC_KIND_ELEMENT) continue;
      const int32_t element = Hdoc_ElementId(tree, up);
      if (element == id.select) break;
      if (element == id.option) Elem_RefreshOptionLabel(observer, up);
    }
  }
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (!ops || !ops->markRelayout || !observer->layout) return;
  ArenaHandle layoutNode = 0;
  for (ArenaHandle up = node; up && !layoutNode; up = ParentOf(observer->tree, up)) {
    layoutNode = Hdoc_LayoutNode(observer->tree, up);
  }
  ops->markRelayout(observer->layout, layoutNode);
}

void Hdoc_RenumberLists(DocObserver* observer, ArenaHandle node, int32_t outward) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  ArenaHandle list = Elem_FindEnclosingList(tree, node);
  while (list) {
    const TreeWalker& limit = observer->normalWalk.buildCursor;
    if (Versus(tree, limit, list, 1) == 2) return;
    if (Versus(tree, limit, list, 1) >= 0) {
      Elem_InitListCounter(observer, list);
      TreeWalker walker;
      Tree_WalkBegin(&walker, list, 1);
      while (!Tree_WalkAtEnd(&walker, list, 0)) {
        ArenaHandle at = 0;
        int32_t phase = 0;
        Tree_WalkNext(&walker, tree, &at, &phase);
        if (!at || Versus(tree, limit, at, phase) < 0) break;
        if (phase != 1 || Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) continue;
        const int32_t element = Hdoc_ElementId(tree, at);
        if (element == id.dir || element == id.menu || element == id.ol || element == id.ul) {
          walker.phase = 0;
          continue;
        }
        if (element != id.li) continue;
        const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, at);
        if (!layoutNode) continue;
        const int32_t number = Elem_GetItemNumber(observer, at, list);
        if (ops && ops->setListMarker && observer->layout && ops->setListMarker(observer->layout, layoutNode, number) &&
            ops->markRelayout) {
          ops->markRelayout(observer->layout, layoutNode);
        }
        Elem_SetListCounter(observer, list, number + 1);
      }
    }
    if (!outward) return;
    list = Elem_FindEnclosingList(tree, ParentOf(tree, list));
  }
}

int32_t Hdoc_AddHideAllRule(DocObserver* observer) {
  // Only a rule store that is rebuilt when the restyle is processed may take the rule: it would
  // hide the document for good otherwise.
  const HdocSheetOps* sheets = Hdoc_GetSheetOps();
  if (!sheets || !sheets->reparse) return 1;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!facts.parser) return 1;
  if (facts.frameFlags && (*facts.frameFlags & HDOC_FRAME_HIDE_ALL)) return 1;
  StyleEntry none{};
  none.property = STYLE_PROP_DISPLAY;
  none.valueType = STYLE_VT_KEYWORD;
  none.flags = STYLE_FLAG_FIXED;
  none.code = CSS_KW_NONE;
  if (!Css_AddSimpleRule(facts.parser, nullptr, nullptr, Css_PropertyRecord(CSS_REC_DISPLAY), &none,
                         HDOC_HIDE_ALL_PRIORITY)) {
    return 0;
  }
  if (facts.frameFlags) *facts.frameFlags |= HDOC_FRAME_HIDE_ALL;
  return 1;
}

namespace {

// 1 while the element still needs the image item: one of its records names it (an image's or an
// input's slot 1, an object's slot 2), or it has a layout node, whose boxes may show it.
int32_t ImageItemNamed(void* context, ArenaHandle element, ArenaHandle item) {
  DocObserver* observer = static_cast<DocObserver*>(context);
  DocTree* tree = observer->tree;
  if (Hdoc_GetNodeBox(observer, element) != 0) return 1;
  return Hdoc_GetSlot(tree, element, 1) == item || Hdoc_GetSlot(tree, element, 2) == item ? 1 : 0;
}

// An element leaving the document gives up its image items once its layout node is gone: its
// records forget them, so that a later build starts its load again.
void ReleaseElementImages(DocObserver* observer, ArenaHandle node) {
  const HdocFrameOps* frame = Hdoc_FrameOps();
  DocTree* tree = observer->tree;
  if (!frame || !frame->releaseElementImages || !observer->frame || Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT)
    return;
  if (Hdoc_GetNodeBox(observer, node) != 0) return;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  if (element == id.img || element == id.input) {
    if (Hdoc_GetSlot(tree, node, 1)) Hdoc_SetSlot(tree, node, 1, 0);
  } else if (element == id.object && Hdoc_GetSlot(tree, node, 1) == HDOC_OBJECT_IMAGE) {
    Hdoc_SetSlot(tree, node, 1, HDOC_OBJECT_NONE);
    Hdoc_SetSlot(tree, node, 2, 0);
  } else {
    return;
  }
  frame->releaseElementImages(observer->frame, node, 0);
}

}  // namespace

void Hdoc_CollectOrphanResources(DocObserver* observer, uint32_t) {
  const HdocFrameOps* frame = Hdoc_FrameOps();
  if (!frame || !frame->collectImages || !observer->frame) return;
  frame->collectImages(observer->frame, ImageItemNamed, observer);
}

int32_t Hdoc_AfterChangeResources(DocObserver* observer, uint32_t flags) {
  // Plug-in records and the image size limits of the document's flags stay with the frame's item
  // store, which releases them with the document. Image items whose element gave them up go now:
  // the change's removal has taken the boxes that showed them.
  Hdoc_CollectOrphanResources(observer, 0);
  if (flags & DOC_CHANGE_SHEETS) {
    const HdocSheetOps* sheets = Hdoc_GetSheetOps();
    if (sheets && sheets->reparse && observer->frame) {
      // The cached declarations name rules of the store that is about to be rebuilt.
      Hdoc_ForgetInlineStyle(observer, 0);
      if (sheets->reparse(observer->frame) == -6) return 0;
      HdocFrameFacts facts;
      Hdoc_DescribeFrame(observer, &facts);
      if (facts.frameFlags) *facts.frameFlags &= ~HDOC_FRAME_HIDE_ALL;
    }
  }
  return 1;
}

// ---- Processing ----

int32_t Hdoc_ProcessChangeQueue(DocObserver* observer) {
  DocChangeQueue* queue = observer->changeQueue;
  if (!queue || !observer->record) return 0;
  DocTree* tree = observer->tree;
  BuildWalk* walk = &observer->normalWalk;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const uint32_t started = Port_GetTicks();
  const auto slice = [&]() -> int32_t {
    if (facts.budget < 0) return -1;
    const int32_t left = facts.budget - static_cast<int32_t>(Port_GetTicks() - started);
    return left < 0 ? 0 : left;
  };
  for (;;) {
    const ArenaHandle node = FirstRecord(queue);
    if (!node) return 0;
    DocChange c = *Record(queue, node);
    if (c.flags & DOC_CHANGE_DROPPED) {
      // A removal the change scheduled still runs: its nodes are live.
      if (c.stage >= 2 && walk->removeFirst && Hdoc_StepBoxRemoval(observer, walk, slice()) == -2) return -2;
      Delete(queue, node);
      if (c.holder) DeleteHolder(observer, c.holder);
      continue;
    }
    const auto keep = [&]() { *Record(queue, node) = c; };
    if (c.stage == 0) {
      if (c.holder) {
        // The fragment's parse may have added trailing text after the write was queued.
        c.firstIn = FirstChildOf(tree, c.holder);
        c.lastIn = c.firstIn ? Tree_LastChild(tree, c.holder) : 0;
      }
      if (c.kind == DOC_CHANGE_RELATIVE) Resolve(tree, &c);
      // An earlier change may have moved the anchor out of the parent: the run goes at the end.
      if (c.before && ParentOf(tree, c.before) != c.parent) c.before = c.parent ? AppendPosition(tree, c.parent) : 0;
      c.stage = 1;
    }
    if (c.stage == 1) {
      if (c.firstIn) {
        c.oldParentIn = ParentOf(tree, c.firstIn);
        ScheduleRemoval(observer, walk, c.oldParentIn, c.firstIn, c.lastIn);
      }
      c.stage = 2;
    }
    if (c.stage == 2) {
      if (walk->removeFirst && Hdoc_StepBoxRemoval(observer, walk, slice()) == -2) {
        keep();
        return -2;
      }
      c.flags = (c.flags & ~DOC_CHANGE_MOVED_OPTIONS) | ((walk->flags & BUILD_WALK_OPTIONS) ? DOC_CHANGE_MOVED_OPTIONS : 0u);
      if (c.firstOut) {
        c.parentOut = ParentOf(tree, c.firstOut);
        ScheduleRemoval(observer, walk, c.parentOut, c.firstOut, c.lastOut);
      }
      c.stage = 3;
    }
    if (c.stage == 3) {
      if (walk->removeFirst && Hdoc_StepBoxRemoval(observer, walk, slice()) == -2) {
        keep();
        return -2;
      }
      c.flags = (c.flags & ~DOC_CHANGE_REMOVED_OPTIONS) |
                ((walk->flags & BUILD_WALK_OPTIONS) && c.firstOut ? DOC_CHANGE_REMOVED_OPTIONS : 0u);
      c.stage = 4;
    }
    // Stage 4: whether the build reaches the inserted run by itself.
    bool ahead = false;
    if (c.kind != DOC_CHANGE_RESTYLE && c.parent && c.firstIn) {
      const ArenaHandle at = c.before ? c.before : c.parent;
      const int32_t where = Versus(tree, walk->buildCursor, at, c.before ? 1 : 0);
      if (where == -1) AdjustTo(observer, walk, c.parent, c.before);
      ahead = where == -1 || where == 2;
    } else if (c.kind == DOC_CHANGE_RESTYLE) {
      const int32_t where = Versus(tree, walk->buildCursor, c.firstIn, 1);
      ahead = where == -1 || where == 2;
    }
    // The hide-all rule waits for a later sheet change: boxes built under it now would stay hidden,
    // so the rule store is rebuilt for this change first.
    if (facts.frameFlags && (*facts.frameFlags & HDOC_FRAME_HIDE_ALL)) c.flags |= DOC_CHANGE_SHEETS;
    keep();
    if (Apply(observer, c) != 0) return -6;
    // A fragment's holder went with the write: nothing is left of the run's old parent to refresh.
    if (c.holder && c.oldParentIn == c.holder) c.oldParentIn = 0;
    if (!Hdoc_AfterChangeResources(observer, c.flags)) return -6;
    Delete(queue, node);
    if (c.firstIn) {
      if (ahead) {
        if (c.oldParentIn && Doc_IsInDocument(observer->record, c.oldParentIn)) {
          Hdoc_RefreshSelectAncestors(observer, c.oldParentIn, (c.flags & DOC_CHANGE_MOVED_OPTIONS) ? 1 : 0);
          Hdoc_RenumberLists(observer, c.oldParentIn, 0);
        }
      } else {
        Hdoc_BeginRebuild(observer, c.firstIn, c.lastIn, c.oldParentIn, (c.flags & DOC_CHANGE_MOVED_OPTIONS) ? 1 : 0,
                          &c.initiator);
        return 0;
      }
    } else if (c.parentOut) {
      Hdoc_RefreshSelectAncestors(observer, c.parentOut, (c.flags & DOC_CHANGE_REMOVED_OPTIONS) ? 1 : 0);
      Hdoc_RenumberLists(observer, c.parentOut, 0);
    }
  }
}

int32_t Hdoc_StepChanges(DocObserver* observer, int32_t budget) {
  if (!observer->changeQueue) return 0;
  bool changed = false;
  for (;;) {
    if (observer->activeWalk == BUILD_WALK_REBUILD) {
      const TreeWalker before = observer->rebuildWalk.buildCursor;
      const int32_t ran = Hdoc_RunActiveWalk(observer, budget);
      if (ran == 3) return -6;
      if (observer->activeWalk == BUILD_WALK_REBUILD) {
        const TreeWalker& after = observer->rebuildWalk.buildCursor;
        const bool moved = after.node != before.node || after.phase != before.phase || after.started != before.started;
        // A walk held on a node (a size it waits for) or out of time goes on in a later step.
        if (budget >= 0 || !moved) return -2;
        continue;
      }
      changed = true;
      continue;
    }
    // A fragment still being parsed keeps edits waiting but gives this loop nothing to do.
    if (!FirstRecord(observer->changeQueue) && !observer->normalWalk.removeFirst) break;
    const int32_t processed = Hdoc_ProcessChangeQueue(observer);
    if (processed == -6) return -6;
    if (processed == -2) return -2;
    changed = true;
    if (budget == 0 && observer->activeWalk != BUILD_WALK_REBUILD && FirstRecord(observer->changeQueue)) return -2;
  }
  if (changed && (observer->normalWalk.flags & BUILD_WALK_COMPLETE)) {
    const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
    if (ops && ops->relayout && observer->layout) ops->relayout(observer->layout);
  }
  return 0;
}

// ---- Notices of the tree ----

int32_t Hdoc_NodesMovedIn(DocObserver* observer, ArenaHandle parent, ArenaHandle, ArenaHandle node) {
  ReleaseLayoutNode(observer, node);
  // The sheets of link and style elements follow their owners into the document, or out of it.
  const bool in = observer->record && parent && Doc_IsInDocument(observer->record, parent);
  Hdoc_RelinkSubtreeSheets(observer, node, in ? 1 : 0);
  if (!in) Elem_FrameElementDetached(observer, node);
  return 0;
}

void Hdoc_NodeDetaching(DocObserver* observer, ArenaHandle node) {
  // The inline-style cache must not keep the declarations of an element that leaves.
  Hdoc_ForgetInlineStyleInRun(observer, node, node);
  // Called for every node of the subtree, deepest first.
  Hdoc_RelinkElementSheet(observer, node, 0);
  ReleaseLayoutNode(observer, node);
  ReleaseElementImages(observer, node);
  Elem_FrameElementDetached(observer, node);
}

int32_t Hdoc_NodeDetachingSlot(DocObserver* observer, ArenaHandle node) {
  Hdoc_NodeDetaching(observer, node);
  return 0;
}

namespace {

// A queued change names the node that is about to be freed: the handle must not be read again.
// Its reference, parent or holder gone, the change is dropped (the processing deletes it with its
// holder); an anchor gone, the run goes at the end of its parent; a run end gone, that run is left
// out. Records are only marked here: the one being applied may be the caller's.
void ForgetFreedNode(DocChange* c, ArenaHandle node) {
  if (c->kind == DOC_CHANGE_RESTYLE) {
    if (c->firstIn == node || c->lastIn == node) c->flags |= DOC_CHANGE_DROPPED;
    return;
  }
  if (c->parent == node || c->holder == node) c->flags |= DOC_CHANGE_DROPPED;
  if (c->before == node) c->before = 0;
  if (c->firstIn == node || c->lastIn == node) {
    if (c->holder || c->kind == DOC_CHANGE_RELATIVE) c->flags |= DOC_CHANGE_DROPPED;
    c->firstIn = c->lastIn = 0;
  }
  if (c->firstOut == node || c->lastOut == node) c->firstOut = c->lastOut = 0;
  if (c->oldParentIn == node) c->oldParentIn = 0;
  if (c->parentOut == node) c->parentOut = 0;
  if (!c->firstIn && !c->firstOut && !c->holder) c->flags |= DOC_CHANGE_DROPPED;
}

}  // namespace

// A freed node leaves the layout and the inline-style cache as a detached one does, and no queued
// change or pending removal keeps its handle.
void Hdoc_NodeFreed(DocObserver* observer, ArenaHandle node) {
  Hdoc_NodeDetaching(observer, node);
  Hdoc_ForgetGeneratedContent(observer, node);
  Elem_FrameElementFreed(observer, node);
  Elem_PluginElementFreed(observer, node);
  DocChangeQueue* queue = observer->changeQueue;
  for (ArenaHandle n = FirstRecord(queue); n; n = NextRecord(queue, n)) ForgetFreedNode(Record(queue, n), node);
  if (observer->rebuildWalk.runOldParent == node) observer->rebuildWalk.runOldParent = 0;
  BuildWalk& walk = observer->normalWalk;
  if (walk.removeFirst && (walk.removeFirst == node || walk.removeLast == node || walk.removeCursor.node == node)) {
    // The rest of the run leaves with the node's subtree, each node releasing its own boxes.
    walk.removeFirst = walk.removeLast = 0;
    if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags &= ~HDOC_LAYOUT_SUSPENDED;
  }
}

int32_t Hdoc_NodeFreedSlot(DocObserver* observer, ArenaHandle node) {
  Hdoc_NodeFreed(observer, node);
  return 0;
}

int32_t Hdoc_TextContentSet(DocObserver* observer, ArenaHandle node) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(observer->tree, node);
  if (element == id.canvas) return Elem_StartCanvas(observer, node);
  if (element == id.textarea) {
    // The textarea's control is made again from its new content when it is built again.
    return Hdoc_QueueRestyle(observer, node, 0);
  }
  return -10;
}

int32_t Hdoc_TextChanged(DocObserver* observer, ArenaHandle node) {
  if (!Hdoc_GetNodeBox(observer, node)) {
    // The text of an option has no box of its own: the option's control shows it. The text is
    // stored after this notice, so the control reads it when the text's rebuild finishes.
    const ArenaHandle parent = ParentOf(observer->tree, node);
    if (!parent || !(Hdoc_GetAncestorBuildFlags(observer, parent) & BUILD_WALK_IN_SELECT)) return 0;
    return Hdoc_QueueRestyle(observer, node, 0) == -6 ? -6 : 0;
  }
  ReleaseLayoutNode(observer, node);
  return Hdoc_QueueRestyle(observer, node, 0) == -6 ? -6 : 0;
}

namespace {

// The observers with a change queue, for the text hook, which is given the layout and the tree.
constexpr int32_t MAX_OBSERVERS = 64;
DocObserver* g_observers[MAX_OBSERVERS] = {};

DocObserver* TreeObserver(LayoutContext* layout, DocTree* tree) {
  for (DocObserver* observer : g_observers) {
    if (observer && observer->tree == tree && observer->layout == layout) return observer;
  }
  return nullptr;
}

const DocRenderHooks kTextHooks = {
    .addRootElementNode = nullptr,
    .newElementNode = nullptr,
    .rootElementNode = nullptr,
    .boxItem = nullptr,
    .itemStore = nullptr,
    .textUpdate =
        [](LayoutContext* layout, DocTree* tree, ArenaHandle node, uint32_t, uint32_t, int32_t, int32_t) -> int32_t {
          DocObserver* observer = TreeObserver(layout, tree);
          return observer ? Hdoc_TextChanged(observer, node) : 0;
        },
};

}  // namespace

void Hdoc_TrackObserver(DocObserver* observer, bool live) {
  for (DocObserver*& slot : g_observers) {
    if (slot == observer) slot = nullptr;
  }
  if (!live) return;
  for (DocObserver*& slot : g_observers) {
    if (!slot) {
      slot = observer;
      return;
    }
  }
}

void Hdoc_InstallTextHooks() {
  if (!Doc_GetRenderHooks()) Doc_SetRenderHooks(&kTextHooks);
}
