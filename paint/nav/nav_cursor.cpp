// The virtual pointer's cursor codes and shapes, shown as the root's pointer control or through the
// host pointer hook, following the document's own cursor.
#include "paint/nav/nav_cursor.h"

#include "layout/box_tree.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/zoom.h"
#include "paint/input/input_dispatch.h"
#include "paint/nav/nav_machine.h"
#include "paint/nav/nav_pointer.h"

namespace {

const NavHostOps* Ops() { return Nav_GetHostOps(); }


// Clears *browser before any test, so a caller that gets a null window also holds a null browser.
// The browser can stay null beside a valid window when the host's table has no windowBrowser call.
WindowRecord* WindowOfFrame(FrameRecord* frame, BrowserInstance** browser) {
  *browser = nullptr;
  const NavHostOps* ops = Ops();
  if (ops == nullptr || frame == nullptr || ops->frameWindow == nullptr) return nullptr;
  WindowRecord* window = ops->frameWindow(frame);
  if (window != nullptr && ops->windowBrowser != nullptr) *browser = ops->windowBrowser(window);
  return window;
}

int32_t StateClass(NavState* nav, WindowRecord* window) {
  int32_t stateClass = 0;
  Nav_GetPointer(nav, window, nullptr, nullptr, &stateClass);
  return stateClass;
}

}  // namespace

// Resting outranks whatever lies under the pointer, and a control outranks the node cursor that
// Nav_CursorForNode recorded earlier. NAV_CURSOR_NONE means there is no pointer to report on.
int32_t Nav_GetCursorCode(NavState* nav, WindowRecord* window) {
  int32_t x = 0, y = 0, stateClass = 0;
  if (nav == nullptr || Nav_GetPointer(nav, window, &x, &y, &stateClass) == 0) return NAV_CURSOR_NONE;
  if (stateClass == NAV_CLASS_RESTING) return NAV_CURSOR_RESTING;
  // Stays -1 for an item without a form control, which then takes the default branch and gets 2.
  int32_t kind = -1;
  if (Nav_FindControlAt(nav, window, x, y, &kind) == 0) return Nav_GetNodeCursor(nav, window);
  switch (kind) {
    case 0: case 1: case 10: return NAV_CURSOR_TEXT_FIELD;
    case 7: case 12: case 13: case 14: return 0;
    default: return 2;  // the hand: check boxes, buttons, selects, and links without a control
  }
}

// Takes a window point. Nav_FindFrameAt rewrites x and y for the frame it finds, and adding the
// scroll position gives the document coordinates that item rectangles use: frame point (10, 20)
// scrolled by (0, 300) is tested as (10, 320).
int32_t Nav_FindControlAt(NavState* nav, WindowRecord* window, int32_t x, int32_t y, int32_t* kind) {
  const NavHostOps* ops = Ops();
  if (ops == nullptr || ops->item == nullptr || ops->itemCount == nullptr) return 0;
  FrameRecord* frame = nullptr;
  Nav_FindFrameAt(nav, window, &frame, &x, &y);
  if (frame == nullptr || ops->itemCount(frame) == 0) return 0;
  int32_t sx = 0, sy = 0;
  if (ops->frameScroll != nullptr) ops->frameScroll(frame, &sx, &sy);
  x += sx;
  y += sy;
  NavItem item;
  for (int32_t i = 0; ops->item(frame, i, &item) != 0; ++i) {
    // The rectangle is meaningful only for shown items, so shown is tested before it.
    if ((item.flags & 0x28u) == 0 || item.shown == 0 || Gfx_RectContainsPoint(&item.rect, x, y) == 0) continue;
    // Ends the search instead of skipping the item, so a disabled or read-only control hides any
    // later item at the same point. Items of kind -1 have no control flags to test.
    if (item.controlKind >= 0 && (item.controlFlags & 0x18u) != 0) return 0;  // disabled or read-only
    if (kind != nullptr) *kind = item.controlKind;
    return 1;
  }
  return 0;
}

