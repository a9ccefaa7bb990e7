// Control values in both directions, host controls, property changes, radio groups, change
// detection and reset (form_model.h).
//
// While a control has a host control, the host holds the live value of text kinds, file choosers
// and options; the record holds what scripts and the page set, the default and the snapshot.
// Password values never reach a trace: the traces here print a value's length only.
#include <cstring>

#include "foundation/text/str_handle.h"
#include "paint/forms/form_model.h"

namespace {

void FreeHandle(MemHandle handle) {
  if (handle != nullptr) Mem_FreeHandle(handle);
}

// File choosers are left out because their values travel as FVAL_FILE_NAME and need
// FMOD_VALUE_FILE to be written.
bool IsTextField(uint32_t kind) {
  return kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_TEXTAREA;
}
// The kinds whose host control holds a live text.
bool HasLiveText(uint32_t kind) { return IsTextField(kind) || kind == FORM_KIND_FILE; }
bool IsToggle(uint32_t kind) { return kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO; }

// The result is null only when the allocation failed, so callers can treat null as out of memory
// without asking whether the source was null.
MemHandle CopyOrEmpty(MemHandle handle) { return handle != nullptr ? Str_DupHandle(handle) : Str_NewHandle("", 0, 0); }

const FormHostOps* Ops(FormStore* store) { return store->ops; }

// Reads from the host: the kind in value says what is asked, and the answer comes back in the same
// struct. With no host control yet the result is 0, just as when the host refuses.
int32_t HostQuery(FormStore* store, intptr_t control, FormValue* value) {
  if (control == 0 || Ops(store) == nullptr || Ops(store)->query == nullptr) return 0;
  return Ops(store)->query(store->context, control, value);
}

// The writing counterpart of HostQuery. For a control that has no host control the request is
// dropped with 0, and the record alone keeps the value until one is created.
int32_t HostRequest(FormStore* store, intptr_t control, FormValue* value) {
  if (control == 0 || Ops(store) == nullptr || Ops(store)->request == nullptr) return 0;
  return Ops(store)->request(store->context, control, value);
}

// The document's file check of a name (absent: refused).
bool FileAccepted(FormStore* store, MemHandle name) {
  if (name == nullptr || Ops(store) == nullptr || Ops(store)->fileCheck == nullptr) return false;
  const int32_t length = Str_HandleLength(name);
  char* text = static_cast<char*>(Mem_Lock(name));
  const int32_t ok = Ops(store)->fileCheck(store->context, text, length);
  Mem_Unlock(name);
  return ok != 0;
}

// The index of an option in its select's list, by which the host identifies it. During a walk over
// the list the select's walkIndex answers at once; a value of -1 means no walk, and the options
// are counted. The shortcut ignores which option was passed, so a walk may only ask about the one
// it is visiting.
int32_t OptionIndex(FormStore* store, ArenaHandle option) {
  const FormControlRecord* o = Fmod_Control(store, option);
  const FormControlRecord* s = o != nullptr ? Fmod_Control(store, o->select) : nullptr;
  if (s != nullptr && s->walkIndex >= 0) return s->walkIndex;
  return Fmod_GetOptionIndex(store, option);
}

void SetBits(uint32_t* flags, uint32_t bits, bool on) {
  if (on) *flags |= bits;
  else *flags &= ~bits;
}

// Replaces the value (current) or default word of the record by a copy of handle; false when the
// copy fails (nothing changed).
bool ReplaceText(FormStore* store, ArenaHandle control, bool current, const char* text, int32_t length) {
  // The copy is made before the old text is freed, so text may point into the very value being
  // replaced.
  MemHandle copy = Str_NewHandle(text, length, 0);
  if (copy == nullptr) return false;
  // The record is looked up after the allocation and not before it, so the word that is changed
  // belongs to the record as it is now.
  FormControlRecord* r = Fmod_Control(store, control);
  MemHandle* word = current ? &r->value : &r->defaultValue;
  FreeHandle(*word);
  *word = copy;
  return true;
}

bool ReplaceFromHandle(FormStore* store, ArenaHandle control, bool current, MemHandle source) {
  // A null source is stored as an empty string, so a successful replacement leaves a real handle
  // in the record.
  if (source == nullptr) return ReplaceText(store, control, current, "", 0);
  // Duplicating before freeing lets the source be the record's own word, as when
  // Fmod_ResetToDefault passes the default value or PullLiveValue hands back a copy.
  MemHandle copy = Str_DupHandle(source);
  if (copy == nullptr) return false;
  FormControlRecord* r = Fmod_Control(store, control);
  MemHandle* word = current ? &r->value : &r->defaultValue;
  FreeHandle(*word);
  *word = copy;
  return true;
}

// The file chooser's current name becomes the one the user chose.
bool RememberChosen(FormStore* store, ArenaHandle control) {
  // The name in fileChosen is what the submission later compares with the host's answer, so it has
  // to be a copy of its own: value may be replaced without a new choice. A null value clears it,
  // and a failed copy leaves the earlier choice in place.
  MemHandle value = Fmod_Control(store, control)->value;
  MemHandle copy = value != nullptr ? Str_DupHandle(value) : nullptr;
  if (value != nullptr && copy == nullptr) return false;
  FormControlRecord* r = Fmod_Control(store, control);
  FreeHandle(r->fileChosen);
  r->fileChosen = copy;
  return true;
}

// A null text and an empty one count as equal, so a field that was never given a value does not
// look changed once the host answers with "". The length tests also keep null handles away from
// Str_HandleEquals.
bool TextsEqual(MemHandle a, MemHandle b) {
  const int32_t la = a != nullptr ? Str_HandleLength(a) : 0;
  const int32_t lb = b != nullptr ? Str_HandleLength(b) : 0;
  if (la != lb) return false;
  if (la == 0) return true;
  return Str_HandleEquals(a, b) != 0;
}

}  // namespace

// With init nonzero the struct is only blanked, which suits one whose words are still garbage.
// With 0 the handle of the four kinds that carry one is freed first, so it must not be called on a
// value that merely borrows a handle, such as those sent by Fmod_PushValueToHost.
void Fmod_ClearValue(FormValue* value, int32_t init) {
  if (!init && (value->kind == FVAL_TEXT || value->kind == FVAL_OPTION_TEXT || value->kind == FVAL_FILE_NAME ||
                value->kind == FVAL_FILE_CONTENTS)) {
    FreeHandle(reinterpret_cast<MemHandle>(value->value));
  }
  *value = FormValue{FVAL_NONE, 0, 0, 0};
}

