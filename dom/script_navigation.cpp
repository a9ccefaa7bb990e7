// Navigation, document writing and dialogs for script: initiators, navigations and reloads,
// history steps, scrolling, URL components, document.write/open/close and the dialog record.
#include "dom/script_navigation.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_services.h"
#include "browser/frames.h"
#include "browser/history_list.h"
#include "browser/request_queue.h"
#include "dom/dom_event_dispatch.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "dom/script_host.h"
#include "dom/script_queue.h"
#include "foundation/text/str_handle.h"
#include "markup/items/item_events.h"
#include "net/load_records.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "urlmime/url.h"

namespace {

// The room counts the closing NUL, so the longest text a UrlBuilder holds is 4095 bytes.
constexpr int32_t URL_ROOM = 4096;
constexpr int32_t LOAD_METHOD_GET_CODE = 1;
constexpr uint32_t FRAME_BASE_FLAGS = 0x4 | 0x20;  // an ancestor whose document gives about:blank its base

// Finds the window behind a script object: first the window registered for the object, then the
// context's own window, but only when no object is given or the object is that window's global
// object. Any other object yields null, so a call on an unknown object never lands on the caller's
// window by accident.
ScriptWindow* ObjectWindow(JsContext* context, JsObjectHandle object) {
  if (!context) return nullptr;
  if (object) {
    if (ScriptWindow* window = Host_GetObjectWindow(context->runtime, object)) return window;
  }
  ScriptWindow* own = Host_ContextWindow(context);
  if (own && own->environment && (!object || static_cast<JsObjectHandle>(own->environment->globalObject) == object))
    return own;
  return nullptr;
}

BrowserInstance* BrowserOf(const ScriptWindow* window) { return window && window->host ? window->host->browser : nullptr; }

// The context's running queue entry, when the context runs through its window's document queue.
DocScriptEntry* RunningEntry(JsContext* context, DocScriptHost** outStore) {
  // The store is handed out even when the context has no entry in it. A null result means the
  // context does not run through its window's queue, which Host_GetInitiator takes as the sign to
  // look at the running event instead.
  ScriptWindow* window = Host_ContextWindow(context);
  DocScriptHost* store = window && window->frame ? Js_FrameScriptStore(window->frame) : nullptr;
  if (outStore) *outStore = store;
  DocScriptEntry* entry = nullptr;
  if (!store || !Js_FindDocScriptEntry(store, context, nullptr, &entry)) return nullptr;
  return entry;
}

// The match is exact and case-sensitive over all 11 bytes: "about:blank#x" is not blank here.
bool IsAboutBlank(Atom url) {
  static const char kBlank[] = "about:blank";
  return url && Atom_Length(url) == static_cast<int32_t>(sizeof kBlank - 1) &&
         memcmp(Atom_Text(url), kBlank, sizeof kBlank - 1) == 0;
}

// The text of a string value, pinned while used.
struct PinnedText {
  // The string is locked for the life of this object and no reference is taken, so the caller's
  // reference must outlast it. A null string reads as an empty text with nothing to unlock.
  JsString string = nullptr;
  const char* bytes = "";
  int32_t length = 0;
  explicit PinnedText(JsString s) : string(s) {
    if (!s) return;
    Mem_Lock(s);
    bytes = reinterpret_cast<const char*>(Js_GetStringChars(s));
    length = Js_GetStringLength(s);
  }
  // A copy would unlock the same block a second time for a single lock.
  PinnedText(const PinnedText&) = delete;
  PinnedText& operator=(const PinnedText&) = delete;
  ~PinnedText() {
    if (string) Mem_Unlock(string);
  }
};

// Appends to a bounded buffer: false when it does not fit.
struct UrlBuilder {
  // The buffer is not cleared on construction: until the first successful Add only the length says
  // that it is empty, and the text has no closing NUL.
  char text[URL_ROOM];
  int32_t length = 0;
  bool ok = true;
  void Add(const char* bytes, int32_t n) {
    // After one piece has failed to fit, later ones are dropped as well, so a caller can add every
    // piece and test ok once at the end. The text never has a gap in the middle.
    if (n <= 0 || !ok) return;
    // One byte stays free for the NUL: at length 4000 a piece of 95 bytes fits and ends at 4095,
    // while one of 96 is refused.
    if (length + n >= URL_ROOM) {
      ok = false;
      return;
    }
    memcpy(text + length, bytes, static_cast<size_t>(n));
    length += n;
    text[length] = 0;
  }
  void Add(const UrlPart& part) { Add(part.start, part.length); }
};

// The release hook reads the record's words, so it has to run before the record is freed.
void FreeDialogState(HostDialogState* state) {
  if (state->release) state->release(state);
  Mem_Free(state);
}

// Until the host answered, the answer word holds the mode, not a text.
void ReleasePromptText(HostDialogState* state) {
  // The text is in answerData once Host_ExchangeWindowData has moved it there, else in the
  // request's data word once the answer flag is set. If a reader took the text and left 0, both
  // words are 0 and nothing is freed here.
  const intptr_t held = state->answerData ? state->answerData
                                          : (state->request.flags & DIALOG_ANSWERED) ? state->request.data : 0;
  MemHandle text = reinterpret_cast<MemHandle>(held);
  if (text) Mem_FreeHandle(text);
  state->answerData = 0;
  state->request.data = 0;
}

// A request that still points at the dialog record goes with it (the browser would write into
// freed memory when the host answers later).
int32_t RequestOfState(HostRequest* request, intptr_t word) {
  // The address of the state's request is the key, because that is what was passed when the
  // request was posted. The kind must be checked first: dialogs and window openings keep the
  // pointer in different members.
  const ScriptWindowRecord* record = reinterpret_cast<const ScriptWindowRecord*>(word);
  switch (request->kind) {
    case REQ_ALERT:
    case REQ_CONFIRM:
    case REQ_PROMPT: return request->dialog.scriptWindow == record ? 1 : 0;
    case REQ_OPEN_WINDOW: return request->openWindow.scriptWindow == record ? 1 : 0;
    default: return 0;
  }
}

// Posts one dialog and suspends the script: a record is attached to the window, the request is
// sent with a pointer to it, and -2 goes back after a yield is asked for. The result is later read
// from the record, which Host_DialogAnswered marks. Returns 0 when there is no browser or no
// texts, and -6 with the error state set when the record or the request cannot be made.
int32_t PostDialog(JsContext* context, ScriptWindow* window, int32_t mode, const HostDialogTexts* texts) {
  BrowserInstance* browser = BrowserOf(window);
  if (!browser || !texts) return 0;
  // Only a prompt leaves a text handle as its answer, so only its record gets the hook that frees
  // one.
  if (!Host_AddDialogState(window, context, mode, mode == DIALOG_PROMPT ? 1 : 0)) {
    Js_SetErrorState(context);
    return -6;
  }
  // Read after Host_AddDialogState, which has just replaced whatever record the window held
  // before.
  HostDialogState* state = window->dialog;
  InitiatorInfo initiator{};
  Host_GetInitiator(context, 0, &initiator);
  int32_t posted = 0;
  switch (mode) {
    case DIALOG_ALERT:
      posted = Brw_PostScriptAlert(browser, &state->request, texts->message, texts->messageLength, &initiator, 0);
      break;
    case DIALOG_CONFIRM:
      posted = Brw_PostScriptConfirm(browser, &state->request, texts->message, texts->messageLength, texts->text2,
                                     texts->length2, texts->text3, texts->length3, &initiator, 0);
      break;
    default:
      posted = Brw_PostScriptPrompt(browser, &state->request, texts->message, texts->messageLength, texts->text2,
                                    texts->length2, &initiator, 0);
      break;
  }
  // Without a posted request no answer would ever come, so the record is taken off again and the
  // script is not made to wait.
  if (!posted) {
    Host_DetachDialog(window);
    Js_SetErrorState(context);
    return -6;
  }
  Js_RequestYield(context);
  return -2;
}

}  // namespace

