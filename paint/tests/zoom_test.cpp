// Zoomed drawing: the rounding of zoom and unzoom, suspension, the zoomed copy-scroll, outlines,
// zoomed fonts and the scaled drawing of images, tiles and skin parts, over the fake view host.
#include "paint/controls/zoom.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/font_record.h"
#include "graphics/pixel_format.h"
#include "markup/items/item_store.h"
#include "paint/controls/content_view.h"
#include "paint/controls/skin.h"
#include "paint/nav/focus_host.h"
#include "paint/tests/control_fixture.h"

namespace {

class ZoomTest : public ControlTest {
 protected:
  ZoomTest() : ControlTest(100, 60) {}
  void* Handle() { return &rootWord; }
  void SetUp() override {
    ControlTest::SetUp();
    rootWord = root;
  }
  Rect Zoom(int32_t zoom, Rect r) {
    root->zoom.perMille = zoom;
    View_ZoomRect(root, &r, &r);
    return r;
  }
  Rect Unzoom(int32_t zoom, Rect r) {
    root->zoom.perMille = zoom;
    View_UnzoomRect(root, &r, &r);
    return r;
  }
  ControlRoot* rootWord = nullptr;
};

TEST_F(ZoomTest, RectanglesZoomEdgeByEdgeAndUnzoomOutward) {
  struct Case {
    int32_t zoom;
    Rect in, zoomed;
  };
  const Case zooms[] = {{1500, {1, 1, 1, 1}, {1, 1, 2, 2}},
                        {500, {0, 0, 3, 3}, {0, 0, 1, 1}},
                        {500, {3, 0, 3, 3}, {1, 0, 2, 1}},
                        {500, {-3, -3, 3, 3}, {-1, -1, 1, 1}},
                        {1000, {5, 6, 7, 8}, {5, 6, 7, 8}}};
  for (const Case& c : zooms) EXPECT_TRUE(SameRect(Zoom(c.zoom, c.in), c.zoomed)) << c.zoom << " " << RectText(c.in);
  const Case unzooms[] = {{2000, {1, 1, 1, 1}, {0, 0, 1, 1}},
                          {1500, {-1, 0, 2, 3}, {-1, 0, 2, 2}},
                          {1000, {5, 6, 7, 8}, {5, 6, 7, 8}}};
  for (const Case& c : unzooms)
    EXPECT_TRUE(SameRect(Unzoom(c.zoom, c.in), c.zoomed)) << c.zoom << " " << RectText(Unzoom(c.zoom, c.in));

  root->zoom.perMille = 1500;
  int32_t x = -1, y = 0;
  View_UnzoomPoint(root, &x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 0);
  x = 1;
  View_UnzoomPointByHandle(Handle(), &x, &y);
  EXPECT_EQ(x, 0);
  x = 3, y = -3;
  View_ZoomPointByHandle(Handle(), &x, &y);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, -4);
  EXPECT_EQ(View_UnzoomValue(root, 4, 0), 2);
  EXPECT_EQ(View_UnzoomValue(root, 4, 1), 3);
  root->zoom.perMille = 1000;
  EXPECT_EQ(View_UnzoomValue(root, -7, 1), -7);
  EXPECT_EQ(View_GetZoomUnit(), 1000);
}

TEST_F(ZoomTest, AdjacentRectanglesStayAdjacentAndUnzoomCoversTheScreen) {
  std::mt19937 random(117);
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t zoom = 250 + static_cast<int32_t>(random() % 3751);
    const int32_t x = static_cast<int32_t>(random() % 400) - 200, y = static_cast<int32_t>(random() % 400) - 200;
    const int32_t w = 1 + static_cast<int32_t>(random() % 50), w2 = 1 + static_cast<int32_t>(random() % 50);
    const int32_t h = 1 + static_cast<int32_t>(random() % 50);
    const Rect a = Zoom(zoom, {x, y, w, h}), right = Zoom(zoom, {x + w, y, w2, h}), below = Zoom(zoom, {x, y + h, w, h});
    ASSERT_EQ(a.x + a.width, right.x) << zoom;
    ASSERT_EQ(a.y + a.height, below.y) << zoom;
    // The unzoomed screen rectangle zooms back over the whole screen rectangle.
    const Rect screen{x, y, w, h};
    const Rect back = Zoom(zoom, Unzoom(zoom, screen));
    ASSERT_LE(back.x, screen.x);
    ASSERT_LE(back.y, screen.y);
    ASSERT_GE(back.x + back.width, screen.x + screen.width) << zoom << " " << RectText(screen);
    ASSERT_GE(back.y + back.height, screen.y + screen.height);
  }
}

