// The navigation state machine: the transition tables built from their rules, key and tick events,
// the release classification and the action routines.
#include "paint/nav/nav_machine.h"

#include "foundation/port/port_ticks.h"
#include "paint/nav/nav_cursor.h"
#include "paint/nav/nav_pointer.h"

namespace {

// State families.
constexpr int32_t kHeld = 25;         // 25-27: Enter held, phase 1-3
constexpr int32_t kClicked = 28;      // 28-30: after a click, double, triple
constexpr int32_t kRestHeld = 31;     // 31-33
// 34-36 are again one family with phases 1-3, entered by releasing Enter from 31-33; a tick there
// opens the context menu.
constexpr int32_t kAwaitSecond = 34;
constexpr int32_t kRestDouble = 35;
constexpr int32_t kRestTriple = 36;
constexpr int32_t kResting = 37;
constexpr int32_t kMenu = 38;
// Each group has nine states: the base stands still and base + 1 to base + 8 move in that
// direction. 39 is the hold just fired, 66 armed with Enter up, 48 Enter down again, 75 grabbing
// with Enter up, 57 Enter down to end the grab, and 84 cancelled until Enter is released.
constexpr int32_t kGrabBases[6] = {39, 48, 57, 66, 75, 84};

// Direction numbers of the states (1 up, 2 down, 3 right, 4 left, 5 up-right, 6 up-left,
// 7 down-right, 8 down-left) and their bits.
constexpr int32_t kDirectionBits[9] = {0, 1, 2, 8, 4, 9, 5, 10, 6};

// Answers 0 for no bits and for pairs that are no direction, such as up with down (3).
int32_t DirectionOfBits(int32_t bits) {
  for (int32_t d = 1; d <= 8; ++d)
    if (kDirectionBits[d] == bits) return d;
  return 0;
}

// The grab base of a state of a grab group, or 0.
int32_t GrabBase(int32_t state) {
  for (int32_t base : kGrabBases)
    if (state >= base && state <= base + 8) return base;
  return 0;
}

// The direction of a moving state (1-24 or a grab group's 1-8), else 0.
int32_t MovingDirection(int32_t state) {
  // Three phases per direction: state 8 is direction 3 (right) in phase 2.
  if (state >= 1 && state <= 24) return (state - 1) / 3 + 1;
  const int32_t base = GrabBase(state);
  return base != 0 ? state - base : 0;
}

// Changes the direction and keeps the grab group or click phase of sameAs: state 8 turned to
// up-right (5) is 3 * 4 + 2 = 14. Grab groups are tested first because their states have phase 0,
// which would spoil the sum.
int32_t MovingState(int32_t sameAs, int32_t direction) {
  const int32_t base = GrabBase(sameAs);
  if (base != 0) return base + direction;
  return 3 * (direction - 1) + Nav_StatePhase(sameAs);
}

// Arrow events: the bit of the arrow and whether the event is a press.
int32_t ArrowBit(int32_t event) {
  // Relies on the presses and then the releases being numbered in the order up, down, right, left,
  // so both events of an arrow leave the same remainder.
  switch ((event - NAV_EV_UP_DOWN) % 4) {
    case 0: return NAV_DIR_BIT_UP;
    case 1: return NAV_DIR_BIT_DOWN;
    case 2: return NAV_DIR_BIT_RIGHT;
    default: return NAV_DIR_BIT_LEFT;
  }
}
int32_t Opposite(int32_t bit) {
  switch (bit) {
    case NAV_DIR_BIT_UP: return NAV_DIR_BIT_DOWN;
    case NAV_DIR_BIT_DOWN: return NAV_DIR_BIT_UP;
    case NAV_DIR_BIT_LEFT: return NAV_DIR_BIT_RIGHT;
    default: return NAV_DIR_BIT_LEFT;
  }
}
// The single direction number of an arrow: Up 1, Down 2, Right 3, Left 4.
int32_t ArrowDirection(int32_t event) { return (event - NAV_EV_UP_DOWN) % 4 + 1; }

NavFsmCell Cell(int32_t next, NavActionFn action) { return NavFsmCell{next, action}; }
// A null action also leaves the timer alone: Nav_HandleKey and Nav_OnTimer disarm it only when
// there is an action to run. An ignored key therefore does not interrupt a running hold or repeat.
const NavFsmCell kStay = {NAV_STAY, nullptr};

bool IsRelease(int32_t event) { return event >= NAV_EV_UP_QUICK_NEAR && event <= NAV_EV_UP_SEL_SLOW_FAR; }
bool IsQuickNear(int32_t event) { return event == NAV_EV_UP_QUICK_NEAR || event == NAV_EV_UP_SEL_QUICK_NEAR; }
bool IsSlowNear(int32_t event) { return event == NAV_EV_UP_SLOW_NEAR || event == NAV_EV_UP_SEL_SLOW_NEAR; }

// Release rule R of the moving and Enter-held states, by click phase.
NavFsmCell ReleaseRule(int32_t phase, int32_t event) {
  // Phase 2 means a double click came before, so another quick release makes a triple. From phase
  // 3 it starts over as a double.
  if (IsQuickNear(event)) return phase == 2 ? Cell(30, Nav_ActTripleClick) : Cell(29, Nav_ActDoubleClick);
  if (IsSlowNear(event)) return Cell(28, Nav_ActClick);
  // Far releases, quick ones included, send a plain press and release instead of a click.
  return Cell(28, Nav_ActPressRelease);
}

// Enter and ticks of a grab base.
NavFsmCell GrabBaseCell(int32_t base, int32_t event, bool standard) {
  const bool down = event == NAV_EV_ENTER_DOWN;
  const bool tick = event == NAV_EV_TICK;
  switch (base) {
    case 39:
      return IsRelease(event) ? Cell(66, nullptr) : kStay;
    case 48:
      // The press is sent when Enter comes up, not when it goes down, because holding it until the
      // tick cancels the grab instead.
      if (IsRelease(event)) return Cell(75, Nav_ActGrabPress);
      return tick ? Cell(84, Nav_ActCancelArmed) : kStay;
    case 57:
      if (!IsRelease(event)) return kStay;
      // The standard table returns to armed after a release without a selection, ready for another
      // grab. Releases with a selection are numbered above NAV_EV_UP_SLOW_FAR and end the grab, as
      // every release does in the alternative table.
      if (standard && event <= NAV_EV_UP_SLOW_FAR) return Cell(66, Nav_ActGrabRelease);
      return Cell(28, Nav_ActGrabEnd);
    case 66:
      return down ? Cell(48, Nav_ActArmHold) : kStay;
    case 75:
      return down ? Cell(57, nullptr) : kStay;
    default:  // 84
      // Waits for Enter to come up, so the release that follows a cancelled hold does not count as
      // a click.
      return IsRelease(event) ? Cell(0, Nav_ActStopMove) : kStay;
  }
}

// Enter and ticks of the single states.
NavFsmCell SingleStateCell(int32_t state, int32_t event) {
  const bool down = event == NAV_EV_ENTER_DOWN;
  const bool tick = event == NAV_EV_TICK;
  const int32_t phase = Nav_StatePhase(state);
  if (state == 0) {
    if (down) return Cell(kHeld, Nav_ActArmHold);
    return tick ? Cell(kResting, Nav_ActRest) : Cell(0, Nav_ActStopMove);
  }
  if (state >= kHeld && state <= kHeld + 2) {
    if (down) return kStay;
    return tick ? Cell(39, Nav_ActHoldFired) : ReleaseRule(phase, event);
  }
  if (state >= kClicked && state <= kClicked + 2) {
    // The phase carries over into the held state, which lets clicks add up: 29, after a double
    // click, goes to 26, and a quick release there is a triple.
    if (down) return Cell(kHeld + phase - 1, Nav_ActArmHold);
    return tick ? Cell(kResting, Nav_ActRest) : kStay;
  }
  if (state >= kRestHeld && state <= kRestHeld + 2) {
    if (down) return kStay;
    if (tick) return Cell(39, Nav_ActHoldFired);
    if (IsQuickNear(event)) {
      // The first slow release from rest went to 34 without clicking, in case a second press
      // followed. That second press comes back to 31, so its quick release has to send the missing
      // single click before the double.
      if (state == 31) return Cell(kRestDouble, Nav_ActClickThenDouble);
      if (state == 32) return Cell(kRestTriple, Nav_ActTripleClickQuiet);
      return Cell(kRestDouble, Nav_ActDoubleClickQuiet);
    }
    if (IsSlowNear(event)) return Cell(kAwaitSecond, Nav_ActAwaitSecondPress);
    return kStay;
  }
  if (state >= kAwaitSecond && state <= kRestTriple) {
    if (down) return Cell(kRestHeld + phase - 1, Nav_ActArmHold);
    return tick ? Cell(kMenu, Nav_ActContextMenu) : kStay;
  }
  if (state == kResting) return down ? Cell(kRestHeld, Nav_ActArmHold) : kStay;
  // kMenu
  if (down) return Cell(kHeld, Nav_ActArmHold);
  return tick ? kStay : Cell(0, Nav_ActStopMove);
}

NavFsmCell ArrowCell(int32_t state, int32_t event) {
  // Enough to tell a press, since BuildCell passes nothing below NAV_EV_UP_DOWN.
  const bool press = event <= NAV_EV_LEFT_DOWN;
  const int32_t bit = ArrowBit(event);
  const int32_t d = MovingDirection(state);
  if (d != 0) {
    const int32_t bits = kDirectionBits[d];
    if (press) {
      // The arrow is already part of the direction, as with a key's automatic repeat, so the
      // movement is not restarted.
      if ((bits & bit) != 0) return kStay;
      // The new arrow replaces its opposite, so up and down, or left and right, are never set
      // together. Moving up-left (bits 5) with Right pressed gives (5 & ~4) | 8 = 9, up-right.
      return Cell(MovingState(state, DirectionOfBits((bits & ~Opposite(bit)) | bit)), Nav_ActStartMove);
    }
    // An arrow that its opposite replaced is no longer in the direction, so its later release
    // changes nothing.
    if ((bits & bit) == 0) return kStay;
    const int32_t rest = bits & ~bit;
    // Letting go of one arrow of a diagonal goes on in the other's direction: up-right without
    // Right is up.
    if (rest != 0) return Cell(MovingState(state, DirectionOfBits(rest)), Nav_ActStartMove);
    const int32_t base = GrabBase(state);
    // With the last arrow up, a grab goes back to its standing state, while an ordinary move ends
    // in 0 and loses its click phase.
    return Cell(base != 0 ? base : 0, Nav_ActStopMove);
  }
  if (state == kMenu) return kStay;
  const int32_t base = GrabBase(state);
  if (press) {
    if (base != 0) return Cell(base + ArrowDirection(event), Nav_ActStartMove);
    // The phase survives the start of a move: from 29, Right gives 3 * 2 + 2 = 8, still phase 2.
    return Cell(3 * (ArrowDirection(event) - 1) + Nav_StatePhase(state), Nav_ActStartMove);
  }
  if (state == 0 || (state >= kClicked && state <= kClicked + 2)) return Cell(0, Nav_ActStopMove);
  if (base != 0) return Cell(NAV_STAY, Nav_ActStopMove);
  return kStay;
}

// The order of the tests matters. Reset and arrows come first, then the tick of a moving state,
// and only then the rules of grab groups and single states.
NavFsmCell BuildCell(int32_t state, int32_t event, bool standard) {
  if (event == NAV_EV_RESET) return Cell(0, nullptr);
  if (event >= NAV_EV_UP_DOWN) return ArrowCell(state, event);
  const int32_t d = MovingDirection(state);
  const int32_t base = GrabBase(state);
  // Must come before the grab rules: a tick in 50, moving within group 48, repeats the move, where
  // the standing 48 would cancel the grab.
  if (d != 0 && event == NAV_EV_TICK) return Cell(state, Nav_ActRepeatMove);
  if (base != 0) {
    // Enter pressed while dragging keeps the direction, so the drag goes on. Other moving grab
    // states answer Enter as their base does and drop it: 68 goes to 48.
    if (base == 75 && d != 0 && event == NAV_EV_ENTER_DOWN) return Cell(57 + d, Nav_ActStartMove);
    return GrabBaseCell(base, event, standard);
  }
  if (d != 0) {
    const int32_t phase = Nav_StatePhase(state);
    if (event == NAV_EV_ENTER_DOWN) return Cell(kHeld + phase - 1, Nav_ActArmHold);
    return ReleaseRule(phase, event);
  }
  return SingleStateCell(state, event);
}

struct Tables {
  NavFsmTable standard;
  NavFsmTable alternative;
  Tables() {
    Nav_BuildTable(&standard, 1);
    Nav_BuildTable(&alternative, 0);
  }
};

// The local static builds both tables on the first call and keeps them for later ones.
const Tables& BuiltTables() {
  static const Tables tables;
  return tables;
}

BrowserInstance* BrowserOf(NavState* nav) { return nav != nullptr ? nav->browser : nullptr; }

// The callers run as actions, with the timer already disarmed, so without this call no tick would
// follow to take the machine to rest.
void RestCheck(NavState* nav, WindowRecord* window) {
  if (Nav_CanRest(nav, window) != 0) Nav_ArmTimer(nav, window, nav->tunables.restDelay);
}

}  // namespace

