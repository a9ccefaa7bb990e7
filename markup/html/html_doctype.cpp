// The elements that speak about the document itself: the doctype and its rendering mode, meta and
// XML-declaration charsets that restart the build, base, linked and inline style sheets and the
// xml-stylesheet instruction, scripts, the title, and the markup of documents shown whole.
#include <cstring>

#include "urlmime/mime_registry.h"
#include "urlmime/url.h"
#include "foundation/text/str_prim.h"
#include "markup/html/doc_links.h"
#include "markup/html/doc_record.h"
#include "markup/html/frame_hooks.h"
#include "markup/html/html_builder_internal.h"
#include "markup/html/html_builder_services.h"
#include "parse_driver/parse_driver.h"
#include "markup/items/attr_value.h"
#include "markup/items/script_services.h"
#include "markup/markup_chars.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"

namespace {

constexpr int32_t ATTR_CONTENT = 34;
constexpr int32_t ATTR_DEFER = 39;
constexpr int32_t ATTR_HTTP_EQUIV = 53;
constexpr int32_t ATTR_MEDIA = 66;
constexpr int32_t ATTR_REL = 100;
constexpr int32_t ATTR_TARGET = 121;
constexpr int32_t MIME_TEXT_CSS = 21;
constexpr uint32_t MIME_FLAG_HTML = 8;
constexpr int32_t CHARSET_UTF16 = 36;
constexpr int32_t CHARSET_UTF8 = 35;
// Html_RegisterScript compares this with the document's write depth. At depth 4 or deeper a script
// still gets its list entry, but no source is loaded and no mode is set for it.
constexpr int32_t SCRIPT_DEPTH_LIMIT = 4;
constexpr uint32_t STORE_NO_SCRIPTS = 0x10;
constexpr uint32_t SHEET_LINKED = 1;
// The sheet bits are or-ed into one word for the sub-resource calls. A linked alternate sheet met
// after the body has opened gets 0x1 | 0x40 | 0x80 = 0xC1.
constexpr uint32_t SHEET_ALTERNATE = 0x40;
constexpr uint32_t SHEET_AFTER_BODY = 0x80;

HtmlBuilderState* St(DocParseSession* session) { return Html_State(session); }

bool White(uint8_t b) { return Markup_IsWhite(b); }

// An attribute's raw value copied out of the pool: true when the element has it.
struct AttrText {
  // Holds at most 512 bytes and no terminating zero, so it must only be read together with length.
  char bytes[512];
  // Stays 0 both for an attribute without a value and for one with an empty value; present tells
  // these from an attribute that is missing.
  int32_t length = 0;
  bool present = false;
};

// Copies the value so that callers can go on to change the tree or its text pool while they use
// it. A null element or a missing attribute gives present false, and a value longer than the
// buffer keeps its first 512 bytes.
AttrText ReadAttr(DocParseSession* session, ArenaHandle element, int32_t attrId) {
  AttrText out;
  DocTree* tree = session->tree;
  uint32_t offset = 0, length = 0;
  if (!element || Doc_FindElementAttr(tree, element, nullptr, attrId, 0, &offset, &length) <= 0) return out;
  out.present = true;
  // ATTR_NO_VALUE is a marker and not a place in the pool, so it must be caught before the copy
  // below uses the offset.
  if (offset == ATTR_NO_VALUE) return out;
  out.length = static_cast<int32_t>(length) < static_cast<int32_t>(sizeof out.bytes)
                   ? static_cast<int32_t>(length)
                   : static_cast<int32_t>(sizeof out.bytes);
  // The pool pointer is used only between lock and unlock, and nothing returned by this function
  // points into the pool.
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  std::memcpy(out.bytes, pool + offset, static_cast<size_t>(out.length));
  Mem_Unlock(tree->text.block);
  return out;
}

// Tries the word at each position where it still fits, so a text shorter than the word gives false
// without a comparison.
bool ContainsNoCase(const char* text, int32_t length, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  for (int32_t i = 0; i + n <= length; i++)
    if (Str_EqualNoCase(text + i, n, word, n)) return true;
  return false;
}

// Whether the white-space separated tokens hold the word (case ignored).
bool HasToken(const AttrText& text, const char* word) {
  // Each pass skips white space and then takes one whole token. "Alternate StyleSheet" therefore
  // holds both "alternate" and "stylesheet", while "stylesheets" matches neither.
  int32_t i = 0;
  while (i < text.length) {
    while (i < text.length && White(static_cast<uint8_t>(text.bytes[i]))) i++;
    const int32_t start = i;
    while (i < text.length && !White(static_cast<uint8_t>(text.bytes[i]))) i++;
    if (i > start && Str_EqualCStrNoCase(text.bytes + start, i - start, word)) return true;
  }
  return false;
}

// Returns a borrowed atom that callers must not release: the base URL once one is set, else the
// document's own URL, or null without a document.
Atom BaseOf(DocParseSession* session) {
  DocumentRecord* document = session->document;
  if (!document) return nullptr;
  return document->baseUrl ? document->baseUrl : document->url;
}

// Resolves a URL attribute against the document's base: 1 and the URL (null when it does not
// resolve), or 0 when memory runs out.
int32_t ResolveUrl(DocParseSession* session, const AttrText& text, Atom* url) {
  *url = nullptr;
  const int32_t charset = session->tree ? session->tree->treeOutputCharset : -1;
  int32_t outCharset = -1;
  const SchemeRegistry* registry = session->handler ? session->handler->urlContext : nullptr;
  // A URL left in *url belongs to the caller, who must release it. Callers have to test both
  // results: 0 means memory ran out, while 1 with a null URL means the attribute is to be passed
  // over.
  const int32_t status = Attr_ConvertAndResolveUrl(url, text.bytes, text.length, charset, BaseOf(session),
                                                   Html_Frame(session), const_cast<SchemeRegistry*>(registry),
                                                   &outCharset);
  if (status == -6) return 0;
  // A failure other than lack of memory may still have left an atom behind; it is released here so
  // that callers see either a usable URL or null.
  if (status != 0 && *url) {
    Atom_Release(*url);
    *url = nullptr;
  }
  return 1;
}

MimeRegistry* Mimes(DocParseSession* session) { return session->handler ? session->handler->mimeRegistry : nullptr; }

// A Content-Type value: 1 with its code and charset, 0 when it does not parse.
int32_t ParseType(DocParseSession* session, const char* text, int32_t length, int32_t* code, int32_t* charset) {
  *code = -1;
  *charset = -1;
  // Without a registry or with an empty text both results stay -1, which callers read as an
  // unknown type and no charset.
  if (!Mimes(session) || length < 1) return 0;
  return Mime_ParseContentType(Mimes(session), text, length, code, charset) > 0 ? 1 : 0;
}

// The media, title and style-type facts of link and style elements.
struct SheetFacts {
  uint32_t media;
  // Owned by whoever called ReadSheetFacts, and null for a missing or empty title attribute.
  Atom title;
  bool styleType;
  int32_t typeCode;
};

// Fills the facts that link and style elements share. It returns 0 only when the title cannot be
// interned, and then facts->title is null, so the caller has nothing to release.
int32_t ReadSheetFacts(DocParseSession* session, ArenaHandle element, SheetFacts* facts) {
  const AttrText media = ReadAttr(session, element, ATTR_MEDIA);
  facts->media = media.present ? Attr_ParseMediaList(media.bytes, media.length) : Html_FrameFacts(session).defaultMedia;
  const AttrText title = ReadAttr(session, element, ATTR_TITLE);
  facts->title = nullptr;
  if (title.present && title.length > 0) {
    facts->title = Atom_Intern(title.bytes, title.length, 0);
    if (!facts->title) return 0;
  }
  const AttrText type = ReadAttr(session, element, ATTR_TYPE);
  int32_t charset = -1;
  facts->typeCode = -1;
  if (type.present) ParseType(session, type.bytes, type.length, &facts->typeCode, &charset);
  // A missing type counts as CSS. A type that is present but does not parse leaves typeCode at -1
  // and so is not a style type, unlike in the xml-stylesheet instruction, where such a type is let
  // through.
  facts->styleType = !type.present || facts->typeCode == MIME_TEXT_CSS;
  return 1;
}

// Reads the flag at the moment of the call, so the same element gives a different result before
// and after the body opens.
uint32_t AfterBody(DocParseSession* session) { return (St(session)->flags & HTML_BODY_OPEN) ? SHEET_AFTER_BODY : 0; }

// Reads name="value" pairs of an instruction's data; false for a malformed or repeated pair.
struct PseudoAttr {
  const char* name;
  // Also serves as the mark that the name was seen: an empty value still points into the data, so
  // null means the pair did not occur.
  const char* value = nullptr;
  int32_t length = 0;
};

// Scans pair by pair and records only the names listed in attrs; other names must be well formed
// but are otherwise passed over. The values point into data and live no longer than it does. After
// false, attrs may be partly filled and must not be used.
bool ReadPseudoAttrs(const char* data, int32_t length, bool exact, PseudoAttr* attrs, int32_t count) {
  int32_t i = 0;
  while (true) {
    while (i < length && White(static_cast<uint8_t>(data[i]))) i++;
    if (i >= length) return true;
    const int32_t nameStart = i;
    while (i < length && data[i] != '=' && !White(static_cast<uint8_t>(data[i]))) i++;
    const int32_t nameLength = i - nameStart;
    while (i < length && White(static_cast<uint8_t>(data[i]))) i++;
    // Reached with no name, at the end of the data, or at a name that no equals sign follows.
    // White space around the sign is allowed, so href = "a.css" reads the same as href="a.css".
    if (nameLength < 1 || i >= length || data[i] != '=') return false;
    i++;
    while (i < length && White(static_cast<uint8_t>(data[i]))) i++;
    if (i >= length || (data[i] != '"' && data[i] != '\'')) return false;
    const char quote = data[i++];
    const int32_t valueStart = i;
    while (i < length && data[i] != quote) i++;
    // The closing quote must be the same character as the opening one, so a value in double quotes
    // may hold single quotes. Reaching the end first makes the whole data malformed.
    if (i >= length) return false;
    const int32_t valueLength = i - valueStart;
    i++;
    for (int32_t k = 0; k < count; k++) {
      PseudoAttr& attr = attrs[k];
      const bool same = exact ? Str_EqualCStr(data + nameStart, nameLength, attr.name) != 0
                              : Str_EqualCStrNoCase(data + nameStart, nameLength, attr.name) != 0;
      if (!same) continue;
      // A second pair of the same name spoils the whole instruction, so neither value wins.
      if (attr.value) return false;
      attr.value = data + valueStart;
      attr.length = valueLength;
    }
  }
}

// Returns 0 only when memory runs out. Malformed data, a missing href, another style language or a
// URL that does not resolve all give 1, so the instruction is ignored and the build goes on.
int32_t Html_HandleXmlStylesheet(DocParseSession* session, ArenaHandle pi, const char* data, int32_t length) {
  const bool exact = (St(session)->flags & HTML_XML_SYNTAX) != 0;
  PseudoAttr attrs[6] = {{"href"}, {"media"}, {"type"}, {"alternate"}, {"title"}, {"charset"}};
  if (!ReadPseudoAttrs(data, length, exact, attrs, 6) || !attrs[0].value) return 1;
  int32_t code = -1, charset = -1;
  // The order of the tests lets through a missing type and one that does not parse; only a type
  // that parses to something other than text/css stops the sheet.
  const bool styleType =
      !attrs[2].value || !ParseType(session, attrs[2].value, attrs[2].length, &code, &charset) || code == MIME_TEXT_CSS;
  if (!styleType) return 1;
  // Repacks the value as an AttrText so that ResolveUrl can take it, cut at the same 512 bytes as
  // a value read from an element.
  AttrText href;
  href.present = true;
  href.length = attrs[0].length < 512 ? attrs[0].length : 512;
  std::memcpy(href.bytes, attrs[0].value, static_cast<size_t>(href.length));
  Atom url = nullptr;
  if (!ResolveUrl(session, href, &url)) return 0;
  if (!url) return 1;
  const uint32_t media = attrs[1].value ? Attr_ParseMediaList(attrs[1].value, attrs[1].length)
                                        : Html_FrameFacts(session).defaultMedia;
  Atom title = attrs[4].value && attrs[4].length > 0 ? Atom_Intern(attrs[4].value, attrs[4].length, 0) : nullptr;
  // Compared with case, so only the exact value yes makes the sheet an alternate one.
  const bool alternate = attrs[3].value && Str_EqualCStr(attrs[3].value, attrs[3].length, "yes");
  const uint32_t flags = SHEET_LINKED | (alternate ? SHEET_ALTERNATE : 0) | AfterBody(session);
  const int32_t added = Sub_AddResource(Html_Frame(session), pi, url, media, title, flags, -2);
  Atom_Release(url);
  if (title) Atom_Release(title);
  // Only -6 ends the build; any other answer leaves the document without harm to the parse.
  return added == -6 ? 0 : 1;
}

}  // namespace

