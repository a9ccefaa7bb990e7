// Side values and in-flow box sides: margins, border widths, paddings, widths and heights of a box
// from its element's computed style, in device pixels.
//
// The values come from a BoxModelValues block (26 style entries, filled by Sty_ApplyEntries) or
// straight from the computed record. Percentages resolve against the containing block, auto margins
// and widths are solved, minimum and maximum sizes clamp, the frame's restricted mode limits the
// sides, and with the frame's squeeze flag the horizontal sides of a block shrink until it fits the
// width available. The containing-block lookups that percentages need live here too.
//
// Values are signed 32-bit pixels: -1 stands for auto where a width or height may be auto,
// 0x7fffffff for none. Sums of sides and products with percentages are formed in 64 bits and
// saturate to the 32-bit range, so style values near the limits never overflow; wherever nothing
// overflows the results are the plain 32-bit ones. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"
#include "layout/style_group.h"
#include "style/style_record.h"

// Entries of a BoxModelValues block.
enum : int32_t {
  BMV_MARGIN_TOP = 0,         // margins 0-3: top, right, bottom, left
  BMV_MARGIN_RIGHT = 1,
  BMV_MARGIN_BOTTOM = 2,
  BMV_MARGIN_LEFT = 3,
  BMV_BORDER_TOP = 4,         // border widths 4-7
  BMV_BORDER_RIGHT = 5,
  BMV_BORDER_BOTTOM = 6,
  BMV_BORDER_LEFT = 7,
  BMV_PADDING_TOP = 8,        // paddings 8-11
  BMV_PADDING_RIGHT = 9,
  BMV_PADDING_BOTTOM = 10,
  BMV_PADDING_LEFT = 11,
  BMV_BORDER_STYLE_TOP = 12,  // border styles 12-15 (keywords)
  BMV_WIDTH = 16,
  BMV_HEIGHT = 17,
  BMV_MAX_WIDTH = 18,
  BMV_MIN_WIDTH = 19,
  BMV_MAX_HEIGHT = 20,
  BMV_MIN_HEIGHT = 21,
  BMV_LEFT = 22,              // offsets 22-25: left, right, top, bottom
  BMV_RIGHT = 23,
  BMV_TOP = 24,
  BMV_BOTTOM = 25,
  BMV_COUNT = 26,
};

struct BoxModelValues {
  StyleEntry entry[BMV_COUNT];  // value word in value[0]
};

// Entry tests and accessors: auto (code 14), percentage (unit 4, value in thousandths of a percent),
// numeric (code 211).
int32_t Bfmt_EntryIsAuto(const StyleEntry* entry);
int32_t Bfmt_EntryIsPercent(const StyleEntry* entry);
int32_t Bfmt_EntryIsNumeric(const StyleEntry* entry);
int32_t Bfmt_EntryValue(const StyleEntry* entry);
// Makes the entry numeric pixels with the value.
void Bfmt_SetEntryPixels(StyleEntry* entry, int32_t value);

// Side quadruples run top, right, bottom, left.
struct BoxSides {
  int32_t top, right, bottom, left;
};
// A horizontal pair of a quadruple, as the squeeze works on it.
struct HorizontalSides {
  int32_t right, left;
};

// The output record of the in-flow block resolvers. The preferred content width is read by the
// float and inline-block fit only.
struct BoxSidesOutput {
  int32_t width;       // the resolved width
  int32_t widthAuto;   // 1: the width was auto
  int32_t height;      // -1 auto
  BoxSides borders;
  BoxSides paddings;
  int32_t preferredWidth;
};

// 64-bit sums and products saturated to the signed 32-bit range.
int32_t Bfmt_Saturate(int64_t value);
// The largest width or height a replaced box (an image, a canvas, a plugin) takes from its page, so
// that sides, outsets and line positions built on it stay far inside 32 bits.
constexpr int32_t BFMT_REPLACED_SIZE_MAX = 1 << 24;
// The largest position a line takes in its container: lines past it stack there, so that a line's
// parts (each at most a few replaced sizes) add to it without passing 32 bits.
constexpr int32_t BFMT_LINE_Y_MAX = 1 << 30;
// base x thousandths-of-a-percent / 100000 through Attr_MulDiv.
int32_t Bfmt_PercentOf(int32_t base, int32_t thousandths);

// The frame's sizing settings with the unset ones given their neutral values (zoom and image scale
// 256).
void Bfmt_GetSizingFacts(LayoutContext* context, LayoutSizingFacts* out);

