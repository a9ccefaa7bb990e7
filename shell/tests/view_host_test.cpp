// The view host over a real control registry and root, drawing through the player's drawing port
// into a fake widget window's back buffer; the browser's side of the controls is a recording fake.
#include "shell/view_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/frames.h"
#include "foundation/containers/handle_list.h"
#include "foundation/heap/mem.h"
#include "graphics/pixel_format.h"
#include "graphics/surface.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/file_select.h"
#include "paint/controls/view_group.h"
#include "paint/controls/zoom.h"
#include "foundation/text/str_handle.h"
#include "shell/gdi_port.h"
#include "shell/ui_helpers.h"
#include "shell/tests/back_buffer_fake.h"

namespace {

// ---- The browser's side, recorded ----

struct BrowserLog {
  ControlRegistry** holder = nullptr;
  ControlRoot* root = nullptr;
  std::vector<std::string> calls;
  const void* slotOps = nullptr;
  const void* slotOps2 = nullptr;
  intptr_t lastX = 0, lastY = 0;
};
BrowserLog g_log;
// What the frame's document names under the pointer.
CtlHandle g_hit = nullptr;

void Note(const char* what) { g_log.calls.push_back(what); }
void NotePoint(const char* what, intptr_t x, intptr_t y) {
  Note(what);
  g_log.lastX = x;
  g_log.lastY = y;
}

const ControlBrowserOps kFakeBrowser = {
    .setViewSlot = [](BrowserInstance*, int32_t, const void* ops, const void* ops2) {
      g_log.slotOps = ops;
      g_log.slotOps2 = ops2;
    },
    .setRegistryHolder = [](BrowserInstance*, ControlRegistry** holder) { g_log.holder = holder; },
    .getRegistryHolder = [](BrowserInstance*) { return g_log.holder; },
    .wake = [](BrowserInstance*) { Note("wake"); },
    .paintFrameRect = nullptr,
    .paintFrameZoomed = nullptr,
    .scrollFrame = nullptr,
    .refreshFrame = nullptr,
    .hitTestFrame = [](BrowserInstance*, FrameRecord*, int32_t, int32_t) { return g_hit; },
    .frameHasDocument = nullptr,
    .frameFlags = nullptr,
    .frameWindow = nullptr,
    .windowFlags = nullptr,
    .windowTopFrame = nullptr,
    .windowOverrideFrame = nullptr,
    .windowRoot = [](WindowRecord*) { return g_log.root; },
    .frameView = nullptr,
    .postControlEvent = nullptr,
    .injectKeyDown = [](const InputTarget*, intptr_t, intptr_t, intptr_t, intptr_t) { Note("injectKeyDown"); },
    .injectKeyUp = [](const InputTarget*, intptr_t, intptr_t, intptr_t, intptr_t) { Note("injectKeyUp"); },
    .injectPointerMove = nullptr,
    .injectPointerDown = nullptr,
    .injectPointerUp = nullptr,
    .injectWheel = nullptr,
    .injectDoubleClick = nullptr,
    .injectContextMenu = nullptr,
    .injectClick = [](const InputTarget*, intptr_t x, intptr_t y, intptr_t, intptr_t, intptr_t, intptr_t) {
      NotePoint("injectClick", x, y);
    },
    .postTargetChange = nullptr,
    .itemTargetFlags = nullptr,
    .setItemSize = nullptr,
};

// A control handler that records the events a class receives.
int32_t RecordEvent(CtlHandle, ControlEvent* event) {
  switch (event->kind) {
    case CTL_EV_KEY_DOWN: Note("control:keyDown"); break;
    case CTL_EV_CLICK: Note("control:click"); break;
    case CTL_EV_POINTER_ENTER: Note("control:enter"); break;
    case CTL_EV_POINTER_LEAVE: Note("control:leave"); break;
    case CTL_EV_POINTER_MOVE: Note("control:move"); break;
    default: Note("control:other"); break;
  }
  return 0;
}

constexpr int32_t kSide = 40;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
// The port's fills write colour bits only; the back buffer's top byte is not compared.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// A registry bound over the player's drawing port, one window root and its top view over a
// kSide x kSide back buffer.
class ViewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousBrowser_ = Ctl_GetBrowserOps();
    Ctl_SetBrowserOps(&kFakeBrowser);
    g_log = BrowserLog{};
    ASSERT_EQ(Font_BuildTable(), 1);
    GdiPort_Init(&port_, &port2_);
    ASSERT_EQ(Vhost_CreateRegistry(&registry_, nullptr), 1);
    Vhost_RegisterPort(&registry_, &port_, &port2_, nullptr);
    Vhost_BindSlot0(&registry_);
    ASSERT_EQ(Vhost_CreateRoot(&root_, &window_, nullptr), 1);
    g_log.root = root_;
    window_.controlGlue = &root_;
    buffer_ = std::make_unique<FakeBackBuffer>(PIXFMT_ARGB8888, kSide, kSide, kSide, kSide);
    buffer_->Fill(kWhite);
    view_ = Vhost_CreateWindowView(static_cast<intptr_t>(buffer_->window), &window_, 0);
    ASSERT_NE(view_, 0);
    ops_ = &registry_->slotOps[0];
  }
  void TearDown() override {
    Mem_SetDebugFailAt(0, 0);
    Ctl_Release(reinterpret_cast<CtlHandle>(view_));
    Vhost_FreeRoot(&root_);
    Vhost_FreeRegistry(&registry_);
    buffer_.reset();
    Font_ReleaseTable();
    Ctl_SetBrowserOps(previousBrowser_);
  }

  CtlHandle View() const { return reinterpret_cast<CtlHandle>(view_); }
  intptr_t Begin() {
    const Rect all{0, 0, kSide, kSide};
    return ops_->beginPaint(view_, &all);
  }
  // The bounding box and count of the pixels of the colour.
  Rect BoxOf(uint32_t colour, int32_t* count = nullptr) const {
    int32_t x0 = kSide, y0 = kSide, x1 = -1, y1 = -1, n = 0;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        if (Rgb(buffer_->Pixel(x, y)) == Rgb(colour)) {
          ++n;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (count != nullptr) *count = n;
    return n == 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) out.push_back(buffer_->Pixel(x, y));
    return out;
  }

  const ControlBrowserOps* previousBrowser_ = nullptr;
  GdiPort port_{};
  GdiPort2 port2_{};
  ControlRegistry* registry_ = nullptr;
  ControlRoot* root_ = nullptr;
  WindowRecord window_{};
  std::unique_ptr<FakeBackBuffer> buffer_;
  intptr_t view_ = 0;
  ViewHostOps* ops_ = nullptr;
};

// ---- Tables ----

