/*
 * Classifies and measures characters of each supported charset, and converts text either through a
 * UCS-2 pivot or by direct byte maps inside a charset group. Two tables indexed by charset id plus
 * one supply the scanner, the length function, the decoder and the encoder. Cs_ConvertUnicodeGroup
 * drives the pivot path: a scanner fills a CharCell, the decoder turns it into a UCS-2 cell, and
 * the encoder turns that into target bytes. The group converters share a protocol in which a null
 * dst asks for an output bound and a real dst receives the bytes. Characters without a counterpart
 * are dropped, not replaced.
 */
#include "foundation/charsets/cs_codec.h"

#include "foundation/charsets/cs_case.h"
#include "foundation/charsets/cs_cjk.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_tables.h"
#include "foundation/charsets/cs_util.h"

namespace {

// The order of the tests matters: 0x7F has to be caught as a control before the ASCII range is
// tested. For example 0x41 is ASCII, 0x85 is C1 and 0xE9 is high.
inline uint32_t SbClass(uint8_t b) {
  if (b < 0x20 || b == 0x7F) return CS_CLASS_CONTROL;
  if (b < 0x80) return CS_CLASS_ASCII;
  if (b < 0xA0) return CS_CLASS_C1;
  return CS_CLASS_HIGH;
}

// Single-byte scanners: one per charset id, so that each cell carries its own id.
template <CharsetId kId>
void SingleByteScan(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State*) {
  if (n <= 0) return CsFillCell(cell, b, 0, 0, 0, kId);
  CsFillCell(cell, b, n, 1, SbClass(b[0]), kId);
}

// For the charsets whose classes come from Cs_ScanSingleByte instead of SbClass; kId only supplies
// the id to pass on.
template <CharsetId kId>
void PlainScan(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State*) {
  Cs_ScanSingleByte(b, n, cell, kId);
}

// VISCII places letters on six control positions as well as on the whole upper half, so a range
// test alone cannot tell letters from controls.
inline bool IsVisciiLetter(uint8_t b) {
  return b >= 0x80 || b == 0x02 || b == 0x05 || b == 0x06 || b == 0x14 || b == 0x19 || b == 0x1E;
}

// Rows are positional and must stay in the numeric order of the charset ids, because the lookup
// never checks that a row matches its id. Some rows have a null charLength (ISO-2022-JP, KOI8-R,
// Windows-874), so code that calls it through the table must know the charset or test the pointer
// first.
#define SB(id) {.scanChar = SingleByteScan<id>, .charLength = Cs_SingleByteCharLength}

// Row 0 serves every unknown id; row id + 1 serves the id.
const CharsetScanOps kScanOps[CHARSET_COUNT + 1] = {
    {.scanChar = Cs_DefaultScanChar, .charLength = Cs_DefaultCharLength},
    {.scanChar = PlainScan<CHARSET_US_ASCII>, .charLength = Cs_DefaultCharLength},
    {.scanChar = Cs_SjisScanChar, .charLength = Cs_SjisCharLength},
    {.scanChar = Cs_EucJpScanChar, .charLength = Cs_EucJpCharLength},
    {.scanChar = Cs_Iso2022JpScanChar, .charLength = nullptr},
    SB(CHARSET_ISO_8859_1),
    SB(CHARSET_ISO_8859_15),
    SB(CHARSET_WINDOWS_1252),
    {.scanChar = Cs_EucKrScanChar, .charLength = Cs_EucKrCharLength},
    {.scanChar = Cs_Ksc5601ScanChar, .charLength = Cs_Ksc5601CharLength},
    {.scanChar = Cs_Gb2312ScanChar, .charLength = Cs_Gb2312CharLength},
    {.scanChar = Cs_GbkScanChar, .charLength = Cs_GbkCharLength},
    {.scanChar = Cs_Gb18030ScanChar, .charLength = Cs_Gb18030CharLength},
    {.scanChar = Cs_Big5ScanChar, .charLength = Cs_Big5CharLength},
    {.scanChar = Cs_Big5HkscsScanChar, .charLength = Cs_Big5HkscsCharLength},
    SB(CHARSET_ISO_8859_4),
    SB(CHARSET_WINDOWS_1257),
    SB(CHARSET_ISO_8859_2),
    SB(CHARSET_WINDOWS_1250),
    SB(CHARSET_ISO_8859_5),
    SB(CHARSET_WINDOWS_1251),
    {.scanChar = PlainScan<CHARSET_KOI8_R>, .charLength = nullptr},
    SB(CHARSET_ISO_8859_7),
    SB(CHARSET_WINDOWS_1253),
    SB(CHARSET_ISO_8859_10),
    SB(CHARSET_ISO_8859_3),
    {.scanChar = PlainScan<CHARSET_WINDOWS_874>, .charLength = nullptr},
    SB(CHARSET_ISO_8859_9),
    SB(CHARSET_WINDOWS_1254),
    SB(CHARSET_ISO_8859_6),
    SB(CHARSET_WINDOWS_1256),
    SB(CHARSET_ISO_8859_8),
    SB(CHARSET_ISO_8859_8_I),
    SB(CHARSET_WINDOWS_1255),
    {.scanChar = Cs_VisciiScanChar, .charLength = Cs_VisciiCharLength},
    SB(CHARSET_WINDOWS_1258),
    {.scanChar = Cs_Utf8ScanChar, .charLength = Cs_Utf8CharLength},
    {.scanChar = Cs_Utf16BeScanChar, .charLength = Cs_Utf16BeCharLength},
    {.scanChar = Cs_Utf16LeScanChar, .charLength = Cs_Utf16LeCharLength},
    {.scanChar = Cs_Ucs2ScanChar, .charLength = Cs_Ucs2BeCharLength},
    {.scanChar = Cs_Ucs2LeScanChar, .charLength = Cs_Ucs2LeCharLength},
    {.scanChar = Cs_Ucs4BeScanChar, .charLength = Cs_Ucs4BeCharLength},
    {.scanChar = Cs_Ucs4LeScanChar, .charLength = Cs_Ucs4LeCharLength},
};
#undef SB

// An ordinary row names itself as both codec ids. The ISO-2022-JP row is the exception: it has no
// functions and names Shift_JIS for both directions. Related charsets share functions, so the
// charset stored in an encoded cell can differ from the row: ISO-8859-9 uses the Windows-1254
// encoder, which stamps CHARSET_WINDOWS_1254.
#define ROW(dec, enc, id) {.toUcs2 = dec, .fromUcs2 = enc, .decodingId = id, .encodingId = id}

// Row 0 serves every unknown id; row id + 1 serves the id.
const CharsetCodec kCodecs[CHARSET_COUNT + 1] = {
    {.toUcs2 = nullptr, .fromUcs2 = nullptr, .decodingId = -1, .encodingId = -1},
    ROW(Cs_Latin1ToUcs2, Cs_Ucs2ToLatin1, 0),
    ROW(Cs_SjisToUcs2Cell, Cs_Ucs2CellToSjis, 1),
    ROW(Cs_EucJpToUcs2Cell, Cs_Ucs2CellToEucJp, 2),
    {.toUcs2 = nullptr, .fromUcs2 = nullptr, .decodingId = CHARSET_SHIFT_JIS, .encodingId = CHARSET_SHIFT_JIS},
    ROW(Cs_Latin1ToUcs2, Cs_Ucs2ToLatin1, 4),
    ROW(Cs_Latin9ToUcs2, Cs_Ucs2ToLatin9, 5),
    ROW(Cs_Win1252ToUcs2, Cs_Ucs2ToWin1252, 6),
    ROW(Cs_UhcToUcs2Cell, Cs_Ucs2CellToEucKr, 7),
    ROW(Cs_UhcToUcs2Cell, Cs_Ucs2CellToKsc5601, 8),
    ROW(Cs_GbToUcs2Cell, Cs_Ucs2CellToGb2312, 9),
    ROW(Cs_GbToUcs2Cell, Cs_Ucs2CellToGbk, 10),
    ROW(Cs_GbToUcs2Cell, Cs_Ucs2CellToGb18030, 11),
    ROW(Cs_Big5ToUcs2Cell, Cs_Ucs2CellToBig5, 12),
    ROW(Cs_Big5HkscsToUcs2Cell, Cs_Ucs2CellToBig5Hkscs, 13),
    ROW(Cs_Iso8859_4ToUcs2, Cs_Ucs2ToIso8859_4, 14),
    ROW(Cs_Win1257ToUcs2, Cs_Ucs2ToWin1257, 15),
    ROW(Cs_Iso8859_2ToUcs2, Cs_Ucs2ToIso8859_2, 16),
    ROW(Cs_Win1250ToUcs2, Cs_Ucs2ToWin1250, 17),
    ROW(Cs_Iso8859_5ToUcs2, Cs_Ucs2ToIso8859_5, 18),
    ROW(Cs_Win1251ToUcs2, Cs_Ucs2ToWin1251, 19),
    ROW(Cs_Koi8rToUcs2, Cs_Ucs2ToKoi8r, 20),
    ROW(Cs_Iso8859_7ToUcs2, Cs_Ucs2ToIso8859_7, 21),
    ROW(Cs_Win1253ToUcs2, Cs_Ucs2ToWin1253, 22),
    ROW(Cs_Iso8859_10ToUcs2, Cs_Ucs2ToIso8859_10, 23),
    ROW(Cs_Iso8859_3ToUcs2, Cs_Ucs2ToIso8859_3, 24),
    ROW(Cs_Win874ToUcs2, Cs_Ucs2ToWin874, 25),
    ROW(Cs_Win1254ToUcs2, Cs_Ucs2ToWin1254, 26),
    ROW(Cs_Win1254ToUcs2, Cs_Ucs2ToWin1254, 27),
    ROW(Cs_Iso8859_6ToUcs2, Cs_Ucs2ToIso8859_6, 28),
    ROW(Cs_Win1256ToUcs2, Cs_Ucs2ToWin1256, 29),
    ROW(Cs_Iso8859_8ToUcs2, Cs_Ucs2ToIso8859_8, 30),
    ROW(Cs_Iso8859_8ToUcs2, Cs_Ucs2ToIso8859_8, 31),
    ROW(Cs_Win1255ToUcs2, Cs_Ucs2ToWin1255, 32),
    ROW(Cs_VisciiToUcs2, Cs_Ucs2ToViscii, 33),
    ROW(Cs_Win1258ToUcs2, Cs_Ucs2ToWin1258, 34),
    ROW(Cs_Utf8ToUcs2, Cs_Ucs2ToUtf8, 35),
    ROW(Cs_Utf16ToUcs2, Cs_Ucs2ToUtf16Be, 36),
    ROW(Cs_Utf16ToUcs2, Cs_Ucs2ToUtf16Le, 37),
    ROW(Cs_Ucs2ToUcs2Be, Cs_Ucs2ToUcs2Be, 38),
    ROW(Cs_Ucs2ToUcs2Be, Cs_Ucs2ToUcs2Le, 39),
    ROW(Cs_Ucs4ToUcs2Be, Cs_Ucs2ToUcs4Be, 40),
    ROW(Cs_Ucs4ToUcs2Be, Cs_Ucs2ToUcs4Le, 41),
};
#undef ROW

// Reads the code point of a UCS-2 cell; -1 for any other cell and for nothing to encode.
inline int32_t Ucs2CellValue(const CharCell* cell) {
  // A byte-order mark counts as nothing to encode, so it never reaches the output of the encoders
  // built on this function.
  if (cell->length <= 0 || cell->cls == CS_CLASS_UCS2_BOM) return -1;
  if (cell->charset == CHARSET_UCS2_BE) return static_cast<int32_t>(CsUcs2Value(cell->bytes, true));
  if (cell->charset == CHARSET_UCS2_LE) return static_cast<int32_t>(CsUcs2Value(cell->bytes, false));
  return -1;
}

// Turns an encoder result into a cell. A value from 0 up becomes a one-byte cell, -2 gives length
// 0 (there was nothing to encode), and any other negative value gives length -1 (the charset has
// no such character). On a negative value out->bytes is left as it was, so readers must check the
// length first.
inline void PutByte(CharCell* out, int32_t byte, CharsetId id) {
  out->charset = id;
  out->kind = 0;
  if (byte < 0) {
    out->cls = 0;
    out->length = byte == -2 ? 0 : -1;
    return;
  }
  out->bytes[0] = static_cast<uint8_t>(byte);
  out->cls = SbClass(out->bytes[0]);
  out->length = 1;
}

// Binary search, so t.codes must be in ascending order, with t.bytes parallel to it; an unsorted
// table would make existing characters look unmapped. An empty table starts with hi at -1 and
// returns -1 at once.
inline int32_t TableLookup(const CsEncodeTable& t, uint32_t v) {
  int32_t lo = 0, hi = t.count - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) >> 1;
    uint32_t c = t.codes[mid];
    if (c == v) return t.bytes[mid];
    if (c < v) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// Encodes through a generated table: code points below 0x80 are their own byte, U+0000 only when
// the charset allows it; -2 (nothing) for cells that are not UCS-2 or are byte-order marks.
inline void TableEncode(const CharCell* cell, CharCell* out, const CsEncodeTable& t, bool nul, CharsetId id) {
  int32_t v = Ucs2CellValue(cell);
  if (v < 0) return PutByte(out, -2, id);
  // With nul false, U+0000 gets length -1 and Cs_ConvertUnicodeGroup skips it, so NUL characters
  // vanish from the output.
  if (v == 0) return PutByte(out, nul ? 0 : -1, id);
  if (v < 0x80) return PutByte(out, v, id);
  PutByte(out, TableLookup(t, static_cast<uint32_t>(v)), id);
}

}  // namespace

