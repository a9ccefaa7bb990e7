// The credential store and the two header builders.
#include "net/auth.h"

#include <cstring>

#include "urlmime/proto_text.h"
#include "urlmime/url.h"
#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/stream.h"
#include "platform/os_random.h"
#include "security/digest.h"

namespace {

// Keeps user names and passwords per server and realm in memory and turns them into Basic or
// Digest header values. Auth_InitStore must run first; Auth_Store then finds or creates the
// server, its realm and a path entry, and marks the realm usable. For a request, Auth_FindServer
// and Auth_FindRealmForPath yield the nodes that Auth_BuildHeader takes, and the path entry's
// scheme picks the builder. The lists are singly linked and owned from the top down, so removing a
// server frees its realms and their paths. Digest parameters come from the stored challenge
// through Auth_GetParam, and a successful Digest build advances the realm's nonce count.
char* DupText(const char* bytes, int32_t length) {
  if (bytes == nullptr || length < 0) return nullptr;
  char* text = static_cast<char*>(Mem_Alloc(length + 1));
  if (text == nullptr) return nullptr;
  if (length > 0) std::memcpy(text, bytes, static_cast<size_t>(length));
  text[length] = 0;
  return text;
}

int32_t TextLength(const char* text) { return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0; }

void FreeText(char** text) {
  if (*text != nullptr) Mem_Free(*text);
  *text = nullptr;
}

void FreePath(AuthPath* p) {
  if (p->path != nullptr) Mem_Free(p->path);
  Mem_Free(p);
}

// Whether a stored path covers a request path: the same, or the request lies below it.
bool Covers(const AuthPath* entry, const char* path, int32_t length) {
  int32_t r = Mime_ComparePaths(entry->path, entry->pathLength, path, length);
  return r == 0 || r == 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Trim(const char** text, int32_t* length) {
  while (*length > 0 && IsBlank(**text)) {
    ++*text;
    --*length;
  }
  while (*length > 0 && IsBlank((*text)[*length - 1])) --*length;
}

// MD5 over pieces, as 32 lower-case hexadecimal digits and a NUL.
struct Piece {
  const void* bytes;
  int32_t length;
};
// Feeds the pieces in order, so the digest equals that of their concatenation without building it
// in memory. The output is written after the last piece is read, so out may be the same buffer as
// a piece, which the MD5-sess step relies on.
void Md5Hex(const Piece* pieces, int32_t count, char* out) {
  MdContext context;
  Md_Select(&context, MD_MD5);
  Md_Init(&context);
  for (int32_t i = 0; i < count; ++i) Md_Update(&context, static_cast<const uint8_t*>(pieces[i].bytes), pieces[i].length);
  uint8_t digest[16];
  Md_Final(&context, digest);
  Md_Clear(&context);
  Str_PutHex(out, reinterpret_cast<const char*>(digest), 16, 0);
  out[32] = 0;
}

Piece P(const char* text) { return {text, TextLength(text)}; }
Piece P(const char* text, int32_t length) { return {text, length}; }

// Whether a comma-separated token list holds a token, compared without case.
bool ListHolds(const char* list, int32_t length, const char* token) {
  int32_t tokenLength = TextLength(token);
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    while (i < length && list[i] != ',') ++i;
    const char* item = list + start;
    int32_t itemLength = i - start;
    Trim(&item, &itemLength);
    // Whole items are compared, so looking for "auth" in "auth-int, auth" passes over the first
    // item and matches the second once its leading blank is trimmed.
    if (Str_EqualNoCase(item, itemLength, token, tokenLength)) return true;
    ++i;
  }
  return false;
}

bool ParamOf(const char* challenge, const char* name, const char** value, int32_t* length) {
  return challenge != nullptr && Auth_GetParam(challenge, TextLength(challenge), name, value, length) == 1;
}

}  // namespace

