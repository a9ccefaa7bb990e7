#include "graphics/tests/recording_view_host.h"

#include <cstdio>
#include <map>

#include "graphics/tests/test_font_table.h"

namespace {

std::vector<std::string> g_log;
RecordingViewHostAnswers g_answers;

std::string R(const Rect* r) {
  if (r == nullptr) return "null";
  // Appended piece by piece: "{" + std::string(...) makes GCC 12's optimiser report a false
  // overlap inside std::string's insert.
  std::string out = "{";
  out.append(std::to_string(r->x)).append(",").append(std::to_string(r->y)).append(",");
  out.append(std::to_string(r->width)).append(",").append(std::to_string(r->height)).append("}");
  return out;
}
std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", v);
  return buffer;
}
template <typename... Args>
void Log(const char* slot, const Args&... args) {
  std::string line = slot;
  ((line += " " + args), ...);
  g_log.push_back(line);
}
std::string N(intptr_t v) { return std::to_string(v); }

int32_t Characters(const char* text, int32_t length) {
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

const int16_t* WidthTable(int32_t size) {
  static std::map<int32_t, std::vector<int16_t>> tables;
  auto& table = tables[size];
  if (table.empty()) {
    table.assign(256, 0);
    for (int32_t b = 0x20; b < 0x7F; ++b) table[b] = static_cast<int16_t>(TestFont_Advance(size));
    for (int32_t b = 0x80; b < 256; ++b) table[b] = -1;
  }
  return table.data();
}

const ViewHostOps kOps = {
    .workAreaWidth = 0, .workAreaHeight = 0, .reserved2 = {0, 0}, .screenWidth = 0, .screenHeight = 0,
    .defaultSizes = 0, .fontSet = nullptr,
    .getButtonLabel = [](intptr_t k, intptr_t c, char*, int32_t*) -> intptr_t {
      Log("getButtonLabel", N(k), N(c));
      return 0;
    },
    .findFont = [](intptr_t v, const void* d, intptr_t a, intptr_t, intptr_t, intptr_t) -> intptr_t {
      Log("createFont", N(v), N(a));
      return d != nullptr ? *static_cast<const int32_t*>(d) : a;
    },
    .releaseFont = [](intptr_t font) -> intptr_t {
      Log("releaseFont", N(font));
      return 0;
    },
    .getFontMetrics = [](intptr_t v, intptr_t font, FrameFontMetrics* out) -> intptr_t {
      Log("getFontMetrics", N(v), N(font));
      const int32_t size = static_cast<int32_t>(font);
      *out = {TestFont_Ascent(size), TestFont_Descent(size), size + g_answers.cellExtra, TestFont_Ascent(size) / 2,
              size};
      if (g_answers.noCellHeight) out->cellHeight = out->xHeight = out->lineHeight = -1;
      return 0;
    },
    .fontQuery = [](intptr_t v, intptr_t font, intptr_t, intptr_t) -> const int16_t* {
      Log("getCharWidths", N(v), N(font));
      return g_answers.noWidthTables ? nullptr : WidthTable(static_cast<int32_t>(font));
    },
    .measureText = [](intptr_t v, intptr_t font, const char* text, int32_t length, int32_t charset) -> int32_t {
      Log("measureText", N(v), N(font), std::string(text, length > 0 ? length : 0), N(length), N(charset));
      return Characters(text, length) * TestFont_Advance(static_cast<int32_t>(font));
    },
    .beginPaint = [](intptr_t v, const Rect* r) -> intptr_t {
      Log("beginPaint", N(v), R(r));
      return g_answers.result;
    },
    .endPaint = [](intptr_t v) -> intptr_t {
      Log("endPaint", N(v));
      return 0;
    },
    .drawText = [](intptr_t v, intptr_t c, intptr_t font, const char* text, int32_t length, intptr_t style, int32_t x,
                   int32_t y, int32_t w, int32_t h, uint32_t colour, intptr_t extra) -> intptr_t {
      Log("drawText", N(v), N(c), N(font), std::string("'").append(text, length).append("'"), N(length), N(style), N(x), N(y),
          N(w), N(h), Hex(colour), N(extra));
      return 0;
    },
    .bindFrame = [](intptr_t c, FrameRecord*) -> intptr_t {
      Log("setDrawTarget", N(c));
      return 0;
    },
    .getViewSize = [](intptr_t v, int32_t* w, int32_t* h) -> intptr_t {
      Log("getViewSize", N(v));
      *w = 100, *h = 50;
      return 0;
    },
    .getClientSize = [](intptr_t v, int32_t* w, int32_t* h) -> intptr_t {
      Log("getClientSize", N(v));
      *w = 90, *h = 40;
      return 0;
    },
    .getScrollbarSizes = [](intptr_t v, int32_t* x, int32_t* y) -> intptr_t {
      Log("getScrollPos", N(v));
      *x = 3, *y = 4;
      return 0;
    },
    .getViewOffset = [](intptr_t v, intptr_t o, int32_t* x, int32_t* y, int32_t mode) -> intptr_t {
      Log("copyView", N(v), N(o), N(mode));
      if (x) *x = g_answers.offsetX;
      if (y) *y = g_answers.offsetY;
      return 1;
    },
    .fillRect = [](intptr_t v, intptr_t c, const Rect* r, uint32_t colour) -> intptr_t {
      Log("fillRect", N(v), N(c), R(r), Hex(colour));
      return g_answers.result;
    },
    .drawImage = [](intptr_t v, intptr_t c, intptr_t i, const Rect* r, int32_t sx, int32_t sy) -> intptr_t {
      Log("drawImage", N(v), N(c), N(i), R(r), N(sx), N(sy));
      return g_answers.result;
    },
    .tileImage = [](intptr_t v, intptr_t c, intptr_t i, const Rect* r, int32_t ox, int32_t oy, int32_t rx,
                    int32_t ry) -> intptr_t {
      Log("drawImageEx", N(v), N(c), N(i), R(r), N(ox), N(oy), N(rx), N(ry));
      return g_answers.result;
    },
    .invalidateRect = [](intptr_t v, const Rect* r) -> intptr_t {
      Log("invalidateRect", N(v), R(r));
      return 0;
    },
    .updateView = [](intptr_t v, intptr_t w) -> intptr_t {
      Log("updateView", N(v), N(w));
      return 0;
    },
    .reserved27 = {0, 0},
    .hostNotify = [](intptr_t v, intptr_t a, intptr_t b) -> intptr_t {
      Log("setCaption", N(v), N(a), N(b));
      return 0;
    },
    .showScrollbars = [](intptr_t v, intptr_t a, intptr_t b) -> intptr_t {
      Log("showScrollbars", N(v), N(a), N(b));
      return 0;
    },
    .setScrollbars = [](intptr_t v, intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("setScrollbars", N(v), N(a), N(b), N(c), N(d));
      return 0;
    },
    .createSubview = [](intptr_t w, intptr_t h, intptr_t v, intptr_t a, intptr_t b) -> intptr_t {
      Log("createFrameView", N(w), N(h), N(v), N(a), N(b));
      return 1;
    },
    .setSubviewGrid = [](intptr_t w, intptr_t h, intptr_t v, intptr_t a, intptr_t b, intptr_t c) -> intptr_t {
      Log("layoutFrameView", N(w), N(h), N(v), N(a), N(b), N(c));
      return 1;
    },
    .clearSubviewGrid = [](intptr_t w, intptr_t h, intptr_t v) -> intptr_t {
      Log("refreshFrameView", N(w), N(h), N(v));
      return 1;
    },
    .releaseSubviews = [](intptr_t h, intptr_t v) -> intptr_t {
      Log("destroyFrameView", N(h), N(v));
      return 1;
    },
    .presentSubview = [](intptr_t w, intptr_t th, intptr_t tv, intptr_t pv, intptr_t h, intptr_t v,
                         intptr_t a) -> intptr_t {
      Log("replaceFrameView", N(w), N(th), N(tv), N(pv), N(h), N(v), N(a));
      return 1;
    },
    .createFramePair = [](intptr_t w, intptr_t h, intptr_t v, intptr_t a, intptr_t b, intptr_t c) -> intptr_t {
      Log("createEmbeddedView", N(w), N(h), N(v), N(a), N(b), N(c));
      return 1;
    },
    .releaseFramePair = [](intptr_t h, intptr_t v) -> intptr_t {
      Log("destroyEmbeddedView", N(h), N(v));
      return 1;
    },
    .showSubview = [](intptr_t h, intptr_t v, intptr_t a, intptr_t b) -> intptr_t {
      Log("showFrameView", N(h), N(v), N(a), N(b));
      return 1;
    },
    .moveSubview = [](intptr_t h, intptr_t v, intptr_t a, intptr_t b) -> intptr_t {
      Log("moveFrameView", N(h), N(v), N(a), N(b));
      return 1;
    },
    .resizeSubview = [](intptr_t h, intptr_t v, intptr_t a, intptr_t b) -> intptr_t {
      Log("resizeFrameView", N(h), N(v), N(a), N(b));
      return 1;
    },
    .linkSubviews = [](intptr_t h, intptr_t v, intptr_t oh, intptr_t ov, intptr_t a) -> intptr_t {
      Log("linkFrameViews", N(h), N(v), N(oh), N(ov), N(a));
      return 0;
    },
    .createFormControl = nullptr,
    .setControlProperty = [](intptr_t r, intptr_t w) -> intptr_t {
      Log("request", N(r), N(w));
      return 1;
    },
    .getControlProperty = [](intptr_t r, intptr_t w) -> intptr_t {
      Log("query", N(r), N(w));
      return 1;
    },
    .listAddOption = [](intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("addListEntry", N(a), N(b), N(c), N(d));
      return 1;
    },
    .listRemoveOption = [](intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("removeListEntry", N(a), N(b), N(c), N(d));
      return 1;
    },
    .listAddOptionGroup = [](intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("addListGroupEntry", N(a), N(b), N(c), N(d));
      return 1;
    },
    .listRemoveOptionGroup = [](intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("removeListGroupEntry", N(a), N(b), N(c), N(d));
      return 1;
    },
    .showControl = [](intptr_t v, intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("showControl", N(v), N(a), N(b), N(c), N(d));
      return 1;
    },
    .moveControl = [](intptr_t v, intptr_t a, intptr_t b, intptr_t c, intptr_t d) -> intptr_t {
      Log("moveControl", N(v), N(a), N(b), N(c), N(d));
      return 1;
    },
    .releaseFormControl = nullptr,
    .drawBorder = [](intptr_t v, intptr_t c, const Rect* r, const int32_t* s, const uint32_t*,
                     const int32_t*) -> intptr_t {
      Log("drawBorder", N(v), N(c), R(r), N(s != nullptr ? s[0] : -1));
      return g_answers.result;
    },
    .getClip = [](intptr_t v, intptr_t c, Rect* out) -> intptr_t {
      Log("getClip", N(v), N(c));
      *out = g_answers.clip;
      return 0;
    },
    .setClip = [](intptr_t v, intptr_t c, const Rect* r) -> intptr_t {
      Log("setClip", N(v), N(c), R(r));
      return 0;
    },
    .setPointerShape = [](intptr_t w, intptr_t v, intptr_t a) -> intptr_t {
      Log("hostCall", N(w), N(v), N(a));
      return 1;
    },
    .drawFocusOutline = [](intptr_t v, intptr_t c, const Rect* r, int32_t width) -> intptr_t {
      Log("drawOutline", N(v), N(c), R(r), N(width));
      return g_answers.result;
    },
    .focusControl = [](intptr_t v, intptr_t control) -> intptr_t {
      Log("focusControl", N(v), N(control));
      return 1;
    },
    .moveFocus = [](intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) -> intptr_t {
      Log("activateView", N(a), N(b), N(c), N(d), N(e), N(f));
      return 0;
    },
    .getMarkerMetrics = 0,
    .drawMarker = [](intptr_t v, intptr_t c, intptr_t shape, uint32_t colour, const Rect* r, const void*) -> intptr_t {
      Log("drawMarker", N(v), N(c), N(shape), Hex(colour), R(r));
      return 0;
    },
    .scrollView = [](intptr_t v, intptr_t c, const Rect* r, int32_t dx, int32_t dy) -> intptr_t {
      Log("scrollRect", N(v), N(c), R(r), N(dx), N(dy));
      return 0;
    },
    .reserved63 = 0, .hostQuery = 0, .hostRelease = 0,
};

}  // namespace

intptr_t RecordingViewHost_CreateSubviewWithWords(intptr_t w, intptr_t h, intptr_t v, intptr_t key, intptr_t out) {
  const intptr_t made = RecordingViewHost()->createSubview(w, h, v, key, out);
  static intptr_t next = 0x7000;
  if (made != 0 && out != 0 && (key == 0 || *reinterpret_cast<intptr_t*>(key) == 0))
    *reinterpret_cast<intptr_t*>(out) = ++next;
  return made;
}

const ViewHostOps* RecordingViewHost() { return &kOps; }
std::vector<std::string>& RecordingViewHost_Log() { return g_log; }
RecordingViewHostAnswers& RecordingViewHost_Answers() { return g_answers; }
void RecordingViewHost_Reset() {
  g_log.clear();
  g_answers = RecordingViewHostAnswers{};
}
std::vector<std::string> RecordingViewHost_Measurements() {
  std::vector<std::string> lines;
  for (const std::string& line : g_log) {
    if (line.rfind("measureText", 0) == 0) lines.push_back(line);
  }
  return lines;
}
