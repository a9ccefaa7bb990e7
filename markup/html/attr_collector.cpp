// The attribute collector and namespace processing of the HTML builder.
#include "markup/html/attr_collector.h"

#include "foundation/text/str_prim.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// Element ids the collection rules name, read once from the element table.
struct ElementIds {
  int32_t applet, embed, object, canvas, html, head, body;
};

// A name without a record gives -3. That differs from the -1 KeepsUnknownAttributes uses for a
// missing element type, so the two cannot match by accident.
int32_t IdOf(const char* name) {
  const ElementTypeRecord* record = Doc_FindElementRecord(name, Str_Len(name));
  return record ? Doc_ElementId(record) : -3;
}

const ElementIds& Ids() {
  // The lookups run once, on the first call, so the element table must be ready by then.
  static const ElementIds ids{IdOf("applet"), IdOf("embed"), IdOf("object"), IdOf("canvas"),
                              IdOf("html"),   IdOf("head"),  IdOf("body")};
  return ids;
}

// Elements whose unknown attributes are kept: their parameters reach plug-ins and scripts.
bool KeepsUnknownAttributes(const ElementTypeRecord* elementType) {
  const int32_t id = elementType ? Doc_ElementId(elementType) : -1;
  const ElementIds& ids = Ids();
  return id == ids.applet || id == ids.embed || id == ids.object || id == ids.canvas;
}

HtmlCollectedAttr EntryAt(HtmlAttrCollector* collector, int32_t index) {
  HtmlCollectedAttr entry;
  Rec_VecGet(&collector->entries, index, &entry);
  return entry;
}

// The new entry is the last one, so its index is the count less one. On -6 the caller still holds
// the entry's name reference.
int32_t Push(HtmlAttrCollector* collector, const HtmlCollectedAttr& entry) {
  if (Rec_VecPush(&collector->entries, &entry) < 0) return -6;
  return collector->entries.count - 1;
}

// Stores a name no namespace knows under its interned text.
int32_t AddInterned(HtmlAttrCollector* collector, const NameVocabularyOps* vocabulary, const char* name,
                    int32_t length, const char* value, int32_t valueLength) {
  if (!name || length < 1) return -1;
  HtmlCollectedAttr entry{{}, value, valueLength, 0};
  if (!Doc_InitNameRefText(&entry.name, vocabulary, name, length)) return -6;
  const int32_t index = Push(collector, entry);
  // The entry did not reach the vector, so Html_CollectorReset would not find it; its interned
  // name has to be released here.
  if (index < 0) {
    Doc_ReleaseNameRef(&entry.name);
    return index;
  }
  collector->hasNames = 1;
  return index;
}

// Stores a typed record; marks its AttrId seen when tracked.
int32_t AddRecord(HtmlAttrCollector* collector, const NameVocabularyOps* vocabulary, const AttrTypeRecord* record,
                  bool tracked, const char* value, int32_t valueLength) {
  const int32_t id = Doc_RecordId(record);
  uint32_t bits = 0;
  // The seen array has 8 words of 32 bits, so ids 0 to 255 can be tracked. A record outside that
  // range, or an untracked one, is stored without a repeat check and with index bits 0.
  if (tracked && id >= 0 && id < 256) {
    // Id 37, for example, is bit 5 (37 & 31) of word 1 (37 >> 5).
    uint32_t& word = collector->seen[id >> 5];
    const uint32_t bit = 1u << (id & 31);
    // A repeat is refused before anything is stored, so the first value of an attribute in a tag
    // wins.
    if (word & bit) return -1;
    word |= bit;
    bits = Html_IndexBitsOf(id);
  }
  HtmlCollectedAttr entry{{}, value, valueLength, bits};
  if (!Doc_InitNameRef(&entry.name, vocabulary, record)) return -6;
  const int32_t index = Push(collector, entry);
  // Takes the mark back after a failed push; otherwise a later try at the same id would be refused
  // as a repeat with no entry behind it.
  if (index < 0 && tracked && id >= 0 && id < 256) collector->seen[id >> 5] &= ~(1u << (id & 31));
  return index;
}

bool SameName(const char* a, int32_t la, const char* b, int32_t lb, bool exact) {
  return exact ? Str_Equal(a, la, b, lb) != 0 : Str_EqualNoCase(a, la, b, lb) != 0;
}

