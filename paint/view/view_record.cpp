// The view record: client size and scroll bars, layout steps, painting a rectangle of a frame.
#include "paint/view/view_record.h"

#include <algorithm>
#include <cstring>

#include "graphics/frame_view.h"
#include "layout/box_tree.h"
#include "layout/driver_services.h"
#include "layout/layout_driver.h"
#include "layout/layout_services.h"
#include "layout/view_services.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/view_host.h"
#include "markup/items/item_geometry.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_dispatch.h"
#include "paint/painter/painter.h"
#include "paint/view/load_position.h"

namespace {

// Keeps a view's sizes, scroll bars, layout state and painting in step. View_Init installs the
// tables through which the layout driver reads and writes the view, View_StartLayout measures it
// and sets VIEW_LAID_OUT, View_Layout runs the passes and View_StopLayout frees the layout. The
// policy and default bits in the view's flags decide which scroll bars may show, and the shown
// bits feed back into the client size that the bar, paint and driver code read. View_Resize
// compares old and new layout sizes to choose between a cheap update and a full relayout.
const ViewFrameOps* Ops() { return View_GetFrameOps(); }

// Gives 0 when the browser calls, this call or the frame is missing, so each flag then reads as
// not set.
uint32_t FrameFlags(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  return ops != nullptr && ops->frameFlags != nullptr && frame != nullptr ? ops->frameFlags(frame) : 0;
}
WindowRecord* FrameWindow(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  return ops != nullptr && ops->frameWindow != nullptr && frame != nullptr ? ops->frameWindow(frame) : nullptr;
}
FrameRecord* TopFrame(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  WindowRecord* window = FrameWindow(frame);
  // The table needs no null test of its own here: a window was found, and FrameWindow finds one
  // only through that table.
  return window != nullptr && ops->windowTopFrame != nullptr ? ops->windowTopFrame(window) : nullptr;
}
FrameRecord* OverrideFrame(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  WindowRecord* window = FrameWindow(frame);
  return window != nullptr && ops->windowOverrideFrame != nullptr ? ops->windowOverrideFrame(window) : nullptr;
}
// The null test matters: TopFrame also gives null when it finds nothing, and a null frame would
// then count as the top one.
int32_t IsTopFrame(FrameRecord* frame) { return frame != nullptr && TopFrame(frame) == frame ? 1 : 0; }

// Only a top frame can be transparent. The value 0 stands for that, and View_Paint does no fill
// for it. The view's settings and frame must be set before this is called.
uint32_t DefaultBackground(const ViewRecord* view) {
  const bool transparent = view->settings != nullptr && (view->settings->flags & VIEW_SETTING_TRANSPARENT_TOP) != 0 &&
                           IsTopFrame(view->frame);
  return transparent ? 0u : 0xFFFFFFFFu;
}

// Policy bits come from View_SetOverflow and default bits from View_SetFrameOptions. A policy of 0
// means none was set, and only then do the defaults count.
uint32_t VPolicy(const ViewRecord* view) { return view->flags & VIEW_V_POLICY_MASK; }
uint32_t HPolicy(const ViewRecord* view) { return view->flags & VIEW_H_POLICY_MASK; }
uint32_t VDefaults(const ViewRecord* view) { return view->flags & VIEW_V_DEFAULTS; }
uint32_t HDefaults(const ViewRecord* view) { return view->flags & VIEW_H_DEFAULTS; }

// An elastic bar may come and go with the document.
bool VElastic(const ViewRecord* view) {
  // True for the automatic policy, or when neither a policy nor a default is set. A scroll or
  // hidden policy fixes the bar whatever the defaults say.
  return VPolicy(view) == VIEW_V_AUTO || (VPolicy(view) == 0 && VDefaults(view) == 0);
}
bool HElastic(const ViewRecord* view) {
  return HPolicy(view) == VIEW_H_AUTO || (HPolicy(view) == 0 && HDefaults(view) == 0);
}

void HostViewSize(ViewRecord* view, int32_t* width, int32_t* height) {
  *width = *height = 0;
  Gfx_FrameGetViewSize(view->frame, width, height);
}

// The child-frame rule of the suppressed bars.
int32_t ChildBarSuppressed(ViewRecord* view, bool vertical) {
  FrameRecord* frame = view->frame;
  // The rule applies to child frames alone, and not to one that is the window's top frame or
  // stands in as its override frame.
  if ((FrameFlags(frame) & VIEW_FRAME_CHILD) == 0 || IsTopFrame(frame) || OverrideFrame(frame) == frame) return 0;
  // Both modes stay 0 when the frame call is missing, and then nothing is suppressed.
  int32_t v = 0, h = 0;
  if (Ops() != nullptr && Ops()->scrollModes != nullptr) Ops()->scrollModes(frame, &v, &h);
  const int32_t mode = vertical ? v : h;
  return mode == 1 || mode == 2 ? 1 : 0;
}

// A keyword outside the three known ones gives 0, which is no policy, so the frame's defaults
// decide.
uint32_t MapOverflow(int32_t keyword, uint32_t autoBits, uint32_t scrollBits, uint32_t hiddenBits) {
  switch (keyword) {
    case VIEW_KEYWORD_AUTO: return autoBits;
    case VIEW_KEYWORD_SCROLL: return scrollBits;
    case VIEW_KEYWORD_HIDDEN: return hiddenBits;
    default: return 0;
  }
}

// The stored width does not depend on whether the bar is shown at the moment; a suppressed bar has
// 0.
int32_t BarWidth(ViewRecord* view) { return view != nullptr ? view->vBarWidth : 0; }
int32_t BarHeight(ViewRecord* view) { return view != nullptr ? view->hBarHeight : 0; }
// What the layout calls of its view.
const LayoutViewCalls kLayoutViewCalls = {.setBackground = View_SetBackground,
                                          .scrollBarWidth = BarWidth,
                                          .scrollBarHeight = BarHeight};

// What the layout driver calls of its view. A context that no view owns (tools, tests) keeps its
// state in the context itself, as it would with no calls installed.
static_assert(VIEW_REPORT_SIZE == LAYOUT_VIEW_SIZE_CHANGED && VIEW_LAYOUT_PENDING == LAYOUT_VIEW_RELAYOUT,
              "the driver's view flags are the view's own");
// Takes a snapshot of the view for the driver. The client sizes come from the getters, so they
// already reflect which bars are shown.
void DriverReadView(LayoutContext* context, LayoutViewState* out) {
  ViewRecord* view = context->view;
  if (view == nullptr) {
    *out = context->detachedView;
    return;
  }
  out->scrollX = view->scrollX;
  out->scrollY = view->scrollY;
  out->documentWidth = view->documentWidth;
  out->documentHeight = view->documentHeight;
  out->clientWidth = View_GetClientWidth(view);
  out->clientHeight = View_GetClientHeight(view);
  out->layoutWidth = view->layoutWidth;
  // Only these two flags are shared with the driver; the view's other bits stay out of the
  // snapshot.
  out->flags = view->flags & (LAYOUT_VIEW_SIZE_CHANGED | LAYOUT_VIEW_RELAYOUT);
  const ViewFrameOps* ops = View_GetFrameOps();
  out->windowFlags = ops != nullptr && ops->layoutWindowFlags != nullptr ? ops->layoutWindowFlags(view->frame) : 0;
  out->noLoad = ops != nullptr && ops->hasNoLoad != nullptr ? ops->hasNoLoad(view->frame) : 0;
}
// Writes back the scroll position, the document size and the two shared flags. Client and layout
// sizes are left out, because the view measures those itself.
void DriverWriteView(LayoutContext* context, const LayoutViewState* state) {
  ViewRecord* view = context->view;
  if (view == nullptr) {
    context->detachedView = *state;
    return;
  }
  view->scrollX = state->scrollX;
  view->scrollY = state->scrollY;
  view->documentWidth = state->documentWidth;
  view->documentHeight = state->documentHeight;
  constexpr uint32_t kDriverFlags = LAYOUT_VIEW_SIZE_CHANGED | LAYOUT_VIEW_RELAYOUT;
  // The two shared bits are replaced as a pair, so the driver can clear them as well as set them,
  // and the view's other bits survive.
  view->flags = (view->flags & ~kDriverFlags) | (state->flags & kDriverFlags);
}
// The force word arrives as hideAllowed: nonzero lets a bar go as well as come, 0 only lets it
// come.
void DriverUpdateVBar(LayoutContext* context, int32_t force) {
  if (context->view != nullptr) View_UpdateVerticalBar(context->view, force);
}
void DriverUpdateHBar(LayoutContext* context, int32_t force) {
  if (context->view != nullptr) View_UpdateHorizontalBar(context->view, force);
}
// A context without a view has no bars, so they are never stale.
int32_t DriverBarsStale(LayoutContext* context) {
  return context->view != nullptr ? View_ScrollbarsStale(context->view) : 0;
}
void DriverChildFrames(LayoutContext* context) {
  if (context->view != nullptr) View_UpdateChildFrames(context->view);
}
void DriverRepaint(LayoutContext* context) {
  if (context->view != nullptr) Paint_InvalidateRect(context, nullptr);
}
void DriverReportSize(LayoutContext* context) {
  if (context->view != nullptr) View_ReportContentSize(context->view);
}
// A marquee laid out again shows its content where the frame's record has it.
void DriverUpdateMarquee(LayoutContext* context, ArenaHandle box) {
  // The kind is tested before the box is read as a ScrollBox. A marquee whose record word is 0 has
  // nothing to update.
  if (context->view == nullptr || box == 0 || !Box_IsKind(context, box, BOX_MARQUEE)) return;
  const ArenaHandle record = static_cast<ArenaHandle>(Box_As<ScrollBox>(context, box)->marquee);
  if (record != 0 && Ops() != nullptr && Ops()->updateMarquee != nullptr)
    Ops()->updateMarquee(context->view->frame, record);
}
// A finished layout pass moved boxes: the rectangles of the document's items are out of date, and
// a pending target that has its box now is brought into view.
void DriverRevealPendingTarget(LayoutContext* context) {
  if (ItemStore* items = Inp_ItemStoreOf(context)) Node_RevealPendingTarget(items);
}
// A wrapper's earlier layout stands: the image boxes inside it take their items' state.
void DriverUpdateImageBoxes(LayoutContext* context, ArenaHandle wrapper) {
  if (context->view != nullptr && Ops() != nullptr && Ops()->updateImageBoxes != nullptr)
    Ops()->updateImageBoxes(context->view->frame, wrapper);
}
// Deferred relayout, blinking and images belong to scrolling and the browser's item store; until
// they are built the driver skips them.
const LayoutDriverCalls kDriverCalls = {.readView = DriverReadView,
                                        .writeView = DriverWriteView,
                                        .updateVScrollbar = DriverUpdateVBar,
                                        .updateHScrollbar = DriverUpdateHBar,
                                        .scrollbarsNeedUpdate = DriverBarsStale,
                                        .updateChildFrames = DriverChildFrames,
                                        .repaintView = DriverRepaint,
                                        .reportSize = DriverReportSize,
                                        .deferredRelayout = nullptr,
                                        .resetDocument = nullptr,
                                        .updateBlinkRects = nullptr,
                                        .resetAllMarquees = nullptr,
                                        .updateMarquee = DriverUpdateMarquee,
                                        .updateVisibleImages = nullptr,
                                        .revealPendingTarget = DriverRevealPendingTarget,
                                        .updateImageBoxes = DriverUpdateImageBoxes};

// Null when the frame or the browser call is missing. View_Paint then works from the client
// rectangle and draws no overlays.
CtlHandle ContentControl(FrameRecord* frame) {
  const ControlBrowserOps* ops = Ctl_GetBrowserOps();
  return ops != nullptr && ops->frameView != nullptr && frame != nullptr ? ops->frameView(frame) : nullptr;
}

}  // namespace


