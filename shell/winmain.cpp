#include "shell/winmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "foundation/port/port_socket.h"
#include "foundation/port/wide_text.h"
#include "graphics/png_writer.h"
#include "platform/os_connection.h"
#include "platform/os_dialog.h"
#include "platform/os_display.h"
#include "platform/os_file.h"
#include "platform/os_named.h"
#include "platform/os_present.h"
#include "platform/os_paths.h"
#include "platform/os_public_window.h"
#include "platform/os_private_file.h"
#include "platform/os_process.h"
#include "platform/os_registry.h"
#include "platform/os_screen.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_window_tree.h"
#include "shell/app_startup.h"
#include "shell/data_protect.h"
#include "shell/menus.h"
#include "shell/os_services.h"
#include "platform/os_menu.h"
#include "shell/player_app.h"
#include "shell/session_exchange.h"
#include "shell/ui_helpers.h"
#include "shell/widget_windows.h"
#include "shell/string_table.h"
#include "widgets/widget_folders.h"
#include "widgetpkg/hostext_binding.h"

namespace {

PlayerApp* g_app = nullptr;
OsNamedMapping g_commandMapping;
void* g_commandView = nullptr;
constexpr int32_t kCommandBytes = 2 * APP_COMMAND_MAPPING_UNITS;
// Only these messages of the main window may come from another process, and only their integers.
const uint32_t kPlayerMessages[] = {WM_PLAYER_CMDLINE, WM_PLAYER_SHOW, WM_PLAYER_SESSIONID};

std::string Utf8Of(int32_t id) {
  const char16_t* text = App_GetString(id);
  int32_t n = 0;
  char* bytes = Cs_WideToUtf8Alloc(text, static_cast<int32_t>(std::u16string(text).size()), &n);
  std::string out = bytes != nullptr ? bytes : "";
  std::free(bytes);
  return out;
}

std::string Utf8Of(const char16_t* text) {
  int32_t n = 0;
  char* bytes = Cs_WideToUtf8Alloc(text, static_cast<int32_t>(std::u16string(text).size()), &n);
  std::string out = bytes != nullptr ? bytes : "";
  std::free(bytes);
  return out;
}

bool IsAddress(const char* word);
bool IsAddressWord(const char* word) { return IsAddress(word); }

// Copies a whole file to a new one; false (and no target left) when it cannot.
bool CopyWholeFile(const char* source, const char* target) {
  const int32_t in = Os_FileOpen(source, OS_FILE_READ | OS_FILE_SHARED);
  if (in < 0) return false;
  const int32_t out = Os_FileOpen(target, OS_FILE_WRITE | OS_FILE_NEW);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const int32_t n = Os_FileRead(in, buffer, sizeof buffer);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = Os_FileWrite(out, buffer, n) == n;
  }
  if (ok) ok = Os_FileSync(out) == 0;
  Os_FileClose(in);
  if (out >= 0) Os_FileClose(out);
  if (!ok && out >= 0) Os_FileDelete(target);
  return ok;
}

// A package handed over while the player is busy waits in tmp00/ under the data root, to be
// installed at the next start. The user's file is copied, never moved: what waits there is the
// player's own copy, which the start-up may delete when the install is declined. False when it
// cannot be put there.
bool CopyToPendingInstalls(const char16_t* argument) {
  char root[4096];
  char16_t name[APP_PATH_UNITS];
  if (Os_GetDataRoot(root, sizeof root) < 0 || App_PendingInstallName(argument, name) == 0) return false;
  const std::string folder = std::string(root) + "/tmp00";
  if (Os_MakePrivateFolder(folder.c_str()) == 0) return false;
  const std::string target = folder + "/" + Utf8Of(name);
  const std::string source = Utf8Of(argument);
  if (source == target) return true;
  Os_FileDelete(target.c_str());
  return CopyWholeFile(source.c_str(), target.c_str());
}

}  // namespace

PlayerApp* App_GetApp() { return g_app; }
const char16_t* App_GetCommandView() { return static_cast<const char16_t*>(g_commandView); }

