/*
 * Decides where each character of a byte string ends, and builds iteration, counting, measuring,
 * copying and searching on that decision. Length functions share one signed answer: positive for a
 * well-formed character, 0 when the bytes run out too early to tell, negative for an ill-formed
 * unit whose absolute value is how many bytes to pass over. Scan functions put the same answer
 * into a CharCell. Cs_IterInit must run before the other iterator calls, because it copies the
 * charset's facts into the CsIter; stateless charsets then use DecideLength, stateful ones
 * scanChar with the ISO-2022 state kept in the iterator. The last part maps ISO-2022 escapes to
 * cell class and kind and back, and characters to integer codes.
 */
#include "foundation/charsets/cs_scan.h"

#include <climits>
#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_tables.h"
#include "foundation/charsets/cs_util.h"

namespace {

inline bool IsCont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Meant for bytes below 0x80, which callers test first; 0x7F falls in the control class together
// with 0x00 to 0x1F.
inline uint32_t LowClass(uint8_t b) {
  return (b >= 0x20 && b <= 0x7E) ? CS_CLASS_ASCII : CS_CLASS_CONTROL;
}

// Shared by the UTF-16 and UCS-2 forms. The byte order is settled once by picking hi and lo, and
// with pairs false a surrogate is just another two-byte unit.
int32_t Utf16Length(const uint8_t* b, int32_t n, uint32_t* cls, bool be, bool pairs) {
  if (n < 2) {
    *cls = CS_CLASS_UCS2;
    return 0;
  }
  uint8_t hi = be ? b[0] : b[1];
  uint8_t lo = be ? b[1] : b[0];
  if (pairs && hi >= 0xD8 && hi <= 0xDB) {
    *cls = CS_CLASS_UTF16_PAIR;
    // A high surrogate with its partner still to come is incomplete, not ill-formed, even though
    // two bytes are present.
    if (n < 4) return 0;
    uint8_t hi2 = be ? b[2] : b[3];
    // Only the high half is passed over, so the unit that failed to complete the pair is examined
    // again as a character of its own. D8 3D 00 41 in big-endian order gives -2, then 00 41 gives
    // 2.
    if (hi2 < 0xDC || hi2 > 0xDF) return -2;
    return 4;
  }
  if (hi == 0xFE && lo == 0xFF) {
    *cls = CS_CLASS_UCS2_BOM;
    // A byte order mark is reported as ill-formed wherever it stands, which is how Cs_CopyValid
    // comes to drop it; the class tells it apart from damage.
    return -2;
  }
  *cls = (hi >= 0xE0 && hi <= 0xE8) ? CS_CLASS_UCS2_PRIVATE : CS_CLASS_UCS2;
  return 2;
}

int32_t Ucs4Length(const uint8_t* b, int32_t n, uint32_t* cls, bool be) {
  *cls = CS_CLASS_UCS4;
  if (n < 4) return 0;
  uint32_t v = CsUcs4Value(b, be);
  if (v == 0xFEFF) {
    *cls = CS_CLASS_UCS4_BOM;
    return -4;
  }
  // The private class applies to values below 0x10000 alone: 0x0000E123 has third = 0xE1 and gets
  // it, 0x0001E123 does not.
  if ((v >> 16) == 0) {
    uint32_t third = (v >> 8) & 0xFF;
    if (third >= 0xE0 && third <= 0xE8) *cls = CS_CLASS_UCS4_PRIVATE;
  }
  return 4;
}

// The per-character length decision shared by every stateless walk.
inline int32_t DecideLength(const uint8_t* b, int32_t n, int32_t ascii, uint32_t lead, uint32_t trail,
                            CsCharLengthFn charLength, uint32_t* cls) {
  if (n <= 0) return 0;
  // The ASCII test comes first so that a low byte never reaches the pair tables or the length
  // function. It is skipped for charsets whose low bytes are not characters by themselves, such as
  // the two-byte forms.
  if (ascii && b[0] < 0x80) {
    *cls = LowClass(b[0]);
    return 1;
  }
  // A table-driven pair returns without setting cls, so callers start it at 0. A lead byte with no
  // byte after it, or with a wrong one, is left for charLength to judge.
  if (lead && n >= 2 && (kCsByteClass[b[0]] & lead) && (kCsByteClass[b[1]] & trail)) return 2;
  if (charLength) return charLength(b, n, cls);
  return 1;
}

// Copies the row's and the operation table's facts into the iterator, so that the loops need no
// lookup per character.
inline void IterFacts(CsIter* it, const CharsetInfo* row, CharsetId id) {
  const CharsetScanOps* ops = Cs_ScanOps(id);
  it->stateless = (row->value.flags & CS_FLAG_STATEFUL) ? 0 : 1;
  it->ascii = (row->value.flags & CS_FLAG_NOT_ASCII) ? 0 : 1;
  it->leadClass = row->value.leadClass;
  it->trailClass = row->value.trailClass;
  it->charLength = ops->charLength;
  it->scanChar = ops->scanChar;
}

// Length of the character at the iterator's position, found without moving.
inline int32_t IterFindLength(CsIter* it) {
  const CsText* t = it->text;
  // At the end of the text DecideLength answers 0 for n <= 0, so this branch needs no bounds test
  // of its own.
  if (it->stateless) {
    uint32_t cls = 0;
    int32_t len = DecideLength(t->bytes + it->pos, t->length - it->pos, it->ascii, it->leadClass,
                               it->trailClass, it->charLength, &cls);
    it->cls = cls;
    return len;
  }
  if (it->pos >= t->length) return 0;
  // The iterator's own iso state is handed over, so that shifts can carry from one character to
  // the next.
  it->scanChar(t->bytes + it->pos, t->length - it->pos, &it->cell, &it->iso);
  it->cls = it->cell.cls;
  return it->cell.length;
}

}  // namespace

