/*
 * Turns MNG or plain PNG bytes into output frames with a state machine that resumes at offsets
 * saved between calls. Img_MngDecode loops on the state: Img_MngReadChunk checks the chunk at
 * chunkPosition and sets nextPosition, then Img_MngHandleChunk updates the decoder's fields or
 * starts a sub-decoder. The sub-decoder fills subImage; once it is finished, Img_MngEmitFrame
 * picks the output frame and Img_MngComposeLayer draws into it. The offsets count from the start
 * of the resource, so each call must pass the data from its first byte. MHDR has to come before
 * the chunks that depend on the frame size, since it resets placement, framing and clips.
 */
#include "graphics/mng_decoder.h"

#include <zlib.h>

#include "foundation/text/str_prim.h"
#include "graphics/bitmap.h"
#include "graphics/image_object.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/pixel_format.h"
#include "graphics/png_decoder.h"
#include "graphics/rect.h"

namespace {

constexpr uint8_t MNG_SIGNATURE[8] = {138, 77, 78, 71, 13, 10, 26, 10};
constexpr uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Output frames hold 32-bit pixels with alpha.
constexpr int32_t FRAME_PIXEL_KIND = 1;
// Placement and clip values from the stream are kept within this distance of the origin, so that
// every rectangle sum below stays inside 32 bits.
constexpr int64_t COORDINATE_LIMIT = 1 << 24;

// Each byte is widened before its shift: a first byte of 128 or more, shifted by 24 as a plain
// int, would reach the sign bit.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// Takes 64 bits so that callers can pass the sum of two 32-bit values and have it cut back
// afterwards: 16777216 + 5 comes back as 16777216.
int32_t Clamp(int64_t value) {
  if (value > COORDINATE_LIMIT) return static_cast<int32_t>(COORDINATE_LIMIT);
  if (value < -COORDINATE_LIMIT) return static_cast<int32_t>(-COORDINATE_LIMIT);
  return static_cast<int32_t>(value);
}

// A signed 32-bit field, clamped.
int32_t Coordinate(const uint8_t* p) { return Clamp(static_cast<int32_t>(Be32(p))); }

// A rect from corner edges; an edge pair the wrong way round gives an empty rect.
void SetEdges(Rect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // A negative size never reaches Gfx_RectSet: left 50 with right 20 gives width 0, not -30.
  Gfx_RectSet(rect, left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0);
}

bool TypeIs(const uint8_t* type, const char* name) { return Str_MemCompare(type, name, 4) == 0; }

// Milliseconds of `ticks` at the stream's tick rate, truncated; 0 without a rate.
int32_t TicksToMs(uint32_t ticks, uint32_t perSecond) {
  if (perSecond == 0) return 0;
  // The product needs 64 bits, as 32-bit ticks times 1000 can pass 32 bits. One tick at 30 per
  // second gives 1000 / 30 = 33 ms; results beyond the signed 32-bit range stop at 0x7fffffff.
  const uint64_t ms = static_cast<uint64_t>(ticks) * 1000u / perSecond;
  return ms > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(ms);
}

// Puts the next image at the origin with the whole frame as its clip. It reads the frame size, so
// it must run after MHDR has stored it. The clip values go in the order left, right, top, bottom.
void ResetPlacement(MngDecoder* d) {
  d->placement = MngPlacement{0, 0, 0, d->frameWidth, 0, d->frameHeight};
}

// These defaults matter when a FRAM chunk sets a change flag but ends before the field itself:
// Img_MngApplyFram then takes a delay of 1 tick or a clip of the whole frame, not zeros.
void ResetFram(MngDecoder* d) {
  d->fram = MngFramFields{};
  d->fram.interframeDelay = 1;
  d->fram.clipRight = d->frameWidth;
  d->fram.clipBottom = d->frameHeight;
}

// Clears the handle as well, so a second call does nothing, and the JDAT test in Img_MngDecode can
// use a null subImage to tell that the image is already dealt with.
void FreeSubImage(MngDecoder* d) {
  if (d->subImage) Gfx_ImageFree(d->subImage);
  d->subImage = nullptr;
}

void DestroyPng(MngDecoder* d) {
  if (d->pngState) d->ops->constants.mng.pngOps->destroy(d->pngState);
  d->pngState = nullptr;
}

void DestroyJpeg(MngDecoder* d) {
  if (d->jpegState) d->ops->constants.mng.jpegOps->destroy(d->jpegState);
  d->jpegState = nullptr;
}

// The failed state is final: no case in Img_MngDecode leaves it, so later calls return the error
// again.
void Fail(MngDecoder* d) {
  d->state = MNG_STATE_FAILED;
  d->result = IMG_DECODE_ERROR;
}

// A temporary image for the embedded image, on the output image's format map.
int32_t CreateSubImage(MngDecoder* d) {
  // Only the format map pointer is taken from the locked object, and the image is unlocked again
  // before the new one is created.
  auto* object = static_cast<ImageObject*>(Mem_Lock(d->image));
  ImageFormatMap* map = object->formatMap;
  Mem_Unlock(d->image);
  d->subImage = Gfx_ImageCreate(map);
  return d->subImage != nullptr;
}

// The type and data of the chunk at the chunk position (complete, read by Img_MngReadChunk).
const uint8_t* ChunkType(const MngDecoder* d, const uint8_t* data) { return data + d->chunkPosition + 4; }
const uint8_t* ChunkData(const MngDecoder* d, const uint8_t* data) { return data + d->chunkPosition + 8; }
// The 12 bytes taken off are the length, type and CRC fields of 4 bytes each. A chunk at 8 whose
// next position is 48 holds 48 - 8 - 12 = 28 data bytes. It is valid only while nextPosition
// belongs to the chunk at chunkPosition.
int64_t ChunkLength(const MngDecoder* d) { return d->nextPosition - d->chunkPosition - 12; }

}  // namespace

