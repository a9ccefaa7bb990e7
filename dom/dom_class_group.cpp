// The DOM class group: class rows, names, method records and lookups.
#include "dom/dom_class_group.h"

#include <array>
#include <cstring>

#include "dom/dom_edit_methods.h"
#include "dom/dom_keyword_tables.h"
#include "dom/dom_methods.h"
#include "dom/dom_properties.h"
#include "dom/host_hooks.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// Describes one group of host classes to the layer that binds script objects to them. Compile-time
// code turns a small table of node types and parents into class rows, each holding the set of
// classes that derive from it. Method tables are built on first use and give every method the same
// native entry, which finds its method from the function object, checks the receiver and only then
// runs the body. Dom_InitDomClassGroup hands the rows, names, lookups and receiver check over in
// one descriptor, and Dom_NodeClass picks the class for a tree node.
constexpr int32_t N = HOST_DOM_CLASS_COUNT;

// Node type and parent class index (-1 none) of each class.
struct ClassSpec {
  // -1 for a class that stands for no single kind of node, such as index 3, the root of the node
  // classes.
  int32_t nodeType;
  // An index into SPECS, not a class id; MakeRows converts it.
  int32_t parent;
};
// The position in this table is the class index, so it must keep the order of DOM_CLASS_NAMES.
// Indexes 21 to 74 are all element classes directly under index 20, which is why a loop fills
// them.
constexpr std::array<ClassSpec, N> SPECS = [] {
  std::array<ClassSpec, N> s{};
  const ClassSpec head[21] = {{-1, -1}, {11, 3}, {9, 3},  {-1, -1}, {-1, -1}, {-1, -1}, {-1, 3},
                              {2, 3},   {1, 3},  {3, 6},  {8, 6},   {4, 9},   {10, 3},  {12, 3},
                              {6, 3},   {5, 3},  {7, 3},  {-1, -1}, {-1, -1}, {9, 2},   {1, 8}};
  for (int32_t i = 0; i < 21; i++) s[i] = head[i];
  for (int32_t i = 21; i <= 74; i++) s[i] = {1, 20};
  s[75] = {9, 2};
  s[76] = {1, 20};
  for (int32_t i = 77; i <= 80; i++) s[i] = {-1, -1};
  return s;
}();

// Works in two passes: the first copies type and parent, the second walks up from each class and
// marks it in every ancestor's set. Class 11 has the chain 11, 9, 6, 3, so bit 11 of word 0 is set
// in those four rows. The walk ends at parent -1, so a cycle in SPECS would never finish.
constexpr std::array<HostClassRow, N> MakeRows() {
  std::array<HostClassRow, N> rows{};
  for (int32_t i = 0; i < N; i++) {
    rows[i].nodeType = SPECS[i].nodeType;
    rows[i].parentClassId = SPECS[i].parent < 0 ? -1 : Host_DomClassId(SPECS[i].parent);
  }
  // Each class is in its own set and in the set of every class up its parent chain.
  for (int32_t i = 0; i < N; i++)
    for (int32_t a = i; a >= 0; a = SPECS[a].parent) rows[a].bits[i >> 5] |= 1u << (i & 31);
  return rows;
}
constexpr std::array<HostClassRow, N> ROWS = MakeRows();

// The method records by method index: the native row each function object is made over and the
// classes of the row. Every row runs one entry, which makes the receiver check of the group and then
// calls the row's body: its own where one is built, else the shared empty one.
int32_t CheckedBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);

// The copy in Methods() does not check lengths, so this must stay above the longest name plus its
// terminating NUL.
constexpr int32_t NAME_ROOM = 32;  // the longest method name is 27 bytes
// Four parallel arrays: one index means the same method in each of them and in kDomMethodsRows.
struct MethodTables {
  char names[DOM_METHOD_COUNT][NAME_ROOM];
  JsCtorSpec specs[DOM_METHOD_COUNT];
  HostMethodEntry entries[DOM_METHOD_COUNT];
  JsNativeImpl bodies[DOM_METHOD_COUNT];
};
const MethodTables& Methods() {
  static const MethodTables tables = [] {
    MethodTables t{};
    for (int32_t i = 0; i < DOM_METHOD_COUNT; i++) {
      const DomMethodRow& row = kDomMethodsRows[i];
      // The pool's names run together: the function rows get NUL-terminated copies.
      char* name = t.names[i];
      memcpy(name, kDomMethodsPool + row.row.nameOffset, static_cast<size_t>(row.row.length));
      name[row.row.length] = 0;
      // A row marked alwaysEmpty skips the search, so it gets the empty body even if one exists
      // under its name.
      const JsNativeImpl body = row.alwaysEmpty ? nullptr : Dom_FindMethodBody(name, row.row.length);
      t.bodies[i] = body ? body : Host_EmptyMethod;
      t.specs[i] = JsCtorSpec{name, row.row.length, JS_ATTR_DONTENUM, name, CheckedBody, row.argCount, 0};
      t.entries[i].method = &t.specs[i];
      memcpy(t.entries[i].classBits, row.classes.bits, sizeof row.classes.bits);
    }
    return t;
  }();
  return tables;
}