// ---- Initiators ----

int32_t Host_GetInitiator(JsContext* context, JsObjectHandle, InitiatorInfo* out) {
  // The output is cleared first, so a return of 0 leaves an empty initiator and not stale data.
  // Callers in this file ignore the result and pass the record on either way.
  Brw_ClearInitiator(out);
  DocScriptEntry* entry = RunningEntry(context, nullptr);
  if (!entry) {
    // A listener or on* handler runs outside the queue, inside its event's dispatch (nothing else
    // starts while it runs): the event is the cause.
    const ItemEvent* event = Dom_RunningEvent();
    if (!event) return 0;
    // The earlier cause is copied before the event's own is set, since the copy fills the same
    // record and would otherwise overwrite it.
    if (event->initiator.firstCause != 0) Brw_CopyInitiator(out, &event->initiator);
    Brw_SetInitiator(out, INITIATOR_CAUSE_EVENT, event->kind, 0);
    Host_SetInitiatorContext(out, context);
    return 1;
  }
  const DocScriptGroup* group = entry->group;
  // The group's initiator is meaningful only under this flag; without it the record stays cleared
  // until the entry's cause is set below.
  if (group && (group->event.flags & DOM_EVENT_HAS_INITIATOR)) Brw_CopyInitiator(out, &group->event.initiator);
  int32_t cause = INITIATOR_CAUSE_OTHER, detail = 0;
  switch (entry->kind) {
    case SCRIPT_ENTRY_HANDLER:
      cause = INITIATOR_CAUSE_EVENT;
      detail = group ? group->event.kind : 0;
      break;
    case SCRIPT_ENTRY_TEXT:
      cause = INITIATOR_CAUSE_JAVASCRIPT_URL;
      // The detail is the 12-bit field at bits 12 to 23 of the option word: an option of 0x5000
      // gives 5.
      detail = (entry->option >> 12) & 0xfff;
      break;
    case SCRIPT_ENTRY_CONTEXT: cause = INITIATOR_CAUSE_PREPARED; break;
    // Bit 0 of the hold word tells a held list call from a plain one.
    case SCRIPT_ENTRY_LIST_CALL: cause = (entry->hold & 1u) ? INITIATOR_CAUSE_HELD_LIST_CALL : INITIATOR_CAUSE_LIST_CALL; break;
    case SCRIPT_ENTRY_SELF_STARTING: cause = INITIATOR_CAUSE_SELF_STARTING; break;
    default: break;
  }
  Brw_SetInitiator(out, cause, detail, 0);
  Host_SetInitiatorContext(out, context);
  return 1;
}

