// Font records over the host font table, and text width through the width cache.
#include "graphics/font_record.h"

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"

namespace {

constexpr int32_t FIRST_CAPACITY = 8;

const FontRegistryOps* g_registry = nullptr;

int32_t SameRequest(const FontRecord& r, uint32_t family, const FontDescription* d, int32_t thousandths,
                    const FontContext* context) {
  return r.family == family && r.requestThousandths == thousandths && r.context == context &&
         r.description.size == d->size && r.description.style == d->style && r.description.variant == d->variant &&
         r.description.weight == d->weight;
}

int32_t Grow(FontRecordList* list) {
  if (list->count < list->capacity) return 1;
  const int32_t capacity = list->capacity > 0 ? list->capacity * 2 : FIRST_CAPACITY;
  auto* records = static_cast<FontRecord*>(Mem_Alloc(capacity * static_cast<int32_t>(sizeof(FontRecord))));
  if (records == nullptr) return 0;
  if (list->records != nullptr) {
    Str_MemCopy(records, list->records, list->count * static_cast<int32_t>(sizeof(FontRecord)));
    Mem_Free(list->records);
  }
  list->records = records;
  list->capacity = capacity;
  return 1;
}

// The record's size and the whole pixels the host is asked for.
void ResolveSize(const FontDescription* d, int32_t thousandths, const FontContext* context, FontRecord* r,
                 int32_t* pixels) {
  if (d->size < 0) {
    int32_t precise = 0;
    Gfx_ZoomedFontSize(context->table, context->frame, d->size, pixels, &precise);
    r->fractional = precise != 0 ? 1 : 0;
    r->size = precise != 0 ? precise : *pixels;
    return;
  }
  if (thousandths > 0 && thousandths % 1000 != 0) {
    r->fractional = 1;
    r->size = thousandths;
    *pixels = (thousandths + 500) / 1000;
    if (*pixels < 1) *pixels = 1;
    return;
  }
  const int32_t whole = thousandths > 0 ? thousandths / 1000 : d->size;
  r->fractional = 0;
  r->size = whole;
  *pixels = Gfx_ResolveFontSize(context->table, context->frame, whole);
}

}  // namespace

void Sub_SetFontRegistryOps(const FontRegistryOps* ops) { g_registry = ops; }

void Sub_InitFontRecords(FontRecordList* list) { *list = FontRecordList{nullptr, 0, 0, 0, 0}; }

void Sub_FreeFontRecords(FontRecordList* list) {
  for (int32_t i = 0; i < list->count; ++i) {
    FontRecord& r = list->records[i];
    if (r.ownsHostFont && r.context != nullptr) Gfx_FrameReleaseFont(r.context->frame, r.hostFont);
    if (g_registry != nullptr && g_registry->removed != nullptr)
      g_registry->removed(r.context != nullptr ? r.context->frame : nullptr, r.hostFont);
  }
  if (list->records != nullptr) Mem_Free(list->records);
  Sub_InitFontRecords(list);
}

FontRecord* Sub_FontRecordAt(FontRecordList* list, uint32_t handle) {
  if (list == nullptr || handle == 0 || handle > static_cast<uint32_t>(list->count)) return nullptr;
  return &list->records[handle - 1];
}

