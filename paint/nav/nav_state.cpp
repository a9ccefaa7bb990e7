// Navigation set-up: installation and removal, the state and its tunables, the per-window records
// and their fields, the key hooks and the reactions to control activity and framesets.
#include "paint/nav/nav_state.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/zoom.h"
#include "paint/nav/nav_cursor.h"
#include "paint/nav/nav_machine.h"
#include "paint/nav/nav_pointer.h"
#include "paint/painter/text_paint.h"

namespace {


// Attachment keys.
const char kStateKey = 0;
// The keys count by address, not by value: Find and Detach are handed &kStateKey, &kWindowKey and
// so on. Each kind of record therefore needs its own variable, although they all hold 0.
const char kHookSetKey = 0;
const char kMachineHooksKey = 0;
const char kWindowKey = 0;
const char kPointerKey = 0;
const char kMachineKey = 0;

const NavHostOps* Ops() { return Nav_GetHostOps(); }

// The state is a separate heap block and the attachment carries just its address. Detaching this
// record doesn't free the block; Nav_FreeState does that.
struct NavStatePointer {
  NavAttachmentHeader header;
  NavState* state;
};

// Release callback for records that have no hook to put back and no memory to free.
void ReleaseNothing(void* /*record*/) {}

// A missing host table or accessor reads as 0, the same value that the chain code takes as "no
// predecessor".
intptr_t Word(BrowserInstance* browser, int32_t which) {
  return Ops() != nullptr && Ops()->word != nullptr ? Ops()->word(browser, which) : 0;
}
void SetWord(BrowserInstance* browser, int32_t which, intptr_t value) {
  if (Ops() != nullptr && Ops()->setWord != nullptr) Ops()->setWord(browser, which, value);
}
// The two overloads accept just the creation and destruction signatures, so a hook of another type
// fails to compile instead of being cast silently into a word.
intptr_t AsWord(NavWindowCreatedFn f) { return reinterpret_cast<intptr_t>(f); }
intptr_t AsWord(NavWindowDestroyedFn f) { return reinterpret_cast<intptr_t>(f); }


// The answer of a creation link: its predecessor's, or 1 without one.
int32_t ChainCreated(intptr_t saved, BrowserInstance* browser, int32_t list, WindowRecord* window,
                     WindowRecord* opener) {
  if (saved == 0) return 1;
  return reinterpret_cast<NavWindowCreatedFn>(saved)(browser, list, window, opener);
}

// owner is the window for per-window records and null for records of the whole browser. Null as
// the answer means failure, and the callers then undo their work or refuse the window.
void* Attach(BrowserInstance* browser, WindowRecord* owner, const void* record, int32_t size) {
  return Ops() != nullptr && Ops()->attach != nullptr ? Ops()->attach(browser, owner, record, size) : nullptr;
}
void* Find(BrowserInstance* browser, WindowRecord* owner, const void* key) {
  return Ops() != nullptr && Ops()->find != nullptr ? Ops()->find(browser, owner, key) : nullptr;
}
void Detach(BrowserInstance* browser, WindowRecord* owner, const void* key) {
  if (Ops() != nullptr && Ops()->detach != nullptr) Ops()->detach(browser, owner, key);
}

BrowserInstance* BrowserOf(NavState* nav) { return nav != nullptr ? nav->browser : nullptr; }

// ---- Window creation chain (newest first: pointer, machine, window record) ----

int32_t Nav_OnWindowCreatedPointer(BrowserInstance* browser, int32_t list, WindowRecord* window,
                                   WindowRecord* opener) {
  // This link is installed last and so runs first. It attaches the pointer record before calling
  // on, so the record is in place when Nav_OnWindowCreated further down the chain sets the mode,
  // which can reset the pointer.
  NavState* nav = Nav_GetState(browser);
  NavPointerRecord record{};
  record.header = {&kPointerKey, ReleaseNothing};
  record.nodeCursor = -2;
  record.reportCursor = -2;
  if (Attach(browser, window, &record, sizeof(record)) == nullptr) return 0;
  // The saved links live in the state. Without it the chain can't go on, and the window is
  // accepted with the record it has.
  if (nav == nullptr) return 1;
  return ChainCreated(list == 0 ? nav->savedCreated1 : nav->savedCreated2, browser, list, window, opener);
}

void Nav_OnWindowDestroyed(BrowserInstance* browser, int32_t list, WindowRecord* window) {
  NavState* nav = Nav_GetState(browser);
  if (nav == nullptr) return;
  // The window's timer is set to NAV_NEVER before the earlier destruction callback runs.
  if (nav->timer != nullptr) nav->timer(nav, window, NAV_NEVER, nav->timerContext);
  const intptr_t saved = list == 0 ? nav->savedDestroyed1 : nav->savedDestroyed2;
  if (saved != 0) reinterpret_cast<NavWindowDestroyedFn>(saved)(browser, list, window);
}

// Serves as the release callback of the machine hooks and is also called directly by
// Nav_InstallStateHooks when attaching fails. Both creation words go back to what they held
// before.
void Nav_ReleaseMachineHooks(void* payload) {
  auto* hooks = static_cast<NavMachineHooks*>(payload);
  SetWord(hooks->browser, NAV_WORD_WINDOW_CREATED_1, hooks->savedCreated1);
  SetWord(hooks->browser, NAV_WORD_WINDOW_CREATED_2, hooks->savedCreated2);
}

int32_t Nav_MachineWindowCreated(BrowserInstance* browser, int32_t list, WindowRecord* window, WindowRecord* opener) {
  NavMachineRecord record{{&kMachineKey, ReleaseNothing}, 0};
  if (Attach(browser, window, &record, sizeof(record)) == nullptr) return 0;
  auto* hooks = static_cast<NavMachineHooks*>(Find(browser, nullptr, &kMachineHooksKey));
  if (hooks == nullptr) return 1;
  // One function serves both creation words; list tells which one made the call, and the
  // predecessor must come from the same word.
  return ChainCreated(list == 0 ? hooks->savedCreated1 : hooks->savedCreated2, browser, list, window, opener);
}

int32_t Nav_OnWindowCreated(BrowserInstance* browser, int32_t list, WindowRecord* window, WindowRecord* opener) {
  NavWindowRecord record{{&kWindowKey, ReleaseNothing}, 0, 1, 0, 0};
  if (Attach(browser, window, &record, sizeof(record)) == nullptr) return 0;
  NavHookSet* set = Nav_GetHookSet(browser);
  if (opener != nullptr) {
    // The new window takes its opener's mode, without showing the sprite for the switch.
    const int32_t sprite = set != nullptr ? set->spriteOption : 0;
    if (set != nullptr) set->spriteOption = 0;
    Nav_SetWindowMode(browser, window, Nav_GetWindowMode(browser, opener));
    // The hook set is looked up again instead of being kept across the mode switch, which runs the
    // pointer reset and refresh code. The sprite option is put back only if the set is still
    // found.
    set = Nav_GetHookSet(browser);
    if (set != nullptr) set->spriteOption = sprite;
  }
  if (set == nullptr) return 1;
  return ChainCreated(list == 0 ? set->savedCreated1 : set->savedCreated2, browser, list, window, opener);
}

// ---- The hook set ----

void Nav_ReleaseHookSet(void* payload) {
  auto* set = static_cast<NavHookSet*>(payload);
  // The browser is reached through the key hook table, so that table must still exist when the set
  // is released.
  BrowserInstance* browser = set->hooks != nullptr ? set->hooks->browser : nullptr;
  // Undoes Nav_BuildHookSet for the browser words and the active-state hook. Nav_InstallHooks also
  // calls this directly if the set can't be attached, since the words have been replaced by then.
  SetWord(browser, NAV_WORD_HOST_CALL, set->savedHostCall);
  if (Ops() != nullptr && Ops()->registry != nullptr) {
    if (ControlRegistry* registry = Ops()->registry(browser))
      View_SetActiveStateHook(registry, set->savedActiveState, set->savedActiveContext);
  }
  SetWord(browser, NAV_WORD_FRAMESET_BUILT, set->savedFramesetBuilt);
  SetWord(browser, NAV_WORD_FRAMESET_REMOVED, set->savedFramesetRemoved);
  SetWord(browser, NAV_WORD_FRAME_SHOWN_ALONE, set->savedFrameShownAlone);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_1, set->savedCreated1);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_2, set->savedCreated2);
}

