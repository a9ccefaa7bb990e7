/*
 * Answers two questions about a path through realpath and statx; both functions return 0 on
 * failure and fill the caller's output just on success.
 */
#include "platform/os_folder_entries.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int32_t Os_ResolvePath(const char* path, char* out, int32_t capacity) {
  if (path == nullptr || path[0] == 0 || out == nullptr || capacity <= 0) return 0;
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return 0;
  const size_t n = std::strlen(resolved);
  int32_t length = 0;
  // Strictly less leaves room for the NUL: "/tmp" has n = 4 and needs a capacity of 5.
  if (n < static_cast<size_t>(capacity)) {
    std::memcpy(out, resolved, n + 1);
    length = static_cast<int32_t>(n);
  }
  std::free(resolved);
  return length;
}

int32_t Os_GetEntryInfo(const char* path, OsEntryInfo* info) {
  if (path == nullptr || path[0] == 0 || info == nullptr) return 0;
  struct statx st;
  if (statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) != 0) return 0;
  *info = OsEntryInfo{};
  info->folder = S_ISDIR(st.stx_mode) ? 1 : 0;
  info->size = static_cast<int64_t>(st.stx_size);
  info->modified = OsEntryTime{st.stx_mtime.tv_sec, static_cast<int32_t>(st.stx_mtime.tv_nsec)};
  // stx_mask tells whether the file system supplied a birth time; asking for it above does not
  // guarantee one.
  info->created = (st.stx_mask & STATX_BTIME) != 0
                      ? OsEntryTime{st.stx_btime.tv_sec, static_cast<int32_t>(st.stx_btime.tv_nsec)}
                      : info->modified;
  return 1;
}
