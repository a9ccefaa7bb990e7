// The standard token handler: every scanner token to its SAX events, with namespace scopes, the
// attribute list, white-space classification, references and the internal DTD subset.
#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/xml/sax_internal.h"

namespace {

bool White(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

int32_t CaseFlag(const SaxParser* parser) {
  // The flag is 1 only when every bit of MARKUP_MODE_XML is set in the scanner's mode. A parser
  // without a scanner gets 0, so names then compare without regard to case.
  const auto* scanner = reinterpret_cast<const MarkupScanner*>(parser->scanner);
  return scanner && (scanner->mode & MARKUP_MODE_XML) == MARKUP_MODE_XML ? 1 : 0;
}

bool Same(const uint8_t* a, int32_t la, const char* b, int32_t lb, int32_t caseFlag) {
  const char* text = reinterpret_cast<const char*>(a);
  return caseFlag ? Str_Equal(text, la, b, lb) != 0 : Str_EqualNoCase(text, la, b, lb) != 0;
}

bool StartsWithXml(const uint8_t* p, int32_t n, int32_t caseFlag) {
  return n >= 3 && Same(p, 3, "xml", 3, caseFlag);
}

SaxText TextOf(Atom atom) {
  // A null atom becomes a non-null pointer with length 0, so a handler receives empty text and not
  // a null pointer, for example for an element without a namespace.
  if (!atom) return SaxText{reinterpret_cast<const uint8_t*>(""), 0};
  return SaxText{reinterpret_cast<const uint8_t*>(Atom_Text(atom)), Atom_Length(atom)};
}

// Keeps an atom's text in place while a callback runs (a callback may allocate).
struct AtomPin {
  explicit AtomPin(Atom held) : atom(held) {
    if (atom) Mem_Lock(atom);
  }
  ~AtomPin() {
    if (atom) Mem_Unlock(atom);
  }
  // Copying is ruled out because each copy's destructor would unlock the atom again, while the
  // constructor locked it once.
  AtomPin(const AtomPin&) = delete;
  AtomPin& operator=(const AtomPin&) = delete;
  Atom atom;
};

SaxText Counted(const uint8_t* bytes, int32_t length) {
  // Null bytes force the length to 0 whatever length came with them, so the pair handed to a
  // callback stays consistent.
  return SaxText{bytes ? bytes : reinterpret_cast<const uint8_t*>(""), bytes ? length : 0};
}

// A callback answer: 0 and 1 go on; a pause is remembered and the token goes on to its end, so that
// nothing of it is lost; other answers end the token.
bool Go(SaxParser* parser, int32_t* answer) {
  if (*answer == SAX_PAUSE) {
    // The pause is kept on the parser and the answer rewritten to 0. Callers that return the
    // answer after this call therefore pass on an ordinary success, and a second call on the same
    // answer changes nothing.
    parser->paused = 1;
    *answer = 0;
  }
  return *answer == 0 || *answer == 1;
}

CdataFormatter* Converter(SaxParser* parser) {
  // A formatter set on the parser takes precedence over the built-in default. Entities are added
  // and looked up through this same choice, so a text declared in the DTD is found by later
  // references.
  return parser->cdataFormatter ? parser->cdataFormatter : &parser->defaultFormatter;
}

ArenaHandle CurrentScope(SaxParser* parser) {
  // Open elements are children of the root scope with the innermost first, because StartTag
  // inserts at the front. A first child of another kind means that no element is open, and the
  // answer is 0.
  const ArenaHandle first = Tree_GetNode(&parser->scopes, parser->rootScope)->firstChild;
  return first && Sax_Node(parser, first)->kind == SAX_NODE_SCOPE ? first : 0;
}

// Splits a qualified name at its first ":".
void SplitName(const uint8_t* name, int32_t length, SaxText* prefix, SaxText* local) {
  // Both parts point into the caller's bytes. "a:b:c" gives prefix "a" and local "b:c"; ":x" gives
  // a prefix of length 0; "x" gives length -1, which is how callers tell a missing prefix from an
  // empty one.
  for (int32_t i = 0; i < length; i++) {
    if (name[i] == ':') {
      *prefix = SaxText{name, i};
      *local = SaxText{name + i + 1, length - i - 1};
      return;
    }
  }
  *prefix = SaxText{nullptr, -1};
  *local = SaxText{name, length};
}

// The element's namespace name: its prefix's binding, or for no prefix the innermost default
// declaration, else the initial default binding.
Atom ResolveElement(SaxParser* parser, const SaxText& prefix, int32_t caseFlag) {
  // An unbound prefix yields null here, and TextOf later turns that into empty text for the
  // callback.
  if (prefix.length >= 0) return Xml_LookupPrefix(parser, prefix.bytes, prefix.length, caseFlag, nullptr);
  Atom uri = Xml_LookupPrefix(parser, reinterpret_cast<const uint8_t*>(""), 0, caseFlag, nullptr);
  // A default declaration with an empty value is held as an atom of length 0, which is not null.
  // It therefore ends the search and hides outer defaults, and the initial binding is used only
  // when no open element declares one.
  return uri ? uri : Sax_Node(parser, parser->defaultBinding)->uri;
}

// Each record holds its own reference to its namespace atom, taken in StartTag, so the references
// are given back before the arena holding the records goes. The list is unlocked first in case it
// is still pinned.
void FreeList(SaxAttrList* list) {
  Xml_UnlockAttrs(list);
  for (int32_t i = 0; i < list->records.count; i++) {
    SaxAttrRecord record;
    Rec_VecGet(&list->records, i, &record);
    if (record.namespaceName) Atom_Release(record.namespaceName);
  }
  Arena_Destroy(&list->records.arena);
  if (list->buffer) Mem_FreeHandle(list->buffer);
  list->buffer = 0;
}

// The names of one start tag's attributes seen so far, for the duplicate check: a few are compared
// one by one; past SAX_SEEN_LINEAR an open-addressed table of record indices (+1, 0 empty) keyed
// by namespace and local name keeps the check linear in the attribute count. The table is grown
// to twice its size whenever it is half full.
constexpr int32_t SAX_SEEN_LINEAR = 8;

struct SeenNames {
  int32_t* slots;      // null while the attributes are compared one by one
  // The slot count starts at 64 and only doubles, so it stays a power of two and "hash & mask" is
  // a valid slot index.
  uint32_t mask;       // slot count - 1
  int32_t filled;      // records entered in the table
  SaxAttrList* list;   // the list whose records the slots name, while a table exists
};

// The local name is hashed byte by byte in the FNV-1a manner, then the namespace is mixed in, so
// equal local names in different namespaces usually start at different slots.
uint32_t NameHash(Atom uri, const uint8_t* bytes, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; i++) h = (h ^ bytes[i]) * 16777619u;
  // The namespace is an interned atom: its address names it; the low bits are alignment.
  const uint64_t u = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(uri)) >> 4;
  h ^= static_cast<uint32_t>(u ^ (u >> 32)) * 0x9E3779B1u;
  // The table index is taken from the low bits of the hash, so the high bits are folded down into
  // them.
  return h ^ (h >> 15);
}

