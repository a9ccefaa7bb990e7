/*
 * Binds script's canvas elements, 2D contexts and gradients to the drawing engine. A method name
 * is looked up in one table of bodies; a body converts its arguments, finds the receiver's drawing
 * context through Cnv_GetContext, runs the engine operation and turns its negative codes into
 * script exceptions or a quiet undefined. Property reads and writes take the same route to the
 * context through Dom_CanvasProperty. The context sits on the element's record when the frame
 * shows the document, otherwise in the binding of the script's context object. Where a record or
 * an image frame is still to come, the code asks the script to yield before anything is drawn.
 * Gradients and binding contexts belong to their binding's state pointer, which the two free
 * functions near the end release and clear.
 */
#include "dom/canvas_binding.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dom/dom_exceptions.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "browser/frames.h"
#include "foundation/heap/mem.h"
#include "graphics/canvas_draw.h"
#include "graphics/canvas_element.h"
#include "graphics/image_object.h"
#include "layout/image_resources.h"
#include "layout/layout_context.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/host_class_id.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "style/css_colour_text.h"
#include "style/html_doc_internal.h"

namespace {

constexpr HostClassId CANVAS = HOST_CLASS_HTMLCanvasElement;
constexpr HostClassId CONTEXT_2D = HOST_CLASS_CanvasRenderingContext2D;
constexpr HostClassId GRADIENT = HOST_CLASS_CanvasGradient;

// The element comes first and the window record second: CanvasElementOf reads the element back
// from words[0], so the order must stay. The same element in the same window gives an equal key,
// which is why a second getContext finds the object made by the first.
HostBindingKey ContextKey(ScriptWindow* window, ArenaHandle element) {
  return HostBindingKey{HOST_BIND_CANVAS_CONTEXT, 0,
                        {static_cast<intptr_t>(element), static_cast<intptr_t>(window->windowRecord)}};
}

// The canvas element an object stands for: the element itself, or a context object's element.
ArenaHandle CanvasElementOf(JsRuntime* runtime, JsObjectHandle object, HostClassId classId) {
  if (classId == CANVAS) return Dom_ObjectNode(runtime, object);
  intptr_t words[2];
  return classId == CONTEXT_2D && Host_GetBindingWords(runtime, object, HOST_BIND_CANVAS_CONTEXT, words)
             ? static_cast<ArenaHandle>(words[0])
             : 0;
}

// The state pointer is untyped and its meaning depends on the key's kind, so the kind is tested
// before the cast. A null object, an object without a binding and a binding of another kind all
// give null.
CanvasGradient* GradientOf(JsRuntime* runtime, JsObjectHandle object) {
  HostBinding* binding = object ? Host_GetBinding(runtime, object) : nullptr;
  return binding && binding->key.kind == HOST_BIND_GRADIENT ? static_cast<CanvasGradient*>(binding->state) : nullptr;
}

int32_t ArgCount(const JsValueStack* stack) { return static_cast<int32_t>(stack->top - stack->base); }

// One observer serves all windows, as it is held in plain globals; null means that nobody listens.
CanvasCallObserver g_observer = nullptr;
void* g_observerContext = nullptr;

// Called once the arguments are converted and the receiver is found, but before the operation
// runs, so a call the engine then refuses is reported too. The numbers lie in the caller's local
// variables: an observer that wants to keep them has to copy them.
void Observe(const char* name, const double* numbers, int32_t count) {
  if (g_observer) g_observer(g_observerContext, name, numbers, count);
}

// The method bodies here return 0 after a result and after an exception alike. The outcome is left
// on the context, so the 0 must not be read as a status.
int32_t ReturnUndefined(JsContext* context) {
  Js_ReturnUndefined(context);
  return 0;
}

// The frame's document store when the frame shows the window's document, else null.
DocItemStore* FrameStoreOf(ScriptWindow* window) {
  FrameRecord* frame = window ? window->frame : nullptr;
  // A window's document can differ from the one its frame currently shows. The frame's store knows
  // nothing of such a document, so the answer is null and Cnv_GetContext falls back to the context
  // in the binding.
  if (!frame || !frame->docSet.current || &frame->docSet.current->tree != window->document) return nullptr;
  return frame->itemStore;
}

// The element record the frame's document handler made when it met the canvas element, or 0.
ArenaHandle ElementRecord(ScriptWindow* window, ArenaHandle element) {
  DocTree* tree = window->document;
  // The node is looked up before its slot is read, so a handle the tree does not know gives 0, the
  // same answer as an element that has no record yet.
  return tree && Tree_GetNode(tree, element) ? Hdoc_GetSlot(tree, element, 1) : 0;
}

// A canvas of the frame's document that the handler has not met yet gets its record when it does:
// the script waits for it. A canvas outside the document never gets one.
bool RecordPending(ScriptWindow* window, ArenaHandle element) {
  DocTree* tree = window->document;
  // Containment in the tree is tested last, after the root is known to exist. If any part fails
  // the answer is false and the caller goes on without a record instead of waiting for one.
  return FrameStoreOf(window) && (window->flags & SCRIPT_WINDOW_CANVAS) && tree && tree->root &&
         !ElementRecord(window, element) && Node_Contains(tree, tree->root, element);
}

// The canvas element behind a canvas element or context object, with its window; 0 with TypeError
// raised for any other object.
ArenaHandle ReceiverElement(JsContext* context, JsObjectHandle object, ScriptWindow** window) {
  JsRuntime* runtime = context->runtime;
  *window = object && Host_IsHostObject(runtime, object) ? Host_GetObjectWindow(runtime, object) : nullptr;
  // The class is asked for only when a window was found, which also means the object is a host
  // object. A gradient or an image element gets past that test but has no canvas behind it, so it
  // ends in the same TypeError.
  const ArenaHandle element = *window ? CanvasElementOf(runtime, object, Host_GetClassId(runtime, object)) : 0;
  if (!element) Js_ThrowError(context, JS_ERROR_TYPE);
  return element;
}

// A string value's bytes copied into buffer (NUL-terminated, at most size - 1 bytes): their length,
// or -1 when the value is no string.
int32_t StringBytes(const JsValue* value, char* buffer, int32_t size) {
  if (value->tag != JS_TAG_STRING) return -1;
  JsString s = reinterpret_cast<JsString>(value->w1);
  int32_t length = Js_GetStringLength(s);
  // Longer text is cut, not refused: with an 8-byte buffer a ten-byte string is copied as 7 bytes
  // and the answer is 7. Callers therefore see a shortened text, never an overrun, and an empty
  // string gives 0, which differs from the -1 for a value that is no string.
  if (length > size - 1) length = size - 1;
  memcpy(buffer, Js_GetStringChars(s), static_cast<size_t>(length));
  buffer[length] = 0;
  return length;
}

// Answers 1 with the string in out, or 0 with the error state set and out untouched when the
// string could not be made.
int32_t SetNewText(JsContext* context, JsValue* out, const char* text, int32_t length) {
  JsString s = Js_NewString(text, length);
  if (!s) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_SetStringValue(out, s);
  return 1;
}

// A style's value for script: its colour text, or its gradient's object.
int32_t StyleValue(JsContext* context, ScriptWindow* window, const CanvasStyle& style, JsValue* out) {
  if (style.kind == CANVAS_STYLE_COLOUR) {
    JsString s = Cnv_FormatColor(style.colour);
    if (!s) {
      Js_SetErrorState(context);
      return 0;
    }
    Js_SetStringValue(out, s);
    return 1;
  }
  if (style.kind == CANVAS_STYLE_GRADIENT && style.gradient) {
    // The key must hold the same two words as the one in Cnv_NewGradientObject. That is what makes
    // reading fillStyle return the very object script assigned to it, not a new wrapper.
    HostBindingKey key{HOST_BIND_GRADIENT, 0,
                       {reinterpret_cast<intptr_t>(style.gradient), static_cast<intptr_t>(window->windowRecord)}};
    if (JsObjectHandle object = Host_FindBinding(window, &key)) {
      Js_MakeObjectValue(out, context->runtime, object);
      return 1;
    }
  }
  // Reached by a gradient whose object is no longer bound and by a style that is neither colour
  // nor gradient: the value becomes null, and the answer is 0 with no error raised here.
  Js_SetTag(out, JS_TAG_NULL);
  return 0;
}

// fillStyle and strokeStyle writes: a colour text, or a gradient object of this window's store.
int32_t Dom_SetCanvasColor(JsContext* context, ScriptWindow* window, CanvasContext* canvas, bool fill, const JsValue* value) {
  if (value->tag == JS_TAG_STRING) {
    char text[128];
    const int32_t length = StringBytes(value, text, sizeof text);
    uint32_t colour = 0;
    if (length > 0 && Css_ParseColor(text, length, &colour)) {
      if (fill) Cnv_SetFillColor(canvas, colour);
      else Cnv_SetStrokeColor(canvas, colour);
    }
    return 1;  // text that is no colour is ignored
  }
  // Numbers, booleans, null and undefined leave the style as it was, and the write still counts as
  // done.
  if (value->tag != JS_TAG_OBJECT) return 1;
  const JsObjectHandle object = static_cast<JsObjectHandle>(value->w2);
  // An object of another window is refused with a TypeError, as is a plain script object: gradient
  // keys carry the window record, so StyleValue could not find a foreign gradient's object again.
  if (!Host_IsHostObject(context->runtime, object) || Host_GetObjectWindow(context->runtime, object) != window) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // A host object of this window that is no gradient, such as an image element, is passed over
  // without an error and the old style stays.
  if (Host_GetClassId(context->runtime, object) == GRADIENT) {
    CanvasGradient* gradient = GradientOf(context->runtime, object);
    if (gradient && fill) Cnv_SetFillGradient(canvas, gradient);
    else if (gradient) Cnv_SetStrokeGradient(canvas, gradient);
  }
  return 1;
}

// The numbers of the state: NaN and the infinities are ignored, other values converted and given
// to the setter, which refuses what lies outside its range.
int32_t WriteNumber(JsContext* context, CanvasContext* canvas, const char* name, const JsValue* value) {
  if (value->tag == JS_TAG_NAN || value->tag == JS_TAG_INFINITY || value->tag == JS_TAG_NEG_INFINITY) return 1;
  JsValue number;
  Js_ToNumber(value, context->environment, &number);
  // Conversion can itself give NaN, as for the text "abc", so the result is tested again. Zero has
  // a tag of its own and is not a plain number; without the second test a write of globalAlpha = 0
  // would be lost.
  if (!Js_IsPlainNumber(number) && number.tag != JS_TAG_ZERO) return 1;
  const double d = number.tag == JS_TAG_ZERO ? 0.0 : Js_PlainNumberDouble(number);
  // Dom_CanvasProperty has already dealt with the other names it knows, so the last branch can
  // only be miterLimit. A new numeric property needs its own comparison here, or it would change
  // the miter limit.
  if (strcmp(name, "globalAlpha") == 0) Cnv_SetGlobalAlpha(canvas, d);
  else if (strcmp(name, "lineWidth") == 0) Cnv_SetLineWidth(canvas, d);
  else Cnv_SetMiterLimit(canvas, d);
  return 1;
}

// ---- Methods ----

// The receiver's context; false with the exception raised.
bool ReceiverContext(JsContext* context, JsObjectHandle self, CanvasContext** out) {
  // False can also mean that the script was asked to yield while the canvas waits for its record;
  // no exception is raised then. In both cases the body has to return at once, with nothing drawn
  // and no result set.
  return Cnv_GetContext(context, self, out) == 1;
}

int32_t GetContextBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, self);
  const ArenaHandle element = window ? Dom_ObjectNode(context->runtime, self) : 0;
  JsValue id;
  Js_GetArg(stack, 0, &id);
  char text[8];
  // The length must be exactly 2 and the case must match: "2D", "2d " and "webgl" all give null,
  // not an exception. The small buffer is enough because a longer text is cut to 7 bytes and still
  // fails the length test.
  if (!element || StringBytes(&id, text, sizeof text) != 2 || memcmp(text, "2d", 2) != 0) {
    Js_ReturnNull(context);
    return 0;
  }
  JsValue object;
  if (!Dom_CanvasContextObject(context, window, element, &object)) return 0;
  Js_ReturnObject(context, static_cast<JsObjectHandle>(object.w2));
  return 0;
}