// ---- Reading ----

int32_t Fmod_GetControlValue(FormStore* store, ArenaHandle control, FormValue* out, int32_t useDefault) {
  // Text kinds, file choosers and options are read live from the host; toggles and buttons are
  // read from the record. With useDefault the host is not asked at all. A handle placed in out
  // belongs to the caller, who frees it with Fmod_ClearValue.
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 0;
  const uint32_t kind = r->kind;
  const intptr_t host = r->hostControl;
  switch (kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_TEXTAREA:
      out->kind = FVAL_TEXT;
      out->aux = r->charset;
      out->aux2 = 0;
      if (useDefault) {
        MemHandle copy = CopyOrEmpty(r->defaultValue);
        if (copy == nullptr) return 0;
        out->value = reinterpret_cast<intptr_t>(copy);
        return 1;
      }
      // Zeroed before the query, so that a query that fails leaves no stray handle for a later
      // Fmod_ClearValue to free.
      out->value = 0;
      return HostQuery(store, host, out);
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO:
      out->kind = FVAL_CHECKED;
      // A toggle's answer is the record's flag and not the host's state; it is current only once
      // the host's change has been written into the record.
      out->value = (r->flags & (useDefault ? FCTL_DEFAULT_CHECKED : FCTL_CHECKED)) != 0 ? 1 : 0;
      return 1;
    case FORM_KIND_SUBMIT:
    case FORM_KIND_RESET:
    case FORM_KIND_HIDDEN:
    case FORM_KIND_IMAGE:
    case FORM_KIND_BUTTON: {
      MemHandle copy = CopyOrEmpty(useDefault ? r->defaultValue : r->value);
      if (copy == nullptr) return 0;
      // This branch frees a handle that out still holds, so the caller must pass an initialised
      // value: PullLiveValue starts with FVAL_NONE for that reason.
      if (out->kind == FVAL_TEXT || out->kind == FVAL_OPTION_TEXT || out->kind == FVAL_FILE_NAME) {
        FreeHandle(reinterpret_cast<MemHandle>(out->value));
      }
      out->kind = FVAL_TEXT;
      out->aux = Fmod_Control(store, control)->charset;
      out->value = reinterpret_cast<intptr_t>(copy);
      return 1;
    }
    case FORM_KIND_FILE:
      out->kind = FVAL_FILE_NAME;
      out->value = 0;
      // A file chooser's default is an empty name, whatever the record's default value holds.
      if (useDefault) {
        MemHandle empty = Str_NewHandle("", 0, 0);
        out->value = reinterpret_cast<intptr_t>(empty);
        return empty != nullptr ? 1 : 0;
      }
      return HostQuery(store, host, out);
    case FORM_KIND_OPTION: {
      const uint32_t flags = r->flags;
      out->kind = FVAL_OPTION_SELECTED;
      // The host needs the position in the list to know which option is meant, because an option
      // shares the host control of its select.
      out->aux = OptionIndex(store, control);
      if (useDefault) {
        out->value = (flags & FCTL_DEFAULT_SELECTED) != 0 ? 1 : 0;
        return 1;
      }
      out->value = 0;
      return HostQuery(store, host, out);
    }
    default:
      // Selects and groups have no value of their own; their options are read one by one.
      return 0;
  }
}

// ---- Writing ----

int32_t Fmod_SetControlValue(FormStore* store, ArenaHandle control, const FormValue* value, int32_t flags) {
  // Stores copies, so the handle in value stays the caller's. FMOD_VALUE_CURRENT and
  // FMOD_VALUE_DEFAULT choose the words to write, and FMOD_VALUE_PUSH then sends the current one
  // to the host. It returns 0 only for an unknown control or a failed copy; a value that does not
  // suit the kind is ignored with 1.
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 0;
  const uint32_t kind = r->kind;
  if (kind == FORM_KIND_SELECT || kind == FORM_KIND_OPTGROUP) return 1;
  // Only a checked state takes this branch. A text value given to a check box or radio button
  // falls through to the text branch and replaces the value it submits.
  if (IsToggle(kind) && value->kind == FVAL_CHECKED) {
    if (flags & FMOD_VALUE_CURRENT) SetBits(&r->flags, FCTL_CHECKED, value->value != 0);
    if (flags & FMOD_VALUE_DEFAULT) SetBits(&r->flags, FCTL_DEFAULT_CHECKED, value->value != 0);
  } else if (kind == FORM_KIND_FILE) {
    // Without the file flag a write to a file chooser is ignored and still reported as done.
    if ((flags & FMOD_VALUE_FILE) == 0) return 1;
    if ((flags & FMOD_VALUE_CURRENT) != 0 && (value->kind == FVAL_TEXT || value->kind == FVAL_FILE_NAME)) {
      if (!ReplaceFromHandle(store, control, true, reinterpret_cast<MemHandle>(value->value))) return 0;
    }
    // The check decides only about the push: a refused name stays in the record while the host
    // keeps what it shows.
    if ((flags & FMOD_VALUE_PUSH) != 0 && FileAccepted(store, Fmod_Control(store, control)->value)) {
      Fmod_PushValueToHost(store, control);
    }
    return 1;
  } else if (value->kind == FVAL_TEXT) {
    // The default is replaced before the current value, so if the second copy fails the new
    // default stays although the result is 0.
    if ((flags & FMOD_VALUE_DEFAULT) &&
        !ReplaceFromHandle(store, control, false, reinterpret_cast<MemHandle>(value->value))) {
      return 0;
    }
    if ((flags & FMOD_VALUE_CURRENT) &&
        !ReplaceFromHandle(store, control, true, reinterpret_cast<MemHandle>(value->value))) {
      return 0;
    }
  } else if (value->kind == FVAL_OPTION_SELECTED && kind == FORM_KIND_OPTION) {
    if (flags & FMOD_VALUE_CURRENT) SetBits(&r->flags, FCTL_SELECTED, value->value != 0);
    if (flags & FMOD_VALUE_DEFAULT) SetBits(&r->flags, FCTL_DEFAULT_SELECTED, value->value != 0);
  }
  // The push comes last because it takes the value from the record and not from the argument.
  if (flags & FMOD_VALUE_PUSH) Fmod_PushValueToHost(store, control);
  return 1;
}

