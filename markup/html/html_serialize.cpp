// The HTML node serialiser and the writers it shares with the XML serialiser.
//
// The output grows in one cursor, pinned for the whole walk, and the tree's text pool stays pinned
// meanwhile; node records are read into locals before anything is written, because growing the
// output may move the tree's pages.
#include "markup/html/html_serialize.h"

#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// Turns a subtree into HTML markup by stepping a tree walker through it and appending to one
// growing buffer. Ser_SerializeNode owns the buffer and the walk, WriteStep picks a writer by node
// kind, and WriteElement decides whether an element's tag shows. The walker reports a node with
// phase 1 on entering and phase 0 on leaving, which is where start and end tags come from. The
// writers return 1 for success, also when there is nothing to write, and 0 for a failed append,
// which ends the walk and frees the buffer.
constexpr int32_t kCaptionWrapperId = 18;
constexpr int32_t kCellWrapperId = 91;
constexpr int32_t kRowWrapperId = 98;

// An empty piece counts as success and never reaches the buffer, so callers can chain calls with
// && without testing lengths first.
int32_t Append(MemHandle buffer, BufCursor* cursor, const char* bytes, int32_t length) {
  return length > 0 ? Buf_AppendBytes(buffer, cursor, bytes, length) : 1;
}

template <int32_t N>
int32_t AppendLiteral(MemHandle buffer, BufCursor* cursor, const char (&text)[N]) {
  // N counts the literal's closing NUL, which must stay out of the output: "&quot;" has N = 7 and
  // appends 6 bytes.
  return Buf_AppendBytes(buffer, cursor, text, N - 1);
}

// Lengths of the characters of a text in the tree's charset (never less than one byte).
struct CharStepper {
  const uint8_t* bytes;
  int32_t length;
  CharsetId charset;
  // The offset must be the start of a character and below length. The minimum of 1 keeps the loops
  // that add the step to their offset moving forward.
  int32_t At(int32_t offset) const {
    const int32_t step = Cs_CharLength(bytes + offset, length - offset, charset);
    return step > 0 ? step : 1;
  }
};

// The offset of the first single-byte character c, or -1.
int32_t FindChar(const char* bytes, int32_t length, CharsetId charset, char c) {
  const CharStepper chars{reinterpret_cast<const uint8_t*>(bytes), length, charset};
  for (int32_t at = 0; at < length;) {
    const int32_t step = chars.At(at);
    // Only a one-byte character can match, so a byte inside a longer character that happens to
    // equal c is not taken for it.
    if (step == 1 && bytes[at] == c) return at;
    at += step;
  }
  return -1;
}

// Elements of these tree-building classes have no end tag (empty elements, base, col, frame,
// input, area, meta, link).
bool HasEndTag(int32_t treeClass) {
  switch (treeClass) {
    case 1: case 9: case 15: case 20: case 26: case 38: case 39: case 40: return false;
    // A tree class not listed above counts as having an end tag, so a new empty element must be
    // added here or Ser_AppendTag will close it.
    default: return true;
  }
}

// The value of an attribute: in double quotes unless it holds a double quote; then in single
// quotes, or, when it holds a single quote as well, in double quotes with each double quote as
// "&quot;" so that the markup reads back as the same value.
int32_t AppendAttrValue(DocTree* tree, const char* value, int32_t length, MemHandle buffer, BufCursor* cursor) {
  // A missing or empty value still writes ="", so the attribute does not end up as a bare name.
  if (!value || length <= 0) return AppendLiteral(buffer, cursor, "=\"\"");
  const CharsetId charset = Doc_StoredCharset(tree);
  if (FindChar(value, length, charset, '"') < 0) {
    return AppendLiteral(buffer, cursor, "=\"") && Append(buffer, cursor, value, length) &&
           AppendLiteral(buffer, cursor, "\"");
  }
  if (FindChar(value, length, charset, '\'') < 0) {
    return AppendLiteral(buffer, cursor, "='") && Append(buffer, cursor, value, length) &&
           AppendLiteral(buffer, cursor, "'");
  }
  // Both kinds of quote occur here. For a"b'c the first pass finds the double quote at 1, writes a
  // and &quot;, and moves to 2; the second finds none, writes b'c and stops, giving "a&quot;b'c".
  if (!AppendLiteral(buffer, cursor, "=\"")) return 0;
  for (int32_t at = 0; at < length;) {
    // The search starts at value + at, so the result is relative to at and doubles as the length
    // of the run before the quote.
    const int32_t quote = FindChar(value + at, length - at, charset, '"');
    const int32_t run = quote < 0 ? length - at : quote;
    if (!Append(buffer, cursor, value + at, run)) return 0;
    at += run;
    if (quote < 0) break;
    if (!AppendLiteral(buffer, cursor, "&quot;")) return 0;
    at++;
  }
  return AppendLiteral(buffer, cursor, "\"");
}

}  // namespace

