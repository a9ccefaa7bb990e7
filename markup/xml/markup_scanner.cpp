// The markup scanner: dispatch, text runs, references, tags and the attribute walk, processing
// instructions, comments, CDATA sections, document types, and the HTML feed with its raw-text modes.
#include "markup/xml/markup_scanner.h"

#include <cstring>

#include "foundation/text/str_prim.h"
#include "foundation/text/str_scan.h"
#include "markup/markup_chars.h"

namespace {

// One scan over the unread bytes.
struct Scan {
  // The first unread byte, where the token being scanned starts; the offsets in the functions
  // below count from here.
  const uint8_t* p;
  int32_t n;
  // No bytes follow these, so a construct cut by the end is decided now instead of being waited
  // for.
  bool final;
  // A working copy: changes reach the caller only through the mode that Xml_ScanBytes hands back.
  uint32_t mode;
  MarkupToken* token;
  int32_t error;

  bool Xml() const { return (mode & MARKUP_MODE_XML) == MARKUP_MODE_XML; }
  uint32_t Raw() const { return mode & MARKUP_MODE_RAW_ANY; }
};

MarkupText Field(const uint8_t* bytes, int32_t length) { return MarkupText{bytes, length}; }

// A token starts at the first unread byte, so its length is also the number of bytes it uses up.
int32_t Deliver(Scan& s, int32_t type, int32_t length) {
  s.token->record.kind = type;
  s.token->record.start = s.p;
  s.token->record.length = length;
  return MARKUP_TOKEN;
}

bool White(uint8_t b) { return Markup_IsWhite(b); }

int32_t SkipWhite(const uint8_t* p, int32_t n, int32_t i) {
  while (i < n && White(p[i])) i++;
  return i;
}

// Offset of the first occurrence of the marker at or after from, or -1.
int32_t FindMarker(const uint8_t* p, int32_t n, int32_t from, const char* marker) {
  // The start may lie at or past the end, as for a comment of which only "<!--" has arrived.
  if (from >= n) return -1;
  StrScan scan;
  Str_ScanInit(&scan, reinterpret_cast<const char*>(p + from), n - from);
  if (!Str_ScanToString(&scan, marker, SCAN_UPTO)) return -1;
  // On success the scan stands on the marker's first byte, which gives its offset from p.
  return static_cast<int32_t>(reinterpret_cast<const uint8_t*>(scan.cursor) - p);
}

// Whether the n bytes agree with the start of the keyword (exact or ignoring ASCII case).
bool PrefixOf(const uint8_t* p, int32_t n, const char* keyword, bool exact) {
  // Stops at the shorter of the two, so with few bytes it tells whether they could still become
  // the keyword, and with enough bytes whether they are it.
  for (int32_t i = 0; i < n && keyword[i]; i++) {
    const uint8_t a = p[i];
    const uint8_t b = static_cast<uint8_t>(keyword[i]);
    if (exact ? a != b : Str_LowerCaseTable[a] != Str_LowerCaseTable[b]) return false;
  }
  return true;
}

// Whether any byte of the word is b.
bool WordHasByte(uint64_t word, uint8_t b) {
  // The exclusive or turns each byte equal to b into zero. Subtracting one makes a zero byte 0xFF
  // and so sets its top bit, while ~x drops bytes whose top bit was set before. Only the yes or no
  // is used, not the position, so byte order does not matter.
  const uint64_t x = word ^ (0x0101010101010101ull * b);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// A text run from the current byte; from is 1 when that byte ("<" or "&") began no construct.
int32_t TextRun(Scan& s, int32_t from) {
  // Plain text stops at nothing. Raw text stops at "<" but keeps "&" as a character, while
  // ordinary content and the RCDATA mode stop at both.
  const uint32_t raw = s.Raw();
  const bool stopAtLess = !(raw & MARKUP_MODE_PLAINTEXT);
  const bool stopAtAmp = raw == 0 || raw == MARKUP_MODE_RCDATA;
  int32_t lastLineEnd = -1;
  int32_t end = -1;
  for (int32_t i = from; i < s.n; i++) {
    // Eight bytes at a time while none of them can end the run or a line.
    uint64_t word;
    // The bytes are copied into the word because the address need not be aligned. A hit only ends
    // the fast skip; the tests below decide what the byte means in this mode.
    while (i + 8 <= s.n && (std::memcpy(&word, s.p + i, 8), !WordHasByte(word, '<') && !WordHasByte(word, '&') &&
                                                                !WordHasByte(word, '\n') && !WordHasByte(word, '\r')))
      i += 8;
    if (i >= s.n) break;
    const uint8_t b = s.p[i];
    if ((b == '<' && stopAtLess) || (b == '&' && stopAtAmp)) {
      end = i;
      break;
    }
    if (b == '\n') {
      // A CR LF pair is one line end that starts at the CR.
      const int32_t at = i > 0 && s.p[i - 1] == '\r' ? i - 1 : i;
      // A line end at offset 0 is no place to cut, since the token before it would be empty.
      if (at > 0) lastLineEnd = at;
    } else if (b == '\r' && i + 1 < s.n) {  // a CR as the last byte waits for the next one
      if (i > 0) lastLineEnd = i;
    }
  }
  // Without a stop byte, unfinished input is cut at its last line end. From "ab\ncd" comes "ab";
  // the next scan starts at the line feed, finds no later cut and waits for more bytes.
  if (end < 0) end = s.final ? s.n : lastLineEnd;
  if (end < 1) return MARKUP_MORE;
  // A construct scanned again as text may have filled fields already.
  for (MarkupText& field : s.token->field) field = MarkupText{nullptr, 0};
  s.token->field[0] = Field(s.p, end);
  return Deliver(s, MARKUP_TEXT, end);
}

// A malformed construct: an error answer in XML mode or under the construct's strictness bit;
// otherwise the bytes are scanned again as text.
int32_t Fail(Scan& s, int32_t code, uint32_t strictBit, int32_t reached) {
  // The error answer covers the bytes up to where the trouble was found, held between 1 and n so
  // that a caller stepping over it moves on and stays inside the input.
  if (s.Xml() || (s.mode & strictBit)) {
    s.error = code;
    s.mode |= MARKUP_MODE_ERROR;
    for (MarkupText& field : s.token->field) field = MarkupText{nullptr, 0};
    if (reached < 1) reached = 1;
    if (reached > s.n) reached = s.n;
    Deliver(s, MARKUP_IGNORED, reached);
    return MARKUP_ERROR;
  }
  s.mode &= ~MARKUP_MODE_ERROR;
  // Starting at 1 takes the "<" or "&" as an ordinary character; starting at 0 would stop on it
  // again.
  return TextRun(s, 1);
}

// Scans "&name;" or "&#digits;". For "&#x41;" the digits run from 3 to 5, the token is 6 bytes
// long and field 0 is "#x41", the form that Xml_ResolveRefName takes.
int32_t Reference(Scan& s) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  if (n < 2) return s.final ? Fail(s, MARKUP_ERR_REF_NAME, MARKUP_STRICT_REFERENCE, 1) : MARKUP_MORE;
  int32_t i;
  bool numeric = false;
  if (p[1] == '#') {
    numeric = true;
    if (n < 3) return s.final ? Fail(s, MARKUP_ERR_CHAR_REF, MARKUP_STRICT_REFERENCE, 2) : MARKUP_MORE;
    const bool hex = p[2] == 'x' || p[2] == 'X';
    i = hex ? 3 : 2;
    const int32_t digits = i;
    const uint8_t mask = hex ? MARKUP_HEX : MARKUP_DIGIT;
    while (i < n && Markup_Is(p[i], mask)) i++;
    // More digits, or the ";", may be in the next bytes.
    if (i == n && !s.final) return MARKUP_MORE;
    // "&#;" and "&#x;" have no digits.
    if (i == digits) return Fail(s, MARKUP_ERR_CHAR_REF, MARKUP_STRICT_REFERENCE, i);
  } else {
    if (!Markup_IsLetter(p[1]) && p[1] != ':' && p[1] != '_')
      return Fail(s, MARKUP_ERR_REF_NAME, MARKUP_STRICT_REFERENCE, 1);
    i = 2;
    while (i < n && Markup_IsNameChar(p[i])) i++;
    if (i == n && !s.final) return MARKUP_MORE;
  }
  const int32_t nameEnd = i;
  int32_t end;
  if (i < n && p[i] == ';') {
    end = i + 1;
  } else if (s.Xml()) {
    return Fail(s, numeric ? MARKUP_ERR_CHAR_REF : MARKUP_ERR_REF_SEMICOLON, MARKUP_STRICT_REFERENCE, i);
  } else {
    end = i;  // HTML takes a reference without ";"
  }
  s.token->field[0] = Field(p + 1, nameEnd - 1);
  return Deliver(s, MARKUP_REFERENCE, end);
}

// The attribute walk of a tag or declaration from offset from: the offset of its ">" or of the "/"
// of "/>", or -1 (more bytes needed) or -2 (an error answer made).
int32_t WalkAttributes(Scan& s, int32_t from, int32_t* result) {
  // The walk only finds where the tag ends: the attributes are read and dropped, and a ">" inside
  // a closed quoted value does not end the tag. Where it returns a negative number, the caller's
  // answer is already in result; in lenient HTML that may be a text token, so callers return it as
  // it is.
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, s.p + from, s.n - from);
  for (;;) {
    uint32_t mode = s.mode;
    int32_t error = 0;
    const int32_t answer = Xml_NextAttribute(&cursor, s.final ? 1 : 0, s.mode, &mode, &error);
    const int32_t at = static_cast<int32_t>(cursor.cursor - s.p);
    if (answer == MARKUP_ERROR) {
      *result = Fail(s, error, MARKUP_STRICT_TAG, at);
      return -2;
    }
    // An attribute takes at least one byte, so the loop comes to an end.
    if (answer == MARKUP_TOKEN) continue;
    // No more attributes: at ">" or "/>", else out of bytes.
    if (at < s.n && s.p[at] == '>') return at;
    if (at + 1 < s.n && s.p[at] == '/' && s.p[at + 1] == '>') return at;
    if (!s.final) {
      *result = MARKUP_MORE;
    } else {
      *result = Fail(s, MARKUP_ERR_ATTRIBUTE, MARKUP_STRICT_TAG, s.n);
    }
    return -2;
  }
}

