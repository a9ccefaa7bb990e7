// The properties of particular HTML element classes.
#include "dom/html_properties.h"

#include <cstring>

#include "dom/canvas_binding.h"
#include "dom/dom_attributes.h"
#include "dom/dom_collections.h"
#include "dom/dom_edit_methods.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_listeners.h"
#include "dom/dom_nodes.h"
#include "dom/dom_properties.h"
#include "dom/form_properties.h"
#include "dom/script_navigation.h"
#include "dom/window_class_group.h"
#include "browser/frames.h"
#include "browser/item_store.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/atom.h"
#include "foundation/text/text_pool.h"
#include "layout/image_resources.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_record.h"
#include "markup/items/attr_value.h"
#include "markup/items/item_store.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/tree/dom_event_kind.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "urlmime/url.h"

namespace {

#define H(x) HOST_CLASS_HTML##x##Element

// How a reflected property reads and writes its attribute.
enum ReflectKind : int32_t {
  TEXT,         // the attribute's text, empty when absent
  CAPITALISED,  // the same with its first character upper-cased
  NUMBER,       // a base-10 integer, 0 when absent
  COUNTED,      // a base-10 integer, -1 when absent
  COLOUR,       // "#" and six lower-case digits, black when absent or no colour
  ADDRESS,      // resolved against the document's base address
  FLAG,         // present or not
};

constexpr int32_t MAX_CLASSES = 18;
struct ReflectRow {
  const char* property;
  const char* attribute;
  ReflectKind kind;
  HostClassId classes[MAX_CLASSES];  // ends at the first 0
};

// Attribute-reflecting properties by class. A name that several rows hold reads by the first row
// whose classes include the object's.
const ReflectRow REFLECT_ROWS[] = {
    {"abbr", "abbr", TEXT, {H(TableCell)}},
    {"accept", "accept", TEXT, {H(Input)}},
    {"acceptCharset", "accept-charset", TEXT, {H(Form)}},
    {"accessKey", "accesskey", TEXT, {H(Input), H(TextArea), H(Button), H(Label), H(Legend), H(Anchor), H(Area)}},
    {"align", "align", TEXT, {H(Input), H(Legend), H(Div), H(Paragraph), H(Heading), H(HR), H(Image), H(Object),
                              H(Applet), H(Table), H(TableCaption), H(TableCol), H(TableSection), H(TableRow),
                              H(TableCell), H(IFrame)}},
    {"alt", "alt", TEXT, {H(Input), H(Image), H(Applet), H(Area)}},
    {"axis", "axis", TEXT, {H(TableCell)}},
    {"aLink", "alink", TEXT, {H(Body)}},
    {"link", "link", TEXT, {H(Body)}},
    {"vLink", "vlink", TEXT, {H(Body)}},
    {"cellPadding", "cellpadding", TEXT, {H(Table)}},
    {"cellSpacing", "cellspacing", TEXT, {H(Table)}},
    {"summary", "summary", TEXT, {H(Table)}},
    {"ch", "char", TEXT, {H(TableCol), H(TableSection), H(TableRow), H(TableCell)}},
    {"chOff", "charoff", TEXT, {H(TableCol), H(TableSection), H(TableRow), H(TableCell)}},
    {"charset", "charset", TEXT, {H(Link), H(Anchor), H(Script)}},
    {"cite", "cite", TEXT, {H(Blockquote), H(Quote), H(Mod)}},
    {"clear", "clear", TEXT, {H(BR)}},
    {"code", "code", TEXT, {H(Object), H(Applet)}},
    {"codeType", "codetype", TEXT, {H(Object)}},
    {"standby", "standby", TEXT, {H(Object)}},
    {"archive", "archive", TEXT, {H(Object), H(Applet)}},
    {"color", "color", TEXT, {H(BaseFont), H(Font)}},
    {"face", "face", TEXT, {H(BaseFont), H(Font)}},
    {"content", "content", TEXT, {H(Meta)}},
    {"scheme", "scheme", TEXT, {H(Meta)}},
    {"httpEquiv", "http-equiv", TEXT, {H(Meta)}},
    {"coords", "coords", TEXT, {H(Anchor), H(Area)}},
    {"dateTime", "datetime", TEXT, {H(Mod)}},
    {"enctype", "enctype", TEXT, {H(Form)}},
    {"method", "method", TEXT, {H(Form)}},
    {"action", "action", TEXT, {H(Form)}},
    {"frameBorder", "frameborder", TEXT, {H(Frame), H(IFrame)}},
    {"marginHeight", "marginheight", TEXT, {H(Frame), H(IFrame)}},
    {"marginWidth", "marginwidth", TEXT, {H(Frame), H(IFrame)}},
    {"scrolling", "scrolling", TEXT, {H(Frame), H(IFrame)}},
    {"headers", "headers", TEXT, {H(TableCell)}},
    {"scope", "scope", TEXT, {H(TableCell)}},
    {"hreflang", "hreflang", TEXT, {H(Link), H(Anchor)}},
    {"rel", "rel", TEXT, {H(Link), H(Anchor)}},
    {"rev", "rev", TEXT, {H(Link), H(Anchor)}},
    {"htmlFor", "for", TEXT, {H(Label)}},
    {"label", "label", TEXT, {H(OptGroup), H(Option)}},
    {"longDesc", "longdesc", TEXT, {H(Image), H(Frame), H(IFrame)}},
    {"lowsrc", "lowsrc", TEXT, {H(Image)}},
    {"codeBase", "codebase", TEXT, {H(Object), H(Applet)}},
    {"media", "media", TEXT, {H(Link), H(Style)}},
    {"object", "object", TEXT, {H(Applet)}},
    {"profile", "profile", TEXT, {H(Head)}},
    {"prompt", "prompt", TEXT, {H(IsIndex)}},
    {"shape", "shape", TEXT, {H(Anchor), H(Area)}},
    {"target", "target", TEXT, {H(Link), H(Base), H(Form), H(Anchor), H(Area)}},
    {"useMap", "usemap", TEXT, {H(Input), H(Image), H(Object)}},
    {"version", "version", TEXT, {H(Html)}},
    {"frame", "frame", CAPITALISED, {H(Table)}},
    {"rules", "rules", CAPITALISED, {H(Table)}},
    {"vAlign", "valign", CAPITALISED, {H(TableCol), H(TableSection), H(TableRow), H(TableCell)}},
    {"valueType", "valuetype", CAPITALISED, {H(Param)}},
    {"cols", "cols", NUMBER, {H(TextArea)}},
    {"cols", "cols", TEXT, {H(FrameSet)}},
    {"rows", "rows", NUMBER, {H(TextArea)}},
    {"rows", "rows", TEXT, {H(FrameSet)}},
    {"size", "size", NUMBER, {H(Select), H(Input), H(BaseFont)}},
    {"size", "size", TEXT, {H(Font), H(HR)}},
    {"hspace", "hspace", NUMBER, {H(Image), H(Object), H(Applet)}},
    {"vspace", "vspace", NUMBER, {H(Image), H(Object), H(Applet)}},
    {"colSpan", "colspan", COUNTED, {H(TableCell)}},
    {"rowSpan", "rowspan", COUNTED, {H(TableCell)}},
    {"span", "span", COUNTED, {H(TableCol)}},
    {"start", "start", COUNTED, {H(OList)}},
    {"tabIndex", "tabindex", COUNTED, {H(Select), H(Input), H(TextArea), H(Button), H(Anchor), H(Object), H(Area)}},
    {"value", "value", COUNTED, {H(LI)}},
    {"value", "value", TEXT, {H(Param)}},
    {"bgColor", "bgcolor", COLOUR, {H(Body), H(Table), H(TableRow), H(TableCell)}},
    {"text", "text", COLOUR, {H(Body)}},
    {"src", "src", ADDRESS, {H(Input), H(Image), H(Frame), H(IFrame)}},
    {"src", "src", TEXT, {H(Script)}},
    {"background", "background", ADDRESS, {H(Body)}},
    {"href", "href", ADDRESS, {H(Link), H(Base)}},
    {"data", "data", ADDRESS, {H(Object)}},
    {"compact", "compact", FLAG, {H(UList), H(OList), H(DList), H(Directory), H(Menu)}},
    {"declare", "declare", FLAG, {H(Object)}},
    {"defer", "defer", FLAG, {H(Script)}},
    {"disabled", "disabled", FLAG, {H(Link), H(Style), H(Select), H(OptGroup), H(Option), H(Input), H(TextArea),
                                    H(Button)}},
    {"isMap", "ismap", FLAG, {H(Image)}},
    {"multiple", "multiple", FLAG, {H(Select)}},
    {"noHref", "nohref", FLAG, {H(Area)}},
    {"noResize", "noresize", FLAG, {H(Frame)}},
    {"noShade", "noshade", FLAG, {H(HR)}},
    {"noWrap", "nowrap", FLAG, {H(TableCell)}},
    {"readOnly", "readonly", FLAG, {H(Input), H(TextArea)}},
    {"type", "type", TEXT, {H(Link), H(UList), H(OList), H(LI), H(Style), H(Anchor), H(Object), H(Param), H(Script)}},
    {"width", "width", TEXT, {H(Pre), H(HR), H(Object), H(Applet), H(Table), H(TableCol), H(TableCell), H(IFrame)}},
    {"height", "height", TEXT, {H(Object), H(Applet), H(TableCell), H(IFrame)}},
    {"defaultChecked", "checked", FLAG, {H(Input)}},
    {"defaultSelected", "selected", FLAG, {H(Option)}},
};

bool HasClass(const HostClassId* classes, HostClassId classId) {
  for (int32_t i = 0; i < MAX_CLASSES && classes[i]; i++)
    if (classes[i] == classId) return true;
  return false;
}

const ReflectRow* FindReflectRow(const char* name, HostClassId classId) {
  for (const ReflectRow& row : REFLECT_ROWS)
    if (strcmp(row.property, name) == 0 && HasClass(row.classes, classId)) return &row;
  return nullptr;
}

struct Call {
  JsContext* context;
  ScriptWindow* window;
  DocTree* tree;
  JsObjectHandle object;
  ArenaHandle node;
  HostClassId classId;
  JsValue* value;
  int32_t reading;
};

bool HasAttr(DocTree* tree, ArenaHandle element, const char* name) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->firstChunk) return false;
  uint32_t offset = 0, length = 0;
  ArenaHandle chunk = 0;
  return Doc_FindAttrByName(tree, payload->firstChunk, name, static_cast<int32_t>(strlen(name)), &offset, &length,
                            &chunk) >= 0;
}