// The prefix points into name and is not copied. Plain xmlns gives a prefix of length 0, which
// stands for the default namespace.
bool IsDeclaration(const char* name, int32_t length, bool exact, NameText* prefix) {
  if (SameName(name, length, "xmlns", 5, exact)) {
    *prefix = NameText{name + 5, 0};
    return true;
  }
  // Something must follow the colon: xmlns:svg (length 9) gives the prefix svg of length 3, while
  // a bare xmlns: is no declaration and is handled as an ordinary attribute.
  if (length > 6 && SameName(name, 6, "xmlns:", 6, exact)) {
    *prefix = NameText{name + 6, length - 6};
    return true;
  }
  return false;
}

// The node must be a child of the scope list head. Those nodes are made with room for this struct,
// the head itself is not.
HtmlNamespaceScope* ScopeOf(DocTree* tree, ArenaHandle node) {
  return static_cast<HtmlNamespaceScope*>(Tree_GetPayload(tree, node));
}

}  // namespace

// AddRecord stores this bit with the entry, and Html_CollectorBuild joins the entries' bits into
// one mask. Attributes without an index give 0.
uint32_t Html_IndexBitsOf(int32_t attrId) {
  switch (attrId) {
    case ATTR_CLASS: return ATTR_BIT_CLASS;
    case ATTR_ID: return ATTR_BIT_ID;
    case ATTR_LANG: return ATTR_BIT_LANG;
    case ATTR_NAME: return ATTR_BIT_NAME;
    case ATTR_STYLE: return ATTR_BIT_STYLE;
    case ATTR_TITLE: return ATTR_BIT_TITLE;
    default: return 0;
  }
}

// Overwrites the collector without releasing anything, so one that is in use must first be reset
// with keepStorage 0. The answer is that of Rec_VecInit.
int32_t Html_CollectorInit(HtmlAttrCollector* collector, VocabRegistry* registry, const NamespaceDesc* nameSpace,
                           void* session) {
  *collector = HtmlAttrCollector{};
  collector->registry = registry;
  collector->nameSpace = nameSpace;
  collector->session = session;
  return Rec_VecInit(&collector->entries, static_cast<int32_t>(sizeof(HtmlCollectedAttr)));
}

int32_t Html_CollectorAdd(HtmlAttrCollector* collector, const char* name, int32_t length, const char* value,
                          int32_t valueLength) {
  const NamespaceDesc* ns = collector->nameSpace;
  // The id -2 stands for no particular element; the same value is used below when a tag has no
  // element type.
  const AttrTypeRecord* record = ns && ns->lookupAttribute ? ns->lookupAttribute(nullptr, -2, name, length) : nullptr;
  if (record && Doc_RecordId(record) != -1)
    return AddRecord(collector, Doc_VocabularySlot(collector->registry, 0), record, true, value, valueLength);
  // A null name without a record ends here too, and AddInterned refuses it with -1.
  return AddInterned(collector, Doc_VocabularySlot(collector->registry, -1), name, length, value, valueLength);
}

int32_t Html_CollectorAddNs(HtmlAttrCollector* collector, const NamespaceDesc* nameSpace, const char* name,
                            int32_t length, const char* value, int32_t valueLength) {
  const NameVocabularyOps* vocabulary = nameSpace ? Doc_VocabularySlot(collector->registry, nameSpace->kind) : nullptr;
  // A namespace that is missing, or whose kind has no vocabulary in use, falls back to the
  // vocabulary for names stored as text.
  if (!vocabulary || vocabulary->kind < 0) vocabulary = Doc_VocabularySlot(collector->registry, -1);
  const AttrTypeRecord* record =
      nameSpace && nameSpace->lookupAttribute ? nameSpace->lookupAttribute(nullptr, -2, name, length) : nullptr;
  // A vocabulary flagged VOCAB_INTERNED keeps names as text, so even a known record takes the path
  // below.
  if (record && Doc_RecordId(record) != -1 && !(vocabulary->flags & VOCAB_INTERNED)) {
    // Repeats are tracked for HTML-typed vocabularies alone: the seen bits are chosen by id
    // without regard to the vocabulary, so equal ids from two vocabularies would block each other.
    return AddRecord(collector, vocabulary, record, (vocabulary->flags & VOCAB_HTML_TYPED) != 0, value,
                     valueLength);
  }
  // The caller passed an AttrId in length, so the text to intern has to come from the record.
  if (!name) {
    if (!record) return -1;
    NameText text;
    Doc_AttrName(record, &text);
    name = text.bytes, length = text.length;
  }
  if (!(vocabulary->flags & VOCAB_INTERNED)) vocabulary = Doc_VocabularySlot(collector->registry, -1);
  return AddInterned(collector, vocabulary, name, length, value, valueLength);
}