// Namespaces are compared by address, which is enough for interned atoms, and two null namespaces
// count as equal. The list must be locked, because the name bytes are read through its pinned
// pointer.
bool SameName(SaxAttrList* list, int32_t index, Atom uri, const SaxText& local) {
  SaxAttrRecord earlier;
  Rec_VecGet(&list->records, index, &earlier);
  return earlier.namespaceName == uri && earlier.localName.length == local.length &&
         std::memcmp(list->pinned + earlier.localName.offset, local.bytes, static_cast<size_t>(local.length)) == 0;
}

// Enters a record in the table, which has room.
void SeenPut(SeenNames* seen, int32_t index) {
  SaxAttrList* list = seen->list;
  SaxAttrRecord record;
  Rec_VecGet(&list->records, index, &record);
  const uint8_t* name = reinterpret_cast<const uint8_t*>(list->pinned) + record.localName.offset;
  uint32_t at = NameHash(record.namespaceName, name, record.localName.length) & seen->mask;
  while (seen->slots[at] != 0) at = (at + 1) & seen->mask;
  // The index is stored plus one so that record 0 differs from an empty slot; readers subtract the
  // one again.
  seen->slots[at] = index + 1;
  seen->filled++;
}

// Makes the table twice as large (or first makes it) with every record of the list in it; false
// when out of memory. The list's buffer is locked.
bool SeenGrow(SeenNames* seen, SaxAttrList* list) {
  // The first table has 64 slots and later ones 128, 256 and so on. The old table is freed only
  // once the new one exists, so a failed allocation leaves it untouched.
  const uint32_t count = seen->slots ? (seen->mask + 1) * 2 : 64;
  // At 1 << 28 slots of four bytes the block is 2^30 bytes, which still fits the signed 32-bit
  // size; the next doubling would be 2^31 and would not.
  if (count > (1u << 28)) return false;
  int32_t* slots = static_cast<int32_t*>(Mem_AllocZeroed(static_cast<int32_t>(count * sizeof(int32_t))));
  if (!slots) return false;
  if (seen->slots) Mem_Free(seen->slots);
  seen->slots = slots;
  seen->mask = count - 1;
  seen->filled = 0;
  seen->list = list;
  // A record's slot depends on the mask, so the records are entered afresh from the list and the
  // old slots are not copied.
  for (int32_t i = 0; i < list->records.count; i++) SeenPut(seen, i);
  return true;
}

// 1 when the list already holds an attribute of that namespace and local name, 0 when not, -1 when
// out of memory.
int32_t SeenFind(SeenNames* seen, SaxAttrList* list, SaxParser* parser, Atom uri, const SaxText& local) {
  // The buffer is made by the first Reserve, so without one no attribute has been stored and
  // nothing can be a duplicate.
  if (!list->buffer) return 0;
  if (!Xml_LockAttrs(list)) return -1;
  int32_t found = 0;
  // Up to eight stored records are compared directly. The check of the tenth attribute finds nine
  // records, makes the table and enters all nine; from then on the table is probed.
  if (!seen->slots && list->records.count <= SAX_SEEN_LINEAR) {
    for (int32_t i = 0; i < list->records.count && !found; i++) {
      parser->attrNameCompares++;
      found = SameName(list, i, uri, local) ? 1 : 0;
    }
  } else if (!seen->slots && !SeenGrow(seen, list)) {
    found = -1;
  } else {
    // Probing starts at the slot SeenPut would choose and walks on in the same way. An empty slot
    // therefore proves the name absent, which holds because entries are not removed singly.
    uint32_t at = NameHash(uri, local.bytes, local.length) & seen->mask;
    for (; seen->slots[at] != 0 && !found; at = (at + 1) & seen->mask) {
      parser->attrNameCompares++;
      found = SameName(list, seen->slots[at] - 1, uri, local) ? 1 : 0;
    }
  }
  Xml_UnlockAttrs(list);
  return found;
}

// Enters the list's newest record once a table exists, growing it at half full. A table that cannot
// grow is dropped, and the next check tries to make it again (answering out of memory).
void SeenAdd(SeenNames* seen, int32_t index) {
  if (!seen->slots) return;
  SaxAttrList* list = seen->list;
  if (!Xml_LockAttrs(list)) return;
  // With 64 slots, the 32nd record gives 32 * 2 = 64 and is simply entered. The 33rd gives 66 and
  // makes the table grow to 128; SeenGrow enters it too, since it is already in the list, so it
  // must not be put a second time.
  if (static_cast<uint32_t>(seen->filled + 1) * 2 > seen->mask + 1) {
    if (!SeenGrow(seen, list)) {
      Mem_Free(seen->slots);
      seen->slots = nullptr;
    }
  } else {
    SeenPut(seen, index);
  }
  Xml_UnlockAttrs(list);
}

void SeenFree(SeenNames* seen) {
  if (seen->slots) Mem_Free(seen->slots);
  seen->slots = nullptr;
}

