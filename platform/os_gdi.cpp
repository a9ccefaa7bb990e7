// Software drawing over the project's own pixel buffers.
#include "platform/os_gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os_dc_state.h"

namespace {

// Draws into 32-bit and 16-bit pixel buffers through device contexts, using integer arithmetic.
// Shapes take logical coordinates, add the context's origin and end in Os_DcSpan, which cuts a run
// of pixels to the buffer and the clip before WriteRun stores or blends it; same-size copies to 32
// bits and scrolling write rows directly. The clip is a rectangle list in device coordinates,
// narrowed with the same region code that callers use. Saving pushes the whole drawing state on a
// stack in the context, and restoring copies one back. Creating a buffer or context also consults
// a shared failure counter that tests can arm.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
// Integer division truncates towards zero, which would shift results left of or above the origin.
// FloorDiv(-7, 2) corrects -3 to -4, and CeilDiv(7, 2) negates that to give 4. The divisor must
// not be 0.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

int32_t RectEmpty(const OsRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not meet give all zeros rather than an inverted rectangle, so the result can
// be tested with RectEmpty or stored as it is.
OsRect Intersect(const OsRect& a, const OsRect& b) {
  OsRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) r = OsRect{0, 0, 0, 0};
  return r;
}

// The parts of a outside b (up to four rects) appended to out.
void Subtract(const OsRect& a, const OsRect& b, std::vector<OsRect>* out) {
  OsRect i = Intersect(a, b);
  if (RectEmpty(i)) {
    out->push_back(a);
    return;
  }
  // The bands above and below take a's full width, and the side pieces only the rows of the
  // overlap, so the pieces never overlap each other. Cutting (3,3,6,6) from (0,0,10,10) leaves
  // areas 30, 40, 9 and 12, which is 100 less the 9 cut out.
  if (a.top < i.top) out->push_back(OsRect{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out->push_back(OsRect{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out->push_back(OsRect{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out->push_back(OsRect{i.right, i.top, a.right, i.bottom});
}

// Each rectangle of b cuts what the earlier ones left, so the pieces stay disjoint if those of a
// were.
std::vector<OsRect> Difference(const std::vector<OsRect>& a, const std::vector<OsRect>& b) {
  std::vector<OsRect> result = a;
  for (const OsRect& cut : b) {
    std::vector<OsRect> next;
    for (const OsRect& r : result) Subtract(r, cut, &next);
    result.swap(next);
  }
  return result;
}

OsRect DibBounds(const OsDc* dc) {
  if (dc->dib == nullptr) return OsRect{0, 0, 0, 0};
  return OsRect{0, 0, dc->dib->width, dc->dib->height};
}

// Uses the origin of the moment. A stored result, such as the clip, does not follow later origin
// changes.
OsRect ToDevice(const OsDc* dc, const OsRect& r) {
  return OsRect{r.left + dc->state.originX, r.top + dc->state.originY, r.right + dc->state.originX,
                r.bottom + dc->state.originY};
}

// Mixes each 8-bit channel separately: coverage 0 keeps d and 255 gives s exactly. From 100
// towards 200 at 128, the step is 100 * 128 / 255 = 50, giving 150. The top byte of the result is
// 0.
uint32_t Blend(uint32_t d, uint32_t s, int32_t c) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int32_t dv = static_cast<int32_t>((d >> shift) & 255), sv = static_cast<int32_t>((s >> shift) & 255);
    out |= static_cast<uint32_t>(dv + (sv - dv) * c / 255) << shift;
  }
  return out;
}

uint32_t ReadDevice(const OsDib* dib, int32_t x, int32_t y) {
  const uint8_t* row = Os_DibRow(dib, y);
  if (dib->bitsPerPixel == 32) return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  return Os_Rgb888(reinterpret_cast<const uint16_t*>(row)[x]);
}

// Does no bounds check, so the caller must already have limited y and the half-open range x0 to x1
// to the buffer. On 16 bits a partly covered pixel is widened to 888, blended and packed again.
void WriteRun(OsDib* dib, int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t coverage) {
  uint8_t* row = Os_DibRow(dib, y);
  if (dib->bitsPerPixel == 32) {
    auto* p = reinterpret_cast<uint32_t*>(row);
    for (int32_t x = x0; x < x1; ++x) p[x] = coverage >= 255 ? colour : Blend(p[x] & 0xFFFFFF, colour, coverage);
  } else {
    auto* p = reinterpret_cast<uint16_t*>(row);
    uint16_t v = Os_Rgb565(colour);
    for (int32_t x = x0; x < x1; ++x) p[x] = coverage >= 255 ? v : Os_Rgb565(Blend(Os_Rgb888(p[x]), colour, coverage));
  }
}

void Plot(OsDc* dc, int32_t x, int32_t y, uint32_t colour) {
  Os_DcSpan(dc, y + dc->state.originY, x + dc->state.originX, x + dc->state.originX + 1, colour, 255);
}

// Bresenham from a to b, b itself left out.
void Line(OsDc* dc, OsPoint a, OsPoint b, uint32_t colour) {
  int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  // The error term decides after each pixel whether to step in x, y or both. From (0,0) to (4,2)
  // it starts at 4 - 2 = 2 and plots (0,0), (1,1), (2,1) and (3,2). Equal end points plot nothing.
  int32_t err = dx + dy;
  int32_t x = a.x, y = a.y;
  while (x != b.x || y != b.y) {
    Plot(dc, x, y, colour);
    int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

int32_t g_failAt = 0, g_failSticky = 0, g_creations = 0;

}  // namespace

// Setting the switch also restarts the count, so n is counted from this call.
void Os_SetDebugGdiFailAt(int32_t n, int32_t sticky) {
  g_failAt = n;
  g_failSticky = sticky;
  g_creations = 0;
}

// Each call counts as one creation while the switch is on, so a creator must ask exactly once.
// With n = 2 the second call fails, and with sticky the third and later ones too.
int32_t Os_DebugGdiFails() {
  if (g_failAt <= 0) return 0;
  ++g_creations;
  return g_creations == g_failAt || (g_failSticky && g_creations > g_failAt) ? 1 : 0;
}

// Takes device coordinates, with x1 excluded, and accepts ranges reaching outside the buffer.
// Primitives rely on this instead of clipping for themselves.
void Os_DcSpan(OsDc* dc, int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t coverage) {
  if (dc->dib == nullptr || coverage <= 0 || y < 0 || y >= dc->dib->height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, dc->dib->width);
  if (x0 >= x1) return;
  colour &= 0xFFFFFF;
  // hasClip is separate from the list because a clip with no rectangles means that nothing is
  // drawn, while no clip means the whole buffer.
  if (!dc->state.hasClip) {
    WriteRun(dc->dib, y, x0, x1, colour, coverage);
    return;
  }
  // The clip's rectangles must be disjoint, or a partly covered pixel would be blended once for
  // each rectangle holding it.
  for (const OsRect& r : dc->state.clip.rects) {
    if (y < r.top || y >= r.bottom) continue;
    int32_t a = std::max(x0, r.left), b = std::min(x1, r.right);
    if (a < b) WriteRun(dc->dib, y, a, b, colour, coverage);
  }
}

OsDib* Os_CreateDibSection(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width < 1 || width > 4096 || height < 1 || height > 4096) return nullptr;
  if (bitsPerPixel != 32 && bitsPerPixel != 16) return nullptr;
  // Asked after the argument checks, so a rejected size or depth does not use up a counted
  // creation.
  if (Os_DebugGdiFails()) return nullptr;
  auto* dib = static_cast<OsDib*>(std::calloc(1, sizeof(OsDib)));
  if (dib == nullptr) return nullptr;
  dib->width = width;
  dib->height = height;
  dib->bitsPerPixel = bitsPerPixel;
  // Rounds the row up to a multiple of 4 bytes: 5 pixels at 16 bits take 10 bytes and get a stride
  // of 12.
  dib->stride = (width * (bitsPerPixel / 8) + 3) & ~3;
  dib->bits = std::calloc(static_cast<size_t>(height), static_cast<size_t>(dib->stride));
  if (dib->bits == nullptr) {
    std::free(dib);
    return nullptr;
  }
  return dib;
}

void Os_DeleteDib(OsDib* dib) {
  if (dib == nullptr) return;
  std::free(dib->bits);
  std::free(dib);
}

OsRegion* Os_CreateRectRegion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto* region = new (std::nothrow) OsRegion;
  if (region == nullptr) return nullptr;
  OsRect r{left, top, right, bottom};
  // An empty or inverted rectangle gives a valid region with no rectangles, since the other region
  // functions expect no empty ones in the list.
  if (!RectEmpty(r)) region->rects.push_back(r);
  return region;
}

void Os_DeleteRegion(OsRegion* region) { delete region; }

// The result is built apart and swapped in at the end, so the destination may be one of the
// operands. An unknown op leaves it unchanged.
int32_t Os_CombineRegion(OsRegion* destination, const OsRegion* a, const OsRegion* b, int32_t op) {
  std::vector<OsRect> result;
  switch (op) {
    case OS_RGN_AND:
      for (const OsRect& x : a->rects)
        for (const OsRect& y : b->rects) {
          OsRect i = Intersect(x, y);
          if (!RectEmpty(i)) result.push_back(i);
        }
      break;
    case OS_RGN_OR:
      result = a->rects;
      // Only the parts of b outside a are added, which keeps the list disjoint.
      for (const OsRect& r : Difference(b->rects, a->rects)) result.push_back(r);
      break;
    case OS_RGN_DIFF:
      result = Difference(a->rects, b->rects);
      break;
    default:
      return 0;
  }
  destination->rects.swap(result);
  return 1;
}

int32_t Os_GetRegionBox(const OsRegion* region, OsRect* box) {
  *box = OsRect{0, 0, 0, 0};
  if (region->rects.empty()) return 0;
  *box = region->rects[0];
  for (const OsRect& r : region->rects) {
    box->left = std::min(box->left, r.left);
    box->top = std::min(box->top, r.top);
    box->right = std::max(box->right, r.right);
    box->bottom = std::max(box->bottom, r.bottom);
  }
  return 1;
}

int32_t Os_RegionContains(const OsRegion* region, int32_t x, int32_t y) {
  for (const OsRect& r : region->rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 1;
  return 0;
}

OsDc* Os_CreateDibDc(OsDib* dib) {
  if (Os_DebugGdiFails()) return nullptr;
  auto* dc = new (std::nothrow) OsDc;
  if (dc != nullptr) dc->dib = dib;
  return dc;
}

// Goes through Os_CreateDibDc, so it counts as one creation for the failure switch.
OsDc* Os_CreateCompatibleDc(const OsDc* /*other*/) { return Os_CreateDibDc(nullptr); }

OsDib* Os_SelectDib(OsDc* dc, OsDib* dib) {
  OsDib* old = dc->dib;
  dc->dib = dib;
  return old;
}

OsDib* Os_GetDcDib(const OsDc* dc) { return dc->dib; }

void Os_DeleteDc(OsDc* dc) { delete dc; }

// The depth returned is 1 for the first push, and is the value to hand to Os_RestoreDc.
int32_t Os_SaveDc(OsDc* dc) {
  dc->saved.push_back(dc->state);
  return static_cast<int32_t>(dc->saved.size());
}

int32_t Os_RestoreDc(OsDc* dc, int32_t depth) {
  int32_t size = static_cast<int32_t>(dc->saved.size());
  if (depth < 0) depth = size;
  if (depth < 1 || depth > size) return 0;
  // Depth d names entry d - 1, and that entry is dropped with all pushed after it. After three
  // saves, restoring depth 2 brings back the second saved state and leaves one on the stack. With
  // an empty stack a negative depth becomes 0 and is refused above.
  dc->state = dc->saved[static_cast<size_t>(depth - 1)];
  dc->saved.resize(static_cast<size_t>(depth - 1));
  return 1;
}

void Os_SetDcOrigin(OsDc* dc, int32_t x, int32_t y) {
  dc->state.originX = x;
  dc->state.originY = y;
}

// The rectangle is converted to device coordinates now, so a later Os_SetDcOrigin moves the
// drawing but not the clip. An empty rectangle leaves a clip that lets nothing through.
void Os_SelectClipRect(OsDc* dc, const OsRect* rect) {
  dc->state.clip.rects.clear();
  dc->state.hasClip = rect != nullptr;
  if (rect == nullptr) return;
  OsRect r = ToDevice(dc, *rect);
  if (!RectEmpty(r)) dc->state.clip.rects.push_back(r);
}

// Without a clip this acts as Os_SelectClipRect. Once a clip is set, rect must not be null.
void Os_IntersectClipRect(OsDc* dc, const OsRect* rect) {
  if (!dc->state.hasClip) {
    Os_SelectClipRect(dc, rect);
    return;
  }
  OsRegion cut;
  OsRect r = ToDevice(dc, *rect);
  if (!RectEmpty(r)) cut.rects.push_back(r);
  Os_CombineRegion(&dc->state.clip, &dc->state.clip, &cut, OS_RGN_AND);
}

// Converts back with the current origin, which may differ from the one in force when the clip was
// selected.
int32_t Os_GetClipBox(const OsDc* dc, OsRect* box) {
  OsRect device = DibBounds(dc);
  if (dc->state.hasClip) {
    OsRect clip;
    Os_GetRegionBox(&dc->state.clip, &clip);
    device = Intersect(device, clip);
  }
  if (RectEmpty(device)) {
    *box = OsRect{0, 0, 0, 0};
    return 0;
  }
  *box = OsRect{device.left - dc->state.originX, device.top - dc->state.originY,
                device.right - dc->state.originX, device.bottom - dc->state.originY};
  return 1;
}

void Os_SetPen(OsDc* dc, uint32_t colour, int32_t width) {
  // The setters drop the top byte, so stored colours stay 0x00RRGGBB.
  dc->state.penColour = colour & 0xFFFFFF;
  dc->state.penWidth = width;
}

void Os_SetBrush(OsDc* dc, uint32_t colour, int32_t hollow) {
  dc->state.brushColour = colour & 0xFFFFFF;
  dc->state.brushHollow = hollow;
}

uint32_t Os_SetTextColour(OsDc* dc, uint32_t colour) {
  uint32_t old = dc->state.textColour;
  dc->state.textColour = colour & 0xFFFFFF;
  return old;
}

int32_t Os_SetBkMode(OsDc* dc, int32_t mode) {
  int32_t old = dc->state.bkMode;
  dc->state.bkMode = mode;
  return old;
}

uint32_t Os_SetBkColour(OsDc* dc, uint32_t colour) {
  uint32_t old = dc->state.bkColour;
  dc->state.bkColour = colour & 0xFFFFFF;
  return old;
}

OsFont* Os_SelectFont(OsDc* dc, OsFont* font) {
  OsFont* old = dc->state.font;
  dc->state.font = font;
  return old;
}

OsFont* Os_GetDcFont(const OsDc* dc) { return dc->state.font; }

void Os_FillRect(OsDc* dc, const OsRect* rect, uint32_t colour) {
  if (dc->dib == nullptr) return;
  OsRect r = ToDevice(dc, *rect);
  // Only the rows of the surface are visited, however far the rectangle reaches.
  const int32_t top = std::max(r.top, 0), bottom = std::min(r.bottom, dc->dib->height);
  for (int32_t y = top; y < bottom; ++y) Os_DcSpan(dc, y, r.left, r.right, colour, 255);
}

void Os_FillPolygon(OsDc* dc, const OsPoint* points, int32_t count) {
  if (count < 3 || dc->state.brushHollow) return;
  int32_t top = points[0].y, bottom = points[0].y;
  for (int32_t i = 1; i < count; ++i) {
    top = std::min(top, points[i].y);
    bottom = std::max(bottom, points[i].y);
  }
  // Doubling keeps the half-pixel centres whole numbers.
  std::vector<std::pair<int64_t, int32_t>> crossings;  // x * 2 of the crossing at the centre line, winding
  for (int32_t y = top; y < bottom; ++y) {
    crossings.clear();
    // The doubled centre is odd and doubled vertices are even, so a scan line never passes exactly
    // through a vertex.
    int64_t cy2 = 2 * static_cast<int64_t>(y) + 1;  // the pixel centre, doubled
    for (int32_t i = 0; i < count; ++i) {
      OsPoint a = points[i], b = points[(i + 1) % count];
      // A horizontal edge never crosses a centre line, and skipping it keeps the divisor below
      // from being 0.
      if (a.y == b.y) continue;
      int32_t dir = a.y < b.y ? 1 : -1;
      // Edges are turned to run downwards for the division, while dir keeps the original direction
      // for the winding count.
      if (dir < 0) std::swap(a, b);
      if (cy2 < 2 * static_cast<int64_t>(a.y) || cy2 >= 2 * static_cast<int64_t>(b.y)) continue;
      // x at the centre line, doubled: 2 * (a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y))
      int64_t num = (cy2 - 2 * static_cast<int64_t>(a.y)) * (b.x - a.x);
      int64_t den = b.y - a.y;
      // Rounding up loses nothing, because a whole-number centre is at or right of the crossing
      // exactly when it is at or right of the rounded value. For the triangle (0,0), (4,0), (0,4)
      // at y = 0, the slanted edge gives 8 + CeilDiv(-4, 4) = 7 and the left edge 0.
      int64_t x2 = 2 * static_cast<int64_t>(a.x) + CeilDiv(num, den);
      crossings.push_back({x2, dir});
    }
    std::sort(crossings.begin(), crossings.end());
    int32_t winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      // The span up to the next crossing is filled while the winding is not 0, so areas covered
      // twice in the same direction stay filled.
      if (winding == 0) continue;
      // pixels whose centre 2x + 1 lies in [x2a, x2b)
      int64_t x0 = FloorDiv(crossings[i].first, 2), x1 = FloorDiv(crossings[i + 1].first, 2);
      Os_DcSpan(dc, y + dc->state.originY, static_cast<int32_t>(x0) + dc->state.originX,
                static_cast<int32_t>(x1) + dc->state.originX, dc->state.brushColour, 255);
    }
  }
}

// Any positive pen width draws lines one pixel thick. Fewer than two points draw nothing.
void Os_Polyline(OsDc* dc, const OsPoint* points, int32_t count) {
  if (dc->state.penWidth <= 0) return;
  for (int32_t i = 0; i + 1 < count; ++i) Line(dc, points[i], points[i + 1], dc->state.penColour);
}

void Os_Rectangle(OsDc* dc, const OsRect* rect) {
  OsRect r = *rect;
  if (RectEmpty(r)) return;
  if (!dc->state.brushHollow) {
    // With a pen the fill shrinks by a pixel on each side to leave room for the outline. For a
    // rectangle one pixel wide it becomes inverted, and the fill draws nothing.
    OsRect inside = dc->state.penWidth > 0 ? OsRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1} : r;
    Os_FillRect(dc, &inside, dc->state.brushColour);
  }
  if (dc->state.penWidth <= 0) return;
  OsPoint p[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1},
                  {r.left, r.top}};
  Os_Polyline(dc, p, 5);
  // A 1 x 1 rectangle has five equal corners, for which the polyline draws nothing, so its single
  // pixel is plotted here.
  Plot(dc, r.left, r.top, dc->state.penColour);
}

void Os_Ellipse(OsDc* dc, const OsRect* rect) {
  OsRect r = *rect;
  if (RectEmpty(r)) return;
  // Pixel centres (x + 0.5, y + 0.5) against the ellipse of the box, in integers scaled by 2.
  int64_t w = r.right - r.left, h = r.bottom - r.top;
  auto inside = [&](int64_t x, int64_t y) {  // x, y relative to the box
    // Twice the distance of the pixel centre from the box centre, which stays whole for odd and
    // even sizes. In a 4 x 4 box, pixel (0,0) has -3 and -3, and 144 + 144 exceeds 256, so it is
    // outside; (1,0) gives 16 + 144 = 160 and is inside.
    int64_t px = 2 * x + 1 - w, py = 2 * y + 1 - h;
    return px * px * h * h + py * py * w * w <= w * w * h * h;
  };
  for (int64_t y = 0; y < h; ++y) {
    int64_t x0 = 0;
    while (x0 < w && !inside(x0, y)) ++x0;
    if (x0 >= w) continue;
    int64_t x1 = w - x0;  // symmetric
    int32_t dy = static_cast<int32_t>(r.top + y) + dc->state.originY;
    int32_t dx0 = static_cast<int32_t>(r.left + x0) + dc->state.originX;
    int32_t dx1 = static_cast<int32_t>(r.left + x1) + dc->state.originX;
    // The fill covers the whole row, so the outline must be drawn after it.
    if (!dc->state.brushHollow) Os_DcSpan(dc, dy, dx0, dx1, dc->state.brushColour, 255);
    if (dc->state.penWidth <= 0) continue;
    // The outline: inside pixels with a 4-neighbour outside.
    for (int64_t x = x0; x < x1; ++x) {
      if (inside(x - 1, y) && x - 1 >= 0 && inside(x + 1, y) && x + 1 < w && y > 0 && inside(x, y - 1) &&
          y + 1 < h && inside(x, y + 1))
        continue;
      Os_DcSpan(dc, dy, static_cast<int32_t>(r.left + x) + dc->state.originX,
                static_cast<int32_t>(r.left + x) + dc->state.originX + 1, dc->state.penColour, 255);
    }
  }
}

uint32_t Os_GetPixel(const OsDc* dc, int32_t x, int32_t y) {
  x += dc->state.originX;
  y += dc->state.originY;
  // The answer outside the buffer cannot be mistaken for a pixel, whose top byte is read as 0. The
  // clip does not limit reading.
  if (dc->dib == nullptr || x < 0 || y < 0 || x >= dc->dib->width || y >= dc->dib->height) return 0xFFFFFFFF;
  return ReadDevice(dc->dib, x, y);
}

void Os_BlendPixel(OsDc* dc, int32_t x, int32_t y, uint32_t colour, int32_t coverage) {
  Os_DcSpan(dc, y + dc->state.originY, x + dc->state.originX, x + dc->state.originX + 1, colour, coverage);
}

void Os_StretchBlt(OsDc* destination, const OsRect* to, const OsDc* source, const OsRect* from) {
  if (source->dib == nullptr || RectEmpty(*to) || RectEmpty(*from)) return;
  OsRect t = ToDevice(destination, *to), f = ToDevice(source, *from);
  int64_t tw = t.right - t.left, th = t.bottom - t.top, fw = f.right - f.left, fh = f.bottom - f.top;
  const OsDib* sd = source->dib;
  OsDib* dd = destination->dib;
  // Two contexts on the same buffer do not take this path, nor does a 16-bit destination.
  if (tw == fw && th == fh && dd != nullptr && dd != sd && dd->bitsPerPixel == 32) {
    // One size onto 32 bits (the composer's case): each row's pixels within the clip, as the
    // general path below would write them, without a span a pixel.
    const int32_t shift = f.left - t.left;
    // Shift turns a destination column into its source column, so one range can satisfy both
    // buffers. With shift -3, destination column 3 reads source column 0, and left is at least 3.
    const int32_t left = std::max({t.left, -shift, 0}), right = std::min({t.right, sd->width - shift, dd->width});
    for (int32_t dy = std::max(t.top, 0); dy < t.bottom && dy < dd->height; ++dy) {
      const int32_t sy = f.top + (dy - t.top);
      if (sy < 0 || sy >= sd->height) continue;
      const uint8_t* in = Os_DibRow(sd, sy);
      auto* out = reinterpret_cast<uint32_t*>(Os_DibRow(dd, dy));
      auto copy = [&](int32_t a, int32_t b) {
        if (sd->bitsPerPixel == 32) {
          for (int32_t x = a; x < b; ++x) out[x] = reinterpret_cast<const uint32_t*>(in)[x + shift] & 0xFFFFFF;
        } else {
          for (int32_t x = a; x < b; ++x) out[x] = Os_Rgb888(reinterpret_cast<const uint16_t*>(in)[x + shift]);
        }
      };
      if (!destination->state.hasClip) {
        copy(left, right);
        continue;
      }
      for (const OsRect& r : destination->state.clip.rects)
        if (dy >= r.top && dy < r.bottom) copy(std::max(left, r.left), std::min(right, r.right));
    }
    return;
  }
  for (int64_t y = 0; y < th; ++y) {
    // Each destination pixel takes the source pixel found by rounding down: 2 pixels stretched to
    // 4 read columns 0, 0, 1, 1, and 4 shrunk to 2 read 0 and 2. Positions outside the source are
    // skipped, leaving the destination as it was.
    int32_t sy = static_cast<int32_t>(f.top + y * fh / th);
    if (sy < 0 || sy >= source->dib->height) continue;
    for (int64_t x = 0; x < tw; ++x) {
      int32_t sx = static_cast<int32_t>(f.left + x * fw / tw);
      if (sx < 0 || sx >= source->dib->width) continue;
      int32_t dx = static_cast<int32_t>(t.left + x), dy = static_cast<int32_t>(t.top + y);
      Os_DcSpan(destination, dy, dx, dx + 1, ReadDevice(source->dib, sx, sy), 255);
    }
  }
}

void Os_BitBlt(OsDc* destination, int32_t x, int32_t y, int32_t w, int32_t h, const OsDc* source, int32_t sx,
               int32_t sy) {
  OsRect to{x, y, x + w, y + h}, from{sx, sy, sx + w, sy + h};
  Os_StretchBlt(destination, &to, source, &from);
}

void Os_ScrollDc(OsDc* dc, int32_t dx, int32_t dy, const OsRect* rect, const OsRect* clip) {
  if (dc->dib == nullptr) return;
  OsRect r = ToDevice(dc, *rect);
  OsRect c = ToDevice(dc, clip != nullptr ? *clip : *rect);
  r = Intersect(r, DibBounds(dc));
  c = Intersect(c, DibBounds(dc));
  // The source is limited to the buffer before it is moved, and the target after. Both the pixels
  // read and those written are therefore inside the buffer, which the raw copy below depends on.
  OsRect target = Intersect(OsRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}, c);
  if (RectEmpty(target)) return;
  int32_t bytes = dc->dib->bitsPerPixel / 8;
  int32_t rows = target.bottom - target.top;
  size_t runBytes = static_cast<size_t>(target.right - target.left) * static_cast<size_t>(bytes);
  // Rows in the order that never reads a row already overwritten.
  for (int32_t i = 0; i < rows; ++i) {
    // Moving down copies from the bottom row up: with dy = 2, row 9 takes row 7 before row 7 is
    // itself replaced. With dy = 0 source and target share a row, which memmove handles and memcpy
    // would not.
    int32_t ty = dy > 0 ? target.bottom - 1 - i : target.top + i;
    uint8_t* to = Os_DibRow(dc->dib, ty) + static_cast<ptrdiff_t>(target.left) * bytes;
    const uint8_t* from = Os_DibRow(dc->dib, ty - dy) + static_cast<ptrdiff_t>(target.left - dx) * bytes;
    std::memmove(to, from, runBytes);
  }
}

uint32_t Os_GetHighlightColour() { return 0x316AC5; }
