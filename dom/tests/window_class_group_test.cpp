// The window class group over a browser's frames: its tables, frames by index and by name as the
// frame tree has them, the window's name on frameset frames, navigator texts the browser sets, and
// the receiver check of its methods.
#include <gtest/gtest.h>

#include <cstring>

#include "browser/frames.h"
#include "dom/tests/dom_fixture.h"
#include "dom/window_class_group.h"
#include "dom/window_methods.h"
#include "dom/window_keyword_tables.h"
#include "foundation/text/str_handle.h"
#include "browser/browser.h"

namespace {

// The expected values are written out as literals rather than read from the tables, so a changed
// flag, class or class set in one of these rows fails here by name. Lookups by name come first,
// then a walk by index through the group's own callbacks.
TEST(WindowClassGroup, TablesHoldTheGroupsRows) {
  const struct {
    const char* name;
    uint32_t flags;
    int32_t valueClass;
    uint32_t classes;
  } rows[] = {
      {"Attr", 33, HOST_CLASS_Attr, WIN_SET_WINDOW},
      {"Tobrel", 33, WIN_CLASS_Tobrel, WIN_SET_WINDOW},
      {"StyleSheet", 33, 515, WIN_SET_WINDOW},
      {"document", 2, HOST_CLASS_HTMLDocument, WIN_SET_WINDOW},
      {"toolbar", 2, WIN_CLASS_Bar, WIN_SET_WINDOW},
      {"description", 10, -1, WIN_SET_MIME_TYPE | WIN_SET_PLUGIN},
      {"length", 18, -1, WIN_SET_LENGTH},
      {"href", 9, -1, WIN_SET_LOCATION},
      {"name", 12, -1, WIN_SET_PLUGIN | WIN_SET_WINDOW},
  };
  for (const auto& r : rows) {
    const WinPropertyRow* row = Win_FindWindowPropertyRow(r.name, static_cast<int32_t>(strlen(r.name)));
    // ASSERT rather than EXPECT, because the row is dereferenced just below and a missing name
    // would otherwise crash the test.
    ASSERT_NE(row, nullptr) << r.name;
    EXPECT_EQ(row->flags, r.flags) << r.name;
    EXPECT_EQ(row->valueClass, r.valueClass) << r.name;
    EXPECT_EQ(row->classes, r.classes) << r.name;
  }
  // The interface names come first in the rows' byte order: rows 0 to 103.
  for (int32_t i = 0; i < WIN_PROPERTY_COUNT; i++)
    EXPECT_EQ(kWinPropertiesRows[i].flags == 33, i < 104) << i;
  // Names match by exact case: "document" and "Document" both have rows, while "DOCUMENT" finds
  // nothing.
  EXPECT_EQ(Win_FindWindowPropertyRow("Document", 8) != nullptr, true);
  EXPECT_EQ(Win_FindWindowPropertyRow("DOCUMENT", 8), nullptr);
  const WinMethodRow* version = Win_FindWindowMethodRow("version", 7);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->classes, WIN_SET_TOBREL);
  EXPECT_EQ(Win_FindWindowMethodRow("toString", 8)->classes, WIN_SET_ALL);
  EXPECT_EQ(Win_FindWindowMethodRow("moveTo", 6)->alwaysEmpty, 1);
  // Enumeration by index walks every row once.
  HostClassGroup group{};
  // With a null name the callbacks go by index and answer zero at the first index without a row. A
  // gap in the middle would end a loop early and leave its count below the constant.
  Win_InitWindowClassGroup(&group);
  int32_t methods = 0, properties = 0;
  while (group.findMethod(&group, nullptr, methods, nullptr, nullptr)) methods++;
  while (group.findProperty(&group, nullptr, properties, nullptr, nullptr)) properties++;
  EXPECT_EQ(methods, WIN_METHOD_COUNT);
  EXPECT_EQ(properties, WIN_PROPERTY_COUNT);
}

