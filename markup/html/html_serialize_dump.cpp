// The tree dump of the markup tools and tests: one line a node, "| " and two blanks a level, in
// the form of the common tree-construction test files; attributes one per line below their
// element, sorted by name; every element of the tree, the builder's own included. Text is written
// in UTF-8, a NUL as U+FFFD.
#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/html/html_serialize.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// Writes a whole document tree as an indented listing. Ser_DumpTree owns the buffer and the walk
// and keeps the depth; DumpNode puts out a node when the walker enters it, and DumpAttributes
// sorts an element's attributes in a scratch text. Output goes through a DumpWriter: Text converts
// tree text, while Bytes takes bytes that are ready to write. Its ok flag starts at 1 and turns 0
// on a failed append, after which further writes do nothing, so the steps need not test it one by
// one. The text pool must be locked before DumpNode runs.
struct DumpWriter {
  DocTree* tree;
  MemHandle buffer;
  BufCursor* cursor;
  CharsetId charset;  // the charset the tree's text is stored in; -1 or UTF-8: copied as they are
  int32_t ok;

  void Bytes(const char* bytes, int32_t length) {
    if (ok && length > 0) ok = Buf_AppendBytes(buffer, cursor, bytes, length);
  }
  template <int32_t N>
  void Literal(const char (&text)[N]) { Bytes(text, N - 1); }

  // Tree text in UTF-8 (bytes must be pinned).
  void Text(const char* bytes, int32_t length) {
    int32_t start = 0;
    // The loop runs one past the last byte so that the final run is flushed too. For the bytes a,
    // NUL, b it writes a and the replacement at 1, sets start to 2, and writes b when at reaches
    // 3.
    for (int32_t at = 0; at <= length && ok; at++) {
      if (at < length && bytes[at] != 0) continue;
      const int32_t run = at - start;
      if (run > 0) {
        if (charset < 0 || charset == CHARSET_UTF_8) Bytes(bytes + start, run);
        else ok = Buf_AppendConverted(buffer, cursor, bytes + start, run, CHARSET_UTF_8, charset, nullptr);
      }
      // Already UTF-8, so it goes out through Literal and is not converted with the runs around
      // it.
      if (at < length) Literal("\xEF\xBF\xBD");
      start = at + 1;
    }
  }
  // The atom is locked while it is read because Text needs pinned bytes. An absent atom writes
  // nothing.
  void AtomText(Atom atom) {
    if (!atom) return;
    Mem_Lock(atom);
    Text(Atom_Text(atom), Atom_Length(atom));
    Mem_Unlock(atom);
  }
  // Depth 0 gives "| " alone and depth 2 adds four blanks.
  void Indent(int32_t depth) {
    Literal("| ");
    for (int32_t i = 0; i < depth && ok; i++) Literal("  ");
  }
  // The name of a ref, with its namespace prefix.
  void Name(const NameRef* ref, int32_t isElement, ArenaHandle namespaceRecord) {
    if (Atom prefix = Doc_NamespacePrefix(tree, namespaceRecord)) {
      AtomText(prefix);
      Literal(":");
    }
    NameText text;
    if (!Doc_GetRefName(ref, isElement, &text)) return;
    Text(text.bytes, text.length);
    Doc_ReleaseRefName(ref, isElement);
  }
};

// The attribute lines of an element, sorted by name: written into a scratch text first.
void DumpAttributes(DumpWriter* out, ArenaHandle firstChunk, int32_t depth) {
  // An upper bound, since entries without a name are counted here but skipped below; n holds the
  // number of lines really filled.
  int32_t entries = 0;
  for (ArenaHandle chunk = firstChunk; chunk; chunk = Doc_NextChunk(out->tree, chunk))
    entries += Doc_ChunkPayload(out->tree, chunk)->count;
  if (entries == 0) return;
  // Each line is (start of name, end of name, end of line) in the scratch text.
  int32_t* lines = static_cast<int32_t*>(Mem_Alloc(static_cast<int32_t>(sizeof(int32_t)) * 3 * entries));
  MemHandle scratch = lines ? Str_NewHandle("", 0, 0) : nullptr;
  if (!scratch) {
    if (lines) Mem_Free(lines);
    out->ok = 0;
    return;
  }
  BufCursor cursor;
  Buf_Begin(scratch, &cursor, 0);
  // A second writer on the scratch text with its own ok, so names and values get the same
  // conversion as the rest of the dump.
  DumpWriter lineWriter{out->tree, scratch, &cursor, out->charset, 1};
  int32_t n = 0;
  AttrIter iter;
  if (Attr_IterBegin(&iter, out->tree, firstChunk)) {
    AttrEntry* entry;
    const char* value;
    int32_t length;
    while (lineWriter.ok && n < entries && Attr_IterNext(&iter, &entry, &value, &length)) {
      if (!Doc_EntryHasName(entry)) continue;
      const NameRef name = entry->name;
      const ArenaHandle record = entry->namespaceRecord;
      // Offsets are kept, not pointers, because the scratch text may move as it grows. With
      // class="x" and then id="y" the triples are 0, 5, 10 and 10, 12, 17.
      lines[3 * n] = cursor.length;
      lineWriter.Name(&name, 0, record);
      lines[3 * n + 1] = cursor.length;
      lineWriter.Literal("=\"");
      if (value) lineWriter.Text(value, length);
      lineWriter.Literal("\"\n");
      lines[3 * n + 2] = cursor.length;
      n++;
    }
    Attr_IterEnd(&iter);
  }
  // Taken only after the last line is written, as growing the scratch text may change the address.
  const char* text = cursor.address;
  // Insertion sort by name bytes (elements have few attributes).
  for (int32_t i = 1; i < n; i++) {
    // Copied out because the shifting below overwrites its slot. For b, c, a the last round moves
    // c and then b up one place and puts a in front.
    int32_t line[3] = {lines[3 * i], lines[3 * i + 1], lines[3 * i + 2]};
    int32_t j = i;
    for (; j > 0; j--) {
      const int32_t* other = lines + 3 * (j - 1);
      const int32_t order = Str_CompareCounted(text + other[0], other[1] - other[0], text + line[0], line[1] - line[0], 0);
      // Stopping on equality as well leaves attributes of the same name in the order they were
      // read.
      if (order <= 0) break;
      Str_MemMove(lines + 3 * j, other, static_cast<int32_t>(sizeof(int32_t)) * 3);
    }
    Str_MemMove(lines + 3 * j, line, static_cast<int32_t>(sizeof(line)));
  }
  // Only a failure is passed on, so an earlier failure in out is not cleared. The copying loop is
  // then skipped, but the scratch memory is still freed.
  if (!lineWriter.ok) out->ok = 0;
  for (int32_t i = 0; i < n && out->ok; i++) {
    out->Indent(depth);
    // The lines are already converted, so they are copied as bytes; sending them through Text
    // would convert them a second time.
    out->Bytes(text + lines[3 * i], lines[3 * i + 2] - lines[3 * i]);
  }
  Buf_End(scratch, &cursor);
  Mem_FreeHandle(scratch);
  Mem_Free(lines);
}

