// Control records, classes and the generic control operations.
#include "paint/controls/control.h"

#include <cstring>

#include "paint/controls/content_view.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin_repository.h"

namespace {

// The header of a control, unpinned: valid until the next allocation.
inline ControlRecord* Hdr(CtlHandle control) { return static_cast<ControlRecord*>(control->block); }
// The reference points into the class, which is allocated apart from the control, so it stays
// valid when the control's block moves.
inline const ControlClassOps& Ops(CtlHandle control) { return Hdr(control)->cls->ops; }

// Pins a control for the scope.
struct Pin {
  // Mem_Lock hands back the block's address, and record keeps naming the header for as long as the
  // Pin lives. Use it around calls that may allocate, where a plain Hdr pointer could go stale.
  explicit Pin(CtlHandle control) : handle(control), record(static_cast<ControlRecord*>(Mem_Lock(control))) {}
  ~Pin() { Mem_Unlock(handle); }
  // A copy would unlock the same handle a second time.
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  CtlHandle handle;
  ControlRecord* record;
};

// Stands in for create, where Ctl_New reads 0 as failure, so a class without its own create must
// answer 1.
int32_t ReturnOne(CtlHandle) { return 1; }
void DoNothing(CtlHandle) {}
void PaintNothing(CtlHandle, intptr_t, CtlHandle) {}
int32_t ReturnZero(CtlHandle) { return 0; }
void ArgumentNothing(CtlHandle, intptr_t) {}
// Changes the flag and nothing else. A caller that wants the new look on screen invalidates the
// control itself, as Ctl_SetProperty does.
void SetDisabledFlag(CtlHandle control, int32_t on) {
  if (on != 0)
    Hdr(control)->flags |= CTL_DISABLED;
  else
    Hdr(control)->flags &= ~CTL_DISABLED;
}
int32_t NoFocusFlags(CtlHandle, intptr_t) { return 0; }
int32_t NoCursor(CtlHandle, int32_t, int32_t) { return 0; }
int32_t NoSettings(CtlHandle, const HostControlInfo*) { return 0; }
void NoGetSettings(CtlHandle, HostControlInfo*) {}
// 0 means "not handled", which sends Ctl_SetProperty and Ctl_GetProperty on to their generic
// cases.
int32_t NoProperty(CtlHandle, intptr_t*) { return 0; }
int32_t NoEvent(CtlHandle, ControlEvent*) { return 0; }

// The input target of a control, copied out so that an injector that allocates cannot leave it
// pointing into a moved block.
InputTarget TargetOf(CtlHandle control) {
  Pin pin(control);
  return pin.record->inputTarget;
}

// An edge's inset: margin + border width + padding, where a value a class never set (-1) counts 0.
int32_t Inset(const ControlRecord* r, int32_t edge) {
  // Any negative value counts 0, not just -1. With margin 3, border -1 and padding 2 the inset is
  // 5.
  const auto part = [](int32_t v) { return v > 0 ? v : 0; };
  return part(r->margins[edge]) + part(r->borderWidths[edge]) + part(r->paddings[edge]);
}

}  // namespace

// ---- Class construction ----

ControlClass* Ctl_NewClass() { return static_cast<ControlClass*>(Mem_AllocZeroed(sizeof(ControlClass))); }

// Returns -6 when the style block can't be allocated. The class itself then still belongs to the
// caller, who frees it. The operation table is filled with defaults here, before a class adds its
// own.
int32_t Ctl_InitClass(ControlClass* cls, uint32_t dataSize) {
  cls->style = static_cast<int32_t*>(Mem_AllocZeroed(CTL_STYLE_WORDS * static_cast<int32_t>(sizeof(int32_t))));
  if (cls->style == nullptr) return -6;
  cls->skinGroup = 7;
  cls->appearance = 1;
  cls->dataSize = dataSize;
  Ctl_SetDefaultOps(&cls->ops);
  return 0;
}

void Ctl_SetClassKind(ControlClass* cls, uint32_t skinGroup) { cls->skinGroup = skinGroup; }
void Ctl_SetClassAppearance(ControlClass* cls, uint32_t mode) { cls->appearance = mode; }

// The index is the class's place in the table, so the order of registration fixes the class
// numbers that Ctl_New takes and Ctl_GetClassFamily compares.
void Ctl_RegisterClass(ControlRegistry* registry, ControlClass* cls) {
  cls->index = registry->classCount;
  registry->classes[registry->classCount] = cls;
  registry->classCount++;
}

// Registers the class as the last step, so a failed allocation leaves the registry unchanged. From
// then on the registry owns the class and Ctl_FreeClasses frees it. A null ops keeps the defaults
// throughout.
ControlClass* Ctl_RegisterNewClass(ControlRegistry* registry, uint32_t dataSize, uint32_t skinGroup, uint32_t appearance,
                                  const ControlClassOps* ops) {
  ControlClass* cls = Ctl_NewClass();
  if (cls == nullptr) return nullptr;
  if (Ctl_InitClass(cls, dataSize) != 0) {
    Mem_Free(cls);
    return nullptr;
  }
  Ctl_SetClassKind(cls, skinGroup);
  Ctl_SetClassAppearance(cls, appearance);
  if (ops != nullptr) Ctl_SetClassOps(cls, ops);
  Ctl_RegisterClass(registry, cls);
  return cls;
}

