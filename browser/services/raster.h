// What the browser core needs of raster graphics beyond what graphics/ already provides: the decoder
// records of the image formats not built yet. The frame drawing calls are graphics/frame_view.h. Image objects, the
// display format map and the decoder contract are graphics/image_object.h and graphics/img_decoder.h.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bmp_decoder.h"
#include "graphics/decoder_registry.h"
#include "graphics/ico_decoder.h"
#include "graphics/img_decoder.h"
#include "graphics/wbmp_decoder.h"

struct FrameRecord;

// The decoders that exist (GIF, JPEG, PNG, WBMP, BMP, ICO), their contract and their registry come
// from graphics; the format below is decoded by a component not built yet.
void Img_InitMngOps(ImageDecoderOps* ops, ImageDecoderOps* png, ImageDecoderOps* jpeg);
