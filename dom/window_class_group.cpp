// The window class group: class rows, names, method records, property handlers, named properties
// and frames.
#include "dom/window_class_group.h"

#include <array>
#include <cstring>

#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/navigator_plugins.h"
#include "browser/sheet_entries.h"
#include "dom/css_style_objects.h"
#include "markup/html/doc_edit.h"
#include "dom/dom_class_group.h"
#include "dom/dom_collections.h"
#include "dom/dom_events.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_listeners.h"
#include "dom/dom_methods.h"
#include "dom/dom_nodes.h"
#include "dom/host_hooks.h"
#include "dom/script_host.h"
#include "dom/script_navigation.h"
#include "dom/script_queue.h"
#include "dom/window_keyword_tables.h"
#include "dom/window_methods.h"
#include "foundation/text/str_handle.h"
#include "graphics/frame_view.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "paint/view/view_record.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// The seventeen classes are listed by hand in WIN_CLASS_ROWS and WIN_CLASS_NAMES below. A class
// added to the enumeration needs an entry in both, or its row is left zeroed and its name null.
constexpr int32_t N = WIN_CLASS_COUNT;

// Fills the class rows at compile time. The -1 replaces the zero that rows{} gives, because 0 is
// itself the index of a class row, and each class gets the bit that belongs to its own index.
constexpr std::array<HostClassRow, N> MakeRows() {
  std::array<HostClassRow, N> rows{};
  for (int32_t i = 0; i < N; i++) {
    rows[i].nodeType = -1;
    rows[i].parentClassId = -1;
    rows[i].bits[0] = Win_ClassBit(i);
  }
  return rows;
}
constexpr std::array<HostClassRow, N> ROWS = MakeRows();

// ---- Method records ----

int32_t CheckedBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);

// Must stay at least one above the longest name, since Methods() copies each name without a length
// check and adds a NUL: 22 bytes and the NUL take 23 of the 24.
constexpr int32_t NAME_ROOM = 24;  // the longest method name is 22 bytes
// The four arrays run in parallel: index i stands for row i of kWinMethodsRows in each of them.
// IndexOfFunction and CheckedBody depend on this to get from a function object back to its body.
struct MethodTables {
  char names[WIN_METHOD_COUNT][NAME_ROOM];
  JsCtorSpec specs[WIN_METHOD_COUNT];
  HostMethodEntry entries[WIN_METHOD_COUNT];
  JsNativeImpl bodies[WIN_METHOD_COUNT];
};
// The tables are built on the first call and shared by every later one, so that a method's spec
// keeps one address by which it can be recognised.
const MethodTables& Methods() {
  static const MethodTables tables = [] {
    MethodTables t{};
    for (int32_t i = 0; i < WIN_METHOD_COUNT; i++) {
      const WinMethodRow& row = kWinMethodsRows[i];
      char* name = t.names[i];
      memcpy(name, kWinMethodsPool + row.row.nameOffset, static_cast<size_t>(row.row.length));
      name[row.row.length] = 0;
      // A row marked alwaysEmpty is not looked up at all. That row and a row whose name has no
      // body both get Host_EmptyMethod, so an entry of bodies is never null and CheckedBody can
      // call it without a test.
      const JsNativeImpl body = row.alwaysEmpty ? nullptr : Win_FindMethodBody(name, row.row.length);
      t.bodies[i] = body ? body : Host_EmptyMethod;
      // Every spec names CheckedBody as its native function instead of the method's own body. This
      // puts the receiver check in front of each method; the real body is found again through the
      // index.
      t.specs[i] = JsCtorSpec{name, row.row.length, JS_ATTR_DONTENUM, name, CheckedBody, row.argCount, 0};
      t.entries[i].method = &t.specs[i];
      t.entries[i].classBits[0] = row.classes;
    }
    return t;
  }();
  return tables;
}

// Turns a function object into its method index by the place of its spec in the table: a spec at
// &t.specs[5] gives 5. A null function, or one whose row lies outside the table, gives -1.
int32_t IndexOfFunction(JsContext* context, JsObjectHandle function) {
  const JsCtorSpec* spec = function ? Js_GetFunctionRow(context->runtime, function) : nullptr;
  const MethodTables& t = Methods();
  if (spec < &t.specs[0] || spec >= &t.specs[WIN_METHOD_COUNT]) return -1;
  return static_cast<int32_t>(spec - &t.specs[0]);
}

// The common native body of all window methods. It finds which method was called, replaces the
// receiver where needed, checks it and then runs the real body. The receiver has to be resolved
// before the check, because the check must judge the object on which the method will run.
int32_t CheckedBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  const int32_t index = IndexOfFunction(context, function);
  const MethodTables& t = Methods();
  // A method called on another frame's window runs on that frame's current window object; the
  // check below then asks whether the caller may call it there.
  if (!Host_ResolveMethodReceiver(context, &thisObject)) return 0;
  if (!Win_WindowMethodEntry(context, thisObject, 0, 0, index >= 0 ? &t.entries[index] : nullptr)) return 0;
  // A function that is not from this table has no index for bodies, so it ends in the empty method
  // once the receiver check has passed.
  if (index < 0) return Host_EmptyMethod(context, thisObject, function, stack);
  return t.bodies[index](context, thisObject, function, stack);
}

// ---- Helpers of the handlers ----

const WinPropertyRow& RowOf(const HostPropertyEntry* entry) {
  // The entry's position in Win_PropertyEntries() is also its position in kWinPropertiesRows. The
  // entry must therefore point into that array; a copy of an entry would give a meaningless index.
  return kWinPropertiesRows[entry - Win_PropertyEntries()];
}

// The lengths are compared first, which keeps memcmp inside both names and tells a name from its
// own prefix: `host` (4) does not match `hostname` (8).
bool NameIs(const HostPropertyEntry* entry, const char* name) {
  return entry->length == static_cast<int32_t>(strlen(name)) && memcmp(entry->name, name, static_cast<size_t>(entry->length)) == 0;
}

void SetNull(JsValue* value) {
  Js_SetTag(value, JS_TAG_NULL);
  value->w1 = value->w2 = value->w3 = 0;
}

// A fresh string value of the bytes: 1, or 0 with the context's error state.
int32_t SetText(JsContext* context, JsValue* value, const char* bytes, int32_t length) {
  // The bytes are copied after the string has been allocated, so they must not lie in a movable
  // block. Text of atoms and handles goes through SetAtomText and SetHandleText, which fetch the
  // address after the allocation.
  JsString s = Js_NewString(nullptr, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) memcpy(Js_GetStringChars(s), bytes, static_cast<size_t>(length));
  Js_SetStringValue(value, s);
  return 1;
}

// An atom's text: the string is made before the text is read, as making it may move the atom's
// block.
int32_t SetAtomText(JsContext* context, JsValue* value, Atom atom) {
  // No atom reads as the empty string and not as null, so a window without a name gives script a
  // string.
  if (!atom) return SetText(context, value, "", 0);
  const int32_t length = Atom_Length(atom);
  JsString s = Js_NewString(nullptr, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) memcpy(Js_GetStringChars(s), Atom_Text(atom), static_cast<size_t>(length));
  Js_SetStringValue(value, s);
  return 1;
}

