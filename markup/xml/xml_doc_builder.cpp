// The XML document builder: handler set-up, the session's parser and input, and the SAX callbacks
// that make the nodes.
#include "markup/xml/xml_doc_builder.h"

#include <cstdio>
#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/text/keyword.h"
#include "foundation/text/str_handle.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

// The handler's word indexes below depend on these sizes: 31 + 4 = 35, 35 + 12 = 47 and 47 + 8 =
// 55. A callback added to one of the records shifts what follows it, and these lines stop the
// build.
static_assert(sizeof(SaxErrorHandler) == 4 * sizeof(intptr_t));
static_assert(sizeof(SaxHandler) == 12 * sizeof(intptr_t));
static_assert(sizeof(SaxLexicalHandler) == 8 * sizeof(intptr_t));

namespace {

// Positions, in words, of the records embedded in a DocKindHandler: error, content and lexical
// callbacks, then the parser class pointer. Words 56 to 58 follow and are written by number in
// Xml_InitDocHandler.
constexpr int32_t kErrorWord = 31, kContentWord = 35, kLexicalWord = 47, kClassWord = 55;

// The index counts words of pointer size, not bytes.
intptr_t* Word(DocKindHandler* handler, int32_t index) { return reinterpret_cast<intptr_t*>(handler) + index; }

// One poster and one host serve all sessions. Without a poster Xml_DocFatalError frees its report
// itself.
XmlHostRequestFn g_post = nullptr;
void* g_host = nullptr;

// The user pointer is the session that Xml_SetupDocParser gave to Xml_BindHandler.
DocParseSession* SessionOf(SaxBinding* binding) { return static_cast<DocParseSession*>(binding->user); }

// A counted text copied into a fixed block (atoms' and the parser's texts may move meanwhile).
struct OwnedText {
  // Freed by the destructor. Each object takes one text at most, since a second Take would
  // overwrite this pointer without freeing the block.
  char* bytes = nullptr;
  int32_t length = 0;
  bool Take(const char* from, int32_t n) {
    // The extra byte gives an empty text a block too, so that null always means failure. No
    // terminator is written, so readers must go by length.
    bytes = static_cast<char*>(Mem_Alloc(n + 1));
    if (!bytes) return false;
    if (n) memcpy(bytes, from, static_cast<size_t>(n));
    length = n;
    return true;
  }
  // An atom's text is read after the allocation, which may have moved the atom's block.
  bool TakeAtom(Atom atom) {
    // A null atom counts as an empty text.
    const int32_t n = atom ? Atom_Length(atom) : 0;
    bytes = static_cast<char*>(Mem_Alloc(n + 1));
    if (!bytes) return false;
    if (n) memcpy(bytes, Atom_Text(atom), static_cast<size_t>(n));
    length = n;
    return true;
  }
  ~OwnedText() {
    if (bytes) Mem_Free(bytes);
  }
  // The result borrows the block and must not outlive this object.
  NameText Text() const { return NameText{bytes, length}; }
};

// Null when the session has no tree or the tree no context; callers have to allow for that.
VocabRegistry* RegistryOf(DocParseSession* session) {
  return session->tree && session->tree->context ? session->tree->context->registry : nullptr;
}

// The descriptor of a namespace name: the registry's one whose test accepts it (none for an empty
// name), through the handler's vocabulary slot when it has one; else the session's default.
const NamespaceDesc* DescriptorOf(DocParseSession* session, const char* uri, int32_t length) {
  VocabRegistry* registry = RegistryOf(session);
  const NamespaceDesc* desc = nullptr;
  if (registry && length > 0) {
    const NameText text{uri, length};
    desc = Doc_FindNamespace(registry, &text, 0, NS_FIND_BY_URI);
  }
  if (desc && session->handler->vocabulary) {
    // The handler may put its own descriptor in place of the registry's; a null answer keeps the
    // one that was found.
    if (const NamespaceDesc* own = session->handler->vocabulary(session, desc->index, 0)) desc = own;
  }
  // Can still be null, as the session's default is null when there was no registry at the start.
  return desc ? desc : session->defaultNamespace;
}

// A name reference for an element (attribute 0) or attribute: a static record of the descriptor's
// vocabulary when it knows the name, else interned. 1, or 0 out of memory.
int32_t MakeName(DocParseSession* session, const NamespaceDesc* desc, int32_t elementId, const char* name,
                 int32_t length, bool attribute, NameRef* ref) {
  VocabRegistry* registry = RegistryOf(session);
  // The vocabulary is chosen by the descriptor's kind. Without a descriptor or a registry the name
  // goes straight to interning.
  const NameVocabularyOps* vocabulary = desc && registry ? Doc_VocabularySlot(registry, desc->kind) : nullptr;
  const void* record = nullptr;
  if (desc && vocabulary) {
    if (attribute && desc->lookupAttribute) {
      // The element's id takes part in the lookup, so the same attribute name can mean different
      // records on different elements. StartElement passes -1 for an element that has no static
      // record.
      const AttrTypeRecord* type = desc->lookupAttribute(nullptr, elementId, name, length);
      // A record whose id is -1 counts as unknown, and the name is interned instead.
      if (type && Doc_RecordId(type) != -1) record = type;
    } else if (!attribute && desc->lookupElement) {
      const ElementTypeRecord* type = desc->lookupElement(name, length);
      if (type && Doc_ElementId(type) != -1) record = type;
    }
  }
  if (record) return Doc_InitNameRef(ref, vocabulary, record);
  // Slot -1 is the vocabulary for interned names. Without a registry there is none, and the result
  // is 0 just as when memory runs out.
  const NameVocabularyOps* interned = registry ? Doc_VocabularySlot(registry, -1) : nullptr;
  return interned ? Doc_InitNameRefText(ref, interned, name, length) : 0;
}

// Appends n bytes to a buffer that grows by doubling from 256: 200 bytes held and 400 added need
// 600, so the size goes 256, 512, 1024. An n of zero or less changes nothing.
bool Grow(char** buffer, int32_t* length, int32_t* capacity, const uint8_t* bytes, int32_t n) {
  if (n <= 0) return true;
  if (*length + n > *capacity) {
    int32_t size = *capacity ? *capacity : 256;
    while (size < *length + n) size *= 2;
    // The old block is freed only after the new one is filled, so on failure the buffer, its
    // length and its contents are as before. Pointers into the old block are dead once this
    // succeeds.
    char* grown = static_cast<char*>(Mem_Alloc(size));
    if (!grown) return false;
    if (*length) memcpy(grown, *buffer, static_cast<size_t>(*length));
    if (*buffer) Mem_Free(*buffer);
    *buffer = grown;
    *capacity = size;
  }
  memcpy(*buffer + *length, bytes, static_cast<size_t>(n));
  *length += n;
  return true;
}

constexpr char kXmlnsUri[] = "http://www.w3.org/2000/xmlns/";
// Less one for the terminator that sizeof counts.
constexpr int32_t kXmlnsUriLength = static_cast<int32_t>(sizeof kXmlnsUri - 1);

// ---- SAX callbacks: 0, 3 when a node cannot be made, 6 after a reported error ----

int32_t StartPrefixMapping(SaxBinding* binding, SaxText prefix, SaxText uri, int32_t) {
  // Declarations arrive before the start tag they belong to, so they are queued in the builder
  // state until StartElement takes them.
  XmlBuilderState* st = Xml_BuilderState(SessionOf(binding));
  const uint8_t zero = 0;
  // Each mapping is stored as prefix, zero, name, zero. Prefix "p" for "u:x" takes six bytes: p 0
  // u : x 0. A default declaration has an empty prefix and so begins with its zero.
  if (!Grow(&st->mappings, &st->mappingsLength, &st->mappingsCapacity, prefix.bytes, prefix.length) ||
      !Grow(&st->mappings, &st->mappingsLength, &st->mappingsCapacity, &zero, 1) ||
      !Grow(&st->mappings, &st->mappingsLength, &st->mappingsCapacity, uri.bytes, uri.length) ||
      !Grow(&st->mappings, &st->mappingsLength, &st->mappingsCapacity, &zero, 1)) {
    return SAX_NO_MEMORY;
  }
  // Counted only once the four pieces are in, since AddMappings trusts the count to walk the
  // buffer.
  st->mappingCount++;
  return SAX_OK;
}

// The start tag's declarations as attributes: "xmlns" or "xmlns:p" in the declarations namespace.
bool AddMappings(DocParseSession* session, AttrWriter* writer, const NameRef* element) {
  // Walks the queue that StartPrefixMapping packed and adds one attribute entry for each mapping.
  // The writer must have been opened with room for them, which StartElement sees to.
  XmlBuilderState* st = Xml_BuilderState(session);
  VocabRegistry* registry = RegistryOf(session);
  const NameVocabularyOps* interned = registry ? Doc_VocabularySlot(registry, -1) : nullptr;
  if (!interned) return false;
  int32_t at = 0;
  for (int32_t i = 0; i < st->mappingCount; i++) {
    OwnedText prefix, uri;
    // The zero bytes stored between the pieces make strlen work here; at then steps over the text
    // and its zero.
    const int32_t prefixLength = static_cast<int32_t>(strlen(st->mappings + at));
    if (!prefix.Take(st->mappings + at, prefixLength)) return false;
    at += prefixLength + 1;
    const int32_t uriLength = static_cast<int32_t>(strlen(st->mappings + at));
    if (!uri.Take(st->mappings + at, uriLength)) return false;
    at += uriLength + 1;
    NameRef name{};
    // A mapping of prefix "p" gets the local name "p" with the prefix "xmlns". The default
    // declaration is named "xmlns" and has no prefix.
    if (!Doc_InitNameRefText(&name, interned, prefixLength ? prefix.bytes : "xmlns", prefixLength ? prefixLength : 5)) {
      return false;
    }
    int32_t scope = 0;
    const uint32_t bits = static_cast<uint32_t>(Doc_ClassifyAttr(element, &name, &scope));
    const NameText ns{kXmlnsUri, kXmlnsUriLength}, xmlns{"xmlns", 5};
    const bool ok = Doc_AddAttrEntryNs(writer, &name, &ns, prefixLength ? &xmlns : nullptr, uri.bytes, uri.length,
                                       bits) != 0;
    // The entry has been written or has failed by now; in both cases this function's own reference
    // is given back before the result is tested.
    Doc_ReleaseNameRef(&name);
    if (!ok) return false;
  }
  return true;
}

// From here on the finished flag makes Xml_DocWrite accept further bytes without parsing them.
int32_t EndDocument(SaxBinding* binding, intptr_t) {
  DocParseSession* session = SessionOf(binding);
  Doc_ResetInsertion(session->tree);
  Xml_BuilderState(session)->flags |= XML_DOC_FINISHED;
  return SAX_OK;
}

// Builds one element: copy the names, find the descriptor, make the name reference, collect
// namespace declarations and attributes into chunks, append the node and make it current, then
// index it. The steps share ok, so a failure in the attributes skips the append and falls through
// to one common clean-up.
int32_t StartElement(SaxBinding* binding, SaxText uri, SaxText localName, SaxText qualifiedName,
                     SaxAttrList* attributes) {
  DocParseSession* session = SessionOf(binding);
  XmlBuilderState* st = Xml_BuilderState(session);
  DocTree* tree = session->tree;
  OwnedText uriText, localText, prefixText;
  // The prefix is what the qualified name has in front of the local one, less the colon:
  // "svg:rect" and "rect" give 8 - 4 - 1 = 3. Equal lengths mean no prefix.
  const int32_t prefixLength = qualifiedName.length > localName.length ? qualifiedName.length - localName.length - 1 : 0;
  if (!uriText.Take(reinterpret_cast<const char*>(uri.bytes), uri.length) ||
      !localText.Take(reinterpret_cast<const char*>(localName.bytes), localName.length) ||
      !prefixText.Take(reinterpret_cast<const char*>(qualifiedName.bytes), prefixLength)) {
    return SAX_NO_MEMORY;
  }
  const NamespaceDesc* desc = DescriptorOf(session, uriText.bytes, uriText.length);
  NameRef name{};
  if (!MakeName(session, desc, -1, localText.bytes, localText.length, false, &name)) return SAX_NO_MEMORY;
  // A name with a static record has an id that the attribute lookups below can use; an interned
  // one has none and passes -1.
  const int32_t elementId = name.vocabulary && !Doc_NameRefInterns(&name)
                                ? Doc_ElementId(reinterpret_cast<const ElementTypeRecord*>(name.name))
                                : -1;
  ArenaHandle chunks = 0;
  uint32_t bits = 0;
  bool ok = true;
  const int32_t count = attributes ? Xml_AttrCount(attributes) : 0;
  const int32_t mappings = st->mappingCount;
  // An element without attributes or declarations needs no writer, and its chunks handle stays 0.
  if (count + mappings > 0) {
    AttrWriter writer;
    // The writer is opened for declarations and attributes together; the declarations go in first.
    ok = Doc_BeginAttrWriter(&writer, tree, count + mappings) != 0;
    if (ok && mappings) ok = AddMappings(session, &writer, &name);
    st = Xml_BuilderState(session);
    // The queue is emptied whether or not AddMappings succeeded, so that declarations cannot leak
    // into the next start tag.
    st->mappingCount = 0;
    st->mappingsLength = 0;
    for (int32_t i = 0; ok && i < count; i++) {
      // The list is locked for each attribute just long enough to copy its parts out. The pointers
      // fetched below hold only under the lock, and building the entry afterwards allocates
      // memory.
      Xml_LockAttrs(attributes);
      const uint8_t *qname = nullptr, *local = nullptr, *value = nullptr;
      int32_t qlength = 0, llength = 0, vlength = 0;
      // The last argument picks the part: 0 the qualified name, 1 the local name, 2 the value.
      Xml_GetAttrPart(attributes, i, &qname, &qlength, 0);
      Xml_GetAttrPart(attributes, i, &local, &llength, 1);
      Xml_GetAttrPart(attributes, i, &value, &vlength, 2);
      OwnedText attrLocal, attrPrefix, attrValue, attrUri;
      const Atom uriAtom = Xml_GetAttrUri(attributes, i);
      ok = attrLocal.Take(reinterpret_cast<const char*>(local), llength) &&
           attrPrefix.Take(reinterpret_cast<const char*>(qname), qlength > llength ? qlength - llength - 1 : 0) &&
           attrValue.Take(reinterpret_cast<const char*>(value), vlength) &&
           attrUri.TakeAtom(uriAtom);
      // Unlocked before the result is tested, so a failed copy does not leave the list locked.
      Xml_UnlockAttrs(attributes);
      if (!ok) break;
      // An attribute without a namespace is looked up in its element's vocabulary, though its
      // entry is stored without a namespace name.
      const NamespaceDesc* attrDesc = attrUri.length ? DescriptorOf(session, attrUri.bytes, attrUri.length) : desc;
      NameRef attrName{};
      ok = MakeName(session, attrDesc, elementId, attrLocal.bytes, attrLocal.length, true, &attrName) != 0;
      if (!ok) break;
      int32_t scope = 0;
      const uint32_t entryBits = static_cast<uint32_t>(Doc_ClassifyAttr(&name, &attrName, &scope));
      // Gathered over the attributes so that the element can be indexed once at the end. The
      // declarations' bits are not part of this.
      bits |= entryBits;
      const NameText ns = attrUri.Text(), prefix = attrPrefix.Text();
      ok = Doc_AddAttrEntryNs(&writer, &attrName, attrUri.length ? &ns : nullptr, attrPrefix.length ? &prefix : nullptr,
                              attrValue.bytes, attrValue.length, entryBits) != 0;
      Doc_ReleaseNameRef(&attrName);
    }
    // Closed on the failure path as well, so that what was written ends up in chunks and can be
    // freed below.
    Doc_EndAttrWriter(&writer, &chunks);
  }
  ArenaHandle element = 0;
  if (ok) {
    const NameText ns = uriText.Text(), prefix = prefixText.Text();
    const NameText* nsArg = uriText.length ? &ns : nullptr;
    const NameText* prefixArg = prefixText.length ? &prefix : nullptr;
    if (XmlAddElementHook hook = *Xml_HandlerElementHook(session->handler)) {
      // A hook answers 0 for success and must by then have made the new element st->current,
      // because that is where its handle is read from. Depth is the hook's business too, as it is
      // raised only in the other branch.
      if (hook(session, st->current, &name, nsArg, prefixArg, chunks, -1) == 0) element = st->current;
    } else {
      element = Doc_AppendNsElement(tree, st->current, &name, nsArg, prefixArg, chunks, -1);
      if (element) {
        // Later content goes under this element until EndElement steps back to the parent.
        st->current = element;
        st->depth++;
      }
    }
  }
  Doc_ReleaseNameRef(&name);
  if (!element) {
    // No element has taken the chunks over, so they are freed here. A hook that fails must
    // therefore leave them alone.
    if (chunks) Doc_FreeAttrChunks(tree, chunks);
    return SAX_NO_MEMORY;
  }
  // Only ids, names and classes are indexed. If this fails the element is already in the tree and
  // stays there.
  if ((bits & (ATTR_BIT_ID | ATTR_BIT_NAME | ATTR_BIT_CLASS)) &&
      !Doc_IndexElement(tree, nullptr, element, bits & (ATTR_BIT_ID | ATTR_BIT_NAME | ATTR_BIT_CLASS))) {
    return SAX_NO_MEMORY;
  }
  return SAX_OK;
}

int32_t EndElement(SaxBinding* binding, SaxText, SaxText, SaxText) {
  DocParseSession* session = SessionOf(binding);
  XmlBuilderState* st = Xml_BuilderState(session);
  // Depth 1 is the tree's root, set by Xml_DocBeginDocument. The document element raises it to 2
  // and its end tag brings it back to 1, so the root is never left. After Xml_DocFatalError the
  // depth is 0 and nothing moves.
  if (st->depth > 1) {
    st->current = Tree_GetNode(session->tree, st->current)->parent;
    st->depth--;
  }
  return SAX_OK;
}

int32_t Characters(SaxBinding* binding, const uint8_t* text, int32_t start, int32_t length) {
  DocParseSession* session = SessionOf(binding);
  XmlBuilderState* st = Xml_BuilderState(session);
  if (length <= 0) return SAX_OK;
  // Inside a CDATA section the runs are collected, and EndCdata makes one node of them.
  if (st->flags & XML_DOC_IN_CDATA) {
    return Grow(&st->cdata, &st->cdataLength, &st->cdataCapacity, text + start, length) ? SAX_OK : SAX_NO_MEMORY;
  }
  OwnedText copy;
  if (!copy.Take(reinterpret_cast<const char*>(text + start), length)) return SAX_NO_MEMORY;
  DocTree* tree = session->tree;
  // Adjacent runs (text, a reference, text) make one node: the last one grows when its text is
  // the last stored.
  const ArenaHandle last = Tree_LastChild(tree, st->current);
  if (last) {
    const DocNodeHeader* header = Doc_NodeHeader(tree, last);
    // The class is compared by address, so a last child of another class is left alone and the run
    // gets a node of its own.
    if (header && header->nodeClass == &DOC_CLASS_TEXT) {
      const int32_t appended =
          session->document ? Doc_AppendToText(session->document, last, copy.bytes, copy.length, TEXT_POOL_PRE)
                            : Doc_TreeAppendToText(tree, last, copy.bytes, copy.length, TEXT_POOL_PRE, nullptr, nullptr);
      // 0 means the text was added. -1 means that this node cannot grow, and a new node is made
      // below. Other answers count as memory failure.
      if (appended == 0) return SAX_OK;
      if (appended != -1) return SAX_NO_MEMORY;
    }
  }
  return Doc_AppendText(tree, st->current, copy.bytes, copy.length, TEXT_POOL_PRE, -1) ? SAX_OK : SAX_NO_MEMORY;
}

// White space the parser calls ignorable is content inside the document element (none is ignorable
// without a grammar); outside it, it is dropped.
int32_t IgnorableWhitespace(SaxBinding* binding, const uint8_t* text, int32_t start, int32_t length) {
  // The root alone is depth 1, so white space before and after the document element ends here,
  // while inside it the depth is at least 2.
  if (Xml_BuilderState(SessionOf(binding))->depth <= 1) return SAX_OK;
  return Characters(binding, text, start, length);
}

// Appended to the current node, which outside the document element is the root, so instructions in
// the prolog are kept as well.
int32_t ProcessingInstruction(SaxBinding* binding, SaxText target, SaxText data) {
  DocParseSession* session = SessionOf(binding);
  OwnedText t, d;
  if (!t.Take(reinterpret_cast<const char*>(target.bytes), target.length) ||
      !d.Take(reinterpret_cast<const char*>(data.bytes), data.length)) {
    return SAX_NO_MEMORY;
  }
  return Doc_AppendPi(session->tree, Xml_BuilderState(session)->current, t.bytes, t.length, d.bytes, d.length, -1)
             ? SAX_OK
             : SAX_NO_MEMORY;
}

// As with instructions, comments outside the document element go under the root.
int32_t Comment(SaxBinding* binding, const uint8_t* text, int32_t start, int32_t length) {
  DocParseSession* session = SessionOf(binding);
  OwnedText copy;
  if (!copy.Take(reinterpret_cast<const char*>(text + start), length)) return SAX_NO_MEMORY;
  return Doc_AppendComment(session->tree, Xml_BuilderState(session)->current, copy.bytes, copy.length, -1)
             ? SAX_OK
             : SAX_NO_MEMORY;
}

int32_t StartCdata(SaxBinding* binding) {
  XmlBuilderState* st = Xml_BuilderState(SessionOf(binding));
  // While this flag is set Characters fills the buffer instead of making text nodes. The buffer's
  // block is kept from one section to the next and only its length starts again.
  st->flags |= XML_DOC_IN_CDATA;
  st->cdataLength = 0;
  return SAX_OK;
}

int32_t EndCdata(SaxBinding* binding) {
  DocParseSession* session = SessionOf(binding);
  XmlBuilderState* st = Xml_BuilderState(session);
  st->flags &= ~XML_DOC_IN_CDATA;
  // An empty section still makes a node. The buffer may never have been allocated by then, hence
  // the literal in its place.
  const ArenaHandle node = Doc_AppendCdata(session->tree, st->current, st->cdata ? st->cdata : "", st->cdataLength,
                                           TEXT_POOL_PRE, -1);
  st->cdataLength = 0;
  return node ? SAX_OK : SAX_NO_MEMORY;
}

int32_t StartDtd(SaxBinding* binding, SaxText name, SaxText publicId, SaxText systemId) {
  DocParseSession* session = SessionOf(binding);
  // An absent identifier has length 0 and becomes an empty text, not a null one, so all three
  // arguments can be passed on without a test.
  OwnedText n, p, s;
  if (!n.Take(reinterpret_cast<const char*>(name.bytes), name.length) ||
      !p.Take(reinterpret_cast<const char*>(publicId.bytes), publicId.length) ||
      !s.Take(reinterpret_cast<const char*>(systemId.bytes), systemId.length)) {
    return SAX_NO_MEMORY;
  }
  const NameText nt = n.Text(), pt = p.Text(), stt = s.Text();
  // A second document type leaves the first (-1); only memory failure stops the parse.
  return Doc_SetDoctype(session->tree, &nt, &pt, &stt) == -6 ? SAX_NO_MEMORY : SAX_OK;
}

}  // namespace

