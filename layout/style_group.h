// Style groups: interned records of resolved style values that boxes name by handle.
//
// Layout and painting never read an element's computed style directly: each box holds up to two
// ArenaHandle slots naming StyleGroup records in the layout context's style arena, small fixed records
// of resolved pixel lengths, colours, keyword codes and handles. Records with equal contents are shared
// through the context's StyleGroupTable (23 buckets, chosen modulo 23) with a reference count each; a
// slot holding 0 stands for the built-in default record of its kind, whose address the LayoutConfig
// keeps.
//
// Every writer follows copy-modify-intern: Bfmt_CopyStyleGroup into a stack buffer, change data fields
// (never the header), Bfmt_InternStyleGroup into the slot. Shared records are never changed in place.
//
// Invariants: every record in the table has refs >= 1 and a hash equal to Str_Hash over its data
// bytes; no two records in the table are equal; refs equals the number of slots that were given the
// handle by interning and have not been re-interned since. Freeing boxes does not release their
// groups: such records stay, with their counts, until the table goes with its layout context.
//
// Records hold only fixed-width 32-bit data, so hashes and comparisons do not depend on the platform;
// the text group keeps the font record's handle, and the host font is found through that record.
// Engine thread only; an address from a handle is valid until the next allocation in the style arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/hash_table.h"
#include "foundation/heap/arena.h"

struct LayoutConfig;
struct LayoutContext;

// Group kinds.
enum : int32_t {
  STYLE_GROUP_BOX = 0,          // spacing and size limits of block-level and table boxes
  STYLE_GROUP_BLOCK_DECO = 1,   // background, borders, clip and outline of block-level boxes
  STYLE_GROUP_TEXT = 2,         // font, line metrics and inline spacing
  STYLE_GROUP_INLINE_DECO = 3,  // background, borders, decorations and outline of inline boxes
  STYLE_GROUP_CELL = 4,         // vertical alignment, borders and paddings of table cells
  STYLE_GROUP_CELL_DECO = 5,    // decoration of table cells
  STYLE_GROUP_COUNT = 6,
};

// Data fields of the largest kind (the text group).
constexpr int32_t STYLE_GROUP_MAX_FIELDS = 30;

// Indexes into StyleGroup::data. Side quadruples run top, right, bottom, left.
enum : int32_t {
  // STYLE_GROUP_BOX (19 fields)
  SGRP_BORDER_TOP = 0,
  SGRP_PADDING_TOP = 4,
  SGRP_CLEAR = 8,
  SGRP_TEXT_ALIGN = 9,
  SGRP_TEXT_INDENT = 10,
  SGRP_HEIGHT = 11,          // -1: automatic
  SGRP_PERCENT_HEIGHT = 12,  // what percentage heights inside resolve against, -1 none
  SGRP_MAX_WIDTH = 13,       // INT32_MAX: none
  SGRP_MIN_WIDTH = 14,
  SGRP_MAX_HEIGHT = 15,      // INT32_MAX: none
  SGRP_MIN_HEIGHT = 16,
  SGRP_RELATIVE_X = 17,      // left, else minus right
  SGRP_RELATIVE_Y = 18,      // top, else minus bottom
  // STYLE_GROUP_BLOCK_DECO (25 fields); fields 0-15 are shared by the inline and cell decorations
  SGRP_BG_ATTACHMENT = 0,
  SGRP_BG_IMAGE = 1,         // handle of the document item that loads the image, 0 none
  SGRP_BG_POSITION_X = 2,
  SGRP_BG_POSITION_Y = 3,
  SGRP_BG_UNIT_X = 4,        // 4 percent, else a length
  SGRP_BG_UNIT_Y = 5,
  SGRP_BG_REPEAT = 6,
  SGRP_BACKGROUND_COLOR = 7,
  SGRP_BORDER_COLOR_TOP = 8,
  SGRP_BORDER_STYLE_TOP = 12,
  SGRP_CLIP_TOP = 16,        // auto top or left 0x80000000, auto right or bottom 0x7fffffff
  SGRP_VISIBILITY = 20,
  SGRP_OUTLINE_COLOR = 21,
  SGRP_OUTLINE_STYLE = 22,
  SGRP_OUTLINE_WIDTH = 23,   // 0 when the style is none
  SGRP_OUTLINE_OFFSET = 24,
  // STYLE_GROUP_TEXT (30 fields)
  SGRP_HOST_FONT = 0,        // kept 0: the host font is read through the font record (SGRP_FONT_RECORD)
  SGRP_LINE_HEIGHT = 1,
  SGRP_FONT_RECORD = 2,      // handle of the font record
  SGRP_ASCENT = 3,
  SGRP_DESCENT = 4,
  SGRP_TOP_OFFSET = 5,       // the box's top from the baseline
  SGRP_VERTICAL_ALIGN = 6,   // keyword, 211 for a length
  SGRP_VERTICAL_ALIGN_LENGTH = 7,
  SGRP_EDGE_SETS = 8,        // inline margins 8-11, border widths 12-15, paddings 16-19
  SGRP_WHITE_SPACE = 20,
  SGRP_LETTER_SPACING = 21,
  SGRP_WORD_SPACING = 22,
  SGRP_REPLACED_WIDTH = 23,  // -1: not given
  SGRP_REPLACED_HEIGHT = 24,
  SGRP_TEXT_RELATIVE_X = 25,
  SGRP_TEXT_RELATIVE_Y = 26,
  SGRP_DIRECTION = 27,
  SGRP_UNICODE_BIDI = 28,
  SGRP_TEXT_TRANSFORM = 29,
  // STYLE_GROUP_INLINE_DECO (24 fields): 0-15 as the block decoration, then
  SGRP_OVERLINE_COLOR = 16,  // 0 none
  SGRP_LINE_THROUGH_COLOR = 17,
  SGRP_EFFECTIVE_BACKGROUND = 18,  // own colour, else the enclosing inline box's; -1 none
  SGRP_INLINE_VISIBILITY = 19,
  SGRP_INLINE_OUTLINE_COLOR = 20,
  SGRP_INLINE_OUTLINE_STYLE = 21,
  SGRP_INLINE_OUTLINE_WIDTH = 22,
  SGRP_INLINE_OUTLINE_OFFSET = 23,
  // STYLE_GROUP_CELL (9 fields)
  SGRP_CELL_VERTICAL_ALIGN = 0,
  SGRP_CELL_BORDER_TOP = 1,
  SGRP_CELL_PADDING_TOP = 5,
  // STYLE_GROUP_CELL_DECO (21 fields): 0-15 as the block decoration, then
  SGRP_CELL_VISIBILITY = 16,
  SGRP_CELL_OUTLINE_COLOR = 17,
  SGRP_CELL_OUTLINE_STYLE = 18,
  SGRP_CELL_OUTLINE_WIDTH = 19,
  SGRP_CELL_OUTLINE_OFFSET = 20,
};

