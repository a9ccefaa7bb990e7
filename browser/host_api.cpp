// The host's calls into the engine: creating, destroying, suspending and resuming a view's window,
// closing, refreshing, scrolling, reloading and repainting, frame commands and control events, and
// the ten input injectors that turn the host's key and pointer events into view events. Each call
// wakes the engine so that its next step handles the consequences.
#include "browser/host_api.h"

#include "browser/browser.h"
#include "graphics/rect.h"
#include "paint/controls/zoom.h"
#include "paint/input/dom_event.h"

// Inject and the event builders store a VIEW_EVENT_* number in InputEvent::type unconverted, so
// both lists must agree. Three values are compared here; renumbering one of the kinds between key
// down and context menu has to be done in both lists by hand.
static_assert(VIEW_EVENT_KEY_DOWN == INPUT_KEY_DOWN && VIEW_EVENT_CONTEXT_MENU == INPUT_CONTEXT_MENU &&
                  VIEW_EVENT_FRAME_COMMAND == INPUT_LIST_CHANGED,
              "the view event kinds are the input types of the one record");

namespace {

// A frame's view takes the event with the frame's painting held open, so that what it repaints
// reaches the host in one paint.
void DeliverToFrame(FrameRecord* frame, InputEvent* event) {
  // A counter rather than a flag, so a delivery started while another is running on the same frame
  // does not end the outer hold.
  frame->paintNesting += 1;
  View_DispatchFrameInput(&frame->view, event);
  frame->paintNesting -= 1;
  // Called after the count is back down, so the end of painting sees the nesting the frame had
  // before this event.
  Gfx_FrameEndPaint(frame);
}

// Goes from the frame through its manager to the browser without null checks, so the frame must be
// attached to both. The cast relies on layout.windowManager holding the PluginManager.
PluginManager* PluginsOf(FrameRecord* frame) {
  return static_cast<PluginManager*>(frame->manager->browser->layout.windowManager);
}

// The words of one injected event: for a frame or element target, and for a plug-in instance.
struct Placement {
  // Indexed by argument position, in the order of the args array given to Inject; entries past the
  // argument count are not read.
  int8_t frameWords[6];   // event word of each argument, -1 dropped
  int8_t pluginWords[6];
};

// Delivers an event to its target. keys: a key injector (window targets) or a pointer one (frame targets).
void Deliver(const InputTarget* target, bool keys, InputEvent* frameEvent, InputEvent* pluginEvent) {
  // The target carries its browser, frame, window and plug-in instance as integers, and the casts
  // here trust kind to say which type target->target and target->object hold. A case that returns
  // delivers nothing and skips the wake at the end; a case that breaks reaches it.
  BrowserInstance* browser = reinterpret_cast<BrowserInstance*>(target->browser);
  switch (target->kind) {
    case INPUT_TARGET_WINDOW: {
      if (!keys) return;
      WindowRecord* window = reinterpret_cast<WindowRecord*>(target->target);
      if (window == nullptr) return;
      // Keys sent to a window go to its focused frame. Without one the event is dropped, but the
      // engine is still woken.
      if (window->focusFrame != nullptr) DeliverToFrame(window->focusFrame, frameEvent);
      break;
    }
    case INPUT_TARGET_FRAME: {
      if (keys) return;
      FrameRecord* frame = reinterpret_cast<FrameRecord*>(target->target);
      if (frame == nullptr) return;
      DeliverToFrame(frame, frameEvent);
      break;
    }
    case INPUT_TARGET_CONTROL: {
      FrameRecord* frame = reinterpret_cast<FrameRecord*>(target->target);
      if (frame == nullptr || target->object == 0) return;
      // subKind selects how the option is named: 0 leaves the event's defaults (-1 and 0), 1 takes
      // target->value as an index, 2 takes it as a handle. Other values drop the event before it
      // is altered. keys is not tested, so key and pointer injectors both reach controls.
      if (target->subKind < 0 || target->subKind > 2) return;
      frameEvent->targetItem = target->object;
      if (target->subKind == 1) frameEvent->optionIndex = static_cast<int32_t>(target->value);
      if (target->subKind == 2) frameEvent->optionHandle = target->value;
      DeliverToFrame(frame, frameEvent);
      break;
    }
    case INPUT_TARGET_ITEM: {
      FrameRecord* frame = reinterpret_cast<FrameRecord*>(target->target);
      if (frame == nullptr || target->object == 0) return;
      // A plug-in gets its own version of the event, without the words its placement drops, and is
      // not wrapped in the frame's painting hold.
      Plg_DispatchInput(PluginsOf(frame), reinterpret_cast<PluginInstance*>(target->object), pluginEvent);
      break;
    }
    default:
      return;
  }
  Brw_Wake(browser);
}

// Builds the frame and plug-in versions of the event side by side, since only Deliver looks at the
// target's kind and picks one. Words are written in three layers: the defaults, then the fixed
// words, then the arguments.
void Inject(const InputTarget* target, int32_t kind, bool keys, const Placement& placement, const intptr_t* args,
            int32_t count, const intptr_t (&fixed)[19], const bool (&fixedSet)[19]) {
  if (target == nullptr) return;
  InputEvent frameEvent;
  InputEvent pluginEvent;
  Frm_InitViewEvent(&frameEvent, kind, 0, 0, 0, 0);
  Frm_InitViewEvent(&pluginEvent, kind, 0, 0, 0, 0);
  // fixed and fixedSet have 19 entries, so INPUT_EVENT_WORDS must not exceed 19. A word whose
  // fixedSet entry is false keeps its default, which lets a fixed 0 be told from no value.
  for (int32_t w = 0; w < INPUT_EVENT_WORDS; ++w) {
    if (!fixedSet[w]) continue;
    Inp_SetInputEventWord(&frameEvent, w, fixed[w]);
    Inp_SetInputEventWord(&pluginEvent, w, fixed[w]);
  }
  // Runs after the fixed words so that an argument wins over one. For the wheel, word 18 is fixed
  // to 0 and then p6 replaces it in the frame event only, leaving 0 for the plug-in.
  for (int32_t i = 0; i < count; ++i) {
    if (placement.frameWords[i] >= 0) Inp_SetInputEventWord(&frameEvent, placement.frameWords[i], args[i]);
    if (placement.pluginWords[i] >= 0) Inp_SetInputEventWord(&pluginEvent, placement.pluginWords[i], args[i]);
  }
  Deliver(target, keys, &frameEvent, &pluginEvent);
}

// Words 2, 3, 4, 5 and 6 are x, y, modifiers, key and character, as Frm_InitViewEvent and its Ex
// form number them. So k1 becomes the key, k2 the character and k3 the modifiers, while k4 goes to
// word 18 of the frame event and is dropped for plug-ins.
const Placement KEY_PLACEMENT = {{5, 6, 4, 18, -1, -1}, {5, 6, 4, -1, -1, -1}};
// The third argument goes to word 15 and the fourth to the modifiers, unlike moves and the wheel,
// where the third argument is the modifiers.
const Placement BUTTON_PLACEMENT = {{2, 3, 15, 4, 17, 18}, {2, 3, 15, 4, 17, -1}};
const Placement MOVE_PLACEMENT = {{2, 3, 4, 18, -1, -1}, {2, 3, 4, -1, -1, -1}};
const Placement WHEEL_PLACEMENT = {{2, 3, 4, 16, 17, 18}, {2, 3, 4, 16, 17, -1}};
// Word 17, which the button placement fills from p5, is missing here because Brw_InjectDoubleClick
// fixes it. That shifts the last argument: p5 takes word 18, where buttons put p6.
const Placement DOUBLE_PLACEMENT = {{2, 3, 15, 4, 18, -1}, {2, 3, 15, 4, -1, -1}};

void Button(const InputTarget* target, int32_t kind, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
            intptr_t p6) {
  const intptr_t args[] = {x, y, p3, p4, p5, p6};
  intptr_t fixed[19] = {};
  bool set[19] = {};
  set[16] = true;  // word 16 = 0
  Inject(target, kind, false, BUTTON_PLACEMENT, args, 6, fixed, set);
}

void Move(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4) {
  const intptr_t args[] = {x, y, p3, p4};
  intptr_t fixed[19] = {};
  bool set[19] = {};
  // Word 15 receives p3 in button events; a move has no such argument and says so with -1, since 0
  // could be a real value. Words 16 and 17 are fixed to 0.
  fixed[15] = -1;
  set[15] = set[16] = set[17] = true;
  Inject(target, VIEW_EVENT_POINTER_MOVE, false, MOVE_PLACEMENT, args, 4, fixed, set);
}

void Key(const InputTarget* target, int32_t kind, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4) {
  const intptr_t args[] = {k1, k2, k3, k4};
  intptr_t fixed[19] = {};
  // No word is fixed: what the four arguments do not fill keeps the defaults of Frm_InitViewEvent.
  bool set[19] = {};
  Inject(target, kind, true, KEY_PLACEMENT, args, 4, fixed, set);
}

}  // namespace

