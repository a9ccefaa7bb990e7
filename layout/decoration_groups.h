// Decoration and root style groups: the background, borders, clip and outline of block-level boxes
// (STYLE_GROUP_BLOCK_DECO), the life of a node's background image item, and the two groups of the
// root block. Writers fill a copy of the group (copy-modify-intern, style_group.h). Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"
#include "layout/style_group.h"

// Block flags kept in step with the decoration.
constexpr int32_t BLOCK_HAS_OUTLINE = 128;
constexpr int32_t BLOCK_CHILD_CLIPPED = 0x2000;  // mirrors a child's clip flag
constexpr int32_t BLOCK_CLIPPED = 0x200000;
constexpr int32_t BLOCK_HAS_BACKGROUND_ITEM = 0x4000000;

// Keeps the node's background image item in step with the style: *item names the item (0 none) and
// *attachment the attachment keyword. 0 done, else the item store's error code (-6 out of memory),
// with the previous item released and *item 0.
int32_t Bfmt_UpdateBackgroundItem(LayoutContext* context, ArenaHandle node, const StyleReader* r, int32_t* item,
                                  int32_t* attachment);
// Fills the decoration copy from the computed record; 1 done, 0 when the background item ran out of
// memory.
int32_t Bfmt_ComputeDecoGroup(LayoutContext* context, ArenaHandle node, ArenaHandle principal, const StyleReader* r,
                              StyleGroup* decoration);
// The decoration group of the element's principal block from the element's computed style, interned
// into the block (the synthetic root block keeps the view's): 1, or 0 when memory ran out. Box
// building calls it for every element block it makes.
int32_t Bfmt_ResolveBlockDecoration(LayoutContext* context, ArenaHandle node);
// The clip rectangle into the copy and the box's clip flag (mirrored into its parent).
void Bfmt_SetClipRect(LayoutContext* context, const StyleReader* r, ArenaHandle box, StyleGroup* decoration);
// The root block's decoration group (1 done, 0 out of memory) and its box group (1).
int32_t Bfmt_ComputeRootDecoGroup(LayoutContext* context, ArenaHandle root);
int32_t Bfmt_ComputeRootBoxGroup(LayoutContext* context, ArenaHandle root);
