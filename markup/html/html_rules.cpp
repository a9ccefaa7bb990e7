// The insertion rules of the HTML tree builder: where each start and end tag goes, chosen by the
// element's tree-building class, with the end-of-element effects, the content model of a fragment
// context and the flattening of framesets into tables.
#include <cstring>

#include "foundation/containers/rec_array.h"
#include "markup/html/html_builder_internal.h"
#include "markup/markup_chars.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

// The first three bits are tested in HtmlFrameFacts::settings and SECOND_NOSCRIPT_RAW in
// settings2, so they must not be mixed in one test.
constexpr uint32_t FRAME_PLUGINS_OFF = 0x10;
constexpr uint32_t FRAME_FRAMES_OFF = 0x20;
constexpr uint32_t FRAME_IFRAMES_OFF = 0x40;
constexpr uint32_t SECOND_NOSCRIPT_RAW = 0x10000;
// Bits of framesetSwitch. SWITCH_FLATTEN turns the table conversion on; the other two shape its
// result: SWITCH_IFRAMES puts inline frames rather than links into the cells, and SWITCH_ROWS
// fills a row up to the column count before a new one starts.
constexpr uint32_t SWITCH_FLATTEN = 1;
constexpr uint32_t SWITCH_IFRAMES = 2;
constexpr uint32_t SWITCH_ROWS = 4;
const char kQuote[] = "\"";

HtmlBuilderState* St(DocParseSession* session) { return Html_State(session); }

const ElementTypeRecord* CurrentType(DocParseSession* session) {
  return Html_NodeType(session, St(session)->current);
}

bool Flattening(DocParseSession* session) { return (Html_BrowserFacts(session).framesetSwitch & SWITCH_FLATTEN) != 0; }

bool FramesOff(DocParseSession* session) { return (Html_FrameFacts(session).settings & FRAME_FRAMES_OFF) != 0; }

// Switches the scanner to a raw content model and records which element it belongs to. With flag
// false HTML_IN_RAW_TEXT stays as it was; Html_ElementClosed keeps the same split, using
// ResetModel for the classes that pass true and a plain model reset for classes 32 and 34.
void Raw(DocParseSession* session, const ElementTypeRecord* type, uint32_t model, bool flag) {
  HtmlBuilderState* st = St(session);
  Html_SetScannerModel(session, model);
  st->rawTextElement = static_cast<int16_t>(Doc_ElementId(type));
  if (flag) st->flags |= HTML_IN_RAW_TEXT;
}

// Undoes Raw with flag true: model 0 is ordinary markup and -1 means that no raw-text element is
// open.
void ResetModel(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  Html_SetScannerModel(session, 0);
  st->flags &= ~HTML_IN_RAW_TEXT;
  st->rawTextElement = -1;
}

// The nearest open element whose flags share a bit with the mask.
int32_t Nearest(DocParseSession* session, uint32_t mask, int32_t mode, const ElementTypeRecord** found) {
  return Html_FindOpen(session, nullptr, mask, HTML_FIND_BY_FLAGS | mode, found);
}

bool Open(DocParseSession* session, const ElementTypeRecord* type, const char* text, int32_t length, int32_t offset) {
  return Html_OpenElement(session, type, text, length, offset) != 0;
}

// An implied element has no attribute text, and offset -1 says that it has no place in the source.
bool OpenImplied(DocParseSession* session, const ElementTypeRecord* type) {
  return Html_OpenElement(session, type, nullptr, 0, -1) != 0;
}

// For elements without content. After the pop the new node is the last child of the current one,
// which is how the base, meta and link rules get it back.
bool OpenAndPop(DocParseSession* session, const ElementTypeRecord* type, const char* text, int32_t length,
                int32_t offset) {
  if (!Open(session, type, text, length, offset)) return false;
  Html_PopElements(session, 1);
  return true;
}

// Walks from the current node up through its parents; 0 when no table is open.
ArenaHandle InnermostTableNode(DocParseSession* session) {
  for (ArenaHandle n = St(session)->current; n; n = Html_Parent(session, n))
    if (Html_NodeType(session, n) == Html_Types().table) return n;
  return 0;
}

// Closes everything down to and including the nearest open element of the type. The check of found
// keeps the stack untouched when there is none.
void PopToInnermost(DocParseSession* session, const ElementTypeRecord* type) {
  const ElementTypeRecord* found = nullptr;
  const int32_t depth = Html_FindOpen(session, type, 0, 0, &found);
  if (found == type) Html_PopElements(session, depth);
}

// The value of an attribute of a node (raw text), or null.
const char* AttrValue(DocParseSession* session, ArenaHandle node, int32_t attrId, int32_t* length) {
  uint32_t offset = 0, valueLength = 0;
  DocTree* tree = session->tree;
  if (!Doc_FindElementAttr(tree, node, nullptr, attrId, 0, &offset, &valueLength) || offset == ATTR_NO_VALUE)
    return nullptr;
  *length = static_cast<int32_t>(valueLength);
  return static_cast<const char*>(Mem_Lock(tree->text.block)) + offset;
}

// The flattened table carries the frameset's own attributes, so its cols list gives the number of
// columns: commas plus one. For example "20%,*,100" has two commas and gives 3. Without a table or
// a cols value the answer is 1.
int32_t ColumnCount(DocParseSession* session) {
  const ArenaHandle table = InnermostTableNode(session);
  int32_t length = 0;
  const char* cols = table ? AttrValue(session, table, ATTR_COLS, &length) : nullptr;
  if (!cols) return 1;
  int32_t count = 1;
  for (int32_t i = 0; i < length; i++)
    if (cols[i] == ',') count++;
  Mem_Unlock(session->tree->text.block);
  return count;
}

// Counts direct children that have an element type, so text between the cells of a row does not
// add to the total.
int32_t ElementChildren(DocParseSession* session, ArenaHandle node) {
  DocTree* tree = session->tree;
  int32_t count = 0;
  for (ArenaHandle c = Tree_GetNode(tree, node)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling)
    if (Html_NodeType(session, c)) count++;
  return count;
}

