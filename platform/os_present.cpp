// The host window through SDL2.
#include "platform/os_present.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os_display.h"
#include "platform/os_window_tree.h"

namespace {

SDL_Window* g_window = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int32_t g_scale = 1;
OsWindow g_target = 0;  // where events that no window takes go

void PumpForGesture() { Os_PumpPresenter(g_target); }

// Host keys as the device's key codes (0: not mapped).
uint32_t KeyCode(SDL_Keycode key) {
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
  return 1;
}

void Os_PresentScreen() {
  OsDib* screen = Os_GetScreenDib();
  if (g_texture == nullptr || screen == nullptr) return;
  SDL_UpdateTexture(g_texture, nullptr, screen->bits, screen->stride);
  SDL_RenderClear(g_renderer);
  SDL_RenderCopy(g_renderer, g_texture, nullptr, nullptr);
  SDL_RenderPresent(g_renderer);
}

void Os_PumpPresenter(OsWindow target) {
  if (g_window == nullptr) return;
  g_target = target;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        Os_PostMessage(target, OS_MSG_CLOSE, 0, 0);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        uint32_t code = KeyCode(e.key.keysym.sym);
        if (code == 0) break;
        Os_InjectKey(code, e.type == SDL_KEYDOWN, target);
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
        break;
      }
      case SDL_MOUSEMOTION:
        Os_InjectPointer(OS_MSG_MOUSEMOVE, e.motion.x / g_scale, e.motion.y / g_scale, target);
        break;
      default:
        break;
    }
  }
}

void Os_ClosePresenter() {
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
