// The engine's storage folder: "storage/" under the program's data root.
#pragma once

#include <cstdint>

// Capacity of the storage path buffer, NUL included.
constexpr int32_t PORT_STORAGE_PATH_SIZE = 4096;

// The two root folders that the widget store takes; both name the storage path buffer.
struct PortStorageRoots {
  const char* first;
  const char* second;
};

// Rebuilds the storage path buffer (the data root followed by "/storage/", UTF-8) and points both
// words of the record at it: 0. -1 with both words null when no data root is known or the path does
// not fit; nothing is then written anywhere outside the data root.
int32_t Port_GetStoragePath(PortStorageRoots* roots);
