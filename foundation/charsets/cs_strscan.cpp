/*
 * Looks for a character, a string or the members of a set in text of a given charset, and cuts the
 * text before the match off a StrScan as its token. The three searches choose among the same
 * routes: a stateful charset is not searched and the rest becomes the token, text and pattern
 * comparable byte for byte go to the Str_ scanners, and other text is walked by characters with
 * the pattern brought into its charset. Cs_ScanToString uses Cs_ScanToByte on a temporary scan to
 * find candidates. Counts are in characters, while remaining and tokenLength are in bytes.
 */
#include "foundation/charsets/cs_strscan.h"

#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_util.h"
#include "foundation/heap/mem.h"

namespace {

// SCAN_BEFORE wins if both mode bits are set, and SCAN_UPTO is the answer when neither is.
inline int32_t ModeOf(int32_t options) {
  if (options & CS_SCAN_MODE_BEFORE) return SCAN_BEFORE;
  if (options & CS_SCAN_MODE_THROUGH) return SCAN_THROUGH;
  return SCAN_UPTO;
}

inline int32_t OptionsOfMode(int32_t mode) {
  return mode == SCAN_BEFORE ? CS_SCAN_MODE_BEFORE : mode == SCAN_THROUGH ? CS_SCAN_MODE_THROUGH : 0;
}

inline const uint8_t* Cursor(const StrScan* s) { return reinterpret_cast<const uint8_t*>(s->cursor); }
// A negative remaining is read as empty, so the walks never see a negative length.
inline int32_t Remaining(const StrScan* s) { return s->remaining > 0 ? s->remaining : 0; }

// Group 0 and unknown charsets are searched byte for byte.
inline bool ByteScannable(CharsetId id) {
  int32_t g = Cs_Row(id)->value.group;
  return g == CS_GROUP_WESTERN || g == -1;
}

// Lets a pattern from a multibyte charset use the byte scanners when its characters are all plain
// ASCII. An empty pattern passes.
bool IsPrintableAscii(const uint8_t* b, int32_t n, CharsetId id) {
  CsText t;
  CsText_Init(&t, b, n, id);
  return CsText_IsPrintableAscii(&t) != 0;
}

// A NUL-terminated copy of a byte string for the byte scans; on the stack when it is short.
class CString {
 public:
  CString(const uint8_t* b, int32_t n) {
    // The strict comparison leaves room for the NUL: 127 bytes fit in the array, 128 go to the
    // heap.
    if (n < static_cast<int32_t>(sizeof(local_))) {
      text_ = local_;
    } else {
      block_ = static_cast<char*>(Mem_Alloc(n + 1));
      text_ = block_;
    }
    // When the allocation fails get() returns null, which the user must test before searching.
    if (!text_) return;
    CsCopyBytes(reinterpret_cast<uint8_t*>(text_), b, n);
    text_[n] = 0;
  }
  ~CString() {
    if (block_) Mem_Free(block_);
  }
  const char* get() const { return text_; }

 private:
  char local_[128];
  char* block_ = nullptr;
  // May point into this object's own array, so an instance must stay where it was built and not be
  // copied.
  char* text_ = nullptr;
};

// Reads the token, so it is right only after the search has set it.
inline int32_t TokenChars(const StrScan* s, CharsetId id) {
  return Cs_CountChars(reinterpret_cast<const uint8_t*>(s->tokenStart), s->tokenLength, id);
}

typedef int32_t (*ByteSearchFn)(StrScan* scan, const char* text, int32_t mode);

// Runs a byte search that takes a NUL-terminated text (a pattern or a set); the count is the
// characters of the token.
int32_t ByteSearch(StrScan* scan, CharsetId textId, const uint8_t* b, int32_t n, int32_t mode, int32_t* count,
                   ByteSearchFn search) {
  CString text(b, n);
  if (!text.get()) {
    // Without memory for the pattern the search ends as not found, with the rest of the text as
    // the token.
    Cs_ScanRest(scan, textId, mode, count);
    return 0;
  }
  int32_t found = search(scan, text.get(), mode);
  if (count) *count = TokenChars(scan, textId);
  return found;
}

// Walks the text one character at a time up to the first well-formed character for which stop
// holds, then sets the token and cursor by the mode; the count is the characters before it (plus
// the match itself in mode 2). Ill-formed units are passed over unless illFormedStops is set.
template <typename Stop>
int32_t WalkToCharacter(StrScan* scan, CharsetId textId, int32_t options, int32_t* count, bool illFormedStops,
                        Stop stop) {
  // Nothing in the scan changes until the walk is over; pos, chars and matchLength carry the
  // result to Str_ScanSetResult.
  int32_t mode = ModeOf(options);
  const uint8_t* b = Cursor(scan);
  int32_t n = Remaining(scan);
  CsScanCharFn scanChar = Cs_ScanOps(textId)->scanChar;
  int32_t pos = 0, chars = 0, found = 0, matchLength = 0;
  CharCell cell;
  while (pos < n) {
    // No ISO-2022 state is passed, so stateful charsets must be turned away before this walk, as
    // both callers do.
    scanChar(b + pos, n - pos, &cell, nullptr);
    if (cell.length == 0) {
      // An incomplete tail joins the token only on request, and is not added to chars either way;
      // otherwise the token ends in front of it.
      if (options & CS_SCAN_TAKE_INCOMPLETE) pos = n;
      break;
    }
    int32_t len = cell.length < 0 ? -cell.length : cell.length;
    // The predicate sees well-formed cells only. An ill-formed unit that stops the walk is
    // reported as found, with its own length as the match.
    if (cell.length > 0 ? stop(cell) : illFormedStops) {
      found = 1;
      matchLength = len;
      break;
    }
    pos += len;
    chars++;
  }
  Str_ScanSetResult(scan, scan->cursor + pos, n - pos, found, matchLength, mode);
  if (count) *count = chars + (found && mode == SCAN_THROUGH ? 1 : 0);
  return found;
}

}  // namespace

