#include "graphics/scan_convert.h"

#include <algorithm>
#include <cstring>

#include "foundation/heap/mem.h"
#include "graphics/span_painter.h"

namespace {

constexpr int32_t NO_EVENT = 0x7FFFFFFF;

// Products of 24.8 values truncated toward zero, formed wide and wrapped to 32 bits.
int32_t MulDiv256(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(a) * b) / 256)));
}

int32_t FloorDiv256(int32_t v) { return v >> 8; }
int32_t CeilDiv256(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 255) >> 8); }
int32_t Frac(int32_t v) { return v & 255; }
int32_t TruncTo256(int32_t v) { return (v / 256) * 256; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
uint32_t AbsDiff(int32_t a, int32_t b) { return Fx_Magnitude(Fx_WrapSub(a, b)); }

int32_t ReadKey(const void* record, size_t offset) {
  int32_t key;
  std::memcpy(&key, static_cast<const uint8_t*>(record) + offset, sizeof(key));
  return key;
}

}  // namespace

// ---- Set-up and teardown -------------------------------------------------------------------------------

int32_t Cnv_ScanInit(ScanConverter* converter, Tree* tree, PixelFormatTable* pixelFormats) {
  std::memset(converter, 0, sizeof(*converter));
  const int32_t ok = Buf_InitArray(&converter->edges, static_cast<int32_t>(sizeof(ScanEdge)), 0) &&
                     Buf_InitArray(&converter->edgeOrder, static_cast<int32_t>(sizeof(ScanEdge*)), 0) &&
                     Buf_InitArray(&converter->rowBuffer, static_cast<int32_t>(sizeof(int32_t)), 0);
  if (ok) {
    converter->coverage = static_cast<uint32_t*>(Mem_Alloc(CNV_COVERAGE_INITIAL * sizeof(uint32_t)));
    converter->accumulator = static_cast<int32_t*>(Mem_Alloc(CNV_COVERAGE_INITIAL * sizeof(int32_t)));
  }
  converter->rampCache.tree = tree;
  converter->rampCache.pixelFormats = pixelFormats;
  if (ok && converter->coverage && converter->accumulator) converter->rampCache.root = Tree_NewNodeRaw(tree, 1);
  if (!converter->rampCache.root) {
    Cnv_ScanFree(converter);
    return 0;
  }
  converter->coverageCapacity = CNV_COVERAGE_INITIAL;
  converter->accumulatorCapacity = CNV_COVERAGE_INITIAL;
  converter->rowOrigin = 0;
  return 1;
}

void Cnv_ScanFree(ScanConverter* converter) {
  Cnv_ScanClearEdges(converter);
  if (converter->coverage) Mem_Free(converter->coverage);
  converter->coverage = nullptr;
  converter->coverageCapacity = 0;
  Buf_FreeArray(&converter->rowBuffer);
  if (converter->accumulator) Mem_Free(converter->accumulator);
  converter->accumulator = nullptr;
  converter->accumulatorCapacity = 0;
  Buf_FreeArray(&converter->edgeOrder);
  Buf_FreeArray(&converter->edges);
}

void Cnv_ScanClearEdges(ScanConverter* converter) {
  if (converter->edgesPinned && converter->edges.storage) Mem_Unlock(converter->edges.storage);
  converter->edgesPinned = 0;
  Buf_ClearArray(&converter->edges);
  Buf_ClearArray(&converter->edgeOrder);
}

// ---- Edges ----------------------------------------------------------------------------------------------

void Cnv_EdgeInit(ScanEdge* edge, const FxPoint* chainFirst, const FxPoint* chainLast) {
  std::memset(edge, 0, sizeof(*edge));
  if (chainFirst->y <= chainLast->y) {
    edge->first = chainFirst;
    edge->last = chainLast;
    edge->step = 1;
  } else {
    edge->first = chainLast;
    edge->last = chainFirst;
    edge->step = -1;
  }
  edge->yTop = edge->first->y;
  edge->yBottom = edge->last->y;
  edge->segment = edge->first;
  edge->x = edge->first->x;
  edge->prevX = edge->x;
}

