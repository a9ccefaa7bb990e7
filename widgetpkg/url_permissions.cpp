// The widget view's URL rules.
#include "widgetpkg/url_permissions.h"

#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "urlmime/url.h"
#include "widgetpkg/security_policy.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal number without sign or leading zeros; -1 when the text is not one (or passes 65,535 far).
int32_t ParseNumber(const char* text, int32_t length) {
  // Ten digits at most keep the sum within int64_t, so the final test sees the true value:
  // "2147483647" passes and "2147483648" gives -1.
  if (length <= 0 || length > 10) return -1;
  if (text[0] == '0' && length > 1) return -1;
  int64_t value = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value > 0x7FFFFFFF ? -1 : static_cast<int32_t>(value);
}

bool IsNetworkScheme(int32_t id) { return id == SCHEME_HTTP || id == SCHEME_HTTPS; }

// Only answer 0 opens file:. Session (2) and oneshot (3) count as a refusal here, as does the 1
// that stands in for a missing policy.
bool FileAllowed(const WidgetUrlContext* context) { return Wgt_QueryFileScheme(context, "File Scheme") == 0; }

// Bit 0 of accessFlags holds the `network` attribute, as StartInWidget in view_config.cpp stores
// it. A null context or configuration counts as no grant, so callers may pass either on untested.
bool GrantsNetwork(const WidgetUrlContext* context) {
  return context != nullptr && context->config != nullptr && (context->config->accessFlags & 1) != 0;
}

}  // namespace

int32_t Wgt_UrlSchemeId(const char* url, int32_t length) {
  if (url == nullptr || length <= 0) return -1;
  UrlParts parts;
  if (Url_SplitScheme(url, length, &parts) != 0) return -1;
  const BuiltinScheme* scheme = Url_FindBuiltinScheme(parts.scheme.start, parts.scheme.length);
  // The comparison relies on SCHEME_WIDGET being the highest id these rules handle. A built-in
  // scheme with a higher id is treated like an unknown one, so the switches below reach their
  // default case.
  if (scheme == nullptr || scheme->row.id > SCHEME_WIDGET) return -1;
  return scheme->row.id;
}

int32_t Wgt_IsInsideWidget(const WidgetUrlContext* context, const char* url, int32_t length) {
  if (context == nullptr || context->base == nullptr || url == nullptr) return 0;
  // Without this test a URL shorter than the base would be compared past its end. A URL equal to
  // the base counts as inside.
  if (length < context->baseLength) return 0;
  return Str_CompareN(url, context->base, context->baseLength) == 0 ? 1 : 0;
}

// Splits at the first '-' and parses both sides. "8000-8010" gives 2 with 8000 and 8010, while
// "-80" and "80-90-100" give 0 because one side is not a number. The outputs are written only on
// success. A backwards range such as "90-80" is accepted here but can match no port later.
int32_t Wgt_ParsePortItem(const char* item, int32_t length, int32_t* first, int32_t* last) {
  int32_t dash = -1;
  for (int32_t i = 0; i < length; ++i)
    if (item[i] == '-') {
      dash = i;
      break;
    }
  if (dash < 0) {
    int32_t port = ParseNumber(item, length);
    if (port < 0) return 0;
    *first = port;
    return 1;
  }
  int32_t low = ParseNumber(item, dash), high = ParseNumber(item + dash + 1, length - dash - 1);
  if (low < 0 || high < 0) return 0;
  *first = low;
  *last = high;
  return 2;
}

// With the list "80, 8000-8010" and port 8005, the first item does not match, the second is
// trimmed to "8000-8010" and its range holds the port, so the answer is 1. Order matters around a
// bad item: "80,x,443" matches 80 but not 443, because the walk ends at "x".
int32_t Wgt_MatchPortList(const char* list, int32_t length, int32_t port) {
  if (list == nullptr) return 0;
  int32_t at = 0;
  while (at <= length) {
    int32_t end = at;
    while (end < length && list[end] != ',') ++end;
    int32_t from = at, to = end;
    while (from < to && IsBlank(list[from])) ++from;
    while (to > from && IsBlank(list[to - 1])) --to;
    if (to > from) {
      int32_t first = 0, last = 0;
      int32_t kind = Wgt_ParsePortItem(list + from, to - from, &first, &last);
      if (kind == 0) return 0;
      if (kind == 1 && port == first) return 1;
      if (kind == 2 && first <= port && port <= last) return 1;
    }
    // Steps over the comma, and past the length after the last item, which is what ends the loop.
    at = end + 1;
  }
  return 0;
}

int32_t Wgt_CheckNetworkHost(const WidgetUrlContext* context, const char* url, int32_t length) {
  int32_t scheme = Wgt_UrlSchemeId(url, length);
  if (!IsNetworkScheme(scheme)) return 0;
  if (!GrantsNetwork(context)) return 0;
  const ViewConfig* config = context->config;
  // A grant without entries means every host, so this must come after the GrantsNetwork test;
  // before it, a widget with no grant would get through.
  if (config->netHostCount <= 0 || config->netHosts == nullptr) return 1;
  UrlParts parts;
  Url_Parse(url, length, &parts);
  int32_t port = Url_GetPort(&parts, scheme == SCHEME_HTTP ? 80 : 443, nullptr);
  for (int32_t i = 0; i < config->netHostCount; ++i) {
    const WcfgNetHost& entry = config->netHosts[i];
    if (entry.host == nullptr) continue;
    // A host that matches with the wrong port does not end the search, so several entries may name
    // the same host with different port lists.
    if (!Str_HandleEqualsBytesNoCase(entry.host, parts.host.start, parts.host.length)) continue;
    const char* ports = static_cast<const char*>(Mem_Lock(entry.port));
    int32_t match = Wgt_MatchPortList(ports, Str_HandleLength(entry.port), port);
    Mem_Unlock(entry.port);
    if (match) return 1;
  }
  return 0;
}

