// Cache validators and freshness from a response's header block.
#include "net/load_cache_info.h"

#include <cstdint>
#include <cstring>

#include "urlmime/proto_text.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"

namespace {

constexpr int32_t HDR_CACHE_CONTROL = 0;
constexpr int32_t HDR_DATE = 2;
constexpr int32_t HDR_PRAGMA = 3;
constexpr int32_t HDR_ETAG = 33;
constexpr int32_t HDR_EXPIRES = 52;
constexpr int32_t HDR_LAST_MODIFIED = 53;
// HTTP dates: day names and month names, any zone read as given, no zone as UTC.
constexpr int32_t DATE_PARSE_MODE = 6;

bool IsZero(const TimeStamp& t) { return t.day == 0 && t.milliseconds == 0; }

// The value of a standard header; 1 when present.
int32_t FindValue(const char* text, int32_t length, int32_t id, const char** value, int32_t* valueLength) {
  MimeHeaderScanner scanner;
  Mime_InitHeaderScanner(&scanner, text, length);
  // With a null name, the third argument is taken as a header number. On a miss the two outputs
  // keep their old contents, so callers read them only after a 1.
  if (!Mime_FindHeader(&scanner, nullptr, id)) return 0;
  *value = scanner.value;
  *valueLength = scanner.valueLength;
  return 1;
}

// A missing or empty text returns 0 before the parser is called, so callers may pass a null text
// for an absent header.
int32_t ParseDate(const char* text, int32_t length, TimeStamp* out) {
  if (text == nullptr || length < 1) return 0;
  return Time_ParseText(text, length, DATE_PARSE_MODE, out);
}

// a - b in seconds, held to the 32-bit range: an "Expires:" decades after "Date:" (or a
// "Last-Modified:" a century before it) would otherwise wrap and read as the opposite lifetime.
int32_t SecondsBetween(const TimeStamp& a, const TimeStamp& b) {
  // Widened to 64 bits first, since 24,856 days already exceed INT32_MAX seconds. The millisecond
  // part may be negative: day 11 at 0 ms minus day 10 at 86,399,000 ms gives 86400 - 86399 = 1
  // second.
  const int64_t seconds = (static_cast<int64_t>(a.day) - b.day) * 86400 +
                          (static_cast<int64_t>(a.milliseconds) - b.milliseconds) / 1000;
  if (seconds > INT32_MAX) return INT32_MAX;
  if (seconds < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(seconds);
}

TimeStamp Later(TimeStamp base, int32_t seconds) {
  Time_AddSeconds(&base, seconds);
  return base;
}

}  // namespace

// -1 marks a length as absent because 0 is a real length. Earlier contents are overwritten without
// being freed.
void Req_InitCacheInfo(LoadCacheInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->expected = -1;
  info->initialExpected = -1;
}

// The lengths end up as 0, which Req_ApplyCacheInfo takes as real, so Req_InitCacheInfo must run
// before the info is filled again.
void Req_FreeCacheInfo(LoadCacheInfo* info) {
  if (info->entityTag != nullptr) Mem_FreeHandle(info->entityTag);
  if (info->lastModified != nullptr) Mem_FreeHandle(info->lastModified);
  std::memset(info, 0, sizeof *info);
}

// Later rules override earlier ones: Cache-Control is read last, so its max-age replaces an expiry
// from Expires or from the estimates. An absent header leaves what info already held, so info must
// be initialised beforehand.
int32_t Req_ComputeValidators(LoadCacheInfo* info, const char* text, int32_t length, const TimeStamp* nowIn,
                              int32_t defaultLifetime, uint32_t mode) {
  if (text == nullptr) return 0;
  if (length < 0) length = 0;
  const TimeStamp zero{0, 0};
  const TimeStamp now = nowIn != nullptr ? *nowIn : zero;
  const bool nowValid = !IsZero(now);

  const char* value = nullptr;
  int32_t valueLength = 0;
  TimeStamp date = zero;
  const char* dateText = nullptr;
  int32_t dateLength = 0;
  if (FindValue(text, length, HDR_DATE, &value, &valueLength) && valueLength > 0) {
    dateText = value;
    dateLength = valueLength;
  }
  const bool dateValid = ParseDate(dateText, dateLength, &date) != 0;

  if (FindValue(text, length, HDR_ETAG, &value, &valueLength) && valueLength > 0) {
    // The copy is made before the old tag is freed, so the old tag gives way only to a finished
    // successor.
    MemHandle copy = Str_NewHandle(value, valueLength, 0);
    if (copy == nullptr) {
      Req_FreeCacheInfo(info);
      return -6;
    }
    if (info->entityTag != nullptr) Mem_FreeHandle(info->entityTag);
    info->entityTag = copy;
  }

  MemHandle modified = nullptr;
  // Tells having no source for the text from failing to make one: only the latter ends in -6,
  // while the former keeps any earlier lastModified.
  bool wanted = true;
  if (FindValue(text, length, HDR_LAST_MODIFIED, &value, &valueLength) && valueLength > 0) {
    modified = Str_NewHandle(value, valueLength, 0);
  } else if ((mode & 4) && dateText != nullptr) {
    modified = Str_NewHandle(dateText, dateLength, 0);
  } else if ((mode & 8) && nowValid) {
    TimeFields fields;
    Time_Split(&now, &fields);
    char buffer[64];
    if (Time_Format(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &fields) > 0)
      modified = Str_NewHandleFromCStr(buffer);
  } else {
    wanted = false;
  }
  if (wanted && modified == nullptr) {
    Req_FreeCacheInfo(info);
    return -6;
  }
  if (modified != nullptr) {
    if (info->lastModified != nullptr) Mem_FreeHandle(info->lastModified);
    info->lastModified = modified;
  }

  // Expiry: the first rule that applies.
  if (FindValue(text, length, HDR_EXPIRES, &value, &valueLength)) {
    TimeStamp expires;
    if (ParseDate(value, valueLength, &expires)) {
      if (nowValid && dateValid) {
        // The span between the server's two dates is moved onto the local clock, so a server clock
        // that is off does no harm: Date 12:00 and Expires 12:10 give 600 seconds, and at 15:00
        // local time the expiry is 15:10.
        int32_t lifetime = SecondsBetween(expires, date);
        if (lifetime < 0) lifetime = 0;
        expires = Later(now, lifetime);
      }
      info->expiry = expires;
    } else {
      // An empty or unreadable Expires still decides the matter: freshness ends now and the
      // estimates below are not tried.
      info->expiry = nowValid ? now : zero;
    }
    info->expiryKind = 1;
  } else {
    TimeStamp last;
    int32_t lastParsed = 0;
    if (dateValid && info->lastModified != nullptr && (mode & 16)) {
      const char* lastText = static_cast<const char*>(Mem_Lock(info->lastModified));
      lastParsed = ParseDate(lastText, Str_HandleLength(info->lastModified), &last);
      Mem_Unlock(info->lastModified);
    }
    if (lastParsed) {
      // A tenth of the document's age counts as its lifetime: 10 days are 864000 seconds, which
      // gives 86400, one day. If mode 4 filled lastModified from Date, the age is 0 and the expiry
      // is now.
      int32_t age = SecondsBetween(date, last);
      if (age < 0) age = 0;
      info->expiry = nowValid ? Later(now, age / 10) : zero;
      info->expiryKind = 1;
    } else if (defaultLifetime >= 0) {
      info->expiry = nowValid ? Later(now, defaultLifetime) : zero;
      info->expiryKind = 1;
    }
  }

  if (FindValue(text, length, HDR_PRAGMA, &value, &valueLength) &&
      Str_EqualNoCase(value, valueLength, "no-cache", 8))
    info->flags |= RESP_NO_CACHE;

  if (FindValue(text, length, HDR_CACHE_CONTROL, &value, &valueLength)) {
    int32_t maxAge = -1;
    int32_t noCache = 0;
    int32_t noStore = 0;
    int32_t mustRevalidate = 0;
    Mime_ParseCacheControl(value, valueLength, &maxAge, &noCache, &noStore, &mustRevalidate);
    if (noCache) info->flags |= RESP_NO_CACHE;
    if (noStore) info->flags |= RESP_NO_STORE;
    // A max-age of 0 counts too and makes the expiry the base time itself; -1 means the directive
    // was not given.
    if (maxAge >= 0) {
      if (nowValid) {
        info->expiry = Later(now, maxAge);
      } else if (dateValid) {
        info->expiry = Later(date, maxAge);
      } else {
        info->expiry = zero;
      }
      info->expiryKind = 1;
    }
    // Set last, so that it replaces the 1 of the rules above; Req_ApplyCacheInfo then passes on
    // the kind without the expiry.
    if (mustRevalidate) info->expiryKind = 2;
  }
  return 0;
}

int32_t Req_ComputeValidatorsText(LoadCacheInfo* info, MemHandle text, const TimeStamp* now,
                                  int32_t defaultLifetime, uint32_t mode) {
  if (text == nullptr) return 0;
  // The header text is copied into a fixed block: the computation allocates while it reads.
  const int32_t length = Str_HandleLength(text);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy == nullptr) {
    Req_FreeCacheInfo(info);
    return -6;
  }
  std::memcpy(copy, Mem_Lock(text), static_cast<size_t>(length) + 1);
  Mem_Unlock(text);
  const int32_t result = Req_ComputeValidators(info, copy, length, now, defaultLifetime, mode);
  Mem_Free(copy);
  return result;
}

