// The host driver: runs the engine in steps on the user-interface thread from one one-shot timer.
// Each firing either hands the requests the engine queued to the registered handlers or runs one
// engine step, and arms the timer again with the delay the step gave. Any number of wake-ups
// between two firings arm one 0 ms timer; an idle engine (delay 0x7fffffff) arms nothing.
#pragma once

#include <cstdint>

#include "browser/browser.h"
#include "browser/request_queue.h"
#include "browser/services/shell.h"

enum HostDriverFlags : int32_t {
  DRV_STOPPED = 1,
  DRV_REFRESH_ONLY = 2,
  DRV_MEMORY_EVENT_0 = 4,
  DRV_MEMORY_EVENT_1 = 8,
  DRV_MEMORY_EVENT_2 = 16,
  DRV_IN_STEP = 32,
  DRV_IN_REFRESH = 64,
  DRV_WAKE_ARMED = 128,
};
constexpr int32_t DRV_MEMORY_EVENTS = DRV_MEMORY_EVENT_0 | DRV_MEMORY_EVENT_1 | DRV_MEMORY_EVENT_2;

struct HostDriver;
typedef void (*DrvEventFn)(HostDriver* driver, int32_t pendingBits);
typedef int32_t (*DrvStepFn)(HostDriver* driver);

struct HostDriver {
  BrowserInstance* browser;
  Tree* arena;              // the browser's, where the handler registry lives
  TimerService* timers;
  int32_t flags;            // HostDriverFlags
  intptr_t armedTimer;      // the timer service's id of the armed timer, 0 when none
  ArenaHandle registry;     // root node of the handler registry
  void* context;            // the owner's word
  DrvEventFn eventCallback;
  DrvStepFn preStep;        // non-zero: skip the engine step, this is the delay
  DrvStepFn postStep;       // combined with the step's delay, the smaller wins
};

// A registry node's payload: the filter (kind 0 accepts every request) and its handler.
struct DrvHandlerEntry {
  RequestFilter filter;
  RequestHandler* handler;
};

int32_t Drv_Init(HostDriver* driver, BrowserInstance* browser, TimerService* timers, void* context);
DrvEventFn Drv_SetEventCallback(HostDriver* driver, DrvEventFn function);
DrvStepFn Drv_SetPreStep(HostDriver* driver, DrvStepFn function);
DrvStepFn Drv_SetPostStep(HostDriver* driver, DrvStepFn function);
RequestHandler* Drv_SetRootHandler(HostDriver* driver, RequestHandler* handler);
int32_t Drv_IsStopped(const HostDriver* driver);
void Drv_Stop(HostDriver* driver);
void Drv_Start(HostDriver* driver);
int32_t Drv_Kick(HostDriver* driver);
void Drv_OnWake(void* driver);
void Drv_Teardown(HostDriver* driver);
// Mode 0 offers argument (a DrvOffer) and returns the node whose handler completed it, or 0; mode 3
// frees every node.
ArenaHandle Drv_Dispatch(HostDriver* driver, int32_t mode, void* argument);
struct DrvOffer {
  HostRequest* request;
  intptr_t result;
};

void Drv_OnTimer(void* driver);
int32_t Drv_Step(HostDriver* driver);
int32_t Drv_DispatchQueued(HostDriver* driver);
int32_t Drv_Arm(HostDriver* driver, int32_t delay);
