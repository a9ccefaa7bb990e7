// Named objects that processes of the same user share: memory mappings and mutexes, kept as files of
// mode 0600 in the runtime folder (Os_GetRuntimeFolder). A name is 1 to 64 letters, digits, '_' or
// '-'; any other name is refused.
#pragma once

#include <cstdint>

// A named mapping of a fixed size. The object lives while a handle of it is open in any process: a
// handle keeps a shared lock on its file, and one that finds the file without a lock takes it as new.
constexpr int32_t OS_NAMED_PATH_BYTES = 4200;
struct OsNamedMapping {
  int32_t fd = -1;
  int32_t size = 0;
  int32_t created = 0;  // 1 when this handle made the object (its bytes are zero)
  char path[OS_NAMED_PATH_BYTES] = {};
};

// Creates the mapping, or opens it when another handle has it open. 1 with the handle, 0 on failure.
int32_t Os_CreateNamedMapping(const char* name, int32_t size, OsNamedMapping* out);
// A writable view of all of it, or null; Os_UnmapNamedView ends it.
void* Os_MapNamedView(const OsNamedMapping* mapping);
void Os_UnmapNamedView(void* view, int32_t size);
void Os_CloseNamedMapping(OsNamedMapping* mapping);

// A named mutex: at most one handle (in any process) owns it at a time. Not recursive. Its files go
// with the last handle that is closed.
struct OsNamedMutex {
  int32_t fd = -1;      // the owner's lock
  int32_t live = -1;    // a shared lock held for the handle's life, on a companion file
  char path[OS_NAMED_PATH_BYTES] = {};
  char livePath[OS_NAMED_PATH_BYTES] = {};
};
int32_t Os_CreateNamedMutex(const char* name, OsNamedMutex* out);
// 1 once owned; 0 when timeoutMs passed first (OS_WAIT_INFINITE: no limit); -1 on failure.
int32_t Os_WaitNamedMutex(OsNamedMutex* mutex, uint32_t timeoutMs);
void Os_ReleaseNamedMutex(OsNamedMutex* mutex);
void Os_CloseNamedMutex(OsNamedMutex* mutex);
