// What the application object uses of the widget windows: creation, the serialised opening of their
// start documents, destruction and the navigation timer (shell/widget_window.cpp and
// widget_queries.cpp).
#pragma once

#include <cstdint>

#include "platform/os_window.h"

struct PlayerApp;
struct WindowRecord;
struct WidgetOpenRequest;
struct DockEntryInfo;

// A window of the given size, top-most when asked, owned by the desktop; 0 on failure.
OsWindow Wwin_Create(int32_t width, int32_t height, int32_t topMost, PlayerApp* app);
// The first other widget window that is still loading, or 0.
OsWindow Wwin_FindOtherLoading(OsWindow window);
// Stores the values (each unless -1) for a later opening, and marks the window queued.
void Wwin_SetOpenRequest(OsWindow window, int32_t index, int32_t key, intptr_t arg, const WidgetOpenRequest* request,
                         const DockEntryInfo* dockInfo);
// Opens the widget's start document in the window's view; 1, or 0 (the failure has been shown).
int32_t Wwin_OpenStartDocument(OsWindow window, int32_t index, int32_t key, intptr_t arg);
int32_t Wwin_Destroy(OsWindow window);
// Re-arms the window's navigation timer; 1 armed, 0 failed.
int32_t Wwin_SetNavTimer(OsWindow window, int32_t delay);
// Whether a widget window of the application object is still starting up, or closing (1 or 0).
int32_t Wwin_AnyStartup(PlayerApp* app);
int32_t Wwin_AnyClosing(PlayerApp* app);
// Runs after every engine step: a widget window whose refresh waited for its view's layout is
// refreshed as soon as the step has finished that layout.
void Wwin_AfterEngineStep(PlayerApp* app);
// 1 when every live widget window shows its loaded start document whole: laid out, painted into
// the back buffer and copied to the screen (a window that may not show counts as shown); 0 while
// one is still opening, loading, laying out or painting.
int32_t Wwin_StartShown(PlayerApp* app);

// Which widget to open: its index and key in the widget store, and a word passed along.
struct WidgetOpenArgs {
  int32_t index;
  int32_t key;
  intptr_t arg;
};

// A widget window of the given size, not top-most, whose start document is opened now, or later
// when another widget window is still loading; 0 when the window cannot be made or the start
// document cannot be opened (the window is destroyed again).
OsWindow App_OpenWidgetWindow(PlayerApp* app, const WidgetOpenArgs* open, int32_t width, int32_t height,
                              int32_t flags);

// The settings words of a widget view's engine window that the player sets (words 21 to 23).
constexpr int32_t APP_VIEW_WORD_FIRST = 21;
constexpr int32_t APP_VIEW_WORDS[3] = {48, 7, 10};

// Hands a widget view's new engine window to the browser and sets its three view words.
void App_InitEngineWindow(PlayerApp* app, WindowRecord* window);

// The back buffer of a widget window, which the drawing port writes directly: a top-down pixel
// array whose rows are `stride` bytes apart (a 16-bit row of odd width is one pixel wider).
struct OsDc;
struct WwinBackBuffer {
  void* bits;
  int32_t formatId;  // PIXFMT_ARGB8888 or PIXFMT_RGB565
  int32_t width;
  int32_t height;
  int32_t stride;
};
// 1 with the window's back buffer, 0 when it has none (it could not be made).
int32_t Wwin_GetBackBufferBits(OsWindow window, WwinBackBuffer* out);
// The memory context that draws into the back buffer, or nullptr.
OsDc* Wwin_GetBackBufferDC(OsWindow window);
// Adds the rect to the window's dirty rect, raises its paint nesting and answers the back-buffer
// context; Wwin_EndPaint lowers the nesting and has a dirty, showable window flushed.
struct Rect;
OsDc* Wwin_BeginPaint(OsWindow window, const Rect* rect);
void Wwin_EndPaint(OsWindow window);