void App_OnCommandLine(PlayerApp* app, const char16_t* text) {
  if (app == nullptr || text == nullptr) return;
  // The text comes from another process: at most the exchange's units are read, NUL or not. It is
  // read into a buffer of its own, so that an argument still pending is not lost to it.
  char16_t argument[APP_ARGUMENT_UNITS] = {};
  const int32_t has = App_ParseCommandLineBounded(text, APP_COMMAND_MAPPING_UNITS, argument);
  if (App_TestUiFlags(app, UI_BUSY) != 0) {
    if (has == 0 || !CopyToPendingInstalls(argument)) return;
    if (App_WaitCursorDepth() > 0) App_WaitCursor(0);
    Ui_ShowInfoBox(App_TestUiFlags(app, UI_MODAL_DIALOG) != 0 ? app->currentDialog : 0, STR_INSTALL_NEXT_START);
    if (App_TestUiFlags(app, UI_MESSAGE_BOX) != 0) Desk_ActivateMessageBoxes(app->mainDialog);
    return;
  }
  std::memcpy(app->argument, argument, sizeof argument);
  app->pendingArgument = has;
  app->activateOpened = has;
  if (App_TestUiFlags(app, UI_HIDDEN) != 0) Os_SendMessage(app->mainDialog, WM_DESK_SHOW, 0, DESK_SHOW_CODE);
  // Posted, not sent: the sender is answered once the argument is taken, not after the install's
  // question (which waits for the user) has been answered.
  if (app->pendingArgument == 1) Os_PostMessage(app->mainDialog, WM_DESK_OPENARG, 0, 0);
}

void App_OnBringToFront(PlayerApp* app) {
  if (app == nullptr) return;
  // A second start raises the player: a hidden one is shown again (as the launcher's
  // WM_PLAYER_SHOW has it), and an open message box comes up again.
  if (App_TestUiFlags(app, UI_HIDDEN) != 0) Os_SendMessage(app->mainDialog, WM_DESK_SHOW, 0, DESK_SHOW_CODE);
  Desk_ActivateMessageBoxes(app->mainDialog);
}

intptr_t App_MainWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  PlayerApp* app = App_GetApp();
  switch (message) {
    case OS_MSG_DESTROY:
      Os_UnpublishWindow();  // no other process finds a player that is ending
      Os_PostQuitMessage(0);
      return 0;
    case OS_MSG_CLOSE:
      // Closed from outside the desktop (Ctrl+Q, SIGTERM, SIGINT): the desktop's Exit runs first,
      // saving which widgets are open for the next start to reopen while their windows still
      // exist; it closes this window in turn, once its record is given back.
      if (app != nullptr && app->mainDialog != 0 && Os_GetWindowData(app->mainDialog) != 0)
        Os_SendMessage(app->mainDialog, OS_MSG_COMMAND, DESK_CMD_EXIT, 0);
      if (Os_IsWindow(window) != 0) Os_DestroyWindow(window);
      return 0;
    case OS_MSG_COMMAND:
      if (wParam == APP_CMD_QUIT) App_MainWndProc(window, OS_MSG_CLOSE, 0, 0);  // sent to itself
      return 0;
    case OS_MSG_BRING_TO_FRONT:
      App_OnBringToFront(app);
      return 0;
    case WM_PLAYER_CMDLINE:
      App_OnCommandLine(app, App_GetCommandView());
      return 0;
    case WM_PLAYER_SHOW:
      if (app != nullptr) Os_SendMessage(app->mainDialog, WM_DESK_SHOW, 0, DESK_SHOW_CODE);
      return 0;
    case WM_PLAYER_SESSIONID: {
      uint32_t id = 0;
      if (app != nullptr && Ses_ReadId(&id) == 1)
        Os_SendMessage(app->mainDialog, WM_DESK_SESSION, 0, reinterpret_cast<intptr_t>(&id));
      return 0;
    }
    default: return 0;
  }
}

int32_t App_TranslateAccelerator(const OsMessage* message) {
  if (message->message != OS_MSG_KEYDOWN || Os_IsKeyDown(OS_KEY_CONTROL) == 0) return 0;
  uintptr_t command = message->wParam == 'Q' ? APP_CMD_QUIT : message->wParam == 'A' ? APP_CMD_ALL : 0;
  if (command == 0) return 0;
  // The commands are the main window's, whichever window has the keys (a widget window, say).
  const OsWindow target = App_GetMainWindow() != 0 ? App_GetMainWindow() : message->window;
  OsMessage translated = {target, OS_MSG_COMMAND, command, 0};
  Os_DispatchMessage(&translated);
  return 1;
}

