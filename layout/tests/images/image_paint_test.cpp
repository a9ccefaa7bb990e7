// Painting image items through the recording view host: scaled and tiled backgrounds, derived
// images and placeholders.
#include <cstdio>
#include <string>

#include "graphics/tests/recording_view_host.h"
#include "layout/image_paint.h"
#include "layout/render_items.h"
#include "layout/style_group.h"
#include "layout/tests/images/image_fixture.h"
#include "layout/tests/style_snippet.h"
#include "layout/text_groups.h"

namespace {

// Storage behind the pointers that kViewOps hands out. The address of g_flags also stands in for
// the frame record in SetUp, which works here because the describe callback ignores its record
// argument.
int32_t g_flags = 0, g_nesting = 0;
Rect g_clip = {0, 0, 240, 320}, g_client = {0, 0, 240, 320};
// Answers for whichever frame asks: the drawing calls go to the recording host, and the other
// pointers lead to the globals above, so they stay valid after the callback has returned.
const FrameViewOps kViewOps = {
    .describe = [](FrameRecord*, FrameViewFacts* out) -> int32_t {
      *out = {.ops = RecordingViewHost(), .hostView = 7, .hostFrame = 0, .windowContext = 0, .browser = 0,
              .flags = &g_flags, .paintNesting = &g_nesting, .clip = &g_clip, .client = &g_client,
              .parent = nullptr, .top = nullptr};
      return 1;
    },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

// Fixture for painting against a log instead of a screen. A test builds a decoded image, wraps it
// in a resource, attaches an item to that, paints, and then picks the recorded calls out by name
// with Lines(). Where a derived copy matters, the test reads it from the item itself. Tests that
// paint several cases reset the recording host in between, so that the counts of drawn lines
// belong to one case.
class ImagePaintTest : public ImageItemsTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so it can't overwrite the frame and the item store that are put
    // into ctx_ below.
    ImageItemsTest::SetUp();
    RecordingViewHost_Reset();
    // Each reset of the recording host in these tests is followed by this same assignment; a new
    // case that resets the log must set the clip again too.
    RecordingViewHost_Answers().clip = {0, 0, 240, 320};
    Gfx_SetFrameViewOps(&kViewOps);
    ctx_.frame = reinterpret_cast<FrameRecord*>(&g_flags);
    ctx_.items = Store();
  }
  void TearDown() override {
    // Icons a test puts into the settings belong to the fixture from then on: the test must not
    // free them itself. Unused entries are null and skipped.
    for (MemHandle& icon : fake_.settings.icons)
      if (icon != nullptr) Gfx_ImageFree(icon);
    // The view table is taken out again, so a later test doesn't paint through this fixture's
    // globals.
    Gfx_SetFrameViewOps(nullptr);
    ImageItemsTest::TearDown();
  }
  // A decoded one-frame image of w x h with `rows` rows decoded (all when -1).
  MemHandle Image(int32_t w, int32_t h, int32_t rows = -1) {
    MemHandle image = Gfx_ImageCreate(&formats_);
    EXPECT_EQ(Gfx_ImageAllocFirst(image, 2, w, h), 1);
    // The object is reached through its handle, and the pointer is used just between the lock and
    // the unlock.
    auto* o = static_cast<ImageObject*>(Mem_Lock(image));
    o->frame0.decodedRows = rows < 0 ? h : rows;
    // A partly decoded image goes without this flag: Image(10, 100, 50) has 50 of its 100 rows and
    // the flag clear, while Image(10, 100) has all 100 and the flag set.
    if (rows < 0) o->frame0.flags |= BITMAP_DERIVED;
    o->currentFrame = 0;
    Mem_Unlock(image);
    return image;
  }
  // A resource of the image as decoded at its natural size (or at decode size w x h when given).
  ArenaHandle Resource(MemHandle image, int32_t naturalW, int32_t naturalH) {
    // The serial gives a URL not used before in the test, so two resources made here don't share
    // one. AddItem advances the same counter, so the numbers in the URLs need not be consecutive.
    Atom url = Atom_InternCStr(("http://a/" + std::to_string(++serial_)).c_str());
    const ArenaHandle h = Rgeo_NewImageResource(Store(), url, nullptr, 0);
    Atom_Release(url);
    ImageResource* r = Res(h);
    // The image the resource was made with is freed before its handle is overwritten; otherwise
    // nothing would refer to it any more. The resource then holds the caller's image, and the
    // tests don't free that one themselves.
    Gfx_ImageFree(r->image);
    r->image = image;
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
    // The decode size is read from the image while the natural size comes from the caller, so the
    // two can differ. Image(14, 80) with a natural size of 7 x 40 gives a resource decoded at
    // twice its size, which needs scaling.
    r->decodeWidth = o->width;
    r->decodeHeight = o->height;
    Mem_Unlock(image);
    r->naturalWidth = naturalW;
    r->naturalHeight = naturalH;
    // The resource looks completely loaded without any load having run. Tests of failed or running
    // loads overwrite these fields afterwards.
    r->flags = IMGRES_SIZE_KNOWN | IMGRES_ALL_DECODED | IMGRES_FRAME_COMPLETE | IMGRES_DISPLAYED;
    r->state = IMGRES_FINISHED;
    return h;
  }
  ArenaHandle Background(ArenaHandle resource, ArenaHandle node = 0) { return AddItem(resource, IMGITEM_BACKGROUND, node); }
  // A new serial goes into the find-or-add call each time, so a second call for the same resource
  // and node doesn't repeat the arguments of the first and get its item back.
  ArenaHandle AddItem(ArenaHandle resource, int32_t type, ArenaHandle node) {
    // Content and background items are made by their own calls; the test's resource takes them.
    ArenaHandle h = Rgeo_FindOrAddItem(Store(), resource, node, ++serial_, 0);
    Itm(h)->type = type;
    return h;
  }
  // Fields not named here are zero. With units 0 the position is in pixels; with units 4 it is a
  // percentage in thousandths, so 50000 means 50%. Both axes share the unit.
  StyleGroup Deco(ArenaHandle item, int32_t repeat, int32_t x = 0, int32_t y = 0, int32_t units = 0) {
    StyleGroup g{};
    g.data[SGRP_BG_IMAGE] = static_cast<int32_t>(item);
    g.data[SGRP_BG_REPEAT] = repeat;
    g.data[SGRP_BG_POSITION_X] = x;
    g.data[SGRP_BG_POSITION_Y] = y;
    g.data[SGRP_BG_UNIT_X] = g.data[SGRP_BG_UNIT_Y] = units;
    return g;
  }
  // The space after the name is part of the prefix, so asking for "drawImage" doesn't also return
  // the "drawImageEx" lines. The result holds copies, which survive a later reset of the log.
  std::vector<std::string> Lines(const std::string& slot) {
    std::vector<std::string> out;
    for (const std::string& line : RecordingViewHost_Log())
      if (line.rfind(slot + " ", 0) == 0) out.push_back(line);
    return out;
  }
  static void Size(MemHandle image, int32_t* w, int32_t* h) {
    const ImageObject* o = static_cast<const ImageObject*>(Mem_Lock(image));
    *w = o->width;
    *h = o->height;
    Mem_Unlock(image);
  }
  // Counts resources and items together. Its address also serves as a non-null load pointer in the
  // half-decoded test.
  int32_t serial_ = 0;
};

