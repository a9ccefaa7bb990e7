/*
 * Folds the width of Japanese text in both directions. Towards half width, Shift_JIS or EUC-JP
 * bytes are scanned one character at a time into cells; EUC-JP cells pass through Shift_JIS, so
 * one set of rules serves both encodings. Towards full width, code points are mapped one to one,
 * which leaves voicing marks separate. Composing merges those, so it belongs after the folding:
 * 0xFF76 0xFF9E becomes 0x30AB 0x3099, then 0x30AC.
 */
#include "foundation/charsets/cs_width.h"

#include "foundation/charsets/cs_cjk.h"
#include "foundation/charsets/cs_tables_cjk.h"
#include "foundation/charsets/cs_util.h"

namespace {

inline bool In(uint32_t x, uint32_t lo, uint32_t hi) { return x >= lo && x <= hi; }

// Half-width forms of the Shift_JIS symbols 0x8140-0x8197 (0 = none).
const uint8_t kSymbolHalf[88] = {
    0x20, 0xA4, 0xA1, 0x2C, 0x2E, 0xA5, 0x3A, 0x3B, 0x3F, 0x21, 0xDE, 0xDF, 0, 0, 0, 0x5E,     // 8140
    0, 0x5F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0, 0, 0x2F, 0,                                    // 8150
    0x7E, 0, 0x7C, 0, 0, 0x60, 0x27, 0, 0x22, 0x28, 0x29, 0, 0, 0x5B, 0x5D, 0x7B,               // 8160
    0x7D, 0, 0, 0, 0, 0xA2, 0xA3, 0, 0, 0, 0, 0x2B, 0x2D, 0, 0, 0,                              // 8170
    0, 0x3D, 0, 0x3C, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5C,                                 // 8180
    0x24, 0, 0, 0x25, 0x23, 0x26, 0x2A, 0x40,                                                   // 8190
};

inline void Put(CharCell* out, uint32_t cls, int32_t len, uint32_t b0, uint32_t b1 = 0) {
  out->charset = CHARSET_SHIFT_JIS;
  out->cls = cls;
  out->kind = 0;
  out->length = len;
  out->bytes[0] = static_cast<uint8_t>(b0);
  out->bytes[1] = static_cast<uint8_t>(b1);
}

// The full-width form of a half-width katakana U+FF65-U+FF9F.
uint32_t FullKana(uint32_t c) {
  static const uint16_t kSmall[] = {0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3};
  if (c == 0xFF65) return 0x30FB;
  if (c == 0xFF66) return 0x30F2;
  if (In(c, 0xFF67, 0xFF6F)) return kSmall[c - 0xFF67];
  if (c == 0xFF70) return 0x30FC;
  // Small or voiced forms sit between the plain full-width kana, hence the step of 2: 0xFF76 gives
  // 0x30AB and 0xFF77 gives 0x30AD. The h-row below steps by 3, having both voiced and semi-voiced
  // forms.
  if (In(c, 0xFF71, 0xFF75)) return 0x30A2 + 2 * (c - 0xFF71);
  if (In(c, 0xFF76, 0xFF80)) return 0x30AB + 2 * (c - 0xFF76);
  if (c == 0xFF81) return 0x30C1;
  if (In(c, 0xFF82, 0xFF84)) return 0x30C4 + 2 * (c - 0xFF82);
  if (In(c, 0xFF85, 0xFF89)) return 0x30CA + (c - 0xFF85);
  if (In(c, 0xFF8A, 0xFF8E)) return 0x30CF + 3 * (c - 0xFF8A);
  if (In(c, 0xFF8F, 0xFF93)) return 0x30DE + (c - 0xFF8F);
  if (In(c, 0xFF94, 0xFF96)) return 0x30E4 + 2 * (c - 0xFF94);
  if (In(c, 0xFF97, 0xFF9B)) return 0x30E9 + (c - 0xFF97);
  if (c == 0xFF9C) return 0x30EF;
  if (c == 0xFF9D) return 0x30F3;
  if (c == 0xFF9E) return 0x3099;
  if (c == 0xFF9F) return 0x309A;
  return c;
}

uint32_t FoldOne(uint32_t c) {
  if (In(c, 0xFF65, 0xFF9F)) return FullKana(c);
  if (c == 0xFF0D) return 0x2D;
  if (In(c, 0xFF10, 0xFF19)) return c - 0xFF10 + 0x30;
  if (In(c, 0xFF41, 0xFF5A)) return c - 0xFF41 + 0x61;
  return c;
}

// The kana that the combining voiced (mark 0x3099) or semi-voiced (0x309A) mark composes with p
// into; 0 when it does not compose.
uint32_t Compose(uint32_t p, uint32_t mark) {
  // Both ranges start at a multiple of 3 and repeat plain, voiced, semi-voiced, so p % 3 == 0
  // picks the plain kana. 0x30CF is 12495, a multiple of 3: the marks give 0x30D0 and 0x30D1.
  bool hv = In(p, 0x306F, 0x307B) || In(p, 0x30CF, 0x30DB);  // the h-row
  if (mark == 0x309A) return hv && p % 3 == 0 ? p + 2 : 0;
  if (p == 0x309D) return 0x309E;
  if (p == 0x30FD) return 0x30FE;
  if (p == 0x30A6) return 0x30F4;
  // Plain kana are odd here; the small kana at 0x3063 and 0x30C3 shifts the parity, so the next
  // test wants even ones.
  if ((In(p, 0x304B, 0x3061) || In(p, 0x30AB, 0x30C1)) && (p & 1)) return p + 1;
  if ((In(p, 0x3064, 0x3068) || In(p, 0x30C4, 0x30C8)) && !(p & 1)) return p + 1;
  if (hv && p % 3 == 0) return p + 1;
  return 0;
}

}  // namespace

