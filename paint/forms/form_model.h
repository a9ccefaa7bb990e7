// What input routing asks of the form model: the control a document item names, its kind, its
// disabled state and focus ring, and the submission and reset of a form. The form model is
// not built yet: the program has stand-ins (standins/form_standins.cpp) that read what the document
// item store knows of its controls.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"

struct LayoutContext;

// Form-control kinds the input code tells apart.
enum : int32_t {
  FMOD_KIND_NONE = -1,
  FMOD_KIND_TEXT = 0,
  FMOD_KIND_PASSWORD = 1,
  FMOD_KIND_CHECKBOX = 2,
  FMOD_KIND_RADIO = 3,
  FMOD_KIND_SUBMIT = 4,
  FMOD_KIND_RESET = 5,
  FMOD_KIND_NEVER_CLICKED = 7,
  FMOD_KIND_IMAGE = 8,
};

// The control record an item names, 0 when the item is not a form control.
intptr_t Fmod_GetItemControl(LayoutContext* layout, ArenaHandle item);
// FMOD_KIND_* of the item's control.
int32_t Fmod_GetControlKind(LayoutContext* layout, ArenaHandle item);
int32_t Fmod_IsItemDisabled(LayoutContext* layout, ArenaHandle item);
// The focus ring width for the item by its kind and flags.
int32_t Fmod_GetFocusRingWidth(LayoutContext* layout, ArenaHandle item);
// Submits the form (its item) with the submitting button (0 none) and, with hasPoint, the point in
// the image button; 1 when a submission was started.
int32_t Fmod_SubmitForm(LayoutContext* layout, ArenaHandle form, ArenaHandle button, int32_t hasPoint, int32_t x,
                        int32_t y);
void Fmod_ResetForm(LayoutContext* layout, ArenaHandle form);
// 1 when the list's selection changed since it was last committed (committing it).
int32_t Fmod_CommitListSelection(LayoutContext* layout, ArenaHandle item);