// ---- Doctype ----

int32_t Html_ClassifyDoctype(const char* text, int32_t length) {
  // The text runs from the opening <! to the closing >. A length of 10 covers just <!DOCTYPE>, so
  // nothing is left to classify and standards mode results.
  if (!text || length <= 10) return HTML_MODE_STANDARDS;
  // Skips the nine characters of <!DOCTYPE, and the count below also leaves out the closing >. For
  // <!DOCTYPE html> that leaves " html", five characters without a quoted string, which ends in
  // standards mode.
  const char* p = text + 9;
  const int32_t n = length - 10;
  bool system = false, xhtml = false, html = false, transitional = false, versionSeen = false;
  int32_t version = 0;
  for (int32_t i = 0; i < n; i++) {
    if (p[i] != '"' && p[i] != '\'') continue;
    const char quote = p[i];
    // Takes one quoted string; a missing closing quote lets it run to the end of the text. Setting
    // i to end makes the loop step over the closing quote, so it is not taken for the start of
    // another string.
    int32_t end = i + 1;
    while (end < n && p[end] != quote) end++;
    const char* s = p + i + 1;
    const int32_t len = end - i - 1;
    i = end;
    if (ContainsNoCase(s, len, "http://")) {
      system = true;
      continue;
    }
    int32_t at = -1;
    // The leading space ties the match to the start of a word, as in "-//W3C//DTD XHTML 1.0
    // Strict//EN". The HTML search runs only when this one fails.
    for (int32_t k = 0; k + 6 <= len; k++)
      if (Str_EqualNoCase(s + k, 6, " xhtml", 6)) {
        at = k + 6;
        xhtml = true;
        break;
      }
    if (at < 0)
      for (int32_t k = 0; k + 5 <= len; k++)
        if (Str_EqualNoCase(s + k, 5, " html", 5)) {
          at = k + 5;
          html = true;
          break;
        }
    if (at < 0) continue;
    int32_t stop = at;
    while (stop < len && s[stop] != '/') stop++;
    // The name runs straight into a slash or the end of the string, as in "-//IETF//DTD HTML//EN".
    // That counts as version 0, which leads to quirks mode for HTML.
    if (stop == at) {
      versionSeen = true;
      version = 0;
    } else if (White(static_cast<uint8_t>(s[at]))) {
      // Walks the words up to the next slash. For " 4.01 Transitional" the first word gives
      // version 4, since digits are read only up to the dot, and the second sets transitional.
      // Other words, such as Strict, change nothing.
      int32_t k = at;
      while (k < stop) {
        while (k < stop && White(static_cast<uint8_t>(s[k]))) k++;
        const int32_t start = k;
        while (k < stop && !White(static_cast<uint8_t>(s[k]))) k++;
        if (k == start) continue;
        if (s[start] >= '0' && s[start] <= '9') {
          int32_t v = 0;
          // The bound on v ends the reading after at most a few digits, so a long run of digits
          // cannot overflow the integer.
          for (int32_t d = start; d < k && s[d] >= '0' && s[d] <= '9' && v < 1000; d++) v = v * 10 + (s[d] - '0');
          version = v;
          versionSeen = true;
        } else if (Str_EqualCStrNoCase(s + start, k - start, "transitional") ||
                   Str_EqualCStrNoCase(s + start, k - start, "frameset")) {
          transitional = true;
        }
      }
    }
  }
  // XHTML is settled first and its version is not looked at: transitional or frameset gives almost
  // standards, anything else gives standards.
  if (xhtml) return transitional ? HTML_MODE_ALMOST : HTML_MODE_STANDARDS;
  if (html && versionSeen) {
    if (version == 4) {
      // HTML 4.01 Transitional with a system identifier gives almost standards mode; the same
      // public identifier alone gives quirks.
      if (transitional) return system ? HTML_MODE_ALMOST : HTML_MODE_QUIRKS;
      return HTML_MODE_STANDARDS;
    }
    // Any HTML version other than 4 lands here, for example 3 from "HTML 3.2" or the 0 set for a
    // name without a version.
    return HTML_MODE_QUIRKS;
  }
  // Doctypes whose strings name neither HTML nor XHTML, and those without any string, end in
  // standards mode.
  return HTML_MODE_STANDARDS;
}

