// Attribute and character-data edits of a document: the presentation is asked first (the frame's
// observer, or the kind's handler without a frame), the indexes follow for elements in the
// document, and the mutation hook hears of the change last.
#include <cstring>

#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "foundation/text/text_pool.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// Only these three bits lead to index work for a single entry or an element. Other bits that the
// before-change answer sets still go to Doc_InsertAttrEntry with a new attribute.
constexpr uint32_t INDEXED_BITS = ATTR_BIT_ID | ATTR_BIT_NAME | ATTR_BIT_CLASS;

// The kind's attribute slots (words 28 and 29 of the handler) for documents without a frame.
typedef int32_t (*DocBeforeAttrSlot)(DocParseSession* session, ArenaHandle element, const void* entryOrName,
                                     uint32_t* bits);
// Called through kindHooks[1] after the edit. It has no initiator parameter, so only a frame's
// observer learns who caused the change.
typedef int32_t (*DocAttrChangedSlot)(DocParseSession* session, ArenaHandle element, const NameRef* name,
                                      const char* value, int32_t length);

// The handler the record was opened with wins over the one of the running session. The result can
// be null, so callers test it before using a slot.
DocKindHandler* HandlerOf(DocumentRecord* record) {
  return record->kind && record->kind->handler ? record->kind->handler : record->session.handler;
}

// The index functions take this converter with each call. It is null while the session has no
// handler, since the conversion state belongs to the session.
CdataFormatter* Converter(DocumentRecord* record) {
  return record->session.handler ? &record->session.conversion : nullptr;
}

// Returns 0 to let the edit go on; callers hand any other answer back before they touch the tree.
// For a new attribute entryOrName is a NameRef, for an existing one an AttrEntry. The answer also
// fills bits, which decide what gets indexed.
int32_t AskBeforeAttr(DocumentRecord* record, ArenaHandle element, const void* entryOrName, uint32_t* bits) {
  *bits = 0;
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverBeforeAttr(observer, element, entryOrName, bits);
  }
  DocKindHandler* handler = HandlerOf(record);
  // With neither an observer nor a handler slot the edit is refused, whereas TellAttrChanged
  // treats a missing slot as success.
  if (!handler || !handler->kindHooks[0]) return -10;
  return reinterpret_cast<DocBeforeAttrSlot>(handler->kindHooks[0])(&record->session, element, entryOrName, bits);
}

// Runs once the tree and the indexes hold the new state. A removal is told with a null value and
// length 0. The initiator reaches only the observer.
int32_t TellAttrChanged(DocumentRecord* record, ArenaHandle element, const NameRef* name, const char* value,
                        int32_t length, const InitiatorInfo* initiator) {
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    return Doc_ObserverAttrChanged(observer, element, name, value, length, initiator);
  }
  DocKindHandler* handler = HandlerOf(record);
  if (!handler || !handler->kindHooks[1]) return 0;
  return reinterpret_cast<DocAttrChangedSlot>(handler->kindHooks[1])(&record->session, element, name, value, length);
}

// The attribute's name reference for an element without namespaces: a record of the element
// vocabulary's attribute table when it knows the name, else an interned name. 1, or 0.
int32_t MakeAttrName(DocumentRecord* record, ArenaHandle element, const NameText* name, NameRef* out) {
  DocTree* tree = &record->tree;
  *out = NameRef{};
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  const NameVocabularyOps* vocabulary = payload ? payload->name.vocabulary : nullptr;
  VocabRegistry* registry = tree->context ? tree->context->registry : nullptr;
  // The element's own vocabulary is tried first, with the element id, because the same attribute
  // name can be typed differently on different elements.
  if (vocabulary && vocabulary->context && vocabulary->context->lookupAttribute) {
    const int32_t elementId = Doc_NodeElementId(tree, element);
    const AttrTypeRecord* type = vocabulary->context->lookupAttribute(nullptr, elementId, name->bytes, name->length);
    // An attribute the element's vocabulary knows is named by its record in that vocabulary.
    if (type && Doc_RecordId(type) != -1) return Doc_InitNameRef(out, vocabulary, type);
  }
  // Slot -1 holds the interned names. An attribute the vocabulary does not know, or knows only
  // with record id -1, gets its name here; without a registry the result is 0.
  const NameVocabularyOps* interned = registry ? Doc_VocabularySlot(registry, -1) : nullptr;
  return interned ? Doc_InitNameRefText(out, interned, name->bytes, name->length) : 0;
}

