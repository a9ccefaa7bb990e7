// The style class group: classes, methods, the property table and the style-property handler.
#include "dom/css_style_objects.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dom/dom_attributes.h"
#include "dom/dom_class_group.h"
#include "dom/dom_edit_methods.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_methods.h"
#include "dom/dom_properties.h"
#include "dom/host_hooks.h"
#include "dom/window_class_group.h"
#include "browser/browser.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "layout/box_tree.h"
#include "layout/layout_context.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_tree.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "style/css_text.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_restyle.h"
#include "style/style_record.h"
#include "style/style_vocab.h"

// The style state of a window whose document has no presentation: a rule store of its own for
// reading and writing style attributes, and the inline-style cache over it.
struct DomStyleWindowState {
  // The parser is initialised with the addresses of settings and owner, so the three live in one
  // block that stays in place until Dom_FreeStyleWindowState releases them together.
  CssSettings settings;
  CssDocContext owner;
  CssParser parser;
  // StyleEngine empties this cache each time it hands it out, so inline styles parsed for one call
  // are not reused by the next.
  CssInlineStyleCache cache;
};

namespace {

// ---- Classes ----

constexpr uint32_t BIT(int32_t i) { return 1u << i; }
// A bit's number is the class's position in DOM_STYLE_CLASS_NAMES: 0 CSS2Properties, 1
// CurrentStyle, 2 StyleSheetList, 3 StyleSheet, 4 MediaList, 5 CSSStyleDeclaration. Reordering the
// names means renumbering the class sets in both tables.
constexpr uint32_t SET_PROPERTIES = BIT(0) | BIT(1);  // CSS2Properties and CurrentStyle
// (1 << 6) - 1 is 63, the bits 0 to 5, one for each of the six classes. A seventh class would need
// this widened.
constexpr uint32_t SET_ALL = BIT(6) - 1;

// Each class starts with no parent and just its own bit. CurrentStyle then gets CSS2Properties as
// its parent, and the CSS2Properties row gains bit 1, so its bits become 3, the same set as
// SET_PROPERTIES.
constexpr std::array<HostClassRow, DOM_STYLE_CLASS_COUNT> MakeRows() {
  std::array<HostClassRow, DOM_STYLE_CLASS_COUNT> rows{};
  for (int32_t i = 0; i < DOM_STYLE_CLASS_COUNT; i++) {
    rows[i].nodeType = -1;
    rows[i].parentClassId = -1;
    rows[i].bits[0] = BIT(i);
  }
  rows[1].parentClassId = HOST_CLASS_CSS2Properties;
  rows[0].bits[0] |= BIT(1);
  return rows;
}
constexpr std::array<HostClassRow, DOM_STYLE_CLASS_COUNT> ROWS = MakeRows();

// ---- Properties ----

// One row of the property table: the script name, the CSS name of the parser record (null for
// none), the style id or mapping kind, the table flags, the class set.
enum : uint8_t { KIND_STYLE = 0, KIND_PLAIN = 1, KIND_LENGTH = 2, KIND_CSS_TEXT = 3 };
// One source row, written by hand. Properties() turns it into the entry the host looks up and the
// mapping the handler uses, so a new property is added here and nowhere else except in the count.
struct PropertySpec {
  const char* name;
  const char* css;
  // A value from the style table's ids is what ReadCurrent looks up in the layout's style. The
  // three constants C, R and U below stand in this field when there is no single id to look up.
  int16_t styleId;
  uint8_t kind;
  uint8_t flags;  // 9 read-write text, 10 read-only text, 18 read-only number, 1 and 2 plain
  uint32_t classes;
};
// C marks a shorthand whose current value ReadCurrent puts together from its sides. R marks a name
// that the inline style can read and write by its record but that reads as undefined from
// CurrentStyle. U marks a name with neither.
constexpr int16_t C = DOM_STYLE_COMPOSED;
constexpr int16_t R = DOM_STYLE_RECORD_ONLY;
constexpr int16_t U = DOM_STYLE_UNSUPPORTED;
#define S(n, c, id) {n, c, id, KIND_STYLE, 9, SET_PROPERTIES}
// With no CSS name the row gets record -1: an inline read gives an empty string, a write is
// accepted and dropped, and a CurrentStyle read gives undefined.
#define X(n) {n, nullptr, U, KIND_STYLE, 9, SET_PROPERTIES}
// Rows may stand in any order because Properties() sorts an index over them, but the names must be
// unique for the binary search. Two names may share one CSS property: cssFloat and styleFloat both
// lead to float, id 32.
constexpr PropertySpec SPECS[] = {
    // Single properties.
    S("backgroundAttachment", "background-attachment", 0), S("backgroundColor", "background-color", 1),
    S("backgroundImage", "background-image", 2), S("backgroundPosition", "background-position", 3),
    S("backgroundRepeat", "background-repeat", 4), S("borderCollapse", "border-collapse", 5),
    S("borderSpacing", "border-spacing", 6), S("borderTopColor", "border-top-color", 7),
    S("borderRightColor", "border-right-color", 8), S("borderBottomColor", "border-bottom-color", 9),
    S("borderLeftColor", "border-left-color", 10), S("borderTopStyle", "border-top-style", 11),
    S("borderRightStyle", "border-right-style", 12), S("borderBottomStyle", "border-bottom-style", 13),
    S("borderLeftStyle", "border-left-style", 14), S("borderTopWidth", "border-top-width", 15),
    S("borderRightWidth", "border-right-width", 16), S("borderBottomWidth", "border-bottom-width", 17),
    S("borderLeftWidth", "border-left-width", 18), S("bottom", "bottom", 19), S("captionSide", "caption-side", 21),
    S("clear", "clear", 22), S("clip", "clip", 23), S("color", "color", 24), S("content", "content", 25),
    S("counterIncrement", "counter-increment", 26), S("counterReset", "counter-reset", 27),
    S("cursor", "cursor", 28), S("direction", "direction", 29), S("display", "display", 30),
    S("emptyCells", "empty-cells", 31), S("cssFloat", "float", 32), S("styleFloat", "float", 32),
    S("fontFamily", "font-family", 33), S("fontSize", "font-size", 34),
    S("fontSizeAdjust", "font-size-adjust", 35), S("fontStretch", "font-stretch", 36),
    S("fontStyle", "font-style", 37), S("fontVariant", "font-variant", 38), S("fontWeight", "font-weight", 39),
    S("height", "height", 41), S("left", "left", 42), S("letterSpacing", "letter-spacing", 43),
    S("lineHeight", "line-height", 44), S("listStyleImage", "list-style-image", 45),
    S("listStylePosition", "list-style-position", 46), S("listStyleType", "list-style-type", 47),
    S("marginTop", "margin-top", 48), S("marginRight", "margin-right", 49), S("marginBottom", "margin-bottom", 50),
    S("marginLeft", "margin-left", 51), S("markerOffset", "marker-offset", 52), S("maxHeight", "max-height", 57),
    S("maxWidth", "max-width", 58), S("minHeight", "min-height", 59), S("minWidth", "min-width", 60),
    S("opacity", "opacity", 61), S("outlineColor", "outline-color", 62), S("outlineStyle", "outline-style", 63),
    S("outlineWidth", "outline-width", 64), S("overflowX", "overflow-x", 67), S("overflowY", "overflow-y", 68),
    S("paddingTop", "padding-top", 69), S("paddingRight", "padding-right", 70),
    S("paddingBottom", "padding-bottom", 71), S("paddingLeft", "padding-left", 72), S("position", "position", 73),
    S("quotes", "quotes", 74), S("right", "right", 75), S("tableLayout", "table-layout", 76),
    S("textAlign", "text-align", 77), S("textDecoration", "text-decoration", 78),
    S("textIndent", "text-indent", 79), S("textShadow", "text-shadow", 80),
    S("textTransform", "text-transform", 81), S("top", "top", 82), S("unicodeBidi", "unicode-bidi", 83),
    S("verticalAlign", "vertical-align", 84), S("visibility", "visibility", 85),
    S("whiteSpace", "white-space", 86), S("width", "width", 87), S("wordSpacing", "word-spacing", 88),
    S("zIndex", "z-index", 101),
    // Shorthands composed from their sides.
    S("borderColor", "border-color", C), S("borderStyle", "border-style", C), S("borderWidth", "border-width", C),
    S("margin", "margin", C), S("padding", "padding", C), S("overflow", "overflow", C),
    // Parser records without a single style id.
    S("background", "background", R), S("border", "border", R), S("borderBottom", "border-bottom", R),
    S("borderLeft", "border-left", R), S("borderRight", "border-right", R), S("borderTop", "border-top", R),
    S("font", "font", R), S("listStyle", "list-style", R), S("marks", "marks", R), S("orphans", "orphans", R),
    S("outline", "outline", R), S("page", "page", R), S("pageBreakAfter", "page-break-after", R),
    S("pageBreakBefore", "page-break-before", R), S("pageBreakInside", "page-break-inside", R),
    S("size", "size", R), S("widows", "widows", R),
    // Names without a record.
    X("azimuth"), X("cue"), X("cueAfter"), X("cueBefore"), X("elevation"), X("pause"), X("pauseAfter"),
    X("pauseBefore"), X("pitch"), X("pitchRange"), X("playDuring"), X("richness"), X("speak"), X("speakHeader"),
    X("speakNumeral"), X("speakPunctuation"), X("speechRate"), X("stress"), X("voiceFamily"), X("volume"),
    {"cssText", nullptr, U, KIND_CSS_TEXT, 9, SET_PROPERTIES},
    // The style-sheet objects' own names, plain properties of those objects.
    {"disabled", nullptr, U, KIND_PLAIN, 1, BIT(3)},
    {"href", nullptr, U, KIND_PLAIN, 10, BIT(3)},
    {"title", nullptr, U, KIND_PLAIN, 10, BIT(3)},
    {"type", nullptr, U, KIND_PLAIN, 10, BIT(3)},
    {"media", nullptr, U, KIND_PLAIN, 2, BIT(3)},
    {"ownerNode", nullptr, U, KIND_PLAIN, 2, BIT(3)},
    {"parentStyleSheet", nullptr, U, KIND_PLAIN, 2, BIT(3)},
    {"mediaText", nullptr, U, KIND_PLAIN, 9, BIT(4)},
    {"length", nullptr, U, KIND_LENGTH, 18, BIT(2) | BIT(4)},
};
#undef S
#undef X
constexpr int32_t SPEC_COUNT = static_cast<int32_t>(sizeof SPECS / sizeof SPECS[0]);
// The sorted tables are sized by DOM_STYLE_PROPERTY_COUNT but filled up to SPEC_COUNT. If the two
// differed, the loops would run past the arrays or leave entries with null names at the end.
static_assert(SPEC_COUNT == DOM_STYLE_PROPERTY_COUNT, "the style table has 136 names");

int32_t StyleHandler(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                     const HostPropertyEntry* entry, JsValue* value, int32_t reading);

// The rows in the byte order of their names (the index order), with their entries and mappings.
struct PropertyTables {
  // The way back from a public property index to its source row; StyleHandler needs it because the
  // kind is kept only in SPECS.
  int32_t order[DOM_STYLE_PROPERTY_COUNT];  // index order -> row of SPECS
  HostPropertyEntry entries[DOM_STYLE_PROPERTY_COUNT];
  DomStyleMapping mappings[DOM_STYLE_PROPERTY_COUNT];
};
// Built on the first call and then unchanged. The entries keep their addresses from then on, which
// lets StyleHandler work out a property's index from the entry pointer it is given.
const PropertyTables& Properties() {
  static const PropertyTables tables = [] {
    PropertyTables t{};
    for (int32_t i = 0; i < SPEC_COUNT; i++) t.order[i] = i;
    // The order must agree with the comparison in FindPropertyIndex: plain byte order, with a
    // shorter name before a longer one that begins with it, so borderTop comes before
    // borderTopColor.
    std::sort(t.order, t.order + SPEC_COUNT,
              [](int32_t a, int32_t b) { return std::strcmp(SPECS[a].name, SPECS[b].name) < 0; });
    for (int32_t i = 0; i < SPEC_COUNT; i++) {
      const PropertySpec& spec = SPECS[t.order[i]];
      HostPropertyEntry& e = t.entries[i];
      e.name = spec.name;
      e.length = static_cast<int32_t>(std::strlen(spec.name));
      // The sheet objects' names have no handler of their own: they are plain properties.
      e.handler = spec.kind == KIND_PLAIN ? nullptr : StyleHandler;
      e.flags = spec.kind == KIND_LENGTH ? HOST_PROPERTY_READ_ONLY : 0;
      e.classBits[0] = spec.classes;
      // The CSS name is resolved against the parser's own vocabulary, so record numbers are not
      // repeated in this table. A name the parser does not know is treated like one with no CSS
      // name.
      const CssPropertyRecord* record =
          spec.css ? Kw_FindCssProperty(spec.css, static_cast<int32_t>(std::strlen(spec.css))) : nullptr;
      // For example margin gets the number of the margin record together with DOM_STYLE_COMPOSED,
      // while marginTop gets its own record number and id 48.
      t.mappings[i] = record ? DomStyleMapping{Css_RecordNumber(record), spec.styleId}
                             : DomStyleMapping{-1, DOM_STYLE_UNSUPPORTED};
    }
    return t;
  }();
  return tables;
}

// Binary search over the sorted entries. The name is taken by its length and needs no terminator;
// the answer is the public property index, not the row in SPECS.
int32_t FindPropertyIndex(const char* name, int32_t length) {
  const PropertyTables& t = Properties();
  int32_t lo = 0, hi = SPEC_COUNT - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const HostPropertyEntry& e = t.entries[mid];
    const int32_t n = e.length < length ? e.length : length;
    int32_t c = std::memcmp(e.name, name, static_cast<size_t>(n));
    // When the shared bytes are equal the lengths decide. Looking for border (6) at the entry
    // borderTop (9) gives 9 - 6 = 3, which is positive, so the search goes on in the lower half.
    if (c == 0) c = e.length - length;
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// ---- Methods ----

struct MethodSpec {
  const char* name;
  int32_t argCount;
  uint32_t classes;
};
// The position in this table is the method index that Dom_LookupStyleMethod reports and accepts,
// and it matches the position in the tables of Methods().
constexpr MethodSpec METHOD_SPECS[DOM_STYLE_METHOD_COUNT] = {
    {"append", 1, BIT(4)}, {"delete", 1, BIT(4)}, {"item", 1, BIT(2) | BIT(4)}, {"toString", 0, SET_ALL},
    {"valueOf", 0, SET_ALL},
};

int32_t CheckedBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);

// item(index) of a StyleSheetList: the index-th sheet of the document, null past either end; other
// receivers (a MediaList) answer undefined.
int32_t Dom_StyleSheetItem(JsContext* context, JsObjectHandle self, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  ScriptWindow* window = Host_GetObjectWindow(runtime, self);
  // The class is tested here as well because item is also a MediaList method, and both classes
  // reach this body through CheckedBody.
  if (!window || Host_GetClassId(runtime, self) != HOST_CLASS_StyleSheetList || stack->top - stack->base < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  int32_t index = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &index)) return 0;
  JsValue sheet{};
  // Three outcomes are told apart: 1 gives the sheet, -6 becomes the error state, and anything
  // else, such as an index past the end, gives null.
  const int32_t r = Win_StyleSheetAt(context, window, index, &sheet);
  if (r == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  if (r == 1) Js_ReturnValue(context, &sheet);
  else Js_ReturnNull(context);
  return 0;
}

struct MethodTables {
  JsCtorSpec specs[DOM_STYLE_METHOD_COUNT];
  HostMethodEntry entries[DOM_STYLE_METHOD_COUNT];
};
const MethodTables& Methods() {
  static const MethodTables tables = [] {
    MethodTables t{};
    for (int32_t i = 0; i < DOM_STYLE_METHOD_COUNT; i++) {
      const MethodSpec& m = METHOD_SPECS[i];
      const intptr_t length = static_cast<intptr_t>(std::strlen(m.name));
      // The rows all share CheckedBody, so the receiver check cannot be skipped for one of them;
      // the body finds out which method was called from the address of the row.
      t.specs[i] = JsCtorSpec{m.name, length, JS_ATTR_DONTENUM, m.name, CheckedBody, m.argCount, 0};
      t.entries[i].method = &t.specs[i];
      t.entries[i].classBits[0] = m.classes;
    }
    return t;
  }();
  return tables;
}

// The common entry of the group's methods: it finds the row the function was made from, checks the
// receiver against that row's classes, and only then picks the body by name.
int32_t CheckedBody(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack) {
  const JsCtorSpec* spec = function ? Js_GetFunctionRow(context->runtime, function) : nullptr;
  const MethodTables& t = Methods();
  const HostMethodEntry* entry = nullptr;
  // The row counts only if it lies inside this group's table; its offset there is also the index
  // of the host entry. Otherwise entry stays null, the receiver is checked without a method, and
  // the empty name below selects the empty body.
  if (spec >= &t.specs[0] && spec < &t.specs[DOM_STYLE_METHOD_COUNT]) entry = &t.entries[spec - &t.specs[0]];
  if (!Dom_StylePropertyEntry(context, thisObject, 0, 0, entry)) return 0;
  const char* name = entry ? METHOD_SPECS[entry - &t.entries[0]].name : "";
  if (std::strcmp(name, "toString") == 0 || std::strcmp(name, "valueOf") == 0) {
    // "[object " and the class name "]", as every host object's.
    static const JsNativeImpl toText = Dom_FindMethodBody("toString", 8);
    return toText(context, thisObject, function, stack);
  }
  if (std::strcmp(name, "item") == 0) return Dom_StyleSheetItem(context, thisObject, stack);
  // What is left, append and delete among them, passes the receiver check and then ends in the
  // empty body.
  return Host_EmptyMethod(context, thisObject, function, stack);
}

// ---- The style engine behind an element ----

int32_t SetText(JsContext* context, JsValue* out, const char* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  // On failure the error state is already set here, so callers only pass the failure on and need
  // not set it again.
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  Js_SetStringValue(out, s);
  return 0;
}

// Takes over the text handle: it is unlocked and freed whether or not the string could be made, so
// the caller must not touch it afterwards.
int32_t SetHandleText(JsContext* context, JsValue* out, MemHandle text) {
  const int32_t length = Str_HandleLength(text);
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  const int32_t r = SetText(context, out, bytes, length);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  return r;
}

// The rule store and cache that serve the window's document: the presentation's when the
// document has one (*observer set), else the window's own, made on first use. False when memory
// ran out.
constexpr uint32_t MEDIA_SCREEN = 1u << 7;  // the screen row of the media types

bool StyleEngine(ScriptWindow* window, DocObserver** observer, CssParser** store, CssInlineStyleCache** cache) {
  *observer = nullptr;
  DocObserver* attached = window->documentRecord ? Doc_RecordObserver(window->documentRecord) : nullptr;
  // Only an observer driven by the HTML handler has the frame facts and inline-style state used
  // here. A document with another handler, or with none, is served by the window's own store.
  if (attached && attached->handler == Hdoc_HtmlHandler()) {
    HdocFrameFacts facts;
    Hdoc_DescribeFrame(attached, &facts);
    HdocInlineStyleState* state = facts.parser ? Hdoc_InlineStyleState(attached) : nullptr;
    // A presentation without a parser or inline state is a failure and does not fall back to the
    // window's store. The callers turn this false into the error state.
    if (!state) return false;
    *observer = attached;
    *store = facts.parser;
    *cache = &state->cache;
    return true;
  }
  if (!window->styleState) {
    auto* s = static_cast<DomStyleWindowState*>(Mem_Alloc(static_cast<int32_t>(sizeof(DomStyleWindowState))));
    if (!s) return false;
    // The block comes from the heap with no constructor run, so zeroing gives a defined value to
    // whatever the calls below do not set.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    Css_InitSettings(&s->settings, nullptr);
    // Every declaration counts (the screen's media), and addresses resolve with the browser's schemes.
    s->owner.mediaTypes = MEDIA_SCREEN;
    // The groups are derived from the settings, so this has to come after Css_InitSettings.
    s->owner.mediaGroups = Css_MediaMask(&s->settings, MEDIA_SCREEN);
    s->owner.schemes = window->host && window->host->browser ? &window->host->browser->schemes : nullptr;
    // Both steps must answer 1. If either fails, everything made so far is released and
    // window->styleState stays null, so the next call starts over instead of using half a store.
    if (Css_InitParser(&s->parser, &s->settings, &s->owner) != 1 || Css_ParseSheet(&s->parser) != 1) {
      Css_FreeParser(&s->parser);
      Css_FreeStringPair(&s->settings);
      Mem_Free(s);
      return false;
    }
    Css_InitInlineStyleCache(&s->cache);
    // Stored only once it is complete; from here the window owns it until
    // Dom_FreeStyleWindowState.
    window->styleState = s;
  }
  *store = &window->styleState->parser;
  *cache = &window->styleState->cache;
  // Without a presentation no one reports changes of the attribute: it is read afresh each time.
  Css_DropInlineStyleCache(*store, *cache);
  return true;
}

// The element a style object stands for (0 when the object is no element's style object).
ArenaHandle StyleElement(JsRuntime* runtime, JsObjectHandle object) {
  intptr_t words[2];
  // Only the presence of a derived binding matters; the words themselves are not used. An
  // element's own object has a bound node too, and this test keeps it from being taken for a style
  // object.
  return Host_GetBindingWords(runtime, object, HOST_BIND_DERIVED, words) ? Host_GetBoundNode(runtime, object) : 0;
}

// A style property read from the inline style: 1, or 0 with the error state.
int32_t Dom_GetStyleProperty(JsContext* context, ScriptWindow* window, ArenaHandle element, int32_t record, JsValue* value) {
  DocObserver* observer = nullptr;
  CssParser* store = nullptr;
  CssInlineStyleCache* cache = nullptr;
  MemHandle text = nullptr;
  int32_t length = 0;
  // The two calls run in order, so the store and cache are filled in before they are used. A
  // failure of either is reported as the error state.
  if (!StyleEngine(window, &observer, &store, &cache) ||
      Css_GetStyleProperty(store, cache, window->documentRecord, element, record, &text, &length) != 0) {
    Js_SetErrorState(context);
    return 0;
  }
  return SetHandleText(context, value, text) == 0 ? 1 : 0;
}

// One entry of the layout's style for the node's property as CSS text: 1 with *text, 0 when the
// node has no value for it, -6 when memory ran out.
int32_t NodeValueText(DocObserver* observer, CssParser* store, ArenaHandle layoutNode, int32_t styleId,
                      MemHandle* text) {
  LayoutContext* layout = observer->layout;
  ElementNodeBox* node =
      layout && Box_IsKind(layout, layoutNode, BOX_ELEMENT) ? Box_As<ElementNodeBox>(layout, layoutNode) : nullptr;
  // Without a layout node is null, so layout->styles is not touched in that case.
  if (!node || !layout->styles) return 0;
  StyleEntry entry{};
  bool found = false;
  ArenaHandle specified = node->specified;
  if (specified) {
    StyleReader reader;
    Sty_BeginRead(&reader, &specified, layout->styles);
    if (const StyleEntry* e = Sty_FindEntry(&reader, styleId)) {
      // The entry is copied while the read is still open, so that nothing below depends on the
      // reader after Sty_EndRead.
      entry = *e;
      found = true;
    }
    Sty_EndRead(&reader);
  }
  // A value the node does not set itself is what the frame's style context resolves.
  if (!found) found = Sty_CallResolveHook(layout->styles, styleId, &entry) != 0;
  if (!found) return 0;
  // Starts as an empty text that the formatter fills through the cursor; Buf_End must run before
  // the handle is freed or handed on, on failure too.
  MemHandle out = Str_NewHandle("", 0, 0);
  if (!out) return -6;
  BufCursor cursor;
  Buf_Begin(out, &cursor, 0);
  const int32_t ok = Css_FormatValue(store, out, &cursor, &entry, (store->flags & CSS_PARSER_QUIRKS) ? 1 : 0);
  Buf_End(out, &cursor);
  if (!ok) {
    Mem_FreeHandle(out);
    return -6;
  }
  *text = out;
  return 1;
}

// A CurrentStyle read: 1 with the value (undefined where there is none), 0 with the error state.
int32_t ReadCurrent(JsContext* context, ScriptWindow* window, ArenaHandle element, const DomStyleMapping& map,
                    JsValue* value) {
  // Set first so that each early return of 1 below answers undefined without further work.
  Js_SetTag(value, JS_TAG_UNDEFINED);
  DocObserver* observer = window->documentRecord ? Doc_RecordObserver(window->documentRecord) : nullptr;
  const DocElementPayload* payload = window->document ? Doc_ElementPayload(window->document, element) : nullptr;
  if (!observer || !payload || !payload->renderItem || map.styleId == DOM_STYLE_UNSUPPORTED ||
      map.styleId == DOM_STYLE_RECORD_ONLY) {
    return 1;
  }
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!facts.parser) return 1;
  int32_t ids[4] = {map.styleId, 0, 0, 0};
  int32_t count = 1;
  // The sides are listed top, right, bottom, left, the order in which CSS writes them. The
  // shortening further down relies on it: index 0 is top, 1 right, 2 bottom and 3 left.
  if (map.styleId == DOM_STYLE_COMPOSED) {
    switch (map.record) {
      case CSS_REC_BORDER_COLOR: ids[0] = 7, ids[1] = 8, ids[2] = 9, ids[3] = 10, count = 4; break;
      case CSS_REC_BORDER_STYLE: ids[0] = 11, ids[1] = 12, ids[2] = 13, ids[3] = 14, count = 4; break;
      case CSS_REC_BORDER_WIDTH: ids[0] = 15, ids[1] = 16, ids[2] = 17, ids[3] = 18, count = 4; break;
      case CSS_REC_MARGIN: ids[0] = 48, ids[1] = 49, ids[2] = 50, ids[3] = 51, count = 4; break;
      case CSS_REC_PADDING: ids[0] = 69, ids[1] = 70, ids[2] = 71, ids[3] = 72, count = 4; break;
      case CSS_REC_OVERFLOW: ids[0] = 67, ids[1] = 68, count = 2; break;
      default: return 1;
    }
  }
  MemHandle parts[4] = {};
  int32_t result = 1;
  // Stops at the first side that has no value or fails. A shorthand with one side missing
  // therefore stays undefined and is not shown in part.
  for (int32_t i = 0; i < count && result == 1; i++) {
    result = NodeValueText(observer, facts.parser, payload->renderItem, ids[i], &parts[i]);
  }
  // Compares the texts, not the values behind them: two sides count as equal only when they were
  // formatted to the same bytes.
  auto same = [&](int32_t a, int32_t b) {
    const int32_t n = Str_HandleLength(parts[a]);
    if (n != Str_HandleLength(parts[b])) return false;
    const bool equal = std::memcmp(Mem_Lock(parts[a]), Mem_Lock(parts[b]), static_cast<size_t>(n)) == 0;
    Mem_Unlock(parts[a]);
    Mem_Unlock(parts[b]);
    return equal;
  };
  int32_t ok = 1;
  if (result == 1) {
    // Sides: left drops when it equals right, then bottom when it equals top, then right when it
    // equals top; overflow is one value when both axes agree.
    int32_t shown = count;
    // With margins 1px 2px 1px 2px, left equals right (3 shown), bottom equals top (2 shown), but
    // right differs from top, so the result is "1px 2px". The tests are nested because a side may
    // drop only when those after it have dropped.
    if (count == 4 && same(3, 1)) {
      shown = 3;
      if (same(2, 0)) {
        shown = 2;
        if (same(1, 0)) shown = 1;
      }
    } else if (count == 2 && same(0, 1)) {
      shown = 1;
    }
    // One space between neighbours plus the texts: for "1px 2px" that is 1 + 3 + 3 = 7 bytes. No
    // terminator is counted, since SetText takes the length.
    int32_t total = shown - 1;
    for (int32_t i = 0; i < shown; i++) total += Str_HandleLength(parts[i]);
    // A single empty text gives a total of 0; asking for at least one byte keeps that case apart
    // from running out of memory.
    char* joined = static_cast<char*>(Mem_Alloc(total > 0 ? total : 1));
    if (!joined) {
      result = -6;
    } else {
      int32_t at = 0;
      for (int32_t i = 0; i < shown; i++) {
        if (i) joined[at++] = ' ';
        const int32_t n = Str_HandleLength(parts[i]);
        std::memcpy(joined + at, Mem_Lock(parts[i]), static_cast<size_t>(n));
        Mem_Unlock(parts[i]);
        at += n;
      }
      // Kept apart from result because SetText has already set the error state; ok only carries
      // the 0 back to the caller.
      ok = SetText(context, value, joined, at) == 0 ? 1 : 0;
      Mem_Free(joined);
    }
  }
  // Reached on success and on failure alike. The array starts as nulls, so sides the loop never
  // got to are skipped.
  for (MemHandle part : parts) {
    if (part) Mem_FreeHandle(part);
  }
  if (result == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  return ok;
}

// A style property write into the inline style: 1 (written, or ignored as no value of the
// property), 0 with the error state, or declined (-1) when the document takes no attribute edits.
int32_t Dom_SetStyleProperty(JsContext* context, ScriptWindow* window, ArenaHandle element, int32_t record, const JsValue* value) {
  JsString s = Js_ToStringHandle(value);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  // The text is copied out first: the style engine allocates and the string may move.
  const int32_t length = Js_GetStringLength(s);
  // The extra byte keeps the request above zero for an empty string. No terminator is written; the
  // copy travels with its length.
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) {
    Js_AddStringRef(s, -1);
    Js_SetErrorState(context);
    return 0;
  }
  std::memcpy(copy, Js_LockStringChars(s), static_cast<size_t>(length));
  Js_UnlockStringChars(s);
  Js_AddStringRef(s, -1);
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  DocObserver* observer = nullptr;
  CssParser* store = nullptr;
  CssInlineStyleCache* cache = nullptr;
  // Starts as the memory error, so a false from StyleEngine, which leaves r alone, ends in the
  // error state below.
  int32_t r = -6;
  if (!window->documentRecord) {
    r = -10;
  } else if (StyleEngine(window, &observer, &store, &cache)) {
    const int32_t charset = Doc_StoredCharset(&window->documentRecord->tree);
    // With a presentation the observer's side carries out the whole change. Without one, the
    // declaration is merged into the existing attribute text here and the attribute is written
    // back as a whole.
    if (observer) {
      r = Elem_SetStyleProperty(observer, element, record, copy, length, charset, 0, &initiator);
    } else {
      MemHandle text = nullptr;
      int32_t textLength = 0;
      r = Css_MergeInlineProperty(store, cache, window->documentRecord, element, record, copy, length, &text,
                                  &textLength);
      // Answer 1 means there is nothing to write: the attribute stays as it is and the call counts
      // as a success. Answer 0 brings a new text, which is locked for the write and freed whatever
      // the write answers.
      if (r == 1) {
        r = 0;
      } else if (r == 0) {
        const NameText name{"style", 5};
        const char* bytes = static_cast<const char*>(Mem_Lock(text));
        r = Doc_SetAttribute(window->documentRecord, element, nullptr, nullptr, &name, bytes, textLength, &initiator);
        Mem_Unlock(text);
        Mem_FreeHandle(text);
      }
    }
  }
  Mem_Free(copy);
  if (r == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  // Failures other than memory, such as the -10 for a window with no document record, become -1,
  // which StyleHandler turns into declined.
  return r == 0 ? 1 : -1;
}

int32_t StyleHandler(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                     const HostPropertyEntry* entry, JsValue* value, int32_t reading) {
  const PropertyTables& t = Properties();
  // Valid only for entries of this group's own table, since the index is the distance from its
  // start; the range check then declines what falls outside.
  const int32_t index = static_cast<int32_t>(entry - t.entries);
  if (index < 0 || index >= DOM_STYLE_PROPERTY_COUNT) return 0;
  const PropertySpec& spec = SPECS[t.order[index]];
  // A StyleSheetList's length counts the document's sheets; a MediaList's is declined.
  if (spec.kind == KIND_LENGTH) {
    if (classId != HOST_CLASS_StyleSheetList || !reading) return 0;
    Js_SetInt(value, Win_StyleSheetCount(window));
    return 1;
  }
  const ArenaHandle element = StyleElement(context->runtime, object);
  // Objects that stand for no element are declined here, so the code below can count on both an
  // element and a document.
  if (!element || !window->document) return 0;
  const bool current = classId == HOST_CLASS_CurrentStyle;
  const DomStyleMapping map = t.mappings[index];
  // cssText does not go through a parser record: on an inline style object it is the element's
  // style attribute itself, read and written as text. On CurrentStyle it reads as empty and
  // ignores writes.
  if (spec.kind == KIND_CSS_TEXT) {
    if (current) {
      if (reading) return SetText(context, value, "", 0) == 0 ? 1 : 0;
      return 1;  // ignored
    }
    // A failure of the style engine other than memory leaves the text on the object.
    const int32_t r = Dom_ReflectString(context, window, element, "style", value, reading);
    if (r == -6) return 0;
    return r == 0 ? 1 : 0;
  }
  if (reading) {
    if (current) return ReadCurrent(context, window, element, map, value);
    if (map.record < 0) return SetText(context, value, "", 0) == 0 ? 1 : 0;
    return Dom_GetStyleProperty(context, window, element, map.record, value);
  }
  if (map.record < 0) return 1;  // unsupported names ignore writes
  const int32_t r = Dom_SetStyleProperty(context, window, element, map.record, value);
  return r < 0 ? 0 : 1;
}

}  // namespace