// Answers 1 and repaints only when the bit really changes; setting a bit that is already set costs
// nothing. The flags are written before Ctl_Invalidate and not touched after it, so they may lie
// in the control's own data.
int32_t Ctl_SetPressedBit(CtlHandle control, uint32_t* flags, uint32_t bit, int32_t on) {
  const bool was = (*flags & bit) != 0;
  if (was == (on != 0)) return 0;
  if (on != 0)
    *flags |= bit;
  else
    *flags &= ~bit;
  Ctl_Invalidate(control);
  return 1;
}

// Gives an all-null table to fill in part and hand to Ctl_SetClassOps, which skips the null
// entries. It must not serve as a class's live table, because operations are called without a null
// test.
void Ctl_ClearOps(ControlClassOps* ops) { *ops = ControlClassOps{}; }

// The dispatchers further down call straight through the table, so the stubs here spare them a
// null test.
void Ctl_SetDefaultOps(ControlClassOps* ops) {
  *ops = ControlClassOps{.create = ReturnOne,
                         .destroy = DoNothing,
                         .paint = PaintNothing,
                         .setState = Ctl_DefaultSetState,
                         .focus = ReturnZero,
                         .blur = ReturnZero,
                         .activate = ArgumentNothing,
                         .deactivate = ArgumentNothing,
                         .setPosition = Ctl_DefaultSetPosition,
                         .setSize = Ctl_DefaultSetSize,
                         .setDisabled = SetDisabledFlag,
                         .focusFlags = NoFocusFlags,
                         .hitTest = NoCursor,
                         .applySettings = NoSettings,
                         .getSettings = NoGetSettings,
                         .setProperty = NoProperty,
                         .getProperty = NoProperty,
                         .onEvent = {}};
  // The empty initializer above leaves the event handlers null, so each one gets its stub here.
  for (auto& handler : ops->onEvent) handler = NoEvent;
}

void Ctl_SetDefaultKeyOps(ControlClassOps* ops) {
  ops->onEvent[CTL_EV_KEY_DOWN] = Ctl_ForwardKeyDown;
  ops->onEvent[CTL_EV_KEY_UP] = Ctl_ForwardKeyUp;
}

// Both kinds of move end in the same injector; Ctl_ForwardPointerMove2 differs by the extra bit it
// sets in the fourth argument.
void Ctl_SetDefaultPointerOps(ControlClassOps* ops) {
  ops->onEvent[CTL_EV_POINTER_MOVE] = Ctl_ForwardPointerMove;
  ops->onEvent[CTL_EV_POINTER_MOVE2] = Ctl_ForwardPointerMove2;
  ops->onEvent[CTL_EV_POINTER_DOWN] = Ctl_ForwardPointerDown;
  ops->onEvent[CTL_EV_POINTER_UP] = Ctl_ForwardPointerUp;
  ops->onEvent[CTL_EV_WHEEL] = Ctl_ForwardWheel;
  ops->onEvent[CTL_EV_DOUBLE_CLICK] = Ctl_ForwardDoubleClick;
  ops->onEvent[CTL_EV_CONTEXT_MENU] = Ctl_ForwardContextMenu;
  ops->onEvent[CTL_EV_CLICK] = Ctl_ForwardClick;
}

void Ctl_SetClassOps(ControlClass* cls, const ControlClassOps* ops) {
  // The table is 31 function pointers; a null entry keeps the class's operation.
  void* const* from = reinterpret_cast<void* const*>(ops);
  // Both tables are walked as flat arrays of pointers, so ControlClassOps may hold nothing but
  // function pointers and CTL_OPS_SLOTS has to match their number. A new operation means changing
  // both.
  void** to = reinterpret_cast<void**>(&cls->ops);
  for (int32_t i = 0; i < CTL_OPS_SLOTS; i++)
    if (from[i] != nullptr) to[i] = from[i];
}

// Every control keeps a plain pointer to its class, and Ctl_Release still calls the class's
// operations, so all controls must be released first. The loop covers the whole table rather than
// classCount entries and relies on unused entries being null, which Ctl_InitBaseClasses sees to.
void Ctl_FreeClasses(ControlRegistry* registry) {
  for (ControlClass*& cls : registry->classes) {
    if (cls == nullptr) continue;
    if (cls->style != nullptr) Mem_Free(cls->style);
    Mem_Free(cls);
    cls = nullptr;
  }
  registry->classCount = 0;
  SkinRepo_Free(registry->skins);
  registry->skins = nullptr;
}

// Expects a registry that owns nothing yet, since old entries are overwritten and not freed. On
// failure it frees whatever it had built and answers 0.
int32_t Ctl_InitBaseClasses(ControlRegistry* registry) {
  registry->classCount = 0;
  for (ControlClass*& cls : registry->classes) cls = nullptr;
  registry->skins = SkinRepo_New();
  if (registry->skins == nullptr) return 0;
  // The two base classes take indexes 0 and 1 with default operations and no data, so the next
  // class registered becomes class 2, the number the content view expects.
  for (int32_t i = 0; i < 2; i++) {
    ControlClass* cls = Ctl_NewClass();
    // A class whose style block failed is freed and set to null, so both kinds of failure take the
    // one cleanup path below.
    if (cls != nullptr && Ctl_InitClass(cls, 0) != 0) {
      Mem_Free(cls);
      cls = nullptr;
    }
    if (cls == nullptr) {
      Ctl_FreeClasses(registry);
      return 0;
    }
    Ctl_RegisterClass(registry, cls);
  }
  return 1;
}

SkinImage* Ctl_FindSkin(ControlRegistry* registry, const ControlClass* cls, int32_t state, int32_t part,
                        int32_t size) {
  return SkinRepo_Find(registry->skins, cls->skinGroup, state, part, size);
}

