// Document kind and meta charset sniffing; meta robots, http-equiv and the refresh header applied
// to a scripted load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/loading.h"
#include "foundation/charsets/cs_table.h"
#include "net/tests/load_fixture.h"

namespace {

// Runs the loader's sniffing and meta functions on literal page text and compares what they give
// with fixed values. The first fixture holds one ParseDriver that the sniffers read and, for an
// XML declaration, write, so a charset found by one call is still there for the next. The second
// adds a finished scripted load and a frame, tied together by a MetaDocContext. There Load has to
// come before the first directive, because it fills that context. Effects are read back from the
// frame, the store flags and the load's response.
class DocSniffTest : public LoadTest {
 protected:
  // The base SetUp has to run first, since the scheme is registered on that fixture's manager. The
  // driver points at settings_, and a documentCharset of -1 stands for no charset set yet.
  void SetUp() override {
    LoadTest::SetUp();
    Ldr_ParseSettingsInit(&settings_, &group_, &mime_);
    driver_ = ParseDriver{};
    driver_.settings = &settings_;
    driver_.documentCharset = -1;
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_HTTP, scheme_.ops()), 1);
  }

  // With final 0 more text may follow, and a start that decides nothing gives -2. With final 1 the
  // sniffer has to settle, so the same unknown element gives -1.
  int32_t Kind(const std::string& text, int32_t final) {
    return Ldr_SniffDocumentKind(&driver_, reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<int32_t>(text.size()), final);
  }
  // Sets finalType on each call because the result depends on it: a type that isn't scanned gives
  // -1, while -2 means that a scanned document named no charset.
  int32_t Charset(const std::string& text, int32_t type = 10) {
    driver_.finalType = type;
    return Ldr_SniffMetaCharset(&driver_, reinterpret_cast<const uint8_t*>(text.data()),
                                static_cast<int32_t>(text.size()), 1);
  }
  // An unknown name gives -100, a value apart from the sniffers' -1 and -2, so a charset absent
  // from the table can't pass for one of those results.
  static int32_t Id(const char* name) {
    const CharsetInfo* info = Cs_FindByName(name, static_cast<int32_t>(std::strlen(name)));
    return info != nullptr ? info->row.id : -100;
  }

  int32_t group_ = 1;
  ParseDriverSettings settings_{};
  ParseDriver driver_{};
  ScriptedScheme scheme_;
};

TEST_F(DocSniffTest, DocumentKinds) {
  struct Case {
    const char* text;
    int32_t final;
    int32_t kind;
  };
  // A DOCTYPE alone stays open until final: the XHTML 1.0 one gives -2 with final 0 and 11 with
  // final 1. An unknown first element doesn't end the search, so foo followed by body is still 10,
  // but an unknown namespace on it gives -1 even with final 0.
  const Case cases[] = {
      // The first element's namespace beats a DOCTYPE naming HTML 4.
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html xmlns=\"http://www.w3.org/1999/xhtml\">", 0, 11},
      {"<rss version=\"2.0\"><channel>", 0, 34},
      {"<foo><p>text</p><body>", 0, 10},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">", 0, -2},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">", 1, 11},
      {"<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD WML 2.0//EN\" \"x.dtd\">", 1, 11},
      {"<!doctype HTML>", 1, 10},
      {"<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>", 0, 35},
      {"<svg width=\"1\">", 0, 48},
      {"<s:svg xmlns:s=\"http://www.w3.org/2000/svg\">", 0, 48},
      {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">", 0, 33},
      {"<RDF>", 0, 33},
      {"<smil>", 0, 24},
      {"<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"x\"><wml>", 0, 40},
      {"<x xmlns=\"urn:not-known\">", 0, -1},
      // Names are compared exactly, but for html, head and body.
      {"<RSS>", 1, -1},
      {"<HEAD>", 0, 10},
      {"<unknown>", 1, -1},
      {"<unknown>", 0, -2},
      {"<?xml version=\"1.0\"?><note>", 1, 13},
      {"plain text", 1, -1},
      {"plain text", 0, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(Kind(c.text, c.final), c.kind) << c.text << " final " << c.final;
}

