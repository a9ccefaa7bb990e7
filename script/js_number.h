// Number and text conversion of the script engine: the white-space rules, the readers behind
// ToNumber, parseInt, parseFloat and number literals, the exact number-to-text generators in radix
// 2 to 36 with the fixed, exponential and precision forms, and escape/unescape.
//
// Text arguments are (bytes, length) that must not move while a routine runs: routines that build
// strings allocate, so text inside a movable block is passed pinned.
#pragma once

#include <cstdint>

#include "foundation/text/str_prim.h"
#include "script/js_value.h"

// 1 space separator, 2 line terminator, 0 otherwise.
int32_t Js_SpaceClass(int32_t code);

int32_t Js_SpaceCharLength(const uint8_t* bytes, int32_t length, int32_t charset);
// Byte length of the line terminator at the start (line feed, carriage return, U+2028, U+2029), else 0.
int32_t Js_LineTerminatorLength(const uint8_t* bytes, int32_t length, int32_t charset);
void Js_SkipSpace(const uint8_t** address, int32_t* length, int32_t charset);
void Js_SkipSpaceInLine(const uint8_t** address, int32_t* length, int32_t charset);
void Js_TrimTrailingByte(const uint8_t* address, int32_t* length, uint8_t byte);

void Js_StringToNumber(const uint8_t* bytes, int32_t length, const JsEnvironment* env, const uint8_t** end,
                       int32_t* remaining, JsValue* out);
void Js_ParseIntText(const uint8_t* bytes, int32_t length, int32_t radix, const JsEnvironment* env,
                     const uint8_t** end, int32_t* remaining, JsValue* out);
void Js_ParseFloatText(const uint8_t* bytes, int32_t length, const JsEnvironment* env, const uint8_t** end,
                       int32_t* remaining, JsValue* out);
void Js_ParseIntegerOnly(const uint8_t* bytes, int32_t length, const JsEnvironment* env, const uint8_t** end,
                         int32_t* remaining, JsValue* out);

double Js_TruncateDouble(double x);
char Js_DigitChar(int32_t v);

// Writers: a NUL follows the text. The buffer holds at least 64 bytes for radix 10, and
// JS_RADIX_TEXT_BYTES for other radixes, whose texts reach about 1,080 characters (the smallest
// subnormal in radix 2). Radix 10 writes the shortest digits that read back as x; other radixes the
// integer part (its low digits that x does not hold as zeros) and the fraction digits that tell x
// apart from the doubles beside it. The fixed, exponential and precision forms take up to 100 digits
// (128 bytes of buffer) and round the exact value to nearest, halves up.
constexpr int32_t JS_RADIX_TEXT_BYTES = 1100;
int32_t Js_NumberToText(double x, int32_t radix, char* buffer);
int32_t Js_NumberToFixed(double x, int32_t fractionDigits, char* buffer);
int32_t Js_NumberToExponential(double x, int32_t fractionDigits, char* buffer);
int32_t Js_NumberToPrecision(double x, int32_t digits, char* buffer);

// count significant digits of |x| (*sign set for a negative x), rounded halves up, and where the point
// goes counted from the first digit (0 for x = 0, whose digits are zeros).
int32_t Js_GenerateDigits(double x, int32_t radix, int32_t count, int32_t* point, int32_t* sign, char* buffer);
// The digits of |x| rounded to fractionDigits places, at least one before the point; *point is the
// count of those before it. The buffer holds the integer digits and fractionDigits + 1 more.
int32_t Js_GenerateFixedDigits(double x, int32_t radix, int32_t fractionDigits, int32_t* point, char* buffer);

JsString Js_EscapeText(const uint8_t* bytes, int32_t length, int32_t charset);
JsString Js_UnescapeText(const uint8_t* bytes, int32_t length, int32_t charset);

// Bytes 9-13 and 32.
inline bool Js_IsAsciiSpace(uint8_t b) { return Str_IsClass(b, CHAR_CLASS_SPACE) != 0; }