int32_t Auth_InitStore(AuthStore* store, int32_t serverLimit) {
  // Zeroing gives an empty server list and a null fixedCnonce, so Digest headers draw a fresh
  // cnonce. It frees nothing, so a store in use must go through Auth_DestroyStore first.
  std::memset(store, 0, sizeof(*store));
  store->serverLimit = serverLimit > 0 ? serverLimit : AUTH_DEFAULT_SERVER_LIMIT;
  store->builders[AUTH_SCHEME_BASIC] = Auth_BuildBasic;
  store->builders[AUTH_SCHEME_DIGEST] = Auth_BuildDigest;
  return 1;
}

void Auth_DestroyStore(AuthStore* store) {
  while (store->servers != nullptr) Auth_RemoveServer(store, store->servers);
}

// A null host or AUTH_ANY_PORT acts as a wildcard. A hit is moved to the front, so even a lookup
// changes the order that eviction in Auth_AddServer depends on: A, B, C with a hit on C becomes C,
// A, B.
AuthServer* Auth_FindServer(AuthStore* store, Atom host, int32_t port) {
  AuthServer** link = &store->servers;
  for (AuthServer* s = store->servers; s != nullptr; link = &s->next, s = s->next) {
    // Atoms are compared by pointer, so the host must be the same atom the server was stored with.
    if ((host == nullptr || s->host == host) && (port == AUTH_ANY_PORT || s->port == port)) {
      *link = s->next;
      s->next = store->servers;
      store->servers = s;
      return s;
    }
  }
  return nullptr;
}

AuthServer* Auth_AddServer(AuthStore* store, Atom host, int32_t port, int32_t kind) {
  if (host == nullptr || port < 0 || port > 65535) return nullptr;
  // Allocated before anything is evicted, so running out of memory here costs no stored server.
  AuthServer* server = static_cast<AuthServer*>(Mem_AllocZeroed(sizeof(AuthServer)));
  if (server == nullptr) return nullptr;
  // At the limit the tail is dropped, which is the server unused for longest, given the move to
  // front in Auth_FindServer. With a limit of 5 and five servers stored, a sixth replaces the last
  // one.
  if (store->serverCount >= store->serverLimit) {
    AuthServer* last = store->servers;
    while (last != nullptr && last->next != nullptr) last = last->next;
    if (last != nullptr) Auth_RemoveServer(store, last);
  }
  server->host = Atom_Retain(host);
  server->port = port;
  server->kind = kind;
  server->next = store->servers;
  store->servers = server;
  ++store->serverCount;
  return server;
}

// Also frees the realms and their paths, so pointers a caller kept to either are dead afterwards.
void Auth_RemoveServer(AuthStore* store, AuthServer* server) {
  for (AuthServer** link = &store->servers; *link != nullptr; link = &(*link)->next) {
    if (*link == server) {
      *link = server->next;
      --store->serverCount;
      break;
    }
  }
  while (server->realms != nullptr) Auth_RemoveRealm(server, server->realms);
  Atom_Release(server->host);
  Mem_Free(server);
}

// Copies the texts, then links the realm at the front of the server's list. The new realm has no
// usable flag and no paths yet; Auth_Store adds both. It does not look for a realm of the same
// name, so the caller has to.
AuthRealm* Auth_AddRealm(AuthServer* server, const char* user, int32_t userLength, const char* password,
                         int32_t passwordLength, const char* realm, int32_t realmLength, const char* challenge,
                         int32_t challengeLength) {
  if (user == nullptr || password == nullptr || realm == nullptr) return nullptr;
  AuthRealm* r = static_cast<AuthRealm*>(Mem_AllocZeroed(sizeof(AuthRealm)));
  if (r == nullptr) return nullptr;
  r->user = DupText(user, userLength);
  r->password = DupText(password, passwordLength);
  r->realm = DupText(realm, realmLength);
  r->challenge = challenge != nullptr ? DupText(challenge, challengeLength) : nullptr;
  r->nonceCount = 1;
  // A missing challenge is allowed, but one that could not be copied is a failure. Nothing is
  // linked yet, so the partial copies can be freed at once.
  if (r->user == nullptr || r->password == nullptr || r->realm == nullptr ||
      (challenge != nullptr && r->challenge == nullptr)) {
    FreeText(&r->user);
    FreeText(&r->password);
    FreeText(&r->realm);
    FreeText(&r->challenge);
    Mem_Free(r);
    return nullptr;
  }
  r->next = server->realms;
  server->realms = r;
  return r;
}