// The attribute's text copied into a new engine block (NUL-terminated; the caller frees it), with
// its length; null when absent or out of memory (*oom then set).
char* AttrCopy(DocTree* tree, ArenaHandle element, const char* name, int32_t* length, bool* oom) {
  *oom = false;
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->firstChunk) return nullptr;
  uint32_t offset = 0, valueLength = 0;
  ArenaHandle chunk = 0;
  if (Doc_FindAttrByName(tree, payload->firstChunk, name, static_cast<int32_t>(strlen(name)), &offset, &valueLength,
                         &chunk) < 0)
    return nullptr;
  if (offset == ATTR_NO_VALUE) valueLength = 0;
  char* copy = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(valueLength) + 1));
  if (!copy) {
    *oom = true;
    return nullptr;
  }
  if (valueLength) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    memcpy(copy, pool + offset, valueLength);
    Mem_Unlock(tree->text.block);
  }
  copy[valueLength] = 0;
  *length = static_cast<int32_t>(valueLength);
  return copy;
}

int32_t SetText(JsContext* context, JsValue* out, const char* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetStringValue(out, s);
  return 1;
}

void SetUndefined(JsValue* v) {
  Js_SetTag(v, JS_TAG_UNDEFINED);
  v->w1 = v->w2 = v->w3 = 0;
}

