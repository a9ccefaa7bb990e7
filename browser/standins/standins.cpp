// Program stand-ins for the members whose subsystems are not built yet: each does the least that
// the browser core relies on, so that Brw_Init succeeds and Brw_Step runs in a program with nothing
// else built. Each later subsystem replaces its stand-ins with its real members. What each waits
// for:
// - Doc_InitNodeStoreOps: the document node store, whose operations record (its eight slots and
//   the entries it clears) no component builds yet.
// - Xml_FreeNamedSource: the XML parser's named sources; nothing makes one (Xml_InitNamedSource is
//   not built), so a source notice never carries one to free.
// - Hdoc_InitEventHandler: the multipart viewer documents' event document handler; which eleven
//   slots of the HTML document handler it replaces, and with what, is given nowhere yet, and
//   nothing reads the handler.
// - Css_DefaultStyleCallback: the style query whose kind 1 it answers is not built; the
//   sub-resource manager keeps the callback but never calls it.
// - Doc_GetParseDriver: the parse driver that a reopened document's saved parse state is handed
//   to; no frame keeps a parse driver of its own yet.
// - Doc_GetNavigationFilter: the presentation handler's navigation filter, slot 6 of a document
//   kind handler, which no landed handler has.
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

