// A widget's preference store: named byte-string values under a size limit, kept in the order their
// keys were first set, and the stream of length-prefixed entries through which the store is read
// from and written to the widget's data file.
//
// Stream, numbers big-endian: entries {key length (4), value length (4), key, value}, then
// optionally one byte 0xFF where a key length would start, a 4-byte length L and L bytes that the
// reader keeps untouched (the runtime's usage record). A key never reaches 2^24 bytes, so a key
// length's first byte is always 0. Writes and reads resume across calls of any chunk size.
//
// The store is a fixed block (its hash table's context points into it); entries are nodes of its
// own list, found through a 1,024-bucket table. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/containers/hash_table.h"

constexpr int32_t PREF_BUCKETS = 1024;
constexpr int32_t PREF_ENTRY_OVERHEAD = 8;  // the two lengths of an entry in the stream
constexpr uint8_t PREF_END_MARK = 0xFF;

struct PrefEntry {
  HashHandle link;     // next entry of the same bucket
  uint8_t* key;        // fixed block: the key bytes and a 0
  int32_t keyLength;
  uint8_t* value;      // fixed block: the value bytes and a 0
  int32_t valueLength;
};

struct PrefStore {
  int32_t changed;  // 1 after a set or a removal; 0 after a read or when a write begins
  int32_t used;     // the entries' stream size: key + value + 8 for each
  int32_t limit;    // used never passes it
  HandleList entries;  // of PrefEntry, in insertion order
  HashTableWithBuckets<PREF_BUCKETS> table;
};

struct PrefWriter {
  int32_t step;          // 0 key length next, 4 value length next, 8 key bytes next, 9 value bytes next
  int32_t done;          // bytes of the current field written
  ArenaHandle entry;     // the current entry, 0 after the last
  int32_t total;         // bytes written in all
};

struct PrefReader {
  int32_t state;         // 0-9 entries, 10-13 the record length, 14 the record
  int32_t done;          // bytes of the current field read
  int32_t total;         // bytes fed in all
  uint32_t keyLength;
  uint32_t valueLength;
  uint8_t* key;          // fixed blocks, freed by Pref_EndRead
  uint8_t* value;
  uint32_t recordLength;
  uint8_t* record;       // the bytes behind the end mark
};

// An empty store, or null when memory runs out.
PrefStore* Pref_New(int32_t limit);
void Pref_Free(PrefStore* store);
// Inserts at the end or replaces the value in place: 0, or -6 (limit or memory) with the store unchanged.
int32_t Pref_Set(PrefStore* store, const uint8_t* key, int32_t keyLength, const uint8_t* value, int32_t valueLength);
// 0 with the stored value (the store's, valid until the entry changes) and its length; -5 with null, 0.
int32_t Pref_Get(PrefStore* store, const uint8_t* key, int32_t keyLength, const uint8_t** value, int32_t* valueLength);
// 0, -5 when absent, -1 when the table does not hold the entry.
int32_t Pref_Remove(PrefStore* store, const uint8_t* key, int32_t keyLength);
void Pref_BeginWrite(PrefStore* store, PrefWriter* writer);
// Puts as much as fits; 0 when the last entry is complete, -2 when more remain. *written: this call's bytes.
int32_t Pref_Write(PrefStore* store, PrefWriter* writer, uint8_t* buffer, int32_t capacity, int32_t* written);
void Pref_BeginRead(PrefStore* store, PrefReader* reader);
// Feeds stream bytes; complete entries are set. 0, or -6 (which ends the read).
int32_t Pref_Read(PrefStore* store, PrefReader* reader, const uint8_t* bytes, int32_t length);
void Pref_EndRead(PrefStore* store, PrefReader* reader);
