// URL resolution against a base, the component escaper, building URL texts, raw-text escaping,
// display texts and the same-origin test.
#include <cstring>

#include "urlmime/idn.h"
#include "urlmime/url.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/text/str_prim.h"

namespace {
constexpr int32_t CHARSET_UTF8 = 35;
constexpr char HEX[] = "0123456789ABCDEF";

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsControl(uint8_t c) { return c < 0x20 || c == 0x7F; }
int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

enum class Class { Unreserved, Reserved, Other };

// The class of a printable ASCII byte other than a letter or digit.
Class ClassOf(uint8_t c, bool rfc2396) {
  // The callers keep control bytes out, which matters because strchr would find a zero byte at the
  // end of either list. The two rule sets differ: '!' is unreserved under RFC 2396 and reserved
  // otherwise, and '#' is in neither RFC 2396 list and so comes out as Other.
  if (IsAlnum(c)) return Class::Unreserved;
  const char* unreserved = rfc2396 ? "-_.!~*'()" : "-._~";
  const char* reserved = rfc2396 ? ";/?:@&=+$,[]" : ":/?#[]@!$&'()*+,;=";
  if (std::strchr(unreserved, c) != nullptr) return Class::Unreserved;
  if (std::strchr(reserved, c) != nullptr) return Class::Reserved;
  return Class::Other;
}

// Tells whether an escape with value v may be replaced by the plain byte. Escaped control bytes
// stay escaped under every mask, so "%0A" cannot turn into a real line break.
bool DecodeEscape(uint8_t v, uint32_t mask) {
  if (IsControl(v)) return false;
  if (IsAlnum(v)) return mask & URLESC_DECODE_UNRESERVED;
  if (v >= 0x80) return mask & URLESC_DECODE_HIGH;
  if (v == ' ') return mask & URLESC_DECODE_SPACE;
  switch (ClassOf(v, (mask & URLESC_RFC2396) != 0)) {
    case Class::Unreserved: return mask & URLESC_DECODE_UNRESERVED;
    case Class::Reserved: return mask & URLESC_DECODE_RESERVED;
    case Class::Other: return mask & URLESC_DECODE_OTHER;
  }
  return false;
}

// Writes to dst when given; always counts.
struct Out {
  // Null for a measuring pass. Measuring and writing run the same code, so the count from the
  // first pass fits the second exactly.
  char* dst;
  int32_t n = 0;
  void Put(uint8_t b) {
    if (dst) dst[n] = static_cast<char>(b);
    ++n;
  }
  void Escape(uint8_t b) {
    Put('%');
    Put(static_cast<uint8_t>(HEX[b >> 4]));
    Put(static_cast<uint8_t>(HEX[b & 15]));
  }
};

// Frees what a resolution took on every way out.
struct ResolveScratch {
  // Set only for a base that gets locked, so the destructor unlocks it without releasing the
  // caller's reference.
  Atom base = nullptr;
  // The reference text and its parts may point in here, so it has to live until the result is
  // built.
  char* copy = nullptr;
  void* merged = nullptr;
  MemHandle built = nullptr;
  ~ResolveScratch() {
    if (built) Mem_FreeHandle(built);
    if (merged) Mem_Free(merged);
    if (copy) Mem_Free(copy);
    if (base) Mem_Unlock(base);
  }
};

// The initial values describe a text without a scheme. Its flags are 0, not the HTTP-like set
// Url_ParseEx assumes, so Url_SplitPath then leaves everything in the path. A negative port or
// charset means there is none.
struct SchemeFacts {
  int32_t id = -1;
  uint32_t flags = 0;
  const char* defaultHost = nullptr;
  int32_t defaultPort = -1;
  int32_t charset = -2;
  SchemeResolver resolver = nullptr;
};

SchemeFacts FactsOf(SchemeRegistry* registry, const UrlParts& parts, int32_t splitResult) {
  SchemeFacts f;
  if (splitResult != 0) return f;
  f.id = Url_SchemeId(registry, parts.scheme.start, parts.scheme.length);
  Url_SchemeInfo(registry, f.id, &f.flags, &f.defaultHost, &f.defaultPort, &f.charset, &f.resolver);
  return f;
}

// The defaults of the origin comparison, from the built-in table only.
void OriginDefaults(const UrlParts& p, const char** host, int32_t* port) {
  *host = nullptr;
  *port = -1;
  // Without a scheme or for one outside the table, host stays null and port -1, so two absent
  // ports still compare equal.
  const BuiltinScheme* row = Url_FindBuiltinScheme(p.scheme.start, p.scheme.length);
  if (row == nullptr) return;
  switch (row->row.id) {
    case SCHEME_HTTP: *port = 80; break;
    case SCHEME_HTTPS: *port = 443; break;
    case SCHEME_PICT:
      *port = 80;
      *host = Url_PictogramHost();
      break;
    case SCHEME_FILE: *host = "localhost"; break;
    default: break;
  }
}

bool AppendPart(MemHandle handle, BufCursor* cursor, UrlPart part, uint32_t mask) {
  // Skipping an empty or omitted part is a success; false is left for a failed append.
  if (part.length <= 0 || (mask & URLESC_OMIT)) return true;
  return Url_AppendEscapedPart(handle, cursor, part, mask) != 0;
}

// A copy of the reference that the newline and backslash rules may change.
bool OwnCopy(ResolveScratch* s, const char** text, int32_t length) {
  if (s->copy != nullptr) return true;
  s->copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (s->copy == nullptr) return false;
  // The bytes keep their offsets, so an index into the old text is good in the copy, but parts
  // split earlier still point at the old text.
  if (length > 0) std::memcpy(s->copy, *text, static_cast<size_t>(length));
  *text = s->copy;
  return true;
}
}  // namespace

