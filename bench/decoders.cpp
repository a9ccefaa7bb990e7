// Image decoders beside their outside references, in one run: a 1024 x 768 PNG against libpng's
// reader, a baseline and a progressive 1024 x 768 JPEG against libjpeg with the same settings (fast
// integer transform, no fancy upsampling, RGB rows turned into 32-bit words), and a ten-frame
// 320 x 240 animated GIF against giflib's DGifSlurp, alone (colour indexes) and with the frames
// composed into full-size 32-bit ARGB frames as the engine makes them (each frame over a copy of the
// one before, the transparent index left out, the disposal methods applied). Every image is decoded
// whole (all its data present), the engine's decoders through their per-call byte windows as a page
// load drives them.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_heap.h"
#include "foundation/heap/mem.h"
#include "graphics/gif_decoder.h"
#include "graphics/image_object.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"
#include "platform/os_memory.h"

namespace {

// Builds its test images in memory before timing, then lets each benchmark decode the same bytes
// again and again. main starts the heap, fills the shared op tables and format map, and encodes
// the four fixtures into globals which the benchmarks then read. The engine's side goes through
// one helper that works on any decoder's op table, while the libraries' side has one routine per
// format. Throughput is counted in compressed bytes on both sides, so a pair's rates can be
// compared directly.
constexpr int32_t W = 1024, H = 768;

// g_map is built from g_table, and these globals are filled in main before the first benchmark
// runs. The benchmarks pass pointers to them on each iteration, so they have to stay in place for
// the whole run.
PixelFormatTable g_table;
ImageFormatMap g_map;
GifDecoderOps g_gif;
ImageDecoderOps g_jpeg, g_png;
std::vector<uint8_t> g_pngFile, g_baseline, g_progressive, g_gifFile;

// A photograph-like picture: gradients, edges and a little noise.
std::vector<uint8_t> Picture(int32_t w, int32_t h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  uint32_t noise = 12345;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // A linear congruential step in unsigned arithmetic, where overflow wraps by definition. The
      // fixed seed gives the same picture on every run, so file sizes and timings stay comparable
      // between runs.
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Tiles of 37 by 29 pixels, one in four bright along diagonals: x = 0, y = 0 gives 0 and is
      // an edge tile, x = 37, y = 0 gives 1 and is not, x = 37, y = 87 gives 1 + 3 = 4 and is
      // again.
      const bool edge = ((x / 37) + (y / 29)) % 4 == 0;
      p[0] = static_cast<uint8_t>(edge ? 220 : x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      // Only the top four bits of the noise are used, 0 to 15. The sum can pass 255 and wraps: at
      // the last pixel (1023 + 767) / 3 = 596, and with noise 15 the 611 becomes 99.
      p[2] = static_cast<uint8_t>(((x + y) / 3 + (noise >> 28)) & 0xFF);
    }
  }
  return rgb;
}

std::vector<uint8_t> MakePng() {
  std::vector<uint8_t> rgb = Picture(W, H);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = W;
  image.height = H;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed, so the image is encoded twice: once to
  // size the vector and once to fill it. The row stride is W * 3 because the RGB rows have no
  // padding.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), W * 3, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), W * 3, nullptr);
  out.resize(size);
  return out;
}

