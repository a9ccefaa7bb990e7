// The drop-down (class 11): the box of a select of size 1, showing the selected option's text
// beside a narrow button; a tap opens its popup list (a list box marked popup that it owns) below
// or above the box as the root's popup control. Options go to the popup list; keys and the pen are
// mostly the list's. Engine thread only.
#pragma once

#include <cstdint>

#include "paint/controls/control_classes.h"
#include "paint/controls/list_box.h"

constexpr uint32_t DROPDOWN_OPEN = 1;

// Drop-down class style block words past the shared ones.
enum : int32_t {
  DROP_STYLE_BUTTON_WIDTH = 22,
  DROP_STYLE_FILL_DISABLED = 23,
  DROP_STYLE_FILL_FOCUSED = 24,
  DROP_STYLE_TEXT_DISABLED = 25,
  DROP_STYLE_TEXT_FOCUSED = 26,
  DROP_STYLE_SCHEME = 27,         // the popup list's ListColorScheme, 16 words
  DROP_STYLE_ROW_TEXT = 43,
  DROP_STYLE_ROW_FILL = 44,
  DROP_STYLE_LIST_BOX = 45,       // popup margins, borders, paddings, border styles (16 words)
  DROP_STYLE_LIST_BORDER_COLOURS = 61,
};

struct DropDownData {
  uint32_t flags;  // DROPDOWN_OPEN; first, as the host reads the open bit from the data's first word
  int32_t charset;
  intptr_t font;
  CtlHandle popupList;
  int32_t reportedKind;
  int32_t visibleRows;
  int32_t textAlign;
};

CtlHandle Ctl_GetInnerList(CtlHandle dropDown);
// The shell's option requests for a drop-down.
int32_t Drop_HostAddOption(CtlHandle dropDown, const HostControlInfo* description, const OptionInsertPos* position);
int32_t Drop_HostRemoveOption(CtlHandle dropDown, intptr_t optionId, int32_t index);
int32_t Drop_HostAddGroup(CtlHandle dropDown, const HostControlInfo* description, const OptionInsertPos* position,
                          ArenaHandle* key);
int32_t Drop_HostRemoveGroup(CtlHandle dropDown, intptr_t optionId);
// 1 disabled; 6 open and focused; 2 open or focused; 0.
int32_t Drop_GetState(CtlHandle dropDown);
// 1 when right to left.
int32_t Drop_GetButtonRect(CtlHandle dropDown, Rect* out);
int32_t Drop_FitRows(CtlHandle dropDown, int32_t limit);
void Drop_PlacePopup(CtlHandle dropDown);
void Drop_GetPreferredSize(CtlHandle dropDown, const HostControlInfo* description, int32_t* width, int32_t* height);
int32_t Drop_IsOpen(CtlHandle dropDown);
