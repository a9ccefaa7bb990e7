// The widget view's URL rules: port items and lists, the network rule with and without netaccess
// entries and network access, the classification, the navigation table, redirects and windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "widgetpkg/security_policy.h"
#include "widgetpkg/url_permissions.h"

namespace {

// A view's configuration read from a config.xml text, freed with the fixture.
struct View {
  ViewConfig config;
  SecurityPolicy* policy = nullptr;
  // Points at this object's own config and policy, so a View must stay where it was built; a copy
  // would still refer to the original.
  WidgetUrlContext context{};

  // Wraps the body in a widget element, parses it and, if a policy document is given, parses that
  // too. Without one the policy stays null, which the tests use as the case where file URLs are
  // refused.
  explicit View(const std::string& body, const char* policyDocument = nullptr) {
    const std::string doc = "<widget>" + body + "</widget>";
    ViewConfigParser parser;
    Wgt_InitConfigParser(&parser);
    Wgt_ClearViewConfig(&config);
    EXPECT_EQ(0, Wgt_ParseViewConfig(&parser, reinterpret_cast<const uint8_t*>(doc.data()),
                                     static_cast<int32_t>(doc.size()), 35, &config));
    if (policyDocument) {
      policy = Wpol_NewPolicy();
      EXPECT_EQ(0, Wpol_ParseDocument(policy, reinterpret_cast<const uint8_t*>(policyDocument),
                                      static_cast<int32_t>(std::strlen(policyDocument))));
    }
    // Filled in last, because the policy pointer is only known once the document above has been
    // read.
    context = {&config, WGT_BASE_URL, WGT_BASE_URL_LENGTH, policy, -1};
  }
  ~View() {
    Wgt_FreeViewConfig(&config);
    if (policy) Wpol_FreePolicy(policy);
  }
  int32_t Net(const std::string& url) const {
    return Wgt_CheckNetworkHost(&context, url.data(), static_cast<int32_t>(url.size()));
  }
  int32_t Classify(const std::string& url) const {
    return Wgt_ClassifyUrl(&context, url.data(), static_cast<int32_t>(url.size()));
  }
  // The two flag words are separate sets: flags takes the WGT_REQ_ bits and flags2 the WGT_NAV2_
  // bits. A top of 1 means the top frame, 0 an inner one.
  WgtNavDecision Navigate(const std::string& url, int32_t top, uint32_t flags, uint32_t flags2) const {
    return Wgt_DecideNavigate(&context, url.data(), static_cast<int32_t>(url.size()), top, flags, flags2);
  }
};

// Network access with no host list: http and https pass for whatever host and port.
const char kOpen[] = "<access network=\"true\"/>";
// The mixed-case host and the space after the comma are intended. They make the tests cover host
// matching without regard to case and the skipping of blanks in a port list.
const char kListed[] =
    "<access network=\"true\"/>"
    "<xwidget><accessControl><netaccess host=\"Example.ORG\" port=\"80, 8000-8080\"/></accessControl></xwidget>";

// Kind 0 is a malformed item, 1 a single port and 2 a range. Only plain digits count: a sign, an
// inner space, a missing range end or a leading zero spoils the item, though "0" alone is valid.
// The longest entry does not fit in 32 bits and is refused, not wrapped.
TEST(WidgetPorts, ItemsAndLists) {
  struct Item { const char* text; int32_t kind, first, last; } items[] = {
      {"80", 1, 80, 0}, {"0", 1, 0, 0}, {"8000-8080", 2, 8000, 8080}, {"080", 0, 0, 0}, {"+80", 0, 0, 0},
      {"8 0", 0, 0, 0}, {"-80", 0, 0, 0}, {"80-", 0, 0, 0}, {"", 0, 0, 0}, {"99999999999", 0, 0, 0},
  };
  for (const Item& i : items) {
    // The value -7 is no expected answer, so an output the parser failed to set cannot pass by
    // chance.
    int32_t first = -7, last = -7;
    SCOPED_TRACE(i.text);
    EXPECT_EQ(i.kind, Wgt_ParsePortItem(i.text, static_cast<int32_t>(std::strlen(i.text)), &first, &last));
    if (i.kind >= 1) {
      EXPECT_EQ(i.first, first);
    }
    if (i.kind == 2) {
      EXPECT_EQ(i.last, last);
    }
  }
  // A range includes its upper end: 8080 matches 8000-8080 and 8081 does not. Blank items are
  // skipped, so " , ,443" still matches 443. A malformed item defeats what follows it but not what
  // was matched before it, hence "x,443" fails and "443,x" succeeds. A listed 0 is just port 0,
  // not a wildcard.
  struct List { const char* text; int32_t port, match; } lists[] = {
      {"80, 8000-8080", 8080, 1}, {"80, 8000-8080", 8081, 0}, {"80, 8000-8080", 80, 1}, {"080", 80, 0},
      {"0", 0, 1}, {"0", 80, 0}, {" , ,443", 443, 1}, {"x,443", 443, 0}, {"443,x", 443, 1}, {"", 80, 0},
  };
  for (const List& l : lists) {
    SCOPED_TRACE(std::string(l.text) + " " + std::to_string(l.port));
    EXPECT_EQ(l.match, Wgt_MatchPortList(l.text, static_cast<int32_t>(std::strlen(l.text)), l.port));
  }
}

TEST(WidgetNetwork, Rule) {
  View open(kOpen);
  EXPECT_EQ(1, open.Net("http://anywhere.example/"));
  EXPECT_EQ(1, open.Net("https://anywhere.example:444/x"));
  // Even with no host list, the rule covers only http and https.
  EXPECT_EQ(0, open.Net("ftp://anywhere.example/"));
  View listed(kListed);
  ASSERT_EQ(1, listed.config.netHostCount);
  EXPECT_EQ(1, listed.Net("http://example.org/"));
  // The host matches whatever its case, and 8080 falls in the listed range. The next line is one
  // port past its end.
  EXPECT_EQ(1, listed.Net("http://EXAMPLE.org:8080/a"));
  EXPECT_EQ(0, listed.Net("http://example.org:8081/a"));
  EXPECT_EQ(0, listed.Net("https://example.org/"));  // 443 is not listed
  EXPECT_EQ(0, listed.Net("http://other.org/"));
  // Network access refused, or never asked for: no network at all, whatever the list says.
  for (const char* body : {"<access network=\"false\"/>", "",
                           "<access network=\"false\"/><xwidget><accessControl><netaccess host=\"example.org\" "
                           "port=\"80\"/></accessControl></xwidget>"}) {
    View closed(body);
    SCOPED_TRACE(body);
    EXPECT_EQ(0, closed.Net("http://example.org/"));
    // The refusal has to be the same through classification and navigation, in the top frame and
    // an inner one, and also for a script's navigation, which would be accepted for a listed host.
    EXPECT_EQ(WGT_URL_REFUSED, closed.Classify("http://example.org/"));
    EXPECT_EQ(WGT_NAV_REFUSE, closed.Navigate("https://example.org/", 1, 0, 0));
    EXPECT_EQ(WGT_NAV_REFUSE, closed.Navigate("https://example.org/", 0, 0, WGT_NAV2_SCRIPT));
    EXPECT_EQ(WGT_NAV_REFUSE, closed.Navigate("http://example.org/", 0, 0, 0));
  }
}

TEST(WidgetUrls, Classification) {
  // This policy grants one function group, the one that file URLs are checked against.
  const char* allowFile = "<security><functionGroup name=\"File Scheme\" permission=\"allow\"/></security>";
  View v(kListed);
  View files(kOpen, allowFile);
  // The "localhostx" row makes sure the widget host is compared in full and not as a prefix. The
  // port 9000 row shows that a listed host on an unlisted port is refused and not merely left
  // unclassified.
  struct Row { const View* view; const char* url; int32_t answer; } rows[] = {
      {&v, "http://example.org/", WGT_URL_NETWORK},
      {&v, "http://example.org:9000/", WGT_URL_REFUSED},
      {&v, "widget://localhost/index.html", WGT_URL_ALLOWED},
      {&v, "widget://localhostx/index.html", WGT_URL_REFUSED},
      {&v, "widget://elsewhere/index.html", WGT_URL_REFUSED},
      {&v, "data:image/png;base64,AAAA", WGT_URL_ALLOWED},
      {&v, "pict:x", WGT_URL_ALLOWED},
      {&v, "javascript:alert(1)", WGT_URL_REFUSED},
      {&v, "about:blank", WGT_URL_REFUSED},
      {&v, "gopher://x/", WGT_URL_REFUSED},
      {&v, "no scheme", WGT_URL_REFUSED},
      {&v, "file:///etc/passwd", WGT_URL_REFUSED},  // no policy: refused
      {&files, "file:///tmp/a.png", WGT_URL_ALLOWED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(r.answer, r.view->Classify(r.url));
  }
  EXPECT_EQ(WGT_URL_NETWORK, Wgt_ClassifyUrl(nullptr, "file:///x", 9));  // not a widget view
  // The answer is 0 when the policy allows the scheme and 1 when it does not, so 0 is the
  // permissive value here. The view without a policy gets 1.
  EXPECT_EQ(0, Wgt_QueryFileScheme(&files.context, "File Scheme"));
  EXPECT_EQ(1, Wgt_QueryFileScheme(&v.context, "File Scheme"));
}

TEST(WidgetUrls, NavigationTable) {
  const char* allowFile = "<security><functionGroup name=\"File Scheme\" permission=\"allow\"/></security>";
  View v(kListed);
  View files(kListed, allowFile);
  // Short names keep the table readable: S marks a subresource request, U a navigation with the
  // user flag and J one made by a script. In the top frame, S turns the unknown scheme's
  // open-outside and the javascript URL's accept into refusals.
  const uint32_t S = WGT_REQ_SUBRESOURCE, U = WGT_NAV2_USER, J = WGT_NAV2_SCRIPT;
  struct Row { const View* view; const char* url; int32_t top; uint32_t flags, flags2; WgtNavDecision d; } rows[] = {
      {&v, "https://example.org:8000/", 1, 0, 0, WGT_NAV_OPEN_OUTSIDE},  // a link in the top frame
      {&v, "http://example.org:8000/", 0, 0, 0, WGT_NAV_LEAVE},          // ... loads in an inner frame
      {&v, "http://example.org:9/", 0, 0, 0, WGT_NAV_REFUSE},
      {&v, "http://example.org/", 1, 0, U, WGT_NAV_REFUSE},
      {&v, "http://example.org/", 0, 0, U, WGT_NAV_LEAVE},
      {&v, "http://example.org/", 1, 0, J, WGT_NAV_ACCEPT},
      {&v, "http://example.org/", 0, S, J, WGT_NAV_REFUSE},
      {&v, "gopher://x/", 1, 0, 0, WGT_NAV_OPEN_OUTSIDE},
      {&v, "gopher://x/", 1, S, 0, WGT_NAV_REFUSE},
      {&v, "about:blank", 0, 0, U, WGT_NAV_OPEN_OUTSIDE},
      {&v, "data:text/html,x", 1, 0, 0, WGT_NAV_REFUSE},
      {&v, "data:text/html,x", 0, 0, U, WGT_NAV_ACCEPT},
      {&v, "javascript:void(0)", 1, 0, 0, WGT_NAV_ACCEPT},
      {&v, "javascript:void(0)", 1, S, 0, WGT_NAV_REFUSE},
      {&v, "widget://localhost/a.html", 1, 0, 0, WGT_NAV_ACCEPT},
      {&v, "widget://localhost/a.html", 1, 0, U, WGT_NAV_REFUSE},
      {&v, "widget://localhost/a.html", 1, 0, U | J, WGT_NAV_ACCEPT},
      {&v, "widget://other/a.html", 0, 0, J, WGT_NAV_REFUSE},
      {&v, "file:///etc/passwd", 0, 0, 0, WGT_NAV_REFUSE},
      {&v, "file:///etc/passwd", 0, 0, J, WGT_NAV_REFUSE},  // scripts are held to the policy as well
      {&files, "file:///tmp/x", 0, 0, 0, WGT_NAV_ACCEPT},
      {&files, "file:///tmp/x", 1, 0, U, WGT_NAV_REFUSE},
      {&files, "file:///tmp/x", 1, 0, J, WGT_NAV_ACCEPT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.url) + " top " + std::to_string(r.top) + " flags2 " + std::to_string(r.flags2));
    EXPECT_EQ(r.d, r.view->Navigate(r.url, r.top, r.flags, r.flags2));
  }
}

TEST(WidgetUrls, RedirectsAndWindows) {
  // A redirect may go between http and https in either direction, with the scheme in upper or
  // lower case. Leaving that pair at either end is refused, so a server cannot send the view to a
  // file, data or widget URL.
  struct Row { const char* from; const char* to; int32_t allowed; } rows[] = {
      {"http://a/", "https://b/", 1}, {"HTTPS://a/", "HTTP://b/", 1}, {"http://a/", "file:///etc/passwd", 0},
      {"https://a/", "widget://localhost/index.html", 0}, {"http://a/", "data:text/html,x", 0},
      {"widget://localhost/a", "http://b/", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
    EXPECT_EQ(r.allowed, Wgt_AllowRedirect(r.from, static_cast<int32_t>(std::strlen(r.from)), r.to,
                                           static_cast<int32_t>(std::strlen(r.to))));
  }
  View v(kOpen);
  const std::string out = "https://example.org/", in = "widget://localhost/x.html";
  // The first call is the only one answered with 1. Each call after it changes one argument, the
  // third, the second and then the URL, to show that each of them alone is enough to keep the
  // window from opening outside.
  EXPECT_EQ(1, Wgt_OpenWindowOutside(&v.context, 1, 1, out.data(), static_cast<int32_t>(out.size())));
  EXPECT_EQ(0, Wgt_OpenWindowOutside(&v.context, 1, 2, out.data(), static_cast<int32_t>(out.size())));  // script
  EXPECT_EQ(0, Wgt_OpenWindowOutside(&v.context, 0, 1, out.data(), static_cast<int32_t>(out.size())));
  EXPECT_EQ(0, Wgt_OpenWindowOutside(&v.context, 1, 1, in.data(), static_cast<int32_t>(in.size())));
}

}  // namespace
