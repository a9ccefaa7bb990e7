// The fill, copy and constant-alpha copy loops, instantiated per source and destination group so
// that no inner loop decides a format.
#include "graphics/blit_loops.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/colour.h"
#include "graphics/pixel_access.h"
#include "graphics/pixel_format.h"

using gfx_px::Px16;
using gfx_px::Px16Swapped;
using gfx_px::Px32;
using gfx_px::Px8;

// Sorts a format id by pixel size, byte order and presence of an alpha plane, which is what picks
// a Run or BlendFill instantiation. Alpha bits inside the pixel do not count here, so RGB565 and
// ARGB1555 share a group and are told apart later by id. An unlisted id gives BLIT_GROUP_NONE, on
// which Member and Blit_FillRectLoop return before locking anything. A new format needs a case
// here and in both dispatch switches.
int32_t Blit_FormatGroup(int32_t id) {
  switch (id) {
    case PIXFMT_XRGB8888:
    case PIXFMT_ARGB8888:
    case PIXFMT_XBGR8888: return BLIT_GROUP_32;
    case PIXFMT_XRGB8888_A8:
    case PIXFMT_XBGR8888_A8: return BLIT_GROUP_32_PLANE;
    case PIXFMT_RGB565:
    case PIXFMT_ARGB1555:
    case PIXFMT_R5G5A1B5:
    case PIXFMT_XRGB4444:
    case PIXFMT_ARGB4444: return BLIT_GROUP_16;
    case PIXFMT_RGB565_SWAPPED:
    case PIXFMT_ARGB1555_SWAPPED: return BLIT_GROUP_16_SWAPPED;
    case PIXFMT_RGB565_A8:
    case PIXFMT_XRGB4444_A8: return BLIT_GROUP_16_PLANE;
    case PIXFMT_RGB565_SWAPPED_A8: return BLIT_GROUP_16_SWAPPED_PLANE;
    case PIXFMT_RGB332:
    case PIXFMT_ARGB2222: return BLIT_GROUP_8;
    case PIXFMT_RGB332_A8: return BLIT_GROUP_8_PLANE;
    default: return BLIT_GROUP_NONE;
  }
}

namespace {

// Where a source pixel's alpha comes from.
enum class SrcAlpha {
  OPAQUE,   // no alpha bits: always 255
  ALPHA32,  // the top byte of an ARGB value
  GET,      // Pix_GetAlpha of the value
  PLANE,    // the alpha-plane byte
  BIT15,    // bit 15 set: transparent
  BIT5,     // bit 5 clear: transparent
};

// One locked bitmap as Run sees it. Both strides count bytes per row, and plane is null when the
// lock gave no alpha plane. The pointers are valid only between the lock and unlock in Member.
struct Side {
  uint8_t* base;
  ptrdiff_t stride;
  uint8_t* plane;
  ptrdiff_t planeStride;
  int32_t id;
};

// All that Run needs for one blit, filled in by Member. The placement p may reach outside the
// destination and sets the scale; the clip k lies inside both p and the destination, so Run does
// no bounds checks of its own.
struct Job {
  Side s, d;
  int32_t sw, sh, decoded;
  Rect p, k;        // placement and the clip inside the placement and the destination
  uint32_t factor;  // constant-alpha factor f = alpha + 1
};

// The switch is on a template argument, so each instantiation keeps a single case and the pixel
// loop pays for no branch on the alpha kind. A null plane byte reads as opaque, which covers a
// plane format whose lock gave no plane.
template <SrcAlpha SA>
inline uint32_t SourceAlpha(uint32_t v, const uint8_t* planeByte, int32_t id) {
  switch (SA) {
    case SrcAlpha::OPAQUE: return 255;
    case SrcAlpha::ALPHA32: return v >> 24;
    case SrcAlpha::GET: return Pix_GetAlpha(v, id);
    case SrcAlpha::PLANE: return planeByte ? *planeByte : 255;
    case SrcAlpha::BIT15: return (v & 0x8000) ? 0 : 255;
    case SrcAlpha::BIT5: return (v & 0x20) ? 255 : 0;
  }
  return 255;
}

// Source columns of a scaled row, computed once per call (one multiplication and one division
// per column) for clips up to this width; wider clips divide per pixel.
constexpr int32_t COLUMN_TABLE = 2048;

// Whether every ARGB pixel of the row has alpha 255.
bool AllOpaque(const uint8_t* p, int32_t n) {
  // ANDs all pixels together, so a top-byte bit survives only when every pixel has it: alphas 0xFF
  // and 0xFE leave 0xFE and the answer is false. An empty row counts as opaque.
  uint32_t all = 0xFFFFFFFFu;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, p + static_cast<ptrdiff_t>(i) * 4, 4);
    all &= v;
  }
  return (all >> 24) == 0xFF;
}