// A top frame with child frames in tree order: a plain frame "one", an inline-frame holder "two"
// whose child "inner" belongs to two's own window, a nested frameset cell (not a window of its
// own) and a frame "three".
struct FrameTree : DomHost {
  // Initialised after the DomHost base and before the constructor body, so NewStore can already be
  // used and the body finds the top frame ready.
  DocScriptHost* top = NewStore("http://127.0.0.1:8001/top.html");
  // Links the new store's frame into the tree by hand. It always goes to the end of the parent's
  // list, so the order of the calls is the tree order that the indexes in the tests depend on.
  FrameRecord* Child(FrameRecord* parent, const char* name, int32_t flags) {
    DocScriptHost* store = NewStore("http://127.0.0.1:8001/child.html");
    FrameRecord* frame = store->frame;
    frame->parent = parent;
    frame->flags |= flags;
    frame->depth = parent->depth + 1;
    if (name) frame->name = Atom_InternCStr(name);
    // Walks the links rather than the frames, so an empty list needs no case of its own: the first
    // child is then stored straight into parent->firstChild.
    FrameRecord** at = &parent->firstChild;
    while (*at) at = &(*at)->nextSibling;
    *at = frame;
    // The script entry is asked for only once parent, flags, depth, name and sibling link are set,
    // so it is never made for a half-linked frame.
    Entry(store);
    return frame;
  }
  FrameTree() {
    Entry(top);
    FrameRecord* root = top->frame;
    Child(root, "one", 0);
    FrameRecord* two = Child(root, "two", FRAME_HAS_INLINE_CHILDREN);
    Child(two, "inner", 0);
    // Placed between "two" and "three" on purpose: the root has four child frames but three
    // indexed windows, so "three" must be frames[2] and frames[3] must be undefined.
    Child(root, nullptr, FRAME_NESTED_FRAMESET);
    Child(root, "three", 0);
  }
};

TEST(WindowClassGroup, FramesByIndexAndNameFollowTheFrameTree) {
  FrameTree h;
  // "inner" is not among the top window's indexed frames, yet its bare name still resolves from
  // there.
  EXPECT_EQ(h.Run(h.top, "print(frames[0] === one, frames[1] === two, frames[2] === three, frames[3], typeof inner)"),
            "log: true true true undefined object\n");
  EXPECT_EQ(h.Run(h.top, "print(one.find(), one.tobrel.version(), typeof one.alert)"), "log: true 3.5 function\n");
  // Comparing frames[0] with itself checks that two reads give one identical object, not a fresh
  // wrapper each time.
  EXPECT_EQ(h.Run(h.top, "print(frames[0].name, two.frames[0] === two.inner, typeof frames['one'], frames[0] === frames[0])"),
            "log: one true object true\n");
  // Without a document of frame elements the count is 0, whatever the frame tree holds.
  EXPECT_EQ(h.Run(h.top, "print(frames.length, top === window, one.parent.frames[0] === one, two.inner.top[1] === two)"),
            "log: 0 true true true\n");
}

TEST(WindowClassGroup, OpenFindsNamedFramesAndAsksTheHostForNewWindows) {
  FrameTree h;
  // An existing frame's name and no address: that frame's window, nothing navigated or asked.
  EXPECT_EQ(h.Run(h.top, "print(open('', 'one') === one, open('', '_self') === window)"), "log: true true\n");
  EXPECT_EQ(h.Waiting(), 0);
  // A new window: the host is asked (kind 16) and the script waits for the window it gives.
  DocScriptHost* opener = h.NewStore("http://127.0.0.1:8001/opener.html");
  h.Entry(opener);
  FrameRecord* given = h.top->frame->firstChild->nextSibling;  // "two"
  // The script stops inside open, so nothing is logged yet; its print comes out only after the
  // request is completed and the queue drained.
  EXPECT_EQ(h.Run(opener, "var w = open('x.html', '_blank'); print(w.name, w === open('', 'two'))"), "");
  ASSERT_EQ(h.Waiting(), 1);
  HostRequest* request = Brw_TakeRequest(h.browser.get(), 0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->kind, REQ_OPEN_WINDOW);
  EXPECT_EQ(AtomString(request->openWindow.url), "http://127.0.0.1:8001/x.html");
  HostResult result{};
  // The answer carries the frame itself, cast to an integer. The script then sees that frame's
  // window, which is why w.name is "two" and a lookup by that name gives the same object.
  result.answer = reinterpret_cast<intptr_t>(given);
  Brw_CompleteRequest(h.browser.get(), request, &result);
  h.Drain(opener);
  EXPECT_EQ(h.Log(), "log: two true\n");
}

TEST(WindowClassGroup, FramesetFramesKeepTheirNames) {
  FrameTree h;
  EXPECT_EQ(h.Run(h.top, "name = 'main'; print(name)"), "log: main\n");
  FrameRecord* cell = h.top->frame->firstChild;
  for (int32_t flags : {FRAME_FRAMESET_HOLDER, FRAME_NESTED_FRAMESET}) {
    // Assigned rather than or-ed in, so each round tests one flag alone. The assignment to name is
    // ignored without an error.
    cell->flags = flags;
    EXPECT_EQ(h.Run(h.top, "one.name = 'renamed'; print(one.name)"), "log: one\n") << flags;
  }
  cell->flags = 0;
  // The window is held in w first, because after the rename the global "one" no longer resolves
  // and "renamed" leads to the same window.
  EXPECT_EQ(h.Run(h.top, "var w = one; w.name = 'renamed'; print(w.name, typeof one, renamed === w)"),
            "log: renamed undefined true\n");
}

