// The scan converter: turns the flattened device polygons of a canvas fill or stroke into
// horizontal spans with a coverage value and hands each span to the current paint's span painter.
//
// Coordinates are signed 24.8 device values (256 = one pixel); coverage is 0..255. Three
// anti-aliasing modes: CNV_AA_NONE paints whole pixels sampled at each row's top; CNV_AA_EDGE
// paints an analytic coverage where an edge crosses a scanline; CNV_AA_SUBLINES runs the edge
// coverage on four sub-scanlines per row and paints their average. Polygons are cut into y-monotone
// edges (chains of points) that point into the caller's point storage, which must stay in place
// until the render returns. At most CNV_MAX_ACTIVE_EDGES edges may cross one scanline: a fill that
// needs more stops there, keeps what it painted above, and reports CNV_SCAN_EDGE_LIMIT.
//
// Per fill: Cnv_ScanClearEdges; Cnv_ScanAddPolygon per polygon (the point list ends at its start);
// Cnv_ScanSortEdges; Cnv_ScanRender per clip target; Cnv_ScanClearEdges again when done (edges stay
// pinned from the sort on). No allocation inside a sweep. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/rec_array.h"
#include "foundation/containers/tree.h"
#include "graphics/fx_math.h"
#include "graphics/gradient_ramp.h"
#include "graphics/paint_source.h"

constexpr int32_t CNV_MAX_ACTIVE_EDGES = 128;
constexpr int32_t CNV_COVERAGE_INITIAL = 240;
// Results of Cnv_ScanRender besides 0: the active-edge limit met in the middle of a mode-2 row,
// the limit met elsewhere, and a buffer or paint that could not be set up (nothing painted).
constexpr int32_t CNV_SCAN_MIDROW_LIMIT = -1;
constexpr int32_t CNV_SCAN_EDGE_LIMIT = -2;
constexpr int32_t CNV_SCAN_NO_MEMORY = -6;

// One y-monotone chain of consecutive polygon points.
struct ScanEdge {
  const FxPoint* first;  // the end with the smaller y, where the walk starts
  const FxPoint* last;   // the other end
  int32_t step;          // walking direction through the points and winding: +1 downward in point order
  Fixed24 yTop;          // first->y
  Fixed24 yBottom;       // last->y
  Fixed24 x;             // x at the last scanline advanced to
  Fixed24 prevX;         // x before the last advance
  Fixed24 prevY;         // scanline of the last advance
  int32_t slope;         // dx * 256 / dy of the current segment (0 when horizontal)
  Fixed24 stepInc;       // cached x increment ...
  Fixed24 stepDy;        // ... for this y step
  const FxPoint* segment;  // start point of the current segment
  Fixed24 segDx;           // the current segment's vector
  Fixed24 segDy;
};

struct ActiveEdgeTable {
  ScanEdge* byEnd[CNV_MAX_ACTIVE_EDGES];  // active edges by yBottom, smallest first
  ScanEdge* byX[CNV_MAX_ACTIVE_EDGES];    // the same edges by current x
  int32_t activeCount;
  ScanEdge** sortedEdges;  // the edge order (pinned while a sweep runs)
  int32_t edgeCount;
  int32_t nextEdge;  // first edge of the order not yet examined
};

struct ScanConverter;
struct FillJob;

typedef void (*ScanSpanHook)(ScanConverter* converter, PaintSource* source, int32_t x, int32_t row,
                             const uint32_t* coverage, int32_t count, int32_t xOffset, int32_t yOffset);
typedef void (*ScanRunHook)(ScanConverter* converter, PaintSource* source, int32_t x, int32_t row,
                            uint32_t coverage, int32_t count, int32_t xOffset, int32_t yOffset);

struct ScanConverter {
  GrowArray edges;       // ScanEdge
  GrowArray edgeOrder;   // ScanEdge*, sorted by yTop
  ActiveEdgeTable active;
  GrowArray rowBuffer;   // int32_t per clip column (sub-scanline coverage)
  int32_t rowOrigin;     // device column of rowBuffer[0]
  int32_t* rowEntries;   // rowBuffer's entries, pinned while a mode-2 sweep runs
  int32_t rowStoredFrom;  // the entries [from, to) stored since the row was last added up
  int32_t rowStoredTo;
  int32_t* accumulator;  // per column sums of a row's sub-scanlines
  int32_t accumulatorCapacity;
  uint32_t* coverage;    // edge coverage of one span
  int32_t coverageCapacity;
  RampCache rampCache;
  ScanSpanHook hookSpan;
  ScanRunHook hookRun;
  int32_t edgesPinned;  // 1 from Cnv_ScanSortEdges until Cnv_ScanClearEdges
};

