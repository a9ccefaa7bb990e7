// Run checks, run operations, the low-level moves with their index and hook notices, detached
// nodes and the markup setters.
#include "markup/html/doc_edit.h"

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "markup/html/doc_links.h"
#include "markup/html/doc_observer.h"
#include "markup/html/frame_hooks.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// Parent accepts node 0 and answers 0; Next and FirstChild need a real node.
ArenaHandle Parent(DocTree* tree, ArenaHandle node) { return node ? Tree_GetNode(tree, node)->parent : 0; }
ArenaHandle Next(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->nextSibling; }
ArenaHandle FirstChild(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->firstChild; }

// The document kind's handler takes precedence; the session's stands in when there is no kind or
// the kind has none. The result can still be null.
DocKindHandler* HandlerOf(DocumentRecord* record) {
  return record->kind && record->kind->handler ? record->kind->handler : record->session.handler;
}

// Reads one of the handler's words through a member pointer and casts it to the call type Fn. A
// missing handler and an empty word both give null, which the run operations below answer with -1.
template <typename Fn>
Fn Slot(DocumentRecord* record, intptr_t DocKindHandler::*word) {
  DocKindHandler* handler = HandlerOf(record);
  return handler && handler->*word ? reinterpret_cast<Fn>(handler->*word) : nullptr;
}

// Visits node's subtree parents first (entering); stops at a non-zero answer.
template <typename Fn>
int32_t VisitEntering(DocTree* tree, ArenaHandle start, Fn visit) {
  // For A with children B (holding D) and C, the order is A, B, D, C. The climb back up ends at
  // start, so the siblings of start are not visited.
  ArenaHandle node = start;
  while (true) {
    if (const int32_t status = visit(node)) return status;
    if (const ArenaHandle child = FirstChild(tree, node)) {
      node = child;
      continue;
    }
    while (node != start && !Next(tree, node)) node = Parent(tree, node);
    if (node == start) return 0;
    node = Next(tree, node);
  }
}

// Visits node's subtree children first (leaving); stops at a non-zero answer.
template <typename Fn>
int32_t VisitLeaving(DocTree* tree, ArenaHandle start, Fn visit) {
  // For the same tree the order is D, B, C, A: each step goes to the deepest first child of the
  // next sibling, or to the parent when no sibling is left.
  ArenaHandle node = start;
  while (const ArenaHandle child = FirstChild(tree, node)) node = child;
  while (true) {
    // The next step is taken before the visit: the visit does not move nodes, but it may allocate.
    const ArenaHandle next = node == start ? 0 : Next(tree, node);
    const ArenaHandle parent = node == start ? 0 : Parent(tree, node);
    if (const int32_t status = visit(node)) return status;
    if (node == start) return 0;
    if (next) {
      node = next;
      while (const ArenaHandle child = FirstChild(tree, node)) node = child;
    } else {
      node = parent;
    }
  }
}

// A node without a header counts as a leaf. The kind test relies on the order of the DOC_KIND
// values: DOC_KIND_TEXT and those above it take no children.
bool IsLeaf(DocTree* tree, ArenaHandle node) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  return !header || (header->nodeClass->flags & DOC_CLASS_LEAF) || header->nodeClass->kind >= DOC_KIND_TEXT;
}

// Runs checkNode over the run (and the extra node when given).
int32_t CheckEach(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last, ArenaHandle extra) {
  DocKindHandler* handler = HandlerOf(record);
  // A kind without a checker refuses the operation with -8; nodes are not let through unchecked.
  if (!handler || !handler->checkNode) return -8;
  DocTree* tree = &record->tree;
  // With first 0 the loop does not run and extra alone is checked, which Doc_SetNodeMarkup uses.
  // Otherwise last must be first or a later sibling of it, since the walk ends there.
  for (ArenaHandle node = first; node;) {
    const ArenaHandle next = node == last ? 0 : Next(tree, node);
    if (const int32_t status = handler->checkNode(&record->session, parent, node)) return status;
    node = next;
  }
  if (extra) return handler->checkNode(&record->session, parent, extra);
  return 0;
}

