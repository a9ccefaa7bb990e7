// page_render [--width N] [--height N] [--size WxH] [--log] [--highlight ID] [--scroll DX,DY]
//             [--select X1,Y1,X2,Y2] [--select-all] [--text SEP] FILE.html OUT.png: parses an HTML file,
// computes its styles and builds its boxes (text included) as layout_dump does, gives the frame a
// view, lays the page out through the view's layout steps and paints the whole client area with
// the painter into a 32-bit bitmap, which it writes as PNG. The window is 240 x 320 unless told
// otherwise; "-" reads standard input.
//
// The view host and its rasterising are page_paint.h's. --log prints every view-host call, one a
// line, to standard output. --highlight gives the element with that id the focus highlight, as
// when it holds the focus. --scroll DX,DY then scrolls the view by that distance as the user would:
// the picture is the view after the scroll (a copy-scroll of the pixels with the exposed strip
// painted, or a whole repaint), and --log shows which. --select X1,Y1,X2,Y2 then selects text as a
// press at (X1, Y1) dragged to (X2, Y2) does, --select-all selects the whole page; the picture shows
// the selection. --text SEP prints the selected text to standard output after the log, SEP (with
// C escapes: \n, \r, \t, \\, \xHH) between blocks; nothing selected prints nothing.
// Exit codes: 0 done, 1 unreadable file, 2 bad arguments, 3 the PNG could not be written, 4 the
// engine could not start or layout did not settle.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "graphics/png_writer.h"
#include "platform/os_memory.h"
#include "tools/page_paint.h"
#include "tools/read_file.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: page_render [--width N] [--height N] [--size WxH] [--log] [--highlight ID] [--scroll DX,DY]\n"
               "                   [--select X1,Y1,X2,Y2] [--select-all] [--text SEP] FILE.html OUT.png\n");
  return 2;
}

// The separator with its C escapes decoded; false for a malformed escape.
bool Unescape(const char* text, std::string* out) {
  out->clear();
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '\\') {
      out->push_back(*p);
      continue;
    }
    switch (*++p) {
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case '\\': out->push_back('\\'); break;
      case 'x': {
        int value = 0, digits = 0;
        for (; digits < 2 && std::isxdigit(static_cast<unsigned char>(p[1])); ++digits, ++p)
          value = value * 16 + (std::isdigit(static_cast<unsigned char>(p[1])) ? p[1] - '0' : (p[1] | 0x20) - 'a' + 10);
        if (digits == 0) return false;
        out->push_back(static_cast<char>(value));
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 240, height = 320;
  bool log = false;
  PagePaintOptions options;
  std::string path, out;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--width") && i + 1 < argc) width = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--height") && i + 1 < argc) height = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return Usage();
    } else if (!std::strcmp(argv[i], "--log")) log = true;
    else if (!std::strcmp(argv[i], "--highlight") && i + 1 < argc) options.highlight = std::string("#") + argv[++i];
    else if (!std::strcmp(argv[i], "--scroll") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d,%d", &options.scrollX, &options.scrollY) != 2) return Usage();
    }
    else if (!std::strcmp(argv[i], "--select") && i + 1 < argc) {
      options.select = true;
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &options.selectFrom[0], &options.selectFrom[1], &options.selectTo[0],
                      &options.selectTo[1]) != 4)
        return Usage();
    } else if (!std::strcmp(argv[i], "--select-all")) options.selectAll = true;
    else if (!std::strcmp(argv[i], "--text") && i + 1 < argc) {
      options.copy = true;
      if (!Unescape(argv[++i], &options.separator)) return Usage();
    }
    else if (path.empty() && (argv[i][0] != '-' || !std::strcmp(argv[i], "-"))) path = argv[i];
    else if (out.empty() && argv[i][0] != '-') out = argv[i];
    else return Usage();
  }
  if (path.empty() || out.empty() || width <= 0 || height <= 0 || width > 4096 || height > 4096) return Usage();
  std::string html;
  if (path == "-") {
    html.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!Tool_ReadFile(path.c_str(), &html)) {
    std::fprintf(stderr, "page_render: cannot read %s\n", path.c_str());
    return 1;
  }
  constexpr int32_t kHeapSize = 128 << 20;
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "page_render: cannot start the engine heap\n");
    return 4;
  }
  PixelFormatTable formats;
  Pix_InitFormatTable(&formats);
  Bitmap bitmap;
  Gfx_BitmapInit(&bitmap, &formats);
  Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(&bitmap, width, height);
  if (!Gfx_BitmapAllocate(&bitmap)) {
    std::fprintf(stderr, "page_render: no memory for the bitmap\n");
    return 4;
  }
  int status = 0;
  {
    StyleDoc doc;
    if (!doc.Load(html, "", false)) {
      std::fprintf(stderr, "page_render: the page could not be parsed\n");
      status = 4;
    } else {
      status = PagePaint_Render(&doc, width, height, &bitmap, 1000000, &options);
      if (status != 0) std::fprintf(stderr, "page_render: the page could not be laid out whole\n");
      if (log) {
        for (const std::string& line : RecordingViewHost_Log()) std::printf("%s\n", line.c_str());
      }
      if (options.copied) std::fwrite(options.text.data(), 1, options.text.size(), stdout);
    }
  }
  const void* pixels = Gfx_BitmapLock(&bitmap, nullptr, nullptr);
  const int32_t written = Gfx_WritePngArgb(out.c_str(), pixels, bitmap.width, bitmap.height, bitmap.stride, 1);
  Gfx_BitmapUnlock(&bitmap);
  Gfx_BitmapFree(&bitmap);
  if (!written) {
    std::fprintf(stderr, "page_render: cannot write %s\n", out.c_str());
    return 3;
  }
  return status;
}
