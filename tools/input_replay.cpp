// input_replay: a page in one browser frame, host input played into it as the widget windows send
// it, and the DOM events that the frame's event store processes, one line each.
//
//   input_replay [--scroll-positions] [--navigation] PAGE.html SCRIPT.txt
//
// With --scroll-positions every script line (not blank, not a comment) is followed by one line
// "scroll FRAME X Y" per frame, the top frame ("top") first and then its descendants by name, with
// the view's scroll position.
//
// The page is laid out in a window's top frame with the test font over the page drivers' canvas
// (the fake view host). The script has one host input per line, as the player's --input scripts:
//   down X Y, up X Y      a press or a release of the pen at view pixel (X, Y)
//   click X Y             a press and a release there, with the host's click (a tap)
//   hostclick X Y         the host's click alone, with no press or release before it
//   dblclick X Y          the host's double click there
//   move X Y              a pen move (with the button held between a down and its up)
//   key VK [shift]        a key (hex or decimal virtual key), with Shift held when asked: down,
//                         its character, up; the player's key hooks see it as in the player
//                         (Tab, the arrows and Shift with the paging keys move the focus)
//   fieldkey ID VK        the same key as the host control of element ID sends it (its native
//                         editor's keys, such as the Enter that ends an edit), naming its item
//   wait MS               the browser stepped for MS milliseconds
//   pointer off|on        the browser's pointer input off (keys still work) or on again
//   tap-radius N          the pixels a press may move and still be a tap
//   keydown VK, keyup VK  a key going down (with its character) or up alone
// With --navigation the browser's key navigation is installed and turned on as the player's switch
// turns it on, the window is in navigation mode, and the clock is held: `wait MS` moves it on by MS,
// firing the navigation timer at its deadlines on the way. After every line a line
//   nav STATE X Y CURSOR
// gives the navigation state of the window, its virtual pointer and its cursor code.
// Blank lines and lines from '#' are skipped. Every line is followed by the browser's steps until
// nothing is queued. The input goes through the input code's host entries (Inp_PointerDown ...)
// and the host's deliveries (the browser's injectors), as the player's widget windows call them.
//
// Output, one line per DOM event the store processed, fields separated by blanks:
//   KIND TARGET PHASE FLAGS DEFAULT
// KIND the event's name; TARGET the id of the target's element ("document" for the root, "-" for
// an element without id); PHASE where the event's dispatch ended (1 capturing, 2 at the target, 3
// bubbling); FLAGS the store's event flags in hex (1 bubbles, 2 cancelable, 4 stopped, 8 prevented);
// DEFAULT "default" when its default action ran, "prevented" when the document cancelled it. An
// event that found no target (a host click with nothing pressed) reaches nothing and has no line.
// Navigations of the top frame print "navigate URL" and are refused, so the page stays (child frames
// load their sources); events of a child frame's document start with "frame:NAME"; script's
// print(...) lines print as they run. The keys move the focus with the player's focus movers, whose
// focus changes print as their events. The view scrolls for real. "dragged" follows
// the move that took a press past the tap radius (or out of the view or off the pressed element).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_services.h"
#include "browser/host_api.h"
#include "browser/request_queue.h"
#include "foundation/port/port_file.h"
#include "graphics/tests/test_font_table.h"
#include "markup/items/item_events.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "paint/input/element_geometry.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_hooks.h"
#include "paint/input_navigation.h"
#include "paint/nav/focus_host.h"
#include "paint/nav/nav_cursor.h"
#include "paint/nav/nav_machine.h"
#include "paint/nav/nav_pointer.h"
#include "paint/view/view_record.h"
#include "platform/os_memory.h"
#include "platform/os_screen.h"
#include "platform/os_time.h"
#include "shell/key_navigation.h"
#include "shell/player_app.h"
#include "shell/widget_window.h"
#include "tools/brwload_controls.h"
#include "tools/page_canvas.h"
#include "tools/page_script.h"
#include "tools/read_file.h"

