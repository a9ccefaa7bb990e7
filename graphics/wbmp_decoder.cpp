/*
 * Turns WBMP data into a black and white 32-bit frame, fitted to a size limit. Img_InitWbmpOps
 * fills in the function table, Img_WbmpCreate makes the zeroed state, and Img_WbmpDecode is then
 * called again as data grows. Each call must pass the data from the resource's first byte, because
 * the rows are found by their offset from there. The header is parsed until it succeeds once;
 * after that the state's rowsDone tells where Img_WbmpRows goes on.
 */
#include "graphics/wbmp_decoder.h"

#include "foundation/containers/mem_window.h"
#include "graphics/bitmap.h"
#include "graphics/image_object.h"

namespace {

// Longest multi-byte integer taken: five bytes hold every 32-bit value.
constexpr int32_t MAX_INTEGER_BYTES = 5;

// 1 with the value and its length; 4 when the data ends inside it; 3 when it is too long or too big.
int32_t ReadInteger(const uint8_t* data, int32_t available, int32_t at, uint32_t* value, int32_t* used) {
  const int32_t left = available - at;
  if (left <= 0) return IMG_DECODE_NEED_DATA;
  const int32_t length = left < MAX_INTEGER_BYTES ? left : MAX_INTEGER_BYTES;
  const int32_t n = Strm_ReadMbUint(data + at, length, value);
  // With fewer than five bytes left the integer may still be completed by later data; with five at
  // hand it can only be malformed.
  if (n < 0) return left < MAX_INTEGER_BYTES ? IMG_DECODE_NEED_DATA : IMG_DECODE_ERROR;
  // A fifth byte may carry at most the top 4 bits of a 32-bit value.
  if (n == MAX_INTEGER_BYTES && (data[at] & 0x7F) > 0x0F) return IMG_DECODE_ERROR;
  *used = n;
  return 1;
}

}  // namespace

int32_t Img_WbmpParseHeader(WbmpDecoder* decoder, const uint8_t* data, int32_t available, int32_t total) {
  // A shortage counts as an error once the whole resource is here, since nothing more can complete
  // it.
  const int32_t more = available == total ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
  // Four bytes are the shortest header: two zero bytes, then at least one byte each for width and
  // height. A wrong leading byte is refused even before four have arrived.
  if (available < 4) {
    if (available >= 1 && data[0] != 0) return IMG_DECODE_ERROR;
    if (available >= 2 && data[1] != 0) return IMG_DECODE_ERROR;
    return more;
  }
  if (data[0] != 0 || data[1] != 0) return IMG_DECODE_ERROR;
  uint32_t width = 0, height = 0;
  int32_t widthBytes = 0, heightBytes = 0;
  int32_t rc = ReadInteger(data, available, 2, &width, &widthBytes);
  if (rc != 1) return rc == IMG_DECODE_NEED_DATA ? more : rc;
  rc = ReadInteger(data, available, 2 + widthBytes, &height, &heightBytes);
  if (rc != 1) return rc == IMG_DECODE_NEED_DATA ? more : rc;
  // The decoder's fields are set only after every check has passed, so a failed or early parse
  // leaves them unchanged.
  if (!Img_SizeAllowed(width, height)) return IMG_DECODE_ERROR;
  decoder->width = static_cast<int32_t>(width);
  decoder->height = static_cast<int32_t>(height);
  decoder->headerLength = 2 + widthBytes + heightBytes;
  // Widened before adding 7 so the sum cannot overflow. A width of 17 gives 24 / 8 = 3 bytes.
  decoder->rowBytes = (static_cast<int64_t>(width) + 7) / 8;
  return 1;
}

// Runs the decoder's own header parser on a throwaway state, so probing and decoding accept the
// same headers. The size is written only on IMG_PROBE_OK and is the fitted one, not the size in
// the header.
int32_t Img_WbmpProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                      int32_t* width, int32_t* height) {
  WbmpDecoder scratch{};
  const int32_t rc = Img_WbmpParseHeader(&scratch, data, available, total);
  if (rc == IMG_DECODE_ERROR) return IMG_PROBE_NOT_THIS;
  if (rc != 1) return IMG_PROBE_NEED_MORE;
  int32_t w = scratch.width, h = scratch.height;
  Gfx_FitSize(&w, &h, maxWidth, maxHeight);
  *width = w;
  *height = h;
  return IMG_PROBE_OK;
}

MemHandle Img_WbmpCreate(ImageDecoderOps* ops) {
  // The zeroed state matters: Img_WbmpDecode relies on frameMade and rowsDone starting at 0.
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(WbmpDecoder)));
  if (!handle) return nullptr;
  auto* d = static_cast<WbmpDecoder*>(Mem_Lock(handle));
  d->ops = ops;
  d->maxWidth = d->maxHeight = -2;
  Mem_Unlock(handle);
  return handle;
}

