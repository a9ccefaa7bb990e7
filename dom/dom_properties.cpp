// DOM property handlers: node, document and HTML element properties.
#include "dom/dom_properties.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_services.h"
#include "browser/frames.h"
#include "dom/css_style_objects.h"
#include "dom/dom_attributes.h"
#include "dom/dom_class_group.h"
#include "dom/dom_collections.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_keyword_tables.h"
#include "dom/html_properties.h"
#include "dom/script_host.h"
#include "dom/script_navigation.h"
#include "dom/window_class_group.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_handler.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "foundation/text/text_pool.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/html/doc_record.h"
#include "markup/html/html_serialize.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "foundation/port/date_time.h"
#include "net/cookie.h"
#include "net/http_client.h"
#include "net/load_records.h"
#include "urlmime/url.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

constexpr int32_t NAME_ROOM = 256;

void SetNull(JsValue* v) {
  Js_SetTag(v, JS_TAG_NULL);
  v->w1 = v->w2 = v->w3 = 0;
}

// A fresh string value; 0 (error state set) when out of memory.
int32_t SetText(JsContext* context, JsValue* out, const char* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetStringValue(out, s);
  return 1;
}

// The text of a pool range, copied into a fresh string value (the pool may move while it is made).
int32_t SetPoolText(JsContext* context, DocTree* tree, uint32_t offset, uint32_t length, JsValue* out) {
  JsString s = Js_NewString(nullptr, static_cast<int32_t>(length));
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    memcpy(Js_GetStringChars(s), pool + offset, length);
    Mem_Unlock(tree->text.block);
  }
  Js_SetStringValue(out, s);
  return 1;
}

// The document's charset (the tree's, else the one the entry was given; -1 none), and the charset
// its text is stored in, which character counts measure.
struct Call;
int32_t DocumentCharset(const Call& c);
int32_t StoredCharset(const Call& c);

int32_t ClassNodeType(ScriptWindow* window, HostClassId classId) {
  const HostClassRow* row = Host_GetClassRow(window->host, classId);
  return row ? row->nodeType : -1;
}

bool IsEndForm(DocTree* tree, ArenaHandle node) { return node && Doc_NodeElementId(tree, node) == ELEMENT_END_FORM; }

ArenaHandle PreviousSiblingOf(DocTree* tree, ArenaHandle node) {
  TreeNode* n = Tree_GetNode(tree, node);
  if (!n || !n->parent) return 0;
  if (Tree_GetNode(tree, n->parent)->firstChild == node) return 0;
  return n->prevSibling;
}

// The node before this one in document order: the deepest last descendant of the previous sibling,
// else the parent.
ArenaHandle PreviousInOrder(DocTree* tree, ArenaHandle node) {
  ArenaHandle previous = PreviousSiblingOf(tree, node);
  if (!previous) return Tree_GetNode(tree, node)->parent;
  for (;;) {
    const ArenaHandle first = Tree_GetNode(tree, previous)->firstChild;
    if (!first) return previous;
    previous = Tree_GetNode(tree, first)->prevSibling;  // the last child
  }
}

// What stands in the place of a form's closing marker in a backward walk: the form it closes (the
// nearest form start before it that no other closer ends), or the marker when there is none.
ArenaHandle FormOfCloser(DocTree* tree, ArenaHandle closer) {
  int32_t open = 0;
  for (ArenaHandle n = PreviousInOrder(tree, closer); n && n != tree->root; n = PreviousInOrder(tree, n)) {
    const int32_t id = Doc_NodeElementId(tree, n);
    if (id == ELEMENT_END_FORM) open++;
    if (id == ELEMENT_FORM && open-- == 0) return n;
  }
  return closer;
}

bool IsHolder(DocTree* tree, ArenaHandle node) { return node == tree->newNodes || node == tree->removedNodes; }

// Handlers. Each gets the window, the object's node (0 for objects that are not nodes), its class
// and the value; reading 1 reads, 0 writes.
struct Call {
  JsContext* context;
  ScriptWindow* window;
  DocTree* tree;
  ArenaHandle node;
  HostClassId classId;
  JsValue* value;
  int32_t reading;
};

int32_t DocumentCharset(const Call& c) {
  const int32_t tree = c.tree ? Doc_TreeCharset(c.tree) : -1;
  if (tree >= 0) return tree;
  return c.window->entry ? c.window->entry->documentCharset : -1;
}

int32_t StoredCharset(const Call& c) {
  const int32_t stored = c.tree ? Doc_StoredCharset(c.tree) : -1;
  return stored >= 0 ? stored : DocumentCharset(c);
}

int32_t NodeType(const Call& c) {
  Js_SetInt(c.value, ClassNodeType(c.window, c.classId));
  return 1;
}

int32_t NodeName(const Call& c) {
  switch (ClassNodeType(c.window, c.classId)) {
    case 1: {
      char name[NAME_ROOM];
      const int32_t n = Dom_QualifiedName(c.window, c.node, 1, name, NAME_ROOM);
      return n >= 0 ? SetText(c.context, c.value, name, n) : 0;
    }
    case 3: return SetText(c.context, c.value, "#text", 5);
    case 4: return SetText(c.context, c.value, "#cdata-section", 14);
    case 7: {
      const DocPiPayload* pi = reinterpret_cast<const DocPiPayload*>(Doc_NodeHeader(c.tree, c.node));
      return pi ? SetPoolText(c.context, c.tree, pi->targetOffset, pi->targetLength, c.value) : 0;
    }
    case 8: return SetText(c.context, c.value, "#comment", 8);
    case 9: return SetText(c.context, c.value, "#document", 9);
    case 11: return SetText(c.context, c.value, "#document-fragment", 18);
    default: SetNull(c.value); return 1;
  }
}

int32_t TagName(const Call& c) {
  char name[NAME_ROOM];
  const int32_t n = Dom_QualifiedName(c.window, c.node, 1, name, NAME_ROOM);
  return n >= 0 ? SetText(c.context, c.value, name, n) : 0;
}

int32_t LocalName(const Call& c) {
  if (ClassNodeType(c.window, c.classId) != 1) {
    SetNull(c.value);
    return 1;
  }
  char name[NAME_ROOM];
  const int32_t n = Dom_QualifiedName(c.window, c.node, 1, name, NAME_ROOM);
  if (n < 0) return 0;
  const char* colon = static_cast<const char*>(memchr(name, ':', static_cast<size_t>(n)));
  const int32_t start = colon ? static_cast<int32_t>(colon - name) + 1 : 0;
  return SetText(c.context, c.value, name + start, n - start);
}

