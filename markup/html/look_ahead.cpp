// The look-ahead resource scanner (see look_ahead.h).
#include "markup/html/look_ahead.h"

#include <cstring>

#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_prim.h"
#include "markup/html/html_builder_internal.h"
#include "markup/html/parse_session.h"
#include "markup/html/subresource_hooks.h"
#include "markup/items/attr_script.h"
#include "markup/items/attr_value.h"
#include "markup/markup_chars.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"
#include "urlmime/mime_registry.h"

namespace {

constexpr int32_t kMimeTextCss = 21;  // the MIME registry's code of text/css

// Element ids the scanner looks for.
enum : int32_t {
  kElementApplet = 4, kElementBase = 7, kElementImage = 50, kElementNoembed = 65, kElementNoframes = 66,
  kElementNoscript = 67,
};
// Attribute ids it reads.
enum : int32_t { kAttrMedia = 66, kAttrRel = 100 };

// The body-content flag of an element type.
constexpr uint32_t kBodyContent = 0x80;

// The feature that makes an element's content fallback, or 0.
uint32_t FallbackFeature(int32_t id) {
  // Ids outside these five give 0, so callers can AND the answer with the feature word without
  // checking the id first. The -1 of an unknown tag therefore matches no feature.
  switch (id) {
    case kElementApplet: return LOOKAHEAD_APPLET;
    case ELEMENT_IFRAME: return LOOKAHEAD_IFRAME;
    case kElementNoembed: return LOOKAHEAD_NOEMBED;
    case kElementNoframes: return LOOKAHEAD_NOFRAMES;
    case kElementNoscript: return LOOKAHEAD_NOSCRIPT;
    default: return 0;
  }
}

// Compares whole tokens split at white space, ignoring case: "alternate StyleSheet" holds both
// "alternate" and "stylesheet", while "stylesheets" does not hold "stylesheet".
bool HasToken(const char* text, int32_t length, const char* word) {
  int32_t i = 0;
  while (i < length) {
    while (i < length && Markup_IsWhite(static_cast<uint8_t>(text[i]))) i++;
    const int32_t start = i;
    while (i < length && !Markup_IsWhite(static_cast<uint8_t>(text[i]))) i++;
    // Trailing white space leaves start equal to i, and the length test keeps that empty token out
    // of the comparison.
    if (i > start && Str_EqualCStrNoCase(text + start, i - start, word)) return true;
  }
  return false;
}

// The reader's detection: the scanner's own driver decides; the text is handed over in the output
// charset of the session's selection for that charset.
int32_t Detect(LoadParseDetect* state, LoadHandle*, LoadCharsetState* charset) {
  HtmlLookAhead* scanner = static_cast<HtmlLookAhead*>(state->context);
  const int32_t id = Html_DetectCharset(&scanner->driver, state->charset);
  // A negative answer goes back to the reader as it is, and readerCharset keeps its earlier value.
  if (id < 0) return id;
  // Works on a copy, so a charset found here does not change the session's own selection. The copy
  // is taken at each detection and so starts from what the session holds at that moment.
  CsSelect select = *scanner->charset;
  Cs_SelectSet(&select, id);
  scanner->readerCharset = LoadCharsetState{id, Cs_SelectOutputId(&select)};
  // Html_LookAheadInit gives the reader the address of readerCharset itself, so charset may point
  // to the object just written; the copy is needed only when it is another one.
  if (charset != &scanner->readerCharset) *charset = scanner->readerCharset;
  return 1;
}

void SetType(LoadParseDetect* state, LoadHandle*) {
  Ldr_ParseDriverSetType(&static_cast<HtmlLookAhead*>(state->context)->driver);
}

// Resolves text against the current base: 0 and the URL, -6, or the URL library's code.
int32_t Resolve(HtmlLookAhead* scanner, const char* text, int32_t length, Atom* url) {
  int32_t outCharset = -1;
  *url = nullptr;
  const int32_t status = Attr_ConvertAndResolveUrl(url, text, length, scanner->readerCharset.outputCharset,
                                                   scanner->base, scanner->frame, scanner->config->urlContext,
                                                   &outCharset);
  // A caller owns a URL only when the answer is 0. An atom that came back together with an error
  // code is released here.
  if (status != 0 && *url) {
    Atom_Release(*url);
    *url = nullptr;
  }
  // Success without a URL is turned into -8, so that 0 always means a non-null atom.
  if (status == 0 && !*url) return -8;
  return status;
}

// Only memory running out stops the scan; a value that names no URL is passed over.
int32_t StepResult(int32_t status) { return status == -6 ? -6 : 0; }

// Serves the tags in which one attribute names the resource. A missing attribute is no error, and
// a value that does not resolve lets the scan go on.
int32_t FetchAttr(HtmlLookAhead* scanner, int32_t id, int32_t attr, const char* text, int32_t length, int32_t kind) {
  const char* value;
  int32_t valueLength;
  if (!Html_LookAheadFindAttr(id, attr, text, length, &value, &valueLength)) return 0;
  return StepResult(Html_LookAheadFetch(scanner, value, valueLength, kind));
}

// Tests rel, media and type before the URL is resolved, so a link that fails one of them costs no
// request. Such a link gives 0 and the scan continues.
int32_t StartLink(HtmlLookAhead* scanner, const char* text, int32_t length) {
  const char *href, *rel, *media, *type;
  int32_t hrefLength, relLength, mediaLength, typeLength;
  if (!Html_LookAheadFindAttr(ELEMENT_LINK, ATTR_HREF, text, length, &href, &hrefLength)) return 0;
  if (!Html_LookAheadFindAttr(ELEMENT_LINK, kAttrRel, text, length, &rel, &relLength) ||
      !HasToken(rel, relLength, "stylesheet") || HasToken(rel, relLength, "alternate"))
    return 0;
  const uint32_t mediaBits = Html_LookAheadFindAttr(ELEMENT_LINK, kAttrMedia, text, length, &media, &mediaLength)
                                 ? Attr_ParseMediaList(media, mediaLength)
                                 : scanner->defaultMedia ? scanner->defaultMedia : 1u;  // a frame's, else all
  // Bit 1 is added to the mask, so a sheet for all media passes whatever the frame's mask is. With
  // mediaMask 2 the tested value is 3: media bits 4 give 0 and the sheet is skipped, bits 6 give 2
  // and it is requested.
  if ((mediaBits & (scanner->mediaMask | 1u)) == 0) return 0;
  if (Html_LookAheadFindAttr(ELEMENT_LINK, ATTR_TYPE, text, length, &type, &typeLength) &&
      scanner->config->mimeRegistry) {
    int32_t code = -1, charset = -1;
    // The type rules a link out only when it parses to a code other than text/css. A type that
    // does not parse, no type at all or no registry leaves the link accepted.
    if (Mime_ParseContentType(scanner->config->mimeRegistry, type, typeLength, &code, &charset) > 0 &&
        code != kMimeTextCss)
      return 0;
  }
  return StepResult(Html_LookAheadFetch(scanner, href, hrefLength, LOOKAHEAD_SHEET));
}

int32_t StartScript(HtmlLookAhead* scanner, const char* text, int32_t length) {
  const char *src, *type, *language;
  int32_t srcLength, typeLength, languageLength;
  if (!Html_LookAheadFindAttr(ELEMENT_SCRIPT, ATTR_SRC, text, length, &src, &srcLength)) return 0;
  // A type that is present and not empty decides alone. The language attribute is asked when type
  // is missing or empty, and with neither of them the script is requested.
  if (Html_LookAheadFindAttr(ELEMENT_SCRIPT, ATTR_TYPE, text, length, &type, &typeLength) && typeLength > 0) {
    if (Attr_CheckScriptType(type, typeLength, 1, nullptr, nullptr) < 0) return 0;
  } else if (Html_LookAheadFindAttr(ELEMENT_SCRIPT, ATTR_LANGUAGE, text, length, &language, &languageLength) &&
             languageLength > 0 && !Attr_IsScriptLanguage(language, languageLength, 0)) {
    return 0;
  }
  return StepResult(Html_LookAheadFetch(scanner, src, srcLength, LOOKAHEAD_SCRIPT));
}

// An empty run counts as white, so a text token of length 0 is not taken for body content.
bool OnlyWhite(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; i++)
    if (!Markup_IsWhite(bytes[i])) return false;
  return true;
}

}  // namespace

