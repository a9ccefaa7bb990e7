// Call-recording fakes of the members whose subsystems are not built yet. Every fake records its
// name; a fake named in the failing set fails (0, null or its error code); a fake with a set value
// returns that value instead of its default.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FrameRecord;
struct LoadRecord;
struct FrameLoadEntry;
struct DocItemStore;

struct FakeState {
  std::vector<std::string> calls;
  std::set<std::string> failing;
  std::map<std::string, intptr_t> values;
  // Optional behaviour of a frame's step: status, with *delay set.
  std::function<int32_t(FrameRecord*, int32_t*)> frameStep;
  // The pending flag that the load manager's step reports.
  int32_t pending = 0;
  // Load entries and handle flags by handle, and the sub-resource entries of item stores.
  std::map<const LoadRecord*, FrameLoadEntry*> entries;
  std::map<const LoadRecord*, int32_t> handleFlags;
  std::map<const DocItemStore*, std::vector<FrameLoadEntry*>> subresourceEntries;
  // The (frame, causes) of each Frm_StopTree, and the script runtime's (limit, set, clear).
  std::vector<std::pair<FrameRecord*, int32_t>> stops;
  std::vector<std::vector<int32_t>> scriptStates;
  // The view events delivered to frame views (first word 'F') and plug-in instances ('P'), with
  // the nineteen event words after it; the cache flags of each subtree reload.
  std::vector<std::vector<intptr_t>> viewEvents;
  std::vector<int32_t> reloads;
  // The response, body and guessed type of each load the parse driver reads, and the type it set.
  struct Load {
    int32_t mimeCode = -1;
    int32_t charset = -1;
    int32_t guessed = -1;
    std::string body;
    int32_t setCode = -2;
    int32_t setMode = -1;
  };
  std::map<const LoadRecord*, Load> loads;
};

FakeState& Fake();
void Fake_Reset();
// Records the call; true when the fake must fail.
bool Fake_Hit(const char* name);
bool Fake_Has(const char* name);
intptr_t Fake_Value(const char* name);
int32_t Fake_Count(const std::string& name);
