// Windows of other frames through their proxies and the cross-window allow lists: across origins
// only the listed names pass; expandos can be neither written nor, when they exist, read; a window
// of the same origin is reached whole; a proxy of a frame that went answers only "closed".
#include <gtest/gtest.h>

#include "dom/host_hooks.h"
#include "dom/tests/dom_fixture.h"
#include "net/load_records.h"

namespace {

struct Windows : DomHost {
  DocScriptHost* a = NewStore("http://127.0.0.1:8001/a.html");
  DocScriptHost* b = NewStore("http://127.0.0.1:8002/b.html");
  DocScriptHost* c = NewStore("http://127.0.0.1:8001/c.html");
  DocScriptHost* none = NewStore(nullptr);
  Windows() {
    for (DocScriptHost* s : {a, b, c, none}) Entry(s);
  }
  ScriptWindow* W(DocScriptHost* s) { return &s->scriptEntry->window; }
  // Gives the window of `from` a global `name` for the window of `to`'s frame.
  void See(DocScriptHost* from, const char* name, DocScriptHost* to) {
    JsContext* context = Js_CreateContext(from->scriptEntry->environment);
    ASSERT_EQ(Js_InitContextStack(context), 1);
    JsValue v;
    ASSERT_EQ(Host_GetWindowObject(W(from), context, to->frame, &v), 1);
    EXPECT_EQ(Js_PutNamedProperty(context, static_cast<JsObjectHandle>(from->scriptEntry->environment->globalObject),
                                  name, &v, 0),
              1);
    Js_DestroyContext(context);
  }
};

TEST(CrossWindow, AllowLists) {
  Windows h;
  const struct {
    HostClassId classId;
    const char* name;
    int32_t mode;
    int32_t allowed;
  } cases[] = {
      {HOST_CLASS_WINDOW, "closed", HOST_CHECK_READ, 1},     {HOST_CLASS_WINDOW, "length", HOST_CHECK_READ, 1},
      {HOST_CLASS_WINDOW, "top", HOST_CHECK_READ, 1},        {HOST_CLASS_WINDOW, "frames", HOST_CHECK_READ, 1},
      {HOST_CLASS_WINDOW, "opener", HOST_CHECK_READ, 1},     {HOST_CLASS_WINDOW, "location", HOST_CHECK_READ, 1},
      {HOST_CLASS_WINDOW, "name", HOST_CHECK_READ, 0},       {HOST_CLASS_WINDOW, "secret", HOST_CHECK_READ, 0},
      {HOST_CLASS_WINDOW, "focus", HOST_CHECK_METHOD, 1},    {HOST_CLASS_WINDOW, "alert", HOST_CHECK_METHOD, 0},
      {HOST_CLASS_WINDOW, "location", HOST_CHECK_GENERIC, 1}, {HOST_CLASS_WINDOW, "name", HOST_CHECK_GENERIC, 0},
      {HOST_CLASS_LOCATION, "href", HOST_CHECK_READ, 0},     {HOST_CLASS_LOCATION, "href", HOST_CHECK_GENERIC, 1},
      {HOST_CLASS_LOCATION, "replace", HOST_CHECK_METHOD, 1}, {HOST_CLASS_LOCATION, "toString", HOST_CHECK_METHOD, 0},
      {HOST_CLASS_HTMLDocument, "title", HOST_CHECK_READ, 0}, {HOST_CLASS_Node, "nodeName", HOST_CHECK_READ, 0},
      {HOST_CLASS_NodeList, "length", HOST_CHECK_READ, 0},   {0x200, "color", HOST_CHECK_READ, 0},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    EXPECT_EQ(Host_CheckCrossWindow(h.W(h.a), h.W(h.b), c.classId, name.data(), static_cast<int32_t>(name.size()), c.mode),
              c.allowed)
        << c.classId << " " << c.name << " " << c.mode;
    // One origin reaches everything; a caller without an origin only what the lists give.
    EXPECT_EQ(Host_CheckCrossWindow(h.W(h.a), h.W(h.c), c.classId, name.data(), static_cast<int32_t>(name.size()), c.mode), 1);
    EXPECT_EQ(Host_CheckCrossWindow(h.W(h.none), h.W(h.a), c.classId, name.data(), static_cast<int32_t>(name.size()), c.mode),
              c.allowed);
  }
}

TEST(CrossWindow, ProxiesForwardWithinTheLists) {
  Windows h;
  h.See(h.a, "b", h.b);
  h.See(h.a, "c", h.c);
  EXPECT_EQ(h.Run(h.b, "var secret = 's'; var name = 'bee';"), "");
  EXPECT_EQ(h.Run(h.c, "var secretC = 'c';"), "");
  EXPECT_EQ(h.Run(h.a,
                  "try { print(b.secret) } catch (e) { print(e.name, e.message) }"
                  "print(b.nothing);"
                  "try { b.foo = 1; print('written') } catch (e) { print('write refused') }"
                  "b.location = 'elsewhere'; print('location written');"
                  "try { print(b.name) } catch (e) { print('name refused') }"
                  "print(c.secretC); c.back = 1;"),
            "log: Error operation is inhibited\nlog: undefined\nlog: write refused\nlog: location written\n"
            "log: name refused\nlog: c\n");
  // The write asks the browser to navigate b's frame (the host refuses here); b's location stays
  // its Location object.
  EXPECT_GE(h.Waiting(), 1);
  while (HostRequest* request = Brw_TakeRequest(h.browser.get(), 0)) {
    HostResult refused{};
    Brw_DefaultResult(request, &refused);
    refused.answer = 0;
    Brw_CompleteRequest(h.browser.get(), request, &refused);
  }
  EXPECT_EQ(h.Run(h.b, "print(typeof location, String(location).indexOf('elsewhere'), typeof foo)"),
            "log: object -1 undefined\n");
  EXPECT_EQ(h.Run(h.c, "print(back)"), "log: 1\n");
  // The same frame's proxy twice is the same object.
  EXPECT_EQ(h.Run(h.a, "var first = b;"), "");
  h.See(h.a, "b", h.b);
  EXPECT_EQ(h.Run(h.a, "print(first === b)"), "log: true\n");
  // The frame goes for good: the saved proxy answers only closed.
  h.table->callbacks.markFrameWindowsClosed(h.table, h.b->frame, 1);
  EXPECT_EQ(h.Run(h.a, "print(b.closed, b.secret); b.x = 1; print('nothing thrown')"),
            "log: true undefined\nlog: nothing thrown\n");
}

// A window written to an object of another frame's window is stored as that window sees it, which
// needs that frame's document: while the frame has none the write waits, and it lands (as the
// receiving window's proxy of the writer) once the frame shows one.
TEST(CrossWindow, AWindowWrittenToAFrameBetweenDocumentsWaitsForItsNextOne) {
  Windows h;
  h.See(h.a, "c", h.c);
  EXPECT_EQ(h.Run(h.c, "var mine = navigator;"), "");
  h.Entry(h.a);
  const std::string url = "javascript:c.mine.w = window; print('stored');";
  Atom atom = Atom_Intern(url.data(), static_cast<int32_t>(url.size()), 0);
  ASSERT_NE(atom, nullptr);
  ASSERT_EQ(Js_QueueScriptText(h.a, atom, 0, nullptr), 0);
  Atom_Release(atom);
  for (int32_t i = 0; i < 20; i++) Js_StepDocScripts(h.a);
  EXPECT_EQ(h.Log(), "");
  LoadHandle shown{};
  h.c->frame->currentLoad = &shown;
  h.Drain(h.a);
  EXPECT_EQ(h.Log(), "log: stored\n");
  EXPECT_EQ(h.Run(h.c, "print(mine.w === window, typeof mine.w, mine.w.closed)"), "log: false object false\n");
  h.c->frame->currentLoad = nullptr;
}

}  // namespace
