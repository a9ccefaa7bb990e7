// Requests, header lines, the body buffer, handles and their close counting, and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "net/load_records.h"
#include "net/tests/load_fixture.h"

namespace {

// Runs requests, entries and handles against the body buffer directly, with no queue or loader in
// between. A request supplies the address, headers, fragment and post body; an entry and a handle
// are made from it, and it can then be disposed while the handle holds the entry. Tests write
// through the entry's response or through the handle and read back through the handle, so freeing
// the handles is what lets the entry go. The memory tests arm the allocator's debug failure just
// before the call under test and must disarm it right after, or it would hit the checks and later
// tests.
class LoadRecordsTest : public LoadTest {
 protected:
  // An entry with a handle on it, outside any queue.
  LoadHandle* Bare(const char* url = "http://example.test/file.txt") {
    LoadRequest request;
    EXPECT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U(url), 0, nullptr), 0);
    LoadEntry* entry = Req_NewEntry(&manager_, &request);
    LoadHandle* handle = Req_NewHandle(&request);
    // The entry and the handle have taken what they need from the request by now, so it can go
    // before the two are joined.
    Req_Dispose(&request);
    // From here the handle holds the entry's one reference: a clone brings the count to 2, as the
    // close-counting test checks.
    Req_SetHandleEntry(handle, entry);
    return handle;
  }

  // The out-of-memory test compares two of these readings for equality, so the heap is compacted
  // before measuring. The total is what counts; the largest free block is fetched and ignored.
  static int32_t FreeBytes() {
    Mem_Compact();
    int32_t total = 0;
    int32_t largest = 0;
    Mem_GetFreeStats(&total, &largest);
    return total;
  }
};

TEST_F(LoadRecordsTest, InitSplitsTheFragmentAndStripsTheReferrersUserInformation) {
  Atom plain = U("http://example.test/a?q=1");
  // Taken before the request exists, so that the check below can tell sharing from copying: a URL
  // without a fragment keeps the same atom and adds one reference.
  const int32_t before = Atom_Header(plain)->references;
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, U("http://user:pw@ref.test/x"), plain, 35, nullptr), 0);
  EXPECT_EQ(request.url, plain);
  EXPECT_EQ(Atom_Header(plain)->references, before + 1);
  EXPECT_EQ(request.fragment, nullptr);
  EXPECT_EQ(request.schemeId, 0);
  EXPECT_EQ(std::string(Atom_Text(request.referrer)), "http://ref.test/x");
  EXPECT_EQ(request.spans[7].length, 4);  // "?q=1"
  Req_Dispose(&request);

  ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("https://example.test/p#frag"), 35, nullptr), 0);
  // The fragment leaves the URL and is kept apart as text, with its # sign. Two addresses that
  // differ in the fragment alone thus give the same request URL.
  EXPECT_EQ(std::string(Atom_Text(request.url)), "https://example.test/p");
  EXPECT_EQ(Text(request.fragment), "#frag");
  EXPECT_EQ(request.schemeId, 1);
  EXPECT_EQ(request.fragmentCharset, 35);

  // The handle keeps an escaped copy and gives the fragment back unescaped.
  ASSERT_EQ(Req_SetRequestFragment(&request, "#a b", 4, 35), 1);
  LoadHandle* handle = Req_NewHandle(&request);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Text(handle->fragment), "#a%20b");
  MemHandle back = Req_GetHandleFragment(handle);
  EXPECT_EQ(Text(back), "#a b");
  Mem_FreeHandle(back);
  Req_FreeHandle(handle);
  Req_Dispose(&request);

  EXPECT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, nullptr, 0, nullptr), -1);
}

