// The dispatch of a line's items by box kind, text runs with their decorations, highlight,
// blinking and selected segments, and the selection flags that carry from item to item.
#include "paint/painter/item_paint.h"

#include <algorithm>

#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "paint/painter/painter.h"
#include "paint/painter/selection.h"
#include "paint/painter/text_paint.h"
#include "paint/view/view_record.h"

namespace {

// Keyword codes of the text group.
constexpr int32_t DIRECTION_RTL = 123;
constexpr int32_t BIDI_EMBED = 46;
constexpr int32_t BIDI_OVERRIDE = 16;
// The flow box's words that hold its text colour and underline colour (0: no underline).
constexpr int32_t FLOW_FIELD_COLOUR = 4;
constexpr int32_t FLOW_FIELD_UNDERLINE = 5;
// Frame and window flags that keep blinking text shown.
constexpr uint32_t FRAME_NO_BLINK = 0x2000;
constexpr uint32_t WINDOW_NO_BLINK = 0x01;
// The layout settings' hook slots of text painting.
constexpr int32_t HOOK_HIGHLIGHT = 0;
constexpr int32_t HOOK_SELECTION = 3;

// The range test relies on the order of the kind codes: everything from BOX_IMAGE to BOX_PLUGIN
// counts as replaced, so a new kind placed between them would too.
bool IsReplaced(uint32_t kind) { return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN); }
bool IsRun(uint32_t kind) { return kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED; }

// Gives null for handle 0 and for boxes of another kind, so callers may pass a parent or an unset
// handle without testing it first.
const FlowBox* FlowOf(LayoutContext* context, ArenaHandle flow) {
  return flow != 0 && Box_GetKind(context, flow) == BOX_FLOW ? Box_As<FlowBox>(context, flow) : nullptr;
}

ArenaHandle LayerMarkOf(LayoutContext* context, ArenaHandle flow) {
  const FlowBox* f = FlowOf(context, flow);
  return f != nullptr ? f->layer : 0;
}

// The flow box that carries an item's element style.
ArenaHandle ItemFlow(LayoutContext* context, ArenaHandle item, uint32_t kind) {
  switch (kind) {
    case BOX_EMBEDDED_FRAME:
    case BOX_IMAGE:
    case BOX_CANVAS:
    case BOX_FORM_CONTROL:
    case BOX_PLUGIN:
      return Box_As<ReplacedBox>(context, item)->flow;
    case BOX_INLINE_START:
    case BOX_INLINE_END:
      return Box_As<InlineMarkBox>(context, item)->flow;
    case BOX_INLINE_SPAN:
      return Box_As<InlineSpanBox>(context, item)->flow;
    // A tail holds no flow of its own; it is reached through the end mark, and a tail without one
    // has no flow.
    case BOX_INLINE_TAIL: {
      const ArenaHandle end = Box_As<InlineTailBox>(context, item)->endMark;
      return end != 0 ? Box_As<InlineMarkBox>(context, end)->flow : 0;
    }
    case BOX_LIST_MARKER:
      return Box_As<ListMarkerBox>(context, item)->flow;
    // A run takes its style from the text holder that is its parent; under another kind of parent
    // it has no flow, and Paint_PaintText then draws nothing.
    case BOX_TEXT_RUN:
    case BOX_TEXT_RUN_TRANSFORMED: {
      const ArenaHandle holder = Box_ParentOf(context, item);
      return Box_IsTextHolder(context, holder) ? Box_As<TextHolderBox>(context, holder)->flow : 0;
    }
    default:
      return 0;
  }
}

// Kinds whose flow box decides the layer mark.
bool MarksLayer(uint32_t kind) {
  // BOX_INLINE_END is left out because it steps back to the parent's mark at the end of
  // Paint_PaintItem. Text runs and list markers are left out too and keep the mark carried from
  // earlier items.
  return IsReplaced(kind) || kind == BOX_INLINE_START || kind == BOX_INLINE_SPAN || kind == BOX_INLINE_TAIL;
}

