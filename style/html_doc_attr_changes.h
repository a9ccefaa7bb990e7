// What a change of an attribute means for an element of a shown HTML document.
//
// When a script sets, replaces or removes an attribute (setAttribute, a property that maps to an
// attribute, a style-property write), the document tree asks the observer twice: before the
// change whether it may be made now (Hdoc_MayChangeAttribute: most attributes change freely; an
// attribute the engine cannot follow on a live element is refused with -10, the attribute keeping
// its value), and after the new value is stored what it does (Hdoc_AttributeChanged): the element
// or its subtree is restyled, a resource is loaded again, a form record or control follows the
// new value, an event handler text is stored, the link's sheet is brought in line, or nothing.
//
// The form model, the controls, the image items and the canvas records belong to the view and the
// frame above style: the reactions reach them through HdocAttrOps, which their owner installs.
// Without it (or a slot of it) those reactions do nothing, and the element shows the change when it
// is built again. Restyles go through html_doc_restyle.h, rebuilds through the change queue
// (html_doc_changes.h), link sheets through html_doc_link_sheets.h. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "markup/html/doc_observer.h"

// Form record fields a change sets.
enum : int32_t {
  HDOC_FORM_ACTION = 1,   // atom: the value as written (not resolved against the base)
  HDOC_FORM_METHOD = 2,   // number: FORM_METHOD_*
  HDOC_FORM_ENCODING = 3, // number: FORM_ENCODING_*
  HDOC_FORM_CHARSET = 4,  // number: a charset id
  HDOC_FORM_TARGET = 5,   // atom
  HDOC_FORM_NAME = 6,     // text
};
// Control events a change applies (the form model's event kinds).
enum : int32_t {
  HDOC_CONTROL_DISABLED = 8,         // value: presence
  HDOC_CONTROL_OPTION_DISABLED = 9,  // value: presence, index: the option's index
  HDOC_CONTROL_READONLY = 11,        // value: presence
  HDOC_CONTROL_MAXLENGTH = 12,       // value: the number, -1 when absent or unparsable
};
// Control states that follow an attribute's presence.
enum : uint32_t {
  HDOC_CONTROL_CHECKED = 64,
  HDOC_CONTROL_SELECTED = 1024,
};

struct HdocAttrOps {
  // A form record's field: 1, or 0 when memory ran out.
  int32_t (*setFormField)(FrameRecord* frame, ArenaHandle form, int32_t field, int32_t number, Atom atom,
                          const char* text, int32_t length);
  // A control event applied: 1, or 0.
  int32_t (*applyControlEvent)(FrameRecord* frame, ArenaHandle control, int32_t kind, int32_t value, int32_t index);
  void (*setControlState)(FrameRecord* frame, ArenaHandle control, uint32_t state, int32_t on);
  // The control's text: the current value only (currentOnly 1) or the default and the current
  // value; its name. 1, or 0 when memory ran out.
  int32_t (*setControlText)(FrameRecord* frame, ArenaHandle control, int32_t currentOnly, const char* text,
                            int32_t length);
  int32_t (*setControlName)(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length);
  // A control's size: rows and columns of a text area, the size of a text input, the visible rows
  // of a select (rows, cols -1 where the element has none). 1 when it changed.
  int32_t (*setControlSize)(FrameRecord* frame, ArenaHandle control, int32_t rows, int32_t cols);
  // The control kind (FORM_KIND_*) of a control, -1 when unknown.
  int32_t (*controlKind)(FrameRecord* frame, ArenaHandle control);
  // The index of an option's control in its select.
  int32_t (*optionIndex)(FrameRecord* frame, ArenaHandle control);
  // A link item's target: 1, or 0.
  int32_t (*setLinkTarget)(FrameRecord* frame, ArenaHandle element, Atom target);
  // An image record's alternative text replaced: 1, or 0.
  int32_t (*setImageAlt)(FrameRecord* frame, ArenaHandle record, const char* text, int32_t length);
  // A canvas record resized: 1, or 0.
  int32_t (*resizeCanvas)(FrameRecord* frame, ArenaHandle record, int32_t width, int32_t height);
  // A canvas record's size.
  void (*canvasSize)(FrameRecord* frame, ArenaHandle record, int32_t* width, int32_t* height);
  // The browser's default text-area size.
  void (*textAreaSize)(FrameRecord* frame, int32_t* cols, int32_t* rows);
  // An option's control shows the option's text anew (its label in the drawn list): 1, or 0 when
  // memory ran out.
  int32_t (*setOptionLabel)(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length);
};
void Hdoc_SetAttrOps(const HdocAttrOps* ops);
const HdocAttrOps* Hdoc_GetAttrOps();

// The observer's slot before an attribute change: the selector-attribute bits of the attribute
// (ATTR_BIT_* of markup: id 1, name 2, class 4, style 8, lang 16, title 32) into *maskOut, then 0
// (the change may go ahead) or -10 (refused). entryOrName is the existing entry or the new name.
int32_t Hdoc_MayChangeAttribute(DocObserver* observer, ArenaHandle node, const void* entryOrName, uint32_t* maskOut);
// The observer's slot after an attribute change: value is the new text (length bytes), null when
// the attribute was removed or has no value. 0, -6 when memory ran out (the part of the reaction
// before the failure stays done), or a load's code.
int32_t Hdoc_AttributeChanged(DocObserver* observer, ArenaHandle node, const NameRef* name, const char* value,
                              int32_t length, const InitiatorInfo* initiator);

// The values the reactions read from texts.
// "post" (ASCII case ignored) 3, anything else (or none) 1.
int32_t Elem_FormMethodValue(const char* text, int32_t length);
// "text/plain" 2, "multipart/form-data" 4 (case ignored), anything else 1.
int32_t Elem_FormEncodingValue(const char* text, int32_t length);
// An unsigned number after optional blanks: the number, or -1 for none, text that does not start
// with a digit, or one past 2^31-1.
int32_t Elem_ParseUnsigned(const char* text, int32_t length);

// The reactions by name.
int32_t Elem_UpdateEventHandler(DocObserver* observer, ArenaHandle node, int32_t elementId, const NameRef* name,
                                const char* value, int32_t length);
int32_t Elem_HrefChanged(DocObserver* observer, ArenaHandle node);
int32_t Elem_SrcChanged(DocObserver* observer, ArenaHandle node);
int32_t Elem_ImageSourceChanged(DocObserver* observer, ArenaHandle node);
int32_t Elem_SizeChanged(DocObserver* observer, ArenaHandle node, int32_t elementId, const char* value, int32_t length);
int32_t Elem_TextareaSizeChanged(DocObserver* observer, ArenaHandle node);
int32_t Elem_BorderChanged(DocObserver* observer, ArenaHandle node);
int32_t Elem_DisabledChanged(DocObserver* observer, ArenaHandle node, int32_t elementId, int32_t present);
int32_t Elem_ReadonlyChanged(DocObserver* observer, ArenaHandle node, int32_t present);
int32_t Elem_MaxlengthChanged(DocObserver* observer, ArenaHandle node, const char* value, int32_t length);
int32_t Elem_TargetChanged(DocObserver* observer, ArenaHandle node, int32_t elementId, const char* value,
                           int32_t length);
int32_t Elem_UsemapChanged(DocObserver* observer, ArenaHandle node);
int32_t Elem_UpdateMapName(DocObserver* observer, ArenaHandle node);
int32_t Elem_CanvasSizeChanged(DocObserver* observer, ArenaHandle node, int32_t isWidth, const char* value,
                               int32_t length);
