// The header field scanner.
#include "net/header_lexer.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(uint8_t c) { return c < 0x20 || c == 0x7F; }
bool IsSpecial(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\': case '"':
    case '.': case '[': case ']':
      return true;
    default:
      return false;
  }
}
bool IsAtomByte(char c, uint32_t options) {
  uint8_t b = static_cast<uint8_t>(c);
  if (IsControl(b) || c == ' ' || IsSpecial(c)) return false;
  return !((options & HDR_OPT_HIGH_ENDS) && b >= 0x80);
}

int32_t More(int32_t final) { return final ? HDR_NO_MATCH : HDR_MORE; }

void Advance(StrScanQuoted* scan, int32_t n) {
  scan->scan.cursor += n;
  scan->scan.remaining -= n;
}

void Restore(StrScanQuoted* scan, const char* at, const char* end) {
  scan->scan.cursor = at;
  scan->scan.remaining = static_cast<int32_t>(end - at);
}

const char* End(const StrScanQuoted* scan) { return scan->scan.cursor + scan->scan.remaining; }

// The line break at `at` when it folds (a blank or tab follows it): its length; 0 when it does not
// fold or is no line break; -1 when undecided for lack of input.
int32_t FoldAt(const StrScanQuoted* scan, int32_t final, uint32_t options) {
  int32_t lb = Hdr_LineBreakAt(scan, final, options);
  if (lb == -2) return -1;
  if (lb <= 0) return 0;
  if (scan->scan.remaining == lb) return final ? 0 : -1;
  return IsBlank(scan->scan.cursor[lb]) ? lb : 0;
}

// Atoms (one, or joined by single dots): the bytes taken.
int32_t TakeAtoms(StrScanQuoted* scan, uint32_t options, bool dotted) {
  const char* start = scan->scan.cursor;
  for (;;) {
    int32_t n = 0;
    while (n < scan->scan.remaining) {
      char c = scan->scan.cursor[n];
      if (!IsAtomByte(c, options)) break;
      if ((dotted || (options & HDR_OPT_URL_LIKE)) && (c == '?' || c == '=')) break;
      if (dotted && c == '/') break;
      if ((options & HDR_OPT_URL_LIKE) && c == '&') break;
      n++;
    }
    if (n == 0) break;
    Advance(scan, n);
    if (!dotted || scan->scan.remaining < 2 || scan->scan.cursor[0] != '.' ||
        !IsAtomByte(scan->scan.cursor[1], options))
      break;
    Advance(scan, 1);
  }
  return static_cast<int32_t>(scan->scan.cursor - start);
}

}  // namespace

int32_t Hdr_LineBreakAt(const StrScanQuoted* scan, int32_t final, uint32_t options) {
  if (scan->scan.remaining <= 0) return final ? -9 : -2;
  const char c = scan->scan.cursor[0];
  if (c == '\r') {
    if (scan->scan.remaining >= 2 && scan->scan.cursor[1] == '\n') return 2;
    // Only a CR that ends the input waits for more: with any other byte after it, it is a lone CR
    // already, and waiting for the end of the stream would hold back the rest.
    if (scan->scan.remaining == 1 && !final) return -2;
  } else if (c != '\n') {
    return 0;
  }
  return (options & HDR_OPT_STRICT_BREAKS) ? -8 : 1;
}

int32_t Hdr_SkipFoldingSpace(StrScanQuoted* scan, int32_t final, uint32_t options) {
  while (scan->scan.remaining > 0) {
    if (IsBlank(scan->scan.cursor[0])) {
      Advance(scan, 1);
      continue;
    }
    int32_t fold = FoldAt(scan, final, options);
    if (fold < 0) return HDR_MORE;
    if (fold == 0) break;
    Advance(scan, fold);
  }
  return HDR_DONE;
}

int32_t Hdr_SkipCfws(StrScanQuoted* scan, int32_t final, uint32_t options) {
  if (options & HDR_OPT_URL_LIKE) return HDR_DONE;
  for (;;) {
    int32_t r = Hdr_SkipFoldingSpace(scan, final, options);
    if (r != HDR_DONE) return r;
    if (scan->scan.remaining == 0 || scan->scan.cursor[0] != '(') return HDR_DONE;
    r = Hdr_ScanBracketed(scan, final, options, HDR_COMMENT);
    if (r != HDR_DONE) return r;
  }
}

