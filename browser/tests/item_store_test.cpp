// A document's item store over real frames and the real load manager: records shared and
// duplicated by URL, vetting (the document's own URL, mixed content, local files from the
// network), kinds and their sizes, keep and reopen, stop causes, refresh on the held clock, the
// decoding loop, kept values, and memory failure at every allocation of a request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/doc_timers.h"
#include "browser/frame_images.h"
#include "browser/tests/frames_fixture.h"
#include "layout/image_resources.h"
#include "style/element_work.h"

namespace {

// Every block moves at every allocation, so that an address kept across one is caught.
class ItemStoreTest : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    Mem_SetDebugMoveAll(1);
  }
  void TearDown() override {
    Mem_SetDebugMoveAll(0);
    for (WindowRecord* window : real_) {
      FrameRecord* top = window->topFrame;
      if (top->currentLoad != nullptr) Req_FreeHandle(top->currentLoad);
      top->currentLoad = nullptr;
    }
    if (url_ != nullptr) Atom_Release(url_);
    for (Atom atom : atoms_) Atom_Release(atom);
    FramesTest::TearDown();
  }
  // A frame showing the document, with its store open.
  DocItemStore* Document(const char* url) {
    WindowRecord* window = NewWindow();
    frame_ = window->topFrame;
    url_ = Atom_InternCStr(url);
    frame_->currentLoad = Fake_OpenLoad(browser(), url_);
    DocItemStore* store = frame_->itemStore;
    EXPECT_EQ(Sub_OpenStore(store, 0), 1);
    Fake().calls.clear();
    return store;
  }
  Atom A(const char* text) {
    atoms_.push_back(Atom_InternCStr(text));
    return atoms_.back();
  }
  int32_t Records(DocItemStore* store) {
    struct Count {
      static int32_t Each(ArenaHandle, SubresourceItem*, void* n, int32_t) {
        ++*static_cast<int32_t*>(n);
        return 0;
      }
    };
    int32_t n = 0;
    Sub_ForEachResource(store, 0, Count::Each, &n);
    return n;
  }
  // An image record for the URL, claimed as an image (layout's request of an image item).
  int32_t Image(DocItemStore* store, Atom url, int32_t mode, ArenaHandle* out) {
    LoadRequest request = Fake_Request(browser(), url);
    const int32_t code = Sub_FindOrCreateResource(store, &request, SUBRES_IMAGE, -1, mode, out);
    Req_Dispose(&request);
    if (code >= 0) Sub_SetResourceKind(store, *out, nullptr, SUBRES_IMAGE);
    return code;
  }
  FrameRecord* frame_ = nullptr;
  Atom url_ = nullptr;
  std::vector<Atom> atoms_;
};