// An XML declaration's encoding becomes the driver's charset while none is set.
TEST_F(DocSniffTest, XmlDeclarationSetsTheDriverCharset) {
  EXPECT_EQ(Kind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss>", 0), 34);
  EXPECT_EQ(driver_.documentCharset, Id("ISO-8859-1"));
  driver_.documentCharset = Id("UTF-8");
  Kind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss>", 0);
  EXPECT_EQ(driver_.documentCharset, Id("UTF-8"));
}

TEST_F(DocSniffTest, MetaCharsets) {
  struct Case {
    const char* text;
    int32_t type;
    int32_t charset;
  };
  // A charset in content counts only when the tag has an http-equiv as well; without one the
  // result is -2.
  const Case cases[] = {
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">", 10,
       Id("ISO-8859-1")},
      // Whatever the http-equiv names, and in either order.
      {"<meta content=\"text/html;charset=utf-8\" http-equiv=\"x-anything\">", 10, Id("UTF-8")},
      {"<META HTTP-EQUIV=refresh CONTENT=\"text/plain; charset=KOI8-R\">", 10, Id("KOI8-R")},
      {"<meta content=\"text/html; charset=utf-8\">", 10, -2},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html\">", 10, -2},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><html>", 11, Id("UTF-8")},
      {"<p>no meta here</p>", 10, -2},
      // Only markup documents are scanned.
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Charset(c.text, c.type), c.charset) << c.text;
}

class MetaTest : public DocSniffTest {
 protected:
  // The frame starts with a delay of -1, which the tests read as no refresh taken; 0 would not do,
  // as it is a valid delay.
  void SetUp() override {
    DocSniffTest::SetUp();
    frame_ = std::make_unique<FrameRecord>();
    frame_->refreshDelay = -1;
  }
  // Releases what a test left behind before the base fixture goes down. A test that frees load_
  // itself has to clear it or load again, or the handle would be freed twice here.
  void TearDown() override {
    if (frame_->refreshUrl != nullptr) Atom_Release(frame_->refreshUrl);
    if (load_ != nullptr) Req_FreeHandle(load_);
    DocSniffTest::TearDown();
  }
  // A complete load of the URL with the header text.
  void Load(const std::string& url, const std::string& headers) {
    // StepAll carries the scripted load to its end before the context is made. The context is
    // built anew, so options and a refresh hook must be set after Load. An earlier load_ must be
    // freed by the caller, since the pointer is overwritten.
    scheme_.scripts[url] = {{ScriptStep::HEADERS, 0, headers}, {ScriptStep::STATUS, 200}, {ScriptStep::CHUNK, 1, "x"}};
    load_ = Open(url);
    StepAll();
    context_ = MetaDocContext{};
    context_.frame = frame_.get();
    context_.load = load_;
    context_.storeFlags = &storeFlags_;
    context_.schemes = &schemes_;
    context_.charset = 106;
  }
  int32_t Equiv(const char* kind, const char* content) {
    const MetaAttribute attributes[] = {{"http-equiv", 10, kind, static_cast<int32_t>(std::strlen(kind))},
                                        {"content", 7, content, static_cast<int32_t>(std::strlen(content))}};
    const MetaElement element{attributes, 2};
    return Ldr_ApplyMetaHttpEquiv(&context_, &element);
  }
  std::string RefreshUrl() const {
    return frame_->refreshUrl != nullptr ? std::string(Atom_Text(frame_->refreshUrl)) : "<none>";
  }

  std::unique_ptr<FrameRecord> frame_;
  LoadHandle* load_ = nullptr;
  MetaDocContext context_{};
  uint32_t storeFlags_ = 0;
};

