// What a document's first bytes say before the parse driver commits: its markup vocabulary and the
// charset its XML declaration or a meta element names; and what meta elements and the refresh
// header apply to the load (robots, cookies, cache directives, expiry, refresh).
#include <cstring>

#include "browser/browser.h"
#include "browser/loading.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/port/date_time.h"
#include "foundation/text/keyword.h"
#include "foundation/text/str_prim.h"
#include "markup/items/attr_value.h"
#include "markup/xml/markup_scanner.h"
#include "net/cookie.h"
#include "urlmime/proto_text.h"

namespace {

// These kinds are what Ldr_SniffDocumentKind answers. All are positive, which leaves -1 for "no
// known kind" and -2 for "nothing found so far".
constexpr int32_t KIND_HTML = 10;
constexpr int32_t KIND_XHTML = 11;
constexpr int32_t KIND_XML = 13;
constexpr int32_t KIND_SMIL = 24;
constexpr int32_t KIND_RDF = 33;
constexpr int32_t KIND_RSS = 34;
constexpr int32_t KIND_ATOM = 35;
constexpr int32_t KIND_WML = 40;
constexpr int32_t KIND_SVG = 48;

// Results of Ldr_ScanMarkup: the data ran out with more to come, a callback stopped the scan, the
// markup could not be scanned, or all the data was read. The sniffers treat SCAN_FAILED alone as
// an error.
constexpr int32_t SCAN_MORE = 1;
constexpr int32_t SCAN_STOPPED = 2;
constexpr int32_t SCAN_FAILED = 3;
constexpr int32_t SCAN_ENDED = 5;

// Exact and case-sensitive, as XML names are. The lengths are compared first, so memcmp stays
// within the text.
bool Is(const MarkupText& text, const char* word) {
  const int32_t n = Str_Len(word);
  return text.length == n && std::memcmp(text.bytes, word, static_cast<size_t>(n)) == 0;
}
bool IsNoCase(const MarkupText& text, const char* word) {
  return Str_EqualCStrNoCase(reinterpret_cast<const char*>(text.bytes), text.length, word) != 0;
}
bool Contains(const MarkupText& text, const char* word) {
  const int32_t n = Str_Len(word);
  // A word longer than the text makes the condition false at once, so nothing is compared.
  for (int32_t i = 0; i + n <= text.length; i++)
    if (std::memcmp(text.bytes + i, word, static_cast<size_t>(n)) == 0) return true;
  return false;
}

// A namespace name's kind: -1 for a name the table does not know or that names no document kind.
int32_t NamespaceUriKind(const MarkupText& value) {
  // The answer -1 differs from the callers' -2: a declaration was there but names no kind used
  // here.
  const KwNamespaceRow* row = Kw_FindNamespaceUri(reinterpret_cast<const char*>(value.bytes), value.length);
  if (row == nullptr) return -1;
  switch (row->code) {
    case 1: return KIND_XHTML;
    case 6: return KIND_RDF;
    case 8: return KIND_RSS;
    case 12: return KIND_ATOM;
    case 15: return KIND_SMIL;
    case 16: return KIND_SVG;
    default: return -1;
  }
}

// The charset an XML declaration's encoding names, or -2.
int32_t DeclaredCharset(const MarkupToken* token) {
  MarkupText version{nullptr, 0};
  MarkupText encoding{nullptr, 0};
  int32_t standalone = 0;
  // The spans start as null, so a declaration without an encoding is recognised below and gives
  // -2, as does a charset name the table does not know.
  Xml_ParseXmlDecl(token->field[1].bytes, token->field[1].length, 0, &version, &encoding, &standalone);
  if (encoding.bytes == nullptr || encoding.length <= 0) return -2;
  const CharsetInfo* info = Cs_FindByName(reinterpret_cast<const char*>(encoding.bytes), encoding.length);
  return info != nullptr ? static_cast<int32_t>(info->row.id) : -2;
}

bool IsXmlDeclaration(const MarkupToken* token) {
  return token->record.kind == MARKUP_PI && Is(token->field[0], "xml");
}
bool IsStartTag(const MarkupToken* token) {
  return token->record.kind == MARKUP_START_TAG || token->record.kind == MARKUP_EMPTY_TAG;
}

// The kind the first element's namespace declaration names: "xmlns:PREFIX" for a prefixed name,
// "xmlns" for one without; -2 without such an attribute.
int32_t Ldr_NamespaceKind(const MarkupToken* token) {
  const MarkupText& name = token->field[0];
  // A name without a colon leaves this null, and the loop then looks for a plain "xmlns".
  const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(name.bytes, ':', static_cast<size_t>(name.length)));
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, token->field[1].bytes, token->field[1].length);
  uint32_t mode = 0;
  int32_t error = 0;
  // Attributes are read in order until one matches or no further one can be read; the first match
  // decides, even if its namespace is unknown.
  while (Xml_NextAttribute(&cursor, 1, MARKUP_MODE_HTML, &mode, &error) == MARKUP_TOKEN) {
    const MarkupText& attribute = cursor.name;
    bool match;
    if (colon != nullptr) {
      const int32_t prefix = static_cast<int32_t>(colon - name.bytes);
      // For "rdf:RDF" the prefix is 3 long, so the attribute must be 9 long and read "xmlns:rdf".
      // The length test comes first and keeps both comparisons in bounds.
      match = attribute.length == 6 + prefix && std::memcmp(attribute.bytes, "xmlns:", 6) == 0 &&
              std::memcmp(attribute.bytes + 6, name.bytes, static_cast<size_t>(prefix)) == 0;
    } else {
      match = Is(attribute, "xmlns");
    }
    if (match) return NamespaceUriKind(cursor.value);
  }
  return -2;
}

