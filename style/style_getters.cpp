// Typed getters over style records.
#include "style/style_getters.h"

#include "foundation/text/keyword_tables.h"
#include "style/css_parser.h"
#include "style/style_host.h"

namespace {

// Gives the fallbacks used when a record lacks a property. Both r->store and its defaults are
// dereferenced unchecked, so a reader must have them set before a getter needs a default.
const StyleDefaults& Defaults(const StyleReader* r) { return *r->store->defaults; }

const StyleEntry* Find(const StyleReader* r, int32_t property) { return Sty_FindEntry(r, property); }

// Serves the keyword-only properties. A present entry returns its code as it stands, even
// CSS_NO_KEYWORD when it holds a value, so absent covers only a missing entry.
int32_t CodeOr(const StyleReader* r, int32_t property, int32_t absent) {
  const StyleEntry* e = Find(r, property);
  return e ? e->code : absent;
}

// CSS_NO_KEYWORD in the code field marks an entry whose meaning lies in its value words. Getters
// test this before they treat value[0] as a number or colour.
inline bool IsValue(const StyleEntry* e) { return e->code == CSS_NO_KEYWORD; }

// Lets callers pass null for a unit they don't need; getters that write *unit directly don't have
// this allowance.
void SetUnit(int32_t* unit, int32_t value) {
  if (unit) *unit = value;
}

// A length entry's value and unit, or the given value for a keyword code.
int32_t LengthOr(const StyleReader* r, int32_t property, int32_t keyword, int32_t keywordValue, int32_t absent,
                 int32_t* unit) {
  const StyleEntry* e = Find(r, property);
  // The unit is cleared before the early returns, so a caller that reuses one variable for several
  // properties can't see the previous property's unit beside a keyword or absent result.
  SetUnit(unit, 0);
  if (e == nullptr) return absent;
  if (e->code == keyword) return keywordValue;
  // A keyword other than the expected one is treated like a missing property.
  if (!IsValue(e)) return absent;
  SetUnit(unit, e->flags & STYLE_FLAG_UNIT_MASK);
  return static_cast<int32_t>(e->value[0]);
}

// Factor 256 means unscaled and skips the multiplication. With a medium width of 4, a factor of
// 512 gives 4 x 512 / 256 = 8.
int32_t ScaledMedium(const StyleReader* r, int32_t factor) {
  const int32_t medium = Sty_MediumLineWidth(r->store);
  return factor == 256 ? medium : Attr_MulDiv(medium, factor, 256);
}

// An offset pair: the first property's value when present and not auto, else the negated second.
int32_t Offsets(const StyleReader* r, int32_t first, int32_t second, int32_t* unit) {
  SetUnit(unit, 0);
  const StyleEntry* e = Find(r, first);
  if (e && IsValue(e)) {
    SetUnit(unit, e->flags & STYLE_FLAG_UNIT_MASK);
    return static_cast<int32_t>(e->value[0]);
  }
  // Reached when the first side is missing or holds a keyword. A value on the opposite side pushes
  // the box the other way, hence the sign: right 10 with left auto gives -10, while left 5 with
  // right 10 gives 5. If neither side has a value the result is 0, the same as an explicit zero
  // offset.
  e = Find(r, second);
  if (e && IsValue(e)) {
    SetUnit(unit, e->flags & STYLE_FLAG_UNIT_MASK);
    return -static_cast<int32_t>(e->value[0]);
  }
  return 0;
}

// Overwrites only the sides that have an entry, so the caller must fill the array with its
// defaults first. The loop relies on the four property numbers being consecutive in the order top,
// right, bottom, left.
void GatherStyles(const StyleReader* r, int32_t styles[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    const StyleEntry* e = Find(r, STYLE_PROP_BORDER_TOP_STYLE + side);
    if (e) styles[side] = e->code;
  }
}

// Like GatherStyles, needs a seeded array. A width given as a keyword keeps the seed too, which is
// how such a side ends up with the caller's medium width.
void GatherWidths(const StyleReader* r, int32_t widths[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    const StyleEntry* e = Find(r, STYLE_PROP_BORDER_TOP_WIDTH + side);
    if (e && IsValue(e)) widths[side] = static_cast<int32_t>(e->value[0]);
  }
}

// A side with style none or hidden takes no space, whatever width was declared. This must run
// after both arrays are complete, because a later style or width would undo the result.
void ZeroHiddenSides(int32_t widths[4], const int32_t styles[4]) {
  for (int32_t side = 0; side < 4; ++side) {
    if (styles[side] == CSS_KW_NONE || styles[side] == CSS_KW_HIDDEN) widths[side] = 0;
  }
}

}  // namespace

// ---- Entry readers --------------------------------------------------------------------------

int32_t Sty_GetEntryWord(const StyleReader* r, int32_t property, int32_t* value, int32_t* unit) {
  // Returns 0 and leaves the outputs untouched when the property is missing. The code isn't
  // reported, so a caller can't tell a keyword entry from a value here; Sty_GetEntryValue gives
  // both.
  const StyleEntry* e = Find(r, property);
  if (e == nullptr) return 0;
  *value = static_cast<int32_t>(e->value[0]);
  SetUnit(unit, e->flags & STYLE_FLAG_UNIT_MASK);
  return 1;
}