// Stores 16 ARGB pixels from `from` at `to` when every one has alpha 255, reading them once;
// false (nothing stored) otherwise.
inline bool StoreIfOpaque16(uint8_t* __restrict to, const uint8_t* __restrict from) {
#if defined(__SSE2__)
  // All 64 bytes are read before the test and kept in registers, so a successful test stores them
  // without a second read. The unaligned loads are needed because a clip can start at any pixel.
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
  const __m128i all = _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d));
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // The colour bits are masked off first, so each 32-bit lane compares equal only when the alpha
  // of its four ANDed pixels is 0xFF. A mask of 0xFFFF means that all four lanes matched, hence
  // all 16 pixels.
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xFFFF) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), d);
  return true;
#else
  if (!AllOpaque(from, 16)) return false;
  std::memcpy(to, from, 64);
  return true;
#endif
}

// Destination pixels i = 0 .. n - 1 from source columns columns[i] of one row.
template <typename Px>
void GatherRow(uint8_t* __restrict to, const uint8_t* __restrict from, const int32_t* __restrict columns,
               int32_t n) {
  // The entries of columns are pixel indexes into the source row, not byte offsets, and the first
  // entry belongs to the first pixel written at `to`. The copy size is a compile-time constant.
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(to + static_cast<ptrdiff_t>(i) * Px::BYTES, from + static_cast<ptrdiff_t>(columns[i]) * Px::BYTES,
                Px::BYTES);
  }
}

// A row of opaque pixels blended over opaque pixels at one alpha; the pointers do not overlap and
// the count is a local, so that the compiler may vectorise the loop.
void BlendOpaqueRow32(uint8_t* __restrict to, const uint8_t* __restrict from, int32_t n, uint32_t alpha) {
  // Callers must have checked that both rows are opaque, since neither pixel's own alpha is looked
  // at here.
  for (int32_t i = 0; i < n; ++i) {
    uint32_t d, s;
    std::memcpy(&d, to + static_cast<ptrdiff_t>(i) * 4, 4);
    std::memcpy(&s, from + static_cast<ptrdiff_t>(i) * 4, 4);
    d = Pix_BlendOpaque32(d, s, alpha);
    std::memcpy(to + static_cast<ptrdiff_t>(i) * 4, &d, 4);
  }
}

