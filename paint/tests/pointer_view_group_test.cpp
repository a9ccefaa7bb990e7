// The pointer control (shapes painted from their skins, hotspots) and the view group (its value
// word and member list), over the fake view host.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/pixel_format.h"
#include "paint/controls/control_classes.h"
#include "paint/controls/pointer.h"
#include "paint/controls/skin.h"
#include "paint/controls/skin_repository.h"
#include "paint/controls/view_group.h"
#include "paint/tests/control_fixture.h"

namespace {

constexpr uint32_t kSkinColour = 0xFF00C000u;

class PointerTest : public ControlTest {
 protected:
  PointerTest() : ControlTest(100, 60) {}
  void SetUp() override {
    ControlTest::SetUp();
    Pix_InitFormatTable(&table);
    Gfx_BitmapInit(&image, &table);
    Gfx_BitmapSetFormat(&image, PIXFMT_ARGB8888);
    Gfx_BitmapSetSize(&image, 20, 20);
    ASSERT_TRUE(Gfx_BitmapAllocate(&image));
    image.decodedRows = 20;
    const Rect whole{0, 0, 20, 20};
    Gfx_BitmapFillRect(&image, &whole, kSkinColour);
    pointer = View_GetPointerControl(root);
  }
  void TearDown() override {
    Gfx_BitmapRelease(&image);
    ControlTest::TearDown();
  }
  // A plain skin of the image for the shape, with a hotspot when given.
  void AddSkin(int32_t shape, const int32_t* hotspot) {
    SkinImage* skin = Skin_New(SKIN_PLAIN, &image, nullptr, 0);
    ASSERT_NE(skin, nullptr);
    if (hotspot != nullptr) {
      skin->hotspot = static_cast<int32_t*>(Mem_Alloc(2 * sizeof(int32_t)));
      skin->hotspot[0] = hotspot[0];
      skin->hotspot[1] = hotspot[1];
      skin->releaseHotspot = [](int32_t* h) { Mem_Free(h); };
    }
    ASSERT_EQ(SkinRepo_Add(registry->skins, POINTER_SKIN_GROUP, 0, shape, 0, 100, skin, 20), 1);
  }
  void Paint() {
    host.clip = Rect{0, 0, 100, 60};
    Pointer_Paint(pointer, 1, top);
  }
  PixelFormatTable table;
  Bitmap image;
  CtlHandle pointer = nullptr;
};

TEST_F(PointerTest, ShapesPaintTheirSkinAndNoneNeverPaints) {
  Rect rect;
  Ctl_GetRect(pointer, &rect);
  EXPECT_TRUE(SameRect(rect, Rect{0, 0, 20, 20}));
  EXPECT_EQ(Ctl_GetDataWord0(pointer), 0);
  int32_t x = 7, y = 7;
  EXPECT_EQ(Pointer_GetHotspot(pointer, &x, &y), 0);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  Paint();
  EXPECT_EQ(host.Pixel(5, 5), 0xFF000000u) << "no skin: nothing drawn";

  const int32_t spot[2] = {3, 4};
  AddSkin(2, spot);
  AddSkin(POINTER_SHAPE_NONE, spot);
  Ctl_SetDataWord0(pointer, POINTER_SHAPE_NONE);
  Paint();
  EXPECT_EQ(host.Pixel(5, 5), 0xFF000000u) << "shape 16 paints nothing even with a skin";
  Ctl_SetDataWord0(pointer, 2);
  EXPECT_EQ(Pointer_GetHotspot(pointer, &x, &y), 1);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  Paint();
  EXPECT_EQ(host.Pixel(5, 5), kSkinColour);
}

TEST_F(PointerTest, TheRootTakesTheHotspotOfAShapeThatHasOne) {
  const int32_t spot[2] = {3, 4};
  AddSkin(2, spot);
  AddSkin(5, nullptr);
  View_SetPointerShape(root, 2);
  EXPECT_EQ(root->hotspotX, 3);
  EXPECT_EQ(root->hotspotY, 4);
  View_SetPointerShape(root, 5);
  EXPECT_EQ(root->hotspotX, 3) << "a shape without a hotspot leaves the root's";
  View_MovePointer(root, 40, 30);
  Rect rect;
  Ctl_GetRect(pointer, &rect);
  EXPECT_TRUE(SameRect(rect, Rect{37, 26, 20, 20}));
}

TEST_F(PointerTest, ViewGroupsKeepTheirMembersInOrder) {
  CtlHandle group = Ctl_New(root, CTL_CLASS_VIEW_GROUP);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Ctl_GetDataWord0(group), 0);
  Ctl_SetDataWord0(group, 77);
  EXPECT_EQ(Ctl_GetDataWord0(group), 77);
  std::vector<CtlHandle> members;
  for (int32_t i = 0; i < 600; ++i) {  // more than one page of members
    CtlHandle member = i < 3 ? NewView(VIEW_KIND_INNER, nullptr, {i, 0, 1, 1}) : views[static_cast<size_t>(i % 3)];
    members.push_back(member);
    ASSERT_EQ(ViewGroup_AddMember(group, member), 1);
  }
  ASSERT_EQ(ViewGroup_GetMemberCount(group), 600);
  for (int32_t i = 0; i < 600; ++i) ASSERT_EQ(ViewGroup_GetMember(group, i), members[static_cast<size_t>(i)]);
  EXPECT_EQ(ViewGroup_GetMember(group, 600), nullptr);
  Ctl_Release(group);
  // A group whose member list cannot be made is not made, and leaves nothing behind.
  for (int32_t n = 1; n <= 4; ++n) {
    Mem_SetDebugFailAt(n, 0);
    CtlHandle made = Ctl_New(root, CTL_CLASS_VIEW_GROUP);
    Mem_SetDebugFailAt(0, 0);
    if (made != nullptr) {
      ViewGroup_AddMember(made, top);
      Ctl_Release(made);
    }
  }
}