// Scans a start or end tag into its name (field 0) and the unsplit text of its attributes (field
// 1). For <a href="x"> the attributes start at 3, the ">" is at 11, field 1 is 8 bytes long and
// the token 12.
int32_t Tag(Scan& s, bool isEnd) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  const int32_t nameStart = isEnd ? 2 : 1;
  int32_t i = nameStart;
  while (i < n && !White(p[i]) && p[i] != '>') i++;
  if (i == n) return s.final ? Fail(s, MARKUP_ERR_ATTRIBUTE, MARKUP_STRICT_TAG, n) : MARKUP_MORE;
  int32_t nameEnd = i;
  bool slash = false;
  if (p[i] == '>' && nameEnd > nameStart && p[nameEnd - 1] == '/') {  // "<br/>": the name loses the "/"
    nameEnd--;
    slash = true;
  }
  bool nameValid = nameEnd > nameStart;
  for (int32_t k = nameStart; k < nameEnd && nameValid; k++) nameValid = Markup_IsNameChar(p[k]);
  if (s.Xml() && nameValid && !Markup_IsNameStart(p[nameStart])) nameValid = false;
  // HTML goes on with a bad name and delivers the tag with an empty name field.
  if (!nameValid && s.Xml()) {
    const int32_t code = isEnd ? MARKUP_ERR_END_TAG : slash ? MARKUP_ERR_DECLARATION : MARKUP_ERR_START_TAG;
    return Fail(s, code, MARKUP_STRICT_TAG, i);
  }
  int32_t j = SkipWhite(p, n, i);
  int32_t attrStart = j, attrEnd = j, close;
  if (j == n) return s.final ? Fail(s, MARKUP_ERR_ATTRIBUTE, MARKUP_STRICT_TAG, n) : MARKUP_MORE;
  if (p[j] == '>' && !slash) {
    close = j;
  } else if (slash) {
    // The slash cut from the name stands directly before the ">", so in "<br/>" close is 3 and the
    // token ends at 5.
    close = j - 1;
  } else if (p[j] == '/' && j + 1 < n && p[j + 1] == '>') {
    close = j;
  } else if (p[j] == '/' && j + 1 == n) {
    // Only the next byte can tell whether this slash belongs to "/>".
    return s.final ? Fail(s, MARKUP_ERR_ATTRIBUTE, MARKUP_STRICT_TAG, n) : MARKUP_MORE;
  } else {
    // An XML end tag holds nothing but its name and white space.
    if (isEnd && s.Xml()) return Fail(s, MARKUP_ERR_END_TAG, MARKUP_STRICT_TAG, j);
    int32_t result = 0;
    close = WalkAttributes(s, j, &result);
    if (close < 0) return result;
    attrEnd = close;
  }
  int32_t end;
  if (p[close] == '/') {
    slash = true;
    end = close + 2;
  } else {
    end = close + 1;
  }
  int32_t type = isEnd ? MARKUP_END_TAG : MARKUP_START_TAG;
  // In HTML the slash has no effect on the kind: "<br/>" is delivered as a start tag.
  if (slash && s.Xml()) {
    if (isEnd) return Fail(s, MARKUP_ERR_END_TAG, MARKUP_STRICT_TAG, end);
    type = MARKUP_EMPTY_TAG;
  }
  s.token->field[0] = Field(p + nameStart, nameValid ? nameEnd - nameStart : 0);
  s.token->field[1] = Field(p + attrStart, attrEnd - attrStart);
  return Deliver(s, type, end);
}

