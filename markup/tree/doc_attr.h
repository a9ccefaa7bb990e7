// Attribute storage: an element's attributes are entries packed into chunks of at most 24, tree
// records chained as single children (the next chunk is the only child of the previous one).
// Values are ranges of the tree's text pool. A cleared entry (name word 0) keeps its place. A long
// chain gets a name index when it is first searched by name (doc_attr.cpp), so that searches by
// name stay short however many attributes an element has.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "markup/tree/doc_types.h"

// Writes a whole tag's attributes: chunks are made for exactly the announced total.
struct AttrWriter {
  DocTree* tree;
  int32_t remaining;        // entries still to come beyond the current chunk
  ArenaHandle firstChunk;
  ArenaHandle currentChunk;
  AttrChunk* pinned;        // the current chunk while pinned
  MemHandle pinnedPage;
};

// A cursor over the entries of a chain; it keeps the pool and the current chunk's page pinned.
struct AttrIter {
  AttrEntry* current;     // next entry to yield
  AttrEntry* end;         // end of the current chunk's entries
  AttrEntry* entry;       // the entry last yielded
  const char* value;      // its value address (null without a value)
  int32_t valueLength;
  const char* poolBase;   // the pinned pool
  ArenaHandle chunk;      // the current chunk
  uint32_t chunkBits;
  DocTree* tree;
  MemHandle chunkPage;    // pinned page of the current chunk, null when inactive
};

// Writing a tag's attributes.
int32_t Doc_BeginAttrWriter(AttrWriter* writer, DocTree* tree, int32_t total);
int32_t Doc_AddAttrEntry(AttrWriter* writer, const NameRef* name, const char* value, int32_t length,
                         int32_t valueIsPoolRange, uint32_t bits);
int32_t Doc_AddAttrEntryNs(AttrWriter* writer, const NameRef* name, const NameText* namespaceName,
                           const NameText* prefix, const char* value, int32_t length, uint32_t bits);
void Doc_EndAttrWriter(AttrWriter* writer, ArenaHandle* firstChunk);

// Single entries. With valueIsPoolRange the value is (offset, length) of an existing pool range
// passed as (reinterpret_cast<const char*>(offset), length).
ArenaHandle Doc_NewAttrChunk(DocTree* tree, int32_t capacity);
int32_t Doc_PutAttrEntry(ArenaHandle chunk, DocTree* tree, const NameRef* name, const char* value, int32_t length,
                         int32_t valueIsPoolRange, uint32_t bits);
int32_t Doc_PutAttrEntryNs(ArenaHandle chunk, DocTree* tree, const NameRef* name, const NameText* namespaceName,
                           const NameText* prefix, const char* value, int32_t length, uint32_t bits);
int32_t Doc_AddHtmlAttrEntry(ArenaHandle chunk, DocTree* tree, const AttrTypeRecord* attrRecord, const char* value,
                             int32_t length);
// The browser's older name for the same operation.
inline int32_t Doc_SetAttrEntry(ArenaHandle chunk, DocTree* tree, const AttrTypeRecord* attrRecord,
                                const char* value, int32_t length) {
  return Doc_AddHtmlAttrEntry(chunk, tree, attrRecord, value, length);
}
int32_t Doc_InsertAttrEntry(DocTree* tree, ArenaHandle element, ArenaHandle lastChunk, const NameText* namespaceName,
                            const NameText* prefix, const NameRef* name, const char* value, int32_t length,
                            uint32_t bits);
// Entries are named by (chunk, position).
int32_t Doc_SetEntryValue(DocTree* tree, ArenaHandle chunk, int32_t position, const char* value, int32_t length);
int32_t Doc_SetEntryValueNs(DocTree* tree, ArenaHandle chunk, int32_t position, const NameText* namespaceName,
                            const NameText* prefix, const char* value, int32_t length);
void Doc_ClearAttrEntry(DocTree* tree, ArenaHandle chunk, int32_t position);
void Doc_FreeAttrChunks(DocTree* tree, ArenaHandle firstChunk);
int32_t Doc_MergeAttrChunks(DocTree* tree, ArenaHandle element, ArenaHandle newChunks);
int32_t Doc_CloneAttrChunks(DocTree* tree, DocTree* fromTree, ArenaHandle firstChunk, ArenaHandle* copy);

// Reading.
AttrChunk* Doc_ChunkPayload(DocTree* tree, ArenaHandle chunk);
ArenaHandle Doc_NextChunk(DocTree* tree, ArenaHandle chunk);
inline int32_t Doc_EntryHasName(const AttrEntry* entry) { return entry->name.name != 0 ? 1 : 0; }
int32_t Attr_IterBegin(AttrIter* iter, DocTree* tree, ArenaHandle firstChunk);
int32_t Attr_IterNext(AttrIter* iter, AttrEntry** entry, const char** value, int32_t* length);
void Attr_IterEnd(AttrIter* iter);
void Attr_IterGetNamespace(AttrIter* iter, Atom* namespaceName, Atom* prefix);
// Position of the last yielded entry in its chunk.
inline int32_t Attr_IterPosition(const AttrIter* iter, const AttrChunk* chunk) {
  return static_cast<int32_t>(iter->entry - chunk->entries);
}
int32_t Doc_FindAttrInChunks(DocTree* tree, ArenaHandle firstChunk, const char* bytes, int32_t lengthOrId,
                             int32_t vocabularyKind, uint32_t* offset, uint32_t* length, ArenaHandle element,
                             const char* poolBase, int32_t* valueKind);
int32_t Doc_FindElementAttr(DocTree* tree, ArenaHandle node, const char* bytes, int32_t lengthOrId,
                            int32_t vocabularyKind, uint32_t* offset, uint32_t* length);
int32_t Doc_FindAttrByName(DocTree* tree, ArenaHandle firstChunk, const char* bytes, int32_t length,
                           uint32_t* offset, uint32_t* valueLength, ArenaHandle* chunk);
int32_t Doc_FindAttrByNsName(DocTree* tree, ArenaHandle firstChunk, const NameText* namespaceName,
                             const NameText* localName, uint32_t* offset, uint32_t* valueLength, ArenaHandle* chunk);
int32_t Doc_HasNsAttr(DocTree* tree, ArenaHandle node, const NameText* namespaceName, const NameText* localName,
                      uint32_t* offset, uint32_t* valueLength);
int32_t Doc_FindAttrByBits(DocTree* tree, uint32_t mask, const NameRef* elementName, ArenaHandle* chunk,
                           int32_t* index, uint32_t* offset, uint32_t* length, int32_t* scope, uint32_t* chunkBits);
int32_t Doc_GetAttrRecordEx(DocTree* tree, ArenaHandle node, uint32_t mask, ArenaHandle* chunk, int32_t* index,
                            uint32_t* offset, uint32_t* length, int32_t* scope, uint32_t* chunkBits);
int32_t Doc_CountAttrs(DocTree* tree, ArenaHandle element);
// The tree's name indexes freed (when the tree is).
void Doc_FreeAttrNameIndexes(DocTree* tree);
// Attribute names compared by the searches by name since the program started (scaling tests read it).
uint64_t Doc_AttrNameCompares();
int32_t Doc_ChunkHasRoom(DocTree* tree, ArenaHandle chunk);

// Drops one reference of the Atom a word holds, when it holds one.
void Atom_ReleaseRef(uintptr_t word);
