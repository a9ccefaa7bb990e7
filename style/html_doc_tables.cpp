// Table elements of the build walk: the table, cell and column records read from the attributes,
// the table parts handed to layout with them, and what a cell's content holds, reported to its row
// when the cell ends. Also the start and end entries of the records' elements.
#include <cstring>

#include "markup/tree/doc_attr.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_internal.h"

namespace {

// Only these four characters count as white space. The number readers below skip them, and
// Elem_CellContentFlags uses them to tell blank text from real text.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Leading digits after white space: 1 with the value and the position behind them, else 0.
int32_t Digits(const char* text, int32_t length, int32_t* value, int32_t* end) {
  // EachAttribute passes a null text for an attribute written without a value, so null means "no
  // number" here and in the readers built on this one.
  if (!text) return 0;
  int32_t i = 0;
  while (i < length && IsSpace(text[i])) i++;
  const int32_t first = i;
  int64_t v = 0;
  // The sum is kept in 64 bits and cut back to INT32_MAX after each digit, so no run of digits
  // overflows it: "4294967296" reaches 4294967296 at its last digit and becomes 2147483647.
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  // Without a digit *value stays as the caller set it, which lets callers keep their defaults.
  if (i == first) return 0;
  *value = static_cast<int32_t>(v);
  // The position counts from the text passed in, so a caller that skipped characters first has to
  // add them back, as Proportion does.
  if (end) *end = i;
  return 1;
}

// A signed decimal: 1 with the value, else 0.
int32_t Decimal(const char* text, int32_t length, int32_t* value) {
  // What follows the digits is ignored, so "2px" reads as 2. On failure *value is left alone.
  if (!text) return 0;
  int32_t i = 0;
  while (i < length && IsSpace(text[i])) i++;
  const bool negative = i < length && text[i] == '-';
  if (i < length && (text[i] == '-' || text[i] == '+')) i++;
  // Digits skips white space again, so "- 3" also reads as -3. It never gives more than INT32_MAX,
  // so the negation below cannot overflow.
  if (!Digits(text + i, length - i, value, nullptr)) return 0;
  if (negative) *value = -*value;
  return 1;
}

// Calls fn for the node's attributes in stored order, with length 0 when the value is null. A node
// without attributes, or an iterator that cannot begin, gives no call and no error, so the record
// readers set their defaults before they call this.
template <typename Fn>
void EachAttribute(DocTree* tree, ArenaHandle node, Fn fn) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return;
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  while (Attr_IterNext(&iter, &entry, &value, &length)) fn(entry, value, value ? length : 0);
  Attr_IterEnd(&iter);
}

// The N of a proportional width "N*" (a bare "*" is 1), or -1.
int32_t Proportion(const char* text, int32_t length) {
  if (!text) return -1;
  int32_t i = 0;
  while (i < length && IsSpace(text[i])) i++;
  // "3*" gives 3 and " *" gives 1, while "50" and "50%" give -1 because no star follows the
  // digits. White space between the number and the star is not skipped, so "3 *" is -1 too.
  int32_t value = 1, end = i;
  if (Digits(text + i, length - i, &value, &end)) {
    // Digits counted from text + i; adding i makes the position one in the whole text.
    end += i;
  } else {
    value = 1;
    end = i;
  }
  return end < length && text[end] == '*' ? value : -1;
}

// 0 when the node has no tree record or no parent, which ends the walks that climb with it.
ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

// In table mode 1 the start and end dispatchers report table elements as not handled, so no
// records are read for them and their cells report no content flags.
bool TablesShown(DocObserver* observer) {
  HdocFrameFacts facts{};
  Hdoc_DescribeFrame(observer, &facts);
  return facts.tableMode != 1;
}

}  // namespace

// ---- Records ----

