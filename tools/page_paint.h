// The painting side of page_render and the page painting fuzz target: a parsed page laid out
// through a frame's view (the view answers the layout driver) and painted by the painter into a
// 32-bit bitmap over page_canvas.h's view-host table, which rasterises what it is asked to draw.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/bitmap.h"
#include "graphics/rect.h"
#include "graphics/tests/recording_view_host.h"
#include "layout/box_position.h"
#include "layout/view_services.h"
#include "paint/view/view_record.h"
#include "style/style_record.h"
#include "tools/page_boxes.h"
#include "tools/page_canvas.h"


// Lays the loaded page out in a width x height window and paints it into the bitmap (ARGB8888 of
// that size): 0, or 4 when the layout could not start, a box could not be built or the layout did
// not settle within maxSteps layout steps (what was painted stays).
inline int32_t PagePaint_Render(StyleDoc* doc, int32_t width, int32_t height, Bitmap* bitmap,
                                int32_t maxSteps = 1000000) {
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
    View_Init(&view, &settings, frame);
    view.layout.viewOps = table;
    RecordingViewHost_Reset();
    if (!View_StartLayout(&view)) {
      status = 4;
    } else {
      LayoutContext* layout = &view.layout;
      layout->styles = d.Store();
      layout->document = d.Document();
      PageBoxes boxes;
      if (!PageBoxes_Build(&d, layout, true, &boxes)) status = 4;
      if (!layout->rootLayer) {
        status = 4;
      } else {
        PageBoxes_Finish(layout);
        if (!PageBoxes_Settle([&] { return View_Layout(&view); }, -1, maxSteps)) status = 4;
        // The whole client area once more, after everything the layout repainted on its way.
        Rect client;
        View_GetClientRect(&view, &client);
        const intptr_t target = Gfx_FrameBeginPaint(frame, &client);
        if (target != 0) {
          View_Paint(&view, target, nullptr);
          Gfx_FrameEndPaint(frame);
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
