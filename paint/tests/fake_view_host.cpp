// The fake view host and browser of the control tests.
#include "paint/tests/fake_view_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/blit_loops.h"
#include "graphics/pixel_format.h"
#include "graphics/png_writer.h"
#include "paint/controls/content_view.h"
#include "paint/controls/input_target.h"

namespace {

// Stands in for the view host and the browser while controls are tested, recording calls as text
// and drawing into an optional bitmap. The constructor stores itself in gHost and installs two
// tables of plain functions, kCalls and kBrowser, which find the object through that pointer, so
// one host can be active at a time. Drawing calls turn control coordinates into client ones and
// end in Fill, Blit or Scroll. Between SetOriginAndClip and EndPaint, Fill and Blit are also cut
// to the current clip. Tests read the results back through Lines, Count, Pixel and WritePng.
FakeViewHost* gHost = nullptr;

// Joins numbers with commas and no spaces: {4, -2} gives "4,-2", an empty list an empty string.
// Log lines are compared as text, so changing this format breaks the expectations of tests.
std::string Words(std::initializer_list<int64_t> words) {
  std::string text;
  for (int64_t w : words) {
    if (!text.empty()) text += ",";
    text += std::to_string(w);
  }
  return text;
}

// A null view means the rectangle is already in client coordinates and passes through unchanged.
Rect ToClient(CtlHandle view, const Rect* rect) {
  Rect out = *rect;
  if (view != nullptr) View_ControlRectToClient(view, rect, &out);
  return out;
}

// ---- View-host calls ----

void FillViewOps(ViewHostOps*, ViewHostOps2*, GdiPort*, GdiPort2*) { gHost->Log("fillViewOps"); }

intptr_t SetOriginAndClip(CtlHandle view, const Rect* rect) {
  gHost->Log("begin " + RectText(*rect));
  // A refused pass is still logged, but it returns 0 and leaves inPass and the clip as they were.
  if (gHost->refuseBegin != 0) return 0;
  gHost->inPass = true;
  // The clip is stored in client coordinates because Fill and Blit compare it with client
  // rectangles. The non-zero value returned is just a token; the drawing calls here ignore the
  // context they are given.
  gHost->clip = ToClient(view, rect);
  return 0x7000;
}
void EndPaint(CtlHandle, intptr_t) {
  gHost->Log("end");
  gHost->inPass = false;
}
// Replaces the clip instead of intersecting with the old one, so a larger rectangle widens it
// again.
void SetClipRect(CtlHandle view, intptr_t, const Rect* rect) {
  gHost->Log("clip " + RectText(*rect));
  gHost->clip = ToClient(view, rect);
}
// Undoes the conversion made when the clip was set, so a control gets it in its own coordinates;
// with a null view the caller gets client coordinates.
void GetClipRect(CtlHandle view, intptr_t, Rect* out) {
  *out = gHost->clip;
  if (view != nullptr) View_ClientRectToControl(view, &gHost->clip, out);
}
void InvalidateRect(CtlHandle view, const Rect* rect) {
  gHost->Log("invalidate " + RectText(*rect));
  // The request is logged even when the view cannot draw, but then no dirty rectangle is added.
  if (View_CanDraw(view) == 0) return;
  const Rect client = ToClient(view, rect);
  // Dirty rectangles gather on the root in client coordinates, shared by its views, and wait there
  // for UpdateView.
  View_AddDirtyRect(Ctl_GetRoot(view), &client);
}
void UpdateView(CtlHandle view) {
  gHost->Log("update");
  if (View_CanDraw(view) == 0) return;
  View_PaintPendingChildren(view);
  ControlRoot* root = Ctl_GetRoot(view);
  // Asked after the children have painted, so it sees the dirty list as that pass left it.
  if (View_HasDirtyRects(root) != 0) View_PaintDirty(root);
}
void GetViewSize(CtlHandle view, int32_t* w, int32_t* h) {
  Rect rect;
  Ctl_GetRect(view, &rect);
  *w = rect.width;
  *h = rect.height;
}
void GetContentExtent(CtlHandle view, int32_t* w, int32_t* h) { View_GetContentExtent(view, w, h); }
void FillRect(CtlHandle view, intptr_t, const Rect* rect, uint32_t colour) {
  gHost->Log("fill " + RectText(*rect));
  gHost->Fill(ToClient(view, rect), colour);
}
// Draws four solid bands between the outer and inner rectangles, in the order top, right, bottom,
// left. The styles do not affect the drawing; only the first one is logged.
void DrawBorder(CtlHandle view, intptr_t, const Rect* outer, const Rect* inner, const uint32_t colours[4],
                const int32_t styles[4]) {
  gHost->Log("border " + RectText(*outer) + " " + RectText(*inner) + " " + std::to_string(styles[0]));
  const Rect o = ToClient(view, outer), i = ToClient(view, inner);
  // With outer (0,0,10,10) and inner (2,1,6,7) the top is 1 high, the right 2 wide from x 8, the
  // bottom 2 high from y 8 and the left 2 wide. The bands overlap at the corners, where the later
  // one wins: left takes both left corners, bottom the lower right, right the upper right.
  gHost->Fill({o.x, o.y, o.width, i.y - o.y}, colours[0]);
  gHost->Fill({i.x + i.width, o.y, o.x + o.width - i.x - i.width, o.height}, colours[1]);
  gHost->Fill({o.x, i.y + i.height, o.width, o.y + o.height - i.y - i.height}, colours[2]);
  gHost->Fill({o.x, o.y, i.x - o.x, o.height}, colours[3]);
}
// Draws each character except a space as a solid cell, so tests can find text by pixel without a
// real font. The text is read by length and needs no terminator.
void DrawText(CtlHandle view, intptr_t, intptr_t font, const char* text, int32_t length, int32_t, int32_t x, int32_t y,
              const intptr_t* further) {
  gHost->Log("text " + Words({x, y, length}) + " " + std::string(text, static_cast<size_t>(length)));
  // The font handle is itself the size. Size 16 gives an advance of 8 and a cell 12 + 4 = 16 high,
  // matching the first two values of GetFontMetrics; MeasureText gives 24 for three characters,
  // which is three advances.
  const int32_t size = static_cast<int32_t>(font);
  const int32_t advance = size / 2;
  // The first extra word, if there are any, is the colour; otherwise the text is opaque black.
  const uint32_t colour = further != nullptr ? static_cast<uint32_t>(further[0]) : 0xFF000000u;
  for (int32_t i = 0; i < length; i++) {
    if (text[i] == ' ') continue;
    const Rect cell = {x + i * advance, y, advance, size * 3 / 4 + size / 4};
    gHost->Fill(ToClient(view, &cell), colour);
  }
}
int32_t MeasureText(CtlHandle, intptr_t font, const char*, int32_t length, int32_t) {
  return length * static_cast<int32_t>(font) / 2;
}
void GetFontMetrics(CtlHandle, intptr_t font, int32_t out[5]) {
  const int32_t size = static_cast<int32_t>(font);
  out[0] = size * 3 / 4;
  out[1] = size / 4;
  out[2] = out[0] / 2;
  out[3] = 0;
  out[4] = size;
}
void ScrollRect(CtlHandle view, intptr_t, const Rect* area, int32_t dx, int32_t dy) {
  gHost->Log("scroll " + RectText(*area) + " " + Words({dx, dy}));
  gHost->Scroll(ToClient(view, area), dx, dy);
}

void DrawImage(CtlHandle view, intptr_t, Bitmap* bitmap, const Rect* dest, int32_t srcX, int32_t srcY) {
  gHost->Log("image " + RectText(*dest) + " " + Words({srcX, srcY}));
  const Rect d = ToClient(view, dest);
  // Places the whole bitmap so that its pixel (srcX, srcY) falls on the destination's corner, then
  // cuts it to the destination. With d.x 50 and srcX 8 the bitmap starts at 42 and its column 8
  // lands on 50. Nothing is scaled.
  gHost->Blit(bitmap, {d.x - srcX, d.y - srcY, bitmap->width, bitmap->height}, d);
}
void DrawImageTiled(CtlHandle view, intptr_t, Bitmap* bitmap, const Rect* rect, int32_t originX, int32_t originY,
                    int32_t repeatX, int32_t repeatY) {
  gHost->Log("tiles " + RectText(*rect) + " " + Words({originX, originY, repeatX, repeatY}));
  const Rect r = ToClient(view, rect);
  const int32_t w = bitmap->width, h = bitmap->height;
  // A tile with no width or height would never move the loops forward.
  if (w <= 0 || h <= 0) return;
  // The 64-bit counters keep the stepping from overflowing near the end of the 32-bit range.
  for (int64_t y = r.y + originY; y < static_cast<int64_t>(r.y) + r.height; y += h) {
    // Each tile is cut to the rectangle, so the origin may be negative. With width 50, tile width
    // 20 and origin -5, tiles start at -5, 15 and 35 from the left edge, and the last loses its
    // final 5 columns.
    for (int64_t x = r.x + originX; x < static_cast<int64_t>(r.x) + r.width; x += w) {
      gHost->Blit(bitmap, {static_cast<int32_t>(x), static_cast<int32_t>(y), w, h}, r);
      // Without repetition the loop ends after one tile, so one pair of loops serves a single
      // image, a row, a column and a full pattern.
      if (repeatX == 0) break;
    }
    if (repeatY == 0) break;
  }
}

// Designated initialisers have to follow the order in which the struct declares its members, so a
// new entry goes at the matching place.
const ViewHostCalls kCalls = {.fillViewOps = FillViewOps,
                              .setOriginAndClip = SetOriginAndClip,
                              .endPaint = EndPaint,
                              .setClipRect = SetClipRect,
                              .getClipRect = GetClipRect,
                              .invalidateRect = InvalidateRect,
                              .updateView = UpdateView,
                              .getViewSize = GetViewSize,
                              .getContentExtent = GetContentExtent,
                              .fillRect = FillRect,
                              .drawBorder = DrawBorder,
                              .drawText = DrawText,
                              .measureText = MeasureText,
                              .getFontMetrics = GetFontMetrics,
                              .scrollRect = ScrollRect,
                              .drawImage = DrawImage,
                              .drawImageTiled = DrawImageTiled};

// ---- Browser calls ----

void SetViewSlot(BrowserInstance*, int32_t slot, const void*, const void*) {
  gHost->Log("setViewSlot " + std::to_string(slot));
}
// The instance is ignored: there is one holder per fake host, and getRegistryHolder hands back
// whatever was last set here.
void SetRegistryHolder(BrowserInstance*, ControlRegistry** holder) { gHost->holder = holder; }
ControlRegistry** GetRegistryHolder(BrowserInstance*) { return gHost->holder; }
void Wake(BrowserInstance*) { gHost->Log("wake"); }
// A frame's view paints its document as the frame's colour, or, for a frameset, its frames.
void PaintFrameRect(BrowserInstance*, FrameRecord* frame, intptr_t context, const Rect* rect) {
  // The rectangle arrives in client coordinates, which is why it can go to Fill as it is.
  gHost->Log("paintFrame " + RectText(*rect));
  if (frame == nullptr) return;
  CtlHandle view = gHost->Frame(frame).view;
  if (view != nullptr && View_IsFramesetView(view) != 0) {
    Rect own;
    // Painting a frameset works in the view's own coordinates, so the rectangle is converted
    // first. The frames inside are then left to View_PaintFrameset, and the frame's own colour is
    // not used.
    View_ClientRectToControl(view, rect, &own);
    View_PaintFrameset(view, context, &own);
    return;
  }
  gHost->Fill(*rect, gHost->Frame(frame).colour);
}
void PaintFrameZoomed(BrowserInstance*, FrameRecord* frame, intptr_t, const Rect* rect) {
  gHost->Log("paintFrameZoomed " + RectText(*rect));
  if (frame == nullptr) return;
  CtlHandle view = gHost->Frame(frame).view;
  // Here the rectangle is in the view's coordinates, unlike in PaintFrameRect, so it is converted
  // before filling.
  gHost->Fill(view != nullptr ? ToClient(view, rect) : *rect, gHost->Frame(frame).colour);
}
void ScrollFrame(BrowserInstance*, FrameRecord*, int32_t x, int32_t y) { gHost->Log("scrollFrame " + Words({x, y})); }
void RefreshFrame(BrowserInstance*, FrameRecord*) { gHost->Log("refreshFrame"); }
CtlHandle HitTestFrame(BrowserInstance*, FrameRecord* frame, int32_t x, int32_t y) {
  gHost->Log("hitTestFrame " + Words({x, y}));
  // Returns the control the test stored for the frame, whatever the point; the point is only
  // logged.
  return frame != nullptr ? gHost->Frame(frame).hit : nullptr;
}
int32_t FrameHasDocument(FrameRecord* frame) { return gHost->Frame(frame).hasDocument; }
uint32_t FrameFlags(FrameRecord* frame) { return frame != nullptr ? gHost->Frame(frame).flags : 0; }
WindowRecord* FrameWindow(FrameRecord* frame) { return frame != nullptr ? gHost->Frame(frame).window : nullptr; }
uint32_t WindowFlags(WindowRecord* window) { return window != nullptr ? gHost->Window(window).flags : 0; }
FrameRecord* WindowTopFrame(WindowRecord* window) { return gHost->Window(window).topFrame; }
FrameRecord* WindowOverrideFrame(WindowRecord* window) {
  return window != nullptr ? gHost->Window(window).overrideFrame : nullptr;
}
ControlRoot* WindowRoot(WindowRecord* window) { return gHost->Window(window).root; }
CtlHandle FrameViewControl(FrameRecord* frame) { return gHost->Frame(frame).view; }
void PostControlEvent(BrowserInstance*, FrameRecord*, intptr_t item, const Rect* rect, intptr_t) {
  gHost->Log("postControlEvent " + std::to_string(item) + " " + RectText(*rect));
}
// Shared by the key, pointer, wheel, click and list callbacks. It logs the name, the target's kind
// and the words, so a wheel on a target of kind 2 could read "wheel 2 1,2,3,4,5,6". Nothing is
// passed on to a document.
void InjectKey(const char* name, const InputTarget* target, std::initializer_list<int64_t> words) {
  gHost->Log(std::string(name) + " " + std::to_string(target->kind) + " " + Words(words));
}
void KeyDown(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d) { InjectKey("keyDown", t, {a, b, c, d}); }
void KeyUp(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d) { InjectKey("keyUp", t, {a, b, c, d}); }
void Move(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d) { InjectKey("pointerMove", t, {a, b, c, d}); }
void Down(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  InjectKey("pointerDown", t, {a, b, c, d, e, f});
}
void Up(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  InjectKey("pointerUp", t, {a, b, c, d, e, f});
}
void Wheel(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  InjectKey("wheel", t, {a, b, c, d, e, f});
}
void Double(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
  InjectKey("doubleClick", t, {a, b, c, d, e});
}
void Menu(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  InjectKey("contextMenu", t, {a, b, c, d, e, f});
}
void Click(const InputTarget* t, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  InjectKey("click", t, {a, b, c, d, e, f});
}
// Has no arguments besides the target, so it logs the target's own subKind and value.
void ListChanged(const InputTarget* t) { InjectKey("listChanged", t, {t->subKind, t->value}); }

const ControlBrowserOps kBrowser = {.setViewSlot = SetViewSlot,
                                    .setRegistryHolder = SetRegistryHolder,
                                    .getRegistryHolder = GetRegistryHolder,
                                    .wake = Wake,
                                    .paintFrameRect = PaintFrameRect,
                                    .paintFrameZoomed = PaintFrameZoomed,
                                    .scrollFrame = ScrollFrame,
                                    .refreshFrame = RefreshFrame,
                                    .hitTestFrame = HitTestFrame,
                                    .frameHasDocument = FrameHasDocument,
                                    .frameFlags = FrameFlags,
                                    .frameWindow = FrameWindow,
                                    .windowFlags = WindowFlags,
                                    .windowTopFrame = WindowTopFrame,
                                    .windowOverrideFrame = WindowOverrideFrame,
                                    .windowRoot = WindowRoot,
                                    .frameView = FrameViewControl,
                                    .postControlEvent = PostControlEvent,
                                    .injectKeyDown = KeyDown,
                                    .injectKeyUp = KeyUp,
                                    .injectPointerMove = Move,
                                    .injectPointerDown = Down,
                                    .injectPointerUp = Up,
                                    .injectWheel = Wheel,
                                    .injectDoubleClick = Double,
                                    .injectContextMenu = Menu,
                                    .injectClick = Click,
                                    .postTargetChange = ListChanged,
                                    .itemTargetFlags = nullptr,
                                    .setItemSize = nullptr};

}  // namespace