// namespaceURI and prefix: the element's namespace record; null without one.
int32_t NamespacePart(const Call& c, bool prefix) {
  if (!c.reading) return 1;  // a prefix write is ignored
  Atom namespaceName = nullptr, prefixName = nullptr;
  if (ClassNodeType(c.window, c.classId) == 1) Doc_GetElementNamespace(c.tree, c.node, &namespaceName, &prefixName);
  const Atom atom = prefix ? prefixName : namespaceName;
  if (!atom || Atom_Length(atom) == 0) {
    SetNull(c.value);
    return 1;
  }
  // The atom's text is copied before the string's allocation could move it: pinned meanwhile.
  JsString s = Js_NewString(nullptr, Atom_Length(atom));
  if (!s) {
    Js_SetErrorState(c.context);
    return 0;
  }
  memcpy(Js_GetStringChars(s), Atom_Text(atom), static_cast<size_t>(Atom_Length(atom)));
  Js_SetStringValue(c.value, s);
  return 1;
}

// A write of a character-data node's whole text (a processing instruction's data): the value's
// text through the document, the running script the initiator; a refusal declines.
int32_t WriteData(const Call& c, int32_t kind) {
  if (!c.window->documentRecord) return 0;
  JsString text = Js_ToStringHandle(c.value);
  if (!text) {
    Js_SetErrorState(c.context);
    return 0;
  }
  // Copied out first: the document's write allocates and the string may move.
  const int32_t length = Js_GetStringLength(text);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy) memcpy(copy, Js_GetStringChars(text), static_cast<size_t>(length));
  Js_AddStringRef(text, -1);
  if (!copy) {
    Js_SetErrorState(c.context);
    return 0;
  }
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, c.context);
  const int32_t r = kind == DOC_KIND_PI
                        ? Doc_SetPiDataChecked(c.window->documentRecord, c.node, copy, length)
                        : Doc_SetCharacterData(c.window->documentRecord, c.node, copy, length, &initiator);
  Mem_Free(copy);
  if (r == -6) Js_SetErrorState(c.context);
  return r == 0 ? 1 : 0;
}

int32_t NodeValue(const Call& c) {
  const int32_t kind = Doc_NodeKind(c.tree, c.node);
  if (kind == DOC_KIND_TEXT || kind == DOC_KIND_COMMENT || kind == DOC_KIND_CDATA) {
    if (!c.reading) return WriteData(c, kind);
    const DocTextPayload* text = Doc_TextPayload(c.tree, c.node);
    return SetPoolText(c.context, c.tree, text->textOffset, text->textLength, c.value);
  }
  if (kind == DOC_KIND_PI) {
    if (!c.reading) return WriteData(c, kind);
    const DocPiPayload* pi = reinterpret_cast<const DocPiPayload*>(Doc_NodeHeader(c.tree, c.node));
    return SetPoolText(c.context, c.tree, pi->dataOffset, pi->dataLength, c.value);
  }
  if (!c.reading) return 0;
  SetNull(c.value);
  return 1;
}

int32_t Parent(const Call& c) {
  const int32_t type = ClassNodeType(c.window, c.classId);
  TreeNode* n = c.node ? Tree_GetNode(c.tree, c.node) : nullptr;
  if (!n || type == 2 || type == 6 || type == 9 || type == 11 || type == 12 || !n->parent || IsHolder(c.tree, n->parent)) {
    SetNull(c.value);
    return 1;
  }
  return Dom_WrapNode(c.context, c.window, n->parent, c.value);
}

int32_t Child(const Call& c, bool first) {
  const int32_t type = ClassNodeType(c.window, c.classId);
  if (!c.node || type == 2) {
    SetNull(c.value);
    return 1;
  }
  ArenaHandle child = 0;
  if (first) {
    child = Doc_FirstChildBeforeMark(c.tree, c.node);
    if (IsEndForm(c.tree, child)) child = 0;
  } else if (Doc_NodeElementId(c.tree, c.node) == ELEMENT_FORM && c.classId == HOST_CLASS_HTMLFormElement) {
    child = Doc_FormLastContent(c.tree, c.node);
  } else {
    child = Doc_LastChildBeforeMark(c.tree, c.node);
    if (IsEndForm(c.tree, child)) child = FormOfCloser(c.tree, child);
  }
  if (!child) {
    SetNull(c.value);
    return 1;
  }
  return Dom_WrapNode(c.context, c.window, child, c.value);
}

int32_t Sibling(const Call& c, bool next) {
  const int32_t type = ClassNodeType(c.window, c.classId);
  // Nodes the document holds apart (made by script, or removed) are no siblings of one another.
  TreeNode* n = c.node ? Tree_GetNode(c.tree, c.node) : nullptr;
  if (!n || type == 2 || type == 11 || IsHolder(c.tree, n->parent)) {
    SetNull(c.value);
    return 1;
  }
  ArenaHandle sibling = 0;
  if (next) {
    sibling = Doc_NextSiblingBeforeMark(c.tree, c.node);
    if (IsEndForm(c.tree, sibling)) sibling = 0;
  } else {
    sibling = PreviousSiblingOf(c.tree, c.node);
    if (IsEndForm(c.tree, sibling)) sibling = FormOfCloser(c.tree, sibling);
  }
  if (!sibling) {
    SetNull(c.value);
    return 1;
  }
  return Dom_WrapNode(c.context, c.window, sibling, c.value);
}

int32_t OwnerDocument(const Call& c) {
  if (ClassNodeType(c.window, c.classId) == 9) {
    SetNull(c.value);
    return 1;
  }
  return Dom_WrapNode(c.context, c.window, c.tree->root, c.value);
}

// A collection-valued property: the owner's collection for the row, made once.
int32_t Collection(const Call& c, const HostPropertyEntry* entry) {
  const struct {
    const char* row;
    int32_t elementId;
  } tags[] = {{"forms", ELEMENT_FORM}, {"images", ELEMENT_IMG}, {"links", ELEMENT_LINK}, {"embeds", DOM_ELEMENT_EMBED}};
  int32_t elementId = -1;
  for (const auto& t : tags)
    if (strcmp(t.row, entry->name) == 0) elementId = t.elementId;
  const HostClassId classId = strcmp(entry->name, "childNodes") == 0 ? HOST_CLASS_NodeList : HOST_CLASS_HTMLCollection;
  return Host_GetRowCollection(c.context, c.window, c.node, entry->name, elementId, classId, c.value) ? 1 : 0;
}