// Replaces the earlier poster and host. The host pointer is handed back to the poster untouched
// and must stay valid as long as the poster is set.
void Xml_SetHostRequestPoster(XmlHostRequestFn post, void* host) {
  g_post = post;
  g_host = host;
}

int32_t Xml_InitNamedSource(NamedSource* record, const char* text, int32_t length, int32_t kind,
                            const SaxLocator* position) {
  *record = NamedSource{0, nullptr, kind, SaxLocator{}};
  if (text) {
    record->identifier = Str_NewHandle(text, length, 0);
    // Fails before the position is copied, so the record holds no atoms yet and
    // Xml_FreeNamedSource can be called on it.
    if (!record->identifier) return 0;
  }
  if (position) {
    // The copied atoms get references of their own, so the report can outlive the parser's
    // locator. Xml_FreeNamedSource gives them back.
    record->locator = *position;
    if (record->locator.publicId) Atom_Retain(record->locator.publicId);
    if (record->locator.systemId) Atom_Retain(record->locator.systemId);
  }
  return 1;
}

// Frees the record as well as what it holds, so it must have come from Mem_Alloc. This is the
// counterpart for whoever ends up owning a report: Xml_DocFatalError, or the host that accepted
// it.
void Xml_FreeNamedSource(NamedSource* record) {
  if (!record) return;
  if (record->identifier) Mem_FreeHandle(record->identifier);
  if (record->locator.publicId) Atom_Release(record->locator.publicId);
  if (record->locator.systemId) Atom_Release(record->locator.systemId);
  Mem_Free(record);
}

