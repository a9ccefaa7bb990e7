#include "graphics/gif_decoder.h"

#include "foundation/text/str_prim.h"
#include "graphics/image_object.h"
#include "graphics/pixel_format.h"

namespace {

// Parser states.
enum : int32_t {
  GIF_SIGNATURE = 0,
  GIF_SCREEN = 1,
  GIF_GLOBAL_TABLE = 2,
  GIF_BLOCK = 3,
  GIF_EXTENSION_LABEL = 4,
  GIF_IMAGE_DESCRIPTOR = 5,
  GIF_GRAPHIC_CONTROL = 6,
  GIF_APPLICATION = 7,
  GIF_LOCAL_TABLE = 8,
  GIF_FRAME_START = 9,
  GIF_PIXELS = 10,
  GIF_SKIP_BLOCKS = 11,
  GIF_TRAILER = 12,
  GIF_FINISHED = 13,
};

// Pixel kinds of the frames: opaque XRGB and ARGB.
constexpr int32_t GIF_KIND_OPAQUE = 3;
constexpr int32_t GIF_KIND_ALPHA = 4;

int32_t ReadLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }

int32_t HasSignature(const uint8_t* p) {
  return Str_MemCompare(p, "GIF87a", 6) == 0 || Str_MemCompare(p, "GIF89a", 6) == 0;
}

uint32_t* CurrentTable(GifDecoder* d) { return d->localTableFlag ? d->localTable : d->globalTable; }

