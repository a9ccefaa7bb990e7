// Host classes and binding over a small class group of the tests' own: one object per node,
// detached objects after the window goes, instanceof by the class rows, prototype chains and class
// objects, and host objects kept across collections at every allocation with every block moving.
#include <gtest/gtest.h>

#include <cstring>

#include "dom/dom_collections.h"
#include "dom/host_classes.h"
#include "foundation/heap/mem.h"
#include "script/js_function.h"
#include "script/js_string.h"
#include "dom/tests/dom_fixture.h"
#include "script/js_object.h"
#include "script/js_runtime.h"

namespace {

constexpr uint32_t Bit(int32_t index) { return 1u << (index & 31); }

// Group 1: Node, Element and Text (Element and Text derive from Node); group 0: Window.
const HostClassRow DOM_ROWS[10] = {
    {-1, -1, {}}, {-1, -1, {}}, {-1, -1, {}},
    {-1, -1, {Bit(3) | Bit(8) | Bit(9)}},  // Node
    {-1, -1, {}}, {-1, -1, {}}, {-1, -1, {}}, {-1, -1, {}},
    {1, HOST_CLASS_Node, {Bit(8)}},        // Element
    {3, HOST_CLASS_Node, {Bit(9)}},        // Text
};
const char* const DOM_NAMES[10] = {nullptr, nullptr, nullptr, "Node", nullptr, nullptr, nullptr, nullptr, "Element", "Text"};
// Class properties and methods of the test group: nodeType (read-only, every class, from the class
// row), tabIndex (Element, writable into `g_tabIndex`), and the method answer on Node.
int32_t g_tabIndex = -1;
int32_t NodeType(JsContext*, ScriptWindow* window, JsObjectHandle, HostClassId classId, const HostPropertyEntry*,
                 JsValue* value, int32_t reading) {
  if (!reading) return 0;
  Js_SetInt(value, Host_GetClassRow(window->host, classId)->nodeType);
  return 1;
}
int32_t TabIndex(JsContext*, ScriptWindow*, JsObjectHandle, HostClassId, const HostPropertyEntry*, JsValue* value,
                 int32_t reading) {
  if (reading) {
    Js_SetInt(value, g_tabIndex);
    return 1;
  }
  if (value->tag != JS_TAG_INT) return 0;  // declined: stays a plain property
  g_tabIndex = static_cast<int32_t>(value->w1);
  return 1;
}
// label: a fresh string made at each read.
int32_t Label(JsContext*, ScriptWindow*, JsObjectHandle, HostClassId, const HostPropertyEntry*, JsValue* value,
              int32_t reading) {
  if (!reading) return 0;
  JsString s = Js_NewStringFromCStr("fresh label");
  if (!s) return 0;
  Js_SetStringValue(value, s);
  return 1;
}
const HostPropertyEntry PROPERTIES[] = {
    {"nodeType", 8, NodeType, HOST_PROPERTY_READ_ONLY, {Bit(3) | Bit(8) | Bit(9)}},
    {"tabIndex", 8, TabIndex, 0, {Bit(8)}},
    {"label", 5, Label, HOST_PROPERTY_READ_ONLY, {Bit(8)}},
};
int32_t Answer(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  JsValue v;
  Js_SetInt(&v, 42);
  Js_ReturnValue(context, &v);
  return 0;
}
const JsCtorSpec ANSWER = {"answer", 6, JS_ATTR_DONTENUM, "answer", Answer, 0, 0};
const HostMethodEntry METHODS[] = {{&ANSWER, {Bit(3) | Bit(8) | Bit(9)}}};
const void* FindProperty(const HostClassGroup*, const char* name, int32_t length, intptr_t*, const char**) {
  if (!name) return length < 3 ? &PROPERTIES[length] : nullptr;  // by index, for enumeration
  for (const HostPropertyEntry& e : PROPERTIES)
    if (e.length == length && memcmp(e.name, name, static_cast<size_t>(length)) == 0) return &e;
  return nullptr;
}
const void* FindMethod(const HostClassGroup*, const char* name, int32_t length, intptr_t*, const char**) {
  for (const HostMethodEntry& e : METHODS)
    if (e.method->nameLength == length && memcmp(e.method->name, name, static_cast<size_t>(length)) == 0) return &e;
  return nullptr;
}

HostClassRow WINDOW_ROWS[14] = {};
const char* WINDOW_NAMES[14] = {};

struct ClassHost : DomHost {
  DocScriptHost* store;
  ScriptHostEntry* entry;
  ScriptWindow* window;
  JsContext* context;
  JsRuntime* runtime;
  ClassHost() {
    WINDOW_ROWS[13] = {-1, -1, {Bit(13)}};
    WINDOW_NAMES[13] = "Window";
    for (int32_t i = 0; i < 13; i++) WINDOW_ROWS[i] = {-1, -1, {}};
    HostClassGroup dom{};
    dom.classRows = DOM_ROWS;
    dom.classRowSize = sizeof(HostClassRow);
    dom.classNames = DOM_NAMES;
    dom.findProperty = FindProperty;
    dom.findMethod = FindMethod;
    Host_RegisterClassGroup(&table->host, 1, &dom);
    HostClassGroup win{};
    win.classRows = WINDOW_ROWS;
    win.classRowSize = sizeof(HostClassRow);
    win.classNames = WINDOW_NAMES;
    Host_RegisterClassGroup(&table->host, 0, &win);
    store = NewStore("http://a.example/");
    entry = Entry(store);
    window = &entry->window;
    runtime = Host_Runtime(table);
    context = Js_CreateContext(entry->environment);
    EXPECT_EQ(Js_InitContextStack(context), 1);
  }
  ~ClassHost() {
    if (context) Js_DestroyContext(context);
  }
  JsObjectHandle Node(ArenaHandle node, HostClassId classId = HOST_CLASS_Element) {
    return Host_GetNodeObject(context, window, nullptr, node, classId, nullptr);
  }
  JsObjectHandle Proto(JsObjectHandle object) { return Js_GetObjectProto(runtime, object); }
  void Global(const char* name, JsObjectHandle object) {
    JsValue v;
    Js_MakeObjectValue(&v, runtime, object);
    EXPECT_EQ(Js_PutNamedProperty(context, static_cast<JsObjectHandle>(entry->environment->globalObject), name, &v, 0),
              1);
  }
};

TEST(HostClasses, OneObjectPerNodeAndDetachedAfterTheWindowGoes) {
  ClassHost h;
  const JsObjectHandle a = h.Node(100);
  ASSERT_NE(a, 0);
  EXPECT_EQ(h.Node(100), a);
  EXPECT_NE(h.Node(101), a);
  EXPECT_EQ(Host_GetClassId(h.runtime, a), HOST_CLASS_Element);
  EXPECT_EQ(Host_GetObjectWindow(h.runtime, a), h.window);
  EXPECT_EQ(Host_IsHostObject(h.runtime, a), 1);
  h.Global("node", a);
  EXPECT_EQ(h.Run(h.store, "node.x = 7; print(node.x, String(node))"), "log: 7 [object Element]\n");
  Js_AddObjectRef(h.runtime, a, 1);  // held from outside across the teardown
  Js_DestroyContext(h.context);
  h.context = nullptr;
  h.table->callbacks.destroyScriptWindow(h.entry);
  EXPECT_EQ(Js_GetObjectClass(h.runtime, a)->classId, HOST_RECORD_CLASS_DETACHED);
  EXPECT_EQ(Host_IsHostObject(h.runtime, a), 0);
  EXPECT_EQ(Host_GetObjectWindow(h.runtime, a), nullptr);
  EXPECT_EQ(Js_GetObjectProto(h.runtime, a), 0);
  JsValue x;
  Atom name = Atom_InternCStr("x");
  EXPECT_EQ(Js_GetObjectClass(h.runtime, a)->getProperty(nullptr, a, name, 0, &x), 0);
  Atom_Release(name);
  Js_AddObjectRef(h.runtime, a, -1);
  h.context = nullptr;
}

// The browser asks before it frees a node whether a window still holds its object.
TEST(HostClasses, NodeWithAnObjectIsReported) {
  ClassHost h;
  int document = 0;
  Host_GetWindowRecord(&h.table->host, h.window->windowRecord)->document = &document;
  h.Node(7);
  int32_t none = -1;
  const struct {
    void* document;
    uintptr_t node;
    int32_t none;
  } cases[] = {{&document, 7, 0}, {&document, 8, 1}, {nullptr, 7, 1}};
  for (const auto& c : cases) {
    h.table->callbacks.nodeHasNoObject(h.table, c.document, reinterpret_cast<void*>(c.node), &none);
    EXPECT_EQ(none, c.none) << c.node;
  }
  h.table->callbacks.markFrameWindowsClosed(h.table, h.store->frame, 0);
  h.table->callbacks.nodeHasNoObject(h.table, &document, reinterpret_cast<void*>(uintptr_t{7}), &none);
  EXPECT_EQ(none, 1);  // a closed window holds nothing
}

// A document outside frames is asked about too: every started host answers for its windows.
TEST(HostClasses, NodeOfADocumentOutsideFramesIsAsked) {
  ClassHost h;
  DocTree tree{};
  DocTree* kept = h.window->document;
  h.window->document = &tree;
  h.Node(7);
  EXPECT_EQ(Host_MayFreeNode(nullptr, &tree, 7), 0);
  EXPECT_EQ(Host_MayFreeNode(nullptr, &tree, 8), 1);
  DocTree other{};
  EXPECT_EQ(Host_MayFreeNode(nullptr, &other, 7), 1);
  // A stopped host answers no more.
  Host_RemoveSweepHost(&h.table->host);
  EXPECT_EQ(Host_MayFreeNode(nullptr, &tree, 7), 1);
  EXPECT_TRUE(Host_AddSweepHost(&h.table->host));
  h.window->document = kept;
}

TEST(HostClasses, InstanceOfFollowsTheClassRows) {
  ClassHost h;
  const struct {
    HostClassId base, object;
    int32_t is;
  } cases[] = {
      {HOST_CLASS_Node, HOST_CLASS_Element, 1}, {HOST_CLASS_Node, HOST_CLASS_Text, 1},
      {HOST_CLASS_Element, HOST_CLASS_Node, 0}, {HOST_CLASS_Element, HOST_CLASS_Text, 0},
      {HOST_CLASS_Node, HOST_CLASS_Node, 1},    {HOST_CLASS_Node, HOST_CLASS_WINDOW, 0},
      {HOST_CLASS_WINDOW, HOST_CLASS_WINDOW, 1}, {HOST_CLASS_WINDOW, HOST_CLASS_Node, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Host_IsInstanceOf(&h.table->host, c.base, c.object), c.is) << c.base << " " << c.object;
}

TEST(HostClasses, PrototypeChainsAndClassObjects) {
  ClassHost h;
  const JsObjectHandle element = h.Node(5);
  const JsObjectHandle text = h.Node(6, HOST_CLASS_Text);
  const JsObjectHandle elementProto = h.Proto(element);
  const JsObjectHandle nodeProto = h.Proto(elementProto);
  EXPECT_EQ(elementProto, Host_GetPrototype(h.context, h.window, HOST_CLASS_Element));
  EXPECT_EQ(nodeProto, Host_GetPrototype(h.context, h.window, HOST_CLASS_Node));
  EXPECT_EQ(h.Proto(h.Proto(text)), nodeProto);
  EXPECT_EQ(h.Proto(nodeProto), static_cast<JsObjectHandle>(h.entry->environment->prototypes[0]));
  const JsObjectHandle nodeClass = Host_NewClassObject(h.context, h.window, HOST_CLASS_Node, nullptr);
  EXPECT_EQ(Host_NewClassObject(h.context, h.window, HOST_CLASS_Node, nullptr), nodeClass);
  JsValue prototype;
  ASSERT_EQ(Js_GetNamedProperty(h.context, nodeClass, "prototype", &prototype), 1);
  EXPECT_EQ(prototype.w2, nodeProto);
  h.Global("Node", nodeClass);
  h.Global("el", element);
  EXPECT_EQ(h.Run(h.store, "Node.prototype.shared = 'from Node'; print(el.shared, String(Node), 'prototype' in Node)"),
            "log: from Node [object class] true\n");
  // The window's global object is bound as its Window.
  JsObjectHandle global = static_cast<JsObjectHandle>(h.entry->environment->globalObject);
  EXPECT_EQ(h.Proto(global), Host_GetPrototype(h.context, h.window, HOST_CLASS_WINDOW));
  const JsCtorSpec method = {"m", 1, 0, "m", nullptr, 0, 0};
  EXPECT_EQ(Host_GetMethodFunction(h.context, h.window, &method), Host_GetMethodFunction(h.context, h.window, &method));
}

TEST(HostClasses, ClassPropertiesAndMethodsThroughTheGroup) {
  ClassHost h;
  g_tabIndex = -1;
  h.Global("el", h.Node(1));
  h.Global("tx", h.Node(2, HOST_CLASS_Text));
  EXPECT_EQ(h.Run(h.store,
                  "print(el.nodeType, tx.nodeType, el.tabIndex, typeof tx.tabIndex);"
                  "el.tabIndex = 5; el.nodeType = 9; tx.tabIndex = 7; el.tabIndex = 'x';"
                  "print(el.tabIndex, el.nodeType, tx.tabIndex);"
                  "print(el.answer(), typeof tx.answer, 'answer' in el, el.answer === tx.answer, 'nodeType' in tx)"),
            "log: 1 3 -1 undefined\nlog: x 1 7\nlog: 42 function true true true\n");
  EXPECT_EQ(g_tabIndex, 5);
  // Own properties first, then the class's properties in table order.
  EXPECT_EQ(h.Run(h.store, "var names = []; for (var k in el) names.push(k); for (var k in tx) names.push(k);"
                           "print(names.join())"),
            "log: tabIndex,nodeType,label,tabIndex,nodeType\n");
}

// A handler's string is made fresh at each read and handed over without a reference of its own
// (Js_SetStringValue): whatever place the engine copies it into takes one. Straight into a call's
// arguments, through variables, as a base of string methods and into natives that keep it, with
// every block moving and a collection at every allocation, and the heap sound after each.
TEST(HostClasses, FreshStringsOfHandlersAsCallArguments) {
  ClassHost h;
  h.Global("el", h.Node(1));
  const struct {
    const char* script;
    const char* log;
  } cases[] = {
      {"print(el.label)", "fresh label"},
      {"var l = el.label; print(l, l)", "fresh label fresh label"},
      {"print(el.label + '!', el.label.length, el['label'])", "fresh label! 11 fresh label"},
      {"function f(a, b) { return a + b; } print(f(el.label, el.label))", "fresh labelfresh label"},
      {"function g() { return arguments[0] + arguments.length; } print(g(el.label))", "fresh label1"},
      {"function k(x) { x = x + 1; return x; } for (var i = 0; i < 20; i++) k(el.label); print(k(el.label))",
       "fresh label1"},
      {"with (el) print(label)", "fresh label"},
      {"print(el.label.substring(1, 3), 'x'.concat(el.label), el.label.toUpperCase())",
       "re xfresh label FRESH LABEL"},
      {"var a = []; a.push(el.label); var o = {k: el.label}; print(a, o.k, [el.label, el.label].join('/'))",
       "fresh label fresh label fresh label/fresh label"},
      {"print.call(null, el.label); print.apply(null, [el.label])", "fresh label\nlog: fresh label"},
      {"try { throw el.label; } catch (e) { print(e); }", "fresh label"},
      {"var o = {}; o[el.label] = el.label; print(o[el.label], String(el.label), eval('el.label'))",
       "fresh label fresh label fresh label"},
      {"print(el.answer(el.label), typeof el.label, parseInt(el.label))", "42 string NaN"},
  };
  for (int32_t pass = 0; pass < 2; pass++) {
    Mem_SetDebugMoveAll(pass);
    Js_SetDebugCollectEveryAlloc(pass);
    for (const auto& c : cases) {
      EXPECT_EQ(h.Run(h.store, c.script), std::string("log: ") + c.log + "\n") << c.script;
      const char* reason = nullptr;
      EXPECT_EQ(Mem_CheckHeap(&reason), 1) << c.script << ": " << (reason ? reason : "");
    }
  }
  Js_SetDebugCollectEveryAlloc(0);
  Mem_SetDebugMoveAll(0);
}

// Collection at every allocation with every block moving changes nothing: a node's object keeps its
// identity and its properties while the window lives.
TEST(HostClasses, ObjectsSurviveCollectionsAtEveryStep) {
  ClassHost h;
  Js_SetDebugCollectEveryAlloc(1);
  const JsObjectHandle a = h.Node(42);
  h.Global("a", a);
  EXPECT_EQ(h.Run(h.store, "a.kept = 'yes'; a = null; var junk = []; for (var i = 0; i != 50; i++) junk[i] = {i: i};"),
            "");
  Host_CollectGarbage(h.runtime, JS_LEVEL_SCRIPT);
  const JsObjectHandle again = h.Node(42);
  EXPECT_EQ(again, a);
  h.Global("b", again);
  EXPECT_EQ(h.Run(h.store, "print(b.kept)"), "log: yes\n");
  Js_SetDebugCollectEveryAlloc(0);
  EXPECT_GT(Host_CountBindings(h.window), 0);
}

}  // namespace

namespace {

// The binding queries over objects of several kinds: the key words of the asked kind only, the node
// an object stands for or hangs on, nothing for plain objects, ordinary objects and no object; the
// frame of a host object.
TEST(HostClasses, BindingQueriesAnswerByTheObjectsKind) {
  ClassHost h;
  const JsObjectHandle global = static_cast<JsObjectHandle>(h.entry->environment->globalObject);
  const JsObjectHandle plain = Host_NewPlainObject(h.context, h.window, HOST_CLASS_Element, 0);
  const JsObjectHandle ordinary = Js_NewObject(h.context, 0);
  const intptr_t record = static_cast<intptr_t>(h.window->windowRecord);
  struct Case {
    const char* what;
    JsObjectHandle object;
    uint16_t kind;
    int32_t bound;
    intptr_t words[2];
    ArenaHandle node;
  };
  const Case cases[] = {
      {"node object", h.Node(300), HOST_BIND_NODE, 1, {300, record}, 300},
      {"node object, other kind", h.Node(301), HOST_BIND_SUB_OBJECT, 0, {0, 0}, 301},
      {"sub-object", Host_GetSubObject(h.context, h.window, HOST_CLASS_Text, nullptr), HOST_BIND_SUB_OBJECT, 1,
       {HOST_CLASS_Text, record}, 0},
      {"window", global, HOST_BIND_WINDOW, 1, {reinterpret_cast<intptr_t>(h.window->frame), record}, 0},
      {"plain object", plain, HOST_BIND_NODE, 0, {0, 0}, 0},
      {"ordinary object", ordinary, HOST_BIND_NODE, 0, {0, 0}, 0},
      {"no object", 0, HOST_BIND_NODE, 0, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    intptr_t words[2] = {-1, -1};
    EXPECT_EQ(Host_GetBindingWords(h.runtime, c.object, c.kind, words), c.bound) << c.what;
    EXPECT_EQ(words[0], c.words[0]) << c.what;
    EXPECT_EQ(words[1], c.words[1]) << c.what;
    EXPECT_EQ(Host_GetBoundNode(h.runtime, c.object), c.node) << c.what;
  }
  // The frame of a host object is its window record's, while the record lives.
  HostWindowRecord* windowRecord = Host_GetWindowRecord(&h.table->host, h.window->windowRecord);
  EXPECT_EQ(Host_GetObjectFrame(h.runtime, h.Node(300)), windowRecord->frame);
  EXPECT_EQ(Host_GetObjectFrame(h.runtime, ordinary), nullptr);
  EXPECT_EQ(Host_GetObjectFrame(h.runtime, 0), nullptr);
  windowRecord->flags |= HOST_RECORD_DEAD;
  EXPECT_EQ(Host_GetObjectFrame(h.runtime, h.Node(300)), nullptr);
  windowRecord->flags &= ~HOST_RECORD_DEAD;
  // A node and its document only from a node object of a window that has its document.
  HostNodeRef ref{};
  ASSERT_EQ(h.window->documentRecord, nullptr);
  EXPECT_EQ(Host_GetNodeAndDocument(h.runtime, h.Node(300), &ref), 0);
  EXPECT_EQ(ref.node, 0u);
  EXPECT_EQ(Host_GetNodeAndDocument(h.runtime, ordinary, &ref), 0);
  EXPECT_EQ(Host_GetFrameUrl(nullptr), nullptr);
}

// What every record answers of its window: the window and class id of any host object, the
// environment of its window, the frame while its window record lives, the document record only of
// a bound or plain object. Each maker gives one object per key and window.
TEST(HostClasses, WindowClassAndFrameOfEveryRecord) {
  ClassHost h;
  // The record is found anew at each use: the records' tree moves as objects are made.
  const auto windowRecord = [&h]() { return Host_GetWindowRecord(&h.table->host, h.window->windowRecord); };
  int32_t made = -1;
  const JsObjectHandle prototype = Host_GetPrototypeObject(h.context, h.window, HOST_CLASS_Text, &made);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Host_GetPrototypeObject(h.context, h.window, HOST_CLASS_Text, &made), prototype);
  EXPECT_EQ(made, 0);
  // A prototype that is there is the class's prototype, as it stands.
  EXPECT_EQ(Host_GetPrototype(h.context, h.window, HOST_CLASS_Text), prototype);
  const JsObjectHandle classObject = Host_GetClassObject(h.context, h.window, HOST_CLASS_Element);
  EXPECT_EQ(Host_NewClassObject(h.context, h.window, HOST_CLASS_Element, nullptr), classObject);
  const int record = 0;
  const JsObjectHandle derived = Host_GetDerivedObject(h.context, h.window, 77, HOST_CLASS_Text, nullptr);
  EXPECT_EQ(Host_GetDerivedObject(h.context, h.window, 77, HOST_CLASS_Text, nullptr), derived);
  EXPECT_NE(Host_GetDerivedObject(h.context, h.window, 77, HOST_CLASS_Element, nullptr), derived);
  const JsObjectHandle named = Host_GetNamedSubObject(h.context, h.window, HOST_CLASS_Text, &record, nullptr);
  EXPECT_EQ(Host_GetNamedSubObject(h.context, h.window, HOST_CLASS_Text, &record, nullptr), named);
  EXPECT_EQ(Host_GetNamedSubRecord(h.runtime, named, HOST_CLASS_Text), &record);
  EXPECT_EQ(Host_GetNamedSubRecord(h.runtime, named, HOST_CLASS_Element), nullptr);
  EXPECT_EQ(Host_GetNamedSubRecord(h.runtime, derived, HOST_CLASS_Text), nullptr);
  const JsObjectHandle plain = Host_NewPlainObject(h.context, h.window, HOST_CLASS_Element, 0);
  const JsObjectHandle ordinary = Js_NewObject(h.context, 0);
  struct Case {
    const char* what;
    JsObjectHandle object;
    HostClassId classId;  // -1: no host object
    bool bound;           // bound or plain: has the window's document record
  };
  const Case cases[] = {
      {"node object", h.Node(300), HOST_CLASS_Element, true},
      {"plain object", plain, HOST_CLASS_Element, true},
      {"derived object", derived, HOST_CLASS_Text, true},
      {"prototype object", prototype, HOST_CLASS_Text, false},
      {"class object", classObject, HOST_CLASS_Element, false},
      {"ordinary object", ordinary, -1, false},
      {"no object", 0, -1, false},
  };
  int documentRecord = 0;
  h.window->documentRecord = reinterpret_cast<DocumentRecord*>(&documentRecord);
  for (const Case& c : cases) {
    ScriptWindow* window = reinterpret_cast<ScriptWindow*>(1);
    HostClassId classId = 0;
    const bool host = c.classId >= 0;
    EXPECT_EQ(Host_GetWindowAndClass(h.runtime, c.object, &window, &classId), host ? 1 : 0) << c.what;
    EXPECT_EQ(window, host ? h.window : nullptr) << c.what;
    EXPECT_EQ(classId, c.classId) << c.what;
    EXPECT_EQ(Host_GetEnvironment(h.runtime, c.object), host ? h.entry->environment : nullptr) << c.what;
    EXPECT_EQ(Host_GetBoundWindow(h.runtime, c.object), c.bound ? h.window->documentRecord : nullptr) << c.what;
    EXPECT_EQ(Host_GetRecordFrame(h.runtime, c.object), host ? windowRecord()->frame : nullptr) << c.what;
    windowRecord()->flags |= HOST_RECORD_DEAD;
    EXPECT_EQ(Host_GetRecordFrame(h.runtime, c.object), nullptr) << c.what;
    windowRecord()->flags &= ~HOST_RECORD_DEAD;
  }
  h.window->documentRecord = nullptr;
  // Only collections have collection words; a node object has no linked map until one is made.
  intptr_t words[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(Host_GetCollectionWords(h.runtime, h.Node(300), words), 0);
  EXPECT_EQ(words[0] | words[1] | words[2] | words[3] | words[4], 0);
  EXPECT_EQ(Host_HasLinkedBinding(h.runtime, h.Node(300)), 0);
  EXPECT_EQ(Host_GetFrameUrlUnlessFlagged(nullptr), nullptr);
  EXPECT_EQ(Host_GetFrameFragment(nullptr), nullptr);
}

// The category of a collection by the row that asked for it.
TEST(HostClasses, CollectionCategoryByRow) {
  const struct {
    const char* row;
    int32_t category;
  } rows[] = {{"getElementsByName", 0}, {"all", 1}, {"images", 1}, {"childNodes", 2}, {"elements", 3},
              {"action", 4}, {"children", 5}, {"rows", 6}, {"rowIndex", 6}, {"sectionRowIndex", 6},
              {"cells", 7}, {"cellIndex", 7}, {"document", 9}, {"", 1}};
  for (const auto& r : rows) EXPECT_EQ(Host_CollectionCategory(r.row), r.category) << r.row;
}

}  // namespace