// The two texts change owner here, and clearing the pointers keeps a later Req_FreeCacheInfo from
// freeing them again. With no response nothing moves, and the caller still has to free them.
void Req_ApplyCacheInfo(LoadEntry* entry, LoadCacheInfo* info) {
  LoadResponse* r = entry->response;
  if (r == nullptr) return;
  // Flags are only added; bits from 0x200 up stay behind, because Req_GetCacheInfo copies the
  // whole flag word.
  r->flags |= info->flags & 0x1FF;
  if (info->expected >= 0) r->expected = info->expected;
  if (info->initialExpected >= 0) r->initialExpected = info->initialExpected;
  if (!IsZero(info->modified)) r->modified = info->modified;
  if (info->expiryKind == 1) {
    r->expiryKind = 1;
    r->expiry = info->expiry;
  } else if (info->expiryKind == 2) {
    r->expiryKind = 2;
  }
  if (info->entityTag != nullptr) {
    Req_SetResponseEntityTag(r, info->entityTag);
    info->entityTag = nullptr;
  }
  if (info->lastModified != nullptr) {
    Req_SetResponseLastModified(r, info->lastModified);
    info->lastModified = nullptr;
  }
}

// Whatever info held is overwritten without being freed, so pass one that owns no texts.
void Req_GetCacheInfo(const LoadResponse* r, LoadCacheInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->flags = r->flags;
  info->modified = r->modified;
  info->expected = r->expected;
  info->initialExpected = r->initialExpected;
  info->mime = r->mime;
  info->expiry = r->expiry;
  info->expiryKind = r->expiryKind;
  info->entityTag = r->entityTag;
  info->lastModified = r->lastModified;
}
