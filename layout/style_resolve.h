// Computed style resolution: an element's computed StyleRecord is its specified entries merged over
// what it inherits from its parent's computed record, with the font resolved into a font record
// (graphics/font_record.h) and every relative length turned into device pixels. The resolvers of an
// element node (Bfmt_ResolveStyle, Bfmt_ResolveRootStyle) are declared in layout_services.h.
//
// A numeric entry's value is in thousandths of its unit when the unit is relative (em, ex, points,
// percent); the scaling steps turn it into pixels against a base (a font's em or ex base, or the dots
// per inch) and clear the unit code in the low three bits of the flags. Pixel lengths are scaled by
// the frame's zoom unless they were copied from the parent (flag 16), which were scaled there.
//
// The frame's settings, the view's font context and the document's font records come through
// LayoutFrameOps; a frame without a font context resolves nothing. Engine thread only.
#pragma once

#include <cstdint>

struct FontRecord;
struct LayoutContext;
struct StyleEntry;
struct StyleReader;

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

// Resolves the font-size and font-weight entries of a private copy against the parent's font.
void Bfmt_ResolveFontEntries(LayoutContext* context, StyleReader* copy, const FontRecord* parentFont);
// Resolves every other numeric entry of the copy against the element's own font.
void Bfmt_ResolveLengthEntries(LayoutContext* context, StyleReader* copy, const FontRecord* font);
// Resolves one numeric entry (value type 2 or 3) against the font.
void Bfmt_ResolveEntryUnit(LayoutContext* context, StyleEntry* entry, const FontRecord* font);
// The same against the font record a computed record's header names by its handle (the frame's
// font records; none known: relative units stay as they are). Side values, replaced sizes and
// positioned boxes resolve their one-value entries through it.
void Bfmt_ResolveEntryUnitByHandle(LayoutContext* context, StyleEntry* entry, uint32_t fontRecord);
