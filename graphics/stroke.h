// The stroker: offset vectors, joins and caps made during the path walk, the outline polygons of
// walked subpaths and the dash stage.
//
// All geometry is in user space; the transform's scale only decides how finely round joins and
// caps are divided. An open subpath becomes one polygon (out along one side, the end cap, back
// along the other side, the start cap), a closed one two polygons of opposite direction, filled
// together under the non-zero rule.
#pragma once

#include <cstdint>

#include "graphics/path_walk.h"

// Segment and subpath steps of the walk.
int32_t Strk_StartSubpath(StrokerState* state, FxPoint point);
int32_t Strk_MoveTo(StrokerState* state, const int32_t* words, int32_t count);
// A move that starts the subpath at the subpath start point for a command that is not a move.
int32_t Strk_ImplicitMoveTo(StrokerState* state);
int32_t Strk_LineList(StrokerState* state, const int32_t* words, int32_t count);
int32_t Strk_LineTo(StrokerState* state, FxPoint point);
int32_t Strk_EndCap(StrokerState* state);
int32_t Strk_CloseJoin(StrokerState* state);

int32_t Strk_MiterVector(FxPoint previousNormal, FxPoint normal, Fixed24 miterLimit, FxPoint* out);
int32_t Strk_RoundJoinSteps(const StrokerState* state, FxPoint previousNormal, FxPoint normal);
int32_t Strk_CapSteps(const StrokerState* state);
// The n - 1 vectors between a and b by bisection into out[1 .. n - 1] (out[0] = a, out[n] = b).
void Strk_FanVectors(FxPoint a, FxPoint b, int32_t n, FxPoint* out);
// Writes the fan records (R_i, corner) of a join into the open subpath.
int32_t Strk_FillFan(StrokerState* state, FxPoint a, FxPoint b, int32_t n, FxPoint corner);
// Appends the fan records {corner, R_i} after a complete record (the close join).
int32_t Strk_AppendFan(StrokerState* state, FxPoint a, FxPoint b, int32_t n, FxPoint corner);

// Outline polygons (PATH_CMD_LINETO) of the walked subpaths of a range.
int32_t Strk_Outline(PathIterator* source, PathBuilder* output, const StrokeSettings* settings);

// Replaces the walked range of path by its dashes; 0, or -6 when out of memory.
int32_t Strk_DashPath(const StrokeStyle* style, PathRecord* path, PathRange* range);
int32_t Strk_DashSubpath(const OffsetRecord* records, int32_t count, const Fixed24* dashes, int32_t dashCount,
                         Fixed24 dashOffset, PathBuilder* output);
// Drops the cap records at both ends; gives the first kept index and the kept count.
int32_t Strk_TrimRepeats(const OffsetRecord* records, int32_t count, int32_t* first);
struct DashPosition {
  int32_t index;     // pattern entry
  int32_t phase;     // even: on, odd: off
  Fixed24 distance;  // into the entry
};
void Strk_DashStart(const Fixed24* dashes, int32_t dashCount, Fixed24 dashOffset, DashPosition* out);
Fixed24 Strk_SegmentLength(const OffsetRecord* a, const OffsetRecord* b);
// Where a distance along the subpath ends, from segment `segment` at `used` into it: sets the
// segment and the distance into it; 0, or -9 when the subpath ends first.
int32_t Strk_DashAdvance(const OffsetRecord* records, int32_t count, int32_t* segment, Fixed24* used,
                         Fixed24 distance);
OffsetRecord Strk_DashPointOnSegment(const OffsetRecord* records, int32_t segment, Fixed24 distance, int32_t isEnd);
int32_t Strk_AppendRecords(PathBuilder* output, const OffsetRecord* records, int32_t count);