void Nav_BuildHookSet(BrowserInstance* browser, InputHooks* hooks, NavHookSet* set) {
  *set = NavHookSet{};
  set->header = {&kHookSetKey, Nav_ReleaseHookSet};
  // Each word is read before it is overwritten; the other way round, the set would save its own
  // hook as the predecessor and the chain would call itself.
  set->savedCreated1 = Word(browser, NAV_WORD_WINDOW_CREATED_1);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_1, AsWord(Nav_OnWindowCreated));
  set->savedCreated2 = Word(browser, NAV_WORD_WINDOW_CREATED_2);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_2, AsWord(Nav_OnWindowCreated));
  set->savedHostCall = Word(browser, NAV_WORD_HOST_CALL);
  SetWord(browser, NAV_WORD_HOST_CALL, reinterpret_cast<intptr_t>(&Nav_UpdatePointerShape));
  // Ops() is used without a test here because Nav_InstallHooks has already refused to go on
  // without a host table.
  if (ControlRegistry* registry = Ops()->registry != nullptr ? Ops()->registry(browser) : nullptr) {
    View_GetActiveStateHook(registry, &set->savedActiveState, &set->savedActiveContext);
    View_SetActiveStateHook(registry, Nav_OnControlActivity, 0);
  }
  set->savedFramesetBuilt = Word(browser, NAV_WORD_FRAMESET_BUILT);
  SetWord(browser, NAV_WORD_FRAMESET_BUILT, reinterpret_cast<intptr_t>(&Nav_OnFramesetBuilt));
  set->savedFramesetRemoved = Word(browser, NAV_WORD_FRAMESET_REMOVED);
  SetWord(browser, NAV_WORD_FRAMESET_REMOVED, reinterpret_cast<intptr_t>(&Nav_OnFramesetRemoved));
  set->savedFrameShownAlone = Word(browser, NAV_WORD_FRAME_SHOWN_ALONE);
  SetWord(browser, NAV_WORD_FRAME_SHOWN_ALONE, reinterpret_cast<intptr_t>(&Nav_OnFrameShownAlone));
  set->hooks = hooks;
  // The key hooks stay in the table after a removal: a second installation on the same table must
  // not chain to them.
  for (int32_t slot = 0; slot < INP_SLOT_COUNT; ++slot) {
    // A slot that already holds one of these hooks is saved as null, since chaining to it would
    // recurse without end. With null, the test and the gate fall back to the Inp defaults and the
    // handler answers 0.
    set->savedTests[slot] = hooks->tests[slot] != &Nav_KeyDefaultTest ? hooks->tests[slot] : nullptr;
    set->savedGates[slot] = hooks->gates[slot] != &Nav_KeyGate ? hooks->gates[slot] : nullptr;
    set->savedHandlers[slot] = hooks->handlers[slot] != &Nav_KeyHandler ? hooks->handlers[slot] : nullptr;
  }
}

