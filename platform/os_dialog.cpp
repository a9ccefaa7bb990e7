#include "platform/os_dialog.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_control_parts.h"
#include "platform/os_font.h"
#include "platform/os_menu.h"
#include "platform/os_screen.h"
#include "platform/os_thread.h"

namespace {

constexpr int32_t kDefaultFontHeight = 13;
constexpr const char* kDialogFamily = "DejaVu Sans";

// A worker thread's modal run, handed to the UI thread: it makes the dialog there and waits for
// the end code.
struct CrossRun {
  const OsDialogTemplate* dialogTemplate;
  OsWindow owner;
  OsDialogProc proc;
  intptr_t param;
  OsEvent* done;
  std::atomic<intptr_t> result{-1};
  std::atomic<int32_t> started{0};  // the UI thread took the run (made the dialog or failed)
  bool signalled = false;           // the end code was given (UI thread only)
};

struct DialogState {
  OsDialogProc proc = nullptr;
  intptr_t param = 0;
  OsFont* font = nullptr;
  int32_t baseX = 6, baseY = 13;       // dialog unit bases: average width and height in pixels
  OsRect client{0, 0, 0, 0};           // the template's client area in window pixels
  bool frame = false;                  // OS_DS_MODALFRAME
  std::u16string title;
  std::vector<OsWindow> order;         // the template's controls in tab order
  int32_t defId = 0;
  OsWindow lastFocus = 0;
  // Modal runs.
  bool modal = false;
  bool ended = false;
  bool initialising = true;            // until Os_CreateDialog's work is done
  intptr_t endCode = 0;
  OsWindow disabledOwner = 0;          // the owner this dialog disabled (enabled again at the end)
  CrossRun* cross = nullptr;           // a worker thread waits for the end code
  intptr_t* endOut = nullptr;          // the modal loop's copy of the end code (the dialog may go first)
  // The answer set by Os_SetDialogResult for the message being handled.
  bool hasResult = false;
  intptr_t result = 0;
};

std::map<OsWindow, std::unique_ptr<DialogState>>& Dialogs() {
  static std::map<OsWindow, std::unique_ptr<DialogState>> dialogs;
  return dialogs;
}

DialogState* Find(OsWindow w) {
  auto it = Dialogs().find(w);
  return it == Dialogs().end() ? nullptr : it->second.get();
}

// The state being attached to the window that Os_CreateWindowEx is making.
DialogState* g_creating = nullptr;
OsModalIdleHook g_idleHook = nullptr;

std::string Utf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      i++;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool ClassIs(OsWindow w, const char* name) {
  char cls[32];
  return Os_GetWindowClass(w, cls, sizeof cls) >= 0 && std::string(cls) == name;
}

// The dialog's controls in tab order: the template's, then children added later (bottom of the
// z-order first, which is the order of making).
std::vector<OsWindow> Controls(OsWindow dialog, DialogState* st) {
  std::vector<OsWindow> out;
  for (OsWindow c : st->order)
    if (Os_IsWindow(c) != 0 && Os_GetParent(c) == dialog) out.push_back(c);
  std::vector<OsWindow> extra;
  for (OsWindow c = Os_GetTopWindow(dialog); c != 0; c = Os_GetNextWindow(c))
    if (std::find(out.begin(), out.end(), c) == out.end()) extra.push_back(c);
  out.insert(out.end(), extra.rbegin(), extra.rend());
  return out;
}

bool Usable(OsWindow c) { return Os_IsWindowVisible(c) != 0 && Os_IsWindowEnabled(c) != 0; }

OsWindow FirstTabStop(OsWindow dialog, DialogState* st) {
  for (OsWindow c : Controls(dialog, st))
    if ((Os_GetWindowStyle(c) & OS_WS_TABSTOP) != 0 && Usable(c)) return c;
  return 0;
}

// The control the focus is in (the focus window or its ancestor that is a child of the dialog).
OsWindow ControlOf(OsWindow dialog, OsWindow w) {
  while (w != 0 && Os_GetParent(w) != dialog) w = Os_GetParent(w);
  return w;
}

void FocusControl(OsWindow control) {
  if (control == 0) return;
  Os_SetFocus(control);
  // An edit reached by the keyboard has its text selected.
  if ((Os_SendMessage(control, OS_MSG_GETDLGCODE, 0, 0) & OS_DLGC_HASSETSEL) != 0)
    Os_SendMessage(control, OS_EM_SETSEL, 0, -1);
}

intptr_t CallProc(OsWindow dialog, DialogState* st, uint32_t message, uintptr_t wParam, intptr_t lParam,
                  bool* handled) {
  *handled = false;
  if (st->proc == nullptr) return 0;
  const bool hadResult = st->hasResult;
  const intptr_t oldResult = st->result;
  st->hasResult = false;
  const intptr_t r = st->proc(dialog, message, wParam, lParam);
  DialogState* again = Find(dialog);  // the procedure may have destroyed the dialog
  if (again == nullptr) {
    *handled = true;
    return r;
  }
  *handled = r != 0 || again->hasResult;
  const intptr_t answer = again->hasResult ? again->result : r;
  again->hasResult = hadResult;
  again->result = oldResult;
  return answer;
}

void Finish(OsWindow dialog, DialogState* st) {
  if (st->disabledOwner != 0) {
    Os_EnableWindow(st->disabledOwner, 1);
    if (Os_GetActiveWindow() == dialog || Os_GetActiveWindow() == 0) Os_SetActiveWindow(st->disabledOwner);
    st->disabledOwner = 0;
  }
  if (st->cross != nullptr) {
    st->cross->signalled = true;
    st->cross->result.store(st->endCode);
    Os_EventSet(st->cross->done);
    st->cross = nullptr;
  }
}

void PaintDialog(OsWindow dialog, DialogState* st) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(dialog, &box);
  if (dc == nullptr) return;
  OsRect r{};
  Os_GetClientRect(dialog, &r);
  Os_FillRect(dc, &r, OS_COLOUR_FACE);
  if (st->frame) {
    Ctl_DrawFrame(dc, r, OS_COLOUR_FRAME);
    OsRect bar{1, 1, r.right - 1, 1 + OS_DIALOG_TITLE_HEIGHT};
    Os_FillRect(dc, &bar, Os_GetHighlightColour());
    const int32_t ty = bar.top + (OS_DIALOG_TITLE_HEIGHT - Ctl_LineHeight(st->font)) / 2;
    OsRect clip{bar.left + 4, bar.top, bar.right - 4, bar.bottom};
    Ctl_DrawText(dc, st->font, bar.left + 4, ty, clip, st->title.data(), static_cast<int32_t>(st->title.size()),
                 OS_COLOUR_WINDOW);
  }
  Os_EndPaint(dialog, dc);
}

