/*
 * Writes rows of canvas paint into a render target: a solid colour, a masked colour, an image, or
 * a linear or radial gradient, blended by coverage. Cnv_GetSpanPainter picks a record by paint
 * kind and target format, and the record's two functions both lead to the Paint template, one with
 * a coverage per pixel and one with a single coverage for the run. Paint finds the source colour,
 * scales the coverage by any source alpha, and leaves unpacking, blending and packing to a format
 * struct. Nothing is clipped against the target here, so callers must pass x, y and count that lie
 * inside it.
 */
#include "graphics/span_painter.h"

#include <algorithm>
#include <cstring>

#include "graphics/pixel_format.h"

namespace {

uint32_t Div255(uint32_t v) { return v / 255; }

// Signed per-channel step toward c: dc + (c - dc) * a / 255, truncated toward zero.
int32_t Toward(int32_t dc, int32_t c, int32_t a) { return dc + ((c - dc) * a) / 255; }

// Channels are signed because Toward works with c - dc, which is negative when the pixel gets
// darker.
struct Rgb {
  int32_t r, g, b;
};

Rgb UnpackArgb(uint32_t c) {
  return Rgb{static_cast<int32_t>((c >> 16) & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
             static_cast<int32_t>(c & 0xFF)};
}
// Shifts each field to the top of its byte and leaves the low bits zero, so 0xFFFF unpacks to 248,
// 252, 248. Packing the result again gives the same 16 bits, so a blend with coverage 0 leaves a
// 565 pixel unchanged.
Rgb Unpack565(uint32_t d) {
  return Rgb{static_cast<int32_t>((d >> 8) & 0xF8), static_cast<int32_t>((d >> 3) & 0xFC),
             static_cast<int32_t>((d & 0x1F) << 3)};
}
Rgb Unpack1555(uint32_t d) {
  return Rgb{static_cast<int32_t>((d >> 7) & 0xF8), static_cast<int32_t>((d >> 2) & 0xF8),
             static_cast<int32_t>((d & 0x1F) << 3)};
}
// Blue is shifted but not masked, so channels must be within 0..255 or blue would spill into
// green.
uint16_t Pack565(int32_t r, int32_t g, int32_t b) {
  return static_cast<uint16_t>(((r << 8) & 0xF800) | ((g << 3) & 0x07E0) | (b >> 3));
}

}  // namespace

// Source-over for a target with straight (not premultiplied) alpha; a must be 0..255. Both colours
// are weighted by their alpha, added, and divided by the result alpha. Red 255 at a = 128 over an
// empty pixel gives outA = 128 and a red of 128 * 255 / 128 = 255, so the colour stays full and
// only the alpha is partial.
uint32_t Cnv_BlendArgb8888(int32_t r, int32_t g, int32_t b, int32_t a, uint32_t d) {
  const uint32_t ua = static_cast<uint32_t>(a);
  // Full coverage replaces the pixel (what the general steps give exactly).
  if (ua == 255) return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
  const uint32_t da = d >> 24;
  const uint32_t outA = Div255((255 - ua) * da) + ua;
  // Both alphas are zero here; returning early avoids dividing by outA.
  if (outA == 0) return d & 0x00FFFFFF;
  auto channel = [&](uint32_t c, uint32_t dc) {
    // The weighted sum cannot exceed outA, so the quotient stays within 255 and does not run into
    // the neighbouring channel.
    return ((Div255(c * ua) + Div255(Div255(dc * da) * (255 - ua))) * 255) / outA;
  };
  return (outA << 24) | (channel(static_cast<uint32_t>(r), (d >> 16) & 0xFF) << 16) |
         (channel(static_cast<uint32_t>(g), (d >> 8) & 0xFF) << 8) | channel(static_cast<uint32_t>(b), d & 0xFF);
}

// Ignores the target's top byte and writes it as 255. With a = 0 each channel stays as it was, and
// with a = 255 it becomes exactly the source value.
uint32_t Cnv_BlendXrgb8888(int32_t r, int32_t g, int32_t b, int32_t a, uint32_t d) {
  const Rgb dc = UnpackArgb(d);
  return 0xFF000000u | (static_cast<uint32_t>(Toward(dc.r, r, a)) << 16) |
         (static_cast<uint32_t>(Toward(dc.g, g, a)) << 8) | static_cast<uint32_t>(Toward(dc.b, b, a));
}

uint16_t Cnv_BlendRgb565(int32_t r, int32_t g, int32_t b, int32_t a, uint16_t d) {
  const Rgb dc = Unpack565(d);
  return Pack565(Toward(dc.r, r, a), Toward(dc.g, g, a), Toward(dc.b, b, a));
}

uint16_t Cnv_PackArgb1555(uint32_t c) {
  uint32_t v = ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c & 0xFF) >> 3);
  // One bit has to stand for the whole alpha, so anything below 255 sets it: 0xFFFF0000 packs to
  // 0x7C00, 0xFEFF0000 to 0xFC00.
  if ((c >> 24) < 255) v |= 0x8000;
  return static_cast<uint16_t>(v);
}

