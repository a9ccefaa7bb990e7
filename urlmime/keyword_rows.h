// Rows of the browser's generated keyword tables.
//
// The built-in scheme table: the keyword row (its id is the scheme id) and the flags.
#pragma once

#include <cstdint>

#include "foundation/text/keyword.h"

struct BuiltinScheme {
  KeywordRow row;
  uint32_t flags;
};

// The standard header table: the keyword row (its id is the header id) and the group (0 general,
// 1 request, 2 response, 3 entity).
struct StdHeaderRow {
  KeywordRow row;
  uint32_t group;
};
