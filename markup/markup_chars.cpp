// The byte class table of markup text.
#include "markup/markup_chars.h"

namespace {
// Works out the class bits of all 256 byte values at compile time and publishes them for the
// inline tests of the header. ClassOf sets the bits of one value, Table keeps them, and the
// exported array copies them out.
constexpr uint8_t ClassOf(int c) {
  uint8_t k = 0;
  if (c <= 0x20 || c == 0x7F) k |= MARKUP_WHITE;
  if (c == '\r' || c == '\n') k |= MARKUP_LINE_END;
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  const bool digit = c >= '0' && c <= '9';
  if (letter) k |= MARKUP_LETTER;
  if (digit) k |= MARKUP_DIGIT;
  if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) k |= MARKUP_HEX;
  if (letter || c == ':' || c == '_' || c >= 0x80) k |= MARKUP_NAME_START;
  if (letter || digit || c == '-' || c == '.' || c == ':' || c == '_') k |= MARKUP_NAME_CHAR;
  return k;
}

struct Table {
  uint8_t bytes[256];
  constexpr Table() : bytes() {
    for (int c = 0; c < 256; c++) bytes[c] = ClassOf(c);
  }
};
constexpr Table kTable;
}  // namespace

// R16(b) gives the sixteen entries from b, so the uses must step by 16 to fill 256 places in
// order; one dropped would shift the later bytes and leave zeros at the end.
const uint8_t Markup_ByteClasses[256] = {
#define R(b) kTable.bytes[b], kTable.bytes[b + 1], kTable.bytes[b + 2], kTable.bytes[b + 3]
#define R16(b) R(b), R(b + 4), R(b + 8), R(b + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};