namespace {

// The widget word of this start, handed to a player that runs already.
const char* g_handOver = nullptr;

// Writes the widget word (quoted, made absolute) into the running player's "wdg_cmd" exchange under
// "WDG_OPER_EXE" and has the player read it: 1 when the player took it.
int32_t HandOverCommandLine(const std::string& className, const std::string& title, const char* word) {
  std::string line = word;
  if (!IsAddressWord(word) && word[0] != '/') {
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr) return 0;
    line = std::string(folder) + "/" + line;
  }
  line = "\"" + line + "\"";
  char16_t wide[APP_COMMAND_MAPPING_UNITS] = {};
  const int32_t units = Cs_Utf8ToWideBuf(line.c_str(), static_cast<int32_t>(line.size()), wide, APP_COMMAND_MAPPING_UNITS);
  if (units <= 0 || units >= APP_COMMAND_MAPPING_UNITS) {
    std::fprintf(stderr, "tobrel: the widget's path is too long to hand to the running player\n");
    return 0;
  }
  OsNamedMapping mapping;
  OsNamedMutex writers;
  if (Os_CreateNamedMapping("wdg_cmd", kCommandBytes, &mapping) != 1) return 0;
  int32_t taken = 0;
  // A mapping this process made is no running player's.
  if (mapping.created == 0 && Os_CreateNamedMutex("WDG_OPER_EXE", &writers) == 1) {
    if (Os_WaitNamedMutex(&writers, 10000) == 1) {
      if (void* view = Os_MapNamedView(&mapping)) {
        std::memcpy(view, wide, sizeof wide);
        intptr_t result = 0;
        taken = Os_SendToPublicWindow(className.c_str(), title.c_str(), WM_PLAYER_CMDLINE, 0, 0, 10000, &result) == 1
                    ? 1
                    : 0;
        Os_UnmapNamedView(view, kCommandBytes);
      }
      Os_ReleaseNamedMutex(&writers);
    }
    Os_CloseNamedMutex(&writers);
  }
  Os_CloseNamedMapping(&mapping);
  return taken;
}

}  // namespace

int32_t App_InitInstance() {
  std::string className = Utf8Of(STR_MAIN_CLASS);
  std::string title = Utf8Of(STR_TITLE);
  if (Os_FindPublicWindow(className.c_str(), title.c_str()) == 1) {
    if (g_handOver != nullptr) {
      if (HandOverCommandLine(className, title, g_handOver) == 1)
        std::fprintf(stderr, "tobrel: the running player takes %s\n", g_handOver);
      else
        std::fprintf(stderr, "tobrel: the running player did not take %s\n", g_handOver);
    }
    Os_BringPublicWindowToFront(className.c_str(), title.c_str(), 1);
    return 0;
  }
  // The class is registered once per process; the window may be made again after it was destroyed.
  static const int32_t registered = Os_RegisterWindowClass(className.c_str(), App_MainWndProc);
  if (registered == 0) return 0;
  OsWindow window = Os_CreateWindow(className.c_str(), title.c_str());
  if (window == 0) return 0;
  if (Os_PublishWindow(window, kPlayerMessages, 3) == -1) {
    // Another player started at the same moment and was found first.
    Os_DestroyWindow(window);
    Os_BringPublicWindowToFront(className.c_str(), title.c_str(), 1);
    return 0;
  }
  App_SetMainWindow(window);
  return 1;
}

