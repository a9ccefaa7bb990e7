// The window group's method bodies and constructors.
#include "dom/window_methods.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frames.h"
#include "dom/dom_attributes.h"
#include "dom/dom_edit_methods.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_listeners.h"
#include "dom/dom_methods.h"
#include "dom/dom_nodes.h"
#include "dom/html_properties.h"
#include "dom/host_hooks.h"
#include "dom/script_navigation.h"
#include "dom/script_queue.h"
#include "dom/script_timers.h"
#include "dom/window_class_group.h"
#include "dom/xml_http_request.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_tree.h"
#include "net/load_records.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "style/html_doc_forms.h"
#include "urlmime/url.h"
#include "urlmime/url_scheme.h"

namespace {

// Carries out the methods and constructors that script calls on window, history, location,
// navigator and serializer objects, by passing them to the host, frame and DOM layers. A name
// lookup yields a native body, which reads its arguments from the call's value stack and leaves
// its outcome in the context: a return value, a thrown error, an error state or a request to
// yield. Dialogs and window opening take several passes over the same call and share the window's
// dialog state, so the waiting test has to come before the answer is read. Constructors are
// created on first use and kept as bindings of their window.
int32_t ArgCount(const JsValueStack* stack) { return stack->top - stack->base; }

// The receiver's window when it is a live host object, else null.
ScriptWindow* WindowOf(JsContext* context, JsObjectHandle object) {
  JsRuntime* runtime = context->runtime;
  return object && Host_IsHostObject(runtime, object) ? Host_GetObjectWindow(runtime, object) : nullptr;
}

// The frame of the receiver's window while its record is open.
FrameRecord* FrameOf(JsContext* context, JsObjectHandle object) {
  ScriptWindow* window = WindowOf(context, object);
  // The frame pointer alone is not enough. The record is looked up again by its id on each call,
  // so a window whose record is gone or marked closed gives null, and the methods then act as if
  // there were no frame.
  if (!window || !window->frame || !window->windowRecord) return nullptr;
  HostWindowRecord* record = Host_GetWindowRecord(window->host, window->windowRecord);
  return record && !(record->flags & HOST_RECORD_CLOSED) ? window->frame : nullptr;
}

// The argument's text as a NUL-terminated copy the caller frees (Mem_Free): the argument is
// converted in place first. Null with the context stopped when out of memory.
char* ArgText(JsContext* context, JsValueStack* stack, int32_t index, int32_t* length) {
  JsString s = Js_ArgToString(context, stack, index);
  if (!s) return nullptr;
  // The extra byte for the NUL means even an empty string gets a real allocation, so a null result
  // stands for failure and not for empty text. The length is written on success only.
  const int32_t n = Js_GetStringLength(s);
  char* copy = static_cast<char*>(Mem_Alloc(n + 1));
  if (!copy) {
    Js_SetErrorState(context);
    return nullptr;
  }
  memcpy(copy, Js_GetStringChars(s), static_cast<size_t>(n));
  copy[n] = 0;
  *length = n;
  return copy;
}

// Turns a failed string creation into the context's error state, so callers can return straight
// after it without a check of their own.
void ReturnText(JsContext* context, const char* bytes, int32_t length) {
  if (!Js_ReturnNewString(context, bytes, length)) Js_SetErrorState(context);
}

// ---- Dialogs ----

int32_t AlertBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Win_DialogMethod(c, self, stack, DIALOG_ALERT);
}
int32_t ConfirmBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Win_DialogMethod(c, self, stack, DIALOG_CONFIRM);
}
int32_t PromptBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Win_DialogMethod(c, self, stack, DIALOG_PROMPT);
}

// Whether the window's dialog record keeps this call waiting: another's dialog, or this one not
// answered yet.
bool MustWait(ScriptWindow* window, JsContext* context) {
  // The query answers -1 when nothing is pending. Callers ask this before they query
  // DIALOG_ANSWERED, so that an answer is read only when no other context's dialog is in the way.
  return Host_IsOtherContextDialog(window, context) || Host_GetDialogResult(window, DIALOG_WAITING) != -1;
}

// ---- The other Window bodies ----

int32_t OpenBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Win_OpenMethod(c, self, stack);
}

// A window with no open frame still gets undefined. A negative result from the host ends the body
// without a return value.
int32_t CloseBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  if (FrameRecord* frame = FrameOf(context, self)) {
    if (Host_CloseWindow(context, self, WindowOf(context, self), frame) < 0) return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

// Needs both an open frame and the frame's window. Without either the call does nothing and still
// returns undefined.
int32_t FocusBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  if (FrameRecord* frame = FrameOf(context, self)) {
    if (frame->window) Frm_LoadDocument(frame->window, frame, nullptr, 0, 0, 3);
  }
  Js_ReturnUndefined(context);
  return 0;
}

int32_t FindBody(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  Js_ReturnBoolean(context, 1);
  return 0;
}

