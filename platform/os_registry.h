// The registry: a file-backed store of keys and typed values under the data root.
//
// Keys live under a few roots and are named by paths of '\'-separated parts; names compare without
// regard to ASCII case. A value is a number (32-bit), a text (UTF-16 with its NUL) or bytes. The whole
// store is one file, read when the store is first used (so what another process wrote before is
// seen) and rewritten atomically after every change: a temporary file in the same folder, synced,
// then a rename, so a write killed half-way leaves the old file or the new one, never a mixture. The
// changes of a batch (Os_RegBeginBatch to Os_RegEndBatch) are rewritten once, at its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_window.h"

// An open key; 0 names none.
typedef intptr_t OsRegKey;

enum : int32_t {
  OS_REG_ROOT_CLASSES = 1,   // file types and their commands
  OS_REG_ROOT_USER = 2,      // the current user's settings
  OS_REG_ROOT_MACHINE = 3,   // device-wide settings
};

enum : uint32_t {
  OS_REG_TYPE_NONE = 0,
  OS_REG_TYPE_TEXT = 1,    // UTF-16 code units, NUL included in the size
  OS_REG_TYPE_BINARY = 3,
  OS_REG_TYPE_NUMBER = 4,  // 4 bytes, little-endian
};

enum : int32_t {
  OS_REG_OK = 0,
  OS_REG_NOT_FOUND = 2,
  OS_REG_WRITE_FAILED = 29,
  OS_REG_BAD_ARGUMENT = 87,
  OS_REG_MORE_DATA = 234,
  OS_REG_DAMAGED = 1392,  // the store file was damaged; see Os_RegGetLoadReport
};

// What a load found wrong with the store file.
enum : int32_t {
  OS_REG_DAMAGE_NONE = 0,
  OS_REG_DAMAGE_EMPTY = 1,       // the file holds no byte
  OS_REG_DAMAGE_CUT_SHORT = 2,   // a store whose end is missing
  OS_REG_DAMAGE_NOT_A_STORE = 3, // no store's magic at the start
  OS_REG_DAMAGE_BROKEN = 4,      // a store's magic, but its keys or values do not hold together
  OS_REG_DAMAGE_UNREADABLE = 5,  // the file is there but cannot be read
};

struct OsRegLoadReport {
  int32_t damage;   // OS_REG_DAMAGE_*
  int32_t kept;     // 1: the damaged file is now <file>.damaged; 0: it could not be moved, and the
                    // store writes nothing this run rather than replace it
  char file[4096];  // the store file
};

// Points the store at a file (nullptr: <data root>/registry.dat) and reads it; open keys are closed
// and watches dropped. OS_REG_OK, also when the file does not exist yet (the store starts empty).
// OS_REG_DAMAGED when the file is there but cannot be read or is not a sound store: the store starts
// empty, and the file is first moved to <file>.damaged (replacing an older one) so that nothing
// writes over it; when it cannot be moved the store leaves the file alone and refuses every change
// with OS_REG_WRITE_FAILED until it is pointed at a file again.
int32_t Os_RegUseFile(const char* path);
// What the last load (by Os_RegUseFile or the first use) found.
int32_t Os_RegGetLoadReport(OsRegLoadReport* out);

// A batch of changes that the file takes in one atomic rewrite (one synchronous write) at its end
// instead of one per change: a run of settings written together. Inside a batch a change answers
// OS_REG_OK once memory holds it (a store that writes nothing this run still refuses it at once);
// the end that closes the outermost batch writes the file when anything changed and answers
// OS_REG_OK or OS_REG_WRITE_FAILED. Batches nest; an end without a begin answers OS_REG_BAD_ARGUMENT.
// A power cut inside a batch leaves the file as it was before the batch.
void Os_RegBeginBatch();
int32_t Os_RegEndBatch();

// Opens an existing key (path "" opens the root itself).
int32_t Os_RegOpenKey(int32_t root, const char* path, OsRegKey* out);
// Opens a key, creating it and its missing parents.
int32_t Os_RegCreateKey(int32_t root, const char* path, OsRegKey* out);
// Opens an existing subkey of an open key.
int32_t Os_RegOpenSubKey(OsRegKey key, const char* path, OsRegKey* out);
int32_t Os_RegCloseKey(OsRegKey key);

// Reads a value. With data nullptr only *type and *size are set. When *size is too small the result
// is OS_REG_MORE_DATA and *size holds the size needed; nothing is copied.
int32_t Os_RegQueryValue(OsRegKey key, const char* name, uint32_t* type, void* data, uint32_t* size);
int32_t Os_RegSetValue(OsRegKey key, const char* name, uint32_t type, const void* data, uint32_t size);
int32_t Os_RegDeleteValue(OsRegKey key, const char* name);
// Deletes the subkey of an open key with all its subkeys and values.
int32_t Os_RegDeleteKey(OsRegKey key, const char* subkey);

// Posts message (wParam 0, lParam 0) to the window each time the value is set or deleted.
int32_t Os_RegWatchValue(OsRegKey key, const char* name, OsWindow window, uint32_t message);
// Ends the watches of the value (for any window); OS_REG_OK also when there was none.
int32_t Os_RegUnwatchValue(OsRegKey key, const char* name);

// Checks that bytes form a sound store image; the number of keys, or -1. Reads nothing past size.
int32_t Os_RegCheckImage(const uint8_t* data, size_t size);