namespace {

FrameRecord* g_frame = nullptr;
// --scroll-positions: after each script line, "scroll FRAME X Y" for every frame.
bool g_scrollPositions = false;

// The frame's name in the output: "top" for the top frame, else its name ("-" without one).
std::string FrameName(FrameRecord* frame) {
  if (frame == g_frame) return "top";
  return frame->name != nullptr ? std::string(Atom_Text(frame->name), static_cast<size_t>(Atom_Length(frame->name))) : "-";
}

void PrintScrollPositions(FrameRecord* frame) {
  for (FrameRecord* f = frame; f != nullptr; f = f->nextSibling) {
    fprintf(g_pageScriptOut, "scroll %s %d %d\n", FrameName(f).c_str(), f->view.scrollX, f->view.scrollY);
    PrintScrollPositions(f->firstChild);
    if (f == g_frame) break;
  }
}
const ItemHostOps* g_storeOps = nullptr;  // the frame's own store calls, which the logging ones wrap
ItemHostOps g_loggingOps{};
const InputHostOps* g_frameInputOps = nullptr;
int32_t g_pointerOff = 0;
int32_t g_tapRadius = -1;  // -1: the browser's
int32_t g_penDown = 0;     // 1 from a press to its release: moves carry the held button
FrameRecord* g_penFrame = nullptr;  // the frame the pen's input goes to
// Key navigation (--navigation): the held clock and the window's one navigation timer.
bool g_navigation = false;
uint32_t g_clock = 1000000;
bool g_timerArmed = false;
uint32_t g_timerDeadline = 0;
// The input-options bit that turns pointer input off (INP_OPTION_POINTER_OFF of
// paint/input/input_dispatch.h, whose event names this driver cannot include beside the script
// host's).
constexpr int32_t kPointerOff = 2;
// The pointer events' payload word of the related element (DOM_PTR_RELATED of
// paint/input/dom_event.h, for the same reason).
constexpr int32_t kRelatedWord = 10;

// The id of a box's element in the frame, "document" for the root, "-" without one.
std::string TargetName(FrameRecord* frame, ArenaHandle box) {
  const ArenaHandle node = box != 0 ? Frm_BoxElement(frame, box) : 0;
  if (node == 0 || frame->docSet.current == nullptr) return "-";
  DocTree* tree = &frame->docSet.current->tree;
  if (node == tree->root) return "document";
  uint32_t offset = 0, length = 0;
  if (Doc_GetAttrRecordEx(tree, node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
      offset != ATTR_NO_VALUE && length > 0) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    std::string id(pool + offset, length);
    Mem_Unlock(tree->text.block);
    return id;
  }
  return "-";
}

// The store's default-action call: the event's line, then the frame's own call.
int32_t LoggedDefaultAction(void* context, ItemStore* store, ItemEvent* event, int32_t* delay) {
  // An event that found no target (a host click with nothing pressed) reached no element: no
  // listener saw it and nothing is done for it, so it has no line.
  if (event->target == 0) return g_storeOps->defaultAction != nullptr ? g_storeOps->defaultAction(context, store, event, delay) : 1;
  const bool prevented = (event->flags & (ITEM_EVENT_CANCELABLE | ITEM_EVENT_PREVENTED)) ==
                         (ITEM_EVENT_CANCELABLE | ITEM_EVENT_PREVENTED);
  FrameRecord* frame = static_cast<FrameRecord*>(context);
  const char* name = Dom_EventKindName(event->kind);
  // Events of a child frame's document name their frame first.
  std::string where;
  if (frame != g_frame) where = "frame:" + (frame->name != nullptr ? std::string(Atom_Text(frame->name)) : "-") + " ";
  std::string related;
  if (event->kind == DOM_EVENT_MOUSEOVER || event->kind == DOM_EVENT_MOUSEOUT) {
    const ArenaHandle other = static_cast<ArenaHandle>(event->payload[kRelatedWord]);
    related = " related " + (other != 0 ? TargetName(frame, other) : std::string("0"));
  }
  fprintf(g_pageScriptOut, "%s%s %s %d %x %s%s\n", where.c_str(), name != nullptr ? name : "?",
          TargetName(frame, event->target).c_str(), event->phase, event->flags, prevented ? "prevented" : "default",
          related.c_str());
  const bool wasDragged = (frame->view.layout.flags & LAYOUT_DRAGGED) != 0;
  const int32_t result =
      g_storeOps->defaultAction != nullptr ? g_storeOps->defaultAction(context, store, event, delay) : 1;
  // The move that takes a press past the tap radius starts a drag.
  if (!wasDragged && (frame->view.layout.flags & LAYOUT_DRAGGED) != 0) fprintf(g_pageScriptOut, "dragged\n");
  return result;
}

// The stores of the frame and its child frames (each made on first use, remade per document) call
// through the logging table.
void WrapStores(FrameRecord* frame) {
  for (; frame != nullptr; frame = frame->nextSibling) {
    ItemStore* store = Frm_EventStore(frame);
    if (store != nullptr && store->ops != &g_loggingOps) {
      g_storeOps = store->ops;
      g_loggingOps = *store->ops;
      g_loggingOps.defaultAction = LoggedDefaultAction;
      store->ops = &g_loggingOps;
    }
    WrapStores(frame->firstChild);
  }
}

void WrapStore() { WrapStores(g_frame); }

int32_t Preference(FrameRecord* frame, int32_t which) {
  // As in the player, the frame's pointer reports go to the host unless a preference turns them off.
  int32_t value = g_frameInputOps->preference != nullptr ? g_frameInputOps->preference(frame, which)
                  : which == INP_PREF_POINTER_FEEDBACK ? 1
                                                       : 0;
  if (which == INP_PREF_INPUT_OPTIONS && g_pointerOff) value |= kPointerOff;
  if (which == INP_PREF_TAP_RADIUS && g_tapRadius >= 0) value = g_tapRadius;
  return value;
}

// ---- The host's deliveries: the browser's injectors, as the player's view host ends in ----

int32_t DeliverKeyDown(const InputTarget* t, int32_t key, int32_t character, uint32_t modifiers, intptr_t data) {
  Brw_InjectKeyDown(t, key, character, modifiers, data);
  return 1;
}
int32_t DeliverKeyUp(const InputTarget* t, int32_t key, int32_t character, uint32_t modifiers, intptr_t data) {
  Brw_InjectKeyUp(t, key, character, modifiers, data);
  return 1;
}
int32_t DeliverPointerDown(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerDown(t, x, y, b, m, d, data);
  return 1;
}
int32_t DeliverPointerUp(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerUp(t, x, y, b, m, d, data);
  return 1;
}
int32_t DeliverPointerMove(const InputTarget* t, int32_t x, int32_t y, uint32_t m, intptr_t data) {
  Brw_InjectPointerMove(t, x, y, m, data);
  return 1;
}
int32_t DeliverClick(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectClick(t, x, y, b, m, d, data);
  return 1;
}
int32_t DeliverDoubleClick(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, intptr_t data) {
  Brw_InjectDoubleClick(t, x, y, b, m, data);
  return 1;
}
int32_t DeliverContextMenu(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d,
                           intptr_t data) {
  Brw_InjectContextMenu(t, x, y, b, m, d, data);
  return 1;
}

// ---- Stepping ----

// Navigations print and are refused; everything else gets the browser's default answer.
void AnswerRequests(BrowserInstance* browser) {
  while (HostRequest* request = Brw_TakeRequest(browser, 0)) {
    HostResult result{};
    Brw_DefaultResult(request, &result);
    // A child frame's own load (an iframe's source) goes ahead; the top frame stays on the page.
    if (request->kind == REQ_NAVIGATE && request->navigate.frame == g_frame) {
      const Atom url = request->navigate.request.url;
      fprintf(g_pageScriptOut, "navigate %s\n", url != nullptr ? Atom_Text(url) : "");
      result.answer = 0;
    }
    Brw_CompleteRequest(browser, request, &result);
  }
}

bool Settled(FrameRecord* frame) {
  return (frame->flags & FRAME_DOC_COMPLETE) != 0 && (frame->view.flags & VIEW_LAYOUT_PENDING) == 0 &&
         (frame->view.layout.flags & LAYOUT_COMPLETE) != 0 && frame->pendingLoad == nullptr;
}

// Steps the browser as the player does for at most ms, or until the frame is settled and has been
// quiet for a while.
void Step(BrowserInstance* browser, int32_t ms, bool whole) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int32_t quiet = 0;
  while (std::chrono::steady_clock::now() < end && (whole || quiet < 30)) {
    const int32_t delay = Brw_Step(browser);
    AnswerRequests(browser);
    WrapStore();
    quiet = Settled(g_frame) && delay > 0 ? quiet + 1 : 0;
    if (whole || (delay > 0 && !Settled(g_frame)))
      std::this_thread::sleep_for(std::chrono::milliseconds(delay > 0 && delay < 5 ? delay : 1));
  }
}

