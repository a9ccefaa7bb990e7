// Frame and frameset records of the document handler: made and filled by the load walk, the open
// walk held until the load walk has passed a frame, the boxes of the build walk and an iframe's
// source change, over a fake of the frame code's records and child frames.
#include "style/html_doc_frames.h"
#include "style/tests/record_fixture.h"

namespace records {
namespace {

// Replaces the frame code and the frame layout with two tables of small functions over one shared
// state, and checks the frame handlers against it. While a page is stepped, the handler makes
// records through the first table, hangs them into a tree and asks the second one for boxes; many
// of these calls add a line to a text log. The tests then read the records and the log, whose
// order matters. Both tables and a fresh state must be in place before a page is built, and the
// records' texts are released before the state is replaced.
struct FakeRecord {
  FrameElementRecord fields{};
  ArenaHandle parent = 0;
  FrameRecord* child = nullptr;
};
struct FrameFakes {
  std::map<ArenaHandle, FakeRecord> records;
  // Callers get pointers to the values in these maps. Map entries do not move when others are
  // added, so the pointers stay good until the state is reset.
  std::map<FrameRecord*, uint32_t> childFlags, childFlags2;
  // Lends distinct addresses that pass for child frames; the integers themselves are not used.
  // There is room for 16 attached children between two resets.
  int32_t childFrames[16] = {};
  int32_t nextChild = 0;
  uint32_t windowFlags = 0;
  std::map<ArenaHandle, std::vector<ArenaHandle>> children;  // 0: the top-level list
  HdocFrameSettings settings{};
  std::vector<std::string> urls;  // the document URLs of the frame and its ancestors
  std::vector<std::string> calls;
  // Record handles count up from 300, which leaves 0 free to mean no record.
  ArenaHandle next = 300;
  // Its address serves as a child frame where a test sets one by hand instead of attaching it.
  int32_t frameToken = 0;
};
// One static state, because the functions in the tables are plain function pointers and cannot
// carry a reference to the test object.
FrameFakes& G() {
  static FrameFakes fakes;
  return fakes;
}

std::vector<ArenaHandle>& Children(ArenaHandle parent) { return G().children[parent]; }
// Looks the record up in its parent's list and moves by step, so the list order is the sibling
// order. With the list 301, 302 a step of 1 from 302 reaches position 2, which is past the end and
// gives 0.
ArenaHandle Sibling(ArenaHandle record, int32_t step) {
  std::vector<ArenaHandle>& list = Children(G().records[record].parent);
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i] != record) continue;
    // Signed arithmetic, since a step of -1 from position 0 must give -1 and not wrap to a huge
    // index.
    const int64_t at = static_cast<int64_t>(i) + step;
    return at >= 0 && at < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(at)] : 0;
  }
  return 0;
}

