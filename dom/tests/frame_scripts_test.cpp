// Scripts of a page in a real browser frame: the browser built with Brw_Init, a window over a
// recording view host, the page and its external script read from file: URLs, the browser stepped
// by its host. The embedding's document start hook gives the window print(...) and setTimeout, so
// the order in which the page's scripts, its load handler and its timer run can be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "browser/navigator_plugins.h"
#include "dom/host_classes.h"
#include "dom/host_hooks.h"
#include "dom/script_host.h"
#include "dom/script_navigation.h"
#include "dom/script_queue.h"
#include "dom/script_timers.h"
#include "foundation/text/str_handle.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"
#include "dom/tests/frame_test_support.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();
constexpr auto Print = FrameTest_Print;

int32_t SetTimeout(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  const int32_t id = Host_SetTimer(context, self, stack, 0);
  if (id == -2 || id == -6) return 0;
  if (id > 0) Js_ReturnInt(context, id);
  else Js_ReturnUndefined(context);
  return 0;
}

// location.assign's service on the calling window (the window group binds it to Location).
int32_t Assign(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  if (Host_LocationAssign(context, 0, stack, 1) == 0) Js_ReturnUndefined(context);
  return 0;
}

// document.write's service on the window's document (the document methods bind it to HTMLDocument).
int32_t Write(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  ScriptWindow* window = Host_ContextWindow(context);
  JsValue document{};
  if (!window || !window->document ||
      !Host_GetNodeObject(context, window, window->document, window->document->root, -1, &document))
    return 0;
  const int32_t written = Host_DocumentWrite(context, static_cast<JsObjectHandle>(document.w2), stack, 0);
  if (written == 0) Js_ReturnUndefined(context);
  return 0;
}

// The navigations the host was asked for: {cause of the initiator, load flags, address}.
struct Asked {
  int32_t cause;
  uint32_t flags;
  std::string url;
};
std::vector<Asked> g_asked;

// The document handler's slice: the frame's own, or none at all once a page has asked for it with
// slowEdits(), so that an edit waits in the document's queue until the browser's next step.
const HdocFrameOps* g_frameOps = nullptr;
HdocFrameOps g_slowFrameOps{};
bool g_slowEdits = false;

void DescribeSlowly(FrameRecord* frame, HdocFrameFacts* out) {
  if (g_frameOps && g_frameOps->describe) g_frameOps->describe(frame, out);
  if (g_slowEdits) out->budget = 0;
}

int32_t SlowEdits(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  g_slowEdits = true;
  Js_ReturnUndefined(context);
  return 0;
}

const JsNativeMethod kRows[] = {
    {Js_MaterialiseMethod, {"slowEdits", 9, JS_ATTR_DONTENUM, "slowEdits", SlowEdits, 0, 0}},
    {Js_MaterialiseMethod, {"assign", 6, JS_ATTR_DONTENUM, "assign", Assign, 1, 0}},
    {Js_MaterialiseMethod, {"write", 5, JS_ATTR_DONTENUM, "write", Write, 1, 0}},
    {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", Print, 1, 0}},
    {Js_MaterialiseMethod, {"setTimeout", 10, JS_ATTR_DONTENUM, "setTimeout", SetTimeout, 2, 0}},
};

int32_t DocumentStart(JsContext* context, JsObjectHandle global, FrameRecord*, void*) {
  JsEnvironment* env = context->environment;
  for (const JsNativeMethod& row : kRows) Js_DefineMethodRow(context, global, env->holder, &row);
  return 1;
}

constexpr auto WriteFile = FrameTest_WriteFile;

class FrameScriptsTest : public FrameTest {
 protected:
  FrameScriptsTest() { documentStart_ = DocumentStart; }

  void SetUp() override {
    g_asked.clear();
    FrameTest::SetUp();
  }

  // Navigations a script asked for are recorded and refused (unless accepted).
  void OnRequest(HostRequest* r, HostResult* result) override {
    if (r->kind == REQ_OPEN_WINDOW) opened_.push_back(r->openWindow.url ? Atom_Text(r->openWindow.url) : "");
    if (r->kind == REQ_NAVIGATE && (r->navigate.request.flags & NAV_LOAD_SCRIPT)) {
      g_asked.push_back({r->navigate.initiator.cause, r->navigate.request.flags,
                         r->navigate.request.url ? Atom_Text(r->navigate.request.url) : ""});
      result->answer = acceptScriptNavigations_ ? 1 : 0;
    }
  }

  bool acceptScriptNavigations_ = false;
  std::vector<std::string> opened_;  // the addresses of the windows scripts asked the host to open
};

// Frames that no document observes yet: a javascript: address shows a blank document there and runs
// in it once that is complete; nothing is loaded and no load fails. The host opens the windows
// scripts ask for.
class JavascriptBlankTest : public FrameScriptsTest {
 protected:
  void OnRequest(HostRequest* r, HostResult* result) override {
    FrameScriptsTest::OnRequest(r, result);
    if (r->kind == REQ_LOAD_ERROR) errors_.push_back(r->loadError.url ? Atom_Text(r->loadError.url) : "");
    if (r->kind == REQ_OPEN_WINDOW && opened_window_ == nullptr) {
      opened_window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
      result->answer = opened_window_ != nullptr ? reinterpret_cast<intptr_t>(opened_window_->topFrame) : 0;
    }
  }
  void TearDown() override {
    if (opened_window_ != nullptr) Brw_DestroyWindow(browser_.get(), opened_window_);
    FrameScriptsTest::TearDown();
  }
  // Steps until the lines were printed and the frames have nothing pending (or many rounds passed).
  void StepUntilSettled(size_t lines, std::initializer_list<FrameRecord*> frames = {}) {
    auto settled = [&] {
      for (FrameRecord* frame : frames)
        if (frame->pendingLoad != nullptr || (frame->flags & FRAME_DOC_COMPLETE) == 0) return false;
      return g_lines.size() >= lines;
    };
    for (int32_t round = 0; round < 3000 && !settled(); ++round) Steps(1);
  }
  static std::string Shown(FrameRecord* frame) {
    return frame->currentLoad != nullptr ? Atom_Text(Frm_LoadUrl(frame->currentLoad)) : "";
  }

  WindowRecord* opened_window_ = nullptr;
  std::vector<std::string> errors_;  // the addresses of the load errors the host was told of
};

TEST_F(FrameScriptsTest, InlineAndExternalScriptsTheLoadHandlerAndATimerRunInOrder) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_scripts_ext.js", "print('external', typeof first);\n");
  WriteFile(folder + "frame_scripts.html",
            "<!DOCTYPE html><html><head><script>var first = 1; print('inline one');</script>"
            "<script src=\"frame_scripts_ext.js\"></script>"
            "<script>print('inline two');</script>"
            "</head><body onload=\"print('load', typeof event); setTimeout(function () { print('timer', first); }, 5)\">"
            "<p>x</p></body></html>");
  NavigateFile(folder + "frame_scripts.html");
  StepUntilLine("timer 1");
  const std::vector<std::string> expected = {"inline one", "external number", "inline two", "load object", "timer 1"};
  EXPECT_EQ(g_lines, expected);
  std::remove((folder + "frame_scripts_ext.js").c_str());
  std::remove((folder + "frame_scripts.html").c_str());
}