int32_t Img_MngProbe(const uint8_t* data, int32_t available, int32_t total, int32_t /*maxWidth*/,
                     int32_t /*maxHeight*/, int32_t* width, int32_t* height) {
  // 24 bytes cover the signature (8), the first chunk's length and type (8), and its width and
  // height (8). MHDR and IHDR both begin with these two sizes, so the same offsets, 16 and 20,
  // serve both formats.
  if (available < 24) return Img_ShortProbeResult(available, total);
  const bool mng = Str_MemCompare(data, MNG_SIGNATURE, 8) == 0;
  if (!mng && Str_MemCompare(data, PNG_SIGNATURE, 8) != 0) return IMG_PROBE_NOT_THIS;
  // The top bit is masked off, so the signed value cannot be negative; the test below then turns
  // away a zero size.
  const int32_t w = static_cast<int32_t>(Be32(data + 16) & 0x7fffffffu);
  const int32_t h = static_cast<int32_t>(Be32(data + 20) & 0x7fffffffu);
  if (w <= 0 || h <= 0) return IMG_PROBE_NOT_THIS;
  // An MNG frame is allocated at this size: refuse what no frame may be (a PNG's own decoder judges
  // its size).
  if (mng && !Img_SizeAllowed(w, h)) return IMG_PROBE_NOT_THIS;
  *width = w;
  *height = h;
  return IMG_PROBE_OK;
}

void Img_MngInitFrameParams(MngFrameParams* params, int32_t frameWidth, int32_t frameHeight) {
  *params = MngFrameParams{1, 1, 0, frameWidth, 0, frameHeight};
}

MemHandle Img_MngCreate(ImageDecoderOps* ops) {
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(MngDecoder)));
  if (!handle) return nullptr;
  auto* d = static_cast<MngDecoder*>(Mem_Lock(handle));
  d->ops = ops;
  // A stream without TERM keeps this single iteration.
  d->iterationMax = 1;
  ResetPlacement(d);
  ResetFram(d);
  Img_MngInitFrameParams(&d->current, 0, 0);
  Img_MngInitFrameParams(&d->defaults, 0, 0);
  Mem_Unlock(handle);
  return handle;
}

