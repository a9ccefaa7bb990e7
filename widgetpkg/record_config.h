// Configuration values of a widget record: the package's "config.xml" first, then the descriptor.
// Here rather than with the record (widgets/) because the values are this library's.
#pragma once

#include <cstdint>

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

// Gives the widget store what it needs of the configuration documents (parsing a stored
// descriptor and a stored package's "config.xml", freeing values, a new widget's size). The player
// calls it at start; making an installation record calls it too.
void Wpkg_InstallStoreHooks();
