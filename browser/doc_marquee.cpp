// Marquees of a document (doc_marquee.h).
#include "browser/doc_marquee.h"

#include <algorithm>

#include "browser/browser.h"
#include "browser/doc_blink.h"
#include "browser/doc_timers.h"
#include "browser/frame_services.h"
#include "browser/frame_events.h"
#include "graphics/frame_view.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/format_writers.h"
#include "layout/layout_services.h"
#include "markup/items/item_geometry.h"
#include "style/style_vocab.h"

namespace {

// Steps of the marquee speeds (ms) and the scroll amount (px).
constexpr int32_t MARQUEE_DELAY_FAST = 50;
// A speed keyword other than fast or slow gets this delay in ReadLayout, so an unset speed is also
// stepped.
constexpr int32_t MARQUEE_DELAY_NORMAL = 85;
constexpr int32_t MARQUEE_DELAY_SLOW = 150;
constexpr int32_t MARQUEE_AMOUNT = 6;

// The result points into the store's tree. The code below keeps handles across steps that make or
// free nodes and resolves them again afterwards, rather than carrying such a pointer over.
TreeNode* Node(DocItemStore* store, ArenaHandle h) { return Tree_GetNode(&store->tree, h); }
MarqueeRecord* Rec(DocItemStore* store, ArenaHandle h) {
  return static_cast<MarqueeRecord*>(Tree_GetPayload(&store->tree, h));
}
// 0 until the store's tree is ready. Callers take 0 as "no marquees" and return before they touch
// a node.
ArenaHandle List(const DocItemStore* store) { return store->treeReady != 0 ? store->lists[ITEM_LIST_MARQUEES] : 0; }

// A code that is none of the four directions counts as horizontal here and as decreasing in
// Decreasing, so it moves like MARQUEE_RTL.
bool Horizontal(int32_t direction) { return direction != MARQUEE_UP && direction != MARQUEE_DOWN; }
// True when the offset shrinks with each step: such a run goes from its end offset down to its
// start offset, the others from start up to end.
bool Decreasing(int32_t direction) { return direction != MARQUEE_LTR && direction != MARQUEE_DOWN; }
// Turning keeps the axis, so the offset in use (x or y) stays the same one after an alternate
// marquee turns. The default case pairs with Decreasing: what is not ltr, up or down turns to ltr.
int32_t Turned(int32_t direction) {
  switch (direction) {
    case MARQUEE_LTR: return MARQUEE_RTL;
    case MARQUEE_UP: return MARQUEE_DOWN;
    case MARQUEE_DOWN: return MARQUEE_UP;
    default: return MARQUEE_LTR;
  }
}

// A store without a frame counts as suspended. A frame without a window does not.
bool Suspended(const DocItemStore* store) {
  const FrameRecord* frame = store->frame;
  return frame == nullptr || (frame->window != nullptr && (frame->window->flags & WINDOW_SUSPENDED) != 0);
}

// Layout's marquee boxes.
ScrollBox* MarqueeBox(DocItemStore* store, ArenaHandle node, LayoutContext** context) {
  // The node's box, or null when there is no frame, no finished layout tree, no node or a box of
  // another kind. The context is written on success alone, so callers must test the result before
  // they use it.
  FrameRecord* frame = store->frame;
  if (frame == nullptr || !frame->view.layout.treeReady || node == 0) return nullptr;
  LayoutContext* c = &frame->view.layout;
  const ArenaHandle box = Bfmt_ScrollBoxOf(c, node);
  if (box == 0 || !Box_IsKind(c, box, BOX_MARQUEE)) return nullptr;
  *context = c;
  return Box_As<ScrollBox>(c, box);
}

int32_t ReadLayout(DocItemStore* store, ArenaHandle node, MarqueeLayout* out) {
  LayoutContext* c = nullptr;
  // On failure the output is left as it was. Sub_ScrollMarquee relies on the return value to tell
  // a real offset from its zeroed one.
  const ScrollBox* s = MarqueeBox(store, node, &c);
  if (s == nullptr) return 0;
  out->width = s->viewWidth;
  out->height = s->viewHeight;
  out->contentWidth = s->contentWidth;
  out->contentHeight = s->contentHeight;
  out->loops = s->marqueePlayCount;
  out->amount = MARQUEE_AMOUNT;
  // Keywords become milliseconds here: fast 50, slow 150, anything else 85.
  out->delay = s->marqueeSpeed == CSS_KW_FAST   ? MARQUEE_DELAY_FAST
               : s->marqueeSpeed == CSS_KW_SLOW ? MARQUEE_DELAY_SLOW
                                                : MARQUEE_DELAY_NORMAL;
  out->behaviour = s->marqueeStyle;
  // A box without a direction moves as rtl, so later code never sees a direction of 0 from here.
  out->direction = s->marqueeDirection != 0 ? s->marqueeDirection : MARQUEE_RTL;
  // Scroll position and content offset have opposite signs: a box scrolled to 40 shows its content
  // at x = -40. PlaceContent applies the same negation the other way.
  out->x = -s->scrollX;
  out->y = -s->scrollY;
  return 1;
}

// Takes a rectangle in document coordinates and shifts it by the view's scroll position. With the
// view scrolled to x = 120, a rectangle at x = 500 is invalidated at 380. Empty rectangles are
// dropped.
void InvalidateDocRect(FrameRecord* frame, const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  const Rect shown{r.x - frame->view.scrollX, r.y - frame->view.scrollY, r.width, r.height};
  Gfx_FrameInvalidateRect(frame, &shown);
}

void PlaceContent(DocItemStore* store, ArenaHandle node, int32_t x, int32_t y) {
  LayoutContext* c = nullptr;
  ScrollBox* s = MarqueeBox(store, node, &c);
  if (s == nullptr) return;
  // An unchanged offset asks for no repaint, so calling this again with the same place costs
  // nothing on screen.
  if (s->scrollX == -x && s->scrollY == -y) return;
  s->scrollX = -x;
  s->scrollY = -y;
  // The element's box shows the content anew (the scroll box itself has no rectangle of its own).
  Rect r{};
  FrameRecord* frame = store->frame;
  // The scroll position is already stored at this point. An element without a rectangle, or with
  // an empty one, just skips the repaint.
  if (Box_GetElementRect(frame, reinterpret_cast<void*>(static_cast<uintptr_t>(node)), &r) && r.width > 0 &&
      r.height > 0) {
    const Rect shown{r.x - frame->view.scrollX, r.y - frame->view.scrollY, r.width, r.height};
    Gfx_FrameInvalidateRect(frame, &shown);
  }
}

const MarqueeLayoutOps kLayoutOps = {.read = ReadLayout, .place = PlaceContent};
const MarqueeLayoutOps* g_ops = &kLayoutOps;


}  // namespace

