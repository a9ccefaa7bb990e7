// The cookie jar of the HTTP client: Set-Cookie texts parsed by the early rules (comment, domain,
// expires, path and secure understood, everything else skipped), validated, stored with eviction by
// count, per-domain count, size and age, and the Cookie header built for a URL. Cookies live as long
// as the jar; nothing is written to disk.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/port/date_time.h"
#include "foundation/heap/mem.h"

constexpr int32_t COOKIE_HAS_EXPIRY = 1;
constexpr int32_t COOKIE_SECURE = 2;
constexpr int32_t COOKIE_DOMAIN_SET = 4;
constexpr int32_t COOKIE_PATH_SET = 8;
constexpr int32_t COOKIE_HTTP_ONLY = 16;  // sent with requests, never shown to scripts
// Cookie_BuildHeader's secureAllowed bits: 1 secure cookies go too; 2 the header is for a script
// (document.cookie), which never sees HttpOnly cookies.
constexpr int32_t COOKIE_HEADER_SECURE = 1;
constexpr int32_t COOKIE_HEADER_FOR_SCRIPT = 2;

constexpr int32_t COOKIE_DEFAULT_LIMIT = 1000;
constexpr int32_t COOKIE_DEFAULT_DOMAIN_LIMIT = 20;
constexpr int32_t COOKIE_DEFAULT_SIZE_LIMIT = 4096;

// One stored cookie: a fixed block holding the record and, after it, its four texts.
struct CookieRecord {
  CookieRecord* previous;  // older
  CookieRecord* next;      // newer
  const char* name;
  const char* value;
  const char* domain;
  const char* path;
  uint16_t nameLength;
  uint16_t valueLength;
  uint16_t domainLength;
  uint16_t pathLength;
  TimeStamp expiry;
  int32_t flags;
};

struct CookieJar;
// Mode 0 hands every received cookie to this; 0 means it failed.
typedef int32_t (*CookieCallback)(CookieJar* jar, Atom url, const char* text, int32_t length, void* context);
// The clock the jar reads: non-zero with the current UTC time, 0 when unavailable.
typedef int32_t (*CookieClock)(TimeStamp* now);

struct CookieJar {
  int32_t parseSettings;
  int32_t mode;  // 1 store in the jar, 0 hand to the callback
  void* callbackContext;
  CookieCallback callback;
  CookieRecord* oldest;
  CookieRecord* newest;
  int32_t cookieLimit;
  int32_t domainLimit;
  int32_t sizeLimit;
  int32_t storedBytes;
  int32_t byteLimit;  // -1 none
  CookieClock clock;  // Time_Now unless a test sets its own
};

// The parser's output for one cookie; the texts point into the header text or the URL.
struct ParsedCookie {
  int32_t flags;
  const char* host;
  int32_t hostLength;
  const char* requestPath;
  int32_t requestPathLength;
  const char* name;
  int32_t nameLength;
  const char* value;
  int32_t valueLength;
  const char* comment;
  int32_t commentLength;
  const char* domain;
  int32_t domainLength;
  const char* path;
  int32_t pathLength;
  TimeStamp expiry;
};

int32_t Cookie_InitJar(CookieJar* jar, int32_t cookieLimit, int32_t domainLimit, int32_t sizeLimit);
void Cookie_SetLimits(CookieJar* jar, int32_t cookieLimit, int32_t domainLimit, int32_t sizeLimit);
void Cookie_SetByteLimit(CookieJar* jar, int32_t byteLimit);
void Cookie_SetMode(CookieJar* jar, int32_t mode, CookieCallback callback, void* context);
// Callers elsewhere know this as Cookie_SetFromHeader and Cookie_StoreHeader.
int32_t Cookie_Receive(CookieJar* jar, Atom url, const char* text, int32_t length);
int32_t Cookie_Parse(CookieJar* jar, Atom url, const char* text, int32_t length);
// Splits one Set-Cookie text into the cookie's parts (no validation).
void Cookie_Tokenize(const char* text, int32_t length, ParsedCookie* cookie);
// 0 stored (or deleted by a past expiry), -8 refused, -6 out of memory.
int32_t Cookie_Accept(CookieJar* jar, ParsedCookie* cookie);
int32_t Cookie_Store(CookieJar* jar, const ParsedCookie* cookie);
MemHandle Cookie_BuildHeader(CookieJar* jar, const char* url, int32_t length, int32_t secureAllowed,
                             int32_t* outLength);
void Cookie_Clear(CookieJar* jar);
int32_t Cookie_DomainMatches(const char* domain, int32_t domainLength, const char* host, int32_t hostLength);
int32_t Cookie_DomainHasEnoughDots(const char* domain, int32_t length);
