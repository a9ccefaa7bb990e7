// Value records of form controls and the description of a host control.
//
// A FormValue carries a value or a property change between the form model, the script bindings
// and the host control that shows a control (built on the stack, released with Fmod_ClearValue).
// A HostControlInfo describes a control to the host that creates or updates its host control; the
// control framework applies the same record to its own controls as their settings. Both are plain
// records: handles in them are borrowed unless a FormValue kind says it owns its handle.
#pragma once

#include <cstdint>

// FormValue kinds.
enum : int32_t {
  FVAL_TEXT = 0,             // value: string handle (owned); aux: charset; aux2: 1 a text area read for submission
  FVAL_CHECKED = 1,          // value: 0 or 1
  FVAL_OPTION_SELECTED = 2,  // value: 0 or 1; aux: option index
  FVAL_OPTION_TEXT = 3,      // value: string handle (owned); aux: charset; aux2: option index
  FVAL_FILE_NAME = 5,        // value: string handle (owned); aux: 1 when the user chose it through the host
  FVAL_FILE_CONTENTS = 6,    // value: data handle of the contents (owned); aux: their byte count
  FVAL_DISABLED = 8,
  FVAL_OPTION_DISABLED = 9,  // aux: option index
  FVAL_READ_ONLY = 11,
  FVAL_MAX_LENGTH = 12,      // value: -1 none
  FVAL_FOCUS = 13,
  FVAL_COLOURS = 14,         // value: text colour; aux: background colour
  FVAL_FONT = 15,
  FVAL_NATURAL_SIZE = 16,    // value: the HostControlInfo*; aux, aux2: width and height (reply)
  FVAL_NONE = 28,
};

// Four pointer-sized words, so that the record is also the host's property record {id, words...}.
struct FormValue {
  intptr_t kind;  // FVAL_*
  intptr_t value; // a string or contents handle, a flag, a number or a pointer, by kind
  intptr_t aux;   // charset, option index, colour or width
  intptr_t aux2;  // text-area mark, option index or height
};

// Value flags of the write operations.
enum : int32_t {
  FMOD_VALUE_CURRENT = 1,  // the current value (value, checked bit, selected bit)
  FMOD_VALUE_DEFAULT = 2,  // the default value (defaultValue, default checked, default selected)
  FMOD_VALUE_PUSH = 4,     // push the current value to the host control afterwards
  FMOD_VALUE_FILE = 8,     // a file chooser's name may be written (host side only, never a page script)
};

// The words of a HostControlInfo, in order.
enum : int32_t {
  HCI_KIND = 0, HCI_VALUE = 1, HCI_CHARSET = 2, HCI_HOST_VIEW = 3, HCI_WINDOW_HOST_DATA = 4, HCI_FONT = 5,
  HCI_SIZE = 6, HCI_MAX_LENGTH = 7, HCI_CHECKED = 8, HCI_COLS = 9, HCI_ROWS = 10, HCI_MULTIPLE = 11,
  HCI_SELECTED = 12, HCI_DISABLED = 13, HCI_READ_ONLY = 14, HCI_CONTROL = 15, HCI_FORM = 16, HCI_GROUP = 17,
  HCI_GROUP_HOST_ID = 18, HCI_NAME = 19, HCI_LABEL = 20, HCI_TEXT = 21, HCI_ACCEPT = 22, HCI_EXTRA = 23,
  HCI_INPUT_FORMAT = 24, HCI_REQUIRED = 25, HCI_TEXT_COLOUR = 26, HCI_FILL_COLOUR = 27, HCI_VERTICAL = 28,
  HCI_TRAITS = 29, HCI_INPUT_MODE = 30, HCI_WORDS = 31,
};
// Pointer-sized words: the value, name, label, text, accept, input format and input mode words are
// string handles, the host view, window data and font pointers, control, form and group handles.
struct HostControlInfo {
  intptr_t words[HCI_WORDS];
};
