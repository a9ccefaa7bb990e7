// HTML default style and presentational attributes (html_style.h).
#include "style/html_style.h"

#include <cstring>

#include "foundation/text/str_prim.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "style/style_match.h"
#include "style/style_vocab.h"

// Words 0-11 are the list indents the document handler adds as triples {value, divisor, unit}: a
// "dd" start margin (0-2) and padding (3-5), a list's start margin (6-8) and padding (9-11), 40 px
// where a list indents; 12-15 lists, 16-19 paragraphs, 20-23 preformatted blocks, 24-35 the four
// blockquote margins, 36-47 two words (top, bottom) per heading.
const int32_t HSTY_BUILTIN_SPACING[HSTY_SPACING_WORDS] = {
    40, 0, static_cast<int32_t>(STYLE_UNIT_PX), 0, 0, 0, 0, 0, 0, 40, 0, static_cast<int32_t>(STYLE_UNIT_PX),
    1, 1, 1, static_cast<int32_t>(STYLE_UNIT_EM),
    1, 1, 1, static_cast<int32_t>(STYLE_UNIT_EM),
    1, 1, 1, static_cast<int32_t>(STYLE_UNIT_EM),
    1, 1, static_cast<int32_t>(STYLE_UNIT_EM), 40, 0, static_cast<int32_t>(STYLE_UNIT_PX),
    1, 1, static_cast<int32_t>(STYLE_UNIT_EM), 40, 0, static_cast<int32_t>(STYLE_UNIT_PX),
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,
};
// The first three entries are not read by the code here. DefaultHeading takes entries 3 to 8 as
// the pixel sizes of h1 to h6 and entry 6, the h4 size of 16, as the normal size that the em
// values are computed against. A replacement table in env->fontSizes needs the same layout.
const int32_t HSTY_BUILTIN_FONT_SIZES[HSTY_FONT_STEPS] = {9, 10, 11, 32, 24, 19, 16, 13, 11};