// The position of a row here, its name below and its bit in the class sets are one and the same
// number, so the three must change together.
const HostClassRow DOM_STYLE_CLASS_ROWS[DOM_STYLE_CLASS_COUNT] = {ROWS[0], ROWS[1], ROWS[2],
                                                                  ROWS[3], ROWS[4], ROWS[5]};
const char* const DOM_STYLE_CLASS_NAMES[DOM_STYLE_CLASS_COUNT] = {
    "CSS2Properties", "CurrentStyle", "StyleSheetList", "StyleSheet", "MediaList", "CSSStyleDeclaration"};

// Works in two ways: with a name, the second argument is its length; with a null name it is an
// index, which lets a caller walk the table until null comes back.
const void* Dom_LookupStyleMethod(const HostClassGroup*, const char* name, int32_t lengthOrIndex, intptr_t* outInfo,
                                  const char** outName) {
  int32_t index = -1;
  if (name) {
    for (int32_t i = 0; i < DOM_STYLE_METHOD_COUNT && index < 0; i++) {
      const char* row = METHOD_SPECS[i].name;
      // The lengths are compared first, so memcmp never reads past the end of either name.
      if (static_cast<int32_t>(std::strlen(row)) == lengthOrIndex &&
          std::memcmp(row, name, static_cast<size_t>(lengthOrIndex)) == 0) {
        index = i;
      }
    }
  } else if (lengthOrIndex >= 0 && lengthOrIndex < DOM_STYLE_METHOD_COUNT) {
    index = lengthOrIndex;
  }
  if (index < 0) return nullptr;
  if (outInfo) *outInfo = index;
  if (outName) *outName = METHOD_SPECS[index].name;
  return &Methods().entries[index];
}

