// The border painter: sides as corner triangles and middle Rects, joins, the two-band and shaded
// styles, and dotted and dashed middles.
#include "graphics/border_painter.h"

#include "graphics/blit_loops.h"

namespace {

// The values index the colours, the styles and PAIRS, so their order must match those tables. A
// side's four points run clockwise from its upper left one, so which of them are outer points
// differs from side to side.
enum Side : int32_t { TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3 };

bool IsShaded(int32_t style) { return style == BLIT_BORDER_INSET || style == BLIT_BORDER_OUTSET; }

// The Rect between two corners (x0, y0) and (x1, y1).
Rect Between(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return Rect{x0, y0, x1 - x0, y1 - y0}; }

// Fills the part of the Rect inside the clip.
void FillClipped(OffscreenSurface* s, const Rect& r, const Rect* clip, uint32_t colour) {
  Rect k;
  // The fill loop expects a Rect inside the bitmap, so the clip passed in must lie inside it.
  // Empty results are dropped here.
  if (r.width > 0 && r.height > 0 && Gfx_RectIntersect(&r, clip, &k) && k.width > 0 && k.height > 0) {
    Blit_FillRectLoop(&s->bitmap, &k, colour);
  }
}

// The colour of a shaded side: light sides lose three quarters of their saturation and move half
// way to full value; dark sides halve their value. The alpha byte stays.
uint32_t Shade(uint32_t colour, int32_t side, int32_t style) {
  // Outset lights the top and left sides, inset the right and bottom ones.
  const bool light = style == BLIT_BORDER_OUTSET ? (side == TOP || side == LEFT) : (side == RIGHT || side == BOTTOM);
  int32_t h, s, v;
  Gfx_ArgbToHsv(colour, &h, &s, &v);
  if (light) {
    s /= 4;
    // Moving towards 255 instead of scaling keeps the two tones of a black border apart: value 0
    // becomes 127 on a light side and stays 0 on a dark one.
    v = (v + 255) / 2;
  } else {
    v /= 2;
  }
  return (Gfx_HsvToArgb(h, s, v) & 0x00FFFFFFu) | (colour & 0xFF000000u);
}

// The start box, middle and end box of a side, and the triangle orientations of the boxes.
void SidePieces(int32_t side, const int32_t* xs, const int32_t* ys, Rect* start, Rect* middle, Rect* end,
                int32_t* startOrientation, int32_t* endOrientation) {
  // Each orientation selects the half of the corner box that touches this side's outer edge; the
  // neighbouring side takes the other half. At a joined corner the box has no width or no height,
  // and the middle of the top or bottom side reaches over the corner instead.
  switch (side) {
    case TOP:
      *start = Between(xs[0], ys[0], xs[3], ys[3]);
      *middle = Between(xs[3], ys[0], xs[2], ys[2]);
      *end = Between(xs[2], ys[1], xs[1], ys[2]);
      *startOrientation = 1;
      *endOrientation = 0;
      break;
    case RIGHT:
      *start = Between(xs[0], ys[1], xs[1], ys[0]);
      *middle = Between(xs[0], ys[0], xs[2], ys[3]);
      *end = Between(xs[3], ys[3], xs[2], ys[2]);
      *startOrientation = 2;
      *endOrientation = 1;
      break;
    case BOTTOM:
      *start = Between(xs[3], ys[0], xs[0], ys[3]);
      *middle = Between(xs[0], ys[0], xs[1], ys[2]);
      *end = Between(xs[1], ys[1], xs[2], ys[2]);
      *startOrientation = 2;
      *endOrientation = 3;
      break;
    default:
      *start = Between(xs[0], ys[0], xs[1], ys[1]);
      *middle = Between(xs[0], ys[1], xs[2], ys[2]);
      *end = Between(xs[0], ys[2], xs[2], ys[3]);
      *startOrientation = 3;
      *endOrientation = 0;
      break;
  }
}

// The corner boxes, then the middle: plain, or dotted and dashed.
void PaintPieces(OffscreenSurface* s, int32_t side, const int32_t* xs, const int32_t* ys, const Rect* clip,
                 uint32_t colour, int32_t style) {
  Rect start, middle, end;
  int32_t so, eo;
  SidePieces(side, xs, ys, &start, &middle, &end, &so, &eo);
  // Corners are solid in every style; only the middle is broken into dots or dashes.
  Blit_FillCornerTriangle(s, &start, clip, colour, so);
  if (style == BLIT_BORDER_DOTTED || style == BLIT_BORDER_DASHED) {
    const bool across = side == TOP || side == BOTTOM;
    // The corner lengths are passed along so that the solid corners can count as part of the first
    // and last dash.
    Blit_DrawDottedSide(s, side, &middle, across ? start.width : start.height, across ? end.width : end.height,
                        clip, colour, style);
  } else {
    FillClipped(s, middle, clip, colour);
  }
  Blit_FillCornerTriangle(s, &end, clip, colour, eo);
}

// The outer and inner point of each of a side's two pairs.
constexpr int32_t PAIRS[4][2][2] = {
    {{0, 3}, {1, 2}},  // top
    {{1, 0}, {2, 3}},  // right
    {{3, 0}, {2, 1}},  // bottom
    {{0, 1}, {3, 2}},  // left
};

// Distance from outer to inner edge, positive on all four sides when the inner Rect lies inside
// the outer one.
int32_t Thickness(int32_t side, const int32_t* xs, const int32_t* ys) {
  switch (side) {
    case TOP: return ys[3] - ys[0];
    case RIGHT: return xs[1] - xs[0];
    case BOTTOM: return ys[3] - ys[0];
    default: return xs[1] - xs[0];
  }
}

// d / 3 rounded to the nearest, half away from zero.
int32_t Third(int32_t d) { return d >= 0 ? (d + 1) / 3 : -((-d + 1) / 3); }

}  // namespace

