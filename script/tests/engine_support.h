// A runtime with one environment for the engine tests, a fake clock, stand-ins for the engine parts
// built later (built-in set-up, functions and calls, wrappers, interpreter) and a fake browser host
// that queues and answers long-script requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/brw_script_hooks.h"
#include "script/js_code.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_runtime.h"

// ---- Fake clock ----
void FakeClock_Set(uint32_t ticks);
uint32_t FakeClock_Read();
void FakeClock_Advance(uint32_t ms);
// Milliseconds the clock moves on every reading (0: it stands still).
void FakeClock_SetStep(uint32_t ms);

// ---- Stand-in interpreter ----
// Each call of the slice runs "instructions" until none are left (the script returns), the deadline
// has passed after at least one, or a yield or suspension is requested.
struct FakeScript {
  int32_t instructionsLeft = 0;
  uint32_t msPerInstruction = 0;
  int32_t instructionsRun = 0;
};
extern FakeScript g_fakeScript;
// Native functions made by the stand-in function maker, and calls started through the call hook.
extern int32_t g_functionsMade;
extern int32_t g_callsStarted;

extern const JsClassHooks Fake_NativeFunctionClass;
extern const JsClassHooks Fake_ScriptFunctionClass;

// ---- Fake browser host ----
struct FakeHost {
  std::vector<HostRequest> queue;  // waiting requests
  int32_t refuse = 0;              // the queue cannot take a request
};
extern FakeHost g_fakeHost;
void FakeHost_Install(JsRuntime* runtime);
// Takes the first waiting request and answers it.
int32_t FakeHost_Answer(intptr_t answer);

// ---- The engine fixture ----
struct TestEngine {
  JsRuntime runtime;
  JsEnvironment env;
  JsContext* context = nullptr;   // a context with its stack, for calls that need one
  JsObjectHandle holder = 0, global = 0, objectProto = 0;
  int32_t freeBefore = 0;

  explicit TestEngine(uint32_t envFlags = 0);
  ~TestEngine();
  JsObjectHandle NewObject(int32_t level = JS_LEVEL_SCRIPT, const JsClassHooks* hooks = &Js_ObjectClass);
  JsValue ObjectValue(JsObjectHandle object);
  Atom Name(const char* text);    // interned, released by the fixture
  std::vector<Atom> names;
  int32_t Put(JsObjectHandle object, const char* name, const JsValue& value, uint32_t attributes = 0);
  int32_t PutInt(JsObjectHandle object, const char* name, int32_t v, uint32_t attributes = 0);
  // The property's value as text (numbers, strings, objects as "object"), or "absent".
  std::string Get(JsObjectHandle object, const char* name);
  bool Alive(JsObjectHandle object);  // still in the object list
  // The message of the pending exception's error object, or "" when none.
  std::string ThrownMessage(int32_t* lineNumber = nullptr);
  // Drops the pending exception or error and makes the context running again.
  void ClearThrown();
};

// Returns to the heap's baseline check: total free bytes.
int32_t Engine_FreeBytes();
