// What the real-frame script tests share: a browser built with Brw_Init whose window draws through
// the graphics tests' recording view host (a 200 x 150 view without scroll bars, the test font),
// file: addresses loaded by the built-in loader, requests answered as a host would, the browser
// stepped by its host; and the script function print, which collects its arguments, joined by
// blanks, as one line of FrameTest_Lines().
//
// The clock is held for the whole test and moved only by the fixture's steps, so that a loaded
// machine gives the same run as an idle one: the document's walks and the scripts' slices end where
// their work ends, page timers fall due when the steps reach them, and a wait for a page's signal
// is bounded by a number of steps, never by seconds. Only the network is waited for in real time,
// on the sockets of the browser's HTTP connections, and a server's answer ends that wait at once.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/host_api.h"
#include "foundation/port/port_file.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "net/http_conn.h"
#include "platform/os_time.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"

inline std::vector<std::string>& FrameTest_Lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline intptr_t FrameTest_ViewSize(intptr_t, int32_t* width, int32_t* height) {
  *width = 200;
  *height = 150;
  return 1;
}

inline intptr_t FrameTest_NoBars(intptr_t, int32_t* width, int32_t* height) {
  *width = *height = 0;
  return 1;
}

inline int32_t FrameTest_Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  std::string line;
  for (int32_t i = 0; i < stack->top - stack->base; i++) {
    JsString s = Js_ArgToString(context, stack, i);
    if (!s) return 0;
    if (i) line += ' ';
    line.append(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s)));
  }
  FrameTest_Lines().push_back(line);
  Js_ReturnUndefined(context);
  return 0;
}

// The embedding's document start hook of the tests that need nothing but print.
inline int32_t FrameTest_PrintOnly(JsContext* context, JsObjectHandle global, FrameRecord*, void*) {
  static const JsNativeMethod row = {Js_MaterialiseMethod,
                                     {"print", 5, JS_ATTR_DONTENUM, "print", FrameTest_Print, 1, 0}};
  Js_DefineMethodRow(context, global, context->environment->holder, &row);
  return 1;
}

// Writes a file: false (and a failure) when it cannot be made.
inline bool FrameTest_WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return false;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return true;
}

// The fixture: a browser and its window, made fresh for each test. A test class sets documentStart_
// (in its constructor) for the natives its pages call, and may look at each host request before it
// is answered (OnRequest).
class FrameTest : public ::testing::Test {
 protected:
  using DocumentStartFn = int32_t (*)(JsContext*, JsObjectHandle, FrameRecord*, void*);

