// What key navigation needs of the layers above the painting library.
//
// Navigation keeps its records in the browser's keyed attachments, chains the browser's window
// callbacks and a few view-host and layout callbacks, reads frames, their scroll positions and their
// document items, scrolls frames and moves the focus. Browsers, windows and frames belong to the
// browser core above this library, so the host installs a table of calls here (Nav_SetHostOps).
// Without a table navigation cannot be installed and every call that needs a frame does nothing.
//
// The chained callbacks are words the host keeps for navigation (NAV_WORD_*): the host calls the
// word's function where the browser does the thing the word names, and navigation saves the word
// it finds, puts its own function there and calls the saved one in turn.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"
#include "paint/controls/view_host.h"

struct BrowserInstance;
struct ControlRegistry;
struct FrameRecord;
struct LayoutContext;
struct PointerReport;
struct WindowRecord;

// Every attached record starts with this header (the attachment service's): the key, the address
// of a static byte of the attaching component, and the release callback run with the record when
// it is detached.
typedef void (*NavReleaseFn)(void* record);
struct NavAttachmentHeader {
  const void* key;
  NavReleaseFn release;
};

// The chained callback words.
enum : int32_t {
  NAV_WORD_WINDOW_CREATED_1 = 0,    // NavWindowCreatedFn of the first window list
  NAV_WORD_WINDOW_DESTROYED_1 = 1,  // NavWindowDestroyedFn of the first window list
  NAV_WORD_WINDOW_CREATED_2 = 2,    // the second window list
  NAV_WORD_WINDOW_DESTROYED_2 = 3,
  NAV_WORD_HOST_CALL = 4,           // NavHostCallFn: sees the cursor report before the host view gets it
  NAV_WORD_FRAMESET_BUILT = 5,      // NavFramesetFn
  NAV_WORD_FRAMESET_REMOVED = 6,    // NavFramesetFn
  NAV_WORD_FRAME_SHOWN_ALONE = 7,   // NavFramesetFn, the argument 1 showing a frame alone, 0 restoring
  NAV_WORD_CURSOR = 8,              // NavCursorFn: the layout configuration's cursor callback
  NAV_WORD_COLOUR = 9,              // NavColourFn: the layout configuration's colour callback
  NAV_WORD_COUNT = 10,
};

// A new window of window list 0 or 1 of the browser, with the window that opened it (null for
// none); 0 refuses it.
typedef int32_t (*NavWindowCreatedFn)(BrowserInstance* browser, int32_t list, WindowRecord* window, WindowRecord* opener);
typedef void (*NavWindowDestroyedFn)(BrowserInstance* browser, int32_t list, WindowRecord* window);
// The cursor report of the input dispatch (its cursor number and default cursor; the other fields
// only the host reads) on its way to the host, which gets it, as changed here, after the chain has
// run. The view is the content view control that shows the report's frame.
typedef void (*NavHostCallFn)(CtlHandle view, PointerReport* report);
// A frameset built in, removed from, or shown alone in a frame.
typedef intptr_t (*NavFramesetFn)(BrowserInstance* browser, FrameRecord* frame, intptr_t argument);
// The default cursor of an element, asked for by the input dispatch: explicitTarget as the input
// dispatch's default cursor takes it, forced the input's forced cursor (-2 for none).
typedef int32_t (*NavCursorFn)(LayoutContext* layout, ArenaHandle element, ArenaHandle box, int32_t explicitTarget,
                               int32_t forced);
// The colour of a record and its background.
typedef void (*NavColourFn)(intptr_t context, intptr_t record, uint32_t* colour, uint32_t* background);

// One item of a frame's document item store, as navigation reads it.
struct NavItem {
  intptr_t id;            // the item in its store (non-zero)
  uint32_t flags;         // the store's item flags
  int32_t shown;          // 1 when the item is shown and its rectangle meets the frame's visible area
  Rect rect;              // document coordinates; meaningful when shown
  int32_t anchorX;        // where its first line starts horizontally
  int32_t anchorY;        // and ends vertically
  int32_t controlKind;    // its element's form control kind, -1 for none
  uint32_t controlFlags;  // that control's flags (0x8 read-only, 0x10 disabled)
};

