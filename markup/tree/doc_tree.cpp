// The document tree: life, text storage, node creation, namespaces, text edits and reads, removal and
// the builders' mark.
#include "markup/tree/doc_tree.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/markup_chars.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_vocab.h"

// Creates, edits, reads and removes the nodes of a document tree whose characters live in one
// shared text pool, nodes holding only offsets and lengths into it. Creators store the bytes, make
// the node over them, give the bytes back if that fails, and let Append link the node to a parent.
// Class objects are compared by address, so nodes must point at these very objects. Atoms held in
// tree records have to be released before the arena goes. The pool's free-list flag decides how
// text grows, and serialLimit, compared with source offsets, decides which nodes count as before
// the mark.
const DocNodeClass DOC_CLASS_CONTAINER = {DOC_KIND_CONTAINER, 0};
const DocNodeClass DOC_CLASS_ELEMENT = {DOC_KIND_ELEMENT, 0};
const DocNodeClass DOC_CLASS_IMPLIED_ELEMENT = {DOC_KIND_ELEMENT, DOC_CLASS_IMPLIED};
const DocNodeClass DOC_CLASS_END_FORM = {DOC_KIND_ELEMENT, DOC_CLASS_IMPLIED | DOC_CLASS_LEAF};
const DocNodeClass DOC_CLASS_TEXT = {DOC_KIND_TEXT, DOC_CLASS_LEAF};
const DocNodeClass DOC_CLASS_NBSP_TEXT = {DOC_KIND_TEXT, DOC_CLASS_LEAF | DOC_CLASS_NBSP};
const DocNodeClass DOC_CLASS_SOFT_HYPHEN_TEXT = {DOC_KIND_TEXT, DOC_CLASS_LEAF | DOC_CLASS_SOFT_HYPHEN};
const DocNodeClass DOC_CLASS_COMMENT = {DOC_KIND_COMMENT, DOC_CLASS_LEAF};
const DocNodeClass DOC_CLASS_PI = {DOC_KIND_PI, DOC_CLASS_LEAF};
const DocNodeClass DOC_CLASS_CDATA = {DOC_KIND_CDATA, DOC_CLASS_LEAF};

// Gives the shared class object for a kind and flags. A text with both flags gets the no-break
// space class, since that is tested first. Element flags such as implied are not looked at, and
// the kinds not listed give null, so a caller has to check.
const DocNodeClass* Doc_TextClassFor(uint32_t kind, uint32_t flags) {
  switch (kind) {
    case DOC_KIND_CONTAINER: return &DOC_CLASS_CONTAINER;
    case DOC_KIND_RESERVED:
    case DOC_KIND_ELEMENT: return &DOC_CLASS_ELEMENT;
    case DOC_KIND_TEXT:
      if (flags & DOC_CLASS_NBSP) return &DOC_CLASS_NBSP_TEXT;
      if (flags & DOC_CLASS_SOFT_HYPHEN) return &DOC_CLASS_SOFT_HYPHEN_TEXT;
      return &DOC_CLASS_TEXT;
    default: return nullptr;
  }
}

// The pointer leads into the tree's own storage, so it should be fetched again after a call that
// may allocate in the tree.
DocNodeHeader* Doc_NodeHeader(DocTree* tree, ArenaHandle node) {
  return node ? static_cast<DocNodeHeader*>(Tree_GetPayload(tree, node)) : nullptr;
}

// Ask this only of nodes whose payload starts with a DocNodeHeader. List nodes have a one-byte
// payload and index records start with other fields.
int32_t Doc_NodeKind(DocTree* tree, ArenaHandle node) {
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  return header && header->nodeClass ? static_cast<int32_t>(header->nodeClass->kind) : -1;
}

DocElementPayload* Doc_ElementPayload(DocTree* tree, ArenaHandle node) {
  const int32_t kind = Doc_NodeKind(tree, node);
  // The reserved kind shares the element layout, here as in removal and name release.
  if (kind != DOC_KIND_ELEMENT && kind != DOC_KIND_RESERVED) return nullptr;
  return reinterpret_cast<DocElementPayload*>(Doc_NodeHeader(tree, node));
}

DocTextPayload* Doc_TextPayload(DocTree* tree, ArenaHandle node) {
  const int32_t kind = Doc_NodeKind(tree, node);
  // This is a range test, so the text-like kinds must stay adjacent in the enumeration. Comments
  // have to fall inside it, because NewTextLike fills them through this method.
  if (kind < DOC_KIND_TEXT || kind > DOC_KIND_CDATA) return nullptr;
  return reinterpret_cast<DocTextPayload*>(Doc_NodeHeader(tree, node));
}

// ---- Tree life ----

void Doc_InitTextRef(DocContext* context, VocabRegistry* registry) {
  context->registry = registry;
  context->tabWidth = 1;
}

// Call this before Doc_InitDocTree: the tab width is read from the context once, when the text
// pool is set up.
void Doc_SetTreeContext(DocTree* tree, DocContext* context) { tree->context = context; }

// A node of the given payload size (through the sizer) with its class and source offset.
static ArenaHandle NewNode(DocTree* tree, const DocNodeClass* nodeClass, const NameRef* name, int32_t baseSize,
                           int32_t sourceOffset) {
  int32_t size = baseSize;
  if (tree->nodeSizer) {
    size = tree->nodeSizer(static_cast<int32_t>(nodeClass->kind), name, baseSize, sourceOffset);
    // A sizer can enlarge a payload but not shrink it: with a base of 16, an answer of 40 gives 40
    // and an answer of 8 gives 16. Without this the fixed fields would run past the record.
    if (size < baseSize) size = baseSize;
  }
  ArenaHandle node = Tree_NewNode(tree, size);
  if (!node) return 0;
  // Only the header is filled in here; each caller sets the rest of its payload.
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  header->nodeClass = nodeClass;
  header->sourceOffset = sourceOffset;
  return node;
}

static ArenaHandle NewListNode(DocTree* tree) { return Tree_NewNode(tree, 1); }

