/*
 * Changes case, compares text across charsets, searches for substrings and sorts characters into
 * line-break classes, by scanning one character at a time into a CharCell and converting that
 * cell, mostly to UCS-2. A scanned length is positive for a character, negative for bytes to step
 * over and zero when the text ends inside a character, and the walks branch on that sign. The
 * matcher is a Knuth-Morris-Pratt search whose tables are indexed by pattern byte offset. Compile
 * must run before Find, and a CsMatchState carries a partial match from one piece of text to the
 * next. CsMatcher owns the table block but merely points at the pattern, so the pattern bytes must
 * outlive the searches.
 */
#include "foundation/charsets/cs_compare.h"

#include "foundation/charsets/cs_case.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_util.h"
#include "foundation/heap/mem.h"

namespace {

// Turns a scanned length into the number of bytes to advance, since malformed bytes are reported
// with a negative length.
inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Word characters are ASCII letters and digits; an underscore or an accented letter counts as a
// word boundary.
inline bool IsWordByte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// A character of two or more bytes is not a word character, even if it stands for an ASCII letter,
// as in UTF-16 text.
inline bool IsWordChar(const uint8_t* b, int32_t len) { return len == 1 && IsWordByte(b[0]); }

// Scans one character for the case and comparison walks.
inline void ScanOne(CharCell* cell, const uint8_t* b, int32_t n, CharsetId id, Iso2022State* state) {
  Cs_ScanOps(id)->scanChar(b, n, cell, state);
}

// The UCS-2 value of one character, or -1.
int32_t CharToUcs2(const uint8_t* bytes, int32_t length, CharsetId id, CharCell* cell) {
  if (length <= 0) return -1;
  Cs_ScanCell(cell, bytes, length, id);
  if (cell->length <= 0) return -1;
  // Besides a failed conversion, this turns away any result that is not exactly one two-byte unit,
  // so callers can treat the value as a single number from 0 to 0xFFFF.
  if (!Cs_CellToCharset(cell, CHARSET_UCS2_BE) || cell->length != 2) return -1;
  return static_cast<int32_t>(CsUcs2Value(cell->bytes, true));
}

// Writes the case-changed characters of a text (or counts their bytes without a destination).
int32_t ChangeCaseWalk(const CsText* text, int32_t* endPos, uint8_t* dst, int32_t upper) {
  CharsetId id = Cs_RowId(text->row);
  Iso2022State state;
  // Shift state is set up with the charset id for stateful charsets only; the others pass -1.
  Iso2022_InitState(&state, (text->row->value.flags & CS_FLAG_STATEFUL) ? id : -1);
  int32_t pos = 0, out = 0;
  CharCell cell;
  while (pos < text->length) {
    ScanOne(&cell, text->bytes + pos, text->length - pos, id, &state);
    // The text ends inside a character. The walk stops before it, and endPos tells the caller
    // where the unread bytes begin.
    if (cell.length == 0) break;
    // Malformed bytes are consumed but not written, so the output can be shorter than the input
    // even where no letter changes.
    if (cell.length < 0) {
      pos += -cell.length;
      continue;
    }
    // The source length is kept before the case change, because the change can alter cell.length
    // while pos must still advance by the bytes read.
    int32_t len = cell.length;
    Cs_CellChangeCase(&cell, upper);
    int32_t w = cell.length > 0 ? cell.length : 0;
    if (w > 8) w = 8;
    if (dst) CsCopyBytes(dst + out, cell.bytes, w);
    out += w;
    pos += len;
  }
  if (endPos) *endPos = pos;
  return out;
}

}  // namespace

// Works in place and may change the cell's length. Cells without a valid character and control
// cells stay as they are, ASCII cells change their first byte, and the rest go through the case
// tables.
void Cs_CellChangeCase(CharCell* cell, int32_t upper) {
  if (cell->length <= 0) return;
  if (cell->cls == CS_CLASS_ASCII) {
    cell->bytes[0] = upper ? CsAsciiUpper(cell->bytes[0]) : CsAsciiLower(cell->bytes[0]);
    return;
  }
  if (cell->cls == CS_CLASS_CONTROL) return;
  Cs_CaseMapCell(cell, upper);
}