// A layoutWidth of 0 or less means no fixed width, and View_ComputeWrapWidth then takes the width
// from the views.
void View_InitSettings(ViewSettings* settings) {
  settings->flags = 0;
  settings->layoutWidth = -1;
}
void View_InitBrowserState(ViewSettings* settings) { View_InitSettings(settings); }

void View_Init(ViewRecord* view, ViewSettings* settings, FrameRecord* frame) {
  // The tables are shared by all views and constant, so installing them again for each view
  // changes nothing.
  Box_SetViewCalls(&kLayoutViewCalls);
  Box_SetDriverCalls(&kDriverCalls);
  // Wipes the whole record without releasing anything, so a view that is laid out has to go
  // through View_Destroy first. Every field set below relies on coming after this.
  std::memset(static_cast<void*>(view), 0, sizeof(*view));
  view->settings = settings;
  view->frame = frame;
  view->pendingScroll = {-1, -1, -1};
  view->focusTarget = {-1, -1, -1};
  view->revealNode = 0;
  // Reads settings and frame, so it has to follow their assignment.
  view->background = DefaultBackground(view);
  view->rootBackground.group.data[1] = 0;
  const LayoutConfig* config = Ops() != nullptr && Ops()->layoutConfig != nullptr ? Ops()->layoutConfig(frame) : nullptr;
  Box_InitLayoutContext(&view->layout, config, frame);
  // Driver calls find the view through this link. Without it they would read and write the
  // context's detachedView, and the bar calls would do nothing.
  view->layout.view = view;
}