// Opens the table, body and first row that stand for a frameset. The table gets the frameset's
// attribute text, which ColumnCount reads later. HTML_FRAMESET_DOC is set before the table opens
// because Html_AddGeneratedAttributes adds nothing without it.
bool OpenFlatTable(DocParseSession* session, const char* text, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  st->flags |= HTML_FRAMESET_DOC;
  if (!Open(session, t.table, text, length, offset) || !Open(session, t.tbody, "", 0, -1) ||
      !Open(session, t.tr, "", 0, -1))
    return false;
  st->openTables++;
  st->flags |= HTML_TRIM_AFTER_START;
  return true;
}

// Places a frameset or frame in the table layout. The outermost frameset becomes a table where it
// stands; anything later gets a cell of the innermost table, holding a nested table, an inline
// frame or a link.
bool Html_FlattenFrame(DocParseSession* session, const ElementTypeRecord* type, const char* text, int32_t length,
                  int32_t offset) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  const uint32_t sw = Html_BrowserFacts(session).framesetSwitch;
  if (type == t.frameset && st->openTables == 0) return OpenFlatTable(session, text, length, offset);
  // A cell can still be open here, since a nested frameset leaves its cell open and
  // Html_ElementClosed sets HTML_IN_CELL again when the inner table closes. It is popped so that
  // the row is current for the test below.
  if (st->flags & HTML_IN_CELL) {
    const ElementTypeRecord* found = nullptr;
    const int32_t depth = Nearest(session, EL_CELL, HTML_FIND_STOP_TABLE, &found);
    if (found && (found->flags & EL_CELL)) Html_PopElements(session, depth);
  }
  const ElementTypeRecord* row = CurrentType(session);
  // Without SWITCH_ROWS each new cell starts a row of its own. With it, a row is left once it
  // holds as many elements as there are columns: for cols "50%,50%" the first two frames find 0
  // and 1 children and stay, and the third finds 2 and starts a new row.
  if (row && (row->flags & EL_ROW) &&
      (!(sw & SWITCH_ROWS) || ElementChildren(session, st->current) >= ColumnCount(session))) {
    Html_PopElements(session, 1);
    if (!Open(session, t.tr, "", 0, -1)) return false;
  }
  if (!Open(session, t.td, "", 0, -1)) return false;
  st->flags |= HTML_IN_CELL;
  // The cell stays open around the nested table; the next frame after that table closes it.
  if (type == t.frameset) return OpenFlatTable(session, text, length, offset);
  // A frame: an inline frame or a link to it, alone in its cell.
  if (sw & SWITCH_IFRAMES) {
    if (!Open(session, t.iframe, text, length, offset)) return false;
  } else {
    if (!Open(session, t.a, text, length, offset)) return false;
    int32_t n = 0;
    // The link text is the frame's name, or its source when it has no name. The first lookup holds
    // no lock when it fails, so the second one can follow directly and one unlock is enough.
    const char* label = AttrValue(session, st->current, ATTR_NAME, &n);
    if (!label) label = AttrValue(session, st->current, ATTR_SRC, &n);
    if (label) {
      char copy[256];
      // The label is cut to 256 bytes and copied, so that the text block is unlocked before
      // Html_AppendText adds to the document's text. The copy has no terminator; n carries its
      // length.
      if (n > static_cast<int32_t>(sizeof copy)) n = static_cast<int32_t>(sizeof copy);
      std::memcpy(copy, label, static_cast<size_t>(n));
      Mem_Unlock(session->tree->text.block);
      if (n > 0 && !Html_AppendText(session, copy, n, 0, -1)) return false;
    }
  }
  // The first pop closes the inline frame or link and the second its cell, which leaves the row
  // current for the next frame.
  Html_PopElement(session);
  Html_PopElement(session);
  st->flags = (st->flags & ~HTML_IN_CELL) | 0x4040;
  return true;
}

// The open body element of the document (0 when none is open).
ArenaHandle OpenBody(DocParseSession* session) {
  // The walk goes on to the root rather than stopping at the first match, so with nested body
  // elements the outermost one is returned.
  ArenaHandle body = 0;
  for (ArenaHandle n = St(session)->current; n; n = Html_Parent(session, n))
    if (Html_NodeType(session, n) == Html_Types().body) body = n;
  return body;
}

// Whether the node holds an element or text other than white space.
bool HoldsContent(DocParseSession* session, ArenaHandle node) {
  DocTree* tree = session->tree;
  for (ArenaHandle c = Tree_GetNode(tree, node)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling) {
    const int32_t kind = Doc_NodeKind(tree, c);
    if (kind == DOC_KIND_ELEMENT || kind == DOC_KIND_RESERVED) return true;
    // Node kinds other than elements, reserved nodes, text and CDATA do not count as content, so a
    // body with just a comment can still give way to a frameset.
    if (kind != DOC_KIND_TEXT && kind != DOC_KIND_CDATA) continue;
    const DocTextPayload* payload = Doc_TextPayload(tree, c);
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    bool white = true;
    for (uint32_t i = 0; i < payload->textLength && white; i++)
      white = Markup_IsWhite(static_cast<uint8_t>(pool[payload->textOffset + i]));
    // Unlocked before the verdict is used, so neither way out of the loop keeps the lock. Text of
    // length 0 counts as white space.
    Mem_Unlock(tree->text.block);
    if (!white) return true;
  }
  return false;
}