// An external script runs whole and in document order whatever its size: one that fits in the
// loader's first read, ones of exactly that read and just past it, and one of many reads, each
// behind a small one and before an inline one.
TEST_F(FrameScriptsTest, ExternalScriptsOfAnySizeRunInDocumentOrder) {
  const std::string folder = ::testing::TempDir();
  const std::string head = "window.ran = (window.ran || 0) + 1; print('sized', ";
  std::string page = "<!DOCTYPE html><html><head><script src=\"frame_small.js\"></script>";
  std::vector<std::string> expected = {"small"};
  for (const size_t size : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{40000}}) {
    const std::string name = "frame_sized" + std::to_string(size) + ".js";
    std::string text = head + std::to_string(size) + ");\n/*";
    text += std::string(size - text.size() - 3, 'x') + "*/\n";
    ASSERT_EQ(text.size(), size);
    WriteFile(folder + name, text);
    page += "<script src=\"" + name + "\"></script><script>print('after', window.ran);</script>";
    expected.push_back("sized " + std::to_string(size));
    expected.push_back("after " + std::to_string(expected.size() / 2));
  }
  WriteFile(folder + "frame_small.js", "print('small');\n");
  expected.push_back("load 4");
  WriteFile(folder + "frame_sized.html", page + "</head><body onload=\"print('load', window.ran)\">x</body></html>");
  NavigateFile(folder + "frame_sized.html");
  StepUntil([] { return !g_lines.empty() && g_lines.back().rfind("load", 0) == 0; });
  EXPECT_EQ(g_lines, expected);
  for (const char* name : {"frame_small.js", "frame_sized4095.js", "frame_sized4096.js", "frame_sized4097.js",
                           "frame_sized40000.js", "frame_sized.html"})
    std::remove((folder + name).c_str());
}

// A script that writes a script waits until the written text was parsed (and its script ran), then
// goes on.
// window.open's address on a windows-1251 page: the script's text is the stored UTF-8, and the
// query is escaped in the page's windows-1251, as the page's links are.
TEST_F(FrameScriptsTest, AnOpenedWindowsQueryIsEscapedInTheDocumentCharset) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_scripts_1251.html",
            "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
            "</head><body><script>open('x.html?q=\xCF\xF0\xE8\xE2\xE5\xF2', '_blank'); print('asked');</script>"
            "</body></html>");
  NavigateFile(folder + "frame_scripts_1251.html");
  StepUntil([&] { return !opened_.empty(); });
  const std::string page = "file://" + folder;
  EXPECT_EQ(opened_, (std::vector<std::string>{page + "x.html?q=%CF%F0%E8%E2%E5%F2"}));
  std::remove((folder + "frame_scripts_1251.html").c_str());
}

TEST_F(FrameScriptsTest, WritingAScriptSuspendsTheWriter) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_scripts_write.html",
            "<!DOCTYPE html><body><script>print('before'); write(\"<script>print('written')<\\/script>\");"
            " print('after')</script><p>x</p><script>print('last')</script></body>");
  NavigateFile(folder + "frame_scripts_write.html");
  StepUntilLine("last");
  std::remove((folder + "frame_scripts_write.html").c_str());
  const std::vector<std::string> expected = {"before", "written", "after", "last"};
  EXPECT_EQ(g_lines, expected);
}

// document.title in a real frame reads the title element; a write changes the element and the
// frame's caption.
TEST_F(FrameScriptsTest, TheTitleIsTheTitleElementsTextAndWritesReachTheCaption) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_scripts_title.html",
            "<!DOCTYPE html><html><head><title> Page\n  title </title></head><body><script>"
            "print('[' + document.title + ']'); document.title = 'Changed';"
            "print(document.title, document.getElementsByTagName('title')[0].text);</script></body></html>");
  NavigateFile(folder + "frame_scripts_title.html");
  StepUntilLine("Changed Changed");
  std::remove((folder + "frame_scripts_title.html").c_str());
  const std::vector<std::string> expected = {"[Page title]", "Changed Changed"};
  EXPECT_EQ(g_lines, expected);
  FrameRecord* frame = window_->topFrame;
  ASSERT_NE(frame->caption, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(frame->caption->block), Str_HandleLength(frame->caption)), "Changed");
}

// A navigation a timer's script starts carries the timer's cause and the script's load flag; its
// address is resolved against the document.
TEST_F(FrameScriptsTest, ATimersNavigationCarriesItsCause) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_scripts_go.html",
            "<!DOCTYPE html><body onload=\"setTimeout(function () { assign('next.html'); print('asked') }, 1)\">x");
  NavigateFile(folder + "frame_scripts_go.html");
  StepUntilLine("asked");
  for (int32_t i = 0; i < 10; i++) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  std::remove((folder + "frame_scripts_go.html").c_str());
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].cause, INITIATOR_CAUSE_PREPARED);
  EXPECT_NE(g_asked[0].flags & NAV_LOAD_SCRIPT, 0u);
  EXPECT_EQ(g_asked[0].flags & NAV_LOAD_REPLACE, 0u);
  EXPECT_EQ(g_asked[0].url, "file://" + folder + "next.html");
}

