// The application object's font table and drawing port.
#include "shell/gdi_port.h"
#include "shell/player_app.h"

int32_t App_LoadFonts(PlayerApp* /*app*/) { return Font_BuildTable(); }

void App_ReleaseFonts(PlayerApp* /*app*/) { Font_ReleaseTable(); }

void App_SetupDrawingPort(PlayerApp* app) { GdiPort_Init(&app->gdiPort, &app->gdiPort2); }