int32_t Cnv_ScanAddPolygon(ScanConverter* converter, const FxPoint* points, int32_t n) {
  if (n < 1) return 1;
  GrowArray* edges = &converter->edges;
  const int32_t old = edges->count;
  if (converter->edgesPinned || !Buf_ReserveArray(edges, old + n)) {
    edges->count = old;
    return 0;
  }
  ScanEdge* out = static_cast<ScanEdge*>(Mem_Lock(edges->storage)) + old;
  int32_t built = 0;
  auto emit = [&](int32_t a, int32_t b) {
    // Horizontal segments at either end carry no crossing; keep at least one segment.
    while (b - a >= 2 && points[a].y == points[a + 1].y) ++a;
    while (b - a >= 2 && points[b].y == points[b - 1].y) --b;
    Cnv_EdgeInit(&out[built++], &points[a], &points[b]);
  };
  int32_t previousDy = n >= 2 ? Fx_WrapSub(points[1].y, points[0].y) : 0;
  int32_t previousY = Fx_WrapSub(points[0].y, previousDy);
  int32_t chainStart = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t dy = Fx_WrapSub(points[i].y, previousY);
    if ((dy < 0) != (previousDy < 0)) {
      emit(chainStart, i - 1);
      chainStart = i - 1;
    }
    previousDy = dy;
    previousY = points[i].y;
  }
  emit(chainStart, n - 1);
  Mem_Unlock(edges->storage);
  edges->count = old + built;
  return 1;
}

void Cnv_SortByKey(void** records, int32_t n, size_t keyOffset) {
  int32_t h = 1;
  while (h < n / 9) h = 3 * h + 1;
  for (; h >= 1; h /= 3) {
    for (int32_t i = h; i < n; ++i) {
      void* entry = records[i];
      const int32_t key = ReadKey(entry, keyOffset);
      int32_t j = i;
      while (j >= h && ReadKey(records[j - h], keyOffset) > key) {
        records[j] = records[j - h];
        j -= h;
      }
      records[j] = entry;
    }
  }
}

int32_t Cnv_ScanSortEdges(ScanConverter* converter) {
  const int32_t count = converter->edges.count;
  if (converter->edgesPinned) {
    Mem_Unlock(converter->edges.storage);
    converter->edgesPinned = 0;
  }
  if (!Buf_ReserveArray(&converter->edgeOrder, count)) return 0;
  if (count == 0) return 1;
  ScanEdge* edges = static_cast<ScanEdge*>(Mem_Lock(converter->edges.storage));
  converter->edgesPinned = 1;
  ScanEdge** order = static_cast<ScanEdge**>(Mem_Lock(converter->edgeOrder.storage));
  for (int32_t i = 0; i < count; ++i) order[i] = &edges[i];
  Cnv_SortByKey(reinterpret_cast<void**>(order), count, offsetof(ScanEdge, yTop));
  Mem_Unlock(converter->edgeOrder.storage);
  return 1;
}

void Cnv_EdgeAdvance(ScanEdge* edge, Fixed24 y) {
  const FxPoint* const start = edge->segment;
  const FxPoint* next = edge->segment + edge->step;
  while (next->y <= y && next != edge->last) {
    edge->segment = next;
    next += edge->step;
  }
  int32_t newX;
  if (edge->segment == start && edge->segment != edge->first) {
    const int32_t d = Fx_WrapSub(y, edge->prevY);
    int32_t increment;
    if (d == edge->stepDy) {
      increment = edge->stepInc;
    } else {
      increment = MulDiv256(edge->slope, d);
      edge->stepInc = increment;
      edge->stepDy = d;
    }
    newX = Fx_WrapAdd(edge->x, increment);
  } else {
    const FxPoint* seg = edge->segment;
    edge->segDx = Fx_WrapSub(next->x, seg->x);
    edge->segDy = Fx_WrapSub(next->y, seg->y);
    edge->slope = edge->segDy ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(
                                    (static_cast<int64_t>(edge->segDx) * 256) / edge->segDy)))
                              : 0;
    if (seg == edge->first) edge->prevY = y;
    newX = Fx_WrapAdd(seg->x, MulDiv256(edge->slope, Fx_WrapSub(y, seg->y)));
    const int32_t sinceLast = Fx_WrapSub(y, edge->prevY);
    if (static_cast<int64_t>(next->y) >= static_cast<int64_t>(y) + sinceLast) {
      edge->stepInc = MulDiv256(edge->slope, sinceLast);
      edge->stepDy = sinceLast;
    } else {
      edge->stepInc = MulDiv256(edge->slope, Fx_WrapSub(y, seg->y));
      edge->stepDy = Fx_WrapSub(y, seg->y);
    }
  }
  edge->prevX = edge->x;
  edge->x = newX;
  edge->prevY = y;
}

