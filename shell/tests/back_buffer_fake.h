// A fake of the widget windows' back buffers and paint brackets for the drawing port's tests: a real
// window of the platform (for its rectangle) with a buffer of a given format, size and stride beside
// it.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/rect.h"
#include "platform/os_gdi.h"
#include "shell/widget_windows.h"

struct FakeBackBuffer {
  OsWindow window = 0;
  OsDib* dib = nullptr;  // nullptr: the window has no back buffer
  OsDc* dc = nullptr;
  int32_t formatId = 0;
  int32_t paintDepth = 0;
  Rect dirty{0, 0, 0, 0};
  int32_t flushes = 0;

  // A window of windowWidth x windowHeight whose buffer is width x height (0: none) of the format.
  FakeBackBuffer(int32_t formatId, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height);
  ~FakeBackBuffer();
  uint32_t Pixel(int32_t x, int32_t y) const;  // 32-bit value or the 565 value
  void SetPixel(int32_t x, int32_t y, uint32_t value);
  void Fill(uint32_t value);
};