int32_t Hdr_ScanBracketBody(StrScanQuoted* scan, int32_t final, uint32_t options, int32_t kind) {
  const char* start = scan->scan.cursor;
  int32_t depth = 0;
  for (;;) {
    scan->scan.tokenStart = start;
    scan->scan.tokenLength = static_cast<int32_t>(scan->scan.cursor - start);
    if (scan->scan.remaining == 0) return kind == HDR_UNSTRUCTURED && final ? HDR_DONE : More(final);
    const char c = scan->scan.cursor[0];
    // A backslash quotes the next byte, but never a line break: the value or item still ends (or
    // folds) there, and the break stays out of the token.
    if (c == '\\' && (scan->scan.remaining < 2 || (scan->scan.cursor[1] != '\r' && scan->scan.cursor[1] != '\n'))) {
      if (scan->scan.remaining < 2) return More(final);
      Advance(scan, 2);
      continue;
    }
    if (c == '\r' || c == '\n') {
      int32_t fold = FoldAt(scan, final, options);
      if (fold < 0) return HDR_MORE;
      if (fold > 0) {
        Advance(scan, fold);
        continue;
      }
      // The logical line ends here: an unstructured value is complete, an open item is not.
      return kind == HDR_UNSTRUCTURED ? HDR_DONE : HDR_NO_MATCH;
    }
    if (kind == HDR_QUOTED && c == '"') return HDR_DONE;
    if (kind == HDR_LITERAL) {
      if (c == ']') return HDR_DONE;
      if (c == '[') return HDR_NO_MATCH;
    }
    if (kind == HDR_COMMENT) {
      if (c == ')') {
        if (depth == 0) return HDR_DONE;
        depth--;
      } else if (c == '(') {
        depth++;
      }
    }
    Advance(scan, 1);
  }
}

int32_t Hdr_ScanBracketed(StrScanQuoted* scan, int32_t final, uint32_t options, int32_t allowed) {
  const char* start = scan->scan.cursor;
  const char* end = End(scan);
  scan->scan.tokenStart = start;
  scan->scan.tokenLength = 0;
  if (scan->scan.remaining == 0) return HDR_DONE;
  int32_t kind = 0;
  if (start[0] == '"' && (allowed & HDR_QUOTED)) kind = HDR_QUOTED;
  else if (start[0] == '(' && (allowed & HDR_COMMENT)) kind = HDR_COMMENT;
  else if (start[0] == '[' && (allowed & HDR_LITERAL)) kind = HDR_LITERAL;
  if (kind == 0) return HDR_DONE;
  Advance(scan, 1);
  int32_t r = Hdr_ScanBracketBody(scan, final, options, kind);
  if (r != HDR_DONE) {
    Restore(scan, start, end);
    return r;
  }
  Advance(scan, 1);
  scan->scan.tokenStart = start;
  scan->scan.tokenLength = static_cast<int32_t>(scan->scan.cursor - start);
  return HDR_DONE;
}

int32_t Hdr_ScanUnstructured(StrScanQuoted* scan, int32_t final, uint32_t options) {
  return Hdr_ScanBracketBody(scan, final, options, HDR_UNSTRUCTURED);
}

int32_t Hdr_ScanWord(StrScanQuoted* scan, int32_t final, uint32_t options, int32_t mask) {
  const char* start = scan->scan.cursor;
  const char* end = End(scan);
  int32_t r = Hdr_SkipCfws(scan, final, options);
  if (r != HDR_DONE) {
    Restore(scan, start, end);
    return r;
  }
  const char* word = scan->scan.cursor;
  int32_t length = 0;
  if (mask & (HDR_WORD_QUOTED | HDR_WORD_LITERAL)) {
    r = Hdr_ScanBracketed(scan, final, options, mask & (HDR_WORD_QUOTED | HDR_WORD_LITERAL));
    if (r != HDR_DONE) {
      Restore(scan, start, end);
      return r;
    }
    length = scan->scan.tokenLength;
  }
  if (length == 0 && (mask & (HDR_WORD_ATOM | HDR_WORD_DOT_ATOM))) {
    length = TakeAtoms(scan, options, (mask & HDR_WORD_DOT_ATOM) != 0);
    // An atom that runs to the end of the input may go on in the next, and so may a dot-atom that
    // ends in a dot there.
    const bool cut = scan->scan.remaining == 0 ||
                     ((mask & HDR_WORD_DOT_ATOM) && scan->scan.remaining == 1 && scan->scan.cursor[0] == '.');
    if (length > 0 && cut && !final) {
      Restore(scan, start, end);
      return HDR_MORE;
    }
  }
  if (length == 0) {
    int32_t more = scan->scan.remaining == 0 ? More(final) : HDR_NO_MATCH;
    Restore(scan, start, end);
    return more;
  }
  r = Hdr_SkipCfws(scan, final, options);
  if (r != HDR_DONE) {
    Restore(scan, start, end);
    return r;
  }
  scan->scan.tokenStart = word;
  scan->scan.tokenLength = length;
  scan->wholeStart = start;
  scan->wholeLength = static_cast<int32_t>(scan->scan.cursor - start);
  return HDR_DONE;
}

