// Single colour values between pixel formats: the channel layout of every direct-colour format
// and the conversions, blends and packs that the blit loops and the surface driver run per pixel.
//
// Values are logical pixel values of their format; byte-swapped formats are swapped only by the
// loops that read and write memory.
#pragma once

#include <cstdint>

// Channel widths, right-aligned masks and bit positions of one format id. A row of zeros
// describes an id without a direct-colour layout.
struct ColorLayout {
  uint32_t alphaWidth, redWidth, greenWidth, blueWidth;
  uint32_t alphaMask, redMask, greenMask, blueMask;
  uint32_t alphaShift, redShift, greenShift, blueShift;
};

constexpr int32_t COLOR_LAYOUT_COUNT = 31;
extern const ColorLayout PIX_COLOR_LAYOUT[COLOR_LAYOUT_COUNT];

// The layout row of an id (the row of zeros for an id outside 0 to 30).
const ColorLayout* Pix_GetColorLayout(int32_t id);

uint32_t Pix_ConvertColor(uint32_t value, int32_t fromId, int32_t toId);
// Source over destination. sa and da are 0 to 255; alphaOut (may be null) receives the result's alpha.
uint32_t Pix_BlendColor(uint32_t destAlpha, uint32_t destValue, int32_t destId, uint32_t srcAlpha,
                        uint32_t srcValue, int32_t srcId, uint32_t* alphaOut);
// An ARGB colour as a pixel value of the id.
uint32_t Pix_PackColor16(uint32_t argb, int32_t id);
// The value's alpha, 0 to 255.
uint32_t Pix_GetAlpha(uint32_t value, int32_t id);

// Pix_BlendColor's source-over for an opaque destination (destination alpha 255), inline for the
// loops' common format pairs, with the same arithmetic: each channel d + ((s - d) * k >> 8) with
// k = sa + 1 from 128 up, else sa. sa is 1 to 254.
// Ids 1 and 2 to ids 1 and 2 (the result is opaque). d + ((s - d) * k >> 8) equals
// (d * (256 - k) + s * k) >> 8, which stays below 2^16, so red and blue blend together in the
// 16-bit halves of one word, without branches.
inline uint32_t Pix_BlendOpaque32(uint32_t dv, uint32_t sv, uint32_t sa) {
  const uint32_t k = sa >= 128 ? sa + 1 : sa, ik = 256 - k;
  const uint32_t rb = (((dv & 0xFF00FFu) * ik + (sv & 0xFF00FFu) * k) >> 8) & 0xFF00FFu;
  const uint32_t g = (((dv & 0x00FF00u) * ik + (sv & 0x00FF00u) * k) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}
// Id 4 to id 4: channels widened to 8 bits by shifting, blended, and narrowed again.
inline uint32_t Pix_BlendOpaque565(uint32_t dv, uint32_t sv, uint32_t sa) {
  const int32_t k = static_cast<int32_t>(sa >= 128 ? sa + 1 : sa);
  auto lerp = [k](uint32_t s, uint32_t d) {
    const int32_t di = static_cast<int32_t>(d);
    return static_cast<uint32_t>(di + (((static_cast<int32_t>(s) - di) * k) >> 8));
  };
  const uint32_t r = lerp((sv >> 11 & 0x1F) << 3, (dv >> 11 & 0x1F) << 3);
  const uint32_t g = lerp((sv >> 5 & 0x3F) << 2, (dv >> 5 & 0x3F) << 2);
  const uint32_t b = lerp((sv & 0x1F) << 3, (dv & 0x1F) << 3);
  return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
}
