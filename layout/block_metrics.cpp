// The metrics writers of block-level boxes (the block, margin-only and zero writers by display
// code), which Box_GetBlockMetrics (box_metrics.cpp) answers with.
#include <cstdint>

#include "layout/box_insert.h"
#include "layout/format_writers.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

int32_t Bfmt_WriteBlockMetrics(LayoutContext* context, ArenaHandle box, BlockWidthRecord* width, BlockSideRecord* sides) {
  LayoutContext* c = context;
  *width = {-1, 0, INT32_MAX};
  *sides = {};
  if (!Box_IsKind(c, box, BOX_BLOCK)) return 0;
  const BlockBox* b = Box_As<BlockBox>(c, box);
  const ArenaHandle node = b->element;
  const int32_t code = b->code;
  // Only an element's own block has metrics of its style; other boxes take the zero writer.
  ArenaHandle computed = Box_IsKind(c, node, BOX_ELEMENT) && !Box_IsAnonymous(c, box)
                             ? Box_As<ElementNodeBox>(c, node)->computed
                             : 0;
  if (!computed || !c->styles) return 1;
  // The borders, paddings and width of a cell or caption belong to its cell or caption box, which
  // table layout adds itself: its content block has no metrics of its own.
  if ((code & 0x3C0) == 960 || (code & 0x3C0) == 512) return 1;
  const bool table = (code & 0x3C0) == 384;
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(c, &facts);
  StyleReader r;
  Sty_BeginRead(&r, &computed, c->styles);
  BoxModelValues v;
  Sty_ApplyEntries(v.entry, &r, facts.zoomFactor);
  Sty_EndRead(&r);
  // No containing width is known: percentages of it count as 0.
  auto pixels = [&v](int32_t i) {
    const StyleEntry* e = &v.entry[i];
    return Bfmt_EntryIsNumeric(e) && !Bfmt_EntryIsPercent(e) ? Bfmt_EntryValue(e) : 0;
  };
  auto quad = [&](int32_t first, BoxSides* out) {
    *out = {pixels(first), pixels(first + 1), pixels(first + 2), pixels(first + 3)};
  };
  quad(BMV_MARGIN_TOP, &sides->margins);
  if (table) return 1;
  quad(BMV_BORDER_TOP, &sides->borders);
  int32_t* borders[4] = {&sides->borders.top, &sides->borders.right, &sides->borders.bottom, &sides->borders.left};
  for (int32_t side = 0; side < 4; ++side) {
    if (v.entry[BMV_BORDER_STYLE_TOP + side].code == CSS_KW_NONE || *borders[side] < 0) *borders[side] = 0;
  }
  quad(BMV_PADDING_TOP, &sides->paddings);
  const StyleEntry* w = &v.entry[BMV_WIDTH];
  int32_t specified = Bfmt_EntryIsNumeric(w) && !Bfmt_EntryIsPercent(w) && Bfmt_EntryValue(w) >= 0 ? Bfmt_EntryValue(w) : -1;
  Bfmt_ApplyWidthMode(&v, facts.controlWidthMode, &specified, &width->minimum, &width->maximum);
  width->width = specified;
  return 1;
}
