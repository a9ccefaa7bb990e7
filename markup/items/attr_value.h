// Parsers of HTML attribute values: integers, lengths, colours, lists of lengths, frameset tracks
// and their sizing, keyword attributes, media lists, refresh values, input-format masks, charset
// lists, name=value pairs, and the conversion of attribute text with character references.
//
// Values arrive as counted text (not NUL-terminated). Keyword comparisons ignore ASCII case. The
// parsers never fail loudly: an unparsable value gives the documented default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/heap/mem.h"
#include "markup/items/attr_script.h"

// ---- Integers, lengths and multiply-divide ----

// Signed decimal after leading white space, one "+" or "-", saturating. end and remaining (either
// may be null) receive the position behind the digits (the text as given without digits).
int32_t Attr_ParseInt(const char* text, int32_t length, const char** end, int32_t* remaining);
// Unsigned decimal ("+" allowed, "-" not); a value of 0x80000000 or more reads as 0x7FFFFFFF.
int32_t Attr_ParseUnsigned(const char* text, int32_t length, const char** end, int32_t* remaining);
// 1 and the value (pixels, or thousandths of a percent with *isPercent 1), or 0: not a length.
int32_t Attr_ParseLength(const char* text, int32_t length, int32_t rejectRelative, int32_t* value,
                         int32_t* isPercent);
// a * b / c rounded half upward; saturating (0x7FFFFFFF, or 0x80000000 for a negative result).
int32_t Attr_MulDiv(int32_t a, int32_t b, int32_t c);
// The same on non-negative operands, saturating at 0x7FFFFFFF (also for c = 0).
int32_t Attr_MulDivUnsigned(int32_t a, int32_t b, int32_t c);

constexpr int32_t ATTR_INVALID_NUMBER = 0x7FFFFFFF;

// ---- Colours ----
// 0xAARRGGBB; 0 for an empty value, opaque black for what is not a colour.
uint32_t Attr_ParseColor(const char* text, int32_t length);

// ---- Lists of lengths and framesets ----

enum : int32_t {
  ATTR_LENGTH_PIXELS = 0,
  ATTR_LENGTH_PERCENT = 37,   // "%"
  ATTR_LENGTH_RELATIVE = 42,  // "*"
};
// Counting form (both arrays null): the number of tokens, at least 1. Filling form: the entries
// written (values and kinds sized by a counting call first).
int32_t Attr_ParseMultiLength(const char* text, int32_t length, int32_t* values, int32_t* kinds);

enum : int32_t { FRAME_TRACK_PIXELS = 0, FRAME_TRACK_PERCENT = 1, FRAME_TRACK_RELATIVE = 2 };

// The words the frameset element's handler keeps for each track; copied unchanged.
struct FramesetTrackWords {
  int32_t word[3];
};

struct FramesetSlot {
  int32_t value;          // pixels, a whole percentage, or the relative weight
  int32_t kind;           // FRAME_TRACK_*
  FramesetTrackWords carried;
  int32_t referenceSize;  // pixels at the frameset's reference size
  int32_t displaySize;    // pixels at the current size
};

// Columns first, then rows. Its size is Attr_FramesetSpecSize's.
struct FramesetSpec {
  int32_t frozen;  // non-zero: Attr_LayoutFrameset leaves the sizes alone
  int32_t columns;
  int32_t rows;
  int32_t borderWidth;
  FramesetSlot slots[1];
};

constexpr int32_t Attr_FramesetSpecSizeFor(int32_t slots) {
  return static_cast<int32_t>(offsetof(FramesetSpec, slots) + sizeof(FramesetSlot) * static_cast<size_t>(slots));
}

// What the frameset element keeps: its texts, the counts Attr_ParseMultiLength gives for them, the
// border width and a movable zeroed block of FramesetTrackWords (columns first, then rows).
struct FramesetSource {
  Atom rows;  // 0: none
  Atom cols;
  int32_t columns;
  int32_t rowCount;
  int32_t borderWidth;
  MemHandle tracks;
};

// A new specification (freed with Mem_Free), or null when out of memory.
FramesetSpec* Attr_ParseFramesetSpec(const FramesetSource* source);
int32_t Attr_FramesetSpecSize(const FramesetSpec* frames);
void Attr_LayoutFrameset(FramesetSpec* frames, int32_t width, int32_t height, int32_t referenceWidth,
                         int32_t referenceHeight);
void Attr_SizeFramesetGroup(FramesetSpec* frames, int32_t size, int32_t referenceSize, int32_t first, int32_t count);
void Attr_SpreadByWeight(FramesetSpec* frames, int32_t first, int32_t count, int32_t total, int32_t kind,
                         int32_t weightSum);
void Attr_SpreadEvenly(FramesetSpec* frames, int32_t first, int32_t count, int32_t total, int32_t kind,
                       int32_t slotCount);
// 1 moved, 0 refused (a track would fall below 1 pixel, or there is no track after index).
int32_t Attr_MoveFramesetBorder(FramesetSpec* frames, int32_t index, int32_t delta, int32_t referenceTotal,
                                int32_t displayTotal, int32_t columns);
void Attr_FixFramesetSizes(FramesetSpec* frames, int32_t columns);
// Releases the texts and the track block (unless keep is set) and zeroes the record.
void Attr_FreeValue(FramesetSource* source, int32_t keep);

// ---- Keyword attributes ----