// The character count of a text in the document's charset; the number of items of a collection;
// the number of a form's controls.
int32_t Length(const Call& c, JsObjectHandle object) {
  if (!c.reading) {
    // options.length = n edits the select's options; other lengths cannot be written.
    const DomCollection* collection =
        c.classId == HOST_CLASS_HTMLOptionsCollection ? Dom_GetCollection(c.context->runtime, object) : nullptr;
    return collection ? Dom_WriteOptionsLength(c.context, c.window, collection->owner, c.value) : 0;
  }
  if (DomCollection* collection = Dom_GetCollection(c.context->runtime, object)) {
    // An attributes map counts its element's attributes.
    if (strcmp(collection->sourceRow, "attributes") == 0) {
      Js_SetInt(c.value, c.tree ? Doc_CountAttrs(c.tree, collection->owner) : 0);
      return 1;
    }
    int32_t count = 0;
    Dom_CollItem(c.window, collection, DOM_ITEM_LENGTH, &count, nullptr, 0);
    if (count < 0) {
      Js_SetErrorState(c.context);
      return 0;
    }
    Js_SetInt(c.value, count);
    return 1;
  }
  if (c.classId == HOST_CLASS_HTMLFormElement) {
    JsValue elements;
    const JsObjectHandle list =
        Host_GetRowCollection(c.context, c.window, c.node, "elements", -1, HOST_CLASS_HTMLCollection, &elements);
    if (!list) return 0;
    return Length(Call{c.context, c.window, c.tree, 0, HOST_CLASS_HTMLCollection, c.value, 1}, list);
  }
  const DocTextPayload* text = Doc_TextPayload(c.tree, c.node);
  if (!text) return 0;
  const int32_t charset = StoredCharset(c);
  const char* pool = static_cast<const char*>(Mem_Lock(c.tree->text.block));
  const int32_t count = Cs_CountChars(reinterpret_cast<const uint8_t*>(pool + text->textOffset),
                                      static_cast<int32_t>(text->textLength),
                                      static_cast<CharsetId>(charset >= 0 ? charset : CHARSET_UTF_8));
  Mem_Unlock(c.tree->text.block);
  Js_SetInt(c.value, count);
  return 1;
}

int32_t Domain(const Call& c) {
  if (c.reading) return Host_GetDomain(c.context, c.window, c.value) == 0 ? 1 : (Js_SetErrorState(c.context), 0);
  JsString text = Js_ToStringHandle(c.value);
  if (!text) {
    Js_SetErrorState(c.context);
    return 0;
  }
  Mem_Lock(text);
  const int32_t r = Host_SetDomain(c.context, c.window, reinterpret_cast<const char*>(Js_GetStringChars(text)),
                                   Js_GetStringLength(text));
  Mem_Unlock(text);
  Js_AddStringRef(text, -1);
  if (r != 0) Js_ThrowErrorMsg(c.context, JS_ERROR_GENERIC, "document.domain cannot be set to this value", 0);
  return 1;
}

int32_t CharacterSet(const Call& c) {
  const int32_t charset = DocumentCharset(c);
  const char* name = charset >= 0 ? Cs_RowName(Cs_Row(static_cast<CharsetId>(charset))) : "ISO-8859-1";
  return SetText(c.context, c.value, name, static_cast<int32_t>(strlen(name)));
}

int32_t Body(const Call& c) {
  if (!c.reading) return 0;
  const ArenaHandle body = Doc_FindBody(c.tree);
  return body ? Dom_WrapNode(c.context, c.window, body, c.value) : 0;
}

int32_t DocumentElement(const Call& c) {
  ArenaHandle element = 0;
  if (c.classId == HOST_CLASS_HTMLDocument) {
    element = Doc_FindHtmlElement(c.tree);
  } else {
    for (ArenaHandle n = Doc_FirstChildBeforeMark(c.tree, c.tree->root); n && !element;
         n = Doc_NextSiblingBeforeMark(c.tree, n))
      if (Doc_ElementPayload(c.tree, n)) element = n;
  }
  if (!element) {
    SetNull(c.value);
    return 1;
  }
  return Dom_WrapNode(c.context, c.window, element, c.value);
}

// A text attribute of an HTML element: its value, empty text when absent; a write stores the
// value's text.
int32_t TextAttribute(const Call& c, const char* name) {
  return Dom_ReflectString(c.context, c.window, c.node, name, c.value, c.reading) == 0 ? 1 : 0;
}

// The body's colour attributes on the document, declined without a body: the link colours as
// written, bgColor and fgColor as colours.
int32_t BodyAttribute(const Call& c, const char* property) {
  const ArenaHandle body = Doc_FindBody(c.tree);
  if (!body) return 0;
  const struct {
    const char* property;
    const char* attribute;
    bool colour;
  } rows[] = {{"alinkColor", "alink", false}, {"linkColor", "link", false}, {"vlinkColor", "vlink", false},
              {"bgColor", "bgcolor", true},   {"fgColor", "text", true}};
  for (const auto& r : rows) {
    if (strcmp(r.property, property) != 0) continue;
    const int32_t result = r.colour ? Dom_ReflectColor(c.context, c.window, body, r.attribute, c.value, c.reading)
                                    : Dom_ReflectString(c.context, c.window, body, r.attribute, c.value, c.reading);
    return result == 0 ? 1 : 0;
  }
  return 0;
}

// The node's serialised markup or text as a string value (flags as Ser_SerializeNode's); yields
// while the parser is still changing the node.
int32_t Serialized(const Call& c, int32_t flags) {
  if (c.window->documentRecord && Doc_IsRelatedToMarkedEx(c.window->documentRecord, c.node)) {
    Js_RequestYield(c.context);
    return 0;
  }
  if (c.window->flags & SCRIPT_WINDOW_XML_DOCUMENT) flags |= SER_SELF_CLOSE;
  MemHandle text = nullptr;
  if (Ser_SerializeNode(c.tree, c.node, c.node, flags, &text) != 0 || !text) {
    Js_SetErrorState(c.context);
    return 0;
  }
  const int32_t length = Str_HandleLength(text);
  JsString s = Js_NewString(nullptr, length);
  if (s) memcpy(Js_GetStringChars(s), text->block, static_cast<size_t>(length));
  Mem_FreeHandle(text);
  if (!s) {
    Js_SetErrorState(c.context);
    return 0;
  }
  Js_SetStringValue(c.value, s);
  return 1;
}

// The value's text copied out of the string (the document's edits allocate and strings move):
// the caller frees it with Mem_Free. Null with the error state when memory ran out.
char* ValueText(const Call& c, int32_t* length) {
  JsString s = Js_ToStringHandle(c.value);
  if (!s) {
    Js_SetErrorState(c.context);
    return nullptr;
  }
  *length = Js_GetStringLength(s);
  char* copy = static_cast<char*>(Mem_Alloc(*length + 1));
  if (copy) memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(*length));
  Js_AddStringRef(s, -1);
  if (!copy) Js_SetErrorState(c.context);
  return copy;
}

// The end of a markup or text write: 1 taken (done, or the exception or error state it asks for);
// JS_PUT_PENDING while the document is busy with another edit or markup write: the engine suspends
// the script and asks for the same write again at its next resumption.
int32_t MarkupWritten(const Call& c, int32_t status, ArenaHandle changed) {
  switch (status) {
    case 0:
      Host_NotifyTreeChanged(c.window, changed, 0);
      break;
    case -2:
    case -3:
      return JS_PUT_PENDING;
    case -8:
      Dom_ThrowDomException(c.context, DOM_HIERARCHY_REQUEST_ERR);
      break;
    case -1:
    case -10:
      // The document takes no such edit: nothing changes.
      break;
    default:
      Js_SetErrorState(c.context);
      break;
  }
  return 1;
}