TEST_F(LoadRecordsTest, HeaderLines) {
  struct Case {
    // With 8, adding a name that is already there joins the value to its line after a comma; with
    // 0 the same add writes a second line.
    uint32_t flags2;
    std::vector<std::pair<std::string, std::string>> adds;  // name "#27" adds by id
    std::string lines;
  };
  // Names match without regard to case, and the first spelling stays: X-Thing then x-thing gives
  // one X-Thing line. In the third case "A:" loses its colon, and "a" still finds that line
  // although B was added in between, giving "A: 1, 3". Spaces around a name are trimmed.
  const Case cases[] = {
      {8, {{"X-Thing", "one"}, {"x-thing", "two"}}, "X-Thing: one, two\r\n"},
      {0, {{"X-Thing", "one"}, {"x-thing", "two"}}, "X-Thing: one\r\nx-thing: two\r\n"},
      {8, {{"A:", "1"}, {"B", "2"}, {"a", "3"}}, "A: 1, 3\r\nB: 2\r\n"},
      {0, {{"#27", "http://r.test/"}}, "Referer: http://r.test/\r\n"},
      {0, {{"  Spaced  ", "v"}}, "Spaced: v\r\n"},
  };
  for (const Case& c : cases) {
    LoadRequest request;
    ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("http://h.test/"), 0, nullptr), 0);
    request.flags2 = c.flags2;
    for (const auto& [name, value] : c.adds) {
      // "#27" is a marker of this table and not a header name: it sends the value through the call
      // that takes a header id, and id 27 is written as Referer.
      const int32_t ok = name == "#27" ? Req_AddStdHeaderLine(&request, 27, value.data(), static_cast<int32_t>(value.size()))
                                       : Req_AddHeaderLine(&request, name.data(), static_cast<int32_t>(name.size()),
                                                           value.data(), static_cast<int32_t>(value.size()));
      EXPECT_EQ(ok, 1);
    }
    EXPECT_EQ(Text(request.headerLines), c.lines);
    Req_Dispose(&request);
  }

  // A null value with a positive length adds nothing and succeeds; with length 0 it adds an empty value.
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("http://h.test/"), 0, nullptr), 0);
  EXPECT_EQ(Req_AddHeaderLine(&request, "X", 1, nullptr, 5), 1);
  EXPECT_EQ(request.headerLines, nullptr);
  EXPECT_EQ(Req_AddHeaderLine(&request, "X", 1, nullptr, 0), 1);
  EXPECT_EQ(Text(request.headerLines), "X: \r\n");
  // A missing name is an error, unlike the missing value above. " : " fails too, since nothing is
  // left once the spaces and the colon are trimmed.
  EXPECT_EQ(Req_AddHeaderLine(&request, nullptr, 3, "v", 1), 0);
  EXPECT_EQ(Req_AddHeaderLine(&request, " : ", 3, "v", 1), 0);
  Req_Dispose(&request);
}

// Out of memory while adding a line leaves the lines exactly as they were.
TEST_F(LoadRecordsTest, AHeaderLineThatCannotBeAddedLeavesTheLinesAsTheyWere) {
  // Both flag values are needed because adding Accept again takes two different ways: with 0 a new
  // line is appended, with 8 the existing line has to be rewritten, where a failure halfway could
  // damage it.
  for (uint32_t flags2 : {0u, 8u}) {
    for (int32_t failAt = 1; failAt <= 4; failAt++) {
      LoadRequest request;
      ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("http://h.test/"), 0, nullptr), 0);
      request.flags2 = flags2;
      ASSERT_EQ(Req_AddHeaderLine(&request, "Accept", 6, "text/html", 9), 1);
      const std::string before = Text(request.headerLines);
      const std::string longValue(5000, 'v');
      Mem_SetDebugFailAt(failAt, 1);
      const int32_t ok = Req_AddHeaderLine(&request, "Accept", 6, longValue.data(), 5000);
      // Disarmed before anything else runs, so that the failure can hit nothing but the call
      // above.
      Mem_SetDebugFailAt(0, 0);
      // Either result is accepted, because failAt may lie beyond the number of allocations the
      // call makes. The add then succeeds and the lines must have changed; a call that reports 0
      // must have changed nothing.
      if (ok == 0) {
        EXPECT_EQ(Text(request.headerLines), before) << failAt;
      } else {
        EXPECT_NE(Text(request.headerLines), before);
      }
      Req_Dispose(&request);
    }
  }
}