// Ldr_ScanMarkup calls this for each token; 2 ends the scan and 0 asks for more. The stage only
// rises: 1 after the XML declaration, 2 after the doctype, 3 after the first element. It decides
// which constructs still count.
int32_t Ldr_KindCallback(MarkupScanState* state, const MarkupToken* token) {
  if (IsXmlDeclaration(token)) {
    // A declaration counts only ahead of the doctype, the first element and any earlier
    // declaration.
    if (state->stage != 0) return 0;
    state->stage = 1;
    state->sawXmlDeclaration = 1;
    ParseDriver* driver = state->driver;
    // -1 marks a charset that is still undecided. One already chosen is not replaced, and an
    // unknown name leaves the field at -1.
    if (driver != nullptr && driver->documentCharset == -1) {
      const int32_t charset = DeclaredCharset(token);
      if (charset >= 0) driver->documentCharset = charset;
    }
    return 0;
  }
  if (token->record.kind == MARKUP_DOCTYPE) {
    // A second doctype, or one after the first element, is ignored.
    if (state->stage >= 2) return 0;
    state->stage = 2;
    const MarkupText& name = token->field[0];
    // The XHTML test must precede the caseless one, which would claim the same name. "html" with
    // "-//W3C//DTD XHTML 1.0 Strict//EN" gives KIND_XHTML, while "HTML" with the same identifier
    // gives KIND_HTML.
    if (Is(name, "html") && (Contains(token->field[1], "//DTD XHTML ") || Contains(token->field[1], "//DTD WML 2.0")))
      state->doctypeKind = KIND_XHTML;
    else if (IsNoCase(name, "html")) state->doctypeKind = KIND_HTML;
    else if (Is(name, "rdf:RDF")) state->doctypeKind = KIND_RDF;
    else if (Is(name, "rss")) state->doctypeKind = KIND_RSS;
    else if (Is(name, "wml")) state->doctypeKind = KIND_WML;
    else if (Is(name, "smil")) state->doctypeKind = KIND_SMIL;
    else if (Is(name, "svg")) state->doctypeKind = KIND_SVG;
    return 0;
  }
  if (!IsStartTag(token)) return 0;
  const MarkupText& name = token->field[0];
  if (state->stage < 3) {
    state->stage = 3;
    // Stored even when it is -1. An unknown namespace therefore ends the scan too, and the root's
    // name is not consulted.
    state->namespaceKind = Ldr_NamespaceKind(token);
    if (state->namespaceKind != -2) return 2;
    static const struct {
      const char* name;
      int32_t kind;
    } kRoots[] = {{"rdf:RDF", KIND_RDF}, {"RDF", KIND_RDF}, {"rss", KIND_RSS}, {"feed", KIND_ATOM},
                  {"wml", KIND_WML},     {"smil", KIND_SMIL}, {"svg", KIND_SVG}};
    // Only the first element is held against these names, case-sensitively. An "svg" further
    // inside a document says nothing about its kind.
    for (const auto& root : kRoots) {
      if (Is(name, root.name)) {
        state->rootKind = root.kind;
        return 2;
      }
    }
  }
  // Unlike the names above, these are accepted on later elements as well, so a page that opens
  // with some other tag is still recognised once its head or body appears.
  if (IsNoCase(name, "html") || IsNoCase(name, "head") || IsNoCase(name, "body")) {
    state->rootKind = KIND_HTML;
    return 2;
  }
  return 0;
}