// Starts a real, unflattened frameset document, either by opening a frameset after the head or by
// renaming an empty body in place. An ignored tag returns true; false is kept for failures.
bool Html_StartFrameset(DocParseSession* session, const char* text, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  // A frameset takes the place of a body only while the body holds nothing but white space; after
  // content the tag is ignored, so that the content stays in the body.
  ArenaHandle body = 0;
  if (st->flags & HTML_BODY_OPEN) {
    body = OpenBody(session);
    if (!body || HoldsContent(session, body)) return true;
  }
  if (!(st->flags & HTML_FRAMESET_DOC)) {
    st->flags |= HTML_FRAMESET_DOC;
    session->tree->flags |= DOC_TREE_FRAMESET_DOC;
    // HTML_KIND_REPORTED makes sure that the frame hears of the document kind at most once from
    // here.
    if (!(st->flags & HTML_KIND_REPORTED)) {
      st->flags |= HTML_KIND_REPORTED;
      FrameRecord* frame = Html_Frame(session);
      if (frame && !Frm_ReportDocumentKind(frame, 1)) return false;
    }
  }
  if (!(st->flags & HTML_HAS_HEAD) && !Html_EnsureHead(session, nullptr, 0, -1)) return false;
  if (!(st->flags & HTML_BODY_OPEN)) {
    // A head that is still current is closed first, or the frameset would be opened inside it.
    if (CurrentType(session) == t.head) Html_PopElements(session, 1);
    Html_LatchCharset(session);
    return Open(session, t.frameset, text, length, offset);
  }
  // The empty body opened by earlier tags becomes the frameset.
  NameRef ref{};
  // The new name is prepared before the old one is released, so a failure here leaves the body
  // with a valid name.
  if (!Doc_InitNameRef(&ref, Html_HandlerSlot(session, 0), t.frameset)) return false;
  DocElementPayload* payload = Doc_ElementPayload(session->tree, body);
  Doc_ReleaseNameRef(&payload->name);
  payload->name = ref;
  if (length > 0 && !Html_MergeAttributes(session, body, text, length)) return false;
  while (st->current != body && st->current) Html_PopElements(session, 1);
  // The node is no longer a body. HTML_FRAMESET_DOC, set above, takes over the job of keeping
  // Html_StartRules from implying a new body.
  st->flags &= ~HTML_BODY_OPEN;
  Html_LatchCharset(session);
  return true;
}

// Whether the element's content is parsed as markup (noembed, noframes and noscript).
bool MarkupContent(DocParseSession* session, const ElementTypeRecord* type) {
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  switch (type->treeClass) {
    case 41: return (facts.settings & FRAME_PLUGINS_OFF) != 0;
    case 42: return (facts.settings & FRAME_FRAMES_OFF) != 0;
    case 43: return facts.scriptsRefused && !(facts.settings2 & SECOND_NOSCRIPT_RAW);
    default: return false;
  }
}

// Gives content that stands in a table but outside a cell an implied wrapper that fits its place:
// xTd in a row, xTr in a row group, and xCaption directly in the table. Another open section, such
// as a column group, is popped before xCaption opens. Setting HTML_IN_CELL lets the content that
// follows share the wrapper instead of getting one each.
bool TableWrapper(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  const ElementTypeRecord* found = nullptr;
  const int32_t depth = Nearest(session, EL_SECTION | EL_ROW, HTML_FIND_STOP_TABLE, &found);
  const ElementTypeRecord* wrapper;
  if (found && found != t.table && (found->flags & EL_ROW)) {
    wrapper = t.xTd;
  } else if (found && found != t.table && (found->flags & EL_ROW_GROUP)) {
    wrapper = t.xTr;
  } else {
    if (found && found != t.table) Html_PopElements(session, depth);
    wrapper = t.xCaption;
  }
  if (!OpenImplied(session, wrapper)) return false;
  st->flags |= HTML_IN_CELL;
  return true;
}

// A null type matches none of the wrappers, so the result of a search that found nothing can be
// passed in.
bool IsWrapper(const ElementTypeRecord* type) {
  const HtmlKnownTypes& t = Html_Types();
  return type == t.xCaption || type == t.xTr || type == t.xTd;
}

