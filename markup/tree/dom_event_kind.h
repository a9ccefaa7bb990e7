// The kinds of DOM events, numbered as the event table of the painting layer numbers them.
#pragma once

#include <cstdint>

enum DomEventKind : int32_t {
  DOM_EVENT_DOMFOCUS_IN = 0,  // "DOMFocusIn"
  DOM_EVENT_DOMFOCUS_OUT = 1,  // "DOMFocusOut"
  DOM_EVENT_DOMACTIVATE = 2,  // "DOMActivate"
  DOM_EVENT_CLICK = 3,  // "click"
  DOM_EVENT_DBLCLICK = 4,  // "dblclick"
  DOM_EVENT_MOUSEDOWN = 5,  // "mousedown"
  DOM_EVENT_MOUSEUP = 6,  // "mouseup"
  DOM_EVENT_MOUSEOVER = 7,  // "mouseover"
  DOM_EVENT_MOUSEMOVE = 8,  // "mousemove"
  DOM_EVENT_MOUSEOUT = 9,  // "mouseout"
  DOM_EVENT_MOUSEWHEEL = 10,  // "mousewheel"
  DOM_EVENT_CONTEXTMENU = 11,  // "contextmenu"
  DOM_EVENT_LOAD = 12,  // "load"
  DOM_EVENT_UNLOAD = 13,  // "unload"
  DOM_EVENT_ABORT = 14,  // "abort"
  DOM_EVENT_ERROR = 15,  // "error"
  DOM_EVENT_SELECT = 16,  // "select"
  DOM_EVENT_CHANGE = 17,  // "change"
  DOM_EVENT_SUBMIT = 18,  // "submit"
  DOM_EVENT_RESET = 19,  // "reset"
  DOM_EVENT_FOCUS = 20,  // "focus"
  DOM_EVENT_BLUR = 21,  // "blur"
  DOM_EVENT_RESIZE = 22,  // "resize"
  DOM_EVENT_SCROLL = 23,  // "scroll"
  DOM_EVENT_WML_ACTION = 24,  // "wml_action"
  DOM_EVENT_PICK = 25,  // "pick"
  DOM_EVENT_KEYPRESS = 26,  // "keypress"
  DOM_EVENT_KEYDOWN = 27,  // "keydown"
  DOM_EVENT_KEYUP = 28,  // "keyup"
  DOM_EVENT_SCRIPT_SCHEME = 29,  // "script_scheme"
  DOM_EVENT_SMIL_BEGIN = 30,  // "smil_begin"
  DOM_EVENT_SMIL_END = 31,  // "smil_end"
  DOM_EVENT_DOMMOUSE_SCROLL = 32,  // "DOMMouseScroll"
  DOM_EVENT_USER = 33,  // "user"
};
constexpr int32_t DOM_EVENT_KIND_COUNT = 34;