// The table is kept by pointer and not copied, so it must outlive its use. It is shared by all
// stores.
void Sub_SetMarqueeLayoutOps(const MarqueeLayoutOps* ops) { g_ops = ops != nullptr ? ops : &kLayoutOps; }

// Yields the smaller offset in start and the larger in end for whichever direction; Decreasing
// decides at which of them a run begins. For non-negative sizes start never exceeds end, and
// Sub_StepMarquee's end tests depend on that order.
void Sub_MarqueeEnds(const MarqueeLayout& l, int32_t* start, int32_t* end) {
  const bool horizontal = Horizontal(l.direction);
  const int32_t w = horizontal ? l.width : l.height;
  const int32_t cw = horizontal ? l.contentWidth : l.contentHeight;
  // Take a box of 200 and content of 50. The default case runs over -50..200, from fully hidden on
  // one side to fully hidden on the other. Slide gives 0..200 when decreasing and -50..150
  // otherwise, so it comes to rest inside the box. Alternate gives 0..150.
  switch (l.behaviour) {
    case MARQUEE_SLIDE:
      // Content wider than the box slides on until its far edge shows: box 200 and content 300
      // give a start of -100 instead of 0.
      if (Decreasing(l.direction)) {
        *start = std::min(w - cw, 0);
        *end = w;
      } else {
        *start = -cw;
        *end = std::max(w - cw, 0);
      }
      break;
    // The ends do not depend on the sign of the direction, so they still hold after the marquee
    // has turned. Content of 300 in a box of 200 swings over -100..0, and content that just fits
    // gives 0..0.
    case MARQUEE_ALTERNATE:
      *start = std::min(w - cw, 0);
      *end = std::max(w - cw, 0);
      break;
    // Starts flush with the box edge and leaves on the far side. Content larger than the box gives
    // 0..0 and stays in place.
    case MARQUEE_FIT_191:
      *start = 0;
      *end = cw > w ? 0 : w;
      break;
    // As the case before, but the content stops while still fully inside: 0..150 for a box of 200
    // and content of 50.
    case MARQUEE_FIT_192:
      *start = 0;
      *end = std::max(w - cw, 0);
      break;
    default:
      *start = -cw;
      *end = w;
      break;
  }
}