// Draws the clip row by row. Each row first tries the whole-row paths (straight copy, gather
// through the column table, opaque constant-alpha blend), which end in `continue`; a row that fits
// none falls through to the loop per pixel, which handles every combination. A change to how
// pixels combine must therefore be made in the quick paths as well as in that loop. With BLEND
// false the factor is never read.
template <typename SPx, SrcAlpha SA, typename DPx, bool DPLANE, bool BLEND>
void Run(const Job& j) {
  // The axes are tested apart, so an image stretched only in height still gets the quick paths
  // that need unscaled columns.
  const bool unscaledX = j.p.width == j.sw, unscaledY = j.p.height == j.sh;
  const bool same = j.s.id == j.d.id;
  const int32_t sid = j.s.id, did = j.d.id;
  // x0 and x1 are destination columns; subtracting p.x gives the column within the placement.
  const int32_t x0 = j.k.x, x1 = j.k.x + j.k.width;
  // The format pairs whose opaque-destination blend is inline (Pix_BlendOpaque32 and 565).
  constexpr bool PAIR32 = std::is_same_v<SPx, Px32> && std::is_same_v<DPx, Px32> && !DPLANE;
  constexpr bool PAIR16 = std::is_same_v<SPx, Px16> && std::is_same_v<DPx, Px16> && !DPLANE;
  // Px32 also covers XBGR8888, so the pixel type alone is not enough: the ids must be checked
  // before the inline blend may combine two values directly.
  const bool inline32 = PAIR32 && (sid == PIXFMT_XRGB8888 || sid == PIXFMT_ARGB8888) &&
                        (did == PIXFMT_XRGB8888 || did == PIXFMT_ARGB8888);
  // Px16 is shared by the 4444 and 1555 formats too, whose channels lie elsewhere, so the 565
  // blend needs both ids to match.
  const bool inline565 = PAIR16 && sid == PIXFMT_RGB565 && did == PIXFMT_RGB565;
  int32_t columns[COLUMN_TABLE];
  // The table has a fixed size on the stack; a wider clip must not fill it and divides in the
  // pixel loop instead.
  const bool tabled = !unscaledX && j.k.width <= COLUMN_TABLE;
  if (tabled) {
    for (int32_t x = x0; x < x1; ++x) {
      // Nearest source column, rounded down. With p.x = 10, p.width = 4 and sw = 8, destination
      // column 11 gives 1 * 8 / 4 = 2. Because the clip lies inside the placement, x - p.x stays
      // within 0 .. p.width - 1 and the result within 0 .. sw - 1. The product is taken in 64 bits
      // so that large sizes do not overflow.
      columns[x - x0] = static_cast<int32_t>(static_cast<int64_t>(x - j.p.x) * j.sw / j.p.width);
    }
  }
  // When an image is enlarged in height, several destination rows share one source row;
  // remembering it saves scanning it again. No source row is negative, so -1 matches none.
  int64_t opaqueRow = -1;  // the last source row found wholly opaque
  for (int32_t y = j.k.y; y < j.k.y + j.k.height; ++y) {
    // Same mapping as for the columns. It never decreases as y grows, so the first row past the
    // decoded ones can end the loop instead of being skipped.
    const int64_t sy = unscaledY ? y - j.p.y : static_cast<int64_t>(y - j.p.y) * j.sh / j.p.height;
    if (sy >= j.decoded) break;  // a progressive image shows its decoded rows only
    const uint8_t* srow = j.s.base + sy * j.s.stride;
    const uint8_t* sprow = j.s.plane ? j.s.plane + sy * j.s.planeStride : nullptr;
    uint8_t* drow = j.d.base + static_cast<ptrdiff_t>(y) * j.d.stride;
    // Run is instantiated with DPLANE only when the destination's plane pointer is not null;
    // ForDestination sees to that.
    uint8_t* dprow = DPLANE ? j.d.plane + static_cast<ptrdiff_t>(y) * j.d.planeStride : nullptr;
    // A raw row copy only makes sense for a plain copy between pixels of one size. The test is at
    // compile time, and `same` then checks that the formats match as well.
    if constexpr (!BLEND && SPx::BYTES == DPx::BYTES) {
      if (same && unscaledX) {
        // Source column of the first clipped pixel. It cannot be negative, since the clip starts
        // at or right of the placement.
        const int64_t sx0 = x0 - j.p.x;
        uint8_t* to = drow + static_cast<ptrdiff_t>(x0) * DPx::BYTES;
        const uint8_t* from = srow + sx0 * SPx::BYTES;
        if constexpr (SA == SrcAlpha::OPAQUE) {
          // Opaque pixels of one format, 1:1: the row as it is.
          std::memcpy(to, from, static_cast<size_t>(j.k.width) * SPx::BYTES);
          if (DPLANE) std::memset(dprow + x0, 255, static_cast<size_t>(j.k.width));
          continue;
        } else if constexpr (SA == SrcAlpha::ALPHA32 && !DPLANE) {
          // ARGB 1:1 in one pass: groups of 16 opaque pixels are stored as they were read, the
          // pixels of other groups one by one.
          auto one = [&](uint8_t* dp, uint32_t v) {
            // Alpha 255 stores the value and alpha 0 leaves the destination alone. In between, an
            // opaque destination takes the shorter opaque blend and another goes through
            // Pix_BlendColor, with null for the outgoing alpha because there is no plane byte to
            // write.
            const uint32_t a = v >> 24;
            if (a == 255) {
              DPx::Store(dp, v);
            } else if (a != 0) {
              const uint32_t dv = DPx::Load(dp);
              const uint32_t da = dv >> 24;
              DPx::Store(dp, da == 255 ? Pix_BlendOpaque32(dv, v, a) : Pix_BlendColor(da, dv, did, a, v, sid, nullptr));
            }
          };
          constexpr int32_t GROUP = 16;
          int32_t i = 0;
          // Whole groups only: a clip 35 pixels wide takes groups at 0 and 16, since 32 + 16
          // exceeds 35, and leaves pixels 32 to 34 to the loop below.
          for (; i + GROUP <= j.k.width; i += GROUP) {
            const uint8_t* f = from + static_cast<ptrdiff_t>(i) * 4;
            uint8_t* t = to + static_cast<ptrdiff_t>(i) * 4;
            if (StoreIfOpaque16(t, f)) continue;
            // StoreIfOpaque16 stored nothing for this group, so the destination is still intact
            // and can be blended over.
            for (int32_t k = 0; k < GROUP; ++k) one(t + k * 4, SPx::Load(f + k * 4));
          }
          for (; i < j.k.width; ++i) {
            one(to + static_cast<ptrdiff_t>(i) * 4, SPx::Load(from + static_cast<ptrdiff_t>(i) * 4));
          }
          continue;
        }
      }
    }
    // Only for pixels that can be copied without blending and leave no plane byte to update.
    // `same` is still needed at run time, because equal pixel size does not mean equal format.
    if constexpr (!BLEND && SPx::BYTES == DPx::BYTES && !DPLANE &&
                  (SA == SrcAlpha::OPAQUE || SA == SrcAlpha::ALPHA32)) {
      // Scaled opaque pixels of one format: a gather through the column table.
      if (same && tabled) {
        // The scan covers the full source row, not just the columns in use, so its result does not
        // depend on the clip.
        if (SA == SrcAlpha::ALPHA32 && sy != opaqueRow) {
          opaqueRow = AllOpaque(srow, j.sw) ? sy : -1;
        }
        // An ARGB row with any pixel that is not opaque falls through to the pixel loop.
        if (SA == SrcAlpha::OPAQUE || sy == opaqueRow) {
          GatherRow<SPx>(drow + static_cast<ptrdiff_t>(x0) * SPx::BYTES, srow, columns, j.k.width);
          continue;
        }
      }
    }
    if constexpr (BLEND && PAIR32) {
      // A constant-alpha row of opaque pixels over opaque pixels: one alpha for the whole row, no
      // branch per pixel.
      if (inline32 && unscaledX && j.s.base != j.d.base) {
        const uint8_t* from = srow + static_cast<int64_t>(x0 - j.p.x) * 4;
        uint8_t* to = drow + static_cast<ptrdiff_t>(x0) * 4;
        // The top byte of XRGB8888 is not alpha and is not tested; an ARGB8888 row, on either
        // side, has to be scanned. Only the clipped pixels matter here, unlike in the gather path.
        const bool opaque = (sid != PIXFMT_ARGB8888 || AllOpaque(from, j.k.width)) &&
                            (did != PIXFMT_ARGB8888 || AllOpaque(to, j.k.width));
        if (opaque) {
          // The same formula as in the pixel loop with a source alpha of 255, so both paths give
          // the same alpha: for 128 it is (255 * 129) >> 8 = 128.
          BlendOpaqueRow32(to, from, j.k.width, (255 * j.factor) >> 8);
          continue;
        }
      }
    }
    // The general case, right for any format pair, scaling and plane. The row paths above are
    // shortcuts for it.
    for (int32_t x = x0; x < x1; ++x) {
      // An unscaled column is a plain subtraction, a tabled one a lookup, and only clips wider
      // than the table pay for a division per pixel.
      const int64_t sx = unscaledX ? x - j.p.x
                         : tabled  ? columns[x - x0]
                                   : static_cast<int64_t>(x - j.p.x) * j.sw / j.p.width;
      const uint32_t v = SPx::Load(srow + sx * SPx::BYTES);
      uint32_t a = SourceAlpha<SA>(v, sprow ? sprow + sx : nullptr, sid);
      // Scales the pixel's own alpha by the constant one: a source alpha of 128 at constant alpha
      // 127 gives (128 * 128) >> 8 = 64.
      if (BLEND) a = (a * j.factor) >> 8;
      if (a == 0) continue;  // leaves the pixel and its plane byte as they were
      uint8_t* dp = drow + static_cast<ptrdiff_t>(x) * DPx::BYTES;
      if (!BLEND && a == 255) {
        // Between equal formats the value goes over untouched, alpha bits included; otherwise it
        // is converted first.
        DPx::Store(dp, static_cast<typename DPx::T>(same ? v : Pix_ConvertColor(v, sid, did)));
        // The pixel is now opaque, and in a plane format only this byte can say so.
        if (DPLANE) dprow[x] = 255;
        continue;
      }
      const uint32_t dv = DPx::Load(dp);
      if constexpr (PAIR32) {
        // XRGB8888 has no alpha to check, while an ARGB8888 destination must be opaque at this
        // very pixel; otherwise the blend below has to work out a new alpha.
        if (inline32 && (did == PIXFMT_XRGB8888 || (dv >> 24) == 255)) {
          DPx::Store(dp, Pix_BlendOpaque32(dv, v, a));
          continue;
        }
      }
      if constexpr (PAIR16) {
        if (inline565) {
          DPx::Store(dp, static_cast<typename DPx::T>(Pix_BlendOpaque565(dv, v, a)));
          continue;
        }
      }
      // The destination's alpha is read from where its format keeps it: the plane byte or the
      // pixel value.
      const uint32_t da = DPLANE ? dprow[x] : Pix_GetAlpha(dv, did);
      uint32_t outAlpha = da;
      // Takes both format ids, so it serves pairs with different layouts. The resulting alpha
      // comes back through outAlpha and is kept in the plane when there is one.
      DPx::Store(dp, static_cast<typename DPx::T>(Pix_BlendColor(da, dv, did, a, v, sid, &outAlpha)));
      if (DPLANE) dprow[x] = static_cast<uint8_t>(outAlpha);
    }
  }
}