void Auth_RemoveRealm(AuthServer* server, AuthRealm* realm) {
  for (AuthRealm** link = &server->realms; *link != nullptr; link = &(*link)->next) {
    if (*link == realm) {
      *link = realm->next;
      break;
    }
  }
  Auth_Invalidate(realm);
  FreeText(&realm->user);
  FreeText(&realm->password);
  FreeText(&realm->realm);
  FreeText(&realm->challenge);
  FreeText(&realm->nextNonce);
  Mem_Free(realm);
}

AuthRealm* Auth_FindRealmByName(AuthServer* server, const char* realm, int32_t length, int32_t usableOnly) {
  for (AuthRealm* r = server->realms; r != nullptr; r = r->next) {
    if (usableOnly && !(r->flags & AUTH_USABLE)) continue;
    if (Str_Equal(r->realm, TextLength(r->realm), realm, length)) return r;
  }
  return nullptr;
}

// The first match wins, so the result depends on the order Auth_AddPath maintains, with deeper
// directories ahead of those that contain them.
AuthPath* Auth_FindPath(AuthRealm* realm, const char* path, int32_t length) {
  for (AuthPath* p = realm->paths; p != nullptr; p = p->next) {
    if (Covers(p, path, length)) return p;
  }
  return nullptr;
}

AuthRealm* Auth_FindRealmForPath(AuthServer* server, const char* path, int32_t length, AuthPath** outPath) {
  for (AuthRealm* r = server->realms; r != nullptr; r = r->next) {
    if (!(r->flags & AUTH_USABLE)) continue;
    AuthPath* p = Auth_FindPath(r, path, length);
    if (p != nullptr) {
      if (outPath != nullptr) *outPath = p;
      return r;
    }
  }
  if (outPath != nullptr) *outPath = nullptr;
  return nullptr;
}

// Keeps one invariant: an entry comes before any entry whose directory contains it, so
// Auth_FindPath meets the most specific one first.
int32_t Auth_AddPath(AuthRealm* realm, int32_t scheme, const char* path, int32_t length) {
  if (Auth_FindPath(realm, path, length) != nullptr) return 1;
  AuthPath* entry = static_cast<AuthPath*>(Mem_AllocZeroed(sizeof(AuthPath)));
  if (entry == nullptr) return 0;
  if (path != nullptr) {
    entry->path = DupText(path, length);
    if (entry->path == nullptr) {
      Mem_Free(entry);
      return 0;
    }
    entry->pathLength = length;
  }
  entry->scheme = scheme;
  // Entries of the same scheme below the new path give way to it; it goes after the last entry
  // below it that remains.
  AuthPath** link = &realm->paths;
  // Example: with "/a/b/" for Digest and "/a/c/" for Basic listed, adding "/a/" for Basic removes
  // "/a/c/" and goes after "/a/b/", so requests under "/a/b/" still get Digest.
  AuthPath** after = &realm->paths;
  while (*link != nullptr) {
    AuthPath* p = *link;
    bool below = Mime_ComparePaths(entry->path, entry->pathLength, p->path, p->pathLength) == 1;
    if (below && p->scheme == scheme) {
      *link = p->next;
      if (after == &p->next) after = link;
      FreePath(p);
      continue;
    }
    if (below) after = &p->next;
    link = &p->next;
  }
  entry->next = *after;
  *after = entry;
  return 1;
}

// Keeps the user name, password and challenge but drops the paths, so neither a lookup by path nor
// a usable-only lookup by name finds the realm until Auth_Store adds a path and sets the flag
// again.
void Auth_Invalidate(AuthRealm* realm) {
  realm->flags &= ~AUTH_USABLE;
  while (realm->paths != nullptr) {
    AuthPath* p = realm->paths;
    realm->paths = p->next;
    FreePath(p);
  }
}

