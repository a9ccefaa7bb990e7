// The Japanese charsets: scanners, the arithmetic conversions between Shift_JIS, EUC-JP and JIS
// cells, the ISO-2022-JP decoder and encoder, the Japanese group's convert and detect slots, and
// the Shift_JIS user-defined area.
#include "foundation/charsets/cs_cjk.h"

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_util.h"

namespace {

inline uint32_t LowClass(uint8_t b) { return (b < 0x20 || b == 0x7F) ? CS_CLASS_CONTROL : CS_CLASS_ASCII; }

inline bool In(uint32_t x, uint32_t lo, uint32_t hi) { return x >= lo && x <= hi; }

// Sets the out cell to up to two bytes.
inline void Put(CharCell* out, CharsetId id, uint32_t cls, int32_t len, uint32_t b0 = 0, uint32_t b1 = 0) {
  out->charset = id;
  out->cls = cls;
  out->kind = 0;
  out->length = len;
  out->bytes[0] = static_cast<uint8_t>(b0);
  out->bytes[1] = static_cast<uint8_t>(b1);
}

inline void Drop(CharCell* out, CharsetId id) { Put(out, id, 0, 0); }

inline bool IsLow(const CharCell* in) {
  return (in->cls == CS_CLASS_CONTROL || in->cls == CS_CLASS_ASCII) && in->length == 1;
}

inline bool IsDouble(const CharCell* in) { return in->cls == CS_CLASS_JIS_DOUBLE && in->length == 2; }

// JIS X 0208 row and cell bytes (0x21-0x7E) to Shift_JIS and back.
inline void JisToSjisBytes(uint32_t j1, uint32_t j2, uint32_t* s1, uint32_t* s2) {
  *s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
  if (j1 & 1) *s2 = j2 + (j2 <= 0x5F ? 0x1F : 0x20);
  else *s2 = j2 + 0x7E;
}

inline void SjisToJisBytes(uint32_t s1, uint32_t s2, uint32_t* j1, uint32_t* j2) {
  *j1 = (s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) * 2 - (s2 < 0x9F ? 1 : 0);
  *j2 = s2 - (s2 <= 0x7F ? 0x1F : s2 <= 0x9E ? 0x20 : 0x7E);
}

inline bool IsJisByte(uint32_t b) { return In(b, 0x21, 0x7E); }

// The EUC-JP code of a Shift_JIS extension-row code (leads 0xFA-0xFC), 0 when it has none.
uint32_t SjisExtensionToEucJp(uint32_t code) {
  struct Range {
    uint16_t first, last;
    int32_t delta;
  };
  static const Range kRanges[] = {
      {0xFA40, 0xFA49, 0x2B1},  {0xFA4A, 0xFA53, -0x4C95}, {0xFA54, 0xFA57, 0x2A7},  {0xFA5C, 0xFA7E, -0xBB},
      {0xFA80, 0xFABA, -0xBC},  {0xFABB, 0xFAFC, -0x1A},   {0xFB40, 0xFB5B, -0x5D},  {0xFB5C, 0xFB7E, 0x45},
      {0xFB80, 0xFBBA, 0x44},   {0xFBBB, 0xFBFC, 0xE6},    {0xFC40, 0xFC4B, 0xA3},
  };
  static const uint16_t kSingles[4] = {0xADEA, 0xADE2, 0xADE4, 0xADFA};  // 0xFA58-0xFA5B
  if (In(code, 0xFA58, 0xFA5B)) return kSingles[code - 0xFA58];
  for (const Range& r : kRanges)
    if (In(code, r.first, r.last)) return static_cast<uint32_t>(static_cast<int32_t>(code) + r.delta);
  return 0;
}

}  // namespace

// Scanners.

