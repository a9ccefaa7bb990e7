// The player's input wiring over a page in a real frame: the widget windows' engine table and the
// input code's host table that the program installs, with the deliveries going through the view
// host's routing to the frame.
#include "browser/tests/page/frame_page_fixture.h"
#include "markup/items/item_geometry.h"
#include "graphics/tests/recording_view_host.h"
#include "paint/view/view_record.h"
#include "shell/engine_input.h"
#include "shell/widget_window.h"

namespace {

class PlayerInputTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    App_InstallEngineInput();
    Inp_InitHooks(&hooks_, browser_.get());
  }
  void TearDown() override {
    Inp_UninstallHooks(&hooks_);
    App_RemoveEngineInput();
    FramePageTest::TearDown();
  }
  InputHooks hooks_{};
};

// After a drag every frame of the view is painted again: one paint bracket per frame over its whole
// client area, the top frame's and an iframe's.
TEST_F(PlayerInputTest, RepaintingAllFramesBracketsEveryFrame) {
  WriteTempFile("rf_inner.html", "<!DOCTYPE html><body>inner</body>");
  ASSERT_TRUE(ShowFile("rf_outer.html", "<!DOCTYPE html><body style=\"margin:0\"><iframe src=\"rf_inner.html\" "
                                        "width=120 height=60></iframe></body>"));
  ASSERT_TRUE(SettleAll());
  ASSERT_NE(Top()->firstChild, nullptr);
  RecordingViewHost_Log().clear();
  Wwin_RepaintAllFrames(browser_.get(), window_);
  std::vector<std::string> brackets;
  for (const std::string& line : RecordingViewHost_Log())
    if (line.rfind("beginPaint", 0) == 0 || line.rfind("endPaint", 0) == 0) brackets.push_back(line);
  ASSERT_EQ(brackets.size(), 4u) << ::testing::PrintToString(RecordingViewHost_Log());
  size_t i = 0;
  for (FrameRecord* f = Top(); f != nullptr; f = Frm_NextInTree(Top(), f), i += 2) {
    Rect client{};
    View_GetClientRect(&f->view, &client);
    ASSERT_GT(client.width, 0);
    const std::string rect = "{" + std::to_string(client.x) + "," + std::to_string(client.y) + "," +
                             std::to_string(client.width) + "," + std::to_string(client.height) + "}";
    EXPECT_EQ(brackets[i].rfind("beginPaint", 0), 0u) << brackets[i];
    EXPECT_NE(brackets[i].find(rect), std::string::npos) << brackets[i] << " " << rect;
    EXPECT_EQ(brackets[i + 1].rfind("endPaint", 0), 0u) << brackets[i + 1];
  }
  EXPECT_EQ(i, 4u);
}

TEST_F(PlayerInputTest, TheProgramInstallsBothTables) {
  EXPECT_EQ(Inp_GetHostOps(), App_InputHostOps());
  const WwinEngineOps* engine = Wwin_GetEngineOps();
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(engine->pointerDown, nullptr);
  EXPECT_NE(engine->keyDown, nullptr);
  App_RemoveEngineInput();
  EXPECT_EQ(Inp_GetHostOps(), nullptr);
  EXPECT_EQ(Wwin_GetEngineOps(), nullptr);
}

// A tap as a widget window makes it (press, release, click through the engine table) reaches the
// element's listeners; a tap on the link posts the frame's navigation.
TEST_F(PlayerInputTest, AWidgetWindowsTapReachesThePage) {
  ASSERT_TRUE(Show(kTapPage));
  const ArenaHandle t = ById("t");
  for (int32_t kind : {DOM_EVENT_MOUSEDOWN, DOM_EVENT_MOUSEUP, DOM_EVENT_CLICK}) Listen(t, kind);
  const ArenaHandle link = ItemOf(ById("l"));
  Atom address = Atom_InternCStr("next.html");
  ASSERT_EQ(Node_SetLink(Frm_EventStore(Top()), link, address, nullptr), 1);
  Atom_Release(address);

  const WwinEngineOps* engine = Wwin_GetEngineOps();
  InputTarget target{};
  ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
  auto tap = [&](const Rect& at) {
    engine->pointerDown(&hooks_, &target, at.x + 4, at.y + 4, 0, INP_MOD_PRIMARY, 1);
    engine->pointerUp(&hooks_, &target, at.x + 4, at.y + 4, 0, 0, 1);
    engine->click(&hooks_, &target, at.x + 4, at.y + 4, 0, 0, 1);
    for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
  };
  tap(ElementRect(t));
  const ArenaHandle node = LayoutNode(t);
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{
                         {DOM_EVENT_MOUSEDOWN, node}, {DOM_EVENT_MOUSEUP, node}, {DOM_EVENT_CLICK, node}}));

  tap(ElementRect(ById("l")));
  int32_t navigations = 0;
  while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
    if (r->kind == REQ_NAVIGATE && r->navigate.frame == Top()) ++navigations;
    HostResult result;
    Brw_DefaultResult(r, &result);
    Brw_CompleteRequest(browser_.get(), r, &result);
  }
  EXPECT_EQ(navigations, 1);
}

