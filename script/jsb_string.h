// What the String methods share: the receiver conversion, positions taken from arguments, character
// and byte positions of a string, and the pattern methods (match, replace, search, split).
#pragma once

#include <cstdint>

#include "script/js_class.h"
#include "script/js_value.h"

struct JsContext;
struct JsValueStack;
struct JsCharCursor;

// Frame slot 0 of a String method: the receiver has been placed among the arguments; a function
// of replace is being called; the receiver has been converted.
enum : uintptr_t { JSB_STR_RECEIVER_PLACED = 1, JSB_STR_CALLING = 2, JSB_STR_RECEIVER_CONVERTED = 3 };

// Makes the argument list exactly index long and places this after it (once per call: frame slot 0
// records it): 1, or 0 with the error state set.
int32_t Jsb_PlaceReceiver(JsContext* context, JsObjectHandle thisObject, JsValueStack* arguments, int32_t index);
// Makes the argument list exactly index long, places this after it and converts it to a string
// there (once per call: frame slot 0 records it). The string, or 0 when a conversion is pending or
// failed.
JsString Jsb_ThisString(JsContext* context, JsObjectHandle thisObject, JsValueStack* arguments, int32_t index);

// Converts the placed receiver at index to a string (the first time also restarting the argument
// conversion order below it). The string, or 0 when a conversion is pending or failed.
JsString Jsb_ConvertReceiver(JsContext* context, JsValueStack* arguments, int32_t index);

// Argument i as a position: ToNumber, then a signed 32-bit integer with saturation (NaN gives 0);
// a missing or undefined argument gives fallback. 1, or 0 when a conversion is pending or failed.
int32_t Jsb_ArgPosition(JsContext* context, JsValueStack* stack, int32_t i, int32_t fallback, int32_t* out);

// The byte offset of a character index of the string (its character index made first).
int32_t Jsb_CharOffset(JsString s, int32_t charIndex, int32_t charset);
// The character index of a byte offset (a position inside a character gives that character; the end
// gives the character count). A cursor carried over calls with growing offsets saves the walk.
int32_t Jsb_CharIndex(JsString s, int32_t offset, int32_t charset, JsCharCursor* cursor = nullptr);
// The first occurrence of the bytes at or after the byte offset that starts on a character boundary:
// its byte offset, or -1. The needle must not lie in a block that moves (nothing here allocates).
int32_t Jsb_FindText(JsString s, const uint8_t* needle, int32_t needleLength, int32_t from, int32_t charset,
                     JsCharCursor* cursor = nullptr);

// The pattern methods of String.prototype.
int32_t Jsb_StringMatch(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Jsb_StringSearch(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Jsb_StringSplit(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function, JsValueStack* stack);
int32_t Jsb_StringReplace(JsContext* context, JsObjectHandle thisObject, JsObjectHandle function,
                          JsValueStack* stack);