// Sets the mode in three places that must agree: the tree's parse flags, the builder's own quirks
// flag and the frame's style resolver.
void Html_ApplyDoctypeMode(DocParseSession* session, int32_t mode) {
  HtmlBuilderState* st = St(session);
  const int32_t override = Html_FrameFacts(session).modeOverride;
  // The frame's values 1 to 3 lie one above the mode constants, so 3 becomes 2. Any other value
  // leaves the mode that was passed in.
  if (override >= 1 && override <= 3) mode = override - 1;
  DocTree* tree = session->tree;
  if (tree) Doc_SetParseFlags(tree, mode == HTML_MODE_STANDARDS, mode == HTML_MODE_QUIRKS);
  if (mode == HTML_MODE_QUIRKS) st->flags |= HTML_QUIRKS;
  else st->flags &= ~HTML_QUIRKS;
  FrameRecord* frame = Html_Frame(session);
  if (frame) Frm_SetStyleQuirks(frame, mode == HTML_MODE_QUIRKS);
}

// ---- Charset changes ----

int32_t Html_TryCharset(DocParseSession* session, int32_t charsetId) {
  // Makes at most one charset attempt per document. The flag is set before the attempt and kept by
  // Html_RestartDocument, so the rebuilt document meets the same declaration again without
  // starting another restart.
  HtmlBuilderState* st = St(session);
  if (charsetId < 0 || (st->flags & HTML_CHARSET_TRIED)) return 1;
  st->flags |= HTML_CHARSET_TRIED;
  // When the session takes the new charset, the restart is only requested here: the flags stop the
  // builder after the current token, and Html_RestartDocument does the work later. When it does
  // not, the build goes on unchanged.
  if (Html_SessionSetCharset(session, charsetId)) {
    st->flags |= HTML_RESTART_PENDING | HTML_STOP_AFTER_TOKEN;
    if (session->document) session->document->flags |= DOC_PENDING_FLUSH;
  }
  return 1;
}

namespace {
bool CharsetFixed(DocParseSession* session) { return Html_SessionCharsetFixed(session) != 0; }
}  // namespace

