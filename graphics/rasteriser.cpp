// The render pipeline: paints, the temporary paths of a render, bounds, filling and hit testing.
#include "graphics/rasteriser.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "graphics/canvas_state.h"
#include "graphics/stroke.h"

namespace {

// Pins a range's arrays for as long as the scan converter's edges point into them.
struct PinnedRange {
  PathIterator it;
  explicit PinnedRange(PathRecord* path, PathRange* range) { Path_IterInit(&it, path, range); }
  ~PinnedRange() { Path_IterDone(&it); }
};

void EmptyRect(Rect* r) { Gfx_RectSet(r, 0, 0, 0, 0); }

// Plain division rounds toward zero, which would move negative coordinates the wrong way. Here -1
// gives -1 and -256 gives -1, while 257 gives 1.
int64_t FloorDiv256(int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }
// Rounds up by mirroring the floor: 1 gives 1, 256 gives 1 and 257 gives 2.
int64_t CeilDiv256(int64_t v) { return -FloorDiv256(-v); }

// Adds the polygons of at least 3 points of a range; open ones are closed on a copy in *scratch
// (freed by the caller after the render). 1, or 0 when out of memory.
int32_t AddPolygons(ScanConverter* converter, PathIterator* it, FxPoint** scratch) {
  // Room for every open polygon's points plus its closing point.
  int64_t needed = 0;
  PathIterator count;
  // The counting pass runs on a copy, so the caller's iterator still stands at the start for the
  // second pass.
  Path_IterCopy(&count, it);
  while (Path_IterNext(&count)) {
    const PathCommand* c = Path_IterCommand(&count);
    // The count is in words, two to a point.
    const int32_t n = static_cast<int32_t>(c->count / 2);
    if (n < 3) continue;
    const FxPoint* p = reinterpret_cast<const FxPoint*>(Path_IterWords(&count));
    // An open triangle of 3 points needs room for 4.
    if (!Fx_PointEqual(p[0], p[n - 1])) needed += n + 1;
  }
  if (needed > 0) {
    if (needed * static_cast<int64_t>(sizeof(FxPoint)) > INT32_MAX) return 0;
    *scratch = static_cast<FxPoint*>(Mem_Alloc(static_cast<int32_t>(needed * sizeof(FxPoint))));
    if (!*scratch) return 0;
  }
  // One block is carved up in order and not grown, because the edges of polygons already added
  // point into it. The second pass applies the same tests as the first, so the copies fit the
  // counted room exactly.
  FxPoint* next = *scratch;
  while (Path_IterNext(it)) {
    const PathCommand* c = Path_IterCommand(it);
    const int32_t n = static_cast<int32_t>(c->count / 2);
    if (n < 3) continue;
    const FxPoint* p = reinterpret_cast<const FxPoint*>(Path_IterWords(it));
    int32_t ok;
    if (Fx_PointEqual(p[0], p[n - 1])) {
      ok = Cnv_ScanAddPolygon(converter, p, n);
    } else {
      std::memcpy(next, p, sizeof(FxPoint) * static_cast<size_t>(n));
      next[n] = p[0];
      ok = Cnv_ScanAddPolygon(converter, next, n + 1);
      next += n + 1;
    }
    // The scratch block stays with the caller on failure too, since earlier edges may still point
    // into it.
    if (!ok) return 0;
  }
  return 1;
}

}  // namespace

// A non-null tree marks a working rasteriser. Each failure undoes the steps before it and leaves
// the tree null, so Rast_Free on it does nothing.
int32_t Rast_Init(Rasteriser* rast) {
  std::memset(rast, 0, sizeof(*rast));
  rast->tree = static_cast<Tree*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(Tree))));
  if (!rast->tree) return 0;
  if (!Tree_Init(rast->tree)) {
    Mem_Free(rast->tree);
    rast->tree = nullptr;
    return 0;
  }
  if (!Cnv_ScanInit(&rast->converter, rast->tree, nullptr)) {
    Arena_Destroy(rast->tree);
    Mem_Free(rast->tree);
    rast->tree = nullptr;
    return 0;
  }
  rast->limits = FlattenLimits{PATH_FLATNESS, PATH_DEPTH};
  rast->formats = nullptr;
  return 1;
}