int32_t Nav_InstallStateHooks(BrowserInstance* browser) {
  NavMachineHooks hooks{{&kMachineHooksKey, Nav_ReleaseMachineHooks}, browser, 0, 0};
  hooks.savedCreated1 = Word(browser, NAV_WORD_WINDOW_CREATED_1);
  hooks.savedCreated2 = Word(browser, NAV_WORD_WINDOW_CREATED_2);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_1, AsWord(Nav_MachineWindowCreated));
  SetWord(browser, NAV_WORD_WINDOW_CREATED_2, AsWord(Nav_MachineWindowCreated));
  // The words already point at Nav_MachineWindowCreated at this stage, so a failed attach has to
  // restore them by hand.
  if (Attach(browser, nullptr, &hooks, sizeof(hooks)) == nullptr) {
    Nav_ReleaseMachineHooks(&hooks);
    return 0;
  }
  return 1;
}

// Takes the links off in the reverse order of Nav_Init. The state's own words go back first,
// because the release of the machine hooks writes the same creation words and must have the last
// say. Done the other way round, Nav_MachineWindowCreated would be left in the words. The block
// itself is freed by the caller.
void Nav_DestroyState(NavState* nav) {
  BrowserInstance* browser = nav->browser;
  SetWord(browser, NAV_WORD_WINDOW_CREATED_1, nav->savedCreated1);
  SetWord(browser, NAV_WORD_WINDOW_DESTROYED_1, nav->savedDestroyed1);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_2, nav->savedCreated2);
  SetWord(browser, NAV_WORD_WINDOW_DESTROYED_2, nav->savedDestroyed2);
  SetWord(browser, NAV_WORD_CURSOR, nav->savedCursor);
  Detach(browser, nullptr, &kMachineHooksKey);
  Detach(browser, nullptr, &kStateKey);
}

// The state block from the engine heap, initialised; null (nothing left behind) on failure.
NavState* Nav_CreateState(BrowserInstance* browser) {
  auto* nav = static_cast<NavState*>(Mem_Alloc(static_cast<int32_t>(sizeof(NavState))));
  // Nav_Init takes back its own attachment when it fails, so freeing the block is all that remains
  // to be done.
  if (nav != nullptr && Nav_Init(nav, browser) == 0) {
    Mem_Free(nav);
    nav = nullptr;
  }
  return nav;
}

void Nav_FreeState(BrowserInstance* browser) {
  if (NavState* nav = Nav_GetState(browser)) {
    // The state's attachment has to go before the memory does; otherwise Nav_GetState could still
    // hand out the freed block.
    Nav_DestroyState(nav);
    Mem_Free(nav);
  }
}

// The window whose frame a view control shows, and its browser.
WindowRecord* WindowOfView(CtlHandle view, BrowserInstance** browser) {
  *browser = nullptr;
  if (Ops() == nullptr || view == nullptr) return nullptr;
  FrameRecord* frame = View_GetShownFrame(view);
  // The steps are view, frame, window, browser, and each may be missing. A window that is found
  // doesn't promise a browser, which stays null if the host has no windowBrowser callback.
  WindowRecord* window = frame != nullptr && Ops()->frameWindow != nullptr ? Ops()->frameWindow(frame) : nullptr;
  if (window != nullptr && Ops()->windowBrowser != nullptr) *browser = Ops()->windowBrowser(window);
  return window;
}



