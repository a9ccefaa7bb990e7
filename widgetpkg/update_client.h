// The update-check client as the widget runtime reaches it: one client per runtime, jobs per update
// URL, stepped from the player's engine timer. Each job digests its widgets' packages, collects their
// usage, asks the host for the user id, POSTs one document to its update URL, reads the answer as it
// arrives and, after a 200, clears the usage it reported. Its records are update_documents.h.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

struct BrowserInstance;
struct WidgetStore;
struct UpdateClient;
// A widget's registration with the client: its update address (from its configuration), version,
// id and title. The texts are the caller's, read during the call; the version, id and title may be
// left null, and are then taken from the widget's stored configuration.
struct UpdateRegistration {
  const char* updateUrl;  // UTF-8
  int32_t updateUrlLength;
  const char* versionText;  // may be null
  int32_t versionLength;
  const char* idText;       // may be null
  int32_t idLength;
  const char* titleText;    // may be null
  int32_t titleLength;
};

// How long a job waits for the host's user id; then it ends unsent (-1), its usage counts kept.
constexpr int32_t UPD_USERID_TIMEOUT_MS = 30000;

UpdateClient* Upd_NewClient(BrowserInstance* browser, WidgetStore* store, intptr_t hostContext);
// Frees every job and the answer parser's set-up; Upd_FreeClient also frees the client.
void Upd_DestroyClient(UpdateClient* client);
void Upd_FreeClient(UpdateClient* client);
// The fields of a registration (lengths -1: NUL-terminated): 0, -8 (not idle, not http or https, a
// field missing), -6.
int32_t Upd_AddWidget(UpdateClient* client, const char* id, int32_t idLength, const char* title, int32_t titleLength,
                      const char* version, int32_t versionLength, const char* updateUrl, int32_t updateUrlLength,
                      int32_t widgetId);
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
