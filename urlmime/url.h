// The URL library: splitting a URL text into components by the rules of its scheme, ports, masked
// comparison, unescaping and derived URLs (url_parse.cpp); resolution against a base, the
// component escaper, building, display texts and origins (url_resolve.cpp).
//
// A URL lives as an interned byte string (Atom). Splitting never copies and never allocates: the
// components point into the text that was split, which must stay put (an atom pinned) while they are
// in use. Operations that produce a URL give a new atom reference, which the caller releases.
#pragma once

#include <cstdint>

#include "urlmime/url_scheme.h"
#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"

// One component: its first byte and its length. An absent component has length 0 and a start
// that still lies inside (or just behind) the split text.
struct UrlPart {
  const char* start;
  int32_t length;
};

// The nine components, in this order.
struct UrlParts {
  UrlPart scheme;     // with its ':'
  UrlPart authority;  // with its "//"
  UrlPart userinfo;   // without the '@'
  UrlPart host;       // an IPv6 literal keeps its brackets
  UrlPart port;       // without the ':'
  UrlPart pathQuery;  // path and query: everything after the authority up to the fragment
  UrlPart path;
  UrlPart query;     // with its '?'
  UrlPart fragment;  // with its '#'
};

// Compare mask.
constexpr uint32_t URLCMP_SCHEME = 0x01;
constexpr uint32_t URLCMP_USERINFO = 0x02;
constexpr uint32_t URLCMP_HOST = 0x04;
constexpr uint32_t URLCMP_PORT = 0x08;
constexpr uint32_t URLCMP_PATH = 0x10;
constexpr uint32_t URLCMP_QUERY = 0x20;
constexpr uint32_t URLCMP_FRAGMENT = 0x40;

// Escape mask, one per component.
constexpr uint32_t URLESC_CONTROL = 0x0001;            // escape control bytes; without it they are dropped
constexpr uint32_t URLESC_SPACE = 0x0002;              // a space becomes "%20"
constexpr uint32_t URLESC_OTHER = 0x0004;              // escape printable ASCII of neither class
constexpr uint32_t URLESC_HIGH = 0x0008;               // escape bytes 0x80-0xFF
constexpr uint32_t URLESC_DECODE_UNRESERVED = 0x0010;  // decode escapes of unreserved characters
constexpr uint32_t URLESC_DECODE_RESERVED = 0x0020;
constexpr uint32_t URLESC_DECODE_SPACE = 0x0040;
constexpr uint32_t URLESC_DECODE_OTHER = 0x0080;
constexpr uint32_t URLESC_DECODE_HIGH = 0x0100;
constexpr uint32_t URLESC_UPPER_HEX = 0x0200;  // escapes that stay get upper-case digits
constexpr uint32_t URLESC_RFC2396 = 0x0400;    // the older character classes
constexpr uint32_t URLESC_LOWER_CASE = 0x0800;
constexpr uint32_t URLESC_HOST_TO_ASCII = 0x1000;
constexpr uint32_t URLESC_HOST_TO_UNICODE = 0x2000;
constexpr uint32_t URLESC_OMIT = 0x4000;  // leave the component out

// Resolve options.
constexpr uint32_t URLRES_FIXED_CHARSET = 0x01;  // escape in the document charset, not by scheme
constexpr uint32_t URLRES_KEEP_NEWLINES = 0x02;
constexpr uint32_t URLRES_KEEP_DEFAULTS = 0x04;  // keep a default port and a default host
constexpr uint32_t URLRES_KEEP_CASE = 0x08;      // do not lower-case scheme and host
constexpr uint32_t URLRES_IDN_HOST = 0x10;       // convert a DNS host to its ASCII form
constexpr uint32_t URLRES_ALLOW_RELATIVE = 0x20; // a reference without scheme and base still gives a URL

// ---- Splitting (no allocation) -------------------------------------------------------------------
// 0 with a valid scheme; -5 without one; -8 when a ':' follows something that is no scheme name.
int32_t Url_SplitScheme(const char* text, int32_t length, UrlParts* parts);
void Url_SplitPath(const char* rest, int32_t restLength, uint32_t flags, UrlParts* parts);
void Url_SplitAuthority(uint32_t flags, int32_t splitHostPort, UrlParts* parts);
// Trims and splits as an http-like URL whatever the scheme.
void Url_Parse(const char* text, int32_t length, UrlParts* parts);
// Trims and splits by the flags of the scheme in the registry; every out may be null.
void Url_ParseEx(SchemeRegistry* registry, const char* text, int32_t length, UrlParts* parts, int32_t* outSchemeId,
                 uint32_t* outFlags, const char** outDefaultHost, int32_t* outDefaultPort);
// The port number, or the default when the port holds no digits; digitCount gets the bytes read.
int32_t Url_GetPort(const UrlParts* parts, int32_t defaultPort, int32_t* digitCount);

// ---- Comparing: 1 equal, 0 different -------------------------------------------------------------
int32_t Url_CompareParts(const UrlParts* a, const UrlParts* b, const char* defaultHostA, const char* defaultHostB,
                         int32_t defaultPortA, int32_t defaultPortB, uint32_t mask);
int32_t Url_EqualText(SchemeRegistry* registry, Atom url, const char* text, int32_t length, uint32_t mask);
int32_t Url_EqualHandles(SchemeRegistry* registry, Atom urlA, Atom urlB, uint32_t mask);