// The element's children (inner) or the element itself (outer) replaced by one text node of the
// value (none for an empty text).
int32_t WriteText(const Call& c, bool outer) {
  DocumentRecord* record = c.window->documentRecord;
  if (!record || !Doc_ElementPayload(c.tree, c.node)) return 0;
  int32_t length = 0;
  char* copy = ValueText(c, &length);
  if (!copy) return 1;
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, c.context);
  const ArenaHandle parent = Tree_GetNode(c.tree, c.node)->parent;
  if (outer && !parent) {
    Mem_Free(copy);
    return MarkupWritten(c, -8, 0);
  }
  // An inner write is two edits, the children's removal and the text's insert. While the removal
  // waits in the document's queue the insert is refused as busy, and the write, asked again, finds
  // the children still there and is refused again until they have gone; then the text goes in.
  int32_t status = 0;
  const ArenaHandle first = outer ? 0 : Tree_GetNode(c.tree, c.node)->firstChild;
  if (first) status = Doc_RemoveNodes(record, c.node, first, Tree_LastChild(c.tree, c.node), &initiator);
  ArenaHandle text = 0;
  if (status == 0 && length > 0) {
    text = Doc_CreateHeldNode(record, copy, length, TEXT_POOL_PRE);
    if (!text) status = -6;
  }
  Mem_Free(copy);
  if (status == 0) {
    if (outer) {
      status = text ? Doc_ReplaceNodes(record, parent, text, text, c.node, &initiator)
                    : Doc_RemoveNodes(record, parent, c.node, c.node, &initiator);
    } else if (text) {
      status = Doc_InsertNodes(record, c.node, 0, text, text, &initiator);
    }
    // A text the document did not take is not left behind (a write asked again makes its own).
    if (status != 0 && text) Doc_RemoveNode(c.tree, text);
  }
  return MarkupWritten(c, status, outer ? parent : c.node);
}

// The element's children (inner) or the element itself (outer) replaced by the value parsed as
// markup in the element's context (the document's markup setter, the running script the
// initiator; the parse may go on in later steps).
int32_t WriteMarkup(const Call& c, bool outer) {
  DocumentRecord* record = c.window->documentRecord;
  if (!record || !Doc_ElementPayload(c.tree, c.node)) return 0;
  if (outer && !Tree_GetNode(c.tree, c.node)->parent) return MarkupWritten(c, -8, 0);
  int32_t length = 0;
  char* copy = ValueText(c, &length);
  if (!copy) return 1;
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, c.context);
  const ArenaHandle parent = Tree_GetNode(c.tree, c.node)->parent;
  int32_t status = 0;
  if (outer) {
    // The element is replaced by the parsed markup in one edit (as two, the element's removal
    // would wait behind the markup's insert, and a write asked again would insert it twice).
    status = length > 0 ? Doc_SetNodeMarkup(record, c.node, copy, length, DOC_POS_REPLACE, 0, 0, &initiator)
                        : Doc_RemoveNodes(record, parent, c.node, c.node, &initiator);
  } else {
    // The children leave, then the markup is parsed in as the element's content.
    const ArenaHandle first = Tree_GetNode(c.tree, c.node)->firstChild;
    if (first) status = Doc_RemoveNodes(record, c.node, first, Tree_LastChild(c.tree, c.node), &initiator);
    if (status == 0 && length > 0)
      status = Doc_SetNodeMarkup(record, c.node, copy, length, DOC_POS_LAST_CHILD, 0, 0, &initiator);
  }
  Mem_Free(copy);
  return MarkupWritten(c, status, outer ? parent : c.node);
}

// innerHTML, outerHTML, innerText and outerText: reads serialise, writes replace the children or
// the element by parsed markup (HTML forms) or by the plain text (Text forms).
int32_t Markup(const Call& c, const char* property) {
  const bool outer = property[0] == 'o';
  const bool text = strstr(property, "Text") != nullptr;
  if (!c.reading) return text ? WriteText(c, outer) : WriteMarkup(c, outer);
  return Serialized(c, (outer ? SER_OUTER : 0) | (text ? SER_TEXT_ONLY | SER_RAW_TEXT : 0));
}

// textContent: the text of an element's subtree (a write replaces the children by the text);
// text-like nodes as nodeValue; others null.
int32_t TextContent(const Call& c) {
  if (Doc_ElementPayload(c.tree, c.node)) return c.reading ? Serialized(c, SER_TEXT_ONLY | SER_RAW_TEXT) : WriteText(c, false);
  return NodeValue(c);
}

int32_t Title(const Call& c) {
  if (c.classId != HOST_CLASS_HTMLDocument) return TextAttribute(c, "title");
  // A write is always taken here: an error is raised on the context, never left as an expando; a
  // busy document has the write asked again.
  const int32_t status = Dom_FrameTitle(c.window, c.context, c.window->frame, c.value, c.reading);
  if (!c.reading && status == -2) return JS_PUT_PENDING;
  return status == 0 || !c.reading ? 1 : 0;
}

// document.URL: the address of the document's load and the load's fragment; empty without a load.
int32_t DocumentUrl(const Call& c) {
  if (!c.reading) return 0;
  const LoadHandle* load = c.window->documentRecord ? c.window->documentRecord->request : nullptr;
  const Atom url = load && load->entry ? load->entry->url : nullptr;
  if (!url) return SetText(c.context, c.value, "", 0);
  const int32_t fragmentLength = load->fragment ? Str_HandleLength(load->fragment) : 0;
  JsString s = Js_NewString(nullptr, Atom_Length(url) + fragmentLength);
  if (!s) {
    Js_SetErrorState(c.context);
    return 0;
  }
  char* chars = reinterpret_cast<char*>(Js_GetStringChars(s));
  memcpy(chars, Atom_Text(url), static_cast<size_t>(Atom_Length(url)));
  if (fragmentLength) memcpy(chars + Atom_Length(url), load->fragment->block, static_cast<size_t>(fragmentLength));
  Js_SetStringValue(c.value, s);
  return 1;
}

// An element's style and current style and a document's style sheet list; a write declines (the
// value stays on the wrapper).
int32_t StyleObject(const Call& c, JsObjectHandle object, const HostPropertyEntry* entry) {
  if (!c.reading) return 0;
  if (entry->length == 11) return Dom_GetStyleSheetList(c.context, c.window, object, c.value);
  const HostClassId styleClass = entry->length == 5 ? HOST_CLASS_CSS2Properties : HOST_CLASS_CurrentStyle;
  return Dom_GetElementStyleObject(c.context, c.window, object, styleClass, c.value);
}

// ---- Document state ----

// A copy of a handle's text as a string value.
int32_t SetHandleValue(JsContext* context, JsValue* out, MemHandle text) {
  const int32_t length = text ? Str_HandleLength(text) : 0;
  JsString s = Js_NewString(nullptr, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) memcpy(Js_GetStringChars(s), text->block, static_cast<size_t>(length));
  Js_SetStringValue(out, s);
  return 1;
}

