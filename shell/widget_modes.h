// The widget window's display modes (floating at a stored place, maximised over the work area on a
// grey frame when the widget wants a smaller size, docked as an icon), its focus frame (a pop-up
// that draws a two-colour border round the selected floating widget and shows its snapshot during a
// drag) and the floating placements per orientation and UI mode. UI thread only.
//
// widget_modes.cpp holds the command dispatch and the focus frame; widget_display_modes.cpp the
// mode changes, the maximised frame and the placements.
#pragma once

#include <cstdint>

#include "platform/os_window.h"
#include "shell/os_services.h"

struct PlayerApp;

// The focus frame shows this bitmap (wParam, an OsDib*; 0: none) instead of its window.
constexpr uint32_t WM_WFRAME_SNAPSHOT = 0x7E8;

// The focus frame window of a widget window, or 0.
OsWindow Wwin_CreateFocusFrame(OsWindow window);
void Wwin_ShowFocusFrame(OsWindow window, int32_t select, int32_t place);
void Wwin_InvalidateFocusFrame(OsWindow window);
// The frame and the window placed at the rect (with the widget size), both on top.
void Wwin_MoveWithFrame(OsWindow window, const AppRect* rect);
// Both moved to the point without size or z-order change.
void Wwin_MoveToWithFrame(OsWindow window, int32_t x, int32_t y);
// Shows the window and its maximised frame.
void Wwin_ShowWithFrame(OsWindow window);
// The display-mode commands (WM_COMMAND ids WWIN_MAXIMIZED ... WWIN_DOCK_PENDING).
// Every WM_COMMAND of a widget window: the mode commands, "Jump out" (40006: the desktop gets
// 0x806A while the widget is active) and the rest forwarded to the desktop dialog.
intptr_t Wwin_OnCommand(OsWindow window, uintptr_t wParam, intptr_t lParam);

// Window classes of the two frames.
inline constexpr char WWIN_FOCUS_FRAME_CLASS[] = "KvBWidgetFocusWindow";
inline constexpr char WWIN_MAX_FRAME_CLASS[] = "KvBWidgetMaxFrameWindow";
// The inner lines of the focus frame in move mode (0x00RRGGBB; the colour reference 0x0099FF).
constexpr uint32_t WWIN_FRAME_MOVE_COLOUR = 0xFF9900;
// The maximised frame's grey.
constexpr uint32_t WWIN_MAX_FRAME_GREY = 0x808080;
// The command the "Jump out" soft key sends the desktop while its widget is active.
constexpr uint32_t WWIN_CMD_JUMP_OUT = 40006, DESK_CMD_JUMP_OUT = 0x806A;
// Failure codes of the mode events fired by the commands.
constexpr uint32_t WWIN_ERR_MAXIMIZE = 0x10000002, WWIN_ERR_RESTORE = 0x10000003, WWIN_ERR_DOCK = 0x10000004;

// Records the mode change (the floating place stored when leaving floating, the menu bar and key
// navigation for the maximised and docked modes).
void Wwin_SetMode(OsWindow window, uint32_t mode);
// Lays the window out maximised, shows the banner and fires the maximise event: 1, or 0 when the
// event failed (told with string 135). The flag is not used.
int32_t Wwin_Maximize(OsWindow window, int32_t flag);
// Back to the floating place of the current slot, out of the maximised frame: 1, or 0 (event).
int32_t Wwin_Restore(OsWindow window);
// Shrunk to the icon size at the slot's corner: 1, or 0 (event).
int32_t Wwin_Dock(OsWindow window, int32_t hideBanner);
void Wwin_Remaximize(OsWindow window);
// The window taken out of its maximised frame, which goes: 1, or 0 when it had none.
int32_t Wwin_LeaveMaxFrame(OsWindow window);
// The window over the work area (less the banner), centred on a grey frame when its maximised size
// is smaller: 1.
int32_t Wwin_LayoutMaximized(OsWindow window);
// The banner strip's height on the screen class: 62, 38 or 34.
int32_t Wwin_BannerHeight(int32_t screenClass);
// The placement slot of the orientation (1 landscape) and UI mode: 0-3.
int32_t Wwin_PlacementSlot(int32_t landscape, int32_t uiMode);
// Stores the rect's top-left corner with the widget size into the slot.
void Wwin_StorePlacement(OsWindow window, int32_t slot, const AppRect* rect);
// Every floating widget window's position into the slot of the current orientation and UI mode.
void Wwin_StoreAllFloatingPlacements(PlayerApp* app);
// 1 when the widget's script handles "widget.onmaximize".
int32_t Wwin_HasMaximizeHandler(OsWindow window);
intptr_t Wwin_FocusFrameProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t Wwin_MaxFrameProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
