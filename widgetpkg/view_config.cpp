/*
 * Turns a widget's XML configuration into a ViewConfig, and frees, copies and looks up such
 * records. Wgt_ParseViewConfig runs the SAX parser, whose callbacks share one ViewConfigReader:
 * StartElement moves its state down the tree and reads attributes, CharData stores text according
 * to the state, and EndElement moves the state back up. Elements with no place in the current
 * state are skipped with all their content. Wgt_InitConfigParser must run before the first parse,
 * and the target record must be clear, since parsing adds to what it finds.
 */
#include "widgetpkg/view_config.h"

#include <cstring>

#include "foundation/text/str_handle.h"

namespace {

// These values index kNames, so both lists must keep the same order; Wgt_FindViewElement returns
// the index as the id.
enum : int32_t {
  V_ACCESS, V_AUTHOR, V_DESCRIPTION, V_ICON, V_LICENSE, V_NAME, V_WIDGET, V_TITLE, V_DISPLAY, V_NETACCESS,
  V_ACCESS_CONTROL, V_ACCESS_CONTROL_LOWER, V_XWIDGET, V_WIDTH, V_HEIGHT, V_WIDGETNAME, V_ID, V_COUNT,
};
const char* const kNames[V_COUNT] = {
    "access",  "author",    "description",   "icon",          "license", "name",  "widget",     "title", "display",
    "netaccess", "accessControl", "accesscontrol", "xwidget", "width", "height", "widgetname", "id",
};

// Bits for elements of which only the first counts. EndElement sets a bit when the element closes,
// and a later element with that bit set is skipped. Authors, licenses, width, height and id have
// no bit: the first two add to lists, and a later width or height replaces the earlier one.
enum : uint32_t { SEEN_NAME = 1, SEEN_DESCRIPTION = 2, SEEN_ICON = 4, SEEN_ACCESS = 8, SEEN_XWIDGET = 16,
                  SEEN_WIDGET = 32 };

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

ViewConfigReader* Of(SaxBinding* binding) { return static_cast<ViewConfigReader*>(binding->user); }

// Records why parsing stopped and returns the code that stops the parser. The first reason is
// kept, and Wgt_ParseViewConfig reads it from there, because SAX_FATAL alone does not tell an
// invalid document from an unreadable one.
int32_t Fail(ViewConfigReader* r, int32_t answer) {
  if (r->failure == 0) r->failure = answer;
  return answer == WCFG_H_NO_MEMORY ? SAX_NO_MEMORY : SAX_FATAL;
}

// Starts skipping the element just opened. If it sits at depth 3, the marker is 3; a child's end
// tag is seen at depth 4 and changes nothing, and the end tag at depth 3 brings the saved state
// back. StartElement must have counted the element already.
int32_t Skip(ViewConfigReader* r) {
  r->savedState = r->state;
  r->skipMarker = r->depth;
  r->state = VCFG_S_SKIPPING;
  return SAX_OK;
}

// An element without a namespace counts as the widget's own, so configurations that declare none
// are still read.
bool IsForeign(SaxText uri) {
  const int32_t n = static_cast<int32_t>(std::strlen(kWidgetNamespace));
  return uri.length > 0 && !(uri.length == n && std::memcmp(uri.bytes, kWidgetNamespace, n) == 0);
}

int32_t AddDisplay(SaxAttrList* a, ViewConfig* c) {
  MemHandle type = nullptr;
  int32_t r = Wcfg_GetTextAttr(a, "type", 1, &type);
  if (r != 0) return r;
  for (int32_t i = 0; i < c->displayCount; i++) {
    // The type is the key of the list: a repeated type keeps the first entry, drops the new text
    // and ignores the new sizes.
    if (Str_HandleEquals(c->displays[i].type, type)) {
      Mem_FreeHandle(type);
      return 0;
    }
  }
  WcfgDisplay* d = Wcfg_GrowList(c->displays, c->displayCount);
  if (!d) {
    Mem_FreeHandle(type);
    return WCFG_H_NO_MEMORY;
  }
  // Handed to the record before the sizes are read, so that if one of them fails,
  // Wgt_FreeViewConfig still releases the text.
  d->type = type;
  if ((r = Wcfg_GetIntAttr(a, "width", 1, &d->width)) != 0) return r;
  if ((r = Wcfg_GetIntAttr(a, "height", 1, &d->height)) != 0) return r;
  if ((r = Wcfg_GetIntAttr(a, "maximizedwidth", 0, &d->maxWidth)) != 0) return r;
  return Wcfg_GetIntAttr(a, "maximizedheight", 0, &d->maxHeight);
}

// Handles a child of the widget element. Each case reads attributes into the record and names the
// next state; a case that leaves next at -1, such as a repeated name or an element that belongs
// elsewhere, has the element skipped.
int32_t StartInWidget(ViewConfigReader* r, int32_t id, SaxAttrList* a) {
  ViewConfig* c = r->target;
  int32_t answer = 0, next = -1;
  switch (id) {
    case V_ACCESS:
      if (r->seen & SEEN_ACCESS) break;
      {
        int32_t network = 0, plugins = 0;
        answer = Wcfg_GetBoolAttr(a, "network", 0, &network);
        if (answer == 0) answer = Wcfg_GetBoolAttr(a, "plugins", 0, &plugins);
        // Bit 0 is network and bit 1 is plugins, so network alone gives 1 and both give 3. The
        // network rules in url_permissions.cpp test bit 0.
        c->accessFlags = (network ? 1 : 0) | (plugins ? 2 : 0);
      }
      next = VCFG_S_ACCESS;
      break;
    case V_AUTHOR: {
      // The entry is added at the start tag, and CharData later puts the author's text into the
      // last entry of the list.
      WcfgAuthor* e = Wcfg_GrowList(c->authors, c->authorCount);
      if (!e) return Fail(r, WCFG_H_NO_MEMORY);
      answer = Wcfg_GetTextAttr(a, "url", 0, &e->url);
      if (answer == 0) answer = Wcfg_GetTextAttr(a, "email", 0, &e->email);
      next = VCFG_S_AUTHOR;
      break;
    }
    case V_DESCRIPTION:
      if (!(r->seen & SEEN_DESCRIPTION)) next = VCFG_S_DESCRIPTION;
      break;
    case V_ICON:
      if (r->seen & SEEN_ICON) break;
      // The src attribute wins over the element's text, because SetFirst leaves a field that is
      // already filled alone.
      answer = Wcfg_GetTextAttr(a, "src", 0, &c->icon);
      next = VCFG_S_ICON;
      break;
    case V_LICENSE: {
      WcfgLicense* e = Wcfg_GrowList(c->licenses, c->licenseCount);
      if (!e) return Fail(r, WCFG_H_NO_MEMORY);
      answer = Wcfg_GetTextAttr(a, "href", 0, &e->href);
      next = VCFG_S_LICENSE;
      break;
    }
    // The three spellings share one state and one seen bit, so whichever closes first supplies the
    // name.
    case V_NAME: case V_TITLE: case V_WIDGETNAME:
      if (!(r->seen & SEEN_NAME)) next = VCFG_S_NAME;
      break;
    case V_XWIDGET:
      if (r->seen & SEEN_XWIDGET) break;
      answer = Wcfg_GetIntAttr(a, "maximizedwidth", 0, &c->maxWidth);
      if (answer == 0) answer = Wcfg_GetIntAttr(a, "maximizedheight", 0, &c->maxHeight);
      if (answer == 0) answer = Wcfg_GetTextAttr(a, "profile", 0, &c->profile);
      if (answer == 0) answer = Wcfg_GetTextAttr(a, "distributeurl", 0, &c->distributeUrl);
      next = VCFG_S_XWIDGET;
      break;
    case V_WIDTH: next = VCFG_S_WIDTH; break;
    case V_HEIGHT: next = VCFG_S_HEIGHT; break;
    case V_ID: next = VCFG_S_ID; break;
    default: break;
  }
  // The answer is tested before next, so a failed attribute stops the parse instead of being
  // passed over as a skipped element.
  if (answer != 0) return Fail(r, answer);
  if (next < 0) return Skip(r);
  r->state = next;
  return SAX_OK;
}

int32_t StartElement(SaxBinding* binding, SaxText uri, SaxText local, SaxText, SaxAttrList* a) {
  ViewConfigReader* r = Of(binding);
  ViewConfig* c = r->target;
  // Counted even while skipping, because EndElement lowers the depth for every end tag and Skip's
  // marker depends on the two staying paired.
  r->depth++;
  if (r->state == VCFG_S_SKIPPING) return SAX_OK;
  // Tested before the name lookup, so that an element of another namespace is not taken for ours
  // when it has the same local name.
  if (IsForeign(uri)) return Skip(r);
  const int32_t id = Wgt_FindViewElement(local.bytes, local.length);
  // An unknown name is tolerated inside the widget element, but fails the document when it stands
  // at the top.
  if (id < 0) return r->state == VCFG_S_DOCUMENT ? Fail(r, WCFG_H_INVALID) : Skip(r);
  int32_t answer = 0;
  switch (r->state) {
    case VCFG_S_DOCUMENT:
      if (id != V_WIDGET) return Fail(r, WCFG_H_INVALID);
      if (r->seen & SEEN_WIDGET) return Skip(r);
      answer = Wcfg_GetTextAttr(a, "id", 0, &c->id);
      if (answer == 0) answer = Wcfg_GetTextAttr(a, "version", 0, &c->version);
      if (answer == 0) answer = Wcfg_GetTextAttr(a, "start", 0, &c->start);
      if (answer == 0) answer = Wcfg_GetIntAttr(a, "width", 0, &c->width);
      if (answer == 0) answer = Wcfg_GetIntAttr(a, "height", 0, &c->height);
      if (answer != 0) return Fail(r, answer);
      r->state = VCFG_S_WIDGET;
      return SAX_OK;
    case VCFG_S_WIDGET:
      return StartInWidget(r, id, a);
    case VCFG_S_XWIDGET:
      if (id == V_DISPLAY) {
        if ((answer = AddDisplay(a, c)) != 0) return Fail(r, answer);
        r->state = VCFG_S_DISPLAY;
        return SAX_OK;
      }
      // Both spellings are listed because the name lookup is case-sensitive.
      if (id == V_ACCESS_CONTROL || id == V_ACCESS_CONTROL_LOWER) {
        r->state = VCFG_S_ACCESS_CONTROL;
        return SAX_OK;
      }
      return Skip(r);
    case VCFG_S_ACCESS_CONTROL:
      if (id == V_NETACCESS) {
        WcfgNetHost* e = Wcfg_GrowList(c->netHosts, c->netHostCount);
        if (!e) return Fail(r, WCFG_H_NO_MEMORY);
        answer = Wcfg_GetTextAttr(a, "host", 1, &e->host);
        if (answer == 0) answer = Wcfg_GetTextAttr(a, "port", 1, &e->port);
        if (answer != 0) return Fail(r, answer);
        r->state = VCFG_S_NETACCESS;
        return SAX_OK;
      }
      return Skip(r);
    case VCFG_S_ID:
      if (id == V_NAME) {
        r->state = VCFG_S_ID_NAME;
        return SAX_OK;
      }
      return Skip(r);
    default:
      // Covers states whose elements hold only text or attributes, such as name, icon or access:
      // any child is skipped and the parent's state returns afterwards.
      return Skip(r);
  }
}

// Undoes one step of StartElement: each state has one fixed parent, so no stack is needed. For
// netaccess the way back runs through access control and xwidget to widget.
int32_t EndElement(SaxBinding* binding, SaxText, SaxText local, SaxText) {
  ViewConfigReader* r = Of(binding);
  // Takes the depth before lowering it, which is the value Skip stored when this same element was
  // opened.
  const int32_t depth = r->depth--;
  if (r->state == VCFG_S_SKIPPING) {
    if (depth == r->skipMarker) r->state = r->savedState;
    return SAX_OK;
  }
  if (Wgt_FindViewElement(local.bytes, local.length) < 0) return Fail(r, WCFG_H_INVALID);
  switch (r->state) {
    case VCFG_S_WIDGET: r->state = VCFG_S_DOCUMENT; r->seen |= SEEN_WIDGET; break;
    case VCFG_S_NAME: r->state = VCFG_S_WIDGET; r->seen |= SEEN_NAME; break;
    case VCFG_S_DESCRIPTION: r->state = VCFG_S_WIDGET; r->seen |= SEEN_DESCRIPTION; break;
    case VCFG_S_ICON: r->state = VCFG_S_WIDGET; r->seen |= SEEN_ICON; break;
    case VCFG_S_ACCESS: r->state = VCFG_S_WIDGET; r->seen |= SEEN_ACCESS; break;
    case VCFG_S_XWIDGET: r->state = VCFG_S_WIDGET; r->seen |= SEEN_XWIDGET; break;
    case VCFG_S_AUTHOR: case VCFG_S_LICENSE: case VCFG_S_WIDTH: case VCFG_S_HEIGHT: case VCFG_S_ID:
      r->state = VCFG_S_WIDGET;
      break;
    case VCFG_S_ACCESS_CONTROL: case VCFG_S_DISPLAY: r->state = VCFG_S_XWIDGET; break;
    case VCFG_S_NETACCESS: r->state = VCFG_S_ACCESS_CONTROL; break;
    case VCFG_S_ID_NAME: r->state = VCFG_S_ID; break;
    default: return Fail(r, WCFG_H_INVALID);
  }
  return SAX_OK;
}

// Fills the field only once. A blank run leaves it empty, so white space before the real text does
// not use up the field, and later runs do not replace or extend it.
int32_t SetFirst(ViewConfigReader* r, MemHandle* field, const uint8_t* text, int32_t length) {
  if (*field || length == 0) return SAX_OK;
  *field = Str_NewHandle(reinterpret_cast<const char*>(text), length, 0);
  return *field ? SAX_OK : Fail(r, WCFG_H_NO_MEMORY);
}

// Trims white space at both ends and stores the rest according to the state. Text in container or
// skipped elements falls to the default case and is dropped.
int32_t CharData(SaxBinding* binding, const uint8_t* bytes, int32_t start, int32_t length) {
  ViewConfigReader* r = Of(binding);
  ViewConfig* c = r->target;
  const uint8_t* text = bytes + start;
  while (length > 0 && IsSpace(text[0])) text++, length--;
  while (length > 0 && IsSpace(text[length - 1])) length--;
  switch (r->state) {
    case VCFG_S_NAME: return SetFirst(r, &c->name, text, length);
    case VCFG_S_DESCRIPTION: return SetFirst(r, &c->description, text, length);
    case VCFG_S_ICON: return SetFirst(r, &c->icon, text, length);
    case VCFG_S_AUTHOR: return SetFirst(r, &c->authors[c->authorCount - 1].name, text, length);
    case VCFG_S_LICENSE: return SetFirst(r, &c->licenses[c->licenseCount - 1].text, text, length);
    case VCFG_S_WIDTH: c->width = Wcfg_ParseInt(reinterpret_cast<const char*>(text), length); return SAX_OK;
    case VCFG_S_HEIGHT: c->height = Wcfg_ParseInt(reinterpret_cast<const char*>(text), length); return SAX_OK;
    case VCFG_S_ID_NAME:
      // An id attribute on the widget element has been read by now, so it takes precedence over
      // the nested name.
      if (c->id || length == 0) return SAX_OK;
      if (SetFirst(r, &c->id, text, length) != SAX_OK) return SAX_NO_MEMORY;
      // An id taken from the nested name brings version "1.0" with it when none has been read. A
      // version already present stays.
      if (!c->version && !(c->version = Str_NewHandleFromCStr("1.0"))) return Fail(r, WCFG_H_NO_MEMORY);
      return SAX_OK;
    default: return SAX_OK;
  }
}

void Free(MemHandle& text) {
  if (text) Mem_FreeHandle(text);
  text = nullptr;
}

// A null source is a success with a null target; false means only that the duplication failed.
bool Dup(MemHandle source, MemHandle* target) {
  *target = source ? Str_DupHandle(source) : nullptr;
  return !source || *target;
}

// Allocates an empty list of the same length without copying entries. Zeroed entries matter: if a
// later text cannot be duplicated, the untouched rest holds null handles, which Wgt_FreeViewConfig
// passes over. An empty source succeeds with a null target.
template <typename T>
bool DupList(const T* source, int32_t count, T** target) {
  *target = nullptr;
  if (count <= 0 || !source) return true;
  *target = static_cast<T*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(T))));
  return *target != nullptr;
}

}  // namespace

