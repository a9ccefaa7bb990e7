// The host's calls into the engine for its views' windows and frames, and the input injectors.
#pragma once

#include <cstdint>

#include "browser/frames.h"
#include "browser/services/paint.h"

struct BrowserInstance;
struct PluginInstance;
struct Rect;

// View event kinds: the input types of painting's InputEvent (INPUT_*), a plug-in's control update,
// and the frame command, which travels as the list-changed input.
constexpr int32_t VIEW_EVENT_KEY_DOWN = 1;
constexpr int32_t VIEW_EVENT_KEY_UP = 2;
constexpr int32_t VIEW_EVENT_POINTER_DOWN = 3;
constexpr int32_t VIEW_EVENT_POINTER_UP = 4;
constexpr int32_t VIEW_EVENT_POINTER_MOVE = 5;
constexpr int32_t VIEW_EVENT_WHEEL = 6;
constexpr int32_t VIEW_EVENT_CLICK = 7;
constexpr int32_t VIEW_EVENT_DOUBLE_CLICK = 8;
constexpr int32_t VIEW_EVENT_CONTEXT_MENU = 9;
constexpr int32_t VIEW_EVENT_CONTROL_UPDATE = 10;
constexpr int32_t VIEW_EVENT_FRAME_COMMAND = 4110;

// A widget view's new engine window, taken over by the browser as one of its views: a window of the
// browser's that is not in its class's ring yet is linked into it (once); the last word is 0.
void Brw_InitEngineWindow(BrowserInstance* browser, WindowRecord* window, intptr_t reserved);
// The escape action on a window (the player's Escape key): loads its top frame's current location
// again.
void Brw_EscapeWindow(BrowserInstance* browser, WindowRecord* window);

