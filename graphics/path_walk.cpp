#include "graphics/path_walk.h"

#include "graphics/stroke.h"

namespace {

constexpr FxPoint NO_VECTOR{PATH_NO_VECTOR, PATH_NO_VECTOR};

FxPoint Half(FxPoint a, FxPoint b) { return FxPoint{Fx_WrapAdd(a.x, b.x) / 2, Fx_WrapAdd(a.y, b.y) / 2}; }

// (a + 2b + c) / 4 per component.
FxPoint Quarter(FxPoint a, FxPoint b, FxPoint c) {
  return FxPoint{Fx_WrapAdd(Fx_WrapAdd(a.x, Fx_Shl(b.x, 1)), c.x) / 4,
                 Fx_WrapAdd(Fx_WrapAdd(a.y, Fx_Shl(b.y, 1)), c.y) / 4};
}

// (a + 3b + 3c + d) / 8 per component.
FxPoint Eighth(FxPoint a, FxPoint b, FxPoint c, FxPoint d) {
  auto one = [](int32_t p, int32_t q, int32_t r, int32_t s) {
    return Fx_WrapAdd(Fx_WrapAdd(p, Fx_WrapMul(3, q)), Fx_WrapAdd(Fx_WrapMul(3, r), s)) / 8;
  };
  return FxPoint{one(a.x, b.x, c.x, d.x), one(a.y, b.y, c.y, d.y)};
}

FxPoint WordsPoint(const int32_t* words) { return FxPoint{words[0], words[1]}; }

// Records the last control point of a Bezier segment for the smooth kinds that may follow.
void RememberControl(StrokerState* state, FxPoint control) {
  state->lastCurveCommand = state->source->index;
  state->lastControl = control;
}

// The first control point of a smooth segment: the reflection of the previous control point when
// a curve ended directly before, else the current point.
FxPoint SmoothControl(const StrokerState* state) {
  const int32_t index = state->source->index;
  if (state->lastCurveCommand >= 0 && (state->lastCurveCommand == index || state->lastCurveCommand == index - 1))
    return Fx_Reflect(state->current, state->lastControl);
  return state->current;
}

// Records per segment and the shared frame of every curve command.
using SegmentStep = int32_t (*)(StrokerState* state, const PathCommand* command, const int32_t* words);

int32_t CubicSegment(StrokerState* state, const PathCommand* command, const int32_t* words) {
  const FxPoint p[4] = {state->current, Strk_ResolvePoint(state, command, WordsPoint(words)),
                        Strk_ResolvePoint(state, command, WordsPoint(words + 2)),
                        Strk_ResolvePoint(state, command, WordsPoint(words + 4))};
  RememberControl(state, p[2]);
  return Strk_SplitCubic(state, p[0], p[1], p[2], p[3], Strk_SubdivisionLevels(state, p, 4));
}

int32_t SmoothCubicSegment(StrokerState* state, const PathCommand* command, const int32_t* words) {
  const FxPoint p[4] = {state->current, SmoothControl(state), Strk_ResolvePoint(state, command, WordsPoint(words)),
                        Strk_ResolvePoint(state, command, WordsPoint(words + 2))};
  RememberControl(state, p[2]);
  return Strk_SplitCubic(state, p[0], p[1], p[2], p[3], Strk_SubdivisionLevels(state, p, 4));
}

int32_t QuadSegment(StrokerState* state, const PathCommand* command, const int32_t* words) {
  const FxPoint p[3] = {state->current, Strk_ResolvePoint(state, command, WordsPoint(words)),
                        Strk_ResolvePoint(state, command, WordsPoint(words + 2))};
  RememberControl(state, p[1]);
  return Strk_SplitQuad(state, p[0], p[1], p[2], Strk_SubdivisionLevels(state, p, 3));
}

int32_t SmoothQuadSegment(StrokerState* state, const PathCommand* command, const int32_t* words) {
  const FxPoint p[3] = {state->current, SmoothControl(state), Strk_ResolvePoint(state, command, WordsPoint(words))};
  RememberControl(state, p[1]);
  return Strk_SplitQuad(state, p[0], p[1], p[2], Strk_SubdivisionLevels(state, p, 3));
}

int32_t ArcSegment(StrokerState* state, const PathCommand* command, const int32_t* words) {
  int32_t resolved[7];
  for (int32_t i = 0; i < 7; ++i) resolved[i] = words[i];
  const FxPoint end = Strk_ResolvePoint(state, command, WordsPoint(words + 5));
  resolved[5] = end.x;
  resolved[6] = end.y;
  return Strk_Arc(state, resolved);
}

int32_t CurveCommand(StrokerState* state, const PathCommand* command, const int32_t* words, int32_t segmentWords,
                     int32_t perSegment, SegmentStep step) {
  const int32_t count = static_cast<int32_t>(command->count);
  if (count % segmentWords != 0) return -8;
  const int32_t segments = count / segmentWords;
  int32_t result = Strk_BeginCurve(state, segments, perSegment);
  if (result != 0) return result;
  int32_t counted = 0;
  FxPoint finalPoint = state->current;
  for (int32_t s = 0; s < segments; ++s) {
    const int32_t r = step(state, command, words + s * segmentWords);
    if (r == -5) continue;
    if (r != 0) {
      result = r;
      break;
    }
    state->current = state->lastEmitted;
    finalPoint = state->current;
    ++counted;
  }
  int32_t endResult = 0;
  if (counted > 0) {
    endResult = Strk_EndCurve(state, finalPoint);
  } else {
    Path_Commit(state->output, &state->reserve);
  }
  return Fx_MergeResult(result, endResult);
}

int32_t CloseCommand(StrokerState* state) {
  int32_t r = Strk_LineTo(state, state->start);
  if (r != 0) return r;
  r = Strk_Write(state, &state->normal.x, 1);
  if (r == 0) r = Strk_Write(state, &state->normal.y, 1);
  if (r != 0) return r;
  r = Strk_CloseJoin(state);
  state->subpathOpen = 0;
  return r;
}

int32_t WalkCommand(StrokerState* state, const PathCommand* command, const int32_t* words) {
  const int32_t count = static_cast<int32_t>(command->count);
  switch (command->kind) {
    case PATH_CMD_MOVETO:
      return Strk_MoveTo(state, words, count);
    case PATH_CMD_CLOSE:
      return count != 0 ? -8 : CloseCommand(state);
    case PATH_CMD_LINETO:
      return Strk_LineList(state, words, count);
    case PATH_CMD_HLINETO:
    case PATH_CMD_VLINETO:
      for (int32_t i = 0; i < count; ++i) {
        FxPoint p = state->current;
        const int32_t base = (command->flags & PATH_FLAG_RELATIVE) ? 0 : 1;
        if (command->kind == PATH_CMD_HLINETO) p.x = base ? words[i] : Fx_WrapAdd(p.x, words[i]);
        else p.y = base ? words[i] : Fx_WrapAdd(p.y, words[i]);
        const int32_t r = Strk_LineTo(state, p);
        if (r != 0) return r;
      }
      return 0;
    case PATH_CMD_CUBIC:
      return Strk_Cubic(state, words, count);
    case PATH_CMD_SMOOTH_CUBIC:
      return Strk_SmoothCubic(state, words, count);
    case PATH_CMD_QUAD:
      return Strk_Quad(state, words, count);
    case PATH_CMD_SMOOTH_QUAD:
      return Strk_SmoothQuad(state, words, count);
    case PATH_CMD_ARC:
      return CurveCommand(state, command, words, 7, 3, ArcSegment);
    default:
      return -8;
  }
}

}  // namespace

