// Decoding a whole image file at once with the browser's registered decoders (the built-in images,
// the player's widget icons), outside any page's sub-resource steps.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

struct BrowserInstance;

// Decodes a whole image file with the decoder registered for the MIME code: a new image of at least
// one frame in its decoded formats (the caller frees it), or null when it does not decode.
MemHandle Brw_DecodeImageData(BrowserInstance* browser, int32_t mimeCode, const uint8_t* data, int32_t length);