TEST(WindowClassGroup, NavigatorTextsFollowTheBrowser) {
  DomHost h;
  DocScriptHost* page = h.NewStore("http://127.0.0.1:8001/a.html");
  h.Entry(page);
  MemHandle vendor = Str_NewHandleFromCStr("Tobrel project");
  // Index 12 is given a memory handle and index 0 an atom. The test gives up its own hold right
  // after each call and the texts still read back later, so the setter must not depend on the
  // caller's hold.
  ASSERT_EQ(h.table->callbacks.setNavigatorText(h.table, 12, reinterpret_cast<intptr_t>(vendor)), 1);
  Mem_FreeHandle(vendor);
  // A null value takes the text away: appName then reads as undefined. appCodeName is not set here
  // and keeps its built-in text.
  ASSERT_EQ(h.table->callbacks.setNavigatorText(h.table, 2, 0), 1);
  Atom agent = Atom_InternCStr("TobrelAgent/1.0");
  ASSERT_EQ(h.table->callbacks.setNavigatorText(h.table, 0, reinterpret_cast<intptr_t>(agent)), 1);
  Atom_Release(agent);
  EXPECT_EQ(h.Run(page, "print(navigator.vendor, navigator.appName, navigator.userAgent, navigator.appCodeName)"),
            "log: Tobrel project undefined TobrelAgent/1.0 Tobrel\n");
  // Replaces the whole flag word, so cookieEnabled is read with no host flag but the offline one
  // set.
  h.table->host.flags = HOST_FLAG_OFFLINE;
  EXPECT_EQ(h.Run(page, "print(navigator.cookieEnabled, navigator.onLine)"), "log: false false\n");
}

TEST(WindowClassGroup, AssignTestsTheSchemeOnlyInTheCompatibleProfile) {
  DomHost h;
  const struct {
    const char* address;
    int32_t passes;
  } cases[] = {
      {"http://example.test/", 1}, {"  https://example.test/  ", 1}, {"page.html", 1}, {"page.html?at=a:b", 1},
      {"dir/a:b", 1},              {"#x:y", 1},                      {"1abc:rest", 0}, {"nosuchscheme:rest", 0},
      {":rest", 0},
  };
  // A colon counts only before any slash, question mark or hash: "dir/a:b" passes as a relative
  // address, while "1abc:rest" and ":rest" fail. Surrounding blanks do not matter.
  for (const auto& c : cases)
    EXPECT_EQ(Win_AssignSchemeKnown(&h.browser->schemes, c.address, static_cast<int32_t>(strlen(c.address))), c.passes)
        << c.address;
  DocScriptHost* page = h.NewStore("http://127.0.0.1:8001/a.html");
  ScriptHostEntry* entry = h.Entry(page);
  const char* script = "try { location.assign('1abc:x'); print('assigned') } catch (e) { print(e.name) }";
  EXPECT_EQ(h.Run(page, script), "log: assigned\n");
  // Same page and same script as the line before; only this flag differs, so it alone turns the
  // accepted address into a URIError.
  entry->environment->flags |= JS_COMPATIBILITY;
  EXPECT_EQ(h.Run(page, script), "log: URIError\n");
  // Takes and completes whatever requests the assignments left, each with a zeroed result, until
  // none remain before the host is torn down.
  while (HostRequest* request = Brw_TakeRequest(h.browser.get(), 0)) {
    HostResult refused{};
    Brw_CompleteRequest(h.browser.get(), request, &refused);
  }
}

// A plain object as receiver is a TypeError, but another object of the group is accepted even when
// the method is not its own: version runs on navigator and find on history. The try sits inside
// the loop, so the first throw does not keep the later calls from running.
TEST(WindowClassGroup, MethodsCheckTheirReceiver) {
  DomHost h;
  DocScriptHost* page = h.NewStore("http://127.0.0.1:8001/a.html");
  h.Entry(page);
  EXPECT_EQ(h.Run(page,
                  "var calls = [function () { return navigator.taintEnabled.call({}) },"
                  "             function () { return tobrel.version.call(navigator) },"
                  "             function () { return window.find.call(history) }];"
                  "for (var i = 0; i < calls.length; i++) try { print(calls[i]()) } catch (e) { print(e.name) }"),
            "log: TypeError\nlog: 3.5\nlog: true\n");
}

}  // namespace