int32_t SetAtomValue(JsContext* context, JsValue* out, Atom atom) {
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

const LoadHandle* DocumentLoad(const Call& c) {
  return c.window->documentRecord ? c.window->documentRecord->request : nullptr;
}

int32_t Referrer(const Call& c) {
  if (!c.reading) return 0;
  const LoadHandle* load = DocumentLoad(c);
  ScriptHost* host = c.window->host;
  FrameRecord* frame = c.window->frame;
  if (host->hooks.referrer && frame) {
    Atom text = nullptr;
    const int32_t r = host->hooks.referrer(host->browser, frame, &text);
    if (r == -2) return 0;
    if (r == -5) return SetText(c.context, c.value, "", 0);
    if (r < 0) {
      Js_SetTag(c.value, JS_TAG_UNDEFINED);
      return 1;
    }
    if (text) {
      const int32_t ok = SetAtomValue(c.context, c.value, text);
      Atom_Release(text);
      return ok;
    }
  }
  return SetAtomValue(c.context, c.value, load ? load->referrer : nullptr);
}

int32_t LastModified(const Call& c) {
  if (!c.reading) return 0;
  const LoadHandle* load = DocumentLoad(c);
  LoadEntry* entry = load ? load->entry : nullptr;
  if (!entry) return 0;
  LoadSpan span{};
  const LoadResponse* response = entry->response;
  if (response && response->headerText && Req_FindResponseHeader(entry, "Last-Modified", 13, &span)) {
    JsString s = Js_NewString(nullptr, span.length);
    if (!s) {
      Js_SetErrorState(c.context);
      return 0;
    }
    memcpy(Js_GetStringChars(s), static_cast<const char*>(response->headerText->block) + span.offset,
           static_cast<size_t>(span.length));
    Js_SetStringValue(c.value, s);
    return 1;
  }
  // Else the load's modification time in local time.
  TimeStamp stamp = response ? Req_GetModifiedTime(response) : TimeStamp{};
  TimeFields fields{};
  Time_SplitLocal(&stamp, &fields);
  char text[96];
  const int32_t length = Time_Format(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &fields);
  return SetText(c.context, c.value, text, length > 0 ? length : 0);
}

// document.cookie: the Cookie header the browser would send for the document's address, without
// the cookies marked HttpOnly; a write stores the cleaned text as one Set-Cookie text.
int32_t Cookie(const Call& c) {
  ScriptHost* host = c.window->host;
  FrameRecord* frame = c.window->frame;
  const Atom url = Win_LocationUrl(c.window);
  BrowserInstance* browser = host->browser;
  if (c.reading) {
    if (host->hooks.cookie && frame) {
      MemHandle text = nullptr;
      const int32_t r = host->hooks.cookie(browser, frame, url, &text);
      if (r == -2) {
        Js_RequestYield(c.context);
        return 0;
      }
      const int32_t ok = SetHandleValue(c.context, c.value, r == 0 ? text : nullptr);
      if (text) Mem_FreeHandle(text);
      return ok;
    }
    if (!browser || !url || !(host->flags & HOST_FLAG_COOKIES_ENABLED)) return SetText(c.context, c.value, "", 0);
    MemHandle header = Http_GetCookieHeader(&browser->fetchGlue.client, url,
                                            (Url_IsHttps(url) ? COOKIE_HEADER_SECURE : 0) | COOKIE_HEADER_FOR_SCRIPT);
    const int32_t ok = SetHandleValue(c.context, c.value, header);
    if (header) Mem_FreeHandle(header);
    return ok;
  }
  if (!browser || !url || !(host->flags & HOST_FLAG_COOKIES_ENABLED)) return 1;
  JsString s = Js_ToStringHandle(c.value);
  if (!s) {
    Js_SetErrorState(c.context);
    return 0;
  }
  const int32_t length = Js_GetStringLength(s);
  char* text = static_cast<char*>(Mem_Alloc(length + 1));
  if (!text) {
    Js_AddStringRef(s, -1);
    Js_SetErrorState(c.context);
    return 0;
  }
  // Each part up to a ";" is cut at its first line break (a ";" put back); the last part stays whole.
  const char* chars = reinterpret_cast<const char*>(Js_LockStringChars(s));
  int32_t out = 0;
  bool cut = false;
  for (int32_t i = 0; i < length; i++) {
    const char ch = chars[i];
    const bool last = memchr(chars + i, ';', static_cast<size_t>(length - i)) == nullptr;
    if (ch == ';') {
      text[out++] = ';';
      cut = false;
      continue;
    }
    if ((ch == '\r' || ch == '\n') && !last) cut = true;
    if (!cut) text[out++] = ch;
  }
  Js_UnlockStringChars(s);
  Js_AddStringRef(s, -1);
  text[out] = 0;
  // A script cannot make a cookie that scripts are not to see.
  bool httpOnly = false;
  for (int32_t i = 0; i + 8 <= out && !httpOnly; i++) {
    if (Str_EqualNoCase(text + i, 8, "httponly", 8)) httpOnly = true;
  }
  if (!httpOnly) Http_SetCookie(&browser->fetchGlue.client, url, text, out);
  Mem_Free(text);
  return 1;
}

int32_t CompatMode(const Call& c) {
  if (!c.reading) return 0;
  const bool quirks = (c.tree->flags & DOC_TREE_PARSE_FLAG_B) != 0;
  return quirks ? SetText(c.context, c.value, "BackCompat", 10) : SetText(c.context, c.value, "CSS1Compat", 10);
}

int32_t ActiveElement(const Call& c) {
  if (!c.reading) return 0;
  FrameRecord* frame = c.window->frame;
  const ArenaHandle focused =
      frame && frame->focusedNode ? static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(frame->focusedNode)) : 0;
  ArenaHandle element = 0;
  if (focused && c.window->documentRecord && Doc_IsInDocument(c.window->documentRecord, focused) &&
      Doc_ElementPayload(c.tree, focused))
    element = focused;
  if (!element && c.classId == HOST_CLASS_HTMLDocument) element = Doc_FindBody(c.tree);
  if (!element && c.classId == HOST_CLASS_HTMLDocument) element = Doc_FindHtmlElement(c.tree);
  for (ArenaHandle n = element ? 0 : Doc_FirstChildBeforeMark(c.tree, c.tree->root); n && !element;
       n = Doc_NextSiblingBeforeMark(c.tree, n))
    if (Doc_ElementPayload(c.tree, n)) element = n;
  if (!element) {
    SetNull(c.value);
    return 1;
  }
  return Dom_WrapNode(c.context, c.window, element, c.value);
}