void Elem_ReadTableAttributes(DocObserver* observer, ArenaHandle node, HdocTableRecord* out) {
  // The result depends on the order of the attributes only where it must not: "frame" and "rules"
  // overwrite what an earlier "border" set, and their seen flags keep a later "border" from
  // undoing them. So border="1" with rules="rows" gives all frame sides and row rules in either
  // order.
  out->frameSides = 0;
  out->rules = 0;
  bool frameSeen = false, rulesSeen = false;
  EachAttribute(observer->tree, node, [&](const AttrEntry* e, const char* v, int32_t n) {
    if (Hdoc_AttrNameIs(e, "border")) {
      // A border of 0 turns both off, any other border (or none given) turns both on, unless
      // "frame" or "rules" came first.
      int32_t width = 0;
      // Only a number equal to 0 counts as none. A missing value or a word such as "yes" fails in
      // Decimal and turns the border on.
      const bool none = Decimal(v, n, &width) && width == 0;
      if (!frameSeen) out->frameSides = none ? 0 : TABLE_FRAME_ALL;
      if (!rulesSeen) out->rules = none ? 0 : TABLE_RULES_ALL;
    } else if (Hdoc_AttrNameIs(e, "frame")) {
      // The flag is set even for an unknown keyword. Such a value gives no sides, and a "border"
      // that comes later does not bring them back.
      frameSeen = true;
      out->frameSides = Hdoc_EqualsNoCase(v, n, "above")    ? TABLE_FRAME_TOP
                        : Hdoc_EqualsNoCase(v, n, "below")  ? TABLE_FRAME_BOTTOM
                        : Hdoc_EqualsNoCase(v, n, "hsides") ? TABLE_FRAME_TOP | TABLE_FRAME_BOTTOM
                        : Hdoc_EqualsNoCase(v, n, "lhs")    ? TABLE_FRAME_LEFT
                        : Hdoc_EqualsNoCase(v, n, "rhs")    ? TABLE_FRAME_RIGHT
                        : Hdoc_EqualsNoCase(v, n, "vsides") ? TABLE_FRAME_LEFT | TABLE_FRAME_RIGHT
                        : Hdoc_EqualsNoCase(v, n, "box") || Hdoc_EqualsNoCase(v, n, "border") ? TABLE_FRAME_ALL
                                                                                  : 0;
    } else if (Hdoc_AttrNameIs(e, "rules")) {
      // As with "frame", an unknown keyword gives no rules and still shuts out a later "border".
      rulesSeen = true;
      out->rules = Hdoc_EqualsNoCase(v, n, "groups") ? TABLE_RULES_GROUPS
                   : Hdoc_EqualsNoCase(v, n, "rows") ? TABLE_RULES_ROWS
                   : Hdoc_EqualsNoCase(v, n, "cols") ? TABLE_RULES_COLS
                   : Hdoc_EqualsNoCase(v, n, "all")  ? TABLE_RULES_ALL
                                               : 0;
    }
  });
}

// Fills the cell record from the attributes, over defaults of one row and one column. Spans that
// are not numbers keep the default; 0 and negative numbers are stored as read and adjusted only
// after all attributes were seen.
void Elem_ReadCellAttributes(DocObserver* observer, ArenaHandle node, HdocCellRecord* out) {
  out->rowSpan = 1;
  out->columnSpan = 1;
  out->fixedNoWrap = 0;
  bool noWrap = false, fixedWidth = false;
  EachAttribute(observer->tree, node, [&](const AttrEntry* e, const char* v, int32_t n) {
    int32_t value = 0, end = 0;
    if (Hdoc_AttrNameIs(e, "rowspan")) {
      if (Decimal(v, n, &value)) out->rowSpan = value;
    } else if (Hdoc_AttrNameIs(e, "colspan")) {
      if (Decimal(v, n, &value)) out->columnSpan = value;
    } else if (Hdoc_AttrNameIs(e, "nowrap")) {
      noWrap = true;
    } else if (Hdoc_AttrNameIs(e, "width")) {
      // True for a positive number that is not a percentage: "100" and "100px" count, "50%" and
      // "0" do not. For "50%" Digits stops at position 2, where the percent sign is found.
      fixedWidth = Digits(v, n, &value, &end) && value > 0 && !(end < n && v[end] == '%');
    }
  });
  // Both spans at 0 leave the row span at 0 and make the column span 1. A single 0 is kept, unless
  // the observer's flag raises both spans to at least 1 below.
  if (out->rowSpan == 0 && out->columnSpan == 0) out->columnSpan = 1;
  if (observer->flags & DOC_OBSERVER_SPANS_AT_LEAST_1) {
    if (out->rowSpan < 1) out->rowSpan = 1;
    if (out->columnSpan < 1) out->columnSpan = 1;
  }
  // "nowrap" is recorded here only together with a fixed width. This waits until the loop is over
  // because the two attributes may come in either order.
  out->fixedNoWrap = noWrap && fixedWidth ? 1 : 0;
}

