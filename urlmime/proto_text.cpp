// The protocol text helpers.
#include "urlmime/proto_text.h"

#include <cstring>

#include "urlmime/keyword_tables_browser.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"

namespace {
// A character's position is its 6-bit value. The encoder uses this as its default alphabet and
// DecodeTable inverts it, so both directions follow from this one string.
constexpr char STD_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The length of 62 must match the bound passed to Port_RandomBelow in Mime_NewRandomBoundary.
constexpr char BOUNDARY_ALPHABET[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }
int32_t Hex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
uint8_t Byte(const char* p) { return static_cast<uint8_t>(*p); }

void Trim(const char** p, int32_t* n) { Str_TrimSpace(p, n); }

// Maps a byte to its 6-bit value, with 255 for bytes outside the alphabet. It is filled at compile
// time, so there is no start-up order to respect.
struct DecodeTable {
  uint8_t values[256];
  constexpr DecodeTable() : values() {
    for (int i = 0; i < 256; ++i) values[i] = 255;
    for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(STD_ALPHABET[i])] = static_cast<uint8_t>(i);
  }
};
constexpr DecodeTable kDecode;

// The shared body of the decoders; `escaped` lets every character be written as %XX.
int32_t DecodeBase64(const char* s, int32_t n, uint8_t* dst, int32_t limit, const char* skip, const uint8_t* table,
                     bool escaped) {
  if (table == nullptr) table = kDecode.values;
  const int32_t skipLength = skip != nullptr ? Str_Len(skip) : 0;
  int32_t count = 0;
  int32_t i = 0;
  uint32_t values[4];
  for (;;) {
    int32_t got = 0;
    bool end = false;
    while (got < 4) {
      // The skip string is tested before each character because a line end can fall inside a group
      // of four. An empty one must not get here: it would match without moving i and loop forever.
      if (skipLength > 0)
        while (n - i >= skipLength && std::memcmp(s + i, skip, static_cast<size_t>(skipLength)) == 0) i += skipLength;
      if (i >= n) {
        end = true;
        break;
      }
      uint8_t c = Byte(s + i);
      int32_t used = 1;
      // The escape is resolved before the '=' test, so "%3D" ends the data just as '=' does. A '%'
      // without two hex digits is looked up as an ordinary character.
      if (escaped && c == '%' && i + 2 < n && Hex(Byte(s + i + 1)) >= 0 && Hex(Byte(s + i + 2)) >= 0) {
        c = static_cast<uint8_t>(Hex(Byte(s + i + 1)) * 16 + Hex(Byte(s + i + 2)));
        used = 3;
      }
      if (c == '=') {
        end = true;
        break;
      }
      values[got++] = table[c];
      i += used;
    }
    // k characters give k - 1 bytes.
    uint32_t word = 0;
    for (int32_t k = 0; k < 4; ++k) word = (word << 6) | (k < got ? values[k] : 0);
    for (int32_t k = 0; k + 1 < got; ++k) {
      // The limit is checked for each byte, so output can stop in the middle of a group.
      if (limit > 0 && count >= limit) return count;
      if (dst) dst[count] = static_cast<uint8_t>(word >> (16 - 8 * k));
      ++count;
    }
    if (end || got < 4) return count;
  }
}

// Splits a value at ';' outside double quotes and reads name=value pairs through Mime_NextParam.
template <typename Each>
void EachParam(const char* text, int32_t length, Each each) {
  MimeHeaderScanner s;
  Mime_InitHeaderScanner(&s, text, length);
  while (Mime_NextParam(&s)) each(s);
}

// Gives the parsers a position for their empty spans, so an absent parameter points at the end of
// the value with length 0, or is null when the value is null.
const char* ValueEnd(const char* value, int32_t length) {
  return value != nullptr ? value + (length > 0 ? length : 0) : nullptr;
}

// The trimmed type before the first ';' of a non-empty value; the parameters after it, or null.
const char* SplitType(const char* value, int32_t length, MimeSpan* type) {
  const void* semi = std::memchr(value, ';', static_cast<size_t>(length));
  type->start = value;
  type->length = semi ? static_cast<int32_t>(static_cast<const char*>(semi) - value) : length;
  Trim(&type->start, &type->length);
  return semi ? static_cast<const char*>(semi) + 1 : nullptr;
}

