/*
 * Turns CSS-like text into a style record by feeding a style builder. Build cuts the text into
 * declarations, expands side shorthands into four longhands and passes each value to Put, which
 * picks the builder call from the value's form. One unreadable declaration abandons the whole
 * build. The record and the reader over it share the object's state, so an open reader is closed
 * before its record is released.
 */
#include "layout/tests/style_snippet.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

#include "style/style_vocab.h"

namespace {

// Blank text gives an empty string, by which Build recognises declarations to skip. The casts
// matter because isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// Splits at white space outside parentheses only, so "rect(1px, 2px, 3px, 4px)" stays one word.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::string word;
  int depth = 0;
  for (char c : s) {
    if (c == '(') depth++;
    if (c == ')') depth--;
    if (std::isspace(static_cast<unsigned char>(c)) && depth == 0) {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Clamps before the cast, since converting an out-of-range floating value to an integer is
// undefined. A fraction is cut off toward zero.
int32_t Saturate(long double v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A value: keyword code, or number with unit (thousandths for relative units).
struct Value {
  bool keyword = false;
  int32_t code = 0;
  int32_t number = 0;
  uint32_t unit = 0;
  bool milli = false;
};

bool ReadValue(const std::string& text, Value* out) {
  if (const CssKeywordRow* row = Kw_FindCssKeyword(text.data(), static_cast<int32_t>(text.size()))) {
    out->keyword = true;
    out->code = static_cast<int32_t>(row->code);
    return true;
  }
  char* end = nullptr;
  const long double v = std::strtold(text.c_str(), &end);
  if (end == text.c_str()) return false;
  const std::string unit = end;
  if (unit.empty() || unit == "px") {
    out->number = Saturate(v);
  } else if (unit == "%" || unit == "em" || unit == "ex" || unit == "pt") {
    // 12.5% is kept as 12500 with its unit, while 12.5px in the branch above becomes 12.
    out->number = Saturate(v * 1000);
    out->unit = unit == "%" ? STYLE_UNIT_PERCENT : unit == "em" ? STYLE_UNIT_EM : unit == "ex" ? STYLE_UNIT_EX : STYLE_UNIT_PT;
    out->milli = true;
  } else {
    return false;
  }
  return true;
}

bool Put(StyleBuilder* b, int32_t property, const std::string& text) {
  if (text.rfind("url(", 0) == 0 && text.back() == ')') {
    // Drops the four characters of "url(" and the closing parenthesis: "url(7)" has six
    // characters, so one is taken from position 4.
    const std::string inner = text.substr(4, text.size() - 5);
    const uint32_t reference = static_cast<uint32_t>(std::strtoul(inner.c_str(), nullptr, 10));
    // A reference of 0, which is also what unreadable text gives, is replaced by 1.
    return Sty_AddValueWordD(b, property, 0, CSS_NO_KEYWORD, reference ? reference : 1) != nullptr;
  }
  if (text.size() == 7 && text[0] == '#') {
    // The alpha byte is set to opaque, so "#112233" is stored as 0xFF112233.
    const uint32_t rgb = static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
    return Sty_AddColorValue(b, property, STYLE_COLOR_HEX6, CSS_NO_KEYWORD, 0xFF000000u | rgb) != nullptr;
  }
  if (text.rfind("rect(", 0) == 0 && text.back() == ')') {
    std::string inner = text.substr(5, text.size() - 6);
    // Commas become spaces so that Words can separate the sides with or without commas.
    for (char& c : inner) c = c == ',' ? ' ' : c;
    const std::vector<std::string> parts = Words(inner);
    if (parts.size() != 4) return false;
    // The entry is added before its sides are read. If one then fails, the partial entry goes when
    // Build abandons the builder.
    StyleEntry* e = Sty_PutEntry(b, property, STYLE_VT_RECT, 0, CSS_NO_KEYWORD);
    if (!e) return false;
    e->value[0] = 0;
    for (int32_t side = 0; side < 4; ++side) {
      Value v;
      if (!ReadValue(parts[side], &v)) return false;
      const uint32_t kind = v.keyword ? STYLE_UNIT_AUTO : v.unit;
      // The first word packs one unit byte per side, and the numbers follow in words 1 to 4. For
      // "rect(auto, 10px, 2em, 0)" byte 0 is auto with number 0, word 2 is 10, and byte 2 is em
      // with 2000 in word 3.
      e->value[0] |= kind << (8 * side);
      e->value[1 + side] = static_cast<uint32_t>(v.keyword ? 0 : v.number);
    }
    return true;
  }
  Value v;
  if (!ReadValue(text, &v)) return false;
  if (v.keyword) return Sty_AddKeyword(b, property, 0, v.code) != nullptr;
  if (v.milli) return Sty_AddValueWordB(b, property, static_cast<int32_t>(v.unit), CSS_NO_KEYWORD, v.number) != nullptr;
  return Sty_AddValueWord(b, property, 0, CSS_NO_KEYWORD, v.number) != nullptr;
}

int32_t PropertyId(const std::string& name) {
  // "#91" names an internal property by its id.
  if (name.size() > 1 && name[0] == '#') return std::atoi(name.c_str() + 1);
  const CssPropertyRecord* record = Kw_FindCssProperty(name.data(), static_cast<int32_t>(name.size()));
  // Unknown names and shorthands both give -1. The side shorthands have been expanded by Build
  // before it asks here.
  return record && record->propId != STYLE_PROP_SHORTHAND ? static_cast<int32_t>(record->propId) : -1;
}

// The four longhands of a side shorthand, top, right, bottom, left.
bool SideShorthand(const std::string& name, int32_t ids[4]) {
  static const struct {
    const char* name;
    int32_t first[4];
  } kShorthands[] = {
      {"margin", {STYLE_PROP_MARGIN_TOP, STYLE_PROP_MARGIN_RIGHT, STYLE_PROP_MARGIN_BOTTOM, STYLE_PROP_MARGIN_LEFT}},
      {"padding", {STYLE_PROP_PADDING_TOP, STYLE_PROP_PADDING_RIGHT, STYLE_PROP_PADDING_BOTTOM, STYLE_PROP_PADDING_LEFT}},
      {"border-width",
       {STYLE_PROP_BORDER_TOP_WIDTH, STYLE_PROP_BORDER_RIGHT_WIDTH, STYLE_PROP_BORDER_BOTTOM_WIDTH,
        STYLE_PROP_BORDER_LEFT_WIDTH}},
      {"border-style",
       {STYLE_PROP_BORDER_TOP_STYLE, STYLE_PROP_BORDER_RIGHT_STYLE, STYLE_PROP_BORDER_BOTTOM_STYLE,
        STYLE_PROP_BORDER_LEFT_STYLE}},
  };
  for (const auto& s : kShorthands) {
    if (name == s.name) {
      for (int32_t i = 0; i < 4; ++i) ids[i] = s.first[i];
      return true;
    }
  }
  return false;
}

}  // namespace

StyleSnippet::StyleSnippet() { Sty_InitStore(&store_, nullptr, nullptr); }

StyleSnippet::~StyleSnippet() {
  // The reader goes first, then the record it reads, then the store that holds the record.
  if (open_) Sty_EndRead(&reader_);
  Sty_ReleaseRecord(&record_, &store_);
  Sty_FreeStore(&store_);
}

std::string StyleSnippet::Build(const std::string& declarations) {
  // The reader still refers to the old record, so it must end before the release. Clearing open_
  // makes the next Reader call open the new record.
  if (open_) Sty_EndRead(&reader_), open_ = false;
  Sty_ReleaseRecord(&record_, &store_);
  StyleBuilder b;
  if (!Sty_BeginBuild(&b, &store_, &record_, nullptr, 0)) return "no memory for the builder";
  std::string error;
  size_t start = 0;
  while (start <= declarations.size() && error.empty()) {
    size_t end = declarations.find(';', start);
    if (end == std::string::npos) end = declarations.size();
    const std::string declaration = Trim(declarations.substr(start, end - start));
    // Advanced before the checks below, so an empty declaration cannot stall the loop. After a
    // last declaration without a semicolon, start is one past the size and the loop ends.
    start = end + 1;
    if (declaration.empty()) continue;
    const size_t colon = declaration.find(':');
    if (colon == std::string::npos) {
      error = "no colon in '" + declaration + "'";
      break;
    }
    const std::string name = Trim(declaration.substr(0, colon));
    const std::vector<std::string> values = Words(declaration.substr(colon + 1));
    int32_t sides[4];
    if (SideShorthand(name, sides) && !values.empty() && values.size() <= 4) {
      // The row is the number of values and the columns are top, right, bottom and left. "margin:
      // 1px 2px 3px" uses row 3, {0, 1, 2, 1}, so left repeats the 2px of right.
      static const int32_t kPick[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
      for (int32_t i = 0; i < 4 && error.empty(); ++i) {
        if (!Put(&b, sides[i], values[kPick[values.size()][i]])) error = "cannot read '" + declaration + "'";
      }
      continue;
    }
    const int32_t id = PropertyId(name);
    if (id < 0 || values.size() != 1 || !Put(&b, id, values[0])) error = "cannot read '" + declaration + "'";
  }
  if (!error.empty()) {
    // The previous record was released at the start, so a failed Build does not bring it back.
    Sty_AbandonBuild(&b);
    return error;
  }
  return Sty_EndBuild(&b) ? "" : "no memory for the record";
}

const StyleReader* StyleSnippet::Reader() {
  // Opened on first use, then the same reader is returned until Build or the destructor ends it.
  if (!open_) {
    Sty_BeginRead(&reader_, &record_, &store_);
    open_ = true;
  }
  return &reader_;
}