struct StyleGroup {
  HashHandle link;   // next record of the same bucket; pointer-sized because the table writes it so
  int32_t refs;      // box slots that hold this record
  uint32_t hash;     // Str_Hash over the data bytes of the kind
  int32_t kind;      // STYLE_GROUP_*
  int32_t data[STYLE_GROUP_MAX_FIELDS];  // the kind's fields; only the first Bfmt_StyleGroupFields count
};
static_assert(offsetof(StyleGroup, data) == sizeof(HashHandle) + 12, "the header has no padding");

// The table that shares equal groups of a context.
constexpr int32_t STYLE_GROUP_BUCKETS = 23;
struct StyleGroupTable {
  HashTableWithBuckets<STYLE_GROUP_BUCKETS> hash;
  int32_t records;  // records in the table
};

// Data fields of a kind (0 for a kind out of range), and the bytes of its record (header and data).
int32_t Bfmt_StyleGroupFields(int32_t kind);
int32_t Bfmt_StyleGroupSize(int32_t kind);

// Stores the six default groups in the configuration.
void Bfmt_SetDefaultGroups(LayoutConfig* settings);
// Creates the context's style arena and group table; 1, or 0 when the arena cannot be had. The free
// form destroys the arena with every record in it.
int32_t Bfmt_CreateStyleTable(LayoutContext* context);
void Bfmt_FreeStyleTable(LayoutContext* context);
// Copies the record of the handle, or the default of the kind when the handle is 0, header and data,
// into the buffer (the rest of the buffer zeroed); returns the buffer.
StyleGroup* Bfmt_CopyStyleGroup(LayoutContext* context, ArenaHandle handle, StyleGroup* buffer, int32_t kind);
// Makes *slot name a shared record equal to the copy, or 0 when the copy is an unchanged default;
// takes the new reference before it releases the old one. A failed allocation leaves the slot 0 (and
// the old record released). The slot must not move during the call: a slot inside an arena record
// belongs to a locked page, or the caller copies it to the stack and back.
void Bfmt_InternStyleGroup(LayoutContext* context, ArenaHandle* slot, StyleGroup* copy);
// Table callbacks: the stored hash of a record, and 1 when two records have the same kind, hash and
// data bytes.
uint32_t Bfmt_HashStyleGroup(void* keyContext, uintptr_t record);
int32_t Bfmt_EqualStyleGroup(void* keyContext, uintptr_t stored, uintptr_t key, uint32_t hash);
