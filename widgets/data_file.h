// A widget's data file: its ".pre" file of 102,400 bytes (checksummed), of which the settings record
// keeps how many bytes are in use. A handle reads it, or rewrites it in a transaction of its own
// that keeps the file's length, so a write that fails leaves the former content and used size.
// From a handle's first start until it is closed, no other widget's data file can be in transfer in
// the store. UI thread only.
#pragma once

#include <cstdint>

struct WidgetStore;
struct StoreSettings;
struct StoreTxn;
struct StoreFile;
struct StoreStream;
struct ChecksumIndex;

struct WidgetDataFile {
  WidgetStore* store;
  StoreSettings* settings;
  WidgetDataFile* nextOpen;  // the settings record's list of open data files
  int32_t widgetId;
  int32_t mode;              // -1 none, 0 reading, 1 writing
  StoreFile* forward;        // the transaction of a write and its lock files
  StoreFile* backward;
  StoreTxn* txn;
  ChecksumIndex* index;
  StoreFile* file;
  StoreStream* stream;
  int32_t startSize;         // the file's size when the write began
  int32_t written;
  int32_t savedUsedSize;     // the used size before the write
};

// A handle on the widget's data file: -5 without a size entry, -36 when one is open for the id, -6.
int32_t Wst_OpenDataFile(StoreSettings* settings, int32_t widgetId, WidgetDataFile** out);
// Starts reading (0) or writing (1; the used size restarts at 0): 0 or the translated error; -36
// for another mode, a transfer already running, or another widget's data file in transfer.
int32_t Wst_StartDataFile(WidgetDataFile* file, int32_t mode);
// Reads exactly count bytes: count, or -9 when the data ends first (the transfer then ends).
int32_t Wst_ReadDataFile(WidgetDataFile* file, void* buffer, int32_t count);
// Writes count bytes and adds them to the used size: count, or the error (the write is undone and
// the former used size back).
int32_t Wst_WriteDataFile(WidgetDataFile* file, const void* bytes, int32_t count);
// The used size.
int32_t Wst_DataFileSize(const WidgetDataFile* file);
// Ends the transfer: a write is padded to the file's former length, committed, and the used size
// saved in "pref.uni". 0 or the error (a failed write leaves the former content and size).
int32_t Wst_FinishDataFile(WidgetDataFile* file);
// Ends the transfer without keeping a write.
void Wst_CancelDataFile(WidgetDataFile* file);
// Ends a running transfer (a write is undone), leaves the open list and frees the handle.
void Wst_CloseDataFile(WidgetDataFile* file);
// Closes every handle open on the settings record.
void Wst_CloseAllDataFiles(StoreSettings* settings);
