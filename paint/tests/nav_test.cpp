// Key navigation with the virtual pointer over a fake host: set-up and removal, the state machine on a
// held clock with a fake timer hook, movement and targets, edge scrolling and the pointer's looks.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "paint/controls/control_manager.h"
#include "paint/input/input_hooks.h"
#include "paint/nav/nav_cursor.h"
#include "paint/nav/nav_machine.h"
#include "paint/nav/nav_pointer.h"
#include "paint/nav/nav_state.h"
#include "platform/os_time.h"

namespace {

// FakeFrame points back at its window while FakeWindow holds a FakeFrame by value, so the window
// is only announced here and the frame must be complete first.
struct FakeWindow;
// Stands behind the opaque FrameRecord pointers. By default the document is exactly as large as
// the frame (240 x 300), so a test that wants room to scroll has to enlarge docW or docH. The
// children are borrowed: tests add frames from their own stack and take them out again before
// returning.
struct FakeFrame {
  Rect rect{0, 0, 240, 300};
  int32_t sx = 0, sy = 0, docW = 240, docH = 300;
  FakeFrame* parent = nullptr;
  std::vector<FakeFrame*> children;
  uint32_t flags = 0;
  int32_t depth = 0;
  std::vector<NavItem> items;
  FakeWindow* window = nullptr;
};
// The focus starts at the window's own top frame, so a copied FakeWindow would still point at the
// source's frame. The address of rootWord is what rootHandle hands out, so a test may set or clear
// the root at any moment and later calls see the change.
struct FakeWindow {
  FakeFrame top;
  FakeFrame* focus = &top;
  ControlRoot* rootWord = nullptr;
  int32_t selection = 0;
};

// Everything the fake callbacks read or record. Attachments are keyed by owner and key, and each
// one lives in its own heap vector that is never resized, so the payload pointer given to
// navigation holds until that entry is erased or replaced.
struct Host {
  std::map<std::pair<const void*, const void*>, std::unique_ptr<std::vector<char>>> attachments;
  intptr_t words[NAV_WORD_COUNT] = {};
  ControlRegistry* registry = nullptr;
  std::vector<std::string> log;          // deliveries and scrolls
  std::vector<std::string> reports;      // pointer hook calls
  std::vector<int32_t> timers;           // delays asked of the timer hook
  // The default -1 matches no call, since the counter starts at 0 and only goes up.
  int32_t failAttachAt = -1;             // the attach call (counted from 0) that fails
  int32_t attachCalls = 0;
};
// The callback tables hold plain function pointers, which cannot carry a context, so the callbacks
// reach the running test's host through this pointer. SetUp sets it and TearDown clears it last.
Host* g_host = nullptr;

// These four casts only relabel addresses. Fake objects travel through the navigation code as
// records and are turned back here, so they are meaningful only to the fake callbacks below.
FakeWindow* W(WindowRecord* w) { return reinterpret_cast<FakeWindow*>(w); }
FakeFrame* F(FrameRecord* f) { return reinterpret_cast<FakeFrame*>(f); }
FrameRecord* AsFrame(FakeFrame* f) { return reinterpret_cast<FrameRecord*>(f); }
WindowRecord* AsWindow(FakeWindow* w) { return reinterpret_cast<WindowRecord*>(w); }

// Copies the record, so the caller may pass a local one and must go on with the returned address.
// The record has to begin with a NavAttachmentHeader, because the key is read from there. A second
// attach under the same owner and key replaces the earlier data without running its release.
void* Attach(BrowserInstance*, WindowRecord* owner, const void* record, int32_t size) {
  // The counter advances on a failing call too. With failAttachAt at 1, the first call compares 0
  // and succeeds, the second compares 1 and returns null, and the third succeeds again.
  if (g_host->attachCalls++ == g_host->failAttachAt) return nullptr;
  const void* key = static_cast<const NavAttachmentHeader*>(record)->key;
  auto data = std::make_unique<std::vector<char>>(static_cast<const char*>(record),
                                                  static_cast<const char*>(record) + size);
  void* payload = data->data();
  g_host->attachments[{owner, key}] = std::move(data);
  return payload;
}
// Gives the stored bytes themselves and not a copy, so what navigation writes through the pointer
// is there at the next lookup. An unknown pair gives null.
void* Find(BrowserInstance*, WindowRecord* owner, const void* key) {
  auto it = g_host->attachments.find({owner, key});
  return it != g_host->attachments.end() ? it->second->data() : nullptr;
}
void Detach(BrowserInstance*, WindowRecord* owner, const void* key) {
  auto it = g_host->attachments.find({owner, key});
  if (it == g_host->attachments.end()) return;
  auto* header = reinterpret_cast<NavAttachmentHeader*>(it->second->data());
  // Release gets a pointer into the stored vector, so it must run before the erase below frees
  // that memory.
  if (header->release != nullptr) header->release(header);
  g_host->attachments.erase(it);
}

// The window and frame side of the fake. Answers that no test varies are fixed: scale 256, no
// override frame, no text boxes, all controls active. Both callback tables give 0x1000 as the
// browser, the same made-up address as the fixture's browser_; it serves as an identity and the
// fakes never look behind it.
const NavHostOps kOps = {
    .attach = Attach,
    .find = Find,
    .detach = Detach,
    .word = [](BrowserInstance*, int32_t which) { return g_host->words[which]; },
    .setWord = [](BrowserInstance*, int32_t which, intptr_t value) { g_host->words[which] = value; },
    .registry = [](BrowserInstance*) { return g_host->registry; },
    .windowBrowser = [](WindowRecord*) { return reinterpret_cast<BrowserInstance*>(0x1000); },
    .topFrame = [](WindowRecord* w) { return AsFrame(&W(w)->top); },
    .overrideFrame = [](WindowRecord*) -> FrameRecord* { return nullptr; },
    .focusFrame = [](WindowRecord* w) { return AsFrame(W(w)->focus); },
    .windowScale = [](WindowRecord*) { return 256; },
    .rootHandle = [](WindowRecord* w) { return static_cast<void*>(&W(w)->rootWord); },
    .hasSelection = [](WindowRecord* w) { return W(w)->selection; },
    .setWindowFocus =
        [](WindowRecord* w, FrameRecord* f, intptr_t item) {
          // The focus really moves, so a later focusFrame call answers with the new frame, and
          // tests can check window_.focus as well as the log.
          W(w)->focus = F(f);
          g_host->log.push_back("focus " + std::to_string(item));
        },
    .frameWindow = [](FrameRecord* f) { return AsWindow(F(f)->window); },
    .frameParent = [](FrameRecord* f) { return AsFrame(F(f)->parent); },
    .firstChild = [](FrameRecord* f) { return F(f)->children.empty() ? nullptr : AsFrame(F(f)->children[0]); },
    .nextSibling =
        [](FrameRecord* f) -> FrameRecord* {
          // Siblings are found by searching the parent's list. The top frame has no parent and so
          // no sibling. The loop bound adds 1 to i instead of subtracting 1 from the unsigned
          // size, which would wrap on an empty list.
          FakeFrame* p = F(f)->parent;
          if (p == nullptr) return nullptr;
          for (size_t i = 0; i + 1 < p->children.size(); ++i)
            if (p->children[i] == F(f)) return AsFrame(p->children[i + 1]);
          return nullptr;
        },
    .frameFlags = [](FrameRecord* f) { return F(f)->flags; },
    .frameDepth = [](FrameRecord* f) { return F(f)->depth; },
    .frameControl = [](FrameRecord*) -> CtlHandle { return nullptr; },
    .frameScroll =
        [](FrameRecord* f, int32_t* x, int32_t* y) {
          *x = F(f)->sx;
          *y = F(f)->sy;
        },
    .documentSize =
        [](FrameRecord* f, int32_t* w, int32_t* h) {
          *w = F(f)->docW;
          *h = F(f)->docH;
        },
    .clientSize =
        [](FrameRecord* f, int32_t* w, int32_t* h) {
          *w = F(f)->rect.width;
          *h = F(f)->rect.height;
        },
    .scrollFrame =
        [](BrowserInstance*, FrameRecord* f, int32_t x, int32_t y) {
          // The position is stored as given, without limiting it to the document, so a test sees
          // exactly what navigation asked for.
          F(f)->sx = x;
          F(f)->sy = y;
          g_host->log.push_back("scroll " + std::to_string(x) + " " + std::to_string(y));
        },
    .layoutFrame = [](LayoutContext*) -> FrameRecord* { return nullptr; },
    .isFocusedAt = [](FrameRecord*, int32_t, int32_t) { return 0; },
    .refreshItems = [](FrameRecord*) {},
    .itemCount = [](FrameRecord* f) { return static_cast<int32_t>(F(f)->items.size()); },
    .item =
        [](FrameRecord* f, int32_t i, NavItem* out) {
          // An index out of range returns 0 and leaves the output untouched.
          if (i < 0 || i >= static_cast<int32_t>(F(f)->items.size())) return 0;
          *out = F(f)->items[static_cast<size_t>(i)];
          return 1;
        },
    .inMapArea = [](FrameRecord*, intptr_t, int32_t, int32_t) { return 1; },
    .textBoxCount = [](FrameRecord*, intptr_t) { return 0; },
    .textBox = [](FrameRecord*, intptr_t, int32_t, Rect*) { return 0; },
    .focusedItem = [](FrameRecord*) -> intptr_t { return 0; },
    .isControlActive = [](CtlHandle) { return 1; },
};

// Builds one log line, such as "down 10 20 1" for a press at (10, 20) with detail 1. The expected
// logs in the tests are compared with this exact text.
std::string Pointer(const char* what, int32_t x, int32_t y, int32_t detail) {
  return std::string(what) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(detail);
}

// The delivery side of the fake: what would reach the document is written to the log instead. Key
// releases and pointer moves are accepted without a line, so an expected log never lists them.
const InputHostOps kInput = {
    .itemStore = nullptr,
    .frameWindow = [](FrameRecord* f) { return AsWindow(F(f)->window); },
    .focusedFrame = [](WindowRecord* w) { return AsFrame(W(w)->focus); },
    .windowBrowser = [](WindowRecord*) { return reinterpret_cast<BrowserInstance*>(0x1000); },
    .layoutConfig = nullptr,
    .focusedControl = nullptr,
    .frameLayout = nullptr,
    .windowFrame = nullptr,
    .setWindowFrame = nullptr,
    .setPressPoint = nullptr,
    .pressPoint = nullptr,
    .setFocus = nullptr,
    .preference = nullptr,
    .elementControl = nullptr,
    .controlInput = nullptr,
    .markUnloaded = nullptr,
    .closeWindow = nullptr,
    .isControlActive = nullptr,
    .deliverKeyDown =
        [](const InputTarget*, int32_t key, int32_t character, uint32_t, intptr_t) {
          // Both kinds of key event end up in this form. A key press of 'a' logs "key 65536 97",
          // with the character last, and a key down of the left arrow logs "key 65573 65535".
          g_host->log.push_back("key " + std::to_string(key) + " " + std::to_string(character));
          return 1;
        },
    .deliverKeyUp = [](const InputTarget*, int32_t, int32_t, uint32_t, intptr_t) { return 1; },
    .deliverPointerDown =
        [](const InputTarget*, int32_t x, int32_t y, int32_t, uint32_t, int32_t detail, intptr_t) {
          g_host->log.push_back(Pointer("down", x, y, detail));
          return 1;
        },
    .deliverPointerUp =
        [](const InputTarget*, int32_t x, int32_t y, int32_t, uint32_t, int32_t detail, intptr_t) {
          g_host->log.push_back(Pointer("up", x, y, detail));
          return 1;
        },
    .deliverPointerMove = [](const InputTarget*, int32_t, int32_t, uint32_t, intptr_t) { return 1; },
    .deliverClick =
        [](const InputTarget*, int32_t x, int32_t y, int32_t, uint32_t, int32_t detail, intptr_t) {
          g_host->log.push_back(Pointer("click", x, y, detail));
          return 1;
        },
    .deliverDoubleClick =
        [](const InputTarget*, int32_t x, int32_t y, int32_t, uint32_t, intptr_t) {
          // This callback has no detail argument, so the 2 is written here to keep the line in the
          // same form as the others.
          g_host->log.push_back(Pointer("dblclick", x, y, 2));
          return 1;
        },
    .deliverContextMenu =
        [](const InputTarget*, int32_t x, int32_t y, int32_t, uint32_t, int32_t, intptr_t) {
          g_host->log.push_back(Pointer("menu", x, y, 1));
          return 1;
        },
};

// Window-created and -destroyed words that were there before navigation.
int32_t g_created = 0;
// The comma operator counts the call and then returns 1, so the count never changes the result
// that travels back through the creation chain to Open.
int32_t OriginalCreated(BrowserInstance*, int32_t, WindowRecord*, WindowRecord*) { return ++g_created, 1; }
void OriginalDestroyed(BrowserInstance*, int32_t, WindowRecord*) {}
void OriginalActive(CtlHandle, CtlHandle, intptr_t) {}

// Drives navigation by hand. Keys enter through the input hooks, Advance moves the held clock
// without running anything, and Tick runs the timer handler. A timed step therefore takes both:
// Advance by the delay that was armed, then Tick. Tests call Install themselves, because some must
// prepare the host words first.
class NavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_host = &host_;
    host_.registry = new ControlRegistry{};
    g_created = 0;
    Nav_SetHostOps(&kOps);
    Inp_SetHostOps(&kInput);
    Os_SetTickHold(1, now_);
    Inp_InitHooks(&hooks_, browser_);
    window_.top.window = &window_;
  }
  void TearDown() override {
    // Uninstalling goes through the host callbacks, so it has to come before the tables are taken
    // away, the registry is deleted and g_host is cleared.
    Nav_Uninstall(browser_);
    Nav_SetHostOps(nullptr);
    Inp_SetHostOps(nullptr);
    Os_SetTickHold(0, 0);
    delete host_.registry;
    g_host = nullptr;
  }

  // Installs navigation, opens the window through the chain and puts it in navigation mode with the
  // fake timer hook.
  void Install(int32_t mode = 1) {
    // A failed ASSERT in this helper leaves only the helper, not the test that called it, so a
    // failed installation is followed by further failures in the test body.
    ASSERT_EQ(Nav_InstallHooks(browser_, &hooks_), 1);
    nav_ = Nav_GetState(browser_);
    ASSERT_NE(nav_, nullptr);
    // The hook only notes the requested delay, so no timer ever fires by itself. It is set before
    // the window opens and the mode changes, so that delays asked for by those steps are noted
    // too.
    Nav_SetTimerHook(nav_, [](NavState*, WindowRecord*, int32_t delay, void*) { g_host->timers.push_back(delay); },
                     nullptr);
    // The window is opened without an opener, so it inherits no mode and the call below decides
    // it.
    ASSERT_EQ(Open(AsWindow(&window_), nullptr), 1);
    Nav_SetWindowMode(browser_, AsWindow(&window_), mode);
  }
  // Calls whatever callback the host word holds at that moment, as a host would, so the whole
  // creation chain runs and not just navigation's own part.
  int32_t Open(WindowRecord* window, WindowRecord* opener) {
    return reinterpret_cast<NavWindowCreatedFn>(host_.words[NAV_WORD_WINDOW_CREATED_1])(browser_, 0, window,
                                                                                          opener);
  }
  // The addition is unsigned and may pass the 32-bit limit; the wrap test depends on that.
  void Advance(uint32_t ms) {
    now_ += ms;
    Os_SetTickHold(1, now_);
  }
  void Key(int32_t key, bool down) {
    InputTarget target{INP_DESC_WINDOW, 0, reinterpret_cast<intptr_t>(&window_), 0, 0, 0};
    if (down)
      Inp_KeyDown(&hooks_, &target, key, 0);
    else
      Inp_KeyUp(&hooks_, &target, key, 0);
  }
  void Press(int32_t key) {
    Key(key, true);
    Key(key, false);
  }
  // Runs the handler at once, whatever delay was armed. Tests that care about the delay compare
  // host_.timers.back() themselves.
  void Tick() { Nav_OnTimer(nav_, AsWindow(&window_)); }
  int32_t State() { return Nav_GetMachineState(nav_, AsWindow(&window_)); }
  WindowRecord* Win() { return AsWindow(&window_); }
  // Scroll lines are left out, but the whole log is cleared, so they are gone afterwards. A test
  // about scrolling has to read host_.log directly.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    for (const std::string& line : host_.log)
      if (line.rfind("scroll", 0) != 0) out.push_back(line);
    host_.log.clear();
    return out;
  }
  void PointerAt(int32_t x, int32_t y) { Nav_SetPointerPosition(nav_, Win(), x, y); }

  Host host_;
  BrowserInstance* browser_ = reinterpret_cast<BrowserInstance*>(0x1000);
  InputHooks hooks_{};
  FakeWindow window_;
  NavState* nav_ = nullptr;
  uint32_t now_ = 100000;
};

