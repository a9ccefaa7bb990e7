// No update-check client yet: none is made, so the runtime's wrappers answer "no check".
#include "widgetpkg/update_client.h"

UpdateClient* Upd_NewClient(BrowserInstance* /*browser*/, WidgetStore* /*store*/, intptr_t /*hostContext*/) {
  return nullptr;
}
void Upd_FreeClient(UpdateClient* /*client*/) {}
int32_t Upd_StartCheck(UpdateClient* /*client*/) { return -8; }
int32_t Upd_Poll(UpdateClient* /*client*/) { return 0x7fffffff; }
void Upd_CancelJobs(UpdateClient* /*client*/) {}
int32_t Upd_GetWidgetResult(UpdateClient* /*client*/, int32_t /*widgetId*/, intptr_t* /*words*/) { return 0; }
void Upd_ClearJobs(UpdateClient* /*client*/) {}
void Upd_SetUserId(UpdateClient* /*client*/, intptr_t /*jobToken*/, const char* /*text*/, int32_t /*length*/) {}
int32_t Upd_RegisterWidget(UpdateClient* /*client*/, int32_t /*widgetId*/, const UpdateRegistration* /*registration*/) {
  return -8;
}
void Upd_RemoveWidget(UpdateClient* /*client*/, int32_t /*widgetId*/) {}