int32_t Strk_Write(StrokerState* state, const int32_t* words, int32_t n) {
  PathReserve* reserve = &state->reserve;
  if (reserve->address) {
    // The reserve holds every record a command can produce; running out is an internal fault.
    if (reserve->written + n > reserve->reserved) return -1;
    for (int32_t i = 0; i < n; ++i) Path_ReserveWrite(reserve, words[i]);
    return 0;
  }
  return Path_AddWords(state->output, words, n);
}

FxPoint Strk_ResolvePoint(const StrokerState* state, const PathCommand* command, FxPoint point) {
  if (command->flags & PATH_FLAG_RELATIVE) return Fx_VecAdd(point, state->current);
  return point;
}

int32_t Strk_SubdivisionLevels(const StrokerState* state, const FxPoint* points, int32_t n) {
  FxPoint device[4];
  const FxPoint* p = points;
  if (state->params->matrix) {
    Fx_TransformPoints(state->params->matrix, points, device, n, 1);
    p = device;
  }
  // Only vertical travel counts (the sum is kept in 64 bits so that it cannot wrap).
  int64_t s = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int64_t d = static_cast<int64_t>(p[i + 1].y) - p[i].y;
    s += d < 0 ? -d : d;
  }
  int32_t levels = 0;
  while (s >= state->params->limits->flatness) {
    s /= 2;
    ++levels;
  }
  return levels < state->params->limits->depth ? levels : state->params->limits->depth;
}

