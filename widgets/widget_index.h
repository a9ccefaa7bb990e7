// The widget index ("capi.uni"): one entry per installed widget with its tree node's id, its serial
// number, and its name, id text and version text. Store records refer to an entry's texts and
// never free them.
//
// File, numbers 32-bit high byte first: the next serial number, then per entry in list order the
// widget id, the serial, and name, id text and version text each as a length and its bytes. A file
// of 4 bytes or fewer holds no entries. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

struct WidgetIndexEntry {
  WidgetIndexEntry* next;
  int32_t widgetId;   // the tree node's id
  int32_t serial;
  MemHandle name;     // string handles owned by the entry
  MemHandle idText;
  MemHandle versionText;
};

struct WidgetIndex {
  WidgetIndexEntry* first;
  WidgetIndexEntry* last;
  int32_t count;
  int32_t nextSerial;
};

// Frees every entry with its texts; the index is left empty (next serial unchanged).
void Wst_ClearWidgetIndex(WidgetIndex* index);
// Appends an entry with copies of the texts: the entry, or null when memory runs out.
WidgetIndexEntry* Wst_AddIndexEntry(WidgetIndex* index, int32_t widgetId, int32_t serial, const char* name,
                                    int32_t nameLength, const char* idText, int32_t idLength, const char* version,
                                    int32_t versionLength);
WidgetIndexEntry* Wst_FindIndexEntry(const WidgetIndex* index, int32_t widgetId);
// Unlinks and frees the widget's entry with its texts, if it has one.
void Wst_RemoveIndexEntry(WidgetIndex* index, int32_t widgetId);
// Replaces the entries by those of the file's bytes. Empty (0 bytes) sets the next serial to 1. A
// file of 1 to 3 bytes, or an entry that runs past the end, gives -14; an entry with an empty text
// -6; both keep the entries read before it. -6 when memory runs out.
int32_t Wst_ParseWidgetIndex(WidgetIndex* index, const uint8_t* bytes, int32_t size);
// The file's size for the index as it is.
int32_t Wst_WidgetIndexSize(const WidgetIndex* index);
// Writes the file at buffer + *offset; -8 when fewer than its size of the capacity remain.
int32_t Wst_WriteWidgetIndex(const WidgetIndex* index, uint8_t* buffer, int32_t capacity, int32_t* offset);