TEST_F(ZoomTest, LargeCoordinatesNeitherOverflowNorWrap) {
  EXPECT_TRUE(SameRect(Zoom(1500, {3000000, 0, 2000000, 1}), Rect{4500000, 0, 3000000, 1}));
  const Rect huge = Zoom(4000, {INT32_MAX / 2, INT32_MIN / 2, 10, 10});
  EXPECT_EQ(huge.x, INT32_MAX);
  EXPECT_EQ(huge.y, INT32_MIN);
  root->zoom.perMille = 250;
  int32_t x = INT32_MAX, y = INT32_MIN;
  View_UnzoomPoint(root, &x, &y);
  EXPECT_EQ(x, INT32_MAX);
  EXPECT_EQ(y, INT32_MIN);
  EXPECT_EQ(View_UnzoomValue(root, 3000000, 0), 12000000);
}

TEST_F(ZoomTest, SuspensionStopsOnlyRectangleZoomAndNeedsAZoom) {
  View_SuspendZoom(root, 1);
  EXPECT_EQ(root->zoom.suspended, 0) << "no suspension at 1000";
  root->zoom.perMille = 2000;
  EXPECT_EQ(View_IsZoomed(Handle()), 1);
  EXPECT_EQ(View_GetZoom(Handle()), 2000);
  View_SuspendZoom(root, 1);
  Rect r{1, 2, 3, 4};
  View_ZoomRect(root, &r, &r);
  EXPECT_TRUE(SameRect(r, Rect{1, 2, 3, 4}));
  int32_t x = 3, y = 4;
  View_ZoomPoint(root, &x, &y);
  EXPECT_EQ(x, 6);
  View_UnzoomRect(root, &r, &r);
  EXPECT_TRUE(SameRect(r, Rect{0, 1, 2, 2}));
  View_SuspendZoom(root, 0);
  root->zoom.zoomClip = Rect{1, 1, 5, 5};
  View_ClearZoomRect(Handle());
  EXPECT_TRUE(SameRect(root->zoom.zoomClip, Rect{}));
}

TEST_F(ZoomTest, ScrollCopiesZoomedDistancesByCopyUnit) {
  const Rect area{0, 0, 40, 30};
  EXPECT_EQ(View_ScrollCopyZoomed(top, 0, &area, 0, 3), 0) << "unzoomed: the caller scrolls";
  root->zoom.perMille = 1500;
  EXPECT_EQ(View_ScrollCopyZoomed(top, 0, &area, 1, 3), 1);
  // Far edges: x 40 -> 60, moved by 1 to 61; y 30 -> 45, moved by 3 to 49.
  EXPECT_EQ(host.Lines("scroll"), (std::vector<std::string>{"scroll 0,0,60,45 1,0", "scroll 0,0,60,45 0,4"}));
  EXPECT_EQ(root->zoom.suspended, 0);
  host.log.clear();
  root->zoom.copyUnit = 2;
  EXPECT_EQ(View_ScrollCopyZoomed(top, 0, &area, 0, 3), 1);
  EXPECT_EQ(host.Count("scroll"), 0);
  EXPECT_EQ(host.Count("invalidate 0,0,40,30"), 1);
  EXPECT_EQ(View_ScrollCopyZoomed(top, 0, &area, -2, 4), 1);
  EXPECT_EQ(host.Count("scroll"), 2);
}