void Rast_SetFormatTable(Rasteriser* rast, PixelFormatTable* formats) {
  rast->formats = formats;
  // The ramp cache keeps its own pointer to the table, so both must be changed together.
  rast->converter.rampCache.pixelFormats = formats;
}

void Rast_Free(Rasteriser* rast) {
  if (!rast->tree) return;
  // The ramp cache and the converter were set up on the tree, so they are released before it is
  // destroyed. The null tree at the end makes a second call harmless.
  Cnv_FreeRampCache(&rast->converter.rampCache);
  if (rast->converter.rampCache.root) Tree_FreeSubtree(rast->tree, rast->converter.rampCache.root);
  rast->converter.rampCache.root = 0;
  Cnv_ScanFree(&rast->converter);
  Arena_Destroy(rast->tree);
  Mem_Free(rast->tree);
  rast->tree = nullptr;
}

// The header points at the canvas state's matrix and stroke settings and does not copy them. The
// canvas state must outlive the header, and later changes to it show in the next render.
void Rast_InitStateHeader(Rasteriser* rast, RasterState* header, CanvasState* state) {
  std::memset(header, 0, sizeof(*header));
  header->rasteriser = rast;
  header->matrix = &state->matrix;
  header->stroke = &state->stroke;
  // With all bits set, a mask applied as in Rast_PointInEdges keeps the whole winding sum, so any
  // non-zero sum counts as inside.
  header->paints[RAST_STROKE].ruleMask = -1;
}

// ---- Paints ----

void Rast_PaintNone(RasterState* state, int32_t slot) { state->paints[slot].kind = CNV_PAINT_NONE; }

void Rast_PaintColour(RasterState* state, int32_t slot, uint32_t argb) {
  // Only these two fields change. The others, ruleMask among them, keep their values when the
  // paint of a slot is replaced.
  state->paints[slot].kind = CNV_PAINT_COLOR;
  state->paints[slot].color = argb;
}

namespace {

// The words both gradient kinds set.
CanvasPaint& GradientPaint(RasterState* state, int32_t slot, int32_t kind, int32_t spread,
                           const CanvasColourStop* stops, int32_t count, FxPoint start, const FxMatrix* matrix) {
  CanvasPaint& p = state->paints[slot];
  p.kind = kind;
  p.spread = spread;
  // The stops are kept by pointer and must stay alive while the paint is in use; the matrix is
  // copied.
  p.stops = stops;
  p.stopCount = count;
  p.matrix = *matrix;
  p.start = start;
  return p;
}

}  // namespace

void Rast_PaintLinear(RasterState* state, int32_t slot, int32_t spread, const CanvasColourStop* stops,
                      int32_t count, FxPoint start, FxPoint vector, const FxMatrix* matrix) {
  GradientPaint(state, slot, CNV_PAINT_LINEAR, spread, stops, count, start, matrix).vector = vector;
}

void Rast_PaintRadial(RasterState* state, int32_t slot, int32_t spread, const CanvasColourStop* stops,
                      int32_t count, FxPoint centre, Fixed24 radius, FxPoint otherCentre, const FxMatrix* matrix) {
  // The centre goes into the shared start field, and the other centre into focal.
  CanvasPaint& p = GradientPaint(state, slot, CNV_PAINT_RADIAL, spread, stops, count, centre, matrix);
  p.radius = radius;
  p.focal = otherCentre;
}

void Rast_PaintImage(RasterState* state, int32_t slot, Bitmap* bitmap, const FxMatrix* matrix,
                     const Rect* placement) {
  CanvasPaint& p = state->paints[slot];
  p.kind = CNV_PAINT_IMAGE;
  // The bitmap is kept by pointer, without a lock or a reference taken here, so it has to outlive
  // the paint.
  p.bitmap = bitmap;
  p.matrix = *matrix;
  p.rect = *placement;
}

