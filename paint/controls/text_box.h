// The text box (class 9): the engine-drawn control of text fields, password fields and text areas.
//
// It shows the value in the control's charset: one line for a text field, a run of "*" for a
// password, wrapped lines with two scroll bars for a text area. It never edits the text itself:
// activating a focused box asks the host, through the registry's begin-edit hook, to take over
// with a native editor, and the host commits the edited value back with Ctl_CommitAndRefresh.
// Values are kept within the page's maximum length and the registry's byte and character caps,
// cut, never refused. Input goes on to the document; a text area also scrolls on the page and
// arrow keys and through its bars. The line table is rebuilt lazily at paint time. Password values
// never reach a trace. Engine thread only; the host's hooks are called synchronously.
#pragma once

#include <cstdint>

#include "paint/controls/control_classes.h"

// Flags of a text box.
enum : uint32_t {
  TEXTBOX_ACTIVE = 1,            // the host's editor covers the box
  TEXTBOX_ON_SCROLLBAR = 2,      // a pointer event on a bar is being handled
  TEXTBOX_VALUE_MARK = 4,        // the form model's text-area mark of the value
  TEXTBOX_READONLY = 8,
  TEXTBOX_PASSWORD = 16,
  TEXTBOX_LINES_VALID = 32,
  TEXTBOX_MULTILINE = 64,
  TEXTBOX_FIXED_LINE_HEIGHT = 128,
  TEXTBOX_REQUIRED = 0x100,
};

// Properties.
enum : int32_t {
  TEXTBOX_PROP_VALUE = 0,       // {value handle, charset, mark}
  TEXTBOX_PROP_DISABLED = 8,    // {on}
  TEXTBOX_PROP_READONLY = 11,   // {on}
  TEXTBOX_PROP_MAX_LENGTH = 12, // {characters, -1 none}
  TEXTBOX_PROP_COLOURS = 14,    // {text colour, background colour}
  TEXTBOX_PROP_FONT = 15,       // {font}
  TEXTBOX_PROP_ALIGNMENT = 18,  // {75 left, 120 right, 25 center}
  TEXTBOX_PROP_POLICIES = 22,   // {horizontal, vertical}: 14 auto, 58 hidden, 126 scroll
};
enum : int32_t { TEXTBOX_ALIGN_LEFT = 75, TEXTBOX_POLICY_AUTO = 14, TEXTBOX_POLICY_HIDDEN = 58, TEXTBOX_POLICY_SCROLL = 126 };

// One line of a text area's value: its first byte and its length (the line feed is not part of it).
struct TextBoxLine {
  int32_t start;
  int32_t length;
};

// The value becomes a copy of the handle's text cut to the limits (an empty text without one); 1
// when the copy exists (the old value is then freed), 0 with the old value kept.
int32_t TextBox_SetValue(CtlHandle control, MemHandle value);
// The host's commit of an edited value: TextBox_SetValue and a repaint.
int32_t Ctl_CommitAndRefresh(CtlHandle control, MemHandle value);
void Ctl_SetActiveState(CtlHandle control, int32_t on);
void TextBox_SetMaxLength(CtlHandle control, int32_t characters);
void TextBox_SetFont(CtlHandle control, intptr_t font);
// The font, charset and line height the box draws its text with (for a host editor that lies over
// the box and shows the text itself).
void TextBox_GetTextStyle(CtlHandle control, intptr_t* font, int32_t* charset, int32_t* lineHeight);
// The characters of the value; the bytes of the text that the limits let through.
int32_t TextBox_CountChars(CtlHandle control);
int32_t TextBox_ClampLength(CtlHandle control, const char* text, int32_t length);
void TextBox_ScrollToLine(CtlHandle control, int32_t line);
void TextBox_ScrollToColumn(CtlHandle control, int32_t column);
void TextBox_GetPreferredSize(CtlHandle control, const HostControlInfo* info, int32_t* width, int32_t* height);
// Breaks a text area's value into lines when they are out of date: 1, or 0 without a value or
// when the line table cannot grow (the table is then dropped).
int32_t TextBox_BreakLines(CtlHandle control);

// What tests and the host read of a box.
uint32_t TextBox_GetFlags(CtlHandle control);
MemHandle TextBox_GetValue(CtlHandle control);
int32_t TextBox_GetLineCount(CtlHandle control);
int32_t TextBox_GetFirstLine(CtlHandle control);
int32_t TextBox_GetVisibleRows(CtlHandle control);
// The line at index, false past the table.
bool TextBox_GetLine(CtlHandle control, int32_t index, TextBoxLine* out);
CtlHandle TextBox_GetScrollBar(CtlHandle control, int32_t vertical);
