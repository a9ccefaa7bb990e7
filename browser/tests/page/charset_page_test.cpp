// A page's charset through the real frame: each kind of declaration decides the charset the document
// reports, while its text is stored in UTF-8 whatever the source was; the window caption, the
// layout, the caret and copy, form submission and URL queries each take the charset they need; a
// reopened document is parsed again, in the charset its saved parse state fixes.
#include <gtest/gtest.h>

#include <string>

#include "browser/frame_layout_ops.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "markup/tree/doc_tree.h"
#include "net/form_encoder.h"
#include "net/post_body.h"
#include "paint/forms/form_model.h"
#include "paint/painter/selection.h"

namespace {

// "Привет" in windows-1251 and in UTF-8.
constexpr const char* kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
constexpr const char* kPrivet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
constexpr const char* kMeta1251 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">";

class CharsetPageTest : public FramePageTest {
 protected:
  DocTree* Tree() { return &Top()->docSet.current->tree; }
  // The stored text of the element's children.
  std::string TextOf(const char* id) {
    MemHandle text = nullptr;
    int32_t length = 0;
    if (Doc_GetChildText(Tree(), ById(id), &text, &length, 0) != 0 || text == nullptr) return "(none)";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }
  bool ShowWithCharset(const std::string& page, int32_t charset) {
    Atom url = Atom_InternCStr("http://example.test/page.html");
    const int32_t loaded = Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(page.data()),
                                        static_cast<int32_t>(page.size()), charset, 0);
    Atom_Release(url);
    if (!loaded) return false;
    Req_FinishBody(Top()->pendingLoad);
    return Settle();
  }
};

TEST_F(CharsetPageTest, TheDeclarationDecidesTheDocumentCharsetAndTheTextIsStoredInUtf8) {
  // The title's references fall outside Latin-1 and outside Shift_JIS: they are decoded into the
  // stored text all the same.
  const std::string title = "<title>caf&#233; &#x4E2D;</title>";
  const std::string late(600, ' ');  // past the bytes the charset scan looks at
  struct Case {
    const char* name;
    std::string page;
    int32_t given;    // the charset the load was given with (-1 none)
    int32_t charset;  // what the document reports
  };
  const Case cases[] = {
      {"meta charset", "<!DOCTYPE html><head><meta charset=\"utf-8\">" + title + "</head><p id=t>" + kPrivet, -1,
       CHARSET_UTF_8},
      {"http-equiv", "<!DOCTYPE html><head>" + std::string(kMeta1251) + title + "</head><p id=t>" + kPrivet1251, -1,
       CHARSET_WINDOWS_1251},
      {"late meta charset", "<!DOCTYPE html><head><!--" + late + "--><meta charset=windows-1251>" + title +
                                "</head><p id=t>" + kPrivet1251,
       -1, CHARSET_WINDOWS_1251},
      {"byte-order mark", "\xEF\xBB\xBF<!DOCTYPE html><head>" + title + "</head><p id=t>" + kPrivet, -1,
       CHARSET_UTF_8},
      {"given with the load", "<!DOCTYPE html><head>" + title + "</head><p id=t>" + kPrivet1251,
       CHARSET_WINDOWS_1251, CHARSET_WINDOWS_1251},
      // Nothing declared: the device's default detection group, whose default is Shift_JIS.
      {"none", "<!DOCTYPE html><head>" + title + "</head><p id=t>&#x41F;&#x440;&#x438;&#x432;&#x435;&#x442;", -1,
       CHARSET_SHIFT_JIS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.given >= 0 ? ShowWithCharset(c.page, c.given) : Show(c.page));
    EXPECT_EQ(Doc_TreeCharset(Tree()), c.charset);
    EXPECT_EQ(Frm_GetCharset(Top(), 0), c.charset);
    EXPECT_EQ(Frm_GetCharset(Top(), 1), Tree()->treeOutputCharset);
    EXPECT_EQ(Doc_StoredCharset(Tree()), CHARSET_UTF_8);
    EXPECT_EQ(TextOf("t"), kPrivet);
    EXPECT_EQ(Caption(), "caf\xC3\xA9 \xE4\xB8\xAD");
    // The same bytes from a file: URL decide the same.
    if (c.given >= 0) continue;
    ASSERT_TRUE(ShowFile("charset.html", c.page));
    EXPECT_EQ(Doc_TreeCharset(Tree()), c.charset);
    EXPECT_EQ(TextOf("t"), kPrivet);
    EXPECT_EQ(Caption(), "caf\xC3\xA9 \xE4\xB8\xAD");
  }
}