int32_t Cs_SjisCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  uint8_t c = b[0];
  if (c < 0x80) {
    *cls = LowClass(c);
    return 1;
  }
  if (In(c, 0x81, 0x9F) || In(c, 0xE0, 0xFC)) {
    *cls = c < 0xF0 ? CS_CLASS_JIS_DOUBLE : c <= 0xF9 ? CS_CLASS_SJIS_USER : CS_CLASS_SJIS_EXTENSION;
    if (n < 2) return 0;
    if (b[1] < 0x40 || b[1] > 0xFC || b[1] == 0x7F) return -1;
    return 2;
  }
  if (In(c, 0xA1, 0xDF)) {
    *cls = CS_CLASS_JIS_KATAKANA;
    return 1;
  }
  *cls = 0;
  return -1;
}

void Cs_SjisScanChar(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State*) {
  uint32_t cls = 0;
  int32_t len = Cs_SjisCharLength(b, n, &cls);
  CsFillCell(cell, b, n, len, cls, CHARSET_SHIFT_JIS);
}

int32_t Cs_EucJpCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  uint8_t c = b[0];
  auto high = [](uint8_t x) { return In(x, 0xA1, 0xFE); };
  if (c < 0x80) {
    *cls = LowClass(c);
    return 1;
  }
  if (high(c)) {
    *cls = CS_CLASS_JIS_DOUBLE;
    if (n < 2) return 0;
    return high(b[1]) ? 2 : -1;
  }
  if (c == 0x8E) {
    *cls = CS_CLASS_JIS_KATAKANA;
    if (n < 2) return 0;
    return In(b[1], 0xA1, 0xDF) ? 2 : -1;
  }
  if (c == 0x8F) {
    *cls = CS_CLASS_EUCJP_THREE;
    if (n < 2) return 0;
    if (!high(b[1])) return -1;
    if (n < 3) return 0;
    return high(b[2]) ? 3 : -2;
  }
  *cls = 0;
  return -1;
}

void Cs_EucJpScanChar(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State*) {
  uint32_t cls = 0;
  int32_t len = Cs_EucJpCharLength(b, n, &cls);
  CsFillCell(cell, b, n, len, cls, CHARSET_EUC_JP);
}

void Cs_Iso2022JpScanChar(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State* state) {
  Iso2022_ScanChar(b, n, cell);
  cell->charset = CHARSET_ISO_2022_JP;
  if (cell->length == 0) return;
  int32_t designation = state ? state->words[0] : CS_JIS_ASCII;
  if (cell->cls == CS_CLASS_CONTROL) return;
  if (cell->cls == CS_CLASS_JA_DESIGNATION && cell->length >= 3) {
    if (state) state->words[0] = cell->kind;
    return;
  }
  if (cell->cls == CS_CLASS_ISO2022_TEXT) {
    if (designation == CS_JIS_KATAKANA) {
      cell->cls = CS_CLASS_JIS_KATAKANA;
    } else if (designation == CS_JIS_C6226 || designation == CS_JIS_X0208) {
      if (n < 2) {
        CsFillCell(cell, b, n, 0, CS_CLASS_JIS_DOUBLE, CHARSET_ISO_2022_JP);
      } else if (b[1] < 0x20 || b[1] > 0x7F) {
        CsFillCell(cell, b, n, -1, CS_CLASS_JIS_DOUBLE, CHARSET_ISO_2022_JP);
      } else {
        CsFillCell(cell, b, n, 2, CS_CLASS_JIS_DOUBLE, CHARSET_ISO_2022_JP);
      }
    } else {
      cell->cls = CS_CLASS_ASCII;
    }
    return;
  }
  if (cell->length > 0) cell->length = -cell->length;
}

// Single characters between the three forms. Codes outside the JIS X 0208 rows and cells
// (0x21-0x7E) and katakana outside 0x21-0x5F have no counterpart: written out they would turn
// into lead bytes of other characters.