// The id + 1 shift leaves row 0 for ids out of range, negative ones included, so the result is
// never null.
const CharsetScanOps* Cs_ScanOps(CharsetId id) {
  return (id >= 0 && id < CHARSET_COUNT) ? &kScanOps[id + 1] : &kScanOps[0];
}

const CharsetCodec* Cs_Codec(CharsetId id) {
  return (id >= 0 && id < CHARSET_COUNT) ? &kCodecs[id + 1] : &kCodecs[0];
}

// Replaces both ids in place with those of the codecs that do the work. ISO-2022-JP becomes
// Shift_JIS, an unknown id becomes -1, and the others stay as they are.
void Cs_CodecById(CharsetId* decodingId, CharsetId* encodingId) {
  *decodingId = Cs_Codec(*decodingId)->decodingId;
  *encodingId = Cs_Codec(*encodingId)->encodingId;
}

// The UTF-8 shortcut in Cs_ConvertUnicodeGroup builds its cells in this same big-endian form, so
// the two must change together.
CharsetId Cs_PivotCharsetId() { return CHARSET_UCS2_BE; }

// On empty input *cls is not written, so callers set it beforehand.
int32_t Cs_SingleByteCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  *cls = SbClass(b[0]);
  return 1;
}

// The letter test comes first because some letters sit in the control range: 0x02 is a letter,
// while 0x03 is a control.
int32_t Cs_VisciiCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  uint8_t c = b[0];
  *cls = IsVisciiLetter(c) ? CS_CLASS_VISCII_LETTER : (c < 0x20 || c == 0x7F) ? CS_CLASS_CONTROL : CS_CLASS_ASCII;
  return 1;
}

