// Stand-ins for the program until the frame's parse facts and the style resolver's quirks switch
// are built: default frame settings (tables and frames on, scripts refused unless the frame's
// document has a script store), and the frame takes what it is told.
#include "markup/html/doc_links.h"
#include "markup/html/html_builder_services.h"

void Frm_GetParseFacts(FrameRecord* frame, HtmlFrameFacts* facts) {
  *facts = HtmlFrameFacts{};
  // Scripts run only in a frame whose document has a script store.
  facts->scriptsRefused = Frm_ScriptStore(frame) ? 0 : 1;
  facts->mediaMask = 1;
  // A sheet that names no media applies to all.
  facts->defaultMedia = 1;
}
void Brw_GetParseFacts(FrameRecord*, HtmlBrowserFacts* facts) { *facts = HtmlBrowserFacts{}; }
int32_t Frm_ReportDocumentKind(FrameRecord*, int32_t) { return 1; }
void Frm_ResetForReparse(FrameRecord*) {}
void Frm_SetCaption(FrameRecord*, MemHandle, int32_t, int32_t) {}
void Frm_SetStyleQuirks(FrameRecord*, int32_t) {}
int32_t Frm_NavigateToAlternate(FrameRecord*, Atom, Atom, int32_t) { return 0; }
