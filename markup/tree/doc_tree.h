// The document tree: a Tree of document nodes with one text pool for all character data and
// attribute values, two holder nodes for nodes outside the document, the namespace records, the
// document-type strings, the builders' mark and the hash indexes of id, name and class values.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "markup/tree/doc_types.h"

// The static node classes.
extern const DocNodeClass DOC_CLASS_CONTAINER;
extern const DocNodeClass DOC_CLASS_ELEMENT;
extern const DocNodeClass DOC_CLASS_IMPLIED_ELEMENT;
extern const DocNodeClass DOC_CLASS_END_FORM;
extern const DocNodeClass DOC_CLASS_TEXT;
extern const DocNodeClass DOC_CLASS_NBSP_TEXT;
extern const DocNodeClass DOC_CLASS_SOFT_HYPHEN_TEXT;
extern const DocNodeClass DOC_CLASS_COMMENT;
extern const DocNodeClass DOC_CLASS_PI;
extern const DocNodeClass DOC_CLASS_CDATA;

// The class for kinds 0-3 (for text: flag 1 non-breaking space, else flag 2 soft hyphen), else null.
const DocNodeClass* Doc_TextClassFor(uint32_t kind, uint32_t flags);

// Payload readers (unpinned, valid until the next allocation); null for a handle naming no record.
DocNodeHeader* Doc_NodeHeader(DocTree* tree, ArenaHandle node);
// The node's kind, or -1 for no node.
int32_t Doc_NodeKind(DocTree* tree, ArenaHandle node);
// The element payload of a node of kind 1 or 2, else null.
DocElementPayload* Doc_ElementPayload(DocTree* tree, ArenaHandle node);
// The text-like payload of kinds 3-5, else null.
DocTextPayload* Doc_TextPayload(DocTree* tree, ArenaHandle node);

// ---- Tree life ----
void Doc_InitTextRef(DocContext* context, VocabRegistry* registry);
void Doc_SetTreeContext(DocTree* tree, DocContext* context);
int32_t Doc_InitDocTree(DocTree* tree, DocNodeSizer sizer);
void Doc_FreeDocTree(DocTree* tree);
void Doc_ResetDocTree(DocTree* tree);
ArenaHandle Doc_ResetInsertion(DocTree* tree);
void Doc_FinishText(DocTree* tree);
int32_t Doc_SetDoctype(DocTree* tree, const NameText* name, const NameText* publicId, const NameText* systemId);
void Doc_SetParseFlags(DocTree* tree, int32_t a, int32_t b);
// The document's own charset, the one its source was decoded from (the pool's tag word): what
// the document reports as its charset and encodes forms and URL queries in.
inline int32_t Doc_TreeCharset(const DocTree* tree) { return static_cast<int16_t>(tree->text.reserved); }
inline void Doc_SetTreeCharset(DocTree* tree, int32_t charset) { tree->text.reserved = static_cast<int16_t>(charset); }
// The charset the tree's text is stored in, which code that walks the stored bytes must step by:
// UTF-8 once the output charset is (the reader converts into it), else the bytes as they came, in
// the document's own charset (-1: not known; the bytes are taken as they are).
inline int32_t Doc_StoredCharset(const DocTree* tree) {
  return tree->treeOutputCharset == CHARSET_UTF_8 ? CHARSET_UTF_8 : Doc_TreeCharset(tree);
}

// ---- Text storage ----
int32_t Doc_StoreText(DocTree* tree, const char* bytes, int32_t length, int32_t poolFlags, uint32_t* outOffset,
                      uint32_t* outLength);
void Doc_ReleaseText(DocTree* tree, uint32_t offset, uint32_t length);

// ---- Node creation: the node handle, or 0 when memory runs out (nothing left behind) ----
ArenaHandle Doc_NewContainerNode(DocTree* tree);
ArenaHandle Doc_NewElementNode(DocTree* tree, const NameRef* name, ArenaHandle firstChunk, int32_t sourceOffset,
                               uint32_t classFlags);
ArenaHandle Doc_NewTextNode(DocTree* tree, uint32_t offset, uint32_t length, int32_t sourceOffset);
ArenaHandle Doc_NewTextFromBytes(DocTree* tree, const char* bytes, int32_t length, int32_t poolFlags,
                                 int32_t sourceOffset);
ArenaHandle Doc_NewNbspText(DocTree* tree, const char* bytes, int32_t length, int32_t sourceOffset);
ArenaHandle Doc_NewSoftHyphenText(DocTree* tree, int32_t sourceOffset);
ArenaHandle Doc_NewPi(DocTree* tree, const char* target, int32_t targetLength, const char* data, int32_t dataLength,
                      int32_t sourceOffset);
ArenaHandle Doc_AppendText(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length, int32_t poolFlags,
                           int32_t sourceOffset);
ArenaHandle Doc_AppendNbspText(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length,
                               int32_t sourceOffset);
