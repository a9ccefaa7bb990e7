// libtobrel_installhook: the installer's hook library. Before any file is copied it checks that the
// device can run the player; after the copy it renames the preference files the package brought,
// turns the help address into a file address under the install folder and offers a restart; on
// removal it withdraws what it registered. On a "SmartPhone" device it also registers the home
// screen plug-in class and scheme. The installer finds the exports by name (extern "C").
#pragma once

#include <cstdint>

#include "platform/os_window.h"

// Results of the hooks.
constexpr int32_t CAB_CONTINUE = 0;
constexpr int32_t CAB_CANCEL = 1;
// Results of the registry steps.
constexpr int32_t CAB_OK = 0;
constexpr int32_t CAB_FAIL = static_cast<int32_t>(0x80004005u);

// Platform kinds: 0 "PocketPC", 1 "SmartPhone", 2 anything else or no answer.
int32_t Cab_GetPlatformKind();
int32_t Cab_RegisterHomePlugin();
int32_t Cab_SetHomeScheme();
int32_t Cab_UnregisterHomePlugin();
// "file://" + the install folder + the saved help address, every backslash a slash; an address that
// is a file address already is left as it is.
int32_t Cab_FixHelpUrl(const char* installDir);

extern "C" {
// 0 to continue, 1 to cancel (the device cannot run the player; the user is told).
int32_t Install_Init(OsWindow parent, int32_t firstCall, int32_t previouslyInstalled, const char* installDir);
int32_t Install_Exit(OsWindow parent, const char* installDir, uint16_t failedDirs, uint16_t failedFiles,
                     uint16_t failedKeys, uint16_t failedValues, uint16_t failedShortcuts);
int32_t Uninstall_Init(OsWindow parent, const char* installDir);
int32_t Uninstall_Exit(OsWindow parent);
// The library entry for each load and unload reason: remembers the module; 1.
int32_t Cab_ModuleEntry(void* module, uint32_t reason, void* reserved);
}

// The empty class the library exports.
class CCabhook {
 public:
  CCabhook& operator=(const CCabhook& other);  // copies nothing
};
