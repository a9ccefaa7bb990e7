// drawImage of image elements in a real browser frame: a file: page whose images come from files
// beside it. The drawing calls reach a recording observer, so the test sees the rectangles the
// graphics layer is given: a call made while the image still loads waits for its decode, the
// 3-argument form draws at the natural size, and an image that fails is not available.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dom/canvas_binding.h"
#include "dom/tests/frame_test_support.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();

// Each drawing call as a line of the printed lines: "canvas NAME N ...".
void RecordCall(void*, const char* name, const double* numbers, int32_t count) {
  std::string line = std::string("canvas ") + name;
  for (int32_t i = 0; i < count; i++) {
    char text[32];
    std::snprintf(text, sizeof text, " %g", numbers[i]);
    line += text;
  }
  g_lines.push_back(line);
}

class CanvasImagesTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    Dom_SetCanvasCallObserver(RecordCall, nullptr);
    folder_ = ::testing::TempDir() + "canvas_images_" + std::to_string(getpid()) + "/";
    mkdir(folder_.c_str(), 0700);
    std::ifstream image(std::string(TOBREL_SOURCE_DIR) + "/layout/tests/data/images/tile8.png", std::ios::binary);
    FrameTest_WriteFile(folder_ + "tile.png", std::string(std::istreambuf_iterator<char>(image), {}));
  }

  void TearDown() override {
    Dom_SetCanvasCallObserver(nullptr, nullptr);
    FrameTest::TearDown();
    for (const char* name : {"tile.png", "page.html"}) std::remove((folder_ + name).c_str());
    rmdir(folder_.c_str());
  }

  std::string folder_;
};

TEST_F(CanvasImagesTest, DrawImageWaitsForTheDecodeAndTakesTheNaturalSize) {
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\" onload=\"late()\"><canvas id=c width=40 height=30></canvas>"
      "<img id=a src=\"tile.png\"><img id=m src=\"missing.png\">"
      "<script>"
      "var x = document.getElementById('c').getContext('2d'), a = document.getElementById('a');"
      "function attempt(f) { try { f(); return 'drawn'; } catch (e) { return e.name; } }"
      "print('before', a.complete);"
      "x.drawImage(a, 5, 6, 7);"
      "print('after', a.complete);"
      "x.drawImage(a, 1, 2, 3, 4, 9);"
      "x.drawImage(a, 0, 0, 2, 2, 9, 9, 4, 4);"
      "function late() { print('missing', attempt(function () { x.drawImage(document.getElementById('m'), 0, 0); })); }"
      "</script>";
  FrameTest_WriteFile(folder_ + "page.html", page);
  ASSERT_TRUE(NavigateFile(folder_ + "page.html"));
  ASSERT_TRUE(StepUntil([] { return !g_lines.empty() && g_lines.back().rfind("missing", 0) == 0; }));
  const std::vector<std::string> expected = {
      "before false",
      // The 3-argument form (four arguments): the whole 8 x 8 image at (5, 6) at its own size.
      "canvas drawImage 0 0 8 8 5 6 8 8",
      "after true",
      // The 5-argument form: the whole image into (1, 2, 3, 4); the 9-argument form unchanged.
      "canvas drawImage 0 0 8 8 1 2 3 4",
      "canvas drawImage 0 0 2 2 9 9 4 4",
      "missing INVALID_STATE_ERR",
  };
  EXPECT_EQ(g_lines, expected);
}

// An image in no document never gets an image entry, so a script run while the page is parsed
// finds it not available at once rather than waiting for a layout that cannot give it one; one
// removed from the document likewise. Drawing one the page holds still waits for its decode.
TEST_F(CanvasImagesTest, AnImageInNoDocumentIsNotAvailableAtOnce) {
  const std::string page =
      "<!DOCTYPE html><body><canvas id=c width=50 height=50></canvas><img id=a src=\"tile.png\">"
      "<script>"
      "var x = document.getElementById('c').getContext('2d');"
      "function attempt(f) { try { f(); return 'drawn'; } catch (e) { return e.name; } }"
      "var loose = new Image(); loose.src = 'tile.png';"
      "var taken = document.getElementById('a'); taken.parentNode.removeChild(taken);"
      "print('new', attempt(function () { x.drawImage(new Image(), 0, 0); }));"
      "print('loose', attempt(function () { x.drawImage(loose, 0, 0); }));"
      "print('removed', attempt(function () { x.drawImage(taken, 0, 0); }));"
      "</script>x";
  FrameTest_WriteFile(folder_ + "page.html", page);
  ASSERT_TRUE(NavigateFile(folder_ + "page.html"));
  ASSERT_TRUE(StepUntilLines(3));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"new INVALID_STATE_ERR", "loose INVALID_STATE_ERR",
                                               "removed INVALID_STATE_ERR"}));
}

}  // namespace
