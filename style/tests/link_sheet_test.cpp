// Link elements' sheets: the values read from their attributes, the sheet records that follow a
// change, their places in the active list, owners moving out of the document and back, and the
// hide-all rule of a queued sheet restyle (over a recording sheet list).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/html/doc_edit.h"
#include "markup/tree/doc_attr.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_link_sheets.h"
#include "style/tests/record_fixture.h"

namespace records {
namespace {

struct FakeSheet {
  ArenaHandle owner;
  std::string url, title;
  uint32_t media, flags;
  int32_t charset;
};
struct SheetLists {
  std::vector<FakeSheet> records;   // record r is records[r - 1]
  std::vector<ArenaHandle> active;  // in list order
  std::vector<ArenaHandle> inactive;
  int32_t changed = 0, reparsed = 0;
};
SheetLists& S() {
  static SheetLists lists;
  return lists;
}
void Erase(std::vector<ArenaHandle>& list, ArenaHandle r) {
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i] == r) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

const HdocSheetOps& RecordingSheets() {
  static const HdocSheetOps ops = {
      .firstActive = [](FrameRecord*) -> ArenaHandle { return S().active.empty() ? 0 : S().active[0]; },
      .nextActive =
          [](FrameRecord*, ArenaHandle r) -> ArenaHandle {
            const auto& a = S().active;
            for (size_t i = 0; i + 1 < a.size(); i++) {
              if (a[i] == r) return a[i + 1];
            }
            return 0;
          },
      .owner =
          [](FrameRecord*, ArenaHandle r) -> ArenaHandle {
            for (ArenaHandle a : S().active) {
              if (a == r) return S().records[r - 1].owner;
            }
            return 0;
          },
      .sameSheet =
          [](FrameRecord*, ArenaHandle r, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags) {
            const FakeSheet& s = S().records[r - 1];
            return s.owner == owner && s.url == AtomString(url) && s.media == media && s.title == AtomString(title) &&
                           (s.flags & 0xcf) == (flags & 0xcf)
                       ? 1
                       : 0;
          },
      .addSheet =
          [](FrameRecord*, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags, int32_t charset,
             ArenaHandle* record) {
            S().records.push_back(FakeSheet{owner, AtomString(url), AtomString(title), media, flags, charset});
            *record = static_cast<ArenaHandle>(S().records.size());
            S().inactive.push_back(*record);
            return 0;
          },
      .activate =
          [](FrameRecord*, ArenaHandle r, ArenaHandle owner, ArenaHandle before) {
            Erase(S().inactive, r);
            Erase(S().active, r);
            S().records[r - 1].owner = owner;
            auto& a = S().active;
            size_t at = a.size();
            for (size_t i = 0; i < a.size(); i++) {
              if (a[i] == before) at = i;
            }
            a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), r);
          },
      .deactivate =
          [](FrameRecord*, ArenaHandle r) {
            Erase(S().active, r);
            S().records[r - 1].owner = 0;
            S().inactive.push_back(r);
          },
      .markChanged = [](FrameRecord*) { S().changed++; },
      .takeChanged =
          [](FrameRecord*) -> int32_t {
            const int32_t was = S().changed ? 1 : 0;
            S().changed = 0;
            return was;
          },
      .reparse =
          [](FrameRecord*) -> int32_t {
            S().reparsed++;
            return 0;
          },
  };
  return ops;
}

class LinkSheetTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    S() = SheetLists();
    F().facts.frameFlags = &frameFlags_;
    record_.baseUrl = Atom_InternCStr("http://h.test/d/p.html");
    Hdoc_SetSheetOps(&RecordingSheets());
  }
  void TearDown() override {
    Hdoc_SetSheetOps(nullptr);
    Atom_Release(record_.baseUrl);
    record_.baseUrl = nullptr;
    RecordTest::TearDown();
  }
  // The link's values as a line: sheet, alternate, css, url, media, title, charset, kind.
  std::string Values(const std::string& attributes) {
    Add("<link " + attributes + "/>", Find("head"));
    const ArenaHandle link = Find("link", links_++);
    LinkValues v;
    if (!Elem_ParseLinkAttributes(&observer_, link, &v)) return "<failed>";
    const std::string line = std::to_string(v.isSheet) + " " + std::to_string(v.isAlternate) + " " +
                             std::to_string(v.isCss) + " " + AtomString(v.url) + " " + std::to_string(v.media) + " " +
                             AtomString(v.title) + " " + std::to_string(v.charset) + " " + std::to_string(v.kind);
    Elem_FreeLinkValues(&v);
    return line;
  }
  // Gives an attribute the element has a new value in the tree and tells the link's sheet, as the
  // attribute slot does.
  void Set(ArenaHandle element, const char* name, const char* value) {
    ArenaHandle chunk = 0;
    const int32_t at = Doc_FindAttrByName(T(), Doc_ElementPayload(T(), element)->firstChunk, name,
                                          static_cast<int32_t>(std::strlen(name)), nullptr, nullptr, &chunk);
    ASSERT_GE(at, 0) << name;
    ASSERT_EQ(Doc_SetEntryValue(T(), chunk, at, value, static_cast<int32_t>(std::strlen(value))), 1);
    ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, element), 0);
  }
  std::vector<std::string> ActiveUrls() {
    std::vector<std::string> urls;
    for (ArenaHandle r : S().active) urls.push_back(S().records[r - 1].url);
    return urls;
  }
  int32_t links_ = 0;
  uint32_t frameFlags_ = 0;
};

TEST_F(LinkSheetTest, ReadsTheLinkValues) {
  Add("<html><head></head><body></body></html>");
  record_.flags |= DOC_FINISHED;
  struct Case {
    const char* attributes;
    const char* values;
  } cases[] = {
      {"rel=\"stylesheet\" href=\"a.css\"", "1 0 1 http://h.test/d/a.css 1 - -2 1"},
      {"rel=\"Alternate StyleSheet\" href=\"a.css\" title=\"T\"", "1 1 1 http://h.test/d/a.css 1 T -2 65"},
      {"rel=\" STYLESHEET\talternate \" href=\"a.css\"", "1 1 1 http://h.test/d/a.css 1 - -2 65"},
      {"rel=\"alternate\" href=\"a.css\"", "0 1 1 http://h.test/d/a.css 1 - -2 65"},
      {"rel=\"stylesheets\" href=\"a.css\"", "0 0 1 http://h.test/d/a.css 1 - -2 1"},
      {"rel=\"stylesheet\" type=\"text/plain\" href=\"a.css\"", "1 0 0 http://h.test/d/a.css 1 - -2 1"},
      {"rel=\"stylesheet\" type=\"TEXT/CSS; charset=x\" href=\"a.css\"", "1 0 1 http://h.test/d/a.css 1 - -2 1"},
      // A type that does not parse leaves the sheet CSS.
      {"rel=\"stylesheet\" type=\"nonsense\" href=\"a.css\"", "1 0 1 http://h.test/d/a.css 1 - -2 1"},
      {"rel=\"stylesheet\" charset=\"utf-16\"", "1 0 1 - 1 - 36 1"},
      {"rel=\"stylesheet\" charset=\"no-such-set\"", "1 0 1 - 1 - -1 1"},
      {"rel=\"stylesheet\" charset=\"utf-8\"", "1 0 1 - 1 - 35 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Values(c.attributes), c.values) << c.attributes;
  // A media list is the parsed mask; an empty one keeps the default.
  EXPECT_NE(Values("rel=\"stylesheet\" media=\"print\""), Values("rel=\"stylesheet\" media=\"\""));
}

TEST_F(LinkSheetTest, TheSheetFollowsTheAttributes) {
  Add("<html><head><link rel=\"stylesheet\" href=\"a.css\"/><link rel=\"stylesheet\" href=\"c.css\" type=\"text/css\"/></head>"
      "<body><link rel=\"x\" href=\"b.css\"/></body></html>");
  record_.flags |= DOC_FINISHED;
  const ArenaHandle first = Find("link", 0), second = Find("link", 1), inBody = Find("link", 2);
  ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, first), 0);
  ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, second), 0);
  ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, inBody), 0);
  EXPECT_EQ(ActiveUrls(), (std::vector<std::string>{"http://h.test/d/a.css", "http://h.test/d/c.css"}));
  // A sheet that becomes one goes at its document position, flagged as inside the body.
  Set(inBody, "rel", "stylesheet");
  EXPECT_EQ(ActiveUrls(),
            (std::vector<std::string>{"http://h.test/d/a.css", "http://h.test/d/c.css", "http://h.test/d/b.css"}));
  EXPECT_EQ(S().records.back().flags, HDOC_SHEET_LINKED | HDOC_SHEET_IN_BODY);
  // The same address keeps the record (and its loaded rules).
  const size_t made = S().records.size();
  Set(first, "href", "a.css");
  EXPECT_EQ(S().records.size(), made);
  // A new address takes the old record's place; the old one becomes inactive.
  Set(first, "href", "z.css");
  EXPECT_EQ(ActiveUrls(),
            (std::vector<std::string>{"http://h.test/d/z.css", "http://h.test/d/c.css", "http://h.test/d/b.css"}));
  EXPECT_EQ(S().inactive.size(), 1u);
  // Not CSS any more, or no longer a style sheet: the sheet goes.
  Set(second, "type", "text/plain");
  EXPECT_EQ(ActiveUrls(), (std::vector<std::string>{"http://h.test/d/z.css", "http://h.test/d/b.css"}));
  Set(second, "type", "text/css");
  Set(inBody, "rel", "alternate");
  EXPECT_EQ(ActiveUrls(), (std::vector<std::string>{"http://h.test/d/z.css", "http://h.test/d/c.css"}));
  Set(second, "rel", "alternate stylesheet");
  EXPECT_EQ(S().records.back().flags, HDOC_SHEET_LINKED | HDOC_SHEET_ALTERNATE);
  EXPECT_GT(S().changed, 0);
}