// A colour table of `entries` RGB triples; the entries the data does not fill stay transparent black.
void ReadTable(uint32_t* table, const uint8_t* p, int32_t entries) {
  Str_MemSet(table, 0, 256 * static_cast<int32_t>(sizeof(uint32_t)));
  for (int32_t i = 0; i < entries; ++i, p += 3) {
    table[i] = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Copies the pixels of source into destination (same size), turning opaque words into ARGB or
// keeping them as they are; destination rows all count as decoded. A source without pixels leaves a
// cleared frame.
void CopyFramePixels(Bitmap* source, Bitmap* destination) {
  auto* to = static_cast<uint8_t*>(Gfx_BitmapLock(destination, nullptr, nullptr));
  auto* from = static_cast<uint8_t*>(Gfx_BitmapLock(source, nullptr, nullptr));
  if (to) {
    const int32_t rows = destination->height, cols = destination->width;
    const uint32_t orBits = source->formatId == PIXFMT_XRGB8888 ? 0xFF000000u : 0;
    for (int32_t y = 0; y < rows; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(to + static_cast<int64_t>(y) * destination->stride);
      if (!from || y >= source->height) {
        Str_MemSet(out, 0, cols * 4);
        continue;
      }
      auto* in = reinterpret_cast<const uint32_t*>(from + static_cast<int64_t>(y) * source->stride);
      for (int32_t x = 0; x < cols; ++x) out[x] = x < source->width ? (in[x] | orBits) : 0;
    }
  }
  Gfx_BitmapUnlock(source);
  Gfx_BitmapUnlock(destination);
  destination->decodedRows = destination->height;
}

// The new frame starts as a copy of an earlier frame (or of the held backup); frames of different
// pixel kinds are copied word by word.
void CopyIntoFrame(MemHandle image, int32_t fromFrame, Bitmap* heldBackup, int32_t toFrame) {
  if (!heldBackup && Gfx_ImageCopyFrame(image, fromFrame, toFrame)) return;
  Bitmap* to = Gfx_ImageLockFrame(image, toFrame);
  Bitmap* from = heldBackup ? heldBackup : Gfx_ImageLockFrame(image, fromFrame);
  if (to && from) CopyFramePixels(from, to);
  if (!heldBackup && from) Gfx_ImageUnlockFrame(image, fromFrame);
  if (to) Gfx_ImageUnlockFrame(image, toFrame);
}

// The previous frame's rect in fitted coordinates.
Rect ScaleRect(const GifDecoder* d) {
  const Rect& r = d->previousRect;
  Rect out;
  if (d->fittedWidth == d->screenWidth && d->fittedHeight == d->screenHeight) {
    out = r;
    return out;
  }
  int32_t x0 = Img_MapCoordinate(r.x, d->fittedWidth, d->screenWidth);
  int32_t x1 = Img_MapCoordinate(r.x + r.width - 1, d->fittedWidth, d->screenWidth) + 1;
  int32_t y0 = Img_MapCoordinate(r.y, d->fittedHeight, d->screenHeight);
  int32_t y1 = Img_MapCoordinate(r.y + r.height - 1, d->fittedHeight, d->screenHeight) + 1;
  Gfx_RectSetCorners(&out, x0, y0, x1, y1);
  return out;
}

// The current frame's rect cut to the logical screen; empty when the frame lies wholly outside it.
// A frame may reach past the screen (writers get this wrong, and a frame may be placed anywhere):
// its pixels outside are decoded, to keep the code stream in step, and dropped.
Rect ScreenPart(const GifDecoder* d) {
  const Rect frame = {d->left, d->top, d->width, d->height};
  const Rect screen = {0, 0, d->screenWidth, d->screenHeight};
  Rect out;
  Gfx_RectIntersect(&frame, &screen, &out);
  return out;
}

int32_t FrameTopRows(const GifDecoder* d) {
  return Clamp(Img_MapCoordinate(d->top, d->frameHeight, d->screenHeight), 0, d->frameHeight);
}

// Parser state 9: reads the LZW minimum code size and allocates and prepares the frame.
int32_t StartFrame(GifDecoder* d, const uint8_t* data) {
  if (d->windowEnd - d->consumed < 1) return Img_EndOfDataResult(d->whole);
  if (!Img_GifLzwInit(&d->lzw, data[d->consumed])) return IMG_DECODE_ERROR;
  d->consumed += 1;

  const int32_t kind = (!d->transparencyFlag && d->left == 0 && d->top == 0 && d->width >= d->screenWidth &&
                        d->height >= d->screenHeight)
                           ? GIF_KIND_OPAQUE
                           : GIF_KIND_ALPHA;
  d->fittedWidth = d->screenWidth;
  d->fittedHeight = d->screenHeight;
  Gfx_FitSize(&d->fittedWidth, &d->fittedHeight, d->maxWidth, d->maxHeight);
  Rect fitted = {0, 0, d->fittedWidth, d->fittedHeight};
  if (d->region.width == -1 || d->region.height == -1) {
    d->region = fitted;
  } else {
    Gfx_RectIntersect(&d->region, &fitted, &d->region);
  }
  d->frameWidth = d->region.width;
  d->frameHeight = d->region.height;

  MemHandle image = d->image;
  const int32_t number = d->framesStarted;
  if (number == 0) {
    if (!Gfx_ImageAllocFirstByKind(image, kind, d->frameWidth, d->frameHeight)) return IMG_DECODE_ERROR;
    Bitmap* frame = Gfx_ImageLockFrame(image, 0);
    if (d->transparencyFlag) frame->flags |= BITMAP_TRANSLUCENT;
    // Cleared whether or not the frame covers the screen, so that rows the data never reaches are
    // transparent black rather than whatever the block held.
    Rect all = {0, 0, d->frameWidth, d->frameHeight};
    Gfx_BitmapClearRect(frame, &all);
    frame->decodedRows = frame->bandRows = FrameTopRows(d);
    frame->bandFirstRow = 0;
    Gfx_ImageUnlockFrame(image, 0);
    d->backupIndex = 0;
  } else {
    if (!Gfx_ImageAllocFrameByKind(image, kind, number)) return IMG_DECODE_ERROR;
    if (d->previousDisposal == 3 && d->backupIndex >= 0) {
      CopyIntoFrame(image, d->backupIndex, nullptr, number);
    } else if (d->previousDisposal == 3 && d->backupIndex == -1) {
      CopyIntoFrame(image, 0, &d->backup, number);
    } else {
      CopyIntoFrame(image, number - 1, nullptr, number);
    }
    Bitmap* frame = Gfx_ImageLockFrame(image, number);
    if (d->previousDisposal == 2) {
      Rect cleared = ScaleRect(d);
      Gfx_RectOffset(&cleared, -d->region.x, -d->region.y);
      Rect all = {0, 0, d->frameWidth, d->frameHeight};
      if (Gfx_RectIntersect(&cleared, &all, &cleared)) Gfx_BitmapClearRect(frame, &cleared);
    }
    frame->bandFirstRow = 0;
    frame->bandRows = FrameTopRows(d);
    Gfx_ImageUnlockFrame(image, number);
    if (d->disposal != 3) {
      if (d->backupIndex == -1) Gfx_BitmapRelease(&d->backup);
      d->backupIndex = number;
    }
    auto* object = static_cast<ImageObject*>(Mem_Lock(image));
    if (d->loopValue == -1) {
      object->loopCount = 1;
    } else {
      const int32_t maximum = object->formatMap->maxLoopCount;
      object->loopCount =
          (maximum != -1 && (d->loopValue == 0 || d->loopValue > maximum)) ? maximum : d->loopValue;
    }
    Mem_Unlock(image);
  }

  Bitmap* frame = Gfx_ImageLockFrame(image, number);
  const ImgGifConstants& constants = d->ops->ops.constants.gif;
  frame->frameDelay = d->delay == 0 ? constants.defaultDelay : constants.delayUnit * d->delay;
  Gfx_ImageUnlockFrame(image, number);

  // Only the part inside the logical screen is ever drawn, so only that part is disposed of.
  d->previousRect = ScreenPart(d);
  d->previousDisposal = d->disposal;
  d->column = d->left;
  d->row = d->top;
  d->framesStarted += 1;
  d->pass = 0;
  if (d->transparencyFlag) {
    uint32_t* table = CurrentTable(d);
    d->savedEntry = table[d->transparentIndex];
    table[d->transparentIndex] = 0;
  }
  return IMG_DECODE_MORE;
}

constexpr int32_t PASS_START[4] = {0, 4, 2, 1};
constexpr int32_t PASS_STEP[4] = {8, 8, 4, 2};
constexpr int32_t PASS_REPLICATE[4] = {8, 4, 2, 1};

// Parser state 10: the pixels of the current frame, as far as the LZW data in the window reaches.
// 0 when the frame is complete (or its data ended), 3 on bad data, 4 when more bytes are needed.
int32_t DecodePixels(GifDecoder* d, const uint8_t* data) {
  MemHandle image = d->image;
  const int32_t number = d->framesStarted - 1;
  const int32_t firstFrame = number == 0;
  Bitmap* frame = Gfx_ImageLockFrame(image, number);
  if (!frame) return IMG_DECODE_ERROR;  // the caller's image no longer has the frame
  auto* pixels = static_cast<uint8_t*>(Gfx_BitmapLock(frame, nullptr, nullptr));
  const int64_t stride = frame->stride;
  const uint32_t* table = CurrentTable(d);
  uint8_t* output = d->ops->outputBuffer;
  const int32_t fw = d->fittedWidth, fh = d->fittedHeight, sw = d->screenWidth, sh = d->screenHeight;
  const int32_t rx = d->region.x, ry = d->region.y, frameW = d->frameWidth, frameH = d->frameHeight;
  const int32_t right = d->left + d->width, bottom = d->top + d->height;
  const int32_t interlaced = d->interlaceFlag;
  int32_t lowRow = INT32_MAX, highRow = -1;
  int32_t buffered = 0;
  int32_t result;

  const bool unscaled = fw == sw && fh == sh;
  for (;;) {
    if (interlaced ? d->pass > 3 : d->row >= bottom) {
      result = 0;
      break;
    }
    if (buffered == 0) {
      int32_t rc = Img_GifLzwDecode(&d->lzw, data, &d->consumed, d->windowEnd, output, &buffered, d->whole);
      if (rc != 0) {
        result = rc == 1 ? 0 : rc == -1 ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
        break;
      }
    }
    // The buffered indexes that fall on the current row, taken as one run: the buffer holds them
    // last written first, so the run reads down from the top.
    int32_t run = right - d->column;
    if (run > buffered) run = buffered;
    if (run < 1) run = 1;
    const uint8_t* top = output + buffered - 1;
    if (pixels) {
      // The frame rows [y0, y1) that this screen row writes.
      int32_t y0 = Img_MapCoordinate(d->row, fh, sh) - ry, y1 = y0 + 1;
      if (interlaced) {
        int32_t replicate = (!firstFrame && d->transparencyFlag) ? 1 : PASS_REPLICATE[d->pass];
        int32_t end = d->row + replicate < bottom ? d->row + replicate : bottom;
        y1 = Img_MapCoordinate(end, fh, sh) - ry;
      }
      if (y0 < 0) y0 = 0;
      if (y1 > frameH) y1 = frameH;
      bool wrote = false;
      if (y0 < y1 && unscaled) {
        // Frame columns follow screen columns: only the run's part inside the frame is written.
        const int32_t x = d->column - rx;
        const int32_t from = x < 0 ? -x : 0;
        const int32_t to = frameW - x < run ? frameW - x : run;
        for (int32_t y = y0; y < y1; ++y) {
          uint32_t* line = reinterpret_cast<uint32_t*>(pixels + y * stride);
          if (firstFrame) {
            for (int32_t k = from; k < to; ++k) line[x + k] = table[top[-k]];
            wrote = wrote || from < to;
          } else {
            // Colour 0 lets the frame copied from before show through.
            for (int32_t k = from; k < to; ++k) {
              const uint32_t colour = table[top[-k]];
              if (colour != 0) {
                line[x + k] = colour;
                wrote = true;
              }
            }
          }
        }
      } else if (y0 < y1) {
        for (int32_t k = 0; k < run; ++k) {
          const uint32_t colour = table[top[-k]];
          if (!firstFrame && colour == 0) continue;
          const int32_t x = Img_MapCoordinate(d->column + k, fw, sw) - rx;
          if (x < 0 || x >= frameW) continue;
          for (int32_t y = y0; y < y1; ++y) reinterpret_cast<uint32_t*>(pixels + y * stride)[x] = colour;
          wrote = true;
        }
      }
      if (wrote) {
        if (y0 < lowRow) lowRow = y0;
        if (y1 - 1 > highRow) highRow = y1 - 1;
      }
    }
    buffered -= run;
    d->column += run;
    if (d->column >= right) {
      d->column = d->left;
      if (!interlaced) {
        d->row += 1;
      } else {
        d->row += PASS_STEP[d->pass];
        while (d->pass <= 3 && d->row >= bottom) {
          d->pass += 1;
          if (d->pass <= 3) d->row = d->top + PASS_START[d->pass];
        }
      }
    }
  }

  // Rows decoded so far and the band of rows this call changed.
  int32_t reached = Clamp(Img_MapCoordinate(d->row, fh, sh) - ry, 0, frameH);
  if (result == 0 || (interlaced && d->pass > 0)) reached = frameH;
  if (reached > frame->decodedRows) frame->decodedRows = reached;
  if (highRow >= 0) Img_ExtendBand(frame, lowRow, highRow - lowRow + 1);
  if (result != IMG_DECODE_NEED_DATA) frame->flags |= BITMAP_DERIVED;
  Gfx_BitmapUnlock(frame);
  Gfx_ImageUnlockFrame(image, number);
  return result;
}

// Runs the parser states until one yields a result.
int32_t RunStates(GifDecoder* d, const uint8_t* data) {
  for (;;) {
    const uint8_t* p = data + d->consumed;
    const int32_t have = d->windowEnd - d->consumed;
    auto need = [&](int32_t n) { return have >= n; };
    switch (d->parserState) {
      case GIF_SIGNATURE:
        if (!need(6)) return Img_EndOfDataResult(d->whole);
        if (!HasSignature(p)) return IMG_DECODE_ERROR;
        d->consumed += 6;
        d->parserState = GIF_SCREEN;
        break;
      case GIF_SCREEN:
        if (!need(7)) return Img_EndOfDataResult(d->whole);
        d->screenWidth = ReadLe16(p);
        d->screenHeight = ReadLe16(p + 2);
        d->globalTableFlag = (p[4] >> 7) & 1;
        d->globalTableSize = 2 << (p[4] & 7);
        d->consumed += 7;
        d->parserState = d->globalTableFlag ? GIF_GLOBAL_TABLE : GIF_BLOCK;
        break;
      case GIF_GLOBAL_TABLE:
        if (!need(3 * d->globalTableSize)) return Img_EndOfDataResult(d->whole);
        ReadTable(d->globalTable, p, d->globalTableSize);
        d->consumed += 3 * d->globalTableSize;
        d->parserState = GIF_BLOCK;
        break;
      case GIF_BLOCK:
        if (!need(1)) return Img_EndOfDataResult(d->whole);
        if (p[0] == 0x21) {
          d->parserState = GIF_EXTENSION_LABEL;
        } else if (p[0] == 0x2C) {
          d->parserState = GIF_IMAGE_DESCRIPTOR;
        } else if (p[0] == 0x3B) {
          d->parserState = GIF_TRAILER;
        } else {
          return IMG_DECODE_ERROR;
        }
        d->consumed += 1;
        break;
      case GIF_EXTENSION_LABEL:
        if (!need(1)) return Img_EndOfDataResult(d->whole);
        d->parserState = p[0] == 0xF9 ? GIF_GRAPHIC_CONTROL : p[0] == 0xFF ? GIF_APPLICATION : GIF_SKIP_BLOCKS;
        d->consumed += 1;
        break;
      case GIF_IMAGE_DESCRIPTOR:
        if (!need(9)) return Img_EndOfDataResult(d->whole);
        d->left = ReadLe16(p);
        d->top = ReadLe16(p + 2);
        d->width = ReadLe16(p + 4);
        d->height = ReadLe16(p + 6);
        d->localTableFlag = (p[8] >> 7) & 1;
        d->interlaceFlag = (p[8] >> 6) & 1;
        d->localTableSize = 2 << (p[8] & 7);
        d->consumed += 9;
        d->parserState = d->localTableFlag ? GIF_LOCAL_TABLE : GIF_FRAME_START;
        break;
      case GIF_GRAPHIC_CONTROL:
        if (!need(6)) return Img_EndOfDataResult(d->whole);
        d->disposal = (p[1] >> 2) & 7;
        d->transparencyFlag = p[1] & 1;
        d->delay = ReadLe16(p + 2);
        d->transparentIndex = p[4];
        d->consumed += 6;
        d->parserState = GIF_BLOCK;
        break;
      case GIF_APPLICATION: {
        if (!need(1)) return Img_EndOfDataResult(d->whole);
        const int32_t n = p[0];
        if (!need(n + 1)) return Img_EndOfDataResult(d->whole);
        int32_t skip = n + 1;
        if (n + 1 >= 12 && Str_MemCompare(p + 1, "NETSCAPE2.0", 11) == 0) {
          if (!need(n + 2)) return Img_EndOfDataResult(d->whole);
          const int32_t m = p[n + 1];
          if (!need(n + 2 + m)) return Img_EndOfDataResult(d->whole);
          if (m >= 3 && d->loopValue == -1) {
            const int32_t loops = ReadLe16(p + n + 1 + 2);
            d->loopValue = loops == 0 ? 0 : loops + 1;
          }
          // A zero-length sub-block is the terminator, which the skipping state consumes.
          if (m > 0) skip += m + 1;
        }
        d->consumed += skip;
        d->parserState = GIF_SKIP_BLOCKS;
        break;
      }
      case GIF_LOCAL_TABLE:
        if (!need(3 * d->localTableSize)) return Img_EndOfDataResult(d->whole);
        ReadTable(d->localTable, p, d->localTableSize);
        d->consumed += 3 * d->localTableSize;
        d->parserState = GIF_FRAME_START;
        break;
      case GIF_FRAME_START: {
        const Rect shown = ScreenPart(d);
        if (shown.width <= 0 || shown.height <= 0) {
          // Nothing of this frame would show: it is passed over with its graphic control, and the
          // animation goes on with the next frame.
          if (!need(1)) return Img_EndOfDataResult(d->whole);
          d->consumed += 1;  // the LZW minimum code size
          d->disposal = d->transparencyFlag = d->delay = 0;
          d->parserState = GIF_SKIP_BLOCKS;
          break;
        }
        int32_t rc = StartFrame(d, data);
        if (rc == IMG_DECODE_MORE) d->parserState = GIF_PIXELS;
        return rc;
      }
      case GIF_PIXELS: {
        int32_t rc = DecodePixels(d, data);
        if (rc != 0) return rc;
        if (d->transparencyFlag) CurrentTable(d)[d->transparentIndex] = d->savedEntry;
        d->disposal = d->transparencyFlag = d->delay = 0;
        d->parserState = GIF_SKIP_BLOCKS;
        return IMG_DECODE_FRAME;
      }
      case GIF_SKIP_BLOCKS:
        if (!need(1)) return Img_EndOfDataResult(d->whole);
        if (p[0] == 0) {
          d->consumed += 1;
          d->parserState = GIF_BLOCK;
        } else {
          if (!need(p[0] + 1)) return Img_EndOfDataResult(d->whole);
          d->consumed += p[0] + 1;
        }
        break;
      case GIF_TRAILER:
        return IMG_DECODE_DONE;
      default:
        return IMG_DECODE_ERROR;
    }
  }
}

}  // namespace

// ---- Operations ----------------------------------------------------------------------------------------

int32_t Img_GifProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height) {
  if (available < 13) return Img_ShortProbeResult(available, total);
  if (!HasSignature(data)) return IMG_PROBE_NOT_THIS;
  int32_t w = ReadLe16(data + 6), h = ReadLe16(data + 8);
  if (w == 0 || h == 0) return IMG_PROBE_NOT_THIS;
  Gfx_FitSize(&w, &h, maxWidth, maxHeight);
  if (w <= 0 || h <= 0) return IMG_PROBE_NOT_THIS;
  *width = w;
  *height = h;
  return IMG_PROBE_OK;
}