TEST_F(LoadRecordsTest, EqualRequestsComparePostBodiesOnly) {
  auto make = [&](int32_t method, const char* bytes, LoadRequest* r) {
    ASSERT_EQ(Req_Init(r, &manager_, 0, method, nullptr, U("http://h.test/form"), 0, nullptr), 0);
    ASSERT_EQ(Req_SetPostData(r, 1, bytes, static_cast<int32_t>(std::strlen(bytes))), 1);
  };
  LoadRequest a, b;
  make(LOAD_METHOD_POST, "a=1", &a);
  make(LOAD_METHOD_POST, "a=2", &b);
  EXPECT_EQ(Req_EqualRequests(&a, &b, 0), 0);
  Req_Dispose(&b);
  make(LOAD_METHOD_POST, "a=1", &b);
  EXPECT_EQ(Req_EqualRequests(&a, &b, 0), 1);
  Req_Dispose(&a);
  Req_Dispose(&b);
  make(LOAD_METHOD_GET, "a=1", &a);
  make(LOAD_METHOD_GET, "b=2", &b);
  // The bodies differ, "a=1" against "b=2", yet the requests are equal because the method is GET.
  // The same kind of difference made the two POST requests unequal above.
  EXPECT_EQ(Req_EqualRequests(&a, &b, 0), 1);
  // The same pair that was just equal becomes unequal once b carries this flag and the caller
  // passes 4.
  b.flags2 = REQF2_COMPARED;
  EXPECT_EQ(Req_EqualRequests(&a, &b, 4), 0);
  Req_Dispose(&a);
  Req_Dispose(&b);
}

// A body written in the HTTP loader's 2,048-byte pieces, of unknown length: the bytes its block's
// growth may move (the block's size at each growth) are linear in the body's size, and the body
// arrives whole.
TEST_F(LoadRecordsTest, BodyBlockGrowsGeometrically) {
  // Returns the sum of the block sizes found at each change of size, an upper bound on the bytes
  // that growing may copy. A block going from 4,096 to 8,192 to 16,384 would add 4,096 and then
  // 8,192; the first allocation adds 0.
  const auto work = [this](int32_t total) {
    LoadHandle* h = Bare();
    LoadEntry* e = h->entry;
    Req_AddExpectedLength(e, -1);
    int64_t moved = 0;
    int32_t size = 0;
    for (int32_t written = 0; written < total;) {
      int32_t room = 0;
      // A write is a pair of calls: this one gives the place and the room, and
      // Req_AddReceivedBytes reports how much was written. The pair is completed even when nothing
      // was written, with 0, as the tests below do.
      uint8_t* at = Req_GetWriteBuffer(e, 2048, &room);
      EXPECT_NE(at, nullptr);
      if (at == nullptr) break;
      const int32_t block = Mem_GetHandleSize(e->response->body);
      if (block != size) moved += size;
      size = block;
      // The room can be smaller or larger than the 2,048 asked for, so the piece is limited by
      // both.
      const int32_t k = room < 2048 ? room : 2048;
      // Each full piece is filled with its own letter, the second with b and the 27th with a
      // again, so a lost or misplaced piece shows at the end. For 1 << 20 bytes the last piece is
      // number 511 counted from 0, and 511 % 26 is 17, the letter r.
      std::memset(at, static_cast<int>('a' + written / 2048 % 26), static_cast<size_t>(k));
      Req_AddReceivedBytes(e, k);
      written += k;
    }
    Req_CommitBody(e);
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(h, &received);
    EXPECT_EQ(received, total);
    EXPECT_TRUE(bytes != nullptr && bytes[total - 1] == 'a' + (total - 1) / 2048 % 26);
    if (bytes != nullptr) Req_UnlockBody(h);
    Req_FreeHandle(h);
    return moved;
  };
  const int64_t once = work(1 << 20), twice = work(2 << 20);
  EXPECT_GT(once, 0);
  // Doubling the body should about double the moved bytes when the block grows by a factor. Growth
  // by a fixed step would make them about four times as many, so a limit of 2.5 tells the two
  // apart with some slack.
  EXPECT_LE(twice, once * 5 / 2) << once << " " << twice;
}