TEST_F(ZoomTest, OutlinesKeepTheirWidthWhenReduced) {
  const Rect in{10, 10, 20, 20};
  Rect out;
  root->zoom.perMille = 500;
  View_ZoomOutlineRect(root, top, &in, &out, 2);
  // Outer edge {8, 8, 24, 24} zooms to {4, 4, 12, 12}: the ring inside it stays 2 wide.
  EXPECT_TRUE(SameRect(out, Rect{6, 6, 8, 8})) << RectText(out);
  root->zoom.perMille = 2000;
  View_ZoomOutlineRect(root, top, &in, &out, 2);
  EXPECT_TRUE(SameRect(out, Rect{20, 20, 40, 40}));
  root->zoom.perMille = 1000;
  View_ZoomOutlineRect(root, top, &in, &out, 2);
  EXPECT_TRUE(SameRect(out, in));
}

// The browser's side of the zoomed outline and embedded sizes: a focus neighbourhood naming one item
// of an item store, and the sizes items are given.
struct ZoomBrowser {
  static ZoomBrowser* current;
  ControlBrowserOps ops{};
  FocusHostOps focus{};
  const ControlBrowserOps* before = nullptr;
  const FocusHostOps* focusBefore = nullptr;
  ItemFrameState state{};
  ItemStore store{};
  ItemHostOps itemOps{};
  FrameRecord* frame = nullptr;
  ArenaHandle focused = 0;
  uint32_t targetFlags = 0;  // the hit target the focused item's box gives
  std::vector<std::string> sizes;
  explicit ZoomBrowser(FrameRecord* shown) : frame(shown) {
    current = this;
    before = Ctl_GetBrowserOps();
    ops = *before;
    focusBefore = Nav_GetFocusHostOps();
    focus.windowOf = [](FrameRecord* f) { return FakeViewHost_Current()->Frame(f).window; };
    focus.getFocusNeighbours = [](WindowRecord*, FocusNeighbours* n, ArenaHandle, int32_t, int32_t) -> int32_t {
      *n = FocusNeighbours{};
      n->frame = current->frame;
      n->current = current->focused;
      return 1;
    };
    focus.itemStore = [](FrameRecord*) { return &current->store; };
    Nav_SetFocusHostOps(&focus);
    ops.itemTargetFlags = [](FrameRecord*, ArenaHandle) { return current->targetFlags; };
    ops.setItemSize = [](FrameRecord* f, intptr_t item, int32_t w, int32_t h) {
      current->sizes.push_back(std::to_string(f == current->frame) + " " + std::to_string(item) + " " +
                               std::to_string(w) + "x" + std::to_string(h));
    };
    Ctl_SetBrowserOps(&ops);
    Node_InitFrameState(&state);
    EXPECT_EQ(Node_InitStore(&store, &state, &itemOps, nullptr), 1);
  }
  ~ZoomBrowser() {
    Node_FreeStore(&store);
    Ctl_SetBrowserOps(before);
    Nav_SetFocusHostOps(focusBefore);
    current = nullptr;
  }
};
ZoomBrowser* ZoomBrowser::current = nullptr;

// Above 1000 an outline keeps its width around a focused image, form control or element that
// reports its own outline; around a plain element or link, or with nothing focused, it scales.
TEST_F(ZoomTest, FocusedItemsThatKeepTheirOutlineWidth) {
  ZoomBrowser browser(frame);
  host.Window(window).topFrame = frame;
  const Rect in{10, 10, 20, 20};
  const Rect scaled{20, 20, 40, 40}, kept{18, 18, 44, 44};  // kept: {8, 8, 24, 24} zoomed, less 2
  root->zoom.perMille = 2000;
  struct Case {
    int32_t kind;
    uint32_t flags;
    uint32_t target;
    Rect expected;
  };
  const Case cases[] = {{ITEM_KIND_BOX, 0, 0, scaled},
                        {ITEM_KIND_BOX, 0, 16, scaled},           // a link
                        {ITEM_KIND_BOX, 0, 48, kept},             // an image
                        {ITEM_KIND_BOX, 0, 48 | 128, scaled},     // more than an image
                        {ITEM_KIND_BOX, ITEM_OUTLINE_REPORTED, 0, kept},
                        {ITEM_KIND_FORM_A, 0, 0, kept},
                        {ITEM_KIND_FORM_B, 0, 0, kept}};
  for (const Case& c : cases) {
    browser.targetFlags = c.target;
    browser.focused = Node_NewItem(&browser.store, 0, 1, 0);
    ASSERT_NE(browser.focused, 0u);
    Node_Item(&browser.store, browser.focused)->kind = c.kind;
    Node_Item(&browser.store, browser.focused)->flags |= c.flags;
    Rect out;
    View_ZoomOutlineRect(root, top, &in, &out, 2);
    EXPECT_TRUE(SameRect(out, c.expected)) << c.kind << " " << c.flags << " " << c.target << ": " << RectText(out);
  }
  browser.focused = 0;
  browser.targetFlags = 48;
  Rect out;
  View_ZoomOutlineRect(root, top, &in, &out, 2);
  EXPECT_TRUE(SameRect(out, scaled)) << RectText(out);
}

