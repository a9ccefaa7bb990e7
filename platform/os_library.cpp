// Shared libraries through the dynamic loader.
#include "platform/os_library.h"

#include <dlfcn.h>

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
