// Text and inline decoration groups of text-holding, inline and replaced boxes.
#include "layout/text_groups.h"

#include <algorithm>
#include <climits>

#include "graphics/font_record.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/decoration_groups.h"
#include "layout/float_bands.h"
#include "layout/format_writers.h"
#include "layout/layout_context.h"
#include "layout/line_layout.h"
#include "layout/list_markers.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/replaced_size.h"
#include "layout/style_group.h"
#include "style/style_change.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

namespace {

// Decoration bits of the flow's decoration word.
constexpr uint32_t DECO_UNDERLINE = 1, DECO_OVERLINE = 2, DECO_LINE_THROUGH = 4, DECO_BLINK = 8;
constexpr uint32_t LAYOUT_OPTION_DECORATION_MASK = 0x100;
// The item store's answer when an item cannot be made for want of memory.
constexpr int32_t ITEM_OUT_OF_MEMORY = -6;

struct ElementStyle {
  StyleReader reader{};
  ArenaHandle slot = 0;
  const FontRecord* font = nullptr;
  uint32_t fontHandle = 0;
  bool open = false;
};

// Peek-reads the element's computed record and finds its font record.
void OpenStyle(LayoutContext* c, ArenaHandle node, ElementStyle* s) {
  const ElementNodeBox* e = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node) : nullptr;
  if (!e || !e->computed || !c->styles) return;
  s->slot = e->computed;
  Sty_BeginPeek(&s->reader, &s->slot, c->styles);
  s->open = true;
  LayoutFrameFacts facts{};
  Box_DescribeFrame(c->frame, &facts);
  s->fontHandle = s->reader.extra;
  s->font = facts.fontRecords ? Sub_FontRecordAt(facts.fontRecords, s->fontHandle) : nullptr;
}
void CloseStyle(ElementStyle* s) {
  if (s->open) Sty_EndRead(&s->reader);
  s->open = false;
}

// The text box of the nearest enclosing element that has one.
ArenaHandle EnclosingTextBox(LayoutContext* c, ArenaHandle node) {
  for (ArenaHandle a = Box_ParentOf(c, node); a; a = Box_ParentOf(c, a)) {
    if (!Box_IsKind(c, a, BOX_ELEMENT)) continue;
    const ArenaHandle principal = Box_As<ElementNodeBox>(c, a)->principalBox;
    if (Box_IsKind(c, principal, BOX_BLOCK)) {
      if (const ArenaHandle flow = Box_As<BlockBox>(c, principal)->flow) return flow;
    } else if (Box_IsKind(c, principal, BOX_FLOW)) {
      return principal;
    }
  }
  return 0;
}

// The ancestor element of the node whose text box is the given one (0 when none).
ArenaHandle OwnerOfTextBox(LayoutContext* c, ArenaHandle node, ArenaHandle textBox) {
  for (ArenaHandle a = Box_ParentOf(c, node); a; a = Box_ParentOf(c, a)) {
    if (!Box_IsKind(c, a, BOX_ELEMENT)) continue;
    const ArenaHandle principal = Box_As<ElementNodeBox>(c, a)->principalBox;
    if (principal == textBox) return a;
    if (Box_IsKind(c, principal, BOX_BLOCK) && Box_As<BlockBox>(c, principal)->flow == textBox) return a;
  }
  return 0;
}

// The block whose lines hold the element's flow: its own block, else that of the nearest enclosing
// element with one.
uint64_t g_spacingClimbs = 0;

ArenaHandle EnclosingBlock(LayoutContext* c, ArenaHandle node) {
  for (ArenaHandle a = node; a; a = Box_ParentOf(c, a)) {
    g_spacingClimbs++;
    if (!Box_IsKind(c, a, BOX_ELEMENT)) continue;
    const ArenaHandle principal = Box_As<ElementNodeBox>(c, a)->principalBox;
    if (Box_IsKind(c, principal, BOX_BLOCK)) return principal;
  }
  return 0;
}

// The flow that holds the element's text: its block's flow, or its own.
ArenaHandle TextBoxOf(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  if (Box_IsKind(c, box, BOX_BLOCK)) return Box_As<BlockBox>(c, box)->flow;
  if (Box_IsKind(c, box, BOX_FLOW)) return box;
  const ArenaHandle principal = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
  if (Box_IsKind(c, principal, BOX_BLOCK)) return Box_As<BlockBox>(c, principal)->flow;
  return Box_IsKind(c, principal, BOX_FLOW) ? principal : 0;
}

void FillLineMetrics(StyleGroup* g, const ElementStyle& s) {
  const int32_t lh = Bfmt_LineHeightOf(s.open ? &s.reader : nullptr, s.font);
  const FontRecord* f = s.font;
  const int32_t asc = f ? f->metrics.ascent : 0, desc = f ? f->metrics.descent : 0;
  int32_t h = f ? f->metrics.cellHeight : 0;
  if (f && h <= 0) h = f->fractional ? f->size / 1000 : f->size;
  g->data[SGRP_LINE_HEIGHT] = lh;
  g->data[SGRP_FONT_RECORD] = static_cast<int32_t>(s.fontHandle);
  g->data[SGRP_HOST_FONT] = 0;
  g->data[SGRP_ASCENT] = asc;
  g->data[SGRP_DESCENT] = desc;
  g->data[SGRP_TOP_OFFSET] = -asc - (lh - h) / 2;
}

void FillSpacing(StyleGroup* g, const ElementStyle& s) {
  const StyleReader* r = &s.reader;
  g->data[SGRP_WHITE_SPACE] = Sty_GetWhiteSpace(r);
  g->data[SGRP_LETTER_SPACING] = Sty_GetLetterSpacing(r);
  g->data[SGRP_WORD_SPACING] = Sty_GetWordSpacing(r);
  g->data[SGRP_DIRECTION] = CSS_KW_LTR;
  g->data[SGRP_UNICODE_BIDI] = LINE_KW_NORMAL;
  g->data[SGRP_TEXT_TRANSFORM] = Sty_GetTextTransform(r);
}

void ResetDecoration(StyleGroup* d) {
  for (int32_t i = 0; i < 4; ++i) {
    d->data[SGRP_BORDER_COLOR_TOP + i] = static_cast<int32_t>(0xFF000000u);
    d->data[SGRP_BORDER_STYLE_TOP + i] = LINE_KW_NONE;
  }
  d->data[SGRP_BACKGROUND_COLOR] = 0;
  d->data[SGRP_BG_IMAGE] = 0;
  // Without an image the rest of the background is the default's, whatever the box had before.
  d->data[SGRP_BG_ATTACHMENT] = CSS_KW_SCROLL;
  d->data[SGRP_BG_REPEAT] = CSS_KW_REPEAT;
  d->data[SGRP_BG_POSITION_X] = d->data[SGRP_BG_POSITION_Y] = 0;
  d->data[SGRP_BG_UNIT_X] = d->data[SGRP_BG_UNIT_Y] = 0;
}

// The mask of the decorations an element inherits from its enclosing text box.
uint32_t InheritMask(LayoutContext* c, ArenaHandle node, uint32_t own) {
  uint32_t mask = 0xFFFFFFFFu;
  if (c->settings && (c->settings->options & LAYOUT_OPTION_DECORATION_MASK) && (own & 64)) mask = ~(16u | 64u);
  const int32_t kind = Box_GetFormatKind(c, node);
  const int32_t tablePart = kind >= 15 && kind <= 18;
  const int32_t keeps = kind == 2 || kind == 15 || kind == 19 || kind == 22 || kind == 41 || kind == 45;
  if ((c->flags & LAYOUT_TREE_MODE1) ? tablePart : !keeps) {
    mask &= ~(DECO_UNDERLINE | DECO_OVERLINE | DECO_LINE_THROUGH | DECO_BLINK);
  }
  return mask;
}

