// The element methods that act as the user would: focus(), blur(), click() and select() of HTML
// elements, submit() and reset() of forms. They go through the frame that shows the element: a
// click is a DOM click event of the frame's event store (its listeners and its default action, as
// a tap's), focus moves the window's focus through the input code, submit and reset through the
// form model. An element of a document no frame shows does nothing.
//
// A click raised by a click listener counts one level deeper than the click it handles; past 10
// levels click() does nothing, so two listeners clicking each other end.
#pragma once

#include <cstdint>

#include "script/js_class.h"

constexpr int32_t DOM_CLICK_DEPTH_LIMIT = 10;

// The body of one of the methods, or null.
JsNativeImpl Dom_FindElementActionBody(const char* name, int32_t length);