int32_t Html_HandleMeta(DocParseSession* session, ArenaHandle element) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  // Nothing in a meta element is looked at for a fragment, or once the charset is latched in the
  // tree or fixed in the session.
  if ((st->flags & HTML_FRAGMENT_MODE) || (tree->flags & DOC_TREE_CHARSET_LATCHED) || CharsetFixed(session)) return 1;
  const AttrText named = ReadAttr(session, element, ATTR_CHARSET);
  if (named.present) {
    const CharsetInfo* row = Cs_FindByName(named.bytes, named.length);
    // A name that the table knows settles the matter. An unknown name falls through, so a
    // Content-Type pair on the same element can still supply the charset.
    if (row) return Html_TryCharset(session, Cs_RowId(row));
  }
  const AttrText equiv = ReadAttr(session, element, ATTR_HTTP_EQUIV);
  const AttrText content = ReadAttr(session, element, ATTR_CONTENT);
  if (!equiv.present || !content.present) return 1;
  if (Str_EqualCStrNoCase(equiv.bytes, equiv.length, "content-type")) {
    int32_t code = -1, charset = -1;
    if (ParseType(session, content.bytes, content.length, &code, &charset) && charset >= 0)
      return Html_TryCharset(session, charset);
  } else if (Str_EqualCStrNoCase(equiv.bytes, equiv.length, "content-language")) {
    // The new atom is made before the old one is released, so a failure leaves the tree with its
    // former language.
    Atom language = Atom_Intern(content.bytes, content.length, 0);
    if (!language) return 0;
    Atom_Release(tree->contentLanguage);
    tree->contentLanguage = language;
  }
  return 1;
}

int32_t Html_HandleXmlDeclaration(DocParseSession* session, const uint8_t* data, int32_t length) {
  HtmlBuilderState* st = St(session);
  // Repeats the tests of Html_HandleMeta and adds the tried flag, which saves parsing a
  // declaration that Html_TryCharset would ignore anyway.
  if ((st->flags & (HTML_FRAGMENT_MODE | HTML_CHARSET_TRIED)) ||
      (session->tree->flags & DOC_TREE_CHARSET_LATCHED) || CharsetFixed(session))
    return 1;
  MarkupText version{nullptr, 0}, encoding{nullptr, 0};
  int32_t standalone = 0;
  Xml_ParseXmlDecl(data, length, (st->flags & HTML_XML_SYNTAX) ? 0 : 1, &version, &encoding, &standalone);
  // Only the encoding is used. A declaration without one, or with a name the table does not know,
  // leaves the charset alone.
  if (!encoding.bytes || encoding.length < 1) return 1;
  const CharsetInfo* row = Cs_FindByName(reinterpret_cast<const char*>(encoding.bytes), encoding.length);
  if (!row) return 1;
  return Html_TryCharset(session, Cs_RowId(row));
}

// The target xml goes to the charset handling and gets no node. Other instructions get a node only
// in XML syntax; in HTML syntax they are dropped. The target is compared with case in XML syntax
// and without it in HTML.
int32_t Html_ProcessingInstruction(DocParseSession* session, const MarkupToken* token) {
  HtmlBuilderState* st = St(session);
  if (st->flags & HTML_IN_IFRAME) return 1;
  st->flags &= ~HTML_WHITE_RULES;
  const char* target = reinterpret_cast<const char*>(token->field[0].bytes);
  const int32_t targetLength = token->field[0].length;
  const bool xml = (st->flags & HTML_XML_SYNTAX) != 0;
  const bool isXml = xml ? Str_EqualCStr(target, targetLength, "xml") != 0
                         : Str_EqualCStrNoCase(target, targetLength, "xml") != 0;
  if (isXml) return Html_HandleXmlDeclaration(session, token->field[1].bytes, token->field[1].length);
  if (!xml) return 1;
  const char* data = reinterpret_cast<const char*>(token->field[1].bytes);
  const int32_t dataLength = token->field[1].length;
  const ArenaHandle node = Doc_AppendPi(session->tree, st->current, target, targetLength, data, dataLength,
                                        Html_SourceOffset(session, token->record.start));
  if (!node) return 0;
  // The node is marked and reported before its style sheet is requested, because the sheet is
  // registered with this node as its owner.
  Html_SetBuildMark(session, node, 0);
  if (!Html_CallHook(session, HTML_HOOK_PI_ADDED, node)) return 0;
  if (Str_EqualCStr(target, targetLength, "xml-stylesheet"))
    return Html_HandleXmlStylesheet(session, node, data, dataLength);
  return 1;
}

// Empties the tree and the builder's state and sends the reader back to its start so that the same
// source is parsed again. Returns 0, or -6 when the new tree, its root or the rewind fails.
int32_t Html_RestartDocument(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  DocumentRecord* document = session->document;
  FrameRecord* frame = Html_Frame(session);
  // Where the reader's own text begins within the whole source. With a source base of 5000 and a
  // reader position of 1200 this is 3800, the base that holds once the reader is back at 0. It has
  // to be taken before the tree is reset.
  const int32_t kept = tree->sourceBase - session->reader.position;
  st->flags &= ~HTML_RESTART_PENDING;
  Html_StopLookAhead(session);
  if (document) {
    Doc_DropWriteLevels(document);
    Sub_ResetFrameSheets(frame);
    Doc_HookEnd(document);
  }
  Html_FreeScopes(session);
  Doc_ResetDocTree(tree);
  if (!tree->root) return -6;
  // Only these four flags outlive the restart. The tried flag prevents a second restart, and the
  // base flag stops the same base element from being taken twice.
  st->flags &= HTML_CHARSET_TRIED | HTML_BASE_TAKEN | HTML_XML_SYNTAX | HTML_NAMESPACES;
  st->textRun = HTML_TEXT_RUN_NONE;
  // Comes after the flag mask, which would otherwise wipe the quirks flag set here. HTML starts
  // again in quirks mode until a doctype says otherwise.
  Html_ApplyDoctypeMode(session, (st->flags & HTML_XML_SYNTAX) ? HTML_MODE_STANDARDS : HTML_MODE_QUIRKS);
  Html_SetScannerModel(session, 0);
  st->openTables = st->openPre = 0;
  st->form = 0;
  st->rawTextElement = -1;
  // The entry belongs to the parse being dropped, so it must not be left for Html_RunScriptElement
  // to pick up.
  st->script = nullptr;
  if (!Html_CreateDocumentRoot(session)) return -6;
  if (frame) Frm_ResetForReparse(frame);
  tree->sourceBase = kept;
  if (!Req_ReaderRewind(&session->reader, 0)) return -6;
  return 0;
}

// ---- Base, link and style ----

int32_t Html_HandleBase(DocParseSession* session, ArenaHandle element) {
  HtmlBuilderState* st = St(session);
  DocumentRecord* document = session->document;
  const AttrText href = ReadAttr(session, element, ATTR_HREF);
  // The first base element with an href decides, even when its URL does not resolve, since the
  // flag is set either way. Later ones can still change the target.
  if (href.present && !(st->flags & HTML_BASE_TAKEN)) {
    Atom url = nullptr;
    // Resolved before the old base is released, because ResolveUrl uses that base to complete a
    // relative href.
    if (!ResolveUrl(session, href, &url)) return 0;
    if (url && document) {
      Atom_Release(document->baseUrl);
      // The document takes over the reference; without a document it is released below.
      document->baseUrl = url;
    } else if (url) {
      Atom_Release(url);
    }
    st->flags |= HTML_BASE_TAKEN;
  }
  const AttrText target = ReadAttr(session, element, ATTR_TARGET);
  if (target.present && document) {
    Atom name = Atom_Intern(target.bytes, target.length, 0);
    if (!name) return 0;
    // Unlike the href, the target is replaced by each base element that has one, so the last one
    // holds.
    Atom_Release(st->baseTarget);
    st->baseTarget = name;
    if (document->set) Doc_FrameSetBaseTarget(document->set->frame, name);
  }
  return 1;
}

