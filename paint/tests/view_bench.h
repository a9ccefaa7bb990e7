// A frame with a view over a recording host: the drawing table the frame calls reach, the browser's
// view ops, and a layout context whose box trees the tests build by hand.
//
// Every host call the view and the painter make is logged as one line: "fill x,y,w,h #colour",
// "clip x,y,w,h", "begin x,y,w,h", "end", "show bits,on", "bars position,range,page",
// "ring x,y,w,h width",
// "border x,y,w,h top,right,bottom,left #colour style", "host x,y,w,h" (a host-driven window's repaint), "refresh", "depth delta",
// "text x,y,w,h #colour 'text' charset flags", "marker x,y,w,h #colour style", "control-move x,y",
// "control-show target,on", "view-move x,y", "view-show on", "embed x,y,w,h", "group x,y,w,h opacity",
// "group-end opacity", "scroll x,y,w,h dx,dy" (an area scroll), "depth-set value" (the dispatch depth
// set), "shift dx,dy" (the host-native controls moved), "reset" (the document's host windows checked),
// "focus-element node", "reveal-focused".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/frame_view.h"
#include "layout/layout_context.h"
#include "markup/html/doc_record.h"
#include "paint/tests/fake_view_host.h"
#include "paint/view/view_record.h"
#include "foundation/heap/mem.h"

class ViewBench {
 public:
  ViewBench();
  ~ViewBench();

  // Host facts.
  int32_t viewWidth = 200, viewHeight = 100;
  int32_t clientWidth = 200, clientHeight = 100;
  int32_t barWidth = 10, barHeight = 10;
  bool hostClientSize = true;      // the table has the client-size slot
  int32_t verticalMode = 0, horizontalMode = 0;
  uint32_t options = 0;
  int32_t marginX = 8;
  int32_t focusHistory = 1;
  int32_t minContrast = 0;
  uint32_t itemStoreFlags = 0;        // VIEW_ITEMS_BLINK_OFF: blinking text is off
  bool hasReplacedRecord = false;     // replaced items find the record below
  ViewReplacedItem replaced{};
  uint32_t replacedFlags = 0;         // the record's flags word
  // The frame's focused control while it takes the input (0 none), and the activation words the
  // frame gives with it.
  intptr_t focusedControl = 0;
  static constexpr intptr_t ACTIVATION_HOST = 0x31, ACTIVATION_VIEW = 0x32;
  ViewFocusOutlines focusOutlines{};
  ViewRecord* topView = nullptr;   // what the top frame's view reads as (null: this view)
  uint32_t layoutWindowFlags = 0;  // LAYOUT_WINDOW_* the layout driver reads
  int32_t noLoad = 0;
  int32_t dispatchDepth = 0;       // what the frame's dispatch depth reads as
  LoadHandle* currentLoad = nullptr;  // the frame's current load (null: no address)
  int32_t focusAccepted = 0;       // what giving an element the focus answers
  int32_t hasFocusedItem = 0;      // what revealing the focused item answers
  // Opacity groups: refused unless set; an open group logs "group x,y,w,h opacity" and
  // "group-end opacity", and fills into it end in " @group".
  bool opacityGroups = false;
  static constexpr intptr_t GROUP_TARGET = 0x600;
  std::vector<intptr_t> groupTargets;

  std::vector<std::string> log;
  std::vector<intptr_t> barFlags;  // the bar each "bars" line was set for (0x100 vertical, 0x80 horizontal)
  std::vector<std::string> Lines(const std::string& prefix) const;
  void ClearLog() { log.clear(); }

  // The box tree: starts the layout with a root layer over a root wrapper.
  void StartWithRootLayer();
  // A layer of the kind under parent (a positioned or float layer gets a wrapper of the role).
  ArenaHandle AddLayer(ArenaHandle parent, uint32_t kind, int32_t mode, int32_t zIndex, int32_t opacity,
                       int32_t wrapperRole);
  // A block under parent with the rectangle and a background colour (0: none).
  ArenaHandle AddBlock(ArenaHandle parent, int32_t code, const Rect& rect, uint32_t colour);
  // Line content for the item painters, under a block of the root layer: a line container with its
  // line list, lines and a flow with a text holder. Text runs name offsets of the document text.
  void SetDocumentText(const char* text);
  ArenaHandle AddLineContainer(ArenaHandle block, int32_t x, int32_t y, int32_t width, int32_t height);
  ArenaHandle AddLine(ArenaHandle container, int32_t y, int32_t height);
  void SetLineItems(ArenaHandle line, ArenaHandle first, ArenaHandle last);
  // A flow with a text colour (its text and inline decoration groups set by the copies when given).
  ArenaHandle AddFlow(ArenaHandle parent, uint32_t colour, const StyleGroup* text, const StyleGroup* deco);
  ArenaHandle AddHolder(ArenaHandle flow);
  ArenaHandle AddRun(ArenaHandle holder, int32_t start, int32_t length, const Rect& rect);
  // A group of the kind from the default, changed by the caller, interned; returns its handle.
  ArenaHandle Intern(const StyleGroup& copy);
  StyleGroup DefaultGroup(int32_t kind);

  // The wrapper of a positioned or float layer.
  ArenaHandle WrapperOf(ArenaHandle layer);

  FakeViewHost host;
  FrameRecord* frame = nullptr;
  WindowRecord* window = nullptr;
  ViewSettings settings{};
  LayoutConfig config{};
  ViewRecord view{};
  LayoutContext* ctx = &view.layout;
  Rect clip{};
  Rect client{};
  int32_t gfxFlags = 0;
  int32_t nesting = 0;
  ViewHostOps table{};
  alignas(16) unsigned char documentBytes[sizeof(DocumentRecord)]{};
  MemHandle textBlock = nullptr;
};