void Nav_BuildTable(NavFsmTable* table, int32_t standard) {
  for (int32_t state = 0; state < NAV_STATE_COUNT; ++state)
    for (int32_t event = 0; event < NAV_EVENT_COUNT; ++event)
      table->cells[state][event] = BuildCell(state, event, standard != 0);
}

// Any other mode gives null, and Nav_NextState then leaves the state as it is and answers no
// action.
const NavFsmTable* Nav_GetTable(int32_t tableMode) {
  if (tableMode == 1) return &BuiltTables().standard;
  if (tableMode == 0) return &BuiltTables().alternative;
  return nullptr;
}

// Moving grab states share the class of their base, so 61 is grabbing like 57.
int32_t Nav_StateClass(int32_t state) {
  if (state >= 31 && state <= 38) return NAV_CLASS_RESTING;
  if ((state >= 39 && state <= 56) || (state >= 66 && state <= 74)) return NAV_CLASS_ARMED;
  if ((state >= 57 && state <= 65) || (state >= 75 && state <= 83)) return NAV_CLASS_GRABBING;
  if (state >= 84 && state <= 92) return NAV_CLASS_CANCELLED;
  return NAV_CLASS_PLAIN;
}

// 38 and all grab states have phase 0, which must not enter the state arithmetic that counts
// phases from 1.
int32_t Nav_StatePhase(int32_t state) {
  if (state >= 1 && state <= 24) return (state - 1) % 3 + 1;
  switch (state) {
    case 0: case 25: case 28: case 31: case 34: case 37: return 1;
    case 26: case 29: case 32: case 35: return 2;
    case 27: case 30: case 33: case 36: return 3;
    default: return 0;
  }
}