int32_t ProcessingInstruction(Scan& s) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  if (n < 3) return s.final ? Fail(s, MARKUP_ERR_PI_END, MARKUP_STRICT_PI, n) : MARKUP_MORE;
  // HTML ends an instruction at the first ">", XML only at "?>".
  const char* marker = s.Xml() ? "?>" : ">";
  const int32_t k = FindMarker(p, n, 2, marker);
  if (k < 0) return s.final ? Fail(s, MARKUP_ERR_PI_END, MARKUP_STRICT_PI, n) : MARKUP_MORE;
  const int32_t end = k + Str_Len(marker);
  int32_t dataEnd = k;
  // HTML drops a "?" before the ">", so both modes give the same data for <?a b?>.
  if (!s.Xml() && k > 2 && p[k - 1] == '?') dataEnd = k - 1;
  int32_t i = 2;
  while (i < dataEnd && !White(p[i])) i++;
  s.token->field[0] = Field(p + 2, i - 2);
  // The skip is bounded by the data's end, so an instruction with only a target gets empty data.
  const int32_t dataStart = SkipWhite(p, dataEnd, i);
  s.token->field[1] = Field(p + dataStart, dataEnd - dataStart);
  return Deliver(s, MARKUP_PI, end);
}

int32_t Comment(Scan& s) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  // The search starts behind "<!--", so the opening dashes cannot serve as closing ones too.
  // Callers make sure that those four bytes are there.
  const int32_t k = FindMarker(p, n, 4, "-->");
  if (k >= 0) {
    s.token->field[0] = Field(p + 4, k - 4);
    return Deliver(s, MARKUP_COMMENT, k + 3);
  }
  if (!s.final) return MARKUP_MORE;
  // Inside raw text an opener without an end is plain content, whatever the strictness bits say.
  if (s.Raw() & MARKUP_MODE_RAWTEXT) return TextRun(s, 1);
  if (s.Xml() || (s.mode & MARKUP_STRICT_COMMENT)) return Fail(s, MARKUP_ERR_COMMENT_END, MARKUP_STRICT_COMMENT, n);
  // HTML: an unterminated comment ends at the first ">" after "<!--".
  const int32_t g = FindMarker(p, n, 4, ">");
  // Without any ">" the "<" becomes text.
  if (g < 0) return TextRun(s, 1);
  s.token->field[0] = Field(p + 4, g - 4);
  return Deliver(s, MARKUP_COMMENT, g + 1);
}

