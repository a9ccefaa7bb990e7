// Frames moving from document to document on real windows over the fakes, driven through the host
// request queue on the held clock: navigation through the host, the load's commit with its unload
// handshake, finishing, same-document moves, reloads and timed refreshes, failed element loads,
// stopping, focus and activation, scrolling through frames.
#include <algorithm>
#include <string>
#include <vector>

#include "browser/host_api.h"
#include "browser/tests/frames_fixture.h"
#include "foundation/text/str_handle.h"

namespace {

struct Posted {
  int32_t kind;
  intptr_t code;
  bool operator==(const Posted&) const = default;
};

class NavigationTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    browser()->prefs.values[PREF_DOCUMENT_EVENTS] = 1;
    url_ = Atom_InternCStr("http://example.test/page");
  }
  void TearDown() override {
    for (WindowRecord* window : real_) Win_Destroy(window);
    real_.clear();
    Atom_Release(url_);
    FramesTest::TearDown();
  }

  LoadRequest Request(Atom url, int32_t flags = 0, int32_t method = 1) {
    return Fake_Request(browser(), url, static_cast<uint32_t>(flags), method);
  }

  // The bytes of a load's body.
  static std::string Body(LoadHandle* load) {
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(load, &received);
    std::string body = bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(received)) : "";
    Req_UnlockBody(load);
    return body;
  }

  // Takes every waiting request: the frame and window events, load states, errors and
  // notifications in order; kind 0 and 35 requests are answered with `accept`.
  std::vector<Posted> Take(intptr_t accept = 1) {
    std::vector<Posted> out;
    while (Brw_CountRequests(browser()) > 0) {
      HostRequest* r = Brw_TakeRequest(browser(), 0);
      HostResult result = {};
      result.answer = accept;
      switch (r->kind) {
        case REQ_LOAD_STATE: out.push_back({r->kind, r->frameEvent.state}); break;
        case REQ_FRAME_EVENT:
        case REQ_DOCUMENT_EVENT: out.push_back({r->kind, r->frameEvent.code}); break;
        case REQ_WINDOW_EVENT: out.push_back({r->kind, r->window.code}); break;
        case REQ_LOAD_ERROR: out.push_back({r->kind, r->loadError.code}); break;
        case REQ_NOTIFY: out.push_back({r->kind, r->notify.code}); break;
        default: out.push_back({r->kind, 0}); break;
      }
      Brw_CompleteRequest(browser(), r, r->kind == REQ_NAVIGATE ? &result : nullptr);
    }
    return out;
  }

  // Steps the frame until it is idle; the number of steps. Each ready load is committed (which
  // must succeed unless the test makes allocations fail).
  int32_t StepUntilIdle(FrameRecord* frame, int32_t limit = 50, bool commitMayFail = false) {
    int32_t steps = 0;
    for (; steps < limit; ++steps) {
      int32_t delay = 0;
      int32_t status = Frm_Step(frame, &delay);
      if (status == FRAME_STEP_CONTENT_READY) {
        const int32_t committed = Frm_CommitPendingLoad(frame, nullptr);
        if (!commitMayFail) {
          EXPECT_EQ(committed, 0);
        }
      } else if (delay != 0) {
        break;
      }
    }
    return steps + 1;
  }

  // Navigates the frame through the host and lets its load arrive whole.
  LoadHandle* NavigateAndArrive(FrameRecord* frame, Atom url, int32_t flags = 0) {
    LoadRequest request = Request(url, flags);
    InitiatorInfo initiator = {};
    EXPECT_EQ(Frm_RequestNavigation(frame, frame, &request, 0, &initiator), 1);
    events_ = Take();
    LoadHandle* load = frame->pendingLoad;
    if (load != nullptr) Fake_Arrive(load, 10);
    return load;
  }

  // A new window whose top frame shows the page, its requests taken.
  FrameRecord* ShowPage() {
    FrameRecord* top = NewWindow()->topFrame;
    NavigateAndArrive(top, url_);
    StepUntilIdle(top);
    Take();
    return top;
  }

  Atom url_ = nullptr;
  std::vector<Posted> events_;
};