// Returns the number of bytes produced, at most three for each input byte, and writes them only
// when destination is given. With URLESC_SPACE "a b" becomes "a%20b" and counts 5. Complete
// escapes are decoded or passed through as they stand, so escaping a text again does not double
// its percent signs.
int32_t Url_EscapePart(char* destination, UrlPart part, uint32_t mask) {
  Out out{destination};
  const auto* s = reinterpret_cast<const uint8_t*>(part.start);
  const int32_t n = part.length;
  const bool rfc2396 = (mask & URLESC_RFC2396) != 0;
  int32_t previous = 0;  // the value of the byte before, an escape counting as its value
  for (int32_t i = 0; i < n;) {
    uint8_t c = s[i];
    if (c == '%') {
      int32_t hi = i + 1 < n ? HexValue(s[i + 1]) : -1;
      // lo is looked at only after a valid hi, and both reads are bounded, so a '%' at the very
      // end is no escape.
      int32_t lo = (hi >= 0 && i + 2 < n) ? HexValue(s[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        auto v = static_cast<uint8_t>(hi * 16 + lo);
        if (DecodeEscape(v, mask)) {
          out.Put(v);
        } else {
          bool upper = (mask & URLESC_UPPER_HEX) != 0;
          out.Put('%');
          out.Put(upper ? Upper(s[i + 1]) : s[i + 1]);
          out.Put(upper ? Upper(s[i + 2]) : s[i + 2]);
        }
        // Holds the decoded value even if the escape was kept, so the '|' rule below sees the same
        // byte in either spelling.
        previous = v;
        i += 3;
        continue;
      }
      out.Put('%');
      previous = '%';
      ++i;
      // A lone '%' is written as it is, never as "%25". If one hex digit follows, it is consumed
      // here too: "%4G" writes "%4" and leaves the 'G' for the next round.
      if (hi >= 0) {
        uint8_t digit = (mask & URLESC_LOWER_CASE) ? Lower(s[i]) : s[i];
        out.Put(digit);
        previous = s[i];
        ++i;
      }
      continue;
    }
    if (c > 0x20 && c < 0x7F) {
      // After a byte of 0x80 or more, '|' goes on to the class test below, for in double-byte
      // charsets such as Shift_JIS 0x7C can be the second half of a character. With URLESC_HIGH
      // and URLESC_OTHER the bytes 83 7C become "%83%7C", while "a|" stays unchanged.
      if (c == '|' && previous < 0x80) {
        out.Put(c);
      } else if ((mask & URLESC_LOWER_CASE) && c >= 'A' && c <= 'Z') {
        out.Put(Lower(c));
      } else if ((mask & URLESC_OTHER) && ClassOf(c, rfc2396) == Class::Other && !(rfc2396 && c == '#')) {
        // Under RFC 2396 '#' is exempt from this. It counts as Other there, and escaping it would
        // destroy the mark that begins the fragment.
        out.Escape(c);
      } else {
        out.Put(c);
      }
    } else if (c == ' ') {
      if (mask & URLESC_SPACE) out.Escape(c);
      else out.Put(c);
    } else if (IsControl(c)) {
      // Without URLESC_CONTROL the byte is dropped, so a tab between 'a' and 'b' leaves "ab".
      if (mask & URLESC_CONTROL) out.Escape(c);
    } else if (mask & URLESC_HIGH) {
      out.Escape(c);
    } else {
      out.Put(c);
    }
    previous = c;
    ++i;
  }
  return out.n;
}

// Measures first, reserves exactly that much and then writes at the cursor's end. When the reserve
// fails it returns 0 with nothing written, and the address is read only after the reserve.
int32_t Url_AppendEscapedPart(MemHandle handle, BufCursor* cursor, UrlPart part, uint32_t mask) {
  int32_t n = Url_EscapePart(nullptr, part, mask);
  if (!Buf_CursorReserve(handle, cursor, n)) return 0;
  cursor->length += Url_EscapePart(cursor->address + cursor->length, part, mask);
  return 1;
}

namespace {
// One table for the whole program, kept by pointer, so the caller's table must stay alive while it
// is set. Null means no conversion is available.
const UrlHostConverters* g_hostConverters = nullptr;

int32_t ConvertHost(UrlHostConvertFn convert, const char* host, int32_t length, int32_t charset, MemHandle* outText) {
  *outText = nullptr;
  // A missing converter reports -8, which Url_Build takes as a reason to keep the host as written
  // rather than as a failure.
  return convert != nullptr ? convert(host, length, charset, outText) : -8;
}
}  // namespace

void Url_SetHostConverters(const UrlHostConverters* converters) { g_hostConverters = converters; }

int32_t Url_HostToAscii(const char* host, int32_t length, int32_t charset, MemHandle* outText) {
  return ConvertHost(g_hostConverters ? g_hostConverters->toAscii : nullptr, host, length, charset, outText);
}

int32_t Url_HostToUnicode(const char* host, int32_t length, int32_t charset, MemHandle* outText) {
  return ConvertHost(g_hostConverters ? g_hostConverters->toUnicode : nullptr, host, length, charset, outText);
}

// Puts the parts together in a new handle that the caller must free; null means it failed. The
// scheme's ':' and the '?' and '#' are already inside their parts, while "//", '@' and the port's
// ':' are added here. Each part has its own mask, and URLESC_OMIT leaves it out.
MemHandle Url_Build(const UrlParts* parts, int32_t charset, uint32_t schemeMask, uint32_t userinfoMask,
                    uint32_t hostMask, uint32_t portMask, uint32_t pathMask, uint32_t queryMask,
                    uint32_t fragmentMask) {
  MemHandle converted = nullptr;
  int32_t convertedLength = 0;
  if (!(hostMask & URLESC_OMIT) && parts->host.length > 0 &&
      (hostMask & (URLESC_HOST_TO_ASCII | URLESC_HOST_TO_UNICODE))) {
    int32_t r = (hostMask & URLESC_HOST_TO_ASCII)
                    ? Url_HostToAscii(parts->host.start, parts->host.length, charset, &converted)
                    : Url_HostToUnicode(parts->host.start, parts->host.length, charset, &converted);
    // Only -6 ends the build. After another error or an empty result the original host is escaped
    // and used instead.
    if (r == -6) return nullptr;
    if (r >= 1 && converted != nullptr) {
      convertedLength = r;
    } else {
      if (converted) Mem_FreeHandle(converted);
      converted = nullptr;
    }
  }
  const UrlPart* included[] = {&parts->scheme, &parts->userinfo, &parts->host, &parts->port,
                               &parts->path, &parts->query, &parts->fragment};
  // Three bytes for each input byte cover the worst escaping, and the 8 leaves space for the
  // separators "//", '@' and ':'. The sum is 64-bit and is capped so that adding 1 still fits an
  // int32_t.
  int64_t room = 8 + convertedLength;
  for (const UrlPart* p : included) room += int64_t{3} * (p->length > 0 ? p->length : 0);
  if (room > 0x7FFFFFF0) room = 0x7FFFFFF0;
  MemHandle handle = Mem_NewHandle(static_cast<int32_t>(room) + 1);
  if (handle == nullptr) {
    if (converted) Mem_FreeHandle(converted);
    return nullptr;
  }
  BufCursor cursor;
  Buf_Begin(handle, &cursor, 0);
  bool ok = AppendPart(handle, &cursor, parts->scheme, schemeMask);
  const bool allOmitted = (userinfoMask & hostMask & portMask & URLESC_OMIT) != 0;
  if (ok && parts->authority.length > 0 && !allOmitted) {
    ok = Buf_AppendBytes(handle, &cursor, "//", 2) != 0;
    if (ok && parts->userinfo.length > 0 && !(userinfoMask & URLESC_OMIT))
      ok = AppendPart(handle, &cursor, parts->userinfo, userinfoMask) && Buf_AppendChar(handle, &cursor, '@');
    if (ok && !(hostMask & URLESC_OMIT)) {
      // The converted host goes in as it came, without escaping or case change.
      if (converted != nullptr) {
        const char* text = static_cast<const char*>(Mem_Lock(converted));
        ok = Buf_AppendBytes(handle, &cursor, text, convertedLength) != 0;
        Mem_Unlock(converted);
      } else {
        ok = AppendPart(handle, &cursor, parts->host, hostMask);
      }
    }
    // The colon depends on the port's length, so a caller drops both by setting that length to 0.
    if (ok && parts->port.length > 0 && !(portMask & URLESC_OMIT))
      ok = Buf_AppendChar(handle, &cursor, ':') && AppendPart(handle, &cursor, parts->port, portMask);
  }
  ok = ok && AppendPart(handle, &cursor, parts->path, pathMask);
  ok = ok && AppendPart(handle, &cursor, parts->query, queryMask);
  ok = ok && AppendPart(handle, &cursor, parts->fragment, fragmentMask);
  // The cursor is closed on failure as well, before the handle is freed.
  Buf_End(handle, &cursor);
  if (converted) Mem_FreeHandle(converted);
  if (!ok) {
    Mem_FreeHandle(handle);
    return nullptr;
  }
  return handle;
}

// Joins directory and path in one block, removes the dot segments in place and points path at the
// result. The caller frees the block and must not use path after that. "/a/b/" with "../c" becomes
// "/a/b/../c" and then "/a/c". Null means no memory, with path unchanged.
void* Url_MergePath(UrlPart directory, UrlPart* path) {
  const int32_t total = directory.length + path->length;
  char* block = static_cast<char*>(Mem_Alloc(total + 1));
  if (block == nullptr) return nullptr;
  if (directory.length > 0) std::memcpy(block, directory.start, static_cast<size_t>(directory.length));
  if (path->length > 0) std::memcpy(block + directory.length, path->start, static_cast<size_t>(path->length));
  // The number of dots (1 or 2) when [p, p + n) is a dot segment written with '.' or "%2E", else 0.
  auto dots = [](const char* p, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; i < n;) {
      if (p[i] == '.') {
        ++i;
      } else if (p[i] == '%' && i + 2 < n && p[i + 1] == '2' && (p[i + 2] == 'E' || p[i + 2] == 'e')) {
        // An escaped dot counts like a plain one, so "%2e." is a double-dot segment. Three dots or
        // any other byte make it an ordinary name.
        i += 3;
      } else {
        return 0;
      }
      if (++count > 2) return 0;
    }
    return count;
  };
  auto segmentEnd = [block, total](int32_t from) {
    while (from < total && block[from] != '/') ++from;
    return from;
  };
  int32_t r = 0;  // read position
  int32_t w = 0;  // write position; never passes r
  // Leading "./" and "../", and a text of only one or two dots.
  for (;;) {
    // Nothing has been written yet, so there is no segment to climb over and the dots are just
    // skipped: "../../x" becomes "x" and ".." becomes empty.
    int32_t end = segmentEnd(r);
    int32_t d = dots(block + r, end - r);
    if (d == 0 || end == r) break;
    if (end == total) {
      r = total;
      break;
    }
    r = end + 1;
  }
  while (r < total) {
    if (block[r] != '/') {
      block[w++] = block[r++];
      continue;
    }
    int32_t start = r + 1;
    int32_t end = segmentEnd(start);
    // The slash at r is examined together with the segment after it. An empty segment gives 0, so
    // the double slash in "/a//b" survives.
    int32_t d = end > start ? dots(block + start, end - start) : 0;
    if (d == 1) {
      // "/./" becomes "/"; a final "/." becomes "/".
      if (end == total) {
        block[w++] = '/';
        r = total;
      } else {
        r = end;
      }
      continue;
    }
    if (d == 2) {
      // "/../" and a final "/.." climb over the segment before, never above the first byte.
      int32_t back = w;
      while (back > 0 && block[back - 1] != '/') --back;
      // Also takes back the slash before the removed segment, because r now stands on the next
      // slash and that one will be copied. For "/a/b/../c", w falls from 4 to 2 and "/c" follows
      // "/a".
      w = back > 0 ? back - 1 : 0;
      if (end == total) {
        block[w++] = '/';
        r = total;
      } else {
        r = end;
      }
      continue;
    }
    block[w++] = block[r++];
  }
  block[w] = 0;
  path->start = block;
  path->length = w;
  return block;
}

