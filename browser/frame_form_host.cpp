// The frame's host controls and layout's form-model calls (frame_form_host.h).
#include "browser/frame_form_host.h"

#include "browser/browser.h"
#include "browser/frame_attr_ops.h"
#include "browser/frame_events.h"
#include "browser/frames.h"
#include "browser/item_store.h"
#include "layout/box_tree.h"
#include "layout/control_boxes.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "layout/layout_services.h"
#include "markup/items/item_store.h"
#include "paint/controls/check_box.h"
#include "graphics/frame_view.h"
#include "paint/controls/control.h"
#include "paint/controls/file_select.h"
#include "paint/controls/list_box.h"
#include "paint/controls/text_box.h"
#include "paint/forms/form_doc_ops.h"
#include "style/html_doc_attr_changes.h"
#include "paint/forms/form_model.h"
#include "paint/view/view_record.h"
#include "paint/input/hit_targets.h"
#include "style/html_doc_forms.h"

namespace {

FrameRecord* FrameOf(void* context) { return static_cast<FrameRecord*>(context); }

// The view host of the frame's window, whose form-control services make and answer the controls.
const ViewHostOps* HostOf(FrameRecord* frame) {
  WindowRecord* window = frame != nullptr ? frame->window : nullptr;
  return window != nullptr ? static_cast<const ViewHostOps*>(window->viewHostOps) : nullptr;
}

// The host makes the control in the frame's view from the model's description.
intptr_t CreateControl(void* context, const HostControlInfo* info) {
  FrameRecord* frame = FrameOf(context);
  const ViewHostOps* ops = HostOf(frame);
  if (ops == nullptr || ops->createFormControl == nullptr) return 0;
  HostControlInfo request = *info;
  if (request.words[HCI_HOST_VIEW] == 0) request.words[HCI_HOST_VIEW] = frame->hostViewContext;
  return ops->createFormControl(reinterpret_cast<intptr_t>(&request), 0);
}

// The host's property records are the control toolkit's {property, words...}, numbered as the
// model's value kinds: a text box's value, a check box's checked state, a list's selected option
// and option texts, the disabled, read-only and length states; and the natural size.
int32_t Query(void* context, intptr_t host, FormValue* value) {
  const ViewHostOps* ops = HostOf(FrameOf(context));
  if (ops == nullptr || ops->getControlProperty == nullptr) return 0;
  intptr_t property[4] = {0, 0, 0, 0};
  switch (value->kind) {
    case FVAL_NATURAL_SIZE:
      property[0] = CTL_PROP_PREFERRED_SIZE;
      property[1] = value->value;
      if (!ops->getControlProperty(host, reinterpret_cast<intptr_t>(property))) return 0;
      value->aux = property[2];
      value->aux2 = property[3];
      return 1;
    case FVAL_TEXT:
      property[0] = TEXTBOX_PROP_VALUE;
      break;
    case FVAL_CHECKED:
      property[0] = CHK_PROP_CHECKED;
      break;
    case FVAL_OPTION_SELECTED:
      property[0] = LIST_PROP_SELECTED;
      property[2] = value->aux;
      break;
    case FVAL_FILE_NAME:
      // The file control's name and whether the user chose it through the host.
      property[0] = FILESEL_PROP_FILE_NAME;
      if (!ops->getControlProperty(host, reinterpret_cast<intptr_t>(property))) return 0;
      value->value = property[1];
      property[0] = FILESEL_PROP_CHOSEN;
      property[1] = 0;
      value->aux = ops->getControlProperty(host, reinterpret_cast<intptr_t>(property)) != 0 ? property[1] : 0;
      return 1;
    default:
      return 0;
  }
  if (!ops->getControlProperty(host, reinterpret_cast<intptr_t>(property))) return 0;
  value->value = property[1];
  return 1;
}

int32_t Request(void* context, intptr_t host, FormValue* value) {
  const ViewHostOps* ops = HostOf(FrameOf(context));
  if (ops == nullptr || ops->setControlProperty == nullptr || host == 0) return 0;
  intptr_t property[4] = {0, value->value, value->aux, 0};
  switch (value->kind) {
    case FVAL_TEXT:
      property[0] = TEXTBOX_PROP_VALUE;
      break;
    case FVAL_CHECKED:
      property[0] = CHK_PROP_CHECKED;
      property[2] = 0;
      break;
    case FVAL_OPTION_SELECTED:
    case FVAL_OPTION_DISABLED:
    case FVAL_DISABLED:
    case FVAL_READ_ONLY:
    case FVAL_MAX_LENGTH:
      property[0] = value->kind;
      break;
    case FVAL_OPTION_TEXT:
      // {text, charset, option index}
      property[0] = LIST_PROP_OPTION_TEXT;
      property[3] = value->aux2;
      break;
    default:
      return 0;
  }
  return ops->setControlProperty(host, reinterpret_cast<intptr_t>(property)) != 0 ? 1 : 0;
}

// A select's options and groups go to its host list through the view host's list services: the
// option's description and where it goes (before the group label or option that follows it, else
// at the end). Removals name the option by its index and the group by its host key.
OptionInsertPos PositionOf(const FormInsertContext* where) {
  OptionInsertPos at{};
  if (where == nullptr) return at;
  if (where->group != 0 && where->groupHostId != 0) {
    at.beforeGroup = 1;
    at.groupKey = static_cast<ArenaHandle>(where->groupHostId);
  } else if (where->option != 0) {
    at.beforeOption = 1;
    at.optionId = static_cast<intptr_t>(where->option);
  }
  return at;
}

int32_t AddOption(void* context, intptr_t host, const HostControlInfo* info, const FormInsertContext* where) {
  const ViewHostOps* ops = HostOf(FrameOf(context));
  if (ops == nullptr || ops->listAddOption == nullptr) return 0;
  const OptionInsertPos at = PositionOf(where);
  return ops->listAddOption(host, reinterpret_cast<intptr_t>(info), reinterpret_cast<intptr_t>(&at), 0) != 0 ? 1 : 0;
}
int32_t AddOptionGroup(void* context, intptr_t host, const HostControlInfo* info, const FormInsertContext* where) {
  const ViewHostOps* ops = HostOf(FrameOf(context));
  if (ops == nullptr || ops->listAddOptionGroup == nullptr) return 0;
  const OptionInsertPos at = PositionOf(where);
  intptr_t id = 0;
  if (ops->listAddOptionGroup(host, reinterpret_cast<intptr_t>(info), reinterpret_cast<intptr_t>(&at),
                              reinterpret_cast<intptr_t>(&id)) == 0)
    return 0;
  return static_cast<int32_t>(id);
}
void RemoveOption(void* context, intptr_t host, int32_t index) {
  const ViewHostOps* ops = HostOf(FrameOf(context));
  if (ops != nullptr && ops->listRemoveOption != nullptr) ops->listRemoveOption(host, index, 0, 0);
}
void RemoveOptionGroup(void* context, intptr_t host, int32_t hostGroup) {
  const ViewHostOps* ops = HostOf(FrameOf(context));
  if (ops != nullptr && ops->listRemoveOptionGroup != nullptr) ops->listRemoveOptionGroup(host, hostGroup, 0, 0);
}

// A submission goes to the frame its target names (the form's own frame for none or "_self"), or to
// a new window for "_blank" and names no frame answers to.
void SendRequest(void* context, LoadRequest* request, Atom target, ArenaHandle, int32_t) {
  FrameRecord* frame = FrameOf(context);
  if (frame == nullptr || frame->window == nullptr || request == nullptr) return;
  FrameRecord* to = Frm_ResolveTarget(frame->window, frame, target);
  InitiatorInfo initiator{};
  if (to != nullptr)
    Frm_RequestNavigation(to, frame, request, 0, &initiator);
  else
    Frm_RequestOpenWindow(frame, target, 0, request, &initiator);
}

// A control whose size a script changed: the host control takes the new natural size and the
// control's box its content size and groups again, before the document handler lays it out anew.
void SizeChanged(void* context, ArenaHandle control) {
  FrameRecord* frame = FrameOf(context);
  FormStore* forms = frame != nullptr && frame->itemStore != nullptr ? frame->itemStore->forms : nullptr;
  const FormControlRecord* r = forms != nullptr ? Fmod_Control(forms, control) : nullptr;
  if (r == nullptr) return;
  const ArenaHandle element = r->element;
  const ViewHostOps* ops = HostOf(frame);
  if (r->hostControl != 0 && ops != nullptr && ops->setControlProperty != nullptr) {
    intptr_t size[4] = {CTL_PROP_SIZE, r->hostWidth, r->hostHeight, 0};
    ops->setControlProperty(r->hostControl, reinterpret_cast<intptr_t>(size));
  }
  LayoutContext* layout = &frame->view.layout;
  const ArenaHandle node = layout->treeReady ? Frm_ElementBox(frame, element) : 0;
  if (node != 0 && Fbox_ControlBoxOf(layout, node) != 0) Bfmt_ComputeControlGroups(layout, node);
}

// Actions resolve against the document's address.
Atom BaseAddress(void* context) {
  FrameRecord* frame = FrameOf(context);
  return frame != nullptr ? Frm_GetDocUrl(frame) : 0;
}

// A control made while a document is parsed takes the value the window's history saved for it.
int32_t RestoreState(void* context, ArenaHandle control, int32_t formIndex, int32_t itemIndex, int32_t optionIndex) {
  FrameRecord* frame = FrameOf(context);
  WindowRecord* window = frame != nullptr ? frame->window : nullptr;
  FormStore* store = frame != nullptr ? Fmod_FrameStore(frame) : nullptr;
  if (window == nullptr || window->history == nullptr || store == nullptr) return 0;
  return Hist_RestoreControl(window->history, frame, store, control, formIndex, itemIndex, optionIndex);
}

const FormHostOps kHostOps = {
    .createControl = CreateControl,
    .request = Request,
    .query = Query,
    .drawControl = nullptr,
    .addOption = AddOption,
    .addOptionGroup = AddOptionGroup,
    .removeOption = RemoveOption,
    .removeOptionGroup = RemoveOptionGroup,
    .defaultLabel = nullptr,
    .fileCheck = nullptr,
    .uploadFile = nullptr,
    .postNotify = nullptr,
    .inputFormatError = nullptr,
    .restoreState = RestoreState,
    .resetHitState = nullptr,
    .boxVisible = nullptr,
    .inDocument = nullptr,
    .baseAddress = BaseAddress,
    .sizeChanged = SizeChanged,
    .sendRequest = SendRequest,
};

// Every control of every form (not options and groups, which share their select's host control).
template <typename Fn>
void EachControl(FormStore* store, Fn fn) {
  for (ArenaHandle f = Tree_GetNode(&store->tree, store->root)->firstChild; f != 0;
       f = Tree_GetNode(&store->tree, f)->nextSibling) {
    for (ArenaHandle c = Fmod_NextControl(store, 0, f); c != 0; c = Fmod_NextControl(store, c, f)) {
      if (!fn(c)) return;
    }
  }
}

FormStore* Forms(DocItemStore* store) { return store != nullptr ? store->forms : nullptr; }
FormControlRecord* Record(DocItemStore* store, intptr_t control) {
  FormStore* forms = Forms(store);
  return forms != nullptr ? Fmod_Control(forms, static_cast<ArenaHandle>(control)) : nullptr;
}

// The frame's document items are its event store's.
ItemStore* ItemsOf(DocItemStore* store) { return store != nullptr ? Frm_EventStore(store->frame) : nullptr; }

ArenaHandle ItemControl(DocItemStore* store, ArenaHandle item) {
  ItemStore* items = ItemsOf(store);
  const DocItem* record = items != nullptr && item != 0 ? Node_Item(items, item) : nullptr;
  return record != nullptr ? Fmod_ControlOfElement(Forms(store), record->element) : 0;
}

// The model's host description from layout's style description.
FormControlInit InitOf(FormStore* forms, const ControlDescription* description) {
  FormControlInit init;
  Fmod_InitControlState(&init, 0, forms->charset);
  if (description != nullptr) {
    init.font = description->font;
    init.textColour = description->textColour;
    init.backgroundColour = description->backgroundColour;
    init.direction = description->direction;
    init.bidi = description->unicodeBidi;
  }
  return init;
}

// The host control's input goes to the frame as input on the element's item, which the input
// code resolves to the element: the host made the control before the item existed.
void TargetItem(DocItemStore* store, intptr_t control, ArenaHandle item) {
  const FormControlRecord* r = Record(store, control);
  CtlHandle host = r != nullptr ? reinterpret_cast<CtlHandle>(r->hostControl) : nullptr;
  InputTarget target{};
  if (host == nullptr || item == 0 || Gfx_InitTargetSized(&target, store->frame, static_cast<intptr_t>(item)) == 0)
    return;
  Ctl_SetInputTarget(host, &target);
}

const FormModelOps kModelOps = {
    .readControl =
        [](DocItemStore* store, intptr_t control, ControlState* out) {
          *out = ControlState{};
          const FormControlRecord* r = Record(store, control);
          if (r == nullptr) return;
          out->initialised = (r->flags & FCTL_HOST_ASKED) != 0 ? 1 : 0;
          out->native = r->hostControl;
          out->width = r->hostWidth;
          out->height = r->hostHeight;
          out->kind = static_cast<int32_t>(r->kind);
        },
    .markInitialised =
        [](DocItemStore* store, intptr_t control) {
          if (FormControlRecord* r = Record(store, control)) r->flags |= FCTL_HOST_ASKED;
        },
    .setControlSize =
        [](DocItemStore* store, intptr_t control, int32_t width, int32_t height) {
          if (FormControlRecord* r = Record(store, control)) {
            r->hostWidth = width;
            r->hostHeight = height;
          }
        },
    .buildHostControlInfo =
        [](DocItemStore* store, intptr_t control, const ControlDescription* description, ControlHostSize* out) {
          *out = ControlHostSize{};
          FormStore* forms = Forms(store);
          const FormControlRecord* r = Record(store, control);
          if (r == nullptr) return;
          out->width = r->hostWidth;
          out->height = r->hostHeight;
          const FormControlInit init = InitOf(forms, description);
          HostControlInfo info;
          Fmod_BuildHostControlInfo(forms, static_cast<ArenaHandle>(control), &init, &info);
          out->value = info.words[HCI_VALUE];
        },
    .setControlInfo =
        [](DocItemStore* store, intptr_t control, const ControlDescription* description) {
          FormControlRecord* r = Record(store, control);
          if (r == nullptr || description == nullptr) return;
          r->textColour = description->textColour;
          r->backgroundColour = description->backgroundColour;
          r->font = description->font;
        },
    .syncFromHost =
        [](DocItemStore* store, intptr_t control, const ControlDescription* description) {
          FormStore* forms = Forms(store);
          if (forms == nullptr || Record(store, control) == nullptr) return;
          const FormControlInit init = InitOf(forms, description);
          Fmod_SyncFromHost(forms, static_cast<ArenaHandle>(control), &init);
          // The host control takes its natural size, the size its box is laid out with.
          const FormControlRecord* r = Record(store, control);
          const ViewHostOps* ops = HostOf(store->frame);
          if (r == nullptr || r->hostControl == 0 || ops == nullptr || ops->setControlProperty == nullptr) return;
          intptr_t size[4] = {CTL_PROP_SIZE, r->hostWidth, r->hostHeight, 0};
          ops->setControlProperty(r->hostControl, reinterpret_cast<intptr_t>(size));
        },
    .refreshHostValue = nullptr,
    // The document handler inserted the record into its form when it made it.
    .insertControl = nullptr,
    .setControlText =
        [](DocItemStore* store, intptr_t control, const char* text, int32_t length, int32_t flags) -> int32_t {
          FormStore* forms = Forms(store);
          if (forms == nullptr || Record(store, control) == nullptr) return 1;
          return Fmod_SetControlText(forms, static_cast<ArenaHandle>(control), text, length, flags) == 0 ? 1 : 0;
        },
    .controlOfItem = [](DocItemStore* store, ArenaHandle item) -> intptr_t { return ItemControl(store, item); },
    .ensureBoxItem =
        [](LayoutContext* context, ArenaHandle node, intptr_t control, const ControlDescription*,
           ArenaHandle* item) -> int32_t {
          *item = 0;
          if (!Box_IsKind(context, node, BOX_ELEMENT)) return 1;
          *item = Box_As<ElementNodeBox>(context, node)->itemLink;
          ItemStore* items = ItemsOf(context->items);
          const FormControlRecord* r = Record(context->items, control);
          // The item names the element's layout node, through which input finds the element.
          if (*item == 0 && items != nullptr && r != nullptr) {
            *item = Node_NewItem(items, node, r->element, 0);
            if (*item == 0) return 0;
            Box_As<ElementNodeBox>(context, node)->itemLink = *item;
          }
          TargetItem(context->items, control, *item);
          return 1;
        },
    // A bound control's item: its flags (bound, native, quiet, replaced) and the navigation words
    // the description carries, where it carries any (the handler sets the tab index itself).
    .bindItem =
        [](DocItemStore* store, ArenaHandle item, const int32_t navigation[2], uint32_t flags) {
          ItemStore* items = ItemsOf(store);
          DocItem* record = items != nullptr && item != 0 ? Node_Item(items, item) : nullptr;
          if (record == nullptr) return;
          // Quiet items are the store's to tell: layout marks every control built after its root
          // boxes, which would keep every control from being a stop.
          if ((items->flags & ITEM_STORE_QUIET_ITEMS) == 0) flags &= ~CONTROL_ITEM_QUIET;
          record->flags |= flags;
          if (navigation[0] != 0) record->secondOrder = navigation[0];
          if (navigation[1] != 0) record->tabIndex = navigation[1];
        },
};

}  // namespace

