// A document store for the image item suites: the image store ops over a fake frame, loads that
// hand fixture bytes in pieces, the real GIF, PNG and JPEG decoders, a held clock, and a record of
// the events, repaints and relayouts. The store stands behind a DocItemStore pointer only the ops
// read. A layout context with a small box tree serves the geometry cases.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/decoder_registry.h"
#include "layout/box_insert.h"
#include "layout/box_tree.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/layout_context.h"

// A load: the fixture bytes, how many have arrived, and how it ended.
struct FakeImageLoad {
  std::string url;
  std::vector<uint8_t> bytes;
  int32_t delivered = 0;
  int32_t mime = -2;
  int32_t announced = -1;  // the expected length, -1 unknown
  bool complete = false;
  bool stopped = false;
  int32_t released = 0;
};

struct FakeImageStore {
  ImageStoreState* state = nullptr;
  ImageSettings settings{};
  ImageFrameFacts facts{};
  LayoutContext* layout = nullptr;
  uint32_t now = 1000;
  int32_t busy = 0;
  int32_t maxBusy = 0;          // the busy word's highest value seen
  int32_t startResult = 0;      // what startLoad answers (0 a new load)
  std::vector<std::unique_ptr<FakeImageLoad>> loads;
  std::vector<std::string> events;  // "load 3" / "error 3": kind and the element's key
  intptr_t deaf = 0;                // an element key that cannot take its events yet
  std::vector<Rect> repaints;
  int32_t endRepaints = 0;
  int32_t steps = 0;
  int32_t fixed = 0;
  int32_t fullRepaints = 0;
  // The contrast rule's answer for text colours (0: the colour as it is) and what it was asked.
  uint32_t contrastAnswer = 0;
  std::vector<std::pair<uint32_t, uint32_t>> contrastAsked;  // {colour, background}
  DecoderRegistry registry{};
};

// The bytes of a fixture file of tests/data/images.
std::vector<uint8_t> ImageItemsTest_File(const std::string& name);

class ImageItemsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DocItemStore* Store() { return reinterpret_cast<DocItemStore*>(&fake_); }
  ImageResource* Res(ArenaHandle h) { return Rgeo_Resource(Store(), h); }
  ImageItem* Itm(ArenaHandle h) { return Rgeo_Item(Store(), h); }
  // The fixture file's bytes.
  static std::vector<uint8_t> File(const std::string& name);
  // Registers a URL's bytes with its MIME code; its load starts when the image asks for it.
  void Serve(const std::string& url, const std::string& file);
  FakeImageLoad* LoadOf(const std::string& url);
  // Hands every load up to `chunk` more bytes (0: everything), the whole of a served file marking
  // it complete, then steps the images until nothing is due now (at most 200 steps).
  void Pump(int32_t chunk = 0);
  // Steps the images once: the smallest delay.
  int32_t Step() { return Rgeo_StepImages(Store()); }
  // Moves the held clock on and steps.
  int32_t Advance(uint32_t ms) {
    fake_.now += ms;
    return Step();
  }
  ArenaHandle Content(const std::string& url, intptr_t key);
  int32_t CurrentFrame(ArenaHandle resource);
  // The box tree: a block under the root holding a line container with an image box of the
  // element node, the content rectangle at (cx, cy) of w x h; returns the node.
  ArenaHandle ImageElement(int32_t x, int32_t y, int32_t w, int32_t h, ArenaHandle* box = nullptr);

  FakeImageStore fake_;
  BrowserDecoderRecords decoders_{};
  PixelFormatTable pixels_{};
  ImageFormatMap formats_{};
  LayoutConfig config_{};
  LayoutContext ctx_{};
  std::vector<std::pair<std::string, std::string>> served_;
};
