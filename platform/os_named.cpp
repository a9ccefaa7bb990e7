#include "platform/os_named.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_paths.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"

namespace {

bool ValidName(const char* name) {
  if (name == nullptr || name[0] == 0) return false;
  size_t n = 0;
  for (const char* p = name; *p != 0; ++p, ++n) {
    const char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return n <= 64;
}

// Opens (creating when missing) the object's file: a regular file of this user, mode 0600, no link.
// Its path goes to `path` (OS_NAMED_PATH_BYTES) when given.
int OpenObject(const char* kind, const char* name, char* keep = nullptr) {
  char folder[4096], path[OS_NAMED_PATH_BYTES];
  if (!ValidName(name) || Os_GetRuntimeFolder(folder, sizeof folder) < 0) return -1;
  if (snprintf(path, sizeof path, "%s/%s-%s", folder, kind, name) >= static_cast<int>(sizeof path)) return -1;
  if (keep != nullptr) memcpy(keep, path, sizeof path);
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int32_t Os_CreateNamedMapping(const char* name, int32_t size, OsNamedMapping* out) {
  if (out == nullptr || size <= 0) return 0;
  *out = OsNamedMapping{};
  char path[OS_NAMED_PATH_BYTES];
  int fd = OpenObject("m", name, path);
  if (fd < 0) return 0;
  // Only the creating handle gets the exclusive lock for a moment: no other handle is open, so the
  // object is new (whatever a process that has gone left in the file is cleared).
  int32_t created = 0;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, size) != 0) {
      close(fd);
      return 0;
    }
    created = 1;
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < size) {
      close(fd);
      return 0;
    }
  }
  if (flock(fd, LOCK_SH) != 0) {  // held for the handle's life; a lock held exclusive becomes shared
    close(fd);
    return 0;
  }
  *out = OsNamedMapping{fd, size, created, {}};
  memcpy(out->path, path, sizeof path);
  return 1;
}

void* Os_MapNamedView(const OsNamedMapping* mapping) {
  if (mapping == nullptr || mapping->fd < 0) return nullptr;
  void* view = mmap(nullptr, static_cast<size_t>(mapping->size), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

void Os_UnmapNamedView(void* view, int32_t size) {
  if (view != nullptr && size > 0) munmap(view, static_cast<size_t>(size));
}

void Os_CloseNamedMapping(OsNamedMapping* mapping) {
  if (mapping == nullptr || mapping->fd < 0) return;
  // The last handle takes the object with it: the file goes, and the runtime folder when empty.
  if (flock(mapping->fd, LOCK_EX | LOCK_NB) == 0 && mapping->path[0] != 0) {
    unlink(mapping->path);
    char folder[4096];
    if (Os_GetRuntimeFolder(folder, sizeof folder) >= 0) rmdir(folder);
  }
  close(mapping->fd);  // ends the lock
  *mapping = OsNamedMapping{};
}

int32_t Os_CreateNamedMutex(const char* name, OsNamedMutex* out) {
  if (out == nullptr) return 0;
  *out = OsNamedMutex{};
  out->fd = OpenObject("x", name, out->path);
  if (out->fd < 0) return 0;
  out->live = OpenObject("l", name, out->livePath);
  if (out->live < 0 || flock(out->live, LOCK_SH) != 0) {
    if (out->live >= 0) close(out->live);
    close(out->fd);
    *out = OsNamedMutex{};
    return 0;
  }
  return 1;
}

int32_t Os_WaitNamedMutex(OsNamedMutex* mutex, uint32_t timeoutMs) {
  if (mutex == nullptr || mutex->fd < 0) return -1;
  if (timeoutMs == OS_WAIT_INFINITE) {
    while (flock(mutex->fd, LOCK_EX) != 0)
      if (errno != EINTR) return -1;
    return 1;
  }
  const uint32_t start = Os_GetTicks();
  for (;;) {
    if (flock(mutex->fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (Os_GetTicks() - start >= timeoutMs) return 0;
    usleep(1000);
  }
}

void Os_ReleaseNamedMutex(OsNamedMutex* mutex) {
  if (mutex != nullptr && mutex->fd >= 0) flock(mutex->fd, LOCK_UN);
}

void Os_CloseNamedMutex(OsNamedMutex* mutex) {
  if (mutex == nullptr || mutex->fd < 0) return;
  // The last handle takes the files with it, and the runtime folder when it is empty.
  if (mutex->live >= 0 && flock(mutex->live, LOCK_EX | LOCK_NB) == 0) {
    unlink(mutex->path);
    unlink(mutex->livePath);
    char folder[4096];
    if (Os_GetRuntimeFolder(folder, sizeof folder) >= 0) rmdir(folder);
  }
  if (mutex->live >= 0) close(mutex->live);
  close(mutex->fd);
  *mutex = OsNamedMutex{};
}