// Second half of the format choice: Member's caller fixed the source types, and this fixes the
// destination's, once per call and outside the loops. A plane format whose lock gave no plane uses
// the instantiation without one, since Run would otherwise index a null pointer.
template <typename SPx, SrcAlpha SA, bool BLEND>
void ForDestination(const Job& j) {
  const bool plane = j.d.plane != nullptr;
  switch (Blit_FormatGroup(j.d.id)) {
    case BLIT_GROUP_32: Run<SPx, SA, Px32, false, BLEND>(j); break;
    case BLIT_GROUP_32_PLANE:
      plane ? Run<SPx, SA, Px32, true, BLEND>(j) : Run<SPx, SA, Px32, false, BLEND>(j);
      break;
    case BLIT_GROUP_16: Run<SPx, SA, Px16, false, BLEND>(j); break;
    case BLIT_GROUP_16_SWAPPED: Run<SPx, SA, Px16Swapped, false, BLEND>(j); break;
    case BLIT_GROUP_16_PLANE:
      plane ? Run<SPx, SA, Px16, true, BLEND>(j) : Run<SPx, SA, Px16, false, BLEND>(j);
      break;
    case BLIT_GROUP_16_SWAPPED_PLANE:
      plane ? Run<SPx, SA, Px16Swapped, true, BLEND>(j) : Run<SPx, SA, Px16Swapped, false, BLEND>(j);
      break;
    case BLIT_GROUP_8: Run<SPx, SA, Px8, false, BLEND>(j); break;
    case BLIT_GROUP_8_PLANE:
      plane ? Run<SPx, SA, Px8, true, BLEND>(j) : Run<SPx, SA, Px8, false, BLEND>(j);
      break;
    default: break;
  }
}