// ---- Active edges -----------------------------------------------------------------------------------------

int32_t Cnv_ScanUpdateActive(ActiveEdgeTable* table, Fixed24 y, Fixed24* nextEvent) {
  while (table->activeCount > 0 && table->byEnd[0]->yBottom <= y) {
    --table->activeCount;
    std::memmove(&table->byEnd[0], &table->byEnd[1], table->activeCount * sizeof(ScanEdge*));
  }
  while (table->nextEdge < table->edgeCount) {
    if (table->activeCount >= CNV_MAX_ACTIVE_EDGES) return 0;
    ScanEdge* e = table->sortedEdges[table->nextEdge];
    if (e->yTop > y) break;
    ++table->nextEdge;
    if (y >= e->yBottom) continue;
    e->segment = e->first;
    Cnv_EdgeAdvance(e, y);
    int32_t at = 0;
    while (at < table->activeCount && table->byEnd[at]->yBottom <= e->yBottom) ++at;
    std::memmove(&table->byEnd[at + 1], &table->byEnd[at], (table->activeCount - at) * sizeof(ScanEdge*));
    table->byEnd[at] = e;
    ++table->activeCount;
  }
  std::memcpy(table->byX, table->byEnd, table->activeCount * sizeof(ScanEdge*));
  const int32_t ending = table->activeCount > 0 ? table->byEnd[0]->yBottom : NO_EVENT;
  const int32_t starting = table->nextEdge < table->edgeCount ? table->sortedEdges[table->nextEdge]->yTop : NO_EVENT;
  *nextEvent = Min(ending, starting);
  return 1;
}

void Cnv_ScanAdvanceActive(ActiveEdgeTable* table, Fixed24 y) {
  ScanEdge** byX = table->byX;
  const int32_t n = table->activeCount;
  int32_t sorted = 1;
  for (int32_t i = 0; i < n; ++i) {
    Cnv_EdgeAdvance(byX[i], y);
    if (i > 0 && byX[i - 1]->x > byX[i]->x) sorted = 0;
  }
  // The sort moves nothing in an order that is already by x (it only moves past greater keys).
  if (!sorted) Cnv_SortByKey(reinterpret_cast<void**>(byX), n, offsetof(ScanEdge, x));
}

// ---- Buffers ----------------------------------------------------------------------------------------------

int32_t Cnv_ScanReserveCoverage(ScanConverter* converter, int32_t width) {
  if (converter->coverageCapacity >= width) return 1;
  void* grown = Mem_Realloc(converter->coverage, width * static_cast<int32_t>(sizeof(uint32_t)));
  if (!grown) return 0;
  converter->coverage = static_cast<uint32_t*>(grown);
  converter->coverageCapacity = width;
  return 1;
}

int32_t Cnv_ScanSizeAccumulator(ScanConverter* converter, const RenderTarget* target) {
  if (target->bytesPerPixel <= 0 || target->stride <= 0) return 0;
  const int32_t entries = target->stride / target->bytesPerPixel;
  void* resized = Mem_Realloc(converter->accumulator, entries * static_cast<int32_t>(sizeof(int32_t)));
  if (!resized) return 0;
  converter->accumulator = static_cast<int32_t*>(resized);
  converter->accumulatorCapacity = entries;
  return 1;
}

// ---- Hooks ------------------------------------------------------------------------------------------------

void Cnv_HookPaintSpan(ScanConverter*, PaintSource* source, int32_t x, int32_t row, const uint32_t* coverage,
                       int32_t count, int32_t xOffset, int32_t yOffset) {
  source->painter->paintSpan(source, x - xOffset, row - yOffset, coverage, count);
}

void Cnv_HookPaintRun(ScanConverter*, PaintSource* source, int32_t x, int32_t row, uint32_t coverage,
                      int32_t count, int32_t xOffset, int32_t yOffset) {
  source->painter->paintRun(source, x - xOffset, row - yOffset, coverage, count);
}