void Cs_JisCellToSjis(const CharCell* in, CharCell* out) {
  if (IsLow(in)) return Put(out, CHARSET_SHIFT_JIS, in->cls, 1, in->bytes[0]);
  if (IsDouble(in) && IsJisByte(in->bytes[0]) && IsJisByte(in->bytes[1])) {
    uint32_t s1, s2;
    JisToSjisBytes(in->bytes[0], in->bytes[1], &s1, &s2);
    return Put(out, CHARSET_SHIFT_JIS, CS_CLASS_JIS_DOUBLE, 2, s1, s2);
  }
  if (in->cls == CS_CLASS_JIS_KATAKANA && in->length == 1 && In(in->bytes[0], 0x21, 0x5F))
    return Put(out, CHARSET_SHIFT_JIS, CS_CLASS_JIS_KATAKANA, 1, in->bytes[0] + 0x80u);
  Drop(out, CHARSET_SHIFT_JIS);
}

void Cs_SjisCellToJis(const CharCell* in, CharCell* out) {
  if (IsLow(in)) {
    uint8_t b = in->bytes[0];
    if (b == 0x0E || b == 0x0F || b == 0x1B) return Drop(out, CHARSET_ISO_2022_JP);
    return Put(out, CHARSET_ISO_2022_JP, in->cls, 1, b);
  }
  if (IsDouble(in)) {
    uint32_t j1, j2;
    SjisToJisBytes(in->bytes[0], in->bytes[1], &j1, &j2);
    return Put(out, CHARSET_ISO_2022_JP, CS_CLASS_JIS_DOUBLE, 2, j1, j2);
  }
  if (in->cls == CS_CLASS_JIS_KATAKANA && in->length == 1)
    return Put(out, CHARSET_ISO_2022_JP, CS_CLASS_JIS_KATAKANA, 1, in->bytes[0] - 0x80u);
  Drop(out, CHARSET_ISO_2022_JP);
}

void Cs_EucJpCellToSjis(const CharCell* in, CharCell* out) {
  if (IsLow(in)) return Put(out, CHARSET_SHIFT_JIS, in->cls, 1, in->bytes[0]);
  if (IsDouble(in)) {
    uint32_t s1, s2;
    JisToSjisBytes(in->bytes[0] - 0x80u, in->bytes[1] - 0x80u, &s1, &s2);
    return Put(out, CHARSET_SHIFT_JIS, CS_CLASS_JIS_DOUBLE, 2, s1, s2);
  }
  if (in->cls == CS_CLASS_JIS_KATAKANA && in->length == 2)
    return Put(out, CHARSET_SHIFT_JIS, CS_CLASS_JIS_KATAKANA, 1, in->bytes[1]);
  Drop(out, CHARSET_SHIFT_JIS);
}

void Cs_SjisCellToEucJp(const CharCell* in, CharCell* out) {
  if (IsLow(in)) return Put(out, CHARSET_EUC_JP, in->cls, 1, in->bytes[0]);
  if (IsDouble(in)) {
    uint32_t j1, j2;
    SjisToJisBytes(in->bytes[0], in->bytes[1], &j1, &j2);
    return Put(out, CHARSET_EUC_JP, CS_CLASS_JIS_DOUBLE, 2, j1 + 0x80, j2 + 0x80);
  }
  if (in->cls == CS_CLASS_JIS_KATAKANA && in->length == 1)
    return Put(out, CHARSET_EUC_JP, CS_CLASS_JIS_KATAKANA, 2, 0x8E, in->bytes[0]);
  if (in->cls == CS_CLASS_SJIS_EXTENSION && in->length == 2) {
    uint32_t e = SjisExtensionToEucJp(uint32_t{in->bytes[0]} << 8 | in->bytes[1]);
    if (e) return Put(out, CHARSET_EUC_JP, CS_CLASS_JIS_DOUBLE, 2, e >> 8, e & 0xFF);
  }
  Drop(out, CHARSET_EUC_JP);
}

void Cs_JisCellToEucJp(const CharCell* in, CharCell* out) {
  if (IsLow(in)) return Put(out, CHARSET_EUC_JP, in->cls, 1, in->bytes[0]);
  if (IsDouble(in) && IsJisByte(in->bytes[0]) && IsJisByte(in->bytes[1]))
    return Put(out, CHARSET_EUC_JP, CS_CLASS_JIS_DOUBLE, 2, in->bytes[0] + 0x80u, in->bytes[1] + 0x80u);
  if (in->cls == CS_CLASS_JIS_KATAKANA && in->length == 1 && In(in->bytes[0], 0x21, 0x5F))
    return Put(out, CHARSET_EUC_JP, CS_CLASS_JIS_KATAKANA, 2, 0x8E, in->bytes[0] + 0x80u);
  Drop(out, CHARSET_EUC_JP);
}

