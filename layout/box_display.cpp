// Display codes, the insert points of inline content and of table parts, anonymous tables and
// cells, and the stacking layer of an element.
#include "layout/box_display.h"
#include "layout/box_links.h"
#include "layout/box_build.h"

#include <initializer_list>

#include "layout/block_layout.h"
#include "layout/table_grid.h"
#include "style/style_getters.h"
#include "style/style_record.h"

namespace {

// Keyword numbers compared with what the style getters return for display, float, position,
// overflow and overflow style. They are a different numbering from the BoxDisplayCode values:
// KW_BLOCK is 17, while BOX_DISPLAY_BLOCK is 64.
enum : int32_t {
  KW_ABSOLUTE = 9, KW_AUTO = 14, KW_BLOCK = 17, KW_FIXED = 51, KW_HIDDEN = 58, KW_INLINE_BLOCK = 64,
  KW_INLINE_TABLE = 65, KW_LEFT = 75, KW_LIST_ITEM = 77, KW_MARQUEE_BLOCK = 85, KW_MARQUEE_LINE = 86,
  KW_RELATIVE = 114, KW_RIGHT = 120, KW_SCROLL = 126, KW_TABLE = 141, KW_TABLE_CAPTION = 142, KW_TABLE_CELL = 143,
  KW_TABLE_COLUMN = 144, KW_TABLE_COLUMN_GROUP = 145, KW_TABLE_FOOTER_GROUP = 146, KW_TABLE_HEADER_GROUP = 147,
  KW_TABLE_ROW = 148, KW_TABLE_ROW_GROUP = 149, KW_NONE = 98,
};

// The box before a position under the parent (before 0: the end).
ArenaHandle BoxBefore(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  if (!before) return Box_LastChildOf(context, parent);
  // The first child is tested apart, so its answer is 0 without asking the tree for a previous
  // sibling. A result of 0 means that nothing precedes the position. Passing that 0 back in as a
  // position would mean the end of the parent.
  return Box_FirstChildOf(context, parent) == before ? 0 : Tree_PrevSibling(Box_TreeOf(context), before);
}
// The kind is tested first, so the anonymous test runs only on a box of the expected kind. Parts
// that belong to an element fail here and are neither reused nor split by the callers that ask.
int32_t IsAnonymousKind(LayoutContext* context, ArenaHandle box, uint32_t kind) {
  return Box_IsKind(context, box, kind) && Box_IsAnonymous(context, box);
}
void Free(LayoutContext* context, ArenaHandle box) {
  if (box) Tree_FreeSubtree(Box_TreeOf(context), box);
}

// The block of a cell: cell, its wrapper, the wrapper's first child.
ArenaHandle CellBlock(LayoutContext* context, ArenaHandle cell) {
  return Box_FirstChildOf(context, Box_FirstChildOf(context, cell));
}

}  // namespace

// Builds the code as one display kind plus modifier bits. The parts do not overlap, so adding
// works like or-ing: a block floated left, relatively positioned, with hidden overflow gives 64 +
// 1 + 4 + 16 = 85.
uint32_t Box_DisplayCodeOf(int32_t display, int32_t floating, int32_t position, int32_t overflowX,
                           int32_t overflowStyle) {
  uint32_t code = 0;
  switch (display) {
    // Returns at once, without modifiers, so callers can compare the whole code with
    // BOX_DISPLAY_NONE even when the element also has a float or a position.
    case KW_NONE: return BOX_DISPLAY_NONE;
    case KW_BLOCK: code = BOX_DISPLAY_BLOCK; break;
    case KW_INLINE_BLOCK: code = BOX_DISPLAY_INLINE_BLOCK; break;
    case KW_INLINE_TABLE: code = BOX_DISPLAY_INLINE_TABLE; break;
    case KW_LIST_ITEM: code = BOX_DISPLAY_LIST_ITEM; break;
    case KW_TABLE: code = BOX_DISPLAY_TABLE; break;
    case KW_TABLE_CAPTION: code = BOX_DISPLAY_TABLE_CAPTION; break;
    case KW_TABLE_CELL: code = BOX_DISPLAY_TABLE_CELL; break;
    case KW_TABLE_COLUMN: code = BOX_DISPLAY_TABLE_COLUMN; break;
    case KW_TABLE_COLUMN_GROUP: code = BOX_DISPLAY_TABLE_COLUMN_GROUP; break;
    case KW_TABLE_FOOTER_GROUP: code = BOX_DISPLAY_TABLE_FOOTER_GROUP; break;
    case KW_TABLE_HEADER_GROUP: code = BOX_DISPLAY_TABLE_HEADER_GROUP; break;
    case KW_TABLE_ROW: code = BOX_DISPLAY_TABLE_ROW; break;
    case KW_TABLE_ROW_GROUP: code = BOX_DISPLAY_TABLE_ROW_GROUP; break;
    default: code = BOX_DISPLAY_INLINE; break;
  }
  if (floating == KW_LEFT) code += BOX_DISPLAY_FLOAT_LEFT;
  if (floating == KW_RIGHT) code += BOX_DISPLAY_FLOAT_RIGHT;
  // The three position values share two bits: relative is 4, absolute is 8 and fixed is 12. A
  // reader of the code must mask with 12 and compare, since testing bit 4 or bit 8 alone also
  // matches fixed. At most one of these lines adds, because position holds a single keyword.
  if (position == KW_ABSOLUTE) code += BOX_DISPLAY_ABSOLUTE;
  if (position == KW_FIXED) code += BOX_DISPLAY_FIXED;
  if (position == KW_RELATIVE) code += BOX_DISPLAY_RELATIVE;
  // Only the horizontal overflow decides. Any other value adds no bit, and a marquee style counts
  // only when the overflow is auto, hidden or scroll. The marquee and overflow bits therefore
  // exclude each other.
  if (overflowX == KW_AUTO || overflowX == KW_HIDDEN || overflowX == KW_SCROLL) {
    code += overflowStyle == KW_MARQUEE_BLOCK || overflowStyle == KW_MARQUEE_LINE ? BOX_DISPLAY_MARQUEE
                                                                                 : BOX_DISPLAY_OVERFLOW;
  }
  return code;
}

