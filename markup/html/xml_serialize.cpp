// The XML serialiser: the walk, the element and attribute writers and the namespace declarations.
//
// As in the HTML serialiser the output grows in one cursor and the text pool stays pinned for the
// walk; node records are read into locals before anything is written, since growing the output
// may move the tree's pages and the atoms' blocks.
#include "markup/html/xml_serialize.h"

#include <cstring>

#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// Turns a range of the document tree into XML text. Ser_SerializeXml steps a walker through the
// nodes and hands each visit to WriteStep, which sends elements to the tag writer and other nodes
// to Ser_WriteLeafNode. All writers append through one buffer and cursor, and share a stack of the
// namespace records declared by the open elements: entering an element pushes its declarations,
// leaving it pops them. The writers return 1 to go on, also when there was nothing to write, and 0
// on failure, which ends the walk and becomes -6.
int32_t Append(MemHandle buffer, BufCursor* cursor, const char* bytes, int32_t length) {
  return length > 0 ? Buf_AppendBytes(buffer, cursor, bytes, length) : 1;
}

// N counts the closing zero, which is not written: "</" has N = 3 and appends 2 bytes.
template <int32_t N>
int32_t AppendLiteral(MemHandle buffer, BufCursor* cursor, const char (&text)[N]) {
  return Buf_AppendBytes(buffer, cursor, text, N - 1);
}

// A text copied into a fixed block.
struct OwnedCopy {
  char* bytes = nullptr;
  int32_t length = 0;
  // Use once per object, since a second call would overwrite the pointer to the first block. The
  // copy has no closing zero; the extra byte keeps the request above zero for an empty text.
  bool Take(const char* from, int32_t n) {
    bytes = static_cast<char*>(Mem_Alloc(n + 1));
    if (!bytes) return false;
    if (n) memcpy(bytes, from, static_cast<size_t>(n));
    length = n;
    return true;
  }
  // Frees the block on every way out of the scope, the early error returns included.
  ~OwnedCopy() {
    if (bytes) Mem_Free(bytes);
  }
};

// An atom's text, copied out piece by piece: its block may move while the output grows.
int32_t AppendAtom(MemHandle buffer, BufCursor* cursor, Atom atom) {
  if (!atom) return 1;
  const int32_t length = Atom_Length(atom);
  char piece[128];
  // An atom of 300 bytes goes out as pieces of 128, 128 and 44.
  for (int32_t at = 0; at < length; at += static_cast<int32_t>(sizeof piece)) {
    const int32_t n = length - at < static_cast<int32_t>(sizeof piece) ? length - at : static_cast<int32_t>(sizeof piece);
    // Atom_Text is asked again for each piece, because the append before it may have moved the
    // block.
    memcpy(piece, Atom_Text(atom) + at, static_cast<size_t>(n));
    if (!Append(buffer, cursor, piece, n)) return 0;
  }
  return 1;
}

// Escapes a value for a quoted attribute: "&", "<", the quote, and tab, line feed and carriage
// return (as references, which attribute-value normalisation leaves alone). bytes stay pinned.
int32_t AppendEscapedValue(const char* bytes, int32_t length, CharsetId charset, char quote, MemHandle buffer,
                           BufCursor* cursor) {
  // Start of the bytes not yet written. Plain stretches are appended whole: for a&b, the "&" at 1
  // writes "a" and the entity and moves the start to 2, and the final append writes "b".
  int32_t runStart = 0;
  for (int32_t at = 0; at < length;) {
    int32_t step = Cs_CharLength(reinterpret_cast<const uint8_t*>(bytes) + at, length - at, charset);
    // Guarantees that the loop advances when no character length can be told.
    if (step <= 0) step = 1;
    const char* entity = nullptr;
    // Only a character of one byte can be markup; a byte inside a longer character may have the
    // same value as "&" or a quote and must pass unchanged.
    if (step == 1) {
      const char c = bytes[at];
      if (c == '&') entity = "&amp;";
      else if (c == '<') entity = "&lt;";
      else if (c == quote) entity = quote == '"' ? "&quot;" : "&apos;";
      else if (c == '\t') entity = "&#9;";
      else if (c == '\n') entity = "&#10;";
      else if (c == '\r') entity = "&#13;";
    }
    if (entity) {
      if (!Append(buffer, cursor, bytes + runStart, at - runStart) ||
          !Append(buffer, cursor, entity, static_cast<int32_t>(strlen(entity)))) {
        return 0;
      }
      runStart = at + 1;
    }
    at += step;
  }
  return Append(buffer, cursor, bytes + runStart, length - runStart);
}

