// Form control state through the form model, else through the element's attributes.
#include "dom/form_properties.h"

#include <cstring>

#include "dom/dom_attributes.h"
#include "dom/dom_nodes.h"
#include "dom/script_window.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "markup/html/html_serialize.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "paint/forms/form_doc_ops.h"
#include "paint/forms/form_model.h"
#include "style/html_doc_forms.h"
#include "script/js_error.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// 1 when the element has the attribute (ASCII case ignored); offset and length of its value.
bool FindAttr(DocTree* tree, ArenaHandle element, const char* name, uint32_t* offset, uint32_t* length) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->firstChunk) return false;
  ArenaHandle chunk = 0;
  *offset = 0;
  *length = 0;
  if (Doc_FindAttrByName(tree, payload->firstChunk, name, static_cast<int32_t>(strlen(name)), offset, length,
                         &chunk) < 0)
    return false;
  if (*offset == ATTR_NO_VALUE) *length = 0;
  return true;
}

bool AttrEquals(DocTree* tree, ArenaHandle element, const char* name, const char* text, int32_t length) {
  uint32_t offset = 0, valueLength = 0;
  if (!FindAttr(tree, element, name, &offset, &valueLength)) return false;
  if (static_cast<int32_t>(valueLength) != length) return false;
  if (length == 0) return true;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  const bool same = memcmp(pool + offset, text, static_cast<size_t>(length)) == 0;
  Mem_Unlock(tree->text.block);
  return same;
}

// The handler answer of a reflection's status: 1 done; -2 yields; others decline (-6 has set the
// error state).
int32_t Answer(JsContext* context, int32_t status) {
  if (status == 0) return 1;
  if (status == -2) Js_RequestYield(context);
  return 0;
}

// Sets or clears a flag attribute.
int32_t SetFlag(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name, bool on) {
  JsValue flag;
  Js_SetBoolean(&flag, on ? 1 : 0);
  return Dom_ReflectBool(context, window, element, name, &flag, 0);
}

// The text of a value, copied out (the document's edits allocate and may move the string): the
// copy is the caller's (Mem_Free), null with the error state.
char* CopyValueText(JsContext* context, const JsValue* value, int32_t* length) {
  JsString s = Js_ToStringHandle(value);
  if (!s) {
    Js_SetErrorState(context);
    return nullptr;
  }
  *length = Js_GetStringLength(s);
  char* copy = static_cast<char*>(Mem_Alloc(*length + 1));
  if (copy) memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(*length));
  Js_AddStringRef(s, -1);
  if (!copy) Js_SetErrorState(context);
  return copy;
}

bool IsSelected(DocTree* tree, ArenaHandle option) {
  uint32_t offset = 0, length = 0;
  return FindAttr(tree, option, "selected", &offset, &length);
}

// ---- A shown select's options: the form model holds the user's choice ----
// The option's selected state in the form model of the window's frame: 1 or 0, -1 when its select
// has no record there (a document outside frames, an option not built yet).
int32_t ModelSelected(ScriptWindow* window, ArenaHandle option) {
  FormStore* forms = window->frame != nullptr ? Fmod_FrameStore(window->frame) : nullptr;
  if (forms == nullptr) return -1;
  DocTree* tree = window->document;
  ArenaHandle element = option;
  while (element != 0 && Doc_NodeElementId(tree, element) != ELEMENT_SELECT) element = Tree_GetNode(tree, element)->parent;
  const ArenaHandle select = element != 0 ? Fmod_ControlOfElement(forms, element) : 0;
  const FormControlRecord* r = select != 0 ? Fmod_Control(forms, select) : nullptr;
  if (r == nullptr || r->kind != FORM_KIND_SELECT) return -1;
  // A drop-down with nothing selected shows, and so holds, its first option; a list box's first
  // choice reaches the model from its list (none before the list is made).
  const bool single = (r->flags & FCTL_MULTIPLE) == 0 && Fmod_SelectRows(forms, select) == 1;
  ArenaHandle first = 0;
  int32_t held = -1;
  bool any = false;
  for (ArenaHandle o = Fmod_NthOption(forms, select, 0, 0); o != 0; o = Fmod_NthOption(forms, select, o, 1)) {
    const FormControlRecord* record = Fmod_Control(forms, o);
    if (record == nullptr) continue;
    if (first == 0) first = o;
    const bool selected = (record->flags & FCTL_SELECTED) != 0;
    any = any || selected;
    if (record->element == option) held = selected ? 1 : 0;
  }
  if (held == 0 && single && !any && first != 0 && Fmod_Control(forms, first)->element == option) held = 1;
  return held;
}