// Looks for the first usable charset and stops the scan there with 2. A tag that names none, or an
// unknown one, returns 0, and a later tag may still answer.
int32_t Ldr_MetaCharsetCallback(MarkupScanState* state, const MarkupToken* token) {
  if (IsXmlDeclaration(token)) {
    // The same rule as in Ldr_KindCallback: the declaration has to come first.
    if (state->stage != 0) return 0;
    state->stage = 1;
    state->sawXmlDeclaration = 1;
    const int32_t charset = DeclaredCharset(token);
    // An encoding the table does not know does not end the search; a meta element may still supply
    // one.
    if (charset < 0) return 0;
    state->charset = charset;
    return 2;
  }
  if (!IsStartTag(token) || !IsNoCase(token->field[0], "meta")) return 0;
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, token->field[1].bytes, token->field[1].length);
  uint32_t mode = 0;
  int32_t error = 0;
  bool equiv = false;
  bool content = false;
  int32_t charset = -2;
  // Reading stops once both http-equiv and content have been seen. Their order does not matter,
  // because the charset found is judged after the loop.
  while (!(equiv && content) && Xml_NextAttribute(&cursor, 1, MARKUP_MODE_HTML, &mode, &error) == MARKUP_TOKEN) {
    if (IsNoCase(cursor.name, "charset")) {
      // The short form names the charset itself; a name the table knows answers at once.
      const CharsetInfo* info = Cs_FindByName(reinterpret_cast<const char*>(cursor.value.bytes), cursor.value.length);
      if (info != nullptr) {
        state->charset = static_cast<int32_t>(info->row.id);
        return 2;
      }
    } else if (IsNoCase(cursor.name, "http-equiv")) {
      equiv = true;
    } else if (IsNoCase(cursor.name, "content") && !content) {
      content = true;
      int32_t code = -1;
      int32_t found = -1;
      // Stays null without a driver or its settings, and the content is parsed all the same.
      MimeRegistry* mime = state->driver != nullptr && state->driver->settings != nullptr ? state->driver->settings->mime : nullptr;
      Mime_ParseContentType(mime, reinterpret_cast<const char*>(cursor.value.bytes), cursor.value.length, &code, &found);
      if (found >= 0) charset = found;
    }
  }
  // For "text/html; charset=utf-8" the charset part sets the value tested here. Content without a
  // charset leaves -2, and the scan goes on.
  if (!equiv || !content || charset < 0) return 0;
  state->charset = charset;
  return 2;
}

void InitScanState(MarkupScanState* state, ParseDriver* driver) {
  *state = MarkupScanState{driver, -2, -2, -2, -2, 0, 0};
}

// ---- Meta elements -------------------------------------------------------------------------------