// The log texts written here are compared word for word by the tests, so a changed text needs
// changed expectations too.
const HdocFrameRecordOps kRecords = {
    .newRecord =
        [](FrameRecord*, ArenaHandle element, int32_t) -> ArenaHandle {
          const ArenaHandle h = G().next++;
          // A new record knows just its element. Its parent stays 0, and it appears in no list
          // until insertRecord places it.
          G().records[h].fields.owner = element;
          return h;
        },
    .record = [](FrameRecord*, ArenaHandle h) -> FrameElementRecord* {
      // Checked with count first, so that an unknown handle answers null and does not create an
      // empty record.
      return G().records.count(h) ? &G().records[h].fields : nullptr;
    },
    .parentRecord = [](FrameRecord*, ArenaHandle h) -> ArenaHandle { return G().records[h].parent; },
    .firstChild = [](FrameRecord*, ArenaHandle p) -> ArenaHandle { return Children(p).empty() ? 0 : Children(p).front(); },
    .lastChild = [](FrameRecord*, ArenaHandle p) -> ArenaHandle { return Children(p).empty() ? 0 : Children(p).back(); },
    .nextSibling = [](FrameRecord*, ArenaHandle h) { return Sibling(h, 1); },
    .previousSibling = [](FrameRecord*, ArenaHandle h) { return Sibling(h, -1); },
    .insertRecord =
        [](FrameRecord*, ArenaHandle parent, ArenaHandle before, ArenaHandle h) -> int32_t {
          // Taking the record out of whatever list holds it first lets the same call move a record
          // without listing it twice. The search for the position comes after this, since erasing
          // shifts the entries.
          for (auto& [key, list] : G().children) std::erase(list, h);
          std::vector<ArenaHandle>& list = Children(parent);
          auto at = std::find(list.begin(), list.end(), before);
          // A before of 0 appends. A before that is not in the parent's list also appends, because
          // the search then ends at the list's end.
          list.insert(before ? at : list.end(), h);
          G().records[h].parent = parent;
          return 1;
        },
    .childFrame = [](FrameRecord*, ArenaHandle h) { return G().records[h].child; },
    .settings = [](FrameRecord*, HdocFrameSettings* out) { *out = G().settings; },
    .documentUrl =
        [](FrameRecord*, int32_t level) -> Atom {
          // Level 0 is the frame itself and higher levels are its ancestors; null marks the end of
          // the chain.
          if (level >= static_cast<int32_t>(G().urls.size())) return nullptr;
          const std::string& u = G().urls[static_cast<size_t>(level)];
          Atom atom = Atom_Intern(u.data(), static_cast<int32_t>(u.size()), 0);
          Atom_Release(atom);  // the fake's atoms are kept alive by the test
          return atom;
        },
    .resolveUrl =
        [](FrameRecord*, const char* text, int32_t length, Atom* out) -> int32_t {
          const std::string url = "http://host/" + std::string(text, static_cast<size_t>(length));
          *out = Atom_Intern(url.data(), static_cast<int32_t>(url.size()), 0);
          // Here -6 stands for memory running out, the answer the last test expects back from the
          // handlers. On success the reference passes to the caller, and TearDown releases the one
          // a record holds.
          return *out ? 0 : -6;
        },
    .setChildUrl =
        [](FrameRecord*, Atom url) -> int32_t {
          // A null URL is logged as a dash, so clearing the address shows up as "url -".
          G().calls.push_back("url " + AtomString(url));
          return 0;
        },
    .navigateChild =
        [](FrameRecord*, FrameRecord*, Atom url) -> int32_t {
          G().calls.push_back("navigate " + AtomString(url));
          return 0;
        },
    .showBlank =
        [](FrameRecord*, int32_t flags) -> int32_t {
          G().calls.push_back("blank " + std::to_string(flags));
          return 0;
        },
    .createChildFrame = [](FrameRecord*, ArenaHandle) -> FrameRecord* { return nullptr; },
    .attachChildFrame =
        [](FrameRecord*, ArenaHandle record, int32_t frameset, FrameRecord** child) -> int32_t {
          *child = reinterpret_cast<FrameRecord*>(&G().childFrames[G().nextChild++]);
          // The new child is only handed back here; the record learns of it through setChildFrame.
          // The suffix tells a frameset's child from that of a plain frame.
          G().calls.push_back("attach " + std::to_string(record) + (frameset ? " frameset" : ""));
          return 0;
        },
    .setChildFrame = [](FrameRecord*, ArenaHandle record, FrameRecord* child) { G().records[record].child = child; },
    .layoutFramesetGrid =
        [](FrameRecord*, ArenaHandle record) -> int32_t {
          // Sets the flag that reports a finished grid. It is filed under the record's child
          // frame, which is the null key while the record has none.
          G().childFlags[G().records[record].child] |= HDOC_CHILD_GRID_LAID_OUT;
          G().calls.push_back("grid " + std::to_string(record));
          return 0;
        },
    .releaseChildFrames = [](FrameRecord*) { G().calls.push_back("release"); },
    .refreshFramesetState = nullptr,
    .childFlags = [](FrameRecord* child) { return &G().childFlags[child]; },
    .childFlags2 = [](FrameRecord* child) { return &G().childFlags2[child]; },
    .windowFlags = [](FrameRecord*) { return G().windowFlags; },
    .addChildFrameToView = nullptr,
    .childCharset = [](FrameRecord*) { return 5; },
    .setChildName = [](FrameRecord*, Atom) { return 0; },
    .applyFrameSettings = nullptr,
    .frameLoadHook =
        [](FrameRecord*, FrameRecord*, uint32_t flags, Atom url, int32_t charset, int32_t, int32_t, int32_t) -> int32_t {
          // Just the frameset bit of the flags is logged, so other bits can change without
          // upsetting the expected texts.
          G().calls.push_back("hook " + AtomString(url) + " " + std::to_string(flags & HDOC_FRAME_LOAD_FRAMESET) + " " +
                              std::to_string(charset));
          // After this answer the handler goes on with the normal load, as the log in the grid
          // test shows: each hook line is followed by a load or a blank.
          return -5;
        },
    .loadChild =
        [](FrameRecord*, FrameRecord*, Atom url, uint32_t, int32_t) -> int32_t {
          G().calls.push_back("load " + AtomString(url));
          return 0;
        },
    .markDetached = [](FrameRecord*, ArenaHandle h) { G().calls.push_back("detached " + std::to_string(h)); },
    .freeRecord = [](FrameRecord*, ArenaHandle h) { G().calls.push_back("free " + std::to_string(h)); },
};

