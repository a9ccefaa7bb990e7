// The store's settings record: per widget its install and update times ("ccst.uni") and how many
// bytes of its data file are in use ("pref.uni"), and the data files open on it.
//
// Files, numbers 32-bit high byte first: "ccst.uni" is 28-byte records {widget id, then day and
// milliseconds of each of the three stamps}; "pref.uni" is 8-byte records {widget id, used size}.
// A missing file is an empty list; a size that is not a multiple of the record gives -8.
// UI thread only.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"

struct WidgetStore;

constexpr int32_t STORE_TIME_RECORD_SIZE = 28;
constexpr int32_t STORE_SIZE_RECORD_SIZE = 8;
constexpr int32_t STORE_STAMP_COUNT = 3;  // install time, update time, one that installation zeroes

struct StoreTimeEntry {
  StoreTimeEntry* next;
  int32_t widgetId;
  TimeStamp stamps[STORE_STAMP_COUNT];
};

struct StoreSizeEntry {
  StoreSizeEntry* next;
  int32_t widgetId;
  int32_t usedSize;
};

struct StoreSettings {
  WidgetStore* owner;
  StoreTimeEntry* times;      // in list order
  void* openDataFiles;        // the data files open on the record (their handles' list)
  StoreSizeEntry* sizes;      // in list order
};

// An empty record, or null when memory runs out.
StoreSettings* Wst_NewSettings(WidgetStore* owner);
void Wst_FreeSettings(StoreSettings* settings);
// Set the stamp (0 to 2) of the widget's entry and give the former value back through *value (zero
// for a new entry, whose other stamps are zero): 0, -8 for a bad stamp, -6.
int32_t Wst_SetTimeStamp(StoreSettings* settings, int32_t widgetId, int32_t stamp, TimeStamp* value);
// The used size, or -5 without an entry.
int32_t Wst_GetDataSize(const StoreSettings* settings, int32_t widgetId);
// Sets the used size of the widget's entry (0 or -5 without one).
int32_t Wst_SetDataSize(StoreSettings* settings, int32_t widgetId, int32_t size);
// Appends an entry: -8 for an id below 1 or a negative size, -6.
int32_t Wst_AddDataSize(StoreSettings* settings, int32_t widgetId, int32_t size);
void Wst_DropDataSize(StoreSettings* settings, int32_t widgetId);
// Removes the widget's time entry, if it has one.
void Wst_DropTimeEntry(StoreSettings* settings, int32_t widgetId);
// Replace the list by the file's records: 0, -8 for a size that is no multiple, -6 (list emptied).
int32_t Wst_ParseSizeFile(StoreSettings* settings, const uint8_t* bytes, int32_t size);
int32_t Wst_ParseTimeFile(StoreSettings* settings, const uint8_t* bytes, int32_t size);
// The files' sizes and writers (-8 when fewer than the size of the capacity remain at *offset).
int32_t Wst_SizeFileSize(const StoreSettings* settings);
int32_t Wst_WriteSizeFile(const StoreSettings* settings, uint8_t* buffer, int32_t capacity, int32_t* offset);
int32_t Wst_TimeFileSize(const StoreSettings* settings);
int32_t Wst_WriteTimeFile(const StoreSettings* settings, uint8_t* buffer, int32_t capacity, int32_t* offset);
