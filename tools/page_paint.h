// The painting side of page_render and the page painting fuzz target: a parsed page laid out
// through a frame's view (the view answers the layout driver) and painted by the painter into a
// 32-bit bitmap over page_canvas.h's view-host table, which rasterises what it is asked to draw.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "graphics/bitmap.h"
#include "graphics/rect.h"
#include "graphics/tests/recording_view_host.h"
#include "layout/box_extents.h"
#include "layout/box_position.h"
#include "layout/view_services.h"
#include "layout/restyle/style_apply.h"
#include "paint/painter/item_paint.h"
#include "paint/painter/selection.h"
#include "paint/view/view_record.h"
#include "style/style_record.h"
#include "tools/page_boxes.h"
#include "tools/page_canvas.h"


// What a render may do besides laying out and painting. highlight: the element with this id ("#a")
// has the focus highlight (its flow's flag), as when it holds the focus. viewAt, passAt: the n-th
// allocation (1-based, 0 none) of the view's set-up (View_Init and View_StartLayout) or of the last
// whole paint pass fails; the number of allocations each made comes back. With repaint, the pass
// is followed by a second whole pass with memory back, over the same layout.
struct PagePaintOptions {
  std::string highlight;
  int32_t viewAt = 0;
  int32_t passAt = 0;
  bool repaint = false;
  int32_t scrollX = 0, scrollY = 0;  // after the paint, the view scrolls by this, repainting
  // Then a selection as a pointer drag makes it (press at from, drag to to) or select all, both
  // repainting what they change; with copy, the selected text (separator between blocks, at most
  // textLimit bytes, negative no limit) comes back in text, copied 0 when there was none.
  bool select = false;
  int32_t selectFrom[2] = {0, 0}, selectTo[2] = {0, 0};
  bool selectAll = false;
  bool copy = false;
  std::string separator;
  int32_t textLimit = -1;
  std::string text;     // out
  bool copied = false;  // out
  // With copyAt, a first copy is made with the copyAt-th allocation failing (copyCalls: the
  // allocations it made; copiedUnderFailure: whether it gave text), before the copy above.
  int32_t copyAt = 0;
  int32_t copyCalls = 0;              // out
  bool copiedUnderFailure = false;    // out
  int32_t viewCalls = 0;  // out
  int32_t passCalls = 0;  // out
};

// Lays the loaded page out in a width x height window and paints it into the bitmap (ARGB8888 of
// that size): 0, or 4 when the layout could not start, a box could not be built or the layout did
// not settle within maxSteps layout steps (what was painted stays).
inline int32_t PagePaint_Render(StyleDoc* doc, int32_t width, int32_t height, Bitmap* bitmap,
                                int32_t maxSteps = 1000000, PagePaintOptions* fail = nullptr) {
  const ViewHostOps* table = PageCanvas_Begin(bitmap, width, height);
  int32_t status = 0;
  StyleDoc& d = *doc;
  {
    PageFrame page(&d, width, height, table);
    FixedFrame_Get().document = d.Document();
    FrameRecord* frame = PageFrame::Frame();

    static LayoutConfig config;
    Box_InitLayoutConfig(&config);
    Bfmt_SetDefaultGroups(&config);
    static ViewRecord view;
    static ViewFrameOps frameOps{};
    frameOps.layoutConfig = [](FrameRecord*) -> const LayoutConfig* { return &config; };
    frameOps.view = [](FrameRecord*) -> ViewRecord* { return &view; };
    View_SetFrameOps(&frameOps);
    ViewSettings settings;
    View_InitSettings(&settings);
    if (fail != nullptr) Mem_SetDebugFailAt(fail->viewAt, 0);
    View_Init(&view, &settings, frame);
    view.layout.viewOps = table;
    RecordingViewHost_Reset();
    const int32_t started = View_StartLayout(&view);
    if (fail != nullptr) {
      fail->viewCalls = Mem_GetDebugAllocCalls();
      Mem_SetDebugFailAt(0, 0);
    }
    if (!started) {
      status = 4;
    } else {
      LayoutContext* layout = &view.layout;
      layout->styles = d.Store();
      layout->document = d.Document();
      PageImages images(layout, width, height);
      PageBoxes boxes;
      boxes.images = images.Ready() ? &images : nullptr;
      if (!images.Ready() || !PageBoxes_Build(&d, layout, true, &boxes)) status = 4;
      // As a frame's document does: the body lends the view its background when the root has none.
      for (const auto& [docNode, node] : boxes.nodes) {
        const ArenaHandle parent = Tree_GetNode(d.Tree(), docNode)->parent;
        if (d.TagName(docNode) == "body" && parent != 0 && d.TagName(parent) == "html") Box_SetBackgroundBox(layout, node);
        if (fail != nullptr && !fail->highlight.empty() && d.Label(docNode) == fail->highlight)
          Sty_SetNodeFlagBits(layout, node, PAINT_FLOW_HIGHLIGHT, 1);
      }
      if (!layout->rootLayer) {
        status = 4;
      } else {
        PageBoxes_Finish(layout);
        if (!PageBoxes_Settle([&] { return View_Layout(&view); }, -1, maxSteps)) status = 4;
        // The whole client area once more, after everything the layout repainted on its way.
        Rect client;
        View_GetClientRect(&view, &client);
        const auto pass = [&] {
          const intptr_t target = Gfx_FrameBeginPaint(frame, &client);
          if (target != 0) {
            View_Paint(&view, target, nullptr);
            Gfx_FrameEndPaint(frame);
          }
        };
        if (fail != nullptr) Mem_SetDebugFailAt(fail->passAt, 0);
        pass();
        if (fail != nullptr) {
          fail->passCalls = Mem_GetDebugAllocCalls();
          Mem_SetDebugFailAt(0, 0);
          if (fail->repaint) pass();
          if (fail->scrollX != 0 || fail->scrollY != 0) View_ScrollBy(&view, fail->scrollX, fail->scrollY, 1);
          if (fail->select) {
            Sel_StartAtPoint(layout, fail->selectFrom[0], fail->selectFrom[1]);
            Sel_ExtendToPoint(layout, fail->selectTo[0], fail->selectTo[1]);
          }
          if (fail->selectAll) Sel_SelectAll(layout, 1);
          if (fail->copy) {
            const auto copy = [&](std::string* into) {
              MemHandle text = Sel_GetSelectedText(layout, fail->separator.c_str(), fail->textLimit);
              if (text == nullptr) return false;
              into->assign(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
              Mem_Unlock(text);
              Mem_FreeHandle(text);
              return true;
            };
            if (fail->copyAt > 0) {
              Mem_SetDebugFailAt(fail->copyAt, 0);
              std::string ignored;
              fail->copiedUnderFailure = copy(&ignored);
              fail->copyCalls = Mem_GetDebugAllocCalls();
              Mem_SetDebugFailAt(0, 0);
            }
            fail->copied = copy(&fail->text);
          }
        }
      }
    }
    View_Destroy(&view);
    View_SetFrameOps(nullptr);
    Box_SetDriverCalls(nullptr);
    Box_SetViewCalls(nullptr);
  }
  FixedFrame_Get().document = nullptr;
  PageCanvas_End();
  return status;
}