// a x n / d in 64 bits, truncated toward zero and saturated to 32 bits.
int32_t MulDiv(int32_t a, int32_t n, int32_t d) {
  if (d == 0) return 0;
  const int64_t v = static_cast<int64_t>(a) * n / d;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void Intern(LayoutContext* c, ArenaHandle box, int32_t field, StyleGroup* copy) {
  // The slot lives in a movable box page: interned through the stack.
  ArenaHandle slot = static_cast<ArenaHandle>(Box_GetField(c, box, field));
  Bfmt_InternStyleGroup(c, &slot, copy);
  Box_SetField(c, box, field, static_cast<int32_t>(slot));
}

}  // namespace

int32_t Bfmt_LineHeightOf(const StyleReader* r, const FontRecord* font) {
  const int32_t natural = font && font->metrics.lineHeight > 0 ? font->metrics.lineHeight : -1;
  int32_t pixels = natural, n = 1, d = 1;
  if (r) {
    Sty_GetLineHeight(r, natural, &pixels, &n, &d);
  } else if (natural < 0) {
    return 0;
  }
  if (pixels >= 0) return pixels;
  if (!font || d <= 0) return 0;
  if (font->metrics.cellHeight > 0) return MulDiv(font->metrics.cellHeight, n, d);
  return MulDiv(font->size, n, font->fractional ? d * 1000 : d);
}

int32_t Bfmt_ComputeTextGroups(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  const ArenaHandle flow = TextBoxOf(c, node, box);
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 1;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (!s.open) return 1;
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  FillLineMetrics(&text, s);
  FillSpacing(&text, s);
  const uint32_t color = Sty_GetColor(&s.reader);
  uint32_t bits = Sty_GetTextDecoration(&s.reader);
  uint32_t underline = (bits & DECO_UNDERLINE) ? color : 0;
  StyleGroup deco;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 6)), &deco, STYLE_GROUP_INLINE_DECO);
  ResetDecoration(&deco);
  deco.data[SGRP_OVERLINE_COLOR] = (bits & DECO_OVERLINE) ? static_cast<int32_t>(color) : 0;
  deco.data[SGRP_LINE_THROUGH_COLOR] = (bits & DECO_LINE_THROUGH) ? static_cast<int32_t>(color) : 0;
  deco.data[SGRP_INLINE_VISIBILITY] = Box_AdjustVisibility(c, node, &s.reader);
  // Decorations of the enclosing element's text box.
  const uint32_t mask = InheritMask(c, node, bits);
  const ArenaHandle parent = EnclosingTextBox(c, node);
  const uint32_t background = Sty_GetBackgroundColor(&s.reader);
  if (!parent) {
    deco.data[SGRP_EFFECTIVE_BACKGROUND] = -1;
  } else {
    const StyleGroup* pd = Box_GetInlineDecoStyle(c, parent);
    // A caption stands outside its table's box: behind it shows what is around the table.
    const StyleGroup* behind = pd;
    if (Box_GetFormatKind(c, node) == FMT_CAPTION) {
      const ArenaHandle owner = OwnerOfTextBox(c, node, parent);
      if (const ArenaHandle around = owner ? EnclosingTextBox(c, owner) : 0) behind = Box_GetInlineDecoStyle(c, around);
    }
    deco.data[SGRP_EFFECTIVE_BACKGROUND] =
        background ? static_cast<int32_t>(background) : (behind ? behind->data[SGRP_EFFECTIVE_BACKGROUND] : -1);
    const uint32_t inherited = static_cast<uint32_t>(Box_GetField(c, parent, 3)) & mask;
    uint32_t own = 0;
    const int32_t hasOwn = Sty_GetInternalColor(&s.reader, &own);
    const uint32_t decorationColor = hasOwn ? own : 0;
    const uint32_t parentUnderline = static_cast<uint32_t>(Box_GetField(c, parent, FLOW_FIELD_UNDERLINE_COLOR));
    if ((inherited & DECO_UNDERLINE) && !(bits & DECO_UNDERLINE)) underline = hasOwn ? decorationColor : parentUnderline;
    if ((inherited & DECO_OVERLINE) && !(bits & DECO_OVERLINE)) {
      deco.data[SGRP_OVERLINE_COLOR] = hasOwn ? static_cast<int32_t>(decorationColor) : (pd ? pd->data[SGRP_OVERLINE_COLOR] : 0);
    }
    if ((inherited & DECO_LINE_THROUGH) && !(bits & DECO_LINE_THROUGH)) {
      deco.data[SGRP_LINE_THROUGH_COLOR] =
          hasOwn ? static_cast<int32_t>(decorationColor) : (pd ? pd->data[SGRP_LINE_THROUGH_COLOR] : 0);
    }
    bits |= inherited;
  }
  CloseStyle(&s);
  Box_SetField(c, flow, 3, static_cast<int32_t>(bits));
  Box_SetField(c, flow, FLOW_FIELD_COLOR, static_cast<int32_t>(color));
  Box_SetField(c, flow, FLOW_FIELD_UNDERLINE_COLOR, static_cast<int32_t>(underline));
  Intern(c, flow, 2, &text);
  Intern(c, flow, 6, &deco);
  return 1;
}

void Line_VerticalAlignOffset(LayoutContext* /*context*/, ArenaHandle /*element*/, const StyleGroup* parent,
                              StyleGroup* copy) {
  const int32_t* p = parent->data;
  int32_t* e = copy->data;
  const int32_t phl = (p[SGRP_LINE_HEIGHT] - p[SGRP_DESCENT] - p[SGRP_ASCENT]) / 2;
  const int32_t hl = (e[SGRP_LINE_HEIGHT] - e[SGRP_ASCENT] - e[SGRP_DESCENT]) / 2;
  const int32_t ptop = p[SGRP_TOP_OFFSET], pasc = p[SGRP_ASCENT], pdesc = p[SGRP_DESCENT];
  const int32_t asc = e[SGRP_ASCENT], desc = e[SGRP_DESCENT], lh = e[SGRP_LINE_HEIGHT];
  int32_t top = ptop;
  switch (e[SGRP_VERTICAL_ALIGN]) {
    case LINE_KW_BASELINE: top = ptop + phl + pasc - hl - asc; break;
    case LINE_KW_MIDDLE: top = ptop + phl + pasc - (pasc + pdesc) / 4 - lh / 2; break;
    case LINE_KW_SUB: top = ptop + phl + (3 * (pasc + pdesc)) / 5 - hl; break;
    case LINE_KW_SUPER: top = ptop + phl + (3 * (pasc + pdesc)) / 5 - hl - asc - desc; break;
    case LINE_KW_TEXT_BOTTOM: top = ptop + phl + pasc + pdesc - lh; break;
    case LINE_KW_TEXT_TOP: top = ptop + phl; break;
    case LINE_KW_LENGTH: top = ptop + phl + pasc - hl - asc - e[SGRP_VERTICAL_ALIGN_LENGTH]; break;
    default: break;
  }
  e[SGRP_TOP_OFFSET] = top;
}