// The record of a shown control element in its frame's form model, null when it has none.
const FormControlRecord* ModelControl(ScriptWindow* window, ArenaHandle element, FormStore** forms,
                                      ArenaHandle* handle) {
  *forms = window->frame != nullptr ? Fmod_FrameStore(window->frame) : nullptr;
  *handle = *forms != nullptr ? Fmod_ControlOfElement(*forms, element) : 0;
  return *handle != 0 ? Fmod_Control(*forms, *handle) : nullptr;
}

// A text field's current value as the form model (and so what the user typed) holds it: 1 with the
// value set, 0 when the element is no shown text field, -6 out of memory.
int32_t ModelText(ScriptWindow* window, ArenaHandle element, JsValue* value) {
  FormStore* forms = nullptr;
  ArenaHandle control = 0;
  const FormControlRecord* r = ModelControl(window, element, &forms, &control);
  if (r == nullptr || (r->kind != FORM_KIND_TEXT && r->kind != FORM_KIND_PASSWORD && r->kind != FORM_KIND_TEXTAREA))
    return 0;
  MemHandle text = nullptr;
  if (Fmod_GetControlText(forms, control, FMOD_VALUE_CURRENT, &text) != 0 || text == nullptr) return 0;
  const int32_t length = Str_HandleLength(text);
  JsString string = Js_NewString(static_cast<const char*>(Mem_Lock(text)), length);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  if (!string) return -6;
  Js_SetStringValue(value, string);
  return 1;
}

bool IsSelectedNow(ScriptWindow* window, ArenaHandle option) {
  const int32_t held = ModelSelected(window, option);
  return held >= 0 ? held == 1 : IsSelected(window->document, option);
}

bool IsChecked(DocTree* tree, ArenaHandle input) {
  uint32_t offset = 0, length = 0;
  return FindAttr(tree, input, "checked", &offset, &length);
}

// The element's attribute as a lower-case ASCII copy into buffer (room bytes, NUL-terminated);
// empty when absent or longer.
void LowerAttr(DocTree* tree, ArenaHandle element, const char* name, char* buffer, int32_t room) {
  buffer[0] = 0;
  uint32_t offset = 0, length = 0;
  if (!FindAttr(tree, element, name, &offset, &length) || static_cast<int32_t>(length) >= room) return;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  for (uint32_t i = 0; i < length; i++) {
    const char ch = pool[offset + i];
    buffer[i] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch;
  }
  Mem_Unlock(tree->text.block);
  buffer[length] = 0;
}

constexpr int32_t RADIO_NAME_ROOM = 256;

// Checking a radio button unchecks the others of its group: the radio buttons of its form (the
// implicit form outside any) with the same name, ASCII case ignored. A button without a name is
// checked alone. 0, or the first failed write's status.
int32_t UncheckGroup(JsContext* context, ScriptWindow* window, ArenaHandle radio) {
  DocTree* tree = window->document;
  char name[RADIO_NAME_ROOM], other[RADIO_NAME_ROOM], type[8];
  LowerAttr(tree, radio, "name", name, RADIO_NAME_ROOM);
  if (!name[0]) return 0;
  const ArenaHandle form = Dom_ControlForm(tree, radio);
  ArenaHandle n = tree->root;
  for (;;) {
    ArenaHandle next = Doc_FirstChildBeforeMark(tree, n);
    if (!next) {
      for (; n && n != tree->root; n = Tree_GetNode(tree, n)->parent) {
        next = Doc_NextSiblingBeforeMark(tree, n);
        if (next) break;
      }
    }
    if (!next) return 0;
    n = next;
    if (n == radio || Doc_NodeElementId(tree, n) != ELEMENT_INPUT || !IsChecked(tree, n)) continue;
    LowerAttr(tree, n, "type", type, sizeof type);
    LowerAttr(tree, n, "name", other, RADIO_NAME_ROOM);
    if (strcmp(type, "radio") != 0 || strcmp(other, name) != 0 || Dom_ControlForm(tree, n) != form) continue;
    if (const int32_t status = SetFlag(context, window, n, "checked", false)) return status;
  }
}

}  // namespace

