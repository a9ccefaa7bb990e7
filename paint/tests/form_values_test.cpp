// Control values and host controls: reads and writes with their flags, radio groups, change
// detection, reset, file choosers, host descriptions and sizes, hiding.
#include "paint/tests/form_fixture.h"

namespace {

using FormValuesTest = FormTest;

// Checking a radio button clears its group mates, the radios of the same form with the same name.
// Blue, elsewhere and nameless start out checked, so which of them keeps its bit shows how far the
// group reaches.
TEST_F(FormValuesTest, RadioGroupsIgnoreCaseWithinOneForm) {
  const ArenaHandle form = Form();
  const ArenaHandle other = Form();
  const ArenaHandle red = Control(form, FORM_KIND_RADIO, "Color", "red");
  const ArenaHandle blue = Control(form, FORM_KIND_RADIO, "color", "blue", true, 1);
  const ArenaHandle elsewhere = Control(other, FORM_KIND_RADIO, "color", "green", true, 1);
  const ArenaHandle nameless = Control(form, FORM_KIND_RADIO, nullptr, "x", true, 1);
  // "Color" and "color" are one group, so blue loses its bit in the record and, with no push flag
  // given, its mark in the host as well.
  Fmod_CheckRadio(&store, red);
  EXPECT_NE(C(red)->flags & FCTL_CHECKED, 0u);
  EXPECT_EQ(C(blue)->flags & FCTL_CHECKED, 0u);
  EXPECT_EQ(Host(blue).checked, 0);                      // pushed
  EXPECT_NE(C(elsewhere)->flags & FCTL_CHECKED, 0u);     // another form
  EXPECT_NE(C(nameless)->flags & FCTL_CHECKED, 0u);      // no name: no group
  // Two radios without a name are not mates of each other: were two absent names taken as equal,
  // checking this one would clear nameless. Red, checked above, keeps its bit too.
  const ArenaHandle alone = Control(form, FORM_KIND_RADIO, nullptr, "y");
  Fmod_CheckRadio(&store, alone);
  EXPECT_NE(C(alone)->flags & FCTL_CHECKED, 0u);
  EXPECT_NE(C(nameless)->flags & FCTL_CHECKED, 0u);
  EXPECT_NE(C(red)->flags & FCTL_CHECKED, 0u);
}

TEST_F(FormValuesTest, WritesByRecordKindAndFlags) {
  const ArenaHandle form = Form();
  const ArenaHandle box = Control(form, FORM_KIND_CHECKBOX, "c", nullptr, true, 1);
  // A text record gives a check box its value and keeps its checked bits.
  MemHandle text = FakeFormHost::Handle("yes");
  FormValue v{FVAL_TEXT, reinterpret_cast<intptr_t>(text), CHARSET_UTF_8, 0};
  EXPECT_EQ(Fmod_SetControlValue(&store, box, &v, FMOD_VALUE_CURRENT), 1);
  EXPECT_EQ(Value(box), "yes");
  EXPECT_EQ(FakeFormHost::Text(C(box)->defaultValue), "on");
  EXPECT_EQ(C(box)->flags & (FCTL_CHECKED | FCTL_DEFAULT_CHECKED), FCTL_CHECKED | FCTL_DEFAULT_CHECKED);
  Fmod_ClearValue(&v, 0);
  // A checked record: only the bits its flags name.
  const FormValue off{FVAL_CHECKED, 0, 0, 0};
  Fmod_SetControlValue(&store, box, &off, FMOD_VALUE_DEFAULT);
  EXPECT_EQ(C(box)->flags & (FCTL_CHECKED | FCTL_DEFAULT_CHECKED), FCTL_CHECKED);
  Fmod_ToggleCheckbox(&store, box);
  EXPECT_EQ(C(box)->flags & FCTL_CHECKED, 0u);
  EXPECT_EQ(Host(box).checked, 0);
  // Clearing a record that holds no handle releases nothing; an init clear forgets the handle.
  FormValue flag{FVAL_CHECKED, 12345, 0, 0};
  Fmod_ClearValue(&flag, 0);
  EXPECT_EQ(flag.kind, FVAL_NONE);
  EXPECT_EQ(flag.value, 0);

  // Text writes and reads: the record's words, and the host's live text for current reads.
  const ArenaHandle field = Control(form, FORM_KIND_TEXT, "t", "start");
  // Success is 0 here, while the value write above answers 1. The current flag replaces the
  // record's text, the push flag sends it on to the host, and the default "start" is left alone.
  EXPECT_EQ(Fmod_SetControlText(&store, field, "new", 3, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH), 0);
  EXPECT_EQ(Host(field).text, "new");
  EXPECT_EQ(FakeFormHost::Text(C(field)->defaultValue), "start");
  Host(field).text = "typed";
  MemHandle got = nullptr;
  ASSERT_EQ(Fmod_GetControlText(&store, field, FMOD_VALUE_CURRENT, &got), 0);
  EXPECT_EQ(FakeFormHost::Text(got), "typed");
  Mem_FreeHandle(got);
  ASSERT_EQ(Fmod_GetControlText(&store, field, 0, &got), 0);
  EXPECT_EQ(FakeFormHost::Text(got), "start");
  Mem_FreeHandle(got);
  // The first allocation from here on fails. The write answers -6 and "new" survives, so the old
  // text may not be given up before its replacement exists.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Fmod_SetControlText(&store, field, "lost", 4, FMOD_VALUE_CURRENT), -6);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Value(field), "new");
  // The false leaves this field without a host control, so a current read has no live text to
  // take: it answers -1 instead of falling back to the record.
  const ArenaHandle unseen = Control(form, FORM_KIND_TEXT, "u", "v", false);
  EXPECT_EQ(Fmod_GetControlText(&store, unseen, FMOD_VALUE_CURRENT, &got), -1);
  FormValue live{FVAL_NONE, 0, 0, 0};
  EXPECT_EQ(Fmod_GetControlValue(&store, unseen, &live, 0), 0);
  EXPECT_EQ(live.kind, FVAL_TEXT);
}

TEST_F(FormValuesTest, PasswordsNeverReachTheLog) {
  const ArenaHandle password = Control(Form(), FORM_KIND_PASSWORD, "p", "secret");
  // The seven characters of the password are logged as their length, "#7". The loop would also
  // pass on an empty log, so the last check makes sure the push was logged at all.
  Fmod_SetControlText(&store, password, "hunter2", 7, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
  for (const std::string& line : host.log) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_TRUE(host.Logged("request text #7"));
}

TEST_F(FormValuesTest, SnapshotAndChangeDetection) {
  const ArenaHandle form = Form();
  const ArenaHandle field = Control(form, FORM_KIND_TEXT, "t", "ab");
  // The snapshot is what Fmod_ValueChanged compares with. The store's changed flag is not reset
  // later in this test, so the cases after the first edit go by the result alone.
  Fmod_SnapshotValue(&store, field);
  EXPECT_EQ(Fmod_ValueChanged(&store, field), 0);
  EXPECT_EQ(store.flags & FSTORE_DATA_CHANGED, 0u);
  // The edit exists only in the host, so the comparison has to fetch the live text first: "abc"
  // against the snapshot "ab".
  Host(field).text = "abc";
  EXPECT_EQ(Fmod_ValueChanged(&store, field), 1);
  EXPECT_NE(store.flags & FSTORE_DATA_CHANGED, 0u);
  EXPECT_EQ(Value(field), "abc");  // the record took the live value
  // Absent and empty count as the same text.
  const ArenaHandle empty = Control(form, FORM_KIND_TEXT, "e");
  EXPECT_EQ(Fmod_ValueChanged(&store, empty), 0);

  const ArenaHandle box = Control(form, FORM_KIND_CHECKBOX, "c");
  Fmod_SnapshotValue(&store, box);
  C(box)->flags |= FCTL_CHECKED;
  EXPECT_EQ(Fmod_ValueChanged(&store, box), 1);

  // A select is tested through its options only when asked to.
  const ArenaHandle select = Control(form, FORM_KIND_SELECT, "s");
  const ArenaHandle a = Option(select, "A", "a", 1);
  Option(select, "B", "b");
  Host(select).selected[0] = 1;
  Fmod_SnapshotValue(&store, select);
  EXPECT_NE(C(a)->flags & FCTL_SELECTED_SNAPSHOT, 0u);
  EXPECT_EQ(C(select)->walkIndex, -1);
  // The selection moves from A to B in the host. The first test still answers 0, since
  // FCTL_OPTIONS_CHANGED is not set; with the flag set it answers 1.
  Host(select).selected[0] = 0;
  Host(select).selected[1] = 1;
  EXPECT_EQ(Fmod_ValueChanged(&store, select), 0);
  C(select)->flags |= FCTL_OPTIONS_CHANGED;
  EXPECT_EQ(Fmod_ValueChanged(&store, select), 1);
  EXPECT_EQ(Fmod_ValueChanged(&store, select), 0);  // snapshotted again after the change
}

TEST_F(FormValuesTest, ResetRestoresDefaultsAndFirstOption) {
  const ArenaHandle form = Form();
  const ArenaHandle field = Control(form, FORM_KIND_TEXT, "t", "default");
  Fmod_SetControlText(&store, field, "edited", 6, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
  const ArenaHandle red = Control(form, FORM_KIND_RADIO, "c", "red", true, 1);
  const ArenaHandle blue = Control(form, FORM_KIND_RADIO, "c", "blue");
  Fmod_CheckRadio(&store, blue);
  const ArenaHandle single = Control(form, FORM_KIND_SELECT, "s");
  const ArenaHandle first = Option(single, "A", "a");
  const ArenaHandle second = Option(single, "B", "b", 0);
  // B is selected without being a default. The reset has no default option to restore here and
  // must pick A by position.
  C(second)->flags |= FCTL_SELECTED;
  // The multiple select is built by hand because the setting has to be in the init record before
  // the control is made; the same record then serves the insertion and the sync with the host.
  FormControlInit multi;
  Fmod_InitControlState(&multi, 0, store.charset);
  multi.form = form;
  multi.kind = FORM_KIND_SELECT;
  multi.multiple = 1;
  const ArenaHandle multiple = Fmod_NewControl(&store, &multi);
  Fmod_InsertControl(&store, multiple, &multi, 0);
  Fmod_SyncFromHost(&store, multiple, &multi);
  const ArenaHandle m1 = Option(multiple, "X", "x");
  C(m1)->flags |= FCTL_SELECTED;

  Fmod_ResetForm(&store, form);
  EXPECT_EQ(Value(field), "default");
  EXPECT_EQ(Host(field).text, "default");
  EXPECT_NE(C(red)->flags & FCTL_CHECKED, 0u);
  EXPECT_EQ(C(blue)->flags & FCTL_CHECKED, 0u);
  EXPECT_NE(C(first)->flags & FCTL_SELECTED, 0u);  // no default: the first option
  EXPECT_EQ(C(second)->flags & FCTL_SELECTED, 0u);
  EXPECT_EQ(Host(single).selected[0], 1);
  EXPECT_EQ(C(m1)->flags & FCTL_SELECTED, 0u);  // a multiple select may have none
}

TEST_F(FormValuesTest, FileChoosersTakeNamesFromTheHostOnly) {
  const ArenaHandle file = Control(Form(), FORM_KIND_FILE, "f");
  MemHandle name = FakeFormHost::Handle("/etc/passwd");
  FormValue v{FVAL_TEXT, reinterpret_cast<intptr_t>(name), 0, 0};
  // A write that is turned down answers 1 like one that is carried out, and the text call below
  // answers its usual 0. The result cannot tell them apart, so the value itself is checked.
  EXPECT_EQ(Fmod_SetControlValue(&store, file, &v, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH), 1);
  EXPECT_EQ(C(file)->value, nullptr);  // without flag 8 nothing is written
  // FMOD_VALUE_FILE is passed on purpose: the script entry has to drop it, or a script could
  // choose the file.
  EXPECT_EQ(Fmod_SetControlValueFromScript(&store, file, &v, FMOD_VALUE_CURRENT | FMOD_VALUE_FILE), 1);
  EXPECT_EQ(C(file)->value, nullptr);  // the script entry can never carry flag 8
  EXPECT_EQ(Fmod_SetControlTextFromScript(&store, file, "x", 1, FMOD_VALUE_CURRENT | FMOD_VALUE_FILE), 0);
  EXPECT_EQ(C(file)->value, nullptr);
  // With flags 8, 1 and 4 and no file check the name is stored but not pushed.
  EXPECT_EQ(Fmod_SetControlValue(&store, file, &v, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH | FMOD_VALUE_FILE), 1);
  EXPECT_EQ(Value(file), "/etc/passwd");
  EXPECT_FALSE(host.Logged("request file"));
  Fmod_ClearValue(&v, 0);
}

TEST_F(FormValuesTest, HostControlsDescriptionsSizesAndHiding) {
  const ArenaHandle form = Form();
  FormControlInit init;
  Fmod_InitControlState(&init, 0, store.charset);
  init.form = form;
  init.kind = FORM_KIND_TEXTAREA;
  init.rows = 3;
  init.cols = 20;
  init.maxLength = 9;
  init.direction = 123;
  init.font = 77;
  init.readOnly = 1;
  const ArenaHandle area = Fmod_NewControl(&store, &init);
  Fmod_InsertControl(&store, area, &init, 0);
  HostControlInfo info;
  Fmod_BuildHostControlInfo(&store, area, &init, &info);
  EXPECT_EQ(info.words[HCI_KIND], FORM_KIND_TEXTAREA);
  EXPECT_EQ(info.words[HCI_ROWS], 3);
  EXPECT_EQ(info.words[HCI_COLS], 20);
  EXPECT_EQ(info.words[HCI_MAX_LENGTH], 9);
  EXPECT_EQ(info.words[HCI_TRAITS], 1);
  EXPECT_EQ(info.words[HCI_FONT], 77);
  EXPECT_EQ(info.words[HCI_READ_ONLY], 1);
  EXPECT_EQ(info.words[HCI_CONTROL], static_cast<intptr_t>(area));
  EXPECT_EQ(info.words[HCI_VERTICAL], 0);
  Fmod_SyncFromHost(&store, area, &init);
  EXPECT_NE(C(area)->hostControl, 0);
  EXPECT_EQ(C(area)->hostWidth, 80);
  EXPECT_EQ(C(area)->reportedHeight, 20);
  // The answer is 1 only when the host's size differs from the stored one. The sync stored a
  // height of 20, so this call answers 0; after the host grows to 40 the next answers 1 and stores
  // 40.
  EXPECT_EQ(Fmod_RefreshHostSize(&store, area, &info), 0);
  host.height = 40;
  EXPECT_EQ(Fmod_RefreshHostSize(&store, area, &info), 1);
  EXPECT_EQ(C(area)->hostHeight, 40);

  // Hidden fields and image buttons never get a host control; their size words are 0.
  for (int32_t kind : {FORM_KIND_HIDDEN, FORM_KIND_IMAGE}) {
    const ArenaHandle none = Control(form, kind, "h", "v");
    EXPECT_EQ(C(none)->hostControl, 0);
    EXPECT_EQ(C(none)->hostWidth, 0);
    EXPECT_EQ(C(none)->reportedHeight, 0);
  }
  // A host that refuses leaves no control and posts the notice.
  host.refuse = true;
  const ArenaHandle refused = Control(form, FORM_KIND_TEXT, "r");
  EXPECT_EQ(C(refused)->hostControl, 0);
  EXPECT_EQ(C(refused)->hostWidth, 0);
  EXPECT_EQ(host.notices, std::vector<int32_t>{FMOD_NOTICE_HOST_REFUSED});
  host.refuse = false;

  // Controls that scrolled out of view are hidden; the visible ones stay.
  static std::map<ArenaHandle, int32_t> visible;
  host.ops.boxVisible = [](void*, ArenaHandle element) { return visible[element]; };
  const ArenaHandle in = Control(form, FORM_KIND_TEXT, "in");
  const ArenaHandle out = Control(form, FORM_KIND_TEXT, "out");
  C(in)->element = 5;
  C(out)->element = 6;
  visible[5] = 1;
  visible[6] = 0;
  C(in)->flags |= FCTL_SHOWN;
  C(out)->flags |= FCTL_SHOWN;
  // The entries from making the controls are dropped, so that the log can be compared whole: one
  // hide, for out.
  host.log.clear();
  Fmod_HideAllOffscreenControls(&store);
  EXPECT_NE(C(in)->flags & FCTL_SHOWN, 0u);
  EXPECT_EQ(C(out)->flags & FCTL_SHOWN, 0u);
  EXPECT_EQ(host.log, std::vector<std::string>{"hide " + std::to_string(C(out)->hostControl)});
}

TEST_F(FormValuesTest, PropertyChangesReachRecordAndHost) {
  const ArenaHandle field = Control(Form(), FORM_KIND_TEXT, "t");
  const FormValue disabled{FVAL_DISABLED, 1, 0, 0};
  EXPECT_EQ(Fmod_ApplyControlEvent(&store, field, &disabled), 1);
  EXPECT_NE(C(field)->flags & FCTL_DISABLED, 0u);
  const FormValue length{FVAL_MAX_LENGTH, 4, 0, 0};
  Fmod_ApplyControlEvent(&store, field, &length);
  EXPECT_EQ(C(field)->maxLength, 4);
  // The kind names the property to read and the call fills in the value, from 0 to 4.
  FormValue read{FVAL_MAX_LENGTH, 0, 0, 0};
  EXPECT_EQ(Fmod_GetControlProperty(&store, field, &read), 1);
  EXPECT_EQ(read.value, 4);
  // The record alone satisfies the checks above; these show that both changes also went to the
  // host.
  EXPECT_TRUE(host.Logged("request kind 8"));
  EXPECT_TRUE(host.Logged("request kind 12"));
}

}  // namespace
