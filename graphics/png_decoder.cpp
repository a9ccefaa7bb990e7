/*
 * Turns PNG bytes into frame 0 of an image object through libpng's progressive reader, and sizes
 * an image from its first bytes. A decode call feeds at most one window of new data from where the
 * last call stopped; libpng calls back with the header, which sets the transforms and allocates
 * the frame, then with rows, then at the end. The callbacks and the decode call share the state
 * block, whose frame pointers are valid while that call runs. An error in libpng jumps back to the
 * feed, which destroys the reader. A user palette must be set before data is fed.
 */
#include "graphics/png_decoder.h"

#include <zlib.h>

#include "foundation/text/str_prim.h"
#include "graphics/image_object.h"
#include "graphics/pixel_format.h"

// Everything here that libpng can jump out of (the feed and its callbacks, reader creation) holds
// no object with a destructor: a jump skips destructors.

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// Frame 0 is ARGB (pixel kind 1).
constexpr int32_t PNG_PIXEL_KIND = 1;

// The bytes are widened to unsigned before the shift, since a promoted int shifted by 24 would
// reach the sign bit for bytes of 128 and up. Bytes 0, 0, 1, 0 give 256.
uint32_t ReadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// libpng's allocations are fixed blocks of the engine heap.
png_voidp PngAlloc(png_structp, png_alloc_size_t size) {
  // Mem_Alloc takes a signed 32-bit size, so a larger request would turn negative in the cast.
  // libpng treats the null as out of memory.
  if (size > static_cast<png_alloc_size_t>(INT32_MAX)) return nullptr;
  return Mem_Alloc(static_cast<int32_t>(size));
}

void PngFree(png_structp, png_voidp address) {
  if (address) Mem_Free(address);
}

// A warning does not stop libpng, so it is dropped and decoding goes on. Without a handler libpng
// would print it to stderr.
void PngWarning(png_structp, png_const_charp) {}

// libpng's error function: it never returns. Reader creation in this libpng returns null on failure
// and leaves nothing to free, so the exit only jumps back to the decoder.
[[noreturn]] void Img_PngErrorExit(png_structp reader, png_const_charp) {
  // The error pointer is the decoder itself, and the jump lands in the setjmp armed last on it, in
  // Img_PngCreateReader or Img_PngFeed. A libpng call that can fail therefore belongs inside one
  // of those two.
  auto* decoder = static_cast<PngDecoder*>(png_get_error_ptr(reader));
  longjmp(decoder->jump, 1);
}

// A frame word 0xAARRGGBB stored as libpng's bytes: 255 - alpha, red, green, blue.
inline void WordToBytes(uint32_t word, uint8_t* bytes) {
  // The opaque word 0xFF102030 becomes 0, 16, 32, 48; the cleared word 0 becomes 255, 0, 0, 0.
  bytes[0] = static_cast<uint8_t>(255 - (word >> 24));
  bytes[1] = static_cast<uint8_t>(word >> 16);
  bytes[2] = static_cast<uint8_t>(word >> 8);
  bytes[3] = static_cast<uint8_t>(word);
}

