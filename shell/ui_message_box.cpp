// The player's message boxes: caption, text and buttons by kind, the optional code suffix, the
// automatic close after 3000 ms, the application's message-box state, and the messages of the
// widget store's result codes. A box is a dialog of the platform (Os_MessageBox) when boxes are
// interactive; otherwise it is written to standard error and answered with the headless answer, or
// a question is asked on the terminal of standard input.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cerrno>
#include <unistd.h>

#include "foundation/port/wide_text.h"
#include "platform/os_dialog.h"
#include "platform/os_thread.h"
#include "platform/os_window.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_manager.h"
#include "shell/widget_window.h"
#include "shell/winmain.h"

namespace {

constexpr int32_t TEXT_UNITS = 512;
constexpr int32_t CAPTION_UNITS = 64;
constexpr uint32_t AUTO_CLOSE_MS = 3000;
constexpr uint32_t AUTO_CLOSE_SETTLE_MS = 500;
constexpr const char* AUTO_CLOSE_CLASS = "TobrelBoxTimer";

std::atomic<int32_t> g_answer{0};
std::atomic<int32_t> g_interactive{0};
std::atomic<int32_t> g_questions{UI_QUESTIONS_ANSWERED};
OsWindow g_boxOwner = 0;

// The automatic close: program-wide, one box at a time.
struct AutoClose {
  OsWindow timerWindow = 0;
  OsWindow owner = 0;
  int32_t ownerEnabled = 0;
  int32_t fired = 0;
};
AutoClose g_auto;

std::u16string Wide(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

std::string Utf8(const std::u16string& text) {
  if (text.empty()) return std::string();
  int32_t n = 0;
  char* bytes = Cs_WideToUtf8Alloc(text.data(), static_cast<int32_t>(text.size()), &n);
  std::string out = bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : std::string();
  std::free(bytes);
  return out;
}

// A string of the table as the box reads it: into room for `units` characters.
std::u16string Loaded(int32_t id, int32_t units) {
  std::u16string text = Wide(App_GetString(id));
  if (static_cast<int32_t>(text.size()) > units - 1) text.resize(static_cast<size_t>(units - 1));
  return text;
}

struct BoxLook {
  int32_t captionId;  // 0: none
  uint32_t style;
  bool formats;       // the string is formatted with the argument
};

BoxLook LookOf(int32_t kind) {
  switch (kind) {
    case UI_KIND_WARNING: return {195, OS_MB_OK | OS_MB_ICONEXCLAMATION, false};
    case UI_KIND_WARNING_ARG: return {195, OS_MB_OK | OS_MB_ICONEXCLAMATION, true};
    case UI_KIND_INFO: return {196, OS_MB_OK | OS_MB_ICONINFORMATION, false};
    case UI_KIND_CONFIRM: return {197, OS_MB_YESNO | OS_MB_ICONQUESTION, true};
    case UI_KIND_ERROR: return {198, OS_MB_OK | OS_MB_ICONSTOP, false};
    case UI_KIND_TEXT: return {0, OS_MB_OK | OS_MB_ICONINFORMATION, false};
    default: return {0, OS_MB_OK, false};
  }
}

// The string with its first "%s" (or "%d") replaced by the argument for kinds 1 and 3, then the
// suffix; both only while the text stays below 512 characters. Kinds 1 and 3 without an argument
// show the string as it is, without the suffix.
std::u16string Compose(int32_t kind, int32_t stringId, const char16_t* argument, const char16_t* suffix) {
  std::u16string text = Loaded(stringId, TEXT_UNITS);
  const BoxLook look = LookOf(kind);
  if (look.formats && argument == nullptr) return text;
  if (look.formats) {
    size_t at = text.find(u"%s");
    if (at == std::u16string::npos) at = text.find(u"%d");
    std::u16string filled = text;
    if (at != std::u16string::npos) filled = text.substr(0, at) + Wide(argument) + text.substr(at + 2);
    if (filled.size() + Wide(suffix).size() >= TEXT_UNITS) return text;
    text = filled;
  }
  const std::u16string withSuffix = text + Wide(suffix);
  return withSuffix.size() < TEXT_UNITS ? withSuffix : text;
}

intptr_t AutoCloseProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  if (message == OS_MSG_TIMER && window == g_auto.timerWindow && wParam == 1) {
    g_auto.fired = 1;
    if (g_auto.owner != 0) Os_EnableWindow(g_auto.owner, 1);
    Os_PostQuitMessage(0);
  }
  return 0;
}

OsWindow TimerWindow() {
  if (g_auto.timerWindow != 0 && Os_IsWindow(g_auto.timerWindow) != 0) return g_auto.timerWindow;
  static const bool registered = Os_RegisterWindowClassEx(AUTO_CLOSE_CLASS, AutoCloseProc, 0) != 0;
  (void)registered;
  g_auto.timerWindow = Os_CreateWindowEx(0, AUTO_CLOSE_CLASS, "", 0, 0, 0, 0, 0, 0, 0);
  return g_auto.timerWindow;
}

// A yes-or-no question on the terminal of standard input: the box's caption and text, then its two
// buttons as the choices, asked again until one is chosen. 1 Yes, 0 No, -1 when the input ended,
// -2 when the player was told to close meanwhile (Ctrl+C, SIGTERM: the close is handled at once).
constexpr int32_t ASK_CLOSING = -2;
int32_t AskOnTerminal(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  const uint32_t closes = Os_TerminationCount();
  for (;;) {
    std::fprintf(stderr, "Yes or No? [y/n] ");
    std::fflush(stderr);
    std::string answer;
    char c = 0;
    for (;;) {
      if (Os_WaitStdinOrTermination(closes) == 0) {
        std::fprintf(stderr, "\n");
        return ASK_CLOSING;
      }
      const ssize_t got = read(STDIN_FILENO, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        std::fprintf(stderr, "\n");
        return -1;
      }
      if (c == '\n') break;
      if (c != '\r' && c != ' ' && c != '\t' && answer.size() < 16) answer += static_cast<char>(c | 0x20);
    }
    if (answer == "y" || answer == "yes") return 1;
    if (answer == "n" || answer == "no") return 0;
  }
}

int32_t Show(OsWindow owner, const std::u16string& text, const std::u16string& caption, uint32_t style) {
  if (g_interactive.load() == 0) {
    std::string line = Utf8(text);
    for (char& c : line)
      if (c == '\n') c = ' ';
    if ((style & OS_MB_TYPEMASK) == OS_MB_YESNO) {
      int32_t yes = g_answer.load();
      const char* how = "";
      if (g_questions.load() == UI_QUESTIONS_TERMINAL) {
        const int32_t asked = AskOnTerminal(Utf8(caption), Utf8(text));
        if (asked >= 0) {
          yes = asked;
        } else if (asked == ASK_CLOSING) {
          yes = 0;
          how = " (the player is closing)";
        } else {
          how = " (the input ended: the default answer; --answer yes|no sets it)";
        }
      } else if (g_questions.load() == UI_QUESTIONS_DEFAULTED) {
        how = " (no terminal to ask: the default answer; --answer yes|no sets it)";
      }
      std::fprintf(stderr, "%s: %s -> %s%s\n", Utf8(caption).c_str(), line.c_str(), yes != 0 ? "Yes" : "No", how);
      return yes != 0 ? UI_ANSWER_YES : UI_ANSWER_NO;
    }
    std::fprintf(stderr, "%s: %s\n", Utf8(caption).c_str(), line.c_str());
    return UI_ANSWER_OK;
  }
  const int32_t r = Os_MessageBox(owner, text.c_str(), caption.c_str(), style);
  return r < 0 ? 0 : r;
}

}  // namespace