TEST(ViewHostTables, CopiedWordsFixedSlotsAndCompanion) {
  GdiPort port{};
  GdiPort2 port2{};
  GdiPort_Init(&port, &port2);
  port.reserved26[GDIPORT_WORD_FOR_VHOST_27 - 26] = 0x2828;
  port.reserved26[GDIPORT_WORD_FOR_VHOST_28 - 26] = 0x2929;
  port.scrollRect2 = reinterpret_cast<GdiScrollRectOp>(0x6363);  // base word 63: never copied
  port2.words[VHOST2_COMPANION_15] = 15;
  ViewHostOps ops;
  ViewHostOps2 ops2;
  Vhost_FillViewOps(&ops, &ops2, &port, &port2);

  EXPECT_EQ(ops.reserved27[0], 0x2828);
  EXPECT_EQ(ops.reserved27[1], 0x2929);
  EXPECT_EQ(ops.reserved63, 0);
  ASSERT_NE(ops.linkSubviews, nullptr);
  EXPECT_EQ(ops.linkSubviews(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(ops.screenWidth, port.screenWidth);
  EXPECT_EQ(static_cast<uintptr_t>(ops.defaultSizes), port.defaultSizes);
  EXPECT_EQ(ops.fontSet, Font_HostTableOf(port.fontSet));
  // The player's word 8 is 0: the engine's call through it answers 0 without a call.
  EXPECT_EQ(ops.getButtonLabel, nullptr);
  // Slots past the port's drawing-surface slot forward to the port's named members.
  EXPECT_EQ(ops.tileImage, Vhost_TileImage);
  EXPECT_EQ(ops.drawBorder, Vhost_DrawBorder);
  EXPECT_EQ(ops.scrollView, Vhost_ScrollView);

  EXPECT_EQ(ops2.words[VHOST2_VIEW_OPS], reinterpret_cast<intptr_t>(&ops));
  EXPECT_EQ(ops2.words[VHOST2_FONT_SET], reinterpret_cast<intptr_t>(port.fontSet));
  EXPECT_EQ(ops2.words[VHOST2_FIND_FONT], reinterpret_cast<intptr_t>(&Vhost_ForwardToOwner));
  EXPECT_EQ(ops2.words[VHOST2_COMPANION_15], 15);
  EXPECT_EQ(ops2.words[VHOST2_COMPANION_16], 0);

  // The player's own port: 27 and 28 hold its zero words, the companion words are 0.
  GdiPort2 player2{};
  GdiPort_Init(&port, &player2);
  Vhost_FillViewOps(&ops, &ops2, &port, &player2);
  EXPECT_EQ(ops.reserved27[0], 0);
  EXPECT_EQ(ops.reserved27[1], 0);
  EXPECT_EQ(ops2.words[VHOST2_COMPANION_15], 0);
  EXPECT_EQ(ops2.words[VHOST2_COMPANION_16], 0);
}

TEST_F(ViewHostTest, BindingSlotZeroHandsBothTablesToTheBrowser) {
  EXPECT_EQ(g_log.slotOps, &registry_->slotOps[0]);
  EXPECT_EQ(g_log.slotOps2, &registry_->slotOps2[0]);
  EXPECT_EQ(registry_->slotOps2[0].words[VHOST2_VIEW_OPS], reinterpret_cast<intptr_t>(&registry_->slotOps[0]));
  EXPECT_EQ(registry_->surfaceOps[0], Vhost_BuiltinSurfaceOps());
  EXPECT_EQ(registry_->slotOps[0].beginPaint, Vhost_BeginPaint);
}

TEST_F(ViewHostTest, SettingsNotMarkedAsGivenKeepTheRegistryValue) {
  registry_->settings[CTL_SET_SCROLLBAR_SIZE] = 7;
  registry_->settings[CTL_SET_FOCUS_WIDTH] = 3;
  ControlRegistrySettings record;
  Vhost_ClearSettings(&record);
  record.values[CTL_SET_FOCUS_WIDTH] = 9;  // a value without its mark
  Vhost_SetSetting12(&record, 10);
  Vhost_ApplySettings(&registry_, &record);
  Vhost_FreeSettings(&record);
  EXPECT_EQ(registry_->settings[CTL_SET_SCROLLBAR_SIZE], 7);
  EXPECT_EQ(registry_->settings[CTL_SET_FOCUS_WIDTH], 3);
  EXPECT_EQ(registry_->settings[CTL_SET_INNER_SCROLLBAR_SIZE], 10);
}

// ---- Drawing ----

TEST_F(ViewHostTest, ZoomScalesTheFillThatReachesTheWindow) {
  struct Case {
    int32_t zoom;
    Rect expected;
  };
  for (const Case& c : {Case{1000, {2, 2, 10, 10}}, Case{1500, {3, 3, 15, 15}}, Case{500, {1, 1, 5, 5}}}) {
    SCOPED_TRACE(c.zoom);
    buffer_->Fill(kWhite);
    root_->zoom.perMille = c.zoom;
    const intptr_t target = Begin();
    ASSERT_NE(target, 0);
    const Rect fill{2, 2, 10, 10};
    ops_->fillRect(view_, target, &fill, kRed);
    ops_->endPaint(view_);
    int32_t count = 0;
    const Rect box = BoxOf(kRed, &count);
    EXPECT_TRUE(Gfx_RectEqual(&box, &c.expected)) << box.x << "," << box.y << " " << box.width << "x" << box.height;
    EXPECT_EQ(count, c.expected.width * c.expected.height);
  }
}

TEST_F(ViewHostTest, EmptyTextDrawsAndMarksNothing) {
  CtlHandle pointer = View_GetPointerControl(root_);
  View_ShowPointer(root_, 1);
  View_MovePointer(root_, 4, 4);
  Ctl_SetPendingPaint(pointer, 0);
  const OsFont* font = Font_GetEntries()[6 * 4].font;
  const intptr_t target = Begin();
  const auto before = Pixels();
  ops_->drawText(view_, target, reinterpret_cast<intptr_t>(font), "Tob", 0, 0, 0, 0, kSide, kSide, 0xFF000000, 0);
  EXPECT_EQ(Pixels(), before);
  EXPECT_EQ(Ctl_IsPendingPaint(pointer), 0);
  // The same text with its length draws and marks the pointer it covers.
  ops_->drawText(view_, target, reinterpret_cast<intptr_t>(font), "Tob", 3, 0, 0, 0, kSide, kSide, 0xFF000000, 0);
  EXPECT_NE(Pixels(), before);
  EXPECT_EQ(Ctl_IsPendingPaint(pointer), 1);
  ops_->endPaint(view_);
}

TEST_F(ViewHostTest, ClipOutsideTheViewDrawsNothing) {
  const intptr_t target = Begin();
  const Rect outside{kSide + 10, kSide + 10, 8, 8};
  ops_->setClip(view_, target, &outside);
  const Rect all{0, 0, kSide, kSide};
  ops_->fillRect(view_, target, &all, kRed);
  ops_->endPaint(view_);
  int32_t count = 0;
  BoxOf(kRed, &count);
  EXPECT_EQ(count, 0);
  const Rect missing{kSide + 1, 0, 5, 5};
  EXPECT_EQ(ops_->beginPaint(view_, &missing), 0);
}

// A tiled rectangle that reaches past the view's left and top edges keeps its tiles where the
// rectangle puts them: the offset is relative to the rectangle as given, which the host does not cut.
TEST_F(ViewHostTest, TilesOfARectangleReachingPastTheViewEdgesKeepTheirOrigin) {
  PixelFormatTable table;
  Pix_InitFormatTable(&table);
  Bitmap tile;
  Gfx_BitmapInit(&tile, &table);
  Gfx_BitmapSetFormat(&tile, PIXFMT_XRGB8888);
  Gfx_BitmapSetSize(&tile, 10, 5);
  ASSERT_EQ(Gfx_BitmapAllocate(&tile), 1);
  auto* bits = static_cast<uint8_t*>(Gfx_BitmapLock(&tile, nullptr, nullptr));
  for (int32_t y = 0; y < 5; ++y)  // each pixel names its column and row
    for (int32_t x = 0; x < 10; ++x)
      reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y) * tile.stride)[x] = 0x010000u | (y << 8) | x;
  Gfx_BitmapUnlock(&tile);
  const struct {
    Rect rect;
    int32_t offsetX, offsetY, repeat;
    int32_t tileX, tileY;  // where a tile's top left lands in the view
  } cases[] = {
      {{-3, -2, 30, 20}, 0, 0, 1, -3, -2},
      {{-13, -7, 40, 30}, 4, 1, 1, -9, -6},
      {{-6, -4, 30, 20}, 8, 5, 0, 2, 1},  // drawn once, inside the view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect.x);
    buffer_->Fill(kWhite);
    const intptr_t target = Begin();
    ops_->tileImage(view_, target, reinterpret_cast<intptr_t>(&tile), &c.rect, c.offsetX, c.offsetY, c.repeat,
                    c.repeat);
    ops_->endPaint(view_);
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        const int32_t tx = x - c.tileX, ty = y - c.tileY;
        const bool drawn = c.repeat || (tx >= 0 && tx < 10 && ty >= 0 && ty < 5);
        const uint32_t want = drawn ? 0x010000u | (((ty % 5 + 5) % 5) << 8) | ((tx % 10 + 10) % 10) : Rgb(kWhite);
        ASSERT_EQ(Rgb(buffer_->Pixel(x, y)), want) << x << "," << y;
      }
    }
  }
  Gfx_BitmapFree(&tile);
}

