/*
 * Turns path commands into stroke geometry in stages that share one format, offset records holding
 * a point and a vector in 24.8 fixed point. The stroker functions write subpaths of records
 * through the shared StrokerState, whose current, lastEmitted, normal, capRecords and subpathOpen
 * carry over from call to call. A subpath is begun first, then takes its lines, and ends in a cap
 * when open or a join when closed. Dashing cuts those subpaths into shorter ones of the same
 * shape, so it has to run before the outline pass. That pass offsets the records by half the line
 * width to both sides. Functions that can fail return 0 or a negative code.
 */
#include "graphics/stroke.h"

#include <cstring>

namespace {

// Stands in for the normal when the path is not being stroked, so that only the points of the
// records carry meaning.
constexpr FxPoint NO_VECTOR{PATH_NO_VECTOR, PATH_NO_VECTOR};
constexpr FxPoint ZERO{0, 0};
// MaxSteps never returns more than this, which is what lets the fan functions keep their n + 1
// vectors in fixed arrays.
constexpr int32_t MAX_FAN = 64;

Fixed24 ScaleFactor(const StrokerState* state) {
  if (!state->params->matrix) return FX24_ONE;
  return Fx_MatrixScaleFactor(state->params->matrix);
}

// The step limit is two to the power of depth, held between 1 and MAX_FAN: depth 3 allows 8 steps,
// depth 6 and above 64.
int32_t MaxSteps(const StrokerState* state) {
  const int32_t depth = state->params->limits->depth;
  return depth >= 6 ? MAX_FAN : (1 << (depth < 0 ? 0 : depth));
}

// The open output subpath's words (unpinned unless a reserve is active).
int32_t* SubpathWords(StrokerState* state, int32_t* count) {
  PathCommand* command = Path_LastCommand(state->output);
  *count = command ? static_cast<int32_t>(command->count) : 0;
  return command ? Path_WordsOf(state->output->path, command) : nullptr;
}

// Returns a copy, so the values stay usable after later writes, when a pointer to the words may no
// longer be.
OffsetRecord RecordAt(const int32_t* words, int32_t index) {
  const int32_t* w = words + index * OFFSET_RECORD_WORDS;
  return OffsetRecord{w[0], w[1], w[2], w[3]};
}

// Point first, vector second makes a whole record, which is right only when the words so far end
// on a record boundary. LineTo passes its pairs the other way round because there the last record
// still lacks its vector.
int32_t WriteRecord(StrokerState* state, FxPoint point, FxPoint vector) { return Strk_WritePair(state, point, vector); }

// Begins an output subpath at point; closed when the source reaches a close before its next move
// (scanning from the current command when includeCurrent, else from the one after it).
int32_t BeginSubpath(StrokerState* state, FxPoint point, int32_t includeCurrent) {
  // Ends any open subpath first: its end cap must land in the old output command, before the new
  // one is added.
  int32_t r = Strk_StartSubpath(state, point);
  if (r == 0) r = Path_AddCommand(state->output, PATH_CMD_SUBPATH, 0);
  if (r != 0) return r;
  PathIterator scan;
  // The look-ahead runs on a copy, so the source iterator stays at the command being handled.
  Path_IterCopy(&scan, state->source);
  int32_t closed = 0;
  if (includeCurrent && state->source->commands) closed = Path_IterCommand(&scan)->kind == PATH_CMD_CLOSE;
  // With includeCurrent, a current close or move already settles the question and no further
  // command is read.
  if (!includeCurrent || (!closed && Path_IterCommand(&scan)->kind != PATH_CMD_MOVETO)) {
    while (Path_IterNext(&scan)) {
      const uint16_t kind = Path_IterCommand(&scan)->kind;
      if (kind == PATH_CMD_CLOSE) closed = 1;
      if (kind == PATH_CMD_CLOSE || kind == PATH_CMD_MOVETO) break;
    }
  }
  Path_IterDone(&scan);
  state->capRecords = 0;
  // An open subpath reserves room for its start cap now, because the cap's direction is known only
  // once the first line is written. EndCap fills in the vectors; the points are already right.
  if (!closed) {
    state->capRecords = Strk_CapSteps(state);
    for (int32_t i = 0; r == 0 && i < state->capRecords; ++i) r = WriteRecord(state, point, ZERO);
  }
  // Only the start point is written, half a record. Each later vector and point pair completes the
  // open record and starts the next: P0, then (n1, P1), reads back as record (P0, n1) followed by
  // a half record at P1.
  if (r == 0) r = Strk_Write(state, &point.x, 1);
  if (r == 0) r = Strk_Write(state, &point.y, 1);
  if (r == 0) state->subpathOpen = 1;
  return r;
}

}  // namespace

