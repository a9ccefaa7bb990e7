// The selection record, its positions and their order, the calls that change it, the selected text,
// and offsets of case-transformed runs.
#include "paint/painter/selection.h"

#include <string>

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/text/str_handle.h"
#include "graphics/frame_view.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/lay_build.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "layout/style_group.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_tree.h"
#include "paint/painter/caret.h"
#include "paint/painter/painter.h"
#include "paint/view/view_record.h"

namespace {

// Either code makes Append return false, which ends the selected-text walk. SEL_CUT still yields a
// usable string; SEL_NO_MEMORY discards the string only when nothing had been written.
constexpr int32_t SEL_CUT = -1;
constexpr int32_t SEL_NO_MEMORY = -6;

bool Empty(const SelRecord& s) { return s.start.node == 0; }
bool Same(const SelPosition& a, const SelPosition& b) {
  return a.node == b.node && a.phase == b.phase && a.offset == b.offset;
}
// The empty test comes first, so a record whose start node is 0 counts as empty whatever its end
// holds.
bool EmptyOrCollapsed(const SelRecord& s) { return Empty(s) || Same(s.start, s.end); }

// The element node of the flow box that a box names in its first field.
ArenaHandle FlowElement(LayoutContext* layout, ArenaHandle box) {
  // A box that names no flow gives 0 here, before Box_As is asked to read a record at handle 0.
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(layout, box, 1));
  if (flow == 0) return 0;
  return Box_As<FlowBox>(layout, flow)->element;
}

int32_t DocCharset(LayoutContext* layout) {
  return layout->document != nullptr ? Doc_StoredCharset(&layout->document->tree) : 0;
}

// For a plain run the document range and the run's own range are the same numbers. A transformed
// run has its own text, so its place in the document comes from the source fields, and the two
// lengths may differ.
void RunRanges(LayoutContext* layout, ArenaHandle run, int32_t* docStart, int32_t* docLength, int32_t* ownStart) {
  const TextRunBox* r = Box_As<TextRunBox>(layout, run);
  *ownStart = r->start;
  const bool mapped = Box_GetKind(layout, run) == BOX_TEXT_RUN_TRANSFORMED;
  *docStart = mapped ? r->sourceStart : r->start;
  *docLength = mapped ? r->sourceLength : r->length;
}

// The case the run's text group converts to: 1 upper, 0 lower, -1 none.
int32_t RunCase(LayoutContext* layout, ArenaHandle run) {
  // The style hangs on the flow, reached from the run through its parent, which is read as a text
  // holder without a kind check. A run with no holder or no flow counts as untransformed.
  const ArenaHandle holder = Box_ParentOf(layout, run);
  const ArenaHandle flow = holder != 0 ? Box_As<TextHolderBox>(layout, holder)->flow : 0;
  switch (flow != 0 ? Lay_GetTextTransform(layout, flow) : LAY_TRANSFORM_NONE) {
    // Capitalize shares the answer of uppercase, so offsets in such a run are measured with the
    // upper-case mapping.
    case LAY_TRANSFORM_CAPITALIZE:
    case LAY_TRANSFORM_UPPERCASE:
      return 1;
    case LAY_TRANSFORM_LOWERCASE:
      return 0;
    default:
      return -1;
  }
}

// Invalidates the whole client area, not just the changed text, between the frame's begin and end
// paint calls. Without a view there is no area to repaint and nothing happens.
void Repaint(LayoutContext* layout) {
  ViewRecord* view = layout->view;
  if (view == nullptr) return;
  Rect client;
  View_GetClientRect(view, &client);
  const Rect all{0, 0, client.width, client.height};
  Gfx_FrameBeginPaint(layout->frame, &all);
  Paint_InvalidateRect(layout, &all);
  Gfx_FrameEndPaint(layout->frame);
}

// The selected-text walk's state.
struct TextOut {
  MemHandle handle;
  BufCursor cursor;
  const char* separator;
  int32_t separatorLength;
  int32_t charset;
  int32_t limit;
  // Starts false, so no separator leads the text, and is cleared by Separate, so several block
  // edges in a row give one separator.
  bool appended;  // text since the last separator
  int32_t status;
};

bool Append(TextOut* out, const char* bytes, int32_t length) {
  out->status = Sel_AppendLimited(out->handle, &out->cursor, bytes, length, out->charset, out->limit);
  return out->status == 0;
}