int32_t SaveBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  CanvasContext* canvas = nullptr;
  if (!ReceiverContext(context, self, &canvas)) return 0;
  Observe("save", nullptr, 0);
  if (!Cnv_Save(canvas)) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

int32_t RestoreBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  CanvasContext* canvas = nullptr;
  if (!ReceiverContext(context, self, &canvas)) return 0;
  Observe("restore", nullptr, 0);
  Cnv_Restore(canvas);  // an empty stack changes nothing
  Js_ReturnUndefined(context);
  return 0;
}

// createLinearGradient (4 numbers) and createRadialGradient (6).
int32_t MakeGradient(JsContext* context, JsObjectHandle self, JsValueStack* stack, int32_t count) {
  // Missing arguments are answered with undefined before the receiver's class is looked at, so a
  // short call on a wrong host object raises nothing.
  if (ArgCount(stack) < count || !Host_IsHostObject(context->runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // Cnv_GetContext would accept a canvas element as well, so the class is tested here to limit
  // gradient creation to context objects.
  if (Host_GetClassId(context->runtime, self) != CONTEXT_2D) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  double v[6] = {};
  for (int32_t i = 0; i < count; i++) {
    int32_t finite = 1;
    // Two different failures: a 0 answer means the conversion ended with an error already set,
    // while finite = 0 means it worked but gave NaN or an infinity, which raises INDEX_SIZE_ERR
    // here. The drawing methods pass over the second case quietly.
    if (!Dom_ArgToFiniteDouble(context, stack, i, &v[i], &finite)) return 0;
    if (!finite) {
      Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
      return 0;
    }
  }
  CanvasContext* canvas = nullptr;
  // The gradient creators take no context. The receiver is resolved for its failure paths only, so
  // that no gradient is allocated when there is no usable context or the script has to wait.
  if (!ReceiverContext(context, self, &canvas)) return 0;
  CanvasGradient* gradient = nullptr;
  const int32_t r = count == 4 ? Cnv_CreateLinearGradient(v[0], v[1], v[2], v[3], &gradient)
                               : Cnv_CreateRadialGradient(v[0], v[1], v[2], v[3], v[4], v[5], &gradient);
  if (r == -8) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  if (r != 0) {
    Js_SetErrorState(context);
    return 0;
  }
  JsValue object;
  // Cnv_NewGradientObject takes the gradient over whether it succeeds or not and frees it on
  // failure, so freeing it here as well would be a double free.
  if (!Cnv_NewGradientObject(context->environment, context, Host_GetObjectWindow(context->runtime, self), gradient,
                             &object))
    return 0;
  Js_ReturnObject(context, static_cast<JsObjectHandle>(object.w2));
  return 0;
}

int32_t LinearGradientBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return MakeGradient(context, self, stack, 4);
}
int32_t RadialGradientBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return MakeGradient(context, self, stack, 6);
}