bool InDocument(DocumentRecord* record, ArenaHandle node) { return Doc_IsInDocument(record, node) != 0; }

// Copies a pool range out (the pool moves when it grows): a fixed block the caller frees, or null.
char* CopyRange(DocTree* tree, uint32_t offset, uint32_t length) {
  // The extra byte keeps the request above zero for an empty range. No terminator is written into
  // it, so callers must carry the length along.
  char* copy = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(length) + 1));
  if (!copy) return nullptr;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  if (length) memcpy(copy, pool + offset, length);
  Mem_Unlock(tree->text.block);
  return copy;
}

}  // namespace

// ---- Attributes ----

int32_t Doc_AddAttribute(DocumentRecord* record, ArenaHandle element, ArenaHandle lastChunk,
                         const NameText* namespaceName, const NameText* prefix, const NameRef* name, const char* value,
                         int32_t valueLength, uint32_t bits) {
  DocTree* tree = &record->tree;
  const bool in = InDocument(record, element);
  // True when the last chunk still has room. The insert then rebuilds that chunk instead of adding
  // another one behind it, which decides both the index work and where the new entry is found.
  const bool replaces = lastChunk && Doc_ChunkHasRoom(tree, lastChunk);
  // A chunk with room is replaced by a larger one, which moves its entries: the index occurrences
  // name chunks and positions, so the moved ones are made again (the earlier chunks stay).
  const ArenaHandle parent = replaces ? Tree_GetNode(tree, lastChunk)->parent : 0;
  // This must come before the insert, while the chunk handle and positions in the index still
  // match the tree.
  if (replaces && in && !Doc_UnindexChunk(tree, Converter(record), element, lastChunk, DOC_INDEX_ALL_BITS)) return 0;
  if (!Doc_InsertAttrEntry(tree, element, lastChunk, namespaceName, prefix, name, value, valueLength, bits)) {
    // The insert failed and the old chunk is still in place, so its entries go back into the index
    // that was just emptied of them.
    if (replaces && in) Doc_IndexChunk(tree, Converter(record), element, lastChunk, DOC_INDEX_ALL_BITS);
    return 0;
  }
  // The chunk that now holds the new entry: the replacement in the old one's place, else the one
  // added after the old last chunk (or the first).
  const ArenaHandle chunk = replaces ? (parent ? Doc_NextChunk(tree, parent) : Doc_ElementPayload(tree, element)->firstChunk)
                            : lastChunk ? Doc_NextChunk(tree, lastChunk)
                                        : Doc_ElementPayload(tree, element)->firstChunk;
  // Elements outside the document have no index occurrences, so the insert alone completes the
  // work.
  if (!in) return 1;
  // Indexing the whole replacement chunk covers the moved entries and the new one together.
  if (replaces) return Doc_IndexChunk(tree, Converter(record), element, chunk, DOC_INDEX_ALL_BITS) ? 1 : 0;
  // Here a fresh chunk was added and no entry moved, so only the new attribute can need indexing.
  if (!(bits & INDEXED_BITS)) return 1;
  int32_t scope = 0;
  const NameRef elementName = Doc_ElementPayload(tree, element)->name;
  Doc_ClassifyAttr(&elementName, name, &scope);
  // The new entry is the last of its chunk: a count of 1 gives position 0.
  const int32_t position = Doc_ChunkPayload(tree, chunk)->count - 1;
  return Doc_IndexAttrEntry(tree, Converter(record), element, bits & INDEXED_BITS, scope, chunk, position) ? 1 : 0;
}

