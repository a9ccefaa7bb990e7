/*
 * Prepares both sides of a canvas fill: the addressed pixel buffer and the source sampled for it.
 * Cnv_SetupPaint clears the job's source and dispatches on the paint kind; the set-up functions
 * look up a span painter before filling a sampler, so a missing painter leaves no sampler pin to
 * undo. The mapping helpers build a matrix from source to device space, invert it into steps per
 * device pixel, and then derive the origin from those steps. Cnv_ReleasePaint drops the pins and
 * clears the fields that record them.
 */
#include "graphics/paint_source.h"

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "graphics/gradient_ramp.h"
#include "graphics/pixel_format.h"
#include "graphics/scan_convert.h"
#include "graphics/span_painter.h"

namespace {

int32_t BytesPerPixelOf(int32_t format) {
  switch (format) {
    case 1: case 2: case 3:
      return 4;
    case 4: case 6: case 8: case 10: case 11: case 12: case 13: case 27: case 28:
      return 2;
    default:
      return 0;
  }
}

// A 32-bit quotient of a 64-bit product, truncated toward zero (the device's wrapping word).
int32_t MulDivTrunc(int64_t a, int64_t b, int64_t c) {
  // A zero divisor gives 0, so a rectangle without width gets a zero scale instead of a trap.
  // Callers pass 32-bit operands, whose product fits in 64 bits.
  if (c == 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((a * b) / c)));
}

}  // namespace

// ---- Targets ----------------------------------------------------------------------------------------

void Cnv_InitTarget(RenderTarget* target, int32_t format, int32_t width, int32_t height, int32_t stride,
                    uint8_t* pixels, const Rect* originRect, const Rect* clipRect) {
  (void)width;
  (void)height;
  target->format = format;
  target->bytesPerPixel = BytesPerPixelOf(format);
  target->stride = stride;
  target->clip = *clipRect;
  // The clip is relative to the origin rectangle, not to the buffer. With 4 bytes per pixel,
  // stride 400, an origin rectangle at (0, 0) and a 20 by 8 clip at (10, 5), clipStart is pixels +
  // 2040 and clipEnd lies 7 rows and 80 bytes further, at pixels + 4920.
  const intptr_t bpp = target->bytesPerPixel;
  // Addresses are formed as integers: a clip that starts left of or above the origin is still a
  // valid description even where its first pixel lies before the buffer.
  const uintptr_t origin = reinterpret_cast<uintptr_t>(pixels) + originRect->x * bpp +
                           static_cast<intptr_t>(originRect->y) * stride;
  const uintptr_t clipStart = origin + clipRect->x * bpp + static_cast<intptr_t>(clipRect->y) * stride;
  target->origin = reinterpret_cast<uint8_t*>(origin);
  target->clipStart = reinterpret_cast<uint8_t*>(clipStart);
  target->clipEnd = reinterpret_cast<uint8_t*>(clipStart + static_cast<intptr_t>(clipRect->height - 1) * stride +
                                               clipRect->width * bpp);
  target->areaEnd = reinterpret_cast<uint8_t*>(origin + static_cast<intptr_t>(originRect->height - 1) * stride +
                                               clipRect->width * bpp);
}

// Success leaves the bitmap locked until Cnv_ReleaseTarget. A failed lock zeroes the target, and
// the null origin then tells Cnv_ReleaseTarget that there is no lock to give back.
int32_t Cnv_InitTargetOnBitmap(RenderTarget* target, Bitmap* bitmap, const Rect* originRect, const Rect* clipRect) {
  uint8_t* alpha = nullptr;
  void* palette = nullptr;
  uint8_t* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(bitmap, &alpha, &palette));
  if (!pixels) {
    *target = RenderTarget{};
    return 0;
  }
  Cnv_InitTarget(target, bitmap->formatId, bitmap->width, bitmap->height, bitmap->stride, pixels, originRect,
                 clipRect);
  return 1;
}

