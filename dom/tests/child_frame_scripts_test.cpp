// Scripts of an iframe's page in a real browser frame: the child frame's own scripts run in a
// window of their own, and a parent and its same-origin child reach each other's documents
// through parent and frames[0].
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dom/script_host.h"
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

}  // namespace