// The exact inverse of WordToBytes, so a pixel that libpng leaves alone when it combines rows
// survives the round trip unchanged.
inline uint32_t BytesToWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(255 - bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void AlphaStep(png_structp reader) {
  // Together the two calls make libpng deliver alpha first and inverted, 0 for opaque, which is
  // the layout of WordToBytes.
  png_set_invert_alpha(reader);
  png_set_swap_alpha(reader);
}

void TransparencyStep(png_structp reader, png_infop info) {
  // Both branches end at 4 bytes a pixel. Expansion turns tRNS into a full alpha channel; without
  // one, a filler byte of 0 goes in front, which reads as opaque because alpha is inverted.
  if (png_get_valid(reader, info, PNG_INFO_tRNS)) {
    png_set_expand(reader);
    AlphaStep(reader);
  } else {
    png_set_filler(reader, 0, PNG_FILLER_BEFORE);
  }
}

// Runs when libpng has read the chunks ahead of the image data, so PLTE and tRNS can be asked for
// here. The transforms must be chosen before png_read_update_info, and the row size read after it.
// Failures leave through png_error to the setjmp in Img_PngFeed.
void Img_PngInfoCallback(png_structp reader, png_infop info) {
  auto* d = static_cast<PngDecoder*>(png_get_progressive_ptr(reader));
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  if (!png_get_IHDR(reader, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr)) {
    png_error(reader, "no header");
  }
  d->width = static_cast<int32_t>(width);
  d->height = static_cast<int32_t>(height);
  d->bitDepth = bitDepth;
  d->colourType = colourType;
  d->interlaceMethod = interlace;
  d->fittedWidth = d->width;
  d->fittedHeight = d->height;
  Gfx_FitSize(&d->fittedWidth, &d->fittedHeight, d->maxWidth, d->maxHeight);

  // Depths 1, 2 and 4 are unpacked to a byte a sample and 16 is cut to 8, so the rows arrive with
  // 8 bits a channel.
  if (bitDepth < 8) png_set_packing(reader);
  if (bitDepth == 16) png_set_strip_16(reader);
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      // Expansion also scales grey levels: a 1-bit sample of 1 becomes 255, where unpacking alone
      // would leave it at 1.
      png_set_expand(reader);
      png_set_gray_to_rgb(reader);
      TransparencyStep(reader, info);
      break;
    case PNG_COLOR_TYPE_RGB:
      TransparencyStep(reader, info);
      break;
    case PNG_COLOR_TYPE_PALETTE: {
      png_colorp palette = nullptr;
      int entries = 0;
      if (!png_get_PLTE(reader, info, &palette, &entries)) png_error(reader, "no palette");
      // An empty PLTE reaches libpng only without a user palette (with one, the feed has put the
      // user palette's PLTE and tRNS chunks in its place, since a tRNS set through the info
      // structure does not reach this libpng's palette expansion).
      if (entries <= 0) png_error(reader, "empty palette");
      png_set_expand(reader);
      TransparencyStep(reader, info);
      break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(reader);
      AlphaStep(reader);
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      AlphaStep(reader);
      break;
    default:
      png_error(reader, "colour type");
  }
  // Gives 7 passes for an interlaced image and 1 otherwise. It has to precede
  // png_read_update_info, like the other transforms.
  d->passes = png_set_interlace_handling(reader);
  png_read_update_info(reader, info);
  const int64_t rowBytes = (static_cast<int64_t>(png_get_rowbytes(reader, info)) + 3) & ~static_cast<int64_t>(3);
  // The row callback handles 4 bytes for each pixel, so a width of 100 needs at least 400 bytes
  // here.
  if (rowBytes < static_cast<int64_t>(d->width) * 4 || rowBytes > BITMAP_MAX_BYTES) png_error(reader, "row size");
  d->rowBytes = static_cast<int32_t>(rowBytes);

  if (d->maxWidth != d->width) {
    d->rowBuffer = static_cast<uint8_t*>(Mem_AllocZeroed(d->rowBytes));
    if (!d->rowBuffer) {
      d->status = IMG_DECODE_ERROR;
      png_error(reader, "row buffer");
    }
  }
  if (!Gfx_ImageAllocFirstByKind(d->image, PNG_PIXEL_KIND, d->fittedWidth, d->fittedHeight)) {
    d->status = IMG_DECODE_ERROR;
    png_error(reader, "frame");
  }
  // Set as soon as the frame exists, so that Img_PngDecode unlocks it at the end of this call,
  // even if a later row fails, and locks it again in the next.
  d->frameAllocated = 1;
  d->frame = Gfx_ImageLockFrame(d->image, 0);
  d->pixels = static_cast<uint8_t*>(Gfx_BitmapLock(d->frame, nullptr, nullptr));
  // Rows that the data never reaches (and interlace passes not yet arrived) read as transparent.
  Rect all = {0, 0, d->fittedWidth, d->fittedHeight};
  Gfx_BitmapClearRect(d->frame, &all);
  d->frame->bandFirstRow = 0;
}

// Merges one arriving row into the frame: the pixels already there are turned into libpng's byte
// form, combined with the new ones and turned back. That keeps what earlier interlace passes drew.
// libpng may pass a null row in an interlaced image, and the combine step then changes nothing.
void Img_PngRowCallback(png_structp reader, png_bytep newRow, png_uint_32 rowNumber, int pass) {
  auto* d = static_cast<PngDecoder*>(png_get_progressive_ptr(reader));
  if (rowNumber >= static_cast<png_uint_32>(d->height) || !d->pixels) png_error(reader, "row number");
  Bitmap* frame = d->frame;
  const int32_t fw = d->fittedWidth, fh = d->fittedHeight, width = d->width;
  // Scales the row number down to the frame with a 64-bit product. With 100 rows fitted to 50,
  // rows 98 and 99 both land on row 49, and the later one is drawn over the earlier.
  const int32_t y = static_cast<int32_t>(static_cast<uint64_t>(rowNumber) * static_cast<uint64_t>(fh) /
                                         static_cast<uint64_t>(d->height));
  // Rows are addressed by the frame's own stride.
  uint8_t* frameRow = d->pixels + static_cast<int64_t>(y) * frame->stride;
  auto* words = reinterpret_cast<uint32_t*>(frameRow);
  if (fw == width) {
    // Converting in place works because WordToBytes takes the word by value before it writes the
    // same 4 bytes.
    for (int32_t x = 0; x < fw; ++x) WordToBytes(words[x], frameRow + 4 * x);
    png_progressive_combine_row(reader, frameRow, newRow);
    for (int32_t x = 0; x < fw; ++x) words[x] = BytesToWord(frameRow + 4 * x);
  } else {
    uint8_t* full = d->rowBuffer;
    if (!full) png_error(reader, "row buffer");
    for (int32_t k = 0; k < width; ++k) {
      // Rounds up so that, in a narrower frame, the column sampled below for pixel x holds pixel x
      // again. For width 10 and frame width 4, x = 1 samples column 2, and column 2 maps back to
      // (8 + 9) / 10 = 1. Column 9 gives 4, hence the cap at 3.
      int64_t column = (static_cast<int64_t>(k) * fw + width - 1) / width;
      if (column > fw - 1) column = fw - 1;
      WordToBytes(words[column], full + 4 * static_cast<int64_t>(k));
    }
    png_progressive_combine_row(reader, full, newRow);
    for (int32_t x = 0; x < fw; ++x) {
      const int64_t k = static_cast<int64_t>(x) * width / fw;
      words[x] = BytesToWord(full + 4 * k);
    }
  }
  // A band opens at this row when none is open, or when the rows start again from the top.
  if (frame->bandRows == 0 || y == 0) frame->bandFirstRow = y;
  // In the first pass rows arrive top to bottom, so the counts grow with y: a band opened at row 5
  // has 5 rows once row 9 is in. Later passes refine rows all over the frame, so the full height
  // is reported.
  if (pass == 0 || d->interlaceMethod == PNG_INTERLACE_NONE) {
    if (y + 1 > frame->decodedRows) frame->decodedRows = y + 1;
    frame->bandRows = y - frame->bandFirstRow + 1;
  } else {
    frame->decodedRows = fh;
    frame->bandRows = fh - frame->bandFirstRow;
  }
}

void Img_PngEndCallback(png_structp reader, png_infop) {
  auto* d = static_cast<PngDecoder*>(png_get_progressive_ptr(reader));
  // Comes with the IEND chunk. This status has its low bit set, which makes further decode calls
  // return it at once.
  d->status = IMG_DECODE_DONE_FRAME;
}

void Process(PngDecoder* d, const uint8_t* bytes, int64_t count) {
  if (count > 0) png_process_data(d->reader, d->info, const_cast<png_bytep>(bytes), static_cast<size_t>(count));
}

// Appends a chunk as length, type, data and CRC, 12 bytes more than its data, and the buffer must
// have that room. For 2 colours PLTE takes 18 bytes and tRNS 14, so the length ends at 32.
void PutChunk(uint8_t* out, int32_t* length, const char* type, const uint8_t* data, int32_t count) {
  uint8_t* p = out + *length;
  p[0] = static_cast<uint8_t>(count >> 24);
  p[1] = static_cast<uint8_t>(count >> 16);
  p[2] = static_cast<uint8_t>(count >> 8);
  p[3] = static_cast<uint8_t>(count);
  Str_MemCopy(p + 4, type, 4);
  Str_MemCopy(p + 8, data, count);
  // The CRC covers the type and the data but not the length field, as the PNG format demands.
  uLong crc = crc32(0, p + 4, static_cast<uInt>(4 + count));
  for (int32_t i = 0; i < 4; ++i) p[8 + count + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  *length += 12 + count;
}

// Hands the data from `from` to `to` to libpng, putting the user palette in place of an empty PLTE
// chunk; returns the offset up to which it handed bytes over (a chunk header cut by the window end
// waits for the next call), or -1 when an error jumped back (the reader is then gone).
int64_t Img_PngFeed(PngDecoder* d, const uint8_t* data, int32_t from, int32_t to) {
  // After a jump just d is used: it has not changed since setjmp, while changed locals would be
  // indeterminate. The null reader tells Img_PngDecode and Img_PngDestroy that it is gone.
  if (setjmp(d->jump)) {
    png_destroy_read_struct(&d->reader, &d->info, nullptr);
    d->reader = nullptr;
    d->info = nullptr;
    return -1;
  }
  // The state may have moved since the last call: both pointers are set again.
  png_set_error_fn(d->reader, d, Img_PngErrorExit, PngWarning);
  png_set_progressive_read_fn(d->reader, d, Img_PngInfoCallback, Img_PngRowCallback, Img_PngEndCallback);
  if (d->noSignature && from == 0 && to > 0) {
    // The stream starts after the signature: libpng is given the signature it would have read.
    Process(d, PNG_SIGNATURE, sizeof(PNG_SIGNATURE));
  }
  int64_t position = from;
  // Visits the chunk headers that start inside the window, handing over the bytes ahead of each
  // one first. When a long chunk reaches past the window, the loop is skipped and the bytes go
  // through whole.
  while (d->watchChunks && d->nextChunk < to) {
    Process(d, data + position, d->nextChunk - position);
    position = d->nextChunk;
    const uint8_t* header = data + position;
    const bool emptyPalette = to - position >= 8 && ReadBe32(header) == 0 && Str_MemCompare(header + 4, "PLTE", 4) == 0;
    // A header needs 8 bytes for length and type. An empty PLTE needs 12, so that its CRC can be
    // dropped together with it.
    if (to - position < (emptyPalette ? 12 : 8)) return position;
    if (emptyPalette) {
      // Holds the largest pair of chunks, 780 bytes of PLTE and 268 of tRNS, since
      // Img_PngSetUserPalette accepts at most 256 colours.
      uint8_t chunks[12 + 3 * 256 + 12 + 256];
      int32_t length = 0;
      PutChunk(chunks, &length, "PLTE", d->paletteColours, 3 * d->paletteCount);
      PutChunk(chunks, &length, "tRNS", d->paletteAlphas, d->paletteCount);
      Process(d, chunks, length);
      position += 12;
      d->nextChunk = position;
    } else {
      // A palette has to come before the image data, so from the first IDAT on there is nothing
      // left to watch for.
      if (Str_MemCompare(header + 4, "IDAT", 4) == 0) d->watchChunks = 0;
      // Length, type and CRC add 12 bytes: IHDR at offset 8 with 13 data bytes puts the next
      // header at 33. The sum is 64-bit because the length field may use all 32 bits.
      d->nextChunk = position + 12 + static_cast<int64_t>(ReadBe32(header));
    }
  }
  Process(d, data + position, to - position);
  return to;
}

}  // namespace

int32_t Img_PngHasSignature(const uint8_t* data, int32_t length) {
  return length >= 8 && Str_MemCompare(data, PNG_SIGNATURE, 8) == 0;
}

int32_t Img_PngProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height) {
  // 24 bytes cover the signature, the length and type of the first chunk, and the width and height
  // at offsets 16 and 20.
  if (available < 24) return Img_ShortProbeResult(available, total);
  if (!Img_PngHasSignature(data, available)) return IMG_PROBE_NOT_THIS;
  // Masking the top bit keeps the cast from going negative; a zero size is refused below. The
  // output sizes are written only on success.
  int32_t w = static_cast<int32_t>(ReadBe32(data + 16) & 0x7FFFFFFFu);
  int32_t h = static_cast<int32_t>(ReadBe32(data + 20) & 0x7FFFFFFFu);
  if (w < 1 || h < 1) return IMG_PROBE_NOT_THIS;
  Gfx_FitSize(&w, &h, maxWidth, maxHeight);
  if (w <= 0 || h <= 0) return IMG_PROBE_NOT_THIS;
  *width = w;
  *height = h;
  return IMG_PROBE_OK;
}

