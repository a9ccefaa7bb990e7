// The parse session over call-recording fakes of the load reader, the parse driver and the MIME
// registry, with a recording document-kind handler.
#include "markup/html/parse_session.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "foundation/charsets/cs_types.h"
#include "markup/html/namespace_vocab.h"
#include "markup/tree/doc_vocab.h"

// ---- Fakes of the loaders' functions ----

namespace {
struct Recorder {
  std::vector<std::string> calls;
  int32_t readerResult = 1;
  int32_t contentType = 7;
  uint32_t mimeFlags = 0;
  int32_t trialDecides = -1;  // the charset a trial driver decides on
  int32_t trialAnswer = 1;
  int32_t runAnswer = 1;      // what the session's own driver answers
  int32_t decided = -1;       // the charset the session's own driver names
  LoadParseDetect* detect = nullptr;
  std::string pushedBack;
  std::string Joined() const {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
};
Recorder g_fake;
}  // namespace

int32_t Req_InitReader(LoadReader* reader, LoadHandle* handle, LoadReaderTarget, void*, LoadCharsetState*,
                       LoadParseDetect* detect) {
  g_fake.calls.push_back("reader");
  g_fake.detect = detect;
  *reader = LoadReader{};
  reader->handle = handle;
  return g_fake.readerResult;
}
void Req_CloseReader(LoadReader*) { g_fake.calls.push_back("close"); }
int32_t Req_GetContentType(const LoadHandle*) { return g_fake.contentType; }
int32_t Req_ReaderPushBack(LoadReader*, const uint8_t* bytes, int32_t n) {
  g_fake.pushedBack.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  return 1;
}
uint32_t Mime_GetFlags(MimeRegistry*, int32_t, uint32_t mask) { return g_fake.mimeFlags & mask; }
// The driver's record is the loaders' own; the fakes set the words the session reads.
int32_t Ldr_ParseDriverStart(ParseDriver* driver, const ParseDriverSettings*, LoadHandle*, const ParseCharsetPair* pair) {
  g_fake.calls.push_back("driver");
  *driver = ParseDriver{};
  driver->forcedCharset = pair ? pair->charset : -1;
  driver->callerGroup = pair ? pair->group : -1;
  driver->documentCharset = driver->finalCharset = -1;
  return 1;
}
int32_t Ldr_ParseDriverRestart(ParseDriver*, const ParseDriverSettings*, LoadHandle*) {
  g_fake.calls.push_back("restart");
  return 1;
}
void Ldr_ParseDriverReset(ParseDriver*) { g_fake.calls.push_back("reset"); }
void Ldr_ParseDriverSetType(ParseDriver*) { g_fake.calls.push_back("type"); }
int32_t Ldr_ParseDriverRun(ParseDriver* driver) {
  g_fake.calls.push_back("run");
  if (driver->flags & PARSE_SKIP_DOC_CHARSET) {
    driver->finalCharset = g_fake.trialDecides;
    return g_fake.trialAnswer;
  }
  driver->finalCharset = g_fake.decided;
  return g_fake.runAnswer;
}
void Ldr_ParseDriverGetCharset(const ParseDriver* driver, CsSelect* selection) {
  Cs_SelectInit(nullptr, selection);
  Cs_SelectSet(selection, driver->finalCharset);
}

namespace {

int32_t g_startResult = 1;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = Recorder{};
    g_startResult = 1;
    Doc_InitVocabRegistry(&registry_);
    Ser_DescribeHtmlNamespace(&html_, 0);
    ASSERT_NE(Doc_RegisterNamespace(&registry_, &html_), nullptr);
    Doc_InitParseConfig(&template_, nullptr);
    Html_InitHandlerBase(&handler_, nullptr, &template_, nullptr, &registry_, &budget_, nullptr, &group_);
    handler_.start = [](DocParseSession*, DocKindHandler*, LoadHandle*, DocumentRecord*, DocTree*, int32_t restart) {
      g_fake.calls.push_back(restart ? "start(1)" : "start(0)");
      return g_startResult;
    };
    handler_.write = [](DocParseSession*, const uint8_t*, int32_t length, intptr_t, intptr_t, int32_t* consumed) {
      *consumed = length;
      return 0;
    };
    handler_.abort = [](DocParseSession*) { g_fake.calls.push_back("abort"); };
    handler_.reset = [](DocParseSession*) { g_fake.calls.push_back("handler-reset"); };
    tree_ = DocTree{};
    tree_.treeOutputCharset = -1;
    session_ = DocParseSession{};
  }
  void TearDown() override {
    if (session_.handler) Html_StopParseSession(&session_);
  }
  int32_t Start() {
    return Html_StartParseSession(&session_, &handler_, reinterpret_cast<LoadHandle*>(&load_), nullptr, &tree_);
  }