bool NameIs(const MimeHeaderScanner& s, const char* name) {
  return Str_EqualCStrNoCase(s.name, s.nameLength, name) != 0;
}
}  // namespace

const StdHeaderRow* Mime_FindStdHeader(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return nullptr;
  const KeywordTable& t = KW_TABLE_StdHeaders;
  return reinterpret_cast<const StdHeaderRow*>(Kw_FindNoCase(t.descriptor, t.pool, t.rows, t.buckets, name, length));
}

// The id is the row index in kStdHeadersRows. For an id out of range the result is null and
// *length is left alone.
const char* Mime_StdHeaderName(int32_t id, int32_t* length) {
  if (id < 0 || id >= MIME_STD_HEADER_COUNT) return nullptr;
  const StdHeaderRow& row = kStdHeadersRows[id];
  if (length) *length = row.row.length;
  return kStdHeadersPool + row.row.nameOffset;
}

namespace {
// Counts calls of Mime_NextHeaderLine, including those that find the block already used up.
uint64_t g_headerLinesRead = 0;
}  // namespace

uint64_t Mime_HeaderLinesRead() { return g_headerLinesRead; }

// Reads one line and moves the scanner past it before looking at its content, so a malformed line
// is skipped by the next call. A result of 0 means either the end or a line without a usable name;
// only remaining tells them apart. A folded continuation counts as a line of its own, so folded
// text has to go through Mime_UnfoldHeaders first.
int32_t Mime_NextHeaderLine(MimeHeaderScanner* s) {
  g_headerLinesRead++;
  if (s->remaining <= 0) {
    s->name = s->value = s->position;
    s->nameLength = s->valueLength = 0;
    return 0;
  }
  const char* line = s->position;
  int32_t n = 0;
  while (n < s->remaining && line[n] != '\n') ++n;
  s->position = line + (n < s->remaining ? n + 1 : n);
  s->remaining -= n < s->remaining ? n + 1 : n;
  // The CR may be cut off only now, because position and remaining were advanced with the full n.
  // For "Host: a\r\n" n is 8, the scanner moves 9, and n becomes 7 for the parsing.
  if (n > 0 && line[n - 1] == '\r') --n;
  const void* colon = n > 0 ? std::memchr(line, ':', static_cast<size_t>(n)) : nullptr;
  s->name = s->value = s->position;
  s->nameLength = s->valueLength = 0;
  if (colon == nullptr) return 0;
  const char* name = line;
  int32_t nameLength = static_cast<int32_t>(static_cast<const char*>(colon) - line);
  const char* value = static_cast<const char*>(colon) + 1;
  int32_t valueLength = n - nameLength - 1;
  Trim(&name, &nameLength);
  if (nameLength == 0) return 0;
  Trim(&value, &valueLength);
  s->name = name;
  s->nameLength = nameLength;
  s->value = value;
  s->valueLength = valueLength;
  return 1;
}

// The search starts at the scanner's current position and leaves it after the matching line, so
// calling again finds the next header of the same name. The loop tests remaining because a 0 from
// Mime_NextHeaderLine may just be a line without a colon.
int32_t Mime_FindHeaderInBlock(MimeHeaderScanner* s, const char* name, int32_t length) {
  while (s->remaining > 0) {
    if (Mime_NextHeaderLine(s) && Str_EqualNoCase(s->name, s->nameLength, name, length)) return 1;
  }
  s->name = s->value = s->position;
  s->nameLength = s->valueLength = 0;
  return 0;
}

// With a null name, lengthOrId is a standard header id instead of a length. An unknown id returns
// 0 without moving the scanner.
int32_t Mime_FindHeader(MimeHeaderScanner* record, const char* name, int32_t lengthOrId) {
  int32_t length = lengthOrId;
  if (name == nullptr) {
    name = Mime_StdHeaderName(lengthOrId, &length);
    if (name == nullptr) return 0;
  }
  // The scanner's names come without the colon, so a name given as "Host:" must lose it to match.
  if (length > 0 && name[length - 1] == ':') --length;
  return Mime_FindHeaderInBlock(record, name, length);
}

