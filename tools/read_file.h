// Reading a whole file into a string, for the command-line drivers.
#pragma once

#include <cstdio>
#include <string>

inline bool Tool_ReadFile(const char* path, std::string* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  fclose(f);
  return true;
}
