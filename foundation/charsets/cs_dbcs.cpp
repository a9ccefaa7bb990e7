// The double-byte CJK codecs: one scanned character to a UCS-2 cell and back, through the
// generated code-point tables of Shift_JIS, Big5, Big5-HKSCS, GBK, GB18030 and UHC.
#include "foundation/charsets/cs_cjk.h"
#include "foundation/charsets/cs_codec.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_tables_cjk.h"
#include "foundation/charsets/cs_util.h"

namespace {

inline bool In(uint32_t x, uint32_t lo, uint32_t hi) { return x >= lo && x <= hi; }

// The tables hold 0 where a code has no character, so U+0000 cannot come from them; it is decoded
// as a single byte instead.
inline int32_t Found(uint16_t v) { return v ? static_cast<int32_t>(v) : -1; }

// Index of a Big5 trail byte among the 157 cells of a row, -1 when it is not one.
inline int32_t Big5Cell(uint32_t t) {
  if (In(t, 0x40, 0x7E)) return static_cast<int32_t>(t - 0x40);
  // Subtracting 0x62 closes the gap between the two trail ranges: 0x7E is cell 62, 0xA1 is cell 63
  // and 0xFE is cell 156.
  if (In(t, 0xA1, 0xFE)) return static_cast<int32_t>(t - 0x62);
  return -1;
}

// The inverse of Big5Cell for cells 0 to 156.
inline uint32_t Big5Trail(uint32_t cell) { return cell < 63 ? 0x40 + cell : 0x62 + cell; }

// Writes a table code: one byte below 0x100, else two.
inline int32_t PutCode(uint32_t code, uint8_t* out) {
  if (code == 0) return -1;
  if (code < 0x100) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  out[0] = static_cast<uint8_t>(code >> 8);
  out[1] = static_cast<uint8_t>(code);
  return 2;
}

// ASCII bypasses the table, which U+0000 depends on, since PutCode takes a code of 0 as not
// encodable.
inline int32_t Encode(const CsCjkEncodeTable& t, uint32_t cp, uint8_t* out) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  return PutCode(CsCjkEncodeLookup(t, cp), out);
}

// The private-use area onto the user-defined rows of Big5, row after row in code order.
int32_t Big5PrivateToCode(uint32_t cp, uint8_t* out) {
  uint32_t lead, cell;
  // 785 code points fill five rows of 157 cells, leads FA to FE. U+E09D is offset 157, so it
  // becomes FB 40.
  if (In(cp, 0xE000, 0xE310)) {
    lead = 0xFA + (cp - 0xE000) / 157;
    cell = (cp - 0xE000) % 157;
  } else if (In(cp, 0xE311, 0xEEB7)) {
    // 19 full rows, leads 8E to A0.
    lead = 0x8E + (cp - 0xE311) / 157;
    cell = (cp - 0xE311) % 157;
  } else if (In(cp, 0xEEB8, 0xF6B0)) {
    // 13 full rows, leads 81 to 8D.
    lead = 0x81 + (cp - 0xEEB8) / 157;
    cell = (cp - 0xEEB8) % 157;
  } else if (In(cp, 0xF6B1, 0xF848)) {
    uint32_t v = cp - 0xF6B1;
    // Row C6 takes user characters only in its upper trail range, so the first 94 start at cell
    // 63, which is trail A1. The remaining 314 fill the rows C7 and C8; U+F70F is offset 94 and
    // becomes C7 40.
    if (v < 94) {
      lead = 0xC6;
      cell = 63 + v;
    } else {
      lead = 0xC7 + (v - 94) / 157;
      cell = (v - 94) % 157;
    }
  } else {
    return -1;
  }
  out[0] = static_cast<uint8_t>(lead);
  out[1] = static_cast<uint8_t>(Big5Trail(cell));
  return 2;
}

// toUcs2: a code point (or none) into a UCS-2 cell.
void ToUcs2Cell(int32_t cp, CharCell* out) {
  if (cp < 0) {
    out->charset = CHARSET_UCS2_BE;
    out->cls = 0;
    out->kind = 0;
    out->length = 0;
    return;
  }
  uint8_t b[2];
  // The code point must fit in 16 bits. Scanning the two bytes, instead of filling the cell by
  // hand, gives it the class that the UCS-2 scanner assigns.
  CsPutUcs2(b, static_cast<uint32_t>(cp), true);
  Cs_Ucs2ScanChar(b, 2, out, nullptr);
}