uint32_t Box_ComputeDisplayCode(LayoutContext* context, ArenaHandle node) {
  ElementNodeBox* payload = Box_As<ElementNodeBox>(context, node);
  // A node without an element payload, or a context without styles, counts as plain inline, which
  // is code 0.
  if (!payload || !context->styles) return BOX_DISPLAY_INLINE;
  ArenaHandle computed = payload->computed;
  StyleReader reader;
  Sty_BeginPeek(&reader, &computed, context->styles);
  int32_t display = Sty_GetDisplay(&reader);
  int32_t floating = Sty_GetFloat(&reader);
  int32_t position = Sty_GetPosition(&reader);
  int32_t overflowX = 0, overflowY = 0;
  Sty_GetOverflow(&reader, &overflowX, &overflowY);
  int32_t overflowStyle = Sty_GetOverflowStyle(&reader);
  // The values are copied into locals and the reader is closed before the hook runs, so no read is
  // open while outside code executes.
  Sty_EndRead(&reader);
  const LayoutDisplayHook hook = context->settings ? context->settings->adjustDisplay : nullptr;
  // The hook gets pointers to the locals and may rewrite them; the code below is made from what it
  // leaves. The vertical overflow is read only for the hook's sake, since the display code does
  // not use it.
  if (hook) {
    hook(context, &display, &position, &floating, &overflowX, &overflowY, &overflowStyle,
         Box_IsReplacedNode(context, node));
  }
  return Box_DisplayCodeOf(display, floating, position, overflowX, overflowStyle);
}

// Anonymous tables and cells.

ArenaHandle Box_NewAnonymousTable(LayoutContext* context, ArenaHandle parent, ArenaHandle before) {
  // Builds the block, then the flow, then the table inside the block, and returns the block, not
  // the table. Callers reach the table as the block's last child.
  const ArenaHandle block = Box_InsertAnonymousBlock(context, parent, before, BOX_DISPLAY_TABLE);
  if (!block) return 0;
  const ArenaHandle flow = Box_NewFlow(context);
  const ArenaHandle table = flow ? Box_InsertTable(context, block, 0, BOX_ANONYMOUS) : 0;
  if (!table) {
    // A half-made table would be reused by the next insertion; take it back at once.
    Free(context, flow);
    // The flow is freed separately because it is linked to the block only after the table exists.
    // Free ignores 0, so this path also serves when the flow itself could not be made.
    Free(context, block);
    return 0;
  }
  Box_As<BlockBox>(context, block)->flow = flow;
  // No element styles an anonymous table: its own words take fixed defaults (separate borders of
  // style none, left aligned, automatic width and layout, no specified height).
  Box_SetField(context, table, TABLE_FIELD_COLLAPSE, CSS_KW_SEPARATE);
  // Relies on the four border style fields having consecutive numbers, starting with the top one.
  for (int32_t side = 0; side < 4; ++side) Box_SetField(context, table, TABLE_FIELD_BORDER_STYLE_TOP + side, CSS_KW_NONE);
  Box_SetField(context, table, TABLE_FIELD_ALIGN, CSS_KW_LEFT);
  Box_SetField(context, table, TABLE_FIELD_LAYOUT, CSS_KW_AUTO);
  Box_SetField(context, table, TABLE_FIELD_WIDTH_AUTOMATIC, 1);
  Box_SetField(context, table, TABLE_FIELD_SPECIFIED_HEIGHT, -1);
  return block;
}