// The run's range in the document text (kind 26: its source) and in its own text.
void RunRanges(LayoutContext* context, ArenaHandle run, int32_t* docStart, int32_t* docLength, int32_t* ownStart,
               int32_t* ownLength) {
  const TextRunBox* r = Box_As<TextRunBox>(context, run);
  *ownStart = r->start;
  *ownLength = r->length;
  if (Box_GetKind(context, run) == BOX_TEXT_RUN_TRANSFORMED) {
    *docStart = r->sourceStart;
    *docLength = r->sourceLength;
  } else {
    *docStart = r->start;
    *docLength = r->length;
  }
}

// The run's item rectangle from its box, before the line origin.
void RunRect(LayoutContext* context, ArenaHandle run, PaintState* state) {
  const TextRunBox* r = Box_As<TextRunBox>(context, run);
  state->itemX = r->x;
  state->itemY = r->y;
  state->itemW = r->width;
  state->itemH = r->height;
}

}  // namespace

// Both results are independent: the record may be found while the host font comes from elsewhere.
// A null style is allowed and leads to the list's defaults; without a font list either result can
// stay empty.
void Paint_TextFonts(LayoutContext* context, const StyleGroup* text, intptr_t* hostFont, const FontRecord** record) {
  *hostFont = 0;
  *record = nullptr;
  LayoutFrameFacts facts{};
  Box_DescribeFrame(context->frame, &facts);
  FontRecordList* list = facts.fontRecords;
  const uint32_t handle = text != nullptr ? static_cast<uint32_t>(text->data[SGRP_FONT_RECORD]) : 0;
  if (list != nullptr) *record = Sub_FontRecordAt(list, handle != 0 ? handle : list->defaultFont);
  // The host font is taken from the first source that has one: the style, then the font record,
  // then the list's default.
  if (text != nullptr && text->data[SGRP_HOST_FONT] != 0) {
    *hostFont = text->data[SGRP_HOST_FONT];
  } else if (*record != nullptr && (*record)->hostFont != 0) {
    *hostFont = (*record)->hostFont;
  } else if (list != nullptr) {
    *hostFont = list->defaultHostFont;
  }
}

namespace {

// Embed and override are values of one style word, so at most one of them is set, with or without
// the right-to-left flag.
intptr_t TextFlags(const StyleGroup* text) {
  if (text == nullptr) return 0;
  intptr_t flags = 0;
  if (text->data[SGRP_DIRECTION] == DIRECTION_RTL) flags |= PAINT_TEXT_RTL;
  if (text->data[SGRP_UNICODE_BIDI] == BIDI_EMBED) flags |= PAINT_TEXT_EMBED;
  if (text->data[SGRP_UNICODE_BIDI] == BIDI_OVERRIDE) flags |= PAINT_TEXT_OVERRIDE;
  return flags;
}

void Fill(LayoutContext* context, PaintState* state, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  const Rect r{x, y, w, h};
  Gfx_FrameFillRect(context->frame, state->target, &r, colour);
}

}  // namespace

// Returns 1 only when the text blinks, the item store is in its off phase and neither the frame
// nor the window suppresses blinking. The flow flags are tested first, so text that does not blink
// never queries the frame.
int32_t Paint_BlinkedOff(LayoutContext* context, uint32_t flowFlags) {
  if ((flowFlags & PAINT_FLOW_BLINK) == 0 || (flowFlags & PAINT_FLOW_NO_BLINK) != 0) return 0;
  const ViewFrameOps* ops = View_GetFrameOps();
  // Without the frame hook the flags read as 0, which keeps blinking text shown.
  const uint32_t store = ops != nullptr && ops->itemStoreFlags != nullptr ? ops->itemStoreFlags(context->frame) : 0;
  if ((store & VIEW_ITEMS_BLINK_OFF) == 0) return 0;
  if ((Paint_FrameFlags(context->frame) & FRAME_NO_BLINK) != 0) return 0;
  if ((Paint_WindowFlags(context->frame) & WINDOW_NO_BLINK) != 0) return 0;
  return 1;
}