// The form in which rectangles appear in the log: x, y, width, height. Public so that tests can
// build the same text for their expectations.
std::string RectText(const Rect& rect) { return Words({rect.x, rect.y, rect.width, rect.height}); }

FakeViewHost* FakeViewHost_Current() { return gHost; }

FakeViewHost::FakeViewHost(int32_t width, int32_t height) : clip{} {
  // Set before the tables are installed, because the functions in them use this pointer.
  gHost = this;
  View_SetHostCalls(&kCalls);
  Ctl_SetBrowserOps(&kBrowser);
  // With a zero or negative size no bitmap is made, and the host only logs.
  if (width > 0 && height > 0) {
    Pix_InitFormatTable(&table_);
    // The bitmap is given the format table, so the table is filled first; format and size in turn
    // must be known before the memory is allocated.
    Gfx_BitmapInit(&bitmap_, &table_);
    Gfx_BitmapSetFormat(&bitmap_, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap_, width, height);
    // If the allocation fails the host carries on as if built without a size: drawing does
    // nothing, and Pixel returns 0.
    hasBuffer_ = Gfx_BitmapAllocate(&bitmap_) != 0;
    if (hasBuffer_) Fill({0, 0, width, height}, 0xFF000000u);
  }
}

FakeViewHost::~FakeViewHost() {
  if (hasBuffer_) Gfx_BitmapFree(&bitmap_);
  // Both tables are taken out before gHost is cleared, since their functions would otherwise run
  // with a null host.
  View_SetHostCalls(nullptr);
  Ctl_SetBrowserOps(nullptr);
  gHost = nullptr;
}