int32_t Bfmt_ComputeInlineGroups(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle flow = TextBoxOf(c, node, 0);
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 1;
  // The background item the box had, kept or released against the style below (the plain text
  // groups start from none).
  const StyleGroup* before = Box_GetInlineDecoStyle(c, flow);
  int32_t item = before ? before->data[SGRP_BG_IMAGE] : 0;
  int32_t attachment = 0;
  {
    // The item first: when it cannot be made, no group of the box changes.
    ElementStyle first;
    OpenStyle(c, node, &first);
    if (first.open) {
      const int32_t rc = Bfmt_UpdateBackgroundItem(c, node, &first.reader, &item, &attachment);
      CloseStyle(&first);
      if (rc == ITEM_OUT_OF_MEMORY) return 0;
    }
  }
  if (!Bfmt_ComputeTextGroups(c, node, flow)) return 0;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (!s.open) return 1;
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  int32_t value = 0, unit = 0;
  const int32_t align = Sty_GetVerticalAlign(&s.reader, &value, &unit);
  text.data[SGRP_VERTICAL_ALIGN] = align;
  // A percentage is of the element's line height (value in thousandths of a percent).
  text.data[SGRP_VERTICAL_ALIGN_LENGTH] =
      unit == 4 ? MulDiv(text.data[SGRP_LINE_HEIGHT], value, 100000) : value;
  // Keyword widths at the frame's zoom, as a block's borders are (lengths were zoomed when resolved).
  LayoutSizingFacts zoom;
  Bfmt_GetSizingFacts(c, &zoom);
  int32_t widths[4] = {0, 0, 0, 0};
  Sty_GetBorderWidths(&s.reader, widths, zoom.zoomFactor);
  for (int32_t i = 0; i < 4; ++i) text.data[SGRP_EDGE_SETS + 4 + i] = widths[i];
  StyleGroup deco;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 6)), &deco, STYLE_GROUP_INLINE_DECO);
  deco.data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(Sty_GetBackgroundColor(&s.reader));
  deco.data[SGRP_BG_IMAGE] = item;
  deco.data[SGRP_BG_ATTACHMENT] = attachment;
  deco.data[SGRP_BG_POSITION_X] = Sty_GetBackgroundPosition(&s.reader, 0, &deco.data[SGRP_BG_UNIT_X]);
  deco.data[SGRP_BG_POSITION_Y] = Sty_GetBackgroundPosition(&s.reader, 1, &deco.data[SGRP_BG_UNIT_Y]);
  deco.data[SGRP_BG_REPEAT] = Sty_GetBackgroundRepeat(&s.reader);
  uint32_t borderColours[4] = {0, 0, 0, 0};
  int32_t borderStyles[4] = {0, 0, 0, 0};
  Sty_GetBorderColors(&s.reader, borderColours);
  Sty_GetBorderStyles(&s.reader, borderStyles);
  for (int32_t side = 0; side < 4; ++side) {
    deco.data[SGRP_BORDER_COLOR_TOP + side] = static_cast<int32_t>(borderColours[side]);
    deco.data[SGRP_BORDER_STYLE_TOP + side] = borderStyles[side];
  }
  const int32_t outlineStyle = Sty_GetOutlineStyle(&s.reader);
  deco.data[SGRP_INLINE_OUTLINE_STYLE] = outlineStyle;
  deco.data[SGRP_INLINE_OUTLINE_WIDTH] = outlineStyle == LINE_KW_NONE ? 0 : Sty_GetOutlineWidth(&s.reader, zoom.zoomFactor);
  deco.data[SGRP_INLINE_OUTLINE_OFFSET] = Sty_GetOutlineOffset(&s.reader);
  int32_t outlineCode = 0;
  uint32_t outlineArgb = 0;
  deco.data[SGRP_INLINE_OUTLINE_COLOR] = static_cast<int32_t>(Sty_GetOutlineColor(&s.reader, &outlineCode, &outlineArgb));
  // The vertical-align placement against the parent's text group.
  const ArenaHandle parent = EnclosingTextBox(c, node);
  CloseStyle(&s);
  if (const StyleGroup* pg = parent ? Box_GetTextStyle(c, parent) : nullptr) {
    StyleGroup parentCopy = *pg;
    Line_VerticalAlignOffset(c, node, &parentCopy, &text);
  }
  Intern(c, flow, 2, &text);
  Intern(c, flow, 6, &deco);
  return 1;
}

int32_t Bfmt_ComputeInlineSpacing(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle flow = TextBoxOf(c, node, 0);
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 1;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (!s.open) return 1;
  BoxSides margins, paddings;
  Bfmt_ReadSides(&s.reader, &margins, STYLE_PROP_MARGIN_TOP);
  Bfmt_ReadSides(&s.reader, &paddings, STYLE_PROP_PADDING_TOP);
  CloseStyle(&s);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  if (facts.restrictions & LAYOUT_RESTRICT_HORIZONTAL) {
    margins.left = std::max(margins.left, 0);
    margins.right = std::max(margins.right, 0);
  }
  if (facts.restrictions & LAYOUT_RESTRICT_VERTICAL) paddings.top = paddings.bottom = 0;
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  // Margins at 8-11 and paddings at 16-19, top, right, bottom, left.
  const int32_t m[4] = {margins.top, margins.right, margins.bottom, margins.left};
  const int32_t p[4] = {paddings.top, paddings.right, paddings.bottom, paddings.left};
  for (int32_t i = 0; i < 4; ++i) {
    text.data[SGRP_EDGE_SETS + i] = m[i];
    text.data[SGRP_EDGE_SETS + 8 + i] = p[i];
  }
  Intern(c, flow, 2, &text);
  return 1;
}

uint64_t Bfmt_InlineSpacingClimbs() { return g_spacingClimbs; }

int32_t Bfmt_ComputeInlineSpacingPercent(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle flow = TextBoxOf(c, node, 0);
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 1;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (!s.open) return 1;
  // Percentages count against the content width of the block whose lines hold the flow (not the
  // containing block of positioned content), offsets against the element's containing block. Both
  // are found by walks up the element's ancestors, taken only when a percentage or a relative
  // position asks for them, so that deeply nested inline elements do not each walk their depth.
  int32_t base = 0, containingWidth = 0, containingHeight = 0;
  const auto percent = [&s](int32_t firstProperty) {
    for (int32_t i = 0; i < 4; ++i) {
      const StyleEntry* e = Sty_FindEntry(&s.reader, firstProperty + i);
      if (e && Bfmt_EntryIsNumeric(e) && Bfmt_EntryIsPercent(e)) return true;
    }
    return false;
  };
  if (percent(STYLE_PROP_MARGIN_TOP) || percent(STYLE_PROP_PADDING_TOP))
    if (const ArenaHandle block = EnclosingBlock(c, node)) base = std::max(Box_As<BlockBox>(c, block)->contentWidth, 0);
  if (Sty_GetPosition(&s.reader) == CSS_KW_RELATIVE) {
    g_spacingClimbs++;
    Bfmt_ContainingSizeByKind(c, node, &containingWidth, &containingHeight, nullptr);
  }
  BoxSides margins, paddings;
  Bfmt_ReadSidesPercent(&s.reader, &margins, base, STYLE_PROP_MARGIN_TOP);
  Bfmt_ReadSidesPercent(&s.reader, &paddings, base, STYLE_PROP_PADDING_TOP);
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  Bfmt_SetTextRelativeOffsets(&s.reader, &text, containingWidth, containingHeight);
  CloseStyle(&s);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  if (facts.restrictions & LAYOUT_RESTRICT_HORIZONTAL) {
    margins.left = std::max(margins.left, 0);
    margins.right = std::max(margins.right, 0);
  }
  if (facts.restrictions & LAYOUT_RESTRICT_VERTICAL) paddings.top = paddings.bottom = 0;
  const int32_t m[4] = {margins.top, margins.right, margins.bottom, margins.left};
  const int32_t p[4] = {paddings.top, paddings.right, paddings.bottom, paddings.left};
  for (int32_t i = 0; i < 4; ++i) {
    text.data[SGRP_EDGE_SETS + i] = m[i];
    text.data[SGRP_EDGE_SETS + 8 + i] = p[i];
  }
  const ArenaHandle parent = EnclosingTextBox(c, node);
  if (const StyleGroup* pg = parent ? Box_GetTextStyle(c, parent) : nullptr) {
    StyleGroup parentCopy = *pg;
    Line_VerticalAlignOffset(c, node, &parentCopy, &text);
  }
  Intern(c, flow, 2, &text);
  return 1;
}

