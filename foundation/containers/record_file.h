// A RecordIo over a byte stream held in memory, written to and read from a file: the persistence
// service of the record classes (the visited-address store's). Engine thread only.
//
// The stream, all integers little-endian: the class header (u32 name length, the name, then the
// version, third and fourth words as i64), then one record after another, each a u32 byte count and
// its items. Each item starts with a tag byte: 'W' an i64 word, 'F' a flag byte, 'B' u32 length and
// the bytes, 'L' u32 length, the bytes and an i64 word. Reading checks every tag and length against
// the record's own count, so a damaged or cut stream is refused (-1) instead of read past.
#pragma once

#include <cstdint>

#include "foundation/containers/mem_window.h"

struct RecordFile {
  RecordIo io;  // first: a RecordIo* of the file is the file
  int32_t writing;
  uint8_t* data;  // Mem_Alloc'd stream bytes
  int64_t length;
  int64_t capacity;
  int64_t position;     // reading: the next item; writing: the end of the committed records
  int64_t recordStart;  // the open record's first item, or -1 when no record is open
  int64_t recordEnd;    // reading: the end of the open record
  int32_t headerRead;
  char* className;  // reading: the header's name, NUL-terminated (Mem_Alloc'd)
  RecordClassHeader header;
};

// A stream for writing under the class header. 1, or 0 when memory ran out.
int32_t Rec_OpenWrite(RecordFile* file, const RecordClassHeader* header);
// A stream for reading a copy of bytes. 1, or 0 when memory ran out.
int32_t Rec_OpenBytes(RecordFile* file, const uint8_t* bytes, int64_t length);
// The file's bytes for reading: 1, 0 when the file is missing or cannot be read.
int32_t Rec_OpenFile(RecordFile* file, const char* path);
// Writes the committed records to the file, replacing it only once the new one is complete: 1 or 0.
int32_t Rec_WriteFile(RecordFile* file, const char* path);
void Rec_Close(RecordFile* file);

// The persistence service: every record of a class into the file (1, or 0 when a record or the
// file failed), and every record of the file into the class (1 when the stream was read to its end,
// 0 when the class refused a record or the file is missing).
int32_t Rec_SaveClass(const RecordSaveOps* ops, const char* path);
int32_t Rec_LoadClass(const RecordLoadOps* ops, const char* path);
// The same over a stream already open for reading.
int32_t Rec_LoadStream(const RecordLoadOps* ops, RecordFile* file);