// View events.

void Frm_InitViewEvent(InputEvent* record, int32_t kind, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  *record = InputEvent{};
  // The assignments must follow the zeroing above, which would otherwise wipe them. a is stored at
  // full pointer width, while b, c and d are cut to 32 bits.
  record->type = kind;
  record->first = a;
  record->x = static_cast<int32_t>(b);
  record->y = static_cast<int32_t>(c);
  record->modifiers = static_cast<uint32_t>(d);
  // Zero would name an option index, so no index has to be -1. Deliver replaces it for a control
  // target of subKind 1.
  record->optionIndex = -1;
  record->optionHandle = 0;
}

void Frm_InitViewEventEx(InputEvent* record, int32_t kind, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                         intptr_t f, intptr_t g) {
  Frm_InitViewEvent(record, kind, a, b, c, d);
  record->key = static_cast<int32_t>(e);
  record->character = static_cast<int32_t>(f);
  record->controlX = static_cast<int32_t>(g);
}

// Windows and views.

WindowRecord* Brw_CreateWindow(BrowserInstance* browser, intptr_t hostContext, intptr_t key, intptr_t context,
                               const WindowSettings* overrides) {
  // overrides is not tested here and goes on to Win_Create as it is, null included.
  if (browser == nullptr || hostContext == 0 || key == 0 || context == 0) return nullptr;
  return Win_Create(&browser->firstClass, browser, hostContext, key, context, overrides, 0);
}