// EndCap reads normal and lastEmitted, so it must run before they are reset. The zero normal tells
// LineTo that no line has been drawn yet and there is nothing to join.
int32_t Strk_StartSubpath(StrokerState* state, FxPoint point) {
  if (state->subpathOpen) {
    const int32_t r = Strk_EndCap(state);
    if (r != 0) return r;
  }
  state->subpathOpen = 0;
  state->current = state->start = state->lastEmitted = point;
  state->normal = ZERO;
  return 0;
}

// The words are x, y pairs: the first starts the subpath and the rest are drawn as lines. An odd
// count, or fewer than two words, gives -8.
int32_t Strk_MoveTo(StrokerState* state, const int32_t* words, int32_t count) {
  if (count < 2 || (count & 1)) return -8;
  const PathCommand* command = Path_IterCommand(state->source);
  const FxPoint first = Strk_ResolvePoint(state, command, FxPoint{words[0], words[1]});
  const int32_t r = BeginSubpath(state, first, 0);
  if (r != 0) return r;
  return Strk_LineList(state, words + 2, count - 2);
}

// Starts again from the last start point when drawing goes on without a move. The current command
// is a drawing or closing one here, so it is included in the search for a close.
int32_t Strk_ImplicitMoveTo(StrokerState* state) { return BeginSubpath(state, state->start, 1); }

int32_t Strk_LineList(StrokerState* state, const int32_t* words, int32_t count) {
  if (count & 1) return -8;
  const PathCommand* command = Path_IterCommand(state->source);
  for (int32_t i = 0; i < count; i += 2) {
    const int32_t r = Strk_LineTo(state, Strk_ResolvePoint(state, command, FxPoint{words[i], words[i + 1]}));
    if (r != 0) return r;
  }
  return 0;
}

// Finds the vector from a corner to its miter tip, in units of half the line width. Returns 0 when
// the caller must use another join: the line doubles back or the miter limit is reached.
int32_t Strk_MiterVector(FxPoint previousNormal, FxPoint normal, Fixed24 miterLimit, FxPoint* out) {
  const int32_t d = Fx_VecDot(previousNormal, normal);
  const int32_t absD = d < 0 ? Fx_WrapNeg(d) : d;
  // Nearly parallel normals need no miter when the line runs straight on, and have no usable tip
  // when it reverses.
  if (Fx_NearlyEqual(absD, 256, 4)) {
    if (d > 0) {
      *out = normal;
      return 1;
    }
    return 0;
  }
  if (256 + static_cast<int64_t>(d) <= 0) return 0;  // unit normals never get here
  // This is 2 / (1 + cos), the square of the miter length, in 24.8. For a right angle d is 0 and q
  // is 512, or 2.0; its root of about 362 is a length of 1.41.
  const int32_t q = 0x20000 / (256 + d);
  // The limit is squared in 64 bits: a limit of 200 squares past 2^31 in 32 bits.
  int64_t limitSq = static_cast<int64_t>(miterLimit) * miterLimit / 256;
  if (limitSq > INT32_MAX) limitSq = INT32_MAX;
  // Both sides are squares, so no root is needed to compare. A limit of 1.0 gives limitSq 256,
  // which rejects the right angle's 512; a limit of 2.0 gives 1024 and accepts it.
  if (q >= limitSq) return 0;
  FxPoint sum = Fx_VecAdd(previousNormal, normal);
  if (sum.x == 0 && sum.y == 0) sum = Fx_VecPerp(previousNormal);
  *out = Fx_VecScale(Fx_VecNormalize(sum), Fx_Sqrt24(q, FX_SQRT_TOLERANCE));
  return 1;
}