// The answer depends on the disabled flag alone; the record argument is ignored.
int32_t Ctl_FocusableUnlessDisabled(CtlHandle control, intptr_t /*record*/) {
  return (Hdr(control)->flags & CTL_DISABLED) != 0 ? 0 : 16;
}

// ---- Defaults ----

void Ctl_DefaultSetPosition(CtlHandle control, int32_t x, int32_t y) {
  // The content rect moves by the same distance, so the insets need no new calculation. Moving x
  // from 10 to 30 gives dx 20, and a content x of 14 becomes 34. The distances must be taken
  // before the rect is overwritten.
  ControlRecord* r = Hdr(control);
  const int32_t dx = x - r->rect.x;
  const int32_t dy = y - r->rect.y;
  r->rect.x = x;
  r->rect.y = y;
  Gfx_RectOffset(&r->contentRect, dx, dy);
}

// Unlike a move, a new size can squeeze the content to nothing, so the content rect is worked out
// afresh.
void Ctl_DefaultSetSize(CtlHandle control, int32_t width, int32_t height) {
  ControlRecord* r = Hdr(control);
  r->rect.width = width;
  r->rect.height = height;
  Ctl_UpdateContentRect(control);
}

void Ctl_DefaultSetState(CtlHandle control, int32_t on) { Ctl_SetShown(control, on); }
void Ctl_DefaultSetDisabled(CtlHandle control, int32_t on) { SetDisabledFlag(control, on); }

// Each axis is handled by itself. With x 10, width 100 and insets of 7 on both sides, the content
// starts at 17 and is 86 wide. The subtraction runs in 64 bits so that extreme sizes can't
// overflow it.
void Ctl_UpdateContentRect(CtlHandle control) {
  ControlRecord* r = Hdr(control);
  const int32_t left = Inset(r, CTL_EDGE_LEFT), right = Inset(r, CTL_EDGE_RIGHT);
  const int32_t top = Inset(r, CTL_EDGE_TOP), bottom = Inset(r, CTL_EDGE_BOTTOM);
  const int64_t width = static_cast<int64_t>(r->rect.width) - left - right;
  const int64_t height = static_cast<int64_t>(r->rect.height) - top - bottom;
  // When the insets need more than the width, the content collapses to zero width at the control's
  // own left edge. A width of 10 with insets 7 and 7 leaves -4, so x stays unshifted. An exact fit
  // of 14 still shifts x by 7.
  if (width < 0) {
    r->contentRect.x = r->rect.x;
    r->contentRect.width = 0;
  } else {
    r->contentRect.x = r->rect.x + left;
    r->contentRect.width = static_cast<int32_t>(width);
  }
  if (height < 0) {
    r->contentRect.y = r->rect.y;
    r->contentRect.height = 0;
  } else {
    r->contentRect.y = r->rect.y + top;
    r->contentRect.height = static_cast<int32_t>(height);
  }
}

// ---- Forwarding ----

namespace {
const ControlBrowserOps* Browser() { return Ctl_GetBrowserOps(); }
}  // namespace

// Each forwarder copies the input target, picks its arguments from the event and calls one browser
// hook. With no browser table or no such hook the event is dropped, yet the answer is still 1,
// where the NoEvent stub answers 0.
#define CTL_FORWARD(name, slot, ...)                                   \
  int32_t name(CtlHandle control, ControlEvent* event) {               \
    const InputTarget target = TargetOf(control);                      \
    const intptr_t* a = event->args;                                   \
    (void)a;                                                           \
    if (Browser() != nullptr && Browser()->slot != nullptr) Browser()->slot(&target, __VA_ARGS__); \
    return 1;                                                          \
  }
// The index lists differ on purpose to fit each injector: the moves leave out a[2] and a[4], and
// the double click leaves out a[4]. The second move form sets bit 16, so a[3] of 1 arrives as 17.
CTL_FORWARD(Ctl_ForwardKeyDown, injectKeyDown, a[0], a[1], a[2], a[3])
CTL_FORWARD(Ctl_ForwardKeyUp, injectKeyUp, a[0], a[1], a[2], a[3])
CTL_FORWARD(Ctl_ForwardPointerMove, injectPointerMove, a[0], a[1], a[3], a[5])
CTL_FORWARD(Ctl_ForwardPointerMove2, injectPointerMove, a[0], a[1], a[3] | 16, a[5])
CTL_FORWARD(Ctl_ForwardPointerDown, injectPointerDown, a[0], a[1], a[2], a[3], a[4], a[5])
CTL_FORWARD(Ctl_ForwardPointerUp, injectPointerUp, a[0], a[1], a[2], a[3], a[4], a[5])
CTL_FORWARD(Ctl_ForwardWheel, injectWheel, a[0], a[1], a[2], a[3], a[4], a[5])
CTL_FORWARD(Ctl_ForwardDoubleClick, injectDoubleClick, a[0], a[1], a[2], a[3], a[5])
CTL_FORWARD(Ctl_ForwardContextMenu, injectContextMenu, a[0], a[1], a[2], a[3], a[4], a[5])
CTL_FORWARD(Ctl_ForwardClick, injectClick, a[0], a[1], a[2], a[3], a[4], a[5])
#undef CTL_FORWARD

// ---- Controls ----