// Builds an item whose last point is the rectangle's left edge and bottom: {80, 72, 60, 16} gives
// (80, 88). Kind -1 is used for items that are not controls; the appearance test passes 0 for a
// text field and 2 for a check box.
NavItem Link(intptr_t id, Rect rect, uint32_t flags = 0x8, int32_t kind = -1, uint32_t controlFlags = 0) {
  return NavItem{id, flags, 1, rect, rect.x, rect.y + rect.height, kind, controlFlags};
}

// ---- Set-up ----

TEST_F(NavTest, DeriveSpeedsByLevel) {
  struct Case {
    int32_t level;
    int32_t steps[4];
    int32_t maxStep;
  };
  // Going from level 5 to level 0 lowers the first two speeds (150 to 100, 300 to 200) and raises
  // the third (900 to 975), while the top speed and the largest step stay the same.
  const Case cases[] = {{5, {150, 300, 900, 1500}, 180}, {0, {100, 200, 975, 1500}, 180}};
  for (const Case& c : cases) {
    NavTunables t{};
    t.repeatInterval = 60;
    Nav_DeriveSpeeds(&t, c.level, 240, 100);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.speedSteps[i], c.steps[i]) << c.level << " " << i;
    EXPECT_EQ(t.stepEnds[3], NAV_NEVER);
    EXPECT_EQ(t.maxStep, c.maxStep);
  }
}