struct NavHostOps {
  // ---- Attachments (owner null: the browser's own) ----
  // Copies the record (header first) and answers the copy, null on failure; a record of the same
  // key is replaced.
  void* (*attach)(BrowserInstance* browser, WindowRecord* owner, const void* record, int32_t size);
  void* (*find)(BrowserInstance* browser, WindowRecord* owner, const void* key);
  // Runs the record's release callback and removes it; nothing without one.
  void (*detach)(BrowserInstance* browser, WindowRecord* owner, const void* key);
  // ---- Chained words ----
  intptr_t (*word)(BrowserInstance* browser, int32_t which);
  void (*setWord)(BrowserInstance* browser, int32_t which, intptr_t value);
  ControlRegistry* (*registry)(BrowserInstance* browser);
  // ---- Windows and frames ----
  BrowserInstance* (*windowBrowser)(WindowRecord* window);
  FrameRecord* (*topFrame)(WindowRecord* window);
  FrameRecord* (*overrideFrame)(WindowRecord* window);  // the root-frame override, or null
  FrameRecord* (*focusFrame)(WindowRecord* window);
  int32_t (*windowScale)(WindowRecord* window);         // 256 unscaled
  void* (*rootHandle)(WindowRecord* window);             // the address of the window's ControlRoot word
  int32_t (*hasSelection)(WindowRecord* window);
  void (*setWindowFocus)(WindowRecord* window, FrameRecord* frame, intptr_t item);
  WindowRecord* (*frameWindow)(FrameRecord* frame);
  FrameRecord* (*frameParent)(FrameRecord* frame);
  FrameRecord* (*firstChild)(FrameRecord* frame);
  FrameRecord* (*nextSibling)(FrameRecord* frame);
  uint32_t (*frameFlags)(FrameRecord* frame);
  int32_t (*frameDepth)(FrameRecord* frame);
  CtlHandle (*frameControl)(FrameRecord* frame);  // the control that shows the frame
  void (*frameScroll)(FrameRecord* frame, int32_t* x, int32_t* y);
  void (*documentSize)(FrameRecord* frame, int32_t* width, int32_t* height);
  void (*clientSize)(FrameRecord* frame, int32_t* width, int32_t* height);
  void (*scrollFrame)(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y);
  FrameRecord* (*layoutFrame)(LayoutContext* layout);
  // 1 when the item at the frame point is already the frame's focused item.
  int32_t (*isFocusedAt)(FrameRecord* frame, int32_t x, int32_t y);
  // ---- Document items ----
  void (*refreshItems)(FrameRecord* frame);
  int32_t (*itemCount)(FrameRecord* frame);
  int32_t (*item)(FrameRecord* frame, int32_t index, NavItem* out);  // 0 past the end
  int32_t (*inMapArea)(FrameRecord* frame, intptr_t item, int32_t x, int32_t y);
  // The item's text boxes with positive size at their document position.
  int32_t (*textBoxCount)(FrameRecord* frame, intptr_t item);
  int32_t (*textBox)(FrameRecord* frame, intptr_t item, int32_t index, Rect* out);
  intptr_t (*focusedItem)(FrameRecord* frame);  // 0 for none
  // ---- Controls ----
  // Non-zero for a control of class kind 9-12 in its active state.
  int32_t (*isControlActive)(CtlHandle control);
};

void Nav_SetHostOps(const NavHostOps* ops);
const NavHostOps* Nav_GetHostOps();

// The frame facts every navigation component reads, null or 0 without a table or a frame.
inline FrameRecord* Nav_HostTopFrame(WindowRecord* window) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && window != nullptr && ops->topFrame != nullptr ? ops->topFrame(window) : nullptr;
}
inline FrameRecord* Nav_HostFocusFrame(WindowRecord* window) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && window != nullptr && ops->focusFrame != nullptr ? ops->focusFrame(window) : nullptr;
}
inline FrameRecord* Nav_HostOverrideFrame(WindowRecord* window) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && window != nullptr && ops->overrideFrame != nullptr ? ops->overrideFrame(window) : nullptr;
}
inline FrameRecord* Nav_HostFrameParent(FrameRecord* frame) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && frame != nullptr && ops->frameParent != nullptr ? ops->frameParent(frame) : nullptr;
}
inline uint32_t Nav_HostFrameFlags(FrameRecord* frame) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && frame != nullptr && ops->frameFlags != nullptr ? ops->frameFlags(frame) : 0;
}
inline WindowRecord* Nav_HostFrameWindow(FrameRecord* frame) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && frame != nullptr && ops->frameWindow != nullptr ? ops->frameWindow(frame) : nullptr;
}
inline void Nav_HostFrameScroll(FrameRecord* frame, int32_t* x, int32_t* y) {
  *x = *y = 0;
  const NavHostOps* ops = Nav_GetHostOps();
  if (ops != nullptr && frame != nullptr && ops->frameScroll != nullptr) ops->frameScroll(frame, x, y);
}
inline void* Nav_HostRootHandle(WindowRecord* window) {
  const NavHostOps* ops = Nav_GetHostOps();
  return ops != nullptr && window != nullptr && ops->rootHandle != nullptr ? ops->rootHandle(window) : nullptr;
}