// Resets the pointer, with the sprite off for the duration when asked.
void ResetQuietly(BrowserInstance* browser, WindowRecord* window, bool spriteOff) {
  // The option is saved here and put back after the reset, on a freshly looked-up set. Without
  // spriteOff this is a plain Nav_ResetPointer.
  NavHookSet* set = Nav_GetHookSet(browser);
  const int32_t sprite = set != nullptr ? set->spriteOption : 0;
  if (spriteOff && set != nullptr) set->spriteOption = 0;
  Nav_ResetPointer(Nav_GetState(browser), window);
  set = Nav_GetHookSet(browser);
  if (spriteOff && set != nullptr) set->spriteOption = sprite;
}

intptr_t RunSaved(intptr_t saved, BrowserInstance* browser, FrameRecord* frame, intptr_t argument) {
  return saved != 0 ? reinterpret_cast<NavFramesetFn>(saved)(browser, frame, argument) : 0;
}

// Everything from NAV_KEY_LEFT to NAV_KEY_DOWN counts as a navigation key, so those codes must
// form one run with nothing else in between.
bool IsNavKey(int32_t key) { return key == NAV_KEY_ENTER || (key >= NAV_KEY_LEFT && key <= NAV_KEY_DOWN); }

}  // namespace

// ---- Installation ----

int32_t Nav_InstallHooks(BrowserInstance* browser, InputHooks* hooks) {
  if (Ops() == nullptr || browser == nullptr || hooks == nullptr) return 0;
  NavHookSet set;
  Nav_BuildHookSet(browser, hooks, &set);
  if (Attach(browser, nullptr, &set, sizeof(set)) == nullptr) {
    Nav_ReleaseHookSet(&set);
    return 0;
  }
  NavState* nav = Nav_CreateState(browser);
  if (nav == nullptr) {
    Detach(browser, nullptr, &kHookSetKey);
    return 0;
  }
  // The old slot contents were saved by Nav_BuildHookSet above, which must therefore run before
  // these calls. Key press gets a default test but no gate or handler of its own.
  Inp_SetDefaultTest(hooks, INP_SLOT_KEY_DOWN, Nav_KeyDefaultTest);
  Inp_SetDefaultTest(hooks, INP_SLOT_KEY_UP, Nav_KeyDefaultTest);
  Inp_SetDefaultTest(hooks, INP_SLOT_KEY_PRESS, Nav_KeyDefaultTest);
  Inp_SetHook(hooks, INP_SLOT_KEY_DOWN, Nav_KeyGate, Nav_KeyHandler);
  Inp_SetHook(hooks, INP_SLOT_KEY_UP, Nav_KeyGate, Nav_KeyHandler);
  // These fields are filled in after Nav_CreateState because Nav_Init clears the whole block. The
  // timer stays null until Nav_SetTimerHook supplies one.
  nav->inputHooks = hooks;
  nav->pointerChanged = Nav_OnPointerChanged;
  nav->frameRect = Nav_FrameRectHook;
  nav->frameFilter = Nav_FrameShownHook;
  return 1;
}

int32_t Nav_Init(NavState* nav, BrowserInstance* browser) {
  *nav = NavState{};
  nav->browser = browser;
  NavTunables& t = nav->tunables;
  t.tableMode = 1;
  t.doublePressWindow = 500;
  t.restDelay = 1000;
  t.holdDelay = 800;
  t.pressSlop = 10;
  t.edgeDivisor = 5;
  t.repeatStartDelay = 50;
  t.firstRepeatDelay = 80;
  t.repeatInterval = 60;
  const int32_t search[6] = {15, 20, 2, 20, 10, 10};
  const int32_t onTarget[6] = {20, 25, 2, 60, 15, 15};
  for (int32_t i = 0; i < 6; ++i) {
    t.search[i] = search[i];
    t.searchOnTarget[i] = onTarget[i];
  }
  t.tallTargetHeight = 60;
  t.tallTargetOffset = 10;
  t.undirectedHalfSize = 100;
  t.frameMode = 0;
  // Must come after repeatInterval is set, since the largest step is derived from it. Level 5 with
  // 240 and 100 gives d = 24000 / 16 = 1500 and s = 12 * 25 / 2 = 150, so the speeds are 150, 300,
  // 900 and 1500, and maxStep is 2 * (60 * 1500 / 1000) = 180.
  Nav_DeriveSpeeds(&t, 5, 240, 100);
  NavStatePointer pointer{{&kStateKey, ReleaseNothing}, nav};
  if (Attach(browser, nullptr, &pointer, sizeof(pointer)) == nullptr) return 0;
  // The machine link goes in before the words are read below, so savedCreated1 and savedCreated2
  // hold Nav_MachineWindowCreated and the pointer link becomes the head of the chain.
  if (Nav_InstallStateHooks(browser) == 0) {
    Detach(browser, nullptr, &kStateKey);
    return 0;
  }
  nav->savedCreated1 = Word(browser, NAV_WORD_WINDOW_CREATED_1);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_1, AsWord(Nav_OnWindowCreatedPointer));
  nav->savedDestroyed1 = Word(browser, NAV_WORD_WINDOW_DESTROYED_1);
  SetWord(browser, NAV_WORD_WINDOW_DESTROYED_1, AsWord(Nav_OnWindowDestroyed));
  nav->savedCreated2 = Word(browser, NAV_WORD_WINDOW_CREATED_2);
  SetWord(browser, NAV_WORD_WINDOW_CREATED_2, AsWord(Nav_OnWindowCreatedPointer));
  nav->savedDestroyed2 = Word(browser, NAV_WORD_WINDOW_DESTROYED_2);
  SetWord(browser, NAV_WORD_WINDOW_DESTROYED_2, AsWord(Nav_OnWindowDestroyed));
  // The cursor word follows the same pattern as the window words: save, replace, and let
  // Nav_DestroyState put it back.
  nav->savedCursor = Word(browser, NAV_WORD_CURSOR);
  SetWord(browser, NAV_WORD_CURSOR, reinterpret_cast<intptr_t>(&Nav_CursorForNode));
  return 1;
}