// Doc_SetNodeMarkup sets the flag and keeps it while a fragment waits to go on, so the run
// operations answer -2 for that whole time.
bool FragmentRuns(const DocumentRecord* record) { return (record->flags & DOC_FRAGMENT) != 0; }

// The converter that decodes attribute values for the indexes: the running session's, else none
// (the values are keyed as they are stored).
CdataFormatter* Converter(DocumentRecord* record) {
  return record->session.handler ? &record->session.conversion : nullptr;
}

}  // namespace

// ---- Structural checks ----

int32_t Doc_RunContains(DocTree* tree, ArenaHandle node, ArenaHandle first, ArenaHandle last) {
  // Node 0 is in no run, so callers can pass a before of 0 without testing it.
  if (!node) return 0;
  for (ArenaHandle n = first; n; n = n == last ? 0 : Next(tree, n)) {
    if (Node_Contains(tree, n, node)) return 1;
  }
  return 0;
}

int32_t Doc_CanInsertRun(DocTree* tree, ArenaHandle parent, ArenaHandle before, ArenaHandle first, ArenaHandle last) {
  if (!parent) return 0;
  // A before of 0 means the end of parent's children; any other must be a child of parent, or the
  // place would be undefined.
  if (before && Parent(tree, before) != parent) return 0;
  if (IsLeaf(tree, parent)) return 0;
  // Moving a node below itself would close a cycle, so parent must lie outside the run. So must
  // before, which has to stay put while the run is placed in front of it. An empty run passes.
  if (first && (Doc_RunContains(tree, parent, first, last) || Doc_RunContains(tree, before, first, last))) return 0;
  return 1;
}

// Tests the two ends and not what lies between, so the caller has to pass them in sibling order.
int32_t Doc_IsChildRun(DocTree* tree, ArenaHandle parent, ArenaHandle first, ArenaHandle last) {
  if (first && Parent(tree, first) != parent) return 0;
  if (last && Parent(tree, last) != parent) return 0;
  return 1;
}

int32_t Doc_CanReplaceWithRun(DocTree* tree, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                              ArenaHandle old) {
  if (!parent || !old || Parent(tree, old) != parent) return 0;
  if (IsLeaf(tree, parent)) return 0;
  // The run is placed in front of old, and old is detached afterwards, so old may not be part of
  // what is moved.
  if (first && (Doc_RunContains(tree, parent, first, last) || Doc_RunContains(tree, old, first, last))) return 0;
  return 1;
}

// ---- Checks with the kind ----

int32_t Doc_CheckInsertRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                           ArenaHandle last, const InitiatorInfo*) {
  // The structure is tested first, so the kind's checker is not asked about a run that could not
  // be placed anyway.
  if (!Doc_CanInsertRun(&record->tree, parent, before, first, last)) return -8;
  return CheckEach(record, parent, first, last, 0);
}

int32_t Doc_CheckRemoveRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                           const InitiatorInfo*) {
  if (!Doc_IsChildRun(&record->tree, parent, first, last)) return -8;
  return CheckEach(record, parent, first, last, 0);
}

int32_t Doc_CheckReplaceRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                            ArenaHandle old, const InitiatorInfo*) {
  if (!Doc_CanReplaceWithRun(&record->tree, parent, first, last, old)) return -8;
  // Passing old as the extra node gives the kind a say on the node that leaves as well as on those
  // that arrive.
  return CheckEach(record, parent, first, last, old);
}

// ---- Run operations ----

int32_t Doc_InsertNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                        ArenaHandle last, const InitiatorInfo* initiator) {
  // With an observer present, the whole operation is handed to it together with the initiator.
  // Without one the handler's own call does the work and does not learn the initiator. Removing,
  // replacing and moving below choose the same way.
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverInsert(observer, parent, before, first, last, initiator);
  }
  const auto slot = Slot<DocInsertNodesSlot>(record, &DocKindHandler::insertNodes);
  return slot ? slot(&record->session, parent, before, first, last) : -1;
}