// Returns 1, or 0 with the arena and the text pool given back. The context is read but not set, so
// it must already hold a valid pointer or null.
int32_t Doc_InitDocTree(DocTree* tree, DocNodeSizer sizer) {
  tree->flags = 0;
  tree->nodeSizer = sizer;
  tree->indexScratch = nullptr;
  tree->indexScratchSize = 0;
  tree->attrIndexes = nullptr;
  tree->attrIndexSlots = 0;
  tree->contentLanguage = nullptr;
  tree->doctypeName = nullptr;
  tree->doctypePublicId = nullptr;
  tree->doctypeSystemId = nullptr;
  tree->treeOutputCharset = -1;
  tree->sourceBase = 0;
  tree->buildMarkNode = 0;
  tree->buildMarkFlag = 0;
  // Source offsets below INT32_MAX all lie under this limit, so until a builder lowers it those
  // nodes count as before the mark.
  tree->serialLimit = INT32_MAX;
  // The handles are cleared before anything can fail, because the chain of creations below tests
  // them.
  tree->newNodes = tree->removedNodes = tree->namespaces = tree->idNames = tree->classNames = 0;
  const int32_t tabWidth = tree->context && tree->context->tabWidth > 0 ? tree->context->tabWidth : 1;
  if (!Buf_TextPoolInit(&tree->text, tabWidth)) return 0;
  if (!Tree_Init(tree)) {
    Buf_TextPoolFree(&tree->text);
    return 0;
  }
  ArenaHandle root = NewNode(tree, &DOC_CLASS_CONTAINER, nullptr, sizeof(DocNodeHeader), -1);
  // From here each node is made only if the one before it succeeded. A failure at any step
  // therefore leaves classNames at 0, and that single test covers them all.
  if (root) Tree_SetRoot(tree, root);
  if (root) tree->newNodes = NewNode(tree, &DOC_CLASS_CONTAINER, nullptr, sizeof(DocNodeHeader), -1);
  if (tree->newNodes) tree->removedNodes = NewNode(tree, &DOC_CLASS_CONTAINER, nullptr, sizeof(DocNodeHeader), -1);
  if (tree->removedNodes) tree->namespaces = NewListNode(tree);
  if (tree->namespaces) tree->idNames = NewListNode(tree);
  if (tree->idNames) tree->classNames = NewListNode(tree);
  if (!tree->classNames) {
    // No atoms have been interned yet, so dropping the arena and the pool undoes everything.
    Arena_Destroy(static_cast<Tree*>(tree));
    Buf_TextPoolFree(&tree->text);
    tree->newNodes = tree->removedNodes = tree->namespaces = tree->idNames = 0;
    return 0;
  }
  Doc_InitIndexTable(tree, &tree->idNamesFolded, 1);
  Doc_InitIndexTable(tree, &tree->idNamesExact, 0);
  Doc_InitIndexTable(tree, &tree->classNamesFolded, 1);
  Doc_InitIndexTable(tree, &tree->classNamesExact, 0);
  for (int32_t i = 0; i < 4; i++) {
    tree->indexBuckets[i] = nullptr;
    tree->indexBucketCount[i] = tree->indexEntries[i] = 0;
  }
  return 1;
}

// Releases atom references only. The node and its chunks stay in the arena, so this suits a tree
// about to be destroyed as well as a node that will be freed separately.
static void ReleaseElementNames(DocTree* tree, DocElementPayload* payload) {
  Doc_ReleaseNameRef(&payload->name);
  for (ArenaHandle chunk = payload->firstChunk; chunk; chunk = Doc_NextChunk(tree, chunk))
    Doc_ReleaseChunkNames(Doc_ChunkPayload(tree, chunk));
}

void Doc_ReleaseNodeNames(DocTree* tree, ArenaHandle node) {
  if (DocElementPayload* payload = Doc_ElementPayload(tree, node)) ReleaseElementNames(tree, payload);
}

// The walk hands over each node's payload: elements are told by their header without finding the
// node again.
static int32_t ReleaseNamesVisitor(ArenaHandle, int32_t, void* payload, void* context) {
  auto* header = static_cast<DocNodeHeader*>(payload);
  const uint32_t kind = header && header->nodeClass ? header->nodeClass->kind : 0;
  if (header && header->nodeClass && (kind == DOC_KIND_ELEMENT || kind == DOC_KIND_RESERVED))
    ReleaseElementNames(static_cast<DocTree*>(context), reinterpret_cast<DocElementPayload*>(header));
  return 0;
}

// Visits the node and everything below it in document order for their names. The tree is about to
// be freed whole and nothing moves meanwhile, so the walk follows each node's links once (down to
// the first child, else on to the next sibling or an ancestor's) without pinning records.
static void ReleaseNamesBelow(DocTree* tree, ArenaHandle start) {
  ArenaHandle node = start;
  while (node) {
    const TreeNode* links = Tree_GetNode(tree, node);
    // The payload lies prefixSize bytes after the node's links, so it is reached from the record
    // already in hand without a second lookup.
    ReleaseNamesVisitor(node, 1, reinterpret_cast<uint8_t*>(const_cast<TreeNode*>(links)) + tree->prefixSize, tree);
    if (links->firstChild) {
      node = links->firstChild;
      continue;
    }
    while (node != start && !Tree_GetNode(tree, node)->nextSibling) node = Tree_GetNode(tree, node)->parent;
    // The climb stops at start or at a node with a next sibling. Start's own siblings are never
    // entered. For S with children A and C, and B below A, the order is S, A, B, C; from C the
    // climb reaches S and the walk ends.
    node = node == start ? 0 : Tree_GetNode(tree, node)->nextSibling;
  }
}

// Releases the key atoms of one index: groups are children of the list node, exact entries their
// children.
static void ReleaseIndexKeys(DocTree* tree, ArenaHandle listNode) {
  // A group and each of its exact entries hold a reference of their own, so both levels are
  // released. The occurrences below an exact entry hold no atoms.
  TreeNode* list = Tree_GetNode(tree, listNode);
  for (ArenaHandle group = list ? list->firstChild : 0; group; group = Tree_GetNode(tree, group)->nextSibling) {
    for (ArenaHandle exact = Tree_GetNode(tree, group)->firstChild; exact;
         exact = Tree_GetNode(tree, exact)->nextSibling)
      Atom_Release(static_cast<DocIndexEntry*>(Tree_GetPayload(tree, exact))->key);
    Atom_Release(static_cast<DocIndexEntry*>(Tree_GetPayload(tree, group))->key);
  }
}

