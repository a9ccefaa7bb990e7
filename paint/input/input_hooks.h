// Input records and input hooks: how pen and key input from the host enters the engine.
//
// The player's widget windows (and key navigation, which synthesises taps) call the nine host
// entries Inp_KeyDown ... Inp_ContextMenu. Each describes the event in an InputRecord and consults
// the browser's InputHooks: ten slots, one per event kind, each with a default test, a gate and a
// handler. A host event either goes to the engine at once through the shell's delivery routines (the
// hook then sees it later, as the DOM event the engine made of it, with the document's verdict in
// flag 2), or the hook runs at once and nothing is delivered.
//
// The table is published in the browser's LayoutConfig (inputHookContext and inputCallback) so that
// the engine-side dispatch reaches it through a frame's LayoutContext.
//
// Browsers, windows and frames belong to the browser core above this library, and the delivery
// routines to the shell: what this component needs of them goes through InputHostOps, which the
// higher libraries install (Inp_SetHostOps). Without ops nothing is delivered and no frame is known.
//
// UI thread only. Hook handlers may run while a host entry is still on the stack (a delivery can
// dispatch synchronously); they must not uninstall the hooks.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/heap/arena.h"
#include "graphics/frame_view.h"

struct BrowserInstance;
struct DomEvent;
struct InputEvent;
struct FrameRecord;
struct ItemStore;
struct LayoutConfig;
struct LayoutContext;
struct WindowRecord;

// Target kinds of an InputRecord.
enum : int32_t {
  INP_TARGET_NONE = 0,
  INP_TARGET_WINDOW = 1,
  INP_TARGET_FRAME = 2,
  INP_TARGET_ELEMENT = 3,  // an element or form control reached through the document
  INP_TARGET_CONTROL = 4,  // a control of the frame's control list addressed directly
};

// InputRecord flags.
enum : uint32_t {
  INP_RECORD_FROM_DOM = 1,   // made from a DOM event
  INP_RECORD_CANCELLED = 2,  // the document cancelled the event's default action
  INP_RECORD_CONSUMED = 4,   // a hook handler consumed the record
};

// Modifier and button bits shared by host input, InputRecord, InputEvent and pointer DomEvents.
enum : uint32_t {
  INP_MOD_SHIFT = 1u,
  INP_MOD_CONTROL = 2u,
  INP_MOD_PRIMARY = 16u,
  INP_MOD_SECOND = 32u,
  INP_MOD_MIDDLE = 64u,
  INP_MOD_REPEAT = 0x80000000u,  // the key was already down
};

constexpr int32_t INP_NO_CHAR = 65535;    // no character
constexpr int32_t INP_NO_KEY = 0x10000;   // no key code (a key press)
constexpr int32_t INP_NO_BUTTON = -1;

// Descriptor kinds of the InputTarget the host passes (the browser core's numbering).
enum : intptr_t {
  INP_DESC_WINDOW = 0,   // keys go to the window's focused frame
  INP_DESC_FRAME = 1,
  INP_DESC_ELEMENT = 2,  // an element of the frame named by its document item
  INP_DESC_CONTROL = 3,  // a control of the frame's control list
};

// One input event as the hooks see it.
struct InputRecord {
  int32_t targetKind;        // INP_TARGET_*
  BrowserInstance* browser;
  WindowRecord* window;      // the window of the target
  FrameRecord* frame;        // the frame of the target
  intptr_t control;          // kind 3: the element's document item; kind 4: the control; else 0
  intptr_t targetItem;       // from a DOM event without a control: the target element's item
  intptr_t eventData;        // from a DOM event: its event-data handle; 0 for host events
  int32_t slot;              // INP_SLOT_*
  uint32_t flags;            // INP_RECORD_*
  uint32_t modifiers;        // INP_MOD_*
  int32_t detail;            // click count of a pointer event; 0 for keys
  int32_t keyOrButton;       // keys: engine key code (INP_NO_KEY for a key press); pointer: button
  int32_t charOrX;           // keys: the character (INP_NO_CHAR for none); pointer: x in view pixels
  int32_t y;                 // pointer: y in view pixels
  int32_t wheel;             // pointer: wheel movement; 0 from the host
};