// Creates the chain of cell, wrapper and block, and returns the cell. Content belongs in the block
// two levels down, which CellBlock finds again.
ArenaHandle Box_NewAnonymousCell(LayoutContext* context, ArenaHandle row, ArenaHandle before) {
  const ArenaHandle cell = Box_InsertCell(context, row, before, BOX_ANONYMOUS);
  if (!cell) return 0;
  const ArenaHandle wrapper = Box_InsertAnonymousCellWrapper(context, cell);
  const ArenaHandle block = wrapper ? Box_InsertAnonymousBlock(context, wrapper, 0, BOX_DISPLAY_TABLE_CELL) : 0;
  if (!block) {
    // Freeing the cell's subtree also takes a wrapper already inserted under it, so the row is
    // left without a half-built cell.
    Free(context, cell);
    return 0;
  }
  CellBox* payload = Box_As<CellBox>(context, cell);
  payload->layout12[0] = payload->layout12[1] = -1;
  Box_As<BlockBox>(context, block)->flags |= BLOCK_OWN_WRAPPER_INNER;
  return cell;
}

// Gives the table in which the next part goes. The box just before the position is reused when it
// is an anonymous block ending in a table, so consecutive stray parts gather in one table.
// Otherwise a new one is inserted before the position. The outputs are the table, its last child
// and 0, meaning append; they are written only on success.
int32_t Box_EnsureAnonymousTable(LayoutContext* context, ArenaHandle parent, ArenaHandle last, ArenaHandle before,
                                 ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut) {
  ArenaHandle block = last;
  if (!(IsAnonymousKind(context, last, BOX_BLOCK) && Box_IsKind(context, Box_LastChildOf(context, last), BOX_TABLE))) {
    block = Box_NewAnonymousTable(context, parent, before);
    if (!block) return 0;
  }
  *parentOut = Box_LastChildOf(context, block);
  *after = Box_LastChildOf(context, *parentOut);
  *beforeOut = 0;
  return 1;
}

int32_t Box_EnsureAnonymousCell(LayoutContext* context, ArenaHandle row, ArenaHandle last, ArenaHandle before,
                                ArenaHandle* parentOut, ArenaHandle* after, ArenaHandle* beforeOut) {
  ArenaHandle cell = last;
  // The cell's block is checked as well as its kind, because that block becomes the parent handed
  // out below. A cell without one is passed over and a new cell is made.
  if (!IsAnonymousKind(context, last, BOX_CELL) || !CellBlock(context, last)) {
    cell = Box_NewAnonymousCell(context, row, before);
    if (!cell) return 0;
  }
  *parentOut = CellBlock(context, cell);
  *after = Box_LastChildOf(context, *parentOut);
  *beforeOut = 0;
  return 1;
}

// Moves an insert position out of a cell block up to the row. If boxes precede the position, the
// cell is split: with A, B, C in the block and the position at C, a new cell before the old one
// takes A and B, and the old cell keeps C. The result is the row, with the new cell as the
// preceding box and the old cell as the box to insert before.
int32_t Box_LeaveAnonymousCell(LayoutContext* context, ArenaHandle block, int32_t boxesPrecede, ArenaHandle position,
                               ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before) {
  const ArenaHandle cell = Box_ParentOf(context, Box_ParentOf(context, block));
  const ArenaHandle row = Box_ParentOf(context, cell);
  // The caller must say truthfully whether boxes precede the position. A split with nothing to
  // move would leave an empty anonymous cell in the row.
  if (boxesPrecede) {
    const ArenaHandle split = Box_NewAnonymousCell(context, row, cell);
    if (!split) return 0;
    Box_MoveChildren(context, block, position, CellBlock(context, split), 0);
    *after = split;
  } else {
    *after = BoxBefore(context, row, cell);
  }
  *parent = row;
  *before = cell;
  return 1;
}