int32_t Nav_StateDirectionBits(int32_t state) { return kDirectionBits[MovingDirection(state)]; }

int32_t Nav_GetMachineState(NavState* nav, WindowRecord* window) {
  NavMachineRecord* record = Nav_FindMachineRecord(BrowserOf(nav), window);
  return record != nullptr ? record->state : -1;
}

// Stores the new state before the caller runs the action, so actions such as Nav_ActStartMove read
// the direction just entered. A missing record or table, or a number out of range, changes nothing
// and leaves the action null.
void Nav_NextState(NavState* nav, WindowRecord* window, int32_t event, NavActionFn* action) {
  *action = nullptr;
  NavMachineRecord* record = Nav_FindMachineRecord(BrowserOf(nav), window);
  const NavFsmTable* table = nav != nullptr ? Nav_GetTable(nav->tunables.tableMode) : nullptr;
  if (record == nullptr || table == nullptr || event < 0 || event >= NAV_EVENT_COUNT || record->state < 0 ||
      record->state >= NAV_STATE_COUNT)
    return;
  const NavFsmCell& cell = table->cells[record->state][event];
  if (cell.next != NAV_STAY) record->state = cell.next;
  *action = cell.action;
}

void Nav_GetStateClass(NavState* nav, WindowRecord* window, int32_t* stateClass) {
  const int32_t state = Nav_GetMachineState(nav, window);
  *stateClass = state >= 0 ? Nav_StateClass(state) : NAV_CLASS_PLAIN;
}

