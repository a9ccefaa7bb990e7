// The host request queue: posting, taking, completing, cancelling, filters, default answers,
// reserved memory-low records, the fetch and sub-resource hooks, and custom kinds.
#include <sanitizer/asan_interface.h>

#include <cstring>

#include "browser/tests/browser_fixture.h"
#include "foundation/text/str_handle.h"

namespace {

// Exercises the browser's host request queue from posting to release. A request is posted, waits
// in a tree list, is taken by index and is then completed, which returns its record as
// REQ_KIND_FREE; filters can cancel it while it waits or after it was taken. The helpers build
// zeroed records and read the waiting list straight from the tree, so order is checked without
// taking anything out. Tests share file-level counters and the debug allocator's settings, so a
// counter is zeroed before it is read and the allocator settings are put back before the test
// ends.
class RequestQueueTest : public BrowserTest {
 protected:
  // The zero fill covers the words of every payload, so a test sets just the fields it cares
  // about. The cast to void* keeps the compiler from warning about a raw fill of a class type.
  HostRequest Record(int32_t kind) {
    HostRequest r;
    std::memset(static_cast<void*>(&r), 0, sizeof(r));
    r.kind = kind;
    return r;
  }
  // Follows the sibling links under the main list node, so the result is in queue order with the
  // front first and taken requests are absent. words[1] is read raw: it is the code for window
  // events and notices, and something else for other kinds.
  std::vector<intptr_t> WaitingCodes() {
    std::vector<intptr_t> codes;
    HostRequestQueue* queue = &browser()->requests;
    for (ArenaHandle node = Tree_GetNode(queue->tree, queue->mainList)->firstChild; node != 0;
         node = Tree_GetNode(queue->tree, node)->nextSibling)
      codes.push_back(static_cast<HostRequest*>(Tree_GetPayload(queue->tree, node))->words[1]);
    return codes;
  }
  void CancelAll() {
    const RequestFilter all = {};
    Brw_CancelRequests(&browser()->requests, &all);
  }
};

// Lives as long as the test process, so a test that checks it sets it to zero after its posts and
// before the cancel it wants to count.
int g_cancels = 0;
void CountCancel(HostRequest*) { ++g_cancels; }

// The index counts waiting requests from 0. With codes 10 to 13 waiting, index 2 yields 12, while
// 4 is one past the end and -1 lies before the start, so both give null.
TEST_F(RequestQueueTest, TakeByIndexKeepsTheOthersInOrder) {
  EXPECT_EQ(Brw_TakeRequest(browser(), 0), nullptr);
  for (int32_t code = 10; code < 14; ++code) ASSERT_EQ(Brw_PostWindowEvent(browser(), nullptr, code), 1);
  EXPECT_EQ(Brw_CountRequests(browser()), 4);
  EXPECT_EQ(Brw_TakeRequest(browser(), 4), nullptr);
  EXPECT_EQ(Brw_TakeRequest(browser(), -1), nullptr);
  HostRequest* third = Brw_TakeRequest(browser(), 2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->kind, REQ_WINDOW_EVENT);
  EXPECT_EQ(third->window.code, 12);
  EXPECT_EQ(WaitingCodes(), (std::vector<intptr_t>{10, 11, 13}));
  EXPECT_EQ(Brw_CountRequests(browser()), 3);
  EXPECT_EQ(Brw_CompleteRequest(browser(), third, nullptr), 1);
  // The record can still be read after completion because the queue keeps it for reuse; the kind
  // is what shows that it was given back.
  EXPECT_EQ(third->kind, REQ_KIND_FREE);
  EXPECT_EQ(Brw_TakeRequest(nullptr, 0), nullptr);
}

// Bad records are refused and leave the queue as it was.
TEST_F(RequestQueueTest, BadPostsLeaveTheQueueUnchanged) {
  // One good event goes in first, so a refused post that added, removed or reordered anything
  // would show in the count or the codes below.
  ASSERT_EQ(Brw_PostWindowEvent(browser(), nullptr, 1), 1);
  HostRequest free = Record(REQ_KIND_FREE);
  EXPECT_EQ(Brw_PostRequest(browser(), &free), 0);
  HostRequest cancelled = Record(REQ_CLOSE_WINDOW);
  // The kind is valid here, so the flag alone is the reason for the refusal.
  cancelled.flags = REQ_CANCELLED;
  EXPECT_EQ(Brw_PostRequest(browser(), &cancelled), 0);
  EXPECT_EQ(Brw_PostRequest(browser(), nullptr), 0);
  EXPECT_EQ(Brw_PostRequest(nullptr, &cancelled), 0);
  // 5 and -1 are not accepted as custom kinds; the custom kinds posted further down start at 2050.
  EXPECT_EQ(Brw_PostCustomRequest(browser(), 5, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Brw_PostCustomRequest(browser(), -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 1);
  EXPECT_EQ(WaitingCodes(), (std::vector<intptr_t>{1}));
  EXPECT_EQ(Brw_CompleteRequest(browser(), nullptr, nullptr), 0);
}

// Memory-low notices use the two reserved records, in front, without waking; a second notice of
// the same code is dropped until a released record has refilled its reserved slot.
TEST_F(RequestQueueTest, MemoryLowNoticesUseTheReservedRecords) {
  g_cancels = 0;
  // Static so that the lambda can reach it without a capture; a capturing lambda would not convert
  // to a plain function pointer. It is zeroed separately because a static keeps its value when the
  // test is repeated in one process.
  static int wakes = 0;
  wakes = 0;
  Brw_SetWakeCallback(browser(), [](void*) { ++wakes; }, nullptr);
  ASSERT_EQ(Brw_PostWindowEvent(browser(), nullptr, 5), 1);
  EXPECT_EQ(wakes, 1);
  // Arms the debug allocator before the notices, so that the call count read below covers just
  // them and proves that none tried to allocate.
  Mem_SetDebugFailAt(1, 1);
  // The result is 0 although this notice is queued, and also 0 for the dropped one after it, so
  // the return value does not tell the two apart.
  EXPECT_EQ(Brw_PostNotify(browser(), 0, nullptr, NOTIFY_MEMORY_LOW, nullptr, 100), 0);
  EXPECT_EQ(Brw_PostNotify(browser(), 0, nullptr, NOTIFY_MEMORY_LOW, nullptr, 200), 0);
  EXPECT_EQ(Brw_PostNotify(browser(), 0, nullptr, NOTIFY_MEMORY_LOW_IMAGES, nullptr, 300), 0);
  EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
  Mem_SetDebugFailAt(0, 0);
  // Still the one wake from the window event; the notices added none.
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(Brw_CountRequests(browser()), 3);
  // Each notice goes to the front, so the later images notice stands before the earlier one and
  // the window event comes last.
  EXPECT_EQ(WaitingCodes(), (std::vector<intptr_t>{NOTIFY_MEMORY_LOW_IMAGES, NOTIFY_MEMORY_LOW, 5}));
  HostRequest* first = Brw_TakeRequest(browser(), 1);
  ASSERT_NE(first, nullptr);
  // 100 is the first notice's value: the second, with 200, was dropped and did not overwrite the
  // one waiting.
  EXPECT_EQ(first->notify.value, 100);
  EXPECT_EQ(Brw_CompleteRequest(browser(), first, nullptr), 1);
  // The record taken went back to the empty reserved slot, so the next notice gets through.
  EXPECT_EQ(Brw_PostNotify(browser(), 0, nullptr, NOTIFY_MEMORY_LOW, nullptr, 400), 0);
  // The new notice is placed ahead of the images notice, which is still waiting from before.
  EXPECT_EQ(WaitingCodes(), (std::vector<intptr_t>{NOTIFY_MEMORY_LOW, NOTIFY_MEMORY_LOW_IMAGES, 5}));
  // Other codes go the normal way, with their text interned.
  ASSERT_EQ(Brw_PostNotify(browser(), 0, nullptr, NOTIFY_LIMIT_REACHED, "frames", 3), 1);
  EXPECT_EQ(Brw_CountRequests(browser()), 4);
}

// Cancelling a taken request calls its cancel callback once; completing it afterwards does nothing
// but release it.
TEST_F(RequestQueueTest, CancelledTakenRequestIsOnlyReleased) {
  FrameRecord frame = {};
  ASSERT_EQ(Brw_PostOpenWindow(browser(), &frame, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, CountCancel), 1);
  g_cancels = 0;
  HostRequest* taken = Brw_TakeRequest(browser(), 0);
  ASSERT_NE(taken, nullptr);
  // The cancel reaches a request that was already taken and marks it REQ_CANCELLED. The second
  // call meets the same request again and must not run the callback a second time.
  Brw_CancelForFrame(browser(), &frame, 0);
  Brw_CancelForFrame(browser(), &frame, 0);
  EXPECT_EQ(g_cancels, 1);
  EXPECT_NE(taken->flags & REQ_CANCELLED, 0);
  // Forgets the calls recorded so far, so the count of 0 below speaks of the completion alone.
  Fake().calls.clear();
  // A positive answer is given on purpose: if completion ignored the cancelled flag, it would act
  // on this result.
  HostResult result = {.answer = 1, .value = 1, .word2 = 0, .word3 = 0, .word4 = 0};
  EXPECT_EQ(Brw_CompleteRequest(browser(), taken, &result), 1);
  EXPECT_EQ(Fake_Count("Frm_Navigate"), 0);
  EXPECT_EQ(taken->kind, REQ_KIND_FREE);
  // A waiting request that is cancelled is released at once.
  ASSERT_EQ(Brw_PostOpenWindow(browser(), &frame, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, CountCancel), 1);
  // Here the callback count goes from 1 to 2 and the queue is empty without any call to complete
  // the request.
  Brw_CancelForFrame(browser(), &frame, 0);
  EXPECT_EQ(g_cancels, 2);
  EXPECT_EQ(Brw_CountRequests(browser()), 0);
}

// Load hooks with fixed answers: 0 sends the fetch on to the host as a question, 1 lets it go
// ahead unasked.
int32_t ApproveNothing(BrowserInstance*, FetchRecord*, Atom, int32_t, PostBody*, void*) { return 0; }
int32_t ApproveAll(BrowserInstance*, FetchRecord*, Atom, int32_t, PostBody*, void*) { return 1; }

// With a load hook, a fetch it does not approve becomes a start question that is refused by
// default and when cancelled.
TEST_F(RequestQueueTest, UnapprovedFetchAsksTheHost) {
  Atom url = Atom_InternCStr("http://example.test/a");
  LoneFetch lone(&browser()->fetchGlue, LOAD_METHOD_POST, url);
  FetchRecord* fetch = &lone.record;
  Brw_SetLoadHook(browser(), ApproveAll, nullptr);
  // The hook is reached through the fetch glue, so preStart must be set once a load hook is
  // installed. The next call goes through that pointer with its stored context, and 0 means the
  // fetch may proceed.
  ASSERT_NE(browser()->fetchGlue.preStart, nullptr);
  EXPECT_EQ(browser()->fetchGlue.preStart(fetch, url, 1, nullptr, browser()->fetchGlue.preStartContext), 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 0);
  Brw_SetLoadHook(browser(), ApproveNothing, nullptr);
  // -2 tells the caller that a question was posted and the fetch has to wait for the answer.
  EXPECT_EQ(Brw_OnFetchPreStart(fetch, url, 1, nullptr, browser()), -2);
  HostRequest* start = Brw_TakeRequest(browser(), 0);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->kind, REQ_START);
  HostResult result;
  Brw_DefaultResult(start, &result);
  EXPECT_EQ(result.answer, 0);
  // Set by hand, since the callback was called directly; otherwise the check that completion
  // clears it would prove nothing.
  fetch->flags |= FETCH_F_ASK_START;
  EXPECT_EQ(Brw_CompleteRequest(browser(), start, &result), 1);
  EXPECT_EQ(fetch->state, FETCH_FAILED);  // refused, not accepted
  EXPECT_EQ(fetch->flags & FETCH_F_ASK_START, 0u);
  EXPECT_EQ(lone.entry.error, -185);
  // A POST that needs confirmation asks even when the hook would approve.
  Brw_SetLoadHook(browser(), ApproveAll, nullptr);
  PostBody* body = Fenc_NewPostBody(FENC_RAW, FENC_URLENCODED);
  ASSERT_NE(body, nullptr);
  Req_SetEntryPostBody(&lone.entry, body);
  // The test gives up its own hold on the body once the entry has it.
  Fenc_ReleasePostBody(body);
  fetch->requestFlags = 0x4000;
  // Makes sure the fetch really needs confirmation; without this, the -2 below could not be put
  // down to the POST rule, as the hook approves everything.
  ASSERT_EQ(Ldr_NeedsPostConfirm(fetch), 1);
  EXPECT_EQ(Brw_OnFetchPreStart(fetch, url, 3, nullptr, browser()), -2);
  // State and error still hold the earlier refusal. They are reset so that FETCH_FAILED and -185
  // can come only from closing the fetch.
  fetch->state = FETCH_WAITING;
  lone.entry.error = 0;
  // Closing the fetch cancels its waiting question, which ends in the same refusal as a no from
  // the host and leaves the queue empty.
  Brw_OnFetchClosed(fetch, browser());
  EXPECT_EQ(fetch->state, FETCH_FAILED);
  EXPECT_EQ(lone.entry.error, -185);
  EXPECT_EQ(Brw_CountRequests(browser()), 0);
  Atom_Release(url);
}

// A 307 answer to a POST always reaches the host and its default answer keeps the method.
TEST_F(RequestQueueTest, RedirectsAskTheHostUnlessSilent) {
  struct Case {
    bool silent;
    int32_t status;
    int32_t method;
    int32_t result;
    // Serves twice: as the value in the default answer and as the fetch's method after completion.
    // It is not looked at when result is 0.
    intptr_t defaultValue;
  };
  // A result of 0 means the redirect is followed unasked, -2 that the host is asked. Row {true,
  // 307, 3, -2, 3} asks in spite of the silent flag, while the same status with method 1 does not;
  // without the flag both rows ask.
  const Case cases[] = {{true, 302, 3, 0, 0}, {true, 307, 1, 0, 0}, {true, 307, 3, -2, 3},
                        {false, 302, 1, -2, 1}, {false, 307, 3, -2, 3}};
  Atom from = Atom_InternCStr("http://example.test/form");
  Atom to = Atom_InternCStr("http://example.test/next");
  for (const Case& c : cases) {
    LoneFetch lone(&browser()->fetchGlue, c.method, from);
    FetchRecord* fetch = &lone.record;
    // Assigned rather than combined, so no flag is carried over from the previous row.
    browser()->flags = c.silent ? BRW_SILENT_REDIRECTS : 0;
    EXPECT_EQ(browser()->fetchGlue.redirect(fetch, c.status, 0, c.method, from, to, browser()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Brw_CountRequests(browser()), 0);
      continue;
    }
    HostRequest* redirect = Brw_TakeRequest(browser(), 0);
    ASSERT_NE(redirect, nullptr);
    HostResult result;
    Brw_DefaultResult(redirect, &result);
    EXPECT_EQ(result.answer, 1);
    EXPECT_EQ(result.value, c.defaultValue);
    EXPECT_EQ(Brw_CompleteRequest(browser(), redirect, &result), 1);
    // The accepted redirect is not followed on the spot: completion stores the target in the entry
    // and flags the fetch for a restart.
    EXPECT_EQ(lone.entry.redirectTarget, to);
    EXPECT_NE(fetch->flags & FETCH_F_RESTART, 0u);
    EXPECT_EQ(fetch->method, c.defaultValue);
  }
  Atom_Release(from);
  Atom_Release(to);
}

TEST_F(RequestQueueTest, DefaultAnswersByKind) {
  struct Case {
    int32_t kind;
    intptr_t answer;
    intptr_t value;
  };
  // Kinds 0, 1, 2, 14 and 17 default to answer 1. Kind 16 is the one row with a nonzero value, and
  // it goes with answer 0.
  const Case cases[] = {{0, 1, 0},  {1, 1, 0},  {2, 1, 0},  {3, 0, 0},  {4, 0, 0},  {7, 0, 0},  {10, 0, 0},
                        {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 1, 0}, {15, 0, 0}, {16, 0, 1}, {17, 1, 0},
                        {18, 0, 0}, {23, 0, 0}, {29, 0, 0}, {33, 0, 0}, {36, 0, 0}};
  for (const Case& c : cases) {
    HostRequest r = Record(c.kind);
    HostResult result;
    // A nonzero pattern, so that a word Brw_DefaultResult failed to write would show up as garbage
    // rather than pass as 0.
    std::memset(&result, 0x5a, sizeof(result));
    Brw_DefaultResult(&r, &result);
    EXPECT_EQ(result.answer, c.answer) << c.kind;
    EXPECT_EQ(result.value, c.value) << c.kind;
    EXPECT_EQ(result.word2 | result.word3 | result.word4, 0) << c.kind;
  }
}

// Filters by their words, against requests of several kinds at once.
TEST_F(RequestQueueTest, FiltersMatchTheirKindsWords) {
  WindowRecord* window = AddWindow(&browser()->firstClass);
  // A second window gives the window and target filters something they must pass over.
  WindowRecord* other = AddWindow(&browser()->firstClass);
  FrameRecord* frame = window->topFrame;
  FrameRecord* otherFrame = other->topFrame;
  LoneFetch lone(&browser()->fetchGlue);
  FetchRecord* fetch = &lone.record;
  HostContentJob job{};
  SubresourceItem item = {};
  LoadRequest navigation = {};
  navigation.flags = 0x40000;
  ASSERT_EQ(Brw_PostNavigate(browser(), frame, nullptr, &navigation, 0, 77, nullptr), 1);   // [0]
  // Counted in, the navigation starts the window's loading: window event 0, taken out here.
  HostRequest* started = Brw_TakeRequest(browser(), 1);
  // It was taken from index 1, right behind the navigation. Removing it keeps the numbers [0] to
  // [5] in step with firstMatch in the table below.
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->kind, REQ_WINDOW_EVENT);
  EXPECT_EQ(started->window.code, 0);
  Brw_CompleteRequest(browser(), started, nullptr);
  ASSERT_EQ(Brw_PostFrameEvent(browser(), otherFrame, 1), 1);                              // [1]
  ASSERT_EQ(Brw_PostStartQuestion(browser(), fetch, nullptr, 1, nullptr), 1);             // [2]
  ASSERT_EQ(Brw_PostHostContentStart(browser(), &job), 1);                                 // [3]
  LoadRequest subresource = {};
  ASSERT_EQ(Brw_PostLoadUrl(browser(), frame, &subresource, &item, 0, 0, nullptr), 1);    // [4]
  ASSERT_EQ(Brw_PostCloseWindow(browser(), other), 1);                                    // [5]
  // The navigation and the sub-resource load, both in this window, are counted; the other posts do
  // not raise the number.
  EXPECT_EQ(window->loadsInProgress, 2);
  struct Case {
    RequestFilter filter;
    int32_t firstMatch;  // index among the requests above, -1 none
  };
  auto w = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
  // Brw_FindRequest returns the first match in queue order: FILTER_WINDOW for the other window
  // gives 1, its frame event, although its close request at 5 comes later. Zero words differ by
  // kind: a sub-resource filter with item 0 finds nothing instead of matching every item.
  // FILTER_TEST takes the kind in its first word and the function to call in its second. Filter
  // kind 12 matches nothing.
  const Case cases[] = {
      {{FILTER_ALL, 0, 0, 0}, 0},
      {{FILTER_TARGET, w(otherFrame), 0, 0}, 1},
      {{FILTER_TARGET_MODE, w(otherFrame), 1, 0}, -1},  // frame events allow mode 0 only
      {{FILTER_TARGET_MODE, w(frame), 1, 0}, 4},        // navigations mode 0 only; loads any mode
      {{FILTER_WINDOW, w(other), 0, 0}, 1},
      {{FILTER_WINDOW_ALL, w(window), 0, 0}, 0},
      {{FILTER_INITIATOR, w(frame), 0, 0}, 0},
      {{FILTER_FETCH, w(fetch), 0, 0}, 2},
      {{FILTER_CONNECTION, w(fetch), 0, 0}, -1},
      {{FILTER_NAVIGATION, w(window), w(frame), 77}, 0},
      {{FILTER_NAVIGATION, w(window), 0, 78}, -1},
      {{FILTER_HOST_JOB, w(&job), 0, 0}, 3},
      {{FILTER_SUBRESOURCE, w(frame), w(&item), 0}, 4},
      {{FILTER_SUBRESOURCE, w(frame), 0, 0}, -1},
      {{FILTER_TEST, REQ_CLOSE_WINDOW, reinterpret_cast<intptr_t>(&Brw_RequestHasKind), 0}, 5},
      {{12, 0, 0, 0}, -1},
  };
  // Handles are collected front to back, so nodes[i] belongs to the request marked [i] above.
  std::vector<ArenaHandle> nodes;
  HostRequestQueue* queue = &browser()->requests;
  for (ArenaHandle node = Tree_GetNode(queue->tree, queue->mainList)->firstChild; node != 0;
       node = Tree_GetNode(queue->tree, node)->nextSibling)
    nodes.push_back(node);
  // Has to stop the test on a mismatch, because the table's numbers index into nodes.
  ASSERT_EQ(nodes.size(), 6u);
  for (const Case& c : cases) {
    ArenaHandle found = Brw_FindRequest(queue, &c.filter);
    // Handle 0 means no node, so a firstMatch of -1 is compared with 0.
    EXPECT_EQ(found, c.firstMatch < 0 ? 0u : nodes[static_cast<size_t>(c.firstMatch)]) << "filter " << c.filter.kind;
  }
  // The cancel helpers remove what their filters name, and cancelled loads count off.
  Brw_CancelSubresourceLoad(browser(), frame, &item);
  Brw_CancelForObject(browser(), &job);
  Brw_CancelNavigations(browser(), window, frame, 0);  // id 0 cancels nothing
  // Six requests less the sub-resource load and the host job leave four; the navigation is still
  // among them.
  EXPECT_EQ(Brw_CountRequests(browser()), 4);
  Brw_CancelNavigations(browser(), window, frame, 77);
  // The cancelled sub-resource load took the count from 2 to 1, and the navigation now takes it to
  // 0, which posts the window event for the end of loading.
  EXPECT_EQ(window->loadsInProgress, 0);
  Brw_CancelForWindow(browser(), other);
  // The other window's frame event and close request are gone; the start question is what remains
  // beside the window event.
  EXPECT_EQ(Brw_CountRequests(browser()), 2);  // with the window event 2 that ended the loading
  Brw_CancelForFetch(browser(), fetch);
  ASSERT_EQ(Brw_CountRequests(browser()), 1);
  HostRequest* ended = Brw_TakeRequest(browser(), 0);
  EXPECT_EQ(ended->kind, REQ_WINDOW_EVENT);
  EXPECT_EQ(ended->window.code, 2);
  Brw_CompleteRequest(browser(), ended, nullptr);
}

TEST_F(RequestQueueTest, HistoryMoveLosesOnlyTheFramesCrossedEntries) {
  WindowRecord* window = AddWindow(&browser()->firstClass);
  FrameRecord* frame = window->topFrame;
  FrameRecord* child = AddChildFrame(frame);
  ASSERT_EQ(Brw_PostHistoryGo(browser(), window, -1, 0, nullptr), 1);
  HostRequestQueue* queue = &browser()->requests;
  // Taken from Mem_Alloc because the request owns the array once it is attached; the test does not
  // free it.
  CrossedEntry* entries = static_cast<CrossedEntry*>(Mem_Alloc(3 * sizeof(CrossedEntry)));
  // Looks at the payload in place, without taking it, so the request is still waiting when the
  // cancels below run.
  HostRequest* r = static_cast<HostRequest*>(Tree_GetPayload(queue->tree, Tree_GetNode(queue->tree, queue->mainList)->firstChild));
  entries[0] = {frame, nullptr, 1};
  entries[1] = {child, nullptr, 2};
  entries[2] = {frame, nullptr, 3};
  r->historyGo.crossed = entries;
  r->historyGo.crossedCount = 3;
  const RequestFilter byChild = {FILTER_TARGET, reinterpret_cast<intptr_t>(child), 0, 0};
  // The move was posted for the window, yet a target filter finds it through the frames in its
  // crossed entries.
  EXPECT_NE(Brw_FindRequest(queue, &byChild), 0u);
  Brw_CancelForFrame(browser(), frame, 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 1);
  // Entries 0 and 2 named the frame and are removed; the child's entry moves from index 1 to 0 and
  // the request itself stays.
  ASSERT_EQ(r->historyGo.crossedCount, 1);
  EXPECT_EQ(r->historyGo.crossed[0].frame, child);
  Brw_CancelForWindow(browser(), window);
  EXPECT_EQ(Brw_CountRequests(browser()), 0);
  // Cancelling the whole move also has to clear the history's mark that a move was requested, and
  // does so once.
  EXPECT_EQ(Fake_Count("Hist_ClearGoRequested"), 1);
}

// Whether a freed block still holds the tail of a text (the head may carry the heap's own links).
bool FreedBlockHolds(const char* block, const char* text) {
  size_t length = std::strlen(text);
  // Address Sanitizer reports reads of freed memory, so the range is opened for the comparison and
  // closed again afterwards.
  ASAN_UNPOISON_MEMORY_REGION(block, length);
  bool holds = std::memcmp(block + 8, text + 8, length - 8) == 0;
  ASAN_POISON_MEMORY_REGION(block, length);
  return holds;
}

// The stored and the given password never outlive the request in the heap.
TEST_F(RequestQueueTest, CredentialsAreZeroedWhenReleased) {
  Atom url = Atom_InternCStr("http://example.test/secure");
  LoneFetch lone(&browser()->fetchGlue, LOAD_METHOD_GET, url);
  FetchRecord* fetch = &lone.record;
  // What net's client holds for the realm: the request carries copies the host may prefill with.
  MemHandle storedUser = Str_NewHandleFromCStr("ann");
  MemHandle storedPassword = Str_NewHandleFromCStr("stored-secret-1");
  ASSERT_EQ(Http_SetCredentials(&browser()->fetchGlue.client, AUTH_SCHEME_BASIC, 0, nullptr, 0, "x", 1, storedUser,
                                storedPassword, url, nullptr, 0, 0),
            1);
  // Freed before the authentication callback runs, so the user and password found in the request
  // must come from the client's store.
  Mem_FreeHandle(storedUser);
  Mem_FreeHandle(storedPassword);
  ASSERT_EQ(browser()->fetchGlue.authenticate(fetch, 0, 0, "realm=\"x\"", "x", url, nullptr, 0, browser()), 0);
  HostRequest* auth = Brw_TakeRequest(browser(), 0);
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(auth->kind, REQ_CREDENTIALS);
  EXPECT_TRUE(Str_HandleEqualsCStr(auth->credentials.realm, "x"));
  EXPECT_TRUE(Str_HandleEqualsCStr(auth->credentials.user, "ann"));
  ASSERT_TRUE(Str_HandleEqualsCStr(auth->credentials.password, "stored-secret-1"));
  HostResult result;
  Brw_DefaultResult(auth, &result);
  // The words are joined with OR, so the sum is 0 only if the default answer gives neither a yes
  // nor any credentials.
  EXPECT_EQ(result.answer | result.value | result.word2 | result.word3 | result.word4, 0);
  result.answer = 1;
  // The answer carries C strings in its words: the user name in value, the password in word2.
  result.value = reinterpret_cast<intptr_t>("user");
  result.word2 = reinterpret_cast<intptr_t>("given-secret-22");
  Mem_SetDebugMoveAll(0);  // keep the blocks where they are so the test can look at them
  // Must be read before completion, which releases the request's handles and leaves no other way
  // to the block.
  const char* stored = static_cast<const char*>(auth->credentials.password->block);
  EXPECT_EQ(Brw_CompleteRequest(browser(), auth, &result), 1);
  EXPECT_FALSE(FreedBlockHolds(stored, "stored-secret-1"));
  // The given credentials reached the client's store.
  MemHandle heldUser = nullptr, heldPassword = nullptr;
  int32_t flag2 = 0, flag4 = 0;
  ASSERT_EQ(Http_GetCredentials(&browser()->fetchGlue.client, url, 0, nullptr, 0, "x", 1, &heldUser, &heldPassword,
                                &flag2, &flag4),
            1);
  EXPECT_TRUE(Str_HandleEqualsCStr(heldUser, "user"));
  EXPECT_TRUE(Str_HandleEqualsCStr(heldPassword, "given-secret-22"));
  // Http_GetCredentials hands out handles that the caller has to free.
  Mem_FreeHandle(heldUser);
  Mem_FreeHandle(heldPassword);
  // Turns block moving back on, as the setting is global and would otherwise carry over into later
  // tests.
  Mem_SetDebugMoveAll(1);
  // Refused: the fetch's authentication is cancelled.
  ASSERT_EQ(Brw_OnFetchAuth(fetch, 0, 1, "", "y", url, nullptr, 0, browser()), 0);
  HostRequest* second = Brw_TakeRequest(browser(), 0);
  // A zeroed result has answer 0, which is a refusal.
  HostResult refuse = {};
  fetch->flags |= FETCH_F_ASK_AUTH | FETCH_F_RETRY | FETCH_F_DISCARD;
  EXPECT_EQ(Brw_CompleteRequest(browser(), second, &refuse), 1);
  EXPECT_EQ(fetch->flags & (FETCH_F_ASK_AUTH | FETCH_F_RETRY | FETCH_F_DISCARD), 0u);
  Atom_Release(url);
}

// One request at a time posted, taken and completed allocates nothing after the first round.
TEST_F(RequestQueueTest, SteadyTrafficAllocatesNothing) {
  FrameRecord frame = {};
  for (int32_t round = 0; round < 50; ++round) {
    // Round 0 may allocate. From round 1 the calls are counted afresh, with a failure point so far
    // off that it is not reached, so the allocator only counts.
    if (round == 1) Mem_SetDebugFailAt(1 << 30, 0);
    ASSERT_EQ(Brw_PostFrameEvent(browser(), &frame, round), 1);
    HostRequest* taken = Brw_TakeRequest(browser(), 0);
    ASSERT_NE(taken, nullptr);
    ASSERT_EQ(Brw_CompleteRequest(browser(), taken, nullptr), 1);
  }
  EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
  Mem_SetDebugFailAt(0, 0);
  // Four taken at once need one node beyond the three inside the queue, and it is reused later.
  std::vector<HostRequest*> taken;
  // All four are posted before any is taken, and all four are taken before any is completed, so
  // four records are out at the same time.
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(Brw_PostFrameEvent(browser(), &frame, i), 1);
  for (int32_t i = 0; i < 4; ++i) taken.push_back(Brw_TakeRequest(browser(), 0));
  for (HostRequest* r : taken) ASSERT_EQ(Brw_CompleteRequest(browser(), r, nullptr), 1);
  // Counting restarts after the first batch, so the second passes only if the additional node was
  // kept and is used again.
  Mem_SetDebugFailAt(1 << 30, 0);
  taken.clear();
  for (int32_t i = 0; i < 4; ++i) ASSERT_EQ(Brw_PostFrameEvent(browser(), &frame, i), 1);
  for (int32_t i = 0; i < 4; ++i) taken.push_back(Brw_TakeRequest(browser(), 0));
  for (HostRequest* r : taken) ASSERT_EQ(Brw_CompleteRequest(browser(), r, nullptr), 1);
  EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
  Mem_SetDebugFailAt(0, 0);
}

TEST_F(RequestQueueTest, SubresourceLoadsAskWhenTheFrameSaysSo) {
  WindowRecord* window = AddWindow(&browser()->firstClass);
  FrameRecord* frame = window->topFrame;
  DocItemStore& store = *frame->itemStore;
  SubresourceItem item = {};
  // This mark is set by the test; asking the host adds 0x8, and completion has to clear both,
  // which is why 0x18 is checked at the end.
  item.marks = 0x10;
  Atom url = Atom_InternCStr("http://example.test/i.png");
  LoadRequest request = Fake_Request(browser(), url);
  // The request holds the URL from here on, so the test can drop its own reference.
  Atom_Release(url);
  LoadHandle* handle = nullptr;
  // Permission bit clear: the load opens at once.
  EXPECT_EQ(browser()->subresources.hooks.loadOpen(&store, &request, 0, 0, &item, &handle), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Fake_Count("FakeNet.open"), 1);
  EXPECT_EQ(Brw_CountRequests(browser()), 0);
  Req_FreeHandle(handle);
  // Images ask the host.
  frame->subresourcePermissions = FRAME_ASK_IMAGES;
  EXPECT_EQ(Brw_OnSubresourceLoad(&store, &request, 0, 0, &item, &handle), 0);
  // The test did not reset the pointer after freeing the first load, so null shows that the asking
  // path writes it. Both paths return 0, and the handle is what tells an opened load from a
  // pending one.
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(item.marks & 0x8, 0x8);
  EXPECT_EQ(request.url, nullptr);  // moved into the request
  // A load counts as in progress while its question is still waiting for the host.
  EXPECT_EQ(window->loadsInProgress, 1);
  HostRequest* asked = Brw_TakeRequest(browser(), 0);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->kind, REQ_LOAD_URL);
  // A null result is enough for a yes here: the load is opened during completion and stored in the
  // item.
  EXPECT_EQ(Brw_CompleteRequest(browser(), asked, nullptr), 1);
  EXPECT_EQ(item.marks & 0x18, 0);
  EXPECT_EQ(Fake_Count("Plg_StreamFailed"), 0);
  // The host's yes opened the load for the item.
  ASSERT_NE(item.load, nullptr);
  // The opened load is left to the test to free.
  Req_FreeHandle(item.load);
}

