// Program stand-ins for the international host name conversions until the networking subsystem
// builds them: every host is one that cannot be converted, which leaves it to the URL escaper.
#include "browser/services/idn.h"

int32_t Idn_HostToAscii(const char* /*host*/, int32_t /*length*/, int32_t /*charset*/, MemHandle* outText) {
  *outText = nullptr;
  return -8;
}

int32_t Idn_HostToUnicode(const char* /*host*/, int32_t /*length*/, int32_t /*charset*/, MemHandle* outText) {
  *outText = nullptr;
  return -8;
}
