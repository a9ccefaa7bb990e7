// The standard controls: static text, push, check, radio and owner-drawn buttons, the edit control,
// the combo list and the progress bar. Each is a window class of the window tree
// (platform/os_window_tree.h), drawn with the primitives of platform/os_gdi.h and os_font.h, and
// driven by the messages below; dialogs (platform/os_dialog.h) are made of them.
//
// Controls tell their parent what happened with OS_MSG_COMMAND: wParam holds the control's id in
// bits 0-15 and the notification code in bits 16-31, lParam the control window. Their text is
// UTF-16. A control draws with the font set by OS_MSG_SETFONT (the system font until then).
// One thread (the UI thread) works the controls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_gdi.h"
#include "platform/os_window.h"
#include "platform/os_window_tree.h"

// Class names (Os_CreateWindowEx, dialog templates).
constexpr const char* OS_CLASS_STATIC = "OsStatic";
constexpr const char* OS_CLASS_BUTTON = "OsButton";
constexpr const char* OS_CLASS_EDIT = "Edit";  // the name the widget windows look for (cut, copy, paste)
constexpr const char* OS_CLASS_COMBOBOX = "OsComboBox";
constexpr const char* OS_CLASS_COMBOLIST = "OsComboList";  // the drop-down part of a combo box
constexpr const char* OS_CLASS_PROGRESS = "OsProgress";

// Registers the control classes once; 1 when they are there. Dialogs call it themselves.
int32_t Os_RegisterControlClasses();

// Window styles of controls and dialogs (beside those of os_window_tree.h).
constexpr uint32_t OS_WS_BORDER = 0x00800000u;
constexpr uint32_t OS_WS_VSCROLL = 0x00200000u;
constexpr uint32_t OS_WS_HSCROLL = 0x00100000u;
constexpr uint32_t OS_WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t OS_WS_GROUP = 0x00020000u;    // the first control of a group (arrow keys stay within)
constexpr uint32_t OS_WS_TABSTOP = 0x00010000u;  // Tab stops at the control

// Messages every control answers.
constexpr uint32_t OS_MSG_SETTEXT = 0x000C;        // lParam: NUL-terminated char16_t text (null: empty); 1
constexpr uint32_t OS_MSG_GETTEXT = 0x000D;        // wParam: capacity in units, lParam: char16_t buffer;
                                                   // the units copied (NUL-terminated, cut to fit)
constexpr uint32_t OS_MSG_GETTEXTLENGTH = 0x000E;  // the text's length in units
constexpr uint32_t OS_MSG_SETFONT = 0x0030;        // wParam: OsFont* (not owned), lParam: 1 to redraw
constexpr uint32_t OS_MSG_GETFONT = 0x0031;        // the OsFont* set, or 0
constexpr uint32_t OS_MSG_CHAR = 0x0102;           // wParam: a UTF-16 unit typed (from a key-down)
constexpr uint32_t OS_MSG_GETDLGCODE = 0x0087;     // which keys the control wants (OS_DLGC_*)
constexpr uint32_t OS_MSG_DRAWITEM = 0x002B;       // to the parent: wParam the id, lParam an OsDrawItem*

// Answers of OS_MSG_GETDLGCODE.
constexpr intptr_t OS_DLGC_WANTARROWS = 0x0001;
constexpr intptr_t OS_DLGC_WANTTAB = 0x0002;
constexpr intptr_t OS_DLGC_WANTALLKEYS = 0x0004;
constexpr intptr_t OS_DLGC_HASSETSEL = 0x0008;
constexpr intptr_t OS_DLGC_DEFPUSHBUTTON = 0x0010;
constexpr intptr_t OS_DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr intptr_t OS_DLGC_RADIOBUTTON = 0x0040;
constexpr intptr_t OS_DLGC_WANTCHARS = 0x0080;
constexpr intptr_t OS_DLGC_STATIC = 0x0100;
constexpr intptr_t OS_DLGC_BUTTON = 0x2000;

// Key codes the controls and dialogs act on (the key-state table's codes).
constexpr uint32_t OS_KEY_BACK = 0x08, OS_KEY_TAB = 0x09, OS_KEY_RETURN = 0x0D, OS_KEY_ESCAPE = 0x1B,
                   OS_KEY_SPACE = 0x20, OS_KEY_PRIOR = 0x21, OS_KEY_NEXT = 0x22, OS_KEY_END = 0x23,
                   OS_KEY_HOME = 0x24, OS_KEY_LEFT = 0x25, OS_KEY_UP = 0x26, OS_KEY_RIGHT = 0x27,
                   OS_KEY_DOWN = 0x28, OS_KEY_INSERT = 0x2D, OS_KEY_DELETE = 0x2E, OS_KEY_F1 = 0x70,
                   OS_KEY_F2 = 0x71;

