// Stand-ins for the program until the sub-resource records of scripts are built: each answer here
// is the one of a document whose external scripts never arrive: no resource ready.
#include "foundation/text/str_handle.h"
#include "markup/html/html_builder_services.h"
#include "markup/items/script_services.h"

int32_t Sub_ResourceReady(FrameRecord*, intptr_t, int32_t*, int32_t*) { return 0; }
int32_t Sub_IsResourceComplete(FrameRecord*, intptr_t) { return 0; }
void Sub_SetResourceMime(FrameRecord*, intptr_t, int32_t) {}
int32_t Sub_GetResourceContentType(FrameRecord*, intptr_t, MemHandle* text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  return 0;
}
LoadHandle* Sub_GetResourceLoad(FrameRecord*, intptr_t) { return nullptr; }
int32_t Sub_GetResourceText(FrameRecord*, intptr_t, int32_t, MemHandle* text, int32_t* length) {
  *length = 0;
  *text = Str_NewHandle("", 0, 0);
  return *text ? 0 : -6;
}
