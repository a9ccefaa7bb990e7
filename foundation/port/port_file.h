// The engine's files: a table of open files addressed by small slot numbers, and the operations
// table through which the disk cache and the loaders reach them.
//
// Paths given to open and remove are engine paths (UTF-8, '/' separators, see Port_PathToSystem).
#pragma once

#include <cstdint>

constexpr int32_t PORT_FILE_SLOTS = 256;

// Mode bits of Port_FileOpen.
constexpr int32_t PORT_FILE_READ = 1;
constexpr int32_t PORT_FILE_WRITE = 2;
constexpr int32_t PORT_FILE_RULE_MASK = 28;
constexpr int32_t PORT_FILE_OPEN_EXISTING = 0;     // the file must exist
constexpr int32_t PORT_FILE_OPEN_ALWAYS = 4;       // created when missing
constexpr int32_t PORT_FILE_TRUNCATE_EXISTING = 8; // must exist; cut to 0 bytes
constexpr int32_t PORT_FILE_CREATE_ALWAYS = 12;    // created, replacing any existing file
constexpr int32_t PORT_FILE_CREATE_NEW = 20;       // created; fails when it exists (28 alike)
constexpr int32_t PORT_FILE_NO_LINKS = 32;         // beside a rule: only a regular file, no link followed

// The file operations, slot by slot; users fill the slots they need.
struct PortFileOps {
  int32_t (*open)(const char* path, int32_t mode);
  void (*close)(int32_t slot);
  int32_t (*read)(int32_t slot, void* buffer, int32_t count);
  int32_t (*write)(int32_t slot, const void* buffer, int32_t count);
  int32_t (*remove)(const char* path);
  int32_t (*writeFailed)(void* owner);  // called by the user when a write came up short
};

// Marks every entry of the file table free (once at start).
void Port_InitFileTable();

// Opens a file by the mode bits and gives its slot, or -1. A file opened for reading only that must
// already exist may be read by other opens at the same time; every other open is exclusive, and an
// open that conflicts with another fails. Rules 16 and 24 are refused.
int32_t Port_FileOpen(const char* path, int32_t mode);

// Closes the file of a slot and frees the entry; a slot that holds no file is ignored.
void Port_FileClose(int32_t slot);

// Bytes transferred (0 at the end of the file), or -1 on failure or for a slot that holds no file.
int32_t Port_FileRead(int32_t slot, void* buffer, int32_t count);
int32_t Port_FileWrite(int32_t slot, const void* buffer, int32_t count);

// Moves the position: origin 1 from the current position, 2 from the end, any other value from the
// start. The new position, or -1.
int32_t Port_FileSeek(int32_t slot, int32_t offset, int32_t origin);

// Deletes a file: 0, or -1 after up to 4 tries 100 ms apart while the file is in use.
int32_t Port_FileDelete(const char* path);

// Size in bytes of the file at a system path (UTF-8), or -1 when it cannot be opened for reading.
int32_t Port_GetFileSizeByName(const char* path);

// The path of a folder under the data root ("<root>/<name>") and a NUL into buffer: its length, or
// -1 when no data root is known or the path does not fit. Nothing is created.
int32_t Port_GetDataFolder(const char* name, char* buffer, int32_t capacity);
// Creates a folder (engine path) and the folders above it that are missing, each private to the
// user: 1 when the path is a folder afterwards, else 0.
int32_t Port_MakeFolder(const char* path);

// Makes the bytes written to the file of a slot durable before it returns: 0, or -1 on failure or
// for a slot that holds no file.
int32_t Port_FileSync(int32_t slot);

// Makes the entries of a folder (an engine path; a trailing separator is allowed) durable, so that
// files created or deleted in it stay so after a power loss: 0 or -1.
int32_t Port_SyncFolder(const char* path);
