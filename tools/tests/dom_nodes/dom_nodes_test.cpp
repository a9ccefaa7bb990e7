// Node creation, character-data edits, copies and serialising, called from script through small
// natives the way the DOM method bodies call them (a refused range becomes INDEX_SIZE_ERR there).
#include <gtest/gtest.h>

#include <string>

#include "dom/dom_exceptions.h"
#include "dom/dom_nodes.h"
#include "dom/dom_properties.h"
#include "dom/tests/dom_fixture.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "markup/html/doc_record.h"
#include "tools/html_dump.h"
#include "dom/dom_collections.h"
#include "dom/host_classes.h"
#include "markup/tree/doc_query.h"

namespace {

std::string Arg(JsContext* context, JsValueStack* stack, int32_t i, bool* ok) {
  JsString s = Js_ArgToString(context, stack, i);
  if (!s) {
    *ok = false;
    return "";
  }
  return std::string(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s)));
}

ArenaHandle NodeArg(JsContext* context, JsValueStack* stack, int32_t i) {
  JsValue v;
  Js_GetArg(stack, i, &v);
  return v.tag == JS_TAG_OBJECT ? Dom_ObjectNode(context->runtime, static_cast<JsObjectHandle>(v.w2)) : 0;
}

int32_t Count(JsContext* context, JsValueStack* stack, int32_t i) {
  int32_t n = 0;
  Dom_ArgToInt32(context, stack, i, &n);
  return n;
}

// A string result (its reference passes to the call), or the refusal as the method bodies raise it.
void ReturnText(JsContext* context, int32_t status, JsString s) {
  if (status == -8) Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
  if (status == 0 && s) Js_ReturnString(context, s);
}

// doc(): the document object.
int32_t Doc(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  ScriptWindow* window = Host_ContextWindow(context);
  JsValue v;
  if (Dom_WrapNode(context, window, window->document->root, &v)) Js_ReturnValue(context, &v);
  return 0;
}
// text(s), comment(s), cdata(s), el(name), elns(local), pi(target, data): created nodes.
enum Kind { TEXT, COMMENT, CDATA, ELEMENT, ELEMENT_NS, PI };
template <Kind kind>
int32_t Create(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  bool ok = true;
  const std::string a = Arg(context, stack, 0, &ok);
  const std::string b = kind == PI ? Arg(context, stack, 1, &ok) : "";
  if (!ok) return 0;
  ScriptWindow* window = Host_ContextWindow(context);
  const int32_t n = static_cast<int32_t>(a.size());
  JsValue v{};
  int32_t status = -1;
  if (kind == TEXT) status = Dom_CreateTextNode(context, window, a.data(), n, nullptr, &v);
  if (kind == COMMENT) status = Dom_CreateComment(context, window, a.data(), n, &v);
  if (kind == CDATA) status = Dom_CreateCDATASection(context, window, a.data(), n, &v);
  if (kind == ELEMENT) status = Dom_CreateElement(context, window, a.data(), n, nullptr, &v);
  if (kind == ELEMENT_NS) {
    const NameText local{a.data(), n};
    status = Dom_CreateElementNS(context, window, nullptr, nullptr, &local, nullptr, &v);
  }
  if (kind == PI)
    status = Dom_CreateProcessingInstruction(context, window, a.data(), n, b.data(), static_cast<int32_t>(b.size()), &v);
  if (status == 0) Js_ReturnValue(context, &v);
  return 0;
}
// sub(node, offset, count): substringData.
int32_t Sub(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString s = nullptr;
  const int32_t status = Dom_SubstringData(Host_ContextWindow(context)->documentRecord, NodeArg(context, stack, 0),
                                           Count(context, stack, 1), Count(context, stack, 2), &s);
  ReturnText(context, status, s);
  return 0;
}
// edit(node, offset, count, s) and append(node, s): the node's data after the edit.
int32_t Edit(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  bool ok = true;
  const bool append = stack->top - stack->base == 2;
  const std::string text = Arg(context, stack, append ? 1 : 3, &ok);
  if (!ok) return 0;
  DocumentRecord* record = Host_ContextWindow(context)->documentRecord;
  const ArenaHandle node = NodeArg(context, stack, 0);
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t status = append ? Dom_AppendData(record, node, text.data(), n, nullptr)
                                : Dom_EditData(record, node, Count(context, stack, 1), Count(context, stack, 2),
                                               text.data(), n, nullptr);
  JsString s = nullptr;
  if (status == 0) Dom_SubstringData(record, node, 0, 1 << 30, &s);
  ReturnText(context, status, s);
  return 0;
}
// split(node, offset): the new node.
int32_t Split(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue node;
  Js_GetArg(stack, 0, &node);
  JsValue v{};
  if (Dom_SplitText(context, static_cast<JsObjectHandle>(node.w2), Count(context, stack, 1), &v) == 0)
    Js_ReturnValue(context, &v);
  return 0;
}
// ser(x): the markup, else "fail N".
int32_t Ser(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString s = nullptr;
  const int32_t status = Dom_SerializeNode(context->runtime, stack, &s);
  if (status != 0) {
    const std::string text = "fail " + std::to_string(status);
    Js_ReturnNewString(context, text.data(), static_cast<int32_t>(text.size()));
    return 0;
  }
  Js_ReturnString(context, s);
  return 0;
}
// clone(node, deep); imp(deep): the other document's body imported.
DocTree* g_other = nullptr;
ArenaHandle g_otherNode = 0;
int32_t Copy(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const bool import = stack->top - stack->base == 1;
  JsValue v{};
  const int32_t status =
      import ? Dom_ImportNode(context, Host_ContextWindow(context), g_other, g_otherNode, Count(context, stack, 0), &v)
             : Dom_CloneNode(context, Host_ContextWindow(context), NodeArg(context, stack, 0), Count(context, stack, 1), &v);
  if (status == 0) Js_ReturnValue(context, &v);
  return 0;
}