// ---- The script ----

// Where a child frame's view sits in its parent's view: the border box of its frame element.
bool ChildPlace(FrameRecord* child, Rect* place) {
  FrameRecord* parent = child->parent;
  if (parent == nullptr || child->elementNode == nullptr) return false;
  const ArenaHandle element = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(child->elementNode));
  const ArenaHandle box = Frm_ElementBox(parent, element);
  if (box == 0 || !Inp_GetNodeGeometry(&parent->view.layout, box, place, nullptr, nullptr, nullptr, 1)) return false;
  place->x -= parent->view.scrollX;
  place->y -= parent->view.scrollY;
  return true;
}

// The frame whose view shows the point, as the host's views route a pointer: the deepest child frame
// whose place in its parent holds it, with the point made the child's; else the frame itself.
FrameRecord* FrameAtPoint(FrameRecord* frame, int32_t* x, int32_t* y) {
  for (FrameRecord* child = frame->firstChild; child != nullptr; child = child->nextSibling) {
    Rect place{};
    if (!ChildPlace(child, &place)) continue;
    if (*x < place.x || *y < place.y || *x >= place.x + place.width || *y >= place.y + place.height) continue;
    *x -= place.x;
    *y -= place.y;
    return FrameAtPoint(child, x, y);
  }
  return frame;
}

