// Read-only questions about a document tree: containment and sibling order, the html, head and body
// elements, the top of a detached subtree, element search by name, the scope of a form, and node
// lists; plus cloning a node from another tree (doc_clone.cpp).
//
// The HTML builder does not make form controls children of their form: it leaves a leaf
// `_end-form` element where the form ends, so a form's scope is the document-order range from the
// form element to that marker.
#pragma once

#include <cstdint>

#include "markup/tree/doc_types.h"

// The HTML element id of an element node (-1 for other nodes and names of other vocabularies).
int32_t Doc_NodeElementId(DocTree* tree, ArenaHandle node);

// ---- Structure ----
// 1 when node is ancestor or lies below it; 0 for a null node.
int32_t Node_Contains(DocTree* tree, ArenaHandle ancestor, ArenaHandle node);
// 1 when b is not 0, a and b have the same parent, and a is b or comes before it.
int32_t Doc_IsEarlierSibling(DocTree* tree, ArenaHandle a, ArenaHandle b);
// The nearest element above node (node excluded) whose render item is box, up to the first
// container; 0 when none.
ArenaHandle Doc_FindAncestorByBox(DocTree* tree, ArenaHandle node, ArenaHandle box);
// The root for a node in the document; the holder's child at the top of a detached subtree; the
// topmost node of a chain that reaches neither; 0 for a null node.
ArenaHandle Doc_FindSpecialAncestor(DocTree* tree, ArenaHandle node);

// ---- Document elements ----
ArenaHandle Doc_FindHtmlElement(DocTree* tree);
ArenaHandle Doc_FindHead(DocTree* tree);
// The first following sibling of head that is body: without head there is no body answer.
ArenaHandle Doc_FindBody(DocTree* tree);
ArenaHandle Doc_FindAfterHead(DocTree* tree);

// ---- Form scope ----
// The form's `_end-form` marker, or 0 (none before another form or the end of its top subtree).
ArenaHandle Doc_FindFormEnd(DocTree* tree, ArenaHandle form);
ArenaHandle Doc_FormEndOf(DocTree* tree, ArenaHandle node);
ArenaHandle Doc_FormLastContent(DocTree* tree, ArenaHandle form);
// Where content appended to node goes: before a form's marker, else before the builder's mark.
void Doc_FormAppendPoint(DocTree* tree, ArenaHandle node, ArenaHandle* parent, ArenaHandle* before);
// The form whose scope holds node, or 0.
ArenaHandle Doc_FindFormOwner(DocTree* tree, ArenaHandle node);

// ---- Search ----
// Visits start's descendants (ancestors 0) or its ancestors (ancestors 1), start excluded; the
// first element of that name stops the visit: 1 with *found, else 0.
int32_t Doc_FindElementByName(DocTree* tree, ArenaHandle start, const char* bytes, int32_t length,
                              int32_t vocabularyKind, ArenaHandle* found, int32_t ancestors);

// ---- Node lists ----
DocNodeList* Doc_NewNodeList(DocTree* tree);
int32_t Doc_NodeListAppend(DocNodeList* list, ArenaHandle node);
ArenaHandle Doc_NodeListItem(DocNodeList* list, int32_t index);
void Doc_FreeNodeList(DocNodeList* list);

// ---- Cloning from another tree ----
// 0, -6 when memory runs out, -10 for containers and kinds that cannot be cloned. The copy is
// detached, with source offset -1.
int32_t Doc_CloneNode(DocTree* tree, DocTree* fromTree, ArenaHandle node, ArenaHandle* copy);
ArenaHandle Doc_CloneElement(DocTree* tree, DocTree* fromTree, ArenaHandle node);
ArenaHandle Doc_CloneText(DocTree* tree, DocTree* fromTree, ArenaHandle node);
ArenaHandle Doc_CloneComment(DocTree* tree, DocTree* fromTree, ArenaHandle node);
ArenaHandle Doc_CloneCdata(DocTree* tree, DocTree* fromTree, ArenaHandle node);
ArenaHandle Doc_ClonePi(DocTree* tree, DocTree* fromTree, ArenaHandle node);
// A namespace record of fromTree made again in tree (the same record for the same tree): 1 with
// *copy, 0 for no record or when memory runs out.
int32_t Doc_ImportNamespace(DocTree* tree, DocTree* fromTree, ArenaHandle record, ArenaHandle* copy);