// The program's focus setter: a press on a link (a navigation stop) gives it the focus, with its
// focus event, and keys then go to it; a press on an element that takes no focus removes it, with
// the link's blur, and keys go to the document again.
TEST_F(PlayerInputTest, APressMovesTheFocus) {
  ASSERT_TRUE(Show(kTapPage));
  const ArenaHandle t = ById("t"), l = ById("l");
  Atom address = Atom_InternCStr("next.html");
  ASSERT_EQ(Node_SetLink(Frm_EventStore(Top()), ItemOf(l), address, nullptr), 1);
  Atom_Release(address);
  // The link made after layout is measured as the store measures its stops after a layout.
  ASSERT_EQ(Node_UpdateItemRect(Frm_EventStore(Top()), ItemOf(l)), 0);
  for (int32_t kind : {DOM_EVENT_FOCUS, DOM_EVENT_BLUR, DOM_EVENT_KEYDOWN}) Listen(l, kind);
  Listen(t, DOM_EVENT_FOCUS);

  const WwinEngineOps* engine = Wwin_GetEngineOps();
  auto press = [&](const Rect& at) {
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
    engine->pointerDown(&hooks_, &target, at.x + 4, at.y + 4, 0, INP_MOD_PRIMARY, 1);
    engine->pointerUp(&hooks_, &target, at.x + 4, at.y + 4, 0, 0, 1);
    for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
  };
  auto key = [&]() {
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetView(&target, window_), 1);
    engine->keyDown(&hooks_, &target, 'A', 0);
    for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
  };
  const ArenaHandle link = LayoutNode(l);
  press(ElementRect(l));
  key();
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{{DOM_EVENT_FOCUS, link},
                                                                  {DOM_EVENT_KEYDOWN, link}}));
  EXPECT_EQ(Top()->eventStore->state.focusedItem, ItemOf(l));
  EXPECT_EQ(window_->focusFrame, Top());
  g_heard.clear();
  press(ElementRect(t));
  key();
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{{DOM_EVENT_BLUR, link}}));
  EXPECT_EQ(Top()->eventStore->state.focusedItem, 0u);
  // A focus setter given an item that takes no focus changes nothing.
  g_heard.clear();
  EXPECT_EQ(Frm_SetFocus(window_, Top(), static_cast<intptr_t>(ItemOf(t)), 0, 0, 0), 0);
  EXPECT_EQ(Top()->eventStore->state.focusedItem, 0u);
  EXPECT_TRUE(g_heard.empty());
}

// An option of a select named by index (groups' options counted in document order) or by handle
// (its document node) is the target; neither, or one that names no option, leaves the list.
TEST_F(PlayerInputTest, OptionsByIndexAndByHandle) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><select id=s size=3><option id=a>a</option>"
                   "<optgroup label=g><option id=b>b</option></optgroup><option id=c>c</option></select>"
                   "<div id=t style=\"height:20px\">x</div>"));
  LayoutContext* layout = &Top()->view.layout;
  const ArenaHandle select = LayoutNode(ById("s"));
  ASSERT_NE(select, 0u);
  const ArenaHandle item = ItemOf(ById("s"));
  ASSERT_NE(item, 0u);
  // The options are laid out (inside the list's box), so each has a node of its own.
  auto expected = [&](const char* id) {
    const ArenaHandle node = LayoutNode(ById(id));
    EXPECT_NE(node, 0u) << id;
    return node;
  };
  const ArenaHandle b = ById("b");
  struct Case {
    const char* name;
    int32_t index;
    intptr_t handle;
    ArenaHandle want;
  } cases[] = {
      {"index 0", 0, 0, expected("a")},
      {"index 1 inside a group", 1, 0, expected("b")},
      {"by handle", -1, static_cast<intptr_t>(b), expected("b")},
      {"index wins over the handle", 2, static_cast<intptr_t>(b), expected("c")},
      {"index past the options", 7, 0, select},
      {"a handle that is no option", -1, static_cast<intptr_t>(ById("t")), select},
      {"neither", -1, 0, select},
  };
  for (const Case& c : cases) EXPECT_EQ(Inp_GetItemTarget(layout, item, c.index, c.handle, nullptr, nullptr, nullptr), c.want) << c.name;
  // An item that is no select ignores the index.
  const ArenaHandle t = ItemOf(ById("t"));
  EXPECT_EQ(Inp_GetItemTarget(layout, t, 0, 0, nullptr, nullptr, nullptr), LayoutNode(ById("t")));
}

}  // namespace