// Block flags read and set by sizing.
constexpr int32_t BLOCK_AUTO_HEIGHT = 1;
constexpr int32_t BLOCK_PASS_PERCENT = 0x1000;     // percentage heights inside look through this block
constexpr int32_t BLOCK_OUTSIDE_MARKER = 0x400000;
constexpr int32_t BLOCK_BORDER_BOX = 0x2000000;
// Block codes (BoxDisplayCode) with a meaning here.
constexpr int32_t BLOCK_CODE_CELL_CONTENT = 960;
constexpr int32_t BLOCK_CODE_MARQUEE_INNER = 1024;
constexpr int32_t BLOCK_CODE_SCROLL_INNER = 1088;
constexpr int32_t BLOCK_CODE_SCROLLS = 16 | 32;      // the overflow bits of a scroll or marquee block
// Cell flag and field: a specified height in pixels, and that height.
constexpr int32_t CELL_HEIGHT_PIXELS = 8;
constexpr int32_t CELL_FIELD_SPECIFIED_HEIGHT = 13;
// Position wrapper flag: its size depends on its container's.
constexpr int32_t WRAPPER_DEPENDS_ON_CONTAINER = 0x400;

// Reading sides from a computed record.
int32_t Bfmt_GetFixedWidth(const StyleReader* r);
void Bfmt_ReadSides(const StyleReader* r, BoxSides* out, int32_t firstProperty);
void Bfmt_ReadSidesPercent(const StyleReader* r, BoxSides* out, int32_t base, int32_t firstProperty);
int32_t Bfmt_GetTextIndentPx(const StyleReader* r);
// Margins with percentages of the base. An auto right or left margin is stored as 0 and reported
// with *auto 1 and its entry's unit flags (32 when the margin is absent); otherwise *auto is 0.
void Bfmt_ReadMargins(const StyleReader* r, BoxSides* out, int32_t base, int32_t* rightAuto, int32_t* rightUnit,
                      int32_t* leftAuto, int32_t* leftUnit);

// Relative offsets of a relatively positioned block into the box group copy (0, 0 otherwise).
void Bfmt_SetBoxRelativeOffsets(LayoutContext* context, const StyleReader* r, ArenaHandle box, StyleGroup* boxGroup,
                                int32_t containingWidth, int32_t containingHeight);
// The same for a relatively positioned inline box, into its text group copy (0, 0 unless the
// element's position is relative).
void Bfmt_SetTextRelativeOffsets(const StyleReader* r, StyleGroup* textGroup, int32_t containingWidth,
                                 int32_t containingHeight);

// Containing blocks. Outputs may be null.
ArenaHandle Bfmt_FindContainingBlock(LayoutContext* context, ArenaHandle box, int32_t* width, int32_t* height);
void Bfmt_ContainingSizeByKind(LayoutContext* context, ArenaHandle node, int32_t* width, int32_t* height,
                               ArenaHandle* containing);
void Bfmt_PositionedContainingSize(LayoutContext* context, ArenaHandle wrapper, int32_t* width, int32_t* height,
                                   ArenaHandle* containing);

// Percentages and the none sentinels of a block; 1 when a percentage was resolved.
int32_t Bfmt_ResolveBoxPercents(BoxModelValues* values, int32_t containingWidth, int32_t containingHeight);
// Restricted-mode clamping and the start margin of an outside list marker. Any of the last three
// may be null; without a principal box every limit is 0.
void Bfmt_ApplySideLimits(LayoutContext* context, const StyleReader* r, ArenaHandle principal, BoxSides* margins,
                          BoxSides* paddings, BoxModelValues* values);

// In-flow blocks.
void Bfmt_ResolveBlockSides(LayoutContext* context, const StyleReader* r, ArenaHandle box, BoxSidesOutput* out,
                            int32_t containingWidth, int32_t availableWidth, int32_t containingHeight);
void Bfmt_ResolveBlockSidesEx(LayoutContext* context, const StyleReader* r, ArenaHandle box, int32_t* widthOut,
                              StyleGroup* boxGroup, BoxSidesOutput* out, int32_t containingWidth,
                              int32_t containingHeight);
// Width and horizontal margins of an in-flow block in the values; returns the width.
int32_t Bfmt_ResolveHorizontalMargins(LayoutContext* context, ArenaHandle box, int32_t availableWidth, int32_t align,
                                      BoxModelValues* values, int32_t* widthAuto);

// Squeezing to the available width.
int32_t Bfmt_SqueezeSides(LayoutContext* context, int32_t available, int32_t widthAuto, int32_t contentWidth,
                          int32_t budget, HorizontalSides* borders, HorizontalSides* paddings,
                          HorizontalSides* margins);
int32_t Bfmt_FitBlockWidth(LayoutContext* context, int32_t available, ArenaHandle box, BoxSidesOutput* out);
int32_t Bfmt_FitFloatWidth(LayoutContext* context, int32_t available, int32_t shrink, ArenaHandle box,
                           BoxSidesOutput* out);

// What percentage heights of the box resolve against, or -1; the mark form also flags every
// position wrapper it passes as depending on its container's size.
int32_t Bfmt_PercentHeightBase(LayoutContext* context, ArenaHandle box, int32_t fallback);
int32_t Bfmt_PercentHeightBaseMark(LayoutContext* context, ArenaHandle box, int32_t fallback);