void Cs_VisciiScanChar(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State*) {
  uint32_t cls = 0;
  int32_t len = Cs_VisciiCharLength(b, n, &cls);
  CsFillCell(cell, b, n, len, cls, CHARSET_VISCII);
}

// Chinese and Korean scanners.
namespace {

inline bool In(uint8_t x, uint8_t lo, uint8_t hi) { return x >= lo && x <= hi; }

inline int32_t LowByte(uint8_t c, uint32_t* cls) {
  *cls = (c < 0x20 || c == 0x7F) ? CS_CLASS_CONTROL : CS_CLASS_ASCII;
  return 1;
}

}  // namespace

// The multi-byte length functions share one convention. A positive result is the character's
// length, 0 means that more bytes are needed, and -k means that k bytes are invalid and should be
// skipped. Here B0 A1 gives 2, a lone B0 gives 0, and B0 41 gives -1, so that 0x41 is read again
// as ASCII. The class is set before the checks, so an invalid or cut character carries one too.
int32_t Cs_Gb2312CharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  if (b[0] < 0x80) return LowByte(b[0], cls);
  *cls = CS_CLASS_GB2312;
  if (!In(b[0], 0xA1, 0xFE)) return -1;
  if (n < 2) return 0;
  return In(b[1], 0xA1, 0xFE) ? 2 : -1;
}