ArenaHandle Dom_ControlForm(DocTree* tree, ArenaHandle control) {
  for (ArenaHandle n = Tree_GetNode(tree, control)->parent; n && n != tree->root; n = Tree_GetNode(tree, n)->parent)
    if (Doc_NodeElementId(tree, n) == ELEMENT_FORM) return n;
  return Doc_FindFormOwner(tree, control);
}

int32_t Host_GetElementControl(JsContext* context, ScriptWindow* window, ArenaHandle node, intptr_t* control) {
  if (Host_GetElementControlEx(window, node, control) != -2) return 1;
  Js_RequestYield(context);
  return 0;
}

int32_t Host_GetElementControlEx(ScriptWindow* window, ArenaHandle node, intptr_t* control) {
  *control = 0;
  if (window->documentRecord && Dom_IsNodeOpen(window->documentRecord, node)) return -2;
  // Elements are not linked to control records of the form model yet: their attributes hold their
  // state.
  return 0;
}

ArenaHandle Dom_NextOptionElement(DocTree* tree, ArenaHandle select, ArenaHandle after) {
  // Document order below the select, over what the parser has handed out.
  ArenaHandle n = after ? after : select;
  for (;;) {
    ArenaHandle next = Doc_FirstChildBeforeMark(tree, n);
    // An option's own subtree holds no options.
    if (n != select && Doc_NodeElementId(tree, n) == ELEMENT_OPTION) next = 0;
    if (!next) {
      for (; n && n != select; n = Tree_GetNode(tree, n)->parent) {
        next = Doc_NextSiblingBeforeMark(tree, n);
        if (next) break;
      }
    }
    if (!next) return 0;
    if (Doc_NodeElementId(tree, next) == ELEMENT_OPTION) return next;
    n = next;
  }
}

namespace {

// The element's descendant text as a new string in out (1; 0 out of memory), with white space
// collapsed and trimmed when asked.
int32_t ElementText(JsContext* context, ScriptWindow* window, ArenaHandle option, bool collapse, JsValue* out) {
  MemHandle text = nullptr;
  if (Ser_SerializeNode(window->document, option, option, SER_TEXT_ONLY | SER_RAW_TEXT, &text) != 0 || !text) {
    Js_SetErrorState(context);
    return 0;
  }
  // White space runs become one blank; none at either end.
  const int32_t length = Str_HandleLength(text);
  char* collapsed = static_cast<char*>(Mem_Alloc(length + 1));
  int32_t n = 0;
  if (collapsed) {
    // Read once the copy is made: making it may move the text's block.
    const char* bytes = static_cast<const char*>(text->block);
    bool blank = false;
    for (int32_t i = 0; i < length; i++) {
      const char c = bytes[i];
      if (collapse && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')) {
        blank = n > 0;
        continue;
      }
      if (blank) collapsed[n++] = ' ';
      blank = false;
      collapsed[n++] = c;
    }
  }
  Mem_FreeHandle(text);
  JsString s = collapsed ? Js_NewString(collapsed, n) : nullptr;
  Mem_Free(collapsed);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetStringValue(out, s);
  return 1;
}

}  // namespace

int32_t Dom_OptionText(JsContext* context, ScriptWindow* window, ArenaHandle option, JsValue* out) {
  return ElementText(context, window, option, true, out);
}