// The builders make no real layout: they hand back a box handle derived from the element's node,
// log the record they were given and report success with 1.
const HdocFrameLayoutOps kFrameLayout = {
    .buildRootFrameset =
        [](LayoutContext*, intptr_t node, ArenaHandle record, ArenaHandle* out) {
          *out = Made(node);
          G().calls.push_back("root frameset " + std::to_string(record));
          return 1;
        },
    .buildNestedFrameset =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle record, ArenaHandle* out) {
          *out = Made(node);
          G().calls.push_back("frameset " + std::to_string(record));
          return 1;
        },
    .buildFrame =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle record, ArenaHandle* out) {
          *out = Made(node);
          G().calls.push_back("frame " + std::to_string(record));
          return 1;
        },
    .buildFramesetAsTable = nullptr,
    .buildFramesetTableParts = nullptr,
    .buildTableFrame = nullptr,
    .buildEmbeddedFrame =
        [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t node, ArenaHandle, ArenaHandle record,
           ArenaHandle* out) {
          *out = Made(node);
          G().calls.push_back("embedded " + std::to_string(record));
          return 1;
        },
    .ensureItem = [](LayoutContext*, ArenaHandle node, intptr_t) -> ArenaHandle { return node + 50000; },
    .setItemFlags =
        [](LayoutContext*, ArenaHandle, uint32_t flags) { G().calls.push_back("item flags " + std::to_string(flags)); },
    .ensureImageRecord =
        [](LayoutContext*, ArenaHandle, int32_t a, int32_t b) {
          G().calls.push_back("image record " + std::to_string(a) + " " + std::to_string(b));
          return 1;
        },
    .topFramesetRecord =
        [](LayoutContext*) -> ArenaHandle {
          // Iframe records sit in the top-level list as well, so the frameset flag has to be
          // tested. A page with iframes alone gives 0.
          for (ArenaHandle h : G().children[0]) {
            if (G().records[h].fields.flags & FRAME_REC_FRAMESET) return h;
          }
          return 0;
        },
    .firstChildNode = nullptr,
    .nextChildNode = nullptr,
    .formatKind = nullptr,
};

class frameset : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    // Replacing the whole state also restarts the handles at 300 and clears settings, URLs and
    // log, so a test must set these after SetUp.
    G() = FrameFakes();
    Hdoc_SetFrameRecordOps(&kRecords);
    Hdoc_SetFrameLayoutOps(&kFrameLayout);
  }
  void TearDown() override {
    // The records hold references as plain fields that no destructor releases, so names, URLs and
    // frameset values are given back here, before the next SetUp overwrites the map.
    for (auto& [h, r] : G().records) {
      if (r.fields.name) Atom_Release(r.fields.name);
      if (r.fields.url) Atom_Release(r.fields.url);
      Attr_FreeValue(&r.fields.frameset, 0);
    }
    // The tables are static and would stay installed for later suites, which would then run
    // against this state.
    Hdoc_SetFrameRecordOps(nullptr);
    Hdoc_SetFrameLayoutOps(nullptr);
    RecordTest::TearDown();
  }
  // A frameset document stepped to completion.
  int32_t Frames(const std::string& content) {
    // The content follows the head directly, without a body, because a frameset takes the body's
    // place.
    Add("<html><head></head>" + content + "</html>");
    record_.flags |= DOC_FINISHED;
    // An answer of 1 means the document is complete and 3 that it failed; after others the next
    // step is taken. The limit turns an endless walk into a failed test.
    for (int32_t n = 0; n < 1000; n++) {
      const int32_t r = handler_.update(&observer_);
      if (r == 1) return 1;
      if (r == 3) return 0;
    }
    return 0;
  }
  // The index counts elements of that name in document order, nested ones included. The element
  // must have been walked already: with an empty slot this would create and return a blank record
  // for handle 0.
  FrameElementRecord& Rec(const char* element, int32_t index = 0) {
    return G().records[Hdoc_GetSlot(T(), Find(element, index), 1)].fields;
  }
  std::string Track(const FrameElementRecord& r, bool rows) {
    return AtomString(rows ? r.frameset.rows : r.frameset.cols);
  }
};