int32_t Cs_GbkCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  if (b[0] < 0x80) return LowByte(b[0], cls);
  // These two bytes stand alone as one-byte characters here, whereas Cs_Gb18030CharLength rejects
  // them.
  if (b[0] == 0x80 || b[0] == 0xFF) {
    *cls = CS_CLASS_GBK_SINGLE;
    return 1;
  }
  // The trail byte that decides the class has not arrived yet, so this class is provisional.
  if (n < 2) {
    *cls = CS_CLASS_GB2312;
    return 0;
  }
  uint8_t t = b[1];
  // The trail range has a hole at 0x7F. After this check the pair is valid, and it counts as
  // GB2312 only if both bytes are at least 0xA1: B0 A1 does, B0 40 is an extension.
  if (!In(t, 0x40, 0xFE) || t == 0x7F) {
    *cls = CS_CLASS_GBK_EXT;
    return -1;
  }
  *cls = (b[0] >= 0xA1 && t >= 0xA1) ? CS_CLASS_GB2312 : CS_CLASS_GBK_EXT;
  return 2;
}

int32_t Cs_Gb18030CharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  if (b[0] < 0x80) return LowByte(b[0], cls);
  if (b[0] == 0x80 || b[0] == 0xFF) {
    *cls = CS_CLASS_GBK_SINGLE;
    return -1;
  }
  if (n < 2) {
    *cls = CS_CLASS_GB2312;
    return 0;
  }
  uint8_t t = b[1];
  // A digit in second place announces a four-byte character. It cannot be confused with a two-byte
  // one, whose trail starts at 0x40.
  if (In(t, 0x30, 0x39)) {
    *cls = CS_CLASS_GB18030_FOUR;
    if (n < 3) return 0;
    // The failing byte is left out of the skip count because it may begin a new character. 81 30
    // 41 gives -2 and resumes at 0x41; 81 30 81 41 gives -3 and resumes at the last byte.
    if (!In(b[2], 0x81, 0xFE)) return -2;
    if (n < 4) return 0;
    if (!In(b[3], 0x30, 0x39)) return -3;
    return 4;
  }
  if (!In(t, 0x40, 0xFE) || t == 0x7F) {
    *cls = CS_CLASS_GBK_EXT;
    return -1;
  }
  *cls = (b[0] >= 0xA1 && t >= 0xA1) ? CS_CLASS_GB2312 : CS_CLASS_GBK_EXT;
  return 2;
}

int32_t Cs_Big5CharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  if (b[0] < 0x80) return LowByte(b[0], cls);
  uint8_t c = b[0];
  *cls = CS_CLASS_BIG5_HKSCS;
  if (!In(c, 0xA1, 0xFE)) return -1;
  if (n < 2) return 0;
  uint8_t t = b[1];
  if (!In(t, 0x40, 0x7E) && !In(t, 0xA1, 0xFE)) return -1;
  // Vendor positions are the upper half of row 0xC6, the whole of row 0xC7, and row 0xF9 from 0xD6
  // on. C6 A1 is therefore a vendor character and C6 7E is not. Other valid pairs keep
  // CS_CLASS_BIG5_HKSCS, which in this function does not single out an extension as it does in
  // Cs_Big5HkscsCharLength.
  if ((c == 0xC6 && t >= 0xA1) || c == 0xC7 || (c == 0xF9 && t >= 0xD6)) *cls = CS_CLASS_BIG5_VENDOR;
  return 2;
}

int32_t Cs_Big5HkscsCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  if (b[0] < 0x80) return LowByte(b[0], cls);
  uint8_t c = b[0];
  *cls = 0;
  if (!In(c, 0x81, 0xFE)) return -1;
  if (n < 2) return 0;
  uint8_t t = b[1];
  if (!In(t, 0x40, 0x7E) && !In(t, 0xA1, 0xFE)) return -1;
  // Only pairs in these extension areas get the HKSCS class; the remaining valid pairs keep class
  // 0. For example 88 62 is marked by its lead byte, while A4 40 stays at 0.
  if (In(c, 0x85, 0xA0) || (In(c, 0xC6, 0xC8) && t >= 0xA1) || c >= 0xFA) *cls = CS_CLASS_BIG5_HKSCS;
  return 2;
}

// Tells whether a position in the KS X 1001 square holds a character. Most cases test only an
// upper bound, so the caller must already have checked that both bytes lie in 0xA1-0xFE. For
// example A2 E7 is assigned and A2 E8 is not.
int32_t Cs_KsxAssigned(uint8_t b, uint8_t t) {
  switch (b) {
    case 0xA2: return t <= 0xE7;
    case 0xA5: return !(In(t, 0xAB, 0xAF) || In(t, 0xBA, 0xC0) || In(t, 0xD9, 0xE0) || t > 0xF8);
    case 0xA6: return t <= 0xE4;
    case 0xA7: return t <= 0xEF;
    case 0xA8: return !(t == 0xA5 || t == 0xA7 || t == 0xB0);
    case 0xAA: return t <= 0xF3;
    case 0xAB: return t <= 0xF6;
    case 0xAC: return t <= 0xF2;
    case 0xAD: case 0xAE: case 0xAF: case 0xC9: case 0xFE: return 0;
    default: return 1;
  }
}

