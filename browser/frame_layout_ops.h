// The frame's answers to what layout's teardown and control builders and the document handler's
// form records ask of the frame: what becomes of a leaving element's document item, keyed entries
// and loads, and the form table of the document handler. Installed once with the presentation.
#pragma once

// Installs LayoutTeardownOps (layout/box_teardown.h), HdocFormOps (style/html_doc_forms.h) over
// the form model, and layout's FormModelOps (frame_form_host.h): a control element's box is bound
// to its form record and takes its host control's size.
void Frm_InstallLayoutOps();
