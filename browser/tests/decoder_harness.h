// Drives an image decoder the way its callers do: the resource arrives whole, a byte at a time or in
// random pieces, with its total known or not; every call's result is kept, and the contract's promises
// between calls are checked (decoded rows never fall, every changed row lies in the reported band,
// which the harness then resets as a consumer does). Also the part of a browser instance the decoders
// meet, and a little-endian/big-endian byte writer for building fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "graphics/bitmap.h"
#include "graphics/decoder_registry.h"
#include "graphics/image_object.h"
#include "graphics/img_decoder.h"

// A browser instance whose decoder members are built as the browser builds them: the pixel format
// table and display format map of its sub-resource manager, and the GIF, JPEG and PNG records
// registered in the browser's decoder registry (fails the test when registration fails). The
// instance's other members stay zero: the decoders never reach them.
void InitTestBrowser(BrowserInstance* browser);

enum class Feed { WHOLE, BYTES, RANDOM };

struct FeedOptions {
  Feed feed = Feed::WHOLE;
  bool totalKnown = true;
  uint32_t seed = 1;
  int32_t maxWidth = -1, maxHeight = -1;
  // Passed on the calls before the first frame exists (-2: not yet known), then the real maximum.
  int32_t lateMaxCalls = 0;
  bool setRegion = false;
  Rect region = {0, 0, -1, -1};
  // Release each frame (except the last) once the next one has started.
  bool releaseShown = false;
  int32_t stopAfterCalls = 0;  // 0: no limit other than the harness's own
  bool checkBetween = true;    // look at the frames after every call (the promises between calls)
};

struct FrameShot {
  int32_t width = 0, height = 0, formatId = 0;
  uint32_t flags = 0;
  int32_t frameDelay = 0, decodedRows = 0, bandFirstRow = 0, bandRows = 0;
  bool hasPixels = false;
  std::vector<uint32_t> pixels;  // raw pixel values of the format, row by row
  bool operator==(const FrameShot&) const = default;
};

struct DecodeOutcome {
  int32_t finalResult = -100;
  std::vector<int32_t> results;
  int32_t loopCount = 0;
  std::vector<FrameShot> frames;
  std::string fault;  // a broken promise between calls, empty when none
  int32_t calls = 0;
};

// Reads frame n of the image; flags are kept without the storage bits.
FrameShot ShootFrame(MemHandle image, int32_t n);

// Runs one decoder over data and destroys it; the image is freed unless kept is given.
DecodeOutcome RunDecoder(BrowserInstance* browser, ImageDecoderOps* ops, const std::vector<uint8_t>& data,
                         const FeedOptions& options, MemHandle* kept = nullptr);

// What must be equal between two feeds of the same data.
std::string CompareOutcomes(const DecodeOutcome& a, const DecodeOutcome& b);

// The fixture of a decoder's tests: a test browser and the decoder record under test (Ops), run
// once or every way (whole, then a byte at a time and in random pieces with the total known and
// not, all expected to give the same outcome), with no broken promise between calls.
class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitTestBrowser(&browser_); }
  virtual ImageDecoderOps* Ops() = 0;
  DecodeOutcome Run(const std::vector<uint8_t>& data, FeedOptions options = {});
  DecodeOutcome RunEveryWay(const std::vector<uint8_t>& data, FeedOptions base = {}, uint32_t seed = 5);
  // Decodes the whole data (decode called until a result with bit 0, at most 1000 times) once with
  // no allocation failing, then once with each allocation of that run failing in turn (n from 1).
  // check(n, result, state, image) judges every run (n 0: the clean one) before the state and
  // image are freed. Returns the clean run's allocation count.
  int32_t EachAllocationFailing(const std::vector<uint8_t>& data,
                                const std::function<void(int32_t n, int32_t result, MemHandle state, MemHandle image)>& check);
  BrowserInstance browser_;
};

// Frame pixels of format 1 or 2 as 0xAARRGGBB, format 1 opaque.
uint32_t ShotArgb(const FrameShot& shot, int32_t x, int32_t y);

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t b) {
    v.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Bytes& le16(uint32_t x) { return u8(x & 0xFF).u8(x >> 8); }
  Bytes& be16(uint32_t x) { return u8(x >> 8).u8(x & 0xFF); }
  Bytes& be32(uint32_t x) { return be16(x >> 16).be16(x & 0xFFFF); }
  Bytes& str(const char* s) {
    while (*s) u8(static_cast<uint8_t>(*s++));
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return *this;
  }
};

// Whole-file reads and writes; net/tests/net_test_support.cpp (linked into these tests) defines them
// (its header's Bytes would clash with the one above).
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh folder for one test's files, and its removal with everything in it.
std::string TestScratchDir(const std::string& name);
void RemoveScratchDir(const std::string& dir);
// Runs a shell command line built by the test (fixed program names, paths of its own); exit status.
int32_t RunCommand(const std::string& command);
