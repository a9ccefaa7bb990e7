// Data protection bound to the current user: bytes sealed with AES-128-CBC and HMAC-SHA1 under a
// key drawn from the kernel's generator and kept in a file of mode 0600 under the data root. What
// was sealed opens only with the same key file, and any change to the sealed bytes is refused.
#pragma once

#include <cstdint>
#include <vector>

// Uses another key file (nullptr: <data root>/protect.key); the key is read or made on next use.
void Dp_SetKeyFile(const char* path);

// Seals bytes; 1, or 0 when no key can be had.
int32_t Dp_ProtectData(const uint8_t* data, int32_t length, std::vector<uint8_t>* out);
// Opens sealed bytes; 1, or 0 when they were changed, were sealed under another key or no key exists.
int32_t Dp_UnprotectData(const uint8_t* data, int32_t length, std::vector<uint8_t>* out);