TEST_F(NavTest, InstallThenUninstallRestoresEveryWord) {
  for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) host_.words[i] = 0;
  host_.words[NAV_WORD_WINDOW_CREATED_1] = reinterpret_cast<intptr_t>(&OriginalCreated);
  host_.words[NAV_WORD_WINDOW_CREATED_2] = reinterpret_cast<intptr_t>(&OriginalCreated);
  host_.words[NAV_WORD_WINDOW_DESTROYED_1] = reinterpret_cast<intptr_t>(&OriginalDestroyed);
  // From here on the words hold made-up numbers that can be saved, compared and put back but not
  // called, so the test raises none of the events behind them. The creation and destruction words
  // above hold real functions because opening a window runs the chain.
  host_.words[NAV_WORD_HOST_CALL] = 0x4000;
  host_.words[NAV_WORD_FRAMESET_BUILT] = 0x5000;
  host_.words[NAV_WORD_FRAMESET_REMOVED] = 0x6000;
  host_.words[NAV_WORD_FRAME_SHOWN_ALONE] = 0x7000;
  host_.words[NAV_WORD_CURSOR] = 0x8000;
  View_SetActiveStateHook(host_.registry, OriginalActive, 77);
  // The snapshot has to be taken before Install, since it is what the words are compared with
  // after the removal.
  intptr_t before[NAV_WORD_COUNT];
  for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) before[i] = host_.words[i];

  Install();
  for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) {
    // The colour word is exempt because it is switched separately, by Nav_SwapColourHook further
    // down.
    if (i == NAV_WORD_COLOUR) continue;
    EXPECT_NE(host_.words[i], before[i]) << i;
  }
  // The creation chain attaches the three records and ends in the earlier callback.
  EXPECT_EQ(g_created, 1);
  EXPECT_NE(Nav_FindWindowRecord(browser_, Win()), nullptr);
  EXPECT_NE(Nav_FindPointerRecord(browser_, Win()), nullptr);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(hooks_.tests[INP_SLOT_KEY_PRESS], &Nav_KeyDefaultTest);
  EXPECT_EQ(hooks_.handlers[INP_SLOT_KEY_UP], &Nav_KeyHandler);
  host_.words[NAV_WORD_COLOUR] = 0x9000;
  // Swapping in twice must not take the contrast hook for the earlier value, or 0x9000 would be
  // lost. The first swap back already restores it, so the calls are not counted in pairs, and a
  // further swap back changes nothing.
  Nav_SwapColourHook(browser_, 0);
  Nav_SwapColourHook(browser_, 0);  // a second navigating window
  EXPECT_EQ(host_.words[NAV_WORD_COLOUR], reinterpret_cast<intptr_t>(&Nav_ContrastColourHook));
  Nav_SwapColourHook(browser_, 1);
  EXPECT_EQ(host_.words[NAV_WORD_COLOUR], 0x9000);
  Nav_SwapColourHook(browser_, 1);
  EXPECT_EQ(host_.words[NAV_WORD_COLOUR], 0x9000);
  // The snapshot holds 0 for the colour word, so it is put back to let the loop after the removal
  // compare every word without exception.
  host_.words[NAV_WORD_COLOUR] = 0;

  Nav_Uninstall(browser_);
  for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) EXPECT_EQ(host_.words[i], before[i]) << i;
  // The hook and its context are checked separately, since restoring the function with another
  // context would still break the earlier owner.
  CtlActiveStateHook hook = nullptr;
  intptr_t context = 0;
  View_GetActiveStateHook(host_.registry, &hook, &context);
  EXPECT_EQ(hook, &OriginalActive);
  EXPECT_EQ(context, 77);
  EXPECT_EQ(Nav_GetState(browser_), nullptr);
  EXPECT_EQ(Nav_GetHookSet(browser_), nullptr);
  Nav_Uninstall(browser_);  // harmless a second time
}