// Reports the code along with the value. An entry of a single word has no value word, so its value
// is given as 0 instead of being read.
int32_t Sty_GetEntryValue(const StyleReader* r, int32_t property, int32_t* code, int32_t* value, int32_t* unit) {
  const StyleEntry* e = Find(r, property);
  if (e == nullptr) return 0;
  *code = e->code;
  *value = Sty_EntryWords(e->valueType) > 1 ? static_cast<int32_t>(e->value[0]) : 0;
  SetUnit(unit, e->flags & STYLE_FLAG_UNIT_MASK);
  return 1;
}

// For a pair, value[1] and value[2] hold the two components, and their units come from
// Sty_PairKind rather than from the entry's flags. A nonzero which selects the second component.
// An entry of another type still returns 1 with its code, but with value and unit 0.
int32_t Sty_GetPairValue(const StyleReader* r, int32_t property, int32_t which, int32_t* code, int32_t* value,
                         int32_t* unit) {
  const StyleEntry* e = Find(r, property);
  if (e == nullptr) return 0;
  *code = e->code;
  if (e->valueType == STYLE_VT_PAIR) {
    *value = static_cast<int32_t>(e->value[which ? 2 : 1]);
    SetUnit(unit, static_cast<int32_t>(Sty_PairKind(e, which) & 7));
  } else {
    *value = 0;
    SetUnit(unit, 0);
  }
  return 1;
}

// Either output may be null. On a missing or non-pair entry nothing is written, so callers can
// preset their fallbacks, as Sty_GetBorderSpacing does with zeros.
int32_t Sty_GetPairWords(const StyleReader* r, int32_t property, int32_t* first, int32_t* second) {
  const StyleEntry* e = Find(r, property);
  if (e == nullptr || e->valueType != STYLE_VT_PAIR) return 0;
  if (first) *first = static_cast<int32_t>(e->value[1]);
  if (second) *second = static_cast<int32_t>(e->value[2]);
  return 1;
}

// The unit bits of a colour entry's flags hold the colour form instead of a length unit, and that
// form decides whether value[0] is a table index, a system colour number or the colour itself. An
// unknown form gives opaque black.
uint32_t Sty_ResolveColor(const StyleReader* r, const StyleEntry* entry, uint32_t* argb) {
  uint32_t color = 0xFF000000u;
  const uint32_t v = entry->value[0];
  switch (entry->flags & STYLE_FLAG_UNIT_MASK) {
    case STYLE_COLOR_NAMED:
      // Bounds the index into the colour name table; a number of 142 or more keeps the opaque
      // black set above.
      if (v < 142) color = kColorNamesRows[v].color;
      break;
    case STYLE_COLOR_SYSTEM: color = Sty_SystemColor(r->store, v); break;
    case STYLE_COLOR_HEX6:
    case STYLE_COLOR_HEX3:
    case STYLE_COLOR_RGB: color = v; break;
    default: break;
  }
  if (argb) *argb = color;
  return color;
}

// A keyword entry still returns 1, with opaque black as a placeholder colour, so callers should
// look at the code before using argb. Unlike in Sty_ResolveColor, argb may not be null here, since
// the keyword path writes to it directly.
int32_t Sty_GetColorValue(const StyleReader* r, int32_t property, int32_t* code, uint32_t* argb) {
  const StyleEntry* e = Find(r, property);
  if (e == nullptr) return 0;
  *code = e->code;
  if (IsValue(e)) Sty_ResolveColor(r, e, argb);
  else *argb = 0xFF000000u;
  return 1;
}

// Tells an explicit inherit from a missing property; both a missing entry and any other code give
// 0.
int32_t Sty_IsInheritKeyword(const StyleReader* r, int32_t property) {
  const StyleEntry* e = Find(r, property);
  return e != nullptr && e->code == CSS_KW_INHERIT;
}

// A missing property is reported as auto with value and unit 0, so the outputs are set on both
// paths. The returned code equals *code, and all three pointers must be valid.
int32_t Sty_GetLengthProperty(const StyleReader* r, int32_t property, int32_t* code, int32_t* value, int32_t* unit) {
  const StyleEntry* e = Find(r, property);
  if (e == nullptr) {
    *code = CSS_KW_AUTO;
    *value = 0;
    *unit = 0;
    return CSS_KW_AUTO;
  }
  *code = e->code;
  *value = Sty_EntryWords(e->valueType) > 1 ? static_cast<int32_t>(e->value[0]) : 0;
  *unit = e->flags & STYLE_FLAG_UNIT_MASK;
  return e->code;
}

// ---- Typed getters --------------------------------------------------------------------------

int32_t Sty_GetDisplay(const StyleReader* r) { return CodeOr(r, STYLE_PROP_DISPLAY, static_cast<int32_t>(Defaults(r).display)); }
int32_t Sty_GetFloat(const StyleReader* r) { return CodeOr(r, STYLE_PROP_FLOAT, static_cast<int32_t>(Defaults(r).floatCode)); }
int32_t Sty_GetPosition(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_POSITION, static_cast<int32_t>(Defaults(r).position));
}

// A length or percentage is reported through value and unit with CSS_NO_KEYWORD as the result. For
// a keyword or the default, value and unit stay 0.
int32_t Sty_GetVerticalAlign(const StyleReader* r, int32_t* value, int32_t* unit) {
  const StyleEntry* e = Find(r, STYLE_PROP_VERTICAL_ALIGN);
  *value = 0;
  SetUnit(unit, 0);
  if (e == nullptr) return static_cast<int32_t>(Defaults(r).verticalAlign);
  if (IsValue(e)) {
    *value = static_cast<int32_t>(e->value[0]);
    SetUnit(unit, e->flags & STYLE_FLAG_UNIT_MASK);
  }
  return e->code;
}