TEST(ItemStoreRecords, SizesFollowFromTheRealTypes) {
  // The common head: two 16-bit kinds, the URL, the load, the flags and a word.
  EXPECT_EQ(sizeof(SubresourceItem), 2 * sizeof(int16_t) + 4 + 2 * sizeof(void*) + 2 * sizeof(int32_t));
  struct Case {
    int32_t kind;
    size_t words;  // the owner's words after the head
  } cases[] = {{SUBRES_IMAGE, 14}, {SUBRES_STREAM, 11}, {SUBRES_SHEET, 1},
               {SUBRES_SCRIPT, 1}, {SUBRES_OBJECT, 14}, {SUBRES_CUSTOM, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<size_t>(Sub_KindPayloadSize(c.kind)), sizeof(SubresourceItem) + c.words * sizeof(intptr_t))
        << c.kind;
  EXPECT_EQ(Sub_KindPayloadSize(6), 0);
  EXPECT_EQ(Sub_KindPayloadSize(-1), 0);
  EXPECT_EQ(sizeof(KeptValuesNode), KEPT_VALUES_PER_NODE + KEPT_VALUES_PER_NODE * sizeof(intptr_t));
}

TEST_F(ItemStoreTest, KindsMustFitTheirAllocation) {
  DocItemStore* store = Document("http://page.test/");
  ArenaHandle record = 0;
  EXPECT_EQ(Sub_NewResource(store, 6, nullptr, nullptr, 0, &record), -8);
  EXPECT_EQ(record, 0u);
  ASSERT_EQ(Sub_NewResource(store, SUBRES_SHEET, nullptr, nullptr, 0, &record), 0);
  EXPECT_EQ(Sub_GetResourceKind(store, record, nullptr), -1);
  struct Case {
    int32_t kind;
    int32_t fits;
  } cases[] = {{SUBRES_IMAGE, 0}, {SUBRES_STREAM, 0}, {SUBRES_OBJECT, 0}, {SUBRES_CUSTOM, 0},
               {SUBRES_SCRIPT, 1}, {SUBRES_SHEET, 1}, {-1, 1}, {6, 0}};
  for (const Case& c : cases) EXPECT_EQ(Sub_SetResourceKind(store, record, nullptr, c.kind), c.fits) << c.kind;
  EXPECT_EQ(Sub_GetResourceKind(store, record, nullptr), -1);
}

TEST_F(ItemStoreTest, OneUrlSharesOneRecordOrClonesItsLoad) {
  DocItemStore* store = Document("http://page.test/");
  Atom picture = A("http://page.test/p.png");
  ArenaHandle first = 0, again = 0, copy = 0;
  EXPECT_EQ(Image(store, picture, 0, &first), 1);
  EXPECT_EQ(Image(store, picture, 0, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(Records(store), 1);
  EXPECT_EQ(Fake_Count("FakeNet.open"), 1);
  EXPECT_EQ(frame_->window->loadsInProgress, 1);
  // Mode 1: a second record whose handle is a clone of the first's, counted in the progress.
  EXPECT_EQ(Image(store, picture, 1, &copy), 1);
  EXPECT_NE(copy, first);
  SubresourceItem* a = Sub_GetResource(store, first);
  LoadHandle* firstLoad = a->load;
  SubresourceItem* b = Sub_GetResource(store, copy);
  ASSERT_NE(b->load, nullptr);
  EXPECT_NE(b->load, firstLoad);
  EXPECT_EQ(b->load->entry, firstLoad->entry);
  EXPECT_EQ(Records(store), 2);
  EXPECT_EQ(frame_->window->loadsInProgress, 2);
  // Completion is reported once per record, and the loads are counted out with it.
  Fake_Arrive(firstLoad, 18, "png");
  EXPECT_EQ(Sub_StoreResourceComplete(store, first), 1);
  Sub_StepDocument(store, 0);
  EXPECT_EQ(frame_->window->loadsInProgress, 0);
  EXPECT_NE(Sub_GetResource(store, copy)->marks & SUBRES_REPORTED, 0);
  int32_t mime = 0, changed = -1;
  EXPECT_EQ(Sub_ResourceReadyRecord(store, first, &mime, &changed), 1);
  EXPECT_EQ(mime, 18);
  Sub_ResetStore(store, 0);
  EXPECT_EQ(frame_->window->loadsInProgress, 0);
}

// Vetting: the document's own URL, https pages and http resources, local files from the network.
TEST_F(ItemStoreTest, RequestsAreVetted) {
  struct Case {
    const char* page;
    const char* resource;
    int32_t hint;
    int32_t expected;
    std::vector<intptr_t> notices;
    int32_t opens;
  } cases[] = {
      {"http://page.test/a.css", "http://page.test/a.css", 21, -8, {}, 0},
      {"https://secure.test/", "http://plain.test/s.js", 22, -8, {NOTIFY_MIXED_CONTENT}, 0},
      {"https://secure.test/", "https://secure.test/s.js", 22, 0, {}, 1},
      {"http://plain.test/", "https://secure.test/s.js", 22, 0, {}, 1},
      {"http://plain.test/", "http://plain.test/s.js", 22, 0, {}, 1},
      {"http://plain.test/", "file:///etc/passwd", 21, -8, {NOTIFY_MIXED_CONTENT}, 0},
      {"https://secure.test/", "widget://app/secret.js", 22, -8, {NOTIFY_MIXED_CONTENT}, 0},
  };
  for (const Case& c : cases) {
    DocItemStore* store = Document(c.page);
    TakeNotices();
    Fake().calls.clear();
    ArenaHandle record = 0;
    EXPECT_EQ(Sub_RequestResource(store, A(c.resource), c.hint, &record), c.expected) << c.resource;
    EXPECT_EQ(TakeNotices(), c.notices) << c.resource;
    EXPECT_EQ(Fake_Count("FakeNet.open"), c.opens) << c.resource;
    EXPECT_EQ(Records(store), c.expected == 0 ? 1 : 0) << c.resource;
    EXPECT_EQ(store->flags & (c.hint == 21 ? ITEM_STORE_HAS_SHEETS : ITEM_STORE_HAS_SCRIPTS),
              c.hint == 21 ? ITEM_STORE_HAS_SHEETS : ITEM_STORE_HAS_SCRIPTS);
    Sub_ResetStore(store, 0);
    Req_FreeHandle(frame_->currentLoad);
    frame_->currentLoad = nullptr;
    Atom_Release(url_);
    url_ = nullptr;
  }
}

// A local page keeps loading its own files: the vetting lets the request through to the opener.
TEST_F(ItemStoreTest, LocalPagesLoadLocalFiles) {
  DocItemStore* store = Document("http://plain.test/");
  Req_SetEntryUrl(frame_->currentLoad->entry, A("file:///tmp/page.html"));
  static int32_t opened;
  opened = 0;
  browser()->subresources.hooks.loadOpen = [](DocItemStore*, LoadRequest*, int32_t, intptr_t, SubresourceItem*,
                                              LoadHandle** out) {
    ++opened;
    *out = nullptr;
    return int32_t{-300};
  };
  ArenaHandle record = 0;
  EXPECT_EQ(Sub_RequestResource(store, A("file:///tmp/picture.png"), 0, &record), -8);  // the opener's -300
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(TakeNotices(), std::vector<intptr_t>{});
  EXPECT_EQ(Records(store), 0);
  Sub_ResetStore(store, 0);
}

TEST_F(ItemStoreTest, ScriptsRefusedWhenTheFrameForbidsThem) {
  DocItemStore* store = Document("http://page.test/");
  ArenaHandle record = 0;
  frame_->settings.words[SET_FLAGS2] |= 0x1000;
  EXPECT_EQ(Sub_StoreLoadScript(store, A("http://page.test/s.js"), &record), -8);
  EXPECT_EQ(Fake_Count("FakeNet.open"), 0);
  frame_->settings.words[SET_FLAGS2] &= ~0x1000;
  EXPECT_EQ(Sub_StoreLoadScript(store, A("http://page.test/s.js"), &record), 0);
  EXPECT_EQ(Sub_GetResourceKind(store, record, nullptr), SUBRES_SCRIPT);
  EXPECT_NE(store->flags & ITEM_STORE_HAS_SCRIPTS, 0);
  Sub_ResetStore(store, 0);
}

TEST_F(ItemStoreTest, KeptRecordsSurviveTheNextDocument) {
  DocItemStore* store = Document("http://page.test/");
  ArenaHandle loaded = 0, bare = 0;
  Atom picture = A("http://page.test/p.png");
  ASSERT_EQ(Image(store, picture, 0, &loaded), 1);
  ASSERT_EQ(Sub_NewResource(store, SUBRES_SHEET, A("http://page.test/none.css"), nullptr, 0, &bare), 0);
  ASSERT_NE(Sub_KeepAtom(store, "kept", 4), nullptr);
  Sub_ResetStore(store, 1);
  EXPECT_EQ(store->flags, ITEM_STORE_KEPT);
  ASSERT_EQ(Sub_OpenStore(store, 1), 1);
  const ArenaHandle found = Sub_FindResourceByUrl(store, SUBRES_IMAGE, picture, 1);
  EXPECT_EQ(found, loaded);
  EXPECT_EQ(Records(store), 1);  // the record without a load is gone
  Sub_ResetStore(store, 0);
  EXPECT_EQ(store->treeReady, 0);
}

TEST_F(ItemStoreTest, StopCauses) {
  DocItemStore* store = Document("http://page.test/");
  ArenaHandle record = 0;
  ASSERT_EQ(Image(store, A("http://page.test/p.png"), 0, &record), 1);
  LoadHandle* load = Sub_GetResource(store, record)->load;
  // 0x80000 detaches the unfinished loads; the store keeps stepping.
  Sub_StopDocument(store, STOP_LOADS);
  EXPECT_EQ(Sub_GetResource(store, record)->load, load);
  EXPECT_NE(load->flags & HANDLE_CLOSED, 0u);
  Sub_ArmTimer(store, Sub_NewTimer(store, DOC_TIMER_MARQUEE), 15);
  EXPECT_EQ(Sub_StepDocument(store, 0), 15);
  // 0x40000 stops the store: the next step does nothing.
  Sub_StopDocument(store, STOP_SUSPEND);
  EXPECT_EQ(Sub_StepDocument(store, 0), BRW_IDLE);
  Sub_ResetStore(store, 0);
}

TEST_F(ItemStoreTest, RefreshOnTheHeldClock) {
  struct Case {
    int32_t delay;
    bool disabled;
    std::vector<uint32_t> advances;  // ms before each step
    int32_t firesAt;                 // index of the step that navigates, -1 never
  } cases[] = {
      {0, false, {0, 1, 1}, 1},
      {50, false, {10, 40, 1}, 2},
      {-1, false, {0, 10, 1000}, -1},
      {0, true, {0, 10, 1000}, -1},
  };
  for (const Case& c : cases) {
    DocItemStore* store = Document("http://page.test/");
    if (c.disabled) store->flags |= ITEM_STORE_NO_REFRESH;
    Sub_SetRefresh(store, A("http://page.test/next"), c.delay);
    Sub_StartRefresh(store);
    EXPECT_EQ((store->flags & ITEM_STORE_REFRESHING) != 0, c.delay >= 0);
    int32_t fired = -1;
    for (size_t i = 0; i < c.advances.size(); ++i) {
      AdvanceTicks(c.advances[i]);
      TakeNotices();
      const int32_t delay = Sub_StepDocument(store, 0);
      bool navigated = false;
      while (Brw_CountRequests(browser()) > 0) {
        HostRequest* request = Brw_TakeRequest(browser(), 0);
        if (request->kind == REQ_NAVIGATE) navigated = true;
        Brw_CompleteRequest(browser(), request, nullptr);
      }
      if (fired < 0 && navigated) fired = static_cast<int32_t>(i);
      if (fired < 0 && c.delay >= 0 && !c.disabled) {
        EXPECT_LE(delay, c.delay + 1) << c.delay;
      }
    }
    EXPECT_EQ(fired, c.firesAt) << c.delay << (c.disabled ? " disabled" : "");
    Sub_ResetStore(store, 0);
    Req_FreeHandle(frame_->currentLoad);
    frame_->currentLoad = nullptr;
    Atom_Release(url_);
    url_ = nullptr;
  }
}

// An image element's item is layout's: one resource per URL, whose load is an image record of the
// store, given back with the resource; no address and the empty one never load.
TEST_F(ItemStoreTest, ImageResourcesHoldTheirRecords) {
  DocItemStore* store = Document("http://page.test/");
  ASSERT_EQ(Frm_OpenImages(store), 1);
  const ArenaHandle first = Rgeo_AddContentItemForText(store, "p.png", 5, 0, 1, 0);
  const ArenaHandle second = Rgeo_AddContentItemForText(store, " p.png", 6, 0, 2, 0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(Rgeo_ItemResource(store, first), Rgeo_ItemResource(store, second));
  EXPECT_NE(Rgeo_AddContentItemForText(store, nullptr, -1, 0, 3, 0), 0u);
  EXPECT_NE(Rgeo_AddContentItemForText(store, "  ", 2, 0, 4, 0), 0u);
  EXPECT_EQ(Records(store), 1);
  const ArenaHandle record = Sub_FindResourceByUrl(store, SUBRES_IMAGE, A("http://page.test/p.png"), 1);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(Sub_GetResource(store, record)->load, Rgeo_Resource(store, Rgeo_ItemResource(store, first))->load);
  // The store's step runs the images; nothing has arrived, so nothing is settled.
  Sub_StepDocument(store, 1);
  EXPECT_EQ(Frm_ImagesSettled(store), 0);
  Sub_ResetStore(store, 0);
  EXPECT_EQ(store->imageState, nullptr);
}

TEST_F(ItemStoreTest, KeptValuesFillNodesOfSixteen) {
  DocItemStore* store = Document("http://page.test/");
  for (int32_t i = 0; i < 17; ++i) {
    const std::string text = "value" + std::to_string(i);
    ASSERT_NE(Sub_KeepAtom(store, text.data(), static_cast<int32_t>(text.size())), nullptr);
  }
  int32_t nodes = 0;
  for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_KEPT])->firstChild; h != 0;
       h = Tree_GetNode(&store->tree, h)->nextSibling)
    ++nodes;
  EXPECT_EQ(nodes, 2);
  Atom url = nullptr;
  EXPECT_EQ(Sub_KeepResolvedUrl(store, "b.png", 5, url_, &url), 0);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(Atom_Text(url), "http://page.test/b.png");
  Sub_ResetStore(store, 0);  // the kept atoms go with the document
}

// Out of memory at any allocation of a request: -6, and nothing of it left behind.
TEST_F(ItemStoreTest, RequestsFailCleanlyWhenMemoryRunsOut) {
  DocItemStore* store = Document("http://page.test/");
  Atom sheet = A("http://page.test/s.css");
  Mem_SetDebugFailAt(0, 0);
  ArenaHandle record = 0;
  // Count the allocations of one request, then fail each in turn.
  Mem_SetDebugFailAt(1000000, 0);
  ASSERT_EQ(Sub_RequestResource(store, sheet, 21, &record), 0);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  Sub_ReleaseResource(store, record);
  ASSERT_GT(calls, 0);
  for (int32_t n = 1; n <= calls; ++n) {
    const int32_t loadsBefore = frame_->window->loadsInProgress;
    Mem_SetDebugFailAt(n, 0);
    const int32_t code = Sub_RequestResource(store, sheet, 21, &record);
    Mem_SetDebugFailAt(0, 0);
    if (code == 0) {
      Sub_ReleaseResource(store, record);
      continue;
    }
    EXPECT_EQ(code, -6) << n;
    EXPECT_EQ(record, 0u) << n;
    EXPECT_EQ(Records(store), 0) << n;
    EXPECT_EQ(frame_->window->loadsInProgress, loadsBefore) << n;
  }
  Sub_ResetStore(store, 0);
}

// A second user of a record, shared (mode 0) or with a cloned load (mode 1), with each allocation
// failing in turn: the finder's memory failure (-1, which requests answer as -6) with no record and
// no load beside the first, or the request done.
TEST_F(ItemStoreTest, SharesAndClonesFailCleanlyWhenMemoryRunsOut) {
  DocItemStore* store = Document("http://page.test/");
  Atom picture = A("http://page.test/p.png");
  ArenaHandle first = 0;
  ASSERT_EQ(Image(store, picture, 0, &first), 1);
  for (const int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    ArenaHandle record = 0;
    Mem_SetDebugFailAt(1000000, 0);
    ASSERT_GE(Image(store, picture, mode, &record), 0);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (record != first) Sub_ReleaseResource(store, record);
    for (int32_t n = 1; n <= calls; ++n) {
      const int32_t loadsBefore = frame_->window->loadsInProgress;
      record = 0;
      Mem_SetDebugFailAt(n, 0);
      const int32_t code = Image(store, picture, mode, &record);
      Mem_SetDebugFailAt(0, 0);
      if (code >= 0) {
        if (record != first) Sub_ReleaseResource(store, record);
        continue;
      }
      EXPECT_EQ(code, -1) << n;
      EXPECT_EQ(Records(store), 1) << n;
      EXPECT_EQ(frame_->window->loadsInProgress, loadsBefore) << n;
    }
    EXPECT_EQ(Records(store), 1);
  }
  Sub_ResetStore(store, 0);
}

// One timer per step, armed timers first by due tick; two due at one tick run in arming order.
// The element work list runs from the store's full step in list order: an item that is not done
// ends the round and its delay bounds the store's; a done item's node goes, an item without a step
// is done at once; the light step leaves the list alone.
struct ElementWork {
  static inline std::vector<std::pair<intptr_t, ArenaHandle>> runs;
  static inline int32_t left[2] = {};
  static int32_t Step(intptr_t context, ArenaHandle element, int32_t* delay) {
    runs.emplace_back(context, element);
    if (--left[context] > 0) {
      *delay = 7;
      return -2;
    }
    return 1;
  }
};

TEST_F(ItemStoreTest, PendingElementWorkRunsInOrderUntilAnItemIsNotDone) {
  DocItemStore* store = Document("http://page.test/");
  const ArenaHandle list = store->lists[ITEM_LIST_ELEMENT_WORK];
  auto queue = [&](ElementWorkStep step, intptr_t context, ArenaHandle element) {
    const ArenaHandle node = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(ElementWorkItem)));
    ASSERT_NE(node, 0u);
    *static_cast<ElementWorkItem*>(Tree_GetPayload(&store->tree, node)) = {element, step, context};
    Tree_InsertBefore(&store->tree, list, 0, node);
  };
  auto count = [&] {
    int32_t n = 0;
    for (ArenaHandle h = Tree_GetNode(&store->tree, list)->firstChild; h != 0; h = Tree_GetNode(&store->tree, h)->nextSibling) ++n;
    return n;
  };
  ElementWork::runs.clear();
  ElementWork::left[0] = 2;
  ElementWork::left[1] = 1;
  queue(ElementWork::Step, 0, 11);
  queue(ElementWork::Step, 1, 12);
  queue(nullptr, 0, 13);
  EXPECT_EQ(Sub_StepDocument(store, 0), 7);
  EXPECT_EQ(ElementWork::runs, (std::vector<std::pair<intptr_t, ArenaHandle>>{{0, 11}}));
  EXPECT_EQ(count(), 3);
  EXPECT_GT(Sub_StepDocument(store, 0), 7);
  EXPECT_EQ(ElementWork::runs, (std::vector<std::pair<intptr_t, ArenaHandle>>{{0, 11}, {0, 11}, {1, 12}}));
  EXPECT_EQ(count(), 0);

  ElementWork::left[1] = 1;
  queue(ElementWork::Step, 1, 14);
  Sub_StepDocument(store, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(ElementWork::runs.size(), 3u);
  Sub_StepDocument(store, 0);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(ElementWork::runs.back(), (std::pair<intptr_t, ArenaHandle>{1, 14}));
}