TEST_F(ViewHostTest, InvalidatingAViewThatMayNotDrawLeavesTheFrameFlags) {
  auto frame = std::make_unique<FrameRecord>();
  frame->flags = 0x40;
  Vhost_BindFrame(view_, frame.get());
  CtlHandle hidden = nullptr;
  intptr_t subview = 0;
  ASSERT_EQ(ops_->createSubview(0, 0, view_, 0, reinterpret_cast<intptr_t>(&subview)), 1);
  hidden = reinterpret_cast<CtlHandle>(subview);
  Vhost_BindFrame(subview, frame.get());
  const Rect r{0, 0, 5, 5};
  EXPECT_EQ(ops_->invalidateRect(subview, &r), 0);
  EXPECT_EQ(frame->flags, 0x40);
  EXPECT_EQ(View_HasDirtyRects(root_), 0);
  // The window's view may draw: its frame is marked and the rectangle collected.
  EXPECT_EQ(ops_->invalidateRect(view_, &r), 1);
  EXPECT_EQ(frame->flags, 0x40 | 0x200000);
  EXPECT_EQ(View_HasDirtyRects(root_), 1);
  View_RemoveChildControl(View(), hidden);
  Ctl_Release(hidden);
}

TEST_F(ViewHostTest, ImmediateScrollMovesThePixelsOnce) {
  const intptr_t target = Begin();
  const Rect row{0, 10, kSide, 1};
  ops_->fillRect(view_, target, &row, kRed);
  const Rect area{0, 0, kSide, kSide};
  Vhost_ScrollWindowArea(View(), target, &area, 0, 5);
  ops_->endPaint(view_);
  const Rect box = BoxOf(kRed);
  const Rect expected{0, 15, kSide, 1};
  EXPECT_TRUE(Gfx_RectEqual(&box, &expected)) << box.y;
}

// A scroll the root cannot record (no memory) moves the window's pixels at once, once.
TEST_F(ViewHostTest, UnrecordedScrollOfTheViewMovesPixelsAtOnce) {
  const intptr_t target = Begin();
  const Rect row{0, 10, kSide, 1};
  ops_->fillRect(view_, target, &row, kRed);
  const Rect area{0, 0, kSide, kSide};
  Mem_SetDebugFailAt(1, 1);
  ops_->scrollView(view_, target, &area, 0, 5);
  Mem_SetDebugFailAt(0, 0);
  ops_->endPaint(view_);
  const Rect box = BoxOf(kRed);
  const Rect expected{0, 15, kSide, 1};
  EXPECT_TRUE(Gfx_RectEqual(&box, &expected)) << box.y;
}

// ---- Opacity groups ----

TEST_F(ViewHostTest, OpacityOfAThousandOpensNoGroup) {
  intptr_t target = Begin();
  const intptr_t dc = target;
  const Rect r{0, 0, 10, 10};
  EXPECT_EQ(Vhost_BeginOpacityGroup(&root_, View(), &r, 1000, &target), 0);
  EXPECT_EQ(target, dc);
  EXPECT_EQ(root_->hostTarget, 0u);
  ops_->endPaint(view_);
}

// What a group of the given fills composes to, built by hand on the same surfaces and blends.
class OpacityGroupTest : public ViewHostTest {
 protected:
  // The reference: the capture drawn by the surface table and blended by the port at alpha.
  uint32_t ReferencePixel(bool nested) {
    FakeBackBuffer reference(PIXFMT_ARGB8888, kSide, kSide, kSide, kSide);
    reference.Fill(kWhite);
    const SurfaceHostOps* s = Vhost_BuiltinSurfaceOps();
    const Rect whole{0, 0, 20, 20};
    MemHandle outer = s->createSurface(view_, 20, 20);
    s->fillRect(outer, &whole, kRed);
    if (nested) {
      MemHandle inner = s->createSurface(view_, 20, 20);
      s->fillRect(inner, &whole, kBlue);
      s->blendSurface(outer, inner, &whole, 0, 0, 127);
      s->destroySurface(inner);
    }
    const Rect at{5, 5, 20, 20};
    port_.drawSurface(reference.window, reference.dc, static_cast<SurfaceHandle*>(outer->block)->surface, &at, 0, 0,
                      127);
    s->destroySurface(outer);
    return reference.Pixel(10, 10);
  }
};

TEST_F(OpacityGroupTest, HalfOpacityBlendsTheCaptureWithAlpha127) {
  intptr_t target = Begin();
  const intptr_t dc = target;
  const Rect group{5, 5, 20, 20};
  ASSERT_EQ(Vhost_BeginOpacityGroup(&root_, View(), &group, 500, &target), 1);
  EXPECT_NE(target, dc);
  EXPECT_EQ(root_->hostTarget, 1u);
  ops_->fillRect(view_, target, &group, kRed);
  EXPECT_EQ(Rgb(buffer_->Pixel(10, 10)), Rgb(kWhite));  // the window is untouched while the group is open
  Vhost_EndOpacityGroup(&root_, View(), 500, &target);
  EXPECT_EQ(target, dc);
  EXPECT_EQ(root_->hostTarget, 0u);
  ops_->endPaint(view_);
  const uint32_t expected = ReferencePixel(false);
  EXPECT_NE(Rgb(expected), Rgb(kRed));
  EXPECT_NE(Rgb(expected), Rgb(kWhite));
  EXPECT_EQ(buffer_->Pixel(10, 10), expected);
  EXPECT_EQ(Rgb(buffer_->Pixel(2, 2)), Rgb(kWhite));
}