  VocabRegistry registry_;
  NamespaceDesc html_;
  CdataTemplate template_;
  DocKindHandler handler_;
  int32_t budget_ = 20;
  int32_t group_ = 0;
  DocTree tree_;
  DocParseSession session_;
  intptr_t load_[4] = {};
};

TEST_F(SessionTest, StartStopAndAbortInOrder) {
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(g_fake.Joined(), "driver reader start(0)");
  EXPECT_EQ(session_.flags, uint32_t{SESSION_RUNNING});
  EXPECT_EQ(session_.contentType, 7);
  EXPECT_EQ(session_.charset.id, -1);
  EXPECT_EQ(session_.conversion.owner, &session_);
  EXPECT_EQ(session_.defaultNamespace, nullptr);  // the handler has no vocabulary slot
  EXPECT_EQ(Html_SessionElementType(&session_, nullptr, "div", 3), nullptr);
  g_fake.calls.clear();
  Html_AbortParseSession(&session_);
  EXPECT_EQ(g_fake.Joined(), "close reset handler-reset");
  EXPECT_EQ(session_.flags, uint32_t{SESSION_DETACHED});
  g_fake.calls.clear();
  Html_StopParseSession(&session_);  // detached: the reader and driver are not released twice
  EXPECT_EQ(g_fake.Joined(), "abort");
  EXPECT_EQ(session_.handler, nullptr);

  // A failing start closes the reader and undoes the rest; a failing reader skips the start.
  g_fake.calls.clear();
  g_startResult = 0;
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(g_fake.Joined(), "driver reader start(0) close reset");
  EXPECT_EQ(session_.flags, 0u);
  EXPECT_EQ(session_.handler, nullptr);
  g_fake.calls.clear();
  g_fake.readerResult = 0;
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(g_fake.Joined(), "driver reader reset");

  // A restart keeps the conversion and, unless asked, the driver's fixed pair.
  g_fake = Recorder{};
  g_startResult = 1;
  ASSERT_EQ(Start(), 1);
  g_fake.calls.clear();
  ASSERT_EQ(Html_StartParseSessionEx(&session_, &handler_, reinterpret_cast<LoadHandle*>(&load_), nullptr, &tree_, 0),
            1);
  EXPECT_EQ(g_fake.Joined(), "restart reader start(1)");
}

TEST_F(SessionTest, NamesThroughTheVocabularySlot) {
  handler_.vocabulary = [](DocParseSession* session, int32_t index, int32_t) -> const NamespaceDesc* {
    return Doc_FindNamespace(session->handler->vocabularies, nullptr, index < 0 ? 0 : index, NS_FIND_BY_INDEX);
  };
  ASSERT_EQ(Start(), 1);
  ASSERT_EQ(session_.defaultNamespace, &registry_.namespaces[0]);
  EXPECT_EQ(Html_SessionElementType(&session_, nullptr, "div", 3), Doc_FindElementRecord("div", 3));
  EXPECT_EQ(Html_SessionAttrType(&session_, nullptr, -2, "href", 4), Doc_FindAttrRecord("href", 4));
  EXPECT_EQ(Html_HandlerSlot(&session_, -1), &registry_.vocabularies[0]);
  EXPECT_EQ(Html_HandlerSlot(&session_, 3), &registry_.vocabularies[5]);
}