int32_t Doc_RemoveNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                        const InitiatorInfo* initiator) {
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverRemove(observer, parent, first, last, initiator);
  }
  const auto slot = Slot<DocRemoveNodesSlot>(record, &DocKindHandler::removeNodes);
  return slot ? slot(&record->session, parent, first, last) : -1;
}

int32_t Doc_ReplaceNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                         ArenaHandle old, const InitiatorInfo* initiator) {
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverReplace(observer, parent, first, last, old, initiator);
  }
  const auto slot = Slot<DocReplaceNodesSlot>(record, &DocKindHandler::replaceNodes);
  return slot ? slot(&record->session, parent, first, last, old) : -1;
}

int32_t Doc_MoveNode(DocumentRecord* record, ArenaHandle node, int32_t mode, ArenaHandle first, ArenaHandle last,
                     const InitiatorInfo* initiator) {
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverMoveNode(observer, node, mode, first, last, initiator);
  }
  const auto slot = Slot<DocMoveNodeSlot>(record, &DocKindHandler::moveNode);
  return slot ? slot(&record->session, first, node, mode) : -1;
}

int32_t Doc_InsertRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                      ArenaHandle last) {
  if (FragmentRuns(record)) return -2;
  // The check is complete before the first node moves, so a refused run leaves the tree as it was.
  if (const int32_t status = Doc_CheckInsertRun(record, parent, before, first, last, nullptr)) return status;
  return Doc_MoveNodes(record, parent, before, first, last);
}

int32_t Doc_ReplaceRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                       ArenaHandle old) {
  if (FragmentRuns(record)) return -2;
  if (const int32_t status = Doc_CheckReplaceRun(record, parent, first, last, old, nullptr)) return status;
  // The order matters: old marks the place, so the run goes in before it and old leaves
  // afterwards. If the move fails, old is still in the tree.
  if (const int32_t status = Doc_MoveNodes(record, parent, old, first, last)) return status;
  return Doc_DetachNodes(record, old, old);
}

int32_t Doc_RemoveRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last) {
  if (FragmentRuns(record)) return -2;
  if (const int32_t status = Doc_CheckRemoveRun(record, parent, first, last, nullptr)) return status;
  // The nodes are parked under removedNodes, not freed, and can be inserted again from there.
  return Doc_DetachNodes(record, first, last);
}

// ---- Low-level moves ----

int32_t Doc_IsInDocument(DocumentRecord* record, ArenaHandle node) {
  DocTree* tree = &record->tree;
  // Gives 0 for a null node and for a tree that has no root yet.
  return node && tree->root && Doc_FindSpecialAncestor(tree, node) == tree->root ? 1 : 0;
}

int32_t Doc_IsInPlace(DocumentRecord* record, ArenaHandle node) {
  DocTree* tree = &record->tree;
  const ArenaHandle parent = Parent(tree, node);
  // Looks at the direct parent alone, so a node deeper inside a detached subtree still answers 1.
  // Use Doc_IsInDocument to ask about the document.
  return parent != tree->newNodes && parent != tree->removedNodes ? 1 : 0;
}