// Corners run clockwise from the top left. An answer of 1 lets Blit_DrawBorderDevice give the
// whole corner box to the top or bottom side instead of cutting it along the diagonal.
int32_t Blit_BorderCornerJoins(const uint32_t colours[4], const int32_t styles[4], int32_t corner) {
  const int32_t h = (corner == 0 || corner == 1) ? TOP : BOTTOM;
  const int32_t v = (corner == 0 || corner == 3) ? LEFT : RIGHT;
  if (colours[h] != colours[v]) return 0;
  const int32_t sh = styles[h], sv = styles[v];
  // The horizontal side paints a joined corner, so it has to be the solid one: a solid top joins a
  // dotted left side, but a dotted top does not join a solid left side.
  if (sh == BLIT_BORDER_SOLID &&
      (sv == BLIT_BORDER_SOLID || sv == BLIT_BORDER_DOTTED || sv == BLIT_BORDER_DASHED)) {
    return 1;
  }
  if (IsShaded(sh) && IsShaded(sv)) {
    // Corners 0 and 2 join sides of one light or dark tone when the styles are equal; corners 1 and
    // 3 sit between a light and a dark side, so the styles must differ.
    return (corner == 0 || corner == 2) ? (sh == sv ? 1 : 0) : (sh != sv ? 1 : 0);
  }
  return 0;
}

// Cuts a side into an outer and an inner band, each again a side of four points. On 0 the output
// arrays are not filled and must not be used.
int32_t Blit_SplitBorderSide(int32_t side, const int32_t xs[4], const int32_t ys[4], int32_t outerXs[4],
                             int32_t outerYs[4], int32_t innerXs[4], int32_t innerYs[4], int32_t style) {
  const int32_t t = Thickness(side, xs, ys);
  const bool isDouble = style == BLIT_BORDER_DOUBLE;
  if (!isDouble && style != BLIT_BORDER_GROOVE && style != BLIT_BORDER_RIDGE) return 0;
  // A double side needs a pixel for each line and one for the gap; groove and ridge need one for
  // each band.
  if (t < (isDouble ? 3 : 2)) return 0;
  // Both bands start as the whole side. The loop below then moves only the outer band's inner
  // points and the inner band's outer points.
  for (int32_t i = 0; i < 4; ++i) {
    outerXs[i] = innerXs[i] = xs[i];
    outerYs[i] = innerYs[i] = ys[i];
  }
  for (const auto& pair : PAIRS[side & 3]) {
    const int32_t o = pair[0], n = pair[1];
    auto split = [&](const int32_t* c, int32_t* outer, int32_t* inner) {
      const int32_t d = c[o] - c[n];
      if (isDouble) {
        // A double side 7 thick gets bands of 2 and a gap of 3; one 8 thick gets bands of 3 and a
        // gap of 2.
        const int32_t r = Third(d);
        outer[n] = c[o] - r;
        inner[o] = c[n] + r;
      } else {
        // Half the distance, rounded down, is measured from the inner point, so an odd pixel goes
        // to the outer band: 5 gives 3 outside and 2 inside. Sharing the point leaves no gap
        // between the bands.
        const int32_t m = c[n] + d / 2;
        outer[n] = m;
        inner[o] = m;
      }
    };
    // Splitting x and y by the same rule keeps the ends of the bands on the corner's slope.
    split(xs, outerXs, innerXs);
    split(ys, outerYs, innerYs);
  }
  return 1;
}