TEST_F(frameset, FramesetRecordsTakeTheirDefaultsAndAttributes) {
  ASSERT_EQ(Frames("<frameset cols=\"100,*,2*\" border=\"4\" bordercolor=\"#ff0000\"><frame/>"
                   "<frameset rows=\"\" border=\"9\"><frame/></frameset><frame/></frameset>"),
            1);
  const FrameElementRecord& top = Rec("frameset");
  EXPECT_EQ(top.flags & (FRAME_REC_FRAMESET | FRAME_REC_BORDER | FRAME_REC_LOAD_PASSED),
            FRAME_REC_FRAMESET | FRAME_REC_BORDER | FRAME_REC_LOAD_PASSED);
  EXPECT_EQ(top.topLevel, 1);
  // Colours are kept with full alpha in the top byte, so #ff0000 becomes 0xFFFF0000.
  EXPECT_EQ(top.borderColour, 0xFFFF0000u);
  EXPECT_EQ(top.frameset.borderWidth, 4);
  EXPECT_EQ(Track(top, false), "100,*,2*");
  EXPECT_EQ(Track(top, true), "*");  // no rows: one row
  EXPECT_EQ(top.frameset.columns, 3);
  EXPECT_EQ(top.frameset.rowCount, 1);
  // One boundary entry for each column and each row: 3 + 1 = 4. The handle may be larger than
  // asked for, hence the lower bound.
  EXPECT_GE(Mem_GetHandleSize(top.frameset.tracks), static_cast<int32_t>(4 * sizeof(FrameBoundary)));
  // A nested frameset ignores its border and inherits the parent's width and colour.
  const FrameElementRecord& nested = Rec("frameset", 1);
  EXPECT_EQ(nested.topLevel, 0);
  // The nested frameset asks for 9 but takes the 4 of the top one.
  EXPECT_EQ(nested.frameset.borderWidth, 4);
  EXPECT_EQ(nested.borderColour, 0xFFFF0000u);
  EXPECT_EQ(Track(nested, true), "*");
  EXPECT_EQ(Track(nested, false), "*");
  // The records hang in document order under their framesets.
  const ArenaHandle topRecord = Hdoc_GetSlot(T(), Find("frameset"), 1);
  EXPECT_EQ(Children(0), std::vector<ArenaHandle>{topRecord});
  // The nested frameset's own frame is index 1 in document order, so the top list goes from frame
  // 0 over the frameset to frame 2.
  EXPECT_EQ(Children(topRecord), (std::vector<ArenaHandle>{Hdoc_GetSlot(T(), Find("frame", 0), 1),
                                                           Hdoc_GetSlot(T(), Find("frameset", 1), 1),
                                                           Hdoc_GetSlot(T(), Find("frame", 2), 1)}));
  // The colour comes down two levels, from the top frameset through the nested one.
  EXPECT_EQ(Rec("frame", 1).borderColour, 0xFFFF0000u);
}

// An empty bordercolor names no colour: a frameset keeps the default grey, a frame its frameset's.
TEST_F(frameset, AnEmptyBorderColourKeepsTheInheritedOne) {
  ASSERT_EQ(Frames("<frameset cols=\"*,*\" bordercolor=\"\"><frame bordercolor=\"\"/>"
                   "<frameset bordercolor=\"\"><frame/></frameset></frameset>"),
            1);
  EXPECT_EQ(Rec("frameset").borderColour, 0xFFC0C0C0u);
  EXPECT_EQ(Rec("frame").borderColour, 0xFFC0C0C0u);
  EXPECT_EQ(Rec("frameset", 1).borderColour, 0xFFC0C0C0u);
  EXPECT_EQ(Rec("frame", 1).borderColour, 0xFFC0C0C0u);
}