// Called when a block is entered and when it is left. Between two paragraphs the leaving call
// writes the separator and the entering call finds the flag already cleared.
bool Separate(TextOut* out) {
  if (!out->appended) return true;
  out->appended = false;
  return Append(out, out->separator, out->separatorLength);
}

}  // namespace

// The word order, node, phase and offset of the start and then of the end, must match what
// Sel_SetSelection writes.
void Sel_ReadSelection(LayoutContext* layout, SelRecord* out) {
  const int32_t* w = layout->selection;
  out->start = {static_cast<ArenaHandle>(w[0]), w[1], w[2]};
  out->end = {static_cast<ArenaHandle>(w[3]), w[4], w[5]};
}

ArenaHandle Sel_FindChildBox(LayoutContext* layout, ArenaHandle parent, uint32_t kind, ArenaHandle box) {
  if (parent == 0) return 0;
  auto matches = [&](ArenaHandle node) {
    return Box_GetKind(layout, node) == kind && static_cast<ArenaHandle>(Box_GetField(layout, node, 1)) == box;
  };
  for (ArenaHandle c = Box_FirstChildOf(layout, parent); c != 0; c = Box_NextOf(layout, c))
    if (matches(c)) return c;
  // Depth first, entering only the element records of row groups, rows and line breaks.
  ArenaHandle node = Box_FirstChildOf(layout, parent);
  // The second pass meets the direct children again, which have already failed to match, and goes
  // deeper only through the listed element kinds.
  while (node != 0) {
    if (matches(node)) return node;
    ArenaHandle next = 0;
    if (Box_GetKind(layout, node) == BOX_ELEMENT) {
      const int32_t fk = Box_GetFormatKind(layout, node);
      if (fk == FMT_ROW_GROUP || fk == FMT_ROW || fk == FMT_LINE_BREAK) next = Box_FirstChildOf(layout, node);
    }
    // With no child to enter, takes the next sibling, or climbs until an ancestor has one.
    // Arriving back at parent means the subtree is done; without that test the walk would run on
    // into parent's own siblings.
    while (next == 0 && node != parent) {
      next = Box_NextOf(layout, node);
      if (next == 0) {
        node = Box_ParentOf(layout, node);
        if (node == parent || node == 0) return 0;
      }
    }
    node = next;
  }
  return 0;
}

// Boxes with a flow answer with the element of that flow, and a block with its own. Text holders
// and line breaks need a search below the flow's element, since the record wanted is the one that
// names this very box.
ArenaHandle Sel_LayoutNodeOf(LayoutContext* layout, ArenaHandle box) {
  if (box == 0) return 0;
  switch (Box_GetKind(layout, box)) {
    case BOX_EMBEDDED_FRAME:
    case BOX_IMAGE:
    case BOX_CANVAS:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN:
      return FlowElement(layout, box);
    case BOX_BLOCK:
      return Box_As<BlockBox>(layout, box)->element;
    case BOX_TEXT_HOLDER:
    case BOX_TEXT_HOLDER_TRANSFORMED:
      return Sel_FindChildBox(layout, FlowElement(layout, box), BOX_TEXT_NODE, box);
    case BOX_LINE_BREAK:
      return Sel_FindChildBox(layout, FlowElement(layout, box), BOX_ELEMENT, box);
    default:
      return 0;
  }
}

void Sel_ToLayoutPosition(LayoutContext* layout, const SelNodePosition* position, SelPosition* out) {
  *out = {};
  if (position->box == 0) return;
  out->node = Sel_LayoutNodeOf(layout, position->box);
  // An element has no inner offset, so before and after become phases: offset 1 on an image gives
  // {element, 0, 0}, which Sel_ToNodePosition turns back into offset 1. Text keeps its byte offset
  // and always gets phase 1. Callers must test the node, because phase and offset are filled in
  // even when no node was found.
  if (out->node != 0 && Box_GetKind(layout, out->node) == BOX_ELEMENT) {
    out->phase = position->offset == 0 ? 1 : 0;
    out->offset = 0;
  } else {
    out->phase = 1;
    out->offset = position->offset;
  }
}