void Elem_ReadColumnAttributes(DocObserver* observer, ArenaHandle node, HdocColumnRecord* out) {
  DocTree* tree = observer->tree;
  // These defaults stand for a column without attributes: a span of one, and -1 for "no
  // proportional width".
  out->span = 1;
  out->proportion = -1;
  auto read = [&](ArenaHandle element, bool spanToo) {
    EachAttribute(tree, element, [&](const AttrEntry* e, const char* v, int32_t n) {
      int32_t value = 0;
      if (spanToo && Hdoc_AttrNameIs(e, "span")) {
        if (Decimal(v, n, &value)) out->span = value;
      } else if (Hdoc_AttrNameIs(e, "width")) {
        out->proportion = Proportion(v, n);
      }
    });
  };
  // The element's own attributes are read first. Only then is it known whether the column group's
  // width is needed.
  read(node, true);
  const HdocIds& id = Hdoc_Ids();
  const ArenaHandle parent = ParentOf(tree, node);
  // A "col" without a proportional width takes that of its column group, also when its own width
  // is a plain number: width "50" inside a group of "2*" gives 2. The group's span is not taken
  // over, since the second read passes false.
  if (out->proportion < 0 && Hdoc_ElementId(tree, node) == id.col && Hdoc_ElementId(tree, parent) == id.colgroup) {
    read(parent, false);
  }
}

// ---- Table parts ----

namespace {

// The layout node of a table part, built by layout with the part's records.
int32_t BuildTablePart(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style, HdocPartRecords* records) {
  // Returns 1 to go on and 0 when layout failed to build the part. The records and what they point
  // to sit on the stack of the calling start function, so they are valid only during the buildPart
  // call.
  DocTree* tree = observer->tree;
  const HdocRecordLayoutOps* ops = Hdoc_GetRecordLayoutOps();
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  // Without record support in layout the part still becomes a plain node; the records are then
  // dropped.
  if (!ops || !ops->buildPart) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  // A parent without a layout node means there is nothing to build into. That is no failure, so
  // the walk continues.
  if (!parentNode) return 1;
  // Layout receives the node's present layout handle and may put another in its place; the result
  // is stored back on the node only after success.
  ArenaHandle made = Hdoc_LayoutNode(tree, node);
  if (!ops->buildPart(observer->layout, parentNode, hint, static_cast<intptr_t>(node), style, records, &made)) {
    return 0;
  }
  Hdoc_SetLayoutNode(tree, node, made);
  return 1;
}

int32_t Elem_StartTable(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style) {
  HdocTableRecord table{};
  Elem_ReadTableAttributes(observer, node, &table);
  HdocPartRecords records{};
  records.table = &table;
  records.part = HDOC_PART_TABLE;
  return BuildTablePart(observer, parent, hint, node, style, &records);
}

// "caption" (1) and the parser's synthetic caption, cell and row containers (2).
int32_t Elem_StartCaption(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                          ArenaHandle style, int32_t synthetic) {
  HdocPartRecords records{};
  records.caption = synthetic ? 2 : 1;
  records.part = HDOC_PART_CAPTION;
  return BuildTablePart(observer, parent, hint, node, style, &records);
}

// A part that takes no record of its own: a row group or a row.
int32_t StartBarePart(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                      ArenaHandle style, int32_t part) {
  // The record pointers stay null, so the part code alone tells layout what it builds.
  HdocPartRecords records{};
  records.part = part;
  return BuildTablePart(observer, parent, hint, node, style, &records);
}
int32_t Elem_StartRowGroup(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style) {
  return StartBarePart(observer, parent, hint, node, style, HDOC_PART_ROW_GROUP);
}
int32_t Elem_StartRow(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                      ArenaHandle style) {
  return StartBarePart(observer, parent, hint, node, style, HDOC_PART_ROW);
}

int32_t Elem_StartCell(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style) {
  HdocCellRecord cell{};
  Elem_ReadCellAttributes(observer, node, &cell);
  HdocPartRecords records{};
  records.cell = &cell;
  records.part = HDOC_PART_CELL;
  return BuildTablePart(observer, parent, hint, node, style, &records);
}

// A column group or a column with its span and widths.
int32_t StartColumnPart(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style, bool group) {
  // Groups and columns share one record type. Which of the two pointers is set, together with the
  // part code, tells layout which one it got.
  HdocColumnRecord column{};
  Elem_ReadColumnAttributes(observer, node, &column);
  HdocPartRecords records{};
  (group ? records.columnGroup : records.column) = &column;
  records.part = group ? HDOC_PART_COLUMN_GROUP : HDOC_PART_COLUMN;
  return BuildTablePart(observer, parent, hint, node, style, &records);
}
int32_t Elem_StartColumnGroup(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                              ArenaHandle style) {
  return StartColumnPart(observer, parent, hint, node, style, true);
}
int32_t Elem_StartColumn(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style) {
  return StartColumnPart(observer, parent, hint, node, style, false);
}

}  // namespace