// Appends bytes (or room for them) to the list's buffer: the offset, or -1 when out of memory.
int32_t Reserve(SaxAttrList* list, int32_t length) {
  // The sum is formed in 64 bits so that a large value cannot wrap before it is compared with the
  // limit.
  const int64_t want = static_cast<int64_t>(list->used) + length;
  if (want > 0x7FFFFFF0) return -1;
  if (!list->buffer) {
    list->buffer = Mem_NewHandle(static_cast<int32_t>(want < 64 ? 64 : want));
    if (!list->buffer) return -1;
  } else if (Mem_GetHandleSize(list->buffer) < want) {
    // Doubling keeps the number of resizes low while many attributes arrive. With 64 bytes held,
    // 60 used and 10 wanted, the need is 70 and the block becomes 128; a need beyond the doubled
    // size is taken as it is.
    int64_t size = static_cast<int64_t>(Mem_GetHandleSize(list->buffer)) * 2;
    if (size < want) size = want;
    if (size > 0x7FFFFFF0) size = want;
    if (!Mem_ResizeHandle(list->buffer, static_cast<int32_t>(size))) return -1;
  }
  // The result is an offset and not a pointer, so it stays valid when a later resize moves the
  // block.
  const int32_t at = list->used;
  list->used += length;
  return at;
}

// Counts bytes that references add to the document against the parser's limit.
bool Expand(SaxParser* parser, int64_t added) {
  // Text that shrinks costs nothing and earns no credit. The value "a&amp;b" is 7 bytes and
  // decodes to 3, so -4 is passed and the running total stays as it was.
  if (added <= 0) return true;
  if (parser->expanded + added > parser->expansionLimit) return false;
  parser->expanded += static_cast<int32_t>(added);
  return true;
}