// A frame navigating to a javascript: address runs it in the document it shows, which stays: the
// document handler's navigation filter takes the address, and no load is made. An ordinary address
// goes past the filter and loads.
TEST_F(FrameScriptsTest, AJavascriptAddressRunsInTheShownDocumentInPlaceOfALoad) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_scripts_js_url.html", "<!DOCTYPE html><body><script>var here = 'page';</script>x");
  WriteFile(folder + "frame_scripts_js_next.html", "<!DOCTYPE html><body><script>print('next');</script>x");
  ASSERT_TRUE(NavigateFile(folder + "frame_scripts_js_url.html"));
  for (int32_t round = 0; round < 2000 && !LaidOutAndComplete(); ++round) Steps(1);
  ASSERT_TRUE(LaidOutAndComplete());
  LoadHandle* shown = Top()->currentLoad;
  ASSERT_TRUE(Navigate("javascript:print('ran in', here)"));
  EXPECT_EQ(Top()->pendingLoad, nullptr);
  for (int32_t round = 0; round < 200 && g_lines.empty(); ++round) Steps(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"ran in page"});
  EXPECT_EQ(Top()->currentLoad, shown);
  ASSERT_TRUE(NavigateFile(folder + "frame_scripts_js_next.html"));
  EXPECT_NE(Top()->pendingLoad, nullptr);
  for (int32_t round = 0; round < 2000 && g_lines.size() < 2; ++round) Steps(1);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"ran in page", "next"}));
  std::remove((folder + "frame_scripts_js_url.html").c_str());
  std::remove((folder + "frame_scripts_js_next.html").c_str());
}

// A window that shows nothing yet, a window a script opens and an iframe: each runs its address over
// a blank document, which the script sees complete.
TEST_F(JavascriptBlankTest, AFrameWithoutADocumentRunsTheAddressOverABlankOne) {
  const char* kReport = "print(location.href, document.body ? 'body' : 'no body', typeof here)";
  ASSERT_TRUE(Navigate(std::string("javascript:var here = 1; ") + kReport));
  EXPECT_NE(Top()->pendingLoad, nullptr);  // the blank document
  StepUntilSettled(1, {Top()});
  EXPECT_EQ(g_lines, std::vector<std::string>{"about:blank body number"});
  EXPECT_EQ(Shown(Top()), "about:blank");

  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "js_blank_opener.html",
            std::string("<!DOCTYPE html><body><script>var here = 'opener'; open(\"javascript:") + kReport +
                "\", '_blank')</script><iframe src=\"JavaScript:" + kReport + "\"></iframe>x");
  g_lines.clear();
  ASSERT_TRUE(NavigateFile(folder + "js_blank_opener.html"));
  StepUntilSettled(2, {Top()});
  ASSERT_NE(opened_window_, nullptr);
  ASSERT_NE(Top()->firstChild, nullptr);
  StepUntilSettled(2, {Top(), Top()->firstChild, opened_window_->topFrame});
  EXPECT_EQ(g_lines, (std::vector<std::string>{"about:blank body undefined", "about:blank body undefined"}));
  EXPECT_EQ(Shown(opened_window_->topFrame), "about:blank");
  EXPECT_EQ(Shown(Top()->firstChild), "about:blank");
  EXPECT_EQ(errors_, std::vector<std::string>{});
  std::remove((folder + "js_blank_opener.html").c_str());
}

// The address waits with the blank document's load: a navigation that takes the load's place first
// drops it unrun.
TEST_F(JavascriptBlankTest, ANavigationBeforeTheBlankDocumentDropsTheAddress) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "js_blank_next.html", "<!DOCTYPE html><body><script>print('next')</script>x");
  ASSERT_TRUE(Navigate("javascript:print('dropped')"));
  ASSERT_TRUE(NavigateFile(folder + "js_blank_next.html"));
  StepUntilSettled(1, {Top()});
  for (int32_t round = 0; round < 50; ++round) Steps(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"next"});
  EXPECT_EQ(Shown(Top()), "file://" + folder + "js_blank_next.html");
  std::remove((folder + "js_blank_next.html").c_str());
}

}  // namespace

namespace {

// document.styleSheets over the frame's sheet entries: style elements and linked sheets whose
// element is in the document count, imports do not; items by index are one object each; a removed
// style element's sheet no longer counts.
TEST_F(FrameScriptsTest, StyleSheetsCountTheDocumentsStyleAndLinkedSheets) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_sheets_a.css", "p { color: red }");
  WriteFile(folder + "frame_sheets_b.css", "b { color: blue }");
  WriteFile(folder + "frame_sheets.html",
            "<!DOCTYPE html><html><head><style>p { margin: 0 }</style>"
            "<link rel=stylesheet href=\"frame_sheets_a.css\">"
            "<style>@import \"frame_sheets_b.css\"; i { color: green }</style>"
            "<script>print('head', document.styleSheets.length)</script></head>"
            "<body onload=\"var s = document.styleSheets; var late = document.getElementById('late');"
            " print('load', s.length, typeof s[0], s[0] === s[0], s[0] === s[1], typeof s[4], typeof s[-1]);"
            " print('item', s.item(1) === s[1], s.item(4), s.item(-1), typeof s.item(), String(s), String(s.item(0)));"
            " late.parentNode.removeChild(late); print('removed', s.length, typeof s[3])\">"
            "<p>x</p><style id=late>u { color: black }</style></body></html>");
  NavigateFile(folder + "frame_sheets.html");
  StepUntilLine("removed 3 undefined");
  for (const char* name : {"frame_sheets_a.css", "frame_sheets_b.css", "frame_sheets.html"}) std::remove((folder + name).c_str());
  const std::vector<std::string> expected = {"head 3", "load 4 object true false undefined undefined",
                                             "item true null null undefined [object StyleSheetList] [object StyleSheet]",
                                             "removed 3 undefined"};
  EXPECT_EQ(g_lines, expected);
}

// navigator.plugins and navigator.mimeTypes over the browser's navigator registry: counts, items by
// index and by name, a plug-in's MIME types, the texts of both records and enabledPlugin.
TEST_F(FrameScriptsTest, PluginsAndMimeTypesComeFromTheNavigatorRegistry) {
  const NavMimeTypeSpec first[] = {{"application/x-one", "one,uno", "One documents"}, {"image/x-two", "two", "Two pictures"}};
  const NavMimeTypeSpec second[] = {{"application/x-three", "3", "Threes"}, {"application/x-one", "", "Shadowed"}};
  const NavPluginSpec specs[] = {{"First", "The first module", "libfirst.so", nullptr, first, 2},
                                 {"Second", "The second module", "libsecond.so", nullptr, second, 2}};
  for (const NavPluginSpec& spec : specs) ASSERT_NE(Nav_AddPlugin(&browser_->navigator, &spec), nullptr);
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_plugins.html",
            "<!DOCTYPE html><body><script>"
            "var p = navigator.plugins, m = navigator.mimeTypes;"
            "print('counts', p.length, m.length, p[0].length, p[1].length);"
            "print('plugin', p[0].name, p[0].description, p[0].filename, p.Second === p[1], typeof p[2], typeof p.Third);"
            "print('mime', m[1].type, m[1].suffixes, m[1].description, m['APPLICATION/X-THREE'].type);"
            "print('own', p[0][1].type, p[0]['application/x-one'].description, typeof p[0]['application/x-three']);"
            "print('enabled', m[3].enabledPlugin.name, m[2].enabledPlugin === p[1], p[0][0].enabledPlugin === p.First);"
            "print('done')</script></body>");
  NavigateFile(folder + "frame_plugins.html");
  StepUntilLine("done");
  std::remove((folder + "frame_plugins.html").c_str());
  const std::vector<std::string> expected = {
      "counts 2 4 2 2",
      "plugin First The first module libfirst.so true undefined undefined",
      "mime image/x-two two Two pictures application/x-three",
      "own image/x-two One documents undefined",
      // The second module's x-one is shadowed: the registry's handler of the type is the first.
      "enabled First true true",
      "done"};
  EXPECT_EQ(g_lines, expected);
}