// ---- Navigation ----

int32_t Host_NavigateFrame(JsContext* context, JsObjectHandle object, FrameRecord* target, FrameRecord* requesting,
                           Atom base, uint32_t loadFlags, const char* url, int32_t length) {
  ScriptWindow* window = ObjectWindow(context, object);
  // An object with no window of its own still navigates through the browser of the running
  // script's window.
  BrowserInstance* browser = window ? BrowserOf(window) : (Host_ContextWindow(context) ? BrowserOf(Host_ContextWindow(context)) : nullptr);
  if (!browser || !target) return 0;
  // The referrer is the requesting frame's document URL, not the target's, and it also serves as
  // the base when the caller gives none.
  const Atom referrer = requesting ? Frm_GetDocUrl(requesting) : nullptr;
  if (!base) base = referrer;
  LoadRequest request{};
  const int32_t made = Req_InitWithCharset(&request, &browser->loadManager, loadFlags | NAV_LOAD_SCRIPT,
                                           LOAD_METHOD_GET_CODE, referrer, base, url, length, 0, nullptr);
  // An address that cannot be made into a request ends here with its own code. Only -6 puts the
  // context in the error state; any other code is left to the caller.
  if (made != 0) {
    if (made == -6) Js_SetErrorState(context);
    return made;
  }
  InitiatorInfo initiator{};
  Host_GetInitiator(context, object, &initiator);
  const int32_t asked = Frm_RequestNavigation(target, requesting ? requesting : target, &request, 0, &initiator);
  // The request is disposed before the answer is looked at, so the failing path releases it too.
  Req_Dispose(&request);
  if (asked == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  // Apart from running out of memory, a navigation that was not accepted also returns 0: the
  // script is not told.
  return 0;
}

// Resolves the text against the calling script's document, not the document being navigated, then
// starts the load in the location's frame. A missing argument or a location without a frame does
// nothing.
int32_t Host_LocationAssign(JsContext* context, JsObjectHandle location, JsValueStack* arguments, int32_t assign) {
  ScriptWindow* window = ObjectWindow(context, location);
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!frame || arguments->top - arguments->base < 1) return 0;
  JsString text = Js_ArgToString(context, arguments, 0);
  if (!text) return -2;
  ScriptWindow* caller = Host_ContextWindow(context);
  FrameRecord* callingFrame = caller && caller->frame ? caller->frame : frame;
  Atom base = Frm_GetDocUrl(callingFrame);
  // A relative address such as "a.html" cannot be resolved against about:blank. The nearest
  // ancestor with either base flag lends its URL; if none has one, the base stays about:blank.
  if (IsAboutBlank(base)) {
    for (FrameRecord* up = callingFrame->parent; up; up = up->parent) {
      if (static_cast<uint32_t>(up->flags) & FRAME_BASE_FLAGS) {
        base = Frm_GetDocUrl(up);
        break;
      }
    }
  }
  // The text stays pinned until Host_NavigateFrame returns, because that call reads the bytes
  // directly.
  const PinnedText url(text);
  return Host_NavigateFrame(context, location, frame, callingFrame, base, assign ? 0 : NAV_LOAD_REPLACE, url.bytes,
                            url.length);
}

