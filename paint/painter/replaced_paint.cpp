// Replaced content with its background, border and focus outline; the pieces of inline boxes;
// list markers.
#include <algorithm>

#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "graphics/canvas_element.h"
#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/line_layout.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/painter.h"
#include "paint/painter/text_paint.h"
#include "paint/view/view_record.h"

namespace {

// Field index that the list marker passes to Box_GetField to read the text colour from its flow
// box.
constexpr int32_t FLOW_FIELD_COLOUR = 4;
// Background repeat keywords that repeat across the pieces of an inline box.
constexpr int32_t REPEAT_BOTH = 115;
// With either keyword the background image is painted on later pieces too; with other values
// Paint_PaintInlineDecoration paints it on the first piece only.
constexpr int32_t REPEAT_X = 116;
// List styles.
constexpr int32_t LIST_NONE = 98;
// These three styles are drawn as shapes by Gfx_FrameDrawMarker. Other styles, apart from
// LIST_NONE, go through the counter formatter and are drawn as text.
constexpr int32_t LIST_CIRCLE = 26;
constexpr int32_t LIST_DISC = 42;
constexpr int32_t LIST_SQUARE = 136;
constexpr int32_t MARKER_INSIDE_BLOCK_BACKGROUND = 1;  // the marker's contrast background is its line's block's
// Size of the stack buffer for a formatted counter. Lay_FormatListCounter is not told the size, so
// the buffer has to keep the shared constant.
constexpr int32_t COUNTER_BYTES = LIST_COUNTER_BYTES;

// Text group edge sets: inline margins, border widths, paddings (each top, right, bottom, left).
constexpr int32_t EDGE_MARGIN = SGRP_EDGE_SETS;
// Each set takes four consecutive slots and is indexed by Side, so the left border width is at
// SGRP_EDGE_SETS + 4 + 3. The order of Side must match the order of the slots.
constexpr int32_t EDGE_BORDER = SGRP_EDGE_SETS + 4;
constexpr int32_t EDGE_PADDING = SGRP_EDGE_SETS + 8;
enum Side { TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3 };

// A missing text group counts as zero edges, which lets the callers do their arithmetic without a
// null test.
int32_t Edge(const StyleGroup* text, int32_t set, Side side) { return text != nullptr ? text->data[set + side] : 0; }

// Gives null for a zero handle and for a box of another kind, so a caller has to test the result
// before it reads the flow.
const FlowBox* FlowOf(LayoutContext* context, ArenaHandle flow) {
  return flow != 0 && Box_GetKind(context, flow) == BOX_FLOW ? Box_As<FlowBox>(context, flow) : nullptr;
}

// Fills both arrays in the order top, right, bottom, left. Without a decoration group every colour
// and style is 0, so the arrays are set in either case.
void BorderOf(const StyleGroup* deco, uint32_t colours[4], int32_t styles[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    colours[side] = deco != nullptr ? static_cast<uint32_t>(deco->data[SGRP_BORDER_COLOR_TOP + side]) : 0;
    styles[side] = deco != nullptr ? deco->data[SGRP_BORDER_STYLE_TOP + side] : 0;
  }
}

// Takes the border widths from the gap between the two rectangles, not from the style. A piece
// whose inner edge coincides with its outer edge on one side therefore gets no border there, which
// is how broken inline boxes stay open at the break.
void DrawBorderBetween(LayoutContext* context, PaintState* state, const Rect* outer, const Rect* inner,
                       const StyleGroup* deco) {
  uint32_t colours[4];
  int32_t styles[4];
  BorderOf(deco, colours, styles);
  // For outer {10, 10, 100, 50} and inner {12, 11, 95, 47} the widths are top 1, right 110 - 12 -
  // 95 = 3, bottom 60 - 11 - 47 = 2 and left 2.
  const int32_t widths[4] = {inner->y - outer->y, outer->x + outer->width - inner->x - inner->width,
                             outer->y + outer->height - inner->y - inner->height, inner->x - outer->x};
  Gfx_FrameDrawBorder(context->frame, state->target, outer, styles, colours, widths);
}

// Reads deco without a test, so callers must have checked it for null. A width of 0 is harmless,
// since Paint_DrawOutline draws nothing below 1.
void InlineOutline(LayoutContext* context, PaintState* state, const Rect* around, const StyleGroup* deco) {
  Paint_DrawOutline(context, state->target, around, deco->data[SGRP_INLINE_OUTLINE_WIDTH],
                    static_cast<uint32_t>(deco->data[SGRP_INLINE_OUTLINE_COLOR]), deco->data[SGRP_INLINE_OUTLINE_STYLE],
                    deco->data[SGRP_INLINE_OUTLINE_OFFSET]);
}

// Asks the view for the record behind a layout item. The record stays zeroed and found becomes
// false when the view has no ops, has no such hook or does not know the item, so callers test
// found first.
ViewReplacedItem RecordOf(LayoutContext* context, uint32_t kind, ArenaHandle item, bool* found) {
  ViewReplacedItem record{};
  const ViewFrameOps* ops = View_GetFrameOps();
  *found = ops != nullptr && ops->replacedItem != nullptr && ops->replacedItem(context->frame, kind, item, &record);
  return record;
}

// The frame's focused control while the frame takes the window's input, with the activation words.
intptr_t FocusedControl(LayoutContext* context, intptr_t* hostContext, intptr_t* viewContext) {
  // Without the hook this returns 0 and leaves both context words as the caller set them.
  const ViewFrameOps* ops = View_GetFrameOps();
  if (ops == nullptr || ops->focusedControl == nullptr) return 0;
  return ops->focusedControl(context->frame, hostContext, viewContext);
}

// Without the hook all flags and widths are 0, and Paint_DrawItemFocus then draws nothing for any
// kind.
ViewFocusOutlines FocusSettings(LayoutContext* context) {
  ViewFocusOutlines out{};
  const ViewFrameOps* ops = View_GetFrameOps();
  if (ops != nullptr && ops->focusOutlines != nullptr) ops->focusOutlines(context->frame, &out);
  return out;
}

// The frame shared by every replaced kind: background, content, border, outline, focus.
void PaintReplaced(LayoutContext* context, PaintState* state, const Rect* dirty) {
  const ArenaHandle item = state->item;
  const uint32_t kind = Box_GetKind(context, item);
  const ArenaHandle flow = state->flow;
  const FlowBox* f = FlowOf(context, flow);
  if (f == nullptr) return;
  // Both style groups stay locked while drawing calls run and are released below. Each is unlocked
  // only if its lock returned a group.
  const StyleGroup* text = Box_LockTextStyle(context, flow);
  const StyleGroup* deco = Box_LockInlineDecoStyle(context, flow);
  Rect border{state->itemX, state->itemY, state->itemW, state->itemH};
  const int32_t margins[4] = {Edge(text, EDGE_MARGIN, TOP), Edge(text, EDGE_MARGIN, RIGHT),
                              Edge(text, EDGE_MARGIN, BOTTOM), Edge(text, EDGE_MARGIN, LEFT)};
  // The item rectangle includes the margins; taking them off leaves the border box. With itemX 10,
  // itemW 120 and left and right margins of 5 and 7, the border box starts at 15 and is 108 wide.
  Gfx_RectInsetEdges(&border, margins[0], margins[1], margins[2], margins[3]);

  // In outline mode the item has already been painted, so this branch draws just the outline
  // around the border box and must not repeat the background or content.
  if ((state->flags & PAINT_OUTLINE_MODE) != 0) {
    if (deco != nullptr) InlineOutline(context, state, &border, deco);
  } else {
    const ReplacedBox* r = Box_As<ReplacedBox>(context, item);
    // The content position is stored relative to the item's corner, so it has to be moved by itemX
    // and itemY into the coordinates used for drawing.
    const Rect content{state->itemX + r->contentX, state->itemY + r->contentY, r->contentWidth, r->contentHeight};
    const ArenaHandle storeItem = r->item;
    const bool always = kind == BOX_IMAGE || kind == BOX_CANVAS;
    // Images and canvases get their background in every case. For the other kinds it is painted
    // only when the content's top left corner differs from that of the border box; widths and
    // heights are not compared.
    if (deco != nullptr && (always || border.x != content.x || border.y != content.y)) {
      const uint32_t colour = static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]);
      // A colour of 0 means no fill, so whatever lies beneath stays visible.
      if (colour != 0) Gfx_FrameFillRect(context->frame, state->target, &border, colour);
      if (deco->data[SGRP_BG_IMAGE] != 0) Rgeo_PaintImageItem(context->items, state->target, &border, &content, deco);
    }
    bool found = false;
    switch (kind) {
      case BOX_IMAGE:
        if (storeItem != 0) {
          // The image is requested and marked as shown only if its content touches the dirty
          // rectangle. The drawing call below does not depend on this test. This case reads dirty,
          // so images must come in through Paint_PaintImage, which supplies it.
          if (Gfx_RectIntersect(&content, dirty, nullptr)) {
            Rgeo_RequestImage(context->items, storeItem);
            Rgeo_MarkImageShown(context->items, storeItem);
          }
          Rgeo_PaintImageAt(context->items, state->target, storeItem, content.x, content.y);
        }
        break;
      case BOX_CANVAS:
        if (storeItem != 0)
          Cnv_PaintElement(context->items, state->target, storeItem, content.x, content.y, content.width,
                           content.height);
        break;
      case BOX_FORM_CONTROL: {
        ViewReplacedItem record = RecordOf(context, kind, storeItem, &found);
        if (!found) break;
        // The activation request is good for one paint: it is read and cleared together, even when
        // the record turns out to have no control.
        uint32_t activate = 0;
        if (record.flags != nullptr) {
          activate = *record.flags & VIEW_CONTROL_ACTIVATE;
          *record.flags &= ~VIEW_CONTROL_ACTIVATE;
        }
        if (record.control == 0) break;
        // Read before the host is reached: its calls may move the store's records.
        intptr_t hostContext = 0, viewContext = 0;
        // The focus is queried only when activation was asked for. Otherwise focused stays 0,
        // which cannot equal record.control because a zero control has already left the case.
        const intptr_t focused = activate != 0 ? FocusedControl(context, &hostContext, &viewContext) : 0;
        uint32_t* const flags = record.flags;
        Gfx_FrameMoveControl(context->frame, record.control, record.controlData, content.x, content.y);
        Gfx_FrameShowControl(context->frame, state->target, record.control, record.controlData, 1);
        // A control that took the focus is activated by the first paint that shows it.
        if (focused == record.control)
          Gfx_FrameActivateView(context->frame, hostContext, viewContext, record.control, hostContext, 0, 0);
        if (flags != nullptr) *flags |= VIEW_CONTROL_DRAWN;
        break;
      }
      case BOX_EMBEDDED_FRAME: {
        ViewReplacedItem record = RecordOf(context, kind, storeItem, &found);
        if (!found || record.child == nullptr) break;
        // A child with childInSlot3 set is shown without being moved; any other child is first
        // placed at the content corner.
        if (!record.childInSlot3) Gfx_FrameMoveView(record.child, content.x, content.y);
        // The child draws on the same target and may change its clip, so the clip is read before
        // the child is shown and put back after it. Without this the rest of the pass could be cut
        // by the child's clip.
        Rect saved{};
        Gfx_FrameGetClip(context->frame, state->target, &saved);
        Gfx_FrameShowView(record.child, state->target, 1);
        Gfx_FrameSetClip(context->frame, state->target, &saved);
        if (record.flags != nullptr) *record.flags |= VIEW_SUBFRAME_DRAWN;
        break;
      }
      case BOX_PLUGIN: {
        const ViewFrameOps* ops = View_GetFrameOps();
        if (storeItem != 0 && ops != nullptr && ops->paintEmbed != nullptr)
          ops->paintEmbed(context->frame, state->target, storeItem, &content);
        break;
      }
      default:
        break;
    }
    const int32_t widths[4] = {Edge(text, EDGE_BORDER, TOP), Edge(text, EDGE_BORDER, RIGHT),
                               Edge(text, EDGE_BORDER, BOTTOM), Edge(text, EDGE_BORDER, LEFT)};
    // One side with a width is enough to draw the border; DrawBorderBetween then finds each side's
    // width from the rectangles.
    if (widths[0] > 0 || widths[1] > 0 || widths[2] > 0 || widths[3] > 0) {
      // Negative insets grow the content box by the padding, giving the border's inner edge. With
      // content at x 20, left padding 3 and the border box at x 15, the inner edge is 17 and the
      // left border 2 wide.
      Rect padding = content;
      Gfx_RectInsetEdges(&padding, -Edge(text, EDGE_PADDING, TOP), -Edge(text, EDGE_PADDING, RIGHT),
                         -Edge(text, EDGE_PADDING, BOTTOM), -Edge(text, EDGE_PADDING, LEFT));
      DrawBorderBetween(context, state, &border, &padding, deco);
    }
    // This only notes that an outline is waiting. It is drawn when the item is painted again with
    // PAINT_OUTLINE_MODE set.
    if (deco != nullptr && deco->data[SGRP_INLINE_OUTLINE_WIDTH] > 0) state->outlinesPending = 1;
  }
  if (deco != nullptr) Box_UnlockStyleEx(context, flow);
  if (text != nullptr) Box_UnlockStyle(context, flow);

  const ViewFocusOutlines focus = FocusSettings(context);
  // Images and canvases need no setting to qualify for the focus outline, while controls,
  // subframes and embeds each depend on their own flag. Paint_DrawItemFocus still checks the
  // flow's state and the width.
  bool withFocus = kind == BOX_IMAGE || kind == BOX_CANVAS;
  if (kind == BOX_FORM_CONTROL) withFocus = (focus.flags & VIEW_FOCUS_CONTROLS) != 0;
  if (kind == BOX_EMBEDDED_FRAME) withFocus = (focus.flags & VIEW_FOCUS_SUBFRAMES) != 0;
  if (kind == BOX_PLUGIN) withFocus = (focus.flags & VIEW_FOCUS_EMBEDS) != 0;
  if (withFocus) Paint_DrawItemFocus(context, state, &border);
}

