// Events reaching a page's script in a real browser frame: the page's on* attributes, its
// addEventListener listeners and the window's load listeners run as the frame's event store
// dispatches, with the capture, target and bubble phases, stopPropagation and the cancelling of
// defaults. Input comes through the input code's host entries, as the widget windows send it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_services.h"
#include "browser/host_api.h"
#include "dom/script_host.h"
#include "dom/tests/frame_test_support.h"
#include "layout/box_position.h"
#include "markup/items/item_events.h"
#include "markup/html/html_serialize.h"
#include "paint/input/element_geometry.h"
#include "paint/input/input_hooks.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();
std::vector<std::string> g_outcomes;

// gc(): a collection now.
int32_t Collect(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Host_CollectGarbage(context->runtime, JS_LEVEL_SCRIPT);
  Js_ReturnUndefined(context);
  return 0;
}
const JsNativeMethod kRows[] = {
    {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", FrameTest_Print, 1, 0}},
    {Js_MaterialiseMethod, {"gc", 2, JS_ATTR_DONTENUM, "gc", Collect, 0, 0}},
};

int32_t DocumentStart(JsContext* context, JsObjectHandle global, FrameRecord*, void*) {
  for (const JsNativeMethod& row : kRows) Js_DefineMethodRow(context, global, context->environment->holder, &row);
  return 1;
}

int32_t ToPointerDown(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerDown(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToPointerUp(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerUp(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToClick(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectClick(t, x, y, b, m, d, data);
  return 1;
}

class FrameEventsTest : public FrameTest {
 protected:
  FrameEventsTest() { documentStart_ = DocumentStart; }

  void SetUp() override {
    g_outcomes.clear();
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    ops_ = InputHostOps{};
    Frm_FillInputHostOps(&ops_);
    ops_.deliverPointerDown = ToPointerDown;
    ops_.deliverPointerUp = ToPointerUp;
    ops_.deliverClick = ToClick;
    Inp_SetHostOps(&ops_);
    Inp_InitHooks(&hooks_, browser_.get());
  }

  void TearDown() override {
    Inp_UninstallHooks(&hooks_);
    Inp_SetHostOps(nullptr);
    FrameTest::TearDown();
  }

  bool Show(const std::string& page) {
    Atom url = Atom_InternCStr("http://example.test/page.html");
    const int32_t loaded = Frm_LoadData(Top(), url, 10, reinterpret_cast<const uint8_t*>(page.data()),
                                        static_cast<int32_t>(page.size()), 0, 0);
    Atom_Release(url);
    if (!loaded) return false;
    Req_FinishBody(Top()->pendingLoad);
    if (!StepUntil([&] { return LaidOutAndComplete(); })) return false;
    Steps(20);
    return true;
  }

  // A tap at the middle of the element's border box: press, release and click.
  void Tap(const char* id) {
    Rect at{};
    const ArenaHandle box = Frm_ElementBox(Top(), ById(id));
    ASSERT_NE(box, 0u) << id;
    ASSERT_EQ(Inp_GetNodeGeometry(&Top()->view.layout, box, &at, nullptr, nullptr, nullptr, 1), 1) << id;
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
    const int32_t x = at.x + at.width / 2, y = at.y + at.height / 2;
    Inp_PointerDown(&hooks_, &target, x, y, 0, INP_MOD_PRIMARY, 1);
    Inp_PointerUp(&hooks_, &target, x, y, 0, 0, 1);
    Inp_Click(&hooks_, &target, x, y, 0, 0, 1);
    Steps(10);
  }

  // The frames that navigations were asked for, by name ("top" for the top frame), and their
  // addresses; the navigations are refused.
  void OnRequest(HostRequest* r, HostResult* result) override {
    if (r->kind == REQ_CONFIRM) confirms_++;
    if (r->kind != REQ_NAVIGATE || r->navigate.frame == nullptr || r->navigate.request.url == nullptr) return;
    const FrameRecord* frame = r->navigate.frame;
    const std::string name = frame == Top() ? "top" : frame->name ? Atom_Text(frame->name) : "?";
    navigations_.push_back(name + " " + Atom_Text(r->navigate.request.url));
    causes_.push_back(std::to_string(r->navigate.initiator.cause) + " " + std::to_string(r->navigate.initiator.detail));
    result->answer = 0;
  }

  InputHostOps ops_{};
  InputHooks hooks_{};
  std::vector<std::string> navigations_;
  std::vector<std::string> causes_;  // "cause detail" of each navigation's initiator
  int32_t confirms_ = 0;  // confirm requests the host was offered
};

constexpr const char* kPage =
    "<!DOCTYPE html><body style=\"margin:0\">"
    "<div id=outer onclick=\"print('outer attr', event.target.id, event.eventPhase, this.id)\">"
    "<div id=t style=\"height:20px\" onclick=\"print('t attr', this.id, typeof event); return false\">x</div>"
    "<div id=s style=\"height:20px\">y</div></div>"
    "<script>"
    "window.addEventListener('load', function (e) { print('window load', e.type);"
    "  var t = document.getElementById('t');"
    "  t.addEventListener('click', function (e) { print('t listener', e.type, e.currentTarget.id, e.eventPhase); }, false);"
    "  document.getElementById('s').addEventListener('click', function (e) { print('s listener'); e.stopPropagation(); }, false);"
    "  document.body.addEventListener('click', function (e) { print('body capture', e.target.id, e.eventPhase); }, true);"
    "  document.body.addEventListener('mousedown', function (e) { print('down', e.target.id, e.button); }, false);"
    "}, false);"
    "print('ready');"
    "</script>";

// A tap runs the target's attribute handler and listener in order, then bubbles to the ancestor's
// attribute (capture listeners first); a listener's stopPropagation keeps the event from the
// ancestors; the window's load listener ran once the page was complete.
TEST_F(FrameEventsTest, ATapRunsAttributeHandlersAndListenersThroughThePhases) {
  ASSERT_TRUE(Show(kPage));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"ready", "window load load"}));
  g_lines.clear();
  Tap("t");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"down t 0", "body capture t 1", "t attr t object", "t listener click t 2",
                                               "outer attr t 3 outer"}));
  g_lines.clear();
  Tap("s");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"down s 0", "body capture s 1", "s listener"}));
  EXPECT_EQ(Node_FirstQueuedEvent(Frm_EventStore(Top())), 0u);
}

