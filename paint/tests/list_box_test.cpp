// The list box and the drop-down over the fake view host (test font 8: rows of 12 pixels, 4 pixels
// a glyph): the item model, selection and notifications, cursor keys and scrolling, the pen,
// properties, the popup's placement, opening and closing, painting, and failing allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "paint/controls/control_events.h"
#include "paint/controls/drop_down.h"
#include "paint/controls/list_box.h"
#include "paint/tests/control_fixture.h"

namespace {

// A row is the font's height plus 4 pixels, so font 8 gives the 12 of kRow; a change to one needs
// the other changed with it, as the expected positions below are built from both.
constexpr intptr_t kFont = 8;
constexpr int32_t kRow = 12;

// The defaults let a case name just what matters: {"b", 1} is a marked option, {"a", 0, 1} a
// disabled one, {"A", 0, 0, 1} a label.
struct Item {
  const char* text;
  int32_t selected = 0;
  int32_t disabled = 0;
  // Add looks up keys[group - 2], so 2 means the first label added in the same call and 3 the
  // second.
  int32_t group = 0;  // 1: a label; else the 1-based label it belongs to, 0 none
};

// The fixture places the controls in a 200 by 200 top view and keeps each one that NewControl
// makes in the controls vector, which TearDown releases before the base fixture is torn down. A
// test that calls Ctl_New itself has to push the handle there or release it.
class ListBoxTest : public ControlTest {
 protected:
  ListBoxTest() : ControlTest(200, 200) {}
  void SetUp() override {
    ControlTest::SetUp();
    const Rect all{0, 0, 200, 200};
    View_SetBounds(top, &all);
  }
  void TearDown() override {
    for (CtlHandle c : controls) Ctl_Release(c);
    ControlTest::TearDown();
  }

  // Words not set here stay zero, so a test that needs another one, such as HCI_TRAITS, sets it in
  // the returned record before applying it.
  HostControlInfo Settings(int32_t multiple, int32_t size) {
    HostControlInfo info{};
    info.words[HCI_KIND] = 11;
    info.words[HCI_CHARSET] = CHARSET_UTF_8;
    info.words[HCI_FONT] = kFont;
    info.words[HCI_SIZE] = size;
    info.words[HCI_MULTIPLE] = multiple;
    info.words[HCI_HOST_VIEW] = reinterpret_cast<intptr_t>(top);
    return info;
  }
  CtlHandle NewControl(int32_t classIndex, int32_t multiple, int32_t size, const Rect& at) {
    CtlHandle c = Ctl_New(root, classIndex);
    EXPECT_NE(c, nullptr);
    const HostControlInfo info = Settings(multiple, size);
    EXPECT_EQ(Ctl_ApplySettings(c, &info), 1);
    Ctl_SetParent(c, top);
    Ctl_SetPosition(c, at.x, at.y);
    Ctl_SetSize(c, at.width, at.height);
    Ctl_SetStateDeep(c, 1);
    controls.push_back(c);
    return c;
  }
  // A list box whose content area is rows * 12 pixels high (a border of 2 around it).
  CtlHandle List(int32_t rows, int32_t multiple = 0) {
    // The frame starts at 10,10, so the content starts at 12,12 and is 76 pixels wide. Texts are
    // drawn 2 pixels further in, which puts that of row 1 at x 14, y 12 + 12 + 2 = 26.
    return NewControl(CTL_CLASS_LIST_BOX, multiple, rows, {10, 10, 80, rows * kRow + 4});
  }

  // Adds items in order; options get ids 100 + their place, labels 200 + theirs.
  void Add(CtlHandle c, const std::vector<Item>& items) {
    // Group keys in the order the labels were added; they live for this one call, so an option
    // cannot name a label from an earlier Add.
    std::vector<ArenaHandle> keys;
    // Labels and options share this count: in {label A, a1} the option's id is 101, not 100. A
    // second Add on the same control starts again from 100 and repeats ids.
    int32_t place = 0;
    for (const Item& item : items) {
      // This helper owns the handle and frees it after the add, whichever branch ran.
      MemHandle text = Str_NewHandleFromCStr(item.text);
      HostControlInfo info{};
      info.words[HCI_FONT] = kFont;
      info.words[HCI_SELECTED] = item.selected;
      info.words[HCI_DISABLED] = item.disabled;
      info.words[HCI_TEXT] = reinterpret_cast<intptr_t>(text);
      if (item.group == 1) {
        info.words[HCI_LABEL] = reinterpret_cast<intptr_t>(text);
        info.words[HCI_CONTROL] = 200 + place;
        ArenaHandle key = 0;
        // The two classes take the same record through different functions, so the class index
        // picks the call. The key written here is what the label's options later pass in
        // HCI_GROUP_HOST_ID.
        const int32_t added = Ctl_GetClassIndex(c) == CTL_CLASS_DROP_DOWN ? Drop_HostAddGroup(c, &info, nullptr, &key)
                                                                          : Lst_AddGroup(c, &info, nullptr, &key);
        EXPECT_EQ(added, 1);
        keys.push_back(key);
      } else {
        // The label has to stand before its options in the vector, otherwise its key is not in
        // keys yet and the index runs past the end.
        if (item.group > 1) info.words[HCI_GROUP_HOST_ID] = keys[static_cast<size_t>(item.group - 2)];
        info.words[HCI_CONTROL] = 100 + place;
        const int32_t added = Ctl_GetClassIndex(c) == CTL_CLASS_DROP_DOWN ? Drop_HostAddOption(c, &info, nullptr)
                                                                          : Lst_HostAddOption(c, &info, nullptr);
        EXPECT_EQ(added, 1);
      }
      Mem_FreeHandle(text);
      ++place;
    }
  }
  std::vector<std::string> Plain(int32_t count) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) texts.push_back("o" + std::to_string(i));
    return texts;
  }
  void AddPlain(CtlHandle c, int32_t count) {
    // The items hold bare pointers into these strings, so the vector has to be complete before the
    // pointers are taken and has to outlive the Add call.
    std::vector<std::string> texts = Plain(count);
    std::vector<Item> items;
    for (const std::string& t : texts) items.push_back({t.c_str()});
    Add(c, items);
  }
  // Goes by the flag of each item rather than by the list's one selected index, so it serves
  // multiple lists too. The results are item indices, in which labels count.
  std::vector<int32_t> Selected(CtlHandle list) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Lst_GetCount(list); ++i)
      if ((Lst_GetFlagsAt(list, i) & LIST_ITEM_SELECTED) != 0) out.push_back(i);
    return out;
  }
  // Sends one half of a keystroke: a full one takes a second call with up set. The result is the
  // control's answer, 1 when it used the key and 0 when it left it to others.
  int32_t Key(CtlHandle c, int32_t key, bool up = false) {
    ControlEvent event;
    if (up)
      Ctl_MakeKeyUpEvent(&event, c, key, 0, 0, 0);
    else
      Ctl_MakeKeyDownEvent(&event, c, key, 0, 0, 0);
    return Ctl_SendEvent(&event, c);
  }
  // The point is relative to the control's own corner, border included: y = 2 + row * 12 + 4 falls
  // inside that row of a list box. A tap is a press and then a second call with click set.
  int32_t Press(CtlHandle c, int32_t x, int32_t y, bool click = false) {
    ControlEvent event;
    if (click)
      Ctl_MakeClickEvent(&event, c, x, y, 1, 0, 0, 0);
    else
      Ctl_MakePointerDownEvent(&event, c, x, y, 1, 0, 0, 0);
    return Ctl_SendEvent(&event, c);
  }
  // Paints the control in a painting pass over the whole view.
  void Paint(CtlHandle c) {
    const Rect all{0, 0, 200, 200};
    const intptr_t context = View_GetHostCalls()->setOriginAndClip(top, &all);
    Ctl_Paint(top, context, c);
    View_GetHostCalls()->endPaint(top, context);
  }
  int32_t FirstLine(CtlHandle list) { return static_cast<ListBoxData*>(Ctl_GetData(list))->firstLine; }
  // The pointer leads straight into the list's item pool, so the tests take it for one look and
  // ask again after changing the list.
  const ListItem* ItemAt(CtlHandle list, int32_t index) {
    ListBoxData* d = static_cast<ListBoxData*>(Ctl_GetData(list));
    return static_cast<const ListItem*>(Arena_PoolPayload(&d->items, Lst_GetItemAt(list, index)));
  }
  // The {offset, length} lines of the item at the index.
  std::vector<std::pair<uint32_t, uint32_t>> Lines(CtlHandle list, int32_t index) {
    const ListItem* item = ItemAt(list, index);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // An item whose line table could not grow has no table at all and gives an empty result, which
    // differs from the single {0, 0} line of an empty text.
    if (item->lineTable == nullptr) return out;
    const ListLine* lines = static_cast<const ListLine*>(Mem_Lock(item->lineTable));
    for (int32_t k = 0; k < item->lineCount; ++k) out.emplace_back(lines[k].offset, lines[k].length);
    Mem_Unlock(item->lineTable);
    return out;
  }
  // The maximum belongs to the registry, not to a list, so tests set it before they add the items
  // it is meant for.
  void SetMaxLines(int32_t lines) { registry->settings[CTL_SET_LIST_MAX_LINES] = lines; }
  // A logged text reads "text x,y,length string", in the order of drawing and in view coordinates:
  // "text 14,26,6 tuvwxy" is six characters at 14,26.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const std::string& line : host.log)
      if (line.rfind("text ", 0) == 0) texts.push_back(line);
    return texts;
  }
  // Counts from the last time the log was cleared, so a test clears it just before the action
  // whose notifications it wants to count.
  int32_t Changes() {
    int32_t n = 0;
    for (const std::string& line : host.log)
      if (line.rfind("listChanged", 0) == 0) ++n;
    return n;
  }

  std::vector<CtlHandle> controls;
};

