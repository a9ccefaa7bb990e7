// viewhost_demo [--screen WxH] [--font FILE] [--zoom Z] OUT.png: plays a fixed list of view calls
// (fills, text, an image, a border, a scroll, an opacity group, a row of adjacent fills) through the view host's tables of
// a control registry bound over the player's drawing port, into a back buffer of the screen's size
// that stands for the widget window, composes it on the device screen and writes the screen as PNG.
// Z is the root's zoom in per mille (1000 by default). With --font every font comes from FILE
// (TOBREL_FONT_FILE). Exit 0, 1 when the view host or the file fails, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "browser/frames.h"
#include "graphics/bitmap.h"
#include "graphics/font_record.h"
#include "graphics/pixel_format.h"
#include "foundation/heap/mem.h"
#include "graphics/png_writer.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/zoom.h"
#include "platform/os_display.h"
#include "platform/os_gdi.h"
#include "platform/os_memory.h"
#include "platform/os_screen.h"
#include "platform/os_window.h"
#include "shell/gdi_port.h"
#include "shell/view_host.h"
#include "shell/widget_windows.h"

namespace {

OsDib* g_buffer = nullptr;
OsDc* g_dc = nullptr;
ControlRegistry* g_registry = nullptr;
ControlRoot* g_root = nullptr;

// The browser's side of the controls as far as the demo needs it: the registry's holder and the
// window's root.
const ControlBrowserOps kDemoBrowser = {
    .setViewSlot = nullptr,
    .setRegistryHolder = nullptr,
    .getRegistryHolder = [](BrowserInstance*) { return &g_registry; },
    .wake = nullptr,
    .paintFrameRect = nullptr,
    .paintFrameZoomed = nullptr,
    .scrollFrame = nullptr,
    .refreshFrame = nullptr,
    .hitTestFrame = nullptr,
    .frameHasDocument = nullptr,
    .frameFlags = nullptr,
    .frameWindow = nullptr,
    .windowFlags = nullptr,
    .windowTopFrame = nullptr,
    .windowOverrideFrame = nullptr,
    .windowRoot = [](WindowRecord*) { return g_root; },
    .frameView = nullptr,
    .postControlEvent = nullptr,
    .injectKeyDown = nullptr,
    .injectKeyUp = nullptr,
    .injectPointerMove = nullptr,
    .injectPointerDown = nullptr,
    .injectPointerUp = nullptr,
    .injectWheel = nullptr,
    .injectDoubleClick = nullptr,
    .injectContextMenu = nullptr,
    .injectClick = nullptr,
    .postTargetChange = nullptr,
    .itemTargetFlags = nullptr,
    .setItemSize = nullptr,
};

intptr_t Proc(OsWindow, uint32_t, uintptr_t, intptr_t) { return 0; }

int Usage() {
  std::fprintf(stderr, "usage: viewhost_demo [--screen WxH] [--font FILE] [--zoom Z] OUT.png\n");
  return 2;
}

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
  int32_t zoom = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screen") == 0 && i + 1 < argc) {
      int32_t w = 0, h = 0;
      if (Os_ParseScreenSize(argv[++i], &w, &h) != 1 || Os_SetScreenSize(w, h) != 1) return 2;
    } else if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc) {
      setenv("TOBREL_FONT_FILE", argv[++i], 1);
    } else if (std::strcmp(argv[i], "--zoom") == 0 && i + 1 < argc) {
      zoom = std::atoi(argv[++i]);
      if (zoom < 100 || zoom > 4000) return Usage();
    } else if (out == nullptr && argv[i][0] != '-') {
      out = argv[i];
    } else {
      return Usage();
    }
  }
  if (out == nullptr) return Usage();

  constexpr int32_t kHeapSize = 16 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "viewhost_demo: the engine heap could not start\n");
    return 1;
  }
  int32_t sw = 0, sh = 0;
  Os_GetScreenSize(&sw, &sh);
  g_buffer = Os_CreateDibSection(sw, sh, 32);
  g_dc = Os_CreateDibDc(g_buffer);
  if (g_buffer == nullptr || g_dc == nullptr || Font_BuildTable() == 0) {
    std::fprintf(stderr, "viewhost_demo: no back buffer or no fonts\n");
    return 1;
  }
  Os_RegisterWindowClass("ViewHostDemo", Proc);
  const OsWindow native = Os_CreateWindow("ViewHostDemo", "demo");
  Os_SetWindowRect(native, 0, 0, sw, sh);

  Ctl_SetBrowserOps(&kDemoBrowser);
  GdiPort port;
  GdiPort2 port2;
  GdiPort_Init(&port, &port2);
  static WindowRecord window{};
  window.controlGlue = &g_root;
  intptr_t view = 0;
  if (Vhost_CreateRegistry(&g_registry, nullptr) == 0) {
    std::fprintf(stderr, "viewhost_demo: no control registry\n");
    return 1;
  }
  Vhost_RegisterPort(&g_registry, &port, &port2, nullptr);
  Vhost_BindSlot0(&g_registry);
  Vhost_SetTextHook(&g_registry, GdiPort_GetTextHook());
  if (Vhost_CreateRoot(&g_root, &window, nullptr) == 0) {
    std::fprintf(stderr, "viewhost_demo: no control root\n");
    return 1;
  }
  g_root->zoom.perMille = zoom;
  view = Vhost_CreateWindowView(static_cast<intptr_t>(native), &window, 0);
  if (view == 0) {
    std::fprintf(stderr, "viewhost_demo: no window view\n");
    return 1;
  }
  const ViewHostOps& ops = g_registry->slotOps[0];

  PixelFormatTable table;
  Pix_InitFormatTable(&table);
  std::vector<uint32_t> pixels(32 * 16);
  Bitmap ramp;
  Gfx_BitmapInit(&ramp, &table);
  Gfx_BitmapSetFormat(&ramp, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(&ramp, 32, 16);
  ramp.pixels.address = pixels.data();
  ramp.flags = (ramp.flags & ~BITMAP_STORE_MASK) | BITMAP_STORE_BORROWED;
  ramp.decodedRows = 16;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) pixels[static_cast<size_t>(y) * 32 + x] = 0xFF000000u | (x * 8) << 16 | (y * 16);
  const FontEntry& entry = Font_GetEntries()[6 * 4];
  const intptr_t font = reinterpret_cast<intptr_t>(entry.font);
  // The label's font as the engine records it, so that the root makes its zoomed copy.
  FontContext fontContext{nullptr, Font_HostTableOf(Font_GetSet()), FONT_CHARSET_UTF8};
  FontRecord fontRecord{};
  fontRecord.description = FontDescription{entry.maxHeight, 0, 4, 0, 0, 3};
  fontRecord.hostFont = font;
  fontRecord.metrics.cellHeight = entry.metrics != nullptr ? entry.metrics->height : entry.maxHeight;
  fontRecord.context = &fontContext;
  fontRecord.charset = FONT_CHARSET_UTF8;
  View_PrepareZoomedFont(&g_root, nullptr, &fontRecord);

  Rect all{0, 0, sw, sh};
  intptr_t target = ops.beginPaint(view, &all);
  ops.fillRect(view, target, &all, 0xFFEEEEEE);
  // Stripes that the scroll moves down by 5.
  for (int32_t i = 0; i < 4; ++i) {
    const Rect stripe{8, 8 + i * 6, 60, 3};
    ops.fillRect(view, target, &stripe, 0xFF3070A0);
  }
  const Rect scrolled{0, 0, 80, 40};
  ops.scrollView(view, target, &scrolled, 0, 5);
  View_ApplyPendingScroll(reinterpret_cast<CtlHandle>(view), target);

  const Rect red{90, 8, 40, 20}, green{100, 16, 40, 20};
  ops.fillRect(view, target, &red, 0xFFC02020);
  ops.fillRect(view, target, &green, 0xFF20A040);
  const char label[] = "View host";
  ops.drawText(view, target, font, label, static_cast<int32_t>(std::strlen(label)), 0, 8, 46, 120, 16, 0xFF000000, 0);
  const Rect image{8, 70, 32, 16};
  ops.drawImage(view, target, reinterpret_cast<intptr_t>(&ramp), &image, 0, 0);
  const int32_t styles[4] = {135, 135, 135, 135}, widths[4] = {2, 2, 2, 2};
  const uint32_t colours[4] = {0xFF404040, 0xFF404040, 0xFF404040, 0xFF404040};
  const Rect framed{50, 66, 40, 24};
  ops.drawBorder(view, target, &framed, styles, colours, widths);

  // A half-transparent group: a fill and a label inside, blended when it closes.
  const Rect group{20, 100, 100, 40};
  const int32_t opened = Vhost_BeginOpacityGroup(&g_root, reinterpret_cast<CtlHandle>(view), &group, 500, &target);
  ops.fillRect(view, target, &group, 0xFF2040C0);
  const Rect spot{30, 110, 20, 20};
  ops.fillRect(view, target, &spot, 0xFFFFFF00);
  if (opened != 0) Vhost_EndOpacityGroup(&g_root, reinterpret_cast<CtlHandle>(view), 500, &target);

  // Ten adjacent 3 x 6 fills in two colours: zoomed edge by edge they stay adjacent.
  for (int32_t i = 0; i < 10; ++i) {
    const Rect cell{8 + i * 3, 200, 3, 6};
    ops.fillRect(view, target, &cell, (i & 1) != 0 ? 0xFF2060C0 : 0xFFC06020);
  }
  ops.endPaint(view);
  View_DropZoomedFont(&g_root, nullptr, font);

  Os_PaintScreenFrame(0);
  Os_ComposeWindow(g_buffer, 0, 0);
  const OsDib* screen = Os_GetScreenDib();
  const int32_t ok = screen != nullptr &&
                     Gfx_WritePngArgb(out, screen->bits, screen->width, screen->height, screen->stride, 1) == 1;
  Ctl_Release(reinterpret_cast<CtlHandle>(view));
  Vhost_FreeRoot(&g_root);
  Vhost_FreeRegistry(&g_registry);
  Os_DestroyWindow(native);
  Font_ReleaseTable();
  Os_ReleaseScreen();
  Os_DeleteDc(g_dc);
  Os_DeleteDib(g_buffer);
  Mem_StopRuntime();
  if (!ok) std::fprintf(stderr, "viewhost_demo: cannot write %s\n", out);
  return ok ? 0 : 1;
}
