/*
 * Turns XML parser events into one canonical byte form, in which equal content gives equal bytes:
 * sorted declarations and attributes, fixed escapes, explicit end tags. The Xc_ event functions
 * share an XmlCanon, whose two stacks remember the namespace bindings and xml: attributes of the
 * open elements, and append to its output while the depth is inside the chosen apex element. For
 * each element the prefix mappings must come first, then the start, the content and the end. A
 * failure sticks in the canon, so later output calls do nothing until Xc_Free.
 * Xc_CanonicalizeDocument drives the same functions from its own parser, with the root element as
 * apex.
 */
#include "widgetpkg/xml_canon.h"

#include <cstdio>
#include <cstring>

#include "markup/tree/doc_convert.h"

namespace {

constexpr int32_t kCharsetUtf8 = 35;
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Capacity counts units, not bytes, and doubles from 16: a need of 100 on an empty block goes 16,
// 32, 64, 128. The caller's pointer and capacity change only on success. The block may move, so
// pointers into it do not outlive a call.
bool Grow(void** block, int32_t* capacity, int32_t need, int32_t unit) {
  if (need <= *capacity) return true;
  int32_t grown = *capacity > 0 ? *capacity : 16;
  while (grown < need) {
    if (grown > (1 << 28)) return false;
    grown *= 2;
  }
  void* moved = *block ? Mem_Realloc(*block, grown * unit) : Mem_Alloc(grown * unit);
  if (!moved) return false;
  *block = moved;
  *capacity = grown;
  return true;
}

// Asks for one byte more than the text needs, so that the pool exists even when the first text is
// empty (the default namespace's prefix) and offsets can be added to a real pointer.
int32_t PoolAdd(CanonStack* stack, const uint8_t* bytes, int32_t length, int32_t* offset) {
  void* pool = stack->pool;
  if (!Grow(&pool, &stack->poolCapacity, stack->poolLength + length + 1, 1)) return XC_NO_MEMORY;
  stack->pool = static_cast<uint8_t*>(pool);
  *offset = stack->poolLength;
  // An empty text may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (length > 0) std::memcpy(stack->pool + stack->poolLength, bytes, static_cast<size_t>(length));
  stack->poolLength += length;
  return 0;
}

// Copies both texts into the pool, the name first and the value right after it. PopDepth relies on
// that order when it cuts the pool back to a record's name offset. Records hold offsets because
// the pool can move as it grows.
int32_t Push(CanonStack* stack, SaxText name, SaxText value, int32_t depth) {
  void* records = stack->records;
  if (!Grow(&records, &stack->capacity, stack->count + 1, static_cast<int32_t>(sizeof(CanonRecord))))
    return XC_NO_MEMORY;
  stack->records = static_cast<CanonRecord*>(records);
  CanonRecord r = {0, name.length, 0, value.length, depth};
  const int32_t mark = stack->poolLength;
  // The name may already be stored when the value fails, so the pool goes back to its mark and no
  // bytes without a record stay behind.
  if (PoolAdd(stack, name.bytes, name.length, &r.nameOffset) != 0 ||
      PoolAdd(stack, value.bytes, value.length, &r.valueOffset) != 0) {
    stack->poolLength = mark;
    return XC_NO_MEMORY;
  }
  stack->records[stack->count++] = r;
  return 0;
}

// Drops the records of elements at depth and below.
void PopDepth(CanonStack* stack, int32_t depth) {
  // Depths never decrease towards the top of the stack, so the loop can stop at the first
  // shallower record. Cutting the pool at the record's name offset drops its name and value
  // together.
  while (stack->count > 0 && stack->records[stack->count - 1].depth >= depth) {
    stack->poolLength = stack->records[stack->count - 1].nameOffset;
    stack->count--;
  }
}

void FreeStack(CanonStack* stack) {
  if (stack->records) Mem_Free(stack->records);
  if (stack->pool) Mem_Free(stack->pool);
  *stack = CanonStack{};
}

// The returned text points into the pool and is valid only until the next Push or PopDepth on that
// stack.
SaxText NameOf(const CanonStack* stack, const CanonRecord& r) { return {stack->pool + r.nameOffset, r.nameLength}; }
SaxText ValueOf(const CanonStack* stack, const CanonRecord& r) { return {stack->pool + r.valueOffset, r.valueLength}; }

bool Same(SaxText a, SaxText b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, static_cast<size_t>(a.length)) == 0);
}