// Does for a text handle what SetAtomText does for an atom: the string is made first and the block
// is locked only afterwards, so no locked address is held across the allocation. A null handle
// gives the empty string.
int32_t SetHandleText(JsContext* context, JsValue* value, MemHandle text) {
  if (!text) return SetText(context, value, "", 0);
  const int32_t length = Str_HandleLength(text);
  JsString s = Js_NewString(nullptr, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) memcpy(Js_GetStringChars(s), Mem_Lock(text), static_cast<size_t>(length));
  Mem_Unlock(text);
  Js_SetStringValue(value, s);
  return 1;
}

// The frame of a window while its record is open, else null.
FrameRecord* LiveFrame(ScriptWindow* window) {
  // The window record is looked up again on each call, and a lookup without a result counts as
  // closed. Handlers must go through here before they use a frame, and must cope with null, since
  // script can keep a window object after its window has gone.
  if (!window || !window->frame || !window->windowRecord) return nullptr;
  HostWindowRecord* record = Host_GetWindowRecord(window->host, window->windowRecord);
  return record && !(record->flags & HOST_RECORD_CLOSED) ? window->frame : nullptr;
}

// Callers that go on to search the tree for HTML elements ask this first; a window that shows an
// XML document answers false although it has a tree.
bool HasHtmlDocument(const ScriptWindow* window) {
  return window && window->document && !(window->flags & SCRIPT_WINDOW_XML_DOCUMENT);
}

// Frames that hold a frameset or are inline frames: the frame or iframe element's frames.
constexpr int32_t FRAME_ELEMENT_HOLDER = FRAME_FRAMESET_HOLDER | FRAME_HAS_INLINE_CHILDREN;

// The window of a frame as script of window sees it: 1 with the value, 0 failed.
int32_t WindowOfFrame(JsContext* context, ScriptWindow* window, FrameRecord* frame, JsValue* out) {
  return Host_GetWindowObject(window, context, frame, out);
}

// The id is looked up by name on every call, so no element number is written into this file. A
// name that the vocabulary does not have gives -1.
int32_t ElementIdOf(const char* name) {
  const ElementTypeRecord* type = Doc_FindElementRecord(name, static_cast<int32_t>(strlen(name)));
  return type ? Doc_ElementId(type) : -1;
}

bool IsElement(DocTree* tree, ArenaHandle node, const char* name) {
  return Doc_NodeElementId(tree, node) == ElementIdOf(name);
}

bool IsFrameElement(DocTree* tree, ArenaHandle node) { return IsElement(tree, node, "frame") || IsElement(tree, node, "iframe"); }

// The elements whose name attribute names them on the window.
bool NamedByName(DocTree* tree, ArenaHandle node) {
  static const char* const NAMES[] = {"a",      "applet", "button", "embed",    "form",   "image",
                                      "img",    "input",  "map",    "meta",     "object", "param",
                                      "select", "textarea", "canvas", "frame", "iframe"};
  // Win_GetNamedProperty asks this only when the id attribute did not match. An element of another
  // type, such as a div, is thus reachable on the window by its id but not by its name.
  const int32_t id = Doc_NodeElementId(tree, node);
  for (const char* name : NAMES)
    if (id == ElementIdOf(name)) return true;
  return false;
}

// Compares the value byte for byte, so case matters. An attribute that is absent or has no value
// is unequal even to an empty text, while an attribute with an empty value equals a text of length
// 0.
bool AttrEquals(DocTree* tree, ArenaHandle node, const char* attr, const char* text, int32_t length) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return false;
  uint32_t offset = 0, valueLength = 0;
  ArenaHandle chunk = 0;
  if (Doc_FindAttrByName(tree, payload->firstChunk, attr, static_cast<int32_t>(strlen(attr)), &offset, &valueLength,
                         &chunk) < 0 ||
      offset == ATTR_NO_VALUE || static_cast<int32_t>(valueLength) != length)
    return false;
  // The offset counts from the start of the tree's text block, so the block is locked for the
  // comparison and its address is not kept beyond it.
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const bool equal = length == 0 || memcmp(pool + offset, text, static_cast<size_t>(length)) == 0;
  Mem_Unlock(tree->text.block);
  return equal;
}

// The frame below `frame` whose element is the node, or null.
FrameRecord* FrameOfElement(FrameRecord* frame, ArenaHandle node) {
  // elementNode carries an arena handle in a pointer field, hence the comparison as integers. The
  // walk covers all frames below the given one, not just its children, and the first match is
  // returned.
  for (FrameRecord* f = frame ? frame->firstChild : nullptr; f; f = Frm_NextInTree(frame, f))
    if (reinterpret_cast<uintptr_t>(f->elementNode) == static_cast<uintptr_t>(node)) return f;
  return nullptr;
}

// The nearest ancestor of frame whose flags say it holds frame elements, else the topmost ancestor;
// the frame itself when it has no parent.
FrameRecord* ParentWindowFrame(FrameRecord* frame) {
  // With frame F in A, A in B and B in the topmost C, where only B has a holder flag, the result
  // is B. If none had one, it would be C, as the loop stops at the frame without a parent whatever
  // its flags. For C itself the answer is C, which is why the `parent` of a top window is that
  // window.
  if (!frame->parent) return frame;
  FrameRecord* f = frame->parent;
  for (; f->parent; f = f->parent)
    if (f->flags & FRAME_ELEMENT_HOLDER) return f;
  return f;
}

// The text of a value converted to a string, as a NUL-terminated copy the caller frees (Mem_Free):
// a string's bytes lie in a movable block, and what the caller does with them allocates. Null with
// the context's error state when out of memory.
char* ValueText(JsContext* context, const JsValue* value, int32_t* length) {
  JsString s = Js_ToStringHandle(value);
  if (!s) {
    Js_SetErrorState(context);
    return nullptr;
  }
  const int32_t n = Js_GetStringLength(s);
  // The copy's memory is allocated before the string's address is taken, because an allocation may
  // move the string's bytes. Asking for the address first would leave memcpy with a stale pointer.
  char* copy = static_cast<char*>(Mem_Alloc(n + 1));
  if (copy) {
    memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(n));
    copy[n] = 0;
    *length = n;
  } else {
    Js_SetErrorState(context);
  }
  // The reference that came with the conversion is given back on both paths, whether or not the
  // copy could be made.
  Js_AddStringRef(s, -1);
  return copy;
}


// ---- Plug-ins and MIME types ----

// The browser's navigator registry, or 0.
NavRegistry* Registry(ScriptWindow* window) {
  BrowserInstance* browser = window && window->host ? window->host->browser : nullptr;
  return browser ? &browser->navigator : nullptr;
}

// The registry record a Plugin or MimeType object is bound to, or 0 (the arrays, unbound objects).
void* BoundRecord(JsRuntime* runtime, JsObjectHandle object, HostClassId classId) {
  return const_cast<void*>(Host_GetNamedSubRecord(runtime, object, classId));
}

// The window's one object for a registry record: 1 with it, null (1) without a record, 0 failed.
int32_t RecordObject(JsContext* context, ScriptWindow* window, HostClassId classId, const void* record, JsValue* out) {
  if (!record) {
    SetNull(out);
    return 1;
  }
  return Host_GetNamedSubObject(context, window, classId, record, out) ? 1 : 0;
}

int32_t SetCText(JsContext* context, JsValue* value, const char* text) {
  return SetText(context, value, text ? text : "", text ? static_cast<int32_t>(strlen(text)) : 0);
}

}  // namespace

// ---- Rows, names and lookups ----