// Style keyword codes the keyword parsers answer.
enum : int32_t {
  ATTR_KW_BASELINE = 15,
  ATTR_KW_BOTH = 21,
  ATTR_KW_BOTTOM = 22,
  ATTR_KW_CENTER = 25,
  ATTR_KW_JUSTIFY = 70,
  ATTR_KW_LEFT = 75,
  ATTR_KW_MIDDLE = 88,
  ATTR_KW_NONE = 98,
  ATTR_KW_RIGHT = 120,
  ATTR_KW_TEXT_BOTTOM = 151,
  ATTR_KW_TEXT_TOP = 152,
  ATTR_KW_TOP = 155,
  ATTR_KW_ALIGN_CENTER = 186,
  ATTR_KW_ALIGN_LEFT = 188,
  ATTR_KW_ALIGN_RIGHT = 189,
  ATTR_KW_UNKNOWN = 211,
};

enum : int32_t { ATTR_YES = 10, ATTR_NO = 20 };

// Input type code 0 (text) to 9 (button); unknown is 0.
int32_t Attr_ParseInputType(const char* text, int32_t length);
int32_t Attr_ParseYesNo(const char* text, int32_t length);
// 1 for a missing value (null text), "yes" or a non-zero number; 0 for "no" or 0.
int32_t Attr_ParseFlag(const char* text, int32_t length);
int32_t Attr_ParseValign(const char* text, int32_t length);
int32_t Attr_ParseAlign(const char* text, int32_t length, int32_t alternativeCodes);
int32_t Attr_ParseClear(const char* text, int32_t length);
// Bit (1 << media id) for each known media type of the comma list.
uint32_t Attr_ParseMediaList(const char* text, int32_t length);
// Bit 1 title attribute, bit 4 button element, bit 2 hr element.
uint32_t Attr_GetTraitBits(int32_t attrId, int32_t elementId);

// ---- Charsets, refresh and masks ----

// The item naming the wanted charset, else the first known item, else null.
const CharsetInfo* Attr_PickCharset(const char* text, int32_t length, CharsetId wanted);

struct AttrCountedText {
  const char* bytes;
  int32_t length;
};
// 1 and the delay in ms (saturating) with an optional URL; 0 (delay -1) when no number starts it.
int32_t Attr_ParseRefresh(const AttrCountedText* value, int32_t* delayMs, AttrCountedText* url);

int32_t Attr_IsFormatChar(int32_t character);
// The characters the mask asks for; 0 for no mask, -1 malformed.
int32_t Attr_FormatLength(const char* mask, int32_t length);
// 1 when the value (a string handle of text in charset) fits the mask, else 0.
int32_t Attr_MatchFormat(MemHandle value, const char* mask, int32_t length, CharsetId charset);

// ---- Name=value pairs ----

struct AttrPairScanner {
  const char* text;
  int32_t remaining;
  const char* value;
  int32_t valueLength;
  const char* name;
  int32_t nameLength;
};
void Attr_InitTokenizer(const char* text, int32_t length, AttrPairScanner* scanner);
// 1 and the next pair (a value of length 0 when the pair had none), or 0 at the end.
int32_t Attr_NextPair(AttrPairScanner* scanner);

// ---- Text conversion ----

struct DocParseSession;

// The parse session of the frame's current document, or null (the conversion then uses a default
// converter). The frame code installs the source.
typedef DocParseSession* (*AttrFrameSessionFn)(void* frame);
void Attr_SetFrameSessionSource(AttrFrameSessionFn source);
// The session of the frame's current document through the installed source, or null.
DocParseSession* Attr_FrameSession(void* frame);

enum : int32_t { ATTR_DECODE_BLOCK = 0, ATTR_DECODE_HANDLE = 1, ATTR_DECODE_ATOM = 2 };
// The text with references decoded (option word optionIndex + 1 of the converter), NUL-terminated:
// a fixed block, a string handle or an atom by mode; 0 on failure.
uintptr_t Attr_DecodeText(const char* text, int32_t length, void* frame, int32_t fromCharset, int32_t toCharset,
                          int32_t optionIndex, int32_t mode);
char* Attr_DecodeToBlock(const char* text, int32_t length, void* frame, int32_t fromCharset, int32_t toCharset,
                         int32_t optionIndex);
MemHandle Attr_DecodeToHandle(const char* text, int32_t length, void* frame, int32_t fromCharset,
                              int32_t toCharset, int32_t optionIndex);
Atom Attr_DecodeToAtom(const char* text, int32_t length, void* frame, int32_t fromCharset, int32_t toCharset,
                       int32_t optionIndex);

// ---- URLs ----

struct SchemeRegistry;

// Resolves attribute text against the base: the URL library's result. A document charset of the
// Unicode group escapes as UTF-8, a negative one as 0.
int32_t Attr_ResolveUrl(Atom* outUrl, const char* text, int32_t length, int32_t sourceCharset,
                        int32_t documentCharset, Atom base, SchemeRegistry* registry, int32_t* outCharset);
// Decodes the text's references first (option word 8, in the source charset) and resolves it in
// the frame's charset (or the source charset without a frame): 0 or the URL library's code, -8
// when the text cannot be decoded, -6 out of memory.
int32_t Attr_ConvertAndResolveUrl(Atom* outUrl, const char* text, int32_t length, int32_t sourceCharset, Atom base,
                                  void* frame, SchemeRegistry* registry, int32_t* outCharset);