// Serves two kinds of link: style sheets, and alternate HTML documents for a frame with a
// particular medium. Both share the cleanup at the end, and 0 is returned only when memory runs
// out.
int32_t Html_HandleLink(DocParseSession* session, ArenaHandle element) {
  const AttrText href = ReadAttr(session, element, ATTR_HREF);
  if (!href.present) return 1;
  const AttrText rel = ReadAttr(session, element, ATTR_REL);
  const bool stylesheet = HasToken(rel, "stylesheet");
  const bool alternate = HasToken(rel, "alternate");
  const AttrText charsetText = ReadAttr(session, element, ATTR_CHARSET);
  int32_t charset = session->tree->treeOutputCharset;
  if (charsetText.present) {
    const CharsetInfo* row = Cs_FindByName(charsetText.bytes, charsetText.length);
    // UTF-16 is matched by name ahead of the table's answer. An unknown name gives -1, while a
    // link without the attribute keeps the tree's charset.
    charset = Str_EqualCStrNoCase(charsetText.bytes, charsetText.length, "UTF-16") ? CHARSET_UTF16
              : row                                                               ? Cs_RowId(row)
                                                                                  : -1;
  }
  SheetFacts facts;
  if (!ReadSheetFacts(session, element, &facts)) return 0;
  Atom url = nullptr;
  int32_t ok = ResolveUrl(session, href, &url);
  FrameRecord* frame = Html_Frame(session);
  if (ok && url && stylesheet && facts.styleType) {
    const uint32_t flags = SHEET_LINKED | (alternate ? SHEET_ALTERNATE : 0) | AfterBody(session);
    if (Sub_AddResource(frame, element, url, facts.media, facts.title, flags, charset) == -6) ok = 0;
    // A fragment's sheet is also appended to the frame's list, and only after it was added without
    // running out of memory.
    if (ok && (St(session)->flags & HTML_FRAGMENT_MODE)) Sub_AppendToList(frame);
  } else if (ok && url && alternate && !stylesheet && facts.typeCode >= 0 && !facts.styleType && Mimes(session) &&
             Mime_GetFlags(Mimes(session), facts.typeCode, MIME_FLAG_HTML)) {
    const HtmlFrameFacts frameFacts = Html_FrameFacts(session);
    DocumentRecord* document = session->document;
    // The frame must have a medium of its own, as mask 1 stands for none, and the link must name
    // it. The URL comparison stops a document from navigating to itself; it leaves the fragment
    // out, so a link differing only there does not count as another document.
    if (frameFacts.mediaMask != 1 && (frameFacts.mediaMask & facts.media) && document &&
        !Url_SameUrl(session->handler ? session->handler->urlContext : nullptr, url, document->url,
                     URLCMP_SCHEME | URLCMP_USERINFO | URLCMP_HOST | URLCMP_PORT | URLCMP_PATH | URLCMP_QUERY)) {
      const int32_t group = Cs_GroupOf(session->tree->treeOutputCharset);
      // The charset handed to the navigation is the tree's own, except that one from group 16 is
      // replaced by UTF-8.
      const int32_t navigateCharset = group == 16 ? CHARSET_UTF8 : session->tree->treeOutputCharset;
      Frm_NavigateToAlternate(frame, url, document->url, navigateCharset);
    }
  }
  if (url) Atom_Release(url);
  if (facts.title) Atom_Release(facts.title);
  return ok;
}

int32_t Html_HandleStyle(DocParseSession* session, ArenaHandle element) {
  SheetFacts facts;
  if (!ReadSheetFacts(session, element, &facts)) return 0;
  int32_t ok = 1;
  if (facts.styleType) {
    FrameRecord* frame = Html_Frame(session);
    // Passes no linked or alternate bit: an inline sheet carries only the mark for coming after
    // the body opened.
    if (Sub_AddInlineSheet(frame, element, facts.media, facts.title, AfterBody(session)) == -6) ok = 0;
    if (ok && (St(session)->flags & HTML_FRAGMENT_MODE)) Sub_AppendToList(frame);
  }
  if (facts.title) Atom_Release(facts.title);
  return ok;
}

// ---- Scripts ----

int32_t Html_CheckScripts(DocParseSession* session) {
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  if (facts.scriptsRefused) return 0;
  // Waiting applies only to the outermost parse. While script-written text is being parsed the
  // answer is 0, whatever requests are pending.
  if (session->writeNesting == 0 && Html_ScriptsMayWait(Html_Frame(session))) return -2;
  return 0;
}

int32_t Html_CurrentLine(DocParseSession* session, const void* position) {
  HtmlBuilderState* st = St(session);
  // Text written by a script has no lines of its own in the source, so the line reached so far is
  // given for all of it.
  if (session->writeNesting > 0) return 1 + st->lineBase;
  const uint8_t* start = reinterpret_cast<const uint8_t*>(session->chunkBase);
  const uint8_t* end = static_cast<const uint8_t*>(position);
  int32_t lines = 0;
  for (const uint8_t* p = start; p && p < end; p++) {
    if (*p == '\n') {
      if (!(p > start && p[-1] == '\r')) lines++;
    } else if (*p == '\r') {
      lines++;
    }
  }
  return st->lineBase + lines + 1;
}