namespace {

// ---- Entries ----------------------------------------------------------------------------------

constexpr int32_t kNoCode = CSS_NO_KEYWORD;
// Combined with the unit in an entry's flag word. The helpers below take it as a trailing
// argument, so an ordinary declaration leaves it at 0 and the structural ones, such as display
// none on head or script, pass it.
constexpr int32_t kFixed = STYLE_FLAG_FIXED;
// As an unsigned word this is 0xFFC0C0C0, 192 in each channel. The top byte is set as it is in
// 0xFF000000, the default text colour, which keeps such a colour distinct from the 0 that PutColor
// takes as no colour.
constexpr uint32_t kLightGrey = static_cast<uint32_t>(-4144960);

// Display keyword codes.
enum : int32_t {
  // These codes go straight to Sty_AddKeyword, so they have to agree with the numbering of the
  // style vocabulary. A wrong number still compiles and simply selects another keyword.
  KW_BLOCK = 17, KW_INLINE_BLOCK = 64, KW_LIST_ITEM = 77, KW_TABLE = 141, KW_TABLE_CAPTION = 142,
  KW_TABLE_CELL = 143, KW_TABLE_COLUMN = 144, KW_TABLE_COLUMN_GROUP = 145, KW_TABLE_FOOTER = 146,
  KW_TABLE_HEADER = 147, KW_TABLE_ROW = 148, KW_TABLE_ROW_GROUP = 149,
};
enum : int32_t {
  KW_CIRCLE = 26, KW_DECIMAL = 39, KW_DISC = 42, KW_FIXED_ATTACHMENT = 51, KW_HIDE = 59, KW_INSIDE = 67,
  KW_LOWER_ALPHA = 78, KW_LOWER_ROMAN = 81, KW_NOWRAP = 101, KW_OUTSET = 107, KW_PRE = 110, KW_SQUARE = 136,
  // The two weight codes follow the hundreds counted from zero: 400 gives 3 and 700 gives 6.
  KW_UPPER_ALPHA = 158, KW_UPPER_ROMAN = 160, KW_ALTERNATE = 173, KW_WEIGHT_400 = 3, KW_WEIGHT_700 = 6,
};

// Takes the code before the flags, the reverse of Sty_AddKeyword, so that the flags can default to
// 0. Swapping the two when calling the store directly would compile without a complaint, since
// both are plain integers.
void Keyword(StyleBuilder* b, int32_t property, int32_t code, int32_t flags = 0) {
  Sty_AddKeyword(b, property, flags, code);
}
// The value is in whole pixels. For the font size a negative value is a step on the font scale
// instead of a length: ControlFont passes -6, and PresentFont computes steps from -8 to -1.
void Px(StyleBuilder* b, int32_t property, int32_t value, int32_t flags = 0) {
  Sty_AddValueWord(b, property, static_cast<int32_t>(STYLE_UNIT_PX) | flags, kNoCode, value);
}
// The value is in thousandths of the unit, so 500 with the em unit is half an em and 100000 with
// the percent unit is 100%.
void Milli(StyleBuilder* b, int32_t property, int32_t milli, uint32_t unit, int32_t flags = 0) {
  Sty_AddValueWordB(b, property, static_cast<int32_t>(unit) | flags, kNoCode, milli);
}
void Color(StyleBuilder* b, int32_t property, uint32_t color) {
  Sty_AddColorValue(b, property, static_cast<int32_t>(STYLE_COLOR_HEX6), kNoCode, color);
}
// A value-type-2 entry holding only a keyword code (inherit, auto ...).
void CodeValue(StyleBuilder* b, int32_t property, int32_t code, int32_t flags = 0) {
  Sty_AddValueWord(b, property, flags, code, 0);
}

// A settings triple {value, divisor, unit}.
void Triple(StyleBuilder* b, int32_t property, const int32_t* w) {
  // A divisor of 0 marks a whole value, which also avoids the division. The built-in {1, 1, em}
  // becomes 1000 thousandths, or 1em, while {40, 0, px} goes in unchanged as 40 pixels.
  if (w[1] != 0) Milli(b, property, Attr_MulDiv(w[0], 1000, w[1]), static_cast<uint32_t>(w[2]));
  else Sty_AddValueWord(b, property, w[2] & STYLE_FLAG_UNIT_MASK, kNoCode, w[0]);
}
// A group {top value, bottom value, divisor, unit} for two properties.
void Group(StyleBuilder* b, int32_t top, int32_t bottom, const int32_t* w) {
  // The two values share one divisor and one unit, so each is widened into a triple of its own.
  // The built-in {1, 1, 1, em} gives 1em above and 1em below.
  const int32_t a[3] = {w[0], w[2], w[3]};
  const int32_t c[3] = {w[1], w[2], w[3]};
  Triple(b, top, a);
  Triple(b, bottom, c);
}

// An environment whose spacing was set to null falls back to the built-in table, so callers can
// index the result without a check. A replacement table must keep the word layout described at
// HSTY_BUILTIN_SPACING.
const int32_t* Spacing(const HtmlStyleEnv* env) { return env->spacing ? env->spacing : HSTY_BUILTIN_SPACING; }

// Alternate spacing triples for the ends (top, bottom) or the sides (right, left).
void AltEnds(const HtmlStyleEnv* env, StyleBuilder* b, int32_t base, int32_t firstProperty) {
  // The four alternate properties run top, right, bottom, left from firstProperty, so the ends are
  // offsets 0 and 2. One triple serves both. The base indexes altSpacing, whose layout differs
  // from the main table: paragraphs are at 21 there and at 16 in the main one. Without the table
  // or the frame flag nothing is added.
  if (!env->altSpacing || !(env->frameFlags & HSTY_FRAME_ALT_ENDS)) return;
  Triple(b, firstProperty, env->altSpacing + base);
  Triple(b, firstProperty + 2, env->altSpacing + base);
}
void AltSides(const HtmlStyleEnv* env, StyleBuilder* b, int32_t base, int32_t firstProperty) {
  // The counterpart of AltEnds under its own frame flag: offsets 1 and 3 from firstProperty are
  // the right and left sides. A frame can have one flag without the other, which is why the
  // callers invoke both.
  if (!env->altSpacing || !(env->frameFlags & HSTY_FRAME_ALT_SIDES)) return;
  Triple(b, firstProperty + 1, env->altSpacing + base);
  Triple(b, firstProperty + 3, env->altSpacing + base);
}

void Margins4(StyleBuilder* b, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  Px(b, STYLE_PROP_MARGIN_TOP, top);
  Px(b, STYLE_PROP_MARGIN_RIGHT, right);
  Px(b, STYLE_PROP_MARGIN_BOTTOM, bottom);
  Px(b, STYLE_PROP_MARGIN_LEFT, left);
}

// An unknown name gives 0. With a style store the colour is asked from the store by the row's id,
// so the store can answer differently from the table; without one the table's own colour is used.
uint32_t SystemColor(const HtmlStyleEnv* env, const char* name) {
  const KwColorRow* row = Kw_FindSystemColor(name, static_cast<int32_t>(std::strlen(name)));
  if (!row) return 0;
  return env->store ? Sty_SystemColor(env->store, row->row.id) : row->color;
}

// The hook is optional. Without it the flags read as 0, so a button is drawn as not pressed and
// Hsty_ApplyLinkStyle adds nothing unless it is forced.
uint32_t ItemFlags(const HtmlStyleEnv* env, ArenaHandle node) {
  return env->itemFlags ? env->itemFlags(env->hookContext, node) : 0;
}

int32_t ElementIdOf(DocTree* tree, ArenaHandle node) { return Doc_NodeElementId(tree, node); }

// Resolves an element name to its vocabulary id, or -1 when the vocabulary lacks it. Callers keep
// the answer in a function static, so the lookup runs once per caller and needs the vocabulary to
// be usable by the first call.
int32_t IdOf(const char* name) {
  const ElementTypeRecord* r = Doc_FindElementRecord(name, static_cast<int32_t>(std::strlen(name)));
  return r ? Doc_ElementId(r) : -1;
}

// A dl is left out on purpose: Elem_CountListNesting counts it separately, because it matters for
// margins but not for the choice of a marker.
bool IsListId(int32_t id) { return id == ELEMENT_UL || id == ELEMENT_OL || id == ELEMENT_DIR || id == ELEMENT_MENU; }

// ---- Default style ----------------------------------------------------------------------------

#define HSTY_DEFAULT(name) \
  int32_t name(const HtmlStyleEnv* env, ArenaHandle node, const ElementTypeRecord* element, StyleBuilder* b)
// Silences unused-parameter warnings in functions that need only the builder. The builder is not
// covered, so DefaultNothing voids it separately.
#define HSTY_UNUSED (void)env, (void)node, (void)element

// Style functions answer 1 for success, including when they add nothing, and 0 for failure, which
// Dispatch hands to the caller unchanged. An element with this function ends up the same as one
// with no slot at all.
HSTY_DEFAULT(DefaultNothing) {
  HSTY_UNUSED, (void)b;
  return 1;
}
// Passes force as 0, so the link declarations are added only when the item flags show one of the
// link target bits.
HSTY_DEFAULT(Hsty_DefaultA) { return Hsty_ApplyLinkStyle(env, node, element, b, 0); }
HSTY_DEFAULT(DefaultBlock) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  return 1;
}
HSTY_DEFAULT(DefaultAddress) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  Keyword(b, STYLE_PROP_FONT_STYLE, CSS_KW_ITALIC);
  return 1;
}
HSTY_DEFAULT(DefaultBold) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_FONT_WEIGHT, KW_WEIGHT_700);
  return 1;
}
HSTY_DEFAULT(DefaultItalic) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_FONT_STYLE, CSS_KW_ITALIC);
  return 1;
}
HSTY_DEFAULT(DefaultBig) {
  HSTY_UNUSED;
  // Uses the step keyword, which is a different code from the CSS_KW_SMALLER that sub and sup put.
  // The two kinds should not be merged when editing.
  Keyword(b, STYLE_PROP_FONT_SIZE, CSS_KW_STEP_LARGER);
  return 1;
}
HSTY_DEFAULT(DefaultSmall) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_FONT_SIZE, CSS_KW_STEP_SMALLER);
  return 1;
}
// Each caller contributes one bit of the decoration mask: 1 for ins and u, 4 for del, s and
// strike, 8 for blink.
void Decoration(StyleBuilder* b, uint32_t bit) { Sty_AddFlagBits(b, STYLE_PROP_TEXT_DECORATION, 0, bit, 1); }
HSTY_DEFAULT(DefaultBlink) {
  HSTY_UNUSED;
  Decoration(b, 8);
  return 1;
}
HSTY_DEFAULT(DefaultUnderline) {
  HSTY_UNUSED;
  Decoration(b, 1);
  return 1;
}
HSTY_DEFAULT(DefaultStrike) {
  HSTY_UNUSED;
  Decoration(b, 4);
  return 1;
}
HSTY_DEFAULT(DefaultBlockquote) {
  (void)node, (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  // Blockquote has a full triple for each side, three words apart: with the built-in table 1em at
  // the top and bottom (24 and 30) and 40 pixels at the right and left (27 and 33).
  const int32_t* s = Spacing(env);
  Triple(b, STYLE_PROP_MARGIN_TOP, s + 24);
  Triple(b, STYLE_PROP_MARGIN_RIGHT, s + 27);
  Triple(b, STYLE_PROP_MARGIN_BOTTOM, s + 30);
  Triple(b, STYLE_PROP_MARGIN_LEFT, s + 33);
  AltSides(env, b, 27, HSTY_PROP_ALT_MARGIN_TOP);
  AltEnds(env, b, 30, HSTY_PROP_ALT_MARGIN_TOP);
  return 1;
}
HSTY_DEFAULT(DefaultBody) {
  (void)node, (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  // A negative view margin means not given, while 0 is a real request for no margin. With the
  // values of Hsty_InitEnv, -1 and 8, the body gets 8 pixels; a view height of 0 gives 0 above and
  // below and leaves the sides at 8.
  const int32_t height = env->viewMarginHeight >= 0 ? env->viewMarginHeight : env->defaultMarginHeight;
  const int32_t width = env->viewMarginWidth >= 0 ? env->viewMarginWidth : env->defaultMarginWidth;
  Margins4(b, height, width, height, width);
  AltSides(env, b, 3, HSTY_PROP_ALT_MARGIN_TOP);
  AltEnds(env, b, 0, HSTY_PROP_ALT_MARGIN_TOP);
  return 1;
}
void ControlFont(StyleBuilder* b) {
  // The step -6 equals what PresentFont computes for a size of 2 (2 - 8). Style, weight and
  // variant are set back to normal so that a control inside bold or italic text does not take
  // those over. The family is left to each caller, since textarea wants another one than button
  // and input.
  Px(b, STYLE_PROP_FONT_SIZE, -6);
  Keyword(b, STYLE_PROP_FONT_STYLE, CSS_KW_NORMAL);
  Keyword(b, STYLE_PROP_FONT_WEIGHT, KW_WEIGHT_400);
  Keyword(b, STYLE_PROP_FONT_VARIANT, CSS_KW_NORMAL);
}
HSTY_DEFAULT(DefaultButton) {
  (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_INLINE_BLOCK);
  // The border follows the live item state: a pressed button turns from outset to inset with the
  // same 2 pixel widths, so pressing does not change its size. The style has to be computed again
  // for a change of that state to show.
  Hsty_PutBorderBox(b, (ItemFlags(env, node) & HSTY_ITEM_PRESSED) ? CSS_KW_INSET : KW_OUTSET, 2, 2, 2, 2);
  Color(b, STYLE_PROP_BACKGROUND_COLOR, SystemColor(env, "ButtonFace"));
  // The same 2 px all round as the push button of an input of type button, so that a button
  // element with the same label is the same size.
  Px(b, STYLE_PROP_PADDING_TOP, 2);
  Px(b, STYLE_PROP_PADDING_BOTTOM, 2);
  Px(b, STYLE_PROP_PADDING_RIGHT, 2);
  Px(b, STYLE_PROP_PADDING_LEFT, 2);
  Keyword(b, STYLE_PROP_TEXT_ALIGN, CSS_KW_CENTER);
  ControlFont(b);
  Sty_AddValueWordC(b, STYLE_PROP_FONT_FAMILY, 0, kNoCode, 0);
  Keyword(b, STYLE_PROP_OVERFLOW_X, CSS_KW_HIDDEN);
  Keyword(b, STYLE_PROP_OVERFLOW_Y, CSS_KW_HIDDEN);
  // These alternate paddings are constants, so unlike AltSides and AltEnds they depend only on the
  // frame flags and not on altSpacing. The sides get half an em, the ends the same 2 pixels as the
  // ordinary padding.
  if (env->frameFlags & HSTY_FRAME_ALT_SIDES) {
    Milli(b, HSTY_PROP_ALT_PADDING_TOP + 1, 500, STYLE_UNIT_EM);
    Milli(b, HSTY_PROP_ALT_PADDING_TOP + 3, 500, STYLE_UNIT_EM);
  }
  if (env->frameFlags & HSTY_FRAME_ALT_ENDS) {
    Px(b, HSTY_PROP_ALT_PADDING_TOP, 2);
    Px(b, HSTY_PROP_ALT_PADDING_TOP + 2, 2);
  }
  return 1;
}
HSTY_DEFAULT(DefaultCaption) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_CAPTION);
  Keyword(b, STYLE_PROP_TEXT_ALIGN, CSS_KW_CENTER);
  return 1;
}
// One function serves the three internal element names of its slot. The display is put with the
// fixed flag, and the text is aligned left where a real caption is centred.
HSTY_DEFAULT(DefaultAnonymousPart) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_CAPTION, kFixed);
  Keyword(b, STYLE_PROP_TEXT_ALIGN, CSS_KW_LEFT);
  return 1;
}
HSTY_DEFAULT(DefaultCenter) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  Keyword(b, STYLE_PROP_TEXT_ALIGN, ATTR_KW_ALIGN_CENTER);
  return 1;
}
int32_t Monospace(const HtmlStyleEnv* env, StyleBuilder* b) {
  // The reference is 0 when there is no parser or the family could not be recorded, and the 0
  // returned then reaches Dispatch through DefaultCode. Nothing has been added to the builder in
  // that case.
  const uint32_t ref = env->parser ? Hsty_FamilyReference(env->parser, "monospace", 9) : 0;
  if (!ref) return 0;
  Sty_AddValueWordC(b, STYLE_PROP_FONT_FAMILY, 0, kNoCode, ref);
  return 1;
}
HSTY_DEFAULT(DefaultCode) {
  (void)node, (void)element;
  return Monospace(env, b);
}
HSTY_DEFAULT(DefaultCol) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_COLUMN);
  // A column takes its vertical alignment and background from its parent by explicit inherit
  // entries, so values set on a surrounding colgroup reach it. Neither property inherits by itself
  // in CSS.
  CodeValue(b, STYLE_PROP_VERTICAL_ALIGN, CSS_KW_INHERIT);
  Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_KW_INHERIT, 0);
  return 1;
}
HSTY_DEFAULT(DefaultColgroup) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_COLUMN_GROUP);
  return 1;
}
HSTY_DEFAULT(DefaultDl) {
  (void)node, (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  // A dl gets the list margins at every depth, 1em above and below with the built-in table,
  // whereas DefaultList drops them once a list is nested.
  Group(b, STYLE_PROP_MARGIN_TOP, STYLE_PROP_MARGIN_BOTTOM, Spacing(env) + 12);
  AltEnds(env, b, 18, HSTY_PROP_ALT_MARGIN_TOP);
  return 1;
}
HSTY_DEFAULT(DefaultList) {
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  int32_t definitionLists = 0;
  // The count begins at the node itself, so an outermost list has lists equal to 1.
  const int32_t lists = Elem_CountListNesting(env->tree, node, &definitionLists);
  // Only a list with no other list and no dl around it gets outer margins, so nested lists sit
  // tight in their parent. A ul inside a dl counts 1 + 1 = 2 and gets none.
  if (lists + definitionLists == 1) {
    Group(b, STYLE_PROP_MARGIN_TOP, STYLE_PROP_MARGIN_BOTTOM, Spacing(env) + 12);
    AltEnds(env, b, 18, HSTY_PROP_ALT_MARGIN_TOP);
  }
  // Square is the starting value and remains for unordered lists three or more deep; depth 1 gives
  // disc and depth 2 circle. An ol is decimal at any depth but still counts as a level, so a ul
  // directly inside an outermost ol gets circles.
  int32_t type = KW_SQUARE;
  if (Doc_ElementId(element) == ELEMENT_OL) type = KW_DECIMAL;
  else if (lists <= 1) type = KW_DISC;
  else if (lists == 2) type = KW_CIRCLE;
  Keyword(b, STYLE_PROP_LIST_STYLE_TYPE, type);
  return 1;
}
HSTY_DEFAULT(DefaultFieldset) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  Hsty_PutBorderBox(b, CSS_KW_INSET, 1, 1, 1, 1);
  return 1;
}
HSTY_DEFAULT(DefaultFrame) {
  (void)node, (void)element;
  // The entries let a frame fill its slot when framesets are laid out as tables. In the other
  // layout mode DefaultFrameset hides the frameset, so the frame needs nothing of its own.
  if (!(env->layoutModeFlags & HSTY_LAYOUT_FRAMESETS_AS_TABLES)) return 1;
  Keyword(b, STYLE_PROP_VERTICAL_ALIGN, CSS_KW_TOP, kFixed);
  CodeValue(b, STYLE_PROP_WIDTH, CSS_KW_INHERIT, kFixed);
  CodeValue(b, STYLE_PROP_HEIGHT, CSS_KW_INHERIT, kFixed);
  return 1;
}
HSTY_DEFAULT(DefaultFrameset) {
  (void)node, (void)element;
  // Either branch is fixed: the frameset becomes a table of 100% width (100000 thousandths) or is
  // not displayed at all.
  if (env->layoutModeFlags & HSTY_LAYOUT_FRAMESETS_AS_TABLES) {
    Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE, kFixed);
    Milli(b, STYLE_PROP_WIDTH, 100000, STYLE_UNIT_PERCENT, kFixed);
  } else {
    Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE, kFixed);
  }
  return 1;
}
HSTY_DEFAULT(DefaultHeading) {
  (void)node;
  // h1 to h6 are named by their position in the vocabulary.
  static const int32_t kH1 = IdOf("h1");
  // Relies on h1 to h6 having consecutive ids. The slot table binds this function to those six
  // names only, which keeps level within 0 to 5 and the table reads below in range.
  const int32_t level = Doc_ElementId(element) - kH1;  // 0 for h1
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  Keyword(b, STYLE_PROP_FONT_WEIGHT, KW_WEIGHT_700);
  // The main table holds two words per heading, top then bottom, as bare pixel counts without
  // divisor or unit, so they cannot go through Triple.
  const int32_t* s = Spacing(env) + 36 + 2 * level;
  // With font steps the size is a step, -2 for h1 down to -7 for h6, and the margins are put
  // directly as pixels. Otherwise everything is expressed in em.
  if (env->observerFlags & HSTY_OBSERVER_FONT_STEPS) {
    Px(b, STYLE_PROP_FONT_SIZE, -2 - level);
    Px(b, STYLE_PROP_MARGIN_TOP, s[0]);
    Px(b, STYLE_PROP_MARGIN_BOTTOM, s[1]);
  } else {
    const int32_t* sizes = env->fontSizes ? env->fontSizes : HSTY_BUILTIN_FONT_SIZES;
    // A size that is zero or negative in a supplied table is raised to 1, because it serves as a
    // divisor for the margins below and a heading of size 0 would vanish.
    const int32_t size = sizes[3 + level] > 0 ? sizes[3 + level] : 1;
    const int32_t normal = sizes[6] > 0 ? sizes[6] : 1;
    // With the built-in sizes h1 gives 32 * 1000 / 16 = 2000 thousandths, so 2em, and h4 gives
    // exactly 1em.
    Milli(b, STYLE_PROP_FONT_SIZE, Attr_MulDiv(size, 1000, normal), STYLE_UNIT_EM);
    // An em margin is measured in the heading's own font, so the pixels are divided by the
    // heading's size and not by the normal one. For h1 19 / 32 is about 0.594em, which is 19
    // pixels again at a 32 pixel font.
    Milli(b, STYLE_PROP_MARGIN_TOP, Attr_MulDiv(s[0], 1000, size), STYLE_UNIT_EM);
    Milli(b, STYLE_PROP_MARGIN_BOTTOM, Attr_MulDiv(s[1], 1000, size), STYLE_UNIT_EM);
  }
  // The alternate table has one triple per heading, shared by both ends, so it advances by 3 words
  // where the main table advances by 2.
  AltEnds(env, b, 36 + 3 * level, HSTY_PROP_ALT_MARGIN_TOP);
  return 1;
}
HSTY_DEFAULT(DefaultHidden) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE, kFixed);
  return 1;
}
HSTY_DEFAULT(DefaultHr) {
  (void)node, (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  // The content height is 0, so the visible line consists of the 1 pixel inset borders, 2 pixels
  // in total. A size attribute, applied by PresentHr, gives the box a height.
  Px(b, STYLE_PROP_HEIGHT, 0);
  Hsty_PutBorderBox(b, CSS_KW_INSET, 1, 1, 1, 1);
  Milli(b, STYLE_PROP_MARGIN_TOP, 500, STYLE_UNIT_EM);
  Milli(b, STYLE_PROP_MARGIN_BOTTOM, 500, STYLE_UNIT_EM);
  if (env->frameFlags & HSTY_FRAME_ALT_ENDS) {
    Milli(b, HSTY_PROP_ALT_MARGIN_TOP, 500, STYLE_UNIT_EM);
    Milli(b, HSTY_PROP_ALT_MARGIN_TOP + 2, 500, STYLE_UNIT_EM);
  }
  return 1;
}
HSTY_DEFAULT(DefaultHtml) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK, kFixed);
  return 1;
}
HSTY_DEFAULT(DefaultInput) {
  HSTY_UNUSED;
  // The colour word 0 is put as an explicit entry. It does not pass through PutColor, which would
  // drop a 0.
  Color(b, STYLE_PROP_BACKGROUND_COLOR, 0);
  ControlFont(b);
  Sty_AddValueWordC(b, STYLE_PROP_FONT_FAMILY, 0, kNoCode, 0);
  return 1;
}
HSTY_DEFAULT(DefaultLi) {
  (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_LIST_ITEM);
  const TreeNode* n = Tree_GetNode(env->tree, node);
  // The search starts at the parent because Elem_FindEnclosingList also accepts the node it is
  // given. An item outside any list has no list indent to hold a marker, so its marker goes inside
  // the text. A node that cannot be read counts as having no list.
  if (!Elem_FindEnclosingList(env->tree, n ? n->parent : 0)) Keyword(b, STYLE_PROP_LIST_STYLE_POSITION, KW_INSIDE);
  return 1;
}
HSTY_DEFAULT(DefaultMarquee) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  Keyword(b, STYLE_PROP_OVERFLOW_X, CSS_KW_HIDDEN);
  Keyword(b, STYLE_PROP_OVERFLOW_Y, CSS_KW_HIDDEN);
  return 1;
}
HSTY_DEFAULT(DefaultNobr) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_WHITE_SPACE, KW_NOWRAP);
  return 1;
}
HSTY_DEFAULT(DefaultNoembed) {
  (void)node, (void)element;
  // The fallback content is hidden as long as plugins are available to the frame. With plugins off
  // no display entry is added, and the element shows like any unknown one.
  if (!(env->frameFlags & HSTY_FRAME_PLUGINS_OFF)) Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE, kFixed);
  return 1;
}
HSTY_DEFAULT(DefaultNoframes) {
  (void)node, (void)element;
  if (!(env->frameFlags & HSTY_FRAME_FRAMES_OFF)) Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE, kFixed);
  return 1;
}
HSTY_DEFAULT(DefaultNoscript) {
  (void)node, (void)element;
  // Shown only when scripts cannot run and the frame does not ask for hiding. Hsty_InitEnv sets
  // scriptsCanRun to 1, so noscript stays hidden unless the caller changes that.
  const bool shown = !env->scriptsCanRun && !(env->frameFlags & HSTY_FRAME_NOSCRIPT_HIDDEN);
  if (!shown) Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE, kFixed);
  return 1;
}
HSTY_DEFAULT(DefaultOption) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, CSS_KW_NONE);
  return 1;
}
HSTY_DEFAULT(DefaultP) {
  (void)node, (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  Group(b, STYLE_PROP_MARGIN_TOP, STYLE_PROP_MARGIN_BOTTOM, Spacing(env) + 16);
  AltEnds(env, b, 21, HSTY_PROP_ALT_MARGIN_TOP);
  return 1;
}
HSTY_DEFAULT(DefaultPre) {
  (void)node, (void)element;
  return Hsty_PutMonospaceBlock(env, b);
}
HSTY_DEFAULT(DefaultSub) {
  HSTY_UNUSED;
  CodeValue(b, STYLE_PROP_VERTICAL_ALIGN, CSS_KW_SUB);
  Keyword(b, STYLE_PROP_FONT_SIZE, CSS_KW_SMALLER);
  return 1;
}
HSTY_DEFAULT(DefaultSup) {
  HSTY_UNUSED;
  CodeValue(b, STYLE_PROP_VERTICAL_ALIGN, CSS_KW_SUPER);
  Keyword(b, STYLE_PROP_FONT_SIZE, CSS_KW_SMALLER);
  return 1;
}
HSTY_DEFAULT(DefaultTable) {
  (void)node, (void)element;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE);
  // In this mode a table starts afresh: text colour, font, white space and line height are put
  // explicitly, so that they do not flow in from the surrounding text, for example from a font
  // element around the table.
  if (env->observerFlags & HSTY_OBSERVER_FONT_STEPS) {
    Color(b, STYLE_PROP_COLOR, env->textColor);
    // The store's defaults are preferred, and the built-in ones stand in when the store or its
    // defaults are missing. Either way d is not null below.
    const StyleDefaults* d = env->store && env->store->defaults ? env->store->defaults : &STYLE_BUILTIN_DEFAULTS;
    Px(b, STYLE_PROP_FONT_SIZE, d->fontSize);
    Keyword(b, STYLE_PROP_FONT_STYLE, CSS_KW_NORMAL);
    Keyword(b, STYLE_PROP_FONT_WEIGHT, KW_WEIGHT_400);
    Keyword(b, STYLE_PROP_FONT_VARIANT, CSS_KW_NORMAL);
    Keyword(b, STYLE_PROP_WHITE_SPACE, static_cast<int32_t>(d->whiteSpace));
    Sty_AddValueWordB(b, STYLE_PROP_LINE_HEIGHT, 0, CSS_KW_NORMAL, 0);
    Keyword(b, STYLE_PROP_EMPTY_CELLS, KW_HIDE);
  }
  if (env->compatibility == 1) Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_KW_INHERIT, 0);
  // The default gap is 2 pixels horizontally and vertically. PresentTable puts the same property
  // from cellspacing.
  Sty_AddQuad(b, STYLE_PROP_BORDER_SPACING, 0, kNoCode, 2, 2, 0, 0);
  return 1;
}
HSTY_DEFAULT(DefaultTbody) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_ROW_GROUP);
  return 1;
}
HSTY_DEFAULT(DefaultTfoot) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_FOOTER);
  return 1;
}
HSTY_DEFAULT(DefaultThead) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_HEADER);
  return 1;
}
// Backgrounds, height and vertical alignment do not inherit by default in CSS, so cells and rows
// ask for it explicitly. This is how a bgcolor or valign on a tr reaches its cells, and one on a
// tbody passes through the row. Hsty_CellRowAttributes can therefore confine itself to border
// colours.
void InheritBackgrounds(StyleBuilder* b) {
  CodeValue(b, STYLE_PROP_HEIGHT, CSS_KW_INHERIT);
  Sty_AddColorValue(b, STYLE_PROP_BACKGROUND_COLOR, 0, CSS_KW_INHERIT, 0);
  CodeValue(b, STYLE_PROP_VERTICAL_ALIGN, CSS_KW_INHERIT);
  Sty_AddValueWordD(b, STYLE_PROP_BACKGROUND_IMAGE, 0, CSS_KW_INHERIT, 0);
  Keyword(b, STYLE_PROP_BACKGROUND_REPEAT, CSS_KW_INHERIT);
  Sty_AddQuad(b, STYLE_PROP_BACKGROUND_POSITION, 0, CSS_KW_INHERIT, 0, 0, 0, 0);
  Keyword(b, STYLE_PROP_BACKGROUND_ATTACHMENT, CSS_KW_INHERIT);
}
HSTY_DEFAULT(DefaultTd) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_CELL);
  // One pixel on every side is the padding of a cell whose table gives none.
  // Hsty_CellTableAttributes puts the same four properties from a cellpadding attribute.
  Px(b, STYLE_PROP_PADDING_TOP, 1);
  Px(b, STYLE_PROP_PADDING_RIGHT, 1);
  Px(b, STYLE_PROP_PADDING_BOTTOM, 1);
  Px(b, STYLE_PROP_PADDING_LEFT, 1);
  InheritBackgrounds(b);
  return 1;
}
HSTY_DEFAULT(DefaultTh) {
  Keyword(b, STYLE_PROP_TEXT_ALIGN, ATTR_KW_ALIGN_CENTER);
  Keyword(b, STYLE_PROP_FONT_WEIGHT, KW_WEIGHT_700);
  // A header cell is an ordinary cell plus centred bold text, so a change to DefaultTd applies to
  // th as well.
  return DefaultTd(env, node, element, b);
}
HSTY_DEFAULT(DefaultTr) {
  HSTY_UNUSED;
  Keyword(b, STYLE_PROP_DISPLAY, KW_TABLE_ROW);
  InheritBackgrounds(b);
  return 1;
}
HSTY_DEFAULT(DefaultTextarea) {
  (void)node, (void)element;
  Color(b, STYLE_PROP_BACKGROUND_COLOR, 0);
  ControlFont(b);
  Keyword(b, STYLE_PROP_OVERFLOW_X, CSS_KW_AUTO);
  Keyword(b, STYLE_PROP_OVERFLOW_Y, CSS_KW_AUTO);
  if (env->parser) {
    // Failing to obtain the family is tolerated here: the entry is left out and the function still
    // answers 1, unlike DefaultCode.
    if (const uint32_t ref = Hsty_FamilyReference(env->parser, "monospace", 9))
      Sty_AddValueWordC(b, STYLE_PROP_FONT_FAMILY, 0, kNoCode, ref);
  }
  return 1;
}
HSTY_DEFAULT(DefaultWbr) {
  HSTY_UNUSED;
  // Setting white space back to normal allows a line break at this point inside a nobr, and the
  // zero width and height keep the element itself from taking room.
  Keyword(b, STYLE_PROP_WHITE_SPACE, CSS_KW_NORMAL);
  Px(b, STYLE_PROP_WIDTH, 0);
  Px(b, STYLE_PROP_HEIGHT, 0);
  return 1;
}

