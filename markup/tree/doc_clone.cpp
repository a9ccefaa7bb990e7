// Cloning a node of another tree into this one: names, attributes and namespace records are made
// again here and character data is copied into this tree's pool.
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

// Copies single nodes from one tree into another, with Doc_CloneNode picking the routine by the
// source node's kind. Each routine reads the source payload, makes the texts, attribute chunks or
// namespace record in the destination tree, and creates the node itself after them. No routine
// walks child nodes, so copying a subtree takes one call per node. The routines report failure as
// handle 0, which Doc_CloneNode turns into an error code.
int32_t Doc_ImportNamespace(DocTree* tree, DocTree* fromTree, ArenaHandle record, ArenaHandle* copy) {
  *copy = 0;
  if (!record) return 0;
  // Within one tree the record's handle is already valid, so it is shared and nothing is interned.
  if (tree == fromTree) {
    *copy = record;
    return 1;
  }
  const DocNamespaceRecord* from = static_cast<const DocNamespaceRecord*>(Tree_GetPayload(fromTree, record));
  if (!from) return 0;
  const Atom name = from->name;
  const Atom prefix = from->prefix;
  // Both atoms stay locked until Doc_InternNamespace has returned, because nameText and prefixText
  // point straight at their characters. A missing name or prefix is passed as null text of length
  // 0.
  if (name) Mem_Lock(name);
  if (prefix) Mem_Lock(prefix);
  const NameText nameText{name ? Atom_Text(name) : nullptr, name ? Atom_Length(name) : 0};
  const NameText prefixText{prefix ? Atom_Text(prefix) : nullptr, prefix ? Atom_Length(prefix) : 0};
  *copy = Doc_InternNamespace(tree, &nameText, &prefixText);
  if (prefix) Mem_Unlock(prefix);
  if (name) Mem_Unlock(name);
  return *copy ? 1 : 0;
}

ArenaHandle Doc_CloneElement(DocTree* tree, DocTree* fromTree, ArenaHandle node) {
  const DocElementPayload* from = Doc_ElementPayload(fromTree, node);
  if (!from) return 0;
  const NameRef name = from->name;
  const ArenaHandle fromChunks = from->firstChunk;
  const ArenaHandle fromRecord = from->namespaceRecord;
  ArenaHandle record = 0;
  // An element without a namespace record goes on with record 0. A record that cannot be imported
  // ends the clone here, before attributes are made.
  if (fromRecord && !Doc_ImportNamespace(tree, fromTree, fromRecord, &record)) return 0;
  ArenaHandle chunks = 0;
  if (!Doc_CloneAttrChunks(tree, fromTree, fromChunks, &chunks)) return 0;
  const ArenaHandle copy = Doc_NewElementNode(tree, &name, chunks, -1, 0);
  if (!copy) {
    // No node owns the cloned chunks yet, so they have to be given back here.
    Doc_FreeAttrChunks(tree, chunks);
    return 0;
  }
  Doc_ElementPayload(tree, copy)->namespaceRecord = record;
  return copy;
}

// A text-like node of the same class over a copy of the source node's text.
static ArenaHandle CloneTextLike(DocTree* tree, DocTree* fromTree, ArenaHandle node, uint32_t kind) {
  const DocTextPayload* from = Doc_TextPayload(fromTree, node);
  // This test makes each of the three wrappers below answer 0 for a node of another kind.
  if (!from || from->header.nodeClass->kind != kind) return 0;
  const DocNodeClass* nodeClass = from->header.nodeClass;
  const uint32_t fromOffset = from->textOffset;
  const uint32_t fromLength = from->textLength;
  int32_t offset = 0, length = 0;
  // Empty text takes nothing from the pool: the new node then gets offset 0 and length 0.
  if (fromLength > 0 && !Buf_TextPoolCopy(&tree->text, &fromTree->text, static_cast<int32_t>(fromOffset),
                                          static_cast<int32_t>(fromLength), &offset, &length))
    return 0;
  // A node over the copied range; its class (with the non-breaking-space or soft-hyphen flag of a
  // text) is the source's.
  const ArenaHandle copy = Doc_NewTextNode(tree, static_cast<uint32_t>(offset), static_cast<uint32_t>(length), -1);
  if (copy) Doc_NodeHeader(tree, copy)->nodeClass = nodeClass;
  // Without a node, nothing else would release the range just copied into the pool.
  if (!copy) Doc_ReleaseText(tree, static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
  return copy;
}

ArenaHandle Doc_CloneText(DocTree* tree, DocTree* fromTree, ArenaHandle node) {
  return CloneTextLike(tree, fromTree, node, DOC_KIND_TEXT);
}

ArenaHandle Doc_CloneComment(DocTree* tree, DocTree* fromTree, ArenaHandle node) {
  return CloneTextLike(tree, fromTree, node, DOC_KIND_COMMENT);
}

ArenaHandle Doc_CloneCdata(DocTree* tree, DocTree* fromTree, ArenaHandle node) {
  return CloneTextLike(tree, fromTree, node, DOC_KIND_CDATA);
}

ArenaHandle Doc_ClonePi(DocTree* tree, DocTree* fromTree, ArenaHandle node) {
  if (Doc_NodeKind(fromTree, node) != DOC_KIND_PI) return 0;
  const DocPiPayload from = *static_cast<const DocPiPayload*>(Tree_GetPayload(fromTree, node));
  // The texts go through a fixed block: storing them may move the source pool, which may be ours.
  const int32_t total = static_cast<int32_t>(from.targetLength + from.dataLength);
  // Asking for at least one byte lets an instruction with empty target and data be cloned too, so
  // a null result means failure.
  char* bytes = static_cast<char*>(Mem_Alloc(total > 0 ? total : 1));
  if (!bytes) return 0;
  const char* pool = static_cast<const char*>(fromTree->text.block->block);
  Str_MemMove(bytes, pool + from.targetOffset, static_cast<int32_t>(from.targetLength));
  Str_MemMove(bytes + from.targetLength, pool + from.dataOffset, static_cast<int32_t>(from.dataLength));
  // The block holds the target directly followed by the data: with a target of 3 bytes the data
  // starts at bytes + 3.
  const ArenaHandle copy = Doc_NewPi(tree, bytes, static_cast<int32_t>(from.targetLength), bytes + from.targetLength,
                                     static_cast<int32_t>(from.dataLength), -1);
  Mem_Free(bytes);
  return copy;
}

int32_t Doc_CloneNode(DocTree* tree, DocTree* fromTree, ArenaHandle node, ArenaHandle* copy) {
  *copy = 0;
  switch (Doc_NodeKind(fromTree, node)) {
    case DOC_KIND_ELEMENT: *copy = Doc_CloneElement(tree, fromTree, node); break;
    case DOC_KIND_TEXT: *copy = Doc_CloneText(tree, fromTree, node); break;
    case DOC_KIND_COMMENT: *copy = Doc_CloneComment(tree, fromTree, node); break;
    case DOC_KIND_CDATA: *copy = Doc_CloneCdata(tree, fromTree, node); break;
    case DOC_KIND_PI: *copy = Doc_ClonePi(tree, fromTree, node); break;
    // A kind with no clone routine gives -10, which callers can tell from the -6 of a clone that
    // failed.
    default: return -10;
  }
  return *copy ? 0 : -6;
}