const void* Dom_LookupStyleProperty(const HostClassGroup*, const char* name, int32_t lengthOrIndex,
                                    intptr_t* outHandler, const char** outName) {
  // Cleared before the search, so a name that is not found leaves 0. A found plain property such
  // as href also gives 0, so only the returned entry tells the two apart.
  if (outHandler) *outHandler = 0;
  int32_t index = -1;
  if (name) index = lengthOrIndex > 0 ? FindPropertyIndex(name, lengthOrIndex) : -1;
  else if (lengthOrIndex >= 0 && lengthOrIndex < DOM_STYLE_PROPERTY_COUNT) index = lengthOrIndex;
  if (index < 0) return nullptr;
  const HostPropertyEntry* entry = &Properties().entries[index];
  if (outHandler) *outHandler = reinterpret_cast<intptr_t>(entry->handler);
  if (outName) *outName = entry->name;
  return entry;
}

int32_t Dom_StylePropertyEntry(JsContext* context, JsObjectHandle receiver, intptr_t, intptr_t,
                               const HostMethodEntry* method) {
  return Host_CheckGroupReceiver(context, receiver, HOST_CLASS_GROUP_STYLE, method);
}

// Takes the public index, in name order. An index out of range gets the same answer as a name
// without a record.
DomStyleMapping Dom_StyleMapping(int32_t propertyIndex) {
  if (propertyIndex < 0 || propertyIndex >= DOM_STYLE_PROPERTY_COUNT) return DomStyleMapping{-1, DOM_STYLE_UNSUPPORTED};
  return Properties().mappings[propertyIndex];
}