void Html_InitLookAheadConfig(HtmlLookAheadConfig* config, MimeRegistry* mimeRegistry, SchemeRegistry* urlContext,
                              const int32_t* charsetDefaultCell, ParseDriverSettings* parseEnvironment,
                              const MarkupScannerOps* tokenizerOps) {
  *config = HtmlLookAheadConfig{LOOKAHEAD_ALL, mimeRegistry,  urlContext, charsetDefaultCell, parseEnvironment,
                                tokenizerOps,  Html_LookAheadToken, nullptr, nullptr};
}

int32_t Html_LookAheadStart(HtmlLookAheadRun* run, const HtmlLookAheadConfig* config, DocParseSession* session) {
  // Html_LookAheadInit clears the scanner but not this word; a bit left from an earlier run would
  // make Html_LookAheadPoll answer at once without polling.
  run->state = 0;
  return Html_LookAheadInit(&run->scanner, config, session, Html_LookAheadRequest, run);
}

int32_t Html_LookAheadInit(HtmlLookAhead* scanner, const HtmlLookAheadConfig* config, DocParseSession* session,
                           HtmlLookAheadRequestFn request, void* requestContext) {
  // Cleared before the first check, so that after a failure active is 0 and Html_LookAheadStop
  // does nothing. A running scanner must be stopped before it is initialised again, because its
  // pointers are lost here.
  std::memset(static_cast<void*>(scanner), 0, sizeof *scanner);
  LoadHandle* load = session->load;
  if (!config || !config->tokenizerOps || !config->token || !load) return 0;
  scanner->config = config;
  scanner->features = static_cast<uint32_t>(config->features);
  scanner->skipElement = -1;
  scanner->mode = 0;
  scanner->budget = -1;
  scanner->frame = Html_Frame(session);
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  scanner->mediaMask = facts.mediaMask;
  scanner->defaultMedia = facts.defaultMedia;
  // Points into the session instead of copying, so Detect sees later changes of the selection. The
  // session must therefore outlive the running scanner.
  scanner->charset = &session->charset;
  scanner->base = load->entry && load->entry->url ? Atom_Retain(load->entry->url) : nullptr;
  scanner->load = load;
  scanner->request = request;
  scanner->requestContext = requestContext;
  Ldr_ParseDriverStart(&scanner->driver, config->parseEnvironment, load, nullptr);
  // This and detection are filled before Req_InitReader, which takes their addresses. Since the
  // reader and the pump hold pointers into the scanner, it must not be moved while it is active.
  scanner->readerCharset = LoadCharsetState{session->charset.id, Cs_SelectOutputId(&session->charset)};
  scanner->detection = LoadParseDetect{-1, 0, Detect, SetType, scanner};
  // Takes back the finished steps in reverse order. Html_LookAheadStop cannot do it, as active is
  // still 0 here; the argument says whether the reader was opened and has to be closed.
  const auto undo = [&](int32_t reader) {
    if (reader) Req_CloseReader(&scanner->reader);
    Ldr_ParseDriverReset(&scanner->driver);
    if (scanner->base) Atom_Release(scanner->base);
    scanner->base = nullptr;
    return 0;
  };
  if (!Req_InitReader(&scanner->reader, load, Html_LookAheadOnData, scanner, &scanner->readerCharset,
                      &scanner->detection))
    return undo(0);
  scanner->tokenizer = Strm_ObjectCreate(&config->tokenizerOps->base);
  if (!scanner->tokenizer) return undo(1);
  // Script and style text is raw text: no markup inside it is looked at.
  if (config->tokenizerOps->base.size >= static_cast<int32_t>(sizeof(HtmlMarkupScanner)))
    reinterpret_cast<HtmlMarkupScanner*>(scanner->tokenizer)->rawTextSwitch = 1;
  scanner->sinkOps.deliver = config->token;
  scanner->sink.ops = &scanner->sinkOps;
  Strm_InitPump(&scanner->binding, scanner->tokenizer, &scanner->sink, scanner);
  Strm_InitInput(&scanner->input, nullptr, 0, -1, 0);
  scanner->active = 1;
  return 1;
}