// The element steps of a start or empty-element tag.
int32_t StartTag(SaxParser* parser, const MarkupToken* token, int32_t caseFlag) {
  const MarkupText& name = token->field[0];
  const uint32_t mode = reinterpret_cast<const MarkupScanner*>(parser->scanner)->mode;
  SaxScopeNode* root = Sax_Node(parser, parser->rootScope);
  // The depth counts the elements now open, so a limit of 1 admits the root element and refuses
  // its first child. The check comes before anything is allocated, so there is nothing to undo.
  if (root->depth >= parser->depthLimit) return SAX_NO_MEMORY;
  // A document has one root element: a second one breaks the document rule like text after it.
  if ((parser->state & SAX_STATE_MASK) == SAX_STATE_EPILOG && !parser->ignoreGrammarError) {
    Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_TEXT_OUTSIDE_ROOT, nullptr);
    return SAX_FATAL;
  }
  // 1. The scope.
  Atom qname = Atom_Intern(reinterpret_cast<const char*>(name.bytes), name.length, 0);
  if (!qname) return SAX_NO_MEMORY;
  const ArenaHandle scope = Tree_NewNode(&parser->scopes, static_cast<int32_t>(sizeof(SaxScopeNode)));
  if (!scope) {
    // No node holds the name yet, so it has to be released here. Once it is stored in the node, it
    // goes with the node.
    Atom_Release(qname);
    return SAX_NO_MEMORY;
  }
  SaxScopeNode* node = Sax_Node(parser, scope);
  // Cleared before the node joins the tree, so that its links and its namespace read as unset to
  // the lookups that walk the scopes.
  std::memset(node, 0, sizeof *node);
  node->kind = SAX_NODE_SCOPE;
  node->name = qname;
  // Inserting after 0 places the scope first among the root's children. CurrentScope and
  // Xml_LookupPrefix both rely on this newest-first order.
  Tree_InsertAfter(&parser->scopes, parser->rootScope, 0, scope);
  Sax_Node(parser, parser->rootScope)->depth++;

  // Attribute text trimmed at both ends.
  const uint8_t* attrs = token->field[1].bytes;
  int32_t attrLength = attrs ? token->field[1].length : 0;
  while (attrLength > 0 && White(attrs[0])) attrs++, attrLength--;
  while (attrLength > 0 && White(attrs[attrLength - 1])) attrLength--;

  // 2. Namespace declarations.
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, attrs, attrLength);
  // Declarations get a pass of their own before the other attributes, because a prefix may be used
  // ahead of its declaration in the same tag, as in p:x="1" xmlns:p="u".
  while (attrLength > 0 && Xml_NextAttribute(&cursor, 1, mode, nullptr, nullptr) == MARKUP_TOKEN) {
    const MarkupText& an = cursor.name;
    SaxText prefix;
    // A plain "xmlns" gives an empty prefix of length 0, the key under which default declarations
    // are stored and looked up. "xmlns:p" has length 7 and gives the one byte after the colon.
    if (Same(an.bytes, an.length, "xmlns", 5, caseFlag)) prefix = SaxText{an.bytes, 0};
    else if (an.length > 6 && Same(an.bytes, 6, "xmlns:", 6, caseFlag)) prefix = SaxText{an.bytes + 6, an.length - 6};
    else continue;
    // The raw value is tested, so "&lt;" passes and a bare "<" is fatal. Outside XML mode the byte
    // is let through.
    if (caseFlag && cursor.value.bytes && std::memchr(cursor.value.bytes, '<', static_cast<size_t>(cursor.value.length))) {
      Xml_ReportError(parser, SAX_ERR_RULE, MARKUP_ERR_ATTRIBUTE, nullptr);
      return SAX_FATAL;
    }
    // Prefixes beginning with "xml" get no binding and no startPrefixMapping event. The prefix
    // "xml" itself is answered from the parser's fixed binding.
    if (StartsWithXml(prefix.bytes, prefix.length, caseFlag)) continue;
    const SaxText uriText = Counted(cursor.value.bytes, cursor.value.length);
    Atom prefixAtom = Atom_Intern(reinterpret_cast<const char*>(prefix.bytes), prefix.length, 0);
    Atom uriAtom = prefixAtom ? Atom_Intern(reinterpret_cast<const char*>(uriText.bytes), uriText.length, 0) : nullptr;
    if (!uriAtom) {
      if (prefixAtom) Atom_Release(prefixAtom);
      return SAX_NO_MEMORY;
    }
    ArenaHandle shadowed = 0;
    // The lookup has to come before the new binding is made, or it would find that binding and not
    // the outer one being hidden.
    Xml_LookupPrefix(parser, prefix.bytes, prefix.length, caseFlag, &shadowed);
    const ArenaHandle binding = Sax_NewBinding(parser, scope, prefixAtom, uriAtom);
    if (!binding) return SAX_NO_MEMORY;
    // The two links join the hidden and the hiding binding. EndTag follows the first one to clear
    // the second when the inner binding goes.
    Sax_Node(parser, binding)->shadows = shadowed;
    if (shadowed) Sax_Node(parser, shadowed)->shadowedBy = binding;
    int32_t answer = SAX_CALL(parser->content, SaxHandler, startPrefixMapping, Counted(prefix.bytes, prefix.length),
                              uriText, caseFlag);
    // Any stopping answer other than SAX_NO_MEMORY is reported as SAX_STEP_FAILED, whereas a
    // stopping answer from startElement is returned unchanged.
    if (!Go(parser, &answer)) return answer == SAX_NO_MEMORY ? int32_t{SAX_NO_MEMORY} : int32_t{SAX_STEP_FAILED};
  }

  // 3. The attribute list.
  SaxAttrList list{};
  if (!Rec_VecInit(&list.records, static_cast<int32_t>(sizeof(SaxAttrRecord)))) return SAX_NO_MEMORY;
  CdataFormatter* converter = Converter(parser);
  const uint32_t strict = caseFlag ? uint32_t{CONV_OPT_STRICT} : 0u;
  int32_t result = SAX_OK;
  SeenNames seen{};
  Xml_InitCursor(&cursor, attrs, attrLength);
  while (attrLength > 0 && Xml_NextAttribute(&cursor, 1, mode, nullptr, nullptr) == MARKUP_TOKEN) {
    const MarkupText an = cursor.name;
    if (Same(an.bytes, an.length, "xmlns", 5, caseFlag) || (an.length > 6 && Same(an.bytes, 6, "xmlns:", 6, caseFlag)))
      continue;
    const bool href = Same(an.bytes, an.length, "href", 4, caseFlag);
    // Values of href use the option word of mode 7, other attributes that of mode 0. XML mode adds
    // CONV_OPT_STRICT, so an unresolvable reference makes the decoder answer -8 unless
    // CONV_OPT_COPY_BAD is set as well.
    const uint32_t options = converter->options[href ? 7 : 0] | strict;
    const MarkupText value = cursor.value;
    // "<" may not stand in an attribute value; the scanner lets it through to the value.
    if (caseFlag && value.bytes && std::memchr(value.bytes, '<', static_cast<size_t>(value.length))) {
      Xml_ReportError(parser, SAX_ERR_RULE, MARKUP_ERR_ATTRIBUTE, nullptr);
      result = SAX_FATAL;
      break;
    }
    // This call only measures. The writing call below must use the same converter, charsets and
    // options, because the room reserved is exactly the measured length.
    const int32_t measured = Conv_DecodeText(converter, nullptr, value.bytes, value.length, -1, -1, options);
    if (measured < 0) {
      if (parser->ignoreGrammarError) break;
      Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_UNKNOWN_ENTITY, nullptr);
      result = SAX_FATAL;
      break;
    }
    // Only the growth over the raw value is charged: a three-byte reference that becomes 100 bytes
    // adds 97 to the total.
    if (!Expand(parser, static_cast<int64_t>(measured) - value.length)) {
      result = SAX_NO_MEMORY;
      break;
    }
    if (an.length < 1) {
      if (parser->ignoreGrammarError) continue;
      Xml_ReportError(parser, SAX_ERR_WFC, 0, "");
      result = SAX_FATAL;
      break;
    }
    SaxText prefix, local;
    SplitName(an.bytes, an.length, &prefix, &local);
    Atom uri = nullptr;
    // An attribute without a prefix does not take the default namespace declared by open elements,
    // unlike an element name; it reads the parser's initial default binding alone.
    if (prefix.length >= 0) uri = Xml_LookupPrefix(parser, prefix.bytes, prefix.length, caseFlag, nullptr);
    else uri = Sax_Node(parser, parser->defaultBinding)->uri;
    // An empty namespace name is no namespace.
    if (uri && Atom_Length(uri) == 0) uri = nullptr;
    // Duplicates: the same local name in the same namespace.
    const int32_t duplicate = SeenFind(&seen, &list, parser, uri, local);
    if (duplicate < 0) {
      result = SAX_NO_MEMORY;
      break;
    }
    if (duplicate) {
      // When grammar errors are ignored, the first attribute of a name is kept and later ones are
      // dropped.
      if (parser->ignoreGrammarError) continue;
      Xml_ReportError(parser, SAX_ERR_WFC, 0, "UniqueAttSpec");
      result = SAX_FATAL;
      break;
    }
    // Name and value are stored back to back in one reservation, so one offset places them both.
    const int32_t at = Reserve(&list, an.length + measured);
    if (at < 0) {
      result = SAX_NO_MEMORY;
      break;
    }
    auto* buffer = static_cast<uint8_t*>(Mem_Lock(list.buffer));
    std::memcpy(buffer + at, an.bytes, static_cast<size_t>(an.length));
    Conv_DecodeText(converter, buffer + at + an.length, value.bytes, value.length, -1, -1, options);
    // Unlocked on every round, because the next Reserve may have to resize the block.
    Mem_Unlock(list.buffer);
    SaxAttrRecord record;
    // The lookup hands out the atom without a new reference, so the record takes one of its own;
    // FreeList gives it back.
    record.namespaceName = uri ? Atom_Retain(uri) : nullptr;
    record.qualifiedName = SaxAttrPart{at, an.length};
    // The local name is a part of the stored qualified name, not a second copy. With "p:id" at
    // offset 10 and a 3-byte value, the qualified name is {10, 4}, the local name {12, 2} and the
    // value {14, 3}.
    record.localName = SaxAttrPart{at + static_cast<int32_t>(local.bytes - an.bytes), local.length};
    record.value = SaxAttrPart{at + an.length, measured};
    if (Rec_VecPush(&list.records, &record) < 0) {
      // The record did not get into the list, so FreeList would not see this reference.
      if (record.namespaceName) Atom_Release(record.namespaceName);
      result = SAX_NO_MEMORY;
      break;
    }
    // Called after the push, because SeenAdd reads the record back from the list by its index.
    SeenAdd(&seen, list.records.count - 1);
  }
  SeenFree(&seen);
  if (result != SAX_OK) {
    FreeList(&list);
    return result;
  }

  // 4. and 5. The element's name and startElement.
  SaxText prefix, local;
  SplitName(name.bytes, name.length, &prefix, &local);
  // The new scope is already in the tree with its bindings, so an element may use a prefix that
  // its own tag declares.
  const AtomPin pin(ResolveElement(parser, prefix, caseFlag));
  const SaxText uri = TextOf(pin.atom);
  int32_t answer = SAX_CALL(parser->content, SaxHandler, startElement, uri, local, SaxText{name.bytes, name.length},
                            &list);
  // The list is local to this call and is freed as soon as the callback returns, so a handler must
  // copy whatever it wants to keep.
  FreeList(&list);
  if (!Go(parser, &answer)) return answer;
  // This state makes blanks that directly follow the tag count as ignorable.
  parser->state = SAX_STATE_AFTER_START;
  return SAX_OK;
}

