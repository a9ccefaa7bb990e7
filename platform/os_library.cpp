// Shared libraries through the dynamic loader.
#include "platform/os_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// Wraps the dynamic loader with null checks and judges library files by their ownership and
// permissions. Symbols are resolved on opening, so an unresolved function fails here, not at its
// first call.
void *Os_LibraryOpen(const char *fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return nullptr;
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void *Os_LibrarySymbol(void *library, const char *name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void Os_LibraryClose(void *library) {
  if (library != nullptr) dlclose(library);
}

namespace {

// The owner must be the effective user or root, with no group or other write permission: mode 0755
// passes, 0775 does not.
bool OwnedAndClosed(const struct stat &st) {
  const uid_t self = geteuid();
  return (st.st_uid == self || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int32_t Os_LibraryFileIsTrusted(const char *path) {
  if (path == nullptr || path[0] == '\0') return 0;
  char resolved[PATH_MAX];
  // Links are resolved first, so the folder checked below is the one really holding the file.
  if (realpath(path, resolved) == nullptr) return 0;
  struct stat file;
  if (stat(resolved, &file) != 0 || !S_ISREG(file.st_mode) || !OwnedAndClosed(file)) return 0;
  char *slash = strrchr(resolved, '/');
  if (slash == nullptr) return 0;
  if (slash == resolved)
    slash[1] = '\0';  // the root folder
  else
    *slash = '\0';
  struct stat folder;
  return stat(resolved, &folder) == 0 && S_ISDIR(folder.st_mode) && OwnedAndClosed(folder) ? 1 : 0;
}