void Cs_EucJpCellToJis(const CharCell* in, CharCell* out) {
  if (IsLow(in)) {
    uint8_t b = in->bytes[0];
    if (b == 0x0E || b == 0x0F || b == 0x1B) return Drop(out, CHARSET_ISO_2022_JP);
    return Put(out, CHARSET_ISO_2022_JP, in->cls, 1, b);
  }
  if (IsDouble(in)) return Put(out, CHARSET_ISO_2022_JP, CS_CLASS_JIS_DOUBLE, 2, in->bytes[0] - 0x80u, in->bytes[1] - 0x80u);
  if (in->cls == CS_CLASS_JIS_KATAKANA && in->length == 2)
    return Put(out, CHARSET_ISO_2022_JP, CS_CLASS_JIS_KATAKANA, 1, in->bytes[1] - 0x80u);
  Drop(out, CHARSET_ISO_2022_JP);
}

// Conversion inside the group.
namespace {

// Appends the out cell's bytes (none for a dropped character).
inline void Append(uint8_t* dst, int32_t* out, const CharCell* cell) {
  if (cell->length <= 0) return;
  if (dst) CsCopyBytes(dst + *out, cell->bytes, cell->length);
  *out += cell->length;
}

int32_t DecodeIso2022Jp(uint8_t* dst, CsBytes* src, CharsetId to) {
  Iso2022State state;
  Iso2022_InitState(&state, CHARSET_ISO_2022_JP);
  const uint8_t* b = src->bytes;
  int32_t n = src->length;
  int32_t pos = 0, out = 0, escPos = 0, escOut = 0;
  CharCell cell, conv;
  while (pos < n) {
    Cs_Iso2022JpScanChar(b + pos, n - pos, &cell, &state);
    if (cell.length == 0) break;
    if (cell.length < 0) {
      pos += -cell.length;
      continue;
    }
    if (cell.cls == CS_CLASS_JA_DESIGNATION) {
      escPos = pos;
      escOut = out;
    } else {
      if (to == CHARSET_EUC_JP) Cs_JisCellToEucJp(&cell, &conv);
      else Cs_JisCellToSjis(&cell, &conv);
      Append(dst, &out, &conv);
    }
    pos += cell.length;
  }
  int32_t designation = state.words[0];
  if (designation != CS_JIS_ASCII && designation != CS_JIS_ROMAN) {
    // An unfinished katakana or double-byte segment is read again, from its escape, with the
    // text that follows.
    src->length = escPos;
    return dst ? escOut : out;
  }
  src->length = pos;
  return out;
}

void WriteEscape(uint8_t* dst, int32_t* out, int32_t designation) {
  CharCell esc;
  esc.cls = CS_CLASS_JA_DESIGNATION;
  esc.kind = designation;
  Iso2022_BuildEscape(&esc);
  Append(dst, out, &esc);
}

int32_t EncodeIso2022Jp(uint8_t* dst, CsBytes* src, CharsetId from) {
  CsScanCharFn scan = Cs_ScanOps(from)->scanChar;
  const uint8_t* b = src->bytes;
  int32_t n = src->length;
  int32_t pos = 0, out = 0, designation = CS_JIS_ASCII;
  CharCell cell, jis;
  while (pos < n) {
    scan(b + pos, n - pos, &cell, nullptr);
    if (cell.length == 0) break;
    if (cell.length < 0) {
      pos += -cell.length;
      continue;
    }
    pos += cell.length;
    if (from == CHARSET_EUC_JP) Cs_EucJpCellToJis(&cell, &jis);
    else Cs_SjisCellToJis(&cell, &jis);
    if (jis.length <= 0) continue;
    if (jis.cls == CS_CLASS_CONTROL || jis.cls == CS_CLASS_ASCII) {
      if (designation != CS_JIS_ASCII && designation != CS_JIS_ROMAN) {
        WriteEscape(dst, &out, CS_JIS_ASCII);
        designation = CS_JIS_ASCII;
      }
    } else if (jis.cls == CS_CLASS_JIS_KATAKANA) {
      if (designation != CS_JIS_KATAKANA) {
        WriteEscape(dst, &out, CS_JIS_KATAKANA);
        designation = CS_JIS_KATAKANA;
      }
    } else if (jis.cls == CS_CLASS_JIS_DOUBLE) {
      if (designation != CS_JIS_C6226 && designation != CS_JIS_X0208) {
        WriteEscape(dst, &out, CS_JIS_X0208);
        designation = CS_JIS_X0208;
      }
    } else {
      continue;
    }
    Append(dst, &out, &jis);
  }
  if (designation != CS_JIS_ASCII && designation != CS_JIS_ROMAN) WriteEscape(dst, &out, CS_JIS_ASCII);
  src->length = pos;
  return out;
}

}  // namespace

