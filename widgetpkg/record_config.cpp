#include "widgetpkg/record_config.h"

#include "widgetpkg/widget_config.h"
#include "widgets/widget_record.h"

int32_t Wst_GetConfigText(const WidgetRecord* record, int32_t key, int32_t index, const char** text) {
  if (!record->packageValues && !record->descriptorValues) return -36;
  int32_t r = WCFG_MISSING;
  if (record->packageValues) r = Wcfg_Lookup(record->packageValues, key, index, text);
  if (r < 0 && record->descriptorValues) r = Wcfg_Lookup(record->descriptorValues, key, index, text);
  return r;
}

int32_t Wst_GetConfigInt(const WidgetRecord* record, int32_t key, int32_t index, int32_t* number) {
  const char* text = nullptr;
  const int32_t length = Wst_GetConfigText(record, key, index, &text);
  if (length < 0) return length;
  int32_t i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) i = 1;
  if (i == length) return -8;
  int64_t value = 0;
  for (; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return -8;
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) return -8;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return -8;
  *number = static_cast<int32_t>(value);
  return 0;
}

int32_t Wst_GetFirstConfigText(const WidgetRecord* record, int32_t key, const char** text) {
  return Wst_GetConfigText(record, key, 0, text);
}

int32_t Wst_GetFirstConfigInt(const WidgetRecord* record, int32_t key, int32_t* number) {
  return Wst_GetConfigInt(record, key, 0, number);
}