// The order matters: atoms named by nodes, namespace records and index entries are released while
// those records can still be read, and only then is the arena destroyed.
void Doc_FreeDocTree(DocTree* tree) {
  if (!tree->pageTable && !tree->text.block) return;
  // Visiting every node is needed only when some name holds an atom reference. Doc_NewElementNode
  // sets this flag when it makes such an element.
  if (tree->flags & DOC_TREE_INTERNED_NAMES) {
    const ArenaHandle holders[] = {tree->root, tree->newNodes, tree->removedNodes};
    // The root and the two holders are separate trees of nodes, so detached nodes need walks of
    // their own.
    for (ArenaHandle start : holders)
      if (start) ReleaseNamesBelow(tree, start);
  }
  TreeNode* list = tree->namespaces ? Tree_GetNode(tree, tree->namespaces) : nullptr;
  for (ArenaHandle record = list ? list->firstChild : 0; record; record = Tree_GetNode(tree, record)->nextSibling) {
    DocNamespaceRecord* payload = static_cast<DocNamespaceRecord*>(Tree_GetPayload(tree, record));
    Atom_Release(payload->name);
    Atom_Release(payload->prefix);
  }
  if (tree->idNames) ReleaseIndexKeys(tree, tree->idNames);
  if (tree->classNames) ReleaseIndexKeys(tree, tree->classNames);
  // The bucket arrays are heap blocks of their own and would not go with the arena.
  for (int32_t i = 0; i < 4; i++) {
    if (tree->indexBuckets[i]) Mem_Free(tree->indexBuckets[i]);
    tree->indexBuckets[i] = nullptr;
    tree->indexBucketCount[i] = tree->indexEntries[i] = 0;
  }
  if (tree->indexScratch) Mem_Free(tree->indexScratch);
  tree->indexScratch = nullptr;
  tree->indexScratchSize = 0;
  Doc_FreeAttrNameIndexes(tree);
  Arena_Destroy(static_cast<Tree*>(tree));
  Buf_TextPoolFree(&tree->text);
  // These atoms sit in the tree structure itself, not in the arena, so they can be released after
  // it is gone.
  Atom* atoms[] = {&tree->contentLanguage, &tree->doctypeName, &tree->doctypePublicId, &tree->doctypeSystemId};
  for (Atom* atom : atoms) {
    Atom_Release(*atom);
    *atom = nullptr;
  }
  tree->newNodes = tree->removedNodes = tree->namespaces = tree->idNames = tree->classNames = 0;
  // Clearing the flags also lets a doctype be set again and ends the finished state of the text.
  tree->flags = 0;
}

void Doc_ResetDocTree(DocTree* tree) {
  // The sizer is kept aside because Doc_InitDocTree writes that field anew. The context is left in
  // place, so the new pool gets its tab width from it again.
  DocNodeSizer sizer = tree->nodeSizer;
  Doc_FreeDocTree(tree);
  Doc_InitDocTree(tree, sizer);
}

// Lifts the limit, so that nodes hidden past the mark count again, and gives the root as the place
// to go on from.
ArenaHandle Doc_ResetInsertion(DocTree* tree) {
  tree->serialLimit = INT32_MAX;
  return tree->root;
}

void Doc_FinishText(DocTree* tree) {
  tree->flags |= DOC_TREE_TEXT_FINISHED;
  // With the free list on, Doc_TreeAppendToText no longer grows a text in place but copies old and
  // new bytes into a joint range.
  if (!(tree->text.flags & TEXT_POOL_FREE_LIST)) Buf_TextPoolEnableReuse(&tree->text);
  Buf_TextPoolShrink(&tree->text);
}

// Returns 0, -1 when a doctype is already set, or -6 out of memory. All the texts are interned
// before any is stored, so a failure leaves the tree as it was.
int32_t Doc_SetDoctype(DocTree* tree, const NameText* name, const NameText* publicId, const NameText* systemId) {
  if (tree->flags & DOC_TREE_DOCTYPE_SET) return -1;
  const NameText* texts[] = {name, publicId, systemId};
  Atom atoms[3] = {nullptr, nullptr, nullptr};
  for (int32_t i = 0; i < 3; i++) {
    // A missing text and an empty one both leave a null atom and cannot be told apart later.
    if (!texts[i] || texts[i]->length < 1) continue;
    atoms[i] = Atom_Intern(texts[i]->bytes, texts[i]->length, 0);
    if (!atoms[i]) {
      for (int32_t j = 0; j < i; j++) Atom_Release(atoms[j]);
      return -6;
    }
  }
  tree->doctypeName = atoms[0];
  tree->doctypePublicId = atoms[1];
  tree->doctypeSystemId = atoms[2];
  // The flag is set even when all the texts were empty, so the first successful call is the one
  // that counts.
  tree->flags |= DOC_TREE_DOCTYPE_SET;
  return 0;
}

void Doc_SetParseFlags(DocTree* tree, int32_t a, int32_t b) {
  // Both flags are rewritten on each call: a zero argument clears its flag instead of leaving it
  // alone.
  tree->flags = b ? tree->flags | DOC_TREE_PARSE_FLAG_B : tree->flags & ~DOC_TREE_PARSE_FLAG_B;
  tree->flags = a ? tree->flags | DOC_TREE_PARSE_FLAG_A : tree->flags & ~DOC_TREE_PARSE_FLAG_A;
}

// ---- Text storage ----