int32_t Hdr_ScanHeaderField(StrScanQuoted* scan, int32_t final, uint32_t options) {
  const char* start = scan->scan.cursor;
  const char* end = End(scan);
  int32_t n = 0;
  while (n < scan->scan.remaining) {
    uint8_t c = static_cast<uint8_t>(start[n]);
    if (c == ':' || IsControl(c) || c == ' ') break;
    n++;
  }
  if (n == scan->scan.remaining && !final) return HDR_MORE;
  if (n > 0 && n < scan->scan.remaining && start[n] == ':') {
    Advance(scan, n + 1);
    int32_t r = Hdr_SkipFoldingSpace(scan, final, options);
    if (r == HDR_DONE) r = Hdr_ScanUnstructured(scan, final, options);
    int32_t lb = r == HDR_DONE ? Hdr_LineBreakAt(scan, final, options) : 0;
    if (r == HDR_DONE && lb == -2) r = HDR_MORE;
    if (r == HDR_DONE && lb == -8) r = HDR_NO_MATCH;
    if (r == HDR_MORE) {
      Restore(scan, start, end);
      return r;
    }
    if (r == HDR_DONE) {
      // Trailing blanks are not part of the value.
      while (scan->scan.tokenLength > 0 && IsBlank(scan->scan.tokenStart[scan->scan.tokenLength - 1]))
        scan->scan.tokenLength--;
      if (lb > 0) Advance(scan, lb);
      scan->wholeStart = start;
      scan->wholeLength = n;
      return HDR_DONE;
    }
    // A value that cannot end (a quoted pair cut by the end of the input, a lone line break in
    // strict mode) makes the line malformed.
    Restore(scan, start, end);
  }
  // No colon: the line and its continuation lines are skipped.
  for (;;) {
    while (scan->scan.remaining > 0 && scan->scan.cursor[0] != '\r' && scan->scan.cursor[0] != '\n') Advance(scan, 1);
    int32_t lb = Hdr_LineBreakAt(scan, final, options);
    if (lb == -9) return HDR_NO_MATCH;
    if (lb == -2 || (lb > 0 && lb == scan->scan.remaining && !final)) {
      Restore(scan, start, end);
      return HDR_MORE;
    }
    if (lb < 0) lb = 1;
    Advance(scan, lb);
    if (scan->scan.remaining == 0 || !IsBlank(scan->scan.cursor[0])) return HDR_NO_MATCH;
  }
}

int32_t Hdr_ScanParameter(StrScanQuoted* scan, int32_t final, uint32_t options) {
  const char* start = scan->scan.cursor;
  const char* end = End(scan);
  // Over words (and any stray byte between them) to the next ";".
  for (;;) {
    int32_t r = Hdr_SkipCfws(scan, final, options);
    if (r != HDR_DONE || scan->scan.remaining == 0) {
      Restore(scan, start, end);
      return r != HDR_DONE ? r : More(final);
    }
    if (scan->scan.cursor[0] == ';') break;
    r = Hdr_ScanWord(scan, final, options, HDR_WORD_DOT_ATOM | HDR_WORD_QUOTED);
    if (r == HDR_MORE) {
      Restore(scan, start, end);
      return r;
    }
    if (r != HDR_DONE) Advance(scan, 1);
  }
  Advance(scan, 1);
  // From here on a result of HDR_MORE leaves the scan where it was, so that the call again with more
  // input reads this parameter; HDR_NO_MATCH leaves it past the bad part.
  int32_t r = Hdr_ScanWord(scan, final, options, HDR_WORD_DOT_ATOM);
  if (r == HDR_MORE) {
    Restore(scan, start, end);
    return r;
  }
  if (r != HDR_DONE) return r;
  const char* name = scan->scan.tokenStart;
  const int32_t nameLength = scan->scan.tokenLength;
  if (scan->scan.remaining == 0 && !final) {
    Restore(scan, start, end);
    return HDR_MORE;
  }
  if (scan->scan.remaining == 0 || scan->scan.cursor[0] != '=') return HDR_NO_MATCH;
  Advance(scan, 1);
  r = Hdr_SkipCfws(scan, final, options);
  if (r == HDR_MORE) {
    Restore(scan, start, end);
    return r;
  }
  if (r != HDR_DONE) return r;
  const char* value = scan->scan.cursor;
  const char* valueEnd = value;
  // The value runs to the next ";" outside quotes, or the end; a value that reaches the end of input
  // that is not final may go on in the next.
  while (scan->scan.remaining > 0 && scan->scan.cursor[0] != ';') {
    int32_t w = Hdr_ScanWord(scan, final, options, HDR_WORD_DOT_ATOM | HDR_WORD_QUOTED);
    if (w == HDR_MORE) {
      Restore(scan, start, end);
      return w;
    }
    if (w == HDR_DONE) {
      valueEnd = scan->scan.tokenStart + scan->scan.tokenLength;
    } else {
      if (!IsBlank(scan->scan.cursor[0])) valueEnd = scan->scan.cursor + 1;
      Advance(scan, 1);
    }
  }
  if (scan->scan.remaining == 0 && !final) {
    Restore(scan, start, end);
    return HDR_MORE;
  }
  scan->scan.tokenStart = value;
  scan->scan.tokenLength = static_cast<int32_t>(valueEnd - value);
  scan->wholeStart = name;
  scan->wholeLength = nameLength;
  return HDR_DONE;
}