// What a native callback after the page's registrations saw of the click: prevented or not.
int32_t Outcome(ItemStore*, ArenaHandle, ItemBehaviour*, ItemEvent* event) {
  g_outcomes.push_back((event->flags & ITEM_EVENT_PREVENTED) != 0 ? "prevented" : "default");
  return 0;
}

// A handler returning false and a listener calling preventDefault cancel the click's default; a
// handler returning true does not. dispatchEvent from a script runs the listeners after the script
// (nothing starts inside a running script), with the event's own type, bubbling as initialised.
TEST_F(FrameEventsTest, HandlersAndListenersCancelTheDefaultAndScriptsDispatchTheirOwnEvents) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<div id=no style=\"height:20px\" onclick=\"return false\">n</div>"
                   "<div id=pd style=\"height:20px\">p</div>"
                   "<div id=yes style=\"height:20px\" onclick=\"return true\">y</div>"
                   "<script>document.getElementById('pd').addEventListener('click', function (e) {"
                   " e.preventDefault(); print('prevented', e.cancelable); }, false);</script>"));
  for (const char* id : {"no", "pd", "yes"}) {
    ItemStore* store = Frm_EventStore(Top());
    const ArenaHandle item = Frm_ElementItem(Top(), ById(id), 1);
    ASSERT_NE(item, 0u);
    const ArenaHandle record = Node_NewCallbackRecord(store, DOM_EVENT_CLICK, 0, Outcome, nullptr, sizeof(ItemBehaviour));
    ASSERT_NE(record, 0u);
    Node_AppendItem(store, item, record);
    Tap(id);
  }
  EXPECT_EQ(g_outcomes, (std::vector<std::string>{"prevented", "prevented", "default"}));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"prevented true"}));

  g_lines.clear();
  ASSERT_TRUE(Show("<!DOCTYPE html><body><div id=u>u</div><script>"
                   "var u = document.getElementById('u');"
                   "u.addEventListener('ping', function (e) { print('ping', e.type, e.target.id, e.bubbles); }, false);"
                   "document.body.addEventListener('ping', function (e) { print('ping at body', e.eventPhase); }, false);"
                   "window.addEventListener('load', function () { var e = document.createEvent('Events');"
                   " e.initEvent('ping', true, true); u.dispatchEvent(e); print('dispatched'); }, false);"
                   "</script>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"dispatched", "ping ping u true", "ping at body 3"}));
}

// A removed element keeps what script registered on it while its object lives: collected while it
// is out of the document, its listener and handler run once it is back. One that nothing holds but
// its own listener goes, and the registrations kept for its return with it.
TEST_F(FrameEventsTest, ARemovedElementsListenersLiveWithItsObjectAndRunWhenItIsBack) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=host><div id=t style=\"height:20px\">x</div>"
                   "<div id=u>u</div></div>"
                   "<script>window.addEventListener('load', function () {"
                   " (function () { var u = document.getElementById('u');"
                   "  u.addEventListener('click', function () { return u; }, false); u.parentNode.removeChild(u); })();"
                   " var host = document.getElementById('host'), t = host.firstChild;"
                   " t.addEventListener('click', function (e) { print('listener', this.id, e.type); }, false);"
                   " t.onmousedown = function () { print('handler', t.id); };"
                   " host.removeChild(t); gc(); gc(); print('away', host.firstChild, t.parentNode, typeof t.onmousedown);"
                   " host.appendChild(t); print('back', host.firstChild.id);"
                   "}, false);</script>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"away null null function", "back t"}));
  g_lines.clear();
  Host_CollectGarbage(Host_Runtime(&browser_->scriptHost), JS_LEVEL_SCRIPT);
  Tap("t");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"handler t", "listener t click"}));
  EXPECT_EQ(Top()->eventStore->unplaced, 0);
}

