// The text box over the fake view host (its test font of size 8 advances 4 pixels a glyph): value
// limits, line breaking, scrolling, right-to-left bars, password dots, host editing and presses
// on the scroll bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "paint/controls/control_events.h"
#include "paint/controls/text_box.h"
#include "paint/tests/control_fixture.h"

namespace {

constexpr intptr_t kFont = 8;

CtlHandle gActivated = nullptr;
std::vector<std::string> gHooks;

class TextBoxTest : public ControlTest {
 protected:
  TextBoxTest() : ControlTest(200, 120) {}
  void TearDown() override {
    for (CtlHandle c : boxes) Ctl_Release(c);
    gHooks.clear();
    ControlTest::TearDown();
  }
  // A box of the form kind over the top view with the value (null: none) and description words.
  CtlHandle Box(int32_t kind, const char* value, const Rect& rect, int32_t charset = CHARSET_UTF_8,
                int32_t maxLength = -1, uint32_t traits = 0, int32_t rows = 0, int32_t cols = 0) {
    CtlHandle box = Ctl_New(root, CTL_CLASS_TEXT_BOX);
    EXPECT_NE(box, nullptr);
    if (box == nullptr) return nullptr;
    MemHandle text = value != nullptr ? Str_NewHandleFromCStr(value) : nullptr;
    HostControlInfo info{};
    info.words[HCI_KIND] = kind;
    info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(text);
    info.words[HCI_CHARSET] = charset;
    info.words[HCI_FONT] = kFont;
    info.words[HCI_MAX_LENGTH] = maxLength;
    info.words[HCI_TRAITS] = traits;
    info.words[HCI_ROWS] = rows;
    info.words[HCI_COLS] = cols;
    info.words[HCI_HOST_VIEW] = reinterpret_cast<intptr_t>(top);
    EXPECT_EQ(Ctl_ApplySettings(box, &info), 1);
    if (text != nullptr) Mem_FreeHandle(text);
    Ctl_SetParent(box, top);
    Ctl_SetPosition(box, rect.x, rect.y);
    Ctl_SetSize(box, rect.width, rect.height);
    Ctl_SetStateDeep(box, 1);
    boxes.push_back(box);
    return box;
  }
  std::string Value(CtlHandle box) {
    MemHandle v = TextBox_GetValue(box);
    std::string s(static_cast<const char*>(Mem_Lock(v)));
    Mem_Unlock(v);
    return s;
  }
  void Paint(CtlHandle c) {
    const Rect all{0, 0, 200, 120};
    const intptr_t context = View_GetHostCalls()->setOriginAndClip(top, &all);
    Ctl_Paint(top, context, c);
    View_GetHostCalls()->endPaint(top, context);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const std::string& line : host.log) {
      if (line.compare(0, 5, "text ") == 0) out.push_back(line.substr(line.find(' ', 5) + 1));
    }
    return out;
  }
  std::vector<CtlHandle> boxes;
};

TEST_F(TextBoxTest, ValuesAreCutToTheLimits) {
  EXPECT_EQ(Value(Box(0, "abc", {0, 0, 80, 16}, CHARSET_UTF_8, 0)), "");
  EXPECT_EQ(Value(Box(0, "abcdef", {0, 0, 80, 16}, CHARSET_UTF_8, 4)), "abcd");
  // A two-byte character then ASCII in Shift_JIS is two characters.
  CtlHandle sjis = Box(0, "\x82\xa0" "a", {0, 0, 80, 16}, CHARSET_SHIFT_JIS);
  EXPECT_EQ(TextBox_CountChars(sjis), 2);
  EXPECT_EQ(TextBox_ClampLength(sjis, "\x82\xa0" "a", 3), 3);
  TextBox_SetMaxLength(sjis, 1);
  EXPECT_EQ(TextBox_ClampLength(sjis, "\x82\xa0" "a", 3), 2);  // never half a character
  registry->settings[CTL_SET_TEXT_CHAR_CAP] = 5;
  EXPECT_EQ(Value(Box(0, "0123456789", {0, 0, 80, 16})), "01234");
  registry->settings[CTL_SET_TEXT_CHAR_CAP] = -1;
  registry->settings[CTL_SET_TEXT_BYTE_CAP] = 3;
  EXPECT_EQ(Value(Box(0, "\x82\xa0\x82\xa0", {0, 0, 80, 16}, CHARSET_SHIFT_JIS)), "\x82\xa0");
  registry->settings[CTL_SET_TEXT_BYTE_CAP] = -1;
  // The host's commit goes through the same limits and repaints.
  CtlHandle box = Box(0, "x", {0, 0, 80, 16}, CHARSET_UTF_8, 3);
  MemHandle typed = Str_NewHandleFromCStr("typed");
  EXPECT_EQ(Ctl_CommitAndRefresh(box, typed), 1);
  Mem_FreeHandle(typed);
  EXPECT_EQ(Value(box), "typ");
}