TEST_F(frameset, FrameBorderAndTheDefaultBorderWidth) {
  struct Case {
    const char* attributes;
    bool border;
    int32_t width;
  };
  // With a border the default width is 6, without one it is 2, and a border attribute overrides
  // the default. Only 0 and no, in any letter case, switch the border off; a bare attribute, 3 and
  // maybe leave it on.
  const Case cases[] = {
      {"", true, 6},
      {"frameborder=\"0\"", false, 2},
      {"frameborder=\"NO\"", false, 2},
      {"frameborder", true, 6},
      {"frameborder=\"yes\" border=\"1\"", true, 1},
      {"frameborder=\"3\"", true, 6},
      {"frameborder=\"maybe\"", true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    // Each row needs a fresh document and fresh records. The first TearDown undoes the SetUp the
    // framework ran, and the framework's own TearDown closes the last one, so the calls stay
    // paired.
    TearDown();
    SetUp();
    ASSERT_EQ(Frames(std::string("<frameset ") + c.attributes + "><frame/></frameset>"), 1);
    EXPECT_EQ((Rec("frameset").flags & FRAME_REC_BORDER) != 0, c.border);
    EXPECT_EQ(Rec("frameset").frameset.borderWidth, c.width);
    // A frame without the attribute follows its frameset's border.
    EXPECT_EQ((Rec("frame").flags & FRAME_REC_BORDER) != 0, c.border);
  }
}

TEST_F(frameset, FrameAttributesAndModeBits) {
  // The settings must be filled in before the page is built, because the handler reads them while
  // making the frames.
  G().settings.modeWords[0] = 1;
  G().settings.modeWords[1] = 2;
  G().settings.modeWords[2] = 2;
  G().settings.modeWords[3] = 1;
  G().settings.layoutModeFlags = 0x800;
  ASSERT_EQ(Frames("<frameset cols=\"*,*\"><frame name=\" left \" src=\" a.html \" noresize scrolling=\"NO\" "
                   "marginwidth=\"5\" marginheight=\"x\" bordercolor=\"#00ff00\" frameborder=\"0\"/><frame/>"
                   "</frameset>"),
            1);
  const FrameElementRecord& left = Rec("frame");
  EXPECT_EQ(AtomString(left.name), "left");
  EXPECT_EQ(AtomString(left.url), "http://host/a.html");
  EXPECT_EQ(left.scrolling, FRAME_SCROLL_NO);
  EXPECT_EQ(left.marginWidth, 5);
  // The value x is not a number, so the margin stays at -1, the mark for not set.
  EXPECT_EQ(left.marginHeight, -1);
  EXPECT_EQ(left.borderColour, 0xFF00FF00u);
  // The mask names three bits and only no-resize may be set: frameborder 0 removed the border, and
  // a frame of a grid is not inline.
  EXPECT_EQ(left.flags & (FRAME_REC_NO_RESIZE | FRAME_REC_BORDER | FRAME_REC_INLINE), FRAME_REC_NO_RESIZE);
  // Framesets shown as frames clear the mode bits of a frame.
  EXPECT_EQ(left.flags & FRAME_REC_CLEARED_BITS, FRAME_REC_NO_RESIZE & FRAME_REC_CLEARED_BITS);
  const FrameElementRecord& plain = Rec("frame", 1);
  EXPECT_EQ(plain.url, nullptr);  // no src: the frame shows an empty document
  EXPECT_EQ(plain.name, nullptr);
  // The neighbour's frameborder 0 does not carry over; this frame keeps the frameset's border.
  EXPECT_EQ(plain.flags & FRAME_REC_BORDER, FRAME_REC_BORDER);
  // The builder made the frameset box and the frame boxes, and marks the layout for the creation
  // of the frames at the document's end.
  EXPECT_EQ(G().calls[0], "root frameset " + std::to_string(Hdoc_GetSlot(T(), Find("frameset"), 1)));
  EXPECT_EQ(G().calls[1], "frame " + std::to_string(Hdoc_GetSlot(T(), Find("frame", 0), 1)));
  EXPECT_EQ(G().calls[2], "frame " + std::to_string(Hdoc_GetSlot(T(), Find("frame", 1), 1)));
  // Cleared so that the bit checked below can come only from the direct call that follows.
  F().layoutFlags = 0;
  const HdocInsertHint hint{0, 0, 0};
  EXPECT_EQ(Elem_BuildFramesetBoxes(&observer_, Find("html"), &hint, Find("frameset"), 0), 1);
  EXPECT_EQ(F().layoutFlags & 128, 128u);
}

TEST_F(frameset, InlineFramesTakeTheirModeBitsAndRefuseTheirOwnDocument) {
  G().settings.modeWords[2] = 1;
  G().settings.modeWords[3] = 2;
  G().settings.layoutModeFlags = 0x800;
  G().urls = {"http://host/self.html", "http://host/top.html"};
  // documentUrl gives up its own reference before it returns, so these two keep the atoms alive
  // while the page is built.
  Atom self = Atom_InternCStr("http://host/self.html");
  Atom top = Atom_InternCStr("http://host/top.html");
  ASSERT_EQ(Page("<iframe src=\"self.html\"></iframe><iframe src=\"top.html\"></iframe><iframe src=\"b.html\" "
                 "noresize></iframe>"),
            1);
  // The source resolves to the frame's own address, the first entry of the URL list, and is
  // dropped.
  EXPECT_EQ(Rec("iframe", 0).url, nullptr);
  EXPECT_EQ(Rec("iframe", 1).url, nullptr);  // an ancestor's document: it would recurse
  const FrameElementRecord& b = Rec("iframe", 2);
  EXPECT_EQ(AtomString(b.url), "http://host/b.html");
  // noresize is written on this iframe, yet the bit is in the mask and missing from the expected
  // value: an iframe ignores it.
  EXPECT_EQ(b.flags & (FRAME_REC_INLINE | FRAME_REC_GROUP_A | FRAME_REC_GROUP_B | FRAME_REC_SETTING |
                       FRAME_REC_NO_RESIZE),
            FRAME_REC_INLINE | 0x400u | 0x1000u | FRAME_REC_SETTING);
  // Refusing an address drops only the URL. The two refused iframes still have their records,
  // boxes and items, so the counts here and below are 3.
  EXPECT_EQ(Children(0).size(), 3u);
  // Each iframe has its embedded box, its item and its image record.
  EXPECT_EQ(std::count(G().calls.begin(), G().calls.end(), "image record 1536 0"), 3);
  Atom_Release(self);
  Atom_Release(top);
}

TEST_F(frameset, ChangingAnIframeSourceNavigatesOrShowsAnEmptyDocument) {
  ASSERT_EQ(Page("<iframe src=\"a.html\"></iframe>"), 1);
  const ArenaHandle iframe = Find("iframe");
  const ArenaHandle record = Hdoc_GetSlot(T(), iframe, 1);
  // Without a child frame only the record changes.
  EXPECT_EQ(Elem_FrameSrcChanged(&observer_, iframe), 0);
  EXPECT_TRUE(G().calls.empty() || G().calls.back().rfind("navigate", 0) != 0);
  G().calls.clear();
  G().records[record].child = reinterpret_cast<FrameRecord*>(&G().frameToken);
  EXPECT_EQ(Elem_FrameSrcChanged(&observer_, iframe), 0);
  // The child learns its new address before it is sent there, and the comparison of the whole log
  // holds that order fixed.
  EXPECT_EQ(G().calls, (std::vector<std::string>{"url http://host/a.html", "navigate http://host/a.html"}));
  // An empty source: no URL and an empty document in the child frame.
  ArenaHandle chunk = Doc_ElementPayload(T(), iframe)->firstChunk;
  // src is the only attribute, so it is entry 0 of the element's first chunk.
  ASSERT_EQ(Doc_SetEntryValue(T(), chunk, 0, "", 0), 1);
  G().calls.clear();
  EXPECT_EQ(Elem_FrameSrcChanged(&observer_, iframe), 0);
  EXPECT_EQ(G().records[record].fields.url, nullptr);
  EXPECT_EQ(G().calls, (std::vector<std::string>{"url -", "blank 262144"}));
}

// An iframe leaving the document has its record marked detached and freed with its frame at once,
// and forgets it; a frame of a grid keeps its record until the element is freed, which then only
// forgets the element.
TEST_F(frameset, AnIframeLeavingTheDocumentFreesItsRecord) {
  ASSERT_EQ(Page("<iframe src=\"a.html\"></iframe>"), 1);
  const ArenaHandle iframe = Find("iframe");
  // Read before the detach, which empties the slot.
  const std::string record = std::to_string(Hdoc_GetSlot(T(), iframe, 1));
  G().calls.clear();
  Elem_FrameElementDetached(&observer_, iframe);
  EXPECT_EQ(G().calls, (std::vector<std::string>{"detached " + record, "free " + record}));
  EXPECT_EQ(Hdoc_GetSlot(T(), iframe, 1), 0u);
  G().calls.clear();
  // The record is already gone, so freeing the element must not reach for it a second time.
  Elem_FrameElementFreed(&observer_, iframe);
  EXPECT_TRUE(G().calls.empty());
}

TEST_F(frameset, AFreedGridFrameForgetsItsElement) {
  ASSERT_EQ(Frames("<frameset cols=\"*\"><frame src=\"a\"/></frameset>"), 1);
  const ArenaHandle frame = Find("frame");
  const ArenaHandle record = Hdoc_GetSlot(T(), frame, 1);
  G().calls.clear();
  // Unlike an iframe, a frame of a grid reacts to nothing at this point; its record stays with the
  // grid.
  Elem_FrameElementDetached(&observer_, frame);
  EXPECT_TRUE(G().calls.empty());
  Elem_FrameElementFreed(&observer_, frame);
  // Cutting the link matters because the record outlives the element, and its owner handle would
  // otherwise name a freed one.
  EXPECT_EQ(G().records[record].fields.owner, 0u);
  EXPECT_NE(G().records[record].fields.flags & FRAME_REC_DETACHED, 0u);
}

TEST_F(frameset, FramesOutsideTheGridAreNeitherCreatedNorLoaded) {
  ASSERT_EQ(Frames("<frameset cols=\"*,*\"><frame src=\"a\"/><frame/><frame src=\"c\"/></frameset>"), 1);
  const auto rec = [&](int32_t i) { return std::to_string(Hdoc_GetSlot(T(), Find("frame", i), 1)); };
  const std::string top = std::to_string(Hdoc_GetSlot(T(), Find("frameset"), 1));
  // Keeps the log from the first attach onwards and so skips the building of boxes. Without an
  // attach the result is empty and the comparison fails. The expected order is both attaches, the
  // grid layout, then address, hook and load for each frame, and the release last.
  std::vector<std::string> pass(std::find(G().calls.begin(), G().calls.end(), "attach " + rec(0)), G().calls.end());
  // Two cells: the third frame gets no child frame and does not load; the frame without a source
  // shows an empty document.
  EXPECT_EQ(pass, (std::vector<std::string>{"attach " + rec(0), "attach " + rec(1), "grid " + top,
                                            "url http://host/a", "hook http://host/a 2097152 5", "load http://host/a",
                                            "url -", "hook - 2097152 5", "blank 0", "release"}));
  EXPECT_EQ(G().records[Hdoc_GetSlot(T(), Find("frame", 2), 1)].child, nullptr);
  EXPECT_EQ(G().childFlags2[G().records[Hdoc_GetSlot(T(), Find("frame", 1), 1)].child], HDOC_CHILD_BLANK);
  // The holder flag goes to the document's own frame, not to one of the children.
  EXPECT_EQ(G().childFlags[observer_.frame] & HDOC_CHILD_FRAMESET_HOLDER, HDOC_CHILD_FRAMESET_HOLDER);
  // A frame beyond the grid is still marked as seen, though it gets no child frame.
  EXPECT_EQ(Rec("frame", 2).flags & FRAME_REC_SEEN, FRAME_REC_SEEN);
}

TEST_F(frameset, BoundaryEntriesTakeTheCellsBorders) {
  ASSERT_EQ(Frames("<frameset cols=\"*,*\" rows=\"*,*\" bordercolor=\"#0000ff\"><frame noresize/>"
                   "<frame frameborder=\"0\" bordercolor=\"#00ff00\"/><frame/></frameset>"),
            1);
  const FrameElementRecord& r = Rec("frameset");
  ASSERT_EQ(r.frameset.columns, 2);
  // Entries 0 and 1 are the columns, 2 and 3 the rows. The pointer is good only until the unlock
  // at the end.
  const FrameBoundary* b = static_cast<const FrameBoundary*>(Mem_Lock(r.frameset.tracks));
  // Row-major cells: (0,0) blue no-resize, (0,1) green without border, (1,0) blue, (1,1) empty.
  const FrameBoundary expect[] = {{0xFF0000FFu, 1, 32},        // column 0: the last row wins
                                  {FRAME_EMPTY_CELL_COLOUR, 0, 1},  // column 1: the empty cell
                                  {0xFF00FF00u, 1, 0},         // row 0: the last cell wins
                                  {FRAME_EMPTY_CELL_COLOUR, 0, 1}};
  // Colour and border come from the last cell along a line, but no-resize from an earlier cell can
  // remain: row 0 ends with the green frame, which is resizable, and still reads 1 because of the
  // blue one before it. An empty last cell resets it to 0, as in column 1.
  for (int32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[i].colour, expect[i].colour);
    EXPECT_EQ(b[i].noResize, expect[i].noResize);
    EXPECT_EQ(b[i].border, expect[i].border);
  }
  Mem_Unlock(r.frameset.tracks);
}