int32_t Cs_EucKrCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  // Control bytes are classed as ASCII too, unlike in LowByte. Cs_DetectKorean relies on this: it
  // adds classes other than KS X 1001 and ASCII to the count of other bytes, so line breaks would
  // otherwise distort the result.
  if (b[0] < 0x80) {
    *cls = CS_CLASS_ASCII;
    return 1;
  }
  *cls = CS_CLASS_KSX1001;
  if (!In(b[0], 0xA1, 0xFE)) return -1;
  if (n < 2) return 0;
  return (In(b[1], 0xA1, 0xFE) && Cs_KsxAssigned(b[0], b[1])) ? 2 : -1;
}

int32_t Cs_Ksc5601CharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  if (b[0] < 0x80) {
    *cls = CS_CLASS_ASCII;
    return 1;
  }
  *cls = CS_CLASS_KSX1001;
  if (!In(b[0], 0x81, 0xFE)) return -1;
  if (n < 2) return 0;
  uint8_t t = b[1];
  // Trail bytes have gaps between the two letter ranges and before 0x81; a byte in a gap makes the
  // lead alone invalid.
  if (!In(t, 0x41, 0x5A) && !In(t, 0x61, 0x7A) && !In(t, 0x81, 0xFE)) return -1;
  // A pair with either byte below 0xA1 lies outside the KS X 1001 square and is accepted by range
  // alone. B0 41 is therefore a valid extension character here, although Cs_EucKrCharLength
  // rejects it.
  if (b[0] < 0xA1 || t < 0xA1) {
    *cls = CS_CLASS_CP949_EXT;
    return 2;
  }
  return Cs_KsxAssigned(b[0], t) ? 2 : -1;
}

// Each scanner wraps its length function, so the two cannot disagree about a character. cls starts
// at 0 because the length functions leave it unset on empty input.
#define CS_SCAN_FROM_LENGTH(name, id)                                              \
  void Cs_##name##ScanChar(const uint8_t* b, int32_t n, CharCell* cell, Iso2022State*) { \
    uint32_t cls = 0;                                                              \
    int32_t len = Cs_##name##CharLength(b, n, &cls);                               \
    CsFillCell(cell, b, n, len, cls, id);                                                \
  }
CS_SCAN_FROM_LENGTH(Gb2312, CHARSET_GB2312)
CS_SCAN_FROM_LENGTH(Gbk, CHARSET_GBK)
CS_SCAN_FROM_LENGTH(Gb18030, CHARSET_GB18030)
CS_SCAN_FROM_LENGTH(Big5, CHARSET_BIG5)
CS_SCAN_FROM_LENGTH(Big5Hkscs, CHARSET_BIG5_HKSCS)
CS_SCAN_FROM_LENGTH(EucKr, CHARSET_EUC_KR)
CS_SCAN_FROM_LENGTH(Ksc5601, CHARSET_KS_C_5601_1987)
#undef CS_SCAN_FROM_LENGTH

// Single-byte encoders.
void Cs_Ucs2ToLatin1(const CharCell* cell, CharCell* out) {
  // Latin-1 needs no table, since its bytes equal the first 256 code points: U+00E9 becomes 0xE9
  // and U+0100 has no counterpart. U+0000 is kept.
  int32_t v = Ucs2CellValue(cell);
  if (v < 0) return PutByte(out, -2, CHARSET_ISO_8859_1);
  PutByte(out, v <= 0xFF ? v : -1, CHARSET_ISO_8859_1);
}

// The table and the id must belong to the same charset, as nothing checks the pair.
#define CS_ENCODER(fn, table, nul, id) \
  void fn(const CharCell* cell, CharCell* out) { TableEncode(cell, out, table, nul, id); }
// Of these table encoders only ISO-8859-15 and Windows-1252 let U+0000 through as a byte.
CS_ENCODER(Cs_Ucs2ToLatin9, kCsEncode_latin9, true, CHARSET_ISO_8859_15)
CS_ENCODER(Cs_Ucs2ToWin1252, kCsEncode_win1252, true, CHARSET_WINDOWS_1252)
CS_ENCODER(Cs_Ucs2ToIso8859_2, kCsEncode_iso8859_2, false, CHARSET_ISO_8859_2)
CS_ENCODER(Cs_Ucs2ToIso8859_3, kCsEncode_iso8859_3, false, CHARSET_ISO_8859_3)
CS_ENCODER(Cs_Ucs2ToIso8859_4, kCsEncode_iso8859_4, false, CHARSET_ISO_8859_4)
CS_ENCODER(Cs_Ucs2ToIso8859_5, kCsEncode_iso8859_5, false, CHARSET_ISO_8859_5)
CS_ENCODER(Cs_Ucs2ToIso8859_6, kCsEncode_iso8859_6, false, CHARSET_ISO_8859_6)
CS_ENCODER(Cs_Ucs2ToIso8859_7, kCsEncode_iso8859_7, false, CHARSET_ISO_8859_7)
CS_ENCODER(Cs_Ucs2ToIso8859_8, kCsEncode_iso8859_8, false, CHARSET_ISO_8859_8)
CS_ENCODER(Cs_Ucs2ToIso8859_10, kCsEncode_iso8859_10, false, CHARSET_ISO_8859_10)
CS_ENCODER(Cs_Ucs2ToWin1250, kCsEncode_win1250, false, CHARSET_WINDOWS_1250)
CS_ENCODER(Cs_Ucs2ToWin1251, kCsEncode_win1251, false, CHARSET_WINDOWS_1251)
CS_ENCODER(Cs_Ucs2ToWin1253, kCsEncode_win1253, false, CHARSET_WINDOWS_1253)
CS_ENCODER(Cs_Ucs2ToWin1254, kCsEncode_win1254, false, CHARSET_WINDOWS_1254)
CS_ENCODER(Cs_Ucs2ToWin1255, kCsEncode_win1255, false, CHARSET_WINDOWS_1255)
CS_ENCODER(Cs_Ucs2ToWin1256, kCsEncode_win1256, false, CHARSET_WINDOWS_1256)
CS_ENCODER(Cs_Ucs2ToWin1257, kCsEncode_win1257, false, CHARSET_WINDOWS_1257)
CS_ENCODER(Cs_Ucs2ToWin1258, kCsEncode_win1258, false, CHARSET_WINDOWS_1258)
CS_ENCODER(Cs_Ucs2ToWin874, kCsEncode_win874, false, CHARSET_WINDOWS_874)
CS_ENCODER(Cs_Ucs2ToKoi8r, kCsEncode_koi8r, false, CHARSET_KOI8_R)
#undef CS_ENCODER