uint64_t g_lineEndSteps = 0;

// Gathers the flows of the end marks on the state's line, sorted; false when memory ran out.
bool GatherLineEnds(LayoutContext* context, PaintState* state, ArenaHandle first, ArenaHandle last) {
  // Forgetting the line first means that a failure part way leaves no line recorded, so a
  // half-filled list is never searched.
  state->lineEndsCount = 0;
  state->lineEndsLine = 0;
  for (ArenaHandle box = first; box != 0; box = Line_NextInlineBox(context, box)) {
    g_lineEndSteps++;
    if (Box_GetKind(context, box) == BOX_INLINE_END) {
      if (state->lineEndsCount == state->lineEndsRoom) {
        // Room grows 16, 32, 64 and so on. The block stays in the state and is reused for later
        // lines, so most lines need no allocation once it is large enough.
        const int32_t room = state->lineEndsRoom ? state->lineEndsRoom * 2 : 16;
        const int32_t bytes = room * static_cast<int32_t>(sizeof(ArenaHandle));
        void* grown = state->lineEnds ? Mem_Realloc(state->lineEnds, bytes) : Mem_Alloc(bytes);
        // The old block and room are still in the state here. The caller falls back to its own
        // walk, and the next opening piece tries the gathering again.
        if (!grown) return false;
        state->lineEnds = static_cast<ArenaHandle*>(grown);
        state->lineEndsRoom = room;
      }
      state->lineEnds[state->lineEndsCount++] = Box_As<InlineMarkBox>(context, box)->flow;
    }
    // The test comes after the box is handled, so the line's last item is included. The chain may
    // run on past the line, which makes this stop necessary.
    if (box == last) break;
  }
  // EndsOnThisLine uses a binary search, which needs sorted handles. The line is recorded only
  // after the sort, when the list is ready to use.
  std::sort(state->lineEnds, state->lineEnds + state->lineEndsCount);
  state->lineEndsLine = state->line;
  return true;
}