void Sel_ToNodePosition(LayoutContext* layout, const SelPosition* position, SelNodePosition* out) {
  *out = {};
  if (position->node == 0) return;
  if (Box_GetKind(layout, position->node) == BOX_ELEMENT) {
    ArenaHandle box = Box_As<ElementNodeBox>(layout, position->node)->principalBox;
    // A flow stands for an inline element: the box that the flow names as its element's box.
    if (box != 0 && Box_GetKind(layout, box) == BOX_FLOW) box = Box_As<FlowBox>(layout, box)->inlineBox;
    out->box = box;
    out->offset = position->phase == 1 ? 0 : 1;
  } else {
    out->box = static_cast<ArenaHandle>(Box_GetField(layout, position->node, 1));
    out->offset = position->offset;
  }
}

int32_t Sel_ComparePositions(LayoutContext* layout, const SelPosition* first, const SelPosition* second) {
  const int32_t order =
      Tree_ComparePosition(Box_TreeOf(layout), first->node, first->phase, second->node, second->phase);
  switch (order) {
    case TREE_POS_BEFORE:
      return 0;
    case TREE_POS_AFTER:
      return 1;
    // Within one node and phase the offsets decide. Equal offsets answer 0, so identical positions
    // count as already in order.
    case TREE_POS_SAME:
      return first->offset > second->offset ? 1 : 0;
    default:
      return 3;
  }
}

void Sel_SetSelection(LayoutContext* layout, const SelRecord* selection, int32_t repaint) {
  SelRecord old{};
  Sel_ReadSelection(layout, &old);
  // Two records without a start node are equal for this purpose, even if their ends differ, so
  // nothing is stored.
  if (old.start.node == 0 && selection->start.node == 0) return;
  if (Same(old.start, selection->start) && Same(old.end, selection->end)) return;
  // Neither an empty nor a collapsed record covers any text, so moving between them needs no
  // repaint. Going from a range to a collapsed record does, to remove the old highlight.
  const bool quiet = EmptyOrCollapsed(old) && EmptyOrCollapsed(*selection);
  int32_t* w = layout->selection;
  w[0] = static_cast<int32_t>(selection->start.node);
  w[1] = selection->start.phase;
  w[2] = selection->start.offset;
  w[3] = static_cast<int32_t>(selection->end.node);
  w[4] = selection->end.phase;
  w[5] = selection->end.offset;
  if (!quiet && repaint) Repaint(layout);
}

void Sel_Clear(LayoutContext* layout, int32_t repaint) {
  const SelRecord none{};
  Sel_SetSelection(layout, &none, repaint);
}

void Sel_SelectAll(LayoutContext* layout, int32_t repaint) {
  if (layout->rootElement == 0) return;
  // Entering the root and leaving it enclose the whole tree, so the first and last text nodes need
  // not be looked up.
  const SelRecord all{{layout->rootElement, 1, 0}, {layout->rootElement, 0, 0}};
  Sel_SetSelection(layout, &all, repaint);
}

void Sel_StartAtPoint(LayoutContext* layout, int32_t x, int32_t y) {
  // The frame becomes its window's selecting one: the selection another frame showed goes, and so
  // does this frame's own.
  const ViewFrameOps* ops = View_GetFrameOps();
  if (ops != nullptr && ops->setSelectingFrame != nullptr && layout->frame != nullptr)
    ops->setSelectingFrame(layout->frame);
  else
    Sel_Clear(layout, 1);
  // The clearing comes before the point is looked up, so on the Sel_Clear path a point without a
  // position ends with no selection.
  SelNodePosition at{};
  Caret_PositionAtPoint(layout, x, y, &at);
  if (at.box == 0) return;
  SelRecord s{};
  Sel_ToLayoutPosition(layout, &at, &s.start);
  if (s.start.node == 0) return;
  s.end = s.start;
  // No repaint is asked for, because the new selection is collapsed and has nothing to show.
  Sel_SetSelection(layout, &s, 0);
}

void Sel_ExtendToPoint(LayoutContext* layout, int32_t x, int32_t y) {
  SelNodePosition at{};
  Caret_PositionAtPoint(layout, x, y, &at);
  if (at.box == 0) return;
  SelRecord s{};
  // Only the end is replaced; the anchor stays as read. If no selection was begun, the start node
  // is still 0 and Sel_SetSelection drops the change.
  Sel_ReadSelection(layout, &s);
  Sel_ToLayoutPosition(layout, &at, &s.end);
  if (s.end.node == 0) return;
  Sel_SetSelection(layout, &s, 1);
}

