// The document-item lookups that live with the form model (form_model.h).
#include "markup/items/item_store.h"
#include "paint/forms/form_model.h"
#include "paint/input/hit_targets.h"

int32_t Fmod_GetFocusRingWidth(LayoutContext* layout, ArenaHandle item) {
  ItemStore* store = Inp_ItemStoreOf(layout);
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  if (record == nullptr) return 0;
  const int32_t* widths = store->host.outlineWidths;
  switch (record->kind) {
    case ITEM_KIND_FORM_A:
      return widths[0];
    case ITEM_KIND_FORM_B:
      return widths[1];
    case ITEM_KIND_BOX:
      break;
    default:
      return 0;
  }
  const uint32_t flags = record->flags;
  switch (flags & 0x4010288u) {
    case 0x8:
      return (flags & 16u) != 0 ? widths[0] : widths[2];
    case 0x80:
      return widths[0];
    case 0x200:
      return widths[3];
    case 0x10000:
      return widths[1];
    case 0x4000000:
      return widths[0];
    default:
      return (flags & 4u) != 0 ? widths[0] : 0;
  }
}
