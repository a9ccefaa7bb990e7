// javascript: addresses through the browser's navigation hook: any letter case, an empty body,
// escapes; an observed frame of another origin runs nothing from a script, nor from a page whose
// origin is unknown, while the host's own navigations still run.
#include <gtest/gtest.h>

#include "dom/tests/dom_fixture.h"

namespace {

struct Navigation {
  DomHost h;
  DocScriptHost* target;
  Navigation() {
    target = h.NewStore("http://a.example/page");
    h.Entry(target);
  }
  // The hook's result, its continue flag and what ran.
  std::string Go(const char* url, const NavigationObserver* observer = nullptr, const InitiatorInfo* initiator = nullptr,
                 Atom initiatorUrl = nullptr) {
    Atom atom = Atom_InternCStr(url);
    NavigationAddress address{atom, 0, initiatorUrl};
    int32_t more = -1;
    const int32_t r = h.browser->defaultDocHandler.navigateHook(observer, target->frame, &address, initiator, &more);
    Atom_Release(atom);
    h.Drain(target);
    return std::to_string(r) + " " + std::to_string(more) + " " + h.Log();
  }
};

TEST(JavascriptUrl, AnyLetterCaseAndEmptyBody) {
  const struct {
    const char* url;
    const char* outcome;
  } cases[] = {
      {"javascript:print('lower')", "0 0 log: lower\n"},
      {"JAVASCRIPT:print('upper')", "0 0 log: upper\n"},
      {"JavaScript:print('mixed')", "0 0 log: mixed\n"},
      {"javascript:", "0 0 "},
      {"javascript:print(%27esc%20aped%27)", "0 0 log: esc aped\n"},
      {"javascript:throw%20new%20Error('x')", "0 0 error: Error: x\n"},
      {"http://a.example/other", "0 1 "},  // an ordinary load
      {"javascrip:print(1)", "0 1 "},
  };
  Navigation n;
  // The frame's own document observes it, so the address runs there.
  NavigationObserver shown{&shown, {0, 0}, n.target->frame};
  for (const auto& c : cases) EXPECT_EQ(n.Go(c.url, &shown), c.outcome) << c.url;
}

TEST(JavascriptUrl, ObservedFrameNeedsAKnownMatchingOrigin) {
  Navigation n;
  DocScriptHost* other = n.h.NewStore("http://b.example/");
  DocScriptHost* same = n.h.NewStore("http://a.example/x");
  DocScriptHost* blank = n.h.NewStore("about:blank");
  for (DocScriptHost* s : {other, same, blank}) n.h.Entry(s);
  NavigationObserver observer{&observer, {0, 0}, n.target->frame};
  auto ScriptOf = [&](DocScriptHost* from) {
    JsContext* context = Js_CreateContext(from->scriptEntry->environment);
    return context;
  };
  struct Case {
    const char* name;
    DocScriptHost* from;  // the initiating script's document, or null for the host
    const char* initiatorUrl;
    const char* outcome;
  };
  const Case cases[] = {
      {"same origin", same, nullptr, "0 0 log: ran\n"},
      {"other origin", other, nullptr, "0 1 "},
      {"unknown origin (about:blank without creator)", blank, nullptr, "0 1 "},
      {"script without window, URL of the same origin", nullptr, "http://a.example/y", "0 0 log: ran\n"},
      {"script without window or URL", nullptr, nullptr, "0 1 "},
  };
  for (const Case& c : cases) {
    InitiatorInfo initiator{};
    initiator.cause = 4;  // a DOM event's script
    JsContext* context = c.from ? ScriptOf(c.from) : nullptr;
    Host_SetInitiatorContext(&initiator, context);
    Atom url = c.initiatorUrl ? Atom_InternCStr(c.initiatorUrl) : nullptr;
    EXPECT_EQ(n.Go("javascript:print('ran')", &observer, &initiator, url), c.outcome) << c.name;
    if (url) Atom_Release(url);
    if (context) Js_DestroyContext(context);
  }
  // The host's own navigation (no script behind it) runs whatever the origins.
  InitiatorInfo host{};
  EXPECT_EQ(n.Go("javascript:print('host')", &observer, &host), "0 0 log: host\n");
}

}  // namespace

// A link's or a form's address (no script behind it) carries the asking page's address: from a page
// of another origin it runs nothing and the navigation goes on; from the same origin, or from no
// known page, it runs.
TEST(JavascriptUrl, AnAddressFromAPageOfAnotherOriginRunsNothing) {
  Navigation n;
  NavigationObserver observer{&observer, {0, 0}, n.target->frame};
  const struct {
    const char* initiatorUrl;
    const char* outcome;
  } cases[] = {
      {"http://a.example/links", "0 0 log: ran\n"},
      {"http://b.example/links", "0 1 "},
      {"https://a.example/links", "0 1 "},
      {nullptr, "0 0 log: ran\n"},
  };
  for (const auto& c : cases) {
    InitiatorInfo user{};
    Atom url = c.initiatorUrl ? Atom_InternCStr(c.initiatorUrl) : nullptr;
    EXPECT_EQ(n.Go("javascript:print('ran')", &observer, &user, url), c.outcome) << (c.initiatorUrl ? c.initiatorUrl : "none");
    if (url) Atom_Release(url);
  }
}

// An initiator record names its script's window only while that script's context lives: once the
// context has ended, and after a context of another window has been made at its address, it names
// none, so that the address is judged by the asking page's URL alone.
TEST(JavascriptUrl, AnInitiatorNamesItsWindowOnlyWhileItsContextLives) {
  Navigation n;
  DocScriptHost* same = n.h.NewStore("http://a.example/x");
  DocScriptHost* other = n.h.NewStore("http://b.example/");
  for (DocScriptHost* s : {same, other}) n.h.Entry(s);
  JsRuntime* runtime = &n.h.browser->scriptRuntime;
  InitiatorInfo initiator{};
  initiator.cause = 4;
  JsContext* first = Js_CreateContext(same->scriptEntry->environment);
  Host_SetInitiatorContext(&initiator, first);
  EXPECT_EQ(Host_InitiatorWindow(runtime, &initiator), &same->scriptEntry->window);
  Js_DestroyContext(first);
  EXPECT_EQ(Host_InitiatorWindow(runtime, &initiator), nullptr);
  JsContext* second = Js_CreateContext(other->scriptEntry->environment);
  EXPECT_EQ(Host_InitiatorWindow(runtime, &initiator), nullptr);
  NavigationObserver observer{&observer, {0, 0}, n.target->frame};
  Atom from = Atom_InternCStr("http://b.example/");
  EXPECT_EQ(n.Go("javascript:print('ran')", &observer, &initiator, from), "0 1 ");
  Atom_Release(from);
  InitiatorInfo now{};
  Host_SetInitiatorContext(&now, second);
  EXPECT_EQ(Host_InitiatorWindow(runtime, &now), &other->scriptEntry->window);
  Js_DestroyContext(second);
}
