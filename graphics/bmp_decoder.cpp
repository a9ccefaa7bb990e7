/*
 * Turns an uncompressed BMP that may arrive in pieces into one frame of 32-bit pixels.
 * Img_BmpDecode stores the call's data limits in the state and runs BmpSteps, which goes from file
 * header to info header, palette and pixel rows. When bytes run short it returns, leaving step,
 * position, column and row for the next call. The row wrappers all pass through Img_DibRows, which
 * writes into the frame that step 1 allocated. Img_DibEndCall then records the rows touched and
 * the final step. Offsets count from the start of the resource, so each call must pass data from
 * there.
 */
#include "graphics/bmp_decoder.h"

#include "graphics/image_object.h"

namespace {


// 1 when n bytes from the read position have arrived.
bool Have(const BmpDecoder* d, int64_t n) { return d->position + n <= d->end; }

// Equal sizes return the value itself, so an unscaled bitmap never goes through the coordinate
// mapping.
int32_t MapUnlessSame(int32_t value, int32_t fitted, int32_t full) {
  return fitted == full ? value : Img_MapCoordinate(value, fitted, full);
}

}  // namespace

// Accepts 2, 16 and 32 bits as well, although BmpSteps later takes just 1, 4, 8 and 24. The depth
// is stored only when both checks pass.
int32_t Img_DibCheckHeader(BmpDecoder* d, const uint8_t* info) {
  const int32_t depth = static_cast<int32_t>(Img_DibLe16(info + 14));
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    return IMG_DECODE_ERROR;
  }
  if (Img_DibLe32(info + 16) != 0) return IMG_DECODE_ERROR;
  d->bitsPerPixel = depth;
  return 1;
}

