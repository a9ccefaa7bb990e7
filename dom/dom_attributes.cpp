// Reflected attributes and qualified names.
#include "dom/dom_attributes.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_record.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "script/js_error.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

bool Equals(const NameText& t, const char* text) {
  const size_t n = strlen(text);
  return static_cast<size_t>(t.length) == n && memcmp(t.bytes, text, n) == 0;
}

// The attribute's text as a pool range: 1 found, 0 absent.
int32_t FindAttr(DocTree* tree, ArenaHandle element, const char* name, uint32_t* offset, uint32_t* length) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->firstChunk) return 0;
  ArenaHandle chunk = 0;
  return Doc_FindAttrByName(tree, payload->firstChunk, name, static_cast<int32_t>(strlen(name)), offset, length,
                            &chunk) >= 0
             ? 1
             : 0;
}

// A copy of the attribute's text into buffer (room bytes, NUL-terminated, cut to fit): its length,
// or -1 when absent.
int32_t CopyAttr(DocTree* tree, ArenaHandle element, const char* name, char* buffer, int32_t room) {
  uint32_t offset = 0, length = 0;
  if (!FindAttr(tree, element, name, &offset, &length)) return -1;
  const int32_t n = static_cast<int32_t>(length) < room - 1 ? static_cast<int32_t>(length) : room - 1;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  memcpy(buffer, pool + offset, static_cast<size_t>(n));
  Mem_Unlock(tree->text.block);
  buffer[n] = 0;
  return n;
}

int32_t SetText(JsContext* context, JsValue* out, const char* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  Js_SetStringValue(out, s);
  return 0;
}

// Writes the attribute's text into the document (null text: removes it), the script the initiator.
int32_t Write(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name, const char* text,
              int32_t length) {
  if (!window->documentRecord) return -10;  // a window without its document record writes nothing
  InitiatorInfo initiator{};
  initiator.cause = 1;
  initiator.scriptContext = reinterpret_cast<intptr_t>(context);
  const NameText attr{name, static_cast<int32_t>(strlen(name))};
  const int32_t r = text ? Doc_SetAttribute(window->documentRecord, element, nullptr, nullptr, &attr, text, length,
                                            &initiator)
                         : Doc_RemoveAttribute(window->documentRecord, element, nullptr, &attr, &initiator);
  if (r == -6) Js_SetErrorState(context);
  // -10: the document keeps no such attribute (no observer takes attribute changes): not an error;
  // the caller declines, so the value stays on the wrapper until attribute nodes hold it.
  return r;
}

// Writes the value's text.
int32_t WriteValue(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name, const JsValue* value) {
  JsString text = Js_ToStringHandle(value);
  if (!text) {
    Js_SetErrorState(context);
    return -6;
  }
  // The text is copied out first: the document's write allocates and the string may move.
  const int32_t length = Js_GetStringLength(text);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) {
    Js_AddStringRef(text, -1);
    Js_SetErrorState(context);
    return -6;
  }
  memcpy(copy, Js_GetStringChars(text), static_cast<size_t>(length));
  Js_AddStringRef(text, -1);
  const int32_t r = Write(context, window, element, name, copy, length);
  Mem_Free(copy);
  return r;
}

}  // namespace

int32_t Dom_CheckQualifiedName(const NameText* namespaceName, const NameText* qualifiedName, NameText* prefix,
                               NameText* local) {
  const NameText none{"", 0};
  const NameText& ns = namespaceName ? *namespaceName : none;
  const char* bytes = qualifiedName->bytes;
  const int32_t length = qualifiedName->length;
  const char* colon = length > 0 ? static_cast<const char*>(memchr(bytes, ':', static_cast<size_t>(length))) : nullptr;
  NameText p{bytes, 0}, l{bytes, length};
  if (colon) {
    p.length = static_cast<int32_t>(colon - bytes);
    l = NameText{colon + 1, length - p.length - 1};
    if (p.length == 0 || l.length == 0 || memchr(l.bytes, ':', static_cast<size_t>(l.length))) return 0;
    if (ns.length == 0) return 0;
  }
  const bool xmlnsName = (p.length && Equals(p, "xmlns")) || (!p.length && Equals(l, "xmlns"));
  if (p.length && Equals(p, "xml") && !Equals(ns, DOM_XML_NAMESPACE)) return 0;
  if (xmlnsName && !Equals(ns, DOM_XMLNS_NAMESPACE)) return 0;
  if (!xmlnsName && Equals(ns, DOM_XMLNS_NAMESPACE)) return 0;
  if (prefix) *prefix = p;
  if (local) *local = l;
  return 1;
}

int32_t Dom_ReflectString(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                          JsValue* value, int32_t reading) {
  DocTree* tree = window->document;
  if (!reading) return WriteValue(context, window, element, name, value);
  uint32_t offset = 0, length = 0;
  if (!FindAttr(tree, element, name, &offset, &length)) return SetText(context, value, "", 0);
  JsString s = Js_NewString(nullptr, static_cast<int32_t>(length));
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  memcpy(Js_GetStringChars(s), pool + offset, length);
  Mem_Unlock(tree->text.block);
  Js_SetStringValue(value, s);
  return 0;
}

int32_t Dom_ReflectInt(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                       JsValue* value, int32_t reading) {
  if (!reading) return WriteValue(context, window, element, name, value);
  char text[64];
  const int32_t n = CopyAttr(window->document, element, name, text, sizeof text);
  // A decimal integer up to the first non-digit; absent reads as 0.
  int32_t i = 0, sign = 1, number = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
  if (i < n && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? -1 : 1;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; i++) {
    const int64_t next = static_cast<int64_t>(number) * 10 + (text[i] - '0');
    number = next > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(next);
  }
  Js_SetInt(value, sign * number);
  return 0;
}

int32_t Dom_ReflectBool(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                        JsValue* value, int32_t reading) {
  if (reading) {
    uint32_t offset = 0, length = 0;
    Js_SetBoolean(value, FindAttr(window->document, element, name, &offset, &length));
    return 0;
  }
  return Js_ToBoolean(value) ? Write(context, window, element, name, "", 0)
                             : Write(context, window, element, name, nullptr, 0);
}

int32_t Dom_ReflectColor(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                         JsValue* value, int32_t reading) {
  if (!reading) return WriteValue(context, window, element, name, value);
  char text[128];
  const int32_t n = CopyAttr(window->document, element, name, text, sizeof text);
  // An absent attribute, an empty one and what is no colour all read as black.
  const uint32_t argb = n > 0 ? Attr_ParseColor(text, n) : 0;
  static const char HEX[] = "0123456789abcdef";
  char out[7] = {'#'};
  for (int32_t k = 0; k < 3; k++) {
    const uint32_t component = (argb >> (16 - 8 * k)) & 0xff;
    out[1 + 2 * k] = HEX[component >> 4];
    out[2 + 2 * k] = HEX[component & 15];
  }
  return SetText(context, value, out, 7);
}
