// Rows of the DOM class group's generated keyword tables (tools/keywords/dom_*.kw) and the class
// sets they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/text/keyword.h"
#include "markup/tree/host_class_id.h"

// A set of group-1 classes: bit i of word i / 32 for class index i.
struct DomClassSet {
  uint32_t bits[3];
};

constexpr DomClassSet Dom_ClassSetOf(std::initializer_list<int32_t> ranges) {
  // Pairs of first and last class index.
  DomClassSet set{};
  const int32_t* p = ranges.begin();
  for (size_t k = 0; k + 1 < ranges.size(); k += 2)
    for (int32_t i = p[k]; i <= p[k + 1]; i++) set.bits[i >> 5] |= 1u << (i & 31);
  return set;
}

// The class sets of the method and property rows (class index ranges, first and last).
constexpr DomClassSet DOM_SET_ALL = Dom_ClassSetOf({0, 80});
constexpr DomClassSet DOM_SET_NODE = Dom_ClassSetOf({1, 3, 6, 16, 19, 76});
constexpr DomClassSet DOM_SET_CHARACTER_DATA = Dom_ClassSetOf({6, 6, 9, 11});
constexpr DomClassSet DOM_SET_TEXT = Dom_ClassSetOf({9, 9, 11, 11});
constexpr DomClassSet DOM_SET_DOCUMENT = Dom_ClassSetOf({2, 2, 19, 19, 75, 75});
constexpr DomClassSet DOM_SET_ELEMENT = Dom_ClassSetOf({8, 8, 20, 74, 76, 76});
constexpr DomClassSet DOM_SET_DOCUMENT_OR_ELEMENT = Dom_ClassSetOf({2, 2, 8, 8, 19, 74, 75, 76});
constexpr DomClassSet DOM_SET_HTML_DOCUMENT = Dom_ClassSetOf({19, 19});
constexpr DomClassSet DOM_SET_HTML_ELEMENT = Dom_ClassSetOf({20, 74, 76, 76});
// isindex alone: its prompt must not hide window.prompt from the handlers of other elements.
constexpr DomClassSet DOM_SET_ISINDEX = Dom_ClassSetOf({27, 27});
constexpr DomClassSet DOM_SET_CLICKABLE = Dom_ClassSetOf({34, 34, 36, 36, 57, 57, 64, 64});
constexpr DomClassSet DOM_SET_TEXT_CONTROL = Dom_ClassSetOf({34, 35});
constexpr DomClassSet DOM_SET_SELECT = Dom_ClassSetOf({31, 31});
constexpr DomClassSet DOM_SET_FORM = Dom_ClassSetOf({30, 30});
constexpr DomClassSet DOM_SET_TABLE = Dom_ClassSetOf({66, 66});
constexpr DomClassSet DOM_SET_TABLE_OR_SECTION = Dom_ClassSetOf({66, 66, 69, 69});
constexpr DomClassSet DOM_SET_TABLE_ROW = Dom_ClassSetOf({70, 70});
constexpr DomClassSet DOM_SET_CANVAS = Dom_ClassSetOf({76, 76});
constexpr DomClassSet DOM_SET_IMPLEMENTATION = Dom_ClassSetOf({0, 0});
constexpr DomClassSet DOM_SET_LISTS = Dom_ClassSetOf({4, 5, 17, 18});
constexpr DomClassSet DOM_SET_COLLECTIONS = Dom_ClassSetOf({17, 18});
constexpr DomClassSet DOM_SET_NAMED_NODE_MAP = Dom_ClassSetOf({5, 5});
constexpr DomClassSet DOM_SET_CONTEXT_2D = Dom_ClassSetOf({77, 77});
constexpr DomClassSet DOM_SET_CANVAS_OR_CONTEXT = Dom_ClassSetOf({76, 77});
constexpr DomClassSet DOM_SET_GRADIENT = Dom_ClassSetOf({78, 78});
constexpr DomClassSet DOM_SET_DATA = Dom_ClassSetOf({6, 6, 9, 11, 16, 16});
constexpr DomClassSet DOM_SET_ATTR = Dom_ClassSetOf({7, 7});
constexpr DomClassSet DOM_SET_NAMED = Dom_ClassSetOf({7, 7, 12, 12, 20, 74, 76, 76});
constexpr DomClassSet DOM_SET_VALUED = Dom_ClassSetOf({7, 7, 31, 31, 33, 36, 45, 45, 60, 60});
constexpr DomClassSet DOM_SET_LENGTH = Dom_ClassSetOf({4, 5, 6, 6, 9, 11, 17, 18, 30, 31});
constexpr DomClassSet DOM_SET_TITLED = Dom_ClassSetOf({19, 74, 76, 76});
constexpr DomClassSet DOM_SET_DOCUMENT_TYPE = Dom_ClassSetOf({12, 12});
constexpr DomClassSet DOM_SET_DECLARED = Dom_ClassSetOf({12, 14});
constexpr DomClassSet DOM_SET_ENTITY = Dom_ClassSetOf({14, 14});
constexpr DomClassSet DOM_SET_DATA_OR_OBJECT = Dom_ClassSetOf({6, 6, 9, 11, 16, 16, 59, 59});
constexpr DomClassSet DOM_SET_HTML_OR_PI = Dom_ClassSetOf({16, 16, 20, 74, 76, 76});
constexpr DomClassSet DOM_SET_SELECT_INDEXED = Dom_ClassSetOf({18, 18, 31, 31});
constexpr DomClassSet DOM_SET_BG_COLOR = Dom_ClassSetOf({19, 19, 29, 29, 66, 66, 70, 71});