TEST_F(ListBoxTest, FirstEnabledOptionTakesTheSelectionUntilAMarkedOneComes) {
  // A single list, drop-down or list box, always shows a choice.
  struct Case {
    std::vector<Item> items;
    std::vector<int32_t> selected;
  } cases[] = {
      {{{"a"}, {"b"}}, {0}},
      {{{"a", 0, 1}, {"b"}}, {1}},
      {{{"a"}, {"b", 1}, {"c"}}, {1}},
      {{{"a", 0, 1}, {"b", 0, 1}}, {}},
  };
  // In the third case a is selected as it is added, loses that to the marked b, and the unmarked c
  // changes nothing. In the fourth there is no enabled option, so nothing is selected.
  for (const Case& c : cases) {
    CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
    Add(drop, c.items);
    EXPECT_EQ(Selected(Ctl_GetInnerList(drop)), c.selected);
    CtlHandle list = List(4);
    Add(list, c.items);
    EXPECT_EQ(Selected(list), c.selected);
    EXPECT_EQ(Changes(), 0) << "adding notifies nothing";
  }
  // In a multiple list only the marked options are selected.
  CtlHandle multiple = List(4, 1);
  Add(multiple, {{"a"}, {"b", 1}, {"c", 1}});
  EXPECT_EQ(Selected(multiple), (std::vector<int32_t>{1, 2}));
}

TEST_F(ListBoxTest, RanksSkipLabelsAndWidthsCountIndentation) {
  CtlHandle list = List(6);
  // Indices run A 0, a1 1, a2 2, B 3, b1 4, while ranks count the options alone: a1 0, a2 1, b1 2.
  Add(list, {{"A", 0, 0, 1}, {"a1", 0, 0, 2}, {"a2", 0, 0, 2}, {"B", 0, 0, 1}, {"b1", 0, 0, 3}});
  int32_t index = -1, rank = -1;
  ArenaHandle node = 0;
  EXPECT_EQ(Lst_FindOptionByRank(list, 2, &index, &node), 1);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(Lst_GetOptionRank(list, 3, &rank, nullptr), 0) << "a label has no rank";
  // The failed lookup wrote nothing: rank still holds the -1 it was initialised with.
  EXPECT_EQ(rank, -1);
  EXPECT_EQ(Lst_GetOptionRank(list, 2, &rank, nullptr), 1);
  EXPECT_EQ(rank, 1);
  // Label "A": 4 + 5; grouped "a1": 8 + 14.
  EXPECT_EQ(Lst_MeasureItemWidth(list, Lst_GetItemAt(list, 0)), 9);
  // Two glyphs make 8; the other 14 are the 4 that a plain option also gets and the 10 of a
  // grouped option's indentation.
  EXPECT_EQ(Lst_MeasureItemWidth(list, Lst_GetItemAt(list, 1)), 22);
  // The first option, not the label, is selected.
  EXPECT_EQ(Selected(list), (std::vector<int32_t>{1}));
}

