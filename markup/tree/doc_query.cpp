// Tree queries: structure, the document elements, form scope, search by name and node lists.
#include "markup/tree/doc_query.h"

#include "foundation/heap/mem.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

// Answers questions about a document tree by following the parent, child and sibling links of its
// nodes. The document element lookups build on each other: html among the root's children, head
// among html's children, body among head's following siblings. Form scope comes from tree walks
// that start at a node and stop at the top given by Doc_FindSpecialAncestor, so a detached subtree
// is searched on its own. Node lists keep their records in the same tree they refer to, so a list
// has to be freed while its tree still exists.
int32_t Doc_NodeElementId(DocTree* tree, ArenaHandle node) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header || !header->nodeClass || header->nodeClass->kind != DOC_KIND_ELEMENT) return -1;
  return Doc_ElementId(Doc_GetElementType(header, nullptr));
}

static ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

// ---- Structure ----

int32_t Node_Contains(DocTree* tree, ArenaHandle ancestor, ArenaHandle node) {
  for (; node; node = ParentOf(tree, node))
    if (node == ancestor) return 1;
  return 0;
}

int32_t Doc_IsEarlierSibling(DocTree* tree, ArenaHandle a, ArenaHandle b) {
  if (!a || !b) return 0;
  if (a == b) return 1;
  const TreeNode* la = Tree_GetNode(tree, a);
  const TreeNode* lb = Tree_GetNode(tree, b);
  // Two nodes without a parent both have parent 0, which must not pass for a shared one.
  if (!la || !lb || !la->parent || la->parent != lb->parent) return 0;
  // Only the siblings after a are scanned, so b standing before a runs to the end of the chain and
  // gives 0.
  for (ArenaHandle next = la->nextSibling; next; next = Tree_GetNode(tree, next)->nextSibling)
    if (next == b) return 1;
  return 0;
}

ArenaHandle Doc_FindAncestorByBox(DocTree* tree, ArenaHandle node, ArenaHandle box) {
  for (ArenaHandle up = ParentOf(tree, node); up; up = ParentOf(tree, up)) {
    const int32_t kind = Doc_NodeKind(tree, up);
    // The root and the holders of detached nodes are containers, so the climb stays inside one
    // subtree.
    if (kind == DOC_KIND_CONTAINER) return 0;
    const DocElementPayload* element = kind == DOC_KIND_ELEMENT ? Doc_ElementPayload(tree, up) : nullptr;
    if (element && element->renderItem == box) return up;
  }
  return 0;
}

ArenaHandle Doc_FindSpecialAncestor(DocTree* tree, ArenaHandle node) {
  if (!node) return 0;
  if (node == tree->root) return node;
  // node trails up by one step, so that when up proves to be a holder, node is the top of the
  // detached subtree. For holder > A > B, starting at B: up is A, then node is A and up the
  // holder, and A is returned.
  for (ArenaHandle up = ParentOf(tree, node);; node = up, up = ParentOf(tree, up)) {
    if (!up) return node;
    if (up == tree->root) return up;
    if (up == tree->newNodes || up == tree->removedNodes) return node;
  }
}

// ---- Document elements ----

// Element ids of the document elements.
constexpr int32_t kHtmlId = 47;
constexpr int32_t kHeadId = 45;

// The first node from child on (following siblings) that is the element id.
static ArenaHandle FindSiblingById(DocTree* tree, ArenaHandle child, int32_t id) {
  for (; child; child = Tree_GetNode(tree, child)->nextSibling)
    if (Doc_NodeElementId(tree, child) == id) return child;
  return 0;
}

static ArenaHandle FirstChild(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = node ? Tree_GetNode(tree, node) : nullptr;
  return links ? links->firstChild : 0;
}

ArenaHandle Doc_FindHtmlElement(DocTree* tree) { return FindSiblingById(tree, FirstChild(tree, tree->root), kHtmlId); }

ArenaHandle Doc_FindHead(DocTree* tree) {
  const ArenaHandle html = Doc_FindHtmlElement(tree);
  return html ? FindSiblingById(tree, FirstChild(tree, html), kHeadId) : 0;
}

ArenaHandle Doc_FindBody(DocTree* tree) {
  const ArenaHandle head = Doc_FindHead(tree);
  return head ? FindSiblingById(tree, Tree_GetNode(tree, head)->nextSibling, ELEMENT_BODY) : 0;
}

ArenaHandle Doc_FindAfterHead(DocTree* tree) {
  const ArenaHandle head = Doc_FindHead(tree);
  return head ? Tree_GetNode(tree, head)->nextSibling : 0;
}

// ---- Form scope ----

ArenaHandle Doc_FindFormEnd(DocTree* tree, ArenaHandle form) {
  // The top bounds the walk: the marker may lie outside the form's own subtree, but not outside
  // the top's.
  const ArenaHandle top = Doc_FindSpecialAncestor(tree, form);
  if (!top) return 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, form, 1);
  ArenaHandle node;
  int32_t phase;
  // This step has to be taken before the loop, or the form would be met there as "another form"
  // and end the search at once.
  Tree_WalkNext(&walker, tree, &node, &phase);  // the form itself
  while (!Tree_WalkAtEnd(&walker, top, 0)) {
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (!node) return 0;
    // Phase 1 is the entering of a node, so each one is judged once. Nodes at or past serialLimit
    // are passed over, whether they are markers or forms.
    if (phase != 1 || Doc_IsNodeSerialAtLeast(tree, node)) continue;
    const int32_t id = Doc_NodeElementId(tree, node);
    if (id == ELEMENT_FORM) return 0;
    if (id == ELEMENT_END_FORM) return node;
  }
  return 0;
}