MemHandle Img_GifCreate(ImageDecoderOps* ops) {
  // Zeroed: both colour tables start transparent black, so a frame without a table (or an index past
  // a short one) reads defined pixels.
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(GifDecoder)));
  if (!handle) return nullptr;
  auto* d = static_cast<GifDecoder*>(Mem_Lock(handle));
  d->ops = reinterpret_cast<GifDecoderOps*>(ops);
  d->parserState = GIF_SIGNATURE;
  d->maxWidth = d->maxHeight = -2;
  d->region = {0, 0, -1, -1};
  d->loopValue = -1;
  d->backupIndex = -2;
  Gfx_BitmapInit(&d->backup, nullptr);
  Mem_Unlock(handle);
  return handle;
}

void Img_GifDestroy(MemHandle state) {
  if (!state) return;
  auto* d = static_cast<GifDecoder*>(Mem_Lock(state));
  if (d->backupIndex == -1) Gfx_BitmapRelease(&d->backup);
  Mem_Unlock(state);
  Mem_FreeHandle(state);
}

int32_t Img_GifDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight) {
  auto* d = static_cast<GifDecoder*>(Mem_Lock(state));
  if (d->parserState == GIF_FINISHED) {
    // A finished decoder repeats its final result (1, or 3 after a failure).
    int32_t finalResult = d->finalResult;
    Mem_Unlock(state);
    return finalResult;
  }
  d->image = image;
  d->windowEnd = available < d->consumed + GIF_WINDOW_BYTES ? available : d->consumed + GIF_WINDOW_BYTES;
  if (d->windowEnd < d->consumed) d->windowEnd = d->consumed;
  d->whole = d->windowEnd == total;
  Img_TakeMaxSize(&d->maxWidth, &d->maxHeight, maxWidth, maxHeight);

  int32_t result = RunStates(d, data);
  if (result & 1) {
    if (d->framesStarted == 0) {
      result = IMG_DECODE_ERROR;
    } else {
      // Whatever frame was in progress gets no more rows.
      Bitmap* frame = Gfx_ImageLockFrame(image, d->framesStarted - 1);
      if (frame) frame->flags |= BITMAP_DERIVED;
      Gfx_ImageUnlockFrame(image, d->framesStarted - 1);
      auto* object = static_cast<ImageObject*>(Mem_Lock(image));
      if (object->loopCount == IMAGE_LOOP_NOT_SET) object->loopCount = IMAGE_LOOP_NOT_ANIMATED;
      Mem_Unlock(image);
    }
    d->parserState = GIF_FINISHED;
    d->finalResult = result;
  } else if (result == IMG_DECODE_NEED_DATA && d->windowEnd < available) {
    result = IMG_DECODE_MORE;
  }
  Mem_Unlock(state);
  return result;
}

