// The frame's answers to what layout's teardown and control builders and the document handler's
// form records ask of the frame: what becomes of a leaving element's document item, keyed entries
// and loads, and the form table of the document handler. Installed once with the presentation.
#pragma once

// Installs LayoutTeardownOps (layout/box_teardown.h) and HdocFormOps (style/html_doc_forms.h).
// The form model itself is not built: controls are made without form-model records, and a control
// element gets its box from layout's control builders all the same.
void Frm_InstallLayoutOps();