// Frees the layout only; the record's own memory is not released here. A view that was never laid
// out needs nothing, since View_StopLayout returns at once.
void View_Destroy(ViewRecord* view) { View_StopLayout(view); }

void View_SetFrameOptions(ViewRecord* view, int32_t marginWidth, int32_t marginHeight, uint32_t defaults) {
  view->marginWidth = marginWidth;
  view->marginHeight = marginHeight;
  // Bits of defaults outside the mask are ignored, so a caller cannot change the view's other
  // flags this way.
  view->flags = (view->flags & ~VIEW_DEFAULT_BITS) | (defaults & VIEW_DEFAULT_BITS);
}

void View_GetFrameOptions(const ViewRecord* view, int32_t* marginWidth, int32_t* marginHeight, uint32_t* defaults) {
  *marginWidth = view->marginWidth;
  *marginHeight = view->marginHeight;
  *defaults = view->flags & VIEW_DEFAULT_BITS;
}

// A laid-out view stores layoutWidth with the room of a hidden elastic bar taken off, and this
// adds it back. For a host width of 800 and a bar of 16, layoutWidth is 784: the client width is
// 800 while the bar is hidden and 784 once it shows. Before layout the host is asked for the
// width.
int32_t View_GetClientWidth(ViewRecord* view) {
  int32_t width = view->layoutWidth, height = 0;
  if ((view->flags & VIEW_LAID_OUT) == 0) HostViewSize(view, &width, &height);
  if ((view->flags & VIEW_V_SHOWN) != 0 || !VElastic(view)) return width;
  return width + view->vBarWidth;
}

// The height depends on the horizontal bar, as the width depends on the vertical one. A change of
// either bar can therefore make the other one necessary.
int32_t View_GetClientHeight(ViewRecord* view) {
  int32_t width = 0, height = view->layoutHeight;
  if ((view->flags & VIEW_LAID_OUT) == 0) HostViewSize(view, &width, &height);
  if ((view->flags & VIEW_H_SHOWN) != 0 || !HElastic(view)) return height;
  return height + view->hBarHeight;
}

void View_GetClientRect(ViewRecord* view, Rect* out) {
  Gfx_RectSet(out, 0, 0, View_GetClientWidth(view), View_GetClientHeight(view));
}

// Measures the view from its host and takes off the room of hidden elastic bars. The results go to
// the caller to store, but layoutWidth and hostClientWidth of the view are overwritten on the way,
// and wrapWidth too when wrap is set. A caller that needs the old values has to save them first,
// as View_Resize does.
void View_ComputeClientSize(ViewRecord* view, int32_t* layoutWidth, int32_t* layoutHeight, int32_t* hostWidth,
                            int32_t* hostHeight, int32_t* vBarWidth, int32_t* hBarHeight, int32_t wrap) {
  HostViewSize(view, layoutWidth, layoutHeight);
  const ViewHostOps* table = view->layout.viewOps;
  // Without the host's call, or for a frame that ignores the client size, the host client size
  // equals the layout size.
  if (table != nullptr && table->getClientSize != nullptr && (FrameFlags(view->frame) & VIEW_FRAME_IGNORE_CLIENT) == 0) {
    *hostWidth = *hostHeight = 0;
    Gfx_FrameGetClientSize(view->frame, hostWidth, hostHeight);
  } else {
    *hostWidth = *layoutWidth;
    *hostHeight = *layoutHeight;
  }
  *vBarWidth = *hBarHeight = 0;
  Gfx_FrameGetScrollPos(view->frame, vBarWidth, hBarHeight);
  // The suppression tests read the sizes being computed.
  view->layoutWidth = *layoutWidth;
  view->hostClientWidth = *hostWidth;
  // A suppressed bar gets size 0, so no room is taken off for it below and the client getters add
  // none back.
  if (View_IsVScrollbarSuppressed(view)) *vBarWidth = 0;
  if (View_IsHScrollbarSuppressed(view)) *hBarHeight = 0;
  // Room is set aside while the elastic bar is hidden, so that its coming need not narrow the
  // layout. The floor at 0 covers tiny views: a width of 10 with a bar of 16 gives 0, not -6.
  if (VElastic(view) && (view->flags & VIEW_V_SHOWN) == 0) {
    *layoutWidth = std::max(*layoutWidth - *vBarWidth, 0);
    *hostWidth = std::max(*hostWidth - *vBarWidth, 0);
  }
  if (HElastic(view) && (view->flags & VIEW_H_SHOWN) == 0) {
    *layoutHeight = std::max(*layoutHeight - *hBarHeight, 0);
    *hostHeight = std::max(*hostHeight - *hBarHeight, 0);
  }
  // Comes last because it needs the layout width after the bar's room has been taken off.
  if (wrap) view->wrapWidth = View_ComputeWrapWidth(view, *layoutWidth);
}

