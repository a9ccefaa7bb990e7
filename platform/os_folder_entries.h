// What the media folders of widget scripts read of the file system: the entries of a folder (files
// and folders alike), a path with its links resolved, and an entry's kind, size and times.
#pragma once

#include <cstdint>

// Called for each entry of a folder with its name (not the path); non-zero stops the walk.
typedef int32_t (*OsEntryVisit)(void* context, const char* name);
// Visits every entry of a folder but "." and "..", in byte order of their names (hidden ones
// too). The number visited, or -1 when the folder is missing, cannot be read or is not a folder.
int32_t Os_ListFolderEntries(const char* path, OsEntryVisit visit, void* context);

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
