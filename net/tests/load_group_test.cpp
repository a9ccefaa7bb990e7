// Load groups, the in-memory scheme, cache items and the scheme-name lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/load_group.h"
#include "net/tests/load_fixture.h"

namespace {

// An owner whose source record answers polls from a fixed answer, and whose handler records what
// it is told.
struct Owner {
  // Has to stay the first member, because OwnerPoll casts the source pointer back to its Owner.
  LoadGroupSource source;
  int32_t answer = 0;
  // One pair for each call of the remove hook, in call order: the entry and the number of its
  // list, 0 for primary and 1 for secondary.
  std::vector<std::pair<LoadEntry*, int32_t>> removed;
  int32_t destroyed = 0;
  int32_t stopped = 0;
};

// The handler's callbacks capture nothing, so they find the running test's owner through this
// pointer, which SetUp sets anew for each test.
Owner* g_owner = nullptr;

int32_t OwnerPoll(LoadGroupSource* source, LoadEntry*) { return reinterpret_cast<Owner*>(source)->answer; }

const LoadGroupSourceOps kOwnerOps = {.ownerSlots = {}, .pollEntry = OwnerPoll};

// Adds a load group to the manager of LoadTest. The group's records live in a tree of their own,
// store_, while the entries they point to are made through the manager.
class LoadGroupTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    g_owner = &owner_;
    owner_.source.ops = &kOwnerOps;
    Req_InitSchemeOps(&memOps_, 0, 0);
    ASSERT_EQ(Tree_Init(&store_), 1);
    Req_InitGroupHandler(&handler_, &manager_, &store_, &memOps_);
    handler_.removeHook = [](LoadGroup*, void* record, int32_t list) {
      LoadEntry* entry = nullptr;
      // A record begins with the entry pointer that AddEntry stored in it; memcpy reads it without
      // assuming that the record is aligned for a pointer.
      std::memcpy(&entry, record, sizeof entry);
      g_owner->removed.emplace_back(entry, list);
    };
    handler_.destroy = [](LoadCacheItem*) { g_owner->destroyed++; };
    handler_.stop = [](LoadCacheItem*) { g_owner->stopped++; };
    ASSERT_EQ(Req_InitLoadGroup(&group_, &owner_.source, &handler_), 1);
  }
  void TearDown() override {
    // A test may free the group itself, and a primaryHead of 0 is taken to mean that it did. The
    // group goes before the store that holds its records, and both go before the manager.
    if (group_.primaryHead != 0) Req_FreeLoadGroup(&group_);
    Arena_Destroy(&store_);
    LoadTest::TearDown();
  }

  // An entry made through the group for the URL, held by a new record of the list.
  ArenaHandle AddEntry(const std::string& url, int32_t secondary) {
    LoadRequest request;
    EXPECT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U(url), 0, nullptr), 0);
    LoadEntry* entry = nullptr;
    EXPECT_EQ(Req_GroupAddEntry(&group_, &request, &entry), 0);
    Req_Dispose(&request);
    // The record's bytes are the pointer itself, not the entry. Nothing here releases the entry:
    // its reference goes with the record and is given up when the record is removed.
    return Req_GroupAddRecord(&group_, &entry, sizeof entry, secondary);
  }

  Owner owner_;
  LoadSourceOps memOps_;
  Tree store_;
  LoadGroupHandler handler_;
  LoadGroup group_;
};