TEST_F(NavTest, FailedAttachmentsUndoTheInstallation) {
  // Each round lets a later attach call fail. In round 2 two attachments already exist and must be
  // taken down again. Every word gets its own value, 0x100 plus its index, so a value put back
  // into the wrong slot is noticed. Nav_InstallHooks is called directly because Install expects
  // success.
  for (int32_t fail = 0; fail < 3; ++fail) {
    for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) host_.words[i] = 0x100 + i;
    host_.attachCalls = 0;
    host_.failAttachAt = fail;
    EXPECT_EQ(Nav_InstallHooks(browser_, &hooks_), 0) << fail;
    for (int32_t i = 0; i < NAV_WORD_COUNT; ++i) EXPECT_EQ(host_.words[i], 0x100 + i) << fail << " " << i;
    EXPECT_TRUE(host_.attachments.empty()) << fail;
  }
}

TEST_F(NavTest, WindowOpenedByNavigatingWindowNavigates) {
  Install();
  // The child takes mode 1 from its opener, while the orphan stays at 0. The orphan still counts
  // as active: being active and having a mode are two separate settings.
  FakeWindow child, orphan;
  ASSERT_EQ(Open(AsWindow(&child), Win()), 1);
  ASSERT_EQ(Open(AsWindow(&orphan), nullptr), 1);
  EXPECT_EQ(Nav_GetWindowMode(browser_, AsWindow(&child)), 1);
  EXPECT_EQ(Nav_GetWindowMode(browser_, AsWindow(&orphan)), 0);
  EXPECT_EQ(Nav_IsWindowActive(browser_, AsWindow(&orphan)), 1);
}

