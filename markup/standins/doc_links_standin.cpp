// Stand-ins for the program until the frame's node-release check and flag word exist: each does the
// least its callers rely on (every node may be freed, no flag word). The browser core has none of
// these yet, so its programs take them too.
#include "markup/html/doc_links.h"
#include "markup/items/script_services.h"

int32_t Frm_MayFreeNode(FrameRecord*, DocTree*, ArenaHandle) { return 1; }
uint32_t* Frm_FlagWord(FrameRecord*) { return nullptr; }
