// The host's calls on real windows and frames: the injectors' event words per target kind, which
// targets each serves and wakes for, reload modes, window destruction and resumption, repainting.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/host_api.h"
#include "browser/tests/frames_fixture.h"
#include "graphics/rect.h"

namespace {

int g_wakes = 0;
void CountWake(void*) { ++g_wakes; }

class HostApiTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    g_wakes = 0;
    Brw_SetWakeCallback(browser(), CountWake, nullptr);
  }
  InputTarget Target(intptr_t kind, void* object, intptr_t element = 0, intptr_t subKind = 0, intptr_t index = 0) {
    return {kind, reinterpret_cast<intptr_t>(browser()), reinterpret_cast<intptr_t>(object), element, subKind, index};
  }
  // The words of the one delivered event (after its 'F' or 'P' mark), or empty.
  std::vector<intptr_t> TakeEvent(intptr_t* mark = nullptr) {
    if (Fake().viewEvents.size() != 1) return {};
    std::vector<intptr_t> e = Fake().viewEvents.front();
    Fake().viewEvents.clear();
    if (mark != nullptr) *mark = e[0];
    return std::vector<intptr_t>(e.begin() + 1, e.end());
  }
};

using Injector = std::function<void(const InputTarget*)>;

TEST_F(HostApiTest, InjectorWordsForFrameAndPluginTargets) {
  FrameRecord* frame = NewWindow()->topFrame;
  struct Case {
    const char* name;
    Injector inject;
    intptr_t kind;
    std::map<int, intptr_t> frameWords;   // words that must hold these values
    std::map<int, intptr_t> pluginWords;
  } cases[] = {
      {"pointer down", [](const InputTarget* t) { Brw_InjectPointerDown(t, 1, 2, 3, 4, 5, 6); }, 3,
       {{2, 1}, {3, 2}, {15, 3}, {4, 4}, {17, 5}, {18, 6}, {16, 0}},
       {{2, 1}, {3, 2}, {15, 3}, {4, 4}, {17, 5}, {18, 0}, {16, 0}}},
      {"pointer up", [](const InputTarget* t) { Brw_InjectPointerUp(t, 1, 2, 3, 4, 5, 6); }, 4,
       {{2, 1}, {15, 3}, {18, 6}}, {{2, 1}, {18, 0}}},
      {"click", [](const InputTarget* t) { Brw_InjectClick(t, 1, 2, 3, 4, 5, 6); }, 7, {{17, 5}}, {{17, 5}}},
      {"context menu", [](const InputTarget* t) { Brw_InjectContextMenu(t, 1, 2, 3, 4, 5, 6); }, 9, {{18, 6}},
       {{18, 0}}},
      {"move", [](const InputTarget* t) { Brw_InjectPointerMove(t, 1, 2, 3, 4); }, 5,
       {{2, 1}, {3, 2}, {4, 3}, {18, 4}, {15, -1}, {16, 0}, {17, 0}}, {{4, 3}, {15, -1}, {18, 0}}},
      {"drag", [](const InputTarget* t) { Brw_InjectPointerDrag(t, 1, 2, 0x3, 4); }, 5, {{4, 0x13}, {18, 4}},
       {{4, 0x13}, {18, 0}}},
      {"wheel", [](const InputTarget* t) { Brw_InjectWheel(t, 1, 2, 3, 4, 5, 6); }, 6,
       {{4, 3}, {16, 4}, {17, 5}, {18, 6}, {15, -1}}, {{16, 4}, {17, 5}, {18, 0}, {15, -1}}},
      {"double click", [](const InputTarget* t) { Brw_InjectDoubleClick(t, 1, 2, 3, 4, 9); }, 8,
       {{15, 3}, {4, 4}, {18, 9}, {17, 2}, {16, 0}}, {{15, 3}, {4, 4}, {18, 0}, {17, 2}, {16, 0}}},
  };
  int dummyInstance = 0;
  RecordDrawing(frame->window);
  for (const Case& c : cases) {
    for (int target = 0; target < 2; ++target) {
      g_wakes = 0;
      InputTarget t = target == 0 ? Target(1, frame) : Target(3, frame, reinterpret_cast<intptr_t>(&dummyInstance));
      frame->flags |= FRAME_PAINT_OPEN;
      c.inject(&t);
      // A delivery to the frame ends its painting; the plug-in's leaves it as it was.
      EXPECT_EQ((frame->flags & FRAME_PAINT_OPEN) != 0, target == 1) << c.name;
      frame->flags &= ~FRAME_PAINT_OPEN;
      intptr_t mark = 0;
      std::vector<intptr_t> words = TakeEvent(&mark);
      ASSERT_EQ(words.size(), 19u) << c.name;
      EXPECT_EQ(mark, target == 0 ? 'F' : 'P') << c.name;
      EXPECT_EQ(words[0], c.kind) << c.name;
      EXPECT_EQ(words[13], -1) << c.name;
      for (const auto& [w, v] : target == 0 ? c.frameWords : c.pluginWords)
        EXPECT_EQ(words[w], v) << c.name << " word " << w << " target " << target;
      EXPECT_EQ(g_wakes, 1) << c.name;
    }
    // A window target is the keys' own: a pointer injector ignores it.
    InputTarget window = Target(0, frame->window);
    c.inject(&window);
    EXPECT_TRUE(Fake().viewEvents.empty()) << c.name;
  }
  EXPECT_EQ(frame->paintNesting, 0);
  EXPECT_EQ(EndPaints(), 8);
}

