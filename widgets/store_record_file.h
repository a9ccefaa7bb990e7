// Record files: lines of a tag ("F" or "I"), a big-endian 32-bit number and a text, ending with
// "END!". The store's journals are written in this form.
#pragma once

#include <cstdint>

#include "widgets/store_file.h"

struct StoreRecord {
  int32_t tagI;     // 1 for an "I" record, 0 for an "F" record
  char* text;       // owned by the record
  uint32_t number;
  StoreRecord* next;
};

struct StoreRecordList {
  StoreRecord* first;
  StoreRecord* last;
  int32_t count;
};

// Appends a record with a copy of the text: 0 or -6.
int32_t Wst_AppendRecord(StoreRecordList* list, int32_t tagI, const char* text, int32_t length, uint32_t number);
// Writes the list and its trailer: 0 or an error; -8 without touching the file when a record's text
// or number holds a line end.
int32_t Wst_WriteRecordFile(StoreFile* file, const StoreRecordList* list);
int32_t Wst_ReadRecordFile(StoreFile* file, StoreRecordList* list);
void Wst_FreeRecordList(StoreRecordList* list);