// Binds one function to several element names. FillTable splits the names at single spaces and
// turns them into a table indexed by element id, so the order of the slots matters only if a name
// occurs twice, when the later slot wins.
struct Slot {
  const char* names;  // space separated
  HstyFunction function;
};

// Elements that are not listed get no default entries; Dispatch answers 1 for them. Adding an
// element means adding its name here, provided the vocabulary knows it.
const Slot kDefaultSlots[] = {
    {"a", Hsty_DefaultA},
    {"address", DefaultAddress},
    {"b strong", DefaultBold},
    {"big", DefaultBig},
    {"blink", DefaultBlink},
    {"blockquote", DefaultBlockquote},
    {"body", DefaultBody},
    {"button", DefaultButton},
    {"caption", DefaultCaption},
    {"_x_caption _x_td _x_tr", DefaultAnonymousPart},
    {"center", DefaultCenter},
    {"code kbd tt samp", DefaultCode},
    {"col", DefaultCol},
    {"colgroup", DefaultColgroup},
    {"cite dfn em i var", DefaultItalic},
    {"dl", DefaultDl},
    {"dd div dt form", DefaultBlock},
    {"dir menu ol ul", DefaultList},
    {"fieldset", DefaultFieldset},
    {"frame", DefaultFrame},
    {"frameset", DefaultFrameset},
    {"h1 h2 h3 h4 h5 h6", DefaultHeading},
    {"head meta script style title xml", DefaultHidden},
    {"hr", DefaultHr},
    {"html", DefaultHtml},
    {"ins u", DefaultUnderline},
    {"input select", DefaultInput},
    {"li", DefaultLi},
    {"marquee", DefaultMarquee},
    {"nobr", DefaultNobr},
    {"noembed", DefaultNoembed},
    {"noframes", DefaultNoframes},
    {"noscript", DefaultNoscript},
    {"object", DefaultNothing},
    {"option", DefaultOption},
    {"p", DefaultP},
    {"plaintext pre xmp", DefaultPre},
    {"small", DefaultSmall},
    {"del s strike", DefaultStrike},
    {"sub", DefaultSub},
    {"sup", DefaultSup},
    {"table", DefaultTable},
    {"tbody", DefaultTbody},
    {"tfoot", DefaultTfoot},
    {"thead", DefaultThead},
    {"td", DefaultTd},
    {"th", DefaultTh},
    {"tr", DefaultTr},
    {"textarea", DefaultTextarea},
    {"wbr", DefaultWbr},
};