namespace {

// The part [*from, *to) of a span of count entries at row-buffer index at that lies inside the buffer.
void StoreRange(const ScanConverter* converter, int64_t at, int32_t count, int32_t* from, int32_t* to) {
  const int64_t n = count > 0 ? count : 0;
  const int64_t lo = Min64(Max64(-at, 0), n);
  *from = static_cast<int32_t>(lo);
  *to = static_cast<int32_t>(Max64(lo, Min64(static_cast<int64_t>(converter->rowBuffer.count) - at, n)));
}

void NoteStored(ScanConverter* converter, int64_t at, int32_t from, int32_t to) {
  if (from >= to) return;
  converter->rowStoredFrom = Min(converter->rowStoredFrom, static_cast<int32_t>(at + from));
  converter->rowStoredTo = Max(converter->rowStoredTo, static_cast<int32_t>(at + to));
}

}  // namespace

void Cnv_HookStoreSpan(ScanConverter* converter, PaintSource*, int32_t x, int32_t, const uint32_t* coverage,
                       int32_t count, int32_t, int32_t) {
  int32_t* row = converter->rowEntries;
  const int64_t at = static_cast<int64_t>(x) - converter->rowOrigin;
  int32_t from, to;
  StoreRange(converter, at, count, &from, &to);
  for (int32_t i = from; i < to; ++i) row[at + i] = static_cast<int32_t>(coverage[i]);
  NoteStored(converter, at, from, to);
}

void Cnv_HookStoreRun(ScanConverter* converter, PaintSource*, int32_t x, int32_t, uint32_t coverage,
                      int32_t count, int32_t, int32_t) {
  int32_t* row = converter->rowEntries;
  const int64_t at = static_cast<int64_t>(x) - converter->rowOrigin;
  int32_t from, to;
  StoreRange(converter, at, count, &from, &to);
  std::fill(row + at + from, row + at + to, static_cast<int32_t>(coverage));
  NoteStored(converter, at, from, to);
}

// ---- Coverage -----------------------------------------------------------------------------------------------

void Cnv_EdgeCoverage(FillJob* job, Fixed24 xa, Fixed24 xb, int32_t rising, uint32_t alpha, int32_t row,
                      int32_t xOffset, int32_t yOffset) {
  ScanConverter* converter = job->converter;
  if (xb == xa && Frac(xb) == 0) return;
  if (xa >= TruncTo256(xb)) {
    const int32_t f = Frac(static_cast<int32_t>((static_cast<int64_t>(xa) + xb) / 2));
    if (f == 0) return;
    const uint32_t c = static_cast<uint32_t>(rising ? 255 - f : f);
    converter->hookRun(converter, &job->source, FloorDiv256(xa), row, c * alpha / 255, 1, xOffset, yOffset);
    return;
  }
  const int32_t first = FloorDiv256(xa);
  const int32_t count = CeilDiv256(xb) - first;
  if (count <= 1) {
    int32_t c = Frac(xa) == 0 ? 255 : (256 - Frac(xa)) / 2;
    if (!rising) c = 255 - c;
    converter->hookRun(converter, &job->source, first, row, static_cast<uint32_t>(c) * alpha / 255, 1, xOffset,
                       yOffset);
    return;
  }
  if (count > converter->coverageCapacity) return;
  const int64_t s = 65536 / (static_cast<int64_t>(xb) - xa);
  const int64_t h = 256 - Frac(xa);
  const int32_t a16 = static_cast<int32_t>((h * h * s) / 65536);
  uint32_t* coverage = converter->coverage;
  auto put = [&](int32_t i, int64_t v) {
    coverage[i] = static_cast<uint32_t>(Clamp(static_cast<int32_t>(v), 0, 255)) * alpha / 255;
  };
  const int32_t head = static_cast<int32_t>(static_cast<uint32_t>(a16) >> 1);
  put(0, rising ? head : 255 - head);
  for (int32_t k = 1; k <= count - 2; ++k) {
    const int64_t v = a16 + s / 2 + (k - 1) * s;
    put(k, rising ? v : 255 - v);
  }
  int64_t e = Frac(xb);
  if (e == 0) e = 256;
  const int64_t c = (e * e * s / 65536) / 2;
  put(count - 1, rising ? 255 - c : c);
  converter->hookSpan(converter, &job->source, first, row, coverage, count, xOffset, yOffset);
}

