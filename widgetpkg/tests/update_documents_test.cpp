// The update check's documents: the request written for a job's entries, and the answer parsed as
// it arrives (whole or in pieces) and copied into the entries. Answers are hostile input: the
// refusals are a table, and every allocation of building and parsing is failed in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/str_handle.h"
#include "net/load_records.h"
#include "net/post_body.h"
#include "net/tests/load_fixture.h"
#include "widgetpkg/tests/pkg_test_support.h"
#include "widgetpkg/update_documents.h"
#include "widgetpkg/update_steps.h"

using pkgtest::FreeBytes;

namespace {

// Tests both directions of the update check: the XML request built from a job's entries, and the
// XML answer parsed and copied back into them. The fixture owns one client and one job, and its
// helpers add entries, set the URL, build the document and feed an answer. Feeding leaves the
// parsed answer open in the job, where the tests inspect it or apply it to the entries. Freeing
// the job releases its list too, so the list must be initialised again before entries are added.
MemHandle NewText(const std::string& s) { return Str_NewHandle(s.data(), static_cast<int32_t>(s.size()), 0); }
// Gives a null handle its own text, so that a missing value can be told from an empty one in a
// comparison. The block is read up to its terminating zero.
std::string Str(MemHandle h) { return h != nullptr ? std::string(static_cast<const char*>(h->block)) : "<none>"; }

struct EntrySpec {
  const char* id;
  const char* title;
  const char* version;
  const char* hash;   // null: the digest is not ready
  const char* statistics;  // or null
};

class UpdateDocuments : public LoadTest {
 protected:
  // The structures are zeroed before the parser is initialised and the list is made, as clearing
  // them later would wipe that state.
  void SetUp() override {
    LoadTest::SetUp();
    std::memset(&client_, 0, sizeof client_);
    Upd_InitAnswerParser(&client_);
    std::memset(&job_, 0, sizeof job_);
    job_.client = &client_;
    ASSERT_EQ(List_InitWords(&job_.entries), 1);
  }
  void TearDown() override {
    // The job is released first, while everything the base fixture set up still exists.
    FreeJob();
    LoadTest::TearDown();
  }

  // 1, or 0 when memory ran out.
  int32_t Add(const EntrySpec& spec) {
    auto* entry = static_cast<UpdateEntry*>(Mem_AllocZeroed(sizeof(UpdateEntry)));
    if (entry == nullptr) return 0;
    // The value of an entry that has had no answer. It stays -1 when no item of the answer matches
    // the entry.
    entry->answeredStatus = -1;
    entry->id = NewText(spec.id);
    entry->title = NewText(spec.title);
    entry->version = NewText(spec.version);
    // The text and the ready flag are set together. An entry without them is dropped from the job
    // when the document is built.
    if (spec.hash != nullptr) entry->hash = NewText(spec.hash), entry->hashReady = 1;
    if (spec.statistics != nullptr) {
      entry->statistics = NewText(spec.statistics);
      entry->statisticsLength = static_cast<int32_t>(std::strlen(spec.statistics));
    }
    // Inserting before node 0 appends, so the list keeps the order of the Add calls, on which the
    // expected documents and the entry indexes rely. If it fails, the entry is in no list and has
    // to be freed here.
    if (List_InsertWordBefore(&job_.entries, 0, reinterpret_cast<intptr_t>(entry)) == 0) {
      Upd_FreeEntry(entry);
      Mem_Free(entry);
      return 0;
    }
    // A failed text still returns 0, but the entry is already in the list then, so FreeJob
    // releases it.
    return entry->id && entry->title && entry->version ? 1 : 0;
  }
  void SetUrl(const char* url) {
    // The job holds a reference to its URL atom, so the former one is given up before it is
    // replaced.
    if (job_.updateUrl != nullptr) Atom_Release(job_.updateUrl);
    job_.updateUrl = Atom_Intern(url, static_cast<int32_t>(std::strlen(url)), 0);
  }
  // Collects the entry pointers into a vector of their own, so FreeJob can free the entries
  // without walking the list meanwhile.
  std::vector<UpdateEntry*> Entries() {
    std::vector<UpdateEntry*> out;
    for (ArenaHandle n = job_.entries.head; n != 0; n = List_Next(&job_.entries, n))
      out.push_back(Upd_EntryAt(&job_.entries, n));
    return out;
  }
  // The list nodes hold just pointers, so the entries are freed before the arena; the other way
  // round their addresses would be lost. The URL is set to null so that a later call doesn't
  // release it twice.
  void FreeJob() {
    for (UpdateEntry* e : Entries()) {
      Upd_FreeEntry(e);
      Mem_Free(e);
    }
    Arena_Destroy(&job_.entries);
    Upd_CloseAnswer(&job_.answer);
    if (job_.updateUrl != nullptr) Atom_Release(job_.updateUrl);
    job_.updateUrl = nullptr;
  }
  std::string Document() {
    MemHandle doc = Upd_BuildDocument(&job_);
    const std::string s = Str(doc);
    if (doc != nullptr) Mem_FreeHandle(doc);
    return s;
  }
  // Feeds the answer in pieces of `piece` bytes (0: at once), each call with everything so far.
  int32_t Feed(const std::string& answer, size_t piece) {
    // Closes the answer of an earlier call, so a test can feed many answers in a row.
    Upd_CloseAnswer(&job_.answer);
    if (!Upd_OpenAnswer(&job_.answer, &client_)) return -6;
    const auto* bytes = reinterpret_cast<const uint8_t*>(answer.data());
    if (piece == 0) piece = answer.size();
    int32_t code = 0;
    // Stops at the first real error. With 100 bytes and pieces of 40, the calls see 40, 80 and 100
    // bytes, from the same start.
    for (size_t have = 0; have < answer.size() && code == 0;) {
      have = std::min(answer.size(), have + piece);
      code = Upd_FeedAnswer(&job_.answer, bytes, static_cast<int32_t>(have), 0);
      if (code == -2) code = 0;  // the parser waits for more
    }
    // The last argument tells the parser that nothing more will come. This is where a document cut
    // short turns from waiting into an error.
    if (code == 0) code = Upd_FeedAnswer(&job_.answer, bytes, static_cast<int32_t>(answer.size()), 1);
    return code;
  }