// ---- Presentational attributes ----------------------------------------------------------------

// One pass over the element's attributes: visit(attribute id, value, length) for each named entry.
template <typename Visit>
void EachAttribute(const HtmlStyleEnv* env, ArenaHandle node, Visit visit) {
  DocElementPayload* payload = Doc_ElementPayload(env->tree, node);
  // A node that is no element, or an element without attributes, ends here before an iterator is
  // opened, so the visitor is not called at all.
  if (!payload || !payload->firstChunk) return;
  AttrIter iter;
  if (!Attr_IterBegin(&iter, env->tree, payload->firstChunk)) return;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  while (Attr_IterNext(&iter, &entry, &value, &length)) {
    const AttrTypeRecord* type = Doc_GetAttrType(entry);
    const int32_t id = type ? Doc_RecordId(type) : -1;
    // Entries whose type has no vocabulary id are passed over, so visitors see ids of 0 and up
    // only.
    if (id < 0) continue;
    // An attribute without a value arrives as an empty string of length 0 instead of null, which
    // lets visitors trim and compare without a check; the fourth argument tells the two cases
    // apart. A visitor that returns false ends the pass, and the loop is left by break so that the
    // iterator is still closed.
    if (!visit(id, value ? value : "", value ? length : 0, value != nullptr)) break;
  }
  Attr_IterEnd(&iter);
}

int32_t AttrId(const char* name) {
  const AttrTypeRecord* r = Doc_FindAttrRecord(name, static_cast<int32_t>(std::strlen(name)));
  // A missing name gives -2. As EachAttribute delivers no negative ids, an attribute unknown to
  // the vocabulary can never match by accident.
  return r ? Doc_RecordId(r) : -2;
}

// The members are filled by position in A(), so this order and the order of the initialisers there
// must be changed together. A slip would compile and silently swap two attributes, since every
// member has the same type.
struct Ids {
  int32_t align, alink, background, bgcolor, bgproperties, border, bordercolor, bottommargin, behavior, cellpadding,
      cellspacing, clear, color, direction, disabled, face, frame, frameborder, height, hspace, leftmargin, link, loop,
      marginheight, marginwidth, noshade, nowrap, rightmargin, scroll, scrollamount, scrolldelay, size, text,
      topmargin, type, valign, vlink, vspace, width;
};
const Ids& A() {
  // Built on the first call and kept, so the name lookups are done once and later comparisons are
  // between integers.
  static const Ids ids = {AttrId("align"), AttrId("alink"), AttrId("background"), AttrId("bgcolor"),
                          AttrId("bgproperties"), AttrId("border"), AttrId("bordercolor"), AttrId("bottommargin"),
                          AttrId("behavior"), AttrId("cellpadding"), AttrId("cellspacing"), AttrId("clear"),
                          AttrId("color"), AttrId("direction"), AttrId("disabled"), AttrId("face"),
                          AttrId("frame"), AttrId("frameborder"), AttrId("height"), AttrId("hspace"),
                          AttrId("leftmargin"), AttrId("link"), AttrId("loop"), AttrId("marginheight"),
                          AttrId("marginwidth"), AttrId("noshade"), AttrId("nowrap"), AttrId("rightmargin"),
                          AttrId("scroll"), AttrId("scrollamount"), AttrId("scrolldelay"), AttrId("size"),
                          AttrId("text"), AttrId("topmargin"), AttrId("type"), AttrId("valign"), AttrId("vlink"),
                          AttrId("vspace"), AttrId("width")};
  return ids;
}

