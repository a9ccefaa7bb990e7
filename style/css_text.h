// CSS text of style entries: one value, one property of a declaration list (shorthands put back
// together from their members) and a whole declaration list, for the script side's style object.
//
// A declaration list is what the style-attribute reading leaves in the rule store's cascade table:
// slots {value handle or 0, pseudo mask, priority word, order}; a slot whose priority word has any
// of bits 28-31 set is important. Values are records of the rule store; text and URL entries carry
// the store's 32-bit atom references, so every writer takes the store. Texts are new string
// handles that the caller frees with Mem_FreeHandle. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "style/css_parser.h"
#include "style/style_match.h"
#include "style/style_record.h"

struct CssDeclarationSlots {
  int32_t count;
  const CssCascadeItem* slots;  // count slots, in declaration order
};

// Priority bits that make a slot important.
constexpr uint32_t CSS_SLOT_IMPORTANT_BITS = 0xF0000000u;

// Appends one entry's value to the text under the cursor: 1, or 0 when memory ran out (the
// cursor keeps what was written). quirks selects the quirks names of font size steps.
int32_t Css_FormatValue(CssParser* store, MemHandle buffer, BufCursor* cursor, const StyleEntry* entry,
                        int32_t quirks);

// The value text of one property record of the list (a shorthand is reassembled from its members;
// a property the list lacks gives the empty text): 1 with *text and *length, or 0 when memory ran
// out (nothing to free).
int32_t Css_PropertyText(CssParser* store, const CssDeclarationSlots* list, int32_t record, MemHandle* text,
                         int32_t* length);

// Every non-empty slot as "name: value; " (" !important" before the "; " of important slots),
// written so that the text parses back to the same declarations: strings are quoted and escaped
// (font-family's raw text stays as it is) and URLs are written as quoted url() texts. 1 with
// *text and *length, or 0 when memory ran out.
int32_t Css_DeclarationsText(CssParser* store, const CssDeclarationSlots* list, MemHandle* text, int32_t* length);
