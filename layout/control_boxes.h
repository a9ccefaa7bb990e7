// Form-control and replaced-element boxes: one leaf box that stands for the whole element.
//
// A form control (input, button, select, textarea) gets a form-control box (BOX_FORM_CONTROL) and a
// replaced element (object content) a replaced box (BOX_PLUGIN) inside a flow of its own; the
// element's formatting kind follows its display code: 29-32 for controls, 33-36 for replaced
// elements (inline, floated, positioned, block). Display none builds no box but still binds the
// control; other display codes (those with overflow bits among them) build nothing. Options and
// option groups share the box of their control (formatting kinds 50 and 51).
//
// The control record, the form model and the document-side items belong to the painting subsystem
// above layout, which installs FormModelOps; layout never reads a control record itself. The size
// of a native control comes from the host: binding asks the frame's host (Gfx_FrameHostQuery with
// the size property) and sends it the value (Gfx_FrameHostRequest). A host that does not answer
// leaves a sized control as it was; a control without a size yet takes the description's size.
// Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_display.h"

// Formatting kinds of this component.
constexpr int32_t FMT_REPLACED = FMT_CONTROL + 4;  // 33-36
constexpr int32_t FMT_OPTION = FMT_PARENT_BOX;     // 50
constexpr int32_t FMT_OPTION_GROUP = FMT_PARENT_BOX + 1;

// The host properties of a native control that binding uses, in the numbering of the control
// toolkit's property records (paint/controls/control.h takes its framework ids from here, so the two
// never drift apart; 14 and 15 there are a class's colours and font).
constexpr intptr_t CONTROL_HOST_SIZE = 17;   // query: words 1 and 2 the width and height
constexpr intptr_t CONTROL_HOST_VALUE = 19;  // request: word 1 the value word
// The size a shown control takes while its host gives none (no host control, or a host that never
// answered the size query): the drawing port's fixed control size.
constexpr int32_t CONTROL_DEFAULT_WIDTH = 80;
constexpr int32_t CONTROL_DEFAULT_HEIGHT = 20;
// Control kind of a hidden input: bound without item flags.
constexpr int32_t CONTROL_KIND_HIDDEN = 7;

// The style part of a host-control description.
struct ControlDescription {
  uint32_t textColour;        // the colour given to the element itself, 0: the control's own
  uint32_t backgroundColour;
  ArenaHandle valueStyle;  // the computed style record of the value element
  int32_t direction;       // ltr (83)
  int32_t unicodeBidi;     // normal (99)
  int32_t navigation[2];   // the two navigation words the control's item takes
  intptr_t font;           // the host font of the value element's style (the document default when
                           // its own is not made), 0 none: what the host control measures with
};
constexpr int32_t CONTROL_DIRECTION_LTR = 83;
constexpr int32_t CONTROL_BIDI_NORMAL = 99;

// The part of the form model's host description that binding reads: the native control's size
// and its value word (the form model's HostControlInfo itself lives above layout).
struct ControlHostSize {
  int32_t width, height;
  intptr_t value;
};

// Value flags of a control write: the current value, the default value, and the push to the host.
constexpr int32_t FORM_VALUE_CURRENT = 1;
constexpr int32_t FORM_VALUE_DEFAULT = 2;
constexpr int32_t FORM_VALUE_NOTIFY = 4;

// The fields of a control record binding reads.
struct ControlState {
  int32_t initialised;
  intptr_t native;  // the native host control, 0 none
  int32_t width, height;
  int32_t kind;
};

// Item flags a bound control's document item gets.
constexpr uint32_t CONTROL_ITEM_BOUND = 8;
constexpr uint32_t CONTROL_ITEM_NATIVE = 1;
constexpr uint32_t CONTROL_ITEM_QUIET = 0x20000;  // the context builds with its root-boxes flag
constexpr uint32_t CONTROL_ITEM_REPLACED = 16;

