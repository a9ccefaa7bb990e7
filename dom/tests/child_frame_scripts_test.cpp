// Scripts of an iframe's page in a real browser frame: the child frame's own scripts run in a
// window of their own, and a parent and its same-origin child reach each other's documents
// through parent and frames[0].
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dom/script_host.h"
#include "dom/script_window.h"
#include "dom/tests/frame_test_support.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();

class ChildFrameScriptsTest : public FrameTest {
 protected:
  void TearDown() override {
    FrameTest::TearDown();
    for (const std::string& path : files_) std::remove(path.c_str());
  }

  // Writes a page of the test into the temporary folder (removed after the test): its path.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    if (FrameTest_WriteFile(path, text)) files_.push_back(path);
    return path;
  }

  std::vector<std::string> files_;
};

// The child's script runs in its own window and reads the parent's document, then calls the
// parent's function, which reads the child's document through frames[0] and finds its own document
// as the child's parent's; the element's contentWindow is frames[0].
TEST_F(ChildFrameScriptsTest, AnIframesScriptRunsAndParentAndChildReachEachOthersDocuments) {
  Write("cfs_child.html",
        "<!DOCTYPE html><body><p id=c data-v=kid>child</p><script>"
        "print('child runs', window != parent, parent.document.getElementById('p').getAttribute('data-v'));"
        "parent.report();</script></body>");
  NavigateFile(Write("cfs_parent.html",
                 "<!DOCTYPE html><body><p id=p data-v=top>parent</p><script>function report() {"
                 " print('parent reads', frames.length, frames[0].document.getElementById('c').getAttribute('data-v'),"
                 " frames[0].parent.document == document, document.getElementById('f').contentWindow == frames[0]); }"
                 "</script><iframe id=f src=cfs_child.html></iframe></body>"));
  StepUntilLines(2);
  const std::vector<std::string> expected = {"child runs true top", "parent reads 1 kid true true"};
  EXPECT_EQ(g_lines, expected);
}

// Every path to one window gives the asking script the same object: its own window is its global
// object, each other window one proxy, whichever window's property led there.
TEST_F(ChildFrameScriptsTest, EveryPathToAWindowGivesTheSameObject) {
  // answers() compares what its window's names give inside a function with the page's own
  // answers at its top level: a function answers for the window it was made in, whoever calls it.
  const char* answers =
      "var own = [window, self, top, parent, frames, this];"
      "function answers() { var now = [window, self, top, parent, frames, this], same = [];"
      " for (var i = 0; i < now.length; i++) same.push(now[i] === own[i]); return same.join(' '); }";
  Write("cfs_ident_child.html",
        std::string("<!DOCTYPE html><body><script>") + answers +
            "print('child', parent !== window, parent === top, parent.frames[0] === window, top.frames[0] === self,"
            " parent.parent === parent, parent.self === parent, frameElement === parent.document.getElementById('f'));"
            "print('top from child', parent.answers(), top.answers());"
            " window.done = 1;</script></body>");
  NavigateFile(Write("cfs_ident_parent.html",
                 std::string("<!DOCTYPE html><body><script>") + answers +
                     "print('own', top === window, self === window, parent === self, parent.parent === parent,"
                     " frames === window, frameElement === null);"
                     "function check() {"
                     " var f = frames[0];"
                     " print('top', frames[0].parent === window, f === frames[0], f.top === top, f.self === f,"
                     " f.frameElement === document.getElementById('f'), document.getElementById('f').contentWindow === f,"
                     " f.parent.frames[0] === f);"
                     " print('child from top', frames[0].answers(), f.answers()); }"
                     // Checked from a timer of this window once the child's script has run.
                     "function wait() { if (frames.length && frames[0].done) check(); else setTimeout(wait, 5); }"
                     "setTimeout(wait, 5);</script><iframe id=f src=cfs_ident_child.html></iframe></body>"));
  StepUntilLines(5);
  const std::vector<std::string> expected = {
      "own true true true true true true",
      "child true true true true true true true",
      "top from child true true true true true true true true true true true true",
      "top true true true true true true true",
      "child from top true true true true true true true true true true true true"};
  EXPECT_EQ(g_lines, expected);
}

