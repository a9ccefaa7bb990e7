// The style objects of script, class group 2: an element's `style` (CSS2Properties), its computed
// counterpart (CurrentStyle), and the style-sheet objects (StyleSheetList, StyleSheet, MediaList,
// CSSStyleDeclaration), with the group's five methods and its one table of 136 property names.
//
// A style object is bound to its element (binding kind 5, the element's object as owner). A
// property of `style` reads and writes the element's inline style, its "style" attribute, through
// the style engine's inline-style cache; a property of `currentStyle` reads what layout used for
// the element's box. Script names map onto CSS property records and style ids by one constant
// table (single properties, shorthands composed from their sides, shorthands with a parser record
// only, and the unsupported speech names).
//
// Constant tables; one thread (the engine's).
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "dom/host_classes.h"

struct JsContext;

// The classes of group 2.
constexpr int32_t HOST_CLASS_GROUP_STYLE = 2;
constexpr int32_t DOM_STYLE_CLASS_COUNT = 6;
enum : HostClassId {
  HOST_CLASS_CSS2Properties = 0x200,
  HOST_CLASS_CurrentStyle = 0x201,
  HOST_CLASS_StyleSheetList = 0x202,
  HOST_CLASS_StyleSheet = 0x203,
  HOST_CLASS_MediaList = 0x204,
  HOST_CLASS_CSSStyleDeclaration = 0x205,
};
constexpr int32_t DOM_STYLE_METHOD_COUNT = 5;
constexpr int32_t DOM_STYLE_PROPERTY_COUNT = 136;

extern const HostClassRow DOM_STYLE_CLASS_ROWS[DOM_STYLE_CLASS_COUNT];
extern const char* const DOM_STYLE_CLASS_NAMES[DOM_STYLE_CLASS_COUNT];

// Fills the group-2 descriptor (the script host's start, after the window and DOM groups).
void Dom_InitStyleClassGroup(HostClassGroup* group);
// The lookups of the group, shaped as the DOM group's: with a name the exact, case-sensitive
// lookup, without one lengthOrIndex is a row index (methods 0-4, properties 0-135).
const void* Dom_LookupStyleMethod(const HostClassGroup* group, const char* name, int32_t lengthOrIndex,
                                  intptr_t* outInfo, const char** outName);
const void* Dom_LookupStyleProperty(const HostClassGroup* group, const char* name, int32_t lengthOrIndex,
                                    intptr_t* outHandler, const char** outName);
// The receiver check of the group's methods: 1 when the receiver is a live group-2 host object the
// calling window may call the method on; else 0 with TypeError or "operation is inhibited" thrown.
int32_t Dom_StylePropertyEntry(JsContext* context, JsObjectHandle receiver, intptr_t word1, intptr_t word2,
                               const HostMethodEntry* method);

// How a script style name maps onto the style engine.
enum : int32_t {
  DOM_STYLE_COMPOSED = -1,     // a shorthand read by composing its sides
  DOM_STYLE_RECORD_ONLY = -2,  // a parser record without a single style id
  DOM_STYLE_UNSUPPORTED = -3,  // no record (speech properties, cssText)
};
struct DomStyleMapping {
  int32_t record;  // CSS property record (CSS_REC_*), -1 when unsupported
  int32_t styleId; // StylePropId, or DOM_STYLE_COMPOSED / RECORD_ONLY / UNSUPPORTED
};
// The mapping of a property index of the table (0-135); unsupported for other indexes.
DomStyleMapping Dom_StyleMapping(int32_t propertyIndex);

// The element's style object of the class (HOST_CLASS_CSS2Properties for `style`,
// HOST_CLASS_CurrentStyle for `currentStyle`), made once per element and window and found again:
// 1 with *out, or 0 with the context's error state. elementObject is the element's node object.
int32_t Dom_GetElementStyleObject(JsContext* context, ScriptWindow* window, JsObjectHandle elementObject,
                                  HostClassId styleClass, JsValue* out);
// The document's StyleSheetList object: 1 with *out, or 0 with the context's error state.
int32_t Dom_GetStyleSheetList(JsContext* context, ScriptWindow* window, JsObjectHandle documentObject, JsValue* out);
// Frees the window's own style state (its teardown).
void Dom_FreeStyleWindowState(ScriptWindow* window);
