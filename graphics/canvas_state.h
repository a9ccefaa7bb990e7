// A canvas's drawing state as scripts see it: the context record with its current state and the
// save/restore stack, the state's styles (a colour or a gradient for fill and stroke), global alpha
// and line settings, and the gradients with their colour stops. The DOM's canvas bindings convert
// script values first (numbers as doubles, colours as 32-bit ARGB, keywords as bytes); every
// operation checks its arguments and answers 0 or -8 (refused, nothing changed), -6 out of memory.
//
// The context also holds what the drawing operations (canvas_draw.h) work with: the current path
// and its builder, the rasteriser, the render target and the canvas bitmap. It is one fixed block:
// the raster header's links point into it. Styles name gradients without owning them; a gradient is
// owned by its script object. Engine thread only; setters and getters allocate nothing.
#pragma once

#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "graphics/fx_math.h"
#include "graphics/fx_matrix.h"
#include "graphics/bitmap.h"
#include "graphics/path_walk.h"
#include "graphics/rasteriser.h"

struct FrameRecord;

// Style kinds.
constexpr int32_t CANVAS_STYLE_COLOUR = 1;
constexpr int32_t CANVAS_STYLE_GRADIENT = 2;
// Gradient kinds.
constexpr int32_t CANVAS_GRADIENT_LINEAR = 2;
constexpr int32_t CANVAS_GRADIENT_RADIAL = 3;

struct CanvasGradient;

// A fill or stroke style: a colour, or a gradient that the style names.
struct CanvasStyle {
  int32_t kind;             // CANVAS_STYLE_*
  uint32_t colour;          // ARGB, kind 1
  CanvasGradient* gradient;  // kind 2
};

// The state save and restore copy whole; Cnv_ResetState gives the defaults.
struct CanvasState {
  StrokeSettings stroke;  // lineWidth 1.0, miterLimit 10.0, miter join, butt cap (24.8)
  FxMatrix matrix;        // identity
  double globalAlpha;     // 1.0
  CanvasStyle fill;       // opaque black
  CanvasStyle strokeStyle;  // opaque black
};

struct CanvasGradient {
  GrowArray stops;  // CanvasColourStop, ascending offsets
  int32_t kind;     // CANVAS_GRADIENT_*
  // Linear: the start point and the vector to the end point (24.8).
  Fixed24 x0, y0, dx, dy;
  // Radial: the larger circle (its radius at least 1.0) and the centre of the smaller one; reversed
  // when the script's first circle was the larger, whose stops are then stored as 1 - offset.
  Fixed24 mainX, mainY, mainRadius, otherX, otherY;
  int32_t reversed;
};

// Context flags.
constexpr uint32_t CANVAS_HAS_PIXELS = 1;  // the bitmap holds allocated pixels

struct CanvasContext {
  CanvasState state;
  RecArray stack;       // saved CanvasStates; its count is the depth
  int32_t stackReady;   // 1 once the stack's arena exists
  FrameRecord* frame;   // the owning frame, or 0
  int32_t formatId;     // the display's pixel format id given at creation
  int32_t width;        // -1 while unset
  int32_t height;
  RasterState raster;       // links into this block and the fill and stroke paints
  Rasteriser rasteriser;
  PathRecord path;          // the current path
  PathRange pathRange;
  PathBuilder builder;      // appends to the current path
  RenderTarget target;      // set up on the bitmap during a render
  Bitmap bitmap;            // the canvas pixels
  Rect painted;             // where the canvas was last painted, document coordinates; empty before
  uint32_t flags;           // CANVAS_HAS_PIXELS
  MemHandle pinnedStops[2]; // the gradient stop arrays a style set-up pinned, per paint slot
};