// Recovers the method from the address of the function's row: a row five places after specs[0]
// gives 5. No function, or a row outside this table, gives -1.
int32_t IndexOfFunction(JsContext* context, JsObjectHandle function) {
  const JsCtorSpec* spec = function ? Js_GetFunctionRow(context->runtime, function) : nullptr;
  const MethodTables& t = Methods();
  if (spec < &t.specs[0] || spec >= &t.specs[DOM_METHOD_COUNT]) return -1;
  return static_cast<int32_t>(spec - &t.specs[0]);
}

int32_t CheckedBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  const int32_t index = IndexOfFunction(context, function);
  const MethodTables& t = Methods();
  // The check comes before any body, so a body runs only for an accepted receiver. A function
  // outside the table is checked with no method record.
  if (!Dom_DomPropertyEntry(context, thisObject, 0, 0, index >= 0 ? &t.entries[index] : nullptr)) return 0;
  // Must come before the table read below, which would otherwise use -1 as an index.
  if (index < 0) return Host_EmptyMethod(context, thisObject, function, stack);
  return t.bodies[index](context, thisObject, function, stack);
}

}  // namespace

// Each row is listed by hand. A class added to the count but not here would silently get a zeroed
// row, with an empty set and parent id 0 instead of -1.
const HostClassRow DOM_CLASS_ROWS[HOST_DOM_CLASS_COUNT] = {
#define R(i) ROWS[i]
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10), R(11), R(12), R(13),
    R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27),
    R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38), R(39), R(40), R(41),
    R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51), R(52), R(53), R(54), R(55),
    R(56), R(57), R(58), R(59), R(60), R(61), R(62), R(63), R(64), R(65), R(66), R(67), R(68), R(69),
    R(70), R(71), R(72), R(73), R(74), R(75), R(76), R(77), R(78), R(79), R(80),
#undef R
};

// Ordered by class index, in step with SPECS.
const char* const DOM_CLASS_NAMES[HOST_DOM_CLASS_COUNT] = {
    "DOMImplementation", "DocumentFragment", "Document", "Node", "NodeList", "NamedNodeMap", "CharacterData",
    "Attr", "Element", "Text", "Comment", "CDATASection", "DocumentType", "Notation", "Entity",
    "EntityReference", "ProcessingInstruction", "HTMLCollection", "HTMLOptionsCollection", "HTMLDocument",
    "HTMLElement", "HTMLHtmlElement", "HTMLHeadElement", "HTMLLinkElement", "HTMLTitleElement",
    "HTMLMetaElement", "HTMLBaseElement", "HTMLIsIndexElement", "HTMLStyleElement", "HTMLBodyElement",
    "HTMLFormElement", "HTMLSelectElement", "HTMLOptGroupElement", "HTMLOptionElement", "HTMLInputElement",
    "HTMLTextAreaElement", "HTMLButtonElement", "HTMLLabelElement", "HTMLFieldSetElement", "HTMLLegendElement",
    "HTMLUListElement", "HTMLOListElement", "HTMLDListElement", "HTMLDirectoryElement", "HTMLMenuElement",
    "HTMLLIElement", "HTMLBlockquoteElement", "HTMLDivElement", "HTMLParagraphElement", "HTMLHeadingElement",
    "HTMLQuoteElement", "HTMLPreElement", "HTMLBRElement", "HTMLBaseFontElement", "HTMLFontElement",
    "HTMLHRElement", "HTMLModElement", "HTMLAnchorElement", "HTMLImageElement", "HTMLObjectElement",
    "HTMLParamElement", "HTMLAppletElement", "HTMLEmbedElement", "HTMLMapElement", "HTMLAreaElement",
    "HTMLScriptElement", "HTMLTableElement", "HTMLTableCaptionElement", "HTMLTableColElement",
    "HTMLTableSectionElement", "HTMLTableRowElement", "HTMLTableCellElement", "HTMLFrameSetElement",
    "HTMLFrameElement", "HTMLIFrameElement", "XMLDocument", "HTMLCanvasElement", "CanvasRenderingContext2D",
    "CanvasGradient", "CanvasPattern", "ImageData",
};

// The set is three 32-bit words, so bits must point to at least that many; indexes from 96 up are
// refused. Index 47 reads word 1, bit 15.
int32_t Dom_TestClassBit(const uint32_t* bits, int32_t classIndex, intptr_t, intptr_t) {
  if (classIndex < 0 || classIndex >= 96) return 0;
  return (bits[classIndex >> 5] >> (classIndex & 31)) & 1u ? 1 : 0;
}

const DomMethodRow* Dom_FindDomMethodRow(const char* name, int32_t length) {
  return reinterpret_cast<const DomMethodRow*>(
      Kw_Find(&kDomMethodsDescriptor, kDomMethodsPool, kDomMethodsRows, kDomMethodsBuckets, name, length));
}