bool Positive(const Rect& r) { return r.width > 0 && r.height > 0; }

// The clip narrowed to what may be written: inside the placement and inside the destination.
// False when nothing is left.
bool ClipJob(const Bitmap* s, const Bitmap* d, const Rect* p, const Rect* k, Rect* out) {
  // Positive placement sizes also guard the divisions by p.width and p.height in Run.
  if (!Positive(*p) || !Positive(*k) || s->width <= 0 || s->height <= 0) return false;
  const Rect whole{0, 0, d->width, d->height};
  Rect c;
  if (!Gfx_RectIntersect(k, p, &c) || !Positive(c)) return false;
  // Example: a placement and clip at x = -5 of width 20 on a destination 10 wide leave columns 0
  // to 9. Unscaled, Run then starts at source column 0 - (-5) = 5, so the cut-off part is skipped
  // rather than shifted.
  if (!Gfx_RectIntersect(&c, &whole, &c) || !Positive(c)) return false;
  *out = c;
  return true;
}

// Pins both bitmaps, runs the loop for the source's pixel type and alpha source, and unpins.
template <typename SPx, SrcAlpha SA, bool BLEND>
void Member(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip, int32_t alpha) {
  Rect k;
  // These checks come before the locks, so each early return leaves nothing to unlock.
  if (Blit_FormatGroup(destination->formatId) == BLIT_GROUP_NONE) return;
  if (source->stride <= 0 || destination->stride <= 0) return;
  if (!ClipJob(source, destination, placement, clip, &k)) return;
  Job j{};
  // The lock also fills in the plane pointer, which ForDestination and Run later test for null.
  j.s.base = static_cast<uint8_t*>(Gfx_BitmapLock(source, &j.s.plane, nullptr));
  j.d.base = static_cast<uint8_t*>(Gfx_BitmapLock(destination, &j.d.plane, nullptr));
  if (j.s.base && j.d.base) {
    j.s.stride = source->stride;
    j.s.planeStride = source->alphaStride;
    j.s.id = source->formatId;
    j.d.stride = destination->stride;
    j.d.planeStride = destination->alphaStride;
    j.d.id = destination->formatId;
    j.sw = source->width;
    j.sh = source->height;
    // Never more than the height, so a decodedRows beyond it cannot lead Run past the last row.
    j.decoded = source->decodedRows < source->height ? source->decodedRows : source->height;
    // The placement stays unclipped because it defines the scale; clipping it would stretch the
    // image into the visible part.
    j.p = *placement;
    j.k = k;
    // The factor is alpha + 1 for every alpha, so that an opaque pixel blends at exactly alpha
    // ((255 * (alpha + 1)) >> 8 == alpha); alpha alone would give alpha - 1 below 128.
    j.factor = static_cast<uint32_t>(alpha + 1);
    ForDestination<SPx, SA, BLEND>(j);
  }
  // Outside the `if`, so that both locks are paired with an unlock even when one of them gave no
  // pixels. The order is the reverse of locking.
  Gfx_BitmapUnlock(destination);
  Gfx_BitmapUnlock(source);
}

