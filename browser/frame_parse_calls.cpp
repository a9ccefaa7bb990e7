// The frame's side of what markup's tree builder reads of a frame and tells it while it builds the
// frame's document: the parse facts of the frame's settings, the caption from the title element,
// the style resolver's quirks from the doctype, a small-screen alternate document, the caption
// cleared for a reparse, the frame's flag word for a closing document set, and whether the document
// is a body or a frameset document (a body document can be activated). Brw_Init installs
// them with markup's frame hooks (markup/html/frame_hooks.h).
#include "browser/browser.h"
#include "browser/item_store.h"
#include "foundation/text/str_handle.h"
#include "markup/html/doc_links.h"
#include "markup/html/html_builder.h"
#include "markup/html/html_builder_services.h"
#include "style/css_parser.h"

void Frm_FillParseFacts(FrameRecord* frame, HtmlFrameFacts* facts) {
  *facts = HtmlFrameFacts{};
  // Scripts run only in a frame that allows them and whose document has a script store.
  facts->scriptsRefused = (frame->flags & FRAME_SCRIPTS_OFF) != 0 || Frm_ScriptStore(frame) == nullptr ? 1 : 0;
  facts->fixedCaption = (frame->flags & FRAME_NO_CAPTION) != 0 ? 1 : 0;
  // The frame's media types (settings word 5); none named counts as every medium. A sheet that
  // names no media applies to all.
  const uint32_t media = static_cast<uint32_t>(frame->settings.words[SET_MEDIA_TYPE]);
  facts->mediaMask = media != 0 ? media : 1;
  facts->defaultMedia = 1;
}

void Frm_SetCaptionFromText(FrameRecord* frame, MemHandle text, int32_t length, int32_t charset) {
  if (text == nullptr) {
    Frm_SetCaptionText(frame, nullptr, 0);
    return;
  }
  // The caption goes to the host in UTF-8, whatever the document's charset.
  int32_t captionCharset = charset;
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  MemHandle caption = charset >= 0 ? Str_NewHandleUtf8(bytes, length, charset, &captionCharset)
                                   : Str_NewHandle(bytes, length, 0);
  Mem_Unlock(text);
  if (caption == nullptr) return;
  Frm_SetCaptionText(frame, caption, captionCharset);
  Mem_FreeHandle(caption);
}

void Frm_ResetForReparseHook(FrameRecord* frame) {
  // The document is parsed again from its first byte: its title will name the frame again.
  if (frame->caption != nullptr) Frm_SetCaptionText(frame, nullptr, 0);
}


void Frm_SetDocumentQuirks(FrameRecord* frame, int32_t quirks) {
  DocItemStore* store = frame->itemStore;
  if (store != nullptr && store->sheetParser != nullptr) Css_SetQuirksMode(store->sheetParser, quirks != 0 ? 1 : 0);
}

int32_t Frm_NavigateToAlternateDocument(FrameRecord* frame, Atom url, Atom referrer, int32_t charset) {
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr || url == nullptr) return -1;
  // The alternate replaces the document that named it: a GET with that document as referrer.
  constexpr uint32_t ALTERNATE_REQUEST_FLAGS = 0x8400000;
  LoadRequest request{};
  const int32_t made =
      Req_Init(&request, &browser->loadManager, ALTERNATE_REQUEST_FLAGS, LOAD_METHOD_GET, referrer, url, charset, nullptr);
  if (made != 0) return made;
  InitiatorInfo initiator{};
  const int32_t asked = Frm_RequestNavigation(frame, frame, &request, 0, &initiator);
  Req_Dispose(&request);
  return asked;
}

uint32_t* Frm_FrameFlagWord(FrameRecord* frame) { return reinterpret_cast<uint32_t*>(&frame->flags); }

// A body document can take the window's activation (a frameset holds frames that take it
// instead); the window hears of it once, when the document first becomes activatable.
int32_t Frm_ReportDocumentKindHook(FrameRecord* frame, int32_t isFrameset) {
  DocumentRecord* document = frame->docSet.current;
  if (document == nullptr) return 1;
  if (isFrameset != 0) {
    document->flags &= ~static_cast<uint32_t>(DOC_FRAME_ACTIVATABLE);
    return 1;
  }
  if ((document->flags & DOC_FRAME_ACTIVATABLE) != 0) return 1;
  document->flags |= DOC_FRAME_ACTIVATABLE;
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser != nullptr && Frm_CanActivate(frame)) Brw_PostDocumentEvent(browser, frame, 2);
  return 1;
}