int32_t StopBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  constexpr int32_t STOP_BY_SCRIPT = 0x80000;
  if (FrameRecord* frame = FrameOf(context, self)) Frm_StopTree(frame, STOP_BY_SCRIPT);
  Js_ReturnUndefined(context);
  return 0;
}

int32_t HomeBody(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  // The browser keeps no home page address: nothing to go to.
  Js_ReturnUndefined(context);
  return 0;
}

// scroll and scrollTo (absolute 1), scrollBy (0): a missing coordinate is 0.
int32_t ScrollWith(JsContext* context, JsObjectHandle self, JsValueStack* stack, int32_t absolute) {
  // Arguments are converted before the frame is looked at, so a conversion that fails ends the
  // call even for a closed window. Arguments past the second are not read. scrollBy(5) gives {5,
  // 0} with absolute 0.
  int32_t xy[2] = {0, 0};
  for (int32_t i = 0; i < 2 && i < ArgCount(stack); i++)
    if (!Dom_ArgToInt32(context, stack, i, &xy[i])) return 0;
  if (FrameOf(context, self) && Host_ScrollView(context, self, xy[0], xy[1], absolute) == 0) return 0;  // waits
  Js_ReturnUndefined(context);
  return 0;
}
int32_t ScrollBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return ScrollWith(c, self, stack, 1);
}
int32_t ScrollByBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return ScrollWith(c, self, stack, 0);
}

// The sign of the host's result picks the outcome: negative ends the body with no return value, 0
// gives undefined, and a positive id goes to the script, which can hand it to clearTimeout or
// clearInterval.
int32_t TimerWith(JsContext* context, JsObjectHandle self, JsValueStack* stack, int32_t repeat) {
  const int32_t id = Host_SetTimer(context, self, stack, repeat);
  if (id < 0) return 0;
  if (id == 0)
    Js_ReturnUndefined(context);
  else
    Js_ReturnInt(context, id);
  return 0;
}
int32_t SetTimeoutBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return TimerWith(c, self, stack, 0);
}
int32_t SetIntervalBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return TimerWith(c, self, stack, 1);
}
// Serves both clearTimeout and clearInterval, so one kind of id works with either name. Without an
// argument nothing is cleared, and a nonzero host result ends the body with no return value.
int32_t ClearTimerBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) >= 1 && Host_ClearTimerCall(context, self, stack) != 0) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// ---- History ----

int32_t HistoryStep(JsContext* context, JsObjectHandle self, int32_t step) {
  // Only -6 leaves the call without a return value. Any other result, a step that could not be
  // taken included, ends as undefined.
  if (Host_HistoryMove(context, self, step) == -6) return 0;
  Js_ReturnUndefined(context);
  return 0;
}
int32_t BackBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack*) { return HistoryStep(c, self, -1); }
int32_t ForwardBody(JsContext* c, JsObjectHandle self, JsObjectHandle, JsValueStack*) { return HistoryStep(c, self, 1); }

// A string is searched for in the addresses of the history, while any other value is read as a
// number of steps. With no argument or no history the argument is not even converted.
int32_t GoBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  FrameRecord* frame = FrameOf(context, self);
  HistoryList* history = frame && frame->window ? frame->window->history : nullptr;
  if (ArgCount(stack) < 1 || !history) {
    Js_ReturnUndefined(context);
    return 0;
  }
  JsValue argument;
  Js_GetArg(stack, 0, &argument);
  // The tag has to be read before ArgText, which converts the argument in place; afterwards a
  // number could no longer be told from a string. So go(2) asks for two entries forward, while
  // go("2") looks for an address that contains a 2.
  const bool isText = argument.tag == JS_TAG_STRING;
  int32_t length = 0;
  char* text = ArgText(context, stack, 0, &length);
  if (!text) return 0;
  int32_t step = 0;
  // The argument pointer serves only as a switch between search and number. The characters come
  // from the text copy, which can be freed as soon as the step is known.
  const int32_t moves = Win_HistoryStepOf(history, isText ? &argument : nullptr, text, length, &step);
  Mem_Free(text);
  if (moves) return HistoryStep(context, self, step);
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Location ----

int32_t AssignBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // Only an environment in compatibility mode checks the scheme first and throws a URI error for
  // an unknown one. Other environments go straight to the host's navigation.
  if (context->environment && (context->environment->flags & JS_COMPATIBILITY)) {
    FrameRecord* frame = FrameOf(context, self);
    if (!frame) {
      Js_ReturnUndefined(context);
      return 0;
    }
    int32_t length = 0;
    char* text = ArgText(context, stack, 0, &length);
    if (!text) return 0;
    BrowserInstance* browser = frame->window ? frame->window->browser : nullptr;
    // Without a browser there is no scheme registry to ask, so the scheme counts as known and the
    // navigation goes on.
    const int32_t known = browser ? Win_AssignSchemeKnown(&browser->schemes, text, length) : 1;
    Mem_Free(text);
    if (!known) {
      Js_ThrowError(context, JS_ERROR_URI);
      return 0;
    }
  }
  // The final 1 is what sets assign apart from replace, which passes 0. After -6 or -2 the body
  // ends without a return value.
  const int32_t r = Host_LocationAssign(context, self, stack, 1);
  if (r == -6 || r == -2) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// Unlike assign, this makes no scheme check in compatibility mode. A call without arguments