// The alpha source of a format read through Pix_GetAlpha: none at all when it has no alpha bits.
template <typename SPx, bool BLEND>
void ByAlphaBits(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  // ARGB8888 gets its own alpha kind so that its alpha is a shift instead of a call per pixel, and
  // so that it can use the opaque-row paths. Formats without alpha bits become OPAQUE, which opens
  // the straight row copy.
  if (s->formatId == PIXFMT_ARGB8888) {
    Member<SPx, SrcAlpha::ALPHA32, BLEND>(s, d, p, k, alpha);
  } else if (Pix_GetColorLayout(s->formatId)->alphaWidth == 0) {
    Member<SPx, SrcAlpha::OPAQUE, BLEND>(s, d, p, k, alpha);
  } else {
    Member<SPx, SrcAlpha::GET, BLEND>(s, d, p, k, alpha);
  }
}

}  // namespace

// ---- Copy members ------------------------------------------------------------------------------------

void Blit_CopyFrom32(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) { ByAlphaBits<Px32, false>(s, d, p, k, 255); }
// The 255 passed by the copy members only fills the parameter: with BLEND false, Run never uses
// the factor made from it.
void Blit_CopyFrom32A(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px32, SrcAlpha::PLANE, false>(s, d, p, k, 255);
}
void Blit_CopyFrom16(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) { ByAlphaBits<Px16, false>(s, d, p, k, 255); }
// Only RGB565_SWAPPED is dispatched here, and it has no alpha bits, so the source is opaque. The
// 1555 variant has its own member.
void Blit_CopyFrom16Swapped(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px16Swapped, SrcAlpha::OPAQUE, false>(s, d, p, k, 255);
}
// A pixel with bit 15 set is skipped and leaves the destination showing; every other pixel is
// stored as opaque.
void Blit_CopyFrom1555(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px16, SrcAlpha::BIT15, false>(s, d, p, k, 255);
}
void Blit_CopyFrom1555Swapped(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px16Swapped, SrcAlpha::BIT15, false>(s, d, p, k, 255);
}
void Blit_CopyFrom16A(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px16, SrcAlpha::PLANE, false>(s, d, p, k, 255);
}
void Blit_CopyFrom16SwappedA(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px16Swapped, SrcAlpha::PLANE, false>(s, d, p, k, 255);
}
// Used for R5G5A1B5, whose alpha bit sits at bit 5 and works the opposite way to the 1555 formats:
// clear means transparent.
void Blit_CopyFrom5551(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px16, SrcAlpha::BIT5, false>(s, d, p, k, 255);
}
void Blit_CopyFrom8(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) { ByAlphaBits<Px8, false>(s, d, p, k, 255); }
void Blit_CopyFrom8A(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k) {
  Member<Px8, SrcAlpha::PLANE, false>(s, d, p, k, 255);
}

// ---- Constant-alpha members ------------------------------------------------------------------------

void Blit_BlendFrom32(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  ByAlphaBits<Px32, true>(s, d, p, k, alpha);
}
void Blit_BlendFrom32A(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  Member<Px32, SrcAlpha::PLANE, true>(s, d, p, k, alpha);
}
// Unlike the copy side, this takes all five plain 16-bit formats, so the transparency-bit ones
// must be sorted out here.
void Blit_BlendFrom16(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  // The transparency-bit formats answer 0 or 255 as Pix_GetAlpha would.
  if (s->formatId == PIXFMT_ARGB1555) {
    Member<Px16, SrcAlpha::BIT15, true>(s, d, p, k, alpha);
  } else if (s->formatId == PIXFMT_R5G5A1B5) {
    Member<Px16, SrcAlpha::BIT5, true>(s, d, p, k, alpha);
  } else {
    ByAlphaBits<Px16, true>(s, d, p, k, alpha);
  }
}
// Serves both swapped formats without a plane; what is not 1555 is taken as opaque.
void Blit_BlendFrom16Swapped(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  if (s->formatId == PIXFMT_ARGB1555_SWAPPED) {
    Member<Px16Swapped, SrcAlpha::BIT15, true>(s, d, p, k, alpha);
  } else {
    Member<Px16Swapped, SrcAlpha::OPAQUE, true>(s, d, p, k, alpha);
  }
}
void Blit_BlendFrom16A(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  Member<Px16, SrcAlpha::PLANE, true>(s, d, p, k, alpha);
}
void Blit_BlendFrom16SwappedA(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  Member<Px16Swapped, SrcAlpha::PLANE, true>(s, d, p, k, alpha);
}
void Blit_BlendFrom8(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  ByAlphaBits<Px8, true>(s, d, p, k, alpha);
}
void Blit_BlendFrom8A(Bitmap* s, Bitmap* d, const Rect* p, const Rect* k, int32_t alpha) {
  Member<Px8, SrcAlpha::PLANE, true>(s, d, p, k, alpha);
}

