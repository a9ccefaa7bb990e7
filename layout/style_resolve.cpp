// Computed style resolution: entry scaling.
#include "layout/style_resolve.h"

#include "markup/items/attr_value.h"
#include "style/style_record.h"

// Turns relative style values into pixels by multiplying by a base and dividing, then clears the
// unit bits so that the entry no longer reads as relative; the font-size form keeps fractions.
void Bfmt_ScaleEntry(StyleEntry* entry, int32_t base, int32_t divisor) {
  const int32_t value = static_cast<int32_t>(entry->value[0]);
  const int64_t scaledDivisor = static_cast<int64_t>(divisor) * 1000;
  const int32_t d = scaledDivisor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(scaledDivisor);
  entry->value[0] = static_cast<uint32_t>(Attr_MulDiv(value, base, d));
  entry->valueType = STYLE_VALUE_WHOLE;
  entry->flags = static_cast<uint8_t>(entry->flags & ~STYLE_UNIT_MASK);
}

void Bfmt_ScaleFontSizeEntry(StyleEntry* entry, int32_t base, int32_t divisor) {
  entry->flags = static_cast<uint8_t>(entry->flags & ~STYLE_UNIT_MASK);
  if (base == 0) {
    entry->value[0] = 0;
    entry->valueType = STYLE_VALUE_WHOLE;
    return;
  }
  const int32_t p = Attr_MulDiv(static_cast<int32_t>(entry->value[0]), base, divisor);
  // With base 16 and divisor 1, 1500 gives 24000 and is stored as 24; 1200 gives 19200 and stays
  // in thousandths.
  if (p % 1000 == 0) {
    entry->value[0] = static_cast<uint32_t>(p / 1000);
    entry->valueType = STYLE_VALUE_WHOLE;
  } else {
    entry->value[0] = static_cast<uint32_t>(p);
  }
}