// Steps by characters just as AppendEscapedValue does, so both agree on which bytes are quotes.
bool HasSingleByte(const char* bytes, int32_t length, CharsetId charset, char c) {
  for (int32_t at = 0; at < length;) {
    int32_t step = Cs_CharLength(reinterpret_cast<const uint8_t*>(bytes) + at, length - at, charset);
    if (step <= 0) step = 1;
    if (step == 1 && bytes[at] == c) return true;
    at += step;
  }
  return false;
}

// The value in double quotes, or in single quotes when it holds a double quote and no single one;
// the delimiting quote is escaped inside either way.
int32_t AppendXmlAttrValue(DocTree* tree, const char* value, int32_t length, MemHandle buffer, BufCursor* cursor) {
  // XML has no attribute without a value, so a missing one is written as an empty one.
  if (!value || length <= 0) return AppendLiteral(buffer, cursor, "=\"\"");
  const CharsetId charset = Doc_StoredCharset(tree);
  // The value say "hi" goes in single quotes with nothing to escape. If it also held an
  // apostrophe, double quotes would delimit it and the inner ones would become &quot;.
  const char quote =
      HasSingleByte(value, length, charset, '"') && !HasSingleByte(value, length, charset, '\'') ? '\'' : '"';
  const char open[2] = {'=', quote};
  return Append(buffer, cursor, open, 2) && AppendEscapedValue(value, length, charset, quote, buffer, cursor) &&
         Append(buffer, cursor, &quote, 1);
}

// Returns a copy, so the caller's fields survive a move of the tree's pages. A zero handle and the
// SER_NO_NAMESPACE marker have no payload to read and give an empty record.
DocNamespaceRecord ReadRecord(DocTree* tree, ArenaHandle record) {
  if (!record || record == SER_NO_NAMESPACE) return DocNamespaceRecord{nullptr, nullptr};
  return *static_cast<const DocNamespaceRecord*>(Tree_GetPayload(tree, record));
}

// The namespace name that the XML namespaces standard assigns to xmlns attributes.
constexpr char kXmlnsUri[] = "http://www.w3.org/2000/xmlns/";

// Goes by the namespace name alone, so it holds for both xmlns="..." and xmlns:p="..." attributes.
bool IsDeclarationRecord(DocTree* tree, ArenaHandle record) {
  const DocNamespaceRecord ns = ReadRecord(tree, record);
  return ns.name && Atom_EqualsBytes(ns.name, kXmlnsUri, static_cast<int32_t>(sizeof kXmlnsUri - 1));
}

bool IsReservedPrefix(Atom prefix) {
  return prefix && (Atom_EqualsBytes(prefix, "xml", 3) || Atom_EqualsBytes(prefix, "xmlns", 5));
}

// Compares handles, not texts, so it relies on records coming from Doc_InternNamespace.
bool OnStack(RecVector* stack, ArenaHandle record) {
  for (int32_t i = stack->count - 1; i >= 0; i--) {
    SerNamespaceEntry entry;
    Rec_VecGet(stack, i, &entry);
    if (entry.record == record) return true;
  }
  return false;
}

// The nearest declaration of the default namespace in scope: its namespace name, or null.
Atom DefaultInScope(DocTree* tree, RecVector* stack) {
  for (int32_t i = stack->count - 1; i >= 0; i--) {
    SerNamespaceEntry entry;
    Rec_VecGet(stack, i, &entry);
    // The marker stands for xmlns="": it hides any default declared further out, so the search
    // ends here.
    if (entry.record == SER_NO_NAMESPACE) return nullptr;
    const DocNamespaceRecord record = ReadRecord(tree, entry.record);
    if (!record.prefix && record.name) return record.name;
  }
  return nullptr;
}

// The entry carries its element, which is how Ser_WriteXmlElementTag knows what to pop on leaving.
// A push result of zero is a success too.
int32_t Push(RecVector* stack, ArenaHandle element, ArenaHandle record) {
  const SerNamespaceEntry entry{element, record};
  return Rec_VecPush(stack, &entry) >= 0 ? 1 : 0;
}