void Img_WbmpRows(WbmpDecoder* d, Bitmap* frame, const uint8_t* data, int32_t available) {
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(frame, nullptr, nullptr));
  if (!pixels) return;
  const int64_t body = available > d->headerLength ? available - d->headerLength : 0;
  // Only complete rows count: with 3-byte rows, 10 bytes of body make 3 rows. The header must have
  // been parsed first, as rowBytes is the divisor.
  int64_t present = body / d->rowBytes;
  if (present > d->height) present = d->height;
  const int32_t fittedWidth = frame->width, fittedHeight = frame->height;
  const int32_t first = d->rowsDone;
  while (d->rowsDone < fittedHeight) {
    const int32_t r = d->rowsDone;
    // A frame of another height than the source takes each row from a mapped source row. If that
    // row has not arrived the loop stops, and the next call retries the same frame row.
    const int64_t source = fittedHeight == d->height ? r : Img_MapCoordinate(r, d->height, fittedHeight);
    if (source >= present) break;
    const uint8_t* row = data + d->headerLength + source * d->rowBytes;
    auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(r) * frame->stride);
    for (int32_t c = 0; c < fittedWidth; ++c) {
      const int32_t x = fittedWidth == d->width ? c : Img_MapCoordinate(c, d->width, fittedWidth);
      // The highest bit is the leftmost pixel: x = 10 is in byte 1, shifted right by 5. A 1 is
      // white and a 0 black, both with full alpha.
      out[c] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    ++d->rowsDone;
  }
  Gfx_BitmapUnlock(frame);
  frame->decodedRows = d->rowsDone;
  Img_ExtendBand(frame, first, d->rowsDone - first);
}

int32_t Img_WbmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                       int32_t maxWidth, int32_t maxHeight) {
  auto* d = static_cast<WbmpDecoder*>(Mem_Lock(state));
  const int32_t whole = available == total;
  int32_t result = IMG_DECODE_DONE_FRAME;
  // Once the frame exists maxHeight holds its height, so this recognises a finished image and
  // leaves it untouched.
  if (d->frameMade && d->rowsDone >= d->maxHeight) {
    Mem_Unlock(state);
    return result;
  }
  if (!d->frameMade) {
    result = Img_WbmpParseHeader(d, data, available, total);
    if (result != 1) {
      Mem_Unlock(state);
      return result == IMG_DECODE_NEED_DATA && whole ? IMG_DECODE_ERROR : result;
    }
    Img_TakeMaxSize(&d->maxWidth, &d->maxHeight, maxWidth, maxHeight);
    int32_t w = d->width, h = d->height;
    Gfx_FitSize(&w, &h, d->maxWidth, d->maxHeight);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (!Gfx_ImageAllocFirstByKind(image, 0, w, h)) {
      Mem_Unlock(state);
      return IMG_DECODE_ERROR;
    }
    // From here on the limits hold the frame's real size, which the finished check at the top
    // compares with rowsDone.
    d->maxWidth = w;
    d->maxHeight = h;
    d->frameMade = 1;
    auto* object = static_cast<ImageObject*>(Mem_Lock(image));
    object->loopCount = IMAGE_LOOP_NOT_ANIMATED;
    Mem_Unlock(image);
  }
  Bitmap* frame = Gfx_ImageLockFrame(image, 0);
  if (!frame) {
    Mem_Unlock(state);
    return IMG_DECODE_ERROR;
  }
  if (d->rowsDone == 0) frame->bandFirstRow = 0;
  Img_WbmpRows(d, frame, data, available);
  // Missing rows are an error only when the whole resource has been seen; otherwise the caller is
  // asked for more.
  result = d->rowsDone >= frame->height ? IMG_DECODE_DONE_FRAME : whole ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
  // The low bit is set in IMG_DECODE_ERROR (3) and clear in IMG_DECODE_NEED_DATA (4), so a frame
  // still waiting for rows is not marked.
  if (result & 1) frame->flags |= BITMAP_DERIVED;
  Gfx_ImageUnlockFrame(image, 0);
  Mem_Unlock(state);
  return result;
}

void Img_InitWbmpOps(ImageDecoderOps* record) {
  *record = ImageDecoderOps{
      .probe = Img_WbmpProbe,
      .create = Img_WbmpCreate,
      .destroy = Img_FreeHandle,
      .decode = Img_WbmpDecode,
      .setRegion = Img_NoRegion,
      .releaseFrame = Img_ReleaseFrame,
      .constants = {},
  };
}