// Reduces the property to the few cases that need different placement: sub, super, text-top and
// text-bottom are all folded into baseline. A missing property gives CSS_NO_KEYWORD, not the
// default that Sty_GetVerticalAlign returns, so the two results aren't interchangeable.
int32_t Sty_GetVerticalAlignClass(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_VERTICAL_ALIGN);
  if (e == nullptr) return CSS_NO_KEYWORD;
  switch (e->code) {
    case CSS_KW_BASELINE:
    case CSS_KW_BOTTOM:
    case CSS_KW_MIDDLE:
    case CSS_KW_TOP:
    case CSS_NO_KEYWORD: return e->code;
    case CSS_KW_SUB:
    case CSS_KW_SUPER:
    case CSS_KW_TEXT_BOTTOM:
    case CSS_KW_TEXT_TOP: return CSS_KW_BASELINE;
    default: return static_cast<int32_t>(Defaults(r).verticalAlignOther);
  }
}

// Keyword entries fall back to the default colour just as a missing entry does, so the result
// alone doesn't show whether a colour was declared.
uint32_t Sty_GetBackgroundColor(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_BACKGROUND_COLOR);
  if (e == nullptr || !IsValue(e)) return Defaults(r).backgroundColor;
  return Sty_ResolveColor(r, e, nullptr);
}

int32_t Sty_GetBackgroundRepeat(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_BACKGROUND_REPEAT, static_cast<int32_t>(Defaults(r).backgroundRepeat));
}
int32_t Sty_GetBackgroundAttachment(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_BACKGROUND_ATTACHMENT, static_cast<int32_t>(Defaults(r).backgroundAttachment));
}

// Zero means no image. The type check keeps the value word of a non-URL entry from being taken for
// a reference.
uint32_t Sty_GetBackgroundImage(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_BACKGROUND_IMAGE);
  if (e == nullptr || e->code == CSS_KW_NONE || e->valueType != STYLE_VT_URL) return 0;
  return e->value[0];
}

int32_t Sty_GetBackgroundPosition(const StyleReader* r, int32_t which, int32_t* unit) {
  const StyleEntry* e = Find(r, STYLE_PROP_BACKGROUND_POSITION);
  // The fallback position is 0 percent, so the unit is set to percent before the early return
  // rather than to 0.
  SetUnit(unit, STYLE_UNIT_PERCENT);
  if (e == nullptr || e->code == CSS_KW_AUTO || e->valueType != STYLE_VT_PAIR) return 0;
  SetUnit(unit, static_cast<int32_t>(Sty_PairKind(e, which) & 7));
  return static_cast<int32_t>(e->value[which ? 2 : 1]);
}

// This colour is also the starting point for borders and outlines: Sty_GetBorderColors and
// Sty_GetOutlineColor call it when no colour of their own applies.
uint32_t Sty_GetColor(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_COLOR);
  if (e == nullptr || !IsValue(e)) return Defaults(r).color;
  return Sty_ResolveColor(r, e, nullptr);
}

// A result of 0 means missing or none, and argb is then left unwritten.
int32_t Sty_GetInternalColor(const StyleReader* r, uint32_t* argb) {
  const StyleEntry* e = Find(r, STYLE_PROP_INTERNAL_COLOR);
  if (e == nullptr || e->code == CSS_KW_NONE) return 0;
  Sty_ResolveColor(r, e, argb);
  return 1;
}

// -1 stands for auto as well as for a missing property, so callers must test for it before using
// the result as a size.
int32_t Sty_GetWidth(const StyleReader* r, int32_t* unit) { return LengthOr(r, STYLE_PROP_WIDTH, CSS_KW_AUTO, -1, -1, unit); }
int32_t Sty_GetHeight(const StyleReader* r, int32_t* unit) { return LengthOr(r, STYLE_PROP_HEIGHT, CSS_KW_AUTO, -1, -1, unit); }
// No limit is expressed as the largest int32_t, so taking the smaller of the width and this result
// works without a special case. Adding anything to it would overflow.
int32_t Sty_GetMaxWidth(const StyleReader* r, int32_t* unit) {
  return LengthOr(r, STYLE_PROP_MAX_WIDTH, CSS_KW_NONE, 0x7fffffff, 0x7fffffff, unit);
}
int32_t Sty_GetMaxHeight(const StyleReader* r, int32_t* unit) {
  return LengthOr(r, STYLE_PROP_MAX_HEIGHT, CSS_KW_NONE, 0x7fffffff, 0x7fffffff, unit);
}
// Both fallbacks are 0, so a keyword and a missing entry alike give no minimum; the -1 merely
// fills the keyword parameter.
int32_t Sty_GetMinWidth(const StyleReader* r, int32_t* unit) { return LengthOr(r, STYLE_PROP_MIN_WIDTH, -1, 0, 0, unit); }
int32_t Sty_GetMinHeight(const StyleReader* r, int32_t* unit) { return LengthOr(r, STYLE_PROP_MIN_HEIGHT, -1, 0, 0, unit); }

