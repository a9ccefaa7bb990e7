#include "platform/os_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends text to buffer at *length; false when it does not fit with a NUL.
bool Append(char* buffer, int32_t capacity, int32_t* length, const char* text) {
  size_t n = strlen(text);
  if (static_cast<size_t>(*length) + n + 1 > static_cast<size_t>(capacity)) return false;
  memcpy(buffer + *length, text, n + 1);
  *length += static_cast<int32_t>(n);
  return true;
}

}  // namespace

int32_t Os_GetDataRoot(char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return -1;
  int32_t length = 0;
  buffer[0] = 0;
  const char* home = getenv("TOBREL_HOME");
  const char* xdg = getenv("XDG_DATA_HOME");
  const char* user = getenv("HOME");
  bool ok;
  if (home != nullptr && home[0] != 0) {
    ok = Append(buffer, capacity, &length, home);
  } else if (xdg != nullptr && xdg[0] == '/') {
    ok = Append(buffer, capacity, &length, xdg) && Append(buffer, capacity, &length, "/tobrel");
  } else if (user != nullptr && user[0] == '/') {
    ok = Append(buffer, capacity, &length, user) && Append(buffer, capacity, &length, "/.local/share/tobrel");
  } else {
    ok = false;
  }
  if (!ok) {
    buffer[0] = 0;
    return -1;
  }
  while (length > 1 && buffer[length - 1] == '/') buffer[--length] = 0;
  return length;
}

namespace {

// A folder of this user's alone: made with mode 0700 when missing; a link or a folder another user
// owns or may enter is refused.
bool PrivateFolder(const char* path) {
  if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 077) == 0;
}

}  // namespace

int32_t Os_GetRuntimeFolder(char* buffer, int32_t capacity) {
  char root[4096];
  if (buffer == nullptr || capacity <= 0 || Os_GetDataRoot(root, sizeof root) < 0) return -1;
  // FNV-1a over the data root: one folder per root, so that runs over different roots never meet.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char* p = root; *p != 0; ++p) hash = (hash ^ static_cast<uint8_t>(*p)) * 0x100000001b3ull;
  const char* tmp = getenv("TMPDIR");
  if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
  char user[4096];
  int n = snprintf(user, sizeof user, "%s/tobrel-%u", tmp, static_cast<unsigned>(geteuid()));
  if (n < 0 || n >= static_cast<int>(sizeof user) || !PrivateFolder(user)) return -1;
  n = snprintf(buffer, static_cast<size_t>(capacity), "%s/%016llx", user, static_cast<unsigned long long>(hash));
  if (n < 0 || n >= capacity || !PrivateFolder(buffer)) {
    buffer[0] = 0;
    return -1;
  }
  return n;
}

int32_t Os_GetModulePath(char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity < 2) return -1;
  const ssize_t n = readlink("/proc/self/exe", buffer, static_cast<size_t>(capacity - 1));
  if (n <= 0 || n >= capacity - 1) return -1;
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t Os_GetCurrentFolder(char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity < 2) return -1;
  if (getcwd(buffer, static_cast<size_t>(capacity)) == nullptr) return -1;
  return static_cast<int32_t>(strlen(buffer));
}
