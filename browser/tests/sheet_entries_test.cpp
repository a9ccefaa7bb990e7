// Style-sheet entries over real frames and loads: the title and alternate policy, delivery in
// cascade order when sheets arrive out of order, import loops, the step's budget and media changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/sheet_entries.h"
#include "browser/tests/frames_fixture.h"

namespace {

class SheetEntriesTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    WindowRecord* window = NewWindow();
    frame_ = window->topFrame;
    url_ = Atom_InternCStr("http://page.test/");
    frame_->currentLoad = Fake_OpenLoad(browser(), url_);
    store_ = frame_->itemStore;
    ASSERT_EQ(Sub_OpenStore(store_, 0), 1);
    Mem_SetDebugMoveAll(1);  // every block moves at every allocation
  }
  void TearDown() override {
    Mem_SetDebugMoveAll(0);
    Sub_ResetStore(store_, 0);
    Req_FreeHandle(frame_->currentLoad);
    frame_->currentLoad = nullptr;
    Atom_Release(url_);
    for (Atom atom : atoms_) Atom_Release(atom);
    FramesTest::TearDown();
  }
  Atom A(const std::string& text) {
    atoms_.push_back(Atom_Intern(text.data(), static_cast<int32_t>(text.size()), 0));
    return atoms_.back();
  }
  ArenaHandle Link(const std::string& url, Atom title = nullptr, int32_t flags = SHEET_KIND_LINK, uint32_t media = 1) {
    ArenaHandle entry = 0;
    EXPECT_EQ(Sub_AddSheetEntry(store_, ++element_, A(url), media, title, flags, -2, &entry), 0);
    return entry;
  }
  LoadHandle* LoadOf(ArenaHandle entry) {
    SubresourceItem* item = Sub_GetResource(store_, Sub_GetSheetEntry(store_, entry)->record);
    return item != nullptr ? item->load : nullptr;
  }
  int32_t State(ArenaHandle entry) { return Sub_GetSheetEntry(store_, entry)->state; }
  bool Enabled(ArenaHandle entry) { return (Sub_GetSheetEntry(store_, entry)->flags & SHEET_ENABLED) != 0; }

  FrameRecord* frame_ = nullptr;
  DocItemStore* store_ = nullptr;
  Atom url_ = nullptr;
  intptr_t element_ = 0x100;
  std::vector<Atom> atoms_;
};