// Custom kinds: their own completion, release and match callbacks.
int g_customCompleted = 0;
int g_customReleased = 0;
// Adds the kind rather than 1, so the total shows which kinds were completed. The returned answer
// becomes the return value of Brw_CompleteRequest.
intptr_t CompleteCustom(BrowserInstance*, HostRequest* request, HostResult* result) {
  g_customCompleted += static_cast<int>(request->kind);
  return result->answer;
}
// Runs for cancelled and for completed requests alike; summing the kinds shows which ones were
// released.
void ReleaseCustom(HostRequest*, intptr_t, int32_t kind) { g_customReleased += kind; }
// Recognizes target filters only, so a custom request with this callback is not matched by a
// window or fetch filter.
int32_t MatchTarget(HostRequest* request, const RequestFilter* filter) {
  return filter->kind == FILTER_TARGET && reinterpret_cast<intptr_t>(request->custom.target) == filter->word1;
}

TEST_F(RequestQueueTest, CustomKindsUseTheirCallbacks) {
  int target = 0;
  // Only kind 2053 gets a target, so the filter below can match just one of the four.
  for (int32_t kind = 2050; kind <= 2053; ++kind)
    ASSERT_EQ(Brw_PostCustomRequest(browser(), kind, kind - 2050, CountCancel, CompleteCustom, ReleaseCustom,
                                    MatchTarget, kind == 2053 ? &target : nullptr),
              1);
  g_cancels = g_customCompleted = g_customReleased = 0;
  const RequestFilter byTarget = {FILTER_TARGET, reinterpret_cast<intptr_t>(&target), 0, 0};
  Brw_CancelByFilter(browser(), &byTarget);
  EXPECT_EQ(g_cancels, 1);
  // Cancelling a waiting request runs its cancel callback and then also its release callback,
  // without the completion callback.
  EXPECT_EQ(g_customReleased, 2053);
  EXPECT_EQ(Brw_CountRequests(browser()), 3);
  HostRequest* first = Brw_TakeRequest(browser(), 0);
  HostResult yes = {.answer = 1, .value = 0, .word2 = 0, .word3 = 0, .word4 = 0};
  EXPECT_EQ(Brw_CompleteRequest(browser(), first, &yes), 1);
  EXPECT_EQ(g_customCompleted, 2050);
  HostResult no = {};
  // The 0 is the callback's own answer and not a sign of failure: the release sum below includes
  // 2051, so the request was completed and released.
  EXPECT_EQ(Brw_CompleteRequest(browser(), Brw_TakeRequest(browser(), 0), &no), 0);
  EXPECT_EQ(g_customReleased, 2053 + 2050 + 2051);
}