void Html_LookAheadStop(HtmlLookAhead* scanner) {
  if (!scanner->active) return;
  // The driver is reset after the reader is closed, because the reader's detection callbacks work
  // through that driver.
  Strm_ObjectDestroy(scanner->tokenizer);
  scanner->tokenizer = nullptr;
  Req_CloseReader(&scanner->reader);
  Ldr_ParseDriverReset(&scanner->driver);
  if (scanner->base) Atom_Release(scanner->base);
  scanner->base = nullptr;
  scanner->active = 0;
}

int32_t Html_LookAheadPoll(HtmlLookAheadRun* run) {
  if (run->state & LOOKAHEAD_FINISHED) return 1;
  if (run->state & LOOKAHEAD_FAILED) return 3;
  HtmlLookAhead* scanner = &run->scanner;
  // A scanner that did not start, or that has no feature left besides the base, counts as
  // finished. Features 0x1 give 0 in this test; 0x5, base and images, give 4 and polling goes on.
  if (!scanner->active || (scanner->features & ~LOOKAHEAD_BASE) == 0) {
    run->state |= LOOKAHEAD_FINISHED;
    return 1;
  }
  const int32_t state = Req_PollReader(&scanner->reader);
  // Failure is tested before completion because Html_LookAheadOnData reports an error with both
  // bits set.
  if (state & READER_FAILED) {
    run->state |= LOOKAHEAD_FAILED;
    return 3;
  }
  if (state & READER_DONE) {
    run->state |= LOOKAHEAD_FINISHED;
    return 1;
  }
  return state;
}

