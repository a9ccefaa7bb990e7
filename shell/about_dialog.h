// The about dialog (menu Options, About) and the widget property dialog (menu Operation, Property):
// modal full-screen shell dialogs with the "OK" menu bar, a title in the highlight colour over a thin
// underline, then the content. They hold the application's modal-dialog flag and take the menu bar
// from the desktop while they run. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_window.h"

struct OsDib;
struct OsFont;
struct OsMenuBar;
struct PlayerApp;
struct WidgetRecord;
struct WidgetStore;

// ---- The about dialog ----
// Template 105: the title, the version line and the product line.
constexpr int32_t ABOUT_ID_TITLE = 1014, ABOUT_ID_VERSION = 1063, ABOUT_ID_PRODUCT = 1069;
// The logo bitmaps of small and large screens.
constexpr int32_t ABOUT_LOGO_SMALL = 205, ABOUT_LOGO_LARGE = 206;
// The code shown with "Error occured." when the dialog cannot be set up.
constexpr uint32_t ABOUT_INIT_FAILED = 0x10000008;

struct AboutRecord {
  PlayerApp* application;  // not owned
  OsWindow title;         // the title control
  OsFont* titleFont;      // bold, owned
  OsFont* versionFont;    // regular, owned
  OsFont* productFont;    // bold, owned
  OsMenuBar* menuBar;     // bar 192, owned
  OsDib* logo;            // bitmap 205 or 206, owned
  int32_t screenClass;
};

// The version text into the buffer of size units (cut to fit, NUL-terminated): the name, the
// version, the platform's mark and the release.
void About_BuildVersionText(char16_t* buffer, size_t size);
intptr_t About_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The About command: runs the dialog over the desktop; its end code.
intptr_t About_Run(PlayerApp* app);

// ---- The widget property dialog ----
constexpr int32_t PROP_ID_TITLE = 1014, PROP_ID_TEXT = 1070;
constexpr uint32_t PROP_INIT_FAILED = 0x10000009;
// The text box's characters at most per row (label and value).
constexpr int32_t PROP_ROW_MAX = 255;

// What the desktop hands to the property dialog.
struct PropertyRequest {
  PlayerApp* application;
  WidgetStore* store;
  WidgetRecord* record;
};

struct PropertyRecord {
  PlayerApp* application;
  WidgetStore* store;
  WidgetRecord* record;
  OsWindow title;
  OsFont* titleFont;   // owned
  OsFont* textFont;    // owned
  OsMenuBar* menuBar;  // bar 192, owned
  OsWindow textBox;    // the read-only multi-line box with the rows
  OsWindowProc oldTextProc;  // the box's procedure before the dialog took its selection requests
};

// The Property command over a widget window: a folder widget (negative index) or a widget without a
// record does nothing (0); else the dialog runs modally with flag 8 set, and its end code is given.
intptr_t Desk_ShowWidgetProperty(OsWindow desktopDialog, OsWindow widgetWindow);
intptr_t Prop_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The twelve rows of the widget's configuration into the record's text box: 0, or -1 when the
// widget's package cannot be loaded. Prop_BuildText gives the text itself (in out, of capacity units).
int32_t Prop_FillText(PropertyRecord* record);
int32_t Prop_BuildText(const PropertyRecord* record, char16_t* out, int32_t capacity);

// The about, property and settings dialogs as the desktop's commands.
void Desk_InstallShellDialogs();