namespace {
// The fields are stored as a set. The client getters add a bar size to a layout size, so a mix of
// old and new values would give a wrong client size.
void RecomputeSizes(ViewRecord* view) {
  int32_t lw = 0, lh = 0, hw = 0, hh = 0, vb = 0, hb = 0;
  View_ComputeClientSize(view, &lw, &lh, &hw, &hh, &vb, &hb, 1);
  view->layoutWidth = lw;
  view->layoutHeight = lh;
  view->hostClientWidth = hw;
  view->hostClientHeight = hh;
  view->vBarWidth = vb;
  view->hBarHeight = hb;
}
}  // namespace

// A positive width from the settings wins; otherwise it is the smaller of the given width and the
// top frame's layout width. The default margin then comes off both sides: width 600 under a top
// view of 800 with margin 10 gives 580.
int32_t View_ComputeWrapWidth(ViewRecord* view, int32_t width) {
  int32_t w = view->settings != nullptr ? view->settings->layoutWidth : -1;
  if (w <= 0) {
    FrameRecord* top = TopFrame(view->frame);
    ViewRecord* topView = top != nullptr && Ops() != nullptr && Ops()->view != nullptr ? Ops()->view(top) : nullptr;
    // When the top frame's view cannot be reached, the view's own layoutWidth is used.
    w = topView != nullptr ? topView->layoutWidth : view->layoutWidth;
    if (width < w) w = width;
  }
  const int32_t margin = Ops() != nullptr && Ops()->defaultMarginX != nullptr ? Ops()->defaultMarginX(view->frame) : 0;
  // Worked out in 64 bits so that doubling a large margin cannot overflow; margins wider than the
  // view give 0.
  const int64_t result = static_cast<int64_t>(w) - 2 * static_cast<int64_t>(margin);
  return result < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(result, INT32_MAX));
}

int32_t View_IsVScrollbarSuppressed(ViewRecord* view) { return ChildBarSuppressed(view, true); }

int32_t View_IsHScrollbarSuppressed(ViewRecord* view) {
  const uint32_t options = Ops() != nullptr && Ops()->options != nullptr ? Ops()->options(view->frame) : 0;
  // With the fit-width option the bar goes only while the layout is at least as wide as the host
  // client area. This is why View_ComputeClientSize stores both widths before it asks.
  if ((options & VIEW_OPTION_FIT_WIDTH) != 0 && view->layoutWidth >= view->hostClientWidth) return 1;
  return ChildBarSuppressed(view, false);
}

// Suppressed bars are dropped from the request. Callers set the shown bit all the same, so that
// bit means the bar is wanted, not that the host displays it.
void View_ShowScrollbars(ViewRecord* view, intptr_t bars) {
  if ((bars & VIEW_BAR_VERTICAL) != 0 && View_IsVScrollbarSuppressed(view)) bars &= ~VIEW_BAR_VERTICAL;
  if ((bars & VIEW_BAR_HORIZONTAL) != 0 && View_IsHScrollbarSuppressed(view)) bars &= ~VIEW_BAR_HORIZONTAL;
  if ((bars & (VIEW_BAR_VERTICAL | VIEW_BAR_HORIZONTAL)) != 0) Gfx_FrameShowScrollbars(view->frame, bars, 1);
}

// The host's scroll-bar call names the bar it sets (the view hands it the bar it is bringing in
// line) with its position, page and range.
void View_SyncVScrollbar(ViewRecord* view, int32_t hideAllowed) {
  const uint32_t policy = VPolicy(view), defaults = VDefaults(view);
  // A document higher than the client area brings the bar, unless the policy is hidden or, with no
  // policy, the default is never.
  if (view->documentHeight > View_GetClientHeight(view)) {
    if (policy != VIEW_V_HIDDEN && !(policy == 0 && defaults == VIEW_V_NEVER)) {
      View_ShowScrollbars(view, VIEW_BAR_VERTICAL);
      view->flags |= VIEW_V_SHOWN;
    }
  } else if (hideAllowed) {
    // A bar that must always be there stays even though the document fits. Without hideAllowed
    // this branch is not reached and a shown bar stays as well.
    if (policy != VIEW_V_SCROLL && !(policy == 0 && defaults == VIEW_V_ALWAYS)) {
      Gfx_FrameShowScrollbars(view->frame, VIEW_BAR_VERTICAL, 0);
      view->flags &= ~VIEW_V_SHOWN;
    }
  }
  // Sent on each call while the bar is wanted, since the position or the sizes may have changed
  // although the bar itself did not.
  if ((view->flags & VIEW_V_SHOWN) != 0 && !View_IsVScrollbarSuppressed(view))
    Gfx_FrameSetScrollbars(view->frame, VIEW_BAR_VERTICAL, view->scrollY, View_GetClientHeight(view), view->documentHeight);
}

