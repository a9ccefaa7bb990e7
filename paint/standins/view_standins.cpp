// The load-time positioning until it is built: the load counts as settled at once (scrolling is
// view_scroll_standins.cpp's).
#include "paint/view/load_position.h"

int32_t View_CheckLoadSettled(ViewRecord* /*view*/) { return 1; }