FrameRecord* FakeViewHost::NewFrame() {
  frames_.emplace_back(64);
  // The storage only gives the frame a distinct address. What the fake knows about it sits in
  // frameFacts_ under that address, and the callbacks never look into the bytes.
  FrameRecord* frame = reinterpret_cast<FrameRecord*>(frames_.back().data());
  frameFacts_[frame] = FakeFrame{};
  return frame;
}
WindowRecord* FakeViewHost::NewWindow() {
  windows_.emplace_back(64);
  WindowRecord* window = reinterpret_cast<WindowRecord*>(windows_.back().data());
  windowFacts_[window] = FakeWindow{};
  return window;
}
// Returns a reference, so a test can change a frame's view, flags or colour and the callbacks see
// it on their next call.
FakeFrame& FakeViewHost::Frame(FrameRecord* frame) { return frameFacts_[frame]; }
FakeWindow& FakeViewHost::Window(WindowRecord* window) { return windowFacts_[window]; }

int32_t FakeViewHost::Count(const std::string& name) const { return static_cast<int32_t>(Lines(name).size()); }

std::vector<std::string> FakeViewHost::Lines(const std::string& name) const {
  std::vector<std::string> found;
  // Takes lines that equal the name or start with it and a space. Asking for "scroll" therefore
  // finds "scroll 0,0,10,10 0,-5" but not "scrollFrame 0,5". The order of the log is kept.
  for (const std::string& line : log)
    if (line == name || line.rfind(name + " ", 0) == 0) found.push_back(line);
  return found;
}

