// Constant hashed keyword tables and their lookups.
//
// A table is four constant pieces: a descriptor, a string pool of names without terminators, rows
// of a fixed size and bucket heads. A row sits in the chain of bucket (hash AND mask) of its name's
// hash (the folded hash for tables looked up ignoring case, the plain hash otherwise). The tables
// are generated ahead of time and need no initialisation: after changing a word list under
// tools/keywords/, run `python3 tools/gen_keywords.py @tools/keywords/foundation.args`.
#pragma once

#include <cstdint>

constexpr int16_t KW_END = 32767;  // end of a chain, or an empty bucket

struct KeywordDescriptor {
  int16_t rowSize;      // bytes per row
  int16_t bucketCount;
  int16_t mask;         // bucketCount - 1; 0 selects the remainder by the count
  int16_t reserved;
};

// The fixed part of every row; table-specific values follow up to the row size.
struct KeywordRow {
  uint32_t nameOffset;  // into the string pool
  uint16_t hash;        // low 16 bits of the name's hash
  int16_t next;         // next row of the same bucket; KW_END at the end
  uint16_t id;          // the row's id (its index in every table here)
  int16_t length;       // bytes of the name
};

struct KeywordTable {
  const KeywordDescriptor* descriptor;
  const char* pool;
  const void* rows;
  const int16_t* buckets;
};

// Lookups: the matching row, or 0.
// Folded hash, name compared ignoring ASCII case.
const KeywordRow* Kw_FindNoCase(const KeywordDescriptor* descriptor, const char* pool,
                                const void* rows, const int16_t* buckets, const char* name,
                                int32_t length);
// Folded hash, exact comparison: for folded tables holding names that differ only in case.
const KeywordRow* Kw_FindFoldedHash(const KeywordDescriptor* descriptor, const char* pool,
                                    const void* rows, const int16_t* buckets, const char* name,
                                    int32_t length);
// Plain hash, exact comparison.
const KeywordRow* Kw_Find(const KeywordDescriptor* descriptor, const char* pool, const void* rows,
                          const int16_t* buckets, const char* name, int32_t length);

inline const char* Kw_RowName(const KeywordTable& table, const KeywordRow* row) {
  return table.pool + row->nameOffset;
}

// Rows with values.
struct KwColorRow {
  KeywordRow row;
  uint32_t color;  // 0xAARRGGBB
};
struct KwMediaRow {
  KeywordRow row;
  uint32_t media;
};
struct KwNamespaceRow {
  KeywordRow row;
  uint32_t code;
};
constexpr uint32_t KW_ENTITY_NO_SEMICOLON = 0x1;  // accepted without a terminating semicolon
struct KwEntityRow {
  KeywordRow row;
  uint32_t codePoint;
  uint32_t flags;
};
struct KwCssUnitRow {
  KeywordRow row;
  uint32_t unitClass;  // 0 angle, 1 frequency, 3 length, 6 time
};
// The element types of the document tree (their tree-building class, flags and script interface).
struct KwElementRow {
  KeywordRow row;
  int32_t treeClass;
  uint32_t flags;
  int32_t domInterface;  // a HostClassId
};

// The foundation's vocabularies.
const KwColorRow* Kw_FindColorName(const char* name, int32_t length);
const KwMediaRow* Kw_FindMediaType(const char* name, int32_t length);
const KeywordRow* Kw_FindHtmlName(const char* name, int32_t length);
const KeywordRow* Kw_FindMarkupName(const char* name, int32_t length);
const KwNamespaceRow* Kw_FindNamespaceUri(const char* name, int32_t length);
// exact 0: ignoring case; non-zero: exact with the folded hash.
const KwEntityRow* Kw_FindEntityName(const char* name, int32_t length, int32_t exact);
const KeywordRow* Kw_FindFontMetric(const char* name, int32_t length);
const KwCssUnitRow* Kw_FindCssUnit(const char* name, int32_t length);