// Runs when a script element starts and leaves its entry in st->script for Html_RunScriptElement.
// The entry is added even for a script that will not run; what follows decides whether it gets a
// mode.
int32_t Html_RegisterScript(DocParseSession* session, ArenaHandle element) {
  HtmlBuilderState* st = St(session);
  FrameRecord* frame = Html_Frame(session);
  DocScriptList* store = frame ? Frm_ScriptStore(frame) : nullptr;
  // Cleared first so that an early return cannot leave the entry of a previous script behind.
  st->script = nullptr;
  if (!store) return 1;
  DocScriptEntry* entry = Js_AddDocScriptList(store, element);
  if (!entry) return 0;
  st->script = entry;
  DocumentRecord* document = session->document;
  if ((st->flags & HTML_FRAGMENT_MODE) || (document && document->writeDepth >= SCRIPT_DEPTH_LIMIT) ||
      !Doc_IsScriptTypeSupported(session->tree, element) || (Html_FrameFacts(session).storeState & STORE_NO_SCRIPTS))
    return 1;
  const AttrText src = ReadAttr(session, element, ATTR_SRC);
  // An empty src does not count, and the script is then treated as inline. With a src that is not
  // empty the element's own text is never used, even when the URL does not resolve or the load
  // fails; the entry then just stays without a mode.
  if (src.present && src.length > 0) {
    Atom url = nullptr;
    if (!ResolveUrl(session, src, &url)) return 0;
    if (url) {
      intptr_t resource = 0;
      if (Sub_LoadScript(frame, url, &resource) == 0) Js_SetScriptEntryMode(store, entry, 2, resource);
      Atom_Release(url);
    }
    return 1;
  }
  // Records the line at the scanner's read position, so that Html_CompileScript can number an
  // inline script's lines as they stand in the page.
  Js_SetScriptEntryLine(store, entry, Html_CurrentLine(session, St(session)->input.window.data
                                                                    ? St(session)->input.window.data +
                                                                          St(session)->input.window.read
                                                                    : nullptr));
  Js_SetScriptEntryMode(store, entry, 1, 0);
  return 1;
}

// Takes the entry out of the state before anything else, so one script element is acted on at most
// once. A deferred script is only marked; any other opens a write level on the document.
int32_t Html_RunScriptElement(DocParseSession* session, ArenaHandle element) {
  HtmlBuilderState* st = St(session);
  DocScriptEntry* entry = st->script;
  st->script = nullptr;
  if (!entry || !session->document) return 1;
  if (ReadAttr(session, element, ATTR_DEFER).present) {
    FrameRecord* frame = Html_Frame(session);
    Js_MarkScriptEntryDeferred(frame ? Frm_ScriptStore(frame) : nullptr, entry);
    return 1;
  }
  return Doc_PushWriteLevel(session->document, entry) == -6 ? 0 : 1;
}

// Returns how much of the script to compile, leaving out a last line that only closes an HTML
// comment. In "x();\n-->" the search back from the arrow meets the line break at index 4 and gives
// 5. The text itself is not changed.
int32_t Html_TrimCommentEnd(const char* text, int32_t length) {
  int32_t end = length;
  while (end > 0 && White(static_cast<uint8_t>(text[end - 1]))) end--;
  if (end < 3 || std::memcmp(text + end - 3, "-->", 3) != 0) return length;
  for (int32_t i = end - 4; i >= 0; i--) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return i + 1;
    // The arrow already stands behind a // comment on its line, so the script can hold it and the
    // full length is kept.
    if (c == '/' && i > 0 && text[i - 1] == '/') return length;
    // The comment opens and closes on the same line, so that line is left whole as well.
    if (c == '-' && i >= 3 && std::memcmp(text + i - 3, "<!--", 4) == 0) return length;
  }
  return length > 0 && (text[0] == '\n' || text[0] == '\r') ? 1 : 0;
}

