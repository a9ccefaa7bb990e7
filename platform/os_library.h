// Shared libraries loaded at run time by file name: open, find an export by
// name, close.
#pragma once

#include <cstdint>

// The library of that file name (looked up the system's way when it holds no
// '/'), bound at once and kept local to its handle; nullptr when it cannot be
// loaded.
void *Os_LibraryOpen(const char *fileName);
// The address of the named export, or nullptr when the library has none (or
// library is nullptr).
void *Os_LibrarySymbol(void *library, const char *name);
// Releases the handle of Os_LibraryOpen (nullptr is ignored).
void Os_LibraryClose(void *library);

// 1 when the file at path may be loaded as a library: a regular file (links
// followed) that neither it nor the folder holding it can be written by anyone
// but its owner, the owner being this user or root; 0 otherwise, or when there
// is no such file.
int32_t Os_LibraryFileIsTrusted(const char *path);
