/*
 * Wraps POSIX file calls behind plain integers. Os_FileOpen returns the kernel descriptor itself
 * as the handle, and the read, write, seek, size and sync calls pass it straight on, so nothing is
 * kept here between calls. The flock taken at opening goes when the handle is closed, and
 * Os_FileDelete tries for the same lock. Os_FileSync covers a file's bytes, while new, moved or
 * deleted names need Os_FolderSync on their folder.
 */
#include "platform/os_file.h"

#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

int32_t Os_FileOpen(const char* path, uint32_t flags) {
  if (path == nullptr || path[0] == 0) return -1;
  bool read = (flags & OS_FILE_READ) != 0, write = (flags & OS_FILE_WRITE) != 0;
  int mode = write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  mode |= O_CLOEXEC | O_NOCTTY;
  if (flags & OS_FILE_NEW) {
    mode |= O_CREAT | O_EXCL;
  } else if (flags & OS_FILE_CREATE) {
    mode |= O_CREAT;
  }
  // O_NONBLOCK keeps the open from waiting for the other end of a FIFO, so the check below gets to
  // refuse it; O_NOFOLLOW covers just the last part of the path.
  if (flags & OS_FILE_NO_LINKS) mode |= O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path, mode, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // A read-only open of a folder succeeds, so folders are turned away here, by the descriptor
  // rather than the path, which could name something else by now.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || ((flags & OS_FILE_NO_LINKS) && !S_ISREG(st.st_mode)) ||
      fd > INT32_MAX) {
    close(fd);
    return -1;
  }
  // The lock comes before any truncation so that an open refused for a conflict leaves the file whole.
  if (flock(fd, ((flags & OS_FILE_SHARED) ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  if ((flags & OS_FILE_TRUNCATE) && st.st_size != 0) {
    int rc = write ? ftruncate(fd, 0) : truncate(path, 0);
    if (rc != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

void Os_FileClose(int32_t file) {
  if (file >= 0) close(file);
}

int32_t Os_FileRead(int32_t file, void* buffer, int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  ssize_t n;
  // A signal that arrives before any byte is read gives EINTR and a retry; a short count goes to
  // the caller as it is.
  do {
    n = read(file, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t Os_FileWrite(int32_t file, const void* buffer, int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  ssize_t n;
  do {
    n = write(file, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int64_t Os_FileSeek(int32_t file, int64_t offset, int32_t origin) {
  // Any other origin counts from the start; on a 100-byte file, offset -10 with origin 2 gives 90.
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t pos = lseek(file, static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t Os_FileSize(int32_t file) {
  struct stat st;
  if (fstat(file, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int32_t Os_FileDelete(const char* path) {
  if (path == nullptr || path[0] == 0) return -1;
  // A file that an open holds is in use: its lock cannot be taken.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // A file that cannot be opened may still be deletable, since unlink asks for rights on the
  // folder, so just a lock conflict stops the delete.
  if (fd >= 0) {
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    if (busy) return OS_FILE_IN_USE;
  }
  return unlink(path) == 0 ? 0 : -1;
}

int32_t Os_FileSync(int32_t file) {
  if (file < 0) return -1;
  int rc;
  do {
    rc = fsync(file);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -1;
}

int32_t Os_FolderSync(const char* path) {
  if (path == nullptr || path[0] == 0) return -1;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  close(fd);
  return rc == 0 ? 0 : -1;
}

int32_t Os_FileMove(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0) return -1;
  struct stat st;
  if (lstat(to, &st) == 0) return -1;  // never over an existing file
  if (rename(from, to) == 0) return 0;
  if (errno != EXDEV) return -1;
  int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return -1;
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[65536];
  ssize_t n;
  while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
    ok = n > 0;
    // write may take less than asked: of 65536 bytes with 40000 written, the next turn asks for
    // the 25536 from at = 40000.
    for (ssize_t at = 0; ok && at < n;) {
      ssize_t w = write(out, buffer + at, static_cast<size_t>(n - at));
      ok = w > 0;
      at += w;
    }
  }
  if (out >= 0 && (fsync(out) != 0 || close(out) != 0)) ok = false;
  close(in);
  if (!ok) {
    unlink(to);
    return -1;
  }
  return unlink(from) == 0 ? 0 : -1;
}

int32_t Os_PathKind(const char* path) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) return OS_PATH_NONE;
  return S_ISREG(info.st_mode) ? OS_PATH_FILE : S_ISDIR(info.st_mode) ? OS_PATH_FOLDER : OS_PATH_OTHER;
}

int32_t Os_FileRenameNoReplace(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0) return -1;
  constexpr unsigned NO_REPLACE = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, NO_REPLACE) == 0) return 0;
  if (errno == EEXIST) return OS_FILE_EXISTS;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the no-replace rename: a new link fails on a taken name as well.
  if (link(from, to) != 0) return errno == EEXIST ? OS_FILE_EXISTS : -1;
  // Both names refer to the file at this point; if the old one cannot be removed, the new one is
  // taken back so that a failed rename leaves the old name.
  if (unlink(from) != 0) {
    unlink(to);
    return -1;
  }
  return 0;
}