// A plain TEST without the fixture, since these helpers work on bare records and need no browser
// instance.
TEST(RequestQueueHelpers, FilterEqualityAndHostRecords) {
  struct Case {
    RequestFilter a;
    RequestFilter b;
    int32_t equal;
  };
  // The rows show how many words count for each kind: none for 0, the first for 1, the first two
  // for 6 and 7, all three for 9. So {7, 1, 2, 9} equals {7, 1, 2, 8}, but {9, 1, 2, 3} differs
  // from {9, 1, 2, 4}. Kind 11 is unequal even to an identical filter, and different kinds are
  // unequal whatever their words.
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 4, 5, 6}, 1}, {{1, 1, 2, 0}, {1, 1, 3, 0}, 1}, {{1, 1, 0, 0}, {1, 2, 0, 0}, 0},
      {{6, 1, 2, 0}, {6, 1, 3, 0}, 0}, {{7, 1, 2, 9}, {7, 1, 2, 8}, 1}, {{9, 1, 2, 3}, {9, 1, 2, 4}, 0},
      {{9, 1, 2, 3}, {9, 1, 2, 3}, 1}, {{11, 1, 2, 0}, {11, 1, 2, 0}, 0}, {{2, 1, 0, 0}, {8, 1, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Brw_FilterEquals(&c.a, &c.b), c.equal) << c.a.kind;
  TimerService timers = {};
  // A 0 in the second argument is refused and the record stays untouched; with 1 it is filled and
  // the last argument becomes the context.
  EXPECT_EQ(Brw_FillHostRecord(&timers, 0, 1, 2), 0);
  EXPECT_EQ(timers.set, nullptr);
  EXPECT_EQ(Brw_FillHostRecord(&timers, 1, 2, 3), 1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(timers.context), 3);
}

}  // namespace