// Copies unescaped stretches in one piece and breaks them only at &, < and >. For a<b the loop
// writes a and &lt; at offset 1 and sets runStart to 2, and the final append writes b. Quotes pass
// unchanged, which suits text but not attribute values.
int32_t Ser_AppendEscapedText(DocTree* tree, const char* bytes, int32_t length, MemHandle buffer, BufCursor* cursor,
                              int32_t raw) {
  if (raw) return Append(buffer, cursor, bytes, length);
  const CharStepper chars{reinterpret_cast<const uint8_t*>(bytes), length, Doc_StoredCharset(tree)};
  int32_t runStart = 0;
  for (int32_t at = 0; at < length;) {
    const int32_t step = chars.At(at);
    const char* entity = nullptr;
    int32_t entityLength = 0;
    if (step == 1) {
      switch (bytes[at]) {
        case '&': entity = "&amp;", entityLength = 5; break;
        case '<': entity = "&lt;", entityLength = 4; break;
        case '>': entity = "&gt;", entityLength = 4; break;
        default: break;
      }
    }
    if (entity) {
      if (!Append(buffer, cursor, bytes + runStart, at - runStart) || !Append(buffer, cursor, entity, entityLength))
        return 0;
      runStart = at + 1;
    }
    at += step;
  }
  return Append(buffer, cursor, bytes + runStart, length - runStart);
}

// The pool is locked around the append because Ser_AppendEscapedText needs bytes that stay put.
// Its result is kept in ok so that a failed append still reaches the unlock.
int32_t Ser_AppendNodeText(DocTree* tree, ArenaHandle node, MemHandle buffer, BufCursor* cursor, int32_t raw) {
  const DocTextPayload* payload = Doc_TextPayload(tree, node);
  if (!payload || payload->textLength == 0) return 1;
  const uint32_t offset = payload->textOffset;
  const int32_t length = static_cast<int32_t>(payload->textLength);
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const int32_t ok = Ser_AppendEscapedText(tree, pool + offset, length, buffer, cursor, raw);
  Mem_Unlock(tree->text.block);
  return ok;
}

int32_t Ser_WritePi(DocTree* tree, ArenaHandle node, MemHandle buffer, BufCursor* cursor, int32_t flags) {
  if (flags & (SER_TEXT_ONLY | SER_BARE_CDATA)) return 1;
  if (Doc_NodeKind(tree, node) != DOC_KIND_PI) return 1;
  // Copied whole, since the appends below may move the page the payload lies in.
  const DocPiPayload pi = *static_cast<const DocPiPayload*>(Tree_GetPayload(tree, node));
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  // A failed part stops the chain but not the unlock. The blank is written even when the data is
  // empty, giving <?target ?>.
  const int32_t ok = AppendLiteral(buffer, cursor, "<?") &&
                     Append(buffer, cursor, pool + pi.targetOffset, static_cast<int32_t>(pi.targetLength)) &&
                     AppendLiteral(buffer, cursor, " ") &&
                     Append(buffer, cursor, pool + pi.dataOffset, static_cast<int32_t>(pi.dataLength)) &&
                     AppendLiteral(buffer, cursor, "?>");
  Mem_Unlock(tree->text.block);
  return ok;
}