const MetaAttribute* FindAttribute(const MetaElement* element, const char* name) {
  for (int32_t i = 0; i < element->count; i++) {
    const MetaAttribute& a = element->attributes[i];
    if (Str_EqualCStrNoCase(a.name, a.nameLength, name)) return &a;
  }
  return nullptr;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

LoadEntry* EntryOf(MetaDocContext* context) {
  return context->load != nullptr ? context->load->entry : nullptr;
}

// The response's receive time, when it has one.
bool ReceiveTime(LoadEntry* entry, TimeStamp* out) {
  if (entry == nullptr || entry->response == nullptr) return false;
  *out = Req_GetModifiedTime(entry->response);
  // A stamp that is zero in both parts stands for "no time", so the caller can choose another
  // base.
  return out->day != 0 || out->milliseconds != 0;
}

// The server's "Date:" header, when it parses.
bool ServerDate(LoadEntry* entry, TimeStamp* out) {
  // A missing entry, response, header text or "Date" header gives false, as does a date that does
  // not parse.
  LoadSpan span{};
  if (entry == nullptr || entry->response == nullptr || entry->response->headerText == nullptr ||
      !Req_FindResponseHeader(entry, "Date", 4, &span))
    return false;
  // The text pointer is used only between lock and unlock, and the parsed result is kept apart so
  // that the unlock runs on both outcomes.
  const char* text = static_cast<const char*>(Mem_Lock(entry->response->headerText));
  const int32_t parsed = Time_ParseText(text + span.offset, span.length, 6, out);
  Mem_Unlock(entry->response->headerText);
  return parsed != 0;
}

}  // namespace

// Runs the tokenizer from the first byte and hands each token to the callback. The sniffers start
// over with a fresh state on every call, so the data must begin at the document's start each time.
int32_t Ldr_ScanMarkup(ParseDriver* /*driver*/, const uint8_t* data, int32_t length, int32_t final,
                       MarkupScanCallback callback, MarkupScanState* state) {
  uint32_t mode = MARKUP_MODE_HTML;
  int32_t at = 0;
  while (at < length) {
    MarkupToken token{};
    uint32_t modeOut = mode;
    int32_t error = 0;
    const int32_t answer = Xml_ScanBytes(mode, data + at, length - at, final, &token, &modeOut, &error);
    // The last token is cut off by the end of the data. With more to come the caller can retry on
    // a longer buffer; with final set this is simply the end.
    if (answer == MARKUP_MORE) return final ? SCAN_ENDED : SCAN_MORE;
    // A token of no length would leave the position unchanged and the loop would never finish, so
    // it counts as a failure.
    if (answer != MARKUP_TOKEN || token.record.length <= 0) return SCAN_FAILED;
    // The mode carries over to the next token, but its error bit does not, so one faulty token
    // does not mark those after it.
    mode = modeOut & ~MARKUP_MODE_ERROR;
    if (callback(state, &token) == 2) return SCAN_STOPPED;
    at += token.record.length;
  }
  return final ? SCAN_ENDED : SCAN_MORE;
}

// Answers a kind, -1 for none known or a failed scan, and -2 while the data so far does not settle
// it. As a side effect the scan may set the driver's documentCharset.
int32_t Ldr_SniffDocumentKind(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final) {
  MarkupScanState state;
  InitScanState(&state, driver);
  const int32_t status = Ldr_ScanMarkup(driver, data, length, final, Ldr_KindCallback, &state);
  if (status != SCAN_MORE && status != SCAN_STOPPED && status != SCAN_ENDED) return -1;
  // The namespace outranks the doctype: an HTML doctype followed by a root in the XHTML namespace
  // gives KIND_XHTML.
  if (state.namespaceKind != -2) return state.namespaceKind;
  // A doctype already seen is held back until the first element arrives, because that element's
  // namespace would overrule it.
  if (!final && state.stage < 3) return -2;
  if (state.doctypeKind != -2) return state.doctypeKind;
  // While more data can come, a rootKind of -2 is itself the request to wait. The conclusions
  // below are drawn from complete data alone.
  if (state.rootKind != -2 || !final) return state.rootKind;
  // All the data is in and nothing named a vocabulary: a document with an XML declaration is
  // generic XML, any other is of no kind known here.
  return state.sawXmlDeclaration ? KIND_XML : -1;
}