// Keeps the pointer, not a copy, so the bytes must outlive the CsText. A count of -1 means not
// counted yet.
void CsText_Init(CsText* text, const uint8_t* bytes, int32_t length, CharsetId id) {
  text->bytes = bytes;
  text->length = length;
  text->count = -1;
  text->row = Cs_Row(id);
}

void Cs_ScanSingleByte(const uint8_t* bytes, int32_t length, CharCell* cell, CharsetId id) {
  if (length <= 0) {
    CsFillCell(cell, bytes, 0, 0, CS_CLASS_HIGH_NONE, id);
    return;
  }
  uint32_t cls = bytes[0] < 0x80 ? LowClass(bytes[0]) : CS_CLASS_HIGH_NONE;
  CsFillCell(cell, bytes, length, 1, cls, id);
}

// Leaves cls untouched on empty input, as Cs_Utf8CharLength does, so a caller that reads the class
// must set it beforehand.
int32_t Cs_DefaultCharLength(const uint8_t* bytes, int32_t length, uint32_t* cls) {
  if (length <= 0) return 0;
  *cls = bytes[0] < 0x80 ? LowClass(bytes[0]) : CS_CLASS_HIGH_NONE;
  return 1;
}

void Cs_DefaultScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State*) {
  Cs_ScanSingleByte(bytes, length, cell, -1);
}

// Accepts sequences of up to six bytes, not just four. A negative answer covers the bytes that
// were good before the failing one, so the walk resumes at the byte that broke the sequence: E2 41
// gives -1, and 41 is then read as a letter.
int32_t Cs_Utf8CharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  if (n <= 0) return 0;
  uint8_t b0 = b[0];
  if (b0 < 0x80) {
    *cls = LowClass(b0);
    return 1;
  }
  *cls = CS_CLASS_UTF8_SEQ;
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    if (n < 2) return 0;
    if (!IsCont(b[1])) return -1;
    // C0 and C1 could only spell values below 0x80, which have a one-byte form, so the whole pair
    // is refused as overlong.
    return b0 >= 0xC2 ? 2 : -2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (n < 2) return 0;
    // The second byte is judged before the third is asked for, so a sequence already broken is not
    // mistaken for an incomplete one: E2 41 at the end of the text gives -1, not 0.
    if (!IsCont(b[1])) return -1;
    if (n < 3) return 0;
    if (!IsCont(b[2])) return -2;
    if (b0 == 0xE0 && b[1] < 0xA0) return -3;
    // The byte order mark EF BB BF is well-formed but answered as -3, so copying leaves it out.
    if (b0 == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      *cls = CS_CLASS_UTF8_BOM;
      return -3;
    }
    return 3;
  }
  int32_t len;
  uint8_t minSecond;
  if (b0 >= 0xF0 && b0 <= 0xF7) {
    len = 4;
    // The least second byte that is not overlong. F0 8F BF BF would spell 0xFFFF, which fits in
    // three bytes; 0x8F < 0x90 makes the answer -4. The limits for F8 and FC below follow the same
    // reasoning.
    minSecond = b0 == 0xF0 ? 0x90 : 0x80;
  } else if (b0 >= 0xF8 && b0 <= 0xFB) {
    len = 5;
    minSecond = b0 == 0xF8 ? 0x88 : 0x80;
  } else if (b0 >= 0xFC && b0 <= 0xFD) {
    len = 6;
    minSecond = b0 == 0xFC ? 0x84 : 0x80;
  } else {
    // A continuation byte with no lead before it, or FE or FF: one byte is passed over.
    return -1;
  }
  for (int32_t k = 1; k < len; k++) {
    // Length is tested before the byte is read. F0 9F 41 passes k = 1 and fails at k = 2, giving
    // -2; F0 9F alone gives 0.
    if (n <= k) return 0;
    if (!IsCont(b[k])) return -k;
  }
  if (b[1] < minSecond) return -len;
  return len;
}

