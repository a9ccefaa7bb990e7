// The style vocabulary: style property ids, the CSS property records, the keyword codes that style
// entries carry, and the unit and colour notation codes of numeric and colour values.
//
// All tables are constant data. The keyword tables are generated with
// `python3 tools/gen_keywords.py @tools/keywords/style.args`.
#pragma once

#include <cstdint>

#include "style/keyword_tables_style.h"

// Property ids 0-88 and 101-108 name CSS properties; 113 marks a shorthand or a property that is
// recognised and never stored. Ids 89-100 and 109-112 are free for internal values.
constexpr int32_t STYLE_PROP_COUNT = 109;      // ids 0..108 have a property info row
constexpr uint8_t STYLE_PROP_SHORTHAND = 113;
constexpr uint8_t STYLE_PROP_INTERNAL_COLOR = 89;
constexpr uint8_t STYLE_PROP_INTERNAL_VALUE = 90;
constexpr uint8_t STYLE_PROP_INTERNAL_DECORATION = 100;

enum CssRecordNumber : int32_t {
  CSS_REC_BACKGROUND = 0, CSS_REC_BACKGROUND_ATTACHMENT = 1, CSS_REC_BACKGROUND_COLOR = 2,
  CSS_REC_BACKGROUND_IMAGE = 3, CSS_REC_BACKGROUND_POSITION = 4, CSS_REC_BACKGROUND_REPEAT = 5,
  CSS_REC_BORDER = 6, CSS_REC_BORDER_BOTTOM = 7, CSS_REC_BORDER_BOTTOM_WIDTH = 8,
  CSS_REC_BORDER_COLOR = 9, CSS_REC_BORDER_LEFT = 10, CSS_REC_BORDER_LEFT_WIDTH = 11,
  CSS_REC_BORDER_RIGHT = 12, CSS_REC_BORDER_RIGHT_WIDTH = 13, CSS_REC_BORDER_STYLE = 14,
  CSS_REC_BORDER_TOP = 15, CSS_REC_BORDER_TOP_WIDTH = 16, CSS_REC_BORDER_WIDTH = 17,
  CSS_REC_COLOR = 18, CSS_REC_FONT = 19, CSS_REC_FONT_FAMILY = 20, CSS_REC_FONT_SIZE = 21,
  CSS_REC_FONT_STYLE = 22, CSS_REC_FONT_VARIANT = 23, CSS_REC_FONT_WEIGHT = 24, CSS_REC_HEIGHT = 25,
  CSS_REC_LIST_STYLE = 26, CSS_REC_LIST_STYLE_IMAGE = 27, CSS_REC_LIST_STYLE_POSITION = 28,
  CSS_REC_LIST_STYLE_TYPE = 29, CSS_REC_MARGIN = 30, CSS_REC_MARGIN_BOTTOM = 31,
  CSS_REC_MARGIN_LEFT = 32, CSS_REC_MARGIN_RIGHT = 33, CSS_REC_MARGIN_TOP = 34,
  CSS_REC_PADDING = 35, CSS_REC_PADDING_BOTTOM = 36, CSS_REC_PADDING_LEFT = 37,
  CSS_REC_PADDING_RIGHT = 38, CSS_REC_PADDING_TOP = 39, CSS_REC_TEXT_ALIGN = 40,
  CSS_REC_TEXT_DECORATION = 41, CSS_REC_TEXT_INDENT = 42, CSS_REC_TEXT_TRANSFORM = 43,
  CSS_REC_VERTICAL_ALIGN = 44, CSS_REC_WHITE_SPACE = 45, CSS_REC_WIDTH = 46, CSS_REC_DISPLAY = 47,
  CSS_REC_CLEAR = 48, CSS_REC_FLOAT = 49, CSS_REC_LETTER_SPACING = 50, CSS_REC_LINE_HEIGHT = 51,
  CSS_REC_WORD_SPACING = 52, CSS_REC_BORDER_BOTTOM_COLOR = 53, CSS_REC_BORDER_BOTTOM_STYLE = 54,
  CSS_REC_BORDER_LEFT_COLOR = 55, CSS_REC_BORDER_LEFT_STYLE = 56, CSS_REC_BORDER_RIGHT_COLOR = 57,
  CSS_REC_BORDER_RIGHT_STYLE = 58, CSS_REC_BORDER_TOP_COLOR = 59, CSS_REC_BORDER_TOP_STYLE = 60,
  CSS_REC_FONT_SIZE_ADJUST = 61, CSS_REC_FONT_STRETCH = 62, CSS_REC_OVERFLOW_STYLE = 63,
  CSS_REC_MARQUEE_STYLE = 64, CSS_REC_MARQUEE_PLAY_COUNT = 65, CSS_REC_MARQUEE_DIRECTION = 66,
  CSS_REC_MARQUEE_SPEED = 67, CSS_REC_WAP_MARQUEE_STYLE = 68, CSS_REC_WAP_MARQUEE_LOOP = 69,
  CSS_REC_WAP_MARQUEE_DIR = 70, CSS_REC_WAP_MARQUEE_SPEED = 71, CSS_REC_WAP_ACCESSKEY = 72,
  CSS_REC_WAP_INPUT_FORMAT = 73, CSS_REC_WAP_INPUT_REQUIRED = 74, CSS_REC_BOTTOM = 75,
  CSS_REC_CLIP = 76, CSS_REC_LEFT = 77, CSS_REC_OVERFLOW = 78, CSS_REC_POSITION = 79,
  CSS_REC_RIGHT = 80, CSS_REC_TOP = 81, CSS_REC_VISIBILITY = 82, CSS_REC_Z_INDEX = 83,
  CSS_REC_BORDER_COLLAPSE = 84, CSS_REC_BORDER_SPACING = 85, CSS_REC_CAPTION_SIDE = 86,
  CSS_REC_DIRECTION = 87, CSS_REC_EMPTY_CELLS = 88, CSS_REC_MARKER_OFFSET = 89,
  CSS_REC_MAX_HEIGHT = 90, CSS_REC_MAX_WIDTH = 91, CSS_REC_MIN_HEIGHT = 92, CSS_REC_MIN_WIDTH = 93,
  CSS_REC_QUOTES = 94, CSS_REC_TABLE_LAYOUT = 95, CSS_REC_TEXT_SHADOW = 96,
  CSS_REC_UNICODE_BIDI = 97, CSS_REC_CURSOR = 98, CSS_REC_OUTLINE = 99, CSS_REC_OUTLINE_COLOR = 100,
  CSS_REC_OUTLINE_STYLE = 101, CSS_REC_OUTLINE_WIDTH = 102, CSS_REC_MARKS = 103,
  CSS_REC_ORPHANS = 104, CSS_REC_PAGE = 105, CSS_REC_PAGE_BREAK_AFTER = 106,
  CSS_REC_PAGE_BREAK_BEFORE = 107, CSS_REC_PAGE_BREAK_INSIDE = 108, CSS_REC_SIZE = 109,
  CSS_REC_WIDOWS = 110, CSS_REC_CONTENT = 111, CSS_REC_COUNTER_INCREMENT = 112,
  CSS_REC_COUNTER_RESET = 113, CSS_REC_BOX_SIZING = 114, CSS_REC_OVERFLOW_X = 115,
  CSS_REC_OVERFLOW_Y = 116, CSS_REC_OUTLINE_OFFSET = 117, CSS_REC_OPACITY = 118,
  CSS_RECORD_COUNT = 119,
};
enum : uint8_t {
  STYLE_PROP_BACKGROUND_ATTACHMENT = 0, STYLE_PROP_BACKGROUND_COLOR = 1,
  STYLE_PROP_BACKGROUND_IMAGE = 2, STYLE_PROP_BACKGROUND_POSITION = 3,
  STYLE_PROP_BACKGROUND_REPEAT = 4, STYLE_PROP_BORDER_COLLAPSE = 5, STYLE_PROP_BORDER_SPACING = 6,
  STYLE_PROP_BORDER_TOP_COLOR = 7, STYLE_PROP_BORDER_RIGHT_COLOR = 8,
  STYLE_PROP_BORDER_BOTTOM_COLOR = 9, STYLE_PROP_BORDER_LEFT_COLOR = 10,
  STYLE_PROP_BORDER_TOP_STYLE = 11, STYLE_PROP_BORDER_RIGHT_STYLE = 12,
  STYLE_PROP_BORDER_BOTTOM_STYLE = 13, STYLE_PROP_BORDER_LEFT_STYLE = 14,
  STYLE_PROP_BORDER_TOP_WIDTH = 15, STYLE_PROP_BORDER_RIGHT_WIDTH = 16,
  STYLE_PROP_BORDER_BOTTOM_WIDTH = 17, STYLE_PROP_BORDER_LEFT_WIDTH = 18, STYLE_PROP_BOTTOM = 19,
  STYLE_PROP_BOX_SIZING = 20, STYLE_PROP_CAPTION_SIDE = 21, STYLE_PROP_CLEAR = 22,
  STYLE_PROP_CLIP = 23, STYLE_PROP_COLOR = 24, STYLE_PROP_CONTENT = 25,
  STYLE_PROP_COUNTER_INCREMENT = 26, STYLE_PROP_COUNTER_RESET = 27, STYLE_PROP_CURSOR = 28,
  STYLE_PROP_DIRECTION = 29, STYLE_PROP_DISPLAY = 30, STYLE_PROP_EMPTY_CELLS = 31,
  STYLE_PROP_FLOAT = 32, STYLE_PROP_FONT_FAMILY = 33, STYLE_PROP_FONT_SIZE = 34,
  STYLE_PROP_FONT_SIZE_ADJUST = 35, STYLE_PROP_FONT_STRETCH = 36, STYLE_PROP_FONT_STYLE = 37,
  STYLE_PROP_FONT_VARIANT = 38, STYLE_PROP_FONT_WEIGHT = 39, STYLE_PROP_HEIGHT = 41,
  STYLE_PROP_LEFT = 42, STYLE_PROP_LETTER_SPACING = 43, STYLE_PROP_LINE_HEIGHT = 44,
  STYLE_PROP_LIST_STYLE_IMAGE = 45, STYLE_PROP_LIST_STYLE_POSITION = 46,
  STYLE_PROP_LIST_STYLE_TYPE = 47, STYLE_PROP_MARGIN_TOP = 48, STYLE_PROP_MARGIN_RIGHT = 49,
  STYLE_PROP_MARGIN_BOTTOM = 50, STYLE_PROP_MARGIN_LEFT = 51, STYLE_PROP_MARKER_OFFSET = 52,
  STYLE_PROP_MARQUEE_DIRECTION = 53, STYLE_PROP_MARQUEE_PLAY_COUNT = 54,
  STYLE_PROP_MARQUEE_SPEED = 55, STYLE_PROP_MARQUEE_STYLE = 56, STYLE_PROP_MAX_HEIGHT = 57,
  STYLE_PROP_MAX_WIDTH = 58, STYLE_PROP_MIN_HEIGHT = 59, STYLE_PROP_MIN_WIDTH = 60,
  STYLE_PROP_OPACITY = 61, STYLE_PROP_OUTLINE_COLOR = 62, STYLE_PROP_OUTLINE_STYLE = 63,
  STYLE_PROP_OUTLINE_WIDTH = 64, STYLE_PROP_OUTLINE_OFFSET = 65, STYLE_PROP_OVERFLOW_STYLE = 66,
  STYLE_PROP_OVERFLOW_X = 67, STYLE_PROP_OVERFLOW_Y = 68, STYLE_PROP_PADDING_TOP = 69,
  STYLE_PROP_PADDING_RIGHT = 70, STYLE_PROP_PADDING_BOTTOM = 71, STYLE_PROP_PADDING_LEFT = 72,
  STYLE_PROP_POSITION = 73, STYLE_PROP_QUOTES = 74, STYLE_PROP_RIGHT = 75,
  STYLE_PROP_TABLE_LAYOUT = 76, STYLE_PROP_TEXT_ALIGN = 77, STYLE_PROP_TEXT_DECORATION = 78,
  STYLE_PROP_TEXT_INDENT = 79, STYLE_PROP_TEXT_SHADOW = 80, STYLE_PROP_TEXT_TRANSFORM = 81,
  STYLE_PROP_TOP = 82, STYLE_PROP_UNICODE_BIDI = 83, STYLE_PROP_VERTICAL_ALIGN = 84,
  STYLE_PROP_VISIBILITY = 85, STYLE_PROP_WHITE_SPACE = 86, STYLE_PROP_WIDTH = 87,
  STYLE_PROP_WORD_SPACING = 88, STYLE_PROP_Z_INDEX = 101, STYLE_PROP_WAP_MARQUEE_STYLE = 102,
  STYLE_PROP_WAP_MARQUEE_LOOP = 103, STYLE_PROP_WAP_MARQUEE_DIR = 104,
  STYLE_PROP_WAP_MARQUEE_SPEED = 105, STYLE_PROP_WAP_ACCESSKEY = 106,
  STYLE_PROP_WAP_INPUT_FORMAT = 107, STYLE_PROP_WAP_INPUT_REQUIRED = 108,
};