struct Replay {
  BrowserInstance* browser;
  WindowRecord* window;
  InputHooks* hooks;
};

// The navigation timer hook: one one-shot timer, killed and armed again at each call.
void NavigationTimer(NavState* /*nav*/, WindowRecord* /*window*/, int32_t delay, void* /*context*/) {
  g_timerArmed = delay >= 0 && delay < NAV_NEVER;
  g_timerDeadline = g_clock + static_cast<uint32_t>(g_timerArmed ? delay : 0);
}

// Moves the held clock on by ms, firing the navigation timer at each deadline it passes.
void AdvanceClock(Replay* r, int32_t ms) {
  const uint32_t target = g_clock + static_cast<uint32_t>(ms);
  while (g_timerArmed && static_cast<int32_t>(g_timerDeadline - target) <= 0) {
    g_clock = g_timerDeadline;
    Os_SetTickHold(1, g_clock);
    g_timerArmed = false;
    Nav_OnTimer(Nav_GetState(r->browser), r->window);
    Step(r->browser, 2000, false);
  }
  g_clock = target;
  Os_SetTickHold(1, g_clock);
}

void PrintNavigation(Replay* r) {
  NavState* nav = Nav_GetState(r->browser);
  int32_t x = 0, y = 0;
  Nav_GetPointer(nav, r->window, &x, &y, nullptr);
  fprintf(g_pageScriptOut, "nav %d %d %d %d\n", Nav_GetMachineState(nav, r->window), x, y,
          Nav_GetCursorCode(nav, r->window));
}