// Contexts: a new one with the reset state (0 when out of memory), freed with Cnv_FreeContext.
CanvasContext* Cnv_CreateContext(FrameRecord* frame, int32_t formatId);
// Sets up a zeroed context block: 1, or 0 with everything undone.
int32_t Cnv_InitContext(CanvasContext* context, FrameRecord* frame, int32_t formatId);
void Cnv_FreeContext(CanvasContext* context);
void Cnv_ResetState(CanvasContext* context);
// The canvas's size: 0, -8 when either side is below 1, -6 when the bitmap cannot be had (a side
// above 16,384 or more than 64 megapixels is refused so). Any size, the same one too, clears the
// pixels to 0 and resets the state, the current path and the stack.
int32_t Cnv_SetSize(CanvasContext* context, int32_t width, int32_t height);
// 1, or 0 when the stack cannot grow (save) or is empty (restore).
int32_t Cnv_Save(CanvasContext* context);
int32_t Cnv_Restore(CanvasContext* context);

// State getters and setters.
int32_t Cnv_SetGlobalAlpha(CanvasContext* context, double alpha);
double Cnv_GetGlobalAlpha(const CanvasContext* context);
void Cnv_SetFillColor(CanvasContext* context, uint32_t argb);
void Cnv_SetFillGradient(CanvasContext* context, CanvasGradient* gradient);
// The fill style's value: the colour, or the gradient's address.
uintptr_t Cnv_GetFillStyle(const CanvasContext* context);
int32_t Cnv_GetFillKind(const CanvasContext* context);
void Cnv_SetStrokeColor(CanvasContext* context, uint32_t argb);
void Cnv_SetStrokeGradient(CanvasContext* context, CanvasGradient* gradient);
uintptr_t Cnv_GetStrokeStyle(const CanvasContext* context);
int32_t Cnv_GetStrokeKind(const CanvasContext* context);
int32_t Cnv_SetLineWidth(CanvasContext* context, double width);
double Cnv_GetLineWidth(const CanvasContext* context);
int32_t Cnv_SetMiterLimit(CanvasContext* context, double limit);
double Cnv_GetMiterLimit(const CanvasContext* context);
// Keywords (exact bytes): lineCap butt, square, round; lineJoin miter, bevel, round.
int32_t Cnv_LineCapFromName(const char* name, int32_t length);   // STROKE_CAP_*, or -1
int32_t Cnv_LineJoinFromName(const char* name, int32_t length);  // STROKE_JOIN_*, or -1
int32_t Cnv_SetLineCap(CanvasContext* context, const char* name, int32_t length);
int32_t Cnv_SetLineJoin(CanvasContext* context, const char* name, int32_t length);
// The stored keyword's text in *out (no NUL) and its length; 0 for an unknown value.
int32_t Cnv_GetLineCap(const CanvasContext* context, const char** out);
int32_t Cnv_GetLineJoin(const CanvasContext* context, const char** out);

// Gradients.
int32_t Cnv_CreateLinearGradient(double x0, double y0, double x1, double y1, CanvasGradient** out);
int32_t Cnv_CreateRadialGradient(double x0, double y0, double r0, double x1, double y1, double r1, CanvasGradient** out);
int32_t Cnv_AddColorStop(CanvasGradient* gradient, double offset, uint32_t argb);
void Cnv_FreeGradient(CanvasGradient* gradient);
// The gradient's stops: their number, and the one at an index (0 when out of range).
int32_t Cnv_GradientStopCount(const CanvasGradient* gradient);
int32_t Cnv_GradientStopAt(const CanvasGradient* gradient, int32_t index, CanvasColourStop* out);

// The canvas bitmap's format for a display format: one with alpha in its pixels is kept, every
// other (opaque, or with an alpha plane or a transparency bit) becomes PIXFMT_ARGB8888.
int32_t Cnv_CanvasFormatFor(int32_t displayFormat);
// The engine's pixel format table for a frame's contexts (a table of the graphics layer's own when
// the frame or the host gives none).
PixelFormatTable* Cnv_FormatTableOf(FrameRecord* frame);