int32_t Cdata(Scan& s) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  const int32_t k = FindMarker(p, n, 9, "]]>");
  if (k >= 0) {
    s.token->field[0] = Field(p + 9, k - 9);
    return Deliver(s, MARKUP_CDATA, k + 3);
  }
  if (!s.final) return MARKUP_MORE;
  if (s.Xml() || (s.mode & MARKUP_STRICT_CDATA)) return Fail(s, MARKUP_ERR_CDATA_END, MARKUP_STRICT_CDATA, n);
  // HTML takes everything up to the end of the input as the section's content.
  s.token->field[0] = Field(p + 9, n - 9);
  return Deliver(s, MARKUP_CDATA, n);
}

// Fills field 0 with the name, 1 with the public identifier, 2 with the system identifier and 3
// with the internal subset without its brackets. Input that ends inside the declaration makes the
// scan start over from "<" when more bytes come, so fields set before that do not count.
int32_t Doctype(Scan& s) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  const auto incomplete = [&s, n]() {
    return s.final ? Fail(s, MARKUP_ERR_DOCTYPE, MARKUP_STRICT_DOCTYPE, n) : MARKUP_MORE;
  };
  int32_t i = SkipWhite(p, n, 9);
  const int32_t nameStart = i;
  while (i < n && !White(p[i]) && p[i] != '>' && p[i] != '[') i++;
  if (i == n) return incomplete();
  if (i == nameStart) return Fail(s, MARKUP_ERR_DOCTYPE, MARKUP_STRICT_DOCTYPE, i);
  s.token->field[0] = Field(p + nameStart, i - nameStart);
  const bool strict = s.Xml() || (s.mode & MARKUP_STRICT_DOCTYPE);
  for (;;) {
    i = SkipWhite(p, n, i);
    if (i == n) return incomplete();
    const uint8_t b = p[i];
    if (b == '>') return Deliver(s, MARKUP_DOCTYPE, i + 1);
    if (b == '[') {
      // Brackets nest, so the subset ends at the "]" that brings the depth back to 0, not at the
      // first one.
      int32_t depth = 1, j = i + 1;
      for (; j < n; j++) {
        if (p[j] == '[') depth++;
        if (p[j] == ']' && --depth == 0) break;
      }
      if (j == n) return incomplete();
      s.token->field[3] = Field(p + i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    int32_t code = MARKUP_ERR_DOCTYPE;
    if (b == 'P' || b == 'S' || (!s.Xml() && (b == 'p' || b == 's'))) {
      MarkupCursor cursor;
      Xml_InitCursor(&cursor, p + i, n - i);
      const int32_t answer = Xml_ReadExternalId(&cursor, s.Xml() ? 1 : 0, b == 'S' || b == 's');
      if (answer == 0) {
        // Only identifiers that were read are stored, so a missing one does not clear a field.
        if (cursor.publicId.bytes) s.token->field[1] = MarkupText{cursor.publicId.bytes, cursor.publicId.length};
        if (cursor.systemId.bytes) s.token->field[2] = MarkupText{cursor.systemId.bytes, cursor.systemId.length};
        i = static_cast<int32_t>(cursor.cursor - p);
        continue;
      }
      // The identifier may only be cut by the end of the bytes; with no more to come it counts as
      // malformed.
      if (answer == 1 && !s.final) return MARKUP_MORE;
      code = MARKUP_ERR_EXTERNAL_ID;
    }
    if (strict) return Fail(s, code, MARKUP_STRICT_DOCTYPE, i);
    // HTML skips the bad part up to the next white space (or the end of the declaration).
    i++;
    while (i < n && !White(p[i]) && p[i] != '>') i++;
  }
}

int32_t UnknownDeclaration(Scan& s) {
  if (s.Xml()) return Fail(s, MARKUP_ERR_DECLARATION, MARKUP_STRICT_TAG, 2);
  // HTML reads it like a tag and ignores it.
  int32_t result = 0;
  // The walk starts behind "<!", so the keyword passes as the first attribute. <!ELEMENT a>
  // becomes one ignored token of 12 bytes.
  const int32_t close = WalkAttributes(s, 2, &result);
  if (close < 0) return result;
  return Deliver(s, MARKUP_IGNORED, s.p[close] == '/' ? close + 2 : close + 1);
}

int32_t Declaration(Scan& s) {
  const uint8_t* p = s.p;
  const int32_t n = s.n;
  const bool exact = s.Xml();
  // Tested first, as a comment is recognised by four bytes while the keywords below need nine.
  if (n >= 4 && p[2] == '-' && p[3] == '-') return Comment(s);
  const int32_t seen = n < 9 ? n : 9;
  const bool doctype = PrefixOf(p, seen, "<!DOCTYPE", exact);
  const bool cdata = PrefixOf(p, seen, "<![CDATA[", exact);
  const bool comment = n < 4 && PrefixOf(p, n, "<!--", true);
  // Fewer than nine bytes may still grow into one of the openers: "<!" fits all three and "<!D"
  // only the document type. What fits none is decided at once.
  if (n < 9 && (doctype || cdata || comment)) {
    if (!s.final) return MARKUP_MORE;
    return Fail(s, MARKUP_ERR_DECLARATION, MARKUP_STRICT_TAG, n);
  }
  if (doctype) return Doctype(s);
  if (cdata) return Cdata(s);
  // "<![" that does not go on as a CDATA opener.
  if (n >= 3 && p[2] == '[') return Fail(s, MARKUP_ERR_CDATA_OPEN, MARKUP_STRICT_CDATA, 3);
  return UnknownDeclaration(s);
}

// Chooses the scanner by the first two bytes and the raw-text mode. Branches that start a text run
// at 1 treat the first byte as a character; those that start at 0 know that it opens nothing.
int32_t Dispatch(Scan& s) {
  if (s.n < 1) return MARKUP_MORE;
  const uint32_t raw = s.Raw();
  if (raw & MARKUP_MODE_PLAINTEXT) return TextRun(s, 0);
  const uint8_t b = s.p[0];
  if (b == '&') return raw & MARKUP_MODE_RAWTEXT ? TextRun(s, 1) : Reference(s);
  if (b != '<') return TextRun(s, 0);
  if (s.n < 2) {
    if (!s.final) return MARKUP_MORE;
    return raw ? TextRun(s, 1) : Fail(s, MARKUP_ERR_DECLARATION, MARKUP_STRICT_TAG, 1);
  }
  const uint8_t next = s.p[1];
  if (raw) {
    // Inside raw text only end tags (and comments in the script-like mode) are markup.
    if (next == '/') {
      // Fail sets the error bit in the mode, and the saved copy takes it back, because inside raw
      // text a malformed end tag is no error.
      const uint32_t saved = s.mode;
      const int32_t answer = Tag(s, true);
      if (answer == MARKUP_ERROR) {  // a malformed end tag is text
        s.mode = saved;
        return TextRun(s, 1);
      }
      return answer;
    }
    if ((raw & MARKUP_MODE_RAWTEXT) && next == '!') {
      if (s.n < 4 && PrefixOf(s.p, s.n, "<!--", true) && !s.final) return MARKUP_MORE;
      if (s.n >= 4 && s.p[2] == '-' && s.p[3] == '-') return Comment(s);
    }
    return TextRun(s, 1);
  }
  if (next == '/') return Tag(s, true);
  if (next == '?') return ProcessingInstruction(s);
  if (next == '!') return Declaration(s);
  if (s.Xml()) {
    if (Markup_IsNameStart(next)) return Tag(s, false);
    return Fail(s, MARKUP_ERR_START_TAG, MARKUP_STRICT_TAG, 1);
  }
  // In HTML a "<" needs a letter after it to open a tag, so "a < b" stays text.
  if (Markup_IsLetter(next)) return Tag(s, false);
  return TextRun(s, 1);
}

// The window of the input: its bytes between the read and the fill position.
const MemWindow* InputWindow(const ParserInput* input) { return input->external ? input->external : &input->window; }

}  // namespace

