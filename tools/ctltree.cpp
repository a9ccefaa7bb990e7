// ctltree: builds a control registry and a window's root over the test view host, shows a top view
// of the given size (optionally laid out as a frameset of equal relative rows and columns), and
// prints every control with its class and rectangle, one per line. --paint FILE paints the dirty
// rectangles of the window and writes the picture as PNG; --log prints the view-host calls of that
// painting pass. --drag X,Y,DX,DY presses the pointer at (X, Y) of the top view on the control
// there, moves it by (DX, DY) and releases it, then prints the tree again after a line "--".
//
//   ctltree --size 100x60 --frameset 2x2 --border 4 [--drag X,Y,DX,DY] [--paint out.png] [--log]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/tests/fake_view_host.h"
#include "platform/os_memory.h"

namespace {

// Builds a control tree and shows what layout, a pointer drag and painting make of it. Run creates
// the registry, the root and the top view, then optionally a grid of inline views joined by a
// frameset. Its status decides whether the printing, dragging and painting steps run, while the
// teardown at its end follows in either case. Painting comes after the drag, so the picture shows
// the dragged state.
constexpr int32_t kHeapSize = 16 << 20;

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

// Looked up by class index, so the names must follow the order of the class constants. The first
// two classes share a name, and the number that Print adds tells them apart.
const char* const kClassNames[CTL_CLASS_COUNT] = {"base",    "base",     "view",    "group",   "divider",
                                                   "scrollbar", "pointer", "button", "checkbox", "textbox",
                                                   "listbox", "dropdown", "filesel"};

// A column count of 0 means no frameset. The drag needs a flag of its own, since 0,0,0,0 is a
// valid value for it.
struct Options {
  int32_t width = 100, height = 60;
  int32_t columns = 0, rows = 0;
  int32_t border = 0;
  const char* png = nullptr;
  bool log = false;
  bool drag = false;
  int32_t dragX = 0, dragY = 0, dragDx = 0, dragDy = 0;
};

// Both numbers must lie from 1 to 4096. As %d reads decimal, "0x5" comes out as 0 and 5 and is
// refused.
bool ParsePair(const char* text, int32_t* a, int32_t* b) {
  return std::sscanf(text, "%dx%d", a, b) == 2 && *a > 0 && *b > 0 && *a <= 4096 && *b <= 4096;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--size" && hasValue) {
      if (!ParsePair(argv[++i], &o->width, &o->height)) return false;
    } else if (arg == "--frameset" && hasValue) {
      if (!ParsePair(argv[++i], &o->columns, &o->rows) || o->columns > 16 || o->rows > 16) return false;
    } else if (arg == "--border" && hasValue) {
      o->border = std::atoi(argv[++i]);
      if (o->border < 0 || o->border > 64) return false;
    } else if (arg == "--paint" && hasValue) {
      o->png = argv[++i];
    } else if (arg == "--drag" && hasValue) {
      // The point is not checked against the window size here; when no control lies under it, Drag
      // does nothing.
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &o->dragX, &o->dragY, &o->dragDx, &o->dragDy) != 4) return false;
      o->drag = true;
    } else if (arg == "--log") {
      o->log = true;
    } else {
      return false;
    }
  }
  return true;
}

void Print(CtlHandle control, int32_t depth) {
  Rect rect;
  Ctl_GetRect(control, &rect);
  const int32_t index = Ctl_GetClassIndex(control);
  std::printf("%*s%s %s class %d%s\n", 2 * depth, "", kClassNames[index], RectText(rect).c_str(), index,
              Ctl_IsShown(control) != 0 ? "" : " hidden");
  for (int32_t i = 0; i < View_GetChildCount(control); i++) Print(View_GetChildAt(control, i), depth + 1);
}

// The control of the top view's frameset under (x, y), its point in the control's coordinates.
CtlHandle ControlAt(CtlHandle top, int32_t x, int32_t y, int32_t* lx, int32_t* ly) {
  CtlHandle control = View_FindChildAt(top, x, y);
  if (control == nullptr) return nullptr;
  Rect at;
  Ctl_GetRect(control, &at);
  *lx = x - at.x;
  *ly = y - at.y;
  return control;
}

// A press, a move and a release, each given to the control under the press point in its own
// coordinates at that moment.
void Drag(CtlHandle top, const Options& o) {
  int32_t lx = 0, ly = 0;
  // All three events go to the control found at the press, even if the pointer has left its
  // rectangle by then.
  CtlHandle control = ControlAt(top, o.dragX, o.dragY, &lx, &ly);
  if (control == nullptr) return;
  Rect at;
  ControlEvent event{};
  Ctl_MakePointerDownEvent(&event, control, lx, ly, 0, 0, 0, 0);
  Ctl_DispatchEvent(&event);
  // The rectangle is read again before each later event because the one before may have moved the
  // control. For a press at x 50 dragged by 10, a control at 48 gets 60 - 48 = 12; if that moves
  // it to 58, the release arrives at 60 - 58 = 2.
  Ctl_GetRect(control, &at);
  Ctl_MakePointerMoveEvent(&event, control, o.dragX + o.dragDx - at.x, o.dragY + o.dragDy - at.y, 0, 0);
  Ctl_DispatchEvent(&event);
  Ctl_GetRect(control, &at);
  Ctl_MakePointerUpEvent(&event, control, o.dragX + o.dragDx - at.x, o.dragY + o.dragDy - at.y, 0, 0, 0, 0);
  Ctl_DispatchEvent(&event);
}