// The step count grows with the line width, the turn and the matrix scale, and shrinks as flatness
// grows. With width 2560, a right angle (d = 0), no matrix and flatness 256, t is 2560 and n is
// 10, which a depth of 3 cuts to 8. Straight on, t is 0 and the result is 2.
int32_t Strk_RoundJoinSteps(const StrokerState* state, FxPoint previousNormal, FxPoint normal) {
  const int32_t d = Fx_VecDot(previousNormal, normal);
  const int32_t t = Fx_Mul24(state->settings->lineWidth, Fx_WrapSub(256, d));
  const int32_t n = Fx_MulDiv(t, ScaleFactor(state), state->params->limits->flatness) / 256;
  const int32_t most = MaxSteps(state);
  return n <= 2 ? 2 : n > most ? most : n;
}

// Gives the number of records in one cap, used both for the placeholders at the start and the
// records EndCap adds at the end. A butt cap takes one reversed vector; a square cap takes two
// corners and the reversed vector.
int32_t Strk_CapSteps(const StrokerState* state) {
  switch (state->settings->lineCap) {
    case STROKE_CAP_BUTT:
      return 1;
    case STROKE_CAP_SQUARE:
      return 3;
    case STROKE_CAP_ROUND: {
      const int32_t n = Fx_MulDiv(state->settings->lineWidth, ScaleFactor(state), state->params->limits->flatness) / 256;
      const int32_t most = MaxSteps(state);
      return n <= 2 ? 2 : n > most ? most : n;
    }
    default:
      return 1;
  }
}

namespace {

// Fills the vectors between lo and hi by halving the angle, so no trigonometry is needed. When the
// count is not a power of two the steps are uneven: for n = 3 over 90 degrees they fall at 45 and
// 67.5.
void Bisect(FxPoint* v, int32_t lo, int32_t hi) {
  if (hi - lo <= 1) return;
  const int32_t mid = (lo + hi) / 2;
  const FxPoint sum = Fx_VecAdd(v[lo], v[hi]);
  // Opposite vectors add up to zero and cannot be normalized, so the perpendicular serves as their
  // middle.
  v[mid] = (sum.x == 0 && sum.y == 0) ? Fx_VecPerp(v[lo]) : Fx_VecNormalize(sum);
  Bisect(v, lo, mid);
  Bisect(v, mid, hi);
}

}  // namespace

// Needs n of at least 1 and room for n + 1 vectors in out. Both ends are stored exactly as given;
// only those between are computed.
void Strk_FanVectors(FxPoint a, FxPoint b, int32_t n, FxPoint* out) {
  out[0] = a;
  out[n] = b;
  Bisect(out, 0, n);
}

// Writes the n - 1 inner vectors, each followed by the corner. Every pair finishes the open record
// and opens another at the same corner, so the caller must have left a half record there.
int32_t Strk_FillFan(StrokerState* state, FxPoint a, FxPoint b, int32_t n, FxPoint corner) {
  FxPoint fan[MAX_FAN + 1];
  Strk_FanVectors(a, b, n, fan);
  for (int32_t i = 1; i < n; ++i) {
    const int32_t r = Strk_WritePair(state, fan[i], corner);
    if (r != 0) return r;
  }
  return 0;
}

// The counterpart of FillFan for CloseJoin, where the last record is already complete: here each
// pair is a whole record, corner first.
int32_t Strk_AppendFan(StrokerState* state, FxPoint a, FxPoint b, int32_t n, FxPoint corner) {
  FxPoint fan[MAX_FAN + 1];
  Strk_FanVectors(a, b, n, fan);
  for (int32_t i = 1; i < n; ++i) {
    const int32_t r = WriteRecord(state, corner, fan[i]);
    if (r != 0) return r;
  }
  return 0;
}