// Tiles grow by whole copies along the repeated axes: a width of 8 becomes 32 with 4 copies and a
// width of 7 becomes 35 with 5, while a height of 40 is already enough. With BG_REPEAT_X the
// height stays at 8.
TEST_F(ImagePaintTest, SmallRepeatingBackgroundsAreWidenedIntoTiles) {
  const struct {
    int32_t w, h, repeat;
    int32_t tileW, tileH;  // 0: drawn as it is, without a tile
  } cases[] = {
      {8, 8, BG_REPEAT_X, 32, 8},
      {8, 8, BG_REPEAT, 32, 32},
      {7, 40, BG_REPEAT, 35, 40},
      {17, 17, BG_REPEAT, 0, 0},  // a 17-pixel tile is not widened
      {8, 8, 0, 0, 0},            // no repeat: drawn once
  };
  for (const auto& c : cases) {
    RecordingViewHost_Reset();
    RecordingViewHost_Answers().clip = {0, 0, 240, 320};
    // A new resource and item for each case, so a derived tile from the case before can't be
    // mistaken for this one's.
    const ArenaHandle item = Background(Resource(Image(c.w, c.h), c.w, c.h));
    const StyleGroup deco = Deco(item, c.repeat, 5, 6);
    const Rect box = {10, 20, 100, 50};
    Rgeo_PaintImageItem(Store(), 3, &box, &box, &deco);
    const auto drawn = Lines("drawImageEx");
    ASSERT_EQ(drawn.size(), 1u) << c.w << " " << c.repeat;
    // The log line ends its geometry with one repeat flag per axis, after the origin: BG_REPEAT
    // gives 1 1, BG_REPEAT_X gives 1 0 and no repeat gives 0 0.
    const int32_t rx = c.repeat == BG_REPEAT || c.repeat == BG_REPEAT_X, ry = c.repeat == BG_REPEAT || c.repeat == BG_REPEAT_Y;
    // The origin (5, 6) is relative to the filled box.
    EXPECT_NE(drawn[0].find("{10,20,100,50} 5 6 " + std::to_string(rx) + " " + std::to_string(ry)), std::string::npos) << drawn[0];
    MemHandle derived = Itm(item)->derived;
    // A width of 0 in the table means that the item must still be without a derived image, so
    // there is no size to compare.
    if (c.tileW == 0) {
      EXPECT_EQ(derived, nullptr) << c.w;
      continue;
    }
    ASSERT_NE(derived, nullptr) << c.w;
    int32_t w = 0, h = 0;
    Size(derived, &w, &h);
    EXPECT_EQ(w, c.tileW) << c.w << " " << c.repeat;
    EXPECT_EQ(h, c.tileH) << c.w << " " << c.repeat;
  }
}