TEST_F(LoadRecordsTest, BodyBuffer) {
  // Announced 1,000,000 bytes: the first block is capped.
  LoadHandle* h = Bare();
  LoadEntry* e = h->entry;
  Req_AddExpectedLength(e, 1000000);
  int32_t room = 0;
  ASSERT_NE(Req_GetWriteBuffer(e, 1460, &room), nullptr);
  Req_AddReceivedBytes(e, 0);
  EXPECT_EQ(room, 204800);
  // The cap holds for the block alone; the announced length is kept in full.
  EXPECT_EQ(e->response->initialExpected, 1000000);
  EXPECT_NE(e->response->modified.day, 0);
  Req_FreeHandle(h);

  // Unknown length: exactly the request.
  h = Bare();
  e = h->entry;
  Req_AddExpectedLength(e, -1);
  ASSERT_NE(Req_GetWriteBuffer(e, 1000, &room), nullptr);
  Req_AddReceivedBytes(e, 0);
  EXPECT_EQ(room, 1000);
  // Adding 0 bytes completes the write without reporting new data.
  EXPECT_EQ(e->flags & ENTRY_DATA_CHANGED, 0u);

  // Over-consuming takes only the unread bytes; consuming 0 still marks the body consumed.
  const std::string text = "0123456789";
  ASSERT_EQ(Req_AppendBody(h, reinterpret_cast<const uint8_t*>(text.data()), 10), 1);
  EXPECT_EQ(Req_ConsumeBody(h, 0), 0);
  EXPECT_NE(e->response->flags & RESP_CONSUMED, 0u);
  EXPECT_EQ(Req_ConsumeBody(h, 4), 4);
  EXPECT_EQ(Bytes(h), "456789");
  EXPECT_EQ(Req_ConsumeBody(h, 50), 6);
  // The offset counts what has been consumed, 4 and then the remaining 6. The received length
  // stays 10, because consuming lowers the unread length and not the received one.
  EXPECT_EQ(e->readOffset, 10);
  EXPECT_EQ(Req_GetReceivedLength(h), 10);
  EXPECT_EQ(Req_GetUnreadLength(h), 0);
  Req_FreeHandle(h);

  // A fixed capacity bounds the unread bytes; without room the writer gets 0 and a writer that
  // must not lose bytes fails the load.
  h = Bare();
  e = h->entry;
  Req_AddExpectedLength(e, -1);
  e->fixedCapacity = 3000;
  ASSERT_NE(Req_GetWriteBuffer(e, 2000, &room), nullptr);
  Req_AddReceivedBytes(e, 2000);
  ASSERT_NE(Req_GetWriteBuffer(e, 2000, &room), nullptr);
  Req_AddReceivedBytes(e, 0);
  // 2,000 of the 3,000 bytes are taken and still unread, so a request for 2,000 gets 1,000.
  EXPECT_EQ(room, 1000);
  EXPECT_GE(Mem_GetHandleSize(e->response->body), 3000);
  ASSERT_NE(Req_GetWriteBuffer(e, 1000, &room), nullptr);
  Req_AddReceivedBytes(e, 1000);
  // A full buffer still gives a pointer that is not null. Writers must go by the room, which is 0
  // here, and not by the pointer.
  ASSERT_NE(Req_GetWriteBuffer(e, 10, &room), nullptr);
  Req_AddReceivedBytes(e, 0);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(Req_AppendBody(h, reinterpret_cast<const uint8_t*>("x"), 1), 0);
  // The same code that Req_Init answers when an allocation fails.
  EXPECT_EQ(e->error, -6);
  EXPECT_NE(e->flags & ENTRY_FAILED, 0u);
  Req_FreeHandle(h);

  // A block above the cap shrinks to its unread bytes when read.
  h = Bare();
  e = h->entry;
  const std::string big(300000, 'b');
  ASSERT_EQ(Req_AppendBody(h, reinterpret_cast<const uint8_t*>(big.data()), 300000), 1);
  EXPECT_GE(Mem_GetHandleSize(e->response->body), 300000);
  EXPECT_EQ(Req_ConsumeBody(h, 1000), 1000);
  // The 1,000 consumed bytes are given back, so the block drops below 300,000 but must still hold
  // the 299,000 unread ones.
  EXPECT_LT(Mem_GetHandleSize(e->response->body), 300000);
  EXPECT_GE(Mem_GetHandleSize(e->response->body), 299000);
  Req_FreeHandle(h);

  // A commit of nothing keeps a small block; expected equals received after a commit.
  h = Bare();
  e = h->entry;
  Req_AddExpectedLength(e, 500);
  ASSERT_NE(Req_GetWriteBuffer(e, 100, &room), nullptr);
  Req_AddReceivedBytes(e, 0);
  Req_FinishBody(h);
  // The block must survive an empty commit, cut down from the 100 bytes asked for to something
  // smaller but not freed.
  ASSERT_NE(e->response->body, nullptr);
  EXPECT_GE(Mem_GetHandleSize(e->response->body), 1);
  EXPECT_LT(Mem_GetHandleSize(e->response->body), 100);
  // The 500 announced bytes did not arrive, and the commit replaces that figure with what was
  // received, 0.
  EXPECT_EQ(e->response->expected, 0);
  EXPECT_EQ(e->response->received, 0);
  EXPECT_NE(e->flags & ENTRY_COMPLETE, 0u);
  EXPECT_EQ(e->flags & ENTRY_BUSY, 0u);
  Req_FreeHandle(h);
}