TEST_F(NavTest, ModeZeroResetsThePointerMidGrab) {
  Install();
  PointerAt(30, 40);
  Key(NAV_KEY_ENTER, true);
  // Enter going down arms a delay of 800 ms. The tick after it leads from state 25 to 39, and
  // letting Enter go then leads to 66, a grab with no arrow held.
  Advance(800);
  Tick();
  Key(NAV_KEY_ENTER, false);
  ASSERT_EQ(State(), 66);
  // Set only now, so that the reports hold nothing from the way into the grab.
  Nav_SetPointerHook(browser_, [](BrowserInstance*, WindowRecord*, int32_t x, int32_t y, intptr_t shape, int32_t show) {
    g_host->reports.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(shape) + " " +
                              std::to_string(show));
  });
  Nav_SetWindowMode(browser_, Win(), 0);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Nav_GetReportedCursor(browser_, Win()), NAV_CURSOR_NONE);
  ASSERT_FALSE(host_.reports.empty());
  EXPECT_EQ(host_.reports.back(), "30 40 0 0");  // hidden: the mode is off
  // Asking for NAV_NEVER withdraws the pending timer; a timer left running would go on driving a
  // window that no longer navigates.
  EXPECT_EQ(host_.timers.back(), NAV_NEVER);
}

TEST_F(NavTest, EnterNeverReachesTheDocumentInNavigationMode) {
  Install();
  InputTarget target{INP_DESC_WINDOW, 0, reinterpret_cast<intptr_t>(&window_), 0, 0, 0};
  Inp_KeyPress(&hooks_, &target, 13, 0);
  // The letter shows that only Enter is held back: the log has one line, for 'a', and none for 13.
  Inp_KeyPress(&hooks_, &target, 'a', 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"key 65536 97"}));
  Nav_SetWindowMode(browser_, Win(), 0);
  Inp_KeyPress(&hooks_, &target, 13, 0);
  Inp_KeyDown(&hooks_, &target, NAV_KEY_LEFT, 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"key 65536 13", "key 65573 65535"}));
}

intptr_t g_savedFrameset = 0;
// Stores the argument and returns it, so one call shows both that the earlier operation ran and
// that its result is passed back.
intptr_t SavedFramesetOp(BrowserInstance*, FrameRecord*, intptr_t argument) { return g_savedFrameset = argument; }

TEST_F(NavTest, FramesetsTakeTheKeysAwayAndGiveThemBack) {
  // This word must be filled before Install, which saves the earlier value in order to call it
  // later.
  host_.words[NAV_WORD_FRAMESET_BUILT] = reinterpret_cast<intptr_t>(&SavedFramesetOp);
  Install();
  PointerAt(10, 10);
  Key(NAV_KEY_ENTER, true);
  ASSERT_EQ(State(), 25);
  // Built in the top frame in frame mode 0: the window stops taking the keys and the pointer resets;
  // the operation that was there before runs with the same arguments.
  EXPECT_EQ(Nav_OnFramesetBuilt(browser_, AsFrame(&window_.top), 7), 7);
  EXPECT_EQ(g_savedFrameset, 7);
  EXPECT_EQ(Nav_IsWindowActive(browser_, Win()), 0);
  EXPECT_EQ(State(), 0);
  Key(NAV_KEY_ENTER, true);
  EXPECT_EQ(State(), 0);  // an inactive window's keys are not navigation's
  Nav_OnFramesetRemoved(browser_, AsFrame(&window_.top), 0);
  EXPECT_EQ(Nav_IsWindowActive(browser_, Win()), 1);
  // Shown alone the window takes the keys; restored over a laid-out frameset it gives them up.
  Nav_SetWindowActive(browser_, Win(), 0);
  Nav_OnFrameShownAlone(browser_, AsFrame(&window_.top), 1);
  EXPECT_EQ(Nav_IsWindowActive(browser_, Win()), 1);
  // The flag has to be set before the call below, because a frame restored with 0 gives up the
  // keys only when it is there.
  window_.top.flags = 0x4000000;
  Nav_OnFrameShownAlone(browser_, AsFrame(&window_.top), 0);
  EXPECT_EQ(Nav_IsWindowActive(browser_, Win()), 0);
}

// ---- The state machine ----

TEST_F(NavTest, ClickCountsAcrossTheTickWrap) {
  // The clock starts 100 ms before the 32-bit wrap; every press comes 200 ms after the last one.
  for (uint32_t start : {100000u, 0xffffff9cu - 1000u}) {
    // The 1000 taken off the second start is the first step's wait. The first press then falls at
    // 0xffffff9c and the one 200 ms later at 100, beyond the wrap.
    SCOPED_TRACE(start);
    now_ = start;
    Os_SetTickHold(1, now_);
    Nav_Uninstall(browser_);
    // Drops the window's records along with the click history of the previous round; otherwise the
    // count would not start at 1 again.
    host_.attachments.clear();
    Install();
    PointerAt(10, 20);
    struct Step {
      uint32_t wait;
      int32_t state;
      std::vector<std::string> log;
    };
    // Presses 200 ms apart count 1, 2, 3 and then go back to 2, which brings a second double
    // click. After a pause of 600 ms the count starts again at 1.
    const Step steps[] = {
        {1000, 28, {"down 10 20 1", "up 10 20 1", "click 10 20 1"}},
        {200, 29, {"down 10 20 2", "up 10 20 2", "click 10 20 2", "dblclick 10 20 2"}},
        {200, 30, {"down 10 20 3", "up 10 20 3", "click 10 20 3"}},
        {200, 29, {"down 10 20 2", "up 10 20 2", "click 10 20 2", "dblclick 10 20 2"}},
        {600, 28, {"down 10 20 1", "up 10 20 1", "click 10 20 1"}},
    };
    TakeLog();
    for (const Step& s : steps) {
      Advance(s.wait);
      Press(NAV_KEY_ENTER);
      EXPECT_EQ(State(), s.state) << now_;
      EXPECT_EQ(TakeLog(), s.log) << now_;
    }
  }
}

TEST_F(NavTest, ReleaseFarFromThePressGivesNoClick) {
  Install();
  PointerAt(10, 20);
  // Enter held, Right pressed (a 5-pixel nudge, then a 12-pixel glide step), Enter released.
  Key(NAV_KEY_ENTER, true);
  // The pointer goes from 10 to 15 at once, stays there at the 50 ms tick and reaches 27 at the
  // next. The button press is sent only when Enter is released, so both lines carry 27, and the
  // distance from where Enter went down suppresses the click.
  Key(NAV_KEY_RIGHT, true);
  Advance(50);
  Tick();
  Advance(80);
  Tick();
  Key(NAV_KEY_ENTER, false);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"down 27 20 1", "up 27 20 1"}));
  Key(NAV_KEY_RIGHT, false);
  // The arrow released first: nothing at all.
  Advance(1000);
  Key(NAV_KEY_ENTER, true);
  Key(NAV_KEY_RIGHT, true);
  Advance(50);
  Tick();
  Advance(250);
  Tick();
  Key(NAV_KEY_RIGHT, false);
  Key(NAV_KEY_ENTER, false);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{});
  EXPECT_EQ(State(), 0);
}