int32_t Elem_StartTablePart(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                            ArenaHandle style) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(observer->tree, node);
  if (element == id.table) return Elem_StartTable(observer, parent, hint, node, style);
  if (element == id.caption) return Elem_StartCaption(observer, parent, hint, node, style, 0);
  // The synthetic cell and row containers are built as caption parts, not as cells or rows, so no
  // cell record is read for them.
  if (element == id.xCaption || element == id.xTd || element == id.xTr) {
    return Elem_StartCaption(observer, parent, hint, node, style, 1);
  }
  if (element == id.thead || element == id.tbody || element == id.tfoot) {
    return Elem_StartRowGroup(observer, parent, hint, node, style);
  }
  if (element == id.tr) return Elem_StartRow(observer, parent, hint, node, style);
  if (element == id.td || element == id.th) return Elem_StartCell(observer, parent, hint, node, style);
  if (element == id.colgroup) return Elem_StartColumnGroup(observer, parent, hint, node, style);
  if (element == id.col) return Elem_StartColumn(observer, parent, hint, node, style);
  // Elem_StartRecordElement tests for table elements before it calls here, so this serves only a
  // caller that passes some other element.
  return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
}

int32_t Elem_EndTablePart(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  return Hdoc_EndPlainNode(observer, hint, node);
}

// Walks the cell's subtree and gathers what it holds. Without analysis the first element or text
// node settles the answer. With it the walk goes on to the first non-blank text or nested table,
// so images behind that point are not reported. A cell with a blank and an image gives
// CELL_CONTENT_IMAGE with analysis, but 0 without it.
uint32_t Elem_CellContentFlags(DocObserver* observer, ArenaHandle cell, int32_t analysis) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const HdocRecordLayoutOps* ops = Hdoc_GetRecordLayoutOps();
  bool content = false, text = false, image = false, large = false;
  TreeWalker walker;
  Tree_WalkBegin(&walker, cell, 1);
  while (!Tree_WalkAtEnd(&walker, cell, 0)) {
    ArenaHandle at = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &at, &phase);
    if (!at) break;
    // The cell itself is no content of its own, and visits in other phases are skipped.
    if (phase != 1 || at == cell) continue;
    const int32_t kind = Doc_NodeKind(tree, at);
    if (kind == DOC_KIND_ELEMENT) {
      content = true;
      if (!analysis) break;
      const int32_t element = Hdoc_ElementId(tree, at);
      if (element == id.table) {
        text = true;  // a nested table counts as text; its content is not examined
        break;
      }
      // An image without a layout node is content but sets no image flag, as there is nothing
      // whose size layout could judge.
      const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, at);
      if (element == id.img && layoutNode) {
        image = true;
        if (ops && ops->imageIsLarge && ops->imageIsLarge(observer->layout, layoutNode)) large = true;
      }
    } else if (kind == DOC_KIND_TEXT || kind == DOC_KIND_CDATA) {
      // Blank text is content as well, so a cell holding a single space is not reported as empty.
      content = true;
      const DocTextPayload* payload = static_cast<const DocTextPayload*>(Tree_GetPayload(tree, at));
      if (payload && payload->textLength) {
        // The text lies in a block shared by the tree, and the pointer is good only until the
        // unlock. The scan ends at the first character that is not white space.
        const char* base = static_cast<const char*>(Mem_Lock(tree->text.block));
        const char* bytes = base + payload->textOffset;
        for (uint32_t i = 0; i < payload->textLength && !text; i++) text = !IsSpace(bytes[i]);
        Mem_Unlock(tree->text.block);
      }
      if (!analysis || text) break;
    }
  }
  uint32_t flags = content ? 0u : CELL_CONTENT_EMPTY;
  if (text) flags |= CELL_CONTENT_TEXT;
  if (image) flags |= CELL_CONTENT_IMAGE;
  if (large) flags |= CELL_CONTENT_LARGE_IMAGE;
  return flags;
}

