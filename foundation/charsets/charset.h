// The charset library: engine text as bytes tagged with one of 42 charset ids.
#pragma once

#include "foundation/charsets/cs_case.h"
#include "foundation/charsets/cs_codec.h"
#include "foundation/charsets/cs_compare.h"
#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_strscan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_types.h"