// Can be called in the middle of an embedded image: the temporary image and whichever sub-decoder
// exists go first, while the state is still locked. The caller's image is not freed here.
void Img_MngDestroy(MemHandle state) {
  if (!state) return;
  auto* d = static_cast<MngDecoder*>(Mem_Lock(state));
  FreeSubImage(d);
  DestroyPng(d);
  DestroyJpeg(d);
  Mem_Unlock(state);
  Mem_FreeHandle(state);
}

int32_t Img_MngReadChunk(MngDecoder* d, const uint8_t* data, int32_t available, int32_t total) {
  // Set first so that the early returns for a short chunk report it; Fail replaces it when no more
  // bytes can come, that is, when available equals total.
  d->result = IMG_DECODE_NEED_DATA;
  const int64_t at = d->chunkPosition;
  if (at + 8 > available) {
    if (available == total) Fail(d);
    return 0;
  }
  const uint32_t length = Be32(data + at);
  // A PNG or MNG chunk length has at most 31 bits, so a set top bit marks broken data, not a chunk
  // to wait for.
  if (length & 0x80000000u) {
    Fail(d);
    return 0;
  }
  const int64_t end = at + static_cast<int64_t>(length) + 12;
  if (end > available) {
    if (available == total) Fail(d);
    return 0;
  }
  // The CRC covers the type and the data but not the length field, hence the start at +4 and the
  // length plus 4. The test on the chunk's end must come first, as it keeps this read and the
  // stored CRC inside the available bytes.
  const uLong crc = crc32(crc32(0, nullptr, 0), data + at + 4, static_cast<uInt>(length) + 4);
  if (crc != Be32(data + at + 8 + length)) {
    Fail(d);
    return 0;
  }
  d->nextPosition = end;
  d->result = IMG_DECODE_PROGRESS;
  return 1;
}

void Img_MngParseDefi(MngPlacement* placement, const uint8_t* data, int64_t length) {
  // Bytes 0-3 (object id, do-not-show, concrete) do not affect the frames.
  if (length < 2) return;
  // Position and clip are each taken only when complete. A chunk of 12 to 27 bytes sets the
  // position and leaves the clip as ResetPlacement made it.
  if (length >= 12) {
    placement->x = Coordinate(data + 4);
    placement->y = Coordinate(data + 8);
  }
  if (length >= 28) {
    placement->clipLeft = Coordinate(data + 12);
    placement->clipRight = Coordinate(data + 16);
    placement->clipTop = Coordinate(data + 20);
    placement->clipBottom = Coordinate(data + 24);
  }
}

// Reads as far as the chunk goes and leaves the remaining fields at what ResetFram gave them. For
// the bytes 2, 0, 1, 0, 0, 0, 0, 0, 0, 5 the mode is 2, the name is empty, only changeDelay is
// set, and the delay is 5 ticks.
void Img_MngParseFram(MngFramFields* f, const uint8_t* data, int64_t length) {
  if (length < 1) return;
  f->framingMode = data[0];
  if (length < 2) return;
  int64_t at = 1;
  while (at < length && data[at] != 0) ++at;
  if (at >= length) return;  // the subframe name runs past the chunk
  // Steps over the zero that ends the subframe name. The four flags follow it, and those the chunk
  // does not hold stay 0.
  ++at;
  int32_t* flags[4] = {&f->changeDelay, &f->changeTimeout, &f->changeClipping, &f->changeSync};
  for (int32_t i = 0; i < 4 && at < length; ++i) *flags[i] = data[at++];
  // Each field needs its own flag and every earlier one nonzero, and all its bytes.
  if (!f->changeDelay || at + 4 > length) return;
  f->interframeDelay = Be32(data + at);
  at += 4;
  if (!f->changeTimeout || at + 4 > length) return;
  at += 4;  // the timeout does not affect the frames
  if (!f->changeClipping || at + 17 > length) return;
  f->clipChangeType = data[at];
  f->clipLeft = Coordinate(data + at + 1);
  f->clipRight = Coordinate(data + at + 5);
  f->clipTop = Coordinate(data + at + 9);
  f->clipBottom = Coordinate(data + at + 13);
  // The sync id that may follow does not affect the frames either.
}

