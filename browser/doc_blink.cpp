// Blinking text of a document (doc_blink.h).
#include "browser/doc_blink.h"

#include "browser/browser.h"
#include "browser/doc_timers.h"
#include "browser/frame_services.h"
#include "foundation/port/port_ticks.h"
#include "graphics/frame_view.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/restyle/style_apply.h"

namespace {

// Keeps a list of blinking elements inside a document's item store and flips one store-wide phase
// bit on a timer. Frm_EnsureBlink finds or makes an element's record and restarts blinking, which
// arms the timer. Sub_StepBlink then turns the phase, refreshes the rectangles, invalidates the
// records in view and arms the timer for the next turn. The list, the timer and the phase belong
// to the store, while these settings are shared by all stores.
BlinkSettings g_settings;

TreeNode* Node(DocItemStore* store, ArenaHandle h) { return Tree_GetNode(&store->tree, h); }
BlinkRecord* Rec(DocItemStore* store, ArenaHandle h) {
  return static_cast<BlinkRecord*>(Tree_GetPayload(&store->tree, h));
}

// Gives 0 until the store's tree is ready, which callers treat as having no records.
ArenaHandle List(const DocItemStore* store) { return store->treeReady != 0 ? store->lists[ITEM_LIST_BLINKS] : 0; }

template <typename Fn>
void ForEachRecord(DocItemStore* store, Fn&& visit) {
  const ArenaHandle list = List(store);
  if (list == 0) return;
  for (ArenaHandle h = Node(store, list)->firstChild; h != 0;) {
    // Read before the visit, so the loop can go on even if the visitor frees the record it was
    // given.
    const ArenaHandle next = Node(store, h)->nextSibling;
    visit(h);
    h = next;
  }
}

bool Empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// A store without a frame counts as suspended; a frame without a window does not.
bool Suspended(const DocItemStore* store) {
  const FrameRecord* frame = store->frame;
  return frame == nullptr || (frame->window != nullptr && (frame->window->flags & WINDOW_SUSPENDED) != 0);
}

LayoutContext* Layout(DocItemStore* store) { return store->frame != nullptr ? &store->frame->view.layout : nullptr; }

// The frame's visible area in document coordinates.
Rect VisibleArea(DocItemStore* store) {
  FrameRecord* frame = store->frame;
  int32_t width = 0, height = 0;
  View_GetClientSize(&frame->view, &width, &height);
  return {frame->view.scrollX, frame->view.scrollY, width, height};
}

ArenaHandle Timer(DocItemStore* store) {
  const ArenaHandle timer = Sub_FindTimerOfKind(store, DOC_TIMER_BLINK);
  return timer != 0 ? timer : Sub_NewBlinkTimer(store);
}

}  // namespace

// Hands out the live settings: a changed on or off time takes effect the next time the timer is
// armed, not on a wait already running.
BlinkSettings* Sub_BlinkSettings() { return &g_settings; }

BlinkRecord* Sub_BlinkRecord(DocItemStore* store, ArenaHandle record) {
  return store->treeReady != 0 && record != 0 ? Rec(store, record) : nullptr;
}

// Dead records match too, which lets Sub_GetBlinkElement revive one instead of adding a second for
// the same node.
ArenaHandle Sub_FindBlinkElement(DocItemStore* store, ArenaHandle node) {
  ArenaHandle found = 0;
  ForEachRecord(store, [&](ArenaHandle h) {
    if (found == 0 && Rec(store, h)->node == node) found = h;
  });
  return found;
}

// Does not look for an existing record; Sub_GetBlinkElement does that first. With a duration the
// record starts stopped, so that Sub_RestartBlinking gives it its stop tick.
ArenaHandle Sub_AddBlinkElement(DocItemStore* store, ArenaHandle node) {
  const ArenaHandle list = List(store);
  if (list == 0) return 0;
  const ArenaHandle h = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(BlinkRecord)));
  if (h == 0) return 0;
  *Rec(store, h) = BlinkRecord{node, Rect{}, g_settings.duration != -1 ? BLINK_STOPPED : 0, 0};
  Tree_InsertBefore(&store->tree, list, 0, h);
  return h;
}

ArenaHandle Sub_GetBlinkElement(DocItemStore* store, ArenaHandle node) {
  ArenaHandle h = Sub_FindBlinkElement(store, node);
  if (h == 0) return Sub_AddBlinkElement(store, node);
  // Only the dead bit is cleared. The rectangle stays empty until the next Sub_UpdateBlinkRects.
  Rec(store, h)->flags &= ~BLINK_DEAD;
  return h;
}

// The record stays in the list, where updates, restarts and turns skip it until
// Sub_GetBlinkElement revives it.
void Sub_DropBlinkElement(DocItemStore* store, ArenaHandle node) {
  const ArenaHandle h = Sub_FindBlinkElement(store, node);
  if (h == 0) return;
  Rec(store, h)->flags |= BLINK_DEAD;
  Rec(store, h)->rect = Rect{};
}

void Sub_ForgetBlinkElement(DocItemStore* store, ArenaHandle node) {
  const ArenaHandle h = Sub_FindBlinkElement(store, node);
  if (h != 0) Tree_FreeSubtree(&store->tree, h);
}

namespace {

// The element's rectangle in document coordinates: its principal box's, or for an inline element
// (whose start sits in its block's content) the nearest enclosing box that has one.
bool ElementRect(FrameRecord* frame, ArenaHandle node, Rect* out) {
  *out = Rect{};
  if (Box_GetElementRect(frame, reinterpret_cast<void*>(static_cast<uintptr_t>(node)), out)) return true;
  LayoutContext* c = &frame->view.layout;
  if (!c->treeReady) return false;
  for (ArenaHandle box = Box_GetElementBox(c, node); box != 0; box = Box_ParentOf(c, box)) {
    if (Box_GetDocRect(c, box, out) && out->width > 0 && out->height > 0) return true;
  }
  return false;
}

}  // namespace