TEST_F(LoadGroupTest, FreeingCallsTheRemoveHookOncePerRecordPrimaryFirst) {
  // s1 is made before p1 and p2, so a removal in order of creation would fail the checks below,
  // which expect p1, p2, s1.
  ArenaHandle s1 = AddEntry("http://g.test/s1", 1);
  ArenaHandle p1 = AddEntry("http://g.test/p1", 0);
  ArenaHandle p2 = AddEntry("http://g.test/p2", 0);
  ASSERT_NE(s1, 0u);
  EXPECT_EQ(group_.primaryCount, 2);
  EXPECT_EQ(group_.secondaryCount, 1);
  EXPECT_EQ(Req_GroupGetNth(&group_, 1), p2);
  EXPECT_EQ(Req_GroupIndexOf(&group_, p1), 0);
  // The index is looked up in the primary list alone: p1 is at 0, while s1 sits in the secondary
  // list and gives -1.
  EXPECT_EQ(Req_GroupIndexOf(&group_, s1), -1);
  EXPECT_EQ(Req_GroupFindUrl(&group_, 0, U("http://g.test/p2"), 0), p2);
  EXPECT_EQ(Req_GroupFindUrl(&group_, 0, U("http://g.test/none"), 0), 0u);
  LoadEntry* e1 = Req_GroupRecordEntry(&group_, p1);
  EXPECT_EQ(Req_GroupFindEntry(&group_, 0, e1, 0), p1);
  EXPECT_EQ(e1->phase, 7);
  EXPECT_EQ(e1->flags2 & ENTRY2_IN_TABLE, 0u);  // never shared
  // Collected now because the nodes are gone once the group is freed. Afterwards the pointers are
  // only compared, not followed.
  std::vector<LoadEntry*> expected = {e1, Req_GroupRecordEntry(&group_, p2), Req_GroupRecordEntry(&group_, s1)};
  Req_FreeLoadGroup(&group_);
  ASSERT_EQ(owner_.removed.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(owner_.removed[i].first, expected[i]);
    EXPECT_EQ(owner_.removed[i].second, i < 2 ? 0 : 1);
  }
  ArenaHandle node = 0;
  EXPECT_EQ(Req_QueueFirst(&manager_, &node), nullptr);  // every entry was released

  // A node of neither list is freed without the hook; a search of an empty list asks nothing.
  ASSERT_EQ(Req_InitLoadGroup(&group_, &owner_.source, &handler_), 1);
  ArenaHandle loose = Tree_NewNode(&store_, 8);
  Req_GroupRemoveRecord(&group_, loose);
  EXPECT_EQ(owner_.removed.size(), 3u);
  EXPECT_EQ(Req_GroupFind(&group_, 0, [](ArenaHandle, void*, intptr_t) -> int32_t {
              ADD_FAILURE();
              return 1;
            }, 0, 0),
            0u);
}

TEST_F(LoadGroupTest, InMemoryPollAnswers) {
  struct Case {
    int32_t answer;
    int32_t ownerFinished;
    int32_t redirectPending;
    int32_t bits;
    int32_t error;
  };
  // An answer of 0 polls as 0, or as 1 once the entry is complete, and -2 also means nothing yet.
  // With a restart pending, -5 polls as 2 and leaves the error at 0; without one it polls as 3 and
  // is stored as the error, just like -9.
  const Case cases[] = {
      {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {-2, 0, 0, 0, 0}, {-5, 0, 1, 2, 0}, {-5, 0, 0, 3, -5}, {-9, 0, 0, 3, -9},
  };
  for (const Case& c : cases) {
    ArenaHandle node = AddEntry("http://g.test/poll", 0);
    LoadEntry* e = Req_GroupRecordEntry(&group_, node);
    owner_.answer = c.answer;
    if (c.ownerFinished) e->flags |= ENTRY_COMPLETE;
    if (c.redirectPending) e->flags2 |= ENTRY2_RESTART;
    // Starts at -1 so that the 0 expected below shows that the poll wrote it.
    int32_t value = -1;
    EXPECT_EQ(Req_MemSchemePoll(e->instance, e, &value), c.bits) << c.answer;
    EXPECT_EQ(value, 0);
    EXPECT_EQ(e->error, c.error) << c.answer;
    // Removing the record lets the next round start from a new entry, without the flags and error
    // set in this one.
    Req_GroupRemoveRecord(&group_, node);
  }
}

TEST_F(LoadGroupTest, ThePlaceholderIsMadeOnce) {
  // With another secondary record already there, the last check shows that the placeholder was
  // moved ahead of it, and the count of 2 covers both.
  AddEntry("http://g.test/other", 1);
  ArenaHandle first = Req_GroupGetPlaceholder(&group_);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Req_GroupGetPlaceholder(&group_), first);
  EXPECT_EQ(Req_GroupFindPlaceholder(&group_), first);
  EXPECT_EQ(group_.secondaryCount, 2);
  LoadEntry* e = Req_GroupRecordEntry(&group_, first);
  EXPECT_EQ(e->response->mime, LOAD_PLACEHOLDER_MIME);
  EXPECT_EQ(Atom_Length(e->url), 0);
  TreeNode* head = Tree_GetNode(&store_, group_.secondaryHead);
  EXPECT_EQ(head->firstChild, first);  // moved to the front
}