// Byte order of two texts (UTF-8 byte order is code point order).
int32_t Compare(SaxText a, SaxText b) {
  // The shared length decides first and the shorter text wins a tie, so "a" sorts before "ab" and
  // an empty text before all others. With an empty side memcmp is skipped, so a null pointer is
  // accepted there.
  const int32_t n = a.length < b.length ? a.length : b.length;
  const int32_t c = n > 0 ? std::memcmp(a.bytes, b.bytes, static_cast<size_t>(n)) : 0;
  if (c != 0) return c;
  return a.length - b.length;
}

// The latest binding of prefix among records below limit, or -1.
int32_t FindBinding(const CanonStack* stack, SaxText prefix, int32_t limit) {
  for (int32_t i = limit - 1; i >= 0; i--)
    if (Same(NameOf(stack, stack->records[i]), prefix)) return i;
  return -1;
}

// True from the apex's start tag to its end tag. Depth 0 is no element, so an apexDepth of 0 means
// that no apex is open.
bool Writing(const XmlCanon* canon) { return canon->apexDepth > 0 && !canon->failed; }

// Once a failure is recorded this does nothing, which lets the callers write a whole tag piece by
// piece and look at the result once at the end.
void Put(XmlCanon* canon, const void* bytes, int32_t length) {
  if (canon->failed || length <= 0) return;
  void* out = canon->output;
  if (!Grow(&out, &canon->outputCapacity, canon->outputLength + length, 1)) {
    canon->failed = XC_NO_MEMORY;
    return;
  }
  canon->output = static_cast<uint8_t*>(out);
  std::memcpy(canon->output + canon->outputLength, bytes, static_cast<size_t>(length));
  canon->outputLength += length;
}

void PutText(XmlCanon* canon, const char* text) { Put(canon, text, static_cast<int32_t>(std::strlen(text))); }
void PutText(XmlCanon* canon, SaxText text) { Put(canon, text.bytes, text.length); }