TEST_F(LoadRecordsTest, LengthAndCompletionOverrides) {
  LoadHandle* h = Bare();
  ASSERT_EQ(Req_AppendBody(h, reinterpret_cast<const uint8_t*>("abc"), 3), 1);
  EXPECT_EQ(Req_GetReceivedLength(h), 3);
  EXPECT_EQ(Req_GetExpectedLength(h), -1);
  h->lengthOverride = 10;
  // The override replaces the 3 bytes really received, but by itself it neither completes the load
  // nor makes an expected length known.
  EXPECT_EQ(Req_GetReceivedLength(h), 10);
  EXPECT_EQ(Req_GetExpectedLength(h), -1);
  EXPECT_EQ(Req_IsComplete(h), 0);
  // With completion overridden as well, the expected length goes from -1 to 10. Both overrides sit
  // on the handle; the load itself has not been finished here.
  h->completionOverride = 1;
  EXPECT_EQ(Req_GetExpectedLength(h), 10);
  EXPECT_EQ(Req_IsComplete(h), 1);
  // The body text holds the bytes that are there, not the overridden length.
  LoadCharsetState raw{-1, -1};
  int32_t length = 0;
  MemHandle text = Req_GetBodyText(h, &raw, nullptr, &length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(Text(text), "abc");
  Mem_FreeHandle(text);
  Req_FreeHandle(h);
}

TEST_F(LoadRecordsTest, ClosedHandlesAreCountedOnce) {
  LoadHandle* a = Bare();
  LoadEntry* e = a->entry;
  LoadHandle* b = Req_CloneHandle(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(e->references, 2);
  Req_CloseHandleSource(a);
  // Closing the same handle twice must count once. A second count would bring closes up to the 2
  // references and end the load while b is still open.
  Req_CloseHandleSource(a);
  EXPECT_EQ(e->closes, 1);
  LoadHandle* c = Req_CloneHandle(a);  // a closed handle's clone counts a close of its own
  EXPECT_EQ(e->references, 3);
  EXPECT_EQ(e->closes, 2);
  // Two closes against three references: b is still open, so the load goes on.
  EXPECT_EQ(e->flags & ENTRY_ENDED, 0u);
  Req_FreeHandle(c);
  EXPECT_EQ(e->references, 2);
  // Freeing a closed handle takes back its close along with its reference. If the close stayed
  // behind, the count could reach the number of references while an open handle remained.
  EXPECT_EQ(e->closes, 1);
  Req_FreeHandle(a);
  EXPECT_EQ(e->references, 1);
  EXPECT_EQ(e->closes, 0);
  LoadState* state = nullptr;
  ASSERT_EQ(Req_SaveLoadState(&manager_, b, &state), 0);
  EXPECT_EQ(e->references, 2);
  // The saved state held a reference without a close. It has to go first, or b would not be the
  // last holder when it closes below.
  Req_FreeLoadState(state);
  EXPECT_EQ(e->references, 1);
  Req_CloseHandleSource(b);  // the last holder closes: the entry is finished at once
  EXPECT_NE(e->flags & ENTRY_ENDED, 0u);
  EXPECT_NE(e->flags & ENTRY_COMPLETE, 0u);
  Req_FreeHandle(b);
}

TEST_F(LoadRecordsTest, FileNames) {
  struct Case {
    const char* url;
    const char* headers;
    // The values combine as bits: 1 allows the last part of the URL's path, 4 the name in
    // Content-Disposition. With 5 the header's name comes first, and a header without one, such as
    // inline, falls back to the URL. When no permitted source has a name the answer is -5, as for
    // a path ending in a slash.
    int32_t how;
    int32_t result;
    const char* name;
  };
  const Case cases[] = {
      {"http://h.test/dir/page.html?x=1", nullptr, 1, 0, "page.html"},
      {"http://h.test/dir/", nullptr, 1, -5, nullptr},
      {"http://h.test/dir/page.html", "Content-Disposition: attachment; filename=\"r.pdf\"\r\n", 5, 0, "r.pdf"},
      {"http://h.test/dir/page.html", "Content-Disposition: inline\r\n", 5, 0, "page.html"},
      {"http://h.test/dir/page.html", nullptr, 4, -5, nullptr},
      {"http://h.test/dir/page.html", nullptr, 0, -5, nullptr},
  };
  for (const Case& c : cases) {
    LoadHandle* h = Bare(c.url);
    // The response takes over the new text handle, which is why the test does not free it.
    if (c.headers != nullptr) Req_SetResponseHeaderText(h->entry->response, Str_NewHandleFromCStr(c.headers));
    MemHandle name = nullptr;
    EXPECT_EQ(Req_GetFileName(h->entry, &name, nullptr, c.how), c.result) << c.url << " " << c.how;
    if (c.name != nullptr) {
      EXPECT_EQ(Text(name), c.name);
    }
    if (name != nullptr) Mem_FreeHandle(name);
    Req_FreeHandle(h);
  }
  LoadHandle* h = Bare("http://h.test/pictures/photo.png");
  EXPECT_EQ(Req_GuessMime(h->entry), Mime_LookupCode(&mime_, "png", 3, MIME_LOOKUP_EXTENSION));
  // Guards the comparison above, which would also pass if the lookup and the guess both answered
  // -1.
  EXPECT_GE(Req_GuessMime(h->entry), 0);
  Req_FreeHandle(h);
  h = Bare("http://h.test/noextension");
  EXPECT_EQ(Req_GuessMime(h->entry), -1);
  Req_FreeHandle(h);
}

// Every constructor and setter, with each of its allocations failing in turn, answers its failure
// code and leaves nothing allocated.
TEST_F(LoadRecordsTest, OutOfMemoryLeavesNothingHalfMade) {
  // User information and a fragment, here and in the referrer below, make Req_Init do its
  // stripping and splitting, so that those steps meet the failing allocations too.
  Atom url = U("http://user@h.test/a#f");
  Atom referrer = U("http://u:p@r.test/");
  LoadHandle* source = Bare();
  struct Op {
    const char* name;
    std::function<int32_t()> run;  // 1 success, 0 the failure code
  };
  std::vector<Op> ops = {
      {"Req_Init",
       [&] {
         LoadRequest r;
         const int32_t result = Req_Init(&r, &manager_, 0, 1, referrer, url, 0, source);
         // Disposed after success alone: a failing Req_Init must release what it had already
         // taken, and the byte count below shows whether it did.
         if (result == 0) Req_Dispose(&r);
         EXPECT_TRUE(result == 0 || result == -6) << result;
         return result == 0 ? 1 : 0;
       }},
      {"Req_NewEntry",
       [&] {
         LoadEntry* e = Req_NewEntry(&manager_, nullptr);
         if (e != nullptr) Req_ReleaseEntry(e, 0);
         return e != nullptr ? 1 : 0;
       }},
      {"Req_CloneHandle",
       [&] {
         LoadHandle* c = Req_CloneHandle(source);
         if (c != nullptr) Req_FreeHandle(c);
         return c != nullptr ? 1 : 0;
       }},
      {"Req_NewCredentials",
       [&] {
         LoadCredentials* c = Req_NewCredentials(1, 0);
         if (c == nullptr) return 0;
         // The first failing setter ends the chain, and the credentials are freed in either case,
         // so freeing must cope with fields that were not set.
         const int32_t ok = Req_SetCredentialsUser(c, "me", 2, 1) && Req_SetCredentialsRealm(c, "r", 1);
         Req_FreeCredentials(c);
         return ok;
       }},
      {"Req_SaveLoadState",
       [&] {
         LoadState* s = nullptr;
         const int32_t result = Req_SaveLoadState(&manager_, source, &s);
         if (s != nullptr) Req_FreeLoadState(s);
         return result == 0 ? 1 : 0;
       }},
      {"Req_InitFromState",
       [&] {
         LoadRequest r;
         const int32_t result = Req_InitFromState(&r, 0, source);
         if (result == 0) Req_Dispose(&r);
         EXPECT_TRUE(result == 0 || result == -6) << result;
         return result == 0 ? 1 : 0;
       }},
  };
  for (const Op& op : ops) {
    const int32_t freeBefore = FreeBytes();
    // The failure moves one allocation further in each round. An operation with fewer allocations
    // than failAt simply succeeds, and it must leave the heap balanced then too.
    for (int32_t failAt = 1; failAt < 12; failAt++) {
      Mem_SetDebugFailAt(failAt, 0);
      op.run();
      Mem_SetDebugFailAt(0, 0);
      EXPECT_EQ(FreeBytes(), freeBefore) << op.name << " failing allocation " << failAt;
    }
    // Without this run, an operation that fails every time would pass the loop above.
    EXPECT_EQ(op.run(), 1) << op.name;
  }
  Req_FreeHandle(source);
}


TEST_F(LoadRecordsTest, QueriesCharsetsAndCredentials) {
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, U("http://h.test/p?a=1#top"), 0, nullptr), 0);
  MemHandle query = Str_NewHandleFromCStr("b=2");
  // With 1 the query is joined to the present one by &; with 0, below, it replaces the whole
  // query, so a=1 disappears.
  ASSERT_EQ(Req_SetRequestQuery(&request, query, 1), 1);
  EXPECT_EQ(std::string(Atom_Text(request.url)), "http://h.test/p?a=1&b=2");
  ASSERT_EQ(Req_SetRequestQuery(&request, query, 0), 1);
  EXPECT_EQ(std::string(Atom_Text(request.url)), "http://h.test/p?b=2");
  // The spans follow the new URL: "?b=2" is 4 long, where the joined query before it was 8.
  EXPECT_EQ(request.spans[7].length, 4);
  EXPECT_EQ(Text(request.fragment), "#top");
  Mem_FreeHandle(query);
  Req_Dispose(&request);

  // A text resolved in a Unicode charset makes the request's charset UTF-8.
  const char* relative = "d\xC3\xA9j\xC3\xA0.html";
  // The relative name replaces the x after the last slash of the base, and each byte outside ASCII
  // is escaped by itself, so the two bytes C3 A9 become %C3%A9. The length is given in bytes, not
  // characters.
  ASSERT_EQ(Req_InitWithCharset(&request, &manager_, 0, 1, nullptr, U("http://h.test/dir/x"), relative,
                                static_cast<int32_t>(std::strlen(relative)), CHARSET_UTF_8, nullptr),
            0);
  EXPECT_EQ(std::string(Atom_Text(request.url)), "http://h.test/dir/d%C3%A9j%C3%A0.html");
  EXPECT_EQ(request.charset, CHARSET_UTF_8);
  Req_Dispose(&request);
  EXPECT_EQ(Req_InitWithCharset(&request, &manager_, 0, 1, nullptr, nullptr, nullptr, -3, 0, nullptr), -1);

  LoadCredentials* c = Req_NewCredentials(1, 1);
  ASSERT_EQ(Req_SetCredentialsUser(c, "me", 2, 1), 1);
  ASSERT_EQ(Req_SetCredentialsPassword(c, "pw", 2, 0), 1);
  EXPECT_EQ(c->flags, 2u);
  // A length of 0 stores nothing, even with a pointer that is not null.
  ASSERT_EQ(Req_SetCredentialsChallenge(c, "x", 0), 1);
  EXPECT_EQ(c->challenge, nullptr);
  ASSERT_EQ(Req_SetCredentialsRealm(c, "realm", 5), 1);
  Mem_SetDebugFailAt(1, 0);
  // A replacement that fails must leave the old realm in place, so the old text may not be given
  // up before the new copy exists.
  EXPECT_EQ(Req_SetCredentialsRealm(c, "other", 5), 0);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Text(c->realm), "realm");
  // A null text clears the field and succeeds, whatever length comes with it.
  ASSERT_EQ(Req_SetCredentialsRealm(c, nullptr, 5), 1);
  EXPECT_EQ(c->realm, nullptr);
  ASSERT_EQ(Req_SetCredentialsUrl(c, U("http://h.test/"), 80), 1);
  ASSERT_EQ(Req_Init(&request, &manager_, 0, 1, nullptr, U("http://h.test/"), 0, nullptr), 0);
  Req_SetCredentials(&request, c);
  LoadEntry* e = Req_NewEntry(&manager_, &request);
  EXPECT_EQ(e->serverCredentials, c);
  // The entry has taken the credentials over and the request's pointer is cleared, so disposing
  // the request cannot free what the entry still uses. The test does not free them itself for the
  // same reason.
  EXPECT_EQ(request.serverCredentials, nullptr);
  Req_Dispose(&request);
  Req_ReleaseEntry(e, 0);
}