std::string TableSample() {
  std::string page;
  FILE* file = std::fopen(TOBREL_SOURCE_DIR "/widgets/samples/table/index.html", "rb");
  if (file == nullptr) return page;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) page.append(buffer, n);
  std::fclose(file);
  return page;
}

// The table sample's page: a click on its button runs the button's onclick, which reads the field's
// value and writes the answer into the page.
TEST_F(FrameEventsTest, TheTableSamplesButtonWritesTheAnswer) {
  const std::string page = TableSample();
  ASSERT_FALSE(page.empty());
  ASSERT_TRUE(Show(page));
  // The button's click as the host sends it to the element.
  DomEventRecord click{};
  click.kind = DOM_EVENT_CLICK;
  click.target = reinterpret_cast<void*>(static_cast<uintptr_t>(Frm_ElementBox(Top(), ById("go"))));
  click.origin = Top();
  ASSERT_NE(click.target, nullptr);
  ASSERT_EQ(Frm_SendDocEvent(Top(), &click), 1);
  Steps(10);
  DocTree* tree = &Top()->docSet.current->tree;
  MemHandle text = nullptr;
  ASSERT_EQ(Ser_SerializeNode(tree, ById("answer"), 0, SER_OUTER, &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text->block), "<td id=\"answer\">Hello, widget!</td>");
  Mem_FreeHandle(text);
}

// A click handler that asks confirm() waits for the host's answer and goes on with it, the
// listeners after it once it has ended; one still waiting when its window closes ends with it,
// its question withdrawn from the host.
TEST_F(FrameEventsTest, AHandlerWaitsForItsDialogsAnswer) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><div id=d style=\"height:20px\" onclick=\"print('asked', confirm('Sure?'))\">x</div>"
                   "<script>document.getElementById('d').addEventListener('click', function () { print('after') }, false)"
                   "</script></body>"));
  DomEventRecord click{};
  click.kind = DOM_EVENT_CLICK;
  click.target = reinterpret_cast<void*>(static_cast<uintptr_t>(Frm_ElementBox(Top(), ById("d"))));
  click.origin = Top();
  ASSERT_EQ(Frm_SendDocEvent(Top(), &click), 1);
  Steps(10);
  EXPECT_EQ(1, confirms_);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"asked false", "after"}));
  // Again, and the window closes before the host has seen the question.
  g_lines.clear();
  ASSERT_EQ(Frm_SendDocEvent(Top(), &click), 1);
  const RequestFilter confirm = {FILTER_TEST, REQ_CONFIRM, reinterpret_cast<intptr_t>(&Brw_RequestHasKind), 0};
  for (int32_t i = 0; i < 10 && Brw_FindRequest(&browser_->requests, &confirm) == 0; i++) Brw_Step(browser_.get());
  ASSERT_NE(Brw_FindRequest(&browser_->requests, &confirm), 0u);
  Brw_DestroyWindow(browser_.get(), window_);
  window_ = nullptr;
  AnswerRequests();
  EXPECT_EQ(1, confirms_);
  EXPECT_TRUE(g_lines.empty());
}

