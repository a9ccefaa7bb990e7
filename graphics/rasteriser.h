// The render pipeline of the canvas: from a canvas path to painted pixels. A render walks the path
// (flattening curves, and for strokes making joins and caps), takes its fill polygons and stroke
// outline, moves them into device space, checks their bounds against the device limit, and scan-
// converts them into the render targets with the fill and stroke paints. The same steps answer the
// hit test of isPointInPath.
//
// A `Rasteriser` lives inside its canvas context with the scan converter and the gradient ramp
// cache (in a tree of its own, a fixed block). A `RasterState` is the part of a canvas state the
// pipeline reads: links to the rasteriser, the current matrix and the line settings, which point
// into the same fixed context block, and the two paints, which are scratch space rebuilt from the
// styles before every fill or stroke. Three temporary paths are made per render and freed after
// it. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "graphics/path.h"
#include "graphics/path_walk.h"
#include "graphics/rect.h"
#include "graphics/scan_convert.h"

struct CanvasContext;
struct CanvasState;

// Paint slots of a raster state.
constexpr int32_t RAST_FILL = 0;
constexpr int32_t RAST_STROKE = 1;
// Device coordinates beyond this limit are not painted: a fill or stroke whose device bounds do not
// lie wholly inside {-16383, -16383, 32767, 32767} draws nothing.
constexpr int32_t RAST_DEVICE_LIMIT = 16383;

struct Rasteriser {
  Tree* tree;             // fixed block: holds the gradient ramp cache
  FlattenLimits limits;   // flatness 512 (2.0 device pixels), depth 6
  ScanConverter converter;
  PixelFormatTable* formats;  // the engine's pixel format table, or null until set
};

struct RasterState {
  Rasteriser* rasteriser;
  const FxMatrix* matrix;          // the current state's matrix
  const StrokeSettings* stroke;    // the current state's line settings
  CanvasPaint paints[2];           // RAST_FILL, RAST_STROKE
};

// The temporary paths of one render with the ranges inside them.
struct RenderPaths {
  PathRecord walked;
  PathRecord polygons;
  PathRecord device;
  PathRange walkedRange;
  PathRange polygonFill;
  PathRange polygonStroke;
  PathRange deviceFill;
  PathRange deviceStroke;
};

// One render, on the stack. A range pointer is null when the render does not fill (or stroke).
struct RenderJob {
  Rect fillUser;
  Rect strokeUser;
  Rect fillDevice;
  Rect strokeDevice;
  PathRecord* source;
  PathRange* sourceRange;
  PathRecord* walked;
  PathRange* walkedRange;
  PathRange* strokeRange;  // the walked range, when stroking
  PathRecord* polygons;
  PathRange* polygonFill;
  PathRange* polygonStroke;
  PathRecord* device;
  PathRange* deviceFill;
  PathRange* deviceStroke;
};

// ---- The rasteriser object ----
// 1, or 0 with nothing left allocated.
int32_t Rast_Init(Rasteriser* rast);
void Rast_SetFormatTable(Rasteriser* rast, PixelFormatTable* formats);
void Rast_Free(Rasteriser* rast);
// Zeroes the header and links it to the rasteriser and to the state's matrix and line settings;
// the stroke paint's fill-rule mask becomes -1 (non-zero).
void Rast_InitStateHeader(Rasteriser* rast, RasterState* header, CanvasState* state);

// ---- Paints (slot RAST_FILL or RAST_STROKE) ----
void Rast_PaintNone(RasterState* state, int32_t slot);
void Rast_PaintColour(RasterState* state, int32_t slot, uint32_t argb);
void Rast_PaintLinear(RasterState* state, int32_t slot, int32_t spread, const CanvasColourStop* stops,
                      int32_t count, FxPoint start, FxPoint vector, const FxMatrix* matrix);
void Rast_PaintRadial(RasterState* state, int32_t slot, int32_t spread, const CanvasColourStop* stops,
                      int32_t count, FxPoint centre, Fixed24 radius, FxPoint otherCentre, const FxMatrix* matrix);
void Rast_PaintImage(RasterState* state, int32_t slot, Bitmap* bitmap, const FxMatrix* matrix,
                     const Rect* placement);
// fill: the fill paint draws; stroke: the stroke paint draws and the line width is positive.
void Rast_GetDrawFlags(const RasterState* state, int32_t* fill, int32_t* stroke);

// ---- Rendering ----
// Paints the range into the targets; *dirty gets the union of the device bounds. 0, or a negative
// code (-6 out of memory, a walk or scan failure otherwise).
int32_t Rast_RenderPath(RasterState* state, PathRecord* path, PathRange* range, RenderTarget* targets,
                        int32_t targetCount, Rect* dirty);
// 0 when the Fixed24 device point lies in the fill, -5 when not, -6 out of memory.
int32_t Rast_HitTestPath(RasterState* state, PathRecord* path, PathRange* range, Fixed24 x, Fixed24 y);

// The steps of a render.
int32_t Rast_NewTempPaths(RenderPaths* paths);
void Rast_FreeTempPaths(RenderPaths* paths);
void Rast_PrepareJob(RenderJob* job, PathRecord* source, PathRange* range, RenderPaths* paths, int32_t fill,
                     int32_t stroke);
int32_t Rast_RunJob(RasterState* state, RenderJob* job, int32_t stroke);
int32_t Rast_BuildPaths(const WalkParams* params, const StrokeSettings* settings, RenderJob* job);
// The smallest pixel Rect holding n points (near edges floored, far edges ceiled).
void Rast_PointBounds(const FxPoint* points, int32_t n, Rect* out);
// The union of the point bounds of every polygon of a range; empty when it has none.
void Rast_PathBounds(PathRecord* path, const PathRange* range, Rect* out);
// Whether device bounds lie inside the device limit.
int32_t Rast_InsideDeviceLimit(const Rect* bounds);
int32_t Rast_FillPolygons(Rasteriser* rast, PathRecord* path, PathRange* range, CanvasPaint* paint,
                          RenderTarget* targets, int32_t targetCount, const Rect* bounds);
int32_t Rast_HitPolygons(Rasteriser* rast, PathRecord* path, PathRange* range, Fixed24 x, Fixed24 y,
                         const Rect* bounds, int32_t mask);
// Whether (x, y) lies inside the sorted edges of the converter: 0 inside, -5 outside.
int32_t Rast_PointInEdges(ScanConverter* converter, Fixed24 x, Fixed24 y, const Rect* bounds, int32_t mask);

// ---- The canvas side (the context is a fixed block) ----
// Sets the fill (stroke) paint from the fill (stroke) style and globalAlpha. A gradient's stop array
// stays pinned until Cnv_ReleaseStyle.
void Cnv_FillPathWithStyle(CanvasContext* context);
void Cnv_StrokePathWithStyle(CanvasContext* context);
// Unpins the stops a style set-up pinned for a slot.
void Cnv_ReleaseStyle(CanvasContext* context, int32_t slot);
// Renders into the canvas bitmap and asks the frame to repaint what changed: 0, -6, or -1.
int32_t Cnv_RenderPath(CanvasContext* context, PathRecord* path, PathRange* range);
// Renders the rectangle {x, y, w, h} (user space) with the paints already set: 0, -6, -1.
int32_t Cnv_DrawRectPath(CanvasContext* context, double x, double y, double w, double h);
// The frame rect a render's device bounds ask to be repainted: the bounds scaled from the bitmap's
// size to the painted rect's and moved with it, less the scroll position; 1, or 0 when empty (also
// before the canvas was first painted).
int32_t Cnv_RepaintRect(const CanvasContext* context, const Rect* dirty, Rect* out);