const HostClassRow WIN_CLASS_ROWS[WIN_CLASS_COUNT] = {
    ROWS[0], ROWS[1], ROWS[2],  ROWS[3],  ROWS[4],  ROWS[5],  ROWS[6],  ROWS[7], ROWS[8],
    ROWS[9], ROWS[10], ROWS[11], ROWS[12], ROWS[13], ROWS[14], ROWS[15], ROWS[16],
};

// The position is the class id, so the order must be that of the WIN_CLASS_ values and of
// WIN_CLASS_ROWS. Swapping two names would leave lookups working but give objects the wrong class
// name.
const char* const WIN_CLASS_NAMES[WIN_CLASS_COUNT] = {
    "Bar",    "History", "Location",         "MimeTypeArray", "MimeType", "Navigator", "Tobrel", "PluginArray", "Plugin",
    "Screen", "WindowCollection", "Crypto", "External", "Window", "Event", "XMLSerializer", "DOMParser",
};

// Kw_Find works on keyword rows of a general type. The cast back is valid because the table passed
// in is kWinMethodsRows, whose elements are WinMethodRow; callers must test for null when the name
// is unknown.
const WinMethodRow* Win_FindWindowMethodRow(const char* name, int32_t length) {
  return reinterpret_cast<const WinMethodRow*>(
      Kw_Find(&kWinMethodsDescriptor, kWinMethodsPool, kWinMethodsRows, kWinMethodsBuckets, name, length));
}

const WinPropertyRow* Win_FindWindowPropertyRow(const char* name, int32_t length) {
  return reinterpret_cast<const WinPropertyRow*>(
      Kw_Find(&kWinPropertiesDescriptor, kWinPropertiesPool, kWinPropertiesRows, kWinPropertiesBuckets, name, length));
}

// Serves two kinds of question with one argument. With a name, lengthOrIndex is the name's length;
// without one it is a row number, which lets a caller list the methods by counting up until null
// comes back. The out values are written only when a row is found, and each may be null.
const void* Win_LookupWindowMethod(const HostClassGroup*, const char* name, int32_t lengthOrIndex, intptr_t* outInfo,
                                   const char** outName) {
  const WinMethodRow* row = nullptr;
  if (name)
    row = Win_FindWindowMethodRow(name, lengthOrIndex);
  else if (lengthOrIndex >= 0 && lengthOrIndex < WIN_METHOD_COUNT)
    row = &kWinMethodsRows[lengthOrIndex];
  if (!row) return nullptr;
  if (outInfo) *outInfo = reinterpret_cast<intptr_t>(row);
  if (outName) *outName = kWinMethodsPool + row->row.nameOffset;
  // Methods() fills its tables by row position, while this reads them by the row's id. The two
  // must be equal for every row, or a name would lead to another method's entry.
  return &Methods().entries[row->row.id];
}

// Follows the same two modes as Win_LookupWindowMethod, by name and length or by row number. It
// differs in that outHandler is cleared first, so a caller finds 0 there when nothing matched.
const void* Win_LookupWindowProperty(const HostClassGroup*, const char* name, int32_t lengthOrIndex,
                                     intptr_t* outHandler, const char** outName) {
  const WinPropertyRow* row = nullptr;
  if (name)
    row = Win_FindWindowPropertyRow(name, lengthOrIndex);
  else if (lengthOrIndex >= 0 && lengthOrIndex < WIN_PROPERTY_COUNT)
    row = &kWinPropertiesRows[lengthOrIndex];
  if (outHandler) *outHandler = 0;
  if (!row) return nullptr;
  // As with the methods, the row's id has to equal its position in kWinPropertiesRows, because the
  // entries were filled by position.
  const HostPropertyEntry* entry = &Win_PropertyEntries()[row->row.id];
  if (outHandler) *outHandler = reinterpret_cast<intptr_t>(entry->handler);
  if (outName) *outName = entry->name;
  return entry;
}

// Builds the property entries once from the generated rows and returns the same array afterwards.
// Its address matters as much as its content: RowOf subtracts it from an entry's address to find
// the row with the value class.
const HostPropertyEntry* Win_PropertyEntries() {
  static const struct Entries {
    char names[WIN_PROPERTY_COUNT][32];
    HostPropertyEntry rows[WIN_PROPERTY_COUNT];
  } entries = [] {
    // A row's handler number picks the function by position, so this order must follow the
    // WIN_PROP_ values. Number 0 has no handler.
    static const HostPropertyHandler HANDLERS[] = {
        nullptr,                  Win_InterfaceObject,   Win_ConstructorObject,  Win_GetNavigatorText,
        Win_GetPluginText,        Win_NameProperty,      Win_GetScreenMetric,    Win_GetClosed,
        Win_GetNavigatorFlag,     Win_StatusText,        Win_GetMemberObject,    Win_GetEnabledPlugin,
        Win_GetFrameElement,      Win_GetCollectionObject, Win_LocationPart,     Win_GetViewMetric,
        Win_GetLength,            Win_LocationProperty,  Win_EventHandlerProperty, Win_GetOpener,
        Win_GetPageOffset,        Win_GetRelatedWindow,
    };
    // This catches a kind added at the end without a handler, but not two handlers in the wrong
    // order, as only the count is compared.
    static_assert(sizeof HANDLERS / sizeof HANDLERS[0] == WIN_PROP_RELATED_WINDOW + 1, "a handler per kind");
    Entries e{};
    for (int32_t i = 0; i < WIN_PROPERTY_COUNT; i++) {
      const WinPropertyRow& row = kWinPropertiesRows[i];
      // The copy relies on the zeroed struct for its NUL and is not checked for length, so a
      // property name may have at most 31 bytes.
      memcpy(e.names[i], kWinPropertiesPool + row.row.nameOffset, static_cast<size_t>(row.row.length));
      e.rows[i].name = e.names[i];
      e.rows[i].length = row.row.length;
      e.rows[i].handler = HANDLERS[row.handler];
      // Only the flag bits meant for the host reach the entry. The others stay in the generated
      // row and can be read there through RowOf.
      e.rows[i].flags = row.flags & HOST_PROPERTY_ROW_FLAGS;
      e.rows[i].classBits[0] = row.classes;
    }
    return e;
  }();
  return entries.rows;
}

// One check with two users: the class group holds it as its receiverCheck, and CheckedBody calls
// it directly with zeros for the two unnamed words. It ties the check to the window group, so
// receivers are judged by that group's class bits.
int32_t Win_WindowMethodEntry(JsContext* context, JsObjectHandle receiver, intptr_t, intptr_t,
                              const HostMethodEntry* method) {
  return Host_CheckGroupReceiver(context, receiver, HOST_CLASS_GROUP_WINDOW, method);
}

// Points the group at tables that live as long as the program, so the group owns none of them and
// must not free them. The method and property tables are built here if no lookup has asked for
// them yet.
void Win_InitWindowClassGroup(HostClassGroup* group) {
  group->findMethod = Win_LookupWindowMethod;
  group->receiverCheck = reinterpret_cast<const void*>(&Win_WindowMethodEntry);
  group->findProperty = Win_LookupWindowProperty;
  group->testClassBit = Dom_TestClassBit;
  group->classRows = WIN_CLASS_ROWS;
  group->classRowSize = static_cast<int32_t>(sizeof(HostClassRow));
  group->classNames = WIN_CLASS_NAMES;
  group->methods = Methods().entries;
  group->handlers = Win_PropertyEntries();
}

