// The host window through SDL2.
#include "platform/os_present.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_display.h"
#include "platform/os_text.h"
#include "platform/os_window_tree.h"

namespace {

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int32_t g_scale = 1;
OsWindow g_target = 0;  // where events that no window takes go
std::vector<uint32_t> g_shown;  // the screen as the host window shows it
bool g_shownValid = false;      // false: the next present sends the screen whatever it holds

void PumpForGesture() { Os_PumpPresenter(g_target); }

// The watcher: a thread that sleeps on the display connection and wakes the UI thread's message
// wait when the host has events for it, so that a loop with nothing to draw sleeps. After a wake it
// waits until the UI thread has pumped, so that unread events do not make it spin.
struct Watcher {
  std::thread thread;
  int32_t connection = -1;  // the display connection's descriptor
  int32_t stop[2] = {-1, -1};
  std::mutex lock;
  std::condition_variable pumped;
  bool hasPumped = false;
  bool stopping = false;
};
Watcher g_watch;

void WatchConnection() {
  for (;;) {
    pollfd fds[2] = {{g_watch.connection, POLLIN, 0}, {g_watch.stop[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    Os_WakeMessageWait();
    std::unique_lock<std::mutex> hold(g_watch.lock);
    g_watch.pumped.wait(hold, [] { return g_watch.hasPumped || g_watch.stopping; });
    g_watch.hasPumped = false;
    if (g_watch.stopping) return;
  }
}

// The X connection of the window, or -1 (another window system: the loop keeps its frame rate).
int32_t DisplayConnection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr)
    return XConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

void StartWatcher() {
  g_watch.connection = DisplayConnection(g_window);
  if (g_watch.connection < 0 || pipe(g_watch.stop) != 0) {
    g_watch.connection = -1;
    return;
  }
  g_watch.stopping = false;
  g_watch.hasPumped = false;
  g_watch.thread = std::thread(WatchConnection);
}

void StopWatcher() {
  if (!g_watch.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(g_watch.lock);
    g_watch.stopping = true;
  }
  g_watch.pumped.notify_all();
  const char byte = 1;
  if (write(g_watch.stop[1], &byte, 1) < 0) {
  }
  g_watch.thread.join();
  close(g_watch.stop[0]);
  close(g_watch.stop[1]);
  g_watch.stop[0] = g_watch.stop[1] = -1;
  g_watch.connection = -1;
}

// The desktop's clipboard through the window system library. Line ends are CR LF in the device's
// text and LF on the desktop.
int32_t SetHostClipboard(const char16_t* text, size_t units) {
  std::u16string lf;
  for (size_t i = 0; i < units; ++i)
    if (!(text[i] == u'\r' && i + 1 < units && text[i + 1] == u'\n')) lf += text[i];
  const int32_t n = static_cast<int32_t>(lf.size());
  std::string utf8(static_cast<size_t>(Os_Utf16ToUtf8(lf.data(), n, nullptr, 0)), '\0');
  if (!utf8.empty()) Os_Utf16ToUtf8(lf.data(), n, utf8.data(), static_cast<int32_t>(utf8.size()));
  return SDL_SetClipboardText(utf8.c_str()) == 0 ? 1 : 0;
}

int32_t GetHostClipboard(std::u16string* text) {
  text->clear();
  if (SDL_HasClipboardText() != SDL_TRUE) return 0;
  char* utf8 = SDL_GetClipboardText();
  if (utf8 == nullptr) return 0;
  const int32_t bytes = static_cast<int32_t>(std::strlen(utf8));
  std::u16string wide(static_cast<size_t>(Os_Utf8ToUtf16(utf8, bytes, nullptr, 0)), u'\0');
  if (!wide.empty()) Os_Utf8ToUtf16(utf8, bytes, wide.data(), static_cast<int32_t>(wide.size()));
  SDL_free(utf8);
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] == u'\n' && (i == 0 || wide[i - 1] != u'\r')) {
      text->push_back(u'\r');
    }
    text->push_back(wide[i]);
  }
  return text->empty() ? 0 : 1;
}

const OsHostClipboard HOST_CLIPBOARD = {SetHostClipboard, GetHostClipboard};

// Host keys as the device's key codes (0: not mapped).
uint32_t DeviceKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>(key - SDLK_a + 'A');
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>(key);
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint32_t>(0x70 + (key - SDLK_F1));
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return OS_KEY_CONTROL;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_DELETE: return 0x2E;
    default: return 0;
  }
}

}  // namespace