int32_t Dom_ControlValue(JsContext* context, ScriptWindow* window, ArenaHandle element, HostClassId classId,
                         const char* property, JsValue* value, int32_t get) {
  intptr_t control = 0;
  if (!Host_GetElementControl(context, window, element, &control)) return 0;
  DocTree* tree = window->document;
  const bool current = strcmp(property, "value") == 0;
  if (get && current && (classId == HOST_CLASS_HTMLInputElement || classId == HOST_CLASS_HTMLTextAreaElement)) {
    const int32_t typed = ModelText(window, element, value);
    if (typed == -6) Js_SetErrorState(context);
    if (typed != 0) return typed == 1 ? 1 : 0;
  }
  if (classId == HOST_CLASS_HTMLTextAreaElement) {
    // A text area keeps its value in an attribute named like the property; its default value is
    // its text until script sets one.
    if (!get) return Answer(context, Dom_ReflectString(context, window, element, property, value, 0));
    uint32_t offset = 0, length = 0;
    if (current && FindAttr(tree, element, "value", &offset, &length))
      return Answer(context, Dom_ReflectString(context, window, element, "value", value, 1));
    if (FindAttr(tree, element, "defaultValue", &offset, &length))
      return Answer(context, Dom_ReflectString(context, window, element, "defaultValue", value, 1));
    return ElementText(context, window, element, false, value);
  }
  if (!current) {
    // An input's default value is its value attribute.
    return Answer(context, Dom_ReflectString(context, window, element, "value", value, get));
  }
  if (get && classId == HOST_CLASS_HTMLOptionElement) {
    uint32_t offset = 0, length = 0;
    if (!FindAttr(tree, element, "value", &offset, &length)) return Dom_OptionText(context, window, element, value);
  }
  return Answer(context, Dom_ReflectString(context, window, element, "value", value, get));
}

int32_t Dom_SelectMatchOption(DomOptionVisit* visit, ArenaHandle option) {
  DocTree* tree = visit->window->document;
  bool match = false;
  if (!visit->matched) {
    if (visit->byIndex) {
      match = visit->counter == visit->index;
    } else {
      uint32_t offset = 0, length = 0;
      if (FindAttr(tree, option, "value", &offset, &length)) {
        match = AttrEquals(tree, option, "value", visit->text, visit->length);
      } else {
        JsValue text;
        if (!Dom_OptionText(visit->context, visit->window, option, &text)) {
          visit->status = -6;
          return 0;
        }
        JsString s = reinterpret_cast<JsString>(text.w1);
        match = Js_GetStringLength(s) == visit->length &&
                memcmp(Js_GetStringChars(s), visit->text, static_cast<size_t>(visit->length)) == 0;
        Js_AddStringRef(s, -1);
      }
    }
  }
  if (match) visit->matched = 1;
  visit->counter++;
  // Only a change is written: the document is told of no edit it does not need.
  if (IsSelected(tree, option) != match) {
    const int32_t status = SetFlag(visit->context, visit->window, option, "selected", match);
    if (status != 0) {
      visit->status = status;
      return 0;
    }
  }
  return 1;
}

int32_t Dom_SelectReadOption(DomOptionVisit* visit, ArenaHandle option) {
  if (IsSelectedNow(visit->window, option)) {
    visit->matched = 1;
    visit->found = option;
    return 0;
  }
  visit->counter++;
  return 1;
}