void Cs_Utf8ScanChar(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State*) {
  uint32_t cls = CS_CLASS_UTF8_SEQ;
  int32_t len = Cs_Utf8CharLength(bytes, length, &cls);
  CsFillCell(cell, bytes, length, len, cls, CHARSET_UTF_8);
}

int32_t Cs_Utf16BeCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  return Utf16Length(b, n, cls, true, true);
}
int32_t Cs_Utf16LeCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  return Utf16Length(b, n, cls, false, true);
}
int32_t Cs_Ucs2BeCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  return Utf16Length(b, n, cls, true, false);
}
int32_t Cs_Ucs2LeCharLength(const uint8_t* b, int32_t n, uint32_t* cls) {
  return Utf16Length(b, n, cls, false, false);
}
int32_t Cs_Ucs4BeCharLength(const uint8_t* b, int32_t n, uint32_t* cls) { return Ucs4Length(b, n, cls, true); }
int32_t Cs_Ucs4LeCharLength(const uint8_t* b, int32_t n, uint32_t* cls) { return Ucs4Length(b, n, cls, false); }

// Makes a scanChar function out of a length function. The state parameter has no name because
// these forms keep none between characters.
#define CS_SCAN_WITH(fn, lengthFn, id)                                                    \
  void fn(const uint8_t* bytes, int32_t length, CharCell* cell, Iso2022State*) {          \
    uint32_t cls = 0;                                                                     \
    int32_t len = lengthFn(bytes, length, &cls);                                          \
    CsFillCell(cell, bytes, length, len, cls, id);                                          \
  }
CS_SCAN_WITH(Cs_Utf16BeScanChar, Cs_Utf16BeCharLength, CHARSET_UTF_16BE)
CS_SCAN_WITH(Cs_Utf16LeScanChar, Cs_Utf16LeCharLength, CHARSET_UTF_16LE)
CS_SCAN_WITH(Cs_Ucs2ScanChar, Cs_Ucs2BeCharLength, CHARSET_UCS2_BE)
CS_SCAN_WITH(Cs_Ucs2LeScanChar, Cs_Ucs2LeCharLength, CHARSET_UCS2_LE)
CS_SCAN_WITH(Cs_Ucs4BeScanChar, Cs_Ucs4BeCharLength, CHARSET_UCS4_BE)
CS_SCAN_WITH(Cs_Ucs4LeScanChar, Cs_Ucs4LeCharLength, CHARSET_UCS4_LE)
#undef CS_SCAN_WITH

int32_t Cs_CharLength(const uint8_t* bytes, int32_t length, CharsetId id) {
  // Keeps the sign of the answer, so a caller that steps by it must turn a negative length round
  // and handle 0 itself, or it will move backwards or loop forever.
  const CharsetInfo* row = Cs_Row(id);
  uint32_t cls = 0;
  return DecideLength(bytes, length, (row->value.flags & CS_FLAG_NOT_ASCII) ? 0 : 1, row->value.leadClass,
                      row->value.trailClass, Cs_ScanOps(id)->charLength, &cls);
}