// Dropping the file flag makes Fmod_SetControlValue skip file choosers; other kinds are written as
// usual.
int32_t Fmod_SetControlValueFromScript(FormStore* store, ArenaHandle control, const FormValue* value, int32_t flags) {
  return Fmod_SetControlValue(store, control, value, flags & ~FMOD_VALUE_FILE);
}

// The same writing as Fmod_SetControlValue for plain bytes, but with other results: 0 for done, -1
// for no such control, -6 when memory runs out.
int32_t Fmod_SetControlText(FormStore* store, ArenaHandle control, const char* text, int32_t length, int32_t flags) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return -1;
  const uint32_t kind = r->kind;
  if (kind == FORM_KIND_FILE) {
    if ((flags & FMOD_VALUE_FILE) != 0 && (flags & FMOD_VALUE_CURRENT) != 0) {
      if (!ReplaceText(store, control, true, text, length)) return -6;
      if (flags & FMOD_VALUE_PUSH) {
        // The push flag is taken out so that the general push below does not run as well;
        // otherwise a name refused by the file check would still reach the host.
        flags &= ~FMOD_VALUE_PUSH;
        if (FileAccepted(store, Fmod_Control(store, control)->value)) Fmod_PushValueToHost(store, control);
      }
    }
    if (flags & FMOD_VALUE_PUSH) Fmod_PushValueToHost(store, control);
    return 0;
  }
  // Selects and groups hold no text, so the call changes nothing for them and still returns 0.
  if (kind != FORM_KIND_SELECT && kind != FORM_KIND_OPTGROUP) {
    if ((flags & FMOD_VALUE_DEFAULT) && !ReplaceText(store, control, false, text, length)) return -6;
    if ((flags & FMOD_VALUE_CURRENT) && !ReplaceText(store, control, true, text, length)) return -6;
  }
  if (flags & FMOD_VALUE_PUSH) Fmod_PushValueToHost(store, control);
  return 0;
}

int32_t Fmod_SetControlTextFromScript(FormStore* store, ArenaHandle control, const char* text, int32_t length,
                                      int32_t flags) {
  return Fmod_SetControlText(store, control, text, length, flags & ~FMOD_VALUE_FILE);
}

// For a name picked by the user: it is stored with the file flag and then remembered in
// fileChosen, which AddTextControl consults at submission. Nothing is pushed to the host. If only
// the second step fails the result is 0, but the new name is already in the record.
int32_t Fmod_SetChosenFile(FormStore* store, ArenaHandle control, const char* name, int32_t length) {
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr || r->kind != FORM_KIND_FILE) return 0;
  if (Fmod_SetControlText(store, control, name, length, FMOD_VALUE_CURRENT | FMOD_VALUE_FILE) != 0) return 0;
  return RememberChosen(store, control) ? 1 : 0;
}

int32_t Fmod_GetControlText(FormStore* store, ArenaHandle control, int32_t flags, MemHandle* out) {
  *out = nullptr;
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return -1;
  const uint32_t kind = r->kind;
  if (kind == FORM_KIND_SELECT || kind == FORM_KIND_OPTGROUP) return -1;
  // The current text of these kinds lives in the host, so without a host control there is none to
  // give and the result is -1; the record's older text is not offered in its place.
  if (HasLiveText(kind) && (flags & FMOD_VALUE_CURRENT) != 0) {
    FormValue answer{FVAL_TEXT, 0, r->charset, 0};
    if (!HostQuery(store, r->hostControl, &answer) || answer.value == 0) return -1;
    *out = reinterpret_cast<MemHandle>(answer.value);
    return 0;
  }
  MemHandle copy = CopyOrEmpty((flags & FMOD_VALUE_CURRENT) != 0 ? r->value : r->defaultValue);
  if (copy == nullptr) return -6;
  *out = copy;
  return 0;
}

int32_t Fmod_SetControlFlags(FormStore* store, ArenaHandle control, int32_t on, int32_t flags) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 0;
  // The comparison depends on the order of the kind constants: those up to FORM_KIND_TEXTAREA
  // carry checked flags, while selects, options and groups come after.
  if (r->kind <= FORM_KIND_TEXTAREA) {
    if (flags & FMOD_VALUE_CURRENT) SetBits(&r->flags, FCTL_CHECKED, on != 0);
    if (flags & FMOD_VALUE_DEFAULT) SetBits(&r->flags, FCTL_DEFAULT_CHECKED, on != 0);
    // Among these kinds only toggles are pushed; a checked flag set on a text field stays in the
    // record and must not resend its text.
    if ((flags & FMOD_VALUE_PUSH) && IsToggle(r->kind)) Fmod_PushValueToHost(store, control);
  } else if (flags & FMOD_VALUE_PUSH) {
    Fmod_PushValueToHost(store, control);
  }
  return 0;
}

// Changes this one option only. In a single list the caller has to clear the others, as
// Fmod_TakeHostSelection does. A handle that is not an option gives -1 and keeps its flags.
int32_t Fmod_SetOptionSelected(FormStore* store, ArenaHandle option, int32_t on, int32_t flags) {
  FormControlRecord* r = Fmod_Control(store, option);
  if (r == nullptr) return -1;
  const bool isOption = r->kind == FORM_KIND_OPTION;
  if (isOption) {
    if (flags & FMOD_VALUE_CURRENT) SetBits(&r->flags, FCTL_SELECTED, on != 0);
    if (flags & FMOD_VALUE_DEFAULT) SetBits(&r->flags, FCTL_DEFAULT_SELECTED, on != 0);
  }
  if (flags & FMOD_VALUE_PUSH) Fmod_PushValueToHost(store, option);
  return isOption ? 0 : -1;
}