// Draws a line to p, first writing the join between the previous line and this one. On return the
// last record holds p without a vector, which the next line, EndCap or the close has to supply.
int32_t Strk_LineTo(StrokerState* state, FxPoint p) {
  // A line without length has no normal and would spoil the next join, so it writes nothing and
  // keeps the previous normal.
  if (Fx_PointEqual(p, state->lastEmitted)) {
    state->current = state->lastEmitted = p;
    return 0;
  }
  const FxPoint n = state->params->stroke ? Fx_UnitNormal(state->lastEmitted, p) : NO_VECTOR;
  int32_t r = 0;
  if (Fx_PointEqual(state->normal, ZERO) || !state->params->stroke) {
    r = Strk_WritePair(state, n, p);
  } else {
    const FxPoint np = state->normal, q = state->current;
    FxPoint m;
    switch (state->settings->lineJoin) {
      case STROKE_JOIN_ROUND: {
        const int32_t steps = Strk_RoundJoinSteps(state, np, n);
        // The corner gets a record with the old normal, then the fan, then one with the new
        // normal, all at point q.
        r = Strk_WritePair(state, np, q);
        if (r == 0) r = Strk_FillFan(state, np, n, steps, q);
        if (r == 0) r = Strk_WritePair(state, n, p);
        break;
      }
      case STROKE_JOIN_MITER:
        if (Strk_MiterVector(np, n, state->settings->miterLimit, &m)) {
          // A miter needs only one record at the corner, since both edges meet at its tip; a bevel
          // needs two, one for each normal.
          r = Strk_WritePair(state, m, p);
          break;
        }
        [[fallthrough]];
      default:  // bevel
        r = Strk_WritePair(state, np, q);
        if (r == 0) r = Strk_WritePair(state, n, p);
        break;
    }
  }
  if (r != 0) return r;
  state->normal = n;
  state->current = state->lastEmitted = p;
  return 0;
}

// Finishes an open subpath: completes the last record, appends the end cap and then fills the
// start cap's placeholders.
int32_t Strk_EndCap(StrokerState* state) {
  state->subpathOpen = 0;
  int32_t count;
  SubpathWords(state, &count);
  const int32_t placeholders = state->capRecords * OFFSET_RECORD_WORDS;
  // The start point alone is two words past the placeholders, so fewer than three means no line
  // was written.
  if (count - placeholders < 3) {
    // Nothing after the start point: the subpath is dropped whole, placeholders and all, so that
    // it holds no partial record.
    return count ? Path_ShrinkLast(state->output, count) : 0;
  }
  const FxPoint n = state->normal;
  // Supplies the vector missing from the last record; the cap records after it can then be written
  // whole.
  int32_t r = Strk_Write(state, &n.x, 1);
  if (r == 0) r = Strk_Write(state, &n.y, 1);
  if (r != 0) return r;
  const FxPoint pn = state->lastEmitted, t = Fx_VecPerp(n);
  const int32_t cap = state->settings->lineCap;
  const int32_t k = state->capRecords;
  const Fixed24 step = k > 0 ? FX_HALF_TURN / k : 0;
  if (cap == STROKE_CAP_SQUARE) {
    r = WriteRecord(state, pn, Fx_VecAdd(t, n));
    if (r == 0) r = WriteRecord(state, pn, Fx_VecSub(t, n));
  } else if (cap == STROKE_CAP_ROUND) {
    // Turns the normal through half a circle in k steps. With k = 4 the loop writes the 45, 90 and
    // 135 degree vectors, and the reversed normal below completes the turn.
    for (int32_t i = 1; r == 0 && i < k; ++i) r = WriteRecord(state, pn, Fx_VecRotate(n, i * step));
  }
  if (r == 0) r = WriteRecord(state, pn, Fx_VecNeg(n));
  if (r != 0) return r;

  // The start cap goes into the placeholders, its vectors pointing forward: the outline's
  // backward pass subtracts them, which turns them behind the start point.
  int32_t* words = SubpathWords(state, &count);
  // The placeholders are records 0 to k - 1, so record k is the first real one and holds the first
  // line's normal.
  const OffsetRecord first = RecordAt(words, k);
  const FxPoint n0{first.vx, first.vy}, t0 = Fx_VecPerp(n0), back = Fx_VecNeg(n0);
  auto setVector = [words](int32_t index, FxPoint v) {
    words[index * OFFSET_RECORD_WORDS + 2] = v.x;
    words[index * OFFSET_RECORD_WORDS + 3] = v.y;
  };
  // The start cap runs from the reversed normal round to n0, which record k already holds.
  if (k > 0) setVector(0, back);
  if (cap == STROKE_CAP_SQUARE && k == 3) {
    setVector(1, Fx_VecAdd(back, t0));
    setVector(2, Fx_VecAdd(n0, t0));
  } else if (cap == STROKE_CAP_ROUND) {
    for (int32_t i = 1; i < k; ++i) setVector(i, Fx_VecRotate(back, Fx_WrapNeg(i * step)));
  }
  return 0;
}

