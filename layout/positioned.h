// Positioned box resolution: offsets, margins, width and height of absolutely and fixed positioned
// boxes, one constraint solver per axis:
//   offset-start + margin-start + size + margin-end + offset-end = containing size,
// with the auto rules of this engine, then clamped by the minimum and maximum sizes and solved again.
// Sums are formed in 64 bits and saturate to the 32-bit range. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_sides.h"

// An axis: five entries and a changed flag.
enum : int32_t {
  AXIS_MARGIN_START = 0,  // margin-left / margin-top
  AXIS_MARGIN_END = 1,    // margin-right / margin-bottom
  AXIS_SIZE = 2,          // width / height
  AXIS_OFFSET_START = 3,  // left / top
  AXIS_OFFSET_END = 4,    // right / bottom
  AXIS_ENTRIES = 5,
};
struct PositionedAxis {
  StyleEntry entry[AXIS_ENTRIES];
  int32_t changed;  // 1 when a percentage was resolved or a value derived
};

// The static position of a positioned box and the boxes its coordinates are relative to.
struct PositionRecord {
  int32_t staticX;
  ArenaHandle staticXBox;
  int32_t staticY;
  ArenaHandle staticYBox;
};

// The size of a box's content and the sums of its margins, borders and paddings per axis.
struct ContentSize {
  int32_t width, height;
  int32_t horizontalSides, verticalSides;
};

// Solves the axis in place against the containing size with the percentage base; a negative
// maximum leaves a shrink-to-fit size as -1.
void Bfmt_SolvePositionedAxis(int32_t containing, int32_t percentBase, int32_t minimum, int32_t maximum,
                              PositionedAxis* axis);
// The axes of the values, and the ten solved entries back into the values.
void Bfmt_LoadAxes(const BoxModelValues* values, PositionedAxis* horizontal, PositionedAxis* vertical);
void Bfmt_StoreSolvedAxes(const PositionedAxis* horizontal, const PositionedAxis* vertical, BoxModelValues* values);

// Against given containing sizes, the box's own borders and paddings taken off. The flags: 1 when
// left and right (top and bottom) are both auto; changed when anything was resolved or derived.
void Bfmt_ResolvePositionedBox(LayoutContext* context, const StyleReader* r, int32_t containingWidth, int32_t minimum,
                               int32_t maximum, int32_t containingHeight, BoxModelValues* values,
                               int32_t* horizontalAuto, int32_t* verticalAuto, int32_t* changed);
// Against a containing block's padding box; offsets come out measured from its border edge.
void Bfmt_ResolveAbsoluteBox(LayoutContext* context, const StyleReader* r, ArenaHandle containing,
                             const StyleGroup* containingGroup, int32_t minimum, int32_t maximum,
                             BoxModelValues* values, int32_t* horizontalAuto, int32_t* verticalAuto, int32_t* changed,
                             int32_t* widthAuto);
// A box as large as its content.
void Bfmt_ResolveContentSizedBox(LayoutContext* context, const StyleReader* r, const ContentSize* content,
                                 int32_t containingWidth, int32_t containingHeight, BoxModelValues* values,
                                 int32_t* horizontalAuto, int32_t* verticalAuto, int32_t* changed);
void Bfmt_SetStaticPosition(LayoutContext* context, PositionRecord* record, ArenaHandle containing, int32_t x,
                            int32_t y, int32_t keepOwnX, int32_t keepOwnY);
// Places a block whose top is auto by its bottom offset.
void Bfmt_PlaceByBottomOffset(LayoutContext* context, ArenaHandle box, PositionRecord* record);
// The used width, margins and box group of a block that stands directly in an absolute or fixed
// position wrapper, when block layout enters it (Bfmt_ResolvePositioned for an element's principal
// block; the outer block of a positioned table, scroll box or replaced element likewise). An auto
// width with an auto left or right offset shrinks to fit the measured content. 1, or 0 when memory
// runs out; a block in no such wrapper is left as it is.
int32_t Bfmt_ResolvePositionedBlock(LayoutContext* context, ArenaHandle block);