int32_t Ser_AppendAttributes(DocTree* tree, ArenaHandle firstChunk, MemHandle buffer, BufCursor* cursor) {
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, firstChunk)) return 1;
  int32_t ok = 1;
  AttrEntry* entry;
  const char* value;
  int32_t length;
  while (ok && Attr_IterNext(&iter, &entry, &value, &length)) {
    if (!Doc_EntryHasName(entry) || !entry->name.vocabulary) continue;
    const int32_t kind = entry->name.vocabulary->kind;
    // WriteElement applies the same vocabulary test to elements; the two must agree on which names
    // count as HTML.
    if (kind != 0 && kind != -1) continue;
    // The entry lies in tree memory that the appends may move, so the name is copied, and the copy
    // serves both the fetch and the release.
    const NameRef name = entry->name;
    NameText text;
    if (!Doc_GetRefName(&name, 0, &text)) continue;
    ok = AppendLiteral(buffer, cursor, " ") && Append(buffer, cursor, text.bytes, text.length);
    // Released before ok is looked at, so a fetched name is given back even when its append
    // failed.
    Doc_ReleaseRefName(&name, 0);
    if (ok) ok = AppendAttrValue(tree, value, length, buffer, cursor);
  }
  Attr_IterEnd(&iter);
  return ok;
}

// Writes a start tag with attributes when entering is set, otherwise an end tag. Without hasEndTag
// the leaving call writes nothing, and only then does selfClose matter: br ends in ">" or " />",
// while div ends in ">" either way.
int32_t Ser_AppendTag(DocTree* tree, ArenaHandle element, MemHandle buffer, BufCursor* cursor, int32_t entering,
                      int32_t hasEndTag, int32_t selfClose) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload) return 1;
  const NameRef name = payload->name;
  const ArenaHandle chunks = payload->firstChunk;
  if (!entering && !hasEndTag) return 1;
  NameText text;
  const int32_t named = Doc_GetRefName(&name, 1, &text);
  int32_t ok = Append(buffer, cursor, entering ? "<" : "</", entering ? 1 : 2) &&
               (!named || Append(buffer, cursor, text.bytes, text.length));
  if (named) Doc_ReleaseRefName(&name, 1);
  if (ok && entering) ok = Ser_AppendAttributes(tree, chunks, buffer, cursor);
  if (!ok) return 0;
  if (entering && !hasEndTag && selfClose) return AppendLiteral(buffer, cursor, " />");
  return AppendLiteral(buffer, cursor, ">");
}

namespace {

// One element step of the walk.
int32_t WriteElement(DocTree* tree, ArenaHandle node, int32_t phase, int32_t flags, MemHandle buffer,
                     BufCursor* cursor, TreeWalker* walker) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  const ElementTypeRecord* record = Doc_GetElementType(header, nullptr);
  const int32_t id = Doc_ElementId(record);
  const int32_t treeClass = record->treeClass;
  const NameVocabularyOps* vocabulary = reinterpret_cast<const DocElementPayload*>(header)->name.vocabulary;
  // A removed element takes its content with it, in every form.
  if (id == ELEMENT_REMOVED) {
    // Switching the walker to the leaving phase makes it pass over the children. This test stands
    // before the SER_TEXT_ONLY one, so removed text stays out of text-only output too.
    if (phase == 1) walker->phase = 0;
    return 1;
  }
  if (flags & SER_TEXT_ONLY) return 1;
  // Returning 1 drops only the tag. The walker still goes on to the children, so the content of
  // such an element is written; the same holds for the wrapper and viewer ids below.
  if (!vocabulary || (vocabulary->kind != 0 && vocabulary->kind != -1)) return 1;
  switch (id) {
    case kCaptionWrapperId:
    case kCellWrapperId:
    case kRowWrapperId:
    case ELEMENT_IGNORED:
    case ELEMENT_VIEWER_ROOT:
    case ELEMENT_VIEWER_SYSTEM:
    case ELEMENT_VIEWER_USER: return 1;
    case ELEMENT_FORM: return phase == 1 ? Ser_AppendTag(tree, node, buffer, cursor, 1, 1, 0) : 1;
    // Written on leaving the marker, the step by which Ser_SerializeNode recognises the end. When
    // the marker is that end and SER_OUTER is not set, the step is skipped and the end tag with
    // it.
    case ELEMENT_END_FORM: return phase == 0 ? AppendLiteral(buffer, cursor, "</form>") : 1;
    default: break;
  }
  return Ser_AppendTag(tree, node, buffer, cursor, phase, HasEndTag(treeClass) ? 1 : 0, flags & SER_SELF_CLOSE);
}