TEST_F(OpacityGroupTest, NestedGroupsComposeAsTwoBlends) {
  intptr_t target = Begin();
  const intptr_t dc = target;
  const Rect group{5, 5, 20, 20};
  ASSERT_EQ(Vhost_BeginOpacityGroup(&root_, View(), &group, 500, &target), 1);
  ops_->fillRect(view_, target, &group, kRed);
  const intptr_t outer = target;
  ASSERT_EQ(Vhost_BeginOpacityGroup(&root_, View(), &group, 500, &target), 1);
  ops_->fillRect(view_, target, &group, kBlue);
  Vhost_EndOpacityGroup(&root_, View(), 500, &target);
  EXPECT_EQ(target, outer);
  EXPECT_EQ(root_->hostTarget, 1u);
  Vhost_EndOpacityGroup(&root_, View(), 500, &target);
  EXPECT_EQ(target, dc);
  EXPECT_EQ(root_->hostTarget, 0u);
  ops_->endPaint(view_);
  EXPECT_EQ(buffer_->Pixel(10, 10), ReferencePixel(true));
}

// An iframe's view inside the window's view: placed where the parent's painter puts it, its frame
// is painted in the view's own coordinates and clipped to the view (it was handed the view's window
// rectangle, so its page came out shifted by the view's position).
struct ShownFrameLog {
  std::vector<Rect> rects;
  CtlHandle view = nullptr;
};
ShownFrameLog g_shown;

TEST_F(ViewHostTest, AShownSubviewPaintsItsFrameInItsOwnCoordinates) {
  ControlBrowserOps browser = kFakeBrowser;
  browser.paintFrameRect = [](BrowserInstance*, FrameRecord*, intptr_t target, const Rect* rect) {
    g_shown.rects.push_back(*rect);
    const Rect all{-50, -50, 200, 200};  // clipped to the view
    Vhost_FillRect(reinterpret_cast<intptr_t>(g_shown.view), target, &all, kRed);
  };
  Ctl_SetBrowserOps(&browser);
  g_shown = ShownFrameLog{};
  intptr_t inlineFlag = 1, sub = 0;
  ASSERT_EQ(Vhost_CreateSubview(0, 0, view_, reinterpret_cast<intptr_t>(&inlineFlag), reinterpret_cast<intptr_t>(&sub)),
            1);
  ASSERT_NE(sub, 0);
  g_shown.view = reinterpret_cast<CtlHandle>(sub);
  // A frame of no element: the subview's content size follows the view.
  alignas(FrameRecord) static unsigned char frameBytes[sizeof(FrameRecord)];
  View_SetShownFrame(g_shown.view, reinterpret_cast<FrameRecord*>(frameBytes));
  EXPECT_EQ(Vhost_ResizeSubview(0, sub, 15, 10), 1);
  EXPECT_EQ(Vhost_MoveSubview(0, sub, 10, 12), 1);
  const intptr_t target = Begin();
  EXPECT_EQ(Vhost_ShowSubview(0, sub, target, 1), 1);
  ops_->endPaint(view_);
  ASSERT_EQ(g_shown.rects.size(), 1u);
  EXPECT_EQ(g_shown.rects[0].x, 0);
  EXPECT_EQ(g_shown.rects[0].y, 0);
  EXPECT_EQ(g_shown.rects[0].width, 15);
  EXPECT_EQ(g_shown.rects[0].height, 10);
  const Rect red = BoxOf(kRed);
  EXPECT_EQ(red.x, 10);
  EXPECT_EQ(red.y, 12);
  EXPECT_EQ(red.width, 15);
  EXPECT_EQ(red.height, 10);
  // Moved, it shows at its new place.
  buffer_->Fill(kWhite);
  EXPECT_EQ(Vhost_MoveSubview(0, sub, 20, 5), 1);
  const intptr_t again = Begin();
  Vhost_ShowSubview(0, sub, again, 1);
  ops_->endPaint(view_);
  EXPECT_EQ(BoxOf(kRed).x, 20);
  EXPECT_EQ(BoxOf(kRed).y, 5);
  EXPECT_EQ(Vhost_ReleaseFramePair(0, sub), 1);
  Ctl_SetBrowserOps(&kFakeBrowser);
}

// The player's file-choice hooks: beginning posts a pick and holds the control active; the pick's
// answer becomes the control's file name, marked as the user's, and ends the choice; a choice
// ended first (the control blurred) withdraws the pick.
TEST_F(ViewHostTest, FileControlsChooseThroughThePlayersPick) {
  Vhost_SetBeginFileChoice(&registry_, Ui_BeginFileChoice, 0);
  Vhost_SetEndFileChoice(&registry_, Ui_EndFileChoice, 0);
  CtlHandle c = Ctl_New(root_, CTL_CLASS_FILE_SELECT);
  ASSERT_NE(c, nullptr);
  HostControlInfo info{};
  info.words[HCI_MAX_LENGTH] = -1;
  ASSERT_EQ(Ctl_ApplySettings(c, &info), 1);
  Ctl_SetParent(c, View());
  Ctl_SetStateDeep(c, 1);
  const auto chosen = [c] {
    intptr_t p[2] = {FILESEL_PROP_CHOSEN, -1};
    EXPECT_EQ(Ctl_GetProperty(c, p), 1);
    return p[1];
  };
  const auto name = [c] {
    intptr_t p[2] = {FILESEL_PROP_FILE_NAME, 0};
    EXPECT_EQ(Ctl_GetProperty(c, p), 1);
    MemHandle h = reinterpret_cast<MemHandle>(p[1]);
    std::string text(static_cast<const char*>(Mem_Lock(h)), static_cast<size_t>(Str_HandleLength(h)));
    Mem_Unlock(h);
    Mem_FreeHandle(h);
    return text;
  };
  FilePickRequest* request = Ui_FilePickRequest(nullptr);
  Ctl_Activate(c, 0);
  ASSERT_EQ(request->state, FILE_PICK_REQUESTED);
  EXPECT_EQ(request->kind, FILE_PICK_ANY);
  EXPECT_EQ(FileSel_IsActive(c), static_cast<int32_t>(FILESEL_ACTIVE));
  // The shell's dialog answers as Ui_ChooseFile does: the completion, then the request ends.
  void (*complete)(intptr_t, const char*) = request->complete;
  const intptr_t context = request->context;
  request->complete = nullptr;
  complete(context, "/home/u/picked.txt");
  *request = FilePickRequest{FILE_PICK_NONE, 0, 0, nullptr};
  EXPECT_EQ(FileSel_IsActive(c), 0);
  EXPECT_EQ(name(), "/home/u/picked.txt");
  EXPECT_EQ(chosen(), 1);

  Ctl_Activate(c, 0);
  ASSERT_EQ(request->state, FILE_PICK_REQUESTED);
  FileSel_Blur(c);
  EXPECT_EQ(request->state, FILE_PICK_NONE) << "the unanswered pick is withdrawn";
  EXPECT_EQ(FileSel_IsActive(c), 0);
  // A pick the dialog leaves without a file ends the choice and keeps the name.
  Ctl_Activate(c, 0);
  complete = request->complete;
  request->complete = nullptr;
  complete(request->context, nullptr);
  *request = FilePickRequest{FILE_PICK_NONE, 0, 0, nullptr};
  EXPECT_EQ(FileSel_IsActive(c), 0);
  EXPECT_EQ(name(), "/home/u/picked.txt");
  // Released mid-choice, the control withdraws its pick.
  Ctl_Activate(c, 0);
  ASSERT_EQ(request->state, FILE_PICK_REQUESTED);
  Ctl_Release(c);
  EXPECT_EQ(request->state, FILE_PICK_NONE);
}