std::vector<uint8_t> MakeJpeg(bool progressive) {
  std::vector<uint8_t> rgb = Picture(W, H);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // libjpeg needs its error manager in place before the create call, which may already report
  // through it. The standard manager ends the process on a fatal error, so no return codes are
  // checked below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer and size 0 makes libjpeg allocate the output itself and grow it as
  // needed. That memory belongs to the caller, and destroying the compressor does not release it,
  // hence the free at the end.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = W;
  c.image_height = H;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  // The scan script has to be chosen after the defaults, which would reset it, and before
  // compression starts.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // next_scanline is advanced by the write call itself, so it serves as both the loop counter
    // and the index of the row to hand over.
    JSAMPROW row = &rgb[static_cast<size_t>(c.next_scanline) * W * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // Buffer and size are final only once jpeg_finish_compress has flushed the last bytes, so the
  // copy comes after it and before the free.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// giflib's output callback: it appends to the vector given to EGifOpen as user data. Returning the
// full length tells giflib that the write succeeded; a smaller number would count as an error.
int WriteGif(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

std::vector<uint8_t> MakeGif() {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteGif, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                              static_cast<GifByteType>(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // The version goes out with the file header, so it must be set before the screen descriptor is
  // written. The extensions below need GIF89.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 320, 240, 8, 0, map);
  const unsigned char loop[3] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
  EGifPutExtensionBlock(gif, 3, loop);
  EGifPutExtensionTrailer(gif);
  std::vector<GifPixelType> line(320);
  for (int frame = 0; frame < 10; ++frame) {
    // 0x04 sets disposal method 1, leave the frame in place, with the transparency bit clear. The
    // last byte, a transparent index of 0, therefore has no effect and each pixel of each frame is
    // drawn.
    const unsigned char control[4] = {0x04, 5, 0, 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(gif, 0, 0, 320, 240, false, nullptr);
    for (int y = 0; y < 240; ++y) {
      // Diagonal bands that move with each frame. Indexes reach at most 63 + 2 = 65, inside the
      // 256-colour map; at x = 319, y = 239 in frame 9 it is (39 + 29 + 27) % 64 + 1 = 32.
      for (int x = 0; x < 320; ++x) line[x] = static_cast<GifPixelType>((x / 8 + y / 8 + frame * 3) % 64 + (x % 3));
      EGifPutLine(gif, line.data(), 320);
    }
  }
  // Closing writes the trailer, so the vector is a complete GIF only from here on. giflib took its
  // own copy of the colour map, which is why the original is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// The engine: create an image and a decoder, decode the whole resource, free both.
void EngineDecode(benchmark::State& state, ImageDecoderOps* ops, const std::vector<uint8_t>& data) {
  const int32_t size = static_cast<int32_t>(data.size());
  int32_t frames = 0;
  for (auto _ : state) {
    MemHandle image = Gfx_ImageCreate(&g_map);
    MemHandle decoder = ops->create(ops);
    int32_t r;
    do {
      // The arguments are the same on each call, so the decoder itself must remember how far it
      // got. Bit 0 of the result marks the end, whether good or bad; an even result means call
      // again.
      r = ops->decode(decoder, image, data.data(), size, size, -1, -1);
    } while (!(r & 1));
    if (r == IMG_DECODE_ERROR) state.SkipWithError("decode failed");
    frames = Gfx_ImagePeekFrameCount(image);
    ops->destroy(decoder);
    Gfx_ImageFree(image);
  }
  state.counters["frames"] = frames;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_EnginePng(benchmark::State& state) { EngineDecode(state, &g_png, g_pngFile); }
void BM_EngineJpegBaseline(benchmark::State& state) { EngineDecode(state, &g_jpeg, g_baseline); }
void BM_EngineJpegProgressive(benchmark::State& state) { EngineDecode(state, &g_jpeg, g_progressive); }
void BM_EngineGif(benchmark::State& state) { EngineDecode(state, &g_gif.ops, g_gifFile); }

void BM_LibpngRead(benchmark::State& state) {
  // Allocated once outside the timed loop, so the iterations measure reading and not the
  // allocation of the output.
  std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, g_pngFile.data(), g_pngFile.size());
    // Set after the begin call, which fills in the file's own format; changing it here asks for
    // conversion. BGRA bytes read as 0xAARRGGBB words on a little-endian machine. The stride of 0
    // below means tightly packed rows.
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_pngFile.size()));
}

void LibjpegDecode(benchmark::State& state, const std::vector<uint8_t>& data) {
  std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
  std::vector<JSAMPLE> row(static_cast<size_t>(W) * 3);
  for (auto _ : state) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), data.size());
    jpeg_read_header(&d, TRUE);
    // Reading the header resets the decompression parameters to defaults, so these settings have
    // to come after it and before jpeg_start_decompress, which fixes them.
    d.out_color_space = JCS_RGB;
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&d, &r, 1);
      // The read call has already advanced output_scanline, so the row just decoded is one less:
      // after the first read it is 1 and the pixels belong to row 0.
      uint32_t* out = &pixels[static_cast<size_t>(d.output_scanline - 1) * W];
      for (int32_t x = 0; x < W; ++x) out[x] = 0xFF000000u | row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_LibjpegBaseline(benchmark::State& state) { LibjpegDecode(state, g_baseline); }
void BM_LibjpegProgressive(benchmark::State& state) { LibjpegDecode(state, g_progressive); }

// The read position over a GIF held in memory. It borrows the vector, and each iteration needs a
// new one with at = 0, because ReadGif moves it forward.
struct MemoryReader {
  const std::vector<uint8_t>* data;
  size_t at;
};

// giflib's input callback: it copies what is left when that is less than the request, and returns
// 0 at the end. giflib sees the short count and reports a read error, so a cut file fails instead
// of reading past the vector.
int ReadGif(GifFileType* gif, GifByteType* bytes, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const size_t left = reader->data->size() - reader->at;
  const size_t n = static_cast<size_t>(length) < left ? static_cast<size_t>(length) : left;
  std::memcpy(bytes, reader->data->data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

void BM_GiflibSlurp(benchmark::State& state) {
  int32_t frames = 0;
  for (auto _ : state) {
    MemoryReader reader{&g_gifFile, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGif, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
    frames = gif ? gif->ImageCount : 0;
    DGifCloseFile(gif, &error);
  }
  state.counters["frames"] = frames;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_gifFile.size()));
}

// giflib's frames composed into ARGB: every frame a full screen of 32-bit words, kept as the engine
// keeps them.
void BM_GiflibFrames(benchmark::State& state) {
  int32_t frames = 0;
  std::vector<uint32_t> canvas;
  for (auto _ : state) {
    MemoryReader reader{&g_gifFile, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadGif, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib failed");
      DGifCloseFile(gif, &error);
      break;
    }
    const size_t w = static_cast<size_t>(gif->SWidth), h = static_cast<size_t>(gif->SHeight);
    // All frames lie one after another in one block: 320 * 240 * 10 = 768,000 words for the
    // fixture. assign clears them on each iteration but reuses the memory after the first.
    canvas.assign(w * h * static_cast<size_t>(gif->ImageCount), 0);
    // A frame's disposal takes effect only when the next one starts, so its method and rectangle
    // are carried over to the next turn of the loop.
    int previousDisposal = DISPOSAL_UNSPECIFIED;
    GifImageDesc previous{};
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const GifImageDesc& desc = image.ImageDesc;
      uint32_t* frame = canvas.data() + w * h * static_cast<size_t>(i);
      if (i > 0) {
        // The frame before sits exactly w * h words lower in the same block, which is why frame 0
        // has to be left out.
        std::memcpy(frame, frame - w * h, w * h * sizeof(uint32_t));
        if (previousDisposal == DISPOSE_BACKGROUND) {
          for (int y = previous.Top; y < previous.Top + previous.Height && y < static_cast<int>(h); ++y)
            for (int x = previous.Left; x < previous.Left + previous.Width && x < static_cast<int>(w); ++x)
              frame[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = 0;
        }
      }
      GraphicsControlBlock control{};
      // A frame without a graphics control block leaves this struct untouched, so the default must
      // be a value that no index byte can equal.
      control.TransparentColor = NO_TRANSPARENT_COLOR;
      DGifSavedExtensionToGCB(gif, i, &control);
      // A frame's own map wins over the screen's. Indexes beyond the map, or all of them when
      // there is no map, take the table's initial 0, a fully transparent pixel.
      const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
      uint32_t table[256] = {};
      for (int c = 0; map && c < map->ColorCount && c < 256; ++c) {
        const GifColorType& rgb = map->Colors[c];
        table[c] =
            0xFF000000u | static_cast<uint32_t>(rgb.Red) << 16 | static_cast<uint32_t>(rgb.Green) << 8 | rgb.Blue;
      }
      const GifByteType* bits = image.RasterBits;
      for (int y = 0; y < desc.Height; ++y) {
        const int fy = desc.Top + y;
        for (int x = 0; x < desc.Width; ++x) {
          const GifByteType index = bits[static_cast<size_t>(y) * static_cast<size_t>(desc.Width) + x];
          const int fx = desc.Left + x;
          // Skipping a transparent index lets the pixel copied from the frame before show through.
          // The bounds test clips frames that reach past the right or bottom of the screen.
          if (index == control.TransparentColor || fy >= static_cast<int>(h) || fx >= static_cast<int>(w)) continue;
          frame[static_cast<size_t>(fy) * w + static_cast<size_t>(fx)] = table[index];
        }
      }
      previousDisposal = control.DisposalMode;
      previous = desc;
    }
    frames = gif->ImageCount;
    benchmark::DoNotOptimize(canvas.data());
    DGifCloseFile(gif, &error);
  }
  state.counters["frames"] = frames;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_gifFile.size()));
}

BENCHMARK(BM_EnginePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineJpegBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineJpegProgressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegProgressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The heap comes first, since the engine's setup calls and decoders run on top of it; without it
  // the program ends with 1.
  BenchHeap heap(64 << 20, 1 << 20);
  if (!heap.started()) return 1;
  Pix_InitFormatTable(&g_table);
  Gfx_InitDisplayFormatMap(&g_map, &g_table);
  Img_InitGifOps(&g_gif);
  Img_InitJpegOps(&g_jpeg);
  Img_InitPngOps(&g_png);
  g_pngFile = MakePng();
  g_baseline = MakeJpeg(false);
  g_progressive = MakeJpeg(true);
  g_gifFile = MakeGif();
  std::printf("fixtures: png %zu, jpeg %zu and %zu, gif %zu bytes\n", g_pngFile.size(), g_baseline.size(),
              g_progressive.size(), g_gifFile.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
