// Content decoding of outside bodies: any bytes announced as gzip, deflate or identity, handed over
// in chunks of a chosen size into a caller buffer of a chosen size, end in a result without reading
// or writing out of bounds, and never deliver more than the caller's buffer holds.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "net/content_decode.h"

namespace {

struct Body {
  const uint8_t* bytes;
  size_t length;
  size_t position;
  size_t chunk;
  int32_t state;
};

int32_t Read(void* t, uint8_t* buffer, int32_t size, int32_t* count) {
  Body* b = static_cast<Body*>(t);
  *count = 0;
  if (b->position == b->length) {
    b->state = GZ_BODY_ENDED;
    return -2;
  }
  size_t n = b->length - b->position;
  if (n > b->chunk) n = b->chunk;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  if (buffer != nullptr) std::memcpy(buffer, b->bytes + b->position, n);
  b->position += n;
  *count = static_cast<int32_t>(n);
  return -2;
}
int32_t GetState(void* t) { return static_cast<Body*>(t)->state; }
void SetState(void* t, int32_t state) { static_cast<Body*>(t)->state = state; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  FuzzInput input(data, size);
  int32_t kind = static_cast<int32_t>(input.Take(3));
  size_t chunk = 1 + input.Take(5000);
  int32_t callerSize = static_cast<int32_t>(1 + input.Take(9000));
  Body body{};
  body.bytes = input.Rest(&body.length);
  body.chunk = chunk;
  body.state = GZ_BODY_READING;
  GzRawSource source = {&body, Read, GetState, SetState};
  ContentDecoder* decoder = Gz_InitFilterOps(kind);
  if (decoder == nullptr) return 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(callerSize));
  for (int32_t calls = 0; calls < 200000; ++calls) {
    int32_t count = 0;
    int32_t r = Gz_Read(decoder, &source, calls % 3 == 2 ? nullptr : buffer.data(), callerSize, &count);
    if (count < 0 || count > callerSize) std::abort();
    if (r != -2 || body.state == GZ_BODY_ENDED) break;
  }
  Gz_DestroyDecoder(decoder);
  return 0;
}
