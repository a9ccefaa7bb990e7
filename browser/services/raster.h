// The raster graphics the browser core builds its decoder members from: the decoders' records, their
// contract and registry. The frame drawing calls are graphics/frame_view.h; image objects and the
// display format map graphics/image_object.h.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bmp_decoder.h"
#include "graphics/decoder_registry.h"
#include "graphics/ico_decoder.h"
#include "graphics/img_decoder.h"
#include "graphics/mng_decoder.h"
#include "graphics/wbmp_decoder.h"

struct FrameRecord;
