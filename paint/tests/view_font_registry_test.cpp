// The window's font registry: records registered once each, removed one entry at a time by
// frame and host font (two records may share a host font), nothing kept while disabled.
#include <gtest/gtest.h>

#include "graphics/font_record.h"
#include "paint/view/view_font_registry.h"

namespace {

struct Fonts {
  FontRecord records[3]{};
  FontRecordList list{records, 3, 3, 0, 0};
  Fonts() {
    records[0].hostFont = 11;
    records[1].hostFont = 12;
    records[2].hostFont = 11;  // the same host font as the first
  }
};

FrameRecord* FrameAt(uintptr_t word) { return reinterpret_cast<FrameRecord*>(word); }

TEST(ViewFontRegistry, EachRecordIsRegisteredOnceAndRemovedByFrameAndHostFont) {
  Fonts fonts;
  ViewFontRegistry registry{};
  FrameRecord* top = FrameAt(0x1000);
  FrameRecord* child = FrameAt(0x2000);
  // More records than the first block holds: the registry grows.
  for (int32_t round = 0; round < 10; ++round) {
    for (uint32_t handle = 1; handle <= 3; ++handle) EXPECT_EQ(View_AddFontToRegistry(&registry, top, &fonts.list, handle), 1);
  }
  EXPECT_EQ(View_AddFontToRegistry(&registry, child, &fonts.list, 2), 1);
  EXPECT_EQ(View_RegisteredFontCount(&registry, nullptr), 31);
  EXPECT_EQ(View_RegisteredFontCount(&registry, child), 1);
  // An unknown record is not registered.
  EXPECT_EQ(View_AddFontToRegistry(&registry, top, &fonts.list, 0), 0);
  EXPECT_EQ(View_AddFontToRegistry(&registry, top, &fonts.list, 4), 0);
  // One entry per removal, of that frame only.
  View_RemoveFontFromRegistry(&registry, top, 12);
  EXPECT_EQ(View_RegisteredFontCount(&registry, top), 29);
  View_RemoveFontFromRegistry(&registry, child, 11);
  EXPECT_EQ(View_RegisteredFontCount(&registry, child), 1);
  View_RemoveFontFromRegistry(&registry, child, 12);
  EXPECT_EQ(View_RegisteredFontCount(&registry, child), 0);
  for (int32_t i = 0; i < 20; ++i) View_RemoveFontFromRegistry(&registry, top, 11);
  EXPECT_EQ(View_RegisteredFontCount(&registry, top), 9);
  View_FreeFontRegistry(&registry);
  EXPECT_EQ(View_RegisteredFontCount(&registry, nullptr), 0);
  EXPECT_EQ(registry.entries, nullptr);
}

TEST(ViewFontRegistry, ADisabledRegistryKeepsNothing) {
  Fonts fonts;
  ViewFontRegistry registry{};
  registry.disabled = 1;
  EXPECT_EQ(View_AddFontToRegistry(&registry, FrameAt(0x1000), &fonts.list, 1), 0);
  EXPECT_EQ(View_RegisteredFontCount(&registry, nullptr), 0);
  View_RemoveFontFromRegistry(&registry, FrameAt(0x1000), 11);
  View_FreeFontRegistry(&registry);
  EXPECT_EQ(registry.disabled, 1);
}

}  // namespace
