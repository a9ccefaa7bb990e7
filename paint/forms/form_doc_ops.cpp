// The document handler's form calls over the form model (form_doc_ops.h).
#include "paint/forms/form_doc_ops.h"

#include "foundation/text/atom.h"
#include "style/html_doc_attr_changes.h"

namespace {

// Two tables of function pointers, one for building a document and one for attribute changes on
// live elements, lead to small adapters over the Fmod_ functions. Apart from InitControlState,
// each adapter first turns its frame into a FormStore through Fmod_FrameStore, then adjusts the
// arguments and passes the call on. The shared state here is this source pointer, so it has to be
// installed before calls can reach a store. Until then every lookup gives null and the adapters do
// nothing or return a fixed fallback, which differs between them.
FmodFrameStoreFn g_source = nullptr;

ArenaHandle NewForm(FrameRecord* frame, const FormDescription* description) {
  FormStore* store = Fmod_FrameStore(frame);
  return store != nullptr ? Fmod_NewForm(store, description) : 0;
}

void InitControlState(ControlInfo* info, ArenaHandle element, int32_t charset) {
  Fmod_InitControlState(info, element, charset);
}

ArenaHandle NewControl(FrameRecord* frame, const ControlInfo* info) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr) return 0;
  // The handler's descriptions carry the document charset, the source of submitted texts.
  store->charset = info->charset;
  // Options and option groups have their own constructors in the model; every other kind goes
  // through the general one.
  if (info->kind == FORM_KIND_OPTION) return Fmod_NewOption(store, info);
  if (info->kind == FORM_KIND_OPTGROUP) return Fmod_NewOptionGroup(store, info);
  return Fmod_NewControl(store, info);
}

void SetControlInfo(FrameRecord* frame, ArenaHandle control, const ControlInfo* info) {
  if (FormStore* store = Fmod_FrameStore(frame)) Fmod_SetControlInfo(store, control, info);
}

// The handler names the control after which the new one goes; the model inserts before a node.
int32_t InsertControl(FrameRecord* frame, ArenaHandle control, const ControlInfo* info, int32_t isNew) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr) return 1;
  // The caller's description is const and its before field means something else to the model, so a
  // copy carries the translated position.
  ControlInfo placed = *info;
  placed.before = 0;
  // With siblings A and B, a before that names A becomes B, so the new control lands between them.
  // A zero handle, or one that is no control of this store, leaves 0; the lookup must come before
  // the node is dereferenced.
  if (info->before != 0 && Fmod_Control(store, info->before) != nullptr) {
    placed.before = Tree_GetNode(&store->tree, info->before)->nextSibling;
  }
  Fmod_InsertControl(store, control, &placed, isNew);
  return 1;
}

int32_t ResetControl(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  return store != nullptr ? Fmod_ResetToDefault(store, control) : 1;
}

void CheckRadio(FrameRecord* frame, ArenaHandle control) {
  if (FormStore* store = Fmod_FrameStore(frame)) Fmod_CheckRadio(store, control);
}

// A result of 0 covers a frame without a store, an unknown control and a record whose form field
// is 0.
ArenaHandle ControlForm(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  const FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  return r != nullptr ? r->form : 0;
}

// Hands out the address of the record's own flags, so a write through it changes the model
// directly without passing through any Fmod_ setter. The result is null when there is no store or
// no such control.
uint32_t* ControlFlags(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  return r != nullptr ? &r->flags : nullptr;
}

int32_t SetDefaultValue(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr) return 1;
  // Null text becomes an empty string of length 0, whatever length was passed. The model's result
  // is inverted: its 0 is returned as 1, anything else as 0.
  return Fmod_SetControlText(store, control, text != nullptr ? text : "", text != nullptr ? length : 0,
                             FMOD_VALUE_DEFAULT) == 0
             ? 1
             : 0;
}

// Designated initializers must follow the declaration order of HdocFormOps. Null entries have no
// function here, so a caller must not call through them.
const HdocFormOps kOps = {
    .resolveUrl = nullptr,
    .defaultTarget = nullptr,
    .newForm = NewForm,
    .initControlState = InitControlState,
    .newControl = NewControl,
    .setControlInfo = SetControlInfo,
    .insertControl = InsertControl,
    .resetControl = ResetControl,
    .checkRadio = CheckRadio,
    .controlForm = ControlForm,
    .controlFlags = ControlFlags,
    .formIsCurrent = nullptr,
    .setDefaultValue = SetDefaultValue,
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

// ---- Attribute changes on live elements ----

int32_t SetFormField(FrameRecord* frame, ArenaHandle form, int32_t field, int32_t number, Atom atom, const char* text,
                     int32_t length) {
  FormStore* store = Fmod_FrameStore(frame);
  // A missing store or unknown form gives 1, the same result as the setters below that report
  // nothing.
  if (store == nullptr || Fmod_Form(store, form) == nullptr) return 1;
  switch (field) {
    case HDOC_FORM_ACTION:
    case HDOC_FORM_TARGET: {
      // A non-zero atom takes precedence: both text and length come from it and the text argument
      // is ignored. With atom 0, null text and length 5, the setter receives an empty string and
      // length 0.
      const char* value = atom != 0 ? Atom_Text(atom) : text;
      const int32_t n = atom != 0 ? Atom_Length(atom) : (text != nullptr ? length : 0);
      const int32_t done = field == HDOC_FORM_ACTION ? Fmod_SetFormAction(store, form, value != nullptr ? value : "", n)
                                                     : Fmod_SetFormTarget(store, form, value != nullptr ? value : "", n);
      return done;
    }
    case HDOC_FORM_METHOD: Fmod_SetFormMethod(store, form, number); return 1;
    case HDOC_FORM_ENCODING: Fmod_SetFormEncoding(store, form, number); return 1;
    case HDOC_FORM_CHARSET: Fmod_SetFormCharset(store, form, number); return 1;
    // The name is taken from text alone; the atom is not consulted.
    case HDOC_FORM_NAME: return Fmod_SetFormName(store, form, text != nullptr ? text : "", text != nullptr ? length : 0);
    default: return 1;
  }
}

int32_t ApplyControlEvent(FrameRecord* frame, ArenaHandle control, int32_t kind, int32_t value, int32_t index) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr) return 1;
  const FormValue event{kind, value, index, 0};
  return Fmod_ApplyControlEvent(store, control, &event);
}

