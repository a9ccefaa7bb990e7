// The colour text reader of the script bindings: a small token reader over one span.
#include "style/css_colour_text.h"

#include "foundation/text/keyword.h"

namespace {

// Reads a CSS colour text into one 32-bit ARGB value. Css_ParseColor sets a Reader over the
// caller's bytes, and the first token picks the branch: hex digits, an rgb or hsl function, the
// transparent keyword or the colour name table. The function readers share that Reader and take
// brackets, commas and components strictly in order, each step moving the cursor on for the next.
// They also require the end of the text after the closing bracket, so trailing bytes refuse the
// whole colour.
enum Token : int32_t {
  TOKEN_HASH = 0, TOKEN_RGB = 1, TOKEN_RGBA = 2, TOKEN_HSL = 3, TOKEN_HSLA = 4, TOKEN_OPEN = 5, TOKEN_CLOSE = 6,
  TOKEN_COMMA = 7, TOKEN_MINUS = 8, TOKEN_DIGITS = 9, TOKEN_HEX_LETTER = 10, TOKEN_OTHER = 11,
  TOKEN_TRANSPARENT = 12, TOKEN_END = 13,
};

// Digit runs are saturated here: every value this reader takes is clamped well below it.
constexpr int32_t DIGITS_LIMIT = 1000000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int32_t HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a is folded, so the text in lower must already be in lower case.
bool SameNoCase(const char* a, int32_t n, const char* lower) {
  int32_t i = 0;
  for (; i < n && lower[i]; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  // Both must end together; a mere prefix, such as "rgb" against "rgba", is no match.
  return i == n && lower[i] == 0;
}

bool Same(const char* a, int32_t n, const char* text) {
  int32_t i = 0;
  for (; i < n && text[i]; ++i) {
    if (a[i] != text[i]) return false;
  }
  return i == n && text[i] == 0;
}

// A cursor that can be copied to look ahead. The text needs no terminating zero: left bounds each
// read, so text and left must move together.
struct Reader {
  const char* text;
  int32_t left;
  int32_t value;  // the value of the last digit run (saturated)
  // Counts the digits past saturation too, so that ReadHsl can step back from text to the start of
  // the run; this holds only directly after Next has returned TOKEN_DIGITS.
  int32_t runLength;

  void Trim() {
    while (left > 0 && IsSpace(*text)) ++text, --left;
    while (left > 0 && IsSpace(text[left - 1])) --left;
  }

  // Takes one token and moves past it. A letter run counts as a keyword only when the whole run
  // matches; otherwise a single byte is taken.
  int32_t Next() {
    Trim();
    if (left <= 0) return TOKEN_END;
    const char c = *text;
    switch (c) {
      case '#': ++text, --left; return TOKEN_HASH;
      case '(': ++text, --left; return TOKEN_OPEN;
      case ')': ++text, --left; return TOKEN_CLOSE;
      case ',': ++text, --left; return TOKEN_COMMA;
      case '-': ++text, --left; return TOKEN_MINUS;
      default: break;
    }
    if (IsDigit(c)) {
      value = 0;
      runLength = 0;
      while (left > 0 && IsDigit(*text)) {
        value = value * 10 + (*text - '0');
        // Capping after each digit keeps the next multiplication within 32 bits, however long the
        // run.
        if (value > DIGITS_LIMIT) value = DIGITS_LIMIT;
        ++text, --left, ++runLength;
      }
      return TOKEN_DIGITS;
    }
    if (IsLetter(c)) {
      int32_t n = 0;
      while (n < left && IsLetter(text[n])) ++n;
      int32_t token = TOKEN_OTHER;
      if (Same(text, n, "rgb")) token = TOKEN_RGB;
      else if (Same(text, n, "rgba")) token = TOKEN_RGBA;
      else if (Same(text, n, "hsl")) token = TOKEN_HSL;
      else if (Same(text, n, "hsla")) token = TOKEN_HSLA;
      else if (SameNoCase(text, n, "transparent")) token = TOKEN_TRANSPARENT;
      else if (HexValue(c) >= 0) return ++text, --left, TOKEN_HEX_LETTER;
      if (token != TOKEN_OTHER) {
        text += n;
        left -= n;
        return token;
      }
    }
    ++text, --left;
    return TOKEN_OTHER;
  }

  // The next byte after trimming, taken when it is c.
  bool Accept(char c) {
    Trim();
    if (left > 0 && *text == c) {
      ++text, --left;
      return true;
    }
    return false;
  }
  bool PeekIs(char c) {
    Trim();
    return left > 0 && *text == c;
  }
};

// A percentage: [-] digits [. digits] %, in tenths of a percent, on the 0-255 scale.
bool ReadPercent(Reader* r, int32_t* out) {
  // The sign is taken apart from the digits, and a negative percentage becomes 0 once its syntax
  // has been checked.
  const bool negative = r->Accept('-');
  if (r->Next() != TOKEN_DIGITS) return false;
  int32_t tenths = r->value * 10;
  if (r->Accept('.')) {
    // At least one digit must directly follow the point. Only the first counts and the rest are
    // skipped: 33.39% gives 333 tenths, then 333 * 255 / 1000 = 84.
    if (r->left <= 0 || !IsDigit(*r->text)) return false;
    tenths += *r->text - '0';
    while (r->left > 0 && IsDigit(*r->text)) ++r->text, --r->left;
  }
  if (!r->Accept('%')) return false;
  *out = negative ? 0 : tenths > 1000 ? 255 : tenths * 255 / 1000;
  return true;
}

// An integer component: [-] digits, clamped to 0-255.
bool ReadInteger(Reader* r, int32_t* out) {
  const bool negative = r->Accept('-');
  if (r->Next() != TOKEN_DIGITS) return false;
  *out = negative ? 0 : r->value > 255 ? 255 : r->value;
  return true;
}

// An alpha: [-] digits [. up to three decimals], in thousandths, on the 0-255 scale.
bool ReadAlpha(Reader* r, int32_t* out) {
  const bool negative = r->Accept('-');
  if (r->Next() != TOKEN_DIGITS) return false;
  int32_t thousandths = r->value >= DIGITS_LIMIT ? DIGITS_LIMIT : r->value * 1000;
  if (r->Accept('.')) {
    int32_t scale = 100;
    // The scale falls 100, 10, 1, 0, so digits after the third add nothing. An alpha of 0.5 gives
    // 500 thousandths and then 127. No digit is required here, so "1." is taken.
    while (r->left > 0 && IsDigit(*r->text)) {
      thousandths += (*r->text - '0') * scale;
      scale /= 10;
      ++r->text, --r->left;
    }
  }
  *out = negative ? 0 : thousandths > 1000 ? 255 : thousandths * 255 / 1000;
  return true;
}

bool ReadRgb(Reader* r, bool alpha, uint32_t* colour) {
  if (r->Next() != TOKEN_OPEN) return false;
  // The first component decides between percentages and integers: a digit run followed by '.'
  // or '%' is a percentage.
  Reader probe = *r;
  // The probe is a copy, so r still stands before the first component when the loop reads it.
  probe.Accept('-');
  bool percent = false;
  if (probe.Next() == TOKEN_DIGITS) percent = probe.PeekIs('.') || probe.PeekIs('%');
  int32_t parts[3];
  for (int32_t i = 0; i < 3; ++i) {
    if (i && r->Next() != TOKEN_COMMA) return false;
    // One choice serves all three components: rgb(50%, 10, 0) fails for want of '%', and rgb(10,
    // 50%, 0) fails because '%' stands where a comma must.
    if (!(percent ? ReadPercent(r, &parts[i]) : ReadInteger(r, &parts[i]))) return false;
  }
  int32_t a = 255;
  if (alpha && (r->Next() != TOKEN_COMMA || !ReadAlpha(r, &a))) return false;
  if (r->Next() != TOKEN_CLOSE || r->Next() != TOKEN_END) return false;
  *colour = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(parts[0]) << 16 |
            static_cast<uint32_t>(parts[1]) << 8 | static_cast<uint32_t>(parts[2]);
  return true;
}

// Gives one channel from a hue angle: rising from m1 to m2 over 0-60, flat to 180, falling back by
// 240, then m1. One wrap is enough because callers pass -120 to 479.
int32_t Channel(int32_t x, int32_t m1, int32_t m2) {
  if (x < 0) x += 360;
  else if (x >= 360) x -= 360;
  if (x < 60) return m1 + (m2 - m1) * x / 60;
  if (x < 180) return m2;
  if (x < 240) return m1 + (m2 - m1) * (240 - x) / 60;
  return m1;
}

bool ReadHsl(Reader* r, bool alpha, uint32_t* colour) {
  if (r->Next() != TOKEN_OPEN) return false;
  const bool negative = r->Accept('-');
  if (r->Next() != TOKEN_DIGITS) return false;
  // The run is saturated, so the hue is reduced from the digits themselves.
  int32_t hue = 0;
  {
    const char* digits = r->text - r->runLength;
    // Reducing at each digit gives the same remainder without overflow: 725 goes 7, 72, then 725 %
    // 360 = 5.
    for (int32_t i = 0; i < r->runLength; ++i) hue = (hue * 10 + (digits[i] - '0')) % 360;
  }
  // Turns a negative angle into its positive equal, -30 into 330, and leaves 0 alone so that hue
  // stays within 0-359.
  if (negative && hue) hue = 360 - hue;
  int32_t s = 0, l = 0;
  if (r->Next() != TOKEN_COMMA || !ReadPercent(r, &s)) return false;
  if (r->Next() != TOKEN_COMMA || !ReadPercent(r, &l)) return false;
  int32_t a = 255;
  if (alpha && (r->Next() != TOKEN_COMMA || !ReadAlpha(r, &a))) return false;
  if (r->Next() != TOKEN_CLOSE || r->Next() != TOKEN_END) return false;
  // m2 is the highest channel value and m1 the lowest, in integer arithmetic on the 0-255 scale.
  // For hsl(0, 100%, 50%), l is 127, m2 254 and m1 0, which gives 0xFFFE0000. With s at 0 both
  // equal l, a grey.
  const int32_t m2 = l < 128 ? l * (255 + s) / 255 : l + s - l * s / 255;
  const int32_t m1 = 2 * l - m2;
  const uint32_t red = static_cast<uint32_t>(Channel(hue + 120, m1, m2));
  const uint32_t green = static_cast<uint32_t>(Channel(hue, m1, m2));
  const uint32_t blue = static_cast<uint32_t>(Channel(hue - 120, m1, m2));
  *colour = static_cast<uint32_t>(a) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
  return true;
}

bool ReadHex(Reader* r, uint32_t* colour) {
  r->Trim();
  // The '#' is already taken and the spaces trimmed, so left is the exact digit count; forms with
  // four or eight digits are refused.
  if (r->left != 3 && r->left != 6) return false;
  uint32_t v = 0;
  for (int32_t i = 0; i < r->left; ++i) {
    const int32_t d = HexValue(r->text[i]);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  if (r->left == 3) {
    // Doubles each digit into a byte: #1af becomes 0x11AAFF.
    v = ((v >> 8) & 15) * 0x110000u | ((v >> 4) & 15) * 0x1100u | (v & 15) * 0x11u;
  }
  if (v > 0xFFFFFFu) return false;
  *colour = 0xFF000000u | v;
  return true;
}

}  // namespace

int32_t Css_ParseColor(const char* text, int32_t length, uint32_t* colour) {
  if (text == nullptr || length <= 0 || colour == nullptr) return 0;
  Reader r{text, length, 0, 0};
  // Stays 0 for transparent, which gives zero alpha and zero colour channels.
  uint32_t value = 0;
  bool ok = false;
  switch (r.Next()) {
    case TOKEN_HASH: ok = ReadHex(&r, &value); break;
    case TOKEN_RGB: ok = ReadRgb(&r, false, &value); break;
    case TOKEN_RGBA: ok = ReadRgb(&r, true, &value); break;
    case TOKEN_HSL: ok = ReadHsl(&r, false, &value); break;
    case TOKEN_HSLA: ok = ReadHsl(&r, true, &value); break;
    case TOKEN_TRANSPARENT: ok = r.Next() == TOKEN_END; break;
    default:
      // The lookup gets the caller's whole span, since Next has already moved the reader past the
      // first byte of the name.
      if (const KwColorRow* row = Kw_FindColorName(text, length)) {
        value = row->color;
        ok = true;
      }
      break;
  }
  if (!ok) return 0;
  *colour = value;
  return 1;
}
