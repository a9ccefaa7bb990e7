// The international host name conversions that the URL builder asks for when an escaper mask says
// so. They belong to the networking subsystem, above this library, so networking installs them here
// (Url_SetHostConverters) once it has them; until then every host is one that cannot be converted,
// which leaves it to the URL escaper.
//
// Each conversion takes a host {bytes, length} in a charset and gives the converted host's length
// with a new string handle holding it; -8 for a host it cannot convert (empty or ill-formed), -6 when
// out of memory. The out handle is 0 on failure.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

typedef int32_t (*UrlHostConvertFn)(const char* host, int32_t length, int32_t charset, MemHandle* outText);

struct UrlHostConverters {
  UrlHostConvertFn toAscii;    // to the ASCII form (punycode labels)
  UrlHostConvertFn toUnicode;  // back to Unicode, in UTF-8
};

// Installs the conversions (null: none). The record is kept, not copied; set it before the engine
// runs and keep it alive while it does.
void Url_SetHostConverters(const UrlHostConverters* converters);

// The conversions through whatever is installed: -8 with a null handle when nothing is.
int32_t Url_HostToAscii(const char* host, int32_t length, int32_t charset, MemHandle* outText);
int32_t Url_HostToUnicode(const char* host, int32_t length, int32_t charset, MemHandle* outText);