// Sizes are judged after scaling. An image of 14 x 80 is first brought to 7 x 40, then widened to
// 35 x 40. At 7 x 20 the height doubles to 40 as well, although 20 x 20 stays as scaled: in these
// cases one narrow side is enough for both sides to be widened.
TEST_F(ImagePaintTest, DerivedBackgroundsAreScaledThenTiled) {
  // Decoded at twice the natural size, so the natural size needs a scaled copy.
  const struct {
    int32_t naturalW, naturalH, tileW, tileH;
  } cases[] = {{7, 40, 35, 40}, {7, 20, 35, 40}, {20, 20, 20, 20}};
  for (const auto& c : cases) {
    const ArenaHandle item = Background(Resource(Image(2 * c.naturalW, 2 * c.naturalH), c.naturalW, c.naturalH));
    BackgroundParams bg{};
    bg.item = item;
    bg.repeat = BG_REPEAT;
    Rgeo_PrepareScaledImage(Store(), item, &bg, 0);
    ASSERT_NE(Itm(item)->derived, nullptr);
    int32_t w = 0, h = 0;
    Size(Itm(item)->derived, &w, &h);
    EXPECT_EQ(w, c.tileW) << c.naturalW << "x" << c.naturalH;
    EXPECT_EQ(h, c.tileH) << c.naturalW << "x" << c.naturalH;
  }
  // At the decode size with a final frame nothing is made.
  const ArenaHandle same = Background(Resource(Image(7, 40), 7, 40));
  BackgroundParams bg{};
  bg.repeat = BG_REPEAT;
  Rgeo_PrepareScaledImage(Store(), same, &bg, 0);
  EXPECT_EQ(Itm(same)->derived, nullptr);
}