// The same rules on the other axis. The client width compared here shrinks when the vertical bar
// shows, so the result depends on which bar was synced first.
void View_SyncHScrollbar(ViewRecord* view, int32_t hideAllowed) {
  const uint32_t policy = HPolicy(view), defaults = HDefaults(view);
  if (view->documentWidth > View_GetClientWidth(view)) {
    if (policy != VIEW_H_HIDDEN && !(policy == 0 && defaults == VIEW_H_NEVER)) {
      View_ShowScrollbars(view, VIEW_BAR_HORIZONTAL);
      view->flags |= VIEW_H_SHOWN;
    }
  } else if (hideAllowed) {
    if (policy != VIEW_H_SCROLL && !(policy == 0 && defaults == VIEW_H_ALWAYS)) {
      Gfx_FrameShowScrollbars(view->frame, VIEW_BAR_HORIZONTAL, 0);
      view->flags &= ~VIEW_H_SHOWN;
    }
  }
  if ((view->flags & VIEW_H_SHOWN) != 0 && !View_IsHScrollbarSuppressed(view))
    Gfx_FrameSetScrollbars(view->frame, VIEW_BAR_HORIZONTAL, view->scrollX, View_GetClientWidth(view), view->documentWidth);
}

// Each bar changes the other axis's client size: the first bar is re-checked once more, then stop.
void View_UpdateVerticalBar(ViewRecord* view, int32_t hideAllowed) {
  const uint32_t v = view->flags & VIEW_V_SHOWN;
  View_SyncVScrollbar(view, hideAllowed);
  // An unchanged vertical bar leaves the client width alone, so the horizontal bar needs no new
  // look.
  if ((view->flags & VIEW_V_SHOWN) == v) return;
  const uint32_t h = view->flags & VIEW_H_SHOWN;
  // For example, a vertical bar of 16 cuts the client width from 800 to 784, so a document 790
  // wide now needs a horizontal bar. That bar lowers the client height, and the vertical bar is
  // synced once more.
  View_SyncHScrollbar(view, hideAllowed);
  if ((view->flags & VIEW_H_SHOWN) != h) View_SyncVScrollbar(view, hideAllowed);
}

// The mirror of View_UpdateVerticalBar, starting from the horizontal bar. It also makes three
// syncs at most, so two bars that depend on each other cannot loop.
void View_UpdateHorizontalBar(ViewRecord* view, int32_t hideAllowed) {
  const uint32_t h = view->flags & VIEW_H_SHOWN;
  View_SyncHScrollbar(view, hideAllowed);
  if ((view->flags & VIEW_H_SHOWN) == h) return;
  const uint32_t v = view->flags & VIEW_V_SHOWN;
  View_SyncVScrollbar(view, hideAllowed);
  if ((view->flags & VIEW_V_SHOWN) != v) View_SyncHScrollbar(view, hideAllowed);
}

namespace {
// Judges a bar that is shown now. A hidden policy makes it stale, an automatic one does so when
// the document fits, and a scroll policy never does. With no policy the defaults decide, where
// both default bits together count like never.
bool BarStale(uint32_t policy, uint32_t defaults, uint32_t autoBits, uint32_t hiddenBits, uint32_t never,
              uint32_t both, int32_t document, int32_t client) {
  if (policy == hiddenBits) return true;
  if (policy == autoBits) return document <= client;
  if (policy != 0) return false;  // scroll
  if (defaults == never || defaults == both) return true;
  // No default at all acts like the automatic policy: a document of 500 in a client size of 600
  // makes the bar stale, one of 700 does not. The default that always shows the bar gives false.
  return defaults == 0 && document <= client;
}
}  // namespace

// Looks only at bars that are shown. A bar that is needed but absent is not reported here.
int32_t View_ScrollbarsStale(ViewRecord* view) {
  if ((view->flags & VIEW_V_SHOWN) != 0 &&
      BarStale(VPolicy(view), VDefaults(view), VIEW_V_AUTO, VIEW_V_HIDDEN, VIEW_V_NEVER, VIEW_V_DEFAULTS,
               view->documentHeight, View_GetClientHeight(view)))
    return 1;
  if ((view->flags & VIEW_H_SHOWN) != 0 &&
      BarStale(HPolicy(view), HDefaults(view), VIEW_H_AUTO, VIEW_H_HIDDEN, VIEW_H_NEVER, VIEW_H_DEFAULTS,
               view->documentWidth, View_GetClientWidth(view)))
    return 1;
  return 0;
}

void View_SetOverflow(ViewRecord* view, int32_t horizontal, int32_t vertical) {
  // The old policies have to go first, because the new ones are added bit by bit and an unknown
  // keyword adds nothing.
  view->flags &= ~(VIEW_H_POLICY_MASK | VIEW_V_POLICY_MASK);
  view->flags |= MapOverflow(horizontal, VIEW_H_AUTO, VIEW_H_SCROLL, VIEW_H_HIDDEN);
  view->flags |= MapOverflow(vertical, VIEW_V_AUTO, VIEW_V_SCROLL, VIEW_V_HIDDEN);
  // Only a bar that must always be there is shown at once. An elastic one is taken down here and
  // comes back through the sync functions if the document overflows.
  if (HPolicy(view) == VIEW_H_SCROLL || (HPolicy(view) == 0 && HDefaults(view) == VIEW_H_ALWAYS)) {
    View_ShowScrollbars(view, VIEW_BAR_HORIZONTAL);
    view->flags |= VIEW_H_SHOWN;
  } else {
    if ((view->flags & VIEW_H_SHOWN) != 0) Gfx_FrameShowScrollbars(view->frame, VIEW_BAR_HORIZONTAL, 0);
    view->flags &= ~VIEW_H_SHOWN;
  }
  if (VPolicy(view) == VIEW_V_SCROLL || (VPolicy(view) == 0 && VDefaults(view) == VIEW_V_ALWAYS)) {
    View_ShowScrollbars(view, VIEW_BAR_VERTICAL);
    view->flags |= VIEW_V_SHOWN;
  } else {
    if ((view->flags & VIEW_V_SHOWN) != 0) Gfx_FrameShowScrollbars(view->frame, VIEW_BAR_VERTICAL, 0);
    view->flags &= ~VIEW_V_SHOWN;
  }
  // The policy and shown bits both enter the size calculation, so the sizes are measured after
  // both axes are done.
  RecomputeSizes(view);
}