// The content views made for a frame's view group become its members in creation order; a view
// listed by a content view joins no group.
TEST_F(ViewHostTest, SubviewsJoinTheViewGroupTheyAreMadeFor) {
  const intptr_t group = Vhost_CreateFrameContainer(0, view_);
  ASSERT_NE(group, 0);
  CtlHandle g = reinterpret_cast<CtlHandle>(group);
  intptr_t subs[3] = {0, 0, 0};
  for (intptr_t& sub : subs) {
    intptr_t noKey = 0;
    ASSERT_EQ(Vhost_CreateSubview(0, group, view_, reinterpret_cast<intptr_t>(&noKey), reinterpret_cast<intptr_t>(&sub)),
              1);
  }
  intptr_t listed = 0, noKey = 0;
  ASSERT_EQ(Vhost_CreateSubview(0, 0, view_, reinterpret_cast<intptr_t>(&noKey), reinterpret_cast<intptr_t>(&listed)), 1);
  ASSERT_EQ(ViewGroup_GetMemberCount(g), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ViewGroup_GetMember(g, i), reinterpret_cast<CtlHandle>(subs[i]));
  EXPECT_EQ(Vhost_ReleaseFramePair(0, listed), 1);
  EXPECT_EQ(Vhost_ReleaseFramePair(0, subs[1]), 1);
  EXPECT_EQ(Vhost_ReleaseFramePair(0, subs[2]), 1);
  EXPECT_EQ(Vhost_ReleaseFramePair(group, subs[0]), 1);
}

// A child view takes the size it is given, unless it is asked while zoom is suspended: the size is
// then the zoomed one its item was given, so the view keeps its rect and is marked (its flag 2);
// suspension cannot be set at zoom 1000, and the next sizing without it clears the mark.
TEST_F(ViewHostTest, AChildViewSizedWhileZoomIsSuspendedIsMarkedAndKeepsItsRect) {
  intptr_t record[3] = {0, 0, 0};
  CtlHandle child = Vhost_CreateChildView(reinterpret_cast<CtlHandle>(view_), 40, 30, nullptr, 0, record);
  ASSERT_NE(child, nullptr);
  struct Case {
    int32_t zoom, suspend, w, h;
    int32_t wantWidth, wantHeight, marked;
  };
  const Case cases[] = {
      {1000, 0, 50, 20, 50, 20, 0},
      {1000, 1, 60, 25, 60, 25, 0},
      {1500, 1, 70, 35, 60, 25, 1},
      {1500, 1, 75, 40, 60, 25, 1},
      {1500, 0, 80, 45, 80, 45, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom * 10 + c.suspend);
    root_->zoom.perMille = c.zoom;
    View_SuspendZoom(root_, c.suspend);
    Vhost_SizeChildView(reinterpret_cast<CtlHandle>(view_), child, c.w, c.h);
    View_SuspendZoom(root_, 0);
    Rect r{};
    Ctl_GetRect(child, &r);
    EXPECT_EQ(r.width, c.wantWidth);
    EXPECT_EQ(r.height, c.wantHeight);
    EXPECT_EQ(View_GetOverlayFlag(child), c.marked);
  }
  root_->zoom.perMille = 1000;
  Vhost_ReleaseChildView(child);
}

// Showing an embedded window's view tells its item, in the parent view's frame, the size the view
// has on the screen: zoomed at 1500 (zoom suspended around the call), and not at all at 1000 or when
// the view is hidden.
struct ItemSizeLog {
  std::vector<std::string> sizes;
  FrameRecord* frame = nullptr;
  ControlRoot* root = nullptr;
};
ItemSizeLog g_itemSizes;

TEST_F(ViewHostTest, AShownEmbeddedViewGivesItsItemItsZoomedSize) {
  ControlBrowserOps browser = kFakeBrowser;
  browser.setItemSize = [](FrameRecord* f, intptr_t item, int32_t w, int32_t h) {
    g_itemSizes.sizes.push_back(std::to_string(f == g_itemSizes.frame) + " " + std::to_string(item) + " " +
                                std::to_string(w) + "x" + std::to_string(h) +
                                (g_itemSizes.root->zoom.suspended != 0 ? " suspended" : ""));
  };
  Ctl_SetBrowserOps(&browser);
  alignas(FrameRecord) static unsigned char frameBytes[sizeof(FrameRecord)];
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(frameBytes);
  g_itemSizes = ItemSizeLog{{}, frame, root_};
  View_SetShownFrame(View(), frame);
  intptr_t record[3] = {0, 0, 0};
  CtlHandle child = Vhost_CreateChildView(View(), 40, 30, nullptr, 77, record);
  ASSERT_NE(child, nullptr);
  Vhost_MoveChildView(View(), child, 3, 5);
  Vhost_ShowChildView(View(), 0, child, 1);
  root_->zoom.perMille = 1500;
  Vhost_ShowChildView(View(), 0, child, 0);
  Vhost_ShowChildView(View(), 0, child, 1);
  EXPECT_EQ(root_->zoom.suspended, 0);
  root_->zoom.perMille = 1000;
  // {3, 5, 40, 30} at 1500: edges 4, 7, 64, 52.
  EXPECT_EQ(g_itemSizes.sizes, (std::vector<std::string>{"1 77 60x45 suspended"}));
  Vhost_ReleaseChildView(child);
  View_SetShownFrame(View(), nullptr);
  Ctl_SetBrowserOps(&kFakeBrowser);
}

// The whole round through the host: the embedded window answers its item's new size by sizing its
// view. At 1500 the item takes the zoomed size with zoom suspended, the view is marked and keeps its
// rect, a point over it stays in screen units, and showing it again gives no second size; back at
// 1000 the marked view gives its item the unzoomed size, which clears the mark.
struct ItemRound {
  std::vector<std::string> sizes;
  CtlHandle parent = nullptr;
  CtlHandle child = nullptr;
  ControlRoot* root = nullptr;
};
ItemRound g_round;

TEST_F(ViewHostTest, AnEmbeddedViewSizedWhileZoomedSyncsItsItemOnceEachWay) {
  ControlBrowserOps browser = kFakeBrowser;
  browser.setItemSize = [](FrameRecord*, intptr_t, int32_t w, int32_t h) {
    g_round.sizes.push_back(std::to_string(w) + "x" + std::to_string(h) +
                            (g_round.root->zoom.suspended != 0 ? " suspended" : ""));
    Vhost_SizeChildView(g_round.parent, g_round.child, w, h);
  };
  Ctl_SetBrowserOps(&browser);
  alignas(FrameRecord) static unsigned char frameBytes[sizeof(FrameRecord)];
  View_SetShownFrame(View(), reinterpret_cast<FrameRecord*>(frameBytes));
  intptr_t record[3] = {0, 0, 0};
  CtlHandle child = Vhost_CreateChildView(View(), 40, 30, nullptr, 77, record);
  ASSERT_NE(child, nullptr);
  g_round = ItemRound{{}, View(), child, root_};
  Vhost_MoveChildView(View(), child, 3, 5);

  root_->zoom.perMille = 1500;
  Vhost_ShowChildView(View(), 0, child, 1);
  EXPECT_EQ(View_GetOverlayFlag(child), 1);
  EXPECT_EQ(root_->zoom.suspended, 0);
  Rect r{};
  Ctl_GetRect(child, &r);
  const Rect kept{3, 5, 40, 30};
  EXPECT_TRUE(Gfx_RectEqual(&r, &kept)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  // The child's zoomed origin is (4, 7): a screen point is only moved, not unzoomed.
  int32_t x = 0, y = 0;
  View_ControlToDocPoint(child, 10, 20, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(6, 13));
  Vhost_ShowChildView(View(), 0, child, 1);

  root_->zoom.perMille = 1000;
  Vhost_ShowChildView(View(), 0, child, 1);
  EXPECT_EQ(View_GetOverlayFlag(child), 0);
  Vhost_ShowChildView(View(), 0, child, 1);
  Ctl_GetRect(child, &r);
  EXPECT_EQ(std::make_pair(r.width, r.height), std::make_pair(40, 30));
  View_ControlToDocPoint(child, 10, 20, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 15));
  // {3, 5, 40, 30} at 1500: edges 4, 7, 64, 52.
  EXPECT_EQ(g_round.sizes, (std::vector<std::string>{"60x45 suspended", "40x30"}));

  Vhost_ReleaseChildView(child);
  View_SetShownFrame(View(), nullptr);
  Ctl_SetBrowserOps(&kFakeBrowser);
}