int32_t Bfmt_ComputeMarkerGroups(LayoutContext* c, ArenaHandle node, ArenaHandle marker) {
  if (!Box_IsKind(c, marker, BOX_LIST_MARKER)) return 1;
  const ArenaHandle flow = Box_As<ListMarkerBox>(c, marker)->flow;
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 1;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (!s.open) return 1;
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  FillLineMetrics(&text, s);
  text.data[SGRP_DIRECTION] = CSS_KW_LTR;
  text.data[SGRP_UNICODE_BIDI] = LINE_KW_NORMAL;
  text.data[SGRP_TEXT_TRANSFORM] = LINE_KW_NONE;
  if (text.data[SGRP_VERTICAL_ALIGN] == 0) text.data[SGRP_VERTICAL_ALIGN] = LINE_KW_BASELINE;
  const uint32_t color = Sty_GetColor(&s.reader);
  uint32_t bits = Sty_GetTextDecoration(&s.reader);
  const int32_t type = Sty_GetListStyleType(&s.reader);
  const int32_t inside = Sty_GetListStylePosition(&s.reader) == 67;
  const uint32_t image = Sty_GetListStyleImage(&s.reader);
  const int32_t visibility = Box_AdjustVisibility(c, node, &s.reader);
  const intptr_t hostFont = s.font ? s.font->hostFont : 0;
  const int32_t fontAscent = text.data[SGRP_ASCENT], fontDescent = text.data[SGRP_DESCENT];
  CloseStyle(&s);
  // The marker's image: the item of the style's image (found again when it is the same one).
  ArenaHandle item = image ? Rgeo_GetMarkerImageItemForStyle(c->items, image) : 0;
  if (item) Rgeo_SetItemNode(c->items, item, node);
  int32_t ordinal = 0;
  {
    ListMarkerBox* m = Box_As<ListMarkerBox>(c, marker);
    m->type = static_cast<uint16_t>(type);
    m->flags = static_cast<uint16_t>((m->flags & ~(LIST_MARKER_INSIDE | LIST_MARKER_VISIBLE | LIST_MARKER_IMAGE)) |
                                     (inside ? LIST_MARKER_INSIDE : 0));
    m->imageItem = item;
    ordinal = m->ordinal;
  }
  int32_t width = 0, ascent = 0, descent = 0;
  const int32_t usesImage =
      Lay_MeasureListMarker(c, type, ordinal, hostFont, CSS_KW_LTR, item, &width, &ascent, &descent);
  {
    ListMarkerBox* m = Box_As<ListMarkerBox>(c, marker);
    if (type != LIST_STYLE_NONE || usesImage) m->flags |= LIST_MARKER_VISIBLE;
    if (usesImage) m->flags |= LIST_MARKER_IMAGE;
    m->width = width;
    m->height = ascent + descent;
  }
  // The line metrics hold both the marker and the item's font.
  text.data[SGRP_VERTICAL_ALIGN_LENGTH] = ascent;
  const int32_t asc = std::max(ascent, fontAscent), desc = std::max(descent, fontDescent);
  const int32_t lh = std::max(text.data[SGRP_LINE_HEIGHT], asc + desc);
  text.data[SGRP_ASCENT] = asc;
  text.data[SGRP_DESCENT] = desc;
  text.data[SGRP_LINE_HEIGHT] = lh;
  text.data[SGRP_TOP_OFFSET] = -asc - (lh - asc - desc) / 2;
  ArenaHandle parent = TextBoxOf(c, node, 0);
  if (parent == flow || !Box_IsKind(c, parent, BOX_FLOW)) parent = EnclosingTextBox(c, node);
  if (const StyleGroup* pg = parent ? Box_GetTextStyle(c, parent) : nullptr) {
    StyleGroup parentCopy = *pg;
    Line_VerticalAlignOffset(c, node, &parentCopy, &text);
  }
  Intern(c, flow, 2, &text);
  StyleGroup deco;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 6)), &deco, STYLE_GROUP_INLINE_DECO);
  ResetDecoration(&deco);
  deco.data[SGRP_OVERLINE_COLOR] = 0;
  deco.data[SGRP_LINE_THROUGH_COLOR] = 0;
  deco.data[SGRP_INLINE_VISIBILITY] = visibility;
  if (parent) bits |= static_cast<uint32_t>(Box_GetField(c, parent, 3));
  Box_SetField(c, flow, 3, static_cast<int32_t>(bits));
  Box_SetField(c, flow, FLOW_FIELD_COLOR, static_cast<int32_t>(color));
  Box_SetField(c, flow, FLOW_FIELD_UNDERLINE_COLOR, 0);
  Intern(c, flow, 6, &deco);
  return 1;
}

int32_t Bfmt_ComputeListMarkerGroups(LayoutContext* c, ArenaHandle node, ArenaHandle marker) {
  return Bfmt_ComputeMarkerGroups(c, node, marker);
}

int32_t Bfmt_AvailableWidth(LayoutContext* c, ArenaHandle containing, ArenaHandle box) {
  // The y of the box's line: its parent's, and for replaced content the box's own offset below it.
  const ArenaHandle parent = Box_ParentOf(c, box);
  int64_t y = parent ? Box_GetField(c, parent, 3) : 0;
  const uint32_t kind = Box_GetKind(c, box);
  if (kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN)) {
    const int32_t offset = Box_GetField(c, box, 3);
    if (offset == INT32_MIN) y += parent ? Box_GetField(c, parent, 5) : 0;  // the parent's bottom
    else y += std::max(offset, 0);
  }
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  if (facts.restrictions & LAYOUT_RESTRICT_POSITIONED_WIDTH) {
    // The containing block's content box, floats or not.
    if (!Box_IsKind(c, containing, BOX_BLOCK)) return 0;
    const StyleGroup* g = Box_GetBlockStyle(c, containing);
    const int64_t from = static_cast<int64_t>(g->data[SGRP_BORDER_TOP + 3]) + g->data[SGRP_PADDING_TOP + 3];
    const int64_t to = static_cast<int64_t>(Box_As<BlockBox>(c, containing)->width) - g->data[SGRP_BORDER_TOP + 1] -
                       g->data[SGRP_PADDING_TOP + 1];
    return Bfmt_Saturate(std::max<int64_t>(to - from, 0));
  }
  int32_t left = 0, right = 0;
  Box_AvailableRange(c, containing, static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), &left, &right);
  return Bfmt_Saturate(std::max<int64_t>(static_cast<int64_t>(right) - left, 0));
}

namespace {

// The margins and paddings of an inline block's text group: margins at 8-11, borders at 12-15 and
// paddings at 16-19 (top, right, bottom, left).
void StoreSides(StyleGroup* text, const BoxSides& m, const BoxSides& p) {
  const int32_t ms[4] = {m.top, m.right, m.bottom, m.left};
  const int32_t ps[4] = {p.top, p.right, p.bottom, p.left};
  for (int32_t i = 0; i < 4; ++i) {
    text->data[SGRP_EDGE_SETS + i] = ms[i];
    text->data[SGRP_EDGE_SETS + 8 + i] = ps[i];
  }
}

// The align hint of a block's text-align for the margin solver.
int32_t AlignHint(int32_t textAlign) {
  if (textAlign == LINE_KW_CENTER || textAlign == LINE_KW_CENTER_ATTR) return LINE_KW_CENTER_ATTR;
  if (textAlign == LINE_KW_RIGHT || textAlign == LINE_KW_RIGHT_ATTR) return LINE_KW_RIGHT_ATTR;
  if (textAlign == LINE_KW_LEFT || textAlign == LINE_KW_LEFT_ATTR) return LINE_KW_LEFT_ATTR;
  return textAlign;
}

}  // namespace

