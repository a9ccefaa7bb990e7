// What the media folders of widget scripts read of the file system beside a folder's entries
// (Os_ListFolderEntries of platform/os_folder.h): a path with its links resolved, and an entry's
// kind, size and times.
#pragma once

#include <cstdint>

// The absolute path with every link, "." and ".." resolved into out: its length, or 0 when the
// path does not exist or the result does not fit with its NUL.
int32_t Os_ResolvePath(const char* path, char* out, int32_t capacity);

// Times in seconds and nanoseconds since 1970 (UTC).
struct OsEntryTime {
  int64_t seconds;
  int32_t nanoseconds;
};
struct OsEntryInfo {
  int32_t folder;        // 1 for a folder
  int64_t size;          // bytes of a file
  OsEntryTime created;   // the birth time when the file system keeps one, else the modification time
  OsEntryTime modified;
};
// The entry's information (links followed): 1, or 0 when it does not exist.
int32_t Os_GetEntryInfo(const char* path, OsEntryInfo* info);
