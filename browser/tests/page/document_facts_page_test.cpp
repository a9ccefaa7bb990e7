// What a page's tree builder tells its frame, through the real frame: the title becomes the caption
// the host's window shows, the doctype's rendering mode reaches the frame's style sheets, and a
// small-screen frame goes to the alternate document a link names for its media. An XML document
// of the browser that fails to parse reaches the host as a source notice.
#include "browser/tests/page/frame_page_fixture.h"
#include "browser/item_store.h"
#include "markup/tree/doc_query.h"
#include "markup/html/standalone_doc.h"

#include <gtest/gtest.h>

#include "foundation/charsets/cs_types.h"
#include "graphics/decoder_registry.h"
#include "graphics/tests/png_fixture.h"

#include <string>
#include <vector>

namespace {

// The captions the host's window was given, in order.
std::vector<std::string> g_captions;

intptr_t RecordCaption(intptr_t, intptr_t text, intptr_t) {
  const MemHandle handle = reinterpret_cast<MemHandle>(text);
  g_captions.emplace_back(handle != nullptr ? static_cast<const char*>(Mem_Lock(handle)) : "(none)");
  if (handle != nullptr) Mem_Unlock(handle);
  return 0;
}

class DocumentFactsPageTest : public FramePageTest {
 protected:
  void SetUp() override {
    g_captions.clear();
    FramePageTest::SetUp();
    table_.hostNotify = RecordCaption;
  }
};

TEST_F(DocumentFactsPageTest, ThePageTitleBecomesTheWindowCaption) {
  ASSERT_TRUE(Show("<!DOCTYPE html><html><head><title>  Tide\n  tables </title></head><body>x</body></html>"));
  // Trimmed and collapsed; the document's finish passes no empty caption over it.
  EXPECT_EQ(Caption(), "Tide tables");
  EXPECT_EQ(g_captions, std::vector<std::string>{"Tide tables"});
}

TEST_F(DocumentFactsPageTest, APageWithoutTitleGivesTheWindowAnEmptyCaption) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body>x</body>"));
  EXPECT_EQ(Top()->caption, nullptr);
  EXPECT_EQ(g_captions, std::vector<std::string>{""});
}

TEST_F(DocumentFactsPageTest, TheDoctypeModeDecidesWhetherUnitlessLengthsApply) {
  // Quirks mode takes a length without a unit as pixels; standards and almost standards drop it.
  // The frame's document mode: 1 quirks, 2 almost standards, 3 standards.
  struct Case {
    const char* doctype;
    int32_t width;
    int32_t mode;
  };
  const Case cases[] = {
      {"", 40, 1},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 40, 1},
      {"<!DOCTYPE html>", kWidth, 3},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", kWidth, 3},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
       kWidth, 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Show(std::string(c.doctype) +
                     "<html><head><style>#d { width: 40; height: 10px }</style></head>"
                     "<body style=\"margin:0\"><div id=d></div></body></html>"))
        << c.doctype;
    EXPECT_EQ(ElementRect(ById("d")).width, c.width) << c.doctype;
    EXPECT_EQ(Frm_GetDocMode(Top()), c.mode) << c.doctype;
  }
}

TEST_F(DocumentFactsPageTest, ASmallScreenFrameGoesToTheAlternateDocumentForItsMedia) {
  // The frame's media: handheld (media type bit 4), as a small-screen window sets it.
  constexpr int32_t kHandheld = 1 << 4;
  refuseNavigations_ = true;
  struct Case {
    int32_t media;
    const char* link;
    std::vector<std::string> navigations;
  };
  const Case cases[] = {
      {kHandheld, "<link rel=alternate type=text/html media=handheld href=small.html>",
       {"http://example.test/small.html"}},
      {kHandheld, "<link rel=\"Alternate\" type=\"text/html\" media=\"screen, handheld\" href=\"small.html\">",
       {"http://example.test/small.html"}},
      // Not for the frame's media, not a document type, a style sheet, the page itself.
      {kHandheld, "<link rel=alternate type=text/html media=print href=small.html>", {}},
      {kHandheld, "<link rel=alternate type=application/rss+xml media=handheld href=feed.xml>", {}},
      {kHandheld, "<link rel=\"alternate stylesheet\" type=text/css media=handheld href=small.css>", {}},
      {kHandheld, "<link rel=alternate type=text/html media=handheld href=page.html>", {}},
      // A frame without media of its own takes no alternate.
      {0, "<link rel=alternate type=text/html media=handheld href=small.html>", {}},
  };
  for (const Case& c : cases) {
    hostNavigations_.clear();
    window_->settings.words[SET_MEDIA_TYPE] = c.media;
    Top()->settings.words[SET_MEDIA_TYPE] = c.media;
    ASSERT_TRUE(Show(std::string("<!DOCTYPE html><html><head>") + c.link + "</head><body>x</body></html>")) << c.link;
    EXPECT_EQ(hostNavigations_, c.navigations) << c.link;
  }
}

}  // namespace

