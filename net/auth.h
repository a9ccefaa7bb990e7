// The client's credential store and the Basic and Digest (MD5, MD5-sess; qop auth and auth-int)
// authentication schemes: servers (most recently used first, at most a limit of them), their realms
// with the credentials, and the directories each realm covers.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"

constexpr int32_t AUTH_SCHEME_BASIC = 0;
constexpr int32_t AUTH_SCHEME_DIGEST = 1;

constexpr int32_t AUTH_SERVER_ORIGIN = 0;
constexpr int32_t AUTH_SERVER_PROXY = 1;

constexpr int32_t AUTH_USABLE = 1;       // the credentials may be sent
constexpr int32_t AUTH_CALLER_FLAGS = 6;  // flags 2 and 4: stored for the caller and read back

constexpr int32_t AUTH_DEFAULT_SERVER_LIMIT = 5;
constexpr int32_t AUTH_ANY_PORT = 65535;

// Texts of the store are NUL-terminated fixed blocks owned by their node.
struct AuthPath {
  AuthPath* next;
  int32_t scheme;
  char* path;  // a directory ending in "/", or none for a proxy
  int32_t pathLength;
};

struct AuthRealm {
  AuthRealm* next;
  int32_t flags;
  char* user;
  char* password;
  char* realm;
  char* challenge;  // the Digest parameters as the server sent them
  char* nextNonce;  // from Authentication-Info, or none
  uint32_t nonceCount;
  AuthPath* paths;
};

struct AuthServer {
  AuthServer* next;
  Atom host;
  int32_t port;
  int32_t kind;
  AuthRealm* realms;
};

struct AuthStore;
// Builds a header value: the server's kind, the realm, the method name, the URL and an optional
// 16-byte digest of the request body; a new string handle or none.
typedef MemHandle (*AuthHeaderBuilder)(AuthStore* store, int32_t kind, AuthRealm* realm, const char* method,
                                       Atom url, const uint8_t* bodyDigest);

struct AuthStore {
  AuthServer* servers;  // most recently used first
  int32_t serverCount;
  int32_t serverLimit;
  AuthHeaderBuilder builders[2];  // by scheme number
  const char* fixedCnonce;        // tests only: the cnonce to send instead of a fresh one
};

// A credentials record as the fetch glue hands it over; texts are the caller's string handles.
struct AuthCredentials {
  MemHandle user;
  MemHandle password;
  MemHandle realm;
  MemHandle challenge;
  MemHandle nextNonce;
  uint32_t nonceCount;
};

int32_t Auth_InitStore(AuthStore* store, int32_t serverLimit);
void Auth_DestroyStore(AuthStore* store);
AuthServer* Auth_FindServer(AuthStore* store, Atom host, int32_t port);
AuthServer* Auth_AddServer(AuthStore* store, Atom host, int32_t port, int32_t kind);
void Auth_RemoveServer(AuthStore* store, AuthServer* server);
AuthRealm* Auth_AddRealm(AuthServer* server, const char* user, int32_t userLength, const char* password,
                         int32_t passwordLength, const char* realm, int32_t realmLength, const char* challenge,
                         int32_t challengeLength);
void Auth_RemoveRealm(AuthServer* server, AuthRealm* realm);
AuthRealm* Auth_FindRealmByName(AuthServer* server, const char* realm, int32_t length, int32_t usableOnly);
// The first usable realm with a path entry that covers the path (none: a proxy), and that entry.
AuthRealm* Auth_FindRealmForPath(AuthServer* server, const char* path, int32_t length, AuthPath** outPath);
AuthPath* Auth_FindPath(AuthRealm* realm, const char* path, int32_t length);
int32_t Auth_AddPath(AuthRealm* realm, int32_t scheme, const char* path, int32_t length);
void Auth_Invalidate(AuthRealm* realm);
void Auth_SetCallerFlags(AuthRealm* realm, int32_t flags);
int32_t Auth_SetNonce(AuthRealm* realm, const char* nonce, int32_t length, uint32_t nonceCount);
int32_t Auth_ApplyAuthInfo(AuthRealm* realm, const char* text, int32_t length);
// Callers elsewhere know this as Auth_InitQuery.
void Auth_ClearRecord(AuthCredentials* record);
MemHandle Auth_BuildHeader(AuthStore* store, AuthServer* server, AuthRealm* realm, AuthPath* path,
                           const char* method, Atom url, const uint8_t* bodyDigest);

// Stores credentials for a server and a directory (none for a proxy): 1, or 0 when something needed
// is missing or memory runs out, with the store as it was.
int32_t Auth_Store(AuthStore* store, Atom host, int32_t port, int32_t kind, int32_t scheme, const char* path,
                   int32_t pathLength, const char* realm, int32_t realmLength, const char* user, int32_t userLength,
                   const char* password, int32_t passwordLength, const char* challenge, int32_t challengeLength,
                   int32_t callerFlags, AuthRealm** outRealm);

// Challenge parsing: 0 Basic, 1 Digest, -1 other; the parameters after the scheme name.
int32_t Auth_ParseChallenge(const char* text, int32_t length, const char** outParams, int32_t* outLength);
// Callers elsewhere know this as Auth_FindParam.
int32_t Auth_GetParam(const char* params, int32_t length, const char* name, const char** outValue,
                      int32_t* outLength);

// The two builders.
MemHandle Auth_BuildBasic(AuthStore* store, int32_t kind, AuthRealm* realm, const char* method, Atom url,
                          const uint8_t* bodyDigest);
MemHandle Auth_BuildDigest(AuthStore* store, int32_t kind, AuthRealm* realm, const char* method, Atom url,
                           const uint8_t* bodyDigest);