// Checks for an unready tree and handle 0 and nothing else; any other handle must name a record of
// this store. The Frm_ functions that are given a handle therefore look it up in the list first.
MarqueeRecord* Sub_MarqueeRecord(DocItemStore* store, ArenaHandle record) {
  return store->treeReady != 0 && record != 0 ? Rec(store, record) : nullptr;
}

// Dead records are found too, which lets Sub_GetMarquee bring one back instead of making a second
// record for the same node.
ArenaHandle Sub_FindMarquee(DocItemStore* store, ArenaHandle node) {
  const ArenaHandle list = List(store);
  if (list == 0) return 0;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0; h = Node(store, h)->nextSibling)
    if (Rec(store, h)->node == node) return h;
  return 0;
}

ArenaHandle Sub_GetMarquee(DocItemStore* store, ArenaHandle node) {
  ArenaHandle h = Sub_FindMarquee(store, node);
  if (h != 0) {
    // Reviving keeps the old timer with its offsets and loops left. Its items were dropped when it
    // died and are collected again on demand.
    Rec(store, h)->flags &= ~MARQUEE_DEAD;
    return h;
  }
  const ArenaHandle list = List(store);
  if (list == 0) return 0;
  // The timer is made before the record so that a record never stands in the list without one. If
  // the record cannot be made, the timer is freed again and the caller gets 0.
  const ArenaHandle timer = Sub_NewTimer(store, DOC_TIMER_MARQUEE);
  if (timer == 0) return 0;
  h = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(MarqueeRecord)));
  if (h == 0) {
    Tree_FreeSubtree(&store->tree, timer);
    return 0;
  }
  *Rec(store, h) = MarqueeRecord{node, timer, 0};
  Tree_InsertBefore(&store->tree, list, 0, h);
  // The link back from timer to record: Sub_StepMarquee is handed the timer alone and finds its
  // marquee through this field.
  Sub_GetTimer(store, timer)->element = static_cast<intptr_t>(h);
  return h;
}

// The record stays in the list, marked dead, and keeps its timer, so handles to it still resolve.
// Sub_ForgetElement is what frees both.
void Sub_RemoveMarquee(DocItemStore* store, ArenaHandle record) {
  MarqueeRecord* r = Sub_MarqueeRecord(store, record);
  if (r == nullptr) return;
  r->flags |= MARQUEE_DEAD;
  // Copied out first, because the record pointer is not used again once items have been freed.
  const ArenaHandle timer = r->timer;
  Sub_ClearMarqueeItems(store, record);
  Sub_DisarmTimer(store, timer);
}

namespace {

// The four format kinds from FMT_MARQUEE on are all marquees, so their values must stay
// consecutive.
bool NestedMarqueeKind(int32_t kind) { return kind >= FMT_MARQUEE && kind < FMT_MARQUEE + 4; }

// A node laid out outside the marquee's own block: a nested marquee or a positioned block.
bool OwnBlockElsewhere(int32_t kind) { return NestedMarqueeKind(kind) || kind == FMT_BLOCK_POSITIONED; }

}  // namespace