// Left wins when both sides have values; a positive result moves the box right. The vertical
// counterpart prefers top in the same way.
int32_t Sty_GetHorizontalOffsets(const StyleReader* r, int32_t* unit) {
  return Offsets(r, STYLE_PROP_LEFT, STYLE_PROP_RIGHT, unit);
}
int32_t Sty_GetVerticalOffsets(const StyleReader* r, int32_t* unit) {
  return Offsets(r, STYLE_PROP_TOP, STYLE_PROP_BOTTOM, unit);
}

int32_t Sty_GetTextAlign(const StyleReader* r) { return CodeOr(r, STYLE_PROP_TEXT_ALIGN, static_cast<int32_t>(Defaults(r).textAlign)); }
int32_t Sty_GetWhiteSpace(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_WHITE_SPACE, static_cast<int32_t>(Defaults(r).whiteSpace));
}

// Merges the declared decoration bits with those of the internal property, so a bit set in either
// one shows. An entry that isn't of the bits type, such as a keyword, adds nothing and doesn't
// clear the other's bits.
uint32_t Sty_GetTextDecoration(const StyleReader* r) {
  uint32_t bits = 0;
  const StyleEntry* e = Find(r, STYLE_PROP_TEXT_DECORATION);
  if (e && e->valueType == STYLE_VT_BITS) bits |= e->value[0];
  e = Find(r, STYLE_PROP_INTERNAL_DECORATION);
  if (e && e->valueType == STYLE_VT_BITS) bits |= e->value[0];
  return bits;
}

int32_t Sty_GetTextTransform(const StyleReader* r) { return CodeOr(r, STYLE_PROP_TEXT_TRANSFORM, CSS_KW_NONE); }
int32_t Sty_GetTextIndent(const StyleReader* r, int32_t* unit) { return LengthOr(r, STYLE_PROP_TEXT_INDENT, -1, 0, 0, unit); }
int32_t Sty_GetLetterSpacing(const StyleReader*) { return 0; }
int32_t Sty_GetWordSpacing(const StyleReader*) { return 0; }

// The result tells whether the property is declared at all. A missing entry and a declared auto
// both give code auto and value 0, but return 0 and 1 respectively.
int32_t Sty_GetZIndex(const StyleReader* r, int32_t* code, int32_t* value) {
  const StyleEntry* e = Find(r, STYLE_PROP_Z_INDEX);
  *value = 0;
  if (e == nullptr) {
    *code = CSS_KW_AUTO;
    return 0;
  }
  *code = e->code;
  if (IsValue(e)) *value = static_cast<int32_t>(e->value[0]);
  return 1;
}

int32_t Sty_GetVisibility(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_VISIBILITY, static_cast<int32_t>(Defaults(r).visibility));
}
int32_t Sty_GetCaptionSide(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_CAPTION_SIDE, static_cast<int32_t>(Defaults(r).captionSide));
}
int32_t Sty_GetTableLayout(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_TABLE_LAYOUT, static_cast<int32_t>(Defaults(r).tableLayout));
}
int32_t Sty_GetBorderCollapse(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_BORDER_COLLAPSE, static_cast<int32_t>(Defaults(r).borderCollapse));
}

void Sty_GetBorderSpacing(const StyleReader* r, int32_t* horizontal, int32_t* vertical) {
  *horizontal = 0;
  *vertical = 0;
  // Spacing applies only to separated borders, so a declared collapse leaves both distances at 0
  // even if the record has a spacing entry. Without a usable pair Sty_GetPairWords writes nothing
  // and the zeros stand as well.
  if (CodeOr(r, STYLE_PROP_BORDER_COLLAPSE, 0) == CSS_KW_COLLAPSE) return;
  Sty_GetPairWords(r, STYLE_PROP_BORDER_SPACING, horizontal, vertical);
}

int32_t Sty_GetEmptyCells(const StyleReader* r) {
  // Hiding empty cells has no effect in the collapsed model, so the declared value is overridden
  // with show.
  if (CodeOr(r, STYLE_PROP_BORDER_COLLAPSE, 0) == CSS_KW_COLLAPSE) return CSS_KW_SHOW;
  return CodeOr(r, STYLE_PROP_EMPTY_CELLS, CSS_KW_SHOW);
}

int32_t Sty_GetListStyleType(const StyleReader* r) {
  return CodeOr(r, STYLE_PROP_LIST_STYLE_TYPE, static_cast<int32_t>(Defaults(r).listStyleType));
}
int32_t Sty_GetListStylePosition(const StyleReader* r) { return CodeOr(r, STYLE_PROP_LIST_STYLE_POSITION, CSS_KW_OUTSIDE); }

uint32_t Sty_GetListStyleImage(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_LIST_STYLE_IMAGE);
  if (e == nullptr || e->code == CSS_KW_NONE || e->valueType != STYLE_VT_URL) return 0;
  return e->value[0];
}

int32_t Sty_GetClear(const StyleReader* r) { return CodeOr(r, STYLE_PROP_CLEAR, CSS_KW_NONE); }
int32_t Sty_GetBoxSizingOr(const StyleReader* r, int32_t fallback) { return CodeOr(r, STYLE_PROP_BOX_SIZING, fallback); }

// Entries that aren't plain keywords are reported as auto.
int32_t Sty_GetCursor(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_CURSOR);
  return e && e->valueType == STYLE_VT_KEYWORD ? e->code : CSS_KW_AUTO;
}