// Returns the next parameter as spans into the scanned text; nothing is copied. A parameter
// without '=' is reported with an empty value, and 0 means the text is used up.
int32_t Mime_NextParam(MimeHeaderScanner* s) {
  const char* p = s->position;
  int32_t n = s->remaining;
  for (;;) {
    while (n > 0 && (*p == ';' || Str_IsClass(Byte(p), CHAR_CLASS_WHITE))) {
      ++p;
      --n;
    }
    if (n <= 0) {
      s->position = p;
      s->remaining = 0;
      s->name = s->value = p;
      s->nameLength = s->valueLength = 0;
      return 0;
    }
    // The name runs to '=' or ';'.
    int32_t i = 0;
    while (i < n && p[i] != '=' && p[i] != ';') ++i;
    const char* name = p;
    int32_t nameLength = i;
    const char* value = p + i;
    int32_t valueLength = 0;
    if (i < n && p[i] == '=') {
      ++i;
      while (i < n && IsBlank(Byte(p + i))) ++i;
      if (i < n && p[i] == '"') {
        int32_t close = i + 1;
        while (close < n && p[close] != '"') close += (p[close] == '\\' && close + 1 < n) ? 2 : 1;
        value = p + i + 1;
        // A string that is never closed runs to the end of the text. Quoted values keep their
        // outer blanks; unquoted ones are trimmed.
        valueLength = (close < n ? close : n) - i - 1;
        i = close < n ? close + 1 : n;
        while (i < n && p[i] != ';') ++i;
      } else {
        int32_t start = i;
        while (i < n && p[i] != ';') ++i;
        value = p + start;
        valueLength = i - start;
        Trim(&value, &valueLength);
      }
    }
    Trim(&name, &nameLength);
    p += i;
    n -= i;
    // A piece without a name, such as "=x", is passed over. The position has already moved beyond
    // it, so the loop makes progress.
    if (nameLength == 0) continue;
    s->position = p;
    s->remaining = n;
    s->name = name;
    s->nameLength = nameLength;
    s->value = value;
    s->valueLength = valueLength;
    return 1;
  }
}

int32_t Mime_IsFoldSpace(int32_t byte) { return byte == ' ' || byte == '\t' ? 1 : 0; }

// Joins folded lines in place: a line break followed by blanks becomes one space, so "A: b\r\n  c"
// shrinks from 9 characters to "A: b c" with 6. Returns 0, or -6 when the final resize fails;
// *length holds the new length in both cases.
int32_t Mime_UnfoldHeaders(MemHandle text, int32_t* length) {
  char* t = static_cast<char*>(Mem_Lock(text));
  const int32_t n = *length;
  int32_t w = 0;
  for (int32_t r = 0; r < n;) {
    int32_t end = 0;
    if (t[r] == '\r' && r + 1 < n && t[r + 1] == '\n') end = 2;
    else if (t[r] == '\n') end = 1;
    // A line break at the very end has no following blank and stays, as does each break between
    // two headers.
    if (end > 0 && r + end < n && Mime_IsFoldSpace(Byte(t + r + end))) {
      r += end;
      while (r < n && Mime_IsFoldSpace(Byte(t + r))) ++r;
      t[w++] = ' ';
      continue;
    }
    t[w++] = t[r++];
  }
  // The write position never passes the read position, but with nothing folded w equals n, so the
  // block needs room for one byte beyond *length.
  t[w] = 0;
  Mem_Unlock(text);
  *length = w;
  return Mem_ResizeHandle(text, w + 1) ? 0 : -6;
}