// A flag of 1 changes the current parameters until the next FRAM; a flag of 2 also stores the
// change in the defaults, from which the next FRAM starts. A framing mode has no such flag: any
// nonzero mode goes to both.
void Img_MngApplyFram(const MngFramFields* f, MngFrameParams* defaults, MngFrameParams* current) {
  if (f->framingMode > 0) current->framingMode = defaults->framingMode = f->framingMode;
  if (f->changeDelay > 0) {
    current->interframeDelay = f->interframeDelay;
    if (f->changeDelay == 2) defaults->interframeDelay = f->interframeDelay;
  }
  if (f->changeClipping > 0) {
    if (f->clipChangeType == 0) {
      current->clipLeft = f->clipLeft;
      current->clipRight = f->clipRight;
      current->clipTop = f->clipTop;
      current->clipBottom = f->clipBottom;
    } else {
      // The caller has just copied the defaults into current, so the deltas count from the default
      // edges. With a default right edge of 100 and a delta of -10 the clip ends at 90; if
      // changeClipping is 2, 90 becomes the default and the same delta next time gives 80.
      current->clipLeft = Clamp(static_cast<int64_t>(current->clipLeft) + f->clipLeft);
      current->clipRight = Clamp(static_cast<int64_t>(current->clipRight) + f->clipRight);
      current->clipTop = Clamp(static_cast<int64_t>(current->clipTop) + f->clipTop);
      current->clipBottom = Clamp(static_cast<int64_t>(current->clipBottom) + f->clipBottom);
    }
    if (f->changeClipping == 2) {
      defaults->clipLeft = current->clipLeft;
      defaults->clipRight = current->clipRight;
      defaults->clipTop = current->clipTop;
      defaults->clipBottom = current->clipBottom;
    }
  }
}

// Serves both plain PNG data, where no PLTE has been read and the palette step is skipped, and an
// embedded image, which gets the stream's palette. On failure no sub-decoder is left behind.
int32_t Img_MngStartPng(MngDecoder* d) {
  ImageDecoderOps* png = d->ops->constants.mng.pngOps;
  d->embeddedStart = d->chunkPosition;
  d->pngState = png->create(png);
  if (!d->pngState) return 0;
  if (d->paletteCount > 0) {
    auto* entries = static_cast<uint32_t*>(Mem_Alloc(d->paletteCount * 4));
    if (!entries) {
      DestroyPng(d);
      return 0;
    }
    for (int32_t i = 0; i < d->paletteCount; ++i) {
      // Entries past the end of the tRNS data are opaque. With one alpha of 0, a red entry 0
      // becomes 0x00FF0000 and a red entry 1 becomes 0xFFFF0000.
      const uint32_t alpha = i < d->alphaCount ? d->alphas[i] : 255;
      entries[i] = alpha << 24 | static_cast<uint32_t>(d->paletteRed[i]) << 16 |
                   static_cast<uint32_t>(d->paletteGreen[i]) << 8 | d->paletteBlue[i];
    }
    Img_PngSetUserPalette(d->pngState, entries, d->paletteCount);
    // The array lives only until here, so the PNG decoder must have taken what it needs during the
    // call above.
    Mem_Free(entries);
  }
  return 1;
}