// navigates nowhere and returns undefined.
int32_t ReplaceBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) >= 1) {
    const int32_t r = Host_LocationAssign(context, self, stack, 0);
    if (r == -6 || r == -2) return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

int32_t ReloadBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  const int32_t r = Host_LocationReload(context, self, stack);
  if (r == -6 || r == -2) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Navigator, plug-ins, the player's object ----

int32_t FalseBody(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  // javaEnabled: the browser's plug-in list is empty, so no Java handler is enabled; taintEnabled.
  Js_ReturnBoolean(context, 0);
  return 0;
}

int32_t RefreshBody(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  // No window holds a plug-in instance to reload for.
  Js_ReturnUndefined(context);
  return 0;
}

int32_t VersionBody(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack*) {
  // Two 32-bit integers take at most 11 characters each, which with the dot and the NUL makes 24.
  // The output is therefore never cut and snprintf's result is the true length: "3.5", length 3.
  char text[24];
  const int32_t length = snprintf(text, sizeof text, "%d.%d", 3, 5);
  ReturnText(context, text, length);
  return 0;
}

int32_t SerializeBody(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  JsString text = nullptr;
  // A missing argument is given -1, so it ends in the same type error as a value that cannot be
  // serialized.
  const int32_t r = ArgCount(stack) >= 1 ? Dom_SerializeNode(context->runtime, stack, &text) : -1;
  // The codes -2 and -6 must be tested before the general negative case, or waiting and an
  // exhausted memory would both reach the script as a type error.
  if (r == -2) {
    Js_RequestYield(context);
    return 0;
  }
  if (r == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  if (r < 0 || !text) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  Js_ReturnString(context, text);
  return 0;
}

// Also serves valueOf. Location objects answer with their address; objects of other classes go to
// the DOM's toString body.
int32_t ToStringBody(JsContext* context, JsObjectHandle self, JsObjectHandle function, JsValueStack* stack) {
  if (Host_GetClassId(context->runtime, self) == WIN_CLASS_Location) {
    // The address of the frame's current document and the fragment it was loaded with; a window
    // outside frames reads its document's address.
    ScriptWindow* window = WindowOf(context, self);
    FrameRecord* frame = window ? window->frame : nullptr;
    const Atom url = frame && frame->currentLoad ? Host_GetFrameUrlUnlessFlagged(frame) : Win_LocationUrl(window);
    if (!url) {
      // Having no address is not an error: the script gets an empty string.
      ReturnText(context, "", 0);
      return 0;
    }
    // A null fragment can mean that there is none or that reading it failed. The flag tells the
    // two apart, and only failure stops the call.
    int32_t failed = 0;
    const Atom fragment = Win_LocationFragment(window, &failed);
    const int32_t urlLength = Atom_Length(url), fragmentLength = fragment ? Atom_Length(fragment) : 0;
    // Passing null creates a string of the final length to be filled below. An address of 20 bytes
    // and a fragment of 4 give 24 bytes, joined with nothing put between them.
    JsString s = failed ? nullptr : Js_NewString(nullptr, urlLength + fragmentLength);
    if (s) {
      // The atoms' texts are read after the allocation, which may move them.
      char* chars = reinterpret_cast<char*>(Js_GetStringChars(s));
      memcpy(chars, Atom_Text(url), static_cast<size_t>(urlLength));
      if (fragmentLength) memcpy(chars + urlLength, Atom_Text(fragment), static_cast<size_t>(fragmentLength));
    }
    // The fragment's reference is let go whether or not the string was made, so this must stay
    // ahead of the failure return.
    if (fragment) Atom_Release(fragment);
    if (!s) {
      Js_SetErrorState(context);
      return 0;
    }
    Js_ReturnString(context, s);
    return 0;
  }
  // "[object " and the class name, as for the DOM classes.
  static const JsNativeImpl domToString = Dom_FindMethodBody("toString", 8);
  // The DOM body is looked up once and kept in the static. If the DOM table has no such name, the
  // shared empty method answers.
  return domToString ? domToString(context, self, function, stack) : Host_EmptyMethod(context, self, function, stack);
}

// Pairs a script-visible name with the native body that carries it out.
struct Body {
  const char* name;
  JsNativeImpl body;
};
// The lookup goes by name alone and knows no class, so a body must suit every class that has the
// name; ToStringBody checks the class itself for that reason. Names with the same behaviour share
// a body, as scroll and scrollTo do. The search is linear, so the order of the rows does not
// matter, but each name must appear once.
const Body BODIES[] = {
    {"addEventListener", Dom_AddEventListenerBody},
    {"alert", AlertBody},
    {"assign", AssignBody},
    {"attachEvent", Dom_AttachEventBody},
    {"back", BackBody},
    {"clearInterval", ClearTimerBody},
    {"clearTimeout", ClearTimerBody},
    {"close", CloseBody},
    {"confirm", ConfirmBody},
    {"detachEvent", Dom_DetachEventBody},
    {"find", FindBody},
    {"focus", FocusBody},
    {"forward", ForwardBody},
    {"go", GoBody},
    {"home", HomeBody},
    {"javaEnabled", FalseBody},
    {"open", OpenBody},
    {"parseFromString", Xhr_ParseFromString},
    {"prompt", PromptBody},
    {"refresh", RefreshBody},
    {"reload", ReloadBody},
    {"removeEventListener", Dom_RemoveEventListenerBody},
    {"replace", ReplaceBody},
    {"scroll", ScrollBody},
    {"scrollBy", ScrollByBody},
    {"scrollTo", ScrollBody},
    {"serializeToString", SerializeBody},
    {"setInterval", SetIntervalBody},
    {"setTimeout", SetTimeoutBody},
    {"stop", StopBody},
    {"taintEnabled", FalseBody},
    {"toString", ToStringBody},
    {"valueOf", ToStringBody},
    {"version", VersionBody},
};

// ---- Constructors ----

const JsCtorSpec CONSTRUCTORS[] = {
    {"DOMParser", 9, JS_ATTR_DONTENUM, "DOMParser", Win_ConstructSerializer, 0, 0},
    {"XMLSerializer", 13, JS_ATTR_DONTENUM, "XMLSerializer", Win_ConstructSerializer, 0, 0},
    {"Image", 5, JS_ATTR_DONTENUM, "Image", Win_ConstructImage, 2, 0},
    {"Option", 6, JS_ATTR_DONTENUM, "Option", Win_ConstructOption, 4, 0},
};
// Parallel to CONSTRUCTORS: the same index selects the spec there and the class of the prototype
// here, so both lists must keep the same order. Index 2, for example, pairs Image with
// HTMLImageElement.
const HostClassId CONSTRUCTED_CLASS[] = {WIN_CLASS_DOMParser, WIN_CLASS_XMLSerializer, HOST_CLASS_HTMLImageElement,
                                         HOST_CLASS_HTMLOptionElement};

}  // namespace

// The match is exact and case-sensitive, and null means no body has that name. The name need not
// end in a NUL: lengths are compared first, which also keeps memcmp inside both texts.
JsNativeImpl Win_FindMethodBody(const char* name, int32_t length) {
  for (const Body& b : BODIES)
    if (static_cast<int32_t>(strlen(b.name)) == length && memcmp(b.name, name, static_cast<size_t>(length)) == 0)
      return b.body;
  return nullptr;
}

// One script call passes through here more than once. A pass with no dialog pending posts one, a
// pass that finds it unanswered yields, and the pass that finds the answer detaches the dialog and
// sets the return value.
int32_t Win_DialogMethod(JsContext* context, JsObjectHandle thisObject, JsValueStack* stack, int32_t mode) {
  if (ArgCount(stack) < 1) {
    // No dialog is shown without arguments: confirm() is true at once, alert() and prompt() give
    // undefined.
    if (mode == DIALOG_CONFIRM)
      Js_ReturnBoolean(context, 1);
    else
      Js_ReturnUndefined(context);
    return 0;
  }
  ScriptWindow* window = WindowOf(context, thisObject);
  if (!window) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // Must precede the reading of the answer, so that a result belonging to another context's dialog
  // is not taken for this one's.
  if (MustWait(window, context)) {
    Js_RequestYield(context);
    return 0;
  }
  // Only -1 means no answer. 0 is a real one: it becomes false for confirm.
  const intptr_t answer = Host_GetDialogResult(window, DIALOG_ANSWERED);
  HostDialogState* state = Host_DialogState(window);
  if (answer != -1 && state) {
    // The host answered this call's dialog: the answer by the dialog's mode.
    const int32_t answeredMode = state->mode;
    // The branch follows the mode stored with the dialog, not the mode argument. It was copied out
    // before Host_DetachDialog, and the state is not read after that call.
    if (answeredMode == DIALOG_CONFIRM) {
      Host_DetachDialog(window);
      Js_ReturnBoolean(context, answer != 0 ? 1 : 0);
    } else if (answeredMode == DIALOG_PROMPT) {
      // Exchanging the window's data with 0 takes the entered text out of the window, and from
      // then on this call owns the handle and has to free it.
      const intptr_t none = 0;
      MemHandle text = reinterpret_cast<MemHandle>(Host_ExchangeWindowData(window, &none));
      Host_DetachDialog(window);
      // No text handle gives the script null, which keeps it distinct from an empty text, returned
      // as an empty string.
      if (!text) {
        Js_ReturnNull(context);
      } else {
        const int32_t length = static_cast<int32_t>(strlen(static_cast<const char*>(Mem_Lock(text))));
        Mem_Unlock(text);
        JsString s = Js_NewString(nullptr, length);
        if (s) memcpy(Js_GetStringChars(s), Mem_Lock(text), static_cast<size_t>(length));
        Mem_Unlock(text);
        Mem_FreeHandle(text);
        if (!s) {
          Js_SetErrorState(context);
          return 0;
        }
        Js_ReturnString(context, s);
      }
    } else {
      Host_DetachDialog(window);
      Js_ReturnUndefined(context);
    }
    return 0;
  }
  // Post the dialog: the message, and confirm's further texts or prompt's default text.
  HostDialogTexts texts{};
  char* parts[3] = {nullptr, nullptr, nullptr};
  int32_t lengths[3] = {0, 0, 0};
  // The number of texts to collect: confirm takes what was given up to 3, prompt takes 2 even when
  // one was given, and alert takes 1. So confirm with five arguments reads three, and further ones
  // are not converted.
  const int32_t wanted = mode == DIALOG_CONFIRM ? (ArgCount(stack) < 3 ? ArgCount(stack) : 3) : mode == DIALOG_PROMPT ? 2 : 1;
  bool ok = true;
  for (int32_t i = 0; i < wanted && ok; i++) {
    // prompt's missing default text converts as undefined does: "undefined".
    if (mode == DIALOG_PROMPT && i == 1 && ArgCount(stack) < 2) {
      // Ten bytes are the nine letters and the NUL; the length set below leaves the NUL out. The
      // text is allocated, not pointed to, because the cleanup frees every part alike.
      parts[1] = static_cast<char*>(Mem_Alloc(10));
      ok = parts[1] != nullptr;
      if (ok) {
        memcpy(parts[1], "undefined", 10);
        lengths[1] = 9;
      } else {
        Js_SetErrorState(context);
      }
      continue;
    }
    parts[i] = ArgText(context, stack, i, &lengths[i]);
    ok = parts[i] != nullptr;
  }
  // If any text could not be made, no dialog is posted and only the cleanup below runs.
  if (ok) {
    // The texts structure borrows the parts, which are freed right after the host call. Whatever
    // the dialog needs later must be copied during that call.
    texts.message = parts[0];
    texts.messageLength = lengths[0];
    texts.text2 = parts[1];
    texts.length2 = lengths[1];
    texts.text3 = parts[2];
    texts.length3 = lengths[2];
    if (mode == DIALOG_ALERT)
      Host_ShowAlert(context, thisObject, window, &texts);
    else if (mode == DIALOG_CONFIRM)
      Host_ShowConfirm(context, thisObject, window, &texts);
    else
      Host_ShowPrompt(context, thisObject, window, &texts);
  }
  for (char* part : parts)
    if (part) Mem_Free(part);
  return 0;
}

// Opens a window or reuses a named one, in passes like the dialogs. The first pass that need not
// wait either navigates an existing target or asks the host for a new window; a later pass picks
// up the opened frame from the dialog state and returns its window object. The arguments are
// converted again on each pass.
int32_t Win_OpenMethod(JsContext* context, JsObjectHandle thisObject, JsValueStack* stack) {
  // Every argument as text first.
  const int32_t count = ArgCount(stack) < 3 ? ArgCount(stack) : 3;
  char* args[3] = {nullptr, nullptr, nullptr};
  int32_t lengths[3] = {0, 0, 0};
  for (int32_t i = 0; i < count; i++) {
    args[i] = ArgText(context, stack, i, &lengths[i]);
    if (!args[i]) {
      // Texts converted before the failing one are already allocated and are released here; the
      // cleanup helper is not defined yet.
      for (char* a : args)
        if (a) Mem_Free(a);
      return 0;
    }
  }
  // Every return from here on goes through this helper, which frees the argument copies and yields
  // the body's result of 0. Atoms are not covered and need their own release.
  const auto done = [&](void) {
    for (char* a : args)
      if (a) Mem_Free(a);
    return 0;
  };
  ScriptWindow* window = WindowOf(context, thisObject);
  if (!window) {
    Js_ReturnNull(context);
    return done();
  }
  if (MustWait(window, context)) {
    Js_RequestYield(context);
    return done();
  }
  HostDialogState* state = Host_DialogState(window);
  if (state && Host_GetDialogResult(window, DIALOG_ANSWERED) != -1) {
    // An answer in open mode is the result of this call's own request: the frame the host opened,
    // or null when it opened none.
    if (state->mode == DIALOG_OPEN) {
      const intptr_t none = 0;
      FrameRecord* opened = reinterpret_cast<FrameRecord*>(Host_ExchangeWindowData(window, &none));
      Host_DetachDialog(window);
      JsValue value;
      if (!opened) {
        Js_ReturnNull(context);
      } else if (Host_GetWindowObject(window, context, opened, &value)) {
        Js_ReturnValue(context, &value);
      }
      return done();
    }
    // An answer of some other dialog kind is no use here. It is dropped so that the state is free,
    // and the call goes on as a fresh request.
    Host_DetachDialog(window);
  }
  FrameRecord* frame = FrameOf(context, thisObject);
  if (!frame || !frame->window) {
    Js_ReturnNull(context);
    return done();
  }
  Atom target = nullptr, features = nullptr;
  FrameRecord* found = nullptr;
  // An empty target counts as none. Otherwise a frame already reachable under that name is reused
  // instead of opening a new window.
  if (count >= 2 && lengths[1] > 0) {
    target = Atom_Intern(args[1], lengths[1], 0);
    if (!target) {
      Js_SetErrorState(context);
      return done();
    }
    found = Frm_ResolveTarget(frame->window, frame, target);
  }
  // Features matter only when a new window is made, so they are not interned once a target was
  // found.
  if (count >= 3 && !found) {
    features = Atom_Intern(args[2], lengths[2], 0);
    if (!features) {
      if (target) Atom_Release(target);
      Js_SetErrorState(context);
      return done();
    }
  }
  const bool hasAddress = count >= 1 && lengths[0] > 0;
  // For an existing target the script gets that window's object, and the target is navigated only
  // if an address was given. open("", "main") thus just fetches the window named main.
  if (found) {
    JsValue value;
    if (Host_GetWindowObject(window, context, found, &value)) {
      int32_t r = 0;
      if (hasAddress) {
        // Navigate that window as location.assign does: the address is the call's first argument.
        JsValue location;
        ScriptWindow* foundWindow = nullptr;
        // The target's script window is usable only when its entry has an environment. With one,
        // the navigation runs through its location object; without one, the frame is navigated
        // directly with the address text.
        if (DocScriptHost* store = Js_FrameScriptStore(found))
          if (ScriptHostEntry* entry = store->scriptEntry) foundWindow = entry->environment ? &entry->window : nullptr;
        if (foundWindow && Host_GetSubObject(context, foundWindow, WIN_CLASS_Location, &location))
          r = Host_LocationAssign(context, static_cast<JsObjectHandle>(location.w2), stack, 1);
        else if (!foundWindow)
          r = Host_NavigateFrame(context, thisObject, found, frame, nullptr, 0, args[0], lengths[0]);
      }
      // After -6 or -2 the navigation has not completed normally, so the window object is withheld
      // and the body ends with no return value.
      if (r != -6 && r != -2) Js_ReturnValue(context, &value);
    }
  } else if (hasAddress) {
    // A new window for the address, resolved against this document's base.
    ScriptWindow* self = window;
    const Atom documentUrl = Win_LocationUrl(self);
    // The document's own base address wins where it has one; otherwise relative addresses resolve
    // against the document's address.
    const Atom base = self->documentRecord && self->documentRecord->baseUrl ? self->documentRecord->baseUrl : documentUrl;
    BrowserInstance* browser = frame->window->browser;
    Atom resolved = nullptr;
    int32_t urlCharset = -1;
    // The script's text is in the charset the tree stores its text in; the query is escaped in the
    // document's own charset, as its links are.
    const int32_t charset = self->entry ? self->entry->documentCharset : -1;
    const DocumentRecord* record = self->documentRecord;
    const int32_t escape = record ? Doc_TreeCharset(&record->tree) : charset;
    const int32_t r = Attr_ResolveUrl(&resolved, args[0], lengths[0], charset, escape, base, &browser->schemes, &urlCharset);
    if (r == 0 && resolved) {
      // The request lives on this function's stack and is disposed as soon as Host_OpenWindow
      // returns, so nothing may keep a pointer to it.
      LoadRequest request{};
      if (Req_Init(&request, &browser->loadManager, NAV_LOAD_SCRIPT, LOAD_METHOD_GET, documentUrl, resolved,
                   urlCharset, nullptr) == 0) {
        Host_OpenWindow(context, thisObject, window, frame, target, features, &request);
        Req_Dispose(&request);
      } else {
        Js_ReturnNull(context);
      }
      Atom_Release(resolved);
    } else if (r == -6) {
      Js_SetErrorState(context);
    } else {
      Js_ReturnNull(context);
    }
  } else {
    // open() and open("") still make a window; the null request means there is nothing to load
    // into it.
    Host_OpenWindow(context, thisObject, window, frame, target, features, nullptr);
  }
  // The reuse, address and no-address paths all meet here, so the atoms are released once. An
  // early return added after they are interned must release them itself.
  if (target) Atom_Release(target);
  if (features) Atom_Release(features);
  return done();
}

int32_t Win_HistoryStepOf(HistoryList* history, const JsValue* argument, const char* text, int32_t length,
                          int32_t* step) {
  // Steps are offsets from the current entry, and behind is the number of entries before it. With
  // 5 entries and 2 behind, the valid offsets run from -2 to 2. The step is written only when the
  // result is 1.
  int32_t behind = 0;
  const int32_t count = Win_HistoryCount(history, &behind);
  if (argument) {
    // The oldest entry whose address holds the text, ASCII case ignored.
    for (int32_t offset = -behind; offset < count - behind; offset++) {
      Atom url = nullptr;
      int32_t charset = -1;
      // An entry without an address cannot match and is passed over; the search continues with the
      // next newer one.
      if (!Hist_GetEntryUrl(history, offset, &url, &charset) || !url) continue;
      const char* address = Atom_Text(url);
      const int32_t n = Atom_Length(url);
      // A plain substring search. An empty text matches at once, so go("") selects the oldest
      // entry that has an address.
      for (int32_t at = 0; at + length <= n; at++) {
        int32_t k = 0;
        for (; k < length; k++) {
          char a = address[at + k], b = text[k];
          // Only the letters A to Z are folded, so bytes outside ASCII have to match exactly.
          if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
          if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
          if (a != b) break;
        }
        if (k == length) {
          *step = offset;
          return 1;
        }
      }
    }
    return 0;
  }
  // A whole decimal integer, leading white space and a sign allowed.
  int32_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f' ||
                        text[i] == '\v'))
    i++;
  bool negative = false;
  // One sign at most is taken. In "+-3" the minus reaches the digit loop and is refused.
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text, blanks alone or a bare sign are not numbers, so there is no move.
  if (i == length) return 0;
  int64_t value = 0;
  for (; i < length; i++) {
    // Any other character refuses the whole text instead of ending the number: go(1.5) arrives as
    // "1.5" and moves nowhere.
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps the 64-bit value from overflowing however long the text is.
    // 2147483647 passes this test and 2147483648 does not, with either sign.
    if (value > 0x7fffffff) return 0;
  }
  const int32_t offset = static_cast<int32_t>(negative ? -value : value);
  // An offset beyond either end is refused, not clamped. With 5 entries and 2 behind, 3 is
  // refused, while 0, the current entry, is accepted.
  if (offset < -behind || offset >= count - behind) return 0;
  *step = offset;
  return 1;
}