// The code point of a single byte below 0x80, else the mapping's answer.
template <int32_t (*Map)(const uint8_t*, int32_t)>
void DecodeCell(const CharCell* cell, CharCell* out) {
  // Characters of more than two bytes, such as the four-byte ones of GB18030, give an empty cell
  // here.
  if (cell->length <= 0 || cell->length > 2) return ToUcs2Cell(-1, out);
  if (cell->length == 1 && cell->bytes[0] < 0x80) return ToUcs2Cell(cell->bytes[0], out);
  ToUcs2Cell(Map(cell->bytes, cell->length), out);
}

// The code point of a UCS-2 cell, -1 for the byte-order mark and for anything else.
int32_t Ucs2CellCode(const CharCell* cell) {
  if (cell->length != 2 || cell->cls == CS_CLASS_UCS2_BOM) return -1;
  if (cell->charset == CHARSET_UCS2_BE) return static_cast<int32_t>(CsUcs2Value(cell->bytes, true));
  if (cell->charset == CHARSET_UCS2_LE) return static_cast<int32_t>(CsUcs2Value(cell->bytes, false));
  return -1;
}

// fromUcs2: the mapping's bytes, scanned with the target charset's own scanner.
template <int32_t (*Map)(uint32_t, uint8_t*), CharsetId kId>
void EncodeCell(const CharCell* cell, CharCell* out) {
  int32_t cp = Ucs2CellCode(cell);
  uint8_t b[2];
  int32_t n = -1;
  if (cp >= 0 && cp < 0x80) {
    b[0] = static_cast<uint8_t>(cp);
    n = 1;
  } else if (cp >= 0) {
    n = Map(static_cast<uint32_t>(cp), b);
  }
  if (n <= 0) {
    out->charset = kId;
    out->cls = 0;
    out->kind = 0;
    out->length = 0;
    return;
  }
  Cs_ScanOps(kId)->scanChar(b, n, out, nullptr);
}

}  // namespace

// Shift_JIS.

int32_t Cs_SjisToUnicode(const uint8_t* b, int32_t length) {
  if (length == 1) {
    if (b[0] < 0x80) return b[0];
    // The single-byte katakana run in code order, so A1 gives U+FF61 and DF gives U+FF9F.
    if (In(b[0], 0xA1, 0xDF)) return 0xFF61 + (b[0] - 0xA1);
    return -1;
  }
  if (length != 2) return -1;
  uint32_t lead = b[0], t = b[1];
  // The ten user-defined leads are computed, not looked up, and have no rows in kCsSjisDecode.
  // This has to come before the lead ranges below, which would answer -1 for them.
  if (In(lead, 0xF0, 0xF9)) return Cs_SjisToUserArea(b, 2, CHARSET_SHIFT_JIS);
  if (!In(t, 0x40, 0xFC) || t == 0x7F) return -1;
  int32_t row;
  // Packs the three lead ranges into consecutive table rows: 81 to 9F are 0 to 30, E0 to EF are 31
  // to 46, and FA to FC are 47 to 49.
  if (In(lead, 0x81, 0x9F)) row = static_cast<int32_t>(lead - 0x81);
  else if (In(lead, 0xE0, 0xEF)) row = static_cast<int32_t>(lead - 0xE0 + 31);
  else if (In(lead, 0xFA, 0xFC)) row = static_cast<int32_t>(lead - 0xFA + 47);
  else return -1;
  // A row has 188 cells because trail 7F is left out, so trails above it move down by one. For 82
  // A0 the row is 1 and the cell 96 - 1 = 95, giving index 283.
  return Found(kCsSjisDecode[row * 188 + static_cast<int32_t>(t - 0x40 - (t > 0x7F ? 1 : 0))]);
}

int32_t Cs_SjisFromUnicode(uint32_t code, uint8_t* out) {
  if (code >= 0x10000) return -1;
  // These 1880 code points are the ten user-defined rows of 188 cells that Cs_SjisToUnicode hands
  // to Cs_SjisToUserArea.
  if (In(code, 0xE000, 0xE757)) return Cs_UserAreaToSjis(code, out, CHARSET_SHIFT_JIS);
  return Encode(kCsSjisEncode, code, out);
}

void Cs_SjisToUcs2Cell(const CharCell* cell, CharCell* out) { DecodeCell<Cs_SjisToUnicode>(cell, out); }