int32_t View_GetVisibleRect(ViewRecord* view, int32_t margin, Rect* out) {
  // This margin asks for the whole document, placed relative to the client area: with scrollY 300
  // its top is at -300. No frame call is needed for it.
  if (margin == 0x7fffffff) {
    Gfx_RectSet(out, -view->scrollX, -view->scrollY, view->documentWidth, view->documentHeight);
    return 1;
  }
  Gfx_RectSet(out, 0, 0, 0, 0);
  if (Ops() == nullptr || Ops()->visibleClientRect == nullptr || !Ops()->visibleClientRect(view->frame, out)) return 0;
  // The margin is added on every side, so each size grows by twice its value: x 0 and width 800
  // with margin 50 become x -50 and width 900. The sums are 64 bits wide and are clamped before
  // they are stored.
  const int64_t x = static_cast<int64_t>(out->x) - margin, y = static_cast<int64_t>(out->y) - margin;
  const int64_t w = static_cast<int64_t>(out->width) + 2 * static_cast<int64_t>(margin);
  const int64_t h = static_cast<int64_t>(out->height) + 2 * static_cast<int64_t>(margin);
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  Gfx_RectSet(out, clamp(x), clamp(y), clamp(w), clamp(h));
  return 1;
}

// Starts an empty layout at the top of the document. VIEW_LAID_OUT is set only after
// Box_InitLayout succeeds, so on failure the result is 0 and the other functions still treat the
// view as not laid out.
int32_t View_StartLayout(ViewRecord* view) {
  RecomputeSizes(view);
  view->flags |= VIEW_REPORT_SIZE;
  view->scrollX = view->scrollY = 0;
  // Starts from the width that RecomputeSizes has just stored, so the two cannot change places.
  view->documentWidth = view->hostClientWidth;
  view->documentHeight = 0;
  view->background = DefaultBackground(view);
  view->rootBackground.group.data[1] = 0;
  if (!Box_InitLayout(&view->layout)) return 0;
  view->flags |= VIEW_LAID_OUT;
  view->fixedLayerCount = 0;
  view->paintRect = {};
  view->paintRect2 = {};
  return 1;
}

void View_StopLayout(ViewRecord* view) {
  // Makes a second call, or one on a view that never started, do nothing, so the layout is not
  // freed twice.
  if ((view->flags & VIEW_LAID_OUT) == 0) return;
  Gfx_FrameShowScrollbars(view->frame, VIEW_BAR_VERTICAL | VIEW_BAR_HORIZONTAL, 0);
  Box_FreeLayout(&view->layout);
  // Only the frame's default bits survive. VIEW_LAID_OUT goes with the rest, which is what makes a
  // repeated stop return early.
  view->flags &= VIEW_DEFAULT_BITS;
  view->background = DefaultBackground(view);
  view->rootBackground.group.data[1] = 0;
  view->fixedLayerCount = 0;
  view->documentWidth = view->documentHeight = 0;
  view->revealNode = 0;
}

// Runs one layout step and reports whether the view is finished. Bit 0 of the result marks a
// completed pass; the result becomes 0 again when the load is not settled or another layout was
// asked for meanwhile, so the caller knows to come back.
int32_t View_Layout(ViewRecord* view) {
  int32_t result = 1;
  if ((view->flags & VIEW_LAID_OUT) == 0) {
    // There is nothing to lay out, so the step counts as complete and the pending items are still
    // refreshed below.
    view->flags &= ~VIEW_LAYOUT_PENDING;
  } else {
    result = Box_RunLayout(&view->layout);
    // An unfinished pass keeps the view pending and returns before any scrolling, since positions
    // are not final yet.
    if ((result & 1) == 0) {
      view->flags |= VIEW_LAYOUT_PENDING;
      return result;
    }
    // Cleared before the pending scroll and the settling test run, so that a request made during
    // them is still seen further down.
    view->flags &= ~VIEW_LAYOUT_PENDING;
    // A completed pass pursues the saved position or the fragment.
    View_RunPendingScroll(view, 1);
    if (result == 1 && (view->flags & VIEW_LOAD_SETTLED) == 0) {
      const int32_t focus =
          Ops() != nullptr && Ops()->hasFocusHistory != nullptr ? Ops()->hasFocusHistory(view->frame) : 0;
      // A frame with focus history is not made to wait: its load counts as settled without the
      // test.
      if (!focus && !View_CheckLoadSettled(view)) {
        result = 0;
      } else {
        view->flags |= VIEW_LOAD_SETTLED;
        // The load is settled, but a layout asked for in the meantime still needs another step.
        if ((view->flags & VIEW_LAYOUT_PENDING) != 0) result = 0;
      }
    }
  }
  // Tested again because the settling code may have turned the result into 0. In that case the
  // refresh, the sizing of embedded frames and the reset of revealNode are left to a later step.
  if ((result & 1) != 0) {
    if (Ops() != nullptr && Ops()->refreshPendingItems != nullptr) Ops()->refreshPendingItems(view->frame);
    // Percentages and auto sizes of embedded frames are known only now.
    if ((view->flags & VIEW_LAID_OUT) != 0 && Ops() != nullptr && Ops()->sizeEmbeddedFrames != nullptr)
      Ops()->sizeEmbeddedFrames(view->frame);
    view->revealNode = 0;
  }
  return result;
}