int32_t Cnv_InitTargetWholeBitmap(RenderTarget* target, Bitmap* bitmap) {
  const Rect whole{0, 0, bitmap->width, bitmap->height};
  return Cnv_InitTargetOnBitmap(target, bitmap, &whole, &whole);
}

// Clearing the origin makes a second call do nothing. The clip addresses keep their old values and
// must not be used afterwards.
void Cnv_ReleaseTarget(RenderTarget* target, Bitmap* bitmap) {
  if (target->origin) Gfx_BitmapUnlock(bitmap);
  target->origin = nullptr;
}

// ---- Format rules -----------------------------------------------------------------------------------

int32_t Cnv_SourceFormatFits(int32_t targetFormat, int32_t sourceFormat) {
  switch (targetFormat) {
    case 1: case 2:
      return sourceFormat == 1 || sourceFormat == 2;
    case 4: case 10:
      return sourceFormat == 4 || sourceFormat == 8;
    case 6:
      return sourceFormat == 6;
    case 11: case 12:
      return sourceFormat == 13;
    case 27:
      return sourceFormat == 27 || sourceFormat == 28;
    default:
      return 0;
  }
}

// The formats returned are ones for which Cnv_SamplerInit can supply alpha, either inside the
// pixels or in a separate plane.
int32_t Cnv_SourceFormatFor(int32_t targetFormat) {
  switch (targetFormat) {
    case 4: return 8;
    case 6: return 6;
    case 11: case 12: return 13;
    case 27: case 28: return 28;
    default: return 2;
  }
}

// ---- Mapping ----------------------------------------------------------------------------------------

void Cnv_SamplerInit(ImageSampler* sampler, Bitmap* bitmap, int32_t withAlpha) {
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  uint8_t* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(bitmap, &plane, &palette));
  sampler->bitmap = bitmap;
  sampler->pixels = pixels;
  sampler->width = bitmap->width;
  sampler->height = bitmap->height;
  sampler->stride = bitmap->stride;
  sampler->alphaPixels = nullptr;
  sampler->alphaStride = -1;
  if (!withAlpha) return;
  switch (bitmap->formatId) {
    case 2: case 6: case 29:
      sampler->alphaPixels = pixels;
      sampler->alphaStride = bitmap->stride;
      break;
    // Alpha lies in the separate plane handed out by the lock; without one the stride stays -1, in
    // step with the null pointer.
    case 8: case 13: case 28:
      sampler->alphaPixels = plane;
      sampler->alphaStride = plane ? bitmap->alphaStride : -1;
      break;
    default:
      break;
  }
}

// Cuts the 16.16 terms to 24.8, shrinks an unrotated scale and shifts back. For a rectangle 100
// units wide (25600) at scale 2.0 (512), the device width is 51200; less one pixel it is 50944,
// and 50944 * 256 / 25600 gives a scale of 509. A scale of exactly 1.0 (256) is left as it is.
void Cnv_ImageFitMatrix(FxMatrix* out, const FxMatrix* t, int32_t w, int32_t h) {
  int32_t m0 = t->m0 / 256, m1 = t->m1 / 256, m2 = t->m2 / 256;
  int32_t m3 = t->m3 / 256, m4 = t->m4 / 256, m5 = t->m5 / 256;
  if (m1 == 0 && m3 == 0) {
    // Shortened by one device pixel so the last image column and row end inside the rectangle.
    if (m0 != 256) m0 = MulDivTrunc(static_cast<int64_t>(MulDivTrunc(w, m0, 256)) - 256, 256, w);
    if (m4 != 256) m4 = MulDivTrunc(static_cast<int64_t>(MulDivTrunc(h, m4, 256)) - 256, 256, h);
  }
  *out = FxMatrix{Fx_Shl(m0, 8), Fx_Shl(m1, 8), Fx_Shl(m2, 8), Fx_Shl(m3, 8), Fx_Shl(m4, 8), Fx_Shl(m5, 8)};
}