// ---- Property handlers ----

int32_t Win_InterfaceObject(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  // A write stores the value as the window's own property, which later reads find first.
  if (!reading) return 0;
  // The class to wrap comes from the property's row, so one handler serves all interface names; a
  // new one needs only a row with its valueClass.
  return Host_NewClassObject(context, window, RowOf(entry).valueClass, value) ? 1 : 0;
}

int32_t Win_ConstructorObject(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                              const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  // Returning 1 without using the value swallows the write. After `DOMParser = 1` a read still
  // gives the constructor, whereas the 0 of Win_InterfaceObject lets the value be stored on the
  // window.
  if (!reading) return 1;  // the two constructors cannot be replaced
  // Every name other than DOMParser is taken for the serializer, so a row for a third constructor
  // would need a case of its own here.
  return Win_GetConstructor(context, window, NameIs(entry, "DOMParser") ? WIN_CONSTRUCT_DOM_PARSER
                                                                        : WIN_CONSTRUCT_XML_SERIALIZER,
                            value);
}

int32_t Win_GetNavigatorText(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t) {
  // The property names of navigator texts 1-15, in index order.
  static const char* const NAMES[HOST_NAVIGATOR_TEXTS] = {
      nullptr,      "appCodeName",    "appName",        "appVersion",     "appMinorVersion", "oscpu",
      "cpuClass",   "platform",       "language",       "browserLanguage", "systemLanguage", "userLanguage",
      "vendor",     "vendorSub",      "product",        "productSub"};
  // Index 0 has no property name, and NameIs would take strlen of a null pointer, so the search
  // starts at 1. The index found is used directly for the host's texts: `appName` is 2 and reads
  // navigatorTexts[2].
  for (int32_t i = 1; i < HOST_NAVIGATOR_TEXTS; i++) {
    if (!NameIs(entry, NAMES[i])) continue;
    MemHandle text = window->host->navigatorTexts[i];
    // A text the host has not set reads undefined, not empty, so script can tell the two apart.
    if (!text) {
      Js_SetTag(value, JS_TAG_UNDEFINED);
      return 1;
    }
    return SetHandleText(context, value, text);
  }
  return 0;
}

int32_t Win_GetPluginText(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                          const HostPropertyEntry* entry, JsValue* value, int32_t) {
  // For a Navigator the answer is the user agent whatever the entry's name is. Only rows meant to
  // read that text may pair this handler with that class.
  if (classId == WIN_CLASS_Navigator) {
    const Atom agent = window->host->userAgent;
    return SetAtomText(context, value, agent);
  }
  // The text fields of the record the object is bound to; a missing one reads empty.
  if (classId == WIN_CLASS_MimeType) {
    const NavMimeTypeRecord* m = static_cast<NavMimeTypeRecord*>(BoundRecord(context->runtime, object, classId));
    if (!m) return SetText(context, value, "", 0);
    if (NameIs(entry, "type")) return SetCText(context, value, m->type);
    if (NameIs(entry, "suffixes")) return SetCText(context, value, m->suffixes);
    // The description is the answer for every name not tested above, so a further text property of
    // this class needs its own test before this line.
    return SetCText(context, value, m->description);
  }
  if (classId == WIN_CLASS_Plugin) {
    const NavPluginRecord* p = static_cast<NavPluginRecord*>(BoundRecord(context->runtime, object, classId));
    if (!p) return SetText(context, value, "", 0);
    if (NameIs(entry, "filename")) return SetCText(context, value, p->fileName);
    return SetCText(context, value, p->description);
  }
  return 0;
}

int32_t Win_NameProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                         const HostPropertyEntry*, JsValue* value, int32_t reading) {
  // A plug-in's name is its registry's; every other name takes writes (the window's its frame's).
  if (reading == HOST_PROPERTY_QUERY) return classId == WIN_CLASS_Plugin ? 0 : 1;
  if (classId == WIN_CLASS_Plugin) {
    if (!reading) return 0;  // read-only
    const NavPluginRecord* p = static_cast<NavPluginRecord*>(BoundRecord(context->runtime, object, classId));
    return SetCText(context, value, p ? p->name : nullptr);
  }
  // Objects of the other classes have no name of their own: a read gives the empty string and a
  // write is accepted without effect.
  if (classId != WIN_CLASS_Window) return reading ? SetText(context, value, "", 0) : 1;
  FrameRecord* frame = LiveFrame(window);
  if (reading) {
    const Atom name = frame ? frame->name : nullptr;
    return SetAtomText(context, value, name);
  }
  // A write without a value only asks whether the property can be written. The same question is
  // answered in this way by the other writable handlers, so the test must come before the value is
  // converted.
  if (!value) return 1;  // the window's name is writable
  // Frameset cells keep the name their element gave them; the write is taken and ignored.
  if (!frame || (frame->flags & (FRAME_FRAMESET_HOLDER | FRAME_NESTED_FRAMESET))) return 1;
  int32_t length = 0;
  char* text = ValueText(context, value, &length);
  if (!text) return 0;
  // The name is interned from the private copy, which can be freed at once whether or not
  // interning worked.
  Atom name = Atom_Intern(text, length, 0);
  Mem_Free(text);
  if (!name) {
    Js_SetErrorState(context);
    return 0;
  }
  // The old name is released only now that the new atom exists, so running out of memory above
  // leaves the frame with the name it had.
  if (frame->name) Atom_Release(frame->name);
  frame->name = name;
  return 1;
}

int32_t Win_GetScreenMetric(JsContext*, ScriptWindow* window, JsObjectHandle, HostClassId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  FrameRecord* frame = window->frame;
  const ViewHostOps* ops = frame && frame->window ? static_cast<const ViewHostOps*>(frame->window->viewHostOps) : nullptr;
  // The device screen: its size, and the work area the host leaves to windows at its top-left.
  int32_t width = 0, height = 0, availWidth = 0, availHeight = 0;
  // Each size stands in for the other when it is 0. With screenWidth 0 and workAreaWidth 1024 both
  // widths read 1024; with 1280 and 0 both read 1280. The screen values must be settled first, as
  // the available ones fall back on them. Without host operations all four stay 0.
  if (ops) {
    width = static_cast<int32_t>(ops->screenWidth ? ops->screenWidth : ops->workAreaWidth);
    height = static_cast<int32_t>(ops->screenHeight ? ops->screenHeight : ops->workAreaHeight);
    availWidth = static_cast<int32_t>(ops->workAreaWidth ? ops->workAreaWidth : width);
    availHeight = static_cast<int32_t>(ops->workAreaHeight ? ops->workAreaHeight : height);
  }
  // A property of this handler that matches none of the names below reads 0.
  int32_t n = 0;
  if (NameIs(entry, "width")) n = width;
  else if (NameIs(entry, "height")) n = height;
  else if (NameIs(entry, "availWidth")) n = availWidth;
  else if (NameIs(entry, "availHeight")) n = availHeight;
  else if (NameIs(entry, "colorDepth") || NameIs(entry, "pixelDepth")) n = ops ? 16 : 0;  // 16-bit device bitmaps
  Js_SetInt(value, n);
  return 1;
}