// Finds the attribute, then either adds it or replaces its value. Both ways ask first, edit the
// tree and indexes, tell the presentation and call the hook last. Returns 0 on success, -8 when
// the node has no element payload, -6 when a step fails, or the answer of whoever refused.
int32_t Doc_SetAttribute(DocumentRecord* record, ArenaHandle element, const NameText* namespaceName,
                         const NameText* prefix, const NameText* name, const char* value, int32_t valueLength,
                         const InitiatorInfo* initiator) {
  DocTree* tree = &record->tree;
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload) return -8;
  // The search fills this in. After a hit it is the chunk holding the entry; after a miss it is
  // passed to Doc_AddAttribute as the last chunk.
  ArenaHandle chunk = 0;
  const int32_t position =
      namespaceName
          ? Doc_FindAttrByNsName(tree, payload->firstChunk, namespaceName, name, nullptr, nullptr, &chunk)
          : Doc_FindAttrByName(tree, payload->firstChunk, name->bytes, name->length, nullptr, nullptr, &chunk);
  int32_t status = 0;
  uint32_t bits = 0;
  if (position < 0) {
    NameRef ref{};
    if (namespaceName) {
      // The two name makers report in opposite ways: this one returns 0 for success, MakeAttrName
      // returns 1.
      if (const int32_t made = Doc_MakeNsAttrName(record, element, namespaceName, name, &ref)) return made;
    } else if (!MakeAttrName(record, element, name, &ref)) {
      return -6;
    }
    // Asked before anything is inserted, so a refusal leaves the element unchanged and only the
    // name reference has to be released.
    status = AskBeforeAttr(record, element, &ref, &bits);
    if (status != 0) {
      Doc_ReleaseNameRef(&ref);
      return status;
    }
    if (!Doc_AddAttribute(record, element, chunk, namespaceName, prefix, &ref, value, valueLength, bits)) {
      Doc_ReleaseNameRef(&ref);
      return -6;
    }
    // The name reference is still needed for this call, so it is released only afterwards.
    status = TellAttrChanged(record, element, &ref, value, valueLength, initiator);
    Doc_ReleaseNameRef(&ref);
  } else {
    // A copy by value, so the pointer given to the observer or handler does not point into the
    // chunk's own storage.
    AttrEntry entry = Doc_ChunkPayload(tree, chunk)->entries[position];
    status = AskBeforeAttr(record, element, &entry, &bits);
    if (status != 0) return status;
    const uint32_t indexed = InDocument(record, element) ? bits & INDEXED_BITS : 0;
    // The old value must leave the index while it is still stored. The element is indexed again
    // for the same bits after the new value is in.
    if (indexed && !Doc_UnindexElement(tree, Converter(record), element, indexed)) return -6;
    const int32_t stored = namespaceName
                               ? Doc_SetEntryValueNs(tree, chunk, position, namespaceName, prefix, value, valueLength)
                               : Doc_SetEntryValue(tree, chunk, position, value, valueLength);
    if (!stored) status = -6;
    // Runs even when storing failed, so that the element does not stay out of the index.
    if (indexed && !Doc_IndexElement(tree, Converter(record), element, indexed)) status = -6;
    NameRef copied{};
    Doc_CopyNameRef(&copied, &Doc_ChunkPayload(tree, chunk)->entries[position].name);
    const int32_t told = TellAttrChanged(record, element, &copied, value, valueLength, initiator);
    Doc_ReleaseNameRef(&copied);
    // An earlier -6 is kept; the presentation's answer counts only if the edit itself succeeded.
    if (status == 0) status = told;
  }
  if (status != 0) return status;
  // The code sent is 64 + 5 = 69. A refusal by the hook turns the result into -6, but the
  // attribute change is not undone.
  return Doc_CallHook(record, DOC_HOOK_ATTRIBUTE + DOC_HOOK_CHANGED, element) ? 0 : -6;
}