// Answers 0 on failure, which Doc_MoveNodes and Doc_DetachNodes turn into -6. Hook numbers are a
// base for the node kind plus the action.
int32_t Doc_NotifyNode(DocumentRecord* record, ArenaHandle node, int32_t action) {
  DocTree* tree = &record->tree;
  switch (Doc_NodeKind(tree, node)) {
    case DOC_KIND_ELEMENT:
      if (action == DOC_HOOK_INSERTED) {
        // The index is updated before the insertion hook and, further down, after the removal
        // hook. In both cases the hook runs while the element can be found in the index.
        if (!Doc_IndexElement(tree, Converter(record), node, DOC_INDEX_ALL_BITS)) return 0;
        return Doc_CallHook(record, DOC_HOOK_ELEMENT + action, node);
      }
      if (!Doc_CallHook(record, DOC_HOOK_ELEMENT + action, node)) return 0;
      return Doc_UnindexElement(tree, Converter(record), node, DOC_INDEX_ALL_BITS) ? 1 : 0;
    case DOC_KIND_TEXT:
    case DOC_KIND_COMMENT:
    case DOC_KIND_CDATA:
      // Character data has no index entries here, and all three kinds share the text hook.
      return Doc_CallHook(record, DOC_HOOK_TEXT + action, node);
    case DOC_KIND_PI:
      return Doc_CallHook(record, DOC_HOOK_PI + action, node);
    default:
      // Other kinds have neither index entries nor hooks, so there is nothing that could fail.
      return 1;
  }
}

// Moves the run one node at a time and can stop partway: after -6 the nodes already moved stay at
// their new place, and there is no rollback.
int32_t Doc_MoveNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                      ArenaHandle last) {
  if (!first) return 0;
  DocTree* tree = &record->tree;
  // Asked once, before anything moves. The run's nodes are siblings, so the answer for first holds
  // for the others, and it could change as soon as first has been relinked.
  const bool wasIn = Doc_IsInDocument(record, first);
  const bool targetIn = Doc_IsInDocument(record, parent);
  DocObserver* observer = Doc_RecordObserver(record);
  DocKindHandler* handler = HandlerOf(record);
  const auto leave = [&](ArenaHandle n) { return Doc_NotifyNode(record, n, DOC_HOOK_REMOVED) ? 0 : -6; };
  const auto enter = [&](ArenaHandle n) { return Doc_NotifyNode(record, n, DOC_HOOK_INSERTED) ? 0 : -6; };
  for (ArenaHandle n = first; n;) {
    // Removal notices go out while the subtree is still linked at its old place, children first;
    // insertion notices follow the relinking, parents first.
    if (wasIn && VisitLeaving(tree, n, leave)) return -6;
    // Of the observer's answers, -6 alone stops the move.
    if (observer && Doc_ObserverMove(observer, parent, before, n) == -6) return -6;
    // Must be read before the relinking, after which n's next sibling is a node of the target.
    const ArenaHandle next = n == last ? 0 : Next(tree, n);
    if (handler && handler->nodeDetaching) handler->nodeDetaching(&record->session, n);
    // The same before serves the whole run: putting a, b and c in front of x one after the other
    // gives a, b, c, x.
    Tree_InsertBefore(tree, parent, before, n);
    if (targetIn && VisitEntering(tree, n, enter)) return -6;
    n = next;
  }
  return 0;
}

int32_t Doc_DetachNodes(DocumentRecord* record, ArenaHandle first, ArenaHandle last) {
  DocTree* tree = &record->tree;
  DocObserver* observer = Doc_RecordObserver(record);
  DocKindHandler* handler = HandlerOf(record);
  const auto leave = [&](ArenaHandle n) {
    if (!Doc_NotifyNode(record, n, DOC_HOOK_REMOVED)) return -6;
    // The observer is told once the hook and the index are done with the node.
    if (observer) Doc_ObserverDetach(observer, n);
    return 0;
  };
  for (ArenaHandle n = first; n;) {
    const ArenaHandle next = n == last ? 0 : Next(tree, n);
    // Asked for each node, unlike in Doc_MoveNodes. A node outside the document is parked without
    // notices, but nodeDetaching is still called for it.
    if (Doc_IsInDocument(record, n) && VisitLeaving(tree, n, leave)) return -6;
    if (handler && handler->nodeDetaching) handler->nodeDetaching(&record->session, n);
    Tree_InsertBefore(tree, tree->removedNodes, 0, n);
    n = next;
  }
  return 0;
}

