// Certificate lists: a TLS peer chain, a signer chain or a view of the trusted certificates of a
// store; their serialised form (kept with cached secure responses); lists of lists; and chain
// verification, which gives one word of result bits (0 when every requested check passed).
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/rec_array.h"

struct CertRecord;
struct X509Store;
struct X509ObjectSpec;

// List kinds.
constexpr int32_t CERT_LIST_PEER = 1;    // verified with usage 1 (server)
constexpr int32_t CERT_LIST_SIGNER = 2;  // usage 2 (signer)
constexpr int32_t CERT_LIST_TRUST = 3;   // a view of a store; never cloned or serialised

// Entry flags.
constexpr int32_t CERT_ENTRY_TYPE_MASK = 0xff;     // the store object type
constexpr int32_t CERT_ENTRY_OWNED = 0x100;        // the entry owns a block with a copy of the DER
constexpr int32_t CERT_ENTRY_FROM_STORE = 0x400;
constexpr int32_t CERT_ENTRY_FREE = 0x800;

// The marker every serialised flags word carries.
constexpr uint32_t CERT_SERIAL_MARKER = 0xF0F00000u;

// Check flags.
constexpr uint32_t CERT_CHECK_HOST = 0x1;
constexpr uint32_t CERT_CHECK_USAGE = 0x2;
constexpr uint32_t CERT_CHECK_PATH_LENGTH = 0x4;
constexpr uint32_t CERT_CHECK_REVOCATION = 0x8;
constexpr uint32_t CERT_CHECK_EXT_USAGE = 0x10;
constexpr uint32_t CERT_CHECK_ISSUER_LOOP = 0x20;
constexpr uint32_t CERT_CHECK_SELF_ISSUED_NO_PATH = 0x40;
constexpr uint32_t CERT_CHECK_ANY_HOST = 0x80;

// Result bits.
constexpr uint32_t CERT_RESULT_NO_ROOT = 0x1;
constexpr uint32_t CERT_RESULT_HOST = 0x2;
constexpr uint32_t CERT_RESULT_EXPIRED = 0x4;
constexpr uint32_t CERT_RESULT_ROOT_EXPIRED = 0x8;
constexpr uint32_t CERT_RESULT_NO_CRL = 0x100;
constexpr uint32_t CERT_RESULT_REVOKED = 0x200;
constexpr uint32_t CERT_RESULT_NOT_CA = 0x10000;
constexpr uint32_t CERT_RESULT_USAGE = 0x20000;
constexpr uint32_t CERT_RESULT_CRITICAL = 0x80000;
constexpr uint32_t CERT_RESULT_NO_MEMORY = 0x1000000;
constexpr uint32_t CERT_RESULT_BAD_DATA = 0x2000000;
constexpr uint32_t CERT_RESULT_STORE = 0x4000000;
constexpr uint32_t CERT_RESULT_SIGNATURE = 0x8000000;
constexpr uint32_t CERT_RESULT_UNTRUSTED_ISSUER = 0x10000000;
constexpr uint32_t CERT_RESULT_ALGORITHM = 0x20000000;
constexpr uint32_t CERT_RESULT_ISSUER_NAME = 0x40000000;

// Names the problem bits of a check result, comma-separated ("expired, wrong host"; "none" for 0),
// into out with a NUL, cut to fit capacity. The length the whole text needs.
int32_t Cert_DescribeProblems(uint32_t bits, char* out, int32_t capacity);

// One certificate of a list: an owned copy of its DER, or a store object.
struct CertListEntry {
  int32_t flags;
  uint32_t result;
  union {
    MemHandle derBlock;  // with CERT_ENTRY_OWNED
    int32_t storeSlot;   // without
  };
  union {
    int32_t derLength;  // with CERT_ENTRY_OWNED
    int32_t objectId;   // without
  };
};

// The block a list handle names.
struct CertListBlock {
  RecArray entries;  // CertListEntry
  int32_t kind;
  X509Store* store;  // the store the entries may refer to, or null
};

// An entry of a list of lists.
struct CertChainEntry {
  uint32_t result;
  MemHandle list;
};

