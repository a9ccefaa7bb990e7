/*
 * Feeds encoded images to a decoder call by call and records what comes out in a form that tests
 * can compare. RunDecoder hands over growing copies of the data, takes a shot of the frames after
 * each call and lets CheckBetween compare it with the shot before; broken promises become text in
 * the outcome's fault, which the caller must check. The DecoderTest methods build on this to
 * compare different feeds of the same data, while the allocation test drives the decoder directly.
 * The browser must have gone through InitTestBrowser first, because every image is created from
 * its format map.
 */
#include "browser/tests/decoder_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "graphics/pixel_format.h"

// ---- The browser instance ---------------------------------------------------------------------------

void InitTestBrowser(BrowserInstance* browser) {
  *browser = BrowserInstance{};
  SubresourceManager* manager = &browser->subresources;
  // The pixel format table comes first because the display format map is built from it.
  Pix_InitFormatTable(&manager->pixelFormats);
  Gfx_InitDisplayFormatMap(&manager->formatMap, &manager->pixelFormats);
  ASSERT_EQ(Img_RegisterDecoders(&browser->decoders, &manager->decoders), 1);
}

// ---- Frames --------------------------------------------------------------------------------------------

FrameShot ShootFrame(MemHandle image, int32_t n) {
  FrameShot shot;
  Bitmap* f = Gfx_ImageLockFrame(image, n);
  // A frame that cannot be locked gives a default shot: zero size and no pixels.
  if (!f) return shot;
  shot.width = f->width;
  shot.height = f->height;
  shot.formatId = f->formatId;
  shot.flags = f->flags & ~BITMAP_STORE_MASK;
  shot.frameDelay = f->frameDelay;
  shot.decodedRows = f->decodedRows;
  shot.bandFirstRow = f->bandFirstRow;
  shot.bandRows = f->bandRows;
  auto* px = static_cast<const uint8_t*>(Gfx_BitmapLock(f, nullptr, nullptr));
  if (px && f->width > 0 && f->height > 0) {
    shot.hasPixels = true;
    const int32_t bytes = f->format->bytesPerPixel;
    shot.pixels.resize(static_cast<size_t>(f->width) * f->height);
    for (int32_t y = 0; y < f->height; ++y) {
      // Rows are stride bytes apart, which may be more than width times bytes per pixel, so
      // padding never enters the shot.
      const uint8_t* row = px + static_cast<int64_t>(y) * f->stride;
      for (int32_t x = 0; x < f->width; ++x) {
        uint32_t v = 0;
        // The first byte in memory becomes the lowest: 33 22 11 reads as 0x112233.
        for (int32_t b = 0; b < bytes; ++b) v |= static_cast<uint32_t>(row[x * bytes + b]) << (8 * b);
        shot.pixels[static_cast<size_t>(y) * f->width + x] = v;
      }
    }
  }
  Gfx_BitmapUnlock(f);
  Gfx_ImageUnlockFrame(image, n);
  return shot;
}

uint32_t ShotArgb(const FrameShot& shot, int32_t x, int32_t y) {
  // Nothing checks the position: the shot must have pixels, and x and y must lie inside it.
  uint32_t v = shot.pixels[static_cast<size_t>(y) * shot.width + x];
  return shot.formatId == PIXFMT_XRGB8888 ? (v | 0xFF000000u) : v;
}

