// Case mapping of single characters on their UCS-2 value (the simple mappings of Unicode 5.0), and
// the decoders (to UCS-2 cells) of the single-byte charsets.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

// Maps a cell of any charset to upper (upper != 0) or lower case; unconvertible cells stay.
void Cs_CaseMapCell(CharCell* cell, int32_t upper);
// The simple case mapping of a UCS-2 value.
uint32_t Cs_Ucs2CaseMap(uint32_t value, int32_t upper);

// Row mappers: rewrite the two bytes of a UCS-2 cell whose high byte names the row.
void Cs_CaseMapLatin1(CharCell* cell, int32_t upper, uint8_t low);
void Cs_CaseMapLatinExtA(CharCell* cell, int32_t upper, uint8_t low);
void Cs_CaseMapLatinExtB(CharCell* cell, int32_t upper, uint8_t low);
void Cs_CaseMapGreek(CharCell* cell, int32_t upper, uint8_t low);
void Cs_CaseMapCyrillic(CharCell* cell, int32_t upper, uint8_t low);
void Cs_CaseMapGreekExt(CharCell* cell, int32_t upper, uint8_t low);
void Cs_CaseMapLatinExtC(CharCell* cell, int32_t upper, uint8_t low);

// Decoder cores (cell, out, big-endian flag) and the codec entries (big-endian UCS-2 cells).
#define CS_DECLARE_DECODER(core, entry)                                  \
  void core(const CharCell* cell, CharCell* out, int32_t bigEndian);     \
  void entry(const CharCell* cell, CharCell* out);
CS_DECLARE_DECODER(Cs_Latin1CellToUcs2, Cs_Latin1ToUcs2)
CS_DECLARE_DECODER(Cs_Latin9CellToUcs2, Cs_Latin9ToUcs2)
CS_DECLARE_DECODER(Cs_Win1252CellToUcs2, Cs_Win1252ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_4CellToUcs2, Cs_Iso8859_4ToUcs2)
CS_DECLARE_DECODER(Cs_Win1257CellToUcs2, Cs_Win1257ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_2CellToUcs2, Cs_Iso8859_2ToUcs2)
CS_DECLARE_DECODER(Cs_Win1250CellToUcs2, Cs_Win1250ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_5CellToUcs2, Cs_Iso8859_5ToUcs2)
CS_DECLARE_DECODER(Cs_Win1251CellToUcs2, Cs_Win1251ToUcs2)
CS_DECLARE_DECODER(Cs_Koi8rCellToUcs2, Cs_Koi8rToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_7CellToUcs2, Cs_Iso8859_7ToUcs2)
CS_DECLARE_DECODER(Cs_Win1253CellToUcs2, Cs_Win1253ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_10CellToUcs2, Cs_Iso8859_10ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_3CellToUcs2, Cs_Iso8859_3ToUcs2)
CS_DECLARE_DECODER(Cs_Win874CellToUcs2, Cs_Win874ToUcs2)
CS_DECLARE_DECODER(Cs_Win1254CellToUcs2, Cs_Win1254ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_6CellToUcs2, Cs_Iso8859_6ToUcs2)
CS_DECLARE_DECODER(Cs_Win1256CellToUcs2, Cs_Win1256ToUcs2)
CS_DECLARE_DECODER(Cs_Iso8859_8CellToUcs2, Cs_Iso8859_8ToUcs2)
CS_DECLARE_DECODER(Cs_Win1255CellToUcs2, Cs_Win1255ToUcs2)
CS_DECLARE_DECODER(Cs_VisciiCellToUcs2, Cs_VisciiToUcs2)
CS_DECLARE_DECODER(Cs_Win1258CellToUcs2, Cs_Win1258ToUcs2)
#undef CS_DECLARE_DECODER