void Nav_SetDirectionsFromState(NavState* nav, WindowRecord* window) {
  const int32_t state = Nav_GetMachineState(nav, window);
  Nav_SetDirectionBits(nav, window, state >= 0 ? Nav_StateDirectionBits(state) : 0);
}

// Runs no action, leaves the timer alone and does not check the range; Nav_NextState ignores
// events while the state is outside the table.
void Nav_ForceState(NavState* nav, WindowRecord* window, int32_t state) {
  if (NavMachineRecord* record = Nav_FindMachineRecord(BrowserOf(nav), window)) record->state = state;
}

void Nav_SetStateIdle(NavState* nav, WindowRecord* window) { Nav_ForceState(nav, window, 0); }

// Quick is measured from the previous release to this one, not by how long Enter was down. Each
// call stores the current tick for the next, so it must run once per release.
int32_t Nav_ClassifyRelease(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window);
  if (p == nullptr) return NAV_EV_UP_SLOW_FAR;
  const uint32_t now = Port_GetTicks();
  // A release tick of 0 is no release yet: compared by signed difference it would make the first
  // release quick whenever the clock stands in the upper half of its range.
  const int32_t quick =
      p->lastReleaseTick != 0 && static_cast<int32_t>(now - p->lastReleaseTick) < nav->tunables.doublePressWindow
          ? 1
          : 0;
  p->lastReleaseTick = now;
  const int64_t dx = p->x - p->pressX, dy = p->y - p->pressY;
  const int64_t slop = nav->tunables.pressSlop;
  // Compares squares in 64 bits, with the limit itself counting as far: for a slop of 4, an offset
  // of (2, 3) gives 13 < 16 and is near, while (4, 0) gives 16 and is far.
  const int32_t near = dx * dx + dy * dy < slop * slop ? 1 : 0;
  const NavHostOps* ops = Nav_GetHostOps();
  const int32_t selection =
      ops != nullptr && ops->hasSelection != nullptr && ops->hasSelection(window) != 0 ? 1 : 0;
  constexpr int32_t kEvents[8] = {4, 3, 2, 1, 8, 7, 6, 5};
  // Selection, quick and near form the index: a slow, near release with a selection is (1 * 2 + 0)
  // * 2 + 1 = 5, event 7. Events 1-4 are those without a selection, which the grab rule for state
  // 57 depends on.
  return kEvents[(selection * 2 + quick) * 2 + near];
}