// Joins the last line of a closed subpath to its first. The words must end on a whole record at
// this point, as the miter branch overwrites the last two as a vector. In each case the last
// record ends up equal to the first, which is how Outline and DashSubpath recognise a closed
// subpath.
int32_t Strk_CloseJoin(StrokerState* state) {
  int32_t count;
  const int32_t* words = SubpathWords(state, &count);
  const int32_t records = count / OFFSET_RECORD_WORDS;
  if (records < 3) return 0;
  const OffsetRecord first = RecordAt(words, 0), last = RecordAt(words, records - 1);
  const FxPoint firstVector{first.vx, first.vy}, lastVector{last.vx, last.vy};
  const FxPoint startPoint{first.x, first.y};
  const int32_t join = state->settings->lineJoin;
  if (state->params->stroke && join == STROKE_JOIN_MITER) {
    FxPoint m;
    // The first and last records both lie at the start point, so giving them the same miter vector
    // makes the join without adding a record. If the miter is refused, the write at the end makes
    // a bevel.
    if (Strk_MiterVector(lastVector, firstVector, state->settings->miterLimit, &m)) {
      int32_t* w = SubpathWords(state, &count);
      w[2] = m.x;
      w[3] = m.y;
      w[count - 2] = m.x;
      w[count - 1] = m.y;
      return 0;
    }
  } else if (state->params->stroke && join == STROKE_JOIN_ROUND) {
    const int32_t steps = Strk_RoundJoinSteps(state, state->normal, firstVector);
    const int32_t r = Strk_AppendFan(state, lastVector, firstVector, steps, startPoint);
    if (r != 0) return r;
  }
  return WriteRecord(state, startPoint, firstVector);
}

// Emits each subpath as polygon points: forward adding the scaled vectors, then backward
// subtracting them. An open butt line has records (P0, -n), (P0, n), (P1, n), (P1, -n); from is 1
// and to is 2, giving P0+n, P1+n, P1-n, then P1-n, P0-n, P0+n, where n stands for half the line
// width.
int32_t Strk_Outline(PathIterator* source, PathBuilder* output, const StrokeSettings* settings) {
  const Fixed24 hw = settings->lineWidth / 2;
  while (Path_IterNext(source)) {
    const PathCommand* command = Path_IterCommand(source);
    if (command->kind != PATH_CMD_SUBPATH) continue;
    const int32_t count = static_cast<int32_t>(command->count) / OFFSET_RECORD_WORDS;
    if (count < 2) continue;
    const OffsetRecord* rec = reinterpret_cast<const OffsetRecord*>(Path_IterWords(source));
    const OffsetRecord& a = rec[0];
    const OffsetRecord& z = rec[count - 1];
    const bool closed = a.x == z.x && a.y == z.y && a.vx == z.vx && a.vy == z.vy;
    auto samePoint = [rec](int32_t i, int32_t j) { return rec[i].x == rec[j].x && rec[i].y == rec[j].y; };
    auto emit = [&](int32_t i, int32_t sign) {
      const FxPoint v = Fx_VecScale(FxPoint{rec[i].vx, rec[i].vy}, hw);
      const FxPoint p{rec[i].x, rec[i].y};
      return Path_AddPoint(output, sign > 0 ? Fx_VecAdd(p, v) : Fx_VecSub(p, v));
    };
    int32_t r = Path_AddCommand(output, PATH_CMD_LINETO, 0);
    int32_t from = 0;
    // The forward pass skips the start cap and the backward pass skips the end cap, so each cap is
    // drawn once.
    if (!closed)
      while (from < count - 1 && samePoint(from, from + 1)) ++from;
    for (int32_t i = from; r == 0 && i < count; ++i) r = emit(i, 1);
    // A closed subpath has no caps linking its two sides, so the second side becomes a separate
    // loop running the opposite way.
    if (r == 0 && closed) r = Path_AddCommand(output, PATH_CMD_LINETO, 0);
    int32_t to = count - 1;
    if (!closed)
      while (to > 0 && samePoint(to, to - 1)) --to;
    for (int32_t i = to; r == 0 && i >= 0; --i) r = emit(i, -1);
    if (r != 0) return r;
  }
  return 0;
}