TEST_F(NavTest, RepeatedEnterDownChangesNothing) {
  Install();
  Key(NAV_KEY_ENTER, true);
  ASSERT_EQ(State(), 25);
  // The number of armed timers is compared as well as the state, because a repeat that armed the
  // delay again would keep postponing the long press for as long as the key repeats.
  const size_t armed = host_.timers.size();
  ASSERT_EQ(host_.timers.back(), 800);
  InputTarget target{INP_DESC_WINDOW, 0, reinterpret_cast<intptr_t>(&window_), 0, 0, 0};
  Inp_KeyDown(&hooks_, &target, NAV_KEY_ENTER, INP_MOD_REPEAT);
  EXPECT_EQ(State(), 25);
  EXPECT_EQ(host_.timers.size(), armed);
}

TEST_F(NavTest, TablesFollowTheirRules) {
  const NavFsmTable* standard = Nav_GetTable(1);
  const NavFsmTable* alternative = Nav_GetTable(0);
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(alternative, nullptr);
  EXPECT_EQ(Nav_GetTable(2), nullptr);
  int32_t differing = 0;
  for (int32_t s = 0; s < NAV_STATE_COUNT; ++s) {
    // A reset leads to state 0 from every state and has no action, so it can be sent at any time
    // without a click or movement coming from the table.
    EXPECT_EQ(standard->cells[s][NAV_EV_RESET].next, 0);
    EXPECT_EQ(standard->cells[s][NAV_EV_RESET].action, nullptr);
    for (int32_t e = 0; e < NAV_EVENT_COUNT; ++e) {
      const NavFsmCell& a = standard->cells[s][e];
      const NavFsmCell& b = alternative->cells[s][e];
      if (a.next != b.next || a.action != b.action) {
        ++differing;
        EXPECT_TRUE(s >= 57 && s <= 65 && e >= 1 && e <= 4) << s << " " << e;
        EXPECT_EQ(b.next, 28);
        EXPECT_EQ(b.action, &Nav_ActGrabEnd);
      }
    }
  }
  // Nine states (57 to 65) times four events (1 to 4) is 36. Together with the range check above,
  // this count proves that every cell of the block differs and none outside it.
  EXPECT_EQ(differing, 36);
  // Right while Up and Left are held gives up-right, in the moving states and every grab group.
  struct Case {
    int32_t upLeft, upRight;
  };
  // The moving states keep up-left three above up-right, as with 16 and 13. In the grab groups it
  // is one above, and the groups lie nine states apart: 45, 54, 63 and so on.
  const Case cases[] = {{16, 13}, {17, 14}, {18, 15}, {45, 44}, {54, 53}, {63, 62}, {72, 71}, {81, 80}, {90, 89}};
  for (const Case& c : cases) {
    EXPECT_EQ(standard->cells[c.upLeft][NAV_EV_RIGHT_DOWN].next, c.upRight) << c.upLeft;
    EXPECT_EQ(standard->cells[c.upLeft][NAV_EV_RIGHT_DOWN].action, &Nav_ActStartMove);
  }
  // Releasing the last arrow of a grab group returns to its base, of a plain move to 0.
  EXPECT_EQ(standard->cells[78][NAV_EV_RIGHT_UP].next, 75);
  EXPECT_EQ(standard->cells[8][NAV_EV_RIGHT_UP].next, 0);
  EXPECT_EQ(standard->cells[8][NAV_EV_RIGHT_UP].action, &Nav_ActStopMove);
}

TEST_F(NavTest, GrabPassesArmedAndGrabbingGroups) {
  Install();
  PointerAt(50, 50);
  struct Step {
    const char* what;
    int32_t state;
  };
  // The path arms a grab by a long press (25, 39, 66), takes hold with a second Enter (48, 75),
  // moves while holding (78, 60, 57) and lets go (66).
  const Step steps[] = {{"enter down", 25}, {"tick", 39},       {"enter up", 66},   {"enter down", 48},
                        {"enter up", 75},   {"right down", 78}, {"enter down", 60}, {"right up", 57},
                        {"enter up", 66}};
  for (const Step& s : steps) {
    const std::string what = s.what;
    Advance(100);
    if (what == "tick") {
      // Only 100 ms have passed here, not the 800 that were armed. The handler acts on the tick
      // itself, which is why the state still becomes 39.
      Tick();
    } else {
      // The step's text is its instruction: a leading "enter" picks Enter, anything else the right
      // arrow, and "down" anywhere in it means a press instead of a release.
      Key(what.find("enter") == 0 ? NAV_KEY_ENTER : NAV_KEY_RIGHT, what.find("down") != std::string::npos);
    }
    EXPECT_EQ(State(), s.state) << what;
  }
  // The press of 48 -> 75 held the button; the arrow and Enter going down again (78 -> 60) each
  // stepped the pointer 5 pixels, and the release of 57 -> 66 let the button go there.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"down 50 50 1", "up 60 50 1"}));
  // With a selection, releasing Enter in 57 ends the grab in state 0.
  Key(NAV_KEY_ENTER, true);
  // From 66 the three key events pass through 48 and 75 to 57.
  Key(NAV_KEY_ENTER, false);
  Key(NAV_KEY_ENTER, true);
  ASSERT_EQ(State(), 57);
  // Set just before the release, so only that step sees a selection. Without one the same release
  // led to 66 in the steps above.
  window_.selection = 1;
  Key(NAV_KEY_ENTER, false);
  EXPECT_EQ(State(), 0);
}

// ---- Movement ----

