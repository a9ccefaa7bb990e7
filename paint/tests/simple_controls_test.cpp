// The scroll bar, the push button and the check box over the fake view host: geometry, the thumb
// arithmetic (also near 2^31), presses and drags with their requests, and the painted looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/str_handle.h"
#include "graphics/pixel_format.h"
#include "paint/controls/button.h"
#include "paint/controls/check_box.h"
#include "paint/controls/control_events.h"
#include "paint/controls/scroll_bar.h"
#include "paint/controls/skin.h"
#include "paint/controls/skin_repository.h"
#include "paint/tests/control_fixture.h"

namespace {

std::vector<int64_t> gRequests;
int32_t Record(CtlHandle, intptr_t, int32_t position, int32_t delta) {
  gRequests.push_back(position);
  gRequests.push_back(delta);
  return 7;
}

class SimpleControlTest : public ControlTest {
 protected:
  SimpleControlTest() : ControlTest(100, 60) {}
  void TearDown() override {
    for (CtlHandle c : controls) Ctl_Release(c);
    for (MemHandle h : texts) Mem_FreeHandle(h);
    gRequests.clear();
    ControlTest::TearDown();
  }
  CtlHandle New(int32_t classIndex, const HostControlInfo& info, const Rect& rect) {
    CtlHandle c = Ctl_New(root, classIndex);
    EXPECT_NE(c, nullptr);
    Ctl_ApplySettings(c, &info);
    Ctl_SetParent(c, top);
    Ctl_SetPosition(c, rect.x, rect.y);
    Ctl_SetSize(c, rect.width, rect.height);
    Ctl_SetShown(c, 1);
    controls.push_back(c);
    return c;
  }
  CtlHandle Bar(bool vertical, const Rect& rect, int32_t thickness = 16) {
    CtlHandle bar = Ctl_New(root, CTL_CLASS_SCROLL_BAR);
    EXPECT_NE(bar, nullptr);
    Ctl_SetDataWord0(bar, thickness);
    HostControlInfo info{};
    info.words[HCI_VERTICAL] = vertical ? 1 : 0;
    Ctl_ApplySettings(bar, &info);
    Ctl_SetParent(bar, top);
    Ctl_SetRect(bar, &rect);
    Ctl_SetShown(bar, 1);
    ScrollBar_SetCallback(bar, Record, 0);
    controls.push_back(bar);
    return bar;
  }
  void Range(CtlHandle bar, int32_t position, int32_t page, int32_t total) {
    intptr_t property[4] = {SCROLLBAR_PROP_RANGE, position, page, total};
    ASSERT_EQ(Ctl_SetProperty(bar, property), 1);
  }
  void Paint(CtlHandle c) {
    const Rect all{0, 0, 100, 60};
    const intptr_t context = View_GetHostCalls()->setOriginAndClip(top, &all);
    Ctl_Paint(top, context, c);
    View_GetHostCalls()->endPaint(top, context);
  }
  int32_t Press(CtlHandle c, int32_t x, int32_t y) {
    ControlEvent e;
    Ctl_MakePointerDownEvent(&e, c, x, y, 1, 0, 0, 0);
    return Ctl_SendEvent(&e, c);
  }
  int32_t Move(CtlHandle c, int32_t x, int32_t y) {
    ControlEvent e;
    Ctl_MakePointerMoveEvent(&e, c, x, y, 0, 0);
    return Ctl_SendEvent(&e, c);
  }
  int32_t Release(CtlHandle c, int32_t x, int32_t y) {
    ControlEvent e;
    Ctl_MakePointerUpEvent(&e, c, x, y, 1, 0, 0, 0);
    return Ctl_SendEvent(&e, c);
  }
  MemHandle Text(const char* text) {
    MemHandle h = Str_NewHandleFromCStr(text);
    texts.push_back(h);
    return h;
  }
  std::vector<CtlHandle> controls;
  std::vector<MemHandle> texts;
};

// ---- Scroll bar ----

TEST_F(SimpleControlTest, BarLayoutsAndThumbs) {
  CtlHandle short30 = Bar(true, {0, 0, 16, 30});
  ScrollBarLayout layout;
  ScrollBar_Layout(short30, &layout);
  EXPECT_EQ(RectText(layout.first), "0,0,16,15");  // 30 < 2 * 16: the arrows share the height
  EXPECT_EQ(RectText(layout.second), "0,15,16,15");
  EXPECT_EQ(layout.track.height, 0);

  CtlHandle bar = Bar(true, {4, 2, 16, 132});
  ScrollBar_SetCorner(bar, 1);
  ScrollBar_Layout(bar, &layout);
  EXPECT_EQ(RectText(layout.corner), "4,118,16,16");
  EXPECT_EQ(RectText(layout.first), "4,2,16,16");
  EXPECT_EQ(RectText(layout.second), "4,102,16,16");
  EXPECT_EQ(RectText(layout.track), "4,18,16,84");

  struct Case {
    int32_t position, page, total, minThumb, track;
    int32_t found, offset, length;
  } cases[] = {
      {0, 100, 100, 0, 100, 0, 0, 0},          // total = page: no thumb
      {200, 100, 300, 0, 100, 1, 67, 33},      // at the end: one more pixel, touching the end
      {0, 100, 300, 0, 100, 1, 0, 33},
      {500, 10, 1000, 20, 100, 1, 40, 20},     // below minThumb: drawn 20 long, offset adjusted
      {0, 10, 100, 120, 100, 0, 0, 0},         // track shorter than minThumb
      {50, 60, 100, 0, 100, 0, 0, 0},          // position + page past total
      {1000000000, 1000000, 2000000000, 10, 100, 1, 45, 10},  // products past 2^31
  };
  for (const Case& c : cases) {
    Range(bar, c.position, c.page, c.total);
    ScrollBar_SetMinThumb(bar, c.minThumb);
    int32_t offset = -1, length = -1;
    EXPECT_EQ(ScrollBar_GetThumb(bar, c.track, &offset, &length), c.found) << c.position << "/" << c.total;
    EXPECT_EQ(offset, c.offset) << c.position << "/" << c.total;
    EXPECT_EQ(length, c.length) << c.position << "/" << c.total;
  }
  intptr_t read[4] = {SCROLLBAR_PROP_RANGE, 0, 0, 0};
  EXPECT_EQ(Ctl_GetProperty(bar, read), 1);
  EXPECT_EQ(read[3], 2000000000);

  CtlHandle wide = Bar(false, {0, 40, 50, 16});  // horizontal with a corner: no corner box
  ScrollBar_SetCorner(wide, 1);
  ScrollBar_Layout(wide, &layout);
  EXPECT_TRUE(Gfx_RectIsEmpty(&layout.corner));
  EXPECT_EQ(RectText(layout.second), "18,40,16,16");
  EXPECT_EQ(RectText(layout.track), "16,40,2,16");
}

TEST_F(SimpleControlTest, BarPressesRequestPositions) {
  CtlHandle bar = Bar(true, {0, 0, 16, 132});  // arrows 16, track 100 at y 16
  ScrollBar_SetStep(bar, 3);
  Range(bar, 100, 100, 400);  // thumb at 25, 25 long: track y 41 to 66
  struct Case {
    int32_t y, answer;
    std::vector<int64_t> requests;
  } cases[] = {
      {5, 7, {97, 0}},     // first arrow: position - step
      {120, 7, {103, 0}},  // second arrow
      {20, 7, {0, 0}},     // before the thumb: a page back
      {90, 7, {200, 0}},   // after it: a page on
  };
  for (const Case& c : cases) {
    gRequests.clear();
    EXPECT_EQ(Press(bar, 5, c.y), c.answer) << c.y;
    EXPECT_EQ(gRequests, c.requests) << c.y;
  }
  Range(bar, 0, 400, 400);  // no thumb: a press on the track does nothing
  gRequests.clear();
  EXPECT_EQ(Press(bar, 5, 50), 0);
  EXPECT_TRUE(gRequests.empty());
}

TEST_F(SimpleControlTest, ThumbDragFollowsThePen) {
  CtlHandle bar = Bar(true, {0, 0, 16, 132});
  Range(bar, 100, 100, 400);
  EXPECT_EQ(Move(bar, 5, 60), 0);  // not dragging
  EXPECT_EQ(Press(bar, 5, 50), 1);  // on the thumb: grabbed 34 into the track
  EXPECT_EQ(ScrollBar_IsDragging(bar), 1);
  EXPECT_EQ(View_GetCurrentControl(root), bar);
  // units = (total * 1000 / L) * (y - 16 - 34) / 1000 with L = 100.
  for (int32_t y : {50, 60, 75, 40, 131}) {
    gRequests.clear();
    EXPECT_EQ(Move(bar, 5, y), 7);
    const int64_t units = (400 * 1000 / 100) * (y - 16 - 34) / 1000;
    EXPECT_EQ(gRequests, (std::vector<int64_t>{100 + units, units})) << y;
  }
  EXPECT_EQ(Release(bar, 5, 60), 1);
  EXPECT_EQ(ScrollBar_IsDragging(bar), 0);
  EXPECT_NE(View_GetCurrentControl(root), bar);

  // A huge document: the drag's arithmetic runs in 64 bits.
  Range(bar, 1000000000, 1000000, 2000000000);
  ScrollBar_SetMinThumb(bar, 10);
  EXPECT_EQ(Press(bar, 5, 16 + 50), 1);  // thumb at 45, 10 long
  gRequests.clear();
  EXPECT_EQ(Move(bar, 5, 16 + 60), 7);
  EXPECT_EQ(gRequests, (std::vector<int64_t>{1000000000 + 200000000, 200000000}));

  // Hiding the bar while dragging ends the drag and gives the current control back.
  Ctl_SetStateDeep(bar, 0);
  EXPECT_EQ(ScrollBar_IsDragging(bar), 0);
  EXPECT_NE(View_GetCurrentControl(root), bar);
}

// A mirrored horizontal bar with a corner box keeps the corner's room on its left, so its track starts
// one thickness further right; presses and drags are measured from where the track really is.
TEST_F(SimpleControlTest, MirroredBarWithCornerHitsItsThumb) {
  CtlHandle bar = Bar(false, {0, 40, 100, 16});  // corner room 0-16, arrows 16-32 and 84-100, track 32-84
  ScrollBar_SetCorner(bar, 1);
  Ctl_SetDirection(bar, 1);
  ScrollBarLayout layout;
  ScrollBar_Layout(bar, &layout);
  ASSERT_EQ(RectText(layout.track), "32,40,52,16");
  Range(bar, 0, 100, 400);  // thumb at 0, 13 long: x 32 to 45
  struct Case {
    int32_t x, answer;
    std::vector<int64_t> requests;
    int32_t dragging;
  } cases[] = {
      {20, 7, {-1, 0}, 0},   // the first arrow
      {33, 1, {}, 1},        // the thumb's first pixel
      {44, 1, {}, 1},        // its last pixel
      {46, 7, {100, 0}, 0},  // just after it: a page on
  };
  for (const Case& c : cases) {
    gRequests.clear();
    EXPECT_EQ(Press(bar, c.x, 5), c.answer) << c.x;
    EXPECT_EQ(gRequests, c.requests) << c.x;
    EXPECT_EQ(ScrollBar_IsDragging(bar), c.dragging) << c.x;
    Release(bar, c.x, 5);
  }
  // Grabbed 4 into the track; moving 13 pixels (a quarter of 52) drags a quarter of 400.
  ASSERT_EQ(Press(bar, 36, 5), 1);
  gRequests.clear();
  EXPECT_EQ(Move(bar, 49, 5), 7);
  EXPECT_EQ(gRequests, (std::vector<int64_t>{99, 99}));  // (400 * 1000 / 52) * 13 / 1000
  Release(bar, 49, 5);
}

TEST_F(SimpleControlTest, BarLooksClassicAndDisabled) {
  CtlHandle bar = Bar(true, {80, 0, 16, 60});
  ScrollBar_SetCorner(bar, 1);
  Range(bar, 0, 10, 20);
  Paint(bar);
  EXPECT_EQ(host.Pixel(85, 50), 0xFFECE9D8u);  // corner box
  EXPECT_EQ(host.Pixel(85, 25), 0xFFB4B4B0u);  // track after the thumb
  EXPECT_EQ(host.Pixel(80, 0), 0xFFECE9D8u);   // the arrow's outer light corner
  EXPECT_EQ(host.Pixel(88, 8), 0xFF000000u);   // the up arrow's tip row
  Ctl_SetDisabled(bar, 1);
  Paint(bar);
  EXPECT_EQ(host.Pixel(85, 50), 0xFFECE9D8u);  // the corner keeps its colour
  EXPECT_EQ(host.Pixel(85, 25), Ctl_ShiftColor(0xFFB4B4B0u, 128));
  EXPECT_EQ(host.Pixel(95, 15), Ctl_ShiftColor(0xFF716F64u, 128));  // outer dark, lightened
  EXPECT_EQ(host.Pixel(88, 8), Ctl_ShiftColor(0xFF000000u, 128));
  CtlHandle thin = Bar(false, {0, 0, 50, 16}, 0);  // thickness 0 paints nothing
  host.log.clear();
  Paint(thin);
  EXPECT_EQ(host.Count("fill"), 0);
}

// ---- Button ----

TEST_F(SimpleControlTest, ButtonLooks) {
  HostControlInfo info{};
  info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(Text("OK"));
  info.words[HCI_FONT] = 8;  // 4 px a glyph, 8 px a line
  CtlHandle button = New(CTL_CLASS_BUTTON, info, {10, 10, 40, 20});
  host.log.clear();
  Paint(button);
  EXPECT_EQ(host.Lines("border"), std::vector<std::string>{"border 10,10,40,20 12,12,36,16 107"});
  // Centred in the content 14,14,32,12: x 14 + (32 - 8) / 2, y 14 + (12 - 8) / 2.
  EXPECT_EQ(host.Lines("text"), std::vector<std::string>{"text 26,16,2 OK"});

  EXPECT_EQ(Press(button, 5, 5), 1);
  EXPECT_EQ(host.Count("pointerDown"), 1);  // forwarded to the document
  EXPECT_EQ(Btn_IsPressed(button), 1);
  host.log.clear();
  Paint(button);
  EXPECT_EQ(host.Lines("border"), std::vector<std::string>{"border 10,10,40,20 12,12,36,16 66"});
  EXPECT_EQ(host.Lines("text"), std::vector<std::string>{"text 26,17,2 OK"});  // one lower, still centred
  ControlEvent leave;
  Ctl_MakePointerLeaveEvent(&leave, button);
  EXPECT_EQ(Ctl_SendEvent(&leave, button), 1);
  EXPECT_EQ(Btn_IsPressed(button), 0);
  EXPECT_EQ(host.Count("pointerUp"), 0);  // leaving forwards no release

  CtlHandle narrow = New(CTL_CLASS_BUTTON, info, {60, 10, 4, 20});
  host.log.clear();
  Paint(narrow);
  EXPECT_EQ(host.Count("border"), 0);  // under 5 x 5: only the fill and the label
  EXPECT_EQ(host.Lines("fill"), std::vector<std::string>{"fill 60,10,4,20"});
}

TEST_F(SimpleControlTest, ButtonColoursByState) {
  HostControlInfo info{};
  info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(Text("Go"));
  info.words[HCI_FONT] = 8;
  info.words[HCI_DISABLED] = 1;
  CtlHandle grey = New(CTL_CLASS_BUTTON, info, {0, 0, 40, 20});
  host.log.clear();
  Paint(grey);
  // Disabled: the label twice, one lower in the shadow (the face colour), then in 0xFFA0A0A0.
  EXPECT_EQ(host.Lines("text"), (std::vector<std::string>{"text 16,7,2 Go", "text 16,6,2 Go"}));
  EXPECT_EQ(host.Pixel(17, 6), 0xFFA0A0A0u);
  EXPECT_EQ(host.Pixel(17, 14), 0xFFC6C3C6u);

  info.words[HCI_FILL_COLOUR] = static_cast<intptr_t>(0xFF3060C0u);  // a page colour: plain, darkened text
  CtlHandle coloured = New(CTL_CLASS_BUTTON, info, {50, 0, 40, 20});
  Paint(coloured);
  EXPECT_EQ(host.Pixel(52, 2) != 0u, true);
  EXPECT_EQ(host.Pixel(67, 6), Ctl_DarkenColor(0xFF3060C0u));
  EXPECT_EQ(host.Pixel(53, 3), 0xFF3060C0u);
}

TEST_F(SimpleControlTest, ButtonMeasuresTheLabelWithItsFont) {
  CtlHandle button = New(CTL_CLASS_BUTTON, HostControlInfo{}, {0, 0, 10, 10});
  Btn_SetFont(button, 8);
  ASSERT_EQ(Btn_SetLabel(button, Text("abcd")), 1);
  int32_t w = 0, h = 0;
  Btn_GetNaturalSize(button, &w, &h);
  EXPECT_EQ(w, 8 + 16);  // borders and paddings of 2 on each side, and four 4-px glyphs
  EXPECT_EQ(h, 8 + 8);
  HostControlInfo query{};
  query.words[HCI_VALUE] = reinterpret_cast<intptr_t>(Text("ab"));
  query.words[HCI_FONT] = 16;
  intptr_t preferred[4] = {CTL_PROP_PREFERRED_SIZE, reinterpret_cast<intptr_t>(&query), 0, 0};
  EXPECT_EQ(Ctl_GetProperty(button, preferred), 1);
  EXPECT_EQ(preferred[2], 8 + 16);
  EXPECT_EQ(preferred[3], 8 + 16);
  ASSERT_EQ(Btn_SetLabel(button, nullptr), 1);  // an empty label
  EXPECT_EQ(Str_HandleLength(Btn_GetLabel(button)), 0);
}

// ---- Check box and radio button ----

TEST_F(SimpleControlTest, CheckBoxGeometryAndMark) {
  HostControlInfo info{};
  info.words[HCI_KIND] = 2;  // a check box
  info.words[HCI_CHECKED] = 1;
  CtlHandle box = New(CTL_CLASS_CHECK_BOX, info, {10, 10, 13, 13});
  host.log.clear();
  Paint(box);
  EXPECT_EQ(host.Lines("border"),
            (std::vector<std::string>{"border 10,10,13,13 11,11,11,11 135", "border 11,11,11,11 12,12,9,9 66"}));
  EXPECT_EQ(host.Lines("fill"), (std::vector<std::string>{"fill 12,12,9,9", "fill 15,15,3,3"}));
  EXPECT_EQ(Chk_GetState(box), 64);

  CtlHandle wide = New(CTL_CLASS_CHECK_BOX, info, {30, 10, 20, 10});
  Rect content;
  Ctl_GetContentRect(wide, &content);
  EXPECT_EQ(RectText(content), "35,10,10,10");

  // Property 1 to the value it has: nothing to repaint.
  host.log.clear();
  intptr_t same[2] = {CHK_PROP_CHECKED, 1};
  EXPECT_EQ(Ctl_SetProperty(box, same), 1);
  EXPECT_EQ(host.Count("invalidate"), 0);
  intptr_t off[2] = {CHK_PROP_CHECKED, 0};
  EXPECT_EQ(Ctl_SetProperty(box, off), 1);
  EXPECT_EQ(host.Count("invalidate"), 1);
  intptr_t read[2] = {CHK_PROP_CHECKED, 9};
  EXPECT_EQ(Ctl_GetProperty(box, read), 1);
  EXPECT_EQ(read[1], 0);
}

TEST_F(SimpleControlTest, RadioDiscsAndDisabledColours) {
  HostControlInfo info{};
  info.words[HCI_KIND] = 3;  // anything but 2: a radio button
  info.words[HCI_CHECKED] = 1;
  CtlHandle radio = New(CTL_CLASS_CHECK_BOX, info, {10, 10, 6, 6});
  EXPECT_EQ(Chk_GetShape(radio), 1);
  host.log.clear();
  Paint(radio);
  // Radius 3 (widest band 6), then 2 and the dot 2 (widest 4), all at the centre (13, 13).
  const std::vector<std::string> fills = host.Lines("fill");
  ASSERT_EQ(fills.size(), 5u + 3u + 3u);
  EXPECT_EQ(fills[2], "fill 10,13,6,1");
  EXPECT_EQ(fills[6], "fill 11,13,4,1");
  EXPECT_EQ(fills[9], "fill 11,13,4,1");

  info.words[HCI_KIND] = 2;
  info.words[HCI_DISABLED] = 1;
  info.words[HCI_TEXT_COLOUR] = static_cast<intptr_t>(0xFF80A0C0u);
  info.words[HCI_FILL_COLOUR] = static_cast<intptr_t>(0xFFF0E0D0u);
  CtlHandle grey = New(CTL_CLASS_CHECK_BOX, info, {40, 10, 13, 13});
  Paint(grey);
  EXPECT_EQ(host.Pixel(42, 42 - 30), Ctl_ShiftColor(0xFFF0E0D0u, -64));  // the inner square
  EXPECT_EQ(host.Pixel(46, 16), Ctl_ShiftColor(0xFF80A0C0u, -64));      // the mark
}

// Skinned looks: a nine-slice skin added to the repository paints the button's face.
TEST_F(SimpleControlTest, SkinnedButtonPaintsItsSkin) {
  PixelFormatTable table;
  Pix_InitFormatTable(&table);
  Bitmap image;
  Gfx_BitmapInit(&image, &table);
  Gfx_BitmapSetFormat(&image, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(&image, 9, 9);
  ASSERT_TRUE(Gfx_BitmapAllocate(&image));
  image.decodedRows = 9;
  const Rect whole{0, 0, 9, 9};
  Gfx_BitmapFillRect(&image, &whole, 0xFF00C000u);
  const SkinInsets insets{3, 6, 3, 6, 1, 0xFF0000C0u};
  SkinImage* skin = Skin_New(SKIN_NINE_SLICE, &image, &insets, 0);
  ASSERT_EQ(SkinRepo_Add(registry->skins, 2, 0, 0, 0, 100, skin, 16), 1);
  Ctl_SetClassAppearance(registry->classes[CTL_CLASS_BUTTON], 2);
  HostControlInfo info{};
  CtlHandle button = New(CTL_CLASS_BUTTON, info, {10, 10, 30, 20});
  Paint(button);
  EXPECT_EQ(host.Pixel(11, 11), 0xFF00C000u);  // a corner of the skin
  EXPECT_EQ(host.Pixel(25, 20), 0xFF0000C0u);  // the centre colour
  Ctl_SetClassAppearance(registry->classes[CTL_CLASS_BUTTON], 1);
  Gfx_BitmapRelease(&image);
}

}  // namespace

namespace {

// Every allocation of making and labelling each class fails in turn: a control that cannot be
// made is not there, a label that cannot be copied leaves the old one, and nothing leaks.
TEST_F(SimpleControlTest, FailedAllocationsLeaveNothing) {
  MemHandle label = Text("Label");
  for (int32_t classIndex : {CTL_CLASS_SCROLL_BAR, CTL_CLASS_BUTTON, CTL_CLASS_CHECK_BOX}) {
    for (int32_t n = 1; n <= 4; n++) {
      SCOPED_TRACE(n);
      Mem_SetDebugFailAt(n, 0);
      CtlHandle c = Ctl_New(root, classIndex);
      HostControlInfo info{};
      info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(label);
      info.words[HCI_FONT] = 8;
      int32_t applied = c != nullptr ? Ctl_ApplySettings(c, &info) : 0;
      if (c != nullptr && classIndex == CTL_CLASS_BUTTON) applied &= Btn_SetLabel(c, label);
      Mem_SetDebugFailAt(0, 0);
      if (c != nullptr && applied != 0 && classIndex == CTL_CLASS_BUTTON) {
        EXPECT_EQ(Str_HandleLength(Btn_GetLabel(c)), 5);
      }
      Ctl_Release(c);
    }
  }
}

}  // namespace