// The window's load waits for its child frames' loads: the child's load handler runs first, the
// parent's after it (a nested child's before both); a child whose page cannot be read still lets
// the parent finish.
TEST_F(ChildFrameScriptsTest, AWindowsLoadComesAfterItsChildFramesLoads) {
  Write("cfs_load_grandchild.html", "<!DOCTYPE html><body onload=\"print('grandchild load')\"></body>");
  Write("cfs_load_child.html",
        "<!DOCTYPE html><body onload=\"print('child load')\"><iframe src=cfs_load_grandchild.html></iframe></body>");
  NavigateFile(Write("cfs_load_parent.html",
                 "<!DOCTYPE html><body onload=\"print('parent load')\">"
                 "<iframe src=cfs_load_child.html></iframe><iframe src=cfs_load_missing.html></iframe></body>"));
  StepUntilLines(3);
  const std::vector<std::string> expected = {"grandchild load", "child load", "parent load"};
  EXPECT_EQ(g_lines, expected);
}

// foreign() gives the calling page an origin of its own, so that its parent, a file: page, is of
// another origin from then on.
int32_t MakeForeign(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  ScriptWindow* window = Host_ContextWindow(context);
  if (window) {
    if (window->effectiveOrigin) Atom_Release(window->effectiveOrigin);
    window->effectiveOrigin = Atom_InternCStr("http://foreign.example");
  }
  Js_ReturnUndefined(context);
  return 0;
}

int32_t PrintAndForeign(JsContext* context, JsObjectHandle global, FrameRecord* frame, void* data) {
  static const JsNativeMethod row = {Js_MaterialiseMethod,
                                     {"foreign", 7, JS_ATTR_DONTENUM, "foreign", MakeForeign, 0, 0}};
  Js_DefineMethodRow(context, global, context->environment->holder, &row);
  return FrameTest_PrintOnly(context, global, frame, data);
}

class CrossOriginChildTest : public ChildFrameScriptsTest {
 protected:
  CrossOriginChildTest() { documentStart_ = PrintAndForeign; }
};

// A window method called on another window's proxy runs as that window's method: a timer set
// through parent.setTimeout from the child is the parent's (its code sees the parent's window and
// names), frames[0].setTimeout from the parent is the child's, and a document written through the
// proxy's document is the child's.
TEST_F(ChildFrameScriptsTest, AWindowMethodCalledThroughAProxyRunsOnItsWindow) {
  Write("cfs_call_child.html",
        "<!DOCTYPE html><body><script>var where = 'child';"
        "parent.setTimeout(\"print('parent timer', where, window === top, typeof frames[0])\", 0);"
        "parent.setTimeout(function () { print('child function', where, window !== parent); }, 0);"
        "setTimeout.call(parent, \"print('called on parent', where)\", 0);"
        "</script></body>");
  NavigateFile(Write("cfs_call_parent.html",
                 "<!DOCTYPE html><body><script>var where = 'parent';"
                 "function fromChild() { frames[0].setTimeout(\"print('child timer', where, window !== top)\", 0); }"
                 "function wait() { if (frames.length && frames[0].where) fromChild(); else setTimeout(wait, 5); }"
                 "setTimeout(wait, 5);</script><iframe src=cfs_call_child.html></iframe></body>"));
  StepUntilLines(4);
  std::vector<std::string> lines = g_lines;
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> expected = {"called on parent parent", "child function child true",
                                             "child timer child true", "parent timer parent true object"};
  EXPECT_EQ(lines, expected);
}