CtlHandle Ctl_New(ControlRoot* root, int32_t classIndex) {
  ControlRegistry* registry = View_GetRootRegistry(root);
  // Rejects a root without a registry and any index outside the registered classes, so a class has
  // to be registered before its first control is made.
  if (registry == nullptr || classIndex < 0 || static_cast<uint32_t>(classIndex) >= registry->classCount) return nullptr;
  ControlClass* cls = registry->classes[classIndex];
  // Header and class data share one zeroed block, with the data starting at CTL_HEADER_SIZE.
  // Ctl_GetData and Ctl_LockData depend on that layout.
  CtlHandle control = Mem_NewHandleZeroed(CTL_HEADER_SIZE + static_cast<int32_t>(cls->dataSize));
  if (control == nullptr) return nullptr;
  ControlRecord* r = Hdr(control);
  r->cls = cls;
  r->root = root;
  // A new control may be displayed but is not shown yet; until CTL_SHOWN is set, Ctl_Paint and
  // Ctl_Invalidate pass it over.
  r->flags = CTL_DISPLAYABLE;
  // Zero is a real width or style, so -1 marks these as never set. Margins keep the 0 of the
  // zeroed block.
  for (int32_t edge = 0; edge < 4; edge++) r->borderWidths[edge] = r->paddings[edge] = r->borderStyles[edge] = -1;
  // A create that answers 0 must already have given back what it allocated, because the block is
  // freed here without a call to destroy. The header pointer r is not used past this call, since
  // create may allocate and move the block.
  if (cls->ops.create(control) == 0) {
    Mem_FreeHandle(control);
    return nullptr;
  }
  return control;
}

void Ctl_Release(CtlHandle control) {
  if (control == nullptr) return;
  // Blur comes before destroy because the class's blur operation may still need the data that
  // destroy tears down.
  Ctl_Blur(control);
  Ops(control).destroy(control);
  ControlRoot* root = Hdr(control)->root;
  if (root->hovered == control) root->hovered = nullptr;
  // The pop runs before previousCurrent is tested, so whatever it leaves in that field is checked
  // as well.
  if (root->current == control) View_PopCurrentControl(root);
  // No field of the root may go on naming a freed block.
  if (root->previousCurrent == control) root->previousCurrent = nullptr;
  if (root->popup == control) root->popup = nullptr;
  if (root->focusedControl == control) root->focusedControl = nullptr;
  if (root->focusedView == control) root->focusedView = nullptr;
  if (root->override == control) root->override = nullptr;
  if (root->topView == control) root->topView = nullptr;
  if (root->pointer == control) root->pointer = nullptr;
  Mem_FreeHandle(control);
}

// The root keeps two focus fields. Form controls, and views of the embedded kind, are compared
// with focusedControl; other views are compared with focusedView, so a view and a form control can
// hold focus at the same time. Base classes never have it.
int32_t Ctl_HasFocus(CtlHandle control) {
  ControlRoot* root = Hdr(control)->root;
  switch (Ctl_GetClassFamily(control)) {
    case 1:
      if (Ctl_GetClassKind(control) == VIEW_KIND_EMBEDDED) return root->focusedControl == control ? 1 : 0;
      return root->focusedView == control ? 1 : 0;
    case 2:
      return root->focusedControl == control ? 1 : 0;
    default:
      return 0;
  }
}

// Answers 0 if the control had no focus, otherwise what the class's blur answers; Ctl_Focus takes
// a nonzero answer as a request to repaint.
int32_t Ctl_Blur(CtlHandle control) {
  if (Ctl_HasFocus(control) == 0) return 0;
  // Only a form control's focus is cleared here. For a view, including an embedded one, this
  // function leaves the root's fields alone and just calls the class's blur.
  if (Ctl_GetClassFamily(control) == 2) Hdr(control)->root->focusedControl = nullptr;
  return Ops(control).blur(control);
}

int32_t Ctl_Focus(CtlHandle control) {
  if (Ctl_HasFocus(control) != 0) return 0;
  if (Ctl_GetClassFamily(control) == 2) {
    ControlRoot* root = Hdr(control)->root;
    CtlHandle previous = root->focusedControl;
    // The old control must be blurred while the root still names it. If focusedControl were
    // changed first, Ctl_HasFocus would answer 0 for the old control and its blur operation would
    // never run.
    if (previous != nullptr && Ctl_Blur(previous) != 0) Ctl_Invalidate(previous);
    root->focusedControl = control;
  }
  return Ops(control).focus(control);
}

// Does nothing at all for a control that is not displayable, neither showing nor hiding it.
void Ctl_SetStateDeep(CtlHandle control, int32_t on) {
  if ((Hdr(control)->flags & CTL_DISPLAYABLE) == 0) return;
  Ops(control).setState(control, on);
}

void Ctl_SetDisabled(CtlHandle control, int32_t on) { Ops(control).setDisabled(control, on); }
// This and the dispatchers around it queue no repaint of their own; the caller or the class's
// operation has to do that.
void Ctl_SetPosition(CtlHandle control, int32_t x, int32_t y) { Ops(control).setPosition(control, x, y); }
void Ctl_SetSize(CtlHandle control, int32_t width, int32_t height) { Ops(control).setSize(control, width, height); }
void Ctl_Activate(CtlHandle control, intptr_t argument) { Ops(control).activate(control, argument); }
void Ctl_Deactivate(CtlHandle control, intptr_t argument) { Ops(control).deactivate(control, argument); }
int32_t Ctl_HitTest(CtlHandle control, int32_t x, int32_t y) { return Ops(control).hitTest(control, x, y); }
int32_t Ctl_GetFocusFlags(CtlHandle control, intptr_t record) { return Ops(control).focusFlags(control, record); }