namespace {

// Must run after each comparison. A band left from an earlier call would still cover its rows and
// could hide a change the next call failed to report.
void ResetBands(MemHandle image) {
  const int32_t count = Gfx_ImagePeekFrameCount(image);
  for (int32_t i = 0; i < count; ++i) {
    Bitmap* f = Gfx_ImageLockFrame(image, i);
    if (f) f->bandRows = 0;
    Gfx_ImageUnlockFrame(image, i);
  }
}

// The promises between two looks at one frame.
std::string CheckBetween(const FrameShot& before, const FrameShot& after, int32_t frame, int32_t call) {
  std::ostringstream out;
  // Without pixels on both sides, or with a new size, there is nothing to compare row by row, so
  // this counts as no fault.
  if (!before.hasPixels || !after.hasPixels || before.width != after.width || before.height != after.height) {
    return "";
  }
  if (after.decodedRows < before.decodedRows) {
    out << "call " << call << " frame " << frame << ": decodedRows fell from " << before.decodedRows << " to "
        << after.decodedRows;
    return out.str();
  }
  for (int32_t y = 0; y < after.height; ++y) {
    bool changed = false;
    for (int32_t x = 0; x < after.width && !changed; ++x) {
      size_t i = static_cast<size_t>(y) * after.width + x;
      changed = before.pixels[i] != after.pixels[i];
    }
    // The band is half open: first row 4 with 3 rows covers 4, 5 and 6, so a change in row 7 is a
    // fault. With an empty band no row may change.
    if (changed && (y < after.bandFirstRow || y >= after.bandFirstRow + after.bandRows)) {
      out << "call " << call << " frame " << frame << ": row " << y << " changed outside the band "
          << after.bandFirstRow << "+" << after.bandRows;
      return out.str();
    }
  }
  return "";
}

}  // namespace