// A link outside the document keeps its new record without touching the active list; moved out,
// its sheet stops; moved back, it is in document order again.
TEST_F(LinkSheetTest, SheetsFollowTheirOwnersInAndOut) {
  Add("<html><head><link rel=\"stylesheet\" href=\"a.css\"/><link rel=\"stylesheet\" href=\"b.css\"/>"
      "<link rel=\"stylesheet\" href=\"c.css\"/></head><body></body></html>");
  record_.flags |= DOC_FINISHED;
  for (int32_t i = 0; i < 3; i++) ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, Find("link", i)), 0);
  const ArenaHandle middle = Find("link", 1);
  const ArenaHandle head = Find("head");
  S().changed = 0;
  Hdoc_NodeDetaching(&observer_, middle);
  Tree_Unlink(T(), middle);
  EXPECT_EQ(ActiveUrls(), (std::vector<std::string>{"http://h.test/d/a.css", "http://h.test/d/c.css"}));
  EXPECT_EQ(S().changed, 1);
  // Changed while outside: a record is made and kept, the lists stay.
  Set(middle, "href", "d.css");
  EXPECT_EQ(ActiveUrls(), (std::vector<std::string>{"http://h.test/d/a.css", "http://h.test/d/c.css"}));
  EXPECT_EQ(Hdoc_GetSlot(T(), middle, 1), static_cast<ArenaHandle>(S().records.size()));
  // Back in at the end of head: after both.
  ASSERT_EQ(Tree_InsertBefore(T(), head, 0, middle), 1);
  Hdoc_NodesMovedIn(&observer_, head, 0, middle);
  EXPECT_EQ(ActiveUrls(),
            (std::vector<std::string>{"http://h.test/d/a.css", "http://h.test/d/c.css", "http://h.test/d/d.css"}));
  // Moved to the front: before both.
  Hdoc_NodeDetaching(&observer_, middle);
  ASSERT_EQ(Tree_InsertBefore(T(), head, Find("link", 0), middle), 1);
  Hdoc_NodesMovedIn(&observer_, head, Find("link", 1), middle);
  EXPECT_EQ(ActiveUrls(),
            (std::vector<std::string>{"http://h.test/d/d.css", "http://h.test/d/a.css", "http://h.test/d/c.css"}));
}

