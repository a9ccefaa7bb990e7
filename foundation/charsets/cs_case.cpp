#include "foundation/charsets/cs_case.h"

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_tables.h"
#include "foundation/charsets/cs_util.h"

namespace {

// Writes a UCS-2 cell of class 14: a value (length 2) or, with value < 0, an empty (length 0)
// or ill-formed (length -1) cell.
inline void PutUcs2Cell(CharCell* out, int32_t value, int32_t emptyLength, int32_t bigEndian) {
  out->charset = bigEndian ? CHARSET_UCS2_BE : CHARSET_UCS2_LE;
  out->cls = CS_CLASS_UCS2;
  out->kind = 0;
  if (value < 0) {
    out->length = emptyLength;
    return;
  }
  out->length = 2;
  CsPutUcs2(out->bytes, static_cast<uint32_t>(value), bigEndian != 0);
}

// Shared core of the table-driven decoders: bytes below 0x80 are ASCII (0x00 unmappable), high
// bytes go through the table of 0x80-0xFF; the `empty` bytes give an empty cell, other unmapped
// bytes an ill-formed one.
inline void TableDecode(const CharCell* cell, CharCell* out, int32_t be, const uint16_t* table,
                        bool nulMaps, bool fiveEmpty) {
  uint8_t b = cell->bytes[0];
  if (cell->length <= 0) return PutUcs2Cell(out, -1, 0, be);
  if (b < 0x80) {
    if (b == 0 && !nulMaps) return PutUcs2Cell(out, -1, -1, be);
    return PutUcs2Cell(out, b, 0, be);
  }
  uint16_t v = table[b - 0x80];
  if (v) return PutUcs2Cell(out, v, 0, be);
  bool empty = fiveEmpty && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
  PutUcs2Cell(out, -1, empty ? 0 : -1, be);
}

inline uint32_t MapValue(uint32_t v, int32_t upper) {
  if (v > 0xFFFF) return v;
  uint8_t row = kCsCaseRowIndex[v >> 8];
  if (row == 255) return v;
  return upper ? kCsCaseUpper[row][v & 0xFF] : kCsCaseLower[row][v & 0xFF];
}

inline void MapRow(CharCell* cell, int32_t upper, uint8_t low, uint32_t high) {
  bool be = cell->charset != CHARSET_UCS2_LE;
  uint32_t v = MapValue(high << 8 | low, upper);
  CsPutUcs2(cell->bytes, v, be);
}

}  // namespace

uint32_t Cs_Ucs2CaseMap(uint32_t value, int32_t upper) { return MapValue(value, upper); }

void Cs_CaseMapLatin1(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x00); }
void Cs_CaseMapLatinExtA(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x01); }
void Cs_CaseMapLatinExtB(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x02); }
void Cs_CaseMapGreek(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x03); }
void Cs_CaseMapCyrillic(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x04); }
void Cs_CaseMapGreekExt(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x1F); }
void Cs_CaseMapLatinExtC(CharCell* cell, int32_t upper, uint8_t low) { MapRow(cell, upper, low, 0x2C); }

void Cs_CaseMapCell(CharCell* cell, int32_t upper) {
  if (cell->length <= 0) return;
  CharCell u = *cell;
  if (!Cs_CellToCharset(&u, CHARSET_UCS2_BE) || u.length != 2) return;
  uint32_t v = CsUcs2Value(u.bytes, true);
  uint8_t low = static_cast<uint8_t>(v);
  switch (v >> 8) {
    case 0x00: Cs_CaseMapLatin1(&u, upper, low); break;
    case 0x01: Cs_CaseMapLatinExtA(&u, upper, low); break;
    case 0x02: Cs_CaseMapLatinExtB(&u, upper, low); break;
    case 0x03: Cs_CaseMapGreek(&u, upper, low); break;
    case 0x04: Cs_CaseMapCyrillic(&u, upper, low); break;
    case 0x1F: Cs_CaseMapGreekExt(&u, upper, low); break;
    case 0x2C: Cs_CaseMapLatinExtC(&u, upper, low); break;
    default: CsPutUcs2(u.bytes, MapValue(v, upper), true); break;
  }
  if (CsUcs2Value(u.bytes, true) == v) return;
  if (cell->charset == CHARSET_UCS2_BE) {
    *cell = u;
    return;
  }
  if (Cs_CellToCharset(&u, cell->charset) && u.length > 0) *cell = u;
}

void Cs_Latin1CellToUcs2(const CharCell* cell, CharCell* out, int32_t be) {
  uint8_t b = cell->bytes[0];
  if (cell->length <= 0) return PutUcs2Cell(out, -1, 0, be);
  switch (cell->cls) {
    case CS_CLASS_CONTROL:
    case CS_CLASS_ASCII:
      if (b == 0) return PutUcs2Cell(out, -1, -1, be);
      return PutUcs2Cell(out, b, 0, be);
    case CS_CLASS_C1:
    case CS_CLASS_HIGH:
      return PutUcs2Cell(out, b, 0, be);
    default:
      return PutUcs2Cell(out, -1, 0, be);  // US-ASCII high bytes
  }
}

