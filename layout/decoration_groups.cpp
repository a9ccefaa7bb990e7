/*
 * Fills the decoration style groups of block boxes and of the root block from the computed styles.
 * Each resolver copies the interned group to the stack, changes the copy while a style reader is
 * open, then interns it and stores the new handle in the box. The old copy matters, because it
 * still names the background item the node holds, and that item is released or kept against it.
 * Handles are kept across calls and box pointers are fetched again, since box records may move.
 * Outline, background and clip flags on the blocks are set along with the values.
 */
#include <cstring>

#include "layout/decoration_groups.h"
#include "layout/layout_services.h"

#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_sides.h"
#include "layout/format_writers.h"
#include "layout/table_grid.h"
#include "layout/render_items.h"
#include "style/style_getters.h"

namespace {

// The one item error that counts as failure here. After another error code the node simply has no
// background image and the remaining decoration still stands.
constexpr int32_t ITEM_OUT_OF_MEMORY = -6;
constexpr int32_t kTableBlockCode = 384;  // the block of a table element, its table box inside

// Boxes of another kind are skipped, so callers can pass a table's principal or a box's parent
// without testing it first.
void SetFlag(LayoutContext* context, ArenaHandle box, int32_t flag, int32_t on) {
  if (!Box_IsKind(context, box, BOX_BLOCK)) return;
  BlockBox* b = Box_As<BlockBox>(context, box);
  b->flags = on ? (b->flags | flag) : (b->flags & ~flag);
}

// A hook in the settings replaces the built-in adjustment entirely; the settings pointer itself
// may be null.
int32_t Visibility(LayoutContext* context, ArenaHandle node, const StyleReader* r) {
  const LayoutVisibilityHook hook = context->settings ? context->settings->adjustVisibility : nullptr;
  return hook ? hook(context, node, r) : Box_AdjustVisibility(context, node, r);
}

// Background position, repeat, colour and the border colours and styles.
void ReadBackgroundAndBorders(const StyleReader* r, StyleGroup* g) {
  g->data[SGRP_BG_POSITION_X] = Sty_GetBackgroundPosition(r, 0, &g->data[SGRP_BG_UNIT_X]);
  g->data[SGRP_BG_POSITION_Y] = Sty_GetBackgroundPosition(r, 1, &g->data[SGRP_BG_UNIT_Y]);
  g->data[SGRP_BG_REPEAT] = Sty_GetBackgroundRepeat(r);
  g->data[SGRP_BACKGROUND_COLOR] = static_cast<int32_t>(Sty_GetBackgroundColor(r));
  uint32_t colors[4];
  int32_t styles[4];
  Sty_GetBorderColors(r, colors);
  Sty_GetBorderStyles(r, styles);
  // The group keeps the four sides in consecutive slots, so the top slot plus the side index
  // addresses each one.
  for (int32_t side = 0; side < 4; ++side) {
    g->data[SGRP_BORDER_COLOR_TOP + side] = static_cast<int32_t>(colors[side]);
    g->data[SGRP_BORDER_STYLE_TOP + side] = styles[side];
  }
}

// The principal box of the root element and a reader over the root's computed record.
ArenaHandle RootBlock(LayoutContext* context, ArenaHandle root) {
  // Gives 0 when the principal box is not a block. Callers differ on that: the decoration resolver
  // reports 0, the box group resolver treats it as nothing to do and reports 1.
  const ArenaHandle x = Box_GetPrincipalBox(context, root);
  return Box_IsKind(context, x, BOX_BLOCK) ? x : 0;
}

}  // namespace