const FormHostOps* Frm_FormHostOps() { return &kHostOps; }

namespace {

DocItem* ControlItem(FrameRecord* frame, ArenaHandle item) {
  ItemStore* store = Frm_EventStore(frame);
  return store != nullptr && item != 0 ? Node_Item(store, item) : nullptr;
}

}  // namespace

void Frm_FillFormItemOps(HdocFormOps* ops) {
  // The same item the box binding of the control made or will make: both go through the element's
  // layout node.
  ops->ensureItem = [](FrameRecord* frame, LayoutContext* layout, ArenaHandle layoutNode,
                       ArenaHandle element) -> ArenaHandle {
    if (Inp_ItemStoreOf(layout) != nullptr) return Inp_EnsureBoxItem(layout, layoutNode, element);
    // Without the input code (a frame shown with no input host) the item is made in the frame's
    // store as the control's box binding makes it.
    if (!Box_IsKind(layout, layoutNode, BOX_ELEMENT)) return 0;
    ArenaHandle item = Box_As<ElementNodeBox>(layout, layoutNode)->itemLink;
    ItemStore* store = Frm_EventStore(frame);
    if (item == 0 && store != nullptr) {
      item = Node_NewItem(store, layoutNode, element, 0);
      if (item != 0) Box_As<ElementNodeBox>(layout, layoutNode)->itemLink = item;
    }
    return item;
  };
  ops->setItemFlags = [](FrameRecord* frame, ArenaHandle item, uint32_t flags) {
    if (DocItem* record = ControlItem(frame, item)) record->flags |= flags;
  };
  ops->setItemShortcut = [](FrameRecord* frame, ArenaHandle item, int32_t key) {
    if (DocItem* record = ControlItem(frame, item)) record->shortcutKey = key;
  };
  ops->setItemTabIndex = [](FrameRecord* frame, ArenaHandle item, int32_t tabIndex) {
    if (DocItem* record = ControlItem(frame, item)) record->tabIndex = tabIndex;
  };
  ops->countTabIndex = [](FrameRecord* frame) -> int32_t {
    ItemStore* store = Frm_EventStore(frame);
    if (store != nullptr) Node_CountTabIndex(store);
    return 1;
  };
  // The control's state record follows the events of the mask (merged with a mask already there),
  // and its element is restyled under them.
  ops->setItemPseudoMask = [](FrameRecord* frame, ArenaHandle item, int32_t mask) {
    ItemStore* store = Frm_EventStore(frame);
    if (store == nullptr || Node_Item(store, item) == nullptr) return;
    if (const ItemBehaviour* state = Node_Behaviour(store, Node_FindChildByTag(store, item, 0, BEHAVIOUR_STATE)))
      mask |= state->type;
    Node_SetStateRecord(store, item, mask, 1);
  };
  // An image input's alternative text is its image item's text, shown while the image is missing.
  ops->setItemText = [](FrameRecord* frame, ArenaHandle item, const char* text, int32_t length) {
    const DocItem* record = ControlItem(frame, item);
    DocItemStore* images = frame != nullptr ? frame->itemStore : nullptr;
    if (record == nullptr || images == nullptr) return;
    const ArenaHandle image = Rgeo_FindContentItem(images, static_cast<intptr_t>(record->element));
    if (image != 0) Rgeo_SetItemAltText(images, image, text, length);
  };
  // A check box and a radio button act on their control when clicked; a label-target record marks
  // a control that a label can act on. The handler's record kinds are the store's behaviour kinds.
  static_assert(int32_t{ITEM_RECORD_RADIO} == int32_t{BEHAVIOUR_RADIO} &&
                int32_t{ITEM_RECORD_CHECKBOX} == int32_t{BEHAVIOUR_CHECKBOX});
  ops->hasItemRecord = [](FrameRecord* frame, ArenaHandle item, int32_t kind) -> int32_t {
    ItemStore* store = Frm_EventStore(frame);
    if (store == nullptr || Node_Item(store, item) == nullptr) return 0;
    if (kind == ITEM_RECORD_LABEL_TARGET)
      return Node_FindChildByTagKey(store, item, BEHAVIOUR_KEYED_STRING, ITEM_STRING_LABEL_TARGET) != 0;
    return Node_FindChildByTag(store, item, 0, kind) != 0;
  };
  ops->addItemRecord = [](FrameRecord* frame, ArenaHandle item, int32_t kind, ArenaHandle control) -> int32_t {
    ItemStore* store = Frm_EventStore(frame);
    if (store == nullptr || Node_Item(store, item) == nullptr) return 1;
    if (kind == ITEM_RECORD_LABEL_TARGET) return Node_SetItemString(store, item, ITEM_STRING_LABEL_TARGET, 0, "", 0);
    ArenaHandle record = 0;
    if (kind == ITEM_RECORD_RADIO) record = Node_NewRadioRecord(store, static_cast<intptr_t>(control));
    else if (kind == ITEM_RECORD_CHECKBOX) record = Node_NewCheckboxRecord(store, static_cast<intptr_t>(control));
    else return 1;
    if (record == 0) return 0;
    Node_AppendItem(store, item, record);
    return 1;
  };
  // A label's record is a text record holding its "for" id (none: it adopts the next control built
  // inside it), with the control's layout node once known.
  ops->labelRecord = [](FrameRecord* frame, ArenaHandle item) -> int32_t {
    ItemStore* store = Frm_EventStore(frame);
    if (store == nullptr || Node_Item(store, item) == nullptr) return -1;
    return Node_FindChildByTag(store, item, 0, BEHAVIOUR_TEXT) != 0 ? 1 : -1;
  };
  ops->attachLabel = [](FrameRecord* frame, ArenaHandle item, const char* forId, int32_t length) -> int32_t {
    ItemStore* store = Frm_EventStore(frame);
    if (store == nullptr || Node_Item(store, item) == nullptr) return 1;
    const ArenaHandle record = Node_NewTextRecord(store, forId, forId != nullptr ? length : 0);
    if (record == 0) return 0;
    Node_AppendItem(store, item, record);
    return 1;
  };
  ops->adoptControl = [](FrameRecord* frame, ArenaHandle labelItem, ArenaHandle controlNode) -> int32_t {
    ItemStore* store = Frm_EventStore(frame);
    ItemBehaviour* label =
        store != nullptr ? Node_Behaviour(store, Node_FindChildByTag(store, labelItem, 0, BEHAVIOUR_TEXT)) : nullptr;
    if (label == nullptr || label->second != 0) return 0;
    label->second = static_cast<intptr_t>(controlNode);
    return 1;
  };
}