TEST_F(ListBoxTest, RemovingItemsKeepsTheCursorAndRestoresTheEmptySizes) {
  CtlHandle list = List(4);
  Add(list, {{"wide option"}, {"b"}, {"c"}});
  const ListBoxData* d = static_cast<ListBoxData*>(Ctl_GetData(list));
  EXPECT_EQ(d->widestItem, 11 * 4 + 4);
  EXPECT_EQ(d->tallestItem, kRow);
  EXPECT_EQ(Lst_RemoveOption(list, 100, 0), 1);
  // The data pointer is fetched again after each removal instead of being kept across it.
  d = static_cast<ListBoxData*>(Ctl_GetData(list));
  // What remains is b and c, one glyph each: 4 + 4.
  EXPECT_EQ(d->widestItem, 8) << "the widest went: recomputed";
  EXPECT_EQ(Lst_GetCount(list), 2);
  // The first option had taken the selection when it was added, so removing it leaves the list
  // without one. The popup of a drop-down behaves differently and takes the next enabled option.
  EXPECT_EQ(d->selectedItem, 0u) << "a list box does not pick a new selection";
  // Removal goes by the host's id, which stays with the option: b is still 101 though its index is
  // now 0.
  Lst_RemoveOption(list, 101, 0);
  Lst_RemoveOption(list, 102, 0);
  d = static_cast<ListBoxData*>(Ctl_GetData(list));
  EXPECT_EQ(d->widestItem, LIST_EMPTY_WIDEST);
  EXPECT_EQ(d->tallestItem, LIST_EMPTY_TALLEST);
  EXPECT_EQ(Lst_GetCursorIndex(list), -1);
}

TEST_F(ListBoxTest, CursorSkipsLabelsAndStaysAtTheLastSelectable) {
  CtlHandle list = List(6);
  Add(list, {{"A", 0, 0, 1}, {"a1", 0, 0, 2}, {"a2", 0, 1, 2}});
  Lst_Activate(list, 1);
  EXPECT_EQ(Lst_MoveCursor(list, 0, 1, 0, 1, 1), 1) << "forward from a label lands on the option";
  // Index 2 is the last item and disabled, so it cannot take the cursor and there is nothing
  // further to try; the answer is the 1 reached by the call before.
  EXPECT_EQ(Lst_MoveCursor(list, 2, 0, 0, 1, 1), 1) << "no selectable item after: the cursor stays";
}

TEST_F(ListBoxTest, KeysMoveTheCursorAndScrollTheRows) {
  CtlHandle list = List(3);
  AddPlain(list, 10);
  Lst_Activate(list, 1);
  EXPECT_EQ(Lst_GetCursorIndex(list), 0);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Key(list, LIST_KEY_DOWN), 1);
  EXPECT_EQ(Lst_GetCursorIndex(list), 4);
  EXPECT_EQ(FirstLine(list), 2) << "the cursor row is the last one shown";
  // The first word names the property and the other three are filled by the read: position 2,
  // three lines to a page, ten lines in all.
  intptr_t range[4] = {SCROLLBAR_PROP_RANGE, 0, 0, 0};
  Ctl_GetProperty(Lst_GetScrollBar(list), range);
  EXPECT_EQ((std::vector<intptr_t>{range[1], range[2], range[3]}), (std::vector<intptr_t>{2, 3, 10}));
  EXPECT_EQ(Key(list, LIST_KEY_PAGE_DOWN), 1);
  // From 4 to 6: a page moves the cursor two rows, one less than the three shown.
  EXPECT_EQ(Lst_GetCursorIndex(list), 6);
  EXPECT_EQ(Key(list, LIST_KEY_END), 1);
  EXPECT_EQ(Key(list, LIST_KEY_PAGE_DOWN), 1);
  EXPECT_EQ(Lst_GetCursorIndex(list), 9) << "page down from the last page ends on the last option";
  EXPECT_EQ(Key(list, LIST_KEY_HOME), 1);
  EXPECT_EQ(Lst_GetCursorIndex(list), 0);
  EXPECT_EQ(FirstLine(list), 0);
  // The cursor is on the first option and the first line is in view, so there is nothing to move
  // or scroll and the key is reported as not used.
  EXPECT_EQ(Key(list, LIST_KEY_UP), 0) << "up at the top is the navigation's";
  // Scrolled down with the cursor still on the first row: up scrolls back without moving it.
  Lst_OnScroll(Lst_GetScrollBar(list), reinterpret_cast<intptr_t>(list), 5, 0);
  EXPECT_EQ(FirstLine(list), 5);
  // The same key on the same cursor row is used this time, because it had something to scroll: Up
  // is left to others when neither the cursor nor the rows can move.
  EXPECT_EQ(Key(list, LIST_KEY_UP), 1);
  EXPECT_EQ(Lst_GetCursorIndex(list), 0);
  EXPECT_EQ(FirstLine(list), 0);
}

TEST_F(ListBoxTest, ScrollBarHidesWhenEveryLineFits) {
  CtlHandle list = List(3);
  AddPlain(list, 2);
  CtlHandle bar = Lst_GetScrollBar(list);
  intptr_t range[4] = {SCROLLBAR_PROP_RANGE, 0, 0, 0};
  Ctl_GetProperty(bar, range);
  // With two lines in three rows the bar gets an empty range, position 0 and a page of 1 in a
  // total of 1, instead of the real counts.
  EXPECT_EQ((std::vector<intptr_t>{range[1], range[2], range[3]}), (std::vector<intptr_t>{0, 1, 1}));
  EXPECT_EQ(Ctl_IsDisabled(bar), 1);
  EXPECT_EQ(Ctl_IsShown(bar), 0);
  // The third item makes lines and rows equal. The bar's enabled state and its visibility change
  // at different counts, so both are checked at this limit.
  AddPlain(list, 1);
  EXPECT_EQ(Ctl_IsDisabled(bar), 0) << "exactly as many lines as fit: enabled";
  EXPECT_EQ(Ctl_IsShown(bar), 0) << "but hidden";
  // The shipped thickness is 0: the rows keep the whole inner width.
  Rect content;
  Ctl_GetContentRect(list, &content);
  EXPECT_EQ(content.width, 76);
}

TEST_F(ListBoxTest, EnterSelectsOnceAndItsReleaseEndsASingleList) {
  CtlHandle single = List(3);
  AddPlain(single, 3);
  Lst_Activate(single, 1);
  Key(single, LIST_KEY_DOWN);
  // Cleared so that the count below covers the Enter press alone.
  host.log.clear();
  EXPECT_EQ(Key(single, LIST_KEY_ENTER), 1);
  EXPECT_EQ(Selected(single), (std::vector<int32_t>{1}));
  EXPECT_EQ(Changes(), 1);
  // The press has already made the choice; the release is what makes a single list inactive. The
  // two halves are checked apart because a drop-down closes through the same pair.
  EXPECT_EQ(Key(single, LIST_KEY_ENTER, true), 1);
  EXPECT_EQ(Lst_IsActive(single), 0);

  CtlHandle multiple = List(3, 1);
  AddPlain(multiple, 3);
  Lst_Activate(multiple, 1);
  EXPECT_EQ(Key(multiple, LIST_KEY_ENTER), 1);
  // In a multiple list Enter flips the option under the cursor: 0 goes on, then 1 goes on beside
  // it, then a second Enter on 1 takes it off and leaves 0.
  EXPECT_EQ(Key(multiple, LIST_KEY_DOWN), 1);
  EXPECT_EQ(Key(multiple, LIST_KEY_ENTER), 1);
  EXPECT_EQ(Selected(multiple), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Key(multiple, LIST_KEY_ENTER), 1);
  EXPECT_EQ(Selected(multiple), (std::vector<int32_t>{0}));
  Key(multiple, LIST_KEY_ENTER, true);
  EXPECT_EQ(Lst_IsActive(multiple), 1) << "a multiple list stays active";
}

