// Forms in a real browser frame with the control toolkit's host controls, as the player shows
// them: a user's choice in a drop-down reaches the page's onchange once with the new value, and a
// reset button restores what the user typed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_services.h"
#include "browser/host_api.h"
#include "dom/tests/frame_test_support.h"
#include "foundation/port/port_file.h"
#include "foundation/text/str_handle.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "paint/controls/drop_down.h"
#include "paint/controls/list_box.h"
#include "paint/controls/text_box.h"
#include "paint/forms/form_model.h"
#include "paint/input/element_geometry.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_hooks.h"
#include "tools/brwload_controls.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();
const JsNativeMethod kPrint = {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", FrameTest_Print, 1, 0}};

int32_t DocumentStart(JsContext* context, JsObjectHandle global, FrameRecord*, void*) {
  Js_DefineMethodRow(context, global, context->environment->holder, &kPrint);
  return 1;
}

int32_t ToPointerDown(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerDown(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToPointerUp(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerUp(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToClick(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectClick(t, x, y, b, m, d, data);
  return 1;
}

class FormEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    Port_InitFileTable();
    fonts_ = TestFont_Table();
    table_ = *RecordingViewHost();
    table_.getViewSize = FrameTest_ViewSize;
    table_.getClientSize = FrameTest_ViewSize;
    table_.getScrollbarSizes = FrameTest_NoBars;
    table_.fontSet = &fonts_;
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
    browser_->scriptHost.documentStart = DocumentStart;
    // The page's controls are the toolkit's, made by the player's view host.
    ASSERT_EQ(BrwloadControls_Begin(browser_.get(), &table_, 200, 150), 1);
    Brw_SetViewHostTables(browser_.get(), 0, &table_, nullptr);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    ASSERT_NE(window_, nullptr);
    ops_ = InputHostOps{};
    Frm_FillInputHostOps(&ops_);
    ops_.deliverPointerDown = ToPointerDown;
    ops_.deliverPointerUp = ToPointerUp;
    ops_.deliverClick = ToClick;
    Inp_SetHostOps(&ops_);
    Inp_InitHooks(&hooks_, browser_.get());
  }

  void TearDown() override {
    Inp_UninstallHooks(&hooks_);
    Inp_SetHostOps(nullptr);
    if (window_ != nullptr) Brw_DestroyWindow(browser_.get(), window_);
    AnswerRequests();
    Brw_Destroy(browser_.get());
    BrwloadControls_End();
    RecordingViewHost_Reset();
  }

  void AnswerRequests() {
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      if (r->kind == REQ_NAVIGATE) navigations_++;
      if (r->kind == REQ_START) result.answer = 1;
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
  }

  FrameRecord* Top() { return window_->topFrame; }
  LayoutContext* Layout() { return &Top()->view.layout; }

  void Steps(int32_t rounds) {
    for (int32_t round = 0; round < rounds; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
    }
  }

  bool Show(const std::string& page) {
    Atom url = Atom_InternCStr("http://example.test/page.html");
    const int32_t loaded = Frm_LoadData(Top(), url, 10, reinterpret_cast<const uint8_t*>(page.data()),
                                        static_cast<int32_t>(page.size()), 0, 0);
    Atom_Release(url);
    if (!loaded) return false;
    Req_FinishBody(Top()->pendingLoad);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      Steps(1);
      const FrameRecord* top = Top();
      if ((top->flags & FRAME_DOC_COMPLETE) != 0 && (top->view.flags & VIEW_LAYOUT_PENDING) == 0 &&
          (top->view.layout.flags & LAYOUT_COMPLETE) != 0 && top->pendingLoad == nullptr) {
        Steps(20);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ArenaHandle Box(const char* id) {
    DocTree* tree = &Top()->docSet.current->tree;
    for (ArenaHandle node = Doc_FindHtmlElement(tree); node != 0;) {
      uint32_t offset = 0, length = 0;
      if (Doc_GetAttrRecordEx(tree, node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
          offset != ATTR_NO_VALUE && std::string(static_cast<const char*>(tree->text.block->block) + offset, length) == id)
        return Frm_ElementBox(Top(), node);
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

  // The toolkit control the page's element is shown with.
  CtlHandle HostControl(const char* id) {
    const ArenaHandle item = Inp_NodeItem(Layout(), Box(id));
    return reinterpret_cast<CtlHandle>(Fmod_GetItemControl(Layout(), item));
  }

  void Tap(const char* id) {
    Rect at{};
    const ArenaHandle box = Box(id);
    ASSERT_NE(box, 0u) << id;
    ASSERT_EQ(Inp_GetNodeGeometry(Layout(), box, &at, nullptr, nullptr, nullptr, 1), 1) << id;
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
    const int32_t x = at.x + at.width / 2, y = at.y + at.height / 2;
    Inp_PointerDown(&hooks_, &target, x, y, 0, INP_MOD_PRIMARY, 1);
    Inp_PointerUp(&hooks_, &target, x, y, 0, 0, 1);
    Inp_Click(&hooks_, &target, x, y, 0, 0, 1);
    Steps(10);
  }

  HostFontTable fonts_{};
  ViewHostOps table_{};
  std::unique_ptr<BrowserInstance> browser_;
  WindowRecord* window_ = nullptr;
  InputHostOps ops_{};
  InputHooks hooks_{};
  int32_t navigations_ = 0;
};

TEST_F(FormEventsTest, AChoiceInADropDownFiresOnchangeOnceWithTheNewValue) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<select id=s onchange=\"print('change', this.value, this.selectedIndex, this.options[2].selected)\">"
                   "<option>one<option>two<option>three</select>"
                   "<div id=show style=\"height:20px\" onclick=\"print('now', document.getElementById('s').value)\">x</div>"));
  CtlHandle drop = HostControl("s");
  ASSERT_NE(drop, nullptr);
  CtlHandle list = Ctl_GetInnerList(drop);
  ASSERT_NE(list, nullptr);
  Tap("show");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"now one"}));
  g_lines.clear();
  // The user picks the third option: one change, with the value the page then reads.
  Lst_SelectAt(list, 2, 1, 1);
  Steps(10);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"change three 2 true"}));
  // Picking it again changes nothing.
  g_lines.clear();
  Lst_SelectAt(list, 2, 1, 1);
  Steps(10);
  Tap("show");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"now three"}));
}

