#include "platform/os_device.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int32_t> g_restarts{0};

const char* Setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : fallback;
}

}  // namespace

int32_t Os_GetSystemVersion(int32_t* major, int32_t* minor) {
  const char* text = Setting("TOBREL_DEVICE_VERSION", "5.2");
  char* end = nullptr;
  const long a = std::strtol(text, &end, 10);
  if (end == text || *end != '.') return 0;
  const char* second = end + 1;
  const long b = std::strtol(second, &end, 10);
  if (end == second || *end != 0 || a < 0 || b < 0 || a > 0x7fffffff || b > 0x7fffffff) return 0;
  *major = static_cast<int32_t>(a);
  *minor = static_cast<int32_t>(b);
  return 1;
}

int32_t Os_GetPlatformType(char* buffer, int32_t capacity) {
  const char* text = Setting("TOBREL_PLATFORM_TYPE", "PocketPC");
  const size_t n = std::strlen(text);
  if (buffer == nullptr || capacity <= 0 || n >= static_cast<size_t>(capacity)) return -1;
  std::memcpy(buffer, text, n + 1);
  return static_cast<int32_t>(n);
}

int32_t Os_RequestRestart(uint32_t flags) {
  std::fprintf(stderr, "a restart of the device was requested (flags %u); it is only recorded\n", flags);
  return ++g_restarts;
}

int32_t Os_GetRestartRequests() { return g_restarts.load(); }