TEST_F(NavTest, UpSnapsOntoALinkAndNudgesWithoutOne) {
  Install();
  struct Case {
    Rect link;
    int32_t x, y;
  };
  // Both links are 16 high from y 72, so their middle is 80. The first covers x 80 to 140 and
  // contains 100, so x stays. The second starts at 104 and is 20 wide, which gives 114.
  const Case cases[] = {
      {{80, 72, 60, 16}, 100, 80},   // spans the pointer's x: keeps it
      {{104, 72, 20, 16}, 114, 80},  // beside it: its middle
  };
  for (const Case& c : cases) {
    window_.top.items = {Link(1, c.link)};
    PointerAt(100, 100);
    Press(NAV_KEY_UP);
    int32_t x, y;
    Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  // No link, or the pointer on a one-line link: 5 pixels up.
  window_.top.items = {Link(1, {0, 95, 240, 10})};
  // The link covers y 95 to 105, so the pointer already stands on it and there is nothing to snap
  // to: 100 - 5 = 95.
  PointerAt(100, 100);
  Press(NAV_KEY_UP);
  int32_t x, y;
  Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
  EXPECT_EQ(y, 95);
}

TEST_F(NavTest, TiesGoToSmallerXUpAndLargerYRight) {
  Install();
  // The middles are 110 and 90, each 10 pixels from the pointer and at the same height, so only
  // the tie rule decides.
  window_.top.items = {Link(1, {105, 72, 10, 16}), Link(2, {85, 72, 10, 16})};
  PointerAt(100, 100);
  Press(NAV_KEY_UP);
  int32_t x, y;
  Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
  EXPECT_EQ(x, 90);
  // The middles lie at y 99 and 101, each one pixel away from 100; the larger wins. The x is the
  // middle of the link, 120 + 5.
  window_.top.items = {Link(1, {120, 98, 10, 2}), Link(2, {120, 100, 10, 2})};
  PointerAt(100, 100);
  Press(NAV_KEY_RIGHT);
  Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
  EXPECT_EQ(x, 125);
  EXPECT_EQ(y, 101);
  // Down onto a tall target lands 10 pixels below its top.
  window_.top.items = {Link(1, {90, 110, 20, 100})};
  PointerAt(100, 100);
  Press(NAV_KEY_DOWN);
  Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
  // The middle of this target would be 160.
  EXPECT_EQ(y, 120);
}

TEST_F(NavTest, DownFindsALinkInsideAnInlineFrame) {
  Install();
  FakeFrame inner;
  inner.parent = &window_.top;
  inner.window = &window_;
  inner.rect = {50, 110, 150, 100};
  inner.depth = 1;
  // The rectangle is relative to the inline frame. With the frame at (50, 110) the link covers x
  // 90 to 110 and y 115 to 125 in the window, so the pointer keeps x 100 and lands at the middle,
  // y 120.
  inner.items = {Link(1, {40, 5, 20, 10})};
  window_.top.children = {&inner};
  window_.top.items = {Link(9, {50, 110, 150, 100}, 0x200)};  // the inline frame's own item
  Nav_SetFrameRectHook(nav_, [](NavState*, FrameRecord* f, Rect* out) { *out = F(f)->rect; });
  PointerAt(100, 100);
  Press(NAV_KEY_DOWN);
  int32_t x, y;
  Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 120);
  // Without items the inline frame offers nothing: the pointer nudges.
  inner.items.clear();
  PointerAt(100, 100);
  Press(NAV_KEY_DOWN);
  Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
  EXPECT_EQ(y, 105);
  // The inline frame is a local, while window_ lives on into TearDown, so the pointer to it must
  // not stay behind.
  window_.top.children.clear();
}

TEST_F(NavTest, GlideTiming) {
  struct Case {
    int32_t zoom;
    std::vector<int32_t> steps;  // x after each tick
  };
  ControlRoot root{};
  window_.rootWord = &root;
  // With a document and frame this wide, the pointer never comes near the right edge, and no
  // scrolling disturbs the measured steps.
  window_.top.docW = 100000;
  window_.top.rect.width = 100000;
  // At zoom 1000 the first step is 5, the first tick adds nothing, then come 12 pixels for 80 ms
  // and 9 for each 60 ms, which is 150 pixels a second. At 2000 the glide steps are halved to 6
  // and 4 (4.5 cut down), but the first step stays 5.
  const Case cases[] = {{1000, {5, 5, 17, 26, 35}}, {2000, {5, 5, 11, 15, 19}}};
  for (const Case& c : cases) {
    root.zoom.perMille = c.zoom;
    Nav_Uninstall(browser_);
    host_.attachments.clear();
    Install();
    PointerAt(0, 100);
    Key(NAV_KEY_RIGHT, true);
    std::vector<int32_t> xs;
    int32_t x, y;
    Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
    xs.push_back(x);
    for (uint32_t wait : {50u, 80u, 60u, 60u}) {
      // The delay asked for is checked before the clock moves, so the positions are known to
      // belong to the timing navigation chose.
      ASSERT_EQ(static_cast<uint32_t>(host_.timers.back()), wait);
      Advance(wait);
      Tick();
      Nav_GetPointer(nav_, Win(), &x, &y, nullptr);
      xs.push_back(x);
    }
    EXPECT_EQ(xs, c.steps) << c.zoom;
    Key(NAV_KEY_RIGHT, false);
  }
  // Never more than 180 pixels a step.
  root.zoom.perMille = 1000;
  Key(NAV_KEY_RIGHT, true);
  Advance(50);
  Tick();
  // Even at 150 pixels a second, 3000 ms would make 450 pixels, so a step of 180 can only come
  // from the limit.
  Advance(3000);
  int32_t before, after, y;
  Nav_GetPointer(nav_, Win(), &before, &y, nullptr);
  Tick();
  Nav_GetPointer(nav_, Win(), &after, &y, nullptr);
  EXPECT_EQ(after - before, 180);
  // The root is a local, and TearDown still uninstalls through this window, so the word is cleared
  // first.
  window_.rootWord = nullptr;
}