// Maps two device vectors back through u in one call: p yields the source step for x, q the one
// for y. Ramps pass one whole pixel (256) each way, images a length that includes their scale.
int32_t Cnv_InverseSteps(const FxMatrix* u, FxPoint p, FxPoint q, FxPoint* stepX, FxPoint* stepY) {
  const FxPoint points[2] = {p, q};
  Fixed24 out[4] = {0, 0, 0, 0};
  const int32_t result = Fx_InverseMapPoints(u, points, out, 0);
  *stepX = FxPoint{out[0], out[1]};
  *stepY = FxPoint{out[2], out[3]};
  return result;
}

// Maps ramp x 0 to p and ramp x width to p + v, with ramp y perpendicular at the same scale. For
// v.x of 100 units (25600) and a 256-pixel ramp, a is 100 / 256 in 16.16, again 25600.
void Cnv_RampMatrix(FxMatrix* out, FxPoint p, FxPoint v, int32_t width) {
  const Fixed16 w = Fx_Shl(width, 16);
  const Fixed16 a = Fx_Div16(Fx_Shl(v.x, 8), w);
  const Fixed16 b = Fx_Div16(Fx_Shl(v.y, 8), w);
  *out = FxMatrix{a, Fx_WrapNeg(b), Fx_Shl(p.x, 8), b, a, Fx_Shl(p.y, 8)};
}

// Finds the source coordinates of device pixel (0, 0) by walking back from the matrix's
// translation, where they are zero. With a translation of 10 pixels and stepX (512, 0), tx is
// -2560 and the origin's x is -5120; ten steps of 512 bring pixel 10 to 0.
FxPoint Cnv_PaintOrigin(const FxMatrix* t, FxPoint stepX, FxPoint stepY) {
  const Fixed24 tx = Fx_WrapNeg(t->m2 / 256), ty = Fx_WrapNeg(t->m5 / 256);
  return FxPoint{Fx_WrapAdd(Fx_Mul24(stepX.x, tx), Fx_Mul24(stepY.x, ty)),
                 Fx_WrapAdd(Fx_Mul24(stepX.y, tx), Fx_Mul24(stepY.y, ty))};
}

void Cnv_SetupImageMapping(PaintSource* source, Bitmap* bitmap, const FxMatrix* matrix, const Rect* rect,
                           int32_t withAlpha) {
  Cnv_SamplerInit(&source->sampler, bitmap, withAlpha);
  // Image pixels per user unit in 24.8: a 200-pixel bitmap across 100 units gives 200 * 65536 /
  // 25600 = 512, or 2.0. Used as vector lengths below, these turn the inverse's user units into
  // image pixels.
  const int32_t sx = rect->width ? MulDivTrunc(bitmap->width, 65536, rect->width) : 0;
  const int32_t sy = rect->height ? MulDivTrunc(bitmap->height, 65536, rect->height) : 0;
  FxMatrix shift, t, u;
  Fx_MatrixTranslation(&shift, rect->x, rect->y);
  Fx_MatrixMultiply(&t, matrix, &shift);
  Cnv_ImageFitMatrix(&u, &t, rect->width, rect->height);
  Cnv_InverseSteps(&u, FxPoint{sx, 0}, FxPoint{0, sy}, &source->stepX, &source->stepY);
  // Uses t rather than u because just the translation is read, and the fit does not shorten that.
  source->origin = Cnv_PaintOrigin(&t, source->stepX, source->stepY);
}