// A charset the response's Content-Type or a meta's content names in quotes (as servers and
// Python's email package write it) is the same charset as the bare name.
TEST_F(CharsetPageTest, AQuotedCharsetParameterNamesItsCharset) {
  const struct {
    const char* name;
    std::string header;  // the response's Content-Type, empty for none
    std::string page;
    int32_t charset;
  } cases[] = {
      {"header", "text/html; charset=\"utf-8\"", std::string("<!DOCTYPE html><p id=t>") + kPrivet, CHARSET_UTF_8},
      {"header among others", "text/html; name=\"a;b\"; charset=\"windows-1251\"",
       std::string("<!DOCTYPE html><p id=t>") + kPrivet1251, CHARSET_WINDOWS_1251},
      {"meta", "",
       "<!DOCTYPE html><head><meta http-equiv=\"Content-Type\" content='text/html; charset=\"windows-1251\"'></head>"
       "<p id=t>" + std::string(kPrivet1251),
       CHARSET_WINDOWS_1251},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Atom url = Atom_InternCStr("http://example.test/page.html");
    ASSERT_TRUE(Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(c.page.data()),
                             static_cast<int32_t>(c.page.size()), 0, 0));
    Atom_Release(url);
    if (!c.header.empty()) {
      const std::string header = "Content-Type: " + c.header + "\r\n";
      Req_SetResponseHeaderText(Top()->pendingLoad->entry->response,
                                Str_NewHandle(header.data(), static_cast<int32_t>(header.size()), 0));
    }
    Req_FinishBody(Top()->pendingLoad);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Doc_TreeCharset(Tree()), c.charset);
    EXPECT_EQ(TextOf("t"), kPrivet);
  }
}

// The layout, the caret and the copy step through the stored UTF-8 by character on a windows-1251
// page: six glyphs of the test font's 7-pixel cells, and a drag over two of them copies two whole
// characters.
TEST_F(CharsetPageTest, LayoutAndCopyStepByCharacterOnASingleBytePage) {
  ASSERT_TRUE(Show("<!DOCTYPE html><head>" + std::string(kMeta1251) +
                   "</head><body style=\"margin:0\"><p style=\"margin:0\"><span id=s style=\"float:left\">" + kPrivet1251 +
                   "</span></p>"));
  ASSERT_EQ(Doc_TreeCharset(Tree()), CHARSET_WINDOWS_1251);
  EXPECT_EQ(ElementRect(ById("s")).width, 6 * 7);
  Brw_SelectAll(browser_.get(), window_);
  EXPECT_EQ(Copied(), std::string(kPrivet) + "\r\n");
  Sel_StartAtPoint(&Top()->view.layout, 1, 5);
  Sel_ExtendToPoint(&Top()->view.layout, 13, 5);
  EXPECT_EQ(Copied(), "\xD0\x9F\xD1\x80");  // "Пр"
}

