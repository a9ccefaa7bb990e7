// The player's trust anchors: filled at start from the sources a Linux user expects, named by a
// setting. By default the system's trust store bundle, then every DER or PEM certificate file of the
// "roots" folder under the data root in name order. No certificate is built into the program: a
// fixed list ages into expired, MD2- and MD5-signed and withdrawn roots, where the system's bundle is
// kept current. A certificate that cannot be added is left out and loading goes on, so that one bad
// file does not cost the user every root behind it.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

// Calls visit for each certificate of a file's bytes: the whole file when it is one DER element, else
// every PEM block with the given label ("CERTIFICATE", "X509 CRL"). The number of blocks found, or
// -1 when the bytes are neither. Blocks whose base64 is broken are passed with a null address.
int32_t Cert_ForEachInFile(const uint8_t* bytes, int32_t length, const char* pemLabel,
                           void (*visit)(void* context, const uint8_t* der, int32_t length), void* context);

struct CertTrustSources {
  const char* systemBundle;  // null: not read
  const char* rootsFolder;   // null: not read
  // Where the messages about files left out go; null: standard error.
  void (*report)(void* context, const char* message);
  void* reportContext;
};

// The default setting: the system bundle and the data root's "roots" folder (written into
// folderBuffer; no folder when no data root is known).
void Cert_DefaultTrustSources(CertTrustSources* sources, char* folderBuffer, int32_t capacity);

// The DER and labels that trust-list entries point at; they live until Cert_FreeTrustData.
struct CertTrustData;

// Puts every certificate of the sources into the trust list with Cert_AddTrusted (slot 0, trust
// flags 7, type 0, no key, the file name as label). A certificate that does not parse or is already
// there is left out with a message; the others still load. The number of certificates added.
int32_t Cert_LoadTrustSources(MemHandle trustList, const CertTrustSources* sources, CertTrustData** kept);
void Cert_FreeTrustData(CertTrustData* data);

// The store of a trust list as a TLS context keeps it: a borrowing slot store in slot 0 (where the
// trust anchors go), an owning one in slot 1, opened for reading and writing, and a trust list of
// every certificate by reference.
struct SlotStore;
struct X509Store;
struct X509StoreTable;
struct CertTrustStore {
  SlotStore* borrowed;
  SlotStore* owned;
  X509StoreTable* table;
  X509Store* store;
  MemHandle trustList;
};

// 1, or 0 when out of memory (nothing kept). slots is each slot store's capacity.
int32_t Cert_OpenTrustStore(CertTrustStore* trust, int32_t slots);
void Cert_CloseTrustStore(CertTrustStore* trust);