// The plain end comes first and its failure is passed on. The content is examined only now,
// because images inside the cell must have their layout nodes by then. A missing layout node or
// another format kind ends the cell without a report and without an error.
int32_t Elem_EndCell(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  if (!Hdoc_EndPlainNode(observer, hint, node)) return 0;
  const HdocRecordLayoutOps* ops = Hdoc_GetRecordLayoutOps();
  const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, node);
  if (!ops || !layoutNode || !ops->formatKind || ops->formatKind(observer->layout, layoutNode) != 22) return 1;
  HdocFrameFacts facts{};
  Hdoc_DescribeFrame(observer, &facts);
  // The full walk is made only in the modes that ask for it; otherwise little more than empty or
  // not empty is reported.
  const int32_t analysis = (facts.layoutModeFlags & 4) || facts.tableMode == 2 ? 1 : 0;
  const uint32_t flags = Elem_CellContentFlags(observer, node, analysis);
  if (ops->setRowFlags) ops->setRowFlags(observer->layout, layoutNode, flags);
  return 1;
}

// ---- Dispatch ----

int32_t Elem_StartRecordElement(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                                ArenaHandle style, int32_t* handled) {
  // With *handled set to 1 the return value is the start's result, 0 for failure. With *handled 0
  // the returned 1 only means "no error", and the element has not been started here.
  const HdocIds& id = Hdoc_Ids();
  const int32_t e = Hdoc_ElementId(observer->tree, node);
  *handled = 1;
  if (e == id.form) return Elem_StartForm(observer, parent, hint, node, style);
  if (e == id.input) return Elem_StartInput(observer, parent, hint, node, style);
  if (e == id.button) return Elem_StartButton(observer, parent, hint, node, style);
  if (e == id.textarea) return Elem_StartTextarea(observer, parent, hint, node, style);
  if (e == id.select) return Elem_StartSelect(observer, parent, hint, node, style);
  if (e == id.option) return Elem_StartOption(observer, parent, hint, node, style);
  if (e == id.optgroup) return Elem_StartOptGroup(observer, parent, hint, node, style);
  if (e == id.label) return Elem_StartLabel(observer, parent, hint, node, style);
  const bool part = e == id.table || e == id.caption || e == id.xCaption || e == id.xTd || e == id.xTr ||
                    e == id.thead || e == id.tbody || e == id.tfoot || e == id.tr || e == id.td || e == id.th ||
                    e == id.colgroup || e == id.col;
  // When tables are not shown, a table element drops through and is reported as not handled.
  if (part && TablesShown(observer)) return Elem_StartTablePart(observer, parent, hint, node, style);
  *handled = 0;
  return 1;
}

// Uses the same *handled convention as the start. Table parts other than cells have no entry here,
// nor do forms, inputs and buttons, so their end is left to the caller.
int32_t Elem_EndRecordElement(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node, int32_t* handled) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t e = Hdoc_ElementId(observer->tree, node);
  *handled = 1;
  // The plain end runs only when the element's own end succeeded; a 0 from either is the result.
  // The entries for option, label and map return their own end alone.
  if (e == id.textarea) return Elem_EndTextarea(observer, hint, node) && Hdoc_EndPlainNode(observer, hint, node);
  if (e == id.select) return Elem_EndSelect(observer, hint, node) && Hdoc_EndPlainNode(observer, hint, node);
  if (e == id.option) return Elem_EndOption(observer, hint, node);
  if (e == id.label) return Elem_EndLabel(observer, hint, node);
  if (e == id.map) return Elem_EndMap(observer, hint, node);
  if ((e == id.td || e == id.th) && TablesShown(observer)) return Elem_EndCell(observer, hint, node);
  *handled = 0;
  return 1;
}
