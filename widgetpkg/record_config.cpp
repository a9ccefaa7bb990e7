#include "widgetpkg/record_config.h"

#include <cstdint>

#include "widgetpkg/widget_config.h"
#include "foundation/heap/mem.h"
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

int32_t Wst_GetDescriptorData(const WidgetRecord* record, const uint8_t** bytes) {
  const WidgetConfigValues* values = record->descriptorValues;
  if (!values || !values->document) return -1;
  if (bytes) *bytes = values->document;
  return values->documentLength;
}

namespace {

void FreeValues(WidgetConfigValues* values) {
  Wcfg_FreeValues(values);
  Mem_Free(values);
}

int32_t ParseDescriptor(WidgetRecord* record, const uint8_t* bytes, int32_t length) {
  auto* values = static_cast<WidgetConfigValues*>(Mem_AllocZeroed(sizeof(WidgetConfigValues)));
  if (!values) return -6;
  int32_t r = Wcfg_SetDocument(values, bytes, length);
  if (r == 0) r = Wcfg_ParseDescriptor(values);
  if (r != 0) {
    FreeValues(values);
    return r;
  }
  record->descriptorValues = values;
  return 0;
}

int32_t ParsePackageConfig(WidgetRecord* record) {
  int32_t r = Wcfg_ReadFromPackage(record);
  if (r == 0) r = Wcfg_ParsePackageConfig(record->packageValues);
  if (r != 0 && record->packageValues) {
    FreeValues(record->packageValues);
    record->packageValues = nullptr;
  }
  return r;
}

int64_t InstallSize(const WidgetRecord* record) {
  const int32_t descriptor = Wst_GetDescriptorData(record, nullptr);
  if (descriptor >= 0) {
    // The package size the descriptor declares; a missing or unreadable one counts 0.
    const char* text = nullptr;
    const int32_t length = Wcfg_Lookup(record->descriptorValues, WCFG_PACKAGE_SIZE, 0, &text);
    int64_t declared = 0;
    for (int32_t i = 0; i < length && declared >= 0; i++)
      declared = text[i] >= '0' && text[i] <= '9' && declared < INT32_MAX ? declared * 10 + (text[i] - '0') : -1;
    return int64_t{descriptor} + (declared > 0 ? declared : 0);
  }
  return record->packageSize > 0 ? record->packageSize : 0;
}

const WidgetConfigHooks kStoreHooks = {
    .parseDescriptor = ParseDescriptor,
    .parsePackageConfig = ParsePackageConfig,
    .freeValues = FreeValues,
    .installSize = InstallSize,
};

}  // namespace

void Wpkg_InstallStoreHooks() { Wst_SetConfigHooks(&kStoreHooks); }