void Html_CollectorReset(HtmlAttrCollector* collector, int32_t keepStorage) {
  for (int32_t i = 0; i < collector->entries.count; i++) {
    HtmlCollectedAttr entry = EntryAt(collector, i);
    // Names are released while the entries can still be read, before the count is cleared or the
    // storage goes.
    if (Doc_NameRefInterns(&entry.name)) Doc_ReleaseNameRef(&entry.name);
  }
  if (keepStorage) {
    // The pages stay for the next tag, where pushes find them again: popping the first record
    // would give its page back, and every tag with attributes would make and zero a new one.
    collector->entries.count = 0;
  } else {
    while (collector->entries.count > 0) Rec_VecPop(&collector->entries);
    Arena_Destroy(&collector->entries.arena);
  }
  collector->hasNames = 0;
  // Without this the next tag's class attribute, say, would be refused as a repeat of this tag's.
  for (uint32_t& word : collector->seen) word = 0;
}

// Walks a tag's name=value pairs; add answers an entry index, -1 (skipped) or -6.
template <typename Add>
static int32_t ForEachPair(const char* text, int32_t length, Add add) {
  AttrPairScanner scanner;
  Attr_InitTokenizer(text, length, &scanner);
  while (Attr_NextPair(&scanner)) {
    if (scanner.nameLength < 1) continue;
    // An answer of -1 just skips the pair. With -6 the walk ends, and what earlier pairs stored
    // stays for the caller to deal with.
    if (add(scanner) == -6) return -1;
  }
  return 0;
}

int32_t Html_CollectorAddFromTag(HtmlAttrCollector* collector, const ElementTypeRecord* elementType,
                                 const char* attributeText, int32_t length) {
  // The new entries will point into attributeText, so that text must stay in place until
  // Html_CollectorBuild has written them out.
  Html_CollectorReset(collector, 1);
  const NamespaceDesc* ns = collector->nameSpace;
  const int32_t elementId = elementType ? Doc_ElementId(elementType) : -2;
  const int32_t done = ForEachPair(attributeText, length, [&](const AttrPairScanner& pair) {
    const AttrTypeRecord* record =
        ns && ns->lookupAttribute ? ns->lookupAttribute(nullptr, elementId, pair.name, pair.nameLength) : nullptr;
    // This lookup, made with the element's id, decides whether the attribute is known.
    // Html_CollectorAdd then gets the AttrId with a null name and finds the record again by it.
    if (record && Doc_RecordId(record) != -1)
      return Html_CollectorAdd(collector, nullptr, Doc_RecordId(record), pair.value, pair.valueLength);
    // A name without any record is dropped unless the element keeps unknown attributes. A record
    // with id -1 goes on and is stored under its text on any element.
    if (!record && !KeepsUnknownAttributes(elementType)) return -1;
    return AddInterned(collector, Doc_VocabularySlot(collector->registry, -1), pair.name, pair.nameLength,
                       pair.value, pair.valueLength);
  });
  // Counts entries, not pairs: with class and id known, a tag with class, class and id gives 2.
  return done < 0 ? -1 : collector->entries.count;
}

int32_t Html_CollectorBuild(HtmlAttrCollector* collector, DocTree* tree, ArenaHandle* chunk, uint32_t* indexBits) {
  *chunk = 0;
  *indexBits = 0;
  // The hook is not handed chunk or indexBits; its answer is returned as the result of the build.
  if (collector->hook) return collector->hook(collector);
  int32_t usable = 0;
  for (int32_t i = 0; i < collector->entries.count; i++)
    if (EntryAt(collector, i).name.name) usable++;
  if (usable == 0) return 1;
  AttrWriter writer;
  // The writer is opened for the exact number of entries the loop below will add, hence the
  // counting pass with the same test.
  if (!Doc_BeginAttrWriter(&writer, tree, usable)) return 0;
  // Gathered in a local and handed out at the end, so a failure halfway leaves *indexBits at 0.
  uint32_t bits = 0;
  for (int32_t i = 0; i < collector->entries.count; i++) {
    const HtmlCollectedAttr entry = EntryAt(collector, i);
    if (!entry.name.name) continue;
    if (!Doc_AddAttrEntry(&writer, &entry.name, entry.value, entry.valueLength, 0, entry.indexBits)) {
      Doc_EndAttrWriter(&writer, nullptr);
      return 0;
    }
    bits |= entry.indexBits;
  }
  Doc_EndAttrWriter(&writer, chunk);
  *indexBits = bits;
  return 1;
}

// ---- Namespace processing ----