// The start rule of the element's class: true, or false when memory ran out.
bool StartByClass(DocParseSession* session, const ElementTypeRecord* type, const char* text, int32_t length,
                  int32_t offset) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  // Taken once at the start; the cases below that open a table do not update it.
  const bool tables = st->openTables > 0;
  const ElementTypeRecord* found = nullptr;
  int32_t depth = 0;
  switch (type->treeClass) {
    // The name "image" is opened as img; the other elements of this class keep their own type.
    case 1: return OpenAndPop(session, type == Doc_FindElementRecord("image", 5) ? t.img : type, text, length, offset);
    case 2:
    case 3:
      if (!Open(session, type, text, length, offset)) return false;
      // A q element begins with a quotation mark as real text; Html_EndRules adds the closing one.
      return type != t.q || Html_AppendText(session, kQuote, 1, 0, -1);
    case 4:
      if (!Open(session, type, text, length, offset)) return false;
      Raw(session, type, MARKUP_MODE_RCDATA, true);
      return true;
    case 5: {
      // The check comes before anything is opened. Result -6 is passed up as a failure; -2 stops
      // the parse after this token and sets retake, and as no script element exists yet, handling
      // the tag again does not make a second one.
      const int32_t check = Html_CheckScripts(session);
      if (check == -6) return false;
      if (check == -2) {
        st->flags |= HTML_STOP_AFTER_TOKEN;
        st->retake = 1;
        return true;
      }
      if (!Open(session, type, text, length, offset)) return false;
      if (!Html_RegisterScript(session, st->current)) return false;
      Raw(session, type, MARKUP_MODE_RAWTEXT, true);
      return true;
    }
    case 6:
    case 44:
      if (!Open(session, type, text, length, offset)) return false;
      Raw(session, type, MARKUP_MODE_RAWTEXT, true);
      return true;
    case 7:
      // A fragment has no html, head or body of its own, so in fragment mode these tags are
      // accepted and ignored.
      return (st->flags & HTML_FRAGMENT_MODE) || Html_EnsureHtml(session, text, length, offset);
    case 8:
      return (st->flags & HTML_FRAGMENT_MODE) || Html_EnsureHead(session, text, length, offset);
    case 10:
      return (st->flags & HTML_FRAGMENT_MODE) || Html_EnsureBody(session, text, length, offset);
    case 9:
      if (!OpenAndPop(session, type, text, length, offset)) return false;
      return Html_HandleBase(session, Tree_LastChild(session->tree, st->current));
    case 11:
      // Links do not nest: with "one" in an open a, a second a tag closes the first, and the two
      // become siblings.
      depth = Html_FindOpenInScope(session, t.a, &found);
      if (found == t.a) Html_PopElements(session, depth);
      return Open(session, type, text, length, offset);
    case 12: {
      // A table start tag ends an open select. Html_StartRules lets t.table past its select filter
      // so that it can reach this step.
      if (st->flags & HTML_IN_SELECT) {
        depth = Html_FindOpen(session, t.select, 0, 0, &found);
        if (found == t.select) Html_PopElements(session, depth);
      }
      if (tables) {
        // Inside a real cell a table nests; elsewhere it closes the table it stands in and follows
        // it. HTML_IN_CELL alone cannot tell the two apart, because TableWrapper sets it as well,
        // so the enclosing element is checked for being a wrapper.
        bool close = !(st->flags & HTML_IN_CELL);
        if (!close) {
          Nearest(session, EL_CELL | EL_ROW | EL_SECTION, HTML_FIND_STOP_TABLE, &found);
          close = IsWrapper(found);
        }
        if (close) PopToInnermost(session, t.table);
      }
      if (!Open(session, type, text, length, offset)) return false;
      st->openTables++;
      // The new table has no cell yet, even when it stands in a cell of an outer one.
      // Html_ElementClosed restores the flag for the outer table.
      st->flags &= ~HTML_IN_CELL;
      return true;
    }
    case 13:
    case 14:
    case 16:
      if (!tables) return true;
      // A new section closes the one that is open, with whatever is inside it, but leaves the
      // table open. Class 13 then counts as a cell, so ordinary content goes straight into it
      // without a wrapper.
      depth = Nearest(session, EL_SECTION, HTML_FIND_STOP_TABLE, &found);
      if (found && found != t.table) Html_PopElements(session, depth);
      if (!Open(session, type, text, length, offset)) return false;
      if (type->treeClass == 13) st->flags |= HTML_IN_CELL;
      else st->flags &= ~HTML_IN_CELL;
      return true;
    case 15:
      if (!tables) return true;
      depth = Nearest(session, EL_SECTION, HTML_FIND_STOP_TABLE, &found);
      // An open column group is reused. Two col tags in a row directly in a table therefore share
      // one implied colgroup: the first opens it, OpenAndPop removes just the col, and the second
      // finds the group.
      if (found != t.colgroup) {
        if (found && found != t.table) Html_PopElements(session, depth);
        if (!OpenImplied(session, t.colgroup)) return false;
      }
      if (!OpenAndPop(session, type, text, length, offset)) return false;
      st->flags &= ~HTML_IN_CELL;
      return true;
    case 17:
      if (!tables) return true;
      // The search ends on the innermost row or section. An open row is popped, which leaves its
      // group; a row group is used as it is; a caption or column group is popped first. Where no
      // group remains, a tbody is implied, so a tr directly in a table becomes table, tbody, tr.
      depth = Nearest(session, EL_ROW | EL_SECTION, HTML_FIND_STOP_TABLE, &found);
      if (found == t.table || !found) {
        if (!OpenImplied(session, t.tbody)) return false;
      } else if (found->flags & EL_ROW) {
        Html_PopElements(session, depth);
      } else if (!(found->flags & EL_ROW_GROUP)) {
        Html_PopElements(session, depth);
        if (!OpenImplied(session, t.tbody)) return false;
      }
      st->flags &= ~HTML_IN_CELL;
      return Open(session, type, text, length, offset);
    case 18:
      if (!tables) return true;
      // Brings the stack to an open row before the cell opens. A previous cell is popped, an xTr
      // wrapper is replaced by a real tr, a row group gets a tr, and a bare table gets both tbody
      // and tr. The xTr test must come first, or the wrapper could be taken for an ordinary row or
      // cell by its flags.
      depth = Nearest(session, EL_CELL | EL_ROW | EL_SECTION, HTML_FIND_STOP_TABLE, &found);
      if (found == t.xTr) {
        Html_PopElements(session, depth);
        if (!OpenImplied(session, t.tr)) return false;
      } else if (found && found != t.table && (found->flags & EL_CELL)) {
        Html_PopElements(session, depth);
      } else if (found == t.table || !found) {
        if (!OpenImplied(session, t.tbody) || !OpenImplied(session, t.tr)) return false;
      } else if (found->flags & EL_ROW_GROUP) {
        if (!OpenImplied(session, t.tr)) return false;
      } else if (!(found->flags & EL_ROW)) {
        Html_PopElements(session, depth);
        if (!OpenImplied(session, t.tbody) || !OpenImplied(session, t.tr)) return false;
      }
      if (!Open(session, type, text, length, offset)) return false;
      st->flags |= HTML_IN_CELL;
      return true;
    case 19: {
      if (FramesOff(session)) return true;
      if (Flattening(session)) {
        // The flattened table is ordinary body content, so it needs a body to stand in.
        if (!(st->flags & HTML_BODY_OPEN) && !Html_EnsureBody(session, nullptr, 0, -1)) return false;
        return Html_FlattenFrame(session, type, text, length, offset);
      }
      if (st->flags & HTML_FRAMESET_DOC) {
        // Within a frameset document a further frameset is accepted directly inside another one
        // and ignored elsewhere.
        return CurrentType(session) != t.frameset || Open(session, type, text, length, offset);
      }
      if ((st->flags & (HTML_BODY_CONTENT | HTML_FRAGMENT_MODE))) return true;
      return Html_StartFrameset(session, text, length, offset);
    }
    case 20:
      if (FramesOff(session)) return true;
      if (Flattening(session)) return !tables || Html_FlattenFrame(session, type, text, length, offset);
      if ((st->flags & HTML_FRAMESET_DOC) && CurrentType(session) == t.frameset)
        return OpenAndPop(session, type, text, length, offset);
      return true;
    case 21:
      if (facts.settings & FRAME_IFRAMES_OFF) return true;
      // An open inline frame is closed before the flag is set, because Html_ElementClosed clears
      // HTML_IN_IFRAME for this class. While the flag is set, the start and end rules drop the
      // tags of other elements.
      Html_CloseElement(session, t.iframe, 0);
      if (!(st->flags & HTML_XML_SYNTAX)) st->flags |= HTML_IN_IFRAME;
      return Open(session, type, text, length, offset);
    case 22:
      // An open li is closed by the next one, so items become siblings. When the search ends on
      // another list element or on a table, the outer item stays open and the new one nests.
      depth = Nearest(session, EL_LIST, HTML_FIND_STOP_TABLE, &found);
      if (found == t.li) Html_PopElements(session, depth);
      return Open(session, type, text, length, offset);
    case 24:
      depth = Nearest(session, EL_DEFINITION_LIST, HTML_FIND_STOP_TABLE, &found);
      // Compared by class rather than by type, so the elements of this class close one another.
      // The end rule is stricter and wants the same type.
      if (found && found->treeClass == 24) Html_PopElements(session, depth);
      return Open(session, type, text, length, offset);
    case 25:
      // One form at a time: while st->form is set, a further form tag is ignored.
      if (st->form) return true;
      if (!tables || (st->flags & HTML_IN_CELL)) {
        if (!Open(session, type, text, length, offset)) return false;
        st->form = st->current;
        return true;
      }
      // In a table but outside a cell the form is opened and popped at once, so it does not
      // enclose the rows that follow. st->form still names it until the end tag clears it.
      if (!Open(session, type, text, length, offset)) return false;
      st->form = st->current;
      Html_PopElements(session, 1);
      return true;
    case 26: return OpenAndPop(session, type, text, length, offset);
    case 27:
      Html_CloseElement(session, t.button, 0);
      return Open(session, type, text, length, offset);
    case 28:
      // A legend needs an enclosing fieldset and is dropped without one. A second legend closes
      // one that is still open.
      depth = Nearest(session, EL_FIELDSET, 0, &found);
      if (!found || !(found->flags & EL_FIELDSET)) return true;
      if (found == t.legend) Html_PopElements(session, depth);
      return Open(session, type, text, length, offset);
    case 29:
      if (!(st->flags & HTML_IN_SELECT)) return true;
      depth = Html_FindOpen(session, t.select, 0, 0, &found);
      // One less than the depth keeps the select itself open. With select, optgroup and option on
      // the stack the depth is 3, and two elements are popped.
      if (found == t.select) Html_PopElements(session, depth - 1);
      return Open(session, type, text, length, offset);
    case 30:
      if (!(st->flags & HTML_IN_SELECT)) return true;
      depth = Nearest(session, EL_SELECT_CONTENT, HTML_FIND_STOP_SELECT, &found);
      if (!found || !(found->flags & EL_SELECT_CONTENT)) return true;
      if (found == t.option) Html_PopElements(session, depth);
      return Open(session, type, text, length, offset);
    case 31:
      if (st->flags & HTML_IN_SELECT) return true;
      if (!Open(session, type, text, length, offset)) return false;
      st->flags |= HTML_IN_SELECT;
      return true;
    case 32:
      if (!Open(session, type, text, length, offset)) return false;
      Raw(session, type, MARKUP_MODE_RCDATA, false);
      return true;
    case 33:
      if (!Open(session, type, text, length, offset)) return false;
      // No raw-text element is recorded, and neither Html_EndRules nor Html_ElementClosed has a
      // case for this class, so the rest of the input stays plain text.
      Html_SetScannerModel(session, MARKUP_MODE_PLAINTEXT);
      return true;
    case 34:
      if (!Open(session, type, text, length, offset)) return false;
      Raw(session, type, MARKUP_MODE_RAWTEXT, false);
      return true;
    case 35:
      if (!Open(session, type, text, length, offset)) return false;
      st->openPre++;
      return true;
    case 36:
      // Closed before the flag is set, for the same reason as an inline frame: the close of the
      // old element clears the flag. The map rule below keeps the same order.
      Html_CloseElement(session, t.applet, 0);
      st->flags |= HTML_IN_APPLET;
      return Open(session, type, text, length, offset);
    case 37:
      Html_CloseElement(session, t.map, 0);
      st->flags |= HTML_IN_MAP;
      return Open(session, type, text, length, offset);
    case 38:
      return !(st->flags & HTML_IN_MAP) || OpenAndPop(session, type, text, length, offset);
    case 39:
      if (!OpenAndPop(session, type, text, length, offset)) return false;
      return Html_HandleMeta(session, Tree_LastChild(session->tree, st->current));
    case 40:
      if (!OpenAndPop(session, type, text, length, offset)) return false;
      return Html_HandleLink(session, Tree_LastChild(session->tree, st->current));
    case 41:
    case 42:
    case 43: {
      if (type->treeClass == 43) {
        const int32_t check = Html_CheckScripts(session);
        if (check == -6) return false;
        if (check == -2) {
          st->flags |= HTML_STOP_AFTER_TOKEN;
          st->retake = 1;
          return true;
        }
      }
      if (!Open(session, type, text, length, offset)) return false;
      // When the content is not parsed as markup, it is kept as raw text up to the matching end
      // tag.
      if (!MarkupContent(session, type)) Raw(session, type, MARKUP_MODE_RAWTEXT, true);
      return true;
    }
    default: return Open(session, type, text, length, offset);
  }
}

}  // namespace

