// Plain-text documents shown in a real browser frame: a text/plain response becomes html, head,
// body and pre with its web, telephone and mail addresses as links, whatever pieces the text
// arrives in and whatever the builders' time budget; the run dispatcher's answers for kinds
// without a handler; the link limit.
#include "browser/tests/page/frame_page_fixture.h"

#include "browser/text_document.h"
#include "foundation/charsets/cs_types.h"
#include "markup/html/html_serialize.h"

namespace {

constexpr int32_t kMimeText = 12;

class TextDocumentTest : public FramePageTest {
 protected:
  // Shows the text in pieces (the first opens the load, each later one is appended after a few
  // steps) and gives the serialised html element, or a failure note.
  std::string ShowText(const std::vector<std::string>& pieces, int32_t charset = 0) {
    Atom url = Atom_InternCStr("http://example.test/notes.txt");
    const std::string& first = pieces.empty() ? std::string() : pieces[0];
    const int32_t loaded = Frm_LoadData(Top(), url, kMimeText, reinterpret_cast<const uint8_t*>(first.data()),
                                        static_cast<int32_t>(first.size()), charset, 0);
    Atom_Release(url);
    if (!loaded) return "#not loaded";
    LoadHandle* load = Top()->pendingLoad;
    for (size_t i = 1; i < pieces.size(); i++) {
      for (int32_t round = 0; round < 3; round++) {
        Brw_Step(browser_.get());
        AnswerRequests();
      }
      Req_AppendBody(load, reinterpret_cast<const uint8_t*>(pieces[i].data()), static_cast<int32_t>(pieces[i].size()));
    }
    Req_FinishBody(load);
    if (!Settle()) return "#not settled";
    DocTree* tree = &Top()->docSet.current->tree;
    MemHandle text = nullptr;
    const ArenaHandle html = Doc_FindHtmlElement(tree);
    if (html == 0 || Ser_SerializeNode(tree, html, 0, SER_OUTER, &text) != 0 || text == nullptr) return "#no tree";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }
};

std::string Page(const std::string& pre) { return "<html><head></head><body><pre>" + pre + "</pre></body></html>"; }

TEST_F(TextDocumentTest, AddressesBecomeLinks) {
  struct Case {
    const char* text;
    std::string pre;
  };
  const Case cases[] = {
      {"see http://a.test/x or a@b.test",
       "see <a href=\"http://a.test/x\">http://a.test/x</a> or <a href=\"mailto:a@b.test\">a@b.test</a>"},
      // The text is never markup.
      {"<b>&amp;</b>", "&lt;b&gt;&amp;amp;&lt;/b&gt;"},
      // Trailing punctuation stays text; a scheme glued to a word is no address.
      {"(https://a.test/p?q=1).", "(<a href=\"https://a.test/p?q=1\">https://a.test/p?q=1</a>)."},
      {"xhttp://a.test", "xhttp://a.test"},
      // A number with its own prefix keeps it in any case; one without gets "tel:".
      {"call TEL:+1-555-0100", "call <a href=\"TEL:+1-555-0100\">TEL:+1-555-0100</a>"},
      {"call tel-av:123", "call <a href=\"tel-av:123\">tel-av:123</a>"},
      {"call 03-1234-5678 now", "call <a href=\"tel:03-1234-5678\">03-1234-5678</a> now"},
      {"only 12345 here", "only 12345 here"},
      // "mailto:" is never doubled, whatever its case.
      {"MailTo:a@b.test", "<a href=\"MailTo:a@b.test\">MailTo:a@b.test</a>"},
      {"mailto:a@b.test.", "<a href=\"mailto:a@b.test\">mailto:a@b.test</a>."},
      // The web address wins over the mail address and the number inside it.
      {"http://u@h.test/5551234567", "<a href=\"http://u@h.test/5551234567\">http://u@h.test/5551234567</a>"},
      {"a@b", "a@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShowText({c.text}), Page(c.pre));
  }
}

// Addresses cut across pieces are found whole, and a budget of 0, 1 or none gives the same tree.
TEST_F(TextDocumentTest, PiecesAndBudgetsGiveOneTree) {
  // "mailto:" cut from its address by a piece's end still belongs to the address.
  const std::string text = "mail a@b.test, web http://a.test/long/path and 0312345678.\nend mailto:c@d.test";
  const std::string expected = Page(
      "mail <a href=\"mailto:a@b.test\">a@b.test</a>, web <a href=\"http://a.test/long/path\">"
      "http://a.test/long/path</a> and <a href=\"tel:0312345678\">0312345678</a>.\nend "
      "<a href=\"mailto:c@d.test\">mailto:c@d.test</a>");
  for (int32_t budget : {-1, 0, 1}) {
    for (size_t cut : {size_t{1}, size_t{3}, size_t{7}, text.size()}) {
      SCOPED_TRACE(std::to_string(budget) + " " + std::to_string(cut));
      std::vector<std::string> pieces;
      for (size_t at = 0; at < text.size(); at += cut) pieces.push_back(text.substr(at, cut));
      browser_->contentParserBudget = budget;
      EXPECT_EQ(ShowText(pieces), expected);
    }
  }
}

// In a Shift_JIS document full-width digits of a number are folded to ASCII in its href; the
// link's text keeps them.
TEST_F(TextDocumentTest, FullWidthDigitsFoldedInShiftJis) {
  std::string number;
  for (char d : std::string("0312345678")) number += std::string{'\x82', static_cast<char>(0x4f + (d - '0'))};
  const std::string page = ShowText({"TEL " + number}, CHARSET_SHIFT_JIS);
  EXPECT_NE(page.find("<a href=\"tel:0312345678\">"), std::string::npos) << page;
}

// The handler over a tree of its own, without a frame: the session as the document code sets it.
class TextHandlerTest : public FramePageTest {
 protected:
  bool Open() {
    *session_ = DocParseSession{};
    tree_ = DocTree{};
    treeMade_ = Doc_InitDocTree(&tree_, nullptr) != 0;
    if (!treeMade_) return false;
    Doc_SetTreeContext(&tree_, &browser_->vocabText);
    session_->handler = &browser_->plainTextHandler;
    session_->tree = &tree_;
    session_->contentType = kMimeText;
    Cs_SelectSet(&session_->charset, CHARSET_UTF_8);
    return true;
  }
  void Close() {
    if (started_) Ldr_TextDocStop(session_.get());
    started_ = false;
    if (treeMade_) Doc_FreeDocTree(&tree_);
    treeMade_ = false;
  }
  // Starts the document and hands it the text as one last chunk: the target's answer, or -1 when
  // the start failed.
  int32_t Build(const std::string& text) {
    if (!Open()) return -1;
    started_ = Ldr_TextDocStart(session_.get(), session_->handler, nullptr, nullptr, &tree_, 1) != 0;
    if (!started_) return -1;
    int32_t used = static_cast<int32_t>(text.size());
    return Ldr_TextDocReceive(nullptr, reinterpret_cast<const uint8_t*>(text.data()), &used, 0, CHARSET_UTF_8, 1,
                              session_.get());
  }
  std::string Serialized() {
    MemHandle text = nullptr;
    const ArenaHandle html = Doc_FindHtmlElement(&tree_);
    if (html == 0 || Ser_SerializeNode(&tree_, html, 0, SER_OUTER, &text) != 0 || text == nullptr) return "#no tree";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }
  TextDocContext* Context() { return reinterpret_cast<TextDocContext*>(session_->privateState); }

  std::unique_ptr<DocParseSession> session_ = std::make_unique<DocParseSession>();
  DocTree tree_{};
  bool started_ = false;
  bool treeMade_ = false;
};

// An empty document gets html, head, body and an empty pre (a frame never shows an empty body, so
// the handler is driven directly).
TEST_F(TextHandlerTest, EmptyDocumentHasSkeleton) {
  EXPECT_EQ(Build(""), 1);
  EXPECT_EQ(Serialized(), Page(""));
  Close();
}

// Out of memory at each allocation of the building: the target fails with the flag of the cause,
// and stopping leaves nothing behind. Every block moves at every allocation meanwhile.
TEST_F(TextHandlerTest, OutOfMemoryAtEachAllocation) {
  const std::string text = "write to a@b.test or see http://a.test/x, call 0312345678";
  Mem_SetDebugFailAt(0, 0);
  ASSERT_EQ(Build(text), 1);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Close();
  ASSERT_GT(calls, 5);
  Mem_SetDebugMoveAll(1);
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(n);
    Mem_Compact();
    int32_t freeBefore = 0, largest = 0;
    Mem_GetFreeStats(&freeBefore, &largest);
    Mem_SetDebugFailAt(n, 0);
    const int32_t result = Build(text);
    Mem_SetDebugFailAt(0, 0);
    if (result != 1) {
      EXPECT_TRUE(result == -1 || result == 3) << result;
      if (result == 3) {
        EXPECT_NE(Context()->flags & (TEXTDOC_NO_MEMORY | TEXTDOC_SCAN_FAILED), 0u);
      }
    }
    Close();
    Mem_Compact();
    int32_t freeAfter = 0;
    Mem_GetFreeStats(&freeAfter, &largest);
    EXPECT_EQ(freeAfter, freeBefore);
  }
  Mem_SetDebugMoveAll(0);
}

// A text of one unbroken run (an address, or bytes that could begin one, as long as the text) costs
// the scanners work in proportion to its length, not to its length times the views it is seen in;
// the address is still found whole.
TEST_F(TextDocumentTest, UnbrokenRunScansInLinearWork) {
  struct Case {
    const char* name;
    std::string (*text)(size_t n);
    std::string (*pre)(const std::string& text);
  };
  const Case cases[] = {
      {"mail local part", [](size_t n) { return std::string(n, 'a'); }, [](const std::string& t) { return t; }},
      {"mail domain", [](size_t n) { return "a@" + std::string(n, 'b') + ".test"; },
       [](const std::string& t) { return "<a href=\"mailto:" + t + "\">" + t + "</a>"; }},
      {"web address", [](size_t n) { return "http://a.test/" + std::string(n, 'p'); },
       [](const std::string& t) { return "<a href=\"" + t + "\">" + t + "</a>"; }},
      {"digits", [](size_t n) { return std::string(n, '5'); }, [](const std::string& t) { return t; }},
  };
  constexpr size_t kPiece = 8192;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t steps[2] = {0, 0};
    for (int32_t doubling = 0; doubling < 2; doubling++) {
      const std::string text = c.text(size_t{40000} << doubling);
      std::vector<std::string> pieces;
      for (size_t at = 0; at < text.size(); at += kPiece) pieces.push_back(text.substr(at, kPiece));
      const uint64_t before = Ldr_TextDocScanSteps();
      EXPECT_EQ(ShowText(pieces), Page(c.pre(text)));
      steps[doubling] = Ldr_TextDocScanSteps() - before;
    }
    EXPECT_GT(steps[0], 40000u);
    EXPECT_LE(steps[1], steps[0] * 5 / 2) << steps[0] << " -> " << steps[1];
  }
}

