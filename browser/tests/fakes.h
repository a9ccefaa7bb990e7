// Call-recording fakes of the members the core tests leave out (the script host's and view host's
// calls, and the views, history, plug-ins, item stores and input calls the frames reach). Every fake
// records its name; a fake named in the failing set fails (0, null or its error code); a fake with a
// set value returns that value instead of its default.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/text/atom.h"
#include "browser/frame_services.h"
#include "browser/services/net.h"
#include "browser/loading.h"
#include "net/post_body.h"

struct FrameRecord;
struct DocItemStore;
struct InitiatorInfo;
struct BrowserInstance;

struct FakeState {
  std::vector<std::string> calls;
  std::set<std::string> failing;
  std::map<std::string, intptr_t> values;
  // The delay a frame's step takes from its item store (*delay set; the result is not used).
  std::function<int32_t(FrameRecord*, int32_t*)> frameStep;
  // The script runtime's (limit, set, clear).
  std::vector<std::vector<int32_t>> scriptStates;
  // The view events delivered to frame views (first word 'F') and plug-in instances ('P'), with
  // the nineteen event words after it.
  std::vector<std::vector<intptr_t>> viewEvents;
  // The stand-in of the fetch glue (Fake_RegisterNet): the phase and second flags its new entries
  // get, and the open that fails (out of memory) when set.
  int32_t openedPhase = 1;
  uint32_t openedFlags2 = 0;
  bool failOpen = false;
  // What its network delay hook answers: the milliseconds until the network wants the next step.
  int32_t netDelay = 0x7fffffff;
  // Layout slices each started layout takes, per view what is left; the observer's answer.
  int32_t layoutSlices = 1;
  std::map<const void*, int32_t> layoutLeft;
  std::map<const void*, void*> roots;  // a view's root element
  // DOM events: (frame or node, kind), in order; the change answers of form controls.
  std::vector<std::pair<const void*, int32_t>> events;
  std::map<const void*, void*> controls;
  std::map<const void*, int32_t> itemKinds;
  std::map<const void*, std::vector<int32_t>> rects;  // a node's rectangle, a view's client size
  // The navigation filter the documents give, the visits recorded.
  std::vector<Atom> visits;
  // Each View_ScrollBy: the view and the distance (the fake view moves by it).
  struct Scroll {
    const void* view;
    int32_t dx, dy;
    bool operator==(const Scroll&) const = default;
  };
  std::vector<Scroll> scrolls;
  // Selections by view, pointer states set, the URLs of the history's entries.
  std::vector<std::vector<intptr_t>> pointerStates;
  std::vector<Atom> historyUrls;
};
// Registers the stand-in of the fetch glue for "http:" and "https:" on the browser's real load
// manager: a scheme handler whose loads wait until a test lets them arrive.
void Fake_RegisterNet(BrowserInstance* browser);
// The load arrives: its MIME code set on the response, the body appended, complete unless `partial`.
void Fake_Arrive(LoadHandle* handle, int32_t mime, const std::string& body = std::string(), bool partial = false);
// A GET or POST request for the URL on the browser's load manager (the caller disposes of it).
LoadRequest Fake_Request(BrowserInstance* browser, Atom url, uint32_t flags = 0, int32_t method = 1);
// A load opened through the manager for a test's own frame record (freed with Req_FreeHandle).
LoadHandle* Fake_OpenLoad(BrowserInstance* browser, Atom url, uint32_t flags = 0);

FakeState& Fake();
// A document extension module whose per-document step calls Fake().frameStep for the store's frame
// (FrameModule.docStep is recorded), so that a test's frames take the delays it gives them.
struct DocModule;
DocModule* Fake_FrameStepModule();
void Fake_Reset();
// Records the call; true when the fake must fail.
bool Fake_Hit(const char* name);
bool Fake_Has(const char* name);
intptr_t Fake_Value(const char* name);
int32_t Fake_Count(const std::string& name);

// The item store, render boxes and image updates of key navigation and repaints. Items and boxes
// are the tests' own records; the store's order lists the items.
struct FakeItem {
  int32_t flags = 0;
  FrameRecord* frame = nullptr;  // the frame bound to an inline-frame item
  bool hasRect = true;
  Rect rect = {};
  bool loaded = false;  // its image or area is loaded
};
struct FakeItemState {
  std::vector<FakeItem*> order;
  bool laidOut = true;
  // The spatial search's answer per direction, and the searches made (direction, from, x, y).
  struct Found {
    void* item;
    intptr_t word;
    Rect rect;
  };
  std::map<int32_t, Found> atPoint;
  std::vector<std::vector<intptr_t>> searches;
  int32_t scrollResult = 0;
  // Item updates: (name, item, area given, area); inline styles passed.
  struct Update {
    std::string name;
    ArenaHandle item;  // the resource or item handle, 0 none
    bool hasArea;
    Rect area;
  };
  std::vector<Update> updates;
  bool recheck = false;
  int32_t newClientWidth = 100;
  // Rectangles repainted.
  std::vector<Rect> repainted;
};
FakeItemState& FakeItems();

// A fetch record of the real glue over an entry of its own, for tests that hand the browser's hooks
// and answers a fetch without running a load.
struct LoneFetch {
  LoadEntry entry{};
  FetchRecord record{};
  explicit LoneFetch(FetchGlue* glue, int32_t method = LOAD_METHOD_GET, Atom url = nullptr) {
    entry.status = -1;
    entry.method = method;
    record.glue = glue;
    record.entry = &entry;
    record.method = method;
    record.status = -1;
    record.url = url != nullptr ? Atom_Retain(url) : nullptr;
  }
  ~LoneFetch() { Drop(); }
  // Lets go of what the record and the entry hold (before a test tears the browser down itself).
  void Drop() {
    if (entry.redirectTarget != nullptr) Atom_Release(entry.redirectTarget);
    entry.redirectTarget = nullptr;
    Req_SetEntryPostBody(&entry, nullptr);
    Req_FreeEntryCredentials(&entry);
    if (record.url != nullptr) Atom_Release(record.url);
    record.url = nullptr;
  }
  LoneFetch(const LoneFetch&) = delete;
  LoneFetch& operator=(const LoneFetch&) = delete;
};

// The view-host table of the tests' windows: graphics' recording table, whose copy-view slot
// answers from Fake().rects keyed by the host view (mode 71 the extent, others the origin).
const ViewHostOps* Fake_ViewHost();
const void* Fake_HostViewKey(const FrameRecord* frame);