// Brings the options' records in line with what the host list shows, and returns 1 if a record
// changed. Given an option, it asks about that one alone and works out the rest; given 0, it asks
// about each option in turn.
int32_t Fmod_TakeHostSelection(FormStore* store, ArenaHandle select, ArenaHandle option) {
  const FormControlRecord* r = Fmod_Control(store, select);
  if (r == nullptr || r->kind != FORM_KIND_SELECT || r->hostControl == 0) return 0;
  const intptr_t host = r->hostControl;
  const bool single = (r->flags & FCTL_MULTIPLE) == 0;
  int32_t changed = 0;
  if (option != 0) {
    FormValue shown{FVAL_OPTION_SELECTED, 0, OptionIndex(store, option), 0};
    // If the host does not show the option as selected, the records are left alone, so they are
    // not moved to a choice the list did not make.
    if (!HostQuery(store, host, &shown) || shown.value == 0) return 0;
    // The list shows the new option selected: a single list shows no other.
    for (ArenaHandle o = Fmod_NthOption(store, select, 0, 0); o != 0; o = Fmod_NthOption(store, select, o, 1)) {
      const bool on = o == option;
      // In a multiple list the others may be selected as well, and the one answer says nothing
      // about them, so they are left as they are.
      if (!on && !single) continue;
      // Options already in the right state are skipped, which keeps the result 0 when the user
      // picks what was already selected.
      if (((Fmod_Control(store, o)->flags & FCTL_SELECTED) != 0) == on) continue;
      // Only the record is written, without a push: the host already shows this state.
      Fmod_SetOptionSelected(store, o, on ? 1 : 0, FMOD_VALUE_CURRENT);
      changed = 1;
    }
    return changed;
  }
  // The host list's option n is the select's option n; each option takes the state the list shows.
  int32_t index = 0;
  for (ArenaHandle o = Fmod_NthOption(store, select, 0, 0); o != 0; o = Fmod_NthOption(store, select, o, 1), ++index) {
    FormValue shown{FVAL_OPTION_SELECTED, 0, index, 0};
    // A host that stops answering ends the walk; the states taken so far are kept and still count
    // in the result.
    if (!HostQuery(store, host, &shown)) break;
    const int32_t held = (Fmod_Control(store, o)->flags & FCTL_SELECTED) != 0 ? 1 : 0;
    if ((shown.value != 0 ? 1 : 0) == held) continue;
    Fmod_SetOptionSelected(store, o, shown.value != 0 ? 1 : 0, FMOD_VALUE_CURRENT);
    changed = 1;
  }
  return changed;
}

// Like Fmod_GetControlValue for an option, but with 0 for success and -1 for failure. On -1 the
// out word is left untouched.
int32_t Fmod_GetOptionSelected(FormStore* store, ArenaHandle option, int32_t* out, int32_t flags) {
  const FormControlRecord* r = Fmod_Control(store, option);
  if (r == nullptr || r->kind != FORM_KIND_OPTION) return -1;
  // When this flag is given the default is returned, even if FMOD_VALUE_CURRENT is set too.
  if (flags & FMOD_VALUE_DEFAULT) {
    *out = (r->flags & FCTL_DEFAULT_SELECTED) != 0 ? 1 : 0;
    return 0;
  }
  if (r->hostControl == 0) return -1;
  const intptr_t host = r->hostControl;
  FormValue answer{FVAL_OPTION_SELECTED, 0, OptionIndex(store, option), 0};
  if (!HostQuery(store, host, &answer)) return -1;
  *out = answer.value != 0 ? 1 : 0;
  return 0;
}

// The kind in value chooses the property, and the answer goes into its value word. It is read from
// the record, so it works before a host control exists.
int32_t Fmod_GetControlProperty(FormStore* store, ArenaHandle control, FormValue* value) {
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 0;
  switch (value->kind) {
    case FVAL_DISABLED:
    case FVAL_OPTION_DISABLED:
      value->value = (r->flags & FCTL_DISABLED) != 0 ? 1 : 0;
      return 1;
    case FVAL_READ_ONLY:
      value->value = (r->flags & FCTL_READ_ONLY) != 0 ? 1 : 0;
      return 1;
    case FVAL_MAX_LENGTH:
      value->value = r->maxLength;
      return 1;
    default:
      return 0;
  }
}

int32_t Fmod_GetChecked(FormStore* store, ArenaHandle control, int32_t* out, int32_t flags) {
  const FormControlRecord* r = Fmod_Control(store, control);
  // Kinds from FORM_KIND_SELECT on have no checked state. This again depends on the order of the
  // kind constants.
  if (r == nullptr || r->kind >= FORM_KIND_SELECT) return -1;
  *out = (r->flags & ((flags & FMOD_VALUE_DEFAULT) != 0 ? FCTL_DEFAULT_CHECKED : FCTL_CHECKED)) != 0 ? 1 : 0;
  return 0;
}

// Writes a changed property into the record and passes it to the host where the kind has a use for
// it. The record changes even without a host control, and Fmod_BuildHostControlInfo picks it up
// when one is created. The result is 1 in every case, whatever the host answered.
int32_t Fmod_ApplyControlEvent(FormStore* store, ArenaHandle control, const FormValue* value) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 1;
  const uint32_t kind = r->kind;
  const bool textKind = HasLiveText(kind);
  // HostRequest takes a pointer it may write through, so the host gets a copy and the caller's
  // event stays as it was.
  FormValue sent = *value;
  switch (value->kind) {
    case FVAL_DISABLED:
    case FVAL_OPTION_DISABLED:
      SetBits(&r->flags, FCTL_DISABLED, value->value != 0);
      HostRequest(store, r->hostControl, &sent);
      break;
    case FVAL_READ_ONLY:
      SetBits(&r->flags, FCTL_READ_ONLY, value->value != 0);
      if (textKind) HostRequest(store, r->hostControl, &sent);
      break;
    case FVAL_MAX_LENGTH:
      r->maxLength = static_cast<int32_t>(value->value);
      // A multi-line text keeps the limit in its record, but the host is not told of it.
      if (textKind && kind != FORM_KIND_TEXTAREA) HostRequest(store, r->hostControl, &sent);
      break;
    case FVAL_FOCUS:
      // Moving the window's focus to the control's item is the frame's (the item store's focus);
      // the host control takes it here.
      if (textKind) HostRequest(store, r->hostControl, &sent);
      break;
    default:
      break;
  }
  return 1;
}