// The length rule: 1 when something was put.
// The largest pixel size an attribute gives (a width, a border, a padding, a spacing): sizes from a
// page are held to it where they enter the style, so that layout's sums of them stay inside 32 bits.
constexpr int32_t kAttrPixelsMax = 1 << 24;
// Only the upper end is limited: 20000000 becomes 16777216, and smaller values pass unchanged.
// Percentages do not come through here.
int32_t AttrPixels(int32_t value) { return value > kAttrPixelsMax ? kAttrPixelsMax : value; }
bool PutLength(StyleBuilder* b, int32_t property, const char* v, int32_t n, bool allowRelative = false) {
  int32_t value = 0, percent = 0;
  // A value that does not parse leaves the property alone, and the false result lets callers such
  // as PresentMarquee tell that no height was given.
  if (!Attr_ParseLength(v, n, allowRelative ? 0 : 1, &value, &percent)) return false;
  // Attr_ParseLength reports which kind it found. A percentage is handed on as thousandths without
  // scaling, while a pixel count is capped first.
  if (percent) Milli(b, property, value, STYLE_UNIT_PERCENT);
  else Px(b, property, AttrPixels(value));
  return true;
}
// The pixel rule.
bool PutPixels(StyleBuilder* b, int32_t property, const char* v, int32_t n) {
  int32_t remaining = 0;
  const int32_t value = Attr_ParseUnsigned(v, n, nullptr, &remaining);
  // Comparing with the whole length tells a real 0 from text without a number: nothing was
  // consumed in the second case. An empty value has both at 0 and is also turned away.
  if (remaining == n) return false;  // no digits
  Px(b, property, AttrPixels(value));
  return true;
}
bool ParsePixels(const char* v, int32_t n, int32_t* out) {
  int32_t remaining = 0;
  *out = AttrPixels(Attr_ParseUnsigned(v, n, nullptr, &remaining));
  // The output is written even when the result is false, so a caller with a default of its own has
  // to restore it, as PresentTable does for border.
  return remaining != n;
}
void PutColor(StyleBuilder* b, int32_t property, const char* v, int32_t n) {
  const uint32_t c = Attr_ParseColor(v, n);
  // A result of 0 stands for no usable colour, and the property then keeps whatever it had. The
  // same test recurs wherever Attr_ParseColor is called.
  if (c) Color(b, property, c);
}
// The URL rule: 0 only when memory runs out.
int32_t PutUrl(const HtmlStyleEnv* env, StyleBuilder* b, int32_t property, const char* v, int32_t n) {
  // An empty address or a missing parser is not an error: no image is put and the result is still
  // 1.
  if (n <= 0 || !env->parser) return 1;
  CssParser* p = env->parser;
  const Atom savedBase = p->baseUrl;
  // The attribute's address is relative to the document, not to the style sheet the parser may be
  // in the middle of, so the base is exchanged for this one call. It is put back before any of the
  // returns below, which keeps a failure from leaving the wrong base behind.
  p->baseUrl = env->baseUrl;
  Atom url = nullptr;
  const int32_t resolved = Css_ResolveUrl(p, v, n, &url);
  p->baseUrl = savedBase;
  // Of the resolver's failures only -6, out of memory, stops the styling. An address that cannot
  // be resolved is skipped as if the attribute were absent.
  if (resolved == -6) return 0;
  if (resolved != 0 || !url) return 1;
  const uint32_t ref = Css_AtomReference(p, url, 1);
  // The reference from the resolver is given up whether or not Css_AtomReference succeeded, so the
  // check for a failed reference comes after it.
  Atom_Release(url);
  if (!ref) return 0;
  Sty_AddValueWordD(b, property, 0, kNoCode, ref);
  return 1;
}
// The valign rule.
void PutValign(StyleBuilder* b, const char* v, int32_t n, bool bottomAsBaseline = false) {
  int32_t code = Attr_ParseValign(v, n);
  // For images a bottom alignment means sitting on the text's baseline; table cells leave the flag
  // off and keep a true bottom.
  if (bottomAsBaseline && code == ATTR_KW_BOTTOM) code = ATTR_KW_BASELINE;
  // Any other result, including an unknown word, adds no entry.
  if (code == ATTR_KW_BASELINE || code == ATTR_KW_BOTTOM || code == ATTR_KW_MIDDLE || code == ATTR_KW_TOP)
    Sty_AddValueWord(b, STYLE_PROP_VERTICAL_ALIGN, 0, code, 0);
}
// The image-align rule; the code of the float it gave (0 for none).
int32_t PutImageAlign(StyleBuilder* b, const char* v, int32_t n) {
  const int32_t align = Attr_ParseAlign(v, n, 0);
  // A side alignment takes the image out of the line. The returned code lets the caller put a
  // small gap on the side facing the text.
  if (align == ATTR_KW_LEFT || align == ATTR_KW_RIGHT) {
    Keyword(b, STYLE_PROP_FLOAT, align);
    return align;
  }
  if (align == ATTR_KW_CENTER) {
    Sty_AddValueWord(b, STYLE_PROP_VERTICAL_ALIGN, 0, ATTR_KW_MIDDLE, 0);
    return 0;
  }
  PutValign(b, v, n, true);
  return 0;
}
void BorderColors(StyleBuilder* b, uint32_t c) {
  Color(b, STYLE_PROP_BORDER_TOP_COLOR, c);
  Color(b, STYLE_PROP_BORDER_RIGHT_COLOR, c);
  Color(b, STYLE_PROP_BORDER_BOTTOM_COLOR, c);
  Color(b, STYLE_PROP_BORDER_LEFT_COLOR, c);
}
void PutBorderColors(StyleBuilder* b, const char* v, int32_t n) {
  if (const uint32_t c = Attr_ParseColor(v, n)) BorderColors(b, c);
}
int32_t ListType(const char* v, int32_t n) {
  const char* t = v;
  int32_t len = n;
  // Only the local copies move, so the caller's value stays as it was.
  Str_TrimSpace(&t, &len);
  if (Str_EqualCStrNoCase(t, len, "square")) return KW_SQUARE;
  if (Str_EqualCStrNoCase(t, len, "circle")) return KW_CIRCLE;
  if (Str_EqualCStrNoCase(t, len, "disc")) return KW_DISC;
  // The words above ignore case, but the one-letter types must not: a and A, like i and I, select
  // different numberings.
  if (Str_EqualCStr(t, len, "1")) return KW_DECIMAL;
  if (Str_EqualCStr(t, len, "a")) return KW_LOWER_ALPHA;
  if (Str_EqualCStr(t, len, "A")) return KW_UPPER_ALPHA;
  if (Str_EqualCStr(t, len, "i")) return KW_LOWER_ROMAN;
  if (Str_EqualCStr(t, len, "I")) return KW_UPPER_ROMAN;
  return -1;
}
void HspaceVspace(StyleBuilder* b, int32_t id, const char* v, int32_t n) {
  // One attribute sets both margins of its axis. Other ids fall through without effect, so callers
  // may pass every attribute they did not handle themselves.
  if (id == A().hspace) {
    PutPixels(b, STYLE_PROP_MARGIN_LEFT, v, n);
    PutPixels(b, STYLE_PROP_MARGIN_RIGHT, v, n);
  } else if (id == A().vspace) {
    PutPixels(b, STYLE_PROP_MARGIN_TOP, v, n);
    PutPixels(b, STYLE_PROP_MARGIN_BOTTOM, v, n);
  }
}
// align, bgcolor, height and valign of row groups, rows and cells.
void GroupAttribute(StyleBuilder* b, int32_t id, const char* v, int32_t n) {
  if (id == A().align) {
    int32_t code = Attr_ParseAlign(v, n, 1);
    // When the word is no horizontal alignment it is tried as a vertical one, which lets the value
    // middle centre the text of a cell or row.
    if (code == ATTR_KW_UNKNOWN) {
      const int32_t valign = Attr_ParseValign(v, n);
      code = valign == ATTR_KW_MIDDLE ? CSS_KW_CENTER : valign;
    }
    if (code != ATTR_KW_UNKNOWN) Keyword(b, STYLE_PROP_TEXT_ALIGN, code);
  } else if (id == A().bgcolor) {
    PutColor(b, STYLE_PROP_BACKGROUND_COLOR, v, n);
  } else if (id == A().height) {
    PutLength(b, STYLE_PROP_HEIGHT, v, n);
  } else if (id == A().valign) {
    PutValign(b, v, n);
  }
}

#define HSTY_PRESENT(name) HSTY_DEFAULT(name)