// Whether the inline box that the state's opening piece starts also ends on the state's line: its
// end mark follows in line order before the line's last item is passed. A box has one start and
// one end, so during the lines' pass the end marks gathered from the line answer it.
bool EndsOnThisLine(LayoutContext* context, PaintState* state) {
  const LineBox* line = state->line != 0 && Box_GetKind(context, state->line) == BOX_LINE
                            ? Box_As<LineBox>(context, state->line)
                            : nullptr;
  const ArenaHandle last = line != nullptr ? static_cast<ArenaHandle>(line->layout6) : 0;
  // Nothing follows the last item on the line, so the end mark cannot be here.
  if (state->item == last) return false;
  // The list is gathered once per line: the first opening piece fills it and later ones find
  // lineEndsLine already equal to the line. If gathering fails or the list is off, control drops
  // to the walk below.
  if (line != nullptr && state->lineEndsOn &&
      (state->lineEndsLine == state->line ||
       GatherLineEnds(context, state, static_cast<ArenaHandle>(line->layout5), last)))
    return std::binary_search(state->lineEnds, state->lineEnds + state->lineEndsCount, state->flow);
  // This walk gives the same answer at the cost of one step per following item. Without a valid
  // line box, last is 0 and the walk runs to the end of the chain.
  for (ArenaHandle box = Line_NextInlineBox(context, state->item); box != 0; box = Line_NextInlineBox(context, box)) {
    g_lineEndSteps++;
    if (Box_GetKind(context, box) == BOX_INLINE_END && Box_As<InlineMarkBox>(context, box)->flow == state->flow)
      return true;
    if (box == last) break;
  }
  return false;
}

}  // namespace