// On a Shift_JIS page the caret steps through the stored UTF-8 by character: a two-byte kanji whose
// second byte is '\\' (0x95 0x5C), a one-byte half-width katakana (0xB1) and "a" are three, three and
// one stored bytes in 7-pixel cells at 0..6, 7..13 and 14..20. A point in a character's left half
// gives the offset before it, in its right half the one after it; the copy never cuts a character.
TEST_F(CharsetPageTest, TheCaretStepsByCharacterOnAShiftJisPage) {
  ASSERT_TRUE(Show("<!DOCTYPE html><head><meta charset=shift_jis></head><body style=\"margin:0\">"
                   "<p style=\"margin:0\">\x95\x5C\xB1" "a</p>"));
  ASSERT_EQ(Doc_TreeCharset(Tree()), CHARSET_SHIFT_JIS);
  const std::string kanji = "\xE8\xA1\xA8", katakana = "\xEF\xBD\xB1";
  const struct {
    int32_t from, to;
    std::string text;
  } cases[] = {
      {1, 5, kanji},          {5, 12, katakana},     {8, 20, katakana + "a"}, {4, 9, ""},
      {12, 4, katakana},      {0, 60, kanji + katakana + "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.to);
    Sel_StartAtPoint(&Top()->view.layout, c.from, 5);
    Sel_ExtendToPoint(&Top()->view.layout, c.to, 5);
    EXPECT_EQ(Copied(), c.text.empty() ? "(none)" : c.text);
  }
}

// A form of a windows-1251 page sends its values in windows-1251 (chromium sends the same bytes),
// or in the charset its accept-charset names; a URL of the page encodes its query the same way.
TEST_F(CharsetPageTest, FormsAndUrlQueriesAreEncodedInTheDocumentCharset) {
  ASSERT_TRUE(Show("<!DOCTYPE html><head>" + std::string(kMeta1251) +
                   "</head><body><form action=\"http://example.test/go\"><input type=hidden name=q value=\"" +
                   kPrivet1251 + "\"></form><form accept-charset=\"utf-8\"><input type=hidden name=u value=\"" +
                   kPrivet1251 + "\"></form></body>"));
  FormStore* forms = Top()->itemStore != nullptr ? Top()->itemStore->forms : nullptr;
  ASSERT_NE(forms, nullptr);
  std::vector<std::string> sent;
  for (ArenaHandle form = Tree_GetNode(&forms->tree, forms->implicitForm)->nextSibling; form != 0;
       form = Tree_GetNode(&forms->tree, form)->nextSibling) {
    PostBody* body = Fmod_BuildDataSet(forms, form, 0, FORM_ENCODING_URL, 0, 0, 0);
    ASSERT_NE(body, nullptr);
    MemHandle encoded = nullptr;
    int32_t length = 0;
    ASSERT_EQ(Fenc_EncodeAll(body, &encoded, &length), 0);
    sent.emplace_back(static_cast<const char*>(Mem_Lock(encoded)), static_cast<size_t>(length));
    Mem_Unlock(encoded);
    Mem_FreeHandle(encoded);
    Fenc_ReleasePostBody(body);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"q=%CF%F0%E8%E2%E5%F2", "u=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82"}));

  const std::string query = std::string("?q=") + kPrivet;  // as the tree stores it
  Atom url = nullptr;
  ASSERT_EQ(Frm_ResolveDocumentUrl(Top(), query.data(), static_cast<int32_t>(query.size()), &url), 0);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(Atom_Text(url), "http://example.test/page.html?q=%CF%F0%E8%E2%E5%F2");
  Atom_Release(url);
  // The item store's kept addresses (object data, resolved attribute values) read the same text.
  ASSERT_NE(Top()->itemStore, nullptr);
  ASSERT_EQ(Sub_KeepResolvedUrl(Top()->itemStore, query.data(), static_cast<int32_t>(query.size()),
                                Top()->docSet.current->url, &url),
            0);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(Atom_Text(url), "http://example.test/page.html?q=%CF%F0%E8%E2%E5%F2");
}

// A document reopened with a saved parse state is read in the charset that state fixes: the frame
// hands the state to the document's parse driver, and the charset the driver settles becomes the
// one the document's parse reads its bytes in.
TEST_F(CharsetPageTest, AReopenedDocumentIsReadInTheCharsetOfItsSavedParseState) {
  ASSERT_TRUE(Show(std::string("<!DOCTYPE html><p id=t>") + kPrivet1251));
  ASSERT_NE(Frm_GetCharset(Top(), 0), CHARSET_WINDOWS_1251);  // nothing declared: detected as Japanese
  // The display is cleared keeping the document, which is then opened again.
  Frm_ClearDocument(Top(), 2);
  const ParseCharsetPair saved = {CHARSET_WINDOWS_1251, -1};
  ASSERT_EQ(Frm_OpenDocument(Top(), &saved, 1), 1);
  const DocParseSession& session = Top()->docSet.current->session;
  EXPECT_EQ(session.charset.id, CHARSET_WINDOWS_1251);
  EXPECT_EQ(session.readerCharset.charset, CHARSET_WINDOWS_1251);
}