ArenaHandle Doc_AppendSoftHyphenText(DocTree* tree, ArenaHandle parent, int32_t sourceOffset);
// A comment node whose text is the bytes exactly as given (no white-space or line-end treatment).
ArenaHandle Doc_AppendComment(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length,
                              int32_t sourceOffset);
ArenaHandle Doc_AppendCdata(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length, int32_t poolFlags,
                            int32_t sourceOffset);
ArenaHandle Doc_AppendPi(DocTree* tree, ArenaHandle parent, const char* target, int32_t targetLength,
                         const char* data, int32_t dataLength, int32_t sourceOffset);
ArenaHandle Doc_AppendNewElement(DocTree* tree, ArenaHandle parent, const NameRef* name, ArenaHandle firstChunk,
                                 int32_t sourceOffset);
ArenaHandle Doc_AppendNsElement(DocTree* tree, ArenaHandle parent, const NameRef* name, const NameText* namespaceName,
                                const NameText* prefix, ArenaHandle firstChunk, int32_t sourceOffset);

// The browser's older names for two of these.
inline int32_t Doc_AppendTextNode(DocTree* tree, ArenaHandle parent, const char* bytes, int32_t length,
                                  int32_t poolFlags, int32_t sourceOffset) {
  return Doc_AppendText(tree, parent, bytes, length, poolFlags, sourceOffset) != 0 ? 1 : 0;
}
inline ArenaHandle Doc_NewAttributeNode(DocTree* tree, const NameRef* name, ArenaHandle firstChunk,
                                        int32_t sourceOffset, uint32_t classFlags) {
  return Doc_NewElementNode(tree, name, firstChunk, sourceOffset, classFlags);
}

// ---- Namespace records ----
// Both texts may be null; a null prefix bytes pointer means "no prefix".
ArenaHandle Doc_InternNamespace(DocTree* tree, const NameText* namespaceName, const NameText* prefix);
Atom Doc_NamespacePrefix(DocTree* tree, ArenaHandle record);
void Doc_GetElementNamespace(DocTree* tree, ArenaHandle node, Atom* namespaceName, Atom* prefix);

// ---- Text edits: the old range is handed back for the caller to release ----
int32_t Doc_SetTextRange(DocTree* tree, ArenaHandle node, uint32_t offset, uint32_t length, uint32_t* oldOffset,
                         uint32_t* oldLength);
int32_t Doc_SetPiData(DocTree* tree, ArenaHandle node, uint32_t offset, uint32_t length, uint32_t* oldOffset,
                      uint32_t* oldLength);

// Asked once the appended bytes are stored and before the node takes them, with the node's text
// range as it will be and its range before: non-zero refuses, and is what the append answers.
typedef int32_t (*DocTextAppendCheck)(void* user, ArenaHandle node, uint32_t offset, uint32_t length,
                                      uint32_t oldOffset);
// Appends bytes to a plain text node: 0 taken (or nothing left to take), -1 not a plain text node or,
// while the tree is being built, not the last text stored; -6 out of memory. With pool flags 0 a
// node ending in white space skips the leading white space of the bytes. check may be null; when it
// refuses, the new bytes are released and the node keeps its text.
int32_t Doc_TreeAppendToText(DocTree* tree, ArenaHandle node, const char* bytes, int32_t length, int32_t poolFlags,
                             DocTextAppendCheck check, void* user);
// The collapsing rule of appended text, also for text that starts a node of its own after a plain
// text node (so that text does not depend on where its pieces were cut): without TEXT_POOL_PRE,
// when node is plain text whose last byte is white space, the leading white space of the bytes is
// skipped (bytes and length move past it).
void Doc_SkipWhiteAfterText(DocTree* tree, ArenaHandle node, int32_t poolFlags, const char** bytes, int32_t* length);

// ---- Reading text ----
enum : int32_t { DOC_TEXT_TRIM = 1, DOC_TEXT_COLLAPSE = 2 };
int32_t Doc_GetChildText(DocTree* tree, ArenaHandle node, MemHandle* outHandle, int32_t* outLength, int32_t mode);
void Doc_MergeTextChildren(DocTree* tree, ArenaHandle node);

// ---- Removal ----
void Doc_ReleaseNodeNames(DocTree* tree, ArenaHandle node);
void Doc_RemoveNode(DocTree* tree, ArenaHandle node);

// ---- Build mark and serial limit ----
void Doc_GetInsertionPoint(DocTree* tree, ArenaHandle* node, int32_t* flag);
int32_t Doc_IsNodeSerialAtLeast(DocTree* tree, ArenaHandle node);
int32_t Doc_IsNodeSerialBefore(DocTree* tree, ArenaHandle node);
ArenaHandle Doc_FirstChildBeforeMark(DocTree* tree, ArenaHandle node);
ArenaHandle Doc_NextSiblingBeforeMark(DocTree* tree, ArenaHandle node);
ArenaHandle Doc_LastChildBeforeMark(DocTree* tree, ArenaHandle node);
void Doc_AppendPointBeforeMark(DocTree* tree, ArenaHandle node, ArenaHandle* parent, ArenaHandle* before);