// Past the link limit the addresses stay plain text.
TEST_F(TextDocumentTest, LinksPastTheLimitStayText) {
  Ldr_TextDocTables(&browser_->plainTextHandler)->linkLimit = 1;
  EXPECT_EQ(ShowText({"http://a.test/1 http://a.test/2 c@d.test"}),
            Page("<a href=\"http://a.test/1\">http://a.test/1</a> http://a.test/2 c@d.test"));
}

int32_t g_lastKind = -1;
int32_t RecordKind(TextDocContext*, const TextDocRun* run) {
  g_lastKind = run->kind;
  return 0;
}

TEST(TextDocumentRuns, DispatcherAnswers) {
  RecArray list{};
  ASSERT_EQ(Rec_ArrayInit(&list, static_cast<int32_t>(sizeof(TextDocRunRecord))), 1);
  ASSERT_EQ(Ldr_SetRunHandler(&list, 5, RecordKind), 1);
  ASSERT_EQ(Ldr_SetRunHandler(&list, 6, nullptr), 1);
  TextDocRun run{5, -1, nullptr, 0};
  EXPECT_EQ(Ldr_DispatchRun(&list, &run, nullptr), 0);
  EXPECT_EQ(g_lastKind, 5);
  run.kind = 7;  // no record: skipped
  EXPECT_EQ(Ldr_DispatchRun(&list, &run, nullptr), 1);
  run.kind = 6;  // an empty handler
  EXPECT_EQ(Ldr_DispatchRun(&list, &run, nullptr), 4);
  // Setting a kind again replaces its handler instead of adding a record.
  ASSERT_EQ(Ldr_SetRunHandler(&list, 6, RecordKind), 1);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(Ldr_DispatchRun(&list, &run, nullptr), 0);
  EXPECT_EQ(g_lastKind, 6);
  Arena_Destroy(&list.arena);
}

}  // namespace