// Items must come in line order, because the layer mark and the selection flags left by one item
// are the starting point of the next. The item's rectangle and flow are put into the state first,
// and the paint functions read them from there. Items of other layers are not drawn but still
// update the carried state.
void Paint_PaintItem(LayoutContext* context, PaintState* state, ArenaHandle item, const Rect* dirty) {
  if (item == 0) return;
  const uint32_t kind = Box_GetKind(context, item);
  const bool outlineMode = (state->flags & PAINT_OUTLINE_MODE) != 0;
  // Tested before the layer check, so a selection that starts at an item takes effect even when
  // this pass does not draw the item.
  if (item == state->selStartNode) state->flags |= PAINT_IN_SEL;
  state->item = item;
  state->itemData = Box_Resolve(context, item);
  const ArenaHandle flow = ItemFlow(context, item, kind);

  if (MarksLayer(kind) && flow != 0) {
    state->itemLayerMark = LayerMarkOf(context, flow);
    // A selection end may lie inside content that this pass skips, so the flags can no longer be
    // trusted to carry over. The next painted text run works them out again from its position.
    // Outline mode draws no text and does not need this.
    if (state->itemLayerMark != state->layerMark && !outlineMode) state->flags |= PAINT_SEL_STALE;
  }
  // Only items whose carried mark equals the mark of the layer being painted are drawn; an inline
  // element with its own layer is left to the pass for that layer.
  bool paint = state->itemLayerMark == state->layerMark;

  if (paint) {
    switch (kind) {
      case BOX_EMBEDDED_FRAME:
      case BOX_IMAGE:
      case BOX_CANVAS:
      case BOX_FORM_CONTROL:
      case BOX_PLUGIN: {
        const ReplacedBox* r = Box_As<ReplacedBox>(context, item);
        state->itemX = r->x, state->itemY = r->y, state->itemW = r->width, state->itemH = r->height;
        break;
      }
      case BOX_LIST_MARKER: {
        const ListMarkerBox* m = Box_As<ListMarkerBox>(context, item);
        state->itemX = m->x, state->itemY = m->y, state->itemW = m->width, state->itemH = m->height;
        break;
      }
      case BOX_INLINE_START: {
        const InlineMarkBox* m = Box_As<InlineMarkBox>(context, item);
        state->itemX = m->x, state->itemY = m->y, state->itemH = m->height;
        // The recorded end reaches to where the box ends on this line (or to the line's end).
        state->itemW = m->endX != PAINT_INLINE_END_UNSET ? m->endX - m->x : m->width;
        break;
      }
      case BOX_INLINE_TAIL: {
        const ArenaHandle end = Box_As<InlineTailBox>(context, item)->endMark;
        const InlineMarkBox* m = end != 0 ? Box_As<InlineMarkBox>(context, end) : nullptr;
        if (m == nullptr) {
          paint = false;
          break;
        }
        // The piece runs from word6 to the right edge of the end mark. With word6 = 5, x = 80 and
        // width = 10 the item starts at 5 and is 80 + 10 - 5 = 85 wide.
        state->itemX = m->word6;
        state->itemY = m->y;
        state->itemH = m->height;
        state->itemW = m->x + m->width - m->word6;
        break;
      }
      case BOX_INLINE_SPAN: {
        const InlineSpanBox* s = Box_As<InlineSpanBox>(context, item);
        state->itemY = s->y;
        state->itemH = s->height;
        const ArenaHandle ref = s->reference;
        // A span takes its horizontal extent from the line it refers to; without a line it keeps
        // its height but has zero width.
        if (ref != 0 && Box_GetKind(context, ref) == BOX_LINE) {
          const LineBox* line = Box_As<LineBox>(context, ref);
          state->itemX = line->x;
          state->itemW = line->width;
        } else {
          state->itemX = 0;
          state->itemW = 0;
        }
        break;
      }
      case BOX_TEXT_RUN:
      case BOX_TEXT_RUN_TRANSFORMED:
        // This has to happen before the run's offsets are compared with the selection ends below,
        // since those tests only add flags and would build on outdated ones.
        if ((state->flags & PAINT_SEL_STALE) != 0) Paint_UpdateSelectionFlags(context, item, state);
        RunRect(context, item, state);
        break;
      // An anchor draws nothing at its place in the line, but the selection may start or end in
      // the content it stands for, so the next run must recompute its flags.
      case BOX_FLOAT_ANCHOR:
      case BOX_POSITIONED_ANCHOR:
      case BOX_INLINE_BLOCK_ANCHOR:
        state->flags |= PAINT_SEL_STALE;
        paint = false;
        break;
      // This includes BOX_INLINE_END: it has nothing to draw, yet the step back to the parent's
      // layer mark below still runs.
      default:
        paint = false;
        break;
    }
  }

  if (paint) {
    state->itemX += state->lineOriginX;
    state->itemY += state->lineOriginY;
    // A relatively positioned inline element, and each one around it, moves its pieces, its text
    // and its replaced content from where its line placed them.
    int32_t relativeX = 0, relativeY = 0;
    if (flow != 0) Box_SumInlineRelativeOffsets(context, flow, &relativeX, &relativeY);
    state->itemX += relativeX;
    state->itemY += relativeY;
    state->flow = flow;
    state->flowData = flow != 0 ? Box_Resolve(context, flow) : nullptr;
    const FlowBox* f = FlowOf(context, flow);
    // Stays 0 for items that are not runs, and the selection tests treat 0 as no match.
    const ArenaHandle holder = IsRun(kind) ? Box_ParentOf(context, item) : 0;

    if (IsRun(kind)) {
      // Where the selection starts and ends against this run.
      int32_t s = 0, n = 0, ownStart = 0, ownLength = 0;
      RunRanges(context, item, &s, &n, &ownStart, &ownLength);
      // For a run covering document offsets 10 to 15, a start at 8 puts the whole run in the
      // selection, a start at 12 splits it, and a start at 20 belongs to a later run and sets
      // nothing.
      if (holder != 0 && holder == state->selStartNode) {
        if (state->selStartOffset < s) {
          state->flags |= PAINT_IN_SEL;
        } else if (state->selStartOffset <= s + n) {
          state->flags |= PAINT_IN_SEL | PAINT_SEL_STARTS;
        }
      }
      // The mirror case for the end: before the run, the selection is already over; within it, the
      // run is split; beyond it, nothing is set and the selection continues through the run.
      if (holder != 0 && holder == state->selEndNode) {
        if (state->selEndOffset < s) {
          state->flags |= PAINT_PAST_SEL;
        } else if (state->selEndOffset <= s + n) {
          state->flags |= PAINT_SEL_ENDS;
        }
      }
    }

    // Hidden items draw nothing; a hidden form control's host control is hidden too.
    bool hidden = false;
    // A flow without a decoration group is visible in the normal pass, but has no outline and so
    // counts as hidden in outline mode.
    if (f != nullptr && f->inlineDecoGroup != 0) {
      const StyleGroup* deco = Box_GetInlineDecoStyle(context, flow);
      hidden = deco->data[SGRP_INLINE_VISIBILITY] != PAINT_VISIBLE;
      if (outlineMode && deco->data[SGRP_INLINE_OUTLINE_WIDTH] < 1) hidden = true;
    } else if (outlineMode) {
      hidden = true;
    }
    // Skipped in outline mode, where hidden may only mean that the element has no outline; hiding
    // the host control then would remove a visible control.
    if (hidden && !outlineMode && kind == BOX_FORM_CONTROL) {
      const ViewFrameOps* ops = View_GetFrameOps();
      ViewReplacedItem record{};
      if (ops != nullptr && ops->replacedItem != nullptr &&
          ops->replacedItem(context->frame, kind, Box_As<ReplacedBox>(context, item)->item, &record) &&
          record.control != 0)
        Gfx_FrameShowControl(context->frame, 0, record.control, record.controlData, 0);
    }

    if (!hidden) {
      switch (kind) {
        case BOX_EMBEDDED_FRAME:
          Paint_PaintSubframe(context, state);
          break;
        case BOX_IMAGE:
          Paint_PaintImage(context, state, dirty);
          break;
        case BOX_CANVAS:
          Paint_PaintCanvas(context, state, dirty);
          break;
        case BOX_FORM_CONTROL:
          Paint_PaintFormControl(context, state);
          break;
        case BOX_PLUGIN:
          Paint_PaintEmbed(context, state);
          break;
        case BOX_INLINE_START:
          Paint_PaintInlineBox(context, state);
          break;
        case BOX_INLINE_TAIL:
        case BOX_INLINE_SPAN:
          Paint_PaintInlinePiece(context, state);
          break;
        case BOX_LIST_MARKER: {
          const ListMarkerBox* m = Box_As<ListMarkerBox>(context, item);
          const ArenaHandle image = m->imageItem;
          const Rect r{state->itemX, state->itemY, state->itemW, state->itemH};
          // Only a marker that meets the dirty rectangle asks for its image and marks it as shown,
          // so markers outside it start no loading from here.
          if (image != 0 && Gfx_RectIntersect(&r, dirty, nullptr)) {
            Rgeo_RequestImage(context->items, image);
            Rgeo_MarkImageShown(context->items, image);
          }
          // The drawn marker stands in when there is no image or the image cannot be painted yet,
          // so the list item keeps a marker meanwhile.
          if (image == 0 || Rgeo_PaintMarkerImage(context->items, state->target, image, state->itemX, state->itemY) ==
                                PAINT_IMAGE_NOT_AVAILABLE)
            Paint_PaintListMarker(context, state);
          break;
        }
        case BOX_TEXT_RUN:
        case BOX_TEXT_RUN_TRANSFORMED: {
          if (outlineMode) break;
          const TextRunBox* r = Box_As<TextRunBox>(context, item);
          // A plain run's start counts from the document text, a transformed run's from the
          // separate run text. Mixing the two would draw the wrong bytes.
          const char* base = kind == BOX_TEXT_RUN ? state->docText : state->runText;
          if (base != nullptr) Paint_PaintText(context, state, base + r->start, r->length);
          break;
        }
        default:
          break;
      }
    }

    if (IsRun(kind)) {
      // The past flag is raised only after drawing, because the run that holds the end still has a
      // selected part. The start and end flags describe this run alone and are cleared so that the
      // next one does not inherit them.
      if ((state->flags & PAINT_SEL_ENDS) != 0) state->flags |= PAINT_PAST_SEL;
      state->flags &= ~(PAINT_SEL_STARTS | PAINT_SEL_ENDS);
      // An offset beyond the last run of its holder matched none of the range tests above. The
      // last run settles it here, so that the items after the holder are counted as inside or past
      // the selection.
      const bool lastRun = Box_NextOf(context, item) == 0;
      if (lastRun && holder != 0 && holder == state->selStartNode) state->flags |= PAINT_IN_SEL;
      if (lastRun && holder != 0 && holder == state->selEndNode) state->flags |= PAINT_PAST_SEL;
    }
  }

  // Step out of the element of a replaced item or an inline box's end.
  if ((IsReplaced(kind) || kind == BOX_INLINE_END) && flow != 0)
    state->itemLayerMark = LayerMarkOf(context, Box_ParentOf(context, flow));
  // Serves an end node that is an item itself, such as an image. It comes after the drawing, so
  // the item still counts as selected while it is painted, and it also applies to items that were
  // skipped.
  if (item == state->selEndNode) state->flags |= PAINT_PAST_SEL;
}