// Does for a table what Box_LeaveAnonymousCell does for a cell. The position moves to the parent
// of the table's block, and the new table, with its own block and default fields, is placed before
// the old one and takes the children ahead of the position.
int32_t Box_LeaveAnonymousTable(LayoutContext* context, ArenaHandle table, int32_t boxesPrecede, ArenaHandle position,
                                ArenaHandle* parent, ArenaHandle* after, ArenaHandle* before) {
  const ArenaHandle block = Box_ParentOf(context, table);
  const ArenaHandle up = Box_ParentOf(context, block);
  if (boxesPrecede) {
    const ArenaHandle split = Box_NewAnonymousTable(context, up, block);
    if (!split) return 0;
    Box_MoveChildren(context, table, position, Box_LastChildOf(context, split), 0);
    *after = split;
  } else {
    *after = BoxBefore(context, up, block);
  }
  *parent = up;
  *before = block;
  return 1;
}

// Inline content.

int32_t Box_FindInsertPoint(LayoutContext* context, ArenaHandle flowParent, const BoxInsertHint* hint,
                            ArenaHandle* parentOut, ArenaHandle* flowParentOut, ArenaHandle* spare,
                            ArenaHandle* beforeOut) {
  ArenaHandle parent = flowParent;
  ArenaHandle before = 0;
  // The hint counts only when it was made for this very flow parent and names a box. In all other
  // cases the content goes to the end of the flow parent.
  if (hint && hint->parent == flowParent && hint->before) {
    before = hint->before;
    // The parent is taken from the box itself, since the box may sit deeper than the flow parent,
    // inside anonymous table parts.
    parent = Box_ParentOf(context, before);
  }
  // Leave the anonymous parts that stand between the position and the flow parent.
  while (before && parent != flowParent && !Box_IsKind(context, parent, BOX_LINE_CONTAINER) &&
         !Box_IsKind(context, parent, BOX_BLOCK)) {
    ArenaHandle up = 0, after = 0, at = 0;
    // Recomputed in each round: after one part is left, the position is the part itself, and
    // whether something stands before it is a new question one level up.
    const int32_t precede = BoxBefore(context, parent, before) != 0;
    int32_t ok = 0;
    if (IsAnonymousKind(context, parent, BOX_COLUMN_GROUP)) {
      ok = Box_LeaveAnonymousColumnGroup(context, parent, precede, before, &up, &after, &at);
    } else if (IsAnonymousKind(context, parent, BOX_ROW)) {
      ok = Box_LeaveAnonymousRow(context, parent, precede, before, &up, &after, &at);
    } else if (IsAnonymousKind(context, parent, BOX_ROW_GROUP)) {
      ok = Box_LeaveAnonymousRowGroup(context, parent, precede, before, &up, &after, &at);
    } else if (IsAnonymousKind(context, parent, BOX_TABLE)) {
      ok = Box_LeaveAnonymousTable(context, parent, precede, before, &up, &after, &at);
    } else {
      break;
    }
    if (!ok) return 0;
    parent = up;
    before = at;
  }
  ArenaHandle previous = BoxBefore(context, parent, before);
  // Walks down until inline content can be placed, reusing or creating one anonymous part per
  // round. The longest way starts at a table: row group, row and cell block take three rounds, and
  // the fourth finds the block and stops.
  for (int32_t guard = 0; guard < 4; ++guard) {
    ArenaHandle next = 0, after = 0, at = 0;
    int32_t ok = 1;
    switch (Box_GetKind(context, parent)) {
      case BOX_TABLE: ok = Box_EnsureAnonymousRowGroup(context, parent, previous, before, &next, &after, &at); break;
      case BOX_ROW_GROUP: ok = Box_EnsureAnonymousRow(context, parent, previous, before, &next, &after, &at); break;
      case BOX_ROW: ok = Box_EnsureAnonymousCell(context, parent, previous, before, &next, &after, &at); break;
      case BOX_BLOCK:
      // A break here would leave only the switch, so the guard is pushed past its limit to end the
      // loop.
      case BOX_LINE_CONTAINER: guard = 4; continue;
      default: return 0;
    }
    if (!ok) return 0;
    parent = next;
    previous = after;
    before = at;
  }
  ArenaHandle lines = parent;
  if (Box_IsKind(context, parent, BOX_BLOCK)) {
    // Inline content continues the line container just before the position, so neighbouring runs
    // share their lines. A new container is made only when there is none.
    if (Box_IsKind(context, previous, BOX_LINE_CONTAINER)) {
      lines = previous;
    } else {
      lines = Box_InsertLineContainer(context, parent, before);
      if (!lines) return 0;
    }
    // The position in the block no longer applies inside the container, so the content is appended
    // there. When the parent was a line container from the start, the position is kept.
    before = 0;
  } else if (!Box_IsKind(context, parent, BOX_LINE_CONTAINER)) {
    return 0;
  }
  // The container is about to receive content, so its mark of being laid out must go, or its lines
  // would still count as current.
  Box_As<LineContainerBox>(context, lines)->flags &= ~LINES_LAID_OUT;
  *parentOut = lines;
  *flowParentOut = flowParent;
  *spare = 0;
  *beforeOut = before;
  return 1;
}