// Reopening a document that is still shown, or one whose display was cleared keeping it, parses it
// again from its first byte into an emptied tree, in the charset of its saved parse state: the tree
// holds one copy of the page in the new charset, the layout has its boxes, and the load completes.
TEST_F(CharsetPageTest, AReopenedDocumentIsParsedAgainAndCompletes) {
  const std::string page = std::string("<!DOCTYPE html><body style=\"margin:0\"><span id=s style=\"float:left\">") +
                           kPrivet1251 + "</span>";
  const std::string rebuilt = std::string("<html><head></head><body style=\"margin:0\"><span id=\"s\" "
                                          "style=\"float:left\">") + kPrivet + "</span></body></html>";
  for (const bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "cleared keeping the document" : "still shown");
    ASSERT_TRUE(Show(page));
    ASSERT_NE(Frm_GetCharset(Top(), 0), CHARSET_WINDOWS_1251);
    if (cleared) Frm_ClearDocument(Top(), 2);
    const ParseCharsetPair saved = {CHARSET_WINDOWS_1251, -1};
    ASSERT_EQ(Frm_OpenDocument(Top(), &saved, 1), 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Top()->flags & FRAME_HIDDEN, 0);
    EXPECT_EQ(Serialized(), rebuilt);
    EXPECT_EQ(Doc_TreeCharset(Tree()), CHARSET_WINDOWS_1251);
    EXPECT_EQ(Frm_GetCharset(Top(), 0), CHARSET_WINDOWS_1251);
    EXPECT_EQ(ElementRect(ById("s")).width, 6 * 7);  // six glyphs of the test font's 7-pixel cells
  }
}

// A reload of a frame tree that reopens documents (the history's restore of a written document)
// parses a silent load's document again from the same load, marked as a history restore, and the
// document completes.
TEST_F(CharsetPageTest, AReloadThatReopensParsesTheSilentLoadsDocumentAgain) {
  const std::string page = "<!DOCTYPE html><title>t</title><p id=t>one</p>";
  Atom url = Atom_InternCStr("http://example.test/written.html");
  ASSERT_EQ(Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(page.data()),
                         static_cast<int32_t>(page.size()), 0, LOAD_SILENT),
            1);
  Atom_Release(url);
  Req_FinishBody(Top()->pendingLoad);
  ASSERT_TRUE(Settle());
  const std::string shown = Serialized();
  ASSERT_EQ(Frm_ReloadTree(Top(), Top(), 0, 0, 1), 0);
  EXPECT_NE(Top()->currentLoad->requestFlags & LOAD_HISTORY_RESTORE, 0u);
  EXPECT_EQ(Top()->flags & FRAME_DOC_COMPLETE, 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Serialized(), shown);
  EXPECT_EQ(TextOf("t"), "one");
  EXPECT_EQ(Caption(), "t");
}

// A meta refresh's address is read from the tree's stored text and its query escaped in the page's
// windows-1251, as the page's links are.
TEST_F(CharsetPageTest, AMetaRefreshAddressIsEscapedInTheDocumentCharset) {
  ASSERT_TRUE(Show("<!DOCTYPE html><head>" + std::string(kMeta1251) +
                   "<meta http-equiv=\"refresh\" content=\"5; url=?q=" + kPrivet1251 + "\"></head><body>x</body>"));
  ASSERT_EQ(Doc_TreeCharset(Tree()), CHARSET_WINDOWS_1251);
  const Atom target = Top()->itemStore != nullptr ? Top()->itemStore->refreshUrl : Top()->refreshUrl;
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(Atom_Text(target), "http://example.test/page.html?q=%CF%F0%E8%E2%E5%F2");
}

}  // namespace
