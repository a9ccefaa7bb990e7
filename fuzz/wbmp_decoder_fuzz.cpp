// libFuzzer target: the WBMP decoder fed whole and in pieces chosen from the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/decoder_fuzz.h"
#include "graphics/wbmp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImageDecoderOps record;
  static const bool ready = (Img_InitWbmpOps(&record), true);
  (void)ready;
  return decoder_fuzz::Run(&record, data, size);
}
