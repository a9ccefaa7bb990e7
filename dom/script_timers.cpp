// Script timers: the browser's timer list, setTimeout/setInterval and their clearing, the firing of
// one due timer per browser step through the document script queue, and the delay until the next.
#include "dom/script_timers.h"

#include <cstdint>
#include <cstring>

#include "browser/frames.h"
#include "dom/dom_exceptions.h"
#include "dom/host_classes.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"

namespace {

constexpr int32_t IDLE = 0x7fffffff;

HandleList* ListOf(ScriptHost* host) { return &host->timers.list; }

// The browser window a timer's window shows in, or null.
const WindowRecord* BrowserWindowOf(const ScriptWindow* window) {
  return window && window->frame ? window->frame->window : nullptr;
}

// A timer's window cannot run script now: its browser window or frame is suspended, or its frame
// has scripts off. Such timers neither age nor fire.
bool WindowSuspended(const ScriptWindow* window) {
  if (!window) return true;
  if (window->entry && (window->entry->frameFlags & ENTRY_FRAME_SUSPENDED)) return true;
  const WindowRecord* shown = BrowserWindowOf(window);
  if (shown && (shown->flags & WINDOW_SUSPENDED)) return true;
  return window->frame && (window->frame->flags & FRAME_SCRIPTS_OFF);
}

// The milliseconds a timer of a running window ages by in this pass: none when its browser window
// was suspended since the timer last aged (the pass's time is mostly the suspension's, as a
// suspended window's browser may sleep until it resumes); the timer takes the current count.
int32_t ElapsedFor(ScriptTimer* timer, int32_t elapsed) {
  const WindowRecord* shown = BrowserWindowOf(timer->window);
  const uint32_t count = shown ? shown->suspendCount : 0;
  if (count == timer->suspendMark) return elapsed;
  timer->suspendMark = count;
  return 0;
}

// The milliseconds since the last pass (0 when the clock went back), and the pass moves to now.
int32_t TakeElapsed(ScriptHost* host) {
  const uint32_t now = Js_GetTicks();
  const int32_t elapsed = static_cast<int32_t>(now - host->timers.lastPassTick);
  host->timers.lastPassTick = now;
  return elapsed > 0 ? elapsed : 0;
}

// A remaining delay aged by elapsed ms, held at the lowest value rather than wrapping round.
int32_t Aged(int32_t remaining, int32_t elapsed) {
  const int64_t left = static_cast<int64_t>(remaining) - elapsed;
  return left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
}

// The window of a timer call's receiver: a host object's window, or the window whose global object
// the receiver is.
ScriptWindow* ReceiverWindow(JsContext* context, JsObjectHandle object) {
  if (!context || !object) return nullptr;
  if (ScriptWindow* window = Host_GetObjectWindow(context->runtime, object)) return window;
  ScriptWindow* own = Host_ContextWindow(context);
  if (own && own->environment && static_cast<JsObjectHandle>(own->environment->globalObject) == object) return own;
  return nullptr;
}

// A context for the timer's callback on its window, or null.
JsContext* MakeRunContext(ScriptTimer* timer) {
  if (timer->flags & TIMER_CODE) return Host_StartCodeString(timer->window, timer->code);
  const int32_t count = timer->values.count;
  if (count < 1) return nullptr;
  JsValue* values = static_cast<JsValue*>(Mem_Alloc(static_cast<int32_t>(sizeof(JsValue)) * count));
  if (!values) return nullptr;
  for (int32_t i = 0; i < count; i++) Rec_ArrayGet(&timer->values, i, &values[i]);
  const JsObjectHandle function = static_cast<JsObjectHandle>(Js_GetCallableObject(&values[0]));
  JsContext* context = function ? Host_StartFunctionCall(timer->window, function, values, count, 2) : nullptr;
  Mem_Free(values);
  return context;
}

// The timer's run has ended: a repeating timer waits its whole interval again, any other goes.
void FinishRun(ScriptHost* host, ArenaHandle node) {
  ScriptTimer* timer = Host_TimerRecord(host, node);
  timer->entry = nullptr;
  timer->flags &= static_cast<uint16_t>(~TIMER_RUN_FINISHED);
  timer->running = 0;
  if ((timer->flags & TIMER_REPEATING) && !(timer->flags & TIMER_CANCELLED)) {
    Host_SortTimer(host, node, timer->interval);
  } else {
    Host_RemoveTimer(host, node);
  }
}

// 1 when the window holds as many timers as it may.
bool WindowTimersFull(ScriptHost* host, const ScriptWindow* window) {
  HandleList* list = ListOf(host);
  if (list->count < TIMER_WINDOW_MAX) return false;
  int32_t held = 0;
  for (ArenaHandle n = list->head; n && held < TIMER_WINDOW_MAX; n = List_Next(list, n))
    held += Host_TimerRecord(host, n)->window == window;
  return held >= TIMER_WINDOW_MAX;
}

}  // namespace