// A non-null name selects the search by name, and lengthOrIndex is then its length; otherwise it
// is a row index. On a miss both outputs keep their old values.
const void* Dom_LookupDomMethod(const HostClassGroup*, const char* name, int32_t lengthOrIndex, intptr_t* outInfo,
                                const char** outName) {
  const DomMethodRow* row = nullptr;
  if (name)
    row = Dom_FindDomMethodRow(name, lengthOrIndex);
  else if (lengthOrIndex >= 0 && lengthOrIndex < DOM_METHOD_COUNT)
    row = &kDomMethodsRows[lengthOrIndex];
  if (!row) return nullptr;
  if (outInfo) *outInfo = reinterpret_cast<intptr_t>(row);
  // This points into the pool, where names run together without a NUL, so the length has to come
  // from the keyword row.
  if (outName) *outName = kDomMethodsPool + row->row.nameOffset;
  // Entries were filled by row position, so a row's id must equal its position.
  return &Methods().entries[row->row.id];
}

const DomPropertyRow* Dom_FindDomPropertyRow(const char* name, int32_t length) {
  return reinterpret_cast<const DomPropertyRow*>(
      Kw_Find(&kDomPropertiesDescriptor, kDomPropertiesPool, kDomPropertiesRows, kDomPropertiesBuckets, name, length));
}

const void* Dom_LookupDomProperty(const HostClassGroup*, const char* name, int32_t lengthOrIndex, intptr_t* outHandler,
                                  const char** outName) {
  const DomPropertyRow* row = nullptr;
  if (name)
    row = Dom_FindDomPropertyRow(name, lengthOrIndex);
  else if (lengthOrIndex >= 0 && lengthOrIndex < kDomPropertiesRowCount)
    row = &kDomPropertiesRows[lengthOrIndex];
  // Cleared before the miss test, so a failed lookup leaves a handler of 0, while outName stays
  // untouched.
  if (outHandler) *outHandler = 0;
  if (!row) return nullptr;
  const HostPropertyEntry* entry = &Dom_PropertyEntries()[row->row.id];
  if (outHandler) *outHandler = reinterpret_cast<intptr_t>(entry->handler);
  if (outName) *outName = entry->name;
  return entry;
}

// The two unnamed words are ignored; CheckedBody passes zeros for them.
int32_t Dom_DomPropertyEntry(JsContext* context, JsObjectHandle receiver, intptr_t, intptr_t,
                             const HostMethodEntry* method) {
  return Host_CheckGroupReceiver(context, receiver, HOST_CLASS_GROUP_DOM, method);
}

// Narrows in steps: the node's kind first, then the window's flags for a document or the element
// type for an element. A null window is accepted and counts as having no flags, giving
// HTMLDocument for a document and HTMLElement for a canvas.
HostClassId Dom_NodeClass(DocTree* tree, ArenaHandle node, const ScriptWindow* window) {
  const HostClassId byKind = Host_NodeClass(tree, node);
  if (byKind == HOST_CLASS_Document)
    return window && (window->flags & SCRIPT_WINDOW_XML_DOCUMENT) ? HOST_CLASS_XMLDocument : HOST_CLASS_HTMLDocument;
  if (byKind != HOST_CLASS_Element) return byKind;
  const DocElementPayload* element = Doc_ElementPayload(tree, node);
  // Element type records are consulted only for elements without a namespace record.
  if (!element || element->namespaceRecord) return HOST_CLASS_Element;
  NameText text{};
  const ElementTypeRecord* type = Doc_GetElementType(&element->header, &text);
  if (!type) return HOST_CLASS_HTMLElement;
  const HostClassId id = static_cast<HostClassId>(type->domInterface);
  // Tested ahead of the group check, which a canvas id would pass.
  if (id == HOST_CLASS_HTMLCanvasElement && !(window && (window->flags & SCRIPT_WINDOW_CANVAS)))
    return HOST_CLASS_HTMLElement;
  // The bits above the low eight hold the group, so a type whose id belongs to another group
  // becomes a plain HTMLElement.
  return id >> 8 == HOST_CLASS_GROUP_DOM ? id : HOST_CLASS_HTMLElement;
}

void Dom_InitDomClassGroup(HostClassGroup* group) {
  group->findMethod = Dom_LookupDomMethod;
  // Stored without its type, so a caller has to cast it back to exactly this signature.
  group->receiverCheck = reinterpret_cast<const void*>(&Dom_DomPropertyEntry);
  group->findProperty = Dom_LookupDomProperty;
  group->testClassBit = Dom_TestClassBit;
  group->classRows = DOM_CLASS_ROWS;
  group->classRowSize = static_cast<int32_t>(sizeof(HostClassRow));
  group->classNames = DOM_CLASS_NAMES;
  // This call builds the method tables if nothing has used them yet; they are static, so the
  // pointer stays valid after the return.
  group->methods = Methods().entries;
  group->handlers = Dom_PropertyEntries();
}