// Keyword codes: 0-210 have texts, 211 marks an entry whose value words hold the value.
constexpr uint8_t CSS_NO_KEYWORD = 211;
constexpr uint8_t CSS_MISSING_PROPERTY = 212;  // style computation's mark for a property not present
constexpr int32_t CSS_KW_100 = 0;
constexpr int32_t CSS_KW_900 = 8;
constexpr int32_t CSS_KW_ALL = 11;
constexpr int32_t CSS_KW_AUTO = 14;
constexpr int32_t CSS_KW_BASELINE = 15;
constexpr int32_t CSS_KW_BOTTOM = 22;
constexpr int32_t CSS_KW_CENTER = 25;
constexpr int32_t CSS_KW_COLLAPSE = 30;
constexpr int32_t CSS_KW_CONTENT_BOX = 34;
constexpr int32_t CSS_KW_DISC = 42;
constexpr int32_t CSS_KW_FORWARD = 52;
constexpr int32_t CSS_KW_HIDDEN = 58;
constexpr int32_t CSS_KW_INHERIT = 62;
constexpr int32_t CSS_KW_INLINE = 63;
constexpr int32_t CSS_KW_INSET = 66;
constexpr int32_t CSS_KW_INVERT = 68;
constexpr int32_t CSS_KW_ITALIC = 69;
constexpr int32_t CSS_KW_LARGER = 74;
constexpr int32_t CSS_KW_LEFT = 75;
constexpr int32_t CSS_KW_LTR = 83;
constexpr int32_t CSS_KW_MARQUEE_BLOCK = 85;
constexpr int32_t CSS_KW_MARQUEE_LINE = 86;
constexpr int32_t CSS_KW_MEDIUM = 87;
constexpr int32_t CSS_KW_MIDDLE = 88;
constexpr int32_t CSS_KW_NONE = 98;
constexpr int32_t CSS_KW_NORMAL = 99;
constexpr int32_t CSS_KW_OBLIQUE = 105;
constexpr int32_t CSS_KW_OUTSIDE = 108;
constexpr int32_t CSS_KW_REPEAT = 115;
constexpr int32_t CSS_KW_REVERSE = 118;
constexpr int32_t CSS_KW_RIGHT = 120;
constexpr int32_t CSS_KW_RTL = 123;
constexpr int32_t CSS_KW_SCROLL = 126;
constexpr int32_t CSS_KW_SEPARATE = 130;
constexpr int32_t CSS_KW_SHOW = 131;
constexpr int32_t CSS_KW_SMALL_CAPS = 133;
constexpr int32_t CSS_KW_SMALLER = 134;
constexpr int32_t CSS_KW_SOLID = 135;
constexpr int32_t CSS_KW_STATIC = 137;
constexpr int32_t CSS_KW_SUB = 138;
constexpr int32_t CSS_KW_SUPER = 139;
constexpr int32_t CSS_KW_TEXT_BOTTOM = 151;
constexpr int32_t CSS_KW_TEXT_TOP = 152;
constexpr int32_t CSS_KW_THICK = 153;
constexpr int32_t CSS_KW_THIN = 154;
constexpr int32_t CSS_KW_TOP = 155;
constexpr int32_t CSS_KW_VISIBLE = 163;
constexpr int32_t CSS_KW_WAP_MARQUEE = 171;
constexpr int32_t CSS_KW_SLIDE = 172;
constexpr int32_t CSS_KW_INFINITE = 174;
constexpr int32_t CSS_KW_MARQUEE_UP = 177;
constexpr int32_t CSS_KW_MARQUEE_DOWN = 178;
constexpr int32_t CSS_KW_FAST = 179;
constexpr int32_t CSS_KW_SLOW = 180;
constexpr int32_t CSS_KW_STEP_LARGER = 187;
constexpr int32_t CSS_KW_STEP_SMALLER = 190;