namespace {

#ifndef TOBREL_VERSION
#define TOBREL_VERSION "unknown"
#endif

// The screens the player runs on (App_ClassifyScreenSize), as the help and a refusal say them.
constexpr char SCREEN_SIZES[] = "240x320, 240x400, 480x640, 480x800, 600x800 (either way round), 240x240, 320x320 and 480x480";

// The help text lives in shell/usage.txt, which run.sh prints too (without building the player); the
// build turns it into a string. Its "{data folder}" stands for the data folder in use.
void PrintUsage() {
  static const char kUsage[] =
#include "shell/usage_text.inc"
      ;
  static const char kDataMark[] = "{data folder}";
  char root[4096];
  const bool known = Os_GetDataRoot(root, sizeof root) >= 0;
  const char* mark = std::strstr(kUsage, kDataMark);
  if (mark == nullptr) {
    std::fputs(kUsage, stdout);
    return;
  }
  std::fwrite(kUsage, 1, static_cast<size_t>(mark - kUsage), stdout);
  std::fputs(known ? root : "none (set TOBREL_HOME, or HOME)", stdout);
  std::fputs(mark + sizeof kDataMark - 1, stdout);
}

// Whether a command-line word is an address rather than a file: a scheme of letters, digits, '+',
// '-' or '.' before "://" or ':' (as in mailto:).
bool IsAddress(const char* word) {
  const char* p = word;
  if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
         *p == '-' || *p == '.')
    ++p;
  return *p == ':' && p - word >= 2;  // "C:" would be a drive, and is no scheme here
}

// The widget word: an address, or a file that exists. 0, or the exit status 2 after a message.
int32_t CheckWidgetWord(const char* word) {
  const int32_t units = Cs_Utf8ToWideBuf(word, static_cast<int32_t>(std::strlen(word)), nullptr, 0);
  if (units <= 0) {
    std::fprintf(stderr, "tobrel: the widget argument is empty or not UTF-8 text\n");
    return 2;
  }
  if (units >= APP_ARGUMENT_UNITS) {
    std::fprintf(stderr, "tobrel: the widget's path or address is too long (at most %d characters): %s\n",
                 APP_ARGUMENT_UNITS - 1, word);
    return 2;
  }
  if (IsAddress(word)) return 0;
  switch (Os_PathKind(word)) {
    case OS_PATH_FILE: return 0;
    case OS_PATH_NONE: std::fprintf(stderr, "tobrel: no widget file %s\n", word); return 2;
    default: std::fprintf(stderr, "tobrel: %s is not a widget file (a folder or a device)\n", word); return 2;
  }
}

const char* RegistryDamageText(int32_t damage) {
  switch (damage) {
    case OS_REG_DAMAGE_EMPTY: return "is empty";
    case OS_REG_DAMAGE_CUT_SHORT: return "is cut short";
    case OS_REG_DAMAGE_NOT_A_STORE: return "is not a settings file";
    case OS_REG_DAMAGE_BROKEN: return "is damaged inside";
    default: return "cannot be read";
  }
}

// What the start found wrong with the settings file and the protection key, on standard error.
void ReportDamagedFiles() {
  OsRegLoadReport report = {};
  if (Os_RegGetLoadReport(&report) == OS_REG_OK && report.damage != OS_REG_DAMAGE_NONE) {
    if (report.kept == 1)
      std::fprintf(stderr,
                   "tobrel: the settings file %s %s; it is kept as %s.damaged, and every setting starts from its "
                   "default\n",
                   report.file, RegistryDamageText(report.damage), report.file);
    else
      std::fprintf(stderr,
                   "tobrel: the settings file %s %s and cannot be moved aside; the settings start from their "
                   "defaults and nothing is saved over it in this run\n",
                   report.file, RegistryDamageText(report.damage));
  }
  std::string key, why;
  const int32_t found = Dp_CheckKeyFile(&key, &why);
  if (found == DP_KEY_DAMAGED)
    std::fprintf(stderr,
                 "tobrel: the protection key %s is damaged (%s); it is kept as %s.damaged, a new key will be "
                 "made, and what was sealed with the old one (the stored password) cannot be opened\n",
                 key.c_str(), why.c_str(), key.c_str());
  if (found == DP_KEY_DAMAGED_NOT_KEPT)
    std::fprintf(stderr,
                 "tobrel: the protection key %s is damaged (%s) and cannot be moved aside; nothing can be "
                 "sealed in this run, so the stored password is not kept\n",
                 key.c_str(), why.c_str());
}

// The device screen as it stands: the desktop with its strips and the shown windows over it.
void PaintScreen() {
  int32_t w = 0, h = 0;
  Os_GetScreenSize(&w, &h);
  AppRect area;
  App_GetWorkArea(&area);
  Os_PaintScreenFrame(h - area.bottom);
  Os_ComposeScreen();
}