// Answers 1 for a relative address or a registered scheme and 0 for an unregistered one. The
// caller's text is not changed: trimming only moves the local pointer and length.
int32_t Win_AssignSchemeKnown(SchemeRegistry* schemes, const char* text, int32_t length) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (length > 0 && space(*text)) {
    text++;
    length--;
  }
  while (length > 0 && space(text[length - 1])) length--;
  // The scheme is the text before a ':' that comes before any '/', '?' or '#'.
  int32_t colon = -1;
  // The first '/', '?' or '#' ends the search, so the colon in "a/b:c" belongs to a path and the
  // address is relative, while "foo:bar" has its colon at 3 and goes on to the registry.
  for (int32_t i = 0; i < length; i++) {
    if (text[i] == '/' || text[i] == '?' || text[i] == '#') break;
    if (text[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon < 0) return 1;  // a relative address
  UrlParts parts{};
  // The colon position only showed that a scheme is there; the split is done again on the whole
  // trimmed text. Text that cannot be split counts as unknown.
  if (Url_SplitScheme(text, length, &parts) != 0 || !parts.scheme.start) return 0;
  return Url_SchemeId(schemes, parts.scheme.start, parts.scheme.length) >= 0 ? 1 : 0;
}

// Yields a constructor's function object for this window, creating it on first request. It returns
// 1 with the value in out, or 0 with out unwritten by the code below. Apart from
// WIN_CONSTRUCT_XHR, which is answered separately, the kind must be a valid index into both
// constructor tables, as it is not range-checked.
int32_t Win_GetConstructor(JsContext* context, ScriptWindow* window, int32_t kind, JsValue* out) {
  JsRuntime* runtime = context->runtime;
  if (kind == WIN_CONSTRUCT_XHR) return Xhr_GetConstructor(window->host, context, window, out) == 0 ? 1 : 0;
  const JsCtorSpec* spec = &CONSTRUCTORS[kind];
  // The address of the static spec is the key, so each window keeps one function per constructor
  // and repeated reads give the script the same object.
  HostBindingKey key{HOST_BIND_METHOD, 0, {reinterpret_cast<intptr_t>(spec)}};
  JsObjectHandle function = Host_FindBinding(window, &key);
  if (!function) {
    JsObjectHandle prototype = Host_GetPrototype(context, window, CONSTRUCTED_CLASS[kind]);
    if (!prototype) return 0;
    function = Js_NewNativeFunction(context, window->environment->holder, JS_LEVEL_LIBRARY, prototype, 0, spec, 0, true);
    if (!function) {
      Js_SetErrorState(context);
      return 0;
    }
    if (!Host_InsertBinding(window, &key, function, -1)) {
      // The binding did not take the function, so the creator's reference is dropped here before
      // the failure is reported.
      Js_AddObjectRef(runtime, function, -1);
      Js_SetErrorState(context);
      return 0;
    }
    Js_AddObjectRef(runtime, function, -1);  // the binding keeps its own
  }
  Js_MakeObjectValue(out, runtime, function);
  return 1;
}

// One body serves both DOMParser and XMLSerializer: the class of the new object comes from the
// prototype of the function called, and arguments are ignored.
int32_t Win_ConstructSerializer(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack*) {
  JsObjectHandle made = Host_ConstructFromPrototype(context, function);
  if (!made) return 0;
  // Only the two classes the constructor serves are made by it (its prototype may be replaced).
  const HostClassId classId = Host_GetClassId(context->runtime, made);
  if (classId != WIN_CLASS_XMLSerializer && classId != WIN_CLASS_DOMParser) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  Js_ReturnObject(context, made);
  return 0;
}

int32_t Win_ConstructImage(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  // The window the constructor belongs to is preferred over the calling context's, so an Image
  // taken from another window creates its element in that window's document.
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, function) ? Host_GetObjectWindow(context->runtime, function)
                                                                        : Host_ContextWindow(context);
  int32_t size[2] = {0, 0};
  // Sizes are converted before the document is checked and before any element exists, so a failed
  // conversion leaves nothing behind.
  const int32_t given = ArgCount(stack) < 2 ? ArgCount(stack) : 2;
  for (int32_t i = 0; i < given; i++)
    if (!Dom_ArgToInt32(context, stack, i, &size[i])) return 0;
  if (!window || !window->document || (window->flags & SCRIPT_WINDOW_XML_DOCUMENT)) {
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return 0;
  }
  ArenaHandle node = 0;
  JsValue image;
  if (Dom_CreateElement(context, window, "img", 3, &node, &image) != 0) return 0;
  static const char* const NAMES[2] = {"width", "height"};
  // Only sizes that were given are written: Image(100) sets width to 100 and leaves height unset,
  // where writing the default would have made it 0.
  for (int32_t i = 0; i < given; i++) {
    JsValue value;
    Js_SetInt(&value, size[i]);
    if (Dom_ReflectInt(context, window, node, NAMES[i], &value, 0) != 0) return 0;
  }
  Js_ReturnValue(context, &image);
  return 0;
}