void Cs_SjisCellToHalfWidth(const CharCell* in, CharCell* out) {
  uint32_t cls = in->cls;
  if ((cls == CS_CLASS_CONTROL || cls == CS_CLASS_ASCII || cls == CS_CLASS_JIS_KATAKANA) && in->length == 1)
    return Put(out, cls, 1, in->bytes[0]);
  if (cls != CS_CLASS_JIS_DOUBLE || in->length != 2) return Put(out, 0, 0, 0);
  uint32_t lead = in->bytes[0], t = in->bytes[1];
  if (lead == 0x81 && In(t, 0x40, 0x97)) {
    // A zero entry falls through to the last line, which keeps the double-byte character.
    uint32_t h = kSymbolHalf[t - 0x40];
    if (h) return Put(out, h < 0x80 ? uint32_t{CS_CLASS_ASCII} : uint32_t{CS_CLASS_JIS_KATAKANA}, 1, h);
  } else if (lead == 0x82) {
    // One offset serves digits and capitals: 0x4F gives 0x30 and 0x60 gives 0x41.
    if (In(t, 0x4F, 0x58) || In(t, 0x60, 0x79)) return Put(out, CS_CLASS_ASCII, 1, t - 0x1F);
    if (In(t, 0x81, 0x9A)) return Put(out, CS_CLASS_ASCII, 1, t - 0x20);
  } else if (lead == 0x83 && In(t, 0x40, 0x97)) {
    uint32_t k = kCsSjisKatakanaHalf[t - 0x40];
    // A voiced kana needs two half-width bytes: the base from the low eight bits, then the mark
    // that the flag selects.
    if (k & 0x100) return Put(out, CS_CLASS_JIS_KATAKANA, 2, k & 0xFF, 0xDE);
    if (k & 0x200) return Put(out, CS_CLASS_JIS_KATAKANA, 2, k & 0xFF, 0xDF);
    if (k) return Put(out, CS_CLASS_JIS_KATAKANA, 1, k);
  }
  Put(out, CS_CLASS_JIS_DOUBLE, 2, lead, t);
}

