// The desktop's status icons and background image, shown in widget-desktop mode (UiMode 1): the
// background picture (the BGImage file, else the built-in bitmap 262) cropped to the screen class's
// limits and scaled to cover the desktop, and a strip of five status icons in its top right corner
// (synchronisation, data connection, network connection, phone signal, battery) fed by watches of
// the system's state keys and the power status. In normal mode the desktop shrinks to nothing and
// none of this is shown. The state keys are fed by the state provider (shell/state_provider.h).
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/os_registry.h"
#include "platform/os_window.h"
#include "shell/os_services.h"

struct DesktopRecord;
struct OsDc;
struct OsDib;
struct OsRect;
struct PlayerApp;
struct ShellImageResource;

// The status-value messages (the desktop's WM_DESK_INDICATOR range).
enum : uint32_t {
  WM_DESK_INDICATOR_PHONE = 0x8014,
  WM_DESK_INDICATOR_SIGNAL = 0x8015,
  WM_DESK_INDICATOR_CONNECTIONS = 0x8016,
  WM_DESK_INDICATOR_NETWORK = 0x8017,
  WM_DESK_INDICATOR_CRADLED = 0x8018,
  WM_DESK_INDICATOR_SYNCING = 0x8019,
};
constexpr uint32_t WM_DESK_INDICATOR = WM_DESK_INDICATOR_PHONE;  // the first of the range

constexpr int32_t DESK_STATUS_IMAGES = 35;
constexpr int32_t DESK_STATUS_WATCHES = 6;
constexpr int32_t DESK_STATUS_CELLS = 5;  // synchronisation, connection, network, signal, battery
constexpr uint32_t DESK_PHONE_RADIO = 0x20;         // the phone status bit of a radio that is on
constexpr uint32_t DESK_PHONE_NO_SERVICE = 0x20001E;  // bits of no service
constexpr int32_t DESK_ANIMATION_PERIOD = 300;      // ms per frame
constexpr int32_t DESK_DEFAULT_BACKGROUND = 262;    // the built-in 800 x 800 background bitmap

// One status picture: its resource and its decoded 0xAARRGGBB pixels (owned).
struct StatusImage {
  int32_t resourceId;
  const ShellImageResource* resource;  // the compiled-in PNG, not owned
  uint32_t* pixels;
  int32_t width, height;
};

struct IconAnimation {
  StatusImage* first;   // frame 0 (the frames follow in the image table)
  int32_t period;       // ms
  int32_t accumulated;  // ms
  uint8_t frameCount;
  uint8_t frame;
};

// A watched state value: its key under the device root, its value, the open key the watch is on
// (0 while not watched), the value last seen and the message its changes come as.
struct StatusWatch {
  int32_t root;
  const char* subkey;
  const char* valueName;
  OsRegKey key;
  uint32_t lastValue;
  uint32_t message;
};

// The desktop's status, in DesktopRecord::status (owned).
struct DeskStatus {
  StatusImage images[DESK_STATUS_IMAGES];  // in the order of the image table
  IconAnimation sync;                      // 10 frames
  IconAnimation connection;                // 9 frames
  AppRect cells[DESK_STATUS_CELLS];        // relative to the strip
  int32_t batteryLevel;                    // 0-4
  int32_t signalLevel;                     // -1 none, 0-3, 5 no service
  int32_t syncState;                       // 0 none, 1 cradled, 2 synchronising
  int32_t stripWidth;
  int32_t pitch;
  StatusWatch watches[DESK_STATUS_WATCHES];
  uint32_t phoneStatus, signalStrength, connectionCount, networkCount, cradled, synchronizing;
  int32_t watching;  // 1 while the watches run
};

// The levels: signal from the phone status and the raw strength (percent), battery from the power
// line (external power, else the remaining percent).
int32_t Desk_SignalLevel(uint32_t phoneStatus, uint32_t strength);
int32_t Desk_BatteryLevel(int32_t externalPower, int32_t percent);

// Decodes the 35 status images of the screen class's set and sets up the two animations: 0, or -6
// when an image cannot be had. The module is unused (the images are compiled in).
int32_t Desk_LoadStatusImages(intptr_t module, DesktopRecord* rec);
// Frees the images, the status record and the background bitmap.
void Desk_FreeStatus(DesktopRecord* rec);
// on 1: starts the six watches and takes the first values; 0: closes every watch. 0, or the
// registry's error (every watch closed again).
int32_t Desk_StartStatusWatches(OsWindow dialog, int32_t on);
// A status value arrived (the WM_DESK_INDICATOR range).
void Desk_OnIndicatorValue(OsWindow dialog, uint32_t message, uint32_t value, DesktopRecord* rec);
// A watch's notice (the registry's, which carries no value): the watch's value read and, when it
// changed, handled as above.
void Desk_OnIndicatorNotice(OsWindow dialog, uint32_t message);
// The cells for the screen class, all values read again and the strip repainted.
void Desk_LayoutIcons(OsWindow dialog);
// Invalidates one cell (0-4), or the strip (-1).
void Desk_InvalidateIconCell(OsWindow dialog, int32_t cell);
// The one-second tick of widget-desktop mode: the battery level and the animations.
void Desk_StatusTick(OsWindow dialog);
void Desk_AdvanceAnimations(OsWindow dialog, int32_t elapsedMs);
void Desk_DrawStatusIcons(OsWindow dialog, OsDc* dc, const OsRect* paint, DesktopRecord* rec);
// WM_PAINT of the desktop: the background (or black), then the status icons.
void Desk_OnPaint(OsWindow dialog);
// Paints the desktop's face into a context of the client size (what Desk_OnPaint draws).
void Desk_PaintFace(OsWindow dialog, OsDc* dc, int32_t width, int32_t height, const OsRect* paint);

// Normal mode or widget-desktop mode by the UiMode setting; reload loads the background again,
// notify tells the dock bar of a changed mode; boxes are owned by owner.
void Desk_ApplyUiMode(OsWindow dialog, OsWindow owner, int32_t reload, int32_t notify);
// 1 when the BGImage file exists, can be read and is at most BkImgMaxSize kilobytes.
int32_t Desk_CheckBackgroundSize(OsWindow dialog);
// Loads the BGImage file as the background: 1, or 0 (too large for the heap, unreadable,
// undecodable; without memory for it the BGImage setting is emptied).
int32_t Desk_LoadBackgroundImage(OsWindow dialog);
// The built-in background bitmap as the background: 1, or 0.
int32_t Desk_LoadDefaultBackground(OsWindow dialog);
// The part of a width x height image kept for the screen class: its size and offset (centred).
void Desk_BackgroundCrop(int32_t screenClass, int32_t width, int32_t height, int32_t* keptWidth,
                         int32_t* keptHeight, int32_t* left, int32_t* top);