// Returns the number of characters and writes no terminator. A null destination gives the size of
// the same call without writing, which the callers here use to allocate first. Line ends are added
// only when both lineLength and lineEnd are given.
int32_t Mime_Base64Encode(char* destination, const uint8_t* source, int32_t length, const char* alphabet,
                          int32_t lineLength, const char* lineEnd) {
  if (length <= 0) return 0;
  if (alphabet == nullptr) alphabet = STD_ALPHABET;
  const int32_t endLength = (lineLength > 0 && lineEnd != nullptr) ? Str_Len(lineEnd) : 0;
  const int32_t chars = (length + 2) / 3 * 4;
  if (destination == nullptr) {
    // The last line gets an end too, hence the rounding up: 8 characters at 4 per line need 2 line
    // ends.
    int32_t lines = endLength > 0 ? (chars + lineLength - 1) / lineLength : 0;
    return chars + lines * endLength;
  }
  int32_t out = 0;
  int32_t column = 0;
  auto put = [&](char c) {
    // The break is written ahead of the next character, not after a full line; otherwise a full
    // last line would get a second end from the code after the loop.
    if (endLength > 0 && column == lineLength) {
      std::memcpy(destination + out, lineEnd, static_cast<size_t>(endLength));
      out += endLength;
      column = 0;
    }
    destination[out++] = c;
    ++column;
  };
  for (int32_t i = 0; i < length; i += 3) {
    uint32_t word = static_cast<uint32_t>(source[i]) << 16;
    if (i + 1 < length) word |= static_cast<uint32_t>(source[i + 1]) << 8;
    if (i + 2 < length) word |= source[i + 2];
    put(alphabet[(word >> 18) & 63]);
    put(alphabet[(word >> 12) & 63]);
    // Bytes missing from the last group count as zero bits and their characters become '=': one
    // left-over byte gives two characters and "==", two give three and "=".
    put(i + 1 < length ? alphabet[(word >> 6) & 63] : '=');
    put(i + 2 < length ? alphabet[word & 63] : '=');
  }
  if (endLength > 0) {
    std::memcpy(destination + out, lineEnd, static_cast<size_t>(endLength));
    out += endLength;
  }
  return out;
}

// The first pass only measures, so the space is reserved before anything is written. When that
// fails the result is 0 and the cursor length is not advanced.
int32_t Mime_AppendBase64(MemHandle buffer, BufCursor* cursor, const uint8_t* source, int32_t length) {
  int32_t n = Mime_Base64Encode(nullptr, source, length, nullptr, 0, nullptr);
  if (!Buf_CursorReserve(buffer, cursor, n)) return 0;
  cursor->length += Mime_Base64Encode(cursor->address + cursor->length, source, length, nullptr, 0, nullptr);
  return 1;
}

int32_t Mime_AppendBase64OfHandle(MemHandle buffer, BufCursor* cursor, MemHandle text) {
  const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(text));
  // The length comes from Str_Len, so the text must be terminated and is encoded only up to its
  // first NUL.
  int32_t ok = Mime_AppendBase64(buffer, cursor, bytes, Str_Len(reinterpret_cast<const char*>(bytes)));
  Mem_Unlock(text);
  return ok;
}

MemHandle Mime_Base64EncodeToHandle(const uint8_t* source, int32_t length) {
  int32_t n = Mime_Base64Encode(nullptr, source, length, nullptr, 0, nullptr);
  MemHandle handle = Str_NewHandle(nullptr, n, 0);
  if (handle == nullptr) return nullptr;
  char* text = static_cast<char*>(Mem_Lock(handle));
  // The encoder returns the count it wrote, which is where the terminator goes; the handle must
  // therefore hold n + 1 bytes. The caller receives the handle, or null when none could be made.
  text[Mime_Base64Encode(text, source, length, nullptr, 0, nullptr)] = 0;
  Mem_Unlock(handle);
  return handle;
}

const uint8_t* Mime_Base64DecodeTable() { return kDecode.values; }

int32_t Mime_Base64Decode(const char* source, int32_t length, uint8_t* destination, int32_t limit, const char* skip,
                          const uint8_t* table) {
  return DecodeBase64(source, length, destination, limit, skip, table, false);
}

int32_t Mime_Base64DecodeEscaped(const char* source, int32_t length, uint8_t* destination, int32_t limit,
                                 const char* skip, const uint8_t* table) {
  return DecodeBase64(source, length, destination, limit, skip, table, true);
}

// The first line end found, CR LF, CR or LF, becomes the skip string for the whole text; with
// none, the empty string switches skipping off. There is no output limit, so the destination must
// be large enough. The return value is the full source length even if decoding stopped early at
// '='; the byte count goes to outCount.
int32_t Mime_Base64DecodeLines(const char* source, int32_t length, uint8_t* destination, int32_t* outCount) {
  const char* lineEnd = "";
  for (int32_t i = 0; i < length; ++i) {
    if (source[i] == '\r') {
      lineEnd = (i + 1 < length && source[i + 1] == '\n') ? "\r\n" : "\r";
      break;
    }
    if (source[i] == '\n') {
      lineEnd = "\n";
      break;
    }
  }
  int32_t count = DecodeBase64(source, length, destination, 0, lineEnd, nullptr, false);
  if (outCount) *outCount = count;
  return length;
}