// Answers 1 for a key or direction it does not use and 0 for one it took, even if the table
// ignores it in the current state.
int32_t Nav_HandleKey(NavState* nav, WindowRecord* window, int32_t direction, int32_t key) {
  int32_t event = -1;
  if (direction == 1) {
    switch (key) {
      case NAV_KEY_ENTER: {
        NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window);
        if (p == nullptr) return 0;
        // Keeps the press position, from which Nav_ClassifyRelease measures how far the pointer
        // went.
        p->pressX = p->x;
        p->pressY = p->y;
        event = NAV_EV_ENTER_DOWN;
        break;
      }
      case NAV_KEY_UP: event = NAV_EV_UP_DOWN; break;
      case NAV_KEY_DOWN: event = NAV_EV_DOWN_DOWN; break;
      case NAV_KEY_RIGHT: event = NAV_EV_RIGHT_DOWN; break;
      case NAV_KEY_LEFT: event = NAV_EV_LEFT_DOWN; break;
      default: return 1;
    }
  } else if (direction == 2) {
    switch (key) {
      case NAV_KEY_ENTER: event = Nav_ClassifyRelease(nav, window); break;
      case NAV_KEY_UP: event = NAV_EV_UP_UP; break;
      case NAV_KEY_DOWN: event = NAV_EV_DOWN_UP; break;
      case NAV_KEY_RIGHT: event = NAV_EV_RIGHT_UP; break;
      case NAV_KEY_LEFT: event = NAV_EV_LEFT_UP; break;
      default: return 1;
    }
  } else {
    return 1;
  }
  NavActionFn action = nullptr;
  Nav_NextState(nav, window, event, &action);
  if (action == nullptr) return 0;
  // Disarms before the action, since many actions arm the timer with their own delay; the other
  // way round that delay would be lost.
  Nav_ArmTimer(nav, window, NAV_NEVER);
  action(nav, window);
  return 0;
}

int32_t Nav_OnHookKey(NavState* nav, const InputRecord* record) {
  if (record == nullptr) return 1;
  if (record->slot == INP_SLOT_KEY_DOWN) return Nav_HandleKey(nav, record->window, 1, record->keyOrButton);
  if (record->slot == INP_SLOT_KEY_UP) return Nav_HandleKey(nav, record->window, 2, record->keyOrButton);
  return 1;
}

// The tick event takes the same path as a key, so what a timeout means depends on the state: hold
// fired, repeat, rest, cancel or context menu.
void Nav_OnTimer(NavState* nav, WindowRecord* window) {
  NavActionFn action = nullptr;
  Nav_NextState(nav, window, NAV_EV_TICK, &action);
  if (action == nullptr) return;
  Nav_ArmTimer(nav, window, NAV_NEVER);
  action(nav, window);
}

// ---- Actions ----

void Nav_ActStartMove(NavState* nav, WindowRecord* window) {
  if (Nav_FindPointerRecord(BrowserOf(nav), window) == nullptr) return;
  // Only the first arrow of a move finds no direction set, so a turn does not mark the key again.
  // The test has to come before the new bits are stored.
  if (Nav_GetDirections(nav, window) == 0) Nav_MarkKeyDown(nav, window);
  Nav_SetDirectionsFromState(nav, window);
  Nav_AdvancePointer(nav, window);
  Nav_ArmTimer(nav, window, nav->tunables.repeatStartDelay);
}

