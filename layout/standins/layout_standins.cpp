// Program stand-ins for the style-group resolvers, line layout and view services that the box
// tree calls before those components exist: resolvers that change
// nothing, line containers whose boxes move as they are, and a view without scroll bars.
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/float_bands.h"
#include "layout/box_teardown.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"
#include "layout/render_items.h"
#include "style/style_getters.h"
#include "style/style_record.h"


// Until line layout moves its own boxes, the teardown's move does it.
int32_t Line_MoveBoxesToContainer(LayoutContext* context, ArenaHandle from, ArenaHandle first, ArenaHandle to) {
  Bfmt_MoveInlineContent(context, from, first, to);
  return 1;
}


// The resolvers a restyle runs by formatting kind: nothing to resolve until they exist.
int32_t Bfmt_FinishInline(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeInlineBlockGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishInlineBlock(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeLineBreakGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputeFrameGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_FinishFrame(LayoutContext*, ArenaHandle, int32_t) { return 1; }
int32_t Bfmt_ComputeReplacedBlockGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveInlineTable(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveScrollContent(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ComputePositionedGroups(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolveShrinkPositioned(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositionedCell(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_ResolvePositionedMarker(LayoutContext*, ArenaHandle) { return 1; }


int32_t Bfmt_MeasureBlock(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_MeasureFloat(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_MeasureTable(LayoutContext*, ArenaHandle, int32_t*, int32_t) { return 1; }
int32_t Bfmt_FinishTableStyle(LayoutContext*, ArenaHandle) { return 1; }
int32_t Bfmt_GetContainingSize(LayoutContext*, ArenaHandle, int32_t* width, int32_t* height) {
  *width = 0;
  *height = INT32_MIN;
  return 1;
}




// Tables and captions keep their decoration in their block decoration and box-size slots (fields 15
// and 14) until table layout owns their words; the rectangle is the table's words 3, 4, 7 and 8 and
// the caption's 1 to 4.
int32_t Box_GetTableDecoration(LayoutContext* context, ArenaHandle box, TableDecoration* out) {
  *out = {};
  const uint32_t kind = Box_GetKind(context, box);
  if (kind != BOX_TABLE && kind != BOX_CAPTION) return 0;
  const bool table = kind == BOX_TABLE;
  out->x = Box_GetField(context, box, table ? 3 : 1);
  out->y = Box_GetField(context, box, table ? 4 : 2);
  out->width = Box_GetField(context, box, table ? 7 : 3);
  out->height = Box_GetField(context, box, table ? 8 : 4);
  const StyleGroup* deco = Box_GetDecoStyle(context, box);
  const StyleGroup* sizes = Box_GetBlockStyle(context, box);
  if (deco == nullptr) return 1;
  out->visibility = deco->data[SGRP_VISIBILITY];
  out->background = static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]);
  out->description = deco->data[SGRP_BG_IMAGE] != 0 ? deco : nullptr;
  for (int32_t side = 0; side < 4; ++side) {
    out->borderWidths[side] = sizes != nullptr ? sizes->data[SGRP_BORDER_TOP + side] : 0;
    out->borderColours[side] = static_cast<uint32_t>(deco->data[SGRP_BORDER_COLOR_TOP + side]);
    out->borderStyles[side] = deco->data[SGRP_BORDER_STYLE_TOP + side];
  }
  out->outlineWidth = deco->data[SGRP_OUTLINE_WIDTH];
  out->outlineColour = static_cast<uint32_t>(deco->data[SGRP_OUTLINE_COLOR]);
  out->outlineStyle = deco->data[SGRP_OUTLINE_STYLE];
  out->outlineOffset = deco->data[SGRP_OUTLINE_OFFSET];
  return 1;
}