// Needs an initialised sampler, since the radius is spread over the ramp's width. The matrices g1
// and g2 differ in translation alone, one anchored at the focal point and one at the centre, so a
// single pair of steps serves both.
void Cnv_SetupRadialMapping(PaintSource* source, FxPoint c, Fixed24 r, FxPoint* focal, const FxMatrix* matrix) {
  const int32_t width = source->sampler.width;
  source->focalFlag = !Fx_PointEqual(*focal, c);
  // A focal point on or beyond the circle is pulled to distance r along its own direction, which
  // also changes the caller's value. The flag stays 1.
  if (source->focalFlag && r <= Fx_Distance(c, *focal)) {
    *focal = Fx_VecAdd(c, Fx_VecScale(Fx_VecNormalize(Fx_VecSub(*focal, c)), r));
  }
  FxMatrix ramp, g1, g2;
  Cnv_RampMatrix(&ramp, *focal, FxPoint{r, 0}, width);
  Fx_MatrixMultiply(&g1, matrix, &ramp);
  Cnv_RampMatrix(&ramp, c, FxPoint{r, 0}, width);
  Fx_MatrixMultiply(&g2, matrix, &ramp);
  Cnv_InverseSteps(&g1, FxPoint{256, 0}, FxPoint{0, 256}, &source->stepX, &source->stepY);
  source->origin = Cnv_PaintOrigin(&g2, source->stepX, source->stepY);
  // The two origins measure the same pixel from the centre and from the focal point; their
  // difference is focal minus centre.
  source->focal = Fx_VecSub(source->origin, Cnv_PaintOrigin(&g1, source->stepX, source->stepY));
}

// ---- Set-up -----------------------------------------------------------------------------------------

int32_t Cnv_SetupColorPaint(PaintSource* source, RenderTarget* target, uint32_t color, Bitmap* mask,
                            const FxMatrix* matrix, const Rect* rect) {
  // The mask decides the kind. Without one, matrix and rect are not read, so Cnv_SetupPaint can
  // pass null for them.
  const SpanPainter* painter = Cnv_GetSpanPainter(mask ? CNV_PAINT_MASKED_COLOR : CNV_PAINT_COLOR, target->format);
  if (!painter) return 0;
  source->painter = painter;
  source->target = target;
  source->colorOrSpread = color;
  if (mask) {
    Cnv_SetupImageMapping(source, mask, matrix, rect, 1);
  } else {
    source->sampler = ImageSampler{nullptr, nullptr, nullptr, -1, -1, -1, -1};
  }
  return 1;
}

namespace {

int32_t CountsAsOpaque(const Bitmap* bitmap) {
  return !(bitmap->flags & BITMAP_TRANSLUCENT) && Gfx_BitmapIsOpaque(bitmap);
}

// The painter of a gradient kind (opaque ramp, or its alpha kind), the stored words and the
// sampler; 0 when the target has no painter.
int32_t StartGradient(PaintSource* source, RenderTarget* target, int32_t spread, Bitmap* ramp, uint32_t firstColor,
                      uint32_t lastColor, int32_t kind) {
  const int32_t opaque = CountsAsOpaque(ramp);
  const int32_t alphaKind = kind == CNV_PAINT_LINEAR ? CNV_PAINT_LINEAR_ALPHA : CNV_PAINT_RADIAL_ALPHA;
  const SpanPainter* painter = Cnv_GetSpanPainter(opaque ? kind : alphaKind, target->format);
  if (!painter) return 0;
  source->painter = painter;
  source->target = target;
  // A ramp under two pixels is stored as pad (0), whatever spread was asked for.
  source->colorOrSpread = ramp->width >= 2 ? static_cast<uint32_t>(spread) : 0;
  source->firstColor = firstColor;
  source->lastColor = lastColor;
  Cnv_SamplerInit(&source->sampler, ramp, !opaque);
  return 1;
}

}  // namespace

int32_t Cnv_SetupImagePaint(PaintSource* source, RenderTarget* target, Bitmap* bitmap, const FxMatrix* matrix,
                            const Rect* rect) {
  const int32_t opaque = CountsAsOpaque(bitmap);
  const SpanPainter* painter = Cnv_GetSpanPainter(opaque ? CNV_PAINT_IMAGE : CNV_PAINT_IMAGE_ALPHA, target->format);
  if (!painter) return 0;
  source->painter = painter;
  source->target = target;
  Cnv_SetupImageMapping(source, bitmap, matrix, rect, !opaque);
  return 1;
}