// The raw-text bits of the scanner's mode, or 0 for ordinary markup and when there is no scanner.
// Html_EndRules uses them to tell whether an end tag closes the raw element.
uint32_t Html_ContentModel(DocParseSession* session) {
  const MarkupScanner* scanner = reinterpret_cast<const MarkupScanner*>(St(session)->tokenizer);
  return scanner ? scanner->mode & MARKUP_MODE_RAW_ANY : 0;
}

void Html_SetScannerModel(DocParseSession* session, uint32_t model) {
  MarkupScanner* scanner = reinterpret_cast<MarkupScanner*>(St(session)->tokenizer);
  // Replaces just the content-model bits and keeps the other mode bits of the scanner, whatever
  // the caller passes.
  if (scanner) scanner->mode = (scanner->mode & ~MARKUP_MODE_RAW_ANY) | (model & MARKUP_MODE_RAW_ANY);
}

// Runs the steps in a fixed order: implied elements first, then wrappers, then the filters that
// drop a tag, and the class rule last. Returns 0 on failure and 1 otherwise, so a dropped tag also
// gives 1.
int32_t Html_StartRules(DocParseSession* session, const ElementTypeRecord* type, const MarkupToken* token,
                        const char* attributeText, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  const uint32_t flags = type->flags;
  // 1. Implied elements.
  if (!(st->flags & (HTML_BODY_OPEN | HTML_FRAMESET_DOC))) {
    if (!(st->flags & HTML_HAS_HTML) && !(flags & EL_HTML) && !Html_EnsureHtml(session, nullptr, 0, -1)) return 0;
    if (!(st->flags & HTML_HAS_HEAD) && !(flags & EL_HTML_OR_HEAD) && !Html_EnsureHead(session, nullptr, 0, -1))
      return 0;
    if (!(flags & EL_BEFORE_BODY) && !Html_EnsureBody(session, nullptr, 0, -1)) return 0;
  }
  const bool flatten = Flattening(session);
  if ((st->flags & HTML_FRAMESET_DOC) && !(flags & EL_FRAMESET_CONTENT) && !flatten) return 1;
  // 2. Table wrappers.
  if (st->openTables > 0 && !(st->flags & HTML_IN_CELL) && (!flatten || !(st->flags & HTML_FRAMESET_DOC)) &&
      (!(flags & EL_TABLE_PART) || type == t.script)) {
    if (!TableWrapper(session)) return 0;
  }
  // 3. Select and 4. inline frames.
  if ((st->flags & HTML_IN_SELECT) && !(flags & EL_SELECT_CONTENT) && type != t.table &&
      !(st->openTables > 0 && (flags & EL_TABLE_PART)))
    return 1;
  if ((st->flags & HTML_IN_IFRAME) && type != t.iframe) return 1;
  // 5. Body content and 6. an open p.
  if (flags & EL_BODY_CONTENT) {
    if (!Html_StartBodyContent(session)) return 0;
    Html_LatchCharset(session);
  }
  // Only a p that is the current node is closed: with an open b inside the p, this step leaves
  // both open. In quirks mode a table stays inside the p.
  if (((flags & EL_CLOSES_P) || (type == t.table && !(st->flags & HTML_QUIRKS))) &&
      Html_NodeType(session, st->current) == t.p)
    Html_CloseCurrent(session);
  // 7. By class.
  if (Doc_ElementId(type) == -1) {
    const char* name = reinterpret_cast<const char*>(token->field[0].bytes);
    int32_t nameLength = token->field[0].length;
    // With namespace processing the local name follows the prefix.
    for (int32_t i = 0; i < nameLength; i++) {
      // Cuts at the first colon. "svg:rect" has length 8 with the colon at index 3, which leaves
      // "rect" and a length of 4. Without HTML_NAMESPACES the whole name is kept.
      if (name[i] == ':' && (st->flags & HTML_NAMESPACES)) {
        name += i + 1;
        nameLength -= i + 1;
        break;
      }
    }
    return Html_OpenUnknownElement(session, name, nameLength, attributeText, length, offset);
  }
  if (!StartByClass(session, type, attributeText, length, offset)) return 0;
  // An open title remembers where its content began, to parse it again as markup when the title
  // never ends.
  if (type == t.title && !(st->flags & HTML_XML_SYNTAX) && offset >= 0 && Html_NodeType(session, st->current) == t.title)
    st->pendingTitleOffset = offset + token->record.length;
  return 1;
}