int32_t DocumentState(const Call& c, JsObjectHandle object, const HostPropertyEntry* entry) {
  const char* name = entry->name;
  if (strcmp(name, "referrer") == 0) return Referrer(c);
  if (strcmp(name, "lastModified") == 0) return LastModified(c);
  if (strcmp(name, "cookie") == 0) return Cookie(c);
  if (strcmp(name, "compatMode") == 0) return CompatMode(c);
  if (strcmp(name, "activeElement") == 0) return ActiveElement(c);
  if (strcmp(name, "implementation") == 0) {
    if (!c.reading) return 0;
    return Host_GetSubObject(c.context, c.window, HOST_CLASS_DOMImplementation, c.value) ? 1 : 0;
  }
  if (strcmp(name, "location") == 0) {
    // The window's location; a write navigates the document's window.
    const JsObjectHandle global = c.window->environment ? static_cast<JsObjectHandle>(c.window->environment->globalObject) : 0;
    if (!global) return 0;
    return Win_LocationProperty(c.context, c.window, global, HOST_CLASS_WINDOW, entry, c.value, c.reading);
  }
  (void)object;
  return 0;
}

// ---- Element geometry ----

// The geometry read that waits for layout: its element and how many times in a row it has
// yielded. A read that layout does not serve within GEOMETRY_WAIT_LIMIT steps takes what layout
// holds, so that a frame whose layout cannot go on never holds its script for good.
struct GeometryWait {
  ScriptWindow* window;
  ArenaHandle element;
  int32_t yields;
};
GeometryWait g_geometryWait{};
constexpr int32_t GEOMETRY_WAIT_LIMIT = 256;

int32_t Dom_GetElementGeometry(const Call& c, const HostPropertyEntry* entry) {
  const char* name = entry->name;
  if (!Doc_ElementPayload(c.tree, c.node)) return 0;
  // A read before layout has placed the box asks the frame for a layout and runs again once a
  // later step has done it.
  if (c.reading) {
    GeometryWait& wait = g_geometryWait;
    if (wait.window != c.window || wait.element != c.node) wait = GeometryWait{c.window, c.node, 0};
    if (wait.yields < GEOMETRY_WAIT_LIMIT && Dom_GeometryPending(c.window, c.node)) {
      wait.yields++;
      c.window->frame->presentation.frameFlags |= HDOC_FRAME_LAYOUT_ASKED;
      Js_RequestYield(c.context);
      return 0;
    }
    wait = GeometryWait{};
  }
  const bool hasBox = Dom_HasGeometry(c.window, c.node) != 0;
  if (strcmp(name, "offsetParent") == 0) {
    if (!c.reading) return 0;
    const ArenaHandle parent = hasBox ? Dom_OffsetParent(c.window, c.node) : 0;
    if (!parent) {
      SetNull(c.value);
      return 1;
    }
    return Dom_WrapNode(c.context, c.window, parent, c.value);
  }
  const bool scroll = strncmp(name, "scroll", 6) == 0;
  if (!c.reading) {
    // scrollLeft and scrollTop of the element that stands for the view scroll the window, of a
    // scrolling element its box; other writes change nothing.
    if (!scroll || (strcmp(name, "scrollLeft") != 0 && strcmp(name, "scrollTop") != 0)) return 0;
    FrameRecord* frame = c.window->frame;
    JsValue number;
    Js_ToNumber(c.value, c.context->environment, &number);
    const int32_t v = Js_IsPlainNumber(number) ? static_cast<int32_t>(Js_PlainNumberDouble(number)) : 0;
    const bool left = name[6] == 'L';
    if (frame && Dom_StandsForView(c.window, c.node)) {
      const JsObjectHandle global = static_cast<JsObjectHandle>(c.window->environment->globalObject);
      Host_ScrollView(c.context, global, left ? v : frame->view.scrollX, left ? frame->view.scrollY : v, 1);
    } else if (hasBox) {
      Dom_SetElementScroll(c.window, c.node, left ? 0 : 1, v);
    }
    return 1;
  }
  int32_t n = 0;
  if (hasBox) {
    Rect g{};
    if (strncmp(name, "offset", 6) == 0) {
      Dom_ElementGeometry(c.window, c.node, DOM_GEOMETRY_POSITION, &g);
      if (strcmp(name, "offsetLeft") == 0 || strcmp(name, "offsetTop") == 0) {
        // Positions count from the offset parent's padding box, unless that is the body or the
        // root, from the document.
        const ArenaHandle parent = Dom_OffsetParent(c.window, c.node);
        Rect p{};
        if (parent && parent != Doc_FindBody(c.tree) && parent != Doc_FindHtmlElement(c.tree))
          Dom_ElementGeometry(c.window, parent, DOM_GEOMETRY_POSITION | DOM_GEOMETRY_INNER, &p);
        n = name[6] == 'L' ? g.x - p.x : g.y - p.y;
      } else {
        n = name[6] == 'W' ? g.width : g.height;
      }
    } else if (strncmp(name, "client", 6) == 0) {
      Dom_ElementGeometry(c.window, c.node, DOM_GEOMETRY_INNER | DOM_GEOMETRY_VIEW, &g);
      n = strcmp(name, "clientLeft") == 0 ? g.x : strcmp(name, "clientTop") == 0 ? g.y
          : name[6] == 'W'                 ? g.width
                                           : g.height;
    } else {
      Dom_ElementGeometry(c.window, c.node, DOM_GEOMETRY_SCROLL | DOM_GEOMETRY_VIEW, &g);
      n = strcmp(name, "scrollLeft") == 0 ? g.x : strcmp(name, "scrollTop") == 0 ? g.y
          : name[6] == 'W'                 ? g.width
                                           : g.height;
    }
  }
  Js_SetInt(c.value, n);
  return 1;
}

