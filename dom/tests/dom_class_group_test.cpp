// The DOM class group: class sets from the parents, the method sets of the classes, lookups by
// name (case-sensitive) and by index (alphabetical), the element-to-class words, and methods as
// script calls them with the receiver check.
#include <gtest/gtest.h>

#include <string>

#include "dom/dom_class_group.h"
#include "dom/tests/dom_fixture.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_object.h"
#include "script/js_runtime.h"

namespace {

// Turns a class set into a comma-separated list of indexes in rising order, so a failed comparison
// shows which classes differ. A set with bits 2, 19 and 75 gives "2,19,75".
std::string Members(const HostClassRow& row) {
  std::string out;
  for (int32_t i = 0; i < HOST_DOM_CLASS_COUNT; i++)
    if (Dom_TestClassBit(row.bits, i, 0, 0)) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out;
}

// A set holds the class itself and its descendants at any depth. Index 11 is in the set of row 6
// although its direct parent is Text, index 9.
TEST(DomClassGroup, ClassSetsFollowTheParents) {
  std::string node;
  // The Node set runs from 1 to 76 without 4, 5, 17 and 18. Index 3, Node itself, is included.
  for (int32_t i = 1; i <= 76; i++)
    if (i != 4 && i != 5 && i != 17 && i != 18) node += (node.empty() ? "" : ",") + std::to_string(i);
  std::string element = "8";
  for (int32_t i = 20; i <= 74; i++) element += "," + std::to_string(i);
  // Index 75 is left out of the range because XMLDocument descends from Document; it appears in
  // the set of row 2 instead.
  element += ",76";
  EXPECT_EQ(Members(DOM_CLASS_ROWS[3]), node);
  EXPECT_EQ(Members(DOM_CLASS_ROWS[8]), element);
  EXPECT_EQ(Members(DOM_CLASS_ROWS[2]), "2,19,75");
  EXPECT_EQ(Members(DOM_CLASS_ROWS[6]), "6,9,10,11");
  EXPECT_EQ(Members(DOM_CLASS_ROWS[77]), "77");
  // In this table -1 means no node type or no parent. The other node types are the DOM's numbers:
  // 1 for elements, 3 for text, 4 for CDATA sections and 9 for documents.
  const struct {
    int32_t index, nodeType;
    HostClassId parent;
    const char* name;
  } rows[] = {{0, -1, -1, "DOMImplementation"},     {3, -1, -1, "Node"},
              {9, 3, HOST_CLASS_CharacterData, "Text"}, {11, 4, HOST_CLASS_Text, "CDATASection"},
              {19, 9, HOST_CLASS_Document, "HTMLDocument"}, {30, 1, HOST_CLASS_HTMLElement, "HTMLFormElement"},
              {74, 1, HOST_CLASS_HTMLElement, "HTMLIFrameElement"}, {75, 9, HOST_CLASS_Document, "XMLDocument"},
              {80, -1, -1, "ImageData"}};
  for (const auto& r : rows) {
    EXPECT_EQ(DOM_CLASS_ROWS[r.index].nodeType, r.nodeType) << r.name;
    EXPECT_EQ(DOM_CLASS_ROWS[r.index].parentClassId, r.parent) << r.name;
    EXPECT_STREQ(DOM_CLASS_NAMES[r.index], r.name);
  }
}

// Adds a shortcut to the script host inside the fixture's table. The base class is constructed
// before this member, so the table can be used in its initializer.
struct GroupHost : DomHost {
  ScriptHost* host = &table->host;
  bool Has(HostClassId classId, const char* name) {
    return Host_FindMethod(host, classId, name, static_cast<int32_t>(strlen(name))) != nullptr;
  }
};

// The cases check both inheritance and its limits. HTMLDivElement gets "contains" from Element,
// while "focus" starts at HTMLElement and must not be found on a plain Element. Wrong case, as in
// "getelementbyid", finds nothing.
TEST(DomClassGroup, MethodSetsOfTheClasses) {
  GroupHost h;
  const struct {
    HostClassId classId;
    const char* name;
    bool has;
  } cases[] = {
      {HOST_CLASS_Element, "contains", true},         {HOST_CLASS_HTMLDivElement, "contains", true},
      {HOST_CLASS_Element, "getAttribute", true},     {HOST_CLASS_Element, "blur", false},
      {HOST_CLASS_Element, "focus", false},           {HOST_CLASS_Element, "insertAdjacentHTML", false},
      {HOST_CLASS_HTMLElement, "focus", true},        {HOST_CLASS_HTMLCanvasElement, "insertAdjacentText", true},
      {HOST_CLASS_HTMLCanvasElement, "getContext", true}, {HOST_CLASS_HTMLElement, "getContext", false},
      {HOST_CLASS_HTMLDocument, "getElementsByName", true}, {HOST_CLASS_XMLDocument, "getElementsByName", false},
      {HOST_CLASS_XMLDocument, "createElement", true}, {HOST_CLASS_Text, "splitText", true},
      {HOST_CLASS_CDATASection, "splitText", true},   {HOST_CLASS_Comment, "splitText", false},
      {HOST_CLASS_Comment, "substringData", true},    {HOST_CLASS_Attr, "appendChild", true},
      {HOST_CLASS_NodeList, "appendChild", false},    {HOST_CLASS_NodeList, "item", true},
      {HOST_CLASS_NodeList, "namedItem", false},      {HOST_CLASS_HTMLOptionsCollection, "namedItem", true},
      {HOST_CLASS_HTMLAreaElement, "click", true},    {HOST_CLASS_HTMLDivElement, "click", false},
      {HOST_CLASS_HTMLTableSectionElement, "insertRow", true}, {HOST_CLASS_HTMLTableSectionElement, "createTHead", false},
      {HOST_CLASS_Document, "getelementbyid", false}, {HOST_CLASS_Document, "getElementById", true},
      {HOST_CLASS_CanvasRenderingContext2D, "drawImage", true}, {HOST_CLASS_CanvasGradient, "arc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(h.Has(c.classId, c.name), c.has) << c.classId << " " << c.name;
  // These two methods must be found on each DOM class, including those without a parent such as
  // DOMImplementation.
  for (int32_t i = 0; i < HOST_DOM_CLASS_COUNT; i++) {
    EXPECT_TRUE(h.Has(Host_DomClassId(i), "toString")) << DOM_CLASS_NAMES[i];
    EXPECT_TRUE(h.Has(Host_DomClassId(i), "valueOf")) << DOM_CLASS_NAMES[i];
  }
  // This lookup takes no class, just the name and its length, and returns the row with the
  // method's argument count.
  const DomMethodRow* row = Dom_FindDomMethodRow("drawImage", 9);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->argCount, 9);
  EXPECT_EQ(Dom_FindDomMethodRow("setAttributeNodeNS", 18)->argCount, 1);
}

// Walks the method table through the group's own function pointer, using a null name to select
// lookup by index.
TEST(DomClassGroup, EnumerationByIndexIsAlphabetical) {
  GroupHost h;
  const HostClassGroup& g = h.host->classes.groups[HOST_CLASS_GROUP_DOM];
  std::string last;
  int32_t count = 0;
  // The loop has no upper bound of its own and ends when the lookup returns null, so the count
  // afterwards also proves that the table stops at DOM_METHOD_COUNT.
  for (int32_t i = 0;; i++) {
    const char* name = nullptr;
    intptr_t info = 0;
    const auto* entry = static_cast<const HostMethodEntry*>(g.findMethod(&g, nullptr, i, &info, &name));
    if (!entry) break;
    const std::string text(entry->method->name, static_cast<size_t>(entry->method->nameLength));
    EXPECT_LT(last, text);
    // The returned name is compared over the entry's recorded length, so that many characters must
    // agree with the method's own name.
    EXPECT_EQ(std::string(name, text.size()), text);
    last = text;
    count++;
  }
  EXPECT_EQ(count, DOM_METHOD_COUNT);
  // After the loop this holds the final name, which is the greatest one because the order is
  // strictly rising.
  EXPECT_EQ(last, "writeln");
  // A negative index must be refused like one past the end, instead of reaching before the table.
  EXPECT_EQ(g.findMethod(&g, nullptr, -1, nullptr, nullptr), nullptr);
}

// The element vocabulary's class words, the four shared pairs among them.
TEST(DomClassGroup, ElementsToClasses) {
  // Several elements may share one class, and elements such as "span" and "marquee" map to the
  // general HTMLElement.
  const struct {
    const char* element;
    HostClassId classId;
  } cases[] = {
      {"image", HOST_CLASS_HTMLImageElement},      {"img", HOST_CLASS_HTMLImageElement},
      {"col", HOST_CLASS_HTMLTableColElement},     {"colgroup", HOST_CLASS_HTMLTableColElement},
      {"del", HOST_CLASS_HTMLModElement},          {"ins", HOST_CLASS_HTMLModElement},
      {"td", HOST_CLASS_HTMLTableCellElement},     {"th", HOST_CLASS_HTMLTableCellElement},
      {"h3", HOST_CLASS_HTMLHeadingElement},       {"tfoot", HOST_CLASS_HTMLTableSectionElement},
      {"span", HOST_CLASS_HTMLElement},            {"marquee", HOST_CLASS_HTMLElement},
      {"canvas", HOST_CLASS_HTMLCanvasElement},    {"isindex", HOST_CLASS_HTMLIsIndexElement},
  };
  for (const auto& c : cases) {
    const ElementTypeRecord* record = Doc_FindElementRecord(c.element, static_cast<int32_t>(strlen(c.element)));
    ASSERT_NE(record, nullptr) << c.element;
    EXPECT_EQ(record->domInterface, c.classId) << c.element;
  }
}

// Methods as script sees them on node objects of HTML and namespaced elements; the receiver check
// refuses objects that are not DOM host objects.
TEST(DomClassGroup, MethodsFromScript) {
  // Objects of three classes are made as globals of one environment, then scripts probe which
  // methods each has and which receivers those methods accept.
  GroupHost h;
  DocScriptHost* store = h.NewStore("http://a.example/");
  ScriptHostEntry* entry = h.Entry(store);
  JsContext* context = Js_CreateContext(entry->environment);
  ASSERT_EQ(Js_InitContextStack(context), 1);
  // The class id given here decides what script sees: "ns" is a plain Element, so it has
  // "contains" but its "focus" is undefined.
  const struct {
    const char* name;
    ArenaHandle node;
    HostClassId classId;
  } objects[] = {{"div", 10, HOST_CLASS_HTMLDivElement}, {"ns", 11, HOST_CLASS_Element},
                 {"gradient", 12, HOST_CLASS_CanvasGradient}};
  for (const auto& o : objects) {
    JsValue v;
    ASSERT_NE(Host_GetNodeObject(context, &entry->window, nullptr, o.node, o.classId, &v), 0);
    // The object is stored on the environment's global object, not in the temporary context, so
    // the scripts run below still find it after that context is destroyed.
    EXPECT_EQ(Js_PutNamedProperty(context, static_cast<JsObjectHandle>(entry->environment->globalObject), o.name, &v, 0), 1);
  }
  Js_DestroyContext(context);
  // The function lengths are the declared argument counts, 0 for focus and 2 for
  // insertAdjacentHTML. Calling focus prints undefined because it returns no value.
  EXPECT_EQ(h.Run(store, "print(typeof div.focus, typeof ns.focus, 'contains' in ns, 'blur' in div, div.focus(),"
                         "div.focus.length, div.insertAdjacentHTML.length, div.focus === div.blur)"),
            "log: function undefined true true undefined 0 2 false\n");
  // For these objects valueOf gives the same string as toString, which is why the strict
  // comparison with String(gradient) is true.
  EXPECT_EQ(h.Run(store, "print(div.toString(), String(gradient), gradient.valueOf() === String(gradient), typeof div.getelementbyid)"),
            "log: [object HTMLDivElement] [object CanvasGradient] true undefined\n");
  // A plain object is refused with a TypeError. The gradient is accepted by the toString taken
  // from div, because its own class has that method too.
  EXPECT_EQ(h.Run(store, "try { div.focus.call({}); } catch (e) { print(e.name); }"
                         "try { div.toString.call(gradient); print('gradient ok'); } catch (e) { print(e.name); }"),
            "log: TypeError\nlog: gradient ok\n");
}

}  // namespace