// Block-level boxes and table parts.

namespace {

// Names the kind of parent the search must arrive at, not the kind of box to be inserted: NEED_ROW
// ends in a row, ready to take a cell. NEED_COLUMN_GROUP may stop at a table, and
// FindPartInsertPoint then supplies the group.
enum Need { NEED_BLOCK, NEED_TABLE, NEED_ROW_GROUP, NEED_ROW, NEED_COLUMN_GROUP };

// One step down from the parent's kind towards the kind needed: 1 moved, 0 arrived, -10 refused,
// -6 out of memory.
int32_t StepDown(LayoutContext* context, Need need, ArenaHandle* parent, ArenaHandle* previous, ArenaHandle* before) {
  const uint32_t kind = Box_GetKind(context, *parent);
  ArenaHandle next = 0, after = 0, at = 0;
  int32_t ok = 1;
  // The lambdas only prepare the possible steps; one call of StepDown runs at most one of them.
  // Each fills next, after and at, which replace the caller's position at the end.
  auto table = [&] { return Box_EnsureAnonymousTable(context, *parent, *previous, *before, &next, &after, &at); };
  auto group = [&] { return Box_EnsureAnonymousRowGroup(context, *parent, *previous, *before, &next, &after, &at); };
  auto row = [&] { return Box_EnsureAnonymousRow(context, *parent, *previous, *before, &next, &after, &at); };
  auto cell = [&] { return Box_EnsureAnonymousCell(context, *parent, *previous, *before, &next, &after, &at); };
  // From a row group or a row, a table or row group needs a cell (and its block) first.
  switch (need) {
    case NEED_BLOCK:
      if (kind == BOX_BLOCK) return 0;
      if (kind == BOX_TABLE) ok = group();
      else if (kind == BOX_ROW_GROUP) ok = row();
      else if (kind == BOX_ROW) ok = cell();
      else return BOX_INSERT_UNPLACEABLE;
      break;
    case NEED_TABLE:
    case NEED_COLUMN_GROUP:
      // A table can be reached from inside another table's parts. From a row group the steps are
      // row, cell block, then a nested anonymous table in that block, and the following call
      // reports arrival.
      if (kind == BOX_TABLE) return 0;
      if (need == NEED_COLUMN_GROUP && kind == BOX_COLUMN_GROUP) return 0;
      if (kind == BOX_BLOCK) ok = table();
      else if (kind == BOX_ROW_GROUP) ok = row();
      else if (kind == BOX_ROW) ok = cell();
      else return BOX_INSERT_UNPLACEABLE;
      break;
    case NEED_ROW_GROUP:
      if (kind == BOX_ROW_GROUP) return 0;
      if (kind == BOX_BLOCK) ok = table();
      else if (kind == BOX_TABLE) ok = group();
      else if (kind == BOX_ROW) ok = cell();
      else return BOX_INSERT_UNPLACEABLE;
      break;
    case NEED_ROW:
      if (kind == BOX_ROW) return 0;
      if (kind == BOX_BLOCK) ok = table();
      else if (kind == BOX_TABLE) ok = group();
      else if (kind == BOX_ROW_GROUP) ok = row();
      else return BOX_INSERT_UNPLACEABLE;
      break;
  }
  // The caller's parent, previous box and position are overwritten only after a successful step,
  // so they still describe the last good place on failure.
  if (!ok) return BOX_INSERT_OUT_OF_MEMORY;
  *parent = next;
  *previous = after;
  *before = at;
  return 1;
}

int32_t FindPartInsertPoint(LayoutContext* context, Need need, ArenaHandle flowParent, const BoxInsertHint* hint,
                            ArenaHandle* parentOut, ArenaHandle* beforeOut) {
  ArenaHandle parent = flowParent;
  ArenaHandle before = 0;
  if (hint && hint->parent == flowParent && hint->before) {
    before = hint->before;
    parent = Box_ParentOf(context, before);
  }
  // StepDown knows no way on from a column group except when a column group is needed, so for
  // other needs the position must leave it first.
  if (IsAnonymousKind(context, parent, BOX_COLUMN_GROUP) && need != NEED_COLUMN_GROUP) {
    ArenaHandle up = 0, after = 0, at = 0;
    if (!Box_LeaveAnonymousColumnGroup(context, parent, BoxBefore(context, parent, before) != 0, before, &up, &after,
                                       &at)) {
      return BOX_INSERT_OUT_OF_MEMORY;
    }
    parent = up;
    before = at;
  }
  if (Box_IsKind(context, parent, BOX_LINE_CONTAINER)) {
    ArenaHandle up = 0, after = 0, at = 0;
    // Block-level boxes and table parts cannot stand among lines, so the container is split at the
    // position and the search goes on in its parent.
    if (!Box_SplitLineContainer(context, parent, 0, before, &up, &after, &at)) return BOX_INSERT_OUT_OF_MEMORY;
    parent = up;
    // The float wrappers that stand before the container hold the placeholders in it: the part goes
    // before them, where it stands in a page built in order.
    before = after ? Box_NextOf(context, after) : Box_FirstChildOf(context, up);
  }
  // A hinted position inside parts of the kind needed leaves the parts around it.
  const uint32_t needKind = need == NEED_BLOCK ? BOX_BLOCK : need == NEED_ROW_GROUP ? BOX_ROW_GROUP : BOX_TABLE;
  // A need for a row is left out, so its hinted position is not lifted here. The climb starts only
  // if a part of the needed kind lies between the position and the flow parent; otherwise the
  // search would lift the position for nothing.
  if (before && need != NEED_ROW && Box_HasAncestorOfKindBelow(context, flowParent, before, needKind)) {
    for (int32_t guard = 0; guard < 8 && !Box_IsKind(context, parent, needKind); ++guard) {
      ArenaHandle up = 0, after = 0, at = 0;
      const int32_t precede = BoxBefore(context, parent, before) != 0;
      const uint32_t kind = Box_GetKind(context, parent);
      // Has a meaning only when the parent is a cell's block, whose cell is two levels up. The
      // kind test below rejects blocks that stand elsewhere.
      const ArenaHandle cell = Box_ParentOf(context, Box_ParentOf(context, parent));
      int32_t ok = 1;
      if (kind == BOX_BLOCK && Box_IsKind(context, cell, BOX_CELL)) {
        ok = Box_LeaveAnonymousCell(context, parent, precede, before, &up, &after, &at);
      } else if (kind == BOX_ROW) {
        ok = Box_LeaveAnonymousRow(context, parent, precede, before, &up, &after, &at);
      } else if (kind == BOX_ROW_GROUP) {
        ok = Box_LeaveAnonymousRowGroup(context, parent, precede, before, &up, &after, &at);
      } else if (kind == BOX_TABLE && need == NEED_BLOCK) {
        ok = Box_LeaveAnonymousTable(context, parent, precede, before, &up, &after, &at);
      } else {
        break;
      }
      if (!ok) return BOX_INSERT_OUT_OF_MEMORY;
      parent = up;
      before = at;
    }
  }
  // Taken only now, because leaving parts or splitting lines may have changed both the parent and
  // the position. StepDown depends on it to decide what can be reused.
  ArenaHandle previous = BoxBefore(context, parent, before);
  // Eight rounds leave room to spare: the longest way, from a row group to a nested table, takes
  // four steps and a fifth round that reports arrival.
  for (int32_t guard = 0; guard < 8; ++guard) {
    const int32_t step = StepDown(context, need, &parent, &previous, &before);
    if (step < 0) return step;
    if (step == 0) break;
  }
  if (need == NEED_COLUMN_GROUP && Box_IsKind(context, parent, BOX_TABLE)) {
    // Stray columns gather in the anonymous group just before the position. A new group is made
    // only when there is none, and in both cases the column is appended to it.
    if (IsAnonymousKind(context, previous, BOX_COLUMN_GROUP)) {
      parent = previous;
    } else {
      const ArenaHandle group = Box_InsertColumnGroup(context, parent, before, nullptr, BOX_ANONYMOUS);
      if (!group) return BOX_INSERT_OUT_OF_MEMORY;
      parent = group;
    }
    before = 0;
  }
  *parentOut = parent;
  *beforeOut = before;
  return 0;
}

}  // namespace