// Escaped character data (attribute: 1 for an attribute value).
void PutEscaped(XmlCanon* canon, const uint8_t* bytes, int32_t length, bool attribute) {
  // Start of the bytes not yet written. Plain bytes are copied in runs: for "a<b", i = 1 writes
  // "a" and the entity, run becomes 2, and the last Put writes "b". Scanning bytes is enough for
  // UTF-8, since bytes of multi-byte characters are 0x80 or above and match no case.
  int32_t run = 0;
  for (int32_t i = 0; i < length; i++) {
    const char* entity = nullptr;
    switch (bytes[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = attribute ? nullptr : "&gt;"; break;
      case '"': entity = attribute ? "&quot;" : nullptr; break;
      // A reader turns literal tabs and line feeds in an attribute value into blanks, so they are
      // written as references there. In character data they survive as they are.
      case '\t': entity = attribute ? "&#x9;" : nullptr; break;
      case '\n': entity = attribute ? "&#xA;" : nullptr; break;
      // Escaped in both places, because a literal carriage return would be read back as a line
      // feed.
      case '\r': entity = "&#xD;"; break;
      default: break;
    }
    if (!entity) continue;
    Put(canon, bytes + run, i - run);
    PutText(canon, entity);
    run = i + 1;
  }
  Put(canon, bytes + run, length - run);
}

// One attribute of the start tag being written. The texts are borrowed from the parser's attribute
// list or the xmlAttrs pool, so the list must stay locked and the stack unchanged until the tag is
// out.
struct CanonAttr {
  SaxText uri;
  SaxText local;
  SaxText qualified;
  SaxText value;
};

struct CanonNamespace {
  SaxText prefix;
  SaxText uri;
};

// Stable, since an item moves only past items it is strictly less than. The cost grows with the
// square of the count, which suits the short lists of one start tag.
template <typename T, typename Less>
void InsertionSort(T* items, int32_t count, Less less) {
  for (int32_t i = 1; i < count; i++) {
    T item = items[i];
    int32_t j = i;
    for (; j > 0 && less(item, items[j - 1]); j--) items[j] = items[j - 1];
    items[j] = item;
  }
}

// Requires at least one character after the colon; CollectAttributes relies on this when it cuts
// four bytes off a remembered name.
bool IsXmlQualified(SaxText qualified) {
  return qualified.length > 4 && std::memcmp(qualified.bytes, "xml:", 4) == 0;
}

// The namespace declarations the element's start tag writes.
int32_t CollectNamespaces(XmlCanon* canon, bool apex, CanonNamespace** out, int32_t* count) {
  const CanonStack* ns = &canon->namespaces;
  *out = nullptr;
  *count = 0;
  if (ns->count == 0) return 0;
  // Each record yields at most one entry, so the stack's count bounds the list.
  auto* list = static_cast<CanonNamespace*>(Mem_Alloc(ns->count * static_cast<int32_t>(sizeof(CanonNamespace))));
  if (!list) return XC_NO_MEMORY;
  int32_t n = 0;
  for (int32_t i = ns->count - 1; i >= 0; i--) {
    const CanonRecord& r = ns->records[i];
    const SaxText prefix = NameOf(ns, r), uri = ValueOf(ns, r);
    if (apex) {
      // Every prefix in scope once, its latest binding; the empty default is not written.
      if (FindBinding(ns, prefix, ns->count) != i) continue;
      if (uri.length == 0) continue;
    } else {
      // The element's own records are on top of the stack, so the first record of another depth
      // ends them.
      if (r.depth != canon->depth) break;
      // Declared in this element: written where the parent's value differs.
      int32_t inherited = -1;
      for (int32_t k = i - 1; k >= 0; k--) {
        if (ns->records[k].depth < canon->depth && Same(NameOf(ns, ns->records[k]), prefix)) {
          inherited = k;
          break;
        }
      }
      // No outer binding counts as the empty value. An xmlns="" is therefore dropped when no
      // default namespace is in force, but written when it cancels an outer one.
      const SaxText before = inherited >= 0 ? ValueOf(ns, ns->records[inherited]) : SaxText{nullptr, 0};
      if (Same(before, uri)) continue;
    }
    list[n++] = CanonNamespace{prefix, uri};
  }
  InsertionSort(list, n, [](const CanonNamespace& a, const CanonNamespace& b) { return Compare(a.prefix, b.prefix) < 0; });
  *out = list;
  *count = n;
  return 0;
}

// The attributes the start tag writes, with the inherited xml: attributes on the apex.
int32_t CollectAttributes(XmlCanon* canon, SaxAttrList* attributes, bool apex, CanonAttr** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  const int32_t given = attributes && attributes->buffer ? Xml_AttrCount(attributes) : 0;
  const int32_t inherited = apex ? canon->xmlAttrs.count : 0;
  if (given + inherited == 0) return 0;
  auto* list = static_cast<CanonAttr*>(Mem_Alloc((given + inherited) * static_cast<int32_t>(sizeof(CanonAttr))));
  if (!list) return XC_NO_MEMORY;
  int32_t n = 0;
  for (int32_t i = 0; i < given; i++) {
    CanonAttr a = {};
    const Atom uri = Xml_GetAttrUri(attributes, i);
    if (uri) a.uri = SaxText{reinterpret_cast<const uint8_t*>(Atom_Text(uri)), Atom_Length(uri)};
    if (!Xml_GetAttrPart(attributes, i, &a.local.bytes, &a.local.length, 1) ||
        !Xml_GetAttrPart(attributes, i, &a.qualified.bytes, &a.qualified.length, 0) ||
        !Xml_GetAttrPart(attributes, i, &a.value.bytes, &a.value.length, 2))
      continue;
    list[n++] = a;
  }
  // The nearest ancestor's value of each xml: attribute the apex does not carry itself.
  const CanonStack* xa = &canon->xmlAttrs;
  // Walking from the newest record makes the nearest ancestor win, because a name already in the
  // list is skipped. With xml:lang "en" at depth 1 and "fr" at depth 2, an apex at depth 3 without
  // its own gets "fr".
  for (int32_t i = xa->count - 1; apex && i >= 0; i--) {
    const CanonRecord& r = xa->records[i];
    if (r.depth >= canon->depth) continue;
    const SaxText name = NameOf(xa, r);
    bool present = false;
    for (int32_t k = 0; k < n && !present; k++) present = Same(list[k].qualified, name);
    if (present) continue;
    list[n++] = CanonAttr{{reinterpret_cast<const uint8_t*>(kXmlNamespace), static_cast<int32_t>(sizeof kXmlNamespace - 1)},
                          {name.bytes + 4, name.length - 4}, name, ValueOf(xa, r)};
  }
  // The order is by namespace URI, then local name, not by the written prefix. Attributes without
  // a namespace have an empty URI and come first.
  InsertionSort(list, n, [](const CanonAttr& a, const CanonAttr& b) {
    const int32_t c = Compare(a.uri, b.uri);
    return c != 0 ? c < 0 : Compare(a.local, b.local) < 0;
  });
  *out = list;
  *count = n;
  return 0;
}

int32_t WriteStartTag(XmlCanon* canon, SaxText qualifiedName, SaxAttrList* attributes, bool apex) {
  CanonNamespace* namespaces = nullptr;
  CanonAttr* attrs = nullptr;
  int32_t nsCount = 0, attrCount = 0;
  // Both lists are complete before the first byte is written, so running out of memory here leaves
  // no half tag in the output.
  if (CollectNamespaces(canon, apex, &namespaces, &nsCount) != 0 ||
      CollectAttributes(canon, attributes, apex, &attrs, &attrCount) != 0) {
    if (namespaces) Mem_Free(namespaces);
    canon->failed = XC_NO_MEMORY;
    return XC_NO_MEMORY;
  }
  PutText(canon, "<");
  PutText(canon, qualifiedName);
  for (int32_t i = 0; i < nsCount; i++) {
    // The default namespace has an empty prefix, so it gets no colon and the next call writes
    // nothing.
    PutText(canon, namespaces[i].prefix.length > 0 ? " xmlns:" : " xmlns");
    PutText(canon, namespaces[i].prefix);
    PutText(canon, "=\"");
    PutEscaped(canon, namespaces[i].uri.bytes, namespaces[i].uri.length, true);
    PutText(canon, "\"");
  }
  for (int32_t i = 0; i < attrCount; i++) {
    PutText(canon, " ");
    PutText(canon, attrs[i].qualified);
    PutText(canon, "=\"");
    PutEscaped(canon, attrs[i].value.bytes, attrs[i].value.length, true);
    PutText(canon, "\"");
  }
  PutText(canon, ">");
  if (namespaces) Mem_Free(namespaces);
  if (attrs) Mem_Free(attrs);
  return canon->failed;
}

}  // namespace