TEST_F(LoadRecordsTest, WrappedContent) {
  const char* name = "application/vnd.oma.drm.message";
  const int32_t wrapped = Mime_LookupCode(&mime_, name, static_cast<int32_t>(std::strlen(name)), MIME_LOOKUP_NAME);
  ASSERT_GE(wrapped, 0);
  ASSERT_NE(Mime_GetFlags(&mime_, wrapped, LOAD_MIME_WRAPPED), 0u);
  LoadHandle* h = Bare();
  WrappedContentRecord out;
  h->entry->response->mime = 0;
  // The plain type set above is refused with -8 before the hook or completion matters. The later
  // answers are -14 without a hook and -2 while the body is incomplete.
  EXPECT_EQ(Req_GetSecurityInfo(h, 5, &out), -8);
  Req_SetContentType(h, wrapped, 0);
  EXPECT_EQ(Req_IsWrappedType(h), 1);
  EXPECT_EQ(Req_GetSecurityInfo(h, 5, &out), -14);  // no unwrap hook
  EXPECT_EQ(Req_GetContentType(h), -2);             // the fresh record's unresolved code
  // Key 9 makes the hook fail, to show that its code reaches the caller; other keys fill the
  // record with values that the body itself does not have.
  manager_.unwrapHook = [](LoadHandle*, intptr_t key, WrappedContentRecord* record) -> int32_t {
    if (key == 9) return -20;
    record->mime = 3;
    record->received = 7;
    return 0;
  };
  EXPECT_EQ(Req_GetSecurityInfo(h, 5, &out), -2);  // not complete yet
  Req_FinishBody(h);
  EXPECT_EQ(Req_GetSecurityInfo(h, 9, &out), -20);
  // A failed unwrap leaves no record on the handle, so the next call with another key can start
  // afresh.
  EXPECT_EQ(h->wrapped, nullptr);
  EXPECT_EQ(Req_GetSecurityInfo(h, 5, &out), 0);
  EXPECT_EQ(out.mime, 3);
  EXPECT_EQ(*h->keyBlock, 5);
  // The unwrapped record now answers for the handle: its type 3 hides the wrapped type, and its 7
  // bytes hide the empty body. The handle's own type override, set below, goes before the record.
  EXPECT_EQ(Req_GetContentType(h), 3);
  EXPECT_EQ(Req_GetReceivedLength(h), 7);
  h->mimeOverride = 11;
  EXPECT_EQ(Req_GetContentType(h), 11);
  Req_FreeHandle(h);
}


