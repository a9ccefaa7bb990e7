// The attribute reactions of a frame's live documents that reach records above the document
// handler (style/html_doc_attr_changes.h): the form model's and the drawn controls' slots, which
// are the form model's own table, the target of an element's link item in the frame's event store
// and the alternative text of an image element's item in its image store. Installed by
// Frm_InstallAttrOps (browser/frame_form_host.h). Engine thread only.
#pragma once

#include "style/html_doc_attr_changes.h"

// The table: the form model's slots with the frame's own filled in.
const HdocAttrOps* Frm_DocAttrOps();
// The engine's text-area column and row preferences, for a text area that gives no size of its
// own; a preference below 1 leaves the value as it was.
void Frm_TextAreaSize(FrameRecord* frame, int32_t* cols, int32_t* rows);
