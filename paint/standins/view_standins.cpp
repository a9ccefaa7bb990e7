// Stand-ins for the view scrolling and the load-time positioning, which are not built yet: the view
// does not scroll and the load counts as settled at once.
#include "paint/view/load_position.h"
#include "paint/view/view_record.h"

int32_t View_ScrollBy(ViewRecord* /*view*/, int32_t /*dx*/, int32_t /*dy*/) { return 0; }
int32_t View_CheckLoadSettled(ViewRecord* /*view*/) { return 1; }
