// The global functions: eval, parseInt, parseFloat, isNaN, isFinite, escape, unescape and the four
// URI coders.
#include <cstring>

#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_number.h"
#include "script/js_percent.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "script/jsb_eval.h"
#include "script/jsb_rows.h"

namespace {

// Implements the global conversion and coding functions as natives that share one pattern: convert
// the argument, pin its text if it is a string, run a shared parser or coder over the bytes, and
// write the result into the context. The natives return 0 on success and failure alike, so the
// outcome is what they left in the context. One template serves escape and unescape, another the
// four URI coders, which differ in direction and in the bytes they keep. The rows at the end bind
// the script names to these functions, with eval taken from its own module.
int32_t CharsetOf(JsContext* context) { return Js_EnvCharset(context->environment); }

// Runs a reader over the pinned text of a string.
template <typename Reader>
void ReadPinned(JsString s, Reader reader) {
  // The pointer is good only until the unlock, so a reader must copy out what it needs; the
  // readers here store their results in captured locals.
  const uint8_t* bytes = Js_LockStringChars(s);
  reader(bytes, Js_GetStringLength(s));
  Js_UnlockStringChars(s);
}

int32_t GlobalParseInt(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  // This first conversion fixes the order, text before radix; its handle is used only for the
  // failure check.
  JsString text = Js_ArgToString(context, stack, 0);
  if (!text) return 0;
  JsValue radixValue;
  // 0 is preset as the radix for a call that gives none.
  Js_SetInt(&radixValue, 0);
  if (!Js_ArgToNumberOr(context, stack, 1, &radixValue)) return 0;
  // A radix that converts to NaN, such as "x", counts as not given.
  const int32_t radix = radixValue.tag == JS_TAG_NAN ? 0 : Js_ToInt32(&radixValue, context->environment);
  // 0 passes on as "no radix chosen"; otherwise 2 to 36 are accepted, so 1, 37 and -1 all give
  // NaN.
  if (radix != 0 && (radix < 2 || radix > 36)) {
    Js_ReturnNaN(context);
    return 0;
  }
  text = Js_ArgToString(context, stack, 0);  // the number conversion may have moved the stack
  JsValue out;
  ReadPinned(text, [&](const uint8_t* bytes, int32_t length) {
    Js_ParseIntText(bytes, length, radix, context->environment, nullptr, nullptr, &out);
  });
  Js_ReturnValue(context, &out);
  return 0;
}

int32_t GlobalParseFloat(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString text = Js_ArgToString(context, stack, 0);
  if (!text) return 0;
  JsValue out;
  ReadPinned(text, [&](const uint8_t* bytes, int32_t length) {
    Js_ParseFloatText(bytes, length, context->environment, nullptr, nullptr, &out);
  });
  Js_ReturnValue(context, &out);
  return 0;
}

int32_t GlobalIsNaN(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue n;
  if (!Js_ArgToNumber(context, stack, 0, &n)) return 0;
  Js_ReturnBoolean(context, n.tag == JS_TAG_NAN);
  return 0;
}

int32_t GlobalIsFinite(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsValue n;
  if (!Js_ArgToNumber(context, stack, 0, &n)) return 0;
  // Each non-finite number has its own tag, so three comparisons decide it without looking at a
  // double.
  Js_ReturnBoolean(context, n.tag != JS_TAG_NAN && n.tag != JS_TAG_INFINITY && n.tag != JS_TAG_NEG_INFINITY);
  return 0;
}

template <bool Escape>
int32_t GlobalEscape(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString text = Js_ArgToString(context, stack, 0);
  if (!text) return 0;
  // Stays 0 when the coder cannot make its string, which the check below turns into the error
  // state.
  JsString out = 0;
  ReadPinned(text, [&](const uint8_t* bytes, int32_t length) {
    out = Escape ? Js_EscapeText(bytes, length, CharsetOf(context)) : Js_UnescapeText(bytes, length, CharsetOf(context));
  });
  if (!out) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, out);
  return 0;
}