  void SetUp() override {
    FrameTest_Lines().clear();
    now_ = Os_GetTicks();
    Os_SetTickHold(1, now_);
    Port_InitFileTable();
    fonts_ = TestFont_Table();
    table_ = *RecordingViewHost();
    table_.getViewSize = FrameTest_ViewSize;
    table_.getClientSize = FrameTest_ViewSize;
    table_.getScrollbarSizes = FrameTest_NoBars;
    table_.fontSet = &fonts_;
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
    browser_->scriptHost.documentStart = documentStart_;
    Brw_SetViewHostTables(browser_.get(), 0, &table_, nullptr);
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_FILE, &browser_->builtinLoaders[2].ops);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    if (window_ != nullptr) Brw_DestroyWindow(browser_.get(), window_);
    AnswerRequests();
    Brw_Destroy(browser_.get());
    RecordingViewHost_Reset();
    Os_SetTickHold(0, 0);
  }

  // A request before the default answer (navigations and starts accepted) goes back.
  virtual void OnRequest(HostRequest* /*request*/, HostResult* /*result*/) {}

  void AnswerRequests() {
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      if (r->kind == REQ_NAVIGATE || r->kind == REQ_START) result.answer = 1;
      OnRequest(r, &result);
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
  }

  FrameRecord* Top() { return window_->topFrame; }

  // Navigates the window's top frame to the address: false (and a failure) when it cannot start.
  bool Navigate(const std::string& address) {
    Atom url = Atom_InternCStr(address.c_str());
    LoadRequest request{};
    const int32_t made =
        Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr);
    Atom_Release(url);
    if (made != 0) {
      ADD_FAILURE() << "request " << made;
      return false;
    }
    InitiatorInfo initiator{};
    int32_t started = 0;
    const int32_t navigated = Frm_Navigate(Top(), &request, &initiator, 0, &started);
    Req_Dispose(&request);
    if (navigated != 0) {
      ADD_FAILURE() << "navigate " << navigated;
      return false;
    }
    return true;
  }
  bool NavigateFile(const std::string& path) { return Navigate("file://" + path); }

  // Moves the held clock on by ms.
  void Advance(uint32_t ms) {
    now_ += ms;
    Os_SetTickHold(1, now_);
  }

  // One step as the player's host takes it: the browser's step and its requests answered, then the
  // wait the step asked for. Without an HTTP connection nothing can come from outside, so the clock
  // moves to the step's deadline at once (at most FRAME_TEST_LONGEST_WAIT ms, as far when the
  // browser is idle). With one, the wait is on its sockets in real time: a wait that runs out moves
  // the clock by its length, and a server's answer ends it early and moves the clock by 1 ms, so
  // that even a socket the browser leaves unread cannot stop the clock. A step that asks for the
  // next at once may be polling its loads: with a connection it first waits up to
  // FRAME_TEST_NETWORK_POLL ms for an answer (not at all when one is there), and the clock stays.
  void Step() {
    const int32_t delay = Brw_Step(browser_.get());
    AnswerRequests();
    if (delay <= 0) {
      WaitForConnections(FRAME_TEST_NETWORK_POLL);
      return;
    }
    const int32_t wait = std::min(delay, FRAME_TEST_LONGEST_WAIT);
    Advance(WaitForConnections(wait) ? 1 : static_cast<uint32_t>(wait));
  }

  // Waits at most ms for one of the HTTP client's sockets to have something to read: true when one
  // has, false when the time ran out or there is no connection (then without waiting).
  bool WaitForConnections(int32_t ms) {
    pollfd fds[HTTP_CONN_SOCKETS];
    nfds_t count = 0;
    for (const HttpSocketSlot& slot : browser_->fetchGlue.client.connections.sockets.slots)
      if (slot.socket >= 0) fds[count++] = pollfd{slot.socket, POLLIN, 0};
    return count > 0 && poll(fds, count, ms) > 0;
  }

  // Steps the browser as its host would for a number of rounds.
  void Steps(int32_t rounds) {
    for (int32_t round = 0; round < rounds; ++round) Step();
  }

  // Steps the browser as its host would until done() holds (true) or FRAME_TEST_STEP_BOUND steps
  // have not made it hold (false).
  template <typename Done>
  bool StepUntil(Done done) {
    for (int32_t round = 0; round < FRAME_TEST_STEP_BOUND; ++round) {
      Step();
      if (done()) return true;
    }
    return false;
  }
  // ... until the last line printed is the line.
  bool StepUntilLine(const std::string& line) {
    return StepUntil([&] { return !FrameTest_Lines().empty() && FrameTest_Lines().back() == line; });
  }
  // ... until count lines were printed.
  bool StepUntilLines(size_t count) {
    return StepUntil([&] { return FrameTest_Lines().size() >= count; });
  }

  // The page is complete, laid out and its load finished.
  bool LaidOutAndComplete() {
    const FrameRecord* top = Top();
    return (top->flags & FRAME_DOC_COMPLETE) != 0 && (top->view.flags & VIEW_LAYOUT_PENDING) == 0 &&
           (top->view.layout.flags & LAYOUT_COMPLETE) != 0 && top->pendingLoad == nullptr;
  }

  // The element of the top frame's document with the id, 0 when there is none.
  ArenaHandle ById(const char* id) {
    DocTree* tree = &Top()->docSet.current->tree;
    for (ArenaHandle node = Doc_FindHtmlElement(tree); node != 0;) {
      uint32_t offset = 0, length = 0;
      if (Doc_GetAttrRecordEx(tree, node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
          offset != ATTR_NO_VALUE && std::string(static_cast<const char*>(tree->text.block->block) + offset, length) == id)
        return node;
      const TreeNode* n = Tree_GetNode(tree, node);
      if (n->firstChild != 0) {
        node = n->firstChild;
        continue;
      }
      while (node != 0 && Tree_GetNode(tree, node)->nextSibling == 0) node = Tree_GetNode(tree, node)->parent;
      if (node != 0) node = Tree_GetNode(tree, node)->nextSibling;
    }
    return 0;
  }

  // The longest single wait of a step and the network poll of a step that waits for none, in ms,
  // and the steps a wait for a page's signal takes at most.
  static constexpr int32_t FRAME_TEST_LONGEST_WAIT = 50;
  static constexpr int32_t FRAME_TEST_NETWORK_POLL = 2;
  static constexpr int32_t FRAME_TEST_STEP_BOUND = 10000;

  DocumentStartFn documentStart_ = FrameTest_PrintOnly;
  uint32_t now_ = 0;  // the held clock
  HostFontTable fonts_{};
  ViewHostOps table_{};
  std::unique_ptr<BrowserInstance> browser_;
  WindowRecord* window_ = nullptr;
};