// Dashes.

namespace {

bool SameRecordPoint(const OffsetRecord& a, const OffsetRecord& b) { return a.x == b.x && a.y == b.y; }

// p_i (L - d) / L + p_j d / L for one coordinate, each term truncated; the products are formed in
// 64 bits so that far coordinates cannot wrap them.
int32_t Between(int32_t pi, int32_t pj, int32_t length, int32_t distance) {
  const int64_t a = static_cast<int64_t>(pi) * (length - distance) / length;
  const int64_t b = static_cast<int64_t>(pj) * distance / length;
  return static_cast<int32_t>(static_cast<uint32_t>(a + b));
}

}  // namespace

// Cuts the run down to a single record at each end point and sets first to where it begins. The
// four records of an open butt line give first 1 and count 2; the cut records are its caps. If all
// points are equal, one record is left.
int32_t Strk_TrimRepeats(const OffsetRecord* records, int32_t count, int32_t* first) {
  int32_t lo = 0, hi = count - 1;
  while (lo < hi && SameRecordPoint(records[lo], records[lo + 1])) ++lo;
  while (hi > lo && SameRecordPoint(records[hi], records[hi - 1])) --hi;
  *first = lo;
  return count > 0 ? hi - lo + 1 : 0;
}

// Finds the dash and the distance into it at which the path starts. The list must have a positive
// total: the period is a divisor, and the walk ends only because some entry is longer than what
// remains.
void Strk_DashStart(const Fixed24* dashes, int32_t dashCount, Fixed24 dashOffset, DashPosition* out) {
  // Whole turns of the pattern (twice the list, which covers odd lists) change nothing, so the
  // offset is first reduced by them: the walk below then takes at most two rounds of the list.
  int64_t period = 0;
  for (int32_t i = 0; i < dashCount; ++i) period += dashes[i];
  period *= 2;
  int64_t offset = dashOffset;
  if (offset >= 0) offset %= period;
  else offset = -((-offset) % period);
  int32_t index, wraps = 0;
  int64_t remaining = offset >= 0 ? offset : -offset;
  if (offset >= 0) {
    index = 0;
    // An entry used up exactly is passed, and so are zero entries. For dashes {3} and offset 4 the
    // walk ends at index 0 with distance 1 after one wrap.
    while (dashes[index] <= remaining) {
      remaining -= dashes[index];
      if (++index == dashCount) {
        index = 0;
        ++wraps;
      }
    }
    out->distance = static_cast<Fixed24>(remaining);
  } else {
    index = dashCount - 1;
    // Walks back from the end of the list. For dashes {3} and offset -1 it stops at once with
    // distance 2, one unit short of the entry's end.
    while (dashes[index] <= remaining) {
      remaining -= dashes[index];
      if (--index < 0) {
        index = dashCount - 1;
        ++wraps;
      }
    }
    out->distance = static_cast<Fixed24>(dashes[index] - remaining);
  }
  out->index = index;
  out->phase = index;
  // In an odd list each entry is a dash in one round and a gap in the next, so the parity of phase
  // has to allow for the round. Offset 4 in {3} has one wrap and falls in a gap; offset -1 has
  // none and also does, as a gap comes before the first dash.
  if (dashCount & 1) {
    const bool flipped = offset >= 0 ? (wraps & 1) != 0 : (wraps & 1) == 0;
    if (flipped) out->phase = index + 1;
  }
}

Fixed24 Strk_SegmentLength(const OffsetRecord* a, const OffsetRecord* b) {
  return Fx_Sqrt24(Fx_VecLengthSq(Fx_VecSub(FxPoint{b->x, b->y}, FxPoint{a->x, a->y})), FX_SQRT_TOLERANCE);
}

