// Load-group variants over the browser's own handlers: a document set's records, flags, pairs,
// lookups by URL and opens by position.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/load_variants.h"
#include "foundation/text/str_handle.h"
#include "markup/tree/doc_query.h"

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

// A multipart document over a document set, read through the part list the browser installs: the
// parts' MIME codes choose their builders (text/html and text/plain), their flags their containers
// and whether a head joins, and their charsets come from their Content-Type. A part of a type no
// builder takes ends the document, keeping what the parts before it built.
TEST_F(LoadVariantsTest, AMultipartDocumentReadsItsPartsFromTheDocumentSet) {
  struct Part {
    const char* url;
    int32_t mime;
    uint32_t flags;
    std::string header;
    std::string body;
  };
  const auto show = [this](const std::vector<Part>& parts) -> std::string {
    // Set B keeps a flags word per record.
    DocSetGroup* group = Ldr_NewDocSetGroup(&browser_->variantLoaders[1]);
    EXPECT_NE(group, nullptr);
    if (group == nullptr) return "";
    for (const Part& part : parts) {
      // A part that arrived whole, as a loader delivers it.
      Atom address = Atom_InternCStr(part.url);
      LoadHandle* delivered = nullptr;
      EXPECT_EQ(Req_OpenData(&browser_->loadManager, address, part.mime, -1, 0, &delivered), 0);
      Atom_Release(address);
      if (delivered == nullptr) continue;
      if (!part.header.empty())
        Req_SetResponseHeaderText(delivered->entry->response,
                                  Str_NewHandle(part.header.data(), static_cast<int32_t>(part.header.size()), 0));
      Req_AppendBody(delivered, reinterpret_cast<const uint8_t*>(part.body.data()), static_cast<int32_t>(part.body.size()));
      Req_FinishBody(delivered);
      LoadEntry* entry = Req_RetainEntry(delivered->entry);
      Req_FreeHandle(delivered);
      EXPECT_GE(Ldr_DocSetAddEntry(group, entry, part.flags), 0);
    }
    // The response itself is the set's: its own bytes are not read.
    static const char kBody[] = "--parts";
    Atom url = Atom_InternCStr("http://example.test/message");
    EXPECT_EQ(Frm_LoadData(Top(), url, 111, reinterpret_cast<const uint8_t*>(kBody), static_cast<int32_t>(sizeof kBody - 1),
                           0, 0),
              1);
    Atom_Release(url);
    Req_SetHandleCache(Top()->pendingLoad, reinterpret_cast<LoadCacheItem*>(group) - 1);
    Ldr_ReleaseDocSetGroup(group);  // the handle keeps the set
    Req_FinishBody(Top()->pendingLoad);
    EXPECT_TRUE(Settle());
    return Serialized();
  };
  const Part html{"http://example.test/a.html", 10, 0x40, "",
                  "<html><head><title>Two</title><style>p{}</style></head><body><p id=a>first</p></body></html>"};
  const Part text{"http://example.test/b.txt", 12, 1, "Content-Type: text/plain; charset=windows-1251\r\n",
                  "\xCF\xF0"};
  const Part image{"http://example.test/c.gif", 15, 0, "", "GIF89a"};
  // The HTML part's title joins the combined head (flag 0x40), its style goes; the text part is
  // read in the charset its Content-Type names.
  EXPECT_EQ(show({html, text}),
            "<html><head><title>Two</title></head><body marginheight=\"0\" marginwidth=\"0\"><p id=\"a\">first</p>"
            "<pre>\xD0\x9F\xD1\x80</pre></body></html>");
  // Each part's container by its flag 1: the user's, then the system's.
  DocTree* tree = &Top()->docSet.current->tree;
  const ArenaHandle first = Tree_GetNode(tree, ById("a"))->parent;
  EXPECT_EQ(Doc_NodeElementId(tree, first), ELEMENT_VIEWER_USER);
  EXPECT_EQ(Doc_NodeElementId(tree, Tree_GetNode(tree, first)->nextSibling), ELEMENT_VIEWER_SYSTEM);
  EXPECT_EQ(Caption(), "Two");
  // An image part has no builder: the document ends there with the part before it.
  EXPECT_EQ(show({html, image, text}),
            "<html><head><title>Two</title></head><body marginheight=\"0\" marginwidth=\"0\"><p id=\"a\">first</p>"
            "</body></html>");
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