FrameRecord* g_frame = nullptr;  // the page's frame

// gc(): a collection now; node(n): the node's handle, so the test can find it in the tree.
int32_t Collect(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Host_CollectGarbage(context->runtime, JS_LEVEL_SCRIPT);
  Js_ReturnUndefined(context);
  return 0;
}
int32_t NodeHandle(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const std::string text = std::to_string(NodeArg(context, stack, 0));
  Js_ReturnNewString(context, text.data(), static_cast<int32_t>(text.size()));
  return 0;
}
ArenaHandle HandleArg(JsContext* context, JsValueStack* stack) {
  bool ok = true;
  return static_cast<ArenaHandle>(strtoul(Arg(context, stack, 0, &ok).c_str(), nullptr, 10));
}

// holder(h): "new", "removed" or "doc" by where the node's subtree hangs; mayfree(h): the
// document's question before it frees the node; sweep(): the document's sweep of removed nodes;
// held(): the subtrees waiting with the removed nodes; bindings(): the window's binding count.
int32_t ReturnInt(JsContext* context, int32_t n) {
  JsValue v;
  Js_SetInt(&v, n);
  Js_ReturnValue(context, &v);
  return 0;
}
int32_t Holder(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  ScriptWindow* window = Host_ContextWindow(context);
  DocTree* tree = window->document;
  const ArenaHandle top = Doc_FindSpecialAncestor(tree, HandleArg(context, stack));
  const ArenaHandle up = !top ? 0 : top == tree->root ? top : Tree_GetNode(tree, top)->parent;
  const char* name = up == tree->root ? "doc" : up == tree->newNodes ? "new" : up == tree->removedNodes ? "removed" : "?";
  Js_ReturnNewString(context, name, static_cast<int32_t>(strlen(name)));
  return 0;
}
int32_t MayFree(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  ScriptWindow* window = Host_ContextWindow(context);
  return ReturnInt(context, Host_MayFreeNode(window->frame ? window->frame : g_frame, window->document,
                                             HandleArg(context, stack)));
}
int32_t Sweep(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Doc_SweepRemovedNodes(Host_ContextWindow(context)->documentRecord);
  Js_ReturnUndefined(context);
  return 0;
}
int32_t Held(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  DocTree* tree = Host_ContextWindow(context)->document;
  int32_t n = 0;
  for (ArenaHandle c = Tree_GetNode(tree, tree->removedNodes)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling) n++;
  return ReturnInt(context, n);
}
int32_t Bindings(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  return ReturnInt(context, Host_CountBindings(Host_ContextWindow(context)));
}

