// Configuration values of a widget record: the package's "config.xml" first, then the descriptor.
// Here rather than with the record (widgets/) because the values are this library's.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

struct WidgetRecord;

// The length of the value (its text through *text), or the lookup's -5; -36 when the record holds
// neither a package's nor a descriptor's values.
int32_t Wst_GetConfigText(const WidgetRecord* record, int32_t key, int32_t index, const char** text);
// The value as a decimal number (an optional '-' and digits); an empty text, other characters or a
// number outside 32 bits give -8.
int32_t Wst_GetConfigInt(const WidgetRecord* record, int32_t key, int32_t index, int32_t* number);
int32_t Wst_GetFirstConfigText(const WidgetRecord* record, int32_t key, const char** text);
int32_t Wst_GetFirstConfigInt(const WidgetRecord* record, int32_t key, int32_t* number);

// The descriptor's bytes (through *bytes when given): their length, or -1 when none are loaded.
int32_t Wst_GetDescriptorData(const WidgetRecord* record, const uint8_t** bytes);

// The index-th certificate value: the lookup's length or error.
int32_t Wst_GetCertificateText(const WidgetRecord* record, int32_t index, const char** text);
// Every certificate of the descriptor, Base64-decoded, in a new certificate list (peer kind) that
// the caller destroys: 0, -36 without a descriptor, -5 when there is none or one decodes to
// nothing, -6.
int32_t Wst_GetDescriptorCerts(const WidgetRecord* record, MemHandle* list);
// The decoded signature value: its size without a buffer, the bytes with one (-8 when the capacity
// is too small), -5 when absent or empty.
int32_t Wst_GetSignatureBytes(const WidgetRecord* record, uint8_t* buffer, int32_t capacity);
// The package member of the first icon entry (comma-separated, white space trimmed) in a new block:
// its size, -36 without a package, -5 without an icon, or the extraction's error.
int32_t Wst_GetIconData(const WidgetRecord* record, MemHandle* block);

// Gives the widget store what it needs of the configuration documents (parsing a stored
// descriptor and a stored package's "config.xml", freeing values, a new widget's size). The player
// calls it at start; making an installation record calls it too.
void Wpkg_InstallStoreHooks();