int32_t Img_PngCreateReader(PngDecoder* d) {
  d->reader = nullptr;
  d->info = nullptr;
  // Armed before the first libpng call, because creation itself can raise an error. The pointers
  // live in the state block, so they can be relied on after the jump.
  if (setjmp(d->jump)) {
    if (d->reader) png_destroy_read_struct(&d->reader, d->info ? &d->info : nullptr, nullptr);
    d->reader = nullptr;
    d->info = nullptr;
    return 0;
  }
  d->reader = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, d, Img_PngErrorExit, PngWarning, nullptr, PngAlloc,
                                       PngFree);
  if (!d->reader) return 0;
  d->info = png_create_info_struct(d->reader);
  if (!d->info) {
    png_destroy_read_struct(&d->reader, nullptr, nullptr);
    d->reader = nullptr;
    return 0;
  }
  return 1;
}

MemHandle Img_PngCreate(ImageDecoderOps* ops) {
  // Zeroed memory is a valid start: no palette, no row buffer, feed position 0 and a status
  // without the finished bit.
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(PngDecoder)));
  if (!handle) return nullptr;
  auto* d = static_cast<PngDecoder*>(Mem_Lock(handle));
  d->ops = ops;
  d->maxWidth = d->maxHeight = -2;
  const int32_t ok = Img_PngCreateReader(d);
  Mem_Unlock(handle);
  if (!ok) {
    Mem_FreeHandle(handle);
    return nullptr;
  }
  return handle;
}

