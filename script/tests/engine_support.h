// A runtime with one environment for the engine tests and a fake clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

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

// ---- Scripts ----
// A context running precompiled code of a global loop: for (i = 0; i < iterations; i++); then the
// script's value is i (its last expression statement).
JsContext* LoopContext(struct TestEngine& e, int32_t iterations);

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

// ---- A runtime running scripts ----
// One environment in the charset with its global object, print(...) (its arguments as strings
// joined by a space, then a line feed) and the given natives as global functions; the fake clock
// moving at each reading and every block moving at each allocation. Destroying it checks that the
// engine left nothing on the heap. The environment flags select a profile.
struct ScriptEngine {
  JsRuntime runtime;
  JsEnvironment* env = nullptr;
  JsContext* context = nullptr;
  JsObjectHandle global = 0;
  int32_t freeBefore = 0;
  int32_t slices = 0;  // slices the last Run took beyond the first

  explicit ScriptEngine(std::initializer_list<const JsCtorSpec*> natives = {}, int32_t charset = 35,
                        uint32_t envFlags = 0);
  ~ScriptEngine();
  std::string Text(const JsValue& v);
  std::string Property(JsObjectHandle o, const char* name);
  // Runs the script in slices of the budget (a collection at each allocation unless told); what it
  // printed, then how it ended: "ok", "uncaught Name: message", "stopped" or "compile error".
  std::string Run(const std::string& text, int32_t budget, bool collectEveryAlloc = true);
};

// Returns to the heap's baseline check: total free bytes.
int32_t Engine_FreeBytes();
