// Private storage of the current user: folders of mode 0700, small secret files of mode 0600, the
// data root made ready at start, and damaged files kept aside.
#pragma once

#include <cstdint>

// Creates the folder and every missing folder above it, each new one of mode 0700 (folders that
// exist keep their mode); 1 when the path is a folder afterwards, 0 otherwise.
int32_t Os_MakePrivateFolder(const char* path);

// Makes the data root ready before anything is written under it: creates it as above and checks
// that this user can create files in it. Writes the root (as Os_GetDataRoot) into root and returns
// its length; -1 when it cannot be used, with a sentence saying why (UTF-8, for instance
// "/a/b cannot be made: Permission denied") in problem.
int32_t Os_PrepareDataRoot(char* root, int32_t rootCapacity, char* problem, int32_t problemCapacity);

// Keeps a file that could not be read as <path>.damaged, replacing an older one there. 1 when it
// was moved (or there was no file), 0 when it could not be (it is then where it was).
int32_t Os_KeepDamagedFile(const char* path);

// Results of Os_ReadSecret.
enum : int32_t {
  OS_SECRET_MISSING = -1,   // no such file
  OS_SECRET_UNUSABLE = -2,  // not a regular file of this user's alone (a link, another owner, open to
                            // others), larger than capacity, or unreadable
};

// Reads a whole secret file into bytes: its size (0 to capacity), or one of the results above.
int32_t Os_ReadSecret(const char* path, uint8_t* bytes, int32_t capacity);
// Writes a new secret file (created exclusively, mode 0600, flushed); 1, or 0 when it exists
// already or cannot be written (a half-written file is removed).
int32_t Os_CreateSecret(const char* path, const uint8_t* bytes, int32_t n);