// A character-data node between two literals (raw text), or alone.
int32_t WriteDelimited(DocTree* tree, ArenaHandle node, MemHandle buffer, BufCursor* cursor, const char* open,
                       int32_t openLength, const char* close, int32_t closeLength) {
  // Raw is 1 because entities are not decoded inside comments and CDATA sections, so escaping
  // would change their text.
  return Append(buffer, cursor, open, openLength) && Ser_AppendNodeText(tree, node, buffer, cursor, 1) &&
         Append(buffer, cursor, close, closeLength);
}

int32_t WriteStep(DocTree* tree, ArenaHandle node, int32_t phase, int32_t flags, MemHandle buffer, BufCursor* cursor,
                  TreeWalker* walker) {
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  // A node at or past the limit writes nothing in either phase, but the walk still visits its
  // children, and they are tested on their own.
  if (!header || !header->nodeClass || header->sourceOffset >= tree->serialLimit) return 1;
  switch (header->nodeClass->kind) {
    case DOC_KIND_ELEMENT: return WriteElement(tree, node, phase, flags, buffer, cursor, walker);
    default: return Ser_WriteLeafNode(tree, node, header->nodeClass->kind, phase, flags, buffer, cursor);
  }
}

}  // namespace

int32_t Ser_WriteLeafNode(DocTree* tree, ArenaHandle node, int32_t kind, int32_t phase, int32_t flags, MemHandle buffer,
                          BufCursor* cursor) {
  switch (kind) {
    case DOC_KIND_TEXT: return phase == 1 ? Ser_AppendNodeText(tree, node, buffer, cursor, flags & SER_RAW_TEXT) : 1;
    case DOC_KIND_COMMENT:
      if (phase != 1 || (flags & SER_TEXT_ONLY)) return 1;
      return WriteDelimited(tree, node, buffer, cursor, "<!--", 4, "-->", 3);
    case DOC_KIND_CDATA:
      if (phase != 1) return 1;
      // SER_TEXT_ONLY is not tested for CDATA: the section stays, and only SER_BARE_CDATA takes
      // its delimiters away.
      if (flags & SER_BARE_CDATA) return Ser_AppendNodeText(tree, node, buffer, cursor, 1);
      return WriteDelimited(tree, node, buffer, cursor, "<![CDATA[", 9, "]]>", 3);
    case DOC_KIND_PI: return phase == 1 ? Ser_WritePi(tree, node, buffer, cursor, flags) : 1;
    default: return 1;
  }
}

int32_t Ser_SerializeNode(DocTree* tree, ArenaHandle node, ArenaHandle end, int32_t flags, MemHandle* text) {
  *text = nullptr;
  if (!end) {
    end = Doc_FormEndOf(tree, node);
    if (!end) end = node;
  }
  MemHandle buffer = Str_NewHandle("", 0, 0);
  if (!buffer) return -6;
  BufCursor cursor;
  Buf_Begin(buffer, &cursor, 0);
  Mem_Lock(tree->text.block);
  int32_t ok = 1;
  TreeWalker walker;
  Tree_WalkBegin(&walker, node, 1);
  // The walker is given no end node, so this loop has to stop it: on leaving end, when no node is
  // left, or on a failed append.
  while (ok) {
    ArenaHandle at;
    int32_t phase;
    Tree_WalkNext(&walker, tree, &at, &phase);
    if (!at) break;
    const bool last = at == end && phase == 0;
    // Without SER_OUTER, entering node and leaving end write nothing. For <b>hi</b> entering b is
    // skipped, the text is written, and leaving b breaks, giving hi; with SER_OUTER both tags are
    // written as well.
    if (!(flags & SER_OUTER) && (last || (at == node && phase == 1))) {
      if (last) break;
      continue;
    }
    ok = WriteStep(tree, at, phase, flags, buffer, &cursor, &walker);
    if (last) break;
  }
  // Success and failure both come through here, so the pool is unlocked and the cursor ended
  // before the buffer is freed or handed over.
  Mem_Unlock(tree->text.block);
  Buf_End(buffer, &cursor);
  if (!ok) {
    Mem_FreeHandle(buffer);
    return -6;
  }
  *text = buffer;
  return 0;
}
