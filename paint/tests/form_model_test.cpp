// Forms and control records: kinds from types, default values and labels, line feeds, methods and
// encodings, read-only documents, options in order and removal, and failures leaving nothing.
#include "paint/tests/form_fixture.h"

namespace {

// Drives the store through the fixture's helpers, then compares its records with the expected
// values and with what the fake host was told. List behaviour comes from hooks that a test puts in
// host.ops after the store is open; they last until the next Fill. The tests of failed allocations
// switch the allocator's debug settings, which the fixture does not restore, so each of them must
// set those back itself.
TEST(FormKinds, TypesIgnoreCaseAndBlanks) {
  struct Case {
    const char* type;
    int32_t kind;
  } cases[] = {{"TEXT", FORM_KIND_TEXT},     {"tel", FORM_KIND_TEXT},          {"CHECKBOX", FORM_KIND_CHECKBOX},
               {" radio ", FORM_KIND_RADIO}, {"Password", FORM_KIND_PASSWORD}, {"image", FORM_KIND_IMAGE},
               {"hidden", FORM_KIND_HIDDEN}, {"file", FORM_KIND_FILE},         {"submitx", FORM_KIND_TEXT},
               {"", FORM_KIND_TEXT}};
  // "submitx" begins with a known type and must still give a text field, so the whole word has to
  // match. Unknown and empty types end there too.
  for (const Case& c : cases) {
    EXPECT_EQ(Fmod_InputKind(c.type, static_cast<int32_t>(std::strlen(c.type))), c.kind) << c.type;
  }
  EXPECT_EQ(Fmod_InputKind(nullptr, 0), FORM_KIND_TEXT);
}

using FormModelTest = FormTest;

// A host whose selects behave as single lists do: the first enabled option added to a list with no
// choice is chosen, a marked one takes the choice over, and removing the chosen option chooses the
// first one left.
struct ListHost {
  // Appends whatever the insert position, so the new index is the map's size and options have to
  // arrive in list order. With A chosen at 0, an unmarked B becomes index 1 with state 0.
  static int32_t Add(void* c, intptr_t control, const HostControlInfo* info, const FormInsertContext*) {
    FakeHostControl& k = FakeFormHost::Of(c)->controls[control];
    const int32_t index = static_cast<int32_t>(k.selected.size());
    bool any = false;
    for (const auto& [i, on] : k.selected) any = any || on != 0;
    const bool choose = info->words[HCI_SELECTED] != 0 || (!any && info->words[HCI_DISABLED] == 0);
    // The old choice is cleared before the new one is set, which keeps at most one option chosen.
    if (choose)
      for (auto& [i, on] : k.selected) on = 0;
    k.selected[index] = choose ? 1 : 0;
    return 1;
  }
  // Rebuilds the map so that its keys stay without gaps: removing 1 from 0, 1, 2 keeps 0 and moves
  // 2 down to 1. Add relies on this when it takes the size as the next index.
  static void Remove(void* c, intptr_t control, int32_t index) {
    FakeHostControl& k = FakeFormHost::Of(c)->controls[control];
    std::map<int32_t, int32_t> left;
    bool any = false;
    for (const auto& [i, on] : k.selected) {
      if (i == index) continue;
      left[i < index ? i : i - 1] = on;
      any = any || on != 0;
    }
    if (!any && !left.empty()) left[0] = 1;
    k.selected = left;
  }
};

TEST_F(FormModelTest, TheSelectHoldsTheChoiceItsListShowsWithoutAChange) {
  // The store is already open here; it sees the hooks because it calls through this same table.
  host.ops.addOption = ListHost::Add;
  host.ops.removeOption = ListHost::Remove;
  const ArenaHandle select = Control(Form(), FORM_KIND_SELECT, "s");
  // Collects the indexes of the options flagged as selected in the store's records, not in the
  // host's map, so the two sides can be compared.
  auto held = [&]() {
    std::vector<int32_t> out;
    int32_t index = 0;
    // The first call, with no option and step 0, gives the first option; after that each step of 1
    // starts from the option just seen.
    for (ArenaHandle o = Fmod_NthOption(&store, select, 0, 0); o != 0; o = Fmod_NthOption(&store, select, o, 1), ++index)
      if ((C(o)->flags & FCTL_SELECTED) != 0) out.push_back(index);
    return out;
  };
  const ArenaHandle a = Option(select, "A", "a");
  Option(select, "B", "b");
  EXPECT_EQ(held(), (std::vector<int32_t>{0})) << "the list's first choice";
  EXPECT_EQ(C(a)->flags & FCTL_DEFAULT_SELECTED, 0u) << "a current choice only";
  // The store already took index 0 when the option was added, so reporting the same choice finds
  // nothing to change.
  EXPECT_EQ(Fmod_TakeHostSelection(&store, select, 0), 0) << "choosing it again is no change";
  const ArenaHandle c = Option(select, "C", "c", 1);
  EXPECT_EQ(held(), (std::vector<int32_t>{2})) << "a marked option takes the choice over";
  // The host's map is 0, 0, 1 before this. Taking out index 2 leaves no choice, so Remove chooses
  // index 0, and the store has to pick that up from the host.
  Fmod_RemoveControl(&store, c);
  EXPECT_EQ(held(), (std::vector<int32_t>{0})) << "the list chose its first option again";
  EXPECT_EQ(Fmod_TakeHostSelection(&store, select, 0), 0);
  // Options that reach a list made after them: the same first choice.
  const ArenaHandle late = Control(Form(), FORM_KIND_SELECT, "t", nullptr, false);
  // The list has no host control yet, so these options cannot get a choice from the host until the
  // sync below.
  Option(late, "X", "x");
  Option(late, "Y", "y");
  FormControlInit init;
  Fmod_InitControlState(&init, 0, store.charset);
  Fmod_SyncFromHost(&store, late, &init);
  EXPECT_NE(C(Fmod_NthOption(&store, late, 0, 0))->flags & FCTL_SELECTED, 0u);
  EXPECT_EQ(C(Fmod_NthOption(&store, late, 0, 1))->flags & FCTL_SELECTED, 0u);
}

TEST_F(FormModelTest, DefaultValuesLabelsAndLineFeeds) {
  const ArenaHandle form = Form();
  struct Case {
    int32_t kind;
    const char* value;
    const char* stored;
  } cases[] = {{FORM_KIND_CHECKBOX, nullptr, "on"},      {FORM_KIND_RADIO, nullptr, "on"},
               {FORM_KIND_SUBMIT, nullptr, "Submit"},    {FORM_KIND_RESET, nullptr, "Reset"},
               {FORM_KIND_BUTTON, nullptr, ""},          {FORM_KIND_TEXT, "a\nb\n", "ab"},
               {FORM_KIND_PASSWORD, "x\ny", "xy"},       {FORM_KIND_TEXTAREA, "a\nb", "a\nb"},
               {FORM_KIND_HIDDEN, "a\nb", "a\nb"},       {FORM_KIND_TEXT, "a&amp;b", "a&b"}};
  for (const Case& c : cases) {
    // The control is not shown, so the stored text comes from creation alone and no host answer
    // can alter it.
    const ArenaHandle control = Control(form, c.kind, "n", c.value, false);
    ASSERT_NE(control, 0u);
    EXPECT_EQ(Value(control), c.stored) << c.kind;
    // At creation the current and the default value start out the same, after defaults, line feeds
    // and entities have been dealt with.
    EXPECT_EQ(FakeFormHost::Text(C(control)->defaultValue), c.stored) << c.kind;
  }
  // The host's label wins over the built-in one.
  host.label = "Go";
  // The default is settled when the control is made, so the changed label needs a new control.
  EXPECT_EQ(Value(Control(form, FORM_KIND_SUBMIT, "s", nullptr, false)), "Go");
}

TEST_F(FormModelTest, JapaneseLabelsInShiftJis) {
  // A store takes its charset when it is opened, so a new charset means a new store, and the form
  // has to be made after it.
  Reopen(CHARSET_SHIFT_JIS);
  const ArenaHandle form = Form();
  // U+9001 U+4FE1 and U+30EA U+30BB U+30C3 U+30C8 in Shift_JIS (as iconv gives them).
  EXPECT_EQ(Value(Control(form, FORM_KIND_SUBMIT, "s", nullptr, false)), "\x91\x97\x90\x4d");
  EXPECT_EQ(Value(Control(form, FORM_KIND_RESET, "r", nullptr, false)), "\x83\x8a\x83\x5a\x83\x62\x83\x67");
  Reopen(CHARSET_ISO_8859_1);
  // The built-in label follows the store's charset: the same kind of control gets the English word
  // here.
  EXPECT_EQ(Value(Control(Form(), FORM_KIND_SUBMIT, "s", nullptr, false)), "Submit");
}

TEST_F(FormModelTest, MethodsEncodingsAndCharsets) {
  struct Case {
    int32_t method, encoding, storedMethod, storedEncoding;
  } cases[] = {{FORM_METHOD_POST, FORM_ENCODING_PLAIN, FORM_METHOD_POST, FORM_ENCODING_PLAIN},
               {FORM_METHOD_GET, FORM_ENCODING_PLAIN, FORM_METHOD_GET, FORM_ENCODING_URL},
               {FORM_METHOD_POST, FORM_ENCODING_MULTIPART, FORM_METHOD_POST, FORM_ENCODING_MULTIPART},
               {FORM_METHOD_POST, 7, FORM_METHOD_POST, FORM_ENCODING_URL}};
  // A GET form has no body for plain text to go into, so that encoding is stored as URL encoding.
  // The value 7 is no known encoding and falls back the same way, even with POST.
  for (const Case& c : cases) {
    const FormRecord* f = Fmod_Form(&store, Form(c.method, c.encoding));
    EXPECT_EQ(f->method, c.storedMethod);
    EXPECT_EQ(f->encoding, c.storedEncoding);
  }
  struct Pick {
    const char* list;
    int32_t document, picked;
  } picks[] = {{"utf-8", CHARSET_ISO_8859_1, CHARSET_UTF_8},
               {"bogus, Shift_JIS utf-8", CHARSET_UTF_8, CHARSET_UTF_8},
               {"bogus, Shift_JIS utf-8", CHARSET_ISO_8859_1, CHARSET_SHIFT_JIS},
               {"bogus", CHARSET_ISO_8859_1, CHARSET_ISO_8859_1},
               {"", CHARSET_SHIFT_JIS, CHARSET_SHIFT_JIS}};
  // The document's charset wins if the list names it, even after another known one: with UTF-8,
  // "bogus, Shift_JIS utf-8" gives UTF-8. Otherwise the first known name is taken, so with
  // ISO-8859-1 the same list gives Shift_JIS. A list with no known name, or an empty one, leaves
  // the document's charset. Commas and blanks both separate names.
  for (const Pick& p : picks) {
    EXPECT_EQ(Fmod_PickAcceptCharset(p.list, static_cast<int32_t>(std::strlen(p.list)), p.document), p.picked)
        << p.list;
  }
}

TEST_F(FormModelTest, SettersReplaceAndKeepOnFailure) {
  const ArenaHandle form = Form();
  ASSERT_EQ(Fmod_SetFormName(&store, form, "f", 1), 1);
  EXPECT_EQ(FakeFormHost::Text(Fmod_Form(&store, form)->name), "f");
  // Makes the very next allocation fail, so the new name cannot be stored. The old one must
  // survive, which means a setter may let go of it only once the replacement exists.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Fmod_SetFormName(&store, form, "g", 1), 0);
  // Zero ends the failing; left on, it could hit the setters further down.
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(FakeFormHost::Text(Fmod_Form(&store, form)->name), "f");
  ASSERT_EQ(Fmod_SetFormTarget(&store, form, "_blank", 6), 1);
  EXPECT_EQ(std::string(Atom_Text(Fmod_Form(&store, form)->target), 6), "_blank");
  // A null target of length 0 is a valid request that clears the field, not a failure.
  ASSERT_EQ(Fmod_SetFormTarget(&store, form, nullptr, 0), 1);
  EXPECT_EQ(Fmod_Form(&store, form)->target, nullptr);
  const ArenaHandle text = Control(form, FORM_KIND_TEXT, "a");
  EXPECT_EQ(Fmod_SetControlName(&store, text, "b", 1), 1);
  EXPECT_EQ(FakeFormHost::Text(C(text)->name), "b");
  // A size change asks the host again and reports a new natural size.
  host.width = 120;
  // The fake host reported a width of 80 when the control was shown and reports 120 now, so the
  // setter returns 1 for a changed natural size.
  EXPECT_EQ(Fmod_SetSize(&store, text, 30), 1);
  EXPECT_EQ(C(text)->hostWidth, 120);
  // The same size and the same answer from the host: 0 means no change here, not an error.
  EXPECT_EQ(Fmod_SetSize(&store, text, 30), 0);
  EXPECT_EQ(Fmod_SetRowsCols(&store, text, 0, 5), 0);  // not a text area
}

TEST_F(FormModelTest, ReadOnlyDocumentDisablesEveryControl) {
  // Set before the control is made, because creation is where the flag is turned into the
  // control's own flags.
  store.flags |= FSTORE_READ_ONLY;
  const ArenaHandle control = Control(Form(), FORM_KIND_TEXT, "t", "v", false);
  EXPECT_EQ(C(control)->flags & (FCTL_READ_ONLY | FCTL_DISABLED), FCTL_READ_ONLY | FCTL_DISABLED);
  // Cleared again so that the next control shows its flags without the read-only ones.
  store.flags &= ~FSTORE_READ_ONLY;
  const ArenaHandle checked = Control(Form(), FORM_KIND_CHECKBOX, "c", nullptr, false, 1);
  // Compares the whole word, so no other flag may be set. A control marked as checked gets both
  // the current and the default state.
  EXPECT_EQ(C(checked)->flags, FCTL_CHECKED | FCTL_DEFAULT_CHECKED);
}

TEST_F(FormModelTest, OptionsInOrderAndRemoval) {
  const ArenaHandle form = Form();
  const ArenaHandle select = Control(form, FORM_KIND_SELECT, "s");
  const ArenaHandle a = Option(select, "A", "a");
  const ArenaHandle c = Option(select, "C", "c");
  const ArenaHandle b = Option(select, "B", "b", 0, c);  // inserted before c
  EXPECT_EQ(C(select)->optionCount, 3);
  // With a select and no option, the last argument counts from the first option in the list.
  EXPECT_EQ(Fmod_NthOption(&store, select, 0, 0), a);
  EXPECT_EQ(Fmod_NthOption(&store, select, 0, 1), b);
  // With an option given, the last argument is a signed step from it: 2 from a gives c, and -1
  // from c gives b. A step past either end gives 0.
  EXPECT_EQ(Fmod_NthOption(&store, 0, a, 2), c);
  EXPECT_EQ(Fmod_NthOption(&store, 0, c, -1), b);
  EXPECT_EQ(Fmod_NthOption(&store, 0, a, -1), 0u);
  EXPECT_EQ(Fmod_NthOption(&store, 0, c, 1), 0u);
  EXPECT_EQ(Fmod_GetOptionIndex(&store, c), 2);
  // The host was told where each option went.
  EXPECT_EQ(C(a)->hostControl, C(select)->hostControl);

  // Removal unlinks the record but does not free it, so C(b) stays valid below. The option loses
  // its select and form, and its index becomes -1.
  Fmod_RemoveControl(&store, b);
  EXPECT_EQ(C(select)->optionCount, 2);
  EXPECT_EQ(C(b)->select, 0u);
  EXPECT_EQ(C(b)->form, 0u);
  EXPECT_EQ(Tree_GetNode(&store.tree, b)->parent, store.implicitForm);
  EXPECT_EQ(Fmod_GetOptionIndex(&store, b), -1);
  EXPECT_EQ(Fmod_NthOption(&store, 0, a, 1), c);

  // Any other control has its host control hidden and moves to the implicit form.
  const ArenaHandle text = Control(form, FORM_KIND_TEXT, "t");
  // Set by hand, since nothing in this test draws the control; removal then has something to hide
  // and clears the flag.
  C(text)->flags |= FCTL_SHOWN;
  Fmod_RemoveControl(&store, text);
  EXPECT_TRUE(host.Logged("hide"));
  EXPECT_EQ(C(text)->flags & FCTL_SHOWN, 0u);
  EXPECT_EQ(Tree_GetNode(&store.tree, text)->parent, store.implicitForm);
}

// Options and groups parsed before their list has a host control reach it, in document order,
// when the list gets one; a group takes the id the host gives it.
TEST_F(FormModelTest, OptionsMadeBeforeTheirListReachItsHostControl) {
  // Static because a lambda that serves as a plain function pointer cannot capture a local. It
  // outlives the test, hence the clear before use.
  static std::vector<std::string> added;
  added.clear();
  host.ops.addOption = [](void*, intptr_t, const HostControlInfo* info, const FormInsertContext* where) {
    added.push_back("option " + FakeFormHost::Text(reinterpret_cast<MemHandle>(info->words[HCI_TEXT])) + " at " +
                    std::to_string(where->optionIndex));
    return 1;
  };
  host.ops.addOptionGroup = [](void*, intptr_t, const HostControlInfo*, const FormInsertContext*) {
    added.push_back("group");
    return 9;
  };
  const ArenaHandle form = Form();
  const ArenaHandle select = Control(form, FORM_KIND_SELECT, "s", nullptr, false);
  Option(select, "A", "a");
  FormControlInit init;
  Fmod_InitControlState(&init, 0, store.charset);
  init.kind = FORM_KIND_OPTGROUP;
  init.select = select;
  init.form = form;
  init.label = T("G");
  const ArenaHandle group = Fmod_NewOptionGroup(&store, &init);
  Fmod_InsertControl(&store, group, &init, 0);
  Option(select, "B", "b");
  // Nothing reaches the hooks while the list has no host control.
  EXPECT_TRUE(added.empty());
  // A null init is accepted here; the records already hold what the host needs.
  Fmod_SyncFromHost(&store, select, nullptr);
  ASSERT_NE(C(select)->hostControl, 0);
  // Each option arrives with index -1 because it goes at the end, with no option to stand before.
  EXPECT_EQ(added, (std::vector<std::string>{"option A at -1", "group", "option B at -1"}));
  EXPECT_EQ(C(group)->hostGroup, 9);
}

TEST_F(FormModelTest, GroupsTakeHostIdsAndIndexes) {
  static int32_t nextGroup = 7;
  host.ops.addOptionGroup = [](void*, intptr_t, const HostControlInfo*, const FormInsertContext*) {
    return nextGroup++;
  };
  const ArenaHandle form = Form();
  const ArenaHandle select = Control(form, FORM_KIND_SELECT, "s");
  FormControlInit init;
  Fmod_InitControlState(&init, 0, store.charset);
  init.kind = FORM_KIND_OPTGROUP;
  init.select = select;
  init.form = form;
  init.label = T("G");
  const ArenaHandle group = Fmod_NewOptionGroup(&store, &init);
  Fmod_InsertControl(&store, group, &init, 0);
  // The id comes from the hook's answer, so the store can later find its group from a number the
  // host reports.
  EXPECT_EQ(C(group)->hostGroup, 7);
  EXPECT_EQ(Fmod_FindGroupByHostId(&store, select, 7), group);
  const ArenaHandle first = Option(select, "A", "a");
  FormControlInit inGroup;
  Fmod_InitControlState(&inGroup, 0, store.charset);
  inGroup.select = select;
  // The group has to be named as well as the select; the Option helper leaves it out.
  inGroup.group = group;
  inGroup.form = form;
  inGroup.text = T("B");
  const ArenaHandle grouped = Fmod_NewOption(&store, &inGroup);
  Fmod_InsertControl(&store, grouped, &inGroup, 0);
  EXPECT_EQ(Fmod_GetOptionIndex(&store, grouped), 0);  // document order: the group comes first
  // Indexes follow the tree and not the order of insertion: this option was at 0 until the grouped
  // one came in ahead of it.
  EXPECT_EQ(Fmod_GetOptionIndex(&store, first), 1);
  HostControlInfo info;
  // Built from the record alone, with no init. The group is passed on twice, as the store's handle
  // and as the host's id.
  Fmod_BuildHostControlInfo(&store, grouped, nullptr, &info);
  EXPECT_EQ(info.words[HCI_GROUP], static_cast<intptr_t>(group));
  EXPECT_EQ(info.words[HCI_GROUP_HOST_ID], 7);
  FormInsertContext where;
  // Asks about the place of the group itself. The answer names the first option found there, which
  // is the grouped one at index 0, although the group and not the option is the select's direct
  // child.
  Fmod_FindInsertContext(&store, select, group, select, &where);
  EXPECT_EQ(where.group, group);
  EXPECT_EQ(where.option, grouped);
  EXPECT_EQ(where.optionIndex, 0);
  EXPECT_EQ(where.sameParent, 1);
}

TEST_F(FormModelTest, CreationFailsCleanlyAtEachAllocation) {
  const ArenaHandle form = Form();
  FormControlInit init;
  Fmod_InitControlState(&init, 0, store.charset);
  // Every text field is filled in, so that creation has several allocations to fail at and to
  // undo.
  init.form = form;
  init.kind = FORM_KIND_TEXT;
  init.name = T("name");
  init.value = T("value");
  init.inputFormat = T("NNN");
  init.inputMode = T("latin");
  // Warm the arena so that a node can come from an existing page.
  const ArenaHandle warm = Fmod_NewControl(&store, &init);
  ASSERT_NE(warm, 0u);
  // Fails nothing but starts the count afresh, so calls becomes the number of allocations that one
  // successful creation makes.
  Mem_SetDebugFailAt(0, 0);
  const ArenaHandle counted = Fmod_NewControl(&store, &init);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_NE(counted, 0u);
  // Moving of blocks is off while the loop compares free memory, and is turned on again after it.
  Mem_SetDebugMoveAll(0);
  // Each round fails one allocation further on: the first in round 1, the last in round calls.
  // Together the rounds cover every point where creation can stop half done.
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    int32_t before = 0, after = 0, largest = 0;
    Mem_GetFreeStats(&before, &largest);
    Mem_SetDebugFailAt(n, 0);
    const ArenaHandle made = Fmod_NewControl(&store, &init);
    // Failing ends before the results are checked, so the next round starts with a working
    // allocator.
    Mem_SetDebugFailAt(0, 0);
    Mem_GetFreeStats(&after, &largest);
    EXPECT_EQ(made, 0u);
    // An equal total of free memory shows that everything allocated before the failure was given
    // back. The largest block is not compared, since only the total tells of a leak.
    EXPECT_EQ(after, before);
  }
  Mem_SetDebugMoveAll(1);
  // Kinds the record does not make.
  init.kind = FORM_KIND_OPTION;
  EXPECT_EQ(Fmod_NewControl(&store, &init), 0u);
}

}  // namespace
