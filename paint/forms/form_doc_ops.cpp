// The document handler's form calls over the form model (form_doc_ops.h).
#include "paint/forms/form_doc_ops.h"

namespace {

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
  ControlInfo placed = *info;
  placed.before = 0;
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

ArenaHandle ControlForm(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  const FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  return r != nullptr ? r->form : 0;
}

uint32_t* ControlFlags(FrameRecord* frame, ArenaHandle control) {
  FormStore* store = Fmod_FrameStore(frame);
  FormControlRecord* r = store != nullptr ? Fmod_Control(store, control) : nullptr;
  return r != nullptr ? &r->flags : nullptr;
}

int32_t SetDefaultValue(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length) {
  FormStore* store = Fmod_FrameStore(frame);
  if (store == nullptr) return 1;
  return Fmod_SetControlText(store, control, text != nullptr ? text : "", text != nullptr ? length : 0,
                             FMOD_VALUE_DEFAULT) == 0
             ? 1
             : 0;
}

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
    .bindImageMaps = nullptr,
    .countTabIndex = nullptr,
    .labelRecord = nullptr,
    .attachLabel = nullptr,
    .adoptControl = nullptr,
    .registerMap = nullptr,
    .clearMapAreas = nullptr,
    .addMapArea = nullptr,
    .resolveMapBindings = nullptr,
};

}  // namespace

void Fmod_SetFrameStoreSource(FmodFrameStoreFn source) { g_source = source; }
FormStore* Fmod_FrameStore(FrameRecord* frame) { return g_source != nullptr ? g_source(frame) : nullptr; }
const HdocFormOps* Fmod_DocFormOps() { return &kOps; }
