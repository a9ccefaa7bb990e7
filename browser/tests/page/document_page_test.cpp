// What the HTML document handler does for a page in a real frame beyond plain boxes: meta elements
// and the refresh (a refresh to another address navigates the frame there once its delay has
// passed after the document completed, one of the page's own address reloads it), links to visited
// addresses, and generated content before and after elements. Widths are in
// the test font: every glyph half the font size, 8 px at 16 px.
#include "browser/tests/page/frame_page_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os_time.h"

namespace {

class DocumentMetaTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    now_ = 1000000;
    Os_SetTickHold(1, now_);
  }
  void TearDown() override {
    FramePageTest::TearDown();
    Os_SetTickHold(0, 0);
  }

  // Steps the browser a few rounds at the held time; navigations asked for are recorded (their
  // addresses) and refused, so the page stays.
  void Rounds(int32_t rounds) {
    for (int32_t i = 0; i < rounds; ++i) {
      Brw_Step(browser_.get());
      while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
        HostResult result;
        Brw_DefaultResult(r, &result);
        if (r->kind == REQ_NAVIGATE) {
          navigations_.push_back(r->navigate.request.url != nullptr ? Atom_Text(r->navigate.request.url) : "");
          result.answer = 0;
        } else if (r->kind == REQ_START) {
          result.answer = 1;
        }
        Brw_CompleteRequest(browser_.get(), r, &result);
      }
    }
  }
  void Advance(uint32_t ms) {
    now_ += ms;
    Os_SetTickHold(1, now_);
  }

  uint32_t now_ = 0;
  std::vector<std::string> navigations_;
};

TEST_F(DocumentMetaTest, ARefreshToAnotherAddressNavigatesThereAfterItsDelay) {
  ASSERT_TRUE(Show("<!DOCTYPE html><html><head><meta http-equiv=\"Refresh\" content=\"2; url=next.html\">"
                   "<meta http-equiv=refresh content=\"0; url=other.html\"></head><body>x</body></html>"));
  Rounds(5);
  EXPECT_TRUE(navigations_.empty());
  Advance(1999);
  Rounds(5);
  EXPECT_TRUE(navigations_.empty());
  // The first refresh wins; it fires once.
  Advance(2);
  Rounds(5);
  EXPECT_EQ(navigations_, std::vector<std::string>{"http://example.test/next.html"});
  Advance(5000);
  Rounds(5);
  EXPECT_EQ(navigations_.size(), 1u);
}

TEST_F(DocumentMetaTest, ARefreshOfTheOwnAddressReloadsThePage) {
  ASSERT_TRUE(Show("<!DOCTYPE html><meta http-equiv=refresh content=\"1\"><body>x</body>"));
  // Left to the frame's own refresh, which reloads the current load.
  EXPECT_EQ(Top()->refreshDelay, 1000);
  ASSERT_NE(Top()->refreshUrl, nullptr);
  EXPECT_STREQ(Atom_Text(Top()->refreshUrl), "http://example.test/page.html");
  EXPECT_EQ(Top()->itemStore->refreshDelay, -1);
}

TEST_F(DocumentMetaTest, WithoutARefreshNothingNavigates) {
  ASSERT_TRUE(Show("<!DOCTYPE html><meta http-equiv=refresh content=\"soon\"><meta name=robots content=index>"
                   "<body>x</body>"));
  Advance(10000);
  Rounds(5);
  EXPECT_TRUE(navigations_.empty());
  EXPECT_EQ(Top()->refreshDelay, -1);
}

// A meta set-cookie goes into the HTTP client's jar for the page's address.
TEST_F(DocumentMetaTest, ASetCookieMetaStoresItsCookie) {
  ASSERT_TRUE(Show("<!DOCTYPE html><meta http-equiv=Set-Cookie content=\"flavour=plain; path=/\"><body>x"));
  Atom url = Atom_InternCStr("http://example.test/other.html");
  MemHandle header = Http_GetCookieHeader(&browser_->fetchGlue.client, url, 0);
  Atom_Release(url);
  ASSERT_NE(header, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(Mem_Lock(header))).find("flavour=plain"), std::string::npos);
  Mem_Unlock(header);
  Mem_FreeHandle(header);
}

using GeneratedContentTest = FramePageTest;

