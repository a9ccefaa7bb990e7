// Loading the trusted certificate files for the package signature checks, and the certificate files
// of the player's trust list.
//
// The package signature files are indexed at start by the widget store, which installs its index
// here as a PortTrustedCertSource; this component only copies a file's name and bytes into blocks of
// the system allocator (malloc). Until a source is installed there are no such files. The trust list's files are read by path (port_cert_files.cpp, kept
// apart so that a program without the widget store can use them).
#pragma once

#include <cstdint>

// One trusted certificate file.
struct ExtraCertFile {
  int32_t code1;   // left 0; read by the signature checks as a code of the certificate
  int32_t code2;   // left 0
  char* name;      // UTF-8, NUL-terminated (malloc)
  uint8_t* bytes;  // the DER certificate (malloc)
  int32_t length;  // bytes of the certificate
};

// With a null record: the number of trusted certificate files found at start, whatever the index.
// Otherwise fills the record for file number index: 0, or -1 with the record zeroed and nothing
// allocated.
int32_t Port_LoadExtraCert(ExtraCertFile* record, int32_t index);

// Frees the name and the certificate bytes of a filled record.
void Port_FreeExtraCert(ExtraCertFile* record);

// The index of trusted certificate files that the widget store keeps, installed by the store.
struct PortTrustedCertSource {
  // The number of trusted certificate files indexed at start.
  int32_t (*count)();
  // -1 for an index outside 0 to count-1. Without buffer: the UTF-8 length of the file's name; with
  // one (which must hold the name and a NUL, else -1): the bytes written.
  int32_t (*name)(char* buffer, int32_t size, int32_t index);
  // -1 for an index outside 0 to count-1. Without buffer: the file's size as indexed; with one: the
  // bytes read (at most size), or -1 when the file cannot be opened.
  int32_t (*read)(uint8_t* buffer, int32_t size, int32_t index);
};
// Kept by address (it must outlive its use); nullptr removes it, leaving no files.
void Port_SetTrustedCertSource(const PortTrustedCertSource* source);

// The certificate bundle of the system's trust store (Debian's ca-certificates package).
constexpr const char* PORT_SYSTEM_CERT_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// Writes the folder of the user's own trusted roots, "roots" under the data root, and a NUL: its
// length, or -1 when no data root is known or it does not fit.
int32_t Port_GetTrustRootsFolder(char* buffer, int32_t capacity);

// Reads a whole certificate file (at most 16 MiB) into a record: its name is the path's last part.
// 0, or -1 with the record zeroed and nothing allocated.
int32_t Port_LoadCertFile(const char* path, ExtraCertFile* record);

// Visits the regular files of a folder in name order (see Os_ListFolder): the count, or -1.
int32_t Port_ListCertFolder(const char* folder, int32_t (*visit)(void* context, const char* name), void* context);