int32_t Ctl_ApplySettings(CtlHandle control, const HostControlInfo* info) {
  // The disabled state and the traits are stored first so that the class's applySettings already
  // sees them. Going through the operation rather than the flag lets a class react in its own way,
  // and the header is looked up again afterwards in case the block moved.
  Ops(control).setDisabled(control, static_cast<int32_t>(info->words[HCI_DISABLED]));
  Hdr(control)->traits = static_cast<uint32_t>(info->words[HCI_TRAITS]);
  return Ops(control).applySettings(control, info);
}

void Ctl_GetSettings(CtlHandle control, HostControlInfo* info) {
  const ControlRecord* r = Hdr(control);
  info->words[HCI_HOST_VIEW] = reinterpret_cast<intptr_t>(r->parent);
  info->words[HCI_DISABLED] = (r->flags & CTL_DISABLED) != 0 ? 1 : 0;
  info->words[HCI_TRAITS] = static_cast<intptr_t>(r->traits);
  // The class comes last and may add to or replace the generic words. The pointer r is not used
  // after this call.
  Ops(control).getSettings(control, info);
}

// The class is asked first, and a nonzero answer ends the matter, with any repaint left to the
// class. Otherwise the disabled state and the size are handled here, followed by a repaint; other
// properties answer 0.
int32_t Ctl_SetProperty(CtlHandle control, intptr_t* property) {
  const int32_t handled = Ops(control).setProperty(control, property);
  if (handled != 0) return handled;
  switch (property[0]) {
    case CTL_PROP_DISABLED: {
      // Reduced to 0 or 1 so that it compares with Ctl_IsDisabled: a given 5 becomes 1. An
      // unchanged state counts as handled but causes no repaint.
      const int32_t on = property[1] != 0 ? 1 : 0;
      if (Ctl_IsDisabled(control) == on) return 1;
      Ops(control).setDisabled(control, on);
      break;
    }
    case CTL_PROP_SIZE:
      Ops(control).setSize(control, static_cast<int32_t>(property[1]), static_cast<int32_t>(property[2]));
      break;
    default:
      return 0;
  }
  Ctl_Invalidate(control);
  return 1;
}

int32_t Ctl_GetProperty(CtlHandle control, intptr_t* property) {
  const int32_t answered = Ops(control).getProperty(control, property);
  if (answered != 0) return answered;
  // Copied after the class was asked, so it holds any change the class made. The two sizes are
  // stored in different words: the preferred size in 2 and 3, the plain size in 1 and 2.
  const Rect rect = Hdr(control)->rect;
  switch (property[0]) {
    case CTL_PROP_PREFERRED_SIZE:
      property[2] = rect.width;
      property[3] = rect.height;
      return 1;
    case CTL_PROP_SIZE:
      property[1] = rect.width;
      property[2] = rect.height;
      return 1;
    default:
      return 0;
  }
}

// ---- Invalidation and painting ----

void Ctl_Invalidate(CtlHandle control) {
  // A hidden control is skipped, so the area of a control about to be hidden must be invalidated
  // while it is still shown.
  if (Ctl_IsShown(control) == 0) return;
  const int32_t family = Ctl_GetClassFamily(control);
  CtlHandle view = family == 1 ? control : family == 2 ? Hdr(control)->parent : nullptr;
  if (view == nullptr) return;
  // A view repaints its own area (its own space); a form control its rect in its view's space.
  Rect rect = Hdr(control)->rect;
  if (family == 1) rect.x = rect.y = 0;
  const bool popupList = Ctl_GetClassIndex(control) == CTL_CLASS_LIST_BOX && Lst_IsPopup(control) != 0 &&
                         Lst_IsActive(control) != 0;
  // In a view that is a scroll target, a form control's rect is cut to the view's content rect,
  // and nothing is queued if no part is left. An active popup list is exempt and keeps its full
  // rect.
  if (family == 2 && !popupList && View_IsScrollTarget(view) != 0) {
    Rect content;
    Ctl_GetContentRect(view, &content);
    if (Gfx_RectIntersect(&rect, &content, &rect) == 0) return;
  }
  ViewHost_InvalidateRect(view, &rect);
  if (popupList) {
    Rect client;
    View_ControlRectToClient(view, &Hdr(control)->rect, &client);
    // The client rect has to be added before the pending flag is set. Ctl_SetPendingPaint fills an
    // empty invalid rect of a popup list with the control's own rect, which has not been converted
    // to client space.
    Ctl_AddInvalidRect(control, &client);
    Ctl_SetPendingPaint(control, 1);
  }
}

// Emptying the rect first matters: Ctl_SetPendingPaint keeps a rect that is not empty, so a small
// area queued earlier would otherwise stand for the whole control.
void Ctl_InvalidateAll(CtlHandle control) {
  Hdr(control)->invalidRect = Rect{};
  Ctl_SetPendingPaint(control, 1);
}

