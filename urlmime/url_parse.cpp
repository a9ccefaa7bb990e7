// URL splitting, ports, masked comparison, unescaping and the derived URLs.
#include <cstring>
#include <initializer_list>

#include "urlmime/url.h"
#include "foundation/text/str_prim.h"

namespace {
// Scheme flags used where no registry is consulted, as in Url_Parse, and where Url_ParseEx finds
// no scheme in the text.
constexpr uint32_t HTTP_LIKE = 0xFB;

bool IsAlpha(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSchemeByte(uint8_t c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; }

// The first position of the byte in [p, p + n), or -1.
int32_t FindByte(const char* p, int32_t n, char byte) {
  // A zero or negative n never reaches memchr, where the cast to size_t would turn a negative
  // count into a huge one.
  const void* hit = n > 0 ? std::memchr(p, byte, static_cast<size_t>(n)) : nullptr;
  return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - p) : -1;
}

// One past the last byte. For an empty part this is its start, so the splitters give empty parts a
// real position as well.
const char* End(UrlPart p) { return p.start + p.length; }

// A pinned atom's text; Unpin releases it.
struct PinnedText {
  Atom atom;
  // Points into the locked block, so it and the parts split from it hold only while this object
  // lives.
  const char* text;
  int32_t length;
  explicit PinnedText(Atom a) : atom(a) {
    text = static_cast<const char*>(Mem_Lock(a)) + ATOM_TEXT_OFFSET;
    length = Atom_Length(a);
  }
  ~PinnedText() { Mem_Unlock(atom); }
  // A copy would unlock the atom a second time in its destructor.
  PinnedText(const PinnedText&) = delete;
  PinnedText& operator=(const PinnedText&) = delete;
};

// Joins up to four pieces in a temporary fixed block and interns them; 0 when out of memory.
Atom InternPieces(std::initializer_list<UrlPart> pieces) {
  int64_t total = 0;
  for (const UrlPart& p : pieces) total += p.length;
  // The pieces may point into a pinned atom, so the caller keeps it pinned until this returns. The
  // block is only a staging copy and is freed once the atom has been interned.
  char* block = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(total) + 1));
  if (block == nullptr) return nullptr;
  int32_t at = 0;
  for (const UrlPart& p : pieces) {
    if (p.length > 0) std::memcpy(block + at, p.start, static_cast<size_t>(p.length));
    at += p.length;
  }
  Atom atom = Atom_Intern(block, at, 0);
  Mem_Free(block);
  return atom;
}

// The host to compare: the default host stands in for an empty host on its default port.
UrlPart HostForCompare(const UrlParts* p, const char* defaultHost, int32_t defaultPort) {
  // An explicit port counts when its value is the default: with a default of 80, both an absent
  // port and "80" let the default host stand in. A non-empty userinfo rules the substitution out.
  if (defaultHost != nullptr && p->userinfo.length == 0 && p->host.length == 0 &&
      Url_GetPort(p, defaultPort, nullptr) == defaultPort)
    return UrlPart{defaultHost, Str_Len(defaultHost)};
  return p->host;
}

bool SameBytes(UrlPart a, UrlPart b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.start, b.start, static_cast<size_t>(a.length)) == 0);
}
bool SameNoCase(UrlPart a, UrlPart b) { return Str_EqualNoCase(a.start, a.length, b.start, b.length) != 0; }
}  // namespace

int32_t Url_SplitScheme(const char* text, int32_t length, UrlParts* parts) {
  parts->scheme = UrlPart{text, 0};
  if (length < 1) return -5;
  bool valid = true;
  bool colon = false;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '/' || c == '?' || c == '#') break;
    if (c == ':') {
      if (valid && i > 0) {
        parts->scheme.length = i + 1;
        return 0;
      }
      colon = true;
      // With valid cleared a later colon cannot be accepted, so the rest of the scan can only end
      // in -8.
      valid = false;
      continue;
    }
    if (valid && !(i == 0 ? IsAlpha(c) : IsSchemeByte(c))) valid = false;
  }
  return colon ? -8 : -5;
}