void Cs_IterInit(const CsText* text, CsIter* iter) {
  iter->text = text;
  iter->pos = 0;
  iter->index = 0;
  // curLen is the cached length of the character at pos: -1 is not known yet, 0 is no whole
  // character left.
  iter->curLen = -1;
  iter->cls = 0;
  iter->cell = CharCell{};
  CharsetId id = Cs_RowId(text->row);
  IterFacts(iter, text->row, id);
  // An id of -1 leaves the state all zero, which is enough for a charset that never reads it.
  Iso2022_InitState(&iter->iso, iter->stateless ? -1 : id);
}

// Fills the cell without moving. The absolute length is cached in curLen so that a following
// Cs_IterNext moves without scanning again; the sign survives only in cell.length.
void Cs_IterDecode(CsIter* iter) {
  const CsText* t = iter->text;
  iter->scanChar(t->bytes + iter->pos, t->length - iter->pos, &iter->cell, iter->stateless ? nullptr : &iter->iso);
  iter->cls = iter->cell.cls;
  int32_t len = iter->cell.length;
  iter->curLen = len < 0 ? -len : len;
}

// Moves over one character and returns 0. It returns -2 when no whole character is left and -8
// when strict meets an ill-formed unit; in both cases pos and index stay put. When not strict, an
// ill-formed unit counts as one character.
int32_t Cs_IterNext(CsIter* iter, int32_t strict) {
  if (iter->curLen < 0) {
    int32_t len = IterFindLength(iter);
    if (len < 0) {
      if (strict) return -8;
      len = -len;
    }
    iter->curLen = len;
  }
  if (iter->curLen == 0) return -2;
  iter->pos += iter->curLen;
  iter->index++;
  // The cached length belongs to the old position and must be forgotten after each move.
  iter->curLen = -1;
  return 0;
}

// Moves by n characters, or by n bytes when byChars is 0, and returns the codes of Cs_IterNext;
// done receives the amount covered in the same unit as n. When stepping by bytes, a character
// begun before the limit is taken whole, so done can exceed n: UTF-8 characters of 2 and 3 bytes
// with n = 3 give done = 5. The fixed-width path rounds down instead.
int32_t Cs_IterAdvance(CsIter* iter, int32_t n, int32_t* done, int32_t byChars, int32_t strict) {
  int32_t w = iter->text->row->value.fixedWidth;
  // Fixed-width text needs only arithmetic, and its bytes are not read. With w = 2, 7 bytes left
  // and 10 characters wanted, want is 20, clipped to 7; rest is 1, moved is 6, done is 3 and the
  // result is -2.
  if (w > 0) {
    // 64 bits are needed because CsText_CountChars asks for INT32_MAX characters, which times w
    // overflows 32.
    int64_t want = byChars ? int64_t{n} * w : n;
    int64_t remain = iter->text->length - iter->pos;
    bool clipped = want > remain;
    if (clipped) want = remain;
    int64_t rest = want % w;
    int64_t moved = want - rest;
    iter->pos += static_cast<int32_t>(moved);
    iter->index += static_cast<int32_t>(moved / w);
    iter->curLen = -1;
    if (done) *done = static_cast<int32_t>(byChars ? moved / w : moved);
    // An advance cut short by the end answers -2 as the stepping path below does, not only one
    // that leaves part of a character unread.
    return (rest != 0 || clipped) ? -2 : 0;
  }
  int32_t count = 0;
  int32_t result = 0;
  // A length already cached, by Cs_IterDecode or by an earlier stop at the end, sends the call to
  // the stepping loop below, which honours it.
  if (iter->stateless && iter->curLen == -1) {
    // The per-character decision inline, with runs of ASCII taken a word at a time.
    const uint8_t* b = iter->text->bytes;
    int32_t len = iter->text->length;
    int32_t pos = iter->pos, index = iter->index;
    while (count < n) {
      if (iter->ascii) {
        // The smaller of what is left and what is wanted is found by subtraction, since pos + n
        // could overflow when n is INT32_MAX. An ASCII byte is one character and one byte, so the
        // limit holds for both units.
        int32_t limit = pos + (len - pos < n - count ? len - pos : n - count);
        int32_t p = CsSkipAscii(b, pos, limit);
        count += p - pos;
        index += p - pos;
        pos = p;
        if (count >= n) break;
      }
      uint32_t cls = 0;
      int32_t l = DecideLength(b + pos, len - pos, iter->ascii, iter->leadClass, iter->trailClass, iter->charLength,
                               &cls);
      if (l < 0) {
        if (strict) {
          result = -8;
          break;
        }
        l = -l;
      }
      if (l == 0) {
        result = -2;
        break;
      }
      pos += l;
      index++;
      count += byChars ? 1 : l;
    }
    iter->pos = pos;
    iter->index = index;
    // Leaves the iterator as Cs_IterNext would: 0 records that no whole character follows, so the
    // next call answers -2 without deciding again.
    iter->curLen = result == -2 ? 0 : -1;
    if (done) *done = count;
    return result;
  }
  while (count < n) {
    int32_t start = iter->pos;
    int32_t r = Cs_IterNext(iter, strict);
    if (r < 0) {
      result = r;
      break;
    }
    count += byChars ? 1 : iter->pos - start;
  }
  if (done) *done = count;
  return result;
}