// A marked child view clears itself: its drawing reaches the window, zoomed, but not the root's
// mirror surfaces, which an unmarked view's drawing reaches at the same zoomed place.
TEST_F(ViewHostTest, AChildViewMarkedWhileZoomSuspendedDrawsOnTheWindowButNotOnTheMirrors) {
  VhostRootGlue* glue = Vhost_RootGlue(root_);
  ASSERT_NE(glue, nullptr);
  ASSERT_NE(glue->surfacesReady, 0);
  const SurfaceHostOps* surfaces = Vhost_BuiltinSurfaceOps();
  intptr_t record[3] = {0, 0, 0};
  CtlHandle child = Vhost_CreateChildView(View(), 20, 10, nullptr, 0, record);
  ASSERT_NE(child, nullptr);
  Vhost_MoveChildView(View(), child, 3, 5);
  Vhost_ShowChildView(View(), 0, child, 1);
  for (const int32_t marked : {1, 0}) {
    SCOPED_TRACE(marked);
    root_->zoom.perMille = 1500;
    View_SuspendZoom(root_, marked);
    Vhost_SizeChildView(View(), child, 20, 10);
    View_SuspendZoom(root_, 0);
    ASSERT_EQ(View_GetOverlayFlag(child), marked);

    MemHandle mirror = surfaces->createSurface(view_, kSide, kSide);
    ASSERT_NE(mirror, nullptr);
    static_cast<SurfaceHandle*>(mirror->block)->mirrorActive = 1;
    const ArenaHandle node = List_InsertWordBefore(&glue->surfaces.mirrors, 0, reinterpret_cast<intptr_t>(mirror));
    ASSERT_NE(node, 0u);
    buffer_->Fill(kWhite);
    const intptr_t target = Begin();
    ASSERT_NE(target, 0);
    const Rect fill{0, 0, 4, 4};
    EXPECT_EQ(ops_->fillRect(reinterpret_cast<intptr_t>(child), target, &fill, kRed), 1);
    ops_->endPaint(view_);
    // {3, 5, 4, 4} at 1500: edges 4, 7, 10, 13.
    const Rect zoomed{4, 7, 6, 6};
    const Rect onWindow = BoxOf(kRed);
    EXPECT_TRUE(Gfx_RectEqual(&onWindow, &zoomed)) << onWindow.x << "," << onWindow.y << " " << onWindow.width;
    const Rect all{0, 0, kSide, kSide};
    PixelCursor lock{};
    uint8_t* bits = Vhost_LockSurfaceRect(mirror, &all, &lock);
    ASSERT_NE(bits, nullptr);
    int32_t inked = 0;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        if (reinterpret_cast<uint32_t*>(bits + y * lock.stride)[x] != 0) {
          ++inked;
          EXPECT_TRUE(Gfx_RectContainsPoint(&zoomed, x, y)) << x << "," << y;
        }
    Vhost_UnlockSurface(mirror, &lock);
    EXPECT_EQ(inked, marked != 0 ? 0 : zoomed.width * zoomed.height);
    List_Delete(&glue->surfaces.mirrors, node);
    surfaces->destroySurface(mirror);
  }
  root_->zoom.perMille = 1000;
  Vhost_ReleaseChildView(child);
}

// A frame container keeps its view whole in its value word and lists the inner view of its frame
// pair; a member that is released leaves its group, and a group released first leaves its members
// free to go.
TEST_F(ViewHostTest, ViewGroupsKeepTheirViewAndLoseReleasedMembers) {
  const intptr_t group = Vhost_CreateFrameContainer(0, view_);
  ASSERT_NE(group, 0);
  CtlHandle g = reinterpret_cast<CtlHandle>(group);
  EXPECT_EQ(ViewGroup_GetValue(g), view_);
  intptr_t subs[3] = {0, 0, 0};
  for (intptr_t& sub : subs) {
    intptr_t noKey = 0;
    ASSERT_EQ(Vhost_CreateSubview(0, group, view_, reinterpret_cast<intptr_t>(&noKey), reinterpret_cast<intptr_t>(&sub)),
              1);
  }
  EXPECT_EQ(Vhost_ReleaseSubviews(0, subs[1]), 1);
  ASSERT_EQ(ViewGroup_GetMemberCount(g), 2);
  EXPECT_EQ(ViewGroup_GetMember(g, 0), reinterpret_cast<CtlHandle>(subs[0]));
  EXPECT_EQ(ViewGroup_GetMember(g, 1), reinterpret_cast<CtlHandle>(subs[2]));
  EXPECT_EQ(Vhost_ReleaseFramePair(0, subs[0]), 1);
  ASSERT_EQ(ViewGroup_GetMemberCount(g), 1);

  intptr_t box = 0, inner = 0;
  ASSERT_EQ(Vhost_CreateFramePair(0, 0, view_, reinterpret_cast<intptr_t>(&box), reinterpret_cast<intptr_t>(&inner), 0),
            1);
  CtlHandle b = reinterpret_cast<CtlHandle>(box);
  EXPECT_EQ(ViewGroup_GetValue(b), view_);
  ASSERT_EQ(ViewGroup_GetMemberCount(b), 1);
  EXPECT_EQ(ViewGroup_GetMember(b, 0), reinterpret_cast<CtlHandle>(inner));
  EXPECT_EQ(Vhost_ReleaseFramePair(box, inner), 1);
  // The group goes before its last member.
  EXPECT_EQ(Vhost_ReleaseSubviews(group, subs[2]), 1);
}

// The heap's failure switch on the capture record and on its surface: no group, the view drawn on
// the window, nothing kept.
TEST_F(ViewHostTest, CaptureThatCannotBeMadeDrawsWithoutTheGroup) {
  int32_t refused = 0;
  for (int32_t failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    buffer_->Fill(kWhite);
    intptr_t target = Begin();
    const intptr_t dc = target;
    const Rect group{5, 5, 20, 20};
    int32_t freeBefore = 0, largestBefore = 0;
    Mem_GetFreeStats(&freeBefore, &largestBefore);
    Mem_SetDebugFailAt(failAt, 1);
    const int32_t opened = Vhost_BeginOpacityGroup(&root_, View(), &group, 500, &target);
    Mem_SetDebugFailAt(0, 0);
    if (opened == 1) {  // the failure fell past the allocations the group makes
      Vhost_EndOpacityGroup(&root_, View(), 500, &target);
      ops_->endPaint(view_);
      continue;
    }
    ++refused;
    int32_t freeAfter = 0, largestAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largestAfter);
    EXPECT_EQ(freeAfter, freeBefore);
    EXPECT_EQ(target, dc);
    EXPECT_EQ(root_->hostTarget, 0u);
    ops_->fillRect(view_, target, &group, kRed);
    Vhost_EndOpacityGroup(&root_, View(), 500, &target);
    ops_->endPaint(view_);
    EXPECT_EQ(Rgb(buffer_->Pixel(10, 10)), Rgb(kRed));
  }
  EXPECT_GE(refused, 2);  // the record's allocation and the surface's
}

