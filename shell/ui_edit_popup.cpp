// The native edit box that the player lays over a page's text control while it is edited: the
// platform's edit control as a child of the widget window, its text the control's UTF-8 value with
// line feeds as CR LF, its keys that leave the box handed back to the page, and the commit of the
// edited text when it closes.
//
// The value is taken up to 4095 bytes, cut back to a whole character; a value that is no UTF-8
// leaves the box empty and marked unfilled, and an unfilled box that the user did not change is
// never committed (the control keeps its value).
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "paint/controls/text_box.h"
#include "platform/os_controls.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/ui_helpers.h"
#include "shell/view_host.h"
#include "shell/widget_window.h"

namespace {

// One open box's record, found by its edit window. EditPopup_Open fills it in, PopupProc and
// EditPopup_Close read it, and it lasts until the window's OS_MSG_DESTROY erases it.
struct Popup {
  CtlHandle control = nullptr;
  PlayerApp* app = nullptr;
  OsWindow widgetWindow = 0;
  int32_t kind = 0;
  bool filled = true;    // the value could be shown
  // Decides the commit only when filled is false, since a filled box is committed on close whether
  // or not this is set.
  bool changed = false;  // the user edited the text
  // Set once by EditPopup_Close. It makes a second close return at once and keeps the focus loss
  // of a closing box from activating the control again.
  bool closing = false;
};

// A map keeps its entries in place when others are added or erased, so a Popup pointer stays good
// until its own entry goes.
std::map<OsWindow, Popup>& Popups() {
  static std::map<OsWindow, Popup> popups;
  return popups;
}

// One value for all boxes: each EditPopup_Open overwrites it with the view of its request.
intptr_t g_editView = 0;  // the view on which the box gives the focus back

// The string handle belongs to this function: it is freed after the text box has been given the
// value and before the control is committed.
void DefaultCommit(CtlHandle control, const char* utf8, int32_t length) {
  if (control == nullptr) return;
  MemHandle value = Str_NewHandle(utf8 != nullptr ? utf8 : "", length, 0);
  if (value == nullptr) return;
  TextBox_SetValue(control, value);
  Mem_FreeHandle(value);
  Vhost_CommitControl(control);
}
void DefaultToggle(CtlHandle control, int32_t on) { Vhost_ToggleControlActive(control, on); }
void DefaultFocus(intptr_t view) { Vhost_FocusControl(view, 0); }
void DefaultSetInput(OsWindow window, CtlHandle control, OsWindow edit) {
  Wwin_SetInputControl(window, reinterpret_cast<intptr_t>(control), edit);
}
void DefaultContextMenu(PlayerApp* /*app*/, int32_t /*x*/, int32_t /*y*/) {}

const EditPopupOps DEFAULT_OPS = {
    .commit = DefaultCommit,
    .toggleActive = DefaultToggle,
    .focusControl = DefaultFocus,
    .setInputControl = DefaultSetInput,
    .contextMenu = DefaultContextMenu,
};
const EditPopupOps* g_ops = &DEFAULT_OPS;

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) to UTF-16.
bool DecodeUtf8(const unsigned char* s, int32_t n, std::u16string* out, bool lineFeedsAsCrLf) {
  for (int32_t i = 0; i < n;) {
    uint32_t c = s[i];
    int32_t extra;
    uint32_t min;
    if (c < 0x80) {
      extra = 0;
      min = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      c &= 0x1F;
      // min is the smallest code point that needs this many bytes. The bytes C0 80 decode to 0,
      // which is below 0x80, so the check after the loop refuses them as overlong.
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      c &= 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      c &= 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra and must lie below n. A three-byte character at
    // i = 2 with n = 4 needs index 4 and is refused before anything past the end is read.
    if (extra > 0 && i + extra >= n) return false;
    for (int32_t k = 1; k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    i += extra + 1;
    if (c == '\n' && lineFeedsAsCrLf) {
      out->append(u"\r\n");
    } else if (c >= 0x10000) {
      // A surrogate pair carries the 20 bits left after taking off 0x10000. U+1F600 leaves 0xF600:
      // the upper ten bits are 0x3D, giving D83D, and the lower ten are 0x200, giving DE00.
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// UTF-16 to UTF-8, each CR LF as LF; false for an unpaired surrogate.
bool EncodeUtf8(const std::u16string& text, std::string* out) {
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // Only a CR directly before an LF is dropped; a lone CR is kept. This undoes DecodeUtf8
    // exactly even for a value that already held CR LF: it was shown as CR CR LF and comes back as
    // CR LF.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000) return false;
      // Reverses the split in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i skips the low half, which would otherwise be refused as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      i++;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// The buffer has one unit more than the reported length, for the terminator, and is then cut to
// the count the control says it copied. An empty box, or a result of zero or less, gives an empty
// string.
std::u16string BoxText(OsWindow edit) {
  const intptr_t n = Os_SendMessage(edit, OS_MSG_GETTEXTLENGTH, 0, 0);
  std::u16string text(static_cast<size_t>(n > 0 ? n : 0) + 1, u'\0');
  const intptr_t got = Os_SendMessage(edit, OS_MSG_GETTEXT, text.size(), reinterpret_cast<intptr_t>(text.data()));
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

// Leaves the box as Enter does: the control is made active again (0 for Escape) and the view loses
// its focused control.
void Leave(OsWindow edit, Popup* p, uint32_t key) {
  // Both are copied out first because closing the box destroys its window, and that erases the
  // entry p points to. After the hooks and the close, p must not be used.
  const CtlHandle control = p->control;
  const OsWindow widgetWindow = p->widgetWindow;
  g_ops->toggleActive(control, key == OS_KEY_ESCAPE ? 0 : 1);
  // Escape closes the box right here, going through the commit in EditPopup_Close; for the other
  // keys this function only calls the hooks.
  if (key == OS_KEY_ESCAPE) EditPopup_Close(control, edit);
  g_ops->focusControl(g_editView);
  // Posted rather than sent, so the widget window handles the Tab after this key message has been
  // finished.
  if (key == OS_KEY_TAB && widgetWindow != 0) Os_PostMessage(widgetWindow, OS_MSG_KEYDOWN, OS_KEY_TAB, 1);
}

// Stands in front of the edit control's own procedure, which EditPopup_Open keeps in the window
// data. A case that breaks lets the message go on to that procedure, while one that returns 0
// keeps it from the control. A window without an entry is passed straight through.
intptr_t PopupProc(OsWindow edit, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto old = reinterpret_cast<OsWindowProc>(Os_GetWindowData(edit));
  auto it = Popups().find(edit);
  if (it == Popups().end()) return old != nullptr ? old(edit, message, wParam, lParam) : 0;
  Popup* p = &it->second;
  switch (message) {
    case OS_MSG_KILLFOCUS:
      if (!p->closing) {
        g_ops->toggleActive(p->control, 1);
        g_ops->focusControl(g_editView);
      }
      break;
    case OS_MSG_CHAR:
      // Control characters other than Return do not count as edits here: Ctrl+C arrives as 0x03
      // and changes nothing. Backspace is noted at its key press, and pasting and cutting have
      // their own messages.
      if (wParam >= 0x20 || wParam == u'\r') p->changed = true;
      break;
    case OS_MSG_PASTE:
    case OS_MSG_CUT:
      p->changed = true;
      break;
    case OS_MSG_KEYDOWN: {
      const uint32_t key = static_cast<uint32_t>(wParam);
      const bool textArea = p->kind == EDIT_POPUP_TEXT_AREA;
      // In a text area Return goes on to the control as a line break; in the other kinds it leaves
      // the box.
      if (key == OS_KEY_TAB || key == OS_KEY_ESCAPE || (key == OS_KEY_RETURN && !textArea)) {
        Leave(edit, p, key);
        return 0;
      }
      int32_t a = 0, b = 0;
      Os_SendMessage(edit, OS_EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
      // Both ends are equal when there is only a caret. With a selection the arrow keys stay with
      // the control, which uses them to collapse it.
      const bool selection = a != b;
      const intptr_t length = Os_SendMessage(edit, OS_MSG_GETTEXTLENGTH, 0, 0);
      const bool repeat = (lParam & OS_KEY_REPEAT_BIT) != 0;
      // An arrow leaves only when the caret already stands at the edge: in "abc" Right leaves from
      // position 3, but from 2 it just moves. Auto-repeat is left out, so holding the key down
      // stops at the edge and a new press is needed.
      if (!selection && !textArea && !repeat && ((key == OS_KEY_LEFT && a == 0) || (key == OS_KEY_RIGHT && b == length))) {
        Leave(edit, p, OS_KEY_RETURN);
        return 0;
      }
      if (!selection && (p->kind == EDIT_POPUP_PASSWORD || textArea) && (key == OS_KEY_UP || key == OS_KEY_DOWN)) {
        const intptr_t line = Os_SendMessage(edit, OS_EM_LINEFROMCHAR, static_cast<uintptr_t>(-1), 0);
        const intptr_t lines = Os_SendMessage(edit, OS_EM_GETLINECOUNT, 0, 0);
        if ((key == OS_KEY_UP && line == 0) || (key == OS_KEY_DOWN && line == lines - 1)) {
          Leave(edit, p, OS_KEY_RETURN);
          return 0;
        }
      }
      if (key == OS_KEY_BACK || key == OS_KEY_DELETE) p->changed = true;
      break;
    }
    case OS_MSG_LBUTTONDOWN: {
      // The position is packed as two signed 16-bit halves. The casts keep the sign, so 0xFFFE
      // becomes -2 and not 65534.
      OsPoint at{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
      Os_ClientToScreen(edit, &at);
      if (Os_RecognizeTapAndHold(edit, at.x, at.y) == OS_GESTURE_CONTEXT_MENU) {
        g_ops->contextMenu(p->app, at.x, at.y);
        return 0;
      }
      break;
    }
    case OS_MSG_CLOSE: Os_DestroyWindow(edit); return 0;
    case OS_MSG_DESTROY: {
      // The entry goes before the old procedure sees the message, so p and it are dead from here
      // on; old is a local copy and still usable.
      Popups().erase(edit);
      return old != nullptr ? old(edit, message, wParam, lParam) : 0;
    }
    default: break;
  }
  return old != nullptr ? old(edit, message, wParam, lParam) : 0;
}

}  // namespace

// The table is kept by pointer and must outlive its use. Its members are called without a null
// check, so each has to be set; null brings back the defaults.
void EditPopup_SetOps(const EditPopupOps* ops) { g_ops = ops != nullptr ? ops : &DEFAULT_OPS; }

// Null or empty input is a success with empty text; 0 is returned only for bytes that are not
// strict UTF-8, and out is then left empty.
int32_t EditPopup_ValueToText(const char* utf8, int32_t length, std::u16string* out) {
  out->clear();
  if (utf8 == nullptr || length <= 0) return 1;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  // When the value is cut, s[n] is the first byte left out and can still be read. With a limit of
  // 4095 and a three-byte character at 4094, s[4095] is a continuation byte, so n steps back to
  // 4094 and the whole character is dropped.
  int32_t n = length < EDIT_POPUP_MAX_BYTES ? length : EDIT_POPUP_MAX_BYTES;
  // A cut inside a character goes back to where that character starts.
  if (n < length)
    while (n > 0 && (s[n] & 0xC0) == 0x80) n--;
  if (!DecodeUtf8(s, n, out, true)) {
    out->clear();
    return 0;
  }
  return 1;
}

OsWindow EditPopup_Open(CtlHandle control, const EditPopupRequest* request, const OsRect* rect, PlayerApp* app) {
  if (request == nullptr || rect == nullptr || request->widgetWindow == 0) return 0;
  Os_RegisterControlClasses();
  uint32_t style = OS_WS_CHILD | OS_WS_BORDER | OS_WS_CLIPSIBLINGS;
  if (request->kind == EDIT_POPUP_TEXT_AREA) {
    style |= OS_ES_MULTILINE | OS_WS_VSCROLL | OS_WS_HSCROLL | OS_ES_AUTOVSCROLL | OS_ES_AUTOHSCROLL | OS_ES_WANTRETURN;
  } else if (request->kind == EDIT_POPUP_PASSWORD) {
    style |= OS_ES_PASSWORD | OS_ES_AUTOHSCROLL;
  } else {
    style |= OS_ES_MULTILINE | OS_ES_AUTOHSCROLL;
  }
  if (request->disabled != 0) style |= OS_WS_DISABLED;
  if (request->readOnly != 0) style |= OS_ES_READONLY;
  if ((request->keptValue & 1) != 0) style |= OS_ES_RIGHT;
  std::u16string text;
  // A value that cannot be decoded still opens a box, empty and with filled false, so that
  // EditPopup_Close can tell it from a value that really is empty.
  const bool filled = EditPopup_ValueToText(request->value, request->valueLength, &text) != 0;
  g_editView = request->view;
  OsWindow edit = Os_CreateWindowEx(0, OS_CLASS_EDIT, "", style, rect->left, rect->top, rect->right - rect->left,
                                    rect->bottom - rect->top, request->widgetWindow, 0);
  if (edit == 0) return 0;
  Os_SendMessage(edit, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  Popup p;
  p.control = control;
  p.app = app;
  p.widgetWindow = request->widgetWindow;
  p.kind = request->kind;
  p.filled = filled;
  // The entry must exist before the procedure is replaced, because PopupProc looks it up for each
  // message. The text was set before that, so the first filling does not pass through PopupProc.
  Popups()[edit] = p;
  OsWindowProc old = Os_SetWindowProc(edit, PopupProc);
  Os_SetWindowData(edit, reinterpret_cast<intptr_t>(old));
  if (request->font != nullptr) Os_SendMessage(edit, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(request->font), 0);
  // A negative limit leaves the control's own limit in place.
  if (request->limit >= 0) Os_SendMessage(edit, OS_EM_LIMITTEXT, static_cast<uintptr_t>(request->limit), 0);
  g_ops->setInputControl(request->widgetWindow, control, edit);
  Os_SetFocus(edit);
  Os_ShowWindow(edit, OS_SW_SHOWNA);
  return edit;
}

// The caller owns the result and releases it with free. Null with a length of 0 stands for no
// window, an empty box, an unpaired surrogate or no memory alike.
char* EditPopup_ReadText(OsWindow edit, intptr_t /*ignored*/, int32_t* length) {
  if (length != nullptr) *length = 0;
  if (Os_IsWindow(edit) == 0) return nullptr;
  const std::u16string text = BoxText(edit);
  std::string utf8;
  if (text.empty() || !EncodeUtf8(text, &utf8)) return nullptr;
  char* out = static_cast<char*>(std::malloc(utf8.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, utf8.c_str(), utf8.size() + 1);
  if (length != nullptr) *length = static_cast<int32_t>(utf8.size());
  return out;
}

int32_t EditPopup_SetText(OsWindow edit, intptr_t /*ignored*/, const char* utf8, int32_t length) {
  if (Os_IsWindow(edit) == 0) return 0;
  std::u16string text;
  if (EditPopup_ValueToText(utf8, length, &text) == 0) return 0;
  Os_SendMessage(edit, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
  auto it = Popups().find(edit);
  // The box now shows a real value, so closing it commits the text even if the user types nothing.
  // changed stays as it was.
  if (it != Popups().end()) it->second.filled = true;
  return 1;
}

// Runs once for each box: read the text, commit it, clear the widget window's input control, then
// close the window. The commit goes to the control passed in, not to the one in the entry.
void EditPopup_Close(CtlHandle control, OsWindow edit) {
  auto it = Popups().find(edit);
  if (it == Popups().end()) return;
  Popup& p = it->second;
  if (p.closing) return;
  p.closing = true;
  const std::u16string text = BoxText(edit);
  std::string utf8;
  // A box that could not be filled is committed only when the user wrote into it; text that cannot
  // be converted leaves the control's value as it is.
  if ((p.filled || p.changed) && EncodeUtf8(text, &utf8))
    g_ops->commit(control, utf8.c_str(), static_cast<int32_t>(utf8.size()));
  g_ops->setInputControl(p.widgetWindow, nullptr, 0);
  // PopupProc answers this by destroying the window, which erases the entry, so the reference p
  // must not be used afterwards.
  Os_SendMessage(edit, OS_MSG_CLOSE, 0, 0);
}