void FakeViewHost::Fill(const Rect& client, uint32_t colour) {
  if (!hasBuffer_) return;
  Rect area = client;
  const Rect whole = {0, 0, bitmap_.width, bitmap_.height};
  // The clip counts only during a pass; outside one a leftover clip has no effect. Nothing is
  // drawn if no part remains.
  if (inPass && Gfx_RectIntersect(&area, &clip, &area) == 0) return;
  // Cutting to the bitmap keeps writes inside its memory: a rectangle (-5,0,20,10) becomes
  // (0,0,15,10).
  if (Gfx_RectIntersect(&area, &whole, &area) == 0) return;
  Gfx_BitmapFillRect(&bitmap_, &area, colour);
}

void FakeViewHost::Blit(Bitmap* source, const Rect& placement, const Rect& client) {
  if (!hasBuffer_ || source == nullptr) return;
  Rect area = client;
  const Rect whole = {0, 0, bitmap_.width, bitmap_.height};
  if (inPass && Gfx_RectIntersect(&area, &clip, &area) == 0) return;
  if (Gfx_RectIntersect(&area, &whole, &area) == 0) return;
  // Only the area is cut. The placement stays whole, because it decides which source pixel belongs
  // to which place, and cutting it would shift the image.
  Blit_CopyDispatch(source, &bitmap_, &placement, &area);
}