int32_t Doc_StoreText(DocTree* tree, const char* bytes, int32_t length, int32_t poolFlags, uint32_t* outOffset,
                      uint32_t* outLength) {
  int32_t offset = 0, stored = 0;
  if (length < 0) return 0;
  // Empty text succeeds without touching the pool. Its range is 0, 0, and since Doc_ReleaseText
  // ignores length 0, that offset is never released on its behalf.
  if (length == 0) {
    *outOffset = 0;
    *outLength = 0;
    return 1;
  }
  // The stored length may differ from the given one when poolFlags ask for white space to be
  // collapsed, so callers must use the returned length.
  if (!Buf_TextPoolAdd(&tree->text, bytes, length, poolFlags, &offset, &stored)) return 0;
  *outOffset = static_cast<uint32_t>(offset);
  *outLength = static_cast<uint32_t>(stored);
  return 1;
}

void Doc_ReleaseText(DocTree* tree, uint32_t offset, uint32_t length) {
  // Both cases own no bytes: an attribute without a value, and an empty range whose offset means
  // nothing.
  if (offset == ATTR_NO_VALUE || length == 0) return;
  // The first release turns the free list on for the whole pool. That ends building mode, so later
  // appends to any text node take the copying path.
  if (!(tree->text.flags & TEXT_POOL_FREE_LIST)) Buf_TextPoolEnableReuse(&tree->text);
  Buf_TextPoolRelease(&tree->text, static_cast<int32_t>(offset), static_cast<int32_t>(length));
}

// Collapsed text keeps one space where the old text ends in white space and the new begins with
// it, as it would have had the two come as one.
void Doc_SkipWhiteAfterText(DocTree* tree, ArenaHandle node, int32_t poolFlags, const char** bytes, int32_t* length) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  // Preformatted text keeps its white space, and special text classes are left out by the address
  // comparison.
  if ((poolFlags & TEXT_POOL_PRE) || !header || header->nodeClass != &DOC_CLASS_TEXT) return;
  const DocTextPayload old = *Doc_TextPayload(tree, node);
  // An empty text has no last byte to look at.
  if (old.textLength == 0) return;
  const auto* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const bool white = Markup_IsWhite(static_cast<uint8_t>(pool[old.textOffset + old.textLength - 1]));
  Mem_Unlock(tree->text.block);
  // Moves the caller's pointer and length forward. Old "a " with new "  b" leaves "b", which joins
  // to "a b"; old "a" with new " b" is left whole. The length may come down to 0.
  if (!white) return;
  while (*length > 0 && Markup_IsWhite(static_cast<uint8_t>(**bytes))) ++*bytes, --*length;
}

// Returns 0 when done, -1 when this node cannot take the text, -6 out of memory, or the non-zero
// answer of check. On any of the failures the node keeps its old range.
int32_t Doc_TreeAppendToText(DocTree* tree, ArenaHandle node, const char* bytes, int32_t length, int32_t poolFlags,
                             DocTextAppendCheck check, void* user) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header || header->nodeClass != &DOC_CLASS_TEXT || length < 0) return -1;
  const DocTextPayload old = *Doc_TextPayload(tree, node);
  const bool building = !(tree->text.flags & TEXT_POOL_FREE_LIST);
  // While building, a text can grow only at the end of the pool. A text at 10 of length 5 ends at
  // 15; if 20 bytes are used, other text has followed it and the answer is -1.
  if (building && old.textLength > 0 && static_cast<int32_t>(old.textOffset + old.textLength) != tree->text.used)
    return -1;
  Doc_SkipWhiteAfterText(tree, node, poolFlags, &bytes, &length);
  // Text that was all skipped white space counts as appended, and check is not asked.
  if (length == 0) return 0;
  int32_t offset = 0, stored = 0;
  if (building) {
    if (!Buf_TextPoolAdd(&tree->text, bytes, length, poolFlags, &offset, &stored)) return -6;
    // An empty old text has no meaningful offset, so the range starts where the new bytes went.
    const uint32_t start = old.textLength == 0 ? static_cast<uint32_t>(offset) : old.textOffset;
    if (check) {
      // The callback sees the proposed range while the node still holds the old one, so it can
      // refuse before anything has changed.
      const int32_t answer = check(user, node, start, old.textLength + static_cast<uint32_t>(stored), old.textOffset);
      if (answer != 0) {
        // Cutting the pool back to offset removes just the bytes added above, since they are the
        // last ones in it.
        Buf_TextPoolTruncate(&tree->text, offset);
        return answer;
      }
    }
    // The payload is fetched only now, because the callback may have caused the node's record to
    // move.
    DocTextPayload* payload = Doc_TextPayload(tree, node);
    payload->textOffset = start;
    payload->textLength += static_cast<uint32_t>(stored);
    return 0;
  }
  // Free-list mode: the new bytes take their treatment in a range of their own, then old and new
  // are copied into one range of the joint length.
  if (!Buf_TextPoolAdd(&tree->text, bytes, length, poolFlags, &offset, &stored)) return -6;
  int32_t joint = 0, jointLength = 0;
  // Null bytes reserve a range without supplying its contents; the two moves below fill it.
  if (!Buf_TextPoolAdd(&tree->text, nullptr, static_cast<int32_t>(old.textLength) + stored, 0, &joint,
                       &jointLength)) {
    Buf_TextPoolRelease(&tree->text, offset, stored);
    return -6;
  }
  // The pool is locked after both additions, because either may have to grow the block.
  char* pool = static_cast<char*>(Mem_Lock(tree->text.block));
  std::memmove(pool + joint, pool + old.textOffset, old.textLength);
  // With 5 old bytes at 10, 3 new ones at 40 and a joint range at 60, the old bytes go to 60 to 64
  // and the new ones to 65 to 67.
  std::memmove(pool + joint + old.textLength, pool + offset, static_cast<size_t>(stored));
  Mem_Unlock(tree->text.block);
  Buf_TextPoolRelease(&tree->text, offset, stored);
  if (check) {
    const int32_t answer =
        check(user, node, static_cast<uint32_t>(joint), static_cast<uint32_t>(jointLength), old.textOffset);
    // A refusal gives back only the joint range. The old range is still intact because it is not
    // released until the answer is known.
    if (answer != 0) {
      Buf_TextPoolRelease(&tree->text, joint, jointLength);
      return answer;
    }
  }
  // After this release the old offset may be reused, so the payload must be pointed at the joint
  // range before anything else is stored.
  Doc_ReleaseText(tree, old.textOffset, old.textLength);
  DocTextPayload* payload = Doc_TextPayload(tree, node);
  payload->textOffset = static_cast<uint32_t>(joint);
  payload->textLength = static_cast<uint32_t>(jointLength);
  return 0;
}

