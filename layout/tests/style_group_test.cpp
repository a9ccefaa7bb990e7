// Style groups: default records, sharing by value with reference counts, and the copy-modify-intern
// protocol, over a heap that moves every unlocked block at each allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "layout/layout_context.h"
#include "layout/style_group.h"
#include "style/style_vocab.h"

namespace {

// Each test drives one layout context through slots, handles in which 0 stands for the kind's
// default. Set and InternDefault both copy a record to the stack and intern that copy, and the
// tests then check the handle left in the slot, the record's count of holders and the table's
// total. SetUp must build the configuration before the context that points to it. TearDown frees
// the layout before it checks the heap, so a test may end with slots still holding records.
class style_group : public ::testing::Test {
 protected:
  void SetUp() override {
    Box_InitLayoutConfig(&config_);
    Box_InitLayoutContext(&ctx_, &config_, nullptr);
    ASSERT_EQ(Box_InitLayout(&ctx_), 1);
  }
  void TearDown() override {
    Box_FreeLayout(&ctx_);
    const char* reason = nullptr;
    EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
  }
  // Interns the kind's default with one data field changed into the slot.
  void Set(ArenaHandle* slot, int32_t kind, int32_t field, int32_t value) {
    // The change is made on a stack copy, so other holders of the same record don't see it and no
    // pointer into the moving heap is kept across the intern.
    StyleGroup copy;
    // A slot that already holds a record is copied as it stands, so fields changed by an earlier
    // Set survive. Only an empty slot starts from the default.
    Bfmt_CopyStyleGroup(&ctx_, *slot, &copy, kind);
    copy.data[field] = value;
    Bfmt_InternStyleGroup(&ctx_, slot, &copy);
  }
  void InternDefault(ArenaHandle* slot, int32_t kind) {
    StyleGroup copy;
    // Passing 0 instead of the slot's handle gives the untouched default whatever the slot holds,
    // which makes this the tests' way of letting a record go.
    Bfmt_CopyStyleGroup(&ctx_, 0, &copy, kind);
    Bfmt_InternStyleGroup(&ctx_, slot, &copy);
  }
  const StyleGroup* Record(ArenaHandle handle) {
    // The pointer is fetched anew for each check, because a later allocation may move the block
    // behind the handle.
    return static_cast<const StyleGroup*>(Arena_HeapPayload(&ctx_.styleArena, handle));
  }
  int32_t Refs(ArenaHandle handle) { return Record(handle)->refs; }

