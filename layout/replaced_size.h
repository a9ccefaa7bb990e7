// Replaced element sizing: the used width and height of images, objects, form controls and the other
// replaced boxes from their CSS sizes, minimum and maximum sizes and intrinsic size, with the
// frame's image scale, the document's image size limits and the form-control layout modes.
//
// The solver follows the constraint table for replaced elements whose width and height are both
// auto; an intrinsic side of 0 (an image that has not loaded yet) means the box has no ratio, and
// the solver then clamps each side by its own limits. Products go through Attr_MulDiv (64-bit,
// saturating). Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"

struct StyleReader;

// Replaced kinds read here.
constexpr int32_t REPLACED_KIND_FRAME = 9;
constexpr int32_t REPLACED_KIND_IMAGE = 27;
constexpr int32_t REPLACED_KIND_CONTROL = 29;

// A replaced box's sizes: values with their unit codes (4 percent, else pixels).
struct ReplacedSize {
  int32_t width, widthUnit;            // -1 auto
  int32_t height, heightUnit;          // -1 auto
  int32_t minWidth, minWidthUnit;
  int32_t minHeight, minHeightUnit;
  int32_t maxWidth, maxWidthUnit;      // INT32_MAX none
  int32_t maxHeight, maxHeightUnit;    // INT32_MAX none
  int32_t intrinsicWidth, intrinsicHeight;
  int32_t containingWidth, containingHeight;  // -1 not determined
  int32_t widthFree;   // 1: min-width is 0 and width or max-width is 0
  int32_t heightFree;  // likewise for the heights
  int32_t keepRatio;   // 1: the intrinsic proportions apply
};
static_assert(sizeof(ReplacedSize) == 19 * 4, "19 fields");

// Reads the sizes without resolving percentages (a percentage width becomes the intrinsic width).
void Bfmt_ReadReplacedSize(LayoutContext* context, const StyleReader* r, int32_t kind, ReplacedSize* size);
// Reads the sizes and resolves percentages against the containing size (found when not given).
void Bfmt_ResolveReplacedSize(LayoutContext* context, const StyleReader* r, ArenaHandle box, int32_t kind,
                              ReplacedSize* size);
// The used width and height into width and height.
void Bfmt_SolveReplacedSize(LayoutContext* context, ReplacedSize* size);
// The frame's image scale over the sizes (each at least 1 pixel).
void Bfmt_ScaleImageSize(LayoutContext* context, ReplacedSize* size);
// The document's image size limits over {width, unused, height}; returns the height.
int32_t Bfmt_LimitImageSize(LayoutContext* context, int32_t* size);
// The host's hooks when installed, else the two above.
void Bfmt_HostScaleImageSize(LayoutContext* context, ReplacedSize* size, intptr_t argument);
int32_t Bfmt_HostLimitImageSize(LayoutContext* context, int32_t* size);
// Flags the position wrappers up to the root block as depending on their container's size and
// returns the view's layout width.
int32_t Bfmt_PercentWidthBase(LayoutContext* context, ArenaHandle box);
// The form-control modes: width mode 1 makes the width a minimum; the height modes 1 to 3.
void Bfmt_AdjustControlWidth(LayoutContext* context, int32_t* width, int32_t* minWidth, int32_t* maxWidth);
void Bfmt_AdjustControlHeight(LayoutContext* context, ArenaHandle box, int32_t* height, int32_t* minHeight,
                              int32_t* maxHeight);
// Block flag that selects the height mode 2 behaviour for a control under height mode 3.
constexpr int32_t BLOCK_CONTROL_FREE_HEIGHT = 26;
