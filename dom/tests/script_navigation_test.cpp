// The script services behind the window's dialogs, navigation and location: the dialog record and
// the host's answers, the initiator of the running work, and URL components read and replaced.
#include <gtest/gtest.h>

#include <cstring>

#include "browser/request_queue.h"
#include "dom/script_navigation.h"
#include "dom/script_timers.h"
#include "dom/tests/dom_fixture.h"
#include "foundation/text/str_handle.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// The text is copied out before the unlock, so the result doesn't depend on the handle afterwards.
// A null handle gives "(none)", which lets a missing text fail a comparison instead of crashing.
// The handle stays the caller's to free.
std::string Text(MemHandle text) {
  if (!text) return "(none)";
  std::string copy(static_cast<const char*>(Mem_Lock(text)));
  Mem_Unlock(text);
  return copy;
}

// A context on the store's window, for calling the services as a method body would.
struct WindowContext {
  // The entry must already have its environment, since the context is created on it. The context
  // is never queued, so it belongs to no queue entry, and the destructor ends it with the scope.
  explicit WindowContext(ScriptHostEntry* entry) : context(Js_CreateContext(entry->environment)) {
    Js_InitContextStack(context);
  }
  ~WindowContext() { Js_DestroyContext(context); }
  JsContext* context;
};

// A null second text goes in with length 0, because strlen must not see null. The third text is
// left empty.
HostDialogTexts Texts(const char* message, const char* second = nullptr) {
  return HostDialogTexts{message, static_cast<int32_t>(strlen(message)), second,
                         second ? static_cast<int32_t>(strlen(second)) : 0, nullptr, 0};
}

// A dialog waits for the host, then holds the host's answer until the body reads it; the request
// carries the texts.
TEST(ScriptDialogs, EachDialogWaitsForItsAnswer) {
  struct Case {
    int32_t mode;
    intptr_t answer;
    const char* given;    // a prompt's text
    const char* second;   // confirm's second text, prompt's default
  };
  // The 0 rows are refusals: confirm must report 0 and a refused prompt must leave no text.
  // "undefined" as a prompt's default is plain text here and must reach the request unchanged.
  const Case cases[] = {
      {DIALOG_ALERT, 1, nullptr, nullptr},
      {DIALOG_CONFIRM, 1, nullptr, "more"},
      {DIALOG_CONFIRM, 0, nullptr, nullptr},
      {DIALOG_PROMPT, 1, "typed", "undefined"},
      {DIALOG_PROMPT, 0, nullptr, "x"},
  };
  for (const Case& c : cases) {
    DomHost h;
    DocScriptHost* store = h.NewStore("http://a.example/");
    ScriptHostEntry* entry = h.Entry(store);
    ScriptWindow* window = &entry->window;
    WindowContext w(entry);
    const HostDialogTexts texts = Texts("message", c.second);
    const int32_t posted = c.mode == DIALOG_ALERT     ? Host_ShowAlert(w.context, 0, window, &texts)
                           : c.mode == DIALOG_CONFIRM ? Host_ShowConfirm(w.context, 0, window, &texts)
                                                      : Host_ShowPrompt(w.context, 0, window, &texts);
    // All three calls return -2 while the answer is outstanding. Until then the ANSWERED query
    // gives -1 and the WAITING query gives the mode; completing the request turns this round.
    EXPECT_EQ(posted, -2) << c.mode;
    EXPECT_EQ(Host_GetDialogResult(window, DIALOG_ANSWERED), -1);
    EXPECT_EQ(Host_GetDialogResult(window, DIALOG_WAITING), c.mode);
    EXPECT_EQ(Host_IsOtherContextDialog(window, w.context), 0);
    ASSERT_EQ(h.Waiting(), 1);
    HostRequest* request = Brw_TakeRequest(h.browser.get(), 0);
    ASSERT_NE(request, nullptr);
    // The request kinds must keep the order of the dialog modes, since the kind is the mode added
    // to REQ_ALERT.
    EXPECT_EQ(request->kind, REQ_ALERT + c.mode);
    EXPECT_EQ(Text(request->dialog.message), "message");
    if (c.second) {
      EXPECT_EQ(Text(request->dialog.text2), c.second);
    }
    HostResult result{};
    result.answer = c.answer;
    // The prompt's text travels as a C string pointer inside an integer field; it is null for
    // alert, confirm and a refused prompt.
    result.value = reinterpret_cast<intptr_t>(c.given);
    Brw_CompleteRequest(h.browser.get(), request, &result);
    EXPECT_EQ(Host_GetDialogResult(window, DIALOG_WAITING), -1) << c.mode;
    // A refused confirm answers 0, so "no answer" has to be tested against -1 and not against
    // zero.
    ASSERT_NE(Host_GetDialogResult(window, DIALOG_ANSWERED), -1) << c.mode;
    if (c.mode == DIALOG_CONFIRM) {
      EXPECT_EQ(Host_GetDialogResult(window, DIALOG_ANSWERED), c.answer);
    }
    if (c.mode == DIALOG_PROMPT) {
      // A refused prompt yields a null handle, and both sides of the comparison spell that
      // "(none)", so it can't be mistaken for an empty text.
      MemHandle given = reinterpret_cast<MemHandle>(Host_ExchangeWindowData(window, nullptr));
      EXPECT_EQ(given ? Text(given) : "(none)", c.given ? c.given : "(none)");
    }
    Host_DetachDialog(window);
    EXPECT_EQ(Host_DialogState(window), nullptr);
  }
}