TEST_F(TextBoxTest, LinesBreakAtFeedsAndWidth) {
  struct Case {
    const char* value;
    int32_t width;  // of the box; the content is 8 pixels narrower, less the bar
    std::vector<std::pair<int32_t, int32_t>> lines;
  } cases[] = {
      {"a\n\nb", 100, {{0, 1}, {2, 0}, {3, 1}}},
      {"ab\n", 100, {{0, 2}}},
      {"abcdef", 8 + 8, {{0, 2}, {2, 2}, {4, 2}}},
      {"abc", 8 + 2, {{0, 1}, {1, 1}, {2, 1}}},  // wider than the box even for one character
  };
  for (const Case& c : cases) {
    CtlHandle area = Box(10, c.value, {0, 0, c.width, 60}, CHARSET_UTF_8, -1, 0, 3, 10);
    ASSERT_EQ(TextBox_BreakLines(area), 1) << c.value;
    ASSERT_EQ(TextBox_GetLineCount(area), static_cast<int32_t>(c.lines.size())) << c.value;
    for (size_t i = 0; i < c.lines.size(); i++) {
      TextBoxLine line;
      ASSERT_TRUE(TextBox_GetLine(area, static_cast<int32_t>(i), &line));
      EXPECT_EQ(line.start, c.lines[i].first) << c.value << " " << i;
      EXPECT_EQ(line.length, c.lines[i].second) << c.value << " " << i;
    }
  }
  // A text field is one line, drawn whole.
  host.log.clear();
  Paint(Box(0, "a\nb", {0, 30, 100, 16}));
  EXPECT_EQ(Texts(), std::vector<std::string>{"a\nb"});
}

// Layout's two host requests to a bound control in the toolkit's numbering: the size query reads
// the control's size, and the bare value update leaves the control as it is (it is no font, no
// colour and no value of any class).
TEST_F(TextBoxTest, LayoutsSizeQueryAndValueUpdateLeaveTheControlAsItIs) {
  CtlHandle area = Box(10, "abcdef", {0, 0, 8 + 24, 60}, CHARSET_UTF_8, -1, 0, 3, 10);
  ASSERT_EQ(TextBox_BreakLines(area), 1);
  ASSERT_EQ(TextBox_GetLineCount(area), 1);
  intptr_t size[3] = {CONTROL_HOST_SIZE, 0, 0};
  ASSERT_EQ(Ctl_GetProperty(area, size), 1);
  EXPECT_EQ(size[1], 8 + 24);
  EXPECT_EQ(size[2], 60);
  MemHandle other = Str_NewHandleFromCStr("x");
  intptr_t value[2] = {CONTROL_HOST_VALUE, reinterpret_cast<intptr_t>(other)};
  EXPECT_EQ(Ctl_SetProperty(area, value), 0);
  Mem_FreeHandle(other);
  EXPECT_EQ(Value(area), "abcdef");
  ASSERT_EQ(TextBox_BreakLines(area), 1);
  EXPECT_EQ(TextBox_GetLineCount(area), 1);  // still measured with its own font
}

TEST_F(TextBoxTest, PagesAndArrowsScrollTheLines) {
  // Ten lines, four rows of 8 pixels shown.
  CtlHandle area = Box(10, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", {0, 0, 100, 32 + 8}, CHARSET_UTF_8, -1, 0, 4, 10);
  ASSERT_EQ(TextBox_BreakLines(area), 1);
  EXPECT_EQ(TextBox_GetVisibleRows(area), 4);
  auto key = [&](int32_t code) {
    ControlEvent e{};
    e.kind = CTL_EV_KEY_DOWN;
    e.target = reinterpret_cast<intptr_t>(area);
    e.args[0] = code;
    return Ctl_SendEvent(&e, area);
  };
  key(0x10021);  // page up from 0 stays at 0
  EXPECT_EQ(TextBox_GetFirstLine(area), 0);
  key(0x10022);
  EXPECT_EQ(TextBox_GetFirstLine(area), 4);
  key(0x10022);
  EXPECT_EQ(TextBox_GetFirstLine(area), 6);  // the last page
  key(0x10026);
  EXPECT_EQ(TextBox_GetFirstLine(area), 5);
  EXPECT_TRUE(host.Count("keyDown") >= 4);  // keys go on to the document too
  // The shown lines start at the first line.
  host.log.clear();
  Paint(area);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"5", "6", "7", "8"}));
}

TEST_F(TextBoxTest, RightToLeftKeepsItsBarOnTheLeft) {
  CtlHandle area = Box(10, "abc", {20, 10, 100, 50}, CHARSET_UTF_8, -1, 1, 3, 10);
  CtlHandle bar = TextBox_GetScrollBar(area, 1);
  Rect r;
  Ctl_GetRect(bar, &r);
  EXPECT_EQ(r.x, 20 + 2);  // inside the left border
  Ctl_SetPosition(area, 50, 30);
  Ctl_GetRect(bar, &r);
  EXPECT_EQ(r.x, 50 + 2);
  EXPECT_EQ(r.y, 30 + 2);
  Rect content;
  Ctl_GetContentRect(area, &content);
  EXPECT_GE(content.x, r.x + r.width);
}