// Ends an element in the reverse order of StartTag: endElement while the scope still exists, then
// one endPrefixMapping for each binding, then the scope and the depth. Xml_HandleToken also calls
// it for the second half of an empty-element tag.
int32_t EndTag(SaxParser* parser, const MarkupText& name, int32_t caseFlag) {
  SaxText prefix, local;
  SplitName(name.bytes, name.length, &prefix, &local);
  // Resolved before anything is taken down, because the prefix may be declared on the very element
  // that ends here.
  const AtomPin pin(ResolveElement(parser, prefix, caseFlag));
  const SaxText uri = TextOf(pin.atom);
  const ArenaHandle scope = CurrentScope(parser);
  bool matched = false;
  if (scope) {
    const SaxText open = TextOf(Sax_Node(parser, scope)->name);
    matched = Same(name.bytes, name.length, reinterpret_cast<const char*>(open.bytes), open.length, caseFlag);
  }
  if (!matched && !parser->ignoreGrammarError) {
    Xml_ReportError(parser, SAX_ERR_WFC, 0, "ElementTypeMatch");
    return SAX_FATAL;
  }
  int32_t answer = SAX_CALL(parser->content, SaxHandler, endElement, uri, local, SaxText{name.bytes, name.length});
  if (!Go(parser, &answer)) return answer;
  // When grammar errors are ignored, an end tag that does not match still raises endElement but
  // closes nothing: "</b>" inside an open "a" leaves the scope of "a" and the depth as they were.
  if (matched) {
    for (;;) {
      // The first child is read afresh on each round, since the previous one has just been freed.
      const ArenaHandle binding = Tree_GetNode(&parser->scopes, scope)->firstChild;
      if (!binding) break;
      SaxScopeNode* node = Sax_Node(parser, binding);
      // The outer binding becomes visible again, so its link to the node about to be freed is
      // cleared first.
      if (node->shadows) Sax_Node(parser, node->shadows)->shadowedBy = 0;
      {
        // The inner block ends the pin before the binding that holds this prefix is freed.
        const AtomPin held(Sax_Node(parser, binding)->prefix);
        answer = SAX_CALL(parser->content, SaxHandler, endPrefixMapping, TextOf(held.atom));
      }
      Tree_FreeSubtreeEx(&parser->scopes, binding, Sax_ReleaseNode, nullptr);
      // The answer is examined after the binding is freed, so a handler that stops here does not
      // leave an already announced binding behind.
      if (!Go(parser, &answer)) return answer == SAX_NO_MEMORY ? int32_t{SAX_NO_MEMORY} : int32_t{SAX_STEP_FAILED};
    }
    Tree_FreeSubtreeEx(&parser->scopes, scope, Sax_ReleaseNode, nullptr);
    Sax_Node(parser, parser->rootScope)->depth--;
  }
  // Depth 0 means that the root element has closed. In the epilog state StartTag and
  // Xml_CheckTextPlace reject further elements and text unless grammar errors are ignored.
  parser->state = Sax_Node(parser, parser->rootScope)->depth > 0 ? SAX_STATE_AFTER_END : SAX_STATE_EPILOG;
  return SAX_OK;
}

int32_t XmlDecl(SaxParser* parser, const MarkupText& data, int32_t caseFlag, int32_t inputCharset) {
  MarkupText version{nullptr, 0}, encoding{nullptr, 0};
  int32_t standalone = 0;
  if (!Xml_ParseXmlDecl(data.bytes, data.length, caseFlag, &version, &encoding, &standalone)) {
    if (parser->ignoreGrammarError) return SAX_OK;
    Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_XML_DECL, nullptr);
    return SAX_FATAL;
  }
  if (standalone == 1) {
    char name[64];
    // The two parts are 28 and 13 bytes, which makes the 41 passed as the length. No terminator is
    // written, so the explicit length is essential.
    std::memcpy(name, kSaxFeaturePrefix, 28);
    std::memcpy(name + 28, "is-standalone", 13);
    Xml_SetFeature(parser, name, 41, 1);
  }
  if (encoding.bytes && encoding.length > 0) {
    const CharsetInfo* info = Cs_NameLookup(reinterpret_cast<const char*>(encoding.bytes), encoding.length);
    // The callback is told only of a known charset that differs from the one in use; an unknown
    // encoding name passes without an event or an error.
    if (info && info->row.id != inputCharset && parser->callbacks && parser->callbacks->charsetDeclared)
      parser->callbacks->charsetDeclared(parser->callbacks, info->row.id, inputCharset);
  }
  return SAX_OK;
}