void Cnv_PaintAaSpan(FillJob* job, const ScanEdge* s, const ScanEdge* e, uint32_t alpha, int32_t row,
                     Fixed24 xLeft, Fixed24 xRight, int32_t xOffset, int32_t yOffset) {
  int32_t l0, l1, r0, r1;
  if (s->prevX < e->prevX) {
    l0 = Min(s->prevX, s->x), l1 = Max(s->prevX, s->x);
    r0 = Min(e->prevX, e->x), r1 = Max(e->prevX, e->x);
  } else {
    // The edges crossed since the previous scanline.
    l0 = Min(e->prevX, s->x), l1 = Max(e->prevX, s->x);
    r0 = Min(s->prevX, e->x), r1 = Max(s->prevX, e->x);
    alpha >>= 1;
  }
  l0 = Clamp(l0, xLeft, xRight), l1 = Clamp(l1, xLeft, xRight);
  r0 = Clamp(r0, xLeft, xRight), r1 = Clamp(r1, xLeft, xRight);
  if (l1 >= TruncTo256(r0) && r0 < l1) {
    const uint32_t apart = AbsDiff(s->x, e->x) + AbsDiff(s->prevX, e->prevX);
    const uint32_t total = apart + AbsDiff(e->x, e->prevX) + AbsDiff(s->x, s->prevX);
    if (total) alpha = alpha * apart / total;
    const int32_t t = l1;
    l1 = r0;
    r0 = t;
  }
  Cnv_EdgeCoverage(job, l0, l1, 1, alpha, row, xOffset, yOffset);
  const int32_t first = CeilDiv256(l1);
  const int32_t count = FloorDiv256(r0) - first;
  if (count > 0) job->converter->hookRun(job->converter, &job->source, first, row, alpha, count, xOffset, yOffset);
  Cnv_EdgeCoverage(job, r0, r1, 0, alpha, row, xOffset, yOffset);
}

// ---- Sweeps ---------------------------------------------------------------------------------------------------

