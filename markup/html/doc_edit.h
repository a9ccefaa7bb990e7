// Editing a document's tree: the structural checks of a run of sibling nodes, the run operations
// that go to the frame's observer (doc_observer.h) or, without a frame, to the document kind's
// handler, the low-level moves that keep the name indexes and the mutation hook in step with what
// enters and leaves the document, the creation and import of detached nodes, and the markup
// setters. Then attribute and character-data edits.
//
// A run is (first, last): siblings from first to last along next links, last included; (0, 0) is
// empty, and an operation with an empty run only makes its checks. Statuses: 0 done, -1 not
// supported (no slot), -2 busy (a markup setter parses; try again later), -3 busy while probing for
// a normalisation, -6 out of memory or refused by the mutation hook, -8 refused by a structural or
// kind check, -10 not allowed; any other value is the kind's or the presentation's own.
//
// Handles only: every address into the tree is resolved again after any call that may allocate.
#pragma once

#include <cstdint>

#include "markup/html/doc_record.h"

// Position modes of Doc_MoveNodeRelative and the markup setter (low 4 bits of the mode word).
enum : int32_t {
  DOC_POS_REPLACE_CHILDREN = 0,
  DOC_POS_REPLACE = 1,
  DOC_POS_BEFORE = 2,
  DOC_POS_FIRST_CHILD = 3,
  DOC_POS_LAST_CHILD = 4,
  DOC_POS_AFTER = 5,
};

// The editing slots of a document-kind handler, as the HTML and XML builders fill them.
typedef int32_t (*DocInsertNodesSlot)(DocParseSession* session, ArenaHandle parent, ArenaHandle before,
                                      ArenaHandle first, ArenaHandle last);
typedef int32_t (*DocReplaceNodesSlot)(DocParseSession* session, ArenaHandle parent, ArenaHandle first,
                                       ArenaHandle last, ArenaHandle old);
typedef int32_t (*DocRemoveNodesSlot)(DocParseSession* session, ArenaHandle parent, ArenaHandle first,
                                      ArenaHandle last);
typedef int32_t (*DocApplyFragmentSlot)(DocParseSession* session, int32_t mode, ArenaHandle target,
                                        ArenaHandle fragmentRoot);
typedef int32_t (*DocMoveNodeSlot)(DocParseSession* session, ArenaHandle first, ArenaHandle target, int32_t mode);

// ---- Structural checks (pure) ----
int32_t Doc_CanInsertRun(DocTree* tree, ArenaHandle parent, ArenaHandle before, ArenaHandle first, ArenaHandle last);
int32_t Doc_IsChildRun(DocTree* tree, ArenaHandle parent, ArenaHandle first, ArenaHandle last);
int32_t Doc_CanReplaceWithRun(DocTree* tree, ArenaHandle parent, ArenaHandle first, ArenaHandle last, ArenaHandle old);
// 1 when a node of the run is node itself or one of its ancestors.
int32_t Doc_RunContains(DocTree* tree, ArenaHandle node, ArenaHandle first, ArenaHandle last);

// ---- Checks with the document kind: 0, -8, or the kind's checkNode answer ----
int32_t Doc_CheckInsertRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                           ArenaHandle last, const InitiatorInfo* initiator);
int32_t Doc_CheckRemoveRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                           const InitiatorInfo* initiator);
int32_t Doc_CheckReplaceRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                            ArenaHandle old, const InitiatorInfo* initiator);

// ---- Run operations: the frame's observer, else the handler's slot; -1 when neither has it ----
int32_t Doc_InsertNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                        ArenaHandle last, const InitiatorInfo* initiator);
int32_t Doc_RemoveNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                        const InitiatorInfo* initiator);
int32_t Doc_ReplaceNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                         ArenaHandle old, const InitiatorInfo* initiator);
int32_t Doc_MoveNode(DocumentRecord* record, ArenaHandle node, int32_t mode, ArenaHandle first, ArenaHandle last,
                     const InitiatorInfo* initiator);

// The checked run operations that the builders' editing slots share: check, then move. -2 while a
// markup setter parses.
int32_t Doc_InsertRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                      ArenaHandle last);
int32_t Doc_ReplaceRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                       ArenaHandle old);
int32_t Doc_RemoveRun(DocumentRecord* record, ArenaHandle parent, ArenaHandle first, ArenaHandle last);

