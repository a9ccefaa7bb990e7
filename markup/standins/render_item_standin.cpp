// Stand-ins for the program until layout's render items and the frame's item store are built:
// no node has a render item yet, so the texts kept with one (event-handler attributes among them)
// have nowhere to go and are dropped.
#include "markup/items/render_item_services.h"

int32_t Node_SetChildString(DocItemStore*, DocItem*, int32_t, intptr_t, const char*, int32_t) { return 1; }
