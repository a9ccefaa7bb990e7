// Attributes as script sees them: reflected properties (text, integer, flag, colour) read from and
// written into the document through its edit operations, with the running script as initiator, and
// the qualified-name rules of the namespaced attribute and element methods.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"
#include "markup/tree/doc_types.h"

struct JsContext;

// The namespace names the rules reserve.
constexpr const char DOM_XML_NAMESPACE[] = "http://www.w3.org/XML/1998/namespace";
constexpr const char DOM_XMLNS_NAMESPACE[] = "http://www.w3.org/2000/xmlns/";

// 1 when the qualified name is valid with the namespace (null or empty: none); *prefix and *local
// get its parts (prefix length 0 without one). 0 when not.
int32_t Dom_CheckQualifiedName(const NameText* namespaceName, const NameText* qualifiedName, NameText* prefix,
                               NameText* local);

// Reflection of an element's attribute (name: its HTML name, ASCII case ignored). reading 1 fills
// value, 0 writes it (the value's text; flags: a true value stores the empty text, a false one
// removes the attribute). 0, -6 out of memory (error state), or the document's refusal.
int32_t Dom_ReflectString(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                          JsValue* value, int32_t reading);
int32_t Dom_ReflectInt(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                       JsValue* value, int32_t reading);
int32_t Dom_ReflectBool(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                        JsValue* value, int32_t reading);
// Reads "#" and six lower-case hexadecimal digits of the colour the text parses to (black when
// absent or no colour).
int32_t Dom_ReflectColor(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                         JsValue* value, int32_t reading);