// Scans one token from the bytes and keeps nothing between calls; the caller passes the returned
// mode to the next one. On MARKUP_MORE the record is reset, but fields may keep spans of the
// unfinished construct, so they are to be read only with MARKUP_TOKEN.
int32_t Xml_ScanBytes(uint32_t mode, const uint8_t* bytes, int32_t length, int32_t final, MarkupToken* token,
                      uint32_t* modeOut, int32_t* errorOut) {
  for (MarkupText& field : token->field) field = MarkupText{nullptr, 0};
  token->record.kind = MARKUP_IGNORED;
  token->record.start = bytes;
  token->record.length = 0;
  Scan s{bytes, length < 0 ? 0 : length, final != 0, mode, token, 0};
  const int32_t answer = bytes ? Dispatch(s) : MARKUP_MORE;
  if (answer != MARKUP_TOKEN && answer != MARKUP_ERROR) {
    token->record.kind = MARKUP_IGNORED;
    token->record.length = 0;
  }
  if (modeOut) *modeOut = s.mode;
  // The error code is written only with an error answer, so the caller's earlier value stays
  // otherwise.
  if (errorOut && answer == MARKUP_ERROR) *errorOut = s.error;
  return answer;
}

int32_t Xml_ScanNextToken(uint32_t mode, ParserInput* input, MarkupToken* token, uint32_t* modeOut,
                          int32_t* errorOut) {
  // The window's read position is not moved here; going past the token is left to the caller. The
  // token's spans point into the window and hold only as long as its bytes stay in place.
  const MemWindow* window = InputWindow(input);
  const uint8_t* bytes = window->data ? window->data + window->read : nullptr;
  return Xml_ScanBytes(mode, bytes, window->fill - window->read, input->final, token, modeOut, errorOut);
}