uint32_t Sty_GetContent(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_CONTENT);
  return e && e->valueType == STYLE_VT_TEXT ? e->value[0] : 0;
}

// Returns thousandths, 0 to 1000, where 1000 is fully opaque and also the result for a missing or
// keyword entry.
int32_t Sty_GetOpacity(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_OPACITY);
  if (e == nullptr || !IsValue(e)) return 1000;
  int32_t v = static_cast<int32_t>(e->value[0]);
  // Integers are clamped before being scaled, which keeps a large one from overflowing: 1 gives
  // 1000, 7 gives 1000 and -2 gives 0. Other value types are taken as thousandths already, so 250
  // stays 250 and the last line clamps the range.
  if (e->valueType == STYLE_VT_INT) v = v > 1 ? 1000 : (v < 0 ? 0 : v * 1000);
  return v < 1 ? 0 : (v > 1000 ? 1000 : v);
}

// Returns 0 when no rectangle applies and leaves the three arrays untouched. Otherwise the index
// is the side, and a side flagged in autoSides should be taken from the box rather than from
// values.
int32_t Sty_GetClipRect(const StyleReader* r, int32_t autoSides[4], int32_t values[4], int32_t units[4]) {
  const StyleEntry* e = Find(r, STYLE_PROP_CLIP);
  if (e == nullptr || e->code == CSS_KW_AUTO || e->valueType != STYLE_VT_RECT) return 0;
  for (int32_t side = 0; side < 4; ++side) {
    const uint32_t kind = Sty_RectKind(e, side);
    units[side] = static_cast<int32_t>(kind & 7);
    // The sides start at value[1]; the unit and the auto flag of each come from Sty_RectKind.
    values[side] = static_cast<int32_t>(e->value[1 + side]);
    autoSides[side] = (kind & STYLE_UNIT_AUTO) ? 1 : 0;
  }
  return 1;
}

void Sty_GetOverflow(const StyleReader* r, int32_t* x, int32_t* y) {
  *x = CodeOr(r, STYLE_PROP_OVERFLOW_X, CSS_KW_VISIBLE);
  *y = CodeOr(r, STYLE_PROP_OVERFLOW_Y, CSS_KW_VISIBLE);
  // Visible can't be combined with another overflow value on the other axis, so a lone visible
  // becomes auto. For example, x hidden with y visible gives hidden and auto, while visible on
  // both axes is kept.
  if ((*x == CSS_KW_VISIBLE) != (*y == CSS_KW_VISIBLE)) {
    if (*x == CSS_KW_VISIBLE) *x = CSS_KW_AUTO;
    else *y = CSS_KW_AUTO;
  }
}

// Reconciles the overflow style with the WAP marquee direction. The WAP direction chooses between
// block and line only when no marquee direction entry is present; up and down mean block, other
// directions line.
int32_t Sty_GetOverflowStyle(const StyleReader* r) {
  const StyleEntry* style = Find(r, STYLE_PROP_OVERFLOW_STYLE);
  const StyleEntry* wapDir = Find(r, STYLE_PROP_WAP_MARQUEE_DIR);
  const bool vertical = wapDir && (wapDir->code == CSS_KW_MARQUEE_UP || wapDir->code == CSS_KW_MARQUEE_DOWN);
  if (style == nullptr) {
    // Without an overflow style, the WAP marquee display value alone makes the element a marquee.
    // With no WAP direction either, vertical is false and the result is a line marquee.
    if (CodeOr(r, STYLE_PROP_DISPLAY, 0) == CSS_KW_WAP_MARQUEE) return vertical ? CSS_KW_MARQUEE_BLOCK : CSS_KW_MARQUEE_LINE;
    return CSS_KW_AUTO;
  }
  if (style->code == CSS_KW_AUTO || Find(r, STYLE_PROP_MARQUEE_DIRECTION) != nullptr) return style->code;
  if (wapDir == nullptr) return style->code;
  return vertical ? CSS_KW_MARQUEE_BLOCK : CSS_KW_MARQUEE_LINE;
}

// The standard property takes precedence over its WAP counterpart. The direction, play count and
// speed getters look up their entries in the same order.
int32_t Sty_GetMarqueeStyle(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_MARQUEE_STYLE);
  if (e == nullptr) e = Find(r, STYLE_PROP_WAP_MARQUEE_STYLE);
  return e ? e->code : CSS_KW_SCROLL;
}

int32_t Sty_GetMarqueeDirection(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_MARQUEE_DIRECTION);
  if (e == nullptr) e = Find(r, STYLE_PROP_WAP_MARQUEE_DIR);
  // A missing direction counts as reverse, which ends up as right-to-left in a line marquee and as
  // up in a block marquee.
  const int32_t code = e ? e->code : CSS_KW_REVERSE;
  // Codes that are already physical directions are returned unchanged; only forward and reverse
  // depend on the marquee's axis and need Sty_GetOverflowStyle.
  if (code != CSS_KW_REVERSE && code != CSS_KW_FORWARD) return code;
  if (Sty_GetOverflowStyle(r) == CSS_KW_MARQUEE_BLOCK) return code == CSS_KW_FORWARD ? CSS_KW_MARQUEE_DOWN : CSS_KW_MARQUEE_UP;
  return code == CSS_KW_FORWARD ? CSS_KW_LTR : CSS_KW_RTL;
}