void Cs_Ucs2ToViscii(const CharCell* cell, CharCell* out) {
  int32_t v = Ucs2CellValue(cell);
  if (v < 0) return PutByte(out, -2, CHARSET_VISCII);
  if (v == 0) return PutByte(out, -1, CHARSET_VISCII);
  // The code points whose byte values VISCII uses for letters cannot be encoded: U+0002 written as
  // 0x02 would read back as a letter.
  if (v < 0x80) return PutByte(out, IsVisciiLetter(static_cast<uint8_t>(v)) ? -1 : v, CHARSET_VISCII);
  PutByte(out, TableLookup(kCsEncode_viscii, static_cast<uint32_t>(v)), CHARSET_VISCII);
  // PutByte classes by byte range and would call a letter at 0x02 a control, so the class is
  // corrected after a successful table lookup.
  if (out->length == 1) out->cls = CS_CLASS_VISCII_LETTER;
}

// Direct conversions inside the single-byte groups.
namespace {

// Walks the single-byte source and maps each byte through a 256-entry table (0x100 = dropped).
int32_t MapBytes(uint8_t* dst, CsBytes* src, const uint16_t* table) {
  // Each source byte yields at most one output byte, so the source length is an upper bound, not
  // the exact size. src->length stays unchanged because the whole input is consumed.
  if (!dst) return src->length;
  int32_t out = 0;
  for (int32_t i = 0; i < src->length; i++) {
    uint16_t v = table[src->bytes[i]];
    // The marker 0x100 lies outside the byte range, so it cannot clash with a mapped value, 0
    // included.
    if (v != 0x100) dst[out++] = static_cast<uint8_t>(v);
  }
  return out;
}

// Copies the bytes for which `drop` is false.
template <typename Drop>
int32_t CopyUnlessDropped(uint8_t* dst, CsBytes* src, Drop drop) {
  // As in MapBytes, the result without dst is an upper bound that ignores dropped bytes.
  if (!dst) return src->length;
  int32_t out = 0;
  for (int32_t i = 0; i < src->length; i++) {
    uint8_t b = src->bytes[i];
    if (!drop(b)) dst[out++] = b;
  }
  return out;
}

}  // namespace

int32_t Cs_ConvertLatinGroup(uint8_t* dst, CsBytes* src, CharsetId, CharsetId from) {
  return Cs_CopySameCharset(dst, src, from);
}

int32_t Cs_CopyBytesConvert(uint8_t* dst, CsBytes* src, CharsetId, CharsetId from) {
  if (!dst) return src->length;
  // A character cut at the end stays unconsumed, so that it is passed again with the text that
  // follows (and a measure by characters bounds what is written).
  CsText t;
  CsText_Init(&t, src->bytes, src->length, from);
  int32_t chars = 0, n = 0;
  Cs_Measure(&t, src->length, &chars, &n, 0);
  CsCopyBytes(dst, src->bytes, n);
  // Reports the consumed length back to the caller, who must keep the remaining bytes for the next
  // call.
  src->length = n;
  return n;
}

// Only the target is tested, and anything but Windows-1257 selects the reverse table. The caller
// must therefore pass the two different charsets of this group; the Central European, Greek,
// Arabic and Vietnamese converters work the same way.
int32_t Cs_ConvertBaltic(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId) {
  return MapBytes(dst, src, to == CHARSET_WINDOWS_1257 ? kCsGroup_iso8859_4_to_win1257 : kCsGroup_win1257_to_iso8859_4);
}

int32_t Cs_ConvertCentralEuropean(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId) {
  return MapBytes(dst, src, to == CHARSET_WINDOWS_1250 ? kCsGroup_iso8859_2_to_win1250 : kCsGroup_win1250_to_iso8859_2);
}

// Three charsets give six directed tables. A source that is neither ISO-8859-5 nor Windows-1251 is
// taken as KOI8-R, and the target picks one of two tables, so equal source and target would
// wrongly remap the text and must not be passed.
int32_t Cs_ConvertCyrillic(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from) {
  const uint16_t* t;
  if (from == CHARSET_ISO_8859_5) t = to == CHARSET_WINDOWS_1251 ? kCsGroup_iso8859_5_to_win1251 : kCsGroup_iso8859_5_to_koi8r;
  else if (from == CHARSET_WINDOWS_1251) t = to == CHARSET_ISO_8859_5 ? kCsGroup_win1251_to_iso8859_5 : kCsGroup_win1251_to_koi8r;
  else t = to == CHARSET_ISO_8859_5 ? kCsGroup_koi8r_to_iso8859_5 : kCsGroup_koi8r_to_win1251;
  return MapBytes(dst, src, t);
}

