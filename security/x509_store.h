// The certificate store: trusted roots, other CA certificates, the user's own certificates with their
// private keys, and CRLs, gathered from up to three backing stores reached through tables of ten
// operations. The store owns no storage; it answers the searches of chain verification, client
// certificate selection and the signer checks.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

struct CertRecord;
struct CrlRecord;
struct X509StoreOps;

// Trust flags.
constexpr int32_t X509_TRUST_SERVER = 1;  // TLS server chains (usage 1)
constexpr int32_t X509_TRUST_SIGNER = 2;  // signer chains (usage 2)
constexpr int32_t X509_TRUST_THIRD = 4;
constexpr int32_t X509_TRUST_OWN_KEY = 8;  // the private key is used by the system and must parse

// Object types.
constexpr int32_t X509_TYPE_ROOT = 0;
constexpr int32_t X509_TYPE_CA = 1;
constexpr int32_t X509_TYPE_OTHER = 2;
constexpr int32_t X509_TYPE_OWN = 3;
constexpr int32_t X509_TYPE_CRL = 4;

// Class masks of queries (bit 2^type).
constexpr int32_t X509_CLASS_ROOTS = 1;
constexpr int32_t X509_CLASS_CAS = 3;
constexpr int32_t X509_CLASS_OWN = 8;
constexpr int32_t X509_CLASS_CERTS = 15;
constexpr int32_t X509_CLASS_CRLS = 16;

// Match kinds.
constexpr int32_t X509_MATCH_ANY = 0;
constexpr int32_t X509_MATCH_LABEL = 1;
constexpr int32_t X509_MATCH_ISSUER = 2;
constexpr int32_t X509_MATCH_SUBJECT = 3;
constexpr int32_t X509_MATCH_CERT = 4;
constexpr int32_t X509_MATCH_CRL = 5;
constexpr int32_t X509_MATCH_DER = 6;
constexpr int32_t X509_MATCH_DER_ALT = 7;

// Update masks.
constexpr int32_t X509_UPDATE_TRUST = 0x1;
constexpr int32_t X509_UPDATE_TYPE = 0x2;
constexpr int32_t X509_UPDATE_LABEL = 0x4;
constexpr int32_t X509_UPDATE_DER = 0x8;
constexpr int32_t X509_UPDATE_KEY = 0x10;
constexpr int32_t X509_UPDATE_ALL = 31;

// Open modes.
constexpr int32_t X509_MODE_READ = 1;
constexpr int32_t X509_MODE_WRITE = 2;

// Codes.
constexpr int32_t X509_ERR_BAD = -1;
constexpr int32_t X509_ERR_SLOT_FREE = -5;  // nothing found / the slot holds nothing
constexpr int32_t X509_ERR_NO_MEMORY = -6;
constexpr int32_t X509_ERR_FULL = -14;
constexpr int32_t X509_ERR_EXISTS = -15;
constexpr int32_t X509_ERR_UNPARSABLE = -16;

constexpr int32_t X509_STORE_SLOTS = 3;

// One stored certificate, key or CRL; the offsets are of the DER.
struct X509Object {
  int32_t trustFlags;
  int32_t type;
  int32_t slot;
  const char* label;  // NUL-terminated, or null
  int32_t labelLength;
  const uint8_t* der;
  int32_t derLength;
  int32_t serialOffset;  // -1 for a CRL
  int32_t serialLength;
  int32_t issuerOffset;
  int32_t issuerLength;
  int32_t subjectOffset;  // -1 for a CRL
  int32_t subjectLength;
  const uint8_t* privateKey;  // PKCS #1 RSAPrivateKey, or null
  int32_t privateKeyLength;
};

// What callers put in.
struct X509ObjectSpec {
  int32_t slot;
  int32_t type;
  int32_t trustFlags;
  const char* label;
  const uint8_t* der;
  int32_t derLength;
  const uint8_t* privateKey;
  int32_t privateKeyLength;
};

