// The cookie jar.
#include "net/cookie.h"

#include <cstring>

#include "urlmime/url.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "net/http_keywords.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void Trim(const char** text, int32_t* length) {
  while (*length > 0 && IsSpace(**text)) {
    ++*text;
    --*length;
  }
  while (*length > 0 && IsSpace((*text)[*length - 1])) --*length;
}

// One pair of enclosing double quotes goes, on a value of at least 2 characters.
void Unquote(const char** text, int32_t* length) {
  if (*length >= 2 && (*text)[0] == '"' && (*text)[*length - 1] == '"') {
    ++*text;
    *length -= 2;
  }
}

// The request host and path of a URL; the path is "/" when shorter than 2 characters.
void RequestParts(const char* url, int32_t length, ParsedCookie* cookie) {
  UrlParts parts;
  Url_Parse(url, length, &parts);
  cookie->host = parts.host.start;
  cookie->hostLength = parts.host.start != nullptr ? parts.host.length : 0;
  cookie->requestPath = parts.path.start;
  cookie->requestPathLength = parts.path.start != nullptr ? parts.path.length : 0;
  if (cookie->requestPathLength < 2) {
    cookie->requestPath = "/";
    cookie->requestPathLength = 1;
  }
}

// Takes the record out of the list without freeing it or touching storedBytes; Cookie_BuildHeader
// relies on this to move records and link them back later.
void Unlink(CookieJar* jar, CookieRecord* c) {
  if (c->previous != nullptr) c->previous->next = c->next;
  else jar->oldest = c->next;
  if (c->next != nullptr) c->next->previous = c->previous;
  else jar->newest = c->previous;
  c->previous = c->next = nullptr;
}

void LinkNewest(CookieJar* jar, CookieRecord* c) {
  c->previous = jar->newest;
  c->next = nullptr;
  if (jar->newest != nullptr) jar->newest->next = c;
  else jar->oldest = c;
  jar->newest = c;
}

// Gives back the same name plus value bytes that Cookie_Store added; domain and path count on
// neither side. The one Mem_Free also frees the texts, which lie in the record's block.
void Remove(CookieJar* jar, CookieRecord* c) {
  Unlink(jar, c);
  jar->storedBytes -= c->nameLength + c->valueLength;
  Mem_Free(c);
}

bool Expired(const CookieRecord* c, const TimeStamp* now) {
  return (c->flags & COOKIE_HAS_EXPIRY) && Time_Compare(&c->expiry, now, 0);
}

// Control characters other than the tab (C0 and DEL).
bool HasControl(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    // The cast matters: where char is signed, bytes from 0x80 up would be negative, count as below
    // 0x20 and get a cookie with UTF-8 text outside ASCII refused.
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

bool IsHttpUrl(const char* url, int32_t length) {
  return Str_HasPrefixNoCase(url, length, "http:", 5) || Str_HasPrefixNoCase(url, length, "https:", 6);
}

}  // namespace

// The memset forgets a list the jar already holds without freeing it, so a used jar needs
// Cookie_Clear first. The byte limit must then be set to -1, because a 0 left there would refuse
// every cookie that has any text. Mode 0 without a callback makes Cookie_Receive return -1 until
// Cookie_SetMode changes that.
int32_t Cookie_InitJar(CookieJar* jar, int32_t cookieLimit, int32_t domainLimit, int32_t sizeLimit) {
  std::memset(jar, 0, sizeof(*jar));
  jar->parseSettings = 1;
  jar->mode = 0;
  jar->byteLimit = -1;
  jar->clock = Time_Now;
  Cookie_SetLimits(jar, cookieLimit, domainLimit, sizeLimit);
  return 1;
}

void Cookie_SetLimits(CookieJar* jar, int32_t cookieLimit, int32_t domainLimit, int32_t sizeLimit) {
  jar->cookieLimit = cookieLimit;
  jar->domainLimit = domainLimit;
  jar->sizeLimit = sizeLimit;
}

// Unlike the count limits, which wait for the next Cookie_Store, this one takes effect at once.
// With three cookies of 100 bytes each and a new limit of 250, the oldest goes and 200 bytes
// remain.
void Cookie_SetByteLimit(CookieJar* jar, int32_t byteLimit) {
  if (byteLimit >= 0) {
    while (jar->oldest != nullptr && jar->storedBytes > byteLimit) Remove(jar, jar->oldest);
  }
  jar->byteLimit = byteLimit < 0 ? -1 : byteLimit;
}