intptr_t DialogWindowProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_CREATE) {
    if (g_creating == nullptr) return -1;
    Dialogs()[dialog] = std::unique_ptr<DialogState>(g_creating);
    g_creating = nullptr;
    return 0;
  }
  DialogState* st = Find(dialog);
  if (st == nullptr) return 0;
  if (message == OS_MSG_DESTROY) {
    bool handled;
    CallProc(dialog, st, message, wParam, lParam, &handled);
    st = Find(dialog);
    if (st == nullptr) return 0;
    if (!st->ended) {
      st->ended = true;
      st->endCode = OS_ID_CANCEL;
    }
    if (st->endOut != nullptr) *st->endOut = st->endCode;
    Finish(dialog, st);
    if (st->font != nullptr) Os_DeleteFont(st->font);
    Dialogs().erase(dialog);
    return 0;
  }
  bool handled;
  const intptr_t answer = CallProc(dialog, st, message, wParam, lParam, &handled);
  if (handled) return answer;
  st = Find(dialog);
  if (st == nullptr) return answer;
  switch (message) {
    case OS_MSG_PAINT: PaintDialog(dialog, st); return 0;
    case OS_MSG_ERASEBKGND: return 1;
    case OS_MSG_CLOSE:
      Os_SendMessage(dialog, OS_MSG_COMMAND, Os_CommandParam(OS_ID_CANCEL, OS_BN_CLICKED),
                     static_cast<intptr_t>(Os_GetDlgItem(dialog, OS_ID_CANCEL)));
      return 0;
    case OS_MSG_ACTIVATE:
      if (wParam == 0) {
        OsWindow f = ControlOf(dialog, Os_GetFocus());
        if (f != 0) st->lastFocus = f;
      }
      return 0;
    case OS_MSG_SETFOCUS: {
      OsWindow to = st->lastFocus != 0 && Os_IsWindow(st->lastFocus) != 0 && Usable(st->lastFocus)
                        ? st->lastFocus
                        : FirstTabStop(dialog, st);
      if (to != 0) Os_SetFocus(to);
      return 0;
    }
    case OS_DM_GETDEFID: return st->defId;
    case OS_DM_SETDEFID: st->defId = static_cast<int32_t>(wParam); return 1;
    case OS_MSG_NEXTDLGCTL: {
      OsWindow to = lParam != 0 ? static_cast<OsWindow>(wParam)
                                : Os_GetNextDlgTabItem(dialog, ControlOf(dialog, Os_GetFocus()), wParam != 0);
      FocusControl(to);
      return 0;
    }
    default: return 0;
  }
}