uint32_t Sub_GetFontRecord(FontRecordList* list, uint32_t family, const char* familyText,
                           const FontDescription* description, int32_t thousandths, FontContext* context) {
  if (list == nullptr || description == nullptr || context == nullptr || context->table == nullptr) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    if (SameRequest(list->records[i], family, description, thousandths, context)) return static_cast<uint32_t>(i + 1);
  }
  FontRecord r{};
  r.family = family;
  r.description = *description;
  r.requestThousandths = thousandths;
  r.context = context;
  r.charset = context->charset;
  int32_t pixels = 1;
  ResolveSize(description, thousandths, context, &r, &pixels);
  FontDescription hostRequest = *description;
  hostRequest.size = pixels;
  const HostFontEntry* entry = Sub_SelectFont(context->table, familyText, &hostRequest, pixels, context->charset);
  if (entry == nullptr) return 0;
  if (!Grow(list)) return 0;
  r.hostFont = entry->hostFont;
  if (r.hostFont == 0) {
    r.hostFont = Gfx_FrameCreateFont(context->frame, &hostRequest, pixels, r.fractional ? r.size : 0,
                                     context->charset, 0);
    r.ownsHostFont = r.hostFont != 0 ? 1 : 0;
  }
  r.metrics = FrameFontMetrics{-1, -1, -1, -1, -1};
  Gfx_FrameGetFontMetrics(context->frame, r.hostFont, &r.metrics);
  const int16_t* widths = entry->widths != nullptr ? entry->widths
                                                   : Gfx_FrameGetCharWidths(context->frame, r.hostFont, 0, 0);
  if (!r.fractional && r.size == 0) {
    // A font of size 0 (the host draws with its smallest) has no extent: its text is 0 wide and its
    // lines and struts add no height.
    r.metrics = FrameFontMetrics{0, 0, 0, 0, 0};
    for (int16_t& w : r.widths) w = 0;
    r.hasWidths = 1;
  } else if (widths != nullptr) {
    Str_MemCopy(r.widths, widths, static_cast<int32_t>(sizeof r.widths));
    r.hasWidths = 1;
  }
  list->records[list->count] = r;
  list->count += 1;
  const uint32_t handle = static_cast<uint32_t>(list->count);
  if (g_registry != nullptr && g_registry->added != nullptr) g_registry->added(context->frame, list, handle);
  return handle;
}

int32_t Sub_FontEmBase(const FontRecord* font, int32_t* scale) {
  *scale = 1;
  if (font->metrics.cellHeight >= 0) return font->metrics.cellHeight;
  if (font->fractional) *scale = 1000;
  return font->size;
}

int32_t Sub_FontExBase(const FontRecord* font, int32_t* halves, int32_t* scale) {
  *scale = 1;
  *halves = 1;
  if (font->metrics.xHeight >= 0) return font->metrics.xHeight;
  *halves = 2;
  if (font->fractional) *scale = 1000;
  return font->size;
}

namespace {

// The width of one character: its first byte's cache entry, else the host's measurement.
int32_t CharWidth(FrameRecord* frame, const FontRecord* font, const char* bytes, int32_t length, int32_t charset) {
  const int16_t cached = font->widths[static_cast<uint8_t>(bytes[0])];
  if (cached >= 0) return cached;
  return Gfx_FrameMeasureText(frame, font->hostFont, bytes, length, charset);
}

}  // namespace

int32_t Sub_MeasureTextWidth(FrameRecord* frame, const FontRecord* font, const char* text, int32_t length,
                             int32_t charset, CsDecodeContext* scanner) {
  if (font == nullptr || text == nullptr || length <= 0) return 0;
  if (!font->hasWidths) return Gfx_FrameMeasureText(frame, font->hostFont, text, length, charset);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t width = 0;
  int32_t at = 0;
  while (length - at >= 2) {
    const int32_t left = length - at;
    int32_t n = 1;
    if (scanner != nullptr) {
      if (scanner->ascii && bytes[at] < 0x80) {
        n = 1;
      } else if (scanner->leadClass != 0 && (Cs_ByteClass(bytes[at]) & scanner->leadClass) &&
                 (Cs_ByteClass(bytes[at + 1]) & scanner->trailClass)) {
        n = 2;
      } else if (scanner->charLength != nullptr) {
        n = scanner->charLength(bytes + at, left, &scanner->cls);
      }
    }
    if (n == 0) return 0;
    if (n < 0) {
      // Skip the malformed bytes, but never past the end of the run.
      const int32_t skip = -n < left ? -n : left;
      at += skip;
      continue;
    }
    if (n > left) n = left;
    width += CharWidth(frame, font, text + at, n, charset);
    at += n;
  }
  if (length - at == 1) width += CharWidth(frame, font, text + at, 1, charset);
  return width;
}