// The text the host gives the browser as its user agent is what scripts read from navigator, also
// when the host gives it before the first page starts the script engine.
TEST_F(FrameScriptsTest, NavigatorUserAgentIsTheBrowsersUserAgent) {
  ASSERT_EQ(Brw_SetUserAgent(browser_.get(), "Mozilla/5.0 (PDA; Tobrel test)"), 1);
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_agent.html",
            "<!DOCTYPE html><body><script>print('agent', navigator.userAgent);"
            "print('type', typeof navigator.userAgent); print('done')</script></body>");
  NavigateFile(folder + "frame_agent.html");
  StepUntilLine("done");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"agent Mozilla/5.0 (PDA; Tobrel test)", "type string", "done"}));
  ASSERT_EQ(Brw_SetUserAgent(browser_.get(), "Second/2"), 1);
  g_lines.clear();
  NavigateFile(folder + "frame_agent.html");
  StepUntilLine("done");
  std::remove((folder + "frame_agent.html").c_str());
  EXPECT_EQ(g_lines, (std::vector<std::string>{"agent Second/2", "type string", "done"}));
}

// Without registered modules the arrays are empty.
TEST_F(FrameScriptsTest, AnEmptyRegistryGivesEmptyArrays) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_noplugins.html",
            "<!DOCTYPE html><body><script>print(navigator.plugins.length, navigator.mimeTypes.length,"
            " typeof navigator.plugins[0], typeof navigator.mimeTypes['text/html'], navigator.javaEnabled())</script>");
  NavigateFile(folder + "frame_noplugins.html");
  StepUntilLine("0 0 undefined undefined false");
  std::remove((folder + "frame_noplugins.html").c_str());
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "0 0 undefined undefined false");
}

}  // namespace

namespace {

// Windows of two origins on 127.0.0.1 (two http.server ports): a page of origin A is handed the
// window of a page of origin B and that of another page of A, as window.open would hand them. Across
// the origins only the allow lists' names pass, both ways; the window of A is reached whole; writing
// the other window's location navigates it.
TEST_F(FrameScriptsTest, TwoOriginsOverHttpFollowTheAllowLists) {
  const std::string server = std::string(DOM_PAGES_DIR) + "/../two_origin_server.py";
  FILE* pipe = popen(("/usr/bin/python3 " + server).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char ready[128] = {};
  long pid = 0;
  int portA = 0, portB = 0;
  const bool started = std::fgets(ready, sizeof ready, pipe) != nullptr &&
                       std::sscanf(ready, "ready %ld %d %d", &pid, &portA, &portB) == 3;
  WindowRecord* windowB = nullptr;
  WindowRecord* windowC = nullptr;
  if (started) {
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_HTTP, &browser_->fetchGlue.ops);
    acceptScriptNavigations_ = true;
    windowB = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    windowC = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    const std::string a = "http://127.0.0.1:" + std::to_string(portA), b = "http://127.0.0.1:" + std::to_string(portB);
    const std::pair<WindowRecord*, std::string> loads[] = {
        {window_, a + "/a.html"}, {windowB, b + "/b.html"}, {windowC, a + "/c.html"}};
    for (const auto& [window, address] : loads) {
      Atom url = Atom_InternCStr(address.c_str());
      LoadRequest request{};
      ASSERT_EQ(Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
      Atom_Release(url);
      InitiatorInfo initiator{};
      int32_t navigated = 0;
      EXPECT_EQ(Frm_Navigate(window->topFrame, &request, &initiator, 0, &navigated), 0);
      Req_Dispose(&request);
    }
    // Once the three documents have script windows, each page gets its peers as globals.
    auto scriptWindow = [](WindowRecord* w) -> ScriptWindow* {
      DocScriptHost* store = Js_FrameScriptStore(w->topFrame);
      return store && store->scriptEntry && store->scriptEntry->environment ? &store->scriptEntry->window : nullptr;
    };
    StepUntil([&] { return scriptWindow(window_) && scriptWindow(windowB) && scriptWindow(windowC); });
    const struct {
      WindowRecord* from;
      const char* name;
      WindowRecord* to;
    } hands[] = {{window_, "other", windowB}, {window_, "same", windowC}, {windowB, "peer", window_}};
    for (const auto& hand : hands) {
      ScriptWindow* from = scriptWindow(hand.from);
      ASSERT_NE(from, nullptr) << hand.name;
      JsContext* context = Js_CreateContext(from->environment);
      ASSERT_EQ(Js_InitContextStack(context), 1);
      JsValue value;
      ASSERT_EQ(Host_GetWindowObject(from, context, hand.to->topFrame, &value), 1);
      EXPECT_EQ(Js_PutNamedProperty(context, static_cast<JsObjectHandle>(from->environment->globalObject), hand.name,
                                    &value, 0),
                1);
      Js_DestroyContext(context);
    }
    StepUntilLine("d /d.html true");
    kill(static_cast<pid_t>(pid), SIGTERM);
  }
  pclose(pipe);
  for (WindowRecord* w : {windowB, windowC})
    if (w) Brw_DestroyWindow(browser_.get(), w);
  ASSERT_TRUE(started) << ready;
  const std::string inhibited = "error operation is inhibited";
  const std::vector<std::string> fromA = {
      "a closed false", "a length 1", "a top object", "a parent object", "a frames object", "a document object",
      "a document.title " + inhibited, "a name " + inhibited, "a missing expando undefined",
      "a expando write " + inhibited, "a location.href " + inhibited, "a location.toString " + inhibited,
      "a focus undefined", "a alert undefined", "a opener null",
      "a domain suffix error document.domain cannot be set to this value", "a domain host " + inhibited,
      "a same name ", "a same text same origin", "a same expando 5", "a location write asked"};
  const std::vector<std::string> fromB = {"b peer.x " + inhibited, "b peer.document.title " + inhibited,
                                          "b peer.closed false"};
  std::vector<std::string> a, b, d;
  for (const std::string& line : g_lines) {
    if (line.rfind("a ", 0) == 0) a.push_back(line);
    else if (line.rfind("b ", 0) == 0) b.push_back(line);
    else d.push_back(line);
  }
  EXPECT_EQ(a, fromA);
  EXPECT_EQ(b, fromB);
  EXPECT_EQ(d, std::vector<std::string>{"d /d.html true"});
}

}  // namespace

namespace {

// Geometry over the frame's laid-out boxes: sizes, positions from the offset parent (the body's
// children count from the document, a cell's content from its cell), the root element standing for
// the view; the standards mode of a doctype page.
TEST_F(FrameScriptsTest, GeometryReadsTheLaidOutBoxes) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_geometry.html",
            "<!DOCTYPE html><html><body style=\"margin: 8px\" onload=\"setTimeout(report, 50)\">"
            "<div id=a style=\"width: 50px; height: 20px; margin-left: 10px\">x</div>"
            "<table style=\"margin: 0\"><tr><td id=c style=\"padding: 4px\"><div id=b style=\"width: 30px; height: 6px\"></div>"
            "</td></tr></table><script>"
            "function report() { try { var a = document.getElementById('a'), b = document.getElementById('b');"
            " var r = document.documentElement;"
            " print(document.compatMode, a.offsetWidth, a.offsetHeight, a.offsetLeft, a.offsetTop, a.offsetParent.tagName,"
            " b.offsetWidth, b.offsetParent.id, b.offsetLeft, document.getElementById('c').offsetWidth, r.clientWidth, r.clientHeight, r.scrollTop, document.getBoxObjectFor(a).x, document.getBoxObjectFor(a).width, 'done')"
            " } catch (e) { print(e.message, a.offsetParent, a.offsetWidth, b.offsetWidth, r.clientWidth, document.body.offsetWidth, 'done') } }"
            "</script></body></html>");
  NavigateFile(folder + "frame_geometry.html");
  StepUntil([] { return !g_lines.empty() && g_lines.back().find("done") != std::string::npos; });
  std::remove((folder + "frame_geometry.html").c_str());
  ASSERT_EQ(g_lines.size(), 1u);
  // The view is 200 by 150 (the fixture's host). A cell measures as its cell box (30 of content and
  // 4 of padding each side), and its content's offsetLeft counts from inside it (its padding).
  EXPECT_EQ(g_lines[0], "CSS1Compat 50 20 18 8 BODY 30 c 4 38 200 150 0 18 50 done");
}

