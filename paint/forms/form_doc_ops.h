// The form model as the document handler's form calls (style/html_doc_forms.h's HdocFormOps): the
// handler's form and control descriptions become the records of the frame's FormStore. The owner
// of the stores (the browser for a frame, a driver for its page) names each frame's store with
// Fmod_SetFrameStoreSource and copies the form entries of Fmod_DocFormOps into the table it
// installs; a frame without a store makes no records. Engine thread only.
#pragma once

#include "paint/forms/form_model.h"

struct FrameRecord;

typedef FormStore* (*FmodFrameStoreFn)(FrameRecord* frame);
void Fmod_SetFrameStoreSource(FmodFrameStoreFn source);
FormStore* Fmod_FrameStore(FrameRecord* frame);

// A table with the form-model entries filled (newForm ... setDefaultValue); the address, document,
// item, label and map entries are left null for the owner to fill.
const HdocFormOps* Fmod_DocFormOps();

struct HdocAttrOps;
// A table with the form and control entries of the attribute reactions filled (form fields,
// control events, states, texts, names, sizes, kinds and option indexes); the link, image, canvas,
// script and text-area entries are left null for the owner to fill.
const HdocAttrOps* Fmod_DocAttrOps();