TEST_F(SheetEntriesTest, PolicyByTitleAndAlternate) {
  struct Case {
    int32_t policy;
    // untitled link, preferred link, other link, alternate untitled, alternate titled, untitled style
    std::vector<bool> enabled;
  } cases[] = {
      {195, {true, true, false, false, false, true}},
      {0x1FF, {true, true, true, true, true, true}},
      {0, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    frame_->loadPolicy = c.policy;
    if (frame_->preferredTitle != nullptr) Atom_Release(frame_->preferredTitle);
    frame_->preferredTitle = nullptr;
    Atom main = A("main");
    Atom other = A("other");
    std::vector<ArenaHandle> entries;
    entries.push_back(Link("http://page.test/a.css"));
    entries.push_back(Link("http://page.test/b.css", main));  // the first titled link: preferred
    entries.push_back(Link("http://page.test/c.css", other));
    entries.push_back(Link("http://page.test/d.css", nullptr, SHEET_KIND_LINK | SHEET_ALTERNATE));
    entries.push_back(Link("http://page.test/e.css", other, SHEET_KIND_LINK | SHEET_ALTERNATE));
    ArenaHandle style = 0;
    ASSERT_EQ(Sub_AddStyleElementSheet(store_, ++element_, 1, nullptr, 0, &style), 0);
    entries.push_back(style);
    std::vector<bool> got;
    for (ArenaHandle e : entries) got.push_back(Enabled(e));
    EXPECT_EQ(got, c.enabled) << c.policy;
    // Enabled links wait to be fetched; a style element's text is ready at once.
    EXPECT_EQ(State(entries[0]), c.enabled[0] ? SHEET_TO_FETCH : SHEET_IDLE);
    EXPECT_EQ(State(style), c.enabled[5] ? SHEET_FETCHING : SHEET_IDLE);
  }
  // The host's selected title wins over the default preferred one.
  frame_->loadPolicy = 195;
  frame_->selectedTitle = Atom_Retain(A("other"));
  EXPECT_FALSE(Enabled(Link("http://page.test/f.css", A("main"))));
  EXPECT_TRUE(Enabled(Link("http://page.test/g.css", A("other"))));
  Atom_Release(frame_->selectedTitle);
  frame_->selectedTitle = nullptr;
  if (frame_->preferredTitle != nullptr) Atom_Release(frame_->preferredTitle);
  frame_->preferredTitle = nullptr;
}

// The second sheet arrives first: nothing is delivered past the first until it arrives, then both
// reach their final delivery in order.
TEST_F(SheetEntriesTest, CascadeOrderWhenSheetsArriveOutOfOrder) {
  const ArenaHandle first = Link("http://page.test/first.css");
  const ArenaHandle second = Link("http://page.test/second.css");
  EXPECT_EQ(Sub_StepSheets(store_), 0);
  ASSERT_EQ(State(first), SHEET_FETCHING);
  ASSERT_EQ(State(second), SHEET_FETCHING);
  Fake_Arrive(LoadOf(second), 21, "b{color:red}");
  EXPECT_EQ(Sub_StepSheets(store_), 0);
  EXPECT_EQ(State(first), SHEET_FETCHING);
  EXPECT_EQ(State(second), SHEET_FETCHING);  // ready, but waits for the first
  EXPECT_EQ(Sub_SheetsPending(store_, 0), -3);
  Fake_Arrive(LoadOf(first), 21, "a{color:blue}");
  EXPECT_EQ(Sub_StepSheets(store_), 1);
  EXPECT_EQ(State(first), SHEET_FINAL_DONE);
  EXPECT_EQ(State(second), SHEET_FINAL_DONE);
  EXPECT_EQ(Sub_SheetsPending(store_, 0), 0);
  EXPECT_NE(store_->sheetFlags & SHEETS_CHANGED, 0);
}

TEST_F(SheetEntriesTest, ImportLoopsAreRefused) {
  const ArenaHandle top = Link("http://page.test/a.css");
  ArenaHandle child = 0, grandchild = 0, loop = 0;
  ASSERT_EQ(Sub_AddImportedSheet(store_, 0, top, A("http://page.test/b.css"), 1, 0, &child), 0);
  EXPECT_EQ(Sub_GetSheetEntry(store_, child)->flags & SHEET_KIND_MASK, SHEET_KIND_IMPORT);
  EXPECT_TRUE(Enabled(child));
  EXPECT_EQ(Sub_AddImportedSheet(store_, 0, child, A("http://page.test/b.css"), 1, 0, &loop), -8);
  EXPECT_EQ(Sub_AddImportedSheet(store_, 0, child, A("http://page.test/a.css"), 1, 0, &loop), -8);
  EXPECT_EQ(loop, 0u);
  ASSERT_EQ(Sub_AddImportedSheet(store_, 0, child, A("http://page.test/c.css"), 1, 0, &grandchild), 0);
  // The same position again reuses the idle import.
  Sub_EvaluateSheetEntry(store_, grandchild, 0);
  ArenaHandle again = 0;
  ASSERT_EQ(Sub_AddImportedSheet(store_, 0, child, A("http://page.test/d.css"), 1, 0, &again), 0);
  EXPECT_EQ(again, grandchild);
}

// Budget 0 ends the step after one delivery, a negative budget never; the result is the same.
TEST_F(SheetEntriesTest, BudgetZeroAndNegative) {
  for (int32_t budget : {0, -1}) {
    std::vector<ArenaHandle> sheets;
    for (int32_t i = 0; i < 3; ++i) sheets.push_back(Link("http://page.test/s" + std::to_string(budget) + std::to_string(i) + ".css"));
    int32_t parsed = 0;
    Sub_StepStyleSheets(store_, budget, &parsed, nullptr);
    for (ArenaHandle s : sheets) Fake_Arrive(LoadOf(s), 21, "p{margin:0}");
    int32_t steps = 0;
    while (Sub_StepStyleSheets(store_, budget, &parsed, nullptr) == -2 && steps < 20) ++steps;
    EXPECT_EQ(steps, budget == 0 ? 6 : 0) << budget;  // three first and three final deliveries
    for (ArenaHandle s : sheets) EXPECT_EQ(State(s), SHEET_FINAL_DONE) << budget;
  }
}

// Out of memory at any allocation of a delivery: the step answers 3 and the sheet ends idle, with
// nothing of the delivery left behind (the fixture checks the heap at the end).
TEST_F(SheetEntriesTest, DeliveriesFailCleanlyWhenMemoryRunsOut) {
  auto ready = [&](int32_t n) {
    const ArenaHandle sheet = Link("http://page.test/m" + std::to_string(n) + ".css");
    EXPECT_EQ(Sub_StepSheets(store_), 0);
    Fake_Arrive(LoadOf(sheet), 21, "p{margin:0} a{color:red}");
    return sheet;
  };
  ArenaHandle sheet = ready(0);
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(Sub_StepSheets(store_), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(State(sheet), SHEET_FINAL_DONE);
  for (int32_t n = 1; n <= calls; ++n) {
    sheet = ready(n);
    Mem_SetDebugFailAt(n, 0);
    const int32_t answer = Sub_StepSheets(store_);
    Mem_SetDebugFailAt(0, 0);
    if (answer == 3) {
      EXPECT_EQ(State(sheet), SHEET_IDLE) << n;
    }
    Sub_WithdrawSheet(store_, sheet);
    for (int32_t steps = 0; steps < 10 && Sub_StepSheets(store_) == 0; ++steps) {
    }
  }
}

// The frame's media change: the sheets start again (once) when an enabled sheet, its imports'
// media folded in, comes in or goes out with the new media; not when every sheet stays on its side
// or the store keeps its media. The parser takes the media in use either way.
TEST_F(SheetEntriesTest, MediaChangesRestartTheSheetsWhenASheetChangesSide) {
  constexpr uint32_t SCREEN = 1u << 7, PRINT = 1u << 5, TV = 1u << 9;
  const ArenaHandle all = Link("http://page.test/all.css");
  const ArenaHandle print = Link("http://page.test/print.css", nullptr, SHEET_KIND_LINK, PRINT);
  EXPECT_EQ(Sub_StepSheets(store_), 0);
  EXPECT_EQ(State(print), SHEET_IDLE);
  Fake_Arrive(LoadOf(all), 21, "p{margin:0}");
  EXPECT_EQ(Sub_StepSheets(store_), 1);
  const struct {
    uint32_t to;
    bool fixed;
    bool restarted;
    int32_t printState;
  } cases[] = {
      {TV, false, false, SHEET_IDLE},       // no sheet is for screen or tv alone
      {PRINT, true, false, SHEET_IDLE},     // the store keeps its media
      {PRINT, false, true, SHEET_FETCHING}, // the print sheet comes in
      {PRINT, false, false, SHEET_FETCHING},// the same media again
      {SCREEN, false, true, SHEET_IDLE},    // and goes out
  };
  uint32_t inUse = SCREEN;
  for (const auto& c : cases) {
    store_->sheetFlags &= ~SHEETS_MOVED;
    if (c.fixed) store_->flags |= ITEM_STORE_MEDIA_FIXED;
    Sub_SetFrameMedia(frame_, c.to);
    EXPECT_EQ(static_cast<uint32_t>(frame_->settings.words[SET_MEDIA_TYPE]), c.to);
    Sub_StepSheets(store_);
    store_->flags &= ~ITEM_STORE_MEDIA_FIXED;
    if (!c.fixed) inUse = c.to;
    EXPECT_EQ((store_->sheetFlags & SHEETS_MOVED) != 0, c.restarted) << c.to;
    EXPECT_EQ(store_->mediaInUse, inUse) << c.to;
    EXPECT_EQ(static_cast<StoreStyleDoc*>(store_->styleDoc)->doc.mediaTypes, inUse) << c.to;
    EXPECT_EQ(State(print), c.printState) << c.to;
  }
  // An import's media fold with its sheet's: all media take the sheet's, others narrow them.
  ArenaHandle inherits = 0, narrows = 0;
  ASSERT_EQ(Sub_AddImportedSheet(store_, 1, print, A("http://page.test/any.css"), 1, 0, &inherits), 0);
  ASSERT_EQ(Sub_AddImportedSheet(store_, 2, print, A("http://page.test/screen.css"), SCREEN, 0, &narrows), 0);
  EXPECT_EQ(Sub_SheetMedia(store_, inherits, 1), PRINT);
  EXPECT_EQ(Sub_SheetMedia(store_, narrows, 1), 0u);
  EXPECT_EQ(Sub_SheetMedia(store_, all, 1), 1u);
}

}  // namespace

namespace {

// Entries compared by their words; a parent's idle child at the same place is used again (a link
// only with the same element), otherwise a new child goes to the end.
TEST_F(SheetEntriesTest, EqualEntriesAndChildrenUsedAgain) {
  Atom title = A("main");
  const ArenaHandle link = Link("http://page.test/a.css", title);
  const intptr_t element = element_;
  const Atom url = Sub_GetSheetEntry(store_, link)->url;
  struct Case {
    intptr_t element;
    Atom url;
    uint32_t media;
    Atom title;
    int32_t flags;
    int32_t equal;
  } cases[] = {
      {element, url, 1, title, SHEET_KIND_LINK, 1},
      {element, url, 1, title, SHEET_KIND_LINK | SHEET_ALTERNATE, 0},
      {element + 1, url, 1, title, SHEET_KIND_LINK, 0},
      {element, A("http://page.test/b.css"), 1, title, SHEET_KIND_LINK, 0},
      {element, url, 2, title, SHEET_KIND_LINK, 0},
      {element, url, 1, nullptr, SHEET_KIND_LINK, 0},
  };
  // The enabled and seen bits do not count.
  Sub_GetSheetEntry(store_, link)->flags |= SHEET_SEEN;
  for (const Case& c : cases)
    EXPECT_EQ(Sub_SheetEntryEquals(store_, link, c.element, c.url, c.media, c.title, c.flags), c.equal);

  const ArenaHandle first = Sub_AddChildSheet(store_, link, 7, A("http://page.test/c.css"), 1, nullptr, SHEET_KIND_LINK, -2);
  const ArenaHandle second = Sub_AddChildSheet(store_, link, 8, A("http://page.test/d.css"), 1, nullptr, SHEET_KIND_LINK, -2);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, first);
  Sub_EvaluateSheetEntry(store_, first, 0);
  // The idle child at element 7 is given the new address and moves to the end.
  const ArenaHandle again = Sub_AddChildSheet(store_, link, 7, A("http://page.test/e.css"), 1, nullptr, SHEET_KIND_LINK, -2);
  EXPECT_EQ(again, first);
  EXPECT_EQ(Sub_GetSheetEntry(store_, again)->url, A("http://page.test/e.css"));
  EXPECT_EQ(Tree_LastChild(&store_->tree, link), first);
  // Without an element nothing is the same place.
  Sub_EvaluateSheetEntry(store_, first, 0);
  const ArenaHandle none = Sub_AddChildSheet(store_, link, 0, A("http://page.test/f.css"), 1, nullptr, SHEET_KIND_LINK, -2);
  const ArenaHandle other = Sub_AddChildSheet(store_, link, 0, A("http://page.test/f.css"), 1, nullptr, SHEET_KIND_LINK, -2);
  EXPECT_NE(none, other);
  EXPECT_EQ(Sub_SheetEntryPending(store_, other), Sub_SheetPending(store_, other));
}

// The parser's media: all media match whatever the parser was chosen for.
TEST_F(SheetEntriesTest, TheRuleStoreAnswersForItsMedia) {
  ASSERT_NE(store_->sheetParser, nullptr);
  EXPECT_EQ(Sub_MatchesMedia(store_, 1), Css_MatchesMedia(store_->sheetParser, 1));
  EXPECT_EQ(Sub_MatchesMedia(store_, 1), 1);
  // An empty matched list copies nothing and succeeds.
  EXPECT_EQ(Sub_ApplyMatchedRules(store_, nullptr, 0, 0), 1);
  EXPECT_EQ(Sub_ApplyMatchedRulesEx(store_, nullptr, 0, 0, 0, 3), 1);
}

}  // namespace
