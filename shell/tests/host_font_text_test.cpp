// Text measured and drawn through the player's own tables on the host's fonts: graphics' font
// records and frame calls over the view host, the drawing port and the platform's fonts, into a fake
// widget window's back buffer. What the layout measures a line as must hold the ink the port draws
// for it, or the line's last letters are cut at the clip and lines run past their block.
//
// These run on the host's fonts, so the test font must not have been named in the same process
// (ctest runs every test on its own; a whole-program run skips them after a test-font suite).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browser/frames.h"
#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "graphics/pixel_format.h"
#include "paint/controls/view_host.h"
#include "shell/gdi_port.h"
#include "shell/tests/back_buffer_fake.h"
#include "shell/view_host.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 64;
constexpr int32_t kLeft = 4;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

ControlRegistry** g_holder = nullptr;
ControlRoot* g_root = nullptr;

// The browser's side of the controls: only the registry holder and the window's root.
ControlBrowserOps BrowserOps() {
  ControlBrowserOps ops{};
  ops.setViewSlot = [](BrowserInstance*, int32_t, const void*, const void*) {};
  ops.setRegistryHolder = [](BrowserInstance*, ControlRegistry** holder) { g_holder = holder; };
  ops.getRegistryHolder = [](BrowserInstance*) { return g_holder; };
  ops.wake = [](BrowserInstance*) {};
  ops.windowRoot = [](WindowRecord*) { return g_root; };
  return ops;
}
const ControlBrowserOps kBrowser = BrowserOps();

// The one frame the font records and frame calls reach: the window's table and its top view.
struct FrameFacts {
  const ViewHostOps* ops = nullptr;
  intptr_t view = 0;
  int32_t flags = 0;
  int32_t nesting = 0;
  Rect clip{0, 0, kWidth, kHeight};
  Rect client{0, 0, kWidth, kHeight};
};
FrameFacts g_frame;
FrameRecord* const kFrame = reinterpret_cast<FrameRecord*>(&g_frame);

