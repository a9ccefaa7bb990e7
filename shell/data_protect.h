// Data protection bound to the current user: bytes sealed with AES-128-CBC and HMAC-SHA1 under a
// key drawn from the kernel's generator and kept in a file of mode 0600 under the data root (with a
// check, so that a damaged file is told from a key). What was sealed opens only with the same key
// file, and any change to the sealed bytes is refused. The key file is made at the first seal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What Dp_CheckKeyFile found.
enum : int32_t {
  DP_KEY_SOUND = 0,
  DP_KEY_MISSING = 1,            // made at the first seal
  DP_KEY_DAMAGED = 2,            // kept as <key file>.damaged; a new key is made at the first seal
  DP_KEY_DAMAGED_NOT_KEPT = 3,   // could not be moved aside: nothing can be sealed or opened, and the
                                 // file is never written over
};

// Looks at the key file before anything is sealed or opened (at start). A file that is not a sound
// key (empty, cut short, changed, or not this user's alone) is kept aside, so that it is never
// written over; what was sealed with it cannot be opened any more. Sets *path to the key file and
// *why to the reason of a damaged one.
int32_t Dp_CheckKeyFile(std::string* path, std::string* why);

// Uses another key file (nullptr: <data root>/protect.key); the key is read or made on next use.
void Dp_SetKeyFile(const char* path);

// Seals bytes; 1, or 0 when no key can be had.
int32_t Dp_ProtectData(const uint8_t* data, int32_t length, std::vector<uint8_t>* out);
// Opens sealed bytes; 1, or 0 when they were changed, were sealed under another key or no key exists.
int32_t Dp_UnprotectData(const uint8_t* data, int32_t length, std::vector<uint8_t>* out);