// Decodes one quoted-printable line and returns how many source characters it used, so a caller
// can advance by that and call again. It returns 0 for missing arguments or an LF without a CR
// before it. Each step writes no more bytes than it reads, so a destination of length bytes is
// enough.
int32_t Mime_QpDecodeLine(const char* source, int32_t length, uint8_t* destination, int32_t* outCount) {
  if (outCount) *outCount = 0;
  if (destination == nullptr || source == nullptr || length <= 0) return 0;
  const void* lf = std::memchr(source, '\n', static_cast<size_t>(length));
  int32_t lineEnd = length;  // the position of the CR of the line's CR LF, or the length
  if (lf != nullptr) {
    int32_t at = static_cast<int32_t>(static_cast<const char*>(lf) - source);
    if (at == 0 || source[at - 1] != '\r') return 0;
    lineEnd = at - 1;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < lineEnd;) {
    uint8_t c = Byte(source + i);
    if (c == '=') {
      // A '=' directly before CR LF joins this line to the next: "abc=\r\n" gives 3 bytes, uses 6
      // characters and writes no line end.
      if (i + 1 == lineEnd && lineEnd < length) {  // soft line break
        if (outCount) *outCount = count;
        return lineEnd + 2;
      }
      if (i + 2 < lineEnd && Hex(Byte(source + i + 1)) >= 0 && Hex(Byte(source + i + 2)) >= 0) {
        destination[count++] = static_cast<uint8_t>(Hex(Byte(source + i + 1)) * 16 + Hex(Byte(source + i + 2)));
        i += 3;
        continue;
      }
      // A '=' that starts no valid escape is kept as it is, and the characters after it are
      // decoded as usual.
      destination[count++] = '=';
      ++i;
      continue;
    }
    if (IsBlank(c)) {
      int32_t j = i;
      while (j < lineEnd && IsBlank(Byte(source + j))) ++j;
      // Trailing blanks are dropped only when a CR LF follows. If the input simply ends, they are
      // kept.
      if (j == lineEnd && lineEnd < length) {
        i = j;  // blanks directly before the line end go
        continue;
      }
      destination[count++] = c;
      ++i;
      continue;
    }
    // Control characters and bytes above 126 are left out of the output.
    if (c >= 33 && c <= 126) destination[count++] = c;  // '=' (61) was handled above
    ++i;
  }
  if (lineEnd < length) {
    destination[count++] = '\r';
    destination[count++] = '\n';
    lineEnd += 2;
  }
  if (outCount) *outCount = count;
  return lineEnd;
}

// Text made only of digits and dots is read as IPv4, anything else goes to the IPv6 parser. *out
// is written only on success.
int32_t Url_ParseIpLiteral(const char* text, int32_t length, IpAddressRecord* out) {
  if (text == nullptr || length <= 0) return 0;
  bool dotted = true;
  for (int32_t i = 0; i < length && dotted; ++i) dotted = (text[i] >= '0' && text[i] <= '9') || text[i] == '.';
  if (!dotted) return Url_ParseIpv6Literal(text, length, out);
  // Four parts of 1 to 3 digits, each at most 255: a larger part is refused, never cut to 8 bits.
  uint8_t bytes[4];
  int32_t part = 0;
  int32_t i = 0;
  for (;;) {
    int32_t value = 0;
    int32_t digits = 0;
    while (i < length && text[i] != '.') {
      value = value * 10 + (text[i] - '0');
      // Checking after every digit keeps value small, so a long run of digits cannot overflow it.
      if (++digits > 3 || value > 255) return 0;
      ++i;
    }
    // Refuses an empty part, as in "1..2.3", and a fifth part before it could be stored beyond
    // bytes.
    if (digits == 0 || part == 4) return 0;
    bytes[part++] = static_cast<uint8_t>(value);
    if (i == length) break;
    ++i;  // the dot
    if (i == length) return 0;
  }
  if (part != 4) return 0;
  *out = IpAddressRecord{};
  out->family = 4;
  std::memcpy(out->bytes, bytes, 4);
  return 1;
}

