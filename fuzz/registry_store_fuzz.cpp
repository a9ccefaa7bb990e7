// The settings store file is read from disk as it stands: any bytes either load whole or are refused,
// and a loaded store, written back after a change, reads back with every key kept.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "platform/os_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  const int32_t keys = Os_RegCheckImage(data, size);
  static const std::string file = "/tmp/tobrel_registry_fuzz_" + std::to_string(getpid()) + ".dat";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  const int32_t loaded = Os_RegUseFile(file.c_str());
  if ((keys >= 0) != (loaded == OS_REG_OK)) std::abort();
  OsRegKey key = 0;
  if (Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Fuzz", &key) != OS_REG_OK) std::abort();
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) std::abort();
  std::string back;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) back.append(buffer, n);
  std::fclose(in);
  const int32_t saved = Os_RegCheckImage(reinterpret_cast<const uint8_t*>(back.data()), back.size());
  if (saved < 2 || (keys >= 0 && saved < keys)) std::abort();
  Os_RegUseFile(nullptr);
  std::remove(file.c_str());
  return 0;
}