// Unlike the drawing methods this checks its receiver before it converts the arguments. The offset
// is converted before the colour, so a bad offset is the error reported when both are wrong.
int32_t Dom_AddColorStop(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 2 || !Host_IsHostObject(context->runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  CanvasGradient* gradient = Host_GetClassId(context->runtime, self) == GRADIENT ? GradientOf(context->runtime, self) : nullptr;
  if (!gradient) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  double offset = 0;
  int32_t finite = 1;
  if (!Dom_ArgToFiniteDouble(context, stack, 0, &offset, &finite)) return 0;
  if (!finite) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  JsString s = Js_ArgToString(context, stack, 1);
  if (!s) return 0;
  char text[128];
  JsValue colourText;
  // StringBytes takes a script value, so the bare string is wrapped in one just to be copied out.
  Js_SetTag(&colourText, JS_TAG_STRING);
  colourText.w1 = reinterpret_cast<intptr_t>(s);
  const int32_t length = StringBytes(&colourText, text, sizeof text);
  uint32_t colour = 0;
  // A colour that cannot be parsed, or an empty text, raises SYNTAX_ERR here, whereas a fillStyle
  // write with the same text is ignored.
  if (length <= 0 || !Css_ParseColor(text, length, &colour)) {
    Dom_ThrowDomException(context, DOM_SYNTAX_ERR);
    return 0;
  }
  const int32_t r = Cnv_AddColorStop(gradient, offset, colour);
  if (r == -8) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  if (r != 0) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Drawing methods ----

enum DrawOp : int32_t {
  DRAW_ARC,
  DRAW_BEGIN_PATH,
  DRAW_BEZIER_CURVE_TO,
  DRAW_CLEAR_RECT,
  DRAW_CLOSE_PATH,
  DRAW_FILL,
  DRAW_FILL_RECT,
  DRAW_LINE_TO,
  DRAW_MOVE_TO,
  DRAW_QUADRATIC_CURVE_TO,
  DRAW_RECT,
  DRAW_ROTATE,
  DRAW_SCALE,
  DRAW_SET_TRANSFORM,
  DRAW_STROKE,
  DRAW_STROKE_RECT,
  DRAW_TRANSFORM,
  DRAW_TRANSLATE,
};

// The method's name, its argument count, and whether a refusal (-8) is an INDEX_SIZE_ERR (else it
// is passed over, as an empty path's -5 is).
struct DrawRow {
  const char* name;
  // The least number of arguments the call needs and the count reported to the observer. It must
  // not exceed 6, the size of the number array in Draw; surplus arguments are ignored.
  int32_t count;
  bool sizeRefusal;
};
const DrawRow DRAW_ROWS[] = {
    {"arc", 6, true},          {"beginPath", 0, false},        {"bezierCurveTo", 6, false},
    {"clearRect", 4, true},    {"closePath", 0, false},        {"fill", 0, false},
    {"fillRect", 4, true},     {"lineTo", 2, false},           {"moveTo", 2, false},
    {"quadraticCurveTo", 4, false}, {"rect", 4, true},         {"rotate", 1, false},
    {"scale", 2, false},       {"setTransform", 6, false},     {"stroke", 0, false},
    {"strokeRect", 4, true},   {"transform", 6, false},        {"translate", 2, false},
};

// The operation with the converted numbers: its answer (0 for those that answer nothing).
int32_t RunDrawOp(CanvasContext* c, DrawOp op, const double* v) {
  switch (op) {
    case DRAW_ARC: return Cnv_Arc(c, v[0], v[1], v[2], v[3], v[4], v[5] != 0.0 ? 1 : 0);
    case DRAW_BEGIN_PATH: Cnv_BeginPath(c); return 0;
    case DRAW_BEZIER_CURVE_TO: return Cnv_BezierCurveTo(c, v[0], v[1], v[2], v[3], v[4], v[5]);
    case DRAW_CLEAR_RECT: return Cnv_ClearRect(c, v[0], v[1], v[2], v[3]);
    case DRAW_CLOSE_PATH: return Cnv_ClosePath(c);
    case DRAW_FILL: return Cnv_Fill(c);
    case DRAW_FILL_RECT: return Cnv_FillRect(c, v[0], v[1], v[2], v[3]);
    case DRAW_LINE_TO: return Cnv_LineTo(c, v[0], v[1]);
    case DRAW_MOVE_TO: return Cnv_MoveTo(c, v[0], v[1]);
    case DRAW_QUADRATIC_CURVE_TO: return Cnv_QuadraticCurveTo(c, v[0], v[1], v[2], v[3]);
    case DRAW_RECT: return Cnv_Rect(c, v[0], v[1], v[2], v[3]);
    case DRAW_ROTATE: Cnv_Rotate(c, v[0]); return 0;
    case DRAW_SCALE: Cnv_Scale(c, v[0], v[1]); return 0;
    case DRAW_SET_TRANSFORM: Cnv_SetTransform(c, v[0], v[1], v[2], v[3], v[4], v[5]); return 0;
    case DRAW_STROKE: return Cnv_Stroke(c);
    case DRAW_STROKE_RECT: return Cnv_StrokeRect(c, v[0], v[1], v[2], v[3]);
    case DRAW_TRANSFORM: Cnv_Transform(c, v[0], v[1], v[2], v[3], v[4], v[5]); return 0;
    case DRAW_TRANSLATE: Cnv_Translate(c, v[0], v[1]); return 0;
  }
  return 0;
}

// The common steps of the drawing methods: too few arguments or a number that is not finite draw
// nothing; the arguments are converted before the receiver is looked at.
int32_t Draw(JsContext* context, JsObjectHandle self, JsValueStack* stack, DrawOp op) {
  const DrawRow& row = DRAW_ROWS[op];
  if (ArgCount(stack) < row.count) return ReturnUndefined(context);
  double v[6] = {};
  const int32_t numbers = op == DRAW_ARC ? 5 : row.count;  // arc's last argument is a flag
  for (int32_t i = 0; i < numbers; i++) {
    int32_t finite = 1;
    if (!Dom_ArgToFiniteDouble(context, stack, i, &v[i], &finite)) return 0;
    if (!finite) return ReturnUndefined(context);
  }
  // The flag is stored as a number so that it reaches RunDrawOp and the observer with the rest:
  // arc(50, 50, 20, 0, 3, true) gives v = {50, 50, 20, 0, 3, 1}.
  if (op == DRAW_ARC) v[5] = Js_ArgToBoolean(stack, 5) ? 1.0 : 0.0;
  CanvasContext* canvas = nullptr;
  if (!ReceiverContext(context, self, &canvas)) return 0;
  Observe(row.name, v, row.count);
  const int32_t r = RunDrawOp(canvas, op, v);
  // -6 sets the error state for any operation. -8 raises an exception only in rows that ask for
  // it, so it does for fillRect and does not for lineTo. Other codes, such as the -5 of fill on an
  // empty path, end as undefined.
  if (r == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  if (r == -8 && row.sizeRefusal) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  return ReturnUndefined(context);
}

// A native body is not told which method was called, so each operation needs a function address of
// its own for the table; the template makes one per operation around the shared Draw.
template <DrawOp Op>
int32_t DrawBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Draw(context, self, stack, Op);
}

// Too few arguments or a number that is not finite answer false, not undefined, and do so before
// the receiver is examined. The loop stops at the first such number, so the second argument is
// then not converted.
int32_t IsPointInPathBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  double v[2] = {};
  bool numbers = ArgCount(stack) >= 2;
  for (int32_t i = 0; numbers && i < 2; i++) {
    int32_t finite = 1;
    if (!Dom_ArgToFiniteDouble(context, stack, i, &v[i], &finite)) return 0;
    numbers = finite != 0;
  }
  if (!numbers) {
    Js_ReturnBoolean(context, 0);
    return 0;
  }
  CanvasContext* canvas = nullptr;
  if (!ReceiverContext(context, self, &canvas)) return 0;
  Observe("isPointInPath", v, 2);
  const int32_t r = Cnv_IsPointInPath(canvas, v[0], v[1]);
  if (r == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  // The engine answers 0 for a point inside the path, so the code is turned round: 0 becomes true
  // and any other code except -6 becomes false.
  Js_ReturnBoolean(context, r == 0 ? 1 : 0);
  return 0;
}

int32_t DrawImageBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 3) return ReturnUndefined(context);
  JsRuntime* runtime = context->runtime;
  JsValue imageValue;
  Js_GetArg(stack, 0, &imageValue);
  // A value that is no object becomes a null handle, so that numbers, text and plain script
  // objects share the TYPE_MISMATCH_ERR below.
  const JsObjectHandle imageObject =
      imageValue.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(imageValue.w2) : JsObjectHandle{};
  if (!imageObject || !Host_IsHostObject(runtime, imageObject)) {
    Dom_ThrowDomException(context, DOM_TYPE_MISMATCH_ERR);
    return 0;
  }
  int32_t form = 0, finite = 1;
  CanvasImageRects rects{};
  // The numbers are converted before the receiver and the image are examined, so a number that is
  // not finite ends the call quietly even when the image could not have been drawn.
  if (Cnv_DrawImageArgs(context, stack, &form, &rects, &finite) != 0) return 0;
  if (!finite) return ReturnUndefined(context);
  CanvasContext* canvas = nullptr;
  if (!ReceiverContext(context, self, &canvas)) return 0;
  const HostClassId imageClass = Host_GetClassId(runtime, imageObject);
  CanvasContext* source = nullptr;
  MemHandle image = nullptr;
  double width = 0, height = 0;
  if (imageClass == CANVAS) {
    // Cnv_GetCanvasImage has already raised the exception or asked for the yield, so nothing is
    // added here.
    if (!Cnv_GetCanvasImage(context, imageObject, &source, &width, &height)) return 0;
  } else if (imageClass == HOST_CLASS_HTMLImageElement) {
    const int32_t status = Cnv_GetElementImage(runtime, imageObject, &image, &width, &height);
    if (status == -2) {
      Js_RequestYield(context);  // called again once a frame is decoded
      return 0;
    }
    if (status != 0) {
      Dom_ThrowDomException(context, status == -8 ? DOM_TYPE_MISMATCH_ERR : DOM_INVALID_STATE_ERR);
      return 0;
    }
  } else {
    Dom_ThrowDomException(context, DOM_TYPE_MISMATCH_ERR);
    return 0;
  }
  // The shorter forms take the whole image as the source; the 3-argument form its natural size.
  if (form != 9) {
    // With an image of 64 by 48, drawImage(img, 10, 20) becomes source (0, 0, 64, 48) and
    // destination (10, 20, 64, 48), while drawImage(img, 10, 20, 32, 24) has the same source but
    // keeps its 32 by 24 destination.
    rects.sx = rects.sy = 0;
    rects.sw = width;
    rects.sh = height;
    if (form == 3) {
      rects.dw = width;
      rects.dh = height;
    }
  }
  // Eight doubles are read from sx onwards, so the fields of CanvasImageRects have to lie side by
  // side, without gaps, in the order the observer expects.
  Observe("drawImage", &rects.sx, 8);
  int32_t r;
  if (source) {
    r = Cnv_DrawCanvasImage(canvas, source, rects.sx, rects.sy, rects.sw, rects.sh, rects.dx, rects.dy, rects.dw,
                            rects.dh);
  } else {
    // The frame number is read once and used for both lock and unlock, so the pair matches even if
    // the image's current frame moves on in between.
    const int32_t frame = Mem_PeekInt32At(image, offsetof(ImageObject, currentFrame));
    Bitmap* bitmap = Gfx_ImageLockFrame(image, frame);
    r = Cnv_DrawImage(canvas, bitmap, rects.sx, rects.sy, rects.sw, rects.sh, rects.dx, rects.dy, rects.dw, rects.dh);
    if (bitmap) Gfx_ImageUnlockFrame(image, frame);
  }
  if (r == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  // Here -5 is an exception, unlike in Draw, where it is passed over.
  if (r == -5 || r == -8) {
    Dom_ThrowDomException(context, r == -5 ? DOM_TYPE_MISMATCH_ERR : DOM_INDEX_SIZE_ERR);
    return 0;
  }
  return ReturnUndefined(context);
}

struct BodyRow {
  const char* name;
  JsNativeImpl body;
};
// One table serves elements, contexts and gradients, and the lookup is by name alone. A body can
// therefore be reached with the wrong kind of receiver and has to check it itself.
const BodyRow BODIES[] = {
    {"getContext", GetContextBody},
    {"save", SaveBody},
    {"restore", RestoreBody},
    {"createLinearGradient", LinearGradientBody},
    {"createRadialGradient", RadialGradientBody},
    {"addColorStop", Dom_AddColorStop},
    {"arc", DrawBody<DRAW_ARC>},
    {"beginPath", DrawBody<DRAW_BEGIN_PATH>},
    {"bezierCurveTo", DrawBody<DRAW_BEZIER_CURVE_TO>},
    {"clearRect", DrawBody<DRAW_CLEAR_RECT>},
    {"closePath", DrawBody<DRAW_CLOSE_PATH>},
    {"fill", DrawBody<DRAW_FILL>},
    {"fillRect", DrawBody<DRAW_FILL_RECT>},
    {"lineTo", DrawBody<DRAW_LINE_TO>},
    {"moveTo", DrawBody<DRAW_MOVE_TO>},
    {"quadraticCurveTo", DrawBody<DRAW_QUADRATIC_CURVE_TO>},
    {"rect", DrawBody<DRAW_RECT>},
    {"rotate", DrawBody<DRAW_ROTATE>},
    {"scale", DrawBody<DRAW_SCALE>},
    {"setTransform", DrawBody<DRAW_SET_TRANSFORM>},
    {"stroke", DrawBody<DRAW_STROKE>},
    {"strokeRect", DrawBody<DRAW_STROKE_RECT>},
    {"transform", DrawBody<DRAW_TRANSFORM>},
    {"translate", DrawBody<DRAW_TRANSLATE>},
    {"isPointInPath", IsPointInPathBody},
    {"drawImage", DrawImageBody},
};

}  // namespace