// The five finders differ only in the kind of parent they return. To place a row, ask for a row
// group; to place a cell, ask for a row.
int32_t Box_FindBlockInsertPoint(LayoutContext* c, ArenaHandle f, const BoxInsertHint* h, ArenaHandle* p, ArenaHandle* b) {
  return FindPartInsertPoint(c, NEED_BLOCK, f, h, p, b);
}
int32_t Box_FindTableInsertPoint(LayoutContext* c, ArenaHandle f, const BoxInsertHint* h, ArenaHandle* p, ArenaHandle* b) {
  return FindPartInsertPoint(c, NEED_TABLE, f, h, p, b);
}
int32_t Box_FindRowGroupInsertPoint(LayoutContext* c, ArenaHandle f, const BoxInsertHint* h, ArenaHandle* p,
                                    ArenaHandle* b) {
  return FindPartInsertPoint(c, NEED_ROW_GROUP, f, h, p, b);
}
int32_t Box_FindRowInsertPoint(LayoutContext* c, ArenaHandle f, const BoxInsertHint* h, ArenaHandle* p, ArenaHandle* b) {
  return FindPartInsertPoint(c, NEED_ROW, f, h, p, b);
}
int32_t Box_FindColumnGroupInsertPoint(LayoutContext* c, ArenaHandle f, const BoxInsertHint* h, ArenaHandle* p,
                                       ArenaHandle* b) {
  return FindPartInsertPoint(c, NEED_COLUMN_GROUP, f, h, p, b);
}