// Zoom products are taken in 64 bits: a capture's origin past 2^31 / 1500 still scales exactly,
// and the window's client size in unzoomed units rounds up.
TEST_F(ViewHostTest, ZoomProductsDoNotOverflow) {
  root_->zoom.perMille = 1500;
  const Rect far{2000000, 4, 10, 10};
  MemHandle capture = Vhost_CreateCapture(View(), &far, 0);
  ASSERT_NE(capture, nullptr);
  const CaptureRecord record = *static_cast<CaptureRecord*>(capture->block);
  EXPECT_EQ(record.originX, 3000000);
  EXPECT_EQ(record.originY, 6);
  EXPECT_TRUE(Gfx_RectEqual(&record.rect, &far));
  Vhost_BuiltinSurfaceOps()->destroySurface(record.surface);
  Mem_FreeHandle(capture);

  int32_t w = 0, h = 0;
  Vhost_GetWindowClientSize(View(), &w, &h);
  EXPECT_EQ(w, 27);  // 40 x 1000 / 1500, rounded up
  EXPECT_EQ(h, 27);
}

// ---- The surface table ----

TEST_F(ViewHostTest, NewSurfaceIsTransparentAndItsOutlineBlack) {
  const SurfaceHostOps* s = Vhost_BuiltinSurfaceOps();
  MemHandle surface = s->createSurface(view_, 8, 8);
  ASSERT_NE(surface, nullptr);
  const Rect all{0, 0, 8, 8};
  PixelCursor lock{};
  uint8_t* bits = Vhost_LockSurfaceRect(surface, &all, &lock);
  ASSERT_NE(bits, nullptr);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(reinterpret_cast<uint32_t*>(bits + y * lock.stride)[x], 0u) << x << "," << y;
  Vhost_UnlockSurface(surface, &lock);

  const Rect box{1, 1, 6, 6};
  s->drawOutline(surface, &box, 1);
  bits = Vhost_LockSurfaceRect(surface, &all, &lock);
  ASSERT_NE(bits, nullptr);
  // The outline rings the rectangle; every pixel it set is opaque black, the inside stays clear.
  int32_t drawn = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const uint32_t p = reinterpret_cast<uint32_t*>(bits + y * lock.stride)[x];
      const bool ring = x == 0 || y == 0 || x == 7 || y == 7;
      if (!ring) {
        EXPECT_EQ(p, 0u) << x << "," << y;
      }
      if (ring && p != 0) {
        EXPECT_EQ(p, 0xFF000000u) << x << "," << y;
        ++drawn;
      }
    }
  EXPECT_GT(drawn, 0);
  Vhost_UnlockSurface(surface, &lock);
  s->destroySurface(surface);
}

// ---- Form controls and input ----

TEST(ViewHostForms, KindsToClasses) {
  struct Case {
    intptr_t kind;
    intptr_t size;
    int32_t cls;
  };
  const Case cases[] = {
      {0, 0, CTL_CLASS_TEXT_BOX},     {1, 0, CTL_CLASS_TEXT_BOX},  {10, 0, CTL_CLASS_TEXT_BOX},
      {2, 0, CTL_CLASS_CHECK_BOX},    {3, 0, CTL_CLASS_CHECK_BOX}, {4, 0, CTL_CLASS_BUTTON},
      {5, 0, CTL_CLASS_BUTTON},       {9, 0, CTL_CLASS_BUTTON},    {6, 0, CTL_CLASS_FILE_SELECT},
      {11, 1, CTL_CLASS_DROP_DOWN},   {11, 4, CTL_CLASS_LIST_BOX}, {11, 0, CTL_CLASS_LIST_BOX},
      {14, 0, CTL_CLASS_SCROLL_BAR},  {7, 0, -1},                  {8, 0, -1},
      {12, 0, -1},                    {13, 0, -1},                 {15, 0, -1},
  };
  for (const Case& c : cases) {
    HostControlInfo request{};
    request.words[VHOST_REQ_KIND] = c.kind;
    request.words[VHOST_REQ_SIZE] = c.size;
    EXPECT_EQ(Vhost_ClassForRequest(&request), c.cls) << "kind " << c.kind << " size " << c.size;
  }
}

class ViewHostInputTest : public ViewHostTest {
 protected:
  void SetUp() override {
    ViewHostTest::SetUp();
    if (HasFatalFailure()) return;
    target_ = InputTarget{INPUT_TARGET_WINDOW, 0, reinterpret_cast<intptr_t>(&window_), 0, 0, 0};
    savedText_ = registry_->classes[CTL_CLASS_TEXT_BOX]->ops;
    registry_->classes[CTL_CLASS_TEXT_BOX]->ops.onEvent[CTL_EV_KEY_DOWN] = RecordEvent;
    for (int32_t kind : {CTL_EV_CLICK, CTL_EV_POINTER_ENTER, CTL_EV_POINTER_LEAVE, CTL_EV_POINTER_MOVE})
      registry_->classes[CTL_CLASS_TEXT_BOX]->ops.onEvent[kind] = RecordEvent;
  }
  void TearDown() override {
    if (registry_ != nullptr) registry_->classes[CTL_CLASS_TEXT_BOX]->ops = savedText_;
    ViewHostTest::TearDown();
  }
  CtlHandle NewControl(intptr_t kind, intptr_t size = 0, intptr_t disabled = 0) {
    HostControlInfo request{};
    request.words[VHOST_REQ_KIND] = kind;
    request.words[VHOST_REQ_VIEW] = view_;
    request.words[VHOST_REQ_SIZE] = size;
    request.words[VHOST_REQ_DISABLED] = disabled;
    return reinterpret_cast<CtlHandle>(ops_->createFormControl(reinterpret_cast<intptr_t>(&request), 0));
  }
  void Release(CtlHandle control) { ops_->releaseFormControl(view_, reinterpret_cast<intptr_t>(control)); }

  InputTarget target_{};
  ControlClassOps savedText_{};
};

TEST_F(ViewHostInputTest, TabOnAnActiveTextControlGoesToTheEngine) {
  CtlHandle text = NewControl(0);
  ASSERT_NE(text, nullptr);
  Ctl_Focus(text);
  Vhost_ToggleControlActive(text, 1);
  ASSERT_EQ(Vhost_IsControlActive(text), 1);

  Vhost_RouteKeyDown(&target_, VHOST_KEY_TAB, 0, 0, 0);
  EXPECT_EQ(g_log.calls, std::vector<std::string>{"injectKeyDown"});
  g_log.calls.clear();
  Vhost_RouteKeyDown(&target_, 'a', 0, 0, 0);
  EXPECT_EQ(g_log.calls, std::vector<std::string>{"control:keyDown"});
  g_log.calls.clear();
  // Not active: every key goes to the engine.
  Vhost_ToggleControlActive(text, 0);
  Vhost_RouteKeyDown(&target_, 'a', 0, 0, 0);
  EXPECT_EQ(g_log.calls, std::vector<std::string>{"injectKeyDown"});
  Release(text);
}