TEST_F(FormEventsTest, AResetButtonRestoresTypedTextAndSubmitsNothing) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><form id=f action=\"done.html\""
                   " onreset=\"print('reset', document.getElementById('q').value)\">"
                   "<div style=\"height:30px\"><input id=q name=q value=abc></div>"
                   "<div style=\"height:30px\"><input id=rs type=reset value=Undo></div></form>"
                   "<div id=show style=\"height:20px\" onclick=\"print('now', document.getElementById('q').value)\">x</div>"));
  CtlHandle field = HostControl("q");
  ASSERT_NE(field, nullptr);
  // What the player's edit box does as the user types.
  MemHandle typed = Str_NewHandle("typed", 5, 0);
  ASSERT_NE(typed, nullptr);
  Ctl_CommitAndRefresh(field, typed);
  Mem_FreeHandle(typed);
  Tap("show");
  Tap("rs");
  Tap("show");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"now typed", "reset typed", "now abc"}));
  EXPECT_EQ(navigations_, 0);
}

// Leaving a field the user typed into raises change, then blur and DOMFocusOut on it; the next
// element gets focus and DOMFocusIn. Leaving it again unchanged raises no change.
TEST_F(FormEventsTest, LeavingAnEditedFieldRaisesChangeThenBlurAndFocusOut) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<div style=\"height:30px\"><input id=q value=abc onchange=\"print('change', this.value)\""
                   " onblur=\"print('blur q')\"></div>"
                   "<div style=\"height:30px\"><input id=r value=xyz onfocus=\"print('focus r')\"></div>"
                   "<script>var q = document.getElementById('q');"
                   "q.addEventListener('DOMFocusIn', function () { print('in q'); }, false);"
                   "q.addEventListener('DOMFocusOut', function () { print('out q'); }, false);"
                   "document.getElementById('r').addEventListener('DOMFocusIn', function () { print('in r'); }, false);"
                   "</script>"));
  Tap("q");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"in q"}));
  g_lines.clear();
  MemHandle typed = Str_NewHandle("typed", 5, 0);
  ASSERT_NE(typed, nullptr);
  Ctl_CommitAndRefresh(HostControl("q"), typed);
  Mem_FreeHandle(typed);
  Tap("r");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"change typed", "blur q", "out q", "focus r", "in r"}));
  g_lines.clear();
  Tap("q");
  Tap("r");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"in q", "blur q", "out q", "focus r", "in r"}));
}