void Bfmt_ComputeBlockTextSpacing(LayoutContext* c, const StyleReader* r, StyleGroup* text, int32_t containingWidth,
                                  int32_t ownWidth, int32_t kind, ArenaHandle box) {
  BoxSides margins, paddings;
  int32_t rightAuto = 0, rightUnit = 0, leftAuto = 0, leftUnit = 0;
  Bfmt_ReadMargins(r, &margins, containingWidth, &rightAuto, &rightUnit, &leftAuto, &leftUnit);
  Bfmt_ReadSidesPercent(r, &paddings, containingWidth, STYLE_PROP_PADDING_TOP);
  const int32_t solves = kind == 10 || kind == 14 || kind == 32 || kind == 36 || kind == 40 || kind == 28;
  const int32_t plain = kind == 7 || kind == 29 || kind == 11 || kind == 25 || kind == 33 || kind == 37;
  if (solves) {
    // Auto horizontal margins share the room of the box's line as its block's text-align says.
    BoxModelValues v{};
    for (StyleEntry& e : v.entry) e.code = CSS_NO_KEYWORD;
    Bfmt_SetEntryPixels(&v.entry[BMV_WIDTH], ownWidth);
    const int32_t m[4] = {margins.top, margins.right, margins.bottom, margins.left};
    const int32_t p[4] = {paddings.top, paddings.right, paddings.bottom, paddings.left};
    for (int32_t i = 0; i < 4; ++i) {
      Bfmt_SetEntryPixels(&v.entry[BMV_MARGIN_TOP + i], m[i]);
      Bfmt_SetEntryPixels(&v.entry[BMV_BORDER_TOP + i], text->data[SGRP_EDGE_SETS + 4 + i]);
      Bfmt_SetEntryPixels(&v.entry[BMV_PADDING_TOP + i], p[i]);
    }
    if (rightAuto) v.entry[BMV_MARGIN_RIGHT].code = CSS_KW_AUTO;
    if (leftAuto) v.entry[BMV_MARGIN_LEFT].code = CSS_KW_AUTO;
    Bfmt_ApplySideLimits(c, r, box, &margins, &paddings, &v);
    const ArenaHandle block = Box_FindSelfOrAncestorOfKind(c, Box_ParentOf(c, box), BOX_BLOCK);
    const int32_t available = block ? Bfmt_AvailableWidth(c, block, box) : containingWidth;
    const StyleGroup* bg = block ? Box_GetBlockStyle(c, block) : nullptr;
    int32_t widthAuto = 0;
    Bfmt_ResolveHorizontalMargins(c, box, available, AlignHint(bg ? bg->data[SGRP_TEXT_ALIGN] : 0), &v, &widthAuto);
    margins.right = Bfmt_EntryValue(&v.entry[BMV_MARGIN_RIGHT]);
    margins.left = Bfmt_EntryValue(&v.entry[BMV_MARGIN_LEFT]);
  } else {
    Bfmt_ApplySideLimits(c, r, plain ? 0 : box, &margins, &paddings, nullptr);
  }
  StoreSides(text, margins, paddings);
}

namespace {

// Squeezes a box's horizontal borders, paddings and margins (in its text group) and its width into
// the room once its negative horizontal margins count 0; with scaleHeight the height follows the
// width's ratio (an aspect kept).
void SqueezeIntoRoom(LayoutContext* c, StyleGroup* text, int32_t room, int32_t* width, int32_t* height,
                     bool scaleHeight) {
  int32_t* e = text->data + SGRP_EDGE_SETS;
  e[1] = std::max(e[1], 0);
  e[3] = std::max(e[3], 0);
  const int64_t whole = static_cast<int64_t>(*width) + e[1] + e[3] + e[5] + e[7] + e[9] + e[11];
  if (whole <= room) return;
  HorizontalSides borders{e[5], e[7]}, paddings{e[9], e[11]}, margins{e[1], e[3]};
  const int32_t before = *width;
  *width = Bfmt_SqueezeSides(c, room, 0, before, room, &borders, &paddings, &margins);
  e[5] = borders.right, e[7] = borders.left;
  e[9] = paddings.right, e[11] = paddings.left;
  e[1] = margins.right, e[3] = margins.left;
  if (scaleHeight && height && before > 0) *height = Bfmt_Saturate(static_cast<int64_t>(*height) * *width / before);
}

}  // namespace

int32_t Bfmt_FitInlineBlockSides(LayoutContext* c, const StyleReader* r, StyleGroup* text, int32_t containingWidth,
                                 int32_t* width, int32_t* height, int32_t kind, ArenaHandle box) {
  Bfmt_ComputeBlockTextSpacing(c, r, text, std::max(containingWidth, 0), *width, kind, box);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  if (!(facts.zoomFlags & LAYOUT_ZOOM_SQUEEZE)) return 1;
  // The room: the containing width, else the enclosing cell's, else the view's layout width.
  int32_t room = containingWidth;
  if (room < 1) {
    const ArenaHandle cell = Box_FindSelfOrAncestorOfKind(c, box, BOX_CELL);
    room = cell ? Box_As<CellBox>(c, cell)->width : facts.layoutWidth;
  }
  // A plug-in keeps its aspect ratio.
  SqueezeIntoRoom(c, text, room, width, height, kind == 30 || Box_IsKind(c, box, BOX_PLUGIN));
  return 1;
}

void Bfmt_SetClear(LayoutContext* c, ArenaHandle node) {
  ElementStyle s;
  OpenStyle(c, node, &s);
  const int32_t clear = s.open ? Sty_GetClear(&s.reader) : LINE_KW_NONE;
  CloseStyle(&s);
  const ArenaHandle principal = Box_IsKind(c, node, BOX_ELEMENT) ? Box_As<ElementNodeBox>(c, node)->principalBox : 0;
  if (Box_IsKind(c, principal, BOX_LINE_BREAK)) {
    Box_As<LineBreakBox>(c, principal)->clear = static_cast<uint16_t>(clear > 0 ? clear : LINE_KW_NONE);
  } else if (Box_IsKind(c, principal, BOX_BLOCK)) {
    StyleGroup box;
    Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, principal, 14)), &box, STYLE_GROUP_BOX);
    box.data[SGRP_CLEAR] = clear > 0 ? clear : LINE_KW_NONE;
    Intern(c, principal, 14, &box);
  }
}

int32_t Bfmt_ReplacedDefaultSize(LayoutContext* c, uint32_t kind, int32_t* width, int32_t* height) {
  const LayoutConfig* k = c->settings;
  if (!k) return 0;
  int32_t w = 0, h = 0;
  if (kind == BOX_EMBEDDED_FRAME) {
    w = k->frameWidth;
    h = k->frameHeight;
  } else if (kind == BOX_CANVAS) {
    w = k->canvasWidth;
    h = k->canvasHeight;
  } else if (kind == BOX_PLUGIN) {
    w = k->pluginWidth;
    h = k->pluginHeight;
  } else {
    return 0;
  }
  *width = Box_FrameScaleByZoom(c->frame, 1, w);
  *height = Box_FrameScaleByZoom(c->frame, 1, h);
  return 1;
}