void Cs_Ucs2CellToSjis(const CharCell* cell, CharCell* out) {
  EncodeCell<Cs_SjisFromUnicode, CHARSET_SHIFT_JIS>(cell, out);
}

// EUC-JP goes through Shift_JIS.

void Cs_EucJpToUcs2Cell(const CharCell* cell, CharCell* out) {
  CharCell sjis;
  Cs_EucJpCellToSjis(cell, &sjis);
  Cs_SjisToUcs2Cell(&sjis, out);
}

void Cs_Ucs2CellToEucJp(const CharCell* cell, CharCell* out) {
  CharCell sjis;
  Cs_Ucs2CellToSjis(cell, &sjis);
  // The empty cell was labelled Shift_JIS by the first step, so its charset has to be corrected
  // for the caller.
  if (sjis.length <= 0) {
    *out = sjis;
    out->charset = CHARSET_EUC_JP;
    return;
  }
  CharCell euc;
  Cs_SjisCellToEucJp(&sjis, &euc);
  if (euc.length <= 0) {
    *out = euc;
    return;
  }
  // Rescanning fills out the way a cell read from EUC-JP text would be filled.
  Cs_EucJpScanChar(euc.bytes, euc.length, out, nullptr);
}

// Big5 and Big5-HKSCS.

int32_t Cs_Big5ToUnicode(const uint8_t* b, int32_t length) {
  if (length == 1) return b[0] < 0x80 ? b[0] : -1;
  if (length != 2 || !In(b[0], 0xA1, 0xF9)) return -1;
  int32_t cell = Big5Cell(b[1]);
  if (cell < 0) return -1;
  // Rows start at lead A1 and hold 157 cells, so A4 40 is index 3 * 157 = 471.
  return Found(kCsBig5Decode[(b[0] - 0xA1) * 157 + cell]);
}

int32_t Cs_Big5HkscsToUnicode(const uint8_t* b, int32_t length) {
  // The leads outside plain Big5 have their own table: 85 to A0 are rows 0 to 27, and FA to FE are
  // rows 28 to 32. Everything else goes on to the Big5 decoder.
  if (length == 2 && (In(b[0], 0x85, 0xA0) || In(b[0], 0xFA, 0xFE))) {
    int32_t cell = Big5Cell(b[1]);
    if (cell < 0) return -1;
    int32_t row = b[0] <= 0xA0 ? b[0] - 0x85 : b[0] - 0xFA + 28;
    return Found(kCsHkscsDecode[row * 157 + cell]);
  }
  return Cs_Big5ToUnicode(b, length);
}

int32_t Cs_UnicodeToBig5Hkscs(uint32_t code, uint8_t* out) {
  // The private-use range is computed before the table is asked, so a table entry in that range
  // would have no effect.
  if (In(code, 0xE000, 0xF848)) return Big5PrivateToCode(code, out);
  return Encode(kCsHkscsEncode, code, out);
}

// Encodes with the HKSCS rules first and then checks the way back. U+E000 becomes FA 40, whose
// lead Cs_Big5ToUnicode rejects, so the result is -1 although out has already been written.
int32_t Cs_UnicodeToBig5(uint32_t code, uint8_t* out) {
  int32_t n = Cs_UnicodeToBig5Hkscs(code, out);
  if (n <= 0) return -1;
  // Only what Big5 itself decodes back to the same character.
  return Cs_Big5ToUnicode(out, n) == static_cast<int32_t>(code) ? n : -1;
}

void Cs_Big5ToUcs2Cell(const CharCell* cell, CharCell* out) { DecodeCell<Cs_Big5ToUnicode>(cell, out); }
void Cs_Big5HkscsToUcs2Cell(const CharCell* cell, CharCell* out) { DecodeCell<Cs_Big5HkscsToUnicode>(cell, out); }
void Cs_Ucs2CellToBig5(const CharCell* cell, CharCell* out) { EncodeCell<Cs_UnicodeToBig5, CHARSET_BIG5>(cell, out); }
void Cs_Ucs2CellToBig5Hkscs(const CharCell* cell, CharCell* out) {
  EncodeCell<Cs_UnicodeToBig5Hkscs, CHARSET_BIG5_HKSCS>(cell, out);
}

// GB2312, GBK and GB18030.