// Across origins a window method of the other window is refused whichever way it is reached: its
// name reads as absent through the proxy, and the caller's own method called on the proxy throws;
// focus, which the allow list lets through, runs.
TEST_F(CrossOriginChildTest, AWindowMethodOfAnotherOriginIsRefusedThroughItsProxy) {
  Write("cfs_foreign_child.html",
        "<!DOCTYPE html><body><script>foreign();"
        "print('read', typeof parent.setTimeout);"
        "try { setTimeout.call(parent, \"print('ran')\", 0); print('not refused'); }"
        " catch (e) { print('call', e.name, e.message); }"
        "try { focus.call(parent); print('focus ran'); } catch (e) { print('focus', e.message); }"
        "</script></body>");
  NavigateFile(Write("cfs_foreign_parent.html", "<!DOCTYPE html><body><iframe src=cfs_foreign_child.html></iframe></body>"));
  StepUntilLines(3);
  Steps(20);
  const std::vector<std::string> expected = {"read undefined", "call Error operation is inhibited", "focus ran"};
  EXPECT_EQ(g_lines, expected);
}

// A proxy of a window of the same origin walks and converts as that window does: a for-in over it
// lists the child's own names, String() of it is the child's, a getter defined through it is the
// child's, and its attributes are the child window's (a read-only class property stays).
TEST_F(ChildFrameScriptsTest, AProxyOfTheSameOriginWalksAndConvertsAsItsWindow) {
  Write("cfs_walk_child.html",
        "<!DOCTYPE html><body><script>var mark = 1; function toString() { return 'child text' }</script></body>");
  NavigateFile(Write("cfs_walk_parent.html",
                     "<!DOCTYPE html><body onload=\"var f = frames[0], seen = false;"
                     " for (var k in f) if (k == 'mark') seen = true;"
                     " f.__defineGetter__('got', function () { return 'from child' });"
                     " f.closed = 'written';"
                     " print('walk', seen, String(f), f.got, f.closed)\">"
                     "<iframe src=cfs_walk_child.html></iframe></body>"));
  StepUntilLines(1);
  const std::vector<std::string> expected = {"walk true child text from child false"};
  EXPECT_EQ(g_lines, expected);
}

// What a script kept of its parent before its window became of another origin: deleting or
// writing a name there is refused (the parent keeps its own), another origin's class objects
// are refused whole, and a for-in over the parent's window lists nothing; before that, a window
// stored on the parent's object reads there as the parent sees it (its proxy of the child).
TEST_F(CrossOriginChildTest, DeletesWritesAndClassObjectsOfAnotherOriginAreRefused) {
  Write("cfs_refuse_child.html",
        "<!DOCTYPE html><body><script>"
        "var p = parent.document.getElementById('p'), node = parent.Node, up = parent;"
        "p.child = window; parent.kept = window;"
        "foreign();"
        "function show(label, f) { try { print(label, f()); } catch (e) { print(label, e.message); } }"
        "show('delete window name', function () { return delete up.x; });"
        "show('delete element expando', function () { return delete p.mine; });"
        "show('write element expando', function () { p.other = 1; return 'written'; });"
        "show('class constant', function () { return node.ELEMENT_NODE; });"
        "show('class write', function () { node.extra = 1; return 'written'; });"
        "show('listed', function () { var n = 0; for (var k in up) n++; return n; });"
        "</script></body>");
  NavigateFile(Write("cfs_refuse_parent.html",
                     "<!DOCTYPE html><body onload=\"print('parent keeps', x, p.mine, typeof p.other,"
                     " p.child === frames[0], kept === frames[0])\">"
                     "<p id=p>p</p><script>var x = 1, p = document.getElementById('p'); p.mine = 2;</script>"
                     "<iframe src=cfs_refuse_child.html></iframe></body>"));
  StepUntilLines(7);
  const std::string inhibited = "operation is inhibited";
  const std::vector<std::string> expected = {
      "delete window name " + inhibited, "delete element expando " + inhibited, "write element expando " + inhibited,
      "class constant " + inhibited,     "class write " + inhibited,            "listed 0",
      "parent keeps 1 2 undefined true true"};
  EXPECT_EQ(g_lines, expected);
}

// A body's onload attribute handler reaches the window's own names as a script at the top level
// does: the child frames are there when it runs.
TEST_F(ChildFrameScriptsTest, AnOnloadHandlerSeesTheWindowsFrames) {
  Write("cfs_onload_child.html", "<!DOCTYPE html><body>child</body>");
  NavigateFile(Write("cfs_onload_parent.html",
                     "<!DOCTYPE html><body onload=\"print('onload', frames.length, window.frames.length, length,"
                     " typeof frames[0].document)\"><iframe src=cfs_onload_child.html></iframe></body>"));
  StepUntilLines(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"onload 1 1 1 object"});
}

