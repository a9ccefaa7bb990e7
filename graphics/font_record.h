// Font records and text width.
//
// A font record is one resolved font request: the pixel size it came to (whole pixels, or
// thousandths of a pixel when the zoom or the request left a fraction), the host font chosen for
// its family list, the host's metrics and, when the host supplies one, a width cache of 256
// signed 16-bit widths indexed by a character's first byte (negative: ask the host each time).
// Records are shared: a FontRecordList holds every distinct record of one document, and callers
// keep a record's 32-bit handle (its index + 1; 0 is none), which stays valid while the list lives
// even when the list grows and moves. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_types.h"
#include "graphics/font_choice.h"
#include "graphics/frame_view.h"

// What fonts are made for: the view's frame (zoom, font-size limits, host calls) and the host's
// font table, with the charset the document's text is in.
struct FontContext {
  FrameRecord* frame;
  const HostFontTable* table;
  int32_t charset;
};

constexpr int32_t FONT_WIDTH_CACHE_ENTRIES = 256;

struct FontRecord {
  int32_t fractional;            // 1: size is in thousandths of a pixel
  int32_t size;                  // pixels, or thousandths
  uint32_t family;               // the family list's text handle (the caller's), 0 for none
  FontDescription description;   // the request as made (size: pixels or a negative index)
  int32_t requestThousandths;    // the request's size in thousandths (0: none), part of its identity
  intptr_t hostFont;
  int32_t ownsHostFont;          // 1: made by the host for this record, released with the list
  FrameFontMetrics metrics;      // ascent, descent, cell height, x-height, natural line height
  int32_t hasWidths;             // 1 when widths holds the host's table
  int16_t widths[FONT_WIDTH_CACHE_ENTRIES];
  FontContext* context;
  int32_t charset;
};

struct FontRecordList {
  FontRecord* records;  // a fixed heap block of capacity records
  int32_t count;
  int32_t capacity;
  uint32_t defaultFont;     // the document's default font record (the root's parent font), 0 none
  intptr_t defaultHostFont; // and its host font
};

// Whoever keeps the window's font registry hears of every record a list makes and of every
// record it releases (one call each); installed once per program, none: nobody hears.
struct FontRegistryOps {
  void (*added)(FrameRecord* frame, FontRecordList* list, uint32_t handle);
  void (*removed)(FrameRecord* frame, intptr_t hostFont);
};
void Sub_SetFontRegistryOps(const FontRegistryOps* ops);

void Sub_InitFontRecords(FontRecordList* list);
// Releases every record's host font (through the record's frame), tells the registry of each
// record and frees the list's block.
void Sub_FreeFontRecords(FontRecordList* list);
// The handle of the record for (family, description, thousandths, context), made when no equal
// one exists; 0 when memory runs out or no font entry serves it. familyText is the family list
// as text (NUL-terminated, or null), used when the record is made.
uint32_t Sub_GetFontRecord(FontRecordList* list, uint32_t family, const char* familyText,
                           const FontDescription* description, int32_t thousandths, FontContext* context);
// The record of a handle, or null. The address holds until the next Sub_GetFontRecord.
FontRecord* Sub_FontRecordAt(FontRecordList* list, uint32_t handle);

// The em base of a record: its cell height when known, else its size. The ex base: its x-height
// when known (*halves 1), else its size to be halved (*halves 2). *scale is 1000 when the base is a
// size in thousandths, else 1; a caller divides by halves x scale x its own divisor.
int32_t Sub_FontEmBase(const FontRecord* font, int32_t* scale);
int32_t Sub_FontExBase(const FontRecord* font, int32_t* halves, int32_t* scale);

// The width in pixels of the text in the font: from the width cache where the first byte of a
// character has a width, else from the host. The scanner tells the charset's character lengths; a
// scanner error makes the width 0. A negative character length skips that many bytes, never past
// the end of the text.
int32_t Sub_MeasureTextWidth(FrameRecord* frame, const FontRecord* font, const char* text, int32_t length,
                             int32_t charset, CsDecodeContext* scanner);