void Nav_Uninstall(BrowserInstance* browser) {
  if (Ops() == nullptr || browser == nullptr) return;
  // The state goes before the hook set because its links were laid over the set's. Reversed,
  // restoring the state's words would bring back Nav_OnWindowCreated after its set had gone.
  Nav_FreeState(browser);
  Detach(browser, nullptr, &kHookSetKey);
}

// Null before installation, after removal or without a host table, so callers have to be ready for
// that.
NavState* Nav_GetState(BrowserInstance* browser) {
  auto* pointer = static_cast<NavStatePointer*>(Find(browser, nullptr, &kStateKey));
  return pointer != nullptr ? pointer->state : nullptr;
}

NavHookSet* Nav_GetHookSet(BrowserInstance* browser) {
  return static_cast<NavHookSet*>(Find(browser, nullptr, &kHookSetKey));
}

// Integer arithmetic throughout: a * b and repeatInterval * d must fit in 32 bits. A later change
// of repeatInterval doesn't reach maxStep until this runs again.
void Nav_DeriveSpeeds(NavTunables* tunables, int32_t level, int32_t a, int32_t b) {
  const int32_t d = a * b / 16;
  int32_t s;
  // The pieces meet without a drop: levels 0 and 1 give 100, 5 gives 150, 6 gives 153, 20 gives
  // 200 and 21 gives 210.
  if (level <= 0)
    s = 100;
  else if (level <= 5)
    s = (level + 7) * 25 / 2;
  else if (level <= 20)
    s = (level + 40) * 10 / 3;
  else
    s = 10 * level;
  tunables->speedLevel = level;
  tunables->speedSteps[0] = s;
  tunables->speedSteps[1] = 2 * s;
  // The third speed is three quarters of the gap between the second speed and d. If that gap is
  // zero or negative, d itself is used, so the speed can't turn negative.
  tunables->speedSteps[2] = d - 2 * s > 0 ? 3 * (d - 2 * s) / 4 : d;
  tunables->speedSteps[3] = d;
  tunables->stepEnds[0] = 600;
  tunables->stepEnds[1] = 1500;
  tunables->stepEnds[2] = 2000;
  // The last step has no end, so the speed d lasts as long as the key is held.
  tunables->stepEnds[3] = NAV_NEVER;
  tunables->maxStep = 2 * (tunables->repeatInterval * d / 1000);
}

// ---- Options ----

void Nav_SetSpriteOption(BrowserInstance* browser, int32_t on) {
  if (NavHookSet* set = Nav_GetHookSet(browser)) set->spriteOption = on;
}

// Reads the same field that window creation and ResetQuietly set to 0 for a moment, so a call made
// during one of those sees 0.
int32_t Nav_GetOption41(BrowserInstance* browser) {
  NavHookSet* set = Nav_GetHookSet(browser);
  return set != nullptr ? set->spriteOption : 0;
}

void Nav_SetPointerHook(BrowserInstance* browser, NavPointerFn hook) {
  if (NavHookSet* set = Nav_GetHookSet(browser)) set->pointerHook = hook;
}

void Nav_SwapColourHook(BrowserInstance* browser, int32_t restore) {
  NavHookSet* set = Nav_GetHookSet(browser);
  if (set == nullptr) return;
  const intptr_t contrast = reinterpret_cast<intptr_t>(&Nav_ContrastColourHook);
  if (restore == 0) {
    // Several windows may navigate at once: the callback is saved once.
    if (Word(browser, NAV_WORD_COLOUR) == contrast) return;
    set->savedColour = Word(browser, NAV_WORD_COLOUR);
    SetWord(browser, NAV_WORD_COLOUR, contrast);
  } else {
    // If the word no longer holds the contrast hook, someone else has replaced it, and their
    // callback is left in place.
    if (Word(browser, NAV_WORD_COLOUR) != contrast) return;
    SetWord(browser, NAV_WORD_COLOUR, set->savedColour);
    set->savedColour = 0;
  }
}