int32_t Img_GifSetRegion(MemHandle state, const Rect* region) {
  auto* d = static_cast<GifDecoder*>(Mem_Lock(state));
  d->region = *region;
  Mem_Unlock(state);
  return 0;
}

void Img_GifReleaseFrame(MemHandle state, MemHandle image, int32_t frame) {
  auto* d = static_cast<GifDecoder*>(Mem_Lock(state));
  if (frame >= 0 && frame == d->backupIndex) {
    // The decoder still needs these pixels for a later frame: it takes the buffers over.
    Bitmap* slot = Gfx_ImageLockFrame(image, frame);
    if (slot) {
      PixelFormatTable* table = slot->table;
      d->backup = *slot;
      *slot = Bitmap{};
      Gfx_BitmapInit(slot, table);
      Gfx_ImageUnlockFrame(image, frame);
      d->backupIndex = -1;
    }
  } else {
    Gfx_ImageReleaseFrame(image, frame);
  }
  Mem_Unlock(state);
}

void Img_InitGifOps(GifDecoderOps* record) {
  record->ops = ImageDecoderOps{
      .probe = Img_GifProbe,
      .create = Img_GifCreate,
      .destroy = Img_GifDestroy,
      .decode = Img_GifDecode,
      .setRegion = Img_GifSetRegion,
      .releaseFrame = Img_GifReleaseFrame,
      .constants = {.gif = {.delayUnit = 10, .defaultDelay = 100}},
  };
}