uint64_t Paint_LineEndSteps() { return g_lineEndSteps; }

void Paint_PaintImage(LayoutContext* context, PaintState* state, const Rect* dirty) {
  PaintReplaced(context, state, dirty);
}
void Paint_PaintCanvas(LayoutContext* context, PaintState* state, const Rect* dirty) {
  PaintReplaced(context, state, dirty);
}
// These three kinds are painted without a dirty rectangle, which is sound because only the image
// case of PaintReplaced reads it.
void Paint_PaintFormControl(LayoutContext* context, PaintState* state) { PaintReplaced(context, state, nullptr); }
void Paint_PaintSubframe(LayoutContext* context, PaintState* state) { PaintReplaced(context, state, nullptr); }
void Paint_PaintEmbed(LayoutContext* context, PaintState* state) { PaintReplaced(context, state, nullptr); }

void Paint_DrawItemFocus(LayoutContext* context, PaintState* state, const Rect* rect) {
  const FlowBox* f = FlowOf(context, state->flow);
  // Either flag on the flow is enough for an outline; with neither, nothing is drawn.
  if (f == nullptr || (f->decoration & (PAINT_FLOW_HIGHLIGHT | PAINT_FLOW_FOCUSED)) == 0) return;
  if ((context->flags & LAYOUT_TEXT_PAINT) != 0) return;
  const ReplacedBox* r = Box_As<ReplacedBox>(context, state->item);
  // An item with an empty content box gets no focus outline, even if its borders or padding give
  // rect some size.
  if (r->contentWidth <= 0 || r->contentHeight <= 0) return;
  const ViewFocusOutlines focus = FocusSettings(context);
  int32_t width = 0;
  switch (Box_GetKind(context, state->item)) {
    case BOX_EMBEDDED_FRAME:
      width = focus.subframeWidth;
      break;
    case BOX_IMAGE:
    case BOX_CANVAS:
      width = focus.imageWidth;
      break;
    case BOX_FORM_CONTROL:
      width = focus.controlWidth;
      break;
    case BOX_PLUGIN:
      width = focus.embedWidth;
      break;
    default:
      break;
  }
  if (width <= 0) return;
  Gfx_FrameDrawOutline(context->frame, state->target, rect, width);
}