// The state lies inside the session's private area, so it has no allocation of its own and lives
// as long as the session.
XmlBuilderState* Xml_BuilderState(DocParseSession* session) {
  return reinterpret_cast<XmlBuilderState*>(session->privateState);
}

// The three callback records are stored in the handler itself, so these accessors return addresses
// inside it. They stay good only while the handler does.
SaxErrorHandler* Xml_HandlerErrorRecord(DocKindHandler* handler) {
  return reinterpret_cast<SaxErrorHandler*>(Word(handler, kErrorWord));
}
SaxHandler* Xml_HandlerContentRecord(DocKindHandler* handler) {
  return reinterpret_cast<SaxHandler*>(Word(handler, kContentWord));
}
SaxLexicalHandler* Xml_HandlerLexicalRecord(DocKindHandler* handler) {
  return reinterpret_cast<SaxLexicalHandler*>(Word(handler, kLexicalWord));
}
// Returns the address of the slot, so that a caller can set the hook. It is null after
// Xml_InitDocHandler, and StartElement then appends the element itself.
XmlAddElementHook* Xml_HandlerElementHook(DocKindHandler* handler) {
  static_assert(sizeof(XmlAddElementHook) == sizeof(intptr_t));
  return reinterpret_cast<XmlAddElementHook*>(Word(handler, 57));
}