// ---- LZW -------------------------------------------------------------------------------------------------

int32_t Img_GifLzwStateSize() { return static_cast<int32_t>(sizeof(GifLzwDecoder)); }

namespace {

void ResetCodes(GifLzwDecoder* lzw) {
  lzw->codeSize = lzw->minimumSize + 1;
  lzw->codeMask = (1 << lzw->codeSize) - 1;
  lzw->previousCode = -1;
  lzw->nextCode = lzw->endCode + 1;
}

}  // namespace

int32_t Img_GifLzwInit(GifLzwDecoder* lzw, int32_t minimumSize) {
  if (minimumSize >= 12 || minimumSize < 0) return 0;
  lzw->minimumSize = minimumSize;
  lzw->clearCode = 1 << minimumSize;
  lzw->endCode = lzw->clearCode + 1;
  ResetCodes(lzw);
  for (int32_t i = 0; i < GIF_LZW_TABLE; ++i) {
    lzw->prefix[i] = -1;
    lzw->suffix[i] = static_cast<uint16_t>(i);
  }
  lzw->subBlock = lzw->subPosition = lzw->subLength = 0;
  lzw->bitBuffer = 0;
  lzw->bitCount = 0;
  lzw->outputCount = 0;
  return 1;
}

int32_t Img_GifLzwEmit(GifLzwDecoder* lzw, int32_t code, uint8_t* output) {
  int32_t first = 0;
  // The count is kept in a local: the output bytes could alias the decoder's fields, which would
  // make every byte written reload and store it.
  int32_t count = lzw->outputCount;
  const int16_t* prefix = lzw->prefix;
  const uint16_t* suffix = lzw->suffix;
  // Prefix chains only point at lower codes, so the walk ends; the bound keeps a string inside the
  // buffer all the same.
  while (code >= 0 && count < IMG_GIF_OUTPUT_BYTES) {
    first = suffix[code];
    output[count++] = static_cast<uint8_t>(first);
    code = prefix[code];
  }
  lzw->outputCount = count;
  return first;
}

