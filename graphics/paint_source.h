// Paint sources: what colour every device pixel of a canvas fill gets.
//
// A `CanvasPaint` lives in the canvas state (one for fills, one for strokes). For each fill the scan
// converter turns it into a `PaintSource` for the fill's `RenderTarget`: it picks the span painter,
// pins the image or gradient ramp and works out the inverse mapping from device pixels back into
// image or ramp coordinates (24.8), so the painters step one addition per pixel. The two format rules
// decide when an image or ramp has to be converted before it can be painted into a target.
// Integer arithmetic only; every rounding is part of the canvas's results. Engine thread only.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/gradient_ramp.h"
#include "graphics/fx_math.h"
#include "graphics/fx_matrix.h"
#include "graphics/rect.h"

struct SpanPainter;
struct FillJob;

// Paint kinds; 7, 8 and 9 are the painter kinds of an image or ramp with alpha.
constexpr int32_t CNV_PAINT_NONE = 0;
constexpr int32_t CNV_PAINT_COLOR = 1;
constexpr int32_t CNV_PAINT_LINEAR = 2;
constexpr int32_t CNV_PAINT_RADIAL = 3;
constexpr int32_t CNV_PAINT_IMAGE = 4;
constexpr int32_t CNV_PAINT_MASKED_COLOR = 6;
constexpr int32_t CNV_PAINT_IMAGE_ALPHA = 7;
constexpr int32_t CNV_PAINT_LINEAR_ALPHA = 8;
constexpr int32_t CNV_PAINT_RADIAL_ALPHA = 9;

// Gradient spread modes (the canvas always stores pad).
constexpr int32_t CNV_SPREAD_PAD = 0;
constexpr int32_t CNV_SPREAD_REFLECT = 1;
constexpr int32_t CNV_SPREAD_REPEAT = 2;

// Anti-aliasing modes of a fill.
constexpr int32_t CNV_AA_NONE = 0;
constexpr int32_t CNV_AA_EDGE = 1;
constexpr int32_t CNV_AA_SUBLINES = 2;

// A fill or stroke paint as the canvas state keeps it. Points, vectors, radii and rectangles are
// 24.8 user coordinates; matrices map user space to device space.
struct CanvasPaint {
  int32_t opacity;   // 0..255, scales every coverage value
  int32_t ruleMask;  // mask over the winding sum; -1 fills where it is non-zero
  int32_t aaMode;    // CNV_AA_*
  int32_t kind;      // CNV_PAINT_*
  uint32_t color;    // colour paint: ARGB; masked colour: the ARGB colour
  int32_t spread;    // gradients: CNV_SPREAD_*
  const CanvasColourStop* stops;  // gradients: sorted by offset, owned by the gradient
  int32_t stopCount;
  Bitmap* bitmap;  // image: the image; masked colour: the mask
  FxMatrix matrix;
  Rect rect;        // image and mask: the user rectangle the whole bitmap maps onto
  FxPoint start;    // linear: start point; radial: the circle's centre
  FxPoint vector;   // linear: start to end
  Fixed24 radius;   // radial
  FxPoint focal;    // radial: the focal point, moved onto the circle when it lay outside
};

// The pixel buffer a fill paints into. The painters address pixel (x, y) as
// origin + y * stride + x * bytesPerPixel; the sweeps use clip, stride and bytesPerPixel.
struct RenderTarget {
  int32_t format;         // PIXFMT_*
  int32_t bytesPerPixel;  // 4, 2, or 0 for formats nothing paints
  int32_t stride;
  Rect clip;              // pixels, relative to the origin
  uint8_t* clipStart;     // the clip rectangle's first pixel
  uint8_t* clipEnd;       // one past the clip rectangle's last pixel
  uint8_t* origin;        // device pixel (0, 0); null once released
  uint8_t* areaEnd;       // one past the origin rectangle's last row (clip width wide)
};

// The pinned pixels of an image, mask or ramp.
struct ImageSampler {
  Bitmap* bitmap;        // null for a plain colour
  uint8_t* pixels;       // pixel (0, 0)
  uint8_t* alphaPixels;  // where alpha is read, or null
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t alphaStride;  // -1 when the sampler has no alpha
};

