/*
 * Parses the screen size anew at each call, so a changed variable takes effect at once.
 */
#include "hostext/ext_screen.h"

#include <cstdlib>

ExtScreen Ext_GetScreen() {
  ExtScreen screen = {240, 320};
  const char* text = std::getenv("TOBREL_SCREEN");
  if (text == nullptr) return screen;
  char* end = nullptr;
  long width = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return screen;
  const char* rest = end + 1;
  long height = std::strtol(rest, &end, 10);
  // Both numbers are checked before either is stored, so "480x" or "480x0" yields the full
  // default, never a mix.
  if (end == rest || *end != '\0' || width < 1 || height < 1 || width > 32767 || height > 32767) return screen;
  screen.width = static_cast<int32_t>(width);
  screen.height = static_cast<int32_t>(height);
  return screen;
}