HSTY_PRESENT(PresentApplet) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().height) PutLength(b, STYLE_PROP_HEIGHT, v, n);
    else if (id == A().width) PutLength(b, STYLE_PROP_WIDTH, v, n);
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentBasefont) {
  (void)element, (void)b;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    // This element adds no entries. It writes through the environment's pointer, and PresentFont
    // reads that value as the base of relative sizes, so fonts styled later are affected. Without
    // the pointer the attribute is ignored.
    if (id == A().size && n > 0 && env->baseFontSize) {
      int32_t remaining = 0;
      const int32_t size = Attr_ParseInt(v, n, nullptr, &remaining);
      // Text without a number leaves the base as it was; a number is held to 1 to 7, so 9 becomes
      // 7 and 0 becomes 1.
      if (remaining != n) *env->baseFontSize = size < 1 ? 1 : (size > 7 ? 7 : size);
    }
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentBody) {
  (void)element;
  int32_t ok = 1;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    const Ids& a = A();
    if (id == a.bottommargin) PutPixels(b, STYLE_PROP_MARGIN_BOTTOM, v, n);
    else if (id == a.bgproperties) {
      const char* t = v;
      int32_t len = n;
      Str_TrimSpace(&t, &len);
      if (Str_EqualCStrNoCase(t, len, "fixed")) Keyword(b, STYLE_PROP_BACKGROUND_ATTACHMENT, KW_FIXED_ATTACHMENT);
    } else if (id == a.bgcolor) PutColor(b, STYLE_PROP_BACKGROUND_COLOR, v, n);
    else if (id == a.background) ok = PutUrl(env, b, STYLE_PROP_BACKGROUND_IMAGE, v, n);
    else if (id == a.leftmargin) PutPixels(b, STYLE_PROP_MARGIN_LEFT, v, n);
    else if (id == a.rightmargin) PutPixels(b, STYLE_PROP_MARGIN_RIGHT, v, n);
    else if (id == a.scroll) {
      const int32_t yes = Attr_ParseYesNo(v, n);
      // A yes gives permanent scrolling, a no hides the overflow, and any other value falls back
      // to auto. Both axes get the same code.
      const int32_t code = yes == ATTR_YES ? CSS_KW_SCROLL : (yes == ATTR_NO ? CSS_KW_HIDDEN : CSS_KW_AUTO);
      Keyword(b, STYLE_PROP_OVERFLOW_X, code);
      Keyword(b, STYLE_PROP_OVERFLOW_Y, code);
    } else if (id == a.text) PutColor(b, STYLE_PROP_COLOR, v, n);
    else if (id == a.topmargin) PutPixels(b, STYLE_PROP_MARGIN_TOP, v, n);
    // Only PutUrl can clear ok, when memory runs out. The pass then stops and the function fails
    // before the second pass.
    return ok != 0;
  });
  if (!ok) return 0;
  // A separate pass, so that marginheight and marginwidth are added after topmargin, leftmargin
  // and the like whatever order the page wrote them in. Folding it into the first pass would make
  // the outcome depend on that order.
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().marginheight) {
      PutPixels(b, STYLE_PROP_MARGIN_TOP, v, n);
      PutPixels(b, STYLE_PROP_MARGIN_BOTTOM, v, n);
    } else if (id == A().marginwidth) {
      PutPixels(b, STYLE_PROP_MARGIN_LEFT, v, n);
      PutPixels(b, STYLE_PROP_MARGIN_RIGHT, v, n);
    }
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentBr) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().clear) {
      const int32_t code = Attr_ParseClear(v, n);
      if (code == ATTR_KW_LEFT || code == ATTR_KW_RIGHT || code == ATTR_KW_BOTH || code == ATTR_KW_NONE)
        Keyword(b, STYLE_PROP_CLEAR, code);
    }
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentButton) {
  (void)element;
  bool disabled = false;
  EachAttribute(env, node, [&](int32_t id, const char*, int32_t, bool) {
    // The mere presence counts, so a disabled attribute with the value false still disables.
    if (id == A().disabled) disabled = true;
    return true;
  });
  // Put even when the button has no attributes, so the label always gets a system colour to match
  // the ButtonFace background from DefaultButton.
  Color(b, STYLE_PROP_COLOR, SystemColor(env, disabled ? "GrayText" : "ButtonText"));
  return 1;
}
HSTY_PRESENT(PresentCanvas) {
  (void)element;
  // Unless the frame asks for it, the width and height attributes of a canvas do not become style.
  if (!(env->frameFlags & HSTY_FRAME_CANVAS_SIZES)) return 1;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id != A().height && id != A().width) return true;
    int32_t value = 0, percent = 0;
    // Percentages, zero and unreadable values are skipped, so only a real pixel size replaces the
    // automatic one.
    if (Attr_ParseLength(v, n, 1, &value, &percent) && !percent && value != 0)
      Px(b, id == A().height ? STYLE_PROP_HEIGHT : STYLE_PROP_WIDTH, value);
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentCaption) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id != A().align) return true;
    // The one attribute serves two properties. Top and bottom choose the side of the table, middle
    // centres the text, and the remaining words are tried as horizontal alignment.
    const int32_t valign = Attr_ParseValign(v, n);
    if (valign == ATTR_KW_TOP || valign == ATTR_KW_BOTTOM) {
      Keyword(b, STYLE_PROP_CAPTION_SIDE, valign);
    } else if (valign == ATTR_KW_MIDDLE) {
      Keyword(b, STYLE_PROP_TEXT_ALIGN, CSS_KW_CENTER);
    } else {
      const int32_t code = Attr_ParseAlign(v, n, 0);
      if (code != ATTR_KW_UNKNOWN) Keyword(b, STYLE_PROP_TEXT_ALIGN, code);
    }
    return true;
  });
  return 1;
}
void ColAttributes(const HtmlStyleEnv* env, ArenaHandle node, StyleBuilder* b, bool* width, bool withAlign) {
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().bgcolor) PutColor(b, STYLE_PROP_BACKGROUND_COLOR, v, n);
    else if (id == A().valign) PutValign(b, v, n);
    else if (id == A().width) {
      // The flag is raised only when a width was really put, so an unreadable width on a col still
      // lets PresentCol fall back to the colgroup.
      if (PutLength(b, STYLE_PROP_WIDTH, v, n, true)) *width = true;
    } else if (withAlign && id == A().align) {
      const int32_t code = Attr_ParseAlign(v, n, 0);
      if (code != ATTR_KW_UNKNOWN) Keyword(b, STYLE_PROP_TEXT_ALIGN, code);
    }
    return true;
  });
}
HSTY_PRESENT(PresentCol) {
  (void)element;
  bool width = false;
  ColAttributes(env, node, b, &width, true);
  if (!width) {
    const TreeNode* n = Tree_GetNode(env->tree, node);
    static const int32_t kColgroup = IdOf("colgroup");
    // Only a direct colgroup parent counts. A col without a usable width takes the group's, while
    // one with its own keeps it, since this block is then skipped.
    if (n && n->parent && ElementIdOf(env->tree, n->parent) == kColgroup) {
      EachAttribute(env, n->parent, [&](int32_t id, const char* v, int32_t len, bool) {
        if (id == A().width) PutLength(b, STYLE_PROP_WIDTH, v, len, true);
        return true;
      });
    }
  }
  return 1;
}
HSTY_PRESENT(PresentColgroup) {
  (void)element;
  bool width = false;
  // The align attribute is left out for a group, and the width flag is required by the helper but
  // not used here.
  ColAttributes(env, node, b, &width, false);
  return 1;
}
HSTY_PRESENT(PresentList) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().type) {
      const int32_t code = ListType(v, n);
      // An unknown type adds nothing, so the marker chosen by DefaultList from the nesting depth
      // stays.
      if (code >= 0) Keyword(b, STYLE_PROP_LIST_STYLE_TYPE, code);
    }
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentBlockAlign) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().align) {
      const int32_t code = Attr_ParseAlign(v, n, 1);
      if (code != ATTR_KW_UNKNOWN) Keyword(b, STYLE_PROP_TEXT_ALIGN, code);
    }
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentEmbed) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().height) PutLength(b, STYLE_PROP_HEIGHT, v, n);
    else if (id == A().width) PutLength(b, STYLE_PROP_WIDTH, v, n);
    else HspaceVspace(b, id, v, n);
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentFont) {
  (void)element;
  int32_t ok = 1;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().color) {
      const uint32_t c = Attr_ParseColor(v, n);
      if (c) {
        Color(b, STYLE_PROP_COLOR, c);
        // With font steps the colour is also recorded under an internal property, beside the
        // ordinary colour.
        if (env->observerFlags & HSTY_OBSERVER_FONT_STEPS) Color(b, STYLE_PROP_INTERNAL_COLOR, c);
      }
    } else if (id == A().face && n > 0 && env->parser) {
      const uint32_t ref = Hsty_FamilyReference(env->parser, v, n);
      // A family that cannot be recorded makes the whole function fail, and the remaining
      // attributes are not visited. Entries added before that stay in the builder.
      if (!ref) {
        ok = 0;
        return false;
      }
      Sty_AddValueWordC(b, STYLE_PROP_FONT_FAMILY, 0, kNoCode, ref);
    } else if (id == A().size) {
      const char* t = v;
      int32_t len = n;
      Str_TrimSpace(&t, &len);
      if (len == 0) return true;
      int32_t remaining = 0;
      const int32_t number = Attr_ParseInt(t, len, nullptr, &remaining);
      if (remaining == len) return true;
      // A leading sign makes the number an offset from the base font size, which is 3 unless a
      // basefont changed it. So +2 gives 5, while a plain 2 is size 2.
      const bool relative = t[0] == '+' || t[0] == '-';
      const int32_t base = env->baseFontSize ? *env->baseFontSize : 3;
      const int32_t r = relative ? base + number : number;
      // Sizes 1 to 7 become the steps -7 to -1. Larger results are held at -1, and anything below
      // 1 gets -8, a step of its own under size 1. With base 3, +2 gives 5 - 8 = -3 and -4 gives
      // -1, hence -8.
      const int32_t step = r > 7 ? -1 : (r < 1 ? -8 : r - 8);
      Px(b, STYLE_PROP_FONT_SIZE, step);
    }
    return true;
  });
  return ok;
}
HSTY_PRESENT(PresentHr) {
  (void)element;
  int32_t align = -1;
  bool hasColor = false, noshade = false;
  // The colour a noshade rule gets when it names none.
  uint32_t color = kLightGrey;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().align) align = Attr_ParseAlign(v, n, 0);
    else if (id == A().color) {
      const uint32_t c = Attr_ParseColor(v, n);
      if (c) {
        color = c;
        hasColor = true;
      }
    } else if (id == A().noshade) noshade = true;
    else if (id == A().size) PutLength(b, STYLE_PROP_HEIGHT, v, n);
    else if (id == A().width) PutLength(b, STYLE_PROP_WIDTH, v, n);
    return true;
  });
  // The line is placed by automatic margins: an automatic right margin pushes it left and the
  // reverse for right. Without align, or with any other value, both are automatic and the line is
  // centred.
  if (align == ATTR_KW_LEFT) {
    CodeValue(b, STYLE_PROP_MARGIN_RIGHT, CSS_KW_AUTO);
  } else if (align == ATTR_KW_RIGHT) {
    CodeValue(b, STYLE_PROP_MARGIN_LEFT, CSS_KW_AUTO);
  } else {
    CodeValue(b, STYLE_PROP_MARGIN_LEFT, CSS_KW_AUTO);
    CodeValue(b, STYLE_PROP_MARGIN_RIGHT, CSS_KW_AUTO);
  }
  // Either attribute turns the inset groove into a flat bar, with background and borders in one
  // colour. This waits until after the pass because color and noshade may come in any order.
  if (hasColor || noshade) {
    Color(b, STYLE_PROP_BACKGROUND_COLOR, color);
    BorderColors(b, color);
    Keyword(b, STYLE_PROP_BORDER_TOP_STYLE, CSS_KW_SOLID);
    Keyword(b, STYLE_PROP_BORDER_RIGHT_STYLE, CSS_KW_SOLID);
    Keyword(b, STYLE_PROP_BORDER_BOTTOM_STYLE, CSS_KW_SOLID);
    Keyword(b, STYLE_PROP_BORDER_LEFT_STYLE, CSS_KW_SOLID);
  }
  return 1;
}
HSTY_PRESENT(PresentIframe) {
  (void)element;
  // A frame has its border unless frameborder turns it off, so the decision is kept until all
  // attributes are read and the box is added once, after the pass.
  bool border = true;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().frameborder) {
      // The no forms: "no" and 0.
      border = Attr_ParseYesNo(v, n) != ATTR_NO && Attr_ParseFlag(v, n) != 0;
    } else if (id == A().height) PutLength(b, STYLE_PROP_HEIGHT, v, n);
    else if (id == A().width) PutLength(b, STYLE_PROP_WIDTH, v, n);
    else if (id == A().align) {
      const int32_t f = PutImageAlign(b, v, n);
      // A floating frame gets 3 pixels on the side where the text runs: on its right when it
      // floats left.
      if (f == ATTR_KW_LEFT) Px(b, STYLE_PROP_MARGIN_RIGHT, 3);
      else if (f == ATTR_KW_RIGHT) Px(b, STYLE_PROP_MARGIN_LEFT, 3);
    }
    return true;
  });
  if (border) Hsty_PutBorderBox(b, CSS_KW_INSET, 1, 1, 1, 1);
  return 1;
}
void ImageAttributes(const HtmlStyleEnv* env, ArenaHandle node, StyleBuilder* b) {
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().align) {
      const int32_t f = PutImageAlign(b, v, n);
      // The 3 pixel gap beside a floating image depends on the font step mode, whereas
      // PresentIframe adds it in any mode.
      if (env->observerFlags & HSTY_OBSERVER_FONT_STEPS) {
        if (f == ATTR_KW_LEFT) Px(b, STYLE_PROP_MARGIN_RIGHT, 3);
        else if (f == ATTR_KW_RIGHT) Px(b, STYLE_PROP_MARGIN_LEFT, 3);
      }
    } else if (id == A().border) {
      int32_t px = 0;
      // A readable 0 puts borders of width 0, which differs from leaving the attribute out.
      if (ParsePixels(v, n, &px)) Hsty_PutBorderBox(b, CSS_KW_SOLID, px, px, px, px);
    } else if (id == A().height) PutLength(b, STYLE_PROP_HEIGHT, v, n);
    else if (id == A().width) PutLength(b, STYLE_PROP_WIDTH, v, n);
    return true;
  });
  // Runs after the first pass so that hspace comes after the gap that align may have put on the
  // same margin, whichever was written first.
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    HspaceVspace(b, id, v, n);
    return true;
  });
}
HSTY_PRESENT(PresentImage) {
  (void)element;
  ImageAttributes(env, node, b);
  return 1;
}
HSTY_PRESENT(PresentInput) {
  (void)element;
  int32_t type = 0;
  // The type decides which other attributes count and may stand after them in the tag, so it is
  // found in a pass of its own. Without a type attribute it stays 0.
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().type) type = Attr_ParseInputType(v, n);
    return true;
  });
  // The code for an image input is asked from the parser of the attribute itself, so the two
  // cannot drift apart.
  static const int32_t kImageType = Attr_ParseInputType("image", 5);
  if (type == kImageType) ImageAttributes(env, node, b);
  // Alignment applies to inputs of any type, while size, border and spacing are read for image
  // inputs alone.
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().align) PutImageAlign(b, v, n);
    return true;
  });
  if (type == 4 || type == 5 || type == 9) Keyword(b, STYLE_PROP_TEXT_ALIGN, CSS_KW_CENTER);
  return 1;
}
HSTY_PRESENT(PresentMarquee) {
  (void)element;
  bool vertical = false, height = false;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    const char* t = v;
    int32_t len = n;
    Str_TrimSpace(&t, &len);
    if (id == A().behavior) {
      if (Str_EqualCStrNoCase(t, len, "scroll")) Keyword(b, STYLE_PROP_WAP_MARQUEE_STYLE, CSS_KW_SCROLL);
      else if (Str_EqualCStrNoCase(t, len, "slide")) Keyword(b, STYLE_PROP_WAP_MARQUEE_STYLE, CSS_KW_SLIDE);
      else if (Str_EqualCStrNoCase(t, len, "alternate")) Keyword(b, STYLE_PROP_WAP_MARQUEE_STYLE, KW_ALTERNATE);
    } else if (id == A().direction) {
      int32_t code = -1;
      // The codes name a text direction, not a movement: content that moves left is given as right
      // to left, and the reverse for right.
      if (Str_EqualCStrNoCase(t, len, "left")) code = CSS_KW_RTL;
      else if (Str_EqualCStrNoCase(t, len, "right")) code = CSS_KW_LTR;
      else if (Str_EqualCStrNoCase(t, len, "up")) code = CSS_KW_MARQUEE_UP;
      else if (Str_EqualCStrNoCase(t, len, "down")) code = CSS_KW_MARQUEE_DOWN;
      if (code >= 0) {
        Keyword(b, STYLE_PROP_WAP_MARQUEE_DIR, code);
        // Changed only by a recognised direction, so a misspelt value leaves the marquee
        // horizontal.
        vertical = code == CSS_KW_MARQUEE_UP || code == CSS_KW_MARQUEE_DOWN;
      }
    } else if (id == A().loop || id == A().scrolldelay) {
      int32_t remaining = 0;
      const int32_t value = Attr_ParseInt(t, len, nullptr, &remaining);
      // A count or delay below 1 or without digits adds nothing, so a loop of -1 leaves the
      // property at its default. The scroll amount further down accepts 0 as well.
      if (remaining != len && value >= 1)
        Sty_AddValueWord(b, id == A().loop ? STYLE_PROP_WAP_MARQUEE_LOOP : STYLE_PROP_WAP_MARQUEE_SPEED,
                         static_cast<int32_t>(STYLE_UNIT_NUMBER), kNoCode, value);
    } else if (id == A().scrollamount) {
      int32_t remaining = 0;
      const int32_t value = Attr_ParseInt(t, len, nullptr, &remaining);
      if (remaining != len && value >= 0)
        Sty_AddValueWord(b, STYLE_PROP_INTERNAL_VALUE, static_cast<int32_t>(STYLE_UNIT_NUMBER), kNoCode, value);
    } else if (id == A().bgcolor) {
      PutColor(b, STYLE_PROP_BACKGROUND_COLOR, v, n);
    } else if (id == A().height) {
      if (PutLength(b, STYLE_PROP_HEIGHT, v, n)) height = true;
    } else if (id == A().width) {
      PutLength(b, STYLE_PROP_WIDTH, v, n);
    } else {
      HspaceVspace(b, id, v, n);
    }
    return true;
  });
  if (vertical) {
    Keyword(b, STYLE_PROP_OVERFLOW_STYLE, CSS_KW_MARQUEE_BLOCK);
    // Vertical movement needs a box to move in, so a marquee without a usable height gets 200
    // pixels. The test has to wait for the end of the pass because height may follow direction.
    if (!height) Px(b, STYLE_PROP_HEIGHT, 200);
  } else {
    Keyword(b, STYLE_PROP_OVERFLOW_STYLE, CSS_KW_MARQUEE_LINE);
  }
  return 1;
}
HSTY_PRESENT(PresentTable) {
  (void)element;
  int32_t ok = 1;
  bool border = false;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    const Ids& a = A();
    if (id == a.align) {
      const int32_t code = Attr_ParseAlign(v, n, 0);
      if (code == ATTR_KW_LEFT || code == ATTR_KW_RIGHT) {
        Keyword(b, STYLE_PROP_FLOAT, code);
      } else if (code == ATTR_KW_CENTER) {
        CodeValue(b, STYLE_PROP_MARGIN_LEFT, CSS_KW_AUTO);
        CodeValue(b, STYLE_PROP_MARGIN_RIGHT, CSS_KW_AUTO);
      }
    } else if (id == a.background) {
      ok = PutUrl(env, b, STYLE_PROP_BACKGROUND_IMAGE, v, n);
    } else if (id == a.bgcolor) {
      PutColor(b, STYLE_PROP_BACKGROUND_COLOR, v, n);
    } else if (id == a.border) {
      int32_t px = 1;
      const char* t = v;
      int32_t len = n;
      Str_TrimSpace(&t, &len);
      // A border attribute without a value means 1 pixel, and so does text that is no number. The
      // reset is needed because ParsePixels overwrites px even when it fails. A written 0 is kept.
      if (len > 0 && !ParsePixels(t, len, &px)) px = 1;
      Hsty_PutBorderBox(b, KW_OUTSET, px, px, px, px);
      border = true;
    } else if (id == a.cellspacing) {
      int32_t px = 0;
      if (ParsePixels(v, n, &px)) Sty_AddQuad(b, STYLE_PROP_BORDER_SPACING, 0, kNoCode, px, px, 0, 0);
    } else if (id == a.height) {
      PutLength(b, STYLE_PROP_HEIGHT, v, n);
    } else if (id == a.width) {
      int32_t value = 0, percent = 0;
      // The value is parsed here first so that a width of 0, in pixels or percent, is ignored
      // instead of collapsing the table.
      if (Attr_ParseLength(v, n, 1, &value, &percent) && value > 0) PutLength(b, STYLE_PROP_WIDTH, v, n);
    }
    return ok != 0;
  });
  if (!ok) return 0;
  // Hsty_PutBorderBox also puts the light grey border colours, so bordercolor and frame are left
  // to a second pass, after a border attribute has been dealt with. The border flag gathered above
  // is needed here too.
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().bordercolor) {
      PutBorderColors(b, v, n);
    } else if (id == A().frame) {
      // A frame attribute alone implies a 1 pixel border. The full box is put first and the
      // unwanted sides are then removed from it.
      if (!border) Hsty_PutBorderBox(b, KW_OUTSET, 1, 1, 1, 1);
      const char* t = v;
      int32_t len = n;
      Str_TrimSpace(&t, &len);
      // For each keyword the sides that stay, 1 for kept. For hsides the top and bottom remain and
      // the right and left are cleared. A word that is not in the list matches no row, so all four
      // sides stay.
      struct Sides {
        const char* name;
        int32_t top, right, bottom, left;
      } static const kSides[] = {{"void", 0, 0, 0, 0},  {"above", 1, 0, 0, 0}, {"below", 0, 0, 1, 0},
                                 {"hsides", 1, 0, 1, 0}, {"lhs", 0, 0, 0, 1},   {"rhs", 0, 1, 0, 0},
                                 {"vsides", 0, 1, 0, 1}};
      for (const Sides& s : kSides) {
        if (Str_EqualCStrNoCase(t, len, s.name)) Hsty_ClearAbsentBorders(b, s.top, s.right, s.bottom, s.left);
      }
    }
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentRowGroup) {
  (void)element;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    GroupAttribute(b, id, v, n);
    return true;
  });
  return 1;
}
HSTY_PRESENT(PresentTr) {
  (void)element;
  int32_t ok = 1;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().background) ok = PutUrl(env, b, STYLE_PROP_BACKGROUND_IMAGE, v, n);
    else GroupAttribute(b, id, v, n);
    return ok != 0;
  });
  return ok;
}
HSTY_PRESENT(PresentCell) {
  (void)element;
  static const int32_t kTr = IdOf("tr");
  static const int32_t kTable = IdOf("table");
  DocTree* tree = env->tree;
  const TreeNode* n = Tree_GetNode(tree, node);
  const ArenaHandle row = n ? n->parent : 0;
  // A cell draws on its table only in the shape cell, tr, group, table, with exactly one level
  // between row and table. In any other structure the steps that do not fit are skipped and the
  // cell has its own attributes only.
  if (row && ElementIdOf(tree, row) == kTr) {
    const TreeNode* r = Tree_GetNode(tree, row);
    const TreeNode* group = r && r->parent ? Tree_GetNode(tree, r->parent) : nullptr;
    if (group && group->parent && ElementIdOf(tree, group->parent) == kTable)
      Hsty_CellTableAttributes(env, group->parent, b);
    // The table's values are added first, then the row's, and the cell's own in the pass below,
    // going from the general to the particular.
    Hsty_CellRowAttributes(env, node, row, b);
  }
  int32_t ok = 1;
  bool pixelWidth = false, nowrap = false;
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t len, bool) {
    if (id == A().background) {
      ok = PutUrl(env, b, STYLE_PROP_BACKGROUND_IMAGE, v, len);
    } else if (id == A().bordercolor) {
      PutBorderColors(b, v, len);
    } else if (id == A().width) {
      int32_t value = 0, percent = 0;
      if (Attr_ParseLength(v, len, 1, &value, &percent)) {
        PutLength(b, STYLE_PROP_WIDTH, v, len);
        if (!percent) pixelWidth = true;
      }
    } else if (id == A().nowrap) {
      nowrap = true;
    } else {
      GroupAttribute(b, id, v, len);
    }
    return ok != 0;
  });
  if (!ok) return 0;
  // A pixel width wins over nowrap: with nowrap and a width of 100 the text may wrap, with 50% it
  // may not. Both are collected first because either may come first in the tag.
  if (nowrap && !pixelWidth) Keyword(b, STYLE_PROP_WHITE_SPACE, KW_NOWRAP);
  return 1;
}