int32_t Sel_AppendLimited(MemHandle writer, BufCursor* cursor, const char* bytes, int32_t length, int32_t charset,
                          int32_t limit) {
  // The limit counts all bytes written so far, not this call's. With limit 10 and 8 bytes written,
  // 5 ASCII bytes leave room for 2, which are appended before SEL_CUT is returned. A length of 0
  // never counts as cut.
  const int32_t room = limit - cursor->length;
  int32_t n = length;
  if (n > room) {
    int32_t chars = 0;
    n = room > 0 ? Cs_MeasureValid(reinterpret_cast<const uint8_t*>(bytes), room, &chars, charset) : 0;
  }
  if (n > 0 && !Buf_AppendBytes(writer, cursor, bytes, n)) return SEL_NO_MEMORY;
  return n < length ? SEL_CUT : 0;
}

MemHandle Sel_GetSelectedText(LayoutContext* layout, const char* separator, int32_t limit) {
  DocumentRecord* document = layout->document;
  if (layout->rootLayer == 0 || document == nullptr || layout->boxes.root == 0) return nullptr;
  SelRecord s{};
  Sel_ReadSelection(layout, &s);
  if (EmptyOrCollapsed(s)) return nullptr;
  SelPosition first = s.start, last = s.end;
  // The anchor may lie after the end when the user dragged backwards, so the ends are swapped into
  // document order for the walk. Unrelated ends give no text.
  switch (Sel_ComparePositions(layout, &s.start, &s.end)) {
    case 0:
      break;
    case 1:
      first = s.end, last = s.start;
      break;
    default:
      return nullptr;
  }
  TextOut out{};
  out.handle = Str_NewHandle("", 0, 0);
  if (out.handle == nullptr) return nullptr;
  if (!Buf_Begin(out.handle, &out.cursor, 0)) {
    Mem_FreeHandle(out.handle);
    return nullptr;
  }
  out.separator = separator != nullptr ? separator : "";
  out.separatorLength = static_cast<int32_t>(std::char_traits<char>::length(out.separator));
  out.charset = DocCharset(layout);
  // A negative limit becomes the largest int32_t, which lets the room calculation in
  // Sel_AppendLimited stay the same without overflowing.
  out.limit = limit < 0 ? 0x7fffffff : limit;
  // The document text stays locked for the whole walk, because text points into it while the
  // output grows. The loop therefore leaves by break, never by return, so that the unlock and
  // Buf_End below are reached.
  MemHandle textBlock = document->tree.text.block;
  const char* text = textBlock != nullptr ? static_cast<const char*>(Mem_Lock(textBlock)) : nullptr;

  Tree* tree = Box_TreeOf(layout);
  TreeWalker walker;
  Tree_WalkBegin(&walker, first.node, first.phase);
  for (;;) {
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &node, &phase);
    if (node == 0) break;
    const uint32_t kind = Box_GetKind(layout, node);
    bool ok = true;
    if (kind == BOX_ELEMENT) {
      // Blocks act in both phases but write only after text. Cells, captions, rows and line breaks
      // act on leaving, whether or not text came before, and leave the appended flag alone, so two
      // line breaks in a row give two separators.
      const int32_t fk = Box_GetFormatKind(layout, node);
      if (fk == FMT_BLOCK) ok = Separate(&out);
      else if (phase == 0 && (fk == FMT_CAPTION || fk == FMT_CELL)) ok = Append(&out, " ", 1);
      else if (phase == 0 && (fk == FMT_ROW || fk == FMT_LINE_BREAK)) ok = Append(&out, out.separator, out.separatorLength);
    } else if (kind == BOX_TEXT_NODE && phase == 1 && text != nullptr) {
      const TextNodeBox* t = Box_As<TextNodeBox>(layout, node);
      const ArenaHandle holder = t->holder;
      if (holder != 0) {
        // Offsets are document offsets, so the selection's ends replace the node's own bounds
        // directly. For a node covering 100 to 120, a first offset of 105 and a last of 110 in
        // that node give bytes 105 to 109.
        int32_t from = node == first.node ? first.offset : t->textStart;
        const int32_t to = node == last.node ? last.offset : t->textStart + t->textLength;
        // White space at the very start or after a block separator is dropped, unless the style is
        // pre. Transformed holders and holders of another variant keep theirs.
        if (!out.appended && Box_GetKind(layout, holder) == BOX_TEXT_HOLDER && Box_GetKindVariant(layout, holder) == 0) {
          const ArenaHandle flow = Box_As<TextHolderBox>(layout, holder)->flow;
          const StyleGroup* group = flow != 0 ? Box_GetTextStyle(layout, flow) : nullptr;
          if (group == nullptr || group->data[SGRP_WHITE_SPACE] != LINE_KW_PRE)
            while (from < to && (text[from] == ' ' || text[from] == '\t' || text[from] == '\n' || text[from] == '\r'))
              ++from;
        }
        // A node that was only white space adds nothing and leaves the flag false, so it cannot
        // cause a second separator between blocks.
        if (from < to) {
          ok = Append(&out, text + from, to - from);
          out.appended = true;
        }
      }
    }
    if (!ok) break;
    // The phase is compared too, because an element is met twice; stopping at the first meeting
    // would lose everything inside it when the selection ends on leaving it.
    if (node == last.node && phase == last.phase) break;
  }
  if (text != nullptr) Mem_Unlock(textBlock);
  Buf_End(out.handle, &out.cursor);
  // Text gathered before memory ran out is still returned; only a failure before the first byte
  // gives nullptr.
  if (out.status == SEL_NO_MEMORY && out.cursor.length == 0) {
    Mem_FreeHandle(out.handle);
    return nullptr;
  }
  return out.handle;
}