// On entry *item must hold the handle from the node's previous group, as it decides what is
// released. It is rewritten on every path, so a released handle never stays in the group.
int32_t Bfmt_UpdateBackgroundItem(LayoutContext* context, ArenaHandle node, const StyleReader* r, int32_t* item,
                                  int32_t* attachment) {
  *attachment = Sty_GetBackgroundAttachment(r);
  const ArenaHandle previous = static_cast<ArenaHandle>(*item);
  const uint32_t image = Sty_GetBackgroundImage(r);
  if (!image) {
    if (previous) Rgeo_ReleaseItem(context->items, previous);
    *item = 0;
    return 0;
  }
  ArenaHandle found = 0;
  // The new item is looked up before the old one is let go, so an unchanged image can come back as
  // the same handle and survive.
  const int32_t rc = Rgeo_GetBackgroundItem(context->items, image, node, *attachment, &found);
  if (rc != 0) {
    if (previous) Rgeo_ReleaseItem(context->items, previous);
    *item = 0;
    return rc;
  }
  // With previous 12 and found 12 nothing is released; with found 15, item 12 is released and 15
  // stored; with found 0, item 12 is released and the node has none.
  if (previous && previous != found) Rgeo_ReleaseItem(context->items, previous);
  if (found) Rgeo_BindBackgroundItem(context->items, found, node);
  *item = static_cast<int32_t>(found);
  return 0;
}

// The group passed in must be a copy of the box's current one, not a fresh one, because its image
// slot is read as the previous item.
int32_t Bfmt_ComputeDecoGroup(LayoutContext* context, ArenaHandle node, ArenaHandle principal, const StyleReader* r,
                              StyleGroup* g) {
  ReadBackgroundAndBorders(r, g);
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  const int32_t outline = Sty_GetOutlineStyle(r);
  g->data[SGRP_OUTLINE_STYLE] = outline;
  // A style of none forces the width to 0, which also clears the outline flag below, whatever
  // width the style gives.
  g->data[SGRP_OUTLINE_WIDTH] = outline == CSS_KW_NONE ? 0 : Sty_GetOutlineWidth(r, facts.zoomFactor);
  g->data[SGRP_OUTLINE_OFFSET] = Sty_GetOutlineOffset(r);
  int32_t code = 0;
  uint32_t argb = 0;
  g->data[SGRP_OUTLINE_COLOR] = static_cast<int32_t>(Sty_GetOutlineColor(r, &code, &argb));
  SetFlag(context, principal, BLOCK_HAS_OUTLINE, g->data[SGRP_OUTLINE_WIDTH] >= 1);
  g->data[SGRP_VISIBILITY] = Visibility(context, node, r);
  const int32_t rc = Bfmt_UpdateBackgroundItem(context, node, r, &g->data[SGRP_BG_IMAGE], &g->data[SGRP_BG_ATTACHMENT]);
  SetFlag(context, principal, BLOCK_HAS_BACKGROUND_ITEM, g->data[SGRP_BG_IMAGE] != 0);
  return rc == ITEM_OUT_OF_MEMORY ? 0 : 1;
}

