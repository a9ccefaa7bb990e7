// The frame's answers to what layout's teardown and control builders and the document handler's
// form records ask of the frame: what becomes of a leaving element's document item, keyed entries
// and loads, and the form table of the document handler. Installed once with the presentation.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

struct FrameRecord;

// Installs LayoutTeardownOps (layout/box_teardown.h), HdocFormOps (style/html_doc_forms.h) over
// the form model, and layout's FormModelOps (frame_form_host.h): a control element's box is bound
// to its form record and takes its host control's size.
void Frm_InstallLayoutOps();

// An address written in the frame's current document (an attribute's text) resolved against the
// document's base address in the document's charset: 0 with *out set, -1 without a document or
// browser, or the resolver's error (-6 out of memory).
int32_t Frm_ResolveDocumentUrl(FrameRecord* frame, const char* text, int32_t length, Atom* out);
