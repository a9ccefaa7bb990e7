/*
 * Reads one picture out of an icon file in resumable steps. Img_IcoDecode locks the state, notes
 * how much data there is and runs IcoSteps, which goes from the file header through directory,
 * bitmap header and palette to the colour rows and then the mask rows. The step number in the
 * shared BMP state is the only record of progress between calls. Offsets count from the start of
 * the file, so each call must pass the data from its first byte, not just the new part.
 */
#include "graphics/ico_decoder.h"

#include "graphics/image_object.h"

namespace {

constexpr int32_t ICO_DONE_STEP = 11;


// A size byte of 0 stands for 256 pixels.
int32_t SideOf(uint8_t byte) { return byte == 0 ? 256 : byte; }

// The entry decoded: the first 16 x 16 one, else the first.
const uint8_t* ChooseEntry(const uint8_t* directory, int32_t count) {
  // Callers make sure that count is at least 1 and that the whole directory is present. Probe and
  // decoder both choose here, so the size reported is that of the entry decoded.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = directory + 16 * i;
    if (entry[0] == 16 && entry[1] == 16) return entry;
  }
  return directory;
}

// The sum is taken in 64 bits, so a large offset read from the file cannot wrap round and pass.
bool Have(const BmpDecoder* d, int64_t at, int64_t n) { return at + n <= d->end; }

}  // namespace

int32_t Img_IcoProbe(const uint8_t* data, int32_t available, int32_t total, int32_t maxWidth, int32_t maxHeight,
                     int32_t* width, int32_t* height) {
  static const uint8_t kStart[4] = {0, 0, 1, 0};
  // Whatever bytes have arrived are compared, so a wrong file is turned away before six bytes are
  // there.
  for (int32_t i = 0; i < 4 && i < available; ++i) {
    if (data[i] != kStart[i]) return IMG_PROBE_NOT_THIS;
  }
  if (available < 6) return Img_ShortProbeResult(available, total);
  const int32_t count = static_cast<int32_t>(Img_DibLe16(data + 4));
  if (count == 0) return IMG_PROBE_NOT_THIS;
  // Three entries need 6 + 48 = 54 bytes. The largest 16-bit count needs 1048566, which still fits
  // 32 bits.
  if (available < 6 + 16 * count) return Img_ShortProbeResult(available, total);
  const uint8_t* entry = ChooseEntry(data + 6, count);
  int32_t w = SideOf(entry[0]), h = SideOf(entry[1]);
  Gfx_FitSize(&w, &h, maxWidth, maxHeight);
  *width = w;
  *height = h;
  return IMG_PROBE_OK;
}

MemHandle Img_IcoCreate(ImageDecoderOps* ops) {
  MemHandle handle = Mem_NewHandleZeroed(static_cast<int32_t>(sizeof(IcoDecoder)));
  if (!handle) return nullptr;
  Img_DibInit(&static_cast<IcoDecoder*>(Mem_Lock(handle))->dib, ops);
  Mem_Unlock(handle);
  return handle;
}

// This and the wrappers after it fix the depth argument, which gives Img_DibRunRows one function
// signature for all passes.
int32_t Img_IcoRows1(IcoDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(&d->dib, data, frame, pixels, 1);
}
int32_t Img_IcoRows4(IcoDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(&d->dib, data, frame, pixels, 4);
}
int32_t Img_IcoRows8(IcoDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(&d->dib, data, frame, pixels, 8);
}
int32_t Img_IcoRows24(IcoDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(&d->dib, data, frame, pixels, 24);
}
int32_t Img_IcoRows32(IcoDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(&d->dib, data, frame, pixels, 32);
}
int32_t Img_IcoMaskRows(IcoDecoder* d, const uint8_t* data, Bitmap* frame, uint8_t* pixels) {
  return Img_DibRows(&d->dib, data, frame, pixels, IMG_DIB_MASK_DEPTH);
}