// Works in numbered steps: pick the effective scheme and charset, adjust the reference's bytes,
// combine it with the base, drop defaults, then escape and intern. Results are 0, -6 for no
// memory, -8 for a URL still without a scheme, or whatever a scheme's own resolver returns.
// registry must not be null. The id and charset outputs are set early and may be filled even when
// the call fails.
int32_t Url_ResolveAndEscape(SchemeRegistry* registry, Atom base, const char* text, int32_t length,
                             int32_t textCharset, int32_t documentCharset, uint32_t escapeMask, uint32_t options,
                             Atom* outUrl, int32_t* outSchemeId, int32_t* outCharset) {
  *outUrl = nullptr;
  ResolveScratch scratch;
  // Runs before the next line, which replaces a null text and would hide that its length means
  // nothing.
  if (text == nullptr || length < 0) length = 0;
  if (text == nullptr) text = "";
  // 1-2. The reference's scheme, then the base's; the effective scheme is the reference's when it
  // names one.
  Str_TrimSpace(&text, &length);
  UrlParts ref;
  int32_t refSplit = Url_SplitScheme(text, length, &ref);
  SchemeFacts refFacts = FactsOf(registry, ref, refSplit);
  const char* baseText = nullptr;
  int32_t baseLength = 0;
  UrlParts baseParts;
  SchemeFacts baseFacts;
  int32_t baseSplit = -5;
  if (base != nullptr) {
    // From here on each return unlocks the base through the scratch, so its text and parts stay
    // valid to the end.
    scratch.base = base;
    baseText = static_cast<const char*>(Mem_Lock(base)) + ATOM_TEXT_OFFSET;
    baseLength = Atom_Length(base);
    Str_TrimSpace(&baseText, &baseLength);
    baseSplit = Url_SplitScheme(baseText, baseLength, &baseParts);
    baseFacts = FactsOf(registry, baseParts, baseSplit);
  }
  // A reference without a scheme is read by the base's rules. If the base has no scheme either,
  // the empty facts apply: id -1 and no flags.
  const SchemeFacts& eff = (refSplit != 0 && base != nullptr) ? baseFacts : refFacts;
  // 3.
  if (outSchemeId) *outSchemeId = eff.id;
  // 4. The escaping charset.
  int32_t charset = (documentCharset >= 35 && documentCharset <= 41) ? CHARSET_UTF8 : documentCharset;
  // Unless the charset is fixed, the first match wins: UTF-8 for network schemes when the registry
  // asks for it, then the scheme's own charset, then the document's for SCHEMEF_CHARSET_TEXT. For
  // the others the text's charset is used, so no conversion follows.
  if (!(options & URLRES_FIXED_CHARSET)) {
    if ((eff.flags & SCHEMEF_NETWORK) && (registry->options & SCHEMEREG_UTF8_NETWORK)) charset = CHARSET_UTF8;
    else if (eff.charset >= 0) charset = eff.charset;
    else if (!(eff.flags & SCHEMEF_CHARSET_TEXT)) charset = textCharset;
  }
  if (outCharset) *outCharset = charset;
  // 5. The reference in the escaping charset.
  if (textCharset != charset && textCharset >= 0 && charset >= 0 && length > 0) {
    CsBytes src = {reinterpret_cast<const uint8_t*>(text), length};
    // This call has no destination and only yields the size to allocate. It takes src by address,
    // so src is set up afresh before the call that writes.
    int32_t bound = Cs_Convert(nullptr, &src, charset, textCharset);
    if (bound == CS_ERR_NO_MEMORY) return -6;
    if (bound >= 0) {
      scratch.copy = static_cast<char*>(Mem_Alloc(bound + 1));
      if (scratch.copy == nullptr) return -6;
      src = CsBytes{reinterpret_cast<const uint8_t*>(text), length};
      int32_t written = Cs_Convert(reinterpret_cast<uint8_t*>(scratch.copy), &src, charset, textCharset);
      if (written == CS_ERR_NO_MEMORY) return -6;
      if (written >= 0) {
        text = scratch.copy;
        length = written;
        // The parts pointed into the unconverted text, so the scheme is split again in the new
        // one.
        refSplit = Url_SplitScheme(text, length, &ref);
      }
    }
  }
  int32_t schemeLength = refSplit == 0 ? ref.scheme.length : 0;
  // 6. Line breaks.
  if (!(options & URLRES_KEEP_NEWLINES) && (eff.flags & SCHEMEF_STRIP_NEWLINES) &&
      !(eff.flags & SCHEMEF_CHARSET_TEXT)) {
    bool any = false;
    // Looks before copying, so a reference without line breaks needs no allocation. The scan
    // starts after the scheme, which cannot contain one.
    for (int32_t i = schemeLength; i < length && !any; ++i) any = text[i] == '\r' || text[i] == '\n';
    if (any) {
      if (!OwnCopy(&scratch, &text, length)) return -6;
      int32_t w = schemeLength;
      for (int32_t i = schemeLength; i < length; ++i)
        if (scratch.copy[i] != '\r' && scratch.copy[i] != '\n') scratch.copy[w++] = scratch.copy[i];
      length = w;
    }
  }
  // 7. Backslashes of file URLs, before the query or fragment and never inside a character.
  if (eff.id == SCHEME_FILE) {
    int32_t i = schemeLength;
    while (i < length && text[i] != '?' && text[i] != '#') {
      // Steps by whole characters, because in charsets such as Shift_JIS the second byte of a
      // character can be 0x5C, the backslash. A negative length is stepped over by its size, and a
      // zero ends the scan.
      int32_t n = charset >= 0 ? Cs_CharLength(reinterpret_cast<const uint8_t*>(text + i), length - i, charset) : 1;
      if (n == 0) break;
      if (n < 0) n = -n;
      if (n == 1 && text[i] == '\\') {
        if (!OwnCopy(&scratch, &text, length)) return -6;
        scratch.copy[i] = '/';
      }
      i += n;
    }
  }
  // The text may have moved to a copy. The scheme's length still holds because the edits begin
  // behind it, and the other parts are split only after this.
  if (refSplit == 0) ref.scheme.start = text;
  // 8. Masks.
  uint32_t partMask = escapeMask | ((registry->options & SCHEMEREG_RFC2396) ? URLESC_RFC2396 : 0);
  uint32_t schemeMask = (options & URLRES_KEEP_CASE) ? 0 : URLESC_LOWER_CASE;
  uint32_t hostMask = partMask | schemeMask;
  // The host is converted only when the option asks for it and the scheme both has an authority
  // and uses DNS names.
  if ((options & URLRES_IDN_HOST) && (eff.flags & SCHEMEF_HIERARCHICAL) && (eff.flags & SCHEMEF_DNS_HOST))
    hostMask |= URLESC_HOST_TO_ASCII;
  // 9. A scheme with a resolver of its own.
  if (eff.resolver != nullptr) {
    const char* bytes = text;
    int32_t count = length;
    // Such a resolver gets the reference split, escaped and rebuilt in the chosen charset; others
    // get the text as it stands. In both cases the base is not merged here, and the resolver sets
    // outUrl and the result itself.
    if (eff.flags & SCHEMEF_CHARSET_TEXT) {
      UrlParts split = ref;
      Url_SplitPath(text + schemeLength, length - schemeLength, eff.flags, &split);
      Url_SplitAuthority(eff.flags, eff.defaultPort >= 0, &split);
      scratch.built = Url_Build(&split, charset, URLESC_LOWER_CASE, partMask, hostMask, 0, partMask, partMask, partMask);
      if (scratch.built == nullptr) return -6;
      bytes = static_cast<const char*>(Mem_Lock(scratch.built));
      count = Str_Len(bytes);
      int32_t r = eff.resolver(base, bytes, count, outUrl);
      // Unlocked before returning, since the scratch frees this handle on the way out.
      Mem_Unlock(scratch.built);
      return r;
    }
    return eff.resolver(base, bytes, count, outUrl);
  }
  // 10.
  Url_SplitPath(text + schemeLength, length - schemeLength, eff.flags, &ref);
  // Starts as the reference alone; the parts it lacks are then filled in from the base. The
  // fragment is never taken from the base.
  UrlParts res = ref;
  // Stays empty when nothing of the base's path is used, and merging then only removes dot
  // segments.
  UrlPart directory = {"", 0};
  // 11. Against the base.
  if (base != nullptr) {
    bool same;
    // In strict mode a reference with a scheme stands by itself. Otherwise "http:x" against an
    // http base is treated as relative. Two unregistered schemes share id -1, so their names are
    // compared instead.
    if (registry->options & SCHEMEREG_STRICT) same = false;
    else if (refFacts.id == -1 && baseFacts.id == -1)
      same = refSplit == 0 && baseSplit == 0 &&
             Str_EqualNoCase(ref.scheme.start, ref.scheme.length, baseParts.scheme.start, baseParts.scheme.length);
    else same = refFacts.id == baseFacts.id;
    if (refSplit != 0 || same) {
      res.scheme = baseSplit == 0 ? baseParts.scheme : UrlPart{baseText, 0};
      if (ref.authority.length == 0) {
        int32_t baseScheme = res.scheme.length;
        UrlParts b;
        Url_SplitPath(baseText + baseScheme, baseLength - baseScheme, eff.flags, &b);
        res.authority = b.authority;
        if (ref.path.length > 0) {
          if (ref.path.start[0] != '/') {
            if (b.authority.length > 0 && b.path.length == 0) {
              directory = UrlPart{"/", 1};
            } else {
              // Keeps the base path up to and including its last slash: "/a/b" gives "/a/", and
              // "c" then becomes "/a/c".
              int32_t last = b.path.length;
              while (last > 0 && b.path.start[last - 1] != '/') --last;
              directory = UrlPart{b.path.start, last};
            }
          }
        } else {
          res.path = b.path;
          if (ref.query.length == 0) res.query = b.query;
        }
      }
    }
  }
  // 12.
  if (!(options & URLRES_ALLOW_RELATIVE) && res.scheme.length == 0) return -8;
  // 13. The path.
  if (res.path.length == 0) {
    if (res.authority.length > 0 && (eff.flags & SCHEMEF_ROOT_PATH)) res.path = UrlPart{"/", 1};
  } else if (eff.flags & SCHEMEF_HIERARCHICAL) {
    scratch.merged = Url_MergePath(directory, &res.path);
    if (scratch.merged == nullptr) return -6;
  }
  // 14-15. The authority, without a default port or host.
  Url_SplitAuthority(eff.flags, eff.defaultPort >= 0, &res);
  if (!(options & URLRES_KEEP_DEFAULTS) && res.authority.length > 0) {
    if (eff.defaultPort >= 0) {
      int32_t digits = 0;
      int32_t port = Url_GetPort(&res, eff.defaultPort, &digits);
      // With a default of 80, ":80" disappears and ":8080" keeps its 4 digits. A port without
      // digits reads as the default and is dropped too, while anything after the digits is cut
      // off.
      if (port == eff.defaultPort) res.port.length = 0;
      else res.port.length = digits;
    }
    if (eff.defaultHost != nullptr && res.userinfo.length == 0 && res.port.length == 0 &&
        Str_EqualNoCase(res.host.start, res.host.length, eff.defaultHost, Str_Len(eff.defaultHost)))
      res.host.length = 0;
  }
  // 16.
  scratch.built = Url_Build(&res, charset, schemeMask, partMask, hostMask, 0, partMask, partMask, partMask);
  if (scratch.built == nullptr) return -6;
  *outUrl = Atom_InternHandle(scratch.built);
  return *outUrl != nullptr ? 0 : -6;
}