// Both outputs are optional. The signature has to match what the host calls through the colour
// word, since Nav_SwapColourHook stores this function there as a plain integer.
void Nav_ContrastColourHook(intptr_t context, intptr_t record, uint32_t* colour, uint32_t* background) {
  // The record handle carries the colour word; the context is the layout asking.
  if (colour != nullptr)
    *colour = Paint_ContrastColour(reinterpret_cast<LayoutContext*>(context), static_cast<uint32_t>(record), 0);
  if (background != nullptr) *background = 0;
}

// ---- Per-window records ----

NavWindowRecord* Nav_FindWindowRecord(BrowserInstance* browser, WindowRecord* window) {
  return window != nullptr ? static_cast<NavWindowRecord*>(Find(browser, window, &kWindowKey)) : nullptr;
}
NavPointerRecord* Nav_FindPointerRecord(BrowserInstance* browser, WindowRecord* window) {
  return window != nullptr ? static_cast<NavPointerRecord*>(Find(browser, window, &kPointerKey)) : nullptr;
}
NavMachineRecord* Nav_FindMachineRecord(BrowserInstance* browser, WindowRecord* window) {
  return window != nullptr ? static_cast<NavMachineRecord*>(Find(browser, window, &kMachineKey)) : nullptr;
}

void Nav_SetWindowMode(BrowserInstance* browser, WindowRecord* window, int32_t mode) {
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  if (record == nullptr) return;
  // The mode is stored before the reset and the refresh, so code they call reads the new value.
  // Only a switch to mode 0 resets the pointer.
  record->mode = mode;
  if (mode == 0) Nav_ResetPointer(Nav_GetState(browser), window);
  Nav_RefreshPointer(browser, window);
}

// A window without a record reads as mode 0, which makes the key hooks pass its keys on to the
// earlier hooks.
int32_t Nav_GetWindowMode(BrowserInstance* browser, WindowRecord* window) {
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  return record != nullptr ? record->mode : 0;
}

int32_t Nav_IsWindowActive(BrowserInstance* browser, WindowRecord* window) {
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  return record != nullptr ? record->active : 0;
}

// Active is separate from the mode: a window keeps its mode while a control or a frameset makes it
// inactive, and Nav_KeyHandler asks for both.
void Nav_SetWindowActive(BrowserInstance* browser, WindowRecord* window, int32_t active) {
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  if (record == nullptr) return;
  record->active = active;
  Nav_RefreshPointer(browser, window);
}

int32_t Nav_GetDocumentCursor(BrowserInstance* browser, WindowRecord* window) {
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  return record != nullptr ? record->documentCursor : 0;
}

void Nav_SetDocumentCursor(BrowserInstance* browser, WindowRecord* window, int32_t cursor) {
  if (NavWindowRecord* record = Nav_FindWindowRecord(browser, window)) record->documentCursor = cursor;
}

int32_t Nav_GetReportedCursor(BrowserInstance* browser, WindowRecord* window) {
  NavWindowRecord* record = Nav_FindWindowRecord(browser, window);
  return record != nullptr ? record->reportedCursor : 0;
}

// Stores the position and nothing more: no clamping, no scrolling and no report. x and y are
// unzoomed window pixels.
void Nav_SetPointerPosition(NavState* nav, WindowRecord* window, int32_t x, int32_t y) {
  if (NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window)) {
    p->x = x;
    p->y = y;
  }
}

// Without a pointer record the answer is 0, which the scrolling code takes as "no key held" and so
// leaves the frames alone.
int32_t Nav_GetDirections(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window);
  return p != nullptr ? p->directions : 0;
}

void Nav_SetDirectionBits(NavState* nav, WindowRecord* window, int32_t bits) {
  if (NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window)) p->directions = bits;
}

int32_t Nav_IsRepeating(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window);
  return p != nullptr ? p->repeating : 0;
}

void Nav_SetRepeating(NavState* nav, WindowRecord* window, int32_t repeating) {
  if (NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window)) p->repeating = repeating;
}

// 0 here may mean that the record is missing; a new record starts with -2.
int32_t Nav_GetNodeCursor(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window);
  return p != nullptr ? p->nodeCursor : 0;
}

void Nav_SetNodeCursor(NavState* nav, WindowRecord* window, int32_t cursor) {
  if (NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window)) p->nodeCursor = cursor;
}

void Nav_MarkKeyDown(NavState* nav, WindowRecord* window) {
  if (NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window)) p->keyDownTick = Port_GetTicks();
}

void Nav_MarkKeyUp(NavState* nav, WindowRecord* window) {
  if (NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window))
    p->lastStepTick = static_cast<int32_t>(Port_GetTicks() - p->keyDownTick);
}