  UpdateClient client_;
  UpdateJob job_;
};

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The same job is written for two addresses. The plain one gets neither statistics nor a user id,
// and the project's own host gets both.
TEST_F(UpdateDocuments, RequestListsReadyEntriesWithStatisticsOnlyForTheProjectsService) {
  ASSERT_EQ(Add({"w1", "Clock \"big\" & <small>", "1.0", "aa11", "eJzz"}), 1);
  ASSERT_EQ(Add({"w2", "Notes", "2.1", nullptr, nullptr}), 1);  // no digest: leaves the job
  ASSERT_EQ(Add({"w3", "Weather", "3", "bb22", nullptr}), 1);
  SetUrl("http://127.0.0.1:8000/upd");
  const std::string plain = std::string(kDecl) + "<tobrel xmlns=\"" + UPDATE_NAMESPACE_URI +
                            "\"><widget title=\"Clock &quot;big&quot; &amp; &lt;small&gt;\" id=\"w1\" version=\"1.0\" "
                            "hash=\"aa11\" /><widget title=\"Weather\" id=\"w3\" version=\"3\" hash=\"bb22\" /></tobrel>";
  EXPECT_EQ(Document(), plain);
  // Building changes the job: the entry without a digest is gone from the list afterwards, so the
  // second document is built from two entries.
  EXPECT_EQ(Entries().size(), 2u);

  SetUrl("https://update.tobrel.org:443/check");
  // Three characters with a quote in the middle, so the user id has to be escaped as well. The job
  // only borrows the array.
  static const char kUser[] = "u\"1";
  job_.userId = const_cast<char*>(kUser);
  job_.userIdLength = 3;
  const std::string withStats = std::string(kDecl) + "<tobrel xmlns=\"" + UPDATE_NAMESPACE_URI +
                                "\" userid=\"u&quot;1\"><widget title=\"Clock &quot;big&quot; &amp; &lt;small&gt;\" "
                                "id=\"w1\" version=\"1.0\" hash=\"aa11\"><statistics>eJzz</statistics></widget>"
                                "<widget title=\"Weather\" id=\"w3\" version=\"3\" hash=\"bb22\" /></tobrel>";
  EXPECT_EQ(Document(), withStats);
  // The empty user id the player gives still writes the attribute.
  job_.userIdLength = 0;
  // The pointer is still set and the length is 0, so the attribute has to be written with an empty
  // value and not left out.
  EXPECT_NE(Document().find("userid=\"\">"), std::string::npos);
  job_.userId = nullptr;
}

TEST_F(UpdateDocuments, RequestIsAPostWithItsContentType) {
  ASSERT_EQ(Add({"w1", "T", "1", "aa", nullptr}), 1);
  SetUrl("http://127.0.0.1:1/upd");
  LoadRequest request;
  EXPECT_EQ(Upd_BuildRequest(&job_, &request), -1);  // no load manager to send through
  // The load manager of the base fixture is enough here, since the request is built and looked at
  // but not sent.
  client_.loadManager = &manager_;
  ASSERT_EQ(Upd_BuildRequest(&job_, &request), 0);
  EXPECT_EQ(request.method, LOAD_METHOD_POST);
  EXPECT_EQ(std::string(Atom_Text(request.url), Atom_Length(request.url)), "http://127.0.0.1:1/upd");
  EXPECT_EQ(Str(request.headerLines), "Content-Type: application/xml; charset=utf-8\r\n");
  ASSERT_NE(request.body, nullptr);
  // Built a second time from the same job, which works because building the request leaves the
  // ready entries in place.
  const std::string doc = Document();
  // Asserted before the body is read, as the next line takes that many bytes from its block.
  ASSERT_EQ(request.body->length, static_cast<int32_t>(doc.size()));
  EXPECT_EQ(std::string(static_cast<const char*>(request.body->data->block), doc.size()), doc);
  Req_Dispose(&request);
}

struct AnswerCase {
  const char* name;
  std::string body;
  int32_t code;
  // The number of widgets held after the parse. It is checked for refused answers too: a widget
  // that lacks a required attribute is counted although the code is -1.
  int32_t items;
};

TEST_F(UpdateDocuments, AnswersParseWholeOrInPiecesAndRefuseWhatTheyMust) {
  // A complete widget that the cases reuse, so what differs between them is the structure around
  // it.
  const std::string w = "<widget title=\"A\" id=\"w1\" version=\"2\" status=\"1\" updateurl=\"http://u/a.wgt\"/>";
  // Unknown elements are skipped together with their content: the widget inside "extra" and the
  // one inside another widget don't count, which leaves 2 items. The same goes for the children of
  // a second player. An answer needs at least one widget of its own, so one with just a player is
  // refused.
  const std::vector<AnswerCase> cases = {
      {"plain", std::string(kDecl) + "<kvbw name=\"n\">" + w + "</kvbw>", 0, 1},
      {"status missing", "<kvbw><widget title=\"A\" id=\"w1\" version=\"2\"/></kvbw>", -1, 1},
      {"title missing", "<kvbw><widget id=\"w1\" version=\"2\" status=\"0\"/></kvbw>", -1, 1},
      {"no widget", "<kvbw><player status=\"0\"/></kvbw>", -1, 0},
      {"unknown top element", "<html>" + w + "</html>", -1, 0},
      {"known but wrong root", "<widget title=\"A\" id=\"w1\" version=\"2\" status=\"1\"/>", -1, 0},
      {"unknown inner elements skipped with content",
       "<kvbw><extra><widget title=\"X\" id=\"x\" version=\"1\"/><deep><kvbw/></deep></extra>" + w +
           "<widget title=\"B\" id=\"w2\" version=\"1\" status=\"0\"><note>hi</note><widget/></widget></kvbw>",
       0, 2},
      {"second player skipped with its children",
       "<kvbw><player version=\"9\" status=\"1\" updateurl=\"http://p/\"/><player><widget/></player>" + w + "</kvbw>", 0,
       1},
      {"not well-formed", "<kvbw>" + w + "<kvbw>", -1, 1},
      {"cut short", "<kvbw>" + w, -1, 1},
      {"empty", "", -1, 0},
      {"text ignored", "<kvbw>text &amp; more" + w + "tail</kvbw>", 0, 1},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Feed(c.body, 0), c.code);
    EXPECT_EQ(job_.answer.itemCount, c.items);
    // Fed in pieces of every size, the result is the same.
    for (size_t piece = 1; piece < c.body.size(); piece += 1 + piece / 3) {
      // The sizes run 1, 2, 3, 5, 7, 10, 14 and so on: the small ones split names and entities,
      // and the growing step keeps the number of runs low.
      SCOPED_TRACE(piece);
      EXPECT_EQ(Feed(c.body, piece), c.code);
      EXPECT_EQ(job_.answer.itemCount, c.items);
    }
  }
  ASSERT_EQ(Feed("<kvbw name=\"srv\"><player version=\"9\" status=\"3\" updateurl=\"http://p/\"/>"
                 "<player version=\"10\" status=\"4\"/><recommend number=\"5\" url=\"http://r/\"/>" + w + "</kvbw>", 7),
            0);
  EXPECT_EQ(Str(job_.answer.rootName), "srv");
  // The first player element counts. The second, with version 10 and status 4, leaves no trace.
  EXPECT_EQ(Str(job_.answer.playerVersion), "9");
  EXPECT_EQ(job_.answer.playerStatus, 3);
  EXPECT_EQ(job_.answer.recommendNumber, 5);
  EXPECT_EQ(Str(job_.answer.recommendUrl), "http://r/");
  EXPECT_EQ(Str(job_.answer.items[0].updateUrl), "http://u/a.wgt");
}