// ---- Node creation ----

ArenaHandle Doc_NewContainerNode(DocTree* tree) {
  return NewNode(tree, &DOC_CLASS_CONTAINER, nullptr, sizeof(DocNodeHeader), -1);
}

ArenaHandle Doc_NewElementNode(DocTree* tree, const NameRef* name, ArenaHandle firstChunk, int32_t sourceOffset,
                               uint32_t classFlags) {
  // Bit 4 is tested before bit 8, so an end-form request wins when both are given.
  const DocNodeClass* nodeClass = (classFlags & 4)   ? &DOC_CLASS_END_FORM
                                  : (classFlags & 8) ? &DOC_CLASS_IMPLIED_ELEMENT
                                                     : &DOC_CLASS_ELEMENT;
  ArenaHandle node = NewNode(tree, nodeClass, name, sizeof(DocElementPayload), sourceOffset);
  if (!node) return 0;
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  // The name is copied, so the caller's stays its own. On failure the node is freed directly:
  // Doc_RemoveNode would read payload fields that have not been set yet.
  if (!Doc_CopyNameRef(&payload->name, name)) {
    Tree_FreeSubtree(tree, node);
    return 0;
  }
  payload->namespaceRecord = 0;
  payload->firstChunk = firstChunk;
  payload->renderItem = 0;
  // Tells Doc_FreeDocTree that it has to walk the nodes for name references.
  if (Doc_NameRefInterns(name)) tree->flags |= DOC_TREE_INTERNED_NAMES;
  return node;
}

// Takes a range already in the pool as it is. If no node can be made, the range still belongs to
// the caller.
static ArenaHandle NewTextLike(DocTree* tree, const DocNodeClass* nodeClass, uint32_t offset, uint32_t length,
                               int32_t sourceOffset) {
  ArenaHandle node = NewNode(tree, nodeClass, nullptr, sizeof(DocTextPayload), sourceOffset);
  if (!node) return 0;
  DocTextPayload* payload = Doc_TextPayload(tree, node);
  payload->textOffset = offset;
  payload->textLength = length;
  return node;
}

// Stores the bytes and makes a text-like node over them; the text goes back on failure.
static ArenaHandle StoreTextLike(DocTree* tree, const DocNodeClass* nodeClass, const char* bytes, int32_t length,
                                 int32_t poolFlags, int32_t sourceOffset) {
  uint32_t offset, stored;
  if (!Doc_StoreText(tree, bytes, length, poolFlags, &offset, &stored)) return 0;
  ArenaHandle node = NewTextLike(tree, nodeClass, offset, stored, sourceOffset);
  if (!node) Doc_ReleaseText(tree, offset, stored);
  return node;
}

// The node takes the range over: Doc_RemoveNode will release it, so two nodes must not be given
// the same one.
ArenaHandle Doc_NewTextNode(DocTree* tree, uint32_t offset, uint32_t length, int32_t sourceOffset) {
  return NewTextLike(tree, &DOC_CLASS_TEXT, offset, length, sourceOffset);
}

ArenaHandle Doc_NewTextFromBytes(DocTree* tree, const char* bytes, int32_t length, int32_t poolFlags,
                                 int32_t sourceOffset) {
  return StoreTextLike(tree, &DOC_CLASS_TEXT, bytes, length, poolFlags, sourceOffset);
}

ArenaHandle Doc_NewNbspText(DocTree* tree, const char* bytes, int32_t length, int32_t sourceOffset) {
  return StoreTextLike(tree, &DOC_CLASS_NBSP_TEXT, bytes, length, 0, sourceOffset);
}

ArenaHandle Doc_NewSoftHyphenText(DocTree* tree, int32_t sourceOffset) {
  // The pool holds an ordinary "-"; only the node's class marks it as a soft hyphen.
  return StoreTextLike(tree, &DOC_CLASS_SOFT_HYPHEN_TEXT, "-", 1, 0, sourceOffset);
}

ArenaHandle Doc_NewPi(DocTree* tree, const char* target, int32_t targetLength, const char* data, int32_t dataLength,
                      int32_t sourceOffset) {
  uint32_t targetOffset, targetStored, dataOffset, dataStored;
  if (!Doc_StoreText(tree, target, targetLength, 0, &targetOffset, &targetStored)) return 0;
  // Each later failure gives back what was stored before it. Empty data causes no trouble here,
  // because storing it succeeds and releasing it does nothing.
  if (!Doc_StoreText(tree, data, dataLength, 0, &dataOffset, &dataStored)) {
    Doc_ReleaseText(tree, targetOffset, targetStored);
    return 0;
  }
  ArenaHandle node = NewNode(tree, &DOC_CLASS_PI, nullptr, sizeof(DocPiPayload), sourceOffset);
  if (!node) {
    Doc_ReleaseText(tree, dataOffset, dataStored);
    Doc_ReleaseText(tree, targetOffset, targetStored);
    return 0;
  }
  DocPiPayload* payload = static_cast<DocPiPayload*>(Tree_GetPayload(tree, node));
  payload->targetOffset = targetOffset;
  payload->targetLength = targetStored;
  payload->dataOffset = dataOffset;
  payload->dataLength = dataStored;
  payload->spare[0] = payload->spare[1] = 0;
  return node;
}

// Inserts a new node as the last child; a failed insertion takes the node back.
static ArenaHandle Append(DocTree* tree, ArenaHandle parent, ArenaHandle node) {
  // Letting 0 through allows a creator's result to be passed straight in, so a failed creation and
  // a failed insertion look the same to the caller.
  if (!node) return 0;
  if (!Tree_InsertBefore(tree, parent, 0, node)) {
    // Removing the node, instead of just freeing its record, also gives its text back to the pool.
    Doc_RemoveNode(tree, node);
    return 0;
  }
  return node;
}

ArenaHandle Doc_AppendText(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length, int32_t poolFlags,
                           int32_t sourceOffset) {
  return Append(tree, parent, Doc_NewTextFromBytes(tree, bytes, length, poolFlags, sourceOffset));
}

