// The path walk: turns a range of path commands into flattened subpaths of offset records, from
// which the fill polygons and the stroke outline are taken and moved into device space.
//
// Every curve becomes straight pieces (at most 2^depth per segment, by midpoint subdivision with
// the left half first); arcs are built only as quarters of an axis-aligned ellipse. Each output
// subpath (PATH_CMD_SUBPATH) is a list of OffsetRecords {x, y, vx, vy}: a point and the offset
// vector the stroker moves it by at half the line width. The joins and caps of the stroker
// (stroke.h) are made during the walk.
#pragma once

#include <cstdint>

#include "graphics/fx_matrix.h"
#include "graphics/path.h"

constexpr Fixed24 PATH_FLATNESS = 512;  // 2.0 device pixels
constexpr int32_t PATH_DEPTH = 6;       // at most 64 pieces per curve segment
// The segment vector of a walk that only fills.
constexpr int32_t PATH_NO_VECTOR = 0x7FFFFFFF;

constexpr int32_t STROKE_JOIN_MITER = 0;
constexpr int32_t STROKE_JOIN_BEVEL = 1;
constexpr int32_t STROKE_JOIN_ROUND = 2;
constexpr int32_t STROKE_CAP_BUTT = 0;
constexpr int32_t STROKE_CAP_SQUARE = 1;
constexpr int32_t STROKE_CAP_ROUND = 2;

struct OffsetRecord {
  Fixed24 x;
  Fixed24 y;
  Fixed24 vx;
  Fixed24 vy;
};
constexpr int32_t OFFSET_RECORD_WORDS = 4;

// The line settings of a canvas state, four consecutive words.
struct StrokeSettings {
  Fixed24 lineWidth;   // default 256
  Fixed24 miterLimit;  // default 2560
  int32_t lineJoin;    // STROKE_JOIN_*
  int32_t lineCap;     // STROKE_CAP_*
};

// What the render pipeline hands to the walk and the outline: the line settings and a dash list
// (none for canvas strokes).
struct StrokeStyle {
  StrokeSettings line;
  const Fixed24* dashes;
  int32_t dashCount;
  Fixed24 dashOffset;
};

// The flattening limits the rasteriser fixes at start-up.
struct FlattenLimits {
  Fixed24 flatness;
  int32_t depth;
};

struct WalkParams {
  const FlattenLimits* limits;
  const FxMatrix* matrix;  // null: identity
  int32_t stroke;
};

struct StrokerState {
  const WalkParams* params;
  PathBuilder* output;
  PathIterator* source;
  const StrokeSettings* settings;
  int32_t subpathOpen;
  int32_t segmentMode;  // 0 before the first piece of a curve, 1 inside one, 2 after one
  FxPoint start;
  FxPoint current;
  FxPoint lastEmitted;
  FxPoint normal;  // (0, 0) before the subpath's first segment
  PathReserve reserve;
  int32_t capRecords;       // start-cap placeholder records of the open output subpath
  int32_t lastCurveCommand; // index of the command whose Bezier curve ended last, -1 none
  FxPoint lastControl;      // that curve's last control point
};

int32_t Strk_WalkPath(const WalkParams* params, const StrokeSettings* settings, PathIterator* source,
                      PathBuilder* output);
int32_t Strk_FillPolygons(PathIterator* source, PathBuilder* output);
int32_t Strk_TransformPolygons(const WalkParams* params, PathIterator* source, PathBuilder* output);

// Curve steps of the walk.
int32_t Strk_Cubic(StrokerState* state, const int32_t* words, int32_t count);
int32_t Strk_Quad(StrokerState* state, const int32_t* words, int32_t count);
int32_t Strk_SmoothCubic(StrokerState* state, const int32_t* words, int32_t count);
int32_t Strk_SmoothQuad(StrokerState* state, const int32_t* words, int32_t count);
int32_t Strk_Arc(StrokerState* state, const int32_t* words);
int32_t Strk_QuarterArc(StrokerState* state, FxPoint start, FxPoint end, int32_t sweep);
int32_t Strk_SplitCubic(StrokerState* state, FxPoint p0, FxPoint p1, FxPoint p2, FxPoint p3, int32_t levels);
int32_t Strk_SplitQuad(StrokerState* state, FxPoint p0, FxPoint p1, FxPoint p2, int32_t levels);
int32_t Strk_SubdivisionLevels(const StrokerState* state, const FxPoint* points, int32_t n);
int32_t Strk_BeginCurve(StrokerState* state, int32_t segments, int32_t perSegment);
int32_t Strk_EndCurve(StrokerState* state, FxPoint finalPoint);
int32_t Strk_CurvePoint(StrokerState* state, FxPoint point);
FxPoint Strk_ResolvePoint(const StrokerState* state, const PathCommand* command, FxPoint point);

// Writes words to the open output subpath: into the reserve while one is active, else appended.
int32_t Strk_Write(StrokerState* state, const int32_t* words, int32_t n);
inline int32_t Strk_WritePair(StrokerState* state, FxPoint a, FxPoint b) {
  const int32_t words[4] = {a.x, a.y, b.x, b.y};
  return Strk_Write(state, words, 4);
}