// Waits until the whole table is there, so a short call changes nothing and can be repeated: 16
// entries need 64 bytes. The fourth byte of an entry is ignored and alpha is set to 255.
int32_t Img_DibReadPalette(BmpDecoder* d, const uint8_t* data) {
  if (!Have(d, static_cast<int64_t>(d->paletteSize) * 4)) return Img_EndOfDataResult(d->whole);
  const uint8_t* p = data + d->position;
  for (int32_t i = 0; i < d->paletteSize; ++i, p += 4) {
    d->palette[i] = 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
  d->position += static_cast<int64_t>(d->paletteSize) * 4;
  return 1;
}

// A column above 0 means the current row is partly read, so its frame row counts as touched; at
// column 0 the last finished row decides. Unscaled, row 3 gives 3 at column 0 and 4 further along.
int32_t Img_DibRowsTouched(const BmpDecoder* d, int32_t fittedHeight) {
  if (d->row >= d->height) return fittedHeight;
  if (d->column > 0) return MapUnlessSame(d->row, fittedHeight, d->height) + 1;
  return d->row > 0 ? MapUnlessSame(d->row - 1, fittedHeight, d->height) + 1 : 0;
}

// Resumes at the saved row and column. When the bitmap is shrunk, the first source row and column
// that map to a frame pixel supply it and later ones are dropped; nothing is averaged.
int32_t Img_DibRows(BmpDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels, int32_t depth) {
  const int32_t bits = depth == IMG_DIB_MASK_DEPTH ? 1 : depth;
  const int64_t width = d->width;
  const int64_t dataBytes = (width * bits + 7) / 8;
  // Stored rows are padded to 4 bytes: 5 pixels of 24 bits have 15 data bytes in a row of 16. The
  // saved column counts the padding too.
  const int64_t rowBytes = (width * bits + 31) / 32 * 4;
  const int32_t pixelBytes = bits >= 24 ? bits / 8 : 1;
  const int32_t fw = frame->width, fh = frame->height;
  // The pixel offset comes from the file and may lie past the data received; the window must not
  // start beyond its end.
  if (d->position > d->end) return Img_EndOfDataResult(d->whole);
  LdrByteWindow window{data + d->position, data + d->end, d->whole};
  int32_t result = 1;
  while (d->row < d->height) {
    const int32_t y = d->row;
    const int32_t frameRow = MapUnlessSame(y, fh, d->height);
    // Comparing with the previous row alone relies on the mapping never going backwards.
    const bool skipRow = y > 0 && MapUnlessSame(y - 1, fh, d->height) == frameRow;
    auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<int64_t>(fh - 1 - frameRow) * frame->stride);
    // Writes source column x where it lands, once per frame column.
    auto put = [&](int64_t x, uint32_t value, bool clear) {
      const int32_t column = static_cast<int32_t>(x);
      const int32_t fx = MapUnlessSame(column, fw, d->width);
      if (column > 0 && MapUnlessSame(column - 1, fw, d->width) == fx) return;
      if (fx >= fw) return;
      if (clear) {
        out[fx] = 0;
      } else {
        out[fx] = value;
      }
    };
    while (d->column < rowBytes) {
      const int64_t left = window.end - window.position;
      if (skipRow || d->column >= dataBytes) {
        // Padding and rows that land on a frame row already written are passed over whole.
        const int64_t skip = rowBytes - d->column;
        // Takes what is there and keeps column exact, so a skip cut short goes on from the same
        // byte in the next call.
        const int64_t take = skip < left ? skip : left;
        window.position += take;
        d->column += static_cast<int32_t>(take);
        if (take < skip) {
          result = Img_EndOfDataResult(d->whole);
          break;
        }
        continue;
      }
      // A pixel is read whole or not at all: with 2 bytes left of a 24-bit pixel neither is
      // consumed, and the next call starts at its first byte.
      if (left < pixelBytes) {
        result = Img_EndOfDataResult(d->whole);
        break;
      }
      uint8_t b[4] = {0, 0, 0, 0};
      for (int32_t i = 0; i < pixelBytes; ++i) Ldr_ReadByte(&window, &b[i]);
      const int64_t at = d->column;
      d->column += pixelBytes;
      switch (depth) {
        case 1:
        case IMG_DIB_MASK_DEPTH:
          // The width test drops the unused low bits of the last byte: 10 pixels take byte 0 and
          // the top two bits of byte 1.
          for (int32_t bit = 0; bit < 8 && at * 8 + bit < width; ++bit) {
            const int32_t v = (b[0] >> (7 - bit)) & 1;
            if (depth == 1) {
              put(at * 8 + bit, d->palette[v], false);
            } else if (v) {
              // A 0 bit leaves the frame's pixel alone, so the colour rows must be written before
              // the mask rows.
              put(at * 8 + bit, 0, true);
            }
          }
          break;
        case 4:
          // The high half of the byte is the left pixel; with an odd width the last low half is
          // unused.
          put(at * 2, d->palette[b[0] >> 4], false);
          if (at * 2 + 1 < width) put(at * 2 + 1, d->palette[b[0] & 15], false);
          break;
        case 8: put(at, d->palette[b[0]], false); break;
        case 24:
          put(at / 3, 0xFF000000u | static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[0], false);
          break;
        default:
          // The fourth byte is kept as alpha here, whereas 24-bit pixels get 255.
          put(at / 4, static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[2]) << 16 |
                          static_cast<uint32_t>(b[1]) << 8 | b[0], false);
          break;
      }
    }
    if (result != 1) break;
    d->column = 0;
    ++d->row;
  }
  // Stored on success and on shortage alike, so that position agrees with column and row when
  // reading resumes.
  d->position = window.position - data;
  return result;
}

int32_t Img_BmpRows1(BmpDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(d, data, frame, pixels, 1);
}
int32_t Img_BmpRows4(BmpDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(d, data, frame, pixels, 4);
}
int32_t Img_BmpRows8(BmpDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(d, data, frame, pixels, 8);
}
int32_t Img_BmpRows24(BmpDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(d, data, frame, pixels, 24);
}