// Also called with null arguments by Host_HistoryMove, so the argument stack must be tested before
// use.
int32_t Host_LocationReload(JsContext* context, JsObjectHandle location, JsValueStack* arguments) {
  ScriptWindow* window = ObjectWindow(context, location);
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!frame) return 0;
  uint32_t flags = NAV_LOAD_SCRIPT;
  if (arguments && arguments->top - arguments->base >= 1) {
    JsValue v;
    Js_GetArg(arguments, 0, &v);
    // Only a real boolean chooses a mode: true forces the reload and false allows the cached one.
    // A number or string such as 1 or "true" is not converted and adds no flag.
    if (v.tag == JS_TAG_BOOLEAN) flags |= v.w1 ? NAV_RELOAD_FORCE : NAV_RELOAD_CACHED;
  }
  ScriptWindow* caller = Host_ContextWindow(context);
  const int32_t answer =
      Frm_ReloadTree(frame, caller && caller->frame ? caller->frame : frame, static_cast<int32_t>(flags), 0, 0);
  if (answer == -6) Js_SetErrorState(context);
  return answer;
}

int32_t Host_HistoryMove(JsContext* context, JsObjectHandle object, int32_t step) {
  // A step of 0 is a reload without arguments, so neither the forced nor the cached flag is set,
  // and the reload's answer is returned as it is.
  if (step == 0) return Host_LocationReload(context, object, nullptr);
  ScriptWindow* window = ObjectWindow(context, object);
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!frame || !frame->window) return 0;
  InitiatorInfo initiator{};
  Host_GetInitiator(context, object, &initiator);
  // The window's history asks the host, as a step from script; a step it has no entry for, or
  // refuses while another is under way, moves nothing.
  Hist_Go(frame->window->history, step, 2, &initiator);
  return 0;
}

int32_t Host_ScrollView(JsContext* context, JsObjectHandle windowObject, int32_t x, int32_t y, int32_t absolute) {
  ScriptWindow* window = ObjectWindow(context, windowObject);
  FrameRecord* frame = window ? window->frame : nullptr;
  // Without a finished layout tree the scroll is dropped, not kept for later. The result is 1 in
  // either case, so it does not tell whether the view moved.
  if (!frame || !frame->view.layout.treeReady) return 1;
  // The view takes the request as a pending scroll: reached at once when the document is tall
  // enough or laid out whole, else after a later layout pass.
  View_RequestScroll(&frame->view, x, y, absolute, 1);
  return 1;
}

// ---- URL components ----