// Groups are collected in order and the place of "::" is remembered; the bytes are laid out only
// once the whole text has proved valid, so a failure leaves *out untouched.
int32_t Url_ParseIpv6Literal(const char* text, int32_t length, IpAddressRecord* out) {
  if (text == nullptr || length <= 0) return 0;
  if (text[0] == '[') {
    ++text;
    --length;
  }
  if (length > 0 && text[length - 1] == ']') --length;
  if (length <= 0) return 0;
  // After this check Hex cannot return -1 in the loop below. It also refuses forms with a dotted
  // tail or a '%' suffix.
  for (int32_t i = 0; i < length; ++i)
    if (text[i] != ':' && Hex(Byte(text + i)) < 0) return 0;
  uint16_t groups[8];
  int32_t count = 0;
  int32_t gap = -1;  // where "::" stands, in groups
  int32_t i = 0;
  if (length >= 2 && text[0] == ':' && text[1] == ':') {
    gap = 0;
    i = 2;
  } else if (text[0] == ':') {
    return 0;
  }
  while (i < length) {
    uint32_t value = 0;
    int32_t digits = 0;
    while (i < length && text[i] != ':') {
      if (++digits > 4) return 0;
      value = value * 16 + static_cast<uint32_t>(Hex(Byte(text + i)));
      ++i;
    }
    if (digits == 0 || count == 8) return 0;
    groups[count++] = static_cast<uint16_t>(value);
    if (i == length) break;
    ++i;  // ':'
    // A single ':' at the end is refused, while "1::" passes because its second colon is consumed
    // just below.
    if (i == length) return 0;
    if (text[i] == ':') {
      if (gap >= 0) return 0;  // a second "::"
      gap = count;
      ++i;
    }
  }
  // Without "::" there must be exactly 8 groups; with it at most 7, so it stands for at least one
  // zero group.
  if (gap < 0 ? count != 8 : count > 7) return 0;
  *out = IpAddressRecord{};
  out->family = 6;
  int32_t head = gap < 0 ? count : gap;
  for (int32_t k = 0; k < head; ++k) {
    out->bytes[2 * k] = static_cast<uint8_t>(groups[k] >> 8);
    out->bytes[2 * k + 1] = static_cast<uint8_t>(groups[k]);
  }
  for (int32_t k = head; k < count; ++k) {
    // Groups after the gap are aligned to the end. In "fe80::1" count is 2 and head is 1, so the
    // second group goes to slot 7, bytes 14 and 15; the slots between stay zero from the reset.
    int32_t slot = 8 - (count - k);
    out->bytes[2 * slot] = static_cast<uint8_t>(groups[k] >> 8);
    out->bytes[2 * slot + 1] = static_cast<uint8_t>(groups[k]);
  }
  return 1;
}

// Resets the outputs, then returns how many directives were recognised. Unknown ones are skipped,
// and when max-age is repeated the last valid one stays.
int32_t Mime_ParseCacheControl(const char* value, int32_t length, int32_t* maxAge, int32_t* noCache, int32_t* noStore,
                               int32_t* mustRevalidate) {
  if (maxAge) *maxAge = -1;
  if (noCache) *noCache = 0;
  if (noStore) *noStore = 0;
  if (mustRevalidate) *mustRevalidate = 0;
  int32_t recognised = 0;
  int32_t i = 0;
  while (value != nullptr && i < length) {
    int32_t start = i;
    bool quoted = false;
    // A comma inside quotes belongs to the directive, as in no-cache="a, b".
    while (i < length && (quoted || value[i] != ',')) {
      if (value[i] == '"') quoted = !quoted;
      ++i;
    }
    const char* d = value + start;
    int32_t n = i - start;
    ++i;  // the comma
    Trim(&d, &n);
    if (Str_HasPrefixCStrNoCase(d, n, "max-age")) {
      const char* rest = d + 7;
      int32_t restLength = n - 7;
      Trim(&rest, &restLength);
      if (restLength > 1 && rest[0] == '=') {
        ++rest;
        --restLength;
        Trim(&rest, &restLength);
        if (restLength > 0) {
          int32_t remaining = restLength;
          int32_t v = Str_ParseInt(rest, restLength, nullptr, &remaining, 10, nullptr);
          // The number counts only if the parser consumed something; otherwise maxAge keeps its
          // earlier value.
          if (remaining < restLength) {
            if (maxAge) *maxAge = v;
            ++recognised;
          }
        }
      }
    } else if (Str_HasPrefixCStrNoCase(d, n, "no-cache") &&
               (n == 8 || d[8] == '=' || Str_IsClass(Byte(d + 8), CHAR_CLASS_WHITE))) {
      if (noCache) *noCache = 1;
      ++recognised;
    } else if (Str_EqualCStrNoCase(d, n, "no-store")) {
      if (noStore) *noStore = 1;
      ++recognised;
    } else if (Str_EqualCStrNoCase(d, n, "must-revalidate")) {
      if (mustRevalidate) *mustRevalidate = 1;
      ++recognised;
    }
  }
  return recognised;
}