void Ui_SetHeadlessAnswer(int32_t yes) { g_answer = yes != 0 ? 1 : 0; }
void Ui_SetHeadlessQuestions(int32_t how) { g_questions = how; }
void Ui_SetInteractiveBoxes(int32_t on) { g_interactive = on != 0 ? 1 : 0; }
int32_t Ui_InteractiveBoxes() { return g_interactive.load(); }
void Ui_SetBoxOwner(OsWindow window) { g_boxOwner = window; }
OsWindow Ui_GetBoxOwner() { return g_boxOwner; }

OsWindow Ui_ChooseOwner(PlayerApp* app, OsWindow preferred) {
  if (app != nullptr) {
    if (App_TestUiFlags(app, UI_MODAL_DIALOG) != 0 && preferred != 0) return preferred;
    if (OsWindow maximised = Wwin_FindMaximized(app); maximised != 0) {
      const WidgetWindowRecord* rec = Wwin_GetRecord(maximised);
      return rec != nullptr && rec->focusFrame != 0 ? rec->focusFrame : maximised;
    }
    if (g_boxOwner != 0 && Os_IsWindow(g_boxOwner) != 0) return g_boxOwner;
  }
  // A box stands centred over its owner: the dock bar, a strip at the bottom of the screen, would
  // put the box's buttons under the soft-key bar. With the focus there, the desktop owns the box.
  const OsWindow focus = Os_GetFocus();
  const bool inDock = app != nullptr && app->dockBar != 0 && focus != 0 && Os_GetTopLevel(focus) == app->dockBar;
  if (focus != 0 && !inDock) return focus;
  if (preferred != 0) return preferred;
  if (inDock && app->mainDialog != 0) return app->mainDialog;
  return App_GetMainWindow();
}