// Matches case exactly. The length must agree before the bytes are compared, so "widget" gives
// V_WIDGET and is not confused with "widgetname".
int32_t Wgt_FindViewElement(const uint8_t* name, int32_t length) {
  for (int32_t i = 0; i < V_COUNT; i++)
    if (static_cast<int32_t>(std::strlen(kNames[i])) == length && std::memcmp(name, kNames[i], length) == 0)
      return i;
  return -1;
}

void Wgt_InitConfigParser(ViewConfigParser* parser) {
  std::memset(parser, 0, sizeof *parser);
  Xml_InitXmlScanner(&parser->scannerOps);
  Xml_InitParser(&parser->parserClass, &parser->scannerOps.base);
  Xml_ClearHandler(&parser->handler);
  parser->handler.startElement = StartElement;
  parser->handler.endElement = EndElement;
  parser->handler.characters = CharData;
}

// Parses one document into the record and turns the outcome into a WCFG_ code. The record is not
// cleared at the start, nor freed on failure: whatever was read before the error stays in it, for
// the caller to release with Wgt_FreeViewConfig.
int32_t Wgt_ParseViewConfig(ViewConfigParser* parser, const uint8_t* bytes, int32_t length, int32_t charset,
                            ViewConfig* config) {
  if (!parser || !config || (length > 0 && !bytes) || length < 0) return WCFG_FAILED;
  // The reader starts afresh on each call, so one initialised parser can serve several documents
  // in turn.
  std::memset(&parser->reader, 0, sizeof parser->reader);
  parser->reader.target = config;
  // Steps over a UTF-8 byte order mark, so a 103-byte text that has one is parsed as 100 bytes.
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes += 3, length -= 3;
  SaxParser* sax = static_cast<SaxParser*>(Mem_AllocZeroed(sizeof(SaxParser)));
  if (!sax) return WCFG_NO_MEMORY;
  if (!Xml_InitParserWithSource(sax, &parser->parserClass, &parser->reader)) {
    Mem_Free(sax);
    return WCFG_NO_MEMORY;
  }
  SaxBinding binding;
  Xml_BindHandler(&binding, &parser->handler, &parser->reader);
  sax->content = &binding;
  SaxInput input;
  Xml_OpenMemoryInput(&input, bytes, length, charset, 1);
  const int32_t code = Xml_Parse(sax, &input, -1);
  Xml_CloseInput(&input);
  Xml_DestroyParser(sax);
  Mem_Free(sax);
  // The callbacks' own reason goes before the parser's code, which would report each SAX_FATAL as
  // invalid, even an unreadable value.
  switch (parser->reader.failure) {
    case WCFG_H_NO_MEMORY: return WCFG_NO_MEMORY;
    case WCFG_H_INVALID: return WCFG_INVALID;
    case WCFG_H_UNREADABLE: return WCFG_FAILED;
    default: break;
  }
  if (code == 0 || code == SAX_STEP_ENDED) return 0;
  if (code == SAX_STEP_NO_MEMORY) return WCFG_NO_MEMORY;
  if (code == SAX_STEP_FATAL) return WCFG_INVALID;
  return WCFG_FAILED;
}

