// What the HTML document handler does for a page in a real frame beyond plain boxes: meta elements
// and the refresh (a refresh to another address navigates the frame there once its delay has
// passed after the document completed, one of the page's own address reloads it), links to visited
// addresses, and generated content before and after elements. Widths are in
// the test font: every glyph half the font size, 8 px at 16 px.
#include "browser/tests/page/frame_page_fixture.h"

#include <gtest/gtest.h>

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

}  // namespace