int32_t Strk_SplitCubic(StrokerState* state, FxPoint p0, FxPoint p1, FxPoint p2, FxPoint p3, int32_t levels) {
  if (levels <= 0) return Strk_CurvePoint(state, p3);
  const FxPoint m = Eighth(p0, p1, p2, p3);
  const int32_t r = Strk_SplitCubic(state, p0, Half(p0, p1), Quarter(p0, p1, p2), m, levels - 1);
  if (r != 0) return r;
  return Strk_SplitCubic(state, m, Quarter(p1, p2, p3), Half(p2, p3), p3, levels - 1);
}

int32_t Strk_SplitQuad(StrokerState* state, FxPoint p0, FxPoint p1, FxPoint p2, int32_t levels) {
  if (levels <= 0) return Strk_CurvePoint(state, p2);
  const FxPoint m = Quarter(p0, p1, p2);
  const int32_t r = Strk_SplitQuad(state, p0, Half(p0, p1), m, levels - 1);
  if (r != 0) return r;
  return Strk_SplitQuad(state, m, Half(p1, p2), p2, levels - 1);
}

int32_t Strk_QuarterArc(StrokerState* state, FxPoint start, FxPoint end, int32_t sweep) {
  const FxPoint d = Fx_VecSub(end, start);
  const FxPoint k = Fx_VecScale(d, 141);
  const bool sameSign = (d.x >= 0) == (d.y >= 0);
  FxPoint c1, c2;
  if (sameSign == (sweep != 0)) {
    c1 = FxPoint{Fx_WrapAdd(start.x, k.x), start.y};
    c2 = FxPoint{end.x, Fx_WrapSub(end.y, k.y)};
  } else {
    c1 = FxPoint{start.x, Fx_WrapAdd(start.y, k.y)};
    c2 = FxPoint{Fx_WrapSub(end.x, k.x), end.y};
  }
  const FxPoint p[4] = {start, c1, c2, end};
  return Strk_SplitCubic(state, start, c1, c2, end, Strk_SubdivisionLevels(state, p, 4));
}

int32_t Strk_Arc(StrokerState* state, const int32_t* words) {
  const uint32_t rx = words[0] > 0 ? static_cast<uint32_t>(words[0]) : 0;
  const uint32_t ry = words[1] > 0 ? static_cast<uint32_t>(words[1]) : 0;
  const int32_t large = words[3] != 0, sweep = words[4] != 0;
  const FxPoint start = state->current, end{words[5], words[6]};
  const FxPoint d = Fx_VecSub(end, start);
  // Only a quarter (or with the large-arc flag three quarters) of an axis-aligned ellipse.
  if (Fx_Magnitude(d.x) != rx || Fx_Magnitude(d.y) != ry) return -5;
  if (!large) return Strk_QuarterArc(state, start, end, sweep);
  const bool a = d.x <= 0, b = d.y <= 0;
  FxPoint m1;
  if ((sweep && a != b) || (!sweep && a == b)) m1 = FxPoint{Fx_WrapSub(start.x, d.x), Fx_WrapAdd(start.y, d.y)};
  else m1 = FxPoint{Fx_WrapAdd(start.x, d.x), Fx_WrapSub(start.y, d.y)};
  const FxPoint m2 = Fx_VecAdd(m1, d);
  int32_t r = Strk_QuarterArc(state, start, m1, sweep);
  if (r == 0) r = Strk_QuarterArc(state, m1, m2, sweep);
  if (r == 0) r = Strk_QuarterArc(state, m2, end, sweep);
  return r;
}

int32_t Strk_BeginCurve(StrokerState* state, int32_t segments, int32_t perSegment) {
  state->segmentMode = 0;
  // Worst case: every segment split to the full depth, plus the largest join at the curve's start
  // and the repeated final point. Formed in 64 bits: a long command at a deep limit exceeds 2^31.
  const int64_t pieces = int64_t{1} << state->params->limits->depth;
  const int64_t records = static_cast<int64_t>(segments) * pieces * perSegment + (pieces + 1) + 1;
  if (!Path_Reserve(state->output, &state->reserve, records * OFFSET_RECORD_WORDS)) return -6;
  return 0;
}

int32_t Strk_EndCurve(StrokerState* state, FxPoint finalPoint) {
  const int32_t r = Strk_CurvePoint(state, finalPoint);
  Path_Commit(state->output, &state->reserve);
  state->segmentMode = 2;
  state->current = state->lastEmitted;
  return r;
}

