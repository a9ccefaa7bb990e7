// Control events: one input event for an engine-drawn control.
//
// The host's view glue builds a ControlEvent for the control that input is aimed at and dispatches
// it; container controls pass it on to a child with Ctl_SendEvent after moving the point into the
// child's space. A class answers kind k through handler slot CTL_EVENT_SLOT_BASE + k of its
// operations; a slot left at its default answers 0, or, when the class installed the forwarding
// defaults, sends the input on to the engine's injectors through the control's input target.
// Events live on the caller's stack for one call. Engine thread only.
#pragma once

#include <cstdint>

#include "paint/controls/control.h"

enum ControlEventKind : int32_t {
  CTL_EV_KEY_DOWN = 0,        // 2 key code, 3-5 the further key words
  CTL_EV_KEY_UP = 1,          // as key down
  CTL_EV_POINTER_MOVE = 2,    // 2 x, 3 y, 5 flags, 7 extra
  CTL_EV_POINTER_MOVE2 = 3,   // as pointer move; forwarded with flag 16
  CTL_EV_POINTER_DOWN = 4,    // 2 x, 3 y, 4 button, 5 flags, 6-7 extra
  CTL_EV_POINTER_UP = 5,      // as pointer down
  CTL_EV_WHEEL = 6,           // 2 x, 3 y, 4 flags, 5 amount, 6-7 extra
  CTL_EV_POINTER_ENTER = 7,   // no arguments
  CTL_EV_POINTER_LEAVE = 8,   // no arguments
  CTL_EV_DOUBLE_CLICK = 9,    // 2 x, 3 y, 4 button, 5 flags, 7 extra
  CTL_EV_CONTEXT_MENU = 10,   // as pointer down
  CTL_EV_CLICK = 11,          // as pointer down
  CTL_EV_RESERVED12 = 12,
  CTL_EV_RESERVED13 = 13,
  CTL_EV_KIND_COUNT = 14,
};

struct ControlEvent {
  intptr_t kind;       // a ControlEventKind
  intptr_t target;     // the target control's handle
  intptr_t args[6];    // event words 2-7; words a kind does not use stay as the caller left them
};
constexpr int32_t CTL_EVENT_WORDS = 8;
static_assert(sizeof(ControlEvent) == CTL_EVENT_WORDS * sizeof(intptr_t));

void Ctl_MakeKeyDownEvent(ControlEvent* event, CtlHandle target, intptr_t key, intptr_t k1, intptr_t k2,
                          intptr_t k3);
void Ctl_MakeKeyUpEvent(ControlEvent* event, CtlHandle target, intptr_t key, intptr_t k1, intptr_t k2, intptr_t k3);
void Ctl_MakePointerMoveEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t flags,
                              intptr_t extra);
void Ctl_MakePointerDownEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                              intptr_t flags, intptr_t extra1, intptr_t extra2);
void Ctl_MakePointerUpEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                            intptr_t flags, intptr_t extra1, intptr_t extra2);
void Ctl_MakeClickEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                        intptr_t flags, intptr_t extra1, intptr_t extra2);
void Ctl_MakeContextMenuEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                              intptr_t flags, intptr_t extra1, intptr_t extra2);
void Ctl_MakeDoubleClickEvent(ControlEvent* event, CtlHandle target, intptr_t x, intptr_t y, intptr_t button,
                              intptr_t flags, intptr_t extra);
void Ctl_MakePointerEnterEvent(ControlEvent* event, CtlHandle target);
void Ctl_MakePointerLeaveEvent(ControlEvent* event, CtlHandle target);
void Ctl_CopyEvent(ControlEvent* destination, const ControlEvent* source);

// Runs the target's handler; unless it answered 0 or the kind is pointer enter or leave, brings the
// target's view up to date and paints its root's dirty rectangles. The handler's answer.
int32_t Ctl_DispatchEvent(ControlEvent* event);
// Runs the handler of the given control for the event; no update, no repaint.
int32_t Ctl_SendEvent(ControlEvent* event, CtlHandle control);

// Lookups on an input target: its window's root (0 for kinds other than 0-3), that root's focused
// and current control, and the control under a point of the target's frame.
ControlRoot* Ctl_GetTargetRoot(const InputTarget* target);
CtlHandle Ctl_GetTargetFocus(const InputTarget* target);
CtlHandle Ctl_GetTargetCurrent(const InputTarget* target);
CtlHandle Ctl_HitTestTarget(const InputTarget* target, int32_t x, int32_t y);