// found(list): how many items the collection has found so far (0 after a restart).
int32_t Found(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue v;
  Js_GetArg(stack, 0, &v);
  const DomCollection* c = v.tag == JS_TAG_OBJECT ? Dom_GetCollection(context->runtime, static_cast<JsObjectHandle>(v.w2)) : nullptr;
  return ReturnInt(context, c ? c->count : -1);
}

const JsCtorSpec NATIVES[] = {
    {"found", 5, 0, "found", Found, 1, 0},
    {"gc", 2, 0, "gc", Collect, 0, 0},       {"node", 4, 0, "node", NodeHandle, 1, 0},
    {"holder", 6, 0, "holder", Holder, 1, 0}, {"mayfree", 7, 0, "mayfree", MayFree, 1, 0},
    {"sweep", 5, 0, "sweep", Sweep, 0, 0},   {"held", 4, 0, "held", Held, 0, 0},
    {"bindings", 8, 0, "bindings", Bindings, 0, 0},
    {"doc", 3, 0, "doc", Doc, 0, 0},         {"text", 4, 0, "text", Create<TEXT>, 1, 0},
    {"comment", 7, 0, "comment", Create<COMMENT>, 1, 0}, {"cdata", 5, 0, "cdata", Create<CDATA>, 1, 0},
    {"el", 2, 0, "el", Create<ELEMENT>, 1, 0},        {"elns", 4, 0, "elns", Create<ELEMENT_NS>, 1, 0},
    {"pi", 2, 0, "pi", Create<PI>, 2, 0},        {"sub", 3, 0, "sub", Sub, 3, 0},
    {"edit", 4, 0, "edit", Edit, 4, 0},      {"append", 6, 0, "append", Edit, 2, 0},
    {"split", 5, 0, "split", Split, 2, 0},   {"ser", 3, 0, "ser", Ser, 1, 0},
    {"clone", 5, 0, "clone", Copy, 2, 0},    {"imp", 3, 0, "imp", Copy, 1, 0},
};

// A script host whose window sees a parsed page, and a second parsed document to import from.
struct NodesHost : DomHost {
  DocScriptHost* store;
  ScriptHostEntry* entry;
  HtmlDumpEnv page, other;
  explicit NodesHost(const std::string& markup, bool xml = false) {
    store = NewStore("http://a.example/");
    entry = Entry(store);
    g_frame = store->frame;
    EXPECT_EQ(page.Start(), 1);
    EXPECT_EQ(other.Start(), 1);
    HtmlDumpOptions options;
    options.xml = xml;
    options.frame = store->frame;  // the document's removed nodes are the frame's to keep or free
    page.Parse(reinterpret_cast<const uint8_t*>(markup.data()), static_cast<int32_t>(markup.size()), options);
    const std::string second = "<body><div id=x>one<b>two</b><!--c--></div></body>";
    other.Parse(reinterpret_cast<const uint8_t*>(second.data()), static_cast<int32_t>(second.size()), HtmlDumpOptions{});
    g_other = other.Tree();
    g_otherNode = g_other ? Doc_FindHtmlElement(g_other) : 0;
    entry->window.document = page.Tree();
    entry->window.documentRecord = page.Current();
    if (xml) entry->window.flags |= SCRIPT_WINDOW_XML_DOCUMENT;
    JsContext* context = Js_CreateContext(entry->environment);
    EXPECT_EQ(Js_InitContextStack(context), 1);
    for (const JsCtorSpec& spec : NATIVES) {
      const JsObjectHandle f = Js_NewFunction(context, entry->environment->holder, JS_LEVEL_LIBRARY, 0, 0, &spec, 0);
      JsValue v;
      Js_MakeObjectValue(&v, Host_Runtime(table), f);
      EXPECT_EQ(Js_PutNamedProperty(context, static_cast<JsObjectHandle>(entry->environment->globalObject), spec.name,
                                    &v, 0),
                1);
      Js_AddObjectRef(Host_Runtime(table), f, -1);
    }
    Js_DestroyContext(context);
  }
  ~NodesHost() {
    for (auto& s : stores) Js_FreeDocScriptStore(s.get());
    stores.clear();
    page.Close();
    other.Close();
    page.Stop();
    other.Stop();
  }
  std::string Run(const std::string& text) { return DomHost::Run(store, text); }
};