int32_t Strk_CurvePoint(StrokerState* state, FxPoint point) {
  if (state->segmentMode == 0) {
    state->segmentMode = 1;
    return Strk_LineTo(state, point);
  }
  if (Fx_PointEqual(point, state->lastEmitted)) return 0;
  state->normal = state->params->stroke ? Fx_UnitNormal(state->lastEmitted, point) : NO_VECTOR;
  const int32_t r = Strk_WritePair(state, state->normal, point);
  if (r != 0) return r;
  state->lastEmitted = point;
  return 0;
}

int32_t Strk_Cubic(StrokerState* state, const int32_t* words, int32_t count) {
  (void)count;
  return CurveCommand(state, Path_IterCommand(state->source), words, 6, 1, CubicSegment);
}
int32_t Strk_Quad(StrokerState* state, const int32_t* words, int32_t count) {
  (void)count;
  return CurveCommand(state, Path_IterCommand(state->source), words, 4, 1, QuadSegment);
}
int32_t Strk_SmoothCubic(StrokerState* state, const int32_t* words, int32_t count) {
  (void)count;
  return CurveCommand(state, Path_IterCommand(state->source), words, 4, 1, SmoothCubicSegment);
}
int32_t Strk_SmoothQuad(StrokerState* state, const int32_t* words, int32_t count) {
  (void)count;
  return CurveCommand(state, Path_IterCommand(state->source), words, 2, 1, SmoothQuadSegment);
}

int32_t Strk_WalkPath(const WalkParams* params, const StrokeSettings* settings, PathIterator* source,
                      PathBuilder* output) {
  StrokerState state{};
  state.params = params;
  state.output = output;
  state.source = source;
  state.settings = settings;
  state.lastCurveCommand = -1;
  const int32_t wordCount = Path_WordCount(source->path);
  while (Path_IterNext(source)) {
    const PathCommand* command = Path_IterCommand(source);
    // A command whose words lie outside the coordinate array is malformed.
    if (static_cast<uint64_t>(command->first) + command->count > static_cast<uint64_t>(wordCount)) return -8;
    if (command->kind != PATH_CMD_MOVETO && command->kind <= PATH_CMD_ARC && !state.subpathOpen) {
      const int32_t r = Strk_ImplicitMoveTo(&state);
      if (r != 0) return r;
    }
    const int32_t r = WalkCommand(&state, command, Path_IterWords(source));
    if (r != 0) {
      Path_Commit(output, &state.reserve);
      return r;
    }
  }
  return state.subpathOpen ? Strk_EndCap(&state) : 0;
}

int32_t Strk_FillPolygons(PathIterator* source, PathBuilder* output) {
  while (Path_IterNext(source)) {
    const PathCommand* command = Path_IterCommand(source);
    if (command->kind != PATH_CMD_SUBPATH) continue;
    const int32_t count = static_cast<int32_t>(command->count) / OFFSET_RECORD_WORDS;
    if (count < 3) continue;
    const OffsetRecord* records = reinterpret_cast<const OffsetRecord*>(Path_IterWords(source));
    int32_t r = Path_AddCommand(output, PATH_CMD_LINETO, 0);
    for (int32_t i = 0; r == 0 && i < count; ++i) {
      if (i > 0 && records[i].x == records[i - 1].x && records[i].y == records[i - 1].y) continue;
      r = Path_AddPoint(output, FxPoint{records[i].x, records[i].y});
    }
    if (r == 0 && (records[0].x != records[count - 1].x || records[0].y != records[count - 1].y))
      r = Path_AddPoint(output, FxPoint{records[0].x, records[0].y});
    if (r != 0) return r;
  }
  return 0;
}

int32_t Strk_TransformPolygons(const WalkParams* params, PathIterator* source, PathBuilder* output) {
  FxMatrix identity;
  Fx_MatrixIdentity(&identity);
  const FxMatrix* m = params->matrix ? params->matrix : &identity;
  while (Path_IterNext(source)) {
    const PathCommand* command = Path_IterCommand(source);
    if (command->count == 0) continue;
    const int32_t count = static_cast<int32_t>(command->count);
    int32_t r = Path_AddCommand(output, PATH_CMD_LINETO, 0);
    if (r == 0) r = Path_GrowLast(output, count);
    if (r != 0) return r;
    const int32_t* from = Path_IterWords(source);
    int32_t* to = Path_WordsOf(output->path, Path_LastCommand(output));
    Fx_TransformPoints(m, reinterpret_cast<const FxPoint*>(from), reinterpret_cast<FxPoint*>(to), count / 2, 0);
    if (count & 1) to[count - 1] = from[count - 1];
  }
  return 0;
}