// The tiling call takes the origin relative to the rectangle it fills, wherever the box lies.
TEST_F(ImagePaintTest, TileOriginsAreRelativeToTheFilledRectangle) {
  const ArenaHandle item = Background(Resource(Image(50, 50), 50, 50));
  // At 50% the free width is halved: (200 - 50) / 2 = 75, the same for a box at 0 and at 21.
  // Without repeat the inner box is filled and the origin stays 5. With repeat the outer rectangle
  // is filled, so the inset of 1 is added on both axes: 5 becomes 6 and 0 becomes 1.
  const struct {
    int32_t repeat, x, units;
    Rect paint, box;
    const char* drawn;
  } cases[] = {
      {0, 50000, 4, {0, 0, 200, 100}, {0, 0, 200, 100}, "{0,0,200,100} 75 0 0 0"},      // 50%
      {0, 50000, 4, {21, 11, 200, 100}, {21, 11, 200, 100}, "{21,11,200,100} 75 0 0 0"},
      {0, 5, 0, {20, 80, 60, 60}, {21, 81, 58, 58}, "{21,81,58,58} 5 0 0 0"},           // inside a border
      {BG_REPEAT, 5, 0, {20, 80, 60, 60}, {21, 81, 58, 58}, "{20,80,60,60} 6 1 1 1"},   // tiles from the border edge
  };
  for (const auto& c : cases) {
    RecordingViewHost_Reset();
    RecordingViewHost_Answers().clip = {0, 0, 240, 320};
    const StyleGroup deco = Deco(item, c.repeat, c.x, 0, c.units);
    Rgeo_PaintImageItem(Store(), 3, &c.paint, &c.box, &deco);
    const auto drawn = Lines("drawImageEx");
    ASSERT_EQ(drawn.size(), 1u) << c.drawn;
    EXPECT_NE(drawn[0].find(c.drawn), std::string::npos) << drawn[0];
  }
}

TEST_F(ImagePaintTest, PlaceholdersOfBrokenImages) {
  fake_.settings.icons[1] = Image(16, 16);
  fake_.facts.minPlaceholder = 16;
  const ArenaHandle resource = Resource(Image(1, 1), 1, 1);
  // Replaces the whole flag word, so the size and decode flags that Resource() set are gone as
  // well.
  Res(resource)->flags = IMGRES_FAILED;
  // The minimum of 16 counts against boxes that want an icon: 10 with the icon flag draws nothing,
  // not even a frame, yet 3 without it is framed. With a border b of 1 the frame needs 2 + 1 = 3
  // pixels, so 2 is too small.
  const struct {
    int32_t size, boxFlags;
    bool frame, icon;
  } cases[] = {
      {10, IMGBOX_ICON, false, false},  // smaller than the minimum: nothing
      {40, IMGBOX_ICON, true, true},    // the broken icon and the frame
      {3, 0, true, false},              // 2b + 1 is enough for the frame alone
      {2, 0, false, false},
  };
  for (const auto& c : cases) {
    RecordingViewHost_Reset();
    RecordingViewHost_Answers().clip = {0, 0, 240, 320};
    ArenaHandle box = 0;
    const ArenaHandle node = ImageElement(0, 0, c.size, c.size, &box);
    const ArenaHandle item = AddItem(resource, IMGITEM_CONTENT, node);
    Box_As<ReplacedBox>(&ctx_, box)->placeholder = c.boxFlags;
    // The position is passed in rather than taken from the element, which lies at 0, 0. The icon
    // goes inside the border of 1, so it is expected at 31, 41.
    Rgeo_DrawPlaceholder(Store(), 3, item, 30, 40);
    const auto borders = Lines("drawBorder");
    EXPECT_EQ(borders.size(), c.frame ? 1u : 0u) << c.size;
    if (c.frame) {
      EXPECT_NE(borders[0].find("{30,40," + std::to_string(c.size) + "," + std::to_string(c.size) + "} 135"),
                std::string::npos) << borders[0];
    }
    const auto images = Lines("drawImage");
    EXPECT_EQ(images.size(), c.icon ? 1u : 0u) << c.size;
    if (c.icon) {
      EXPECT_NE(images[0].find("{31,41,16,16}"), std::string::npos) << images[0];
    }
  }
}