// Every call names the document's item store, through which the model reaches the document's form
// records.
struct FormModelOps {
  void (*readControl)(DocItemStore* store, intptr_t control, ControlState* out);
  void (*markInitialised)(DocItemStore* store, intptr_t control);
  void (*setControlSize)(DocItemStore* store, intptr_t control, int32_t width, int32_t height);
  // The form model's calls (store, control, ...).
  void (*buildHostControlInfo)(DocItemStore* store, intptr_t control, const ControlDescription* description,
                               ControlHostSize* out);
  void (*setControlInfo)(DocItemStore* store, intptr_t control, const ControlDescription* description);
  void (*syncFromHost)(DocItemStore* store, intptr_t control, const ControlDescription* description);
  void (*refreshHostValue)(DocItemStore* store, intptr_t control, const intptr_t* request);
  int32_t (*insertControl)(DocItemStore* store, intptr_t control, const ControlDescription* description,
                           int32_t optionIndex);
  // Writes the value with the flags (FORM_VALUE_*); a text value names a new string. 1, or 0.
  int32_t (*setControlText)(DocItemStore* store, intptr_t control, const char* text, int32_t length, int32_t flags);
  // The control a document item refers to (0 none).
  intptr_t (*controlOfItem)(DocItemStore* store, ArenaHandle item);
  // The element's document-side item for the control (0 none), made when missing: 1, or 0 when
  // memory runs out (*item stays 0 where the document keeps no items). The control's box refers
  // to it, which is how the painter finds the control.
  int32_t (*ensureBoxItem)(LayoutContext* context, ArenaHandle node, intptr_t control,
                           const ControlDescription* description, ArenaHandle* item);
  // The item takes the navigation words and the flags; a positive second word counts the control.
  void (*bindItem)(DocItemStore* store, ArenaHandle item, const int32_t navigation[2], uint32_t flags);
};
// Installs the painter's form model (null: controls are bound to nothing and items are not made).
void Fbox_SetFormModelOps(const FormModelOps* ops);

// The element node, its style resolved, its boxes by display code and the control bound: 1, or 0
// when a creation step failed (the element's boxes are then abandoned by the caller).
int32_t Fbox_BuildControlElement(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                                 ArenaHandle parentNode, ControlDescription* description, intptr_t control,
                                 ArenaHandle* outNode);
// The same for a replaced element over its document item.
int32_t Fbox_BuildImageElement(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                               ArenaHandle parentNode, ArenaHandle item, ControlDescription* description,
                               ArenaHandle* outNode);
// An option or option group: its node, given the parent's principal box and kind 50 or 51.
int32_t Fbox_BindOptionNode(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                            ArenaHandle parentNode, ArenaHandle* outNode);
int32_t Fbox_BindOptionGroupNode(LayoutContext* context, ArenaHandle style, const BoxInsertHint* hint,
                                 ArenaHandle parentNode, ArenaHandle* outNode);
// A text value into the control: the default and current value (and notify) with setDefault, else
// the current one. 1, or 0.
int32_t Fbox_SetControlText(LayoutContext* context, const char* text, int32_t length, intptr_t control,
                            int32_t setDefault);
// Fills the style description, gives the control its host attributes and inserts it into its form
// or select (at the option index; the plain form at 0). 1, or 0 when the insertion fails.
int32_t Fbox_RegisterControlAt(LayoutContext* context, ControlDescription* description, ArenaHandle valueNode,
                               ArenaHandle styleNode, intptr_t control, int32_t optionIndex);
int32_t Fbox_RegisterControl(LayoutContext* context, ControlDescription* description, ArenaHandle valueNode,
                             ArenaHandle styleNode, intptr_t control);
// The style description from the elements given (0: that part stays).
void Fbox_SetControlStyle(LayoutContext* context, ControlDescription* description, ArenaHandle colourNode,
                          ArenaHandle valueNode, ArenaHandle directionNode);
// The flow and the leaf box of the element with the formatting kind (an item: a replaced box
// holding it; none: a form-control box), inline kinds at the parent node's insert point, block
// kinds inside the element's own block. 1 with *outBox the leaf and *outParent its container, or 0.
int32_t Fbox_CreateReplacedBoxes(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                                 ArenaHandle node, ArenaHandle item, int32_t formatKind, int32_t alternativeFlow,
                                 ArenaHandle* outBox, ArenaHandle* outParent);
// A form-control box of the flow linked under the parent before the sibling (0: last).
ArenaHandle Fbox_InsertControlBox(LayoutContext* context, ArenaHandle parent, ArenaHandle sibling, ArenaHandle flow,
                                  ArenaHandle item);
// The form-control box that stands for the element in its flow, 0 none.
ArenaHandle Fbox_ControlBoxOf(LayoutContext* context, ArenaHandle node);
// The element's control box takes its control's own size again (the control its item refers to);
// Bfmt_ComputeControlGroups runs it before sizing the box.
void Fbox_RefreshControlSize(LayoutContext* context, ArenaHandle node);
// Binds the control (or, byItem, the control the leaf's item refers to) to the element: style
// description, host attributes, host state or host size and value, the element's item. The leaf
// then takes the control's own size as its content size (fields 8 and 9, which the replaced-box
// sizing reads as the intrinsic size) and refers to the element's item. 1, or 0 when the item
// cannot be made.
int32_t Fbox_BindFormControl(LayoutContext* context, ArenaHandle leaf, ArenaHandle node,
                             ControlDescription* description, intptr_t control, int32_t byItem);
