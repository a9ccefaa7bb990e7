// The file selection control (class 12, the file chooser class): the engine-drawn file input, a
// text box (class 9) that shows the chosen file's display name beside a push button (class 7)
// labelled "select" or the registry's setting 10. The engine browses no files: choosing one is the
// host's, reached through the registry's hooks 2 (begin-activate), 3 (end-activate) and 4 (the
// file-name display hook). Both children belong to the control's root, are placed in the
// control's parent view and are released with the control. All strings are movable string handles
// the control owns. Engine thread only; the hooks are called synchronously.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "paint/controls/control.h"

enum : uint32_t {
  FILESEL_ACTIVE = 1,    // a choice is in progress
  FILESEL_READONLY = 2,  // the host hooks are not asked
  FILESEL_CHOSEN = 4,    // the value is a name the user chose through the host's hooks
};

// Properties.
enum : int32_t {
  FILESEL_PROP_SHOWN = 0,        // get: a copy of the display name, else of the value
  FILESEL_PROP_FILE_NAME = 5,    // {file name}
  FILESEL_PROP_TEXT6 = 6,        // {text}
  FILESEL_PROP_CHOSEN = 7,       // get: {1 when the file name is one the user chose, else 0}
  FILESEL_PROP_READONLY = 11,    // {on}
  FILESEL_PROP_MAX_LENGTH = 12,  // {value}, the text box's
  FILESEL_PROP_COLOURS = 14,     // the text box's
  FILESEL_PROP_FONT = 15,        // {font}
  FILESEL_PROP_ALIGNMENT = 18,   // the text box's
};

struct FileSelectData {
  uint32_t flags;           // FILESEL_*; 0 after creation
  CtlHandle textBox;        // the child text box
  CtlHandle button;         // the child push button
  MemHandle value;          // the chosen file name, 0 for none
  MemHandle displayName;    // the name shown in the text box, 0 for none
  MemHandle text6;          // set through property 6
  MemHandle settingsText;   // a copy of the settings' accept word
  intptr_t word4;           // settings word 4, kept and given back
  intptr_t font;
  intptr_t kind;            // settings word 0, kept and given back; -1 after creation
  intptr_t size;            // settings word 6, kept and given back
};

// The class operations.
int32_t FileSel_Create(CtlHandle control);
void FileSel_Destroy(CtlHandle control);
void FileSel_Paint(CtlHandle control, intptr_t context, CtlHandle view);
void FileSel_SetState(CtlHandle control, int32_t on);
int32_t FileSel_Blur(CtlHandle control);
void FileSel_BeginActivate(CtlHandle control, intptr_t argument);
void FileSel_EndActivate(CtlHandle control, intptr_t argument);
void FileSel_SetPosition(CtlHandle control, int32_t x, int32_t y);
void FileSel_SetSize(CtlHandle control, int32_t width, int32_t height);
void FileSel_SetDisabled(CtlHandle control, int32_t on);
int32_t FileSel_PointOp(CtlHandle control, int32_t x, int32_t y);
int32_t FileSel_ApplySettings(CtlHandle control, const struct HostControlInfo* info);
void FileSel_GetSettings(CtlHandle control, struct HostControlInfo* info);
int32_t FileSel_SetProperty(CtlHandle control, intptr_t* property);
int32_t FileSel_GetProperty(CtlHandle control, intptr_t* property);

int32_t FileSel_IsActive(CtlHandle control);  // FILESEL_ACTIVE or 0
// Sets or clears FILESEL_ACTIVE; a change is told to the registry's active-state hook.
void FileSel_SetActive(CtlHandle control, int32_t on);
// value := a copy of the string (an empty one for 0), and a repaint: 1, or 0 with the old kept.
// A name set while a choice is in progress (the host answered the begin-activate hook and has not
// ended it) is marked as chosen by the user; any other name clears the mark.
int32_t FileSel_SetValue(CtlHandle control, MemHandle value);
// A copy of the string (an empty one for 0) committed as the text box's value; it becomes the
// display name only when the text box takes it. 1 when taken.
int32_t FileSel_SetDisplayName(CtlHandle control, MemHandle name);
int32_t FileSel_SetText6(CtlHandle control, MemHandle text);
