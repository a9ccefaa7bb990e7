// The float bands of the line tests: floats kept in a list in the wrapper's coordinates, so that a
// test places them where it wants them. The line tests link these in place of block layout's.
#include <algorithm>

#include "layout/float_bands.h"
#include "layout/line_layout.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/list_markers.h"
#include "layout/box_links.h"
#include "layout/render_items.h"
#include "layout/tests/line/line_fixture.h"

// A band at y is narrowed by every float that covers y.
void Box_FloatBandAt(LayoutContext*, ArenaHandle, int32_t y, int32_t* left, int32_t* right) {
  if (FakeBandHook()) FakeBandHook()();
  *left = INT32_MIN;
  *right = INT32_MAX;
  for (const FakeFloat& f : FakeFloats()) {
    if (y < f.y || y >= f.y + f.height) continue;
    if (f.side == 2) *left = std::max(*left, f.x + f.width);
    else *right = std::min(*right, f.x);
  }
}

int32_t Box_FloatClearance(LayoutContext*, ArenaHandle, int32_t y, int32_t clear) {
  int32_t bottom = y;
  for (const FakeFloat& f : FakeFloats()) {
    const int32_t covered = clear == LINE_KW_BOTH || (clear == LINE_KW_LEFT && f.side == 2) ||
                            (clear == LINE_KW_RIGHT && f.side == 3);
    if (covered) bottom = std::max(bottom, f.y + f.height);
  }
  return bottom - y;
}

int32_t Box_NextFloatBand(LayoutContext*, ArenaHandle, int32_t y, int32_t x1, int32_t x2, int32_t* left, int32_t* right) {
  int32_t next = INT32_MAX;
  for (const FakeFloat& f : FakeFloats()) {
    if (y >= f.y && y < f.y + f.height) next = std::min(next, f.y + f.height);
  }
  *left = x1;
  *right = x2;
  return next == INT32_MAX ? 0 : next - y;
}

void Box_PlaceFloat(LayoutContext* c, ArenaHandle wrapper, int32_t left, int32_t right, Rect* size, int32_t side,
                       int32_t clear, int32_t* fits) {
  int32_t y = size->y + Box_FloatClearance(c, wrapper, size->y, clear);
  for (;;) {
    int32_t l = 0, r = 0;
    Box_FloatBandAt(c, wrapper, y, &l, &r);
    l = std::max(l, left);
    r = std::min(r, right);
    if (r - l >= size->width || Box_NextFloatBand(c, wrapper, y, left, right, &l, &r) == 0) {
      Box_FloatBandAt(c, wrapper, y, &l, &r);
      l = std::max(l, left);
      r = std::min(r, right);
      size->x = side == 2 ? l : r - size->width;
      size->y = y;
      *fits = 1;
      return;
    }
    y += Box_NextFloatBand(c, wrapper, y, left, right, &l, &r);
  }
}

// A block's content range at y (its own coordinates, which the fixtures share with the floats').
const StyleGroup* Box_AvailableRange(LayoutContext* c, ArenaHandle box, int32_t y, int32_t* left, int32_t* right) {
  const StyleGroup* g = Box_GetBlockStyle(c, box);
  int32_t l = 0, r = 0;
  Box_FloatBandAt(c, 0, y, &l, &r);
  *left = std::max(l, g->data[SGRP_BORDER_TOP + 3] + g->data[SGRP_PADDING_TOP + 3]);
  *right = std::max(std::min(r, Box_As<BlockBox>(c, box)->width - g->data[SGRP_BORDER_TOP + 1] -
                                    g->data[SGRP_PADDING_TOP + 1]),
                    *left);
  return g;
}

int32_t Box_AddFloat(LayoutContext*, ArenaHandle, const Rect* size, int32_t side) {
  FakeFloats().push_back({size->x, size->y, size->width, size->height, side});
  return 1;
}

void Box_FloatPlaced(LayoutContext*, ArenaHandle, ArenaHandle) {}

// The line fixtures have no image items (the real store brings in block layout, whose float bands
// these fakes replace). A list-style-image reference stands for its own item, a loaded square image
// as many pixels on a side as the reference's value.
ArenaHandle Rgeo_GetMarkerImageItemForStyle(DocItemStore*, uint32_t reference) { return reference; }
void Rgeo_SetItemNode(DocItemStore*, ArenaHandle, ArenaHandle) {}
int32_t Rgeo_GetItemImageSize(DocItemStore*, ArenaHandle item, int32_t* width, int32_t* height) {
  *width = *height = static_cast<int32_t>(item);
  return item != 0;
}
int32_t Rgeo_StoreHasImages(DocItemStore*) { return 0; }
// An image box's item stands for an image of that many pixels on a side, its size known.
int32_t Rgeo_GetPlaceholderSize(DocItemStore*, ArenaHandle item, ArenaHandle, int32_t* width, int32_t* height,
                                int32_t) {
  *width = *height = item != 0 ? static_cast<int32_t>(item) : -1;
  return item != 0 ? IMGBOX_SIZE_KNOWN : 0;
}
// A background image's item is 1000 + its style reference (FakeItems in line_fixture.h).
int32_t Rgeo_GetBackgroundItem(DocItemStore*, uint32_t image, ArenaHandle, int32_t, ArenaHandle* item) {
  *item = FakeItems().error ? 0 : 1000 + image;
  return FakeItems().error;
}
void Rgeo_BindBackgroundItem(DocItemStore*, ArenaHandle, ArenaHandle) {}
void Rgeo_ReleaseItem(DocItemStore*, ArenaHandle item) { FakeItems().released.push_back(item); }
int32_t Rgeo_IsItemImageLoaded(DocItemStore*, ArenaHandle item) {
  const std::vector<ArenaHandle>& loaded = FakeItems().loaded;
  return std::find(loaded.begin(), loaded.end(), item) != loaded.end() ? 1 : 0;
}

// The measure of an inline block's wrapper, which line layout asks when it measures a line: the
// margin box of the block as the test laid it out (the table passes are not linked here).
int32_t Tbl_MeasureContent(LayoutContext* context, ArenaHandle box, int32_t* preferred, int32_t* minimum,
                           int32_t* summed, int32_t* narrowest) {
  const ArenaHandle block = Box_FirstChildOf(context, box);
  int32_t width = 0;
  if (Box_IsKind(context, block, BOX_BLOCK)) {
    const BlockBox* b = Box_As<BlockBox>(context, block);
    width = b->marginLeft + b->width + b->growthOffset;
  }
  for (int32_t* out : {preferred, minimum, summed, narrowest}) {
    if (out) *out = width;
  }
  return 1;
}