int32_t Win_GetClosed(JsContext*, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                      const HostPropertyEntry*, JsValue* value, int32_t reading) {
  if (classId != WIN_CLASS_Window || !reading) return 0;  // Bar.visible has no value
  (void)object;
  // No record id, no record for the id and a record marked dead all read as closed. LiveFrame
  // tests HOST_RECORD_CLOSED instead, so one test cannot be put in place of the other.
  HostWindowRecord* record = window->windowRecord ? Host_GetWindowRecord(window->host, window->windowRecord) : nullptr;
  Js_SetBoolean(value, !record || (record->flags & HOST_RECORD_DEAD) ? 1 : 0);
  return 1;
}

int32_t Win_GetNavigatorFlag(JsContext*, ScriptWindow* window, JsObjectHandle, HostClassId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  ScriptHost* host = window->host;
  // Every name but cookieEnabled gets the online state. The browser's hook decides that when there
  // is one; the host's own flag counts only without it, and is reversed because it records being
  // offline.
  if (NameIs(entry, "cookieEnabled")) {
    Js_SetBoolean(value, (host->flags & HOST_FLAG_COOKIES_ENABLED) ? 1 : 0);
  } else if (host->hooks.isOnline) {
    Js_SetBoolean(value, host->hooks.isOnline(host->browser) ? 1 : 0);
  } else {
    Js_SetBoolean(value, (host->flags & HOST_FLAG_OFFLINE) ? 0 : 1);
  }
  return 1;
}

int32_t Win_StatusText(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                       const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  FrameRecord* frame = LiveFrame(window);
  WindowRecord* record = frame ? frame->window : nullptr;
  // Slot 0 holds the text of `status`, slot 1 that of the other property served here. Both belong
  // to the window record, so frames that share a record also share these texts.
  const int32_t slot = NameIs(entry, "status") ? 0 : 1;
  if (reading) return SetHandleText(context, value, record ? record->texts[slot] : nullptr);
  if (!value) return 1;
  // Without a live window the write is taken and dropped, so script that sets the text of a closed
  // window does not fail.
  if (!record) return 1;
  int32_t length = 0;
  char* text = ValueText(context, value, &length);
  if (!text) return 0;
  MemHandle copy = Str_NewHandle(text, length, 0);
  Mem_Free(text);
  if (!copy) {
    Js_SetErrorState(context);
    return 0;
  }
  // The old text is freed after its successor has been made; a failed allocation above therefore
  // keeps the text that was there.
  if (record->texts[slot]) Mem_FreeHandle(record->texts[slot]);
  record->texts[slot] = copy;
  return 1;
}

int32_t Win_GetMemberObject(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  const HostClassId valueClass = RowOf(entry).valueClass;
  // The document is a node of the tree and needs the node object of its root. The other members
  // are objects that belong to the window, found by the class in the property's row.
  if (valueClass == HOST_CLASS_HTMLDocument) {
    DocTree* tree = window->document;
    if (!tree || !tree->root) return 0;
    return Host_GetNodeObject(context, window, tree, tree->root, -1, value) ? 1 : 0;
  }
  return Host_GetSubObject(context, window, valueClass, value) ? 1 : 0;
}

int32_t Win_GetEnabledPlugin(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                             const HostPropertyEntry*, JsValue* value, int32_t reading) {
  // An object without a record, or a type without a name, leads to a null plug-in below, and
  // RecordObject turns that into the value null with a result of 1.
  if (!reading) return 0;
  // The module that handles the type: the registry's answer for the type name, which is the
  // record's own module unless an earlier module registered the same type.
  const NavMimeTypeRecord* m = static_cast<NavMimeTypeRecord*>(BoundRecord(context->runtime, object, classId));
  const NavPluginRecord* plugin =
      m && m->type ? Nav_MimeTypePlugin(Registry(window), m->type, static_cast<int32_t>(strlen(m->type))) : nullptr;
  return RecordObject(context, window, WIN_CLASS_Plugin, plugin, value);
}

int32_t Win_GetFrameElement(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                            const HostPropertyEntry*, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  FrameRecord* frame = LiveFrame(window);
  // Up to the frame whose element holds this window's frame.
  FrameRecord* child = frame;
  FrameRecord* holder = frame ? frame->parent : nullptr;
  // Climbs until the parent is a holder, keeping the frame just below it. For F in G and G in
  // holder H, the first turn moves child from F to G and holder to H, and the loop ends; the
  // element is then that of G and lies in H's document.
  while (holder && !(holder->flags & FRAME_ELEMENT_HOLDER)) {
    child = holder;
    holder = holder->parent;
  }
  // A top window, or a frame that no element created, has no frame element and reads null without
  // an error.
  if (!holder || !child || !child->elementNode) {
    SetNull(value);
    return 1;
  }
  DocScriptHost* store = Js_FrameScriptStore(holder);
  ScriptHostEntry* entry = store ? Js_GetDocScriptEntry(store) : nullptr;
  ScriptWindow* outer = entry && entry->environment ? &entry->window : nullptr;
  if (!outer || !HasHtmlDocument(outer)) {
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return 0;
  }
  const ArenaHandle node = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(child->elementNode));
  // The node is wrapped for the outer window and looked up in the outer document, because its
  // handle has a meaning only in that document's tree.
  return Host_GetNodeObject(context, outer, outer->document, node, -1, value) ? 1 : 0;
}

int32_t Win_GetCollectionObject(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId,
                                const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  // `frames` is another name for the window itself and takes the same path as `self`. When the
  // window has no live frame, the object that was asked is returned.
  if (NameIs(entry, "frames")) {
    FrameRecord* frame = LiveFrame(window);
    if (frame) return WindowOfFrame(context, window, frame, value);
    Js_MakeObjectValue(value, context->runtime, object);
    return 1;
  }
  return Host_GetSubObject(context, window, RowOf(entry).valueClass, value) ? 1 : 0;
}

// The address of the document record comes first and the script entry's address is the fallback;
// null means that neither has one. The atom still belongs to its holder, so callers must not
// release it.
Atom Win_LocationUrl(ScriptWindow* window) {
  if (!window) return nullptr;
  if (window->documentRecord && window->documentRecord->url) return window->documentRecord->url;
  return window->entry ? window->entry->documentUrl : nullptr;
}

// Null has two meanings that `failed` tells apart: 0 when there is no fragment, 1 when the atom
// could not be made. An atom that is returned belongs to the caller, who has to release it, unlike
// the one from Win_LocationUrl.
Atom Win_LocationFragment(ScriptWindow* window, int32_t* failed) {
  *failed = 0;
  FrameRecord* frame = LiveFrame(window);
  MemHandle text = frame ? Host_GetFrameFragment(frame) : nullptr;
  const int32_t length = text ? Str_HandleLength(text) : 0;
  if (length <= 0) return nullptr;
  const Atom fragment = Atom_Intern(static_cast<const char*>(Mem_Lock(text)), length, 0);
  Mem_Unlock(text);
  *failed = fragment ? 0 : 1;
  return fragment;
}