// -1 means endless. A declared count is decisive; the marquee style and the origin of the overflow
// style matter only when neither count property is present.
int32_t Sty_GetMarqueePlayCount(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_MARQUEE_PLAY_COUNT);
  if (e == nullptr) e = Find(r, STYLE_PROP_WAP_MARQUEE_LOOP);
  if (e != nullptr) {
    if (e->code == CSS_KW_INFINITE) return -1;
    return IsValue(e) ? static_cast<int32_t>(e->value[0]) : Defaults(r).marqueePlayCount;
  }
  // This test must precede the origin test, because a slide marquee keeps the default count even
  // if its overflow style has origin 3, which would otherwise make it endless.
  if (Sty_GetMarqueeStyle(r) == CSS_KW_SLIDE) return Defaults(r).marqueePlayCount;
  const StyleEntry* style = Find(r, STYLE_PROP_OVERFLOW_STYLE);
  if (style != nullptr && Sty_EntryOrigin(style->flags) == 3) return -1;
  return Defaults(r).marqueePlayCount;
}

int32_t Sty_GetMarqueeSpeed(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_MARQUEE_SPEED);
  if (e == nullptr) e = Find(r, STYLE_PROP_WAP_MARQUEE_SPEED);
  const CssDocContext* doc = r->store->parser ? r->store->parser->owner : nullptr;
  // An explicit number needs no document, so it is returned before the check for a missing parser
  // or owner. The keyword speeds come from the document's settings and give 0 without one.
  if (e != nullptr && IsValue(e)) return static_cast<int32_t>(e->value[0]);
  const int32_t code = e ? e->code : CSS_KW_NORMAL;
  if (doc == nullptr) return 0;
  if (code == CSS_KW_FAST) return doc->marqueeFast;
  if (code == CSS_KW_SLOW) return doc->marqueeSlow;
  return doc->marqueeNormal;
}

int32_t Sty_GetInternalValue(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_INTERNAL_VALUE);
  return e ? static_cast<int32_t>(e->value[0]) : Defaults(r).internalValue;
}

int32_t Sty_GetInputRequired(const StyleReader* r) { return CodeOr(r, STYLE_PROP_WAP_INPUT_REQUIRED, CSS_KW_NONE); }

// The entry is returned even when it holds no text, so a caller can tell a missing property (null)
// from one declared with a keyword (non-null with reference 0).
const StyleEntry* Sty_GetInputFormat(const StyleReader* r, uint32_t* reference) {
  const StyleEntry* e = Find(r, STYLE_PROP_WAP_INPUT_FORMAT);
  *reference = e && e->valueType == STYLE_VT_TEXT ? e->value[0] : 0;
  return e;
}

// A result of 1 with reference 0 is an explicit none, which differs from 0, where there is no
// entry or its form isn't usable.
int32_t Sty_GetWapKey(const StyleReader* r, uint32_t* reference) {
  const StyleEntry* e = Find(r, STYLE_PROP_WAP_ACCESSKEY);
  *reference = 0;
  if (e == nullptr) return 0;
  if (e->valueType == STYLE_VT_TEXT && IsValue(e)) {
    *reference = e->value[0];
    return 1;
  }
  return e->code == CSS_KW_NONE ? 1 : 0;
}

// ---- Group getters --------------------------------------------------------------------------

void Sty_GetBorderColors(const StyleReader* r, uint32_t colors[4]) {
  // Sides without a colour of their own use the element's text colour, unless the store's flag
  // selects a fixed default border colour.
  const uint32_t start =
      (r->store->flags & STYLE_STORE_BORDER_DEFAULT_COLOR) ? Defaults(r).borderColor : Sty_GetColor(r);
  for (int32_t side = 0; side < 4; ++side) colors[side] = start;
  // Skips four lookups when no side has a colour entry. The mask is tested with one bit per
  // property number, so these four numbers must stay below 32.
  if (!(r->mask & ((1u << STYLE_PROP_BORDER_TOP_COLOR) | (1u << STYLE_PROP_BORDER_RIGHT_COLOR) |
                   (1u << STYLE_PROP_BORDER_BOTTOM_COLOR) | (1u << STYLE_PROP_BORDER_LEFT_COLOR)))) {
    return;
  }
  for (int32_t side = 0; side < 4; ++side) {
    const StyleEntry* e = Find(r, STYLE_PROP_BORDER_TOP_COLOR + side);
    if (e && IsValue(e)) colors[side] = Sty_ResolveColor(r, e, nullptr);
  }
}

void Sty_GetBorderStyles(const StyleReader* r, int32_t styles[4]) {
  for (int32_t side = 0; side < 4; ++side) styles[side] = static_cast<int32_t>(Defaults(r).borderStyle);
  GatherStyles(r, styles);
}

// Seeds the medium width, applies declared widths, then zeroes the sides whose style shows no
// border. With the default style none, a declared width of 5 and no declared style would therefore
// give 0.
void Sty_GetBorderWidths(const StyleReader* r, int32_t widths[4], int32_t factor) {
  const int32_t medium = ScaledMedium(r, factor);
  int32_t styles[4];
  for (int32_t side = 0; side < 4; ++side) widths[side] = medium;
  GatherWidths(r, widths);
  Sty_GetBorderStyles(r, styles);
  ZeroHiddenSides(widths, styles);
}