void Wgt_ClearViewConfig(ViewConfig* config) { std::memset(config, 0, sizeof *config); }

// Releases the texts and lists but not the record's own block. The final clearing leaves null
// handles and zero counts, so a second call does nothing and the record can be filled again.
void Wgt_FreeViewConfig(ViewConfig* config) {
  if (!config) return;
  MemHandle* texts[] = {&config->id,   &config->version, &config->start,   &config->name,
                        &config->description, &config->icon, &config->profile, &config->distributeUrl};
  for (MemHandle* t : texts) Free(*t);
  for (int32_t i = 0; i < config->authorCount && config->authors; i++) {
    Free(config->authors[i].url);
    Free(config->authors[i].email);
    Free(config->authors[i].name);
  }
  for (int32_t i = 0; i < config->licenseCount && config->licenses; i++) {
    Free(config->licenses[i].href);
    Free(config->licenses[i].text);
  }
  for (int32_t i = 0; i < config->netHostCount && config->netHosts; i++) {
    Free(config->netHosts[i].host);
    Free(config->netHosts[i].port);
  }
  for (int32_t i = 0; i < config->displayCount && config->displays; i++) Free(config->displays[i].type);
  void* lists[] = {config->authors, config->licenses, config->netHosts, config->displays};
  for (void* list : lists)
    if (list) Mem_Free(list);
  Wgt_ClearViewConfig(config);
}