int32_t Cs_ConvertGreek(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId) {
  return MapBytes(dst, src, to == CHARSET_WINDOWS_1253 ? kCsGroup_iso8859_7_to_win1253 : kCsGroup_win1253_to_iso8859_7);
}

int32_t Cs_ConvertArabic(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId) {
  return MapBytes(dst, src, to == CHARSET_WINDOWS_1256 ? kCsGroup_iso8859_6_to_win1256 : kCsGroup_win1256_to_iso8859_6);
}

int32_t Cs_ConvertVietnamese(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId) {
  return MapBytes(dst, src, to == CHARSET_WINDOWS_1258 ? kCsGroup_viscii_to_win1258 : kCsGroup_win1258_to_viscii);
}

// Both directions use one rule: bytes 0x80-0x9F are dropped and the others keep their value.
int32_t Cs_ConvertTurkish(uint8_t* dst, CsBytes* src, CharsetId, CharsetId) {
  return CopyUnlessDropped(dst, src, [](uint8_t b) { return b >= 0x80 && b <= 0x9F; });
}

// The two ISO Hebrew charsets share their byte values, so text between them is copied. When
// Windows-1255 is on either side, the bytes on which the charsets differ are dropped: 0xE0 passes,
// 0xC0 does not.
int32_t Cs_ConvertHebrew(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from) {
  if (to != CHARSET_WINDOWS_1255 && from != CHARSET_WINDOWS_1255) return Cs_CopyBytesConvert(dst, src, to, from);
  return CopyUnlessDropped(dst, src, [](uint8_t b) {
    return (b >= 0x80 && b <= 0x9F) || b == 0xA1 || b == 0xA4 || b == 0xBF || (b >= 0xC0 && b <= 0xDF);
  });
}

int32_t Cs_ConvertKorean(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from) {
  if (!dst) {
    // The bound is the number of characters times the widest character of the target. A row with
    // maxBytes 0 gives no bound, hence the error -5.
    int32_t most = Cs_Row(to)->value.maxBytes;
    if (most == 0) return -5;
    return Cs_CountChars(src->bytes, src->length, from) * most;
  }
  int32_t out = 0;
  // src->length is replaced by the count that the cell walk returns, so callers must read it
  // afterwards instead of assuming that the whole input was used.
  src->length = CsForEachCell(Cs_ScanOps(from)->scanChar, src->bytes, src->length, [&](const CharCell& cell) {
    // EUC-KR holds only pairs with both bytes in 0xA1-0xFE, so extension characters are dropped:
    // B0 A1 is copied, B0 41 is not. Towards the other charset each cell of one or two bytes is
    // kept.
    bool keep = to != CHARSET_EUC_KR || cell.length == 1 ||
                (cell.length == 2 && cell.bytes[0] >= 0xA1 && cell.bytes[0] <= 0xFE && cell.bytes[1] >= 0xA1 &&
                 cell.bytes[1] <= 0xFE);
    if (keep && cell.length <= 2) {
      CsCopyBytes(dst + out, cell.bytes, cell.length);
      out += cell.length;
    }
  });
  return out;
}

// Scans the whole text once per candidate and compares the scores. For B0 A1 B0 41, EUC-KR counts
// one point, two typical bytes and one invalid byte, then reads 0x41 as ASCII. The wider charset
// counts two typical and two other bytes and gets 1 + 10 points.
int32_t Cs_DetectKorean(const uint8_t* b, int32_t n, int32_t final, int32_t* confidence) {
  CsDetectCounters cand[2] = {{CHARSET_EUC_KR, 0, 0, 0, 0}, {CHARSET_KS_C_5601_1987, 0, 0, 0, 0}};
  int32_t scores[2];
  for (int32_t k = 0; k < 2; k++) {
    CsDetectCounters& c = cand[k];
    CsCharLengthFn len = Cs_ScanOps(c.id)->charLength;
    int32_t pos = 0;
    while (pos < n) {
      uint32_t cls = 0;
      int32_t l = len(b + pos, n - pos, &cls);
      // A character cut off at the end counts neither for nor against the candidate.
      if (l == 0) break;
      if (l < 0) {
        c.c4 += -l;
        pos += -l;
        continue;
      }
      if (cls == CS_CLASS_KSX1001) {
        c.c1 += 1;
        c.c2 += l;
      } else if (cls != CS_CLASS_ASCII) {
        c.c3 += l;
        // An extension character is strong evidence for the wider charset, so it weighs ten times
        // as much as a common one.
        if (c.id == CHARSET_KS_C_5601_1987 && cls == CS_CLASS_CP949_EXT) c.c1 += 10;
      }
      pos += l;
    }
    scores[k] = Cs_DetectScore(&c);
  }
  // A tie goes to EUC-KR, the narrower charset; text without extension characters can fit both
  // equally.
  int32_t best = scores[1] > scores[0] ? 1 : 0;
  // A score from 1 to 9 is accepted only when no more text will follow; until then -2 reports that
  // nothing is decided.
  if (scores[best] <= 0 || (scores[best] < 10 && !final)) return -2;
  const CsDetectCounters& w = cand[best];
  // The confidence is the percentage of valid double-byte text among the non-ASCII bytes counted:
  // 98 valid and 2 invalid bytes give 98. ASCII does not enter into it.
  if (confidence) {
    // In 64 bits: counts of a text of some 24 MB would overflow the product in 32.
    int64_t sum = int64_t{w.c2} + w.c3;
    *confidence = static_cast<int32_t>(sum * 100 / (sum + w.c4));
  }
  return w.id;
}