// Moves the position (segment, used) forward by distance, or to the end of the last segment with
// -9 when the path runs out. Over two segments of length 10, a distance of 15 from the start gives
// segment 1, used 5.
int32_t Strk_DashAdvance(const OffsetRecord* records, int32_t count, int32_t* segment, Fixed24* used,
                         Fixed24 distance) {
  int64_t d = distance;
  for (;;) {
    const Fixed24 length = Strk_SegmentLength(&records[*segment], &records[*segment + 1]);
    const int64_t left = static_cast<int64_t>(length) - *used;
    // A move that ends exactly on a corner stays at the end of the earlier segment; DashSubpath
    // steps over the corner's records itself.
    if (d <= left) {
      *used = static_cast<Fixed24>(*used + d);
      return 0;
    }
    d -= left;
    if (*segment >= count - 2) {
      *used = length;
      return -9;
    }
    ++*segment;
    *used = 0;
  }
}

OffsetRecord Strk_DashPointOnSegment(const OffsetRecord* records, int32_t segment, Fixed24 distance, int32_t isEnd) {
  const OffsetRecord& a = records[segment];
  const OffsetRecord& b = records[segment + 1];
  const Fixed24 length = Strk_SegmentLength(&a, &b);
  // Repeated points have no direction to compute, so the stored record with its own vector is
  // returned.
  if (length == 0) return isEnd ? b : a;
  // Dividing both by 16 keeps their ratio but rounds positions down to 1/16 unit: on a segment
  // from 0 to 2560, distance 1000 becomes 62 of 160 and gives 992.
  int32_t l = length / 16, d = distance / 16;
  if (l == 0) {
    // A segment shorter than 1/16 unit: divided as it stands rather than by zero.
    l = length;
    d = distance;
  }
  const FxPoint n = Fx_UnitNormal(FxPoint{a.x, a.y}, FxPoint{b.x, b.y});
  return OffsetRecord{Between(a.x, b.x, l, d), Between(a.y, b.y, l, d), n.x, n.y};
}

int32_t Strk_AppendRecords(PathBuilder* output, const OffsetRecord* records, int32_t count) {
  if (count <= 0) return 0;
  return Path_AddWords(output, reinterpret_cast<const int32_t*>(records), count * OFFSET_RECORD_WORDS);
}

// Walks one subpath by the dash list and writes every dash as an open subpath of its own, in the
// record layout Outline expects.
int32_t Strk_DashSubpath(const OffsetRecord* all, int32_t allCount, const Fixed24* dashes, int32_t dashCount,
                         Fixed24 dashOffset, PathBuilder* output) {
  if (allCount < 1) return 0;
  // Compares vectors as well as points, because an open path may also end where it began.
  const bool closed = std::memcmp(&all[0], &all[allCount - 1], sizeof(OffsetRecord)) == 0;
  int32_t first;
  const int32_t count = Strk_TrimRepeats(all, allCount, &first);
  if (count < 2) return 0;
  const OffsetRecord* records = all + first;
  const int32_t leading = first, trailing = allCount - first - count;

  DashPosition pos;
  Strk_DashStart(dashes, dashCount, dashOffset, &pos);
  int32_t segment = 0;
  Fixed24 used = 0;
  Fixed24 into = pos.distance;
  for (;;) {
    const int32_t startSegment = segment;
    const Fixed24 startUsed = used;
    const int32_t end = Strk_DashAdvance(records, count, &segment, &used, dashes[pos.index] - into);
    // The offset shortens only the first entry.
    into = 0;
    // Even phases draw and odd ones are gaps; a gap only moves the position on.
    if ((pos.phase & 1) == 0) {
      OffsetRecord s = Strk_DashPointOnSegment(records, startSegment, startUsed, 0);
      const OffsetRecord e = Strk_DashPointOnSegment(records, segment, used, 1);
      // Records after the start that share its point (a corner's join records) become the start.
      int32_t startIndex = startSegment;
      // At a corner this picks the last record there, whose vector belongs to the line leaving it,
      // so the dash does not begin with the join.
      for (int32_t k = startSegment + 1; k < count && SameRecordPoint(records[k], s); ++k) {
        s = records[k];
        startIndex = k;
      }
      // A dash that starts and ends on one point has no direction, so nothing is written for it.
      if (!SameRecordPoint(s, e)) {
        // The records passed on the way, corners and their joins included, are copied as they
        // stand. One that coincides with the end point is left out, as finish takes its place.
        int32_t middleFirst = startIndex + 1, middleLast = segment;
        if (used == 0 && middleLast >= middleFirst && SameRecordPoint(records[middleLast], e)) --middleLast;
        const int32_t middle = middleLast >= middleFirst ? middleLast - middleFirst + 1 : 0;
        OffsetRecord start = s, finish = e;
        // With no record between them the two ends lie on one straight piece, so both take the
        // normal of the dash itself.
        if (middle == 0) {
          const FxPoint n = Fx_UnitNormal(FxPoint{s.x, s.y}, FxPoint{e.x, e.y});
          start.vx = finish.vx = n.x;
          start.vy = finish.vy = n.y;
        }
        int32_t r = Path_AddCommand(output, PATH_CMD_SUBPATH, 0);
        // The subpath's own caps go only on a dash that starts at its start or reaches its end.
        const bool startsAtStart = startSegment == 0 && startUsed == 0 && startIndex == 0;
        if (r == 0) {
          if (!closed && leading > 0 && startsAtStart) {
            r = Strk_AppendRecords(output, all, leading);
          } else {
            // A record at the same point with its vector reversed is what a butt cap consists of,
            // so an end cut by the pattern comes out square across the line.
            const OffsetRecord front{start.x, start.y, Fx_WrapNeg(start.vx), Fx_WrapNeg(start.vy)};
            r = Strk_AppendRecords(output, &front, 1);
          }
        }
        if (r == 0) r = Strk_AppendRecords(output, &start, 1);
        if (r == 0) r = Strk_AppendRecords(output, records + middleFirst, middle);
        if (r == 0) r = Strk_AppendRecords(output, &finish, 1);
        if (r == 0) {
          if (!closed && trailing > 0 && end == -9) {
            r = Strk_AppendRecords(output, records + count, trailing);
          } else {
            const OffsetRecord back{finish.x, finish.y, Fx_WrapNeg(finish.vx), Fx_WrapNeg(finish.vy)};
            r = Strk_AppendRecords(output, &back, 1);
          }
        }
        if (r != 0) return r;
      }
    }
    // The path has run out; the dash cut short by its end has already been written above.
    if (end == -9) return 0;
    // phase keeps counting while index wraps, so dashes and gaps go on alternating through an odd
    // list.
    pos.phase += 1;
    if (++pos.index == dashCount) pos.index = 0;
  }
}

