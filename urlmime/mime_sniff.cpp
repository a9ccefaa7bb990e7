// Content sniffing: the markup sniffer (first tags), the magic sniffer (binary signatures) and the
// resolver that combines them with the announced type.
#include <cstring>

#include "urlmime/mime_registry.h"
#include "foundation/text/str_prim.h"

namespace {
// These numbers are registry codes, so they must stay in step with the rows of kMimeTypes that
// they stand for.
constexpr int32_t CODE_HTML = 10;
constexpr int32_t CODE_XHTML = 11;
constexpr int32_t CODE_XML = 13;
constexpr int32_t CODE_WML = 40;

bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsWith(const uint8_t* b, int32_t n, const char* text) {
  int32_t k = Str_Len(text);
  return n >= k && std::memcmp(b, text, static_cast<size_t>(k)) == 0;
}
bool StartsWithNoCase(const uint8_t* b, int32_t n, const char* text) {
  return Str_HasPrefixCStrNoCase(reinterpret_cast<const char*>(b), n, text) != 0;
}

// 1 HTML, CODE_WML, or 0 for any other root name.
int32_t RootKind(const uint8_t* b, int32_t n) {
  // The 1 is only a marker: the caller turns it into CODE_HTML or CODE_XHTML, depending on whether
  // an XML declaration came first.
  if (StartsWithNoCase(b, n, "html") || StartsWithNoCase(b, n, "body")) return 1;
  if (StartsWithNoCase(b, n, "wml")) return CODE_WML;
  return 0;
}

struct Signature {
  const char* bytes;
  int32_t length;
  int32_t code;
};
}  // namespace

int32_t Mime_SniffMarkup(const uint8_t* b, int32_t n) {
  if (b == nullptr || n <= 0) return -2;
  int32_t i = 0;
  while (i < n && IsWhite(b[i])) ++i;
  bool xml = false;
  if (n - i >= 6 && StartsWith(b + i, n - i, "<?xml") && IsWhite(b[i + 5])) {
    xml = true;
    i += 5;
  }
  if (i >= n) return -2;
  // Each pass looks at what follows the next '<'. An unknown tag, a comment or a closing tag
  // leaves kind at 0 and the search goes on, so running out of input gives -2, not -1.
  while (i < n) {
    const void* lt = std::memchr(b + i, '<', static_cast<size_t>(n - i));
    if (lt == nullptr) return -2;
    i = static_cast<int32_t>(static_cast<const uint8_t*>(lt) - b) + 1;
    if (i >= n) return -2;
    int32_t kind = 0;
    if (IsLetter(b[i])) {
      kind = RootKind(b + i, n - i);
    } else if (n - i >= 9 && StartsWith(b + i, n - i, "!DOCTYPE") && IsWhite(b[i + 8])) {
      int32_t j = i + 9;
      while (j < n && IsWhite(b[j])) ++j;
      kind = RootKind(b + j, n - j);
      // A document type with another root name settles the matter at once: generic XML after a
      // declaration, otherwise not markup.
      if (kind == 0) return xml ? CODE_XML : -1;
    }
    if (kind == 1) return xml ? CODE_XHTML : CODE_HTML;
    if (kind == CODE_WML) return CODE_WML;
  }
  return -2;
}

int32_t Mime_SniffMagic(const uint8_t* b, int32_t n) {
  // The longest signature has 9 bytes, so this check keeps every comparison in the table loop
  // inside the input.
  if (b == nullptr || n < 9) return -2;
  static const Signature kSignatures[] = {
      {"GIF89a", 6, 15},
      {"GIF87a", 6, 15},
      {"\xFF\xD8\xFF", 3, 16},
      {"\x89PNG\r\n\x1A\n", 8, 18},
      {"BM", 2, 19},
      {"\x8AMNG\r\n\x1A\n", 8, 20},
      {"\x00\x00\x01", 3, 59},
      {"/* XPM */", 9, 88},
      {"\x00\x00\x01\x00", 4, 87},
      {"FWS", 3, 50},
      {".RMF", 4, 53},
      {"%PDF-", 5, 49},
      {"\x1F\x8B", 2, 68},
      {"PK\x03\x04", 4, 70},
  };
  for (const Signature& s : kSignatures) {
    if (std::memcmp(b, s.bytes, static_cast<size_t>(s.length)) != 0) continue;
    // The fourth byte must be 0xC0 or higher: FF D8 FF E0 passes, FF D8 FF 41 does not.
    if (s.code == 16 && (b[3] >> 4) < 0xC) continue;
    // Without this test the three-byte prefix would also claim 00 00 01 00, which belongs to the
    // later row for code 87.
    if (s.code == 59 && b[3] != 0xBA && b[3] != 0xB3) continue;
    return s.code;
  }
  if (n < 16) return -2;
  static const char kAtoms[] = "ftypmoovmdatfreejunkpnotskipwidepict";
  for (int32_t k = 0; k < 9; ++k) {
    if (std::memcmp(b + 4, kAtoms + 4 * k, 4) != 0) continue;
    // An "ftyp" atom counts only with the brand "qt  "; the other eight names are enough by
    // themselves.
    if (k > 0 || std::memcmp(b + 8, "qt  ", 4) == 0) return 72;
    break;
  }
  static const uint8_t kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  return std::memcmp(b, kAsf, 16) == 0 ? 78 : -1;
}

int32_t Mime_ResolveSniffed(const uint8_t* bytes, int32_t length, uint32_t flags, int32_t announced) {
  if ((flags & 0x60) == MIME_SNIFF_MAGIC_ONLY) {
    int32_t magic = Mime_SniffMagic(bytes, length);
    // Too few bytes fall back on the announced type, but a definite -1 is returned even when a
    // type was announced.
    if (magic == -2) return announced >= 0 ? announced : -1;
    return magic;
  }
  if (announced >= 0) {
    // Run-time codes have no row in kMimeTypes, so they must leave before the table is indexed.
    if (announced >= MIME_BUILTIN_COUNT) return announced;
    const MimeTypeRow& row = kMimeTypes[announced];
    if (!Str_HasPrefixCStrNoCase(row.name, row.length, "image/")) return announced;
    int32_t magic = Mime_SniffMagic(bytes, length);
    return magic >= 0 ? magic : announced;
  }
  int32_t markup = Mime_SniffMarkup(bytes, length);
  // A -1 from the markup sniffer is final; the signatures are tried only when it is undecided.
  if (markup != -2) return markup;
  int32_t magic = Mime_SniffMagic(bytes, length);
  return magic == -2 ? -1 : magic;
}
