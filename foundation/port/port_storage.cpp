#include "foundation/port/port_storage.h"

#include <cstring>

#include "platform/os_paths.h"

namespace {
char g_storagePath[PORT_STORAGE_PATH_SIZE];
constexpr char kStorageFolder[] = "/storage/";
}  // namespace

int32_t Port_GetStoragePath(PortStorageRoots* roots) {
  roots->first = roots->second = nullptr;
  int32_t length = Os_GetDataRoot(g_storagePath, PORT_STORAGE_PATH_SIZE);
  // A root too long for the buffer gives -1 and no roots, never a cut path.
  if (length < 0 || length + sizeof kStorageFolder > sizeof g_storagePath) {
    g_storagePath[0] = 0;
    return -1;
  }
  // A root of "/" alone already ends in the separator.
  const char* tail = length > 0 && g_storagePath[length - 1] == '/' ? kStorageFolder + 1 : kStorageFolder;
  memcpy(g_storagePath + length, tail, strlen(tail) + 1);
  roots->first = roots->second = g_storagePath;
  return 0;
}
