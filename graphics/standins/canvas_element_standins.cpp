// Canvas element records until they are built: no element has a canvas context, so nothing is
// painted.
#include "graphics/canvas_element.h"

void Cnv_PaintElement(DocItemStore* /*store*/, intptr_t /*target*/, ArenaHandle /*record*/, int32_t /*x*/,
                      int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {}