int32_t CsText_CountChars(CsText* text) {
  // The count is kept in the text, so a caller that changes bytes or length must call CsText_Init
  // again.
  if (text->count >= 0) return text->count;
  CsIter it;
  Cs_IterInit(text, &it);
  int32_t done = 0;
  // INT32_MAX can't cut the count short, as a character takes at least one byte. Ill-formed units
  // count as one each and an incomplete tail not at all: UTF-8 41 FF E2 82 counts 2.
  Cs_IterAdvance(&it, INT32_MAX, &done, 1, 0);
  text->count = done;
  return done;
}

int32_t Cs_CountChars(const uint8_t* bytes, int32_t length, CharsetId id) {
  CsText t;
  CsText_Init(&t, bytes, length, id);
  return CsText_CountChars(&t);
}

// Answers in the unit that was not asked for: bytes covered for n characters, characters covered
// for n bytes. Either out pointer may be null.
int32_t Cs_Measure(const CsText* text, int32_t n, int32_t* chars, int32_t* bytes, int32_t byChars) {
  CsIter it;
  Cs_IterInit(text, &it);
  int32_t done = 0;
  Cs_IterAdvance(&it, n, &done, byChars, 0);
  if (chars) *chars = it.index;
  if (bytes) *bytes = it.pos;
  return byChars ? it.pos : it.index;
}

// Strict stepping over the full byte length stops before the first ill-formed or incomplete
// character, so the result is the length of the valid prefix.
int32_t CsText_MeasureValid(const CsText* text, int32_t* chars) {
  CsIter it;
  Cs_IterInit(text, &it);
  int32_t done = 0;
  Cs_IterAdvance(&it, text->length, &done, 0, 1);
  if (chars) *chars = it.index;
  return it.pos;
}

int32_t Cs_MeasureValid(const uint8_t* bytes, int32_t length, int32_t* chars, CharsetId id) {
  CsText t;
  CsText_Init(&t, bytes, length, id);
  return CsText_MeasureValid(&t, chars);
}

// Drops ill-formed units and goes on after them. With no dst it answers text->length, an upper
// bound found without looking at the bytes, so a buffer of that size suffices. An incomplete tail
// is not copied, and consumed then stays below the length, letting the caller keep the tail for
// later.
int32_t Cs_CopyValid(const CsText* text, int32_t* consumed, uint8_t* dst) {
  if (!dst) {
    if (consumed) *consumed = text->length;
    return text->length;
  }
  CsIter it;
  Cs_IterInit(text, &it);
  int32_t out = 0;
  const uint8_t* b = text->bytes;
  for (;;) {
    int32_t len = IterFindLength(&it);
    if (len == 0) break;
    if (len > 0) {
      // Copy the whole run of well-formed characters at once.
      int32_t start = it.pos;
      it.pos += len;
      const bool asciiSingle = it.stateless && it.ascii;
      while (it.pos < text->length) {
        if (asciiSingle) {
          // Bytes below 0x80 are characters of one byte here: a run of them is passed over eight
          // at a time.
          uint64_t word;
          // memcpy reads the word at any alignment, and the mask tests the top bit of all eight
          // bytes at once, so byte order doesn't matter. The loop below finishes the last bytes
          // singly.
          while (it.pos + 8 <= text->length &&
                 (std::memcpy(&word, b + it.pos, 8), (word & 0x8080808080808080ull) == 0))
            it.pos += 8;
          while (it.pos < text->length && b[it.pos] < 0x80) it.pos++;
          if (it.pos >= text->length) break;
        }
        int32_t next = IterFindLength(&it);
        // The run ends in front of the unit that failed, which the outer loop then decides again,
        // to skip it or to stop.
        if (next <= 0) break;
        it.pos += next;
      }
      CsCopyBytes(dst + out, b + start, it.pos - start);
      out += it.pos - start;
    } else {
      it.pos += -len;
    }
  }
  if (consumed) *consumed = it.pos;
  return out;
}

