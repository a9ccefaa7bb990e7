// Typed getters over style records: each looks one or a few properties up and supplies the value a
// consumer needs when the record has none. None of them allocates, so a peek reader suffices.
#pragma once

#include <cstdint>

#include "style/style_record.h"

// The font request: size (negative: a size step), a zero word, then the value 4, style
// (0 normal, 1 italic, 2 oblique), small-caps and weight (a font-weight code, 3 when unset).
struct StyleFontRequest {
  int32_t size;
  uint32_t zero;
  uint8_t four;
  uint8_t style;
  uint8_t smallCaps;
  uint8_t weight;
};

// Entry readers.
int32_t Sty_GetEntryWord(const StyleReader* r, int32_t property, int32_t* value, int32_t* unit);
int32_t Sty_GetEntryValue(const StyleReader* r, int32_t property, int32_t* code, int32_t* value, int32_t* unit);
int32_t Sty_GetPairValue(const StyleReader* r, int32_t property, int32_t which, int32_t* code, int32_t* value,
                         int32_t* unit);
int32_t Sty_GetPairWords(const StyleReader* r, int32_t property, int32_t* first, int32_t* second);
uint32_t Sty_ResolveColor(const StyleReader* r, const StyleEntry* entry, uint32_t* argb);
int32_t Sty_GetColorValue(const StyleReader* r, int32_t property, int32_t* code, uint32_t* argb);
int32_t Sty_IsInheritKeyword(const StyleReader* r, int32_t property);
int32_t Sty_GetLengthProperty(const StyleReader* r, int32_t property, int32_t* code, int32_t* value, int32_t* unit);

// Typed getters.
int32_t Sty_GetDisplay(const StyleReader* r);
int32_t Sty_GetFloat(const StyleReader* r);
int32_t Sty_GetPosition(const StyleReader* r);
int32_t Sty_GetVerticalAlign(const StyleReader* r, int32_t* value, int32_t* unit);
int32_t Sty_GetVerticalAlignClass(const StyleReader* r);
uint32_t Sty_GetBackgroundColor(const StyleReader* r);
int32_t Sty_GetBackgroundRepeat(const StyleReader* r);
int32_t Sty_GetBackgroundAttachment(const StyleReader* r);
uint32_t Sty_GetBackgroundImage(const StyleReader* r);
int32_t Sty_GetBackgroundPosition(const StyleReader* r, int32_t which, int32_t* unit);
uint32_t Sty_GetColor(const StyleReader* r);
int32_t Sty_GetInternalColor(const StyleReader* r, uint32_t* argb);
int32_t Sty_GetWidth(const StyleReader* r, int32_t* unit);
int32_t Sty_GetHeight(const StyleReader* r, int32_t* unit);
int32_t Sty_GetMaxWidth(const StyleReader* r, int32_t* unit);
int32_t Sty_GetMaxHeight(const StyleReader* r, int32_t* unit);
int32_t Sty_GetMinWidth(const StyleReader* r, int32_t* unit);
int32_t Sty_GetMinHeight(const StyleReader* r, int32_t* unit);
int32_t Sty_GetHorizontalOffsets(const StyleReader* r, int32_t* unit);
int32_t Sty_GetVerticalOffsets(const StyleReader* r, int32_t* unit);
int32_t Sty_GetTextAlign(const StyleReader* r);
int32_t Sty_GetWhiteSpace(const StyleReader* r);
uint32_t Sty_GetTextDecoration(const StyleReader* r);
int32_t Sty_GetTextTransform(const StyleReader* r);
int32_t Sty_GetTextIndent(const StyleReader* r, int32_t* unit);
int32_t Sty_GetLetterSpacing(const StyleReader* r);
int32_t Sty_GetWordSpacing(const StyleReader* r);
int32_t Sty_GetZIndex(const StyleReader* r, int32_t* code, int32_t* value);
int32_t Sty_GetVisibility(const StyleReader* r);
int32_t Sty_GetCaptionSide(const StyleReader* r);
int32_t Sty_GetTableLayout(const StyleReader* r);
int32_t Sty_GetBorderCollapse(const StyleReader* r);
void Sty_GetBorderSpacing(const StyleReader* r, int32_t* horizontal, int32_t* vertical);
int32_t Sty_GetEmptyCells(const StyleReader* r);
int32_t Sty_GetListStyleType(const StyleReader* r);
int32_t Sty_GetListStylePosition(const StyleReader* r);
uint32_t Sty_GetListStyleImage(const StyleReader* r);
int32_t Sty_GetClear(const StyleReader* r);
int32_t Sty_GetBoxSizingOr(const StyleReader* r, int32_t fallback);
int32_t Sty_GetCursor(const StyleReader* r);
uint32_t Sty_GetContent(const StyleReader* r);
int32_t Sty_GetOpacity(const StyleReader* r);
int32_t Sty_GetClipRect(const StyleReader* r, int32_t autoSides[4], int32_t values[4], int32_t units[4]);
void Sty_GetOverflow(const StyleReader* r, int32_t* x, int32_t* y);
int32_t Sty_GetOverflowStyle(const StyleReader* r);
int32_t Sty_GetMarqueeStyle(const StyleReader* r);
int32_t Sty_GetMarqueeDirection(const StyleReader* r);
int32_t Sty_GetMarqueePlayCount(const StyleReader* r);
int32_t Sty_GetMarqueeSpeed(const StyleReader* r);
int32_t Sty_GetInternalValue(const StyleReader* r);
int32_t Sty_GetInputRequired(const StyleReader* r);
const StyleEntry* Sty_GetInputFormat(const StyleReader* r, uint32_t* reference);
int32_t Sty_GetWapKey(const StyleReader* r, uint32_t* reference);
inline int32_t Sty_GetFixedModeCode(const StyleReader*) { return CSS_KW_LTR; }
inline int32_t Sty_GetFixedDefault(const StyleReader*) { return CSS_KW_NORMAL; }