// Memory running out anywhere in a change answers -6 with the old sheet in place, or 0 with the old
// or the new sheet: never a list that lost both.
TEST_F(LinkSheetTest, OutOfMemoryKeepsASheet) {
  Add("<html><head><link rel=\"stylesheet\" href=\"a.css\" title=\"t\" media=\"screen\"/></head><body></body></html>");
  record_.flags |= DOC_FINISHED;
  const ArenaHandle link = Find("link");
  ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, link), 0);
  ArenaHandle chunk = 0;
  const int32_t at = Doc_FindAttrByName(T(), Doc_ElementPayload(T(), link)->firstChunk, "href", 4, nullptr, nullptr, &chunk);
  ASSERT_GE(at, 0);
  Mem_SetDebugFailAt(0x7FFFFFFF, 0);
  ASSERT_EQ(Doc_SetEntryValue(T(), chunk, at, "b0.css", 6), 1);
  ASSERT_EQ(Elem_UpdateLinkSheet(&observer_, link), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls + 1; ++n) {
    const std::string url = "b" + std::to_string(n) + ".css";
    ASSERT_EQ(Doc_SetEntryValue(T(), chunk, at, url.data(), static_cast<int32_t>(url.size())), 1);
    const std::vector<std::string> before = ActiveUrls();
    Mem_SetDebugFailAt(n, n % 2);
    const int32_t r = Elem_UpdateLinkSheet(&observer_, link);
    Mem_SetDebugFailAt(0, 0);
    ASSERT_TRUE(r == 0 || r == -6) << n;
    const std::vector<std::string> after = ActiveUrls();
    ASSERT_EQ(after.size(), 1u) << n;
    if (r == -6) {
      EXPECT_EQ(after, before) << n;
    }
    EXPECT_TRUE(after == before || after[0] == "http://h.test/d/" + url) << n;
  }
}

// The step turns a changed sheet list into one restyle of the document; the hide-all rule is added
// once with it and goes when the rule store is rebuilt.
TEST_F(LinkSheetTest, ASheetChangeRestylesOnceBehindTheHideAllRule) {
  ASSERT_EQ(Page("<p>x</p>"), 1);
  S().changed = 1;
  ASSERT_EQ(Hdoc_CheckSheetsChanged(&observer_), 0);
  EXPECT_EQ(Hdoc_QueuedChanges(&observer_), 1);
  EXPECT_NE(frameFlags_ & HDOC_FRAME_HIDE_ALL, 0u);
  const int32_t order = parser_.orderCounter;
  // Nothing changed since: nothing more is queued; a second request is absorbed without a second
  // rule.
  ASSERT_EQ(Hdoc_CheckSheetsChanged(&observer_), 0);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, 0, 2), 0);
  EXPECT_EQ(Hdoc_QueuedChanges(&observer_), 1);
  EXPECT_EQ(parser_.orderCounter, order);
  for (int32_t n = 0; n < 100 && (Hdoc_QueuedChanges(&observer_) || Hdoc_IsBusy(&observer_)); n++) {
    ASSERT_NE(handler_.update(&observer_), 3);
  }
  EXPECT_EQ(S().reparsed, 1);
  EXPECT_EQ(frameFlags_ & HDOC_FRAME_HIDE_ALL, 0u);
  // Without a rule store that can be rebuilt the rule is never added.
  Hdoc_SetSheetOps(nullptr);
  ASSERT_EQ(Hdoc_QueueRestyle(&observer_, 0, 2), 0);
  EXPECT_EQ(frameFlags_ & HDOC_FRAME_HIDE_ALL, 0u);
}

}  // namespace
}  // namespace records