// Unlike the records above, this word holds a pointer, so it is read rather than addressed.
SaxParserClass* Xml_HandlerParserClass(DocKindHandler* handler) {
  return reinterpret_cast<SaxParserClass*>(*Word(handler, kClassWord));
}

void Xml_InitDocHandler(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                        ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                        SaxParserClass* parserClass) {
  // The base set-up runs first, and the assignments after it replace the entries in which XML
  // differs.
  Html_InitHandlerBase(handler, urlContext, configTemplate, parseEnvironment, vocabularies, stepBudget, nullptr,
                       nullptr);
  handler->start = nullptr;
  handler->write = Xml_DocWrite;
  handler->abort = Xml_DocAbort;
  // Resetting a session and aborting it are the same operation.
  handler->reset = Xml_DocAbort;
  handler->finish = Xml_DocFinish;
  handler->initSession = Xml_DocInitConversion;
  handler->vocabulary = nullptr;
  handler->createElement = Xml_DocCreateElement;
  // The plus sign turns the lambda into a plain function pointer, which can then be stored in an
  // integer slot. Callers must cast it back to exactly this signature. The three editing hooks
  // need a document and answer -8 for a session that has only a tree.
  handler->insertNodes = reinterpret_cast<intptr_t>(
      +[](DocParseSession* session, ArenaHandle parent, ArenaHandle before, ArenaHandle first, ArenaHandle last) {
        return session->document ? Doc_InsertRun(session->document, parent, before, first, last) : -8;
      });
  handler->replaceNodes = reinterpret_cast<intptr_t>(
      +[](DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last, ArenaHandle old) {
        return session->document ? Doc_ReplaceRun(session->document, parent, first, last, old) : -8;
      });
  handler->removeNodes = reinterpret_cast<intptr_t>(
      +[](DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last) {
        return session->document ? Doc_RemoveRun(session->document, parent, first, last) : -8;
      });
  handler->checkNode = Xml_DocCheckNode;
  // Reports no bits and success for whatever node it is asked about.
  handler->kindHooks[0] = reinterpret_cast<intptr_t>(
      +[](DocParseSession*, ArenaHandle, const void*, uint32_t* bits) {
        *bits = 0;
        return 0;
      });
  SaxErrorHandler* errors = Xml_HandlerErrorRecord(handler);
  // Each record is cleared before its callbacks are set, so the ones not named here do not keep
  // stray values.
  Xml_ClearErrorHandler(errors);
  errors->fatalError = Xml_DocFatalError;
  SaxHandler* content = Xml_HandlerContentRecord(handler);
  Xml_ClearHandler(content);
  content->endDocument = EndDocument;
  content->startElement = StartElement;
  content->endElement = EndElement;
  content->characters = Characters;
  content->processingInstruction = ProcessingInstruction;
  content->ignorableWhitespace = IgnorableWhitespace;
  content->startPrefixMapping = StartPrefixMapping;
  SaxLexicalHandler* lexical = Xml_HandlerLexicalRecord(handler);
  Xml_ClearLexicalHandler(lexical);
  lexical->comment = Comment;
  lexical->startCDATA = StartCdata;
  lexical->endCDATA = EndCdata;
  lexical->startDTD = StartDtd;
  *Word(handler, kClassWord) = reinterpret_cast<intptr_t>(parserClass);
  *Word(handler, 56) = reinterpret_cast<intptr_t>(&Xml_HandleToken);
  *Word(handler, 57) = 0;
  *Word(handler, 58) = 0;
}