TEST_F(frameset, NoCreationPassWithoutAFramesetBox) {
  ASSERT_EQ(Page("<iframe src=\"a\"></iframe>"), 1);
  EXPECT_EQ(std::count(G().calls.begin(), G().calls.end(), "release"), 0);
  // Having no frameset to work on counts as success.
  EXPECT_EQ(Elem_CreateFramesetFrames(&observer_), 1);
}

TEST_F(frameset, AFrameIsOpenedOnlyAfterTheLoadWalkPassedIt) {
  Add("<html><head></head><frameset><frame/></frameset></html>");
  const ArenaHandle frame = Find("frame");
  // The load walk has not reached the frame: the open walk holds there.
  EXPECT_EQ(Elem_OpenFrameElement(&observer_, frame), 0);  // no record yet: nothing to wait for
  ArenaHandle record = 0;
  ASSERT_EQ(Elem_StartFrame(&observer_, frame, &record, 0), 0);
  // Elem_StartFrame only hands the record back, so the slot is filled in by hand here.
  Hdoc_SetSlot(T(), frame, 1, record);
  // The record now exists but its load has not been passed, so the answer is -2, which holds the
  // open walk. Stopping the load lifts this and the next call answers 0.
  EXPECT_EQ(Elem_OpenFrameElement(&observer_, frame), -2);
  EXPECT_EQ(Elem_StopFrameLoad(&observer_, frame), 0);
  EXPECT_EQ(Elem_OpenFrameElement(&observer_, frame), 0);
  // Stepping the whole document with budget 0 (one position per walk step) finishes the same way.
  record_.flags |= DOC_FINISHED;
  F().facts.budget = 0;
  int32_t steps = 0;
  while (steps < 1000 && handler_.update(&observer_) != 1) steps++;
  // Staying below the limit proves that update answered 1; running out of steps would leave
  // exactly 1000.
  EXPECT_LT(steps, 1000);
  EXPECT_EQ(G().records[record].fields.flags & FRAME_REC_LOAD_PASSED, FRAME_REC_LOAD_PASSED);
}