// Text a script stores keeps its line ends, and layout breaks lines at them only where white space
// is kept: a pre (filled through a text node or its markup) and a white-space: pre div show each
// line, a plain div one line with the line ends as blanks.
TEST_F(FrameScriptsTest, ScriptTextKeepsItsLinesWhereWhiteSpaceIsKept) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_text_lines.html",
            "<!DOCTYPE html><html><body style=\"margin: 0; font-size: 10px; line-height: 10px\" onload=\"fill()\">"
            "<pre id=p style=\"margin: 0\"></pre><pre id=m style=\"margin: 0\"></pre><div id=w style=\"white-space: pre\"></div>"
            "<div id=d></div><script>"
            "function fill() { var lines = 'line 1\\nline 2\\n\\n  line 4';"
            " document.getElementById('p').appendChild(document.createTextNode(lines));"
            " document.getElementById('m').innerHTML = lines;"
            " document.getElementById('w').textContent = lines;"
            " document.getElementById('d').appendChild(document.createTextNode(lines));"
            " setTimeout(function () { var out = [];"
            " var ids = ['p', 'm', 'w', 'd'];"
            " for (var i = 0; i < ids.length; i++) out.push(ids[i] + ' ' + document.getElementById(ids[i]).offsetHeight);"
            " print(out.join(', ')) }, 50) }"
            "</script></body></html>");
  NavigateFile(folder + "frame_text_lines.html");
  StepUntilLines(1);
  std::remove((folder + "frame_text_lines.html").c_str());
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "p 40, m 40, w 40, d 10");
}

// Geometry read before layout has placed the box waits for it: a script of the page reads the box
// of an element the parser made just before it, a load handler the box of an element it has just
// appended or restyled. An element without a box (display: none, outside the document) gives 0 at
// once.
TEST_F(FrameScriptsTest, GeometryReadBeforeLayoutWaitsForTheBox) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_early_geometry.html",
            "<!DOCTYPE html><html><body style=\"margin: 0\" onload=\"later()\">"
            "<div id=d style=\"height: 50px; width: 30px\"></div><script>"
            "var d = document.getElementById('d'); print('parsed', d.offsetHeight, d.offsetWidth, d.offsetTop);</script>"
            "<script>document.write('<p id=w style=\"display: none\">' + d.offsetHeight + '</p>')</script>"
            "<p id=n style=\"display: none\">x</p><script>print('none', document.getElementById('n').offsetHeight)</script>"
            "<p id=q style=\"margin: 0; height: 10px\">x</p><script>"
            "function later() { var e = document.createElement('div'); e.style.width = '40px'; e.style.height = '12px';"
            " print('written', document.getElementById('w').firstChild.data);"
            " document.body.appendChild(e); print('appended', e.offsetWidth, e.offsetHeight, e.offsetTop);"
            " d.style.height = '70px'; print('restyled', d.offsetHeight, e.offsetTop);"
            " print('detached', document.createElement('div').offsetWidth);"
            " e.style.display = 'none'; print('hidden', e.offsetWidth, 'done') }"
            "</script></body></html>");
  NavigateFile(folder + "frame_early_geometry.html");
  StepUntil([] { return !g_lines.empty() && g_lines.back().find("done") != std::string::npos; });
  std::remove((folder + "frame_early_geometry.html").c_str());
  const std::vector<std::string> expected = {"parsed 50 30 0", "none 0",     "written 50",   "appended 40 12 60",
                                             "restyled 70 80", "detached 0", "hidden 0 done"};
  EXPECT_EQ(g_lines, expected);
}

}  // namespace