TEST_F(HostApiTest, KeysGoToTheFocusFrameAndElementsCarryTheirIndex) {
  WindowRecord* window = NewWindow();
  FrameRecord* child = Child(window->topFrame);
  window->focusFrame = child;
  InputTarget frameTarget = Target(1, child);
  Brw_InjectKeyDown(&frameTarget, 1, 2, 3, 4);  // a key on a frame target: nothing, no wake
  EXPECT_TRUE(Fake().viewEvents.empty());
  EXPECT_EQ(g_wakes, 0);
  InputTarget windowTarget = Target(0, window);
  Brw_InjectKeyUp(&windowTarget, 1, 2, 3, 4);
  std::vector<intptr_t> e = TakeEvent();
  ASSERT_EQ(e.size(), 19u);
  EXPECT_EQ((std::vector<intptr_t>{e[0], e[5], e[6], e[4], e[18]}), (std::vector<intptr_t>{2, 1, 2, 3, 4}));
  int instance = 0;
  InputTarget plugin = Target(3, child, reinterpret_cast<intptr_t>(&instance));
  Brw_InjectKeyDown(&plugin, 1, 2, 3, 4);
  e = TakeEvent();
  ASSERT_EQ(e.size(), 19u);
  EXPECT_EQ(e[18], 0);  // the fourth key word is dropped
  struct Case {
    intptr_t subKind, first, second;
    bool delivered;
  } cases[] = {{0, -1, 0, true}, {1, 3, 0, true}, {2, -1, 3, true}, {3, 0, 0, false}};
  for (const Case& c : cases) {
    InputTarget element = Target(2, child, 0x5151, c.subKind, 3);
    Brw_InjectPointerDown(&element, 1, 2, 3, 4, 5, 6);
    e = TakeEvent();
    ASSERT_EQ(!e.empty(), c.delivered) << c.subKind;
    if (!c.delivered) continue;
    EXPECT_EQ(e[12], 0x5151);
    EXPECT_EQ(e[13], c.first) << c.subKind;
    EXPECT_EQ(e[14], c.second) << c.subKind;
  }
  InputTarget noElement = Target(2, child, 0);
  Brw_InjectKeyDown(&noElement, 1, 2, 3, 4);
  InputTarget noFrame = Target(1, nullptr);
  Brw_InjectClick(&noFrame, 1, 2, 3, 4, 5, 6);
  Brw_InjectClick(nullptr, 1, 2, 3, 4, 5, 6);
  EXPECT_TRUE(Fake().viewEvents.empty());
}