  LayoutConfig config_{};
  LayoutContext ctx_{};
};

TEST_F(style_group, DefaultRecordsByKind) {
  struct Case {
    int32_t kind, fields, field, value;
  };
  // Opaque black, cast because the data fields are signed 32-bit values.
  const int32_t black = static_cast<int32_t>(0xFF000000u);
  // Field numbers have meaning only within their kind. The entries with + 3 check the last of four
  // consecutive side fields.
  const Case cases[] = {
      {STYLE_GROUP_BOX, 19, SGRP_CLEAR, CSS_KW_NONE},
      {STYLE_GROUP_BOX, 19, SGRP_TEXT_ALIGN, CSS_KW_LEFT},
      {STYLE_GROUP_BOX, 19, SGRP_HEIGHT, -1},
      {STYLE_GROUP_BOX, 19, SGRP_PERCENT_HEIGHT, -1},
      {STYLE_GROUP_BOX, 19, SGRP_MAX_WIDTH, INT32_MAX},
      {STYLE_GROUP_BOX, 19, SGRP_MAX_HEIGHT, INT32_MAX},
      {STYLE_GROUP_BOX, 19, SGRP_RELATIVE_Y, 0},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_BG_ATTACHMENT, CSS_KW_SCROLL},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_BG_UNIT_Y, 4},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_BG_REPEAT, CSS_KW_REPEAT},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_BORDER_COLOR_TOP + 3, black},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_BORDER_STYLE_TOP + 3, CSS_KW_NONE},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_VISIBILITY, CSS_KW_VISIBLE},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_OUTLINE_COLOR, black},
      {STYLE_GROUP_BLOCK_DECO, 25, SGRP_OUTLINE_STYLE, CSS_KW_NONE},
      {STYLE_GROUP_TEXT, 30, SGRP_VERTICAL_ALIGN, CSS_KW_BASELINE},
      {STYLE_GROUP_TEXT, 30, SGRP_WHITE_SPACE, CSS_KW_NORMAL},
      {STYLE_GROUP_TEXT, 30, SGRP_REPLACED_WIDTH, -1},
      {STYLE_GROUP_TEXT, 30, SGRP_REPLACED_HEIGHT, -1},
      {STYLE_GROUP_TEXT, 30, SGRP_DIRECTION, CSS_KW_LTR},
      {STYLE_GROUP_TEXT, 30, SGRP_UNICODE_BIDI, CSS_KW_NORMAL},
      {STYLE_GROUP_TEXT, 30, SGRP_TEXT_TRANSFORM, CSS_KW_NONE},
      {STYLE_GROUP_INLINE_DECO, 24, SGRP_BG_UNIT_X, 0},
      {STYLE_GROUP_INLINE_DECO, 24, SGRP_BORDER_STYLE_TOP, CSS_KW_NONE},
      {STYLE_GROUP_INLINE_DECO, 24, SGRP_EFFECTIVE_BACKGROUND, -1},
      {STYLE_GROUP_INLINE_DECO, 24, SGRP_INLINE_VISIBILITY, CSS_KW_VISIBLE},
      {STYLE_GROUP_INLINE_DECO, 24, SGRP_INLINE_OUTLINE_STYLE, CSS_KW_NONE},
      {STYLE_GROUP_CELL, 9, SGRP_CELL_VERTICAL_ALIGN, CSS_KW_MIDDLE},
      {STYLE_GROUP_CELL, 9, SGRP_CELL_PADDING_TOP + 3, 0},
      {STYLE_GROUP_CELL_DECO, 21, SGRP_BG_UNIT_X, 0},
      {STYLE_GROUP_CELL_DECO, 21, SGRP_CELL_VISIBILITY, CSS_KW_VISIBLE},
      {STYLE_GROUP_CELL_DECO, 21, SGRP_CELL_OUTLINE_COLOR, black},
      {STYLE_GROUP_CELL_DECO, 21, SGRP_CELL_OUTLINE_STYLE, CSS_KW_NONE},
  };
  for (const Case& c : cases) {
    const StyleGroup* record = config_.defaultGroups[c.kind];
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, c.kind);
    // Link, count and hash are all 0 in a default record, unlike in an interned one, which has at
    // least one holder.
    EXPECT_EQ(record->link + static_cast<uint32_t>(record->refs) + record->hash, 0u);
    EXPECT_EQ(Bfmt_StyleGroupFields(c.kind), c.fields);
    EXPECT_EQ(record->data[c.field], c.value) << "kind " << c.kind << " field " << c.field;
  }
  // A kind one past the last has no fields.
  EXPECT_EQ(Bfmt_StyleGroupFields(STYLE_GROUP_COUNT), 0);
  // The size is the header up to data plus four bytes per field, here 30 * 4 = 120 bytes of data.
  EXPECT_EQ(Bfmt_StyleGroupSize(STYLE_GROUP_TEXT), static_cast<int32_t>(offsetof(StyleGroup, data) + 30 * 4));
}

