/*
 * Checks what the GIF, JPEG and PNG decoders promise their callers: the order and contents of the
 * registry, the entry points and constants of each record, the result codes of the byte reader,
 * and behaviour when data or memory runs out. The last test decodes small generated GIF and PNG
 * files, first with half the data and then with one allocation failing at a time. It counts the
 * allocations of a normal run to know how many failures to try.
 */
#include "graphics/img_decoder.h"

#include <gtest/gtest.h>

#include "browser/tests/decoder_harness.h"
#include "browser/tests/gif_fixture.h"
#include "graphics/decoder_registry.h"
#include "graphics/tests/png_fixture.h"

namespace {

TEST(ImgDecoderContract, RegistrationOrderRecordsAndLookup) {
  BrowserInstance browser;
  InitTestBrowser(&browser);
  const DecoderRegistry& r = browser.subresources.decoders;
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.entries[0].mimeCode, MIME_IMAGE_GIF);
  // The registry points at the records inside the BrowserInstance and holds no copies, so the
  // instance must stay in place while the registry is used.
  EXPECT_EQ(r.entries[0].record, &browser.decoders.gif.ops);
  EXPECT_EQ(r.entries[1].mimeCode, MIME_IMAGE_JPEG);
  EXPECT_EQ(r.entries[1].record, &browser.decoders.jpeg);
  EXPECT_EQ(r.entries[2].mimeCode, MIME_IMAGE_PNG);
  EXPECT_EQ(r.entries[2].record, &browser.decoders.png);
  EXPECT_EQ(Sub_FindDecoder(&r, MIME_IMAGE_PNG), &r.entries[2]);
  // No decoder for types that have none (BMP comes with its own decoder; "image/pjpeg" never).
  EXPECT_EQ(Sub_FindDecoder(&r, MIME_IMAGE_BMP), nullptr);
  EXPECT_EQ(Sub_FindDecoder(&r, 17), nullptr);
  // The constant words and the slots.
  EXPECT_EQ(browser.decoders.gif.ops.constants.gif.delayUnit, 10);
  EXPECT_EQ(browser.decoders.gif.ops.constants.gif.defaultDelay, 100);
  EXPECT_EQ(sizeof(GifDecoderOps), sizeof(ImageDecoderOps) + IMG_GIF_OUTPUT_BYTES);
  EXPECT_EQ(browser.decoders.jpeg.constants.jpeg.outputFormat, 1);
  EXPECT_EQ(browser.decoders.jpeg.constants.jpeg.fastTransform, 1);
  EXPECT_EQ(browser.decoders.jpeg.constants.jpeg.fancyUpsampling, 0);
  for (ImageDecoderOps* ops : {&browser.decoders.jpeg, &browser.decoders.png}) {
    EXPECT_EQ(ops->setRegion, Img_NoRegion);
    EXPECT_EQ(ops->releaseFrame, Img_ReleaseFrame);
    MemHandle state = ops->create(ops);
    Rect region = {1, 1, 2, 2};
    // JPEG and PNG refuse a region with -1, whereas the GIF decoder below accepts the same
    // rectangle with 0.
    EXPECT_EQ(ops->setRegion(state, &region), -1);
    ops->destroy(state);
  }
  MemHandle gif = browser.decoders.gif.ops.create(&browser.decoders.gif.ops);
  Rect region = {1, 1, 2, 2};
  EXPECT_EQ(browser.decoders.gif.ops.setRegion(gif, &region), 0);
  browser.decoders.gif.ops.destroy(gif);

  // The registry holds 16 entries; a registration that does not fit fails the build.
  DecoderRegistry full{};
  for (int32_t i = 0; i < DECODER_REGISTRY_ENTRIES; ++i) EXPECT_EQ(Sub_RegisterDecoder(&full, 100 + i, nullptr), 1);
  EXPECT_EQ(Sub_RegisterDecoder(&full, 200, nullptr), 0);
  DecoderRegistry almost{};
  // Leaves room for two of the three decoders. The first two go in, the third is refused and the
  // call returns 0, yet the count stands at the full 16: entries already added are not taken back.
  for (int32_t i = 0; i < DECODER_REGISTRY_ENTRIES - 2; ++i) Sub_RegisterDecoder(&almost, 100 + i, nullptr);
  EXPECT_EQ(Img_RegisterDecoders(&browser.decoders, &almost), 0);
  EXPECT_EQ(almost.count, DECODER_REGISTRY_ENTRIES);

  // Teardown clears the records that are cleared.
  ImageDecoderOps copy = browser.decoders.png;
  Img_ClearOps(&copy);
  EXPECT_EQ(copy.probe, nullptr);
  EXPECT_EQ(copy.decode, nullptr);
  // Copied afresh because the call above emptied the copy. Working on copies leaves the browser's
  // own records usable.
  copy = browser.decoders.png;
  Img_ClearBmpOps(&copy);
  EXPECT_EQ(copy.create, nullptr);
}