// A stroke needs a paint, stroke settings and a width above 0; a paint alone draws nothing.
void Rast_GetDrawFlags(const RasterState* state, int32_t* fill, int32_t* stroke) {
  *fill = state->paints[RAST_FILL].kind != CNV_PAINT_NONE;
  *stroke = state->paints[RAST_STROKE].kind != CNV_PAINT_NONE && state->stroke && state->stroke->lineWidth > 0;
}

// ---- Render steps ----

int32_t Rast_NewTempPaths(RenderPaths* paths) {
  // On failure the paths already made are freed again here, so Rast_FreeTempPaths may be called
  // only after a return of 0.
  std::memset(paths, 0, sizeof(*paths));
  if (!Path_Init(&paths->walked)) return -6;
  if (!Path_Init(&paths->polygons)) {
    Path_Free(&paths->walked);
    return -6;
  }
  if (!Path_Init(&paths->device)) {
    Path_Free(&paths->polygons);
    Path_Free(&paths->walked);
    return -6;
  }
  return 0;
}

void Rast_FreeTempPaths(RenderPaths* paths) {
  Path_Free(&paths->walked);
  Path_Free(&paths->polygons);
  Path_Free(&paths->device);
}

// The job points into paths, which must stay in place until the job is done. A null range is the
// switch that makes Rast_BuildPaths skip the stage, so with fill 0 neither the fill polygons nor
// their device copy are made.
void Rast_PrepareJob(RenderJob* job, PathRecord* source, PathRange* range, RenderPaths* paths, int32_t fill,
                     int32_t stroke) {
  std::memset(job, 0, sizeof(*job));
  job->source = source;
  job->sourceRange = range;
  job->walked = &paths->walked;
  job->walkedRange = &paths->walkedRange;
  job->strokeRange = stroke ? &paths->walkedRange : nullptr;
  job->polygons = &paths->polygons;
  job->polygonFill = fill ? &paths->polygonFill : nullptr;
  job->polygonStroke = stroke ? &paths->polygonStroke : nullptr;
  job->device = &paths->device;
  job->deviceFill = fill ? &paths->deviceFill : nullptr;
  job->deviceStroke = stroke ? &paths->deviceStroke : nullptr;
}

int32_t Rast_RunJob(RasterState* state, RenderJob* job, int32_t stroke) {
  const WalkParams params{&state->rasteriser->limits, state->matrix, stroke};
  return Rast_BuildPaths(&params, state->stroke, job);
}

namespace {

// Runs one stage from a range of one path into a new range of another, whose bounds it gives when
// asked for them.
template <typename Stage>
int32_t RunStage(PathRecord* from, PathRange* fromRange, PathRecord* to, PathRange* toRange, Rect* bounds,
                 Stage stage) {
  PathIterator it;
  Path_IterInit(&it, from, fromRange);
  PathBuilder b;
  Path_BuilderInit(&b, to, toRange);
  int32_t r = stage(&it, &b);
  // Iterator and builder are closed whatever the stage returned, so a failing stage leaves nothing
  // pinned.
  Path_IterDone(&it);
  Path_BuilderEnd(&b);
  // A stage may return 0 although its builder failed. Turning that into -6 keeps the next stage
  // from running on an incomplete path.
  if (r == 0 && b.error) r = -6;
  if (r == 0 && bounds) Rast_PathBounds(to, toRange, bounds);
  return r;
}

}  // namespace