void Brw_InitEngineWindow(BrowserInstance* browser, WindowRecord* window, intptr_t /*reserved*/) {
  // A window of another browser is refused, because it would be linked into a ring that its own
  // browser does not own.
  if (browser == nullptr || window == nullptr || window->browser != browser) return;
  WindowClass* windowClass = window->windowClass;
  if (windowClass == nullptr) return;
  // Brw_CreateWindow links the window already; a window that is not in the ring is stepped by no
  // one until it is.
  if (WindowRecord* head = windowClass->ringHead) {
    WindowRecord* w = head;
    do {
      if (w == window) return;
      w = w->next;
    } while (w != nullptr && w != head);
  }
  Win_LinkIntoRing(windowClass, window);
}

void Brw_DestroyWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return;
  // Loads are stopped while the frame tree still exists, before Win_Destroy takes the window
  // apart.
  if (window->topFrame != nullptr) Frm_StopTree(window->topFrame, 0xe0000);
  WindowClass* windowClass = window->windowClass;
  // Moves the class's resume point off the window before it is destroyed, or it would dangle. In a
  // ring of A and B, destroying A moves it from A to B; a window alone in its ring is its own
  // next, so the point becomes null.
  if (windowClass->resumePoint == window) windowClass->resumePoint = window->next != window ? window->next : nullptr;
  Win_Destroy(window);
}

int32_t Brw_RequestWindowClose(BrowserInstance* browser, WindowRecord* window, intptr_t word) {
  if (browser == nullptr || window == nullptr) return 0;
  // Only posts the close and reports whether the post succeeded; nothing is destroyed in this
  // function.
  return Brw_PostWindowClose(browser, word, window, 0, nullptr) != 0 ? 1 : 0;
}

void Brw_SuspendWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return;
  // The suspended state does not nest: one Brw_ResumeWindow clears the flag after any number of
  // suspends. suspendCount is not lowered there, so it is a running total and not a depth.
  window->flags |= WINDOW_SUSPENDED;
  window->suspendCount += 1;
}

void Brw_ResumeWindow(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return;
  window->flags &= ~WINDOW_SUSPENDED;
  // Straight to the host: the other windows' pending sleeps stay as they are.
  if (browser->wakeCallback != nullptr) browser->wakeCallback(browser->wakeContext);
}

void Brw_SetNetworkCallback(BrowserInstance* browser, int32_t (*callback)(BrowserInstance* browser, void* context),
                            void* context) {
  if (browser == nullptr) return;
  browser->fetchGlue.networkGate = callback;
  browser->fetchGlue.networkContext = context;
  // The callback takes a browser as its first parameter, so the glue keeps this pointer beside the
  // callback and its context.
  browser->fetchGlue.browser = browser;
}

int32_t Brw_IsWindowSuspended(BrowserInstance* /*browser*/, WindowRecord* window) {
  return window != nullptr && (window->flags & WINDOW_SUSPENDED) != 0 ? 1 : 0;
}

void Brw_RefreshFrame(BrowserInstance* browser, FrameRecord* frame) {
  if (browser == nullptr || frame == nullptr) return;
  Frm_RefreshView(frame);
  Brw_Wake(browser);
}

