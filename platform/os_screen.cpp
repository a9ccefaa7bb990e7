#include "platform/os_screen.h"

#include <cstdio>
#include <cstdlib>

namespace {
int32_t g_width = 240;
int32_t g_height = 320;

bool ParseSide(const char*& p, int32_t* out) {
  int32_t value = 0;
  const char* start = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > 4096) return false;
    ++p;
  }
  *out = value;
  return p != start && value >= 1;
}
}  // namespace

int32_t Os_ParseScreenSize(const char* text, int32_t* width, int32_t* height) {
  if (text == nullptr) return 0;
  const char* p = text;
  int32_t w = 0, h = 0;
  if (!ParseSide(p, &w) || *p++ != 'x' || !ParseSide(p, &h) || *p != '\0') return 0;
  *width = w;
  *height = h;
  return 1;
}

int32_t Os_SetScreenSize(int32_t width, int32_t height) {
  if (width < 1 || width > 4096 || height < 1 || height > 4096) return 0;
  g_width = width;
  g_height = height;
  char text[32];
  std::snprintf(text, sizeof(text), "%dx%d", static_cast<int>(width), static_cast<int>(height));
  setenv("TOBREL_SCREEN", text, 1);
  return 1;
}

void Os_GetScreenSize(int32_t* width, int32_t* height) {
  *width = g_width;
  *height = g_height;
}