void Nav_PlacePointerAtPen(BrowserInstance* browser, WindowRecord* window, int32_t x, int32_t y) {
  if (Ops() == nullptr || window == nullptr) return;
  // The point arrives in zoomed view coordinates, while the pointer record holds unzoomed ones, so
  // it is converted before it is stored.
  View_UnzoomPointByHandle(Nav_HostRootHandle(window), &x, &y);
  Nav_SetPointerPosition(Nav_GetState(browser), window, x, y);
}

// ---- State hooks ----

void Nav_SetInputHooks(NavState* nav, InputHooks* hooks) {
  if (nav != nullptr) nav->inputHooks = hooks;
}
void Nav_SetMoveHook(NavState* nav, NavPointerChangedFn hook) {
  if (nav != nullptr) nav->pointerChanged = hook;
}
void Nav_SetTimerHook(NavState* nav, NavTimerFn hook, void* context) {
  if (nav == nullptr) return;
  nav->timer = hook;
  // Removing the hook drops the context too, so no stale context is kept beside a null timer.
  nav->timerContext = hook != nullptr ? context : nullptr;
}
void Nav_SetFrameRectHook(NavState* nav, NavFrameRectFn hook) {
  if (nav != nullptr) nav->frameRect = hook;
}
void Nav_SetFrameFilterHook(NavState* nav, NavFrameFilterFn hook) {
  if (nav != nullptr) nav->frameFilter = hook;
}

// Does nothing until a timer hook has been set, so callers needn't test for one.
void Nav_ArmTimer(NavState* nav, WindowRecord* window, int32_t delay) {
  if (nav != nullptr && nav->timer != nullptr) nav->timer(nav, window, delay, nav->timerContext);
}

int32_t Nav_GetViewZoom(WindowRecord* window) { return View_GetZoom(Nav_HostRootHandle(window)); }

int32_t Nav_GetZoomUnit() { return View_GetZoomUnit(); }

void Nav_FrameRectHook(NavState* /*nav*/, FrameRecord* frame, Rect* out) {
  // A frame with a control gives that control's content rectangle. Without one, the client size is
  // used with the origin at 0, 0, and the size is 0 by 0 if the host can't tell it.
  CtlHandle control = Ops() != nullptr && Ops()->frameControl != nullptr ? Ops()->frameControl(frame) : nullptr;
  if (control != nullptr) {
    Ctl_GetContentRect(control, out);
    return;
  }
  int32_t w = 0, h = 0;
  if (Ops() != nullptr && Ops()->clientSize != nullptr) Ops()->clientSize(frame, &w, &h);
  *out = Rect{0, 0, w, h};
}

int32_t Nav_FrameShownHook(NavState* /*nav*/, FrameRecord* frame, intptr_t /*reserved*/) {
  CtlHandle control = Ops() != nullptr && Ops()->frameControl != nullptr ? Ops()->frameControl(frame) : nullptr;
  // A frame that has no control counts as shown, so it isn't filtered out for lack of one.
  return control != nullptr ? Ctl_IsShown(control) : 1;
}

// ---- Key hooks ----

int32_t Nav_KeyDefaultTest(InputHooks* hooks, const InputRecord* record) {
  BrowserInstance* browser = hooks != nullptr ? hooks->browser : nullptr;
  if (record != nullptr && Nav_GetWindowMode(browser, record->window) != 0) {
    // For a window with a mode set, the answer is 0 at once for the navigation keys and the
    // earlier test isn't asked. Enter also arrives as a key press with character 13 or 10, hence
    // the second case. The active flag plays no part here; Nav_KeyHandler tests it.
    if ((record->slot == INP_SLOT_KEY_DOWN || record->slot == INP_SLOT_KEY_UP) && IsNavKey(record->keyOrButton))
      return 0;
    if (record->slot == INP_SLOT_KEY_PRESS && (record->charOrX == 13 || record->charOrX == 10)) return 0;
  }
  NavHookSet* set = Nav_GetHookSet(browser);
  // A null record is treated as slot 0, and the range check keeps the slot from reading outside
  // the saved table.
  const int32_t slot = record != nullptr ? record->slot : 0;
  InpTestFn previous = set != nullptr && slot >= 0 && slot < INP_SLOT_COUNT ? set->savedTests[slot] : nullptr;
  return previous != nullptr ? previous(hooks, record) : Inp_DefaultTest(hooks, record);
}

// Adds no condition of its own. It fills the gate place that Inp_SetHook takes along with the
// handler, and passes the question to the gate that was there before or to Inp_DefaultGate.
int32_t Nav_KeyGate(InputHooks* hooks, const InputRecord* record) {
  NavHookSet* set = Nav_GetHookSet(hooks != nullptr ? hooks->browser : nullptr);
  const int32_t slot = record != nullptr ? record->slot : 0;
  InpGateFn previous = set != nullptr && slot >= 0 && slot < INP_SLOT_COUNT ? set->savedGates[slot] : nullptr;
  return previous != nullptr ? previous(hooks, record) : Inp_DefaultGate(hooks, record);
}