// An embedded view's item takes the zoomed size while zoomed (with zoom suspended around the call),
// or unzoomed when the view is an overlay; the other two pairings and other views give none.
TEST_F(ZoomTest, EmbeddedViewsGiveTheirItemsTheirZoomedSize) {
  ZoomBrowser browser(frame);
  CtlHandle embedded = NewView(VIEW_KIND_EMBEDDED, frame, {4, 6, 30, 21}, top);
  ASSERT_NE(embedded, nullptr);
  View_SetEmbeddedItem(embedded, 77);
  root->zoom.perMille = 1500;
  EXPECT_EQ(View_SyncControlItemSize(root, top, embedded), 1);
  EXPECT_EQ(root->zoom.suspended, 0);
  View_SetOverlayFlag(embedded, 1);
  EXPECT_EQ(View_SyncControlItemSize(root, top, embedded), 0);
  root->zoom.perMille = 1000;
  EXPECT_EQ(View_SyncControlItemSize(root, top, embedded), 1);
  View_SetOverlayFlag(embedded, 0);
  EXPECT_EQ(View_SyncControlItemSize(root, top, embedded), 0);
  EXPECT_EQ(View_SyncControlItemSize(root, top, top), 0) << "not an embedded view";
  // {4, 6, 30, 21} at 1500: edges 6, 9, 51, 40.
  EXPECT_EQ(browser.sizes, (std::vector<std::string>{"1 77 45x31", "1 77 30x21"}));
}

// A table of the fake host's fonts: every pixel size is its own font.
struct SizedFonts {
  HostFontEntry entries[3];
  HostFontTable table{};
  SizedFonts() {
    const int32_t sizes[3][2] = {{1, 12}, {13, 20}, {21, 40}};
    for (int32_t i = 0; i < 3; ++i)
      entries[i] = HostFontEntry{.key = 0, .family = "Test", .minSize = sizes[i][0], .maxSize = sizes[i][1],
                                 .minWeight = -1, .maxWeight = 0, .styles = nullptr, .styleCount = 0,
                                 .variants = nullptr, .variantCount = 0, .hostFont = 100 + i, .widths = nullptr};
    table.defaults = entries;
    table.defaultCount = 3;
  }
};