int32_t Dispatch(int32_t handler, const Call& c, JsObjectHandle object, const HostPropertyEntry* entry) {
  // The rows particular element classes share with nodes are theirs on those classes.
  const bool element = c.node && Host_IsInstanceOf(c.window->host, HOST_CLASS_HTMLElement, c.classId);
  if (handler == DOM_PROP_HTML ||
      (element && (handler == DOM_PROP_ATTR_VALUE || handler == DOM_PROP_BODY_COLOR ||
                   (handler == DOM_PROP_NODE_VALUE && strcmp(entry->name, "data") == 0) ||
                   (handler == DOM_PROP_LENGTH && c.classId == HOST_CLASS_HTMLSelectElement))))
    return handler == DOM_PROP_HTML && c.classId == HOST_CLASS_ProcessingInstruction
               ? (c.reading ? NodeName(c) : 0)
               : Dom_HtmlProperty(c.context, c.window, object, c.node, c.classId, entry->name, c.value, c.reading);
  switch (handler) {
    case DOM_PROP_NODE_TYPE: return NodeType(c);
    case DOM_PROP_NODE_NAME: return NodeName(c);
    case DOM_PROP_TAG_NAME: return TagName(c);
    case DOM_PROP_LOCAL_NAME: return LocalName(c);
    case DOM_PROP_NAMESPACE_URI: return NamespacePart(c, false);
    case DOM_PROP_PREFIX: return NamespacePart(c, true);
    case DOM_PROP_NODE_VALUE: return NodeValue(c);
    case DOM_PROP_PARENT: return Parent(c);
    case DOM_PROP_FIRST_CHILD: return Child(c, true);
    case DOM_PROP_LAST_CHILD: return Child(c, false);
    case DOM_PROP_NEXT_SIBLING: return Sibling(c, true);
    case DOM_PROP_PREVIOUS_SIBLING: return Sibling(c, false);
    case DOM_PROP_OWNER_DOCUMENT: return OwnerDocument(c);
    case DOM_PROP_LENGTH: return Length(c, object);
    case DOM_PROP_URL: return DocumentUrl(c);
    case DOM_PROP_COLLECTION: return Collection(c, entry);
    case DOM_PROP_BODY_TEXT:
    case DOM_PROP_BODY_COLOR: return BodyAttribute(c, entry->name);
    case DOM_PROP_MARKUP: return Markup(c, entry->name);
    case DOM_PROP_TEXT_CONTENT: return TextContent(c);
    case DOM_PROP_ATTRIBUTES:
      // Elements only.
      if (ClassNodeType(c.window, c.classId) != 1) {
        SetNull(c.value);
        return 1;
      }
      return Host_GetAttributesMap(c.context, c.window, c.node, c.classId, c.value) ? 1 : 0;
    case DOM_PROP_NAME:
      // DocumentType names come with their nodes.
      return Host_IsInstanceOf(c.window->host, HOST_CLASS_HTMLElement, c.classId) ? TextAttribute(c, "name") : 0;
    case DOM_PROP_DOMAIN: return Domain(c);
    case DOM_PROP_TITLE: return Title(c);
    case DOM_PROP_CHARACTER_SET: return CharacterSet(c);
    case DOM_PROP_BODY: return Body(c);
    case DOM_PROP_DOCUMENT_ELEMENT: return DocumentElement(c);
    case DOM_PROP_ATTR_ID: return TextAttribute(c, "id");
    case DOM_PROP_ATTR_CLASS: return TextAttribute(c, "class");
    case DOM_PROP_ATTR_LANG: return TextAttribute(c, "lang");
    case DOM_PROP_ATTR_DIR: return TextAttribute(c, "dir");
    case DOM_PROP_STYLE_OBJECT: return StyleObject(c, object, entry);
    case DOM_PROP_DOCUMENT_STATE: return DocumentState(c, object, entry);
    case DOM_PROP_GEOMETRY: return Dom_GetElementGeometry(c, entry);
    default: return 0;
  }
}

// The one handler behind every row: the row's handler kind picks the family. Objects of a window
// without a document, and node rows of objects that stand for no node, decline.
int32_t RowHandler(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                   const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  const int32_t index = static_cast<int32_t>(entry - Dom_PropertyEntries());
  if (index < 0 || index >= kDomPropertiesRowCount) return 0;
  const int32_t handler = kDomPropertiesRows[index].handler;
  // Rows writable on some objects only: an HTML element's name (an Attr's or a doctype's is
  // fixed), the length of a select and of its options (other lengths are counts).
  if (reading == HOST_PROPERTY_QUERY) {
    if (handler == DOM_PROP_NAME) return Host_IsInstanceOf(window->host, HOST_CLASS_HTMLElement, classId);
    if (handler == DOM_PROP_LENGTH)
      return classId == HOST_CLASS_HTMLOptionsCollection || classId == HOST_CLASS_HTMLSelectElement ? 1 : 0;
    return 1;
  }
  DocTree* tree = window->document;
  // Attr objects stand for an attribute, not a node of the tree.
  if (classId == HOST_CLASS_Attr && handler != DOM_PROP_NODE_TYPE)
    return Dom_AttrProperty(context, window, object, handler, value, reading);
  const ArenaHandle node = Dom_ObjectNode(context->runtime, object);
  // Collections stand for no node of their own.
  const bool nodeless = handler == DOM_PROP_NODE_TYPE || handler == DOM_PROP_DOMAIN ||
                        ((handler == DOM_PROP_LENGTH || handler == DOM_PROP_HTML) &&
                         Dom_GetCollection(context->runtime, object)) ||
                        // A canvas's context object stands for its element's context.
                        (handler == DOM_PROP_HTML && classId == HOST_CLASS_CanvasRenderingContext2D);
  if (!nodeless && (!tree || !node)) return 0;
  return Dispatch(handler, Call{context, window, tree, node, classId, value, reading}, object, entry);
}

}  // namespace

namespace {

struct TitleSearch {
  ScriptWindow* window;
};

// The first HTML title element in document order.
int32_t MatchTitle(ArenaHandle node, int32_t, void*, void* context) {
  const TitleSearch* search = static_cast<const TitleSearch*>(context);
  DocTree* tree = search->window->document;
  if (Doc_NodeElementId(tree, node) < 0) return 0;
  char name[8];
  const int32_t n = Dom_QualifiedName(search->window, node, 0, name, sizeof name);
  return n == 5 && Str_EqualCStrNoCase(name, n, "title") ? 1 : 0;
}

ArenaHandle FindTitleElement(ScriptWindow* window) {
  DocTree* tree = window->document;
  if (!tree || !tree->root) return 0;
  TitleSearch search{window};
  ArenaHandle found = 0;
  return Tree_Visit(tree, TREE_VISIT_ENTERING, tree->root, MatchTitle, &search, &found) ? found : 0;
}

// The title element's text: its text children joined, white space runs made one blank, none at
// either end.
int32_t ReadTitleText(JsContext* context, DocTree* tree, ArenaHandle title, JsValue* value) {
  int32_t room = 0;
  for (ArenaHandle n = title ? Tree_GetNode(tree, title)->firstChild : 0; n; n = Tree_GetNode(tree, n)->nextSibling)
    if (const DocTextPayload* text = Doc_TextPayload(tree, n)) room += static_cast<int32_t>(text->textLength);
  JsString s = Js_NewString(nullptr, room);
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  char* out = reinterpret_cast<char*>(Js_GetStringChars(s));
  int32_t length = 0;
  bool blank = false;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  for (ArenaHandle n = title ? Tree_GetNode(tree, title)->firstChild : 0; n; n = Tree_GetNode(tree, n)->nextSibling) {
    const DocTextPayload* text = Doc_TextPayload(tree, n);
    if (!text) continue;
    for (uint32_t i = 0; i < text->textLength; i++) {
      const char c = pool[text->textOffset + i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        blank = length > 0;
        continue;
      }
      if (blank) out[length++] = ' ';
      blank = false;
      out[length++] = c;
    }
  }
  Mem_Unlock(tree->text.block);
  Js_SetStringLength(s, length);
  Js_SetStringValue(value, s);
  return 0;
}

// Makes the title element hold only a text of these bytes: the one text child takes them, else the
// children go and a new text node comes in. The document's status: 0, -2/-3 busy, or a refusal.
int32_t WriteTitleText(ScriptWindow* window, JsContext* context, ArenaHandle title, const char* bytes, int32_t length) {
  DocumentRecord* record = window->documentRecord;
  DocTree* tree = window->document;
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  const ArenaHandle first = Tree_GetNode(tree, title)->firstChild;
  const ArenaHandle last = first ? Tree_LastChild(tree, title) : 0;
  if (first && first == last && Doc_TextPayload(tree, first))
    return Doc_SetCharacterData(record, first, bytes, length, &initiator);
  // The removal waits in the document's queue and the insert is refused as busy until it has run:
  // the write, asked again, goes on from what the title holds then.
  if (first) {
    const int32_t removed = Doc_RemoveNodes(record, title, first, last, &initiator);
    if (removed != 0) return removed;
  }
  if (length == 0) return 0;
  const ArenaHandle text = Doc_CreateHeldNode(record, bytes, length, TEXT_POOL_PRE);
  if (!text) return -6;
  const int32_t status = Doc_InsertNodes(record, title, 0, text, text, &initiator);
  if (status != 0) Doc_RemoveNode(tree, text);
  return status;
}

}  // namespace

