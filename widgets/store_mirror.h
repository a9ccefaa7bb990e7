// Mirrored "a"/"b" pairs and checksummed entry files with the store's checksum index "csum.uni".
#pragma once

#include <cstdint>

#include "foundation/containers/hash_table.h"
#include "widgets/store_file.h"

// The name with the character inserted before its last '.', or appended without one. 0 with the
// new heap text in *out; -8 for an empty or missing name, -6 when memory runs out.
int32_t Wst_SplitName(const char* name, char character, char** out);

// A mirrored pair over the inner object and a clone of it; nullptr when the clone or memory fails.
StoreFile* Wst_NewMirroredFile(StoreFile* inner);

// One entry of the checksum index.
struct ChecksumEntry {
  HashHandle link;        // next entry of the hash chain
  ChecksumEntry* prev;    // order of insertion
  ChecksumEntry* next;
  char* name;
  int32_t nameLength;
  uint32_t checksum;
  int32_t writing;        // 1 while a checksummed write stream on the name is open
};

constexpr int32_t CHECKSUM_IDLE = 0;
constexpr int32_t CHECKSUM_LOADING = 1;
constexpr int32_t CHECKSUM_SAVING = 2;

struct ChecksumIndex {
  HashTableWithBuckets<256> table;
  ChecksumEntry* first;
  ChecksumEntry* last;
  int32_t count;
  StoreFile* file;        // "csum.uni"
  int32_t state;          // idle, loading, saving
  StoreStream* stream;
  uint8_t* buffer;
  int32_t size;
  int32_t done;
};

// A checksummed entry file over the inner object; nullptr when an argument is missing or memory
// runs out.
StoreFile* Wst_NewChecksummedFile(StoreFile* inner, ChecksumIndex* index);

// The index over "csum.uni" (mirrored, blocked, second base directory, in the transaction when given).
ChecksumIndex* Wst_OpenChecksumIndex(const WidgetStore* store, StoreTxn* txn);
// An index over a file object the caller made; the index owns it. nullptr when memory runs out.
ChecksumIndex* Wst_NewChecksumIndex(StoreFile* file);
// Time-sliced: -2 while unfinished, 0 when done, or an error.
int32_t Wst_LoadChecksumIndex(ChecksumIndex* index);
int32_t Wst_SaveChecksumIndex(ChecksumIndex* index);
int32_t Wst_GetChecksum(ChecksumIndex* index, const char* name, uint32_t* checksum, int32_t* writing);
int32_t Wst_SetChecksum(ChecksumIndex* index, const char* name, uint32_t checksum, int32_t writing);
int32_t Wst_DropChecksum(ChecksumIndex* index, const char* name);
void Wst_FreeChecksumIndex(ChecksumIndex* index);