// Only relinks the node. Unlike Doc_DetachNodes it updates no index and calls no hook, observer or
// handler, so the caller must have seen to those where they are needed.
void Doc_ParkRemovedNode(DocumentRecord* record, ArenaHandle node) {
  Tree_InsertBefore(&record->tree, record->tree.removedNodes, 0, node);
}

int32_t Doc_MoveNodeRelative(DocumentRecord* record, ArenaHandle target, int32_t mode, ArenaHandle first,
                             ArenaHandle last) {
  DocTree* tree = &record->tree;
  // The low four bits hold the position; this function ignores the higher ones.
  switch (mode & 0xF) {
    case DOC_POS_REPLACE: {
      if (const int32_t status = Doc_MoveNodes(record, Parent(tree, target), target, first, last)) return status;
      return Doc_DetachNodes(record, target, target);
    }
    case DOC_POS_BEFORE:
      return Doc_MoveNodes(record, Parent(tree, target), target, first, last);
    case DOC_POS_FIRST_CHILD:
      // In an empty target the first child is 0, so the run is appended, which comes to the same
      // place.
      return Doc_MoveNodes(record, target, FirstChild(tree, target), first, last);
    case DOC_POS_LAST_CHILD:
      return Doc_MoveNodes(record, target, 0, first, last);
    case DOC_POS_AFTER:
      // After the last child the next sibling is 0, which appends to the parent.
      return Doc_MoveNodes(record, Parent(tree, target), Next(tree, target), first, last);
    // Any other position, DOC_POS_REPLACE_CHILDREN among them, replaces the target's children.
    default: {
      // The old children are noted before the move, since afterwards the first child belongs to
      // the new run. With an empty run nothing is moved and the target is simply emptied.
      const ArenaHandle oldFirst = FirstChild(tree, target);
      const ArenaHandle oldLast = oldFirst ? Tree_LastChild(tree, target) : 0;
      if (const int32_t status = Doc_MoveNodes(record, target, oldFirst, first, last)) return status;
      return oldFirst ? Doc_DetachNodes(record, oldFirst, oldLast) : 0;
    }
  }
}

// ---- Detached nodes ----

namespace {
// Puts a new node under newNodes and tells the presentation: 0, or -6.
int32_t Hold(DocumentRecord* record, ArenaHandle node) {
  // A failed creation arrives here as node 0, so callers can pass on what they got and have it
  // answered as -6.
  if (!node) return -6;
  DocTree* tree = &record->tree;
  // Some nodes were already made under newNodes and need no linking. One that cannot be linked is
  // removed at once, as nothing in the tree would lead to it.
  if (Parent(tree, node) != tree->newNodes && !Tree_InsertBefore(tree, tree->newNodes, 0, node)) {
    Doc_RemoveNode(tree, node);
    return -6;
  }
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    if (Doc_ObserverNodeCreated(observer, node) == -6) return -6;
  }
  return 0;
}

// Tests the first byte alone: svg passes, 1a does not. Missing or empty text passes too, so a
// prefix may be left out.
bool StartsName(const NameText* text) {
  if (!text || !text->bytes || text->length <= 0) return true;
  const uint8_t first = static_cast<uint8_t>(text->bytes[0]);
  return Str_IsClass(first, CHAR_CLASS_UPPER | CHAR_CLASS_LOWER | CHAR_CLASS_UNDERSCORE | CHAR_CLASS_HIGH) ||
         first == ':';
}
}  // namespace

int32_t Doc_CreateElement(DocumentRecord* record, const char* name, int32_t length, uint32_t flags, ArenaHandle* node) {
  *node = 0;
  // A document without a request or a kind cannot create elements.
  if (!record->request || !record->kind) return -8;
  const int32_t status = Html_HandlerCreateElement(&record->session, name, length, flags, node);
  if (status != 0) return status;
  return Hold(record, *node);
}