int32_t Host_InitTimers(ScriptHost* host) {
  host->timers.lastPassTick = 0;
  host->timers.nextId = 0;
  return List_Init(ListOf(host), static_cast<int32_t>(sizeof(ScriptTimer)));
}

void Host_FreeTimers(ScriptHost* host) {
  HandleList* list = ListOf(host);
  if (list->recordSize == 0) return;
  while (list->head) Host_RemoveTimer(host, list->head);
  Arena_Destroy(list);
}

ScriptTimer* Host_TimerRecord(ScriptHost* host, ArenaHandle node) {
  return node ? static_cast<ScriptTimer*>(Arena_PoolPayload(ListOf(host), node)) : nullptr;
}

int32_t Host_CountTimers(const ScriptHost* host) { return host->timers.list.count; }

int32_t Host_SetTimer(JsContext* context, JsObjectHandle windowObject, JsValueStack* arguments, int32_t repeat) {
  if (arguments->top - arguments->base < 2) return 0;
  ScriptTimer record{};
  JsValue first;
  Js_GetArg(arguments, 0, &first);
  const bool function = Js_GetCallableObject(&first) != 0;
  if (!function && !Js_ArgToString(context, arguments, 0)) return -2;
  int32_t delay = 0;
  if (!Dom_ArgToInt32(context, arguments, 1, &delay)) return -2;
  ScriptWindow* window = ReceiverWindow(context, windowObject);
  if (!window || !window->environment) return 0;
  ScriptHost* host = window->host;
  if (host->timers.nextId == INT32_MAX) return 0;  // every id was given: the call sets nothing
  if (WindowTimersFull(host, window)) return 0;
  record.window = window;
  record.environment = window->environment;
  record.remaining = delay;
  record.interval = delay;
  record.flags = static_cast<uint16_t>((function ? TIMER_FUNCTION : TIMER_CODE) | (repeat ? TIMER_REPEATING : TIMER_ONE_SHOT));
  if (function) {
    if (!Js_AppendArgs(context, &record.values, arguments, 0)) {
      Js_ReleaseValueArray(&record.values);
      return -6;
    }
  } else {
    JsValue text;
    Js_GetArg(arguments, 0, &text);
    record.code = reinterpret_cast<JsString>(text.w1);
    Js_AddStringRef(record.code, 1);
  }
  int32_t id = 0;
  if (!Host_AddTimer(host, &record, &id)) {
    Host_FreeTimerData(&record);
    Js_SetErrorState(context);
    return -6;
  }
  return id;
}

int32_t Host_ClearTimerCall(JsContext* context, JsObjectHandle windowObject, JsValueStack* arguments) {
  if (arguments->top - arguments->base < 1) return 0;
  int32_t id = 0;
  if (!Dom_ArgToInt32(context, arguments, 0, &id)) return -2;
  ScriptWindow* window = ReceiverWindow(context, windowObject);
  if (window && window->host) Host_ClearTimer(window->host, id);
  return 0;
}

