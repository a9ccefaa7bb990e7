// Drawing: pixel buffers (DIB sections), device contexts over them, rectangle-list regions and the
// primitives that the player draws with; text is in platform/os_font.h.
//
// A DIB section is top-down, 32-bit (red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, the top
// byte left 0 by every primitive) or 16-bit RGB565; its rows are `stride` bytes apart, and every
// direct pixel access addresses rows by the stride (a 16-bit row of odd width is one pixel wider).
// A device context draws into the DIB selected into it: logical coordinates plus the origin, kept
// inside the clip region and the DIB. Its state (origin, clip, font, pen, brush, text colour and
// background mode) can be pushed and popped. Colours are 0x00RRGGBB. One thread (the UI thread).
#pragma once

#include <cstddef>
#include <cstdint>

struct OsFont;
struct OsDc;
struct OsRegion;

struct OsRect {
  int32_t left, top, right, bottom;  // right and bottom are outside
};

struct OsPoint {
  int32_t x, y;
};

struct OsDib {
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;  // 32 or 16
  int32_t stride;        // bytes per row, a multiple of 4
  void* bits;            // height * stride bytes, zeroed when made
};

// A new DIB section, or nullptr (sides outside 1 to 4096, bits other than 32 and 16, no memory).
OsDib* Os_CreateDibSection(int32_t width, int32_t height, int32_t bitsPerPixel);
void Os_DeleteDib(OsDib* dib);
// The address of row y (y * stride in ptrdiff_t).
inline uint8_t* Os_DibRow(const OsDib* dib, int32_t y) {
  return static_cast<uint8_t*>(dib->bits) + static_cast<ptrdiff_t>(y) * dib->stride;
}

// Regions: sets of pixels kept as disjoint rectangles.
constexpr int32_t OS_RGN_AND = 1;
constexpr int32_t OS_RGN_OR = 2;
constexpr int32_t OS_RGN_DIFF = 4;
OsRegion* Os_CreateRectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
void Os_DeleteRegion(OsRegion* region);
// destination = a op b (destination may be a or b); 1, or 0 for an unknown op.
int32_t Os_CombineRegion(OsRegion* destination, const OsRegion* a, const OsRegion* b, int32_t op);
// The bounding box (all 0 when empty); 1 when the region is not empty.
int32_t Os_GetRegionBox(const OsRegion* region, OsRect* box);
int32_t Os_RegionContains(const OsRegion* region, int32_t x, int32_t y);

// A memory context with the DIB selected (the DIB may be null: nothing is drawn); nullptr when out
// of memory. A context compatible with another is a memory context with no DIB.
OsDc* Os_CreateDibDc(OsDib* dib);
OsDc* Os_CreateCompatibleDc(const OsDc* other);
// Selects a DIB; answers the one selected before.
OsDib* Os_SelectDib(OsDc* dc, OsDib* dib);
OsDib* Os_GetDcDib(const OsDc* dc);
void Os_DeleteDc(OsDc* dc);

// State push and pop; Os_SaveDc answers the new depth (0 when out of memory), Os_RestoreDc pops
// back to the depth given (-1: the last push); 1, or 0 for a depth not on the stack.
int32_t Os_SaveDc(OsDc* dc);
int32_t Os_RestoreDc(OsDc* dc, int32_t depth);

void Os_SetDcOrigin(OsDc* dc, int32_t x, int32_t y);
// The clip: with a rect, drawing is limited to it (in logical coordinates); with nullptr, the clip
// is removed. Os_IntersectClipRect narrows the current clip.
void Os_SelectClipRect(OsDc* dc, const OsRect* rect);
void Os_IntersectClipRect(OsDc* dc, const OsRect* rect);
// The clip box in logical coordinates (the DIB's bounds without a clip); 1 when not empty.
int32_t Os_GetClipBox(const OsDc* dc, OsRect* box);

// Pen: width 0 draws no outline; brush: hollow draws no fill.
void Os_SetPen(OsDc* dc, uint32_t colour, int32_t width);
void Os_SetBrush(OsDc* dc, uint32_t colour, int32_t hollow);
uint32_t Os_SetTextColour(OsDc* dc, uint32_t colour);
constexpr int32_t OS_BK_TRANSPARENT = 1;
constexpr int32_t OS_BK_OPAQUE = 2;
int32_t Os_SetBkMode(OsDc* dc, int32_t mode);
uint32_t Os_SetBkColour(OsDc* dc, uint32_t colour);
// Selects a font (nullptr: the system font); answers the one selected before.
OsFont* Os_SelectFont(OsDc* dc, OsFont* font);
OsFont* Os_GetDcFont(const OsDc* dc);

// Primitives. Rectangles exclude their right and bottom edges; the polygon fills the pixels whose
// centres lie inside (non-zero winding), with the brush and no pen.
void Os_FillRect(OsDc* dc, const OsRect* rect, uint32_t colour);
void Os_FillPolygon(OsDc* dc, const OsPoint* points, int32_t count);
// Lines between the points with the pen, the last point not drawn.
void Os_Polyline(OsDc* dc, const OsPoint* points, int32_t count);
// The rectangle's outline with the pen, its inside with the brush.
void Os_Rectangle(OsDc* dc, const OsRect* rect);
// The ellipse inscribed in the rectangle: outline with the pen, inside with the brush.
void Os_Ellipse(OsDc* dc, const OsRect* rect);
uint32_t Os_GetPixel(const OsDc* dc, int32_t x, int32_t y);
// One pixel blended with the colour by coverage 0..255 (text and anti-aliased shapes).
void Os_BlendPixel(OsDc* dc, int32_t x, int32_t y, uint32_t colour, int32_t coverage);

// Copies w x h from (sx, sy) of the source context to (x, y) of the destination (converting
// between 32 and 16 bits); the stretch form scales with nearest pixels.
void Os_BitBlt(OsDc* destination, int32_t x, int32_t y, int32_t w, int32_t h, const OsDc* source,
               int32_t sx, int32_t sy);
void Os_StretchBlt(OsDc* destination, const OsRect* to, const OsDc* source, const OsRect* from);
// Moves the pixels of the rect by (dx, dy), writing only inside the clip rect (null: the rect).
void Os_ScrollDc(OsDc* dc, int32_t dx, int32_t dy, const OsRect* rect, const OsRect* clip);

// Test switch: the nth creation of a DIB, context or font from now fails (n >= 1), and with sticky
// every one after it; 0 switches off. Os_DebugGdiFails is the check the creators make.
void Os_SetDebugGdiFailAt(int32_t n, int32_t sticky);
int32_t Os_DebugGdiFails();

// The system highlight colour (selected items, focus outlines).
uint32_t Os_GetHighlightColour();

// 0x00RRGGBB to and from RGB565.
inline uint16_t Os_Rgb565(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}
inline uint32_t Os_Rgb888(uint16_t p) {
  uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