// Expects a chunk that Img_MngReadChunk has just accepted. It reports failure through the state
// alone, and the loop in Img_MngDecode then ends in its default case.
void Img_MngHandleChunk(MngDecoder* d, const uint8_t* data) {
  const uint8_t* type = ChunkType(d, data);
  const uint8_t* body = ChunkData(d, data);
  const int64_t length = ChunkLength(d);
  if (TypeIs(type, "IHDR")) {
    // The chunk position stays on the IHDR: the embedded PNG's state feeds it first.
    if (!CreateSubImage(d)) {
      Fail(d);
      return;
    }
    if (!Img_MngStartPng(d)) {
      FreeSubImage(d);
      Fail(d);
      return;
    }
    // The embedded image starts at its IHDR chunk, with no PNG signature in front of it.
    Img_PngSetNoSignature(d->pngState);
    d->state = MNG_STATE_EMBEDDED_PNG;
    return;
  }
  // Moved on before the chunk is handled, so that each early return below still leaves the
  // position at the next chunk. type, body and length were taken from the old position above.
  d->chunkPosition = d->nextPosition;
  if (TypeIs(type, "MHDR")) {
    if (length >= 12) {
      const uint32_t w = Be32(body), h = Be32(body + 4);
      // The unsigned sizes are judged before they are cast to signed fields. The resets below use
      // the new size and so have to follow it.
      if (!Img_SizeAllowed(w, h)) {
        Fail(d);
        return;
      }
      d->frameWidth = static_cast<int32_t>(w);
      d->frameHeight = static_cast<int32_t>(h);
      d->ticksPerSecond = Be32(body + 8);
    }
    ResetPlacement(d);
    ResetFram(d);
    Img_MngInitFrameParams(&d->current, d->frameWidth, d->frameHeight);
    Img_MngInitFrameParams(&d->defaults, d->frameWidth, d->frameHeight);
  } else if (TypeIs(type, "MEND")) {
    // Needs d->image, which Img_MngDecode sets on each call. The loop then goes round once more
    // and stops in the finished state.
    Img_MngFinish(d);
    d->state = MNG_STATE_FINISHED;
    d->result = IMG_DECODE_DONE;
  } else if (TypeIs(type, "TERM")) {
    if (length < 1) return;
    d->termAction = body[0];
    // An action above 3 is stored but its delay and count are ignored, and Img_MngFinish then
    // gives a loop count of 1.
    if (d->termAction > 3) return;
    if (d->termAction == 3 && length >= 10) {
      if (body[1] > 2) return;
      d->termDelay = Be32(body + 2);
      d->iterationMax = Be32(body + 6);
    }
  } else if (TypeIs(type, "BACK")) {
    // A short BACK chunk leaves black and not mandatory, which Img_MngComposeLayer treats as a
    // transparent background.
    d->backRed = d->backGreen = d->backBlue = 0;
    d->backMandatory = 0;
    if (length >= 6) {
      d->backRed = Be16(body);
      d->backGreen = Be16(body + 2);
      d->backBlue = Be16(body + 4);
    }
    if (length >= 7) d->backMandatory = body[6];
  } else if (TypeIs(type, "DEFI")) {
    ResetPlacement(d);
    Img_MngParseDefi(&d->placement, body, length);
  } else if (TypeIs(type, "FRAM")) {
    // Even an empty FRAM has an effect: the zero count makes the next layer start a new frame, and
    // the current parameters fall back to the defaults.
    d->layersInFrame = 0;
    ResetFram(d);
    Img_MngParseFram(&d->fram, body, length);
    d->current = d->defaults;
    Img_MngApplyFram(&d->fram, &d->defaults, &d->current);
  } else if (TypeIs(type, "PLTE")) {
    const int64_t entries = length / 3;
    // An oversized palette is ignored and the earlier one stays in use. The arrays hold 256
    // entries.
    if (entries > 256) return;
    d->paletteCount = static_cast<int32_t>(entries);
    for (int32_t i = 0; i < d->paletteCount; ++i) {
      d->paletteRed[i] = body[3 * i];
      d->paletteGreen[i] = body[3 * i + 1];
      d->paletteBlue[i] = body[3 * i + 2];
    }
  } else if (TypeIs(type, "tRNS")) {
    d->alphaCount = static_cast<int32_t>(length < 256 ? length : 256);
    Str_MemCopy(d->alphas, body, d->alphaCount);
  } else if (TypeIs(type, "JHDR")) {
    // The JHDR fields are not used: the JPEG data says its own size.
    ImageDecoderOps* jpeg = d->ops->constants.mng.jpegOps;
    if (!CreateSubImage(d) || !(d->jpegState = jpeg->create(jpeg))) {
      FreeSubImage(d);
      Fail(d);
      return;
    }
    // Composed into 32-bit frames: the JPEG decoder writes 32-bit pixels whatever its record asks.
    Img_JpegSetOutputFormat(d->jpegState, PIXFMT_XRGB8888);
    d->state = MNG_STATE_EMBEDDED_JNG;
  }
  // Any other chunk is passed over, the chunks of an embedded image that was given up too.
}