namespace {

struct Sweep {
  FillJob* job;
  ActiveEdgeTable* table;
  uint32_t alpha;
  int32_t mode;
  int32_t ruleMask;
  int32_t clipX, clipWidth;
  Fixed24 xLeft, xRight;
  int32_t xOffset, yOffset;
  int32_t sumFrom, sumTo;  // the row's sums outside [from, to) are zero
};

void EmitSpan(const Sweep& w, const ScanEdge* s, const ScanEdge* e, Fixed24 y) {
  const int32_t row = FloorDiv256(y);
  if (w.mode == CNV_AA_NONE) {
    const int32_t c0 = Max(w.xLeft, s->x) / 256;
    const int32_t c1 = Min(w.xRight, e->x) / 256;
    if (c0 < c1) {
      PaintSource* source = &w.job->source;
      source->painter->paintRun(source, c0 - w.xOffset, row - w.yOffset, w.alpha, c1 - c0);
    }
    return;
  }
  Cnv_PaintAaSpan(w.job, s, e, w.alpha, row, w.xLeft, w.xRight, w.xOffset, w.yOffset);
}

void EmitScanline(const Sweep& w, Fixed24 y) {
  ScanEdge* const* byX = w.table->byX;
  const int32_t n = w.table->activeCount - 1;
  if (n <= 0) return;
  if (n == 1) {
    EmitSpan(w, byX[0], byX[1], y);
    return;
  }
  int32_t winding = 0, back = 0;
  for (int32_t k = 0; k < n; ++k) {
    winding += byX[k]->step;
    if ((winding & w.ruleMask) == 0) continue;
    if (((byX[k + 1]->step + winding) & w.ruleMask) != 0) {
      --back;
      continue;
    }
    EmitSpan(w, byX[k + back], byX[k + 1], y);
    back = 0;
  }
}

void ClearRow(ScanConverter* converter) {
  std::memset(converter->rowEntries, 0, converter->rowBuffer.count * sizeof(int32_t));
  converter->rowStoredFrom = converter->rowBuffer.count;
  converter->rowStoredTo = 0;
}

// Adds a sub-scanline's coverage to the row's sums and leaves its entries zero for the next one.
// Only the entries stored since the last call can be nonzero; only the clip's columns are ever
// read (the sweep clears the whole buffer once at its start).
void AccumulateRow(Sweep& w) {
  ScanConverter* converter = w.job->converter;
  int32_t* row = converter->rowEntries;
  int32_t* sums = converter->accumulator;
  const int32_t from = Max(converter->rowStoredFrom, 0), to = Min(converter->rowStoredTo, w.clipWidth);
  for (int32_t i = from; i < to; ++i) {
    sums[i] += row[i];
    row[i] = 0;
  }
  if (from < to) {
    w.sumFrom = Min(w.sumFrom, from);
    w.sumTo = Max(w.sumTo, to);
  }
  converter->rowStoredFrom = converter->rowBuffer.count;
  converter->rowStoredTo = 0;
}

void FlushRow(Sweep& w, int32_t row) {
  ScanConverter* converter = w.job->converter;
  PaintSource* source = &w.job->source;
  // Neighbours of equal coverage go to the painter as one run: the painters give every pixel of a
  // run what a run of one would give it. Columns outside the sums' range are zero, so no painted
  // run reaches past it.
  // The sums are never negative: a quarter equals c exactly when the sum is within 4c .. 4c + 3.
  int32_t* sums = converter->accumulator;
  const int32_t from = w.sumFrom, to = w.sumTo;
  for (int32_t i = from; i < to;) {
    const int32_t c = sums[i] / 4;
    const uint32_t low = static_cast<uint32_t>(c) * 4;
    int32_t end = i + 1;
    while (end < to && static_cast<uint32_t>(sums[end]) - low < 4) ++end;
    if (c != 0) {
      source->painter->paintRun(source, w.clipX + i - w.xOffset, row - w.yOffset, static_cast<uint32_t>(c), end - i);
    }
    i = end;
  }
  if (from < to) std::memset(sums + from, 0, static_cast<size_t>(to - from) * sizeof(int32_t));
  w.sumFrom = w.clipWidth;
  w.sumTo = 0;
}

// When every active edge runs straight down (its current segment vertical and met already on the
// scanline before) and the edges are in x order, each scanline until one of those segments ends
// gives what the last one gave. From the row start y, paints the whole rows of that stretch before
// runEnd from one emission, leaves the edges as stepping through each of their scanlines would, and
// returns the first scanline not yet done (y when nothing could be repeated).
Fixed24 RepeatVerticalRows(const Sweep& w, Fixed24 y, Fixed24 runEnd, int32_t sub) {
  ActiveEdgeTable* table = w.table;
  ScanEdge* const* byX = table->byX;
  const int32_t n = table->activeCount;
  Fixed24 limit = runEnd;
  for (int32_t i = 0; i < n; ++i) {
    const ScanEdge* e = byX[i];
    const FxPoint* seg = e->segment;
    const FxPoint* next = seg + e->step;
    if (next->x != seg->x || e->x != seg->x || e->prevX != e->x || e->slope != 0 || e->stepInc != 0) return y;
    if (i > 0 && byX[i - 1]->x > e->x) return y;
    limit = Min(limit, next->y);
  }
  // Whole rows whose every scanline lies before the limit.
  int32_t rows = 0;
  while (static_cast<int64_t>(y) + 256 * (static_cast<int64_t>(rows) + 1) - sub < limit) ++rows;
  if (rows == 0) return y;
  const Fixed24 yLast = y + 256 * rows - sub;
  const int32_t row0 = FloorDiv256(y);
  if (w.mode == CNV_AA_SUBLINES) {
    // Four equal sub-scanlines average to one's coverage: emit it once and paint its runs per row.
    ScanConverter* converter = w.job->converter;
    PaintSource* source = &w.job->source;
    EmitScanline(w, y);
    int32_t* entries = converter->rowEntries;
    int32_t* runEnds = converter->accumulator;  // zero between rows; borrowed for the run list
    uint32_t* runCoverage = converter->coverage;
    int32_t runs = 0;
    for (int32_t i = 0; i < w.clipWidth;) {
      const int32_t c = entries[i];
      int32_t end = i + 1;
      while (end < w.clipWidth && entries[end] == c) ++end;
      runEnds[runs] = end;
      runCoverage[runs++] = static_cast<uint32_t>(c);
      for (; i < end; ++i) entries[i] = 0;
    }
    converter->rowStoredFrom = converter->rowBuffer.count;
    converter->rowStoredTo = 0;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t k = 0, start = 0; k < runs; start = runEnds[k++]) {
        if (runCoverage[k] == 0) continue;
        source->painter->paintRun(source, w.clipX + start - w.xOffset, row0 + r - w.yOffset, runCoverage[k],
                                  runEnds[k] - start);
      }
    }
    std::memset(runEnds, 0, runs * sizeof(int32_t));
  } else {
    for (int32_t r = 0; r < rows; ++r) EmitScanline(w, y + 256 * r);
  }
  // The state the skipped steps leave: x kept, the last step's y and its cached increment.
  const int32_t stepsTaken = 256 * rows / sub;
  for (int32_t i = 0; i < n; ++i) {
    ScanEdge* e = byX[i];
    if (e->segment == e->first) {
      e->stepDy = 0;
    } else {
      const int32_t d = stepsTaken >= 2 ? sub : Fx_WrapSub(yLast, e->prevY);
      if (d != e->stepDy) e->stepDy = d;
    }
    e->stepInc = 0;
    e->prevY = yLast;
  }
  return y + 256 * rows;
}