// A record that goes while its dialog still waits takes its request along: a late answer writes
// nowhere. A second dialog of the window replaces the first, and a dialog of another context is
// seen as such.
TEST(ScriptDialogs, ARecordThatGoesTakesItsRequestAlong) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  ScriptWindow* window = &entry->window;
  // Two contexts share one window, so the check below can only tell them apart by context.
  WindowContext first(entry), second(entry);
  const HostDialogTexts texts = Texts("one");
  EXPECT_EQ(Host_ShowPrompt(first.context, 0, window, &texts), -2);
  EXPECT_EQ(Host_IsOtherContextDialog(window, second.context), 1);
  // The prompt is still unanswered here; the WAITING query must now name the alert.
  EXPECT_EQ(Host_ShowAlert(first.context, 0, window, &texts), -2);
  EXPECT_EQ(Host_GetDialogResult(window, DIALOG_WAITING), DIALOG_ALERT);
  Host_DetachDialog(window);
  // Whatever the queue still hands out is answered after the detach. No number of requests is
  // asserted; what matters is that no answer brings the dialog state back.
  while (HostRequest* request = Brw_TakeRequest(h.browser.get(), 0)) {
    HostResult result{};
    result.answer = 1;
    result.value = reinterpret_cast<intptr_t>("late");
    Brw_CompleteRequest(h.browser.get(), request, &result);
  }
  EXPECT_EQ(Host_DialogState(window), nullptr);
}

// The initiator of the running work: a javascript: address or script text (3), a prepared context
// such as a timer's run (5); no queue entry gives the empty one.
int32_t g_cause = -1;
int32_t RecordCause(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  InitiatorInfo info{};
  Host_GetInitiator(context, 0, &info);
  g_cause = info.cause;
  Js_ReturnUndefined(context);
  return 0;
}
// A positive timer id becomes the script's return value and 0 becomes undefined. A negative result
// sets no return value here.
int32_t SetTimeout(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  const int32_t id = Host_SetTimer(context, self, stack, 0);
  if (id > 0) Js_ReturnInt(context, id);
  else if (id == 0) Js_ReturnUndefined(context);
  return 0;
}
// The number after each name is its length, 5 for "cause" and 10 for "setTimeout", and must change
// with the name.
const JsNativeMethod kRows[] = {
    {Js_MaterialiseMethod, {"cause", 5, JS_ATTR_DONTENUM, "cause", RecordCause, 0, 0}},
    {Js_MaterialiseMethod, {"setTimeout", 10, JS_ATTR_DONTENUM, "setTimeout", SetTimeout, 2, 0}},
};

TEST(ScriptNavigation, TheInitiatorFollowsTheRunningEntry) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  {
    // The context is needed only to define the methods and for the empty case. The methods live on
    // the global object, so the scripts run below still find them.
    WindowContext w(entry);
    for (const JsNativeMethod& row : kRows)
      Js_DefineMethodRow(w.context, static_cast<JsObjectHandle>(entry->environment->globalObject),
                         entry->environment->holder, &row);
    InitiatorInfo none{};
    // The 9 is a marker: reading 0 afterwards proves that the call wrote the record even without a
    // queue entry.
    none.cause = 9;
    Host_GetInitiator(w.context, 0, &none);
    EXPECT_EQ(none.cause, 0);
  }
  h.Run(store, "cause()");
  EXPECT_EQ(g_cause, INITIATOR_CAUSE_JAVASCRIPT_URL);
  // Without this reset the cause left by the first script would end the loop before the timer ran.
  g_cause = -1;
  h.Run(store, "setTimeout(cause, 0)");
  // Each round fires due timers, drains the queue they feed and steps the host. The limit of 20
  // turns a timer that never runs into a failed expectation instead of a hang.
  for (int i = 0; i < 20 && g_cause < 0; i++) {
    h.table->callbacks.fireTimers(h.table);
    h.Drain(store);
    h.table->callbacks.stepScriptHost(h.table);
  }
  EXPECT_EQ(g_cause, INITIATOR_CAUSE_PREPARED);
}

