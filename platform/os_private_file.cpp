#include "platform/os_private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_random.h"

int32_t Os_MakePrivateFolder(const char* path) {
  if (path == nullptr || *path == '\0') return 0;
  mkdir(path, 0700);
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

int32_t Os_ReadOrCreateSecret(const char* path, uint8_t* bytes, int32_t n, int32_t create) {
  if (path == nullptr || bytes == nullptr || n <= 0) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
              (info.st_mode & 077) == 0 && read(fd, bytes, static_cast<size_t>(n)) == n;
    close(fd);
    return ok ? 1 : 0;
  }
  if (create == 0 || Os_GetRandomBytes(bytes, n) != 1) return 0;
  fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, bytes, static_cast<size_t>(n)) == n && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path);
  return ok ? 1 : 0;
}