// Bits outside the mask are dropped, so a caller cannot switch AUTH_USABLE: argument 5 on a realm
// with flags 0 leaves 4.
void Auth_SetCallerFlags(AuthRealm* realm, int32_t flags) {
  realm->flags = (realm->flags & ~AUTH_CALLER_FLAGS) | (flags & AUTH_CALLER_FLAGS);
}

// The copy is made before the old nonce is freed, so a failure leaves the realm unchanged and the
// argument may point into the old nonce. A null nonce clears it, and Auth_BuildDigest falls back
// to the one in the challenge.
int32_t Auth_SetNonce(AuthRealm* realm, const char* nonce, int32_t length, uint32_t nonceCount) {
  char* copy = nullptr;
  if (nonce != nullptr) {
    copy = DupText(nonce, length);
    if (copy == nullptr) return -6;
  }
  FreeText(&realm->nextNonce);
  realm->nextNonce = copy;
  realm->nonceCount = nonceCount;
  return 0;
}

int32_t Auth_ApplyAuthInfo(AuthRealm* realm, const char* text, int32_t length) {
  const char* value;
  int32_t valueLength;
  // A text without nextnonce is no error: the realm keeps its nonce and count.
  if (Auth_GetParam(text, length, "nextnonce=", &value, &valueLength) != 1) return 0;
  return Auth_SetNonce(realm, value, valueLength, 1);
}

void Auth_ClearRecord(AuthCredentials* record) {
  MemHandle* texts[] = {&record->user, &record->password, &record->realm, &record->challenge, &record->nextNonce};
  for (MemHandle* t : texts) {
    if (*t != nullptr) Mem_FreeHandle(*t);
    *t = nullptr;
  }
  record->nonceCount = 1;
}

int32_t Auth_Store(AuthStore* store, Atom host, int32_t port, int32_t kind, int32_t scheme, const char* path,
                   int32_t pathLength, const char* realm, int32_t realmLength, const char* user, int32_t userLength,
                   const char* password, int32_t passwordLength, const char* challenge, int32_t challengeLength,
                   int32_t callerFlags, AuthRealm** outRealm) {
  if (outRealm != nullptr) *outRealm = nullptr;
  if (store == nullptr || host == nullptr || realm == nullptr || realmLength < 0 ||
      (scheme != AUTH_SCHEME_BASIC && scheme != AUTH_SCHEME_DIGEST)) {
    return 0;
  }
  // A Digest header writes the user name as it stands: a line break in it (a script's request can
  // carry any name) would start a header line of its own, so such credentials are refused.
  for (int32_t i = 0; user != nullptr && i < userLength; ++i) {
    if (user[i] == '\r' || user[i] == '\n' || user[i] == '\0') return 0;
  }
  AuthServer* server = Auth_FindServer(store, host, port);
  bool newServer = false;
  if (server == nullptr) {
    // A server without credentials to store would only push out another one.
    if (user == nullptr || password == nullptr) return 0;
    server = Auth_AddServer(store, host, port, kind);
    if (server == nullptr) return 0;
    newServer = true;
  }
  AuthRealm* r = Auth_FindRealmByName(server, realm, realmLength, 0);
  bool newRealm = false;
  if (r != nullptr) {
    // The replacements are copied in full before the old texts go, so a failed copy changes
    // nothing in the realm. When user or password is missing, the stored pair and the caller flags
    // stay as they are.
    char* newUser = user != nullptr && password != nullptr ? DupText(user, userLength) : nullptr;
    char* newPassword = newUser != nullptr ? DupText(password, passwordLength) : nullptr;
    char* newChallenge = challenge != nullptr ? DupText(challenge, challengeLength) : nullptr;
    if ((user != nullptr && password != nullptr && newPassword == nullptr) ||
        (challenge != nullptr && newChallenge == nullptr)) {
      FreeText(&newUser);
      FreeText(&newPassword);
      FreeText(&newChallenge);
      return 0;
    }
    if (newPassword != nullptr) {
      FreeText(&r->user);
      FreeText(&r->password);
      r->user = newUser;
      r->password = newPassword;
      Auth_SetCallerFlags(r, callerFlags);
    }
    if (newChallenge != nullptr) {
      FreeText(&r->challenge);
      r->challenge = newChallenge;
    }
  } else {
    r = Auth_AddRealm(server, user, userLength, password, passwordLength, realm, realmLength, challenge,
                      challengeLength);
    if (r == nullptr) {
      // A server created a moment ago has no realm; left in the list it would take up a slot under
      // the limit.
      if (newServer) Auth_RemoveServer(store, server);
      return 0;
    }
    Auth_SetCallerFlags(r, callerFlags);
    newRealm = true;
  }
  if (!Auth_AddPath(r, scheme, path, pathLength)) {
    if (newRealm) Auth_RemoveRealm(server, r);
    if (newServer) Auth_RemoveServer(store, server);
    return 0;
  }
  r->flags |= AUTH_USABLE;
  if (outRealm != nullptr) *outRealm = r;
  return 1;
}