void Xc_Init(XmlCanon* canon, int32_t wholeDocument) {
  *canon = XmlCanon{};
  canon->wholeDocument = wholeDocument != 0;
}

// Clears the whole-document choice as well, so the canon needs Xc_Init before it is used again.
void Xc_Free(XmlCanon* canon) {
  FreeStack(&canon->namespaces);
  FreeStack(&canon->xmlAttrs);
  if (canon->output) Mem_Free(canon->output);
  *canon = XmlCanon{};
}

int32_t Xc_PrefixMapping(XmlCanon* canon, SaxText prefix, SaxText uri) {
  if (canon->failed) return canon->failed;
  // The parser passes a declaration's value as written; it is converted here as an attribute
  // value is (references expanded, white space made blanks), so that the written form escapes the
  // characters themselves and reads back as the same value.
  uint8_t* expanded = nullptr;
  if (uri.length > 0) {
    CdataTemplate config;
    Doc_InitParseConfig(&config, nullptr);
    CdataFormatter converter;
    Doc_CopyParseConfig(&converter, &config, nullptr);
    const uint32_t options = converter.options[0];
    // The first call has no output buffer and gives the size to allocate; the second converts into
    // that buffer. If the bound is not positive, the value is kept as written.
    const int32_t bound = Conv_DecodeText(&converter, nullptr, uri.bytes, uri.length, -1, -1, options);
    if (bound > 0) {
      expanded = static_cast<uint8_t*>(Mem_Alloc(bound));
      if (!expanded) return canon->failed = XC_NO_MEMORY;
      const int32_t written = Conv_DecodeText(&converter, expanded, uri.bytes, uri.length, -1, -1, options);
      if (written >= 0) uri = SaxText{expanded, written};
    }
  }
  // Declared on the element that starts next.
  if (Push(&canon->namespaces, prefix, uri, canon->depth + 1) != 0) canon->failed = XC_NO_MEMORY;
  // Push has copied the bytes into the pool, so the buffer can go whether or not it succeeded.
  if (expanded) Mem_Free(expanded);
  return canon->failed;
}