int32_t Reference(SaxParser* parser, const MarkupToken* token, SaxInput* input, const uint8_t* after,
                  int32_t afterLength) {
  const MarkupText& name = token->field[0];
  CdataFormatter* converter = Converter(parser);
  const int32_t charset = static_cast<int32_t>(input->input.tag);
  // The first call has no output buffer and only measures; a negative length means that the name
  // resolves to nothing.
  const int32_t length = Conv_ExpandReference(converter, nullptr, name.bytes, name.length, 1, charset, 1);
  if (length >= 0) {  // a declared entity may be empty
    // A character takes a few bytes; a declared entity's replacement text may be longer, and is
    // expanded into a block of its measured length (a well-formed document is never refused for
    // it; the expansion limit bounds what references add).
    const bool declared = name.length > 0 && name.bytes[0] != '#';
    // The full replacement length is charged here, not the growth over the reference as for
    // attribute values. Character references are not counted.
    if (declared && !Expand(parser, length)) return SAX_NO_MEMORY;
    uint8_t small[25];
    const int32_t smallSize = static_cast<int32_t>(sizeof small);
    // The buffer has at least 25 bytes even for a one-byte result. Lengths up to 25 use the stack
    // block, and from 26 on a heap block of the exact length is taken.
    const int32_t capacity = length < smallSize ? smallSize : length;
    uint8_t* buffer = capacity == smallSize ? small : static_cast<uint8_t*>(Mem_Alloc(capacity));
    if (!buffer) return SAX_NO_MEMORY;
    int32_t n = 0;
    if (parser->callbacks && parser->callbacks->expandReference)
      n = parser->callbacks->expandReference(parser->callbacks, buffer, name.bytes, name.length, charset, 1);
    else
      n = Conv_ExpandReference(converter, buffer, name.bytes, name.length, 1, charset, 1);
    // A length of 0 passes through Xml_DeliverText without raising an event, so an empty entity
    // shows up only as its startEntity and endEntity pair.
    const int32_t answer = n < 0 || n > capacity
                               ? SAX_STEP_FAILED
                               : Xml_DeliverText(parser, buffer, n, after, afterLength, input->input.final);
    if (buffer != small) Mem_Free(buffer);
    return answer;
  }
  // Tested before ignoreGrammarError, so with both set the reference is handed on as its raw
  // source text rather than dropped.
  if (parser->permitInvalidReference) {
    int32_t answer = SAX_CALL(parser->content, SaxHandler, characters, token->record.start, 0, token->record.length);
    if (!Go(parser, &answer)) return answer;
    parser->state = SAX_STATE_AFTER_TEXT;
    return SAX_OK;
  }
  if (parser->ignoreGrammarError) return SAX_OK;
  Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_UNKNOWN_ENTITY, nullptr);
  return SAX_FATAL;
}

int32_t Doctype(SaxParser* parser, const MarkupText& subset, int32_t caseFlag) {
  const uint32_t mode = reinterpret_cast<const MarkupScanner*>(parser->scanner)->mode;
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, subset.bytes, subset.bytes ? subset.length : 0);
  for (;;) {
    int32_t i = 0;
    while (i < cursor.remaining && White(cursor.cursor[i])) i++;
    // Blanks alone at the end finish the subset normally. The test has to come before
    // Xml_ReadDeclHead, whose failure ends the step.
    if (i == cursor.remaining) return SAX_OK;
    int32_t entityKind = -1;
    if (Xml_ReadDeclHead(&cursor, mode, &entityKind) != 0) return SAX_STEP_FAILED;
    const MarkupText keyword = cursor.keyword, name = cursor.name, body = cursor.value;
    // Stays 0 for a keyword that none of the branches below handles, so such a declaration is
    // passed over without an event.
    int32_t answer = 0;
    if (Same(keyword.bytes, keyword.length, "ELEMENT", 7, caseFlag)) {
      answer = SAX_CALL(parser->decl, SaxDeclHandler, elementDecl, name, body);
    } else if (Same(keyword.bytes, keyword.length, "ATTLIST", 7, caseFlag)) {
      MarkupCursor defs;
      Xml_InitCursor(&defs, body.bytes, body.length);
      // One ATTLIST may define several attributes, and each definition raises its own
      // attributeDecl with the same element name.
      for (;;) {
        int32_t k = 0;
        while (k < defs.remaining && White(defs.cursor[k])) k++;
        if (k == defs.remaining) break;
        if (Xml_ReadAttrDef(&defs, mode) != 0) return SAX_STEP_FAILED;
        answer = SAX_CALL(parser->decl, SaxDeclHandler, attributeDecl, name, defs.name, defs.keyword,
                          Counted(defs.mode.bytes, defs.mode.length), Counted(defs.value.bytes, defs.value.length));
        if (!Go(parser, &answer)) return answer;
      }
    } else if (Same(keyword.bytes, keyword.length, "ENTITY", 6, caseFlag)) {
      // The first letter of the body decides: S and P stand for SYSTEM and PUBLIC, while a literal
      // entity value begins with a quote. Small letters are accepted only outside XML mode.
      const bool external = body.length > 0 && (body.bytes[0] == 'S' || body.bytes[0] == 'P' ||
                                                (!caseFlag && (body.bytes[0] == 's' || body.bytes[0] == 'p')));
      if (external) {
        MarkupCursor ids;
        Xml_InitCursor(&ids, body.bytes, body.length);
        const bool system = body.bytes[0] == 'S' || body.bytes[0] == 's';
        if (Xml_ReadExternalId(&ids, caseFlag, system ? 1 : 0) != 0) return SAX_STEP_FAILED;
        const SaxText publicId = Counted(ids.publicId.bytes, ids.publicId.length);
        const SaxText systemId = Counted(ids.systemId.bytes, ids.systemId.length);
        // The notation name follows "NDATA".
        int32_t at = -1;
        // If " NDATA gif" is left after the identifiers, the match is at k = 1 and "at" becomes 6;
        // skipping the blank moves it to 7, and the name runs to 10, giving "gif".
        for (int32_t k = 0; k + 5 <= ids.remaining && at < 0; k++)
          if (Same(ids.cursor + k, 5, "NDATA", 5, caseFlag)) at = k + 5;
        if (at >= 0) {
          while (at < ids.remaining && White(ids.cursor[at])) at++;
          int32_t end = at;
          while (end < ids.remaining && !White(ids.cursor[end])) end++;
          answer = SAX_CALL(parser->dtd, SaxDtdHandler, unparsedEntityDecl, name, publicId, systemId,
                            SaxText{ids.cursor + at, end - at});
        } else {
          // An external entity without NDATA is only announced; no replacement text is entered for
          // it.
          answer = SAX_CALL(parser->decl, SaxDeclHandler, externalEntityDecl, name, publicId, systemId);
        }
      } else {
        answer = SAX_CALL(parser->decl, SaxDeclHandler, internalEntityDecl, name, body);
        // The text is entered only after the handler has seen the declaration and agreed to go on.
        // Go is applied again at the end of the loop, which is harmless because a pause has
        // already become 0.
        if (Go(parser, &answer) && entityKind == 0 && parser->resolveInternalEntity == 1) {
          MarkupText text;
          Xml_EntityValue(body, &text);
          // A repeated declaration also answers 1 and keeps the first text, so failure here means
          // that the table refused or could not store the entity.
          if (!Conv_AddEntity(Converter(parser), name.bytes, name.length, text.bytes, text.length))
            return SAX_STEP_FAILED;
        }
      }
    } else if (Same(keyword.bytes, keyword.length, "NOTATION", 8, caseFlag)) {
      MarkupCursor ids;
      Xml_InitCursor(&ids, body.bytes, body.length);
      const bool system = body.length > 0 && (body.bytes[0] == 'S' || body.bytes[0] == 's');
      // A notation's public identifier may stand alone.
      const int32_t read = Xml_ReadExternalId(&ids, 0, system ? 1 : 0);
      // A read answer of 1 is accepted only when the body does not start with SYSTEM and a public
      // identifier was found. The system identifier is then passed through Counted, which makes
      // null bytes empty text.
      if (read != 0 && !(read == 1 && !system && ids.publicId.bytes)) return SAX_STEP_FAILED;
      answer = SAX_CALL(parser->dtd, SaxDtdHandler, notationDecl, name, Counted(ids.publicId.bytes, ids.publicId.length),
                        Counted(ids.systemId.bytes, ids.systemId.length));
    }
    if (!Go(parser, &answer)) return answer;
  }
}

}  // namespace