int32_t Answer(JsContext* context, int32_t status) {
  if (status == 0) return 1;
  if (status == -2) Js_RequestYield(context);
  return 0;
}

// The attribute's address resolved against the document's base (ownAddress: its own address) in
// *out (one reference; 0 when absent or when it does not resolve). 0, or -6.
int32_t ResolveAttributeAtom(ScriptWindow* window, DocTree* tree, ArenaHandle element, const char* name, bool ownAddress,
                             Atom* out) {
  *out = nullptr;
  int32_t length = 0;
  bool oom = false;
  char* text = AttrCopy(tree, element, name, &length, &oom);
  if (!text) return oom ? -6 : 0;
  const DocumentRecord* record = window->documentRecord;
  const Atom base = !record ? nullptr : ownAddress || !record->baseUrl ? record->url : record->baseUrl;
  const DocKindHandler* handler =
      !record ? nullptr : record->kind && record->kind->handler ? record->kind->handler : record->session.handler;
  SchemeRegistry* schemes = handler ? handler->urlContext : nullptr;
  Atom resolved = nullptr;
  // The stored text's query is escaped in the document's own charset, as its links load it.
  const int32_t status = base && schemes ? Attr_ResolveUrl(&resolved, text, length, Doc_StoredCharset(tree),
                                                           Doc_TreeCharset(tree), base, schemes, nullptr)
                                         : -1;
  Mem_Free(text);
  if (status == -6) return -6;
  if (status == 0) *out = resolved;
  else if (resolved) Atom_Release(resolved);
  return 0;
}

// An atom's text as a string value: 1, or 0 with the error state.
int32_t SetAtomValue(JsContext* context, JsValue* out, Atom atom) {
  // The string is made before the atom's text is read: making it may move the atom's block.
  const int32_t length = atom ? Atom_Length(atom) : 0;
  JsString s = Js_NewString(nullptr, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) memcpy(Js_GetStringChars(s), Atom_Text(atom), static_cast<size_t>(length));
  Js_SetStringValue(out, s);
  return 1;
}


// The parts of a link's address, in the order of the location's URL-part rows.
constexpr const char* LINK_PARTS[] = {"hash", "host", "hostname", "href", "pathname", "port", "protocol", "search"};
constexpr int32_t LINK_PART_HREF = 3;

int32_t LinkPartOf(const char* name) {
  for (int32_t i = 0; i < 8; i++)
    if (strcmp(name, LINK_PARTS[i]) == 0) return i;
  return -1;
}

// A link's address part: a read gives it by the location's rules; a write rebuilds the address
// with the part replaced and stores it as the href attribute. A link without an address declines
// (href reads empty and writes the attribute).
int32_t LinkPart(const Call& c, int32_t part) {
  Atom url = nullptr;
  if (Dom_GetResolvedHref(c.context, c.window, c.node, &url) == -6) return 0;
  if (!url) {
    if (part != LINK_PART_HREF) return 0;
    if (c.reading) return SetText(c.context, c.value, "", 0);
    return Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, "href", c.value, 0));
  }
  int32_t result = 0;
  if (c.reading) {
    result = Host_UrlPart(c.context, c.window->host, part, url, nullptr, nullptr, 0, 1, c.value, nullptr) == 0 ? 1 : 0;
  } else if (part == LINK_PART_HREF) {
    result = Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, "href", c.value, 0));
  } else {
    // The value's text first: building the address allocates.
    JsString s = Js_ToStringHandle(c.value);
    char* text = nullptr;
    int32_t length = 0;
    if (s) {
      length = Js_GetStringLength(s);
      text = static_cast<char*>(Mem_Alloc(length + 1));
      if (text) {
        memcpy(text, Js_LockStringChars(s), static_cast<size_t>(length));
        Js_UnlockStringChars(s);
        text[length] = 0;
      }
      Js_AddStringRef(s, -1);
    }
    MemHandle built = nullptr;
    const int32_t r = text ? Host_UrlPart(c.context, c.window->host, part, url, nullptr, text, length, 0, nullptr, &built) : -6;
    if (text) Mem_Free(text);
    if (r == 0 && built) {
      const int32_t n = Str_HandleLength(built);
      JsString address = Js_NewString(nullptr, n);
      if (address) {
        memcpy(Js_GetStringChars(address), Mem_Lock(built), static_cast<size_t>(n));
        Mem_Unlock(built);
        // The write takes the fresh string and frees it.
        JsValue v;
        Js_SetStringValue(&v, address);
        result = Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, "href", &v, 0));
      }
    }
    if (built) Mem_FreeHandle(built);
    if (r == -6 || !text || (r == 0 && !built)) Js_SetErrorState(c.context);
  }
  Atom_Release(url);
  return result;
}