uint16_t Cnv_BlendArgb1555(int32_t r, int32_t g, int32_t b, int32_t a, uint16_t d) {
  const Rgb dc = Unpack1555(d);
  // The fixed alpha of 255 makes Cnv_PackArgb1555 leave bit 15 clear, whatever that bit was in d.
  const uint32_t c = 0xFF000000u | (static_cast<uint32_t>(Toward(dc.r, r, a)) << 16) |
                     (static_cast<uint32_t>(Toward(dc.g, g, a)) << 8) | static_cast<uint32_t>(Toward(dc.b, b, a));
  return Cnv_PackArgb1555(c);
}

namespace {

// ---- Target formats: pixel size, blend, colour store, source unpacking, where alpha is read ----

template <bool Xrgb>
struct Format32 {
  typedef uint32_t Pixel;
  static uint32_t Blend(Rgb c, int32_t a, Pixel d) {
    return Xrgb ? Cnv_BlendXrgb8888(c.r, c.g, c.b, a, d) : Cnv_BlendArgb8888(c.r, c.g, c.b, a, d);
  }
  static Pixel StoreColour(uint32_t c) { return c; }
  static Rgb Unpack(Pixel s) { return UnpackArgb(s); }
  // Byte 3 of the 32-bit pixel.
  static uint32_t AlphaAt(const ImageSampler* s, int32_t u, int32_t v) {
    // alphaStride counts bytes, and the row offset is widened first so that a tall image does not
    // overflow 32 bits.
    return s->alphaPixels[static_cast<intptr_t>(v) * s->alphaStride + u * 4 + 3];
  }
};

struct Format565 {
  typedef uint16_t Pixel;
  static uint16_t Blend(Rgb c, int32_t a, Pixel d) { return Cnv_BlendRgb565(c.r, c.g, c.b, a, d); }
  static Pixel StoreColour(uint32_t c) {
    const Rgb v = UnpackArgb(c);
    return Pack565(v.r, v.g, v.b);
  }
  static Rgb Unpack(Pixel s) { return Unpack565(s); }
  // The alpha-plane byte.
  static uint32_t AlphaAt(const ImageSampler* s, int32_t u, int32_t v) {
    return s->alphaPixels[static_cast<intptr_t>(v) * s->alphaStride + u];
  }
};

struct Format1555 {
  typedef uint16_t Pixel;
  static uint16_t Blend(Rgb c, int32_t a, Pixel d) { return Cnv_BlendArgb1555(c.r, c.g, c.b, a, d); }
  static Pixel StoreColour(uint32_t c) { return Cnv_PackArgb1555(c); }
  static Rgb Unpack(Pixel s) { return Unpack1555(s); }
  // Bit 15 marks a transparent pixel.
  static uint32_t AlphaAt(const ImageSampler* s, int32_t u, int32_t v) {
    uint16_t w;
    std::memcpy(&w, s->alphaPixels + static_cast<intptr_t>(v) * s->alphaStride + u * 2, 2);
    return (w & 0x8000) ? 0 : 255;
  }
};

template <class F>
typename F::Pixel* PixelAt(uint8_t* row, int32_t x) {
  return reinterpret_cast<typename F::Pixel*>(row) + x;
}

template <class F>
typename F::Pixel Load(const uint8_t* p) {
  typename F::Pixel v;
  // Copying the bytes avoids any alignment demand on p, since row strides and image pointers are
  // plain byte values.
  std::memcpy(&v, p, sizeof(v));
  return v;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Nearest-neighbour sample position, clamped to the image.
void SamplePos(const ImageSampler* s, FxPoint p, int32_t* u, int32_t* v) {
  *u = Clamp(p.x >> 8, 0, s->width - 1);
  *v = Clamp(p.y >> 8, 0, s->height - 1);
}

// The ramp index after the spread; sets *pad to -1 or +1 when a pad spread leaves the ramp.
int32_t RampIndex(int32_t i, int32_t width, uint32_t spread, int32_t* pad) {
  *pad = 0;
  // A one-entry ramp has last = 0; reflect and repeat then fall through to the clamp, which avoids
  // a division by zero.
  const int32_t last = width - 1;
  if (spread == CNV_SPREAD_REFLECT && last > 0) {
    const uint32_t m = Fx_Magnitude(i);
    const uint32_t q = m / static_cast<uint32_t>(last), r = m % static_cast<uint32_t>(last);
    // Odd periods run backwards. With last = 255, index 300 gives q = 1 and r = 45, hence entry
    // 210.
    return (q & 1) ? last - static_cast<int32_t>(r) : static_cast<int32_t>(r);
  }
  if (spread == CNV_SPREAD_REPEAT && last > 0) {
    // The period is last, not width: with last = 255, index 255 wraps to 0, -1 gives 254 and -255
    // gives 255.
    if (i >= 0) return i % last;
    return last - static_cast<int32_t>(Fx_Magnitude(i) % static_cast<uint32_t>(last));
  }
  if (i > last) *pad = 1;
  if (i < 0) *pad = -1;
  return Clamp(i, 0, last);
}

// Stores value into count pixels. Long runs fill a head and then copy what is written onto what
// follows, doubling each time: the block copies store wider words than a pixel loop.
template <class P>
void FillPixels(P* d, int32_t count, P value) {
  constexpr int32_t HEAD = 64;
  if (count < 2 * HEAD) {
    std::fill_n(d, count, value);
    return;
  }
  std::fill_n(d, HEAD, value);
  for (int32_t done = HEAD; done < count;) {
    // Taking no more than is already written keeps source and destination apart, as memcpy
    // requires. For 300 pixels, done goes 64, 128, 256, and a final copy of 44 ends it.
    const int32_t n = std::min(done, count - done);
    std::memcpy(d + done, d, static_cast<size_t>(n) * sizeof(P));
    done += n;
  }
}

template <class F, int Kind, bool Span>
void Paint(PaintSource* source, int32_t x, int32_t y, const uint32_t* coverages, uint32_t runCoverage,
           int32_t count) {
  typedef typename F::Pixel Pixel;
  const RenderTarget* target = source->target;
  uint8_t* row = target->origin + static_cast<intptr_t>(y) * target->stride;
  Pixel* d = PixelAt<F>(row, x);
  const ImageSampler* s = &source->sampler;
  // Only a run can take the overwrite shortcuts; a span goes through the blend even where its
  // coverage is 255.
  const bool opaque = !Span && runCoverage == 255;

  if constexpr (Kind == CNV_PAINT_COLOR) {
    const uint32_t colour = source->colorOrSpread;
    if (opaque) {
      FillPixels(d, count, F::StoreColour(colour));
      return;
    }
    // The colour's alpha byte is dropped here, so on this path translucency must already be part
    // of the coverage.
    const Rgb c = UnpackArgb(colour);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t a = static_cast<int32_t>(Span ? coverages[i] : runCoverage);
      const Pixel out = F::Blend(c, a, Load<F>(reinterpret_cast<uint8_t*>(d + i)));
      std::memcpy(d + i, &out, sizeof(out));
    }
    return;
  } else {
    // Maps the target pixel to paint space as origin + x * stepX + y * stepY. Starting from
    // absolute x and y keeps the pattern continuous between separate spans of a row.
    FxPoint p{Fx_WrapAdd(Fx_WrapAdd(source->origin.x, Fx_WrapMul(x, source->stepX.x)), Fx_WrapMul(y, source->stepY.x)),
              Fx_WrapAdd(Fx_WrapAdd(source->origin.y, Fx_WrapMul(x, source->stepX.y)), Fx_WrapMul(y, source->stepY.y))};
    const int32_t width = s->width;
    const Fixed24 radius = Fx_WrapMul(width - 1, 256);
    // The position advances in the loop header so that the continue statements below still move it
    // on.
    for (int32_t i = 0; i < count; ++i, p = Fx_VecAdd(p, source->stepX)) {
      const uint32_t coverage = Span ? coverages[i] : runCoverage;
      Rgb c{0, 0, 0};
      uint32_t a = coverage;
      if constexpr (Kind == CNV_PAINT_MASKED_COLOR) {
        c = UnpackArgb(source->colorOrSpread);
        int32_t u, v;
        SamplePos(s, p, &u, &v);
        const uint32_t m = s->alphaPixels ? s->alphaPixels[static_cast<intptr_t>(v) * s->alphaStride + u] : 255;
        a = Div255(coverage * m);
      } else if constexpr (Kind == CNV_PAINT_IMAGE || Kind == CNV_PAINT_IMAGE_ALPHA) {
        int32_t u, v;
        SamplePos(s, p, &u, &v);
        // Image pixels are read with the target's own pixel type, so the image must already be in
        // the target's format.
        const uint8_t* src = s->pixels + static_cast<intptr_t>(v) * s->stride + u * static_cast<int32_t>(sizeof(Pixel));
        const Pixel sp = Load<F>(src);
        if (Kind == CNV_PAINT_IMAGE && opaque) {
          std::memcpy(d + i, &sp, sizeof(sp));
          continue;
        }
        c = F::Unpack(sp);
        if (Kind == CNV_PAINT_IMAGE_ALPHA && s->alphaPixels) a = Div255(coverage * F::AlphaAt(s, u, v));
      } else {
        // Gradients: the position along the ramp, or the radial parameter.
        Fixed24 t;
        if constexpr (Kind == CNV_PAINT_LINEAR || Kind == CNV_PAINT_LINEAR_ALPHA) {
          // The steps must map the gradient's axis onto x, in 24.8 ramp entries; p.y plays no
          // part.
          t = p.x;
        } else {
          t = source->focalFlag ? Cnv_FocalDistance(source->focal, p, radius) : Fx_VecLength(p);
        }
        int32_t pad;
        // For gradients colorOrSpread holds the spread mode, not a colour. The shift rounds down,
        // so t = -1 becomes index -1 and counts as before the ramp.
        const int32_t index = RampIndex(t >> 8, width, source->colorOrSpread, &pad);
        const bool alphaKind = Kind == CNV_PAINT_LINEAR_ALPHA || Kind == CNV_PAINT_RADIAL_ALPHA;
        const uint8_t* src = s->pixels + index * static_cast<int32_t>(sizeof(Pixel));
        if (!alphaKind && opaque) {
          const Pixel sp = Load<F>(src);
          std::memcpy(d + i, &sp, sizeof(sp));
          continue;
        }
        // Beyond a padded end the blend takes the full 8-bit end colour rather than the ramp
        // entry, which may have been reduced to 16 bits. Overwriting runs have already used the
        // clamped entry above.
        if (pad != 0) {
          const uint32_t colour = pad > 0 ? source->lastColor : source->firstColor;
          c = UnpackArgb(colour);
          if (alphaKind) a = Div255(coverage * (colour >> 24));
        } else {
          c = F::Unpack(Load<F>(src));
          if (alphaKind && s->alphaPixels) a = Div255(coverage * F::AlphaAt(s, index, 0));
        }
      }
      const Pixel out = F::Blend(c, static_cast<int32_t>(a), Load<F>(reinterpret_cast<uint8_t*>(d + i)));
      std::memcpy(d + i, &out, sizeof(out));
    }
  }
}

template <class F, int Kind>
void PaintSpanFn(PaintSource* source, int32_t x, int32_t y, const uint32_t* coverage, int32_t count) {
  Paint<F, Kind, true>(source, x, y, coverage, 0, count);
}

template <class F, int Kind>
void PaintRunFn(PaintSource* source, int32_t x, int32_t y, uint32_t coverage, int32_t count) {
  Paint<F, Kind, false>(source, x, y, nullptr, coverage, count);
}

#define CNV_PAINTER(F, KIND, FORMAT) \
  SpanPainter { .kind = KIND, .format = FORMAT, .paintSpan = PaintSpanFn<F, KIND>, .paintRun = PaintRunFn<F, KIND> }
#define CNV_PAINTER_ROW(F, FORMAT)                                                                     \
  CNV_PAINTER(F, CNV_PAINT_COLOR, FORMAT), CNV_PAINTER(F, CNV_PAINT_MASKED_COLOR, FORMAT),             \
      CNV_PAINTER(F, CNV_PAINT_IMAGE, FORMAT), CNV_PAINTER(F, CNV_PAINT_IMAGE_ALPHA, FORMAT),          \
      CNV_PAINTER(F, CNV_PAINT_LINEAR, FORMAT), CNV_PAINTER(F, CNV_PAINT_LINEAR_ALPHA, FORMAT),        \
      CNV_PAINTER(F, CNV_PAINT_RADIAL, FORMAT), CNV_PAINTER(F, CNV_PAINT_RADIAL_ALPHA, FORMAT)

// Cnv_GetSpanPainter computes positions in this table, so the order of the formats and of the
// kinds within a row must match its group numbers and KIND_SLOT.
const SpanPainter SPAN_PAINTERS[CNV_SPAN_PAINTER_COUNT] = {
    CNV_PAINTER_ROW(Format32<false>, PIXFMT_ARGB8888),
    CNV_PAINTER_ROW(Format32<true>, PIXFMT_XRGB8888),
    CNV_PAINTER_ROW(Format565, PIXFMT_RGB565),
    CNV_PAINTER_ROW(Format1555, PIXFMT_ARGB1555),
};

#undef CNV_PAINTER_ROW
#undef CNV_PAINTER

// Position of each painter kind within a format's eight records; -1 for kinds without painters.
constexpr int32_t KIND_SLOT[10] = {-1, 0, 4, 6, 2, -1, 1, 3, 5, 7};

}  // namespace

const SpanPainter* Cnv_SpanPainterTable() { return SPAN_PAINTERS; }

// Returns null for a kind or format without a painter, so callers must check. Kind 7 on
// PIXFMT_RGB565 has slot 3 in group 2, which is record 2 * 8 + 3 = 19, the image painter with
// alpha.
const SpanPainter* Cnv_GetSpanPainter(int32_t kind, int32_t targetFormat) {
  // The range test must come first, as it guards the KIND_SLOT lookup.
  if (kind < 1 || kind > 9 || KIND_SLOT[kind] < 0) return nullptr;
  int32_t group;
  switch (targetFormat) {
    case PIXFMT_ARGB8888: group = 0; break;
    case PIXFMT_XRGB8888: group = 1; break;
    case PIXFMT_RGB565:
    case PIXFMT_R5G5A1B5: group = 2; break;
    case PIXFMT_ARGB1555: group = 3; break;
    default: return nullptr;
  }
  return &SPAN_PAINTERS[group * 8 + KIND_SLOT[kind]];
}