int32_t Cs_CopySameCharset(uint8_t* dst, CsBytes* src, CharsetId id) {
  if (!dst) return src->length;
  CsText t;
  CsText_Init(&t, src->bytes, src->length, id);
  int32_t consumed = 0;
  int32_t n = Cs_CopyValid(&t, &consumed, dst);
  // The length becomes the bytes read, not the bytes written; the two differ when ill-formed units
  // were dropped. A null dst leaves src unchanged.
  src->length = consumed;
  return n;
}

// Empty text answers 1. An ill-formed or incomplete character, or a control, ends the check with
// 0.
int32_t CsText_IsPrintableAscii(const CsText* text) {
  CsIter it;
  Cs_IterInit(text, &it);
  while (it.pos < text->length) {
    Cs_IterDecode(&it);
    if (it.cell.length <= 0 || it.cell.cls != CS_CLASS_ASCII) return 0;
    it.pos += it.cell.length;
  }
  return 1;
}

// Returns the byte offset just past the character the predicate accepted, because pos moves before
// the predicate is asked. Ill-formed units never reach the predicate: strict stops before them,
// otherwise they are skipped.
int32_t Cs_ScanUntil(const CsText* text, CsCellPredicate predicate, void* context, int32_t strict) {
  CsIter it;
  Cs_IterInit(text, &it);
  while (it.pos < text->length) {
    Cs_IterDecode(&it);
    int32_t len = it.cell.length;
    if (len == 0) break;
    if (len < 0) {
      if (strict) break;
      it.pos += -len;
      continue;
    }
    it.pos += len;
    if (predicate(&it.cell, context)) break;
  }
  return it.pos;
}

// Finds the last character of the range that begins at start; the offset in out counts from base,
// not from start. An empty range returns 0 with an empty span at start.
int32_t Cs_CharBoundsBefore(const uint8_t* base, int32_t start, int32_t length, CharsetId id, CsSpan* out) {
  out->offset = start;
  out->length = 0;
  if (length <= 0) return 0;
  int32_t end = start + length;
  if (id == CHARSET_UTF_8) {
    // Steps back over at most five continuation bytes, enough for a six-byte sequence. For 41 E2
    // 82 AC with start 0, p goes 3, 2, 1, giving offset 1 and length 3.
    int32_t p = end - 1;
    while (p > start && IsCont(base[p]) && end - p < 6) p--;
    out->offset = p;
    out->length = end - p;
    return 1;
  }
  const CharsetInfo* row = Cs_Row(id);
  int32_t ascii = (row->value.flags & CS_FLAG_NOT_ASCII) ? 0 : 1;
  CsCharLengthFn fn = Cs_ScanOps(id)->charLength;
  // Elsewhere a byte may serve as lead or trail, so its role is known only by walking forward from
  // start; the last span written is the answer.
  int32_t p = start;
  while (p < end) {
    uint32_t cls = 0;
    int32_t len = DecideLength(base + p, end - p, ascii, row->value.leadClass, row->value.trailClass, fn, &cls);
    if (len < 0) len = -len;
    // An incomplete tail counts as the last character, which also guarantees that the loop ends.
    if (len == 0) len = end - p;
    out->offset = p;
    out->length = len;
    p += len;
  }
  return 1;
}