// The source is walked once, and both the fill polygons and the stroke outline are made from that
// result; each is then transformed into the device path. The first stage that fails stops the
// rest, and its code is returned.
int32_t Rast_BuildPaths(const WalkParams* params, const StrokeSettings* settings, RenderJob* job) {
  // Emptied first, so that a stage that is skipped or fails leaves an empty rect for the dirty
  // union.
  EmptyRect(&job->fillUser);
  EmptyRect(&job->strokeUser);
  EmptyRect(&job->fillDevice);
  EmptyRect(&job->strokeDevice);
  int32_t r = RunStage(job->source, job->sourceRange, job->walked, job->walkedRange, nullptr,
                       [&](PathIterator* it, PathBuilder* b) { return Strk_WalkPath(params, settings, it, b); });
  // The canvas sets no dash list, so the stroke range is the walked range as it stands.
  const auto transform = [&](PathIterator* it, PathBuilder* b) { return Strk_TransformPolygons(params, it, b); };
  if (r == 0 && job->polygonFill)
    r = RunStage(job->walked, job->walkedRange, job->polygons, job->polygonFill, &job->fillUser,
                 [](PathIterator* it, PathBuilder* b) { return Strk_FillPolygons(it, b); });
  if (r == 0 && job->polygonStroke)
    r = RunStage(job->walked, job->strokeRange, job->polygons, job->polygonStroke, &job->strokeUser,
                 [&](PathIterator* it, PathBuilder* b) { return Strk_Outline(it, b, settings); });
  if (r == 0 && job->deviceFill)
    r = RunStage(job->polygons, job->polygonFill, job->device, job->deviceFill, &job->fillDevice, transform);
  if (r == 0 && job->deviceStroke)
    r = RunStage(job->polygons, job->polygonStroke, job->device, job->deviceStroke, &job->strokeDevice, transform);
  return r;
}

// Coordinates are in 1/256 pixel and the box is rounded outwards to whole pixels. An x range of
// 300 to 600 gives left 1 and right 3, so width 2. Points that all have x = 256 give width 0.
void Rast_PointBounds(const FxPoint* points, int32_t n, Rect* out) {
  if (n <= 0) {
    EmptyRect(out);
    return;
  }
  int32_t x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (int32_t i = 1; i < n; ++i) {
    if (points[i].x < x0) x0 = points[i].x;
    if (points[i].x > x1) x1 = points[i].x;
    if (points[i].y < y0) y0 = points[i].y;
    if (points[i].y > y1) y1 = points[i].y;
  }
  // Worked out in 64 bits, because rounding up near the largest coordinate would overflow 32.
  const int64_t left = FloorDiv256(x0), top = FloorDiv256(y0);
  const int64_t right = CeilDiv256(x1), bottom = CeilDiv256(y1);
  out->x = static_cast<int32_t>(left);
  out->y = static_cast<int32_t>(top);
  out->width = static_cast<int32_t>(right - left);
  out->height = static_cast<int32_t>(bottom - top);
}

void Rast_PathBounds(PathRecord* path, const PathRange* range, Rect* out) {
  EmptyRect(out);
  // The iterator takes a range it may write to, so it works on a copy of the const one.
  PathRange r = *range;
  PathIterator it;
  Path_IterInit(&it, path, &r);
  while (Path_IterNext(&it)) {
    const PathCommand* c = Path_IterCommand(&it);
    const int32_t n = static_cast<int32_t>(c->count / 2);
    if (n == 0) continue;
    Rect b;
    Rast_PointBounds(reinterpret_cast<const FxPoint*>(Path_IterWords(&it)), n, &b);
    Gfx_RectUnion(out, &b, out);
  }
  Path_IterDone(&it);
}

int32_t Rast_InsideDeviceLimit(const Rect* bounds) {
  Rect limit;
  // The extra 1 keeps the far edge inside: a limit of 10 would span -10 up to but not including
  // 11, a width of 21.
  Gfx_RectSet(&limit, -RAST_DEVICE_LIMIT, -RAST_DEVICE_LIMIT, 2 * RAST_DEVICE_LIMIT + 1, 2 * RAST_DEVICE_LIMIT + 1);
  // Empty bounds count as inside; there is nothing to paint that could exceed the limit.
  if (Gfx_RectIsEmpty(bounds)) return 1;
  return static_cast<int64_t>(bounds->x) >= limit.x && static_cast<int64_t>(bounds->y) >= limit.y &&
         static_cast<int64_t>(bounds->x) + bounds->width <= static_cast<int64_t>(limit.x) + limit.width &&
         static_cast<int64_t>(bounds->y) + bounds->height <= static_cast<int64_t>(limit.y) + limit.height;
}

