// What input routing asks of the form model through the document items and the form model does
// not answer yet: a submission through an item starts nothing, and no list selection changes.
#include "paint/forms/form_model.h"

int32_t Fmod_SubmitItemForm(LayoutContext* /*layout*/, ArenaHandle /*form*/, ArenaHandle /*button*/,
                            int32_t /*hasPoint*/, int32_t /*x*/, int32_t /*y*/) {
  return 0;
}
int32_t Fmod_CommitListSelection(LayoutContext* /*layout*/, ArenaHandle /*item*/) { return 0; }