bool IsAlnum(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
// strchr also finds the terminating zero, so without the first test a zero byte would belong to
// every set.
bool In(uint8_t b, const char* set) { return b && strchr(set, b) != nullptr; }

// encodeURI leaves the URI's own separators alone: "a/b&c" stays as it is.
int32_t KeepUri(uint8_t b, int32_t) { return IsAlnum(b) || In(b, ";/?:@&=+$,-_.!~*'()#"); }
// Separators are not in this set, so "a/b&c" becomes "a%2Fb%26c".
int32_t KeepUriComponent(uint8_t b, int32_t) { return IsAlnum(b) || In(b, "-_.!~*'()"); }
// For decoding, these are the characters whose escapes stay escaped: decodeURI turns "%2F%41" into
// "%2FA".
int32_t KeepReserved(uint8_t b, int32_t) { return In(b, ";/?:@&=+$,#"); }
int32_t KeepNothing(uint8_t, int32_t) { return 0; }

template <bool Encode, JsKeepByte Keep>
int32_t GlobalUri(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString text = Js_ArgToString(context, stack, 0);
  if (!text) return 0;
  JsString out = 0;
  int32_t r = 0;
  ReadPinned(text, [&](const uint8_t* bytes, int32_t length) {
    r = Encode ? Js_EscapeToString(bytes, length, CharsetOf(context), 0, Keep, &out)
               : Js_UnescapeToString(bytes, length, CharsetOf(context), 0, Keep, &out);
  });
  // Tested before the general failure below, so that bad input becomes an error thrown to the
  // script instead of stopping the context.
  if (r == JS_PERCENT_BAD) {
    Js_ThrowBadUri(context);  // a malformed escape, or a lone surrogate to encode
    return 0;
  }
  if (r < 0 || !out) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, out);
  return 0;
}

// The length is passed by hand and must equal the characters in name.
constexpr JsNativeMethod Row(const char* name, intptr_t length, JsNativeImpl impl, intptr_t args,
                             intptr_t attributes) {
  return JsNativeMethod{Js_MaterialiseMethod, {name, length, attributes, name, impl, args, 0}};
}

constexpr intptr_t PLAIN = JS_ATTR_DONTENUM;
constexpr intptr_t FLOATING = JS_ATTR_DONTENUM | JS_ATTR_INT_OMIT;

constexpr JsNativeMethod ROWS[11] = {
    Row("eval", 4, Jsb_GlobalEval, 1, FLOATING),
    Row("parseInt", 8, GlobalParseInt, 2, PLAIN),
    Row("parseFloat", 10, GlobalParseFloat, 1, FLOATING),
    Row("isNaN", 5, GlobalIsNaN, 1, PLAIN),
    Row("isFinite", 8, GlobalIsFinite, 1, FLOATING),
    Row("escape", 6, GlobalEscape<true>, 1, PLAIN),
    Row("unescape", 8, GlobalEscape<false>, 1, PLAIN),
    Row("encodeURI", 9, GlobalUri<true, KeepUri>, 1, PLAIN),
    Row("encodeURIComponent", 18, GlobalUri<true, KeepUriComponent>, 1, PLAIN),
    Row("decodeURI", 9, GlobalUri<false, KeepReserved>, 1, PLAIN),
    Row("decodeURIComponent", 18, GlobalUri<false, KeepNothing>, 1, PLAIN),
};

}  // namespace

// A new function needs an entry here as well as in ROWS, and both sizes raised.
constinit const JsNativeMethod* const Jsb_GlobalFunctionRows[11] = {
    &ROWS[0], &ROWS[1], &ROWS[2], &ROWS[3], &ROWS[4], &ROWS[5], &ROWS[6], &ROWS[7], &ROWS[8], &ROWS[9], &ROWS[10],
};