// Hook slots, one per event kind.
enum : int32_t {
  INP_SLOT_KEY_DOWN = 0,
  INP_SLOT_KEY_PRESS = 1,
  INP_SLOT_KEY_UP = 2,
  INP_SLOT_POINTER_DOWN = 3,
  INP_SLOT_POINTER_UP = 4,
  INP_SLOT_POINTER_MOVE = 5,
  INP_SLOT_WHEEL = 6,
  INP_SLOT_CLICK = 7,
  INP_SLOT_DOUBLE_CLICK = 8,
  INP_SLOT_CONTEXT_MENU = 9,
  INP_SLOT_COUNT = 10,
};

struct InputHooks;
// Default test: non-zero delivers the host event to the engine now; 0 runs the hook now instead.
typedef int32_t (*InpTestFn)(InputHooks* hooks, const InputRecord* record);
// Gate: non-zero lets the handler run.
typedef int32_t (*InpGateFn)(InputHooks* hooks, const InputRecord* record);
// Handler: 0 when it consumed the event.
typedef int32_t (*InpHandlerFn)(InputHooks* hooks, const InputRecord* record);

// The hook table of one browser; the application object embeds it.
struct InputHooks {
  BrowserInstance* browser;  // the browser the table is installed in
  uint32_t flags;            // 0; no bits are defined
  std::array<InpTestFn, INP_SLOT_COUNT> tests;
  std::array<InpGateFn, INP_SLOT_COUNT> gates;
  std::array<InpHandlerFn, INP_SLOT_COUNT> handlers;
};

// What input needs of the browser core and the shell above it.
struct InputHostOps {
  // ---- Browser core ----
  // The frame's document item store (its event queue), null when it has none.
  ItemStore* (*itemStore)(FrameRecord* frame);
  WindowRecord* (*frameWindow)(FrameRecord* frame);
  FrameRecord* (*focusedFrame)(WindowRecord* window);
  BrowserInstance* (*windowBrowser)(WindowRecord* window);
  // The browser's layout configuration, where the hook table is published.
  LayoutConfig* (*layoutConfig)(BrowserInstance* browser);
  // The window's focused form control (its ControlRoot's focus state), 0 for none.
  intptr_t (*focusedControl)(WindowRecord* window);
  // ---- Frames and windows for the dispatch and the default actions (block of the input code) ----
  LayoutContext* (*frameLayout)(FrameRecord* frame);
  // The window's press, hover and pointer-feedback frames (INP_WINDOW_*).
  FrameRecord* (*windowFrame)(WindowRecord* window, int32_t which);
  void (*setWindowFrame)(WindowRecord* window, int32_t which, FrameRecord* frame);
  // The frame's point of the last press.
  void (*setPressPoint)(FrameRecord* frame, int32_t x, int32_t y);
  void (*pressPoint)(FrameRecord* frame, int32_t* x, int32_t* y);
  // Moves the frame's focus to a document item (0 removes it) with focus flags; 1 when it moved.
  int32_t (*setFocus)(FrameRecord* frame, intptr_t item, int32_t flags);
  // A preference of the frame's browser or document (INP_PREF_*).
  int32_t (*preference)(FrameRecord* frame, int32_t which);
  // The control of the frame's control list that an element's replaced content names, 0 none; and
  // an input handed to it (coordinates relative to the control): its answer.
  intptr_t (*elementControl)(FrameRecord* frame, ArenaHandle node);
  int32_t (*controlInput)(FrameRecord* frame, intptr_t control, const InputEvent* input);
  // The frame has unloaded; the window closes with the argument.
  void (*markUnloaded)(FrameRecord* frame);
  void (*closeWindow)(WindowRecord* window, intptr_t argument);
  // ---- Shell: control state and the delivery routines (raw values, event data last) ----
  int32_t (*isControlActive)(intptr_t control);
  // Key down, and key press (key code INP_NO_KEY with the character).
  int32_t (*deliverKeyDown)(const InputTarget* target, int32_t key, int32_t character, uint32_t modifiers,
                            intptr_t eventData);
  int32_t (*deliverKeyUp)(const InputTarget* target, int32_t key, int32_t character, uint32_t modifiers,
                          intptr_t eventData);
  int32_t (*deliverPointerDown)(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                                int32_t detail, intptr_t eventData);
  int32_t (*deliverPointerUp)(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                              int32_t detail, intptr_t eventData);
  int32_t (*deliverPointerMove)(const InputTarget* target, int32_t x, int32_t y, uint32_t modifiers,
                                intptr_t eventData);
  int32_t (*deliverClick)(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                          int32_t detail, intptr_t eventData);
  int32_t (*deliverDoubleClick)(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                                intptr_t eventData);
  int32_t (*deliverContextMenu)(const InputTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers,
                                int32_t detail, intptr_t eventData);
};
// The window's frame words.
enum : int32_t { INP_WINDOW_PRESS_FRAME = 0, INP_WINDOW_HOVER_FRAME = 1, INP_WINDOW_FEEDBACK_FRAME = 2 };
// Preferences.
enum : int32_t {
  INP_PREF_INPUT_OPTIONS = 0,     // INP_OPTION_* of input_dispatch.h
  INP_PREF_POINTER_FEEDBACK = 1,  // non-zero: pointer reports are sent
  INP_PREF_DOCUMENT_OPTIONS = 2,  // INP_DOC_ENGINE_CLICKS ...
  INP_PREF_TAP_RADIUS = 3,        // pixels a drag may move and still be a tap
};