ArenaHandle Doc_AppendNbspText(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length,
                               int32_t sourceOffset) {
  return Append(tree, parent, Doc_NewNbspText(tree, bytes, length, sourceOffset));
}

ArenaHandle Doc_AppendSoftHyphenText(DocTree* tree, ArenaHandle parent, int32_t sourceOffset) {
  return Append(tree, parent, Doc_NewSoftHyphenText(tree, sourceOffset));
}

ArenaHandle Doc_AppendComment(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length,
                              int32_t sourceOffset) {
  // A comment keeps its bytes as written: the serialiser and scripts read them back.
  int32_t offset = 0, stored = 0;
  // The range is reserved with null bytes and filled by a plain copy, so the pool applies no
  // treatment to the text.
  if (length < 0 || !Buf_TextPoolAdd(&tree->text, nullptr, length, 0, &offset, &stored)) return 0;
  // An empty comment copies nothing, and its bytes pointer is not read.
  if (stored > 0) {
    char* pool = static_cast<char*>(Mem_Lock(tree->text.block));
    std::memcpy(pool + offset, bytes, static_cast<size_t>(stored));
    Mem_Unlock(tree->text.block);
  }
  ArenaHandle node = NewTextLike(tree, &DOC_CLASS_COMMENT, static_cast<uint32_t>(offset),
                                 static_cast<uint32_t>(stored), sourceOffset);
  if (!node) Doc_ReleaseText(tree, static_cast<uint32_t>(offset), static_cast<uint32_t>(stored));
  return Append(tree, parent, node);
}

ArenaHandle Doc_AppendCdata(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length, int32_t poolFlags,
                            int32_t sourceOffset) {
  return Append(tree, parent, StoreTextLike(tree, &DOC_CLASS_CDATA, bytes, length, poolFlags, sourceOffset));
}

ArenaHandle Doc_AppendPi(DocTree* tree, ArenaHandle parent, const char* target, int32_t targetLength,
                         const char* data, int32_t dataLength, int32_t sourceOffset) {
  return Append(tree, parent, Doc_NewPi(tree, target, targetLength, data, dataLength, sourceOffset));
}

ArenaHandle Doc_AppendNewElement(DocTree* tree, ArenaHandle parent, const NameRef* name, ArenaHandle firstChunk,
                                 int32_t sourceOffset) {
  return Append(tree, parent, Doc_NewElementNode(tree, name, firstChunk, sourceOffset, 0));
}

ArenaHandle Doc_AppendNsElement(DocTree* tree, ArenaHandle parent, const NameRef* name, const NameText* namespaceName,
                                const NameText* prefix, ArenaHandle firstChunk, int32_t sourceOffset) {
  // The record is made first. If the element then fails, the record stays in the tree's list,
  // where the next request for the same pair finds it.
  ArenaHandle record = Doc_InternNamespace(tree, namespaceName, prefix);
  if (!record) return 0;
  ArenaHandle node = Doc_NewElementNode(tree, name, firstChunk, sourceOffset, 0);
  if (!node) return 0;
  Doc_ElementPayload(tree, node)->namespaceRecord = record;
  if (!Tree_InsertBefore(tree, parent, 0, node)) {
    // The chunks stay the caller's: only the node goes.
    Doc_ElementPayload(tree, node)->firstChunk = 0;
    Doc_RemoveNode(tree, node);
    return 0;
  }
  return node;
}

// ---- Namespace records ----

static bool AtomMatches(Atom atom, const NameText* text, bool isPrefix) {
  // For a prefix, none and empty are different: null bytes match only a null atom, while given
  // bytes must equal the atom, even at length 0.
  if (isPrefix) {
    const bool given = text && text->bytes;
    if (!atom) return !given;
    return given && Atom_EqualsBytes(atom, text->bytes, text->length);
  }
  // For a namespace name, a missing text and an empty one are the same and match a null atom.
  const int32_t length = text ? text->length : 0;
  if (!atom) return length == 0;
  return length > 0 && Atom_EqualsBytes(atom, text->bytes, length);
}

ArenaHandle Doc_InternNamespace(DocTree* tree, const NameText* namespaceName, const NameText* prefix) {
  TreeNode* list = Tree_GetNode(tree, tree->namespaces);
  if (!list) return 0;
  // An equal pair gives the existing record, so elements of one tree with the same name and prefix
  // share one handle.
  for (ArenaHandle record = list->firstChild; record; record = Tree_GetNode(tree, record)->nextSibling) {
    const DocNamespaceRecord* payload = static_cast<const DocNamespaceRecord*>(Tree_GetPayload(tree, record));
    if (AtomMatches(payload->name, namespaceName, false) && AtomMatches(payload->prefix, prefix, true)) return record;
  }
  Atom name = nullptr, prefixAtom = nullptr;
  if (namespaceName && namespaceName->length > 0) {
    name = Atom_Intern(namespaceName->bytes, namespaceName->length, 0);
    if (!name) return 0;
  }
  if (prefix && prefix->bytes) {
    prefixAtom = Atom_Intern(prefix->bytes, prefix->length, 0);
    if (!prefixAtom) {
      Atom_Release(name);
      return 0;
    }
  }
  ArenaHandle record = Tree_NewNode(tree, sizeof(DocNamespaceRecord));
  if (!record) {
    Atom_Release(prefixAtom);
    Atom_Release(name);
    return 0;
  }
  DocNamespaceRecord* payload = static_cast<DocNamespaceRecord*>(Tree_GetPayload(tree, record));
  // The record takes over both references, and Doc_FreeDocTree releases them through the list.
  payload->name = name;
  payload->prefix = prefixAtom;
  Tree_InsertBefore(tree, tree->namespaces, 0, record);
  return record;
}

// The atom is lent: no reference is added, so a caller that keeps it beyond the record's life
// needs one of its own.
Atom Doc_NamespacePrefix(DocTree* tree, ArenaHandle record) {
  if (!record) return nullptr;
  const DocNamespaceRecord* payload = static_cast<const DocNamespaceRecord*>(Tree_GetPayload(tree, record));
  return payload ? payload->prefix : nullptr;
}