namespace {

// A step checks that its bytes are there before it reads them and moves d->step on only when it
// has finished. A call that runs out of data therefore leaves the step as it was, and the next
// call takes it up again.
int32_t IcoSteps(IcoDecoder* ico, const uint8_t* data) {
  BmpDecoder* d = &ico->dib;
  for (;;) {
    switch (d->step) {
      case 0:
        if (!Have(d, 0, 6)) return Img_EndOfDataResult(d->whole);
        if (data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0) return IMG_DECODE_ERROR;
        ico->entryCount = static_cast<int32_t>(Img_DibLe16(data + 4));
        if (ico->entryCount < 1) return IMG_DECODE_ERROR;
        d->step = 1;
        break;
      case 1: {
        const int64_t directoryEnd = 6 + 16 * static_cast<int64_t>(ico->entryCount);
        if (!Have(d, 0, directoryEnd)) return Img_EndOfDataResult(d->whole);
        const uint8_t* entry = ChooseEntry(data + 6, ico->entryCount);
        d->width = SideOf(entry[0]);
        d->height = SideOf(entry[1]);
        ico->entryBytes = Img_DibLe32(entry + 8);
        d->dataOffset = Img_DibLe32(entry + 12);
        // A bitmap may not start inside the directory: with two entries the lowest offset accepted
        // is 6 + 32 = 38.
        if (d->dataOffset < directoryEnd) return IMG_DECODE_ERROR;
        d->step = 2;
        break;
      }
      case 2: {
        if (!Have(d, d->dataOffset, 40)) return Img_EndOfDataResult(d->whole);
        const uint8_t* info = data + d->dataOffset;
        // An entry may hold PNG data, which this decoder does not read.
        if (info[0] == 0x89 && info[1] == 'P' && info[2] == 'N' && info[3] == 'G') return IMG_DECODE_ERROR;
        // The PNG test has to come first, since those four bytes read as a size are far above 40
        // and would pass the size check.
        d->headerSize = Img_DibLe32(info);
        if (d->headerSize < 40 || Img_DibCheckHeader(d, info) != 1) return IMG_DECODE_ERROR;
        d->paletteSize = d->bitsPerPixel <= 8 ? 1 << d->bitsPerPixel : 0;
        // The header's own size is added, not 40, so the extra fields of a longer header are
        // skipped.
        d->position = d->dataOffset + d->headerSize;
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
        // Depths of 8 or less went through the palette step unchecked, so one such as 2 is refused
        // only here, before a frame is allocated.
        if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return IMG_DECODE_ERROR;
        if (!Img_DibAllocFrame(d, 1)) return IMG_DECODE_ERROR;
        d->step = depth == 1 ? 5 : depth == 4 ? 6 : depth == 8 ? 7 : depth == 24 ? 8 : 9;
        break;
      }
      default: {
        const int32_t rc = Img_DibRunRows(d, ico,
                                          d->step == 5   ? Img_IcoRows1
                                          : d->step == 6 ? Img_IcoRows4
                                          : d->step == 7 ? Img_IcoRows8
                                          : d->step == 8 ? Img_IcoRows24
                                          : d->step == 9 ? Img_IcoRows32
                                                         : Img_IcoMaskRows,
                                          data);
        if (rc != 1 || d->step == 10) return rc;
        // A 32-bit entry whose byte count leaves no room for a mask carries its transparency in
        // its alpha alone (as some writers store it).
        if (d->step == 9 && d->position >= d->dataOffset + ico->entryBytes) {
          // A 16 x 16 entry with a 40-byte header and 1024 bytes of pixels has a byte count of
          // 1064, all used up by the colour rows. With 1128, 64 bytes would remain and the mask
          // pass would run. The step becomes 10 even without that pass, because Img_IcoDecode
          // tests for it after the call.
          d->step = 10;
          return 1;
        }
        // Colour rows done: the mask rows follow.
        d->step = 10;
        // Only the row and column restart; d->position is kept, as the mask follows the colour
        // rows in the file.
        d->row = d->column = 0;
        break;
      }
    }
  }
}

}  // namespace

int32_t Img_IcoDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available, int32_t total,
                      int32_t maxWidth, int32_t maxHeight) {
  auto* ico = static_cast<IcoDecoder*>(Mem_Lock(state));
  BmpDecoder* d = &ico->dib;
  // A finished decoder repeats its result without touching the image or the data.
  if (d->step == ICO_DONE_STEP) {
    const int32_t failed = d->failed;
    Mem_Unlock(state);
    return failed ? IMG_DECODE_ERROR : IMG_DECODE_DONE;
  }
  d->image = image;
  d->end = available;
  // Tells the steps whether running out of bytes means a truncated file or just that more is to
  // come.
  d->whole = available == total;
  Img_TakeMaxSize(&d->maxWidth, &d->maxHeight, maxWidth, maxHeight);
  int32_t result = IcoSteps(ico, data);
  // Steps 5 and above: the frame exists; the mask pass only changes rows the colour pass reported.
  result = Img_DibEndCall(d, result, ICO_DONE_STEP, d->step >= 5, d->step == 10);
  Mem_Unlock(state);
  return result;
}

void Img_InitIcoOps(ImageDecoderOps* record) {
  *record = ImageDecoderOps{
      .probe = Img_IcoProbe,
      .create = Img_IcoCreate,
      .destroy = Img_FreeHandle,
      .decode = Img_IcoDecode,
      .setRegion = Img_NoRegion,
      .releaseFrame = Img_ReleaseFrame,
      .constants = {},
  };
}