void Paint_PaintInlineBox(LayoutContext* context, PaintState* state) {
  const FlowBox* f = FlowOf(context, state->flow);
  if (f == nullptr || f->inlineDecoGroup == 0) return;
  // The opening piece carries the right border only when the box also ends on this line; otherwise
  // the right side stays open for the next line.
  const bool endsHere = EndsOnThisLine(context, state);
  const StyleGroup* text = Box_GetTextStyle(context, state->flow);
  Rect outer{state->itemX, state->itemY, state->itemW, state->itemH};
  // The left margin lies outside the decoration. With itemX 10, itemW 50, margin 4 and side
  // borders 2 and 3, outer is 14 wide 46, and inner is 16 wide 41 if the box ends here or 44 if it
  // goes on.
  const int32_t margin = Edge(text, EDGE_MARGIN, LEFT);
  outer.x += margin;
  outer.width -= margin;
  Rect inner = outer;
  Gfx_RectInsetEdges(&inner, Edge(text, EDGE_BORDER, TOP), endsHere ? Edge(text, EDGE_BORDER, RIGHT) : 0,
                     Edge(text, EDGE_BORDER, BOTTOM), Edge(text, EDGE_BORDER, LEFT));
  Paint_PaintInlineDecoration(context, state, &outer, &inner, 1);
}