namespace {

constexpr int32_t MIME_TEXT_JAVASCRIPT = 22;
constexpr uint32_t SCRIPT_DRIVER_STRICT = PARSE_SKIP_DOC_CHARSET | PARSE_SKIP_DETECTION | PARSE_DEFAULT_UTF8;
constexpr uint32_t SCRIPT_DRIVER_HEADER_CHARSET = PARSE_IGNORE_DECLARED_CHARSET;
constexpr int32_t SCRIPT_DRIVER_WHOLE_BODY_STATES[] = {10, 12, 15};
// Upper limit on the runs of the charset driver, so a driver that never reaches an answer cannot
// hold the loop; running out counts as no charset.
constexpr int32_t SCRIPT_DRIVER_PASSES = 64;

// A charset a script names: its id, "UTF-16" as 36, -1 for a name the table does not know.
int32_t ScriptCharset(const char* name, int32_t length) {
  if (Str_EqualCStrNoCase(name, length, "UTF-16")) return CHARSET_UTF16;
  const CharsetInfo* row = Cs_FindByName(name, length);
  return row ? Cs_RowId(row) : -1;
}

// Goes through the type's registered name, so an unknown code or a missing registry gives false.
bool IsScriptMime(DocParseSession* session, int32_t code) {
  const char* name = Mimes(session) && code >= 0 ? Mime_GetName(Mimes(session), code) : nullptr;
  return name && Attr_CheckScriptType(name, static_cast<int32_t>(std::strlen(name)), 1, nullptr, nullptr) >= 0;
}

// How an external script's text is to be read: strictness and the charset its element and its
// response name.
struct ExternalScriptFacts {
  bool strict = false;
  int32_t chosen = -1;          // the charset of the highest source that names one (-1: undecided)
  bool attrUnknown = false;     // the attributes' charset is one the table does not know
  bool headerKnown = false;     // the response header names a known charset
  bool headerUnknown = false;   // the response header names an unknown one
};

// The element's type and charset attributes, then the response's Content-Type: 0, or -8 for an
// ECMAScript type with a parameter other than charset; -6.
int32_t ReadExternalScriptFacts(DocParseSession* session, ArenaHandle element, intptr_t resource,
                                ExternalScriptFacts* facts) {
  // Sources are read from weakest to strongest, each overwriting the one before: the charset
  // parameter of type, the charset attribute, then the response header. With charset="utf-8" on
  // the element and a known other charset in the header, the header's is chosen.
  const AttrText type = ReadAttr(session, element, ATTR_TYPE);
  bool attrNamed = false;
  if (type.present) {
    const char* name = nullptr;
    int32_t length = 0;
    const int32_t kind = Attr_CheckScriptType(type.bytes, type.length, 1, &name, &length);
    if (kind == -1) return -8;
    facts->strict = kind == 0;
    if (name) {
      facts->chosen = ScriptCharset(name, length);
      attrNamed = true;
    }
  }
  const AttrText charset = ReadAttr(session, element, ATTR_CHARSET);
  if (charset.present) {
    facts->chosen = ScriptCharset(charset.bytes, charset.length);
    attrNamed = true;
  }
  // Judged after both attributes, so an unknown name in charset counts even when the type
  // parameter had named a known one.
  facts->attrUnknown = attrNamed && facts->chosen == -1;
  MemHandle header = nullptr;
  int32_t headerLength = 0;
  const int32_t found = Sub_GetResourceContentType(Html_Frame(session), resource, &header, &headerLength);
  if (found == -6) return -6;
  if (found != 1 || !header) return 0;
  const char* text = static_cast<const char*>(Mem_Lock(header));
  const char* name = nullptr;
  int32_t length = 0;
  const int32_t kind = Attr_CheckScriptType(text, headerLength, 1, &name, &length);
  int32_t status = 0;
  if (kind == -1) {
    status = -8;
  } else if (kind >= 0) {
    // A script type in the header also replaces the strictness found from the element; a type that
    // is no script type leaves both facts as they were.
    facts->strict = kind == 0;
    if (name) {
      const int32_t id = ScriptCharset(name, length);
      facts->headerKnown = id != -1;
      facts->headerUnknown = id == -1;
      // An unknown header charset is only noted and does not erase the element's choice.
      // ExternalScriptText then refuses a strict script and goes on with one that is not.
      if (id != -1) facts->chosen = id;
    }
  }
  Mem_Unlock(header);
  Mem_FreeHandle(header);
  return status;
}

// The charset a driver decides for the resource from what was named (-1: none). The charset chosen
// from the element and the response is given to the driver as the document's own (flag 0x40: no
// document charset is looked for in the script); without one, a script that is not strict falls back
// to the page's charset in the same word. The document charset and detection states read the whole
// body, with no time limit.
int32_t DecideScriptCharset(DocParseSession* session, intptr_t resource, const ExternalScriptFacts& facts) {
  const ParseDriverSettings* settings = session->handler ? session->handler->parseEnvironment : nullptr;
  LoadHandle* load = Sub_GetResourceLoad(Html_Frame(session), resource);
  // Without driver settings or a load, the same order is applied directly: the chosen charset,
  // then nothing for a strict script, or the page's charset for any other.
  if (!settings || !load) return facts.chosen != -1 ? facts.chosen : (facts.strict ? -1 : session->charset.id);
  ParseDriver driver;
  Ldr_ParseDriverStart(&driver, settings, load, nullptr);
  for (int32_t state : SCRIPT_DRIVER_WHOLE_BODY_STATES) Ldr_ParseDriverSetOption(&driver, state, -1);
  driver.documentCharset = facts.chosen != -1 ? facts.chosen : (facts.strict ? -1 : session->charset.id);
  if (facts.chosen != -1) driver.flags |= PARSE_SKIP_DOC_CHARSET;
  if (facts.strict) driver.flags |= SCRIPT_DRIVER_STRICT;
  if (facts.headerKnown) driver.flags |= SCRIPT_DRIVER_HEADER_CHARSET;
  Ldr_ParseDriverSetType(&driver);
  int32_t answer = 0;
  // Repeats while the driver answers 0. Only an answer of 1 yields a charset; any other, or 64
  // runs without one, gives -1 and leaves the choice to the caller.
  for (int32_t pass = 0; answer == 0 && pass < SCRIPT_DRIVER_PASSES; pass++) answer = Ldr_ParseDriverRun(&driver);
  CsSelect decided;
  Cs_SelectInit(nullptr, &decided);
  if (answer == 1) Ldr_ParseDriverGetCharset(&driver, &decided);
  // The result is already copied into decided, so the driver can be reset before the return on
  // every path that started it.
  Ldr_ParseDriverReset(&driver);
  return answer == 1 ? decided.id : -1;
}

// An external script's text and its charset: 0, -3 while the resource is not ready or its body
// still arriving (the element waits for its whole script), -8, -6.
int32_t ExternalScriptText(DocParseSession* session, ArenaHandle element, intptr_t resource, MemHandle* text,
                           int32_t* length, int32_t* charset) {
  FrameRecord* frame = Html_Frame(session);
  if (!resource) return -8;
  int32_t mime = -2, changed = 0;
  // Both waiting tests come before anything is read or changed, so a later call after -3 starts
  // from the same state.
  if (!Sub_ResourceReady(frame, resource, &mime, &changed)) return -3;
  if (!Sub_IsResourceComplete(frame, resource)) return -3;
  // A response with another type is relabelled as JavaScript, so a wrong type alone does not keep
  // the script from being read.
  if (!IsScriptMime(session, mime)) Sub_SetResourceMime(frame, resource, MIME_TEXT_JAVASCRIPT);
  ExternalScriptFacts facts;
  const int32_t read = ReadExternalScriptFacts(session, element, resource, &facts);
  if (read != 0) return read;
  // A strict script is refused over an unknown charset name, but a known one in the header makes
  // up for an unknown one on the element. An unknown name in the header is refused whatever the
  // element says.
  if (facts.strict && ((facts.attrUnknown && !facts.headerKnown) || facts.headerUnknown)) return -8;
  int32_t decided = DecideScriptCharset(session, resource, facts);
  if (decided == -1) {
    if (facts.strict) return -8;
    // Only scripts that are not strict get here; they are read in the page's charset, or the
    // tree's when the session has none.
    decided = session->charset.id != -1 ? session->charset.id : session->tree->treeOutputCharset;
  }
  if (Sub_GetResourceText(frame, resource, decided, text, length) != 0 || !*text) return -6;
  *charset = decided;
  return 0;
}

}  // namespace

// Turns a script entry into compiled code. Returns 0 with both outputs set, or a negative status
// with both null. The -3 of a script still loading is passed on, so the caller can try again,
// whereas each compile failure becomes -8.
int32_t Html_CompileScript(DocParseSession* session, void* entry, void** context, void** compiled) {
  *context = nullptr;
  *compiled = nullptr;
  FrameRecord* frame = Html_Frame(session);
  DocScriptListInfo info{};
  if (!frame || !Js_GetScriptEntryInfo(Frm_ScriptStore(frame), static_cast<DocScriptEntry*>(entry), &info)) return -8;
  // Entries that Html_RegisterScript left without a mode are stopped here, along with released
  // ones.
  if ((info.flags & JS_SCRIPT_RELEASED) || !(info.flags & (JS_SCRIPT_INLINE | JS_SCRIPT_EXTERNAL))) return -8;
  MemHandle text = nullptr;
  int32_t length = 0, charset = -1, firstLine = 1;
  int32_t status;
  if (info.flags & JS_SCRIPT_EXTERNAL) {
    status = ExternalScriptText(session, info.element, info.value, &text, &length, &charset);
  } else {
    status = Doc_GetChildText(session->tree, info.element, &text, &length, 0);
    charset = session->tree->treeOutputCharset;
    firstLine = info.line;
  }
  if (status != 0) return status;
  DocScriptHost* host = Frm_ScriptHost(frame);
  JsContext* made = nullptr;
  JsCompiledScript* script = nullptr;
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  status = host ? Js_CompileScriptText(host, bytes, Html_TrimCommentEnd(bytes, length), charset, firstLine, &made,
                                       &script)
                : -8;
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  if (status != 0) return -8;
  *context = made;
  *compiled = script;
  return 0;
}

// ---- Title ----