// Lets the registry's SCHEMEREG_IDN option decide on host conversion and reports the charset that
// was chosen.
int32_t Url_ResolveEscaped(Atom base, const char* text, int32_t length, int32_t textCharset, int32_t documentCharset,
                           SchemeRegistry* registry, Atom* outUrl, int32_t* outCharset) {
  uint32_t options = (registry->options & SCHEMEREG_IDN) ? URLRES_IDN_HOST : 0;
  return Url_ResolveAndEscape(registry, base, text, length, textCharset, documentCharset, 14, options, outUrl,
                              nullptr, outCharset);
}

// URLRES_FIXED_CHARSET stops the scheme and the registry from replacing documentCharset. Host
// conversion takes mode 1 here, whatever the registry's option says.
int32_t Url_ResolveInCharset(SchemeRegistry* registry, Atom base, const char* text, int32_t length, int32_t textCharset,
                             int32_t documentCharset, int32_t mode, Atom* outUrl, int32_t* outSchemeId) {
  uint32_t options = URLRES_FIXED_CHARSET | (mode == 1 ? URLRES_IDN_HOST : 0);
  return Url_ResolveAndEscape(registry, base, text, length, textCharset, documentCharset, 14, options, outUrl,
                              outSchemeId, nullptr);
}

// There is no base, so nothing can be inherited and the text's own scheme alone decides the rules.
int32_t Url_NormalizeAddress(SchemeRegistry* registry, const char* text, int32_t length, int32_t textCharset,
                             int32_t documentCharset, int32_t mode, Atom* outUrl) {
  uint32_t options = 0x21 | (mode == 1 ? URLRES_IDN_HOST : 0);
  return Url_ResolveAndEscape(registry, nullptr, text, length, textCharset, documentCharset, 0x21E, options, outUrl,
                              nullptr, nullptr);
}

