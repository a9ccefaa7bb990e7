// libFuzzer target: the GIF decoder fed whole and in pieces chosen from the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/decoder_fuzz.h"
#include "graphics/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GifDecoderOps record;
  static const bool ready = (Img_InitGifOps(&record), true);
  (void)ready;
  return decoder_fuzz::Run(&record.ops, data, size);
}
