/*
 * Scans the power-supply class folder once and folds its entries into one status. Entry names are
 * gathered and sorted first, then each entry's small text files are read through ReadLine. One
 * online supply is enough for external power, while a single battery gives the percentage.
 */
#include "platform/os_power.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first line of a small file without its line end; false when it cannot be read.
bool ReadLine(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char buffer[256];
  bool ok = std::fgets(buffer, sizeof buffer, f) != nullptr;
  std::fclose(f);
  if (!ok) return false;
  // strcspn stops at the first CR or LF, or at the NUL when there is neither, so a line without a
  // line end is kept whole.
  size_t n = std::strcspn(buffer, "\r\n");
  out->assign(buffer, n);
  return true;
}

}  // namespace

void Os_PowerRead(const char* root, OsPowerStatus* out) {
  out->externalPower = 0;
  out->batteryPercent = OS_POWER_PERCENT_UNKNOWN;
  std::string folder = std::string(root != nullptr ? root : "") + "/sys/class/power_supply";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // readdir promises no order; sorting makes BAT0 win over BAT1 at every call.
  std::sort(names.begin(), names.end());
  bool haveBattery = false;
  for (const std::string& name : names) {
    std::string base = folder + "/" + name + "/", type, value;
    if (!ReadLine(base + "type", &type)) continue;
    if (type == "Mains" || type.rfind("USB", 0) == 0) {
      if (ReadLine(base + "online", &value) && std::atoi(value.c_str()) == 1) out->externalPower = 1;
    } else if (type == "Battery" && !haveBattery) {
      // Batteries of attached devices (mice, headsets) report the scope Device; they are not ours.
      if (ReadLine(base + "scope", &value) && value == "Device") continue;
      // An unreadable capacity leaves haveBattery false, so the next battery by name is tried.
      if (!ReadLine(base + "capacity", &value)) continue;
      char* end = nullptr;
      long percent = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || percent < 0) continue;
      // A reading of 300 is stored as 255, which means unknown.
      out->batteryPercent = percent > OS_POWER_PERCENT_UNKNOWN ? OS_POWER_PERCENT_UNKNOWN
                                                                : static_cast<int32_t>(percent);
      haveBattery = true;
    }
  }
}