// The common way out for a search that can't match: the whole rest becomes the token whatever the
// mode. The count comes last because it reads the token just set.
void Cs_ScanRest(StrScan* scan, CharsetId id, int32_t mode, int32_t* count) {
  int32_t n = Remaining(scan);
  (void)mode;
  Str_ScanSetResult(scan, scan->cursor + n, 0, 0, 0, SCAN_BEFORE);
  if (count) *count = Cs_CountChars(reinterpret_cast<const uint8_t*>(scan->tokenStart), scan->tokenLength, id);
}

// Makes the next n characters or bytes the token and moves past them, taking fewer if the text
// ends. The result is in the other unit, as Cs_Measure gives it: bytes for characters, characters
// for bytes.
int32_t Cs_CursorAdvanceEx(StrScan* scan, int32_t n, CharsetId id, int32_t byChars) {
  CsText t;
  CsText_Init(&t, Cursor(scan), Remaining(scan), id);
  int32_t chars = 0, bytes = 0;
  int32_t r = Cs_Measure(&t, n, &chars, &bytes, byChars);
  scan->tokenStart = scan->cursor;
  scan->tokenLength = bytes;
  scan->cursor += bytes;
  scan->remaining -= bytes;
  return r;
}

int32_t Cs_CursorAdvance(StrScan* scan, int32_t n, CharsetId id) { return Cs_CursorAdvanceEx(scan, n, id, 1); }

// Moves as Cs_CursorAdvance does, but answers with the characters passed instead of the bytes.
int32_t Cs_CursorAdvanceChars(StrScan* scan, int32_t n, CharsetId id) {
  CsText t;
  CsText_Init(&t, Cursor(scan), Remaining(scan), id);
  int32_t chars = 0, bytes = 0;
  Cs_Measure(&t, n, &chars, &bytes, 1);
  scan->tokenStart = scan->cursor;
  scan->tokenLength = bytes;
  scan->cursor += bytes;
  scan->remaining -= bytes;
  return chars;
}

int32_t Cs_ScanToByte(StrScan* scan, CharsetId textId, const uint8_t* separator, int32_t separatorLength,
                      CharsetId separatorId, int32_t* count, int32_t options) {
  int32_t mode = ModeOf(options);
  bool ignoreCase = (options & CS_SCAN_IGNORE_CASE) != 0;
  const CharsetInfo* row = Cs_Row(textId);
  CharCell sep;
  // Only the first character of the separator counts; bytes after it are ignored.
  Cs_ScanCell(&sep, separator, separatorLength, separatorId);
  // Taken while the cell still holds the separator in its own charset, before the conversion on
  // the next line.
  bool sepAscii = sep.length == 1 && sep.cls == CS_CLASS_ASCII;
  // A separator that is empty, ill-formed or has no form in the text's charset can't occur in the
  // text, so the rest is taken without a search. The length is tested again because the conversion
  // works on the cell itself.
  if ((row->value.flags & CS_FLAG_STATEFUL) || sep.length <= 0 || !Cs_CellToCharset(&sep, textId) ||
      sep.length <= 0) {
    Cs_ScanRest(scan, textId, mode, count);
    return 0;
  }
  if (ByteScannable(textId) && (ByteScannable(separatorId) || sepAscii) && sep.length == 1) {
    int32_t found = ignoreCase ? Str_ScanToCharNoCase(scan, sep.bytes[0], mode) : Str_ScanToChar(scan, sep.bytes[0], mode);
    if (count) *count = TokenChars(scan, textId);
    return found;
  }
  // Character by character, so that a match never starts inside a multibyte character.
  int32_t cmp = ignoreCase ? CS_CMP_IGNORE_CASE : 0;
  return WalkToCharacter(scan, textId, options, count, false,
                         [&](const CharCell& cell) { return Cs_CompareCells(&cell, &sep, cmp) == 0; });
}

