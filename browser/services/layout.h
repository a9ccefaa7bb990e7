// What the browser core needs of layout: the browser-wide layout configuration and the image
// resources of a document, which the browser serves through frame_images.h.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/layout_context.h"

struct DocItemStore;

// The image resources of a document (layout/image_resources.h) and their items' geometry and
// visibility updates (Rgeo_UpdateAllItems, layout/item_geometry.h).
