// Byte classes of markup text, shared by the scanner, its readers and the builders: white space
// (every byte from 0x00 to 0x20 and 0x7F), line ends, letters, name-start bytes (letters, ":", "_"
// and every byte of 0x80 and above) and name characters (letters, digits, "-", ".", ":", "_"; bytes of
// 0x80 and above are not name characters).
#pragma once

#include <cstdint>

enum : uint8_t {
  MARKUP_WHITE = 0x1,
  MARKUP_LINE_END = 0x2,
  MARKUP_LETTER = 0x4,
  MARKUP_NAME_START = 0x8,
  MARKUP_NAME_CHAR = 0x10,
  MARKUP_DIGIT = 0x20,
  MARKUP_HEX = 0x40,
};

extern const uint8_t Markup_ByteClasses[256];

inline bool Markup_Is(uint8_t byte, uint8_t mask) { return (Markup_ByteClasses[byte] & mask) != 0; }
inline bool Markup_IsWhite(uint8_t byte) { return Markup_Is(byte, MARKUP_WHITE); }
inline bool Markup_IsNameChar(uint8_t byte) { return Markup_Is(byte, MARKUP_NAME_CHAR); }
inline bool Markup_IsNameStart(uint8_t byte) { return Markup_Is(byte, MARKUP_NAME_START); }
inline bool Markup_IsLetter(uint8_t byte) { return Markup_Is(byte, MARKUP_LETTER); }