TEST_F(HostApiTest, WindowsReloadsAndRepaints) {
  EXPECT_EQ(Brw_CreateWindow(browser(), 1, 0, 3, nullptr), nullptr);
  WindowRecord* a = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  WindowRecord* b = Brw_CreateWindow(browser(), 1, 2, 3, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Reload modes and their load kinds: each asks the host to navigate the frame again.
  Atom url = Atom_InternCStr("http://example.test/");
  a->topFrame->currentLoad = Fake_OpenLoad(browser(), url);
  std::vector<int32_t> kinds;
  for (int mode = 0; mode <= 3; ++mode) {
    EXPECT_EQ(Brw_ReloadWindow(browser(), a, mode), mode <= 2 ? 1 : 0);
    while (Brw_CountRequests(browser()) > 0) {
      HostRequest* request = Brw_TakeRequest(browser(), 0);
      if (request->kind == REQ_NAVIGATE) {
        kinds.push_back(request->navigate.request.flags & 0xf00);
        EXPECT_NE(request->navigate.request.flags & LOAD_HISTORY_RESTORE, 0);
      }
      Brw_CompleteRequest(browser(), request, nullptr);
    }
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{0x900, 0x200, 0x300}));
  EXPECT_EQ(Brw_ReloadFrame(browser(), nullptr, 0), 0);
  Frm_ClearDocument(a->topFrame, 1);
  Atom_Release(url);
  // Suspension, and resumption that wakes but leaves the sleeps.
  b->pendingSleep = 400;
  Brw_SuspendWindow(browser(), a);
  EXPECT_EQ(Brw_IsWindowSuspended(browser(), a), 1);
  g_wakes = 0;
  Brw_ResumeWindow(browser(), a);
  EXPECT_EQ(Brw_IsWindowSuspended(browser(), a), 0);
  EXPECT_EQ(g_wakes, 1);
  EXPECT_EQ(b->pendingSleep, 400);
  // Repainting: the top frame's area is unzoomed and clipped at the host first.
  Rect rect = {0, 0, 100, 60};
  int item = 0;
  Brw_RepaintFrameArea(browser(), a->topFrame, &item, &rect);
  EXPECT_EQ(Fake_Count("Vhost_SetClipRectDirect"), 1);
  EXPECT_EQ(Fake().values["View_UpdateItemRect.width"], 50);
  EXPECT_EQ(rect.width, 100);  // the caller's rectangle is left alone
  FrameRecord* child = Child(a->topFrame);
  Brw_SetFrameCaret(browser(), child, &item, &rect);
  EXPECT_EQ(Fake_Count("Vhost_SetClipRectDirect"), 1);
  EXPECT_EQ(Fake().values["View_UpdateItemRect.width"], 100);
  EXPECT_EQ(Fake_Count("View_ClearZoomRect"), 2);
  Brw_RepaintFrameArea(browser(), child, nullptr, &rect);
  EXPECT_EQ(Fake_Count("View_UpdateItemRect"), 2);
  // Painting a frame into a drawing context: through its view, never with an argument missing.
  Brw_PaintFrameRect(browser(), child, 0x70, &rect);
  EXPECT_EQ(Fake_Count("View_Paint"), 1);
  EXPECT_EQ(Fake().values["View_Paint.context"], 0x70);
  EXPECT_EQ(Fake().values["View_Paint.width"], 100);
  Brw_PaintFrameRect(nullptr, child, 0x70, &rect);
  Brw_PaintFrameRect(browser(), nullptr, 0x70, &rect);
  Brw_PaintFrameRect(browser(), child, 0, &rect);
  Brw_PaintFrameRect(browser(), child, 0x70, nullptr);
  EXPECT_EQ(Fake_Count("View_Paint"), 1);
  // Destroying the resume point moves it on; the frames are stopped first.
  browser()->firstClass.resumePoint = b;
  WindowRecord* after = b->next;
  std::erase(real_, a);
  std::erase(real_, b);
  static std::vector<int32_t> reasons;
  reasons.clear();
  browser()->frames.stopLoadHook = [](FrameRecord*, int32_t reason, int32_t) { reasons.push_back(reason); };
  Brw_DestroyWindow(browser(), b);
  EXPECT_EQ(browser()->firstClass.resumePoint, after);
  ASSERT_FALSE(reasons.empty());
  EXPECT_EQ(reasons.front(), 2);  // the loads were stopped before the frames went
  browser()->frames.stopLoadHook = nullptr;
  Brw_DestroyWindow(browser(), a);
  EXPECT_EQ(browser()->firstClass.ringHead, nullptr);
  EXPECT_EQ(browser()->frames.frameCount, 0);
}

}  // namespace
