// The file selection control: its button label, its layout (narrow, mirrored), the host hooks of
// activation and display names, its properties and failed allocations, over the fake view host.
#include "paint/controls/file_select.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/str_handle.h"
#include "paint/controls/button.h"
#include "paint/controls/text_box.h"
#include "paint/forms/form_values.h"
#include "paint/tests/control_fixture.h"

namespace {

// Copies by the handle's own length, not up to a terminator, and holds the lock only for the copy.
// A null handle gives "(none)", so a missing text can't pass for an empty one. The handle stays
// the caller's to free.
std::string Text(MemHandle text) {
  if (text == nullptr) return "(none)";
  std::string s(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
  Mem_Unlock(text);
  return s;
}

// What the hooks count and what they answer. With the defaults the host agrees to begin and to end
// a choice and offers no display name.
struct HookLog {
  int32_t begins = 0, ends = 0, displays = 0;
  int32_t beginAnswer = 1, endAnswer = 1;
  const char* display = nullptr;  // the display hook's answer, null: it declines
};
// The hooks are lambdas without captures, so they can't hold the fixture and reach its counters
// through this pointer. It is set only between SetUp and TearDown; a hook that ran outside that
// span would dereference null.
HookLog* gHooks = nullptr;

class FileSelectTest : public ControlTest {
 protected:
  FileSelectTest() : ControlTest(100, 60) {}
  void SetUp() override {
    ControlTest::SetUp();
    gHooks = &hooks;
    font = 12;
  }
  // The order matters. Releasing a control whose choice is open calls the end hook, which writes
  // through gHooks, so the controls go before the pointer is cleared. They also go before the
  // texts whose handles they were given, and the base fixture is torn down last.
  void TearDown() override {
    for (CtlHandle c : controls) Ctl_Release(c);
    for (MemHandle t : texts) Mem_FreeHandle(t);
    gHooks = nullptr;
    ControlTest::TearDown();
  }
  // The texts list owns the handle until TearDown, so callers pass it on without freeing it.
  MemHandle Str(const char* text) {
    texts.push_back(Str_NewHandleFromCStr(text));
    return texts.back();
  }
  // Call this before New when the control's first value counts, because applying the settings
  // already asks for a display name. Both activation hooks count the call first and then return
  // the scripted answer through the comma operator.
  void InstallHooks() {
    View_SetBeginActivateHook(registry, [](CtlHandle, intptr_t) { return ++gHooks->begins, gHooks->beginAnswer; }, 0);
    View_SetEndActivateHook(registry, [](CtlHandle, intptr_t) { return ++gHooks->ends, gHooks->endAnswer; }, 0);
    registry->hooks.valueChange = [](CtlHandle, MemHandle, intptr_t) -> MemHandle {
      ++gHooks->displays;
      return gHooks->display != nullptr ? Str_NewHandleFromCStr(gHooks->display) : nullptr;
    };
  }
  // A file control in the top view, configured with the value (or none) and read-only flag.
  CtlHandle New(const Rect& at, const char* value = nullptr, int32_t readOnly = 0, uint32_t traits = 0) {
    CtlHandle c = Ctl_New(root, CTL_CLASS_FILE_SELECT);
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return nullptr;
    // Listed before it is configured, so TearDown releases the control even if a later expectation
    // fails.
    controls.push_back(c);
    HostControlInfo info{};
    info.words[HCI_KIND] = 6;
    info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(value != nullptr ? Str(value) : nullptr);
    info.words[HCI_FONT] = font;
    info.words[HCI_READ_ONLY] = readOnly;
    info.words[HCI_TRAITS] = traits;
    info.words[HCI_MAX_LENGTH] = -1;
    EXPECT_EQ(Ctl_ApplySettings(c, &info), 1);
    Ctl_SetParent(c, top);
    View_AddChildControl(top, c);
    Ctl_SetSize(c, at.width, at.height);
    Ctl_SetPosition(c, at.x, at.y);
    Ctl_SetStateDeep(c, 1);
    return c;
  }
  static FileSelectData* D(CtlHandle c) { return static_cast<FileSelectData*>(Ctl_GetData(c)); }
  static Rect At(CtlHandle c) {
    Rect r;
    Ctl_GetRect(c, &r);
    return r;
  }
  // For text properties only: p[0] carries the id in and p[1] brings back a copy that the caller
  // must free. Number properties such as the chosen mark come back in p[1] directly and can't be
  // read this way.
  std::string Property(CtlHandle c, int32_t id) {
    intptr_t p[2] = {id, 0};
    EXPECT_EQ(Ctl_GetProperty(c, p), 1);
    MemHandle copy = reinterpret_cast<MemHandle>(p[1]);
    const std::string s = Text(copy);
    if (copy != nullptr) Mem_FreeHandle(copy);
    return s;
  }
  HookLog hooks;
  intptr_t font = 0;
  std::vector<CtlHandle> controls;
  std::vector<MemHandle> texts;
};

TEST_F(FileSelectTest, TheButtonReadsSelectOrTheRegistryLabelBesideTheTextBox) {
  CtlHandle c = New({4, 4, 90, 20});
  EXPECT_EQ(Text(Btn_GetLabel(D(c)->button)), "select");
  EXPECT_EQ(D(c)->kind, 6);
  int32_t bw = 0, bh = 0;
  Btn_GetNaturalSize(D(c)->button, &bw, &bh);
  EXPECT_TRUE(SameRect(At(c), Rect{4, 4, 90, 20}));
  // The button keeps its natural width bw at the right end and the text box gets the rest: it
  // spans x 4 to 94 - bw, where the button starts.
  EXPECT_TRUE(SameRect(At(D(c)->textBox), Rect{4, 4, 90 - bw, 20}));
  EXPECT_TRUE(SameRect(At(D(c)->button), Rect{4 + 90 - bw, 4, bw, 20}));
  // The preferred size: both widths side by side, the taller height.
  HostControlInfo info{};
  info.words[HCI_FONT] = font;
  info.words[HCI_SIZE] = 5;
  // The id and the settings to measure with go in; width and height come back in slots 2 and 3.
  intptr_t preferred[4] = {CTL_PROP_PREFERRED_SIZE, reinterpret_cast<intptr_t>(&info), 0, 0};
  EXPECT_EQ(Ctl_GetProperty(c, preferred), 1);
  int32_t tw = 0, th = 0;
  TextBox_GetPreferredSize(D(c)->textBox, &info, &tw, &th);
  EXPECT_EQ(preferred[2], tw + bw) << "the button is measured with its own label";
  EXPECT_GE(preferred[3], th);
  // The same settings now carry a long value. The text box is measured again with it, and the sum
  // must still use the old bw, which shows that the value doesn't leak into the button's width.
  info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(Str("a-much-longer-file-name.txt"));  // the field's value
  TextBox_GetPreferredSize(D(c)->textBox, &info, &tw, &th);
  EXPECT_EQ(Ctl_GetProperty(c, preferred), 1);
  EXPECT_EQ(preferred[2], tw + bw);

  // The label is applied before the second control is made, and only that control is checked; the
  // test says nothing about controls that already exist.
  ControlRegistrySettings settings;
  View_ClearSettings(&settings);
  settings.values[CTL_SET_FILE_BUTTON_LABEL] = reinterpret_cast<intptr_t>(Str("Browse"));
  settings.present[CTL_SET_FILE_BUTTON_LABEL] = 1;
  View_ApplySettings(registry, &settings);
  CtlHandle labelled = New({4, 30, 90, 20});
  EXPECT_EQ(Text(Btn_GetLabel(D(labelled)->button)), "Browse");
}

TEST_F(FileSelectTest, NarrowAndMirroredLayouts) {
  // Ten pixels are less than the button wants, so it takes the whole width and leaves the text box
  // none.
  CtlHandle narrow = New({0, 0, 10, 20});
  EXPECT_TRUE(SameRect(At(D(narrow)->button), Rect{0, 0, 10, 20}));
  EXPECT_EQ(At(D(narrow)->textBox).width, 0);
  host.clip = Rect{0, 0, 100, 60};
  // Drops the lines logged so far, so that the count below covers this paint alone.
  host.log.clear();
  Ctl_Paint(top, 1, narrow);
  EXPECT_EQ(host.Count("text"), 1) << "only the button's label";

  // The last argument sets the trait that mirrors the control: the button moves to the left end at
  // x 10 and the text box follows it. Only the order changes, as the text box itself stays left to
  // right.
  CtlHandle mirrored = New({10, 30, 90, 20}, nullptr, 0, 1);
  const Rect button = At(D(mirrored)->button), text = At(D(mirrored)->textBox);
  EXPECT_EQ(button.x, 10);
  EXPECT_EQ(text.x, 10 + button.width);
  EXPECT_EQ(text.width + button.width, 90);
  EXPECT_EQ(Ctl_IsRightToLeft(D(mirrored)->textBox), 0);
  // Points go to the child under them.
  EXPECT_EQ(FileSel_PointOp(mirrored, 1, 1), Ctl_HitTest(D(mirrored)->textBox, 1, 1));
}

TEST_F(FileSelectTest, ActivationAsksTheHooksUnlessReadOnly) {
  InstallHooks();
  static int32_t activeCalls = 0;
  // The static outlives the test body, so it is reset in case the test runs more than once in a
  // process.
  activeCalls = 0;
  View_SetActiveStateHook(registry, [](CtlHandle, CtlHandle, intptr_t) { ++activeCalls; }, 0);
  CtlHandle c = New({0, 0, 90, 20});
  Ctl_Activate(c, 0);
  EXPECT_EQ(hooks.begins, 1);
  EXPECT_EQ(FileSel_IsActive(c), static_cast<int32_t>(FILESEL_ACTIVE));
  EXPECT_EQ(activeCalls, 1);
  // A zero answer refuses the end: the hook is counted, but the control stays active and the
  // active-state hook isn't called. The blur below asks again, hence two ends but only two
  // active-state calls in total.
  hooks.endAnswer = 0;
  Ctl_Deactivate(c, 0);
  EXPECT_EQ(FileSel_IsActive(c), static_cast<int32_t>(FILESEL_ACTIVE)) << "the host keeps the choice open";
  hooks.endAnswer = 1;
  EXPECT_EQ(FileSel_Blur(c), 1);
  EXPECT_EQ(hooks.ends, 2);
  EXPECT_EQ(FileSel_IsActive(c), 0);
  EXPECT_EQ(activeCalls, 2);

  CtlHandle locked = New({0, 30, 90, 20}, "a.txt", 1);
  // Assigned in place, so gHooks stays valid while the counts and answers return to their
  // defaults.
  hooks = HookLog{};
  Ctl_Activate(locked, 0);
  Ctl_Deactivate(locked, 0);
  FileSel_Blur(locked);
  EXPECT_EQ(hooks.begins + hooks.ends, 0);
  EXPECT_EQ(FileSel_IsActive(locked), 0);
  // Clearing the read-only property is enough for the next activation to reach the begin hook; the
  // control isn't configured again.
  intptr_t unlock[2] = {FILESEL_PROP_READONLY, 0};
  EXPECT_EQ(Ctl_SetProperty(locked, unlock), 1);
  Ctl_Activate(locked, 0);
  EXPECT_EQ(hooks.begins, 1);
}

TEST_F(FileSelectTest, DisplayNamesFromTheHostLeaveTheFileNameAlone) {
  InstallHooks();
  hooks.display = "notes";
  CtlHandle c = New({0, 0, 90, 20}, "/home/u/notes.txt");
  EXPECT_EQ(hooks.displays, 1);
  EXPECT_EQ(Text(TextBox_GetValue(D(c)->textBox)), "notes");
  hooks.display = "report";
  intptr_t name[2] = {FILESEL_PROP_FILE_NAME, reinterpret_cast<intptr_t>(Str("/tmp/report.pdf"))};
  EXPECT_EQ(Ctl_SetProperty(c, name), 1);
  EXPECT_EQ(Text(TextBox_GetValue(D(c)->textBox)), "report");
  EXPECT_EQ(Property(c, FILESEL_PROP_FILE_NAME), "/tmp/report.pdf");
  EXPECT_EQ(Property(c, FILESEL_PROP_SHOWN), "report");
  // Without an answer the file name itself is shown.
  hooks.display = nullptr;
  intptr_t plain[2] = {FILESEL_PROP_FILE_NAME, reinterpret_cast<intptr_t>(Str("b.txt"))};
  EXPECT_EQ(Ctl_SetProperty(c, plain), 1);
  EXPECT_EQ(Text(TextBox_GetValue(D(c)->textBox)), "b.txt");
  intptr_t text6[2] = {FILESEL_PROP_TEXT6, reinterpret_cast<intptr_t>(Str("six"))};
  EXPECT_EQ(Ctl_SetProperty(c, text6), 1);
  EXPECT_EQ(Property(c, FILESEL_PROP_TEXT6), "six");
  intptr_t unknown[2] = {99, 0};
  EXPECT_EQ(Ctl_SetProperty(c, unknown), 0);
  HostControlInfo back{};
  Ctl_GetSettings(c, &back);
  // The settings report the file name, and the handle is only read here, not freed as Property
  // does with its copy.
  EXPECT_EQ(Text(reinterpret_cast<MemHandle>(back.words[HCI_VALUE])), "b.txt");
  EXPECT_EQ(back.words[HCI_FONT], font);
}

// Only a name that arrives while the host holds the choice open is the user's; a name set before
// the choice, after it, or while the host declined to begin it is not, and replaces the mark.
TEST_F(FileSelectTest, OnlyANameSetDuringTheHostsChoiceIsMarkedChosen) {
  InstallHooks();
  CtlHandle c = New({0, 0, 90, 20}, "/page/given.txt");
  const auto chosen = [c] {
    // Starts at -1, so a slot the call left untouched can't be taken for either answer.
    intptr_t p[2] = {FILESEL_PROP_CHOSEN, -1};
    EXPECT_EQ(Ctl_GetProperty(c, p), 1);
    return p[1];
  };
  const auto setName = [&](const char* name) {
    intptr_t p[2] = {FILESEL_PROP_FILE_NAME, reinterpret_cast<intptr_t>(Str(name))};
    EXPECT_EQ(Ctl_SetProperty(c, p), 1);
  };
  EXPECT_EQ(chosen(), 0) << "a name from the page's settings";
  setName("/script/set.txt");
  EXPECT_EQ(chosen(), 0);
  Ctl_Activate(c, 0);
  setName("/home/u/picked.txt");  // the host answers its begin hook
  // Ending the choice must not clear the mark, which is read only afterwards.
  Ctl_Deactivate(c, 0);
  EXPECT_EQ(hooks.ends, 1);
  EXPECT_EQ(chosen(), 1);
  EXPECT_EQ(Property(c, FILESEL_PROP_FILE_NAME), "/home/u/picked.txt");
  setName("/script/again.txt");
  EXPECT_EQ(chosen(), 0) << "a later name without a choice";
  hooks.beginAnswer = 0;
  Ctl_Activate(c, 0);
  setName("/home/u/declined.txt");
  EXPECT_EQ(chosen(), 0) << "the host did not take the choice";
}

// A control released while its choice is open tells the host the choice ended.
TEST_F(FileSelectTest, ReleasingAnActiveControlEndsItsChoice) {
  InstallHooks();
  CtlHandle c = New({0, 0, 90, 20});
  Ctl_Activate(c, 0);
  ASSERT_EQ(FileSel_IsActive(c), static_cast<int32_t>(FILESEL_ACTIVE));
  // Takes the control off the fixture's list, or TearDown would release it a second time.
  controls.clear();
  Ctl_Release(c);
  EXPECT_EQ(hooks.ends, 1);
}

TEST_F(FileSelectTest, FailedAllocationsLeaveNothing) {
  InstallHooks();
  hooks.display = "shown";
  // Allocated before a failure is armed, so every round has a valid value.
  MemHandle value = Str("x.txt");
  // The failure point moves on by one each round, to reach creation, settings and the name change
  // in turn. The results of the calls are ignored, since any of them may be the one that fails.
  for (int32_t n = 1; n <= 40; ++n) {
    Mem_SetDebugFailAt(n, 0);
    CtlHandle c = Ctl_New(root, CTL_CLASS_FILE_SELECT);
    if (c != nullptr) {
      HostControlInfo info{};
      info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(value);
      Ctl_ApplySettings(c, &info);
      intptr_t name[2] = {FILESEL_PROP_FILE_NAME, reinterpret_cast<intptr_t>(value)};
      Ctl_SetProperty(c, name);
    }
    // Disarmed before the release, so that neither the cleanup nor the next round meets a failure
    // left over from this one.
    Mem_SetDebugFailAt(0, 0);
    Ctl_Release(c);
  }
}

}  // namespace