TEST_F(NavigationTest, NavigationThroughTheHostCommitsAndFinishes) {
  for (int32_t slices : {1, 5}) {
    Fake().layoutSlices = slices;
    Fake().openedFlags2 = ENTRY2_LOADING;  // the page's load carries data
    WindowRecord* window = NewWindow();
    FrameRecord* top = window->topFrame;
    LoadRequest request = Request(url_);
    InitiatorInfo initiator = {};
    ASSERT_EQ(Frm_RequestNavigation(top, top, &request, 0, &initiator), 1);
    // Posting counts the window in: its loading starts.
    EXPECT_EQ(window->loadsInProgress, 1);
    EXPECT_EQ(Take(), (std::vector<Posted>{{REQ_NAVIGATE, 0}, {REQ_WINDOW_EVENT, 0}, {REQ_WINDOW_EVENT, 1},
                                           {REQ_FRAME_EVENT, 0}, {REQ_LOAD_STATE, 1}}))
        << slices;
    LoadHandle* load = top->pendingLoad;
    ASSERT_NE(load, nullptr);
    Fake_Arrive(load, 10);
    EXPECT_EQ(top->pendingLoad, load);
    EXPECT_EQ(window->loadsInProgress, 1);
    const int32_t steps = StepUntilIdle(top);
    EXPECT_EQ(top->currentLoad, load);
    EXPECT_EQ(top->pendingLoad, nullptr);
    EXPECT_NE(top->flags & FRAME_DOC_COMPLETE, 0);
    EXPECT_NE(top->flags & FRAME_LOAD_REPORTED, 0);
    // Shown (26/1, 28/0), completed: loading ends once (26/2, 27/2); every count-in has its count-out.
    // The document's own work and the load are each counted out with "load ended" (26/2).
    EXPECT_EQ(Take(), (std::vector<Posted>{{REQ_FRAME_EVENT, 1}, {REQ_DOCUMENT_EVENT, 0}, {REQ_FRAME_EVENT, 2},
                                           {REQ_FRAME_EVENT, 2}, {REQ_WINDOW_EVENT, 2}}))
        << slices;
    EXPECT_EQ(window->loadsInProgress, 0);
    EXPECT_EQ(Fake().visits, std::vector<Atom>{url_});
    EXPECT_EQ(steps, slices == 1 ? 2 : 6) << slices;  // only the steps differ
    Fake().visits.clear();
    Fake().openedFlags2 = 0;
    DestroyWindow(window);
  }
}

TEST_F(NavigationTest, ARestrictedWindowAsksWithKindThirtyFive) {
  WindowRecord* window = NewWindow(&browser()->secondClass);
  ASSERT_NE(window->flags & WINDOW_RESTRICTED, 0);
  LoadRequest request = Request(url_);
  InitiatorInfo initiator = {};
  EXPECT_EQ(Frm_RequestNavigation(window->topFrame, nullptr, &request, 0, &initiator), 1);
  EXPECT_EQ(request.url, nullptr);  // used up as a posted request is
  HostRequest* r = Brw_TakeRequest(browser(), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, REQ_RESTRICTED_NAVIGATION);
  EXPECT_EQ(r->restricted.record.word4, reinterpret_cast<intptr_t>(window->topFrame));
  EXPECT_EQ(r->restricted.record.url, url_);
  EXPECT_EQ(r->restricted.record.word9, 1);
  Brw_CompleteRequest(browser(), r, nullptr);
  EXPECT_EQ(window->loadsInProgress, 0);
}

TEST_F(NavigationTest, CommitWaitsForTheUnloadHandlers) {
  FrameRecord* top = ShowPage();
  // The shown document has a root element: the next commit first sends "unload".
  int root = 0;
  Fake().roots[&top->view] = &root;
  Atom next = Atom_InternCStr("http://example.test/next");
  LoadHandle* second = NavigateAndArrive(top, next);
  EXPECT_EQ(Frm_CommitPendingLoad(top, nullptr), -2);
  EXPECT_EQ(Fake().events, (std::vector<std::pair<const void*, int32_t>>{{top, DOM_EVENT_UNLOAD}}));
  EXPECT_EQ(Frm_CommitPendingLoad(top, nullptr), -2);
  int32_t delay = 0;
  EXPECT_NE(Frm_Step(top, &delay), FRAME_STEP_CONTENT_READY);  // the handshake holds the content back
  top->flags |= FRAME_UNLOAD_DONE;       // the dispatcher counted the last event down
  EXPECT_EQ(Frm_CommitPendingLoad(top, nullptr), -2);
  EXPECT_EQ(Frm_CommitPendingLoad(top, nullptr), 0);
  EXPECT_EQ(top->currentLoad, second);
  EXPECT_EQ(Fake().events.size(), 1u);
  EXPECT_EQ(top->flags & (FRAME_UNLOAD_SENT | FRAME_UNLOAD_DONE), 0);
  Atom_Release(next);
}