void Frm_ReleaseFormHostControls(FormStore* store) {
  if (store == nullptr || store->ops != &kHostOps) return;
  // The frame's window is read only when there is a host control to release: a store without any
  // may be closed after its window went.
  FrameRecord* frame = FrameOf(store->context);
  EachControl(store, [store, frame](ArenaHandle c) {
    FormControlRecord* r = Fmod_Control(store, c);
    const intptr_t host = r->hostControl;
    r->hostControl = 0;
    if (host == 0) return true;
    const ViewHostOps* ops = HostOf(frame);
    if (ops != nullptr && ops->releaseFormControl != nullptr) ops->releaseFormControl(frame->hostViewContext, host);
    return true;
  });
}

// The attribute reactions of live documents reach the form model and the host controls through the
// model's own table.
void Frm_InstallAttrOps() { Hdoc_SetAttrOps(Frm_DocAttrOps()); }

void Frm_InstallFormModelOps() {
  Fbox_SetFormModelOps(&kModelOps);
  Frm_InstallAttrOps();
}

ArenaHandle Frm_ControlOfItem(FrameRecord* frame, ArenaHandle item) {
  return frame != nullptr ? ItemControl(frame->itemStore, item) : 0;
}

int32_t Frm_ReplacedControlItem(FrameRecord* frame, ArenaHandle item, ViewReplacedItem* out) {
  *out = ViewReplacedItem{};
  const ArenaHandle control = Frm_ControlOfItem(frame, item);
  FormControlRecord* r = control != 0 ? Fmod_Control(frame->itemStore->forms, control) : nullptr;
  if (r == nullptr) return 0;
  // The painter marks the word while it shows the control and may reach the host in between, which
  // can move the record: it gets a word of its own, and the record is marked shown here.
  // The activation asked for when the control took the focus is handed over and consumed.
  static uint32_t paintFlags;
  paintFlags = (r->flags & FCTL_ACTIVATE_AT_PAINT) != 0 ? VIEW_CONTROL_ACTIVATE : 0;
  r->flags &= ~static_cast<uint32_t>(FCTL_ACTIVATE_AT_PAINT);
  r->flags |= FCTL_SHOWN;
  out->control = r->hostControl;
  out->flags = &paintFlags;
  return 1;
}

CtlHandle Frm_HitTestControl(BrowserInstance*, FrameRecord* frame, int32_t x, int32_t y) {
  FormStore* forms = frame != nullptr && frame->itemStore != nullptr ? frame->itemStore->forms : nullptr;
  if (forms == nullptr || forms->ops != &kHostOps) return nullptr;
  CtlHandle hit = nullptr;
  EachControl(forms, [&](ArenaHandle c) {
    const FormControlRecord* r = Fmod_Control(forms, c);
    CtlHandle host = reinterpret_cast<CtlHandle>(r->hostControl);
    if (host == nullptr || (r->flags & FCTL_SHOWN) == 0 || Ctl_IsShown(host) == 0) return true;
    Rect at;
    Ctl_GetRect(host, &at);
    // A later control is painted over an earlier one: the last that holds the point wins.
    if (Gfx_RectContainsPoint(&at, x, y) != 0) hit = host;
    return true;
  });
  return hit;
}