// Draws into the item rectangle already set in the state. The order is back to front: highlight,
// underline and overline, the text, then the line-through on top of it. Empty text or a state
// without a flow box draws nothing.
void Paint_PaintText(LayoutContext* context, PaintState* state, const char* text, int32_t length) {
  if (length <= 0 || text == nullptr) return;
  const ArenaHandle flow = state->flow;
  const FlowBox* f = FlowOf(context, flow);
  if (f == nullptr) return;
  const uint32_t flowFlags = f->decoration;
  const bool hasDeco = f->inlineDecoGroup != 0;
  const uint32_t textColour = static_cast<uint32_t>(Box_GetField(context, flow, FLOW_FIELD_COLOUR));
  const uint32_t underline = static_cast<uint32_t>(Box_GetField(context, flow, FLOW_FIELD_UNDERLINE));
  // Each lock is paired with an unlock at the end, so no return may be added between them.
  const StyleGroup* group = Box_LockTextStyle(context, flow);
  const StyleGroup* deco = hasDeco ? Box_LockInlineDecoStyle(context, flow) : nullptr;
  // Without a decoration group the colours of the overline and line-through are 0, which means no
  // line, and the background passed to the contrast function is all ones.
  const uint32_t background = deco != nullptr ? static_cast<uint32_t>(deco->data[SGRP_EFFECTIVE_BACKGROUND]) : 0xFFFFFFFFu;
  const uint32_t overline = deco != nullptr ? static_cast<uint32_t>(deco->data[SGRP_OVERLINE_COLOR]) : 0;
  const uint32_t lineThrough = deco != nullptr ? static_cast<uint32_t>(deco->data[SGRP_LINE_THROUGH_COLOR]) : 0;

  uint32_t colour = textColour;
  // The highlight is dropped while the layout runs with LAYOUT_TEXT_PAINT; the text then takes its
  // ordinary contrast colour.
  const bool highlighted = (flowFlags & PAINT_FLOW_HIGHLIGHT) != 0 && (context->flags & LAYOUT_TEXT_PAINT) == 0;
  if (highlighted) {
    uint32_t fill = PAINT_HIGHLIGHT_BACKGROUND;
    colour = PAINT_HIGHLIGHT_TEXT;
    const LayoutHook hook = context->settings != nullptr ? context->settings->hooks[HOOK_HIGHLIGHT] : nullptr;
    // The hook can change both colours through the pointers. A fill of 0 afterwards leaves the
    // background unpainted.
    if (hook != nullptr) hook(context, reinterpret_cast<intptr_t>(&fill), reinterpret_cast<intptr_t>(&colour));
    if (fill != 0) Fill(context, state, state->itemX, state->itemY, state->itemW, state->itemH, fill);
  } else {
    colour = Paint_ContrastColour(context, textColour, background);
  }

  // The highlight was filled above this test, so text in its blinked-off phase loses its letters
  // and lines but keeps its highlight.
  if (!Paint_BlinkedOff(context, flowFlags)) {
    const int32_t t = Paint_DecorationThickness(state->itemH);
    // A line of the same colour as the text follows the adjusted text colour, so both stay equal.
    // Other colours are adjusted on their own, and under a highlight each line takes the
    // highlight's text colour.
    auto decoColour = [&](uint32_t c) {
      return highlighted || c == textColour ? colour : Paint_ContrastColour(context, c, background);
    };
    const int32_t x = state->itemX, y = state->itemY, w = state->itemW, h = state->itemH;
    // With y = 100, h = 20 and t = 2 the underline starts at 118 and ends flush with the item's
    // bottom, and the line-through starts at 109.
    if (underline != 0) Fill(context, state, x, y + h - t, w, t, decoColour(underline));
    if (overline != 0) Fill(context, state, x, y, w, t, decoColour(overline));
    // A run that holds the selection's end gets here with the past flag still clear, so it is
    // drawn in segments. Other runs are drawn in one call.
    if ((state->flags & PAINT_IN_SEL) != 0 && (state->flags & PAINT_PAST_SEL) == 0) {
      Paint_DrawTextSelected(context, state, text, length, colour);
    } else {
      intptr_t font = 0;
      const FontRecord* record = nullptr;
      Paint_TextFonts(context, group, &font, &record);
      Gfx_FrameDrawText(context->frame, state->target, font, text, length, state->charset, x, y, w, h, colour,
                        TextFlags(group));
    }
    if (lineThrough != 0) Fill(context, state, x, y + (h - t) / 2, w, t, decoColour(lineThrough));
  }
  if (deco != nullptr) Box_UnlockStyleEx(context, flow);
  if (group != nullptr) Box_UnlockStyle(context, flow);
}