void Img_PngDestroy(MemHandle state) {
  if (!state) return;
  auto* d = static_cast<PngDecoder*>(Mem_Lock(state));
  if (d->reader) png_destroy_read_struct(&d->reader, &d->info, nullptr);
  if (d->paletteColours) Mem_Free(d->paletteColours);
  if (d->paletteAlphas) Mem_Free(d->paletteAlphas);
  if (d->rowBuffer) Mem_Free(d->rowBuffer);
  Mem_Unlock(state);
  Mem_FreeHandle(state);
}

// Feeds one window and returns the status. The data pointer must stand for the start of the stream
// in every call, as feedPosition counts from there.
int32_t Img_PngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight) {
  auto* d = static_cast<PngDecoder*>(Mem_Lock(state));
  // The odd statuses, error and done, are final and are returned without touching the image or the
  // data.
  if (d->status & 1) {
    const int32_t finished = d->status;
    Mem_Unlock(state);
    return finished;
  }
  d->status = IMG_DECODE_NEED_DATA;
  d->image = image;
  const int32_t consumed = d->feedPosition;
  const int64_t limit = static_cast<int64_t>(consumed) + PNG_WINDOW_BYTES;
  // With 512 bytes consumed and 2000 available the window ends at 1024; with 700 available it ends
  // at 700.
  d->windowEnd = available < limit ? available : static_cast<int32_t>(limit);
  if (d->windowEnd < consumed) d->windowEnd = consumed;
  d->dataStart = data;
  Img_TakeMaxSize(&d->maxWidth, &d->maxHeight, maxWidth, maxHeight);
  if (d->frameAllocated) {
    d->frame = Gfx_ImageLockFrame(image, 0);
    d->pixels = static_cast<uint8_t*>(Gfx_BitmapLock(d->frame, nullptr, nullptr));
  }

  const int64_t fedTo = d->reader ? Img_PngFeed(d, data, consumed, d->windowEnd) : -1;
  if (fedTo < 0) {
    // A status that a callback has already set is kept.
    if (d->status == IMG_DECODE_NEED_DATA) d->status = IMG_DECODE_ERROR;
  } else if (d->status == IMG_DECODE_NEED_DATA) {
    // A total of -1 means the length is not known. For 600 bytes, all available, the first call
    // stops at 512 and asks to be called again; the second reaches 600, and without an end chunk
    // that is an error.
    if (total == -1 || d->windowEnd != total) {
      d->status = available > limit ? IMG_DECODE_MORE : IMG_DECODE_NEED_DATA;
    } else {
      d->status = IMG_DECODE_ERROR;  // the data ended before the image
    }
  }
  // When a chunk header was cut, this is the offset of that header, so the next call sees it
  // whole.
  d->feedPosition = fedTo < 0 ? d->windowEnd : static_cast<int32_t>(fedTo);
  if (d->frameAllocated) {
    if ((d->status & 1) && Gfx_ImagePeekFrameCount(image) == 1) d->frame->flags |= BITMAP_DERIVED;
    Gfx_BitmapUnlock(d->frame);
    Gfx_ImageUnlockFrame(image, 0);
    d->frame = nullptr;
    d->pixels = nullptr;
  }
  const int32_t result = d->status;
  Mem_Unlock(state);
  return result;
}

