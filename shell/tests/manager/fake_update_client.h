// A scripted update client for the widget manager's tests: the jobs registered, one job answered
// per poll of the engine's timer, the answers set by the test, and hooks at the start and the polls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct UpdateClient;

struct FakeUpdateAnswer {
  intptr_t kind;           // 1 new version, 3 security problem, other values nothing to do
  std::string packageUrl;  // the new version's package address
};

struct FakeUpdateState {
  std::map<int32_t, FakeUpdateAnswer> answers;  // by widget id; a job without one answers kind 0
  std::vector<int32_t> jobs;                    // registered, in order
  std::vector<std::string> urls;                // their update addresses
  std::map<int32_t, bool> done;
  std::map<int32_t, bool> failed;  // checked, but the check failed (network error, bad answer): no result
  int32_t running = 0;
  int32_t started = 0;
  int32_t cancelled = 0;
  int32_t cleared = 0;
  int32_t polls = 0;
  int32_t stuck = 0;  // 1: the polls never answer a job
  std::function<void()> onStart;
  std::function<void(int32_t polls)> onPoll;
};

// The client to put into the runtime, and its state (reset by FakeUpdate_Reset).
UpdateClient* FakeUpdate_Client();
FakeUpdateState& FakeUpdate_State();
void FakeUpdate_Reset();
