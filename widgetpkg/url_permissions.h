// What a widget view may load, navigate to and open: the rules that hold every URL of a widget view
// against the widget's own documents ("widget://localhost/"), its `netaccess` list and `access`
// element (ViewConfig), and the security policy's "File Scheme" feature for its trust domain.
//
// A widget whose `access` element does not grant the network (network="false", or no `access`
// element) reaches no http or https address at all; one that grants it without `netaccess` entries
// reaches every such address; with entries, only the listed hosts and ports.
//
// The rules are kept apart from the browser: the widget runtime asks them from its browser hooks and
// request answers and carries out the decision. UI thread only; nothing here allocates.
#pragma once

#include <cstdint>

#include "widgetpkg/view_config.h"

struct SecurityPolicy;

constexpr char WGT_BASE_URL[] = "widget://localhost/";
constexpr int32_t WGT_BASE_URL_LENGTH = static_cast<int32_t>(sizeof(WGT_BASE_URL) - 1);

// What the rules need of one widget view.
struct WidgetUrlContext {
  const ViewConfig* config;  // the view's configuration (null: nothing read yet, no network)
  const char* base;          // the view's base URL text, WGT_BASE_URL
  int32_t baseLength;
  SecurityPolicy* policy;    // may be null: file: is then refused
  int32_t domain;            // the widget's trust domain, -1 when unsigned
};

// Classification answers.
constexpr int32_t WGT_URL_REFUSED = 0;
constexpr int32_t WGT_URL_ALLOWED = 1;
constexpr int32_t WGT_URL_NETWORK = 2;  // allowed as an ordinary network load

// Navigation decisions.
enum WgtNavDecision : int32_t {
  WGT_NAV_REFUSE = 0,
  WGT_NAV_ACCEPT = 1,
  WGT_NAV_LEAVE = 2,         // not completed here; the host completes it as it stands
  WGT_NAV_OPEN_OUTSIDE = 3,  // opened in the user's browser, the navigation refused
};

// The request bits the navigation rule reads.
constexpr uint32_t WGT_REQ_SUBRESOURCE = 0x10000;  // request flags: an image or style sheet load
constexpr uint32_t WGT_NAV2_USER = 2;              // flags2 bit 1
constexpr uint32_t WGT_NAV2_SCRIPT = 4;            // flags2 bit 2

// The built-in scheme id of a URL text (SCHEME_HTTP ... SCHEME_WIDGET), -1 for any other or none.
int32_t Wgt_UrlSchemeId(const char* url, int32_t length);
// 1 when the URL text begins with the base URL text; 0 (also for no URL).
int32_t Wgt_IsInsideWidget(const WidgetUrlContext* context, const char* url, int32_t length);
// One item of a port list: 0 invalid, 1 a port (*first), 2 a range (*first, *last). Decimal digits
// without sign, blanks or leading zeros ("0" alone is a port).
int32_t Wgt_ParsePortItem(const char* item, int32_t length, int32_t* first, int32_t* last);
// Items separated by ',' and trimmed: an empty item is skipped, the first invalid one ends the walk
// without a match. 1 when some item holds the port.
int32_t Wgt_MatchPortList(const char* list, int32_t length, int32_t port);
// 1 when the widget may reach the http or https URL: its access element grants the network and
// there are no netaccess entries, or one entry's host equals the URL's (ASCII case ignored) and its
// port list holds the URL's port (explicit, else 80 or 443).
int32_t Wgt_CheckNetworkHost(const WidgetUrlContext* context, const char* url, int32_t length);
// The security policy's answer for a feature in the widget's domain: 0 allow, 1 prohibit, 2 session,
// 3 oneshot; 1 without a policy.
int32_t Wgt_QueryFileScheme(const WidgetUrlContext* context, const char* feature);
// A load of the URL by the view: refused, allowed, or allowed as a network load. A null context (no
// widget view) answers WGT_URL_NETWORK.
int32_t Wgt_ClassifyUrl(const WidgetUrlContext* context, const char* url, int32_t length);
// A frame navigation to the URL: topFrame when the target is the window's top frame, flags and
// flags2 of the request.
WgtNavDecision Wgt_DecideNavigate(const WidgetUrlContext* context, const char* url, int32_t length, int32_t topFrame,
                                  uint32_t flags, uint32_t flags2);
// A redirect: 1 only when both URLs are http or https (any case). Redirects into file: or the
// widget's own scheme are refused.
int32_t Wgt_AllowRedirect(const char* from, int32_t fromLength, const char* to, int32_t toLength);
// An open-window request: 1 when its URL is to be opened in the user's browser (the request comes
// from a frame with a load whose origin word is 1 and the URL is outside the widget). No window is
// ever opened for a widget.
int32_t Wgt_OpenWindowOutside(const WidgetUrlContext* context, int32_t fromFrame, int32_t origin, const char* url,
                              int32_t length);