void Img_PngSetUserPalette(MemHandle state, const uint32_t* entries, int32_t count) {
  auto* d = static_cast<PngDecoder*>(Mem_Lock(state));
  if (d->paletteColours) Mem_Free(d->paletteColours);
  if (d->paletteAlphas) Mem_Free(d->paletteAlphas);
  d->paletteColours = d->paletteAlphas = nullptr;
  d->paletteCount = 0;
  // A palette holds at most 256 colours.
  if (count > 0 && count <= 256) {
    // The colours are split into the exact data of a PLTE and a tRNS chunk: 0x80102030 gives 16,
    // 32, 48 and alpha 128. The caller's array is not needed afterwards.
    auto* colours = static_cast<uint8_t*>(Mem_Alloc(3 * count));
    auto* alphas = colours ? static_cast<uint8_t*>(Mem_Alloc(count)) : nullptr;
    if (colours && alphas) {
      for (int32_t i = 0; i < count; ++i) {
        colours[3 * i] = static_cast<uint8_t>(entries[i] >> 16);
        colours[3 * i + 1] = static_cast<uint8_t>(entries[i] >> 8);
        colours[3 * i + 2] = static_cast<uint8_t>(entries[i]);
        alphas[i] = static_cast<uint8_t>(entries[i] >> 24);
      }
      d->paletteColours = colours;
      d->paletteAlphas = alphas;
      d->paletteCount = count;
      // Watching has to begin at a known chunk boundary, so it starts only while nothing is
      // consumed: at 8, after the signature, or at 0 without one.
      if (d->feedPosition == 0) {
        d->watchChunks = 1;
        d->nextChunk = d->noSignature ? 0 : 8;
      }
    } else if (colours) {
      Mem_Free(colours);
    }
  }
  Mem_Unlock(state);
}

void Img_PngSetNoSignature(MemHandle state) {
  auto* d = static_cast<PngDecoder*>(Mem_Lock(state));
  d->noSignature = 1;
  // Moves a watch that is already set up, so this call and Img_PngSetUserPalette may come in
  // either order.
  if (d->watchChunks && d->feedPosition == 0) d->nextChunk = 0;
  Mem_Unlock(state);
}

void Img_InitPngOps(ImageDecoderOps* record) {
  *record = ImageDecoderOps{
      .probe = Img_PngProbe,
      .create = Img_PngCreate,
      .destroy = Img_PngDestroy,
      .decode = Img_PngDecode,
      .setRegion = Img_NoRegion,
      .releaseFrame = Img_ReleaseFrame,
      .constants = {},
  };
}