void Sub_UpdateBlinkRects(DocItemStore* store) {
  FrameRecord* frame = store->frame;
  ForEachRecord(store, [&](ArenaHandle h) {
    BlinkRecord* r = Rec(store, h);
    if (r->flags & BLINK_DEAD) return;
    Rect rect{};
    // A failed search can leave a zero-sized box's rectangle behind, so it is reset to empty.
    if (frame == nullptr || !ElementRect(frame, r->node, &rect)) rect = Rect{};
    Rec(store, h)->rect = rect;
  });
}

// Tests the stored rectangles without refreshing them, so they must be current when a rectangle is
// passed. With null, even live records whose rectangle is still empty count as found.
void Sub_RestartBlinking(DocItemStore* store, const Rect* rect) {
  if (List(store) == 0) return;
  bool found = false;
  const uint32_t now = Port_GetTicks();
  ForEachRecord(store, [&](ArenaHandle h) {
    BlinkRecord* r = Rec(store, h);
    if (r->flags & BLINK_DEAD) return;
    if (rect != nullptr && (Empty(r->rect) || !Gfx_RectIntersect(&r->rect, rect, nullptr))) return;
    found = true;
    // Only stopped records get a new stop tick; a running one keeps its own, so repeated calls do
    // not prolong it.
    if (g_settings.duration != -1 && (r->flags & BLINK_STOPPED)) {
      r->flags &= ~BLINK_STOPPED;
      r->stopTick = now + static_cast<uint32_t>(g_settings.duration);
      if (LayoutContext* c = Layout(store)) Sty_MarkSubtree(c, r->node, 0);
    }
  });
  const ArenaHandle timer = Timer(store);
  if (timer == 0) return;
  const DocTimer* t = Sub_GetTimer(store, timer);
  // A timer already armed is left alone, so repeated calls do not put off the next turn.
  if (found && (t->flags & DOC_TIMER_ARMED) == 0)
    Sub_ArmTimer(store, timer, g_settings.offTime);
  else if (!found)
    Sub_DisarmTimer(store, timer);
}

void Sub_StepBlink(DocItemStore* store, ArenaHandle timer) {
  FrameRecord* frame = store->frame;
  // A suspended window's text stays as it is. (The settings' no-blinking switch is not read: the
  // window settings set it whenever its preference is clear, which is the default.)
  if (frame == nullptr || Suspended(store)) return;
  // A clear bit means the text is showing now and this turn hides it. The hold below blocks only
  // that direction, so hidden text can still come back.
  const bool hiding = (store->flags & ITEM_STORE_BLINK_OFF) == 0;
  if (hiding && (store->flags & ITEM_STORE_BLINK_HOLD) != 0) return;
  store->flags ^= ITEM_STORE_BLINK_OFF;
  // Layout may have changed since the last turn, so the rectangles are refreshed before being
  // compared with the visible area.
  Sub_UpdateBlinkRects(store);
  const Rect visible = VisibleArea(store);
  const uint32_t now = Port_GetTicks();
  bool repainted = false;
  ForEachRecord(store, [&](ArenaHandle h) {
    BlinkRecord* r = Rec(store, h);
    if (r->flags & (BLINK_DEAD | BLINK_STOPPED)) return;
    // The signed difference survives tick wraparound: now 0x10 against stopTick 0xFFFFFFF0 gives
    // 32, so time is up. Only hiding turns test it, so an element stops while shown. With the
    // default times and a duration of 5000, hiding turns fall 750, 1750 and so on up to 4750 ms
    // after the start, and the one at 5750 stops it.
    if (g_settings.duration != -1 && hiding && static_cast<int32_t>(now - r->stopTick) >= 0) {
      // Its time is up: it shows steadily from now on.
      r->flags |= BLINK_STOPPED;
      if (LayoutContext* c = Layout(store)) Sty_MarkSubtree(c, r->node, 1);
      return;  // shown as it was: nothing to repaint
    }
    if (Empty(r->rect) || !Gfx_RectIntersect(&r->rect, &visible, nullptr)) return;
    // From document to view coordinates: a record at y 1250 with the view scrolled to 1200 is
    // invalidated at y 50.
    const Rect shown{r->rect.x - visible.x, r->rect.y - visible.y, r->rect.width, r->rect.height};
    Gfx_FrameInvalidateRect(frame, &shown);
    repainted = true;
  });
  // An off phase that showed nothing lets the timer stop until blinking restarts.
  if (!hiding && !repainted) return;
  // A hiding turn arms the timer even if it repainted nothing, so a showing turn follows and the
  // timer does not stop here with the text hidden.
  Sub_ArmTimer(store, timer, hiding ? g_settings.onTime : g_settings.offTime);
}

// Returns 1 without a usable store, since there is nothing to record; 0 means that no record could
// be made.
int32_t Frm_EnsureBlink(FrameRecord* frame, ArenaHandle node) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (store == nullptr || !Sub_StoreOpen(store)) return 1;
  if (Sub_GetBlinkElement(store, node) == 0) return 0;
  // Blinking starts (again) at once; the rectangles come with the layout.
  Sub_RestartBlinking(store, nullptr);
  return 1;
}

// Without a store the flags read as 0, so the phase counts as shown.
uint32_t Frm_ItemStoreFlags(FrameRecord* frame) {
  const DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  return store != nullptr ? static_cast<uint32_t>(store->flags) : 0;
}