int32_t Nav_KeyHandler(InputHooks* hooks, const InputRecord* record) {
  BrowserInstance* browser = hooks != nullptr ? hooks->browser : nullptr;
  if (record != nullptr && Nav_GetWindowMode(browser, record->window) != 0 &&
      Nav_IsWindowActive(browser, record->window) != 0) {
    // An answer of 0 from Nav_OnHookKey ends the handling here; any other value lets the key go on
    // to the earlier handler.
    if (Nav_OnHookKey(Nav_GetState(browser), record) == 0) return 0;
  }
  NavHookSet* set = Nav_GetHookSet(browser);
  const int32_t slot = record != nullptr ? record->slot : 0;
  InpHandlerFn previous = set != nullptr && slot >= 0 && slot < INP_SLOT_COUNT ? set->savedHandlers[slot] : nullptr;
  return previous != nullptr ? previous(hooks, record) : 0;
}

// ---- Reactions ----

void Nav_OnControlActivity(CtlHandle view, CtlHandle control, intptr_t /*context*/) {
  BrowserInstance* browser = nullptr;
  WindowRecord* window = WindowOfView(view, &browser);
  NavHookSet* set = Nav_GetHookSet(browser);
  // The earlier hook runs before the window test, so it also hears about views for which no window
  // is found.
  if (set != nullptr && set->savedActiveState != nullptr) set->savedActiveState(view, control, set->savedActiveContext);
  if (window == nullptr) return;
  // Ops() needs no null test at this point: WindowOfView answers a window only when the host table
  // exists.
  const bool active = control != nullptr && Ops()->isControlActive != nullptr && Ops()->isControlActive(control) != 0;
  // An active control takes the keys away from the pointer, so the pointer is reset and the window
  // made inactive. A null or inactive control makes the window active again.
  if (active) {
    Nav_ResetPointer(Nav_GetState(browser), window);
    Nav_SetWindowActive(browser, window, 0);
  } else {
    Nav_SetWindowActive(browser, window, 1);
  }
}

intptr_t Nav_OnFramesetBuilt(BrowserInstance* browser, FrameRecord* frame, intptr_t argument) {
  WindowRecord* window = Nav_HostFrameWindow(frame);
  NavState* nav = Nav_GetState(browser);
  // Only a frameset built in the window's top frame counts; one in an inner frame goes straight to
  // the saved callback.
  if (window != nullptr && nav != nullptr && frame == Nav_HostTopFrame(window)) {
    // With frameMode 0 the window stops navigating while the frameset is there. In the other modes
    // it keeps its active flag, and the pointer is reset with the sprite off.
    if (nav->tunables.frameMode == 0) {
      Nav_SetWindowActive(browser, window, 0);
      Nav_ResetPointer(nav, window);
    } else {
      ResetQuietly(browser, window, true);
    }
  }
  NavHookSet* set = Nav_GetHookSet(browser);
  return RunSaved(set != nullptr ? set->savedFramesetBuilt : 0, browser, frame, argument);
}

intptr_t Nav_OnFramesetRemoved(BrowserInstance* browser, FrameRecord* frame, intptr_t argument) {
  WindowRecord* window = Nav_HostFrameWindow(frame);
  // Restores the active flag that Nav_OnFramesetBuilt clears in frameMode 0. In the other modes
  // the same call still refreshes the pointer.
  if (window != nullptr && frame == Nav_HostTopFrame(window)) Nav_SetWindowActive(browser, window, 1);
  NavHookSet* set = Nav_GetHookSet(browser);
  return RunSaved(set != nullptr ? set->savedFramesetRemoved : 0, browser, frame, argument);
}

intptr_t Nav_OnFrameShownAlone(BrowserInstance* browser, FrameRecord* frame, intptr_t showing) {
  WindowRecord* window = Nav_HostFrameWindow(frame);
  if (window != nullptr) {
    FrameRecord* top = Nav_HostTopFrame(window);
    // Showing one frame alone makes the window active. On the way back it becomes inactive only if
    // the top frame carries flag 0x4000000; otherwise its state is left as it is.
    if (showing != 0) {
      Nav_SetWindowActive(browser, window, 1);
    } else if (top != nullptr && Ops()->frameFlags != nullptr && (Ops()->frameFlags(top) & 0x4000000u) != 0) {
      Nav_ResetPointer(Nav_GetState(browser), window);
      Nav_SetWindowActive(browser, window, 0);
    }
  }
  NavHookSet* set = Nav_GetHookSet(browser);
  // The earlier callback runs in each case, even without a window, and its answer is passed back;
  // without one the answer is 0.
  return RunSaved(set != nullptr ? set->savedFrameShownAlone : 0, browser, frame, showing);
}