const char kPage[] = "<html><head><title>T</title></head><body><p>h\xC3\xA9llo</p><p>two</p></body></html>";

const char kResetText[] = "var t = doc().body.firstChild.firstChild; t.data = 'h\xC3\xA9llo';";

TEST(DomNodes, CharacterRangesInCharacters) {
  NodesHost h(kPage);
  // t is "héllo": five characters, six bytes.
  const struct {
    const char* call;
    const char* log;
  } cases[] = {
      {"sub(t, 2, 100)", "llo"},
      {"sub(t, 0, 2)", "h\xC3\xA9"},
      {"sub(t, 5, 1)", ""},
      {"sub(t, 6, 1)", "INDEX_SIZE_ERR"},
      {"sub(t, -1, 1)", "INDEX_SIZE_ERR"},
      {"sub(t, 1, -1)", "INDEX_SIZE_ERR"},
      {"edit(t, 1, 0, 'X')", "hX\xC3\xA9llo"},
      {"edit(t, 1, 1, '')", "hllo"},
      {"edit(t, 1, 2, '\xC3\xBC')", "h\xC3\xBClo"},
      {"edit(t, 3, 100, '!')", "h\xC3\xA9l!"},
      {"edit(t, 5, 0, '?')", "h\xC3\xA9llo?"},
      {"edit(t, 6, 0, '?')", "INDEX_SIZE_ERR h\xC3\xA9llo"},
      {"append(t, '\xC3\xA9')", "h\xC3\xA9llo\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const std::string script = std::string(kResetText) +
                               "try { print(" + c.call + ") } catch (e) { print(e.name, t.data) }";
    std::string expected = std::string("log: ") + c.log;
    if (expected == "log: INDEX_SIZE_ERR") expected += " h\xC3\xA9llo";
    EXPECT_EQ(h.Run(script), expected + "\n") << c.call;
  }
  // The edited text is the node's text, measured in characters.
  EXPECT_EQ(h.Run(std::string(kResetText) + "edit(t, 0, 1, '\xC3\xA9\xC3\xA9'); print(t.data, t.length)"),
            "log: \xC3\xA9\xC3\xA9\xC3\xA9llo 6\n");
}

TEST(DomNodes, SplitText) {
  NodesHost h(kPage);
  EXPECT_EQ(h.Run("var p = doc().body.firstChild, t = p.firstChild, n = split(t, 2);"
                  "print(t.data, n.data, t.nextSibling == n, n.parentNode == p, ser(p))"),
            "log: h\xC3\xA9 llo true true <p>h\xC3\xA9llo</p>\n");
  EXPECT_EQ(h.Run("var t = doc().body.firstChild.firstChild; try { split(t, 9) } catch (e) { print(e.name, t.data) }"),
            "log: INDEX_SIZE_ERR h\xC3\xA9\n");
  // A detached text splits without a parent; the new node stays detached, and nodes held apart are
  // no siblings of one another.
  EXPECT_EQ(h.Run("var t = text('abc'), n = split(t, 1);"
                  "print(t.data, n.data, n.parentNode, t.nextSibling, n.previousSibling, el('i').nextSibling)"),
            "log: a bc null null null null\n");
}

TEST(DomNodes, CreatedNodesAreDetached) {
  NodesHost h(kPage);
  EXPECT_EQ(h.Run("var e = el('div'); print(e.nodeName, e.parentNode, ser(e), ser(text('a<b')), ser(comment('c')))"),
            "log: DIV null <div></div> a&lt;b <!--c-->\n");
  const struct {
    const char* call;
    const char* log;
  } refusals[] = {
      {"elns('')", "INVALID_CHARACTER_ERR 5"},
      {"elns('1a')", "INVALID_CHARACTER_ERR 5"},
      {"pi('x', 'y')", "NOT_SUPPORTED_ERR 9"},
  };
  for (const auto& c : refusals)
    EXPECT_EQ(h.Run(std::string("try { ") + c.call + "; print('made') } catch (e) { print(e.name, e.code) }"),
              std::string("log: ") + c.log + "\n")
        << c.call;
  // Names are upper-cased in an HTML document, namespaced or not.
  EXPECT_EQ(h.Run("print(elns('_a').nodeName)"), "log: _A\n");
}

TEST(DomNodes, ProcessingInstructionInXml) {
  NodesHost h("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>", true);
  EXPECT_EQ(h.Run("var p = pi('t', 'd'); print(p.nodeName, p.nodeValue, ser(p))"), "log: t d <?t d?>\n");
}

TEST(DomNodes, CopiesAndSerialising) {
  NodesHost h(kPage);
  EXPECT_EQ(h.Run("var p = doc().body.firstChild, a = clone(p, 0), b = clone(p, 1);"
                  "print(ser(a), ser(b), b.parentNode, b == p)"),
            "log: <p></p> <p>h\xC3\xA9llo</p> null false\n");
  EXPECT_EQ(h.Run("var s = imp(1), t = imp(0); print(ser(s.lastChild), ser(t), s.parentNode)"),
            "log: <body><div id=\"x\">one<b>two</b><!--c--></div></body> <html></html> null\n");
  // Only node objects serialise.
  EXPECT_EQ(h.Run("print(ser(), ser('p'), ser({}), ser(doc().body))"),
            "log: fail -1 fail -1 fail -1 <body><p>h\xC3\xA9llo</p><p>two</p></body>\n");
}

}  // namespace