// Returns the number of characters counted, or -1 when the code is not found; a match at the very
// start can thus give 0 and still differ from a failure.
int32_t Cs_ScanToCharCode(StrScan* scan, uint32_t code, CharsetId id, int32_t mode, int32_t ignoreCase) {
  const CharsetInfo* row = Cs_Row(id);
  uint8_t bytes[4];
  int32_t n;
  // The 16-bit forms take their code unit, not the fewest bytes: a UTF-16 separator of one byte
  // would never scan as a whole character.
  int32_t width = row->value.fixedWidth > 1 ? row->value.fixedWidth : row->value.codeUnit;
  if (width > 1) {
    if (width > 4) width = 4;
    n = width;
    // The code is the two surrogates side by side, not a code point: 0xD83DDE00 becomes D8 3D DE
    // 00, the same packing as the bytes of a character read big-endian.
    if (width == 2 && code > 0xFFFF) n = 4;  // a UTF-16 pair
    for (int32_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(code >> (8 * (n - 1 - i)));
    bool le = id == CHARSET_UTF_16LE || id == CHARSET_UCS2_LE || id == CHARSET_UCS4_LE;
    if (le) {
      // Each code unit in little-endian order.
      for (int32_t u = 0; u < n; u += width > 2 ? 4 : 2) {
        int32_t w = width > 2 ? 4 : 2;
        for (int32_t i = 0; i < w / 2; i++) {
          uint8_t t = bytes[u + i];
          bytes[u + i] = bytes[u + w - 1 - i];
          bytes[u + w - 1 - i] = t;
        }
      }
    }
  } else {
    n = Cs_WriteCharCode(code, bytes);
  }
  int32_t count = 0;
  int32_t options = OptionsOfMode(mode) | (ignoreCase ? CS_SCAN_IGNORE_CASE : 0);
  return Cs_ScanToByte(scan, id, bytes, n, id, &count, options) ? count : -1;
}

int32_t Cs_ScanToString(StrScan* scan, CharsetId textId, const uint8_t* pattern, int32_t patternLength,
                        CharsetId patternId, int32_t* count, int32_t options) {
  int32_t mode = ModeOf(options);
  bool ignoreCase = (options & CS_SCAN_IGNORE_CASE) != 0;
  if (count) *count = 0;
  // An empty pattern is never found: the token is empty and the cursor stays.
  if (patternLength <= 0) {
    scan->tokenStart = scan->cursor;
    scan->tokenLength = 0;
    return 0;
  }
  if (Cs_Row(textId)->value.flags & CS_FLAG_STATEFUL) {
    Cs_ScanRest(scan, textId, mode, count);
    return 0;
  }
  if (ByteScannable(textId) &&
      (ByteScannable(patternId) || IsPrintableAscii(pattern, patternLength, patternId))) {
    return ByteSearch(scan, textId, pattern, patternLength, mode, count,
                      ignoreCase ? Str_ScanToStringNoCase : Str_ScanToString);
  }
  CsBytes pat;
  void* block = nullptr;
  CharCell first;
  // The order matters: first is filled only if the conversion gave some bytes, and its length is
  // read only after that. The block is freed on this path too, since a later test can fail after
  // it was allocated.
  if (!Cs_ToAsciiCompatible(&pat, pattern, patternLength, textId, patternId, &block) || pat.length == 0 ||
      Cs_ScanCell(&first, pat.bytes, pat.length, textId) == 0 || first.length <= 0) {
    if (block) Mem_Free(block);
    Cs_ScanRest(scan, textId, mode, count);
    return 0;
  }
  int32_t patternChars = Cs_CountChars(pat.bytes, pat.length, textId);
  const uint8_t* base = Cursor(scan);
  int32_t n = Remaining(scan);
  int32_t pos = 0, chars = 0, found = 0, matchLength = 0;
  int32_t cmp = CS_CMP_PREFIX | (ignoreCase ? CS_CMP_IGNORE_CASE : 0);
  while (pos < n) {
    // A temporary scan over the unread part, so the caller's scan keeps its cursor until the
    // outcome is known.
    StrScan sub;
    Str_ScanInit(&sub, reinterpret_cast<const char*>(base + pos), n - pos);
    int32_t before = 0;
    if (!Cs_ScanToByte(&sub, textId, first.bytes, first.length, textId, &before,
                       ignoreCase ? CS_SCAN_IGNORE_CASE : 0)) {
      // The pattern's first character doesn't occur again, so no match is possible and everything
      // left goes to the token.
      pos = n;
      chars += before;
      break;
    }
    pos += sub.tokenLength;
    chars += before;
    int32_t matched = 0;
    // matched must reach the full pattern, so that a comparison ending after fewer characters is
    // not taken for a match.
    if (Cs_CompareText(base + pos, n - pos, textId, pat.bytes, pat.length, textId, &matched, cmp) == 0 &&
        matched >= patternChars) {
      CsText rest;
      CsText_Init(&rest, base + pos, n - pos, textId);
      int32_t c = 0;
      // The match is measured in the text rather than taken from pat.length, because letters that
      // differ only in case may differ in bytes.
      Cs_Measure(&rest, patternChars, &c, &matchLength, 1);
      found = 1;
      break;
    }
    // Moves one character past the failed candidate, not past the whole pattern, so overlapping
    // starts are tried: AAB in AAAB fails at 0 and matches at 1. An incomplete character takes the
    // rest, which ends the loop.
    int32_t len = Cs_CharLength(base + pos, n - pos, textId);
    pos += len < 0 ? -len : (len == 0 ? n - pos : len);
    chars++;
  }
  if (block) Mem_Free(block);
  Str_ScanSetResult(scan, scan->cursor + pos, n - pos, found, matchLength, mode);
  if (count) *count = chars + (found && mode == SCAN_THROUGH ? patternChars : 0);
  return found;
}

// Takes the pattern to be in the text's own charset and reports only whether it was found; the
// count is dropped.
int32_t Cs_ScanToCStr(StrScan* scan, const char* pattern, CharsetId id, int32_t mode, int32_t ignoreCase) {
  int32_t count = 0;
  return Cs_ScanToString(scan, id, reinterpret_cast<const uint8_t*>(pattern), Str_Len(pattern), id, &count,
                         OptionsOfMode(mode) | (ignoreCase ? CS_SCAN_IGNORE_CASE : 0));
}

int32_t Cs_ScanSet(StrScan* scan, CharsetId textId, const uint8_t* set, int32_t setLength, CharsetId setId,
                   int32_t* count, int32_t options) {
  int32_t mode = ModeOf(options);
  // Set, the scan runs up to the first member of the set; clear, it runs over members up to the
  // first character outside it.
  bool toMember = (options & CS_SCAN_TO_MEMBER) != 0;
  bool ignoreCase = (options & CS_SCAN_IGNORE_CASE) != 0;
  if (Cs_Row(textId)->value.flags & CS_FLAG_STATEFUL) {
    Cs_ScanRest(scan, textId, mode, count);
    return 0;
  }
  if (ByteScannable(textId) && (ByteScannable(setId) || IsPrintableAscii(set, setLength, setId))) {
    return ByteSearch(scan, textId, set, setLength, mode, count, toMember ? Str_ScanToSet : Str_ScanWhileSet);
  }
  CsBytes members;
  void* block = nullptr;
  if (!Cs_ToAsciiCompatible(&members, set, setLength, textId, setId, &block)) {
    Cs_ScanRest(scan, textId, mode, count);
    return 0;
  }
  int32_t cmp = ignoreCase ? CS_CMP_IGNORE_CASE : 0;
  // Scanning while the characters belong to the set, an ill-formed unit ends the run.
  int32_t found = WalkToCharacter(scan, textId, options, count, !toMember, [&](const CharCell& cell) {
    bool isMember = false;
    CharCell member;
    // The set is rescanned for each character of the text, so the cost grows with the product of
    // both lengths.
    for (int32_t m = 0; m < members.length && !isMember;) {
      int32_t ml = Cs_ScanCell(&member, members.bytes + m, members.length - m, textId);
      if (ml == 0) break;
      // An ill-formed unit in the set matches nothing and is stepped over; an incomplete one ends
      // the set.
      if (member.length > 0 && Cs_CompareCells(&cell, &member, cmp) == 0) isMember = true;
      m += ml;
    }
    return isMember == toMember;
  });
  // Released only after the walk, because the predicate reads members throughout and they may lie
  // in this block.
  if (block) Mem_Free(block);
  return found;
}
