// Processor instructions that the ciphers and digests use where the processor has them: found once
// at start-up; the portable code runs otherwise, or when a caller (a test) masks them off.
#pragma once

#include <cstdint>

constexpr uint32_t SEC_HW_AES = 1;  // AES rounds (with the byte shuffle they need)
constexpr uint32_t SEC_HW_SHA = 2;  // SHA-1 rounds and message schedule

// The instructions found on this processor.
uint32_t Sec_HardwareFound();
// Limits the instructions used to those in mask (0: portable code only; ~0u: all found); the
// previous mask.
uint32_t Sec_SetHardwareMask(uint32_t mask);

// What the ciphers and digests use now: found and not masked.
extern uint32_t g_secHardware;
inline uint32_t Sec_HardwareInUse() { return g_secHardware; }