// Removing an attribute that is absent, or from a node without an element payload, returns 0 and
// neither the presentation nor the hook hears of it.
int32_t Doc_RemoveAttribute(DocumentRecord* record, ArenaHandle element, const NameText* namespaceName,
                            const NameText* name, const InitiatorInfo* initiator) {
  DocTree* tree = &record->tree;
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload) return 0;
  ArenaHandle chunk = 0;
  const int32_t position =
      namespaceName
          ? Doc_FindAttrByNsName(tree, payload->firstChunk, namespaceName, name, nullptr, nullptr, &chunk)
          : Doc_FindAttrByName(tree, payload->firstChunk, name->bytes, name->length, nullptr, nullptr, &chunk);
  if (position < 0) return 0;
  AttrEntry entry = Doc_ChunkPayload(tree, chunk)->entries[position];
  uint32_t bits = 0;
  if (const int32_t status = AskBeforeAttr(record, element, &entry, &bits)) return status;
  NameRef copied{};
  // The presentation is told the name after the entry has been cleared, so a reference of its own
  // is taken first. Failing here still leaves the tree and index untouched.
  if (!Doc_CopyNameRef(&copied, &entry.name)) return -6;
  const uint32_t indexed = InDocument(record, element) ? bits & INDEXED_BITS : 0;
  // Only this one entry leaves the index, found by chunk and position, so this has to precede the
  // clearing.
  if (indexed && !Doc_UnindexAttrEntry(tree, Converter(record), element, indexed, chunk, position)) {
    Doc_ReleaseNameRef(&copied);
    return -6;
  }
  Doc_ClearAttrEntry(tree, chunk, position);
  const int32_t told = TellAttrChanged(record, element, &copied, nullptr, 0, initiator);
  Doc_ReleaseNameRef(&copied);
  // The attribute is already gone at this point. A nonzero answer is passed on and the mutation
  // hook is skipped.
  if (told != 0) return told;
  return Doc_CallHook(record, DOC_HOOK_ATTRIBUTE + DOC_HOOK_ATTR_REMOVED, element) ? 0 : -6;
}

// Builds the name reference for a namespaced attribute: the resolver of the element's namespace
// picks a record, or the name is interned. Returns 0 with the name filled, -10 when the name is
// refused or the element has no resolver, and -6 when the reference cannot be made.
int32_t Doc_MakeNsAttrName(DocumentRecord* record, ArenaHandle element, const NameText* namespaceName,
                           const NameText* qualifiedName, NameRef* name) {
  DocTree* tree = &record->tree;
  *name = NameRef{};
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->name.vocabulary) return -10;
  const NamespaceDesc* own = payload->name.vocabulary->context;
  if (!own || !own->resolveHook) return -10;
  VocabRegistry* registry = tree->context ? tree->context->registry : nullptr;
  const NamespaceDesc* other =
      registry && namespaceName && namespaceName->length > 0
          ? Doc_FindNamespace(registry, namespaceName, 0, NS_FIND_BY_URI)
          : nullptr;
  const NamespaceDesc* chosen = nullptr;
  const void* type = nullptr;
  // The resolvers answer 1 with the record that a namespace gives the name, 0 when none does (the
  // name is then interned). A name typed by a namespace is named by its record; the unknown
  // record (an HTML element keeps no namespaced attribute of its own vocabulary) refuses it.
  const int32_t answer = own->resolveHook(own, other, Doc_NodeElementId(tree, element), qualifiedName, &chosen, &type);
  const bool typed = type && Doc_RecordId(static_cast<const AttrTypeRecord*>(type)) != -1;
  // An answer of 1 with a record whose id is -1 ends here with -10. An answer of 0 with no record
  // passes and goes on to the interned name.
  if (answer < 0 || (answer != 0 && !typed)) return -10;
  if (typed && chosen && registry) {
    // If the registry has no vocabulary for the chosen namespace's kind, the name falls through to
    // the interned slot.
    if (const NameVocabularyOps* vocabulary = Doc_VocabularySlot(registry, chosen->kind)) {
      return Doc_InitNameRef(name, vocabulary, type) ? 0 : -6;
    }
  }
  const NameVocabularyOps* interned = registry ? Doc_VocabularySlot(registry, -1) : nullptr;
  return interned && Doc_InitNameRefText(name, interned, qualifiedName->bytes, qualifiedName->length) ? 0 : -6;
}

// ---- Character data ----

