// Form control state as script sees it: value and defaultValue, a select's selection (by index or by
// value), checked and selected, maxLength and the text selection of a text control.
//
// The live state belongs to the form model's control record of the element; until an element has
// one (and in documents without a presentation, which make none) the element's attributes hold it:
// `value`, `checked` and `selected` (a select's options are its state then). Every operation first
// waits for the parser to finish the element: the context is asked to yield and the property runs
// again. The answers follow the handler protocol (1 produced or stored, 0 declined). One thread.
#pragma once

#include <cstdint>

#include "dom/host_classes.h"

// The form model's control record of an element node: 0 with *control (0 when the element has
// none), -2 while the parser has not finished the node.
int32_t Host_GetElementControlEx(ScriptWindow* window, ArenaHandle node, intptr_t* control);
// The same for a property handler: 1 with *control, or 0 with a yield of the context asked for
// while the parser has not finished the node (the handler returns and is asked again).
int32_t Host_GetElementControl(JsContext* context, ScriptWindow* window, ArenaHandle node, intptr_t* control);

// value (property "value") or defaultValue of input, textarea, button and option elements.
int32_t Dom_ControlValue(JsContext* context, ScriptWindow* window, ArenaHandle element, HostClassId classId,
                         const char* property, JsValue* value, int32_t get);
// selectedIndex (property "selectedIndex") or value of a select element.
int32_t Dom_SelectValue(JsContext* context, ScriptWindow* window, ArenaHandle select, HostClassId classId,
                        const char* property, JsValue* value, int32_t get);
// checked (property "checked") or defaultChecked of an input.
int32_t Dom_InputChecked(JsContext* context, ScriptWindow* window, ArenaHandle input, HostClassId classId,
                         const char* property, JsValue* value, int32_t get);
// selected (property "selected") or defaultSelected of an option.
int32_t Dom_OptionSelected(JsContext* context, ScriptWindow* window, ArenaHandle option, HostClassId classId,
                           const char* property, JsValue* value, int32_t get);
// maxLength of an input: the control's limit, -1 without a control.
int32_t Dom_GetMaxLength(JsContext* context, ScriptWindow* window, ArenaHandle input, JsValue* out);
// Asks the control of a text entry to select its whole text; nothing without a control. 0, or -2
// (the context asked to yield).
int32_t Dom_SelectControlText(JsContext* context, ScriptWindow* window, ArenaHandle element);

// The visit over a select's options in document order (nested option groups included).
struct DomOptionVisit {
  ScriptWindow* window;
  int32_t writing;           // 1: the match decides each option's state; 0: stop at the first selected
  int32_t byIndex;           // 1: selectedIndex, 0: value
  int32_t matched;           // 1 once an option matched (writes) or was found selected (reads)
  int32_t counter;           // the options visited so far
  int32_t index;             // the target index (byIndex writes)
  const char* text;          // the target value text (value writes)
  int32_t length;
  ArenaHandle found;         // reads: the first selected option
  int32_t status;            // 0, or the first failed write's status
  JsContext* context;
};
// The per-option steps: a write sets the option selected when it is the first match, else not; a
// read stops (0) at the first selected option. 1 to go on.
int32_t Dom_SelectMatchOption(DomOptionVisit* visit, ArenaHandle option);
int32_t Dom_SelectReadOption(DomOptionVisit* visit, ArenaHandle option);
// The form a control belongs to: its form ancestor, else the form whose scope holds it (the builder
// keeps a form's controls as the form's following siblings up to its closing marker); 0 outside
// any form.
ArenaHandle Dom_ControlForm(DocTree* tree, ArenaHandle control);
// The option elements under a select in document order: the first after `after` (0: the first), or 0.
ArenaHandle Dom_NextOptionElement(DocTree* tree, ArenaHandle select, ArenaHandle after);
// An option's text: its descendant text joined, white space collapsed and trimmed, as a new string
// in out (1), 0 out of memory.
int32_t Dom_OptionText(JsContext* context, ScriptWindow* window, ArenaHandle option, JsValue* out);
