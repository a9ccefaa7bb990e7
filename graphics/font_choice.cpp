// Font choice and font sizes over the host's font table.
#include "graphics/font_choice.h"

#include "foundation/text/str_prim.h"

namespace {

const FontFrameOps* g_frameOps = nullptr;

int32_t ZoomFlags(FrameRecord* frame) {
  return frame && g_frameOps && g_frameOps->zoomFlags ? g_frameOps->zoomFlags(frame) : 0;
}

int32_t Zoom(FrameRecord* frame, int32_t length) {
  const int32_t flags = ZoomFlags(frame);
  if (flags & 1) length = g_frameOps->scaleByZoom(frame, length);
  if (flags & 2) length = g_frameOps->scaleBySecondZoom(frame, length);
  return length;
}

void Limits(FrameRecord* frame, int32_t* minimum, int32_t* maximum) {
  *minimum = 0;
  *maximum = FONT_SIZE_UNLIMITED;
  if (frame && g_frameOps && g_frameOps->fontLimits) g_frameOps->fontLimits(frame, minimum, maximum);
}

// The table size of index -1 .. -8; indices beyond -8 take the smallest.
int32_t IndexSize(const HostFontTable* table, int32_t index) {
  int32_t k = -index;
  if (k < 1) k = 1;
  if (k > FONT_SIZE_INDICES) k = FONT_SIZE_INDICES;
  return table->sizes[k - 1];
}

int32_t InList(const uint8_t* list, int32_t count, uint8_t value) {
  if (!list) return 1;
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == value) return 1;
  }
  return 0;
}

int32_t Matches(const HostFontEntry* entry, int32_t byName, const char* name, int32_t nameLength,
                const FontDescription* description, int32_t size) {
  if (byName && (!entry->family || !Str_EqualCStrNoCase(name, nameLength, entry->family))) return 0;
  if (entry->minSize != 0 && (size < entry->minSize || size > entry->maxSize)) return 0;
  if (entry->minWeight >= 0 && (description->weight < entry->minWeight || description->weight > entry->maxWeight)) {
    return 0;
  }
  return InList(entry->styles, entry->styleCount, description->style) &&
         InList(entry->variants, entry->variantCount, description->variant);
}

int32_t IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

void Gfx_SetFontFrameOps(const FontFrameOps* ops) { g_frameOps = ops; }

const HostFontEntry* Sub_MatchFont(const HostFontTable* table, int32_t byName, const char* name, int32_t nameLength,
                               const FontDescription* description, int32_t size, int32_t charset) {
  int32_t i = 0;
  while (i < table->keyedCount && table->keyed[i].key != charset) ++i;
  for (; i < table->keyedCount && table->keyed[i].key == charset; ++i) {
    if (Matches(&table->keyed[i], byName, name, nameLength, description, size)) return &table->keyed[i];
  }
  for (int32_t d = 0; d < table->defaultCount; ++d) {
    if (Matches(&table->defaults[d], byName, name, nameLength, description, size)) return &table->defaults[d];
  }
  if (byName || table->defaultCount <= 0) return nullptr;
  return &table->defaults[0];
}

const HostFontEntry* Sub_SelectFont(const HostFontTable* table, const char* families, const FontDescription* description,
                                int32_t size, int32_t charset) {
  for (const char* at = families; at && *at;) {
    const char* end = at;
    while (*end && *end != ',') ++end;
    const char* name = at;
    int32_t length = static_cast<int32_t>(end - at);
    while (length > 0 && IsBlank(name[0])) ++name, --length;
    while (length > 0 && IsBlank(name[length - 1])) --length;
    if (length >= 2 && (name[0] == '\'' || name[0] == '"') && name[length - 1] == name[0]) {
      ++name;
      length -= 2;
    }
    if (length > 0) {
      if (const HostFontEntry* entry = Sub_MatchFont(table, 1, name, length, description, size, charset)) return entry;
    }
    at = *end ? end + 1 : end;
  }
  return Sub_MatchFont(table, 0, nullptr, 0, description, size, charset);
}

int32_t Gfx_ResolveFontSize(const HostFontTable* table, FrameRecord* frame, int32_t size) {
  if (size >= 0) return size == 0 ? 1 : size;
  return Zoom(frame, IndexSize(table, size));
}

void Gfx_ZoomedFontSize(const HostFontTable* table, FrameRecord* frame, int32_t index, int32_t* size,
                        int32_t* precise) {
  const int32_t s = IndexSize(table, index);
  int32_t minimum = 0, maximum = FONT_SIZE_UNLIMITED;
  Limits(frame, &minimum, &maximum);
  if ((ZoomFlags(frame) & 3) == 0) {
    int32_t v = s < 1 ? 1 : s;
    if (minimum > 0 && v < minimum) v = minimum;
    if (v > maximum) v = maximum;
    *size = v;
    *precise = 0;
    return;
  }
  // Thousandths of a pixel; a table size beyond what thousandths can hold saturates.
  const int32_t p = Zoom(frame, s > FONT_SIZE_UNLIMITED / 1000 ? FONT_SIZE_UNLIMITED : s * 1000);
  const int32_t whole = p / 1000;
  if ((minimum > 0 || maximum != FONT_SIZE_UNLIMITED) && (whole < minimum || whole > maximum)) {
    *size = whole < minimum ? minimum : maximum;
    *precise = 0;
    return;
  }
  // The nearest whole pixel, a half going up.
  const int32_t rounded = static_cast<int32_t>((2 * static_cast<int64_t>(p) / 1000 + 1) / 2);
  *size = rounded < 1 ? 1 : rounded;
  *precise = p < 1 ? 1 : (p % 1000 == 0 ? 0 : p);
}

int32_t Gfx_FontSizeToIndex(const HostFontTable* table, FrameRecord* frame, int32_t size) {
  if (size < 0) return size < -FONT_SIZE_INDICES ? -FONT_SIZE_INDICES : size;
  const int32_t flags = ZoomFlags(frame);
  int64_t v = static_cast<int64_t>(size) * 256;
  if (v > FONT_SIZE_UNLIMITED) v = FONT_SIZE_UNLIMITED;
  int32_t scaled = static_cast<int32_t>(v);
  if (flags & 1) scaled = g_frameOps->unscaleByZoom(frame, scaled);
  if (flags & 2) scaled = g_frameOps->unscaleBySecondZoom(frame, scaled);
  int32_t equal = 0;
  int32_t index = -FONT_SIZE_INDICES;
  for (; index <= -1; ++index) {
    const int64_t tableSize = static_cast<int64_t>(IndexSize(table, index)) * 256;
    if (tableSize > scaled) break;
    if (tableSize == scaled) equal = 1;
  }
  if (index > -1) index = 0;
  return index - equal;
}