// Fills spans that point into r->value, so they last only as long as that text. Every span is
// first set to empty, and a repeated parameter overwrites the earlier one. Only an empty or null
// value gives 0.
int32_t Mime_ParseDispositionParams(MimeDispositionParams* r) {
  const char* end = ValueEnd(r->value, r->length);
  r->type = r->filename = r->creationDate = r->modificationDate = r->readDate = r->size = MimeSpan{end, 0};
  if (r->value == nullptr || r->length <= 0) return 0;
  const char* rest = SplitType(r->value, r->length, &r->type);
  if (rest != nullptr) {
    EachParam(rest, static_cast<int32_t>(end - rest), [r](const MimeHeaderScanner& s) {
      MimeSpan v = {s.value, s.valueLength};
      if (NameIs(s, "filename")) r->filename = v;
      else if (NameIs(s, "creation-date")) r->creationDate = v;
      else if (NameIs(s, "modification-date")) r->modificationDate = v;
      else if (NameIs(s, "read-date")) r->readDate = v;
      else if (NameIs(s, "size")) r->size = v;
    });
  }
  return 1;
}

int32_t Mime_ParseContentDisposition(MimeContentDisposition* span, int32_t* attachment) {
  if (attachment) *attachment = 0;
  MimeDispositionParams params{};
  params.value = span->value;
  params.length = span->length;
  int32_t ok = Mime_ParseDispositionParams(&params);
  // Without a filename parameter this is an empty span at the end of the value, not necessarily
  // null.
  span->fileName = params.filename.start;
  span->fileNameLength = params.filename.length;
  if (ok && attachment) *attachment = Str_EqualCStrNoCase(params.type.start, params.type.length, "attachment") ? 1 : 0;
  return ok;
}

// Returns 0, with all spans empty, for anything but a multipart type. A result of 1 does not
// promise a boundary, so the caller must check its length.
int32_t Mime_ParseMultipartType(MimeMultipartType* r) {
  const char* end = ValueEnd(r->value, r->length);
  r->boundary = r->type = r->start = r->startInfo = MimeSpan{end, 0};
  if (r->value == nullptr || r->length <= 0) return 0;
  // This local holds the media type itself; r->type receives the parameter named "type".
  MimeSpan type;
  const char* rest = SplitType(r->value, r->length, &type);
  if (!Str_HasPrefixCStrNoCase(type.start, type.length, "multipart/")) return 0;
  if (rest != nullptr) {
    EachParam(rest, static_cast<int32_t>(end - rest), [r](const MimeHeaderScanner& s) {
      MimeSpan v = {s.value, s.valueLength};
      if (NameIs(s, "boundary")) r->boundary = v;
      else if (NameIs(s, "type")) r->type = v;
      else if (NameIs(s, "start")) r->start = v;
      else if (NameIs(s, "start-info")) r->startInfo = v;
    });
  }
  return 1;
}