int32_t CsText_ChangeCase(const CsText* text, int32_t* endPos, uint8_t* dst, int32_t upper) {
  // Measuring walks the text as well: a case change can lengthen a character (U+023A, 2 bytes in
  // UTF-8, lower-cases to U+2C65, 3 bytes), so the text length is no upper bound.
  return ChangeCaseWalk(text, endPos, dst, upper);
}

// Returns the byte count, and a null dst makes it a measuring pass. Since no end position is
// requested, the caller isn't told when an incomplete last character was left out.
int32_t Cs_ChangeCase(const uint8_t* bytes, int32_t length, uint8_t* dst, CharsetId id, int32_t upper) {
  CsText t;
  CsText_Init(&t, bytes, length, id);
  return CsText_ChangeCase(&t, nullptr, dst, upper);
}

uint32_t Cs_Ucs2ChangeCase(uint32_t value, int32_t upper) { return Cs_Ucs2CaseMap(value, upper); }

// Maps by way of UCS-2 and back. When either conversion fails, or the character has no other case,
// the code comes back unchanged, so the caller needs no error check.
uint32_t Cs_CodeChangeCase(uint32_t code, int32_t upper, CharsetId id) {
  int32_t v = Cs_CodeToUcs2(code, id);
  if (v < 0) return code;
  if (v < 128) {
    uint8_t b = static_cast<uint8_t>(v);
    uint8_t r = upper ? CsAsciiUpper(b) : CsAsciiLower(b);
    if (r == b) return code;
    int32_t back = Cs_Ucs2ToCode(r, id);
    return back < 0 ? code : static_cast<uint32_t>(back);
  }
  uint32_t m = Cs_Ucs2ChangeCase(static_cast<uint32_t>(v), upper);
  if (m < 128) return m;
  if (m == static_cast<uint32_t>(v)) return code;
  int32_t back = Cs_Ucs2ToCode(m, id);
  return back < 0 ? code : static_cast<uint32_t>(back);
}

// Compares the upper and lower mappings with each other rather than with the input, so the answer
// is the same for 'a' and 'A' (1), while '5' gives 0. Characters without a UCS-2 value give 0.
int32_t Cs_CaseDiffers(const uint8_t* bytes, int32_t length, CharsetId id) {
  CharCell cell;
  int32_t v = CharToUcs2(bytes, length, id, &cell);
  if (v < 0) return 0;
  return Cs_Ucs2ChangeCase(static_cast<uint32_t>(v), 1) != Cs_Ucs2ChangeCase(static_cast<uint32_t>(v), 0);
}

int32_t Cs_CompareCells(const CharCell* a, const CharCell* b, int32_t options) {
  // Conversion and case folding work on copies, so the caller's cells keep their charset and
  // bytes.
  CharCell x = *a, y = *b;
  if (options & CS_CMP_VIA_UCS2) {
    // A failed conversion reports -1 whichever side failed, so that result means "different" and
    // gives no dependable order.
    if (!Cs_CellToCharset(&x, CHARSET_UCS2_BE)) return -1;
    if (!Cs_CellToCharset(&y, CHARSET_UCS2_BE)) return -1;
  } else if (!Cs_CellToCharset(&y, x.charset)) {
    return -1;
  }
  if (x.length == 0 || y.length == 0) return 0;
  // Folding comes after the conversion, so both cells are lower-cased in the charset they are
  // compared in.
  if (options & CS_CMP_IGNORE_CASE) {
    Cs_CellChangeCase(&x, 0);
    Cs_CellChangeCase(&y, 0);
  }
  int32_t xl = Abs(x.length), yl = Abs(y.length);
  if (xl > 8) xl = 8;
  if (yl > 8) yl = 8;
  // Japanese cells compare as numbers built from their first two bytes, so a one-byte 0x41 sorts
  // before a two-byte 0x82A0 (65 - 33440 is negative). In other groups a shorter character sorts
  // before a longer one, whatever its bytes.
  if (Cs_Row(x.charset)->value.group == CS_GROUP_JAPANESE) {
    int32_t vx = xl >= 2 ? (x.bytes[0] << 8 | x.bytes[1]) : x.bytes[0];
    int32_t vy = yl >= 2 ? (y.bytes[0] << 8 | y.bytes[1]) : y.bytes[0];
    return vx - vy;
  }
  if (xl != yl) return xl - yl;
  for (int32_t i = 0; i < xl; i++)
    if (x.bytes[i] != y.bytes[i]) return x.bytes[i] - y.bytes[i];
  return 0;
}