// contentWindow and contentDocument of a frame or iframe element (null for an object element and
// without a frame); the element still open in the parser yields.
int32_t ContentWindow(const Call& c, bool document) {
  if (!c.reading) return 0;
  JsValue window;
  Js_SetTag(&window, JS_TAG_NULL);
  const int32_t r = c.classId == H(Object) ? 1
                                            : Win_FrameElementWindow(c.window->environment, c.context,
                                                                     c.window->documentRecord, c.node, &window);
  if (r == -2) {
    Js_RequestYield(c.context);
    return 0;
  }
  if (r != 1) return 0;
  if (!document || window.tag != JS_TAG_OBJECT) {
    *c.value = window;
    return 1;
  }
  // The document of that window, read through it (another origin's window gives its document
  // object, whose properties the cross-window check then guards).
  JsValue documentValue;
  const JsObjectHandle windowObject = static_cast<JsObjectHandle>(window.w2);
  if (!Js_GetNamedProperty(c.context, windowObject, "document", &documentValue)) return 0;
  if (documentValue.tag != JS_TAG_OBJECT) Js_SetTag(&documentValue, JS_TAG_NULL);
  *c.value = documentValue;
  return 1;
}

int32_t Reflect(const Call& c, const ReflectRow& row) {
  switch (row.kind) {
    case TEXT: return Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, row.attribute, c.value, c.reading));
    case NUMBER: return Answer(c.context, Dom_ReflectInt(c.context, c.window, c.node, row.attribute, c.value, c.reading));
    case COLOUR: return Answer(c.context, Dom_ReflectColor(c.context, c.window, c.node, row.attribute, c.value, c.reading));
    case FLAG: return Answer(c.context, Dom_ReflectBool(c.context, c.window, c.node, row.attribute, c.value, c.reading));
    case COUNTED:
      if (c.reading && !HasAttr(c.tree, c.node, row.attribute)) {
        Js_SetInt(c.value, -1);
        return 1;
      }
      return Answer(c.context, Dom_ReflectInt(c.context, c.window, c.node, row.attribute, c.value, c.reading));
    case ADDRESS:
      // A base element's address is resolved against the document's own address.
      return Dom_ReflectUrl(c.context, c.window, c.node, row.attribute, c.classId == H(Base) ? 1 : 0, c.value, c.reading);
    case CAPITALISED: {
      if (!c.reading) return Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, row.attribute, c.value, 0));
      int32_t length = 0;
      bool oom = false;
      char* text = AttrCopy(c.tree, c.node, row.attribute, &length, &oom);
      if (oom) {
        Js_SetErrorState(c.context);
        return 0;
      }
      if (text && length && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
      const int32_t r = SetText(c.context, c.value, text ? text : "", text ? length : 0);
      Mem_Free(text);
      return r;
    }
  }
  return 0;
}

// The nearest ancestor element of the id, or 0.
ArenaHandle Dom_FindAncestorOfType(DocTree* tree, ArenaHandle node, int32_t elementId) {
  for (ArenaHandle n = Tree_GetNode(tree, node)->parent; n && n != tree->root; n = Tree_GetNode(tree, n)->parent)
    if (Doc_NodeElementId(tree, n) == elementId) return n;
  return 0;
}

int32_t ElementIdOf(const char* name) {
  const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(strlen(name)));
  return record ? Doc_ElementId(record) : -1;
}

// The first element of the id below the node in document order (nested tables included), or 0.
ArenaHandle FirstDescendant(DocTree* tree, ArenaHandle root, int32_t elementId) {
  ArenaHandle n = root;
  for (;;) {
    ArenaHandle next = Doc_FirstChildBeforeMark(tree, n);
    if (!next) {
      for (; n && n != root; n = Tree_GetNode(tree, n)->parent) {
        next = Doc_NextSiblingBeforeMark(tree, n);
        if (next) break;
      }
    }
    if (!next) return 0;
    if (Doc_NodeElementId(tree, next) == elementId) return next;
    n = next;
  }
}

// The index of the node among a collection's items, or -1.
int32_t IndexIn(const Call& c, ArenaHandle owner, const char* row, ArenaHandle node) {
  JsValue list;
  const JsObjectHandle object = Host_GetRowCollection(c.context, c.window, owner, row, -1, HOST_CLASS_HTMLCollection, &list);
  DomCollection* collection = object ? Dom_GetCollection(c.context->runtime, object) : nullptr;
  if (!collection) return -2;
  int32_t count = 0;
  Dom_CollItem(c.window, collection, DOM_ITEM_LENGTH, &count, nullptr, 0);
  for (int32_t i = 0; i < count; i++) {
    int32_t at = i;
    if (Dom_CollItem(c.window, collection, DOM_ITEM_AT, &at, nullptr, 0) == node) return i;
  }
  return -1;
}

int32_t TableIndex(const Call& c, const char* property) {
  if (!c.reading) return 0;
  ArenaHandle owner = 0;
  const char* row = "rows";
  if (strcmp(property, "rowIndex") == 0) {
    owner = Dom_FindAncestorOfType(c.tree, c.node, ElementIdOf("table"));
  } else if (strcmp(property, "sectionRowIndex") == 0) {
    owner = Tree_GetNode(c.tree, c.node)->parent;
  } else {
    owner = Tree_GetNode(c.tree, c.node)->parent;
    row = "children";
  }
  // Nodes held apart from the document (made by script, or removed) have no table around them.
  const bool held = owner == c.tree->newNodes || owner == c.tree->removedNodes;
  const int32_t index = owner && owner != c.tree->root && !held ? IndexIn(c, owner, row, c.node) : -1;
  if (index == -2) return 0;
  if (index < 0) {
    SetUndefined(c.value);
  } else {
    Js_SetInt(c.value, index);
  }
  return 1;
}