// Both results are cleared first, so a node that is no element, or has no namespace, gives two
// nulls. The atoms are lent by the record.
void Doc_GetElementNamespace(DocTree* tree, ArenaHandle node, Atom* namespaceName, Atom* prefix) {
  *namespaceName = nullptr;
  *prefix = nullptr;
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->namespaceRecord) return;
  const DocNamespaceRecord* record =
      static_cast<const DocNamespaceRecord*>(Tree_GetPayload(tree, payload->namespaceRecord));
  *namespaceName = record->name;
  *prefix = record->prefix;
}

// ---- Text edits ----

int32_t Doc_SetTextRange(DocTree* tree, ArenaHandle node, uint32_t offset, uint32_t length, uint32_t* oldOffset,
                         uint32_t* oldLength) {
  // The old range is handed to the caller and not released here, so it can be kept for restoring
  // the text or given to Doc_ReleaseText. On 0 nothing is written.
  DocTextPayload* payload = Doc_TextPayload(tree, node);
  if (!payload) return 0;
  *oldOffset = payload->textOffset;
  *oldLength = payload->textLength;
  payload->textOffset = offset;
  payload->textLength = length;
  // The new range need not hold a no-break space or hyphen, so the node becomes plain text. From
  // then on it can be appended to and merged.
  if (payload->header.nodeClass == &DOC_CLASS_NBSP_TEXT || payload->header.nodeClass == &DOC_CLASS_SOFT_HYPHEN_TEXT)
    payload->header.nodeClass = &DOC_CLASS_TEXT;
  return 1;
}

int32_t Doc_SetPiData(DocTree* tree, ArenaHandle node, uint32_t offset, uint32_t length, uint32_t* oldOffset,
                      uint32_t* oldLength) {
  // Only the data is replaced; the target keeps its range. As in Doc_SetTextRange, the old range
  // becomes the caller's.
  if (Doc_NodeKind(tree, node) != DOC_KIND_PI) return 0;
  DocPiPayload* payload = static_cast<DocPiPayload*>(Tree_GetPayload(tree, node));
  *oldOffset = payload->dataOffset;
  *oldLength = payload->dataLength;
  payload->dataOffset = offset;
  payload->dataLength = length;
  return 1;
}

// ---- Reading text ----

static bool IsTextOrCdata(DocTree* tree, ArenaHandle node) {
  const int32_t kind = Doc_NodeKind(tree, node);
  return kind == DOC_KIND_TEXT || kind == DOC_KIND_CDATA;
}

static bool IsWhite(char c) { return Str_IsClass(static_cast<uint8_t>(c), CHAR_CLASS_WHITE) != 0; }

// Joins the text and CDATA children into a new handle that the caller must free. Returns 0, -5
// when there is no such child, or -6 out of memory; the results are written only on 0. Text deeper
// in the tree is not gathered.
int32_t Doc_GetChildText(DocTree* tree, ArenaHandle node, MemHandle* outHandle, int32_t* outLength, int32_t mode) {
  TreeNode* links = Tree_GetNode(tree, node);
  ArenaHandle child = links ? links->firstChild : 0;
  while (child && !IsTextOrCdata(tree, child)) child = Tree_GetNode(tree, child)->nextSibling;
  if (!child) return -5;
  MemHandle handle = Str_NewHandle("", 0, 0);
  if (!handle) return -6;
  BufCursor cursor;
  if (!Buf_Begin(handle, &cursor, 0)) {
    Mem_FreeHandle(handle);
    return -6;
  }
  // The pool stays locked for the whole loop, because the pieces are read straight from it while
  // they are written to the other handle.
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  bool ok = true;
  for (; child && ok; child = Tree_GetNode(tree, child)->nextSibling) {
    if (!IsTextOrCdata(tree, child)) continue;
    // The node is read before anything is written: the writer may move the tree's pages.
    const DocTextPayload piece = *Doc_TextPayload(tree, child);
    const ArenaHandle next = Tree_GetNode(tree, child)->nextSibling;
    // A piece counts as last when its next sibling is neither text nor CDATA, so a run of text
    // that ends before an element is trimmed at its end too.
    const bool last = !(next && IsTextOrCdata(tree, next));
    const char* bytes = pool + piece.textOffset;
    int32_t length = static_cast<int32_t>(piece.textLength);
    // No-break space text is written as it stands, outside trimming and collapsing. It also makes
    // the output non-empty, so a following piece keeps its leading white space.
    if (piece.header.nodeClass == &DOC_CLASS_NBSP_TEXT) {
      ok = Buf_AppendBytes(handle, &cursor, bytes, length) != 0;
      continue;
    }
    if (mode & DOC_TEXT_TRIM) {
      // Leading white space is dropped for as long as nothing has been written. A first piece that
      // is all white therefore vanishes, and the next one is trimmed as well.
      if (cursor.length == 0)
        while (length > 0 && IsWhite(*bytes)) bytes++, length--;
      if (last)
        while (length > 0 && IsWhite(bytes[length - 1])) length--;
    }
    if (length < 1) continue;
    ok = (mode & DOC_TEXT_COLLAPSE) ? Buf_AppendNormalizedSpace(handle, &cursor, bytes, length, 0) != 0
                                    : Buf_AppendBytes(handle, &cursor, bytes, length) != 0;
  }
  Mem_Unlock(tree->text.block);
  // The length is read before Buf_End, which finishes the cursor.
  const int32_t written = cursor.length;
  Buf_End(handle, &cursor);
  if (!ok) {
    Mem_FreeHandle(handle);
    return -6;
  }
  *outHandle = handle;
  *outLength = written;
  return 0;
}

static bool IsPlainText(DocTree* tree, ArenaHandle node) {
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  return header && header->nodeClass->kind == DOC_KIND_TEXT &&
         !(header->nodeClass->flags & (DOC_CLASS_NBSP | DOC_CLASS_SOFT_HYPHEN));
}

