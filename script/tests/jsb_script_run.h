// A real environment and global object for the built-in tests, with every block moving at each
// allocation and a collection before each object allocation: scripts run through ParseScript in
// slices and leave their answer in the global variable "out".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/mem.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_parse_script.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/tests/engine_support.h"

struct ScriptRun {
  JsRuntime runtime;
  JsEnvironment* env = nullptr;
  JsContext* context = nullptr;
  JsObjectHandle global = 0;
  int32_t freeBefore = 0;
  int32_t slices = 0;  // slices the last Run took beyond the first

  // Large scripts turn the moving of blocks and the collections at each allocation off.
  explicit ScriptRun(uint32_t flags = 0, bool collectEveryAlloc = true, bool moveAll = true) {
    Mem_SetDebugMoveAll(moveAll ? 1 : 0);
    Js_SetTickSource(FakeClock_Read);
    freeBefore = Engine_FreeBytes();
    EXPECT_EQ(Js_InitRuntime(&runtime, 0), 1);
    env = Jsb_NewEnvironment(&runtime, 0);
    env->charset = 35;
    env->flags |= flags;
    context = Js_CreateContext(env);
    EXPECT_EQ(Js_InitContextStack(context), 1);
    Js_SetDebugCollectEveryAlloc(collectEveryAlloc ? 1 : 0);
    global = Jsb_InitGlobalObject(env, context);
    EXPECT_NE(global, 0);
  }
  ~ScriptRun() {
    Js_ClearResult(context);
    Js_SetDebugCollectEveryAlloc(0);
    Js_DestroyContext(context);
    Jsb_ReleaseEnvironment(env);
    Js_DestroyRuntime(&runtime);
    EXPECT_EQ(runtime.heap.objectCount, 0);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
    EXPECT_EQ(Engine_FreeBytes(), freeBefore) << "the engine left blocks behind";
    Js_SetTickSource(nullptr);
    FakeClock_SetStep(0);
  }

  static std::string Text(JsString s) { return std::string((const char*)Js_GetStringChars(s), Js_GetStringLength(s)); }

  std::string ValueText(JsContext* c, const JsValue& v) {
    if (v.tag == JS_TAG_STRING) return Text((JsString)v.w1);
    if (v.tag == JS_TAG_OBJECT) {
      JsValue name, message;
      Js_GetNamedProperty(c, v.w2, "name", &name);
      Js_GetNamedProperty(c, v.w2, "message", &message);
      return ValueText(c, name) + ": " + ValueText(c, message);
    }
    JsString s = Js_ValueToString(&v);
    std::string t = s ? Text(s) : "?";
    if (s) Js_AddStringRef(s, -1);
    return t;
  }

  // Runs the script with the slice budget (-1: unlimited); the text of "out", "throw:Name: message"
  // for an uncaught exception, or "stopped" when the script was stopped.
  std::string Run(const std::string& text, int32_t budget = -1) {
    JsContext* page = Jsc_NewParseScript(env, text.data(), (int32_t)text.size(), 1, 0, 0x80);
    if (!page) return "not started";
    Js_DisableTimeLimit(page);
    slices = 0;
    int32_t r;
    while ((r = Js_RunContext(page, budget < 0 ? 0x3fffffff : budget)) == -2) slices++;
    std::string result;
    if (r != 0) {
      result = "stopped";
    } else if (page->state == JS_STATE_CATCHING) {
      result = "throw:" + ValueText(page, page->result);
    } else {
      JsValue out;
      Js_GetNamedProperty(page, global, "out", &out);
      result = ValueText(page, out);
    }
    Js_DestroyContext(page);
    return result;
  }
};

// A table row: a script and the text it leaves in "out".
struct ScriptCase {
  const char* script;
  const char* expected;
};

inline void RunCases(ScriptRun& e, const ScriptCase* cases, size_t count) {
  for (size_t i = 0; i < count; i++) EXPECT_EQ(e.Run(cases[i].script), cases[i].expected) << cases[i].script;
}