// Features are only taken away here. The call must come after Html_LookAheadInit, which loads the
// full set from the configuration, and a second call with other preferences brings nothing back.
void Html_LookAheadApplySettings(HtmlLookAhead* scanner, const HtmlLookAheadPrefs* prefs) {
  uint32_t& f = scanner->features;
  if ((prefs->contentSettings & 0x1) || prefs->imageMode != -1) f &= ~LOOKAHEAD_IMAGES;
  if (prefs->contentSettings & 0x80) f &= ~LOOKAHEAD_SHEETS;
  if (prefs->contentSettings & 0x1000) f &= ~LOOKAHEAD_SCRIPTS;
  if (prefs->contentSettings & 0x800) f &= ~LOOKAHEAD_NOSCRIPT;
  // With frames off, the no-body bit goes too. Html_LookAheadStartTag needs both bits to enter the
  // frameset mode, so it is not entered, and noframes content counts as ordinary content.
  if (prefs->frameSettings & 0x20) f &= ~(LOOKAHEAD_NO_BODY_YET | LOOKAHEAD_NOFRAMES);
  if (prefs->frameSettings & 0x40) f &= ~LOOKAHEAD_IFRAME;
  if (prefs->frameSettings & 0x10) f &= ~(LOOKAHEAD_APPLET | LOOKAHEAD_NOEMBED);
  else if (!prefs->javaPlugin) f &= ~LOOKAHEAD_APPLET;
}