int32_t Xc_StartElement(XmlCanon* canon, SaxText qualifiedName, SaxAttrList* attributes, int32_t apex) {
  if (canon->failed) return canon->failed;
  // Raised before anything else, so that it equals the depth the preceding prefix mappings were
  // recorded with.
  canon->depth++;
  const bool locked = attributes && attributes->buffer && Xml_LockAttrs(attributes);
  bool startsApex = false;
  // Only one apex is written per canon: an open one blocks a nested one, and finished blocks a
  // later one.
  if (canon->apexDepth == 0 && !canon->finished && (apex || (canon->wholeDocument && canon->depth == 1))) {
    canon->apexDepth = canon->depth;
    startsApex = true;
  }
  if (Writing(canon)) WriteStartTag(canon, qualifiedName, locked ? attributes : nullptr, startsApex);
  // Remember this element's xml: attributes for an apex below it.
  const int32_t count = locked ? Xml_AttrCount(attributes) : 0;
  // Recorded after the tag is written and also outside the apex, since an apex further down
  // inherits them. They go on the stack with this element's depth and leave it in Xc_EndElement.
  for (int32_t i = 0; i < count && !canon->failed; i++) {
    SaxText qualified, value;
    if (!Xml_GetAttrPart(attributes, i, &qualified.bytes, &qualified.length, 0) || !IsXmlQualified(qualified)) continue;
    if (!Xml_GetAttrPart(attributes, i, &value.bytes, &value.length, 2)) continue;
    if (Push(&canon->xmlAttrs, qualified, value, canon->depth) != 0) canon->failed = XC_NO_MEMORY;
  }
  if (locked) Xml_UnlockAttrs(attributes);
  return canon->failed;
}

int32_t Xc_EndElement(XmlCanon* canon, SaxText qualifiedName) {
  if (canon->failed) return canon->failed;
  if (Writing(canon)) {
    PutText(canon, "</");
    PutText(canon, qualifiedName);
    PutText(canon, ">");
    // Must follow the end tag: clearing apexDepth turns writing off.
    if (canon->depth == canon->apexDepth) {
      canon->apexDepth = 0;
      canon->finished = 1;
    }
  }
  // Runs for elements outside the apex too, and before the depth drops, so exactly this element's
  // bindings and xml: attributes go and its siblings do not see them.
  PopDepth(&canon->namespaces, canon->depth);
  PopDepth(&canon->xmlAttrs, canon->depth);
  if (canon->depth > 0) canon->depth--;
  return canon->failed;
}

