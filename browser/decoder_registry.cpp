// The image decoders' registry of the sub-resource manager and the display formats the decoders
// write. The registry keeps up to 16 {MIME code, record} entries in registration order; a lookup
// answers the first entry registered for a code. Kept in a file of its own so that the decoders'
// tests can use it without the rest of the browser.
#include "browser/browser.h"
#include "graphics/pixel_format.h"

int32_t Sub_RegisterDecoder(DecoderRegistry* registry, int32_t mimeCode, ImageDecoderOps* record) {
  if (registry == nullptr || registry->count < 0 || registry->count >= DECODER_REGISTRY_ENTRIES) return 0;
  registry->entries[registry->count++] = {mimeCode, record};
  return 1;
}

const DecoderRegistryEntry* Sub_FindDecoder(const DecoderRegistry* registry, int32_t mimeCode) {
  if (registry == nullptr) return nullptr;
  for (int32_t i = 0; i < registry->count && i < DECODER_REGISTRY_ENTRIES; ++i) {
    if (registry->entries[i].mimeCode == mimeCode) return &registry->entries[i];
  }
  return nullptr;
}

void Brw_SetDisplayFormat(BrowserInstance* browser, int32_t format, int32_t alphaFormat) {
  if (browser == nullptr) return;
  ImageFormatMap* map = &browser->subresources.formatMap;
  Gfx_SetWordAt(map, PIXFMT_XRGB8888, format);
  Gfx_SetWordAt(map, PIXFMT_ARGB8888, alphaFormat);
  if (format == PIXFMT_RGB565 || format == PIXFMT_ARGB1555) {
    Gfx_SetWordAt(map, format, format);
    browser->decoders.jpeg.constants.jpeg.outputFormat = format;
    browser->displayFormat = format;
  }
}

void Brw_SetDisplayFormats(BrowserInstance* browser, int32_t opaqueFormat, int32_t alphaFormat) {
  Brw_SetDisplayFormat(browser, opaqueFormat, alphaFormat);
}
