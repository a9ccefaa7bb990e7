// A page in the top frame of a headless browser window for the edit drivers (domedit and the
// frame edits fuzz target): an in-memory load at g_editFrameUrl, the document handler and the
// layout stepped with slices of g_editFrameBudget ms (negative: unlimited), the window's requests
// given their default answers. The caller has started the engine heap, set the browser's view host
// tables and its layout slices.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/host_api.h"
#include "foundation/text/atom.h"
#include "layout/layout_context.h"
#include "net/load_records.h"
#include "paint/view/view_record.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"

// The document handler's slice: the frame's own facts with the driver's budget.
inline int32_t g_editFrameBudget = -1;
inline const HdocFrameOps* g_editFrameOps = nullptr;
inline HdocFrameOps g_editFrameBudgetOps{};

inline void EditFrame_DescribeWithBudget(FrameRecord* frame, HdocFrameFacts* out) {
  if (g_editFrameOps && g_editFrameOps->describe) g_editFrameOps->describe(frame, out);
  out->budget = g_editFrameBudget;
}

// The frame's table is installed when its presentation starts: the budget's copy goes in front.
inline void EditFrame_InstallBudget() {
  const HdocFrameOps* current = Hdoc_FrameOps();
  if (current == nullptr || current == &g_editFrameBudgetOps) return;
  g_editFrameOps = current;
  g_editFrameBudgetOps = *current;
  g_editFrameBudgetOps.describe = EditFrame_DescribeWithBudget;
  Hdoc_SetFrameOps(&g_editFrameBudgetOps);
}

// The window's requests get their default answers (the page has no dialogs to show).
inline void EditFrame_AnswerRequests(BrowserInstance* browser) {
  while (Brw_CountRequests(browser) > 0) {
    HostRequest* request = Brw_TakeRequest(browser, 0);
    if (!request) break;
    HostResult result{};
    Brw_DefaultResult(request, &result);
    Brw_CompleteRequest(browser, request, &result);
  }
}

inline bool EditFrame_LaidOut(FrameRecord* frame) {
  if ((frame->flags & FRAME_DOC_OPEN) == 0 || (frame->flags & FRAME_DOC_COMPLETE) == 0) return false;
  return (frame->view.flags & VIEW_LAYOUT_PENDING) == 0 && (frame->view.layout.flags & LAYOUT_COMPLETE) != 0 &&
         frame->pendingLoad == nullptr;
}

// Steps the browser until the frame is laid out and nothing is due, for at most a bounded number
// of steps: false when it never settled.
inline bool EditFrame_Settle(BrowserInstance* browser, FrameRecord* frame) {
  int32_t quiet = 0;
  for (int32_t round = 0; round < 400000 && quiet < 20; ++round) {
    EditFrame_InstallBudget();
    const int32_t delay = Brw_Step(browser);
    EditFrame_AnswerRequests(browser);
    quiet = EditFrame_LaidOut(frame) && delay > 0 ? quiet + 1 : 0;
    if (delay > 0 && delay != BRW_IDLE && !EditFrame_LaidOut(frame))
      std::this_thread::sleep_for(std::chrono::milliseconds(delay < 2 ? delay : 2));
  }
  if (quiet < 20 && std::getenv("DOMEDIT_DEBUG"))
    std::fprintf(stderr, "domedit: flags %x view %x layout %x pending %p\n", static_cast<unsigned>(frame->flags),
                 static_cast<unsigned>(frame->view.flags), static_cast<unsigned>(frame->view.layout.flags),
                 static_cast<void*>(frame->pendingLoad));
  return quiet >= 20;
}

// The page's address: its file's, so that its relative links name the files beside it.
inline std::string g_editFrameUrl = "file:///domedit.html";

inline FrameRecord* EditFrame_Open(BrowserInstance* browser, const std::string& bytes) {
  WindowRecord* window = Brw_CreateWindow(browser, 1, 2, 3, nullptr);
  FrameRecord* frame = window != nullptr ? window->topFrame : nullptr;
  Atom url = Atom_InternCStr(g_editFrameUrl.c_str());
  const int32_t loaded = frame != nullptr && url != nullptr
                             ? Frm_LoadData(frame, url, 10, reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<int32_t>(bytes.size()), 0, 0)
                             : 0;
  if (url != nullptr) Atom_Release(url);
  if (!loaded) return nullptr;
  Req_FinishBody(frame->pendingLoad);
  return frame;
}


// Destroys the frame's window and answers what its teardown asked of the host.
inline void EditFrame_Close(BrowserInstance* browser, FrameRecord* frame) {
  if (frame == nullptr || frame->window == nullptr) return;
  Brw_DestroyWindow(browser, frame->window);
  EditFrame_AnswerRequests(browser);
}