// Turning it off clears the flag and the rect together. Turning it on keeps an area already
// gathered, and otherwise derives one according to the class; for classes without a case the flag
// is set and the rect stays empty.
void Ctl_SetPendingPaint(CtlHandle control, int32_t on) {
  ControlRecord* r = Hdr(control);
  if (on == 0) {
    r->flags &= ~CTL_PENDING_PAINT;
    r->invalidRect = Rect{};
    return;
  }
  r->flags |= CTL_PENDING_PAINT;
  if (Gfx_RectIsEmpty(&r->invalidRect) == 0) return;
  switch (Ctl_GetClassIndex(control)) {
    case CTL_CLASS_DIVIDER:
    case CTL_CLASS_SCROLL_BAR: {
      CtlHandle parent = r->parent;
      // A bar or divider lies in its view's space, so its rect is cut to the visible area and then
      // converted to client space. It is copied, and the header fetched anew below, because r may
      // not survive the calls in between.
      const Rect own = r->rect;
      Rect visible;
      if (parent == nullptr || !View_GetVisibleArea(parent, &own, &visible)) {
        // With no parent or no visible part there is nothing to paint, so the flag set above is
        // taken back.
        Hdr(control)->flags &= ~CTL_PENDING_PAINT;
        return;
      }
      Rect client;
      View_ControlRectToClient(parent, &visible, &client);
      Hdr(control)->invalidRect = client;
      return;
    }
    case CTL_CLASS_POINTER:
      r->invalidRect = r->rect;
      return;
    case CTL_CLASS_LIST_BOX:
      if (Lst_IsPopup(control) != 0) Hdr(control)->invalidRect = Hdr(control)->rect;
      return;
    default:
      return;
  }
}

void Ctl_Paint(CtlHandle view, intptr_t context, CtlHandle control) {
  if (Ctl_IsShown(control) == 0 || Gfx_RectIsEmpty(&Hdr(control)->rect) != 0) return;
  // The pin holds the block in place for the whole paint operation, so pointers the class takes
  // into its data stay good even if drawing allocates.
  Pin pin(control);
  pin.record->cls->ops.paint(control, context, view);
}

void Ctl_UpdateView(CtlHandle control) {
  const int32_t family = Ctl_GetClassFamily(control);
  CtlHandle view = family == 1 ? control : family == 2 ? Hdr(control)->parent : nullptr;
  if (view != nullptr) ViewHost_UpdateView(view);
}

void Ctl_NotifyActiveState(CtlHandle control, int32_t on) {
  ControlRegistry* registry = Ctl_GetRegistry(control);
  if (registry == nullptr || registry->hooks.activeState == nullptr) return;
  // The hook receives the parent in both cases, and the control only when it becomes active; null
  // reports that it is no longer active.
  registry->hooks.activeState(Hdr(control)->parent, on != 0 ? control : nullptr,
                              registry->hookContexts[CTL_HOOK_ACTIVE_STATE]);
}

void Ctl_DrawAlignedText(CtlHandle control, int32_t alignment, intptr_t context, CtlHandle view, intptr_t font,
                         const char* text, int32_t length, int32_t charset, int32_t x, int32_t y,
                         const intptr_t* further) {
  const Rect content = Hdr(control)->contentRect;
  int32_t width = 0;
  // Without a font the width stays 0, so centring puts x at the middle of the content rect.
  if (font != 0) {
    CtlHandle top = View_GetTopView(Hdr(control)->root);
    width = Ctl_MeasureText(top != nullptr ? top : view, font, text, length, charset);
  }
  // Limiting the width keeps long text from starting left of the content. Centred text of 80 in a
  // content rect of x 10 and width 50 counts as 50 and starts at 10. In a content rect of width
  // 100, text of 40 starts at 40.
  if (width > content.width) width = content.width;
  int64_t at = x;
  switch (alignment) {
    case CTL_ALIGN_CENTER:
    case CTL_ALIGN_CENTER2:
      at = static_cast<int64_t>(content.x) + (static_cast<int64_t>(content.width) - width) / 2;
      break;
    case CTL_ALIGN_RIGHT:
    case CTL_ALIGN_RIGHT2:
      // Mirrors the given x inside the content rect.
      at = 2 * static_cast<int64_t>(content.x) - width - x + content.width;
      break;
    default:
      break;
  }
  ViewHost_DrawText(view, context, font, text, length, charset, static_cast<int32_t>(at), y, further);
}

// ---- Fields ----