int32_t Cs_CompareText(const uint8_t* a, int32_t an, CharsetId aId, const uint8_t* b, int32_t bn, CharsetId bId,
                       int32_t* matched, int32_t options) {
  // With CS_CMP_PREFIX, a text that merely runs on past the end of b counts as equal. Differences
  // found inside the common part return directly and bypass this.
  auto finish = [&](int32_t r) {
    if ((options & CS_CMP_PREFIX) && r > 0) r = 0;
    return r;
  };
  if (an <= 0 || bn <= 0) {
    if (matched) *matched = 0;
    return finish((an < 0 ? 0 : an) - (bn < 0 ? 0 : bn));
  }
  const CharsetInfo* ar = Cs_Row(aId);
  const CharsetInfo* br = Cs_Row(bId);
  bool stateful = (ar->value.flags | br->value.flags) & CS_FLAG_STATEFUL;
  // These texts are compared as plain bytes with no charset conversion. Stateful charsets can't
  // use the walk below, which scans each character without a shift state.
  if ((ar->value.fixedWidth == 1 && br->value.fixedWidth == 1) || stateful) {
    if (matched) *matched = an < bn ? an : bn;
    return Str_CompareCounted(reinterpret_cast<const char*>(a), an, reinterpret_cast<const char*>(b), bn,
                              options & (STR_COMPARE_NOCASE | STR_COMPARE_PREFIX_OK));
  }
  int32_t ap = 0, bp = 0, ac = 0, bc = 0;
  CharCell ca, cb;
  while (ap < an && bp < bn) {
    ScanOne(&ca, a + ap, an - ap, aId, nullptr);
    ScanOne(&cb, b + bp, bn - bp, bId, nullptr);
    if (ca.length == 0 || cb.length == 0) {
      // An incomplete character: the remaining bytes decide.
      int32_t r = Str_CompareCounted(reinterpret_cast<const char*>(a + ap), an - ap,
                                     reinterpret_cast<const char*>(b + bp), bn - bp, 0);
      if (matched) *matched = ac;
      return finish(r);
    }
    int32_t la = Abs(ca.length), lb = Abs(cb.length);
    // Valid characters are counted separately for each side. The counts are equal at the start of
    // every round, because a round that leaves them different returns.
    if (ca.length > 0) ac++;
    if (cb.length > 0) bc++;
    if (ca.length > 0 && cb.length > 0) {
      int32_t r = Cs_CompareCells(&ca, &cb, options & (CS_CMP_IGNORE_CASE | CS_CMP_VIA_UCS2));
      if (r != 0) {
        // ac already includes the character that differs, so the matched count is one less.
        if (matched) *matched = ac - 1;
        return r;
      }
    } else {
      // At least one side is malformed here, so raw bytes decide first and then the lengths. If
      // both agree, differing counts mean the same bytes are a character in one charset and
      // malformed in the other, which still counts as a difference.
      int32_t n = la < lb ? la : lb;
      for (int32_t i = 0; i < n; i++) {
        if (a[ap + i] != b[bp + i]) {
          if (matched) *matched = ac;
          return a[ap + i] - b[bp + i];
        }
      }
      if (la != lb) {
        if (matched) *matched = ac;
        return la - lb;
      }
      if (ac != bc) {
        if (matched) *matched = ac;
        return ac - bc;
      }
    }
    ap += la;
    bp += lb;
  }
  if (matched) *matched = ac;
  // At least one side is used up, so the sign tells which text has bytes left: "abc" against "ab"
  // gives 1 - 0 = 1, or 0 with CS_CMP_PREFIX.
  return finish((an - ap) - (bn - bp));
}