// The height field ends at byte 26, hence the minimum. With less data, a wrong first or second
// byte already settles the answer. The size given back is the fitted one.
int32_t Img_BmpProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height) {
  if (available < 26) {
    if (available >= 1 && data[0] != 'B') return IMG_PROBE_NOT_THIS;
    if (available >= 2 && data[1] != 'M') return IMG_PROBE_NOT_THIS;
    return Img_ShortProbeResult(available, total);
  }
  if (data[0] != 'B' || data[1] != 'M') return IMG_PROBE_NOT_THIS;
  int32_t w = static_cast<int32_t>(Img_DibLe32(data + 18)), h = static_cast<int32_t>(Img_DibLe32(data + 22));
  Gfx_FitSize(&w, &h, maxWidth, maxHeight);
  *width = w;
  *height = h;
  return IMG_PROBE_OK;
}

MemHandle Img_BmpCreate(ImageDecoderOps* ops) {
  // Img_DibInit leaves step, position, column, row, failed and the palette untouched; they rely on
  // this zeroed memory.
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(BmpDecoder)));
  if (!handle) return nullptr;
  Img_DibInit(static_cast<BmpDecoder*>(Mem_Lock(handle)), ops);
  Mem_Unlock(handle);
  return handle;
}

void Img_DibInit(BmpDecoder* d, ImageDecoderOps* ops) {
  d->ops = ops;
  d->width = d->height = -1;
  d->maxWidth = d->maxHeight = -2;
  d->bitsPerPixel = 8;
  d->paletteSize = 256;
}

int32_t Img_DibAllocFrame(BmpDecoder* d, int32_t kind) {
  int32_t fw = d->width, fh = d->height;
  Gfx_FitSize(&fw, &fh, d->maxWidth, d->maxHeight);
  if (!Gfx_ImageAllocFirstByKind(d->image, kind, fw, fh)) return 0;
  auto* object = static_cast<ImageObject*>(Mem_Lock(d->image));
  object->loopCount = IMAGE_LOOP_NOT_ANIMATED;
  object->frame0.decodedRows = object->frame0.bandFirstRow = object->frame0.bandRows = 0;
  Mem_Unlock(d->image);
  return 1;
}

namespace {

// A case moves the step on only when it succeeds, so a call that runs short repeats the same case
// next time.
int32_t BmpSteps(BmpDecoder* d, const uint8_t* data) {
  for (;;) {
    switch (d->step) {
      case 0:
        if (!Have(d, 14)) return Img_EndOfDataResult(d->whole);
        if (data[0] != 'B' || data[1] != 'M') return IMG_DECODE_ERROR;
        d->dataOffset = Img_DibLe32(data + 10);
        d->position = 14;
        d->step = 1;
        break;
      case 1: {
        // With position at 14 this waits for 28 bytes, enough for the size, width and height
        // fields, so the frame can be allocated before the rest of the header arrives.
        if (!Have(d, 14)) return Img_EndOfDataResult(d->whole);
        const uint8_t* info = data + 14;
        d->headerSize = Img_DibLe32(info);
        const int32_t w = static_cast<int32_t>(Img_DibLe32(info + 4)), h = static_cast<int32_t>(Img_DibLe32(info + 8));
        if (d->headerSize < 40 || !Img_SizeAllowed(w, h)) return IMG_DECODE_ERROR;
        d->width = w;
        d->height = h;
        if (!Img_DibAllocFrame(d, 0)) return IMG_DECODE_ERROR;
        d->position = 28;
        d->step = 2;
        break;
      }
      case 2: {
        // From position 28 this completes 54 bytes: the file header and 40 bytes of info header.
        if (!Have(d, 26)) return Img_EndOfDataResult(d->whole);
        const uint8_t* info = data + 14;
        if (Img_DibCheckHeader(d, info) != 1) return IMG_DECODE_ERROR;
        const uint32_t used = Img_DibLe32(info + 32);
        // A colour count of 0 means a full table up to 8 bits, so 4 bits give 16 entries; from 16
        // bits up it means no table.
        const int64_t size = d->bitsPerPixel >= 16 || used != 0 ? static_cast<int64_t>(used) : 1 << d->bitsPerPixel;
        if (size > 256) return IMG_DECODE_ERROR;
        d->paletteSize = static_cast<int32_t>(size);
        // The palette follows the info header, whatever its version's length.
        d->position = 14 + d->headerSize;
        d->step = d->bitsPerPixel <= 8 ? 3 : 4;
        break;
      }
      case 3: {
        const int32_t rc = Img_DibReadPalette(d, data);
        if (rc != 1) return rc;
        d->step = 4;
        break;
      }
      case 4: {
        const int32_t depth = d->bitsPerPixel;
        if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return IMG_DECODE_ERROR;
        // Bytes between the palette and the pixel data are passed over by jumping to the file
        // header's offset.
        d->position = d->dataOffset;
        d->step = depth == 1 ? 5 : depth == 4 ? 6 : depth == 8 ? 7 : 8;
        break;
      }
      default:
        return Img_DibRunRows(d, d,
                              d->step == 5   ? Img_BmpRows1
                              : d->step == 6 ? Img_BmpRows4
                              : d->step == 7 ? Img_BmpRows8
                                             : Img_BmpRows24,
                              data);
    }
  }
}

}  // namespace

