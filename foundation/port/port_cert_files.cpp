/*
 * Loads certificate files straight from a path and frees the records, whichever loader filled
 * them. Nothing here keeps state between calls.
 */
#include <cstdlib>
#include <cstring>

#include "foundation/port/port_cert.h"
#include "platform/os_file.h"
#include "platform/os_folder.h"
#include "platform/os_paths.h"

namespace {
constexpr int64_t kMaxCertFile = 16 << 20;
}  // namespace

int32_t Port_GetTrustRootsFolder(char* buffer, int32_t capacity) {
  static const char kFolder[] = "/roots";
  int32_t n = Os_GetDataRoot(buffer, capacity);
  // sizeof kFolder is 7, its NUL included: a root of 10 bytes needs a capacity of 17 and returns
  // 16.
  if (n < 0 || n + static_cast<int32_t>(sizeof kFolder) > capacity) return -1;
  memcpy(buffer + n, kFolder, sizeof kFolder);
  return n + static_cast<int32_t>(sizeof kFolder) - 1;
}

int32_t Port_LoadCertFile(const char* path, ExtraCertFile* record) {
  // Zeroed before any check, so each failure leaves an empty record; the record itself must not be
  // null.
  memset(record, 0, sizeof *record);
  if (path == nullptr) return -1;
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  int32_t file = Os_FileOpen(path, OS_FILE_READ | OS_FILE_SHARED);
  if (file < 0) return -1;
  int64_t size = Os_FileSize(file);
  if (size < 0 || size > kMaxCertFile) {
    Os_FileClose(file);
    return -1;
  }
  auto* bytes = static_cast<uint8_t*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
  char* name = strdup(base);
  int32_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the size is reached; an early
  // end leaves got short and fails the load below.
  while (bytes != nullptr && got < size) {
    int32_t n = Os_FileRead(file, bytes + got, static_cast<int32_t>(size - got));
    if (n <= 0) break;
    got += n;
  }
  Os_FileClose(file);
  if (bytes == nullptr || name == nullptr || got != size) {
    free(bytes);
    free(name);
    return -1;
  }
  record->name = name;
  record->bytes = bytes;
  record->length = got;
  return 0;
}

int32_t Port_ListCertFolder(const char* folder, int32_t (*visit)(void* context, const char* name), void* context) {
  return Os_ListFolder(folder, visit, context);
}

// Here rather than beside Port_LoadExtraCert, so that freeing a file read by path does not need the
// widget store's functions.
void Port_FreeExtraCert(ExtraCertFile* record) {
  if (record == nullptr) return;
  free(record->name);
  free(record->bytes);
  // Clearing the pointers makes a second call harmless, as free ignores null.
  record->name = nullptr;
  record->bytes = nullptr;
}
