/*
 * Builds private folders level by level, proves the data root writable with a throwaway file, and
 * moves damaged files aside. Secrets are written once under a new name and read back only after
 * the opened file passes checks of its type, owner, mode and size. The functions share no state;
 * failures come back as return values, and Os_PrepareDataRoot adds a sentence for the user.
 */
#include "platform/os_private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os_paths.h"

namespace {

// Makes every missing level of path (mode 0700). On failure *failed names the level that could not
// be made or is not a folder, and *error holds the system's reason (0: not a folder).
bool MakeLevels(const std::string& path, std::string* failed, int* error) {
  if (path.empty()) {
    *failed = path;
    *error = ENOENT;
    return false;
  }
  // For "/a/b" the levels are "/a", then "/a/b" once find returns npos. Starting at 1 skips the
  // root slash; levels ending in '/' come from doubled or trailing slashes and are passed over.
  for (size_t at = 1;; ++at) {
    at = path.find('/', at);
    const std::string level = path.substr(0, at);
    if (!level.empty() && level != "/" && level.back() != '/') {
      if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
        *failed = level;
        *error = errno;
        return false;
      }
      struct stat info;
      // EEXIST also comes for a plain file, so the type is checked here. stat follows links, so a
      // link to a folder is accepted.
      if (stat(level.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *failed = level;
        *error = 0;
        return false;
      }
    }
    if (at == std::string::npos) return true;
  }
}

void Say(char* problem, int32_t capacity, const std::string& text) {
  if (problem == nullptr || capacity <= 0) return;
  std::snprintf(problem, static_cast<size_t>(capacity), "%s", text.c_str());
}

}  // namespace

int32_t Os_MakePrivateFolder(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  std::string failed;
  int error = 0;
  return MakeLevels(path, &failed, &error) ? 1 : 0;
}

int32_t Os_PrepareDataRoot(char* root, int32_t rootCapacity, char* problem, int32_t problemCapacity) {
  Say(problem, problemCapacity, "");
  const int32_t length = Os_GetDataRoot(root, rootCapacity);
  if (length < 0) {
    Say(problem, problemCapacity, "no data folder is known: set TOBREL_HOME, or HOME");
    return -1;
  }
  std::string failed;
  int error = 0;
  if (!MakeLevels(root, &failed, &error)) {
    Say(problem, problemCapacity,
        error == 0 ? failed + " is not a folder" : failed + " cannot be made: " + std::strerror(error));
    return -1;
  }
  // A folder can exist and still refuse new files (another owner, a read-only file system).
  std::string probe = std::string(root) + "/.write-check-XXXXXX";
  // mkstemp writes the name it chose into probe, which is why unlink below removes the right file.
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    Say(problem, problemCapacity, std::string(root) + " cannot be written: " + std::strerror(errno));
    return -1;
  }
  close(fd);
  unlink(probe.c_str());
  return length;
}

int32_t Os_KeepDamagedFile(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  const std::string kept = std::string(path) + ".damaged";
  if (rename(path, kept.c_str()) == 0) return 1;
  return errno == ENOENT ? 1 : 0;
}

int32_t Os_ReadSecret(const char* path, uint8_t* bytes, int32_t capacity) {
  if (path == nullptr || bytes == nullptr || capacity < 0) return OS_SECRET_UNUSABLE;
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps open from waiting
  // on a pipe that has no writer.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? OS_SECRET_MISSING : OS_SECRET_UNUSABLE;
  struct stat info;
  int32_t result = OS_SECRET_UNUSABLE;
  // fstat looks at the open descriptor, so the checks hold for the very file that is read. Mode
  // 0600 passes the 077 mask; 0640 does not.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0 &&
      info.st_size <= capacity) {
    const ssize_t n = info.st_size > 0 ? read(fd, bytes, static_cast<size_t>(info.st_size)) : 0;
    if (n == info.st_size) result = static_cast<int32_t>(n);
  }
  close(fd);
  return result;
}

int32_t Os_CreateSecret(const char* path, const uint8_t* bytes, int32_t n) {
  if (path == nullptr || (bytes == nullptr && n != 0) || n < 0) return 0;
  // O_EXCL fails when the name exists, so the unlink below can only follow a file this call made.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, bytes, static_cast<size_t>(n)) == n && fsync(fd) == 0;
  // close stands first so that it runs even when the write failed.
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path);
  return ok ? 1 : 0;
}
