// The pointer control: a 20 x 20 overlay that paints the skin of its shape.
#include "paint/controls/pointer.h"

#include "paint/controls/control_classes.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/skin.h"
#include "paint/controls/skin_repository.h"

namespace {

PointerData* Data(CtlHandle pointer) { return static_cast<PointerData*>(Ctl_GetData(pointer)); }

// The skin of the pointer's shape at size (0: any size), or null.
SkinImage* ShapeSkin(CtlHandle pointer, int32_t size) {
  ControlRegistry* registry = Ctl_GetRegistry(pointer);
  // Without a registry or its skins there is no skin to find, so callers must handle null; both in
  // this file do.
  if (registry == nullptr || registry->skins == nullptr) return nullptr;
  return SkinRepo_Find(registry->skins, POINTER_SKIN_GROUP, 0, Data(pointer)->shape, size);
}

}  // namespace

int32_t Pointer_Create(CtlHandle pointer) {
  Data(pointer)->shape = 0;
  Ctl_DefaultSetSize(pointer, POINTER_SIZE, POINTER_SIZE);
  return 1;
}

void Pointer_Paint(CtlHandle pointer, intptr_t context, CtlHandle view) {
  if (Data(pointer)->shape == POINTER_SHAPE_NONE) return;
  Rect rect;
  Ctl_GetRect(pointer, &rect);
  // The rectangle's height selects the skin size, so resizing the control changes which skin is
  // looked up. With no match nothing is drawn.
  if (SkinImage* skin = ShapeSkin(pointer, rect.height)) Skin_Paint(view, context, skin, &rect);
}

// Looks the shape up with size 0, so the hotspot can come from a skin of another size than the
// painted one. A null pointer, a missing skin or a skin without a hotspot gives -1, -1 and returns
// 0.
int32_t Pointer_GetHotspot(CtlHandle pointer, int32_t* x, int32_t* y) {
  const SkinImage* skin = pointer != nullptr ? ShapeSkin(pointer, 0) : nullptr;
  if (skin == nullptr || skin->hotspot == nullptr) {
    *x = *y = -1;
    return 0;
  }
  *x = skin->hotspot[0];
  *y = skin->hotspot[1];
  return 1;
}

int32_t Pointer_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  ops.create = Pointer_Create;
  ops.paint = Pointer_Paint;
  return Ctl_RegisterNewClass(registry, sizeof(PointerData), POINTER_SKIN_GROUP, 1, &ops) != nullptr ? 1 : 0;
}