void Dom_InitStyleClassGroup(HostClassGroup* group) {
  group->findMethod = Dom_LookupStyleMethod;
  group->receiverCheck = reinterpret_cast<const void*>(&Dom_StylePropertyEntry);
  group->findProperty = Dom_LookupStyleProperty;
  group->testClassBit = Dom_TestClassBit;
  group->classRows = DOM_STYLE_CLASS_ROWS;
  group->classRowSize = static_cast<int32_t>(sizeof(HostClassRow));
  group->classNames = DOM_STYLE_CLASS_NAMES;
  // Methods() and Properties() build their tables on first use, so filling in the group also makes
  // sure both exist before a lookup.
  group->methods = Methods().entries;
  group->handlers = Properties().entries;
}

int32_t Dom_GetElementStyleObject(JsContext* context, ScriptWindow* window, JsObjectHandle elementObject,
                                  HostClassId styleClass, JsValue* out) {
  const ArenaHandle element = Dom_ObjectNode(context->runtime, elementObject);
  // Another class, or an object with no node, is not an error: the answer is 1 with undefined.
  if (!element || (styleClass != HOST_CLASS_CSS2Properties && styleClass != HOST_CLASS_CurrentStyle)) {
    Js_SetTag(out, JS_TAG_UNDEFINED);
    return 1;
  }
  // Keyed by the element itself: the object stays one per element while script holds it.
  return Host_GetDerivedObject(context, window, static_cast<intptr_t>(element), styleClass, out) ? 1 : 0;
}

int32_t Dom_GetStyleSheetList(JsContext* context, ScriptWindow* window, JsObjectHandle documentObject, JsValue* out) {
  // The document's own node is the key, so asking again for the same document uses the same key.
  return Host_GetDerivedObject(context, window, static_cast<intptr_t>(Dom_ObjectNode(context->runtime, documentObject)),
                               HOST_CLASS_StyleSheetList, out)
             ? 1
             : 0;
}

void Dom_FreeStyleWindowState(ScriptWindow* window) {
  DomStyleWindowState* s = window->styleState;
  if (!s) return;
  // The cache is dropped while its parser still exists, because the call works on both; then the
  // parser goes, and last the settings it was initialised with.
  Css_DropInlineStyleCache(&s->parser, &s->cache);
  Css_FreeParser(&s->parser);
  Css_FreeStringPair(&s->settings);
  Mem_Free(s);
  // Cleared so that a second call returns at once and a later StyleEngine call builds a new store.
  window->styleState = nullptr;
}
