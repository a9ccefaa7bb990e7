// The style vocabulary's lookups and constant tables.
#include "style/style_vocab.h"

namespace {

// Shared body of the Kw_Find functions below. The lookup hands back an untyped row that is cast to
// Row without a check, so Row must be the struct the table's rows were laid out with. Pairing a
// table with another row type would compile and then read the wrong fields.
template <typename Row>
const Row* FindIn(const KeywordTable& table, const char* name, int32_t length) {
  // A null name and a zero or negative length are answered here, before the table search sees
  // them, so callers may pass an empty token straight from a parser.
  if (name == nullptr || length <= 0) return nullptr;
  // The table carries its own descriptor, string pool, rows and buckets, which is why one search
  // routine serves tables with different row layouts.
  return reinterpret_cast<const Row*>(
      Kw_FindNoCase(table.descriptor, table.pool, table.rows, table.buckets, name, length));
}

// Spellings indexed by keyword code: the position in the list is the code, so "100" is 0, "auto"
// is 14, "inherit" is 62 and "none" is 98. The bit sets in kAcceptedKeywords use the same numbers,
// so inserting or removing an entry in the middle would shift the meaning of the bits after it. A
// few spellings occur twice under different codes ("center" at 25 and 186, "left" at 75 and 188,
// "right" at 120 and 189), so a spelling alone does not determine its code.
const char* const kKeywordTexts[211] = {
    "100",
    "200",
    "300",
    "400",
    "500",
    "600",
    "700",
    "800",
    "900",
    "absolute",
    "alias",
    "all",
    "all-scroll",
    "armenian",
    "auto",
    "baseline",
    "bidi-override",
    "block",
    "bold",
    "bolder",
    "border-box",
    "both",
    "bottom",
    "capitalize",
    "cell",
    "center",
    "circle",
    "cjk-ideographic",
    "close-quote",
    "col-resize",
    "collapse",
    "",
    "compact",
    "condensed",
    "content-box",
    "context-menu",
    "copy",
    "crosshair",
    "dashed",
    "decimal",
    "decimal-leading-zero",
    "default",
    "disc",
    "dotted",
    "double",
    "e-resize",
    "embed",
    "ew-resize",
    "expanded",
    "extra-condensed",
    "extra-expanded",
    "fixed",
    "forward",
    "georgian",
    "groove",
    "",
    "hebrew",
    "help",
    "hidden",
    "hide",
    "hiragana",
    "hiragana-iroha",
    "inherit",
    "inline",
    "inline-block",
    "inline-table",
    "inset",
    "inside",
    "invert",
    "italic",
    "justify",
    "katakana",
    "katakana-iroha",
    "large",
    "larger",
    "left",
    "lighter",
    "list-item",
    "lower-alpha",
    "lower-greek",
    "lower-latin",
    "lower-roman",
    "lowercase",
    "ltr",
    "marker",
    "marquee-block",
    "marquee-line",
    "medium",
    "middle",
    "move",
    "n-resize",
    "narrower",
    "ne-resize",
    "nesw-resize",
    "no-close-quote",
    "no-drop",
    "no-open-quote",
    "no-repeat",
    "none",
    "normal",
    "not-allowed",
    "nowrap",
    "ns-resize",
    "nw-resize",
    "nwse-resize",
    "oblique",
    "open-quote",
    "outset",
    "outside",
    "pointer",
    "pre",
    "pre-line",
    "pre-wrap",
    "progress",
    "relative",
    "repeat",
    "repeat-x",
    "repeat-y",
    "reverse",
    "ridge",
    "right",
    "row-resize",
    "",
    "rtl",
    "run-in",
    "s-resize",
    "scroll",
    "se-resize",
    "semi-condensed",
    "semi-expanded",
    "separate",
    "show",
    "small",
    "small-caps",
    "smaller",
    "solid",
    "square",
    "static",
    "sub",
    "super",
    "sw-resize",
    "table",
    "table-caption",
    "table-cell",
    "table-column",
    "table-column-group",
    "table-footer-group",
    "table-header-group",
    "table-row",
    "table-row-group",
    "text",
    "text-bottom",
    "text-top",
    "thick",
    "thin",
    "top",
    "ultra-condensed",
    "ultra-expanded",
    "upper-alpha",
    "upper-latin",
    "upper-roman",
    "uppercase",
    "vertical-text",
    "visible",
    "w-resize",
    "wait",
    "wider",
    "x-large",
    "x-small",
    "xx-large",
    "xx-small",
    "-wap-marquee",
    "slide",
    "alternate",
    "infinite",
    "true",
    "false",
    "",
    "",
    "fast",
    "slow",
    "hand",
    "grab",
    "grabbing",
    "zoom-in",
    "zoom-out",
    "center",
    "",
    "left",
    "right",
    "",
    "",
    "",
    "basic",
    "data-button",
    "numeric-tuning",
    "other-tuning",
    "special-1",
    "special-2",
    "special-3",
    "special-4",
    "misc",
    "240x160",
    "240x320",
    "240x480",
    "240x640",
    "240x800",
    "960x540",
    "720x480",
    "160x120",
    "160x240",
};

// Accepted keyword codes per record: a 256-bit set.
struct KeywordSet {
  // Code c is bit (c & 31) of words[c >> 5], lowest bit first. For "inherit", 62 >> 5 is 1 and 62
  // & 31 is 30, giving 0x40000000 in words[1]. The highest code with a text is 210, which falls in
  // words[6], so the set has room for codes up to 255.
  uint32_t words[8];
};
// Indexed by record number, the number in each row's trailing comment, so the rows must stay in
// record order. Row 25 (height) has 0x00004000 in word 0 for "auto" (14) and 0x40000000 in word 1
// for "inherit" (62). The rows of the shorthands expanded by Css_ShorthandMembers are all zero: a
// keyword has to be tested against the members instead. "inherit" is not implied either; row 105
// (page) takes "auto" without it. A row left out at the end would be filled with zeros and accept
// no keyword, without a compile error.
const KeywordSet kAcceptedKeywords[CSS_RECORD_COUNT] = {
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 0 background
    {{0x00000000u, 0x40080000u, 0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 1 background-attachment
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 2 background-color
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 3 background-image
    {{0x02400000u, 0x40000000u, 0x00000800u, 0x01000000u, 0x08000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 4 background-position
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00380002u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 5 background-repeat
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 6 border
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 7 border-bottom
    {{0x00000000u, 0x40000000u, 0x00800000u, 0x00000000u, 0x06000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 8 border-bottom-width
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 9 border-color
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 10 border-left
    {{0x00000000u, 0x40000000u, 0x00800000u, 0x00000000u, 0x06000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 11 border-left-width
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 12 border-right
    {{0x00000000u, 0x40000000u, 0x00800000u, 0x00000000u, 0x06000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 13 border-right-width
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 14 border-style
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 15 border-top
    {{0x00000000u, 0x40000000u, 0x00800000u, 0x00000000u, 0x06000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 16 border-top-width
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 17 border-width
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 18 color
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 19 font
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 20 font-family
    {{0x00000000u, 0x40000000u, 0x00800600u, 0x00000000u, 0x00000050u, 0x00000780u, 0x00000000u, 0x00000000u}},  // 21 font-size
    {{0x00000000u, 0x40000000u, 0x00000020u, 0x00000208u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 22 font-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000020u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 23 font-variant
    {{0x000C01FFu, 0x40000000u, 0x00001000u, 0x00000008u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 24 font-weight
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 25 height
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 26 list-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 27 list-style-image
    {{0x00000000u, 0x40000000u, 0x00000008u, 0x00001000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 28 list-style-position
    {{0x0C002000u, 0x71200580u, 0x0003C180u, 0x00000004u, 0xC0000100u, 0x00000001u, 0x00000000u, 0x00000000u}},  // 29 list-style-type
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 30 margin
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 31 margin-bottom
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 32 margin-left
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 33 margin-right
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 34 margin-top
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 35 padding
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 36 padding-bottom
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 37 padding-left
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 38 padding-right
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 39 padding-top
    {{0x02000000u, 0x40000000u, 0x00000840u, 0x01000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 40 text-align
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 41 text-decoration
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 42 text-indent
    {{0x00800000u, 0x40000000u, 0x00040000u, 0x00000004u, 0x00000000u, 0x00000002u, 0x00000000u, 0x00000000u}},  // 43 text-transform
    {{0x00408000u, 0x40000000u, 0x01000000u, 0x00000000u, 0x09800C00u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 44 vertical-align
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x0001C028u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 45 white-space
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 46 width
    {{0x00020000u, 0xC0000001u, 0x00102003u, 0x10000004u, 0x003FE000u, 0x00000800u, 0x00000000u, 0x00000000u}},  // 47 display
    {{0x00200000u, 0x40000000u, 0x00000800u, 0x01000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 48 clear
    {{0x00000000u, 0x40000000u, 0x00000800u, 0x01000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 49 float
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 50 letter-spacing
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 51 line-height
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 52 word-spacing
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 53 border-bottom-color
    {{0x00000000u, 0x44401840u, 0x00000004u, 0x00800804u, 0x00000080u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 54 border-bottom-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 55 border-left-color
    {{0x00000000u, 0x44401840u, 0x00000004u, 0x00800804u, 0x00000080u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 56 border-left-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 57 border-right-color
    {{0x00000000u, 0x44401840u, 0x00000004u, 0x00800804u, 0x00000080u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 58 border-right-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 59 border-top-color
    {{0x00000000u, 0x44401840u, 0x00000004u, 0x00800804u, 0x00000080u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 60 border-top-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 61 font-size-adjust
    {{0x00000000u, 0x40070002u, 0x08000000u, 0x00000008u, 0x30000003u, 0x00000040u, 0x00000000u, 0x00000000u}},  // 62 font-stretch
    {{0x00004000u, 0x40000000u, 0x00600000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 63 overflow-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x40000000u, 0x00000000u, 0x00003000u, 0x00000000u, 0x00000000u}},  // 64 marquee-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00004000u, 0x00000000u, 0x00000000u}},  // 65 marquee-play-count
    {{0x00000000u, 0x40100000u, 0x00000000u, 0x00400000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 66 marquee-direction
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00180000u, 0x00000000u, 0x00000000u}},  // 67 marquee-speed
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x40000000u, 0x00000000u, 0x00003000u, 0x00000000u, 0x00000000u}},  // 68 -wap-marquee-style
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00004000u, 0x00000000u, 0x00000000u}},  // 69 -wap-marquee-loop
    {{0x00000000u, 0x40000000u, 0x00080000u, 0x08000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 70 -wap-marquee-dir
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00180000u, 0x00000000u, 0x00000000u}},  // 71 -wap-marquee-speed
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 72 -wap-accesskey
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 73 -wap-input-format
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00018000u, 0x00000000u, 0x00000000u}},  // 74 -wap-input-required
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 75 bottom
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 76 clip
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 77 left
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 78 overflow
    {{0x00000200u, 0x40080000u, 0x00000000u, 0x00040000u, 0x00000200u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 79 position
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 80 right
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 81 top
    {{0x40000000u, 0x44000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u}},  // 82 visibility
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 83 z-index
    {{0x40000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 84 border-collapse
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 85 border-spacing
    {{0x00400000u, 0x40000000u, 0x00000800u, 0x01000000u, 0x08000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 86 caption-side
    {{0x00000000u, 0x40000000u, 0x00080000u, 0x08000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 87 direction
    {{0x00000000u, 0x48000000u, 0x00000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 88 empty-cells
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 89 marker-offset
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 90 max-height
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 91 max-width
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 92 min-height
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 93 min-width
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 94 quotes
    {{0x00004000u, 0x40080000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 95 table-layout
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 96 text-shadow
    {{0x00010000u, 0x40004000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 97 unicode-bidi
    {{0x21005400u, 0x4200A238u, 0xB6000000u, 0xA20221D4u, 0x00401000u, 0x03E00034u, 0x00000000u, 0x00000000u}},  // 98 cursor
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 99 outline
    {{0x00000000u, 0x40000000u, 0x00000010u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 100 outline-color
    {{0x00004000u, 0x40401840u, 0x00000004u, 0x00800804u, 0x00000080u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 101 outline-style
    {{0x00000000u, 0x40000000u, 0x00800000u, 0x00000000u, 0x06000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 102 outline-width
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 103 marks
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 104 orphans
    {{0x00004000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 105 page
    {{0x00004000u, 0x40000000u, 0x00000800u, 0x01000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 106 page-break-after
    {{0x00004000u, 0x40000000u, 0x00000800u, 0x01000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 107 page-break-before
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 108 page-break-inside
    {{0x00004000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 109 size
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 110 widows
    {{0x10000000u, 0x40000000u, 0x40000000u, 0x0000040Du, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 111 content
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 112 counter-increment
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 113 counter-reset
    {{0x00100000u, 0x40000004u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 114 box-sizing
    {{0x00004000u, 0x44000000u, 0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u}},  // 115 overflow-x
    {{0x00004000u, 0x44000000u, 0x00000000u, 0x40000000u, 0x00000000u, 0x00000008u, 0x00000000u, 0x00000000u}},  // 116 overflow-y
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 117 outline-offset
    {{0x00000000u, 0x40000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},  // 118 opacity
};

// Shorthand members by record number, in expansion order.
const uint8_t kBackgroundMembers[] = {3, 1, 2, 5, 4};
// The four widths come first, then the four styles, then the four colours, and each group runs
// top, right, bottom, left. The list names the twelve longhands directly and not border-top and
// its siblings, so one pass over it is enough and no member needs expanding again.
const uint8_t kBorderMembers[] = {16, 13, 8, 11, 60, 58, 54, 56, 59, 57, 53, 55};
// Width, style, colour of one side; the lists for the other three sides keep the same order, so a
// given position means the same kind of value in all four.
const uint8_t kBorderTopMembers[] = {16, 60, 59};
// Right side: 13 is border-right-width, 58 border-right-style, 57 border-right-color.
const uint8_t kBorderRightMembers[] = {13, 58, 57};
// Bottom side: 8 is border-bottom-width, 54 border-bottom-style, 53 border-bottom-color.
const uint8_t kBorderBottomMembers[] = {8, 54, 53};
// Left side: 11 is border-left-width, 56 border-left-style, 55 border-left-color.
const uint8_t kBorderLeftMembers[] = {11, 56, 55};
// Top, right, bottom, left, the order in which CSS assigns one to four box values. Record numbers
// follow a different order (bottom is 53, left 55, right 57, top 59), so sorting this list would
// break the correspondence with the sides.
const uint8_t kBorderColorMembers[] = {59, 57, 53, 55};
// Styles in the same top, right, bottom, left order as the colours above: 60, 58, 54, 56.
const uint8_t kBorderStyleMembers[] = {60, 58, 54, 56};
// The same four records, in the same order, that open kBorderMembers.
const uint8_t kBorderWidthMembers[] = {16, 13, 8, 11};
// Style, variant, weight, size, line height and family, followed by stretch and size adjustment.
// Record 51 (line-height) belongs here because the CSS font shorthand can carry a line height
// after the size, as in "12px/14px"; it directly follows record 21 (font-size).
const uint8_t kFontMembers[] = {22, 23, 24, 21, 51, 20, 62, 61};
// Type, position, image. "none" is accepted by both the type (29) and the image (27) record, so
// that keyword alone does not tell which member is meant.
const uint8_t kListStyleMembers[] = {29, 28, 27};
// Top, right, bottom, left. The numbers 34, 33, 31, 32 are not simply descending, because bottom
// and left come before right and top in the record table.
const uint8_t kMarginMembers[] = {34, 33, 31, 32};
// Top, right, bottom, left again, with the same pattern of numbers as the margins: 39, 38, 36, 37.
const uint8_t kPaddingMembers[] = {39, 38, 36, 37};
// The horizontal axis comes first, then the vertical. Both records accept the same keywords, so
// one keyword can be tested against either.
const uint8_t kOverflowMembers[] = {115, 116};
// Colour, style, width: the reverse of the border side lists, so code that works by position
// cannot treat an outline as a border side.
const uint8_t kOutlineMembers[] = {100, 101, 102};

// The inverse of the propId field in the property rows: given a style property id, it yields the
// record number. A signed byte is enough because the highest record listed above is 118, below the
// limit of 127; more than 128 records would need a wider type.
struct RecordOfProperty {
  int8_t table[STYLE_PROP_COUNT];
  // The empty initialiser gives the array a value before the loop runs, which a constexpr
  // constructor needed before C++20.
  constexpr RecordOfProperty() : table() {
    // Zero cannot mark a missing entry, since record 0 is background; -1 is therefore written to
    // all slots first.
    for (int32_t i = 0; i < STYLE_PROP_COUNT; ++i) table[i] = -1;
  }
};

// Walks the property rows once and enters each usable id in the map. Ids that no row mentions keep
// the -1 from the constructor.
RecordOfProperty BuildRecordOfProperty() {
  RecordOfProperty map;
  // Records are visited in ascending order, so if two rows carry the same property id the one with
  // the higher record number stays in the map.
  for (int32_t record = 0; record < CSS_RECORD_COUNT; ++record) {
    const uint32_t id = kCssPropertiesRows[record].propId;
    // The comparison is unsigned, so a single test bounds the index. A row whose id is not below
    // STYLE_PROP_COUNT is skipped and cannot be reached through this map, though its record number
    // is still valid in the other tables.
    if (id < static_cast<uint32_t>(STYLE_PROP_COUNT)) map.table[id] = static_cast<int8_t>(record);
  }
  return map;
}

// The builder is not constexpr, so the table may be filled during program start-up and not at
// compile time. Static constructors in other source files should not depend on it being ready.
// After start-up it is read-only.
const RecordOfProperty kRecordOfProperty = BuildRecordOfProperty();

}  // namespace

// Finds the row of a property name, shorthands included if the table lists them. The result points
// into the table itself, so it must not be freed. As with the lookups that follow, a null name or
// a length of zero or less gives null.
const CssPropertyRecord* Kw_FindCssProperty(const char* name, int32_t length) {
  return FindIn<CssPropertyRecord>(KW_TABLE_CssProperties, name, length);
}
// Goes from spelling to row, the opposite direction to Css_KeywordText. It does not know which
// property the word is for; Css_RecordAcceptsKeyword answers that separately from the code.
const CssKeywordRow* Kw_FindCssKeyword(const char* name, int32_t length) {
  return FindIn<CssKeywordRow>(KW_TABLE_CssKeywords, name, length);
}
// Searches a table of its own, so a word that is missing here may still be found by
// Kw_FindCssKeyword, and the reverse.
const KwColorRow* Kw_FindSystemColor(const char* name, int32_t length) {
  return FindIn<KwColorRow>(KW_TABLE_CssSystemColors, name, length);
}
// Pseudo names also have their own table and row type, which keeps them from being confused with a
// property or keyword of the same spelling.
const CssPseudoRow* Kw_FindCssPseudo(const char* name, int32_t length) {
  return FindIn<CssPseudoRow>(KW_TABLE_CssPseudos, name, length);
}
// At-rules use the plain KeywordRow, where the other lookups here have a row type of their own.
const KeywordRow* Kw_FindCssAtRule(const char* name, int32_t length) {
  return FindIn<KeywordRow>(KW_TABLE_CssAtRules, name, length);
}
// Function names are looked up by name and length alone, so the caller must pass a length that
// covers exactly the part of the text stored as a name in the table.
const CssFunctionRow* Kw_FindCssFunction(const char* name, int32_t length) {
  return FindIn<CssFunctionRow>(KW_TABLE_CssFunctions, name, length);
}

// Reads the spelling by direct index, without a search. The result is a string constant, so it
// stays valid for the life of the program and must not be freed.
const char* Css_KeywordText(int32_t code) {
  // CSS_NO_KEYWORD is the exclusive upper bound, so passing it as "no keyword" lands here and gets
  // a string constant, not null. It must not exceed 211, the length of kKeywordTexts, or the index
  // below would run past the array.
  if (code < 0 || code >= CSS_NO_KEYWORD) return "";
  return kKeywordTexts[code];
}

// Returns -1 both for an id out of range and for a property that no row names, so callers have to
// test the result before using it as an index.
int32_t Css_RecordOfProperty(int32_t propId) {
  // The map has exactly STYLE_PROP_COUNT slots, and the range test keeps both negative and too
  // large ids away from it.
  if (propId < 0 || propId >= STYLE_PROP_COUNT) return -1;
  // The signed byte widens to int32_t with its sign, so a stored -1 comes back as -1 and not as
  // 255.
  return kRecordOfProperty.table[propId];
}

// Tests a single bit of kAcceptedKeywords and returns 1 or 0. It speaks for keywords alone: the
// color record (18) has just "inherit" set, so a 0 here does not rule out other forms of value.
// For a shorthand the answer is 0 for any keyword, and the caller should go through
// Css_ShorthandMembers.
int32_t Css_RecordAcceptsKeyword(int32_t record, int32_t code) {
  // Both arguments are checked, so the -1 that Css_RecordOfProperty returns for an unmapped
  // property can be passed on directly and gives 0. Rejecting negative codes also keeps the shift
  // and the mask in the next statement within the eight words.
  if (record < 0 || record >= CSS_RECORD_COUNT || code < 0 || code >= CSS_NO_KEYWORD) return 0;
  // For cursor (98) and "zoom-out" (185), 185 >> 5 selects words[5], 0x03E00034, and 185 & 31 is
  // 25; shifting right by 25 leaves 1, so it is accepted. For height (25) and "none" (98),
  // words[3] is 0 and the result is 0.
  return static_cast<int32_t>((kAcceptedKeywords[record].words[code >> 5] >> (code & 31)) & 1u);
}

// Gives the records a shorthand stands for, as a pointer to a constant list and its length. The
// list is static, so the caller neither frees nor changes it, and it has no end marker, so the
// length is needed to walk it. All members are longhands, so no second expansion is necessary. For
// a record that is not a shorthand the result is null with a count of 0.
const uint8_t* Css_ShorthandMembers(int32_t record, int32_t* count) {
  const uint8_t* members = nullptr;
  int32_t n = 0;
// A macro and not a helper taking a pointer, because sizeof gives the size of the whole list only
// while the name still denotes the array. The size in bytes equals the number of members because
// they are uint8_t; a wider element type would need a division. It expands to two statements, so
// it fits a case label but not an unbraced if.
#define MEMBERS(list) \
  members = list;     \
  n = static_cast<int32_t>(sizeof(list))
  // Each case selects the list by the record constant, so a new shorthand needs both a list above
  // and a case here. Without the case it would be reported as having no members.
  switch (record) {
    case CSS_REC_BACKGROUND: MEMBERS(kBackgroundMembers); break;
    // Yields 12 members, the longest list; the side cases below yield 3 each.
    case CSS_REC_BORDER: MEMBERS(kBorderMembers); break;
    case CSS_REC_BORDER_TOP: MEMBERS(kBorderTopMembers); break;
    case CSS_REC_BORDER_RIGHT: MEMBERS(kBorderRightMembers); break;
    case CSS_REC_BORDER_BOTTOM: MEMBERS(kBorderBottomMembers); break;
    case CSS_REC_BORDER_LEFT: MEMBERS(kBorderLeftMembers); break;
    case CSS_REC_BORDER_COLOR: MEMBERS(kBorderColorMembers); break;
    case CSS_REC_BORDER_STYLE: MEMBERS(kBorderStyleMembers); break;
    case CSS_REC_BORDER_WIDTH: MEMBERS(kBorderWidthMembers); break;
    // Yields 8 members, among them line-height, whose name does not begin with "font".
    case CSS_REC_FONT: MEMBERS(kFontMembers); break;
    case CSS_REC_LIST_STYLE: MEMBERS(kListStyleMembers); break;
    case CSS_REC_MARGIN: MEMBERS(kMarginMembers); break;
    case CSS_REC_PADDING: MEMBERS(kPaddingMembers); break;
    // Overflow has no keywords of its own in kAcceptedKeywords; they are set in the two axis
    // records this list names.
    case CSS_REC_OVERFLOW: MEMBERS(kOverflowMembers); break;
    case CSS_REC_OUTLINE: MEMBERS(kOutlineMembers); break;
    // Longhands and record numbers out of range, negative ones included, end here and keep the
    // null pointer and the count of 0 set at the top.
    default: break;
  }
#undef MEMBERS
  // The count is optional: a caller that just wants to know whether the record is a shorthand can
  // pass null and test the returned pointer. When given, it is written in all cases, so a loop up
  // to the count runs zero times for a longhand.
  if (count != nullptr) *count = n;
  return members;
}
