// The navigation state machine: one per window in navigation mode, turning the arrow keys, Enter and
// the window's navigation timer into pointer actions.
//
// Events (NAV_EV_*) index the columns and states (0-92) the rows of two constant 93 x 19 tables,
// the standard one (table mode 1) and the alternative one (table mode 0), built once from the
// transition rules (Nav_BuildTable). A cell gives the next state (NAV_STAY keeps the current one)
// and the action routine; the action runs after the next state is stored, so an action that forces
// a state has the last word.
// Engine thread only.
#pragma once

#include <cstdint>

#include "paint/nav/nav_state.h"

// Events.
enum : int32_t {
  NAV_EV_ENTER_DOWN = 0,
  // 1-8: Enter up by selection, quick and near (Nav_ClassifyRelease).
  NAV_EV_UP_QUICK_NEAR = 1,
  NAV_EV_UP_QUICK_FAR = 2,
  NAV_EV_UP_SLOW_NEAR = 3,
  NAV_EV_UP_SLOW_FAR = 4,
  NAV_EV_UP_SEL_QUICK_NEAR = 5,
  NAV_EV_UP_SEL_QUICK_FAR = 6,
  NAV_EV_UP_SEL_SLOW_NEAR = 7,
  NAV_EV_UP_SEL_SLOW_FAR = 8,
  NAV_EV_TICK = 9,
  NAV_EV_UP_DOWN = 10,  // Up, Down, Right, Left key down
  NAV_EV_DOWN_DOWN = 11,
  NAV_EV_RIGHT_DOWN = 12,
  NAV_EV_LEFT_DOWN = 13,
  NAV_EV_UP_UP = 14,    // Up, Down, Right, Left key up
  NAV_EV_DOWN_UP = 15,
  NAV_EV_RIGHT_UP = 16,
  NAV_EV_LEFT_UP = 17,
  NAV_EV_RESET = 18,    // never produced: every state goes to 0
  NAV_EVENT_COUNT = 19,
};
constexpr int32_t NAV_STATE_COUNT = 93;
constexpr int32_t NAV_STAY = 93;

// State classes.
enum : int32_t {
  NAV_CLASS_PLAIN = 0,
  NAV_CLASS_RESTING = 1,
  NAV_CLASS_ARMED = 2,
  NAV_CLASS_GRABBING = 3,
  NAV_CLASS_CANCELLED = 4,
};

typedef void (*NavActionFn)(NavState* nav, WindowRecord* window);
struct NavFsmCell {
  int32_t next;        // NAV_STAY: the state does not change
  NavActionFn action;  // null: none
};
struct NavFsmTable {
  NavFsmCell cells[NAV_STATE_COUNT][NAV_EVENT_COUNT];
};

// The table of a table mode (1 standard, 0 alternative); null for another mode.
const NavFsmTable* Nav_GetTable(int32_t tableMode);
// Fills a table from the transition rules.
void Nav_BuildTable(NavFsmTable* table, int32_t standard);
// The class of a state; the click phase (1-3) of a state that has one, else 0; the direction bits.
int32_t Nav_StateClass(int32_t state);
int32_t Nav_StatePhase(int32_t state);
int32_t Nav_StateDirectionBits(int32_t state);

// 0 when navigation took the key, 1 when not. direction 1 key down, 2 key up.
int32_t Nav_HandleKey(NavState* nav, WindowRecord* window, int32_t direction, int32_t key);
int32_t Nav_OnHookKey(NavState* nav, const InputRecord* record);
void Nav_OnTimer(NavState* nav, WindowRecord* window);
// Stores the next state of the window's state under the event (unless it stays) and yields the
// cell's action.
void Nav_NextState(NavState* nav, WindowRecord* window, int32_t event, NavActionFn* action);
int32_t Nav_ClassifyRelease(NavState* nav, WindowRecord* window);
void Nav_GetStateClass(NavState* nav, WindowRecord* window, int32_t* stateClass);
int32_t Nav_GetMachineState(NavState* nav, WindowRecord* window);  // -1 without a record
void Nav_SetDirectionsFromState(NavState* nav, WindowRecord* window);
void Nav_SetStateIdle(NavState* nav, WindowRecord* window);
void Nav_ForceState(NavState* nav, WindowRecord* window, int32_t state);

// Action routines.
void Nav_ActStartMove(NavState* nav, WindowRecord* window);
void Nav_ActRepeatMove(NavState* nav, WindowRecord* window);
void Nav_ActArmHold(NavState* nav, WindowRecord* window);
void Nav_ActStopMove(NavState* nav, WindowRecord* window);
void Nav_ActPressRelease(NavState* nav, WindowRecord* window);
void Nav_ActClick(NavState* nav, WindowRecord* window);
void Nav_ActDoubleClick(NavState* nav, WindowRecord* window);
void Nav_ActTripleClick(NavState* nav, WindowRecord* window);
void Nav_ActClickThenDouble(NavState* nav, WindowRecord* window);
void Nav_ActDoubleClickQuiet(NavState* nav, WindowRecord* window);
void Nav_ActTripleClickQuiet(NavState* nav, WindowRecord* window);
void Nav_ActRest(NavState* nav, WindowRecord* window);
void Nav_ActContextMenu(NavState* nav, WindowRecord* window);
void Nav_ActAwaitSecondPress(NavState* nav, WindowRecord* window);
void Nav_ActGrabPress(NavState* nav, WindowRecord* window);
void Nav_ActGrabRelease(NavState* nav, WindowRecord* window);
void Nav_ActGrabEnd(NavState* nav, WindowRecord* window);
void Nav_ActHoldFired(NavState* nav, WindowRecord* window);
void Nav_ActCancelArmed(NavState* nav, WindowRecord* window);