int32_t Win_LocationPart(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId,
                         const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  // The position in this list is the part number given to Host_UrlPart, so the order is fixed; 0,
  // the hash, is also tested by number below.
  static const char* const PARTS[] = {"hash", "host", "hostname", "href", "pathname", "port", "protocol", "search"};
  int32_t part = -1;
  for (int32_t i = 0; i < 8; i++)
    if (NameIs(entry, PARTS[i])) part = i;
  if (part < 0) return 0;
  const Atom url = Win_LocationUrl(window);
  if (reading) {
    if (!url) return SetText(context, value, "", 0);
    // The hash of an address without a fragment is the fragment its document was loaded with.
    int32_t failed = 0;
    const Atom fragment = part == 0 ? Win_LocationFragment(window, &failed) : nullptr;
    if (failed) {
      Js_SetErrorState(context);
      return 0;
    }
    const int32_t r = Host_UrlPart(context, window->host, part, url, fragment, nullptr, 0, 1, value, nullptr);
    if (fragment) Atom_Release(fragment);
    return r == 0 ? 1 : 0;
  }
  if (!value) return 1;
  // A location of no window (or of a window without an address) takes no part.
  if (!url || !LiveFrame(window)) return 1;
  int32_t length = 0;
  char* text = ValueText(context, value, &length);
  if (!text) return 0;
  MemHandle built = nullptr;
  // A write builds the complete address with the one part replaced and then navigates there, so
  // setting `search` loads the same page with another query. The text can be freed right after, as
  // the result is in its own handle.
  const int32_t r = Host_UrlPart(context, window->host, part, url, nullptr, text, length, 0, nullptr, &built);
  Mem_Free(text);
  // Only -6, out of memory, is reported as a failure. With any other code, or without an address,
  // the write is ignored and script goes on.
  if (r != 0 || !built) {
    if (r == -6) Js_SetErrorState(context);
    return r == -6 ? 0 : 1;
  }
  // The handle stays locked for the whole navigation call, which reads the address through this
  // pointer, and is freed only after that.
  const char* address = static_cast<const char*>(Mem_Lock(built));
  Win_NavigateTo(context, window, object, address, static_cast<int32_t>(strlen(address)));
  Mem_Unlock(built);
  Mem_FreeHandle(built);
  return 1;
}

int32_t Win_GetViewMetric(JsContext*, ScriptWindow* window, JsObjectHandle, HostClassId,
                          const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  FrameRecord* frame = LiveFrame(window);
  // Without a live frame there is no view to measure, so the property is left unanswered instead
  // of reading 0.
  if (!frame) return 0;
  const ViewRecord& view = frame->view;
  if (NameIs(entry, "innerWidth")) Js_SetInt(value, view.layoutWidth);
  else if (NameIs(entry, "innerHeight")) Js_SetInt(value, view.layoutHeight);
  else if (NameIs(entry, "scrollX")) Js_SetInt(value, view.scrollX);
  else if (NameIs(entry, "scrollY")) Js_SetInt(value, view.scrollY);
  else return 0;  // the outer and screen rows: a window has no place on the device screen
  return 1;
}

int32_t Win_GetLength(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                      const HostPropertyEntry*, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  int32_t count = 0;
  if (classId == WIN_CLASS_PluginArray) {
    count = Nav_PluginCount(Registry(window));
  } else if (classId == WIN_CLASS_MimeTypeArray) {
    count = Nav_MimeTypeCount(Registry(window));
  } else if (classId == WIN_CLASS_Plugin) {
    count = Nav_PluginMimeCount(Registry(window),
                                static_cast<NavPluginRecord*>(BoundRecord(context->runtime, object, classId)));
  } else if (classId == WIN_CLASS_History) {
    FrameRecord* frame = LiveFrame(window);
    HistoryList* history = frame && frame->window ? frame->window->history : nullptr;
    // The count covers entries in both directions and the current one; a frame without a history
    // list gives 0.
    count = history ? Win_HistoryCount(history, nullptr) : 0;
  } else if ((classId == WIN_CLASS_Window || classId == WIN_CLASS_WindowCollection) && HasHtmlDocument(window)) {
    // The frame and iframe elements of the document, as far as the parser has handed them out.
    DocTree* tree = window->document;
    // Steps through the tree in document order without recursion: first to a child, else to the
    // next sibling of the node or of its nearest ancestor that has one. If the root holds A and B,
    // and A holds A1, the steps are A, A1, B and then 0. Ending the climb at the root keeps the
    // walk inside the document.
    const auto next = [tree](ArenaHandle n) -> ArenaHandle {
      if (const ArenaHandle child = Doc_FirstChildBeforeMark(tree, n)) return child;
      for (; n && n != tree->root; n = Tree_GetNode(tree, n)->parent)
        if (const ArenaHandle sibling = Doc_NextSiblingBeforeMark(tree, n)) return sibling;
      return 0;
    };
    for (ArenaHandle n = tree->root ? next(tree->root) : 0; n; n = next(n))
      if (IsFrameElement(tree, n)) count++;
  }
  // Classes without a case above, and windows without an HTML document, arrive here with 0, so the
  // property always reads as a number.
  Js_SetInt(value, count);
  return 1;
}

int32_t Win_LocationProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId,
                             const HostPropertyEntry*, JsValue* value, int32_t reading) {
  if (reading) return Host_GetSubObject(context, window, WIN_CLASS_Location, value) ? 1 : 0;
  // The question whether the property is writable must be answered before the conversion, or
  // asking it would navigate.
  if (!value) return 1;
  int32_t length = 0;
  char* copy = ValueText(context, value, &length);
  if (!copy) return 0;
  // The result of the navigation is not passed on. An assignment that leads nowhere, such as an
  // empty text, still counts as a completed write.
  Win_NavigateTo(context, window, object, copy, length);
  Mem_Free(copy);
  return 1;
}

int32_t Win_EventHandlerProperty(JsContext* context, ScriptWindow*, JsObjectHandle object, HostClassId classId,
                                 const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  int32_t kind = -1;
  if (NameIs(entry, "onblur")) kind = DOM_EVENT_BLUR;
  else if (NameIs(entry, "onfocus")) kind = DOM_EVENT_FOCUS;
  else if (NameIs(entry, "onload")) kind = DOM_EVENT_LOAD;
  else if (NameIs(entry, "onunload")) kind = DOM_EVENT_UNLOAD;
  // Without a value there is nothing to read or store, so the call only reports that handlers may
  // be assigned.
  if (!value) return 1;
  return Dom_HandlerProperty(context, object, classId, kind, value, reading);
}

int32_t Win_GetOpener(JsContext* context, ScriptWindow* window, JsObjectHandle, HostClassId,
                      const HostPropertyEntry*, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  // The browser keeps no opener of a window: every window reads null.
  (void)context;
  (void)window;
  SetNull(value);
  return 1;
}

int32_t Win_GetPageOffset(JsContext*, ScriptWindow* window, JsObjectHandle, HostClassId,
                          const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  FrameRecord* frame = LiveFrame(window);
  if (!frame) return 0;
  // These are the same two numbers that Win_GetViewMetric gives as scrollX and scrollY; every name
  // except pageXOffset gets the vertical one.
  Js_SetInt(value, NameIs(entry, "pageXOffset") ? frame->view.scrollX : frame->view.scrollY);
  return 1;
}

int32_t Win_GetRelatedWindow(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  if (!reading) return 0;
  FrameRecord* frame = LiveFrame(window);
  // A window that has closed answers with the object itself for all of these names, so script that
  // still holds it gets a window and not an error.
  if (!frame) {
    Js_MakeObjectValue(value, context->runtime, object);
    return 1;
  }
  // self and window too are answered for the asking script, as parent and top are, so that each
  // path to one window meets the same object.
  FrameRecord* target = frame;
  // The empty branch is intended: target already is the window's own frame. Without it these two
  // names would fall through to the last case and read the parent.
  if (NameIs(entry, "self") || NameIs(entry, "window")) {
  } else if (NameIs(entry, "top")) {
    while (target->parent) target = target->parent;
  } else {
    // The parent is not always the frame directly above: ParentWindowFrame passes over frames
    // without a holder flag.
    target = ParentWindowFrame(frame);
  }
  return WindowOfFrame(context, window, target, value);
}

