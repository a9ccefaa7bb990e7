// What the real-frame script tests share: the view host's size answers for their windows (a 200 x 150
// view without scroll bars) and the script function print, which collects its arguments, joined by
// blanks, as one line of FrameTest_Lines().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"

inline std::vector<std::string>& FrameTest_Lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline intptr_t FrameTest_ViewSize(intptr_t, int32_t* width, int32_t* height) {
  *width = 200;
  *height = 150;
  return 1;
}

inline intptr_t FrameTest_NoBars(intptr_t, int32_t* width, int32_t* height) {
  *width = *height = 0;
  return 1;
}

inline int32_t FrameTest_Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  std::string line;
  for (int32_t i = 0; i < stack->top - stack->base; i++) {
    JsString s = Js_ArgToString(context, stack, i);
    if (!s) return 0;
    if (i) line += ' ';
    line.append(reinterpret_cast<const char*>(Js_GetStringChars(s)), static_cast<size_t>(Js_GetStringLength(s)));
  }
  FrameTest_Lines().push_back(line);
  Js_ReturnUndefined(context);
  return 0;
}