MemHandle Auth_BuildHeader(AuthStore* store, AuthServer* server, AuthRealm* realm, AuthPath* path,
                           const char* method, Atom url, const uint8_t* bodyDigest) {
  if (store == nullptr || server == nullptr || realm == nullptr || path == nullptr) return nullptr;
  if (path->scheme != AUTH_SCHEME_BASIC && path->scheme != AUTH_SCHEME_DIGEST) return nullptr;
  return store->builders[path->scheme](store, server->kind, realm, method, url, bodyDigest);
}

MemHandle Auth_BuildBasic(AuthStore*, int32_t, AuthRealm* realm, const char*, Atom, const uint8_t*) {
  int32_t userLength = TextLength(realm->user), passwordLength = TextLength(realm->password);
  // The base64 input is user, colon and password without a NUL: "ab" and "cde" give 2 + 1 + 3 = 6
  // bytes.
  int32_t length = userLength + 1 + passwordLength;
  char* joined = static_cast<char*>(Mem_Alloc(length));
  if (joined == nullptr) return nullptr;
  std::memcpy(joined, realm->user, static_cast<size_t>(userLength));
  joined[userLength] = ':';
  std::memcpy(joined + userLength + 1, realm->password, static_cast<size_t>(passwordLength));
  MemHandle text = Str_NewHandle("Basic ", 6, 0);
  BufCursor cursor;
  bool ok = text != nullptr && Buf_BeginAppend(text, &cursor) &&
            Mime_AppendBase64(text, &cursor, reinterpret_cast<const uint8_t*>(joined), length);
  // Wiped before the block returns to the heap, because it holds the password in clear text. This
  // stands ahead of the failure returns so that it runs for them too.
  Str_MemSet(joined, 0, length);
  Mem_Free(joined);
  if (text == nullptr) return nullptr;
  Buf_End(text, &cursor);
  if (!ok) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  return text;
}

