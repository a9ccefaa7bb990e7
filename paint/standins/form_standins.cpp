// What input routing asks of the form model until the document items name their form-model
// records: an item is a control when the document item store gave it a check box, radio or text
// behaviour; nothing is disabled, submitted or reset through an item.
#include "markup/items/item_store.h"
#include "paint/forms/form_model.h"
#include "paint/input/hit_targets.h"

namespace {

int32_t KindOf(LayoutContext* layout, ArenaHandle item) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  if (store == nullptr || item == 0) return FMOD_KIND_NONE;
  if (Node_FindChildByTag(store, item, 0, BEHAVIOUR_CHECKBOX) != 0) return FMOD_KIND_CHECKBOX;
  if (Node_FindChildByTag(store, item, 0, BEHAVIOUR_RADIO) != 0) return FMOD_KIND_RADIO;
  if (Node_FindChildByTag(store, item, 0, BEHAVIOUR_TEXT) != 0) return FMOD_KIND_TEXT;
  return FMOD_KIND_NONE;
}

}  // namespace

intptr_t Fmod_GetItemControl(LayoutContext* layout, ArenaHandle item) {
  return KindOf(layout, item) != FMOD_KIND_NONE ? static_cast<intptr_t>(item) : 0;
}
int32_t Fmod_GetControlKind(LayoutContext* layout, ArenaHandle item) { return KindOf(layout, item); }
int32_t Fmod_IsItemDisabled(LayoutContext* /*layout*/, ArenaHandle /*item*/) { return 0; }
int32_t Fmod_SubmitItemForm(LayoutContext* /*layout*/, ArenaHandle /*form*/, ArenaHandle /*button*/,
                            int32_t /*hasPoint*/, int32_t /*x*/, int32_t /*y*/) {
  return 0;
}
void Fmod_ResetItemForm(LayoutContext* /*layout*/, ArenaHandle /*form*/) {}
int32_t Fmod_CommitListSelection(LayoutContext* /*layout*/, ArenaHandle /*item*/) { return 0; }