// Takes text, value, default selection and selection, in that order. Without arguments it returns
// undefined and creates nothing, unlike Image.
int32_t Win_ConstructOption(JsContext* context, JsObjectHandle, JsObjectHandle function, JsValueStack* stack) {
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, function) ? Host_GetObjectWindow(context->runtime, function)
                                                                        : Host_ContextWindow(context);
  const int32_t given = ArgCount(stack);
  if (given < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  int32_t textLength = 0, valueLength = 0;
  char* text = ArgText(context, stack, 0, &textLength);
  if (!text) return 0;
  char* value = given >= 2 ? ArgText(context, stack, 1, &valueLength) : nullptr;
  // Missing flags count as false. In new Option("a", "b", true, false) the two differ, so the
  // element gets the selected attribute and, at the end, an own selection of 0.
  const int32_t defaultSelected = given >= 3 ? Js_ArgToBoolean(stack, 2) : 0;
  const int32_t selected = given >= 4 ? Js_ArgToBoolean(stack, 3) : 0;
  const auto done = [&] {
    Mem_Free(text);
    if (value) Mem_Free(value);
    return 0;
  };
  // The value was given but could not be converted, which is different from not being given. The
  // check waits for the helper so that the text copy is freed.
  if (given >= 2 && !value) return done();
  if (!window || !window->document || (window->flags & SCRIPT_WINDOW_XML_DOCUMENT)) {
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return done();
  }
  ArenaHandle node = 0;
  JsValue option;
  if (Dom_CreateElement(context, window, "option", 6, &node, &option) != 0) return done();
  // Only a value that was passed is written, an empty one included; an option made from its text
  // alone gets no value attribute here.
  if (value) {
    JsString s = Js_NewString(value, valueLength);
    if (!s) {
      Js_SetErrorState(context);
      return done();
    }
    // The creator's reference stays across the write (the writer takes and lets go of its own).
    JsValue v{};
    Js_SetTag(&v, JS_TAG_STRING);
    v.w1 = reinterpret_cast<intptr_t>(s);
    const int32_t r = Dom_ReflectString(context, window, node, "value", &v, 0);
    Js_AddStringRef(s, -1);
    if (r != 0) return done();
  }
  JsValue flag;
  Js_SetBoolean(&flag, 1);
  // The third argument sets the selected attribute, which is the default. The current selection is
  // settled separately once the text is in place.
  if (defaultSelected && Dom_ReflectBool(context, window, node, "selected", &flag, 0) != 0) return done();
  // The option's text is its one child.
  JsString label = Js_NewString(text, textLength);
  if (!label) {
    Js_SetErrorState(context);
    return done();
  }
  JsValue labelValue{};
  Js_SetTag(&labelValue, JS_TAG_STRING);
  labelValue.w1 = reinterpret_cast<intptr_t>(label);
  // Through the option's own text writer: a plain put would leave an expando beside the element.
  Dom_HtmlProperty(context, window, static_cast<JsObjectHandle>(option.w2), node, HOST_CLASS_HTMLOptionElement, "text",
                   &labelValue, 0);
  Js_AddStringRef(label, -1);
  // The text writer's outcome is read from the context's error flag, and on an error the option is
  // not returned.
  if (context->flags & JS_CTX_ERROR) return done();
  // No form model holds the new option's selection yet: when it differs from the default the option
  // keeps it, and the select it joins takes it.
  if ((selected != 0) != (defaultSelected != 0)) Elem_SetOptionOwnSelection(window->document, node, selected);
  Js_ReturnValue(context, &option);
  return done();
}