void Blit_DrawBorderSide(OffscreenSurface* surface, int32_t side, const int32_t xs[4], const int32_t ys[4],
                         const Rect* clip, uint32_t colour, int32_t style) {
  switch (style) {
    case BLIT_BORDER_DOUBLE:
    case BLIT_BORDER_GROOVE:
    case BLIT_BORDER_RIDGE: {
      int32_t ox[4], oy[4], ix[4], iy[4];
      // A side too thin for two bands is painted as one solid piece in the plain colour.
      if (!Blit_SplitBorderSide(side, xs, ys, ox, oy, ix, iy, style)) {
        PaintPieces(surface, side, xs, ys, clip, colour, BLIT_BORDER_SOLID);
        return;
      }
      const int32_t outerStyle = style == BLIT_BORDER_DOUBLE   ? BLIT_BORDER_SOLID
                                 : style == BLIT_BORDER_GROOVE ? BLIT_BORDER_INSET
                                                               : BLIT_BORDER_OUTSET;
      const int32_t innerStyle = style == BLIT_BORDER_DOUBLE   ? BLIT_BORDER_SOLID
                                 : style == BLIT_BORDER_GROOVE ? BLIT_BORDER_OUTSET
                                                               : BLIT_BORDER_INSET;
      // The nesting is one level deep, since solid, inset and outset sides are not split again.
      Blit_DrawBorderSide(surface, side, ox, oy, clip, colour, outerStyle);
      Blit_DrawBorderSide(surface, side, ix, iy, clip, colour, innerStyle);
      return;
    }
    case BLIT_BORDER_INSET:
    case BLIT_BORDER_OUTSET:
      PaintPieces(surface, side, xs, ys, clip, Shade(colour, side, style), BLIT_BORDER_SOLID);
      return;
    case BLIT_BORDER_SOLID:
    case BLIT_BORDER_DOTTED:
    case BLIT_BORDER_DASHED: PaintPieces(surface, side, xs, ys, clip, colour, style); return;
    default: return;
  }
}

// Fills one half of a box cut along a diagonal. Orientations 1 and 3 share one diagonal and fill
// opposite sides of it, as do 0 and 2. Two border sides given the same box and clip therefore
// neither overlap nor leave a gap; an overlap would show with a translucent colour, blended twice.
void Blit_FillCornerTriangle(OffscreenSurface* surface, const Rect* box, const Rect* clip, uint32_t colour,
                             int32_t orientation) {
  const Rect b = *box;
  Rect k;
  if ((colour >> 24) == 0 || b.width <= 0 || b.height <= 0) return;
  if (!Gfx_RectIntersect(&b, clip, &k) || k.width <= 0 || k.height <= 0) return;
  // The boundary's shift per row in thousandths of a pixel. A box 10 wide and 4 high gives 2500,
  // and unclipped its rising boundary stands at 0, 3, 5 and 8.
  const int64_t s = static_cast<int64_t>(b.width) * 1000 / b.height;
  const int64_t full = static_cast<int64_t>(b.width) * 1000;
  const bool rising = orientation == 1 || orientation == 3;  // the boundary moves right row by row
  const int64_t kLeft = k.x - b.x, kRight = kLeft + k.width;
  const int64_t k0 = k.y - b.y;
  // Starts at the first visible row, so rows above the clip cost nothing.
  const int64_t first = rising ? k0 * s : full - k0 * s;
  for (int32_t row = 0; row < k.height; ++row) {
    // The first row divides its own numerator; later rows step from 500 above it.
    const int64_t numerator = row == 0 ? first : first + 500 + (rising ? row * s : -row * s);
    const int64_t boundary = numerator / 1000;
    int64_t l, r;
    if (orientation == 0 || orientation == 3) {
      l = kLeft;
      r = boundary;
    } else {
      l = boundary;
      r = kRight;
    }
    // The boundary is relative to the whole box and may fall outside the clip; a row with nothing
    // left is skipped.
    if (l < kLeft) l = kLeft;
    if (r > kRight) r = kRight;
    if (r > l) {
      const Rect span{static_cast<int32_t>(b.x + l), k.y + row, static_cast<int32_t>(r - l), 1};
      Blit_FillRectLoop(&surface->bitmap, &span, colour);
    }
  }
}