int32_t Doc_CreateElementNs(DocumentRecord* record, const NameText* namespaceName, const NameText* prefix,
                            const NameText* localName, ArenaHandle* node) {
  *node = 0;
  if (!record->request || !record->kind) return -8;
  if (!StartsName(prefix) || !StartsName(localName)) return -8;
  DocParseSession* session = &record->session;
  DocTree* tree = &record->tree;
  VocabRegistry* registry = tree->context ? tree->context->registry : nullptr;
  const NamespaceDesc* desc = nullptr;
  if (registry && namespaceName && namespaceName->length > 0) {
    desc = Doc_FindNamespace(registry, namespaceName, 0, NS_FIND_BY_URI);
  }
  if (desc) {
    DocKindHandler* handler = HandlerOf(record);
    // The handler may have its own descriptor for the namespace, and that one then drives the
    // element lookup.
    const NamespaceDesc* own = handler && handler->vocabulary ? handler->vocabulary(session, desc->index, 0) : nullptr;
    if (own) desc = own;
  }
  // A missing or unregistered namespace falls back to the session's default for the lookup. The
  // element still gets the namespace name and prefix the caller gave, as both are passed to
  // Doc_AppendNsElement unchanged.
  if (!desc) desc = session->defaultNamespace;
  NameRef name{};
  const NameVocabularyOps* vocabulary = nullptr;
  if (desc && registry) vocabulary = Doc_VocabularySlot(registry, desc->kind);
  const ElementTypeRecord* type = nullptr;
  if (desc && desc->lookupElement && localName && localName->length > 0) {
    type = desc->lookupElement(localName->bytes, localName->length);
  }
  // A typed name needs a vocabulary and a record with an id of its own; any other name is stored
  // as interned text.
  if (type && vocabulary && Doc_ElementId(type) != -1) {
    Doc_InitNameRef(&name, vocabulary, type);
  } else {
    const NameVocabularyOps* interned = registry ? Doc_VocabularySlot(registry, -1) : nullptr;
    if (!interned ||
        !Doc_InitNameRefText(&name, interned, localName ? localName->bytes : "", localName ? localName->length : 0)) {
      return -6;
    }
  }
  const ArenaHandle made = Doc_AppendNsElement(tree, tree->newNodes, &name, namespaceName, prefix, 0, -1);
  // The local reference is dropped before the result is tested, so both outcomes release it.
  Doc_ReleaseNameRef(&name);
  if (!made) return -6;
  *node = made;
  return Hold(record, made);
}

ArenaHandle Doc_CreateHeldNode(DocumentRecord* record, const char* bytes, int32_t length, int32_t poolFlags) {
  const ArenaHandle node = Doc_NewTextFromBytes(&record->tree, bytes, length, poolFlags, -1);
  // A failed creation and a failed hold look the same to the caller: 0.
  return node && Hold(record, node) == 0 ? node : 0;
}

ArenaHandle Doc_CreateComment(DocumentRecord* record, const char* bytes, int32_t length) {
  const ArenaHandle node = Doc_AppendComment(&record->tree, record->tree.newNodes, bytes, length, -1);
  return node && Hold(record, node) == 0 ? node : 0;
}

ArenaHandle Doc_CreateCdata(DocumentRecord* record, const char* bytes, int32_t length) {
  const ArenaHandle node = Doc_AppendCdata(&record->tree, record->tree.newNodes, bytes, length, 1, -1);
  return node && Hold(record, node) == 0 ? node : 0;
}

int32_t Doc_CreatePi(DocumentRecord* record, const char* target, int32_t targetLength, const char* data,
                     int32_t dataLength, ArenaHandle* node) {
  *node = 0;
  // Refused before anything is made when the document does not allow processing instructions.
  if (!(record->flags & DOC_PI_ALLOWED)) return -10;
  const ArenaHandle made =
      Doc_AppendPi(&record->tree, record->tree.newNodes, target, targetLength, data, dataLength, -1);
  if (!made) return -6;
  *node = made;
  return Hold(record, made);
}