int32_t Cs_GbkToUnicode(const uint8_t* b, int32_t length) {
  if (length == 1) {
    if (b[0] < 0x80) return b[0];
    // Two single bytes above ASCII have fixed meanings in GBK; Cs_Gb18030ToUnicode does not accept
    // them.
    if (b[0] == 0x80) return 0x20AC;
    if (b[0] == 0xFF) return 0xF8F5;
    return -1;
  }
  if (length != 2 || !In(b[0], 0x81, 0xFE) || b[1] < 0x40) return -1;
  // A row spans the 192 trails from 40 to FF, so B0 A1 is index 47 * 192 + 97 = 9121. Trails
  // without a character rely on a 0 in the table.
  return Found(kCsGbkDecode[(b[0] - 0x81) * 192 + (b[1] - 0x40)]);
}

int32_t Cs_Gb18030ToUnicode(const uint8_t* b, int32_t length) {
  if (length == 1) return b[0] < 0x80 ? b[0] : -1;
  if (length != 2) return -1;
  uint32_t code = uint32_t{b[0]} << 8 | b[1];
  // The codes where GB18030 is handled apart from GBK must be tested before the shared decoder,
  // which would otherwise answer for them from its own table.
  if (code == 0xA2E3) return 0x20AC;
  if (code == 0xA8BF) return 0x01F9;
  if (In(code, 0xA989, 0xA995)) return Found(kCsGb18030A989[code - 0xA989]);
  if (In(code, 0xFE50, 0xFE9F)) return Found(kCsGb18030Fe50[code - 0xFE50]);
  return Cs_GbkToUnicode(b, length);
}

int32_t Cs_UnicodeToGbk(uint32_t code, uint8_t* out) { return Encode(kCsGbkEncode, code, out); }
int32_t Cs_UnicodeToGb18030(uint32_t code, uint8_t* out) { return Encode(kCsGb18030Encode, code, out); }

// Only GB18030 needs its own decoder; cells of the other charsets routed here, GB2312 among them,
// are read with the GBK table.
void Cs_GbToUcs2Cell(const CharCell* cell, CharCell* out) {
  if (cell->charset == CHARSET_GB18030) return DecodeCell<Cs_Gb18030ToUnicode>(cell, out);
  DecodeCell<Cs_GbkToUnicode>(cell, out);
}

// GB2312 shares the GBK encoder, and the GB2312 scanner then decides what cell the resulting bytes
// make.
void Cs_Ucs2CellToGb2312(const CharCell* cell, CharCell* out) { EncodeCell<Cs_UnicodeToGbk, CHARSET_GB2312>(cell, out); }
void Cs_Ucs2CellToGbk(const CharCell* cell, CharCell* out) { EncodeCell<Cs_UnicodeToGbk, CHARSET_GBK>(cell, out); }
void Cs_Ucs2CellToGb18030(const CharCell* cell, CharCell* out) {
  EncodeCell<Cs_UnicodeToGb18030, CHARSET_GB18030>(cell, out);
}

// EUC-KR and KS_C_5601-1987 (Windows code page 949).

int32_t Cs_UhcToUnicode(const uint8_t* b, int32_t length) {
  if (length == 1) return b[0] < 0x80 ? b[0] : -1;
  if (length != 2 || !In(b[0], 0x81, 0xFD) || !In(b[1], 0x41, 0xFE)) return -1;
  // 190 trails per lead, from 41 to FE: B0 A1 is index 47 * 190 + 96 = 9026.
  return Found(kCsUhcDecode[(b[0] - 0x81) * 190 + (b[1] - 0x41)]);
}

int32_t Cs_UnicodeToUhc(uint32_t code, uint8_t* out) { return Encode(kCsUhcEncode, code, out); }

void Cs_UhcToUcs2Cell(const CharCell* cell, CharCell* out) { DecodeCell<Cs_UhcToUnicode>(cell, out); }
void Cs_Ucs2CellToEucKr(const CharCell* cell, CharCell* out) { EncodeCell<Cs_UnicodeToUhc, CHARSET_EUC_KR>(cell, out); }
// Uses the same table as EUC-KR; the two differ in the scanner that builds the cell and in the id
// it carries.
void Cs_Ucs2CellToKsc5601(const CharCell* cell, CharCell* out) {
  EncodeCell<Cs_UnicodeToUhc, CHARSET_KS_C_5601_1987>(cell, out);
}
