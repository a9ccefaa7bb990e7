// The HTML document kind's start hook: the frame that owns a new document attaches its observer
// with the HTML handler.
#include "markup/html/doc_record.h"
#include "markup/html/frame_hooks.h"
#include "style/html_doc_handler.h"

int32_t Elem_StartDocObserver(DocumentRecord* record) {
  FrameRecord* frame = record && record->set ? record->set->frame : nullptr;
  DocObserver* observer = Doc_FrameObserver(frame);
  HtmlDocHandler* handler = Hdoc_HtmlHandler();
  // A frame that embeds no observer shows the document without this presentation.
  if (!observer) return 1;
  if (!handler) return 0;
  return Doc_AttachObserver(observer, handler, record, frame);
}