TEST_F(style_group, CopyOfZeroIsTheDefaultAndCopyOfAHandleIsItsRecord) {
  StyleGroup copy;
  Bfmt_CopyStyleGroup(&ctx_, 0, &copy, STYLE_GROUP_BLOCK_DECO);
  // The comparison takes in the header as well as the data, so a copied default also has its zero
  // count and hash.
  EXPECT_EQ(std::memcmp(&copy, config_.defaultGroups[STYLE_GROUP_BLOCK_DECO], Bfmt_StyleGroupSize(1)), 0);
  ArenaHandle slot = 0;
  Set(&slot, STYLE_GROUP_BOX, SGRP_TEXT_INDENT, 12);
  ASSERT_NE(slot, 0u);
  Bfmt_CopyStyleGroup(&ctx_, slot, &copy, STYLE_GROUP_BOX);
  EXPECT_EQ(copy.data[SGRP_TEXT_INDENT], 12);
  // The header travels with the copy: the count is 1 because the slot is the sole holder, and the
  // hash is that of the stored record.
  EXPECT_EQ(copy.refs, 1);
  EXPECT_EQ(copy.hash, Record(slot)->hash);
}

TEST_F(style_group, UnchangedDefaultLeavesTheSlotEmpty) {
  for (int32_t kind = 0; kind < STYLE_GROUP_COUNT; ++kind) {
    ArenaHandle slot = 0;
    InternDefault(&slot, kind);
    // An empty slot already means the default, so interning the default's values stores nothing,
    // whatever the kind.
    EXPECT_EQ(slot, 0u);
  }
  EXPECT_EQ(ctx_.styleGroups.records, 0);
}

TEST_F(style_group, EqualValuesShareOneRecord) {
  ArenaHandle a = 0, b = 0;
  Set(&a, STYLE_GROUP_TEXT, SGRP_LINE_HEIGHT, 20);
  Set(&b, STYLE_GROUP_TEXT, SGRP_LINE_HEIGHT, 20);
  ASSERT_NE(a, 0u);
  // The second intern finds the equal record and hands out the same handle, taking its count from
  // 1 to 2.
  EXPECT_EQ(a, b);
  EXPECT_EQ(Refs(a), 2);
  // The hash covers the data only, 120 bytes for the text kind, so the kind in the header has to
  // be compared separately.
  EXPECT_EQ(Record(a)->hash, Str_Hash(reinterpret_cast<const char*>(Record(a)->data), 30 * 4));
  // Re-interning one of them with other values leaves the first with one holder.
  Set(&b, STYLE_GROUP_TEXT, SGRP_LINE_HEIGHT, 24);
  // Slot b gave up its share of the old record, whose count fell from 2 to 1, and now holds a new
  // record of its own.
  EXPECT_NE(a, b);
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Refs(b), 1);
  EXPECT_EQ(ctx_.styleGroups.records, 2);
}

TEST_F(style_group, UnchangedCopyOfTheSlotsOwnRecordChangesNoCount) {
  ArenaHandle a = 0, b = 0;
  Set(&a, STYLE_GROUP_CELL, SGRP_CELL_VERTICAL_ALIGN, CSS_KW_BASELINE);
  Set(&b, STYLE_GROUP_CELL, SGRP_CELL_VERTICAL_ALIGN, CSS_KW_BASELINE);  // a second holder
  ASSERT_EQ(Refs(a), 2);
  Set(&b, STYLE_GROUP_CELL, SGRP_CELL_VERTICAL_ALIGN, CSS_KW_BASELINE);  // b's own record again
  // The same case with no field written at all. Taking a new share without giving back the slot's
  // old one would raise the count to 3.
  StyleGroup copy;
  Bfmt_CopyStyleGroup(&ctx_, a, &copy, STYLE_GROUP_CELL);
  Bfmt_InternStyleGroup(&ctx_, &a, &copy);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Refs(a), 2);
  EXPECT_EQ(ctx_.styleGroups.records, 1);
}