TEST_F(NavigationTest, SameDocumentRules) {
  FrameRecord* top = ShowPage();
  LoadEntry* entry = Frm_LoadEntry(top->currentLoad);
  // A fragment-only GET in an HTML document; not as a POST with another body.
  LoadRequest fragment = Request(url_);
  ASSERT_EQ(Req_SetRequestFragment(&fragment, "#a", 2, 35), 1);
  EXPECT_EQ(Frm_IsSameDocument(top, &fragment), 1);
  fragment.method = 3;
  EXPECT_EQ(Frm_IsSameDocument(top, &fragment), 0);
  fragment.method = 1;
  LoadRequest plain = Request(url_);
  EXPECT_EQ(Frm_IsSameDocument(top, &plain), 0);
  // The first history step with 0x4000 is never same-document; it marks the frame.
  fragment.flags = LOAD_HISTORY_BACK;
  EXPECT_EQ(Frm_IsSameDocument(top, &fragment), 0);
  EXPECT_NE(top->savedFlags & FRAME_HISTORY_SEEN, 0);
  fragment.flags = 0;
  // Accepted by the host, it scrolls without a load.
  InitiatorInfo initiator = {};
  const int32_t opens = Fake_Count("FakeNet.open");
  EXPECT_EQ(Frm_RequestNavigation(top, top, &fragment, 0, &initiator), 1);
  EXPECT_EQ(Take(), (std::vector<Posted>{{REQ_NAVIGATE, 0}, {REQ_WINDOW_EVENT, 0}, {REQ_FRAME_EVENT, 1},
                                         {REQ_WINDOW_EVENT, 2}}));
  EXPECT_EQ(Fake_Count("FakeNet.open"), opens);
  EXPECT_EQ(Fake_Count("View_ScrollToFragment"), 1);
  EXPECT_EQ(top->pendingLoad, nullptr);
  // In WML the identical URL re-renders, unless the kind is 0x200.
  Req_SetContentType(top->currentLoad, 40, 0);
  EXPECT_EQ(Frm_IsSameDocument(top, &plain), 1);
  plain.flags = 0x200;
  EXPECT_EQ(Frm_IsSameDocument(top, &plain), 0);
  EXPECT_EQ(entry->url, url_);
  Req_Dispose(&plain);
}

TEST_F(NavigationTest, ReloadAndTimedRefresh) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  LoadRequest request = Request(url_);
  InitiatorInfo initiator = {};
  ASSERT_EQ(Frm_RequestNavigation(top, top, &request, 0, &initiator), 1);
  Take();
  ASSERT_NE(top->pendingLoad, nullptr);
  Fake_Arrive(top->pendingLoad, 10, "<p>still", true);
  int32_t delay = 0;
  EXPECT_EQ(Frm_Step(top, &delay), FRAME_STEP_CONTENT_READY);
  EXPECT_EQ(Frm_CommitPendingLoad(top, nullptr), 0);
  Take();
  // Armed while the document loads (its body has not all arrived): it waits for the completion.
  top->refreshDelay = 0;
  top->refreshMode = 1;
  for (int i = 0; i < 3; ++i) Frm_Step(top, &delay);
  EXPECT_EQ(top->flags & FRAME_DOC_COMPLETE, 0);
  auto navigations = [&] {
    std::vector<int32_t> kinds;
    while (Brw_CountRequests(browser()) > 0) {
      HostRequest* r = Brw_TakeRequest(browser(), 0);
      if (r->kind == REQ_NAVIGATE) kinds.push_back(r->navigate.request.flags & 0xf00);
      Brw_CompleteRequest(browser(), r, nullptr);
    }
    return kinds;
  };
  EXPECT_TRUE(navigations().empty());
  // The step that completes the document reloads it with the refresh mode's kind, once.
  Req_FinishBody(top->currentLoad);
  Frm_Step(top, &delay);
  EXPECT_NE(top->flags & FRAME_DOC_COMPLETE, 0);
  EXPECT_EQ(navigations(), std::vector<int32_t>{0x200});
  Frm_Step(top, &delay);
  EXPECT_TRUE(navigations().empty());
  // A timed refresh later than now lowers the step's delay to what is left.
  top->refreshDelay = 300;
  top->finishFlags |= 0x2;
  top->finishTick = static_cast<int32_t>(now_);
  AdvanceTicks(100);
  Frm_Step(top, &delay);
  EXPECT_EQ(delay, 200);
}