TEST_F(TextBoxTest, PasswordsShowStarsThatFitAndNoMore) {
  // 4 pixels a star: a content width of 100 - 8 holds 23.
  host.log.clear();
  Paint(Box(1, "secret", {0, 0, 100, 16}));
  EXPECT_EQ(Texts(), std::vector<std::string>{"******"});
  host.log.clear();
  Paint(Box(1, "a-very-long-password-indeed!", {0, 20, 8 + 20, 16}));
  EXPECT_EQ(Texts(), std::vector<std::string>{"*****"});
  for (const std::string& line : host.log) EXPECT_EQ(line.find("password"), std::string::npos) << line;
}

int32_t BeginEdit(CtlHandle control, intptr_t) {
  gHooks.push_back("begin");
  return control != nullptr ? 1 : 0;
}
int32_t EndEdit(CtlHandle, intptr_t) {
  gHooks.push_back("end");
  return 1;
}
ControlBrowserOps gSavedOps;
void ActivatingPointerDown(const InputTarget* target, intptr_t x, intptr_t y, intptr_t a, intptr_t b, intptr_t c,
                           intptr_t d) {
  gSavedOps.injectPointerDown(target, x, y, a, b, c, d);
  // The document's default action focuses and activates the control while the press is handled.
  if (gActivated != nullptr) Ctl_Activate(gActivated, 0);
}

TEST_F(TextBoxTest, HostEditsAndBarPressesDoNotBeginEditing) {
  View_SetBeginEditHook(registry, BeginEdit, 0);
  View_SetEndEditHook(registry, EndEdit, 0);
  CtlHandle field = Box(0, "abc", {0, 0, 80, 16});
  Ctl_Focus(field);
  Ctl_Activate(field, 0);
  EXPECT_NE(TextBox_GetFlags(field) & TEXTBOX_ACTIVE, 0u);
  EXPECT_EQ(Ctl_Blur(field), 1);
  EXPECT_EQ(TextBox_GetFlags(field) & TEXTBOX_ACTIVE, 0u);
  EXPECT_EQ(gHooks, (std::vector<std::string>{"begin", "end"}));
  // A read-only box asks nothing.
  intptr_t readOnly[2] = {TEXTBOX_PROP_READONLY, 1};
  Ctl_SetProperty(field, readOnly);
  gHooks.clear();
  Ctl_Activate(field, 0);
  EXPECT_TRUE(gHooks.empty());

  // Ten lines in a text area with bars 16 pixels thick; a press on the vertical bar.
  CtlHandle area = Box(10, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", {0, 20, 100, 40}, CHARSET_UTF_8, -1, 0, 4, 10);
  for (int32_t vertical : {1, 0}) Ctl_SetDataWord0(TextBox_GetScrollBar(area, vertical), 16);
  Ctl_SetSize(area, 100, 40);
  ASSERT_EQ(TextBox_BreakLines(area), 1);
  Ctl_SetSize(area, 100, 40);
  gActivated = area;
  gSavedOps = *Ctl_GetBrowserOps();
  ControlBrowserOps ops = gSavedOps;
  ops.injectPointerDown = ActivatingPointerDown;
  Ctl_SetBrowserOps(&ops);
  gHooks.clear();
  host.log.clear();
  ControlEvent press;
  Ctl_MakePointerDownEvent(&press, area, 100 - 2 - 8, 40 - 2 - 6, 1, 0, 0, 0);  // on the bar's lower arrow
  Ctl_SendEvent(&press, area);
  EXPECT_TRUE(gHooks.empty());  // no editing began
  EXPECT_EQ(host.Count("pointerDown"), 1);  // the document had the press
  EXPECT_EQ(TextBox_GetFirstLine(area), 1);  // and so had the bar: one line down
  // A press on the text begins editing.
  Ctl_MakePointerDownEvent(&press, area, 10, 10, 1, 0, 0, 0);
  Ctl_SendEvent(&press, area);
  EXPECT_EQ(gHooks, std::vector<std::string>{"begin"});
  Ctl_SetBrowserOps(&gSavedOps);
  gActivated = nullptr;
  EXPECT_EQ(Ctl_HitTest(area, 10, 10), 12);
}

TEST_F(TextBoxTest, CreationFailsCleanly) {
  Mem_SetDebugMoveAll(0);
  Mem_SetDebugFailAt(0, 0);
  CtlHandle made = Ctl_New(root, CTL_CLASS_TEXT_BOX);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_NE(made, nullptr);
  Ctl_Release(made);
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    int32_t before = 0, after = 0, large = 0;
    Mem_GetFreeStats(&before, &large);
    Mem_SetDebugFailAt(n, 0);
    EXPECT_EQ(Ctl_New(root, CTL_CLASS_TEXT_BOX), nullptr);
    Mem_SetDebugFailAt(0, 0);
    Mem_GetFreeStats(&after, &large);
    EXPECT_EQ(after, before);
  }
  Mem_SetDebugMoveAll(1);
}

}  // namespace
