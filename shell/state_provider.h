// The state provider: what the device's operating system keeps in its state keys, fed on Linux from
// the host. Under the device root: "System\State\Phone" ("Status" 0: no radio, "Signal Strength
// Raw" 0 unless the root's "phone" file gives "STATUS STRENGTH"), "System\State\Hardware" ("Cradled"
// 1 while on external power), "System\State\ActiveSync" ("Synchronizing" 0); the connection counts
// come from the host's network (platform/os_connection.h). Values are written only when they
// change, so the watches see changes alone. UI thread only.
#pragma once

#include <cstdint>

// The folder the provider reads: "" for the real system (/sys/class/power_supply and no phone),
// or a fixture tree of tests (its sys/class/power_supply and its "phone" file).
void Desk_SetStateRoot(const char* root);
const char* Desk_GetStateRoot();
// Writes the state keys from the host: 1 when every value could be written.
int32_t Desk_UpdateStateKeys();
// The power line from the provider's root: 1 on external power, else 0 with the percent in *out.
int32_t Desk_GetPowerLineStatus(int32_t* out);