// Sends the record's current value to the host. The result is ignored, so the record keeps its
// value even if the host refuses it; kinds without a live value return without a request.
void Fmod_PushValueToHost(FormStore* store, ArenaHandle control) {
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  FormValue sent{FVAL_NONE, 0, 0, 0};
  intptr_t host = r->hostControl;
  switch (r->kind) {
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO:
      sent = FormValue{FVAL_CHECKED, (r->flags & FCTL_CHECKED) != 0 ? 1 : 0, 0, 0};
      break;
    case FORM_KIND_FILE:
      // The handle is lent and still belongs to the record, so sent must not go through
      // Fmod_ClearValue.
      sent = FormValue{FVAL_FILE_NAME, reinterpret_cast<intptr_t>(r->value), 0, 0};
      break;
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_TEXTAREA:
      sent = FormValue{FVAL_TEXT, reinterpret_cast<intptr_t>(r->value), r->charset, 0};
      break;
    case FORM_KIND_OPTION: {
      const intptr_t selected = (r->flags & FCTL_SELECTED) != 0 ? 1 : 0;
      const FormControlRecord* s = Fmod_Control(store, r->select);
      // An option is shown by its select's list, so the request goes to the select's host control
      // with the option's index. The option's own word serves only when the select has no record.
      host = s != nullptr ? s->hostControl : r->hostControl;
      sent = FormValue{FVAL_OPTION_SELECTED, selected, OptionIndex(store, control), 0};
      break;
    }
    default:
      return;
  }
  HostRequest(store, host, &sent);
}

// ---- Radio groups and check boxes ----