// Makes the session's parser and connects it to the callbacks. On failure st->parser is null
// again, and Xml_DocAbort skips it.
int32_t Xml_SetupDocParser(DocParseSession* session) {
  XmlBuilderState* st = Xml_BuilderState(session);
  DocKindHandler* handler = session->handler;
  st->parser = static_cast<SaxParser*>(Mem_Alloc(static_cast<int32_t>(sizeof(SaxParser))));
  if (!st->parser) return 0;
  if (!Xml_InitParserWithSource(st->parser, Xml_HandlerParserClass(handler), session)) {
    // Initialisation failed, so just the block is freed; the later failure has a working parser
    // and destroys it first.
    Mem_Free(st->parser);
    st->parser = nullptr;
    return 0;
  }
  // A binding joins a callback record to this session. The parser keeps the addresses of the
  // bindings, so they live in the builder state and not on the stack.
  Xml_BindHandler(&st->content, Xml_HandlerContentRecord(handler), session);
  Xml_BindHandler(&st->error, Xml_HandlerErrorRecord(handler), session);
  Xml_BindHandler(&st->lexical, Xml_HandlerLexicalRecord(handler), session);
  st->parser->content = &st->content;
  st->parser->errorHandler = &st->error;
  char name[96];
  // The lexical handler has no field of its own set here and is installed as a property, under a
  // name built from the standard prefix.
  std::snprintf(name, sizeof name, "%slexical-handler", kSaxPropertyPrefix);
  Xml_SetProperty(st->parser, name, static_cast<int32_t>(strlen(name)), reinterpret_cast<intptr_t>(&st->lexical));
  // The parser expands references and keeps declared entities in the session's converter.
  std::snprintf(name, sizeof name, "%scdata-formatter", kSaxOwnPropertyPrefix);
  // This one is required, and a parser that refuses it is given up.
  if (Xml_SetProperty(st->parser, name, static_cast<int32_t>(strlen(name)),
                      reinterpret_cast<intptr_t>(&session->conversion)) != 0) {
    Xml_DestroyParser(st->parser);
    Mem_Free(st->parser);
    st->parser = nullptr;
    return 0;
  }
  // Tokens now pass through Xml_DocToken, which marks references and forwards to the ordinary
  // handler.
  st->parser->step.tokenHandler = Xml_DocToken;
  return 1;
}