TEST_F(GeneratedContentTest, ContentBeforeAndAfterJoinsTheElementsLine) {
  ASSERT_TRUE(Show("<!DOCTYPE html><style>#w::before{content:\"ab\"} #w:after{content:'cd'}"
                   "#n::before{content:\"\"} #s::after{content:\"zz\"}</style>"
                   "<body style=\"margin:0; font-size:16px; line-height:20px\"><div><span id=w style=\"display:inline-block\">x</span>"
                   "</div><div><span id=n style=\"display:inline-block\">x</span></div>"
                   "<div><span id=o style=\"display:inline-block\"><span id=s>x</span><br>y</span></div></body>"));
  // "ab" + "x" + "cd": five glyphs (chromium: 40 x 20).
  const Rect w = ElementRect(ById("w"));
  EXPECT_EQ(w.width, 40);
  EXPECT_EQ(w.height, 20);
  // An empty content string builds nothing.
  EXPECT_EQ(ElementRect(ById("n")).width, 8);
  // Content after an inline element stays before the break that follows it.
  EXPECT_EQ(ElementRect(ById("o")).width, 24);
  EXPECT_EQ(ElementRect(ById("o")).height, 40);
}

// Generated content lays out as the same content written as elements would.
TEST_F(GeneratedContentTest, ContentLaysOutAsTheSameMarkupWrittenOut) {
  ASSERT_TRUE(Show("<!DOCTYPE html><style>div{line-height:20px} #d::before{content:\"head\"; display:block}"
                   "#d::after{content:\"!\"; font-size:32px}</style>"
                   "<body style=\"margin:0\"><div id=d style=\"width:100px\">x</div></body>"));
  const Rect generated = ElementRect(ById("d"));
  ASSERT_TRUE(Show("<!DOCTYPE html><style>div{line-height:20px}</style><body style=\"margin:0\">"
                   "<div id=d style=\"width:100px\"><span style=\"display:block\">head</span>x"
                   "<span style=\"font-size:32px\">!</span></div></body>"));
  const Rect written = ElementRect(ById("d"));
  EXPECT_EQ(generated.width, 100);
  EXPECT_EQ(generated.height, written.height);
  EXPECT_GE(generated.height, 40);
}

