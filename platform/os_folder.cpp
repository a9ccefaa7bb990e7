#include "platform/os_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

int32_t Os_ListFolder(const char* path, OsFolderVisit visit, void* context) {
  if (path == nullptr || path[0] == 0) return -1;
  int dirFd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno == ENOENT ? 0 : -1;  // a folder that was never made holds no files
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return -1;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(e->d_name);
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

int32_t Os_RemoveFolder(const char* path) {
  if (path == nullptr || path[0] == 0) return -1;
  return rmdir(path) == 0 ? 0 : -1;
}