void FakeViewHost::Scroll(const Rect& client, int32_t dx, int32_t dy) {
  if (!hasBuffer_) return;
  Rect area = client;
  const Rect whole = {0, 0, bitmap_.width, bitmap_.height};
  // The source area is cut to the buffer before any pixel is read. The paint clip is not applied
  // to scrolling.
  if (Gfx_RectIntersect(&area, &whole, &area) == 0) return;
  // A move inside the buffer: the area's pixels land (dx, dy) away, clipped to the buffer.
  uint8_t* base = static_cast<uint8_t*>(Gfx_BitmapLock(&bitmap_, nullptr, nullptr));
  // Source and destination may overlap, so the pixels are copied out first; moving them in place
  // could read some that were already overwritten.
  std::vector<uint32_t> copy(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
  for (int32_t row = 0; row < area.height; row++)
    std::memcpy(&copy[static_cast<size_t>(row) * static_cast<size_t>(area.width)],
                base + static_cast<int64_t>(area.y + row) * bitmap_.stride + 4 * area.x, 4 * static_cast<size_t>(area.width));
  for (int32_t row = 0; row < area.height; row++)
    for (int32_t col = 0; col < area.width; col++) {
      // With area (0,0,100,50) and dy -10, row 12 lands on row 2, while rows 0 to 9 would land
      // above the buffer and are skipped. Rows 40 to 49 receive nothing and keep their old pixels
      // until something repaints them.
      const int32_t x = area.x + col + dx, y = area.y + row + dy;
      if (x < 0 || y < 0 || x >= bitmap_.width || y >= bitmap_.height) continue;
      // Rows are found by the stride in bytes, not by width times 4, as a row may be longer than
      // its pixels.
      std::memcpy(base + static_cast<int64_t>(y) * bitmap_.stride + 4 * x,
                  &copy[static_cast<size_t>(row) * static_cast<size_t>(area.width) + static_cast<size_t>(col)], 4);
    }
  Gfx_BitmapUnlock(&bitmap_);
}

uint32_t FakeViewHost::Pixel(int32_t x, int32_t y) {
  // 0 means there is no buffer; a pixel still untouched since construction reads as opaque black,
  // 0xFF000000. The coordinates are not checked and must lie inside the bitmap.
  if (!hasBuffer_) return 0;
  const uint8_t* base = static_cast<const uint8_t*>(Gfx_BitmapLock(&bitmap_, nullptr, nullptr));
  uint32_t value;
  std::memcpy(&value, base + static_cast<int64_t>(y) * bitmap_.stride + 4 * x, sizeof value);
  Gfx_BitmapUnlock(&bitmap_);
  return value;
}

bool FakeViewHost::WritePng(const char* path) {
  if (!hasBuffer_) return false;
  // The bitmap stays locked until the writer has read the pixels, and is unlocked whether or not
  // the writing succeeded.
  const void* pixels = Gfx_BitmapLock(&bitmap_, nullptr, nullptr);
  const int32_t written = Gfx_WritePngArgb(path, pixels, bitmap_.width, bitmap_.height, bitmap_.stride, 1);
  Gfx_BitmapUnlock(&bitmap_);
  return written != 0;
}