TEST_F(ZoomTest, ZoomedFontsAreMadeOncePerFontAndDropped) {
  SizedFonts fonts;
  FontContext context{frame, &fonts.table, 0};
  FontRecord record{};
  record.hostFont = 100;
  record.metrics.cellHeight = 10;
  record.context = &context;
  View_PrepareZoomedFont(Handle(), frame, &record);
  EXPECT_EQ(root->zoom.fonts.count, 0) << "no zoomed copy at 1000";
  root->zoom.perMille = 1500;
  View_PrepareZoomedFont(Handle(), frame, &record);
  View_PrepareZoomedFont(Handle(), frame, &record);
  EXPECT_EQ(root->zoom.fonts.count, 1);
  ArenaHandle entry = 0;
  EXPECT_EQ(View_FindZoomedFont(root, 100, &entry), 101) << "15 pixels";
  EXPECT_NE(entry, 0u);
  EXPECT_EQ(View_FindZoomedFont(root, 102, &entry), 102);
  EXPECT_EQ(entry, 0u);
  View_SuspendZoom(root, 1);
  EXPECT_EQ(View_FindZoomedFont(root, 100, nullptr), 100);
  View_SuspendZoom(root, 0);
  View_DropZoomedFont(Handle(), frame, 100);
  EXPECT_EQ(root->zoom.fonts.count, 0);
  EXPECT_EQ(View_FindZoomedFont(root, 100, nullptr), 100);
  // A copy goes with its font even when the zoom is back at 1000 by then.
  View_PrepareZoomedFont(Handle(), frame, &record);
  root->zoom.perMille = 1000;
  View_DropZoomedFont(Handle(), frame, 100);
  EXPECT_EQ(root->zoom.fonts.count, 0);
  root->zoom.perMille = 1500;
  // A table without a ready font at the zoomed size asks the frame's host, which makes none here.
  fonts.entries[1].hostFont = 0;
  View_PrepareZoomedFont(Handle(), frame, &record);
  EXPECT_EQ(root->zoom.fonts.count, 0);
  fonts.entries[1].hostFont = 101;
  // An entry that cannot be kept leaves the font unzoomed and nothing allocated.
  for (int32_t n = 1; n <= 3; ++n) {
    Mem_SetDebugFailAt(n, 0);
    View_PrepareZoomedFont(Handle(), frame, &record);
    Mem_SetDebugFailAt(0, 0);
    if (root->zoom.fonts.count == 0) {
      EXPECT_EQ(View_FindZoomedFont(root, 100, nullptr), 100);
    }
    View_DropZoomedFont(Handle(), frame, 100);
  }
}

// A w x h ARGB bitmap of one colour per row, fully decoded unless told.
struct Picture {
  PixelFormatTable table;
  std::vector<uint32_t> pixels;
  Bitmap bitmap;
  Picture(int32_t w, int32_t h, const std::vector<uint32_t>& rows) : pixels(static_cast<size_t>(w * h)) {
    Pix_InitFormatTable(&table);
    Gfx_BitmapInit(&bitmap, &table);
    Gfx_BitmapSetFormat(&bitmap, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&bitmap, w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) pixels[static_cast<size_t>(y * w + x)] = rows[static_cast<size_t>(y)];
    bitmap.pixels.address = pixels.data();
    bitmap.flags = (bitmap.flags & ~BITMAP_STORE_MASK) | BITMAP_STORE_BORROWED;
    bitmap.decodedRows = h;
  }
};

constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

TEST_F(ZoomTest, ImagesDrawScaledAndOnlyTheirDecodedRows) {
  host.clip = Rect{0, 0, 100, 60};
  Picture picture(2, 2, {kRed, kBlue});
  root->zoom.perMille = 2000;
  const Rect rect{1, 1, 2, 2};
  EXPECT_EQ(View_DrawZoomedTile(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &rect, 0, 0), 1);
  EXPECT_EQ(host.Lines("image"), (std::vector<std::string>{"image 2,2,4,4 0,0"}));
  EXPECT_EQ(host.Pixel(2, 2), kRed);
  EXPECT_EQ(host.Pixel(5, 3), kRed);
  EXPECT_EQ(host.Pixel(5, 5), kBlue);
  EXPECT_EQ(host.Pixel(6, 6), kBlack);
  EXPECT_EQ(root->zoom.suspended, 0);
  // A source offset draws the rectangle's part of the image placed at the offset.
  host.log.clear();
  const Rect lower{10, 10, 2, 1};
  EXPECT_EQ(View_DrawZoomedTile(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &lower, 0, 1), 1);
  EXPECT_EQ(host.Lines("image"), (std::vector<std::string>{"image 20,20,4,2 0,0"}));
  EXPECT_EQ(host.Pixel(21, 20), kBlue);
  // Half decoded: only the first (scaled) rows.
  host.log.clear();
  picture.bitmap.decodedRows = 1;
  const Rect third{20, 1, 2, 2};
  EXPECT_EQ(View_DrawZoomedTile(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &third, 0, 0), 1);
  EXPECT_EQ(host.Pixel(41, 3), kRed);
  EXPECT_EQ(host.Pixel(41, 4), kBlack);
  // Outside the clip nothing is drawn; an empty target draws nothing and succeeds.
  host.log.clear();
  host.clip = Rect{0, 0, 10, 10};
  const Rect away{30, 20, 2, 2}, empty{3, 3, 0, 2};
  View_DrawZoomedTile(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &away, 0, 0);
  EXPECT_EQ(View_DrawZoomedTile(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &empty, 0, 0), 1);
  EXPECT_EQ(host.Count("image"), 0);
  // Without memory for the scaled bitmap the drawing fails.
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(View_DrawZoomedTile(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &rect, 0, 0), 0);
  Mem_SetDebugFailAt(0, 0);
}