int32_t Html_LookAheadOnData(LoadHandle*, const uint8_t* text, int32_t* used, int32_t, int32_t, int32_t final,
                             void* context) {
  HtmlLookAhead* scanner = static_cast<HtmlLookAhead*>(context);
  const int32_t length = *used;
  Strm_InitInput(&scanner->input, text, length, -1, final);
  // Without a time limit the pump should stop because the text is used up (2) or the document has
  // ended (5). The other answers are reported as a failure that consumed nothing.
  const int32_t pumped = Html_LookAheadPump(&scanner->binding, &scanner->input, -1);
  if (pumped != 2 && pumped != 5) {
    *used = 0;
    return READER_DONE | READER_FAILED;
  }
  *used = scanner->input.window.read;
  // Completion needs the final delivery and all of its bytes read. If 90 of 100 bytes were read,
  // used becomes 90 and the answer is 0 even when final is set.
  return final && *used == length ? READER_DONE : 0;
}

int32_t Html_LookAheadPump(ParserPump* binding, ParserInput* input, int32_t budget) {
  switch (Strm_Pump(binding, input, budget)) {
    case STRM_PUMP_AGAIN: return 1;
    case STRM_PUMP_MORE_INPUT: return 2;
    case STRM_PUMP_STOPPED: return 3;
    case STRM_PUMP_FINISHED: return 5;
    default: return 4;
  }
}

int32_t Html_LookAheadToken(ParserSink*, TokenRecord* record, void* context) {
  HtmlLookAhead* scanner = static_cast<HtmlLookAhead*>(context);
  const MarkupToken* token = reinterpret_cast<const MarkupToken*>(record);
  const int32_t kind = record->kind;
  int32_t status = 0;
  if (kind == MARKUP_START_TAG || kind == MARKUP_END_TAG || kind == MARKUP_EMPTY_TAG) {
    const MarkupText& name = token->field[0];
    const ElementTypeRecord* type = Doc_FindElementRecord(reinterpret_cast<const char*>(name.bytes), name.length);
    const int32_t id = type ? type->row.id : -1;
    // Cleared before the start handler runs, so a frameset after a body element finds the bit
    // gone. End tags are no sign of body content.
    if (type && (type->flags & kBodyContent) && kind != MARKUP_END_TAG) scanner->features &= ~LOOKAHEAD_NO_BODY_YET;
    const char* attributes = reinterpret_cast<const char*>(token->field[1].bytes);
    const int32_t length = token->field[1].length;
    const HtmlLookAheadTagFn start = scanner->config->startTag ? scanner->config->startTag : Html_LookAheadStartTag;
    const HtmlLookAheadTagFn end = scanner->config->endTag ? scanner->config->endTag : Html_LookAheadEndTag;
    if (kind != MARKUP_END_TAG) status = start(scanner, id, attributes, length);
    // An empty tag passes through both handlers: an empty iframe tag enters the fallback mode and
    // leaves it at once. An error from the start handler skips the end handler.
    if (status == 0 && kind != MARKUP_START_TAG) status = end(scanner, id, attributes, length);
  } else if ((scanner->features & LOOKAHEAD_NO_BODY_YET) && (scanner->mode & LOOKAHEAD_MODE_MASK) == 0) {
    const bool text = kind == MARKUP_TEXT && !OnlyWhite(token->field[0].bytes, token->field[0].length);
    if (text || kind == MARKUP_REFERENCE || kind == MARKUP_CDATA) scanner->features &= ~LOOKAHEAD_NO_BODY_YET;
  }
  // The built-in handlers return 0 or -6 and nothing else, so 4 can come only from a handler set
  // in the configuration.
  return status == 0 ? 0 : status == -6 ? 3 : 4;
}