TEST_F(SessionTest, SourceOffsetsAndWrites) {
  ASSERT_EQ(Start(), 1);
  const uint8_t chunk[] = "<p>hello";
  const uintptr_t base = reinterpret_cast<uintptr_t>(chunk);
  tree_.sourceBase = 100;
  int32_t consumed = 0;
  EXPECT_EQ(Html_SessionWrite(&session_, chunk, 8, base, 0, 0, &consumed), 0);
  EXPECT_EQ(consumed, 8);
  EXPECT_EQ(tree_.sourceBase, 108);
  EXPECT_EQ(tree_.treeOutputCharset, 0);  // taken on write (no script group yet), not latched
  EXPECT_EQ(tree_.flags & DOC_TREE_CHARSET_LATCHED, 0u);
  EXPECT_EQ(Html_SessionSourceOffset(&session_, base + 3), 111);
  EXPECT_EQ(Html_SessionSourceOffset(&session_, base - 1), -1);
  session_.writeNesting = 1;
  EXPECT_EQ(Html_SessionSourceOffset(&session_, base + 3), -1);
  EXPECT_EQ(Html_SessionWrite(&session_, chunk, 8, base, 0, 0, &consumed), 0);
  EXPECT_EQ(tree_.sourceBase, 108);  // nested writes do not move the source
  session_.writeNesting = 0;

  // Compiled WML does not take the charset on write.
  tree_.treeOutputCharset = -1;
  g_fake.mimeFlags = 16;
  handler_.mimeRegistry = reinterpret_cast<MimeRegistry*>(&load_);
  EXPECT_EQ(Html_SessionWrite(&session_, chunk, 8, base, 0, 0, &consumed), 0);
  EXPECT_EQ(tree_.treeOutputCharset, -1);
  Html_LatchHandlerCharset(&session_);
  EXPECT_NE(tree_.flags & DOC_TREE_CHARSET_LATCHED, 0u);

  DocParseSession idle{};
  EXPECT_EQ(Html_SessionWrite(&idle, chunk, 8, base, 0, 0, &consumed), -1);
  EXPECT_EQ(consumed, -1);
  EXPECT_EQ(Html_SessionSeekReader(&session_, chunk, 3), 1);
  EXPECT_EQ(g_fake.pushedBack, "<p>");
}

TEST_F(SessionTest, CharsetChangesAndTheirTrial) {
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Html_SessionSetCharset(&session_, -1), 0);
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_ISO_8859_1), 1);  // undecided: taken at once
  EXPECT_EQ(session_.charset.id, CHARSET_ISO_8859_1);
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_ISO_8859_1), 0);
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_WINDOWS_1252), 0);  // the same script group
  EXPECT_EQ(session_.charset.id, CHARSET_ISO_8859_1);
  g_fake.calls.clear();
  g_fake.trialDecides = CHARSET_ISO_8859_1;  // the driver does not agree
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_WINDOWS_1251), 0);
  EXPECT_EQ(g_fake.Joined(), "driver type run reset");
  g_fake.trialDecides = CHARSET_WINDOWS_1251;
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_WINDOWS_1251), 1);
  EXPECT_EQ(session_.charset.id, CHARSET_WINDOWS_1251);
  session_.charsetDriver.forcedCharset = CHARSET_UTF_8;  // a fixed driver refuses every change
  g_fake.trialDecides = CHARSET_ISO_8859_1;
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_ISO_8859_1), 0);
  session_.charsetDriver.forcedCharset = -1;
  session_.charsetDriver.callerGroup = 1;  // so does one with a fixed group
  g_fake.trialDecides = CHARSET_SHIFT_JIS;
  EXPECT_EQ(Html_SessionSetCharset(&session_, CHARSET_SHIFT_JIS), 0);
  EXPECT_EQ(session_.charset.id, CHARSET_WINDOWS_1251);
}