int Run(const Options& o) {
  FakeViewHost host(o.width, o.height);
  intptr_t browserWord = 0;
  BrowserInstance* browser = reinterpret_cast<BrowserInstance*>(&browserWord);
  ControlRegistry* holder = nullptr;
  ControlRegistry* registry = static_cast<ControlRegistry*>(Mem_AllocZeroed(sizeof(ControlRegistry)));
  ControlRoot* root = static_cast<ControlRoot*>(Mem_AllocZeroed(sizeof(ControlRoot)));
  if (registry == nullptr || root == nullptr || !View_InitControlRegistry(registry, browser, &holder)) {
    std::fprintf(stderr, "ctltree: no registry\n");
    return 1;
  }
  holder = registry;
  WindowRecord* window = host.NewWindow();
  host.Window(window).root = root;
  if (!View_InitControlRoot(root, browser, window)) {
    std::fprintf(stderr, "ctltree: no root\n");
    return 1;
  }
  std::vector<CtlHandle> views;
  // Makes a frame and the view that shows it and links them in both directions. The result is null
  // when the view cannot be created.
  const auto newView = [&](uint32_t kind, const Rect& bounds, uint32_t colour) {
    FrameRecord* frame = host.NewFrame();
    host.Frame(frame).window = window;
    host.Frame(frame).colour = colour;
    CtlHandle view = Ctl_New(root, CTL_CLASS_CONTENT_VIEW);
    if (view == nullptr) return view;
    host.Frame(frame).view = view;
    Ctl_SetDataWord0(view, static_cast<int32_t>(kind));
    View_SetShownFrame(view, frame);
    View_SetBounds(view, &bounds);
    // Newest first, so the release loop at the end reaches the frame views before the top view.
    views.insert(views.begin(), view);
    return view;
  };
  CtlHandle top = newView(VIEW_KIND_TOP, {0, 0, o.width, o.height}, 0xFF404040u);
  int status = top != nullptr ? 0 : 1;
  if (top != nullptr) {
    View_SetContentScroll(top, top);
    View_SetTopView(root, top);
    host.Window(window).topFrame = View_GetShownFrame(top);
    Ctl_SetParent(View_GetPointerControl(root), top);
    Ctl_SetStateDeep(top, 1);
  }
  if (status == 0 && o.columns > 0) {
    const int32_t cells = o.columns * o.rows;
    // The spec holds one slot for each column and each row, so its size depends on their sum: a
    // 2x2 grid needs 4. The slots are filled alike, so it makes no difference here which of them
    // are columns.
    std::vector<uint8_t> storage(static_cast<size_t>(Attr_FramesetSpecSizeFor(o.columns + o.rows)));
    FramesetSpec* spec = reinterpret_cast<FramesetSpec*>(storage.data());
    spec->columns = o.columns;
    spec->rows = o.rows;
    spec->borderWidth = o.border;
    for (int32_t i = 0; i < o.columns + o.rows; i++) spec->slots[i] = {1, FRAME_TRACK_RELATIVE, {{0, 0, 0}}, 0, 0};
    std::vector<CtlHandle> frameViews;
    for (int32_t i = 0; i < cells; i++) {
      // Red climbs and green falls from cell to cell: four cells get the shades 0x30, 0x60, 0x90
      // and 0xC0. The shade stays below 0xF0, so it fits its byte.
      const uint32_t shade = static_cast<uint32_t>(0x30 + (i * 0xC0) / cells);
      CtlHandle view = newView(VIEW_KIND_INLINE, {0, 0, 1, 1}, 0xFF000000u | shade << 16 | (0xFF - shade) << 8 | 0x80);
      if (view == nullptr) break;
      View_SetContentScroll(view, top);
      frameViews.push_back(view);
    }
    // A view that could not be made leaves the list short; the size test comes first so that
    // View_BuildFrameset is not given fewer views than the spec has cells.
    if (static_cast<int32_t>(frameViews.size()) != cells || !View_BuildFrameset(top, spec, frameViews.data())) {
      std::fprintf(stderr, "ctltree: the frameset could not be built\n");
      status = 1;
    } else {
      View_UpdateContentGeometry(top, o.width, o.height);
    }
  }
  if (status == 0) {
    Print(top, 0);
    if (o.drag) {
      Drag(top, o);
      std::printf("--\n");
      Print(top, 0);
    }
    if (o.png != nullptr || o.log) {
      const Rect all = {0, 0, o.width, o.height};
      // Marks the whole window, so that the picture is complete and not just what the earlier
      // steps left dirty.
      View_AddDirtyRect(root, &all);
      // Drops the calls logged while building and dragging, as --log is for the painting pass.
      host.log.clear();
      View_PaintDirty(root);
      if (o.log)
        for (const std::string& line : host.log) std::printf("%s\n", line.c_str());
      if (o.png != nullptr && !host.WritePng(o.png)) {
        std::fprintf(stderr, "ctltree: cannot write %s\n", o.png);
        status = 1;
      }
    }
  }
  // The frameset is taken apart while its views still exist; the root and then the registry go
  // after them.
  if (top != nullptr) View_ClearFrameset(top);
  for (CtlHandle view : views) Ctl_Release(view);
  View_FreeControlRoot(root);
  View_FreeControlRegistry(registry);
  Mem_Free(root);
  Mem_Free(registry);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: ctltree [--size WxH] [--frameset CxR] [--border N] [--drag X,Y,DX,DY] [--paint FILE] [--log]\n");
    return 2;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "ctltree: no heap\n");
    return 1;
  }
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  const int status = Run(options);
  // The runtime works inside the heap block, so it stops before the block is given back.
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