// Posts OS_MSG_CHAR for a key-down message of a key that types a character (letters by the Shift
// state, digits, space, punctuation of the US layout, Enter as '\r'); 1 when one was posted.
int32_t Os_TranslateKeyMessage(const OsMessage* message);

// Notification codes (bits 16-31 of OS_MSG_COMMAND's wParam).
constexpr uint32_t OS_BN_CLICKED = 0;
constexpr uint32_t OS_EN_SETFOCUS = 0x0100, OS_EN_KILLFOCUS = 0x0200, OS_EN_CHANGE = 0x0300,
                   OS_EN_MAXTEXT = 0x0501;
constexpr uint32_t OS_CBN_SELCHANGE = 1, OS_CBN_DROPDOWN = 7, OS_CBN_CLOSEUP = 8;
// wParam of OS_MSG_COMMAND from a control.
inline uintptr_t Os_CommandParam(int32_t id, uint32_t code) {
  return (static_cast<uintptr_t>(code & 0xFFFFu) << 16) | (static_cast<uint32_t>(id) & 0xFFFFu);
}

// ---- Static text ----
constexpr uint32_t OS_SS_LEFT = 0x0000, OS_SS_CENTER = 0x0001, OS_SS_RIGHT = 0x0002,
                   OS_SS_ALIGNMASK = 0x0003;
constexpr uint32_t OS_SS_OWNERDRAW = 0x000D;  // the parent draws it (OS_MSG_DRAWITEM, OS_ODT_STATIC)
constexpr uint32_t OS_SS_TYPEMASK = 0x001F;
constexpr uint32_t OS_SS_NOPREFIX = 0x0080;
// A static's text is broken at '\n' and, where a word does not fit, before it.
// Before a static paints its text it asks its parent for the colours: wParam an OsCtlColours
// holding the defaults, lParam the control. A parent that answers non-zero has changed them.
constexpr uint32_t OS_MSG_CTLCOLORSTATIC = 0x0138;
struct OsCtlColours {
  uint32_t text;        // 0x00RRGGBB
  uint32_t background;  // the fill behind the text
};

// ---- Buttons ----
constexpr uint32_t OS_BS_PUSHBUTTON = 0x0, OS_BS_DEFPUSHBUTTON = 0x1, OS_BS_CHECKBOX = 0x2,
                   OS_BS_AUTOCHECKBOX = 0x3, OS_BS_RADIOBUTTON = 0x4, OS_BS_AUTORADIOBUTTON = 0x9,
                   OS_BS_OWNERDRAW = 0xB, OS_BS_TYPEMASK = 0xF;
constexpr uint32_t OS_BM_GETCHECK = 0x00F0;  // OS_BST_*
constexpr uint32_t OS_BM_SETCHECK = 0x00F1;  // wParam: OS_BST_*
constexpr uint32_t OS_BM_GETSTATE = 0x00F2;  // OS_BST_* | OS_BST_PUSHED | OS_BST_FOCUS
constexpr uint32_t OS_BM_SETSTATE = 0x00F3;  // wParam: 1 pushed / 0 not
constexpr uint32_t OS_BM_SETSTYLE = 0x00F4;  // wParam: the new OS_BS_* type (default or not), lParam: 1 redraw
constexpr uint32_t OS_BM_CLICK = 0x00F5;     // pushes and releases the button: it notifies OS_BN_CLICKED
constexpr uintptr_t OS_BST_UNCHECKED = 0, OS_BST_CHECKED = 1, OS_BST_PUSHED = 4, OS_BST_FOCUS = 8;

// What an owner-drawn button asks its parent to draw (OS_MSG_DRAWITEM).
constexpr uint32_t OS_ODT_BUTTON = 4, OS_ODT_STATIC = 5;
constexpr uint32_t OS_ODA_DRAWENTIRE = 1, OS_ODA_SELECT = 2, OS_ODA_FOCUS = 4;
constexpr uint32_t OS_ODS_SELECTED = 0x0001, OS_ODS_DISABLED = 0x0004, OS_ODS_FOCUS = 0x0010;
struct OsDrawItem {
  uint32_t controlType;  // OS_ODT_BUTTON or OS_ODT_STATIC
  int32_t controlId;
  uint32_t action;       // OS_ODA_*
  uint32_t state;        // OS_ODS_*
  OsWindow window;       // the control
  OsDc* dc;              // draws into the control (client coordinates), valid during the message
  OsRect rect;           // the control's client rectangle
  intptr_t itemData;     // the control's user-data word
};

// ---- Edit control ----
// One line (scrolling horizontally to keep the caret in view) or several (OS_ES_MULTILINE: lines
// broken at "\r\n", scrolled both ways). The text is at most the limit (30000 units until set).
constexpr uint32_t OS_ES_LEFT = 0x0000, OS_ES_CENTER = 0x0001, OS_ES_RIGHT = 0x0002,
                   OS_ES_MULTILINE = 0x0004, OS_ES_PASSWORD = 0x0020, OS_ES_AUTOVSCROLL = 0x0040,
                   OS_ES_AUTOHSCROLL = 0x0080, OS_ES_READONLY = 0x0800, OS_ES_WANTRETURN = 0x1000;