// Returns the number of bytes written, or the number that would be written when dst is null.
// *consumed can be less than length when the text ends inside a character, and the caller has to
// pass that tail again.
int32_t Cs_ConvertUnicodeGroup(const uint8_t* src, int32_t length, CharsetId srcId, uint8_t* dst, CharsetId to,
                               int32_t* consumed) {
  const CharsetCodec* from = Cs_Codec(srcId);
  const CharsetCodec* into = Cs_Codec(to);
  CsCellFn decode = from->toUcs2, encode = into->fromUcs2;
  // Without a decoder or an encoder no pivot is possible, so the valid source text is copied in
  // its own charset.
  if (!decode || !encode) {
    CsText t;
    CsText_Init(&t, src, length, srcId);
    return Cs_CopyValid(&t, consumed, dst);
  }
  const CharsetInfo* srcRow = Cs_Row(srcId);
  const CharsetInfo* toRow = Cs_Row(to);
  bool asciiBoth = !(srcRow->value.flags & CS_FLAG_NOT_ASCII) && !(toRow->value.flags & CS_FLAG_NOT_ASCII);
  int32_t prefix = 0;
  // When only measuring, the prefix stays 0 and the main loop counts these bytes instead.
  if (asciiBoth && dst) {
    // A NUL byte goes through the codecs, which drop it in most charsets: copied here, the output
    // would depend on where the text was cut into pieces.
    while (prefix < length && src[prefix] != 0 && src[prefix] < 0x80) {
      dst[prefix] = src[prefix];
      prefix++;
    }
  }
  // Bytes 0x01-0x7F decode to themselves and encode to themselves in every charset whose codec
  // this library holds and that keeps ASCII single bytes, so runs of them are copied directly.
  auto ownCodec = [](const CharsetInfo* row) {
    int32_t g = row->value.group;
    return g == CS_GROUP_WESTERN || g >= CS_GROUP_BALTIC;
  };
  bool copyAscii = asciiBoth && ownCodec(srcRow) && ownCodec(toRow);
  CsScanCharFn scan = Cs_ScanOps(srcId)->scanChar;
  const uint8_t* b = src + prefix;
  int32_t n = length - prefix;
  int32_t pos = 0, out = prefix;
  CharCell cell, u, o;
  bool utf8 = decode == Cs_Utf8ToUcs2;
  bool latin1 = encode == Cs_Ucs2ToLatin1;
  while (pos < n) {
    if (copyAscii && b[pos] != 0 && b[pos] < 0x80) {
      // Both helpers return the position where the run ends, so p - pos is its length whether or
      // not anything is written. A NUL is excluded by the test above and goes through the codecs.
      int32_t p = dst ? CsCopyAsciiRun(dst + out, b, pos, n) : CsSkipAsciiNoNul(b, pos, n);
      out += p - pos;
      pos = p;
      continue;
    }
    if (utf8) {
      // UTF-8 decodes straight to a UCS-2 cell: the same cell that Cs_Utf8ToUcs2 makes.
      uint32_t v = 0;
      int32_t l = CsUtf8Decode(b + pos, n - pos, &v);
      // An incomplete sequence stops the loop before pos moves, so its bytes are not reported as
      // consumed.
      if (l == 0) break;
      if (l < 0) {
        pos += -l;
        continue;
      }
      pos += l;
      // A UCS-2 cell holds a single 16-bit unit and no surrogate pairs are made, so U+1F600
      // consumes four bytes and writes none.
      if (v > 0xFFFF) continue;
      if (latin1) {
        // What Cs_Ucs2ToLatin1 gives: the code point as its byte, nothing above U+00FF.
        if (v <= 0xFF) {
          if (dst) dst[out] = static_cast<uint8_t>(v);
          out++;
        }
        continue;
      }
      u.charset = CHARSET_UCS2_BE;
      u.kind = 0;
      u.cls = (v >= 0xE000 && v <= 0xE8FF) ? CS_CLASS_UCS2_PRIVATE : v == 0xFEFF ? CS_CLASS_UCS2_BOM : CS_CLASS_UCS2;
      // The zero length makes the check after decoding discard the byte-order mark.
      u.length = v == 0xFEFF ? 0 : 2;
      CsPutUcs2(u.bytes, v, true);
    } else {
      // No ISO-2022 state is needed: ISO-2022-JP has no codec functions, so it has already left
      // through the copy above.
      scan(b + pos, n - pos, &cell, nullptr);
      if (cell.length == 0) break;
      if (cell.length < 0) {
        pos += -cell.length;
        continue;
      }
      pos += cell.length;
      decode(&cell, &u);
    }
    // Drops cells that the decoder could not map, together with byte-order marks.
    if (u.length <= 0) continue;
    encode(&u, &o);
    // A negative length means that the target lacks the character, and its source bytes still
    // count as consumed. A zero length passes on and adds nothing.
    if (o.length < 0) continue;
    if (dst) CsCopyBytes(dst + out, o.bytes, o.length);
    out += o.length;
  }
  *consumed = prefix + pos;
  return out;
}
