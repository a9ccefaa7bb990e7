// Target names across frames and windows, and a window's load progress: window events once per
// phase, the percent over counted entries, and the byte limit.
#include <string>
#include <vector>

#include "browser/tests/frames_fixture.h"

namespace {

class TargetsTest : public FramesTest {};

TEST_F(TargetsTest, NamesAcrossFramesetsInlineFramesAndWindows) {
  WindowRecord* a = NewWindow();
  WindowRecord* b = NewWindow();
  FrameRecord* top = a->topFrame;
  top->flags |= FRAME_FRAMESET_HOLDER;
  FrameRecord* cell = Child(top);
  FrameRecord* nested = Child(top);
  nested->flags |= FRAME_NESTED_FRAMESET;
  FrameRecord* inner = Child(nested);
  FrameRecord* picture = Frm_CreateInline(cell, 5, 6);
  FrameRecord* hidden = Child(cell);
  hidden->flags |= FRAME_HIDDEN;
  FrameRecord* plainInline = Frm_CreateInline(b->topFrame, 8, 9);
  FrameRecord* other = Child(b->topFrame);
  std::vector<Atom> atoms;
  auto atom = [&atoms](const char* text) {
    atoms.push_back(Atom_InternCStr(text));
    return atoms.back();
  };
  inner->name = atom("inner");
  other->name = atom("other");
  hidden->name = atom("gone");
  Atom same = inner->name;
  struct Case {
    const char* name;
    WindowRecord* window;
    FrameRecord* from;
    FrameRecord* expected;
  } cases[] = {
      {"_self", a, cell, cell},         {"_self", a, nested, top},         {"_top", a, picture, top},
      {"_parent", a, cell, top},        {"_parent", a, picture, top},      {"_parent", b, plainInline, b->topFrame},
      {"_blank", a, cell, nullptr},     {"inner", a, cell, inner},         {"other", a, cell, other},
      {"gone", a, cell, nullptr},       {"nothing", a, cell, nullptr},     {"", a, picture, picture},
      {"_SELF", a, cell, nullptr},
  };
  for (const Case& c : cases) {
    Atom name = atom(c.name);
    EXPECT_EQ(Frm_ResolveTarget(c.window, c.from, name), c.expected) << c.name;
  }
  EXPECT_EQ(Frm_ResolveTarget(a, cell, nullptr), cell);
  EXPECT_EQ(Frm_ResolveTarget(b, other, same), inner);  // another window of the ring
  for (Atom x : atoms) Atom_Release(x);
  inner->name = other->name = hidden->name = nullptr;
}

class ProgressTest : public FramesTest {
 protected:
  // The (kind, code) of the waiting window, frame and progress requests, taken and completed.
  std::vector<std::pair<int32_t, intptr_t>> TakeEvents() {
    std::vector<std::pair<int32_t, intptr_t>> out;
    while (Brw_CountRequests(browser()) > 0) {
      HostRequest* r = Brw_TakeRequest(browser(), 0);
      if (r->kind == REQ_WINDOW_EVENT) out.emplace_back(r->kind, r->window.code);
      if (r->kind == REQ_FRAME_EVENT) out.emplace_back(r->kind, r->frameEvent.code);
      if (r->kind == REQ_PROGRESS) out.emplace_back(r->kind, r->progress.block.words[PROG_PERCENT]);
      if (r->kind == REQ_NOTIFY) out.emplace_back(r->kind, r->notify.code);
      Brw_CompleteRequest(browser(), r, nullptr);
    }
    return out;
  }
  // A load of its own URL through the load manager, with the expected (-1 unknown) and received
  // lengths of its response.
  LoadHandle* Open(int32_t expected, int32_t received) {
    const std::string text = "http://progress.test/" + std::to_string(++opened_);
    Atom url = Atom_Intern(text.data(), static_cast<int32_t>(text.size()), 0);
    LoadHandle* load = Fake_OpenLoad(browser(), url);
    Atom_Release(url);
    Req_SetResponseExpected(load->entry->response, expected);
    Req_SetResponseReceived(load->entry->response, received);
    return load;
  }
  // The frame's current load: the frame frees it with its document.
  LoadEntry* Load(FrameRecord* frame, int32_t expected, int32_t received) {
    frame->currentLoad = Open(expected, received);
    return frame->currentLoad->entry;
  }
  int32_t opened_ = 0;
};

TEST_F(ProgressTest, PercentOverCountedEntries) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* second = Child(top);
  FrameRecord* third = Child(top);
  FrameRecord* fourth = Child(top);
  std::vector<LoadEntry*> entries;
  entries.push_back(Load(top, 1000, 500));
  entries.push_back(Load(second, 2000, 1000));
  // The third frame's load is one of the top frame's sub-resources too: its bytes count once.
  entries.push_back(Load(third, 3000, 1500));
  // A record of the top frame's store shares the third frame's load.
  DocItemStore* store = top->itemStore;
  ASSERT_EQ(Sub_OpenStore(store, 0), 1);
  ArenaHandle shared = 0;
  ASSERT_EQ(Sub_NewResource(store, SUBRES_IMAGE, nullptr, Req_CloneHandle(third->currentLoad), SUBRES_REPORTED, &shared), 0);
  WindowProgress record{};
  record.words[PROG_STATE] = 7;
  record.words[PROG_PERCENT] = 100;
  Win_ComputeProgress(window, &record, 7);
  EXPECT_EQ(record.words[PROG_PERCENT], 49);
  EXPECT_EQ(record.words[PROG_SIZED_LOADS], 3);
  EXPECT_EQ(record.words[PROG_STATE], 6);  // a current load is incomplete
  for (const LoadEntry* e : entries) EXPECT_EQ(e->flags2 & ENTRY2_PROGRESS_MARK, 0u);  // marks cleared
  Load(fourth, -1, 700);
  record = {};
  Win_ComputeProgress(window, &record, 7);
  EXPECT_EQ(record.words[PROG_PERCENT], 37);
  EXPECT_EQ(record.words[PROG_UNSIZED_RECEIVED], 700);
  // The percent alone: scaling by powers of ten, loads far past their announced length, no sizes.
  struct Case {
    int32_t sized, received, expected, unsized, unsizedReceived, percent;
  } cases[] = {{3, 3000, 6000, 0, 0, 49},        {3, 3000, 6000, 1, 0, 37},         {1, 50, 100, 0, 0, 49},
               {1, 2000000000, 1000, 0, 0, 99},  {3, 2000000000, 3000, 5, 0, 99},   {2, 999999, 1000000, 0, 0, 98},
               {0, 0, 0, 2, 1, 1},               {0, 0, 0, 2, 0, 0},                {1, 0, 500, 0, 0, 0}};
  for (const Case& c : cases) {
    WindowProgress p{};
    p.words[PROG_SIZED_LOADS] = c.sized;
    p.words[PROG_SIZED_RECEIVED] = c.received;
    p.words[PROG_SIZED_EXPECTED] = c.expected;
    p.words[PROG_UNSIZED_LOADS] = c.unsized;
    p.words[PROG_UNSIZED_RECEIVED] = c.unsizedReceived;
    EXPECT_EQ(Win_ProgressPercent(&p), c.percent) << c.received << "/" << c.expected;
  }
}