// An anti-aliased scanline at y paints the strip from y to y + sub into its row (a whole row for
// edge coverage, a quarter of one for sub-scanlines), so the edges' ranges must span that strip:
// each active edge steps to the strip's last unit (or its own end, where a chain turns and a
// further step would run past the turning point). The last unit rather than the strip's end, which
// belongs to the next strip: a horizontal piece of a chain lying on it must not be crossed yet.
// Taking the strip above y instead would put every sloped edge a strip below where the shape's
// horizontal edges and its true outline are.
void AdvanceToStripEnd(ActiveEdgeTable* table, Fixed24 y, int32_t sub) {
  ScanEdge** byX = table->byX;
  const int32_t n = table->activeCount;
  const Fixed24 stripEnd = y > INT32_MAX - sub ? INT32_MAX : y + sub - 1;
  int32_t sorted = 1;
  for (int32_t i = 0; i < n; ++i) {
    Cnv_EdgeAdvance(byX[i], Min(stripEnd, byX[i]->yBottom));
    if (i > 0 && byX[i - 1]->x > byX[i]->x) sorted = 0;
  }
  if (!sorted) Cnv_SortByKey(reinterpret_cast<void**>(byX), n, offsetof(ScanEdge, x));
}

int32_t RunSweep(Sweep& w, const Rect* clip) {
  ScanConverter* converter = w.job->converter;
  ActiveEdgeTable* table = &converter->active;
  w.table = table;
  const int32_t sub = w.mode == CNV_AA_SUBLINES ? 64 : 256;
  const Fixed24 yTop = clip->y * 256, yEnd = (clip->y + clip->height) * 256;
  w.xLeft = clip->x * 256;
  w.xRight = (clip->x + clip->width) * 256;
  w.clipX = clip->x;
  w.clipWidth = clip->width;
  w.sumFrom = clip->width;
  w.sumTo = 0;
  void* order = nullptr;
  table->edgeCount = Buf_LockArray(&converter->edgeOrder, 0, &order);
  table->sortedEdges = static_cast<ScanEdge**>(order);
  table->activeCount = 0;
  table->nextEdge = 0;
  auto unpin = [&]() {
    if (order) Mem_Unlock(converter->edgeOrder.storage);
    table->sortedEdges = nullptr;
  };
  Fixed24 nextEvent = 0;
  if (!Cnv_ScanUpdateActive(table, yTop - sub, &nextEvent)) {
    unpin();
    return CNV_SCAN_EDGE_LIMIT;
  }
  if (yTop >= yEnd || clip->width <= 0) {
    unpin();
    return 0;
  }
  nextEvent = INT32_MIN;
  if (w.mode == CNV_AA_SUBLINES) ClearRow(converter);
  int32_t result = 0;
  Fixed24 y = yTop;
  while (y < yEnd) {
    if (nextEvent <= y && !Cnv_ScanUpdateActive(table, y, &nextEvent)) {
      result = CNV_SCAN_EDGE_LIMIT;
      break;
    }
    if (table->edgeCount == 0 || table->activeCount == 0) {
      y += sub;
      continue;
    }
    Fixed24 runEnd = Min(table->byEnd[0]->yBottom, yEnd);
    if (table->nextEdge < table->edgeCount) runEnd = Min(runEnd, table->sortedEdges[table->nextEdge]->yTop);
    for (; y < runEnd; y += sub) {
      if (Frac(y) == 0) {
        y = RepeatVerticalRows(w, y, runEnd, sub);
        if (y >= runEnd) break;
      }
      if (w.mode != CNV_AA_NONE)
        AdvanceToStripEnd(table, y, sub);
      else
        Cnv_ScanAdvanceActive(table, y);
      EmitScanline(w, y);
      if (w.mode == CNV_AA_SUBLINES) {
        AccumulateRow(w);
        if (Frac(y + sub) == 0) FlushRow(w, FloorDiv256(y));
      }
    }
    if (w.mode == CNV_AA_SUBLINES && Frac(y) != 0 && y < yEnd) {
      // The run ended inside a row: carry on in the same row when edges remain.
      if (!Cnv_ScanUpdateActive(table, y, &nextEvent)) {
        result = CNV_SCAN_MIDROW_LIMIT;
        break;
      }
      if (table->activeCount == 0) FlushRow(w, FloorDiv256(y));
    }
  }
  unpin();
  return result;
}