int32_t Wgt_QueryFileScheme(const WidgetUrlContext* context, const char* feature) {
  if (context == nullptr || context->policy == nullptr || feature == nullptr) return 1;
  int32_t answer = Wpol_QueryGroup(context->policy, context->domain, feature, Str_Len(feature));
  // An answer outside 0 to 3, such as an error code, becomes 1, so a failed query prohibits.
  return answer >= 0 && answer <= 3 ? answer : 1;
}

int32_t Wgt_ClassifyUrl(const WidgetUrlContext* context, const char* url, int32_t length) {
  // Must stay ahead of the switch: the helpers below treat a null context as refusal, but a load
  // outside any widget view has to pass as an ordinary one.
  if (context == nullptr) return WGT_URL_NETWORK;
  switch (Wgt_UrlSchemeId(url, length)) {
    case SCHEME_HTTP:
    case SCHEME_HTTPS:
      return Wgt_CheckNetworkHost(context, url, length) ? WGT_URL_NETWORK : WGT_URL_REFUSED;
    case SCHEME_FILE:
      return FileAllowed(context) ? WGT_URL_ALLOWED : WGT_URL_REFUSED;
    case SCHEME_PICT:
    case SCHEME_DATA:
      return WGT_URL_ALLOWED;
    case SCHEME_WIDGET:
      return Wgt_IsInsideWidget(context, url, length) ? WGT_URL_ALLOWED : WGT_URL_REFUSED;
    default:  // javascript:, about: and unknown schemes are never loaded
      return WGT_URL_REFUSED;
  }
}

// The scheme picks the rule, then script is tested before the target frame and the user bit. For
// example, with the network granted and no script bit, an http URL in the top frame opens outside
// unless the user bit is set, while in a subframe it gives WGT_NAV_LEAVE if the host is listed. A
// null context is refused for http, file and widget URLs by the helpers.
WgtNavDecision Wgt_DecideNavigate(const WidgetUrlContext* context, const char* url, int32_t length, int32_t topFrame,
                                  uint32_t flags, uint32_t flags2) {
  if (flags & WGT_REQ_SUBRESOURCE) return WGT_NAV_REFUSE;
  const bool script = (flags2 & WGT_NAV2_SCRIPT) != 0, user = (flags2 & WGT_NAV2_USER) != 0;
  switch (Wgt_UrlSchemeId(url, length)) {
    case SCHEME_HTTP:
    case SCHEME_HTTPS:
      // Without network access the widget has no business with the network at all.
      if (!GrantsNetwork(context)) return WGT_NAV_REFUSE;
      if (script) return WGT_NAV_ACCEPT;
      if (topFrame) return user ? WGT_NAV_REFUSE : WGT_NAV_OPEN_OUTSIDE;
      return Wgt_CheckNetworkHost(context, url, length) ? WGT_NAV_LEAVE : WGT_NAV_REFUSE;
    case SCHEME_FILE:
      // A script's navigation is held to the policy too: otherwise any frame could show local files.
      if (script) return FileAllowed(context) ? WGT_NAV_ACCEPT : WGT_NAV_REFUSE;
      if (topFrame) return WGT_NAV_REFUSE;
      return FileAllowed(context) ? WGT_NAV_ACCEPT : WGT_NAV_REFUSE;
    case SCHEME_PICT:
    case SCHEME_DATA:
      return topFrame ? WGT_NAV_REFUSE : WGT_NAV_ACCEPT;
    case SCHEME_JAVASCRIPT:
      return WGT_NAV_ACCEPT;
    case SCHEME_WIDGET:
      // Tested before the script bit, so a script is held to the base URL as well.
      if (!Wgt_IsInsideWidget(context, url, length)) return WGT_NAV_REFUSE;
      if (script) return WGT_NAV_ACCEPT;
      return user ? WGT_NAV_REFUSE : WGT_NAV_ACCEPT;
    default:  // about: and unknown schemes
      return WGT_NAV_OPEN_OUTSIDE;
  }
}

int32_t Wgt_AllowRedirect(const char* from, int32_t fromLength, const char* to, int32_t toLength) {
  // A null, empty or unknown URL has id -1, which is no network scheme, so the redirect is
  // refused.
  return IsNetworkScheme(Wgt_UrlSchemeId(from, fromLength)) && IsNetworkScheme(Wgt_UrlSchemeId(to, toLength)) ? 1 : 0;
}

int32_t Wgt_OpenWindowOutside(const WidgetUrlContext* context, int32_t fromFrame, int32_t origin, const char* url,
                              int32_t length) {
  // The null test is needed here because Wgt_IsInsideWidget answers 0 for a null URL, which would
  // read as outside.
  if (!fromFrame || origin != 1 || url == nullptr) return 0;
  return Wgt_IsInsideWidget(context, url, length) ? 0 : 1;
}