TEST_F(NavigationTest, AFailedInlineFrameLoadShowsABlankPageAndReportsTheError) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* inner = Frm_CreateInline(top, 1, 0);
  ASSERT_NE(inner, nullptr);
  Take();
  // The frames' open hook stands in for a load that cannot be opened.
  browser()->frames.openLoadHook = [](FrameRecord*, LoadRequest*, LoadHandle**) { return -3; };
  LoadRequest request = Request(url_);
  InitiatorInfo initiator = {};
  int32_t started = 0;
  EXPECT_EQ(Frm_Navigate(inner, &request, &initiator, 0, &started), -3);
  EXPECT_EQ(started, 1);
  ASSERT_NE(inner->pendingLoad, nullptr);
  browser()->frames.openLoadHook = nullptr;
  EXPECT_STREQ(static_cast<const char*>(Atom_Text(Frm_LoadUrl(inner->pendingLoad))), "about:blank");
  EXPECT_EQ(Body(inner->pendingLoad), "<html></html>");
  EXPECT_NE(inner->savedFlags & FRAME_KEEP_SUBTREE, 0);
  const std::vector<Posted> posted = Take();
  EXPECT_NE(std::find(posted.begin(), posted.end(), Posted{REQ_LOAD_ERROR, -1}), posted.end());
  // The blank page commits; the frame stays its element's, so a later failure is caught again.
  StepUntilIdle(inner);
  EXPECT_NE(inner->currentLoad, nullptr);
  EXPECT_NE(inner->flags & FRAME_ELEMENT_OWNED, 0);
  Take();
  // Out of memory is reported too, with no blank page.
  Fake().failOpen = true;
  Frm_StopLoad(inner, 0);
  started = 0;
  EXPECT_EQ(Frm_Navigate(inner, &request, &initiator, 0, &started), -6);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(inner->pendingLoad, nullptr);
  Fake().failOpen = false;
  Req_Dispose(&request);
  Take();
}

TEST_F(NavigationTest, StopCauses) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  NavigateAndArrive(top, url_);
  StepUntilIdle(top);
  Atom next = Atom_InternCStr("http://example.test/next");
  NavigateAndArrive(top, next);
  Take();
  // 0x40000 only suspends the item store's loading; 0x80000 also ends the pending load.
  ASSERT_EQ(Sub_StoreRunning(top->itemStore), 1);
  Frm_Stop(top, STOP_SUSPEND, 0);
  EXPECT_NE(top->pendingLoad, nullptr);
  EXPECT_EQ(Sub_StoreRunning(top->itemStore), 0);
  EXPECT_EQ(Sub_StepDocument(top->itemStore, 0), BRW_IDLE);
  Frm_Stop(top, STOP_LOADS, 0);
  EXPECT_EQ(top->pendingLoad, nullptr);
  // The stopped load's state is reported as 6, and nothing more after that.
  EXPECT_EQ(Take(), (std::vector<Posted>{{REQ_LOAD_STATE, 6}, {REQ_FRAME_EVENT, 2}, {REQ_WINDOW_EVENT, 2}}));
  EXPECT_EQ(window->loadsInProgress, 0);
  Atom_Release(next);
}

class FocusTest : public NavigationTest {
 protected:
  // A frame showing a document that can be activated, with a root element.
  void Show(FrameRecord* frame, void* root) {
    NavigateAndArrive(frame, url_);
    StepUntilIdle(frame);
    Fake().roots[&frame->view] = root;
  }
};

