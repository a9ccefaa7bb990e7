// What the browser core needs of layout: the browser-wide layout configuration and the update of a
// document's image items that releases their decoded images.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "layout/layout_context.h"

struct DocItemStore;

// Updates every image item of the store against the rectangle; mode 0 releases decoded images of
// items outside it. Non-zero when something changed.
int32_t Rgeo_UpdateAllItems(DocItemStore* store, const Rect* rect, int32_t mode);