// Ownership: the state is destroyed here in every case. The image passes to the caller through
// kept, who must then free it; if creation fails, kept is not written.
DecodeOutcome RunDecoder(BrowserInstance* browser, ImageDecoderOps* ops, const std::vector<uint8_t>& data,
                         const FeedOptions& options, MemHandle* kept) {
  DecodeOutcome outcome;
  MemHandle image = Gfx_ImageCreate(&browser->subresources.formatMap);
  MemHandle state = ops->create(ops);
  if (!image || !state) {
    outcome.fault = "create failed";
    if (state) ops->destroy(state);
    Gfx_ImageFree(image);
    return outcome;
  }
  if (options.setRegion) ops->setRegion(state, &options.region);
  std::mt19937 rng(options.seed);
  const int32_t size = static_cast<int32_t>(data.size());
  // The caller's buffer moves between calls, as a pinned movable buffer may, and holds exactly the
  // bytes that have arrived, so that a read past them is caught.
  std::unique_ptr<uint8_t[]> buffer;
  int32_t available = 0;
  auto grow = [&]() {
    int32_t step = options.feed == Feed::WHOLE   ? size
                   : options.feed == Feed::BYTES ? 1
                                                 : 1 + static_cast<int32_t>(rng() % 300);
    // Clamped to the size: with 500 bytes, 300 available and a step of 250, all 500 are available.
    // Empty data stays at 0.
    available = available + step > size ? size : available + step;
  };
  grow();
  std::vector<FrameShot> before;
  int32_t idle = 0;
  const int32_t callLimit = options.stopAfterCalls ? options.stopAfterCalls : 4000000;
  for (int32_t call = 0; call < callLimit; ++call) {
    // The new block is allocated before reset frees the old one, so the address differs on every
    // call and a pointer the decoder kept into the old data is stale.
    buffer.reset(new uint8_t[available > 0 ? available : 1]);
    std::copy(data.begin(), data.begin() + available, buffer.get());
    const int32_t total = options.totalKnown ? size : -1;
    const bool late = call < options.lateMaxCalls;
    int32_t r = ops->decode(state, image, buffer.get(), available, total, late ? -2 : options.maxWidth,
                            late ? -2 : options.maxHeight);
    outcome.results.push_back(r);
    outcome.calls = call + 1;
    const int32_t count = Gfx_ImagePeekFrameCount(image);
    // The comparison reads the bands, so it comes before ResetBands. Frames that appeared in this
    // call have no earlier shot and are passed over, and the loop stops at the first fault.
    for (int32_t i = 0; i < count && outcome.fault.empty() && options.checkBetween; ++i) {
      FrameShot now = ShootFrame(image, i);
      if (i < static_cast<int32_t>(before.size())) outcome.fault = CheckBetween(before[i], now, i, call);
    }
    ResetBands(image);
    before.clear();
    for (int32_t i = 0; i < count && options.checkBetween; ++i) before.push_back(ShootFrame(image, i));
    if (options.releaseShown && count >= 2) {
      // Runs after every call, so the same earlier frames are released again and again;
      // releaseFrame has to accept that.
      for (int32_t i = 0; i < count - 1; ++i) ops->releaseFrame(state, image, i);
    }
    if (r & 1) {
      outcome.finalResult = r;
      // A finished decoder keeps its answer and leaves the image alone.
      FrameShot last = count ? ShootFrame(image, count - 1) : FrameShot{};
      // Asks once more with the same bytes. The shot compared afterwards includes the band fields,
      // so even a newly reported band counts as a change.
      int32_t again = ops->decode(state, image, buffer.get(), available, total, options.maxWidth,
                                  options.maxHeight);
      // A finished decoder answers with bit 0 set; one that reported its last frame may then say 1.
      if (!(again & 1) || (again != r && !(r == IMG_DECODE_DONE_FRAME && again == IMG_DECODE_DONE))) outcome.fault = "a finished decoder answered " + std::to_string(again);
      if (count && !(ShootFrame(image, count - 1) == last)) outcome.fault = "a finished decoder changed a frame";
      break;
    }
    // More bytes arrive only when the decoder asks for them; after the other unfinished results it
    // is called again with the same amount.
    if (r == IMG_DECODE_NEED_DATA) {
      idle = 0;
      if (available == size) {
        // Everything is in and the total is not known: the decoder cannot tell data is missing.
        outcome.finalResult = r;
        break;
      }
      grow();
    } else if (r == IMG_DECODE_MORE || r == IMG_DECODE_FRAME || r == IMG_DECODE_PROGRESS) {
      // Counts calls in a row without a request for data, so a decoder that never advances ends
      // the run instead of hanging the test.
      if (++idle > 200000) {
        outcome.fault = "no progress";
        break;
      }
    } else {
      outcome.fault = "unknown result " + std::to_string(r);
      break;
    }
  }
  // -100 means no final result was set. A run that faulted midway takes its last result, while one
  // ended by stopAfterCalls keeps -100.
  if (!outcome.fault.empty() && outcome.finalResult == -100) outcome.finalResult = outcome.results.back();
  outcome.loopCount = static_cast<ImageObject*>(Mem_Lock(image))->loopCount;
  Mem_Unlock(image);
  const int32_t count = Gfx_ImagePeekFrameCount(image);
  for (int32_t i = 0; i < count; ++i) outcome.frames.push_back(ShootFrame(image, i));
  ops->destroy(state);
  if (kept) {
    *kept = image;
  } else {
    Gfx_ImageFree(image);
  }
  return outcome;
}

// An empty string means equal. The number of calls, their results and the bands are left out
// because they depend on how the data was cut up.
std::string CompareOutcomes(const DecodeOutcome& a, const DecodeOutcome& b) {
  std::ostringstream out;
  if (a.finalResult != b.finalResult) out << "final result " << a.finalResult << " vs " << b.finalResult << "; ";
  if (a.loopCount != b.loopCount) out << "loop count " << a.loopCount << " vs " << b.loopCount << "; ";
  // Frames cannot be paired when the counts differ, so the comparison ends here.
  if (a.frames.size() != b.frames.size()) {
    out << "frames " << a.frames.size() << " vs " << b.frames.size();
    return out.str();
  }
  for (size_t i = 0; i < a.frames.size(); ++i) {
    const FrameShot &x = a.frames[i], &y = b.frames[i];
    if (x.width != y.width || x.height != y.height || x.formatId != y.formatId) out << "frame " << i << " shape; ";
    if (x.flags != y.flags) out << "frame " << i << " flags " << x.flags << " vs " << y.flags << "; ";
    if (x.frameDelay != y.frameDelay) out << "frame " << i << " delay; ";
    if (x.decodedRows != y.decodedRows) out << "frame " << i << " decodedRows " << x.decodedRows << " vs "
                                            << y.decodedRows << "; ";
    if (x.pixels != y.pixels) out << "frame " << i << " pixels differ; ";
  }
  return out.str();
}