int32_t Host_AddTimer(ScriptHost* host, const ScriptTimer* record, int32_t* outId) {
  HandleList* list = ListOf(host);
  // Ids are never given twice: once the counter is spent no timer can be set.
  if (list->recordSize == 0 || host->timers.nextId == INT32_MAX) return 0;
  const bool wasEmpty = list->count == 0;
  void* payload = nullptr;
  const ArenaHandle node = List_AppendNode(list, &payload);
  if (!node) return 0;
  ScriptTimer* timer = static_cast<ScriptTimer*>(payload);
  memcpy(static_cast<void*>(timer), record, sizeof *timer);
  timer->entry = nullptr;
  timer->running = 0;
  const WindowRecord* shown = BrowserWindowOf(timer->window);
  timer->suspendMark = shown ? shown->suspendCount : 0;
  timer->id = ++host->timers.nextId;
  *outId = timer->id;
  if (wasEmpty) host->timers.lastPassTick = Js_GetTicks();
  Host_SortTimer(host, node, timer->remaining);
  return 1;
}

void Host_SortTimer(ScriptHost* host, ArenaHandle node, int32_t delay) {
  HandleList* list = ListOf(host);
  Host_TimerRecord(host, node)->remaining = delay;
  ArenaHandle after = 0;
  for (ArenaHandle n = list->head; n; n = List_Next(list, n)) {
    if (n == node) continue;
    if (Host_TimerRecord(host, n)->remaining > delay) break;
    after = n;
  }
  List_LinkAfter(list, after, node, nullptr);
}

int32_t Host_FireTimers(ScriptHostTable* table) {
  ScriptHost* host = &table->host;
  HandleList* list = ListOf(host);
  if (list->recordSize == 0 || list->count == 0) return IDLE;
  const int32_t elapsed = TakeElapsed(host);
  ArenaHandle chosen = 0;
  for (ArenaHandle n = list->head; n; n = List_Next(list, n)) {
    ScriptTimer* timer = Host_TimerRecord(host, n);
    if (WindowSuspended(timer->window)) continue;
    const int32_t aged = ElapsedFor(timer, elapsed);
    if (timer->running || (timer->flags & TIMER_CANCELLED)) continue;
    timer->remaining = Aged(timer->remaining, aged);
    // The first due timer in list order is the most overdue one: it fires first.
    if (!chosen && timer->remaining <= 0) chosen = n;
  }
  if (!chosen) return IDLE;
  // The record is read from a copy: making the context allocates, and the list's pages may move.
  ScriptTimer copy;
  memcpy(static_cast<void*>(&copy), Host_TimerRecord(host, chosen), sizeof copy);
  ScriptWindow* window = copy.window;
  DocScriptHost* store = window->frame ? Js_FrameScriptStore(window->frame) : nullptr;
  JsContext* context = store ? MakeRunContext(&copy) : nullptr;
  DocScriptEntry* entry = nullptr;
  if (context) {
    InitiatorInfo initiator{};
    initiator.cause = 5;
    initiator.firstCause = 5;
    Host_SetInitiatorContext(&initiator, context);
    const int32_t queued = Js_QueueScriptContext(store, window->entry, context, static_cast<intptr_t>(chosen),
                                                 Host_TimerRunDone, &initiator, &entry);
    if (queued != 0) {
      Host_EndContext(window->entry, context);
      entry = nullptr;
    }
  }
  ScriptTimer* timer = Host_TimerRecord(host, chosen);
  if (entry) {
    timer->entry = entry;
    timer->running = TIMER_RUN_QUEUED;
  } else if (timer->flags & TIMER_REPEATING) {
    Host_SortTimer(host, chosen, timer->interval);
  } else {
    Host_RemoveTimer(host, chosen);
  }
  return IDLE;
}