TEST_F(LoadGroupTest, ACacheItemGoesWithItsLastHolder) {
  ArenaHandle node = AddEntry("http://g.test/item", 0);
  LoadCacheItem* item = Req_NewCacheItem(&handler_, 16);
  ASSERT_NE(item, nullptr);
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("http://g.test/item"), 0, nullptr), 0);
  LoadHandle* handle = nullptr;
  // The node names the record whose entry serves the request, so the handle gets that entry
  // instead of a new one. The handle also holds the item, which takes the count from the maker's 1
  // to 2.
  ASSERT_EQ(Req_CacheItemOpen(item, &request, node, &handle), 0);
  EXPECT_EQ(handle->entry, Req_GroupRecordEntry(&group_, node));
  EXPECT_EQ(item->references, 2);
  EXPECT_EQ(Req_HandleCacheIs(handle, -1), 1);
  EXPECT_EQ(Req_HandleCacheIs(handle, 5), 0);
  // Without an open slot the item cannot serve a request by itself.
  LoadHandle* none = nullptr;
  EXPECT_EQ(Req_CacheItemOpen(item, &request, 0, &none), -1);
  Req_Dispose(&request);

  LoadHandle* clone = Req_CloneHandle(handle);
  LoadState* state = nullptr;
  // The saved state holds the item as well: when the maker, the handle and the clone have let go,
  // destroyed is still 0, and freeing the state brings it to 1.
  ASSERT_EQ(Req_SaveLoadState(&manager_, handle, &state), 0);
  Req_ReleaseCacheItem(item);  // the maker's reference
  // Closing the clone's source runs the item's stop hook, although the item itself lives on.
  Req_CloseHandleSource(clone);
  EXPECT_EQ(owner_.stopped, 1);
  Req_FreeHandle(handle);
  Req_FreeHandle(clone);
  EXPECT_EQ(owner_.destroyed, 0);
  Req_FreeLoadState(state);
  EXPECT_EQ(owner_.destroyed, 1);
  EXPECT_EQ(Req_CacheItemStoredUrl(nullptr, nullptr), -8);
}

TEST_F(LoadGroupTest, KeyItemsAndSchemeNames) {
  static const LoadKeyItemOps ops = {
      .slot0 = nullptr,
      .slot1 = nullptr,
      .equals = [](LoadKeyItem* a, LoadKeyItem* b) -> int32_t {
        return *static_cast<int32_t*>(Req_KeyItemData(a)) == *static_cast<int32_t*>(Req_KeyItemData(b));
      },
      .call = nullptr,
      .destroy = [](LoadKeyItem*) { g_owner->destroyed++; },
  };
  LoadKeyItem* a = Req_NewKeyItem(&ops, 4);
  LoadKeyItem* b = Req_NewKeyItem(&ops, 4);
  *static_cast<int32_t*>(Req_KeyItemData(a)) = 7;
  *static_cast<int32_t*>(Req_KeyItemData(b)) = 7;
  EXPECT_EQ(Req_KeyItemEquals(a, b), 1);
  *static_cast<int32_t*>(Req_KeyItemData(b)) = 8;
  EXPECT_EQ(Req_KeyItemEquals(a, b), 0);
  EXPECT_EQ(Req_KeyItemEquals(a, a), 1);
  // The table leaves the call slot null, and the answer for that is -8.
  EXPECT_EQ(Req_KeyItemCall(a, 1), -8);
  Req_RetainKeyItem(a);
  // This only undoes the retain above. The next release of a drops the maker's reference and
  // destroys it, and with b that makes two.
  Req_ReleaseKeyItem(a);
  EXPECT_EQ(owner_.destroyed, 0);
  Req_ReleaseKeyItem(a);
  Req_ReleaseKeyItem(b);
  EXPECT_EQ(owner_.destroyed, 2);

  // The lookup ignores case but takes the colon as part of the name: "HTTPS:" with length 6 is
  // found, "https" with length 5 is not.
  const BuiltinScheme* row = Req_FindSchemeName("HTTPS:", 6);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->row.id, 1);
  EXPECT_EQ(Req_FindSchemeName("https", 5), nullptr);
  EXPECT_EQ(Req_FindSchemeName("widget:", 7)->row.id, 7);
}