int32_t Html_LookAheadStartTag(HtmlLookAhead* scanner, int32_t id, const char* text, int32_t length) {
  const uint32_t f = scanner->features;
  switch (id) {
    case kElementBase: {
      const char* href;
      int32_t hrefLength;
      if (!(f & LOOKAHEAD_BASE) || !Html_LookAheadFindAttr(id, ATTR_HREF, text, length, &href, &hrefLength)) return 0;
      Atom url = nullptr;
      const int32_t status = Resolve(scanner, href, hrefLength, &url);
      if (status == -6) return -6;
      // The first base with an href uses up the feature even when its URL does not resolve; the
      // old base then stays. A base without an href has returned above and leaves the feature to a
      // later one.
      scanner->features &= ~LOOKAHEAD_BASE;
      if (status == 0) {
        Atom_Release(scanner->base);
        scanner->base = url;
      }
      return 0;
    }
    case ELEMENT_IMG:
    case kElementImage:
      return (f & LOOKAHEAD_IMAGES) ? FetchAttr(scanner, id, ATTR_SRC, text, length, LOOKAHEAD_IMAGE) : 0;
    case ELEMENT_INPUT: {
      const char* type;
      int32_t typeLength;
      if (!(f & LOOKAHEAD_IMAGES) || !Html_LookAheadFindAttr(id, ATTR_TYPE, text, length, &type, &typeLength) ||
          !Str_EqualCStrNoCase(type, typeLength, "image"))
        return 0;
      return FetchAttr(scanner, id, ATTR_SRC, text, length, LOOKAHEAD_IMAGE);
    }
    case ELEMENT_LINK: return (f & LOOKAHEAD_SHEETS) ? StartLink(scanner, text, length) : 0;
    case ELEMENT_SCRIPT: return (f & LOOKAHEAD_SCRIPTS) ? StartScript(scanner, text, length) : 0;
    case ELEMENT_FRAMESET:
      if ((f & LOOKAHEAD_NOFRAMES) && (f & LOOKAHEAD_NO_BODY_YET)) scanner->mode = LOOKAHEAD_MODE_FRAMESET;
      return 0;
    default:
      // Modes are not stacked: skipElement holds the fallback element opened last, and the end tag
      // of that element ends the mode.
      if (FallbackFeature(id) & f) {
        scanner->mode = LOOKAHEAD_MODE_FALLBACK;
        scanner->skipElement = static_cast<int16_t>(id);
      }
      return 0;
  }
}

int32_t Html_LookAheadEndTag(HtmlLookAhead* scanner, int32_t id, const char*, int32_t) {
  // Outside mode 0, only the end tag of skipElement passes. In frameset mode with skipElement at
  // -1, no known element can match, so the mode stays.
  if ((scanner->mode & LOOKAHEAD_MODE_MASK) != 0 && id != scanner->skipElement) return 0;
  if (FallbackFeature(id) & scanner->features) {
    scanner->mode = 0;
    scanner->skipElement = -1;
  }
  return 0;
}

int32_t Html_LookAheadFindAttr(int32_t, int32_t wantedAttrId, const char* attributes, int32_t length,
                               const char** value, int32_t* valueLength) {
  AttrPairScanner pairs;
  Attr_InitTokenizer(attributes, length, &pairs);
  while (Attr_NextPair(&pairs)) {
    const KeywordRow* row = Kw_FindHtmlName(pairs.name, pairs.nameLength);
    if (row && row->id == wantedAttrId) {
      *value = pairs.value ? pairs.value : "";
      *valueLength = pairs.value ? pairs.valueLength : 0;
      // The first match ends the search, so a duplicate attribute is ignored. A bare src gives ""
      // and length 0, which Html_LookAheadFetch passes over. When 0 is returned, both outputs are
      // left unset.
      return 1;
    }
  }
  return 0;
}

int32_t Html_LookAheadFetch(HtmlLookAhead* scanner, const char* text, int32_t length, int32_t kind) {
  if (length <= 0) return 0;
  Atom url = nullptr;
  const int32_t status = Resolve(scanner, text, length, &url);
  if (status != 0) return status;
  // The reference that Resolve handed over is held during the request and released afterwards,
  // whatever the answer was.
  const int32_t requested = scanner->request(scanner->requestContext, scanner, url, kind);
  Atom_Release(url);
  return requested;
}

int32_t Html_LookAheadRequest(void*, HtmlLookAhead* scanner, Atom url, int32_t kind) {
  const int32_t status = Sub_PreloadResource(scanner->frame, url, kind);
  return status == -8 ? 0 : status;
}