void Fmod_CheckRadio(FormStore* store, ArenaHandle radio) {
  const FormControlRecord* r = Fmod_Control(store, radio);
  if (r == nullptr) return;
  // A radio button outside any form is grouped with the others in the store's implicit form.
  const ArenaHandle form = r->form != 0 ? r->form : store->implicitForm;
  MemHandle name = r->name;
  const FormValue off{FVAL_CHECKED, 0, 0, 0};
  // A radio button without a name belongs to no group: it is checked and no other is cleared.
  if (name != nullptr && Str_HandleLength(name) > 0) {
    for (ArenaHandle c = Fmod_NextControl(store, 0, form); c != 0; c = Fmod_NextControl(store, c, form)) {
      const FormControlRecord* other = Fmod_Control(store, c);
      if (other == nullptr || other->kind != FORM_KIND_RADIO || other->name == nullptr) continue;
      // Group names match without regard to case. The clicked button's record is looked up on each
      // round because the writes in this loop reach the host.
      if (!Str_HandleEqualsNoCase(other->name, Fmod_Control(store, radio)->name)) continue;
      // The clicked button is in the group too, so it is first cleared and then set after the
      // loop. With a and b both named "size", checking b sends a off, b off, b on.
      Fmod_SetControlValue(store, c, &off, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
    }
  }
  const FormValue on{FVAL_CHECKED, 1, 0, 0};
  Fmod_SetControlValue(store, radio, &on, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
}

void Fmod_ToggleCheckbox(FormStore* store, ArenaHandle checkbox) {
  FormValue now{FVAL_NONE, 0, 0, 0};
  // Without a record there is no state to flip. A check box answers from its record, so this works
  // without a host control.
  if (!Fmod_GetControlValue(store, checkbox, &now, 0)) return;
  const FormValue flipped{FVAL_CHECKED, now.value != 0 ? 0 : 1, 0, 0};
  Fmod_SetControlValue(store, checkbox, &flipped, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
}

// ---- Snapshot and change detection ----

namespace {

// The record takes the host's live value.
void PullLiveValue(FormStore* store, ArenaHandle control) {
  FormValue live{FVAL_NONE, 0, 0, 0};
  // For text kinds, file choosers and options this copies the live state into the record. For a
  // toggle or a button the value comes from the record and goes back unchanged. The file flag is
  // needed, since a file chooser's name would otherwise be ignored.
  if (Fmod_GetControlValue(store, control, &live, 0)) {
    Fmod_SetControlValue(store, control, &live, FMOD_VALUE_CURRENT | FMOD_VALUE_FILE);
  }
  // This also runs after a failed read. The read leaves no handle in the value in that case, so
  // there is nothing wrong to free.
  Fmod_ClearValue(&live, 0);
}

}  // namespace

void Fmod_SnapshotValue(FormStore* store, ArenaHandle control) {
  // The live value is pulled first; a snapshot of the record alone could miss what the user typed
  // and make the next test report it.
  PullLiveValue(store, control);
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  switch (r->kind) {
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO:
      SetBits(&r->flags, FCTL_CHECKED_SNAPSHOT, (r->flags & FCTL_CHECKED) != 0);
      break;
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_TEXTAREA:
    case FORM_KIND_FILE: {
      MemHandle value = r->value;
      MemHandle copy = value != nullptr ? Str_DupHandle(value) : nullptr;
      r = Fmod_Control(store, control);
      // A failed copy leaves the old snapshot: the next test then reports a change, never hides one.
      if (value == nullptr || copy != nullptr) {
        // A null value makes the snapshot null too, which TextsEqual treats as an empty text.
        FreeHandle(r->valueSnapshot);
        r->valueSnapshot = copy;
      }
      break;
    }
    case FORM_KIND_SELECT: {
      int32_t index = 0;
      for (ArenaHandle o = Fmod_NthOption(store, control, 0, 0); o != 0; o = Fmod_NthOption(store, 0, o, 1)) {
        // Set before the recursive call, because pulling the option's state needs its index; the
        // walk saves counting the list once per option.
        Fmod_Control(store, control)->walkIndex = index++;
        Fmod_SnapshotValue(store, o);
      }
      // Back to -1 so that later index lookups count the list again.
      Fmod_Control(store, control)->walkIndex = -1;
      break;
    }
    case FORM_KIND_OPTION:
      SetBits(&r->flags, FCTL_SELECTED_SNAPSHOT, (r->flags & FCTL_SELECTED) != 0);
      break;
    default:
      break;
  }
}

int32_t Fmod_ValueChanged(FormStore* store, ArenaHandle control) {
  // Compares with the last snapshot after pulling the live value, so an edit is found even if
  // nothing reported it. As a side effect the record is then up to date.
  PullLiveValue(store, control);
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 0;
  bool changed = false;
  switch (r->kind) {
    case FORM_KIND_CHECKBOX:
    case FORM_KIND_RADIO:
      changed = ((r->flags & FCTL_CHECKED_SNAPSHOT) != 0) != ((r->flags & FCTL_CHECKED) != 0);
      break;
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_TEXTAREA:
    case FORM_KIND_FILE:
      changed = !TextsEqual(r->value, r->valueSnapshot);
      break;
    case FORM_KIND_OPTION:
      changed = ((r->flags & FCTL_SELECTED_SNAPSHOT) != 0) != ((r->flags & FCTL_SELECTED) != 0);
      break;
    case FORM_KIND_SELECT:
      // Asking the host about every option is costly, so a select is walked only when its options
      // were marked as changed or the store asks for a test of everything; otherwise it counts as
      // unchanged.
      if ((r->flags & FCTL_OPTIONS_CHANGED) != 0 || (store->flags & FSTORE_CHANGE_ALL) != 0) {
        int32_t index = 0;
        // The walk stops at the first option that differs, as one is enough for the answer. The
        // options behind it may then not have been pulled yet.
        for (ArenaHandle o = Fmod_NthOption(store, control, 0, 0); o != 0 && !changed;
             o = Fmod_NthOption(store, 0, o, 1)) {
          Fmod_Control(store, control)->walkIndex = index++;
          changed = Fmod_ValueChanged(store, o) != 0;
        }
        Fmod_Control(store, control)->walkIndex = -1;
        // A select takes a new snapshot at once, covering all its options, so the same change is
        // reported a single time. Other kinds go on reporting a change until the caller takes a
        // snapshot.
        if (changed) Fmod_SnapshotValue(store, control);
      }
      break;
    default:
      break;
  }
  if (!changed) return 0;
  // Recorded for the whole store; this flag is only set here, not cleared.
  store->flags |= FSTORE_DATA_CHANGED;
  return 1;
}

// ---- Reset ----

int32_t Fmod_ResetToDefault(FormStore* store, ArenaHandle control) {
  // Puts the default into the current value and pushes it to the host. The result is 1 on every
  // path, also for an unknown control or a failed copy.
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 1;
  switch (r->kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
    case FORM_KIND_SUBMIT:
    case FORM_KIND_RESET:
    case FORM_KIND_HIDDEN:
    case FORM_KIND_IMAGE:
    case FORM_KIND_BUTTON:
    case FORM_KIND_TEXTAREA:
      // If the copy fails nothing is pushed, so the record and the host both keep the old value. A
      // null default resets the field to an empty string.
      if (!ReplaceFromHandle(store, control, true, r->defaultValue)) return 1;
      break;
    case FORM_KIND_CHECKBOX:
      SetBits(&r->flags, FCTL_CHECKED, (r->flags & FCTL_DEFAULT_CHECKED) != 0);
      break;
    case FORM_KIND_RADIO:
      // A radio button that is checked by default clears its whole group through Fmod_CheckRadio,
      // which also does the pushing, hence the early return. If two of a group are marked, the one
      // reset last stays checked.
      if (r->flags & FCTL_DEFAULT_CHECKED) {
        Fmod_CheckRadio(store, control);
        return 1;
      }
      r->flags &= ~FCTL_CHECKED;
      break;
    case FORM_KIND_FILE: {
      // A file chooser goes back to no name, and the remembered choice goes with it: left in
      // place, it could still match a later name that the user did not pick.
      if (!ReplaceText(store, control, true, "", 0)) return 1;
      FormControlRecord* again = Fmod_Control(store, control);
      FreeHandle(again->fileChosen);
      again->fileChosen = nullptr;
      break;
    }
    case FORM_KIND_OPTION:
      SetBits(&r->flags, FCTL_SELECTED, (r->flags & FCTL_DEFAULT_SELECTED) != 0);
      break;
    // A select itself holds nothing to restore here; Fmod_ResetForm resets its options.
    default:
      break;
  }
  Fmod_PushValueToHost(store, control);
  return 1;
}

// The number of rows a list shows: its size if it has one, otherwise the store's default, entry 0
// for a multiple list and entry 1 for a single one.
int32_t Fmod_SelectRows(FormStore* store, ArenaHandle select) {
  const FormControlRecord* r = Fmod_Control(store, select);
  if (r == nullptr) return 0;
  return r->size != 0 ? r->size : store->listRows[(r->flags & FCTL_MULTIPLE) != 0 ? 0 : 1];
}

void Fmod_ResetForm(FormStore* store, ArenaHandle form) {
  // A form handle of 0 stands for the controls that lie outside any form.
  if (form == 0) form = store->implicitForm;
  for (ArenaHandle c = Fmod_NextControl(store, 0, form); c != 0; c = Fmod_NextControl(store, c, form)) {
    Fmod_ResetToDefault(store, c);
    const FormControlRecord* r = Fmod_Control(store, c);
    if (r == nullptr || r->kind != FORM_KIND_SELECT) continue;
    const bool multiple = (r->flags & FCTL_MULTIPLE) != 0;
    ArenaHandle first = 0, lastDefault = 0;
    for (ArenaHandle o = Fmod_NthOption(store, c, 0, 0); o != 0; o = Fmod_NthOption(store, 0, o, 1)) {
      if (first == 0) first = o;
      Fmod_ResetToDefault(store, o);
      // Read after the option's reset, but from the default flag, which the reset does not touch.
      // Below only the fact that some default exists matters.
      if (Fmod_Control(store, o)->flags & FCTL_DEFAULT_SELECTED) lastDefault = o;
    }
    // A single list with no option marked as default goes back to its first one. With options A,
    // B, C and no default, a list showing C returns to A; a multiple list is left with nothing
    // selected.
    if (!multiple && lastDefault == 0 && first != 0) {
      const FormValue on{FVAL_OPTION_SELECTED, 1, 0, 0};
      Fmod_SetControlValue(store, first, &on, FMOD_VALUE_CURRENT | FMOD_VALUE_PUSH);
    }
  }
}

// ---- Host controls ----

void Fmod_BuildHostControlInfo(FormStore* store, ArenaHandle control, const FormControlInit* init,
                               HostControlInfo* out) {
  // Cleared first, because words that do not apply to the kind are not written below and must read
  // as 0.
  std::memset(out, 0, sizeof(*out));
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  intptr_t* w = out->words;
  const uint32_t kind = r->kind;
  w[HCI_KIND] = kind;
  // The handles in the words are the record's own, lent to the host; they hold only as long as the
  // record keeps them and must not be freed through the info.
  w[HCI_VALUE] = reinterpret_cast<intptr_t>(r->value);
  w[HCI_CHARSET] = r->charset;
  w[HCI_HOST_VIEW] = store->hostView;
  w[HCI_WINDOW_HOST_DATA] = store->windowHostData;
  // While a control is being created its font, extra word and traits come from init; later calls
  // pass null and get what the record holds.
  w[HCI_FONT] = init != nullptr ? init->font : r->font;
  // Hidden controls count here although they have no live text, so this test is wider than
  // HasLiveText.
  const bool textKind = kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE ||
                        kind == FORM_KIND_HIDDEN || kind == FORM_KIND_TEXTAREA;
  if (textKind) {
    w[HCI_SIZE] = r->size;
    w[HCI_MAX_LENGTH] = r->maxLength;
    w[HCI_INPUT_FORMAT] = reinterpret_cast<intptr_t>(r->inputFormat);
  }
  if (kind == FORM_KIND_SELECT) {
    // For a select HCI_SIZE holds the rows it shows and HCI_ROWS the number of its options; a
    // textarea uses HCI_ROWS for its height in lines.
    w[HCI_SIZE] = Fmod_SelectRows(store, control);
    w[HCI_ROWS] = r->optionCount;
  }
  w[HCI_CHECKED] = (r->flags & FCTL_CHECKED) != 0 ? 1 : 0;
  if (kind == FORM_KIND_TEXTAREA) {
    w[HCI_COLS] = r->cols;
    w[HCI_ROWS] = r->rows;
  }
  w[HCI_MULTIPLE] = (r->flags & FCTL_MULTIPLE) != 0 ? 1 : 0;
  w[HCI_SELECTED] = (r->flags & FCTL_SELECTED) != 0 ? 1 : 0;
  w[HCI_DISABLED] = (r->flags & FCTL_DISABLED) != 0 ? 1 : 0;
  w[HCI_READ_ONLY] = (r->flags & FCTL_READ_ONLY) != 0 ? 1 : 0;
  w[HCI_CONTROL] = static_cast<intptr_t>(control);
  w[HCI_FORM] = static_cast<intptr_t>(r->form);
  if (kind == FORM_KIND_OPTION || kind == FORM_KIND_OPTGROUP) {
    // Only the direct parent is looked at. The group's host id is known once the group itself has
    // been added to the host list, so groups have to be pushed before their options.
    const ArenaHandle parent = Tree_GetNode(&store->tree, control)->parent;
    const FormControlRecord* g = Fmod_Control(store, parent);
    if (g != nullptr && g->kind == FORM_KIND_OPTGROUP) {
      w[HCI_GROUP] = static_cast<intptr_t>(parent);
      w[HCI_GROUP_HOST_ID] = g->hostGroup;
    }
    r = Fmod_Control(store, control);
    w[HCI_LABEL] = reinterpret_cast<intptr_t>(r->label);
    w[HCI_TEXT] = reinterpret_cast<intptr_t>(r->text);
  }
  w[HCI_NAME] = reinterpret_cast<intptr_t>(r->name);
  if (kind == FORM_KIND_FILE) w[HCI_ACCEPT] = reinterpret_cast<intptr_t>(r->accept);
  w[HCI_EXTRA] = init != nullptr ? init->extra : r->extra;
  w[HCI_REQUIRED] = (r->flags & FCTL_REQUIRED) != 0 ? 1 : 0;
  w[HCI_TEXT_COLOUR] = r->textColour;
  w[HCI_FILL_COLOUR] = r->backgroundColour;
  if (init != nullptr) {
    // Packs three tests into bits. The two on bidi exclude each other, so the word is at most 5,
    // as with direction 123 and bidi 16, which give 1 and 4.
    w[HCI_TRAITS] = (init->direction == 123 ? 1 : 0) | (init->bidi == 16 ? 4 : 0) | (init->bidi == 46 ? 2 : 0);
  } else {
    w[HCI_TRAITS] = r->traits;
  }
  if (IsTextField(kind)) w[HCI_INPUT_MODE] = reinterpret_cast<intptr_t>(r->inputMode);
}

namespace {

void PushOption(FormStore* store, intptr_t host, ArenaHandle option) {
  const FormControlRecord* r = Fmod_Control(store, option);
  if (r == nullptr || Ops(store) == nullptr) return;
  const uint32_t kind = r->kind;
  HostControlInfo info;
  Fmod_BuildHostControlInfo(store, option, nullptr, &info);
  const FormInsertContext end{0, 0, 0, -1, 0};
  // A host that lacks the callback is not counted as refusing, so no notice is sent for it.
  bool refused = false;
  if (kind == FORM_KIND_OPTION && Ops(store)->addOption != nullptr) {
    refused = !Ops(store)->addOption(store->context, host, &info, &end);
  } else if (kind == FORM_KIND_OPTGROUP && Ops(store)->addOptionGroup != nullptr) {
    const int32_t id = Ops(store)->addOptionGroup(store->context, host, &info, &end);
    refused = id == 0;
    // The id is kept so that the options inside this group, pushed next, can name it in their
    // info. A refused group keeps 0.
    if (FormControlRecord* g = Fmod_Control(store, option)) g->hostGroup = id;
  }
  if (refused && Ops(store)->postNotify != nullptr) Ops(store)->postNotify(store->context, FMOD_NOTICE_HOST_REFUSED);
}

}  // namespace

// Creates the host control for a record and settles what depends on it: the handle kept by its
// options, the first selection and the natural size. The init values are stored first, so later
// calls that pass no init describe the control the same way.
void Fmod_SyncFromHost(FormStore* store, ArenaHandle control, const FormControlInit* init) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  if (init != nullptr) {
    r->font = init->font;
    r->extra = init->extra;
  }
  // These kinds are drawn without a host control of their own. Options and groups fall here too,
  // as their constants come after FORM_KIND_SELECT; their handle is set through their select.
  if (r->kind == FORM_KIND_HIDDEN || r->kind == FORM_KIND_IMAGE || r->kind > FORM_KIND_SELECT) {
    r->hostControl = 0;
    r->hostWidth = r->hostHeight = r->reportedWidth = r->reportedHeight = 0;
    return;
  }
  HostControlInfo info;
  Fmod_BuildHostControlInfo(store, control, init, &info);
  intptr_t host = 0;
  if (Ops(store) != nullptr && Ops(store)->createControl != nullptr) {
    host = Ops(store)->createControl(store->context, &info);
  }
  // Creating the control runs host code, so the record is looked up again before the handle is
  // stored.
  r = Fmod_Control(store, control);
  r->hostControl = host;
  r->hostWidth = r->hostHeight = r->reportedWidth = r->reportedHeight = 0;
  if (r->kind == FORM_KIND_SELECT) {
    // Options and groups made before their list carry its host control from now on, and reach the
    // list in document order: each is appended, a group taking the id the host gives it.
    for (ArenaHandle o = Tree_GetNode(&store->tree, control)->firstChild; o != 0;) {
      // Set even when the host is 0, so options do not keep the handle of an earlier control.
      if (FormControlRecord* option = Fmod_Control(store, o)) option->hostControl = host;
      if (host != 0) PushOption(store, host, o);
      const TreeNode* links = Tree_GetNode(&store->tree, o);
      // The tree is walked without recursion: down to a first child, else on to the next sibling,
      // else up until a parent has one. For option A, a group G holding B, and option C the order
      // is A, G, B, C; after C the climb reaches the select and the walk ends.
      if (links->firstChild != 0) {
        o = links->firstChild;
        continue;
      }
      while (o != 0 && o != control && Tree_GetNode(&store->tree, o)->nextSibling == 0) {
        o = Tree_GetNode(&store->tree, o)->parent;
      }
      o = o != 0 && o != control ? Tree_GetNode(&store->tree, o)->nextSibling : 0;
    }
  }
  // Tested after the options were visited, so that they have received the 0 as well. The selection
  // and the size are skipped, as there is no host to ask.
  if (host == 0) {
    if (Ops(store) != nullptr && Ops(store)->postNotify != nullptr) {
      Ops(store)->postNotify(store->context, FMOD_NOTICE_HOST_REFUSED);
    }
    return;
  }
  // The list's first choice (a single list without a marked option shows its first enabled one)
  // is the select's from the start, so that choosing it is no change.
  if (Fmod_Control(store, control)->kind == FORM_KIND_SELECT) Fmod_TakeHostSelection(store, control, 0);
  FormValue size{FVAL_NATURAL_SIZE, reinterpret_cast<intptr_t>(&info), 0, 0};
  // If the host gives no size, the zeros stored above remain.
  if (HostQuery(store, host, &size)) {
    r = Fmod_Control(store, control);
    r->hostWidth = r->reportedWidth = static_cast<int32_t>(size.aux);
    r->hostHeight = r->reportedHeight = static_cast<int32_t>(size.aux2);
  }
}

// Asks the host for the control's natural size again and returns 1 if it differs from the last
// reported one. With 100 by 20 on record, an answer of 120 by 20 returns 1, and the same answer
// next time returns 0.
int32_t Fmod_RefreshHostSize(FormStore* store, ArenaHandle control, HostControlInfo* info) {
  const FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr || r->hostControl == 0) return 0;
  FormValue size{FVAL_NATURAL_SIZE, reinterpret_cast<intptr_t>(info), 0, 0};
  if (!HostQuery(store, r->hostControl, &size)) return 0;
  FormControlRecord* w = Fmod_Control(store, control);
  const int32_t width = static_cast<int32_t>(size.aux), height = static_cast<int32_t>(size.aux2);
  // Compared before the record is overwritten below; afterwards the two would be equal in every
  // case.
  const int32_t changed = width != w->reportedWidth || height != w->reportedHeight ? 1 : 0;
  w->hostWidth = w->reportedWidth = width;
  w->hostHeight = w->reportedHeight = height;
  return changed;
}

void Fmod_HideHostControl(FormStore* store, ArenaHandle control) {
  // Done before the test for a host control, so that the hit state is also dropped for a control
  // that has none.
  if (Ops(store) != nullptr && Ops(store)->resetHitState != nullptr) Ops(store)->resetHitState(store->context, control);
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr || r->hostControl == 0) return;
  // With the flag cleared, Fmod_HideOffscreenControls skips this control until it is marked as
  // shown again.
  r->flags &= ~FCTL_SHOWN;
  if (Ops(store) != nullptr && Ops(store)->drawControl != nullptr) {
    Ops(store)->drawControl(store->context, store->hostView, 0, r->hostControl);
  }
}