int32_t Cnv_SetupLinearPaint(PaintSource* source, RenderTarget* target, int32_t spread, Bitmap* ramp, FxPoint p,
                             FxPoint v, const FxMatrix* matrix, uint32_t firstColor, uint32_t lastColor) {
  if (!StartGradient(source, target, spread, ramp, firstColor, lastColor, CNV_PAINT_LINEAR)) return 0;
  FxMatrix rampMatrix, g;
  Cnv_RampMatrix(&rampMatrix, p, v, ramp->width);
  Fx_MatrixMultiply(&g, matrix, &rampMatrix);
  Cnv_InverseSteps(&g, FxPoint{256, 0}, FxPoint{0, 256}, &source->stepX, &source->stepY);
  source->origin = Cnv_PaintOrigin(&g, source->stepX, source->stepY);
  source->focalFlag = 0;
  source->focal = FxPoint{0, 0};
  return 1;
}

int32_t Cnv_SetupRadialPaint(PaintSource* source, RenderTarget* target, int32_t spread, Bitmap* ramp, FxPoint c,
                             Fixed24 r, FxPoint* focal, const FxMatrix* matrix, uint32_t firstColor,
                             uint32_t lastColor) {
  // Must come first: the mapping reads the ramp width from the sampler filled here.
  if (!StartGradient(source, target, spread, ramp, firstColor, lastColor, CNV_PAINT_RADIAL)) return 0;
  Cnv_SetupRadialMapping(source, c, r, focal, matrix);
  return 1;
}

// The early returns happen before a pin is held. Later failures go through Cnv_ReleasePaint, which
// relies on the source having been cleared first to tell what was pinned.
int32_t Cnv_SetupPaint(FillJob* job, CanvasPaint* paint, RenderTarget* target) {
  PaintSource* source = &job->source;
  *source = PaintSource{};
  int32_t ok = 0;
  switch (paint->kind) {
    case CNV_PAINT_COLOR:
      return Cnv_SetupColorPaint(source, target, paint->color, nullptr, nullptr, nullptr);
    case CNV_PAINT_LINEAR:
    case CNV_PAINT_RADIAL: {
      // Ramps never count as opaque: without the painter of their alpha kind no ramp is built, so a
      // target without painters does not fill the cache.
      const int32_t alphaKind = paint->kind == CNV_PAINT_LINEAR ? CNV_PAINT_LINEAR_ALPHA : CNV_PAINT_RADIAL_ALPHA;
      if (!Cnv_GetSpanPainter(alphaKind, target->format) || paint->stopCount < 1 || !paint->stops) return 0;
      RampCache* cache = &job->converter->rampCache;
      const ArenaHandle entry =
          Cnv_RampCacheGet(cache, paint->stops, paint->stopCount, paint->spread, target->format);
      if (!entry) return 0;
      MemHandle page = nullptr;
      uint8_t* record = static_cast<uint8_t*>(Arena_LockRecord(cache->tree, entry, &page));
      if (!record) return 0;
      GradientRamp* ramp = reinterpret_cast<GradientRamp*>(record + TREE_PAYLOAD_OFFSET);
      // Stored before the set-up calls so that a failure there still unlocks the page. The sampler
      // points at the bitmap inside this record, so the page must stay locked while the source is
      // in use.
      job->rampEntry = entry;
      job->rampPage = page;
      const uint32_t firstColor = paint->stops[0].colour;
      const uint32_t lastColor = paint->stops[paint->stopCount - 1].colour;
      if (paint->kind == CNV_PAINT_LINEAR) {
        ok = Cnv_SetupLinearPaint(source, target, paint->spread, &ramp->ramp, paint->start, paint->vector,
                                  &paint->matrix, firstColor, lastColor);
      } else {
        ok = Cnv_SetupRadialPaint(source, target, paint->spread, &ramp->ramp, paint->start, paint->radius,
                                  &paint->focal, &paint->matrix, firstColor, lastColor);
      }
      break;
    }
    case CNV_PAINT_IMAGE:
      if (!paint->bitmap) return 0;
      ok = Cnv_SetupImagePaint(source, target, paint->bitmap, &paint->matrix, &paint->rect);
      break;
    case CNV_PAINT_MASKED_COLOR:
      // Without this test a masked colour lacking its mask would be set up as a plain colour,
      // because Cnv_SetupColorPaint chooses by the mask pointer.
      if (!paint->bitmap) return 0;
      ok = Cnv_SetupColorPaint(source, target, paint->color, paint->bitmap, &paint->matrix, &paint->rect);
      break;
    default:
      return 0;
  }
  // A source whose pixels could not be pinned paints nothing.
  if (ok && source->sampler.bitmap && !source->sampler.pixels) ok = 0;
  if (!ok) Cnv_ReleasePaint(job, paint);
  return ok;
}