// The reader detects the charset through the session's driver: the reader's view asks the driver
// for the load's type at once, waits while the driver does, and the decided charset (or the one the
// load fixes ahead of detection) becomes the session's.
TEST_F(SessionTest, TheReaderDetectsThroughTheDriver) {
  ASSERT_EQ(Start(), 1);
  ASSERT_NE(g_fake.detect, nullptr);
  EXPECT_EQ(g_fake.Joined(), "driver reader start(0)");
  LoadParseDetect* detect = g_fake.detect;
  ASSERT_NE(detect->setContentType, nullptr);
  g_fake.calls.clear();
  detect->setContentType(detect, nullptr);
  EXPECT_EQ(g_fake.Joined(), "type");
  struct Case {
    int32_t fixedAhead, runAnswer, decided;
    int32_t answer, charset;
  } cases[] = {
      {-1, 0, -1, -2, -1},                                           // the driver waits for bytes
      {-1, 1, CHARSET_WINDOWS_1251, 1, CHARSET_WINDOWS_1251},        // decided
      {-1, 3, CHARSET_SHIFT_JIS, 1, CHARSET_SHIFT_JIS},              // failed: its fall-back stands
      {-1, 1, -1, 1, CHARSET_ISO_8859_1},                            // no answer at all
      {CHARSET_UTF_8, 1, CHARSET_WINDOWS_1251, 1, CHARSET_UTF_8},    // fixed by the load
  };
  for (const Case& c : cases) {
    Cs_SelectInit(&group_, &session_.charset);
    session_.readerCharset = LoadCharsetState{};
    session_.readerCharset.charset = -1;
    detect->charset = c.fixedAhead;
    g_fake.runAnswer = c.runAnswer;
    g_fake.decided = c.decided;
    EXPECT_EQ(detect->detect(detect, nullptr, &session_.readerCharset), c.answer) << c.decided;
    EXPECT_EQ(session_.charset.id, c.charset) << c.decided;
    EXPECT_EQ(session_.readerCharset.charset, c.answer == 1 ? c.charset : -1) << c.decided;
    if (c.answer == 1) {
      EXPECT_EQ(session_.readerCharset.outputCharset, CHARSET_UTF_8);
    }
  }
}

TEST_F(SessionTest, SlotWrappersWithoutSlots) {
  ArenaHandle node = 0;
  EXPECT_EQ(Html_HandlerStep(&session_), 0);
  EXPECT_EQ(Html_HandlerFlushPending(&session_), -1);
  ASSERT_EQ(Start(), 1);
  EXPECT_EQ(Html_HandlerFlushPending(&session_), -1);
  EXPECT_EQ(Html_HandlerBeginFragment(&session_, 0, 0), -1);
  EXPECT_EQ(Html_HandlerCompileScript(&session_, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Html_HandlerCreateElement(&session_, "div", 3, 0, &node), -8);  // no slot
  handler_.createElement = [](DocParseSession*, const char*, int32_t, uint32_t, ArenaHandle* out) {
    *out = 1;
    return 0;
  };
  const struct {
    const char* name;
    int32_t result;
  } names[] = {{"div", 0}, {"_x", 0}, {":x", 0}, {"\xC3\xA9", 0}, {"1x", -8}, {"-x", -8}, {"", -8}};
  for (const auto& n : names)
    EXPECT_EQ(Html_HandlerCreateElement(&session_, n.name, static_cast<int32_t>(strlen(n.name)), 0, &node), n.result)
        << n.name;

  // Text through the session's converter, and through a default one without a session.
  uint8_t out[16];
  EXPECT_EQ(Html_SessionParseBytes(&session_, out, reinterpret_cast<const uint8_t*>("a&lt;"), 5, 35, 35, 1), 2);
  EXPECT_EQ(Html_SessionParseBytes(nullptr, out, reinterpret_cast<const uint8_t*>("&gt;"), 4, 35, 35, 1), 1);
  EXPECT_EQ(out[0], '>');
}

}  // namespace
