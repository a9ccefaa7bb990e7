// gdiport_demo [--screen WxH] [--font FILE] OUT.png: draws a fixed scene through the player's drawing
// port (fills, blends, tiles, borders, markers, focus outline, text and text on a bitmap) into a
// 32-bit back buffer of the screen's size, composes it on the device screen and writes the screen
// as PNG. With --font every font comes from FILE (TOBREL_FONT_FILE), so the output does not depend on
// the host's fonts. Exit 0, 1 when the port or the file fails, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "graphics/png_writer.h"
#include "platform/os_display.h"
#include "platform/os_gdi.h"
#include "platform/os_screen.h"
#include "shell/gdi_port.h"
#include "shell/widget_windows.h"

namespace {

// The one window of the demo: its back buffer is the screen's size.
OsDib* g_buffer = nullptr;
OsDc* g_dc = nullptr;

// A borrowed bitmap over pixels the demo owns.
struct DemoBitmap {
  Bitmap bitmap;
  std::vector<uint32_t> pixels;
  DemoBitmap(PixelFormatTable* table, int32_t id, int32_t w, int32_t h) : pixels(static_cast<size_t>(w) * h) {
    Gfx_BitmapInit(&bitmap, table);
    Gfx_BitmapSetFormat(&bitmap, id);
    Gfx_BitmapSetSize(&bitmap, w, h);
    bitmap.pixels.address = pixels.data();
    bitmap.flags = (bitmap.flags & ~BITMAP_STORE_MASK) | BITMAP_STORE_BORROWED;
  }
  uint32_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * bitmap.width + x]; }
};

}  // namespace

int32_t Wwin_GetBackBufferBits(OsWindow /*window*/, WwinBackBuffer* out) {
  if (g_buffer == nullptr) return 0;
  *out = WwinBackBuffer{g_buffer->bits, PIXFMT_ARGB8888, g_buffer->width, g_buffer->height, g_buffer->stride};
  return 1;
}
OsDc* Wwin_GetBackBufferDC(OsWindow /*window*/) { return g_dc; }
OsDc* Wwin_BeginPaint(OsWindow /*window*/, const Rect* /*rect*/) { return g_dc; }
void Wwin_EndPaint(OsWindow /*window*/) {}

