// Canvas element records: the canvas a document's element draws on, with its drawing context, and
// the painting of that canvas into the element's box. The painter calls Cnv_PaintElement for each
// paint of a canvas box. The element records and the context's drawing operations are not built
// yet: the program's stand-in (standins/canvas_element_standins.cpp) keeps no record, so a canvas
// box shows only its background and border. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct DocItemStore;

// Paints the canvas of the element record at {x, y, width, height} of the frame (the element's
// content box), clipped to the frame's visible rectangle; nothing when the record has no context.
void Cnv_PaintElement(DocItemStore* store, intptr_t target, ArenaHandle record, int32_t x, int32_t y,
                      int32_t width, int32_t height);