namespace {

// Script elements a script inserts or gives a new address (the page's own external script runs
// first): an inserted one runs once, its inline text or its external file; an empty one given an
// address once the document has started it runs that file; the parser's, given a new address after
// it ran, runs the new file too; one outside the document runs nothing.
TEST_F(FrameScriptsTest, ScriptElementsAScriptInsertsOrRedirectsRunOnce) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "dyn_a.js", "runs++; print('a', runs);\n");
  WriteFile(folder + "dyn_b.js", "runs++; print('b', runs);\n");
  struct Case {
    const char* body;  // go(), run by the load handler
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"var s = document.createElement('script'); s.src = 'dyn_b.js'; document.body.appendChild(s);", {"a 1", "b 2"}},
      {"var s = document.createElement('script');"
       " s.appendChild(document.createTextNode(\"runs++; print('inline', runs)\")); document.body.appendChild(s);",
       {"a 1", "inline 2"}},
      // The second script runs after the walk has started the first, empty one.
      {"var s = document.createElement('script'); s.id = 'e'; document.body.appendChild(s);"
       " var t = document.createElement('script');"
       " t.appendChild(document.createTextNode(\"document.getElementById('e').src = 'dyn_b.js'\"));"
       " document.body.appendChild(t);",
       {"a 1", "b 2"}},
      {"document.getElementById('p').src = 'dyn_b.js';", {"a 1", "b 2"}},
      {"var s = document.createElement('script'); s.src = 'dyn_b.js'; print('made');", {"a 1", "made"}},
  };
  int32_t index = 0;
  for (const Case& c : cases) {
    g_lines.clear();
    const std::string page = folder + "frame_dyn_scripts" + std::to_string(index++) + ".html";
    WriteFile(page, std::string("<!DOCTYPE html><html><head><script>var runs = 0; function go() { ") + c.body +
                        " }</script></head><body onload=\"go()\"><script id=p src=\"dyn_a.js\"></script><p>x</p>"
                        "</body></html>");
    NavigateFile(page);
    EXPECT_TRUE(StepUntilLine(c.lines.back())) << c.body;
    // A second run would come within these steps.
    Steps(50);
    EXPECT_EQ(g_lines, c.lines) << c.body;
    std::remove(page.c_str());
  }
  std::remove((folder + "dyn_a.js").c_str());
  std::remove((folder + "dyn_b.js").c_str());
}

// An element a script makes and inserts into a displayed frame gets its boxes from the document's
// change queue: once laid out it measures like one the parser made.
TEST_F(FrameScriptsTest, AnInsertedElementIsLaidOut) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_inserted.html",
            "<!DOCTYPE html><html><body style=\"margin: 0\" onload=\"add()\"><p id=p style=\"margin: 0; height: 10px\">x</p><script>"
            "function add() { var d = document.createElement('div'); d.id = 'made';"
            " d.style.width = '40px'; d.style.height = '12px'; document.body.appendChild(d);"
            " print('before', d.offsetWidth); setTimeout(function () { print('after', d.offsetWidth, d.offsetHeight, d.offsetTop) }, 50) }"
            "</script></body></html>");
  NavigateFile(folder + "frame_inserted.html");
  StepUntilLine("after 40 12 10");
  std::remove((folder + "frame_inserted.html").c_str());
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back(), "after 40 12 10");
}

// A property write that meets an edit still waiting in the document's queue waits until the
// document can take it, then lands once, and the script goes on after it with the write done.
TEST_F(FrameScriptsTest, APropertyWriteMeetingAQueuedEditWaitsAndLandsOnce) {
  g_frameOps = Hdoc_FrameOps();
  ASSERT_NE(g_frameOps, nullptr);
  g_slowFrameOps = *g_frameOps;
  g_slowFrameOps.describe = DescribeSlowly;
  g_slowEdits = false;
  Hdoc_SetFrameOps(&g_slowFrameOps);
  const std::string folder = ::testing::TempDir();
  // Each write comes right after an append, which waits in the queue at a budget of 0.
  WriteFile(folder + "frame_busy_writes.html",
            "<!DOCTYPE html><html><head><title>old</title></head><body onload=\"go()\">"
            "<div id=box><i>a</i></div><div id=t><u>b</u>c</div><div id=o>o</div>"
            "<select id=s><option>1</option></select><script>"
            "function kids(e) { if (!e) return 'none'; var s = '';"
            " for (var n = e.firstChild; n; n = n.nextSibling) s += n.nodeName + ' '; return s + '/ ' + e.innerHTML }"
            "function busy() { document.body.appendChild(document.createElement('em')) }"
            "function go() { slowEdits(); var box = document.getElementById('box'), s = document.getElementById('s');"
            " busy(); box.innerHTML = '<b>one</b>'; print('inner', kids(box));"
            " var t = document.getElementById('t'); busy(); t.innerText = 'plain'; print('text', kids(t));"
            " busy(); document.getElementById('o').outerHTML = '<p id=n>new</p>';"
            " busy(); document.title = 'fresh'; print('title', document.title);"
            " busy(); s.options.length = 3; print('length', s.options.length);"
            " busy(); s.options[0].text = 'first'; print('option', s.options[0].text);"
            " busy(); s.options[1] = null; print('removed', s.options.length);"
            " setTimeout(function () { print('later', kids(box), kids(t), document.getElementById('o') == null,"
            " kids(document.getElementById('n')), document.getElementsByTagName('p').length,"
            " document.getElementsByTagName('title').length, kids(s.options[0]), s.options.length,"
            " document.getElementsByTagName('em').length) }, 100) }"
            "</script></body></html>");
  NavigateFile(folder + "frame_busy_writes.html");
  StepUntilLines(7);
  Hdoc_SetFrameOps(g_frameOps);
  g_slowEdits = false;
  std::remove((folder + "frame_busy_writes.html").c_str());
  const std::vector<std::string> expected = {
      "inner B / <b>one</b>",
      "text #text / plain",
      "title fresh",
      "length 3",
      "option first",
      "removed 2",
      "later B / <b>one</b> #text / plain true #text / new 1 1 #text / first 2 7",
  };
  EXPECT_EQ(g_lines, expected);
  ASSERT_NE(Top()->caption, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Top()->caption->block), Str_HandleLength(Top()->caption)), "fresh");
}

}  // namespace

namespace {

// A shown input's maxLength is the limit its control keeps; one without the attribute has none (-1).
TEST_F(FrameScriptsTest, AShownInputsMaxLengthIsItsControlsLimit) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_maxlength.html",
            "<!DOCTYPE html><html><body onload=\"print(i.maxLength, j.maxLength, 'done')\">"
            "<input id=i maxlength=5><input id=j><script>var i = document.getElementById('i'),"
            " j = document.getElementById('j');</script></body></html>");
  NavigateFile(folder + "frame_maxlength.html");
  StepUntilLine("5 -1 done");
  std::remove((folder + "frame_maxlength.html").c_str());
  EXPECT_EQ(g_lines, std::vector<std::string>{"5 -1 done"});
}