// A canvas element's size is its attribute read as a positive integer, 300 by 150 without one.
// Without canvas on (a host that turned it off), the element is a plain HTMLElement and has no size.
TEST(HtmlProperties, CanvasSize) {
  const char* page = "<html><body><canvas id=a></canvas><canvas id=b width=40 height=0></canvas>"
                     "<canvas id=c width=50% height=-3></canvas><canvas id=d width=' 70px' height=abc></canvas></body></html>";
  const char* read = "var d = doc(), out = [];"
                     "for (var i = 0; i < 4; i++) { var c = d.getElementsByTagName('canvas')[i]; out.push(c.width + 'x' + c.height); }"
                     "print(out.join())";
  {
    NodesHost off(page);
    off.entry->window.flags &= ~SCRIPT_WINDOW_CANVAS;
    EXPECT_EQ(off.Run(read), "log: undefinedxundefined,undefinedxundefined,undefinedxundefined,undefinedxundefined\n");
  }
  NodesHost on(page);
  on.entry->window.flags |= SCRIPT_WINDOW_CANVAS;
  EXPECT_EQ(on.Run(read), "log: 300x150,40x150,50x150,70x150\n");
}

// A node script removes or makes lies outside the document: its object, and with it the objects of
// its whole subtree, lives while script reaches any of them, and the subtree goes to the removed
// holder once the last goes, to be freed at the document's next sweep (which asks script first).
TEST(DetachedSubtrees, ARingOfObjectsLivesWhileScriptHoldsOne) {
  NodesHost h(kPage);
  // Made and never inserted: p > b > text; only the text is held, and what script put on the others
  // must still be there after collections. A collection alone holds the ring too.
  EXPECT_EQ(h.Run("var p = el('p'), b = el('b'), t = text('x'); p.appendChild(b); b.appendChild(t);"
                  "p.mark = 'p'; b.mark = 'b'; var at = node(p), made = bindings(); p = b = null; gc();"
                  "print(t.parentNode.mark, t.parentNode.parentNode.mark, holder(at), mayfree(at));"
                  "var kids = t.parentNode.childNodes; t = null; gc();"
                  "print(kids.item(0).data, kids.item(0).parentNode.mark, kids.item(0).parentNode.parentNode.mark)"),
            "log: b p new 0\nlog: x b p\n");
  // A script's own objects are kept by its context while it runs: the next script finds them gone.
  EXPECT_EQ(h.Run("kids = null"), "");
  EXPECT_EQ(h.Run("gc(); print(holder(at), mayfree(at), bindings() < made); sweep(); print(held())"),
            "log: removed 1 true\nlog: 0\n");
}