// The fragment is cut first, so a '?' after the '#' belongs to the fragment; the authority and
// then the query follow. "//h/p?q#f" gives authority "//h", path "/p", query "?q" and fragment
// "#f", each with its delimiter. A part that the flags rule out is empty and its text stays in a
// neighbouring part.
void Url_SplitPath(const char* rest, int32_t restLength, uint32_t flags, UrlParts* parts) {
  if (restLength < 0) restLength = 0;
  parts->fragment = UrlPart{rest + restLength, 0};
  if (flags & SCHEMEF_FRAGMENT) {
    int32_t hash = FindByte(rest, restLength, '#');
    if (hash >= 0) {
      parts->fragment = UrlPart{rest + hash, restLength - hash};
      restLength = hash;
    }
  }
  parts->authority = UrlPart{rest, 0};
  if ((flags & SCHEMEF_HIERARCHICAL) && restLength >= 2 && rest[0] == '/' && rest[1] == '/') {
    int32_t i = 2;
    while (i < restLength && rest[i] != '/' && rest[i] != '?') ++i;
    parts->authority.length = i;
    rest += i;
    restLength -= i;
  }
  parts->pathQuery = UrlPart{rest, restLength};
  parts->path = parts->pathQuery;
  parts->query = UrlPart{rest + restLength, 0};
  if (flags & SCHEMEF_QUERY) {
    int32_t q = FindByte(rest, restLength, '?');
    if (q >= 0) {
      parts->path.length = q;
      parts->query = UrlPart{rest + q, restLength - q};
    }
  }
}

// Needs the authority set by Url_SplitPath. Unlike that split it leaves the delimiters out:
// "//u:p@h:80" gives userinfo "u:p", host "h" and port "80".
void Url_SplitAuthority(uint32_t flags, int32_t splitHostPort, UrlParts* parts) {
  const UrlPart a = parts->authority;
  parts->userinfo = parts->host = parts->port = UrlPart{a.start, 0};
  if (!(flags & SCHEMEF_HIERARCHICAL) || a.length < 2 || a.start[0] != '/' || a.start[1] != '/') return;
  const char* host = a.start + 2;
  int32_t hostLength = a.length - 2;
  parts->userinfo = parts->host = UrlPart{host, 0};
  if (flags & SCHEMEF_USERINFO) {
    int32_t at = FindByte(host, hostLength, '@');
    if (at >= 0) {
      parts->userinfo = UrlPart{host, at};
      host += at + 1;
      hostLength -= at + 1;
    }
  }
  // Here a colon stays inside the host. Url_ParseEx asks for this when the scheme has no default
  // port.
  if (!splitHostPort) {
    parts->host = UrlPart{host, hostLength};
    parts->port = UrlPart{End(a), 0};
    return;
  }
  int32_t from = 0;
  // The colon search starts at the closing bracket, so the colons of an IPv6 literal are passed
  // over. In "[::1]:80" open is 0 and close is 4, the colon is found at 5, the port is "80" and
  // the host keeps 8 - 2 - 1 = 5 bytes, "[::1]".
  int32_t open = FindByte(host, hostLength, '[');
  if (open >= 0) {
    int32_t close = FindByte(host + open, hostLength - open, ']');
    from = close >= 0 ? open + close : open;
  }
  int32_t colon = FindByte(host + from, hostLength - from, ':');
  if (colon >= 0) {
    colon += from;
    parts->port = UrlPart{host + colon + 1, hostLength - colon - 1};
  } else {
    parts->port = UrlPart{End(a), 0};
  }
  parts->host = UrlPart{host, parts->port.length > 0 ? hostLength - parts->port.length - 1 : hostLength};
}