// Draws the middle of a dotted or dashed side, where a and b are the lengths of the solid corners
// before and after it. The gaps are narrowed until a whole number of dashes fits, and what remains
// is taken from the two end gaps.
void Blit_DrawDottedSide(OffscreenSurface* surface, int32_t side, const Rect* middle, int32_t a, int32_t b,
                         const Rect* clip, uint32_t colour, int32_t style) {
  const Rect m = *middle;
  if (m.width <= 0 || m.height <= 0 || !Gfx_RectIntersect(&m, clip, nullptr)) return;
  if (style != BLIT_BORDER_DOTTED && style != BLIT_BORDER_DASHED) return;
  const bool across = side == TOP || side == BOTTOM;  // lengths run in x
  const int64_t t = across ? m.height : m.width;
  const int64_t length = across ? m.width : m.height;
  // A dot is as long as the side is thick, a dash three times that. The gap starts out equal to it
  // and may shrink below.
  const int64_t dash = t * (style == BLIT_BORDER_DASHED ? 3 : 1);
  int64_t gap = dash, period = dash + gap;
  // The piece needed to make the corner a full dash: with a dash of 6 and a corner of 2, another 4
  // pixels.
  const int64_t head = dash > a ? dash - a : 0;
  const int64_t tail = dash > b ? dash - b : 0;
  const int64_t l = length - head - tail;
  // A piece of the side from `from` to `to` along it.
  auto piece = [&](int64_t from, int64_t to) {
    if (to <= from) return;
    const Rect r = across ? Rect{static_cast<int32_t>(m.x + from), m.y, static_cast<int32_t>(to - from), m.height}
                          : Rect{m.x, static_cast<int32_t>(m.y + from), m.width, static_cast<int32_t>(to - from)};
    FillClipped(surface, r, clip, colour);
  };
  if (l <= 0) {
    FillClipped(surface, m, clip, colour);
    return;
  }
  piece(0, head);
  piece(length - tail, length);
  // No room for a further dash with gaps around it, so the stretch between head and tail stays
  // empty.
  if (l <= dash) return;
  // Rounds up the number of dashes that, with a gap before, between and after them, cover l; e is
  // how far they overshoot. Dividing e among the n + 1 gaps narrows each by d.
  int64_t n = (l - gap + period - 1) / period;
  int64_t e = n * period - l + gap;
  if (e > 0) {
    const int64_t d = e / (n + 1);
    if (d > 0) {
      gap -= d;
      period -= d;
      n = (l - gap + period - 1) / period;
      e = n * period - l + gap;
    }
  }
  // Dashed, 2 thick, 44 long, corners of 2: head and tail are 4 and l is 36. Three dashes
  // overshoot by 6, so the gap drops from 6 to 5 and e to 2. The area runs from 8 to 36, with
  // dashes at 8, 19 and 30.
  const int64_t areaStart = head - e / 2 + gap;
  const int64_t areaEnd = length - (tail - e / 2 + gap);
  // The division and the loop below need a positive period.
  if (period <= 0) return;
  // Only the dashes that meet the clip are visited: a long side costs no more than the surface.
  const int64_t clipStart = across ? static_cast<int64_t>(clip->x) - m.x : static_cast<int64_t>(clip->y) - m.y;
  const int64_t clipEnd = clipStart + (across ? clip->width : clip->height);
  int64_t at = areaStart;
  // Jumps to the first dash that ends after the clip's start: from 8, with dash 6, period 11 and
  // the clip starting at 30, it adds two periods and lands on 30.
  if (at + dash <= clipStart) at += ((clipStart - dash - at) / period + 1) * period;
  const int64_t end = areaEnd < clipEnd ? areaEnd : clipEnd;
  for (; at < end; at += period) piece(at, at + dash < areaEnd ? at + dash : areaEnd);
}