TEST_F(ZoomTest, TiledImagesRepeatTheScaledTileFromItsZoomedOrigin) {
  host.clip = Rect{0, 0, 100, 60};
  Picture picture(2, 1, {kRed});
  const Rect rect{0, 0, 10, 4};
  EXPECT_EQ(View_DrawZoomedTiledImage(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &rect, 1, 0, 1, 1, 0, 0, nullptr), 0)
      << "unzoomed: the caller draws";
  root->zoom.perMille = 1500;
  EXPECT_EQ(View_DrawZoomedTiledImage(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &rect, 1, 0, 1, 1, 0, 0, nullptr), 1);
  // Tile {1, 0, 2, 1} zooms to {1, 0, 3, 1}, area to {0, 0, 15, 6}.
  EXPECT_EQ(host.Lines("tiles"), (std::vector<std::string>{"tiles 0,0,15,6 1,0,1,1"}));
  // With a part: tiles of the part's scaled region stepped by the zoomed tile, cut to the area.
  host.log.clear();
  const Rect part{0, 0, 2, 1};
  EXPECT_EQ(View_DrawZoomedTiledImage(frame, 0, &picture.bitmap, PIXFMT_ARGB8888, &rect, -1, 0, 1, 0, 0, 0, &part), 1);
  // The tile {-1, 0, 2, 1} zooms to {-1, 0, 2, 1}: the first one starts before the area and is cut.
  EXPECT_EQ(host.Lines("image").front(), "image 0,0,1,1 1,0");
  EXPECT_EQ(host.Count("image"), 8);
}

TEST_F(ZoomTest, SkinPartsAbsorbTheRoundingOfTheirSource) {
  struct Case {
    int32_t part;
    Rect p, d, adjusted;
  };
  const Case cases[] = {{SKIN_PART_TOP_LEFT, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 0, 3, 3}},
                        {SKIN_PART_BOTTOM, {4, 6, 2, 2}, {0, 0, 3, 3}, {5, 5, 1, 3}},
                        {SKIN_PART_BOTTOM_RIGHT, {6, 6, 2, 2}, {0, 0, 3, 3}, {5, 5, 3, 3}},
                        {SKIN_PART_RIGHT, {6, 2, 2, 4}, {0, 0, 3, 3}, {5, 3, 3, 3}},
                        {SKIN_PART_CENTRE, {2, 2, 4, 4}, {0, 0, 3, 3}, {3, 3, 3, 3}},
                        {SKIN_PART_TOP, {2, 0, 4, 2}, {0, 0, 1, 1}, {2, 0, 4, 2}}};
  for (const Case& c : cases) {
    Rect p = c.p;
    View_AdjustSkinPart(&p, &c.d, c.part);
    EXPECT_TRUE(SameRect(p, c.adjusted)) << c.part << " " << RectText(p);
  }
  host.clip = Rect{0, 0, 100, 60};
  Picture picture(4, 4, {kRed, kRed, kBlue, kBlue});
  root->zoom.perMille = 2000;
  const Rect dest{0, 0, 4, 2}, source{0, 0, 4, 2};
  EXPECT_EQ(View_DrawZoomedSkinPart(top, 0, &picture.bitmap, &dest, &source, 0, 0, SKIN_PART_TOP), 1);
  EXPECT_EQ(host.Pixel(7, 3), kRed);
  EXPECT_EQ(host.Pixel(7, 4), kBlack);
}

}  // namespace
