// imgdecode [--chunk N] [--max WxH] [--total-unknown] FILE out.png
//
// Decodes an image file with the engine's decoders the way a page load does: the decoder is picked
// by probing (GIF, JPEG, PNG, MNG, WBMP, BMP, ICO in their registration order), the file arrives N bytes at a time (all
// at once without --chunk), with its total length known or not, and every decode call is printed
// with its result, the current frame's decoded rows, band and flags, the delays and the loop count.
// Frame 0 is written to out.png and frame k to out-k.png.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "graphics/bmp_decoder.h"
#include "graphics/gif_decoder.h"
#include "graphics/ico_decoder.h"
#include "graphics/image_object.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/mng_decoder.h"
#include "graphics/png_decoder.h"
#include "graphics/wbmp_decoder.h"
#include "graphics/tests/bitmap_png.h"
#include "platform/os_memory.h"

namespace {

// Adapters for the function slots of MemSysOps, whose sizes are int32_t. The cast widens for the
// platform call, so a negative size would arrive there as a huge one.
void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

int Usage() {
  std::fprintf(stderr, "usage: imgdecode [--chunk N] [--max WxH] [--total-unknown] FILE out.png\n");
  return 2;
}

// out.png for frame 0, out-k.png for frame k.
std::string FramePath(const std::string& out, int32_t k) {
  // Frame 0 keeps the given path. For k = 2, "out.png" is split at its last dot into "out" and
  // ".png" and becomes "out-2.png"; a name without a dot, "out", becomes "out-2".
  if (k == 0) return out;
  size_t dot = out.rfind('.');
  std::string stem = dot == std::string::npos ? out : out.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : out.substr(dot);
  return stem + "-" + std::to_string(k) + ext;
}

}  // namespace