void Cs_Latin9CellToUcs2(const CharCell* cell, CharCell* out, int32_t be) {
  TableDecode(cell, out, be, kCsDecode_latin9, true, false);
}
void Cs_Win1252CellToUcs2(const CharCell* cell, CharCell* out, int32_t be) {
  TableDecode(cell, out, be, kCsDecode_win1252, false, true);
}
void Cs_Win1258CellToUcs2(const CharCell* cell, CharCell* out, int32_t be) {
  TableDecode(cell, out, be, kCsDecode_win1258, false, true);
}

#define CS_TABLE_DECODER(core, table) \
  void core(const CharCell* cell, CharCell* out, int32_t be) { TableDecode(cell, out, be, table, false, false); }
CS_TABLE_DECODER(Cs_Iso8859_4CellToUcs2, kCsDecode_iso8859_4)
CS_TABLE_DECODER(Cs_Win1257CellToUcs2, kCsDecode_win1257)
CS_TABLE_DECODER(Cs_Iso8859_2CellToUcs2, kCsDecode_iso8859_2)
CS_TABLE_DECODER(Cs_Win1250CellToUcs2, kCsDecode_win1250)
CS_TABLE_DECODER(Cs_Iso8859_5CellToUcs2, kCsDecode_iso8859_5)
CS_TABLE_DECODER(Cs_Win1251CellToUcs2, kCsDecode_win1251)
CS_TABLE_DECODER(Cs_Koi8rCellToUcs2, kCsDecode_koi8r)
CS_TABLE_DECODER(Cs_Iso8859_7CellToUcs2, kCsDecode_iso8859_7)
CS_TABLE_DECODER(Cs_Win1253CellToUcs2, kCsDecode_win1253)
CS_TABLE_DECODER(Cs_Iso8859_10CellToUcs2, kCsDecode_iso8859_10)
CS_TABLE_DECODER(Cs_Iso8859_3CellToUcs2, kCsDecode_iso8859_3)
CS_TABLE_DECODER(Cs_Win874CellToUcs2, kCsDecode_win874)
CS_TABLE_DECODER(Cs_Win1254CellToUcs2, kCsDecode_win1254)
CS_TABLE_DECODER(Cs_Iso8859_6CellToUcs2, kCsDecode_iso8859_6)
CS_TABLE_DECODER(Cs_Win1256CellToUcs2, kCsDecode_win1256)
CS_TABLE_DECODER(Cs_Iso8859_8CellToUcs2, kCsDecode_iso8859_8)
CS_TABLE_DECODER(Cs_Win1255CellToUcs2, kCsDecode_win1255)
#undef CS_TABLE_DECODER

void Cs_VisciiCellToUcs2(const CharCell* cell, CharCell* out, int32_t be) {
  uint8_t b = cell->bytes[0];
  if (cell->length <= 0) return PutUcs2Cell(out, -1, 0, be);
  if (b == 0) return PutUcs2Cell(out, -1, -1, be);
  uint16_t v = kCsDecode_viscii[b];
  PutUcs2Cell(out, v ? v : -1, -1, be);
}

#define CS_DECODER_ENTRY(entry, core) \
  void entry(const CharCell* cell, CharCell* out) { core(cell, out, 1); }
CS_DECODER_ENTRY(Cs_Latin1ToUcs2, Cs_Latin1CellToUcs2)
CS_DECODER_ENTRY(Cs_Latin9ToUcs2, Cs_Latin9CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1252ToUcs2, Cs_Win1252CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_4ToUcs2, Cs_Iso8859_4CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1257ToUcs2, Cs_Win1257CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_2ToUcs2, Cs_Iso8859_2CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1250ToUcs2, Cs_Win1250CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_5ToUcs2, Cs_Iso8859_5CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1251ToUcs2, Cs_Win1251CellToUcs2)
CS_DECODER_ENTRY(Cs_Koi8rToUcs2, Cs_Koi8rCellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_7ToUcs2, Cs_Iso8859_7CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1253ToUcs2, Cs_Win1253CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_10ToUcs2, Cs_Iso8859_10CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_3ToUcs2, Cs_Iso8859_3CellToUcs2)
CS_DECODER_ENTRY(Cs_Win874ToUcs2, Cs_Win874CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1254ToUcs2, Cs_Win1254CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_6ToUcs2, Cs_Iso8859_6CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1256ToUcs2, Cs_Win1256CellToUcs2)
CS_DECODER_ENTRY(Cs_Iso8859_8ToUcs2, Cs_Iso8859_8CellToUcs2)
CS_DECODER_ENTRY(Cs_Win1255ToUcs2, Cs_Win1255CellToUcs2)
CS_DECODER_ENTRY(Cs_VisciiToUcs2, Cs_VisciiCellToUcs2)
CS_DECODER_ENTRY(Cs_Win1258ToUcs2, Cs_Win1258CellToUcs2)
#undef CS_DECODER_ENTRY