void Cookie_SetMode(CookieJar* jar, int32_t mode, CookieCallback callback, void* context) {
  jar->mode = mode;
  jar->callback = callback;
  jar->callbackContext = context;
}

// In mode 0 a missing callback and a callback that returns 0 both come out as -1. With a mode
// other than 0 and 1 the text is dropped and 0 returned.
int32_t Cookie_Receive(CookieJar* jar, Atom url, const char* text, int32_t length) {
  if (jar->mode == 1) return Cookie_Parse(jar, url, text, length);
  if (jar->mode == 0) {
    if (jar->callback == nullptr) return -1;
    return jar->callback(jar, url, text, length, jar->callbackContext) == 0 ? -1 : 0;
  }
  return 0;
}

// Cuts the text at the semicolons and splits each piece at its first "=". Nothing is copied: the
// parts point into the given text or at an empty literal. Host and request path are left for
// RequestParts to fill. "a=1; Path=/x; Secure" gives name a, value 1, path /x and flags 8 + 2 =
// 10.
void Cookie_Tokenize(const char* text, int32_t length, ParsedCookie* cookie) {
  cookie->flags = 0;
  cookie->name = cookie->value = cookie->comment = cookie->domain = cookie->path = "";
  cookie->nameLength = cookie->valueLength = cookie->commentLength = cookie->domainLength = cookie->pathLength = 0;
  cookie->expiry = {0, 0};
  Trim(&text, &length);
  int32_t position = 0;
  for (int32_t index = 0; position < length; ++index) {
    const char* item = text + position;
    int32_t itemLength = 0;
    while (position + itemLength < length && item[itemLength] != ';') ++itemLength;
    position += itemLength + 1;
    int32_t equals = 0;
    while (equals < itemLength && item[equals] != '=') ++equals;
    const char* name = item;
    int32_t nameLength = equals;
    const char* value = equals < itemLength ? item + equals + 1 : item + itemLength;
    int32_t valueLength = equals < itemLength ? itemLength - equals - 1 : 0;
    Trim(&name, &nameLength);
    Trim(&value, &valueLength);
    // The first piece is the cookie itself, whatever its name: "path=1" at the front is a cookie
    // called path, not an attribute. If that piece is empty, name and value stay empty and
    // Cookie_Accept refuses the cookie.
    if (index == 0) {
      if (equals == itemLength) {
        // No "=": the whole item is the value and the name is empty.
        cookie->value = name;
        cookie->valueLength = nameLength;
      } else {
        cookie->name = name;
        cookie->nameLength = nameLength;
        cookie->value = value;
        cookie->valueLength = valueLength;
      }
      continue;
    }
    if (Str_EqualNoCase(name, nameLength, "secure", 6)) {
      cookie->flags |= COOKIE_SECURE;
      continue;
    }
    if (Str_EqualNoCase(name, nameLength, "httponly", 8)) {
      cookie->flags |= COOKIE_HTTP_ONLY;
      continue;
    }
    Unquote(&value, &valueLength);
    if (Str_EqualNoCase(name, nameLength, "comment", 7)) {
      cookie->comment = value;
      cookie->commentLength = valueLength;
    } else if (Str_EqualNoCase(name, nameLength, "domain", 6)) {
      cookie->domain = value;
      cookie->domainLength = valueLength;
      // The flag is set even for an empty value. A bare "Domain" thus counts as set, and
      // Cookie_Accept refuses the cookie because Cookie_DomainHasEnoughDots gives 0 for an empty
      // text.
      cookie->flags |= COOKIE_DOMAIN_SET;
    } else if (Str_EqualNoCase(name, nameLength, "path", 4)) {
      cookie->path = value;
      cookie->pathLength = valueLength;
      cookie->flags |= COOKIE_PATH_SET;
    } else if (Str_EqualNoCase(name, nameLength, "expires", 7)) {
      if (valueLength > 0 && Time_ParseText(value, valueLength, 6, &cookie->expiry)) {
        cookie->flags |= COOKIE_HAS_EXPIRY;
      } else {
        // A date that cannot be read also undoes an earlier good one, and the cookie is then kept
        // as one without an expiry.
        cookie->flags &= ~COOKIE_HAS_EXPIRY;
      }
    }
  }
}