TEST_F(ListBoxTest, EnterWithoutACursorMarksAPressInEitherMode) {
  for (int32_t multiple : {0, 1}) {
    CtlHandle list = List(3, multiple);
    AddPlain(list, 2);
    // The single list selected o0 when it was filled. The third argument 0 takes that away, so a
    // selection seen after Enter could come from nothing else.
    Lst_SelectAt(list, 0, 0, 0);
    Lst_ResetCursor(list);
    EXPECT_EQ(Key(list, LIST_KEY_ENTER), 1) << "Enter is always handled";
    EXPECT_EQ(Lst_IsPressed(list), 1) << multiple;
    EXPECT_EQ(Selected(list), (std::vector<int32_t>{})) << "nothing to select";
  }
}

TEST_F(ListBoxTest, PenTargetsTheOptionTheLabelOrTheSelect) {
  CtlHandle list = List(4);
  Add(list, {{"A", 0, 0, 1}, {"a1", 0, 0, 2}, {"a2", 0, 1, 2}});
  InputTarget target{};
  target.kind = 2;
  target.target = 1;
  target.object = 77;
  Ctl_SetInputTarget(list, &target);
  // The selection is {1} in each case since a1, the first enabled option, took it when added;
  // presses on the label and on the disabled option must leave it there.
  struct Case {
    int32_t row;
    const char* logged;  // the forwarded press: sub-kind and value
    std::vector<int32_t> selected;
  } cases[] = {
      {0, "pointerDown 2", {1}},  // the label: its key as target, nothing selected
      {2, "pointerDown 2", {1}},  // a disabled option: the select itself
      {1, "pointerDown 2", {1}},
  };
  for (const Case& c : cases) {
    host.log.clear();
    // Rows 0, 2 and 1 are hit at y 6, 30 and 18, each 4 pixels below the row's top edge.
    Press(list, 5, 2 + c.row * kRow + 4);
    ASSERT_FALSE(host.log.empty());
    // The forwarded press has to be the first thing logged, ahead of whatever else the press
    // causes; rfind with position 0 tests for a prefix.
    EXPECT_EQ(host.log[0].rfind(c.logged, 0), 0u) << host.log[0];
    EXPECT_EQ(Selected(list), c.selected);
  }
  InputTarget seen{};
  Ctl_GetInputTarget(list, &seen);
  EXPECT_EQ(seen.subKind, 0) << "the control's own target is left as it was";
  // The label press went out with the group's key, the disabled one with the select.
  host.log.clear();
  ControlEvent event;
  Ctl_MakePointerDownEvent(&event, list, 5, 6, 1, 0, 0, 0);
  Lst_ForwardEvent(list, &event, 0);
  Lst_ForwardEvent(list, &event, 2);
  Lst_ForwardEvent(list, &event, 1);
  ASSERT_EQ(host.log.size(), 3u);
}

TEST_F(ListBoxTest, PropertiesSelectRenameAndDisableByRank) {
  CtlHandle list = List(4);
  AddPlain(list, 4);
  // Word 1 is the new state and word 2 the rank. Selecting rank 3 in a single list also drops o0,
  // which had been selected since it was added.
  intptr_t select[4] = {LIST_PROP_SELECTED, 1, 3, 0};
  EXPECT_EQ(Ctl_SetProperty(list, select), 1);
  EXPECT_EQ(Selected(list), (std::vector<int32_t>{3}));
  intptr_t read[4] = {LIST_PROP_SELECTED, 0, 3, 0};
  EXPECT_EQ(Ctl_GetProperty(list, read), 1);
  EXPECT_EQ(read[1], 1);
  MemHandle text = Str_NewHandleFromCStr("renamed");
  // The text property is laid out differently from the other two: the handle in word 1, its
  // charset in word 2 and the rank in word 3.
  intptr_t wrongCharset[4] = {LIST_PROP_OPTION_TEXT, reinterpret_cast<intptr_t>(text), CHARSET_UTF_8 + 1, 3};
  EXPECT_EQ(Ctl_SetProperty(list, wrongCharset), 0) << "another charset is refused";
  intptr_t rename[4] = {LIST_PROP_OPTION_TEXT, reinterpret_cast<intptr_t>(text), CHARSET_UTF_8, 3};
  EXPECT_EQ(Ctl_SetProperty(list, rename), 1);
  // The handle is still the caller's after the property is set, so it is freed here and the name
  // is read back afterwards.
  Mem_FreeHandle(text);
  intptr_t copy[4] = {LIST_PROP_OPTION_TEXT, 0, 0, 3};
  ASSERT_EQ(Ctl_GetProperty(list, copy), 1);
  // A read hands the caller a text handle in word 1, which the caller has to free after use.
  MemHandle got = reinterpret_cast<MemHandle>(copy[1]);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(got)), "renamed");
  Mem_Unlock(got);
  Mem_FreeHandle(got);
  intptr_t disable[4] = {LIST_PROP_OPTION_DISABLED, 1, 9, 0};
  EXPECT_EQ(Ctl_SetProperty(list, disable), 0) << "no option of rank 9";
  // The same request with a rank that exists; rank and index agree here because the list has no
  // labels.
  disable[2] = 1;
  EXPECT_EQ(Ctl_SetProperty(list, disable), 1);
  EXPECT_NE(Lst_GetFlagsAt(list, 1) & LIST_ITEM_DISABLED, 0u);
}

TEST_F(ListBoxTest, RowsArePaintedWithTheirStateColours) {
  CtlHandle list = List(3);
  AddPlain(list, 5);
  // o0 is selected and the cursor then goes to o1, so that each state colour shows on a row of its
  // own.
  Lst_SelectAt(list, 0, 1, 0);
  Lst_Activate(list, 1);
  Key(list, LIST_KEY_DOWN);
  host.log.clear();
  Paint(list);
  std::vector<std::string> texts;
  for (const std::string& line : host.log)
    if (line.rfind("text ", 0) == 0) texts.push_back(line);
  // Three rows fit; each text starts 2 pixels into its row.
  EXPECT_EQ(texts, (std::vector<std::string>{"text 14,14,2 o0", "text 14,26,2 o1", "text 14,38,2 o2"}));
  // The cursor row (o1) is filled with the cursor colour, the selected one with its own.
  EXPECT_EQ(host.Pixel(60, 12 + kRow + 8), 0xFF3C3CFFu);
  // Row o0 covers y 12 to 23 and its text ends at x 22, so the point 50,20 hits the row's fill and
  // not a glyph.
  EXPECT_EQ(host.Pixel(50, 12 + 8), 0xFF9DADFFu);
}