MemHandle Auth_BuildDigest(AuthStore* store, int32_t, AuthRealm* realm, const char* method, Atom url,
                           const uint8_t* bodyDigest) {
  if (url == nullptr || method == nullptr) return nullptr;
  const char* challenge = realm->challenge;
  // A nonce stored by Auth_SetNonce takes precedence over the one in the challenge. Either pointer
  // leads into the realm's own texts, so the realm must not change until the header is finished.
  const char* nonce = realm->nextNonce;
  int32_t nonceLength = TextLength(nonce);
  if (nonce == nullptr && !ParamOf(challenge, "nonce=", &nonce, &nonceLength)) {
    nonce = "";
    nonceLength = 0;
  }
  const char* value;
  int32_t valueLength;
  bool sess = ParamOf(challenge, "algorithm=", &value, &valueLength) &&
              Str_EqualNoCase(value, valueLength, "md5-sess", 8);
  const char* opaque = nullptr;
  int32_t opaqueLength = 0;
  if (!ParamOf(challenge, "opaque=", &opaque, &opaqueLength)) opaque = nullptr;
  const char* qop = nullptr;
  if (ParamOf(challenge, "qop=", &value, &valueLength)) {
    // auth-int hashes the body as well, so it is chosen only when a body digest is at hand.
    if (bodyDigest != nullptr && ListHolds(value, valueLength, "auth-int")) qop = "auth-int";
    else if (ListHolds(value, valueLength, "auth")) qop = "auth";
  }
  // The cnonce: MD5 of the time and 13 bytes from the kernel's generator, fresh for every header.
  char cnonce[33];
  if (store->fixedCnonce != nullptr) {
    std::strncpy(cnonce, store->fixedCnonce, sizeof(cnonce) - 1);
    cnonce[32] = 0;
  } else {
    TimeStamp now;
    Time_Now(&now);
    uint8_t stamp[8];
    std::memcpy(stamp, &now.day, 4);
    std::memcpy(stamp + 4, &now.milliseconds, 4);
    uint8_t random[13];
    // Without random bytes no header is built, rather than one with a guessable cnonce.
    if (!Os_GetRandomBytes(random, 13)) return nullptr;
    const Piece pieces[] = {{stamp, 8}, P(":"), {random, 13}};
    Md5Hex(pieces, 3, cnonce);
  }
  char nc[9];
  // Eight hexadecimal digits, highest first: a count of 26 is 0x1a and gives "0000001a".
  for (int32_t i = 0; i < 8; ++i) nc[i] = "0123456789abcdef"[(realm->nonceCount >> (28 - 4 * i)) & 15];
  nc[8] = 0;
  // The request target: path and query as written.
  const char* urlText = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  UrlParts parts;
  Url_Parse(urlText, Atom_Length(url), &parts);
  const char* uri = parts.pathQuery.start;
  int32_t uriLength = parts.pathQuery.length;
  if (uri == nullptr || uriLength <= 0) {
    uri = "/";
    uriLength = 1;
  }
  char ha1[33], ha2[33], response[33];
  const Piece a1[] = {P(realm->user), P(":"), P(realm->realm), P(":"), P(realm->password)};
  Md5Hex(a1, 5, ha1);
  if (sess) {
    const Piece s1[] = {P(ha1), P(":"), P(nonce, nonceLength), P(":"), P(cnonce)};
    Md5Hex(s1, 5, ha1);
  }
  char bodyHex[33] = {0};
  if (bodyDigest != nullptr) Str_PutHex(bodyHex, reinterpret_cast<const char*>(bodyDigest), 16, 0);
  const Piece a2[] = {P(method), P(":"), P(uri, uriLength), P(":"), P(bodyHex)};
  // The fourth and fifth pieces, a colon and the body hash, count for auth-int alone; otherwise
  // the hash ends after the uri.
  Md5Hex(a2, qop != nullptr && std::strcmp(qop, "auth-int") == 0 ? 5 : 3, ha2);
  if (qop != nullptr) {
    // nc, cnonce and qop enter the hash exactly as they are sent below; a difference in case or
    // padding would make the server compute another response.
    const Piece r[] = {P(ha1), P(":"), P(nonce, nonceLength), P(":"), P(nc), P(":"), P(cnonce), P(":"), P(qop), P(":"), P(ha2)};
    Md5Hex(r, 11, response);
  } else {
    const Piece r[] = {P(ha1), P(":"), P(nonce, nonceLength), P(":"), P(ha2)};
    Md5Hex(r, 5, response);
  }
  Str_MemSet(ha1, 0, sizeof(ha1));
  // Copies of the texts that live in movable blocks, before the header's own allocations.
  char* uriCopy = DupText(uri, uriLength);
  Mem_Unlock(url);
  if (uriCopy == nullptr) return nullptr;
  MemHandle text = Str_NewHandle("Digest ", 7, 0);
  BufCursor cursor;
  bool ok = text != nullptr && Buf_BeginAppend(text, &cursor);
  // Once one append fails, ok stays false and the remaining calls do nothing, so the result is
  // tested once at the end. The first field follows the scheme name directly and takes no comma.
  auto quoted = [&](const char* name, const char* v, int32_t n, bool first) {
    ok = ok && (first || Buf_AppendBytes(text, &cursor, ", ", 2)) && Buf_AppendCStr(text, &cursor, name) &&
         Buf_AppendBytes(text, &cursor, "=\"", 2) && Buf_AppendBytes(text, &cursor, v, n) &&
         Buf_AppendChar(text, &cursor, '"');
  };
  auto plain = [&](const char* name, const char* v) {
    ok = ok && Buf_AppendBytes(text, &cursor, ", ", 2) && Buf_AppendCStr(text, &cursor, name) &&
         Buf_AppendChar(text, &cursor, '=') && Buf_AppendCStr(text, &cursor, v);
  };
  quoted("username", realm->user, TextLength(realm->user), true);
  quoted("realm", realm->realm, TextLength(realm->realm), false);
  quoted("nonce", nonce, nonceLength, false);
  quoted("uri", uriCopy, uriLength, false);
  quoted("response", response, 32, false);
  plain("algorithm", sess ? "MD5-sess" : "MD5");
  if (opaque != nullptr) quoted("opaque", opaque, opaqueLength, false);
  if (qop != nullptr) {
    plain("qop", qop);
    quoted("cnonce", cnonce, TextLength(cnonce), false);
    plain("nc", nc);
  }
  Mem_Free(uriCopy);
  if (text == nullptr) return nullptr;
  Buf_End(text, &cursor);
  if (!ok) {
    Mem_FreeHandle(text);
    return nullptr;
  }
  // Counted only when a header was built, so a failed attempt leaves no gap in the sequence the
  // server sees.
  ++realm->nonceCount;
  return text;
}