// The parts point into the caller's text and nothing is copied, so the text must outlive them. A
// well-formed prefix before a colon is taken as the scheme whether it is known or not:
// "localhost:80" gives scheme "localhost:" and path "80".
void Url_Parse(const char* text, int32_t length, UrlParts* parts) {
  Str_TrimSpace(&text, &length);
  const char* rest = text;
  int32_t restLength = length;
  if (Url_SplitScheme(text, length, parts) == 0) {
    rest += parts->scheme.length;
    restLength -= parts->scheme.length;
  }
  Url_SplitPath(rest, restLength, HTTP_LIKE, parts);
  Url_SplitAuthority(HTTP_LIKE, 1, parts);
}

// The scheme comes first because its flags and default port steer the two later splits. Each out
// pointer may be null. Without a scheme the results are id -1, HTTP_LIKE flags, no default host
// and port -1, and host and port are still separated.
void Url_ParseEx(SchemeRegistry* registry, const char* text, int32_t length, UrlParts* parts, int32_t* outSchemeId,
                 uint32_t* outFlags, const char** outDefaultHost, int32_t* outDefaultPort) {
  Str_TrimSpace(&text, &length);
  int32_t id = -1;
  uint32_t flags = HTTP_LIKE;
  const char* defaultHost = nullptr;
  int32_t defaultPort = -1;
  int32_t splitHostPort = 1;
  if (Url_SplitScheme(text, length, parts) == 0) {
    id = Url_SchemeId(registry, parts->scheme.start, parts->scheme.length);
    Url_SchemeInfo(registry, id, &flags, &defaultHost, &defaultPort, nullptr, nullptr);
    splitHostPort = defaultPort >= 0;
  }
  if (outSchemeId) *outSchemeId = id;
  if (outFlags) *outFlags = flags;
  if (outDefaultHost) *outDefaultHost = defaultHost;
  if (outDefaultPort) *outDefaultPort = defaultPort;
  // After a failed scheme split the scheme is empty at the trimmed text, so this passes on the
  // whole text.
  Url_SplitPath(End(parts->scheme), length - parts->scheme.length, flags, parts);
  Url_SplitAuthority(flags, splitHostPort, parts);
}

// Returns the default when the port is missing or does not start with a digit, with digitCount 0
// in both cases. Otherwise digitCount is the port's length less what the parser left unread;
// Url_ResolveAndEscape cuts the port to it.
int32_t Url_GetPort(const UrlParts* parts, int32_t defaultPort, int32_t* digitCount) {
  if (digitCount) *digitCount = 0;
  if (parts->port.length <= 0) return defaultPort;
  int32_t remaining = parts->port.length;
  uint32_t value = Str_ParseUint(parts->port.start, parts->port.length, nullptr, &remaining, 10, nullptr);
  int32_t read = parts->port.length - remaining;
  if (read <= 0) return defaultPort;
  if (digitCount) *digitCount = read;
  // Clamped because a larger value would turn negative in the cast and could match the -1 that
  // stands for no default port.
  return static_cast<int32_t>(value > 0x7FFFFFFFu ? 0x7FFFFFFFu : value);
}

int32_t Url_CompareParts(const UrlParts* a, const UrlParts* b, const char* defaultHostA, const char* defaultHostB,
                         int32_t defaultPortA, int32_t defaultPortB, uint32_t mask) {
  // A mask that selects no part yields 0, so comparing nothing counts as different.
  if ((mask & 0x7F) == 0) return 0;
  // Scheme and host ignore case, while userinfo, path, query and fragment must match byte for
  // byte.
  if ((mask & URLCMP_SCHEME) && !SameNoCase(a->scheme, b->scheme)) return 0;
  if ((mask & URLCMP_USERINFO) && !SameBytes(a->userinfo, b->userinfo)) return 0;
  if ((mask & URLCMP_HOST) &&
      !SameNoCase(HostForCompare(a, defaultHostA, defaultPortA), HostForCompare(b, defaultHostB, defaultPortB)))
    return 0;
  // Each side falls back on its own default, so with a default of 80 an absent port equals "80".
  if ((mask & URLCMP_PORT) && Url_GetPort(a, defaultPortA, nullptr) != Url_GetPort(b, defaultPortB, nullptr)) return 0;
  if ((mask & URLCMP_PATH) && !SameBytes(a->path, b->path)) return 0;
  if ((mask & URLCMP_QUERY) && !SameBytes(a->query, b->query)) return 0;
  if ((mask & URLCMP_FRAGMENT) && !SameBytes(a->fragment, b->fragment)) return 0;
  return 1;
}

