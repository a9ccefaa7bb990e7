// Load-group variants over the browser's own handlers: a document set's records, flags, pairs,
// lookups by URL and opens by position.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/load_variants.h"

namespace {

class LoadVariantsTest : public FramePageTest {
 protected:
  LoadEntry* Entry(const char* url) {
    Atom atom = Atom_InternCStr(url);
    LoadRequest request{};
    EXPECT_EQ(Req_Init(&request, &browser_->loadManager, 0, LOAD_METHOD_GET, nullptr, atom, 0, nullptr), 0);
    Atom_Release(atom);
    LoadEntry* entry = Req_NewCompletedEntry(&browser_->loadManager, &request);
    Req_Dispose(&request);
    return entry;
  }
};

TEST_F(LoadVariantsTest, DocumentSetRecords) {
  DocSetGroup* group = Ldr_NewDocSetGroup(&browser_->variantLoaders[1]);
  ASSERT_NE(group, nullptr);
  LoadEntry* second = Entry("http://a.test/2");
  ASSERT_EQ(Ldr_DocSetAddEntry(group, Entry("http://a.test/1"), 0x8), 0);
  ASSERT_EQ(Ldr_DocSetAddEntry(group, second, 0), 1);

  // Mode 1 only reads; 0 sets, 2 clears; a position past the last record gives 0.
  EXPECT_EQ(Ldr_UpdateEntryFlags(group, 0, 0x4, 1), 0x8u);
  EXPECT_EQ(Ldr_UpdateEntryFlags(group, 0, 0x4, 0), 0xcu);
  EXPECT_EQ(Ldr_UpdateEntryFlags(group, 0, 0x8, 2), 0x4u);
  EXPECT_EQ(Ldr_UpdateEntryFlags(group, 2, 0x4, 0), 0u);

  // Pairs count from 1: pair 0 and pairs past the count name no record.
  group->pairs = static_cast<DocSetPair*>(Mem_Alloc(static_cast<int32_t>(sizeof(DocSetPair))));
  ASSERT_NE(group->pairs, nullptr);
  group->pairs[0] = DocSetPair{Req_GroupGetNth(&group->base, 1), 7};
  group->pairCount = 1;
  EXPECT_EQ(Ldr_DocSetIndexOfPair(group, 0), -1);
  EXPECT_EQ(Ldr_DocSetIndexOfPair(group, 1), 1);
  EXPECT_EQ(Ldr_DocSetIndexOfPair(group, 2), -1);
  EXPECT_EQ(Ldr_DocSetPairValue(group, 1, 9, 1), 9);
  EXPECT_EQ(Ldr_DocSetPairValue(group, 1, 0, 0), 9);
  EXPECT_EQ(Ldr_DocSetPairValue(group, 0, 5, 1), -1);

  // Lookups by URL and position.
  EXPECT_EQ(Ldr_FindPart(group, "http://a.test/2", 15), 1);
  EXPECT_EQ(Ldr_FindPart(group, "http://a.test/3", 15), -1);
  EXPECT_EQ(Ldr_FindPart(group, "", 0), -1);
  Atom address = Ldr_PartAddress(group, 0);
  ASSERT_NE(address, nullptr);
  EXPECT_STREQ(Atom_Text(address), "http://a.test/1");
  Atom_Release(address);
  EXPECT_EQ(Ldr_PartAddress(group, 2), nullptr);
  EXPECT_EQ(Ldr_DocSetMimeAt(group, 1, 10, 1), 10);
  EXPECT_EQ(Ldr_DocSetMimeAt(group, 1, 0, 0), 10);
  EXPECT_EQ(Ldr_DocSetMimeAt(group, 2, 10, 1), -1);

  // A part opened by position is a handle onto its entry that leads back to the set.
  LoadHandle* handle = nullptr;
  ASSERT_EQ(Ldr_PartOpen(group, 1, &handle), 0);
  EXPECT_EQ(handle->entry, second);
  EXPECT_EQ(Ldr_DocSetOfHandle(handle), group);
  LoadHandle* other = nullptr;
  EXPECT_EQ(Ldr_PartOpen(group, 2, &other), -5);
  Ldr_ReleaseDocSetGroup(group);  // the handle keeps the set
  ASSERT_EQ(Ldr_PartOpen(group, 0, &other), 0);
  Req_FreeHandle(other);
  Req_FreeHandle(handle);
}

}  // namespace