TEST_F(NavTest, ClicksAreSentAtTheZoomedPointer) {
  ControlRoot root{};
  root.zoom.perMille = 1500;
  window_.rootWord = &root;
  Install();
  PointerAt(10, 20);
  Advance(1000);
  Press(NAV_KEY_ENTER);
  // The pointer is kept in unzoomed units and multiplied on delivery: at 1500 per mille, 10
  // becomes 15 and 20 becomes 30.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"down 15 30 1", "up 15 30 1", "click 15 30 1"}));
  window_.rootWord = nullptr;
}

// ---- Scrolling ----

TEST_F(NavTest, EdgeScrolling) {
  struct Case {
    int32_t scroll, x, scrolled, pointer;
  };
  // While there is room, the pointer moves right by as much as the frame scrolls left, so it stays
  // over the same document point: 100 + 30 = 82 + 48. With only 10 left to scroll it is 10 + 30 =
  // 0 + 40. At scroll 0 nothing moves and the pointer is held at 0.
  const Case cases[] = {{100, 30, 82, 48}, {10, 30, 0, 40}, {0, -3, 0, 0}};
  Install();
  window_.top.docW = 1000;
  for (const Case& c : cases) {
    window_.top.sx = c.scroll;
    // Set for each case, since the direction of travel has to be known for the edge to count.
    Nav_SetDirectionBits(nav_, Win(), NAV_DIR_BIT_LEFT);
    int32_t x = c.x, y = 100;
    host_.log.clear();
    Nav_KeepPointerInView(nav_, Win(), &x, &y);
    EXPECT_EQ(window_.top.sx, c.scrolled) << c.scroll;
    EXPECT_EQ(x, c.pointer) << c.scroll;
    EXPECT_EQ(host_.log.empty(), c.scroll == 0) << c.scroll;
  }
  // A document no wider than the frame does not scroll, even in the edge zone.
  window_.top.docW = 240;
  window_.top.sx = 0;
  Nav_SetDirectionBits(nav_, Win(), NAV_DIR_BIT_RIGHT);
  // The pointer is 10 pixels from the right edge of the 240-pixel frame, so the width of the
  // document is what prevents the scroll.
  int32_t x = 230, y = 100;
  host_.log.clear();
  Nav_KeepPointerInView(nav_, Win(), &x, &y);
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(NavTest, LeavingAnInlineFrameUpwardFocusesItsParent) {
  Install();
  FakeFrame inner;
  inner.parent = &window_.top;
  inner.window = &window_;
  inner.rect = {20, 50, 100, 100};
  inner.depth = 1;
  window_.top.children = {&inner};
  Nav_SetFrameRectHook(nav_, [](NavState*, FrameRecord* f, Rect* out) { *out = F(f)->rect; });
  window_.focus = &inner;
  Nav_SetDirectionBits(nav_, Win(), NAV_DIR_BIT_UP);
  // The inline frame covers x 20 to 120 and y 50 to 150, so this point is 5 pixels above it and
  // still within its width. That makes the upper edge the only one crossed.
  int32_t x = 60, y = 45;  // above the inline frame
  Nav_KeepPointerInView(nav_, Win(), &x, &y);
  EXPECT_EQ(window_.focus, &window_.top);
  EXPECT_EQ(x, 60);
  window_.top.children.clear();
}

// ---- Appearance ----

TEST_F(NavTest, CursorCodesAndShapes) {
  Install();
  Nav_SetSpriteOption(browser_, 1);
  Nav_SetPointerHook(browser_, [](BrowserInstance*, WindowRecord*, int32_t, int32_t, intptr_t shape, int32_t) {
    g_host->reports.push_back(std::to_string(shape));
  });
  struct Case {
    NavItem item;
    int32_t code;
    const char* shape;
  };
  const Case cases[] = {
      {Link(1, {0, 0, 50, 20}, 0x8, 0), 44, "12"},    // a text field
      {Link(1, {0, 0, 50, 20}, 0x8, 2), 2, "2"},      // a check box
      {Link(1, {0, 0, 50, 20}, 0x8, 0, 0x10), -2, "0"},  // disabled: the node cursor
  };
  for (const Case& c : cases) {
    window_.top.items = {c.item};
    PointerAt(10, 10);
    EXPECT_EQ(Nav_GetCursorCode(nav_, Win()), c.code);
    // Cleared so that the last report comes from the two calls below and not from the previous
    // case.
    host_.reports.clear();
    Nav_ReportPointer(nav_, Win());
    Nav_ReportWithClass(nav_, Win(), 0);
    ASSERT_FALSE(host_.reports.empty());
    EXPECT_EQ(host_.reports.back(), c.shape);
  }
  // Resting over nothing: code 36, shown as 34.
  window_.top.items.clear();
  PointerAt(100, 100);
  Advance(1000);
  Press(NAV_KEY_ENTER);
  Advance(1000);
  // The resting look needs a finished click followed by an idle period: the click arms 1000 ms,
  // and the tick after it leads to state 37.
  ASSERT_EQ(host_.timers.back(), 1000);
  Tick();
  EXPECT_EQ(State(), 37);
  EXPECT_EQ(Nav_GetCursorCode(nav_, Win()), NAV_CURSOR_RESTING);
  EXPECT_EQ(host_.reports.back(), "34");
  // In a grab with the document's cursor at text: 39 armed, 40 grabbing.
  Nav_SetDocumentCursor(browser_, Win(), 12);
  // The state is set directly, since only the choice of shape is tested here and not the keys that
  // lead to it.
  Nav_ForceState(nav_, Win(), 39);
  EXPECT_EQ(Nav_GetPointerShape(browser_, Win()), NAV_CURSOR_ARMED_TEXT);
  Nav_ForceState(nav_, Win(), 57);
  EXPECT_EQ(Nav_GetPointerShape(browser_, Win()), NAV_CURSOR_GRABBING_TEXT);
  Nav_SetDocumentCursor(browser_, Win(), 0);
  EXPECT_EQ(Nav_GetPointerShape(browser_, Win()), NAV_CURSOR_GRABBING);
  // The document's cursor is still 0 here, so the selection alone is enough to choose the text
  // form.
  window_.selection = 1;
  EXPECT_EQ(Nav_GetPointerShape(browser_, Win()), NAV_CURSOR_GRABBING_TEXT);
}

}  // namespace