void RegisterDialogClass() {
  static const bool done = [] {
    Os_RegisterControlClasses();
    Os_RegisterWindowClassEx(OS_CLASS_DIALOG, DialogWindowProc, 0);
    return true;
  }();
  (void)done;
}

// Presses the button of the id as Enter or Escape do: the dialog hears OS_MSG_COMMAND unless the
// button is there and disabled.
void PressCommand(OsWindow dialog, int32_t id) {
  OsWindow button = Os_GetDlgItem(dialog, id);
  if (button != 0 && Os_IsWindowEnabled(button) == 0) return;
  Os_SendMessage(dialog, OS_MSG_COMMAND, Os_CommandParam(id, OS_BN_CLICKED), static_cast<intptr_t>(button));
}

int32_t DialogHook(OsWindow dialog, const OsMessage* m) {
  DialogState* st = Find(dialog);
  if (st == nullptr || m->window == 0 || Os_GetTopLevel(m->window) != dialog) return 0;
  if (m->message == OS_MSG_KEYDOWN) {
    const uint32_t key = static_cast<uint32_t>(m->wParam);
    const intptr_t code = m->window != dialog ? Os_SendMessage(m->window, OS_MSG_GETDLGCODE, key, 0) : 0;
    const bool all = (code & OS_DLGC_WANTALLKEYS) != 0;
    OsWindow focus = ControlOf(dialog, Os_GetFocus());
    switch (key) {
      case OS_KEY_TAB:
        if (all || (code & OS_DLGC_WANTTAB) != 0) break;
        FocusControl(Os_GetNextDlgTabItem(dialog, focus, Os_IsKeyDown(OS_KEY_SHIFT)));
        return 1;
      case OS_KEY_LEFT:
      case OS_KEY_UP:
      case OS_KEY_RIGHT:
      case OS_KEY_DOWN: {
        if (all || (code & OS_DLGC_WANTARROWS) != 0) break;
        OsWindow next = Os_GetNextDlgGroupItem(dialog, focus, key == OS_KEY_LEFT || key == OS_KEY_UP);
        if (next != 0 && next != focus) {
          FocusControl(next);
          // Moving onto an automatic radio button checks it.
          const intptr_t nextCode = Os_SendMessage(next, OS_MSG_GETDLGCODE, 0, 0);
          if ((nextCode & OS_DLGC_RADIOBUTTON) != 0 &&
              (Os_GetWindowStyle(next) & OS_BS_TYPEMASK) == OS_BS_AUTORADIOBUTTON)
            Os_SendMessage(next, OS_BM_CLICK, 0, 0);
        }
        return 1;
      }
      case OS_KEY_RETURN: {
        if (all) break;
        // The focused push button, else the default button (OK when none is named).
        if (focus != 0 && (code & (OS_DLGC_DEFPUSHBUTTON | OS_DLGC_UNDEFPUSHBUTTON)) != 0 && Os_IsWindowEnabled(focus) != 0) {
          PressCommand(dialog, Os_GetDlgCtrlId(focus));
          return 1;
        }
        const intptr_t def = Os_SendMessage(dialog, OS_DM_GETDEFID, 0, 0);
        PressCommand(dialog, def != 0 ? static_cast<int32_t>(def) : OS_ID_OK);
        return 1;
      }
      case OS_KEY_ESCAPE:
        if (all) break;
        PressCommand(dialog, OS_ID_CANCEL);
        return 1;
      default: break;
    }
    return 0;
  }
  return 0;
}