// The host window is redrawn at most this often.
constexpr uint32_t FRAME_MS = 16;

// The host window's frames: the screen is composed and shown once messages were handled since the
// last frame (only they change what windows show) and the queue has been drained (a window
// invalidated by one message paints at the next), at most once a FRAME_MS and at least once a
// FRAME_LATE_MS while messages keep coming. With nothing to draw the loop sleeps until an event or
// a timer is due; a presenter whose host events cannot end the wait is pumped once a frame.
constexpr uint32_t FRAME_LATE_MS = 100;
struct Frames {
  uint32_t last;   // ticks of the last frame
  uint32_t taken;  // Os_MessagesTaken at the last frame
  uint32_t seen;   // Os_MessagesTaken at the last step
};
Frames g_frames{};

// After each wait of the loop: draws the frame when one is owed and due; answers how long the
// loop may wait for the frame's sake.
uint32_t FrameStep() {
  const uint32_t taken = Os_MessagesTaken();
  const bool drained = taken == g_frames.seen;  // the last wait came back without a message
  g_frames.seen = taken;
  if (taken != g_frames.taken) {
    const uint32_t since = Os_GetTicks() - g_frames.last;
    if (since < FRAME_MS) return FRAME_MS - since;
    if (!drained && since < FRAME_LATE_MS) return 0;
    PaintScreen();
    Os_PresentScreen();
    g_frames.last = Os_GetTicks();
    g_frames.taken = g_frames.seen = Os_MessagesTaken();
  }
  return Os_PresenterWakes() != 0 ? OS_WAIT_INFINITE : FRAME_MS;
}

// The frame drawn now, whatever is owed (the screenshot's frame).
void DrawFrame() {
  PaintScreen();
  Os_PresentScreen();
  g_frames.last = Os_GetTicks();
  g_frames.taken = g_frames.seen = Os_MessagesTaken();
}

// While a dialog or message box runs its own loop (called before each of its waits): the host's
// input, and the screen as above.
uint32_t ModalFrame() {
  Os_PumpPresenter(App_GetMainWindow());
  return FrameStep();
}

int32_t WriteScreenshot(const char* path) {
  PaintScreen();
  const OsDib* screen = Os_GetScreenDib();
  return screen != nullptr ? Gfx_WritePngArgb(path, screen->bits, screen->width, screen->height, screen->stride, 1)
                           : 0;
}

// The screenshot of the run: its file, whether it is still due, when (the start and the delay) and
// whether the program ends once it is written.
struct ShotPlan {
  const char* path;
  bool due;
  uint32_t startTicks;
  uint32_t delay;
  bool exitAfter;
};
ShotPlan g_shot{};

// The screenshot shows the widgets opened at the start with their pages whole: it waits until the
// argument has been handled, no opening is under way (an opening holds a wait cursor until its
// last window has loaded) and every widget window has its loaded start document laid out, painted
// and on the screen. Their own events end that wait.
bool StartShown() {
  return g_app->pendingArgument == 0 && App_WaitCursorDepth() == 0 && Wwin_StartShown(g_app) != 0;
}

bool ShotTimeCame() {
  return g_shot.due && static_cast<int32_t>(Os_GetTicks() - (g_shot.startTicks + g_shot.delay)) >= 0;
}

// How long the loop may wait for the screenshot's sake.
uint32_t ShotWait() {
  if (!g_shot.due) return OS_WAIT_INFINITE;
  const int32_t left = static_cast<int32_t>(g_shot.startTicks + g_shot.delay - Os_GetTicks());
  if (left > 0) return static_cast<uint32_t>(left);
  return StartShown() ? 0 : OS_WAIT_INFINITE;
}

void WriteDueShot() {
  g_shot.due = false;
  if (WriteScreenshot(g_shot.path) == 0) {
    std::fprintf(stderr, "tobrel: cannot write the screenshot %s\n", g_shot.path);
    if (g_shot.exitAfter) Os_PostQuitMessage(1);
  } else {
    std::fprintf(stderr, "tobrel: screenshot written to %s\n", g_shot.path);
    if (g_shot.exitAfter) Os_PostQuitMessage(0);
  }
}