void Sty_GetBorderWidthsAndStyles(const StyleReader* r, uint32_t sides, int32_t widths[4], int32_t styles[4]) {
  const int32_t medium = Sty_MediumLineWidth(r->store);
  for (int32_t side = 0; side < 4; ++side) {
    widths[side] = medium;
    styles[side] = static_cast<int32_t>(Defaults(r).borderStyle);
  }
  // Frames and rules that a table imposes: each side needs both of its bits.
  static const uint32_t kSideBits[4] = {2 | 8, 4 | 16, 2 | 32, 4 | 64};
  // Lays down the table's borders over the defaults but before the element's own entries, so a
  // declared style or width still wins. With sides = 10 (2 and 8) the top gets a width of 1 and
  // inset; the bottom needs 2 and 32, so it keeps its defaults.
  for (int32_t side = 0; side < 4; ++side) {
    if ((sides & kSideBits[side]) == kSideBits[side]) {
      widths[side] = 1;
      styles[side] = CSS_KW_INSET;
    }
  }
  GatherStyles(r, styles);
  GatherWidths(r, widths);
  ZeroHiddenSides(widths, styles);
}

// With no entry, code is CSS_NO_KEYWORD and the colour is the text colour. Invert also gives the
// text colour, for callers that can't invert, but keeps its code so that others can.
uint32_t Sty_GetOutlineColor(const StyleReader* r, int32_t* code, uint32_t* argb) {
  const StyleEntry* e = Find(r, STYLE_PROP_OUTLINE_COLOR);
  uint32_t color = 0;
  if (e == nullptr) {
    *code = CSS_NO_KEYWORD;
    color = Sty_GetColor(r);
  } else if (e->code == CSS_KW_INVERT) {
    *code = CSS_KW_INVERT;
    color = Sty_GetColor(r);
  } else {
    *code = e->code;
    color = IsValue(e) ? Sty_ResolveColor(r, e, nullptr) : 0xFF000000u;
  }
  if (argb) *argb = color;
  return color;
}

// Auto is drawn as solid, so callers don't have to handle it as a separate line style.
int32_t Sty_GetOutlineStyle(const StyleReader* r) {
  const int32_t code = CodeOr(r, STYLE_PROP_OUTLINE_STYLE, CSS_KW_NONE);
  return code == CSS_KW_AUTO ? CSS_KW_SOLID : code;
}

// The factor scales only the medium fallback; a declared value is returned as stored. Unlike the
// border widths, the result isn't zeroed for style none, so callers must check Sty_GetOutlineStyle
// themselves.
int32_t Sty_GetOutlineWidth(const StyleReader* r, int32_t factor) {
  const StyleEntry* e = Find(r, STYLE_PROP_OUTLINE_WIDTH);
  if (e && IsValue(e)) return static_cast<int32_t>(e->value[0]);
  return ScaledMedium(r, factor);
}

int32_t Sty_GetOutlineOffset(const StyleReader* r) {
  const StyleEntry* e = Find(r, STYLE_PROP_OUTLINE_OFFSET);
  return e && IsValue(e) ? static_cast<int32_t>(e->value[0]) : 0;
}

const StyleEntry* Sty_GetLineHeight(const StyleReader* r, int32_t fallback, int32_t* pixels, int32_t* ratioValue,
                                    int32_t* ratioDivisor) {
  // A line height is given either in pixels or as a ratio, and the form not in use is set to -1. A
  // negative fallback selects the default ratio, packed with the value in the low 16 bits and the
  // divisor in the high ones; otherwise the fallback is itself a pixel height.
  if (fallback < 0) {
    *pixels = -1;
    *ratioValue = static_cast<int32_t>(Defaults(r).lineHeightNormal & 0xFFFF);
    *ratioDivisor = static_cast<int32_t>(Defaults(r).lineHeightNormal >> 16);
  } else {
    *pixels = fallback;
    *ratioValue = -1;
    *ratioDivisor = -1;
  }
  const StyleEntry* e = Find(r, STYLE_PROP_LINE_HEIGHT);
  // Keywords keep the fallback chosen above. The entry is still returned, so a caller can tell
  // such a keyword from a missing property, which gives null.
  if (e == nullptr || !IsValue(e)) return e;
  if (e->valueType == STYLE_VT_INT) {
    *pixels = static_cast<int32_t>(e->value[0]);
    *ratioValue = -1;
    *ratioDivisor = -1;
  } else if (e->valueType == STYLE_VT_MILLI) {
    *ratioValue = static_cast<int32_t>(e->value[0]);
    *ratioDivisor = 1000;
    *pixels = -1;
  }
  return e;
}

