// The one frame that the style drivers resolve styles and build boxes in: no zoom, no font-size
// limits, a 240 x 320 client area, drawing through the graphics tests' recording view host unless
// the driver names a table of its own. A
// driver points the frame at its style store and fonts, then installs it (FixedFrame_Install);
// its address stands for the frame record the layout and graphics calls are given.
#pragma once

#include <cstdint>

#include "graphics/font_record.h"
#include "graphics/frame_view.h"
#include "graphics/tests/recording_view_host.h"
#include "layout/layout_context.h"

struct FixedFrame {
  int32_t flags = 0, nesting = 0;
  Rect clip = {0, 0, 240, 320}, client = {0, 0, 240, 320};
  StyleStore* styles = nullptr;
  FontContext* fonts = nullptr;
  FontRecordList* records = nullptr;
  const ViewHostOps* ops = nullptr;     // the drawing table; null: the recording view host
  DocumentRecord* document = nullptr;   // the frame's document, when the driver has one
};

inline FixedFrame& FixedFrame_Get() {
  static FixedFrame frame;
  return frame;
}

inline void FixedFrame_Install() {
  static const LayoutFrameOps layoutOps = {
      .describe =
          [](FrameRecord*, LayoutFrameFacts* out) {
            const FixedFrame& f = FixedFrame_Get();
            out->styles = f.styles;
            out->fonts = f.fonts;
            out->fontRecords = f.records;
            out->document = f.document;
            out->zoomFlags = 0;
            out->dotsPerInch = 96;
            out->minFontSize = 0;
            out->maxFontSize = FONT_SIZE_UNLIMITED;
            out->sizing.layoutWidth = out->sizing.clientWidth = f.client.width;
            out->sizing.layoutHeight = out->sizing.clientHeight = f.client.height;
          },
      .ensureBlink = nullptr,
      .scaleByZoom = nullptr,
      .marqueeRecord = nullptr,
      .marqueeItem = nullptr,
      .addFixedLayer = nullptr,
  };
  static const FrameViewOps viewOps = {
      .describe =
          [](FrameRecord*, FrameViewFacts* out) -> int32_t {
            FixedFrame& f = FixedFrame_Get();
            *out = {.ops = f.ops != nullptr ? f.ops : RecordingViewHost(), .hostView = 1, .hostFrame = 0, .windowContext = 0, .browser = 0,
                    .flags = &f.flags, .paintNesting = &f.nesting, .clip = &f.clip, .client = &f.client,
                    .parent = nullptr, .top = nullptr};
            return 1;
          },
      .describeWindow = nullptr,
      .loadClientRect = nullptr,
  };
  Box_SetFrameOps(&layoutOps);
  Gfx_SetFrameViewOps(&viewOps);
}
