// Canvas elements of a shown page: each gets a record in the item store's canvas list with a
// context of its attribute size (300 x 150 by default, also for a width of 0, which is no size),
// width and height changes size it anew and clear it, a paint of the view draws each canvas into its
// box and a drawing asks for a repaint, and the next document frees every record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/tests/page/frame_page_fixture.h"
#include "graphics/canvas_draw.h"
#include "graphics/canvas_element.h"
#include "graphics/canvas_state.h"
#include "markup/html/doc_edit.h"
#include "paint/view/view_record.h"
#include "style/html_doc_internal.h"

namespace {

class CanvasPageTest : public FramePageTest {
 protected:
  DocItemStore* Store() { return Top()->itemStore; }
  ArenaHandle RecordOf(const char* id) { return Hdoc_GetSlot(&Top()->docSet.current->tree, ById(id), 1); }
  CanvasContext* ContextOf(const char* id) { return Cnv_ElementContext(Store(), RecordOf(id)); }
  std::vector<ArenaHandle> Records() {
    std::vector<ArenaHandle> out;
    Tree* tree = &Store()->tree;
    const ArenaHandle list = Store()->lists[ITEM_LIST_CANVASES];
    for (ArenaHandle r = list ? Tree_GetNode(tree, list)->firstChild : 0; r; r = Tree_GetNode(tree, r)->nextSibling)
      out.push_back(r);
    return out;
  }
  int32_t Set(const char* id, const char* name, const char* value) {
    const NameText attribute = {name, static_cast<int32_t>(std::strlen(name))};
    InitiatorInfo initiator{};
    return Doc_SetAttribute(Top()->docSet.current, ById(id), nullptr, nullptr, &attribute, value,
                            static_cast<int32_t>(std::strlen(value)), &initiator);
  }
  std::vector<std::string> PaintedImages() {
    RecordingViewHost_Log().clear();
    View_Paint(&Top()->view, 1, nullptr);
    std::vector<std::string> out;
    for (const std::string& entry : RecordingViewHost_Log())
      if (entry.rfind("drawImage", 0) == 0) out.push_back(entry);
    return out;
  }
};

TEST_F(CanvasPageTest, CanvasElementsHaveRecordsSizedByTheirAttributes) {
  g_hostWidth = 320;  // room for every canvas
  g_hostHeight = 400;
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><canvas id=c></canvas>"
                   "<canvas id=d width=40 height=20 style=\"width:80px;height:40px\"></canvas>"
                   "<canvas id=z width=0></canvas></body>"));
  const std::vector<ArenaHandle> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], RecordOf("c"));
  CanvasContext* c = ContextOf("c");
  CanvasContext* d = ContextOf("d");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(c->bitmap.width, 300);
  EXPECT_EQ(c->bitmap.height, 150);
  EXPECT_EQ(d->bitmap.width, 40);
  EXPECT_EQ(d->bitmap.height, 20);
  EXPECT_EQ(c->frame, Top());
  // A width that is no size keeps the default.
  ASSERT_NE(ContextOf("z"), nullptr);
  EXPECT_EQ(ContextOf("z")->bitmap.width, 300);
  // The painter draws each canvas into its box through a copy in the 5-6-5 display's format with an
  // alpha plane: c at its own size, d scaled to 80 x 40.
  const std::vector<std::string> images = PaintedImages();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_TRUE(images[0].ends_with(" {0,0,300,150} 0 0")) << images[0];
  EXPECT_EQ(images[0].find(std::to_string(reinterpret_cast<intptr_t>(&c->bitmap))), std::string::npos);
  EXPECT_TRUE(images[1].ends_with(" {0,154,80,40} 0 0")) << images[1];
  EXPECT_EQ(images[1].find(std::to_string(reinterpret_cast<intptr_t>(&d->bitmap))), std::string::npos);
  // Drawing then asks for a repaint of the changed part of the box, scaled to the box.
  RecordingViewHost_Log().clear();
  Cnv_SetFillColor(d, 0xFFFF0000u);
  ASSERT_EQ(Cnv_FillRect(d, 10, 5, 10, 5), 0);
  int32_t repaints = 0;
  for (const std::string& entry : RecordingViewHost_Log()) repaints += entry.rfind("beginPaint", 0) == 0 ? 1 : 0;
  EXPECT_EQ(repaints, 1);
}

TEST_F(CanvasPageTest, AttributeChangesResizeAndClearAndTheNextDocumentFreesTheRecords) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><canvas id=c width=30 height=20></canvas></body>"));
  CanvasContext* c = ContextOf("c");
  ASSERT_NE(c, nullptr);
  Cnv_SetFillColor(c, 0xFFFF0000u);
  ASSERT_EQ(Cnv_FillRect(c, 0, 0, 30, 20), 0);
  ASSERT_EQ(Set("c", "width", "50"), 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(ContextOf("c"), c);
  EXPECT_EQ(c->bitmap.width, 50);
  EXPECT_EQ(c->bitmap.height, 20);
  // The same size again clears the pixels.
  ASSERT_EQ(Cnv_FillRect(c, 0, 0, 30, 20), 0);
  ASSERT_EQ(Set("c", "height", "20"), 0);
  ASSERT_TRUE(Settle());
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  const uint32_t* pixels = static_cast<const uint32_t*>(Gfx_BitmapLock(&c->bitmap, &plane, &palette));
  EXPECT_EQ(pixels[0], 0u);
  Gfx_BitmapUnlock(&c->bitmap);
  // Width 0 is no size: the default width comes back (the context is kept).
  ASSERT_EQ(Set("c", "width", "0"), 0);
  ASSERT_TRUE(Settle());
  ASSERT_NE(ContextOf("c"), nullptr);
  EXPECT_EQ(ContextOf("c")->bitmap.width, 300);
  // A new document: the old records go with the old store's lists.
  ASSERT_TRUE(Show("<!DOCTYPE html><body><p>no canvas</p></body>"));
  EXPECT_TRUE(Records().empty());
}

}  // namespace
