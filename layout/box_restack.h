// Style changes applied without rebuilding boxes: a new z-index or opacity re-sorts, creates or
// dissolves layers. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_display.h"

// Recomputes the element's display code and layer parameters and updates its layer: 1, or 0 when
// memory runs out; *changed is set when a layer was made, dissolved or re-sorted.
int32_t Box_RestackElement(LayoutContext* context, ArenaHandle node, int32_t* changed);
// Stores z and mode in the element's positioned or float layer and moves it and the layers of its
// subtree to their new places.
int32_t Box_UpdateLayerStacking(LayoutContext* context, ArenaHandle node, int32_t zIndex, int32_t mode,
                                int32_t insertNow, int32_t* changed, int32_t* moved, int32_t* ownsLayers);
// Restacks every element node of the subtree; 1 when anything moved or changed.
int32_t Box_RestackSubtree(LayoutContext* context, ArenaHandle top, int32_t force);

// Applies a changed outline to the element's outset records without a rebuild, or sets *rebuild
// when the element's lines must be built again. 1, or 0 when memory runs out.
int32_t Box_ApplyOutlineChange(LayoutContext* context, ArenaHandle node, int32_t* rebuild);
// Only the test for inline blocks among the element's children.
int32_t Box_HasInlineBlockChild(LayoutContext* context, ArenaHandle node, int32_t* rebuild);