void Cnv_ReleasePaint(FillJob* job, const CanvasPaint* paint) {
  (void)paint;
  // The bitmap is unlocked before the ramp page because a gradient's bitmap lives inside that
  // page. Cleared fields leave a repeated call nothing to do.
  ImageSampler* sampler = &job->source.sampler;
  if (sampler->bitmap) {
    Gfx_BitmapUnlock(sampler->bitmap);
    sampler->bitmap = nullptr;
    sampler->pixels = nullptr;
    sampler->alphaPixels = nullptr;
  }
  if (job->rampEntry) {
    if (job->rampPage) Mem_Unlock(job->rampPage);
    job->rampPage = nullptr;
    job->rampEntry = 0;
  }
}

// ---- Radial parameter -------------------------------------------------------------------------------

FxPoint Cnv_FindCircleCrossing(FxPoint f, FxPoint d, Fixed24 r) {
  // Steps from f by d, reversing and halving the step whenever the side of the circle changes.
  // With f at (0, 0), d (1024, 0) and r 2560, q.x goes 1024, 2048, 3072, then back by 512 to 2560,
  // where the difference is 0. The step never lengthens, so the step limit also bounds the
  // distance searched.
  FxPoint q = Fx_VecAdd(f, d);
  int32_t previous = 0;
  for (int32_t i = 0; i < CNV_CROSSING_MAX_STEPS; ++i) {
    const int32_t diff = Fx_WrapSub(Fx_VecLength(q), r);
    const int32_t side = diff > 0 ? 1 : -1;
    if (Fx_Magnitude(diff) < 4) return q;
    if (previous != 0 && side != previous) {
      d = FxPoint{Fx_WrapNeg(d.x) / 2, Fx_WrapNeg(d.y) / 2};
      // A step halved to nothing can no longer close the gap.
      if (d.x == 0 && d.y == 0) return q;
    }
    previous = side;
    q = Fx_VecAdd(q, d);
  }
  return q;
}

// Rises from 0 at the focal point to r on the circle; a point outside returns its distance from
// the centre. With r 2560, focal (1280, 0) and p (1920, 0), the crossing is (2560, 0), the span
// 1280 and the result 640 * 2560 / 1280 = 1280.
Fixed24 Cnv_FocalDistance(FxPoint focal, FxPoint p, Fixed24 r) {
  const Fixed24 length = Fx_VecLength(p);
  if (length > r) return length;
  if (Fx_PointEqual(p, focal)) return 0;
  const FxPoint q = Cnv_FindCircleCrossing(focal, Fx_VecSub(p, focal), r);
  const Fixed24 span = Fx_Distance(q, focal);
  // The crossing found at the focal point itself (a focal point on the circle): the far end.
  if (span == 0) return r;
  return Fx_MulDiv(Fx_Distance(p, focal), r, span);
}