void Brw_PaintFrameRect(BrowserInstance* browser, FrameRecord* frame, intptr_t context, const Rect* rect) {
  if (browser == nullptr || frame == nullptr || context == 0 || rect == nullptr) return;
  // Paints during the call into the host's context, so there is no wake afterwards.
  View_Paint(&frame->view, context, rect);
}

void Brw_RefreshWindowView(BrowserInstance* browser, WindowRecord* window) {
  // Brw_RefreshFrame rejects a null browser or a window without a top frame, so only the window is
  // tested here.
  if (window != nullptr) Brw_RefreshFrame(browser, window->topFrame);
}

void Brw_ScrollFrame(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y) {
  if (browser == nullptr || frame == nullptr) return;
  Frm_ScrollTo(frame, x, y);
  Brw_Wake(browser);
}

void Brw_ScrollFrameBy(BrowserInstance* browser, FrameRecord* frame, int32_t dx, int32_t dy) {
  if (browser == nullptr || frame == nullptr) return;
  Frm_ScrollBy(frame, dx, dy);
  Brw_Wake(browser);
}

int32_t Brw_ReloadFrame(BrowserInstance* browser, FrameRecord* frame, int32_t mode) {
  static const int32_t LOAD_KINDS[] = {0x900, 0x200, 0x300};
  // The mode test also guards the table index. Mode 0 loads with 0x900, 1 with 0x200 and 2 with
  // 0x300.
  if (browser == nullptr || frame == nullptr || mode < 0 || mode > 2) return 0;
  int32_t result = Frm_ReloadTree(frame, frame, LOAD_KINDS[mode], 0, 0);
  Brw_Wake(browser);
  // Frm_ReloadTree reports success as 0, which is turned round into 1 for the host. The engine is
  // woken in either case.
  return result == 0 ? 1 : 0;
}

int32_t Brw_ReloadWindow(BrowserInstance* browser, WindowRecord* window, int32_t mode) {
  return window != nullptr ? Brw_ReloadFrame(browser, window->topFrame, mode) : 0;
}

void Brw_RepaintFrameRect(BrowserInstance* browser, FrameRecord* frame, void* item, const Rect* rect) {
  if (browser == nullptr || frame == nullptr || item == nullptr || rect == nullptr) return;
  View_UpdateItemRect(&frame->view, item, rect);
  // Follows the item update, which comes first; Brw_PostControlEvent keeps the same order after
  // its dispatch.
  View_ClearZoomRect(frame->window->controlGlue);
}

void Brw_RepaintFrameArea(BrowserInstance* browser, FrameRecord* frame, void* item, const Rect* rect) {
  if (browser == nullptr || frame == nullptr || item == nullptr || rect == nullptr) return;
  // A copy, because the conversion below changes the rectangle in place and the caller's is const.
  Rect area = *rect;
  WindowRecord* window = frame->window;
  // Only the top frame's rectangle is unzoomed and set as the host's clip. Another frame's
  // rectangle goes to the repaint unchanged.
  if (window->topFrame == frame) {
    View_UnzoomRectByHandle(window->controlGlue, &area);
    Brw_ViewHostCalls()->setClipRectDirect(window, frame->hostViewContext, &area);
  }
  Brw_RepaintFrameRect(browser, frame, item, &area);
}

void Brw_SetWindowSecondFlag8(BrowserInstance* browser, WindowRecord* window, int32_t on) {
  if (browser == nullptr || window == nullptr) return;
  // The bit has the opposite sense to the argument: on clears 0x8 and off sets it.
  // Brw_SetWindowSecondFlag8000 below is direct, on setting its bit, so the two cannot share one
  // body.
  if (on)
    window->settings.words[SET_FLAGS2] &= ~0x8;
  else
    window->settings.words[SET_FLAGS2] |= 0x8;
  Brw_Wake(browser);
}

void Brw_SetWindowSecondFlag8000(BrowserInstance* browser, WindowRecord* window, int32_t on) {
  if (browser == nullptr || window == nullptr) return;
  if (on)
    window->settings.words[SET_FLAGS2] |= 0x8000;
  else
    window->settings.words[SET_FLAGS2] &= ~0x8000;
  Brw_Wake(browser);
}