// ---- Files ---------------------------------------------------------------------------------------------

std::string TestScratchDir(const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  // The process id keeps test programs running side by side apart; within one process, the same
  // name gives the same folder.
  std::string dir = std::string(base && *base ? base : "/tmp") + "/tobrel-decoders-" +
                    std::to_string(static_cast<long>(getpid())) + "-" + name;
  mkdir(dir.c_str(), 0700);
  return dir;
}

void RemoveScratchDir(const std::string& dir) {
  std::error_code ignored;
  // The error_code form does not throw on file system errors, so a failed clean-up does not fail a
  // test.
  std::filesystem::remove_all(dir, ignored);
}

int32_t RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal gives -1, while a program the shell cannot find gives the shell's
  // own status, 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DecodeOutcome DecoderTest::Run(const std::vector<uint8_t>& data, FeedOptions options) {
  DecodeOutcome out = RunDecoder(&browser_, Ops(), data, options);
  EXPECT_EQ(out.fault, "");
  return out;
}

// The run with base as given is the reference for four more: two feeds, each with the total known
// and unknown. Final results are compared too, so the data must let the decoder finish without
// being told the total.
DecodeOutcome DecoderTest::RunEveryWay(const std::vector<uint8_t>& data, FeedOptions base, uint32_t seed) {
  DecodeOutcome whole = Run(data, base);
  for (Feed feed : {Feed::BYTES, Feed::RANDOM}) {
    for (bool known : {true, false}) {
      FeedOptions o = base;
      o.feed = feed;
      o.totalKnown = known;
      o.seed = seed;
      EXPECT_EQ(CompareOutcomes(whole, Run(data, o)), "") << "feed " << int(feed) << " known " << known;
    }
  }
  return whole;
}

// The clean run comes first because its count sets how many runs follow: with 3 allocations, n
// takes 0, 1, 2 and 3. Image and state are made before the failure is armed, so only allocations
// made while decoding are hit.
int32_t DecoderTest::EachAllocationFailing(
    const std::vector<uint8_t>& data,
    const std::function<void(int32_t n, int32_t result, MemHandle state, MemHandle image)>& check) {
  const int32_t size = static_cast<int32_t>(data.size());
  int32_t allocations = 0;
  for (int32_t n = 0; n == 0 || n <= allocations; ++n) {
    MemHandle image = Gfx_ImageCreate(&browser_.subresources.formatMap);
    MemHandle state = Ops()->create(Ops());
    EXPECT_NE(state, nullptr);
    if (state == nullptr) {
      Gfx_ImageFree(image);
      return allocations;
    }
    Mem_SetDebugFailAt(n == 0 ? 1 << 30 : n, n == 0 ? 0 : 1);
    int32_t r = IMG_DECODE_PROGRESS;
    // The starting value has bit 0 clear, so decode is called at least once. After 1000 calls,
    // check receives an unfinished result.
    for (int32_t calls = 0; !(r & 1) && calls < 1000; ++calls) r = Ops()->decode(state, image, data.data(), size, size, -1, -1);
    if (n == 0) allocations = Mem_GetDebugAllocCalls();
    // Switched off before check and destroy, so that their own allocations do not fail.
    Mem_SetDebugFailAt(0, 0);
    check(n, r, state, image);
    Ops()->destroy(state);
    Gfx_ImageFree(image);
  }
  return allocations;
}