int32_t Cs_ConvertJapanese(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from) {
  if (from == CHARSET_ISO_2022_JP) return DecodeIso2022Jp(dst, src, to);
  if (to == CHARSET_ISO_2022_JP) return EncodeIso2022Jp(dst, src, from);
  CsScanCharFn scan = Cs_ScanOps(from)->scanChar;
  const uint8_t* b = src->bytes;
  int32_t n = src->length;
  int32_t pos = 0, out = 0;
  CharCell cell, conv;
  while (pos < n) {
    scan(b + pos, n - pos, &cell, nullptr);
    if (cell.length == 0) break;
    if (cell.length < 0) {
      pos += -cell.length;
      continue;
    }
    pos += cell.length;
    if (to == CHARSET_SHIFT_JIS) Cs_EucJpCellToSjis(&cell, &conv);
    else Cs_SjisCellToEucJp(&cell, &conv);
    Append(dst, &out, &conv);
  }
  src->length = pos;
  return out;
}

// Detection.
namespace {

// Points of one double-byte character by its code in the candidate's own form: 3 for kana and
// the ideographic comma and full stop, 2 for a level-1 kanji, 1 for symbols, full-width digits
// and letters and level-2 kanji.
int32_t JaPoints(CharsetId id, uint32_t c1, uint32_t c2) {
  uint32_t code = c1 << 8 | c2;
  if (id == CHARSET_SHIFT_JIS) {
    if (In(code, 0x82A0, 0x82F0) || code == 0x8141 || code == 0x8142 || (In(code, 0x8340, 0x8396) && c2 != 0x7F))
      return 3;
    if (In(c1, 0x88, 0x97) || (c1 == 0x98 && c2 <= 0x72)) return 2;
    if ((In(code, 0x8140, 0x81AC) && c2 != 0x7F) || In(code, 0x824F, 0x8258) || In(code, 0x8260, 0x8279) ||
        In(code, 0x8281, 0x829A) || In(c1, 0x98, 0xE9) || (c1 == 0xEA && c2 <= 0xA4))
      return 1;
    return 0;
  }
  // EUC-JP codes are the JIS codes with the high bit set on both bytes.
  uint32_t off = id == CHARSET_EUC_JP ? 0x80 : 0;
  uint32_t j1 = c1 - off, j2 = c2 - off, jis = j1 << 8 | j2;
  if (In(jis, 0x2421, 0x2473) || jis == 0x2122 || jis == 0x2123 || In(jis, 0x2521, 0x2576)) return 3;
  if (In(j1, 0x30, 0x4E) || (j1 == 0x4F && j2 <= 0x53)) return 2;
  if (In(jis, 0x2121, 0x217E) || In(jis, 0x2221, 0x222E) || In(jis, 0x2330, 0x2339) || In(jis, 0x2341, 0x235A) ||
      In(jis, 0x2361, 0x237A) || In(j1, 0x50, 0x73) || (j1 == 0x74 && j2 <= 0x26))
    return 1;
  return 0;
}

void CountJapanese(const uint8_t* b, int32_t n, JaDetectCounters* c) {
  CsScanCharFn scan = Cs_ScanOps(c->id)->scanChar;
  Iso2022State state;
  Iso2022_InitState(&state, c->id);
  int32_t pos = 0;
  CharCell cell;
  while (pos < n) {
    scan(b + pos, n - pos, &cell, &state);
    int32_t len = cell.length;
    if (len == 0) break;
    if (len < 0) {
      c->c4 += -len;
      pos += -len;
      continue;
    }
    pos += len;
    if (cell.cls == CS_CLASS_CONTROL || cell.cls == CS_CLASS_ASCII) continue;
    bool typical;
    if (cell.cls == CS_CLASS_JIS_DOUBLE && len == 2) {
      uint32_t b1 = cell.bytes[0], b2 = cell.bytes[1];
      c->c1 += JaPoints(c->id, b1, b2);
      if (c->id == CHARSET_ISO_2022_JP) typical = true;
      else if (c->id == CHARSET_SHIFT_JIS) typical = !((b1 == 0x8E && In(b2, 0xA1, 0xDF)) || b1 >= 0xE0);
      else typical = !((In(b1, 0xA1, 0xDF) && In(b2, 0xA1, 0xDF)) || b1 >= 0xE0);
    } else if (cell.cls == CS_CLASS_JA_DESIGNATION && c->id == CHARSET_ISO_2022_JP) {
      c->c1 += 10;
      typical = true;
    } else {
      typical = false;
    }
    if (typical) c->c2 += len;
    else c->c3 += len;
  }
}

}  // namespace

