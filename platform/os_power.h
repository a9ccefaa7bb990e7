// The power status of the machine: whether it runs on external power and the battery's charge, read
// fresh from the kernel's power-supply class folder at every call.
#pragma once

#include <cstdint>

constexpr int32_t OS_POWER_PERCENT_UNKNOWN = 255;

struct OsPowerStatus {
  int32_t externalPower;   // 1 when a mains or USB supply is online
  int32_t batteryPercent;  // 0 to 100, or OS_POWER_PERCENT_UNKNOWN without a battery reading
};

// Reads <root>/sys/class/power_supply (root "" or nullptr for the real system; tests pass a fixture
// tree). A supply of type Mains or USB (any USB variant) whose "online" is 1 is external power; the
// first system battery by name (type Battery, scope not Device) gives its "capacity". Missing
// files leave the defaults: no external power, percentage unknown.
void Os_PowerRead(const char* root, OsPowerStatus* out);