void View_Resize(ViewRecord* view) {
  if ((view->flags & VIEW_LAID_OUT) == 0) return;
  // A frameset view takes its new sizes and nothing else; bars, document size and layout are left
  // alone.
  if ((FrameFlags(view->frame) & VIEW_FRAME_FRAMESET) != 0) {
    RecomputeSizes(view);
    return;
  }
  // Saved before RecomputeSizes overwrites them, to tell afterwards whether anything that layout
  // depends on has changed.
  const int32_t layoutWidth = view->layoutWidth, layoutHeight = view->layoutHeight;
  const int32_t wrapWidth = view->wrapWidth;
  // Elastic bars go; the document brings them back once it is measured again.
  intptr_t bars = 0;
  // The shown bit has to be cleared before RecomputeSizes, which sets room aside only for elastic
  // bars that are not shown.
  if (HElastic(view)) {
    view->flags &= ~VIEW_H_SHOWN;
    bars |= VIEW_BAR_HORIZONTAL;
  }
  if (VElastic(view)) {
    view->flags &= ~VIEW_V_SHOWN;
    bars |= VIEW_BAR_VERTICAL;
  }
  if (bars != 0) Gfx_FrameShowScrollbars(view->frame, bars, 0);
  RecomputeSizes(view);
  view->flags |= VIEW_REPORT_SIZE;
  // The document size starts over. Without a new layout, Box_UpdateDocSize below measures it again
  // from the boxes that exist.
  view->documentWidth = view->hostClientWidth;
  view->documentHeight = 0;
  const uint32_t options = Ops() != nullptr && Ops()->options != nullptr ? Ops()->options(view->frame) : 0;
  // With this option a changed wrap width calls for a new layout even when the layout size is the
  // same.
  const bool narrowed = (options & VIEW_OPTION_FOLLOW_WRAP) != 0 && view->wrapWidth != wrapWidth;
  LayoutContext* layout = &view->layout;
  // Layout reads the layout size alone (widths, percentage heights, the fixed layers' containing
  // size): a host client size that changed without it, as when the window's own frame around the
  // view grows, moves nothing in the document.
  const bool sameLayout = view->layoutWidth == layoutWidth && view->layoutHeight == layoutHeight;
  if (sameLayout && !narrowed) {
    // Nothing needs a new layout: positions, bars and paint are brought up to date.
    if (layout->rootLayer == 0 || !layout->treeReady) {
      // Without a box tree there is nothing to scroll or repaint, so only the content size is
      // reported.
      View_ReportContentSize(view);
      return;
    }
    if (Ops() != nullptr && Ops()->updateImageBoxes != nullptr) Ops()->updateImageBoxes(view->frame, 0);
    Box_UpdateDocSize(layout);
    // Follows the update of the document size, because how far the view can scroll depends on it.
    View_SetScrollPos(layout, view->scrollX, view->scrollY);
    const uint32_t window = Ops() != nullptr && Ops()->layoutWindowFlags != nullptr ? Ops()->layoutWindowFlags(view->frame) : 0;
    // A held window gets no pending scroll, bar update or repaint from this call.
    if ((window & LAYOUT_WINDOW_HOLD) != 0) return;
    // Asks for no repaint of its own, because the whole view is invalidated a few steps below.
    View_RunPendingScroll(view, 0);
    if (Ops() != nullptr && Ops()->resetDocument != nullptr) Ops()->resetDocument(view->frame);
    // Both bars were taken down above if they are elastic; these calls bring back the ones the
    // measured document needs.
    View_UpdateVerticalBar(view, 1);
    View_UpdateHorizontalBar(view, 1);
    Paint_InvalidateRect(layout, nullptr);
    View_UpdateChildFrames(view);
    return;
  }
  // Every layer from the root down is laid out whole at the next step: widths flow down from the view.
  if (layout->rootLayer != 0 && layout->treeReady) {
    // This only marks the work. The boxes keep their old layout until View_Layout runs again.
    view->flags |= VIEW_LAYOUT_PENDING;
    if (layout->rootElement != 0) Box_ClearLayoutDone(layout, layout->rootElement);
    Box_MarkLayoutDirty(layout, Box_As<PositionedLayerBox>(layout, layout->rootLayer)->wrapper, 0);
  }
  // The whole client area: the host client size leaves out the room of the elastic bars, which
  // stays part of the view while they are hidden.
  Rect all;
  View_GetClientRect(view, &all);
  Gfx_FrameInvalidateRect(view->frame, &all);
}

void View_Relayout(ViewRecord* view) { View_Resize(view); }

// Paints from the back to the front: the document or frameset, then the overlay children, then the
// window's overlays. A null rect asks for everything, while an empty one paints nothing.
void View_Paint(ViewRecord* view, intptr_t context, const Rect* rect) {
  if (rect != nullptr && Gfx_RectIsEmpty(rect)) return;
  CtlHandle content = ContentControl(view->frame);
  Rect r{};
  if (rect != nullptr) {
    r = *rect;
  } else if (content != nullptr) {
    // With no rectangle given, the content control's own rectangle is used, and the client area
    // only when there is no control.
    Ctl_GetRect(content, &r);
  } else {
    View_GetClientRect(view, &r);
  }
  if (content != nullptr) View_InvalidateOverlayChildren(content, &r);
  if (IsTopFrame(view->frame)) {
    FrameRecord* other = OverrideFrame(view->frame);
    // An override frame is painted in place of the top frame, and this view then draws nothing
    // more. The caller's rect is passed on as it came, so null still means everything there.
    if (other != nullptr && other != view->frame) {
      if (Ops() != nullptr && Ops()->paintFrame != nullptr) Ops()->paintFrame(other, context, rect);
      return;
    }
  }
  if ((FrameFlags(view->frame) & VIEW_FRAME_FRAMESET) != 0) {
    if (content != nullptr) View_PaintFrameset(content, context, &r);
  } else {
    Rect client;
    View_GetClientRect(view, &client);
    // Boxes can be painted only once the tree is ready. Until then the client area gets a plain
    // fill.
    if (view->layout.treeReady && view->layout.rootLayer != 0) {
      // A null rect is narrowed to the client area here and does not use the content control's
      // rectangle in r.
      Paint_PaintRect(&view->layout, context, rect != nullptr ? &r : &client);
    } else {
      view->paintRect2 = rect != nullptr ? r : client;
      // A background of 0 is transparent, so whatever lies beneath is left untouched.
      if (view->background != 0) Gfx_FrameFillRect(view->frame, context, &client, 0xFFFFFFFFu);
      view->paintRect2 = client;
    }
    if (content != nullptr) View_PaintOverlayChildren(content, context);
  }
  // Only the view whose content control is the scroll root draws the window's overlays, after
  // everything else so that they end on top.
  if (content != nullptr && View_IsScrollRoot(content)) {
    const ControlBrowserOps* ops = Ctl_GetBrowserOps();
    WindowRecord* window = FrameWindow(view->frame);
    ControlRoot* root = window != nullptr && ops->windowRoot != nullptr ? ops->windowRoot(window) : nullptr;
    if (root != nullptr) View_PaintOverlays(root, context);
  }
}