constexpr int32_t OS_EDIT_DEFAULT_LIMIT = 30000;
constexpr uint32_t OS_EM_GETSEL = 0x00B0;       // wParam, lParam: int32_t* start and end (may be null);
                                                // answers start | end << 16
constexpr uint32_t OS_EM_SETSEL = 0x00B1;       // wParam start, lParam end (-1: the end of the text);
                                                // start -1 removes the selection; the caret goes to end
constexpr uint32_t OS_EM_GETLINECOUNT = 0x00BA;
constexpr uint32_t OS_EM_LINEINDEX = 0x00BB;    // wParam line (-1: the caret's); its first unit, or -1
constexpr uint32_t OS_EM_LINELENGTH = 0x00C1;   // wParam: a unit index; the length of its line
constexpr uint32_t OS_EM_REPLACESEL = 0x00C2;   // lParam: NUL-terminated char16_t text; cut to the limit
constexpr uint32_t OS_EM_LINEFROMCHAR = 0x00C9; // wParam: a unit index (-1: the caret's); the line
constexpr uint32_t OS_EM_SETPASSWORDCHAR = 0x00CC;  // wParam: the unit shown for each (0: show the text)
constexpr uint32_t OS_EM_SETREADONLY = 0x00CF;  // wParam 1 / 0
constexpr uint32_t OS_EM_LIMITTEXT = 0x00C5;    // wParam: the limit in units (0: the default)
constexpr uint32_t OS_EM_GETLIMITTEXT = 0x00D5;
constexpr uint32_t OS_EM_GETSCROLLPOS = 0x04E0; // lParam: OsPoint* of the first shown pixel (x) and line (y)

// ---- Combo list ----
// A drop-down list (OS_CBS_DROPDOWNLIST): the selected item's text in a box; the list opens below
// it with a press, Space, F4 or Alt+Down, and closes with Enter, Escape or a press on an item.
constexpr uint32_t OS_CBS_DROPDOWNLIST = 0x0003;
constexpr intptr_t OS_CB_ERR = -1;
constexpr uint32_t OS_CB_ADDSTRING = 0x0143;     // lParam: char16_t text; the new index
constexpr uint32_t OS_CB_DELETESTRING = 0x0144;  // wParam: index; the count left, or OS_CB_ERR
constexpr uint32_t OS_CB_GETCOUNT = 0x0146;
constexpr uint32_t OS_CB_GETCURSEL = 0x0147;     // the index or OS_CB_ERR
constexpr uint32_t OS_CB_GETLBTEXT = 0x0148;     // wParam index, lParam char16_t buffer big enough; length
constexpr uint32_t OS_CB_GETLBTEXTLEN = 0x0149;
constexpr uint32_t OS_CB_RESETCONTENT = 0x014B;
constexpr uint32_t OS_CB_SETCURSEL = 0x014E;     // wParam: index (-1 none); the index or OS_CB_ERR
constexpr uint32_t OS_CB_SHOWDROPDOWN = 0x014F;  // wParam 1 open / 0 close
constexpr uint32_t OS_CB_GETDROPPEDSTATE = 0x0157;

// ---- Progress bar ----
constexpr uint32_t OS_PBS_SMOOTH = 0x01;
constexpr uint32_t OS_PBM_SETRANGE = 0x0401;  // wParam low, lParam high; answers the old range low | high << 16
constexpr uint32_t OS_PBM_SETPOS = 0x0402;    // wParam: the position (kept within the range); the old one
constexpr uint32_t OS_PBM_DELTAPOS = 0x0403;  // wParam: added to the position; the old one
constexpr uint32_t OS_PBM_GETPOS = 0x0408;

// Colours the controls draw with.
constexpr uint32_t OS_COLOUR_FACE = 0x00D4D0C8;      // dialog and button faces
constexpr uint32_t OS_COLOUR_WINDOW = 0x00FFFFFF;    // edit and list backgrounds
constexpr uint32_t OS_COLOUR_TEXT = 0x00000000;
constexpr uint32_t OS_COLOUR_GRAYTEXT = 0x00808080;  // disabled text
constexpr uint32_t OS_COLOUR_SHADOW = 0x00808080;
constexpr uint32_t OS_COLOUR_LIGHT = 0x00FFFFFF;
constexpr uint32_t OS_COLOUR_FRAME = 0x00404040;     // borders and the default button's frame

// Text helpers of the controls: the length of a NUL-terminated UTF-16 text.
size_t Os_TextUnits(const char16_t* text);