int32_t Os_OpenPresenter(int32_t scale, char* reason, int32_t capacity) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if ((display == nullptr || display[0] == 0) && (wayland == nullptr || wayland[0] == 0) && driver == nullptr) {
    std::snprintf(reason, static_cast<size_t>(capacity), "no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    return 0;
  }
  OsDib* screen = Os_GetScreenDib();
  if (screen == nullptr || SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::snprintf(reason, static_cast<size_t>(capacity), "no display (%s)", screen == nullptr ? "out of memory" : SDL_GetError());
    return 0;
  }
  g_scale = scale < 1 ? 1 : scale;
  g_window = SDL_CreateWindow("tobrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen->width * g_scale,
                              screen->height * g_scale, 0);
  if (g_window != nullptr) g_renderer = SDL_CreateRenderer(g_window, -1, 0);
  if (g_renderer != nullptr)
    g_texture = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, screen->width,
                                  screen->height);
  if (g_texture == nullptr) {
    std::snprintf(reason, static_cast<size_t>(capacity), "no display (%s)", SDL_GetError());
    Os_ClosePresenter();
    return 0;
  }
  Os_SetInputPump(PumpForGesture);  // a tap-and-hold waits on the host's events
  Os_SetHostClipboard(&HOST_CLIPBOARD);
  g_shownValid = false;
  StartWatcher();
  return 1;
}

int32_t Os_PresenterWakes() { return g_watch.thread.joinable() ? 1 : 0; }

void Os_PresentScreen() {
  OsDib* screen = Os_GetScreenDib();
  if (g_texture == nullptr || screen == nullptr) return;
  // A screen that shows what the window shows already costs the host nothing.
  const size_t rowBytes = static_cast<size_t>(screen->width) * 4;
  const size_t pixels = static_cast<size_t>(screen->width) * static_cast<size_t>(screen->height);
  bool same = g_shownValid && g_shown.size() == pixels;
  for (int32_t y = 0; same && y < screen->height; ++y)
    same = std::memcmp(&g_shown[static_cast<size_t>(y) * static_cast<size_t>(screen->width)],
                       static_cast<const uint8_t*>(screen->bits) + static_cast<size_t>(y) * static_cast<size_t>(screen->stride),
                       rowBytes) == 0;
  if (same) return;
  g_shown.resize(pixels);
  for (int32_t y = 0; y < screen->height; ++y)
    std::memcpy(&g_shown[static_cast<size_t>(y) * static_cast<size_t>(screen->width)],
                static_cast<const uint8_t*>(screen->bits) + static_cast<size_t>(y) * static_cast<size_t>(screen->stride),
                rowBytes);
  g_shownValid = true;
  SDL_UpdateTexture(g_texture, nullptr, screen->bits, screen->stride);
  SDL_RenderClear(g_renderer);
  SDL_RenderCopy(g_renderer, g_texture, nullptr, nullptr);
  SDL_RenderPresent(g_renderer);
}

void Os_PumpPresenter(OsWindow target) {
  if (g_window == nullptr) return;
  g_target = target;
  SDL_Event e;
  bool more = true;
  while (more && SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        Os_PostMessage(target, OS_MSG_CLOSE, 0, 0);
        break;
      case SDL_WINDOWEVENT:
        // A window the host uncovered or showed again is drawn again whole.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_RESTORED) {
          g_shownValid = false;
          Os_PresentScreen();
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        uint32_t code = DeviceKey(e.key.keysym.sym);
        if (code == 0) break;
        Os_InjectKey(code, e.type == SDL_KEYDOWN, target);
        // One key a pump: the key-state table changes with the key, so a key's message is taken
        // before the next key changes the table (Ctrl+V is read with Ctrl down). The rest waits for
        // the next pump, which the wake brings at once (the loops pump after each message).
        more = false;
        Os_WakeMessageWait();
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_LEFT)
          Os_InjectPointer(down ? OS_MSG_LBUTTONDOWN : OS_MSG_LBUTTONUP, e.button.x / g_scale, e.button.y / g_scale,
                           target);
        else if (e.button.button == SDL_BUTTON_RIGHT)
          Os_InjectPointer(down ? OS_MSG_RBUTTONDOWN : OS_MSG_RBUTTONUP, e.button.x / g_scale, e.button.y / g_scale,
                           target);
        // As for keys: the press is taken (and may capture the pointer) before the moves after it
        // are aimed at a window.
        more = false;
        Os_WakeMessageWait();
        break;
      }
      case SDL_MOUSEMOTION:
        Os_InjectPointer(OS_MSG_MOUSEMOVE, e.motion.x / g_scale, e.motion.y / g_scale, target);
        break;
      default:
        break;
    }
  }
  if (g_watch.thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(g_watch.lock);
      g_watch.hasPumped = true;
    }
    g_watch.pumped.notify_all();
  }
}

void Os_ClosePresenter() {
  StopWatcher();
  Os_SetHostClipboard(nullptr);
  g_shown.clear();
  g_shownValid = false;
  if (g_texture != nullptr) SDL_DestroyTexture(g_texture);
  if (g_renderer != nullptr) SDL_DestroyRenderer(g_renderer);
  if (g_window != nullptr) SDL_DestroyWindow(g_window);
  const int32_t wasOpen = g_window != nullptr || g_renderer != nullptr || g_texture != nullptr;
  g_texture = nullptr;
  g_renderer = nullptr;
  g_window = nullptr;
  Os_SetInputPump(nullptr);
  if (wasOpen || SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_Quit();
}
