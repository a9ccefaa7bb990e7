// The frame's side of box teardown and of the document handler's form records (frame_layout_ops.h).
#include "browser/frame_layout_ops.h"

#include "browser/browser.h"
#include "browser/doc_marquee.h"
#include "browser/frame_attr_ops.h"
#include "browser/frame_events.h"
#include "browser/frame_form_host.h"
#include "browser/item_store.h"
#include "layout/box_teardown.h"
#include "layout/driver_services.h"
#include "markup/items/attr_value.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"
#include "markup/tree/doc_tree.h"
#include "paint/forms/form_doc_ops.h"
#include "style/html_doc_forms.h"

namespace {

// A fixed-position layer went. The view keeps no count of fixed layers yet (nothing adds to one),
// so all that is left to do is the repaint of the whole view.
void RemoveFixedLayer(FrameRecord* frame) {
  const LayoutDriverCalls* calls = Box_GetDriverCalls();
  if (frame != nullptr && calls != nullptr && calls->repaintView != nullptr) calls->repaintView(&frame->view.layout);
}

// The element's item leaves: its box link is cleared here, before the item is freed, because the
// boxes it named are already gone and freeing an item reads its box to unbind it.
void MarkItemRemoved(DocItemStore* store, ArenaHandle item) {
  ItemStore* items = Node_ItemStoreOf(store);
  DocItem* record = items != nullptr ? Node_Item(items, item) : nullptr;
  if (record == nullptr) return;
  record->box = 0;
  record->flags &= ~static_cast<uint32_t>(ITEM_REACHABLE | ITEM_HOVER | ITEM_ACTIVATED | ITEM_FOCUSED | ITEM_PRESSED);
}

void FreeItem(DocItemStore* store, ArenaHandle item) {
  if (ItemStore* items = Node_ItemStoreOf(store)) {
    // What script registered on the element stays with the element, which may come back.
    Frm_KeepElementRegistrations(items, item);
    Node_RemoveItem(items, item);
  }
}

void DropNodeEntries(DocItemStore* store, ArenaHandle node) {
  if (ItemStore* items = Node_ItemStoreOf(store)) Node_RemoveKeyedEntries(items, static_cast<intptr_t>(node));
}

const LayoutTeardownOps kTeardownOps = {
    .removeFixedLayer = RemoveFixedLayer,
    .markItemRemoved = MarkItemRemoved,
    .freeItem = FreeItem,
    .dropNodeEntries = DropNodeEntries,
    // Loads are kept by their records in the frame's store, not by the element that asked for them;
    // they are released with the store when the document goes.
    .releaseLoads = nullptr,
    // Blink and marquee records name the element's node, which is about to go.
    .forgetElement =
        [](FrameRecord* frame, ArenaHandle node) {
          if (frame != nullptr && frame->itemStore != nullptr) Sub_ForgetElement(frame->itemStore, node);
        },
};

}  // namespace

int32_t Frm_ResolveDocumentUrl(FrameRecord* frame, const char* text, int32_t length, Atom* out) {
  *out = nullptr;
  BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  if (browser == nullptr || document == nullptr) return -1;
  const Atom base = document->baseUrl != nullptr ? document->baseUrl : document->url;
  const int32_t charset = Doc_TreeCharset(&document->tree);
  return Attr_ResolveUrl(out, text, length, Doc_StoredCharset(&document->tree), charset, base, &browser->schemes, nullptr);
}