TEST_F(FocusTest, EventsInOrderAndActivation) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* a = Child(top);
  FrameRecord* b = Child(top);
  int rootA = 0, rootB = 0, nodeA = 0, nodeB = 0;
  Show(a, &rootA);
  Show(b, &rootB);
  Take();
  Fake().values["Doc_GetKindHandler"] = 1;  // not the plain HTML handler: activatable
  Frm_FocusElement(window, a, &nodeA, 0, 0, 0);
  Fake().events.clear();
  EXPECT_EQ(Frm_FocusElement(window, b, &nodeB, 0, 0, 0), 0);
  EXPECT_EQ(Fake().events, (std::vector<std::pair<const void*, int32_t>>{
                               {&nodeA, DOM_EVENT_BLUR}, {&nodeB, DOM_EVENT_FOCUS}, {&rootA, DOM_EVENT_BLUR},
                               {&rootB, DOM_EVENT_FOCUS}}));
  EXPECT_EQ(window->focusFrame, b);
  EXPECT_EQ(b->focusedNode, &nodeB);
  // The same node again fires nothing.
  Fake().events.clear();
  Frm_FocusElement(window, b, &nodeB, 0, 0, 0);
  EXPECT_TRUE(Fake().events.empty());
  // A control is asked whether it changed (the form model's answer: this node has no control
  // record, so it did not) and the focus moves on without "change".
  int control = 0;
  Fake().controls[&nodeB] = &control;
  EXPECT_EQ(Frm_FocusElement(window, a, &nodeA, 0, 0, 0), 0);
  EXPECT_EQ(Fake().events.front(), (std::pair<const void*, int32_t>{&nodeB, DOM_EVENT_BLUR}));
  Fake().controls.clear();
  // Activation: never the top frame, never while another frame is active.
  EXPECT_EQ(Frm_SetActiveFrame(window, top), 0);
  EXPECT_EQ(Frm_SetActiveFrame(window, a), 1);
  EXPECT_EQ(Frm_SetActiveFrame(window, b), 0);
  EXPECT_EQ(window->activeFrame, a);
  // A focus change outside the active frame records the node only.
  Fake().events.clear();
  int other = 0;
  Frm_FocusElement(window, b, &other, 0, 0, 0);
  EXPECT_EQ(b->focusedNode, &other);
  EXPECT_EQ(window->focusFrame, a);
  EXPECT_TRUE(Fake().events.empty());
  EXPECT_EQ(Frm_SetActiveFrame(window, nullptr), 1);
  EXPECT_EQ(window->activeFrame, nullptr);
  // The next activatable frame wraps around to the frames before the start.
  EXPECT_EQ(Frm_FindNextActivatable(window, a, 0), b);
  EXPECT_EQ(Frm_FindNextActivatable(window, b, 0), a);
  EXPECT_EQ(Frm_FindFocusableAncestor(window, b), top);
  EXPECT_EQ(Frm_FindFocusableAncestor(window, top), nullptr);
  Fake().values.erase("Doc_GetKindHandler");
}

// A frame whose view is in navigation mode takes only items that are not elements as its focus,
// keeps the focused one in its view (not as its focused node) and repaints items instead of firing
// "blur" and "focus" on them; the next focus change starts from that item.
TEST_F(FocusTest, InNavigationModeTheViewKeepsTheFocusedItem) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* a = Child(top);
  FrameRecord* b = Child(top);
  int rootA = 0, rootB = 0, item = 0, element = 0, nodeB = 0;
  Show(a, &rootA);
  Show(b, &rootB);
  Take();
  Fake().values["Doc_GetKindHandler"] = 1;
  a->view.flags |= VIEW_NAVIGATION_MODE;
  Fake().itemKinds[&item] = 0;  // a link item, not an element
  Fake().events.clear();
  const int32_t repaints = Fake_Count("View_RepaintNode");
  Frm_FocusElement(window, a, &item, 0, 0, 0);
  EXPECT_EQ(window->focusFrame, a);
  EXPECT_EQ(View_GetNavItem(&a->view), &item);
  EXPECT_EQ(a->focusedNode, nullptr);
  EXPECT_EQ(Fake_Count("View_RepaintNode"), repaints + 1);
  EXPECT_EQ(Fake().events, (std::vector<std::pair<const void*, int32_t>>{{&rootA, DOM_EVENT_FOCUS}}));
  // An element does not fit the mode: nothing changes.
  Fake().events.clear();
  Frm_FocusElement(window, a, &element, 0, 0, 0);
  EXPECT_EQ(View_GetNavItem(&a->view), &item);
  EXPECT_EQ(a->focusedNode, nullptr);
  EXPECT_TRUE(Fake().events.empty());
  // Leaving for a frame in the normal mode: the item is repainted, not blurred.
  Frm_FocusElement(window, b, &nodeB, 0, 0, 0);
  EXPECT_EQ(Fake().events, (std::vector<std::pair<const void*, int32_t>>{
                               {&nodeB, DOM_EVENT_FOCUS}, {&rootA, DOM_EVENT_BLUR}, {&rootB, DOM_EVENT_FOCUS}}));
  EXPECT_EQ(Fake_Count("View_RepaintNode"), repaints + 2);
  EXPECT_EQ(View_GetNavItem(&a->view), &item);
  // Back in a, the kept item is the focus that a clear names.
  Frm_FocusElement(window, a, &item, 0, 0, 0);
  Frm_ClearFocusIfNode(window, a, &item);
  EXPECT_EQ(View_GetNavItem(&a->view), nullptr);
  Fake().itemKinds.clear();
  Fake().values.erase("Doc_GetKindHandler");
}

