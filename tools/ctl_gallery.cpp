// ctl_gallery: draws the engine's simple controls over the controls tests' view host at fixed
// places and writes the picture as PNG: scroll bars (vertical and horizontal, with and without a
// thumb, disabled, mid-drag), push buttons (normal, pressed, disabled, with a page colour), check
// boxes and radio buttons (6, 13 and 20 x 10; checked, unchecked, disabled), then the same set
// again below with a synthetic nine-slice skin for every part of every class.
//
//   ctl_gallery out.png
#include <cstdio>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "graphics/pixel_format.h"
#include "paint/controls/button.h"
#include "paint/controls/check_box.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/scroll_bar.h"
#include "paint/controls/skin.h"
#include "paint/controls/skin_repository.h"
#include "paint/tests/fake_view_host.h"
#include "platform/os_memory.h"

namespace {

// Puts two copies of one control set into a single picture, the upper in the engine's own drawing
// and the lower through skins. Run builds a registry, a root and a top view over the view host,
// and Gallery creates, places and records the controls, with the skins added between the two sets.
// Painting walks Gallery's list and picks the look by index, so the order of creation matters.
// Teardown goes from the controls to the root to the registry, and the heap stops last.
constexpr int32_t kHeapSize = 16 << 20;
constexpr int32_t kWidth = 240, kHeight = 200;
void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

int32_t Ignore(CtlHandle, intptr_t, int32_t, int32_t) { return 1; }

// The top member has to be set before Set runs, since Place hangs each control under it. The
// controls list holds those that could be created, in creation order; Run both paints and releases
// from it.
struct Gallery {
  FakeViewHost* host;
  ControlRoot* root;
  CtlHandle top;
  std::vector<CtlHandle> controls;
  MemHandle label;

  CtlHandle Place(CtlHandle c, const Rect& rect) {
    Ctl_SetParent(c, top);
    Ctl_SetPosition(c, rect.x, rect.y);
    Ctl_SetSize(c, rect.width, rect.height);
    Ctl_SetShown(c, 1);
    controls.push_back(c);
    return c;
  }
  CtlHandle Bar(bool vertical, const Rect& rect, int32_t position, int32_t page, int32_t total) {
    CtlHandle bar = Ctl_New(root, CTL_CLASS_SCROLL_BAR);
    if (bar == nullptr) return nullptr;
    // Data word 0 takes the bar's thickness, the side across its direction: 12 both for the
    // vertical 12 x 90 bars and for the horizontal 80 x 12 ones.
    Ctl_SetDataWord0(bar, vertical ? rect.width : rect.height);
    HostControlInfo info{};
    info.words[HCI_VERTICAL] = vertical ? 1 : 0;
    Ctl_ApplySettings(bar, &info);
    ScrollBar_SetMinThumb(bar, 6);
    ScrollBar_SetCallback(bar, Ignore, 0);
    Place(bar, rect);
    Ctl_SetRect(bar, &rect);
    intptr_t range[4] = {SCROLLBAR_PROP_RANGE, position, page, total};
    Ctl_SetProperty(bar, range);
    return bar;
  }
  // The buttons share one label handle, so it has to outlive them; a pageColour of 0 is passed for
  // those without a colour of their own.
  CtlHandle Button(const Rect& rect, bool disabled, uint32_t pageColour) {
    CtlHandle button = Ctl_New(root, CTL_CLASS_BUTTON);
    if (button == nullptr) return nullptr;
    HostControlInfo info{};
    info.words[HCI_VALUE] = reinterpret_cast<intptr_t>(label);
    info.words[HCI_FONT] = 8;
    info.words[HCI_DISABLED] = disabled ? 1 : 0;
    info.words[HCI_FILL_COLOUR] = static_cast<intptr_t>(pageColour);
    Ctl_ApplySettings(button, &info);
    return Place(button, rect);
  }
  CtlHandle Check(bool box, const Rect& rect, bool checked, bool disabled) {
    CtlHandle c = Ctl_New(root, CTL_CLASS_CHECK_BOX);
    if (c == nullptr) return nullptr;
    HostControlInfo info{};
    info.words[HCI_KIND] = box ? 2 : 3;
    info.words[HCI_CHECKED] = checked ? 1 : 0;
    info.words[HCI_DISABLED] = disabled ? 1 : 0;
    Ctl_ApplySettings(c, &info);
    return Place(c, rect);
  }