int32_t Host_UrlPart(JsContext* context, ScriptHost*, int32_t part, Atom url, Atom fragment, const char* value,
                     int32_t valueLength, int32_t get, JsValue* outValue, MemHandle* outUrl) {
  // Atom texts live in movable blocks and making the answer allocates: the URL and the fragment are
  // read from copies.
  UrlBuilder source, loadFragment;
  if (url) source.Add(Atom_Text(url), Atom_Length(url));
  if (fragment) loadFragment.Add(Atom_Text(fragment), Atom_Length(fragment));
  // An address or fragment of 4096 bytes or more does not fit its copy and is reported just like a
  // failed allocation.
  if (!source.ok || !loadFragment.ok) {
    Js_SetErrorState(context);
    return -6;
  }
  UrlParts parts{};
  const char* text = source.text;
  const int32_t length = source.length;
  // An empty URL adds no bytes and so no NUL; it is written here so that the parser gets a
  // terminated text.
  source.text[source.length] = 0;
  // The parts point into the local copy, so it must stay alive and unchanged for as long as they
  // are used below.
  Url_Parse(text, length, &parts);
  if (get) {
    const char* bytes = "";
    int32_t n = 0;
    UrlBuilder b;
    switch (part) {
      case URL_PART_HASH:
        // The URL's own fragment wins; the separately kept one answers only when the URL has none.
        if (parts.fragment.length > 0) {
          bytes = parts.fragment.start;
          n = parts.fragment.length;
        } else {
          bytes = loadFragment.text;
          n = loadFragment.length;
        }
        break;
      case URL_PART_HOST:
        // Host and port are joined in a buffer of their own: "h" with port "81" gives "h:81", and
        // without a port no colon is added.
        b.Add(parts.host);
        if (parts.port.length > 0) {
          b.Add(":", 1);
          b.Add(parts.port);
        }
        bytes = b.text;
        n = b.ok ? b.length : 0;
        break;
      case URL_PART_HOSTNAME: bytes = parts.host.start; n = parts.host.length; break;
      case URL_PART_HREF: bytes = text; n = length; break;
      case URL_PART_PATHNAME:
        // An opaque address (mailto:, javascript:, data:) has no path.
        if (parts.authority.length > 0 || (parts.path.length > 0 && parts.path.start[0] == '/')) {
          bytes = parts.path.start;
          n = parts.path.length;
        }
        break;
      case URL_PART_PORT: bytes = parts.port.start; n = parts.port.length; break;
      case URL_PART_PROTOCOL: bytes = parts.scheme.start; n = parts.scheme.length; break;
      case URL_PART_SEARCH: bytes = parts.query.start; n = parts.query.length; break;
      default: break;
    }
    // An absent part has length 0 and its start pointer is not relied on; an empty literal is
    // passed instead.
    JsString s = Js_NewString(n > 0 ? bytes : "", n > 0 ? n : 0);
    if (!s) {
      Js_SetErrorState(context);
      return -6;
    }
    Js_SetStringValue(outValue, s);
    return 0;
  }
  // Set: the URL rebuilt with the component replaced.
  const UrlPart given{value ? value : "", value ? valueLength : 0};
  UrlBuilder b;
  // A new href replaces the whole address, and nothing of the parsed URL is kept.
  if (part == URL_PART_HREF) {
    b.Add(given);
  } else {
    if (part == URL_PART_PROTOCOL) {
      b.Add(given);
      // The parsed scheme, query and fragment are put back as they stand, delimiters included. A
      // given value may come with or without its delimiter, so it is added only when missing:
      // "http" and "http:" both give "http:".
      if (given.length == 0 || given.start[given.length - 1] != ':') b.Add(":", 1);
    } else {
      b.Add(parts.scheme);
    }
    const UrlPart host = part == URL_PART_HOST || part == URL_PART_HOSTNAME ? given : parts.host;
    // Setting the host drops the old port, since the new value may carry one itself; setting the
    // hostname keeps it. Over "old:81", the value "h" gives "h" as host but "h:81" as hostname.
    const UrlPart port = part == URL_PART_PORT ? given : (part == URL_PART_HOST ? UrlPart{"", 0} : parts.port);
    // With no host the slashes, user info and port are all left out, which keeps an opaque address
    // from gaining an empty "//".
    if (host.length > 0) {
      b.Add("//", 2);
      if (parts.userinfo.length > 0) {
        b.Add(parts.userinfo);
        b.Add("@", 1);
      }
      b.Add(host);
      if (port.length > 0) {
        b.Add(":", 1);
        b.Add(port);
      }
    }
    if (part == URL_PART_PATHNAME) {
      if (given.length == 0 || given.start[0] != '/') b.Add("/", 1);
      b.Add(given);
    } else {
      b.Add(parts.path);
    }
    if (part == URL_PART_SEARCH) {
      // "x=1" and "?x=1" both give "?x=1". An empty value leaves a bare "?", and the hash below
      // likewise leaves a bare "#".
      if (given.length == 0 || given.start[0] != '?') b.Add("?", 1);
      b.Add(given);
    } else {
      b.Add(parts.query);
    }
    if (part == URL_PART_HASH) {
      if (given.length == 0 || given.start[0] != '#') b.Add("#", 1);
      b.Add(given);
    } else {
      b.Add(parts.fragment);
    }
  }
  // A piece that did not fit and a failed allocation end alike with -6. The output handle is
  // written only on success, and from then on it is the caller's.
  MemHandle made = b.ok ? Str_NewHandle(b.text, b.length, 0) : nullptr;
  if (!made) {
    Js_SetErrorState(context);
    return -6;
  }
  *outUrl = made;
  return 0;
}