struct CertChainListBlock {
  RecArray entries;  // CertChainEntry
};

MemHandle Cert_CreateList(int32_t kind);
void Cert_DestroyList(MemHandle list);
int32_t Cert_GetListCount(MemHandle list);
int32_t Cert_GetListKind(MemHandle list);
X509Store* Cert_GetListStore(MemHandle list);
void Cert_SetListStore(MemHandle list, X509Store* store);
int32_t Cert_AddEntry(MemHandle list, const CertListEntry* entry);
int32_t Cert_AddDer(MemHandle list, const uint8_t* bytes, int32_t length, int32_t flags);
// 0, or -1 for an index out of range.
int32_t Cert_ReadListRecord(MemHandle list, int32_t index, CertListEntry* entry);
uint32_t Cert_GetEntryResult(MemHandle list, int32_t index);
void Cert_AddEntryResult(MemHandle list, int32_t index, uint32_t bits);
int32_t Cert_FindStoreEntry(MemHandle list, int32_t slot, int32_t id);
// Parses entry index into a new record; Cert_PutEntry ends it.
uint32_t Cert_GetEntry(MemHandle list, int32_t index, CertRecord** record);
void Cert_PutEntry(MemHandle list, CertRecord* record);
MemHandle Cert_CloneList(MemHandle list);
int32_t Cert_ListsEqual(MemHandle a, MemHandle b);

int32_t Cert_GetSerializedSize(MemHandle list);
MemHandle Cert_SerializeList(MemHandle list);
int32_t Cert_WriteSerialized(MemHandle list, uint8_t* buffer);
// Bytes read, or -1; never reads outside the length given.
int32_t Cert_ReadSerialized(MemHandle list, const uint8_t* buffer, int32_t length);
// 1 when the serialised list in the block was read into the list (kind 1 or 2), else 0.
int32_t Cert_LoadListFromBlock(MemHandle list, MemHandle serialized);
inline int32_t Cert_ListHasEntry(MemHandle list, MemHandle serialized) { return Cert_LoadListFromBlock(list, serialized); }

// Puts a certificate into the trust list's store and adds its entry: the entry's index, or -1 bad
// arguments or another failure, -2 no memory, -3 already there, -4 unparsable, -5 store full.
int32_t Cert_AddTrusted(MemHandle trustList, const X509ObjectSpec* spec, int32_t replace);
inline int32_t Cert_LookupTrusted(MemHandle trustList, const X509ObjectSpec* spec, int32_t replace) {
  return Cert_AddTrusted(trustList, spec, replace);
}

MemHandle Cert_CreateListOfLists();
void Cert_DestroyListOfLists(MemHandle cll);
int32_t Cert_GetListOfListsCount(MemHandle cll);
int32_t Cert_PushList(MemHandle cll, const CertChainEntry* entry);
MemHandle Cert_GetListOfListsEntry(MemHandle cll, int32_t index);
uint32_t Cert_GetListOfListsResult(MemHandle cll, int32_t index);
int32_t Cert_SetListOfListsEntry(MemHandle cll, int32_t index, MemHandle list);
void Cert_CheckListOfLists(MemHandle cll, uint32_t flags, const TimeStamp* time, X509Store* store);

// Checks; time null means no current time was given.
uint32_t Cert_CheckIssuerLink(const CertRecord* cert, const CertRecord* issuer, uint32_t flags);
uint32_t Cert_CheckCertificate(const CertRecord* cert, int32_t usage, uint32_t flags, int32_t depth, const char* host,
                               const TimeStamp* time, X509Store* store);
uint32_t Cert_CheckChain(MemHandle list, uint32_t flags, const char* host, const TimeStamp* time, X509Store* store);
uint32_t X509_VerifyChain(X509Store* store, MemHandle list, uint32_t flags, const char* host, const TimeStamp* time);
uint32_t X509_FindTrustedIssuer(X509Store* store, const CertRecord* cert, int32_t usage, uint32_t flags,
                                const TimeStamp* time, int32_t* slot, int32_t* id);
uint32_t X509_CheckRevocation(X509Store* store, const CertRecord* cert, int32_t usage);
