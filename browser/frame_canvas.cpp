// What the canvas contexts of a frame's documents reach through the graphics layer's host ops: the
// engine's pixel format table and display format, the current-view word, the frame's visible
// rectangle and scroll position, the item store's canvas list, and the zoomed drawing of the
// window's control root.
#include "browser/browser.h"
#include "graphics/canvas_element.h"
#include "paint/controls/zoom.h"

namespace {

BrowserInstance* BrowserOf(FrameRecord* frame) {
  return frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
}

PixelFormatTable* FormatTable(FrameRecord* frame) {
  BrowserInstance* browser = BrowserOf(frame);
  return browser != nullptr ? &browser->subresources.pixelFormats : nullptr;
}

int32_t DisplayFormat(FrameRecord* frame) {
  BrowserInstance* browser = BrowserOf(frame);
  return browser != nullptr && browser->displayFormat > 0 ? browser->displayFormat : 2;
}

int32_t SetCurrentView(FrameRecord* frame, int32_t value) {
  BrowserInstance* browser = BrowserOf(frame);
  return browser != nullptr ? Brw_SetCurrentView(browser, value) : 0;
}

// The client area in view coordinates, where the painter places the canvas boxes.
void VisibleRect(FrameRecord* frame, Rect* out) {
  *out = Rect{0, 0, 0, 0};
  View_GetClientSize(&frame->view, &out->width, &out->height);
}

void ScrollPosition(FrameRecord* frame, int32_t* x, int32_t* y) {
  *x = frame->view.scrollX;
  *y = frame->view.scrollY;
}

// The window's control root draws the zoomed view.
int32_t IsZoomed(FrameRecord* frame) {
  return frame->window != nullptr && frame->window->controlGlue != nullptr ? View_IsZoomed(frame->window->controlGlue) : 0;
}

int32_t DrawZoomedTile(FrameRecord* frame, intptr_t target, Bitmap* bitmap, int32_t format, const Rect* e) {
  return View_DrawZoomedTile(frame, target, bitmap, format, e, 0, 0);
}

int32_t DrawZoomedImage(FrameRecord* frame, intptr_t target, Bitmap* bitmap, int32_t format, const Rect* e,
                        const Rect* v) {
  return View_DrawZoomedImage(frame, target, bitmap, format, e, v);
}

ArenaHandle CanvasList(DocItemStore* store, int32_t /*create*/) {
  return store->treeReady != 0 ? store->lists[ITEM_LIST_CANVASES] : 0;
}

const CanvasHostOps kCanvasHostOps = {
    .formatTable = FormatTable,
    .displayFormat = DisplayFormat,
    .setCurrentView = SetCurrentView,
    .visibleRect = VisibleRect,
    .scrollPosition = ScrollPosition,
    .storeTree = [](DocItemStore* store) -> Tree* { return store->treeReady != 0 ? &store->tree : nullptr; },
    .storeFrame = [](DocItemStore* store) { return store->frame; },
    .canvasList = CanvasList,
    .isZoomed = IsZoomed,
    .drawZoomedTile = DrawZoomedTile,
    .drawZoomedImage = DrawZoomedImage,
};

}  // namespace

void Frm_InstallCanvasHost() { Cnv_SetHostOps(&kCanvasHostOps); }
