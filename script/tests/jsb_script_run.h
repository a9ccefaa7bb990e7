// The built-in tests' scripts leave their answer in the global variable "out": a run gives its text,
// "throw:Name: message" for an uncaught exception, or "stopped".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/heap/mem.h"
#include "script/tests/engine_support.h"

struct ScriptRun : ScriptEngine {
  // Large scripts turn the collection and the moving of blocks at each allocation off.
  explicit ScriptRun(uint32_t flags = 0, bool collectEveryAlloc = true, bool moveAll = true)
      : ScriptEngine({}, 35, flags), collect(collectEveryAlloc) {
    if (!moveAll) Mem_SetDebugMoveAll(0);
  }

  // Runs the script in slices of the budget (-1: unlimited).
  std::string Run(const std::string& text, int32_t budget = -1) {
    const std::string r = ScriptEngine::Run(text + "\n;print(out);", budget < 0 ? 0x3fffffff : budget, collect);
    const size_t end = r.rfind('\n');
    const std::string last = end == std::string::npos ? r : r.substr(end + 1);
    if (last.rfind("uncaught ", 0) == 0) return "throw:" + last.substr(9);
    if (last != "ok") return last;
    return r.substr(0, end);  // what print(out) wrote, without its line feed
  }

  bool collect;
};

// The host's answer to the long-script question that stops the script.
inline int32_t RefuseLongScript(JsContext*, intptr_t, int32_t, int32_t) { return 0; }

// Scripts of the runner stopped once they run past ms of the held clock, which moves ten
// milliseconds a reading.
inline void StopPastTimeLimit(ScriptRun& e, int32_t ms) {
  e.runtime.longScript = RefuseLongScript;
  e.runtime.defaultTimeLimit = ms;
  FakeClock_SetStep(10);
}

// A table row: a script and the text it leaves in "out".
struct ScriptCase {
  const char* script;
  const char* expected;
};

inline void RunCases(ScriptRun& e, const ScriptCase* cases, size_t count) {
  for (size_t i = 0; i < count; i++) EXPECT_EQ(e.Run(cases[i].script), cases[i].expected) << cases[i].script;
}