// Applies the filters of the start rules in the same order, but implies no ancestors and makes no
// wrappers. An end tag that has nothing to close returns 1, as a handled one does.
int32_t Html_EndRules(DocParseSession* session, const ElementTypeRecord* type, const MarkupToken* token) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& t = Html_Types();
  const uint32_t flags = type->flags;
  const bool flatten = Flattening(session);
  const bool tables = st->openTables > 0;
  // Read before anything is closed, because closing a raw element resets the model.
  const uint32_t model = Html_ContentModel(session);
  if ((st->flags & HTML_FRAMESET_DOC) && !(flags & EL_FRAMESET_CONTENT) && !flatten) return 1;
  // A form end tag passes even between cells, because it must still clear st->form.
  if (tables && !(st->flags & HTML_IN_CELL) && (!flatten || !(st->flags & HTML_FRAMESET_DOC)) &&
      !(flags & EL_TABLE_PART) && type != t.form)
    return 1;
  if ((st->flags & HTML_IN_SELECT) && !(flags & EL_SELECT_CONTENT) && type != t.table &&
      !(tables && (flags & EL_TABLE_PART)))
    return 1;
  if ((st->flags & HTML_IN_IFRAME) && type != t.iframe) return 1;
  const ElementTypeRecord* found = nullptr;
  int32_t depth = 0;
  switch (type->treeClass) {
    case 2:
    case 3:
    case 11:
    case 23:
    case 27:
    case 35:
      if (type == t.q) {
        // The closing quotation mark is added only when a q is open on this side of the nearest
        // table, and before the close, while the text still lands inside the element.
        Html_FindOpen(session, type, 0, HTML_FIND_STOP_TABLE, &found);
        if (found == type && !Html_AppendText(session, kQuote, 1, 0, -1)) return 0;
      }
      Html_CloseElement(session, type, 0);
      return 1;
    case 4:
      if (model != MARKUP_MODE_RCDATA) return 1;
      // The title is read from the current node, so this must come before the close. A title end
      // tag met outside RCDATA text closes nothing.
      if (!Html_SetDocumentTitle(session, st->current)) return 0;
      Html_CloseCurrent(session);
      return 1;
    case 5: {
      if (model != MARKUP_MODE_RAWTEXT) return 1;
      st->flags &= ~HTML_IN_HEAD_ONLY;
      // The handle is kept because the close moves st->current. The script runs after its element
      // is closed, and the result of the run becomes the result of the rule.
      const ArenaHandle element = st->current;
      Html_CloseCurrent(session);
      return Html_RunScriptElement(session, element);
    }
    case 6: {
      if (model != MARKUP_MODE_RAWTEXT) return 1;
      const ArenaHandle element = st->current;
      // Unlike a script, a style is handled while its element is still open.
      if (!Html_HandleStyle(session, element)) return 0;
      Html_CloseCurrent(session);
      return 1;
    }
    case 12:
      if (!tables) return 1;
      PopToInnermost(session, t.table);
      return 1;
    case 13:
    case 14:
    case 16:
    case 17:
    case 18:
      if (!tables) return 1;
      Html_CloseElement(session, type, 0);
      return 1;
    case 19:
      if (FramesOff(session)) return 1;
      if (!flatten) {
        if ((st->flags & HTML_FRAMESET_DOC) && Html_NodeType(session, st->current) == t.frameset)
          Html_CloseCurrent(session);
        return 1;
      }
      // A flattened frameset is a table on the stack, so its end tag closes the innermost table.
      if (tables) PopToInnermost(session, t.table);
      return 1;
    case 21:
      if (Html_FrameFacts(session).settings & FRAME_IFRAMES_OFF) return 1;
      // In XML syntax the start tag sets no inline-frame flag; its end tag still closes the frame.
      if ((st->flags & HTML_IN_IFRAME) || (st->flags & HTML_XML_SYNTAX)) PopToInnermost(session, t.iframe);
      return 1;
    case 22:
      depth = Nearest(session, EL_LIST, HTML_FIND_STOP_TABLE, &found);
      if (found == t.li) Html_PopElements(session, depth);
      return 1;
    case 24:
      depth = Nearest(session, EL_DEFINITION_LIST, 0, &found);
      if (found == type) Html_PopElements(session, depth);
      return 1;
    case 25: {
      // An endForm element marks where the end tag stood, even when no form is open. The form
      // itself is closed only in a cell or outside tables; between cells the start rule has
      // already popped it.
      st->form = 0;
      const int32_t offset = Html_SourceOffset(session, token->record.start);
      if (!Html_OpenElement(session, t.endForm, nullptr, 0, offset)) return 0;
      Html_PopElement(session);
      if (!tables || (st->flags & HTML_IN_CELL)) Html_CloseElement(session, t.form, 0);
      return 1;
    }
    case 28:
      depth = Nearest(session, EL_FIELDSET, 0, &found);
      if (found == t.legend) Html_PopElements(session, depth);
      return 1;
    case 29:
    case 30:
      if (!(st->flags & HTML_IN_SELECT)) return 1;
      // The search stops at the select, so an end tag inside it cannot close anything outside.
      Html_CloseElement(session, type, HTML_FIND_STOP_SELECT);
      return 1;
    case 31:
      if (!(st->flags & HTML_IN_SELECT)) return 1;
      PopToInnermost(session, t.select);
      return 1;
    case 32:
      if (model == MARKUP_MODE_RCDATA) Html_CloseCurrent(session);
      return 1;
    case 34:
      if (model == MARKUP_MODE_RAWTEXT) Html_CloseCurrent(session);
      return 1;
    case 36:
      if (st->flags & HTML_IN_APPLET) PopToInnermost(session, t.applet);
      return 1;
    case 37:
      if (st->flags & HTML_IN_MAP) Html_CloseElement(session, t.map, 0);
      return 1;
    case 41:
    case 42:
    case 43:
      if (type->treeClass == 43) {
        const int32_t check = Html_CheckScripts(session);
        if (check == -6) return 0;
        if (check == -2) {
          st->flags |= HTML_STOP_AFTER_TOKEN;
          st->retake = 1;
          return 1;
        }
      }
      // Markup content may have left other elements open inside, so the element is looked up by
      // type. With raw text it is the current node itself.
      if (MarkupContent(session, type)) {
        Html_CloseElement(session, type, 0);
      } else if (model == MARKUP_MODE_RAWTEXT) {
        Html_CloseCurrent(session);
      }
      return 1;
    case 44:
      if (model != MARKUP_MODE_RAWTEXT) return 1;
      // The text pieces are joined into one while the element is still current.
      Doc_MergeTextChildren(session->tree, st->current);
      Html_CloseCurrent(session);
      return 1;
    case 46: {
      const DocNodeHeader* header = Doc_NodeHeader(session->tree, st->current);
      const DocElementPayload* payload = Doc_ElementPayload(session->tree, st->current);
      // Only the current node is compared, so an unknown element with something still open inside
      // it is not closed by its end tag. The prefix is cut as in the start rules, or the stored
      // local name would not match.
      if (!header || !payload || Html_NodeType(session, st->current) != &DOC_UNKNOWN_ELEMENT) return 1;
      const char* name = reinterpret_cast<const char*>(token->field[0].bytes);
      int32_t nameLength = token->field[0].length;
      for (int32_t i = 0; i < nameLength; i++) {
        if (name[i] == ':' && (st->flags & HTML_NAMESPACES)) {
          name += i + 1;
          nameLength -= i + 1;
          break;
        }
      }
      if (Doc_NameRefMatches(&payload->name, name, nameLength, -1, 1)) Html_CloseCurrent(session);
      return 1;
    }
    default: return 1;
  }
}