// A request that continues a handle with a cache item is answered by the item, or takes the item's
// stored URL; an item that cannot serve (-5) lets the open go on without it.
TEST_F(LoadGroupTest, OpeningThroughTheSourceHandlesCacheItem) {
  ScriptedScheme scheme;
  ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme.ops()), 1);
  // These are static because the hooks below capture nothing; they are assigned again whenever the
  // test runs.
  static ArenaHandle s_node;
  static LoadGroup* s_group;
  static Atom s_stored;
  s_node = AddEntry("http://g.test/kept", 0);
  s_group = &group_;
  s_stored = U("http://g.test/stored");
  // What the open hook answers: 0 hands out the kept entry with a reference added, and another
  // value is returned with *out left alone.
  static int32_t s_answer;
  handler_.open = [](LoadCacheItem*, LoadRequest*, LoadEntry** out) -> int32_t {
    if (s_answer != 0) return s_answer;
    *out = Req_RetainEntry(Req_GroupRecordEntry(s_group, s_node));
    return 0;
  };
  handler_.storedUrl = [](LoadCacheItem*, intptr_t* pair) -> int32_t {
    pair[0] = reinterpret_cast<intptr_t>(s_stored);
    return 0;
  };
  LoadHandle* source = Open("http://g.test/kept");
  ASSERT_NE(source, nullptr);
  LoadCacheItem* item = Req_NewCacheItem(&handler_, 0);
  Req_SetHandleCache(source, item);
  // The source handle has its own reference by now, so the item stays alive for the opens below.
  Req_ReleaseCacheItem(item);

  s_answer = 0;
  LoadHandle* h = Open("http://g.test/kept", LOAD_METHOD_GET, 0, nullptr, nullptr, source);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->entry, Req_GroupRecordEntry(&group_, s_node));
  EXPECT_EQ(h->cacheItem, item);
  Req_FreeHandle(h);

  // -5 falls through to an ordinary open, which gives a new entry and a handle without a cache
  // item.
  s_answer = -5;
  h = Open("http://g.test/kept", LOAD_METHOD_GET, 0, nullptr, nullptr, source);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->entry, Req_GroupRecordEntry(&group_, s_node));
  EXPECT_EQ(h->cacheItem, nullptr);
  Req_FreeHandle(h);

  // s_answer is still -5, so the item does not supply the entry; the URL comes from the storedUrl
  // hook.
  h = Open("http://g.test/kept", LOAD_METHOD_GET, REQF_SOURCE_ITEM_URL, nullptr, nullptr, source);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->entry->url, s_stored);
  Req_FreeHandle(h);
  // With both flags set REQF_KEEP_URL wins, and the request keeps its own URL.
  h = Open("http://g.test/kept", LOAD_METHOD_GET, REQF_SOURCE_ITEM_URL | REQF_KEEP_URL, nullptr, nullptr, source);
  EXPECT_EQ(std::string(Atom_Text(h->entry->url)), "http://g.test/kept");
  Req_FreeHandle(h);

  // Unlike -5, -9 is no cue to go on: the open fails with that very code and gives no handle.
  s_answer = -9;
  int32_t error = 0;
  EXPECT_EQ(Open("http://g.test/kept", LOAD_METHOD_GET, 0, &error, nullptr, source), nullptr);
  EXPECT_EQ(error, -9);
  Req_FreeHandle(source);
}

}  // namespace