OsWindow CreateDialogImpl(const OsDialogTemplate* t, OsWindow owner, OsDialogProc proc, intptr_t param, bool modal,
                          CrossRun* cross);

void CrossCreate(void* context) {
  auto* run = static_cast<CrossRun*>(context);
  OsWindow dialog = CreateDialogImpl(run->dialogTemplate, run->owner, run->proc, run->param, true, run);
  run->started.store(1);
  DialogState* st = dialog != 0 ? Find(dialog) : nullptr;
  if (st == nullptr) {
    // Never made, or gone already: the destruction told the worker unless it was never made.
    if (!run->signalled) {
      run->result.store(-1);
      Os_EventSet(run->done);
    }
    return;
  }
  if (st->ended) {  // ended during its own initialisation
    Finish(dialog, st);
    Os_DestroyWindow(dialog);
  }
}

}  // namespace

namespace {

OsWindow CreateDialogImpl(const OsDialogTemplate* t, OsWindow owner, OsDialogProc proc, intptr_t param, bool modal,
                          CrossRun* cross) {
  if (t == nullptr) return 0;
  RegisterDialogClass();
  auto st = std::make_unique<DialogState>();
  st->modal = modal;
  st->cross = cross;
  st->proc = proc;
  st->param = param;
  st->frame = (t->style & OS_DS_MODALFRAME) != 0;
  st->title = t->title != nullptr ? std::u16string(t->title) : std::u16string();
  st->font = Os_CreateFont(kDialogFamily, t->fontHeight > 0 ? t->fontHeight : kDefaultFontHeight, 400, 0);
  {
    static const char16_t kSample[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const int32_t w = Ctl_TextWidth(st->font, kSample, 52);
    st->baseX = std::max(1, (w + 26) / 52);
    st->baseY = std::max(1, Ctl_LineHeight(st->font));
  }
  const int32_t cw = t->cx * st->baseX / 4, ch = t->cy * st->baseY / 8;
  const int32_t left = st->frame ? 1 : 0, top = st->frame ? 1 + OS_DIALOG_TITLE_HEIGHT : 0;
  st->client = OsRect{left, top, left + cw, top + ch};
  const int32_t ww = cw + 2 * left, wh = ch + top + left;
  int32_t x, y;
  if ((t->style & OS_DS_ABSOLUTE) != 0) {
    x = t->x * st->baseX / 4;
    y = t->y * st->baseY / 8;
  } else {
    OsRect over{0, 0, 0, 0};
    if (owner != 0 && Os_IsWindowVisible(owner) != 0) Os_GetWindowRect(owner, &over.left, &over.top, &over.right, &over.bottom);
    if (over.right <= over.left || over.bottom <= over.top) {
      int32_t sw = 0, sh = 0;
      Os_GetScreenSize(&sw, &sh);
      over = OsRect{0, 0, sw, sh};
    }
    x = over.left + (over.right - over.left - ww) / 2;
    y = over.top + (over.bottom - over.top - wh) / 2;
  }
  DialogState* state = st.release();
  g_creating = state;
  const uint32_t style = OS_WS_POPUP | (t->style & ~(OS_WS_VISIBLE | OS_WS_CHILD | 0xFFFFu));
  OsWindow dialog = Os_CreateWindowEx(t->exStyle, OS_CLASS_DIALOG, Utf8(t->title).c_str(), style, x, y, ww, wh,
                                      owner, 0);
  if (g_creating != nullptr) {  // the window was never made
    g_creating = nullptr;
    if (state->font != nullptr) Os_DeleteFont(state->font);
    delete state;
    return 0;
  }
  if (dialog == 0) return 0;
  Os_SetDialogHook(dialog, DialogHook);
  // A modal dialog's owner takes no input until the dialog ends.
  if (modal && owner != 0 && Os_IsWindowEnabled(owner) != 0) {
    Os_EnableWindow(owner, 0);
    state->disabledOwner = owner;
  }
  for (int32_t i = 0; i < t->itemCount; i++) {
    const OsDialogItem& item = t->items[i];
    OsRect r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    Os_MapDialogRect(dialog, &r);
    OsWindow c = Os_CreateWindowEx(0, item.className, "", OS_WS_CHILD | item.style, r.left + state->client.left,
                                   r.top + state->client.top, r.right - r.left, r.bottom - r.top, dialog, 0);
    if (c == 0) {
      state->cross = nullptr;  // the caller reports the failure
      Os_DestroyWindow(dialog);
      return 0;
    }
    Ctl_SetId(c, item.id);
    state->order.push_back(c);
    Os_SendMessage(c, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(state->font), 0);
    if (item.text != nullptr) Os_SendMessage(c, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(item.text));
    if (ClassIs(c, OS_CLASS_BUTTON) && (item.style & OS_BS_TYPEMASK) == OS_BS_DEFPUSHBUTTON && state->defId == 0)
      state->defId = item.id;
  }
  OsWindow first = FirstTabStop(dialog, state);
  bool handled;
  const intptr_t init = CallProc(dialog, state, OS_MSG_INITDIALOG, first, param, &handled);
  if (Find(dialog) == nullptr) return 0;
  if (init == -1) {
    state->cross = nullptr;
    Os_DestroyWindow(dialog);
    return 0;
  }
  if ((t->style & OS_WS_VISIBLE) != 0) Os_ShowWindow(dialog, OS_SW_SHOW);
  state = Find(dialog);
  if (state == nullptr) return 0;
  state->initialising = false;
  if (init != 0 && !state->ended) {
    first = FirstTabStop(dialog, state);
    if (first != 0 && Os_IsWindowVisible(dialog) != 0) FocusControl(first);
    else state->lastFocus = first;
  }
  return dialog;
}

}  // namespace

OsWindow Os_CreateDialog(const OsDialogTemplate* t, OsWindow owner, OsDialogProc proc, intptr_t param) {
  return CreateDialogImpl(t, owner, proc, param, false, nullptr);
}

intptr_t Os_DialogBox(const OsDialogTemplate* t, OsWindow owner, OsDialogProc proc, intptr_t param) {
  if (t == nullptr) return -1;
  if (Os_IsUiThread() == 0) {
    // A worker thread: the UI thread makes and runs the dialog; this thread waits for its end code.
    if (owner == 0) return -1;
    CrossRun run;
    run.dialogTemplate = t;
    run.owner = owner;
    run.proc = proc;
    run.param = param;
    run.done = Os_EventCreate(1, 0);
    if (run.done == nullptr) return -1;
    if (Os_PostCallToUiThread(owner, CrossCreate, &run) == 0) {
      Os_EventDelete(run.done);
      return -1;
    }
    // The call is dropped when the owner goes before the UI thread takes it.
    while (Os_EventWait(run.done, 100) == 0)
      if (run.started.load() == 0 && Os_IsWindow(owner) == 0) break;
    const intptr_t result = run.started.load() != 0 ? run.result.load() : -1;
    Os_EventDelete(run.done);
    return result;
  }
  intptr_t code = OS_ID_CANCEL;
  OsWindow dialog = CreateDialogImpl(t, owner, proc, param, true, nullptr);
  DialogState* st = dialog != 0 ? Find(dialog) : nullptr;
  if (st == nullptr) return dialog != 0 ? code : -1;
  st->endOut = &code;
  if (!st->ended && Os_IsWindowVisible(dialog) == 0) Os_ShowWindow(dialog, OS_SW_SHOW);
  bool quit = false;
  int32_t quitCode = 0;
  OsMessage m{};
  while ((st = Find(dialog)) != nullptr && !st->ended) {
    const uint32_t wait = g_idleHook != nullptr ? g_idleHook() : OS_WAIT_INFINITE;
    const int32_t got = Os_GetMessage(&m, wait);
    if (got == 0) continue;
    if (got == -1) {
      // The quit ends this loop and is posted again for the loop outside.
      quit = true;
      quitCode = static_cast<int32_t>(m.wParam);
      Os_EndDialog(dialog, OS_ID_CANCEL);
      break;
    }
    // The soft keys reach the newest menu bar (the dialog's own, when it made one) and its pop-ups.
    if (Os_TranslateMenuMessage(&m) == 0 && Os_PreTranslateMessage(&m) == 0) Os_DispatchMessage(&m);
  }
  if ((st = Find(dialog)) != nullptr) {
    code = st->endCode;
    st->endOut = nullptr;
    Finish(dialog, st);
    Os_DestroyWindow(dialog);
  }
  if (quit) Os_PostQuitMessage(quitCode);
  return code;
}

int32_t Os_EndDialog(OsWindow dialog, intptr_t result) {
  DialogState* st = Find(dialog);
  if (st == nullptr) return 0;
  if (st->ended && st->modal) return 1;
  st->ended = true;
  st->endCode = result;
  if (!st->modal) {
    Os_DestroyWindow(dialog);
    return 1;
  }
  // The owner is enabled before the dialog goes, so that activation returns to it. A modal loop of
  // this thread ends once the current message is handled; a worker's dialog is run by the UI
  // thread's own loop and goes at once.
  const bool worker = st->cross != nullptr && !st->initialising;
  Finish(dialog, st);
  if (worker) Os_DestroyWindow(dialog);
  return 1;
}

int32_t Os_IsDialog(OsWindow window) { return Find(window) != nullptr ? 1 : 0; }

intptr_t Os_GetDialogParam(OsWindow dialog) {
  DialogState* st = Find(dialog);
  return st != nullptr ? st->param : 0;
}

void Os_SetDialogResult(OsWindow dialog, intptr_t result) {
  DialogState* st = Find(dialog);
  if (st == nullptr) return;
  st->hasResult = true;
  st->result = result;
}

OsWindow Os_GetDlgItem(OsWindow dialog, int32_t id) {
  for (OsWindow c = Os_GetTopWindow(dialog); c != 0 && dialog != 0; c = Os_GetNextWindow(c))
    if (Ctl_GetId(c) == id) return c;
  return 0;
}

int32_t Os_GetDlgCtrlId(OsWindow control) { return Ctl_GetId(control); }
int32_t Os_SetDlgCtrlId(OsWindow control, int32_t id) {
  if (Os_IsWindow(control) == 0) return 0;
  Ctl_SetId(control, id);
  return 1;
}

intptr_t Os_SendDlgItemMessage(OsWindow dialog, int32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  OsWindow c = Os_GetDlgItem(dialog, id);
  return c != 0 ? Os_SendMessage(c, message, wParam, lParam) : 0;
}

int32_t Os_SetDlgItemText(OsWindow dialog, int32_t id, const char16_t* text) {
  OsWindow c = Os_GetDlgItem(dialog, id);
  if (c == 0) return 0;
  Os_SendMessage(c, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
  return 1;
}

int32_t Os_GetDlgItemText(OsWindow dialog, int32_t id, char16_t* buffer, int32_t capacity) {
  OsWindow c = Os_GetDlgItem(dialog, id);
  if (c == 0 || buffer == nullptr || capacity <= 0) return 0;
  return static_cast<int32_t>(Os_SendMessage(c, OS_MSG_GETTEXT, static_cast<uintptr_t>(capacity),
                                             reinterpret_cast<intptr_t>(buffer)));
}

int32_t Os_CheckDlgButton(OsWindow dialog, int32_t id, uintptr_t state) {
  OsWindow c = Os_GetDlgItem(dialog, id);
  if (c == 0) return 0;
  Os_SendMessage(c, OS_BM_SETCHECK, state, 0);
  return 1;
}

uintptr_t Os_IsDlgButtonChecked(OsWindow dialog, int32_t id) {
  return static_cast<uintptr_t>(Os_SendDlgItemMessage(dialog, id, OS_BM_GETCHECK, 0, 0));
}

int32_t Os_CheckRadioButton(OsWindow dialog, int32_t first, int32_t last, int32_t id) {
  int32_t found = 0;
  for (int32_t i = first; i <= last; i++) {
    OsWindow c = Os_GetDlgItem(dialog, i);
    if (c == 0) continue;
    Os_SendMessage(c, OS_BM_SETCHECK, i == id ? OS_BST_CHECKED : OS_BST_UNCHECKED, 0);
    found = found || i == id;
  }
  return found ? 1 : 0;
}

int32_t Os_GetDialogClientRect(OsWindow dialog, OsRect* rect) {
  DialogState* st = Find(dialog);
  if (st == nullptr || rect == nullptr) return 0;
  *rect = st->client;
  return 1;
}

int32_t Os_MapDialogRect(OsWindow dialog, OsRect* rect) {
  DialogState* st = Find(dialog);
  if (st == nullptr || rect == nullptr) return 0;
  rect->left = rect->left * st->baseX / 4;
  rect->right = rect->right * st->baseX / 4;
  rect->top = rect->top * st->baseY / 8;
  rect->bottom = rect->bottom * st->baseY / 8;
  return 1;
}

OsWindow Os_GetNextDlgTabItem(OsWindow dialog, OsWindow control, int32_t previous) {
  DialogState* st = Find(dialog);
  if (st == nullptr) return 0;
  const std::vector<OsWindow> all = Controls(dialog, st);
  const int32_t n = static_cast<int32_t>(all.size());
  if (n == 0) return 0;
  int32_t at = static_cast<int32_t>(std::find(all.begin(), all.end(), control) - all.begin());
  if (at >= n) at = previous ? 0 : n - 1;
  for (int32_t step = 1; step <= n; step++) {
    OsWindow c = all[static_cast<size_t>(((at + (previous ? -step : step)) % n + n) % n)];
    if ((Os_GetWindowStyle(c) & OS_WS_TABSTOP) != 0 && Usable(c)) return c;
  }
  return 0;
}

OsWindow Os_GetNextDlgGroupItem(OsWindow dialog, OsWindow control, int32_t previous) {
  DialogState* st = Find(dialog);
  if (st == nullptr) return 0;
  const std::vector<OsWindow> all = Controls(dialog, st);
  const int32_t n = static_cast<int32_t>(all.size());
  const int32_t at = static_cast<int32_t>(std::find(all.begin(), all.end(), control) - all.begin());
  if (at >= n) return 0;
  // The group runs from the control with OS_WS_GROUP at or before it to the one before the next.
  int32_t first = at;
  while (first > 0 && (Os_GetWindowStyle(all[static_cast<size_t>(first)]) & OS_WS_GROUP) == 0) first--;
  int32_t last = at;
  while (last + 1 < n && (Os_GetWindowStyle(all[static_cast<size_t>(last + 1)]) & OS_WS_GROUP) == 0) last++;
  const int32_t size = last - first + 1;
  for (int32_t step = 1; step < size; step++) {
    const int32_t i = first + (((at - first) + (previous ? -step : step)) % size + size) % size;
    OsWindow c = all[static_cast<size_t>(i)];
    if (Usable(c) && (Os_SendMessage(c, OS_MSG_GETDLGCODE, 0, 0) & OS_DLGC_STATIC) == 0) return c;
  }
  return control;
}

OsFont* Os_GetDialogFont(OsWindow dialog) {
  DialogState* st = Find(dialog);
  return st != nullptr ? st->font : nullptr;
}

int32_t Os_PreTranslateMessage(const OsMessage* message) {
  if (message == nullptr || message->window == 0) return 0;
  const uint32_t m = message->message;
  const bool input = m == OS_MSG_KEYDOWN || m == OS_MSG_KEYUP || m == OS_MSG_CHAR ||
                     (m >= OS_MSG_MOUSEMOVE && m <= OS_MSG_RBUTTONUP);
  OsWindow top = Os_GetTopLevel(message->window);
  // Input for a window under a disabled top-level window (the owner of a modal dialog) is dropped.
  if (input && top != 0 && Os_IsWindowEnabled(top) == 0 && Os_GetCapture() != message->window) return 1;
  if (top != 0 && Find(top) != nullptr && Os_IsDialogMessage(top, message) != 0) return 1;
  // A key the dialog left (or any window's key) types its character.
  if (m == OS_MSG_KEYDOWN) Os_TranslateKeyMessage(message);
  return 0;
}

void Os_SetModalIdleHook(OsModalIdleHook hook) { g_idleHook = hook; }