TEST(ImgDecoderContract, ReadByteWindow) {
  const uint8_t bytes[2] = {7, 9};
  // The results are those of successive reads. Past the end, a whole resource gives 3 and an
  // unfinished one gives 4, and reading again repeats the code. The byte is compared only when the
  // result is 0.
  struct Case {
    int32_t length, whole;
    std::vector<int32_t> results;
  } cases[] = {{2, 1, {0, 0, 3, 3}}, {2, 0, {0, 0, 4, 4}}, {0, 1, {3}}, {1, 0, {0, 4}}};
  for (const Case& c : cases) {
    LdrByteWindow w = {bytes, bytes + c.length, c.whole};
    for (size_t i = 0; i < c.results.size(); ++i) {
      uint8_t b = 0;
      EXPECT_EQ(Ldr_ReadByte(&w, &b), c.results[i]) << c.length << " " << c.whole << " " << i;
      if (c.results[i] == 0) {
        EXPECT_EQ(b, bytes[i]);
      }
    }
  }
}

// Two identical frames of 6 x 5 = 30 pixels, all of colour index 1, so a full decode has to go on
// past its first frame.
std::vector<uint8_t> SmallGif() {
  GifSpec spec;
  spec.width = 6;
  spec.height = 5;
  spec.globalTable = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  GifFrameSpec f;
  f.width = 6;
  f.height = 5;
  f.indexes.assign(30, 1);
  spec.frames = {f, f};
  return BuildGif(spec);
}

std::vector<uint8_t> SmallPng() {
  PngSpec s;
  s.width = 9;
  s.height = 7;
  s.colourType = 6;
  return WritePng(s);
}

// Every decoder: with the data all consumed a call answers 4 while more may come and 3 once the
// resource is complete; an allocation that fails anywhere inside the decoder gives 3 (or a frame
// count the decoder managed before) and leaves the heap sound.
TEST(ImgDecoderContract, EndOfDataAndFailedAllocations) {
  BrowserInstance browser;
  InitTestBrowser(&browser);
  struct Case {
    ImageDecoderOps* ops;
    std::vector<uint8_t> data;
  } cases[] = {{&browser.decoders.gif.ops, SmallGif()}, {&browser.decoders.png, SmallPng()}};
  for (Case& c : cases) {
    const int32_t half = static_cast<int32_t>(c.data.size() / 2);
    // Only half the bytes are ever passed. With a total of -1 or the full size more is still due,
    // so the answer is to wait; a total equal to the half declares the resource complete, so the
    // same bytes are an error.
    for (int32_t total : {-1, static_cast<int32_t>(c.data.size()), half}) {
      MemHandle image = Gfx_ImageCreate(&browser.subresources.formatMap);
      MemHandle state = c.ops->create(c.ops);
      int32_t r, calls = 0;
      // A result of 0 asks for another call, made with the same pointer and length. The limit of
      // 100 ends a decoder that never moves on, and the check after the loop then fails on the 0.
      while ((r = c.ops->decode(state, image, c.data.data(), half, total, -1, -1)) == 0 && ++calls < 100) {
      }
      EXPECT_EQ(r, total == half ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA) << total;
      c.ops->destroy(state);
      Gfx_ImageFree(image);
    }
    FeedOptions whole;
    // The reference, counting and failing runs share these options, since allocation n means the
    // same call in each only if they allocate alike.
    whole.checkBetween = false;
    Mem_SetDebugFailAt(0, 0);
    DecodeOutcome reference = RunDecoder(&browser, c.ops, c.data, whole);
    // Count the allocating calls of one decode, then fail each of them in turn.
    Mem_SetDebugFailAt(1 << 30, 0);
    RunDecoder(&browser, c.ops, c.data, whole);
    const int32_t allocations = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    // Guards against a loop that tests next to nothing because the counter was not running.
    ASSERT_GT(allocations, 2);
    for (int32_t n = 1; n <= allocations; ++n) {
      Mem_SetDebugFailAt(n, 0);
      DecodeOutcome out = RunDecoder(&browser, c.ops, c.data, whole);
      Mem_SetDebugFailAt(0, 0);
      // Without a decoder state there is no result or frame to judge. The text must match the
      // harness's wording exactly.
      if (out.fault == "create failed") continue;
      // Losing an allocation may either stop the decode or be tolerated, but a tolerated loss has
      // to end with the same result as the undisturbed run.
      EXPECT_TRUE(out.finalResult == IMG_DECODE_ERROR || out.finalResult == reference.finalResult)
          << "allocation " << n << ": " << out.finalResult;
      for (const FrameShot& f : out.frames) {
        // Frames delivered before a failure are held to the flag too; a frame that never got its
        // pixels is exempt.
        if (f.hasPixels) {
          EXPECT_TRUE(f.flags & BITMAP_DERIVED) << n;
        }
      }
      const char* reason = nullptr;
      // Fatal on purpose: the remaining rounds use the same heap, so their results would mean
      // nothing once it is damaged.
      ASSERT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    }
  }
}

}  // namespace
