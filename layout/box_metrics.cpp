// Box_GetBlockMetrics in a file of its own, so that the layout driver's tests can count the measuring
// pass's calls with a fake that forwards to the writers.
#include "layout/format_writers.h"

int32_t Box_GetBlockMetrics(LayoutContext* context, ArenaHandle box, BlockWidthRecord* width, BlockSideRecord* sides) {
  return Bfmt_WriteBlockMetrics(context, box, width, sides);
}