int32_t Cs_ScanCell(CharCell* cell, const uint8_t* bytes, int32_t length, CharsetId id) {
  const CharsetInfo* row = Cs_Row(id);
  Iso2022State state;
  Iso2022_InitState(&state, (row->value.flags & CS_FLAG_STATEFUL) ? id : -1);
  Cs_ScanOps(id)->scanChar(bytes, length, cell, &state);
  // The cell keeps the sign, so callers must look at cell->length to tell a good character from an
  // ill-formed one.
  return cell->length < 0 ? -cell->length : cell->length;
}

void Iso2022_InitState(Iso2022State* state, CharsetId id) {
  for (int32_t& w : state->words) w = 0;
  if (id == CHARSET_ISO_2022_JP) state->words[3] = 2;
}

// Bytes that begin a shift or escape go to Iso2022_ScanEscape; all others form cells of one byte,
// classed by range alone.
void Iso2022_ScanChar(const uint8_t* bytes, int32_t length, CharCell* cell) {
  if (length <= 0) {
    CsFillCell(cell, bytes, 0, 0, 0, CHARSET_ISO_2022_JP);
    return;
  }
  uint8_t b = bytes[0];
  if (b == 0x1B || b == 0x0E || b == 0x0F || b == 0x8E || b == 0x8F) {
    Iso2022_ScanEscape(bytes, length, cell);
    return;
  }
  uint32_t cls;
  if (b >= 0xA0) cls = CS_CLASS_HIGH;
  else if (b >= 0x80) cls = CS_CLASS_C1;
  else if (b < 0x20) cls = CS_CLASS_CONTROL;
  else cls = CS_CLASS_ISO2022_TEXT;
  CsFillCell(cell, bytes, length, 1, cls, CHARSET_ISO_2022_JP);
}

namespace {

// The register class (6..9 = G0..G3) of an intermediate byte, 0 when unknown.
uint32_t RegisterClass(uint8_t i) {
  switch (i) {
    case '(': return 6;
    // In ISO 2022 '-', '.' and '/' designate 96-character sets to G1, G2 and G3; G0 has no such
    // form.
    case ')': case '-': return 7;
    case '*': case '.': return 8;
    case '+': case '/': return 9;
    default: return 0;
  }
}

}  // namespace

// Needs at least one byte, and takes a first byte that is none of the shifts for ESC. The class is
// the number of the shift, or 6 to 9 for a designation to G0 to G3, with kind naming the set.
// Class 0 is also used for failures, so the length must be checked first.
void Iso2022_ScanEscape(const uint8_t* bytes, int32_t length, CharCell* cell) {
  uint8_t b = bytes[0];
  auto set = [&](uint32_t cls, int32_t kind, int32_t len) {
    CsFillCell(cell, bytes, length, len, cls, CHARSET_ISO_2022_JP);
    cell->kind = kind;
  };
  if (b == 0x0E) return set(1, 0, 1);
  if (b == 0x0F) return set(0, 0, 1);
  if (b == 0x8E || b == 0x8F) return set(8, 0, 1);
  if (length < 2) return set(0, 0, 0);
  uint8_t c = bytes[1];
  switch (c) {
    case '"': return set(4, 0, 2);
    case 'n': return set(2, 0, 2);
    case 'o': return set(3, 0, 2);
    case 'N': return set(7, 0, 2);
    case 'O': return set(9, 0, 2);
    case '}': return set(5, 0, 2);
    case '|': return set(6, 0, 2);
    default: break;
  }
  if (c == '$') {
    if (length < 3) return set(0, 0, 0);
    uint8_t f = bytes[2];
    // With no intermediate byte the set goes to G0: ESC $ B gives class 6, kind 4, length 3.
    if (f < 0x20 || f > 0x2F) return set(6, f == '@' ? 3 : f == 'B' ? 4 : 0, 3);
    uint32_t cls = RegisterClass(f);
    // Passes over ESC and '$' but not the unknown intermediate, which is scanned next as text.
    if (!cls) return set(0, 0, -2);
    if (length < 4) return set(cls, 0, 0);
    uint8_t f2 = bytes[3];
    int32_t kind = (f >= 0x2C) ? 0 : f2 == '@' ? 3 : f2 == 'B' ? 4 : 0;
    return set(cls, kind, 4);
  }
  if (c >= 0x20 && c <= 0x2F) {
    uint32_t cls = RegisterClass(c);
    if (!cls) return set(0, 0, -1);
    if (length < 3) return set(cls, 0, 0);
    uint8_t f = bytes[2];
    // ESC ( J gives class 6, kind 1, length 3. A final byte without a number here gives kind 0,
    // the same as 'B'.
    int32_t kind = (c >= 0x2C || f == 'B') ? 0 : f == 'I' ? 2 : f == 'J' ? 1 : 0;
    return set(cls, kind, 3);
  }
  set(0, 0, -1);
}