// Sides without thickness are left out. At a joined corner the top or bottom side keeps its full
// outer length, while the left or right side starts or ends at the inner edge, so the corner is
// painted once. Both must use the same join answers.
void Blit_DrawBorderDevice(OffscreenSurface* s, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                           const int32_t styles[4]) {
  const Rect o = *outer, i = *inner;
  const int32_t ol = o.x, ot = o.y, orr = o.x + o.width, ob = o.y + o.height;
  const int32_t il = i.x, it = i.y, ir = i.x + i.width, ib = i.y + i.height;
  const bool join0 = Blit_BorderCornerJoins(colours, styles, 0) != 0;
  const bool join1 = Blit_BorderCornerJoins(colours, styles, 1) != 0;
  const bool join2 = Blit_BorderCornerJoins(colours, styles, 2) != 0;
  const bool join3 = Blit_BorderCornerJoins(colours, styles, 3) != 0;

  const Rect clip = s->deviceClip;
  if (ot < it) {
    const int32_t xs[4] = {ol, orr, join1 ? orr : ir, join0 ? ol : il};
    const int32_t ys[4] = {ot, ot, it, it};
    Blit_DrawBorderSide(s, TOP, xs, ys, &clip, colours[TOP], styles[TOP]);
  }
  if (ob > ib) {
    const int32_t xs[4] = {join3 ? ol : il, join2 ? orr : ir, orr, ol};
    const int32_t ys[4] = {ib, ib, ob, ob};
    Blit_DrawBorderSide(s, BOTTOM, xs, ys, &clip, colours[BOTTOM], styles[BOTTOM]);
  }
  if (ol < il) {
    const int32_t xs[4] = {ol, il, il, ol};
    const int32_t ys[4] = {join0 ? it : ot, it, ib, join3 ? ib : ob};
    Blit_DrawBorderSide(s, LEFT, xs, ys, &clip, colours[LEFT], styles[LEFT]);
  }
  if (orr > ir) {
    const int32_t xs[4] = {ir, orr, orr, ir};
    const int32_t ys[4] = {it, join1 ? it : ot, join2 ? ib : ob, ib};
    Blit_DrawBorderSide(s, RIGHT, xs, ys, &clip, colours[RIGHT], styles[RIGHT]);
  }
}

void Blit_DrawBorder(MemHandle surface, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                     const int32_t styles[4]) {
  if (Gfx_RectEqual(outer, inner)) return;
  Rect o = *outer, i = *inner;
  Surf_MapRectToDevice(surface, outer, &o, SURF_MAP_TRUNCATE);
  Surf_MapRectToDevice(surface, inner, &i, SURF_MAP_TRUNCATE);
  // A side with a logical width keeps at least one device pixel.
  const bool top = outer->y < inner->y, left = outer->x < inner->x;
  // The sums are 64-bit because position plus size may exceed 32 bits.
  const bool right = static_cast<int64_t>(outer->x) + outer->width > static_cast<int64_t>(inner->x) + inner->width;
  const bool bottom =
      static_cast<int64_t>(outer->y) + outer->height > static_cast<int64_t>(inner->y) + inner->height;
  // Truncation can map an outer and an inner edge to the same device pixel; the inner edge is then
  // moved in by one.
  Gfx_RectInsetEdges(&i, top && o.y == i.y ? 1 : 0, right && o.x + o.width == i.x + i.width ? 1 : 0,
                     bottom && o.y + o.height == i.y + i.height ? 1 : 0, left && o.x == i.x ? 1 : 0);
  // Those moves can take more than the inner Rect has; a negative size would put its right edge
  // left of its left edge.
  if (i.width < 0) i.width = 0;
  if (i.height < 0) i.height = 0;

  auto* s = static_cast<OffscreenSurface*>(Mem_Lock(surface));
  Blit_DrawBorderDevice(s, &o, &i, colours, styles);
  Mem_Unlock(surface);
}
