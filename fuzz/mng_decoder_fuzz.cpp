// libFuzzer target: the MNG decoder (over the PNG and JPEG decoders) fed whole and in pieces chosen
// from the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/decoder_fuzz.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/mng_decoder.h"
#include "graphics/png_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ImageDecoderOps png, jpeg, record;
  static const bool ready = (Img_InitPngOps(&png), Img_InitJpegOps(&jpeg), Img_InitMngOps(&record, &png, &jpeg), true);
  (void)ready;
  return decoder_fuzz::Run(&record, data, size);
}
