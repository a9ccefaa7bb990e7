// Finding the processor's AES and SHA instructions.
#include "security/hw_accel.h"

namespace {

uint32_t Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  uint32_t found = 0;
  if (__builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3")) found |= SEC_HW_AES;
  if (__builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1")) found |= SEC_HW_SHA;
  return found;
#else
  return 0;
#endif
}

const uint32_t kFound = Detect();
uint32_t g_mask = ~0u;

}  // namespace

uint32_t g_secHardware = kFound;

uint32_t Sec_HardwareFound() { return kFound; }

uint32_t Sec_SetHardwareMask(uint32_t mask) {
  const uint32_t previous = g_mask;
  g_mask = mask;
  g_secHardware = kFound & mask;
  return previous;
}