// A tap at the middle of a form control reaches the control's element, not the cell or paragraph
// around it: the table sample's button in its cell writes the answer, and a button and a field in
// paragraphs (in and outside a table) get the click themselves. A button's overflow makes it a
// scrolling inline block, whose outer block must be as wide as the button for the tap to land.
TEST_F(FrameEventsTest, ATapOnTheTableSamplesButtonWritesTheAnswer) {
  const std::string page = TableSample();
  ASSERT_FALSE(page.empty());
  ASSERT_TRUE(Show(page));
  Tap("go");
  DocTree* tree = &Top()->docSet.current->tree;
  MemHandle text = nullptr;
  ASSERT_EQ(Ser_SerializeNode(tree, ById("answer"), 0, SER_OUTER, &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text->block), "<td id=\"answer\">Hello, widget!</td>");
  Mem_FreeHandle(text);
}

// The page has no script element: its window is made at the first tap, which reaches the handlers.
TEST_F(FrameEventsTest, ATapOnAControlInAParagraphReachesTheControl) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div onclick=\"print('around', event.target.id)\">"
                   "<p id=p1>Press <button id=b type=button onclick=\"print('button')\">Go</button> now</p>"
                   "<p id=p2>Name <input id=f type=text size=6 onclick=\"print('field')\"> here</p>"
                   "<table><tr><td id=c>cell <input id=g type=text size=4></td></tr></table></div></body>"));
  Tap("b");
  Tap("f");
  Tap("g");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"button", "around b", "field", "around f", "around g"}));
}

// initMouseEvent leaves the event as it was when the related element is not laid out (a new element
// outside the document).
TEST_F(FrameEventsTest, InitMouseEventWithARelatedElementThatIsNotLaidOutChangesNothing) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><div id=shown>s</div><script>"
                   "window.addEventListener('load', function () {"
                   " var e = document.createEvent('MouseEvents');"
                   " e.initMouseEvent('mouseover', true, true, window, 0, 1, 2, 3, 4, false, false, false, false, 0,"
                   "  document.createElement('div'));"
                   " print('hidden', e.type, e.clientX);"
                   " e.initMouseEvent('mouseover', true, true, window, 0, 1, 2, 3, 4, false, false, false, false, 0,"
                   "  document.getElementById('shown'));"
                   " print('shown', e.type, e.clientX, e.relatedTarget.id);"
                   "}, false);</script>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"hidden undefined undefined", "shown mouseover 3 shown"}));
}

// A link without a target of its own goes to the frame that the document's base element names; one
// with its own target goes there.
TEST_F(FrameEventsTest, ALinkWithoutATargetGoesToTheBaseTargetsFrame) {
  ASSERT_TRUE(Show("<!DOCTYPE html><html><head><base target=side></head><body style=\"margin:0\">"
                   "<a id=plain href=\"next.html\" style=\"display:block\">next</a>"
                   "<a id=own href=\"own.html\" target=_self style=\"display:block\">own</a>"
                   "<iframe name=side width=50 height=20></iframe></body></html>"));
  ASSERT_NE(Top()->baseTarget, nullptr);
  EXPECT_STREQ(Atom_Text(Top()->baseTarget), "side");
  Tap("plain");
  Tap("own");
  EXPECT_EQ(navigations_, (std::vector<std::string>{"side http://example.test/next.html",
                                                    "top http://example.test/own.html"}));
  // The next document of the frame starts without it.
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><a id=plain href=\"next.html\" style=\"display:block\">n</a>"));
  EXPECT_EQ(Top()->baseTarget, nullptr);
  navigations_.clear();
  Tap("plain");
  EXPECT_EQ(navigations_, (std::vector<std::string>{"top http://example.test/next.html"}));
}