// Group getters.
void Sty_GetBorderColors(const StyleReader* r, uint32_t colors[4]);
void Sty_GetBorderStyles(const StyleReader* r, int32_t styles[4]);
void Sty_GetBorderWidths(const StyleReader* r, int32_t widths[4], int32_t factor);
void Sty_GetBorderWidthsAndStyles(const StyleReader* r, uint32_t sides, int32_t widths[4], int32_t styles[4]);
uint32_t Sty_GetOutlineColor(const StyleReader* r, int32_t* code, uint32_t* argb);
int32_t Sty_GetOutlineStyle(const StyleReader* r);
int32_t Sty_GetOutlineWidth(const StyleReader* r, int32_t factor);
int32_t Sty_GetOutlineOffset(const StyleReader* r);
const StyleEntry* Sty_GetLineHeight(const StyleReader* r, int32_t fallback, int32_t* pixels, int32_t* ratioValue,
                                    int32_t* ratioDivisor);
StyleFontRequest Sty_GetFontSize(const StyleReader* r, uint32_t* family, StyleFontRequest* request,
                                 int32_t* thousandths);
void Sty_GetDefaultFont(const StyleStore* store, uint32_t* family, StyleFontRequest* request);

// The box-model block: 26 entries in a fixed order of properties (margins, border widths, paddings
// and border styles, each top, right, bottom, left; width, height, max-width, min-width, max-height,
// min-height; left, right, top, bottom), each holding one value word.
constexpr int32_t STYLE_BOX_MODEL_ENTRIES = 26;
extern const uint8_t STYLE_BOX_MODEL_PROPERTIES[STYLE_BOX_MODEL_ENTRIES];
// Fills the block with the defaults (numeric 0; border widths 4 x zoom / 256; border styles, max
// sizes none; width, height and the offsets auto), then copies over them, property by property, the
// entries the record has. A null reader leaves the defaults.
void Sty_ApplyEntries(StyleEntry block[STYLE_BOX_MODEL_ENTRIES], const StyleReader* r, int32_t zoom);