// A released member leaves the list at once (every entry of it, the rest in order); a group that
// goes first leaves its members free to join another; only content views join, one group each.
TEST_F(PointerTest, ReleasedMembersLeaveTheirGroup) {
  CtlHandle group = Ctl_New(root, CTL_CLASS_VIEW_GROUP);
  CtlHandle other = Ctl_New(root, CTL_CLASS_VIEW_GROUP);
  ASSERT_NE(group, nullptr);
  ASSERT_NE(other, nullptr);
  CtlHandle a = NewView(VIEW_KIND_INNER, nullptr, {0, 0, 1, 1});
  CtlHandle b = Ctl_New(root, CTL_CLASS_CONTENT_VIEW);
  CtlHandle c = NewView(VIEW_KIND_INNER, nullptr, {2, 0, 1, 1});
  ASSERT_NE(b, nullptr);
  for (CtlHandle member : {a, b, c, b}) ASSERT_EQ(ViewGroup_AddMember(group, member), 1);
  EXPECT_EQ(ViewGroup_AddMember(other, a), 0) << "listed by another group";
  EXPECT_EQ(ViewGroup_AddMember(other, pointer), 0) << "not a content view";
  EXPECT_EQ(ViewGroup_GetMemberCount(other), 0);
  Ctl_Release(b);
  ASSERT_EQ(ViewGroup_GetMemberCount(group), 2);
  EXPECT_EQ(ViewGroup_GetMember(group, 0), a);
  EXPECT_EQ(ViewGroup_GetMember(group, 1), c);
  Ctl_Release(group);
  // No longer listed, a joins the other group, and leaves it when released (by the fixture).
  EXPECT_EQ(ViewGroup_AddMember(other, a), 1);
  EXPECT_EQ(ViewGroup_GetMember(other, 0), a);
  views.erase(std::find(views.begin(), views.end(), a));  // released here, before its group
  Ctl_Release(a);
  EXPECT_EQ(ViewGroup_GetMemberCount(other), 0);
  Ctl_Release(other);
}

// The value word holds a pointer whole: the frame container keeps its view there.
TEST_F(PointerTest, AViewGroupsValueHoldsAPointerWhole) {
  CtlHandle group = Ctl_New(root, CTL_CLASS_VIEW_GROUP);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(ViewGroup_GetValue(group), 0);
  const intptr_t above4GiB = static_cast<intptr_t>((int64_t{0x7F12} << 32) | 0x3456789A);
  ViewGroup_SetValue(group, above4GiB);
  EXPECT_EQ(ViewGroup_GetValue(group), above4GiB);
  ViewGroup_SetValue(group, reinterpret_cast<intptr_t>(top));
  EXPECT_EQ(reinterpret_cast<CtlHandle>(ViewGroup_GetValue(group)), top);
  Ctl_Release(group);
}

}  // namespace
