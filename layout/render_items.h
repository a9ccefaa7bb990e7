// What layout needs of the render items: the document items that load and hold the images a box
// paints (background images, list-marker images). Items live in the frame's document item store and
// are named by handle; a node's background item is shared by every box of the node.
// The image items (image_resources.cpp, image_paint.cpp) define these. Engine thread only.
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

// Painting of image items (the painter's calls). The area is where the image may paint, the
// position box what its background position is relative to; the description is the background
// fields of a decoration group (attachment, item, position, repeat 115 repeat, 116 repeat-x, 117
// repeat-y, else no repeat).
struct Rect;
struct StyleGroup;
void Rgeo_PaintImageItem(DocItemStore* store, intptr_t target, const Rect* area, const Rect* position,
                         const StyleGroup* description);
// A content image: asked for, marked as shown, and drawn with its top-left at (x, y).
void Rgeo_RequestImage(DocItemStore* store, ArenaHandle item);
void Rgeo_MarkImageShown(DocItemStore* store, ArenaHandle item);
void Rgeo_PaintImageAt(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y);
// A list marker's image at (x, y): 0 drawn, -5 when the image is not available.
int32_t Rgeo_PaintMarkerImage(DocItemStore* store, intptr_t target, ArenaHandle item, int32_t x, int32_t y);