// One fill's paint, set up on its target. Source coordinates of pixel (x, y) are
// origin + x * stepX + y * stepY (24.8, image or ramp pixels).
struct PaintSource {
  const SpanPainter* painter;
  RenderTarget* target;
  ImageSampler sampler;
  FxPoint origin;
  FxPoint stepX;
  FxPoint stepY;
  FxPoint focal;       // radial: focal point relative to the centre, ramp pixels
  int32_t focalFlag;   // radial: 1 when the focal point is not the centre
  uint32_t colorOrSpread;  // colour (kinds 1, 6) or spread (gradients; 0 for a ramp under 2 pixels)
  uint32_t firstColor;
  uint32_t lastColor;
};

// ---- Targets ----
void Cnv_InitTarget(RenderTarget* target, int32_t format, int32_t width, int32_t height, int32_t stride,
                    uint8_t* pixels, const Rect* originRect, const Rect* clipRect);
// Pins the bitmap's pixels; 0 when they cannot be pinned.
int32_t Cnv_InitTargetOnBitmap(RenderTarget* target, Bitmap* bitmap, const Rect* originRect, const Rect* clipRect);
int32_t Cnv_InitTargetWholeBitmap(RenderTarget* target, Bitmap* bitmap);
void Cnv_ReleaseTarget(RenderTarget* target, Bitmap* bitmap);

// ---- Format rules ----
int32_t Cnv_SourceFormatFits(int32_t targetFormat, int32_t sourceFormat);
int32_t Cnv_SourceFormatFor(int32_t targetFormat);

// ---- Set-up ----
// 1, or 0 when the kind has no painter for the target or the ramp cannot be made; on 0 nothing
// stays pinned.
int32_t Cnv_SetupPaint(FillJob* job, CanvasPaint* paint, RenderTarget* target);
// Releases what Cnv_SetupPaint pinned (sampler bitmap, ramp entry).
void Cnv_ReleasePaint(FillJob* job, const CanvasPaint* paint);
int32_t Cnv_SetupColorPaint(PaintSource* source, RenderTarget* target, uint32_t color, Bitmap* mask,
                            const FxMatrix* matrix, const Rect* rect);
int32_t Cnv_SetupImagePaint(PaintSource* source, RenderTarget* target, Bitmap* bitmap, const FxMatrix* matrix,
                            const Rect* rect);
int32_t Cnv_SetupLinearPaint(PaintSource* source, RenderTarget* target, int32_t spread, Bitmap* ramp, FxPoint p,
                             FxPoint v, const FxMatrix* matrix, uint32_t firstColor, uint32_t lastColor);
// May move *focal onto the circle (when it lay on or outside it).
int32_t Cnv_SetupRadialPaint(PaintSource* source, RenderTarget* target, int32_t spread, Bitmap* ramp, FxPoint c,
                             Fixed24 r, FxPoint* focal, const FxMatrix* matrix, uint32_t firstColor,
                             uint32_t lastColor);
void Cnv_SamplerInit(ImageSampler* sampler, Bitmap* bitmap, int32_t withAlpha);
void Cnv_SetupImageMapping(PaintSource* source, Bitmap* bitmap, const FxMatrix* matrix, const Rect* rect,
                           int32_t withAlpha);
void Cnv_SetupRadialMapping(PaintSource* source, FxPoint c, Fixed24 r, FxPoint* focal, const FxMatrix* matrix);
void Cnv_ImageFitMatrix(FxMatrix* out, const FxMatrix* t, int32_t w, int32_t h);
// 0, or -8 for a singular matrix (steps then 0).
int32_t Cnv_InverseSteps(const FxMatrix* u, FxPoint p, FxPoint q, FxPoint* stepX, FxPoint* stepY);
void Cnv_RampMatrix(FxMatrix* out, FxPoint p, FxPoint v, int32_t width);
FxPoint Cnv_PaintOrigin(const FxMatrix* t, FxPoint stepX, FxPoint stepY);

// ---- Radial parameter ----
// The point where the ray from f along d meets the circle of radius r about the centre (within 4),
// found by halving steps; at most CNV_CROSSING_MAX_STEPS steps, ending early when the step is 0.
constexpr int32_t CNV_CROSSING_MAX_STEPS = 32;
FxPoint Cnv_FindCircleCrossing(FxPoint f, FxPoint d, Fixed24 r);
Fixed24 Cnv_FocalDistance(FxPoint focal, FxPoint p, Fixed24 r);