// URLRES_KEEP_NEWLINES skips the step that removes line breaks, so they reach the escaper, where
// the mask decides about control bytes.
int32_t Url_ResolveAscii(Atom base, const char* text, int32_t length, SchemeRegistry* registry, Atom* outUrl,
                         int32_t* outSchemeId) {
  return Url_ResolveAndEscape(registry, base, text, length, 0, 0, 10, URLRES_KEEP_NEWLINES, outUrl, outSchemeId,
                              nullptr);
}

// Without a destination it returns 3 * length, an upper bound and not the exact size; the writing
// call returns the real count. No terminator is added. Existing percent signs are copied as they
// are, so a text that is already escaped is not escaped twice.
int32_t Url_EscapeRawText(char* destination, const char* text, int32_t length, int32_t charset) {
  if (destination == nullptr) return length > 0 ? 3 * length : 0;
  UrlParts p;
  Url_Parse(text, length, &p);
  Out out{destination};
  auto walk = [&](UrlPart part, bool escapeNonAscii, bool backslashToSlash) {
    const auto* b = reinterpret_cast<const uint8_t*>(part.start);
    for (int32_t i = 0; i < part.length;) {
      // Goes by whole characters in the given charset, or by single bytes when the charset is
      // negative.
      int32_t n = charset >= 0 ? Cs_CharLength(b + i, part.length - i, charset) : 1;
      if (n == 0) break;
      if (n < 0) {
        i += -n;  // an ill-formed sequence is skipped
        continue;
      }
      uint8_t c = b[i];
      // Control bytes are dropped by this empty branch. It must come first, or the last branch
      // would copy them.
      if (n == 1 && IsControl(c)) {
      } else if (n == 1 && c == ' ') {
        out.Escape(c);
      } else if (n == 1 && c == '\\' && backslashToSlash) {
        out.Put('/');
      } else if ((n > 1 || c >= 0x80) && escapeNonAscii) {
        // Every byte of a multi-byte character is escaped, including a second byte that looks like
        // ASCII.
        for (int32_t k = 0; k < n; ++k) out.Escape(b[i + k]);
      } else {
        for (int32_t k = 0; k < n; ++k) out.Put(b[i + k]);
      }
      i += n;
    }
  };
  // Backslashes turn into slashes only in host and path, and bytes beyond ASCII stay plain in
  // scheme, userinfo and port. The "//", '@' and ':' are written by hand because the parts do not
  // hold them.
  walk(p.scheme, false, false);
  if (p.authority.length > 0) {
    out.Put('/');
    out.Put('/');
    if (p.userinfo.length > 0) {
      walk(p.userinfo, false, false);
      out.Put('@');
    }
    walk(p.host, true, true);
    if (p.port.length > 0) {
      out.Put(':');
      walk(p.port, false, false);
    }
  }
  walk(p.path, true, true);
  walk(p.query, true, false);
  walk(p.fragment, true, false);
  return out.n;
}