int32_t Doc_SetCharacterData(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length,
                             const InitiatorInfo*) {
  // The new text is stored beside the old one, the observer is asked, and only then is the node
  // switched over. Until the switch, each failure needs just the new range released.
  DocTree* tree = &record->tree;
  const int32_t kind = Doc_NodeKind(tree, node);
  if (kind != DOC_KIND_TEXT && kind != DOC_KIND_COMMENT && kind != DOC_KIND_CDATA) return -8;
  // Stored as given: white space collapses only where layout lays the text out.
  uint32_t offset = 0, stored = 0;
  if (!Doc_StoreText(tree, bytes, length, TEXT_POOL_PRE, &offset, &stored)) return -6;
  if (DocObserver* observer = Doc_RecordObserver(record)) {
    const uint32_t oldOffset = Doc_TextPayload(tree, node)->textOffset;
    // The node still holds its old range during this call. The last argument is the signed
    // distance from old to new offset: old 500 and new 200 give -300, which is why both are cast
    // before subtracting.
    const int32_t answer = Doc_ObserverTextReplaced(observer, node, offset, stored,
                                                    static_cast<int32_t>(offset) - static_cast<int32_t>(oldOffset));
    if (answer != 0) {
      Doc_ReleaseText(tree, offset, stored);
      return answer;
    }
  }
  uint32_t oldOffset = 0, oldLength = 0;
  if (!Doc_SetTextRange(tree, node, offset, stored, &oldOffset, &oldLength)) {
    Doc_ReleaseText(tree, offset, stored);
    return -6;
  }
  // The old range is given up only now that the node no longer points at it.
  Doc_ReleaseText(tree, oldOffset, oldLength);
  return Doc_CallHook(record, DOC_HOOK_TEXT + DOC_HOOK_CHANGED, node) ? 0 : -6;
}

namespace {
// Adapts the observer call to the plain function pointer and context pointer that
// Doc_TreeAppendToText takes, so the tree code needs no knowledge of observers.
int32_t TellTextAppended(void* observer, ArenaHandle node, uint32_t offset, uint32_t length, uint32_t oldOffset) {
  return Doc_ObserverTextAppended(static_cast<DocObserver*>(observer), node, offset, length, oldOffset);
}
}  // namespace

int32_t Doc_AppendToText(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length,
                         int32_t poolFlags) {
  DocTree* tree = &record->tree;
  // The length before the call shows afterwards whether text was really added; a node that is not
  // text counts as 0.
  const uint32_t before = Doc_NodeKind(tree, node) == DOC_KIND_TEXT ? Doc_TextPayload(tree, node)->textLength : 0;
  DocObserver* observer = Doc_RecordObserver(record);
  const int32_t status =
      Doc_TreeAppendToText(tree, node, bytes, length, poolFlags, observer ? TellTextAppended : nullptr, observer);
  // Success with an unchanged length means nothing was appended, so the hook has no change to hear
  // of.
  if (status != 0 || Doc_TextPayload(tree, node)->textLength == before) return status;
  // Appends to a record flagged as a fragment are not reported to the mutation hook.
  if (record->flags & DOC_FRAGMENT) return 0;
  return Doc_CallHook(record, DOC_HOOK_TEXT + DOC_HOOK_CHANGED, node) ? 0 : -6;
}

// Follows the store, swap and release order of Doc_SetCharacterData, but asks no observer and
// stores without TEXT_POOL_PRE. The hook gets 48 + 5 = 53.
int32_t Doc_SetPiDataChecked(DocumentRecord* record, ArenaHandle node, const char* bytes, int32_t length) {
  DocTree* tree = &record->tree;
  uint32_t offset = 0, stored = 0;
  if (!Doc_StoreText(tree, bytes, length, 0, &offset, &stored)) return -6;
  uint32_t oldOffset = 0, oldLength = 0;
  if (!Doc_SetPiData(tree, node, offset, stored, &oldOffset, &oldLength)) {
    Doc_ReleaseText(tree, offset, stored);
    return -6;
  }
  Doc_ReleaseText(tree, oldOffset, oldLength);
  return Doc_CallHook(record, DOC_HOOK_PI + DOC_HOOK_CHANGED, node) ? 0 : -6;
}

// Walks the bytes one character at a time. With a two-byte character followed by a one-byte one
// (length 3), character offset 1 gives byte 2 and offset 2 gives byte 3, the end, which is
// allowed. Offset 3 returns -8, as does a negative offset.
int32_t Doc_CharToByteOffset(DocumentRecord*, const char* bytes, int32_t length, int32_t charset, int32_t charOffset,
                             int32_t* byteOffset) {
  *byteOffset = 0;
  if (charOffset < 0) return -8;
  int32_t at = 0;
  for (int32_t n = 0; n < charOffset; n++) {
    if (at >= length) return -8;
    const int32_t step = Cs_CharLength(reinterpret_cast<const uint8_t*>(bytes) + at, length - at, charset);
    // A step of zero or less counts as one byte, so the walk always moves on. A last character
    // whose length reaches past the buffer is cut back to the length below.
    at += step > 0 ? step : 1;
  }
  *byteOffset = at > length ? length : at;
  return 0;
}