// The alternative text takes the element's colour as the contrast rule turns it against the
// element's background, and the direction flags of the element's direction and unicode-bidi.
TEST_F(ImagePaintTest, AlternativeTextInTheElementsColourAndDirection) {
  StyleSnippet snippet;
  // The snippet is local to this test while ctx_ belongs to the fixture, which is why the pointer
  // is cleared on the last line, before the snippet goes away.
  ctx_.styles = snippet.Store();
  const ArenaHandle resource = Resource(Image(1, 1), 1, 1);
  Res(resource)->flags = IMGRES_FAILED;
  // The flags add up from the style: 1 for right to left, 2 for embed and 4 for an override, so
  // rtl with bidi-override gives 1 + 4 = 5.
  const struct {
    const char* style;
    uint32_t colour;      // the element's (0: its groups hold none)
    uint32_t background;  // its effective background (0: no decoration group)
    uint32_t contrast;    // the rule's answer (0: the colour kept)
    uint32_t drawn;
    int32_t flags;
  } cases[] = {
      {"", 0xFF112233u, 0, 0, 0xFF112233u, 0},
      {"", 0, 0, 0, 0xFF000000u, 0},  // no colour yet: black
      {"direction: rtl", 0xFF112233u, 0, 0, 0xFF112233u, 1},
      {"unicode-bidi: embed", 0xFF112233u, 0, 0, 0xFF112233u, 2},
      {"direction: rtl; unicode-bidi: bidi-override", 0xFF112233u, 0, 0, 0xFF112233u, 5},
      {"", 0xFF101010u, 0xFF000010u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},  // dark on dark: turned
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    RecordingViewHost_Reset();
    RecordingViewHost_Answers().clip = {0, 0, 240, 320};
    // Emptied for each case, so that the single question checked below comes from this case's
    // drawing.
    fake_.contrastAsked.clear();
    fake_.contrastAnswer = c.contrast;
    ASSERT_EQ(snippet.Build(c.style), "");
    ArenaHandle box = 0;
    const ArenaHandle node = ImageElement(0, 0, 60, 30, &box);
    Box_As<ElementNodeBox>(&ctx_, node)->computed = *snippet.Slot();
    const ArenaHandle flow = Box_As<ReplacedBox>(&ctx_, box)->flow;
    Box_SetField(&ctx_, flow, FLOW_FIELD_COLOR, static_cast<int32_t>(c.colour));
    if (c.background != 0) {
      StyleGroup deco;
      // The background is changed in a copy, which is then interned as a group of its own, so the
      // group behind handle 0 keeps its values.
      Bfmt_CopyStyleGroup(&ctx_, 0, &deco, STYLE_GROUP_INLINE_DECO);
      deco.data[SGRP_EFFECTIVE_BACKGROUND] = static_cast<int32_t>(c.background);
      ArenaHandle slot = 0;
      Bfmt_InternStyleGroup(&ctx_, &slot, &deco);
      ASSERT_NE(slot, 0u);
      Box_As<FlowBox>(&ctx_, flow)->inlineDecoGroup = slot;
    }
    const ArenaHandle item = AddItem(resource, IMGITEM_CONTENT, node);
    ASSERT_EQ(Rgeo_SetItemAltText(Store(), item, "Map", 3), 1);
    Box_As<ReplacedBox>(&ctx_, box)->placeholder = IMGBOX_TEXT;
    Rgeo_DrawPlaceholder(Store(), 3, item, 30, 40);
    const auto texts = Lines("drawText");
    ASSERT_EQ(texts.size(), 1u);
    char tail[48];
    // The leading space anchors the colour at the start of its field, and the flags follow it
    // directly, so both are checked with one search.
    std::snprintf(tail, sizeof tail, " 0x%x %d", c.drawn, c.flags);
    EXPECT_NE(texts[0].find(tail), std::string::npos) << texts[0] << " / " << tail;
    ASSERT_EQ(fake_.contrastAsked.size(), 1u);
    // The contrast rule is asked in every case, even when it keeps the colour. Without a
    // decoration group the question is put against opaque white.
    EXPECT_EQ(fake_.contrastAsked[0].second, c.background != 0 ? c.background : 0xFFFFFFFFu);
    Box_As<ElementNodeBox>(&ctx_, node)->computed = 0;
  }
  ctx_.styles = nullptr;
}