TEST_F(ViewHostInputTest, ClickOnADisabledControlIsRoutedAsEmptySpace) {
  auto route = [&](int32_t x, int32_t y) {
    g_log.calls.clear();
    Vhost_RouteClick(&target_, x, y, 1, 0, 0, 0);
    return g_log.calls;
  };
  const std::vector<std::string> empty = route(30, 30);
  CtlHandle enabled = NewControl(0);
  ASSERT_NE(enabled, nullptr);
  g_hit = enabled;
  Ctl_SetStateDeep(enabled, 1);
  Ctl_SetPosition(enabled, 2, 2);
  Ctl_SetSize(enabled, 10, 10);
  EXPECT_EQ(route(5, 5), std::vector<std::string>{"control:click"});
  Ctl_SetDisabled(enabled, 1);
  EXPECT_EQ(route(5, 5), empty);
  EXPECT_EQ(g_log.lastX, 5);
  EXPECT_EQ(g_log.lastY, 5);
  g_hit = nullptr;
  Release(enabled);
}

TEST_F(ViewHostInputTest, PointerMovesTrackTheHoveredControl) {
  CtlHandle text = NewControl(0);
  ASSERT_NE(text, nullptr);
  Ctl_SetStateDeep(text, 1);
  auto move = [&](CtlHandle under) {
    g_hit = under;
    g_log.calls.clear();
    Vhost_RoutePointerMove(&target_, 5, 5, 0, 0, 0, 0);
    return g_log.calls;
  };
  EXPECT_EQ(move(text), (std::vector<std::string>{"control:enter", "control:move"}));
  EXPECT_EQ(View_GetHoveredControl(root_), text);
  EXPECT_EQ(move(text), std::vector<std::string>{"control:move"});
  EXPECT_EQ(move(nullptr), std::vector<std::string>{"control:leave"});
  EXPECT_EQ(View_GetHoveredControl(root_), nullptr);
  // A disabled control takes no hover.
  Ctl_SetDisabled(text, 1);
  EXPECT_EQ(move(text), std::vector<std::string>{});
  EXPECT_EQ(View_GetHoveredControl(root_), nullptr);
  g_hit = nullptr;
  Release(text);
}

TEST_F(ViewHostInputTest, OptionKindsMakeNoControlAndReleasingOnlyUnlinks) {
  const int32_t children = View_GetChildCount(View());
  for (intptr_t kind : {7, 8, 12, 13}) EXPECT_EQ(NewControl(kind), nullptr) << kind;
  EXPECT_EQ(View_GetChildCount(View()), children);

  // A record that is no form control of the view host's making is only unlinked.
  CtlHandle plain = Ctl_New(root_, CTL_CLASS_DIVIDER);
  ASSERT_NE(plain, nullptr);
  View_AddChildControl(View(), plain);
  Release(plain);
  EXPECT_EQ(View_GetChildCount(View()), children);
  EXPECT_EQ(Ctl_GetClassIndex(plain), CTL_CLASS_DIVIDER);  // still alive
  Ctl_Release(plain);
}

// The painter shows a control while it paints the control's box: the control is drawn there, into
// the painting's target, over its own rectangle only; hiding it, or showing it outside a painting,
// draws nothing.
TEST_F(ViewHostInputTest, ShowingAControlInAPaintingDrawsItThere) {
  registry_->classes[CTL_CLASS_TEXT_BOX]->ops = savedText_;
  CtlHandle text = NewControl(0);
  ASSERT_NE(text, nullptr);
  const intptr_t control = reinterpret_cast<intptr_t>(text);
  ops_->moveControl(view_, control, 0, 6, 8);
  intptr_t size[4] = {CTL_PROP_SIZE, 20, 12, 0};
  ops_->setControlProperty(control, reinterpret_cast<intptr_t>(size));
  const std::vector<uint32_t> blank = Pixels();

  ops_->showControl(view_, 0, control, 0, 1);  // no painting open
  EXPECT_EQ(Pixels(), blank);
  intptr_t target = Begin();
  ASSERT_NE(target, 0);
  ops_->showControl(view_, target, control, 0, 0);
  EXPECT_EQ(Pixels(), blank);
  ops_->showControl(view_, target, control, 0, 1);
  ops_->endPaint(view_);
  int32_t changed = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      if (buffer_->Pixel(x, y) == blank[static_cast<size_t>(y) * kSide + x]) continue;
      ++changed;
      EXPECT_TRUE(x >= 6 && x < 26 && y >= 8 && y < 20) << x << "," << y;
    }
  }
  EXPECT_GT(changed, 20 * 12 / 2);
  Release(text);
}

TEST_F(ViewHostInputTest, SelectionSizeChoosesDropDownOrListBox) {
  CtlHandle drop = NewControl(VHOST_FORM_SELECT, 1);
  CtlHandle list = NewControl(VHOST_FORM_SELECT, 5);
  ASSERT_NE(drop, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Ctl_GetClassIndex(drop), CTL_CLASS_DROP_DOWN);
  EXPECT_EQ(Ctl_GetClassIndex(list), CTL_CLASS_LIST_BOX);
  EXPECT_EQ(Ctl_GetParent(drop), View());
  const int32_t children = View_GetChildCount(View());
  Release(drop);
  Release(list);
  EXPECT_EQ(View_GetChildCount(View()), children - 2);
}

}  // namespace

// The engine's bar settings reach the bar their flag names, as position, page and range.
TEST_F(ViewHostTest, ScrollBarSettingsReachTheBarTheyName) {
  const auto range = [this](int32_t vertical) {
    intptr_t property[4] = {SCROLLBAR_PROP_RANGE, 0, 0, 0};
    CtlHandle bar = View_GetScrollBar(View(), vertical);
    EXPECT_NE(bar, nullptr);
    if (bar != nullptr) Ctl_GetProperty(bar, property);
    return std::vector<intptr_t>{property[1], property[2], property[3]};
  };
  EXPECT_EQ(Vhost_SetScrollbars(view_, 0x100, 40, 268, 1000), 1);
  EXPECT_EQ(range(1), (std::vector<intptr_t>{40, 268, 1000}));
  EXPECT_EQ(Vhost_SetScrollbars(view_, 0x80, 5, 230, 300), 1);
  EXPECT_EQ(range(0), (std::vector<intptr_t>{5, 230, 300}));
  EXPECT_EQ(range(1), (std::vector<intptr_t>{40, 268, 1000}));
}

// A frameset document's view shows its frames and never bars of its own; any other document's
// view shows the bars it is asked for.
TEST_F(ViewHostTest, AFramesetDocumentsViewShowsNoScrollBars) {
  struct Case {
    uint32_t treeFlags;
    intptr_t answer;
  } const cases[] = {{0, 1}, {DOC_TREE_FRAMESET_DOC, 0}};
  for (const Case& c : cases) {
    auto frame = std::make_unique<FrameRecord>();
    auto document = std::make_unique<DocumentRecord>();
    document->tree.flags = c.treeFlags;
    frame->docSet.current = document.get();
    Vhost_BindFrame(view_, frame.get());
    EXPECT_EQ(Vhost_ShowScrollbars(view_, 0x180, 1), c.answer) << c.treeFlags;
    Vhost_ShowScrollbars(view_, 0x180, 0);
    Vhost_BindFrame(view_, nullptr);
  }
}