void Paint_PaintInlinePiece(LayoutContext* context, PaintState* state) {
  const FlowBox* f = FlowOf(context, state->flow);
  if (f == nullptr || f->inlineDecoGroup == 0) return;
  // Only the tail piece has the right margin taken off and a right border. The left inset is 0 for
  // every piece painted here, because the left border belongs to the opening piece.
  const bool closing = Box_GetKind(context, state->item) == BOX_INLINE_TAIL;
  const StyleGroup* text = Box_GetTextStyle(context, state->flow);
  Rect outer{state->itemX, state->itemY, state->itemW, state->itemH};
  if (closing) outer.width -= Edge(text, EDGE_MARGIN, RIGHT);
  Rect inner = outer;
  Gfx_RectInsetEdges(&inner, Edge(text, EDGE_BORDER, TOP), closing ? Edge(text, EDGE_BORDER, RIGHT) : 0,
                     Edge(text, EDGE_BORDER, BOTTOM), 0);
  Paint_PaintInlineDecoration(context, state, &outer, &inner, 0);
}

// Children are expected from left to right, as each stretch runs from the previous child's end to
// the next child's start. With outer at 100, 200 wide, inner 102 to 298 and one child {50, 80},
// the stretches are 100 to 150 and 180 to 300.
void Paint_PaintInlineSegments(LayoutContext* context, PaintState* state, const Rect* outer, const Rect* inner,
                               ArenaHandle firstChild, int32_t firstPiece) {
  // Children give {start, end} offsets from the outer left edge in their x and width; the
  // decoration goes around them in horizontal stretches.
  int32_t from = 0;
  bool first = true;
  for (ArenaHandle child = firstChild; child != 0; child = Box_NextOf(context, child)) {
    const int32_t start = Box_GetField(context, child, 1);
    const int32_t end = Box_GetField(context, child, 2);
    Rect o{outer->x + from, outer->y, start - from, outer->height};
    Rect i{o.x, inner->y, o.width, inner->height};
    // Only the first stretch keeps the gap at the left, so only it gets a left border; in the
    // example its inner part is 102 to 150. Stretches between two children have equal inner and
    // outer sides and get no side borders.
    if (first) {
      i.x = inner->x;
      i.width = o.x + o.width - inner->x;
    }
    if (o.width > 0) Paint_PaintInlineDecoration(context, state, &o, &i, first && firstPiece);
    from = end;
    first = false;
  }
  Rect o{outer->x + from, outer->y, outer->width - from, outer->height};
  // The last stretch keeps inner's right edge and so the right border: in the example inner runs
  // from 180 to 298 against an outer edge of 300.
  Rect i{o.x, inner->y, inner->x + inner->width - o.x, inner->height};
  // With no children the whole box is one stretch, and inner is used as given so that the left
  // border is kept too.
  if (first) i = *inner;
  if (o.width > 0) Paint_PaintInlineDecoration(context, state, &o, &i, first && firstPiece);
}

void Paint_PaintInlineDecoration(LayoutContext* context, PaintState* state, const Rect* outer, const Rect* inner,
                                 int32_t firstPiece) {
  const ArenaHandle flow = state->flow;
  const StyleGroup* deco = Box_LockInlineDecoStyle(context, flow);
  // Nothing was locked in this case, so there is nothing to unlock.
  if (deco == nullptr) return;
  if ((state->flags & PAINT_OUTLINE_MODE) != 0) {
    InlineOutline(context, state, outer, deco);
  } else {
    const uint32_t colour = static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]);
    if (colour != 0) Gfx_FrameFillRect(context->frame, state->target, outer, colour);
    const int32_t repeat = deco->data[SGRP_BG_REPEAT];
    // The flow recorded as the context's background box does not get its image here, though its
    // colour is still filled above. For other flows a non-repeating image appears once, on the
    // first piece.
    if (deco->data[SGRP_BG_IMAGE] != 0 && flow != context->backgroundBox &&
        (firstPiece || repeat == REPEAT_BOTH || repeat == REPEAT_X))
      Rgeo_PaintImageItem(context->items, state->target, outer, inner, deco);
    // Equal rectangles mean a width of 0 on every side, so the border call is skipped.
    if (!Gfx_RectEqual(outer, inner)) DrawBorderBetween(context, state, outer, inner, deco);
    if (deco->data[SGRP_INLINE_OUTLINE_WIDTH] > 0) state->outlinesPending = 1;
  }
  Box_UnlockStyleEx(context, flow);
}