int32_t Bfmt_ResolveBlockDecoration(LayoutContext* context, ArenaHandle node) {
  ElementNodeBox* element = Box_As<ElementNodeBox>(context, node);
  const ArenaHandle principal = element != nullptr ? element->principalBox : 0;
  BlockBox* block = Box_IsKind(context, principal, BOX_BLOCK) ? Box_As<BlockBox>(context, principal) : nullptr;
  // Nothing to decorate counts as success, so building goes on for elements without a principal
  // block.
  if (block == nullptr || block->code == BLOCK_CODE_ROOT || context->styles == nullptr) return 1;
  StyleGroup copy;
  Bfmt_CopyStyleGroup(context, block->decoGroup, &copy, STYLE_GROUP_BLOCK_DECO);
  ArenaHandle computed = element->computed;
  // A table's background, borders and outline are its table box's, which is as wide as the grid;
  // the block around it only tells its visibility.
  const ArenaHandle first = block->code == kTableBlockCode ? Box_FirstChildOf(context, principal) : 0;
  const ArenaHandle table = Box_IsKind(context, first, BOX_TABLE) ? first : 0;
  StyleGroup tableCopy;
  if (table) Bfmt_CopyStyleGroup(context, static_cast<ArenaHandle>(Box_GetField(context, table, TABLE_FIELD_DECO_GROUP)),
                                 &tableCopy, STYLE_GROUP_BLOCK_DECO);
  // A scrolling element's background, borders and outline are its outer block's, which the
  // scroll box's viewport does not clip; the inner block only tells its visibility.
  const ArenaHandle scroll = table ? 0 : Bfmt_ScrollBoxOf(context, node);
  ArenaHandle outer = scroll ? Box_ParentOf(context, scroll) : 0;
  // The scroll box's parent is taken only if it is a block of this same element; otherwise the
  // decoration stays on the principal block.
  if (!Box_IsKind(context, outer, BOX_BLOCK) || Box_As<BlockBox>(context, outer)->element != node) outer = 0;
  StyleGroup outerCopy;
  if (outer) Bfmt_CopyStyleGroup(context, Box_As<BlockBox>(context, outer)->decoGroup, &outerCopy, STYLE_GROUP_BLOCK_DECO);
  StyleReader reader;
  Sty_BeginRead(&reader, &computed, context->styles);
  const int32_t ok = outer ? Bfmt_ComputeDecoGroup(context, node, outer, &reader, &outerCopy)
                           : Bfmt_ComputeDecoGroup(context, node, principal, &reader, table ? &tableCopy : &copy);
  // Slot 0 yields the default group, so the inner block drops any decoration it had and keeps only
  // the visibility just computed.
  if (table || outer) {
    Bfmt_CopyStyleGroup(context, 0, &copy, STYLE_GROUP_BLOCK_DECO);
    copy.data[SGRP_VISIBILITY] = (table ? tableCopy : outerCopy).data[SGRP_VISIBILITY];
  }
  if (!table && !outer && Box_As<BlockBox>(context, principal)->code == BLOCK_CODE_CELL_CONTENT) {
    // A cell's outline goes round its cell box (the cell decoration), not round its content.
    copy.data[SGRP_OUTLINE_WIDTH] = 0;
    // The computation above set this flag from the real outline width, so it has to be cleared
    // again along with the width.
    SetFlag(context, principal, BLOCK_HAS_OUTLINE, 0);
  }
  Sty_EndRead(&reader);
  // The box tree's records may have moved while the group was computed.
  int32_t interned = 1;
  if (table) {
    ArenaHandle tableSlot = static_cast<ArenaHandle>(Box_GetField(context, table, TABLE_FIELD_DECO_GROUP));
    Bfmt_InternStyleGroup(context, &tableSlot, &tableCopy);
    // An interned copy that is not the default and got no handle ran out of memory.
    StyleGroup fresh;
    Bfmt_CopyStyleGroup(context, 0, &fresh, STYLE_GROUP_BLOCK_DECO);
    // Handle 0 is also the right answer for a group equal to the defaults, so 0 alone is no
    // failure. Only handle 0 with data that differs from the defaults reports 0.
    interned = tableSlot != 0 || std::memcmp(fresh.data, tableCopy.data, sizeof(fresh.data)) == 0;
    Box_SetField(context, table, TABLE_FIELD_DECO_GROUP, static_cast<int32_t>(tableSlot));
  }
  if (outer) {
    ArenaHandle outerSlot = Box_As<BlockBox>(context, outer)->decoGroup;
    Bfmt_InternStyleGroup(context, &outerSlot, &outerCopy);
    StyleGroup fresh;
    Bfmt_CopyStyleGroup(context, 0, &fresh, STYLE_GROUP_BLOCK_DECO);
    interned = outerSlot != 0 || std::memcmp(fresh.data, outerCopy.data, sizeof(fresh.data)) == 0;
    Box_As<BlockBox>(context, outer)->decoGroup = outerSlot;
  }
  // The table and outer branches exclude each other, but the principal block takes its group in
  // every case.
  ArenaHandle slot = Box_As<BlockBox>(context, principal)->decoGroup;
  Bfmt_InternStyleGroup(context, &slot, &copy);
  Box_As<BlockBox>(context, principal)->decoGroup = slot;
  return ok && interned;
}