int32_t Img_BmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight) {
  auto* d = static_cast<BmpDecoder*>(Mem_Lock(state));
  // A finished decoder repeats its outcome without touching the image. Success is now
  // IMG_DECODE_DONE, where the finishing call answered IMG_DECODE_DONE_FRAME.
  if (d->step == 9) {
    const int32_t failed = d->failed;
    Mem_Unlock(state);
    return failed ? IMG_DECODE_ERROR : IMG_DECODE_DONE;
  }
  d->image = image;
  d->end = available;
  d->whole = available == total;
  Img_TakeMaxSize(&d->maxWidth, &d->maxHeight, maxWidth, maxHeight);
  int32_t result = BmpSteps(d, data);
  // The frame exists from step 2 on, because step 1 advances only after allocating it.
  result = Img_DibEndCall(d, result, 9, d->step >= 2, result == IMG_DECODE_DONE);
  Mem_Unlock(state);
  return result;
}

int32_t Img_DibEndCall(BmpDecoder* d, int32_t result, int32_t doneStep, int32_t framed, int32_t wholeBand) {
  // Must be read before step is overwritten: a doneStep of 9 would pass for started rows even
  // after an error in the headers.
  const int32_t rowsStarted = d->step >= 5;
  if (result & 1) d->step = doneStep;
  if (result == IMG_DECODE_ERROR) d->failed = 1;
  if (result == IMG_DECODE_DONE) result = IMG_DECODE_DONE_FRAME;
  if (!framed || Gfx_ImagePeekFrameCount(d->image) != 1) return result;
  Bitmap* frame = Gfx_ImageLockFrame(d->image, 0);
  if (frame && (frame->flags & BITMAP_STORE_MASK)) {
    const int32_t touched = wholeBand ? frame->height : rowsStarted ? Img_DibRowsTouched(d, frame->height) : 0;
    // Rows fill from the bottom, so 30 touched rows of 100 make a band that starts at row 70.
    frame->bandFirstRow = frame->height - touched;
    frame->bandRows = touched;
    if (result == IMG_DECODE_DONE_FRAME) frame->decodedRows = frame->height;
    if (result != IMG_DECODE_NEED_DATA) frame->flags |= BITMAP_DERIVED;
  }
  Gfx_ImageUnlockFrame(d->image, 0);
  return result;
}

void Img_InitBmpOps(ImageDecoderOps* record) {
  *record = ImageDecoderOps{
      .probe = Img_BmpProbe,
      .create = Img_BmpCreate,
      .destroy = Img_FreeHandle,
      .decode = Img_BmpDecode,
      .setRegion = Img_NoRegion,
      .releaseFrame = Img_ReleaseFrame,
      .constants = {},
  };
}