void Brw_SendFrameCommand(BrowserInstance* browser, FrameRecord* frame, intptr_t element) {
  if (browser == nullptr || frame == nullptr || element == 0) return;
  InputEvent event;
  Frm_InitViewEvent(&event, VIEW_EVENT_FRAME_COMMAND, 0, 0, 0, 0);
  // Gives the same event as Brw_PostTargetChange on a control target of subKind 0: the element is
  // named and the option index stays -1.
  event.targetItem = element;
  DeliverToFrame(frame, &event);
  Brw_Wake(browser);
}

void Brw_PostControlEvent(BrowserInstance* browser, FrameRecord* frame, PluginInstance* instance, const Rect* rect,
                          intptr_t extra) {
  if (browser == nullptr || frame == nullptr || instance == nullptr || rect == nullptr) return;
  InputEvent event;
  Frm_InitViewEvent(&event, VIEW_EVENT_CONTROL_UPDATE, 0, 0, 0, 0);
  event.controlX = rect->x;
  event.controlY = rect->y;
  event.controlWidth = rect->width;
  event.controlHeight = rect->height;
  event.controlExtra = extra;
  // Goes straight to the plug-in instance; the frame serves only to find the plug-in manager and
  // the window. Unlike Brw_SendFrameCommand, this does not wake the engine.
  Plg_DispatchInput(PluginsOf(frame), instance, &event);
  View_ClearZoomRect(frame->window->controlGlue);
}

// Frame forwarders.

int32_t Frm_ScrollTo(FrameRecord* frame, int32_t x, int32_t y) { return View_ScrollTo(&frame->view, x, y); }
int32_t Frm_ScrollBy(FrameRecord* frame, int32_t dx, int32_t dy) { return View_ScrollBy(&frame->view, dx, dy); }

// Input injectors.

void Brw_InjectKeyDown(const InputTarget* target, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4) {
  Key(target, VIEW_EVENT_KEY_DOWN, k1, k2, k3, k4);
}
void Brw_InjectKeyUp(const InputTarget* target, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4) {
  Key(target, VIEW_EVENT_KEY_UP, k1, k2, k3, k4);
}
void Brw_InjectPointerDown(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                           intptr_t p6) {
  Button(target, VIEW_EVENT_POINTER_DOWN, x, y, p3, p4, p5, p6);
}
void Brw_InjectPointerUp(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                         intptr_t p6) {
  Button(target, VIEW_EVENT_POINTER_UP, x, y, p3, p4, p5, p6);
}
void Brw_InjectPointerMove(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4) {
  Move(target, x, y, p3, p4);
}
void Brw_InjectPointerDrag(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4) {
  // A drag is a pointer move with bit 0x10 added to the modifiers, so p3 of 0x1 arrives as 0x11.
  // The event kind is the same, and that bit alone tells the two apart.
  Move(target, x, y, p3 | 0x10, p4);
}
void Brw_InjectWheel(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                     intptr_t p6) {
  const intptr_t args[] = {x, y, p3, p4, p5, p6};
  intptr_t fixed[19] = {};
  bool set[19] = {};
  fixed[15] = -1;
  // Words 16 and 17 are left out because p4 and p5 fill them in both events. Word 18 is fixed to 0
  // for the plug-in's sake, as p6 reaches only the frame.
  set[15] = set[18] = true;
  Inject(target, VIEW_EVENT_WHEEL, false, WHEEL_PLACEMENT, args, 6, fixed, set);
}
void Brw_InjectClick(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                     intptr_t p6) {
  Button(target, VIEW_EVENT_CLICK, x, y, p3, p4, p5, p6);
}
void Brw_InjectDoubleClick(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5) {
  const intptr_t args[] = {x, y, p3, p4, p5};
  intptr_t fixed[19] = {};
  bool set[19] = {};
  fixed[17] = 2;  // the click count, whatever the host passes
  // Word 16 is fixed to 0 as in Button, so a double click differs from a click in its kind, its
  // fixed count and the shifted last argument.
  set[16] = set[17] = true;
  Inject(target, VIEW_EVENT_DOUBLE_CLICK, false, DOUBLE_PLACEMENT, args, 5, fixed, set);
}
void Brw_InjectContextMenu(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                           intptr_t p6) {
  Button(target, VIEW_EVENT_CONTEXT_MENU, x, y, p3, p4, p5, p6);
}
void Brw_PostTargetChange(const InputTarget* target) {
  const intptr_t fixed[19] = {};
  const bool set[19] = {};
  // With a count of 0 neither the null args nor the placement is read, so any placement would do.
  // Passing false for keys means a window target is ignored; a control target adds its element and
  // option in Deliver.
  Inject(target, VIEW_EVENT_FRAME_COMMAND, false, BUTTON_PLACEMENT, nullptr, 0, fixed, set);
}