TEST_F(style_group, SharedRecordChangedBackToDefaultValuesStaysShared) {
  ArenaHandle slot = 0;
  Set(&slot, STYLE_GROUP_BOX, SGRP_MIN_WIDTH, 5);
  Set(&slot, STYLE_GROUP_BOX, SGRP_MIN_WIDTH, 0);  // data equal to the default, header not
  // Set started from the interned record, so its copy still carried that record's header and did
  // not match the default as a whole. InternDefault, which copies the default itself, would have
  // emptied the slot.
  ASSERT_NE(slot, 0u);
  EXPECT_EQ(ctx_.styleGroups.records, 1);
  EXPECT_EQ(std::memcmp(Record(slot)->data, config_.defaultGroups[STYLE_GROUP_BOX]->data, 19 * 4), 0);
}

TEST_F(style_group, ResettingWithTheDefaultReleasesTheRecord) {
  ArenaHandle a = 0, b = 0;
  Set(&a, STYLE_GROUP_INLINE_DECO, SGRP_BACKGROUND_COLOR, 0x112233);
  Set(&b, STYLE_GROUP_INLINE_DECO, SGRP_BACKGROUND_COLOR, 0x112233);
  // The count falls from 2 to 1, so the record has to outlive this release.
  InternDefault(&a, STYLE_GROUP_INLINE_DECO);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(Refs(b), 1);  // still held by b
  InternDefault(&b, STYLE_GROUP_INLINE_DECO);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(ctx_.styleGroups.records, 0);  // freed with its last holder
}

TEST_F(style_group, SoleHolderReinternedWithNewContents) {
  ArenaHandle slot = 0;
  Set(&slot, STYLE_GROUP_BLOCK_DECO, SGRP_OUTLINE_WIDTH, 1);
  Set(&slot, STYLE_GROUP_BLOCK_DECO, SGRP_OUTLINE_WIDTH, 2);
  EXPECT_EQ(Record(slot)->data[SGRP_OUTLINE_WIDTH], 2);
  EXPECT_EQ(Refs(slot), 1);
  // Nobody else held the first record, so it does not stay behind beside the new contents.
  EXPECT_EQ(ctx_.styleGroups.records, 1);
}

TEST_F(style_group, KindsAreNeverShared) {
  // Two records whose data bytes and hash agree but whose kinds differ are not equal.
  StyleGroup a, b;
  Bfmt_CopyStyleGroup(&ctx_, 0, &a, STYLE_GROUP_INLINE_DECO);
  Bfmt_CopyStyleGroup(&ctx_, 0, &b, STYLE_GROUP_INLINE_DECO);
  b.kind = STYLE_GROUP_CELL_DECO;
  // The hashes are set by hand so that only the kinds differ when the first comparison runs.
  a.hash = b.hash = 7;
  EXPECT_EQ(Bfmt_EqualStyleGroup(nullptr, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&b), 7), 0);
  b.kind = a.kind;
  EXPECT_EQ(Bfmt_EqualStyleGroup(nullptr, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&b), 7), 1);
  // With kind and data equal again, a differing hash alone is enough to make the records unequal.
  b.hash = 8;
  EXPECT_EQ(Bfmt_EqualStyleGroup(nullptr, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<uintptr_t>(&b), 7), 0);
  // All-zero data in the box and cell kinds give two records.
  ArenaHandle box = 0, cell = 0;
  StyleGroup copy;
  Bfmt_CopyStyleGroup(&ctx_, 0, &copy, STYLE_GROUP_BOX);
  // Zeros differ from both defaults (the box height, for one, is -1), so each intern has to store
  // a record instead of emptying the slot.
  std::memset(copy.data, 0, sizeof copy.data);
  Bfmt_InternStyleGroup(&ctx_, &box, &copy);
  Bfmt_CopyStyleGroup(&ctx_, 0, &copy, STYLE_GROUP_CELL);
  std::memset(copy.data, 0, sizeof copy.data);
  Bfmt_InternStyleGroup(&ctx_, &cell, &copy);
  EXPECT_NE(box, cell);
  EXPECT_EQ(ctx_.styleGroups.records, 2);
}