// A script's onclick attribute on the body is the document's handler: a tap in the page reaches it.
TEST_F(FrameEventsTest, AnOnclickAttributeSetOnTheBodyIsTheDocumentsHandler) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div id=t style=\"height:20px\">x</div><script>"
                   "window.addEventListener('load', function () {"
                   " document.body.setAttribute('onclick', \"print('body click', event.target.id)\"); }, false);"
                   "</script></body>"));
  Tap("t");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"body click t"}));
  // A parsed one runs once as well, and a script's new text takes its place.
  g_lines.clear();
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\" onclick=\"print('parsed', event.target.id)\">"
                   "<div id=t style=\"height:20px\">x</div><div id=u style=\"height:20px\">y</div><script>"
                   "window.addEventListener('load', function () {"
                   " document.body.setAttribute('onclick', \"print('set', event.target.id)\"); }, false);"
                   "</script></body>"));
  Tap("t");
  Tap("u");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"set t", "set u"}));
}

// Handler properties and listener entries: an attribute's text reads as its compiled function, the
// body's onload is the window's (its text reads as the window's handler, and what a script writes
// there replaces it), a string is no handler, one function is one listener per phase.
TEST_F(FrameEventsTest, HandlerPropertiesAndListenerEntries) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\" onload=\"print('load attr')\">"
                   "<div id=t style=\"height:20px\" onclick=\"print('t attr')\">x</div>"
                   "<div id=u onclick=\"print('u attr')\">x</div><script>"
                   "var t = document.getElementById('t'), u = document.getElementById('u');"
                   "print('attr', typeof window.onload, document.body.onload === window.onload, typeof t.onclick);"
                   "var f = function () { print('window load', typeof u.onclick); };"
                   "window.onload = f;"
                   "print('shared', document.body.onload === f);"
                   "var g = function (e) { print('g', e.type, e.eventPhase); };"
                   "t.addEventListener('click', g, false); t.addEventListener('click', g, false);"
                   "t.addEventListener('wml_action', g, false);"
                   "t.onclick = 'print(1)';"
                   "print('string', t.onclick);"
                   "</script></body>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"attr function true function", "shared true", "string null",
                                               "window load function"}));
  g_lines.clear();
  Tap("t");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"g click 2"}));

  // Left alone, the body's text is the load handler, however long it is.
  g_lines.clear();
  const std::string padding(2000, ' ');
  ASSERT_TRUE(Show("<!DOCTYPE html><body onload=\"" + padding + "print('long load attr')\"><p>x</p></body>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"long load attr"}));
  // Before the body is there, a script's read leaves the body's text to come, and the text takes
  // the place of what a script wrote.
  g_lines.clear();
  ASSERT_TRUE(Show("<!DOCTYPE html><html><head><script>print('early', window.onload);"
                   "window.onload = function () { print('early handler'); };</script></head>"
                   "<body onload=\"print('body text')\"><p>x</p></body></html>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"early null", "body text"}));
  // Cleared by a script, the window has no load handler.
  g_lines.clear();
  ASSERT_TRUE(Show("<!DOCTYPE html><body onload=\"print('cleared load attr')\"><script>"
                   "document.body.onload = null; print('cleared', window.onload);</script></body>"));
  EXPECT_EQ(g_lines, (std::vector<std::string>{"cleared null"}));
}

// A navigation that an on* handler or a listener starts names the event as its cause: cause 4 with
// the event's kind (click 3, mousedown 5).
TEST_F(FrameEventsTest, AHandlersNavigationNamesItsEvent) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<div id=t style=\"height:20px\" onclick=\"location.href = 'by-handler.html'\">x</div><script>"
                   "document.getElementById('t').addEventListener('mousedown', function () {"
                   " location.href = 'by-listener.html'; }, false);</script></body>"));
  Tap("t");
  EXPECT_EQ(navigations_, (std::vector<std::string>{"top http://example.test/by-listener.html",
                                                    "top http://example.test/by-handler.html"}));
  EXPECT_EQ(causes_, (std::vector<std::string>{"4 5", "4 3"}));
}

}  // namespace