void* Ctl_GetData(CtlHandle control) { return static_cast<uint8_t*>(control->block) + CTL_HEADER_SIZE; }
// Pins the block, so each call needs a matching Ctl_UnlockData. A pointer from Ctl_GetData is not
// pinned and lasts only until the next allocation.
void* Ctl_LockData(CtlHandle control) { return static_cast<uint8_t*>(Mem_Lock(control)) + CTL_HEADER_SIZE; }
void Ctl_UnlockData(CtlHandle control) { Mem_Unlock(control); }
void Ctl_GetRect(CtlHandle control, Rect* out) { *out = Hdr(control)->rect; }
// The content rect does not follow, unlike with the default position and size operations; set it
// as well or call Ctl_UpdateContentRect.
void Ctl_SetRect(CtlHandle control, const Rect* rect) { Hdr(control)->rect = *rect; }
void Ctl_GetContentRect(CtlHandle control, Rect* out) { *out = Hdr(control)->contentRect; }
void Ctl_SetContentRect(CtlHandle control, const Rect* rect) { Hdr(control)->contentRect = *rect; }
CtlHandle Ctl_GetParent(CtlHandle control) { return Hdr(control)->parent; }
// Records the handle only; it does not enter the control in the parent view's child list.
void Ctl_SetParent(CtlHandle control, CtlHandle parent) { Hdr(control)->parent = parent; }
void Ctl_SetLayer(CtlHandle control, int32_t layer) { Hdr(control)->layer = layer > 0 ? layer : 0; }
int32_t Ctl_GetLayer(CtlHandle control) { return Hdr(control)->layer; }
int32_t Ctl_IsShown(CtlHandle control) { return (Hdr(control)->flags & CTL_SHOWN) != 0 ? 1 : 0; }
void Ctl_SetShown(CtlHandle control, int32_t on) {
  if (on != 0)
    Hdr(control)->flags |= CTL_SHOWN;
  else
    Hdr(control)->flags &= ~CTL_SHOWN;
}
int32_t Ctl_IsDisplayable(CtlHandle control) { return (Hdr(control)->flags & CTL_DISPLAYABLE) != 0 ? 1 : 0; }
// Leaves CTL_SHOWN as it is. Since Ctl_SetStateDeep ignores a control that is not displayable,
// hide a shown control through it before clearing this flag.
void Ctl_SetDisplayable(CtlHandle control, int32_t on) {
  if (on != 0)
    Hdr(control)->flags |= CTL_DISPLAYABLE;
  else
    Hdr(control)->flags &= ~CTL_DISPLAYABLE;
}
int32_t Ctl_IsDisabled(CtlHandle control) { return (Hdr(control)->flags & CTL_DISABLED) != 0 ? 1 : 0; }
int32_t Ctl_IsPendingPaint(CtlHandle control) { return (Hdr(control)->flags & CTL_PENDING_PAINT) != 0 ? 1 : 0; }
// A null rect empties the gathered area; it does not mean the whole control. Other rects are
// joined into one rect around both.
void Ctl_AddInvalidRect(CtlHandle control, const Rect* rect) {
  ControlRecord* r = Hdr(control);
  if (rect == nullptr)
    r->invalidRect = Rect{};
  else
    Gfx_RectUnion(&r->invalidRect, rect, &r->invalidRect);
}
void Ctl_GetInvalidRect(CtlHandle control, Rect* out) { *out = Hdr(control)->invalidRect; }
void Ctl_SetTextColorOverride(CtlHandle control, uint32_t colour) { Hdr(control)->textColour = colour; }
void Ctl_SetFillColorOverride(CtlHandle control, uint32_t colour) { Hdr(control)->fillColour = colour; }
// Replaces the whole traits word, of which bit 0 is the one Ctl_IsRightToLeft reads.
void Ctl_SetDirection(CtlHandle control, uint32_t traits) { Hdr(control)->traits = traits; }
int32_t Ctl_IsRightToLeft(CtlHandle control) { return (Hdr(control)->traits & 1) != 0 ? 1 : 0; }
void Ctl_SetOwnerItem(CtlHandle control, intptr_t formControl) { Hdr(control)->formControl = formControl; }
void Ctl_SetHostWindow(CtlHandle control, intptr_t window) { Hdr(control)->hostWindow = window; }
intptr_t Ctl_GetHostWindow(CtlHandle control) { return Hdr(control)->hostWindow; }
void Ctl_SetInputTarget(CtlHandle control, const InputTarget* target) { Hdr(control)->inputTarget = *target; }
void Ctl_GetInputTarget(CtlHandle control, InputTarget* out) { *out = Hdr(control)->inputTarget; }
int32_t Ctl_GetClassIndex(CtlHandle control) { return static_cast<int32_t>(Hdr(control)->cls->index); }
// Family 0 is the base classes, 1 the views and view groups, 2 everything registered after them,
// scroll bars and dividers included. The split goes by index, so a class registered out of order
// would land in the wrong family.
int32_t Ctl_GetClassFamily(CtlHandle control) {
  const int32_t index = Ctl_GetClassIndex(control);
  return index <= CTL_CLASS_BASE1 ? 0 : index <= CTL_CLASS_VIEW_GROUP ? 1 : 2;
}
// The block belongs to the class, so a write through this pointer affects every control of that
// class.
int32_t* Ctl_GetClassStyle(CtlHandle control) { return Hdr(control)->cls->style; }
ControlRoot* Ctl_GetRoot(CtlHandle control) { return Hdr(control)->root; }
ControlRegistry* Ctl_GetRegistry(CtlHandle control) { return View_GetRootRegistry(Hdr(control)->root); }
BrowserInstance* Ctl_GetBrowser(CtlHandle control) {
  ControlRegistry* registry = Ctl_GetRegistry(control);
  return registry != nullptr ? registry->browser : nullptr;
}
// A fill colour override other than 0 forces appearance 1, whatever the class's own mode.
uint32_t Ctl_GetAppearance(CtlHandle control) {
  return Hdr(control)->fillColour != 0 ? 1 : Hdr(control)->cls->appearance;
}
// Any value other than 0 counts, so a negative margin answers 1 here although Inset treats it as
// 0.
int32_t Ctl_HasMargin(CtlHandle control) {
  for (int32_t margin : Hdr(control)->margins)
    if (margin != 0) return 1;
  return 0;
}
// Only stores the edges. The content rect keeps its old value until Ctl_UpdateContentRect or a
// default resize runs.
void Ctl_SetBox(CtlHandle control, const int32_t margins[4], const int32_t borders[4], const int32_t paddings[4]) {
  ControlRecord* r = Hdr(control);
  std::memcpy(r->margins, margins, sizeof r->margins);
  std::memcpy(r->borderWidths, borders, sizeof r->borderWidths);
  std::memcpy(r->paddings, paddings, sizeof r->paddings);
}
void Ctl_GetInsets(CtlHandle control, int32_t out[4]) {
  for (int32_t edge = 0; edge < 4; edge++) out[edge] = Inset(Hdr(control), edge);
}
void Ctl_GetBorderBox(CtlHandle control, Rect* out) {
  const ControlRecord* r = Hdr(control);
  *out = r->rect;
  Ctl_InsetRect(out, r->margins);
}
// Applies the edges as given, without a lower limit: a width of 10 with edges 6 and 6 becomes -2,
// and an edge of -1 widens the rect. Ctl_GetInsets gives edges with the negative parts already
// counted as 0.
void Ctl_InsetRect(Rect* rect, const int32_t edges[4]) {
  rect->x += edges[CTL_EDGE_LEFT];
  rect->y += edges[CTL_EDGE_TOP];
  rect->width -= edges[CTL_EDGE_LEFT] + edges[CTL_EDGE_RIGHT];
  rect->height -= edges[CTL_EDGE_TOP] + edges[CTL_EDGE_BOTTOM];
}
void Ctl_MirrorChild(CtlHandle control, CtlHandle child) {
  const Rect own = Hdr(control)->rect;
  ControlRecord* c = Hdr(child);
  // Reflects the child inside the control. With the control at 0 and 100 wide, a child at 10 that
  // is 30 wide goes to 60, and a second call brings it back to 10. Both rects must be in the same
  // space.
  const int32_t x = 2 * own.x + own.width - c->rect.x - c->rect.width;
  // Uses the child's old x, so it has to come before the next line overwrites it.
  c->contentRect.x += x - c->rect.x;
  c->rect.x = x;
}
// The point counts from the control's own corner, while the child's rect shares the space of the
// control's rect, hence the added origin. A hidden child never contains a point.
int32_t Ctl_ChildContainsPoint(CtlHandle control, CtlHandle child, int32_t x, int32_t y) {
  if (Ctl_IsShown(child) == 0) return 0;
  const Rect own = Hdr(control)->rect;
  return Gfx_RectContainsPoint(&Hdr(child)->rect, own.x + x, own.y + y) != 0 ? 1 : 0;
}
void Ctl_ToChildPoint(CtlHandle control, CtlHandle child, int32_t* x, int32_t* y) {
  *x = *x - Hdr(child)->rect.x + Hdr(control)->rect.x;
  *y = *y - Hdr(child)->rect.y + Hdr(control)->rect.y;
}
void Ctl_ClientToControlPoint(CtlHandle control, int32_t x, int32_t y, int32_t* lx, int32_t* ly) {
  const ControlRecord* r = Hdr(control);
  // A form control's rect is relative to its view, so the view's origin comes off first. With the
  // view at 100 and the control at 20, a client x of 130 becomes 10. A view's rect is in client
  // space already.
  if (Ctl_GetClassFamily(control) == 2 && r->parent != nullptr) {
    x -= Hdr(r->parent)->rect.x;
    y -= Hdr(r->parent)->rect.y;
  }
  *lx = x - r->rect.x;
  *ly = y - r->rect.y;
}
int32_t Ctl_FontLineHeight(CtlHandle control, intptr_t font) {
  if (font == 0) return 0;
  int32_t metrics[5];
  Ctl_GetFontMetrics(View_GetTopView(Hdr(control)->root), font, metrics);
  // The fifth metric is used as the line height unless it is -1; then the first two are added, so
  // 12 and 3 give 15.
  return metrics[4] != -1 ? metrics[4] : metrics[0] + metrics[1];
}