// While a dialog runs its own loop in a headless run: the input script goes on, and the screenshot
// is taken there once its time came, with the queue drained first (paints come after every other
// message, so every window shows what it was last told to).
bool g_draining = false;
uint32_t HeadlessModalFrame() {
  uint32_t wait = ShotWait();
  const uint32_t input = Os_PumpInputScript(App_GetMainWindow());
  if (input < wait) wait = input;
  if (g_draining || !ShotTimeCame() || !StartShown()) return wait;
  g_draining = true;
  OsMessage message;
  int32_t got;
  while ((got = Os_GetMessage(&message, 0)) == 1)
    if (Os_PreTranslateMessage(&message) == 0) Os_DispatchMessage(&message);
  g_draining = false;
  if (got == -1) {
    // The quit is the dialog's loop's to see.
    Os_PostQuitMessage(static_cast<int32_t>(message.wParam));
    return 0;
  }
  if (ShotTimeCame()) WriteDueShot();
  return 0;
}

}  // namespace

int32_t App_WinMain(int argc, char** argv) {
  uint32_t startTicks = Os_GetTicks();
  const char* widget = nullptr;
  const char* screenshot = nullptr;
  const char* inputScript = nullptr;
  uint32_t shotDelay = 0;
  bool exitAfterShot = false;
  bool headless = false;
  int32_t scale = 2;
  bool answerGiven = false;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (options && word[0] == '-' && word[1] != '\0') {
      if (std::strcmp(word, "--") == 0) {
        options = false;
      } else if (std::strcmp(word, "--help") == 0) {
        PrintUsage();
        return 0;
      } else if (std::strcmp(word, "--version") == 0) {
        std::printf("tobrel %s\n", TOBREL_VERSION);
        return 0;
      } else if (std::strcmp(word, "--headless") == 0) {
        headless = true;
      } else if (std::strcmp(word, "--scale") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] < '1' || argv[i + 1][0] > '8' || argv[i + 1][1] != '\0') {
          std::fprintf(stderr, "tobrel: --scale needs a factor from 1 to 8\n");
          return 2;
        }
        scale = argv[++i][0] - '0';
      } else if (std::strcmp(word, "--screenshot") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
          std::fprintf(stderr, "tobrel: --screenshot needs a file name\n");
          return 2;
        }
        screenshot = argv[++i];
      } else if (std::strcmp(word, "--input") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
          std::fprintf(stderr, "tobrel: --input needs a file name\n");
          return 2;
        }
        inputScript = argv[++i];
      } else if (std::strcmp(word, "--after-ms") == 0) {
        char* end = nullptr;
        const unsigned long value = i + 1 < argc ? std::strtoul(argv[i + 1], &end, 10) : 0;
        if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || argv[i + 1][0] == '-' || value > 86400000UL) {
          std::fprintf(stderr, "tobrel: --after-ms needs milliseconds, 0 to 86400000\n");
          return 2;
        }
        shotDelay = static_cast<uint32_t>(value);
        ++i;
      } else if (std::strcmp(word, "--answer") == 0) {
        if (i + 1 >= argc || (std::strcmp(argv[i + 1], "yes") != 0 && std::strcmp(argv[i + 1], "no") != 0)) {
          std::fprintf(stderr, "tobrel: --answer needs yes or no\n");
          return 2;
        }
        Ui_SetHeadlessAnswer(std::strcmp(argv[++i], "yes") == 0 ? 1 : 0);
        answerGiven = true;
      } else if (std::strcmp(word, "--exit-after-shot") == 0) {
        exitAfterShot = true;
      } else if (std::strcmp(word, "--screen") == 0) {
        int32_t w = 0, h = 0;
        if (i + 1 >= argc || Os_ParseScreenSize(argv[i + 1], &w, &h) != 1 || Os_SetScreenSize(w, h) != 1) {
          std::fprintf(stderr, "tobrel: --screen needs WIDTHxHEIGHT, each 1 to 4096 (for example 240x320)\n");
          return 2;
        }
        ++i;
      } else {
        std::fprintf(stderr, "tobrel: unknown option %s (tobrel --help lists the options)\n", word);
        return 2;
      }
      continue;
    }
    if (widget != nullptr) {
      std::fprintf(stderr, "tobrel: one widget at a time: %s and %s were given\n", widget, word);
      return 2;
    }
    widget = word;
  }
  if ((shotDelay != 0 || exitAfterShot) && screenshot == nullptr) {
    std::fprintf(stderr, "tobrel: --after-ms and --exit-after-shot go with --screenshot FILE\n");
    return 2;
  }
  if (inputScript != nullptr) {
    int32_t badLine = 0;
    if (Os_LoadInputScript(inputScript, &badLine) == 0) {
      if (badLine > 0) std::fprintf(stderr, "tobrel: %s line %d is no input event\n", inputScript, static_cast<int>(badLine));
      else std::fprintf(stderr, "tobrel: cannot read the input file %s\n", inputScript);
      return 2;
    }
  }
  if (widget != nullptr) {
    const int32_t status = CheckWidgetWord(widget);
    if (status != 0) return status;
  }
  int32_t width = 0, height = 0;
  Os_GetScreenSize(&width, &height);
  Os_SetScreenSize(width, height);  // exported for the extension library
  // Without --headless the device screen is shown in one host window.
  if (!headless) {
    char reason[256];
    if (Os_OpenPresenter(scale, reason, sizeof reason) == 0) {
      std::fprintf(stderr, "tobrel: %s; run with --headless to go on without a window\n", reason);
      return 3;
    }
    // With someone at the screen, boxes wait for their answer, unless --answer gave it.
    if (!answerGiven) Ui_SetInteractiveBoxes(1);
    Os_SetModalIdleHook(ModalFrame);
  } else if (!answerGiven) {
    // Headless without --answer: a question is asked on the terminal when standard input is one
    // and the question, on standard error, reaches it too; else the default answer is taken and
    // said to be.
    const bool terminal = isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
    Ui_SetHeadlessQuestions(terminal ? UI_QUESTIONS_TERMINAL : UI_QUESTIONS_DEFAULTED);
  }
  // The data folder, whole, before anything is written: settings that could not be saved at the
  // end would be lost without a word.
  char root[4096], problem[4096 + 256];
  if (Os_PrepareDataRoot(root, sizeof root, problem, sizeof problem) < 0) {
    std::fprintf(stderr, "tobrel: the data folder cannot be used: %s\n", problem);
    Os_ClosePresenter();
    return 1;
  }
  Os_RegUseFile(nullptr);  // the settings file of this data folder; damage is reported below
  Os_UpdateConnectionState(nullptr);  // the system's view of the host's network

  g_handOver = widget;
  if (App_InitInstance() == 0) {                                            // 1
    Os_ClosePresenter();  // its window and the watcher of the display go with this process
    return 0;
  }
  // A headless run keeps the player's own clock: it stands while the player works and skips what
  // it would only wait for, so that the screenshot and the input script's times fall at the same
  // points of the widget's life on a quiet and on a loaded machine. The times count from here.
  if (headless) {
    Os_SetIdleClock(1);
    startTicks = Os_GetTicks();
  }
  Os_ForwardTerminationSignals(App_GetMainWindow());
  ReportDamagedFiles();
  Wgt_SetIniReader(App_GetIniNumber);
  Wgt_IndexTrustedCerts();                                                  // 2
  Wgt_IndexFolders();
  if (Os_CreateNamedMapping("wdg_cmd", kCommandBytes, &g_commandMapping) == 1 &&  // 3
      g_commandMapping.created == 1)
    g_commandView = Os_MapNamedView(&g_commandMapping);
  App_RegisterWgtAssociation();                                             // 4
  int32_t exitCode = 0;
  if (App_RegisterEngineWindowClass() == 1) {                               // 5
    g_app = App_Create();                                                   // 6
    if (g_app != nullptr) {
      g_app->mainWindow = App_GetMainWindow();
      App_InstallHostextHost(g_app);  // the library's questions go to the desktop
      Wjs_LoadHostext(g_app);                                               // 7
      Wjs_BindHostextObjects(g_app);
      // 8. The system has split the command line into words already: the widget word is taken
      // whole (a blank or a quote in a path is part of it).
      if (widget != nullptr)
        Cs_Utf8ToWideBuf(widget, static_cast<int32_t>(std::strlen(widget)), g_app->argument, APP_ARGUMENT_UNITS);
      g_app->pendingArgument = g_app->argument[0] != 0 ? 1 : 0;
      g_app->screenClass = App_ClassifyScreen();                            // 9
      if (g_app->screenClass == APP_SCREEN_UNSUPPORTED) {
        Ui_ShowErrorBox(App_GetMainWindow(), STR_ERROR_TERMINATED);
        // A refusal is no success: the caller learns it by the status and the sizes taken.
        std::fprintf(stderr, "tobrel: the player does not run on a %dx%d screen; it runs on %s\n", static_cast<int>(width),
                     static_cast<int>(height), SCREEN_SIZES);
        exitCode = 1;
      } else {
        g_app->orientation = g_app->initialOrientation = App_GetOrientation();  // 10
        g_app->jump = 0;
        g_app->mainDialog = Desk_Create(g_app);                             // 11
        if (g_app->mainDialog != 0) {
          Port_SetSocketNotify(g_app->mainDialog, WM_DESK_SOCKET);          // 12
          std::fprintf(stderr, "tobrel: up on a %dx%d screen, data in %s; stop with Ctrl+C or kill %d\n",
                       static_cast<int>(width), static_cast<int>(height), root, static_cast<int>(getpid()));
          // The input script's times count from here, when the player takes input.
          if (inputScript != nullptr) Os_LoadInputScript(inputScript, nullptr);
          OsMessage message;                                                // 13, 14
          int32_t got;
          g_shot = {screenshot, screenshot != nullptr, startTicks, shotDelay, exitAfterShot};
          if (headless) Os_SetModalIdleHook(HeadlessModalFrame);
          g_frames = {Os_GetTicks() - FRAME_MS, Os_MessagesTaken() - 1, Os_MessagesTaken()};  // a frame at once
          uint32_t frameWait = 0;
          auto waitOrFrame = [&]() -> uint32_t {
            uint32_t w = ShotWait();
            const uint32_t input = Os_PumpInputScript(App_GetMainWindow());
            if (input < w) w = input;
            return headless || w < frameWait ? w : frameWait;
          };
          while ((got = Os_GetMessage(&message, waitOrFrame())) != -1) {
            // Only once the queue is drained (the wait timed out): paints come after every other
            // message, so every window shows what it was last told to.
            if (got == 0 && ShotTimeCame() && StartShown()) {
              // The window shows the frame the screenshot holds.
              if (!headless) DrawFrame();
              WriteDueShot();
            }
            if (got == 1 && Os_TranslateMenuMessage(&message) == 0 && Os_IsDialogMessage(g_app->mainDialog, &message) == 0 &&
                Os_PreTranslateMessage(&message) == 0 && App_TranslateAccelerator(&message) == 0)
              Os_DispatchMessage(&message);
            // After the message: the frame shows what it did.
            if (!headless) {
              Os_PumpPresenter(App_GetMainWindow());
              frameWait = FrameStep();
            }
          }
          exitCode = static_cast<int32_t>(message.wParam);
          if (headless) Os_SetModalIdleHook(nullptr);
          // Socket events must not reach the dialog once the application object is gone.
          Port_SetSocketNotify(0, 0);
          Os_DestroyWindow(g_app->mainDialog);
          g_app->mainDialog = 0;
        }
      }
      App_InstallHostextHost(nullptr);
      App_Destroy(g_app);                                                   // 15
      g_app = nullptr;
      Wjs_UnloadHostext();
    }
  }
  Os_ClosePresenter();
  Os_ReleaseScreen();
  Os_UnmapNamedView(g_commandView, kCommandBytes);                          // 16
  g_commandView = nullptr;
  Os_CloseNamedMapping(&g_commandMapping);
  Os_UnpublishWindow();
  Os_StopSignalForwarding();
  if (Os_IsWindow(App_GetMainWindow()) != 0) Os_DestroyWindow(App_GetMainWindow());
  while (Os_ProcessPendingCount() > 0 && Os_ProcessReap() >= 0) {
  }
  Os_SetIdleClock(0);
  return exitCode;
}