// The answer 1 also covers a dead record, items already there and a layout that is not ready. In
// the last case the collected flag stays clear, so a later call tries again; 0 means memory ran
// out.
int32_t Sub_CollectMarqueeItems(DocItemStore* store, ArenaHandle record) {
  MarqueeRecord* r = Sub_MarqueeRecord(store, record);
  if (r == nullptr || (r->flags & (MARQUEE_DEAD | MARQUEE_ITEMS_COLLECTED))) return 1;
  FrameRecord* frame = store->frame;
  if (frame == nullptr || !frame->view.layout.treeReady) return 1;
  LayoutContext* c = &frame->view.layout;
  Tree* nodes = Box_TreeOf(c);
  const ArenaHandle top = r->node;
  if (!Box_IsKind(c, top, BOX_ELEMENT)) return 1;
  // Depth first below the element; a remembered node's subtree is its own block's business.
  ArenaHandle n = Tree_GetNode(nodes, top)->firstChild;
  while (n != 0) {
    bool descend = true;
    if (Box_IsKind(c, n, BOX_ELEMENT) && OwnBlockElsewhere(Box_GetFormatKind(c, n))) {
      const ArenaHandle item = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(MarqueeItem)));
      if (item == 0) {
        // A partial set is thrown away, so the children are either complete or absent.
        Sub_ClearMarqueeItems(store, record);
        return 0;
      }
      static_cast<MarqueeItem*>(Tree_GetPayload(&store->tree, item))->node = n;
      Tree_InsertBefore(&store->tree, record, 0, item);
      descend = false;
    }
    const TreeNode* links = Tree_GetNode(nodes, n);
    // An element with a child P and a sibling B is walked as element, P, B. If the element itself
    // is recorded, the walk goes straight to B.
    if (descend && links->firstChild != 0) {
      n = links->firstChild;
      continue;
    }
    while (n != top && Tree_GetNode(nodes, n)->nextSibling == 0) n = Tree_GetNode(nodes, n)->parent;
    // The climb above stops at a node with a sibling or at the marquee element itself, and
    // reaching that element ends the walk. Its own siblings are thus never visited.
    n = n == top ? 0 : Tree_GetNode(nodes, n)->nextSibling;
  }
  // Set after a complete walk, even one that found nothing, so a marquee without items is not
  // walked again at each step.
  Rec(store, record)->flags |= MARQUEE_ITEMS_COLLECTED;
  return 1;
}

void Sub_ClearMarqueeItems(DocItemStore* store, ArenaHandle record) {
  if (Sub_MarqueeRecord(store, record) == nullptr) return;
  while (const ArenaHandle item = Node(store, record)->firstChild) Tree_FreeSubtree(&store->tree, item);
  // Cleared even when there were no items, so the next need walks the layout tree afresh.
  Rec(store, record)->flags &= ~MARQUEE_ITEMS_COLLECTED;
}

// Needed because items hold layout nodes and the collected flag would otherwise keep an outdated
// set. Running timers and offsets are untouched.
void Sub_ResetMarqueeItems(DocItemStore* store) {
  const ArenaHandle list = List(store);
  if (list == 0) return;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0; h = Node(store, h)->nextSibling)
    Sub_ClearMarqueeItems(store, h);
}

