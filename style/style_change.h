// Change impact: what a change of an element's declared style costs the render tree.
//
// Comparing the old and the new declared style gives a change level (0 nothing, 1 repaint, 2 move
// without relayout, 3 relayout, 4 rebuild of the element's boxes) and change bits for the work a
// level does not say by itself (z-index, outline, opacity, cursor). Box geometry is compared
// through two snapshots of the box-model properties, each filled with the defaults and then with
// one record's entries. UI thread only; nothing here allocates.
#pragma once

#include <cstdint>

#include "style/style_record.h"

// Geometry groups: which box-model properties differ between the two records.
enum : uint32_t {
  STYLE_GEOM_TOP = 0x1, STYLE_GEOM_RIGHT = 0x2, STYLE_GEOM_BOTTOM = 0x4, STYLE_GEOM_LEFT = 0x8,
  STYLE_GEOM_BORDER_STYLES = 0x10, STYLE_GEOM_BORDER_WIDTHS = 0x20, STYLE_GEOM_OUTLINE_STYLE = 0x100,
  STYLE_GEOM_OUTLINE_WIDTH = 0x200, STYLE_GEOM_OUTLINE_OFFSET = 0x400,
};
constexpr uint32_t STYLE_GEOM_OFFSETS = 0xF;

// Change bits.
enum : uint32_t {
  STYLE_CHANGE_Z_INDEX = 0x1, STYLE_CHANGE_OUTLINE_EXTENT = 0x2, STYLE_CHANGE_REPAINT_NEW = 0x4,
  STYLE_CHANGE_OUTLINE = 0x8, STYLE_CHANGE_OPACITY = 0x10, STYLE_CHANGE_CURSOR = 0x20,
};

// Change levels.
enum : int32_t {
  STYLE_LEVEL_NONE = 0, STYLE_LEVEL_REPAINT = 1, STYLE_LEVEL_MOVE = 2, STYLE_LEVEL_RELAYOUT = 3,
  STYLE_LEVEL_REBUILD = 4,
};

constexpr int32_t CSS_KW_RELATIVE = 114;

// Sides in the order top, right, bottom, left.
struct BoxModelSnapshot {
  StyleEntry margins[4];
  StyleEntry borderWidths[4];
  StyleEntry paddings[4];
  StyleEntry borderStyles[4];
  StyleEntry width, height, maxWidth, minWidth, maxHeight, minHeight;
  StyleEntry offsets[4];  // top, right, bottom, left
  StyleEntry outlineStyle, outlineWidth, outlineOffset;
  int32_t position;        // keyword code
  uint32_t changedGroups;  // STYLE_GEOM_*
};

// Sets every field to its default; medium border widths are 4 x factor / 256.
void Sty_ScaleBorderWidths(BoxModelSnapshot* snapshot, int32_t factor);
// Copies an entry of one of the box-model properties into its field; others are ignored.
void Sty_ApplySnapshotEntry(BoxModelSnapshot* snapshot, const StyleEntry* entry);
void Sty_ApplyOutlineEntry(BoxModelSnapshot* snapshot, const StyleEntry* entry);
// Defaults, then every entry of the record.
void Sty_ApplyEntries(BoxModelSnapshot* snapshot, ArenaHandle* record, StyleStore* store, int32_t factor);
// ORs the entry's geometry group into the snapshot's changed groups.
void Sty_NoteGeometryGroup(BoxModelSnapshot* snapshot, const StyleEntry* entry);

// The level of the entries of the new record against the old one; the snapshot takes the new
// record's box-model entries (it must hold the defaults first). *bothNone is set when both records
// have display none.
int32_t Sty_CompareForChange(ArenaHandle* newSlot, ArenaHandle* oldSlot, StyleStore* store,
                             BoxModelSnapshot* snapshot, uint32_t* changeBits, int32_t* bothNone, int32_t factor);
// a holds the old style, b the new one: 1, 2 or 3.
int32_t Sty_CompareBoxGeometry(BoxModelSnapshot* a, BoxModelSnapshot* b, int32_t replaced, StyleStore* store,
                               uint32_t* changeBits);
// 0-4 for the change from old to new, with the change bits of both directions.
int32_t Sty_GetChangeLevel(ArenaHandle* oldSlot, ArenaHandle* newSlot, StyleStore* store, int32_t replaced,
                           uint32_t* changeBits, int32_t factor);