// Of 100 rows 50 are decoded, and the box has the image's size, so rows map one to one. The image
// covers y 30 to 80; the placeholder is clipped to the remaining 100 - 50 = 50 rows from 30 + 50 =
// 80.
TEST_F(ImagePaintTest, AHalfDecodedImageDrawsItsRowsAndThePlaceholderBelow) {
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(0, 0, 10, 100, &box);
  const ArenaHandle resource = Resource(Image(10, 100, 50), 10, 100);
  Res(resource)->flags &= ~IMGRES_ALL_DECODED;
  Res(resource)->state = IMGRES_DECODING;
  Res(resource)->load = reinterpret_cast<LoadHandle*>(&serial_);  // a load, still running
  const ArenaHandle item = AddItem(resource, IMGITEM_CONTENT, node);
  Rgeo_PaintContentItem(Store(), 3, item, 20, 30);
  const auto images = Lines("drawImage");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].find("{20,30,10,50} 0 0"), std::string::npos) << images[0];
  const auto clips = Lines("setClip");
  ASSERT_GE(clips.size(), 1u);
  EXPECT_NE(clips[0].find("{20,80,10,50}"), std::string::npos) << clips[0];
  EXPECT_EQ(Lines("drawBorder").size(), 1u);
  // The pointer is the address of an int, not a real load, so it is removed before the fixture is
  // torn down.
  Res(resource)->load = nullptr;
  EXPECT_EQ(fake_.busy, 0);
}

TEST_F(ImagePaintTest, LargeScaledCopiesAreMadeInBands) {
  fake_.settings.scaledPixelLimit = 200;
  ArenaHandle box = 0;
  const ArenaHandle node = ImageElement(0, 0, 20, 40, &box);
  const ArenaHandle resource = Resource(Image(10, 20), 10, 20);
  const ArenaHandle item = AddItem(resource, IMGITEM_CONTENT, node);
  Box_As<ReplacedBox>(&ctx_, box)->contentWidth = 20;
  Box_As<ReplacedBox>(&ctx_, box)->contentHeight = 40;
  const Rect rect = {0, 0, 20, 40};
  fake_.settings.scaledPixelLimit = 800;  // the whole 20 x 40 copy is 800 pixels: one piece
  EXPECT_EQ(Rgeo_DrawItemContent(Store(), 3, item, &rect), 0);
  EXPECT_EQ(Lines("drawImage").size(), 1u);
  RecordingViewHost_Reset();
  RecordingViewHost_Answers().clip = {0, 0, 240, 320};
  fake_.settings.scaledPixelLimit = 200;  // 10 rows of 20 at a time
  EXPECT_EQ(Rgeo_DrawItemContent(Store(), 3, item, &rect), 0);
  const auto bands = Lines("drawImage");
  // The limit of 200 pixels allows 200 / 20 = 10 rows at a time, so 40 rows take 4 bands and the
  // second one starts at y 10.
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_NE(bands[1].find("{0,10,20,10}"), std::string::npos) << bands[1];
}

}  // namespace

