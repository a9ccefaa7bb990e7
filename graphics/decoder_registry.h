// What the decoders need of the browser core: the decoder records it keeps, the registry of 16
// entries under which it files them by MIME code, and the call that picks the display formats.
//
// The browser core defines Sub_RegisterDecoder, Sub_FindDecoder and Brw_SetDisplayFormats; this header
// fixes their shape for the decoders and their tests. Img_RegisterDecoders is the registration the
// browser runs when it is built.
#pragma once

#include <cstdint>

#include "graphics/gif_decoder.h"
#include "graphics/image_object.h"
#include "graphics/img_decoder.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"

// MIME codes of the image types.
constexpr int32_t MIME_IMAGE_GIF = 15;
constexpr int32_t MIME_IMAGE_JPEG = 16;
constexpr int32_t MIME_IMAGE_PNG = 18;
constexpr int32_t MIME_IMAGE_BMP = 19;
constexpr int32_t MIME_VIDEO_MNG = 20;
constexpr int32_t MIME_IMAGE_WBMP = 41;
constexpr int32_t MIME_IMAGE_ICO = 87;

constexpr int32_t DECODER_REGISTRY_ENTRIES = 16;

struct DecoderRegistryEntry {
  int32_t mimeCode;
  ImageDecoderOps* record;
};

struct DecoderRegistry {
  int32_t count;
  DecoderRegistryEntry entries[DECODER_REGISTRY_ENTRIES];
};

// The decoder records inside the browser instance; the GIF record carries the shared output buffer.
struct BrowserDecoderRecords {
  GifDecoderOps gif;
  ImageDecoderOps jpeg;
  ImageDecoderOps png;
};

// Appends {code, record}; 1, or 0 when all 16 entries are taken.
int32_t Sub_RegisterDecoder(DecoderRegistry* registry, int32_t mimeCode, ImageDecoderOps* record);
// The first entry registered for the code, or null.
const DecoderRegistryEntry* Sub_FindDecoder(const DecoderRegistry* registry, int32_t mimeCode);

struct BrowserInstance;
// Maps decoded formats 1 and 2 to the given display formats; an opaque format of 4 or 6 also maps
// to itself and becomes the JPEG record's output format.
void Brw_SetDisplayFormats(BrowserInstance* browser, int32_t opaqueFormat, int32_t alphaFormat);

// Fills each record with its init function and registers it, in the order GIF, JPEG, PNG; 0 as soon
// as a registration fails (the browser build then fails).
inline int32_t Img_RegisterDecoders(BrowserDecoderRecords* records, DecoderRegistry* registry) {
  Img_InitGifOps(&records->gif);
  if (!Sub_RegisterDecoder(registry, MIME_IMAGE_GIF, &records->gif.ops)) return 0;
  Img_InitJpegOps(&records->jpeg);
  if (!Sub_RegisterDecoder(registry, MIME_IMAGE_JPEG, &records->jpeg)) return 0;
  Img_InitPngOps(&records->png);
  if (!Sub_RegisterDecoder(registry, MIME_IMAGE_PNG, &records->png)) return 0;
  return 1;
}