uintptr_t Xml_CurrentElementMark(SaxParser* parser) {
  // Testing rootScope first keeps CurrentScope from reading a tree without a root. The mark is 0
  // whenever no element is open.
  return parser->rootScope ? static_cast<uintptr_t>(CurrentScope(parser)) : 0;
}

// Searches the open elements from the innermost outwards, so the nearest declaration wins. The
// atom returned is borrowed: a caller that keeps it must retain it, as StartTag does for its
// attribute records.
Atom Xml_LookupPrefix(SaxParser* parser, const uint8_t* prefix, int32_t length, int32_t caseFlag,
                      ArenaHandle* binding) {
  if (binding) *binding = 0;
  // The prefix "xml" is answered before any scope is searched, so no declaration in the document
  // can change it.
  if (length == 3 && Same(prefix, 3, "xml", 3, caseFlag)) {
    if (binding) *binding = parser->xmlBinding;
    return Sax_Node(parser, parser->xmlBinding)->uri;
  }
  for (ArenaHandle scope = Tree_GetNode(&parser->scopes, parser->rootScope)->firstChild; scope;
       scope = Tree_GetNode(&parser->scopes, scope)->nextSibling) {
    // Scopes come first among the root's children, so the first node of another kind ends the list
    // of open elements.
    if (Sax_Node(parser, scope)->kind != SAX_NODE_SCOPE) break;
    for (ArenaHandle b = Tree_GetNode(&parser->scopes, scope)->firstChild; b;
         b = Tree_GetNode(&parser->scopes, b)->nextSibling) {
      const SaxScopeNode* node = Sax_Node(parser, b);
      if (!node->uri) continue;
      const SaxText p = TextOf(node->prefix);
      // Length 0 matches a default declaration without comparing bytes. Other prefixes are
      // compared exactly, even outside XML mode; there the case flag affects only the "xml" test
      // above.
      if (p.length == length && (length == 0 || std::memcmp(p.bytes, prefix, static_cast<size_t>(length)) == 0)) {
        if (binding) *binding = b;
        return node->uri;
      }
    }
  }
  return nullptr;
}

int32_t Xml_SplitLeadingSpace(SaxParser* parser, const uint8_t** text, int32_t* length) {
  const uint32_t state = parser->state & SAX_STATE_MASK;
  // In other states leading blanks belong to the text: the space in "<b/> x" is delivered with the
  // "x", while the same space right after a start tag is reported as ignorable.
  if (state != SAX_STATE_PROLOG && state != SAX_STATE_AFTER_START && state != SAX_STATE_EPILOG) return SAX_OK;
  int32_t n = 0;
  while (n < *length && White((*text)[n])) n++;
  if (n == 0) return SAX_OK;
  int32_t answer = SAX_CALL(parser->content, SaxHandler, ignorableWhitespace, *text, 0, n);
  *text += n;
  *length -= n;
  // The result is not needed here because callers test the answer themselves; the call serves to
  // record a pause and turn it into 0. The text has already been moved past the blanks, so none
  // are delivered twice.
  Go(parser, &answer);
  return answer;
}

int32_t Xml_SplitTrailingSpace(SaxParser* parser, const uint8_t* text, int32_t* length, const uint8_t* after,
                               int32_t afterLength, int32_t final) {
  int32_t n = *length;
  while (n > 0 && White(text[n - 1])) n--;
  // Without trailing blanks there is nothing to classify, and the scan of the following bytes is
  // spared.
  if (n == *length || !parser->scanner) return 0;
  MarkupToken next;
  const uint32_t mode = reinterpret_cast<const MarkupScanner*>(parser->scanner)->mode;
  // Looks ahead with a token of its own, leaving the one being handled alone. "hi  " before "</a>"
  // is cut to length 2 and answers 2; before "<b>", or when no whole token can be read there, the
  // blanks stay with the text.
  if (Xml_ScanBytes(mode, after, afterLength, final, &next, nullptr, nullptr) != MARKUP_TOKEN ||
      next.record.kind != MARKUP_END_TAG)
    return 0;
  const int32_t cut = *length - n;
  *length = n;
  return cut;
}