// What a script writes to a shown control it reads back.
TEST_F(FormEventsTest, ScriptWritesToShownControlsReadBack) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><input id=q value=abc><input id=c type=checkbox>"
                   "<select id=s><option>one<option>two<option>three</select>"
                   "<div id=show style=\"height:20px\" onclick=\"var q = document.getElementById('q'),"
                   " c = document.getElementById('c'), s = document.getElementById('s');"
                   " q.value = 'xyz'; c.checked = true; s.selectedIndex = 2;"
                   " print(q.value, c.checked, s.value, s.selectedIndex, s.options[0].selected)\">x</div>"));
  ASSERT_NE(HostControl("q"), nullptr);
  Tap("show");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"xyz true three 2 false"}));
}

// The focus code's test of a shown control: laid out with visibility "visible".
TEST_F(FormEventsTest, AControlIsShownOnlyWhenLaidOutAndVisible) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><input id=a><input id=b style=\"visibility:hidden\">"
                   "<div style=\"visibility:hidden\"><input id=c></div>"));
  struct Case {
    const char* id;
    int32_t shown;
  } const cases[] = {{"a", 1}, {"b", 0}, {"c", 0}};
  for (const Case& c : cases) {
    const ArenaHandle item = Inp_NodeItem(Layout(), Box(c.id));
    ASSERT_NE(item, 0u) << c.id;
    EXPECT_EQ(Fmod_IsControlShown(Layout(), item), c.shown) << c.id;
  }
  EXPECT_EQ(Fmod_IsControlShown(Layout(), 0), 0);
}

// The player's view host makes the page's controls in the content view that shows the frame, each
// with its input target naming its record in the frame's form store.
intptr_t CreateInFrameView(intptr_t requestWord, intptr_t word) {
  using namespace brwload_controls_detail;
  HostControlInfo request = *reinterpret_cast<const HostControlInfo*>(requestWord);
  request.words[VHOST_REQ_VIEW] = W(gControls.view);
  UseCanvas scope;
  return Vhost_CreateFormControl(reinterpret_cast<intptr_t>(&request), word);
}

// A pointer moving over a shown text field is the view host's: it hands the field's hit to the
// layout of the field's frame, whose pointer state names a control and whose hovered node is the
// field's element; off the field the control is no longer hovered.
TEST_F(FormEventsTest, APointerOverAHostControlHoversItsElement) {
  using namespace brwload_controls_detail;
  // The window's pointer starts at its control root: here the root that holds the page's controls,
  // whose view shows the page's frame (the frame's own hit test names the control under the point).
  const intptr_t view = W(gControls.view);
  ASSERT_EQ(Vhost_BindFrame(view, Top()), 1);
  table_.createFormControl = CreateInFrameView;
  auto** glue = static_cast<ControlRoot**>(window_->controlGlue);
  ASSERT_NE(glue, nullptr);
  ControlRoot* own = *glue;
  *glue = &gControls.root;
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><input id=a><p id=p style=\"margin:0\">x</p>"));
  CtlHandle field = HostControl("a");
  ASSERT_NE(field, nullptr);
  // The painter shows the field's control where it draws the element.
  Rect client{};
  View_GetClientRect(&Top()->view, &client);
  const intptr_t paint = Gfx_FrameBeginPaint(Top(), &client);
  ASSERT_NE(paint, 0);
  View_Paint(&Top()->view, paint, nullptr);
  Gfx_FrameEndPaint(Top());
  ASSERT_NE(Ctl_IsShown(field), 0);
  Rect at{};
  Ctl_GetRect(field, &at);
  InputTarget target{};
  ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
  EXPECT_NE(Layout()->hoverNode, Box("a"));
  Vhost_RoutePointerMove(&target, at.x + at.width / 2, at.y + at.height / 2, 0, 0, 0, 0);
  EXPECT_EQ(Layout()->hoverNode, Box("a"));
  EXPECT_EQ(Layout()->state[1], 1);  // the pointer's state: over a control
  EXPECT_EQ(View_GetHoveredControl(&gControls.root), field);
  Vhost_RoutePointerMove(&target, at.x + at.width / 2, at.y + at.height + 40, 0, 0, 0, 0);
  EXPECT_EQ(View_GetHoveredControl(&gControls.root), nullptr);
  *glue = own;
}

}  // namespace
