#include "shell/tests/back_buffer_fake.h"

#include <map>

#include "graphics/pixel_format.h"

namespace {

std::map<OsWindow, FakeBackBuffer*>& Buffers() {
  static std::map<OsWindow, FakeBackBuffer*> buffers;
  return buffers;
}

intptr_t Proc(OsWindow, uint32_t, uintptr_t, intptr_t) { return 0; }

FakeBackBuffer* Find(OsWindow window) {
  auto it = Buffers().find(window);
  return it != Buffers().end() ? it->second : nullptr;
}

}  // namespace

FakeBackBuffer::FakeBackBuffer(int32_t id, int32_t windowWidth, int32_t windowHeight, int32_t width, int32_t height)
    : formatId(id) {
  static const int32_t registered = Os_RegisterWindowClass("FakeWidgetWindow", Proc);
  (void)registered;
  window = Os_CreateWindow("FakeWidgetWindow", "fake");
  Os_SetWindowRect(window, 0, 0, windowWidth, windowHeight);
  if (width > 0) dib = Os_CreateDibSection(width, height, id == PIXFMT_ARGB8888 ? 32 : 16);
  dc = Os_CreateDibDc(dib);
  Buffers()[window] = this;
}

FakeBackBuffer::~FakeBackBuffer() {
  Buffers().erase(window);
  Os_DeleteDc(dc);
  Os_DeleteDib(dib);
  Os_DestroyWindow(window);
}

uint32_t FakeBackBuffer::Pixel(int32_t x, int32_t y) const {
  if (dib->bitsPerPixel == 32) return reinterpret_cast<const uint32_t*>(Os_DibRow(dib, y))[x];
  return reinterpret_cast<const uint16_t*>(Os_DibRow(dib, y))[x];
}

void FakeBackBuffer::SetPixel(int32_t x, int32_t y, uint32_t value) {
  if (dib->bitsPerPixel == 32) {
    reinterpret_cast<uint32_t*>(Os_DibRow(dib, y))[x] = value;
  } else {
    reinterpret_cast<uint16_t*>(Os_DibRow(dib, y))[x] = static_cast<uint16_t>(value);
  }
}

void FakeBackBuffer::Fill(uint32_t value) {
  for (int32_t y = 0; y < dib->height; ++y)
    for (int32_t x = 0; x < dib->width; ++x) SetPixel(x, y, value);
}

int32_t Wwin_GetBackBufferBits(OsWindow window, WwinBackBuffer* out) {
  FakeBackBuffer* b = Find(window);
  if (b == nullptr || b->dib == nullptr) return 0;
  *out = WwinBackBuffer{b->dib->bits, b->formatId, b->dib->width, b->dib->height, b->dib->stride};
  return 1;
}

OsDc* Wwin_GetBackBufferDC(OsWindow window) {
  FakeBackBuffer* b = Find(window);
  return b != nullptr ? b->dc : nullptr;
}

OsDc* Wwin_BeginPaint(OsWindow window, const Rect* rect) {
  FakeBackBuffer* b = Find(window);
  if (b == nullptr) return nullptr;
  Gfx_RectUnion(&b->dirty, rect, &b->dirty);
  ++b->paintDepth;
  return b->dc;
}

void Wwin_EndPaint(OsWindow window) {
  FakeBackBuffer* b = Find(window);
  if (b == nullptr) return;
  --b->paintDepth;
  if (!Gfx_RectIsEmpty(&b->dirty)) ++b->flushes;
}