// ---- Low-level moves (the observer's and the handlers' bodies call these) ----
int32_t Doc_MoveNodes(DocumentRecord* record, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                      ArenaHandle last);
int32_t Doc_DetachNodes(DocumentRecord* record, ArenaHandle first, ArenaHandle last);
int32_t Doc_MoveNodeRelative(DocumentRecord* record, ArenaHandle target, int32_t mode, ArenaHandle first,
                             ArenaHandle last);
// action DOC_HOOK_INSERTED (entered the document) or DOC_HOOK_REMOVED (left it): 1, or 0 when
// indexing or the hook failed.
int32_t Doc_NotifyNode(DocumentRecord* record, ArenaHandle node, int32_t action);
void Doc_ParkRemovedNode(DocumentRecord* record, ArenaHandle node);
// 1 when the node's parent is neither holder of nodes outside the document.
int32_t Doc_IsInPlace(DocumentRecord* record, ArenaHandle node);
// 1 when the node is under the document's root.
int32_t Doc_IsInDocument(DocumentRecord* record, ArenaHandle node);

// ---- Detached nodes (under the tree's newNodes holder, source offset -1) ----
int32_t Doc_CreateElement(DocumentRecord* record, const char* name, int32_t length, uint32_t flags, ArenaHandle* node);
int32_t Doc_CreateElementNs(DocumentRecord* record, const NameText* namespaceName, const NameText* prefix,
                            const NameText* localName, ArenaHandle* node);
ArenaHandle Doc_CreateHeldNode(DocumentRecord* record, const char* bytes, int32_t length, int32_t poolFlags);
ArenaHandle Doc_CreateComment(DocumentRecord* record, const char* bytes, int32_t length);
ArenaHandle Doc_CreateCdata(DocumentRecord* record, const char* bytes, int32_t length);
int32_t Doc_CreatePi(DocumentRecord* record, const char* target, int32_t targetLength, const char* data,
                     int32_t dataLength, ArenaHandle* node);
int32_t Doc_ImportNode(DocumentRecord* record, DocTree* fromTree, ArenaHandle node, int32_t deep, ArenaHandle* copy);

// ---- Markup setters ----
int32_t Doc_SetNodeMarkup(DocumentRecord* record, ArenaHandle target, const char* bytes, int32_t length, int32_t mode,
                          int32_t contentMode, intptr_t contextWord, const InitiatorInfo* initiator);

// ---- Attributes ----
int32_t Doc_SetAttribute(DocumentRecord* record, ArenaHandle element, const NameText* namespaceName,
                         const NameText* prefix, const NameText* name, const char* value, int32_t valueLength,
                         const InitiatorInfo* initiator);
int32_t Doc_RemoveAttribute(DocumentRecord* record, ArenaHandle element, const NameText* namespaceName,
                            const NameText* name, const InitiatorInfo* initiator);
// 1, or 0 when memory ran out (the entry is then not added).
int32_t Doc_AddAttribute(DocumentRecord* record, ArenaHandle element, ArenaHandle lastChunk,
                         const NameText* namespaceName, const NameText* prefix, const NameRef* name, const char* value,
                         int32_t valueLength, uint32_t bits);
// The name reference of a namespaced attribute through the element's namespace resolver: 0, -6, or
// -10 when the element's namespace has no resolver or it refuses.
int32_t Doc_MakeNsAttrName(DocumentRecord* record, ArenaHandle element, const NameText* namespaceName,
                           const NameText* qualifiedName, NameRef* name);

// ---- Character data ----
int32_t Doc_SetCharacterData(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length,
                             const InitiatorInfo* initiator);
// Appends bytes to a plain text node of the document (the tree's append rules): the observer's
// text-append update is told first and its refusal is returned with nothing changed; unless a
// fragment parse runs, the mutation hook then hears of the change. 0, -1, -6 or the refusal.
int32_t Doc_AppendToText(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length,
                         int32_t poolFlags);
int32_t Doc_SplitText(DocumentRecord* record, ArenaHandle node, int32_t charOffset, ArenaHandle* newNode,
                      const InitiatorInfo* initiator);
int32_t Doc_NormalizeText(DocumentRecord* record, ArenaHandle node, const InitiatorInfo* initiator);
int32_t Doc_SetPiDataChecked(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length);
int32_t Doc_CharToByteOffset(DocumentRecord* record, const char* bytes, int32_t length, int32_t charset,
                             int32_t charOffset, int32_t* byteOffset);
int32_t Doc_TextCharRange(DocumentRecord* record, ArenaHandle node, int32_t charOffset, int32_t charCount,
                          int32_t* byteOffset, int32_t* byteLength);