int32_t Url_EqualText(SchemeRegistry* registry, Atom url, const char* text, int32_t length, uint32_t mask) {
  if (url == nullptr || text == nullptr) return 0;
  // Held until the comparison is over, since the parts in a point into the atom's text.
  PinnedText pinned(url);
  UrlParts a, b;
  const char* hostA = nullptr;
  const char* hostB = nullptr;
  int32_t portA = -1, portB = -1;
  Url_ParseEx(registry, pinned.text, pinned.length, &a, nullptr, nullptr, &hostA, &portA);
  Url_ParseEx(registry, text, length, &b, nullptr, nullptr, &hostB, &portB);
  return Url_CompareParts(&a, &b, hostA, hostB, portA, portB, mask);
}

int32_t Url_EqualHandles(SchemeRegistry* registry, Atom urlA, Atom urlB, uint32_t mask) {
  if (urlA == nullptr || urlB == nullptr) return 0;
  // urlB is pinned here and urlA inside Url_EqualText, as the comparison reads the bytes of both.
  PinnedText pinned(urlB);
  return Url_EqualText(registry, urlA, pinned.text, pinned.length, mask);
}

int32_t Url_HasPrefix(Atom url, const char* prefix, int32_t prefixLength) {
  if (url == nullptr) return 0;
  return Str_HasPrefixNoCase(Atom_Text(url), Atom_Length(url), prefix, prefixLength) ? 1 : 0;
}
// The colon in the prefix keeps "https:" from matching, as its fifth byte is 's'.
int32_t Url_IsHttp(Atom url) { return Url_HasPrefix(url, "http:", 5); }
int32_t Url_IsHttps(Atom url) { return Url_HasPrefix(url, "https:", 6); }

int32_t Url_SchemeIdOf(SchemeRegistry* registry, Atom url) {
  if (url == nullptr) return -1;
  UrlParts parts;
  // Nothing is trimmed here, unlike in the parsers, so a leading blank makes the split fail and
  // the result -1.
  if (Url_SplitScheme(Atom_Text(url), Atom_Length(url), &parts) != 0) return -1;
  return Url_SchemeId(registry, parts.scheme.start, parts.scheme.length);
}