// Keyword classes.
enum : uint32_t { CSS_KWCLASS_GENERAL = 1, CSS_KWCLASS_ALL = 2, CSS_KWCLASS_FONT = 3 };

// Property record flags.
enum : uint32_t { CSS_PROP_NO_NEGATIVE = 1, CSS_PROP_FIRST_LINE = 2, CSS_PROP_FIRST_LETTER = 4 };

// Value kinds: the bits of a record's accepted kinds, and what the number readers report.
enum : int32_t {
  CSS_KIND_ANGLE = 0, CSS_KIND_FREQUENCY = 1, CSS_KIND_INTEGER = 2, CSS_KIND_LENGTH = 3,
  CSS_KIND_NUMBER = 4, CSS_KIND_PERCENTAGE = 5, CSS_KIND_TIME = 6, CSS_KIND_COLOR = 7,
  CSS_KIND_IDENTIFIER = 8, CSS_KIND_STRING = 9, CSS_KIND_RECT = 14, CSS_KIND_COUNTER = 15,
  CSS_KIND_ATTR = 16, CSS_KIND_URL = 17,
};
inline bool Css_RecordAccepts(const CssPropertyRecord* record, int32_t kind) {
  return (record->valueKinds >> kind) & 1u;
}

// Media groups (the bits of a property's groups and of a document's group mask).
enum : uint32_t {
  CSS_MEDIA_PAGED = 1u << 0, CSS_MEDIA_CONTINUOUS = 1u << 1, CSS_MEDIA_VISUAL = 1u << 2,
  CSS_MEDIA_AURAL = 1u << 3, CSS_MEDIA_TACTILE = 1u << 4, CSS_MEDIA_GRID = 1u << 5,
  CSS_MEDIA_BITMAP = 1u << 6, CSS_MEDIA_INTERACTIVE = 1u << 7, CSS_MEDIA_STATIC = 1u << 8,
};

