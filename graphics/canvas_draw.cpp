// Canvas drawing operations, and the canvas side of the render pipeline: the styles turned into
// paints, renders into the canvas bitmap and the repaint they ask of the frame.
#include "graphics/canvas_draw.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "foundation/heap/mem.h"
#include "graphics/canvas_element.h"
#include "graphics/canvas_state.h"
#include "graphics/frame_view.h"
#include "graphics/rasteriser.h"

namespace {

Fixed24 F(double v) { return Fx_DoubleToFixed24(v); }

// Whether the builder has appended nothing since it was attached.
bool PathEmpty(const CanvasContext* context) {
  // The count is compared with the builder's start, not with zero, so commands already in the path
  // when the builder was attached do not count as drawing.
  return context->path.commands.count == context->builder.start;
}

// Appends one command followed by its points, stopping at the first non-zero result and returning
// it. Nothing is rolled back, so a failure can leave a command with fewer points than it needs.
int32_t AddPoints(PathBuilder* b, uint16_t kind, const FxPoint* points, int32_t n) {
  int32_t r = Path_AddCommand(b, kind, 0);
  for (int32_t i = 0; r == 0 && i < n; ++i) r = Path_AddPoint(b, points[i]);
  return r;
}

// Sets up the paint in one slot from the current state. A gradient's stops stay locked after this
// returns because the paint is built on the locked array, so each call is paired with
// Cnv_ReleaseStyle once the render is over.
void SetStyle(CanvasContext* context, int32_t slot) {
  RasterState* raster = &context->raster;
  const CanvasState& s = context->state;
  const CanvasStyle& style = slot == RAST_FILL ? s.fill : s.strokeStyle;
  int32_t a = 255;
  if (style.kind == CANVAS_STYLE_GRADIENT && style.gradient) {
    CanvasGradient* g = style.gradient;
    void* address = nullptr;
    const int32_t count = g->stops.count > 0 ? Buf_LockArray(&g->stops, 0, &address) : 0;
    const CanvasColourStop* stops = static_cast<const CanvasColourStop*>(address);
    // The handle is recorded before the gradient's geometry is looked at, so the lock is still
    // given back when the slot ends up painting nothing.
    if (count > 0) context->pinnedStops[slot] = g->stops.storage;
    if (count <= 0) {
      Rast_PaintNone(raster, slot);
    } else if (g->kind == CANVAS_GRADIENT_LINEAR) {
      // A gradient line of no length has no direction to spread colours along, so it paints
      // nothing.
      if (g->dx == 0 && g->dy == 0)
        Rast_PaintNone(raster, slot);
      else
        Rast_PaintLinear(raster, slot, CNV_SPREAD_PAD, stops, count, FxPoint{g->x0, g->y0}, FxPoint{g->dx, g->dy},
                         &s.matrix);
    } else {
      Rast_PaintRadial(raster, slot, CNV_SPREAD_PAD, stops, count, FxPoint{g->mainX, g->mainY}, g->mainRadius,
                       FxPoint{g->otherX, g->otherY}, &s.matrix);
    }
  } else if (style.kind == CANVAS_STYLE_GRADIENT) {
    Rast_PaintNone(raster, slot);
  } else {
    Rast_PaintColour(raster, slot, style.colour);
    // A plain colour contributes its own alpha to the opacity; a gradient keeps 255 here, leaving
    // globalAlpha as the one factor.
    a = static_cast<int32_t>(style.colour >> 24);
  }
  // globalAlpha is scaled to 16.16 and the product truncated back to 0-255: 0.5 with an opaque
  // colour gives 32768 * 255 / 65536 = 127, and 1.0 gives exactly 255.
  const int32_t g = static_cast<int32_t>(s.globalAlpha * 65536.0);
  raster->paints[slot].opacity = (g * a) / 65536;
}

// Every argument finite.
bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// ---- The canvas side of the pipeline ----

void Cnv_FillPathWithStyle(CanvasContext* context) { SetStyle(context, RAST_FILL); }
void Cnv_StrokePathWithStyle(CanvasContext* context) { SetStyle(context, RAST_STROKE); }

// Gives back the lock taken by SetStyle. Clearing the handle makes a second call harmless, and a
// slot with a plain colour has nothing to unlock.
void Cnv_ReleaseStyle(CanvasContext* context, int32_t slot) {
  if (context->pinnedStops[slot]) Mem_Unlock(context->pinnedStops[slot]);
  context->pinnedStops[slot] = nullptr;
}

// Maps a dirty Rect in bitmap pixels to the place where the frame shows the canvas, and returns 0
// when there is nothing to repaint. The canvas may be shown at another size: with a bitmap 300
// wide painted 600 wide, a dirty x of 10 lands 20 to the right of the painted left edge.
int32_t Cnv_RepaintRect(const CanvasContext* context, const Rect* dirty, Rect* out) {
  Gfx_RectSet(out, 0, 0, 0, 0);
  Rect r = context->painted;
  if (Gfx_RectIsEmpty(&r) || Gfx_RectIsEmpty(dirty)) return 0;
  const CanvasHostOps* ops = Cnv_GetHostOps();
  if (context->frame && ops && ops->scrollPosition) {
    int32_t sx = 0, sy = 0;
    ops->scrollPosition(context->frame, &sx, &sy);
    // The scroll offset is taken off before the dirty Rect is placed, since that Rect is
    // positioned from r and then cut to it.
    Gfx_RectOffset(&r, -sx, -sy);
  }
  Rect d = *dirty;
  Gfx_RectScale(&d, context->bitmap.width, context->bitmap.height, r.width, r.height);
  Gfx_RectOffset(&d, r.x, r.y);
  return Gfx_RectIntersect(&d, &r, out);
}

// Renders a path into the canvas bitmap with whatever paints the raster state holds, so the caller
// sets both slots first. Without pixels, which Cnv_SetSize provides, it returns -1.
int32_t Cnv_RenderPath(CanvasContext* context, PathRecord* path, PathRange* range) {
  if (!(context->flags & CANVAS_HAS_PIXELS)) return -1;
  if (!Cnv_InitTargetWholeBitmap(&context->target, &context->bitmap)) return -1;
  Rect dirty;
  const int32_t r = Rast_RenderPath(&context->raster, path, range, &context->target, 1, &dirty);
  // The target is released on success and failure alike, and before the frame is asked to repaint.
  Cnv_ReleaseTarget(&context->target, &context->bitmap);
  // A render that fails once its paths are built (a fill needing more active edges than the scan
  // converter holds, memory running out between fill and stroke) may already have painted rows:
  // the frame is asked to show them all the same. A failure before that leaves dirty empty.
  Rect repaint;
  if (context->frame && Cnv_RepaintRect(context, &dirty, &repaint)) {
    Gfx_FrameBeginPaint(context->frame, &repaint);
    Gfx_FrameEndPaint(context->frame);
  }
  // -6 is passed on as it is; every other failure becomes -1.
  if (r != 0) return r == -6 ? -6 : -1;
  return 0;
}

// Draws a rectangle with the paints already set, through a path of its own, so the context's
// current path is left as it was.
int32_t Cnv_DrawRectPath(CanvasContext* context, double x, double y, double w, double h) {
  PathRecord path;
  if (!Path_Init(&path)) return -6;
  PathRange range;
  PathBuilder b;
  Path_BuilderInit(&b, &path, &range);
  // Position and size are converted separately and then added with wrapping: x 10.5 and w 2 give
  // 2688 + 512 = 3200. A negative size puts the second corner before the first.
  const Fixed24 x0 = F(x), y0 = F(y), x1 = Fx_WrapAdd(x0, F(w)), y1 = Fx_WrapAdd(y0, F(h));
  const FxPoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // One move command carries all four corners; the close command supplies the last edge back to
  // the first.
  int32_t r = AddPoints(&b, PATH_CMD_MOVETO, corners, 4);
  if (r == 0) r = Path_AddCommand(&b, PATH_CMD_CLOSE, 0);
  // The builder is ended before the range is used and before the path is freed, also when adding a
  // point failed.
  Path_BuilderEnd(&b);
  if (r == 0) r = Cnv_RenderPath(context, &path, &range);
  Path_Free(&path);
  return r;
}

// ---- Path building ----

void Cnv_BeginPath(CanvasContext* context) {
  // The builder is detached before the path is cleared and attached afresh afterwards, so that
  // PathEmpty compares against the emptied path and is true again.
  Path_BuilderEnd(&context->builder);
  Path_Clear(&context->path);
  Path_BuilderInit(&context->builder, &context->path, &context->pathRange);
}

int32_t Cnv_ClosePath(CanvasContext* context) {
  // With no commands there is no point to continue from, so closing, lines and curves return -5
  // and add nothing. Cnv_MoveTo, Cnv_Rect and Cnv_Arc can start a path.
  if (PathEmpty(context)) return -5;
  return Path_AddCommand(&context->builder, PATH_CMD_CLOSE, 0);
}

int32_t Cnv_MoveTo(CanvasContext* context, double x, double y) {
  const FxPoint p{F(x), F(y)};
  return AddPoints(&context->builder, PATH_CMD_MOVETO, &p, 1);
}

int32_t Cnv_LineTo(CanvasContext* context, double x, double y) {
  if (PathEmpty(context)) return -5;
  const FxPoint p{F(x), F(y)};
  return AddPoints(&context->builder, PATH_CMD_LINETO, &p, 1);
}

int32_t Cnv_QuadraticCurveTo(CanvasContext* context, double cpx, double cpy, double x, double y) {
  if (PathEmpty(context)) return -5;
  const FxPoint p[2] = {{F(cpx), F(cpy)}, {F(x), F(y)}};
  return AddPoints(&context->builder, PATH_CMD_QUAD, p, 2);
}

int32_t Cnv_BezierCurveTo(CanvasContext* context, double cp1x, double cp1y, double cp2x, double cp2y, double x,
                          double y) {
  if (PathEmpty(context)) return -5;
  const FxPoint p[3] = {{F(cp1x), F(cp1y)}, {F(cp2x), F(cp2y)}, {F(x), F(y)}};
  return AddPoints(&context->builder, PATH_CMD_CUBIC, p, 3);
}

int32_t Cnv_Rect(CanvasContext* context, double x, double y, double w, double h) {
  const Fixed24 x0 = F(x), y0 = F(y), x1 = Fx_WrapAdd(x0, F(w)), y1 = Fx_WrapAdd(y0, F(h));
  const FxPoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  // The same corner sequence as in Cnv_DrawRectPath, but appended to the current path as a closed
  // figure; nothing is drawn until a fill or stroke.
  const int32_t r = AddPoints(&context->builder, PATH_CMD_MOVETO, corners, 4);
  return r != 0 ? r : Path_AddCommand(&context->builder, PATH_CMD_CLOSE, 0);
}

// Adds a closed circle as its own figure, starting at its rightmost point. Two arcs are used
// because an arc given by its end points cannot describe a full circle when start and end
// coincide.
int32_t Cnv_AddCircle(CanvasContext* context, Fixed24 x, Fixed24 y, Fixed24 r) {
  PathBuilder* b = &context->builder;
  const FxPoint start{Fx_WrapAdd(x, r), y};
  int32_t result = AddPoints(b, PATH_CMD_MOVETO, &start, 1);
  // Each arc is two radii, a rotation, a large-arc flag, a sweep flag and the end point, with 256
  // as 1 in 24.8. The first is the quarter from (x + r, y) to (x, y + r); the second sets the
  // large-arc flag and goes the other three quarters back to the start.
  const int32_t lower[7] = {r, r, 0, 0, 256, x, Fx_WrapAdd(y, r)};
  const int32_t upper[7] = {r, r, 0, 256, 256, Fx_WrapAdd(x, r), y};
  if (result == 0) result = Path_AddCommand(b, PATH_CMD_ARC, 0);
  if (result == 0) result = Path_AddWords(b, lower, 7);
  if (result == 0) result = Path_AddCommand(b, PATH_CMD_ARC, 0);
  if (result == 0) result = Path_AddWords(b, upper, 7);
  if (result == 0) result = Path_AddCommand(b, PATH_CMD_CLOSE, 0);
  return result;
}

int32_t Cnv_Arc(CanvasContext* context, double x, double y, double radius, double startAngle, double endAngle,
                int32_t anticlockwise) {
  if (radius < 0.0) return -8;
  const Fixed24 cx = F(x), cy = F(y), r = F(radius);
  // The radius is also kept in 16.16 for the products with sine and cosine; dividing by 256 brings
  // the result to 24.8. A radius of 10 at cosine 1 gives 655360 / 256 = 2560.
  const Fixed16 r16 = Fx_DoubleToFixed16(radius);
  const Fixed24 a0 = Fx_RadiansToFixed24(startAngle), a1 = Fx_RadiansToFixed24(endAngle);
  auto pointAt = [&](Fixed24 angle) {
    Fixed16 sine = 0, cosine = 0;
    Fx_SinCos(angle, &sine, &cosine);
    return FxPoint{Fx_WrapAdd(cx, Fx_DivTrunc(Fx_Mul16(r16, cosine), 256)),
                   Fx_WrapAdd(cy, Fx_DivTrunc(Fx_Mul16(r16, sine), 256))};
  };
  const FxPoint start = pointAt(a0);
  // An arc continues an existing path with a line to its start point, and opens an empty one with
  // a move.
  int32_t result = AddPoints(&context->builder, PathEmpty(context) ? PATH_CMD_MOVETO : PATH_CMD_LINETO, &start, 1);
  if (result != 0) return result;
  // The difference is taken in 64 bits, as two 32-bit angles far apart could overflow.
  int64_t e = static_cast<int64_t>(a1) - a0;
  // When the sign of the sweep disagrees with the requested direction, it is replaced by the size
  // of the sweep the other way round. Anticlockwise with +1/4 turn becomes 3/4; clockwise with
  // -1/4 becomes 3/4, and with -1 1/2 turns becomes 1/2. An exact multiple of a turn becomes one
  // full turn.
  if (anticlockwise && e > 0) {
    if (e >= FX_FULL_TURN) e %= FX_FULL_TURN;
    e = FX_FULL_TURN - e;
  } else if (!anticlockwise && e < 0) {
    e = e + (-e / FX_FULL_TURN + 1) * FX_FULL_TURN;
  }
  if ((e < 0 ? -e : e) >= FX_FULL_TURN) {
    // The circle is a separate figure that begins at its rightmost point whatever the start angle,
    // so a move to the end angle's point follows, and later lines continue from there.
    result = Cnv_AddCircle(context, cx, cy, r);
    const FxPoint end = pointAt(a1);
    if (result == 0) result = AddPoints(&context->builder, PATH_CMD_MOVETO, &end, 1);
  }
  // An arc of less than a full turn adds only its start point: the current point stays there.
  return result;
}

// ---- Fill and stroke ----

namespace {

// The current path drawn with one paint from its style, the other switched off.
int32_t DrawCurrentPath(CanvasContext* context, int32_t slot) {
  // A builder that has recorded an error leaves an incomplete path, which is not drawn. Otherwise
  // the builder is synced rather than ended, so the script can go on adding to the same path after
  // drawing it.
  if (context->builder.error) return -1;
  Path_BuilderSync(&context->builder);
  Rast_PaintNone(&context->raster, slot == RAST_FILL ? RAST_STROKE : RAST_FILL);
  SetStyle(context, slot);
  const int32_t r = Cnv_RenderPath(context, &context->path, &context->pathRange);
  // The stops stay locked for the whole render and are unlocked whatever its result.
  Cnv_ReleaseStyle(context, slot);
  return r;
}

// A rectangle drawn the same way, through a temporary path.
int32_t DrawRect(CanvasContext* context, int32_t slot, double x, double y, double w, double h) {
  Rast_PaintNone(&context->raster, slot == RAST_FILL ? RAST_STROKE : RAST_FILL);
  SetStyle(context, slot);
  const int32_t r = Cnv_DrawRectPath(context, x, y, w, h);
  Cnv_ReleaseStyle(context, slot);
  return r;
}

}  // namespace

int32_t Cnv_Fill(CanvasContext* context) { return DrawCurrentPath(context, RAST_FILL); }
int32_t Cnv_Stroke(CanvasContext* context) { return DrawCurrentPath(context, RAST_STROKE); }

// ---- Rectangles ----

int32_t Cnv_FillRect(CanvasContext* context, double x, double y, double w, double h) {
  // A rectangle without area has nothing to fill, which counts as success.
  if (w == 0.0 || h == 0.0) return 0;
  return DrawRect(context, RAST_FILL, x, y, w, h);
}

int32_t Cnv_StrokeRect(CanvasContext* context, double x, double y, double w, double h) {
  // A zero width or height alone strokes the degenerate rectangle as lines.
  if (w == 0.0 && h == 0.0) return 0;
  return DrawRect(context, RAST_STROKE, x, y, w, h);
}

// Clears by filling with colour 0 at a fixed opacity of 255, so neither the fill style nor
// globalAlpha has a say. The slot's colour need not be put back, because each fill sets its paint
// again.
int32_t Cnv_ClearRect(CanvasContext* context, double x, double y, double w, double h) {
  if (w == 0.0 || h == 0.0) return 0;
  CanvasPaint* fill = &context->raster.paints[RAST_FILL];
  Rast_PaintColour(&context->raster, RAST_FILL, 0);
  fill->opacity = 255;
  Rast_PaintNone(&context->raster, RAST_STROKE);
  // Antialiasing is off for the clear, and the old mode is put back whatever the result, since
  // SetStyle assigns no mode itself and later fills share this slot.
  const int32_t aaMode = fill->aaMode;
  fill->aaMode = CNV_AA_NONE;
  const int32_t r = Cnv_DrawRectPath(context, x, y, w, h);
  fill->aaMode = aaMode;
  return r;
}

// ---- Images ----

int32_t Cnv_DrawImage(CanvasContext* context, Bitmap* image, double sx, double sy, double sw, double sh, double dx,
                      double dy, double dw, double dh) {
  if (!image) return -5;
  if (!Finite({sx, sy, sw, sh, dx, dy, dw, dh})) return -8;
  // The sizes are tested as they will be used: a magnitude below 1/256 is 0 in 24.8.
  const Fixed24 fsx = F(sx), fsy = F(sy), fsw = F(sw), fsh = F(sh);
  if (fsw == 0 || fsh == 0) return -8;
  const Fixed24 fdx = F(dx), fdy = F(dy), fdw = F(dw), fdh = F(dh);
  if (fdw == 0 || fdh == 0) return 0;
  // A negative source size is turned into a left or top edge and a positive length: sx 10 with sw
  // -4 becomes 6 to 10. 64-bit values keep the sums from overflowing before the range test below.
  const int64_t nx = fsw < 0 ? static_cast<int64_t>(fsx) + fsw : fsx;
  const int64_t ny = fsh < 0 ? static_cast<int64_t>(fsy) + fsh : fsy;
  const int64_t nw = fsw < 0 ? -static_cast<int64_t>(fsw) : fsw, nh = fsh < 0 ? -static_cast<int64_t>(fsh) : fsh;
  if (nx < INT32_MIN || ny < INT32_MIN || nx + nw > INT32_MAX || ny + nh > INT32_MAX) return -8;
  Rect pixels, whole;
  Fx_RectToPixels4(&pixels, static_cast<int32_t>(nx), static_cast<int32_t>(ny), static_cast<int32_t>(nw),
                   static_cast<int32_t>(nh));
  Gfx_RectSet(&whole, 0, 0, image->width, image->height);
  // A source rectangle reaching outside the image is refused, not cut to fit.
  if (!Gfx_RectContainsRect(&whole, &pixels)) return -8;
  Rect placement;
  // The paint places the whole image, so this works out where it must lie for the source part to
  // meet the destination. For an image 100 wide with sx 20, sw 10, dx 0 and dw 30, the scale is 3:
  // x is -60 and the width 300. The signed sizes are used, so a negative one mirrors the image.
  placement.x = Fx_WrapSub(fdx, Fx_MulDiv(fsx, fdw, fsw));
  placement.y = Fx_WrapSub(fdy, Fx_MulDiv(fsy, fdh, fsh));
  placement.width = Fx_MulDiv(Fx_Shl(image->width, 8), fdw, fsw);
  placement.height = Fx_MulDiv(Fx_Shl(image->height, 8), fdh, fsh);
  RasterState* raster = &context->raster;
  const int32_t opacity = static_cast<int32_t>(context->state.globalAlpha * 65536.0) * 255 / 65536;
  Rast_PaintNone(raster, RAST_STROKE);
  const int32_t canvasFormat = context->bitmap.formatId;
  if (Cnv_SourceFormatFits(canvasFormat, image->formatId)) {
    Rast_PaintImage(raster, RAST_FILL, image, &context->state.matrix, &placement);
    raster->paints[RAST_FILL].opacity = opacity;
    // The path is the destination rectangle alone, which keeps the rest of the placed image from
    // showing.
    return Cnv_DrawRectPath(context, dx, dy, dw, dh);
  }
  // A converted copy of the whole image in a format the canvas can be painted from.
  Bitmap copy;
  Gfx_BitmapInit(&copy, context->bitmap.table);
  const uint32_t converted = image->flags & BITMAP_CONVERTED;
  // The flag is taken off while the copy is made and put back as it was, before the result is
  // tested, so a failed copy leaves the image unchanged too.
  image->flags &= ~BITMAP_CONVERTED;
  // The copy has the image's own size, so the placement computed above still holds.
  const int32_t made = Gfx_BitmapCreateScaled(&copy, Cnv_SourceFormatFor(canvasFormat), image->width, image->height,
                                              image);
  image->flags |= converted;
  if (!made) {
    Gfx_BitmapRelease(&copy);
    return -6;
  }
  Rast_PaintImage(raster, RAST_FILL, &copy, &context->state.matrix, &placement);
  raster->paints[RAST_FILL].opacity = opacity;
  const int32_t r = Cnv_DrawRectPath(context, dx, dy, dw, dh);
  // The copy is local to this call, so the paint must stop pointing at it before it is released.
  raster->paints[RAST_FILL].bitmap = nullptr;
  Gfx_BitmapRelease(&copy);
  return r;
}

int32_t Cnv_DrawCanvasImage(CanvasContext* context, CanvasContext* source, double sx, double sy, double sw,
                            double sh, double dx, double dy, double dw, double dh) {
  // No source at all returns -8, while a source canvas that has no bitmap returns -5.
  if (!source) return -8;
  if (!(source->flags & CANVAS_HAS_PIXELS)) return -5;
  if (source != context) return Cnv_DrawImage(context, &source->bitmap, sx, sy, sw, sh, dx, dy, dw, dh);
  // A canvas drawn onto itself is read from a copy: the painters would otherwise meet pixels they
  // had just written wherever source and destination overlap.
  Bitmap* own = &context->bitmap;
  Bitmap copy;
  Gfx_BitmapInit(&copy, own->table);
  const uint32_t converted = own->flags & BITMAP_CONVERTED;
  own->flags &= ~BITMAP_CONVERTED;
  // Same format and size as the canvas, so the source rectangle means the same in the copy.
  const int32_t made = Gfx_BitmapCreateScaled(&copy, own->formatId, own->width, own->height, own);
  own->flags |= converted;
  const int32_t r = made ? Cnv_DrawImage(context, &copy, sx, sy, sw, sh, dx, dy, dw, dh) : -6;
  Gfx_BitmapRelease(&copy);
  return r;
}

// ---- Hit test ----

int32_t Cnv_IsPointInPath(CanvasContext* context, double x, double y) {
  // Pending commands are synced first so the test sees the whole path. A fill paint is set and the
  // stroke switched off, so the test concerns the filled area, not the outline; the colour itself
  // is never drawn.
  Path_BuilderSync(&context->builder);
  Rast_PaintColour(&context->raster, RAST_FILL, 0);
  Rast_PaintNone(&context->raster, RAST_STROKE);
  return Rast_HitTestPath(&context->raster, &context->path, &context->pathRange, F(x), F(y));
}

// ---- Transforms ----

namespace {
// The current matrix is the first factor, so a new transform acts on points before the earlier
// ones: after a translation by 10 and a scale by 2, x = 1 goes to 12.
void Multiply(CanvasContext* context, const FxMatrix* m) {
  Fx_MatrixMultiply(&context->state.matrix, &context->state.matrix, m);
}
}  // namespace

void Cnv_Scale(CanvasContext* context, double sx, double sy) {
  FxMatrix m;
  // The factors are 24.8 like everything else, so a scale below 1/256 in magnitude becomes 0.
  Fx_MatrixScaling(&m, F(sx), F(sy));
  Multiply(context, &m);
}

void Cnv_Rotate(CanvasContext* context, double angle) {
  FxMatrix m;
  Fx_MatrixRotation(&m, Fx_RadiansToFixed24(angle));
  Multiply(context, &m);
}

void Cnv_Translate(CanvasContext* context, double tx, double ty) {
  FxMatrix m;
  Fx_MatrixTranslation(&m, F(tx), F(ty));
  Multiply(context, &m);
}

void Cnv_Transform(CanvasContext* context, double a, double b, double c, double d, double e, double f) {
  FxMatrix m;
  // The arguments come column by column, but the matrix is set row by row: x' = a*x + c*y + e and
  // y' = b*x + d*y + f.
  Fx_MatrixSet(&m, F(a), F(c), F(e), F(b), F(d), F(f));
  Multiply(context, &m);
}

void Cnv_SetTransform(CanvasContext* context, double a, double b, double c, double d, double e, double f) {
  // Replaces the current matrix instead of multiplying it, so earlier transforms no longer count.
  Fx_MatrixSet(&context->state.matrix, F(a), F(c), F(e), F(b), F(d), F(f));
}