// Element layers.

ArenaHandle Box_GetElementLayer(LayoutContext* context, ArenaHandle node, int32_t formatKind, int32_t strict,
                                int32_t* ownsLayers) {
  ElementNodeBox* payload = Box_As<ElementNodeBox>(context, node);
  ArenaHandle box = payload ? payload->principalBox : 0;
  const int32_t k = formatKind;
  auto in = [k](std::initializer_list<int32_t> kinds) {
    for (int32_t kind : kinds) {
      if (kind == k) return true;
    }
    return false;
  };
  const bool owns = in({0, 7, 11, 23, 24, 25, 29, 33, 37}) || (k >= 49 && k <= 53);
  const bool ownsReplaced = in({8, 9, 10, 12, 13, 14, 26, 27, 28, 30, 31, 32, 34, 35, 36, 38, 39, 40});
  // Written before any early return, so the caller learns about the kind even when no layer is
  // found. The two answers are independent: kinds 0, 23, 24 and 49 to 53 set it to 1, yet the
  // function returns 0 for them.
  if (ownsLayers) *ownsLayers = owns || ownsReplaced;
  // For these kinds the search does not start at the principal box but two parents above the box
  // held in its field 7. The level counts below are measured from there: kind 8 looks one more
  // parent up.
  if (ownsReplaced) box = Box_ParentOf(context, Box_ParentOf(context, static_cast<ArenaHandle>(Box_GetField(context, box, 7))));
  if (!box) return 0;
  // Stops early at 0, so climbing past the top of the tree gives 0 instead of going on from an
  // empty handle.
  auto up = [&](ArenaHandle from, int32_t levels) {
    for (; levels > 0 && from; --levels) from = Box_ParentOf(context, from);
    return from;
  };
  auto blockLayer = [&](ArenaHandle block) -> ArenaHandle {
    return Box_IsKind(context, block, BOX_BLOCK) && (Box_As<BlockBox>(context, block)->flags & BLOCK_OWN_LAYER)
               ? Box_FindBlockLayer(context, block)
               : 0;
  };
  auto wrapperLayer = [&](ArenaHandle wrapper, bool anyMode) -> ArenaHandle {
    const ArenaHandle layer = static_cast<ArenaHandle>(Box_GetField(context, wrapper, 2));
    if (!layer) return 0;
    // A layer whose low two bits in field 1 equal 2 is reported as none, unless the kind accepts
    // any mode or strict is nonzero. A nonzero strict thus lets more layers through, not fewer.
    if (!anyMode && !strict && (Box_GetField(context, layer, 1) & 3) == 2) return 0;
    return layer;
  };
  // The lists from here on share no kind, so the order of the tests does not matter. They differ
  // in how many parents to climb and in which box holds the layer.
  if (in({2, 10, 14, 15, 28, 32, 36, 40})) return blockLayer(box);
  if (in({41, 45})) return blockLayer(up(box, 3));
  if (in({3, 5, 8, 12, 26, 30, 34, 38})) return wrapperLayer(up(box, 1), false);
  if (in({16, 17})) return wrapperLayer(up(box, 2), false);
  if (in({42, 44, 46, 48})) return wrapperLayer(up(box, 4), false);
  if (in({4, 9, 13, 27, 31, 35, 39})) return wrapperLayer(up(box, 1), true);
  if (k == 18) return wrapperLayer(up(box, 2), true);
  if (in({43, 47})) return wrapperLayer(up(box, 4), true);
  if (in({6, 7, 11, 25, 29, 33, 37})) {
    return Box_IsKind(context, box, BOX_FLOW) && (Box_GetKindVariant(context, box) & 2)
               ? static_cast<ArenaHandle>(Box_GetField(context, box, 8))
               : 0;
  }
  return 0;
}