// ---- Tests ---------------------------------------------------------------------------------------
int32_t Url_HasPrefix(Atom url, const char* prefix, int32_t prefixLength);
int32_t Url_IsHttp(Atom url);
int32_t Url_IsHttps(Atom url);
int32_t Url_SchemeIdOf(SchemeRegistry* registry, Atom url);

// ---- Escapes and derived URLs --------------------------------------------------------------------
// Decodes every %XX (any value, %00 included); dst may equal src; a null dst gives the bound.
int32_t Url_Unescape(char* dst, const char* src, int32_t length);
int32_t Url_StripQuery(Atom url, SchemeRegistry* registry, Atom* outUrl);
int32_t Url_StripFragment(Atom url, SchemeRegistry* registry, Atom* outUrl);
int32_t Url_StripUserinfo(Atom url, Atom* outUrl);
int32_t Url_GetOrigin(Atom url, SchemeRegistry* registry, Atom* outUrl);
Atom Url_SetQuery(SchemeRegistry* registry, Atom url, const char* text, int32_t length, int32_t keepExisting);
Atom Url_FromContentId(const char* value, int32_t length);

// ---- Resolution and escaping ---------------------------------------------------------------------
int32_t Url_ResolveAndEscape(SchemeRegistry* registry, Atom base, const char* text, int32_t length,
                             int32_t textCharset, int32_t documentCharset, uint32_t escapeMask, uint32_t options,
                             Atom* outUrl, int32_t* outSchemeId, int32_t* outCharset);
int32_t Url_ResolveEscaped(Atom base, const char* text, int32_t length, int32_t textCharset, int32_t documentCharset,
                           SchemeRegistry* registry, Atom* outUrl, int32_t* outCharset);
int32_t Url_ResolveInCharset(SchemeRegistry* registry, Atom base, const char* text, int32_t length, int32_t textCharset,
                             int32_t documentCharset, int32_t mode, Atom* outUrl, int32_t* outSchemeId);
int32_t Url_NormalizeAddress(SchemeRegistry* registry, const char* text, int32_t length, int32_t textCharset,
                             int32_t documentCharset, int32_t mode, Atom* outUrl);
int32_t Url_ResolveAscii(Atom base, const char* text, int32_t length, SchemeRegistry* registry, Atom* outUrl,
                         int32_t* outSchemeId);

// The directory and the path merged into a new fixed block (freed by the caller with Mem_Free),
// with dot segments removed; the path pair is set to the result. 0 when out of memory.
void* Url_MergePath(UrlPart directory, UrlPart* path);
// Bytes written; with a null destination the bytes that would be written.
int32_t Url_EscapePart(char* destination, UrlPart part, uint32_t mask);
int32_t Url_AppendEscapedPart(MemHandle handle, BufCursor* cursor, UrlPart part, uint32_t mask);
// A new string handle with the URL text, or 0 when out of memory.
MemHandle Url_Build(const UrlParts* parts, int32_t charset, uint32_t schemeMask, uint32_t userinfoMask,
                    uint32_t hostMask, uint32_t portMask, uint32_t pathMask, uint32_t queryMask,
                    uint32_t fragmentMask);
// Bytes written; with a null destination three times the length.
int32_t Url_EscapeRawText(char* destination, const char* text, int32_t length, int32_t charset);
int32_t Url_ToDisplayText(SchemeRegistry* registry, Atom url, int32_t urlCharset, const char* fragment,
                          int32_t fragmentLength, int32_t fragmentCharset, int32_t targetCharset, int32_t mode,
                          MemHandle* outText);
int32_t Url_GetDisplayText(SchemeRegistry* registry, Atom url, int32_t urlCharset, int32_t targetCharset,
                           int32_t mode, MemHandle* outText);
int32_t Url_IsSameOrigin(Atom url, const char* text, int32_t length, uint32_t mask);
int32_t Url_IsSameOriginHandles(Atom urlA, Atom urlB, uint32_t mask);

// ---- Names other subsystems use for some of these ------------------------------------------------
inline int32_t Url_SameUrl(SchemeRegistry* registry, Atom url, Atom otherUrl, uint32_t mask) {
  return Url_EqualHandles(registry, url, otherUrl, mask);
}
inline int32_t Url_ParseHandle(SchemeRegistry* registry, Atom urlA, Atom urlB, uint32_t mask) {
  return Url_EqualHandles(registry, urlA, urlB, mask);
}
inline int32_t Url_ResolveRelative(Atom url, SchemeRegistry* registry, Atom* outUrl) {
  return Url_StripFragment(url, registry, outUrl);
}
inline int32_t Url_AtomSchemeId(SchemeRegistry* registry, Atom url) { return Url_SchemeIdOf(registry, url); }
inline int32_t Url_EscapeText(char* destination, const char* text, int32_t length, int32_t charset) {
  return Url_EscapeRawText(destination, text, length, charset);
}
inline const BuiltinScheme* Req_IsHttpUrl(const char* name, int32_t length) {
  return Url_FindBuiltinScheme(name, length);
}
inline int32_t Url_StripUserInfo(Atom url, Atom* outUrl) { return Url_StripUserinfo(url, outUrl); }