const Slot kPresentationSlots[] = {
    {"applet", PresentApplet},
    {"basefont", PresentBasefont},
    {"body", PresentBody},
    {"br", PresentBr},
    {"button", PresentButton},
    {"canvas", PresentCanvas},
    {"caption", PresentCaption},
    {"col", PresentCol},
    {"colgroup", PresentColgroup},
    {"dir menu ol ul li", PresentList},
    {"div p h1 h2 h3 h4 h5 h6", PresentBlockAlign},
    {"embed", PresentEmbed},
    {"font", PresentFont},
    {"hr", PresentHr},
    {"iframe", PresentIframe},
    {"img object", PresentImage},
    {"input", PresentInput},
    {"marquee", PresentMarquee},
    {"table", PresentTable},
    {"tbody tfoot thead", PresentRowGroup},
    {"tr", PresentTr},
    {"td th", PresentCell},
};

template <size_t N>
void FillTable(HstyFunction* table, const Slot (&slots)[N]) {
  // The table is cleared before the slots are read, so an id without a slot holds null, which
  // Dispatch takes as nothing to add.
  for (int32_t i = 0; i < HSTY_TABLE_SIZE; i++) table[i] = nullptr;
  for (const Slot& slot : slots) {
    const char* s = slot.names;
    while (*s) {
      const char* end = s;
      while (*end && *end != ' ') end++;
      const ElementTypeRecord* r = Doc_FindElementRecord(s, static_cast<int32_t>(end - s));
      const int32_t id = r ? Doc_ElementId(r) : -1;
      // Names unknown to the vocabulary and ids outside the table are dropped without notice, so a
      // misspelt slot name shows up only as missing style.
      if (id >= 0 && id < HSTY_TABLE_SIZE) table[id] = slot.function;
      // Steps over the one separating space, or stays on the terminator so that the loop ends.
      s = *end ? end + 1 : end;
    }
  }
}

int32_t Dispatch(const HtmlStyleEnv* env, const HstyFunction* table, int32_t count, ArenaHandle node,
                 StyleBuilder* builder) {
  DocElementPayload* payload = Doc_ElementPayload(env->tree, node);
  // Text and other nodes without an element payload have no style of their own and count as
  // success.
  if (!payload) return 1;
  const ElementTypeRecord* element = Doc_GetElementType(&payload->header, nullptr);
  const int32_t id = element ? Doc_ElementId(element) : -1;
  // The count guards a table passed in by the caller that may be shorter than the range of ids. A
  // missing table, an unknown element and an empty slot all answer 1.
  if (!table || id < 0 || id >= count || !table[id]) return 1;
  return table[id](env, node, element, builder);
}

}  // namespace

// Everything not set here is zero: no alternate spacing, no hooks, no flags, no base font size.
// The margins start at -1, meaning not given by the view, so DefaultBody uses the 8 pixel
// defaults. Black text also means that Hsty_ApplyBodyLinkColors adds no rule for the body.
void Hsty_InitEnv(HtmlStyleEnv* env, DocTree* tree, CssParser* parser, StyleStore* store) {
  *env = HtmlStyleEnv{};
  env->tree = tree;
  env->parser = parser;
  env->store = store;
  env->spacing = HSTY_BUILTIN_SPACING;
  env->viewMarginWidth = -1;
  env->viewMarginHeight = -1;
  env->defaultMarginWidth = 8;
  env->defaultMarginHeight = 8;
  env->fontSizes = HSTY_BUILTIN_FONT_SIZES;
  env->textColor = 0xFF000000u;
  env->scriptsCanRun = 1;
}

