// Escape decoding of outside text: the measure of each decoder equals what it writes into a buffer of
// exactly that size, and escaping the decoded bytes and decoding again gives them back.
#include <cstdlib>
#include <vector>

#include "foundation/text/stream.h"
#include "fuzz/fuzz_heap.h"

namespace {

void Decode(int32_t (*decoder)(char*, const char*, int32_t), const std::vector<char>& text) {
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t measure = decoder(nullptr, text.data(), n);
  if (measure < 0) std::abort();
  std::vector<char> out(static_cast<size_t>(measure));
  if (decoder(out.data(), text.data(), n) != measure) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  std::vector<char> text(data, data + size);
  Decode(Str_PutUnescaped, text);
  Decode(Str_PutUnescapedAlias, text);

  const int32_t n = static_cast<int32_t>(size);
  std::vector<char> escaped(static_cast<size_t>(Str_PutEscaped(nullptr, text.data(), n, 1)));
  Str_PutEscaped(escaped.data(), text.data(), n, 1);
  std::vector<char> back(static_cast<size_t>(Str_PutUnescaped(nullptr, escaped.data(), static_cast<int32_t>(escaped.size()))));
  Str_PutUnescaped(back.data(), escaped.data(), static_cast<int32_t>(escaped.size()));
  if (back != text) std::abort();
  return 0;
}