// Turns a character range of a text node into bytes relative to the start of that node's text, not
// of the pool. Both results stay -1 unless the call returns 0.
int32_t Doc_TextCharRange(DocumentRecord* record, ArenaHandle node, int32_t charOffset, int32_t charCount,
                          int32_t* byteOffset, int32_t* byteLength) {
  *byteOffset = -1;
  *byteLength = -1;
  DocTree* tree = &record->tree;
  const DocTextPayload* payload = Doc_TextPayload(tree, node);
  if (!payload || charOffset < 0 || charCount < 0) return -8;
  const uint32_t offset = payload->textOffset;
  const int32_t length = static_cast<int32_t>(payload->textLength);
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const char* text = pool + offset;
  int32_t start = 0, end = 0;
  int32_t status = Doc_CharToByteOffset(record, text, length, Doc_StoredCharset(tree), charOffset, &start);
  // The count is measured from start, not from the beginning of the text. In ten one-byte
  // characters, offset 8 with count 5 has only 2 bytes left, so the inner call fails and the range
  // becomes 8 with length 2.
  if (status == 0 && Doc_CharToByteOffset(record, text + start, length - start, Doc_StoredCharset(tree), charCount,
                                          &end) != 0) {
    end = length - start;  // the count runs past the end: the rest of the text
  }
  // Unlocked before the status is looked at, so the failing path releases the block too.
  Mem_Unlock(tree->text.block);
  if (status != 0) return status;
  *byteOffset = start;
  *byteLength = end;
  return 0;
}

// Cuts the node at a character offset and returns the rest as a new text node. A node that is in
// place gets the new one inserted right behind it; otherwise the caller receives it without a
// parent link made here.
int32_t Doc_SplitText(DocumentRecord* record, ArenaHandle node, int32_t charOffset, ArenaHandle* newNode,
                      const InitiatorInfo* initiator) {
  *newNode = 0;
  DocTree* tree = &record->tree;
  const DocTextPayload* payload = Doc_TextPayload(tree, node);
  if (!payload || Doc_NodeKind(tree, node) != DOC_KIND_TEXT) return -8;
  const bool inPlace = Doc_IsInPlace(record, node) != 0;
  const ArenaHandle parent = Tree_GetNode(tree, node)->parent;
  if (inPlace) {
    const ArenaHandle next = Tree_GetNode(tree, node)->nextSibling;
    // An insert with no nodes at the later insertion point. It lets a refusal come out before any
    // text has been changed.
    if (const int32_t status = Doc_InsertNodes(record, parent, next, 0, 0, initiator)) return status;
  }
  // Fetched again because the insert call lies between; the earlier pointer is not relied on after
  // it.
  payload = Doc_TextPayload(tree, node);
  const uint32_t length = payload->textLength;
  const uint32_t classFlags = payload->header.nodeClass->flags;
  // A private copy is needed because both the shortened text and the tail are stored in the pool
  // again, and the pool may move as it grows.
  char* text = CopyRange(tree, payload->textOffset, length);
  if (!text) return -6;
  int32_t at = 0;
  if (Doc_CharToByteOffset(record, text, static_cast<int32_t>(length), Doc_StoredCharset(tree), charOffset, &at) != 0) {
    Mem_Free(text);
    return -8;
  }
  int32_t status = 0;
  // A split at the very end leaves the node as it is: for 5 one-byte characters and offset 5, the
  // node keeps all 5 bytes and the tail is empty.
  if (static_cast<uint32_t>(at) < length) status = Doc_SetCharacterData(record, node, text, at, initiator);
  ArenaHandle tail = 0;
  if (status == 0) {
    tail = Doc_CreateHeldNode(record, text + at, static_cast<int32_t>(length) - at, TEXT_POOL_PRE);
    if (!tail) status = -6;
  }
  // A non-empty tail takes over the special text class of the original, with the no-break space
  // class chosen if both flags are set. An empty tail keeps the class it was created with.
  if (tail && at < static_cast<int32_t>(length) && (classFlags & (DOC_CLASS_NBSP | DOC_CLASS_SOFT_HYPHEN))) {
    Doc_NodeHeader(tree, tail)->nodeClass =
        (classFlags & DOC_CLASS_NBSP) ? &DOC_CLASS_NBSP_TEXT : &DOC_CLASS_SOFT_HYPHEN_TEXT;
  }
  Mem_Free(text);
  if (status != 0) return status;
  *newNode = tail;
  if (inPlace) {
    // The neighbour is looked up after the edits, and inserting before it puts the tail directly
    // behind the node. The tail's handle has already been given to the caller, even if this insert
    // fails.
    const ArenaHandle next = Tree_GetNode(tree, node)->nextSibling;
    if (Doc_InsertNodes(record, parent, next, tail, tail, initiator) != 0) return -6;
  }
  return 0;
}