// Answers 1 when the object is a canvas or context, -1 with a TypeError raised, and -2 when the
// script was asked to yield. A 1 does not promise a record: store and item are both empty when the
// frame does not show the document, and item alone can be 0.
int32_t Cnv_GetCanvasItem(JsContext* context, JsObjectHandle object, DocItemStore** store, ArenaHandle* item) {
  *store = nullptr;
  *item = 0;
  ScriptWindow* window = nullptr;
  const ArenaHandle element = ReceiverElement(context, object, &window);
  if (!element) return -1;
  if (RecordPending(window, element)) {
    Js_RequestYield(context);
    return -2;
  }
  *store = FrameStoreOf(window);
  *item = *store ? ElementRecord(window, element) : 0;
  return 1;
}

int32_t Cnv_GetContext(JsContext* context, JsObjectHandle object, CanvasContext** out) {
  *out = nullptr;
  JsRuntime* runtime = context->runtime;
  DocItemStore* store = nullptr;
  ArenaHandle record = 0;
  // Both -1 and -2 become 0 here, so a caller cannot tell an exception from a wait and simply has
  // to return.
  if (Cnv_GetCanvasItem(context, object, &store, &record) != 1) return 0;
  // A canvas the frame shows draws on its element record's context.
  if (record) {
    if ((*out = Cnv_ElementContext(store, record))) return 1;
    Js_ThrowError(context, JS_ERROR_TYPE);  // a record whose context could not be made or sized
    return 0;
  }
  // A document no frame shows (or a frame without canvases) keeps a context in the context object's
  // binding: its state works, its drawing has no pixels to reach.
  ScriptWindow* window = nullptr;
  // Resolved a second time because Cnv_GetCanvasItem hands back only the store and the record,
  // while the binding's key needs the element and its window.
  const ArenaHandle element = ReceiverElement(context, object, &window);
  const HostBindingKey key = ContextKey(window, element);
  JsObjectHandle contextObject = Host_FindBinding(window, &key);
  // This happens when script uses a context property on the canvas element itself before any
  // getContext call: the context object is made now, and a later getContext finds the same one.
  if (!contextObject) {
    JsValue made;
    if (!Dom_CanvasContextObject(context, window, element, &made)) return 0;
    contextObject = static_cast<JsObjectHandle>(made.w2);
  }
  HostBinding* binding = Host_GetBinding(runtime, contextObject);
  *out = binding ? static_cast<CanvasContext*>(binding->state) : nullptr;
  if (!*out) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  return 1;
}

