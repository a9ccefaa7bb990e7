// The row of the built-in scheme table: the keyword row (its id is the scheme id) and the flags.
#pragma once

#include <cstdint>

#include "foundation/keyword.h"

struct BuiltinScheme {
  KeywordRow row;
  uint32_t flags;
};