// Joins at most one run of adjacent plain text nodes per call. It returns -2 after a join, when
// more runs may remain, and 0 when none was found, so a caller repeats it until the answer is no
// longer -2.
int32_t Doc_NormalizeText(DocumentRecord* record, ArenaHandle node, const InitiatorInfo* initiator) {
  DocTree* tree = &record->tree;
  if (!Tree_GetNode(tree, node)->firstChild) return 0;
  // A removal of no nodes serves as a test before any work. Its own -2 is changed to -3, because
  // -2 from this function means that a run was joined.
  if (const int32_t probe = Doc_RemoveNodes(record, node, 0, 0, initiator)) return probe == -2 ? -3 : probe;
  // Compares the exact class, so text nodes of the no-break space or soft hyphen classes are not
  // joined and end a run. A zero handle also answers false, which covers a missing next sibling.
  const auto plain = [&](ArenaHandle n) {
    const DocNodeHeader* header = n ? Doc_NodeHeader(tree, n) : nullptr;
    return header && header->nodeClass == &DOC_CLASS_TEXT;
  };
  // The first plain text node of the subtree whose next sibling is plain text too.
  ArenaHandle first = 0;
  for (ArenaHandle n = Tree_GetNode(tree, node)->firstChild; n && !first;) {
    if (plain(n) && plain(Tree_GetNode(tree, n)->nextSibling)) {
      first = n;
      break;
    }
    // The walk goes to children first, then to the next sibling, then climbs until an ancestor has
    // one. Climbing back to the starting node ends it, so siblings of that node are never visited.
    if (const ArenaHandle child = Tree_GetNode(tree, n)->firstChild) {
      n = child;
      continue;
    }
    while (n != node && !Tree_GetNode(tree, n)->nextSibling) n = Tree_GetNode(tree, n)->parent;
    n = n == node ? 0 : Tree_GetNode(tree, n)->nextSibling;
  }
  if (!first) return 0;
  ArenaHandle last = first;
  uint32_t total = 0;
  // Collects the whole run and its size: texts of 2, 2 and 1 bytes give a total of 5, with last at
  // the third node.
  for (ArenaHandle n = first; plain(n); n = Tree_GetNode(tree, n)->nextSibling) {
    last = n;
    total += Doc_TextPayload(tree, n)->textLength;
  }
  // The texts lie in separate pool ranges, so they are gathered in a block outside the pool, which
  // stays valid while nodes are removed and the pool changes.
  char* joined = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(total) + 1));
  if (!joined) return -6;
  uint32_t at = 0;
  for (ArenaHandle n = first;; n = Tree_GetNode(tree, n)->nextSibling) {
    const DocTextPayload* payload = Doc_TextPayload(tree, n);
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    memcpy(joined + at, pool + payload->textOffset, payload->textLength);
    Mem_Unlock(tree->text.block);
    at += payload->textLength;
    if (n == last) break;
  }
  const ArenaHandle parent = Tree_GetNode(tree, first)->parent;
  // The second to the last node of the run go first, and the first node gets the joined text only
  // if that worked. A refused removal therefore leaves the first node's text as it was.
  int32_t status = Doc_RemoveNodes(record, parent, Tree_GetNode(tree, first)->nextSibling, last, initiator);
  if (status == 0) status = Doc_SetCharacterData(record, first, joined, static_cast<int32_t>(total), initiator);
  Mem_Free(joined);
  return status == 0 ? -2 : status;
}