  // One set of every control, its top edge at y.
  void Set(int32_t y) {
    Bar(true, {2, y, 12, 90}, 0, 30, 100);
    Bar(true, {16, y, 12, 90}, 0, 100, 100);  // no thumb
    CtlHandle disabled = Bar(true, {30, y, 12, 90}, 40, 30, 100);
    if (disabled != nullptr) Ctl_SetDisabled(disabled, 1);
    CtlHandle dragged = Bar(true, {44, y, 12, 90}, 70, 30, 100);
    if (dragged != nullptr) {
      ControlEvent press;
      // The press lands at x 5, y 68 of the 12 x 90 bar. No pointer-up follows, which leaves the
      // bar held when Run paints it.
      Ctl_MakePointerDownEvent(&press, dragged, 5, 12 + 56, 1, 0, 0, 0);
      Ctl_SendEvent(&press, dragged);
    }
    CtlHandle corner = Bar(false, {60, y, 80, 12}, 20, 20, 100);
    if (corner != nullptr) ScrollBar_SetCorner(corner, 1);
    Bar(false, {60, y + 16, 80, 12}, 0, 100, 100);
    Button({60, y + 32, 36, 18}, false, 0);
    CtlHandle pressed = Button({100, y + 32, 36, 18}, false, 0);
    if (pressed != nullptr) {
      ControlEvent press;
      Ctl_MakePointerDownEvent(&press, pressed, 3, 3, 1, 0, 0, 0);
      Ctl_SendEvent(&press, pressed);
    }
    Button({60, y + 54, 36, 18}, true, 0);
    Button({100, y + 54, 36, 18}, false, 0xFF3060C0u);
    // This block comes last because its loop moves y. Check boxes stand at y and radio buttons 20
    // lower, and each row ends at 150 + 64 + 20 = 234, inside the 240-pixel picture.
    int32_t x = 150;
    for (bool box : {true, false}) {
      Check(box, {x, y, 6, 6}, true, false);
      Check(box, {x + 10, y, 13, 13}, false, false);
      Check(box, {x + 28, y, 13, 13}, true, false);
      Check(box, {x + 46, y, 13, 13}, true, true);
      Check(box, {x + 64, y, 20, 10}, true, false);
      y += 20;
    }
  }
};

// A 9 x 9 nine-slice image: a dark 3-pixel frame around a lighter centre, tinted per class.
Bitmap* SkinBitmap(PixelFormatTable* table, uint32_t tint) {
  Bitmap* bitmap = static_cast<Bitmap*>(Mem_AllocZeroed(sizeof(Bitmap)));
  if (bitmap == nullptr) return nullptr;
  Gfx_BitmapInit(bitmap, table);
  Gfx_BitmapSetFormat(bitmap, PIXFMT_ARGB8888);
  Gfx_BitmapSetSize(bitmap, 9, 9);
  if (Gfx_BitmapAllocate(bitmap) == 0) {
    Mem_Free(bitmap);
    return nullptr;
  }
  bitmap->decodedRows = 9;
  const Rect whole{0, 0, 9, 9}, centre{3, 3, 3, 3};
  // The mask clears the top bit of each channel, so the tint 0xC0C0F0 gives a frame of 0x404070.
  // The whole square is filled first and the centre painted over it, which leaves the frame.
  Gfx_BitmapFillRect(bitmap, &whole, 0xFF000000u | (tint & 0x7F7F7Fu));
  Gfx_BitmapFillRect(bitmap, &centre, 0xFF000000u | tint);
  return bitmap;
}

// Releases the pixels before the record that describes them. It serves as the skins' release
// callback and is also called directly when Skin_New fails and no skin took the bitmap.
void ReleaseSkinBitmap(Bitmap* bitmap) {
  Gfx_BitmapRelease(bitmap);
  Mem_Free(bitmap);
}

// Every part 0-8 of every state 0-127 of the three classes gets one skin.
bool AddSkins(ControlRegistry* registry, PixelFormatTable* table) {
  // Three groups, the eight states listed below and parts 0 to 8 make 3 x 8 x 9 = 216 skins, each
  // with a bitmap of its own.
  struct Group {
    uint32_t kind;
    uint32_t tint;
  } groups[] = {{3, 0xC0C0F0u}, {2, 0xF0D090u}, {0, 0xA0F0A0u}};
  // 3 and 6 are the near and far edges of the centre square that SkinBitmap paints, so the two
  // must change together.
  const SkinInsets insets{3, 6, 3, 6, 0, 0};
  for (const Group& g : groups) {
    for (int32_t state : {0, 1, 2, 8, 64, 65, 66, 72}) {
      for (int32_t part = 0; part <= 8; part++) {
        // State 0 keeps the group's tint, and state 1 turns 0xC0C0F0 into 0xC1C2F3. Even state 72
        // gives 0x4890D8, which stays within the three colour bytes.
        Bitmap* bitmap = SkinBitmap(table, g.tint ^ static_cast<uint32_t>(state * 0x010203));
        if (bitmap == nullptr) return false;
        SkinImage* skin = Skin_New(SKIN_NINE_SLICE, bitmap, &insets, 1);
        if (skin == nullptr) {
          ReleaseSkinBitmap(bitmap);
          return false;
        }
        // The callback is set before SkinRepo_Add so that Skin_Free on the failure path can
        // release the bitmap along with the skin.
        skin->releaseImage = ReleaseSkinBitmap;
        if (SkinRepo_Add(registry->skins, g.kind, state, part, 0, 1000, skin, SKIN_INDEX_ROOM) == 0) {
          Skin_Free(skin);
          return false;
        }
      }
    }
  }
  return true;
}

int Run(const char* png) {
  FakeViewHost host(kWidth, kHeight);
  intptr_t browserWord = 0;
  BrowserInstance* browser = reinterpret_cast<BrowserInstance*>(&browserWord);
  ControlRegistry* holder = nullptr;
  ControlRegistry* registry = static_cast<ControlRegistry*>(Mem_AllocZeroed(sizeof(ControlRegistry)));
  ControlRoot* root = static_cast<ControlRoot*>(Mem_AllocZeroed(sizeof(ControlRoot)));
  if (registry == nullptr || root == nullptr || !View_InitControlRegistry(registry, browser, &holder)) {
    std::fprintf(stderr, "ctl_gallery: no registry\n");
    return 1;
  }
  holder = registry;
  WindowRecord* window = host.NewWindow();
  host.Window(window).root = root;
  FrameRecord* frame = host.NewFrame();
  host.Frame(frame).window = window;
  host.Frame(frame).colour = 0xFFF4F4F4u;
  host.Window(window).topFrame = frame;
  int status = 1;
  PixelFormatTable table;
  Pix_InitFormatTable(&table);
  CtlHandle top = nullptr;
  Gallery gallery{&host, root, nullptr, {}, Str_NewHandleFromCStr("Ok")};
  // The order of the tests matters: the root must be initialised before a control is made on it,
  // and top stays null if an earlier test fails, which the teardown checks.
  if (View_InitControlRoot(root, browser, window) && gallery.label != nullptr &&
      (top = Ctl_New(root, CTL_CLASS_CONTENT_VIEW)) != nullptr) {
    host.Frame(frame).view = top;
    Ctl_SetDataWord0(top, VIEW_KIND_TOP);
    View_SetShownFrame(top, frame);
    const Rect bounds{0, 0, kWidth, kHeight};
    View_SetBounds(top, &bounds);
    View_SetContentScroll(top, top);
    View_SetTopView(root, top);
    Ctl_SetParent(View_GetPointerControl(root), top);
    Ctl_SetStateDeep(top, 1);
    gallery.top = top;
    gallery.Set(4);
    // Marks where the second set begins. The count is read from the list because a control that
    // could not be created is not in it; with none lost it is 20, so indexes 0 to 19 get mode 1
    // and the rest mode 2.
    const size_t classic = gallery.controls.size();
    if (AddSkins(registry, &table)) {
      gallery.Set(104);
      // One painting pass: the background, the first set in the classes' engine-drawn look, the
      // second in their skin look.
      const Rect all{0, 0, kWidth, kHeight};
      const ViewHostCalls* calls = View_GetHostCalls();
      const intptr_t context = calls->setOriginAndClip(top, &all);
      calls->fillRect(top, context, &all, 0xFFF4F4F4u);
      for (size_t i = 0; i < gallery.controls.size(); i++) {
        const uint32_t mode = i < classic ? 1 : 2;
        // The look belongs to the class and not to the single control, so it is set again before
        // each control is painted.
        for (int32_t index : {CTL_CLASS_SCROLL_BAR, CTL_CLASS_BUTTON, CTL_CLASS_CHECK_BOX})
          Ctl_SetClassAppearance(registry->classes[index], mode);
        Ctl_Paint(top, context, gallery.controls[i]);
      }
      calls->endPaint(top, context);
      status = host.WritePng(png) ? 0 : 1;
      if (status != 0) std::fprintf(stderr, "ctl_gallery: cannot write %s\n", png);
    } else {
      std::fprintf(stderr, "ctl_gallery: no skins\n");
    }
  } else {
    std::fprintf(stderr, "ctl_gallery: no root\n");
  }
  // Controls go before the view they hang under, the label after the buttons that were given it,
  // and the registry after the root whose controls use its classes.
  for (CtlHandle c : gallery.controls) Ctl_Release(c);
  if (top != nullptr) Ctl_Release(top);
  if (gallery.label != nullptr) Mem_FreeHandle(gallery.label);
  View_FreeControlRoot(root);
  View_FreeControlRegistry(registry);
  Mem_Free(root);
  Mem_Free(registry);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ctl_gallery OUT.png\n");
    return 2;
  }
  void* heap = Os_SysAlloc(kHeapSize);
  if (heap == nullptr || !Mem_StartRuntime(heap, kHeapSize)) {
    std::fprintf(stderr, "ctl_gallery: no heap\n");
    return 1;
  }
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  const int status = Run(argv[1]);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return status;
}
