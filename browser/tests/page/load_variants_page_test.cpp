// Load-group variants over the browser's own handlers: a document set's records, flags, pairs,
// lookups by URL and opens by position.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/load_variants.h"
#include "foundation/text/str_handle.h"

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

// A source that fills its set with one response once it is told to.
struct LateSource {
  bool ready = false;
  int32_t calls = 0;
  const char* url = "http://a.test/late";
};
int32_t FillLate(const SavedSetSourceOps*, void* source, SavedSet* set, intptr_t) {
  auto* late = static_cast<LateSource*>(source);
  late->calls++;
  if (!late->ready) return -2;
  set->responses = static_cast<SavedResponse*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(SavedResponse))));
  if (set->responses == nullptr) return -6;
  set->capacity = 1;
  SavedResponse& saved = set->responses[0];
  saved.bodyLength = 4;
  saved.announcedLength = -1;
  saved.url = Atom_InternCStr(late->url);
  static const char kHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  saved.headerText = Str_NewHandle(kHeader, static_cast<int32_t>(sizeof kHeader - 1), 0);
  saved.body = Mem_NewHandle(4);
  std::memcpy(Mem_Lock(saved.body), "late", 4);
  Mem_Unlock(saved.body);
  set->filled = 1;
  set->complete = 1;
  return 0;
}
const SavedSetSourceOps kLateOps = {{0, 0}, FillLate};

LoadCacheItem* ItemOfGroup(SavedSetGroup* group) { return static_cast<LoadCacheItem*>(static_cast<void*>(group)) - 1; }

TEST_F(LoadVariantsTest, SavedResponseDeliveredLaterCompletesTheWaitingEntry) {
  LateSource source;
  SavedSetGroup* group = Ldr_NewSavedSetGroup(&browser_->variantLoaders[2], SAVED_SET_FILLED, &source, &kLateOps);
  ASSERT_NE(group, nullptr);
  Atom url = Atom_InternCStr(source.url);
  LoadRequest request{};
  ASSERT_EQ(Req_Init(&request, &browser_->loadManager, 0, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
  Atom_Release(url);
  LoadHandle* handle = nullptr;
  ASSERT_EQ(Req_CacheItemOpen(ItemOfGroup(group), &request, 0, &handle), 0);
  Req_Dispose(&request);
  EXPECT_FALSE(handle->entry->flags & ENTRY_COMPLETE);
  for (int32_t i = 0; i < 5; i++) Brw_Step(browser_.get());
  EXPECT_FALSE(handle->entry->flags & ENTRY_COMPLETE);
  source.ready = true;
  for (int32_t i = 0; i < 50 && !(handle->entry->flags & ENTRY_COMPLETE); i++) Brw_Step(browser_.get());
  ASSERT_TRUE(handle->entry->flags & ENTRY_COMPLETE);
  EXPECT_FALSE(handle->entry->flags & ENTRY_FAILED);
  int32_t received = 0;
  const uint8_t* body = Req_LockResponseBody(handle, &received);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), static_cast<size_t>(received)), "late");
  Req_UnlockBody(handle);
  EXPECT_EQ(handle->entry->status, 200);
  EXPECT_GT(source.calls, 1);
  Req_FreeHandle(handle);
  Ldr_ReleaseSavedSetGroup(group);
}

// A data: URL is never served from a set, even one that holds it; a finished set serves other
// URLs only when the handler allows it, and never a request flagged as the set's own.
TEST_F(LoadVariantsTest, SavedSetRefusals) {
  LateSource source;
  source.ready = true;
  source.url = "data:,late";
  for (uint32_t serve : {0u, 1u}) {
    SCOPED_TRACE(serve);
    Ldr_SetSavedSetMode(&browser_->variantLoaders[2], SAVED_SET_SERVE_OTHERS, serve != 0);
    SavedSetGroup* group = Ldr_NewSavedSetGroup(&browser_->variantLoaders[2], SAVED_SET_FILLED, &source, &kLateOps);
    ASSERT_NE(group, nullptr);
    struct Case {
      const char* url;
      uint32_t flags;
      int32_t answer;
    };
    const Case cases[] = {
        {"data:,late", 0, -5},
        {"DATA:,late", 0, -5},
        {"http://a.test/other", 0, serve != 0 ? 0 : -5},
        {"http://a.test/other", 0x2000, -5},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.url);
      Atom url = Atom_InternCStr(c.url);
      LoadRequest request{};
      ASSERT_EQ(Req_Init(&request, &browser_->loadManager, c.flags, LOAD_METHOD_GET, nullptr, url, 0, nullptr), 0);
      Atom_Release(url);
      LoadEntry* entry = nullptr;
      EXPECT_EQ(Ldr_SavedSetOpen(ItemOfGroup(group), &request, &entry), c.answer);
      EXPECT_EQ(Ldr_SavedSetRefuses(group, &request), serve == 0 || (c.flags & 0x2000) ? 1 : 0);
      if (entry != nullptr) Req_ReleaseEntry(entry, 0);
      Req_Dispose(&request);
    }
    Ldr_ReleaseSavedSetGroup(group);
  }
  Ldr_SetSavedSetMode(&browser_->variantLoaders[2], SAVED_SET_SERVE_OTHERS, 0);
}

}  // namespace
