// The frame's side of a document's form controls: the host services of the frame's FormStore (its
// host controls are made, answered and released by the form-control services of the window's view
// host, in the frame's view, from the form model's host description), and layout's FormModelOps over the frame's item store and form store,
// so that a control element's box is bound to its form record, takes its host control's size and
// refers to the element's document item, through which the painter finds the host control.
// Engine thread only.
#pragma once

#include <cstdint>

#include "layout/layout_context.h"
#include "paint/controls/view_host.h"

struct BrowserInstance;
struct FormHostOps;
struct FormStore;
struct HdocFormOps;
struct ViewReplacedItem;

// The host services a frame's form store is made with (its context the frame).
const FormHostOps* Frm_FormHostOps();
// Releases the host controls of the store's controls (before the store is freed).
void Frm_ReleaseFormHostControls(FormStore* store);
// Installs layout's FormModelOps over the frames' stores, and the document handler's attribute
// reactions (Frm_InstallAttrOps), so that script edits of a live control's attributes (disabled,
// value, size, checked, selected, readonly, maxlength, name, form fields) reach its record and its
// drawn control.
void Frm_InstallFormModelOps();
void Frm_InstallAttrOps();
// The document handler's item calls for control elements over the frame's item store: the item of
// a control's layout node, its flags, shortcut key and tab index, and the document's count of
// positive tab indexes. Fills only those slots of ops.
void Frm_FillFormItemOps(HdocFormOps* ops);
// The form record of the control an item of the frame's document refers to (0 none).
ArenaHandle Frm_ControlOfItem(FrameRecord* frame, ArenaHandle item);
// The painter's record of a form-control box's item: the host control and the flags word.
int32_t Frm_ReplacedControlItem(FrameRecord* frame, ArenaHandle item, ViewReplacedItem* out);
// The control toolkit's hit on the frame's document: the shown host control whose rectangle (where
// the painter last placed it, in the frame view's coordinates) holds the point, 0 for none.
CtlHandle Frm_HitTestControl(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y);
