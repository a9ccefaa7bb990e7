// Script timers: setTimeout, setInterval, clearTimeout and clearInterval of a window. One timer list
// per browser lives in the ScriptHost (a HandleList of ScriptTimer records kept sorted by remaining
// delay, smallest first). A due timer does not run its script directly: the browser step fires at
// most one due timer (slot 7, Host_FireTimers in dom/script_host.h), which makes a context for it
// and queues it in the frame's document script queue as a prepared-context entry; the entry's
// completion callback marks the run ended, and the next timer step (slot 8, through
// Host_StepTimers) reschedules a repeating timer or removes a one-shot one.
//
// Among the timers that are due in one pass the first in list order (the most overdue) fires first;
// a remaining delay of 0 is due. Ids count up from 1 per browser and are never reused. Ticks are
// compared by signed difference. One thread: timer scripts never nest inside other scripts.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/containers/rec_array.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct DocScriptEntry;
struct JsContext;
struct JsEnvironment;
struct ScriptHost;
struct ScriptHostEntry;
struct ScriptWindow;

// ScriptTimer::flags.
constexpr uint16_t TIMER_ONE_SHOT = 0x1;       // setTimeout
constexpr uint16_t TIMER_REPEATING = 0x2;      // setInterval
constexpr uint16_t TIMER_FUNCTION = 0x4;       // callback is a function (values)
constexpr uint16_t TIMER_CODE = 0x8;           // callback is code text (code)
constexpr uint16_t TIMER_CANCELLED = 0x10;     // cleared while its run was queued
constexpr uint16_t TIMER_RUN_FINISHED = 0x20;  // its queued run has ended
// ScriptTimer::running.
constexpr uint16_t TIMER_RUN_QUEUED = 0x1;

// The most timers one window holds at once, a timer whose run is under way included. A call past it
// sets nothing (the method answers undefined), so that a page whose every timer sets two more goes
// on firing, one timer a step, with its timers and their memory held at the limit.
constexpr int32_t TIMER_WINDOW_MAX = 4096;

struct ScriptTimer {
  ScriptWindow* window;          // the window that set it
  JsEnvironment* environment;    // that window's environment
  DocScriptEntry* entry;         // the queue entry of its current run, 0 when none
  int32_t remaining;             // ms until due; due at 0 or below
  uint16_t flags;                // TIMER_*
  uint16_t running;              // TIMER_RUN_QUEUED while a run sits in the document script queue
  int32_t interval;              // the delay of the call
  int32_t id;                    // 1, 2, ... per browser
  // A function timer: every call argument (0 the function, 1 the delay, 2.. the extra arguments),
  // objects referenced. A code timer: the code text, one reference held.
  RecArray values;
  JsString code;
  // The suspend count of the window's browser window when the timer was last aged: a different
  // count says the window was suspended in between, and that time does not count down.
  uint32_t suspendMark;
};

// The body of setTimeout (repeat 0) and setInterval (repeat 1) on a window object: the new timer's
// id (1 or more), 0 when the call sets nothing (fewer than two arguments, a receiver that is no live
// window, a window that holds TIMER_WINDOW_MAX timers), -6 out of memory with the context in the
// error state. The method body answers the id as
// an integer, or undefined for 0.
int32_t Host_SetTimer(JsContext* context, JsObjectHandle windowObject, JsValueStack* arguments, int32_t repeat);
// The body of clearTimeout and clearInterval: clears the timer whose id is the first argument
// converted to an integer (nothing without one or when no timer has it). 0, or -2 while the
// conversion must run script first (the body is entered again).
int32_t Host_ClearTimerCall(JsContext* context, JsObjectHandle windowObject, JsValueStack* arguments);

// Adds a filled record (its entry, running and id are set here): 1 with the new id, 0 out of memory
// (the record's data stays the caller's).
int32_t Host_AddTimer(ScriptHost* host, const ScriptTimer* record, int32_t* outId);
// Sets the node's remaining delay and moves it behind the last timer whose remaining delay is not
// larger.
void Host_SortTimer(ScriptHost* host, ArenaHandle node, int32_t delay);
// Ages the timers, finishes one ended run and answers the delay until the next timer is due: 0 when
// one is due, 0x7fffffff without timers (part of slot 8).
int32_t Host_StepTimers(ScriptHost* host);
// Removes the timer with the id, or marks it cancelled while its run is queued (removed by the first
// step after the run ended). Unknown ids do nothing.
void Host_ClearTimer(ScriptHost* host, int32_t id);
// Removes every timer the window set (before its ScriptWindow goes).
void Host_RemoveWindowTimers(ScriptHost* host, ScriptWindow* window);
// Frees the node's data and the node.
void Host_RemoveTimer(ScriptHost* host, ArenaHandle node);
// Frees the record's queue entry (ending a queued run), its values or code, and clears the record.
void Host_FreeTimerData(ScriptTimer* record);
// The completion callback of a timer run's queue entry (data: the timer node): clears the entry word
// and sets TIMER_RUN_FINISHED.
void Host_TimerRunDone(ScriptHostEntry* scriptEntry, JsContext* context, intptr_t data, DocScriptEntry* entry,
                       int32_t result);

// The timer list's set-up and teardown with the script host (every timer freed).
int32_t Host_InitTimers(ScriptHost* host);
void Host_FreeTimers(ScriptHost* host);
// The record of a node, valid until the next allocation; the count of timers.
ScriptTimer* Host_TimerRecord(ScriptHost* host, ArenaHandle node);
int32_t Host_CountTimers(const ScriptHost* host);