int32_t Doc_ImportNode(DocumentRecord* record, DocTree* fromTree, ArenaHandle node, int32_t deep, ArenaHandle* copy) {
  *copy = 0;
  DocTree* tree = &record->tree;
  ArenaHandle top = 0;
  if (const int32_t status = Doc_CloneNode(tree, fromTree, node, &top)) return status;
  // The observer is told about the top copy alone; descendants are linked below it without a
  // notice of their own.
  if (const int32_t status = Hold(record, top)) return status;
  *copy = top;
  if (!deep) return 0;
  // The source walk keeps the copy of the current source parent beside it.
  ArenaHandle from = node;
  // into is the copy of from throughout the walk. For A with children B (holding D) and C, D is
  // copied below B's copy; then both climb to B, and C is copied below A's copy.
  ArenaHandle into = top;
  while (true) {
    ArenaHandle child = Tree_GetNode(fromTree, from)->firstChild;
    ArenaHandle childCopy = 0;
    // Descend into the first child that could be cloned, skipping those that cannot with their subtree.
    while (child) {
      const int32_t status = Doc_CloneNode(tree, fromTree, child, &childCopy);
      // Running out of memory ends the import, and what was copied so far stays under newNodes.
      // Any other failure skips this child.
      if (status == -6) return -6;
      if (status == 0) break;
      child = Tree_GetNode(fromTree, child)->nextSibling;
    }
    if (child) {
      if (!Tree_InsertBefore(tree, into, 0, childCopy)) {
        // The copy is not linked yet, so it has to be removed here.
        Doc_RemoveNode(tree, childCopy);
        return -6;
      }
      from = child;
      into = childCopy;
      continue;
    }
    // No further child: on to the next cloneable sibling of from or of an ancestor.
    while (true) {
      // Tested before looking for siblings, so the siblings of the imported node are left alone.
      if (from == node) return 0;
      ArenaHandle sibling = Tree_GetNode(fromTree, from)->nextSibling;
      // The sibling's copy belongs under the copy of from's parent, which is the parent of from's
      // copy. If no sibling can be cloned, from climbs as well and the two are level again.
      into = Tree_GetNode(tree, into)->parent;
      ArenaHandle siblingCopy = 0;
      while (sibling) {
        const int32_t status = Doc_CloneNode(tree, fromTree, sibling, &siblingCopy);
        if (status == -6) return -6;
        if (status == 0) break;
        sibling = Tree_GetNode(fromTree, sibling)->nextSibling;
      }
      if (sibling) {
        if (!Tree_InsertBefore(tree, into, 0, siblingCopy)) {
          Doc_RemoveNode(tree, siblingCopy);
          return -6;
        }
        from = sibling;
        into = siblingCopy;
        break;
      }
      from = Tree_GetNode(fromTree, from)->parent;
    }
  }
}

// ---- Markup setters ----

