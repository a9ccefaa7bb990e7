// Listener and handler entries, the dispatch flags that event objects report into, and DOM methods
// whose edits the presentation holds back, over a page the tree builder made, in a frame whose
// presentation is a fake: every element gets a box of its own and every box an item of a real item
// store, where the registrations live; insertions go through the presentation, which can be told
// to answer "not yet" a number of times first.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dom/dom_events.h"
#include "dom/dom_listeners.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "dom/tests/dom_fixture.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/html/frame_hooks.h"
#include "markup/items/item_store.h"
#include "markup/items/render_item_services.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "tools/html_dump.h"

namespace {

// ---- The fake presentation ----

struct FakeFrame {
  DocObserver observer{};
  HtmlDocHandler presentation{};
  ItemStore items{};
  ItemFrameState state{};
  ItemHostOps ops{};
  std::map<ArenaHandle, ArenaHandle> itemOfBox;
  int32_t busyInserts = 0;  // insertions answered "not yet" before the next one is made
  int32_t inserts = 0;      // insertions asked for
  int32_t openAnswers = 0;  // "the parser still has the node" answers before it has finished
  int32_t openQuestions = 0;
  DocFrameHooks hooks{};
  const DocFrameHooks* saved = nullptr;
};
FakeFrame* g_fake = nullptr;

constexpr ArenaHandle ROOT_BOX = 1;

const DocRenderHooks kRenderHooks = {
    .addRootElementNode = [](LayoutContext*) { return 1; },
    // An element's box is named by the element's own handle.
    .newElementNode = [](LayoutContext*, DocTree*, ArenaHandle element) { return element; },
    .rootElementNode = [](LayoutContext*) { return ROOT_BOX; },
    .boxItem = [](DocItemStore*, LayoutContext*, ArenaHandle box, int32_t make) -> DocItem* {
      ItemStore* store = &g_fake->items;
      auto found = g_fake->itemOfBox.find(box);
      if (found != g_fake->itemOfBox.end()) return Node_Item(store, found->second);
      if (!make) return nullptr;
      const ArenaHandle item = Node_NewItem(store, box, box == ROOT_BOX ? 0 : box, 0);
      if (!item) return nullptr;
      g_fake->itemOfBox[box] = item;
      return Node_Item(store, item);
    },
    .itemStore = [](FrameRecord*) { return reinterpret_cast<DocItemStore*>(&g_fake->items); },
    .textUpdate = nullptr,
};

// ---- Natives ----

// entries(obj): "kind/flags/name" of each listener entry of the object's item, and "h" + kind for
// each handler entry; "none" without an item.
int32_t Entries(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  ItemStore* store = nullptr;
  ArenaHandle item = 0, node = 0;
  DocumentRecord* document = nullptr;
  Dom_GetListenerItem(context, static_cast<JsObjectHandle>(v.w2), 1, &store, &item, &document, &node);
  std::string text;
  if (!store || !item) text = "none";
  for (ArenaHandle r = store && item ? Node_FindChildByTag(store, item, 0, BEHAVIOUR_HANDLER) : 0; r;
       r = Node_FindChildByTag(store, item, r, BEHAVIOUR_HANDLER)) {
    const ItemBehaviour* b = Node_Behaviour(store, r);
    if (!text.empty()) text += ' ';
    text += std::to_string(b->type) + "/" + std::to_string(b->flags & (BEHAVIOUR_VALUE_PENDING | BEHAVIOUR_CAPTURE)) +
            (b->name ? "/" + AtomString(b->name) : "");
  }
  if (store && item && (Node_Item(store, item)->flags & ITEM_WAITS_FOR_SCRIPT)) text += " marked";
  Js_ReturnNewString(context, text.data(), static_cast<int32_t>(text.size()));
  return 0;
}

// handler(obj, kind) and sethandler(obj, kind, value): the handler property of a kind.
int32_t Handler(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue object, kind, value;
  Js_GetArg(stack, 0, &object);
  Js_GetArg(stack, 1, &kind);
  const bool set = stack->top - stack->base > 2;
  if (set) {
    Js_GetArg(stack, 2, &value);
  }
  const JsObjectHandle o = static_cast<JsObjectHandle>(object.w2);
  if (!Dom_HandlerProperty(context, o, Host_GetClassId(context->runtime, o), static_cast<int32_t>(kind.w1), &value,
                           set ? 0 : 1)) {
    // A refusal without an error reads as "refused".
    if (!(context->flags & JS_CTX_STOP_MASK)) Js_ReturnNewString(context, "refused", 7);
    return 0;
  }
  if (set) {
    Js_ReturnUndefined(context);
  } else {
    Js_ReturnValue(context, &value);
  }
  return 0;
}

// sethandlertext(obj, kind, text): the markup's handler attribute text, as the tree builder keeps it.
int32_t HandlerText(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue object, kind;
  Js_GetArg(stack, 0, &object);
  Js_GetArg(stack, 1, &kind);
  JsString text = Js_ArgToString(context, stack, 2);
  if (!text) return 0;
  ItemStore* store = nullptr;
  ArenaHandle item = 0, node = 0;
  DocumentRecord* document = nullptr;
  Dom_GetListenerItem(context, static_cast<JsObjectHandle>(object.w2), 0, &store, &item, &document, &node);
  const std::string copy(reinterpret_cast<const char*>(Js_GetStringChars(text)), Js_GetStringLength(text));
  EXPECT_EQ(Node_SetItemString(store, item, static_cast<int32_t>(kind.w1), 0, copy.data(),
                               static_cast<int32_t>(copy.size())),
            1);
  Js_ReturnUndefined(context);
  return 0;
}

// begin(event) and end(): a dispatch of the event by this context around script of the test; end
// gives the dispatch flags.
DomDispatchState g_dispatch{};
int32_t Begin(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  Dom_BeginDispatch(&g_dispatch, context, static_cast<JsObjectHandle>(v.w2));
  Js_ReturnUndefined(context);
  return 0;
}
int32_t End(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Dom_EndDispatch(&g_dispatch);
  Js_ReturnInt(context, static_cast<int32_t>(g_dispatch.flags));
  return 0;
}
// kind(event): the kind of its record.
int32_t Kind(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  ScriptWindow* window = nullptr;
  DomEventBlock* block = nullptr;
  Js_ReturnInt(context, Dom_GetEventBlock(context->runtime, static_cast<JsObjectHandle>(v.w2), &window, &block)
                            ? block->record.kind
                            : -2);
  return 0;
}
// listen(obj, kind, f): Dom_AddListener for objects without the listener methods (the window).
int32_t Listen(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue object, kind, function;
  Js_GetArg(stack, 0, &object);
  Js_GetArg(stack, 1, &kind);
  Js_GetArg(stack, 2, &function);
  Js_ReturnInt(context, Dom_AddListener(context, static_cast<JsObjectHandle>(object.w2),
                                        static_cast<JsObjectHandle>(function.w2), static_cast<int32_t>(kind.w1),
                                        nullptr, 0, 0));
  return 0;
}
// asattr(): an element made apart whose object is of the Attr class, as attribute nodes are.
int32_t AsAttr(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  ScriptWindow* window = Host_ContextWindow(context);
  ArenaHandle node = 0;
  EXPECT_EQ(Doc_CreateElement(window->documentRecord, "span", 4, 0, &node), 0);
  JsValue v{};
  if (Host_GetNodeObject(context, window, window->document, node, HOST_CLASS_Attr, &v)) Js_ReturnValue(context, &v);
  return 0;
}
// inserts(busy): the insertions asked for so far; the next busy ones are answered "not yet".
int32_t Inserts(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  const int32_t asked = g_fake->inserts;
  g_fake->inserts = 0;
  g_fake->busyInserts = static_cast<int32_t>(v.w1);
  Js_ReturnInt(context, asked);
  return 0;
}
// win(): the window object.
int32_t Win(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ReturnObject(context, static_cast<JsObjectHandle>(context->environment->globalObject));
  return 0;
}

// gc(): a collection now; bindings(): the window's binding count; objects(): the heap's objects.
int32_t Collect(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Host_CollectGarbage(context->runtime, JS_LEVEL_SCRIPT);
  Js_ReturnUndefined(context);
  return 0;
}
int32_t Bindings(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ReturnInt(context, Host_CountBindings(Host_ContextWindow(context)));
  return 0;
}
int32_t Objects(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ReturnInt(context, static_cast<int32_t>(context->runtime->heap.objects.count));
  return 0;
}

const JsCtorSpec NATIVES[] = {
    {"gc", 2, 0, "gc", Collect, 0, 0},             {"bindings", 8, 0, "bindings", Bindings, 0, 0},
    {"objects", 7, 0, "objects", Objects, 0, 0},
    {"entries", 7, 0, "entries", Entries, 1, 0},   {"handler", 7, 0, "handler", Handler, 2, 0},
    {"sethandler", 10, 0, "sethandler", Handler, 3, 0}, {"sethandlertext", 14, 0, "sethandlertext", HandlerText, 3, 0},
    {"begin", 5, 0, "begin", Begin, 1, 0},         {"end", 3, 0, "end", End, 0, 0},
    {"kind", 4, 0, "kind", Kind, 1, 0},            {"win", 3, 0, "win", Win, 0, 0},
    {"listen", 6, 0, "listen", Listen, 3, 0},      {"asattr", 6, 0, "asattr", AsAttr, 0, 0},
    {"inserts", 7, 0, "inserts", Inserts, 1, 0},
};

// A script host whose window sees a parsed page shown in the fake presentation.
struct EventsHost : DomHost {
  DocScriptHost* store;
  ScriptHostEntry* entry;
  HtmlDumpEnv page;
  FakeFrame fake;
  explicit EventsHost(const std::string& markup) {
    store = NewStore("http://a.example/");
    entry = Entry(store);
    EXPECT_EQ(page.Start(), 1);
    HtmlDumpOptions options;
    options.frame = frames.back().get();
    page.Parse(reinterpret_cast<const uint8_t*>(markup.data()), static_cast<int32_t>(markup.size()), options);
    entry->window.document = page.Tree();
    entry->window.documentRecord = page.Current();
    // The presentation: an attached observer with a layout, its items in a store of its own.
    g_fake = &fake;
    fake.presentation.insert = [](DocObserver* observer, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                                  ArenaHandle last, const InitiatorInfo* initiator) {
      g_fake->inserts++;
      if (g_fake->busyInserts > 0) {
        g_fake->busyInserts--;
        return -2;
      }
      if (const int32_t status = Doc_CheckInsertRun(observer->record, parent, before, first, last, initiator))
        return status;
      return Doc_MoveNodes(observer->record, parent, before, first, last);
    };
    fake.presentation.isRelated = [](DocObserver*, ArenaHandle) {
      g_fake->openQuestions++;
      if (g_fake->openAnswers <= 0) return 0;
      g_fake->openAnswers--;
      return 1;
    };
    fake.observer.handler = &fake.presentation;
    fake.observer.record = page.Current();
    fake.observer.tree = page.Tree();
    fake.observer.frame = options.frame;
    fake.observer.layout = reinterpret_cast<LayoutContext*>(&fake);
    Node_InitFrameState(&fake.state);
    EXPECT_EQ(Node_InitStore(&fake.items, &fake.state, &fake.ops, nullptr), 1);
    fake.saved = Doc_GetFrameHooks();
    if (fake.saved) fake.hooks = *fake.saved;
    fake.hooks.observer = [](FrameRecord*) { return &g_fake->observer; };
    Doc_SetFrameHooks(&fake.hooks);
    Doc_SetRenderHooks(&kRenderHooks);
    Node_SetItemStoreSource([](DocItemStore* s) { return reinterpret_cast<ItemStore*>(s); });
    JsContext* context = Js_CreateContext(entry->environment);
    EXPECT_EQ(Js_InitContextStack(context), 1);
    const JsObjectHandle global = static_cast<JsObjectHandle>(entry->environment->globalObject);
    JsValue document;
    EXPECT_NE(Host_GetNodeObject(context, &entry->window, page.Tree(), page.Tree()->root, -1, &document), 0);
    EXPECT_EQ(Js_PutNamedProperty(context, global, "document", &document, 0), 1);
    for (const JsCtorSpec& spec : NATIVES) {
      const JsObjectHandle f = Js_NewFunction(context, entry->environment->holder, JS_LEVEL_LIBRARY, 0, 0, &spec, 0);
      JsValue v;
      Js_MakeObjectValue(&v, Host_Runtime(table), f);
      EXPECT_EQ(Js_PutNamedProperty(context, global, spec.name, &v, 0), 1);
      Js_AddObjectRef(Host_Runtime(table), f, -1);
    }
    Js_DestroyContext(context);
  }
  ~EventsHost() {
    for (auto& s : stores) Js_FreeDocScriptStore(s.get());
    stores.clear();
    Node_SetItemStoreSource(nullptr);
    Doc_SetRenderHooks(nullptr);
    Doc_SetFrameHooks(fake.saved);
    Node_FreeStore(&fake.items);
    page.Close();
    page.Stop();
    g_fake = nullptr;
  }
  std::string Run(const std::string& text) { return DomHost::Run(store, text); }
};

const char kPage[] =
    "<html><head></head><body id=b><div id=d onclick='return id + \":\" + event'><form id=f><input id=i "
    "onfocus='return form.id + \"/\" + id'></form></div><p id=p>x</p></body></html>";

const char kSetUp[] = "var d = document, div = d.getElementById('d'), p = d.getElementById('p'); function f() {} function g() {}";

TEST(DomListeners, EntriesWithoutDuplicates) {
  const struct {
    const char* script;
    const char* entries;
  } cases[] = {
      // One function twice for one type and phase is one entry; both phases are two.
      {"div.addEventListener('click', f, false); div.addEventListener('click', f, false)", "3/4 marked"},
      {"div.addEventListener('click', f, false); div.addEventListener('click', f, true)", "3/4 3/12 marked"},
      {"div.addEventListener('click', f); div.addEventListener('click', g)", "3/4 3/4 marked"},
      // A removed entry keeps its place and is reused by the next add.
      {"div.addEventListener('click', f); div.removeEventListener('click', f)", "3/0 marked"},
      {"div.addEventListener('click', f); div.removeEventListener('click', f); div.addEventListener('click', f)",
       "3/4 marked"},
      {"div.addEventListener('click', f); div.removeEventListener('click', f, true)", "3/4 marked"},
      // A name of no kind, and the kinds without a module, are user events under their name.
      {"div.addEventListener('wml_action', f); div.addEventListener('my-thing', f)", "33/4/wml_action 33/4/my-thing marked"},
      {"div.addEventListener('my-thing', f); div.addEventListener('My-Thing', f)", "33/4/my-thing 33/4/My-Thing marked"},
      {"div.attachEvent('onclick', f); div.attachEvent('click', g); div.attachEvent('on', g)", "3/4 33/4/ marked"},
      {"div.attachEvent('onmouseover', f); div.detachEvent('onmouseover', f)", "7/0 marked"},
      // A listener that cannot be called is ignored.
      {"div.addEventListener('click', 'f()'); div.addEventListener('click', null)", "none"},
  };
  for (const auto& c : cases) {
    EventsHost fresh(kPage);
    EXPECT_EQ(fresh.Run(std::string(kSetUp) + c.script + "; print(entries(div))"), std::string("log: ") + c.entries + "\n")
        << c.script;
  }
  // Text nodes hold none.
  EventsHost h(kPage);
  EXPECT_EQ(h.Run(std::string(kSetUp) + "p.firstChild.addEventListener('click', f); print(listen(d, 12, f));"
                                        "print(entries(p.firstChild), entries(d))"),
            "log: 1\nlog: none 12/4 marked\n");
}

// A registered function is kept by the object of its node, not on its own: a node outside the
// document whose listener and handler close over it goes with its object once script lets go of
// it; one that script still holds keeps its functions over collections; a removed listener is free
// to go.
TEST(DomListeners, FunctionsLiveWithTheirNodesObject) {
  {
    EventsHost h(kPage);
    EXPECT_EQ(h.Run("var n0 = bindings(); (function () { var x = document.createElement('p');"
                    "x.addEventListener('click', function () { return x; }, false); x.onmouseover = function () { return x; };"
                    "})(); var n1 = bindings()"),
              "");
    EXPECT_EQ(h.Run("gc(); print(n1 > n0, bindings() < n1)"), "log: true true\n");
    // Held through a variable: its handler and listener functions are still there after collections.
    EXPECT_EQ(h.Run("var kept = (function () { var x = document.createElement('div'); x.id = 'd';"
                    "x.addEventListener('click', function () { return 'l'; }, false);"
                    "x.onclick = function () { return 'h ' + x.id; }; return x; })()"),
              "");
    EXPECT_EQ(h.Run("gc(); gc(); print(handler(kept, 3)(), entries(kept))"), "log: h d 3/4 marked\n");
  }
  // A listener kept and one removed: only the removed one's function and closure go.
  const struct {
    const char* remove;
    const char* freed;
  } cases[] = {{"", "false"}, {"document.body.removeEventListener('click', f, false);", "true"}};
  for (const auto& c : cases) {
    EventsHost fresh(kPage);
    EXPECT_EQ(fresh.Run("var f = (function () { var big = {}; return function () { return big; }; })();"
                        "document.body.addEventListener('click', f, false)"),
              "");
    EXPECT_EQ(fresh.Run(std::string("gc(); var a = objects();") + c.remove + "f = null; gc(); print(objects() < a)"),
              std::string("log: ") + c.freed + "\n")
        << c.remove;
  }
}

// Assigning null removes a handler that came as attribute text and was never compiled.
TEST(DomListeners, NullRemovesAnUncompiledHandler) {
  EventsHost h(kPage);
  EXPECT_EQ(h.Run(std::string(kSetUp) + "sethandlertext(div, 3, 'return 1'); sethandler(div, 3, null);"
                                        "print(handler(div, 3))"),
            "log: null\n");
}

TEST(DomListeners, HandlerProperties) {
  EventsHost h(kPage);
  // The markup's text compiles on first read, with the element, its form and the document in scope.
  EXPECT_EQ(h.Run(std::string(kSetUp) + "sethandlertext(div, 3, 'return id + \":\" + typeof event');"
                                        "var i = d.getElementById('i'); d.getElementById('f').marker = 'f'; sethandlertext(i, 20, 'return marker + \"/\" + id');"
                                        "var c = handler(div, 3); print(typeof c, c(), c === handler(div, 3), handler(i, 20)())"),
            "log: function d:undefined true f/i\n");
  const struct {
    const char* script;
    const char* log;
  } cases[] = {
      {"sethandler(div, 3, f); print(handler(div, 3) === f)", "true"},
      // A string cannot be called: it removes the handler.
      {"sethandler(div, 3, f); sethandler(div, 3, 'f()'); print(handler(div, 3))", "null"},
      {"print(handler(p, 3), handler(p.firstChild, 3))", "null null"},
      // The body's onload is the window's.
      {"sethandler(d.body, 12, f); print(handler(d, 12) === f, handler(d.body, 12) === f, handler(d.body, 3))",
       "true true null"},
      {"print(handler(div, -1))", "refused"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.Run(std::string(kSetUp) + c.script), std::string("log: ") + c.log + "\n") << c.script;
  // Text that does not compile leaves the compiler's error.
  EXPECT_EQ(h.Run(std::string(kSetUp) + "sethandlertext(p, 4, 'return (');"
                                        "try { handler(p, 4); print('compiled') } catch (e) { print(e.name) }"),
            "log: SyntaxError\n");
}

TEST(DomEvents, DispatchFlags) {
  EventsHost h(kPage);
  const struct {
    const char* script;
    int32_t flags;
  } cases[] = {
      {"e.stopPropagation()", DOM_DISPATCH_STOPPED},
      {"e.preventDefault()", DOM_DISPATCH_PREVENTED},
      {"e.cancelBubble = true", DOM_DISPATCH_STOPPED},
      // Undone before the listener returns: the event goes on.
      {"e.cancelBubble = true; e.cancelBubble = false", 0},
      {"e.returnValue = false", DOM_DISPATCH_CANCELLED},
      {"e.returnValue = 0", DOM_DISPATCH_CANCELLED},
      {"e.returnValue = true", 0},
      {"e.returnValue = false; e.returnValue = 'yes'", 0},
  };
  for (const auto& c : cases) {
    const std::string script = std::string("var e = document.createEvent('Events'); e.initEvent('x', true, true);"
                                           "begin(e); ") + c.script + "; print(end())";
    EXPECT_EQ(h.Run(script), "log: " + std::to_string(c.flags) + "\n") << c.script;
  }
  // In mouseover only the boolean true cancels.
  const struct {
    const char* value;
    int32_t flags;
  } over[] = {{"true", DOM_DISPATCH_CANCELLED}, {"false", 0}, {"1", 0}};
  for (const auto& c : over) {
    const std::string script = std::string("var e = document.createEvent('MouseEvents'); e.initEvent('mouseover', true, true);"
                                           "begin(e); e.returnValue = ") + c.value + "; print(end())";
    EXPECT_EQ(h.Run(script), "log: " + std::to_string(c.flags) + "\n") << c.value;
  }
  // Another event, or the same event outside its dispatch, leaves the flags alone.
  EXPECT_EQ(h.Run("var e = document.createEvent('Events'), o = document.createEvent('Events'); begin(e);"
                  "o.stopPropagation(); o.cancelBubble = true; var f = end(); e.stopPropagation(); print(f)"),
            "log: 0\n");
}

TEST(DomEvents, KindsAndMouseInitialisation) {
  EventsHost h(kPage);
  EXPECT_EQ(h.Run("var a = document.createEvent('Events'), b = document.createEvent('MouseEvents'),"
                  "c = document.createEvent('UIEvents'); a.initEvent('click', 1, 1); b.initEvent('click', 1, 1);"
                  "c.initEvent('DOMActivate', 1, 1); print(kind(a), a.type, kind(b), kind(c), kind(document.createEvent('Events')))"),
            "log: 33 click 3 2 -1\n");
  // initMouseEvent while its own event is dispatched changes nothing.
  EXPECT_EQ(h.Run("var e = document.createEvent('MouseEvents');"
                  "e.initMouseEvent('click', true, true, null, 1, 2, 3, 4, 5, false, false, false, false, 0, null);"
                  "e.eventPhase = 2;"
                  "e.initMouseEvent('mouseup', true, true, null, 9, 9, 9, 9, 9, true, true, true, true, 2, null);"
                  "print(e.type, e.clientX, e.ctrlKey, e.button)"),
            "log: click 4 false 0\n");
}

TEST(DomMethods, EditHeldBackRunsTheWholeMethodAgain) {
  EventsHost h(kPage);
  // Three "not yet" answers: the context yields three times and the fourth entry of the same call
  // makes the insertion; the result is the one of an insertion made at once.
  EXPECT_EQ(h.Run(std::string(kSetUp) + "inserts(3); var r = div.appendChild(p);"
                                        "print(inserts(0), r === p, div.lastChild === p, p.parentNode === div, d.body.childNodes.length)"),
            "log: 4 true true true 1\n");
  EXPECT_EQ(h.Run(std::string(kSetUp) + "var e = d.createElement('em'); inserts(1); div.insertBefore(e, div.firstChild);"
                                        "print(inserts(0), div.firstChild === e)"),
            "log: 2 true\n");
}

TEST(DomMethods, AttrReceiversRefuseChildren) {
  EventsHost h(kPage);
  // An Attr receiver is refused before the documents are compared; an argument that cannot be
  // inserted (an Attr among them) is refused first.
  const struct {
    const char* call;
    const char* log;
  } cases[] = {
      {"a.appendChild(p)", "7"},
      {"a.appendChild(a2)", "3"},
      {"a.insertBefore(p, null)", "7"},
      {"a.replaceChild(p, p)", "7"},
      {"a.removeChild(p)", "7"},
      {"p.appendChild(a)", "3"},
      {"p.removeChild(a)", "3"},
      {"String(a.cloneNode(true))", "ok null"},
      {"String(a.hasChildNodes())", "ok false"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(h.Run(std::string(kSetUp) + "var a = asattr(), a2 = asattr();"
                                          "try { var r = " + c.call + "; print('ok', r) } catch (e) { print(e.code) }"),
              std::string("log: ") + c.log + "\n")
        << c.call;
}

}  // namespace

// The on* properties of element classes: the element's handler entry of the event kind, except on
// the classes that keep the name as a plain property of the wrapper.
TEST(HtmlProperties, HandlerPropertiesByClass) {
  EventsHost h("<html><body><div id=d></div><iframe id=f></iframe><script id=s></script><br id=b></body></html>");
  const std::string setUp = "var d = document, div = d.getElementById('d'), fr = d.getElementById('f'),"
                            "sc = d.getElementById('s'), br = d.getElementById('b'); function f() {}";
  const struct {
    const char* element;
    const char* property;
    int32_t kind;
    const char* log;  // the property read back, then the handler entry of the kind
  } cases[] = {
      {"div", "onclick", 3, "true true"},      {"div", "onmouseover", 7, "true true"},
      {"div", "onkeyup", 28, "true true"},     {"fr", "onload", 12, "true true"},
      {"fr", "onclick", 3, "true false"},      {"sc", "onclick", 3, "true false"},
      {"br", "onmousedown", 5, "true false"},  {"div", "onabort", 14, "true false"},
  };
  // Before a write a handler property reads null; a plain name reads undefined.
  EXPECT_EQ(h.Run(setUp + "print(div.onclick, fr.onload, typeof sc.onclick, typeof br.onclick)"),
            "log: null null undefined undefined\n");
  for (const auto& c : cases) {
    const std::string script = setUp + c.element + "." + c.property + " = f; print(" + c.element + "." + c.property +
                               " === f, handler(" + c.element + ", " + std::to_string(c.kind) + ") === f)";
    EXPECT_EQ(h.Run(script), std::string("log: ") + c.log + "\n") << c.element << "." << c.property;
  }
}

// While the parser still has a control, its state is not read: the property yields and its
// statement runs again, with the answer of a finished control.
TEST(HtmlProperties, ControlsWaitForTheParser) {
  EventsHost h("<html><body><select id=s><option>a</option><option selected>b</option></select>"
               "<input id=i value=v><input type=checkbox id=c checked></body></html>");
  const std::string setUp = "var d = document, s = d.getElementById('s'), i = d.getElementById('i'),"
                            "c = d.getElementById('c');";
  const struct {
    const char* read;
    const char* log;
  } cases[] = {
      {"s.value", "b"},  {"s.selectedIndex", "1"}, {"i.value", "v"},
      {"c.checked", "true"}, {"s.options[0].selected", "false"},
  };
  for (const auto& c : cases) {
    g_fake->openAnswers = 0;
    g_fake->openQuestions = 0;
    EXPECT_EQ(h.Run(setUp + "var r = " + c.read + ";"), "") << c.read;
    const int32_t asked = g_fake->openQuestions;
    g_fake->openAnswers = 2;
    g_fake->openQuestions = 0;
    EXPECT_EQ(h.Run(setUp + "print(" + c.read + ")"), std::string("log: ") + c.log + "\n") << c.read;
    EXPECT_EQ(g_fake->openQuestions, asked + 2) << c.read;
  }
}