int32_t Dom_SelectValue(JsContext* context, ScriptWindow* window, ArenaHandle select, HostClassId,
                        const char* property, JsValue* value, int32_t get) {
  intptr_t control = 0;
  if (!Host_GetElementControl(context, window, select, &control)) return 0;
  DocTree* tree = window->document;
  DomOptionVisit visit{};
  visit.window = window;
  visit.context = context;
  visit.byIndex = strcmp(property, "selectedIndex") == 0;
  visit.writing = get ? 0 : 1;
  char* text = nullptr;
  if (!get) {
    if (visit.byIndex) {
      visit.index = Js_ToInt32(value, context->environment);
    } else {
      text = CopyValueText(context, value, &visit.length);
      if (!text) return 0;
      visit.text = text;
    }
  }
  for (ArenaHandle option = Dom_NextOptionElement(tree, select, 0); option;
       option = Dom_NextOptionElement(tree, select, option)) {
    if (!(get ? Dom_SelectReadOption(&visit, option) : Dom_SelectMatchOption(&visit, option))) break;
  }
  Mem_Free(text);
  if (!get) return Answer(context, visit.status);
  if (visit.byIndex) {
    Js_SetInt(value, visit.matched ? visit.counter : -1);
    return 1;
  }
  if (!visit.matched) {
    JsString empty = Js_NewString("", 0);
    if (!empty) {
      Js_SetErrorState(context);
      return 0;
    }
    Js_SetStringValue(value, empty);
    return 1;
  }
  return Dom_ControlValue(context, window, visit.found, HOST_CLASS_HTMLOptionElement, "value", value, 1);
}

int32_t Dom_InputChecked(JsContext* context, ScriptWindow* window, ArenaHandle input, HostClassId,
                         const char* property, JsValue* value, int32_t get) {
  intptr_t control = 0;
  const bool current = strcmp(property, "checked") == 0;
  if (current && !Host_GetElementControl(context, window, input, &control)) return 0;
  if (current && !get && Js_ToBoolean(value)) {
    // The state the attribute holds keeps the radio-group rule of the form model.
    char type[8];
    LowerAttr(window->document, input, "type", type, sizeof type);
    if (strcmp(type, "radio") == 0) {
      const int32_t status = UncheckGroup(context, window, input);
      if (status != 0) return Answer(context, status);
    }
  }
  if (current && get) {
    // A shown check box or radio button: the form model holds the state the user gave it.
    FormStore* forms = nullptr;
    ArenaHandle handle = 0;
    const FormControlRecord* r = ModelControl(window, input, &forms, &handle);
    if (r != nullptr && (r->kind == FORM_KIND_CHECKBOX || r->kind == FORM_KIND_RADIO)) {
      Js_SetBoolean(value, (r->flags & FCTL_CHECKED) != 0 ? 1 : 0);
      return 1;
    }
  }
  return Answer(context, Dom_ReflectBool(context, window, input, "checked", value, get));
}

int32_t Dom_OptionSelected(JsContext* context, ScriptWindow* window, ArenaHandle option, HostClassId,
                           const char* property, JsValue* value, int32_t get) {
  intptr_t control = 0;
  if (strcmp(property, "selected") == 0 && !Host_GetElementControl(context, window, option, &control)) return 0;
  // The current selection of a shown select is the form model's; an option outside one may keep
  // its own (a new Option's), which a write of selected replaces.
  if (strcmp(property, "selected") == 0) {
    const int32_t held = ModelSelected(window, option);
    if (get && held >= 0) {
      Js_SetBoolean(value, held);
      return 1;
    }
    const int32_t own = held < 0 && window->document ? Elem_OptionOwnSelection(window->document, option) : -1;
    if (get && own >= 0) {
      Js_SetBoolean(value, own);
      return 1;
    }
    if (!get && own >= 0) Elem_SetOptionOwnSelection(window->document, option, -1);
  }
  return Answer(context, Dom_ReflectBool(context, window, option, "selected", value, get));
}

int32_t Dom_GetMaxLength(JsContext* context, ScriptWindow* window, ArenaHandle input, JsValue* out) {
  intptr_t control = 0;
  if (!Host_GetElementControl(context, window, input, &control)) return 0;
  // A shown input's limit is the one its control keeps (what the user can type); -1 without one.
  FormStore* forms = nullptr;
  ArenaHandle handle = 0;
  const FormControlRecord* r = ModelControl(window, input, &forms, &handle);
  Js_SetInt(out, r != nullptr ? r->maxLength : -1);
  return 1;
}

int32_t Dom_SelectControlText(JsContext* context, ScriptWindow* window, ArenaHandle element) {
  intptr_t control = 0;
  if (!Host_GetElementControl(context, window, element, &control)) return -2;
  return 0;
}