// The layer is cut by the frame, the placement clip and the frame clip. A 50x50 image at x -10, y
// 40 in a 100x80 frame with full clips is drawn at 0, 40 with size 40x40. A null source gives an
// empty rect, so just the background work is done.
void Img_MngComposeLayer(MngDecoder* d, Bitmap* source, int32_t frame, int32_t newFrame) {
  Rect whole, placed, placementClip, frameClip, layerClip, backgroundArea, drawn;
  Gfx_RectSet(&whole, 0, 0, d->frameWidth, d->frameHeight);
  Gfx_RectSet(&placed, d->placement.x, d->placement.y, source ? source->width : 0, source ? source->height : 0);
  SetEdges(&placementClip, d->placement.clipLeft, d->placement.clipTop, d->placement.clipRight,
           d->placement.clipBottom);
  SetEdges(&frameClip, d->current.clipLeft, d->current.clipTop, d->current.clipRight, d->current.clipBottom);
  Gfx_RectIntersect(&placementClip, &frameClip, &layerClip);
  Gfx_RectIntersect(&whole, &frameClip, &backgroundArea);
  Gfx_RectIntersect(&whole, &placed, &drawn);
  Gfx_RectIntersect(&drawn, &layerClip, &drawn);

  const int32_t mode = d->current.framingMode;
  // The first frame has no predecessor and so takes the background in any mode. Mode 3 takes it
  // for each layer, mode 4 only for the first layer of a frame.
  const bool background = (newFrame && frame == 0) || mode == 3 || (mode == 4 && newFrame);
  // Modes 1 and 2 start a new frame from the previous one; later layers of modes 2 and 4 draw over
  // the frame as it stands.
  if (!background && newFrame && frame > 0 && (mode == 1 || mode == 2)) Gfx_ImageCopyFrame(d->image, frame - 1, frame);

  Bitmap* target = Gfx_ImageLockFrame(d->image, frame);
  if (!target) return;
  if (background) {
    // A fresh frame is transparent where the clipped background does not reach.
    if (newFrame) Gfx_BitmapClearRect(target, &whole);
    if (d->backMandatory) {
      // The high byte of each 16-bit sample is kept, so 0x80FF becomes 0x80, and the alpha is
      // full.
      const uint32_t colour = 0xFF000000u | (d->backRed >> 8) << 16 | (d->backGreen >> 8) << 8 | (d->backBlue >> 8);
      Gfx_BitmapFillRect(target, &backgroundArea, colour);
    } else {
      Gfx_BitmapClearRect(target, &backgroundArea);
    }
  }
  if (source && !Gfx_RectIsEmpty(&drawn)) {
    // The source offset is what was cut off at the left and top. In the case of an image placed at
    // x -10 and drawn from 0, copying starts at source column 0 - (-10) = 10.
    Gfx_BitmapCopyMasked(source, drawn.x - placed.x, drawn.y - placed.y, target, &drawn);
  }
  Gfx_ImageUnlockFrame(d->image, frame);
}

int32_t Img_MngEmitFrame(MngDecoder* d) {
  int32_t newFrame = 0;
  if (d->framesProduced == 0) {
    if (!Gfx_ImageAllocFirstByKind(d->image, FRAME_PIXEL_KIND, d->frameWidth, d->frameHeight)) return 0;
    // The odd modes, 1 and 3, give each layer its own frame; the even modes start one only for the
    // first layer after a FRAM. Three layers after one FRAM thus make three frames in mode 1 but a
    // single frame in mode 2.
    newFrame = 1;
  } else if (d->layersInFrame == 0 || (d->current.framingMode & 1)) {
    if (!Gfx_ImageAllocFrameByKind(d->image, FRAME_PIXEL_KIND, d->framesProduced)) return 0;
    newFrame = 1;
  }
  // Counted before composing, so last is the new frame when one was allocated and the existing
  // last frame otherwise.
  d->framesProduced += newFrame;
  const int32_t last = d->framesProduced - 1;
  Bitmap* source = d->subImage ? Gfx_ImageLockFrame(d->subImage, 0) : nullptr;
  Img_MngComposeLayer(d, source, last, newFrame);
  if (source) Gfx_ImageUnlockFrame(d->subImage, 0);
  ++d->layersInFrame;
  Bitmap* target = Gfx_ImageLockFrame(d->image, last);
  if (!target) return 0;
  // The composed frame is complete at once, so all its rows are marked as decoded. Later layers of
  // the same frame come through here again and set the delay anew.
  target->bandFirstRow = 0;
  target->decodedRows = target->bandRows = d->frameHeight;
  target->flags |= BITMAP_DERIVED;
  target->frameDelay = TicksToMs(d->current.interframeDelay, d->ticksPerSecond);
  Gfx_ImageUnlockFrame(d->image, last);
  d->result = IMG_DECODE_FRAME;
  return 1;
}

