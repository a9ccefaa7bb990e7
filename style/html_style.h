// HTML default style and presentational attributes: per element id, one function that puts the
// element's default declarations (origin 1) and one that turns its presentational attributes
// (bgcolor, width, align, border ...) into entries of origin 3. Each is a slot of a 107-entry
// table; the document handler installs both tables and calls the dispatchers while it builds an
// element's declared style, with the builder's origin already set.
//
// What the functions read of the document handler, its frame and view is given to them in an
// HtmlStyleEnv, which the handler fills from its settings blocks. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "markup/tree/doc_types.h"
#include "style/css_parser.h"
#include "style/style_record.h"

constexpr int32_t HSTY_TABLE_SIZE = 107;

// Frame flags the functions read.
enum : uint32_t {
  HSTY_FRAME_NO_IMAGE_OBJECTS = 0x1,   // an object of an image type loads no image
  HSTY_FRAME_ALT_SIDES = 0x2,          // alternate left and right spacing
  HSTY_FRAME_ALT_ENDS = 0x4,           // alternate top and bottom spacing
  HSTY_FRAME_PLUGINS_OFF = 0x10,
  HSTY_FRAME_FRAMES_OFF = 0x20,
  HSTY_FRAME_NO_EMBEDDED_FRAMES = 0x40,  // an object of an HTML type gets no child frame
  HSTY_FRAME_NO_OBJECT_DATA = 0x1000,    // an object's data address is not looked at
  HSTY_FRAME_NOSCRIPT_HIDDEN = 0x10000,
  HSTY_FRAME_CANVAS_SIZES = 0x80000,
};
constexpr uint32_t HSTY_LAYOUT_FRAMESETS_AS_TABLES = 0x400;
constexpr uint32_t HSTY_OBSERVER_FONT_STEPS = 0x2000;
// Document item flags the functions read.
constexpr uint32_t HSTY_ITEM_PRESSED = 1u << 24;
constexpr uint32_t HSTY_ITEM_LINK_TARGET_BITS = 0xc00;

// Internal properties: the alternate margins (top, right, bottom, left) and paddings.
constexpr int32_t HSTY_PROP_ALT_MARGIN_TOP = 91;
constexpr int32_t HSTY_PROP_ALT_PADDING_TOP = 95;

// The built-in spacing block: list and paragraph groups {top, bottom, divisor, unit}, margin
// triples {value, divisor, unit} (divisor 0: a whole value), two heading words per heading.
constexpr int32_t HSTY_SPACING_WORDS = 48;
constexpr int32_t HSTY_ALT_SPACING_WORDS = 54;
extern const int32_t HSTY_BUILTIN_SPACING[HSTY_SPACING_WORDS];
// Font sizes by step; step 6 is the normal size, steps 3 to 8 those of h1 to h6.
constexpr int32_t HSTY_FONT_STEPS = 9;
extern const int32_t HSTY_BUILTIN_FONT_SIZES[HSTY_FONT_STEPS];

struct HtmlStyleEnv {
  DocTree* tree;
  CssParser* parser;              // the document's rule store: family lists, URLs, body link rules
  StyleStore* store;
  const int32_t* spacing;         // HSTY_SPACING_WORDS words
  const int32_t* altSpacing;      // HSTY_ALT_SPACING_WORDS words, or null: no alternate spacing
  uint32_t frameFlags;            // HSTY_FRAME_*
  uint32_t layoutModeFlags;       // HSTY_LAYOUT_*
  uint32_t observerFlags;         // HSTY_OBSERVER_*
  int32_t viewMarginWidth;        // -1: the browser's default
  int32_t viewMarginHeight;
  int32_t defaultMarginWidth;
  int32_t defaultMarginHeight;
  const int32_t* fontSizes;       // HSTY_FONT_STEPS sizes
  uint32_t textColor;             // the active build walk's text colour (0xFF000000 until set)
  int32_t* baseFontSize;          // the active build walk's base font size (1-7)
  int32_t compatibility;          // the frame's compatibility word
  int32_t scriptsCanRun;
  Atom baseUrl;                   // the document's base address
  // The element's document item flags (0 without an item).
  uint32_t (*itemFlags)(void* context, ArenaHandle element);
  void* hookContext;
  ArenaHandle matchedList;        // the element's matched list, for a link target's restyle
  uint32_t state;                 // the element's pseudo state word
};

// Fills the environment with the built-in settings and no frame flags.
void Hsty_InitEnv(HtmlStyleEnv* env, DocTree* tree, CssParser* parser, StyleStore* store);

typedef int32_t (*HstyFunction)(const HtmlStyleEnv* env, ArenaHandle node, const ElementTypeRecord* element,
                                StyleBuilder* builder);

// The two tables, by element id.
const HstyFunction* Hsty_DefaultStyleTable();
const HstyFunction* Hsty_PresentationTable();

// The dispatchers: the slot function of the element's id (1 with nothing put for ids outside the
// table and empty slots).
int32_t Hsty_ApplyDefaultStyle(const HtmlStyleEnv* env, const HstyFunction* table, int32_t count, ArenaHandle node,
                               StyleBuilder* builder);
int32_t Hsty_ApplyPresentation(const HtmlStyleEnv* env, const HstyFunction* table, int32_t count, ArenaHandle node,
                               StyleBuilder* builder);

int32_t Hsty_ApplyLinkStyle(const HtmlStyleEnv* env, ArenaHandle node, const ElementTypeRecord* element,
                            StyleBuilder* builder, int32_t force);
void Hsty_PutBorderBox(StyleBuilder* builder, int32_t styleCode, int32_t top, int32_t right, int32_t bottom,
                       int32_t left);
int32_t Hsty_PutMonospaceBlock(const HtmlStyleEnv* env, StyleBuilder* builder);
void Hsty_ClearAbsentBorders(StyleBuilder* builder, int32_t top, int32_t right, int32_t bottom, int32_t left);
int32_t Hsty_CellTableAttributes(const HtmlStyleEnv* env, ArenaHandle table, StyleBuilder* builder);
int32_t Hsty_CellRowAttributes(const HtmlStyleEnv* env, ArenaHandle cell, ArenaHandle row, StyleBuilder* builder);
// Adds the body's text, link, vlink and alink colours as author rules of the rule store: 1, or 0
// when memory runs out.
int32_t Hsty_ApplyBodyLinkColors(const HtmlStyleEnv* env, ArenaHandle node);

// A text reference of the document's interned family list (0 when memory runs out).
uint32_t Hsty_FamilyReference(CssParser* parser, const char* text, int32_t length);

// Lists around an element.
// The nearest of the node and its ancestors that is ul, ol, dir or menu; 0 when none.
ArenaHandle Elem_FindEnclosingList(DocTree* tree, ArenaHandle node);
// The ul, ol, dir and menu elements among the node and its ancestors; *definitionLists gets the dl ones.
int32_t Elem_CountListNesting(DocTree* tree, ArenaHandle node, int32_t* definitionLists);
