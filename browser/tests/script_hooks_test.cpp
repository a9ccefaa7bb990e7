// The script runtime's long-script and context-end hooks answered by the browser core: the total-time
// limit's questions posted into the browser's request queue, answered, refused and withdrawn when
// their context ends. The engine is the script tests' fixture; the browser is built over this
// folder's fakes.
#include <gtest/gtest.h>

#include <memory>

#include "browser/browser.h"
#include "browser/tests/fakes.h"
#include "foundation/containers/tree.h"
#include "script/js_engine_seams.h"
#include "script/js_string.h"
#include "script/tests/engine_support.h"
#include "script/tests/value_notation.h"

// A browser instance built over the browser tests' fakes, with one window whose top frame owns every
// context. Installed as the runtime's hooks, it posts the long-script question into the browser's
// request queue and withdraws it when the context ends. Declare it after the engine: it goes first
// and takes its hooks back out of the runtime.
struct HostBrowser {
  explicit HostBrowser(JsRuntime* runtime);
  ~HostBrowser();
  int32_t Waiting();               // requests in the browser's queue
  JsContext* FirstContext();       // the context of the first waiting long-script question, or null
  // Takes the first waiting request and completes it with the answer: Brw_CompleteRequest's result.
  int32_t Answer(intptr_t answer);
  // The contexts no longer belong to a frame, so a question has no browser to go to.
  void LeaveFrame();

  JsRuntime* runtime;
  std::unique_ptr<BrowserInstance> browser;
  std::unique_ptr<WindowRecord> window;
  std::unique_ptr<FrameRecord> frame;
};

namespace {
// The runtime's long-script hook takes the limit and the time used; the browser's needs the context.
int32_t LongScriptHook(JsContext* context, intptr_t, int32_t, int32_t) { return Brw_OnLongScript(context); }
}  // namespace

HostBrowser::HostBrowser(JsRuntime* r) : runtime(r) {
  Fake_Reset();
  browser = std::make_unique<BrowserInstance>();
  EXPECT_EQ(Brw_Init(browser.get()), 1);
  window = std::make_unique<WindowRecord>();
  frame = std::make_unique<FrameRecord>();
  frame->window = window.get();
  frame->depth = 1;
  window->topFrame = frame.get();
  window->browser = browser.get();
  Fake().values["Js_GetContextFrame"] = reinterpret_cast<intptr_t>(frame.get());
  runtime->longScript = LongScriptHook;
  runtime->contextEnd = Brw_OnScriptContextEnd;
  runtime->hookContext = browser.get();
}

HostBrowser::~HostBrowser() {
  runtime->longScript = nullptr;
  runtime->contextEnd = nullptr;
  runtime->hookContext = nullptr;
  Brw_Destroy(browser.get());
  Fake_Reset();
}

int32_t HostBrowser::Waiting() { return Brw_CountRequests(browser.get()); }

JsContext* HostBrowser::FirstContext() {
  const TreeNode* list = Tree_GetNode(browser->requests.tree, browser->requests.mainList);
  if (list == nullptr || list->firstChild == 0) return nullptr;
  const HostRequest* request =
      static_cast<const HostRequest*>(Tree_GetPayload(browser->requests.tree, list->firstChild));
  return request->kind == REQ_LONG_SCRIPT ? request->longScript.context : nullptr;
}

int32_t HostBrowser::Answer(intptr_t answer) {
  HostRequest* request = Brw_TakeRequest(browser.get(), 0);
  if (request == nullptr) return 0;
  HostResult result = {answer, 0, 0, 0, 0};
  return Brw_CompleteRequest(browser.get(), request, &result);
}

void HostBrowser::LeaveFrame() { Fake().values.erase("Js_GetContextFrame"); }

