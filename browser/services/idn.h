// What the URL library needs of the international host name conversions of the networking
// subsystem. Each takes a host {bytes, length} in a charset and gives the converted host's length
// with a new string handle holding it; -8 for a host it cannot convert (empty or ill-formed), -6
// when out of memory. The out handle is 0 on failure.
#pragma once

#include <cstdint>

#include "foundation/mem.h"

int32_t Idn_HostToAscii(const char* host, int32_t length, int32_t charset, MemHandle* outText);
int32_t Idn_HostToUnicode(const char* host, int32_t length, int32_t charset, MemHandle* outText);