TEST_F(UpdateDocuments, AnswerFillsEntriesInOrderOfTheirIds) {
  ASSERT_EQ(Add({"same", "First", "1", "aa", nullptr}), 1);
  ASSERT_EQ(Add({"same", "Second", "1", "bb", nullptr}), 1);
  ASSERT_EQ(Add({"other", "Third", "1", "cc", nullptr}), 1);
  // Two items carry the id "same" and so do two entries. They are paired in order, the first item
  // with the first entry. The third item fits no entry, which is not an error.
  ASSERT_EQ(Feed("<kvbw><widget title=\"a\" id=\"same\" version=\"2\" status=\"1\" falsify=\"TRUE\" "
                 "updateurl=\"http://u/1\"/><widget title=\"b\" id=\"same\" version=\"3\" status=\"2\" falsify=\"true\"/>"
                 "<widget title=\"c\" id=\"nobody\" version=\"4\" status=\"1\"/></kvbw>", 0),
            0);
  ASSERT_EQ(Upd_ApplyAnswer(&job_), 0);
  const std::vector<UpdateEntry*> e = Entries();
  EXPECT_EQ(e[0]->matched, 1);
  EXPECT_EQ(e[0]->answeredStatus, 1);
  EXPECT_EQ(e[0]->answeredFalsify, 0);  // "TRUE" is not "true"
  EXPECT_EQ(Str(e[0]->answeredUpdateUrl), "http://u/1");
  EXPECT_EQ(Str(e[0]->answeredVersion), "2");
  EXPECT_EQ(e[1]->answeredStatus, 2);
  EXPECT_EQ(e[1]->answeredFalsify, 1);
  // The second item has no updateurl, and it must not inherit the one of the first item with the
  // same id.
  EXPECT_EQ(e[1]->answeredUpdateUrl, nullptr);
  EXPECT_EQ(Str(e[1]->answeredVersion), "3");
  EXPECT_EQ(e[2]->matched, 0);
  EXPECT_EQ(e[2]->answeredStatus, -1);
}

