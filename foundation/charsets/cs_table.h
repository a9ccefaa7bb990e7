// The table of the 42 charsets: rows by id, lookup by name and MIBenum, and the output-charset
// selection that a serialiser keeps.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

// The row of an id; ids outside 0..41 give the default row (group -1, one byte per character).
const CharsetInfo* Cs_Row(CharsetId id);
const CharsetInfo* Cs_DefaultRow();
// The id of a row (-1 for the default row).
CharsetId Cs_RowId(const CharsetInfo* row);
// The NUL-terminated preferred name of a row ("" for the default row).
const char* Cs_RowName(const CharsetInfo* row);
// Shorthands for a row's group and flags by id.
int32_t Cs_GroupOf(CharsetId id);
// The byte class word of a byte.
uint32_t Cs_ByteClass(uint8_t byte);

// Name lookups ignoring case; 0 when unknown.
const CharsetInfo* Cs_NameLookup(const char* name, int32_t length);
const CharsetInfo* Cs_FindByName(const char* name, int32_t length);
// The id of an IANA MIBenum number, or -1.
CharsetId Cs_IdFromMibEnum(int32_t mibEnum);
// The MIBenum of an id, or -1.
int32_t Cs_MibEnumOf(CharsetId id);

// Output-charset selection.
struct CsSelect {
  const int32_t* defaultGroup;  // word that holds the default group
  int32_t unused;               // -1
  int16_t id;                   // -1 = none
  uint16_t group;               // 65535 = none
};

void Cs_SelectInit(const int32_t* defaultGroup, CsSelect* select);
void Cs_SelectSet(CsSelect* select, CharsetId id);
CharsetId Cs_SelectOutputId(const CsSelect* select);
int32_t Cs_ConvertToUtf8(const CsSelect* select, uint8_t* dst, CsBytes* src);
int32_t Cs_CopyTokenChars(uint8_t* dst, CsBytes* src);