namespace {
// Appends a built text converted from one charset into another.
bool AppendConverted(MemHandle result, BufCursor* cursor, MemHandle built, int32_t from, int32_t to) {
  const char* bytes = static_cast<const char*>(Mem_Lock(built));
  int32_t n = Str_Len(bytes);
  int32_t ok;
  // With equal charsets, or when either is unknown (negative), the bytes are appended unchanged.
  if (from == to || from < 0 || to < 0) {
    ok = Buf_AppendBytes(result, cursor, bytes, n);
  } else {
    int32_t appended = 0;
    // The target charset is passed before the source, so the order is the reverse of this
    // function's own parameters.
    ok = Buf_AppendConverted(result, cursor, bytes, n, to, from, &appended);
  }
  Mem_Unlock(built);
  return ok != 0;
}
}  // namespace

// Builds the URL without its userinfo, with scheme and host in lower case, and converts it to
// targetCharset. Mode 1 also asks for the host in Unicode. On success the caller owns outText; on
// failure it stays null and the result is -6.
int32_t Url_ToDisplayText(SchemeRegistry* registry, Atom url, int32_t urlCharset, const char* fragment,
                          int32_t fragmentLength, int32_t fragmentCharset, int32_t targetCharset, int32_t mode,
                          MemHandle* outText) {
  *outText = nullptr;
  const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  int32_t length = Atom_Length(url);
  UrlParts p;
  int32_t split = Url_SplitScheme(text, length, &p);
  SchemeFacts facts = FactsOf(registry, p, split);
  int32_t schemeLength = split == 0 ? p.scheme.length : 0;
  Url_SplitPath(text + schemeLength, length - schemeLength, facts.flags, &p);
  Url_SplitAuthority(facts.flags, facts.defaultPort >= 0, &p);
  // A non-null fragment of length 0 also replaces, and so removes the URL's own fragment. The text
  // is used as given: no '#' is put in front of it.
  const bool replace = fragment != nullptr && fragmentLength >= 0 && (facts.flags & SCHEMEF_FRAGMENT);
  uint32_t hostMask = URLESC_LOWER_CASE | (mode == 1 ? URLESC_HOST_TO_UNICODE : 0);
  MemHandle built = Url_Build(&p, urlCharset, URLESC_LOWER_CASE, URLESC_OMIT, hostMask, 0, 0, 0,
                              replace ? URLESC_OMIT : 0x190);
  // The built handle holds its own bytes, so the URL's text and the parts are not needed past this
  // point.
  Mem_Unlock(url);
  if (built == nullptr) return -6;
  MemHandle builtFragment = nullptr;
  if (replace) {
    UrlParts f = {};
    f.scheme = f.authority = f.userinfo = f.host = f.port = f.pathQuery = f.path = f.query = UrlPart{fragment, 0};
    f.fragment = UrlPart{fragment, fragmentLength};
    // Built apart from the URL because it may be in another charset; each piece is converted from
    // its own before they are joined.
    builtFragment = Url_Build(&f, fragmentCharset, URLESC_OMIT, URLESC_OMIT, URLESC_OMIT, URLESC_OMIT, URLESC_OMIT,
                              URLESC_OMIT, 0x190);
    if (builtFragment == nullptr) {
      Mem_FreeHandle(built);
      return -6;
    }
  }
  MemHandle result = Str_NewHandle(nullptr, 0, 0);
  bool ok = result != nullptr;
  if (ok) {
    BufCursor cursor;
    Buf_Begin(result, &cursor, 0);
    ok = AppendConverted(result, &cursor, built, urlCharset, targetCharset);
    if (ok && builtFragment) ok = AppendConverted(result, &cursor, builtFragment, fragmentCharset, targetCharset);
    Buf_End(result, &cursor);
  }
  Mem_FreeHandle(built);
  if (builtFragment) Mem_FreeHandle(builtFragment);
  if (!ok) {
    if (result) Mem_FreeHandle(result);
    return -6;
  }
  *outText = result;
  return 0;
}