// Cookie_Tokenize and RequestParts together set every field of the cookie before Cookie_Accept
// reads it. The result 0 covers a stored, a deleted and a refused cookie, a missing argument and a
// URL that is not HTTP, so a caller learns only of memory running out.
int32_t Cookie_Parse(CookieJar* jar, Atom url, const char* text, int32_t length) {
  if (jar == nullptr || url == nullptr || text == nullptr || length < 0) return 0;
  // The URL's text stays pinned while the cookie's parts point into it.
  const char* urlText = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  int32_t urlLength = Atom_Length(url);
  int32_t result = 0;
  if (IsHttpUrl(urlText, urlLength)) {
    ParsedCookie cookie;
    Cookie_Tokenize(text, length, &cookie);
    RequestParts(urlText, urlLength, &cookie);
    result = Cookie_Accept(jar, &cookie);
    if (result == -8) result = 0;  // refused cookies are dropped silently
  }
  Mem_Unlock(url);
  return result;
}

int32_t Cookie_Accept(CookieJar* jar, ParsedCookie* cookie) {
  if (cookie->nameLength == 0 && cookie->valueLength == 0) return -8;
  // The name and value go back into request headers as they stand: a line break (a script's
  // document.cookie can carry one) would start a header line of its own, so control characters
  // refuse the cookie.
  if (HasControl(cookie->name, cookie->nameLength) || HasControl(cookie->value, cookie->valueLength)) return -8;
  if (cookie->flags & COOKIE_DOMAIN_SET) {
    // The domain must also cover the host that sent the cookie; otherwise one site could set
    // cookies for another.
    if (!Cookie_DomainHasEnoughDots(cookie->domain, cookie->domainLength) ||
        !Cookie_DomainMatches(cookie->domain, cookie->domainLength, cookie->host, cookie->hostLength)) {
      return -8;
    }
  } else {
    cookie->domain = cookie->host;
    cookie->domainLength = cookie->hostLength;
  }
  if (!(cookie->flags & COOKIE_PATH_SET)) {
    // The default path runs up to and including the last slash of the request path: for "/a/b", of
    // length 4, n stops at 3 and the path is "/a/".
    int32_t n = cookie->requestPathLength;
    while (n > 0 && cookie->requestPath[n - 1] != '/') --n;
    cookie->path = cookie->requestPath;
    cookie->pathLength = n;
  }
  return Cookie_Store(jar, cookie);
}