namespace {

// A derived image or tile that cannot be made marks the item and leaks nothing.
TEST_F(ImagePaintTest, EachAllocationOfTilingFailedInTurn) {
  bool made = false;
  for (int32_t n = 1; n < 100 && !made; ++n) {
    const ArenaHandle item = Background(Resource(Image(14, 80), 7, 40));
    BackgroundParams bg{};
    bg.item = item;
    bg.repeat = BG_REPEAT;
    int32_t freeBefore = 0, largest = 0;
    // Measured after the item and its image exist, so the comparison covers just what the prepare
    // call allocates.
    Mem_GetFreeStats(&freeBefore, &largest);
    Mem_SetDebugFailAt(n, 0);
    Rgeo_PrepareScaledImage(Store(), item, &bg, 0);
    const bool reached = Mem_GetDebugAllocCalls() >= n;
    Mem_SetDebugFailAt(0, 0);
    if (Itm(item)->derived != nullptr) {
      EXPECT_EQ(Itm(item)->flags & IMGITEM_SCALE_FAILED, 0u);
      // A derived image alone doesn't end the loop: the pass must also have finished without
      // reaching the allocation that was set to fail.
      made = !reached;
      // The copy is freed before the free memory is compared, and the handle is cleared so that
      // the item doesn't keep a freed image.
      Gfx_ImageFree(Itm(item)->derived);
      Itm(item)->derived = nullptr;
    } else {
      EXPECT_NE(Itm(item)->flags & IMGITEM_SCALE_FAILED, 0u) << n;
      // A failed item is not tried again until it is reset.
      Rgeo_PrepareScaledImage(Store(), item, &bg, 0);
      EXPECT_EQ(Itm(item)->derived, nullptr);
    }
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore) << n;
  }
  EXPECT_TRUE(made);
}

}  // namespace

// A background whose image arrives after its box was first painted: painting marks the image
// shown, so the finished decode repaints the box and the next paint tiles it.
TEST_F(ImagePaintTest, ABackgroundPaintedBeforeItsImageIsRepaintedOnceDecoded) {
  ASSERT_EQ(Box_AddRootElementNode(&ctx_, 0), 1);
  const ArenaHandle block = Box_NewBlock(&ctx_, 0, 0);
  Tree_InsertBefore(&ctx_.boxes, ctx_.boxes.root, 0, block);
  Box_BindElementSimple(&ctx_, ctx_.rootElement, FMT_ROOT, block);
  const uint32_t reference = 78;
  Atom url = Atom_InternIndex(reference);  // the fake's style URL of the reference
  Serve("78", "tile8.png");
  ArenaHandle item = 0;
  ASSERT_EQ(Rgeo_GetBackgroundItem(Store(), reference, ctx_.rootElement, 0, &item), 0);
  const StyleGroup deco = Deco(item, 0);
  const Rect client = {0, 0, 240, 320};
  // The image isn't decoded yet, so this paint draws nothing. It still matters: it leaves the
  // displayed mark that the repaint after the decode depends on.
  Rgeo_PaintImageItem(Store(), 3, &client, &client, &deco);
  EXPECT_TRUE(Lines("drawImageEx").empty());
  Pump();
  const ImageResource* r = Res(Rgeo_ItemResource(Store(), item));
  EXPECT_NE(r->flags & IMGRES_DISPLAYED, 0u);
  ASSERT_FALSE(fake_.repaints.empty());
  // The item belongs to the root element, so the repaint covers the whole client area of 240 x
  // 320, not the 8-pixel image.
  EXPECT_EQ(fake_.repaints.back().width, 240);
  EXPECT_EQ(fake_.repaints.back().height, 320);
  Rgeo_PaintImageItem(Store(), 3, &client, &client, &deco);
  const auto drawn = Lines("drawImageEx");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NE(drawn[0].find("{0,0,240,320} 0 0 0 0"), std::string::npos) << drawn[0];
  Rgeo_ReleaseItem(Store(), item);
  Atom_Release(url);
}