// Installs the higher libraries' ops (null: none). The table must outlive its use.
void Inp_SetHostOps(const InputHostOps* ops);
const InputHostOps* Inp_GetHostOps();

// ---- The table ----
// Stores the browser, sets every default test to Inp_DefaultTest, clears gates and handlers and
// publishes the table and Inp_OnDomEvent in the browser's layout configuration. Always 1.
int32_t Inp_InitHooks(InputHooks* hooks, BrowserInstance* browser);
// 1, or 0 (nothing changed) for a slot above 9.
int32_t Inp_SetDefaultTest(InputHooks* hooks, int32_t slot, InpTestFn test);
int32_t Inp_SetHook(InputHooks* hooks, int32_t slot, InpGateFn gate, InpHandlerFn handler);
// Clears the browser's published words.
void Inp_UninstallHooks(InputHooks* hooks);

// Non-zero unless the record was made from a DOM event: host events go to the engine first.
int32_t Inp_DefaultTest(InputHooks* hooks, const InputRecord* record);
// 0 when the document cancelled the event; else non-zero for target kinds below 3.
int32_t Inp_DefaultGate(InputHooks* hooks, const InputRecord* record);

// Fills a record for a target descriptor (null: target kind 0).
void Inp_BuildRecord(InputRecord* record, const InputHooks* hooks, const InputTarget* target);
// 1 when the event counts as consumed (a handler consumed it, or the document cancelled it).
int32_t Inp_RunHook(InputHooks* hooks, InputRecord* record);
// True when the record's window has a focused form control in its active state.
int32_t Inp_IsFocusActive(const InputRecord* record);

// ---- Host entries: the delivery routine's result or Inp_RunHook's ----
int32_t Inp_KeyDown(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers);
int32_t Inp_KeyPress(InputHooks* hooks, const InputTarget* target, int32_t character, uint32_t modifiers);
int32_t Inp_KeyUp(InputHooks* hooks, const InputTarget* target, int32_t key, uint32_t modifiers);
int32_t Inp_PointerDown(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                        uint32_t modifiers, int32_t detail);
int32_t Inp_PointerUp(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                      uint32_t modifiers, int32_t detail);
int32_t Inp_PointerMove(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, uint32_t modifiers);
int32_t Inp_Click(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                  uint32_t modifiers, int32_t detail);
// Detail is always 2.
int32_t Inp_DoubleClick(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                        uint32_t modifiers);
int32_t Inp_ContextMenu(InputHooks* hooks, const InputTarget* target, int32_t x, int32_t y, int32_t button,
                        uint32_t modifiers, int32_t detail);

// ---- DOM events back to records ----
// 1 when the event's kind maps to a hook slot (the record filled), else 0.
int32_t Inp_DomEventToRecord(InputRecord* record, LayoutContext* layout, const DomEvent* event, intptr_t control,
                             intptr_t directControl);
// The browser's input callback: non-zero when the event counts as consumed or cancelled.
int32_t Inp_OnDomEvent(LayoutContext* layout, const DomEvent* event, intptr_t control, intptr_t directControl);