// Counts the entries by probing offsets until one is missing. Going back starts at -1, while going
// forward starts at 0, so the current entry is counted with the forward ones. With two entries
// before it and one after, back is 2, forward is 2 and the result is 4. The limit ends each loop
// even if every probe succeeds.
int32_t Win_HistoryCount(HistoryList* history, int32_t* behind) {
  constexpr int32_t LIMIT = 1000;  // far more than any history list keeps
  int32_t back = 0, forward = 0;
  Atom url = nullptr;
  int32_t charset = -1;
  while (back < LIMIT && Hist_GetEntryUrl(history, -(back + 1), &url, &charset)) back++;
  while (forward < LIMIT && Hist_GetEntryUrl(history, forward, &url, &charset)) forward++;
  if (behind) *behind = back;
  return back + forward;
}

// ---- Navigation of location writes ----

int32_t Win_NavigateTo(JsContext* context, ScriptWindow* window, JsObjectHandle object, const char* text,
                       int32_t length) {
  FrameRecord* frame = LiveFrame(window);
  // An empty address is no navigation, and a window without a live frame has nothing to load into;
  // both return 0 before anything is looked up.
  if (!frame || length <= 0) return 0;
  // An about:blank document resolves against the document of the frame that holds its element.
  Atom base = Win_LocationUrl(window);
  // The frame's own address is of no use as a base here, so the search goes up the parents. It
  // ends at the first holder even if that one has no script entry, in which case the base stays
  // null.
  if (window->flags & SCRIPT_WINDOW_ABOUT_BLANK) {
    base = nullptr;
    for (FrameRecord* f = frame->parent; f; f = f->parent) {
      if (!(f->flags & FRAME_ELEMENT_HOLDER)) continue;
      DocScriptHost* store = Js_FrameScriptStore(f);
      ScriptHostEntry* entry = store ? store->scriptEntry : nullptr;
      if (entry) base = Win_LocationUrl(&entry->window);
      break;
    }
  }
  // The requesting frame is that of the running script, which may differ from the frame being
  // loaded. If script in frame A sets the location of frame B, the request comes from A, while a
  // relative address is still resolved against B's document.
  ScriptWindow* caller = Host_ContextWindow(context);
  FrameRecord* requesting = caller && caller->frame ? caller->frame : frame;
  return Host_NavigateFrame(context, object, frame, requesting, base, 0, text, length);
}

// ---- Named properties and frames ----

int32_t Win_GetNamedProperty(JsContext* context, JsObjectHandle windowObject, const char* name, int32_t length,
                             JsValue* out) {
  JsRuntime* runtime = context->runtime;
  ScriptWindow* window = Host_GetObjectWindow(runtime, windowObject);
  if (!window || length <= 0) return -5;
  ScriptWindow* caller = Host_ContextWindow(context);
  // A caller that cannot reach the window directly may still read a name if the cross-window check
  // lets that one through. The test comes before all lookups, so a refused caller cannot learn
  // from the result which names exist.
  if (caller && !Host_CanReachWindow(caller, window) &&
      !Host_CheckCrossWindow(caller, window, WIN_CLASS_Window, name, length, HOST_CHECK_READ))
    return -5;
  // Methods take precedence: an element whose id is the name of a window method does not hide the
  // method, since the answer here is that there is no named property.
  if (Host_FindMethod(window->host, WIN_CLASS_Window, name, length)) return -5;
  const auto is = [&](const char* text) {
    return length == static_cast<int32_t>(strlen(text)) && memcmp(name, text, static_cast<size_t>(length)) == 0;
  };
  if (is("XMLHttpRequest")) {
    if (window->host->flags & HOST_FLAG_HIDE_XHR) return -5;
    return Win_GetConstructor(context, window, WIN_CONSTRUCT_XHR, out) ? 1 : -5;
  }
  if (is("XSLTProcessor")) {
    Js_SetBoolean(out, 1);
    return 1;
  }
  // The names above are answered for XML documents too. Those that follow need an HTML document,
  // and so does the search by id and name.
  if (!HasHtmlDocument(window)) return -5;
  if (is("Image")) return Win_GetConstructor(context, window, WIN_CONSTRUCT_IMAGE, out) ? 1 : 0;
  if (is("Option")) return Win_GetConstructor(context, window, WIN_CONSTRUCT_OPTION, out) ? 1 : 0;
  // The document's id and name index, in its order.
  DocTree* tree = window->document;
  const NameText key{name, length};
  // The exact index is used, so case matters. Without an entry for the name the loop below does
  // not run at all.
  const ArenaHandle indexed = Doc_HashLookup(tree, &tree->idNamesExact.table, &key);
  ArenaHandle frameCandidate = 0, elementCandidate = 0;
  for (ArenaHandle after = 0, element = 0;
       indexed && (after = Doc_FindNodeByFlags(tree, indexed, 1, after, DOC_INDEX_KIND_ID | DOC_INDEX_KIND_NAME, 0,
                                               &element)) != 0;) {
    // An element beyond the point up to which the parser has handed out the document is not yet
    // visible to script.
    if (!element || !Doc_IsNodeSerialBefore(tree, element)) continue;
    const bool byId = AttrEquals(tree, element, "id", name, length);
    if (!byId && !NamedByName(tree, element)) continue;
    // For frame elements the last match is kept, for the others the first. A frame also wins over
    // an element that stands before it: with an img and a later iframe both named `x`, the
    // window's `x` is the frame's window.
    if (IsFrameElement(tree, element))
      frameCandidate = element;
    else if (!elementCandidate)
      elementCandidate = element;
  }
  if (frameCandidate) {
    const int32_t r = Win_FrameElementWindow(window->environment, context, window->documentRecord, frameCandidate, out);
    // A frame element whose frame does not exist yet gives null with 1; only then does the search
    // go on to the other element. A window, a failure and the code for an open node are all
    // returned as they are.
    if (r != 1 || out->tag != JS_TAG_NULL) return r;
  }
  if (elementCandidate) return Host_GetNodeObject(context, window, tree, elementCandidate, -1, out) ? 1 : 0;
  // No value, also while the document is still being parsed: the script asking is what the parser
  // waits for, so waiting for the rest of the document would never end.
  return -5;
}

int32_t Win_FrameElementWindow(JsEnvironment* environment, JsContext* context, DocumentRecord* document,
                               ArenaHandle node, JsValue* out) {
  ScriptWindow* window = environment ? reinterpret_cast<ScriptWindow*>(environment->hostWord) : nullptr;
  // Null is stored first, so that each early return of 1 below already carries its value. The
  // result is thus 1 with null for a node that is no frame element or has no frame.
  SetNull(out);
  if (!window || !window->document) return 1;
  if (!IsFrameElement(window->document, node)) return 1;
  // While the element is still open its frame cannot be relied on, so the caller gets -2 and not
  // null, which would mean that there is no frame.
  if (document && Dom_IsNodeOpen(document, node)) return -2;
  FrameRecord* frame = FrameOfElement(LiveFrame(window), node);
  if (!frame) return 1;
  return WindowOfFrame(context, window, frame, out);
}