namespace {

// A title write: the title element (made at the end of head when there is none and makeInHead)
// takes the value's text; the frame's caption follows when a frame is given.
int32_t WriteTitle(ScriptWindow* window, JsContext* context, FrameRecord* frame, ArenaHandle title,
                   const JsValue* value, bool makeInHead) {
  DocTree* tree = window->document;
  JsString text = Js_ToStringHandle(value);
  if (!text) {
    Js_SetErrorState(context);
    return -6;
  }
  // The text is copied out first: the document's edits allocate and the string may move.
  const int32_t length = Js_GetStringLength(text);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy) memcpy(copy, Js_GetStringChars(text), static_cast<size_t>(length));
  Js_AddStringRef(text, -1);
  if (!copy) {
    Js_SetErrorState(context);
    return -6;
  }
  int32_t status = 0;
  ArenaHandle target = title;
  if (!target && makeInHead && window->documentRecord && !(window->flags & SCRIPT_WINDOW_XML_DOCUMENT)) {
    if (const ArenaHandle head = Doc_FindHead(tree)) {
      InitiatorInfo initiator{};
      initiator.cause = 1;
      Host_SetInitiatorContext(&initiator, context);
      status = Doc_CreateElement(window->documentRecord, "title", 5, 0, &target);
      if (status == 0) status = Doc_InsertNodes(window->documentRecord, head, 0, target, target, &initiator);
      // A title the document did not take is not left behind: a write asked again makes its own.
      if (status != 0 && target) {
        Doc_RemoveNode(tree, target);
        target = 0;
      }
    }
  }
  if (status == 0 && target && window->documentRecord)
    status = WriteTitleText(window, context, target, copy, length);
  if (status == 0 && frame) {
    // The frame's caption follows the document's title.
    MemHandle caption = Str_NewHandle(copy, length, 0);
    if (caption) {
      Frm_SetCaptionText(frame, caption, 0);
      Mem_FreeHandle(caption);
    } else {
      status = -6;
    }
  }
  Mem_Free(copy);
  switch (status) {
    case 0:
      if (target) Host_NotifyTreeChanged(window, target, 0);
      return 0;
    case -2:
    case -3:
      // The document is busy with another edit or a markup write: the caller has the write asked
      // again later, nothing of it kept now but what the document has queued.
      return -2;
    case -6:
      Js_SetErrorState(context);
      return -6;
    default:
      // A document that takes no such edit keeps its title.
      return 0;
  }
}

}  // namespace

int32_t Dom_FrameTitle(ScriptWindow* window, JsContext* context, FrameRecord* frame, JsValue* value, int32_t reading) {
  DocTree* tree = window ? window->document : nullptr;
  if (!tree) return -5;
  const ArenaHandle title = FindTitleElement(window);
  if (reading) return ReadTitleText(context, tree, title, value);
  return WriteTitle(window, context, frame, title, value, true);
}

int32_t Dom_TitleElementText(ScriptWindow* window, JsContext* context, ArenaHandle title, JsValue* value,
                             int32_t reading) {
  DocTree* tree = window ? window->document : nullptr;
  if (!tree || !title) return -5;
  if (reading) return ReadTitleText(context, tree, title, value);
  // The document's own title element speaks for the document: the caption follows it.
  const bool documentTitle = FindTitleElement(window) == title;
  return WriteTitle(window, context, documentTitle ? window->frame : nullptr, title, value, false);
}

const HostPropertyEntry* Dom_PropertyEntries() {
  static const struct Entries {
    char names[kDomPropertiesRowCount][32];
    HostPropertyEntry rows[kDomPropertiesRowCount];
  } entries = [] {
    Entries e{};
    for (int32_t i = 0; i < kDomPropertiesRowCount; i++) {
      const DomPropertyRow& row = kDomPropertiesRows[i];
      memcpy(e.names[i], kDomPropertiesPool + row.row.nameOffset, static_cast<size_t>(row.row.length));
      e.rows[i].name = e.names[i];
      e.rows[i].length = row.row.length;
      e.rows[i].handler = row.handler == DOM_PROP_NONE ? nullptr : RowHandler;
      e.rows[i].flags = row.flags & HOST_PROPERTY_ROW_FLAGS;
      memcpy(e.rows[i].classBits, row.classes.bits, sizeof row.classes.bits);
    }
    return e;
  }();
  return entries.rows;
}

ArenaHandle Dom_ObjectNode(JsRuntime* runtime, JsObjectHandle object) {
  intptr_t words[2];
  return Host_GetBindingWords(runtime, object, HOST_BIND_NODE, words) ? static_cast<ArenaHandle>(words[0]) : 0;
}

int32_t Dom_WrapNode(JsContext* context, ScriptWindow* window, ArenaHandle node, JsValue* out) {
  if (!node) {
    SetNull(out);
    return 1;
  }
  if (!Host_GetNodeObject(context, window, window->document, node, -1, out)) return 0;
  return 1;
}

int32_t Dom_QualifiedName(ScriptWindow* window, ArenaHandle element, int32_t upperCase, char* buffer, int32_t room) {
  DocTree* tree = window->document;
  const DocElementPayload* payload = tree ? Doc_ElementPayload(tree, element) : nullptr;
  if (!payload) return -1;
  NameRef name = payload->name;
  NameText text{};
  if (!Doc_GetRefName(&name, 1, &text)) return -1;
  int32_t n = 0;
  Atom prefix = nullptr, namespaceName = nullptr;
  if (payload->namespaceRecord) Doc_GetElementNamespace(tree, element, &namespaceName, &prefix);
  const int32_t prefixLength = prefix ? Atom_Length(prefix) : 0;
  if (prefixLength + 1 + text.length <= room) {
    if (prefixLength) {
      memcpy(buffer, Atom_Text(prefix), static_cast<size_t>(prefixLength));
      buffer[prefixLength] = ':';
      n = prefixLength + 1;
    }
    memcpy(buffer + n, text.bytes, static_cast<size_t>(text.length));
    n += text.length;
  } else {
    n = -1;
  }
  Doc_ReleaseRefName(&name, 1);
  if (n > 0 && upperCase && !(window->flags & SCRIPT_WINDOW_XML_DOCUMENT))
    for (int32_t i = 0; i < n; i++)
      if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 32);
  return n;
}
