// View scrolling until it is built: the view does not move.
#include "paint/view/view_record.h"

int32_t View_ScrollBy(ViewRecord* /*view*/, int32_t /*dx*/, int32_t /*dy*/) { return 0; }