int32_t Html_SetDocumentTitle(DocParseSession* session, ArenaHandle element) {
  // A frame that keeps its caption needs no text from the title, which still counts as success.
  if (Html_FrameFacts(session).fixedCaption) return 1;
  DocTree* tree = session->tree;
  Doc_MergeTextChildren(tree, element);
  MemHandle text = nullptr;
  int32_t length = 0;
  const int32_t status = Doc_GetChildText(tree, element, &text, &length, DOC_TEXT_TRIM | DOC_TEXT_COLLAPSE);
  if (status == -6) return 0;
  // Any failure other than lack of memory gives the frame an empty caption instead of leaving the
  // former one.
  Frm_SetCaption(Html_Frame(session), status == 0 ? text : nullptr, status == 0 ? length : 0, tree->treeOutputCharset);
  if (text) Mem_FreeHandle(text);
  return 1;
}

// Handles a title that was never closed: its content is thrown away, the element is closed, and
// the source is parsed again from the recorded offset. Returns 0, or -6 when memory runs out.
int32_t Html_RecoverOpenTitle(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  const int32_t offset = st->pendingTitleOffset;
  // Cleared at once so that the second parse does not recover the same title again.
  st->pendingTitleOffset = -1;
  if (Html_NodeType(session, st->current) == Html_Types().title) {
    const ArenaHandle title = st->current;
    ArenaHandle child = Tree_GetNode(tree, title)->firstChild;
    while (child) {
      // Read before the child is unlinked and removed, as its links cannot be relied on
      // afterwards.
      const ArenaHandle next = Tree_GetNode(tree, child)->nextSibling;
      Tree_Unlink(tree, child);
      Doc_RemoveNode(tree, child);
      child = next;
    }
    // With the children gone this sets an empty caption, replacing anything taken from the
    // abandoned text.
    if (!Html_SetDocumentTitle(session, title)) return -6;
    Html_PopElements(session, 1);
  }
  // The offset counts the tree's whole source; the reader's own text starts where the tree's
  // source stood when it began (a later part of a multipart response starts past the parts before).
  const int32_t readerStart = tree->sourceBase - session->reader.position;
  tree->sourceBase = offset;
  if (!Req_ReaderRewind(&session->reader, offset - readerStart)) return -6;
  return 0;
}

// ---- Documents shown whole ----

namespace {

// Appends name="value" with the value's quotes and ampersands written as references.
int32_t PutAttr(char* out, int32_t at, int32_t room, const char* name, const char* value, int32_t length) {
  auto put = [&](const char* bytes, int32_t n) {
    if (at + n > room) return false;
    std::memcpy(out + at, bytes, static_cast<size_t>(n));
    at += n;
    return true;
  };
  bool ok = put(" ", 1) && put(name, static_cast<int32_t>(std::strlen(name))) && put("=\"", 2);
  for (int32_t i = 0; ok && i < length; i++) {
    if (value[i] == '"') ok = put("&quot;", 6);
    else if (value[i] == '&') ok = put("&amp;", 5);
    else ok = put(value + i, 1);
  }
  return ok && put("\"", 1) ? at : -1;
}

}  // namespace

// Builds a page around a single element that shows the resource: an img when isImage is set, else
// an object filling the window. It uses the same open, pop and close steps as parsed markup, with
// source offset -1 because no source text stands behind them.
int32_t Html_BuildViewerMarkup(DocParseSession* session, int32_t contentType, int32_t isImage) {
  const HtmlKnownTypes& t = Html_Types();
  static const char kBodyAttrs[] = "scroll=no marginwidth=0 marginheight=0";
  if (isImage) {
    if (!Html_EnsureBody(session, nullptr, 0, -1)) return 0;
  } else if (!Html_EnsureBody(session, kBodyAttrs, static_cast<int32_t>(sizeof kBodyAttrs - 1), -1)) {
    return 0;
  }
  Atom url = session->document ? session->document->url : nullptr;
  const int32_t urlLength = url ? Atom_Length(url) : 0;
  // Each URL byte can grow to the six of &quot;. The fixed parts of the object's four attributes
  // take 43 bytes, so 213 of the 256 remain for the type name; a longer one makes PutAttr fail.
  const int32_t room = urlLength * 6 + 256;
  MemHandle block = Mem_NewHandle(room);
  if (!block) return 0;
  char* text = static_cast<char*>(Mem_Lock(block));
  // The URL stays locked for as long as urlText is used, and is unlocked before the tree is
  // touched.
  if (url) Mem_Lock(url);
  const char* urlText = url ? Atom_Text(url) : "";
  int32_t n = 0;
  const ElementTypeRecord* type;
  if (isImage) {
    type = t.img;
    n = PutAttr(text, n, room, "src", urlText, urlLength);
  } else {
    type = t.object;
    const char* mime = Mimes(session) ? Mime_GetName(Mimes(session), contentType) : nullptr;
    n = PutAttr(text, n, room, "width", "100%", 4);
    if (n >= 0) n = PutAttr(text, n, room, "height", "100%", 4);
    if (n >= 0) n = PutAttr(text, n, room, "type", mime ? mime : "", mime ? static_cast<int32_t>(std::strlen(mime)) : 0);
    if (n >= 0) n = PutAttr(text, n, room, "data", urlText, urlLength);
  }
  if (url) Mem_Unlock(url);
  // The element is opened while the block is still locked, as the attribute text is read straight
  // from it. Failures up to this point are carried in n, so the block is freed on every path.
  int32_t ok = n >= 0 && Html_OpenElement(session, type, text, n, -1);
  Mem_Unlock(block);
  Mem_FreeHandle(block);
  if (ok) Html_PopElements(session, 1);
  if (ok && !Html_CloseDocument(session)) ok = 0;
  return ok;
}

// Starts a document with no markup to parse: the whole tree is built before this returns. Each
// failure, including that of the state's own set-up, aborts the document and gives 0.
int32_t Html_StartViewerDocument(DocParseSession* session, DocKindHandler* handler, LoadHandle*, DocumentRecord*,
                                 DocTree*, int32_t) {
  if (!Html_InitSessionState(session, handler)) {
    Html_AbortDocument(session);
    return 0;
  }
  CsSelect selection = session->charset;
  Cs_SelectSet(&selection, 0);
  Html_SessionSetWords(session, &selection);
  // Set before the markup is built, since opening the body below already runs the builder's
  // ordinary steps.
  St(session)->flags |= HTML_KIND_REPORTED;
  // The root has to exist before the body can be placed under it, and the short-circuit keeps the
  // markup from being built when the root fails.
  if (!Html_CreateDocumentRoot(session) ||
      !Html_BuildViewerMarkup(session, session->contentType,
                              Sub_HasImageDecoder(Html_Frame(session), session->contentType))) {
    Html_AbortDocument(session);
    return 0;
  }
  return 1;
}