namespace {

// The intrinsic size of replaced content: an image's from its item (its natural size once known,
// else the placeholder's, the proportions applying only to the natural one), a form control's own
// size, else the default of the kind.
void IntrinsicSize(LayoutContext* c, ArenaHandle box, uint32_t kind, int32_t* width, int32_t* height,
                   int32_t* ratio, int32_t* waiting) {
  *ratio = 0;
  if (kind == BOX_IMAGE) {
    const ArenaHandle item = Box_As<ReplacedBox>(c, box)->item;
    int32_t w = -1, h = -1;
    const int32_t flags = c->items && item ? Rgeo_GetPlaceholderSize(c->items, item, 0, &w, &h, 0) : 0;
    ReplacedBox* r = Box_As<ReplacedBox>(c, box);
    r->placeholder = (r->placeholder & ~(IMGBOX_SIZE_KNOWN | IMGBOX_ICON | IMGBOX_TEXT)) | flags;
    *width = std::max(w, 0);
    *height = std::max(h, 0);
    *ratio = (flags & IMGBOX_SIZE_KNOWN) != 0;
    return;
  }
  *width = Box_GetField(c, box, 8);
  *height = Box_GetField(c, box, 9);
  Bfmt_ReplacedDefaultSize(c, kind, width, height);
  if (kind != BOX_EMBEDDED_FRAME) return;
  // An embedded frame's content may report a size of its own, or ask for the view's whole width;
  // until it has loaded the line waits for it when laid out.
  int32_t w = 0, h = 0;
  const LayoutEmbeddedSizeHook ownSize = c->settings ? c->settings->embeddedSize : nullptr;
  switch (ownSize ? ownSize(c, Box_As<ReplacedBox>(c, box)->item, &w, &h) : LAYOUT_EMBED_NO_SIZE) {
    case LAYOUT_EMBED_OWN_SIZE:
      *width = std::max(w, 0);
      *height = std::max(h, 0);
      break;
    case LAYOUT_EMBED_FULL_WIDTH: {
      LayoutSizingFacts facts;
      Bfmt_GetSizingFacts(c, &facts);
      *width = std::max(facts.layoutWidth, 0);
      *height = std::max(h, 0);
      break;
    }
    case LAYOUT_EMBED_NOT_LOADED:
      if (waiting) *waiting = 1;
      break;
    default:
      break;
  }
}

// The containing block of replaced content: for a positioned element the block its kind gives,
// else the block whose lines hold the box (its content width and percentage height base).
void ContainingSize(LayoutContext* c, ArenaHandle node, ArenaHandle box, int32_t* width, int32_t* height) {
  switch (Box_GetFormatKind(c, node)) {
    case 4: case 9: case 13: case 18: case 27: case 31: case 35: case 39:
      Bfmt_ContainingSizeByKind(c, node, width, height, nullptr);
      return;
    default:
      break;
  }
  ArenaHandle block = Box_FindAncestorOfKind(c, box, BOX_BLOCK);
  // A block-level or floated replaced element sits alone in a block of its own, which takes its
  // width from the box: its percentages are of the block around that one.
  if (block && Box_As<BlockBox>(c, block)->element == node) block = Box_FindAncestorOfKind(c, block, BOX_BLOCK);
  if (!block) return;
  *width = Box_As<BlockBox>(c, block)->contentWidth;
  const StyleGroup* g = Box_GetBlockStyle(c, block);
  *height = g ? g->data[SGRP_PERCENT_HEIGHT] : -1;
}

// The room a replaced box of the line has under the squeeze flag: what its line leaves between the
// floats, never more than the frame's layout width (an image) or, when the line tells nothing, the
// containing width.
int32_t SqueezeRoom(LayoutContext* c, ArenaHandle box, int32_t containingWidth, bool frameWidth) {
  const ArenaHandle block = Box_FindAncestorOfKind(c, box, BOX_BLOCK);
  int32_t room = block ? Bfmt_AvailableWidth(c, block, box) : 0;
  if (room < 1) room = containingWidth;
  if (frameWidth) {
    LayoutSizingFacts facts;
    Bfmt_GetSizingFacts(c, &facts);
    if (facts.layoutWidth > 0) room = room < 1 ? facts.layoutWidth : std::min(room, facts.layoutWidth);
  }
  return room;
}

// The text group and size fields of a replaced box: its used size from the CSS sizes and limits
// over the intrinsic size, an image's size limits, its margins, borders and paddings, and a line
// height and ascent of the height plus the vertical edges. At layout time percentages count
// against the containing block, the sides are fitted into the room of the box's line (squeezed
// under the squeeze flag, an image keeping its aspect ratio), relative offsets are set and the box
// is placed by its vertical-align against the enclosing text.
int32_t ComputeReplaced(LayoutContext* c, ArenaHandle node, ArenaHandle box, bool layoutTime,
                        int32_t* waiting = nullptr) {
  const uint32_t kind = Box_GetKind(c, box);
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  int32_t iw = 0, ih = 0, ratio = 0;
  IntrinsicSize(c, box, kind, &iw, &ih, &ratio, layoutTime ? waiting : nullptr);
  int32_t width = iw, height = ih;
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, flow ? static_cast<ArenaHandle>(Box_GetField(c, flow, 2)) : 0, &text, STYLE_GROUP_TEXT);
  int32_t* e = text.data + SGRP_EDGE_SETS;  // margins, borders, paddings; top, right, bottom, left
  for (int32_t i = 0; i < 12; ++i) e[i] = 0;
  // A replaced element alone in a block or float container of its own has its margins and
  // relative offsets on that container (they collapse and centre as a block's do) and is no part
  // of a line of text: its box in the line keeps no margins and is not placed by vertical-align.
  bool positioned = false;
  const ArenaHandle container = Box_FindAncestorOfKind(c, box, BOX_BLOCK);
  const bool ownContainer = container && Box_OwnReplacedBox(c, container, &positioned) == box && !positioned;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (s.open) {
    ReplacedSize size{};
    size.intrinsicWidth = iw;
    size.intrinsicHeight = ih;
    size.keepRatio = ratio;
    size.containingWidth = size.containingHeight = -1;
    const int32_t sizeKind = static_cast<int32_t>(kind);
    int32_t cw = -1, ch = -1;
    if (layoutTime) {
      ContainingSize(c, node, box, &cw, &ch);
      size.containingWidth = cw >= 0 ? cw : -1;
      size.containingHeight = ch >= 0 ? ch : -1;
      Bfmt_ResolveReplacedSize(c, &s.reader, box, sizeKind, &size);
    } else {
      Bfmt_ReadReplacedSize(c, &s.reader, sizeKind, &size);
    }
    Bfmt_SolveReplacedSize(c, &size);
    width = std::max(size.width, 0);
    height = std::max(size.height, 0);
    if (kind == BOX_IMAGE) {
      int32_t limited[3] = {width, 0, height};
      Bfmt_HostLimitImageSize(c, limited);
      width = limited[0];
      height = limited[2];
    }
    LayoutSizingFacts zoom;
    Bfmt_GetSizingFacts(c, &zoom);
    int32_t borders[4] = {0, 0, 0, 0};
    Sty_GetBorderWidths(&s.reader, borders, zoom.zoomFactor);
    for (int32_t i = 0; i < 4; ++i) e[4 + i] = borders[i];
    if (layoutTime) {
      const int32_t formatKind = Box_GetFormatKind(c, node);
      LayoutSizingFacts facts;
      Bfmt_GetSizingFacts(c, &facts);
      const bool squeeze = (facts.zoomFlags & LAYOUT_ZOOM_SQUEEZE) != 0;
      if (kind == BOX_IMAGE) {
        Bfmt_ComputeBlockTextSpacing(c, &s.reader, &text, std::max(cw, 0), width, formatKind, box);
        if (squeeze) SqueezeIntoRoom(c, &text, SqueezeRoom(c, box, cw, true), &width, &height, true);
      } else {
        const int32_t room = squeeze ? SqueezeRoom(c, box, cw, false) : cw;
        Bfmt_FitInlineBlockSides(c, &s.reader, &text, room, &width, &height, formatKind, box);
      }
      int32_t rw = 0, rh = 0;
      Bfmt_ContainingSizeByKind(c, node, &rw, &rh, nullptr);
      Bfmt_SetTextRelativeOffsets(&s.reader, &text, rw, rh);
    } else {
      BoxSides margins{}, paddings{};
      Bfmt_ReadSides(&s.reader, &margins, STYLE_PROP_MARGIN_TOP);
      Bfmt_ReadSides(&s.reader, &paddings, STYLE_PROP_PADDING_TOP);
      Bfmt_ApplySideLimits(c, &s.reader, box, &margins, &paddings, nullptr);
      StoreSides(&text, margins, paddings);
    }
    if (ownContainer) {
      for (int32_t i = 0; i < 4; ++i) e[i] = 0;
      text.data[SGRP_TEXT_RELATIVE_X] = text.data[SGRP_TEXT_RELATIVE_Y] = 0;
    }
  }
  CloseStyle(&s);
  const int64_t vertical64 = static_cast<int64_t>(e[0]) + e[2] + e[4] + e[6] + e[8] + e[10];
  const int32_t vertical = Bfmt_Saturate(vertical64);
  const int32_t outerHeight = Bfmt_Saturate(static_cast<int64_t>(height) + vertical);
  Bfmt_SetAtomicLineMetrics(&text, width, height, outerHeight, 0);
  // Placed by its vertical-align once its own line metrics are known (a baseline box stands on the
  // baseline as its line metrics say).
  if (layoutTime && !ownContainer && text.data[SGRP_VERTICAL_ALIGN] != LINE_KW_BASELINE) {
    const ArenaHandle parent = EnclosingTextBox(c, node);
    if (const StyleGroup* pg = parent ? Box_GetTextStyle(c, parent) : nullptr) {
      StyleGroup parentCopy = *pg;
      Line_VerticalAlignOffset(c, node, &parentCopy, &text);
    }
  }
  if (flow) Intern(c, flow, 2, &text);
  Box_SetAtomicEdges(c, box);
  return 1;
}