int32_t Xc_Text(XmlCanon* canon, const uint8_t* text, int32_t length) {
  if (Writing(canon)) PutEscaped(canon, text, length, false);
  return canon->failed;
}

int32_t Xc_ProcessingInstruction(XmlCanon* canon, SaxText target, SaxText data) {
  // At depth 0 no apex is open, so this case and Writing exclude each other. Instructions outside
  // the root stand on their own lines: "<?a b?><r/><?c?>" becomes "<?a b?>", line feed, "<r></r>",
  // line feed, "<?c?>". Inside the apex no line feed is added.
  const bool outside = canon->wholeDocument && canon->depth == 0 && !canon->failed;
  if (!Writing(canon) && !outside) return canon->failed;
  if (outside && canon->finished) PutText(canon, "\n");
  PutText(canon, "<?");
  PutText(canon, target);
  if (data.length > 0) {
    PutText(canon, " ");
    PutText(canon, data);
  }
  PutText(canon, "?>");
  if (outside && !canon->finished) PutText(canon, "\n");
  return canon->failed;
}

// The result is never longer than the input, so length bytes are enough. A pair becomes one line
// feed and a lone carriage return another: "a\r\r\nb" gives "a\n\nb". Null means out of memory
// only, as empty input still gets a block; the caller frees it with Mem_Free.
uint8_t* Xc_NormalizeLineEnds(const uint8_t* bytes, int32_t length, int32_t* outLength) {
  *outLength = 0;
  auto* out = static_cast<uint8_t*>(Mem_Alloc(length > 0 ? length : 1));
  if (!out) return nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < length; i++) {
    if (bytes[i] == '\r') {
      out[n++] = '\n';
      if (i + 1 < length && bytes[i + 1] == '\n') i++;
    } else {
      out[n++] = bytes[i];
    }
  }
  *outLength = n;
  return out;
}

namespace {

// The user data behind both bindings, so content and lexical callbacks reach the same canon.
struct DocumentCanon {
  XmlCanon canon;
  int32_t invalid;
};

XmlCanon* CanonOf(SaxBinding* binding) { return &static_cast<DocumentCanon*>(binding->user)->canon; }

// Only running out of memory stops the parse from here.
int32_t Answer(int32_t code) { return code == XC_NO_MEMORY ? SAX_NO_MEMORY : SAX_OK; }

int32_t OnPrefix(SaxBinding* b, SaxText prefix, SaxText uri, int32_t) {
  return Answer(Xc_PrefixMapping(CanonOf(b), prefix, uri));
}
int32_t OnStart(SaxBinding* b, SaxText, SaxText, SaxText qualified, SaxAttrList* attributes) {
  return Answer(Xc_StartElement(CanonOf(b), qualified, attributes, 0));
}
int32_t OnEnd(SaxBinding* b, SaxText, SaxText, SaxText qualified) { return Answer(Xc_EndElement(CanonOf(b), qualified)); }
int32_t OnText(SaxBinding* b, const uint8_t* text, int32_t start, int32_t length) {
  return Answer(Xc_Text(CanonOf(b), text + start, length));
}
int32_t OnPi(SaxBinding* b, SaxText target, SaxText data) {
  return Answer(Xc_ProcessingInstruction(CanonOf(b), target, data));
}
int32_t OnDtd(SaxBinding* b, SaxText, SaxText, SaxText) {
  // A document type declaration is refused. The flag lets the caller report XC_INVALID whatever
  // code the stopped parse returns, unless memory ran out.
  static_cast<DocumentCanon*>(b->user)->invalid = 1;
  return SAX_FATAL;
}

// Everything one parse needs in a single zeroed block. The parts point at each other, so the block
// must stay in place until the parser is destroyed.
struct CanonParser {
  MarkupScannerOps scannerOps;
  SaxParserClass parserClass;
  SaxParser parser;
  SaxHandler handler;
  SaxLexicalHandler lexical;
  SaxBinding binding;
  SaxBinding lexicalBinding;
  SaxInput input;
  DocumentCanon state;
};

}  // namespace