void Sub_ScrollMarquee(DocItemStore* store, ArenaHandle record, int32_t x, int32_t y) {
  if (Sub_MarqueeRecord(store, record) == nullptr) return;
  // Out of memory the items stay uncollected; the content moves all the same.
  Sub_CollectMarqueeItems(store, record);
  const ArenaHandle node = Rec(store, record)->node;
  MarqueeLayout before{};
  // Read before placing, as placing overwrites the offsets that the shift is computed from.
  const bool known = g_ops->read(store, node, &before) != 0;
  // The content offset is the marquee box's scroll position, which moves what is laid out in the
  // marquee's own flow (nested marquees too); the positioned blocks among the collected items are
  // laid out in blocks of their own and are shifted by the same distance.
  g_ops->place(store, node, x, y);
  FrameRecord* frame = store->frame;
  // Items move by the difference and not to an absolute place: from x = -6 to x = -12 each
  // positioned block shifts by -6.
  const int32_t dx = x - before.x, dy = y - before.y;
  // Without a known old offset the difference would be measured from 0 and would displace the
  // blocks, so they are left alone.
  if (!known || (dx == 0 && dy == 0) || frame == nullptr || !frame->view.layout.treeReady) return;
  if (ItemStore* items = Frm_EventStore(frame)) Node_RefreshPendingItems(items);
  LayoutContext* c = &frame->view.layout;
  bool moved = false;
  for (ArenaHandle h = Node(store, record)->firstChild; h != 0; h = Node(store, h)->nextSibling) {
    const ArenaHandle item = static_cast<MarqueeItem*>(Tree_GetPayload(&store->tree, h))->node;
    // A nested marquee lies in the content's flow and moves with it already.
    if (NestedMarqueeKind(Box_GetFormatKind(c, item))) continue;
    void* element = reinterpret_cast<void*>(static_cast<uintptr_t>(item));
    Rect old{};
    // The old rectangle has to be fetched before the move, or the place the item leaves would not
    // be repainted.
    const bool shown = Box_GetElementRect(frame, element, &old) != 0;
    if (!Lay_MoveItem(c, item, dx, dy)) continue;
    moved = true;
    // The item shows anew at both places.
    Rect now{};
    if (shown) InvalidateDocRect(frame, old);
    if (Box_GetElementRect(frame, element, &now)) InvalidateDocRect(frame, now);
  }
  // The items' rectangles follow at the next question.
  if (ItemStore* items = moved ? Frm_EventStore(frame) : nullptr) items->flags |= ITEM_STORE_RECTS_STALE;
}

// Has to run while the node is being freed, so that no record, timer or item goes on naming it. A
// null store or a tree that is not ready is accepted.
void Sub_ForgetElement(DocItemStore* store, ArenaHandle node) {
  if (store == nullptr || store->treeReady == 0 || node == 0) return;
  Sub_ForgetBlinkElement(store, node);
  const ArenaHandle list = List(store);
  if (list == 0) return;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0;) {
    // The next handle is read first because the record may be freed in this round.
    const ArenaHandle next = Node(store, h)->nextSibling;
    MarqueeRecord* r = Rec(store, h);
    // Freeing the record takes its items along as its children, but the timer is a separate node
    // and is freed by hand. The walk goes on afterwards, since an outer marquee may list this same
    // node as an item.
    if (r->node == node) {
      const ArenaHandle timer = r->timer;
      Tree_FreeSubtree(&store->tree, h);
      if (timer != 0) Tree_FreeSubtree(&store->tree, timer);
    } else {
      for (ArenaHandle item = Node(store, h)->firstChild; item != 0;) {
        const ArenaHandle following = Node(store, item)->nextSibling;
        if (static_cast<MarqueeItem*>(Tree_GetPayload(&store->tree, item))->node == node)
          Tree_FreeSubtree(&store->tree, item);
        item = following;
      }
    }
    h = next;
  }
}