// The frame's charset is the one its document was parsed in (here the one its load forced, else
// the one the parse settled); no document, no charset, and no third kind of charset.
TEST_F(DocumentFactsPageTest, TheFramesCharsetIsTheOneItsDocumentWasParsedIn) {
  EXPECT_EQ(Frm_GetCharset(Top(), 0), -1);
  for (const int32_t forced : {CHARSET_WINDOWS_1251, CHARSET_ISO_8859_2}) {
    SCOPED_TRACE(forced);
    const std::string page = "<!DOCTYPE html><body>x</body>";
    Atom url = Atom_InternCStr("http://example.test/forced.html");
    ASSERT_EQ(Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(page.data()),
                           static_cast<int32_t>(page.size()), forced, 0),
              1);
    Atom_Release(url);
    Req_FinishBody(Top()->pendingLoad);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Frm_GetCharset(Top(), 0), forced);
    EXPECT_NE(Frm_GetCharset(Top(), 1), -1) << "the output charset chosen for it";
    EXPECT_EQ(Frm_GetCharset(Top(), 2), -1);
  }
  ASSERT_TRUE(Show("<!DOCTYPE html><body>x</body>"));
  EXPECT_NE(Frm_GetCharset(Top(), 0), -1) << "the charset the parse settled";
}

// A frame can be activated for input of its own when its document is not an HTML page (an image
// shown as a document), and when its HTML page is a body document (the tree builder says so). The
// image document shows the response it was made from.
TEST_F(DocumentFactsPageTest, AnImageDocumentAndAnHtmlBodyPageCanBeActivated) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body>x</body>"));
  EXPECT_EQ(Frm_CanActivate(Top()), 1);
  PngSpec spec;
  spec.width = 4;
  spec.height = 3;
  const std::vector<uint8_t> png = WritePng(spec);
  Atom url = Atom_InternCStr("http://example.test/picture.png");
  ASSERT_EQ(Frm_LoadData(Top(), url, MIME_IMAGE_PNG, png.data(), static_cast<int32_t>(png.size()), 0, 0), 1);
  Atom_Release(url);
  Req_FinishBody(Top()->pendingLoad);
  ASSERT_TRUE(Settle());
  ASSERT_NE(Top()->docSet.current, nullptr);
  EXPECT_EQ(Frm_CanActivate(Top()), 1);

  // The document's image is the document's own response, shown at its natural size; nothing is
  // asked of the network again (this address could not be loaded at all).
  for (int32_t round = 0; round < 4000 && !Frm_ImagesSettled(Top()->itemStore); ++round) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  ASSERT_TRUE(Frm_ImagesSettled(Top()->itemStore));
  ArenaHandle image = 0;
  for (ArenaHandle node = Body() != 0 ? Tree_GetNode(&Top()->docSet.current->tree, Body())->firstChild : 0;
       node != 0 && image == 0; node = Tree_GetNode(&Top()->docSet.current->tree, node)->nextSibling)
    if (Doc_NodeKind(&Top()->docSet.current->tree, node) == DOC_KIND_ELEMENT) image = node;
  ASSERT_NE(image, 0u);
  const Rect rect = ElementRect(image);
  EXPECT_EQ(rect.width, 4);
  EXPECT_EQ(rect.height, 3);
  DocItemStore* store = Top()->itemStore;
  for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_RESOURCES])->firstChild; h != 0;
       h = Tree_GetNode(&store->tree, h)->nextSibling)
    EXPECT_NE(Sub_GetResource(store, h)->kind, SUBRES_IMAGE);
}

TEST_F(DocumentFactsPageTest, AnXmlDocumentsParseErrorReachesTheHostAsASourceNotice) {
  BrowserInstance* browser = browser_.get();
  AnswerRequests();  // what the window's start asked for
  StandaloneDoc* holder = Doc_NewStandaloneDoc(&browser->standaloneEnv);
  ASSERT_NE(holder, nullptr);
  Atom url = Atom_InternCStr("http://example.test/data.xml");
  LoadHandle* load = nullptr;
  ASSERT_EQ(Req_OpenData(&browser->loadManager, url, browser->standaloneEnv.xmlMimeCode, CHARSET_UTF_8, 0, &load), 0);
  Atom_Release(url);
  Doc_SetStandaloneSource(holder, load);
  ASSERT_NE(Doc_ParseStandaloneDoc(holder), 0);
  const std::string body = "<r>\n<a>text</b></r>";
  ASSERT_NE(Req_AppendBody(load, reinterpret_cast<const uint8_t*>(body.data()), static_cast<int32_t>(body.size())), 0);
  Req_FinishBody(load);
  int32_t state = 0;
  for (int32_t round = 0; round < 100 && (state & 1) == 0; ++round) {
    int32_t delay = 0x7FFFFFFF;
    state = Doc_StepStandaloneDoc(holder, &delay);
  }
  EXPECT_EQ(state & 3, 3);  // complete, and failed
  Doc_DeleteStandaloneDoc(holder);

  HostRequest* r = Brw_TakeRequest(browser, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->kind, REQ_SOURCE_NOTICE);
  EXPECT_EQ(r->argument, XML_PARSE_ERROR_CODE);
  const NamedSource* source = r->sourceNotice.source;
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->locator.line, 2);
  ASSERT_NE(source->identifier, nullptr);
  const std::string identifier(static_cast<const char*>(source->identifier->block),
                               static_cast<size_t>(Str_HandleLength(source->identifier)));
  EXPECT_EQ(identifier.rfind(kSaxErrorPrefix, 0), 0u) << identifier;
  // Completing the notice frees the record with what it holds.
  int32_t freeBefore = 0, freeAfter = 0, largest = 0;
  Mem_GetFreeStats(&freeBefore, &largest);
  HostResult result;
  Brw_DefaultResult(r, &result);
  Brw_CompleteRequest(browser, r, &result);
  Mem_GetFreeStats(&freeAfter, &largest);
  EXPECT_GE(freeAfter - freeBefore, static_cast<int32_t>(sizeof(NamedSource)));
  EXPECT_EQ(Brw_TakeRequest(browser, 0), nullptr);
}
