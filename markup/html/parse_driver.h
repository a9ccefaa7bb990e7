// The parse driver that the document loaders provide: the charset decision for one load. The
// parse session starts one per load, and a second one on the same load as the trial of a charset
// change. These are the loaders' functions, called directly.
#pragma once

#include <cstdint>

#include "net/load_records.h"

struct ParseDriverSettings;

// Driver flags the session uses.
enum : uint32_t {
  PARSE_DRIVER_DECLARED = 0x40,  // a declared charset is given
};

// The driver's state. The loaders' code owns every word beyond the named ones.
struct ParseDriver {
  LoadParseDetect detect;  // what the load reader runs detection through
  int32_t fixedCharset;    // -1 none
  int32_t fixedGroup;      // -1 none
  uint32_t flags;
  int32_t declaredCharset;
  int32_t fallbackCharset;
  int32_t decidedCharset;  // -1 none
  intptr_t state[16];
};

// The fixed pair {charset id, script group} a starter may give.
struct ParseDriverFixed {
  int32_t charset;
  int32_t group;
};

// 1: bound to the settings and the load, no time limit; fixed null for (-1, -1).
int32_t Ldr_ParseDriverStart(ParseDriver* driver, ParseDriverSettings* environment, LoadHandle* load,
                             const ParseDriverFixed* fixed);
// The same, keeping the driver's fixed pair.
int32_t Ldr_ParseDriverRestart(ParseDriver* driver, ParseDriverSettings* environment, LoadHandle* load);
void Ldr_ParseDriverReset(ParseDriver* driver);
void Ldr_ParseDriverSetType(ParseDriver* driver);
// 1 decided, 3 failed, 0 call again.
int32_t Ldr_ParseDriverRun(ParseDriver* driver);