const HstyFunction* Hsty_DefaultStyleTable() {
  static HstyFunction table[HSTY_TABLE_SIZE];
  // The table is filled as a side effect of initialising this static, so exactly once and on the
  // first call. The names are resolved at that moment: an element the vocabulary could not name
  // then stays without a function for good.
  static const bool filled = (FillTable(table, kDefaultSlots), true);
  (void)filled;
  return table;
}

const HstyFunction* Hsty_PresentationTable() {
  static HstyFunction table[HSTY_TABLE_SIZE];
  // Works like Hsty_DefaultStyleTable, with a separate array; both are indexed by the same element
  // ids.
  static const bool filled = (FillTable(table, kPresentationSlots), true);
  (void)filled;
  return table;
}

int32_t Hsty_ApplyDefaultStyle(const HtmlStyleEnv* env, const HstyFunction* table, int32_t count, ArenaHandle node,
                               StyleBuilder* builder) {
  // Default style and presentation differ only in the table handed in. The entry's place in the
  // cascade comes from the builder, which the caller prepares.
  return Dispatch(env, table, count, node, builder);
}

int32_t Hsty_ApplyPresentation(const HtmlStyleEnv* env, const HstyFunction* table, int32_t count, ArenaHandle node,
                               StyleBuilder* builder) {
  return Dispatch(env, table, count, node, builder);
}

int32_t Hsty_ApplyLinkStyle(const HtmlStyleEnv* env, ArenaHandle node, const ElementTypeRecord*, StyleBuilder* builder,
                            int32_t force) {
  // Without force an element whose item has no link target bit gets no link style, which is a
  // success.
  if (!force && !(ItemFlags(env, node) & HSTY_ITEM_LINK_TARGET_BITS)) return 1;
  if (!env->parser || !env->matchedList) return 1;
  CssCascadeWalker walker;
  Sty_OpenStyleWalker(env->parser, env->matchedList, env->state, &walker);
  for (const StyleEntry* e = Sty_NextDeclaration(&walker, 0, -1); e; e = Sty_NextDeclaration(&walker, 0, -1)) {
    // The entry is copied to a local first, so the builder does not read through the walker's
    // pointer while it adds. The copies take the builder's origin, not that of the rule they come
    // from.
    const StyleEntry entry = *e;
    Sty_CopyEntry(builder, &entry, builder->origin);
  }
  // There is no way out between opening and closing the walker, and the loop must stay that way so
  // that it is always closed.
  Sty_CloseStyleWalker(env->parser, &walker);
  return 1;
}

void Hsty_PutBorderBox(StyleBuilder* b, int32_t styleCode, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  Px(b, STYLE_PROP_BORDER_TOP_WIDTH, top);
  Px(b, STYLE_PROP_BORDER_RIGHT_WIDTH, right);
  Px(b, STYLE_PROP_BORDER_BOTTOM_WIDTH, bottom);
  Px(b, STYLE_PROP_BORDER_LEFT_WIDTH, left);
  Keyword(b, STYLE_PROP_BORDER_TOP_STYLE, styleCode);
  Keyword(b, STYLE_PROP_BORDER_RIGHT_STYLE, styleCode);
  Keyword(b, STYLE_PROP_BORDER_BOTTOM_STYLE, styleCode);
  Keyword(b, STYLE_PROP_BORDER_LEFT_STYLE, styleCode);
  // The colour is put with the box, so a caller with a colour of its own adds it afterwards, as
  // PresentHr and PresentTable do.
  BorderColors(b, kLightGrey);
}

int32_t Hsty_PutMonospaceBlock(const HtmlStyleEnv* env, StyleBuilder* b) {
  Keyword(b, STYLE_PROP_DISPLAY, KW_BLOCK);
  // White space is the one entry here with the fixed flag; the margins and the family are ordinary
  // ones.
  Keyword(b, STYLE_PROP_WHITE_SPACE, KW_PRE, kFixed);
  Group(b, STYLE_PROP_MARGIN_TOP, STYLE_PROP_MARGIN_BOTTOM, Spacing(env) + 20);
  AltEnds(env, b, 24, HSTY_PROP_ALT_MARGIN_TOP);
  if (env->parser) {
    // The family is optional: when it cannot be had the block keeps its other entries and the
    // result is still 1.
    if (const uint32_t ref = Hsty_FamilyReference(env->parser, "monospace", 9))
      Sty_AddValueWordC(b, STYLE_PROP_FONT_FAMILY, 0, kNoCode, ref);
  }
  return 1;
}

void Hsty_ClearAbsentBorders(StyleBuilder* b, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  // The arguments are flags, nonzero for a side to keep, in the same top, right, bottom, left
  // order as the two property arrays. Kept sides are not touched, so the box must have been put
  // before.
  const int32_t keep[4] = {top, right, bottom, left};
  static const uint8_t kWidths[4] = {STYLE_PROP_BORDER_TOP_WIDTH, STYLE_PROP_BORDER_RIGHT_WIDTH,
                                     STYLE_PROP_BORDER_BOTTOM_WIDTH, STYLE_PROP_BORDER_LEFT_WIDTH};
  static const uint8_t kStyles[4] = {STYLE_PROP_BORDER_TOP_STYLE, STYLE_PROP_BORDER_RIGHT_STYLE,
                                     STYLE_PROP_BORDER_BOTTOM_STYLE, STYLE_PROP_BORDER_LEFT_STYLE};
  for (int32_t i = 0; i < 4; i++) {
    if (keep[i]) continue;
    // Both parts are needed: the width of 0 gives the room back and the style none stops the
    // drawing.
    Px(b, kWidths[i], 0);
    Keyword(b, kStyles[i], CSS_KW_NONE);
  }
}

int32_t Hsty_CellTableAttributes(const HtmlStyleEnv* env, ArenaHandle table, StyleBuilder* b) {
  // Reads the attributes of the table but adds the entries to the cell's builder. A cellpadding of
  // 4 gives the cell 4 pixels on all four sides, and 0 removes the padding that DefaultTd put.
  EachAttribute(env, table, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().bordercolor) {
      PutBorderColors(b, v, n);
    } else if (id == A().cellpadding) {
      int32_t px = 0;
      if (ParsePixels(v, n, &px)) {
        Px(b, STYLE_PROP_PADDING_TOP, px);
        Px(b, STYLE_PROP_PADDING_RIGHT, px);
        Px(b, STYLE_PROP_PADDING_BOTTOM, px);
        Px(b, STYLE_PROP_PADDING_LEFT, px);
      }
    }
    return true;
  });
  return 1;
}

int32_t Hsty_CellRowAttributes(const HtmlStyleEnv* env, ArenaHandle, ArenaHandle row, StyleBuilder* b) {
  // Only the border colour is fetched here, because a row's background and alignment already reach
  // the cell through the inherit entries of DefaultTd.
  EachAttribute(env, row, [&](int32_t id, const char* v, int32_t n, bool) {
    if (id == A().bordercolor) PutBorderColors(b, v, n);
    return true;
  });
  return 1;
}

int32_t Hsty_ApplyBodyLinkColors(const HtmlStyleEnv* env, ArenaHandle node) {
  CssParser* p = env->parser;
  if (!p) return 1;
  // The rules are added as author rules through the shared parser, so its origin is saved and put
  // back at the end. The only earlier return lies before the change, and a failure below still
  // reaches the restore.
  const int32_t savedOrigin = p->origin;
  p->origin = CSS_ORIGIN_AUTHOR;
  int32_t ok = 1;
  const CssPropertyRecord* color = Kw_FindCssProperty("color", 5);
  const ElementTypeRecord* a = Doc_ElementRecordById(ELEMENT_A);
  const ElementTypeRecord* body = Doc_ElementRecordById(ELEMENT_BODY);
  // Builds one colour rule for the element, with a pseudo part when pseudoRow is 0 or more and
  // without one for -1. A rule that could not be added clears ok, which ends the attribute pass.
  auto rule = [&](const ElementTypeRecord* element, int32_t pseudoRow, uint32_t value) {
    StyleEntry entry{};
    entry.property = STYLE_PROP_COLOR;
    entry.valueType = STYLE_VT_COLOR;
    entry.flags = static_cast<uint8_t>(STYLE_COLOR_HEX6);
    entry.code = kNoCode;
    entry.value[0] = value;
    CssSelectorPart part{};
    part.kind = CSS_PART_PSEUDO;
    part.pseudoRow = static_cast<uint32_t>(pseudoRow);
    if (!Css_AddSimpleRule(p, element, pseudoRow >= 0 ? &part : nullptr, color, &entry, -1)) ok = 0;
  };
  // Black is the default and needs no rule; any other text colour becomes a rule for the body.
  if (env->textColor != 0xFF000000u) rule(body, -1, env->textColor);
  EachAttribute(env, node, [&](int32_t id, const char* v, int32_t n, bool) {
    const uint32_t c = Attr_ParseColor(v, n);
    // An attribute that is no colour yields 0 and is passed over, whether or not it is one of the
    // three link attributes.
    if (!c) return true;
    if (id == A().link) {
      rule(a, 1, c);
    } else if (id == A().vlink) {
      rule(a, 2, c);
    } else if (id == A().alink) {
      // The active colour is entered for two pseudo rows, 4 and 5, where link and vlink need one
      // each.
      rule(a, 4, c);
      rule(a, 5, c);
    }
    return ok != 0;
  });
  p->origin = savedOrigin;
  return ok;
}

uint32_t Hsty_FamilyReference(CssParser* parser, const char* text, int32_t length) {
  // The span carries its length, so the text need not be terminated and can point straight into an
  // attribute value. Callers read a result of 0 as failure.
  const CssSpan span{text, length};
  return Css_AtomReference(parser, Css_InternText(parser, &span), 0);
}

ArenaHandle Elem_FindEnclosingList(DocTree* tree, ArenaHandle node) {
  // Begins with the node itself, so callers that want only ancestors pass the parent. A node of 0
  // gives 0; any other handle must be valid, since the result of Tree_GetNode is used without a
  // check.
  for (ArenaHandle n = node; n; n = Tree_GetNode(tree, n)->parent) {
    if (IsListId(ElementIdOf(tree, n))) return n;
  }
  return 0;
}

int32_t Elem_CountListNesting(DocTree* tree, ArenaHandle node, int32_t* definitionLists) {
  static const int32_t kDl = IdOf("dl");
  int32_t lists = 0, dls = 0;
  // Includes the node itself, so a ul inside a dl inside another ul counts 2 lists and 1
  // definition list. The walk goes up to the root, and its cost grows with the depth of the tree.
  for (ArenaHandle n = node; n; n = Tree_GetNode(tree, n)->parent) {
    const int32_t id = ElementIdOf(tree, n);
    if (IsListId(id)) lists++;
    else if (id == kDl) dls++;
  }
  // The second count is optional; a caller interested in ordinary lists alone may pass null.
  if (definitionLists) *definitionLists = dls;
  return lists;
}