// Prepares a session to parse into the given tree without reading anything. Xml_DocBeginDocument
// has to follow, because the builder state is cleared here and has no current node until then.
int32_t Xml_StartStandaloneParse(DocParseSession* session, DocKindHandler* handler, DocumentRecord* document,
                                 DocTree* tree, int32_t) {
  session->handler = handler;
  session->document = document;
  session->tree = tree;
  session->flags |= SESSION_RUNNING;
  // Depends on session->tree, so the tree is assigned first.
  VocabRegistry* registry = RegistryOf(session);
  session->defaultNamespace = registry ? &registry->defaultNamespace : nullptr;
  XmlBuilderState* st = Xml_BuilderState(session);
  *st = XmlBuilderState{};
  if (!Xml_SetupDocParser(session)) {
    // Takes back what would make the session look active; the document and tree pointers stay.
    session->handler = nullptr;
    session->flags &= ~SESSION_RUNNING;
    return 0;
  }
  // Opened empty. RunParser supplies the bytes each time it runs.
  Xml_OpenMemoryInput(&st->input, nullptr, 0, CHARSET_UTF_8, 0);
  if (document && document->url) Xml_SetInputSystemId(&st->input, Atom_Retain(document->url));
  // The tree and its output are marked as UTF-8 to match the input opened above.
  Doc_SetTreeCharset(tree, CHARSET_UTF_8);
  tree->treeOutputCharset = CHARSET_UTF_8;
  return 1;
}

int32_t Xml_DocBeginDocument(DocParseSession* session, int32_t) {
  XmlBuilderState* st = Xml_BuilderState(session);
  DocTree* tree = session->tree;
  // Without a root there is nowhere to append, and the state is left untouched.
  if (!tree->root) return 0;
  st->current = tree->root;
  // The root counts as level 1, which is what EndElement and IgnorableWhitespace compare with.
  st->depth = 1;
  Doc_ResetInsertion(tree);
  return 1;
}