int32_t Xc_CanonicalizeDocument(const uint8_t* bytes, int32_t length, uint8_t** out, int32_t* outLength) {
  *out = nullptr;
  *outLength = 0;
  if (!bytes || length < 0) return XC_FAILED;
  // A leading UTF-8 byte order mark is not content and must not reach the output.
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes += 3, length -= 3;
  int32_t normalizedLength = 0;
  // Done before parsing, so that a carriage return still found in the text comes from a character
  // reference and is written as one.
  uint8_t* normalized = Xc_NormalizeLineEnds(bytes, length, &normalizedLength);
  if (!normalized) return XC_NO_MEMORY;
  auto* p = static_cast<CanonParser*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(CanonParser))));
  if (!p) {
    Mem_Free(normalized);
    return XC_NO_MEMORY;
  }
  Xc_Init(&p->state.canon, 1);
  Xml_InitXmlScanner(&p->scannerOps);
  Xml_InitParser(&p->parserClass, &p->scannerOps.base);
  int32_t result = XC_NO_MEMORY;
  if (Xml_InitParserWithSource(&p->parser, &p->parserClass, &p->state)) {
    Xml_ClearHandler(&p->handler);
    p->handler.startPrefixMapping = OnPrefix;
    p->handler.startElement = OnStart;
    p->handler.endElement = OnEnd;
    p->handler.characters = OnText;
    // White space between elements is content in the canonical form, so it takes the same path as
    // other text.
    p->handler.ignorableWhitespace = OnText;
    p->handler.processingInstruction = OnPi;
    Xml_ClearLexicalHandler(&p->lexical);
    // The only lexical callback set here, so comments in the document leave nothing in the output.
    p->lexical.startDTD = OnDtd;
    Xml_BindHandler(&p->binding, &p->handler, &p->state);
    Xml_BindHandler(&p->lexicalBinding, &p->lexical, &p->state);
    p->parser.content = &p->binding;
    char name[64];
    std::snprintf(name, sizeof name, "%slexical-handler", kSaxPropertyPrefix);
    result = Xml_SetProperty(&p->parser, name, static_cast<int32_t>(std::strlen(name)),
                             reinterpret_cast<intptr_t>(&p->lexicalBinding)) == 0
                 ? 0
                 : XC_NO_MEMORY;
    if (result == 0) {
      Xml_OpenMemoryInput(&p->input, normalized, normalizedLength, kCharsetUtf8, 1);
      const int32_t code = Xml_Parse(&p->parser, &p->input, -1);
      Xml_CloseInput(&p->input);
      // The order matters: a callback that ran out of memory also stops the parse, so memory is
      // tested before the parse code. The last test catches a parse that ended without a complete
      // root element.
      if (p->state.canon.failed || code == SAX_STEP_NO_MEMORY) result = XC_NO_MEMORY;
      else if (p->state.invalid || code == SAX_STEP_FATAL) result = XC_INVALID;
      else if (code != 0 && code != SAX_STEP_ENDED) result = XC_FAILED;
      else if (!p->state.canon.finished) result = XC_INVALID;
    }
    Xml_DestroyParser(&p->parser);
  }
  if (result == 0) {
    *out = p->state.canon.output;
    *outLength = p->state.canon.outputLength;
    // The buffer now belongs to the caller; clearing the pointer keeps Xc_Free from releasing it.
    p->state.canon.output = nullptr;
    // Success always hands back a block to free, even for zero bytes.
    if (!*out && (*out = static_cast<uint8_t*>(Mem_Alloc(1))) == nullptr) result = XC_NO_MEMORY;
  }
  Xc_Free(&p->state.canon);
  Mem_Free(p);
  Mem_Free(normalized);
  return result;
}