// The profile of old content (runtime flags 8 and 16, the environment's flags 16 and 32): a negative
// maxLength, size, cols or rows is ignored and the fixed reflections of images, documents and
// selects report read-only, so their writes leave them; without it both writes land.
TEST_F(FrameScriptsTest, TheOldContentProfileKeepsFixedReflectionsAndIgnoresNegativeSizes) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_profile.html",
            "<!DOCTYPE html><html><head><title>old</title></head><body>"
            "<input id=i maxlength=5 size=4><textarea id=t cols=4></textarea><img id=m width=3 name=n>"
            "<script>var i = document.getElementById('i'), t = document.getElementById('t'), m = document.getElementById('m');"
            "i.maxLength = -1; i.size = -2; t.cols = -3; m.width = 9; m.name = 'x'; document.title = 'new'; i.size = 6;"
            "print(i.getAttribute('maxlength'), i.getAttribute('size'), t.getAttribute('cols'), m.getAttribute('width'),"
            " m.getAttribute('name'), document.title, 'done');</script></body></html>");
  std::vector<std::string> runs;
  for (const int32_t profile : {0, 8 | 16}) {
    g_lines.clear();
    JsRuntime* runtime = Host_Runtime(&browser_->scriptHost);
    ASSERT_NE(runtime, nullptr);
    Js_SetLoadingState(browser_.get(), runtime->defaultTimeLimit, profile, profile ? 0 : 8 | 16);
    NavigateFile(folder + "frame_profile.html");
    StepUntil([] { return !g_lines.empty() && g_lines.back().find("done") != std::string::npos; });
    runs.push_back(g_lines.empty() ? "" : g_lines.back());
  }
  std::remove((folder + "frame_profile.html").c_str());
  EXPECT_EQ(runs, (std::vector<std::string>{"-1 6 -3 9 x new done", "5 6 4 3 n old done"}));
}

}  // namespace

namespace {

// Runs a page in a displayed frame once without and once with the old-content profile (runtime
// flags 8 and 16, the environment's flags 16 and 32) and gives the last line it printed each time
// (the page ends that line with "done").
class ProfileRunsTest : public FrameScriptsTest {
 protected:
  std::vector<std::string> RunInBothProfiles(const std::string& name, const std::string& html) {
    const std::string path = ::testing::TempDir() + name;
    WriteFile(path, html);
    std::vector<std::string> runs;
    for (const int32_t profile : {0, 8 | 16}) {
      g_lines.clear();
      JsRuntime* runtime = Host_Runtime(&browser_->scriptHost);
      if (!runtime) break;
      Js_SetLoadingState(browser_.get(), runtime->defaultTimeLimit, profile, profile ? 0 : 8 | 16);
      NavigateFile(path);
      StepUntil([] { return !g_lines.empty() && g_lines.back().find("done") != std::string::npos; });
      runs.push_back(g_lines.empty() ? "" : g_lines.back());
    }
    std::remove(path.c_str());
    return runs;
  }
};

// An increment of a select's selectedIndex or tabIndex steps the control's value, as an assignment
// of the value plus one does, with its control made in the frame, in both profiles; a paragraph has
// no tabIndex, so its increment reads NaN.
TEST_F(ProfileRunsTest, IncrementsOfASelectsPropertiesStepTheirValue) {
  const std::vector<std::string> runs = RunInBothProfiles(
      "frame_increments.html",
      "<!DOCTYPE html><html><body onload=\"go()\"><select id=s><option>a</option><option>b</option>"
      "<option>c</option><option>d</option></select><p id=p tabindex=1>x</p><script>"
      "function go() { var s = document.getElementById('s'), p = document.getElementById('p');"
      " var before = s.selectedIndex + ' ' + s.tabIndex; s.selectedIndex++; s.tabIndex++; p.tabIndex++;"
      " var stepped = s.selectedIndex + ' ' + s.tabIndex + ' ' + p.tabIndex; ++s.selectedIndex; s.tabIndex += 2;"
      " print(before, '/', stepped, '/', s.selectedIndex, s.tabIndex, 'done') }"
      "</script></body></html>");
  EXPECT_EQ(runs, (std::vector<std::string>{"0 -1 / 1 0 NaN / 2 2 done", "0 -1 / 1 0 NaN / 2 2 done"}));
}

// In the old-content profile the name of a checkbox, radio, submit or reset input (its type read
// ignoring case) reports read-only, so a write leaves it; other inputs, and every input without the
// profile, take the write.
TEST_F(ProfileRunsTest, TheOldContentProfileFixesTheNameOfCheckedAndButtonInputs) {
  const std::vector<std::string> runs = RunInBothProfiles(
      "frame_input_names.html",
      "<!DOCTYPE html><html><body><input id=c type=checkbox name=c><input id=r type=Radio name=r>"
      "<input id=u type=submit name=u><input id=e type=reset name=e><input id=x type=text name=x>"
      "<input id=f type=file name=f><input id=n name=n><input id=b type=button name=b><script>"
      "var names = ''; for (var k in {c: 1, r: 1, u: 1, e: 1, x: 1, f: 1, n: 1, b: 1}) {"
      " var i = document.getElementById(k); i.name = k + '2'; names += i.getAttribute('name') + ' ' }"
      "print(names + document.getElementById('r').type, 'done');</script></body></html>");
  EXPECT_EQ(runs, (std::vector<std::string>{"c2 r2 u2 e2 x2 f2 n2 b2 radio done", "c r u e x2 f2 n2 b2 radio done"}));
}

}  // namespace
// A page loaded with a fragment: its location's hash and string form carry the fragment of the
// frame's load, which the address itself (href) does not.
TEST_F(FrameScriptsTest, TheLocationReadsTheFragmentOfItsFramesLoad) {
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "location_fragment.html",
            "<!DOCTYPE html><html><body><script>var h = location.href;"
            "print(h.substring(h.lastIndexOf('/')), location.hash, String(location) === h + '#part',"
            " location.toString() === String(location));</script></body></html>");
  NavigateFile(folder + "location_fragment.html#part");
  StepUntilLines(1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"/location_fragment.html #part true true"});
  std::remove((folder + "location_fragment.html").c_str());
}

