/*
 * Checks and stores the style, alpha and line settings of a canvas's current state, and builds
 * gradients whose colour stops stay sorted as they are added. Setters that can refuse test their
 * argument before writing, so a refused value leaves the state as it was. Line width, miter limit
 * and gradient geometry arrive as doubles and are kept as 24.8 fixed point. Styles hold only a
 * gradient's address, so a gradient must outlive every current or saved style that names it.
 */
#include "graphics/canvas_state.h"

#include <cstring>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"

namespace {

// Doubles to fixed point, truncated toward zero; out-of-range values saturate and NaN gives 0
// (a plain conversion of those is undefined).
Fixed24 ToFixed24(double v) { return Fx_DoubleToFixed24(v); }

// The name need not end in NUL. Comparing lengths first keeps memcmp within both strings, and the
// match is case-sensitive.
bool SameBytes(const char* name, int32_t length, const char* keyword) {
  return name && static_cast<int32_t>(std::strlen(keyword)) == length &&
         std::memcmp(name, keyword, static_cast<size_t>(length)) == 0;
}

// The zeroed block leaves the other kind's fields and the reversed flag at 0. If the stop array
// cannot be set up, the block is freed again, so callers get a complete gradient or null.
CanvasGradient* NewGradient(int32_t kind) {
  CanvasGradient* g = static_cast<CanvasGradient*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(CanvasGradient))));
  if (!g) return nullptr;
  if (!Buf_InitArray(&g->stops, static_cast<int32_t>(sizeof(CanvasColourStop)), 0)) {
    Mem_Free(g);
    return nullptr;
  }
  g->kind = kind;
  return g;
}

// A keyword's index is the value stored in the state, so the order must match the STROKE_CAP_* and
// STROKE_JOIN_* constants. Index 1 is square for caps but bevel for joins.
const char* const CAP_NAMES[] = {"butt", "square", "round"};
const char* const JOIN_NAMES[] = {"miter", "bevel", "round"};

}  // namespace

int32_t Cnv_SetGlobalAlpha(CanvasContext* context, double alpha) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(alpha >= 0.0 && alpha <= 1.0)) return -8;
  context->state.globalAlpha = alpha;
  return 0;
}

double Cnv_GetGlobalAlpha(const CanvasContext* context) { return context->state.globalAlpha; }

void Cnv_SetFillColor(CanvasContext* context, uint32_t argb) {
  // The whole style is replaced, so no gradient address lingers behind a colour.
  context->state.fill = CanvasStyle{CANVAS_STYLE_COLOUR, argb, nullptr};
}
void Cnv_SetFillGradient(CanvasContext* context, CanvasGradient* gradient) {
  context->state.fill = CanvasStyle{CANVAS_STYLE_GRADIENT, 0, gradient};
}
// The number alone does not tell a colour from an address; Cnv_GetFillKind says which it is.
uintptr_t Cnv_GetFillStyle(const CanvasContext* context) {
  const CanvasStyle& s = context->state.fill;
  return s.kind == CANVAS_STYLE_GRADIENT ? reinterpret_cast<uintptr_t>(s.gradient) : s.colour;
}
int32_t Cnv_GetFillKind(const CanvasContext* context) { return context->state.fill.kind; }

void Cnv_SetStrokeColor(CanvasContext* context, uint32_t argb) {
  context->state.strokeStyle = CanvasStyle{CANVAS_STYLE_COLOUR, argb, nullptr};
}
void Cnv_SetStrokeGradient(CanvasContext* context, CanvasGradient* gradient) {
  context->state.strokeStyle = CanvasStyle{CANVAS_STYLE_GRADIENT, 0, gradient};
}
uintptr_t Cnv_GetStrokeStyle(const CanvasContext* context) {
  const CanvasStyle& s = context->state.strokeStyle;
  return s.kind == CANVAS_STYLE_GRADIENT ? reinterpret_cast<uintptr_t>(s.gradient) : s.colour;
}
int32_t Cnv_GetStrokeKind(const CanvasContext* context) { return context->state.strokeStyle.kind; }

int32_t Cnv_SetLineWidth(CanvasContext* context, double width) {
  // The negated test refuses NaN along with zero and negative widths.
  if (!(width > 0.0)) return -8;
  context->state.stroke.lineWidth = ToFixed24(width);
  return 0;
}
// Multiplies by 1/256 to undo the fixed point, so a script may read back slightly less than it
// set: 0.3 is stored as 76 and returns as 0.296875.
double Cnv_GetLineWidth(const CanvasContext* context) { return context->state.stroke.lineWidth * 0.00390625; }

int32_t Cnv_SetMiterLimit(CanvasContext* context, double limit) {
  if (!(limit > 0.0)) return -8;
  context->state.stroke.miterLimit = ToFixed24(limit);
  return 0;
}
double Cnv_GetMiterLimit(const CanvasContext* context) { return context->state.stroke.miterLimit * 0.00390625; }

int32_t Cnv_LineCapFromName(const char* name, int32_t length) {
  for (int32_t i = 0; i < 3; i++)
    if (SameBytes(name, length, CAP_NAMES[i])) return i;
  return -1;
}
int32_t Cnv_LineJoinFromName(const char* name, int32_t length) {
  for (int32_t i = 0; i < 3; i++)
    if (SameBytes(name, length, JOIN_NAMES[i])) return i;
  return -1;
}

int32_t Cnv_SetLineCap(CanvasContext* context, const char* name, int32_t length) {
  // A null or empty name is turned away before the lookup and answers -8, like an unknown keyword.
  const int32_t cap = name && length > 0 ? Cnv_LineCapFromName(name, length) : -1;
  if (cap < 0) return -8;
  context->state.stroke.lineCap = cap;
  return 0;
}
int32_t Cnv_SetLineJoin(CanvasContext* context, const char* name, int32_t length) {
  const int32_t join = name && length > 0 ? Cnv_LineJoinFromName(name, length) : -1;
  if (join < 0) return -8;
  context->state.stroke.lineJoin = join;
  return 0;
}