// "p:" for a record with a prefix.
int32_t AppendPrefix(DocTree* tree, ArenaHandle record, MemHandle buffer, BufCursor* cursor) {
  const DocNamespaceRecord ns = ReadRecord(tree, record);
  // An empty prefix counts as none, or the name would begin with a bare colon.
  if (!ns.prefix || Atom_Length(ns.prefix) == 0) return 1;
  return AppendAtom(buffer, cursor, ns.prefix) && AppendLiteral(buffer, cursor, ":");
}

int32_t AppendElementName(DocTree* tree, ArenaHandle node, MemHandle buffer, BufCursor* cursor) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  const NameRef name = payload->name;
  const ArenaHandle record = payload->namespaceRecord;
  if (!AppendPrefix(tree, record, buffer, cursor)) return 0;
  NameText text;
  if (!Doc_GetRefName(&name, 1, &text)) return AppendLiteral(buffer, cursor, "<UNKNOWN>");
  // The result is held until the name is released, so a failed append does not leave it locked.
  const int32_t ok = Append(buffer, cursor, text.bytes, text.length);
  Doc_ReleaseRefName(&name, 1);
  return ok;
}

// The element's own declarations (attributes in the declarations namespace) count as declared for
// the element: their records go on the stack before anything is written.
int32_t PushOwnDeclarations(DocTree* tree, ArenaHandle element, RecVector* stack) {
  for (ArenaHandle chunk = Doc_ElementPayload(tree, element)->firstChunk; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    const int32_t count = Doc_ChunkPayload(tree, chunk)->count;
    for (int32_t i = 0; i < count; i++) {
      const AttrEntry entry = Doc_ChunkPayload(tree, chunk)->entries[i];
      if (!Doc_EntryHasName(&entry) || !IsDeclarationRecord(tree, entry.namespaceRecord)) continue;
      // In xmlns:p the record has a prefix and the local name p is the prefix being declared; in a
      // plain xmlns the local name is no prefix, so nothing is copied.
      const bool prefixed = ReadRecord(tree, entry.namespaceRecord).prefix != nullptr;
      NameText local;
      if (!Doc_GetRefName(&entry.name, 0, &local)) continue;
      // Both texts are copied out so that the name and the text pool can be released before the
      // interning below.
      OwnedCopy prefix, uri;
      const bool copied = prefix.Take(local.bytes, prefixed ? local.length : 0);
      Doc_ReleaseRefName(&entry.name, 0);
      if (!copied) return 0;
      const char* base = static_cast<const char*>(Mem_Lock(tree->text.block));
      const bool hasValue = entry.valueOffset != ATTR_NO_VALUE && entry.valueLength > 0;
      const bool took = uri.Take(hasValue ? base + entry.valueOffset : "", hasValue ? entry.valueLength : 0);
      Mem_Unlock(tree->text.block);
      if (!took) return 0;
      // For example, xmlns="u" gives the record of u without a prefix, xmlns:p="u" that of u with
      // p, and xmlns="" keeps the marker.
      ArenaHandle record = SER_NO_NAMESPACE;
      if (uri.length > 0 || prefixed) {
        const NameText uriText{uri.bytes, uri.length}, prefixText{prefix.bytes, prefix.length};
        record = Doc_InternNamespace(tree, &uriText, prefixed ? &prefixText : nullptr);
        if (!record) return 0;
      }
      if (!Push(stack, element, record)) return 0;
    }
  }
  return 1;
}

}  // namespace