int32_t Img_GifLzwDecode(GifLzwDecoder* lzw, const uint8_t* data, int32_t* readOffset, int32_t windowEnd,
                         uint8_t* output, int32_t* count, int32_t whole) {
  lzw->outputCount = 0;
  *count = 0;
  for (;;) {
    while (lzw->bitCount < lzw->codeSize) {
      if (lzw->subPosition >= lzw->subBlock + lzw->subLength) {
        const int32_t at = *readOffset;
        if (at >= windowEnd) return whole ? -1 : -2;
        int32_t n = data[at];
        if (n == 0) return 1;  // the block terminator, left for the parser
        if (at + 1 + n > windowEnd) {
          if (!whole) return -2;
          if (windowEnd - at < 2) return -1;
          n = windowEnd - at - 1;  // the resource ends inside this sub-block: use what is there
        }
        lzw->subBlock = at;
        lzw->subLength = n + 1;
        lzw->subPosition = at + 1;
        *readOffset = at + 1 + n;
      }
      lzw->bitBuffer |= static_cast<uint32_t>(data[lzw->subPosition++]) << lzw->bitCount;
      lzw->bitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(lzw->bitBuffer & static_cast<uint32_t>(lzw->codeMask));
    if (code > lzw->nextCode) return -1;
    lzw->bitBuffer >>= lzw->codeSize;
    lzw->bitCount -= lzw->codeSize;
    if (code == lzw->clearCode) {
      ResetCodes(lzw);
      continue;
    }
    if (code == lzw->endCode) return 1;
    if (lzw->previousCode == -1) {
      if (code == lzw->nextCode) return -1;
      Img_GifLzwEmit(lzw, code, output);
    } else {
      int32_t first;
      if (code == lzw->nextCode) {
        const int32_t placeholder = lzw->outputCount++;
        first = Img_GifLzwEmit(lzw, lzw->previousCode, output);
        output[placeholder] = static_cast<uint8_t>(first);
      } else {
        first = Img_GifLzwEmit(lzw, code, output);
      }
      if (lzw->nextCode < GIF_LZW_TABLE) {
        lzw->prefix[lzw->nextCode] = static_cast<int16_t>(lzw->previousCode);
        lzw->suffix[lzw->nextCode] = static_cast<uint16_t>(first);
        if (lzw->nextCode == lzw->codeMask && lzw->codeSize < 12) {
          lzw->codeSize += 1;
          lzw->codeMask = (1 << lzw->codeSize) - 1;
        }
        lzw->nextCode += 1;
      }
    }
    lzw->previousCode = code;
    if (lzw->outputCount > 0) {
      *count = lzw->outputCount;
      return 0;
    }
  }
}