int32_t Mime_ParseStatusLine(MemHandle text, int32_t* versionOffset, int32_t* versionLength, int32_t* reasonOffset,
                             int32_t* reasonLength) {
  if (versionOffset) *versionOffset = -1;
  if (versionLength) *versionLength = 0;
  if (reasonOffset) *reasonOffset = -1;
  if (reasonLength) *reasonLength = 0;
  if (text == nullptr) return -1;
  const char* t = static_cast<const char*>(Mem_Lock(text));
  const int32_t n = Str_Len(t);
  int32_t code = -1;
  int32_t at = -1;
  // The marker may stand anywhere in the text, so anything before the status line is passed over.
  for (int32_t i = 0; i + 5 <= n; ++i)
    if (Str_CompareNNoCase(t + i, "HTTP/", 5) == 0) {
      at = i;
      break;
    }
  if (at >= 0) {
    int32_t lineEnd = at;
    while (lineEnd < n && t[lineEnd] != '\r' && t[lineEnd] != '\n') ++lineEnd;
    int32_t v = at + 5;
    int32_t i = v;
    while (i < lineEnd && !IsBlank(Byte(t + i))) ++i;
    if (versionOffset) *versionOffset = v;
    if (versionLength) *versionLength = i - v;
    while (i < lineEnd && IsBlank(Byte(t + i))) ++i;
    // Three digits, all inside the line.
    if (lineEnd - i >= 3 && Str_IsDigitClass(Byte(t + i)) && Str_IsDigitClass(Byte(t + i + 1)) &&
        Str_IsDigitClass(Byte(t + i + 2))) {
      code = (t[i] - '0') * 100 + (t[i + 1] - '0') * 10 + (t[i + 2] - '0');
      i += 3;
      // The reason needs a blank after the third digit; without one the code is still returned and
      // the reason stays unset.
      if (i < lineEnd && IsBlank(Byte(t + i))) {
        if (reasonOffset) *reasonOffset = i + 1;
        if (reasonLength) *reasonLength = lineEnd - i - 1;
      }
    }
  }
  Mem_Unlock(text);
  return code;
}

// Compares two paths byte by byte, case included. 1 marks a as the parent side, 2 marks b, and 3
// means unrelated: "/a/" against "/a/bc" gives 1, and swapped gives 2. An empty path is the parent
// of any non-empty one.
int32_t Mime_ComparePaths(const char* a, int32_t lengthA, const char* b, int32_t lengthB) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 3;
  if (lengthA <= 0 && lengthB <= 0) return 0;
  if (lengthA <= 0) return 1;
  if (lengthB <= 0) return 2;
  if (lengthA == lengthB) return std::memcmp(a, b, static_cast<size_t>(lengthA)) == 0 ? 0 : 3;
  const char* shorter = lengthA < lengthB ? a : b;
  const char* longer = lengthA < lengthB ? b : a;
  int32_t s = lengthA < lengthB ? lengthA : lengthB;
  int32_t l = lengthA < lengthB ? lengthB : lengthA;
  // The shorter path must end in '/', so "/a" is not taken as the parent of "/abc".
  if (shorter[s - 1] != '/' || std::memcmp(shorter, longer, static_cast<size_t>(s)) != 0) return 3;
  if (l == s + 1) return 0;
  return lengthA > lengthB ? 2 : 1;
}

// Compares the part after the last dot with the list, ignoring case, so "x.tar.gz" is looked up as
// "gz". List items must be written without a dot. A name without a dot never matches.
int32_t Mime_ExtensionInList(const char* name, int32_t length, const char* list) {
  if (list == nullptr || name == nullptr) return 0;
  int32_t dot = length - 1;
  while (dot >= 0 && name[dot] != '.') --dot;
  if (dot < 0) return 0;
  const char* ext = name + dot + 1;
  int32_t extLength = length - dot - 1;
  auto separator = [](uint8_t c) { return c == ' ' || c == ',' || c < 0x20 || c == 0x7F; };
  bool any = false;
  for (const char* p = list; *p != 0;) {
    while (*p != 0 && separator(Byte(p))) ++p;
    const char* item = p;
    while (*p != 0 && !separator(Byte(p))) ++p;
    if (p > item) {
      any = true;
      if (Str_EqualNoCase(item, static_cast<int32_t>(p - item), ext, extLength)) return 1;
    }
  }
  // A list that holds no items at all accepts every name that has a dot.
  return any ? 0 : 1;
}

// Both forms include the closing CR LF and are string literals, so the result must be neither
// changed nor freed.
const char* Mime_GetFixedBoundary(int32_t closing) {
  return closing ? "-----------------------------3943144700513--\r\n" : "-----------------------------3943144700513\r\n";
}

MemHandle Mime_NewRandomBoundary() {
  constexpr int32_t LENGTH = 42;
  MemHandle handle = Str_NewHandle(nullptr, LENGTH, 0);
  if (handle == nullptr) return nullptr;
  char* text = static_cast<char*>(Mem_Lock(handle));
  // Only letters and digits are drawn, so the boundary needs no quoting in a header parameter. The
  // caller receives the handle.
  for (int32_t i = 0; i < LENGTH; ++i) text[i] = BOUNDARY_ALPHABET[Port_RandomBelow(62)];
  text[LENGTH] = 0;
  Mem_Unlock(handle);
  return handle;
}