// A zeroed view event of the kind with a to d in words 1 to 4 (Ex: e to g in words 5 to 7), no
// first index (-1) and no second index (0).
void Frm_InitViewEvent(InputEvent* record, int32_t kind, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
void Frm_InitViewEventEx(InputEvent* record, int32_t kind, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                         intptr_t f, intptr_t g);
int32_t Frm_ScrollTo(FrameRecord* frame, int32_t x, int32_t y);
int32_t Frm_ScrollBy(FrameRecord* frame, int32_t dx, int32_t dy);

// Windows and views. A window needs the host context, key and context; slot 0 of the first class.
WindowRecord* Brw_CreateWindow(BrowserInstance* browser, intptr_t hostContext, intptr_t key, intptr_t context,
                               const WindowSettings* overrides);
void Brw_DestroyWindow(BrowserInstance* browser, WindowRecord* window);
int32_t Brw_RequestWindowClose(BrowserInstance* browser, WindowRecord* window, intptr_t word);
void Brw_SuspendWindow(BrowserInstance* browser, WindowRecord* window);
void Brw_ResumeWindow(BrowserInstance* browser, WindowRecord* window);
int32_t Brw_IsWindowSuspended(BrowserInstance* browser, WindowRecord* window);
// The network permission callback: called with the context before the engine opens a network load
// (above 0 lets the load go, anything else fails it); null lets every load go.
void Brw_SetNetworkCallback(BrowserInstance* browser, int32_t (*callback)(BrowserInstance* browser, void* context),
                            void* context);
// A widget view's stop and resume: the reset stops every load and document of the window and lets a
// blank page finish in its top frame (stepped a bounded number of times); the restart lays the
// window's view out again and repaints it (mode 1).
void Brw_ResetWindow(BrowserInstance* browser, WindowRecord* window);
void Brw_RestartWindowView(BrowserInstance* browser, WindowRecord* window, int32_t mode);
// The windows of both classes whose hold count is positive.
int32_t Brw_CountHeldWindows(BrowserInstance* browser);
void Brw_RefreshWindowView(BrowserInstance* browser, WindowRecord* window);
void Brw_RefreshFrame(BrowserInstance* browser, FrameRecord* frame);
// Paints the frame's view within rect into the drawing context; nothing when an argument is missing.
void Brw_PaintFrameRect(BrowserInstance* browser, FrameRecord* frame, intptr_t context, const Rect* rect);
void Brw_ScrollFrame(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y);
void Brw_ScrollFrameBy(BrowserInstance* browser, FrameRecord* frame, int32_t dx, int32_t dy);
// Mode 0, 1 or 2; 1 when the reload started.
int32_t Brw_ReloadFrame(BrowserInstance* browser, FrameRecord* frame, int32_t mode);
int32_t Brw_ReloadWindow(BrowserInstance* browser, WindowRecord* window, int32_t mode);
void Brw_RepaintFrameArea(BrowserInstance* browser, FrameRecord* frame, void* item, const Rect* rect);
void Brw_RepaintFrameRect(BrowserInstance* browser, FrameRecord* frame, void* item, const Rect* rect);
void Brw_SetWindowSecondFlag8(BrowserInstance* browser, WindowRecord* window, int32_t on);
void Brw_SetWindowSecondFlag8000(BrowserInstance* browser, WindowRecord* window, int32_t on);
void Brw_SendFrameCommand(BrowserInstance* browser, FrameRecord* frame, intptr_t element);
void Brw_PostControlEvent(BrowserInstance* browser, FrameRecord* frame, PluginInstance* instance, const Rect* rect,
                          intptr_t extra);
// The caret of a frame is drawn by repainting its area.
inline void Brw_SetFrameCaret(BrowserInstance* browser, FrameRecord* frame, void* item, const Rect* rect) {
  Brw_RepaintFrameArea(browser, frame, item, rect);
}

// Focus, selection, hit tests, charsets, history texts, certificates and host content.
int32_t Brw_RestoreWindowFocus(BrowserInstance* browser, WindowRecord* window);
void Brw_FocusElement(BrowserInstance* browser, WindowRecord* window, FrameRecord* frame, void* element, intptr_t a,
                      intptr_t b);
int32_t Brw_SetActiveFrame(BrowserInstance* browser, WindowRecord* window, FrameRecord* frame);
void Brw_SelectAll(BrowserInstance* browser, WindowRecord* window);
int32_t Brw_HasSelection(BrowserInstance* browser, WindowRecord* window);
MemHandle Brw_GetSelectedText(BrowserInstance* browser, WindowRecord* window, const char* separator);
int32_t Brw_GetFrameCharset(BrowserInstance* browser, FrameRecord* frame);
int32_t Brw_HitTest(BrowserInstance* browser, FrameRecord* frame, int32_t x, int32_t y, HitTarget* out);
int32_t Brw_HitTestElement(BrowserInstance* browser, FrameRecord* frame, void* element, HitTarget* out);
void Brw_SetPointerState(BrowserInstance* browser, FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c);
int32_t Brw_GetHistoryEntryText(BrowserInstance* browser, WindowRecord* window, int32_t index, int32_t charset,
                                int32_t flags, MemHandle* out);
int32_t Brw_GetRootCertificates(BrowserInstance* browser, MemHandle* out);
void Brw_ReleaseRootCertificates(BrowserInstance* browser, MemHandle list);
// The key-navigation candidates around the window's focus, from the node (null: the focused one)
// at the point (x, y).
void Brw_GetFocusRecord(BrowserInstance* browser, WindowRecord* window, FocusCandidateRecord* out, int32_t x,
                        int32_t y);
void Brw_GetFocusRecordAt(BrowserInstance* browser, WindowRecord* window, FocusCandidateRecord* out, void* node,
                          int32_t x, int32_t y);
// A control's target record that names an element of a frame (kind 2) becomes that frame's
// command event for the element.
void Frm_DispatchTargetRecord(const InputTarget* record);

// Input injectors: key injectors serve window targets, pointer injectors frame targets; both serve
// element and plug-in targets.
void Brw_InjectKeyDown(const InputTarget* target, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4);
void Brw_InjectKeyUp(const InputTarget* target, intptr_t k1, intptr_t k2, intptr_t k3, intptr_t k4);
void Brw_InjectPointerDown(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                           intptr_t p6);
void Brw_InjectPointerUp(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                         intptr_t p6);
void Brw_InjectPointerMove(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4);
void Brw_InjectPointerDrag(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4);
void Brw_InjectWheel(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                     intptr_t p6);
void Brw_InjectClick(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                     intptr_t p6);
void Brw_InjectDoubleClick(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5);
void Brw_InjectContextMenu(const InputTarget* target, intptr_t x, intptr_t y, intptr_t p3, intptr_t p4, intptr_t p5,
                           intptr_t p6);
// A list's selection changed: the list-changed input (4110) for the target, with the option index
// the target carries.
void Brw_PostTargetChange(const InputTarget* target);