// Nav_ActStartMove has made one step and armed repeatStartDelay. The first tick here sets
// repeating and waits firstRepeatDelay without a step; each later tick steps and waits
// repeatInterval.
void Nav_ActRepeatMove(NavState* nav, WindowRecord* window) {
  NavPointerRecord* p = Nav_FindPointerRecord(BrowserOf(nav), window);
  if (p == nullptr) return;
  int32_t delay;
  if (p->repeating != 0) {
    Nav_AdvancePointer(nav, window);
    delay = nav->tunables.repeatInterval;
  } else {
    p->repeating = 1;
    delay = nav->tunables.firstRepeatDelay;
  }
  int32_t x = 0, y = 0;
  Nav_GetPointer(nav, window, &x, &y, nullptr);
  Nav_MovePointerTo(nav, window, x, y);
  Nav_MarkKeyUp(nav, window);
  Nav_ArmTimer(nav, window, delay);
}

// The tick this arms turns a plain or resting hold into 39, and the hold of 48 into the cancelled
// 84.
void Nav_ActArmHold(NavState* nav, WindowRecord* window) { Nav_ArmTimer(nav, window, nav->tunables.holdDelay); }

void Nav_ActStopMove(NavState* nav, WindowRecord* window) {
  Nav_StopMove(nav, window);
  RestCheck(nav, window);
}

void Nav_ActPressRelease(NavState* nav, WindowRecord* window) {
  Nav_PressAtPointer(nav, window);
  Nav_ReleaseAtPointer(nav, window);
  RestCheck(nav, window);
}

void Nav_ActClick(NavState* nav, WindowRecord* window) {
  Nav_ClickAtPointer(nav, window);
  RestCheck(nav, window);
}

void Nav_ActDoubleClick(NavState* nav, WindowRecord* window) {
  Nav_DoubleClickAtPointer(nav, window);
  RestCheck(nav, window);
}

void Nav_ActTripleClick(NavState* nav, WindowRecord* window) {
  Nav_TripleClickAtPointer(nav, window);
  RestCheck(nav, window);
}

void Nav_ActClickThenDouble(NavState* nav, WindowRecord* window) {
  Nav_ClickAtPointer(nav, window);
  Nav_DoubleClickAtPointer(nav, window);
}

// Both quiet forms leave out the rest check, as they come from the resting family and stay in it.
void Nav_ActDoubleClickQuiet(NavState* nav, WindowRecord* window) { Nav_DoubleClickAtPointer(nav, window); }
void Nav_ActTripleClickQuiet(NavState* nav, WindowRecord* window) { Nav_TripleClickAtPointer(nav, window); }
void Nav_ActRest(NavState* nav, WindowRecord* window) { Nav_ReportWithClass(nav, window, NAV_CLASS_RESTING); }
void Nav_ActContextMenu(NavState* nav, WindowRecord* window) { Nav_ContextMenuAtPointer(nav, window); }

// If no second press comes within this delay, the tick in 34 opens the context menu.
void Nav_ActAwaitSecondPress(NavState* nav, WindowRecord* window) {
  Nav_ArmTimer(nav, window, nav->tunables.doublePressWindow);
}

void Nav_ActGrabPress(NavState* nav, WindowRecord* window) {
  Nav_PressAtPointer(nav, window);
  Nav_ReportWithClass(nav, window, NAV_CLASS_GRABBING);
}

void Nav_ActGrabRelease(NavState* nav, WindowRecord* window) {
  Nav_ReleaseAtPointer(nav, window);
  Nav_ReportWithClass(nav, window, NAV_CLASS_ARMED);
}

// The button is released before the grab is ended and the plain class reported. The machine is
// then in 28, from which the rest check can lead to resting.
void Nav_ActGrabEnd(NavState* nav, WindowRecord* window) {
  Nav_ReleaseAtPointer(nav, window);
  Nav_EndGrab(nav, window);
  Nav_ReportWithClass(nav, window, NAV_CLASS_PLAIN);
  RestCheck(nav, window);
}

void Nav_ActHoldFired(NavState* nav, WindowRecord* window) { Nav_ReportWithClass(nav, window, NAV_CLASS_ARMED); }
// Reports plain at once, although the machine stays in 84 until Enter comes up.
void Nav_ActCancelArmed(NavState* nav, WindowRecord* window) { Nav_ReportWithClass(nav, window, NAV_CLASS_PLAIN); }