typedef int32_t (*X509MatchCallback)(const X509StoreOps* ops, void* context, int32_t id, void* callbackContext);

struct X509Query {
  int32_t classMask = 0;
  int32_t kind = 0;
  const void* key = nullptr;    // label text, Name, CertRecord, CrlRecord or DER by kind
  int32_t keyLength = 0;        // Name or DER length
  X509MatchCallback callback = nullptr;  // for X509_ForEachMatch
  void* callbackContext = nullptr;
};

// A backing store. Every operation gets the table itself and the context that open returned.
struct X509StoreOps {
  int32_t (*open)(const X509StoreOps* ops, int32_t mode, void** context);
  void (*close)(const X509StoreOps* ops, void* context);
  int32_t (*add)(const X509StoreOps* ops, void* context, const X509Object* object, int32_t* id);
  int32_t (*remove)(const X509StoreOps* ops, void* context, int32_t id);
  int32_t (*iterBegin)(const X509StoreOps* ops, void* context, void** iterator);
  int32_t (*iterNext)(const X509StoreOps* ops, void* context, void* iterator, const X509Query* query, int32_t* id);
  void (*iterEnd)(const X509StoreOps* ops, void* context, void* iterator);
  int32_t (*get)(const X509StoreOps* ops, void* context, int32_t id, X509Object* object);
  void (*release)(const X509StoreOps* ops, void* context, int32_t id, X509Object* object);
  int32_t (*update)(const X509StoreOps* ops, void* context, int32_t id, const X509Object* object, int32_t mask);
};

struct X509StoreTable {
  const X509StoreOps* slots[X509_STORE_SLOTS];  // null: unused slot
};

constexpr int32_t X509_STORE_OPEN = 1;

struct X509Store {
  int32_t flags;  // X509_STORE_OPEN
  X509StoreTable* table;
  void* contexts[X509_STORE_SLOTS];
};

// 1 when the object passes the query's class and match.
int32_t X509_MatchQuery(const X509Query* query, const X509Object* object);

int32_t X509_SetStoreOps(X509StoreTable* table, int32_t slot, const X509StoreOps* ops);
void X509_ClearStoreSlots(X509StoreTable* table);
void X509_InitStoreRef(X509Store* store, X509StoreTable* table);
int32_t X509_LockStore(X509Store* store, int32_t mode);
void X509_UnlockStore(X509Store* store);
int32_t X509_ForEachMatch(X509Store* store, const X509Query* query);
int32_t X509_FindFirstMatch(X509Store* store, const X509Query* query, int32_t* slot, int32_t* id);
int32_t X509_FindInStore(X509Store* store, const X509Query* query, int32_t* slot, int32_t* id);
int32_t X509_GetObject(X509Store* store, int32_t slot, int32_t id, X509Object* object);
int32_t X509_ReleaseObject(X509Store* store, int32_t slot, int32_t id, X509Object* object);
int32_t X509_RemoveObject(X509Store* store, int32_t slot, int32_t id);
// Fills the object from its X509ObjectSpec and finds an equal object (slot -1 when none).
int32_t X509_PrepareObject(X509Store* store, const X509ObjectSpec* spec, int32_t replace, X509Object* object,
                           int32_t* slot, int32_t* id);
int32_t X509_PutObject(X509Store* store, const X509ObjectSpec* spec, int32_t replace, int32_t* id, int32_t* oldSlot,
                       int32_t* oldId);
// A new trust list (kind 3) of every object of the class.
int32_t X509_GetStoreList(X509Store* store, int32_t classMask, int32_t byReference, MemHandle* list);
// A chain from an object up through its issuers in the store.
int32_t X509_BuildChainFromStore(X509Store* store, int32_t kind, int32_t usage, int32_t slot, int32_t id,
                                 int32_t byReference, MemHandle* list);
// The chains of the user's own certificates (a CertChainList).
int32_t X509_ListClientChains(X509Store* store, MemHandle* chains);
