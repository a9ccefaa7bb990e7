// The banner strip: a non-activating strip the desktop dialog owns, shown above a maximised widget
// window while the advertising mode is on. It shows the maker's logo, light on a white strip or dark
// on a black one ("AdColor"), once or twice side by side ("AdCnt"), at the top or the bottom of the
// work area ("AdMode" 1 or 2; 0 never shows it). UI thread only.
#pragma once

#include <cstdint>

#include "platform/os_window.h"
#include "shell/os_services.h"

struct OsDib;
struct OsDc;
struct PlayerApp;

// The strip's record, in the window's user-data word and in PlayerApp::banner from its dialog
// initialisation to its destruction.
struct BannerRecord {
  PlayerApp* application;  // not owned
  OsDib* lightLogo;        // bitmap 380 (small screens) or 382: the logo drawn on white; owned, may be null
  OsDib* darkLogo;         // bitmap 379 or 381: the logo drawn on black; owned, may be null
  OsWindow window;         // the strip
};

// Bitmap resources of the logos.
constexpr int32_t BANNER_DARK_SMALL = 379, BANNER_LIGHT_SMALL = 380, BANNER_DARK_LARGE = 381,
                  BANNER_LIGHT_LARGE = 382;
// The colour of the one-pixel line on the strip's edge towards the widget.
constexpr uint32_t BANNER_EDGE_COLOUR = 0x8DA5BF;

// Creates the strip (hidden, positioned, titled as the main window) owned by the desktop dialog;
// PlayerApp::banner holds its record. 1, or 0 when it could not be made.
int32_t Banner_Create(PlayerApp* app, OsWindow desktopDialog);
// Destroys the strip and clears the application's banner.
void Banner_Destroy(PlayerApp* app);
// With on and an advertising mode other than 0: moves the strip to its rectangle, shows it without
// activating it and updates it; otherwise hides it. A null banner does nothing.
void Banner_Show(BannerRecord* banner, int32_t on);
// The strip's rectangle in screen pixels for the application's screen class, orientation and
// "AdMode" (the empty rectangle for a mode other than 1 and 2).
void Banner_GetRect(PlayerApp* app, AppRect* out);
// Paints the strip's face into the client rectangle of the context (what WM_PAINT draws).
void Banner_Paint(const BannerRecord* banner, OsDc* dc, int32_t width, int32_t height);
// The strip's window procedure (template 383).
intptr_t Banner_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