void Doc_MergeTextChildren(DocTree* tree, ArenaHandle node) {
  // Going from last to first lets a whole run fold together. Ranges 0+3, 3+2 and 5+4 become 0+3
  // and 3+6, and then 0+9.
  ArenaHandle child = Tree_LastChild(tree, node);
  while (child) {
    // Taken now because child may be freed below.
    const ArenaHandle previous = Tree_PrevSibling(tree, child);
    if (previous && IsPlainText(tree, child) && IsPlainText(tree, previous)) {
      DocTextPayload* before = Doc_TextPayload(tree, previous);
      const DocTextPayload* current = Doc_TextPayload(tree, child);
      // Only ranges that touch in the pool can be merged by adding lengths; neighbours stored
      // apart stay separate nodes.
      if (before->textOffset + before->textLength == current->textOffset) {
        before->textLength += current->textLength;
        Tree_FreeSubtree(tree, child);  // its range now belongs to the previous node
      }
    }
    child = previous;
  }
}

// ---- Removal ----

void Doc_RemoveNode(DocTree* tree, ArenaHandle node) {
  // Gives back what this one node owns and then frees its records. It does not touch the indexes,
  // so an indexed element has to be unindexed while its chunks still exist.
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header) return;
  switch (header->nodeClass->kind) {
    case DOC_KIND_RESERVED:
    case DOC_KIND_ELEMENT: {
      DocElementPayload* payload = reinterpret_cast<DocElementPayload*>(header);
      const ArenaHandle chunks = payload->firstChunk;
      Doc_ReleaseNameRef(&payload->name);
      // The field is cleared before the chunks go, so the element does not name freed records
      // meanwhile.
      payload->firstChunk = 0;
      Doc_FreeAttrChunks(tree, chunks);
      break;
    }
    case DOC_KIND_TEXT:
    case DOC_KIND_COMMENT:
    case DOC_KIND_CDATA: {
      const DocTextPayload* payload = reinterpret_cast<DocTextPayload*>(header);
      Doc_ReleaseText(tree, payload->textOffset, payload->textLength);
      break;
    }
    case DOC_KIND_PI: {
      // Copied first, so that both ranges are at hand however the first release behaves.
      const DocPiPayload payload = *reinterpret_cast<DocPiPayload*>(header);
      Doc_ReleaseText(tree, payload.targetOffset, payload.targetLength);
      Doc_ReleaseText(tree, payload.dataOffset, payload.dataLength);
      break;
    }
    default: break;
  }
  // The whole subtree is freed, but only the node's own text and names were given back above.
  // Descendants that own any have to be removed before it.
  Tree_FreeSubtree(tree, node);
}

// ---- Build mark and serial limit ----

void Doc_GetInsertionPoint(DocTree* tree, ArenaHandle* node, int32_t* flag) {
  // Without a build mark in force, the stored pair is handed back as it is.
  if (!(tree->flags & DOC_TREE_BUILD_MARK)) {
    *node = tree->buildMarkNode;
    *flag = tree->buildMarkFlag;
    return;
  }
  const ArenaHandle mark = tree->buildMarkNode;
  if (!mark) {
    *node = tree->root;
    *flag = 0;
    return;
  }
  // Flag 0 reads the mark as a parent and the point as the end of its children. The answer is the
  // last child with flag 0 or, for an empty parent, the mark itself with flag 1.
  if (tree->buildMarkFlag == 0) {
    const ArenaHandle last = Tree_LastChild(tree, mark);
    if (last) {
      *node = last;
      *flag = 0;
    } else {
      *node = mark;
      *flag = 1;
    }
    return;
  }
  // Otherwise the mark is the node just after the point. With children A and B and the mark at B,
  // the answer is A with flag 0; with the mark at A, it is the parent with flag 1.
  const ArenaHandle previous = Tree_PrevSibling(tree, mark);
  if (previous) {
    *node = previous;
    *flag = 0;
  } else {
    *node = Tree_GetNode(tree, mark)->parent;
    *flag = 1;
  }
}

int32_t Doc_IsNodeSerialAtLeast(DocTree* tree, ArenaHandle node) {
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  // A null node gives 0 here and in Doc_IsNodeSerialBefore alike, so neither answer may be taken
  // as the negation of the other.
  return header && header->sourceOffset >= tree->serialLimit ? 1 : 0;
}

int32_t Doc_IsNodeSerialBefore(DocTree* tree, ArenaHandle node) {
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  // Nodes made with source offset -1 come before any limit of 0 or more.
  return header && header->sourceOffset < tree->serialLimit ? 1 : 0;
}

ArenaHandle Doc_FirstChildBeforeMark(DocTree* tree, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(tree, node);
  const ArenaHandle child = links ? links->firstChild : 0;
  // Only the first child is tested: if it is at or past the limit the answer is 0, and later
  // children are not tried.
  return child && Doc_IsNodeSerialBefore(tree, child) ? child : 0;
}

ArenaHandle Doc_NextSiblingBeforeMark(DocTree* tree, ArenaHandle node) {
  TreeNode* links = Tree_GetNode(tree, node);
  const ArenaHandle next = links ? links->nextSibling : 0;
  return next && Doc_IsNodeSerialBefore(tree, next) ? next : 0;
}

ArenaHandle Doc_LastChildBeforeMark(DocTree* tree, ArenaHandle node) {
  ArenaHandle child = Tree_LastChild(tree, node);
  // Steps back over the trailing children at or past the limit; 0 means that no child lies before
  // it.
  while (child && !Doc_IsNodeSerialBefore(tree, child))
    child = Tree_PrevSibling(tree, child);
  return child;
}

void Doc_AppendPointBeforeMark(DocTree* tree, ArenaHandle node, ArenaHandle* parent, ArenaHandle* before) {
  *parent = node;
  *before = 0;
  // With children at offsets 5, 20 and 30 and a limit of 20, before becomes 30, then 20, and the
  // loop stops at 5. New content thus goes between 5 and 20. With no trailing child past the
  // limit, before stays 0 and content goes at the end.
  ArenaHandle child = Tree_LastChild(tree, node);
  while (child && !Doc_IsNodeSerialBefore(tree, child)) {
    *before = child;
    child = Tree_PrevSibling(tree, child);
  }
}