// One fill handed to Cnv_ScanRender.
struct FillJob {
  ScanConverter* converter;
  PaintSource source;      // filled by the paint set-up
  ArenaHandle rampEntry;   // gradient ramp entry in use, 0 when none
  MemHandle rampPage;      // its pinned page
};

// 1, or 0 with nothing left allocated. The tree holds the ramp cache.
int32_t Cnv_ScanInit(ScanConverter* converter, Tree* tree, PixelFormatTable* pixelFormats);
void Cnv_ScanFree(ScanConverter* converter);
// Unpins the edges and empties the edge arrays.
void Cnv_ScanClearEdges(ScanConverter* converter);
int32_t Cnv_ScanAddPolygon(ScanConverter* converter, const FxPoint* points, int32_t n);
int32_t Cnv_ScanSortEdges(ScanConverter* converter);
// Shell sort of record pointers by the signed 32-bit key at keyOffset.
void Cnv_SortByKey(void** records, int32_t n, size_t keyOffset);
int32_t Cnv_ScanUpdateActive(ActiveEdgeTable* table, Fixed24 y, Fixed24* nextEvent);
void Cnv_ScanAdvanceActive(ActiveEdgeTable* table, Fixed24 y);
void Cnv_EdgeInit(ScanEdge* edge, const FxPoint* chainFirst, const FxPoint* chainLast);
void Cnv_EdgeAdvance(ScanEdge* edge, Fixed24 y);

int32_t Cnv_ScanReserveCoverage(ScanConverter* converter, int32_t width);
int32_t Cnv_ScanSizeAccumulator(ScanConverter* converter, const RenderTarget* target);
// 0, CNV_SCAN_MIDROW_LIMIT, CNV_SCAN_EDGE_LIMIT or CNV_SCAN_NO_MEMORY. With a paint target the
// paint is set up on it and pixels move by (-xOffset, -yOffset); otherwise both offsets are 0.
int32_t Cnv_ScanRender(FillJob* job, CanvasPaint* paint, RenderTarget* target, RenderTarget* paintTarget,
                       int32_t xOffset, int32_t yOffset);

// The sweeps (called by Cnv_ScanRender with the hooks set).
int32_t Cnv_SweepAliased(FillJob* job, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                         int32_t yOffset);
int32_t Cnv_SweepEdgeAa(FillJob* job, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                        int32_t yOffset);
int32_t Cnv_SweepSublines(FillJob* job, int32_t alpha, const Rect* clip, int32_t ruleMask, int32_t xOffset,
                          int32_t yOffset);
void Cnv_PaintAaSpan(FillJob* job, const ScanEdge* s, const ScanEdge* e, uint32_t alpha, int32_t row,
                     Fixed24 xLeft, Fixed24 xRight, int32_t xOffset, int32_t yOffset);
void Cnv_EdgeCoverage(FillJob* job, Fixed24 xa, Fixed24 xb, int32_t rising, uint32_t alpha, int32_t row,
                      int32_t xOffset, int32_t yOffset);

void Cnv_HookPaintSpan(ScanConverter* converter, PaintSource* source, int32_t x, int32_t row,
                       const uint32_t* coverage, int32_t count, int32_t xOffset, int32_t yOffset);
void Cnv_HookPaintRun(ScanConverter* converter, PaintSource* source, int32_t x, int32_t row, uint32_t coverage,
                      int32_t count, int32_t xOffset, int32_t yOffset);
void Cnv_HookStoreSpan(ScanConverter* converter, PaintSource* source, int32_t x, int32_t row,
                       const uint32_t* coverage, int32_t count, int32_t xOffset, int32_t yOffset);
void Cnv_HookStoreRun(ScanConverter* converter, PaintSource* source, int32_t x, int32_t row, uint32_t coverage,
                      int32_t count, int32_t xOffset, int32_t yOffset);
