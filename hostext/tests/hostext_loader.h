// Loads the built library by file name and binds every export by name, as the player does.
#pragma once

#include <dlfcn.h>

#include <string>

#include "hostext/hostext.h"

// Opens the shared library at run time and turns one list of export names into both the typed
// function pointers and the lookups that fill them. An export added here gets its member and its
// binding together, provided hostext.h declares it with the Hostext_ prefix.
#define HOSTEXT_EXPORT_LIST(X)                                                                        \
  X(Initialize) X(Finalize) X(CountObjectInfos) X(GetPropertyPathLength) X(GetPropertyPath)            \
  X(GetObjectInfo) X(ExecApplicationInfo) X(CalendarStartEnumerateEvent) X(CalendarNextEvent)          \
  X(CalendarEndEnumerateEvent) X(CalendarSetEvent) X(CalendarRemoveEvent) X(CalendarGetEventRepeat)    \
  X(CalendarSetEventRepeat) X(LocationObjectInitialize) X(LocationObjectFinalize)                      \
  X(LocationObjectMeasurable) X(LocationObjectGetInfo) X(PowerObjectCharging) X(PowerObjectRemaining)  \
  X(SoundObjectMuted) X(SoundObjectVolume) X(WirelessObjectAvailable) X(WirelessObjectSignalStrength)  \
  X(GetPropertyInfo) X(SetPropertyInfo)

struct HostextLibrary {
  void* handle = nullptr;
  int bound = 0;    // exports found
  int missing = 0;  // exports not found
// decltype does not evaluate its operand, so the declaration supplies the pointer type without
// calling or linking to the function.
#define HOSTEXT_MEMBER(name) decltype(&Hostext_##name) name = nullptr;
  HOSTEXT_EXPORT_LIST(HOSTEXT_MEMBER)
#undef HOSTEXT_MEMBER

  bool Load(const char* path = HOSTEXT_LIBRARY_PATH) {
    // RTLD_NOW makes unresolved functions fail here rather than at a first call; RTLD_LOCAL keeps
    // the library's symbols out of later lookups by other libraries.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
#define HOSTEXT_BIND(name)                                                            \
  name = reinterpret_cast<decltype(&Hostext_##name)>(dlsym(handle, "Hostext_" #name)); \
  (name != nullptr ? bound : missing)++;
    HOSTEXT_EXPORT_LIST(HOSTEXT_BIND)
#undef HOSTEXT_BIND
    return missing == 0;
  }

  ~HostextLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
};