// A DOM method: its name row (the row id is the method index), the argument count its function
// object reports, 1 when its body is the shared empty one for good, and the classes that have it.
struct DomMethodRow {
  KeywordRow row;
  int32_t argCount;
  int32_t alwaysEmpty;
  DomClassSet classes;
};

// The handlers of the property rows (DOM_PROP_NONE: no handler yet, the name falls back to the
// object's ordinary properties).
enum : int32_t {
  DOM_PROP_NONE = 0,
  DOM_PROP_NODE_TYPE,
  DOM_PROP_NODE_NAME,
  DOM_PROP_TAG_NAME,
  DOM_PROP_LOCAL_NAME,
  DOM_PROP_NAMESPACE_URI,
  DOM_PROP_PREFIX,
  DOM_PROP_NODE_VALUE,
  DOM_PROP_PARENT,
  DOM_PROP_FIRST_CHILD,
  DOM_PROP_LAST_CHILD,
  DOM_PROP_NEXT_SIBLING,
  DOM_PROP_PREVIOUS_SIBLING,
  DOM_PROP_OWNER_DOCUMENT,
  DOM_PROP_LENGTH,
  DOM_PROP_DOMAIN,
  DOM_PROP_TITLE,
  DOM_PROP_CHARACTER_SET,
  DOM_PROP_BODY,
  DOM_PROP_DOCUMENT_ELEMENT,
  DOM_PROP_ATTR_ID,
  DOM_PROP_ATTR_CLASS,
  DOM_PROP_ATTR_LANG,
  DOM_PROP_ATTR_DIR,
  DOM_PROP_COLLECTION,
  DOM_PROP_NAME,
  DOM_PROP_BODY_TEXT,
  DOM_PROP_BODY_COLOR,
  DOM_PROP_MARKUP,
  DOM_PROP_TEXT_CONTENT,
  DOM_PROP_ATTRIBUTES,
  DOM_PROP_URL,
  DOM_PROP_ATTR_VALUE,
  DOM_PROP_ATTR_OWNER,
  DOM_PROP_ATTR_SPECIFIED,
  DOM_PROP_STYLE_OBJECT,  // style, currentStyle and styleSheets: the style group's objects
  DOM_PROP_HTML,  // the rows of particular element classes (html_properties.h)
  DOM_PROP_DOCUMENT_STATE,  // referrer, lastModified, cookie, compatMode, activeElement, implementation, location
  DOM_PROP_GEOMETRY,        // offset*, client*, scroll* and offsetParent over layout's boxes
  DOM_PROP_HANDLER_COUNT,
};
constexpr uint32_t DOM_PROPERTY_READ_WRITE = 0x1;
constexpr uint32_t DOM_PROPERTY_READ_ONLY = 0x2;
constexpr uint32_t DOM_PROPERTY_PER_OBJECT = 0x4;
constexpr uint32_t DOM_PROPERTY_TEXT = 0x8;
constexpr uint32_t DOM_PROPERTY_NUMBER = 0x10;

// A DOM property: its name row (the row id is the property index), DOM_PROPERTY_* flags, the class
// of the object it yields (-1 none), the classes that have it and its handler (DOM_PROP_*).
struct DomPropertyRow {
  KeywordRow row;
  uint32_t flags;
  int32_t valueClass;
  DomClassSet classes;
  int32_t handler;
};
