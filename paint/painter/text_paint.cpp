/*
 * Decides whether a text colour stands out enough from its background, by comparing weighted
 * luminances from 0 to 255, and derives decoration line widths from item heights.
 */
#include "paint/painter/text_paint.h"

#include <cstdlib>

#include "layout/layout_context.h"
#include "paint/view/view_record.h"

int32_t Paint_Luminance(uint32_t colour) {
  const int32_t red = static_cast<int32_t>((colour >> 16) & 0xFF);
  const int32_t green = static_cast<int32_t>((colour >> 8) & 0xFF);
  const int32_t blue = static_cast<int32_t>(colour & 0xFF);
  return (299 * red + 587 * green + 114 * blue) / 1000;
}

uint32_t Paint_ContrastColour(LayoutContext* context, uint32_t colour, uint32_t background) {
  const ViewFrameOps* ops = View_GetFrameOps();
  const int32_t threshold = ops != nullptr && ops->minTextContrast != nullptr && context != nullptr
                                ? ops->minTextContrast(context->frame)
                                : 0;
  // Missing frame operations or a null context give threshold 0, which keeps the colour.
  if (threshold < 1 || colour == 0) return colour;
  const int32_t lb = Paint_Luminance(background);
  if (std::abs(Paint_Luminance(colour) - lb) >= threshold) return colour;
  return lb < 125 ? 0xFFFFFFFFu : 0xFF000000u;
}

// The added 1 keeps lines visible on small items: height 16 gives 1, height 48 gives 3.
int32_t Paint_DecorationThickness(int32_t itemHeight) { return itemHeight / 24 + 1; }