// ---- Dispatch --------------------------------------------------------------------------------------

void Blit_CopyDispatch(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip) {
  // Switches on the id rather than the group, because formats of one group find their alpha in
  // different places: RGB565, ARGB1555 and R5G5A1B5 each need another member. An unknown id draws
  // nothing.
  switch (source->formatId) {
    case PIXFMT_XRGB8888:
    case PIXFMT_ARGB8888:
    case PIXFMT_XBGR8888: Blit_CopyFrom32(source, destination, placement, clip); break;
    case PIXFMT_XRGB8888_A8:
    case PIXFMT_XBGR8888_A8: Blit_CopyFrom32A(source, destination, placement, clip); break;
    case PIXFMT_RGB565:
    case PIXFMT_XRGB4444:
    case PIXFMT_ARGB4444: Blit_CopyFrom16(source, destination, placement, clip); break;
    case PIXFMT_RGB565_SWAPPED: Blit_CopyFrom16Swapped(source, destination, placement, clip); break;
    case PIXFMT_ARGB1555: Blit_CopyFrom1555(source, destination, placement, clip); break;
    case PIXFMT_ARGB1555_SWAPPED: Blit_CopyFrom1555Swapped(source, destination, placement, clip); break;
    case PIXFMT_RGB565_A8:
    case PIXFMT_XRGB4444_A8: Blit_CopyFrom16A(source, destination, placement, clip); break;
    case PIXFMT_RGB565_SWAPPED_A8: Blit_CopyFrom16SwappedA(source, destination, placement, clip); break;
    case PIXFMT_R5G5A1B5: Blit_CopyFrom5551(source, destination, placement, clip); break;
    case PIXFMT_RGB332:
    case PIXFMT_ARGB2222: Blit_CopyFrom8(source, destination, placement, clip); break;
    case PIXFMT_RGB332_A8: Blit_CopyFrom8A(source, destination, placement, clip); break;
    default: break;
  }
}

void Blit_BlendDispatch(Bitmap* source, Bitmap* destination, const Rect* placement, const Rect* clip,
                        int32_t alpha) {
  // At 255 the factor would be 256 and (a * 256) >> 8 is a itself, so the result is that of a
  // plain copy, which has more quick paths. Larger values are treated as 255.
  if (alpha >= 255) {
    Blit_CopyDispatch(source, destination, placement, clip);
    return;
  }
  // At 0 the factor is 1 and even an opaque pixel gives 255 >> 8 = 0. The test also keeps out
  // negative values, which would turn into huge factors in the unsigned cast, such as -2 becoming
  // 0xFFFFFFFF.
  if (alpha <= 0) return;  // every effective alpha is 0
  switch (source->formatId) {
    case PIXFMT_XRGB8888:
    case PIXFMT_ARGB8888:
    case PIXFMT_XBGR8888: Blit_BlendFrom32(source, destination, placement, clip, alpha); break;
    case PIXFMT_XRGB8888_A8:
    case PIXFMT_XBGR8888_A8: Blit_BlendFrom32A(source, destination, placement, clip, alpha); break;
    case PIXFMT_RGB565:
    case PIXFMT_ARGB1555:
    case PIXFMT_R5G5A1B5:
    case PIXFMT_XRGB4444:
    case PIXFMT_ARGB4444: Blit_BlendFrom16(source, destination, placement, clip, alpha); break;
    case PIXFMT_RGB565_SWAPPED:
    case PIXFMT_ARGB1555_SWAPPED: Blit_BlendFrom16Swapped(source, destination, placement, clip, alpha); break;
    case PIXFMT_RGB565_A8:
    case PIXFMT_XRGB4444_A8: Blit_BlendFrom16A(source, destination, placement, clip, alpha); break;
    case PIXFMT_RGB565_SWAPPED_A8: Blit_BlendFrom16SwappedA(source, destination, placement, clip, alpha); break;
    case PIXFMT_RGB332:
    case PIXFMT_ARGB2222: Blit_BlendFrom8(source, destination, placement, clip, alpha); break;
    case PIXFMT_RGB332_A8: Blit_BlendFrom8A(source, destination, placement, clip, alpha); break;
    default: break;
  }
}

// ---- Fill ------------------------------------------------------------------------------------------