TEST_F(FocusTest, ADistanceScrollsThroughEnclosingFramesByTheirRoom) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* middle = Child(top);
  FrameRecord* inner = Child(middle);
  // The inner frame sits 20 pixels above the bottom of the middle one; the middle one 50 pixels
  // below the top frame's client area.
  Fake().rects[&inner->view] = {0, 0, 100, 100};
  Fake().rects[&middle->view] = {0, 0, 100, 100};
  Fake().rects[&top->view] = {0, 0, 100, 100};
  Fake().rects[Fake_HostViewKey(inner)] = {0, 20, 100, 100};
  Fake().rects[Fake_HostViewKey(middle)] = {0, 50, 100, 100};
  // The inner frame holds a frameset and does not scroll itself: each enclosing level takes what
  // its room allows (20, then 50), and the top frame ends the climb.
  inner->flags |= FRAME_FRAMESET_HOLDER;
  EXPECT_EQ(Frm_ScrollThroughFrames(window, inner, 0, 200), 1);
  EXPECT_EQ(Fake().scrolls, (std::vector<FakeState::Scroll>{{&middle->view, 0, 20}, {&top->view, 0, 50}}));
  Fake().scrolls.clear();
  // Upwards only the room before the near edge counts: none here.
  EXPECT_EQ(Frm_ScrollThroughFrames(window, inner, 0, -30), 0);
  EXPECT_TRUE(Fake().scrolls.empty());
  // A frame that scrolls itself takes the whole distance.
  inner->flags &= ~FRAME_FRAMESET_HOLDER;
  EXPECT_EQ(Frm_ScrollThroughFrames(window, inner, 0, 200), 1);
  EXPECT_EQ(Fake().scrolls, (std::vector<FakeState::Scroll>{{&inner->view, 0, 200}}));
}

}  // namespace

