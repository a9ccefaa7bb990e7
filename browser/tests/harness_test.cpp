// The instance driven by a host driver on a held clock: it steps until idle, every built-in kind is
// posted through its posting function and answered with its default answer, custom kinds of the
// widget runtime are run, memory-low notices fill both reserved records, and the instance is torn
// down with the heap and the atom table back at their baselines.
#include <map>

#include "browser/services/widgets.h"
#include "browser/tests/browser_fixture.h"
#include "browser/tests/host_driver.h"

namespace {

struct Seen {
  int32_t count = 0;
  HostResult defaults = {};
};

struct RecordingHandler {
  RequestHandler record;
  std::map<int32_t, Seen> seen;
};

// Answers every request with the default it was offered.
int32_t AnswerWithDefault(RequestHandler* handler, HostRequest* request, HostResult* result) {
  RecordingHandler* self = reinterpret_cast<RecordingHandler*>(handler);
  Seen& seen = self->seen[request->kind];
  seen.count += 1;
  seen.defaults = *result;
  Brw_CompleteRequest(handler->owner, request, result);
  return 1;
}

intptr_t CompleteWidgetRequest(BrowserInstance*, HostRequest*, HostResult*) { return 1; }

class HarnessTest : public BrowserTest {};

TEST_F(HarnessTest, DriverAnswersEveryKindAndStepsToIdle) {
  TestHostDriver driver(browser());
  RecordingHandler handler = {};
  ASSERT_EQ(Brw_FillHostRecord(&handler.record, reinterpret_cast<intptr_t>(browser()),
                               reinterpret_cast<intptr_t>(&AnswerWithDefault), 0),
            1);
  driver.AddHandler(&handler.record);
  WindowRecord* window = AddWindow(&browser()->firstClass);
  FrameRecord* frame = window->topFrame;
  (void)frame;
  Fake().frameStep = [](FrameRecord*, int32_t* delay) {
    *delay = 250;
    return 0;
  };
  // Nothing posted yet: a wake starts the driver, which steps, sleeps 250 ms and goes idle once the
  // window has nothing more to do.
  Brw_Wake(browser());
  driver.RunUntilIdle(3);
  EXPECT_GE(driver.steps(), 2);
  Fake().frameStep = nullptr;
  driver.RunUntilIdle();
  EXPECT_TRUE(driver.idle());

  // Every built-in kind through its posting function.
  Atom url = Atom_InternCStr("http://example.test/page");
  LoneFetch lone(&browser()->fetchGlue, LOAD_METHOD_GET, url);
  FetchRecord* fetch = &lone.record;
  fetch->flags = FETCH_F_RETRY | FETCH_F_CHALLENGE;  // cleared only by a cancelled challenge
  ScriptWindowRecord scripts[4] = {};
  for (ScriptWindowRecord& s : scripts) s.frame = frame;
  SubresourceItem item = {};
  // No handler serves "http:" here: the loads the answers open fail at once (-5), so the driver
  // reaches idle.
  Req_UnregisterScheme(&browser()->loadManager, 0);
  Atom image = Atom_InternCStr("http://example.test/image");
  LoadRequest navigation = Fake_Request(browser(), url);
  LoadRequest subresource = Fake_Request(browser(), image);
  Atom_Release(image);
  LoadRequest xhrRequest = {};
  LoadRequest openRequest = Fake_Request(browser(), url);
  ProgressBlock progress = {};
  RestrictedNavigation restricted = {};
  restricted.url = url;
  browser()->flags |= BRW_REPORT_PROGRESS;
  browser()->prefs.values[PREF_DOCUMENT_EVENTS] = 1;
  browser()->prefs.values[PREF_HTTP_EVENT_MASK] = 1 << 3;
  EXPECT_EQ(Brw_PostNavigate(browser(), frame, nullptr, &navigation, 0, 5, nullptr), 1);
  EXPECT_EQ(Brw_PostLoadUrl(browser(), frame, &subresource, &item, 0, 0, nullptr), 1);
  EXPECT_EQ(Brw_PostHistoryGo(browser(), window, -1, 0, nullptr), 1);
  EXPECT_EQ(Brw_PostCookieQuestion(browser(), nullptr, url, "a=b", 3), 1);
  EXPECT_EQ(Brw_PostStartQuestion(browser(), fetch, url, 1, nullptr), 1);
  EXPECT_EQ(Brw_PostRedirectQuestion(browser(), fetch, 302, 0, 1, url, url), 1);
  EXPECT_EQ(Brw_PostAuthQuestion(browser(), fetch, 0, 0, "realm=\"r\"", "r", url, nullptr, 0), 1);
  EXPECT_EQ(Brw_PostScriptPermission(browser(), frame), 1);
  EXPECT_EQ(Brw_PostScriptAlert(browser(), &scripts[0], "alert", 5, nullptr, 0), 1);
  EXPECT_EQ(Brw_PostScriptConfirm(browser(), &scripts[1], "confirm", 7, "ok", 2, nullptr, 0, nullptr, 0), 1);
  EXPECT_EQ(Brw_PostScriptPrompt(browser(), &scripts[2], "prompt", 6, "default", 7, nullptr, 0), 1);
  EXPECT_EQ(Brw_PostXhrSend(browser(), nullptr, nullptr, frame, &xhrRequest, nullptr), 1);
  EXPECT_EQ(Brw_PostOpenWindow(browser(), frame, nullptr, url, 8, &openRequest, 0, &scripts[3], nullptr, nullptr), 1);
  EXPECT_EQ(Brw_PostWindowClose(browser(), 0, window, 0, nullptr), 1);
  EXPECT_EQ(Brw_PostPluginQuestion(browser(), &browser()->plugins, nullptr, nullptr, frame, 1, "t", url, nullptr, nullptr), 1);
  HostContentJob job{};
  EXPECT_EQ(Brw_PostHostContentStart(browser(), &job), 1);
  EXPECT_EQ(Brw_PostHostContentFinish(browser(), &job), 1);
  EXPECT_EQ(Brw_PostHostContentProgress(browser(), &job), 1);
  EXPECT_EQ(Brw_PostCloseWindow(browser(), window), 1);
  // A client report reaches the queue through the hook the instance gave net's client.
  HttpClient* client = &browser()->fetchGlue.client;
  client->eventCallback(nullptr, url, 3, client->eventContext);
  EXPECT_EQ(Brw_PostLoadState(browser(), frame, 2, url), 1);
  EXPECT_EQ(Brw_PostFrameEvent(browser(), frame, 1), 1);
  EXPECT_EQ(Brw_PostWindowEvent(browser(), window, 1), 1);
  EXPECT_EQ(Brw_PostDocumentEvent(browser(), frame, 1), 1);
  EXPECT_EQ(Brw_PostProgress(browser(), frame, &progress), 1);
  EXPECT_EQ(Brw_PostLoadError(browser(), frame, -7, 0, url, 0xc000, 0, 1), 1);
  EXPECT_EQ(Brw_PostSourceNotice(browser(), 0, nullptr), 1);
  EXPECT_EQ(Brw_PostNotify(browser(), 2, frame, NOTIFY_NO_HANDLER, "text/x-unknown", 0), 1);
  EXPECT_EQ(Brw_PostControlText(browser(), frame, "a", "b"), 1);
  EXPECT_EQ(Brw_PostRestrictedNavigation(browser(), 0, &restricted), 1);
  EXPECT_EQ(Brw_PostSinkNotice(browser(), 0, 0, "sink"), 1);
  EXPECT_EQ(Brw_OnLongScript(nullptr), 0);  // a context without a frame has no browser
  JsContext context{};  // a bare context record: the answers only set its state and flags
  Fake().values["Js_GetContextFrame"] = reinterpret_cast<intptr_t>(frame);
  EXPECT_EQ(Brw_OnLongScript(&context), 1);
  for (int32_t kind = WGT_REQUEST_SHOW; kind <= WGT_REQUEST_UPDATE_CHECK; ++kind)
    EXPECT_EQ(Brw_PostCustomRequest(browser(), kind, 0, nullptr, CompleteWidgetRequest, nullptr, nullptr, nullptr), 1);
  // And the window event and progress record of the loading that the first navigation started.
  EXPECT_EQ(Brw_CountRequests(browser()), 38);

  driver.RunUntilIdle();
  EXPECT_TRUE(driver.idle());
  EXPECT_EQ(Brw_CountRequests(browser()), 0);

  // The default answer each kind was offered.
  const std::map<int32_t, std::pair<intptr_t, intptr_t>> defaults = {
      {0, {1, 0}},  {1, {1, 0}},  {2, {1, 0}},  {3, {0, 0}},  {4, {0, 0}},  {5, {1, 1}},  {7, {0, 0}},
      {10, {0, 0}}, {11, {0, 0}}, {12, {0, 0}}, {13, {0, 0}}, {14, {1, 0}}, {15, {0, 0}}, {16, {0, 1}}, {17, {1, 0}},
      {18, {0, 0}}, {20, {0, 0}}, {21, {0, 0}}, {22, {0, 0}}, {23, {0, 0}}, {24, {0, 0}}, {25, {0, 0}},
      {26, {0, 0}}, {27, {0, 0}}, {28, {0, 0}}, {29, {0, 0}}, {30, {0, 0}}, {31, {0, 0}}, {33, {0, 0}},
      {34, {0, 0}}, {35, {0, 0}}, {36, {0, 0}}};
  for (const auto& [kind, answer] : defaults) {
    ASSERT_EQ(handler.seen.count(kind), 1u) << kind;
    EXPECT_EQ(handler.seen[kind].defaults.answer, answer.first) << kind;
    EXPECT_EQ(handler.seen[kind].defaults.value, answer.second) << kind;
  }
  // Kind 17's acceptance found nothing to unload and asked for the window to be closed.
  EXPECT_EQ(handler.seen[REQ_CLOSE_WINDOW].count, 2);
  for (int32_t kind = WGT_REQUEST_SHOW; kind <= WGT_REQUEST_UPDATE_CHECK; ++kind)
    EXPECT_EQ(handler.seen[kind].count, 1) << kind;
  // The completions that the answers led to.
  EXPECT_EQ(item.load, nullptr);  // the load request's open found no handler
  EXPECT_EQ(Fake_Count("Hist_AnswerGo"), 1);
  EXPECT_EQ(Http_GetCookieHeader(client, url, 1), nullptr);  // refused: the jar took nothing
  EXPECT_EQ(fetch->state, FETCH_FAILED);  // the start was refused
  EXPECT_EQ(lone.entry.error, -185);
  EXPECT_NE(lone.entry.redirectTarget, nullptr);  // the redirect was answered
  EXPECT_NE(fetch->flags & FETCH_F_RESTART, 0u);
  EXPECT_EQ(fetch->flags & (FETCH_F_RETRY | FETCH_F_CHALLENGE), 0u);  // the challenge was cancelled
  EXPECT_EQ(Fake_Count("Xhr_AllowSend"), 1);
  EXPECT_EQ(context.state, JS_STATE_ERROR);  // the default answer 0 stops the script
  EXPECT_NE(context.flags & JS_CTX_ERROR, 0u);
  EXPECT_NE(window->topFrame->flags & FRAME_UNLOAD_DONE, 0);  // no unload handlers to wait for
  EXPECT_EQ(Fake_Count("Plg_SetInstanceFlags"), 1);
  EXPECT_EQ(frame->scriptPermission, FRAME_SCRIPTS_REFUSED);
  for (const ScriptWindowRecord& s : scripts) EXPECT_EQ(s.flags, 0x2);
  EXPECT_EQ(scripts[1].data, 0);
  EXPECT_EQ(window->loadsInProgress, 0);
  EXPECT_EQ(item.marks & 0x18, 0);

  // Memory low: both reserved records fill; a second code-0 notice is dropped until one is back.
  Brw_SetImageWork(browser(), 0);
  EXPECT_EQ(Brw_RecoverMemory(browser(), 100), 0);
  EXPECT_EQ(Brw_RecoverMemory(browser(), 200), 0);
  Brw_SetImageWork(browser(), 1);
  EXPECT_EQ(Brw_RecoverMemory(browser(), 300), 0);
  Brw_SetImageWork(browser(), 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 2);
  Brw_Wake(browser());
  driver.RunUntilIdle();
  EXPECT_EQ(handler.seen[REQ_NOTIFY].count, 3);
  EXPECT_EQ(driver.memoryEvents(), 1);
  EXPECT_EQ(Brw_RecoverMemory(browser(), 400), 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 1);

  // Cancelling by each helper leaves nothing behind; a request still waiting at teardown is released.
  EXPECT_EQ(Brw_PostFrameEvent(browser(), frame, 9), 1);
  EXPECT_EQ(Brw_PostWindowEvent(browser(), window, 9), 1);
  Brw_CancelForWindow(browser(), window);
  EXPECT_EQ(Brw_CountRequests(browser()), 1);  // the memory notice, addressed to the browser
  EXPECT_EQ(Brw_PostLoadError(browser(), frame, -3, 0, url, 0, 0, 0), 1);
  Atom_Release(url);
  lone.Drop();
  driver.RunUntilIdle(0);
  Destroy();
}

}  // namespace