int32_t Ldr_SniffMetaCharset(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final) {
  MimeRegistry* mime = driver != nullptr && driver->settings != nullptr ? driver->settings->mime : nullptr;
  const int32_t type = driver != nullptr ? driver->finalType : -1;
  // -1 says that this type is not searched for a charset, or that its type is unknown; -2 at the
  // end says that it was searched and named none so far.
  if (mime == nullptr || type < 0 || Mime_GetFlags(mime, type, 8 | 4) == 0) return -1;
  MarkupScanState state;
  InitScanState(&state, driver);
  const int32_t status = Ldr_ScanMarkup(driver, data, length, final, Ldr_MetaCharsetCallback, &state);
  if (status != SCAN_MORE && status != SCAN_STOPPED && status != SCAN_ENDED) return -1;
  return state.charset;
}

// Returns 1 in all cases, also for a meta element that is not about robots. The flag is set here
// and never cleared, so a later element cannot undo an earlier one.
int32_t Ldr_ApplyMetaRobots(MetaDocContext* context, const MetaElement* element) {
  const MetaAttribute* name = FindAttribute(element, "name");
  const MetaAttribute* content = FindAttribute(element, "content");
  if (name == nullptr || content == nullptr || !Str_EqualCStrNoCase(name->value, name->valueLength, "robots")) return 1;
  const char* text = content->value;
  const int32_t n = content->valueLength;
  // For "index, nofollow" (15 characters) the first piece is 0..5. The second starts at 6, is
  // trimmed to 7..15 and sets the flag. The limit i <= n lets the text after a last comma pass as
  // an empty piece.
  for (int32_t i = 0; i <= n;) {
    int32_t start = i;
    while (i < n && text[i] != ',') i++;
    int32_t end = i;
    while (start < end && IsSpace(text[start])) start++;
    while (end > start && IsSpace(text[end - 1])) end--;
    // "none" counts as "nofollow" here. Other words are passed over.
    if (Str_EqualCStrNoCase(text + start, end - start, "nofollow") ||
        Str_EqualCStrNoCase(text + start, end - start, "none")) {
      if (context->storeFlags != nullptr) *context->storeFlags |= DOCSTORE_NO_FOLLOW;
    }
    i++;
  }
  return 1;
}

// maxAge is a yes or no here: it says that the expiry was derived from a max-age, not how many
// seconds. A null expiry leaves the stored one alone.
void Ldr_SetCacheInfo(MetaDocContext* context, const char* name, int32_t nameLength, const TimeStamp* expiry,
                      int32_t maxAge, int32_t noCache, int32_t noStore, int32_t mustRevalidate) {
  LoadEntry* entry = EntryOf(context);
  if (entry == nullptr || entry->response == nullptr) return;
  LoadSpan span{};
  // With this option, a response header of the same name makes the whole meta element void, its
  // no-cache and no-store parts included.
  if ((context->options & META_HEADERS_WIN) && entry->response->headerText != nullptr &&
      Req_FindResponseHeader(entry, name, nameLength, &span))
    return;
  LoadResponse* response = entry->response;
  // The first value of either sort stands, and max-age beats Expires in either order: a max-age
  // replaces an earlier Expires, while an Expires after a max-age is ignored. With handler kind 2,
  // an expiry already of kind 2 is not touched.
  if (expiry != nullptr && !(entry->flags2 & ENTRY2_META_MAX_AGE) &&
      !(!maxAge && (entry->flags2 & ENTRY2_META_EXPIRES)) && !(context->handlerKind == 2 && response->expiryKind == 2)) {
    Req_SetExpiryKind(response, 1, *expiry);
    entry->flags2 |= maxAge ? ENTRY2_META_MAX_AGE : ENTRY2_META_EXPIRES;
  }
  // Both flags are only switched on, so a later element without them does not lift the
  // restriction.
  if (noCache) Req_SetResponseFlags(response, RESP_NO_CACHE, 1);
  if (noStore) Req_SetResponseFlags(response, RESP_NO_STORE, 1);
  // Has to follow the expiry step, because it passes on the expiry that may just have been stored
  // and changes only its kind. For handler kind 2 that also closes the expiry to later elements.
  if (context->handlerKind == 2 && mustRevalidate) Req_SetExpiryKind(response, 2, response->expiry);
}