int32_t Html_RecordNamespaceDecls(HtmlNamespaceState* state, const char* attributeText, int32_t length) {
  DocTree* tree = state->tree;
  if (!state->namespaceScopes) {
    state->namespaceScopes = Tree_NewNode(tree, 1);
    if (!state->namespaceScopes) return 3;
  }
  const bool exact = state->strictSyntax != 0;
  const int32_t done = ForEachPair(attributeText, length, [&](const AttrPairScanner& pair) -> int32_t {
    NameText prefix;
    if (!IsDeclaration(pair.name, pair.nameLength, exact, &prefix)) return -1;
    Atom prefixAtom = Atom_Intern(prefix.bytes, prefix.length, 0);
    // An empty uri is still recorded. Html_ResolvePrefix reads it as no namespace, so an empty
    // xmlns on an inner element cancels an outer default.
    Atom uri = prefixAtom ? Atom_Intern(pair.value ? pair.value : "", pair.valueLength, 0) : nullptr;
    const ArenaHandle node = uri ? Tree_NewNode(tree, static_cast<int32_t>(sizeof(HtmlNamespaceScope))) : 0;
    if (!node) {
      // Releases whatever this pair had made before it failed. Declarations from earlier pairs of
      // the tag stay in the list although the function answers 3.
      if (prefixAtom) Atom_Release(prefixAtom);
      if (uri) Atom_Release(uri);
      return -6;
    }
    *ScopeOf(tree, node) = HtmlNamespaceScope{0, prefixAtom, uri, state->current};
    // Inserting after 0 puts the node in front, which keeps the list newest first.
    // Html_FindNamespaceDecl needs that order to let inner declarations hide outer ones, and
    // Html_BindNamespaceDecls to know where to stop.
    Tree_InsertAfter(tree, state->namespaceScopes, 0, node);
    return 0;
  });
  return done < 0 ? 3 : 0;
}

void Html_BindNamespaceDecls(HtmlNamespaceState* state, const ElementTypeRecord* elementType, int32_t htmlTyped) {
  DocTree* tree = state->tree;
  if (!state->namespaceScopes) return;
  ArenaHandle owner = state->current;
  if (htmlTyped && elementType) {
    const int32_t id = Doc_ElementId(elementType);
    const ElementIds& ids = Ids();
    // For html, head and body the owner is taken from the tree instead of the insertion point: the
    // document node for html, the html element for the other two. If no html element is found, the
    // insertion point remains the owner.
    if (id == ids.html) {
      owner = tree->root;
    } else if (id == ids.head || id == ids.body) {
      // The html element: the first element child of the document node.
      for (ArenaHandle c = Tree_GetNode(tree, tree->root)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling) {
        const DocElementPayload* element = Doc_ElementPayload(tree, c);
        if (element && Doc_GetElementType(&element->header, nullptr) == Doc_ElementRecordById(ids.html)) {
          owner = c;
          break;
        }
      }
    }
  }
  for (ArenaHandle n = Tree_GetNode(tree, state->namespaceScopes)->firstChild; n;
       n = Tree_GetNode(tree, n)->nextSibling) {
    HtmlNamespaceScope* scope = ScopeOf(tree, n);
    if (scope->flags & HTML_SCOPE_BOUND) break;  // newest first: the rest were bound before
    scope->flags |= HTML_SCOPE_BOUND;
    scope->owner = owner;
  }
}

// The first match is the newest declaration. The atom still belongs to the scope node and
// Html_DropNamespaceDecls releases it, so it must not be released by the caller. A null answer
// means undeclared; an empty uri comes back as an atom of length 0.
Atom Html_FindNamespaceDecl(HtmlNamespaceState* state, const char* prefix, int32_t length) {
  DocTree* tree = state->tree;
  if (!state->namespaceScopes) return nullptr;
  for (ArenaHandle n = Tree_GetNode(tree, state->namespaceScopes)->firstChild; n;
       n = Tree_GetNode(tree, n)->nextSibling) {
    const HtmlNamespaceScope* scope = ScopeOf(tree, n);
    const bool same = state->strictSyntax ? Atom_EqualsBytes(scope->prefix, prefix, length)
                                          : Atom_EqualsBytesNoCase(scope->prefix, prefix, length);
    if (same) return scope->uri;
  }
  return nullptr;
}

