// How the binding's work grows with a page: a script that makes N elements and appends them, reading
// document properties and a named form on the way, while a collection elsewhere and every node
// object it made stay alive. The work is counted (binding records compared in lookups, collections
// a tree change looked at, elements a named lookup read), never timed: twice the elements may take
// at most 2.5 times the work, which a walk over every object or element per change or read breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dom/dom_collections.h"
#include "dom/host_classes.h"
#include "dom/tests/frame_test_support.h"
#include "dom/xml_http_request.h"
#include "urlmime/proto_text.h"

namespace {

// The work of n and of 2n: at least n (the count saw the work), and at most 2.5 times as much for
// twice the input.
void ExpectLinearGrowth(int64_t once, int64_t twice, int32_t n) {
  EXPECT_GE(once, n);
  EXPECT_LE(twice * 2, once * 5) << once << " then " << twice;
}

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
  ExpectLinearGrowth(once, twice, kN);
}

// A request given n headers of distinct names, then the last name again (searched for, to be joined,
// past every line): twice the headers may take at most 2.5 times the header lines read, which a
// search of every line already set for each new name breaks.
class RequestHeaderScaleTest : public DomScaleTest {
 protected:
  int64_t HeaderLines(int32_t n) {
    const std::string path = ::testing::TempDir() + "header_scale_" + std::to_string(n) + ".html";
    FrameTest_WriteFile(path, "<html><body><script>\n"
                              "var r = new XMLHttpRequest();\n"
                              "r.open('GET', 'unsent.txt', true);\n"
                              "for (var i = 0; i < " +
                                  std::to_string(n) +
                                  "; i++) r.setRequestHeader('X-H' + i, 'v');\n"
                                  "r.setRequestHeader('X-H' + (i - 1), 'again');\n"
                                  "print('done ' + i);\n"
                                  "</script></body></html>");
    const uint64_t before = Mime_HeaderLinesRead();
    EXPECT_TRUE(NavigateFile(path));
    EXPECT_TRUE(StepUntilLine("done " + std::to_string(n))) << n << ": " << (FrameTest_Lines().empty() ? "" : FrameTest_Lines().back());
    std::remove(path.c_str());
    return static_cast<int64_t>(Mime_HeaderLinesRead() - before);
  }
};

TEST_F(RequestHeaderScaleTest, TwiceTheHeadersTakeAtMostTwoAndAHalfTimesTheLinesRead) {
  constexpr int32_t kN = 2000;
  const int64_t once = HeaderLines(kN);
  const int64_t twice = HeaderLines(2 * kN);
  ExpectLinearGrowth(once, twice, kN);
}

// Headers that would take the lines past their limit are refused with a RangeError, without a look
// at the lines, and the request still goes out.
TEST_F(RequestHeaderScaleTest, HeadersPastTheLimitAreRefused) {
  // Where the first refusal falls: each line is "x-hN: v" with its line end.
  int32_t total = 0, first = 0;
  for (;; first++) {
    const int32_t line = static_cast<int32_t>(("X-H" + std::to_string(first)).size()) + 1 + 4;
    if (total + line > XHR_HEADER_TEXT_LIMIT) break;
    total += line;
  }
  const std::string path = ::testing::TempDir() + "header_limit.html";
  FrameTest_WriteFile(path,
                      "<html><body><script>\n"
                      "var r = new XMLHttpRequest(), refused = 0, at = -1;\n"
                      "r.open('GET', 'header_limit.html', true);\n"
                      "for (var i = 0; refused < 3; i++) {\n"
                      "  try { r.setRequestHeader('X-H' + i, 'v'); }\n"
                      "  catch (e) { if (!refused++) { at = i; print(e.name, e.message); } }\n"
                      "}\n"
                      "r.onreadystatechange = function () { if (r.readyState == 4) print('answered', r.status); };\n"
                      "r.send();\n"
                      "print('refused', at, refused);\n"
                      "</script></body></html>");
  const uint64_t before = Mime_HeaderLinesRead();
  EXPECT_TRUE(NavigateFile(path));
  const std::string refused = "refused " + std::to_string(first) + " 3";
  EXPECT_TRUE(StepUntilLine("answered 0") || StepUntilLine("answered 200"));
  std::remove(path.c_str());
  EXPECT_NE(std::find(FrameTest_Lines().begin(), FrameTest_Lines().end(), "RangeError The request headers are too long."),
            FrameTest_Lines().end());
  EXPECT_NE(std::find(FrameTest_Lines().begin(), FrameTest_Lines().end(), refused), FrameTest_Lines().end())
      << (FrameTest_Lines().empty() ? "" : FrameTest_Lines().back());
  EXPECT_LT(Mime_HeaderLinesRead() - before, 2u * static_cast<uint64_t>(first));
}

}  // namespace
