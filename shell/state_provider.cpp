// The state provider over the host: the power supply, a phone file of tests, the connection counts.
#include "shell/state_provider.h"

#include <cstdio>
#include <string>

#include "platform/os_registry.h"
#include "shell/os_services.h"

namespace {

std::string g_root;

// Sets a number value when it differs from what the key holds; 1 when it holds the value after.
int32_t SetNumber(const char* path, const char* name, uint32_t value) {
  OsRegKey key = 0;
  if (Os_RegCreateKey(OS_REG_ROOT_MACHINE, path, &key) != OS_REG_OK) return 0;
  uint32_t type = 0, old = 0, size = sizeof old;
  int32_t ok = 1;
  if (Os_RegQueryValue(key, name, &type, &old, &size) != OS_REG_OK || type != OS_REG_TYPE_NUMBER || old != value)
    ok = Os_RegSetValue(key, name, OS_REG_TYPE_NUMBER, &value, sizeof value) == OS_REG_OK ? 1 : 0;
  Os_RegCloseKey(key);
  return ok;
}

}  // namespace

void Desk_SetStateRoot(const char* root) { g_root = root != nullptr ? root : ""; }
const char* Desk_GetStateRoot() { return g_root.c_str(); }

int32_t Desk_GetPowerLineStatus(int32_t* out) {
  return App_GetPowerLineStatusAt(g_root.empty() ? nullptr : g_root.c_str(), out);
}

int32_t Desk_UpdateStateKeys() {
  uint32_t status = 0, strength = 0;
  if (!g_root.empty()) {
    if (FILE* f = std::fopen((g_root + "/phone").c_str(), "r")) {
      unsigned s = 0, v = 0;
      if (std::fscanf(f, "%x %u", &s, &v) == 2) {
        status = s;
        strength = v;
      }
      std::fclose(f);
    }
  }
  int32_t percent = 0;
  const int32_t external = Desk_GetPowerLineStatus(&percent);
  Os_RegBeginBatch();
  int32_t ok = SetNumber("System\\State\\Phone", "Status", status);
  ok &= SetNumber("System\\State\\Phone", "Signal Strength Raw", strength);
  ok &= SetNumber("System\\State\\Hardware", "Cradled", external == 1 ? 1 : 0);
  ok &= SetNumber("System\\State\\ActiveSync", "Synchronizing", 0);
  if (Os_RegEndBatch() != OS_REG_OK) ok = 0;
  return ok;
}