int32_t Html_ResolvePrefix(HtmlNamespaceState* state, const char* qname, int32_t length, int32_t isAttribute,
                           const NamespaceDesc** nameSpace, NameText* localName) {
  *nameSpace = nullptr;
  *localName = NameText{qname, length};
  int32_t colon = 0;
  while (colon < length && qname[colon] != ':') colon++;
  // The default namespace applies to element names; an attribute without a prefix has no namespace
  // of its own.
  if (colon == length && isAttribute) return 1;
  // An element name without a colon is looked up under the empty prefix, the key of the default
  // declaration. For svg:rect the colon is at 3, so the prefix is svg and the local name is the 4
  // bytes of rect.
  const NameText prefix = colon == length ? NameText{qname, 0} : NameText{qname, colon};
  if (colon < length) *localName = NameText{qname + colon + 1, length - colon - 1};
  Atom uri = Html_FindNamespaceDecl(state, prefix.bytes, prefix.length);
  // A prefix that was written but not declared is the failing case; a missing default declaration
  // is not.
  if (!uri) return colon == length ? 1 : 0;
  if (Atom_Length(uri) == 0) return 1;
  const NameText key{Atom_Text(uri), Atom_Length(uri)};
  const NamespaceDesc* found = Doc_FindNamespace(state->registry, &key, 0, NS_FIND_BY_URI);
  // A declared uri that is not registered gives the same answer as no namespace, so callers cannot
  // tell the two apart.
  if (!found) return 1;
  // The vocabulary registered for this kind may bring its own descriptor, which then takes
  // precedence over the one found by uri.
  const NameVocabularyOps* vocabulary = Doc_VocabularySlot(state->registry, found->kind);
  *nameSpace = vocabulary && vocabulary->kind >= 0 && vocabulary->context ? vocabulary->context : found;
  return 1;
}

void Html_DropNamespaceDecls(HtmlNamespaceState* state, ArenaHandle node) {
  DocTree* tree = state->tree;
  if (!state->namespaceScopes) return;
  ArenaHandle n = Tree_GetNode(tree, state->namespaceScopes)->firstChild;
  while (n) {
    // Read first, because n may be freed below. The scope is copied for the same reason.
    const ArenaHandle next = Tree_GetNode(tree, n)->nextSibling;
    const HtmlNamespaceScope scope = *ScopeOf(tree, n);
    if (scope.owner == node) {
      Atom_Release(scope.prefix);
      Atom_Release(scope.uri);
      Tree_Unlink(tree, n);
      Tree_FreeSubtree(tree, n);
    }
    n = next;
  }
}

int32_t Html_CollectNsAttributes(HtmlAttrCollector* collector, HtmlNamespaceState* state,
                                 const NamespaceDesc* nameSpace, const ElementTypeRecord* elementType,
                                 const char* attributeText, int32_t length) {
  Html_CollectorReset(collector, 1);
  const bool exact = state->strictSyntax != 0;
  const NameVocabularyOps* own = nameSpace ? Doc_VocabularySlot(collector->registry, nameSpace->kind) : nullptr;
  const bool htmlTyped = own && own->kind >= 0 && (own->flags & VOCAB_HTML_TYPED);
  const int32_t elementId = elementType ? Doc_ElementId(elementType) : -2;
  const int32_t done = ForEachPair(attributeText, length, [&](const AttrPairScanner& pair) -> int32_t {
    NameText prefix;
    // Declarations are not stored as attributes. Html_RecordNamespaceDecls must already have seen
    // this text, or prefixes declared in the same tag would not resolve.
    if (IsDeclaration(pair.name, pair.nameLength, exact, &prefix)) return -1;
    const NamespaceDesc* found = nullptr;
    NameText local;
    Html_ResolvePrefix(state, pair.name, pair.nameLength, 1, &found, &local);
    // An attribute with a namespace of its own is looked up there with -2 instead of the element's
    // id; the others use the element's namespace and id.
    const NamespaceDesc* ns = found ? found : nameSpace;
    const int32_t id = found ? -2 : elementId;
    const AttrTypeRecord* record =
        ns && ns->lookupAttribute ? ns->lookupAttribute(nullptr, id, local.bytes, local.length) : nullptr;
    if (record && Doc_RecordId(record) != -1)
      return Html_CollectorAddNs(collector, ns, nullptr, Doc_RecordId(record), pair.value, pair.valueLength);
    // A record without an AttrId keeps its local name as text, which Html_CollectorAddNs interns.
    if (record) return Html_CollectorAddNs(collector, ns, local.bytes, local.length, pair.value, pair.valueLength);
    if (!(htmlTyped && KeepsUnknownAttributes(elementType))) return -1;
    return AddInterned(collector, Doc_VocabularySlot(collector->registry, -1), local.bytes, local.length,
                       pair.value, pair.valueLength);
  });
  return done < 0 ? -1 : collector->entries.count;
}