TEST_F(ProgressTest, WindowEventsOncePerPhaseAndEveryCountInCountedOut) {
  browser()->flags |= BRW_REPORT_PROGRESS;
  browser()->prefs.values[PREF_LOADING_SCRIPT_LIMIT] = 20000;
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  LoadHandle* page = Open(-1, 0);
  Fake().openedFlags2 = ENTRY2_LOADING;  // counted as loading: a data load
  LoadHandle* data = Open(-1, 0);
  Fake().openedFlags2 = 0;
  TakeEvents();
  Frm_LoadProgress(window, 1, top, page, 0);
  Frm_LoadProgress(window, 1, top, data, 2);
  EXPECT_EQ(window->loadsInProgress, 2);
  EXPECT_NE(window->flags & WINDOW_DATA_LOADING, 0);
  EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, intptr_t>>{
                              {REQ_WINDOW_EVENT, 0}, {REQ_PROGRESS, 0}, {REQ_WINDOW_EVENT, 1}}));
  EXPECT_NE(data->flags & LOAD_HANDLE_DATA, 0u);
  EXPECT_EQ(page->flags & LOAD_HANDLE_DATA, 0u);
  Frm_LoadProgress(window, -1, top, data, 0);
  EXPECT_EQ(window->dataLoads, 0);
  EXPECT_EQ(data->flags & LOAD_HANDLE_DATA, 0u);
  Frm_LoadProgress(window, -1, top, page, 1);  // quietly: no frame event
  EXPECT_EQ(window->loadsInProgress, 0);
  EXPECT_EQ(window->flags & WINDOW_DATA_LOADING, 0);
  EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, intptr_t>>{
                              {REQ_FRAME_EVENT, 2}, {REQ_PROGRESS, 100}, {REQ_WINDOW_EVENT, 2}}));
  EXPECT_EQ(Fake().scriptStates, (std::vector<std::vector<int32_t>>{{20000, 0x80, 0}, {5000, 0x4, 0x80}}));
  // The next phase starts with event 0 again.
  Frm_LoadProgress(window, 1, top, nullptr, 0);
  EXPECT_EQ(TakeEvents().front(), (std::pair<int32_t, intptr_t>{REQ_WINDOW_EVENT, 0}));
  Frm_LoadProgress(window, -1, top, nullptr, 0);
  Req_FreeHandle(page);
  Req_FreeHandle(data);
}

TEST_F(ProgressTest, ByteLimitNotifiesAndStopsTheWindow) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* child = Child(top);
  LoadEntry* entry = Load(child, -1, 900);
  window->progressByteLimit = 1000;
  window->dataLoads = 1;
  // Every frame the stop reaches stops its pending load through the manager's slot.
  static std::vector<FrameRecord*> stopped;
  stopped.clear();
  browser()->frames.stopLoadHook = [](FrameRecord* frame, int32_t reason, int32_t) {
    if (reason == 2) stopped.push_back(frame);
  };
  EXPECT_EQ(Win_CheckProgress(window, window, 1), 1);
  EXPECT_TRUE(stopped.empty());
  Req_SetResponseReceived(entry->response, 1001);
  EXPECT_EQ(Win_CheckProgress(window, window, 1), 1);
  EXPECT_EQ(stopped, (std::vector<FrameRecord*>{child, top}));  // children first
  EXPECT_NE(top->flags & STOP_LOADS, 0);
  EXPECT_EQ(Win_CheckProgress(window, window, 1), 1);  // already stopped: once
  EXPECT_EQ(stopped.size(), 2u);
  browser()->frames.stopLoadHook = nullptr;
  // The stopped load is counted out: its frame's and the window's loading end.
  EXPECT_EQ(TakeEvents(), (std::vector<std::pair<int32_t, intptr_t>>{
                              {REQ_NOTIFY, NOTIFY_PROGRESS}, {REQ_FRAME_EVENT, 2}, {REQ_WINDOW_EVENT, 2}}));
  // Without progress reports or a limit there is nothing to do.
  window->progressByteLimit = -1;
  EXPECT_EQ(Win_CheckProgress(window, window, 1), 1);
}

}  // namespace