namespace {
int32_t RunParser(DocParseSession* session, int32_t final, int32_t* consumed) {
  XmlBuilderState* st = Xml_BuilderState(session);
  // The answer for the failing paths; the others overwrite it.
  if (consumed) *consumed = -1;
  if (!st->parser) return -1;
  // The input is pointed at the buffer anew on each run, since Grow may have moved it and its
  // length has changed.
  Xml_OpenInput(&st->input, reinterpret_cast<const uint8_t*>(st->bytes), st->length, final);
  const int32_t* budget = session->handler->stepBudget;
  // A missing, zero or negative budget is passed on as -1.
  const int32_t code = Xml_Parse(st->parser, &st->input, budget && *budget > 0 ? *budget : -1);
  switch (code) {
    // Running out of bytes is -2 while more can come. On the final run nothing more will, so it is
    // -9 like an ended parse.
    case SAX_STEP_MORE:
      if (consumed) *consumed = 0;
      return final ? -9 : -2;
    case SAX_STEP_ENDED:
    // A fatal error gives the same answer as a proper end, because Xml_DocFatalError has already
    // reported it. The flags tell the two apart: that callback also sets XML_DOC_FAILED.
    case SAX_STEP_FATAL:
      st->flags |= XML_DOC_FINISHED;
      if (consumed) *consumed = st->length;
      return -9;
    case SAX_STEP_NO_MEMORY:
      // Marked as finished too, so that Xml_DocEndInput does not run the parser again.
      st->flags |= XML_DOC_NO_MEMORY | XML_DOC_FINISHED;
      return -6;
    default:
      st->flags |= XML_DOC_PARSE_ERROR | XML_DOC_FINISHED;
      return -1;
  }
}
}  // namespace

int32_t Xml_DocWrite(DocParseSession* session, const uint8_t* bytes, int32_t length, intptr_t, intptr_t,
                     int32_t* consumed) {
  XmlBuilderState* st = Xml_BuilderState(session);
  // Tested before the finished flag, because the failing paths set that flag as well and a failed
  // parse must answer -1, not -9.
  if (st->flags & (XML_DOC_FAILED | XML_DOC_NO_MEMORY | XML_DOC_PARSE_ERROR)) {
    *consumed = -1;
    return -1;
  }
  // Bytes after the end of the document are reported as consumed and dropped.
  if (st->flags & XML_DOC_FINISHED) {
    *consumed = length;
    return -9;
  }
  // The new bytes join those already held, and the parser then runs over the buffer.
  if (!Grow(&st->bytes, &st->length, &st->capacity, bytes, length)) {
    st->flags |= XML_DOC_NO_MEMORY;
    *consumed = -1;
    return -6;
  }
  const int32_t status = RunParser(session, 0, consumed);
  if (status == -2 && consumed) *consumed = length;  // the bytes are kept by the builder
  return status;
}

// Runs the parser a last time with the input marked final, and has no effect once the document is
// finished.
int32_t Xml_DocEndInput(DocParseSession* session) {
  XmlBuilderState* st = Xml_BuilderState(session);
  if (st->flags & XML_DOC_FINISHED) return -9;
  const int32_t status = RunParser(session, 1, nullptr);
  // An input that ended inside the document is malformed: the parser has reported it.
  if (!(st->flags & XML_DOC_FINISHED)) st->flags |= XML_DOC_FINISHED | XML_DOC_FAILED;
  return status;
}

// Releases what the parse holds. The parser goes first, since it refers to the bindings and the
// input, then the input, and last the buffer that the input was opened on. The state's flags are
// left as they are, so a failed parse still reads as failed.
void Xml_DocAbort(DocParseSession* session) {
  XmlBuilderState* st = Xml_BuilderState(session);
  if (st->parser) {
    Xml_DestroyParser(st->parser);
    Mem_Free(st->parser);
    st->parser = nullptr;
  }
  Xml_CloseInput(&st->input);
  if (st->bytes) Mem_Free(st->bytes);
  if (st->cdata) Mem_Free(st->cdata);
  if (st->mappings) Mem_Free(st->mappings);
  // Cleared so that a repeated call, for instance a reset after an abort, frees nothing twice.
  st->bytes = st->cdata = st->mappings = nullptr;
  st->mappingsLength = st->mappingsCapacity = st->mappingCount = 0;
  st->length = st->capacity = st->cdataLength = st->cdataCapacity = 0;
  session->flags &= ~SESSION_RUNNING;
}

// Closes the building side only. The parser and the buffers are kept until Xml_DocAbort.
int32_t Xml_DocFinish(DocParseSession* session) {
  XmlBuilderState* st = Xml_BuilderState(session);
  Doc_ResetInsertion(session->tree);
  st->depth = 0;
  st->flags &= ~XML_DOC_IN_CDATA;
  st->flags |= XML_DOC_FINISHED;
  return 1;
}

int32_t Xml_DocCreateElement(DocParseSession* session, const char* name, int32_t length, uint32_t, ArenaHandle* node) {
  *node = 0;
  DocTree* tree = session->tree;
  NameRef ref{};
  // A name given without a namespace is resolved against the session's default one. The element is
  // then made under tree->newNodes, apart from the document's content, ready to be inserted.
  if (!MakeName(session, session->defaultNamespace, -1, name, length, false, &ref)) return -6;
  *node = Doc_AppendNewElement(tree, tree->newNodes, &ref, 0, -1);
  Doc_ReleaseNameRef(&ref);
  return *node ? 0 : -6;
}

int32_t Xml_DocCheckNode(DocParseSession* session, ArenaHandle, ArenaHandle node) {
  DocTree* tree = session->tree;
  // A container node is refused with -8, whether or not a parse is running.
  if (Doc_NodeKind(tree, node) == DOC_KIND_CONTAINER) return -8;
  XmlBuilderState* st = Xml_BuilderState(session);
  // While the parse runs, the node must not contain the current insertion point; moving it would
  // carry along the place where the parser goes on appending.
  if (!(st->flags & XML_DOC_FINISHED) && st->current && Node_Contains(tree, node, st->current)) return -8;
  return 0;
}