void Sub_UpdateMarquee(DocItemStore* store, ArenaHandle record, int32_t mode) {
  MarqueeRecord* r = Sub_MarqueeRecord(store, record);
  if (r == nullptr || (r->flags & MARQUEE_DEAD)) return;
  MarqueeLayout l{};
  // No marquee box means no change at all: neither offset nor timer is touched.
  if (!g_ops->read(store, r->node, &l)) return;
  const ArenaHandle timer = r->timer;
  // A marquee that does not move, or whose window is suspended, shows its content at 0, 0. This
  // comes before the stopped test, so it applies in a stopped store as well.
  if (l.loops == 0 || Suspended(store)) {
    Sub_ScrollMarquee(store, record, 0, 0);
    Sub_DisarmTimer(store, timer);
    return;
  }
  if (store->flags & ITEM_STORE_MARQUEES_STOPPED) return;
  DocTimer* t = Sub_GetTimer(store, timer);
  const bool running = (t->flags & DOC_TIMER_ARMED) != 0;
  // A run whose loops are done stays at its final place unless it is started anew (mode 0).
  if ((mode == 1 || mode == 2) && !running && t->loopsLeft == 0) return;
  // A waiting record ignores the other modes. Mode 2 clears the flag and goes on to start it.
  if (Rec(store, record)->flags & MARQUEE_WAIT_VISIBLE) {
    if (mode != 2) return;
    Rec(store, record)->flags &= ~MARQUEE_WAIT_VISIBLE;
  } else if (mode == 1 && running) {
    return;
  }
  // An armed timer means the run goes on from where it is, even in mode 0; mode 3 keeps the stored
  // offsets in either case.
  if (mode != 3 && !running) {
    // The run starts from its beginning.
    int32_t a = 0, b = 0;
    Sub_MarqueeEnds(l, &a, &b);
    t->startOffset = a;
    t->endOffset = b;
    t->loopsLeft = l.loops;
    t->direction = l.direction;
    const bool decreasing = Decreasing(l.direction);
    int32_t at = decreasing ? b : a;
    // An alternate run begins one step outside its range so that its first step lands on the edge.
    // With ends 0..150 and an amount of 6, rtl starts at 156 and steps to 150; ltr starts at -6
    // and steps to 0.
    if (l.behaviour == MARQUEE_ALTERNATE) at += decreasing ? l.amount : -l.amount;
    t->x = Horizontal(l.direction) ? at : 0;
    t->y = Horizontal(l.direction) ? 0 : at;
    Sub_ScrollMarquee(store, record, t->x, t->y);
    // Fetched again because scrolling may have collected items, which makes nodes in the same
    // tree.
    t = Sub_GetTimer(store, timer);
  }
  if ((t->flags & DOC_TIMER_ARMED) == 0) Sub_ArmTimer(store, timer, l.delay);
}

void Sub_StartMarquees(DocItemStore* store, int32_t mode) {
  const ArenaHandle list = List(store);
  if (list == 0) return;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0;) {
    const ArenaHandle next = Node(store, h)->nextSibling;
    // Out of memory ends the whole pass, and the marquees further on are not started by it.
    if (!Sub_CollectMarqueeItems(store, h)) return;
    Sub_UpdateMarquee(store, h, mode);
    for (ArenaHandle item = Node(store, h)->firstChild; item != 0; item = Node(store, item)->nextSibling) {
      const ArenaHandle inner = static_cast<MarqueeItem*>(Tree_GetPayload(&store->tree, item))->node;
      FrameRecord* frame = store->frame;
      // Nested marquees are updated along with the outer one. One without a record gives handle 0,
      // which Sub_UpdateMarquee ignores, and one already running is left alone when the list
      // reaches it in mode 1.
      if (frame != nullptr && NestedMarqueeKind(Box_GetFormatKind(&frame->view.layout, inner)))
        Sub_UpdateMarquee(store, Sub_FindMarquee(store, inner), mode);
    }
    h = next;
  }
}