int32_t Cnv_GetCanvasImage(JsContext* context, JsObjectHandle object, CanvasContext** image, double* width,
                           double* height) {
  *image = nullptr;
  *width = *height = 0;
  CanvasContext* canvas = nullptr;
  if (!Cnv_GetContext(context, object, &canvas)) return 0;
  // A source needs at least one pixel each way and a pixel store. A context kept only in a binding
  // can hold state without pixels, and it is refused here with a TypeError instead of being drawn
  // from.
  if (canvas->width < 1 || canvas->height < 1 || !(canvas->flags & CANVAS_HAS_PIXELS)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  *image = canvas;
  *width = canvas->width;
  *height = canvas->height;
  return 1;
}

namespace {

// The node hangs below the root of the document its window shows.
bool InShownDocument(const ScriptWindow* window, ArenaHandle node) {
  DocTree* tree = window->document;
  if (!tree || !tree->root) return false;
  // Climbs the parent links and counts the root itself as inside. The node has to belong to this
  // tree, as each lookup is dereferenced directly.
  for (ArenaHandle n = node; n; n = Tree_GetNode(tree, n)->parent)
    if (n == tree->root) return true;
  return false;
}

}  // namespace

// Answers 0 with the image and its size, -1 when there is nothing to draw, -2 when the caller
// should yield and ask again, and -8 for an image marked not to draw. The handle still belongs to
// the image resource; the caller only borrows it.
int32_t Cnv_GetElementImage(JsRuntime* runtime, JsObjectHandle element, MemHandle* image, double* width,
                            double* height) {
  *image = nullptr;
  *width = *height = 0;
  ScriptWindow* window = element && Host_IsHostObject(runtime, element) ? Host_GetObjectWindow(runtime, element) : nullptr;
  const ArenaHandle node = window ? Dom_ObjectNode(runtime, element) : 0;
  DocItemStore* store = node ? FrameStoreOf(window) : nullptr;
  if (!store || !Rgeo_StoreHasImages(store) || !Rgeo_GetImageState(store)) return -1;
  const ArenaHandle item = Rgeo_FindContentItem(store, static_cast<intptr_t>(node));
  // Image entries are made when the element is laid out: until the frame's layout has caught up
  // with the document the element may still get one. An element in no document (made by script,
  // or taken out) is never laid out, so waiting for it would never end.
  if (!item) return (window->frame->view.layout.flags & LAYOUT_COMPLETE) || !InShownDocument(window, node) ? -1 : -2;
  const ImageResource* resource = item ? Rgeo_Resource(store, Rgeo_ItemResource(store, item)) : nullptr;
  if (!resource || !resource->image) return -1;
  // A broken image or one the settings refuse is not available; one marked not to draw cannot be.
  if (resource->flags & (IMGRES_FAILED | IMGRES_REFUSED)) return -1;
  // Tested after the failed and refused flags, so an image that is both broken and marked not to
  // draw answers -1, which DrawImageBody reports as INVALID_STATE_ERR.
  if (resource->flags & IMGRES_SKIP_DRAW) return -8;
  if (resource->framesDecoded < 1) {
    // Waiting for a decode that visibility would defer forever would never end.
    Rgeo_EnsureItemLoading(store, item);
    Rgeo_AllowImageDecode(store, item);
    return -2;
  }
  *image = resource->image;
  // Each side falls back on its own to the size stored in the image object: a natural width of 0
  // with a stored width of 120 gives 120, whatever the height does.
  const int32_t w = resource->naturalWidth, h = resource->naturalHeight;
  *width = w > 0 ? w : Mem_PeekInt32At(resource->image, offsetof(ImageObject, width));
  *height = h > 0 ? h : Mem_PeekInt32At(resource->image, offsetof(ImageObject, height));
  return 0;
}

int32_t Cnv_DrawImageArgs(JsContext* context, JsValueStack* arguments, int32_t* count, CanvasImageRects* rects,
                          int32_t* finite) {
  *rects = CanvasImageRects{};
  *finite = 1;
  // The count is rounded down to a known form: 4 arguments are read as 3, 6 to 8 as 5, and 12 as
  // 9. The caller must make sure there are at least three, since two numbers are read even below
  // that.
  const int32_t given = ArgCount(arguments);
  *count = given >= 9 ? 9 : given >= 5 ? 5 : given >= 3 ? 3 : given;
  double* nine[8] = {&rects->sx, &rects->sy, &rects->sw, &rects->sh, &rects->dx, &rects->dy, &rects->dw, &rects->dh};
  // For the 5-argument form arguments 1 to 4 land in dx, dy, dw and dh. The source fields keep
  // their zeros until the caller fills them from the image's size.
  double* const* targets = *count == 9 ? nine : nine + 4;  // the shorter forms read the destination only
  const int32_t numbers = *count == 9 ? 8 : *count == 5 ? 4 : 2;
  for (int32_t i = 0; i < numbers; i++) {
    // Argument 0 is the image, hence i + 1. The -5 means that the conversion failed with its error
    // set; a number that is not finite answers 0 with *finite cleared, and the remaining arguments
    // are left unconverted.
    if (!Dom_ArgToFiniteDouble(context, arguments, i + 1, targets[i], finite)) return -5;
    if (!*finite) return 0;
  }
  return 0;
}

void Dom_SetCanvasCallObserver(CanvasCallObserver observer, void* context) {
  g_observer = observer;
  g_observerContext = context;
}

// Finds or makes the context object and gives its binding a drawing context if it has none, so
// repeated calls keep the state script has set. While the element has a record, Cnv_GetContext
// prefers the record's context to this one.
int32_t Dom_CanvasContextObject(JsContext* context, ScriptWindow* window, ArenaHandle element, JsValue* out) {
  const HostBindingKey key = ContextKey(window, element);
  if (!Host_GetOrCreateBoundObject(context, window, &key, CONTEXT_2D, out)) {
    Js_SetErrorState(context);
    return 0;
  }
  HostBinding* binding = Host_GetBinding(context->runtime, static_cast<JsObjectHandle>(out->w2));
  if (binding && !binding->state) {
    CanvasContext* canvas = Cnv_CreateContext(window->frame, 2);
    // The object stays bound without a state, so a later call finds it and tries again to make the
    // context.
    if (!canvas) {
      Js_SetErrorState(context);
      return 0;
    }
    binding->state = canvas;
  }
  return 1;
}

JsString Cnv_FormatColor(uint32_t argb) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  char text[40];
  int32_t length = 0;
  // Only a fully opaque colour uses the short form: 0xFF00FF00 gives "#00ff00" and 0x80FF0000
  // gives "rgba(255,0,0,0.50)".
  if (a == 255) {
    length = snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  } else {
    // Thousandths first, then rounded to hundredths.
    const uint32_t thousandths = a * 1000 / 255;
    // Alpha 128 gives 501 thousandths and then 50 hundredths, "0.50". Alpha 254 gives 996 and then
    // 100, printed as "1.00", which is why the whole part is computed and not fixed at 0.
    const uint32_t hundredths = (thousandths + 5) / 10;
    length = snprintf(text, sizeof text, "rgba(%u,%u,%u,%u.%02u)", r, g, b, hundredths / 100, hundredths % 100);
  }
  return Js_NewString(text, length);
}