namespace {

// The document's addresses here; the form-model entries are the form model's (filled in at
// installation from Fmod_DocFormOps over the frame's form store). Document items and image maps
// come with their owners; until then their slots are empty, which the handler takes as success.
const HdocFormOps kFormOps = {
    .resolveUrl = Frm_ResolveDocumentUrl,
    .defaultTarget = nullptr,
    .newForm = nullptr,
    .initControlState = nullptr,
    .newControl = nullptr,
    .setControlInfo = nullptr,
    .insertControl = nullptr,
    .resetControl = nullptr,
    .checkRadio = nullptr,
    .controlForm = nullptr,
    .controlFlags = nullptr,
    .formIsCurrent = nullptr,
    .setDefaultValue = nullptr,
    .completeOptions = nullptr,
    .nextOptionIndex = nullptr,
    .setPendingOption = nullptr,
    .textAreaSize = nullptr,
    .resetsTouchedControls = nullptr,
    .setImageControl = nullptr,
    .ensureItem = nullptr,
    .setItemFlags = nullptr,
    .setItemShortcut = nullptr,
    .setItemTabIndex = nullptr,
    .setItemPseudoMask = nullptr,
    .setItemText = nullptr,
    .hasItemRecord = nullptr,
    .addItemRecord = nullptr,
    .countTabIndex = nullptr,
    .labelRecord = nullptr,
    .attachLabel = nullptr,
    .adoptControl = nullptr,
    .registerMap = nullptr,
    .clearMapAreas = nullptr,
    .addMapArea = nullptr,
    .resolveMapBindings = nullptr,
};

// ---- Image maps: the named maps and their areas in the frame's item store ----

ArenaHandle RegisterMap(FrameRecord* frame, const char* name, int32_t length, ArenaHandle element) {
  ItemStore* store = Frm_EventStore(frame);
  return store != nullptr ? Node_SetKeyedEntry(store, name, length, static_cast<intptr_t>(element)) : 0;
}
void ClearMapAreas(FrameRecord* frame, ArenaHandle map) {
  if (ItemStore* store = Frm_EventStore(frame); store != nullptr && map != 0) Node_ClearAreaRecords(store, map);
}
int32_t AddMapArea(FrameRecord* frame, ArenaHandle map, const MapAreaInfo* area) {
  ItemStore* store = Frm_EventStore(frame);
  if (store == nullptr || map == 0) return 0;
  return Node_ParseAreaShape(store, map, area->node, area->shape, area->shapeLength, area->coords, area->coordsLength,
                             area->hasHref, area->noHref) != 0
             ? 1
             : 0;
}
// The images that use a map get its area items again; their rectangles follow at the next look.
int32_t ResolveMapBindings(FrameRecord* frame) {
  ItemStore* store = Frm_EventStore(frame);
  if (store == nullptr) return 0;
  if (!Node_RebuildAllAreaItems(store, 0)) return 0;
  store->flags |= ITEM_STORE_RECTS_STALE;
  return 1;
}

// The form store of the frame's current document, null before its store opens.
FormStore* FrameForms(FrameRecord* frame) {
  return frame != nullptr && frame->itemStore != nullptr ? frame->itemStore->forms : nullptr;
}

}  // namespace

void Frm_InstallLayoutOps() {
  Bfmt_SetTeardownOps(&kTeardownOps);
  static HdocFormOps ops = [] {
    HdocFormOps filled = kFormOps;
    const HdocFormOps* model = Fmod_DocFormOps();
    filled.newForm = model->newForm;
    filled.initControlState = model->initControlState;
    filled.newControl = model->newControl;
    filled.setControlInfo = model->setControlInfo;
    filled.insertControl = model->insertControl;
    filled.resetControl = model->resetControl;
    filled.checkRadio = model->checkRadio;
    filled.controlForm = model->controlForm;
    filled.controlFlags = model->controlFlags;
    filled.setDefaultValue = model->setDefaultValue;
    filled.textAreaSize = Frm_TextAreaSize;
    Frm_FillFormItemOps(&filled);
    filled.registerMap = RegisterMap;
    filled.clearMapAreas = ClearMapAreas;
    filled.addMapArea = AddMapArea;
    filled.resolveMapBindings = ResolveMapBindings;
    return filled;
  }();
  Fmod_SetFrameStoreSource(FrameForms);
  Hdoc_SetFormOps(&ops);
  Frm_InstallFormModelOps();
}