// Makes a deep copy: 1 on success, 0 for a null source or when memory runs out, with the target
// cleared in both cases. The target's old content is overwritten without being freed, so it must
// be released first, and source and target must be different records.
int32_t Wgt_CopyViewConfigRecord(const ViewConfig* source, ViewConfig* target) {
  Wgt_ClearViewConfig(target);
  if (!source) return 0;
  *target = *source;
  // Every text and list of the copy is its own: clear the borrowed ones first, then fill in.
  target->id = target->version = target->start = target->name = target->description = target->icon = nullptr;
  target->profile = target->distributeUrl = nullptr;
  target->authors = nullptr;
  target->licenses = nullptr;
  target->netHosts = nullptr;
  target->displays = nullptr;
  target->authorCount = target->licenseCount = target->netHostCount = target->displayCount = 0;
  bool ok = Dup(source->id, &target->id) && Dup(source->version, &target->version) &&
            Dup(source->start, &target->start) && Dup(source->name, &target->name) &&
            Dup(source->description, &target->description) && Dup(source->icon, &target->icon) &&
            Dup(source->profile, &target->profile) && Dup(source->distributeUrl, &target->distributeUrl);
  // The count is set only once the list exists, so that after a failure halfway Wgt_FreeViewConfig
  // walks a valid list.
  if (ok && (ok = DupList(source->authors, source->authorCount, &target->authors)) && target->authors) {
    target->authorCount = source->authorCount;
    for (int32_t i = 0; ok && i < source->authorCount; i++)
      ok = Dup(source->authors[i].url, &target->authors[i].url) &&
           Dup(source->authors[i].email, &target->authors[i].email) &&
           Dup(source->authors[i].name, &target->authors[i].name);
  }
  if (ok && (ok = DupList(source->licenses, source->licenseCount, &target->licenses)) && target->licenses) {
    target->licenseCount = source->licenseCount;
    for (int32_t i = 0; ok && i < source->licenseCount; i++)
      ok = Dup(source->licenses[i].href, &target->licenses[i].href) &&
           Dup(source->licenses[i].text, &target->licenses[i].text);
  }
  if (ok && (ok = DupList(source->netHosts, source->netHostCount, &target->netHosts)) && target->netHosts) {
    target->netHostCount = source->netHostCount;
    for (int32_t i = 0; ok && i < source->netHostCount; i++)
      ok = Dup(source->netHosts[i].host, &target->netHosts[i].host) &&
           Dup(source->netHosts[i].port, &target->netHosts[i].port);
  }
  if (ok && (ok = DupList(source->displays, source->displayCount, &target->displays)) && target->displays) {
    target->displayCount = source->displayCount;
    for (int32_t i = 0; ok && i < source->displayCount; i++) {
      // The assignment brings the sizes over; the type is then replaced by a duplicate, so that
      // the two records never free the same handle.
      target->displays[i] = source->displays[i];
      target->displays[i].type = nullptr;
      ok = Dup(source->displays[i].type, &target->displays[i].type);
    }
  }
  if (!ok) {
    Wgt_FreeViewConfig(target);
    return 0;
  }
  return 1;
}

// Gives out a plain copy of the entry. Its host and port handles still belong to the
// configuration, so the caller must not free them or use them after the configuration is freed.
int32_t Wgt_GetNetHost(const ViewConfig* config, int32_t index, WcfgNetHost* entry) {
  if (!config || !config->netHosts || index < 0 || index >= config->netHostCount) return WCFG_INVALID;
  *entry = config->netHosts[index];
  return 0;
}

// As with Wgt_GetNetHost, the type handle in the copy stays the configuration's; on a bad index
// the entry is left untouched.
int32_t Wgt_GetDisplay(const ViewConfig* config, int32_t index, WcfgDisplay* entry) {
  if (!config || !config->displays || index < 0 || index >= config->displayCount) return WCFG_INVALID;
  *entry = config->displays[index];
  return 0;
}
