// What layout needs of the render items: the document items that load and hold the images a box
// paints (background images, list-marker images). Items live in the frame's document item store and
// are named by handle; a node's background item is shared by every box of the node.
// The render-item component defines these; until it exists the program stand-ins in standins/
// answer them. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct DocItemStore;

// Finds or creates the node's item for the image (a style URL reference) with the attachment
// keyword (a fixed attachment, 51, is counted by the view); 0 done, else an error code (-6 out of
// memory) and no item.
int32_t Rgeo_GetBackgroundItem(DocItemStore* store, uint32_t image, ArenaHandle node, int32_t attachment,
                               ArenaHandle* item);
// Flags the item's owner as carrying a background item (16) and ties the item to the node.
void Rgeo_BindBackgroundItem(DocItemStore* store, ArenaHandle item, ArenaHandle node);
// Releases an item and its decoded image.
void Rgeo_ReleaseItem(DocItemStore* store, ArenaHandle item);

// Replaced elements: the image item (an element's image record) learns the layout node of its
// element, also when the element gets no boxes.
void Rgeo_SetImageItemNode(DocItemStore* store, ArenaHandle item, ArenaHandle node);