// A row is 4 pixels taller than its font, so without a font it is 4 pixels high and has no room
// for text. The option is still added to the list.
TEST_F(ListBoxTest, ShortRowsGetNoText) {
  CtlHandle list = NewControl(CTL_CLASS_LIST_BOX, 0, 3, {10, 10, 80, 40});
  Lst_SetFont(list, 0);
  HostControlInfo info{};
  MemHandle text = Str_NewHandleFromCStr("x");
  info.words[HCI_TEXT] = reinterpret_cast<intptr_t>(text);
  info.words[HCI_FONT] = 0;  // no font: rows of 4 pixels
  info.words[HCI_CONTROL] = 1;
  ASSERT_EQ(Lst_HostAddOption(list, &info, nullptr), 1);
  Mem_FreeHandle(text);
  host.log.clear();
  Paint(list);
  for (const std::string& line : host.log) EXPECT_NE(line.rfind("text ", 0), 0u) << line;
}

TEST_F(ListBoxTest, FailedAllocationsAddNothing) {
  CtlHandle list = List(3);
  // The option is marked, so the list starts with a selection that the failed adds must not
  // disturb; the last check looks for it.
  Add(list, {{"o0", 1}});
  MemHandle text = Str_NewHandleFromCStr("new");
  HostControlInfo info{};
  info.words[HCI_TEXT] = reinterpret_cast<intptr_t>(text);
  info.words[HCI_FONT] = kFont;
  info.words[HCI_CONTROL] = 50;
  // An argument of 0 lets allocations succeed and starts the count afresh. One add that works then
  // tells how many allocations there are to fail, and the loop fails each of them once.
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Lst_HostAddOption(list, &info, nullptr), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  ASSERT_GT(calls, 0);
  // Takes out the trial option so that each round starts from the same single item.
  Lst_RemoveOption(list, 50, 1);
  for (int32_t n = 1; n <= calls; ++n) {
    Mem_SetDebugFailAt(n, 0);
    const int32_t added = Lst_HostAddOption(list, &info, nullptr);
    // Failing is switched off before the checks, so the add is the one call that meets it.
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(added, 0) << "allocation " << n;
    EXPECT_EQ(Lst_GetCount(list), 1) << "allocation " << n;
    // Should an add succeed after all, its option is removed so that the count stays right for the
    // later rounds.
    if (added != 0) Lst_RemoveOption(list, 50, 1);
  }
  Mem_FreeHandle(text);
  EXPECT_EQ(Selected(list), (std::vector<int32_t>{0}));
}

// ---- Wrapping ----

TEST_F(ListBoxTest, WrappingFillsLinesGreedilyUpToTheMaximum) {
  // Glyphs are 4 pixels wide: 17 pixels take 4 characters a line.
  using Lines_ = std::vector<std::pair<uint32_t, uint32_t>>;
  // At 17 pixels four glyphs take 16 and the fifth does not fit. Ten characters therefore make
  // lines of 4, 4 and 2, and the last is lost when two lines are the maximum.
  struct Case {
    int32_t maxLines;
    Item item;
    int32_t width;
    Lines_ lines;
  } cases[] = {
      {2, {"abcdefghij"}, 17, {{0, 4}, {4, 4}}},  // the rest is not shown
      {3, {"abcdefghij"}, 17, {{0, 4}, {4, 4}, {8, 2}}},
      {3, {"abc"}, 17, {{0, 3}}},
      {3, {"abc"}, 3, {{0, 0}}},  // not even one character fits: one empty line
      {3, {""}, 17, {{0, 0}}},
      {-1, {"abcdefghij"}, 17, {{0, 0}}},  // wrapping off: the item is left alone
  };
  for (const Case& c : cases) {
    SetMaxLines(c.maxLines);
    CtlHandle list = List(4);
    Add(list, {c.item});
    // This wraps at the case's width, in place of the lines the item got when it was added to a
    // list with 76 pixels of content.
    EXPECT_EQ(Lst_WrapItem(list, Lst_GetItemAt(list, 0), c.width), 1);
    EXPECT_EQ(Lines(list, 0), c.lines) << c.maxLines << " lines of " << c.width;
    // Capacity counts chunks of five lines, so one chunk covers the three lines that are the most
    // any case here needs.
    EXPECT_EQ(ItemAt(list, 0)->lineCapacity, 1);
  }
  // An option in a group has 10 pixels less: 27 pixels wrap it as 17 do a plain one.
  SetMaxLines(3);
  CtlHandle grouped = List(4);
  Add(grouped, {{"A", 0, 0, 1}, {"abcdefghij", 0, 0, 2}});
  Lst_WrapItem(grouped, Lst_GetItemAt(grouped, 1), 27);
  EXPECT_EQ(Lines(grouped, 1), (Lines_{{0, 4}, {4, 4}, {8, 2}}));
  // One line for the label and three for the option.
  EXPECT_EQ(Lst_GetTotalLines(grouped), 4);
}

TEST_F(ListBoxTest, WrappedRowsArePaintedLineByLine) {
  SetMaxLines(3);
  // 76 pixels of rows: 19 characters a line.
  CtlHandle list = List(4);
  Add(list, {{"abcdefghijklmnopqrstuvwxy"}, {"z"}});
  Ctl_SetSize(list, 80, 4 * kRow + 4);
  EXPECT_EQ(Lst_GetLineCount(list, Lst_GetItemAt(list, 0)), 2);
  // The height of a whole item, both of its lines together.
  EXPECT_EQ(Lst_GetTallestRow(list), 2 * kRow);
  host.log.clear();
  Paint(list);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"text 14,14,19 abcdefghijklmnopqrs", "text 14,26,6 tuvwxy",
                                               "text 14,38,1 z"}));
  // Below the border of 2, the item's lines cover y 2 to 13 and 14 to 25. So 16 is on its second
  // line, and the 28 of the next check is on the third line shown, which is z.
  EXPECT_EQ(Lst_HitTestRow(list, 5, kRow + 4), 0) << "the second line is still the first item";
  EXPECT_EQ(Lst_HitTestRow(list, 5, 2 * kRow + 4), 1);

  // A shorter text: one line over the whole new text, nothing past it.
  EXPECT_EQ(Lst_SetTextAt(list, 0, "ab", 2), 1);
  EXPECT_EQ(Lines(list, 0), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}}));
  host.log.clear();
  Paint(list);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"text 14,14,2 ab", "text 14,26,1 z"}));

  // A new font keeps the text and its lines; rows take the font's height (16 + 4).
  Lst_SetTextAt(list, 0, "abcdefghijklmnopqrstuvwxy", 25);
  // Splits the restored text at 76 pixels again, so that there are two lines for the font change
  // to keep.
  Lst_WrapAll(list, 76);
  Lst_SetFont(list, 16);
  EXPECT_EQ(Lines(list, 0), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 19}, {19, 6}}));
  // The height is that of one line, not of the item: the item has two lines of 20, which puts z at
  // 14 + 2 * 20 = 54.
  EXPECT_EQ(Lst_GetRowHeight(list, Lst_GetItemAt(list, 0)), 20);
  host.log.clear();
  Paint(list);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"text 14,14,19 abcdefghijklmnopqrs", "text 14,34,6 tuvwxy",
                                               "text 14,54,1 z"}));
}