int32_t Url_GetDisplayText(SchemeRegistry* registry, Atom url, int32_t urlCharset, int32_t targetCharset,
                           int32_t mode, MemHandle* outText) {
  // The null fragment keeps the URL's own one, so the fragment charset passed here is not used.
  return Url_ToDisplayText(registry, url, urlCharset, nullptr, 0, -2, targetCharset, mode, outText);
}

int32_t Url_IsSameOrigin(Atom url, const char* text, int32_t length, uint32_t mask) {
  if (url == nullptr || text == nullptr) return 0;
  const char* own = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  UrlParts a, b;
  Url_Parse(own, Atom_Length(url), &a);
  Url_Parse(text, length, &b);
  const char* hostA;
  const char* hostB;
  int32_t portA, portB;
  OriginDefaults(a, &hostA, &portA);
  OriginDefaults(b, &hostB, &portB);
  int32_t same = Url_CompareParts(&a, &b, hostA, hostB, portA, portB, mask);
  // Unlocked only after the comparison, because the parts in a point into this text.
  Mem_Unlock(url);
  return same;
}

int32_t Url_IsSameOriginHandles(Atom urlA, Atom urlB, uint32_t mask) {
  if (urlA == nullptr || urlB == nullptr) return 0;
  // Stays locked during the call, which reads this text directly, while urlA is locked inside it.
  const char* text = static_cast<const char*>(Mem_Lock(urlB)) + ATOM_TEXT_OFFSET;
  int32_t same = Url_IsSameOrigin(urlA, text, Atom_Length(urlB), mask);
  Mem_Unlock(urlB);
  return same;
}