// The replaced box an element's flow stands for in its line.
ArenaHandle ReplacedBoxOf(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle flow = TextBoxOf(c, node, 0);
  if (!Box_IsKind(c, flow, BOX_FLOW)) return 0;
  const ArenaHandle box = Box_As<FlowBox>(c, flow)->inlineBox;
  const uint32_t kind = box ? Box_GetKind(c, box) : 0;
  return kind == BOX_EMBEDDED_FRAME || (kind >= BOX_IMAGE && kind <= BOX_PLUGIN) ? box : 0;
}

}  // namespace

void Bfmt_SetAtomicLineMetrics(StyleGroup* text, int32_t width, int32_t height, int32_t outerHeight,
                               int32_t descent) {
  text->data[SGRP_REPLACED_WIDTH] = width;
  text->data[SGRP_REPLACED_HEIGHT] = height;
  text->data[SGRP_LINE_HEIGHT] = outerHeight;
  text->data[SGRP_ASCENT] = outerHeight - descent;
  text->data[SGRP_DESCENT] = descent;
  if (text->data[SGRP_VERTICAL_ALIGN] == 0) text->data[SGRP_VERTICAL_ALIGN] = LINE_KW_BASELINE;
  if (text->data[SGRP_VERTICAL_ALIGN] == LINE_KW_BASELINE) text->data[SGRP_TOP_OFFSET] = descent - outerHeight;
}

void Box_SetAtomicEdges(LayoutContext* c, ArenaHandle box) {
  const uint32_t kind = Box_GetKind(c, box);
  if (kind != BOX_EMBEDDED_FRAME && (kind < BOX_IMAGE || kind > BOX_PLUGIN)) return;
  const ArenaHandle flow = static_cast<ArenaHandle>(Box_GetField(c, box, 1));
  const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
  if (!g) return;
  const int32_t* e = g->data + SGRP_EDGE_SETS;  // margins, borders, paddings; top, right, bottom, left
  const int64_t left = static_cast<int64_t>(e[3]) + e[7] + e[11], top = static_cast<int64_t>(e[0]) + e[4] + e[8];
  const int64_t right = static_cast<int64_t>(e[1]) + e[5] + e[9], bottom = static_cast<int64_t>(e[2]) + e[6] + e[10];
  const int32_t width = std::max(g->data[SGRP_REPLACED_WIDTH], 0), height = std::max(g->data[SGRP_REPLACED_HEIGHT], 0);
  ReplacedBox* r = Box_As<ReplacedBox>(c, box);
  r->contentX = Bfmt_Saturate(left);
  r->contentY = Bfmt_Saturate(top);
  r->contentWidth = width;
  r->contentHeight = height;
  r->width = Bfmt_Saturate(left + width + right);
  r->height = Bfmt_Saturate(top + height + bottom);
}

int32_t Bfmt_ComputeReplacedLineBox(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return ComputeReplaced(c, node, box, false);
}

int32_t Bfmt_ComputeReplacedBox(LayoutContext* c, ArenaHandle node, ArenaHandle box, int32_t* waiting) {
  return ComputeReplaced(c, node, box, true, waiting);
}

int32_t Bfmt_ComputeReplacedGroups(LayoutContext* c, ArenaHandle node, uint32_t kind) {
  if (!Bfmt_ComputeInlineGroups(c, node)) return 0;
  const ArenaHandle box = ReplacedBoxOf(c, node);
  if (!box) return 1;
  // An element shown by another kind's box (an object showing an image) takes its box's steps.
  if (Box_GetKind(c, box) != kind) kind = Box_GetKind(c, box);
  if (kind == BOX_IMAGE) {
    // Which sides the style gives: 2 the width, 4 the height, 1 both (the image's size then never
    // moves the layout). A complete image's box keeps none unless the frame's image settings say
    // so: its size no longer moves. The line-time size below refreshes the item's size flags.
    int32_t given = 0;
    LayoutSizingFacts facts;
    Bfmt_GetSizingFacts(c, &facts);
    const ArenaHandle item = Box_As<ReplacedBox>(c, box)->item;
    const bool complete = item && c->items && Rgeo_IsItemImageLoaded(c->items, item);
    ElementStyle s;
    OpenStyle(c, node, &s);
    if (s.open && (!complete || (facts.imageSettings & LAYOUT_IMAGE_RESTYLE_SIZE_FLAGS))) {
      int32_t unit = 0;
      if (Sty_GetWidth(&s.reader, &unit) >= 0) given |= IMGBOX_MIN_WIDTH;
      if (Sty_GetHeight(&s.reader, &unit) >= 0) given |= IMGBOX_MIN_HEIGHT;
    }
    CloseStyle(&s);
    if (given == (IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT)) given |= IMGBOX_SIZE_FROM_STYLE;
    ReplacedBox* r = Box_As<ReplacedBox>(c, box);
    r->placeholder = (r->placeholder & ~(IMGBOX_SIZE_FROM_STYLE | IMGBOX_MIN_WIDTH | IMGBOX_MIN_HEIGHT)) | given;
  }
  return ComputeReplaced(c, node, box, false);
}

// The wrappers by replaced kind: style time, line time, layout time.
int32_t Bfmt_ComputeKind27Groups(LayoutContext* c, ArenaHandle node) { return Bfmt_ComputeReplacedGroups(c, node, BOX_IMAGE); }
int32_t Bfmt_ComputeKind27LineBox(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return ComputeReplaced(c, node, box, false);
}
int32_t Bfmt_ComputeKind27Box(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return ComputeReplaced(c, node, box, true);
}
int32_t Bfmt_ComputeKind29Groups(LayoutContext* c, ArenaHandle node) {
  return Bfmt_ComputeReplacedGroups(c, node, BOX_FORM_CONTROL);
}
int32_t Bfmt_ComputeKind29LineBox(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedLineBox(c, node, box);
}
int32_t Bfmt_ComputeKind29Box(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedBox(c, node, box);
}
int32_t Bfmt_ComputeKind9Groups(LayoutContext* c, ArenaHandle node) {
  return Bfmt_ComputeReplacedGroups(c, node, BOX_EMBEDDED_FRAME);
}
int32_t Bfmt_ComputeKind9LineBox(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedLineBox(c, node, box);
}
int32_t Bfmt_ComputeKind9Box(LayoutContext* c, ArenaHandle node, ArenaHandle box, int32_t* waiting) {
  return Bfmt_ComputeReplacedBox(c, node, box, waiting);
}
int32_t Bfmt_ComputeKind30Groups(LayoutContext* c, ArenaHandle node) { return Bfmt_ComputeReplacedGroups(c, node, BOX_PLUGIN); }
int32_t Bfmt_ComputeKind30LineBox(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedLineBox(c, node, box);
}
int32_t Bfmt_ComputeKind30Box(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedBox(c, node, box);
}
int32_t Bfmt_ComputeKind28Groups(LayoutContext* c, ArenaHandle node) { return Bfmt_ComputeReplacedGroups(c, node, BOX_CANVAS); }
int32_t Bfmt_ComputeKind28LineBox(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedLineBox(c, node, box);
}
int32_t Bfmt_ComputeKind28Box(LayoutContext* c, ArenaHandle node, ArenaHandle box) {
  return Bfmt_ComputeReplacedBox(c, node, box);
}