int32_t Cnv_NewGradientObject(JsEnvironment*, JsContext* context, ScriptWindow* window, CanvasGradient* gradient,
                              JsValue* out) {
  // The gradient's address makes the key distinct for each live gradient. The 0 for a missing
  // window only keeps the initialiser from dereferencing null; the next test refuses that case.
  HostBindingKey key{HOST_BIND_GRADIENT, 0,
                     {reinterpret_cast<intptr_t>(gradient), window ? static_cast<intptr_t>(window->windowRecord) : 0}};
  if (!window || !Host_GetOrCreateBoundObject(context, window, &key, GRADIENT, out)) {
    Cnv_FreeGradient(gradient);
    Js_SetErrorState(context);
    return 0;
  }
  // From here on the binding owns the gradient, and Cnv_FreeGradientBinding releases it.
  if (HostBinding* binding = Host_GetBinding(context->runtime, static_cast<JsObjectHandle>(out->w2)))
    binding->state = gradient;
  return 1;
}

void Cnv_FreeGradientBinding(HostBinding* binding, ScriptWindow*) {
  Cnv_FreeGradient(static_cast<CanvasGradient*>(binding->state));
  // Cleared so that GradientOf answers null afterwards and addColorStop raises a TypeError instead
  // of touching freed memory.
  binding->state = nullptr;
}