// Answers the input dispatch's default cursor unchanged. The work is a side effect: it records the
// node cursor that Nav_GetCursorCode returns where no control is found. A cancelled grab matches
// neither branch and keeps the node cursor it had.
int32_t Nav_CursorForNode(LayoutContext* layout, ArenaHandle element, ArenaHandle box, int32_t explicitTarget,
                          int32_t forced) {
  const int32_t result = Inp_GetDefaultCursor(layout, element, box, explicitTarget);
  const NavHostOps* ops = Ops();
  FrameRecord* frame = ops != nullptr && ops->layoutFrame != nullptr ? ops->layoutFrame(layout) : nullptr;
  BrowserInstance* browser = nullptr;
  WindowRecord* window = WindowOfFrame(frame, &browser);
  NavState* nav = Nav_GetState(browser);
  if (nav == nullptr || window == nullptr) return result;
  const int32_t stateClass = StateClass(nav, window);
  if (stateClass == NAV_CLASS_RESTING) {
    Nav_SetNodeCursor(nav, window, NAV_CURSOR_NONE);
  } else if (stateClass == NAV_CLASS_PLAIN || stateClass == NAV_CLASS_ARMED || stateClass == NAV_CLASS_GRABBING) {
    uint32_t kind = box != 0 ? Box_GetKind(layout, box) : 0;
    // A forced cursor overrides text, so 12 is recorded only when nothing is forced and the box is
    // a text run.
    const bool text = box != 0 && forced == NAV_CURSOR_NONE && (kind == BOX_TEXT_RUN || kind == BOX_TEXT_RUN_TRANSFORMED);
    Nav_SetNodeCursor(nav, window, text ? 12 : NAV_CURSOR_NONE);
  }
  return result;
}

int32_t Nav_GetPointerShape(BrowserInstance* browser, WindowRecord* window) {
  NavState* nav = Nav_GetState(browser);
  const int32_t doc = Nav_GetDocumentCursor(browser, window);
  const int32_t rep = Nav_GetReportedCursor(browser, window);
  // A document cursor of 2 still counts as text when the last report said 12. In an armed state
  // that pair gives NAV_CURSOR_ARMED_TEXT, which Nav_MapShape turns into 12.
  const bool textDoc = doc == 12 || doc == 19 || (doc == 2 && rep == 12);
  switch (StateClass(nav, window)) {
    case NAV_CLASS_RESTING:
      return NAV_CURSOR_RESTING;
    case NAV_CLASS_ARMED:
      return textDoc ? NAV_CURSOR_ARMED_TEXT : NAV_CURSOR_ARMED;
    case NAV_CLASS_GRABBING: {
      const NavHostOps* ops = Ops();
      const bool selection = ops != nullptr && ops->hasSelection != nullptr && ops->hasSelection(window) != 0;
      return selection || textDoc ? NAV_CURSOR_GRABBING_TEXT : NAV_CURSOR_GRABBING;
    }
    default:
      // Plain and cancelled states: a reported 0, 2 or text field wins over the document's cursor.
      // Otherwise document text cursors become 0, so a document cursor of 12 with a report of
      // NAV_CURSOR_NONE shows 0.
      if (rep == 0 || rep == 2 || rep == NAV_CURSOR_TEXT_FIELD) return rep;
      if (doc == 12 || doc == 19) return 0;
      return doc == 31 ? 2 : doc;
  }
}

int32_t Nav_MapShape(int32_t shape) {
  switch (shape) {
    case NAV_CURSOR_RESTING: return 34;
    case NAV_CURSOR_ARMED: return 32;
    case NAV_CURSOR_GRABBING: return 33;
    case NAV_CURSOR_ARMED_TEXT: case NAV_CURSOR_GRABBING_TEXT: case NAV_CURSOR_TEXT_FIELD: return 12;
    case NAV_CURSOR_VERTICAL_TEXT: return 19;
    case NAV_CURSOR_WAIT: return 13;
    default: return shape;
  }
}

