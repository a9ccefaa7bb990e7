// Named system properties: 24 names, 18 answered from the running system as decimal or plain text,
// 6 refused; setting a property changes nothing.
//
// Linux sources: memory from getrlimit, /proc/meminfo and /proc/self/status (sysinfo when /proc is
// not readable), in 64 bits; processor and system codes from uname, mapped onto the device's numeric
// codes (Ext_ArchitectureCode, Ext_ProcessorTypeCode); the processor level from /proc/cpuinfo; the
// platform type from /etc/os-release; the maker from /sys/class/dmi/id (or the device tree's model).
// Screen answers describe the device screen the player shows (Ext_GetScreen).
#pragma once

#include <cstdint>

// The table's name at index (HOSTEXT_PROPERTY_NAMES), or nullptr outside 0 to 23.
const char* Ext_PropertyName(int32_t index);

// The device's processor architecture and processor type codes for a uname machine name.
int32_t Ext_ArchitectureCode(const char* machine);
int32_t Ext_ProcessorTypeCode(const char* machine);

// The nominal width and height of the screen class of a width x height screen (either orientation);
// 0 x 0 for a size outside the five classes.
void Ext_ScreenClassSize(int32_t width, int32_t height, int32_t* classWidth, int32_t* classHeight);