TEST_F(ItemStoreTest, TimersRunOnePerStepInOrder) {
  DocItemStore* store = Document("http://page.test/");
  const ArenaHandle blink = Sub_FindTimerOfKind(store, DOC_TIMER_BLINK);
  ASSERT_NE(blink, 0u);  // made with the store
  EXPECT_EQ(Sub_StepTimers(store), BRW_IDLE);
  const ArenaHandle a = Sub_NewTimer(store, DOC_TIMER_MARQUEE);
  const ArenaHandle b = Sub_NewTimer(store, DOC_TIMER_MARQUEE);
  const ArenaHandle late = Sub_NewTimer(store, DOC_TIMER_MARQUEE);
  Sub_ArmTimer(store, late, 50);
  Sub_ArmTimer(store, b, 10);
  Sub_ArmTimer(store, a, 10);  // same tick as b, armed after it
  auto first = [&] { return Tree_GetNode(&store->tree, store->lists[ITEM_LIST_TIMERS])->firstChild; };
  EXPECT_EQ(first(), b);
  EXPECT_EQ(Sub_StepTimers(store), 10);
  AdvanceTicks(10);
  EXPECT_EQ(Sub_StepTimers(store), 0);  // b ran; a is due too, for the next step
  EXPECT_EQ(Sub_GetTimer(store, b)->flags & DOC_TIMER_ARMED, 0);
  EXPECT_EQ(Tree_LastChild(&store->tree, store->lists[ITEM_LIST_TIMERS]), b);
  EXPECT_EQ(first(), a);
  EXPECT_EQ(Sub_StepTimers(store), 40);
  EXPECT_EQ(first(), late);
  Sub_DisarmTimer(store, late);
  EXPECT_EQ(Sub_StepTimers(store), BRW_IDLE);
  // Ticks that wrap still compare by their difference.
  SetTicks(0xfffffff0u);
  Sub_ArmTimer(store, a, 0x20);
  EXPECT_EQ(Sub_StepTimers(store), 0x20);
  AdvanceTicks(0x20);
  EXPECT_EQ(Sub_StepTimers(store), BRW_IDLE);
  Sub_ResetStore(store, 0);
}

}  // namespace