// There is no capacity argument, so dst must hold the whole result. In EUC-JP that can be longer
// than the source, as a voiced kana becomes four bytes. A sizing call with a null dst overwrites
// src->length too, so set it again before converting.
int32_t Cs_JapaneseToHalfWidth(uint8_t* dst, CsBytes* src, int32_t mode) {
  if (src->length < 1) {
    src->length = 0;
    return 0;
  }
  if (mode != CS_HALF_WIDTH_SJIS && mode != CS_HALF_WIDTH_EUC_JP) {
    src->length = 0;
    return 0;
  }
  const uint8_t* b = src->bytes;
  int32_t n = src->length;
  int32_t pos = 0, out = 0;
  auto emit = [&](const uint8_t* bytes, int32_t len) {
    if (dst) CsCopyBytes(dst + out, bytes, len);
    out += len;
  };
  CharCell cell, sjis, half;
  while (pos < n) {
    if (mode == CS_HALF_WIDTH_SJIS) {
      Cs_SjisScanChar(b + pos, n - pos, &cell, nullptr);
    } else {
      Cs_EucJpScanChar(b + pos, n - pos, &cell, nullptr);
    }
    int32_t len = cell.length;
    // Length 0 stops the conversion with the bytes from pos on unconsumed; a negative length skips
    // that many bytes without output.
    if (len == 0) break;
    if (len < 0) {
      pos += -len;
      continue;
    }
    pos += len;
    if (mode == CS_HALF_WIDTH_SJIS) {
      sjis = cell;
    } else {
      Cs_EucJpCellToSjis(&cell, &sjis);
    }
    Cs_SjisCellToHalfWidth(&sjis, &half);
    if (half.length <= 0) continue;
    if (mode == CS_HALF_WIDTH_SJIS) {
      emit(half.bytes, half.length);
    } else if (half.cls == CS_CLASS_JIS_KATAKANA) {
      // Each half-width byte (a kana and its voicing mark) is its own EUC-JP character.
      for (int32_t i = 0; i < half.length; i++) {
        const uint8_t pair[2] = {0x8E, half.bytes[i]};
        emit(pair, 2);
      }
    } else {
      CharCell euc;
      Cs_SjisCellToEucJp(&half, &euc);
      if (euc.length > 0) emit(euc.bytes, euc.length);
    }
  }
  src->length = pos;
  return out;
}

int32_t Cs_FoldKanaWidth(int32_t count, uint32_t* codes, int32_t* outCount, uint32_t* out) {
  if (count < 0) count = 0;
  // Applied until a pass changes nothing; the output of one pass never folds again, so the loop
  // ends after the second pass at most.
  for (;;) {
    bool changed = false;
    for (int32_t i = 0; i < count; i++) {
      out[i] = FoldOne(codes[i]);
      if (out[i] != codes[i]) changed = true;
    }
    if (!changed) break;
    // Without this copy the next pass would find the same differences and the loop would not end.
    for (int32_t i = 0; i < count; i++) codes[i] = out[i];
  }
  *outCount = count;
  return 0;
}

int32_t Cs_ComposeKanaVoicing(int32_t count, const uint32_t* codes, int32_t* outCount, uint32_t* out) {
  if (count < 1) {
    *outCount = 0;
    return 0;
  }
  int32_t n = 0;
  out[n++] = codes[0];
  for (int32_t i = 1; i < count; i++) {
    uint32_t c = codes[i];
    // Looks at the preceding source code point, not the output, so a second mark after a composed
    // pair meets a mark, does not compose and is kept.
    uint32_t composed = (c == 0x3099 || c == 0x309A) ? Compose(codes[i - 1], c) : 0;
    if (composed) out[n - 1] = composed;
    else out[n++] = c;
  }
  *outCount = n;
  return 0;
}