// A document's name for its one iframe of that name is the frame's window, as window's own name is;
// for the window a frame's name or id wins over an image's, while the document keeps to its images.
TEST_F(ChildFrameScriptsTest, ADocumentNamesItsIframesWindow) {
  Write("cfs_named_child.html", "<!DOCTYPE html><body>child</body>");
  NavigateFile(Write("cfs_named_parent.html",
                     "<!DOCTYPE html><body onload=\"print('named', document.kid === frames[0], window.kid === frames[0],"
                     " typeof document.nothing, window.pic === frames[1], document.pic.nodeName)\">"
                     "<iframe name=kid src=cfs_named_child.html></iframe><img name=pic>"
                     "<iframe id=pic src=cfs_named_child.html></iframe></body>"));
  StepUntilLines(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"named true true undefined true IMG"});
}

// A window stored on a blank frame's window (an iframe without an address) lands at once, without
// waiting: the blank document is the frame's current one.
TEST_F(ChildFrameScriptsTest, AWindowStoredOnABlankFramesWindowLandsAtOnce) {
  NavigateFile(Write("cfs_blank_parent.html",
                     "<!DOCTYPE html><body onload=\"try { frames[0].up = window; print('stored', frames[0].up.document === document) }"
                     " catch (e) { print(e.message) }\"><iframe></iframe></body>"));
  StepUntilLines(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"stored true"});
}

// A proxy of a frame that shows no document yet but loads one waits for it: it never reads as
// closed on the way (as a window that went does), and then reaches that document's window.
TEST_F(ChildFrameScriptsTest, AProxyOfAFrameBeforeItsFirstDocumentWaitsForIt) {
  Write("cfs_wait_child.html", "<!DOCTYPE html><body><script>var n = 2;</script></body>");
  NavigateFile(Write("cfs_wait_parent.html",
                     "<!DOCTYPE html><body><script>"
                     "var w, seen = [];"
                     "function poll() { var c = String(w.closed); if (seen[seen.length - 1] !== c) seen.push(c);"
                     " if (w.n === 2) print('seen', seen.join(' ')); else setTimeout(poll, 5); }"
                     "function find() { w = frames[0]; if (w) poll(); else setTimeout(find, 1); }"
                     "var f = document.createElement('iframe'); f.src = 'cfs_wait_child.html';"
                     "document.body.appendChild(f); find();</script></body>"));
  StepUntilLines(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"seen false"});
}

}  // namespace

// Taking an iframe out of the document closes its window, though the page still holds the element:
// the window reads closed, its timers stop, and the other iframe's window runs on.
TEST_F(ChildFrameScriptsTest, ARemovedIframesWindowCloses) {
  Write("cfs_rm_child.html",
        "<!DOCTYPE html><body><script>var n = 0; setInterval(function () { n++; }, 5);</script></body>");
  NavigateFile(Write("cfs_rm_parent.html",
                 "<!DOCTYPE html><body><iframe id=f src=cfs_rm_child.html></iframe>"
                 "<iframe id=g src=cfs_rm_child.html></iframe><script>"
                 "var gone, kept, f;"
                 "function check() { print('after', gone.closed, kept.closed, frames.length, f.contentWindow); }"
                 "function remove() { gone = frames[0]; kept = frames[1]; f = document.getElementById('f');"
                 " print('before', gone.closed, frames.length); f.parentNode.removeChild(f); setTimeout(check, 50); }"
                 "function wait() { if (frames.length == 2 && frames[0].n > 0 && frames[1].n > 0) remove();"
                 " else setTimeout(wait, 5); }"
                 "setTimeout(wait, 5);</script></body>"));
  StepUntilLines(2);
  const std::vector<std::string> expected = {"before false 2", "after true false 1 null"};
  EXPECT_EQ(g_lines, expected);
}