namespace {
// The owner is an untyped pointer, so it is accepted only if that session's converter is this very
// one. For a converter held anywhere else the hooks get null and add nothing of their own.
DocParseSession* SessionOfConverter(CdataFormatter* converter) {
  auto* session = static_cast<DocParseSession*>(converter->owner);
  return session && &session->conversion == converter ? session : nullptr;
}

// Names the predefined ones do not cover: the HTML character entities, or only the non-breaking
// space and the soft hyphen, as the session's entity options allow.
int32_t DocNameHook(CdataFormatter* converter, const uint8_t* name, int32_t length, int32_t, uint32_t* code) {
  DocParseSession* session = SessionOfConverter(converter);
  // Numeric references begin with '#' and are not names. 0 leaves the reference to the converter,
  // while 1 means that code has been set.
  if (!session || length <= 0 || name[0] == '#') return 0;
  const uint32_t options = Xml_BuilderState(session)->entityOptions;
  const char* text = reinterpret_cast<const char*>(name);
  // The full set is tried first; the two single names below count when it is switched off or has
  // no match.
  if (options & XML_ENTITY_HTML_NAMES) {
    if (const KwEntityRow* row = Kw_FindEntityName(text, length, 1)) {
      *code = row->codePoint;
      return 1;
    }
  }
  // The length is compared before the bytes, so memcmp does not read past a shorter name, and
  // "nbsp" must match in full.
  if ((options & XML_ENTITY_NBSP) && length == 4 && memcmp(text, "nbsp", 4) == 0) {
    *code = 160;
    return 1;
  }
  if ((options & XML_ENTITY_SHY) && length == 3 && memcmp(text, "shy", 3) == 0) {
    *code = 173;
    return 1;
  }
  return 0;
}

// Measures or expands as the converter does, and remembers the character code a reference wrote.
int32_t DocExpansionHook(CdataFormatter* converter, uint8_t* out, const uint8_t* name, int32_t length,
                         int32_t semicolon, int32_t toCharset, uint32_t options) {
  // The standard expansion does the work and its result is returned unchanged; what follows only
  // takes a note.
  const int32_t n = Conv_ExpandReferenceStandard(converter, out, name, length, semicolon, toCharset, options);
  DocParseSession* session = SessionOfConverter(converter);
  uint32_t code = 0;
  // A null out is the measuring pass and records nothing. A reference that was written but
  // resolves to no code leaves the previous value standing.
  if (session && out && n > 0 && Conv_ResolveName(converter, name, length, semicolon, &code, options))
    Xml_BuilderState(session)->referenceCode = code;
  return n;
}
}  // namespace

void Xml_DocInitConversion(DocParseSession* session) {
  CdataFormatter* converter = &session->conversion;
  // Strictness is added to each options word, and the bits already set there are kept.
  for (uint32_t& word : converter->options) word |= CONV_OPT_STRICT;
  // The two hooks work together: the name hook widens the names that resolve, and the expansion
  // hook records the code that was written.
  converter->nameHook = DocNameHook;
  converter->expansionHook = DocExpansionHook;
}

int32_t Xml_DocToken(SaxStepRecord* step, MarkupToken* token, SaxInput* input) {
  auto* session = static_cast<DocParseSession*>(step->parser->user);
  // Other tokens, and parsers without a session, go straight to the ordinary handler.
  if (token->record.kind != MARKUP_REFERENCE || !session) return Xml_HandleToken(step, token, input);
  XmlBuilderState* st = Xml_BuilderState(session);
  // The callbacks run inside Xml_HandleToken, so for its duration they can see that their text
  // comes from a reference and which token it was. Both marks are taken back whatever the answer,
  // as the next token may be plain text.
  st->reference = token;
  st->flags |= XML_DOC_FROM_REFERENCE;
  const int32_t answer = Xml_HandleToken(step, token, input);
  st->flags &= ~XML_DOC_FROM_REFERENCE;
  st->reference = nullptr;
  return answer;
}

// Ends the building and sends the host a report that it can keep. The state is closed before
// anything is allocated, so the parse is marked as failed even if the report cannot be made.
int32_t Xml_DocFatalError(SaxBinding* binding, SaxErrorRecord* record) {
  DocParseSession* session = SessionOf(binding);
  XmlBuilderState* st = Xml_BuilderState(session);
  Doc_ResetInsertion(session->tree);
  // With depth 0 EndElement no longer moves the current node, and IgnorableWhitespace drops its
  // text.
  st->depth = 0;
  st->flags &= ~XML_DOC_IN_CDATA;
  st->flags |= XML_DOC_FINISHED | XML_DOC_FAILED;
  // On the heap because it outlives this call when the host takes it.
  auto* source = static_cast<NamedSource*>(Mem_Alloc(static_cast<int32_t>(sizeof(NamedSource))));
  if (!source) return SAX_NO_MEMORY;
  const MemHandle name = record ? record->identifier : nullptr;
  // The identifier's text stays locked while Xml_InitNamedSource makes its own handle from it, as
  // that allocation could move the block.
  const char* text = name ? static_cast<const char*>(Mem_Lock(name)) : nullptr;
  const int32_t made = Xml_InitNamedSource(source, text, name ? Str_HandleLength(name) : 0, record ? record->kind : 0,
                                           record ? &record->locator : nullptr);
  if (name) Mem_Unlock(name);
  if (!made) {
    // The record was filled with empty values before its allocation failed, so it can be freed in
    // the usual way.
    Xml_FreeNamedSource(source);
    return SAX_NO_MEMORY;
  }
  // Set after Xml_InitNamedSource, which overwrites the whole record.
  source->code = XML_PARSE_ERROR_CODE;
  // A nonzero answer passes the ownership to the host. With no poster, or a refusal, the report is
  // freed here and the callback still answers SAX_OK.
  if (!g_post || !g_post(g_host, XML_HOST_REQUEST_PARSE_ERROR, source)) Xml_FreeNamedSource(source);
  return SAX_OK;
}
