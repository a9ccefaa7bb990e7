// Files of the system, named by UTF-8 paths with '/' separators.
//
// Opens take a lock for the life of the handle: a shared open lets other shared opens of the same
// file succeed, every other open is exclusive, and an open that conflicts with a lock already held
// (by this process or another) fails without changing the file.
#pragma once

#include <cstdint>

constexpr uint32_t OS_FILE_READ = 0x1;
constexpr uint32_t OS_FILE_WRITE = 0x2;
constexpr uint32_t OS_FILE_CREATE = 0x4;      // create the file when it is missing
constexpr uint32_t OS_FILE_TRUNCATE = 0x8;    // cut an existing file to 0 bytes
constexpr uint32_t OS_FILE_NEW = 0x10;        // create the file; fail when it exists
constexpr uint32_t OS_FILE_SHARED = 0x20;     // others may open the file shared meanwhile
constexpr uint32_t OS_FILE_NO_LINKS = 0x40;   // the path names a regular file itself: no symbolic link is followed

// Answer of Os_FileDelete when another open holds the file.
constexpr int32_t OS_FILE_IN_USE = -2;

// A file handle (>= 0) or -1. Folders are not opened.
int32_t Os_FileOpen(const char* path, uint32_t flags);
void Os_FileClose(int32_t file);
// Bytes transferred (0 at the end of the file) or -1.
int32_t Os_FileRead(int32_t file, void* buffer, int32_t count);
int32_t Os_FileWrite(int32_t file, const void* buffer, int32_t count);
// origin 0 from the start, 1 from the current position, 2 from the end; the new position or -1.
int64_t Os_FileSeek(int32_t file, int64_t offset, int32_t origin);
// Size in bytes of an open file, or -1.
int64_t Os_FileSize(int32_t file);
// 0, OS_FILE_IN_USE while an open holds the file, or -1.
int32_t Os_FileDelete(const char* path);

// Moves a file to a new path that must not exist yet (across file systems by copying): 0 or -1.
int32_t Os_FileMove(const char* from, const char* to);

// Renames a file to a new name in any folder of the same file system, never replacing a file that
// is there: 0, OS_FILE_EXISTS when the new name is taken, or -1.
constexpr int32_t OS_FILE_EXISTS = -3;
int32_t Os_FileRenameNoReplace(const char* from, const char* to);

// Makes an open file's written bytes durable: 0 or -1.
int32_t Os_FileSync(int32_t file);
// Makes a folder's entries (files created, renamed or deleted in it) durable: 0 or -1.
int32_t Os_FolderSync(const char* path);

// What a path names, following links.
enum : int32_t { OS_PATH_NONE = 0, OS_PATH_FILE = 1, OS_PATH_FOLDER = 2, OS_PATH_OTHER = 3 };
int32_t Os_PathKind(const char* path);