int32_t Xml_CheckTextPlace(SaxParser* parser, const uint8_t*, int32_t length) {
  const uint32_t state = parser->state & SAX_STATE_MASK;
  // Must run after Xml_SplitLeadingSpace, which has taken the blanks off in these two states.
  // Whatever is left starts with a non-blank byte, and without that order the line breaks around
  // the root element would be fatal.
  if (length < 1 || (state != SAX_STATE_PROLOG && state != SAX_STATE_EPILOG) || parser->ignoreGrammarError)
    return SAX_OK;
  Xml_ReportError(parser, SAX_ERR_RULE, SAX_RULE_TEXT_OUTSIDE_ROOT, nullptr);
  return SAX_FATAL;
}

int32_t Xml_DeliverText(SaxParser* parser, const uint8_t* text, int32_t length, const uint8_t* after,
                        int32_t afterLength, int32_t final) {
  int32_t answer = Xml_SplitLeadingSpace(parser, &text, &length);
  if (answer != 0 && answer != 1) return answer;
  // Must follow the leading split: text made up of blanks right after a start tag is then already
  // used up and is not reported a second time.
  const int32_t trailing = length > 0 ? Xml_SplitTrailingSpace(parser, text, &length, after, afterLength, final) : 0;
  if (length > 0) {
    answer = Xml_CheckTextPlace(parser, text, length);
    if (answer != SAX_OK) return answer;
    answer = SAX_CALL(parser->content, SaxHandler, characters, text, 0, length);
    if (!Go(parser, &answer)) return answer;
    // Set only when characters were delivered. A run of blanks leaves the state alone, so blanks
    // at the start of the next piece are still ignorable.
    parser->state = SAX_STATE_AFTER_TEXT;
  }
  if (trailing > 0) {
    // The length was shortened by the split, so text + length is the first of the trailing blanks.
    // For " hi " between "<a>" and "</a>" the events carry 1, 2 and 1 bytes.
    answer = SAX_CALL(parser->content, SaxHandler, ignorableWhitespace, text + length, 0, trailing);
    if (!Go(parser, &answer)) return answer;
  }
  return SAX_OK;
}

int32_t Xml_HandleToken(SaxStepRecord* step, MarkupToken* token, SaxInput* input) {
  SaxParser* parser = step->parser;
  const int32_t caseFlag = CaseFlag(parser);
  const MemWindow* window = input->input.external ? input->input.external : &input->input.window;
  // These are the bytes still unread behind the token. They serve only the look-ahead that decides
  // whether trailing blanks stand before an end tag.
  const uint8_t* after = window->data ? window->data + window->read : nullptr;
  const int32_t afterLength = window->fill - window->read;
  const int32_t final = input->input.final;
  SaxBinding* lex = parser->lexical;
  int32_t answer = 0;
  switch (token->record.kind) {
    case MARKUP_START_TAG:
    case MARKUP_EMPTY_TAG: {
      answer = StartTag(parser, token, caseFlag);
      // An empty-element tag runs both halves on one token. A pause asked for in startElement has
      // become SAX_OK by now, so the matching endElement still follows.
      if (answer != SAX_OK || token->record.kind == MARKUP_START_TAG) return answer;
      return EndTag(parser, token->field[0], caseFlag);
    }
    case MARKUP_END_TAG: return EndTag(parser, token->field[0], caseFlag);
    case MARKUP_TEXT:
      return Xml_DeliverText(parser, token->field[0].bytes, token->field[0].length, after, afterLength, final);
    case MARKUP_REFERENCE: {
      const MarkupText& name = token->field[0];
      // Character references begin with "#" and get no entity events. Predefined names such as
      // "amp" do get them.
      const bool entity = name.length > 0 && name.bytes[0] != '#';
      if (entity) {
        answer = SAX_CALL(lex, SaxLexicalHandler, startEntity, name);
        if (!Go(parser, &answer)) return answer;
      }
      answer = Reference(parser, token, input, after, afterLength);
      if (answer != SAX_OK || !entity) return answer;
      answer = SAX_CALL(lex, SaxLexicalHandler, endEntity, name);
      Go(parser, &answer);
      return answer;
    }
    case MARKUP_PI:
      // The XML declaration is taken out here and does not reach the processingInstruction
      // callback.
      if (Same(token->field[0].bytes, token->field[0].length, "xml", 3, caseFlag))
        return XmlDecl(parser, token->field[1], caseFlag, static_cast<int32_t>(input->input.tag));
      answer = SAX_CALL(parser->content, SaxHandler, processingInstruction, Counted(token->field[0].bytes, token->field[0].length),
                        Counted(token->field[1].bytes, token->field[1].length));
      break;
    case MARKUP_COMMENT:
      {
        const SaxText text = Counted(token->field[0].bytes, token->field[0].length);
        answer = SAX_CALL(lex, SaxLexicalHandler, comment, text.bytes, 0, text.length);
      }
      break;
    case MARKUP_CDATA:
      answer = SAX_CALL(lex, SaxLexicalHandler, startCDATA);
      if (!Go(parser, &answer)) return answer;
      // The content goes through the same blank splitting and placement check as plain text, so a
      // section outside the root element is an error as well.
      answer = Xml_DeliverText(parser, token->field[0].bytes, token->field[0].bytes ? token->field[0].length : 0, after,
                               afterLength, final);
      if (answer != SAX_OK) return answer;
      answer = SAX_CALL(lex, SaxLexicalHandler, endCDATA);
      break;
    case MARKUP_DOCTYPE:
      answer = SAX_CALL(lex, SaxLexicalHandler, startDTD, Counted(token->field[0].bytes, token->field[0].length),
                        Counted(token->field[1].bytes, token->field[1].length),
                        Counted(token->field[2].bytes, token->field[2].length));
      if (!Go(parser, &answer)) return answer;
      answer = Doctype(parser, token->field[3], caseFlag);
      // A failure in the subset returns at once, so endDTD is sent only after every declaration
      // has been read.
      if (answer != SAX_OK) return answer;
      answer = SAX_CALL(lex, SaxLexicalHandler, endDTD);
      break;
    default: return SAX_OK;
  }
  // Shared exit for the cases that end with a callback: a pause is recorded and becomes 0, and
  // other answers are returned as they are.
  Go(parser, &answer);
  return answer;
}