void DumpNode(DumpWriter* out, ArenaHandle node, int32_t depth) {
  DocTree* tree = out->tree;
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header || !header->nodeClass) return;
  const char* pool = static_cast<const char*>(tree->text.block->block);  // pinned by the caller
  switch (header->nodeClass->kind) {
    case DOC_KIND_ELEMENT: {
      // A copy, because the writes below may move the tree's pages and leave header stale. The
      // text and processing-instruction cases do the same.
      const DocElementPayload element = *reinterpret_cast<const DocElementPayload*>(header);
      out->Indent(depth);
      out->Literal("<");
      out->Name(&element.name, 1, element.namespaceRecord);
      out->Literal(">\n");
      // One level deeper than the element, so attributes line up with its children and stand
      // before them.
      DumpAttributes(out, element.firstChunk, depth + 1);
      return;
    }
    case DOC_KIND_TEXT:
    case DOC_KIND_COMMENT:
    case DOC_KIND_CDATA: {
      const DocTextPayload text = *reinterpret_cast<const DocTextPayload*>(header);
      const uint32_t kind = text.header.nodeClass->kind;
      out->Indent(depth);
      if (kind == DOC_KIND_TEXT) out->Literal("\"");
      else if (kind == DOC_KIND_COMMENT) out->Literal("<!-- ");
      else out->Literal("<![CDATA[");
      out->Text(pool + text.textOffset, static_cast<int32_t>(text.textLength));
      if (kind == DOC_KIND_TEXT) out->Literal("\"\n");
      else if (kind == DOC_KIND_COMMENT) out->Literal(" -->\n");
      else out->Literal("]]>\n");
      return;
    }
    case DOC_KIND_PI: {
      const DocPiPayload pi = *reinterpret_cast<const DocPiPayload*>(header);
      out->Indent(depth);
      out->Literal("<?");
      out->Text(pool + pi.targetOffset, static_cast<int32_t>(pi.targetLength));
      out->Literal(" ");
      out->Text(pool + pi.dataOffset, static_cast<int32_t>(pi.dataLength));
      out->Literal("?>\n");
      return;
    }
    default: return;
  }
}

void DumpDoctype(DumpWriter* out) {
  DocTree* tree = out->tree;
  if (!(tree->flags & DOC_TREE_DOCTYPE_SET) && !tree->doctypeName) return;
  out->Indent(0);
  out->Literal("<!DOCTYPE ");
  out->AtomText(tree->doctypeName);
  // Either identifier brings out both pairs of quotes, with the absent one empty: a system
  // identifier s alone gives <!DOCTYPE html "" "s">.
  if (tree->doctypePublicId || tree->doctypeSystemId) {
    out->Literal(" \"");
    out->AtomText(tree->doctypePublicId);
    out->Literal("\" \"");
    out->AtomText(tree->doctypeSystemId);
    out->Literal("\"");
  }
  out->Literal(">\n");
}

}  // namespace

int32_t Ser_DumpTree(DocTree* tree, MemHandle* text) {
  *text = nullptr;
  MemHandle buffer = Str_NewHandle("", 0, 0);
  if (!buffer) return -6;
  BufCursor cursor;
  Buf_Begin(buffer, &cursor, 0);
  DumpWriter out{tree, buffer, &cursor, Doc_StoredCharset(tree), 1};
  DumpDoctype(&out);
  Mem_Lock(tree->text.block);
  if (tree->root) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, tree->root, 1);
    // Entering the root raises this to 0 without writing a line, so the root's children start at
    // depth 0 and their children at 1.
    int32_t depth = -1;
    while (out.ok && !Tree_WalkAtEnd(&walker, tree->root, 0)) {
      ArenaHandle node;
      int32_t phase;
      Tree_WalkNext(&walker, tree, &node, &phase);
      if (!node) break;
      // Leaving a node only undoes the step its entry made. The two must stay paired, or the lines
      // that follow are indented wrongly.
      if (phase == 0) {
        depth--;
        continue;
      }
      if (node != tree->root) DumpNode(&out, node, depth);
      depth++;
    }
  }
  Mem_Unlock(tree->text.block);
  Buf_End(buffer, &cursor);
  if (!out.ok) {
    Mem_FreeHandle(buffer);
    return -6;
  }
  *text = buffer;
  return 0;
}