int32_t Cookie_Store(CookieJar* jar, const ParsedCookie* cookie) {
  // Summed in 64 bits so that two large lengths cannot overflow. Refusing a cookie larger than the
  // byte limit also guarantees that the eviction loop further down can make enough room.
  int64_t size = static_cast<int64_t>(cookie->nameLength) + cookie->valueLength;
  if (size > jar->sizeLimit || (jar->byteLimit >= 0 && size > jar->byteLimit)) return -8;
  // Lengths are kept in 16 bits: a domain or path that does not fit is refused.
  if (cookie->domainLength > 0xFFFF || cookie->pathLength > 0xFFFF || cookie->nameLength > 0xFFFF ||
      cookie->valueLength > 0xFFFF) {
    return -8;
  }
  // The record is made before anything is evicted: without memory the jar stays as it was.
  int32_t textBytes = cookie->nameLength + cookie->valueLength + cookie->domainLength + cookie->pathLength;
  CookieRecord* record = static_cast<CookieRecord*>(Mem_Alloc(static_cast<int32_t>(sizeof(CookieRecord)) + textBytes));
  if (record == nullptr) return -6;
  TimeStamp now;
  bool haveTime = jar->clock(&now) != 0;
  CookieRecord* oldestAll = nullptr;
  CookieRecord* oldestDomain = nullptr;
  CookieRecord* replace = nullptr;
  int32_t count = 0, domainCount = 0;
  for (CookieRecord* c = jar->oldest; c != nullptr;) {
    // Read before Remove, which frees c.
    CookieRecord* next = c->next;
    if (haveTime && Expired(c, &now)) {
      Remove(jar, c);
      c = next;
      continue;
    }
    ++count;
    if (oldestAll == nullptr) oldestAll = c;
    if (Str_EqualNoCase(c->domain, c->domainLength, cookie->domain, cookie->domainLength)) {
      ++domainCount;
      if (oldestDomain == nullptr) oldestDomain = c;
      if (Str_Equal(c->path, c->pathLength, cookie->path, cookie->pathLength) &&
          Str_Equal(c->name, c->nameLength, cookie->name, cookie->nameLength)) {
        // A cookie is known by domain, path and name together. Stopping here leaves the counts
        // incomplete, which does no harm because they are used only when there is nothing to
        // replace.
        replace = c;
        break;
      }
    }
    c = next;
  }
  bool newHasExpiry = (cookie->flags & COOKIE_HAS_EXPIRY) != 0;
  // Decided before any eviction, so a cookie that only deletes does not push another one out.
  if (haveTime && newHasExpiry && Time_Compare(&cookie->expiry, &now, 0)) {
    // An expiry in the past deletes.
    if (replace != nullptr) Remove(jar, replace);
    Mem_Free(record);
    return 0;
  }
  if (replace == nullptr) {
    // At most one cookie goes here, the domain's own oldest before the oldest of the whole jar.
    // With a domain limit of 20, the 21st cookie of a domain pushes out that domain's oldest.
    // After a limit has been lowered, a new cookie holds the count steady and does not bring it
    // down.
    if (domainCount >= jar->domainLimit && oldestDomain != nullptr) Remove(jar, oldestDomain);
    else if (count >= jar->cookieLimit && oldestAll != nullptr) Remove(jar, oldestAll);
  } else {
    bool replaceHasExpiry = (replace->flags & COOKIE_HAS_EXPIRY) != 0;
    if (!haveTime && newHasExpiry && (!replaceHasExpiry || Time_Compare(&replace->expiry, &cookie->expiry, 1))) {
      // Without a clock a later expiry may already be past: both go.
      Remove(jar, replace);
      Mem_Free(record);
      return 0;
    }
  }
  // The old cookie goes before the byte limit is applied, so its bytes are not charged against the
  // new one. The new one is linked as the newest, so an update also renews its place in the
  // eviction order.
  if (replace != nullptr) Remove(jar, replace);
  if (jar->byteLimit >= 0) {
    while (jar->oldest != nullptr && jar->storedBytes + size > jar->byteLimit) Remove(jar, jar->oldest);
  }
  char* at = reinterpret_cast<char*>(record + 1);
  const struct {
    const char* source;
    int32_t length;
    const char** field;
  } texts[] = {{cookie->name, cookie->nameLength, &record->name},
               {cookie->value, cookie->valueLength, &record->value},
               {cookie->domain, cookie->domainLength, &record->domain},
               {cookie->path, cookie->pathLength, &record->path}};
  for (const auto& t : texts) {
    if (t.length > 0) std::memcpy(at, t.source, static_cast<size_t>(t.length));
    *t.field = at;
    at += t.length;
  }
  record->nameLength = static_cast<uint16_t>(cookie->nameLength);
  record->valueLength = static_cast<uint16_t>(cookie->valueLength);
  record->domainLength = static_cast<uint16_t>(cookie->domainLength);
  record->pathLength = static_cast<uint16_t>(cookie->pathLength);
  record->expiry = cookie->expiry;
  record->flags = cookie->flags;
  LinkNewest(jar, record);
  jar->storedBytes += static_cast<int32_t>(size);
  return 0;
}

// The caller owns the returned handle. Null means a bad argument, a URL that is not HTTP, no
// matching cookie or no memory. Building the header also drops expired cookies and reorders the
// jar.
MemHandle Cookie_BuildHeader(CookieJar* jar, const char* url, int32_t length, int32_t secureAllowed,
                             int32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (jar == nullptr || url == nullptr || length < 0 || !IsHttpUrl(url, length)) return nullptr;
  ParsedCookie request;
  RequestParts(url, length, &request);
  TimeStamp now;
  bool haveTime = jar->clock(&now) != 0;
  // The selected cookies are unlinked into a list of their own, ordered longest path first with
  // equal lengths keeping their order, and then linked back at the newest end.
  CookieRecord* selected = nullptr;
  for (CookieRecord* c = jar->oldest; c != nullptr;) {
    CookieRecord* next = c->next;
    if (haveTime && Expired(c, &now)) {
      Remove(jar, c);
    } else if (Cookie_DomainMatches(c->domain, c->domainLength, request.host, request.hostLength) &&
               c->pathLength <= request.requestPathLength &&
               std::memcmp(c->path, request.requestPath, c->pathLength) == 0 &&
               ((secureAllowed & COOKIE_HEADER_SECURE) || !(c->flags & COOKIE_SECURE)) &&
               (!(secureAllowed & COOKIE_HEADER_FOR_SCRIPT) || !(c->flags & COOKIE_HTTP_ONLY))) {
      Unlink(jar, c);
      // Walking past equal lengths keeps older cookies ahead: paths of length 1, 5, 3 and then
      // another 5 end up as 5, 5, 3, 1. Only next is used in this list; LinkNewest sets both links
      // again.
      CookieRecord** slot = &selected;
      while (*slot != nullptr && (*slot)->pathLength >= c->pathLength) slot = &(*slot)->next;
      c->next = *slot;
      *slot = c;
    }
    c = next;
  }
  if (selected == nullptr) return nullptr;
  MemHandle text = Str_NewHandle(nullptr, 0, 0);
  BufCursor cursor;
  bool ok = text != nullptr && Buf_Begin(text, &cursor, 0);
  // The loop runs to its end even after a failed append, because each selected cookie still has to
  // go back into the jar or it would be lost. Linking at the newest end means cookies sent
  // recently are evicted last.
  for (CookieRecord* c = selected; c != nullptr;) {
    CookieRecord* next = c->next;
    if (ok) {
      ok = (c == selected || Buf_AppendBytes(text, &cursor, "; ", 2)) &&
           Buf_AppendBytes(text, &cursor, c->name, c->nameLength) && Buf_AppendChar(text, &cursor, '=') &&
           Buf_AppendBytes(text, &cursor, c->value, c->valueLength);
    }
    LinkNewest(jar, c);
    c = next;
  }
  if (text == nullptr) return nullptr;
  int32_t n = Buf_End(text, &cursor);
  if (!ok) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  if (outLength != nullptr) *outLength = n;
  return text;
}