namespace {

// The host's calls for focus, selection, hit tests, charsets, history texts and certificates.
TEST_F(FocusTest, HostCallsOnRealFrames) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* cell = Child(top);
  int root = 0, node = 0;
  Show(cell, &root);
  Take();
  Fake().values["Doc_GetKindHandler"] = 1;
  // The focus goes back to the remembered element of the focus frame.
  cell->focusedNode = &node;
  window->focusFrame = cell;
  EXPECT_EQ(Brw_RestoreWindowFocus(browser(), window), 1);
  EXPECT_EQ(Brw_SetActiveFrame(browser(), window, cell), 1);
  EXPECT_EQ(Brw_SetActiveFrame(browser(), window, cell), 0);
  EXPECT_EQ(Brw_SetActiveFrame(browser(), window, nullptr), 1);
  Fake().values.erase("Doc_GetKindHandler");
  // Selection of the last-focus frame: set, empty where start and end agree.
  window->lastFocusFrame = cell;
  EXPECT_EQ(Brw_HasSelection(browser(), window), 0);
  // The frame's layout's selection record: {start node, phase, offset, end node, phase, offset}.
  int32_t* selection = cell->view.layout.selection;
  const int32_t collapsed[6] = {7, 1, 0, 7, 1, 0};
  std::copy(collapsed, collapsed + 6, selection);
  EXPECT_EQ(Brw_HasSelection(browser(), window), 0);
  selection[5] = 4;
  EXPECT_EQ(Brw_HasSelection(browser(), window), 1);
  MemHandle text = Brw_GetSelectedText(browser(), window, "\r\n");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Str_HandleLength(text), 8);
  Mem_FreeHandle(text);
  Brw_SelectAll(browser(), window);
  EXPECT_EQ(Fake_Count("Sel_SelectAll"), 1);
  // Hit tests and the pointer state go to the frame's layout context; a null frame gives 0.
  HitTarget target = {};
  EXPECT_EQ(Brw_HitTest(browser(), cell, 5, 6, &target), 1);
  EXPECT_EQ(target.words[1], 6);
  EXPECT_EQ(Brw_HitTestElement(browser(), cell, &node, &target), 1);
  EXPECT_EQ(target.node, &node);
  EXPECT_EQ(Brw_HitTest(browser(), nullptr, 5, 6, &target), 0);
  Brw_SetPointerState(browser(), cell, 1, 2, 3);
  EXPECT_EQ(Fake().pointerStates, (std::vector<std::vector<intptr_t>>{{1, 0, 2, 3}}));
  // The charset: the override's first, else the parse session's; none without a document.
  EXPECT_EQ(Brw_GetFrameCharset(browser(), cell), -1);
  Fake().values["Doc_GetParseCharset"] = 19;
  EXPECT_EQ(Brw_GetFrameCharset(browser(), cell), 19);
  Fake().values["Doc_GetCharsetOverride"] = 7;
  EXPECT_EQ(Brw_GetFrameCharset(browser(), cell), 7);
  EXPECT_EQ(Frm_GetCharset(cell, 1), 8);
  EXPECT_EQ(Frm_GetCharset(cell, 2), -1);
  EXPECT_EQ(Brw_GetFrameCharset(browser(), top), -1);
  // A history entry's URL as display text.
  Fake().historyUrls = {url_};
  MemHandle entry = nullptr;
  EXPECT_EQ(Brw_GetHistoryEntryText(browser(), window, 0, 35, 0, &entry), 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(Mem_Lock(entry)), static_cast<size_t>(Str_HandleLength(entry))),
            "http://example.test/page");
  Mem_Unlock(entry);
  Mem_FreeHandle(entry);
  EXPECT_EQ(Brw_GetHistoryEntryText(browser(), window, 1, 35, 0, &entry), 0);
  EXPECT_EQ(entry, nullptr);
  // The root certificates, locked and released.
  MemHandle list = nullptr;
  EXPECT_EQ(Brw_GetRootCertificates(browser(), nullptr), -1);
  EXPECT_EQ(Brw_GetRootCertificates(browser(), &list), 0);
  EXPECT_NE(list, nullptr);
  Brw_ReleaseRootCertificates(browser(), list);
  // Released, the store is unlocked again: the list can be had once more.
  EXPECT_EQ(Brw_GetRootCertificates(browser(), &list), 0);
  Brw_ReleaseRootCertificates(browser(), list);
}

}  // namespace