void Img_MngFinish(MngDecoder* d) {
  auto* object = static_cast<ImageObject*>(Mem_Lock(d->image));
  if (d->termAction == 3 && d->iterationMax != 0) {
    // A count of 0x7fffffff becomes 0, which the cap below treats as more than any limit; larger
    // counts stop at 0x7fffffff. With a cap of 3, counts of 5 and 0x7fffffff both end as 3, while
    // a cap of -1 changes nothing.
    int32_t loops = d->iterationMax == 0x7fffffffu ? 0
                    : d->iterationMax > 0x7fffffffu ? 0x7fffffff
                                                     : static_cast<int32_t>(d->iterationMax);
    const int32_t most = object->formatMap ? object->formatMap->maxLoopCount : -1;
    if (most != -1 && (loops == 0 || loops > most)) loops = most;
    object->loopCount = loops;
  } else {
    object->loopCount = 1;
  }
  object->width = d->frameWidth;
  object->height = d->frameHeight;
  Mem_Unlock(d->image);
  if (d->ticksPerSecond != 0 && d->framesProduced > 0) {
    Bitmap* last = Gfx_ImageLockFrame(d->image, d->framesProduced - 1);
    if (last) {
      // The TERM delay lengthens the last frame: 40 ms plus a delay of 500 ms makes 540. Both
      // parts can be as large as 0x7fffffff, hence the 64-bit sum.
      const int64_t delay = static_cast<int64_t>(last->frameDelay) + TicksToMs(d->termDelay, d->ticksPerSecond);
      last->frameDelay = delay > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(delay);
      Gfx_ImageUnlockFrame(d->image, d->framesProduced - 1);
    }
  }
}

