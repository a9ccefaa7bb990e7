// A view's text selection: the two ends kept in the layout context's selection record, the calls
// that change it (a press starts a collapsed selection at a point, a drag extends it, the host
// selects all or clears it), the extraction of the selected text, and the mapping of offsets between
// the document text and case-transformed runs.
//
// A layout position is {layout node, phase (1 entering, 0 leaving), offset}: the node is an element
// record (kind 1) or a text-node record (kind 2) of the layout tree, the offset a byte offset into the
// document text for a text-node record, else 0. A node position is {box, offset}: a text holder
// (kinds 23, 24) with a byte offset into the document text, or a box with 0 (before) or 1 (after).
// The painter reads the selection through the position calls. The record's start is where the
// selection was begun (the anchor), the end where it was moved to; they are not ordered. The
// selection is empty when the start node is 0, collapsed when the two ends are equal. Positions hold
// layout-tree handles: a relayout that frees their records clears the selection first.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"

struct LayoutContext;
struct BufCursor;

struct SelPosition {
  ArenaHandle node;  // the layout node; 0: none
  int32_t phase;     // 1 entering the node, 0 leaving it
  int32_t offset;    // in the document text, for text nodes
};
struct SelNodePosition {
  ArenaHandle box;
  int32_t offset;
};
// The selection record of a layout context (its six words, LayoutContext::selection).
struct SelRecord {
  SelPosition start;  // the anchor; node 0: no selection
  SelPosition end;    // where the selection was moved to
};

// 0 when the first position lies before the second or at it, 1 when after, 3 when unrelated.
int32_t Sel_ComparePositions(LayoutContext* layout, const SelPosition* first, const SelPosition* second);
void Sel_ToLayoutPosition(LayoutContext* layout, const SelNodePosition* position, SelPosition* out);
void Sel_ToNodePosition(LayoutContext* layout, const SelPosition* position, SelNodePosition* out);
// The layout node of a box (an element or text-node record), or 0.
ArenaHandle Sel_LayoutNodeOf(LayoutContext* layout, ArenaHandle box);
// Under parent, the record of the given kind whose first field names box: the direct children first,
// then the subtree, entering element records only of row groups, rows and line breaks; or 0.
ArenaHandle Sel_FindChildBox(LayoutContext* layout, ArenaHandle parent, uint32_t kind, ArenaHandle box);

// The current record.
void Sel_ReadSelection(LayoutContext* layout, SelRecord* out);
// Stores a new record; the whole client area is repainted when repaint is set and the shown
// selection changes (a change between empty or collapsed records is quiet).
void Sel_SetSelection(LayoutContext* layout, const SelRecord* selection, int32_t repaint);
void Sel_Clear(LayoutContext* layout, int32_t repaint);
void Sel_SelectAll(LayoutContext* layout, int32_t repaint);
// Pointer input: a collapsed selection at the caret position under a view point; the end moved to
// the one under a point. No position under the point leaves the selection as it was.
void Sel_StartAtPoint(LayoutContext* layout, int32_t x, int32_t y);
void Sel_ExtendToPoint(LayoutContext* layout, int32_t x, int32_t y);

// The selected text in document order, the separator between blocks, rows and line breaks, at most
// limit bytes (negative: no limit; a cut keeps whole characters): a new string handle, or nullptr
// when nothing is selected or the string cannot be made.
MemHandle Sel_GetSelectedText(LayoutContext* layout, const char* separator, int32_t limit);
// Appends the bytes to the writer, no more than limit bytes in all: 0 all appended, -1 cut at the
// limit (before the first character that does not fit), -6 out of memory.
int32_t Sel_AppendLimited(MemHandle writer, BufCursor* cursor, const char* bytes, int32_t length, int32_t charset,
                          int32_t limit);

// Offsets of a case-transformed run (kind 26; other runs map one to one): a document offset into the
// run's own text, and a run offset back into the document text.
int32_t Text_DocToRunOffset(LayoutContext* layout, ArenaHandle run, int32_t offset);
int32_t Sel_RunOffsetToText(LayoutContext* layout, ArenaHandle run, int32_t offset);
// The bytes of text whose case-mapped form (upper: 1 upper case, 0 lower case) first reaches target
// bytes, walking whole characters; 0 when the target is below 1.
int32_t Text_MeasureCaseMapped(const char* text, int32_t length, int32_t charset, int32_t upper, int32_t target);