TEST_F(UpdateDocuments, FailedAllocationsGiveNoMemoryAndLeakNothing) {
  const std::string answer =
      "<kvbw name=\"n\"><player version=\"1\" status=\"0\"/><widget title=\"A\" id=\"w1\" version=\"2\" status=\"1\" "
      "updateurl=\"http://u/a\"/><widget title=\"B\" id=\"w2\" version=\"2\" status=\"0\"/></kvbw>";
  // Goes through build, parse and apply on a fresh job with one chosen allocation failing, and
  // returns 0 or the first error code.
  auto run = [&](int32_t failAt, int32_t* calls) {
    FreeJob();
    EXPECT_EQ(List_InitWords(&job_.entries), 1);
    Add({"w1", "A & B", "1", "aa", "eJzz"});
    Add({"w2", "B", "1", "bb", nullptr});
    SetUrl("https://tobrel.org/u");
    // Armed after the entries and the URL exist, so the failure falls on building, parsing or
    // applying and not on the preparation.
    Mem_SetDebugFailAt(failAt, 0);
    MemHandle doc = Upd_BuildDocument(&job_);
    int32_t code = doc != nullptr ? 0 : -6;
    if (doc != nullptr) Mem_FreeHandle(doc);
    if (code == 0) code = Feed(answer, 40);
    if (code == 0) code = Upd_ApplyAnswer(&job_);
    // Read before the next line resets the debug setting.
    if (calls != nullptr) *calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    FreeJob();
    // Leaves an empty but valid list behind, because the next run and TearDown both begin by
    // freeing the job.
    EXPECT_EQ(List_InitWords(&job_.entries), 1);
    return code;
  };
  int32_t calls = 0;
  // With 0 no allocation fails, so this run gives the number of calls that the loop then fails one
  // by one.
  ASSERT_EQ(run(0, &calls), 0);
  ASSERT_GT(calls, 5);
  for (int32_t i = 1; i <= calls; i++) {
    SCOPED_TRACE(i);
    const int32_t before = FreeBytes();
    const int32_t code = run(i, nullptr);
    // A run may still succeed, but an allocation failure must not be reported as an invalid
    // answer, which would be -1.
    EXPECT_TRUE(code == 0 || code == -6) << code;
    EXPECT_EQ(FreeBytes(), before);
  }
}

}  // namespace