// Without a dst it returns length, an upper bound. The write position never passes the read
// position, so dst may be src, and no terminator is written. "%41" becomes 4 * 16 + 1 = 65, 'A',
// while "%zz" and a cut-off "%4" are copied as they are. A decoded byte is not scanned again:
// "%2541" gives "%41".
int32_t Url_Unescape(char* dst, const char* src, int32_t length) {
  if (dst == nullptr) return length;
  int32_t out = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (src[i] == '%' && i + 2 < length) {
      int32_t hi = Str_DigitValue(src[i + 1]);
      int32_t lo = Str_DigitValue(src[i + 2]);
      if (hi >= 0 && hi < 16 && lo >= 0 && lo < 16) {
        dst[out++] = static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    dst[out++] = src[i];
  }
  return out;
}

int32_t Url_StripQuery(Atom url, SchemeRegistry* registry, Atom* outUrl) {
  *outUrl = nullptr;
  PinnedText pinned(url);
  UrlParts p;
  Url_ParseEx(registry, pinned.text, pinned.length, &p, nullptr, nullptr, nullptr, nullptr);
  if (p.query.length == 0) {
    *outUrl = Atom_Retain(url);
    return 0;
  }
  *outUrl = InternPieces({UrlPart{pinned.text, static_cast<int32_t>(End(p.path) - pinned.text)}, p.fragment});
  return *outUrl ? 0 : -6;
}

int32_t Url_StripFragment(Atom url, SchemeRegistry* registry, Atom* outUrl) {
  *outUrl = nullptr;
  PinnedText pinned(url);
  UrlParts p;
  Url_ParseEx(registry, pinned.text, pinned.length, &p, nullptr, nullptr, nullptr, nullptr);
  // The fragment's length counts its '#', so cutting that length off the end leaves no bare '#'
  // behind.
  if (p.fragment.length == 0) {
    *outUrl = Atom_Retain(url);
    return 0;
  }
  *outUrl = InternPieces({UrlPart{pinned.text, pinned.length - p.fragment.length}});
  return *outUrl ? 0 : -6;
}

int32_t Url_StripUserinfo(Atom url, Atom* outUrl) {
  *outUrl = nullptr;
  PinnedText pinned(url);
  UrlParts p;
  // No registry is involved, so a userinfo is found whatever the scheme is.
  Url_Parse(pinned.text, pinned.length, &p);
  const char* cut = nullptr;  // the userinfo and its '@'
  int32_t cutLength = 0;
  if (p.userinfo.length > 0) {
    cut = p.userinfo.start;
    cutLength = p.userinfo.length + 1;
  } else if (p.authority.length >= 3 && p.authority.start[2] == '@') {
    // "//@h" has an empty userinfo but still an '@' to remove, right after the two slashes.
    cut = p.authority.start + 2;
    cutLength = 1;
  }
  if (cut == nullptr) {
    *outUrl = InternPieces({UrlPart{pinned.text, pinned.length}});
  } else {
    const char* after = cut + cutLength;
    *outUrl = InternPieces({UrlPart{pinned.text, static_cast<int32_t>(cut - pinned.text)},
                            UrlPart{after, static_cast<int32_t>(pinned.text + pinned.length - after)}});
  }
  return *outUrl ? 0 : -6;
}

int32_t Url_GetOrigin(Atom url, SchemeRegistry* registry, Atom* outUrl) {
  *outUrl = nullptr;
  PinnedText pinned(url);
  UrlParts p;
  Url_ParseEx(registry, pinned.text, pinned.length, &p, nullptr, nullptr, nullptr, nullptr);
  if (p.scheme.length == 0 && p.host.length == 0) return -8;
  if (p.userinfo.length > 0) {
    UrlPart colon = {":", p.port.length > 0 ? 1 : 0};
    *outUrl = InternPieces({p.scheme, UrlPart{"//", 2}, p.host, colon, p.port});
  } else {
    *outUrl = InternPieces({UrlPart{p.scheme.start, static_cast<int32_t>(p.pathQuery.start - p.scheme.start)}});
  }
  return *outUrl ? 0 : -6;
}

Atom Url_SetQuery(SchemeRegistry* registry, Atom url, const char* text, int32_t length, int32_t keepExisting) {
  PinnedText pinned(url);
  UrlParts p;
  uint32_t flags = HTTP_LIKE;
  if (registry != nullptr)
    Url_ParseEx(registry, pinned.text, pinned.length, &p, nullptr, &flags, nullptr, nullptr);
  else
    Url_Parse(pinned.text, pinned.length, &p);
  UrlPart head = {p.scheme.start, static_cast<int32_t>(End(p.path) - p.scheme.start)};
  if (!(flags & SCHEMEF_QUERY)) return InternPieces({head, p.fragment});
  UrlPart existing = {p.query.start, 0};
  UrlPart joiner = {"?", 1};
  if (keepExisting && p.query.length > 0) {
    // The existing query brings its own '?', so only '&' is needed to join the new text.
    existing = p.query;
    joiner = UrlPart{"&", 1};
  }
  return InternPieces({head, existing, joiner, UrlPart{text, length < 0 ? 0 : length}, p.fragment});
}

Atom Url_FromContentId(const char* value, int32_t length) {
  if (value == nullptr || length < 3) return nullptr;
  // Drops the first and last byte, which must be the enclosing pair: "<a@b>" becomes "cid:a@b".
  // The minimum length of 3 leaves at least one byte between them.
  return InternPieces({UrlPart{"cid:", 4}, UrlPart{value + 1, length - 2}});
}
