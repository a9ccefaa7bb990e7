// The method bodies of the window class group: dialogs (alert, confirm, prompt), opening, closing,
// focusing and stopping windows, timers, scrolling, the Location navigation methods, the History
// steps, the few Navigator, PluginArray and Tobrel methods, XMLSerializer, and toString/valueOf;
// and the constructors the window names (Image, Option, XMLSerializer, DOMParser, XMLHttpRequest).
//
// The bodies choose the script host's navigation, dialog and timer service (script_navigation.h,
// script_timers.h), convert the arguments and map the answers. A dialog or window open suspends the
// script: the body posts the host request and yields, and is entered again with the same arguments
// once the host answered; the window's dialog record carries the state across the yields. One
// thread.
#pragma once

#include <cstdint>

#include "dom/script_window.h"
#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;

// The body of a window method by name, or null when the method keeps the shared empty body.
JsNativeImpl Win_FindMethodBody(const char* name, int32_t length);

// alert, confirm and prompt: one body, told which it serves (DIALOG_ALERT, DIALOG_CONFIRM,
// DIALOG_PROMPT of script_navigation.h).
int32_t Win_DialogMethod(JsContext* context, JsObjectHandle thisObject, JsValueStack* stack, int32_t mode);
// window.open(address, target name, features).
int32_t Win_OpenMethod(JsContext* context, JsObjectHandle thisObject, JsValueStack* stack);

// The constructors of the window's named properties.
enum : int32_t {
  WIN_CONSTRUCT_DOM_PARSER = 0,
  WIN_CONSTRUCT_XML_SERIALIZER = 1,
  WIN_CONSTRUCT_IMAGE = 2,
  WIN_CONSTRUCT_OPTION = 3,
  WIN_CONSTRUCT_XHR = 4,
};
// The window's constructor function of the kind, made on first use: 1 with its value, 0 failed
// (the context's error state) or none (XMLHttpRequest before its class exists).
int32_t Win_GetConstructor(JsContext* context, ScriptWindow* window, int32_t kind, JsValue* out);
// The construct bodies: new Image(width, height), new Option(text, value, defaultSelected,
// selected), new XMLSerializer() and new DOMParser().
int32_t Win_ConstructImage(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Win_ConstructOption(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Win_ConstructSerializer(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                                JsValueStack* stack);

// The History step of go(): the offset that the argument names (a text searched in the entries'
// addresses, ASCII case ignored; else a whole decimal integer) when the history has that entry.
// 1 with *step, 0 when the call moves nothing.
struct HistoryList;
int32_t Win_HistoryStepOf(HistoryList* history, const JsValue* argument, const char* text, int32_t length,
                          int32_t* step);
// The scheme test of location.assign in the compatible profile: 1 when the address passes (a
// relative address, or a scheme the registry knows), 0 when it must raise URIError.
struct SchemeRegistry;
int32_t Win_AssignSchemeKnown(SchemeRegistry* schemes, const char* text, int32_t length);
