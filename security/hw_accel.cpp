// Finding the processor's AES and SHA instructions.
#include "security/hw_accel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Read from the processor's feature words (leaf 1: ECX bit 9 SSSE3, bit 19 SSE4.1, bit 25 AES-NI;
// leaf 7, sub-leaf 0: EBX bit 29 the SHA extensions), the same with every compiler.
uint32_t Detect() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  const bool aes = (ecx & (1u << 25)) != 0;
  bool sha = false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) sha = (ebx & (1u << 29)) != 0;
  uint32_t found = 0;
  if (aes && ssse3) found |= SEC_HW_AES;
  if (sha && sse41) found |= SEC_HW_SHA;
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