const FrameViewOps kFrameOps = {
    .describe = [](FrameRecord*, FrameViewFacts* out) -> int32_t {
      *out = FrameViewFacts{};
      out->ops = g_frame.ops;
      out->hostView = g_frame.view;
      out->flags = &g_frame.flags;
      out->paintNesting = &g_frame.nesting;
      out->clip = &g_frame.clip;
      out->client = &g_frame.client;
      return 1;
    },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

// The ink's extent in the back buffer: columns and rows of the pixels that are not white.
struct Ink {
  int32_t left = kWidth, right = -1, top = kHeight, bottom = -1;
  int32_t Height() const { return bottom < top ? 0 : bottom - top + 1; }
};

class HostFontTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TOBREL_FONT_FILE") != nullptr) GTEST_SKIP() << "the test font serves every font here";
    previousBrowser_ = Ctl_GetBrowserOps();
    Ctl_SetBrowserOps(&kBrowser);
    ASSERT_EQ(Font_BuildTable(), 1);
    GdiPort_Init(&port_, &port2_);
    ASSERT_EQ(Vhost_CreateRegistry(&registry_, nullptr), 1);
    Vhost_RegisterPort(&registry_, &port_, &port2_, nullptr);
    Vhost_BindSlot0(&registry_);
    ASSERT_EQ(Vhost_CreateRoot(&root_, &window_, nullptr), 1);
    g_root = root_;
    window_.controlGlue = &root_;
    buffer_ = std::make_unique<FakeBackBuffer>(PIXFMT_ARGB8888, kWidth, kHeight, kWidth, kHeight);
    view_ = Vhost_CreateWindowView(static_cast<intptr_t>(buffer_->window), &window_, 0);
    ASSERT_NE(view_, 0);
    g_frame = FrameFacts{};
    g_frame.ops = &registry_->slotOps[0];
    g_frame.view = view_;
    Gfx_SetFrameViewOps(&kFrameOps);
    context_ = FontContext{kFrame, g_frame.ops->fontSet, FONT_CHARSET_UTF8};
    ASSERT_NE(context_.table, nullptr);
    Sub_InitFontRecords(&fonts_);
  }
  void TearDown() override {
    if (view_ == 0) return;
    Sub_FreeFontRecords(&fonts_);
    Gfx_SetFrameViewOps(nullptr);
    Ctl_Release(reinterpret_cast<CtlHandle>(view_));
    Vhost_FreeRoot(&root_);
    Vhost_FreeRegistry(&registry_);
    buffer_.reset();
    Font_ReleaseTable();
    Ctl_SetBrowserOps(previousBrowser_);
    g_root = nullptr;
    g_holder = nullptr;
  }

  const FontRecord* Font(const char* family, int32_t size) {
    const FontDescription request{size, 0, 4, 0, 0, 3};
    const uint32_t handle = Sub_GetFontRecord(&fonts_, 1 + fonts_.count, family, &request, 0, &context_);
    return Sub_FontRecordAt(&fonts_, handle);
  }
  int32_t Measure(const FontRecord* font, const std::string& text) {
    return Sub_MeasureTextWidth(kFrame, font, text.data(), static_cast<int32_t>(text.size()), FONT_CHARSET_UTF8,
                                nullptr);
  }
  // The line's width as the layout takes it: word by word, the spaces between them measured alone.
  int32_t MeasureByWords(const FontRecord* font, const std::string& line) {
    int32_t width = 0;
    size_t at = 0;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      width += Measure(font, line.substr(at, end - at));
      if (end < line.size()) width += Measure(font, " ");
      at = end + 1;
    }
    return width;
  }
  // Draws the line as one run at (kLeft, 0) with room to its right, and reads where its ink went.
  Ink Draw(const FontRecord* font, const std::string& line) {
    buffer_->Fill(kWhite);
    const Rect all{0, 0, kWidth, kHeight};
    const intptr_t target = g_frame.ops->beginPaint(view_, &all);
    Gfx_FrameDrawText(kFrame, target, font->hostFont, line.data(), static_cast<int32_t>(line.size()), 0, kLeft, 0,
                      kWidth - kLeft, kHeight, kBlack, 0);
    g_frame.ops->endPaint(view_);
    Ink ink;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        if ((buffer_->Pixel(x, y) & 0xFFFFFF) != (kWhite & 0xFFFFFF)) {
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
          ink.top = std::min(ink.top, y);
          ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
  }

  const ControlBrowserOps* previousBrowser_ = nullptr;
  GdiPort port_{};
  GdiPort2 port2_{};
  ControlRegistry* registry_ = nullptr;
  ControlRoot* root_ = nullptr;
  WindowRecord window_{};
  std::unique_ptr<FakeBackBuffer> buffer_;
  intptr_t view_ = 0;
  FontContext context_{};
  FontRecordList fonts_{};
};

// Lines whose last letters overhang their advance (a colon, 'e', 't', 'f') and many spaces.
const char* const kLines[] = {
    "This page is a widget:",
    "Text in a serif face",
    "A floated picture beside it",
    "and in a fixed-width one of",
};

TEST_F(HostFontTextTest, DrawnInkStaysWithinTheMeasuredWidth) {
  for (const char* family : {"serif", "sans-serif", "monospace"}) {
    for (int32_t size : {12, 16, 32}) {
      const FontRecord* font = Font(family, size);
      ASSERT_NE(font, nullptr) << family << " " << size;
      for (const char* line : kLines) {
        const int32_t byWords = MeasureByWords(font, line);
        const int32_t whole = Measure(font, line);
        const Ink ink = Draw(font, line);
        ASSERT_GE(ink.right, kLeft) << line;
        // The pieces never come to less than the run they make up, and the run holds its ink.
        EXPECT_GE(byWords, whole) << family << " " << size << " " << line;
        EXPECT_LT(ink.right, kLeft + whole) << family << " " << size << " " << line;
        EXPECT_GE(ink.left, kLeft) << family << " " << size << " " << line;
      }
    }
  }
}

TEST_F(HostFontTextTest, PixelSizesReachTheFontsDrawn) {
  const std::string text = "Hg 12:34";
  int32_t heights[3] = {}, widths[3] = {};
  const int32_t sizes[3] = {12, 16, 32};
  for (int32_t i = 0; i < 3; ++i) {
    const FontRecord* font = Font("monospace", sizes[i]);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->metrics.cellHeight, sizes[i]);
    widths[i] = Measure(font, text);
    heights[i] = Draw(font, text).Height();
  }
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(widths[0], widths[1]);
  // 32 pixels come out near twice the 16-pixel run, not at the default size.
  EXPECT_GE(heights[2] * 10, heights[1] * 18);
  EXPECT_GE(widths[2] * 10, widths[1] * 18);
}

}  // namespace