namespace {

// The document mode, the inline item's changed mark through activation, and the forwarders.
TEST_F(FocusTest, DocumentModeItemMarkAndForwarders) {
  WindowRecord* window = NewWindow();
  FrameRecord* top = window->topFrame;
  FrameRecord* inner = Frm_CreateInline(top, 1, 0);
  ASSERT_NE(inner, nullptr);
  FrameItem item = {};
  inner->elementItem = &item;
  EXPECT_EQ(Frm_GetDocMode(inner), 2);  // no open document
  int root = 0;
  Show(inner, &root);
  Take();
  DocTree* tree = &inner->docSet.current->tree;
  const uint32_t modes = DOC_TREE_PARSE_FLAG_A | DOC_TREE_PARSE_FLAG_B;
  tree->flags = (tree->flags & ~modes) | DOC_TREE_PARSE_FLAG_A;
  EXPECT_EQ(Frm_GetDocMode(inner), 3);
  tree->flags = (tree->flags & ~modes) | DOC_TREE_PARSE_FLAG_B;
  EXPECT_EQ(Frm_GetDocMode(inner), 1);
  tree->flags &= ~modes;
  EXPECT_EQ(Frm_GetDocMode(inner), 2);
  // Activation clears the inline item's changed mark and deactivation sets it, while the
  // parent's store runs; otherwise the mark stays.
  Fake().values["Doc_GetKindHandler"] = 1;
  RunStore(inner->parent, true);
  item.flags = FRAME_ITEM_CHANGED;
  EXPECT_EQ(Frm_SetActiveFrame(window, inner), 1);
  EXPECT_EQ(item.flags & FRAME_ITEM_CHANGED, 0);
  EXPECT_EQ(Frm_SetActiveFrame(window, nullptr), 1);
  EXPECT_NE(item.flags & FRAME_ITEM_CHANGED, 0);
  RunStore(inner->parent, false);
  Frm_MarkItemChanged(inner, 0);
  EXPECT_NE(item.flags & FRAME_ITEM_CHANGED, 0);
  Fake().values.erase("Doc_GetKindHandler");
  inner->elementItem = nullptr;
  // The forwarders hand the frame's host view context to the window's glue.
  intptr_t word = 0;
  EXPECT_EQ(Frm_HostQuery(inner, 2, 3, &word), 1);
  EXPECT_EQ(word, inner->hostViewContext + 5);
  Frm_HostNotify(inner, 1, &word);
  EXPECT_EQ(word, inner->hostViewContext - 1);
  Frm_SetViewTarget(inner, 1, 2, 3);
  Frm_SetFocusTarget(inner, 1, 2, 3);
  EXPECT_EQ(Fake_Count("View_SetViewTarget"), 1);
  EXPECT_EQ(Fake_Count("View_SetFocusTarget"), 1);
  int32_t x = 0, y = 0, mode = 0;
  Frm_SetViewPosition(inner, 12, 34, 1);
  Frm_GetViewPosition(inner, &x, &y, &mode);
  EXPECT_EQ(x + y + mode, 47);
}

}  // namespace

namespace {

// Every allocation of a navigation, its commit and its finish failed in turn: the failure is
// reported or the page still comes, every count-in is counted out, and the heap and atom table
// are back at their baseline when the windows are gone (the fixture checks them).
// The current load's settings callbacks run around every settings copy: before-settings when a
// navigation refreshes the switches and when a document takes the window's settings, after-settings
// before the switched-off kinds are read (here it turns plug-in data off: kind bit 1).
TEST_F(NavigationTest, TheLoadsSettingsCallbacksRunAroundTheSettings) {
  static int32_t before = 0, after = 0;
  before = after = 0;
  static const FrameLoadHooks hooks = {
      .beforeSettings = [](FrameRecord*) { before++; },
      .afterSettings =
          [](FrameRecord* frame) {
            after++;
            frame->settings.words[SET_FLAGS] |= 0x10;
          },
  };
  FrameRecord* top = ShowPage();
  top->settings.words[SET_FLAGS] &= ~0x10;
  top->window->settings.words[SET_FLAGS] &= ~0x10;
  top->loadHooks = &hooks;
  LoadRequest request = Request(url_);
  Frm_BeforeNavigate(top, &request);
  Req_Dispose(&request);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(Frm_ApplySettings(top) & 0x2, 0x2);
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 1);
  top->loadHooks = nullptr;
}

TEST_F(NavigationTest, EachAllocationOfANavigationFailedInTurn) {
  auto cycle = [&](WindowRecord* window) {
    FrameRecord* top = window->topFrame;
    LoadRequest request = Request(url_);
    InitiatorInfo initiator = {};
    if (Frm_RequestNavigation(top, top, &request, 0, &initiator) == 0) Req_Dispose(&request);
    Take();
    if (top->pendingLoad != nullptr) Fake_Arrive(top->pendingLoad, 10);
    StepUntilIdle(top, 50, true);
    Take();
  };
  WindowRecord* window = NewWindow();
  Mem_SetDebugFailAt(1 << 30, 0);
  cycle(window);
  const int32_t allocations = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  DestroyWindow(window);
  ASSERT_GT(allocations, 0);
  for (int32_t n = 1; n <= allocations; ++n) {
    window = NewWindow();
    ASSERT_NE(window, nullptr);
    Mem_SetDebugFailAt(n, 1);
    cycle(window);
    Mem_SetDebugFailAt(0, 0);
    // With memory back, whatever is left runs to its end.
    StepUntilIdle(window->topFrame, 50, true);
    Take();
    EXPECT_EQ(window->loadsInProgress, 0) << n;
    DestroyWindow(window);
    Take();
  }
}

}  // namespace