namespace {

// Blends one ARGB8888 colour over each pixel of r. It neither clips nor checks, so r must lie
// inside the bitmap, and PLANE needs a plane pointer that is not null.
template <typename Px, bool PLANE>
void BlendFill(uint8_t* base, ptrdiff_t stride, uint8_t* plane, ptrdiff_t planeStride, const Rect& r, int32_t id,
               uint32_t colour) {
  const uint32_t a = colour >> 24;
  for (int32_t y = r.y; y < r.y + r.height; ++y) {
    uint8_t* row = base + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* prow = PLANE ? plane + static_cast<ptrdiff_t>(y) * planeStride : nullptr;
    for (int32_t x = r.x; x < r.x + r.width; ++x) {
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * Px::BYTES;
      const uint32_t dv = Px::Load(p);
      // Read per pixel, since the fill may cover pixels of differing alpha; the blend then yields
      // the new alpha for the plane byte.
      const uint32_t da = PLANE ? prow[x] : Pix_GetAlpha(dv, id);
      uint32_t outAlpha = da;
      Px::Store(p, static_cast<typename Px::T>(Pix_BlendColor(da, dv, id, a, colour, PIXFMT_ARGB8888, &outAlpha)));
      if (PLANE) prow[x] = static_cast<uint8_t>(outAlpha);
    }
  }
}

}  // namespace

// Fills with an ARGB colour whose top byte decides the way: 0 draws nothing, 255 is a solid fill,
// and anything between, such as 0x80FF0000 with alpha 128, is blended pixel by pixel through
// BlendFill.
void Blit_FillRectLoop(Bitmap* bitmap, const Rect* rect, uint32_t colour) {
  const uint32_t a = colour >> 24;
  const int32_t group = Blit_FormatGroup(bitmap->formatId);
  if (a == 0 || group == BLIT_GROUP_NONE) return;
  // The callers clip; the bitmap's bounds are kept here as well, since nothing below clips.
  const Rect whole{0, 0, bitmap->width, bitmap->height};
  Rect r;
  if (!Gfx_RectIntersect(rect, &whole, &r) || r.width <= 0 || r.height <= 0) return;
  if (a == 255) {
    // The colour is converted once into the bitmap's own format and nothing is blended. This
    // happens before the lock below, so the early return leaves no lock of this function open.
    Gfx_BitmapFillRect(bitmap, &r, Pix_PackColor16(colour, bitmap->formatId));
    return;
  }
  uint8_t* plane = nullptr;
  auto* base = static_cast<uint8_t*>(Gfx_BitmapLock(bitmap, &plane, nullptr));
  // A null base or a stride that is not positive skips the drawing but still reaches the unlock at
  // the end.
  if (base != nullptr && bitmap->stride > 0) {
    const ptrdiff_t stride = bitmap->stride, ps = bitmap->alphaStride;
    const int32_t id = bitmap->formatId;
    // Picks the pixel type once per call. As in ForDestination, a plane format without a plane
    // pointer falls back to the loop that takes alpha from the pixel value.
    switch (group) {
      case BLIT_GROUP_32: BlendFill<Px32, false>(base, stride, nullptr, 0, r, id, colour); break;
      case BLIT_GROUP_32_PLANE:
        plane ? BlendFill<Px32, true>(base, stride, plane, ps, r, id, colour)
              : BlendFill<Px32, false>(base, stride, nullptr, 0, r, id, colour);
        break;
      case BLIT_GROUP_16: BlendFill<Px16, false>(base, stride, nullptr, 0, r, id, colour); break;
      case BLIT_GROUP_16_SWAPPED: BlendFill<Px16Swapped, false>(base, stride, nullptr, 0, r, id, colour); break;
      case BLIT_GROUP_16_PLANE:
        plane ? BlendFill<Px16, true>(base, stride, plane, ps, r, id, colour)
              : BlendFill<Px16, false>(base, stride, nullptr, 0, r, id, colour);
        break;
      case BLIT_GROUP_16_SWAPPED_PLANE:
        plane ? BlendFill<Px16Swapped, true>(base, stride, plane, ps, r, id, colour)
              : BlendFill<Px16Swapped, false>(base, stride, nullptr, 0, r, id, colour);
        break;
      case BLIT_GROUP_8: BlendFill<Px8, false>(base, stride, nullptr, 0, r, id, colour); break;
      case BLIT_GROUP_8_PLANE:
        plane ? BlendFill<Px8, true>(base, stride, plane, ps, r, id, colour)
              : BlendFill<Px8, false>(base, stride, nullptr, 0, r, id, colour);
        break;
      default: break;
    }
  }
  Gfx_BitmapUnlock(bitmap);
}