void Ctl_GetFontMetrics(CtlHandle view, intptr_t font, int32_t out[5]) {
  if (font == 0) {
    for (int32_t i = 0; i < 5; i++) out[i] = 0;
    return;
  }
  ViewHost_GetFontMetrics(view, font, out);
}
int32_t Ctl_MeasureText(CtlHandle view, intptr_t font, const char* text, int32_t length, int32_t charset) {
  return font != 0 ? ViewHost_MeasureText(view, font, text, length, charset) : 0;
}
// The kind is simply the first word of the class data, so the answer is a kind only for classes
// that store one there, as the content view does.
uint32_t Ctl_GetClassKind(CtlHandle control) { return static_cast<uint32_t>(Ctl_GetDataWord0(control)); }
// The size test protects classes without data, such as the base classes, whose block ends where
// this word would begin.
void Ctl_SetDataWord0(CtlHandle control, int32_t word) {
  if (Hdr(control)->cls->dataSize >= sizeof(int32_t)) std::memcpy(Ctl_GetData(control), &word, sizeof word);
}
int32_t Ctl_GetDataWord0(CtlHandle control) {
  int32_t word = 0;
  if (Hdr(control)->cls->dataSize >= sizeof(int32_t)) std::memcpy(&word, Ctl_GetData(control), sizeof word);
  return word;
}

// Fills in a style block and touches no control, so box values already stored with Ctl_SetBox stay
// as they are. All four edges get the same values.
void Ctl_SetFieldStyle(int32_t* s, uint32_t fill, int32_t padding) {
  s[CTL_STYLE_TEXT_COLOUR] = static_cast<int32_t>(0xFF000000u);
  s[CTL_STYLE_FILL_COLOUR] = static_cast<int32_t>(fill);
  for (int32_t i = 0; i < 4; ++i) {
    s[CTL_STYLE_MARGINS + i] = 0;
    s[CTL_STYLE_BORDER_WIDTHS + i] = 2;
    s[CTL_STYLE_PADDINGS + i] = padding;
    s[CTL_STYLE_BORDER_STYLES + i] = CTL_STYLE_INSET;
    s[CTL_STYLE_BORDER_COLOURS + i] = static_cast<int32_t>(0xFFAAAAAAu);
  }
}
