/*
 * Stands in for the real update client by running each check from one global state instead of the
 * network. Jobs are registered first, a start sets the check running, and polls then mark jobs
 * done until their results can be read. The state outlives a test, so it has to be reset between
 * tests.
 */
#include "shell/tests/manager/fake_update_client.h"

#include "widgetpkg/update_client.h"

struct UpdateClient {
  FakeUpdateState state;
};

namespace {
UpdateClient g_client;
}

UpdateClient* FakeUpdate_Client() { return &g_client; }
FakeUpdateState& FakeUpdate_State() { return g_client.state; }
void FakeUpdate_Reset() { g_client.state = FakeUpdateState{}; }

UpdateClient* Upd_NewClient(BrowserInstance* /*browser*/, WidgetStore* /*store*/, intptr_t /*hostContext*/) {
  return nullptr;  // the tests put the fake into the runtime themselves
}
void Upd_FreeClient(UpdateClient* /*client*/) {}

int32_t Upd_StartCheck(UpdateClient* client) {
  FakeUpdateState& s = client->state;
  // Refused starts return before the count and the hook, so started counts accepted checks only.
  if (s.jobs.empty()) return -1;
  if (s.running != 0) return -8;
  s.running = 1;
  ++s.started;
  if (s.onStart) s.onStart();
  return 0;
}

int32_t Upd_Poll(UpdateClient* client) {
  FakeUpdateState& s = client->state;
  ++s.polls;
  // The hook runs before the running test, so a cancel made inside it ends this same poll.
  if (s.onPoll) s.onPoll(s.polls);
  if (s.running == 0) return 0x7fffffff;
  // At most one job finishes per poll: with two jobs the first poll returns 1, the second
  // 0x7fffffff.
  if (s.stuck == 0)
    for (int32_t id : s.jobs)
      if (!s.done[id]) {
        s.done[id] = true;
        break;
      }
  for (int32_t id : s.jobs)
    if (!s.done[id]) return 1;
  s.running = 0;
  return 0x7fffffff;
}

void Upd_CancelJobs(UpdateClient* client) {
  client->state.running = 0;
  ++client->state.cancelled;
}

int32_t Upd_GetWidgetResult(UpdateClient* client, int32_t widgetId, intptr_t* words) {
  FakeUpdateState& s = client->state;
  if (!s.done[widgetId] || s.failed[widgetId]) return 0;
  const auto it = s.answers.find(widgetId);
  // The address points into the answers map, so it dangles once that answer is replaced or the
  // state reset.
  words[0] = it != s.answers.end() ? reinterpret_cast<intptr_t>(it->second.packageUrl.c_str()) : 0;
  words[1] = it != s.answers.end() ? it->second.kind : 0;
  words[2] = 0;
  return 1;
}

void Upd_ClearJobs(UpdateClient* client) {
  // Answers, failures and the running flag stay.
  client->state.jobs.clear();
  client->state.urls.clear();
  client->state.done.clear();
  ++client->state.cleared;
}

void Upd_SetUserId(UpdateClient* /*client*/, intptr_t /*jobToken*/, const char* /*text*/, int32_t /*length*/) {}

int32_t Upd_RegisterWidget(UpdateClient* client, int32_t widgetId, const UpdateRegistration* registration) {
  client->state.jobs.push_back(widgetId);
  client->state.urls.emplace_back(registration->updateUrl, static_cast<size_t>(registration->updateUrlLength));
  return 0;
}

void Upd_RemoveWidget(UpdateClient* client, int32_t widgetId) {
  auto& jobs = client->state.jobs;
  for (size_t i = 0; i < jobs.size(); ++i)
    if (jobs[i] == widgetId) {
      // Jobs and urls pair up by index, so both lose the same position.
      jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
      client->state.urls.erase(client->state.urls.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
}