// Writes a declaration as an attribute, so it must be called while the start tag is still open. A
// record already on the stack, or one of the declarations namespace itself, needs none.
int32_t Ser_DeclareNamespace(DocTree* tree, ArenaHandle element, ArenaHandle record, MemHandle buffer,
                             BufCursor* cursor, RecVector* stack) {
  if (!record || OnStack(stack, record) || IsDeclarationRecord(tree, record)) return 1;
  const DocNamespaceRecord ns = ReadRecord(tree, record);
  // The "xml" prefix is bound without a declaration, and "xmlns" may never be declared.
  if (IsReservedPrefix(ns.prefix)) return 1;
  // Once pushed, the record is not declared again by later attributes of this element or by its
  // descendants.
  if (!Push(stack, element, record)) return 0;
  if (!ns.name) return 1;
  // A record of u with prefix p gives xmlns:p="u"; without a prefix it gives xmlns="u".
  int32_t ok = ns.prefix ? AppendLiteral(buffer, cursor, " xmlns:") && AppendAtom(buffer, cursor, ns.prefix)
                         : AppendLiteral(buffer, cursor, " xmlns");
  if (!ok || !AppendLiteral(buffer, cursor, "=\"")) return 0;
  // The name is copied out of its atom before escaping: the atom's block may move meanwhile.
  const int32_t length = Atom_Length(ns.name);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) return 0;
  memcpy(copy, Atom_Text(ns.name), static_cast<size_t>(length));
  // The result is kept so that the copy is freed whether or not the append succeeded.
  ok = AppendEscapedValue(copy, length, -1, '"', buffer, cursor);
  Mem_Free(copy);
  return ok && AppendLiteral(buffer, cursor, "\"");
}

// A prefix may be used before its declaration, as in p:a="1" xmlns:p="u": XML applies a
// declaration to the whole tag, whatever the attribute order.
int32_t Ser_WriteXmlAttrs(DocTree* tree, ArenaHandle element, MemHandle buffer, BufCursor* cursor, RecVector* stack) {
  const ArenaHandle firstChunk = Doc_ElementPayload(tree, element)->firstChunk;
  // Entries are named by chunk and position: the chunks may move while the output grows.
  for (ArenaHandle chunk = firstChunk; chunk; chunk = Doc_NextChunk(tree, chunk)) {
    const int32_t count = Doc_ChunkPayload(tree, chunk)->count;
    for (int32_t i = 0; i < count; i++) {
      const AttrEntry entry = Doc_ChunkPayload(tree, chunk)->entries[i];
      if (!Doc_EntryHasName(&entry)) continue;
      if (!AppendLiteral(buffer, cursor, " ") || !AppendPrefix(tree, entry.namespaceRecord, buffer, cursor)) return 0;
      // A default namespace declaration is named "xmlns" and has no prefix: its name is written as is.
      NameText text;
      int32_t ok = 1;
      if (Doc_GetRefName(&entry.name, 0, &text)) {
        ok = Append(buffer, cursor, text.bytes, text.length);
        Doc_ReleaseRefName(&entry.name, 0);
      } else {
        ok = AppendLiteral(buffer, cursor, "<UNKNOWN>");
      }
      if (!ok) return 0;
      // Holds the text pool in place while the value is read from it and the output grows.
      const char* base = static_cast<const char*>(Mem_Lock(tree->text.block));
      const bool hasValue = entry.valueOffset != ATTR_NO_VALUE;
      ok = AppendXmlAttrValue(tree, hasValue ? base + entry.valueOffset : nullptr,
                              hasValue ? static_cast<int32_t>(entry.valueLength) : 0, buffer, cursor);
      Mem_Unlock(tree->text.block);
      // For an xmlns attribute this writes nothing, since its record is in the declarations
      // namespace.
      if (!ok || !Ser_DeclareNamespace(tree, element, entry.namespaceRecord, buffer, cursor, stack)) return 0;
    }
  }
  return 1;
}