// Cuts the run into at most three segments, unselected, selected and unselected, and draws them
// from left to right. The offsets count in the run's own text, not in the document.
void Paint_DrawTextSelected(LayoutContext* context, PaintState* state, const char* text, int32_t length,
                            uint32_t colour) {
  uint32_t selection[2] = {PAINT_SELECTION_TEXT, PAINT_SELECTION_BACKGROUND};  // text, background
  const LayoutHook hook = context->settings != nullptr ? context->settings->hooks[HOOK_SELECTION] : nullptr;
  if (hook != nullptr) hook(context, reinterpret_cast<intptr_t>(selection), static_cast<intptr_t>(state->flow));

  const ArenaHandle run = state->item;
  int32_t docStart = 0, docLength = 0, s = 0, n = length;
  if (IsRun(Box_GetKind(context, run))) RunRanges(context, run, &docStart, &docLength, &s, &n);
  // RunRanges has overwritten n with the stored length; the length passed in decides how much is
  // drawn.
  n = length;
  // Without the start flag the selection entered before this run and covers it from its first
  // byte; without the end flag it goes on to the run's last byte. Only flagged ends need
  // converting from document offsets.
  const int32_t a = (state->flags & PAINT_SEL_STARTS) != 0 ? Text_DocToRunOffset(context, run, state->selStartOffset) : s;
  const int32_t b = (state->flags & PAINT_SEL_ENDS) != 0 ? Text_DocToRunOffset(context, run, state->selEndOffset) : s + n;

  struct Segment {
    int32_t from, to;
    bool selected;
  } segments[3];
  int32_t count = 0;
  auto add = [&](int32_t from, int32_t to, bool selected) { segments[count++] = {from, to, selected}; };
  // With s = 10, n = 6, a = 12 and b = 14 the segments are 10 to 12, 12 to 14 selected, and 14 to
  // 16. A start at the run's end or an end at its beginning leaves nothing selected, and the run
  // is drawn as one plain piece.
  if (a >= s + n || b <= s) {
    add(s, s + n, false);
  } else if (a > s && b < s + n) {
    add(s, a, false), add(a, b, true), add(b, s + n, false);
  } else if (a > s) {
    add(s, a, false), add(a, s + n, true);
  } else if (b < s + n) {
    add(s, b, true), add(b, s + n, false);
  } else {
    add(s, s + n, true);
  }

  const StyleGroup* group = Box_GetTextStyle(context, state->flow);
  intptr_t font = 0;
  const FontRecord* record = nullptr;
  Paint_TextFonts(context, group, &font, &record);
  const intptr_t flags = TextFlags(group);
  int32_t x = state->itemX;
  for (int32_t i = 0; i < count; ++i) {
    const Segment& seg = segments[i];
    // The text pointer is already at the run's first byte while the segments count from the base
    // of its text, so s is taken off again.
    const char* from = text + (seg.from - s);
    const int32_t bytes = seg.to - seg.from;
    // A single piece keeps the width that layout gave the run. Several pieces are measured one by
    // one, and each starts where the previous one ended.
    const int32_t width =
        count == 1 ? state->itemW : Sub_MeasureTextWidth(context->frame, record, from, bytes, state->charset, nullptr);
    // Unselected pieces get no fill, and a hook that sets the selection background to 0 turns it
    // off for selected ones too.
    const uint32_t fill = seg.selected ? selection[1] : 0;
    if (fill != 0) Fill(context, state, x, state->itemY, width, state->itemH, fill);
    Gfx_FrameDrawText(context->frame, state->target, font, from, bytes, state->charset, x, state->itemY, width,
                      state->itemH, seg.selected ? selection[0] : colour, flags);
    x += width;
  }
}