namespace {

// A context with a prepared call of a script: a loop of the given length.
JsContext* PreparedContext(TestEngine& e, int32_t iterations = 1) { return LoopContext(e, iterations); }

TEST(Contexts, WithoutALimitOrHookTheContextCountsJumpsAndNeverAsks) {
  struct Case {
    int32_t limit;
    bool hook;
    uint32_t flags;
  } cases[] = {{-1, true, 0x500}, {-1, false, 0x500}, {100, false, 0x500}, {100, true, 0}};
  for (const Case& c : cases) {
    TestEngine e;
    std::unique_ptr<HostBrowser> host;
    if (c.hook) host = std::make_unique<HostBrowser>(&e.runtime);
    e.runtime.defaultTimeLimit = c.limit;
    JsContext* ctx = PreparedContext(e);
    EXPECT_EQ(ctx->flags & 0x700, c.flags) << c.limit << c.hook;
    ctx->timeUsed = 1000000;
    EXPECT_EQ(Js_RunContext(ctx, 50), c.flags ? 0 : -3);
    EXPECT_EQ(host ? host->Waiting() : 0, c.flags ? 0 : 1);
  }
}

TEST(Contexts, LimitZeroRunsOnceThenAsksAndTheAnswersAct) {
  struct Case {
    intptr_t answer;
    int32_t nextRun;      // result of the run after the answer
    uint32_t flagsAfter;  // time-limit bits after the answer
  } cases[] = {{0, -6, 0x200}, {1, -2, 0x500}, {2, -2, 0}};
  for (const Case& c : cases) {
    TestEngine e;
    HostBrowser host(&e.runtime);
    e.runtime.defaultTimeLimit = 0;
    JsContext* ctx = PreparedContext(e, 1000000);
    FakeClock_SetStep(1);
    // Used 0 is not above the limit 0: the first call runs.
    EXPECT_EQ(Js_RunContext(ctx, 10), -2);
    EXPECT_GT(ctx->timeUsed, 0);
    EXPECT_EQ(host.Waiting(), 0);
    const std::string ran = e.Get(e.global, "i");
    EXPECT_EQ(Js_RunContext(ctx, 10), -3);
    ASSERT_EQ(host.Waiting(), 1);
    EXPECT_EQ(host.FirstContext(), ctx);
    // While waiting, -3 whatever the budget, and nothing runs.
    EXPECT_EQ(Js_RunContext(ctx, 1000000), -3);
    EXPECT_EQ(e.Get(e.global, "i"), ran);
    ASSERT_EQ(host.Answer(c.answer), 1);
    EXPECT_EQ(host.Waiting(), 0);
    EXPECT_EQ(ctx->flags & 0x700, c.flagsAfter) << c.answer;
    if (c.answer == 2) {
      EXPECT_EQ(ctx->timeUsed, 0);
    }
    EXPECT_EQ(Js_RunContext(ctx, 10), c.nextRun) << c.answer;
    if (c.answer == 2) {
      // The whole limit again: used 0 ran; the next call asks once more.
      EXPECT_EQ(Js_RunContext(ctx, 10), -3);
    }
  }
}

TEST(Contexts, RefusedHookStopsTheScript) {
  TestEngine e;
  HostBrowser host(&e.runtime);
  host.LeaveFrame();
  e.runtime.defaultTimeLimit = 5;
  JsContext* ctx = PreparedContext(e);
  ctx->timeUsed = 6;
  EXPECT_EQ(Js_RunContext(ctx, 10), -6);
  EXPECT_EQ(ctx->state, JS_STATE_ERROR);
  EXPECT_TRUE(Js_IsContextFailed(ctx));
}

TEST(Contexts, EndingAContextCancelsItsQuestionAndDestroyingTheCurrentOneMovesOn) {
  TestEngine e;
  HostBrowser host(&e.runtime);
  e.runtime.defaultTimeLimit = 0;
  JsContext* first = PreparedContext(e);
  JsContext* second = PreparedContext(e);
  second->timeUsed = 1;
  EXPECT_EQ(Js_RunContext(second, 10), -3);
  ASSERT_EQ(host.Waiting(), 1);
  EXPECT_EQ(host.FirstContext(), second);
  e.runtime.currentContext = second;
  EXPECT_EQ(Js_GetNextContext(&e.runtime, second), first);
  Js_DestroyContext(second);
  EXPECT_EQ(host.Waiting(), 0);
  EXPECT_EQ(e.runtime.currentContext, first);
  EXPECT_EQ(e.runtime.contexts, first);
  Js_DestroyContext(first);
}

}  // namespace
