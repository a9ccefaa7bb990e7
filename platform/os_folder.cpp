#include "platform/os_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The names of a folder's entries that `keep` takes, visited in byte order: the number visited, or
// -1 (-2 when the folder does not exist) when it cannot be read.
template <typename Keep>
int32_t VisitSorted(const char* path, OsFolderVisit visit, void* context, Keep keep) {
  int dirFd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno == ENOENT ? -2 : -1;
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return -1;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (keep(dirFd, e->d_name)) names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  int32_t visited = 0;
  for (const std::string& name : names) {
    visited++;
    if (visit(context, name.c_str()) != 0) break;
  }
  return visited;
}

}  // namespace

int32_t Os_ListFolder(const char* path, OsFolderVisit visit, void* context) {
  if (path == nullptr || path[0] == 0) return -1;
  const int32_t visited = VisitSorted(path, visit, context, [](int dirFd, const char* name) {
    struct stat st;
    return name[0] != '.' && fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
  });
  return visited == -2 ? 0 : visited;  // a folder that was never made holds no files
}

int32_t Os_ListFolderEntries(const char* path, OsFolderVisit visit, void* context) {
  if (path == nullptr || path[0] == 0 || visit == nullptr) return -1;
  const int32_t visited = VisitSorted(path, visit, context, [](int, const char* name) {
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
  });
  return visited < 0 ? -1 : visited;
}

int32_t Os_RemoveFolder(const char* path) {
  if (path == nullptr || path[0] == 0) return -1;
  return rmdir(path) == 0 ? 0 : -1;
}