void Dom_FreeCanvasContextBinding(HostBinding* binding) {
  Cnv_FreeContext(static_cast<CanvasContext*>(binding->state));
  // Cleared so that no later lookup through the binding returns the freed context;
  // Dom_CanvasContextObject would make a new one.
  binding->state = nullptr;
}

// Answers -1 for a name that is no canvas property, so the caller can look elsewhere, 0 when the
// class lacks the property or the access failed, 1 when done, and JS_PUT_PENDING for a write that
// has to wait. A read on a canvas still waiting for its record yields inside Cnv_GetContext and
// answers 0.
int32_t Dom_CanvasProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                           const char* name, JsValue* value, int32_t reading) {
  static const char* const NAMES[] = {"canvas",    "fillStyle",  "strokeStyle", "globalAlpha",
                                      "lineWidth", "miterLimit", "lineCap",     "lineJoin"};
  bool known = false;
  for (const char* n : NAMES) known = known || strcmp(n, name) == 0;
  if (!known) return -1;
  // A canvas element has the context's properties too; canvas itself only a context.
  if (classId != CONTEXT_2D && (classId != CANVAS || strcmp(name, "canvas") == 0)) return 0;
  // A write waits with the script for the canvas's record, and is made again then.
  if (!reading && RecordPending(window, CanvasElementOf(context->runtime, object, classId)))
    return JS_PUT_PENDING;
  CanvasContext* canvas = nullptr;
  if (!Cnv_GetContext(context, object, &canvas)) return 0;
  if (strcmp(name, "canvas") == 0) {
    if (!reading) return 1;  // read-only
    const ArenaHandle element = CanvasElementOf(context->runtime, object, classId);
    return Host_GetNodeObject(context, window, window->document, element, -1, value) ? 1 : 0;
  }
  const bool fill = strcmp(name, "fillStyle") == 0;
  if (fill || strcmp(name, "strokeStyle") == 0) {
    if (reading) return StyleValue(context, window, fill ? canvas->state.fill : canvas->state.strokeStyle, value);
    return Dom_SetCanvasColor(context, window, canvas, fill, value);
  }
  if (strcmp(name, "lineCap") == 0 || strcmp(name, "lineJoin") == 0) {
    // The fifth letter tells the two names apart: 'C' in lineCap, 'J' in lineJoin.
    const bool cap = name[4] == 'C';
    if (reading) {
      const char* text = nullptr;
      const int32_t length = cap ? Cnv_GetLineCap(canvas, &text) : Cnv_GetLineJoin(canvas, &text);
      // With length 0 the text pointer may still be null, so an empty literal is passed instead.
      return SetNewText(context, value, length ? text : "", length);
    }
    char text[16];
    const int32_t length = StringBytes(value, text, sizeof text);
    // A value that is no string gives -1 and is ignored. Text over 15 bytes is cut, which the
    // keywords such as "square" or "miter" never reach.
    if (length >= 0) {
      if (cap) Cnv_SetLineCap(canvas, text, length);
      else Cnv_SetLineJoin(canvas, text, length);
    }
    return 1;
  }
  if (!reading) return WriteNumber(context, canvas, name, value);
  const double d = strcmp(name, "globalAlpha") == 0 ? Cnv_GetGlobalAlpha(canvas)
                   : strcmp(name, "lineWidth") == 0  ? Cnv_GetLineWidth(canvas)
                                                     : Cnv_GetMiterLimit(canvas);
  Js_SetDouble(value, d);
  return 1;
}

JsNativeImpl Dom_FindCanvasMethodBody(const char* name, int32_t length) {
  // The lengths are compared first, so name needs no terminating NUL and memcmp stays within both
  // texts. A negative length turns into a huge unsigned one and matches no row.
  for (const BodyRow& row : BODIES)
    if (static_cast<size_t>(length) == strlen(row.name) && memcmp(row.name, name, static_cast<size_t>(length)) == 0)
      return row.body;
  return nullptr;
}
