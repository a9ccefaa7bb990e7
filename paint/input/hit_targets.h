// Hit targets, element lookups and focus rectangles: the questions input routing, painting and focus
// movement ask about a frame's three linked trees.
//
// An element's layout node (a BOX_ELEMENT box of the frame's LayoutContext) names its principal box
// and its document item (itemLink); an item of the document item store (markup/items/item_store.h)
// names its element's layout node (DocItem::box); blocks and flow boxes name their element's layout
// node; a replaced box names its flow box; a text run's parent is its text holder, which names its
// flow. These lookups follow those links and answer 0 when one is missing. They allocate nothing.
//
// UI thread only. Records of the arenas are read only for the duration of one lookup.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "graphics/rect.h"

struct ItemStore;
struct LayoutContext;
struct ViewRecord;

// Document item properties read here: focusable is bit 0 set and bits 1, 15, 17 and 25 clear; bit
// 25 marks a detached item.
constexpr uint32_t INP_ITEM_FOCUSABLE_MASK = 0x2028003;
constexpr uint32_t INP_ITEM_FOCUSABLE_VALUE = 0x1;
constexpr uint32_t INP_ITEM_DETACHED = 0x2000000;
bool Inp_IsFocusableItem(uint32_t flags);

// The frame's document item store (through the host's ops), null when it has none.
ItemStore* Inp_ItemStoreOf(LayoutContext* layout);
// The document item that an element's layout node links to, 0 when none.
ArenaHandle Inp_NodeItem(LayoutContext* layout, ArenaHandle node);
// The layout node an item names, 0 when none.
ArenaHandle Inp_ItemNode(LayoutContext* layout, ArenaHandle item);

// The element layout node a box belongs to, by the box's kind (x, y box-relative serve the image
// map lookup when useMap is set), or 0.
ArenaHandle Inp_GetBoxElement(LayoutContext* layout, ArenaHandle box, int32_t x, int32_t y, int32_t useMap);
// The image-map area under (x, y) of an image element; without a map or an area, the element.
ArenaHandle Inp_FindMapArea(LayoutContext* layout, ArenaHandle element, int32_t x, int32_t y);
// The element of an item the host named: its layout node (0 when none), its principal box and that
// box's flow link; *disabled from the form model. For a select's item, an option index of 0 or more
// (else a non-zero option handle: the option's document node) names one of its options, whose
// layout node replaces the list's when the option has one.
ArenaHandle Inp_GetItemTarget(LayoutContext* layout, ArenaHandle item, int32_t optionIndex, intptr_t optionHandle,
                              ArenaHandle* box, ArenaHandle* boxWord, int32_t* disabled);
// The element that takes keys: the frame's focused item's element unless it is detached, else the
// root element; 0 when the frame is not its window's focused frame.
ArenaHandle Inp_GetKeyTarget(LayoutContext* layout);
// The item that takes the focus on a press on element (target: the element or its map area), 0 none.
ArenaHandle Inp_GetFocusTarget(LayoutContext* layout, ArenaHandle element, ArenaHandle target);
// 1 when the rectangle (document coordinates) meets the view's visible rectangle after a scroll by
// (dx, dy) from the current position, clamped to the document; (0, 0) tests what is visible now.
// An empty rectangle meets nothing.
int32_t Inp_HitViewRect(ViewRecord* view, const Rect* rect, int32_t dx, int32_t dy);
// The control of an element's form-control item (0 none); *item the item.
intptr_t Inp_GetControlBox(LayoutContext* layout, ArenaHandle element, ArenaHandle* item);
// The item of the nearest "button" element from node up, 0 none.
ArenaHandle Inp_GetButtonItem(LayoutContext* layout, ArenaHandle node);

// Binds a layout node to its document item for the formatting code: makes the item (pending, with
// the content-bearing and block-level bits its principal box gives) when there is none, else
// refreshes those bits and takes a detached item back as pending. The item, or 0 when it cannot be
// made.
ArenaHandle Inp_EnsureBoxItem(LayoutContext* layout, ArenaHandle node, ArenaHandle docNode);
// The refresh alone; the node's item or 0.
ArenaHandle Inp_UpdateBoxItemFlags(LayoutContext* layout, ArenaHandle node);

// The focused element's painting facts.
struct FocusRecord {
  ArenaHandle item;        // the focused item
  ArenaHandle node;        // its element's layout node
  ArenaHandle box;         // the box to outline
  ArenaHandle layer;       // the layer box that holds it
  int32_t ringWidth;       // focus ring width in pixels; below 1: no ring
  int32_t outlineWidth;    // outline width for replaced content, 0 none
  int32_t split;           // 1: the item continues over several pieces
};
// Fills the record for item (0: the frame's focused item); wantLayer also finds its layer.
void Inp_GetFocusRect(LayoutContext* layout, ArenaHandle item, int32_t wantLayer, FocusRecord* out);
// Shrinks rect by the box's border widths, then by shrink on each side, at most to half its size on
// each axis; never negative.
void Inp_GetFocusBoxRect(LayoutContext* layout, ArenaHandle box, int32_t shrink, Rect* rect);

// What lies under a point (or at an item), for the host's context menu and similar queries.
enum : uint32_t {
  TARGET_FOCUSED = 1,        // the item is the frame's focused item
  TARGET_TEXT_LINK = 2,      // a text link: linkText holds its text
  TARGET_MAP_ADDRESS = 4,    // the address comes from an image map at the point
  TARGET_OWNS_ADDRESS = 8,   // the address reference is the record's, released with it
  TARGET_TEXT = 16,
  TARGET_OTHER = 32,
  TARGET_IMAGE = 48,
  TARGET_EMBED = 64,
  TARGET_CONTROL = 80,
  TARGET_SUBFRAME = 96,
  TARGET_KIND_MASK = 16 | 32 | 64,
};
struct TargetInfo {
  uint32_t flags;        // TARGET_*
  ArenaHandle item;      // the link or control item found
  int32_t focused;       // 1 when that item is the frame's focused item
  Atom address;          // the link's address, not retained unless TARGET_OWNS_ADDRESS
  MemHandle linkText;    // NUL-terminated text of a text link, freed by Inp_ReleaseTargetInfo
  intptr_t content[5];   // by what was hit: form control {0, 0, kind, 0, control}
};
// Fills the record for an item (0: the box under (x, y)); 1 when a box was found.
int32_t Inp_FindTargetFrame(LayoutContext* layout, ArenaHandle item, int32_t x, int32_t y, TargetInfo* out);
// Frees the link text and an owned address; clears both words.
void Inp_ReleaseTargetInfo(TargetInfo* info);
