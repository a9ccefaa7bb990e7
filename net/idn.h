// International host names: the ASCII and Unicode forms of a host, label by label, with Punycode for
// the ASCII-compatible labels ("xn--") and this system's reduced Nameprep (removal of the code
// points mapped to nothing, case folding of the Latin letters only, kana width folding, and removal
// rather than refusal of the prohibited code points; no other normalisation, no bidirectional check).
//
// Labels are worked on as 32-bit code points; a host text is first converted from its charset to
// UCS-4 big-endian. The separators are U+002E, U+3002, U+FF0E and U+FF61; every one of them comes
// out as ".". An ASCII label holds 1-63 bytes. Punycode arithmetic is unsigned 32-bit with the
// overflow checks of its definition, so a hostile label fails instead of wrapping.
//
// Results: a count or length, -8 for text or a label that cannot be converted, -6 when memory runs
// out. Idn_InstallConverters makes these the URL library's host conversions. No state; any thread.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

constexpr int32_t IDN_LABEL_MAX = 63;         // bytes of an ASCII label
constexpr uint32_t IDN_OPT_STD3 = 2;          // letters, digits and inner hyphens only
constexpr int32_t IDN_ACE_PREFIX_LENGTH = 4;  // "xn--"

// A run of UCS-4 big-endian bytes.
struct IdnScan {
  const uint8_t* bytes;  // the next byte to read
  int32_t length;        // bytes left
};

// The host {bytes, length} in `charset` to its ASCII form in a new text handle; the form's length.
// The handle is 0 on failure.
int32_t Idn_HostToAscii(const char* host, int32_t length, int32_t charset, MemHandle* outText);
// The host to its Unicode form in `charset` (labels that are not ACE labels in their ASCII form).
int32_t Idn_HostToUnicode(const char* host, int32_t length, int32_t charset, MemHandle* outText);

// One label of UCS-4 big-endian bytes to ASCII in `output` (63 bytes); its length 1-63.
int32_t Idn_LabelToAscii(uint32_t options, const uint8_t* label, int32_t byteLength, char* output);
// One ACE label to its code points in `output` (room for 63); their count. -8 when the label is not
// a valid ACE label.
int32_t Idn_LabelToUnicode(uint32_t options, const uint8_t* label, int32_t byteLength, uint32_t* output);
// Takes the next label (up to a separator) from `scan` into `label`: 1 when a separator followed
// (the scan moves past it), 0 when the label runs to the end.
int32_t Idn_NextLabel(IdnScan* scan, IdnScan* label);

// In place; the new count, or -6 when the kana folding cannot get its memory.
int32_t Idn_Nameprep(uint32_t* codes, int32_t count);
int32_t Idn_RemoveProhibited(uint32_t* codes, int32_t count);
// U+FDD0-U+FDEF and the last two code points of each plane.
bool Idn_IsNonCharacter(uint32_t code);

// Punycode: the output length, -8 when `limit` bytes would be passed, -1 on overflow.
int32_t Idn_PunycodeEncode(const uint32_t* codes, int32_t count, int32_t limit, char* output);
// The number of code points decoded, -8 when `limit` would be passed, -1 for bad input (a basic
// code point of 128 or more, a digit outside "a"-"z" and "0"-"9", overflow).
int32_t Idn_PunycodeDecode(const uint32_t* codes, int32_t count, int32_t limit, uint32_t* output);
uint32_t Idn_AdaptBias(uint32_t delta, uint32_t points, bool firstTime);

// Installs Idn_HostToAscii and Idn_HostToUnicode as the URL library's host converters.
void Idn_InstallConverters();