// The text belongs to the static table and must not be freed. When the result is 0, *out is left
// unwritten.
int32_t Cnv_GetLineCap(const CanvasContext* context, const char** out) {
  const int32_t cap = context->state.stroke.lineCap;
  if (cap < 0 || cap > 2) return 0;
  *out = CAP_NAMES[cap];
  return static_cast<int32_t>(std::strlen(CAP_NAMES[cap]));
}
int32_t Cnv_GetLineJoin(const CanvasContext* context, const char** out) {
  const int32_t join = context->state.stroke.lineJoin;
  if (join < 0 || join > 2) return 0;
  *out = JOIN_NAMES[join];
  return static_cast<int32_t>(std::strlen(JOIN_NAMES[join]));
}

int32_t Cnv_CreateLinearGradient(double x0, double y0, double x1, double y1, CanvasGradient** out) {
  *out = nullptr;
  CanvasGradient* g = NewGradient(CANVAS_GRADIENT_LINEAR);
  if (!g) return -6;
  g->x0 = ToFixed24(x0);
  g->y0 = ToFixed24(y0);
  // The end point is kept as a vector from the start: x from 1.5 to 4 gives x0 = 384 and dx = 640.
  // The wrapping subtraction matters because two saturated ends can lie further apart than 32 bits
  // hold.
  g->dx = Fx_WrapSub(ToFixed24(x1), g->x0);
  g->dy = Fx_WrapSub(ToFixed24(y1), g->y0);
  *out = g;
  return 0;
}

int32_t Cnv_CreateRadialGradient(double x0, double y0, double r0, double x1, double y1, double r1, CanvasGradient** out) {
  // This test comes before *out is cleared, so a refused call leaves *out alone, while running out
  // of memory leaves it null.
  if (r0 < 0.0 || r1 < 0.0) return -8;
  *out = nullptr;
  CanvasGradient* g = NewGradient(CANVAS_GRADIENT_RADIAL);
  if (!g) return -6;
  // Radii are compared after conversion, so two that differ only below 1/256 count as equal, and
  // the second circle is then the main one.
  const Fixed24 fx0 = ToFixed24(x0), fy0 = ToFixed24(y0), fr0 = ToFixed24(r0);
  const Fixed24 fx1 = ToFixed24(x1), fy1 = ToFixed24(y1), fr1 = ToFixed24(r1);
  // One circle is kept, the larger; of the smaller only its centre.
  if (fr0 > fr1) {
    // 256 is 1.0 in 24.8, the smallest main radius kept.
    g->mainX = fx0, g->mainY = fy0, g->mainRadius = fr0 > 256 ? fr0 : 256;
    g->otherX = fx1, g->otherY = fy1;
    g->reversed = 1;
  } else {
    g->mainX = fx1, g->mainY = fy1, g->mainRadius = fr1 > 256 ? fr1 : 256;
    g->otherX = fx0, g->otherY = fy0;
    g->reversed = 0;
  }
  *out = g;
  return 0;
}

int32_t Cnv_AddColorStop(CanvasGradient* gradient, double offset, uint32_t argb) {
  if (!(offset >= 0.0 && offset <= 1.0)) return -8;
  Fixed16 o = static_cast<Fixed16>(offset * 65536.0);
  // Swapping the circles turns the gradient's direction round, so offsets are mirrored: 0.25
  // becomes 16384, then 49152. The sorting below works on the mirrored value.
  if (gradient->kind == CANVAS_GRADIENT_RADIAL && gradient->reversed) o = 65536 - o;
  const CanvasColourStop stop{argb, o};
  GrowArray& stops = gradient->stops;
  const int32_t count = stops.count;
  // After every stop of an equal offset, before the first greater one.
  int32_t at = count;
  // Read even when there are no stops yet, so the array's storage must exist from creation on. The
  // pointer is good only until the append.
  const CanvasColourStop* base = static_cast<const CanvasColourStop*>(stops.storage->block);
  while (at > 0 && o < base[at - 1].offset) at--;
  // Appending first makes room for one more stop and may move the block, hence the new pointer
  // below. The index found above stays valid.
  if (Buf_AppendArray(&stops, &stop, 1) < 0) return -6;
  CanvasColourStop* moved = static_cast<CanvasColourStop*>(stops.storage->block);
  // With stops at 0, 0.5 and 1, adding 0.25 gives at = 1: two stops shift up over the appended
  // copy and slot 1 takes the new one. When at equals count, the append already put it in place.
  if (at < count) {
    std::memmove(moved + at + 1, moved + at, sizeof(CanvasColourStop) * static_cast<size_t>(count - at));
    moved[at] = stop;
  }
  return 0;
}

void Cnv_FreeGradient(CanvasGradient* gradient) {
  if (!gradient) return;
  // The array goes before the record that holds it. Styles naming this gradient are not updated.
  Buf_FreeArray(&gradient->stops);
  Mem_Free(gradient);
}

int32_t Cnv_GradientStopCount(const CanvasGradient* gradient) { return gradient ? gradient->stops.count : 0; }

int32_t Cnv_GradientStopAt(const CanvasGradient* gradient, int32_t index, CanvasColourStop* out) {
  // The stop is copied out, so the caller holds no pointer into an array that a later
  // Cnv_AddColorStop may move.
  if (!gradient || index < 0 || index >= gradient->stops.count) return 0;
  *out = static_cast<const CanvasColourStop*>(gradient->stops.storage->block)[index];
  return 1;
}