// ---- The parser object ----

namespace {

// The cast needs the parser object to lie at the very start of the scanner. The HTML object in
// turn has to begin with its scanner.
MarkupScanner* ScannerOf(ParserObject* object) { return reinterpret_cast<MarkupScanner*>(object); }

TokenRecord* TokenSlot(ParserObject* object) { return &ScannerOf(object)->token.record; }

void WindowSlot(ParserObject* object, intptr_t tag, int32_t) {
  MarkupToken* token = &ScannerOf(object)->token;
  token->record.kind = MARKUP_IGNORED;
  token->record.tag = tag;
}

int32_t FeedSlot(ParserObject* object, ParserInput* input) {
  MarkupScanner* scanner = ScannerOf(object);
  uint32_t mode = scanner->mode;
  int32_t error = scanner->error;
  // The locals start with the stored values, so an error code outlives later calls that do not
  // fail.
  const int32_t answer = Xml_ScanNextToken(scanner->mode, input, &scanner->token, &mode, &error);
  scanner->mode = mode;
  scanner->error = error;
  return answer;
}

uint32_t OpsFlags(const ParserObjectOps* ops) { return reinterpret_cast<const MarkupScannerOps*>(ops)->flags; }

int32_t InitBase(ParserObject* object, const ParserObjectOps* ops) {
  MarkupScanner* scanner = ScannerOf(object);
  scanner->mode = OpsFlags(ops);
  scanner->error = 0;
  return 1;
}

int32_t InitXml(ParserObject* object, const ParserObjectOps* ops) {
  // Has to come first, because InitBase assigns the mode and would wipe the XML bits.
  InitBase(object, ops);
  ScannerOf(object)->mode |= MARKUP_MODE_XML;
  return 1;
}

int32_t InitHtml(ParserObject* object, const ParserObjectOps* ops) {
  InitBase(object, ops);
  HtmlMarkupScanner* html = reinterpret_cast<HtmlMarkupScanner*>(object);
  html->scanner.mode |= MARKUP_MODE_HTML;
  html->rawTextElement = nullptr;
  // Raw-text switching is off until the switch is set to 1; before that, script and style content
  // is scanned as ordinary markup.
  html->rawTextSwitch = 0;
  return 1;
}

const char kPlaintext[] = "plaintext";
const char kScript[] = "script";
const char kStyle[] = "style";
const char kTitle[] = "title";
const char kTextarea[] = "textarea";
const char kXmp[] = "xmp";

bool NameIs(const MarkupText& name, const char* keyword) {
  return Str_EqualCStrNoCase(reinterpret_cast<const char*>(name.bytes), name.length, keyword) != 0;
}

// Scans a token, then sets the raw-text mode for the next one. After <SCRIPT> the content
// "if(a<b)" comes as the texts "if(a" and "<b)", and </script> brings normal scanning back. The
// token that causes the change is itself still delivered as a tag.
int32_t HtmlFeedSlot(ParserObject* object, ParserInput* input) {
  const int32_t answer = FeedSlot(object, input);
  HtmlMarkupScanner* html = reinterpret_cast<HtmlMarkupScanner*>(object);
  if (answer != MARKUP_TOKEN || html->rawTextSwitch != 1) return answer;
  MarkupScanner* scanner = &html->scanner;
  MarkupToken* token = &scanner->token;
  const uint32_t raw = scanner->mode & MARKUP_MODE_RAW_ANY;
  // The name may be empty in HTML, and the switch below reads its first byte.
  if (token->record.kind == MARKUP_START_TAG && !raw && token->field[0].length > 0) {
    const MarkupText& name = token->field[0];
    const char* keyword = nullptr;
    uint32_t mode = 0;
    switch (Str_LowerCaseTable[name.bytes[0]]) {
      case 'p':
        if (NameIs(name, kPlaintext)) keyword = kPlaintext, mode = MARKUP_MODE_PLAINTEXT;
        break;
      case 's':
        if (NameIs(name, kScript)) keyword = kScript, mode = MARKUP_MODE_RAWTEXT;
        else if (NameIs(name, kStyle)) keyword = kStyle, mode = MARKUP_MODE_RAWTEXT;
        break;
      case 't':
        if (NameIs(name, kTitle)) keyword = kTitle, mode = MARKUP_MODE_RCDATA;
        else if (NameIs(name, kTextarea)) keyword = kTextarea, mode = MARKUP_MODE_RCDATA;
        break;
      case 'x':
        if (NameIs(name, kXmp)) keyword = kXmp, mode = MARKUP_MODE_RAWTEXT;
        break;
      default: break;
    }
    if (keyword) {
      scanner->mode |= mode;
      // Remembers which end tag closes the raw text. A plaintext element has none, as Dispatch
      // then turns all bytes into text.
      html->rawTextElement = keyword;
    }
  } else if (token->record.kind == MARKUP_END_TAG && raw) {
    // Without a remembered element, as when the raw mode came in with the ops flags, any end tag
    // closes it.
    if (!html->rawTextElement || NameIs(token->field[0], html->rawTextElement)) {
      scanner->mode &= ~MARKUP_MODE_RAW_ANY;
      html->rawTextElement = nullptr;
    } else {
      // Another element's end tag inside raw text is text.
      token->record.kind = MARKUP_TEXT;
      token->field[0] = MarkupText{token->record.start, token->record.length};
      token->field[1] = MarkupText{nullptr, 0};
    }
  }
  return answer;
}

}  // namespace

// Fills the table shared by the scanners; the XML and HTML variants call it first and then replace
// entries, as the other order would undo their changes. The flags become the starting mode in
// InitBase, so a caller that wants strictness bits sets them after this call and before an object
// is initialised.
void Xml_InitScannerBase(MarkupScannerOps* ops) {
  Strm_FillOps(&ops->base, static_cast<int32_t>(sizeof(MarkupScanner)), TokenSlot, FeedSlot, WindowSlot, InitBase,
               nullptr);
  ops->flags = 0;
}

void Xml_InitXmlScanner(MarkupScannerOps* ops) {
  Xml_InitScannerBase(ops);
  ops->base.init = InitXml;
}

void Xml_InitHtmlScanner(MarkupScannerOps* ops) {
  Xml_InitScannerBase(ops);
  // The HTML object carries the raw-text words behind the scanner: its declared size covers them.
  ops->base.size = static_cast<int32_t>(sizeof(HtmlMarkupScanner));
  ops->base.feed = HtmlFeedSlot;
  ops->base.init = InitHtml;
}