int main(int argc, char** argv) {
  // A chunk of 0 means "all at once", which is why the option itself refuses values below 1.
  int32_t chunk = 0, maxWidth = -1, maxHeight = -1;
  bool totalKnown = true;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    // An option that takes a value matches only when an argument follows it. A trailing "--chunk"
    // falls through to the "--" test below and ends in the usage text.
    if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc) {
      chunk = std::atoi(argv[++i]);
      if (chunk < 1) return Usage();
    } else if (!std::strcmp(argv[i], "--max") && i + 1 < argc) {
      // Both numbers must be read: "64x48" fills two fields, while "64" fills one and is refused.
      if (std::sscanf(argv[++i], "%dx%d", &maxWidth, &maxHeight) != 2) return Usage();
    } else if (!std::strcmp(argv[i], "--total-unknown")) {
      totalKnown = false;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage();
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) return Usage();

  FILE* in = std::fopen(paths[0], "rb");
  if (!in) {
    std::fprintf(stderr, "imgdecode: cannot read %s\n", paths[0]);
    return 1;
  }
  std::vector<uint8_t> data;
  // c is an int so that a data byte of 0xFF (255) stays distinct from EOF, which is negative.
  for (int c; (c = std::fgetc(in)) != EOF;) data.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  // The decoders count bytes in int32_t, so the size is checked before it is narrowed below.
  if (data.size() > static_cast<size_t>(INT32_MAX)) {
    std::fprintf(stderr, "imgdecode: %s is too large\n", paths[0]);
    return 1;
  }
  const int32_t size = static_cast<int32_t>(data.size());

  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  const int32_t primary = 16 << 20;
  // The runtime runs inside this 16 MiB block, so the block has to outlive every engine call and
  // is given back last.
  void* heap = Os_SysAlloc(static_cast<size_t>(primary));
  if (!heap || !Mem_StartRuntime(heap, primary)) {
    std::fprintf(stderr, "imgdecode: cannot start the engine heap\n");
    return 3;
  }
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 0, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);

  // The GIF table is a larger struct with the common table as its member ops; the candidate list
  // takes that member's address so that all formats are called alike.
  static GifDecoderOps gif;
  static ImageDecoderOps jpeg, png, mng, wbmp, bmp, ico;
  Img_InitGifOps(&gif);
  Img_InitJpegOps(&jpeg);
  Img_InitPngOps(&png);
  // MNG is handed the PNG and JPEG tables, so those two are filled first.
  Img_InitMngOps(&mng, &png, &jpeg);
  Img_InitWbmpOps(&wbmp);
  Img_InitBmpOps(&bmp);
  Img_InitIcoOps(&ico);
  struct Candidate {
    const char* name;
    ImageDecoderOps* ops;
  } candidates[] = {{"gif", &gif.ops}, {"jpeg", &jpeg}, {"png", &png}, {"mng", &mng}, {"wbmp", &wbmp}, {"bmp", &bmp}, {"ico", &ico}};
  ImageDecoderOps* chosen = nullptr;
  // The first decoder that accepts the data wins, so the order of the list decides when more than
  // one would.
  for (const Candidate& c : candidates) {
    int32_t w = 0, h = 0;
    // The probe gets the complete file even with --chunk; chunks shape only the decode calls
    // below.
    if (c.ops->probe(data.data(), size, size, maxWidth, maxHeight, &w, &h) == IMG_PROBE_OK) {
      std::printf("decoder %s, probed size %dx%d\n", c.name, w, h);
      chosen = c.ops;
      break;
    }
  }
  if (!chosen) {
    std::fprintf(stderr, "imgdecode: %s is not an image of a known format\n", paths[0]);
    return 1;
  }

  PixelFormatTable table;
  ImageFormatMap map;
  Pix_InitFormatTable(&table);
  Gfx_InitDisplayFormatMap(&map, &table);
  MemHandle image = Gfx_ImageCreate(&map);
  // Without an image no decoder state is made, so the one null test below covers both failures.
  MemHandle state = image ? chosen->create(chosen) : nullptr;
  if (!state) {
    std::fprintf(stderr, "imgdecode: out of memory\n");
    return 3;
  }
  // With chunks the count starts at 0 and the first pass adds the first chunk. A 250-byte file
  // with --chunk 100 is offered as 100, 200 and then 250 bytes.
  int32_t available = chunk ? 0 : size, result = 0;
  for (int32_t call = 0;; ++call) {
    // More bytes arrive only on the first call or after the decoder asked for them. After any
    // other unfinished result it is called again with the same bytes.
    if (chunk && (call == 0 || result == IMG_DECODE_NEED_DATA) && available < size) {
      available = available + chunk > size ? size : available + chunk;
    }
    // The pointer stays at the start of the file and available is the running total, not the size
    // of the newest chunk. A total of -1 stands for an unknown length.
    result = chosen->decode(state, image, data.data(), available, totalKnown ? size : -1, maxWidth, maxHeight);
    const int32_t frames = Gfx_ImagePeekFrameCount(image);
    auto* object = static_cast<ImageObject*>(Mem_Lock(image));
    const int32_t loops = object->loopCount;
    Mem_Unlock(image);
    std::printf("call %d: %d of %d bytes, result %d, frames %d, loop count %d", call, available, size, result, frames,
                loops);
    if (frames > 0) {
      // Only the newest frame is reported, and only once one exists; the index would otherwise be
      // -1.
      Bitmap* f = Gfx_ImageLockFrame(image, frames - 1);
      std::printf(", frame %d: decodedRows %d band %d+%d flags 0x%x delay %d", frames - 1, f->decodedRows,
                  f->bandFirstRow, f->bandRows, f->flags & ~BITMAP_STORE_MASK, f->frameDelay);
      f->bandRows = 0;  // repainted, as a consumer does
      Gfx_ImageUnlockFrame(image, frames - 1);
    }
    std::printf("\n");
    // Bit 0 of a result ends the loop, whether the decode went well or not; the exit status below
    // separates the error.
    if (result & 1) break;
    // Nothing is left to deliver, so asking again would loop forever. This result lacks bit 0, so
    // the exit status becomes 1, yet the frames decoded so far are still written.
    if (result == IMG_DECODE_NEED_DATA && available == size) {
      std::printf("the decoder waits for more data\n");
      break;
    }
  }
  const int32_t frames = Gfx_ImagePeekFrameCount(image);
  int status = (result & 1) && result != IMG_DECODE_ERROR ? 0 : 1;
  for (int32_t k = 0; k < frames; ++k) {
    Bitmap* f = Gfx_ImageLockFrame(image, k);
    const std::string path = FramePath(paths[1], k);
    // The row count is tested first, so a frame with no decoded rows creates no file.
    if (f->decodedRows > 0 && WriteBitmapPng(f, path.c_str())) {
      std::printf("frame %d (%dx%d, delay %d) written to %s\n", k, f->width, f->height, f->frameDelay, path.c_str());
    } else {
      std::printf("frame %d has no rows to write\n", k);
    }
    Gfx_ImageUnlockFrame(image, k);
  }
  // The decoder state and the image are released while the runtime is still up, and the block
  // beneath it goes last.
  chosen->destroy(state);
  Gfx_ImageFree(image);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