int32_t Host_StepTimers(ScriptHost* host) {
  HandleList* list = ListOf(host);
  if (list->recordSize == 0 || list->count == 0) return IDLE;
  const int32_t elapsed = TakeElapsed(host);
  ArenaHandle ended = 0;
  ArenaHandle cancelled = 0;
  for (ArenaHandle n = list->head; n; n = List_Next(list, n)) {
    ScriptTimer* timer = Host_TimerRecord(host, n);
    if (WindowSuspended(timer->window)) continue;
    const int32_t aged = ElapsedFor(timer, elapsed);
    if (timer->running) {
      if (timer->flags & TIMER_RUN_FINISHED) ended = n;
      continue;
    }
    if (timer->flags & TIMER_CANCELLED) {
      cancelled = n;
      break;
    }
    timer->remaining = Aged(timer->remaining, aged);
  }
  if (cancelled) Host_RemoveTimer(host, cancelled);
  if (ended) FinishRun(host, ended);
  // The delay until the next timer that can fire; runs still queued are the queue's to step, and
  // timers of suspended windows wait until their window resumes.
  int32_t delay = IDLE;
  for (ArenaHandle n = list->head; n; n = List_Next(list, n)) {
    const ScriptTimer* timer = Host_TimerRecord(host, n);
    if (timer->running) {
      if (timer->flags & TIMER_RUN_FINISHED) return 0;
      continue;
    }
    if (timer->flags & TIMER_CANCELLED) return 0;
    if (WindowSuspended(timer->window)) continue;
    const int32_t left = timer->remaining > 0 ? timer->remaining : 0;
    if (left < delay) delay = left;
  }
  return delay;
}

void Host_ClearTimer(ScriptHost* host, int32_t id) {
  HandleList* list = ListOf(host);
  if (list->recordSize == 0) return;
  for (ArenaHandle n = list->head; n; n = List_Next(list, n)) {
    ScriptTimer* timer = Host_TimerRecord(host, n);
    if (timer->id != id) continue;
    if (timer->running)
      timer->flags |= TIMER_CANCELLED;
    else
      Host_RemoveTimer(host, n);
    return;
  }
}

void Host_RemoveWindowTimers(ScriptHost* host, ScriptWindow* window) {
  HandleList* list = ListOf(host);
  if (list->recordSize == 0) return;
  ArenaHandle n = list->head;
  while (n) {
    const ArenaHandle next = List_Next(list, n);
    if (Host_TimerRecord(host, n)->window == window) Host_RemoveTimer(host, n);
    n = next;
  }
}

void Host_RemoveTimer(ScriptHost* host, ArenaHandle node) {
  // The record is copied out first: freeing its queue entry calls back into the list.
  ScriptTimer record;
  memcpy(static_cast<void*>(&record), Host_TimerRecord(host, node), sizeof record);
  memset(static_cast<void*>(Host_TimerRecord(host, node)), 0, sizeof record);
  List_Delete(ListOf(host), node);
  Host_FreeTimerData(&record);
}

void Host_FreeTimerData(ScriptTimer* record) {
  if (DocScriptEntry* entry = record->entry) {
    record->entry = nullptr;
    DocScriptHost* store = entry->group ? static_cast<DocScriptHost*>(entry->group->store) : nullptr;
    if (store) Js_FreeScriptEntryData(store, entry);
  }
  if (record->values.recordSize) Js_ReleaseValueArray(&record->values);
  if (record->code) Js_AddStringRef(record->code, -1);
  memset(static_cast<void*>(record), 0, sizeof *record);
}

void Host_TimerRunDone(ScriptHostEntry* scriptEntry, JsContext*, intptr_t data, DocScriptEntry* entry, int32_t) {
  if (!scriptEntry || !scriptEntry->table) return;
  ScriptHost* host = &scriptEntry->table->host;
  const ArenaHandle node = static_cast<ArenaHandle>(data);
  HandleList* list = ListOf(host);
  if (list->recordSize == 0 || !Arena_PoolIsSlotHandle(list, node)) return;
  ScriptTimer* timer = Host_TimerRecord(host, node);
  // A timer whose entry was taken from it (it is being removed) is told nothing more.
  if (!timer || timer->entry != entry) return;
  timer->entry = nullptr;
  timer->flags |= TIMER_RUN_FINISHED;
}
