// Private storage of the current user: folders of mode 0700 and small secret files of mode 0600.
#pragma once

#include <cstdint>

// Creates the folder (mode 0700) when it is missing; 1 when it exists afterwards.
int32_t Os_MakePrivateFolder(const char* path);

// Reads exactly n bytes from a secret file: a regular file (no link) owned by the current user
// that no one else may read or write. When the file is missing and create is non-zero, n bytes from
// the kernel's generator are written to a new file (created exclusively, mode 0600) first. 1 with
// the bytes, 0 otherwise (nothing usable in bytes then).
int32_t Os_ReadOrCreateSecret(const char* path, uint8_t* bytes, int32_t n, int32_t create);
