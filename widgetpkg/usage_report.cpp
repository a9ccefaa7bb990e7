// The usage counters' report form: record, deflate, base64.
#include "widgetpkg/usage_report.h"

#include <zlib.h>

#include <cstring>

#include "urlmime/proto_text.h"

namespace {

// The product is formed in 64 bits so that it cannot wrap before the check against the int32_t
// range that Mem_Alloc takes. Z_NULL tells zlib that memory ran out.
voidpf ReportAlloc(voidpf, uInt items, uInt size) {
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return Z_NULL;
  return Mem_Alloc(static_cast<int32_t>(bytes));
}
void ReportFree(voidpf, voidpf address) { Mem_Free(address); }

}  // namespace

MemHandle Usage_WriteReportForm(const UsageCounters* counters, int32_t* code) {
  int32_t ignored;
  if (code == nullptr) code = &ignored;
  *code = -6;
  uint8_t* record = static_cast<uint8_t*>(Mem_Alloc(USAGE_RECORD_BYTES));
  if (record == nullptr) return nullptr;
  Usage_WriteRecord(counters, record, USAGE_RECORD_BYTES);
  // The output buffer is sized for the worst case of the fixed-size record, so a single deflate
  // call with Z_FINISH can end the stream and no output loop is needed.
  const uLong bound = compressBound(USAGE_RECORD_BYTES);
  uint8_t* packed = static_cast<uint8_t*>(Mem_Alloc(static_cast<int32_t>(bound)));
  MemHandle text = nullptr;
  if (packed != nullptr) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.zalloc = ReportAlloc;
    z.zfree = ReportFree;
    z.opaque = Z_NULL;
    int result = deflateInit(&z, Z_DEFAULT_COMPRESSION);
    if (result == Z_OK) {
      z.next_in = record;
      z.avail_in = USAGE_RECORD_BYTES;
      z.next_out = packed;
      z.avail_out = static_cast<uInt>(bound);
      result = deflate(&z, Z_FINISH);
      const int32_t packedLength = static_cast<int32_t>(z.total_out);
      // Runs whatever deflate answered, since a successful deflateInit holds memory that must be
      // returned through ReportFree.
      deflateEnd(&z);
      if (result == Z_STREAM_END) {
        text = Mime_Base64EncodeToHandle(packed, packedLength);
        *code = text ? 0 : -6;
      } else {
        *code = result == Z_MEM_ERROR || result == Z_BUF_ERROR ? -6 : -1;
      }
    } else {
      *code = result == Z_MEM_ERROR ? -6 : -1;
    }
    Mem_Free(packed);
  }
  Mem_Free(record);
  return text;
}