// Run before the items of a content root are painted: it clears the flags left from earlier
// content, puts the two ends in document order and works out which of them lie inside this root.
// Paint_PaintItem then only compares nodes and offsets.
void Paint_InitSelection(LayoutContext* context, ArenaHandle contentRoot, PaintState* state) {
  state->flags &= ~(PAINT_SEL_STALE | PAINT_SEL_STARTS | PAINT_SEL_ENDS | PAINT_IN_SEL | PAINT_PAST_SEL);
  state->selStartNode = state->selEndNode = 0;
  state->selFirst.node = state->selLast.node = 0;
  // The selection record is {start node, phase, offset, end node, phase, offset}; an empty or
  // collapsed one selects nothing.
  const int32_t* sel = context->selection;
  const bool none = sel[0] == 0 && sel[3] == 0;
  const bool collapsed = sel[0] == sel[3] && sel[1] == sel[4] && sel[2] == sel[5];
  if (none || collapsed) return;
  const SelPosition start{static_cast<ArenaHandle>(sel[0]), sel[1], sel[2]};
  const SelPosition end{static_cast<ArenaHandle>(sel[3]), sel[4], sel[5]};
  // A result of 1 means that the first position comes after the second, so the ends are swapped
  // when the selection was made backwards. The tests below read the result the same way.
  switch (Sel_ComparePositions(context, &start, &end)) {
    case 0:
      state->selFirst = start;
      state->selLast = end;
      break;
    case 1:
      state->selFirst = end;
      state->selLast = start;
      break;
    default:
      return;  // unrelated ends select nothing
  }
  // The content root's extent: entering it, and the same node leaving it. A position wrapper stands
  // for its first child, the block whose element the layout tree knows.
  const ArenaHandle root =
      Box_GetKind(context, contentRoot) == BOX_WRAPPER ? Box_FirstChildOf(context, contentRoot) : contentRoot;
  const SelNodePosition rootBox{root, 0};
  SelPosition rootStart{};
  Sel_ToLayoutPosition(context, &rootBox, &rootStart);
  const SelPosition rootEnd{rootStart.node, 0, 0};
  // The selection ends before this content begins. Both flags together mean already past, so
  // nothing is drawn as selected.
  if (Sel_ComparePositions(context, &rootStart, &state->selLast) == 1) {
    state->flags |= PAINT_IN_SEL | PAINT_PAST_SEL;
    return;
  }
  // The content ends before the selection begins: the flags stay clear and no end nodes are set.
  if (Sel_ComparePositions(context, &rootEnd, &state->selFirst) != 1) return;
  // A start inside the content is remembered as a node for Paint_PaintItem to meet; a start at or
  // before it means that the content begins already selected.
  if (Sel_ComparePositions(context, &state->selFirst, &rootStart) == 1) {
    SelNodePosition at{};
    Sel_ToNodePosition(context, &state->selFirst, &at);
    state->selStartNode = at.box;
    state->selStartOffset = at.offset;
  } else {
    state->flags |= PAINT_IN_SEL;
  }
  // When the end lies beyond the content, no end node is set and the selection stays open to the
  // last item.
  if (Sel_ComparePositions(context, &rootEnd, &state->selLast) == 1) {
    SelNodePosition at{};
    Sel_ToNodePosition(context, &state->selLast, &at);
    state->selEndNode = at.box;
    state->selEndOffset = at.offset;
  }
}

