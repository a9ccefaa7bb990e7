// How the binding's work grows with a page: a script that makes N elements and appends them, reading
// document properties and a named form on the way, while a collection elsewhere and every node
// object it made stay alive. The work is counted (binding records compared in lookups, collections
// a tree change looked at, elements a named lookup read), never timed: twice the elements may take
// at most 2.5 times the work, which a walk over every object or element per change or read breaks.
#include <gtest/gtest.h>

#include <string>

#include "dom/dom_collections.h"
#include "dom/host_classes.h"
#include "dom/tests/frame_test_support.h"

namespace {

class DomScaleTest : public FrameTest {
 protected:
  DomScaleTest() { documentStart_ = FrameTest_PrintOnly; }

  // The script runs to its end however slow the build: the long-script question is answered "go on".
  void OnRequest(HostRequest* request, HostResult* result) override {
    if (request->kind == REQ_LONG_SCRIPT) result->answer = 1;
  }

  // The counts of one run of the page with n appends.
  HostVisitCounts Run(int32_t n) {
    const std::string path = ::testing::TempDir() + "dom_scale_" + std::to_string(n) + ".html";
    FrameTest_WriteFile(
        path,
        "<!DOCTYPE html><html><body><form name=\"f\"></form><div id=\"other\"><p>a</p><p>b</p></div>"
        "<div id=\"host\"></div><script>\n"
        "var other = document.getElementById('other').childNodes;\n"
        "var kept = [], host = document.getElementById('host'), named = 0;\n"
        "print('other ' + other.length);\n"
        "for (var i = 0; i < " +
            std::to_string(n) +
            "; i++) {\n"
            "  var e = document.createElement('span');\n"
            "  e.appendChild(document.createTextNode('s' + i));\n"
            "  host.appendChild(e);\n"
            "  kept.push(e);\n"
            "  if (document.f.nodeName == 'FORM') named++;\n"
            "}\n"
            "print('done ' + host.childNodes.length + ' ' + named + ' ' + other.length);\n"
            "</script></body></html>");
    const HostVisitCounts before = *Host_VisitCounts();
    EXPECT_TRUE(NavigateFile(path));
    const std::string done = "done " + std::to_string(n) + " " + std::to_string(n) + " 2";
    EXPECT_TRUE(StepUntilLine(done)) << n << ": " << (FrameTest_Lines().empty() ? "" : FrameTest_Lines().back());
    const HostVisitCounts after = *Host_VisitCounts();
    std::remove(path.c_str());
    return HostVisitCounts{after.bindingVisits - before.bindingVisits, after.changeVisits - before.changeVisits,
                           after.namedItemVisits - before.namedItemVisits};
  }
};

TEST_F(DomScaleTest, TwiceTheAppendsTakeAtMostTwoAndAHalfTimesTheVisits) {
  constexpr int32_t kN = 400;
  const HostVisitCounts once = Run(kN);
  const HostVisitCounts twice = Run(2 * kN);
  // Each append and read looks something up, each append is a change seen by the collection
  // elsewhere, each read of the form visits the form: none of the counts may be empty.
  EXPECT_GE(once.bindingVisits, kN);
  EXPECT_GE(once.changeVisits, kN);
  EXPECT_GE(once.namedItemVisits, kN);
  const struct {
    const char* what;
    int64_t once, twice;
  } counts[] = {{"binding visits", once.bindingVisits, twice.bindingVisits},
                {"change visits", once.changeVisits, twice.changeVisits},
                {"named item visits", once.namedItemVisits, twice.namedItemVisits}};
  for (const auto& c : counts) EXPECT_LE(c.twice * 2, c.once * 5) << c.what << ": " << c.once << " then " << c.twice;
}

// A form of n controls, each read by its name once (and one name two controls share): twice the
// controls may take at most 2.5 times the nodes the form walks step over, which a walk of the form's
// controls for each read breaks.
class FormScaleTest : public DomScaleTest {
 protected:
  int64_t FormWalk(int32_t n) {
    const std::string path = ::testing::TempDir() + "form_scale_" + std::to_string(n) + ".html";
    std::string controls;
    for (int32_t i = 0; i < n; i++) controls += "<input name=\"c" + std::to_string(i) + "\">";
    FrameTest_WriteFile(path,
                        "<!DOCTYPE html><html><body><form name=\"f\">" + controls +
                            "<input name=\"twice\"><select name=\"twice\"></select></form><script>\n"
                            "var f = document.f, found = 0;\n"
                            "for (var i = 0; i < " + std::to_string(n) +
                            "; i++) if (f['c' + i].name == 'c' + i) found++;\n"
                            "print('found ' + found + ' ' + f.twice.length + ' ' + f.nothing);\n"
                            "</script></body></html>");
    const int64_t before = *Dom_FormWalkVisits();
    EXPECT_TRUE(NavigateFile(path));
    const std::string done = "found " + std::to_string(n) + " 2 undefined";
    EXPECT_TRUE(StepUntilLine(done)) << n << ": " << (FrameTest_Lines().empty() ? "" : FrameTest_Lines().back());
    std::remove(path.c_str());
    return *Dom_FormWalkVisits() - before;
  }
};

TEST_F(FormScaleTest, TwiceTheControlsTakeAtMostTwoAndAHalfTimesTheFormWalk) {
  constexpr int32_t kN = 300;
  const int64_t once = FormWalk(kN);
  const int64_t twice = FormWalk(2 * kN);
  EXPECT_GE(once, kN);
  EXPECT_LE(twice * 2, once * 5) << once << " then " << twice;
}

}  // namespace
