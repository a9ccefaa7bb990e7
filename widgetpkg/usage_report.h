// The report form of a widget's usage counters: the usage record (widgets/usage_record.h)
// compressed into one zlib stream (default level, with the zlib header and checksum) and encoded in
// standard base64 with "=" padding and no line breaks. The update check sends it as the request's
// "statistics" element. It lives here rather than beside the record because the base64 writer is
// the URL library's (above the store in the layer order).
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "widgets/usage_record.h"

// The report text as a string handle (NUL-terminated), or null with *code -6 (memory) or -1 (the
// compressor failed).
MemHandle Usage_WriteReportForm(const UsageCounters* counters, int32_t* code);