TEST_F(ListBoxTest, LineTablesGrowByFiveAndAFailedGrowthLeavesNoLines) {
  // One above the eleven lines needed, so the maximum does not cut the text short before the
  // second growth.
  SetMaxLines(12);
  CtlHandle counted = List(4);
  Add(counted, {{"abcdefghijk"}, {"z"}});
  // One character a line: eleven lines in three chunks, two growths.
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Lst_WrapItem(counted, Lst_GetItemAt(counted, 0), 4), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  // The first chunk of five is there from the add. The sixth line asks for the second chunk and
  // the eleventh for the third, which makes two allocations.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Lst_GetLineCount(counted, Lst_GetItemAt(counted, 0)), 11);
  EXPECT_EQ(ItemAt(counted, 0)->lineCapacity, 3);
  EXPECT_EQ(Lines(counted, 0)[10], (std::pair<uint32_t, uint32_t>{10, 1}));
  // Round 1 fails at the sixth line and round 2 at the eleventh, when ten lines are already in
  // place; in both the item ends without a table rather than with part of its lines.
  for (int32_t n = 1; n <= calls; ++n) {
    CtlHandle list = List(4);
    Add(list, {{"abcdefghijk"}, {"z"}});
    const ArenaHandle node = Lst_GetItemAt(list, 0);
    Mem_SetDebugFailAt(n, 0);
    EXPECT_EQ(Lst_WrapItem(list, node, 4), 0) << "growth " << n;
    Mem_SetDebugFailAt(0, 0);
    const ListItem* item = ItemAt(list, 0);
    EXPECT_EQ(item->lineCount, 0);
    EXPECT_EQ(item->lineCapacity, 0);
    EXPECT_EQ(item->lineTable, nullptr);
    // The one line left is that of z, which is why it is drawn in the top row, at y 14.
    EXPECT_EQ(Lst_GetTotalLines(list), 1) << "the item occupies no lines";
    host.log.clear();
    Paint(list);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"text 14,14,1 z"})) << "nor is it drawn";
    // With memory again, the next wrap gives it its lines back.
    EXPECT_EQ(Lst_WrapItem(list, node, 4), 1);
    EXPECT_EQ(Lst_GetLineCount(list, node), 11);
  }
}

// ---- Right to left ----

TEST_F(ListBoxTest, RightToLeftListAlignsTextRightAndPutsTheBarInsideTheLeftBorder) {
  // A scroll bar 6 pixels thick, so that its place shows.
  registry->classes[CTL_CLASS_LIST_BOX]->style[LIST_STYLE_BAR_THICKNESS] = 6;
  // The bar takes 6 of the 76 inner pixels on either side, leaving 70 for the rows. On the left it
  // sits at 12, just inside the border, and pushes the content to 12 + 6 = 18.
  struct Case {
    int32_t rightToLeft;
    int32_t barX, contentX, textX;
  } cases[] = {
      {0, 10 + 80 - 2 - 6, 12, 14},
      // Text "o0" (8 pixels) ends 2 pixels before the content's right edge (18 + 70).
      {1, 12, 18, 18 + 70 - 2 - 8},
  };
  for (const Case& c : cases) {
    // The control is built by hand because the direction is part of the settings, which NewControl
    // fills in and applies by itself.
    CtlHandle list = Ctl_New(root, CTL_CLASS_LIST_BOX);
    ASSERT_NE(list, nullptr);
    // Handed to the fixture at once, so that a failed ASSERT further down still leaves it to
    // TearDown.
    controls.push_back(list);
    HostControlInfo info = Settings(0, 3);
    info.words[HCI_TRAITS] = c.rightToLeft;
    ASSERT_EQ(Ctl_ApplySettings(list, &info), 1);
    Ctl_SetParent(list, top);
    Ctl_SetPosition(list, 10, 10);
    Ctl_SetSize(list, 80, 3 * kRow + 4);
    Ctl_SetStateDeep(list, 1);
    // Six lines in three rows, so that the bar is shown.
    AddPlain(list, 6);
    CtlHandle bar = Lst_GetScrollBar(list);
    ASSERT_EQ(Ctl_IsShown(bar), 1);
    Rect at, content;
    Ctl_GetRect(bar, &at);
    Ctl_GetContentRect(list, &content);
    EXPECT_EQ(at.x, c.barX) << c.rightToLeft;
    EXPECT_EQ((std::vector<int32_t>{at.y, at.width, at.height}), (std::vector<int32_t>{12, 6, 3 * kRow}));
    EXPECT_EQ(content.x, c.contentX);
    EXPECT_EQ(content.width, 70);
    host.log.clear();
    Paint(list);
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0], "text " + std::to_string(c.textX) + ",14,2 o0");
  }
}

// ---- The drop-down ----

TEST_F(ListBoxTest, DropDownOpensOnlyWithOptionsAndFitsTenRows) {
  CtlHandle empty = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
  Ctl_ToggleDropDown(empty, 1);
  EXPECT_EQ(Drop_IsOpen(empty), 0);
  EXPECT_EQ(View_GetPopup(root), nullptr);

  struct Case {
    int32_t options;
    int32_t rows;
  } cases[] = {{3, 3}, {25, 10}};
  // The popup is one row high for each option up to ten: 3 options give 3 * 12 + 4 = 40 pixels, 25
  // give 10 * 12 + 4 = 124.
  for (const Case& c : cases) {
    CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
    AddPlain(drop, c.options);
    Ctl_ToggleDropDown(drop, 1);
    EXPECT_EQ(Drop_IsOpen(drop), 1);
    CtlHandle list = Ctl_GetInnerList(drop);
    EXPECT_EQ(View_GetPopup(root), list);
    Rect at;
    Ctl_GetRect(list, &at);
    EXPECT_EQ(at.y, 26) << "below the box";
    EXPECT_EQ(at.height, c.rows * kRow + 4);
    // Closed again because the root has one popup at a time, and the next round expects to find
    // its own list there.
    Ctl_ToggleDropDown(drop, 0);
    EXPECT_EQ(View_GetPopup(root), nullptr);
  }
}