int32_t SweepMode(FillJob* job, int32_t mode, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                  int32_t yOffset) {
  Sweep w{job, nullptr, static_cast<uint32_t>(Clamp(alpha, 0, 255)), mode, ruleMask, 0, 0, 0, 0, xOffset, yOffset, 0, 0};
  return RunSweep(w, clip);
}

}  // namespace

int32_t Cnv_SweepAliased(FillJob* job, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                         int32_t yOffset) {
  return SweepMode(job, CNV_AA_NONE, alpha, clip, ruleMask, xOffset, yOffset);
}

int32_t Cnv_SweepEdgeAa(FillJob* job, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                        int32_t yOffset) {
  return SweepMode(job, CNV_AA_EDGE, alpha, clip, ruleMask, xOffset, yOffset);
}

int32_t Cnv_SweepSublines(FillJob* job, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                          int32_t yOffset) {
  ScanConverter* converter = job->converter;
  if (clip->width > converter->accumulatorCapacity) return CNV_SCAN_NO_MEMORY;
  if (clip->width > 0) {
    if (converter->rowBuffer.count < clip->width && !Buf_ReserveArray(&converter->rowBuffer, clip->width)) {
      return CNV_SCAN_NO_MEMORY;
    }
    std::memset(converter->accumulator, 0, converter->accumulatorCapacity * sizeof(int32_t));
  }
  converter->rowOrigin = clip->x;
  if (converter->rowBuffer.count == 0) return SweepMode(job, CNV_AA_SUBLINES, alpha, clip, ruleMask, xOffset, yOffset);
  converter->rowEntries = static_cast<int32_t*>(Mem_Lock(converter->rowBuffer.storage));
  const int32_t result = SweepMode(job, CNV_AA_SUBLINES, alpha, clip, ruleMask, xOffset, yOffset);
  Mem_Unlock(converter->rowBuffer.storage);
  converter->rowEntries = nullptr;
  return result;
}

int32_t Cnv_ScanRender(FillJob* job, CanvasPaint* paint, RenderTarget* target, RenderTarget* paintTarget,
                       int32_t xOffset, int32_t yOffset) {
  ScanConverter* converter = job->converter;
  if (!Cnv_ScanReserveCoverage(converter, target->clip.width)) return CNV_SCAN_NO_MEMORY;
  if (!Cnv_ScanSizeAccumulator(converter, target)) return CNV_SCAN_NO_MEMORY;
  RenderTarget* setupTarget = paintTarget ? paintTarget : target;
  if (!paintTarget) xOffset = yOffset = 0;
  if (!Cnv_SetupPaint(job, paint, setupTarget)) return CNV_SCAN_NO_MEMORY;
  int32_t result = 0;
  switch (paint->aaMode) {
    case CNV_AA_NONE:
      converter->hookSpan = nullptr;
      converter->hookRun = nullptr;
      result = Cnv_SweepAliased(job, paint->opacity, &target->clip, paint->ruleMask, xOffset, yOffset);
      break;
    case CNV_AA_EDGE:
      converter->hookSpan = Cnv_HookPaintSpan;
      converter->hookRun = Cnv_HookPaintRun;
      result = Cnv_SweepEdgeAa(job, paint->opacity, &target->clip, paint->ruleMask, xOffset, yOffset);
      break;
    case CNV_AA_SUBLINES:
      converter->hookSpan = Cnv_HookStoreSpan;
      converter->hookRun = Cnv_HookStoreRun;
      result = Cnv_SweepSublines(job, paint->opacity, &target->clip, paint->ruleMask, xOffset, yOffset);
      break;
    default:
      break;
  }
  Cnv_ReleasePaint(job, paint);
  return result;
}
