// What the focus mover needs of the layers above the painting library.
//
// Windows, frames and the browser belong to the browser core, which installs this table
// (Nav_SetFocusHostOps). The mover reads a frame's document items straight from its item store and
// scrolls views through the view record; everything else about frames (their flags, parents,
// focus, chained scrolling, mapping into the parent) comes through here. Without a table no frame
// is found and every move does nothing. A null entry answers as its comment says.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/rect.h"

struct BrowserInstance;
struct FrameRecord;
struct ItemStore;
struct ViewRecord;
struct WindowRecord;

// Frame flags the mover tests.
enum : uint32_t {
  FOCUS_FRAME_DISPLAYED = 0x2,       // the frame shows a document
  FOCUS_FRAME_NO_SCROLL = 0x4,       // takes no part of a chained scroll
  FOCUS_FRAME_PASS_OVER = 0x8,       // a frameset frame: walks go past it, it scrolls nothing
  FOCUS_FRAME_HIDDEN = 0x800000,
};
// Display flag (the frame's second flags word): its scroll plans go through the adjustment call.
constexpr uint32_t FOCUS_DISPLAY_ADJUST_SCROLL = 0x2000;
// The browser's navigation flag word: rows compare by anchor y, and the vertical-order chains.
constexpr uint32_t FOCUS_NAV_ROWS_BY_ANCHOR = 2;
constexpr uint32_t FOCUS_NAV_VERTICAL_ORDER = 4;

// The window's focus neighbourhood: the current item and, per direction (0 up, 1 down, 2 previous,
// 3 next), the neighbour, whether it is visible after the scroll asked for, and its rectangle.
struct FocusNeighbours {
  FrameRecord* frame;
  ArenaHandle current;
  int32_t currentVisible;
  Rect currentRect;
  ArenaHandle item[4];
  int32_t visible[4];
  Rect rect[4];
};

struct FocusHostOps {
  // ---- Windows (null: none) ----
  FrameRecord* (*focusFrame)(WindowRecord* window);
  FrameRecord* (*topFrame)(WindowRecord* window);
  WindowRecord* (*windowOf)(FrameRecord* frame);
  // ---- Frames ----
  FrameRecord* (*parent)(FrameRecord* frame);      // null: none
  uint32_t (*frameFlags)(FrameRecord* frame);      // FOCUS_FRAME_*
  uint32_t (*displayFlags)(FrameRecord* frame);    // null: 0
  ViewRecord* (*view)(FrameRecord* frame);
  ItemStore* (*itemStore)(FrameRecord* frame);     // null: the frame has no items
  // 1 when the item's box (or form control) is shown; null: every item is.
  int32_t (*isItemShown)(FrameRecord* frame, ArenaHandle item);
  // The item of parent's store that holds child's frame element; 0 for none.
  ArenaHandle (*ownerItem)(FrameRecord* parent, FrameRecord* child);
  // The alternative focus mode: its flag, the focused node and the list root whose children are its
  // candidates, and whether a candidate's image is loaded enough to draw (null: never in that mode).
  int32_t (*alternativeMode)(FrameRecord* frame);
  ArenaHandle (*alternativeFocus)(FrameRecord* frame);
  ArenaHandle (*alternativeRoot)(FrameRecord* frame);
  int32_t (*isTreeItemLoaded)(FrameRecord* frame, ArenaHandle node);
  // ---- The browser ----
  uint32_t (*navigationFlags)(BrowserInstance* browser);  // FOCUS_NAV_*; null: the item store's
  void (*wake)(BrowserInstance* browser);
  // ---- Focus and scrolling ----
  int32_t (*setFocus)(WindowRecord* window, FrameRecord* frame, intptr_t item, int32_t dx, int32_t dy, int32_t flags);
  int32_t (*getFocusNeighbours)(WindowRecord* window, FocusNeighbours* record, ArenaHandle item, int32_t dx, int32_t dy);
  int32_t (*scrollRectIntoView)(FrameRecord* outer, FrameRecord* inner, const Rect* rect, int32_t* dx, int32_t* dy);
  void (*scrollChained)(WindowRecord* window, FrameRecord* frame, int32_t dx, int32_t dy);
  int32_t (*scrollBy)(FrameRecord* frame, int32_t dx, int32_t dy);
  // Null: the amounts are kept.
  int32_t (*adjustScroll)(FrameRecord* frame, int32_t viewX, int32_t* dx, int32_t viewY, int32_t* dy, Rect* region);
  // Null: the whole client rectangle, 1.
  int32_t (*visibleClientRect)(FrameRecord* frame, Rect* out);
  int32_t (*frameBoxRect)(FrameRecord* frame, Rect* out);    // null: 0
  int32_t (*mapRectToParent)(FrameRecord* frame, Rect* rect);  // null: 0
  // ---- The view host ----
  // Starts (box) or ends (0) the host's editing of a text-entry control box.
  void (*editControl)(FrameRecord* frame, intptr_t box);
  // The form-control box of an element item and its control's kind and flags; 0 without one.
  intptr_t (*controlBox)(FrameRecord* frame, ArenaHandle item, int32_t* kind, uint32_t* flags);
  // Fills a rectangle of the frame's client area on the screen (begin painting, open a target,
  // fill, close).
  void (*fillClientRect)(FrameRecord* frame, const Rect* rect, uint32_t colour);
};

void Nav_SetFocusHostOps(const FocusHostOps* ops);
const FocusHostOps* Nav_GetFocusHostOps();