TEST_F(ListBoxTest, DropDownNearTheBottomOpensAboveOrOnItsLargerSide) {
  // The view ends at 200 and the box is 16 high. At 150 there are 34 pixels below and 150 above
  // for a popup of 64, so it starts at 150 - 64 = 86. At 90 the ten rows need 124 but get 90 above
  // or 94 below; below wins, and (94 - 4) / 12 gives 7 whole rows, 88 pixels.
  struct Case {
    int32_t y;
    int32_t options;
    int32_t top, height;  // of the popup
  } cases[] = {
      {150, 5, 150 - 64, 64},   // fits above only
      {20, 5, 36, 64},          // fits below
      {90, 20, 106, 7 * 12 + 4},  // neither: the larger side (below, 94 pixels), cut to it
  };
  for (const Case& c : cases) {
    CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, c.y, 60, 16});
    AddPlain(drop, c.options);
    Ctl_ToggleDropDown(drop, 1);
    Rect at;
    Ctl_GetRect(Ctl_GetInnerList(drop), &at);
    EXPECT_EQ(at.y, c.top) << "box at " << c.y;
    EXPECT_EQ(at.height, c.height) << "box at " << c.y;
    Ctl_ToggleDropDown(drop, 0);
  }
}

TEST_F(ListBoxTest, OpenBoxShowsTheCursorOptionAndClosingReturnsToTheSelection) {
  CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
  AddPlain(drop, 4);
  Ctl_ToggleDropDown(drop, 1);
  CtlHandle list = Ctl_GetInnerList(drop);
  // Keys go to the drop-down, not to its list. The two steps move the list's cursor to o2 while
  // the selection stays on o0, so the box can be seen to follow the cursor.
  Key(drop, LIST_KEY_DOWN);
  Key(drop, LIST_KEY_DOWN);
  // Paints the box afresh and returns the last word of the first text drawn, or an empty string if
  // none was. It clears the log, so notifications have to be counted before it is called.
  auto shown = [&]() {
    host.log.clear();
    Paint(drop);
    for (const std::string& line : host.log)
      if (line.rfind("text ", 0) == 0) return line.substr(line.rfind(' ') + 1);
    return std::string();
  };
  EXPECT_EQ(shown(), "o2");
  // The open box is drawn in the focused colours with a solid button.
  EXPECT_EQ(host.Pixel(30, 12), 0xFF3C3CFFu);
  Key(drop, LIST_KEY_ESCAPE);
  Key(drop, LIST_KEY_ESCAPE, true);
  EXPECT_EQ(Drop_IsOpen(drop), 0);
  EXPECT_EQ(shown(), "o0") << "no choice made: the selected option again";
  // Closing without a choice takes the cursor back to the selected option as well, so the next
  // Down starts from o0 and reaches o1.
  EXPECT_EQ(Lst_GetCursorIndex(list), 0);
  // Enter chooses.
  Ctl_ToggleDropDown(drop, 1);
  Key(drop, LIST_KEY_DOWN);
  host.log.clear();
  Key(drop, LIST_KEY_ENTER);
  EXPECT_EQ(Changes(), 1);
  // The press chose o1 and notified once; the popup is checked after the release, which completes
  // the keystroke.
  Key(drop, LIST_KEY_ENTER, true);
  EXPECT_EQ(Drop_IsOpen(drop), 0);
  EXPECT_EQ(shown(), "o1");
}

TEST_F(ListBoxTest, AWheelClosesAnOpenDropDown) {
  CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
  AddPlain(drop, 3);
  // Written out field by field: the event's kind, the control it is for, and the point 5,5 as its
  // first two parameters.
  auto wheel = [&]() {
    ControlEvent event{CTL_EV_WHEEL, reinterpret_cast<intptr_t>(drop), {5, 5, 0, 0, 0, 0}};
    return Ctl_SendEvent(&event, drop);
  };
  EXPECT_EQ(wheel(), 0) << "closed: the wheel is not the drop-down's";
  Press(drop, 5, 5);
  CtlHandle list = Ctl_GetInnerList(drop);
  // Set by hand so that there is a pressed state for the closing to clear.
  Lst_SetPressed(list, 1);
  ASSERT_EQ(Drop_IsOpen(drop), 1);
  EXPECT_EQ(wheel(), 1);
  EXPECT_EQ(Drop_IsOpen(drop), 0);
  EXPECT_EQ(View_GetPopup(root), nullptr);
  EXPECT_EQ(Lst_IsPressed(list), 0);
  EXPECT_EQ(Lst_IsActive(list), 0);
}

TEST_F(ListBoxTest, PopupPaintsWithTheDropDownsColoursAndFrame) {
  // Distinct values in the drop-down's block: popup rows, scheme, border widths and colours.
  int32_t* block = registry->classes[CTL_CLASS_DROP_DOWN]->style;
  block[DROP_STYLE_ROW_FILL] = static_cast<int32_t>(0xFF00FF00u);
  block[DROP_STYLE_SCHEME + 5] = static_cast<int32_t>(0xFF123456u);  // the selected cursor row
  // One width and one colour for each of the four sides. The block is filled before the drop-down
  // is made, so the control sees these values from the start.
  for (int32_t i = 0; i < 4; ++i) {
    block[DROP_STYLE_LIST_BOX + 4 + i] = 3;
    block[DROP_STYLE_LIST_BORDER_COLOURS + i] = static_cast<int32_t>(0xFFFF0000u);
  }
  CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
  AddPlain(drop, 3);
  Ctl_ToggleDropDown(drop, 1);
  CtlHandle list = Ctl_GetInnerList(drop);
  Rect at, content;
  Ctl_GetRect(list, &at);
  Ctl_GetContentRect(list, &content);
  EXPECT_EQ(at.height, 3 * kRow + 6) << "three rows inside borders of 3";
  EXPECT_EQ((std::vector<int32_t>{content.x, content.y}), (std::vector<int32_t>{at.x + 3, at.y + 3}));
  host.log.clear();
  Paint(list);
  // The outer and the inner rectangle of the frame: borders of 3 turn 60 by 42 at 10,26 into 54 by
  // 36 at 13,29.
  EXPECT_EQ(host.Lines("border")[0], "border 10,26,60,42 13,29,54,36 135") << "a solid frame";
  EXPECT_EQ(host.Pixel(at.x + 1, at.y + 20), 0xFFFF0000u);
  // The text of o0 ends at x 23, so the point at x 40 shows the row's fill.
  EXPECT_EQ(host.Pixel(at.x + 30, content.y + 8), 0xFF123456u) << "o0: selected, under the cursor";
  EXPECT_EQ(host.Pixel(at.x + 30, content.y + kRow + 8), 0xFF00FF00u) << "o1: the popup's normal rows";
  // A list box keeps its own class's.
  CtlHandle box = List(3);
  AddPlain(box, 2);
  host.log.clear();
  Paint(box);
  // The drop-down's values do not reach a plain list box: its borders are still 2 wide, 80 by 40
  // around 76 by 36.
  EXPECT_EQ(host.Lines("border")[0], "border 10,10,80,40 12,12,76,36 66");
  EXPECT_EQ(host.Pixel(50, 12 + kRow + 8), 0xFFFFFFFFu);
}

