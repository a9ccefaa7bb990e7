/*
 * Supplies the fallback slot bodies, record teardown and byte reader that the decoders share.
 */
#include "graphics/img_decoder.h"

#include "foundation/text/str_prim.h"
#include "graphics/image_object.h"

int32_t Ldr_ReadByte(LdrByteWindow* window, uint8_t* byte) {
  if (window->position >= window->end) return window->whole ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
  *byte = *window->position++;
  return 0;
}

void Img_FreeHandle(MemHandle state) {
  if (state) Mem_FreeHandle(state);
}

int32_t Img_NoRegion(MemHandle, const Rect*) { return -1; }

void Img_ReleaseFrame(MemHandle, MemHandle image, int32_t frame) { Gfx_ImageReleaseFrame(image, frame); }

// Zeroing nulls the function slots too, so the record must be filled again before a call goes
// through any of them.
void Img_ClearOps(ImageDecoderOps* record) { Str_MemSet(record, 0, static_cast<int32_t>(sizeof(*record))); }

void Img_ClearBmpOps(ImageDecoderOps* record) { Img_ClearOps(record); }