ArenaHandle Box_FirstFlowParent(LayoutContext* context, ArenaHandle box) {
  const ArenaHandle parent = Box_ParentOf(context, box);
  // The loop must end at 0 and not pass it on, because BoxBefore takes 0 as the end of the parent
  // and would start again from the last child.
  for (ArenaHandle scan = BoxBefore(context, parent, box); scan; scan = BoxBefore(context, parent, scan)) {
    const uint32_t kind = Box_GetKind(context, scan);
    if (kind == BOX_BLOCK || kind == BOX_LINE_CONTAINER || kind == BOX_LAYER_REF) return 0;
  }
  return parent;
}

int32_t Box_IsInlineBlockNode(LayoutContext* context, ArenaHandle node) {
  if (!Box_IsKind(context, node, BOX_ELEMENT) || !context->styles) return 0;
  ArenaHandle computed = Box_As<ElementNodeBox>(context, node)->computed;
  StyleReader reader;
  Sty_BeginPeek(&reader, &computed, context->styles);
  // Reads the computed display as it stands. The display hook is not applied, so the answer can
  // differ from Box_ComputeDisplayCode when the hook changes the display.
  const int32_t display = Sty_GetDisplay(&reader);
  Sty_EndRead(&reader);
  return display == KW_INLINE_BLOCK || display == KW_INLINE_TABLE;
}

int32_t Box_EnsureBlinkRecord(LayoutContext* context, ArenaHandle node) {
  // Nodes without a style to read need no record, which counts as success. A result of 0 is left
  // for the case where the record was needed and could not be made.
  if (!Box_IsKind(context, node, BOX_ELEMENT) || !context->styles) return 1;
  ArenaHandle computed = Box_As<ElementNodeBox>(context, node)->computed;
  StyleReader reader;
  Sty_BeginPeek(&reader, &computed, context->styles);
  const uint32_t decoration = Sty_GetTextDecoration(&reader);
  Sty_EndRead(&reader);
  constexpr uint32_t kBlink = 8;
  // The decoration is a set of bits, so blinking is found beside other decorations: 9 & 8 is
  // nonzero.
  return (decoration & kBlink) ? Box_FrameEnsureBlink(context->frame, node) : 1;
}

int32_t Lay_BuildRootBoxes(LayoutContext* context, intptr_t documentNode, ArenaHandle rootStyle,
                           ArenaHandle elementStyle, int32_t noOverflow, ArenaHandle* elementNode) {
  const ArenaHandle root = Box_AddRootElement(context, rootStyle);
  if (!root || !Box_EnsureBlinkRecord(context, root)) return 0;
  if (!Box_AddElementNode(context, root, 0, elementStyle, 0, 0, elementNode)) return 0;
  const ArenaHandle node = *elementNode;
  // A root element that is not displayed is a success: its node exists and is handed out, but no
  // boxes are built.
  if (Box_ComputeDisplayCode(context, node) == BOX_DISPLAY_NONE) return 1;
  if (!Bfmt_ResolveStyle(context, node)) return 0;
  // An empty hint makes the insert points append at the end, and Box_HintAppendsLayers gives 1 for
  // it, as fits a build in document order.
  const BoxInsertHint empty = {0, 0, 0};
  if (!Lay_BuildBoxesForDisplay(context, root, &empty, documentNode, node, nullptr, noOverflow)) return 0;
  ArenaHandle block = Box_As<ElementNodeBox>(context, node)->principalBox;
  // The principal box exists only after the build above. If it is not a block, no block is marked
  // as root, and the build still succeeds.
  if (!Box_IsKind(context, block, BOX_BLOCK)) return 1;
  // The content block of a scroll box or marquee: the block that holds the scroll box is the root.
  const ArenaHandle scroll = Box_ParentOf(context, Box_ParentOf(context, block));
  if (Box_IsKind(context, scroll, BOX_SCROLL) || Box_IsKind(context, scroll, BOX_MARQUEE)) block = Box_ParentOf(context, scroll);
  if (BlockBox* payload = Box_As<BlockBox>(context, block)) payload->flags |= BLOCK_ROOT;
  return 1;
}