// The parameters returned are a slice of the caller's text without a NUL of their own, valid as
// long as that text is. Digest realm="x" gives scheme 1 and the 9 characters after the blank.
int32_t Auth_ParseChallenge(const char* text, int32_t length, const char** outParams, int32_t* outLength) {
  *outParams = nullptr;
  *outLength = 0;
  if (text == nullptr || length <= 0) return -1;
  Trim(&text, &length);
  int32_t scheme;
  int32_t nameLength;
  if (Str_HasPrefixNoCase(text, length, "Basic", 5)) {
    scheme = AUTH_SCHEME_BASIC;
    nameLength = 5;
  } else if (Str_HasPrefixNoCase(text, length, "Digest", 6)) {
    scheme = AUTH_SCHEME_DIGEST;
    nameLength = 6;
  } else {
    return -1;
  }
  const char* params = text + nameLength;
  int32_t paramsLength = length - nameLength;
  Trim(&params, &paramsLength);
  *outParams = params;
  *outLength = paramsLength;
  return scheme;
}

// Tests the name at the start of each comma-separated item, so "nonce=" is not found inside
// "cnonce=". The value is a slice of params. Example: in realm="a, b", nonce=xyz the comma inside
// the quotes is passed over, and looking for "nonce=" gives xyz with length 3.
int32_t Auth_GetParam(const char* params, int32_t length, const char* name, const char** outValue,
                      int32_t* outLength) {
  *outValue = nullptr;
  *outLength = 0;
  if (params == nullptr || name == nullptr) return 0;
  int32_t nameLength = TextLength(name);
  int32_t i = 0;
  while (i < length) {
    while (i < length && (params[i] == ' ' || params[i] == '\t')) ++i;
    if (Str_HasPrefixNoCase(params + i, length - i, name, nameLength)) {
      i += nameLength;
      if (i < length && params[i] == '"') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value. If the closing quote is missing, the value runs to the end of the text.
        int32_t start = ++i;
        while (i < length && params[i] != '"') i += params[i] == '\\' && i + 1 < length ? 2 : 1;
        if (i > length) i = length;
        *outValue = params + start;
        *outLength = i - start;
        return 1;
      }
      int32_t start = i;
      while (i < length && params[i] != ',') ++i;
      const char* value = params + start;
      int32_t valueLength = i - start;
      Trim(&value, &valueLength);
      *outValue = value;
      *outLength = valueLength;
      return 1;
    }
    // Skip this item up to the next comma outside double quotes.
    bool quoted = false;
    while (i < length && (quoted || params[i] != ',')) {
      if (params[i] == '\\' && i + 1 < length) ++i;
      else if (params[i] == '"') quoted = !quoted;
      ++i;
    }
    // Steps past the comma, also after an empty item; without it the loop would stand still there.
    ++i;
  }
  return 0;
}