// A key line's virtual key (hex or decimal) as the engine's key code and its character.
bool ReadKey(std::istringstream& in, int32_t* character, int32_t* key) {
  std::string code;
  if (!(in >> code)) return false;
  Port_MapVirtualKey(static_cast<uint32_t>(strtoul(code.c_str(), nullptr, 0)), character, key);
  return *key != PORT_KEY_NONE;
}

bool PlayLine(Replay* r, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word[0] == '#') return true;
  InputTarget frameTarget{}, viewTarget{};
  Gfx_InitTargetHandle(&frameTarget, g_frame);
  Gfx_InitTargetView(&viewTarget, r->window);
  if (word == "down" || word == "up" || word == "click" || word == "hostclick" || word == "dblclick" ||
      word == "move") {
    int32_t x = 0, y = 0;
    if (!(in >> x >> y)) return false;
    // A press keeps the pen in its frame until the release, as the host's capture does.
    if (g_penDown == 0) {
      g_penFrame = FrameAtPoint(g_frame, &x, &y);
    } else {
      for (FrameRecord* f = g_penFrame; f != nullptr && f != g_frame; f = f->parent) {
        Rect place{};
        if (!ChildPlace(f, &place)) break;
        x -= place.x;
        y -= place.y;
      }
    }
    Gfx_InitTargetHandle(&frameTarget, g_penFrame);
    if (word == "move") {
      Inp_PointerMove(r->hooks, &frameTarget, x, y, g_penDown ? static_cast<uint32_t>(INP_MOD_PRIMARY) : 0u);
    } else if (word == "hostclick") {
      Inp_Click(r->hooks, &frameTarget, x, y, 0, 0, 1);
    } else if (word == "dblclick") {
      Inp_DoubleClick(r->hooks, &frameTarget, x, y, 0, 0);
    } else {
      if (word != "up") Inp_PointerDown(r->hooks, &frameTarget, x, y, 0, INP_MOD_PRIMARY, 1);
      if (word != "down") Inp_PointerUp(r->hooks, &frameTarget, x, y, 0, 0, 1);
      g_penDown = word == "down" ? 1 : 0;
      if (word == "click") Inp_Click(r->hooks, &frameTarget, x, y, 0, 0, 1);
    }
  } else if (word == "key") {
    int32_t character = 0, key = 0;
    if (!ReadKey(in, &character, &key)) return false;
    std::string modifier;
    uint32_t modifiers = 0;
    if (in >> modifier) {
      if (modifier != "shift") return false;
      modifiers = INP_MOD_SHIFT;
    }
    Inp_KeyDown(r->hooks, &viewTarget, key, modifiers);
    Inp_KeyPress(r->hooks, &viewTarget, character, modifiers);
    Inp_KeyUp(r->hooks, &viewTarget, key, modifiers);
  } else if (word == "keydown" || word == "keyup") {
    int32_t character = 0, key = 0;
    if (!ReadKey(in, &character, &key)) return false;
    if (word == "keyup") {
      Inp_KeyUp(r->hooks, &viewTarget, key, 0);
    } else {
      Inp_KeyDown(r->hooks, &viewTarget, key, 0);
      if (character != 0 && character != INP_NO_CHAR) Inp_KeyPress(r->hooks, &viewTarget, character, 0);
    }
  } else if (word == "fieldkey") {
    std::string id, code;
    if (!(in >> id >> code)) return false;
    DocTree* tree = g_frame->docSet.current != nullptr ? &g_frame->docSet.current->tree : nullptr;
    const ArenaHandle element = PageScript_Select(tree, "#" + id);
    const ArenaHandle item = element != 0 ? Inp_NodeItem(&g_frame->view.layout, Frm_ElementBox(g_frame, element)) : 0;
    InputTarget fieldTarget{};
    if (item == 0 || !Gfx_InitTargetSized(&fieldTarget, g_frame, static_cast<intptr_t>(item))) return false;
    const uint32_t vk = static_cast<uint32_t>(strtoul(code.c_str(), nullptr, 0));
    int32_t character = 0, key = 0;
    Port_MapVirtualKey(vk, &character, &key);
    if (key == PORT_KEY_NONE) return false;
    Inp_KeyDown(r->hooks, &fieldTarget, key, 0);
    Inp_KeyPress(r->hooks, &fieldTarget, character, 0);
    Inp_KeyUp(r->hooks, &fieldTarget, key, 0);
  } else if (word == "wait") {
    int32_t ms = 0;
    if (!(in >> ms) || ms < 0) return false;
    if (g_navigation) AdvanceClock(r, ms);
    Step(r->browser, ms, true);
    return true;
  } else if (word == "pointer") {
    std::string state;
    if (!(in >> state) || (state != "off" && state != "on")) return false;
    g_pointerOff = state == "off" ? 1 : 0;
    return true;
  } else if (word == "tap-radius") {
    if (!(in >> g_tapRadius) || g_tapRadius < 0) return false;
    return true;
  } else {
    return false;
  }
  Step(r->browser, 2000, false);
  return true;
}