void Paint_UpdateSelectionFlags(LayoutContext* context, ArenaHandle run, PaintState* state) {
  state->flags &= ~PAINT_SEL_STALE;
  // With neither end inside this content, the flags set by Paint_InitSelection hold for all of it
  // and no skipped item can have changed them.
  if (state->selStartNode == 0 && state->selEndNode == 0) return;
  // The skipped items may have crossed an end: the run's own place decides.
  int32_t s = 0, n = 0, ownStart = 0, ownLength = 0;
  RunRanges(context, run, &s, &n, &ownStart, &ownLength);
  // The run is placed by its holder and the document offset of its first character, so a
  // transformed run uses its source offset.
  const SelNodePosition at{Box_ParentOf(context, run), s};
  SelPosition p{};
  Sel_ToLayoutPosition(context, &at, &p);
  if (state->selEndNode != 0) {
    // An end at or before the run's first character puts the run past the selection. The flag is
    // also cleared in the other case, since a wrong value may have been carried over.
    if (Sel_ComparePositions(context, &state->selLast, &p) != 1) state->flags |= PAINT_PAST_SEL;
    else state->flags &= ~PAINT_PAST_SEL;
  }
  // The same test for the start. An end that falls inside the run is not decided here but by the
  // offset tests that follow in Paint_PaintItem.
  if (state->selStartNode != 0) {
    if (Sel_ComparePositions(context, &state->selFirst, &p) != 1) state->flags |= PAINT_IN_SEL;
    else state->flags &= ~PAINT_IN_SEL;
  }
}