void Cookie_Clear(CookieJar* jar) {
  while (jar->oldest != nullptr) Remove(jar, jar->oldest);
  jar->storedBytes = 0;
}

// Matches the host itself and hosts below the domain, without regard to case. ".a.test" matches
// the host "a.test" once its dot is dropped, and "x.a.test" by its tail.
int32_t Cookie_DomainMatches(const char* domain, int32_t domainLength, const char* host, int32_t hostLength) {
  if (domainLength == 0) return hostLength == 0 ? 1 : 0;
  if (domainLength == hostLength + 1 && domain[0] == '.') {
    ++domain;
    --domainLength;
  }
  if (domainLength > hostLength) return 0;
  const char* tail = host + hostLength - domainLength;
  if (!Str_EqualNoCase(tail, domainLength, domain, domainLength)) return 0;
  if (domain[0] == '.' || domainLength == hostLength) return 1;
  // The tail must begin at a label: the domain "a.test" fits "x.a.test" but not "xa.test", where
  // the character before the tail is x. The host is longer than the domain here, so tail[-1] lies
  // inside it.
  return tail[-1] == '.' ? 1 : 0;
}

// Counts the labels from the right, so that a cookie cannot be set for a whole top-level domain.
// Doubled dots and a dot at the end give 0.
int32_t Cookie_DomainHasEnoughDots(const char* domain, int32_t length) {
  if (length > 0 && domain[0] == '.') {
    ++domain;
    --length;
  }
  if (length == 0 || domain[0] == '.') return 0;
  int32_t labels = 0;
  const char* last = nullptr;
  int32_t lastLength = 0;
  const char* second = nullptr;
  int32_t secondLength = 0;
  for (int32_t end = length; end > 0;) {
    int32_t start = end;
    while (start > 0 && domain[start - 1] != '.') --start;
    if (start == end) return 0;  // an empty label
    ++labels;
    if (labels == 1) {
      last = domain + start;
      lastLength = end - start;
    } else if (labels == 2) {
      second = domain + start;
      secondLength = end - start;
    }
    end = start > 0 ? start - 1 : 0;
  }
  bool digits = true;
  for (int32_t i = 0; i < lastLength; ++i) digits = digits && last[i] >= '0' && last[i] <= '9';
  // A last label of digits is taken for an IPv4 address, which needs its four parts. With a last
  // label in neither list, the second one decides: if xx is such a label, "shop.xx" needs 2 labels
  // and passes, while "co.xx" needs 3 because "co" has only 2 characters, and fails.
  int32_t needed;
  if (digits) needed = 4;
  else if (Http_FindKeyword(HTTP_KW_TWO_LABEL_TOPS, HTTP_KW_TWO_LABEL_TOP_COUNT, last, lastLength) >= 0) needed = 2;
  else if (Http_FindKeyword(HTTP_KW_THREE_LABEL_TOPS, HTTP_KW_THREE_LABEL_TOP_COUNT, last, lastLength) >= 0) needed = 3;
  else needed = second != nullptr && secondLength > 2 ? 2 : 3;
  return labels >= needed ? 1 : 0;
}