// Undoes the parse state that the start rules set for an element, so each flag, counter or scanner
// model set there needs its counterpart here. A null type is ignored.
void Html_ElementClosed(DocParseSession* session, const ElementTypeRecord* type) {
  HtmlBuilderState* st = St(session);
  if (!type) return;
  switch (type->treeClass) {
    case 4:
      // The title did end, so its content needs no second parse as markup.
      st->pendingTitleOffset = -1;
      ResetModel(session);
      break;
    case 5:
    case 6:
    case 44: ResetModel(session); break;
    case 12:
      // An inner table is taken to stand in a cell of the outer one: going from 2 to 1 sets
      // HTML_IN_CELL, and going from 1 to 0 clears it.
      if (st->openTables > 0) st->openTables--;
      if (st->openTables > 0) st->flags |= HTML_IN_CELL;
      else st->flags &= ~HTML_IN_CELL;
      break;
    case 13:
    case 14:
    case 16:
    case 17:
    case 18: st->flags &= ~HTML_IN_CELL; break;
    case 21:
      if (!(st->flags & HTML_XML_SYNTAX)) st->flags &= ~HTML_IN_IFRAME;
      break;
    case 31: st->flags &= ~HTML_IN_SELECT; break;
    case 32:
    case 34:
      // ResetModel is not used here: these classes did not set HTML_IN_RAW_TEXT, so it is left
      // alone.
      Html_SetScannerModel(session, 0);
      st->rawTextElement = -1;
      break;
    case 35:
      if (st->openPre > 0) st->openPre--;
      break;
    case 36: st->flags &= ~HTML_IN_APPLET; break;
    case 37: st->flags &= ~HTML_IN_MAP; break;
    case 41:
    case 42:
    case 43:
      if (!MarkupContent(session, type)) ResetModel(session);
      break;
    default: break;
  }
}