// Unit codes of numeric entries (flags bits 0-2), and the marks of pair and rectangle components.
constexpr uint32_t STYLE_UNIT_PX = 0;
constexpr uint32_t STYLE_UNIT_EM = 1;
constexpr uint32_t STYLE_UNIT_EX = 2;
constexpr uint32_t STYLE_UNIT_PT = 3;
constexpr uint32_t STYLE_UNIT_PERCENT = 4;
constexpr uint32_t STYLE_UNIT_NUMBER = 5;
constexpr uint32_t STYLE_UNIT_MILLI = 8;
constexpr uint32_t STYLE_UNIT_AUTO = 16;
// Colour notation codes of colour entries (flags bits 0-2).
constexpr uint32_t STYLE_COLOR_NAMED = 1;
constexpr uint32_t STYLE_COLOR_SYSTEM = 2;
constexpr uint32_t STYLE_COLOR_HEX6 = 3;
constexpr uint32_t STYLE_COLOR_HEX3 = 4;
constexpr uint32_t STYLE_COLOR_RGB = 5;

// Lookups ignoring ASCII case; each gives the row or null.
const CssPropertyRecord* Kw_FindCssProperty(const char* name, int32_t length);
const CssKeywordRow* Kw_FindCssKeyword(const char* name, int32_t length);
const KwColorRow* Kw_FindSystemColor(const char* name, int32_t length);
const CssPseudoRow* Kw_FindCssPseudo(const char* name, int32_t length);
const KeywordRow* Kw_FindCssAtRule(const char* name, int32_t length);
const CssFunctionRow* Kw_FindCssFunction(const char* name, int32_t length);

// The keyword text of a code below 211; the empty text for codes without text and from 211 up.
const char* Css_KeywordText(int32_t code);

// Record numbers and records.
inline int32_t Css_RecordNumber(const CssPropertyRecord* record) { return record->row.id; }
inline const CssPropertyRecord* Css_PropertyRecord(int32_t number) {
  return number >= 0 && number < CSS_RECORD_COUNT ? &kCssPropertiesRows[number] : nullptr;
}
inline const char* Css_PropertyName(const CssPropertyRecord* record) {
  return Kw_RowName(KW_TABLE_CssProperties, &record->row);
}
// The record number of a style property id, or -1 for ids that no record carries.
int32_t Css_RecordOfProperty(int32_t propId);
// 1 when the record accepts the keyword code as a value (inherit included where it is accepted).
int32_t Css_RecordAcceptsKeyword(int32_t record, int32_t code);
// The member record numbers of a shorthand, in the order of its expansion; *count 0 for others.
const uint8_t* Css_ShorthandMembers(int32_t record, int32_t* count);