namespace {

// A page's script sends its frame to a javascript: address and ends before the host completes the
// navigation: the address runs in the page's document, which stays, and the record of the script
// that asked is never read after its context has gone (directly, nested in another address, from a
// timer, from a function call). The pages come over HTTP (held_image_server.py serving their
// folder), so that the page has an origin for the address to match.
TEST_F(FrameScriptsTest, AJavascriptAddressFromAScriptThatHasEndedRunsInThePage) {
  const struct {
    const char* name;
    const char* script;
    std::vector<std::string> lines;
  } cases[] = {
      {"void", "location.href = 'javascript:void(0)'; print('asked')", {"asked"}},
      {"direct", "location.href = 'javascript:print(\\'ran\\')'", {"ran"}},
      {"nested", "location.href = 'javascript:location.href = \"javascript:print(\\\\\"inner\\\\\")\"; print(\\'outer\\')'",
       {"outer", "inner"}},
      {"timer", "setTimeout(function () { location.href = 'javascript:print(\\'timer\\')' }, 1)", {"timer"}},
      {"call", "function go(to) { location.href = to } go('javascript:print(\\'call\\')')", {"call"}},
  };
  const std::string folder = ::testing::TempDir() + "js_url_ended";
  ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
  for (const auto& c : cases)
    WriteFile(folder + "/" + c.name + ".html", std::string("<!DOCTYPE html><body><script>") + c.script + "</script>x");
  const std::string server = std::string(TOBREL_SOURCE_DIR) + "/dom/tests/held_image_server.py";
  FILE* pipe = popen(("/usr/bin/python3 " + server + " " + folder).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char ready[128] = {};
  long pid = 0;
  int port = 0;
  const bool started =
      std::fgets(ready, sizeof ready, pipe) != nullptr && std::sscanf(ready, "ready %ld %d", &pid, &port) == 2;
  ASSERT_TRUE(started) << ready;
  Brw_RegisterSchemeLoader(browser_.get(), SCHEME_HTTP, &browser_->fetchGlue.ops);
  acceptScriptNavigations_ = true;
  for (const auto& c : cases) {
    g_lines.clear();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/" + c.name + ".html";
    ASSERT_TRUE(Navigate(address));
    StepUntil([&] { return LaidOutAndComplete() && g_lines.size() >= c.lines.size(); });
    Steps(20);
    EXPECT_EQ(g_lines, c.lines) << c.name;
    EXPECT_EQ(Atom_Text(Frm_LoadUrl(Top()->currentLoad)), address) << c.name;
  }
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
  pclose(pipe);
  for (const auto& c : cases) std::remove((folder + "/" + c.name + ".html").c_str());
  std::remove(folder.c_str());
}

}  // namespace

namespace {

// Two windows under a round robin of one window a step (the widget player's setting): a page's
// setInterval(f, 100) fires every 100 ms of the clock beside a window that sleeps, whichever of the
// two it is in, as it does alone. The host steps as the player's does: each step's whole delay
// passes on the held clock before the next.
TEST_F(FrameScriptsTest, AnIntervalKeepsItsPaceBesideAnotherWindow) {
  const std::string folder = ::testing::TempDir();
  const std::string ticking = folder + "interval_pace_tick.html", idle = folder + "interval_pace_idle.html";
  WriteFile(ticking, "<!DOCTYPE html><body><script>setInterval(function () { print('tick') }, 100)</script>tick");
  WriteFile(idle, "<!DOCTYPE html><body>idle");
  browser_->prefs.values[PREF_WINDOW_STEP_LIMIT] = 1;
  WindowRecord* other = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
  ASSERT_NE(other, nullptr);
  auto load = [&](WindowRecord* window, const std::string& path) {
    Atom url = Atom_InternCStr(("file://" + path).c_str());
    LoadRequest request{};
    ASSERT_EQ(Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
    Atom_Release(url);
    InitiatorInfo initiator{};
    int32_t started = 0;
    EXPECT_EQ(Frm_Navigate(window->topFrame, &request, &initiator, 0, &started), 0);
    Req_Dispose(&request);
  };
  auto complete = [](WindowRecord* window) {
    return (window->topFrame->flags & FRAME_DOC_COMPLETE) != 0 && window->topFrame->pendingLoad == nullptr;
  };
  for (const bool tickInOther : {false, true}) {
    load(tickInOther ? other : window_, ticking);
    load(tickInOther ? window_ : other, idle);
    ASSERT_TRUE(StepUntil([&] { return complete(window_) && complete(other); })) << tickInOther;
    g_lines.clear();
    const uint32_t start = now_;
    for (int32_t steps = 0; steps < 10000 && now_ - start < 1000; ++steps) {
      const int32_t delay = Brw_Step(browser_.get());
      AnswerRequests();
      Advance(static_cast<uint32_t>(std::min(delay, 1000)));
    }
    EXPECT_GE(g_lines.size(), 9u) << tickInOther;
    EXPECT_LE(g_lines.size(), 10u) << tickInOther;
  }
  Brw_DestroyWindow(browser_.get(), other);
  std::remove(ticking.c_str());
  std::remove(idle.c_str());
}

}  // namespace

namespace {

// The embedding's names: "host" names the window's global object, "later" has the script wait once,
// any other name is left alone.
int32_t g_namedWaits = 0;
int32_t EmbeddingName(BrowserInstance*, void* window, const char* name, int32_t length, intptr_t* out) {
  const std::string text(name, static_cast<size_t>(length));
  if (text == "host") {
    *out = static_cast<intptr_t>(static_cast<ScriptWindow*>(window)->environment->globalObject);
    return 0;
  }
  if (text == "later") {
    if (g_namedWaits++ == 0) return -2;
    *out = 0;
    return 0;
  }
  return -6;
}

// A name that neither the document's table nor its elements answer goes to the embedding's hook,
// which may name an object, have the script wait and read again, or leave the name undefined.
TEST_F(FrameScriptsTest, TheEmbeddingAnswersNamesTheDocumentLacks) {
  g_namedWaits = 0;
  browser_->scriptHost.host.hooks.namedProperty = EmbeddingName;
  const std::string folder = ::testing::TempDir();
  WriteFile(folder + "frame_named_hook.html",
            "<!DOCTYPE html><html><body><form name=f></form><script>"
            "print(document.host === window, 'later' in document ? 'in' : 'out', typeof document.later,"
            " typeof document.other, document.f.nodeName, 'done')</script></body></html>");
  NavigateFile(folder + "frame_named_hook.html");
  StepUntilLine("true in undefined undefined FORM done");
  std::remove((folder + "frame_named_hook.html").c_str());
  EXPECT_EQ(g_lines, std::vector<std::string>{"true in undefined undefined FORM done"});
  EXPECT_EQ(g_namedWaits, 3);  // "in" asked, waited and asked again; typeof asked once
}

}  // namespace