TEST_F(frameset, OutOfMemoryFailsTheFramesetWithoutHalfMadeTracks) {
  Add("<html><head></head><frameset rows=\"1,2\" cols=\"3,4,5\"><frame name=\"n\" src=\"x\"/></frameset></html>");
  // Keeps the resolved address interned, so each pass makes the same number of allocations.
  Atom kept = Atom_InternCStr("http://host/x");
  for (const char* element : {"frameset", "frame"}) {
    SCOPED_TRACE(element);
    const ArenaHandle node = Find(element);
    const bool isFrameset = std::string(element) == "frameset";
    // Starts at 0 and is filled by the first pass. The later passes are given the same handle
    // again, so they work on a record that already has values.
    ArenaHandle record = 0;
    // The first pass interns the texts; the second counts what every later pass allocates.
    ASSERT_EQ(isFrameset ? Elem_StartFrameset(&observer_, node, &record) : Elem_StartFrame(&observer_, node, &record, 0), 0);
    Mem_SetDebugFailAt(1 << 30, 0);
    ASSERT_EQ(isFrameset ? Elem_StartFrameset(&observer_, node, &record) : Elem_StartFrame(&observer_, node, &record, 0), 0);
    const int32_t calls = Mem_GetDebugAllocCalls();
    ASSERT_GT(calls, 0);
    for (int32_t n = 1; n <= calls; n++) {
      Mem_SetDebugFailAt(n, 0);
      const int32_t answer =
          isFrameset ? Elem_StartFrameset(&observer_, node, &record) : Elem_StartFrame(&observer_, node, &record, 0);
      // Failure is switched off before the check, whose own message may need memory.
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(answer, -6) << n;
    }
    // The record keeps the values of the last complete pass.
    const FrameElementRecord& r = G().records[record].fields;
    if (isFrameset) {
      EXPECT_EQ(r.frameset.columns, 3);
      EXPECT_EQ(r.frameset.rowCount, 2);
      // Three columns and two rows need 3 + 2 = 5 entries. A failed pass must not leave counts
      // that go beyond the stored tracks.
      EXPECT_GE(Mem_GetHandleSize(r.frameset.tracks), static_cast<int32_t>(5 * sizeof(FrameBoundary)));
    }
  }
  Atom_Release(kept);
}

}  // namespace
}  // namespace records