int32_t Ldr_SetRefresh(MetaDocContext* context, const char* url, int32_t length, int32_t delayMs) {
  FrameRecord* frame = context->frame;
  LoadEntry* entry = EntryOf(context);
  if (frame == nullptr) return 1;
  Atom target = nullptr;
  if (length > 0) {
    // The document's own base comes first, then the address it was loaded from; both may be
    // absent.
    Atom base = context->baseUrl != nullptr ? context->baseUrl : (entry != nullptr ? entry->url : nullptr);
    int32_t charset = context->charset;
    // A meta element's address is stored text: it is decoded in the charset the tree stores it in
    // and its query escaped in the document's, through the frame; a header's is the response's own.
    const int32_t resolved =
        context->textCharset > 0
            ? Attr_ConvertAndResolveUrl(&target, url, length, context->textCharset, base, frame, context->schemes,
                                        &charset)
            : Attr_ConvertAndResolveUrl(&target, url, length, context->charset, base, nullptr, context->schemes,
                                        &charset);
    // -6 is the out-of-memory answer and is the one failure passed up as 0. Any other failure
    // clears the target and so means a reload.
    if (resolved == -6) return 0;
    if (resolved != 0) target = nullptr;
  }
  if (target == nullptr) {
    // An empty URL, or one that resolves to nothing, reloads the document.
    if (entry == nullptr || entry->url == nullptr) return 1;
    // The frame keeps its own reference. Taking it before the old one is released below keeps the
    // atom alive when both are the same.
    target = Atom_Retain(entry->url);
  }
  // The frame owns refreshUrl, so the earlier reference is given back before it is overwritten.
  if (frame->refreshUrl != nullptr) Atom_Release(frame->refreshUrl);
  frame->refreshUrl = target;
  frame->refreshDelay = delayMs;
  // A delay of 0 is also noted in the store's flags, apart from the frame's own field.
  if (delayMs == 0 && context->storeFlags != nullptr) *context->storeFlags |= DOCSTORE_REFRESH_AT_ONCE;
  return 1;
}

int32_t Ldr_ApplyRefreshValue(MetaDocContext* context, const char* value, int32_t length) {
  const AttrCountedText text{value, length};
  int32_t delay = -1;
  AttrCountedText url{nullptr, 0};
  // A value that does not parse or has no usable delay is ignored and is not an error, hence 1.
  if (!Attr_ParseRefresh(&text, &delay, &url) || delay < 0) return 1;
  // A context with its own refresh function takes over completely; the frame is then not changed
  // here.
  if (context->refresh != nullptr) return context->refresh(context, url.bytes, url.length, delay);
  return Ldr_SetRefresh(context, url.bytes, url.length, delay);
}