int main(int argc, char** argv) {
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
      int32_t w = 0, h = 0;
      if (Os_ParseScreenSize(argv[++i], &w, &h) != 1 || Os_SetScreenSize(w, h) != 1) return 2;
    } else if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
      setenv("TOBREL_FONT_FILE", argv[++i], 1);
    } else if (out == nullptr && argv[i][0] != '-') {
      out = argv[i];
    } else {
      std::fprintf(stderr, "usage: gdiport_demo [--screen WxH] [--font FILE] OUT.png\n");
      return 2;
    }
  }
  if (out == nullptr) {
    std::fprintf(stderr, "usage: gdiport_demo [--screen WxH] [--font FILE] OUT.png\n");
    return 2;
  }
  int32_t sw = 0, sh = 0;
  Os_GetScreenSize(&sw, &sh);
  g_buffer = Os_CreateDibSection(sw, sh, 32);
  g_dc = Os_CreateDibDc(g_buffer);
  if (g_buffer == nullptr || g_dc == nullptr || Font_BuildTable() == 0) {
    std::fprintf(stderr, "gdiport_demo: no back buffer or no fonts\n");
    return 1;
  }
  GdiPort port;
  GdiPort2 port2;
  GdiPort_Init(&port, &port2);
  PixelFormatTable table;
  Pix_InitFormatTable(&table);
  const OsWindow window = 1;
  OsFont* font = Font_GetEntries()[6 * 4].font;  // 16 pixels, regular, upright

  Rect all{0, 0, sw, sh};
  OsDc* dc = port.beginPaint(window, &all);
  port.fillRect(window, dc, &all, 0xFFEEEEEE);
  Rect red{8, 8, 60, 30}, blue{40, 20, 60, 30};
  port.fillRect(window, dc, &red, 0x00FF0000);
  port.fillRect(window, dc, &blue, 0xFF2040C0);

  // A green ramp of alpha 0 to 255 blended over both.
  DemoBitmap ramp(&table, PIXFMT_ARGB8888, 64, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 64; ++x) ramp.At(x, y) = static_cast<uint32_t>(x * 255 / 63) << 24 | 0x00C000;
  Rect rampAt{20, 30, 64, 16};
  port.drawImage(window, dc, &ramp.bitmap, &rampAt, 0, 0);

  // A 16 x 16 checker tiled over a strip, starting 3 pixels in.
  DemoBitmap checker(&table, PIXFMT_XRGB8888, 16, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) checker.At(x, y) = ((x / 4 + y / 4) % 2) ? 0xFF404040 : 0xFFF0C020;
  Rect strip{8, 70, 200, 40};
  port.tileImage(window, dc, &checker.bitmap, &strip, -3, 0, 1, 1);

  // Borders: raised, sunken and plain, the plain one without its bottom side.
  const uint32_t grey[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
  const uint32_t noBottom[4] = {0xFF3070A0, 0xFF3070A0, 0, 0xFF3070A0};
  const int32_t raised[4] = {107, 107, 107, 107}, sunken[4] = {66, 66, 66, 66}, plain[4] = {1, 1, 1, 1};
  Rect o1{8, 120, 60, 40}, i1{12, 124, 52, 32}, o2{76, 120, 60, 40}, i2{80, 124, 52, 32}, o3{144, 120, 60, 40},
      i3{150, 126, 48, 28};
  port.drawBorder(window, dc, &o1, &i1, grey, raised);
  port.drawBorder(window, dc, &o2, &i2, grey, sunken);
  port.drawBorder(window, dc, &o3, &i3, noBottom, plain);

  // Markers and a focus outline.
  Rect m1{10, 172, 8, 8}, m2{26, 172, 8, 8}, m3{42, 172, 8, 8}, focus{60, 170, 40, 12};
  port.drawMarker(window, dc, 0, 26, &m1, 0xFF000000 | 0x802020);
  port.drawMarker(window, dc, 0, 42, &m2, 0xFF208020);
  port.drawMarker(window, dc, 0, 7, &m3, 0xFF202080);
  port.drawFocusOutline(window, dc, &focus, 2);

  // Text through the port, clipped to its rectangle.
  const char hello[] = "Tobrel: port 1.0";
  port.drawText(window, dc, font, hello, static_cast<int32_t>(std::strlen(hello)), 0, 8, 196, 120, 16, 0xFF000000);
  // Text on a translucent bitmap through the text hook, then blended in.
  DemoBitmap label(&table, PIXFMT_ARGB8888, 120, 20);
  for (uint32_t& p : label.pixels) p = 0x80FFFFFF;
  Rect labelClip{0, 0, 120, 20};
  const char onBitmap[] = "on a bitmap";
  GdiPort_GetTextHook()(window, &label.bitmap, font, onBitmap, static_cast<int32_t>(std::strlen(onBitmap)), 0, 4, 2,
                        112, 16, 0xFFA00000, 0, &labelClip);
  Rect labelAt{8, 220, 120, 20};
  port.drawImage(window, dc, &label.bitmap, &labelAt, 0, 0);
  port.endPaint(window);

  // The window is the screen's size: composed at the origin it covers the desktop.
  Os_PaintScreenFrame(0);
  Os_ComposeWindow(g_buffer, 0, 0);
  const OsDib* screen = Os_GetScreenDib();
  const int32_t ok = screen != nullptr &&
                     Gfx_WritePngArgb(out, screen->bits, screen->width, screen->height, screen->stride, 1) == 1;
  Font_ReleaseTable();
  Os_ReleaseScreen();
  Os_DeleteDc(g_dc);
  Os_DeleteDib(g_buffer);
  if (!ok) std::fprintf(stderr, "gdiport_demo: cannot write %s\n", out);
  return ok ? 0 : 1;
}