// Moves the content by one amount and arms the timer again on the last line, so an early return
// schedules no further step.
void Sub_StepMarquee(DocItemStore* store, ArenaHandle timer) {
  DocTimer* t = Sub_GetTimer(store, timer);
  const ArenaHandle record = static_cast<ArenaHandle>(t->element);
  MarqueeRecord* r = Sub_MarqueeRecord(store, record);
  if (r == nullptr || (r->flags & MARQUEE_DEAD) || (store->flags & ITEM_STORE_MARQUEES_STOPPED) || t->loopsLeft == 0)
    return;
  const ArenaHandle node = r->node;
  MarqueeLayout l{};
  if (!g_ops->read(store, node, &l)) return;
  // The direction comes from the timer, not from the layout: an alternate marquee turns the
  // timer's copy while the style's stays as it was.
  const bool horizontal = Horizontal(t->direction);
  int32_t& at = horizontal ? t->x : t->y;
  const int32_t a = t->startOffset, b = t->endOffset;
  if (Suspended(store)) {
    at = b;
    Sub_ScrollMarquee(store, record, t->x, t->y);
    return;
  }
  bool ended;
  if (Decreasing(t->direction)) {
    // Tested before moving, so the content rests at its end for one delay before the loop is
    // counted. From 200 toward -50 by 6, step 41 reaches -46, step 42 is held at -50, and step 43
    // sees the end.
    ended = at <= a;
    // The 64-bit sum cannot overflow, and the bound keeps the result within the run, so it fits 32
    // bits again.
    at = static_cast<int32_t>(std::max<int64_t>(int64_t{at} - l.amount, a));
  } else {
    ended = at >= b;
    at = static_cast<int32_t>(std::min<int64_t>(int64_t{at} + l.amount, b));
  }
  if (ended) {
    // A negative count is endless and is never lowered.
    if (t->loopsLeft > 0) t->loopsLeft -= 1;
    if (t->loopsLeft == 0) {
      at = Decreasing(t->direction) ? a : b;
    } else {
      // After the turn the new run begins at the end just reached, so an alternate marquee does
      // not jump; the others go back to the opposite end.
      if (l.behaviour == MARQUEE_ALTERNATE) t->direction = Turned(t->direction);
      at = Decreasing(t->direction) ? b : a;
    }
  }
  // Copied out because scrolling may make nodes, after which neither t nor the reference into it
  // is used.
  const int32_t x = t->x, y = t->y, loops = t->loopsLeft;
  Sub_ScrollMarquee(store, record, x, y);
  if (loops != 0) Sub_ArmTimer(store, timer, l.delay);
}

uint32_t Frm_MarqueeRecord(FrameRecord* frame, ArenaHandle node) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (store == nullptr || List(store) == 0) return 0;
  return Sub_GetMarquee(store, node);
}

void Frm_UpdateMarqueeRecord(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  const ArenaHandle list = store != nullptr && record != 0 ? List(store) : 0;
  if (list == 0) return;
  // Walking the list proves that the handle is a record here before it is resolved. A handle that
  // is not found is dropped silently.
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0; h = Node(store, h)->nextSibling) {
    if (h != record) continue;
    Sub_UpdateMarquee(store, record, 0);
    return;
  }
}

void Sub_MarqueeLaidOut(DocItemStore* store, ArenaHandle record) {
  MarqueeRecord* r = Sub_MarqueeRecord(store, record);
  if (r == nullptr || (r->flags & MARQUEE_DEAD)) return;
  const ArenaHandle node = r->node, timer = r->timer;
  DocTimer* t = Sub_GetTimer(store, timer);
  const bool running = (t->flags & DOC_TIMER_ARMED) != 0;
  // Idle with loops left means the run has not begun, or was halted early, so it starts from its
  // beginning.
  if (!running && t->loopsLeft != 0) {
    Sub_UpdateMarquee(store, record, 0);
    return;
  }
  MarqueeLayout l{};
  if (!g_ops->read(store, node, &l)) return;
  if (running) {
    int32_t a = 0, b = 0;
    // The ends follow the new sizes while direction and loops left are kept. If the box shrinks
    // from 200 to 120 with content of 50, the range becomes -50..120 and an offset of 200 is
    // pulled back to 120.
    Sub_MarqueeEnds(l, &a, &b);
    t->startOffset = a;
    t->endOffset = b;
    int32_t& at = Horizontal(t->direction) ? t->x : t->y;
    at = std::clamp(at, std::min(a, b), std::max(a, b));
  }
  const int32_t x = t->x, y = t->y;
  // A finished marquee also gets here, with its stored offsets unchanged, which returns it to its
  // final place.
  Sub_ScrollMarquee(store, record, x, y);
}

void Frm_MarqueeLaidOut(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  const ArenaHandle list = store != nullptr && record != 0 ? List(store) : 0;
  if (list == 0) return;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0; h = Node(store, h)->nextSibling) {
    if (h != record) continue;
    Sub_MarqueeLaidOut(store, record);
    return;
  }
}

void Frm_StartMarquees(FrameRecord* frame) {
  // Mode 1 makes repeated calls harmless to running and finished marquees.
  if (frame != nullptr && frame->itemStore != nullptr) Sub_StartMarquees(frame->itemStore, 1);
}