TEST_F(MetaTest, RefreshFirstWins) {
  Load("http://m.test/dir/page", "Refresh: 9; url=/header\r\n\r\n");
  EXPECT_EQ(Equiv("Refresh", "5"), 1);
  EXPECT_EQ(frame_->refreshDelay, 5000);
  EXPECT_EQ(RefreshUrl(), "http://m.test/dir/page");
  EXPECT_EQ(storeFlags_ & DOCSTORE_REFRESH_AT_ONCE, 0u);
  // A second meta refresh, and the header at the end of the document, leave the first.
  EXPECT_EQ(Equiv("refresh", "0; URL=next.html"), 1);
  // The header's refresh of 9 is not applied, yet the result is 1, so the return value doesn't
  // tell whether the frame changed.
  EXPECT_EQ(Ldr_ApplyRefreshHeader(&context_), 1);
  EXPECT_EQ(frame_->refreshDelay, 5000);
  // Unless the header is set to win.
  context_.options |= META_HEADER_REFRESH_WINS;
  EXPECT_EQ(Ldr_ApplyRefreshHeader(&context_), 1);
  EXPECT_EQ(frame_->refreshDelay, 9000);
  EXPECT_EQ(RefreshUrl(), "http://m.test/header");
}

TEST_F(MetaTest, RefreshValues) {
  struct Case {
    const char* content;
    int32_t delay;
    const char* url;
    uint32_t atOnce;
  };
  // Whole seconds are taken and turned into milliseconds, so 3.7 gives 3000. 99999999 seconds
  // would be 99999999000, above the int32_t range, and is held at 0x7fffffff. Only the zero delay
  // raises the at-once flag, and content without digits leaves the frame as it was.
  const Case cases[] = {
      {"0; URL=next.html", 0, "http://m.test/dir/next.html", DOCSTORE_REFRESH_AT_ONCE},
      {"3.7;url='http://o.test/q'", 3000, "http://o.test/q", 0},
      {"2", 2000, "http://m.test/dir/page", 0},
      {"no digits", -1, "<none>", 0},
      {"99999999", 0x7fffffff, "http://m.test/dir/page", 0},
  };
  for (const Case& c : cases) {
    Load("http://m.test/dir/page", "\r\n");
    // The first refresh on a frame wins, so each row has to start without one; the old atom is
    // released before its pointer is cleared.
    frame_->refreshDelay = -1;
    if (frame_->refreshUrl != nullptr) Atom_Release(frame_->refreshUrl);
    frame_->refreshUrl = nullptr;
    storeFlags_ = 0;
    EXPECT_EQ(Equiv("refresh", c.content), 1) << c.content;
    EXPECT_EQ(frame_->refreshDelay, c.delay) << c.content;
    EXPECT_EQ(RefreshUrl(), c.url) << c.content;
    EXPECT_EQ(storeFlags_ & DOCSTORE_REFRESH_AT_ONCE, c.atOnce) << c.content;
    Req_FreeHandle(load_);
    load_ = nullptr;
  }
}

// The handler's refresh slot takes the parsed refresh instead.
TEST_F(MetaTest, RefreshHook) {
  Load("http://m.test/a", "\r\n");
  static int32_t seenDelay = 0;
  static std::string seenUrl;
  // The hook is given milliseconds and the URL as written, b and not the resolved address, and its
  // return value, 7, becomes the result of the call. The lambda captures nothing, so it leaves
  // what it saw in the statics.
  context_.refresh = [](MetaDocContext*, const char* url, int32_t length, int32_t delay) {
    seenDelay = delay;
    seenUrl.assign(url != nullptr ? url : "", static_cast<size_t>(length));
    return 7;
  };
  EXPECT_EQ(Equiv("refresh", "4;url=b"), 7);
  EXPECT_EQ(seenDelay, 4000);
  EXPECT_EQ(seenUrl, "b");
  EXPECT_EQ(frame_->refreshUrl, nullptr);
}