TEST(DetachedSubtrees, RemovedFromTheDocument) {
  NodesHost h(kPage);
  // A removed paragraph held through its text keeps its place in the detached subtree, also over
  // the document's sweep; nodes in the document keep their objects whether script holds them or not.
  EXPECT_EQ(h.Run("var body = doc().body, p = body.firstChild; p.mark = 'gone'; body.lastChild.mark = 'stays';"
                  "var t = body.removeChild(p).firstChild, at = node(p); p = body = null"),
            "");
  EXPECT_EQ(h.Run("gc(); sweep(); print(t.parentNode.mark, t.parentNode.parentNode, holder(at), doc().body.lastChild.mark,"
                  "doc().body.childNodes.length, t.data)"),
            "log: gone null new stays 1 h\xC3\xA9llo\n");
  EXPECT_EQ(h.Run("doc().body.appendChild(t.parentNode); t = null"), "");
  EXPECT_EQ(h.Run("gc(); print(doc().body.lastChild.mark, holder(at), held())"), "log: gone doc 0\n");
}

// A tree change restarts only the collections it can touch: those with a changed node under their
// root; the others keep the items they found. Either way every list reads right afterwards.
TEST(TreeChanges, OnlyCollectionsUnderTheChangeRestart) {
  NodesHost h("<html><body><div id=a><p>1</p><p>2</p></div><div id=b><i>x</i><i>y</i></div></body></html>");
  const struct {
    const char* edit;
    const char* log;  // found of a's list, b's list, the document's, then their lengths
  } cases[] = {
      {"a.appendChild(el('p'))", "0 2 0 3 2 2"},
      {"b.removeChild(b.firstChild)", "2 0 0 2 1 2"},
      {"a.firstChild.appendChild(text('3'))", "0 2 0 2 2 2"},
      {"b.firstChild.firstChild.data = 'z'", "2 2 2 2 2 2"},  // no list holds text by its data
      {"a.appendChild(b.firstChild)", "0 0 0 3 1 2"},
      {"el('div').appendChild(el('p'))", "2 2 2 2 2 2"},
  };
  for (const auto& c : cases) {
    const std::string script = std::string(
                                   "var body = doc().body, a = body.firstChild, b = a.nextSibling;"
                                   "while (a.childNodes.length > 2) a.removeChild(a.lastChild);"
                                   "while (b.childNodes.length < 2) b.appendChild(el('i'));"
                                   "var la = a.childNodes, lb = b.childNodes, ld = body.childNodes;"
                                   "la.item(1); lb.item(1); ld.item(1);") +
                               c.edit + "; print(found(la), found(lb), found(ld), la.length, lb.length, ld.length)";
    EXPECT_EQ(h.Run(script), std::string("log: ") + c.log + "\n") << c.edit;
  }
}