int32_t Ui_MessageBox(OsWindow given, int32_t kind, int32_t stringId, const char16_t* caption,
                      const char16_t* argument, const char16_t* suffix, int32_t flags) {
  PlayerApp* app = App_GetApp();
  const OsWindow owner = Ui_ChooseOwner(app, given);
  const bool autoClose = (flags & UI_BOX_AUTO_CLOSE) != 0 && owner != 0 && g_interactive.load() != 0;
  if (autoClose) {
    Os_SetActiveWindow(owner);
    Os_Sleep(AUTO_CLOSE_SETTLE_MS);
    g_auto.owner = owner;
    g_auto.ownerEnabled = Os_IsWindowEnabled(owner);
    g_auto.fired = 0;
    OsWindow timer = TimerWindow();
    if (timer != 0) Os_SetTimer(timer, 1, AUTO_CLOSE_MS);
  }
  const BoxLook look = LookOf(kind);
  std::u16string title, text;
  if (kind == UI_KIND_TEXT) {
    title = Wide(caption);
    if (title.size() > CAPTION_UNITS - 1) title.resize(CAPTION_UNITS - 1);
    text = Wide(argument);
    if (text.size() > TEXT_UNITS - 1) text.resize(TEXT_UNITS - 1);
  } else if (look.captionId != 0) {
    title = Loaded(look.captionId, CAPTION_UNITS);
    text = Compose(kind, stringId, argument, suffix);
  }
  uint32_t style = look.style;
  if ((flags & UI_BOX_SECOND_DEFAULT) != 0) style |= OS_MB_DEFBUTTON2;
  bool holdsState = false;
  if (given != 0 && app != nullptr && (flags & UI_BOX_KEEP_STATE) == 0 && App_TestUiFlags(app, UI_MESSAGE_BOX) == 0) {
    App_SetUiFlag(app, UI_MESSAGE_BOX, 1);
    holdsState = true;
  }
  const int32_t result = Show(owner, text, title, style);
  if (holdsState) App_SetUiFlag(app, UI_MESSAGE_BOX, 0);
  // A check-progress dialog under the box is poked: it takes the keys again at its next update.
  if (app != nullptr && app->checkProgress != nullptr) Mgr_PokeCheckProgress(app->checkProgress);
  if (autoClose) {
    if (g_auto.timerWindow != 0) Os_KillTimer(g_auto.timerWindow, 1);
    if (g_auto.fired != 0) {
      // The quit that closed the box was meant for it alone.
      Os_TakeQuitMessage(nullptr);
      if (Os_IsWindow(g_auto.owner) != 0) Os_EnableWindow(g_auto.owner, g_auto.ownerEnabled);
    }
    g_auto.owner = 0;
    g_auto.fired = 0;
  }
  if (kind != UI_KIND_ERROR && app != nullptr && owner != 0 && app->lastActiveWidget == owner) Wwin_RefreshView(owner);
  return result;
}

int32_t Ui_MessageAutoClose(OsWindow owner, int32_t kind, int32_t stringId) {
  return Ui_MessageBox(owner, kind, stringId, nullptr, nullptr, nullptr, UI_BOX_AUTO_CLOSE);
}

int32_t Ui_ResultCodeString(int32_t code, int32_t* kind) {
  struct Row {
    int32_t code, kind, stringId;
  };
  static const Row ROWS[] = {
      {-57, UI_KIND_ERROR, 174}, {-36, UI_KIND_ERROR, 149}, {-34, UI_KIND_ERROR, 144}, {-6, UI_KIND_ERROR, 144},
      {-33, UI_KIND_ERROR, 145}, {-32, UI_KIND_ERROR, 180}, {-31, UI_KIND_INFO, 138},  {-28, UI_KIND_ERROR, 143},
      {-27, UI_KIND_ERROR, 179}, {-24, UI_KIND_ERROR, 148}, {-23, UI_KIND_ERROR, 167}, {-21, UI_KIND_ERROR, 178},
      {-20, UI_KIND_ERROR, 177}, {-19, UI_KIND_ERROR, 176}, {-18, UI_KIND_ERROR, 146}, {-17, UI_KIND_ERROR, 150},
      {-15, UI_KIND_ERROR, 175}, {-5, UI_KIND_ERROR, 173},
  };
  static const int32_t WITH_CODE[] = {-30, -29, -26, -25, -22, -16, -14, -8, -1};
  if (code < -57 || code > -1) return 0;
  for (const Row& row : ROWS)
    if (row.code == code) {
      if (kind != nullptr) *kind = row.kind;
      return row.stringId;
    }
  for (int32_t c : WITH_CODE)
    if (c == code) {
      if (kind != nullptr) *kind = UI_KIND_WARNING;
      return UI_RESULT_WITH_CODE;
    }
  return 0;
}

void Ui_ShowResultCode(OsWindow owner, int32_t code) {
  int32_t kind = 0;
  const int32_t stringId = Ui_ResultCodeString(code, &kind);
  if (stringId == UI_RESULT_WITH_CODE) App_ShowErrorCodeBox(owner, kind, stringId, static_cast<uint32_t>(code));
  else if (stringId != 0) Ui_MessageBox(owner, kind, stringId, nullptr, nullptr, nullptr, 0);
}