TEST_F(MetaTest, ExpiresAndMaxAge) {
  // The page's clock runs an hour behind the receive time: the skew is removed.
  Load("http://m.test/e", "Date: Tue, 01 Jan 2030 10:00:00 GMT\r\n\r\n");
  TimeStamp received{};
  Time_ParseText("Tue, 01 Jan 2030 11:00:00 GMT", 29, 6, &received);
  Req_SetModifiedTime(load_->entry->response, received);
  // The page's clock says 10:00 at a receive time of 11:00, so 10:10 becomes 11:10, which is 600
  // seconds after receipt.
  EXPECT_EQ(Equiv("Expires", "Tue, 01 Jan 2030 10:10:00 GMT"), 1);
  TimeStamp expiry{};
  ASSERT_EQ(Req_GetExpiry(load_->entry->response, &expiry), 1);
  EXPECT_EQ(Time_DiffSeconds(&expiry, &received), 600);
  // A later Expires is ignored; a max-age replaces it, and nothing replaces the max-age.
  EXPECT_EQ(Equiv("expires", "Tue, 01 Jan 2030 12:00:00 GMT"), 1);
  Req_GetExpiry(load_->entry->response, &expiry);
  EXPECT_EQ(Time_DiffSeconds(&expiry, &received), 600);
  EXPECT_EQ(Equiv("Cache-Control", "max-age=60, no-store"), 1);
  Req_GetExpiry(load_->entry->response, &expiry);
  EXPECT_EQ(Time_DiffSeconds(&expiry, &received), 60);
  EXPECT_NE(load_->entry->response->flags & RESP_NO_STORE, 0u);
  EXPECT_EQ(Equiv("expires", "Tue, 01 Jan 2030 10:01:00 GMT"), 1);
  EXPECT_EQ(Equiv("cache-control", "max-age=5"), 1);
  Req_GetExpiry(load_->entry->response, &expiry);
  EXPECT_EQ(Time_DiffSeconds(&expiry, &received), 60);
  EXPECT_EQ(Equiv("Pragma", "no-cache"), 1);
  EXPECT_NE(load_->entry->response->flags & RESP_NO_CACHE, 0u);
}

TEST_F(MetaTest, ExpiresEdges) {
  // A date that does not parse makes the page stale at its receive time.
  Load("http://m.test/s", "\r\n");
  TimeStamp received{20000, 5000};
  Req_SetModifiedTime(load_->entry->response, received);
  Equiv("expires", "0");
  TimeStamp expiry{};
  ASSERT_EQ(Req_GetExpiry(load_->entry->response, &expiry), 1);
  EXPECT_EQ(Time_DiffSeconds(&expiry, &received), 0);
  Req_FreeHandle(load_);
  // With the headers set to win, a response header of the directive's name keeps its value.
  Load("http://m.test/w", "Expires: Tue, 01 Jan 2030 10:00:00 GMT\r\n\r\n");
  // Set after Load, which would have cleared it. A clear ENTRY2_META_EXPIRES below shows that the
  // directive was not taken.
  context_.options |= META_HEADERS_WIN;
  Equiv("expires", "Tue, 01 Jan 2031 10:00:00 GMT");
  EXPECT_EQ(load_->entry->flags2 & ENTRY2_META_EXPIRES, 0u);
  // Meta processing switched off does nothing.
  context_.options = META_PROCESSING_OFF;
  Equiv("refresh", "1");
  EXPECT_EQ(frame_->refreshDelay, -1);
}

TEST_F(MetaTest, Robots) {
  Load("http://m.test/r", "\r\n");
  struct Case {
    std::vector<MetaAttribute> attributes;
    uint32_t noFollow;
  };
  // Keywords are matched without regard to case or to spaces around the commas, and none counts as
  // nofollow. A tag lacking name or content, or naming another robot, sets nothing; the result is
  // 1 for each row all the same.
  const Case cases[] = {
      {{{"name", 4, "ROBOTS", 6}, {"content", 7, "index, NOFOLLOW ,noarchive", 26}}, DOCSTORE_NO_FOLLOW},
      {{{"name", 4, "robots", 6}, {"content", 7, "none", 4}}, DOCSTORE_NO_FOLLOW},
      {{{"name", 4, "robots", 6}, {"content", 7, "index,follow", 12}}, 0},
      {{{"name", 4, "robots", 6}}, 0},
      {{{"name", 4, "googlebot", 9}, {"content", 7, "nofollow", 8}}, 0},
      {{{"content", 7, "nofollow", 8}}, 0},
  };
  for (const Case& c : cases) {
    storeFlags_ = 0;
    const MetaElement element{c.attributes.data(), static_cast<int32_t>(c.attributes.size())};
    EXPECT_EQ(Ldr_ApplyMetaRobots(&context_, &element), 1);
    EXPECT_EQ(storeFlags_, c.noFollow) << c.attributes.back().value;
  }
}

}  // namespace