int Run(const std::string& page, const std::vector<std::string>& script) {
  int32_t width = 0, height = 0;
  Os_GetScreenSize(&width, &height);
  PixelFormatTable formats;
  Bitmap bitmap;
  if (!PageCanvas_AllocateWindow(&bitmap, &formats, width, height)) return 1;
  const HostFontTable fonts = TestFont_Table();
  const ViewHostOps* canvas = PageCanvas_Begin(&bitmap, width, height, &fonts);
  int status = 0;
  {
    // The browser is the player's application object's, so that the player's key hooks run over it
    // as in the program.
    auto app = std::make_unique<PlayerApp>();
    BrowserInstance* browser = &app->browser;
    if (Brw_Init(browser) != 1) {
      fprintf(stderr, "input_replay: the browser could not start\n");
      status = 1;
    } else {
      browser->scriptHost.documentStart = [](JsContext* context, JsObjectHandle global, FrameRecord*, void*) {
        Js_DefineMethodRow(context, global, context->environment->holder, &PAGE_SCRIPT_PRINT_ROW);
        return int32_t{1};
      };
      // The page's form controls are the control toolkit's, as in the player.
      static ViewHostOps withControls;
      withControls = *canvas;
      if (!BrwloadControls_Begin(browser, &withControls, width, height))
        fprintf(stderr, "input_replay: no control root; controls are not made\n");
      Brw_SetViewHostTables(browser, 0, &withControls, nullptr);
      static InputHostOps frameOps, ops;
      frameOps = InputHostOps{};
      Frm_FillInputHostOps(&frameOps);
      g_frameInputOps = &frameOps;
      ops = frameOps;
      ops.preference = Preference;
      ops.deliverKeyDown = DeliverKeyDown;
      ops.deliverKeyUp = DeliverKeyUp;
      ops.deliverPointerDown = DeliverPointerDown;
      ops.deliverPointerUp = DeliverPointerUp;
      ops.deliverPointerMove = DeliverPointerMove;
      ops.deliverClick = DeliverClick;
      ops.deliverDoubleClick = DeliverDoubleClick;
      ops.deliverContextMenu = DeliverContextMenu;
      Inp_SetHostOps(&ops);
      static FocusHostOps focusOps;
      focusOps = FocusHostOps{};
      Frm_FillFocusHostOps(&focusOps);
      Nav_SetFocusHostOps(&focusOps);
      app->inputHooks.app = app.get();
      app->hooks = &app->inputHooks.hooks;
      Inp_InitHooks(app->hooks, browser);
      App_InitFocusMovers(app.get());
      App_SetKeyHooks(app.get());
      // Key navigation as the player installs it and its switch turns it on, with the held clock's
      // timer in place of the widget windows'.
      if (g_navigation) {
        if (Nav_InstallHooks(browser, app->hooks) == 0) {
          fprintf(stderr, "input_replay: key navigation could not be installed\n");
          status = 1;
        }
        App_SetKeyNavigation(app.get(), 1);
        Nav_SetTimerHook(Nav_GetState(browser), NavigationTimer, nullptr);
      }
      WindowRecord* window = Brw_CreateWindow(browser, 1, 2, 3, nullptr);
      if (g_navigation && window != nullptr) Nav_SetWindowMode(browser, window, 1);
      g_frame = window != nullptr ? window->topFrame : nullptr;
      Atom url = Atom_InternCStr("http://example.test/page.html");
      const int32_t loaded = g_frame != nullptr && url != nullptr
                                 ? Frm_LoadData(g_frame, url, 10, reinterpret_cast<const uint8_t*>(page.data()),
                                                static_cast<int32_t>(page.size()), 0, 0)
                                 : 0;
      if (url != nullptr) Atom_Release(url);
      if (!loaded) {
        fprintf(stderr, "input_replay: the page could not be loaded\n");
        status = 1;
      } else {
        Req_FinishBody(g_frame->pendingLoad);
        Step(browser, 5000, false);
        // The page's own events (its load) are not the script's.
        WrapStore();
        fprintf(g_pageScriptOut, "#input\n");
        Replay replay{browser, window, app->hooks};
        for (const std::string& line : script) {
          if (!PlayLine(&replay, line)) {
            fprintf(stderr, "input_replay: bad line: %s\n", line.c_str());
            status = 2;
            break;
          }
          const size_t first = line.find_first_not_of(" \t");
          if (g_scrollPositions && first != std::string::npos && line[first] != '#') PrintScrollPositions(g_frame);
          if (g_navigation && first != std::string::npos && line[first] != '#') PrintNavigation(&replay);
        }
      }
      if (window != nullptr) Brw_DestroyWindow(browser, window);
      if (g_navigation) Nav_Uninstall(browser);
      Inp_UninstallHooks(app->hooks);
      app->hooks = nullptr;
      AnswerRequests(browser);
      Brw_Destroy(browser);
      Inp_SetHostOps(nullptr);
      Nav_SetFocusHostOps(nullptr);
      g_frame = nullptr;
    }
  }
  BrwloadControls_End();
  PageCanvas_End();
  Gfx_BitmapFree(&bitmap);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
    if (std::strcmp(argv[first], "--scroll-positions") == 0) {
      g_scrollPositions = true;
    } else if (std::strcmp(argv[first], "--navigation") == 0) {
      g_navigation = true;
    } else {
      break;
    }
  }
  if (argc != first + 2) {
    fprintf(stderr, "usage: input_replay [--scroll-positions] [--navigation] PAGE.html SCRIPT.txt\n");
    return 1;
  }
  std::string page, text;
  if (!Tool_ReadFile(argv[first], &page) || !Tool_ReadFile(argv[first + 1], &text)) {
    fprintf(stderr, "input_replay: cannot read %s or %s\n", argv[first], argv[first + 1]);
    return 1;
  }
  if (g_navigation) Os_SetTickHold(1, g_clock);
  std::vector<std::string> script;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) script.push_back(line);
  constexpr int32_t kHeapSize = 256 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) return 1;
  // Blocks in use before anything is built, to find what the run leaves behind.
  const auto used = [] {
    int32_t free = 0;
    Mem_GetFreeStats(&free, nullptr);
    return Mem_GetHeapTotal() - free;
  };
  const int64_t usedBefore = used();
  const int status = Run(page, script);
  fflush(g_pageScriptOut);
  const char* reason = nullptr;
  if (!Mem_CheckHeap(&reason)) {
    fprintf(stderr, "input_replay: the engine heap is damaged (%s)\n", reason != nullptr ? reason : "?");
    return 3;
  }
  Mem_Compact();
  if (used() != usedBefore) {
    fprintf(stderr, "input_replay: the run left %d bytes on the engine heap\n", static_cast<int>(used() - usedBefore));
    return 3;
  }
  return status;
}