// type of the form controls: the kind's name.
int32_t ControlType(const Call& c) {
  if (c.classId == H(TextArea)) return c.reading ? SetText(c.context, c.value, "textarea", 8) : 1;
  if (c.classId == H(Select)) {
    if (!c.reading) return 1;
    const bool multiple = HasAttr(c.tree, c.node, "multiple");
    return multiple ? SetText(c.context, c.value, "select-multiple", 15) : SetText(c.context, c.value, "select-one", 10);
  }
  if (!c.reading) return Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, "type", c.value, 0));
  static const char* const KINDS[] = {"text",  "password", "checkbox", "radio", "submit",
                                      "reset", "file",     "hidden",   "image", "button"};
  if (c.classId == H(Input)) {
    // An input without a type, or of a type it does not know, takes text.
    const int32_t code = Dom_InputTypeCode(c.tree, c.node);
    if (code < 0) {
      Js_SetErrorState(c.context);
      return 0;
    }
    return SetText(c.context, c.value, KINDS[code], static_cast<int32_t>(strlen(KINDS[code])));
  }
  int32_t length = 0;
  bool oom = false;
  char* text = AttrCopy(c.tree, c.node, "type", &length, &oom);
  if (oom) {
    Js_SetErrorState(c.context);
    return 0;
  }
  // A button without a type submits; one of a type it does not know too.
  const char* kind = "submit";
  if (text) {
    for (const char* k : KINDS) {
      if (static_cast<int32_t>(strlen(k)) != length) continue;
      bool same = true;
      for (int32_t i = 0; i < length && same; i++) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        same = a == k[i];
      }
      if (same) kind = k;
    }
  }
  Mem_Free(text);
  return SetText(c.context, c.value, kind, static_cast<int32_t>(strlen(kind)));
}

// width and height of a canvas: the attribute read as a length, the number before a percentage.
int32_t SizeAttribute(const Call& c, const char* name, int32_t fallback) {
  if (!c.reading) return Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, name, c.value, 0));
  int32_t length = 0;
  bool oom = false;
  char* text = AttrCopy(c.tree, c.node, name, &length, &oom);
  if (oom) {
    Js_SetErrorState(c.context);
    return 0;
  }
  int32_t number = -1;
  if (text) {
    int32_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
    if (i < length && text[i] >= '0' && text[i] <= '9') {
      int64_t n = 0;
      for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) n = n * 10 + (text[i] - '0') > 0x7fffffff ? 0x7fffffff : n * 10 + (text[i] - '0');
      number = static_cast<int32_t>(n);
    }
  }
  Mem_Free(text);
  Js_SetInt(c.value, number > 0 ? number : fallback);
  return 1;
}

int32_t Size(const Call& c, const char* property) {
  const bool width = property[0] == 'w';
  if (c.classId == H(Image)) {
    if (!c.reading) return Answer(c.context, Dom_ReflectString(c.context, c.window, c.node, property, c.value, 0));
    Dom_NodeAttrLength(c.context, c.window, c.node, property, width ? 0 : 1, c.value);
    return 1;
  }
  if (c.classId == H(Canvas)) return SizeAttribute(c, property, width ? 300 : 150);
  if (const ReflectRow* row = FindReflectRow(property, c.classId)) return Reflect(c, *row);
  return 0;
}

// An image is complete once its resource reached its load: the element's content item among the
// frame's image resources. An element of a document the frame does not show, or one without an item
// (its load never started), is not.
bool ImageComplete(const Call& c) {
  FrameRecord* frame = c.window->frame;
  if (!frame || !frame->docSet.current || &frame->docSet.current->tree != c.tree) return false;
  DocItemStore* store = frame->itemStore;
  if (!store || !Rgeo_StoreHasImages(store) || !Rgeo_GetImageState(store)) return false;
  const ArenaHandle item = Rgeo_FindContentItem(store, static_cast<intptr_t>(c.node));
  return item != 0 && Rgeo_IsItemImageLoaded(store, item);
}

// An option's text written: its children give way to one text node holding the value's text (none
// for empty text).
int32_t ReplaceChildrenByText(const Call& c) {
  DocumentRecord* record = c.window->documentRecord;
  if (!record) return 0;
  JsString s = Js_ToStringHandle(c.value);
  if (!s) {
    Js_SetErrorState(c.context);
    return 0;
  }
  // Copied out first: the edits allocate and the string may move.
  const int32_t length = Js_GetStringLength(s);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy) memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(length));
  Js_AddStringRef(s, -1);
  if (!copy) {
    Js_SetErrorState(c.context);
    return 0;
  }
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, c.context);
  // Two edits: while the children's removal waits in the document's queue the insert is refused as
  // busy; the write, asked again, is refused again until the children have gone, then the text
  // (none for empty text) goes in.
  const ArenaHandle first = Tree_GetNode(c.tree, c.node)->firstChild;
  int32_t status = first ? Doc_RemoveNodes(record, c.node, first, Tree_LastChild(c.tree, c.node), &initiator) : 0;
  ArenaHandle text = 0;
  if (status == 0 && length) {
    text = Doc_CreateHeldNode(record, copy, length, TEXT_POOL_PRE);
    status = text ? Doc_InsertNodes(record, c.node, 0, text, text, &initiator) : -6;
    if (status != 0 && text) Doc_RemoveNode(c.tree, text);
  }
  Mem_Free(copy);
  if (status == 0) {
    Dom_TreeChanged(c.window);
    return 1;
  }
  if (status == -2 || status == -3) {
    return JS_PUT_PENDING;  // asked again at the script's next resumption
  } else if (status == -8) {
    Dom_ThrowDomException(c.context, DOM_HIERARCHY_REQUEST_ERR);
  } else {
    Js_SetErrorState(c.context);
  }
  return 0;
}

