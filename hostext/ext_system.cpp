/*
 * Small file and folder readers behind the device answers. Callers build a path with
 * Ext_SystemPath, which puts the root prefix in front, and pass it to a reader; the readers add no
 * prefix themselves.
 */
#include "hostext/ext_system.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string Ext_SystemRoot() {
  const char* root = std::getenv("HOSTEXT_ROOT");
  return root != nullptr ? std::string(root) : std::string();
}

std::string Ext_SystemPath(const char* path) { return Ext_SystemRoot() + path; }

bool Ext_ReadSystemFile(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  out->clear();
  char buffer[4096];
  // The size is tested before each read; sixteen full buffers make exactly 65536 bytes, and
  // anything beyond is dropped without an error.
  size_t n;
  while (out->size() < 65536 && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  // The error flag must be read before fclose ends the stream.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return !failed;
}

bool Ext_ReadSystemLine(const std::string& path, std::string* out) {
  if (!Ext_ReadSystemFile(path, out)) return false;
  out->resize(std::strcspn(out->c_str(), "\r\n"));
  return true;
}

bool Ext_FolderExists(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

std::vector<std::string> Ext_ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  // readdir promises no order, so sorting keeps the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}