namespace {

// The converter's edges of a range's polygons, sorted, for as long as it lives: the range stays
// pinned and the closing copies kept, since the edges point into both.
struct LoadedEdges {
  ScanConverter* converter;
  PinnedRange pinned;
  FxPoint* scratch = nullptr;
  int32_t result = 0;  // 0, or -6 when the edges could not be had
  LoadedEdges(ScanConverter* c, PathRecord* path, PathRange* range) : converter(c), pinned(path, range) {
    // The converter is shared by all fills and hit tests of the rasteriser, so it has to start
    // without edges.
    Cnv_ScanClearEdges(converter);
    // An edge order that cannot grow is out of memory too, not a fill that drew nothing.
    if (!AddPolygons(converter, &pinned.it, &scratch) || !Cnv_ScanSortEdges(converter)) result = -6;
  }
  ~LoadedEdges() {
    // The order matters: the edges go first, then the copies they point into. The pinned range is
    // released last, as members are destroyed after this body.
    Cnv_ScanClearEdges(converter);
    if (scratch) Mem_Free(scratch);
  }
  bool Any() const { return result == 0 && converter->edges.count > 0; }
};

}  // namespace

// The edges are loaded once and rendered to the targets in turn, stopping at the first error. A
// range without usable polygons draws nothing and returns 0.
int32_t Rast_FillPolygons(Rasteriser* rast, PathRecord* path, PathRange* range, CanvasPaint* paint,
                          RenderTarget* targets, int32_t targetCount, const Rect* bounds) {
  LoadedEdges edges(&rast->converter, path, range);
  int32_t result = edges.result;
  for (int32_t i = 0; edges.Any() && i < targetCount && result == 0; ++i) {
    Rect overlap;
    // The overlap only decides whether the target is skipped; it is not passed on to the render.
    if (!Fx_RectOverlap(&targets[i].clip, bounds, &overlap)) continue;
    FillJob job{};
    job.converter = &rast->converter;
    result = Cnv_ScanRender(&job, paint, &targets[i], nullptr, 0, 0);
  }
  return result;
}

namespace {

// Steps 1 to 3 of a render and of a hit test: the temporary paths, the draw flags and the built
// job with its dirty rect; the paths are freed with it.
struct BuiltRender {
  RenderPaths paths;
  RenderJob job;
  int32_t fill = 0, stroke = 0;
  // Tells the destructor whether there are paths to free, as Rast_NewTempPaths cleans up after
  // itself when it fails.
  int32_t made = 0;
  int32_t result;
  Rect dirty = {0, 0, 0, 0};
  BuiltRender(RasterState* state, PathRecord* path, PathRange* range) {
    result = Rast_NewTempPaths(&paths);
    // The job is not filled in on this path, so users of this type must check result before they
    // read it.
    if (result != 0) return;
    made = 1;
    Rast_GetDrawFlags(state, &fill, &stroke);
    Rast_PrepareJob(&job, path, range, &paths, fill, stroke);
    result = Rast_RunJob(state, &job, stroke);
    if (result == 0) Gfx_RectUnion(&job.fillDevice, &job.strokeDevice, &dirty);
  }
  ~BuiltRender() {
    if (made) Rast_FreeTempPaths(&paths);
  }
};

}  // namespace

// Builds the paths, then paints the fill and the stroke over it. The dirty rect is written in any
// case: empty when building failed, otherwise the union of both shapes, even if the device limit
// keeps one from being painted.
int32_t Rast_RenderPath(RasterState* state, PathRecord* path, PathRange* range, RenderTarget* targets,
                        int32_t targetCount, Rect* dirty) {
  BuiltRender built(state, path, range);
  *dirty = built.dirty;
  int32_t result = built.result;
  if (result != 0) return result;
  const RenderJob& job = built.job;
  Rasteriser* rast = state->rasteriser;
  // A fill beyond the device limit paints nothing at all: its stroke is skipped too.
  const int32_t fillInside = !built.fill || Rast_InsideDeviceLimit(&job.fillDevice);
  if (built.fill && fillInside)
    result = Rast_FillPolygons(rast, job.device, job.deviceFill, &state->paints[RAST_FILL], targets, targetCount,
                               &job.fillDevice);
  // Without a fill, fillInside is 1 and the stroke is still drawn. A stroke beyond the limit
  // leaves out just itself.
  if (fillInside && built.stroke && result == 0 && Rast_InsideDeviceLimit(&job.strokeDevice))
    result = Rast_FillPolygons(rast, job.device, job.deviceStroke, &state->paints[RAST_STROKE], targets, targetCount,
                               &job.strokeDevice);
  return result;
}