// text of options, titles, scripts and bodies.
int32_t ElementTextProperty(const Call& c) {
  if (c.classId == H(Body)) return Answer(c.context, Dom_ReflectColor(c.context, c.window, c.node, "text", c.value, c.reading));
  if (c.classId == H(Option)) {
    if (!c.reading) return ReplaceChildrenByText(c);
    if (c.window->documentRecord && Dom_IsNodeOpen(c.window->documentRecord, c.node)) {
      Js_RequestYield(c.context);
      return 0;
    }
    return Dom_OptionText(c.context, c.window, c.node, c.value);
  }
  if (c.classId == H(Title) && !c.reading) {
    // The element's text is replaced as document.title does it; a write is always taken (an
    // error is raised on the context, never left as an expando), asked again while the document
    // is busy.
    return Dom_TitleElementText(c.window, c.context, c.node, c.value, 0) == -2 ? JS_PUT_PENDING : 1;
  }
  if (c.classId == H(Script) || c.classId == H(Title)) {
    // A script's text cannot be written; a title's text reads as written.
    if (!c.reading) return 0;
    const ArenaHandle first = Doc_FirstChildBeforeMark(c.tree, c.node);
    const DocTextPayload* text = first && Doc_NodeKind(c.tree, first) == DOC_KIND_TEXT ? Doc_TextPayload(c.tree, first) : nullptr;
    if (!text) return SetText(c.context, c.value, "", 0);
    const uint32_t offset = text->textOffset, length = text->textLength;
    JsString s = Js_NewString(nullptr, static_cast<int32_t>(length));
    if (!s) {
      Js_SetErrorState(c.context);
      return 0;
    }
    if (length) {
      const char* pool = static_cast<const char*>(Mem_Lock(c.tree->text.block));
      memcpy(Js_GetStringChars(s), pool + offset, length);
      Mem_Unlock(c.tree->text.block);
    }
    Js_SetStringValue(c.value, s);
    return 1;
  }
  return 0;
}

int32_t TableSection(const Call& c, const char* property) {
  // Writes of the head and foot are taken and change nothing; caption writes stay plain.
  if (!c.reading) return strcmp(property, "caption") == 0 ? 0 : 1;
  const char* tag = strcmp(property, "caption") == 0 ? "caption" : strcmp(property, "tHead") == 0 ? "thead" : "tfoot";
  return Dom_WrapNode(c.context, c.window, FirstDescendant(c.tree, c.node, ElementIdOf(tag)), c.value);
}

// The form controls whose control record names their form; the others find it among their ancestors.
int32_t FormProperty(const Call& c) {
  if (!c.reading) return 0;
  const HostClassId byRecord[] = {H(Select), H(Option), H(Input), H(TextArea), 0};
  const HostClassId byAncestor[] = {H(IsIndex), H(Button), H(Label), H(FieldSet), H(Legend), H(Object), 0};
  ArenaHandle form = 0;
  if (HasClass(byRecord, c.classId)) {
    form = Dom_ControlForm(c.tree, c.node);
  } else if (HasClass(byAncestor, c.classId)) {
    form = Dom_FindAncestorOfType(c.tree, c.node, ELEMENT_FORM);
  } else {
    return 0;
  }
  return Dom_WrapNode(c.context, c.window, form, c.value);
}

int32_t OptionIndex(const Call& c) {
  if (!c.reading) return 0;
  intptr_t control = 0;
  if (!Host_GetElementControl(c.context, c.window, c.node, &control)) return 0;
  const ArenaHandle select = Dom_FindAncestorOfType(c.tree, c.node, ELEMENT_SELECT);
  int32_t index = -1, i = 0;
  if (select)
    for (ArenaHandle o = Dom_NextOptionElement(c.tree, select, 0); o; o = Dom_NextOptionElement(c.tree, select, o), i++)
      if (o == c.node) index = i;
  Js_SetInt(c.value, index);
  return 1;
}

int32_t SelectLength(const Call& c) {
  if (!c.reading) return Dom_WriteOptionsLength(c.context, c.window, c.node, c.value);
  int32_t count = 0;
  for (ArenaHandle o = Dom_NextOptionElement(c.tree, c.node, 0); o; o = Dom_NextOptionElement(c.tree, c.node, o)) count++;
  Js_SetInt(c.value, count);
  return 1;
}