int32_t Win_FrameAt(JsEnvironment*, JsContext* context, JsObjectHandle windowObject, int32_t mode, int32_t index,
                    const char* name, int32_t length, JsValue* out) {
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, windowObject);
  FrameRecord* start = LiveFrame(window);
  if (!start || !start->firstChild) return -5;
  if (mode == WIN_FRAME_BY_NAME) {
    // The search by name covers every level below the window and takes the first frame in tree
    // order. The search by index further down is narrower, as it does not look inside holders.
    for (FrameRecord* f = start->firstChild; f; f = Frm_NextInTree(start, f))
      if (f->name && Atom_Length(f->name) == length && memcmp(Atom_Text(f->name), name, static_cast<size_t>(length)) == 0)
        return WindowOfFrame(context, window, f, out) ? 1 : 0;
    return -5;
  }
  if (mode != WIN_FRAME_AT_INDEX || index < 0) return -5;
  // Frames count as the walk leaves them; a frame holding frame elements of its own keeps them to
  // its own window, and nested frameset cells are not windows of their own.
  FrameWalker walker{};
  // The walker reports the starting frame too, which is skipped below. A plain frame is counted
  // when the walk leaves it, a holder when the walk enters it, so each is counted once.
  Frm_WalkBegin(&walker, start);
  FrameRecord* frame = nullptr;
  int32_t entering = 0, depthChange = 0, counted = 0;
  while (Frm_WalkNext(&walker, &frame, &entering, 0, &depthChange)) {
    if (frame == start) continue;
    if (entering) {
      if (!(frame->flags & FRAME_ELEMENT_HOLDER)) continue;
      // Not descended into: the walk goes on past it as if it had left it.
      Frm_WalkReset(&walker);
    }
    if (frame->flags & FRAME_NESTED_FRAMESET) continue;
    // If the window has a plain frame A and then a holder B with a child C, A is number 0 and B
    // number 1. C is not reached, because the reset takes the walk past B. An index beyond the
    // last frame falls out of the loop to -5.
    if (counted++ == index) return WindowOfFrame(context, window, frame, out) ? 1 : 0;
  }
  return -5;
}

int32_t Win_NavigatorItem(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                          int32_t mode, int32_t index, const char* name, int32_t length, JsValue* out) {
  NavRegistry* registry = Registry(window);
  // The mode values are shared with Win_FrameAt. Every mode other than the index one is treated as
  // a search by name.
  const bool byIndex = mode == WIN_FRAME_AT_INDEX;
  if (classId == WIN_CLASS_PluginArray) {
    NavPluginRecord* p = byIndex ? Nav_PluginAt(registry, index) : Nav_PluginByName(registry, name, length);
    // -5 says that there is no such item, so the caller can look elsewhere; 0 from RecordObject
    // means that the item exists but its object could not be made.
    if (!p) return -5;
    return RecordObject(context, window, WIN_CLASS_Plugin, p, out);
  }
  if (classId == WIN_CLASS_MimeTypeArray) {
    NavMimeTypeRecord* m = byIndex ? Nav_MimeTypeAt(registry, index) : Nav_MimeTypeByName(registry, name, length);
    if (!m) return -5;
    return RecordObject(context, window, WIN_CLASS_MimeType, m, out);
  }
  if (classId == WIN_CLASS_Plugin) return Win_PluginMimeType(window->environment, context, object, mode, index, name, length, out);
  return -5;
}

int32_t Win_PluginMimeType(JsEnvironment*, JsContext* context, JsObjectHandle pluginObject, int32_t mode, int32_t index,
                           const char* name, int32_t length, JsValue* out) {
  // The window is taken from the plug-in object and not from the running script, so the registry
  // and the new object belong to the window the plug-in came from.
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, pluginObject);
  if (!window) return -5;
  NavRegistry* registry = Registry(window);
  const NavPluginRecord* plugin = static_cast<NavPluginRecord*>(BoundRecord(context->runtime, pluginObject, WIN_CLASS_Plugin));
  // An object of the class without a bound record has no types to offer, so every index and name
  // is answered with -5.
  if (!plugin) return -5;
  NavMimeTypeRecord* m = mode == WIN_FRAME_AT_INDEX ? Nav_PluginMimeAt(registry, plugin, index)
                                                    : Nav_PluginMimeByName(registry, plugin, name, length);
  if (!m) return -5;
  return RecordObject(context, window, WIN_CLASS_MimeType, m, out);
}

// ---- Style sheets of a document ----

namespace {

// The style-sheet list of the window's frame: the item store's entries in cascade order, 0 when the
// frame has no open store.
DocItemStore* SheetStore(ScriptWindow* window) {
  FrameRecord* frame = LiveFrame(window);
  DocItemStore* store = frame ? frame->itemStore : nullptr;
  // The list is used only when the tree is ready and the list has its head node, as CountedSheet
  // reads the head without a test. A window without a document has no owner elements to check
  // against.
  if (!store || !store->treeReady || !store->lists[ITEM_LIST_SHEETS] || !window->document) return nullptr;
  return store;
}

// The index-th entry that counts (a style element's or a linked sheet whose owner is in the
// document as far as the parser has handed it out), or 0; *count gets the number that count.
ArenaHandle CountedSheet(ScriptWindow* window, int32_t index, int32_t* count) {
  *count = 0;
  DocItemStore* store = SheetStore(window);
  if (!store) return 0;
  // Imports are children of the sheets that import them: only the head's own children are walked.
  for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_SHEETS])->firstChild; h;
       h = Tree_GetNode(&store->tree, h)->nextSibling) {
    const SheetEntry* e = Sub_GetSheetEntry(store, h);
    const int32_t kind = e->flags & SHEET_KIND_MASK;
    // Sheets of other kinds are passed over without being counted, so index 1 means the second
    // sheet that script can see and not the second entry of the list.
    if (kind != SHEET_KIND_STYLE && kind != SHEET_KIND_LINK) continue;
    const ArenaHandle owner = static_cast<ArenaHandle>(e->element);
    if (!owner || !Doc_IsNodeSerialBefore(window->document, owner)) continue;
    if (window->documentRecord && !Doc_IsInDocument(window->documentRecord, owner)) continue;
    // The walk stops at the match, so count is complete only when nothing matched: asking for
    // index 1 of three sheets leaves it at 2.
    if ((*count)++ == index) return h;
  }
  return 0;
}

}  // namespace

int32_t Win_StyleSheetCount(ScriptWindow* window) {
  int32_t count = 0;
  // No sheet has the index -1, so the walk runs to the end and count holds the full number.
  CountedSheet(window, -1, &count);
  return count;
}

int32_t Win_StyleSheetAt(JsContext* context, ScriptWindow* window, int32_t index, JsValue* out) {
  // A negative index has to be refused here, because CountedSheet would take it as a request to
  // count.
  if (index < 0) return -5;
  int32_t count = 0;
  const ArenaHandle entry = CountedSheet(window, index, &count);
  if (!entry) return -5;
  // The handle of the sheet's entry identifies the object within the window. Failing to make the
  // object gives -6, which keeps it apart from the -5 for an index without a sheet.
  return Host_GetDerivedObject(context, window, static_cast<intptr_t>(entry), HOST_CLASS_StyleSheet, out) ? 1 : -6;
}
