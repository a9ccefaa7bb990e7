/*
 * Copies one file at a time from the installed source into malloc blocks that the record's holder
 * must free, and gives up cleanly when a step fails.
 */
#include "foundation/port/port_cert.h"

#include <cstdlib>
#include <cstring>

namespace {
const PortTrustedCertSource* g_source = nullptr;
}  // namespace

void Port_SetTrustedCertSource(const PortTrustedCertSource* source) { g_source = source; }

int32_t Port_LoadExtraCert(ExtraCertFile* record, int32_t index) {
  if (record == nullptr) return g_source != nullptr ? g_source->count() : 0;
  memset(record, 0, sizeof *record);
  if (g_source == nullptr) return -1;
  int32_t nameLength = g_source->name(nullptr, 0, index);
  if (nameLength < 0) return -1;
  char* name = static_cast<char*>(malloc(static_cast<size_t>(nameLength) + 1));
  if (name == nullptr) return -1;
  if (g_source->name(name, nameLength + 1, index) < 0) {
    free(name);
    return -1;
  }
  name[nameLength] = 0;
  int32_t size = g_source->read(nullptr, 0, index);
  // An empty file still gets a one-byte block, so a null pointer here means only failure.
  uint8_t* bytes = size >= 0 ? static_cast<uint8_t*>(malloc(size > 0 ? static_cast<size_t>(size) : 1)) : nullptr;
  int32_t read = bytes != nullptr ? g_source->read(bytes, size, index) : -1;
  if (read < 0) {
    free(bytes);
    free(name);
    return -1;
  }
  record->name = name;
  record->bytes = bytes;
  // The count actually read, which may be below the indexed size.
  record->length = read;
  return 0;
}
