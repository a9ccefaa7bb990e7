// The frame's table of attribute reactions: the form model's, with the link target over the
// element's item in the frame's event store, the alternative text over its image item and the
// canvas sizes over the canvas records of the item store.
#include "browser/frame_attr_ops.h"

#include "browser/browser.h"
#include "browser/frames.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "markup/html/doc_observer.h"
#include "markup/items/item_store.h"
#include "foundation/text/str_handle.h"
#include "graphics/canvas_element.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"

namespace {

// A link's new target: the value, or for an empty one the document's base target (the item store
// answers it when given no text). An element without an item or without a link record has
// nothing to change: its link is made with the attribute when it is built.
int32_t SetLinkTarget(FrameRecord* frame, ArenaHandle element, Atom target) {
  DocumentRecord* record = frame != nullptr ? frame->docSet.current : nullptr;
  if (record == nullptr) return 1;
  DocItemStore* docStore = nullptr;
  DocItem* item = nullptr;
  if (!Doc_GetRenderItem(record, element, &docStore, &item)) return 0;
  ItemStore* items = docStore != nullptr ? Node_ItemStoreOf(docStore) : nullptr;
  const ArenaHandle handle = items != nullptr && item != nullptr ? Node_ItemHandle(items, item) : 0;
  const ArenaHandle link = handle != 0 ? Node_FindChildByTag(items, handle, 0, BEHAVIOUR_LINK) : 0;
  if (link == 0) return 1;
  const bool empty = target == nullptr || Atom_Length(target) == 0;
  return Node_SetLinkTarget(items, link, empty ? nullptr : Atom_Text(target), empty ? 0 : Atom_Length(target));
}

// An option's text, changed by a script, goes to its record and to the list that shows it.
int32_t SetOptionLabel(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr || Fmod_Control(store, control) == nullptr) return 1;
  MemHandle copy = Str_NewHandle(text, length, 0);
  if (copy == nullptr) return 0;
  Fmod_SetOptionText(store, control, copy);
  return 1;
}

// An image element's alternative text (null: none), the text of its image item in the frame's
// image store: the placeholder that shows it is measured again and painted anew.
int32_t SetImageAlt(FrameRecord* frame, ArenaHandle record, const char* text, int32_t length) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (store == nullptr || Rgeo_GetImageState(store) == nullptr || Rgeo_Item(store, record) == nullptr) return 1;
  if (!Rgeo_SetItemAltText(store, record, text, text != nullptr ? length : -1)) return 0;
  Rgeo_RepaintItems(store, Rgeo_ItemResource(store, record), record, IMGREPAINT_WHOLE);
  return 1;
}

// A canvas's width or height attribute changed: the record's canvas is sized anew (and cleared,
// even at an unchanged size). A record whose sizing fails has lost its context, which is no
// failure of the attribute change.
int32_t ResizeCanvas(FrameRecord* frame, ArenaHandle record, int32_t width, int32_t height) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (store != nullptr && store->treeReady != 0) Cnv_SetElementSize(store, record, width, height);
  return 1;
}

void CanvasSize(FrameRecord* frame, ArenaHandle record, int32_t* width, int32_t* height) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  int32_t w = -1, h = -1;
  if (store != nullptr && store->treeReady != 0) Cnv_ElementSize(store, record, &w, &h);
  if (w > 0 && h > 0) {
    *width = w;
    *height = h;
  }
}

}  // namespace

void Frm_TextAreaSize(FrameRecord* frame, int32_t* cols, int32_t* rows) {
  const BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr) return;
  const intptr_t columns = browser->prefs.values[PREF_TEXTAREA_COLUMNS], lines = browser->prefs.values[PREF_TEXTAREA_ROWS];
  if (columns > 0) *cols = static_cast<int32_t>(columns < INT32_MAX ? columns : INT32_MAX);
  if (lines > 0) *rows = static_cast<int32_t>(lines < INT32_MAX ? lines : INT32_MAX);
}

const HdocAttrOps* Frm_DocAttrOps() {
  static const HdocAttrOps ops = [] {
    HdocAttrOps filled = *Fmod_DocAttrOps();
    filled.setLinkTarget = SetLinkTarget;
    filled.setOptionLabel = SetOptionLabel;
    filled.setImageAlt = SetImageAlt;
    filled.textAreaSize = Frm_TextAreaSize;
    filled.resizeCanvas = ResizeCanvas;
    filled.canvasSize = CanvasSize;
    return filled;
  }();
  return &ops;
}