TEST_F(style_group, ManyRecordsAcrossBucketsAndPages) {
  // Enough distinct records to fill several arena pages and every bucket; released in an order
  // that unlinks heads, middles and tails of chains.
  std::vector<ArenaHandle> slots(300, 0);
  // The values 1 to 300 are all distinct and none is the default, so each slot gets a record of
  // its own.
  for (int32_t i = 0; i < 300; ++i) Set(&slots[i], STYLE_GROUP_TEXT, SGRP_WORD_SPACING, i + 1);
  EXPECT_EQ(ctx_.styleGroups.records, 300);
  for (int32_t i = 0; i < 300; ++i) {
    ArenaHandle again = 0;
    Set(&again, STYLE_GROUP_TEXT, SGRP_WORD_SPACING, i + 1);
    EXPECT_EQ(again, slots[i]);
    // Gives back the second share taken just above. Otherwise the count would stay at 1 after the
    // loops below, and the records would never be freed.
    InternDefault(&again, STYLE_GROUP_TEXT);
  }
  // Even slots go first in rising order, then the odd ones from 299 down to 1.
  for (int32_t i = 0; i < 300; i += 2) InternDefault(&slots[i], STYLE_GROUP_TEXT);
  for (int32_t i = 299; i > 0; i -= 2) InternDefault(&slots[i], STYLE_GROUP_TEXT);
  EXPECT_EQ(ctx_.styleGroups.records, 0);
  // The arena's own count must reach 0 too, which shows that the records were freed and not merely
  // unlinked from the table.
  EXPECT_EQ(ctx_.styleArena.recordCount, 0);
}

TEST_F(style_group, FailedAllocationLeavesZeroAndReleasesThePrevious) {
  // The previous record of the slot, then fillers until a record needs memory that is refused.
  for (const int32_t sticky : {1, 0}) {
    ArenaHandle slot = 0;
    // The fillers count up from 1 and would reach 1000 only on their last pass, so this record
    // keeps a single holder. The 2000 interned later matches no filler and therefore needs a new
    // record.
    Set(&slot, STYLE_GROUP_BOX, SGRP_TEXT_INDENT, 1000);
    ASSERT_NE(slot, 0u);
    std::vector<ArenaHandle> fillers;
    // Fillers still succeed while the arena has room in the memory it already holds. The first one
    // that needs more is refused, keeps 0 in its slot and ends the loop.
    Mem_SetDebugFailAt(1, 1);
    for (int32_t i = 0; i < 1000; ++i) {
      fillers.push_back(0);
      Set(&fillers.back(), STYLE_GROUP_BOX, SGRP_TEXT_INDENT, i + 1);
      if (!fillers.back()) break;
    }
    ASSERT_EQ(fillers.back(), 0u) << "the style arena never asked for memory";
    const int32_t records = ctx_.styleGroups.records;
    Mem_SetDebugFailAt(1, sticky);
    Set(&slot, STYLE_GROUP_BOX, SGRP_TEXT_INDENT, 2000);
    Mem_SetDebugFailAt(0, 0);
    EXPECT_EQ(slot, 0u);
    // A failed intern does not keep the old style: the slot's share is given up even though
    // nothing replaces it.
    EXPECT_EQ(ctx_.styleGroups.records, records - 1);  // the previous one went
    // Memory back: the same intern now succeeds.
    Set(&slot, STYLE_GROUP_BOX, SGRP_TEXT_INDENT, 2000);
    EXPECT_NE(slot, 0u);
    InternDefault(&slot, STYLE_GROUP_BOX);
    // The last filler is already 0, and interning a default into an empty slot changes nothing.
    // The table must be empty again before the next pass.
    for (ArenaHandle& filler : fillers) InternDefault(&filler, STYLE_GROUP_BOX);
    EXPECT_EQ(ctx_.styleGroups.records, 0);
  }
}

}  // namespace