// The rows of the event-handler properties: name and event kind.
const struct {
  const char* name;
  int32_t kind;
} HANDLER_ROWS[20] = {
    {"onblur", DOM_EVENT_BLUR},           {"onchange", DOM_EVENT_CHANGE},       {"onclick", DOM_EVENT_CLICK},
    {"oncontextmenu", DOM_EVENT_CONTEXTMENU}, {"ondblclick", DOM_EVENT_DBLCLICK}, {"onfocus", DOM_EVENT_FOCUS},
    {"onkeydown", DOM_EVENT_KEYDOWN},     {"onkeypress", DOM_EVENT_KEYPRESS},   {"onkeyup", DOM_EVENT_KEYUP},
    {"onload", DOM_EVENT_LOAD},           {"onmousedown", DOM_EVENT_MOUSEDOWN}, {"onmousemove", DOM_EVENT_MOUSEMOVE},
    {"onmouseout", DOM_EVENT_MOUSEOUT},   {"onmouseover", DOM_EVENT_MOUSEOVER}, {"onmouseup", DOM_EVENT_MOUSEUP},
    {"onmousewheel", DOM_EVENT_MOUSEWHEEL}, {"onreset", DOM_EVENT_RESET},     {"onselect", DOM_EVENT_SELECT},
    {"onsubmit", DOM_EVENT_SUBMIT},       {"onunload", DOM_EVENT_UNLOAD},
};

}  // namespace

int32_t Dom_HandlerPropertyKind(HostClassId classId, const char* name) {
  int32_t kind = -1;
  for (const auto& row : HANDLER_ROWS)
    if (strcmp(row.name, name) == 0) kind = row.kind;
  if (kind < 0) return -1;
  const HostClassId plain[] = {H(Html),     H(Head),  H(Title), H(Meta),   H(Base),   H(IsIndex),  H(Style), H(BR),
                               H(BaseFont), H(Font),  H(Param), H(Applet), H(Script), H(FrameSet), H(Frame), 0};
  if (HasClass(plain, classId)) return -1;
  if (classId == H(IFrame) && kind != DOM_EVENT_LOAD) return -1;
  return kind;
}

int32_t Dom_InputTypeCode(DocTree* tree, ArenaHandle input) {
  int32_t length = 0;
  bool oom = false;
  char* text = AttrCopy(tree, input, "type", &length, &oom);
  if (oom) return -6;
  const int32_t code = text ? Attr_ParseInputType(text, length) : 0;
  Mem_Free(text);
  return code;
}

int32_t Dom_HtmlProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, ArenaHandle node,
                         HostClassId classId, const char* name, JsValue* value, int32_t reading) {
  DocTree* tree = window->document;
  // selectedIndex of an options collection is its select's.
  if (classId == HOST_CLASS_HTMLOptionsCollection) {
    DomCollection* collection = Dom_GetCollection(context->runtime, object);
    if (!collection || strcmp(name, "selectedIndex") != 0) return 0;
    return Dom_SelectValue(context, window, collection->owner, H(Select), name, value, reading);
  }
  // The canvas context's state, on a context object or its canvas element.
  if (classId == HOST_CLASS_CanvasRenderingContext2D || classId == H(Canvas)) {
    const int32_t r = Dom_CanvasProperty(context, window, object, classId, name, value, reading);
    if (r != -1) return r;  // JS_PUT_PENDING too
  }
  if (!tree || !node || !Doc_ElementPayload(tree, node)) {
    // A processing instruction's target is its name, which cannot be written.
    return 0;
  }
  const Call c{context, window, tree, object, node, classId, value, reading};
  if (name[0] == 'o' && name[1] == 'n') {
    const int32_t kind = Dom_HandlerPropertyKind(classId, name);
    return kind < 0 ? 0 : Dom_HandlerProperty(context, object, classId, kind, value, reading);
  }
  const bool control = classId == H(Input) || classId == H(TextArea) || classId == H(Button) || classId == H(Option);
  if (strcmp(name, "value") == 0) {
    if (classId == H(Select)) return Dom_SelectValue(context, window, node, classId, name, value, reading);
    if (control) return Dom_ControlValue(context, window, node, classId, name, value, reading);
  } else if (strcmp(name, "defaultValue") == 0) {
    if (classId == H(Input) || classId == H(TextArea)) return Dom_ControlValue(context, window, node, classId, name, value, reading);
    return 0;
  } else if (strcmp(name, "selectedIndex") == 0) {
    return classId == H(Select) ? Dom_SelectValue(context, window, node, classId, name, value, reading) : 0;
  } else if (strcmp(name, "checked") == 0) {
    return classId == H(Input) ? Dom_InputChecked(context, window, node, classId, name, value, reading) : 0;
  } else if (strcmp(name, "selected") == 0) {
    return classId == H(Option) ? Dom_OptionSelected(context, window, node, classId, name, value, reading) : 0;
  } else if (strcmp(name, "defaultChecked") == 0 || strcmp(name, "defaultSelected") == 0) {
    // Flag attributes; the control's state follows them only through its reset.
  } else if (strcmp(name, "maxLength") == 0) {
    if (classId != H(Input)) return 0;
    if (reading) return Dom_GetMaxLength(context, window, node, value);
    return Answer(context, Dom_ReflectInt(context, window, node, "maxlength", value, 0));
  } else if (strcmp(name, "type") == 0) {
    if (classId == H(Input) || classId == H(Button) || classId == H(Select) || classId == H(TextArea)) return ControlType(c);
  } else if (strcmp(name, "form") == 0) {
    return FormProperty(c);
  } else if (strcmp(name, "index") == 0) {
    return classId == H(Option) ? OptionIndex(c) : 0;
  } else if (strcmp(name, "options") == 0) {
    if (!reading || classId != H(Select)) return 0;
    return Host_GetRowCollection(context, window, node, "options", ELEMENT_OPTION, HOST_CLASS_HTMLOptionsCollection, value) ? 1 : 0;
  } else if (strcmp(name, "length") == 0) {
    return classId == H(Select) ? SelectLength(c) : 0;
  } else if (strcmp(name, "rows") == 0) {
    if (classId == H(Table) || classId == H(TableSection)) {
      if (!reading) return 1;
      return Host_GetRowCollection(context, window, node, "rows", -1, HOST_CLASS_HTMLCollection, value) ? 1 : 0;
    }
  } else if (strcmp(name, "tBodies") == 0) {
    if (!reading) return 0;
    return Host_GetRowCollection(context, window, node, "tBodies", ElementIdOf("tbody"), HOST_CLASS_HTMLCollection, value) ? 1 : 0;
  } else if (strcmp(name, "caption") == 0 || strcmp(name, "tHead") == 0 || strcmp(name, "tFoot") == 0) {
    return classId == H(Table) ? TableSection(c, name) : 0;
  } else if (strcmp(name, "rowIndex") == 0 || strcmp(name, "sectionRowIndex") == 0) {
    return classId == H(TableRow) ? TableIndex(c, name) : 0;
  } else if (strcmp(name, "cellIndex") == 0) {
    return classId == H(TableCell) ? TableIndex(c, name) : 0;
  } else if (strcmp(name, "width") == 0 || strcmp(name, "height") == 0) {
    return Size(c, name);
  } else if (strcmp(name, "text") == 0) {
    return ElementTextProperty(c);
  } else if (strcmp(name, "complete") == 0) {
    if (classId != H(Image) || !reading) return 0;
    Js_SetBoolean(value, ImageComplete(c) ? 1 : 0);
    return 1;
  } else if (strcmp(name, "border") == 0) {
    const HostClassId bordered[] = {H(Image), H(Object), H(Table), 0};
    if (!HasClass(bordered, classId)) return 0;
    const bool number = context->environment && (context->environment->flags & JS_COMPATIBILITY);
    return number ? Answer(context, Dom_ReflectInt(context, window, node, "border", value, reading))
                  : Answer(context, Dom_ReflectString(context, window, node, "border", value, reading));
  } else if (strcmp(name, "htmlFor") == 0 || strcmp(name, "event") == 0) {
    if (classId == H(Script)) {
      if (reading) return SetText(context, value, "", 0);
      return strcmp(name, "event") == 0 ? 0 : 1;
    }
  } else if (const int32_t part = LinkPartOf(name); part >= 0 && (classId == H(Anchor) || classId == H(Area) ||
                                                                  (classId == H(Link) && part != LINK_PART_HREF))) {
    return LinkPart(c, part);
  } else if (strcmp(name, "contentWindow") == 0 || strcmp(name, "contentDocument") == 0) {
    if (classId == H(Frame) || classId == H(IFrame) || classId == H(Object)) return ContentWindow(c, name[7] == 'D');
  }
  if (const ReflectRow* row = FindReflectRow(name, classId)) return Reflect(c, *row);
  return 0;
}