// The attribute is the default state; a control the user has not changed shows it too.
void SetControlState(FrameRecord* frame, ArenaHandle control, uint32_t state, int32_t on) {
  FormStore* store = Fmod_FrameStore(frame);
  const FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  if (r == nullptr) return;
  const int32_t all = FMOD_VALUE_CURRENT | FMOD_VALUE_DEFAULT | FMOD_VALUE_PUSH;
  if (state == HDOC_CONTROL_CHECKED) {
    if (r->kind == FORM_KIND_RADIO && on != 0) {
      // Only the default is set directly; the current choice is left to Fmod_CheckRadio, the call
      // CheckRadio also uses. Switching a radio off takes the other branch, like any other
      // control.
      Fmod_SetControlFlags(store, control, 1, FMOD_VALUE_DEFAULT);
      Fmod_CheckRadio(store, control);
    } else {
      Fmod_SetControlFlags(store, control, on, all);
    }
    return;
  }
  if (state != HDOC_CONTROL_SELECTED || r->kind != FORM_KIND_OPTION) return;
  const ArenaHandle select = r->select;
  const FormControlRecord* s = Fmod_Control(store, select);
  // In a single select the selected option is the only one.
  if (on != 0 && s != nullptr && (s->flags & FCTL_MULTIPLE) == 0) {
    for (ArenaHandle o = Fmod_NthOption(store, select, 0, 0); o != 0; o = Fmod_NthOption(store, select, o, 1)) {
      // The default flag is left out, so the other options keep their default selection. If A is
      // selected by default and B is now selected, A loses its current selection only, while B
      // gains both below.
      if (o != control) Fmod_SetOptionSelected(store, o, 0, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
    }
  }
  // Switching an option off reaches this line without the loop, so no other option is touched.
  Fmod_SetOptionSelected(store, control, on, all);
}

int32_t SetControlText(FrameRecord* frame, ArenaHandle control, int32_t currentOnly, const char* text, int32_t length) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr || Fmod_Control(store, control) == nullptr) return 1;
  // A non-zero currentOnly leaves the default value alone; otherwise current and default change
  // together.
  const int32_t flags = FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH | (currentOnly != 0 ? 0 : FMOD_VALUE_DEFAULT);
  return Fmod_SetControlText(store, control, text != nullptr ? text : "", text != nullptr ? length : 0, flags) == 0 ? 1
                                                                                                                    : 0;
}

int32_t SetControlName(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr || Fmod_Control(store, control) == nullptr) return 1;
  // Unlike in SetControlText, the model's result is returned as it is.
  return Fmod_SetControlName(store, control, text != nullptr ? text : "", text != nullptr ? length : 0);
}

int32_t SetControlSize(FrameRecord* frame, ArenaHandle control, int32_t rows, int32_t cols) {
  FormStore* store = Fmod_FrameStore(frame);
  const FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  if (r == nullptr) return 0;
  // Outside a textarea, rows serves as the control's size and cols is ignored.
  if (r->kind != FORM_KIND_TEXTAREA) return Fmod_SetSize(store, control, rows) != 0 ? 1 : 0;
  // Both calls are made before either result is tested, so a non-zero result for rows cannot skip
  // cols. The third argument selects rows with 0 and columns with 1.
  const int32_t a = Fmod_SetRowsCols(store, control, 0, rows);
  const int32_t b = Fmod_SetRowsCols(store, control, 1, cols);
  return a != 0 || b != 0 ? 1 : 0;
}

int32_t ControlKind(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  const FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  // The -1 marks a missing store or control, whereas OptionIndex answers 0 without a store.
  return r != nullptr ? static_cast<int32_t>(r->kind) : -1;
}

int32_t OptionIndex(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  return store != nullptr ? Fmod_GetOptionIndex(store, control) : 0;
}

const HdocAttrOps kAttrOps = {
    .setFormField = SetFormField,
    .applyControlEvent = ApplyControlEvent,
    .setControlState = SetControlState,
    .setControlText = SetControlText,
    .setControlName = SetControlName,
    .setControlSize = SetControlSize,
    .controlKind = ControlKind,
    .optionIndex = OptionIndex,
    .setLinkTarget = nullptr,
    .setImageAlt = nullptr,
    .resizeCanvas = nullptr,
    .canvasSize = nullptr,
    .textAreaSize = nullptr,
    .setOptionLabel = nullptr,
};

}  // namespace

void Fmod_SetFrameStoreSource(FmodFrameStoreFn source) { g_source = source; }
// The source is asked on every call and nothing is cached, so a newly installed source takes
// effect at once.
FormStore* Fmod_FrameStore(FrameRecord* frame) { return g_source != nullptr ? g_source(frame) : nullptr; }
const HdocFormOps* Fmod_DocFormOps() { return &kOps; }
const HdocAttrOps* Fmod_DocAttrOps() { return &kAttrOps; }
