// Program stand-ins for the members whose subsystems are not built yet: each does the least that
// the browser core relies on, so that Brw_Init succeeds and Brw_Step runs in a program with nothing
// else built. Each later subsystem replaces its stand-ins with its real members. What each waits
// for:
// - View_NavigationMode, View_GetNavItem, View_SetNavItem: the view's alternative focus mode with
//   the navigation item it keeps (no view is switched into it yet; it is not the window's key
//   navigation, during which the focus stays on elements).
// - Inp_NotifyInputTarget, Doc_WantsBlurRouting: the input routing's target notification and the
//   document's switch for its blur side; neither is given by the input routing yet.
// - Gfx_FrameSetInlineStyle: the host view's slot for an inline frame's style words; that slot of
//   the view-host table is the resize of a child view here.
// - Elem_ProcessPendingWork, Doc_NotifyDataObserver: the element work list (nothing queues element
//   work) and the plug-in manager's object-data observers.
#include <cstring>

#include "browser/browser.h"
#include "style/style_host.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/input/default_actions.h"
#include "paint/input/dom_event.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_dispatch.h"

// Navigation, display and focus providers: no loads open, documents open and finish at once, no
// events, no geometry.
// Never in the alternative focus mode: the focus is always an element.
int32_t View_NavigationMode(ViewRecord* /*view*/) { return 0; }
void* View_GetNavItem(ViewRecord* /*view*/) { return nullptr; }
void View_SetNavItem(ViewRecord* /*view*/, void* /*item*/) {}
void Inp_NotifyInputTarget(FrameRecord* /*frame*/, void* /*node*/) {}
int32_t Doc_WantsBlurRouting(FrameRecord* /*frame*/) { return 0; }

// An inline frame's view takes no style words: the host view table has no slot for them.
void Gfx_FrameSetInlineStyle(FrameRecord* /*frame*/, intptr_t /*first*/, intptr_t /*second*/) {}

// The element work: nothing to do.
int32_t Elem_ProcessPendingWork(DocItemStore* /*store*/, ArenaHandle /*entry*/) { return 1; }
int32_t Doc_NotifyDataObserver(FrameRecord* /*frame*/, void* /*observer*/, ArenaHandle /*record*/) { return 0; }