void Fmod_HideOffscreenControls(FormStore* store, ArenaHandle form) {
  // Without a way to ask about visibility nothing is hidden.
  if (Ops(store) == nullptr || Ops(store)->boxVisible == nullptr) return;
  for (ArenaHandle c = Fmod_NextControl(store, 0, form); c != 0; c = Fmod_NextControl(store, c, form)) {
    const FormControlRecord* r = Fmod_Control(store, c);
    if (r == nullptr || r->hostControl == 0 || (r->flags & FCTL_SHOWN) == 0) continue;
    // Any answer other than 1 counts as not visible. Controls without a host control or not shown
    // were skipped above, so the host is asked only where hiding would do something.
    if (Ops(store)->boxVisible(store->context, r->element) != 1) Fmod_HideHostControl(store, c);
  }
}

void Fmod_HideAllOffscreenControls(FormStore* store) {
  // The forms are the direct children of the store's root.
  for (ArenaHandle f = Tree_GetNode(&store->tree, store->root)->firstChild; f != 0;
       f = Tree_GetNode(&store->tree, f)->nextSibling) {
    Fmod_HideOffscreenControls(store, f);
  }
}

// Takes over text in every case: it is freed if the handle is not an option or its list has no
// host control, and otherwise becomes the record's text. The caller must not use it as its own
// afterwards.
void Fmod_SetOptionText(FormStore* store, ArenaHandle option, MemHandle text) {
  FormControlRecord* r = Fmod_Control(store, option);
  const FormControlRecord* s = r != nullptr && r->kind == FORM_KIND_OPTION ? Fmod_Control(store, r->select) : nullptr;
  // Without a host list the record is not changed either; the new text is dropped and the old one
  // stays.
  if (s == nullptr || s->hostControl == 0) {
    FreeHandle(text);
    return;
  }
  const intptr_t host = s->hostControl;
  FreeHandle(r->text);
  r->text = text;
  // Copied out before the request, so that the record need not be read after the host has run.
  const ArenaHandle select = r->select;
  // The handle is only lent to the host here. Unlike a selection request, which carries the
  // option's index in aux, this one has the charset there and the index in aux2.
  FormValue sent{FVAL_OPTION_TEXT, reinterpret_cast<intptr_t>(text), store->charset, OptionIndex(store, option)};
  HostRequest(store, host, &sent);
  // The list's widest option may have changed, and a drop-down's width with it.
  if (Fmod_SelectRows(store, select) == 1) Fmod_RemeasureControl(store, select);
}