#undef H

int32_t Dom_ReflectUrl(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                       int32_t ownAddress, JsValue* value, int32_t reading) {
  if (!reading) return Answer(context, Dom_ReflectString(context, window, element, name, value, 0));
  Atom resolved = nullptr;
  if (!window->document || ResolveAttributeAtom(window, window->document, element, name, ownAddress != 0, &resolved) == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  const int32_t result = SetAtomValue(context, value, resolved);
  if (resolved) Atom_Release(resolved);
  return result;
}

namespace {

// The link record of the element's laid-out item, or 0 (store and item set with it).
ArenaHandle LinkRecordOf(ScriptWindow* window, ArenaHandle element, ItemStore** store, ArenaHandle* item) {
  *item = 0;
  *store = nullptr;
  if (!window->documentRecord || &window->documentRecord->tree != window->document ||
      !Host_GetRenderItem(window, window->documentRecord, element, 0, store, item) || !*store || !*item)
    return 0;
  return Node_FindChildByTag(*store, *item, 0, BEHAVIOUR_LINK);
}

bool IsHref(const char* name, int32_t length) {
  if (length != 4) return false;
  for (int32_t i = 0; i < 4; i++)
    if ((name[i] | 0x20) != "href"[i]) return false;
  return true;
}

}  // namespace

void Dom_SyncLinkItem(ScriptWindow* window, ArenaHandle element, const char* name, int32_t length) {
  if (!IsHref(name, length) || !window->document) return;
  ItemStore* store = nullptr;
  ArenaHandle item = 0;
  const ArenaHandle link = LinkRecordOf(window, element, &store, &item);
  if (!link) return;
  Atom address = nullptr;
  if (ResolveAttributeAtom(window, window->document, element, "href", false, &address) == -6) return;
  // The target stays the item's: only the address changed.
  ItemBehaviour* behaviour = Node_Behaviour(store, link);
  Atom target = behaviour->second ? Atom_Retain(reinterpret_cast<Atom>(behaviour->second)) : nullptr;
  Node_SetLink(store, item, address, target);
  if (target) Atom_Release(target);
  if (address) Atom_Release(address);
}

int32_t Dom_GetResolvedHref(JsContext* context, ScriptWindow* window, ArenaHandle element, Atom* out) {
  *out = nullptr;
  if (!window->document) return 0;
  // The address the layout gave the element's link item, when it has one.
  ItemStore* store = nullptr;
  ArenaHandle item = 0;
  if (const ArenaHandle link = LinkRecordOf(window, element, &store, &item)) {
    const ItemBehaviour* behaviour = Node_Behaviour(store, link);
    if (behaviour->value) {
      *out = Atom_Retain(reinterpret_cast<Atom>(behaviour->value));
      return 0;
    }
  }
  // Otherwise the href attribute resolved against the document's base.
  if (ResolveAttributeAtom(window, window->document, element, "href", false, out) == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  return 0;
}