int32_t Text_MeasureCaseMapped(const char* text, int32_t length, int32_t charset, int32_t upper, int32_t target) {
  if (target < 1) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t walked = 0, mapped = 0;
  while (walked < length && mapped < target) {
    // A negative character length is used by its size, a length of 0 ends the walk so that it
    // cannot spin, and a character running past the end is shortened to the bytes left.
    int32_t n = Cs_CharLength(bytes + walked, length - walked, charset);
    if (n < 0) n = -n;
    if (n == 0) break;
    if (n > length - walked) n = length - walked;
    // With no output buffer the call only supplies the mapped length. If the first character takes
    // 2 bytes and maps to 3, targets 1, 2 and 3 all give 2, since characters are never split.
    mapped += Cs_ChangeCase(bytes + walked, n, nullptr, charset, upper);
    walked += n;
  }
  return walked;
}

int32_t Text_DocToRunOffset(LayoutContext* layout, ArenaHandle run, int32_t offset) {
  int32_t a = 0, n = 0, b = 0;
  RunRanges(layout, run, &a, &n, &b);
  // An offset outside the run gives the run's start, even when it lies behind the run. The offset
  // just past the last byte is still inside and gives the run's end.
  if (offset <= a || offset > a + n) return b;
  const int32_t upper = Box_GetKind(layout, run) == BOX_TEXT_RUN_TRANSFORMED ? RunCase(layout, run) : -1;
  if (upper < 0) return offset - a + b;
  DocumentRecord* document = layout->document;
  if (document == nullptr || document->tree.text.block == nullptr) return offset - a + b;
  const uint8_t* text = static_cast<const uint8_t*>(Mem_Lock(document->tree.text.block));
  // The mapped length of the bytes before the offset is the distance into the run. If 7 source
  // bytes map to 9, the answer is b + 9, where plain subtraction would give b + 7.
  const int32_t mapped = Cs_ChangeCase(text + a, offset - a, nullptr, DocCharset(layout), upper);
  Mem_Unlock(document->tree.text.block);
  return b + mapped;
}

int32_t Sel_RunOffsetToText(LayoutContext* layout, ArenaHandle run, int32_t offset) {
  int32_t a = 0, n = 0, b = 0;
  RunRanges(layout, run, &a, &n, &b);
  if (offset == b) return a;
  DocumentRecord* document = layout->document;
  if (document == nullptr || document->tree.text.block == nullptr) return a + (offset - b);
  const char* text = static_cast<const char*>(Mem_Lock(document->tree.text.block));
  const int32_t upper = RunCase(layout, run) == 0 ? 0 : 1;
  // The walk is bounded by n, so an offset past the run gives at most the end of its source text,
  // and one before the run's start gives a.
  const int32_t bytes = Text_MeasureCaseMapped(text + a, n, DocCharset(layout), upper, offset - b);
  Mem_Unlock(document->tree.text.block);
  return a + bytes;
}