// ---- Forms ----

int32_t Host_SubmitForm(DocScriptHost*, void*, const InitiatorInfo*) {
  // The form model builds the submission; until it exists there is nothing to submit.
  return 0;
}

int32_t Host_FormAction(JsContext* context, JsObjectHandle form, int32_t submit) {
  // Unlike ObjectWindow there is no fallback to the running script's window: a form that has no
  // window or node is ignored.
  ScriptWindow* window = form ? Host_GetObjectWindow(context->runtime, form) : nullptr;
  const ArenaHandle node = form ? Dom_ObjectNode(context->runtime, form) : 0;
  // The frame's form model submits (as a script's submission: no submit event) or resets.
  if (window && window->frame && node) Frm_FormAction(window->frame, node, submit);
  return 0;
}

// ---- Document writing ----

int32_t Host_DocumentWrite(JsContext* context, JsObjectHandle document, JsValueStack* arguments, int32_t newline) {
  // Works in two phases around a yield. The first entry joins the arguments and writes them; if
  // the document cannot go on yet, context slot 0 is set and -2 returned. The next entry finds the
  // slot set and only flushes, so the same text is not written twice.
  ScriptWindow* window = document ? Host_GetObjectWindow(context->runtime, document) : nullptr;
  DocumentRecord* record = window ? window->documentRecord : nullptr;
  if (!record) return 0;
  DocScriptEntry* running = RunningEntry(context, nullptr);
  // A script element's write level is named by the queue entry that runs it.
  DocScriptEntry* script = running && running->kind == SCRIPT_ENTRY_LIST_CALL ? running : nullptr;
  int32_t status;
  if (Js_GetContextSlot(context, 0) != 0) {
    // Entered again after a yield: the document goes on with what was written.
    status = Doc_FlushWrites(record, script);
  } else {
    JsString text = Js_JoinArgs(arguments, 0, -1, "", 0);
    if (!text) {
      Js_SetErrorState(context);
      return -6;
    }
    if (newline) {
      JsString withNewline;
      {
        // The pin must end before the reference to the joined text is dropped, or the destructor
        // would unlock a string that may be gone. Hence the inner block.
        const PinnedText joined(text);
        withNewline = Js_NewStringConcat(joined.bytes, joined.length, "\n", 1);
      }
      // The joined text is released whether or not the longer copy was made, so the failing path
      // below has nothing left to free.
      Js_AddStringRef(text, -1);
      text = withNewline;
      if (!text) {
        Js_SetErrorState(context);
        return -6;
      }
    }
    {
      const PinnedText bytes(text);
      status = Doc_Write(record, bytes.bytes, bytes.length, window->environment ? window->environment->charset : -1,
                         script, nullptr);
    }
    Js_AddStringRef(text, -1);
  }
  if (status == -2) {
    // Marks the text as already handed over, which the test of slot 0 relies on when the call is
    // entered again.
    Js_SetContextSlot(context, 0, 1);
    Js_RequestYield(context);
    return -2;
  }
  if (status == -10) {
    Dom_ThrowDomException(context, 9);
    return -10;
  }
  if (status == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  // The slot is cleared once the write is finished; left set, the next write in this context would
  // only flush and lose its text.
  Js_SetContextSlot(context, 0, 0);
  return 0;
}

int32_t Host_DocumentOpen(JsContext* context, JsObjectHandle document, JsValueStack*) {
  ScriptWindow* window = document ? Host_GetObjectWindow(context->runtime, document) : nullptr;
  DocumentRecord* record = window ? window->documentRecord : nullptr;
  if (!record) return 0;
  DocScriptEntry* running = RunningEntry(context, nullptr);
  // The queue entry is passed only when it is a list call, as in Host_DocumentWrite; for other
  // scripts the document gets null.
  const int32_t status =
      Doc_OpenWrite(record, running && running->kind == SCRIPT_ENTRY_LIST_CALL ? running : nullptr, 0);
  if (status == -10) {
    Dom_ThrowDomException(context, 9);
    return -10;
  }
  if (status == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  return 0;
}

int32_t Host_DocumentClose(JsContext* context, JsObjectHandle document, LoadHandle** out) {
  // Cleared before any early return, so the caller never sees an old load when there is no
  // document.
  if (out) *out = nullptr;
  ScriptWindow* window = document ? Host_GetObjectWindow(context->runtime, document) : nullptr;
  DocumentRecord* record = window ? window->documentRecord : nullptr;
  if (!record) return 0;
  const int32_t status = Doc_CloseWrite(record, out);
  if (status == -10) {
    Dom_ThrowDomException(context, 9);
    return -10;
  }
  if (status == -6) {
    Js_SetErrorState(context);
    return -6;
  }
  return 0;
}

int32_t Host_WaitForWrittenDocument(JsContext* context, JsObjectHandle document, LoadHandle* load) {
  ScriptWindow* window = document ? Host_GetObjectWindow(context->runtime, document) : nullptr;
  FrameRecord* frame = window ? window->frame : nullptr;
  if (!frame || !load) return 0;
  // The script waits while the load is pending, or is current with its document incomplete. A load
  // that is neither has been replaced or dropped and ends the wait, so it cannot hold the script
  // forever.
  if (frame->pendingLoad == load || (frame->currentLoad == load && !(frame->flags & FRAME_DOC_COMPLETE))) {
    Js_RequestYield(context);
    return -2;
  }
  return 0;
}

// ---- Dialogs ----

int32_t Host_ShowAlert(JsContext* context, JsObjectHandle, ScriptWindow* window, const HostDialogTexts* texts) {
  return PostDialog(context, window, DIALOG_ALERT, texts);
}

int32_t Host_ShowConfirm(JsContext* context, JsObjectHandle, ScriptWindow* window, const HostDialogTexts* texts) {
  return PostDialog(context, window, DIALOG_CONFIRM, texts);
}

int32_t Host_ShowPrompt(JsContext* context, JsObjectHandle, ScriptWindow* window, const HostDialogTexts* texts) {
  return PostDialog(context, window, DIALOG_PROMPT, texts);
}

// Follows the same course as PostDialog, with a record in open mode, a posted request and a yield
// with -2, but the record owns no text and a frame is required as well.
int32_t Host_OpenWindow(JsContext* context, JsObjectHandle, ScriptWindow* window, FrameRecord* frame, Atom targetName,
                        Atom, LoadRequest* request) {
  BrowserInstance* browser = BrowserOf(window);
  if (!browser || !frame) return 0;
  if (request) Frm_BeforeNavigate(frame, request);
  if (!Host_AddDialogState(window, context, DIALOG_OPEN, 0)) {
    Js_SetErrorState(context);
    return -6;
  }
  InitiatorInfo initiator{};
  Host_GetInitiator(context, 0, &initiator);
  // Without a load request the window is asked for with no address.
  const Atom url = request ? request->url : nullptr;
  if (!Brw_PostOpenWindow(browser, frame, targetName, url, 8, request, 0, &window->dialog->request, &initiator,
                          nullptr)) {
    Host_DetachDialog(window);
    Js_SetErrorState(context);
    return -6;
  }
  Js_RequestYield(context);
  return -2;
}

// Closing neither attaches a record nor yields: the script runs on, and 1 says only that the
// request was posted.
int32_t Host_CloseWindow(JsContext* context, JsObjectHandle object, ScriptWindow* window, FrameRecord* frame) {
  BrowserInstance* browser = BrowserOf(window);
  if (!browser || !frame || !frame->window) return 0;
  InitiatorInfo initiator{};
  Host_GetInitiator(context, object, &initiator);
  return Brw_PostWindowClose(browser, 0, frame->window, 0, &initiator) ? 1 : 0;
}

int32_t Host_AddDialogState(ScriptWindow* window, JsContext* context, int32_t mode, int32_t ownsData) {
  // The new record is allocated before the old one is detached, so when memory runs out the window
  // keeps its current dialog.
  HostDialogState* state = static_cast<HostDialogState*>(Mem_Alloc(static_cast<int32_t>(sizeof(HostDialogState))));
  if (!state) return 0;
  memset(state, 0, sizeof *state);
  state->kind = DIALOG_STATE_KIND;
  state->release = ownsData ? ReleasePromptText : nullptr;
  state->mode = mode;
  state->request.flags = DIALOG_WAITING;
  // The data word holds the mode until an answer arrives, so it must not be read as a result or a
  // handle before the answered flag is set.
  state->request.data = mode;
  state->request.frame = window->frame;
  state->context = context;
  // Attachments of one key are replaced: a second dialog takes the first one's place.
  Host_DetachDialog(window);
  window->dialog = state;
  return 1;
}

// Changes flag bits in the request part of the current record and returns that record, or null
// when the window has no dialog.
HostDialogState* Host_SetWindowFlags(ScriptWindow* window, uint32_t bits, int32_t set) {
  HostDialogState* state = window ? window->dialog : nullptr;
  if (!state) return nullptr;
  if (set)
    state->request.flags |= static_cast<int32_t>(bits);
  else
    state->request.flags &= ~static_cast<int32_t>(bits);
  return state;
}

// A result of -1 means no dialog, or none of the asked flags set. The mask matters: asked with the
// waiting flag, this returns the mode and not an answer.
intptr_t Host_GetDialogResult(ScriptWindow* window, uint32_t mask) {
  const HostDialogState* state = window ? window->dialog : nullptr;
  if (!state || !(static_cast<uint32_t>(state->request.flags) & mask)) return -1;
  return state->request.data;
}

// Tells a script that the window's single dialog place is held by another context. With no dialog
// the answer is 0.
int32_t Host_IsOtherContextDialog(ScriptWindow* window, JsContext* context) {
  const HostDialogState* state = window ? window->dialog : nullptr;
  return state && state->context != context ? 1 : 0;
}

// Reads the answer text and optionally swaps in another value. For a prompt answered with handle
// T, the first call moves T from the request to answerData and returns it. If the new value is 0,
// the record lets go of T and the reader must free it; with a null pointer T stays in the record
// and is freed with it.
intptr_t Host_ExchangeWindowData(ScriptWindow* window, const intptr_t* newData) {
  HostDialogState* state = window ? window->dialog : nullptr;
  if (!state) return 0;
  // The host's answer stays in the request record until it is read.
  if (!state->answerData && (state->request.flags & DIALOG_ANSWERED) && state->mode != DIALOG_CONFIRM) {
    state->answerData = state->request.data;
    state->request.data = 0;
  }
  const intptr_t old = state->answerData;
  if (newData) state->answerData = *newData;
  return old;
}

void Host_DetachDialog(ScriptWindow* window) {
  HostDialogState* state = window ? window->dialog : nullptr;
  if (!state) return;
  // The window lets go of the record first, so nothing reached from the calls below can find it
  // through the window while it is being taken down.
  window->dialog = nullptr;
  // Only a waiting request can still be with the browser. It has to be cancelled before the record
  // is freed, because it holds a pointer into it.
  if (state->request.flags & DIALOG_WAITING) {
    if (BrowserInstance* browser = BrowserOf(window)) {
      // The filter passes the record's address and RequestOfState as the test, so only requests
      // that point at this very record match.
      const RequestFilter filter = {.kind = FILTER_TEST,
                                    .word1 = reinterpret_cast<intptr_t>(&state->request),
                                    .word2 = reinterpret_cast<intptr_t>(&RequestOfState),
                                    .word3 = 0};
      Brw_CancelByFilter(browser, &filter);
    }
  }
  FreeDialogState(state);
}

HostDialogState* Host_DialogState(ScriptWindow* window) { return window ? window->dialog : nullptr; }

// Turns the record from waiting to answered, which lets the readers above accept the data word and
// stops Host_DetachDialog from cancelling. Only flags change here; a request without a record is
// ignored.
void Host_DialogAnswered(HostRequest* request) {
  ScriptWindowRecord* record = request ? request->dialog.scriptWindow : nullptr;
  if (record) record->flags = (record->flags & ~static_cast<int32_t>(DIALOG_WAITING)) | DIALOG_ANSWERED;
}

// The same step for a window opening, whose request keeps the record pointer in its own member.
void Host_OpenAnswered(HostRequest* request) {
  ScriptWindowRecord* record = request ? request->openWindow.scriptWindow : nullptr;
  if (record) record->flags = (record->flags & ~static_cast<int32_t>(DIALOG_WAITING)) | DIALOG_ANSWERED;
}