int32_t Doc_SetNodeMarkup(DocumentRecord* record, ArenaHandle target, const char* bytes, int32_t length, int32_t mode,
                          int32_t contentMode, intptr_t contextWord, const InitiatorInfo* initiator) {
  DocKindHandler* handler = HandlerOf(record);
  DocObserver* observer = Doc_RecordObserver(record);
  if (!handler || !handler->beginFragment || !handler->endFragment) return -1;
  // Tested up front, because the finished fragment could not be applied without it.
  if (observer && !observer->handler->applyFragment) return -1;
  DocTree* tree = &record->tree;
  const int32_t position = mode & 0xF;
  // The replacing modes check the nodes that will go. The new content is not parsed yet, so there
  // is nothing of it to check here.
  if (position == DOC_POS_REPLACE_CHILDREN) {
    const ArenaHandle first = FirstChild(tree, target);
    if (first) {
      if (const int32_t status = CheckEach(record, target, first, Tree_LastChild(tree, target), 0)) return status;
    }
  } else if (position == DOC_POS_REPLACE) {
    if (const int32_t status = CheckEach(record, Parent(tree, target), 0, 0, target)) return status;
  }
  // The record has room for one fragment, so a second one must wait until the first has ended.
  if (FragmentRuns(record)) return -2;
  // The text is copied because parsing may pause and go on in a later Doc_RunFragment, when the
  // caller's bytes may be gone.
  MemHandle copy = Str_NewHandle(bytes, length, 0);
  if (!copy) return -6;
  record->fragment.text = copy;
  record->fragment.length = length;
  record->fragment.target = target;
  record->fragment.context = contextWord;
  record->fragment.positionMode = mode;
  // Content that goes beside the target or takes its place is parsed as a child of the target's
  // parent; content that goes inside is parsed as a child of the target.
  const bool parentContext = position == DOC_POS_REPLACE || position == DOC_POS_BEFORE || position == DOC_POS_AFTER;
  const ArenaHandle context = parentContext ? Parent(tree, target) : target;
  const int32_t begun = handler->beginFragment(&record->session, context, contentMode);
  if (begun != 0) {
    // The fragment did not begin, so its text and state are dropped and the flag stays clear.
    Mem_FreeHandle(record->fragment.text);
    record->fragment = DocFragmentState{};
    return begun;
  }
  record->flags |= DOC_FRAGMENT;
  if (initiator) record->initiator = *initiator;
  const int32_t run = Doc_RunFragment(record);
  // A paused fragment is reported as success. The flag, the remaining text and the initiator stay
  // for the later run, and whoever completes it has to clear the flag and the initiator, since
  // Doc_RunFragment does not.
  if (run == -2) return 0;
  record->flags &= ~DOC_FRAGMENT;
  record->initiator = InitiatorInfo{};
  return run;
}

int32_t Doc_RunFragment(DocumentRecord* record) {
  DocParseSession* session = &record->session;
  DocFragmentState* fragment = &record->fragment;
  int32_t status = 0;
  // Without text there is nothing left to parse, and the call goes straight to ending the
  // fragment.
  if (fragment->text) {
    int32_t consumed = 0;
    session->writeNesting++;
    const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(fragment->text));
    // The fragment is the whole text: its end ends the last token (a trailing text run too).
    status = Html_SessionWrite(session, bytes, fragment->length, 0, 1, 0, &consumed);
    Mem_Unlock(fragment->text);
    session->writeNesting--;
    // A negative count and a full one both finish with the text.
    if (consumed < 0 || consumed >= fragment->length) {
      Mem_FreeHandle(fragment->text);
      fragment->text = nullptr;
      fragment->length = 0;
    } else if (consumed > 0) {
      char* base = static_cast<char*>(Mem_Lock(fragment->text));
      // Moves the rest to the front so that the next run starts at offset 0: with 40 of 100 bytes
      // consumed, 60 are moved and the length becomes 60. The ranges may overlap.
      Str_MemMove(base, base + consumed, fragment->length - consumed);
      Mem_Unlock(fragment->text);
      fragment->length -= consumed;
    }
    if (status == -2) {
      // A pause counts only while text is left to go on with; once it has been used up, the parse
      // is treated as complete.
      if (fragment->text) return -2;
      status = 0;
    }
  }
  DocKindHandler* handler = HandlerOf(record);
  ArenaHandle fragmentRoot = 0;
  // Called whatever the status was, so that each fragment that runs to its end is closed. The
  // handler hands back the root of what was built.
  if (handler && handler->endFragment) handler->endFragment(session, status, &fragmentRoot);
  // With -9 the parsed content is still applied; other errors return before the target is touched.
  if (status != 0 && status != -9) return status;
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverApplyFragment(observer, fragment->target, fragment->positionMode, fragmentRoot,
                                     fragment->context, &record->initiator);
  }
  const auto slot = Slot<DocApplyFragmentSlot>(record, &DocKindHandler::applyFragment);
  // Without an observer the kind's handler puts the content in place, and -1 says it has no call
  // for that.
  return slot ? slot(session, fragment->positionMode, fragment->target, fragmentRoot) : -1;
}