// Starts from the store's default font and replaces only what the record declares. The request is
// returned by value and also copied out when request isn't null; family and thousandths must be
// valid pointers.
StyleFontRequest Sty_GetFontSize(const StyleReader* r, uint32_t* family, StyleFontRequest* request,
                                 int32_t* thousandths) {
  StyleFontRequest q = {Defaults(r).fontSize, 0, 4, 0, 0, 3};
  *thousandths = 0;
  const StyleEntry* e = Find(r, STYLE_PROP_FONT_SIZE);
  if (e && IsValue(e)) {
    if (e->valueType == STYLE_VT_INT) {
      q.size = static_cast<int32_t>(e->value[0]);
    } else if (e->valueType == STYLE_VT_MILLI) {
      // The whole part is cut off toward zero, so 1500 gives size 1; thousandths keeps the full
      // 1500 for callers that need the fraction. It stays 0 for sizes in whole units, which marks
      // the size as final.
      q.size = static_cast<int32_t>(e->value[0]) / 1000;
      *thousandths = static_cast<int32_t>(e->value[0]);
    }
  }
  e = Find(r, STYLE_PROP_FONT_WEIGHT);
  if (e) q.weight = e->code;
  e = Find(r, STYLE_PROP_FONT_STYLE);
  if (e) q.style = e->code == CSS_KW_ITALIC ? 1 : (e->code == CSS_KW_OBLIQUE ? 2 : 0);
  e = Find(r, STYLE_PROP_FONT_VARIANT);
  if (e) q.smallCaps = e->code == CSS_KW_SMALL_CAPS ? 1 : 0;
  e = Find(r, STYLE_PROP_FONT_FAMILY);
  *family = e && e->valueType == STYLE_VT_TEXT && e->value[0] != 0 ? e->value[0] : Defaults(r).fontFamily;
  if (request) *request = q;
  return q;
}

// Must use the same initial values as Sty_GetFontSize, so that an element without font entries
// gets this same font.
void Sty_GetDefaultFont(const StyleStore* store, uint32_t* family, StyleFontRequest* request) {
  *family = store->defaults->fontFamily;
  *request = StyleFontRequest{store->defaults->fontSize, 0, 4, 0, 0, 3};
}

// ---- The box-model block --------------------------------------------------------------------

const uint8_t STYLE_BOX_MODEL_PROPERTIES[STYLE_BOX_MODEL_ENTRIES] = {
    STYLE_PROP_MARGIN_TOP,         STYLE_PROP_MARGIN_RIGHT,        STYLE_PROP_MARGIN_BOTTOM,
    STYLE_PROP_MARGIN_LEFT,        STYLE_PROP_BORDER_TOP_WIDTH,    STYLE_PROP_BORDER_RIGHT_WIDTH,
    STYLE_PROP_BORDER_BOTTOM_WIDTH, STYLE_PROP_BORDER_LEFT_WIDTH,  STYLE_PROP_PADDING_TOP,
    STYLE_PROP_PADDING_RIGHT,      STYLE_PROP_PADDING_BOTTOM,      STYLE_PROP_PADDING_LEFT,
    STYLE_PROP_BORDER_TOP_STYLE,   STYLE_PROP_BORDER_RIGHT_STYLE,  STYLE_PROP_BORDER_BOTTOM_STYLE,
    STYLE_PROP_BORDER_LEFT_STYLE,  STYLE_PROP_WIDTH,               STYLE_PROP_HEIGHT,
    STYLE_PROP_MAX_WIDTH,          STYLE_PROP_MIN_WIDTH,           STYLE_PROP_MAX_HEIGHT,
    STYLE_PROP_MIN_HEIGHT,         STYLE_PROP_LEFT,                STYLE_PROP_RIGHT,
    STYLE_PROP_TOP,                STYLE_PROP_BOTTOM,
};

// Fills the block in the order of STYLE_BOX_MODEL_PROPERTIES: first a default for every slot, then
// the record's entries over them. A null reader leaves the defaults alone. The index tests below
// are tied to that table, so reordering it means changing them too.
void Sty_ApplyEntries(StyleEntry block[STYLE_BOX_MODEL_ENTRIES], const StyleReader* r, int32_t zoom) {
  const int32_t border = Attr_MulDiv(4, zoom, 256);
  for (int32_t i = 0; i < STYLE_BOX_MODEL_ENTRIES; ++i) {
    StyleEntry& e = block[i];
    e = {};
    e.property = STYLE_BOX_MODEL_PROPERTIES[i];
    // Slots 12 to 15 are border styles, 16 and 17 width and height, 18 and 20 the maximums, and 22
    // to 25 the offsets; these default to keywords. The rest, margins, border widths, paddings and
    // minimums, default to numbers.
    const bool keyword = (i >= 12 && i <= 18) || i == 20 || i >= 22;
    e.valueType = keyword ? STYLE_VT_KEYWORD : STYLE_VT_INT;
    // Border styles and maximums start as none, the other keyword slots as auto.
    e.code = keyword ? static_cast<uint8_t>((i >= 12 && i <= 15) || i == 18 || i == 20 ? CSS_KW_NONE : CSS_KW_AUTO)
                     : CSS_NO_KEYWORD;
    // Border widths start at the medium width of 4 scaled by zoom, so a zoom of 512 gives 8; the
    // other numeric slots stay 0 from the reset above.
    if (i >= 4 && i <= 7) e.value[0] = static_cast<uint32_t>(border);
  }
  if (r == nullptr) return;
  for (int32_t i = 0; i < STYLE_BOX_MODEL_ENTRIES; ++i) {
    const StyleEntry* from = Find(r, STYLE_BOX_MODEL_PROPERTIES[i]);
    if (from == nullptr) continue;
    StyleEntry& e = block[i];
    e.valueType = from->valueType;
    e.flags = from->flags;
    e.code = from->code;
    // A one-word entry has no value word, so the slot gets 0 instead, which also clears any
    // default number left there. The property number needs no copy, since the slot already has it.
    e.value[0] = Sty_EntryWords(from->valueType) > 1 ? from->value[0] : 0;
  }
}