// Tests one point against the edges loaded in the converter: 0 when inside, -5 when not. The edges
// must be sorted and their points still pinned, as LoadedEdges provides.
int32_t Rast_PointInEdges(ScanConverter* converter, Fixed24 x, Fixed24 y, const Rect* b, int32_t mask) {
  const int64_t top = static_cast<int64_t>(b->y) * 256, bottom = (static_cast<int64_t>(b->y) + b->height) * 256;
  // The point must lie strictly between top and bottom, so one exactly on either line is a miss.
  if (!(top < y && y < bottom)) return -5;
  const int64_t left = static_cast<int64_t>(b->x) * 256, right = (static_cast<int64_t>(b->x) + b->width) * 256;
  ActiveEdgeTable* table = &converter->active;
  void* order = nullptr;
  table->edgeCount = Buf_LockArray(&converter->edgeOrder, 0, &order);
  table->sortedEdges = static_cast<ScanEdge**>(order);
  table->activeCount = 0;
  table->nextEdge = 0;
  Fixed24 nextEvent = 0;
  int32_t inside = 0;
  if (Cnv_ScanUpdateActive(table, Fx_WrapSub(y, 256), &nextEvent)) {
    Cnv_ScanAdvanceActive(table, y);
    const int32_t n = table->activeCount;
    // Cuts the span to the bounds and counts both of its ends as inside.
    auto within = [&](int64_t x0, int64_t x1) {
      const int64_t lo = x0 > left ? x0 : left, hi = x1 < right ? x1 : right;
      return lo <= x && x <= hi;
    };
    // Two edges enclose a single span, so the winding rule is not consulted. With fewer than two
    // the point is outside.
    if (n == 2) {
      inside = within(table->byX[0]->x, table->byX[1]->x);
    } else if (n > 2) {
      int32_t sum = 0;
      int64_t spanStart = 0;
      for (int32_t i = 0; i < n && !inside; ++i) {
        // A span opens where the masked sum leaves zero and closes where it returns. Steps 1, 1,
        // -1, -1 give sums 1, 2, 1, 0: mask -1 makes one span from the first edge to the last,
        // while mask 1 makes two with a gap between them.
        const int32_t before = sum & mask;
        sum += table->byX[i]->step;
        const int32_t after = sum & mask;
        if (!before && after) spanStart = table->byX[i]->x;
        if (before && !after) inside = within(spanStart, table->byX[i]->x);
      }
    }
  }
  // The table must not keep a pointer into the order array once that is unlocked.
  if (order) Mem_Unlock(converter->edgeOrder.storage);
  table->sortedEdges = nullptr;
  table->activeCount = 0;
  return inside ? 0 : -5;
}

int32_t Rast_HitPolygons(Rasteriser* rast, PathRecord* path, PathRange* range, Fixed24 x, Fixed24 y,
                         const Rect* bounds, int32_t mask) {
  LoadedEdges edges(&rast->converter, path, range);
  // -6 is kept apart from the plain miss of -5, so a caller can tell a failure from a point
  // outside.
  if (edges.result != 0) return edges.result;
  return edges.Any() ? Rast_PointInEdges(&rast->converter, x, y, bounds, mask) : -5;
}

int32_t Rast_HitTestPath(RasterState* state, PathRecord* path, PathRange* range, Fixed24 x, Fixed24 y) {
  BuiltRender built(state, path, range);
  // Running out of memory is passed on as it is; any other failure to build the path counts as a
  // miss.
  if (built.result != 0) return built.result == -6 ? -6 : -5;
  // Only the fill is tested. A path with a stroke alone is not hit, even by a point on its line.
  if (!built.fill || !Rast_InsideDeviceLimit(&built.job.fillDevice)) return -5;
  return Rast_HitPolygons(state->rasteriser, built.job.device, built.job.deviceFill, x, y, &built.dirty,
                          state->paints[RAST_FILL].ruleMask);
}