void Bfmt_SetClipRect(LayoutContext* context, const StyleReader* r, ArenaHandle box, StyleGroup* g) {
  int32_t autos[4], values[4], units[4];
  const int32_t clipped = Sty_GetClipRect(r, autos, values, units);
  if (clipped) {
    // An auto top or left reaches without bound to the start, an auto right or bottom to the end.
    for (int32_t side = 0; side < 4; ++side) {
      // Sides run top, right, bottom, left. For auto, 50, auto, 10 the group gets INT32_MIN, 50,
      // INT32_MAX, 10.
      const int32_t unbounded = side == 0 || side == 3 ? INT32_MIN : INT32_MAX;
      g->data[SGRP_CLIP_TOP + side] = autos[side] ? unbounded : values[side];
    }
  }
  // Without a clip the four values in the group stay as they were, and the cleared flag is what
  // tells that they do not apply.
  SetFlag(context, box, BLOCK_CLIPPED, clipped);
  SetFlag(context, Box_ParentOf(context, box), BLOCK_CHILD_CLIPPED, clipped);
}

int32_t Bfmt_ComputeRootDecoGroup(LayoutContext* context, ArenaHandle root) {
  const ArenaHandle x = RootBlock(context, root);
  if (!x || !context->styles) return 0;
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  {
    BlockBox* b = Box_As<BlockBox>(context, x);
    // The root block has no margins and spans the layout width; this is written to the box
    // directly, before the group, and stays even if the item then runs out of memory.
    b->marginTop = b->growthOffset = b->marginBottom = b->marginLeft = 0;
    b->width = facts.layoutWidth;
  }
  StyleGroup copy;
  Bfmt_CopyStyleGroup(context, Box_As<BlockBox>(context, x)->decoGroup, &copy, STYLE_GROUP_BLOCK_DECO);
  ArenaHandle computed = Box_As<ElementNodeBox>(context, root)->computed;
  StyleReader reader;
  Sty_BeginRead(&reader, &computed, context->styles);
  // The item comes first because running out of memory abandons the copy, which makes reading the
  // other properties pointless. The reader is closed on both paths.
  const int32_t rc = Bfmt_UpdateBackgroundItem(context, root, &reader, &copy.data[SGRP_BG_IMAGE],
                                               &copy.data[SGRP_BG_ATTACHMENT]);
  if (rc != ITEM_OUT_OF_MEMORY) {
    ReadBackgroundAndBorders(&reader, &copy);
    copy.data[SGRP_VISIBILITY] = Visibility(context, root, &reader);
  }
  Sty_EndRead(&reader);
  if (rc == ITEM_OUT_OF_MEMORY) return 0;
  // The slot lies in a movable box: intern through a copy on the stack.
  ArenaHandle slot = Box_As<BlockBox>(context, x)->decoGroup;
  Bfmt_InternStyleGroup(context, &slot, &copy);
  Box_As<BlockBox>(context, x)->decoGroup = slot;
  return 1;
}

int32_t Bfmt_ComputeRootBoxGroup(LayoutContext* context, ArenaHandle root) {
  const ArenaHandle x = RootBlock(context, root);
  if (!x) return 1;
  LayoutSizingFacts facts;
  Bfmt_GetSizingFacts(context, &facts);
  StyleGroup copy;
  Bfmt_CopyStyleGroup(context, Box_As<BlockBox>(context, x)->boxGroup, &copy, STYLE_GROUP_BOX);
  // The layout height goes into the shared group, while the width is a field of the box itself.
  copy.data[SGRP_HEIGHT] = facts.layoutHeight;
  ArenaHandle slot = Box_As<BlockBox>(context, x)->boxGroup;
  Bfmt_InternStyleGroup(context, &slot, &copy);
  // The pointer is taken only after interning, so it cannot be one that went stale during that
  // call.
  BlockBox* b = Box_As<BlockBox>(context, x);
  b->boxGroup = slot;
  b->width = facts.layoutWidth;
  return 1;
}

int32_t Bfmt_ComputeRootGroups(LayoutContext* context, ArenaHandle root) {
  // Without a style store there is nothing to read: the root block keeps its defaults.
  if (!RootBlock(context, root) || !context->styles) return 1;
  // The box group is skipped when the decoration fails, and the result is then 0.
  return Bfmt_ComputeRootDecoGroup(context, root) && Bfmt_ComputeRootBoxGroup(context, root);
}
