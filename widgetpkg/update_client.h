// The update-check client as the widget runtime reaches it: one client per runtime, jobs per update
// URL, stepped from the player's engine timer. The client itself is not built yet; until it is, the
// library's stand-in makes no client, so the runtime answers as it does without one (no check).
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

struct BrowserInstance;
struct WidgetStore;
struct UpdateClient;
// A widget's registration with the client: its update address (from its configuration) and version.
// The texts are the caller's, read during the call.
struct UpdateRegistration {
  const char* updateUrl;  // UTF-8
  int32_t updateUrlLength;
  const char* versionText;  // may be null
  int32_t versionLength;
};

UpdateClient* Upd_NewClient(BrowserInstance* browser, WidgetStore* store, intptr_t hostContext);
void Upd_FreeClient(UpdateClient* client);
// 0, -8 unless no check runs, -1 without registrations.
int32_t Upd_StartCheck(UpdateClient* client);
// The delay until the next poll in milliseconds; 0x7fffffff when nothing waits.
int32_t Upd_Poll(UpdateClient* client);
void Upd_CancelJobs(UpdateClient* client);
// After a finished check: 1 with {update URL text, status, falsify flag}; else 0.
int32_t Upd_GetWidgetResult(UpdateClient* client, int32_t widgetId, intptr_t* words);
void Upd_ClearJobs(UpdateClient* client);
void Upd_SetUserId(UpdateClient* client, intptr_t jobToken, const char* text, int32_t length);
int32_t Upd_RegisterWidget(UpdateClient* client, int32_t widgetId, const UpdateRegistration* registration);
void Upd_RemoveWidget(UpdateClient* client, int32_t widgetId);