// Replaces the subpaths in range by their dashes. They are built in a separate path, because the
// source is still being read while they are written.
int32_t Strk_DashPath(const StrokeStyle* style, PathRecord* path, PathRange* range) {
  // A list with a negative length, or with no length at all, cannot be walked: the path stays
  // undashed.
  if (!style->dashes || style->dashCount <= 0) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < style->dashCount; ++i) {
    if (style->dashes[i] < 0) return 0;
    total += style->dashes[i];
  }
  if (total == 0) return 0;

  PathRecord dashed;
  if (!Path_Init(&dashed)) return -6;
  PathRange dashedRange;
  PathBuilder builder;
  Path_BuilderInit(&builder, &dashed, &dashedRange);
  PathIterator it;
  Path_IterInit(&it, path, range);
  int32_t r = 0;
  while (r == 0 && Path_IterNext(&it)) {
    const PathCommand* command = Path_IterCommand(&it);
    if (command->kind != PATH_CMD_SUBPATH) continue;
    r = Strk_DashSubpath(reinterpret_cast<const OffsetRecord*>(Path_IterWords(&it)),
                         static_cast<int32_t>(command->count) / OFFSET_RECORD_WORDS, style->dashes,
                         style->dashCount, style->dashOffset, &builder);
  }
  Path_IterDone(&it);
  Path_BuilderEnd(&builder);
  // The path is changed only after all dashes are built, so a failure up to here leaves it
  // undashed.
  if (r == 0) {
    // The dashes take the walked range's place; a range at the end of the path is cut off first.
    if (range->first >= 0 && range->count > 0 &&
        static_cast<int64_t>(range->first) + range->count == Path_CommandCount(path)) {
      // Both arrays are cut back to where the range began; the word position has to be read while
      // its command is still within the count.
      const uint32_t firstWord = Path_CommandAt(path, range->first)->first;
      path->commands.count = range->first;
      path->coords.count = static_cast<int32_t>(firstWord);
    }
    r = Path_CopyRange(&dashed, &dashedRange, path, range);
  }
  Path_Free(&dashed);
  return r == -9 ? 0 : r;
}
