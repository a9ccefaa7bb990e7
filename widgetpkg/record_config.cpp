#include "widgetpkg/record_config.h"

#include <cstdint>
#include <cstring>

#include "widgetpkg/widget_config.h"
#include "foundation/heap/mem.h"
#include "security/cert_list.h"
#include "urlmime/proto_text.h"
#include "widgetpkg/zip_archive.h"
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

int32_t Wst_GetCertificateText(const WidgetRecord* record, int32_t index, const char** text) {
  return Wst_GetConfigText(record, WCFG_CERTIFICATE, index, text);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Base64 text without its white space, decoded into a new fixed block: the byte count (0 for
// nothing decoded), or -6.
int32_t DecodeValue(const char* text, int32_t length, uint8_t** bytes) {
  *bytes = nullptr;
  char* packed = static_cast<char*>(Mem_Alloc(length + 1));
  if (!packed) return -6;
  int32_t n = 0;
  for (int32_t i = 0; i < length; i++)
    if (!IsBlank(text[i])) packed[n++] = text[i];
  const int32_t room = n / 4 * 3 + 3;
  *bytes = static_cast<uint8_t*>(Mem_Alloc(room));
  int32_t decoded = 0;
  if (*bytes) decoded = Mime_Base64Decode(packed, n, *bytes, room, nullptr, Mime_Base64DecodeTable());
  Mem_Free(packed);
  if (!*bytes) return -6;
  if (decoded <= 0) {
    Mem_Free(*bytes);
    *bytes = nullptr;
    return 0;
  }
  return decoded;
}

}  // namespace

int32_t Wst_GetDescriptorCerts(const WidgetRecord* record, MemHandle* list) {
  *list = nullptr;
  if (!record->descriptorValues) return -36;
  MemHandle made = Cert_CreateList(CERT_LIST_PEER);
  if (!made) return -6;
  int32_t rc = 0, count = 0;
  for (int32_t index = 0; rc == 0; index++) {
    const char* text = nullptr;
    const int32_t length = Wcfg_Lookup(record->descriptorValues, WCFG_CERTIFICATE, index, &text);
    if (length < 0) break;
    uint8_t* der = nullptr;
    const int32_t n = DecodeValue(text, length, &der);
    if (n < 0) rc = -6;
    else if (n == 0) rc = -5;
    else if (Cert_AddDer(made, der, n, 0) < 0) rc = -6;
    Mem_Free(der);
    count++;
  }
  if (rc == 0 && count == 0) rc = -5;
  if (rc != 0) {
    Cert_DestroyList(made);
    return rc;
  }
  *list = made;
  return 0;
}

int32_t Wst_GetSignatureBytes(const WidgetRecord* record, uint8_t* buffer, int32_t capacity) {
  const char* text = nullptr;
  const int32_t length = Wst_GetConfigText(record, WCFG_SIGNATURE, 0, &text);
  if (length <= 0) return -5;
  uint8_t* bytes = nullptr;
  const int32_t n = DecodeValue(text, length, &bytes);
  if (n <= 0) return n < 0 ? n : -5;
  int32_t rc = n;
  if (buffer) {
    if (capacity < n) rc = -8;
    else std::memcpy(buffer, bytes, static_cast<size_t>(n));
  }
  Mem_Free(bytes);
  return rc;
}

int32_t Wst_GetIconData(const WidgetRecord* record, MemHandle* block) {
  *block = nullptr;
  if (!record->package) return -36;
  const char* text = nullptr;
  int32_t length = Wst_GetConfigText(record, WCFG_ICON, 0, &text);
  int32_t start = 0, end = 0;
  while (length > 0 && end < length && text[end] != ',') end++;
  while (start < end && IsBlank(text[start])) start++;
  while (end > start && IsBlank(text[end - 1])) end--;
  int32_t error = 0;
  ZipArchive* archive = Wpkg_OpenZip(record->package, record->packageSize, &error);
  if (!archive) return end == start ? -5 : error;
  PackageMember member{};
  int32_t rc = -5;
  if (end != start) {
    rc = Wpkg_ExtractMember(archive, text + start, end - start, &member);
  } else {
    // No icon named: the package's default icon, of the formats the image decoders take.
    static const char* const DEFAULT_ICONS[] = {"icon.png", "icon.gif", "icon.jpg"};
    for (const char* name : DEFAULT_ICONS) {
      rc = Wpkg_ExtractMember(archive, name, static_cast<int32_t>(std::strlen(name)), &member);
      if (rc == 0) break;
    }
    if (rc != 0) rc = -5;
  }
  Wpkg_CloseZip(archive);
  if (rc != 0) return rc;
  *block = member.data;
  return member.size;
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
    .descriptorBytes = Wst_GetDescriptorData,
};

}  // namespace

void Wpkg_InstallStoreHooks() { Wst_SetConfigHooks(&kStoreHooks); }
