// Program stand-ins for the members whose subsystems are not built yet: each does the least that
// the browser core relies on, so that Brw_Init succeeds and Brw_Step runs in a program with nothing
// else built. Each later subsystem replaces its stand-ins with its real members. They wait for: the
// HTTP cache; the saved view positions and the parse driver a restored parse hands its state
// to; the multipart viewer documents (their node sizer and event document
// handler); the plug-in manager's stream items and object-data observers; scrolling; key
// navigation (the view's navigation item and mode); the input
// routing's target notification and its blur routing switch; the reader's charset override of a
// document; the presentation handler's navigation filter; the document node store's operations;
// the style query of the defaults callback; the XML parser's named sources; the host view's slot
// for an inline frame's style words; and the element work list.
#include <cstring>

#include "browser/browser.h"
#include "style/style_host.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/input/default_actions.h"
#include "paint/input/dom_event.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_dispatch.h"

// clang-format off
void Doc_InitNodeStoreOps(NodeStoreOps* /*record*/, DocContext* /*text*/, BrowserInstance* /*browser*/) { }
void Xml_FreeNamedSource(NamedSource* /*record*/) { }
void Hdoc_InitEventHandler(HtmlDocHandler* /*handler*/, BrowserInstance* /*browser*/) { }
int32_t Css_DefaultStyleCallback(void* /*styleRecord*/) {  return 0; }
// clang-format on

// Navigation, display and focus providers: no loads open, documents open and finish at once, no
// events, no geometry.
ParseDriver* Doc_GetParseDriver(FrameRecord* /*frame*/) { return nullptr; }
DocNavigationFilter Doc_GetNavigationFilter(void* /*observer*/, BrowserInstance* /*browser*/) { return nullptr; }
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