// Includes the no-break spaces U+00A0 and U+202F, so a nonzero result doesn't mean that a line may
// break there. Text that has no UCS-2 value gives 0.
int32_t Cs_IsSpaceChar(const uint8_t* bytes, int32_t length, CharsetId id) {
  CharCell cell;
  int32_t v = CharToUcs2(bytes, length, id, &cell);
  if (v < 0) return 0;
  return (v >= 0x09 && v <= 0x0D) || v == 0x20 || v == 0xA0 || v == 0x1680 || v == 0x180E ||
         (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F || v == 0x3000;
}

// Matcher.

int32_t Cs_MatcherInit(CsMatcher* m, int32_t n) {
  *m = CsMatcher{};
  // The matcher has just been zeroed, so Grow sees a null failure pointer and allocates a new
  // block. Calling Init on a matcher that already holds a block would lose it.
  return Cs_MatcherGrow(m, n);
}

// One block holds both tables, n + 1 entries each, so that offsets 0 to n are valid. For n = 3
// that is 32 bytes: failure takes the first four words and progress the next four. A new size
// moves progress within the block, so a partial match doesn't survive growth.
int32_t Cs_MatcherGrow(CsMatcher* m, int32_t n) {
  if (n < 0) return 0;
  int64_t size = (int64_t{n} + 1) * 8;
  // The size is computed in 64 bits and checked before it is narrowed for the allocator.
  if (size > INT32_MAX) return 0;
  void* block = m->failure ? Mem_Realloc(m->failure, static_cast<int32_t>(size))
                           : Mem_Alloc(static_cast<int32_t>(size));
  if (!block) return 0;
  m->failure = static_cast<int32_t*>(block);
  m->progress = m->failure + (n + 1);
  m->entries = n + 1;
  return 1;
}

// Progress lies inside the failure block and needs no free of its own. Zeroing the matcher makes a
// second call harmless and lets Grow start afresh.
void Cs_MatcherFree(CsMatcher* m) {
  if (m->failure) Mem_Free(m->failure);
  *m = CsMatcher{};
}

void Cs_MatchStateClear(CsMatchState* s) { *s = CsMatchState{}; }

namespace {

// An incomplete character at the end of the pattern takes all the remaining bytes, so the pattern
// walks still advance and end exactly at patternLength.
inline int32_t PatternCharLength(const CsMatcher* m, int32_t off) {
  int32_t len = Abs(Cs_CharLength(m->pattern + off, m->patternLength - off, m->patternId));
  return len == 0 ? m->patternLength - off : len;
}

// Pattern and text may be in different charsets, so characters are compared through UCS-2. Prefix
// matching is left out, so a result of 0 means equal.
inline int32_t CharOptions(const CsMatcher* m) {
  return CS_CMP_VIA_UCS2 | ((m->options & CS_MATCH_OPT_IGNORE_CASE) ? CS_CMP_IGNORE_CASE : 0);
}

// Falls back along the failure table: the partial match keeps its last `border` pattern bytes, and
// the progress table is rebased on the new start of the match.
// In whole-word mode a pattern that begins with a word character may not restart right after a
// word character, so the fallback goes on while the character before the border is one.
void FallBack(CsMatchState* s, const CsMatcher* m) {
  bool wordStart = (m->options & CS_MATCH_OPT_WHOLE_WORD) && (m->flags & CS_MATCH_BEGINS_WORD);
  for (;;) {
    int32_t q = s->patternOffset;
    int32_t f = m->failure[q];
    int32_t shift = q - f;  // pattern bytes dropped from the front
    // The base is read before the loop, which may overwrite that entry. Copying upwards works
    // because shift is at least 1 for a nonempty match. Pattern "abab" matched in UTF-16 text has
    // progress 0 2 4 6 8; with q = 4 and f = 2 the base is 4, the entries become 0 2 4, and
    // partialBytes is 4.
    int32_t base = m->progress[shift];
    for (int32_t j = 0; j <= f; j++) m->progress[j] = m->progress[shift + j] - base;
    s->patternOffset = f;
    s->partialBytes = m->progress[f];
    if (f == 0 || !wordStart) return;
    // The matched text before the border is the pattern's own text before `shift`.
    CsSpan before;
    Cs_CharBoundsBefore(m->pattern, 0, shift, m->patternId, &before);
    // Another round is needed when the border follows a word character. Whole word "aa" followed
    // by another 'a' falls back to offset 1, finds 'a' before the border, and goes on to 0.
    if (!IsWordChar(m->pattern + before.offset, before.length)) return;
  }
}

// The progress entries of a partial match at the start of a find, so that a piece that ends inside
// a character can leave the match as it was (fallbacks rebase the entries).
class ProgressSnapshot {
 public:
  ProgressSnapshot(const CsMatcher* m, int32_t offset) : count_(offset + 1) {
    // Up to 64 entries stay in the local array, so short partial matches cost no allocation.
    entries_ = count_ <= static_cast<int32_t>(sizeof(local_) / sizeof(local_[0]))
                   ? local_
                   : static_cast<int32_t*>(Mem_Alloc(count_ * static_cast<int32_t>(sizeof(int32_t))));
    if (entries_) for (int32_t i = 0; i < count_; i++) entries_[i] = m->progress[i];
  }
  ~ProgressSnapshot() {
    if (entries_ && entries_ != local_) Mem_Free(entries_);
  }
  void Restore(CsMatcher* m) const {
    if (entries_) for (int32_t i = 0; i < count_; i++) m->progress[i] = entries_[i];
  }

 private:
  int32_t local_[64];
  int32_t* entries_;
  int32_t count_;
};

}  // namespace

// Returns 0 only when the tables can't grow. A state with a partial match from an earlier pattern
// must be cleared, because its offset refers to the old tables.
int32_t Cs_MatcherCompile(CsMatcher* m, const uint8_t* pattern, int32_t length, CharsetId id, int32_t options) {
  if (length < 0) length = 0;
  if (m->entries < length + 1 && !Cs_MatcherGrow(m, length)) return 0;
  m->pattern = pattern;
  m->patternLength = length;
  m->patternId = id;
  m->options = options;
  Cs_DecodeContextInit(&m->decode, id);
  m->flags = 0;
  for (int32_t i = 0; i <= length; i++) m->failure[i] = 0;
  // Prefix function over characters: q walks the pattern, k is the border matched so far.
  int32_t k = 0;
  // The entry after the first character stays 0, as one character has no proper border. Starting q
  // there also keeps k behind q.
  int32_t q = length > 0 ? PatternCharLength(m, 0) : 0;
  int32_t opts = CharOptions(m);
  while (q < length) {
    int32_t ql = PatternCharLength(m, q);
    for (;;) {
      int32_t kl = PatternCharLength(m, k);
      // For "abab" the entries at offsets 1 to 4 become 0 0 1 2. On a mismatch k drops to the next
      // shorter border and the same character is tried again, until it matches or k is 0.
      if (Cs_CompareText(pattern + q, ql, id, pattern + k, kl, id, nullptr, opts) == 0) {
        k += kl;
        break;
      }
      if (k == 0) break;
      k = m->failure[k];
    }
    q += ql;
    m->failure[q] = k;
  }
  if (options & CS_MATCH_OPT_WHOLE_WORD && length > 0) {
    // Word boundaries are demanded only at an edge where the pattern has a word character; a
    // pattern such as "(x" may start right after a letter.
    if (IsWordChar(pattern, PatternCharLength(m, 0))) m->flags |= CS_MATCH_BEGINS_WORD;
    CsSpan last;
    Cs_CharBoundsBefore(pattern, 0, length, id, &last);
    if (IsWordChar(pattern + last.offset, last.length)) m->flags |= CS_MATCH_ENDS_WORD;
  }
  return 1;
}

// Returns 0 for a match, -5 when the piece is used up without one, and -1 when it ends inside a
// character. A match starts at endOffset - partialBytes, which is negative if it began in an
// earlier piece. When 0 comes with CS_MATCH_PENDING set, the next piece still has to confirm the
// match.
int32_t Cs_MatcherFind(CsMatchState* s, CsMatcher* m, const uint8_t* text, int32_t length, CharsetId textId) {
  // After a match partialBytes stays set for the caller to read, so it is cleared here, at the
  // start of the next search.
  if (s->patternOffset == 0 && !(s->flags & CS_MATCH_PENDING)) s->partialBytes = 0;
  const CsMatchState begin = *s;
  ProgressSnapshot saved(m, s->patternOffset);
  int32_t pos = 0;
  CharCell cell;
  auto textChar = [&](int32_t at) {
    ScanOne(&cell, text + at, length - at, textId, nullptr);
    return cell.length;
  };
  // A seeded search takes its first character as context alone: it sets whether a word character
  // precedes the text and can't be part of a match.
  if (s->flags & CS_MATCH_SEED) {
    if (length <= 0) return -5;
    int32_t len = textChar(0);
    if (len == 0) return -1;
    len = Abs(len);
    s->flags = (s->flags & ~(CS_MATCH_SEED | CS_MATCH_PREV_WORD)) | (IsWordChar(text, len) ? CS_MATCH_PREV_WORD : 0);
    pos = len;
  }
  bool whole = (m->options & CS_MATCH_OPT_WHOLE_WORD) != 0;
  int32_t n = m->patternLength;
  int32_t opts = CharOptions(m);
  if (s->flags & CS_MATCH_PENDING) {
    // A match ended at the end of the last piece: the first character here settles it.
    if (pos >= length) return -5;
    int32_t len = textChar(pos);
    if (len == 0) return -1;
    s->flags &= ~CS_MATCH_PENDING;
    // A character that can't continue a word confirms the match, which then ends at pos, before
    // this character. Otherwise the match is rejected, and the loop below reads the same character
    // again after the fallback.
    if (!IsWordChar(text + pos, Abs(len))) {
      s->endOffset = pos;
      s->patternOffset = 0;
      return 0;
    }
    FallBack(s, m);
  }
  while (pos < length) {
    int32_t len = textChar(pos);
    if (len == 0) {
      *s = begin;
      // State and progress go back to what they were on entry, so the caller has to pass this
      // whole piece again with more bytes, not just its tail.
      saved.Restore(m);
      return -1;
    }
    len = Abs(len);
    bool word = IsWordChar(text + pos, len);
    // No match may start right after a word character. With "cat" in "concat", the second 'c' is
    // skipped because 'n' comes before it.
    if (s->patternOffset == 0 && whole && (m->flags & CS_MATCH_BEGINS_WORD) && (s->flags & CS_MATCH_PREV_WORD)) {
      s->flags = (s->flags & ~CS_MATCH_PREV_WORD) | (word ? CS_MATCH_PREV_WORD : 0);
      pos += len;
      continue;
    }
    int32_t q = s->patternOffset;
    int32_t ql = PatternCharLength(m, q);
    if (n > 0 && Cs_CompareText(text + pos, len, textId, m->pattern + q, ql, m->patternId, nullptr, opts) == 0) {
      s->patternOffset = q + ql;
      s->partialBytes += len;
      // Text and pattern characters can differ in byte length, so the text bytes used up to each
      // pattern offset are recorded for FallBack.
      m->progress[s->patternOffset] = s->partialBytes;
      s->flags = (s->flags & ~CS_MATCH_PREV_WORD) | (word ? CS_MATCH_PREV_WORD : 0);
      pos += len;
      if (s->patternOffset < n) continue;
      s->endOffset = pos;
      if (whole && (m->flags & CS_MATCH_ENDS_WORD)) {
        if (pos >= length) {
          // patternOffset stays at the pattern's end while the match is pending, because FallBack
          // needs it there if the next character rejects the match.
          s->flags |= CS_MATCH_PENDING;
          return 0;
        }
        int32_t next = textChar(pos);
        if (next == 0) {
          s->flags |= CS_MATCH_PENDING;
          return 0;
        }
        // The word goes on, so this is no whole-word match. pos already stands after the match,
        // and the shorter border left by FallBack continues from there.
        if (IsWordChar(text + pos, Abs(next))) {
          FallBack(s, m);
          continue;
        }
      }
      // The match's text bytes stay in the state: it began partialBytes before its end.
      s->patternOffset = 0;
      return 0;
    }
    // The same text character is tried against the shorter border, so pos stays. Each fallback
    // lowers patternOffset, so the retries end.
    if (q != 0) {
      FallBack(s, m);
      continue;
    }
    s->flags = (s->flags & ~CS_MATCH_PREV_WORD) | (word ? CS_MATCH_PREV_WORD : 0);
    pos += len;
  }
  // A partial match stays in the state and in the progress table, so the next piece must be
  // searched with the same state and matcher.
  return -5;
}

// Line-break classes.
namespace {

// Both ends are inclusive.
struct Range {
  uint16_t lo, hi;
};

#define R(a, b) {0x##a, 0x##b}
const Range kStrict3[] = {R(00A2, 00A2), R(0300, 036F), R(0E31, 0E31), R(0E33, 0E3A), R(0E47, 0E4E),
                          R(FF61, FF61), R(FF63, FF65), R(FF67, FF70), R(FF9E, FF9F)};
const Range kStrict4[] = {R(00A3, 00A3), R(00A5, 00A5), R(FF62, FF62), R(FFE0, FFE1), R(FFE6, FFE6)};
// The gaps are deliberate to the lookup: U+3041, U+3043 and the other characters left out here are
// listed in kStrict6. The strict tables don't overlap, so a character gets the same class whatever
// order they are tested in.
const Range kStrict5[] = {R(3000, 3000), R(3003, 3004), R(3006, 3007), R(3012, 3013), R(3016, 3040),
                          R(3042, 3042), R(3044, 3044), R(3046, 3046), R(3048, 3048), R(304A, 3062),
                          R(3064, 3082), R(3084, 3084), R(3086, 3086), R(3088, 308D), R(308F, 309A),
                          R(309F, 30A0), R(30A2, 30A2), R(30A4, 30A4), R(30A6, 30A6), R(30A8, 30A8),
                          R(30AA, 30C2), R(30C4, 30E2), R(30E4, 30E4), R(30E6, 30E6), R(30E8, 30ED),
                          R(30EF, 30F4), R(30F7, 30FA), R(30FF, FAFF)};
const Range kStrict6[] = {R(00AD, 00AD), R(00B0, 00B0), R(2019, 2019), R(201D, 201D), R(2030, 2030),
                          R(2032, 2033), R(2103, 2103), R(3001, 3002), R(3005, 3005), R(3009, 3009),
                          R(300B, 300B), R(300D, 300D), R(300F, 300F), R(3011, 3011), R(3015, 3015),
                          R(3041, 3041), R(3043, 3043), R(3045, 3045), R(3047, 3047), R(3049, 3049),
                          R(3063, 3063), R(3083, 3083), R(3085, 3085), R(3087, 3087), R(308E, 308E),
                          R(309B, 309E), R(30A1, 30A1), R(30A3, 30A3), R(30A5, 30A5), R(30A7, 30A7),
                          R(30A9, 30A9), R(30C3, 30C3), R(30E3, 30E3), R(30E5, 30E5), R(30E7, 30E7),
                          R(30EE, 30EE), R(30F5, 30F6), R(30FB, 30FE), R(FF01, FF01), R(FF05, FF05),
                          R(FF09, FF09), R(FF0C, FF0C), R(FF0E, FF0E), R(FF1A, FF1B), R(FF1F, FF1F),
                          R(FF3D, FF3D), R(FF5D, FF5D)};
const Range kStrict7[] = {R(2018, 2018), R(201C, 201C), R(3008, 3008), R(300A, 300A), R(300C, 300C),
                          R(300E, 300E), R(3010, 3010), R(3014, 3014), R(FF04, FF04), R(FF08, FF08),
                          R(FF3B, FF3C), R(FF5B, FF5B), R(FFE5, FFE5)};
const Range kLoose3[] = {R(0300, 036F), R(0E31, 0E31), R(0E33, 0E3A), R(0E47, 0E4E), R(FF9E, FF9F)};
// Wide ranges without punctuation exceptions: U+3001 is CS_LB_BREAK_BOTH here, but
// CS_LB_CJK_NO_BREAK_BEFORE in strict mode.
const Range kLoose5[] = {R(0E80, FAFF), R(FF00, FF60), R(FFA0, FFFF)};
#undef R

template <size_t N>
bool InRanges(const Range (&ranges)[N], uint32_t v) {
  for (const Range& r : ranges)
    if (v >= r.lo && v <= r.hi) return true;
  return false;
}

}  // namespace

int32_t Cs_LineBreakClass(const uint8_t* bytes, int32_t length, CharsetId id, int32_t strict) {
  if (length <= 0) return CS_LB_ORDINARY;
  // The length check matters because a byte below 0x80 can begin a longer character, as 00 41 does
  // for 'A' in big-endian UTF-16.
  if (bytes[0] < 0x80 && Cs_CharLength(bytes, length, id) == 1) {
    uint8_t b = bytes[0];
    if (b == 0x20) return CS_LB_SPACE;
    if (!strict) return CS_LB_ORDINARY;
    switch (b) {
      case '(': case '[': case '{': case '\\': case '$': return CS_LB_NO_BREAK_AFTER;
      case ')': case ',': case ']': case '}': case '?': case '!': case '%': case ':': case ';': case '.':
        return CS_LB_NO_BREAK_BEFORE;
      default: return CS_LB_ORDINARY;
    }
  }
  CharCell cell;
  int32_t v = CharToUcs2(bytes, length, id, &cell);
  // Without a UCS-2 value the tables can't be used, so the byte length decides: UTF-8 and one-byte
  // characters are ordinary, while longer characters of other charsets allow a break on both
  // sides.
  if (v < 0) {
    int32_t len = Abs(Cs_CharLength(bytes, length, id));
    return (id == CHARSET_UTF_8 || len <= 1) ? CS_LB_ORDINARY : CS_LB_BREAK_BOTH;
  }
  uint32_t u = static_cast<uint32_t>(v);
  if (!strict) {
    if (InRanges(kLoose3, u)) return CS_LB_NO_BREAK_BEFORE;
    if (InRanges(kLoose5, u)) return CS_LB_BREAK_BOTH;
    return CS_LB_ORDINARY;
  }
  if (InRanges(kStrict3, u)) return CS_LB_NO_BREAK_BEFORE;
  if (InRanges(kStrict4, u)) return CS_LB_NO_BREAK_AFTER;
  if (InRanges(kStrict6, u)) return CS_LB_CJK_NO_BREAK_BEFORE;
  if (InRanges(kStrict7, u)) return CS_LB_CJK_NO_BREAK_AFTER;
  if (InRanges(kStrict5, u)) return CS_LB_BREAK_BOTH;
  return CS_LB_ORDINARY;
}