// Location components read from a URL, and a URL rebuilt with one replaced.
TEST(ScriptNavigation, UrlComponents) {
  DomHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  WindowContext w(entry);
  Atom url = Atom_InternCStr("http://me@h.example:81/a/b?q=1#f");
  Atom bare = Atom_InternCStr("http://h.example/p");
  // This separate fragment counts only when the URL has none: the first URL still gives "#f", the
  // bare one gives "#load".
  Atom fragment = Atom_InternCStr("#load");
  struct Get {
    int32_t part;
    Atom url;
    const char* expected;
  };
  // The user name shows up only in the href, and the port in host but not in hostname. An unknown
  // part such as 99 succeeds with an empty string.
  const Get gets[] = {
      {URL_PART_HASH, url, "#f"},          {URL_PART_HASH, bare, "#load"},     {URL_PART_HOST, url, "h.example:81"},
      {URL_PART_HOSTNAME, url, "h.example"}, {URL_PART_HREF, url, "http://me@h.example:81/a/b?q=1#f"},
      {URL_PART_PATHNAME, url, "/a/b"},      {URL_PART_PORT, url, "81"},        {URL_PART_PROTOCOL, url, "http:"},
      {URL_PART_SEARCH, url, "?q=1"},        {URL_PART_SEARCH, bare, ""},       {99, url, ""},
  };
  for (const Get& g : gets) {
    JsValue v{};
    // The 1 asks for a read, which fills the value; the 0 in the second loop asks for a
    // replacement, which fills the handle.
    ASSERT_EQ(Host_UrlPart(w.context, &h.table->host, g.part, g.url, fragment, nullptr, 0, 1, &v, nullptr), 0);
    ASSERT_EQ(v.tag, JS_TAG_STRING);
    JsString s = reinterpret_cast<JsString>(v.w1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Js_GetStringChars(s)), Js_GetStringLength(s)), g.expected)
        << g.part;
    // The string came with a reference for the caller, given back here.
    Js_AddStringRef(s, -1);
  }
  struct Set {
    int32_t part;
    const char* value;
    const char* expected;
  };
  // Missing separators are supplied: "x/y" gains its slash, and "z=2" and "?z=2" give the same
  // URL. A new host without a port drops the old 81 but keeps the user name, while a new protocol
  // keeps the port.
  const Set sets[] = {
      {URL_PART_PATHNAME, "x/y", "http://me@h.example:81/x/y?q=1#f"},
      {URL_PART_SEARCH, "z=2", "http://me@h.example:81/a/b?z=2#f"},
      {URL_PART_SEARCH, "?z=2", "http://me@h.example:81/a/b?z=2#f"},
      {URL_PART_HASH, "top", "http://me@h.example:81/a/b?q=1#top"},
      {URL_PART_HOST, "o.example", "http://me@o.example/a/b?q=1#f"},
      {URL_PART_PORT, "8080", "http://me@h.example:8080/a/b?q=1#f"},
      {URL_PART_PROTOCOL, "https", "https://me@h.example:81/a/b?q=1#f"},
      {URL_PART_HREF, "http://new.example/", "http://new.example/"},
  };
  for (const Set& s : sets) {
    MemHandle made = nullptr;
    ASSERT_EQ(Host_UrlPart(w.context, &h.table->host, s.part, url, nullptr, s.value,
                           static_cast<int32_t>(strlen(s.value)), 0, nullptr, &made),
              0);
    EXPECT_EQ(Text(made), s.expected) << s.part << " " << s.value;
    // Each rebuilt URL is a new handle owned by the caller, so it is freed every round.
    Mem_FreeHandle(made);
  }
  // The tables hold these atoms without references of their own, so the release has to follow both
  // loops.
  Atom_Release(url);
  Atom_Release(bare);
  Atom_Release(fragment);
}

}  // namespace