// Called twice for an element, on entering and on leaving, with the same stack and the same
// hasChildren. A node without an element payload is passed over.
int32_t Ser_WriteXmlElementTag(DocTree* tree, ArenaHandle node, int32_t entering, MemHandle buffer, BufCursor* cursor,
                               RecVector* stack, int32_t hasChildren) {
  if (!Doc_ElementPayload(tree, node)) return 1;
  if (entering) {
    if (!AppendLiteral(buffer, cursor, "<") || !AppendElementName(tree, node, buffer, cursor)) return 0;
    // Must come before the namespace checks below: they would otherwise write a declaration that
    // Ser_WriteXmlAttrs then writes again from the element's own attributes.
    if (!PushOwnDeclarations(tree, node, stack)) return 0;
    const ArenaHandle record = Doc_ElementPayload(tree, node)->namespaceRecord;
    const DocNamespaceRecord ns = ReadRecord(tree, record);
    // Without xmlns="" here the element would be read back as belonging to the outer default
    // namespace.
    if (!ns.name && !ns.prefix && DefaultInScope(tree, stack)) {
      // An element in no namespace below a default namespace declaration undeclares it.
      if (!Push(stack, node, SER_NO_NAMESPACE) || !AppendLiteral(buffer, cursor, " xmlns=\"\"")) return 0;
    } else if (!Ser_DeclareNamespace(tree, node, record, buffer, cursor, stack)) {
      return 0;
    }
    if (!Ser_WriteXmlAttrs(tree, node, buffer, cursor, stack)) return 0;
    return hasChildren ? AppendLiteral(buffer, cursor, ">") : AppendLiteral(buffer, cursor, " />");
  }
  // A childless element was already closed by " />", so only its stack entries remain to be
  // removed.
  if (hasChildren) {
    if (!AppendLiteral(buffer, cursor, "</") || !AppendElementName(tree, node, buffer, cursor) ||
        !AppendLiteral(buffer, cursor, ">")) {
      return 0;
    }
  }
  // Descendants have taken their entries off by now, so those of this node lie together on top.
  // With entries for a, a, b, leaving b pops one and leaving a pops two.
  while (stack->count > 0) {
    SerNamespaceEntry entry;
    Rec_VecGet(stack, stack->count - 1, &entry);
    if (entry.element != node) break;
    Rec_VecPop(stack);
  }
  return 1;
}

namespace {

int32_t WriteStep(DocTree* tree, ArenaHandle node, int32_t phase, int32_t flags, MemHandle buffer, BufCursor* cursor,
                  RecVector* stack) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  // Nodes whose source offset is at or past the tree's serialLimit are left out and the walk goes
  // on.
  if (!header || !header->nodeClass || header->sourceOffset >= tree->serialLimit) return 1;
  switch (header->nodeClass->kind) {
    case DOC_KIND_ELEMENT: {
      // Drops the tags only; the walker still visits the children.
      if (flags & SER_TEXT_ONLY) return 1;
      // Read afresh on both visits, so the tree must keep its children during the walk for the
      // start and end tags to match.
      const int32_t hasChildren = Tree_GetNode(tree, node)->firstChild != 0;
      return Ser_WriteXmlElementTag(tree, node, phase, buffer, cursor, stack, hasChildren);
    }
    default: return Ser_WriteLeafNode(tree, node, header->nodeClass->kind, phase, flags, buffer, cursor);
  }
}

}  // namespace

// Returns 0 with a new handle that the caller must free, or -6 with *text null. An end of zero
// means the start node itself.
int32_t Ser_SerializeXml(DocTree* tree, ArenaHandle start, ArenaHandle end, int32_t flags, MemHandle* text) {
  *text = nullptr;
  if (!end) end = start;
  RecVector stack;
  if (!Rec_VecInit(&stack, static_cast<int32_t>(sizeof(SerNamespaceEntry)))) return -6;
  MemHandle buffer = Str_NewHandle("", 0, 0);
  if (!buffer) {
    Arena_Destroy(&stack.arena);
    return -6;
  }
  BufCursor cursor;
  Buf_Begin(buffer, &cursor, 0);
  // Pinned for the whole walk; the writers' own locks nest inside this one.
  Mem_Lock(tree->text.block);
  int32_t ok = 1;
  TreeWalker walker;
  Tree_WalkBegin(&walker, start, 1);
  while (ok) {
    ArenaHandle at;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &at, &phase);
    if (!at) break;
    // The walk ends when end is left, not when it is entered, so its whole subtree is included.
    const bool last = at == end && phase == 0;
    // Without SER_OUTER both visits to the start node are skipped, which leaves its contents
    // alone. The end test is repeated here because this branch bypasses the one below.
    if (!(flags & SER_OUTER) && at == start) {
      if (last) break;
      continue;
    }
    ok = WriteStep(tree, at, phase, flags, buffer, &cursor, &stack);
    if (last) break;
  }
  // The unlock and Buf_End come before the result is tested, so they run after a failed walk too.
  Mem_Unlock(tree->text.block);
  Buf_End(buffer, &cursor);
  while (stack.count > 0) Rec_VecPop(&stack);
  // The arena is local to this call; a walk cut short can leave entries, which are popped first.
  Arena_Destroy(&stack.arena);
  if (!ok) {
    Mem_FreeHandle(buffer);
    return -6;
  }
  *text = buffer;
  return 0;
}