// Applies one http-equiv element by its name. 1 means done or ignored and 0 means memory ran out,
// which only the refresh and set-cookie branches can report.
int32_t Ldr_ApplyMetaHttpEquiv(MetaDocContext* context, const MetaElement* element) {
  if (context->options & META_PROCESSING_OFF) return 1;
  const MetaAttribute* equiv = FindAttribute(element, "http-equiv");
  const MetaAttribute* content = FindAttribute(element, "content");
  if (equiv == nullptr || content == nullptr) return 1;
  LoadEntry* entry = EntryOf(context);
  TimeStamp received{};
  TimeStamp date{};
  const bool haveReceived = ReceiveTime(entry, &received);
  const bool haveDate = ServerDate(entry, &date);
  const char* kind = equiv->value;
  const int32_t kindLength = equiv->valueLength;
  if (Str_EqualCStrNoCase(kind, kindLength, "refresh")) {
    // -1 means no refresh is set yet, so the first one found stays in force.
    if (context->frame != nullptr && context->frame->refreshDelay == -1)
      return Ldr_ApplyRefreshValue(context, content->value, content->valueLength);
    return 1;
  }
  if (Str_EqualCStrNoCase(kind, kindLength, "expires")) {
    TimeStamp expires{};
    TimeStamp expiry{};
    if (Time_ParseText(content->value, content->valueLength, 6, &expires)) {
      if (haveReceived && haveDate) {
        // Only the distance between the two server-side times is used, added to the receive time,
        // so a server clock that runs differently does not matter. Expires 12:10 with Date 12:00,
        // received at 12:03, expires at 12:13. A distance below 0 counts as 0.
        const int32_t ahead = Time_DiffSeconds(&expires, &date);
        expiry = received;
        Time_AddSeconds(&expiry, ahead > 0 ? ahead : 0);
      } else {
        expiry = expires;
      }
    } else if (haveReceived) {
      expiry = received;
    } else {
      return 1;
    }
    Ldr_SetCacheInfo(context, "Expires", 7, &expiry, 0, 0, 0, 0);
    return 1;
  }
  if (Str_EqualCStrNoCase(kind, kindLength, "pragma") || Str_EqualCStrNoCase(kind, kindLength, "cache-control")) {
    // -1 stands for no max-age given, which keeps it apart from a max-age of 0.
    int32_t maxAge = -1;
    int32_t noCache = 0;
    int32_t noStore = 0;
    int32_t mustRevalidate = 0;
    Mime_ParseCacheControl(content->value, content->valueLength, &maxAge, &noCache, &noStore, &mustRevalidate);
    if (maxAge >= 0) {
      TimeStamp expiry{};
      // The receive time is preferred as the base for max-age, with the server's date as the
      // substitute.
      if (haveReceived) expiry = received;
      else if (haveDate) expiry = date;
      if (haveReceived || haveDate) Time_AddSeconds(&expiry, maxAge);
      Ldr_SetCacheInfo(context, equiv->value, equiv->valueLength, &expiry, 1, noCache, noStore, mustRevalidate);
    } else {
      Ldr_SetCacheInfo(context, equiv->value, equiv->valueLength, nullptr, 0, noCache, noStore, mustRevalidate);
    }
    return 1;
  }
  if (Str_EqualCStrNoCase(kind, kindLength, "set-cookie")) {
    if (context->cookies == nullptr || entry == nullptr) return 1;
    // Only running out of memory is reported; a cookie refused for another reason does not stop
    // the document.
    return Cookie_Receive(context->cookies, entry->url, content->value, content->valueLength) == -6 ? 0 : 1;
  }
  return 1;
}

int32_t Ldr_ApplyRefreshHeader(MetaDocContext* context) {
  // A refresh already set on the frame stands unless the options let the header win, in which case
  // Ldr_SetRefresh replaces it.
  if (context->frame != nullptr && context->frame->refreshDelay != -1 && !(context->options & META_HEADER_REFRESH_WINS))
    return 1;
  LoadEntry* entry = EntryOf(context);
  LoadSpan span{};
  if (entry == nullptr || entry->response == nullptr || entry->response->headerText == nullptr ||
      !Req_FindResponseHeader(entry, "refresh", 7, &span))
    return 1;
  // The value is copied out: resolving its URL allocates, and the header text may move.
  auto* value = static_cast<char*>(Mem_Alloc(span.length + 1));
  // The added byte keeps the request above zero for an empty value, so null can be read as out of
  // memory. The copy is not terminated; its length travels with it.
  if (value == nullptr) return 0;
  // The lock is held just for the copy and is released before the value is parsed and its URL
  // resolved.
  const char* text = static_cast<const char*>(Mem_Lock(entry->response->headerText));
  std::memcpy(value, text + span.offset, static_cast<size_t>(span.length));
  Mem_Unlock(entry->response->headerText);
  const int32_t result = Ldr_ApplyRefreshValue(context, value, span.length);
  Mem_Free(value);
  return result;
}