// The reverse of Iso2022_ScanEscape: writes the bytes for the cell's class and kind over
// cell->bytes and sets the length, which is 0 when nothing matches.
void Iso2022_BuildEscape(CharCell* cell) {
  uint8_t* o = cell->bytes;
  int32_t n = 0;
  if (cell->cls >= 6 && cell->cls <= 9) {
    int32_t g = static_cast<int32_t>(cell->cls) - 6;
    int32_t set = cell->kind;
    bool wide = set == 3 || set == 4;
    uint8_t f = set == 1 ? 'J' : set == 2 ? 'I' : set == 3 ? '@' : 'B';
    static const uint8_t kInter[4] = {'(', ')', '*', '+'};
    o[n++] = 0x1B;
    if (wide) {
      o[n++] = '$';
      // G0 takes the short form for wide sets: kind 4 gives ESC $ B for class 6, but ESC $ ) B for
      // class 7.
      if (g > 0) o[n++] = kInter[g];
    } else {
      o[n++] = kInter[g];
    }
    o[n++] = f;
  } else if (cell->cls == 10) {
    switch (cell->kind) {
      case 0: o[n++] = 0x0F; break;
      case 1: o[n++] = 0x0E; break;
      case 8: o[n++] = 0x8E; break;
      case 10: o[n++] = 0x8F; break;
      default: {
        static const uint8_t kSecond[10] = {0, 0, 'n', 'o', '"', '}', '|', 'N', 0, 'O'};
        if (cell->kind >= 2 && cell->kind <= 9 && kSecond[cell->kind]) {
          o[n++] = 0x1B;
          o[n++] = kSecond[cell->kind];
        }
      }
    }
  }
  cell->length = n;
}

// Must run before Cs_ReadCharCode, and again when the charset changes.
void Cs_DecodeContextInit(CsDecodeContext* ctx, CharsetId id) {
  const CharsetInfo* row = Cs_Row(id);
  ctx->ascii = (row->value.flags & CS_FLAG_NOT_ASCII) ? 0 : 1;
  ctx->leadClass = row->value.leadClass;
  ctx->trailClass = row->value.trailClass;
  ctx->charLength = Cs_ScanOps(id)->charLength;
  ctx->cls = 0;
}

// Returns the signed length while the code holds at most the first three bytes, so the caller must
// step by the length, not by the size of the code. UTF-8 E2 82 AC gives 0xE282AC and 3; an
// incomplete character gives code 0 and 0.
int32_t Cs_ReadCharCode(uint32_t* code, const uint8_t* bytes, int32_t length, CsDecodeContext* ctx) {
  uint32_t cls = 0;
  int32_t len = DecideLength(bytes, length, ctx->ascii, ctx->leadClass, ctx->trailClass, ctx->charLength, &cls);
  ctx->cls = cls;
  int32_t n = len < 0 ? -len : len;
  if (n > 3) n = 3;
  if (n > length) n = length;
  uint32_t v = 0;
  for (int32_t i = 0; i < n; i++) v = v << 8 | bytes[i];
  *code = v;
  return len;
}

// Writes the fewest bytes that hold the code, up to three, so leading zero bytes are lost: 0x0041
// becomes the single byte 41. Cs_ScanToCharCode therefore builds wide units itself.
int32_t Cs_WriteCharCode(uint32_t code, uint8_t* out) {
  if (code < 0x100) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  }
  if (code < 0x10000) {
    out[0] = static_cast<uint8_t>(code >> 8);
    out[1] = static_cast<uint8_t>(code);
    return 2;
  }
  out[0] = static_cast<uint8_t>(code >> 16);
  out[1] = static_cast<uint8_t>(code >> 8);
  out[2] = static_cast<uint8_t>(code);
  return 3;
}