int32_t Cs_DetectJapanese(const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence) {
  if (confidence) *confidence = 0;
  // {id, points, typical bytes, other bytes, invalid bytes}
  JaDetectCounters cand[3] = {
      {CHARSET_SHIFT_JIS, 0, 0, 0, 0}, {CHARSET_EUC_JP, 0, 0, 0, 0}, {CHARSET_ISO_2022_JP, 0, 0, 0, 0}};
  int32_t best = 0, bestScore = -1;
  for (int32_t k = 0; k < 3; k++) {
    CountJapanese(bytes, length, &cand[k]);
    int32_t s = Cs_DetectScore(&cand[k]);
    if (s > bestScore) {
      bestScore = s;
      best = k;
    }
  }
  if (bestScore <= 0) return -2;
  if (bestScore < 10 && !final) return -2;
  const JaDetectCounters& w = cand[best];
  if (confidence) {
    int64_t seen = int64_t{w.c2} + w.c3;
    *confidence = static_cast<int32_t>(seen * 100 / (seen + w.c4));
  }
  return w.id;
}

// The user-defined rows of Shift_JIS: 10 rows of 188 cells from U+E000.

int32_t Cs_SjisToUserArea(const uint8_t* b, int32_t length, CharsetId id) {
  if (id != CHARSET_SHIFT_JIS || length != 2) return -1;
  uint32_t lead = b[0], t = b[1];
  if (!In(lead, 0xF0, 0xF9) || !In(t, 0x40, 0xFC) || t == 0x7F) return -1;
  uint32_t cell = t - 0x40 - (t >= 0x80 ? 1 : 0);
  return static_cast<int32_t>(0xE000 + (lead - 0xF0) * 188 + cell);
}

int32_t Cs_UserAreaToSjis(uint32_t code, uint8_t* out, CharsetId id) {
  if (id != CHARSET_SHIFT_JIS || !In(code, 0xE000, 0xE757)) return -1;
  uint32_t v = code - 0xE000;
  uint32_t t = v % 188 + 0x40;
  out[0] = static_cast<uint8_t>(0xF0 + v / 188);
  out[1] = static_cast<uint8_t>(t > 0x7E ? t + 1 : t);
  return 2;
}
