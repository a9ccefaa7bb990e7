// Shared libraries loaded at run time by file name: open, find an export by
// name, close.
#pragma once

// The library of that file name (looked up the system's way when it holds no
// '/'), bound at once and kept local to its handle; nullptr when it cannot be
// loaded.
void *Os_LibraryOpen(const char *fileName);
// The address of the named export, or nullptr when the library has none (or
// library is nullptr).
void *Os_LibrarySymbol(void *library, const char *name);
// Releases the handle of Os_LibraryOpen (nullptr is ignored).
void Os_LibraryClose(void *library);