// Sets how the scanner reads a fragment, as if its context element had just been opened. A nonzero
// mode forces plain text whatever the context; no context, or one without a special class, gives
// ordinary markup.
void Html_SetContentModel(DocParseSession* session, const ElementTypeRecord* contextType, int32_t mode) {
  HtmlBuilderState* st = St(session);
  uint32_t model = 0;
  if (mode != 0) {
    model = MARKUP_MODE_PLAINTEXT;
  } else if (contextType) {
    switch (contextType->treeClass) {
      case 4:
      case 32: model = MARKUP_MODE_RCDATA; break;
      case 5:
      case 6:
      case 34:
      case 44: model = MARKUP_MODE_RAWTEXT; break;
      case 33: model = MARKUP_MODE_PLAINTEXT; break;
      case 41:
      case 42:
      case 43: model = MarkupContent(session, contextType) ? 0u : uint32_t{MARKUP_MODE_RAWTEXT}; break;
      default: break;
    }
  }
  Html_SetScannerModel(session, model);
  // Both of these models come from the switch above, so contextType is not null here. Plain text
  // has no end tag to wait for and records no element.
  if (model == MARKUP_MODE_RCDATA || model == MARKUP_MODE_RAWTEXT)
    st->rawTextElement = static_cast<int16_t>(Doc_ElementId(contextType));
}

// Adds attributes to the a, iframe, table and td elements of a flattened frameset document. The
// choice goes by type alone, so an author's own table in such a document gets them too. Returns 0
// when memory ran out and 1 otherwise.
int32_t Html_AddGeneratedAttributes(DocParseSession* session, const ElementTypeRecord* type) {
  HtmlBuilderState* st = St(session);
  const uint32_t sw = Html_BrowserFacts(session).framesetSwitch;
  if (!(sw & SWITCH_FLATTEN) || !(st->flags & HTML_FRAMESET_DOC) || !type) return 1;
  const HtmlKnownTypes& t = Html_Types();
  HtmlAttrCollector* collector = &st->attributes;
  auto add = [&](const char* name, const char* value, int32_t length) {
    const AttrTypeRecord* record = Doc_FindAttrRecord(name, static_cast<int32_t>(std::strlen(name)));
    // A name without a record is skipped and counts as success; only -6 from the collector is a
    // failure.
    if (!record) return true;
    return Html_CollectorAdd(collector, nullptr, Doc_RecordId(record), value, length) != -6;
  };
  auto put = [&](const char* name, const char* value) {
    return add(name, value, static_cast<int32_t>(std::strlen(value)));
  };
  if (type == t.a) {
    for (int32_t i = 0; i < collector->entries.count; i++) {
      HtmlCollectedAttr entry;
      // The link that stands for a frame needs an href, which is copied from its src. Names from
      // an interned vocabulary are passed over before the cast to AttrTypeRecord. The loop returns
      // straight after the add, so it does not go on over a list that has just changed.
      Rec_VecGet(&collector->entries, i, &entry);
      if (entry.name.name && entry.name.vocabulary && !(entry.name.vocabulary->flags & VOCAB_INTERNED) &&
          Doc_RecordId(reinterpret_cast<const AttrTypeRecord*>(entry.name.name)) == ATTR_SRC)
        return add("href", entry.value ? entry.value : "", entry.valueLength) ? 1 : 0;
    }
    return 1;
  }
  if (type == t.iframe) return put("width", "100%") && put("height", "50%") ? 1 : 0;
  if (type == t.table)
    return put("width", "100%") && put("border", "1") && put("frame", "void") && put("rules", "all") &&
                   put("cellspacing", "0")
               ? 1
               : 0;
  // The coloured cell goes with the link form of a frame; with SWITCH_IFRAMES the cell is left
  // plain.
  if (type == t.td && !(sw & SWITCH_IFRAMES))
    return put("style", "background-color: #ccf0ff; border-width: 1; border-color: white;") ? 1 : 0;
  return 1;
}