ArenaHandle Doc_FormEndOf(DocTree* tree, ArenaHandle node) {
  return Doc_NodeElementId(tree, node) == ELEMENT_FORM ? Doc_FindFormEnd(tree, node) : 0;
}

ArenaHandle Doc_FormLastContent(DocTree* tree, ArenaHandle form) {
  const ArenaHandle marker = Doc_FindFormEnd(tree, form);
  if (!marker) return Doc_LastChildBeforeMark(tree, form);
  // With a marker, the content is looked for among the marker's earlier siblings, skipping those
  // at or past serialLimit.
  for (ArenaHandle previous = Tree_PrevSibling(tree, marker); previous; previous = Tree_PrevSibling(tree, previous))
    if (Doc_IsNodeSerialBefore(tree, previous)) return previous;
  return 0;
}

void Doc_FormAppendPoint(DocTree* tree, ArenaHandle node, ArenaHandle* parent, ArenaHandle* before) {
  // Doc_FormEndOf gives 0 for anything but a form, so other nodes and forms without a marker take
  // the ordinary append point below.
  const ArenaHandle marker = Doc_FormEndOf(tree, node);
  if (marker) {
    *parent = ParentOf(tree, marker);
    *before = marker;
    return;
  }
  Doc_AppendPointBeforeMark(tree, node, parent, before);
}

ArenaHandle Doc_FindFormOwner(DocTree* tree, ArenaHandle node) {
  const ArenaHandle top = Doc_FindSpecialAncestor(tree, node);
  // The top has nothing before it inside its own subtree, so no form can hold it.
  if (!top || node == top) return 0;
  // A reverse walk meets every earlier node and every ancestor once in its leaving phase.
  TreeWalker walker;
  Tree_WalkBegin(&walker, node, 0);
  ArenaHandle at;
  int32_t phase;
  Tree_WalkPrev(&walker, tree, &at, &phase);  // node itself
  while (!Tree_WalkAtEnd(&walker, top, 0)) {
    Tree_WalkPrev(&walker, tree, &at, &phase);
    if (!at) return 0;
    if (phase != 0) continue;
    const int32_t id = Doc_NodeElementId(tree, at);
    // A marker met first means the nearest earlier form has already ended. In the order form,
    // input, _end-form, p, the walk from input reaches the form, while the walk from p reaches the
    // marker and gives 0.
    if (id == ELEMENT_END_FORM) return 0;
    if (id == ELEMENT_FORM) return at;
  }
  return 0;
}

// ---- Search ----

namespace {

// Carries the arguments of one search through the visitor's untyped context. It lives on the
// caller's stack and borrows the name bytes, so it is good only during the visit.
struct NameSearch {
  DocTree* tree;
  ArenaHandle start;
  const char* bytes;
  int32_t length;
  int32_t vocabularyKind;
};

int32_t MatchName(ArenaHandle node, int32_t, void* payload, void* context) {
  const NameSearch* search = static_cast<const NameSearch*>(context);
  const DocNodeHeader* header = static_cast<const DocNodeHeader*>(payload);
  if (node == search->start || !header || !header->nodeClass || header->nodeClass->kind != DOC_KIND_ELEMENT) return 0;
  // An element's payload begins with its header, so once the kind is checked the same address can
  // be read as the larger record.
  const NameRef* name = &reinterpret_cast<const DocElementPayload*>(header)->name;
  return Doc_NameRefMatches(name, search->bytes, search->length, search->vocabularyKind, 1);
}

}  // namespace

int32_t Doc_FindElementByName(DocTree* tree, ArenaHandle start, const char* bytes, int32_t length,
                              int32_t vocabularyKind, ArenaHandle* found, int32_t ancestors) {
  NameSearch search{tree, start, bytes, length, vocabularyKind};
  return Tree_Visit(tree, ancestors ? TREE_VISIT_UPWARD : TREE_VISIT_ENTERING, start, MatchName, &search, found);
}

// ---- Node lists ----

DocNodeList* Doc_NewNodeList(DocTree* tree) {
  DocNodeList* list = static_cast<DocNodeList*>(Mem_Alloc(sizeof(DocNodeList)));
  if (!list) return nullptr;
  // The list node is a parent for the items and is linked nowhere in the document, so walks from
  // the root do not meet it.
  list->listNode = Tree_NewNode(tree, 1);
  if (!list->listNode) {
    Mem_Free(list);
    return nullptr;
  }
  list->count = 0;
  list->tree = tree;
  return list;
}

// Each item is a record holding a node's handle, not the node itself. The node keeps its place in
// the document, and the same node may be appended twice.
int32_t Doc_NodeListAppend(DocNodeList* list, ArenaHandle node) {
  const ArenaHandle item = Tree_NewNode(list->tree, sizeof(ArenaHandle));
  if (!item) return 0;
  *static_cast<ArenaHandle*>(Tree_GetPayload(list->tree, item)) = node;
  Tree_InsertBefore(list->tree, list->listNode, 0, item);
  list->count++;
  return 1;
}

ArenaHandle Doc_NodeListItem(DocNodeList* list, int32_t index) {
  if (!list || index < 0 || index >= list->count) return 0;
  // Items are reached by stepping from the first one, so the cost grows with index: index 2 takes
  // two steps.
  ArenaHandle item = Tree_GetNode(list->tree, list->listNode)->firstChild;
  for (; item && index > 0; index--) item = Tree_GetNode(list->tree, item)->nextSibling;
  return item ? *static_cast<const ArenaHandle*>(Tree_GetPayload(list->tree, item)) : 0;
}

void Doc_FreeNodeList(DocNodeList* list) {
  if (!list) return;
  // Frees the list node and its item records; the nodes whose handles they hold are untouched.
  Tree_FreeSubtree(list->tree, list->listNode);
  Mem_Free(list);
}