void Nav_RefreshPointer(BrowserInstance* browser, WindowRecord* window) {
  NavHookSet* set = Nav_GetHookSet(browser);
  if (set == nullptr || (set->spriteOption == 0 && set->pointerHook == nullptr)) return;
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  if (record == nullptr) return;
  // A mode of 0 or an inactive record gives 0, which hides the sprite and is passed on to the
  // hook.
  const int32_t visible = record->mode & record->active;
  NavState* nav = Nav_GetState(browser);
  int32_t x = 0, y = 0;
  Nav_GetPointer(nav, window, &x, &y, nullptr);
  const int32_t shape = Nav_GetPointerShape(browser, window);
  // Both are copied before the calls below, so one refresh works with the same option and hook
  // throughout.
  const int32_t sprite = set->spriteOption;
  const NavPointerFn hook = set->pointerHook;
  if (sprite != 0) {
    void* handle = Nav_HostRootHandle(window);
    // The handle is the address of the window's ControlRoot word, so it is read through once, and
    // the word itself may be null.
    if (ControlRoot* root = handle != nullptr ? *static_cast<ControlRoot**>(handle) : nullptr) {
      View_ShowPointer(root, visible != 0 ? 1 : 0);
      View_SetPointerShape(root, Nav_MapShape(shape));
      View_MovePointer(root, x, y);
    }
  }
  if (hook != nullptr) {
    int32_t zx = x, zy = y;
    // The hook gets a zoomed copy of the point; the sprite above is moved with the unzoomed one.
    View_ZoomPointByHandle(Nav_HostRootHandle(window), &zx, &zy);
    // Without the sprite the hook sees navigation's own code, so it can tell resting (36) from an
    // ordinary zoom-in; with it, the hook gets the mapped 34.
    hook(browser, window, zx, zy, sprite != 0 ? Nav_MapShape(shape) : shape, visible);
  }
}

void Nav_OnPointerChanged(NavState* nav, WindowRecord* window, int32_t /*x*/, int32_t /*y*/, int32_t cursor,
                          int32_t /*stateClass*/) {
  if (nav == nullptr) return;
  NavWindowRecord* record = Nav_FindWindowRecord(nav->browser, window);
  if (record == nullptr) return;
  // Stored before the refresh, which picks its shape from the reported cursor. The position
  // arguments are unused because the refresh reads the pointer itself.
  record->reportedCursor = cursor;
  Nav_RefreshPointer(nav->browser, window);
}

void Nav_UpdatePointerShape(CtlHandle view, PointerReport* report) {
  FrameRecord* frame = view != nullptr ? View_GetShownFrame(view) : nullptr;
  if (frame == nullptr) return;
  BrowserInstance* browser = nullptr;
  WindowRecord* window = WindowOfFrame(frame, &browser);
  NavHookSet* set = Nav_GetHookSet(browser);
  // -1 stands for the report's default cursor: a cursor of -1 with a default of 12 stores 12.
  // NAV_CURSOR_NONE becomes 0.
  int32_t c = report->cursor;
  if (c == -1) c = report->defaultCursor;
  if (c == NAV_CURSOR_NONE) c = 0;
  if (Nav_GetWindowMode(browser, window) != 0) {
    Nav_SetDocumentCursor(browser, window, c);
    Nav_RefreshPointer(browser, window);
    // The refresh may have run the host's hook, so the set is looked up again instead of being
    // used across that call.
    set = Nav_GetHookSet(browser);
    // With the sprite on, the host's own cursor takes the same mapped shape as the sprite. With
    // just a hook, the report goes on unchanged.
    if (set != nullptr && set->spriteOption != 0) report->cursor = Nav_MapShape(Nav_GetPointerShape(browser, window));
  }
  // Runs after the change, so the saved function sees the cursor chosen here, and also for windows
  // whose navigation mode is 0.
  if (set != nullptr && set->savedHostCall != 0) reinterpret_cast<NavHostCallFn>(set->savedHostCall)(view, report);
}
