// What the widget windows use of the desktop dialog: its messages, the stored request with which a
// widget window is opened, and the redraw of its state. The program's versions of the calls are in
// shell/standins/desktop_standins.cpp until the desktop dialog is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os_window.h"

struct PlayerApp;

// Messages of the desktop dialog (beside those of shell/player_app.h).
constexpr uint32_t WM_DESK_OPENWIDGET = 0x8001;
constexpr uint32_t WM_DESK_ACTIVATE = 0x8002;      // wParam: the activation value, 0 when posted internally
constexpr uint32_t WM_DESK_NOTIFY = 0x8004;        // wParam: a widget window to close
constexpr uint32_t WM_DESK_CONTEXTMENU = 0x8005;   // wParam 0 widget menu; lParam: address of the screen point
constexpr uint32_t WM_DESK_IGNORED = 0x8008;
constexpr uint32_t WM_DESK_RESTARTTIMER = 0x8011;
// The desktop's Float command (WM_COMMAND id).
constexpr uintptr_t DESK_CMD_FLOAT = 0x8034;

// The request that opens a widget window, which is also the widget's saved window state: a stored
// block of 812 bytes, 32-bit little-endian integers at fixed offsets.
struct WidgetOpenRequest {
  char16_t tag[32];             // "KvWP10" when saved; the rest zero
  int32_t placements[4][4];     // left, top, right, bottom by placement slot
  int32_t hasPlacements;        // 1: placements, mode and order are valid
  int32_t mode;                 // WWIN_MAXIMIZED, WWIN_FLOATING or WWIN_DOCKED
  int32_t order;
  int32_t widgetIndex;
  int32_t widgetKey;
  int32_t moreFollow;           // 1 when more widgets of the same batch follow
  int32_t sequence;             // place in the batch, 0 for the first
  int32_t maxWidth;
  int32_t maxHeight;
  char16_t packagePath[260];
  int32_t securityMark;
  int32_t packageSize;
  uint8_t reserved[812 - 692];
};
static_assert(sizeof(WidgetOpenRequest) == 812, "the stored block");
static_assert(offsetof(WidgetOpenRequest, hasPlacements) == 128 && offsetof(WidgetOpenRequest, maxWidth) == 156 &&
                  offsetof(WidgetOpenRequest, packagePath) == 164 && offsetof(WidgetOpenRequest, packageSize) == 688,
              "stored offsets");

// Lets the desktop redraw what it shows of the widgets' state.
void Desk_RedrawState(PlayerApp* app);

// ---- What the installation flows use of the desktop ----
// The store key of an installed widget (the key its open request carries).
int32_t Desk_GetWidgetKeyById(OsWindow dialog, int32_t widgetId);
// The desktop's message with the extension library's questions and notes: wParam 0 restricted
// (string 391), 1 "Start %s ?" (string 396; the answer word of the application object set to 1 on
// Yes), 2 "Could not start %s." (string 397); lParam the program's name (UTF-8) or 0.
constexpr uint32_t WM_DESK_HOSTEXT = 0x8007;

// ---- A widget's saved state as the widget manager and the installation flows use it ----
struct WidgetStore;
// The package a widget was installed from, kept in its saved state (path of at most 259 units):
// 0 with the path (empty when none is recorded) and its size, or the store's error.
int32_t Desk_GetSavedPackageInfo(WidgetStore* store, int32_t widgetId, char16_t* path, int32_t capacity,
                                 int32_t* size);
int32_t Desk_SetSavedPackageInfo(WidgetStore* store, int32_t widgetId, const char16_t* path, int32_t size);
// The security mark an update check set: 1 marked, 0 not.
int32_t Desk_GetSecurityMark(WidgetStore* store, int32_t widgetId);
int32_t Desk_SetSecurityMark(WidgetStore* store, int32_t widgetId, int32_t mark);
