// The device the player believes it runs on: its system version and platform type, which install
// checks read, and the restart an installer may ask for. The version and the type are settings of
// this layer, taken from the environment (TOBREL_DEVICE_VERSION "major.minor", default "5.2";
// TOBREL_PLATFORM_TYPE, default "PocketPC"), so that a run can present another device. A restart is
// only recorded: nothing here ever restarts the machine.
#pragma once

#include <cstdint>

// 1 with the version, 0 when the setting is malformed.
int32_t Os_GetSystemVersion(int32_t* major, int32_t* minor);
// The platform type text and a NUL: its length, or -1 when it does not fit.
int32_t Os_GetPlatformType(char* buffer, int32_t capacity);
// Records a request to restart the device (flags as the caller gives them) and says so on standard
// error; the number of requests recorded in this process so far.
int32_t Os_RequestRestart(uint32_t flags);
int32_t Os_GetRestartRequests();
