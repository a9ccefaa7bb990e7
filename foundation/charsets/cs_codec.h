// The codec table (each charset to and from UCS-2 cells), the scanners of the single-byte and the
// Chinese and Korean charsets, the single-byte encoders, the direct conversions inside script
// groups, Korean detection, and the codec-driven conversion used beside the Unicode group.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"

const CharsetCodec* Cs_Codec(CharsetId id);
// Replaces each id with the decoding (first) and encoding (second) id of its row.
void Cs_CodecById(CharsetId* decodingId, CharsetId* encodingId);
// The charset of the UCS-2 cells through which codec conversions pivot (38).
CharsetId Cs_PivotCharsetId();
inline CharsetId Cs_CodecTable() { return Cs_PivotCharsetId(); }

// Converts through the two charsets' codecs; consumed receives the source bytes used.
int32_t Cs_ConvertUnicodeGroup(const uint8_t* src, int32_t length, CharsetId srcId, uint8_t* dst, CharsetId to,
                               int32_t* consumed);

// Convert slots of the script groups (called for two different charsets of one group).
int32_t Cs_ConvertLatinGroup(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertKorean(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_CopyBytesConvert(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertBaltic(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertCentralEuropean(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertCyrillic(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertGreek(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertTurkish(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertArabic(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertHebrew(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);
int32_t Cs_ConvertVietnamese(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from);

int32_t Cs_DetectKorean(const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence);

// Scanners of the single-byte charsets.
int32_t Cs_SingleByteCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
int32_t Cs_VisciiCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls);
void Cs_VisciiScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);

// Scanners of the Chinese and Korean charsets.
#define CS_DECLARE_SCANNER(name)                                                    \
  int32_t Cs_##name##CharLength(const uint8_t* bytes, int32_t length, uint32_t* cls); \
  void Cs_##name##ScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State* state);
CS_DECLARE_SCANNER(Gb2312)
CS_DECLARE_SCANNER(Gbk)
CS_DECLARE_SCANNER(Gb18030)
CS_DECLARE_SCANNER(Big5)
CS_DECLARE_SCANNER(Big5Hkscs)
CS_DECLARE_SCANNER(EucKr)
CS_DECLARE_SCANNER(Ksc5601)
#undef CS_DECLARE_SCANNER
// Whether a KS X 1001 cell is assigned.
int32_t Cs_KsxAssigned(uint8_t lead, uint8_t trail);

// Encoders (UCS-2 cell to a charset's cell) of the single-byte charsets.
void Cs_Ucs2ToLatin1(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToLatin9(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1252(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_2(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_3(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_4(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_5(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_6(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_7(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_8(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToIso8859_10(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1250(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1251(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1253(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1254(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1255(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1256(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1257(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin1258(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToWin874(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToKoi8r(const CharCell* cell, CharCell* out);
void Cs_Ucs2ToViscii(const CharCell* cell, CharCell* out);