TEST_F(LoadRecordsTest, RequestsFromStateAndMoves) {
  LoadRequest request;
  ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_POST, U("http://r.test/"), U("http://h.test/post#part"), 35,
                     nullptr),
            0);
  ASSERT_EQ(Req_SetPostData(&request, 1, "a=1", 3), 1);
  // Remembered to check sharing by pointer. It stays valid after the request is disposed because
  // the entry holds a reference.
  PostBody* body = request.body;
  LoadEntry* entry = Req_NewEntry(&manager_, &request);
  LoadHandle* handle = Req_NewHandle(&request);
  Req_Dispose(&request);
  Req_SetHandleEntry(handle, entry);

  LoadRequest again;
  ASSERT_EQ(Req_InitFromState(&again, LOAD_CACHE_RELOAD, handle), 0);
  EXPECT_EQ(again.method, LOAD_METHOD_POST);
  EXPECT_EQ(again.url, entry->url);
  EXPECT_EQ(again.body, body);
  // One reference for the entry and one for the new request: the post body is shared and not
  // copied.
  EXPECT_EQ(body->referenceCount, 2);
  EXPECT_EQ(Text(again.fragment), "#part");
  EXPECT_EQ(std::string(Atom_Text(again.referrer)), "http://r.test/");
  ASSERT_NE(again.sourceHandle, nullptr);
  EXPECT_EQ(again.sourceHandle->entry, entry);
  // The new request's source handle holds a reference of its own to the entry, so the original
  // handle could be freed first.
  EXPECT_EQ(entry->references, 2);

  LoadRequest moved;
  Req_MoveRequest(&moved, &again);
  EXPECT_EQ(again.url, nullptr);
  EXPECT_EQ(again.body, nullptr);
  EXPECT_EQ(moved.body, body);
  // Moving left this request empty, so disposing it must not release the body or the entry. The
  // checks below would find a count too low if both requests still held them.
  Req_Dispose(&again);
  Req_Dispose(&moved);
  EXPECT_EQ(body->referenceCount, 1);
  EXPECT_EQ(entry->references, 1);
  Req_FreeHandle(handle);
}

}  // namespace