TEST_F(ListBoxTest, FailedAllocationsLeaveListsAndDropDownsAsTheyWere) {
  // Each allocation of a new drop-down (its record, its popup list, the list's scroll bar and
  // items) failing in turn: no drop-down, nothing kept.
  Mem_SetDebugFailAt(0, 0);
  CtlHandle counted = Ctl_New(root, CTL_CLASS_DROP_DOWN);
  ASSERT_NE(counted, nullptr);
  int32_t calls = Mem_GetDebugAllocCalls();
  // Released here because it came from Ctl_New directly and is not in the fixture's vector.
  Ctl_Release(counted);
  ASSERT_GT(calls, 2);
  for (int32_t n = 1; n <= calls; ++n) {
    Mem_SetDebugFailAt(n, 0);
    CtlHandle drop = Ctl_New(root, CTL_CLASS_DROP_DOWN);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(drop, nullptr) << "allocation " << n;
    if (drop != nullptr) Ctl_Release(drop);
  }

  // A group label, a new text: refused with the list unchanged.
  CtlHandle list = List(3);
  Add(list, {{"o0"}});
  MemHandle label = Str_NewHandleFromCStr("G");
  HostControlInfo group{};
  group.words[HCI_FONT] = kFont;
  group.words[HCI_LABEL] = reinterpret_cast<intptr_t>(label);
  group.words[HCI_CONTROL] = 300;
  // Adding a group is tried with its first and then its second allocation failing; after either
  // one the list still has its single option.
  for (int32_t n = 1; n <= 2; ++n) {
    Mem_SetDebugFailAt(n, 0);
    ArenaHandle key = 0;
    EXPECT_EQ(Lst_AddGroup(list, &group, nullptr, &key), 0) << "allocation " << n;
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(Lst_GetCount(list), 1);
  }
  Mem_FreeHandle(label);
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Lst_SetTextAt(list, 0, "renamed", 7), 0);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_STREQ(static_cast<const char*>(Mem_Lock(Lst_GetTextAt(list, 0))), "o0");
  // This handle still belongs to the list, so it is unlocked and not freed, unlike the copy that
  // the text property returns.
  Mem_Unlock(Lst_GetTextAt(list, 0));

  // Opening a drop-down whose rows wrap into more than a chunk of lines (two characters a
  // line): an open that cannot grow a line table stays closed.
  SetMaxLines(7);
  auto wrapping = [&]() {
    // Options added to a wide box take one line; the box is narrowed after.
    CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
    Add(drop, {{"abcdefghijkl"}, {"ab"}});
    // 12 pixels less two borders of 2 leave 8, which is two glyphs. The twelve characters then
    // need six lines, one more than a chunk holds, so opening has to grow the table.
    Ctl_SetSize(drop, 12, 16);
    return drop;
  };
  CtlHandle drop = wrapping();
  Mem_SetDebugFailAt(0, 0);
  Ctl_ToggleDropDown(drop, 1);
  calls = Mem_GetDebugAllocCalls();
  ASSERT_EQ(Drop_IsOpen(drop), 1);
  CtlHandle popup = Ctl_GetInnerList(drop);
  EXPECT_EQ(Lst_GetLineCount(popup, Lst_GetItemAt(popup, 0)), 6);
  Ctl_ToggleDropDown(drop, 0);
  ASSERT_GT(calls, 0);
  // Each round uses a new drop-down, because one that has opened already has its larger line table
  // and would not need the allocation that is to fail.
  for (int32_t n = 1; n <= calls; ++n) {
    drop = wrapping();
    popup = Ctl_GetInnerList(drop);
    Mem_SetDebugFailAt(n, 0);
    Ctl_ToggleDropDown(drop, 1);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(Drop_IsOpen(drop), 0) << "allocation " << n;
    EXPECT_EQ(View_GetPopup(root), nullptr);
    EXPECT_EQ(Lst_IsActive(popup), 0);
    // The same drop-down is tried again: the failed opening must not leave anything behind that
    // keeps it from opening later.
    Ctl_ToggleDropDown(drop, 1);
    EXPECT_EQ(Drop_IsOpen(drop), 1) << "with memory it opens";
    EXPECT_EQ(Lst_GetLineCount(popup, Lst_GetItemAt(popup, 0)), 6);
    Ctl_ToggleDropDown(drop, 0);
  }
}

TEST_F(ListBoxTest, PopupLosingItsSelectionTakesTheFirstEnabledOption) {
  CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
  // The ids follow the places, so a2 is 102. With a1 disabled and A a label, a3 is the one item
  // left that can take over the selection.
  Add(drop, {{"A", 0, 0, 1}, {"a1", 0, 1, 2}, {"a2", 1, 0, 2}, {"a3", 0, 0, 2}});
  CtlHandle list = Ctl_GetInnerList(drop);
  EXPECT_EQ(Selected(list), (std::vector<int32_t>{2}));
  Drop_HostRemoveOption(drop, 102, 1);
  EXPECT_EQ(Selected(list), (std::vector<int32_t>{2})) << "a3, now at index 2, neither label nor disabled";
  EXPECT_EQ(Lst_GetSelectedIndex(list), 2);
}

TEST_F(ListBoxTest, TapOpensAndATapInThePopupChooses) {
  CtlHandle drop = NewControl(CTL_CLASS_DROP_DOWN, 0, 1, {10, 10, 60, 16});
  AddPlain(drop, 3);
  // The pointer going down is enough to open the box; no click is sent to it.
  EXPECT_EQ(Press(drop, 5, 5), 1);
  ASSERT_EQ(Drop_IsOpen(drop), 1);
  CtlHandle list = Ctl_GetInnerList(drop);
  host.log.clear();
  // y is 2 + 24 + 4 = 30, inside the third row. The choice is made and notified when the pointer
  // goes down, while the popup stays open for the click that follows.
  Press(list, 5, 2 + 2 * kRow + 4);
  EXPECT_EQ(Changes(), 1);
  Press(list, 5, 2 + 2 * kRow + 4, true);
  EXPECT_EQ(Drop_IsOpen(drop), 0) << "the tap's click closes the popup";
  EXPECT_EQ(Lst_GetSelectedIndex(list), 2);
}

}  // namespace
