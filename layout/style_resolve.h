// Computed style resolution: scaling of numeric style entries into device pixels.
//
// A numeric entry's value is in thousandths of its unit when the unit is relative (em, ex, points,
// percent); these steps turn it into pixels against a base (a font's em or ex base, or the dots per
// inch) and clear the unit code in the low three bits of the flags. Engine thread only.
#pragma once

#include <cstdint>

struct StyleEntry;

// Entry value types used here.
constexpr uint8_t STYLE_VALUE_WHOLE = 2;        // a whole number (pixels after resolution)
constexpr uint8_t STYLE_VALUE_THOUSANDTHS = 3;  // a number in thousandths
constexpr uint8_t STYLE_UNIT_MASK = 7;

// value = base x value / (divisor x 1000); the entry becomes whole pixels.
void Bfmt_ScaleEntry(StyleEntry* entry, int32_t base, int32_t divisor);
// Font-size scaling that keeps fractions: p = value x base / divisor; a whole number of pixels
// (p a multiple of 1000) becomes whole pixels, anything else stays p in thousandths. A base of 0
// gives 0 pixels.
void Bfmt_ScaleFontSizeEntry(StyleEntry* entry, int32_t base, int32_t divisor);