void Paint_PaintListMarker(LayoutContext* context, PaintState* state) {
  const ListMarkerBox* marker = Box_As<ListMarkerBox>(context, state->item);
  const int32_t style = marker->type;
  const FlowBox* f = FlowOf(context, state->flow);
  // Leaves before any style is locked: no marker is drawn for LIST_NONE, without a valid flow, or
  // while the flow's blinking has it hidden.
  if (style == LIST_NONE || f == nullptr || Paint_BlinkedOff(context, f->decoration)) return;
  const Rect r{state->itemX, state->itemY, marker->width, marker->height};
  // White with all bits set is the assumed background when neither the block nor the marker's own
  // flow has a decoration group to read.
  uint32_t background = 0xFFFFFFFFu;
  const FlowBox* blockFlow = FlowOf(context, state->blockFlow);
  if ((marker->flags & MARKER_INSIDE_BLOCK_BACKGROUND) != 0) {
    if (blockFlow != nullptr && blockFlow->inlineDecoGroup != 0)
      background = static_cast<uint32_t>(Box_GetInlineDecoStyle(context, state->blockFlow)->data[SGRP_EFFECTIVE_BACKGROUND]);
  } else if (f->inlineDecoGroup != 0) {
    background = static_cast<uint32_t>(Box_GetInlineDecoStyle(context, state->flow)->data[SGRP_EFFECTIVE_BACKGROUND]);
  }
  // The text colour is adjusted against the background found above, so the background has to be
  // settled first.
  const uint32_t colour =
      Paint_ContrastColour(context, static_cast<uint32_t>(Box_GetField(context, state->flow, FLOW_FIELD_COLOUR)),
                           background);
  const StyleGroup* text = Box_LockTextStyle(context, state->flow);
  LayoutFrameFacts facts{};
  Box_DescribeFrame(context->frame, &facts);
  // The font is taken from the first source that has one: the style's host font, then the host
  // font of the style's record or of the default record, then the frame's default host font.
  intptr_t font = text != nullptr ? text->data[SGRP_HOST_FONT] : 0;
  if (font == 0 && facts.fontRecords != nullptr) {
    const FontRecord* record = Sub_FontRecordAt(
        facts.fontRecords, text != nullptr && text->data[SGRP_FONT_RECORD] != 0
                               ? static_cast<uint32_t>(text->data[SGRP_FONT_RECORD])
                               : facts.fontRecords->defaultFont);
    font = record != nullptr && record->hostFont != 0 ? record->hostFont : facts.fontRecords->defaultHostFont;
  }
  if (style == LIST_CIRCLE || style == LIST_DISC || style == LIST_SQUARE) {
    // The shape is drawn in the marker's own width and height, with the font passed along by
    // address.
    Gfx_FrameDrawMarker(context->frame, state->target, style, colour, &r, &font);
  } else {
    char counter[COUNTER_BYTES];
    int32_t length = 0;
    const int32_t direction = text != nullptr ? text->data[SGRP_DIRECTION] : 0;
    Lay_FormatListCounter(context, style, marker->ordinal, font, direction, counter, &length);
    intptr_t flags = 0;
    // The direction is used twice: the formatter receives it as it is, and the value 123 also
    // makes the text call draw right to left.
    if (text != nullptr && text->data[SGRP_DIRECTION] == 123) flags |= PAINT_TEXT_RTL;
    // The counter is passed as ISO-8859-1 bytes whatever the document's charset, with the length
    // that the formatter reported.
    Gfx_FrameDrawText(context->frame, state->target, font, counter, length, CHARSET_ISO_8859_1, r.x, r.y, r.width,
                      r.height, colour, flags);
  }
  if (text != nullptr) Box_UnlockStyle(context, state->flow);
}
