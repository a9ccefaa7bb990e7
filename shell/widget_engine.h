// The player's half of the widget runtime: the engine calls that the runtime (which sits below the
// browser) makes through WidgetEngineOps, answered over the player's BrowserInstance, its host
// request queue and the script host; and the window-class hooks that give every engine window of
// the player its widget view state. UI thread only.
#pragma once

#include <cstdint>

#include "widgetpkg/widget_view_runtime.h"

struct PlayerApp;

// The table the player gives Wgt_InitRuntime.
extern const WidgetEngineOps APP_WIDGET_ENGINE_OPS;

// Builds the widget runtime, and with it the browser, in the application object: the host settings
// {application object, widget store, security policy, no open-URL function (the `widget` object's
// gate opens outside), view option 0}, then the window hooks of the browser's first window class
// (the previous ones run first). 1, or 0 with nothing left built.
int32_t App_InitWidgetRuntime(PlayerApp* app);
// Destroys the runtime and the browser (the windows losing their view states as they go).
void App_DestroyWidgetRuntime(PlayerApp* app);

// The hooks alone, for a browser and runtime of a driver's own (tools/wgtview): the first window
// class's window hooks (the previous ones run first), the script host's document start hook
// that defines a widget document's `widget` object, and its origin hook that holds a widget page's
// XMLHttpRequests to the widget's URL permissions; and the runtime's teardown with them.
void App_InstallRuntimeHooks(BrowserInstance* browser, WidgetRuntime* runtime);
void App_DestroyRuntimeWithHooks(BrowserInstance* browser, WidgetRuntime* runtime);