void View_ReportContentSize(ViewRecord* view) {
  FrameRecord* frame = view->frame;
  // Only a child frame has a parent layout to tell, and an override frame is left out.
  if ((FrameFlags(frame) & VIEW_FRAME_CHILD) == 0 || OverrideFrame(frame) == frame) return;
  if (Ops() == nullptr || Ops()->setChildContentSize == nullptr) return;
  int32_t width = view->documentWidth, height = view->documentHeight;
  // The vertical bar takes up width, so its size is added to the width: a document 300 wide with a
  // bar of 16 reports 316. With a default of never, no room is added.
  if (VDefaults(view) == 0 || VDefaults(view) == VIEW_V_ALWAYS) width += view->vBarWidth;
  if (HDefaults(view) == 0 || HDefaults(view) == VIEW_H_ALWAYS) height += view->hBarHeight;
  Ops()->setChildContentSize(frame, width, height);
}

void View_UpdateChildFrames(ViewRecord* view) {
  if (Ops() != nullptr && Ops()->walkNext != nullptr && Ops()->parent != nullptr) {
    for (FrameRecord* child = Ops()->walkNext(view->frame, nullptr); child != nullptr;
         child = Ops()->walkNext(view->frame, child)) {
      // The walk may also give frames deeper down, so the parent test keeps this to direct
      // children that are displayed.
      if ((FrameFlags(child) & VIEW_FRAME_DISPLAYED) == 0 || Ops()->parent(child) != view->frame) continue;
      Rect area{};
      int32_t visible = Ops()->visibleClientRect != nullptr ? Ops()->visibleClientRect(child, &area) : 0;
      ViewRecord* childView = Ops()->view != nullptr ? Ops()->view(child) : nullptr;
      if (visible && childView != nullptr) {
        // Moves the visible area from the child's client coordinates into its document
        // coordinates: a top of 0 with scrollY 300 becomes 300.
        Gfx_RectOffset(&area, childView->scrollX, childView->scrollY);
      } else {
        // A child that is out of sight or has no view is still reported, with an empty area, so
        // that its earlier area does not stay in force.
        area = {};
        visible = 0;
      }
      if (Ops()->showChildArea != nullptr) Ops()->showChildArea(child, &area, visible);
    }
  }
  // Cleared even when the frame calls are missing, so the flag does not linger.
  view->flags &= ~VIEW_FIXED_CHANGED;
}

void View_SetBackground(ViewRecord* view, uint32_t colour, const StyleGroup* decoration) {
  // A colour of 0 means none was given and falls back to the default, which may itself be
  // transparent for a top frame.
  view->background = colour != 0 ? colour : DefaultBackground(view);
  if (decoration != nullptr) {
    // The size follows from the decoration's kind and is held to the size of the view's copy, so
    // the copy cannot run past it. A null decoration leaves the earlier one in place.
    const int32_t bytes = std::clamp<int32_t>(Bfmt_StyleGroupSize(decoration->kind), 0,
                                              static_cast<int32_t>(sizeof(view->rootBackground.group)));
    std::memcpy(static_cast<void*>(&view->rootBackground.group), decoration, static_cast<size_t>(bytes));
  }
}

void View_DispatchFrameInput(ViewRecord* view, const InputEvent* event) {
  // The depth goes up before the dispatch and down after it, so there must be no early return
  // between the two. A null event skips the dispatch but still ends the paint.
  if (Ops() != nullptr && Ops()->addDispatchDepth != nullptr) Ops()->addDispatchDepth(view->frame, 1);
  if (event != nullptr) Inp_DispatchInput(&view->layout, event);
  if (Ops() != nullptr && Ops()->addDispatchDepth != nullptr) Ops()->addDispatchDepth(view->frame, -1);
  Gfx_FrameEndPaint(view->frame);
}

void View_InitFrameView(ViewRecord* view, FrameRecord* frame, intptr_t settings) {
  // The settings arrive as a pointer held in an integer. The view keeps that pointer, so the
  // settings must live as long as the view.
  View_Init(view, reinterpret_cast<ViewSettings*>(settings), frame);
}
void View_FreeFrameView(ViewRecord* view) { View_Destroy(view); }
void View_GetClientSize(ViewRecord* view, int32_t* width, int32_t* height) {
  *width = View_GetClientWidth(view);
  *height = View_GetClientHeight(view);
}
int32_t View_IsLaidOut(ViewRecord* view) { return (view->flags & VIEW_LAID_OUT) != 0 ? 1 : 0; }
void* View_RootElement(ViewRecord* view) {
  // The result is an arena handle in the form of a pointer, not an address, so it must not be
  // dereferenced. Null means there is no layout.
  return View_IsLaidOut(view) ? reinterpret_cast<void*>(static_cast<uintptr_t>(view->layout.rootElement)) : nullptr;
}
int32_t View_NeedsClientRecheck(ViewRecord* view) { return View_IsLaidOut(view); }
// Unlike View_Resize this leaves the bars, the document size and the layout as they are. It only
// measures again and asks for a size report.
void View_UpdateClientSize(ViewRecord* view) {
  RecomputeSizes(view);
  view->flags |= VIEW_REPORT_SIZE;
}

