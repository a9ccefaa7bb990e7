// Listing the files of a folder of the system.
#pragma once

#include <cstdint>

// Called for each regular file of a folder with its name (not the path); non-zero stops the walk.
typedef int32_t (*OsFolderVisit)(void* context, const char* name);

// Visits the regular files of a folder in byte order of their names, hidden files ("." first)
// left out. The number of files visited (0 also when the folder does not exist), or -1 when it
// cannot be read or is not a folder.
int32_t Os_ListFolder(const char* path, OsFolderVisit visit, void* context);

// Visits every entry of a folder (files and folders) but "." and "..", in byte order of their
// names, hidden ones too. The number visited, or -1 when the folder is missing, cannot be read or
// is not a folder.
int32_t Os_ListFolderEntries(const char* path, OsFolderVisit visit, void* context);
// Removes an empty folder: 0, or -1 (missing, not empty, or not a folder).
int32_t Os_RemoveFolder(const char* path);