int32_t Bfmt_ComputeReplacedBoxByKind(LayoutContext* c, ArenaHandle node, ArenaHandle box, int32_t layoutTime,
                                      int32_t* waiting) {
  switch (Box_GetKind(c, box)) {
    case BOX_IMAGE: return layoutTime ? Bfmt_ComputeKind27Box(c, node, box) : Bfmt_ComputeKind27LineBox(c, node, box);
    case BOX_CANVAS: return layoutTime ? Bfmt_ComputeKind28Box(c, node, box) : Bfmt_ComputeKind28LineBox(c, node, box);
    case BOX_FORM_CONTROL:
      return layoutTime ? Bfmt_ComputeKind29Box(c, node, box) : Bfmt_ComputeKind29LineBox(c, node, box);
    case BOX_PLUGIN: return layoutTime ? Bfmt_ComputeKind30Box(c, node, box) : Bfmt_ComputeKind30LineBox(c, node, box);
    case BOX_EMBEDDED_FRAME:
      return layoutTime ? Bfmt_ComputeKind9Box(c, node, box, waiting) : Bfmt_ComputeKind9LineBox(c, node, box);
    default: return 1;
  }
}

// The style steps of the replaced elements: the groups of the element's replaced box, and its
// line-time size again as the last step.
int32_t Bfmt_ComputeImageGroups(LayoutContext* c, ArenaHandle node) { return Bfmt_ComputeKind27Groups(c, node); }
int32_t Bfmt_ComputeCanvasGroups(LayoutContext* c, ArenaHandle node) { return Bfmt_ComputeKind28Groups(c, node); }
int32_t Bfmt_ComputePluginGroups(LayoutContext* c, ArenaHandle node) { return Bfmt_ComputeKind30Groups(c, node); }

int32_t Bfmt_FinishImage(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle box = ReplacedBoxOf(c, node);
  return box ? Bfmt_ComputeReplacedBoxByKind(c, node, box, 0, nullptr) : 1;
}
int32_t Bfmt_FinishCanvas(LayoutContext* c, ArenaHandle node) { return Bfmt_FinishImage(c, node); }
int32_t Bfmt_FinishPlugin(LayoutContext* c, ArenaHandle node) { return Bfmt_FinishImage(c, node); }

namespace {

// The text box an inline block stands in its line by: the outer flow of its inline-block wrapper.
// That of an inline scroll or marquee box (formatting kinds 44 and 48) holds the block around the
// scroll box, which is two levels up from the element's inner block; a plain inline block's
// (formatting kind 5, with `plainToo`) is its own block's. 0 for other kinds.
ArenaHandle InlineBlockTextBox(LayoutContext* c, ArenaHandle node, bool plainToo) {
  if (!Box_IsKind(c, node, BOX_ELEMENT)) return 0;
  const int32_t kind = Box_GetFormatKind(c, node);
  ArenaHandle outer = 0;
  if (kind == FMT_MARQUEE + 3 || kind == FMT_SCROLL + 3) {
    const ArenaHandle scroll = Bfmt_ScrollBoxOf(c, node);
    outer = scroll ? Box_ParentOf(c, scroll) : 0;
  } else if ((kind == FMT_INLINE_BLOCK || kind == FMT_TABLE + 1) && plainToo) {
    outer = Box_As<ElementNodeBox>(c, node)->principalBox;
    // An inline table's principal box lies in the container block its wrapper holds.
    for (int32_t up = 0; up < 2 && outer && !Box_IsKind(c, Box_ParentOf(c, outer), BOX_WRAPPER); ++up) {
      outer = Box_ParentOf(c, outer);
    }
  }
  const ArenaHandle wrapper = outer ? Box_ParentOf(c, outer) : 0;
  if (!Box_IsKind(c, wrapper, BOX_WRAPPER) ||
      (Box_As<WrapperBox>(c, wrapper)->role & WRAPPER_ROLE_MASK) != WRAPPER_INLINE_BLOCK) {
    return 0;
  }
  const ArenaHandle anchor = Box_As<WrapperBox>(c, wrapper)->anchor;
  if (!Box_IsKind(c, anchor, BOX_INLINE_BLOCK_ANCHOR)) return 0;
  const ArenaHandle flow = Box_As<InlineBlockAnchorBox>(c, anchor)->outerFlow;
  return Box_IsKind(c, flow, BOX_FLOW) ? flow : 0;
}

// The style-time text group of an inline block's text box in its line (see
// Bfmt_ComputeScrollTextGroup); with `colours` also the box's colour and decorations.
int32_t ComputeWrapperTextGroup(LayoutContext* c, ArenaHandle node, ArenaHandle flow, bool colours) {
  if (!flow) return 1;
  ElementStyle s;
  OpenStyle(c, node, &s);
  if (!s.open) return 1;
  StyleGroup text;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  FillLineMetrics(&text, s);
  text.data[SGRP_DESCENT] = 0;
  int32_t value = 0, unit = 0;
  text.data[SGRP_VERTICAL_ALIGN] = Sty_GetVerticalAlign(&s.reader, &value, &unit);
  text.data[SGRP_VERTICAL_ALIGN_LENGTH] = unit == 4 ? MulDiv(text.data[SGRP_LINE_HEIGHT], value, 100000) : value;
  text.data[SGRP_WHITE_SPACE] = Sty_GetWhiteSpace(&s.reader);
  text.data[SGRP_DIRECTION] = CSS_KW_LTR;
  text.data[SGRP_UNICODE_BIDI] = LINE_KW_NORMAL;
  CloseStyle(&s);
  if (colours) {
    // The box draws no text of its own: black, no underline, the decorations of its content.
    const ArenaHandle content = TextBoxOf(c, node, 0);
    const int32_t bits = Box_IsKind(c, content, BOX_FLOW) ? Box_GetField(c, content, 3) : 0;
    Box_SetField(c, flow, 3, bits);
    Box_SetField(c, flow, FLOW_FIELD_COLOR, static_cast<int32_t>(0xFF000000u));
    Box_SetField(c, flow, FLOW_FIELD_UNDERLINE_COLOR, 0);
  }
  Intern(c, flow, 2, &text);
  return 1;
}

}  // namespace

int32_t Bfmt_ComputeScrollTextGroup(LayoutContext* c, ArenaHandle node) {
  return ComputeWrapperTextGroup(c, node, InlineBlockTextBox(c, node, false), true);
}

int32_t Bfmt_ComputeInlineBlockTextGroup(LayoutContext* c, ArenaHandle node) {
  const int32_t kind = Box_GetFormatKind(c, node);
  if (kind != FMT_INLINE_BLOCK && kind != FMT_TABLE + 1) return 1;
  // The block draws its text in its own flow: the line's box only carries its alignment.
  return ComputeWrapperTextGroup(c, node, InlineBlockTextBox(c, node, true), false);
}

int32_t Bfmt_ComputeScrollLineBox(LayoutContext* c, ArenaHandle node) {
  const ArenaHandle flow = InlineBlockTextBox(c, node, true);
  const StyleGroup* g = flow ? Box_GetTextStyle(c, flow) : nullptr;
  if (!g || g->data[SGRP_VERTICAL_ALIGN] == LINE_KW_BASELINE) return 1;
  const ArenaHandle parent = EnclosingTextBox(c, node);
  const StyleGroup* pg = parent ? Box_GetTextStyle(c, parent) : nullptr;
  if (!pg) return 1;
  StyleGroup text, parentCopy = *pg;
  Bfmt_CopyStyleGroup(c, static_cast<ArenaHandle>(Box_GetField(c, flow, 2)), &text, STYLE_GROUP_TEXT);
  Line_VerticalAlignOffset(c, node, &parentCopy, &text);
  Intern(c, flow, 2, &text);
  return 1;
}