// Content lists: counters (CSS 2.1 12.4), attr() and quotes (12.3), each measured in the test font
// (8 px a glyph at 16 px); chromium gives the same widths.
TEST_F(GeneratedContentTest, CountersAttributesAndQuotesMakeTheText) {
  struct Case {
    const char* sheet;
    const char* body;
    std::vector<std::pair<const char*, int32_t>> widths;  // by element id
  };
  const Case cases[] = {
      // counter-increment adds to the counter its parent's reset made; counter() reads it.
      {"div{counter-reset:n} span{counter-increment:n} span::before{content:counter(n) \". \"}",
       "<div><span id=a>x</span><span id=b>x</span><span id=c>x</span></div>", {{"a", 32}, {"b", 32}, {"c", 32}}},
      // A counter no reset holds starts at 0 on its element; a reset on a sibling makes the
      // instance its following siblings count; increments by 5; a counter style.
      {"span::before{content:counter(n, upper-roman)} #r{counter-reset:n 3} span{counter-increment:n 5}",
       "<p><span id=a>x</span><span id=r>x</span><span id=b>x</span></p>", {{"a", 16}, {"r", 40}, {"b", 40}}},
      // counters() joins the instances of nested scopes: 1, then 1.1 inside it.
      {".s{counter-reset:c; counter-increment:c} .s::before{content:counters(c, \".\")}",
       "<div><span class=s id=a>x<span class=s id=b>y</span></span></div>", {{"a", 48}, {"b", 32}}},
      // attr() takes the element's attribute; a missing one gives nothing.
      {"span::after{content:\"[\" attr(title) \"]\"}", "<span id=a title=\"four\">x</span> <span id=b>x</span>",
       {{"a", 56}, {"b", 24}}},
      // open-quote and close-quote take the quotes pair of their depth; no-open-quote counts a level.
      {"i{quotes:\"<\" \">\" \"(\" \")\"} i::before{content:open-quote} i::after{content:close-quote}"
       " #n::before{content:no-open-quote}",
       "<i id=a>x</i> <i id=b><i id=c>y</i></i> <i id=n>x<i id=d>z</i></i>",
       {{"a", 24}, {"b", 40}, {"c", 24}, {"n", 40}, {"d", 24}}},
      // quotes: none gives none; the default pairs where no quotes apply.
      {"i{quotes:none} i::before{content:open-quote} i::after{content:close-quote}"
       " em::before{content:open-quote \"-\" close-quote}",
       "<i id=a>x</i> <em id=b>x</em>", {{"a", 8}, {"b", 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    ASSERT_TRUE(Show(std::string("<!DOCTYPE html><meta charset=utf-8><style>span,i,em{display:inline-block}") + c.sheet +
                     "</style><body style=\"margin:0; font-size:16px\">" + c.body));
    for (const auto& [id, width] : c.widths) EXPECT_EQ(ElementRect(ById(id)).width, width) << id;
  }
}

using VisitedLinkTest = FramePageTest;

// A shown page is recorded in the window class's visited store; a later page's link to it takes
// the visited rules, a link elsewhere the link rules.
TEST_F(VisitedLinkTest, ALinkToAShownPageTakesTheVisitedRules) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body>first"));
  ASSERT_TRUE(Show("<!DOCTYPE html><style>a{display:block} a:link{height:10px} a:visited{height:30px}</style>"
                   "<body style=\"margin:0\"><a id=seen href=\"page.html\"></a><a id=new href=\"other.html\"></a>"
                   "<a id=none></a>"));
  EXPECT_EQ(ElementRect(ById("seen")).height, 30);
  EXPECT_EQ(ElementRect(ById("new")).height, 10);
  EXPECT_EQ(ElementRect(ById("none")).height, 0);
}

using RootOverflowTest = FramePageTest;

// The view's scroll-bar modes come from the overflow of "html", or of the body when that of "html" is
// visible, by style attribute or sheet; the next page without any takes the defaults back.
TEST_F(RootOverflowTest, TheViewTakesTheRootElementsOverflow) {
  constexpr uint32_t kModes = VIEW_H_POLICY_MASK | VIEW_V_POLICY_MASK;
  struct Case {
    const char* page;
    uint32_t modes;
  };
  const Case cases[] = {
      {"<body>x", 0},
      {"<body style=\"overflow:hidden\">x", VIEW_H_HIDDEN | VIEW_V_HIDDEN},
      {"<html style=\"overflow:scroll\"><body style=\"overflow:hidden\">x", VIEW_H_SCROLL | VIEW_V_SCROLL},
      {"<html style=\"overflow:visible\"><body style=\"overflow-y:scroll\">x", VIEW_H_AUTO | VIEW_V_SCROLL},
      {"<style>body{overflow:auto}</style><body>x", VIEW_H_AUTO | VIEW_V_AUTO},
      {"<body>x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(Show(std::string("<!DOCTYPE html>") + c.page));
    EXPECT_EQ(Top()->view.flags & kModes, c.modes);
  }
}

using RootRestyleTest = FramePageTest;

// A second body tag adds its attributes to the body, which has been built by the time it arrives:
// the finished document styles html and body again from them (chromium: the div starts 30 px in);
// an attribute the body had keeps its first value.
TEST_F(RootRestyleTest, ALaterBodyTagsAttributesApplyWhenTheDocumentFinishes) {
  const struct {
    const char* first;
    const char* second;
    int32_t x;
    const char* id;
  } cases[] = {
      {"<!DOCTYPE html><body><div id=d1>x</div>", "<body style=\"margin:0 0 0 30px\" text=red>", 30, "d1"},
      {"<!DOCTYPE html><body style=\"margin:0\"><div id=d2>x</div>", "<body style=\"margin:20px\">", 0, "d2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    // The first part is long enough for the type and charset to be decided without the rest.
    const std::string first = std::string(c.first) + "<!--" + std::string(4096, '-') + "-->";
    Atom url = Atom_InternCStr("http://example.test/page.html");
    ASSERT_TRUE(Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(first.data()),
                             static_cast<int32_t>(first.size()), 0, 0));
    Atom_Release(url);
    LoadHandle* load = Top()->pendingLoad;
    // The first part is parsed and its body built before the rest comes.
    DocumentRecord* record = nullptr;
    for (int32_t round = 0; round < 200; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
      record = Top()->docSet.current;
      if (record != nullptr && Doc_FindBody(&record->tree) != 0 && LayoutNode(ById(c.id)) != 0) break;
    }
    ASSERT_NE(record, nullptr);
    ASSERT_NE(LayoutNode(ById(c.id)), 0u);
    ASSERT_TRUE(Req_AppendBody(load, reinterpret_cast<const uint8_t*>(c.second), static_cast<int32_t>(std::strlen(c.second))));
    Req_FinishBody(load);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ElementRect(ById(c.id)).x, c.x);
  }
}

}  // namespace