// Runs states until one clears running. A state change alone does not end the call, so many chunks
// can pass in one call, but it returns after each composed frame so that the caller sees that
// result.
int32_t Img_MngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t /*maxWidth*/, int32_t /*maxHeight*/) {
  auto* d = static_cast<MngDecoder*>(Mem_Lock(state));
  d->image = image;
  d->result = IMG_DECODE_PROGRESS;
  ImageDecoderOps* png = d->ops->constants.mng.pngOps;
  ImageDecoderOps* jpeg = d->ops->constants.mng.jpegOps;
  bool running = true;
  while (running) {
    switch (d->state) {
      case MNG_STATE_SIGNATURE:
        if (available < 8) {
          d->result = IMG_DECODE_NEED_DATA;
          if (available == total) Fail(d);
          running = false;
        } else if (Str_MemCompare(data, MNG_SIGNATURE, 8) == 0) {
          d->chunkPosition = 8;
          d->state = MNG_STATE_CHUNKS;
        } else if (Str_MemCompare(data, PNG_SIGNATURE, 8) == 0) {
          if (Img_MngStartPng(d)) {
            d->state = MNG_STATE_PLAIN_PNG;
          } else {
            Fail(d);
          }
        } else {
          Fail(d);
        }
        break;
      case MNG_STATE_PLAIN_PNG:
        // The PNG decoder works on the caller's image and data directly, and its result is
        // returned unchanged; no frame is composed.
        d->result = png->decode(d->pngState, image, data, available, total, -1, -1);
        running = false;
        break;
      case MNG_STATE_CHUNKS:
        if (!Img_MngReadChunk(d, data, available, total)) {
          running = false;
          break;
        }
        Img_MngHandleChunk(d, data);
        break;
      case MNG_STATE_EMBEDDED_PNG: {
        if (!Img_MngReadChunk(d, data, available, total)) {
          running = false;
          break;
        }
        // The PNG decoder gets everything from the IHDR to the end of the current chunk, so its
        // input grows with each chunk. The total is passed as -1, since the full length is not
        // known before IEND.
        const int32_t rc = png->decode(d->pngState, d->subImage, data + d->embeddedStart,
                                       static_cast<int32_t>(d->nextPosition - d->embeddedStart), -1, -1, -1);
        if (rc == IMG_DECODE_MORE) {
          // The PNG decoder's window ended inside this chunk: it is fed again on the next call.
          d->result = IMG_DECODE_MORE;
          running = false;
          break;
        }
        // Must be read before chunkPosition moves, because ChunkType looks at the chunk there.
        const bool end = TypeIs(ChunkType(d, data), "IEND");
        d->chunkPosition = d->nextPosition;
        if (end && !Img_MngEmitFrame(d)) Fail(d);
        // An error inside the embedded PNG gives up that image alone: the state goes back to plain
        // chunk reading and the stream continues. Only a failed state, such as after a frame that
        // could not be made, is kept.
        if (rc == IMG_DECODE_ERROR || end) {
          DestroyPng(d);
          FreeSubImage(d);
          if (d->state != MNG_STATE_FAILED) d->state = MNG_STATE_CHUNKS;
          running = false;
        }
        break;
      }
      case MNG_STATE_EMBEDDED_JNG: {
        if (!Img_MngReadChunk(d, data, available, total)) {
          running = false;
          break;
        }
        const uint8_t* type = ChunkType(d, data);
        // chunkPosition stays on the JDAT while its data is decoded. Once that is over subImage is
        // null, so a further JDAT of the same image is passed over.
        if (TypeIs(type, "JDAT") && d->subImage) {
          d->state = MNG_STATE_JPEG_DATA;
          break;
        }
        if (TypeIs(type, "IEND")) {
          // A JNG without image data leaves nothing behind.
          DestroyJpeg(d);
          FreeSubImage(d);
          d->state = MNG_STATE_CHUNKS;
        }
        d->chunkPosition = d->nextPosition;
        break;
      }
      case MNG_STATE_JPEG_DATA: {
        // No chunk is read in this state: both positions still describe the JDAT accepted earlier,
        // even when decoding takes several calls. Its data is handed over as a complete resource,
        // with available equal to total.
        const int32_t length = static_cast<int32_t>(ChunkLength(d));
        const int32_t rc = jpeg->decode(d->jpegState, d->subImage, ChunkData(d, data), length, length, -1, -1);
        // An even result leaves the state and position alone, so the next call offers the same
        // JDAT data again. The odd ones, the error among them, end the image.
        if (!(rc & 1)) {
          running = false;
          break;
        }
        if (rc != IMG_DECODE_ERROR && !Img_MngEmitFrame(d)) Fail(d);
        DestroyJpeg(d);
        FreeSubImage(d);
        d->chunkPosition = d->nextPosition;
        if (d->state != MNG_STATE_FAILED) d->state = MNG_STATE_EMBEDDED_JNG;
        running = false;
        break;
      }
      case MNG_STATE_FINISHED:
        d->result = IMG_DECODE_DONE;
        running = false;
        break;
      default:
        d->result = IMG_DECODE_ERROR;
        running = false;
        break;
    }
  }
  const int32_t result = d->result;
  Mem_Unlock(state);
  return result;
}

// Only the addresses of the two records are stored, and decoders use them until they are
// destroyed, so both must stay in place that long.
void Img_InitMngOps(ImageDecoderOps* record, ImageDecoderOps* pngRecord, ImageDecoderOps* jpegRecord) {
  *record = ImageDecoderOps{
      .probe = Img_MngProbe,
      .create = Img_MngCreate,
      .destroy = Img_MngDestroy,
      .decode = Img_MngDecode,
      .setRegion = Img_NoRegion,
      .releaseFrame = Img_ReleaseFrame,
      .constants = {.mng = {.pngOps = pngRecord, .jpegOps = jpegRecord}},
  };
}
