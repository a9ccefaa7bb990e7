/*
 * Turns a widget's XML configuration into a flat table of texts addressed by key and index. Three
 * SAX handlers drive a state machine: a start tag picks the next state and reads attributes,
 * character data fills the field that state stands for, and an end tag goes back to the parent
 * state. Results gather in a temporary WidgetInfo of string handles, which is copied into
 * WidgetConfigValues and then freed. The document has to be stored, from memory or from a package,
 * before either parse call; lookups then read the table, which owns its texts until it is freed.
 */
#include "widgetpkg/widget_config.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_types.h"
#include "foundation/text/str_handle.h"
#include "markup/xml/sax_parser.h"
#include "widgetpkg/zip_archive.h"
#include "widgets/widget_record.h"

const char kWidgetNamespace[] = "http://www.w3.org/ns/widgets";

namespace {

constexpr int32_t kCharsetUtf8 = 35;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Moves the pointer and shrinks the length in place without touching the bytes. A text of spaces
// only is used up by the first loop and ends with length 0.
void Trim(const uint8_t*& bytes, int32_t& length) {
  while (length > 0 && IsSpace(bytes[0])) bytes++, length--;
  while (length > 0 && IsSpace(bytes[length - 1])) length--;
}

// A trimmed text as a string handle, empty included; null only when out of memory.
MemHandle NewText(const uint8_t* bytes, int32_t length) {
  Trim(bytes, length);
  return Str_NewHandle(reinterpret_cast<const char*>(bytes), length, 0);
}

// Nulls the field as well, so freeing the same field again does nothing.
void FreeText(MemHandle& text) {
  if (text) Mem_FreeHandle(text);
  text = nullptr;
}

// The position in this table is the element's id, so the order has to match the WCFG_EL_
// constants. Spelling is compared exactly, which is why accessControl and accesscontrol are
// separate rows that the start handler treats alike.
const char* const kElementNames[WCFG_EL_COUNT] = {
    "access",        "author",        "description", "icon",      "license",   "name",     "widget",
    "title",         "accessControl", "accesscontrol", "authorization", "certificate", "display", "netaccess",
    "package",       "signature",     "xwidget",     "widgetname", "width",    "height",   "id",
};

// Seen marks of the single-valued elements.
enum : uint32_t {
  SEEN_WIDGET = 1, SEEN_NAME = 2, SEEN_ICON = 4, SEEN_DESCRIPTION = 8, SEEN_ACCESS = 16, SEEN_XWIDGET = 32,
  SEEN_PACKAGE = 64, SEEN_AUTHORIZATION = 128, SEEN_SIGNATURE = 256,
};

// The state shared by the three handlers, reached through the binding's user pointer. It refers to
// the WidgetInfo being filled but does not own it.
struct WcfgState {
  WidgetInfo* info;
  int32_t state;
  uint32_t seen;
  // The state to return to after a skip; it has meaning only while state is WCFG_S_SKIPPING.
  int32_t savedState;
  int32_t skipMarker;  // the depth of the element that started the skip
  int32_t depth;       // open elements; an element's marker is its depth
  int32_t failure;     // the first failing handler answer
};

WcfgState* Of(SaxBinding* binding) { return static_cast<WcfgState*>(binding->user); }

// An element without a namespace counts as the widget's own; only a non-empty URI other than
// kWidgetNamespace is foreign.
bool IsForeign(SaxText uri) {
  const int32_t n = static_cast<int32_t>(sizeof kWidgetNamespace - 1);
  return uri.length > 0 && !(uri.length == n && std::memcmp(uri.bytes, kWidgetNamespace, n) == 0);
}

// Keeps the first failure and gives the parser an answer that stops it. Invalid and unreadable
// both become SAX_FATAL, so Wcfg_RunParser needs the kept value to tell them apart.
int32_t Fail(WcfgState* s, int32_t answer) {
  if (s->failure == 0) s->failure = answer;
  return answer == WCFG_H_NO_MEMORY ? SAX_NO_MEMORY : SAX_FATAL;
}

// Ignores the current element with its whole subtree. It relies on depth already counting this
// element, so it has to run after the increment in Wcfg_StartElement.
void StartSkip(WcfgState* s) {
  s->savedState = s->state;
  s->skipMarker = s->depth;
  s->state = WCFG_S_SKIPPING;
}

// All five attributes are optional. Reading stops at the first failure, and texts already stored
// stay in info for Wcfg_FreeInfo to release.
int32_t Wcfg_ReadWidgetAttrs(SaxAttrList* a, WidgetInfo* info) {
  int32_t r;
  if ((r = Wcfg_GetTextAttr(a, "id", 0, &info->id)) != 0) return r;
  if ((r = Wcfg_GetTextAttr(a, "version", 0, &info->version)) != 0) return r;
  if ((r = Wcfg_GetTextAttr(a, "start", 0, &info->start)) != 0) return r;
  if ((r = Wcfg_GetIntAttr(a, "width", 0, &info->width)) != 0) return r;
  return Wcfg_GetIntAttr(a, "height", 0, &info->height);
}

int32_t Wcfg_ReadNetworkAttrs(SaxAttrList* a, WidgetInfo* info) {
  int32_t network = 0, plugins = 0, r;
  if ((r = Wcfg_GetBoolAttr(a, "network", 0, &network)) != 0) return r;
  if ((r = Wcfg_GetBoolAttr(a, "plugins", 0, &plugins)) != 0) return r;
  // Bit 1 is network and bit 2 is plugins, so both "true" gives 3. The flags are written only once
  // both attributes have been read without failure.
  info->accessFlags = (network ? 1 : 0) | (plugins ? 2 : 0);
  return 0;
}

// Adds the entry at the start tag; the author's name arrives later as character data and goes into
// the last entry of the list.
int32_t Wcfg_AddAuthor(SaxAttrList* a, WidgetInfo* info) {
  WcfgAuthor* entry = Wcfg_GrowList(info->authors, info->authorCount);
  if (!entry) return WCFG_H_NO_MEMORY;
  int32_t r = Wcfg_GetTextAttr(a, "url", 0, &entry->url);
  return r != 0 ? r : Wcfg_GetTextAttr(a, "email", 0, &entry->email);
}

int32_t Wcfg_AddLicense(SaxAttrList* a, WidgetInfo* info) {
  WcfgLicense* entry = Wcfg_GrowList(info->licenses, info->licenseCount);
  if (!entry) return WCFG_H_NO_MEMORY;
  return Wcfg_GetTextAttr(a, "href", 0, &entry->href);
}

int32_t Wcfg_ReadXwidgetAttrs(SaxAttrList* a, WidgetInfo* info) {
  int32_t r;
  if ((r = Wcfg_GetIntAttr(a, "maximizedwidth", 0, &info->maxWidth)) != 0) return r;
  if ((r = Wcfg_GetIntAttr(a, "maximizedheight", 0, &info->maxHeight)) != 0) return r;
  if ((r = Wcfg_GetTextAttr(a, "profile", 0, &info->profile)) != 0) return r;
  return Wcfg_GetTextAttr(a, "distributeurl", 0, &info->distributeUrl);
}

// Both host and port have to be present, though either may be empty. The port stays text and is
// not checked as a number.
int32_t Wcfg_AddNetHost(SaxAttrList* a, WidgetInfo* info) {
  WcfgNetHost* entry = Wcfg_GrowList(info->netHosts, info->netHostCount);
  if (!entry) return WCFG_H_NO_MEMORY;
  int32_t r = Wcfg_GetTextAttr(a, "host", 1, &entry->host);
  return r != 0 ? r : Wcfg_GetTextAttr(a, "port", 1, &entry->port);
}

// The type is read into a local first, so that a repeated type can be dropped before the list
// grows. The first display of a type wins, and the sizes of a later one are not even read.
int32_t Wcfg_AddDisplay(SaxAttrList* a, WidgetInfo* info) {
  MemHandle type = nullptr;
  int32_t r = Wcfg_GetTextAttr(a, "type", 1, &type);
  if (r != 0) return r;
  for (int32_t i = 0; i < info->displayCount; i++) {
    if (Str_HandleEquals(info->displays[i].type, type)) {
      Mem_FreeHandle(type);
      return 0;  // a type already listed: the element is taken without a new entry
    }
  }
  WcfgDisplay* entry = Wcfg_GrowList(info->displays, info->displayCount);
  if (!entry) {
    Mem_FreeHandle(type);
    return WCFG_H_NO_MEMORY;
  }
  // From here the list owns the handle. If a size below fails, the half-filled entry stays counted
  // and Wcfg_FreeInfo releases its type.
  entry->type = type;
  if ((r = Wcfg_GetIntAttr(a, "width", 1, &entry->width)) != 0) return r;
  if ((r = Wcfg_GetIntAttr(a, "height", 1, &entry->height)) != 0) return r;
  if ((r = Wcfg_GetIntAttr(a, "maximizedwidth", 0, &entry->maxWidth)) != 0) return r;
  return Wcfg_GetIntAttr(a, "maximizedheight", 0, &entry->maxHeight);
}

int32_t Wcfg_ReadPackageAttrs(SaxAttrList* a, WidgetInfo* info) {
  int32_t r = Wcfg_GetTextAttr(a, "url", 1, &info->packageUrl);
  return r != 0 ? r : Wcfg_GetIntAttr(a, "size", 1, &info->packageSize);
}

// Decides whether an element is entered, skipped with its content, or ends the parse. It is
// entered only when the current state expects it; known names in the wrong place are skipped just
// like unknown ones.
int32_t Wcfg_StartElement(SaxBinding* binding, SaxText uri, SaxText local, SaxText, SaxAttrList* attributes) {
  WcfgState* s = Of(binding);
  WidgetInfo* info = s->info;
  // Counted before any return, because Wcfg_EndElement takes one off for each end tag, skipped
  // elements included.
  s->depth++;
  if (s->state == WCFG_S_SKIPPING) return SAX_OK;
  // This comes before the root check, so a root in a foreign namespace is skipped whole, while a
  // root of the widget's own or no namespace that is not "widget" is invalid.
  if (IsForeign(uri)) return StartSkip(s), SAX_OK;
  const int32_t id = Wcfg_FindElement(local.bytes, local.length);
  if (s->state == WCFG_S_DOCUMENT && id != WCFG_EL_WIDGET) return Fail(s, WCFG_H_INVALID);
  if (id < 0) return StartSkip(s), SAX_OK;
  int32_t next = -1;
  int32_t answer = 0;
  // Leaves next at -1 when the element was already seen, so a repeat falls through to the skip
  // below and its attributes are not read.
  const auto once = [&](uint32_t mark, int32_t state) {
    if (!(s->seen & mark)) next = state;
  };
  switch (s->state) {
    case WCFG_S_DOCUMENT:
      once(SEEN_WIDGET, WCFG_S_WIDGET);
      if (next >= 0) answer = Wcfg_ReadWidgetAttrs(attributes, info);
      break;
    case WCFG_S_WIDGET:
      switch (id) {
        case WCFG_EL_NAME: case WCFG_EL_TITLE: case WCFG_EL_WIDGETNAME: once(SEEN_NAME, WCFG_S_NAME); break;
        case WCFG_EL_DESCRIPTION: once(SEEN_DESCRIPTION, WCFG_S_DESCRIPTION); break;
        case WCFG_EL_ICON:
          once(SEEN_ICON, WCFG_S_ICON);
          if (next >= 0) answer = Wcfg_GetTextAttr(attributes, "src", 0, &info->icon);
          break;
        case WCFG_EL_ACCESS:
          once(SEEN_ACCESS, WCFG_S_ACCESS);
          if (next >= 0) answer = Wcfg_ReadNetworkAttrs(attributes, info);
          break;
        case WCFG_EL_AUTHOR: next = WCFG_S_AUTHOR; answer = Wcfg_AddAuthor(attributes, info); break;
        case WCFG_EL_LICENSE: next = WCFG_S_LICENSE; answer = Wcfg_AddLicense(attributes, info); break;
        // The element's text replaces a width given as an attribute of the widget element, since
        // that attribute was read earlier.
        case WCFG_EL_WIDTH: next = WCFG_S_WIDTH; break;
        case WCFG_EL_HEIGHT: next = WCFG_S_HEIGHT; break;
        case WCFG_EL_ID: next = WCFG_S_ID; break;
        case WCFG_EL_XWIDGET:
          once(SEEN_XWIDGET, WCFG_S_XWIDGET);
          if (next >= 0) answer = Wcfg_ReadXwidgetAttrs(attributes, info);
          break;
        default: break;
      }
      break;
    case WCFG_S_XWIDGET:
      switch (id) {
        case WCFG_EL_ACCESS_CONTROL: case WCFG_EL_ACCESS_CONTROL_LOWER: next = WCFG_S_ACCESS_CONTROL; break;
        case WCFG_EL_DISPLAY: next = WCFG_S_DISPLAY; answer = Wcfg_AddDisplay(attributes, info); break;
        case WCFG_EL_PACKAGE:
          once(SEEN_PACKAGE, WCFG_S_PACKAGE);
          if (next >= 0) answer = Wcfg_ReadPackageAttrs(attributes, info);
          break;
        case WCFG_EL_AUTHORIZATION: once(SEEN_AUTHORIZATION, WCFG_S_AUTHORIZATION); break;
        default: break;
      }
      break;
    case WCFG_S_ACCESS_CONTROL:
      if (id == WCFG_EL_NETACCESS) {
        next = WCFG_S_NETACCESS;
        answer = Wcfg_AddNetHost(attributes, info);
      }
      break;
    case WCFG_S_AUTHORIZATION:
      if (id == WCFG_EL_SIGNATURE) {
        once(SEEN_SIGNATURE, WCFG_S_SIGNATURE);
      } else if (id == WCFG_EL_CERTIFICATE) {
        next = WCFG_S_CERTIFICATE;
        // The entry is added at the start tag, so even an empty certificate element counts when
        // Parse compares signature and certificates.
        if (!Wcfg_GrowList(info->certificates, info->certificateCount)) answer = WCFG_H_NO_MEMORY;
      }
      break;
    case WCFG_S_ID:
      if (id == WCFG_EL_NAME) next = WCFG_S_ID_NAME;
      break;
    default: break;
  }
  // A failure is handled before the skip and before the state changes; otherwise a bad attribute
  // would go unreported.
  if (answer != 0) return Fail(s, answer);
  if (next < 0) return StartSkip(s), SAX_OK;
  s->state = next;
  return SAX_OK;
}

// Leaves the current state for its parent and marks single-valued elements as seen.
int32_t Wcfg_EndElement(SaxBinding* binding, SaxText, SaxText local, SaxText) {
  WcfgState* s = Of(binding);
  const int32_t depth = s->depth--;
  if (s->state == WCFG_S_SKIPPING) {
    // Only the end tag at the depth where the skip began ends it. If an unknown element opens at
    // depth 3 and has a child at depth 4, the child's end compares 4 with 3 and the skip goes on;
    // the next end tag at depth 3 restores the saved state.
    if (depth == s->skipMarker) s->state = s->savedState;
    return SAX_OK;
  }
  if (Wcfg_FindElement(local.bytes, local.length) < 0 || s->state < 1 || s->state > 20)
    return Fail(s, WCFG_H_INVALID);
  struct Move { int32_t to; uint32_t mark; };
  // Indexed by the state being left: the parent state to return to and the seen mark to set. The
  // rows have to follow the numbering of the WCFG_S_ states, and a new state needs a row here and
  // a wider range check above.
  static const Move kMoves[21] = {
      {-1, 0},
      {WCFG_S_DOCUMENT, SEEN_WIDGET},  {WCFG_S_WIDGET, SEEN_NAME},      {WCFG_S_WIDGET, SEEN_ICON},
      {WCFG_S_WIDGET, SEEN_DESCRIPTION}, {WCFG_S_WIDGET, SEEN_ACCESS}, {WCFG_S_WIDGET, 0},
      {WCFG_S_WIDGET, 0},              {WCFG_S_WIDGET, SEEN_XWIDGET},   {WCFG_S_XWIDGET, 0},
      {WCFG_S_ACCESS_CONTROL, 0},      {WCFG_S_XWIDGET, 0},             {WCFG_S_XWIDGET, SEEN_PACKAGE},
      {WCFG_S_XWIDGET, SEEN_AUTHORIZATION}, {WCFG_S_AUTHORIZATION, SEEN_SIGNATURE}, {WCFG_S_AUTHORIZATION, 0},
      {-1, 0},
      {WCFG_S_WIDGET, 0},              {WCFG_S_WIDGET, 0},              {WCFG_S_WIDGET, 0},
      {WCFG_S_ID, 0},
  };
  // The mark is set on closing, not on opening, so for instance SEEN_SIGNATURE tells that a
  // signature element was completed, whether or not it held text.
  s->seen |= kMoves[s->state].mark;
  s->state = kMoves[s->state].to;
  return SAX_OK;
}

// Sets *field to the trimmed piece while it is still empty.
int32_t SetFirst(WcfgState* s, MemHandle* field, const uint8_t* text, int32_t length) {
  // A piece of spaces only leaves the field open for a later piece; once a text is stored, further
  // pieces are ignored.
  if (*field || length == 0) return SAX_OK;
  *field = Str_NewHandle(reinterpret_cast<const char*>(text), length, 0);
  return *field ? SAX_OK : Fail(s, WCFG_H_NO_MEMORY);
}

// Text is used only in the states listed here; text in any other state, skipped elements included,
// is ignored.
int32_t Wcfg_CharData(SaxBinding* binding, const uint8_t* bytes, int32_t start, int32_t length) {
  WcfgState* s = Of(binding);
  WidgetInfo* info = s->info;
  const uint8_t* text = bytes + start;
  Trim(text, length);
  switch (s->state) {
    case WCFG_S_NAME: return SetFirst(s, &info->name, text, length);
    case WCFG_S_DESCRIPTION: return SetFirst(s, &info->description, text, length);
    case WCFG_S_SIGNATURE: return SetFirst(s, &info->signature, text, length);
    // The index is valid because this state is entered only after the start handler has added an
    // entry; the same holds for licenses and certificates.
    case WCFG_S_AUTHOR: return SetFirst(s, &info->authors[info->authorCount - 1].name, text, length);
    case WCFG_S_LICENSE: return SetFirst(s, &info->licenses[info->licenseCount - 1].text, text, length);
    case WCFG_S_CERTIFICATE: return SetFirst(s, &info->certificates[info->certificateCount - 1], text, length);
    case WCFG_S_WIDTH: info->width = Wcfg_ParseInt(reinterpret_cast<const char*>(text), length); return SAX_OK;
    case WCFG_S_HEIGHT: info->height = Wcfg_ParseInt(reinterpret_cast<const char*>(text), length); return SAX_OK;
    case WCFG_S_ID_NAME:
      // An id from the widget's attribute takes precedence over the name inside the id element.
      if (info->id || length == 0) return SAX_OK;
      if (SetFirst(s, &info->id, text, length) != SAX_OK) return SAX_NO_MEMORY;
      // The "1.0" default applies only when the id comes from this element. The version attribute
      // has been read by now, as it sits on the enclosing widget tag.
      if (!info->version && !(info->version = Str_NewHandleFromCStr("1.0"))) return Fail(s, WCFG_H_NO_MEMORY);
      return SAX_OK;
    default: return SAX_OK;
  }
}

// The parser over one document in memory, with the three handlers bound to the reader's state.
struct WcfgParser {
  MarkupScannerOps scannerOps;
  SaxParserClass parserClass;
  SaxParser parser;
  SaxHandler handler;
  SaxBinding binding;
  SaxInput input;
  WcfgState state;
};

// Each step hands its result to the next, so the order is fixed: scanner, then parser class, then
// parser. The zeroed state starts outside any element with nothing seen.
int32_t Wcfg_InitParser(WcfgParser* p, WidgetInfo* info) {
  std::memset(&p->state, 0, sizeof p->state);
  p->state.info = info;
  Xml_InitXmlScanner(&p->scannerOps);
  Xml_InitParser(&p->parserClass, &p->scannerOps.base);
  return Xml_InitParserWithSource(&p->parser, &p->parserClass, &p->state) ? 0 : WCFG_NO_MEMORY;
}

void Wcfg_BindParser(WcfgParser* p) {
  Xml_ClearHandler(&p->handler);
  p->handler.startElement = Wcfg_StartElement;
  p->handler.endElement = Wcfg_EndElement;
  p->handler.characters = Wcfg_CharData;
  Xml_BindHandler(&p->binding, &p->handler, &p->state);
  // The parser now points into its own WcfgParser, so the block must not be copied or moved
  // between this call and Wcfg_ReleaseParser.
  p->parser.content = &p->binding;
}

// 0, -6, -8 (invalid) or -1.
int32_t Wcfg_RunParser(WcfgParser* p, const uint8_t* bytes, int32_t length, int32_t charset) {
  // Drops a UTF-8 byte order mark, so that the parser starts at the first character of the
  // document.
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes += 3, length -= 3;
  Xml_OpenMemoryInput(&p->input, bytes, length, charset, 1);
  const int32_t code = Xml_Parse(&p->parser, &p->input, -1);
  Xml_CloseInput(&p->input);
  // The handlers' own failure is looked at first, because it is more exact than the parser's code,
  // which sees only "no memory" or "fatal".
  switch (p->state.failure) {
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

void Wcfg_ReleaseParser(WcfgParser* p) { Xml_DestroyParser(&p->parser); }

// Runs one parse from the stored document to the table. Entries are appended to what values
// already holds, and Wcfg_Lookup returns the first match, so a fresh result needs values that hold
// no entries yet.
int32_t Parse(WidgetConfigValues* values, bool descriptor) {
  if (!values || !values->document) return WCFG_FAILED;
  const int32_t invalid = descriptor ? WCFG_BAD_DESCRIPTOR : WCFG_BAD_PACKAGE;
  WidgetInfo info;
  Wcfg_ClearInfo(&info);
  WcfgParser* p = static_cast<WcfgParser*>(Mem_AllocZeroed(sizeof(WcfgParser)));
  if (!p) return WCFG_NO_MEMORY;
  int32_t result = Wcfg_InitParser(p, &info);
  if (result == 0) {
    Wcfg_BindParser(p);
    result = Wcfg_RunParser(p, values->document, values->documentLength, kCharsetUtf8);
    const bool signature = (p->state.seen & SEEN_SIGNATURE) != 0;
    const bool certificate = info.certificateCount > 0;
    if (result == 0) {
      // A descriptor needs a signature and at least one certificate together, or neither; a
      // package's own configuration may have neither of them. This is checked before anything is
      // copied, so a refused document adds no entries.
      if (descriptor ? signature != certificate : (signature || certificate)) result = invalid;
      else result = Wcfg_Flatten(&info, values);
    } else if (result == WCFG_INVALID) {
      result = invalid;
    }
    // Released only when Wcfg_InitParser succeeded, and before the block that holds the parser is
    // freed.
    Wcfg_ReleaseParser(p);
  }
  Mem_Free(p);
  // Can be freed on success too, as Wcfg_Flatten copied the texts.
  Wcfg_FreeInfo(&info);
  return result;
}

bool SameText(const char* a, int32_t n, const char* b) {
  return static_cast<int32_t>(std::strlen(b)) == n && std::memcmp(a, b, n) == 0;
}

// Reads one attribute without a namespace; the value's trimmed bytes stay valid while the list is
// locked. 1 found, 0 missing.
bool FindAttr(SaxAttrList* list, const char* name, const uint8_t** value, int32_t* length) {
  const int32_t count = Xml_AttrCount(list);
  for (int32_t i = 0; i < count; i++) {
    const Atom uri = Xml_GetAttrUri(list, i);
    // Attributes in a namespace are passed over, so a prefixed "width" does not stand in for the
    // plain one.
    if (uri && Atom_Length(uri) > 0) continue;
    const uint8_t* local = nullptr;
    int32_t localLength = 0;
    if (!Xml_GetAttrPart(list, i, &local, &localLength, 1)) continue;
    if (!SameText(reinterpret_cast<const char*>(local), localLength, name)) continue;
    if (!Xml_GetAttrPart(list, i, value, length, 2)) return false;
    Trim(*value, *length);
    return true;
  }
  return false;
}

}  // namespace

int32_t Wcfg_FindElement(const uint8_t* name, int32_t length) {
  for (int32_t i = 0; i < WCFG_EL_COUNT; i++)
    if (SameText(reinterpret_cast<const char*>(name), length, kElementNames[i])) return i;
  return -1;
}

// Required means present, not filled: an empty value is stored as an empty text and passes. On
// success the handle already in *out is freed and replaced, so *out has to be null or an owned
// handle on entry; on any other outcome it is left alone.
int32_t Wcfg_GetTextAttr(SaxAttrList* attributes, const char* name, int32_t required, MemHandle* out) {
  // A start tag without attributes has no buffer to pin.
  if (!attributes || !attributes->buffer || Xml_AttrCount(attributes) == 0) return required ? WCFG_H_INVALID : 0;
  if (!Xml_LockAttrs(attributes)) return WCFG_H_UNREADABLE;
  const uint8_t* value = nullptr;
  int32_t length = 0;
  int32_t answer = 0;
  if (FindAttr(attributes, name, &value, &length)) {
    // The value points into the locked list, so it has to be copied before the unlock below.
    MemHandle text = NewText(value, length);
    if (!text) {
      answer = WCFG_H_NO_MEMORY;
    } else {
      if (*out) Mem_FreeHandle(*out);
      *out = text;
    }
  } else if (required) {
    answer = WCFG_H_INVALID;
  }
  Xml_UnlockAttrs(attributes);
  return answer;
}

// Checks presence only: a value without digits reads as 0 and is not an error. A missing optional
// attribute leaves *out as it was.
int32_t Wcfg_GetIntAttr(SaxAttrList* attributes, const char* name, int32_t required, int32_t* out) {
  // A start tag without attributes has no buffer to pin.
  if (!attributes || !attributes->buffer || Xml_AttrCount(attributes) == 0) return required ? WCFG_H_INVALID : 0;
  if (!Xml_LockAttrs(attributes)) return WCFG_H_UNREADABLE;
  const uint8_t* value = nullptr;
  int32_t length = 0;
  int32_t answer = 0;
  if (FindAttr(attributes, name, &value, &length)) *out = Wcfg_ParseInt(reinterpret_cast<const char*>(value), length);
  else if (required) answer = WCFG_H_INVALID;
  Xml_UnlockAttrs(attributes);
  return answer;
}

int32_t Wcfg_GetBoolAttr(SaxAttrList* attributes, const char* name, int32_t required, int32_t* out) {
  // A start tag without attributes has no buffer to pin.
  if (!attributes || !attributes->buffer || Xml_AttrCount(attributes) == 0) return required ? WCFG_H_INVALID : 0;
  if (!Xml_LockAttrs(attributes)) return WCFG_H_UNREADABLE;
  const uint8_t* value = nullptr;
  int32_t length = 0;
  int32_t answer = 0;
  if (FindAttr(attributes, name, &value, &length)) {
    const char* text = reinterpret_cast<const char*>(value);
    // Only these two exact spellings count after trimming; "TRUE" or "1" makes the document
    // invalid.
    if (SameText(text, length, "true")) *out = 1;
    else if (SameText(text, length, "false")) *out = 0;
    else answer = WCFG_H_INVALID;
  } else if (required) {
    answer = WCFG_H_INVALID;
  }
  Xml_UnlockAttrs(attributes);
  return answer;
}

// Null means either an empty text or no memory, and *failed tells which. The flag is set but not
// cleared here, so the caller starts it at false and can check it once after several calls.
MemHandle Wcfg_NewTrimmedText(const uint8_t* bytes, int32_t length, bool* failed) {
  Trim(bytes, length);
  if (length == 0) return nullptr;
  MemHandle text = Str_NewHandle(reinterpret_cast<const char*>(bytes), length, 0);
  if (!text && failed) *failed = true;
  return text;
}

// Reads an optional sign and the leading digits, then stops: "12px" gives 12, and "px" or an empty
// text gives 0. Numbers out of range are held at the int32 limits.
int32_t Wcfg_ParseInt(const char* text, int32_t length) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  Trim(p, length);
  int32_t i = 0;
  bool negative = false;
  if (i < length && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  int64_t value = 0;
  while (i < length && p[i] >= '0' && p[i] <= '9') {
    value = value * 10 + (p[i++] - '0');
    // Capping inside the loop keeps value * 10 within 64 bits however many digits follow. The cap
    // is one above the largest positive int32, so that -2147483648 still comes out exactly.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<int32_t>(value);
}

// Has to come before the first Wcfg_SetDocument or Wcfg_FreeValues, since both free whatever
// pointers they find.
void Wcfg_InitValues(WidgetConfigValues* values) { std::memset(values, 0, sizeof *values); }

// Frees the document and the entries but not the structure itself, which is left zeroed and ready
// for reuse.
void Wcfg_FreeValues(WidgetConfigValues* values) {
  if (!values) return;
  if (values->document) Mem_Free(values->document);
  for (int32_t i = 0; i < values->count; i++) Mem_Free(values->values[i].text);
  if (values->values) Mem_Free(values->values);
  Wcfg_InitValues(values);
}

int32_t Wcfg_SetDocument(WidgetConfigValues* values, const uint8_t* bytes, int32_t length) {
  if (length < 0 || (length > 0 && !bytes)) return WCFG_FAILED;
  // An empty document still gets one byte, so that document is not null and Parse accepts it as
  // set. The old document is freed only after the copy succeeds, so running out of memory leaves
  // it in place.
  uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(length > 0 ? length : 1));
  if (!copy) return WCFG_NO_MEMORY;
  if (length > 0) std::memcpy(copy, bytes, static_cast<size_t>(length));
  if (values->document) Mem_Free(values->document);
  values->document = copy;
  values->documentLength = length;
  return 0;
}

int32_t Wcfg_ParsePackageConfig(WidgetConfigValues* values) { return Parse(values, false); }
int32_t Wcfg_ParseDescriptor(WidgetConfigValues* values) { return Parse(values, true); }

// Returns the length, and through text a pointer that stays owned by values and ends with
// Wcfg_FreeValues. Pass a null text to ask for the length alone.
int32_t Wcfg_Lookup(const WidgetConfigValues* values, int32_t key, int32_t index, const char** text) {
  if (!values) return WCFG_MISSING;
  for (int32_t i = 0; i < values->count; i++) {
    if (values->values[i].key == key && values->values[i].index == index) {
      if (text) *text = values->values[i].text;
      return values->values[i].length;
    }
  }
  return WCFG_MISSING;
}

namespace {
// A running total over all lists of the entries they held when an existing block was enlarged.
// Calls with counts 0 to 4 enlarge at 1, 2 and 4 and add 7.
int64_t g_listEntriesKept = 0;
}  // namespace

// Makes room for one more entry and keeps no capacity, because the count alone tells when a block
// is full. Blocks hold 1, 2, 4, 8 and so on: at count 4 the block is full and grows to 8, at 5 to
// 7 it is returned unchanged. The added room is not cleared here.
void* Wcfg_GrowBlock(void* list, int32_t count, int32_t entrySize) {
  if (list && (count & (count - 1)) != 0) return list;  // room up to the next power of two
  const int64_t room = count < 1 ? 1 : static_cast<int64_t>(count) * 2;
  const int64_t bytes = room * entrySize;
  // The size is worked out in 64 bits, so a list that is too large is refused here instead of
  // wrapping in the casts below.
  if (bytes > 0x7FFFFFF0) return nullptr;
  void* grown = list ? Mem_Realloc(list, static_cast<int32_t>(bytes)) : Mem_Alloc(static_cast<int32_t>(bytes));
  if (grown && list) g_listEntriesKept += count;
  return grown;
}

int64_t Wcfg_ListEntriesKept() { return g_listEntriesKept; }

// Stores its own copy with a closing zero, so the caller's text may go away afterwards. The entry
// array starts at 16 and doubles.
int32_t Wcfg_AddText(WidgetConfigValues* values, int32_t key, int32_t index, const char* text, int32_t length) {
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) return WCFG_NO_MEMORY;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  if (values->count == values->capacity) {
    const int32_t capacity = values->capacity ? values->capacity * 2 : 16;
    ConfigValue* grown = static_cast<ConfigValue*>(
        values->values ? Mem_Realloc(values->values, capacity * static_cast<int32_t>(sizeof(ConfigValue)))
                       : Mem_Alloc(capacity * static_cast<int32_t>(sizeof(ConfigValue))));
    if (!grown) {
      // The copy is not in the table yet, so nothing else would free it.
      Mem_Free(copy);
      return WCFG_NO_MEMORY;
    }
    values->values = grown;
    values->capacity = capacity;
  }
  values->values[values->count++] = ConfigValue{key, index, copy, length};
  return 0;
}

// Writes the digits from the end of the buffer backwards. The longest result, -2147483648, takes
// 11 of the 16 bytes, and widening to 64 bits first lets that number be negated.
int32_t Wcfg_AddInt(WidgetConfigValues* values, int32_t key, int32_t index, int32_t number) {
  char digits[16];
  char* p = digits + sizeof digits;
  const bool negative = number < 0;
  int64_t n = negative ? -static_cast<int64_t>(number) : number;
  do *--p = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  if (negative) *--p = '-';
  return Wcfg_AddText(values, key, index, p, static_cast<int32_t>(digits + sizeof digits - p));
}

namespace {
// An absent text adds no entry and is not an error, while an empty one is stored with length 0.
int32_t AddHandle(WidgetConfigValues* values, int32_t key, int32_t index, MemHandle text) {
  if (!text) return 0;
  // The handle's bytes are copied into a fixed block; the handle is pinned meanwhile.
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  const int32_t r = Wcfg_AddText(values, key, index, bytes, static_cast<int32_t>(std::strlen(bytes)));
  Mem_Unlock(text);
  return r;
}
// Zero and negative numbers are left out, so in the table they look the same as absent ones.
int32_t AddPositive(WidgetConfigValues* values, int32_t key, int32_t index, int32_t number) {
  return number > 0 ? Wcfg_AddInt(values, key, index, number) : 0;
}
}  // namespace

// List entries keep their position as index even when a part is absent: if only the second author
// has a url, it is found at index 1 and nothing is stored at index 0. A failure part way leaves
// the entries added so far in values.
int32_t Wcfg_Flatten(const WidgetInfo* info, WidgetConfigValues* values) {
  int32_t r = 0;
#define WCFG_TRY(call) \
  if ((r = (call)) != 0) return WCFG_NO_MEMORY
  WCFG_TRY(AddHandle(values, WCFG_ID, 0, info->id));
  WCFG_TRY(AddHandle(values, WCFG_VERSION, 0, info->version));
  WCFG_TRY(AddPositive(values, WCFG_WIDTH, 0, info->width));
  WCFG_TRY(AddPositive(values, WCFG_HEIGHT, 0, info->height));
  WCFG_TRY(AddHandle(values, WCFG_START, 0, info->start));
  WCFG_TRY(AddHandle(values, WCFG_NAME, 0, info->name));
  for (int32_t i = 0; i < info->authorCount; i++) {
    WCFG_TRY(AddHandle(values, WCFG_AUTHOR_NAME, i, info->authors[i].name));
    WCFG_TRY(AddHandle(values, WCFG_AUTHOR_URL, i, info->authors[i].url));
    WCFG_TRY(AddHandle(values, WCFG_AUTHOR_EMAIL, i, info->authors[i].email));
  }
  WCFG_TRY(AddHandle(values, WCFG_ICON, 0, info->icon));
  WCFG_TRY(AddHandle(values, WCFG_DESCRIPTION, 0, info->description));
  for (int32_t i = 0; i < info->licenseCount; i++) {
    WCFG_TRY(AddHandle(values, WCFG_LICENSE, i, info->licenses[i].text));
    WCFG_TRY(AddHandle(values, WCFG_LICENSE_HREF, i, info->licenses[i].href));
  }
  // With neither flag set both keys stay absent, as if there were no access element. With one flag
  // set both are written, so flags of 1 give network "1" and plugins "0".
  if (info->accessFlags != 0) {
    WCFG_TRY(Wcfg_AddText(values, WCFG_NETWORK, 0, (info->accessFlags & 1) ? "1" : "0", 1));
    WCFG_TRY(Wcfg_AddText(values, WCFG_PLUGINS, 0, (info->accessFlags & 2) ? "1" : "0", 1));
  }
  WCFG_TRY(AddPositive(values, WCFG_MAX_WIDTH, 0, info->maxWidth));
  WCFG_TRY(AddPositive(values, WCFG_MAX_HEIGHT, 0, info->maxHeight));
  WCFG_TRY(AddHandle(values, WCFG_PROFILE, 0, info->profile));
  WCFG_TRY(AddHandle(values, WCFG_DISTRIBUTE_URL, 0, info->distributeUrl));
  for (int32_t i = 0; i < info->netHostCount; i++) {
    WCFG_TRY(AddHandle(values, WCFG_NET_HOST, i, info->netHosts[i].host));
    WCFG_TRY(AddHandle(values, WCFG_NET_PORT, i, info->netHosts[i].port));
  }
  for (int32_t i = 0; i < info->displayCount; i++) {
    const WcfgDisplay& d = info->displays[i];
    WCFG_TRY(AddHandle(values, WCFG_DISPLAY_TYPE, i, d.type));
    WCFG_TRY(AddPositive(values, WCFG_DISPLAY_WIDTH, i, d.width));
    WCFG_TRY(AddPositive(values, WCFG_DISPLAY_HEIGHT, i, d.height));
    WCFG_TRY(AddPositive(values, WCFG_DISPLAY_MAX_WIDTH, i, d.maxWidth));
    WCFG_TRY(AddPositive(values, WCFG_DISPLAY_MAX_HEIGHT, i, d.maxHeight));
  }
  WCFG_TRY(AddHandle(values, WCFG_PACKAGE_URL, 0, info->packageUrl));
  WCFG_TRY(AddPositive(values, WCFG_PACKAGE_SIZE, 0, info->packageSize));
  WCFG_TRY(AddHandle(values, WCFG_SIGNATURE, 0, info->signature));
  for (int32_t i = 0; i < info->certificateCount; i++)
    WCFG_TRY(AddHandle(values, WCFG_CERTIFICATE, i, info->certificates[i]));
#undef WCFG_TRY
  return 0;
}

void Wcfg_ClearInfo(WidgetInfo* info) { std::memset(info, 0, sizeof *info); }

// Frees the texts inside the list entries before the blocks that hold them, then clears info so
// that it can be filled or freed again. A new text field in WidgetInfo has to be added here as
// well.
void Wcfg_FreeInfo(WidgetInfo* info) {
  MemHandle* texts[] = {&info->id,      &info->version,       &info->start,      &info->name,
                        &info->icon,    &info->description,   &info->profile,    &info->distributeUrl,
                        &info->packageUrl, &info->signature};
  for (MemHandle* t : texts) FreeText(*t);
  for (int32_t i = 0; i < info->authorCount; i++) {
    FreeText(info->authors[i].url);
    FreeText(info->authors[i].email);
    FreeText(info->authors[i].name);
  }
  for (int32_t i = 0; i < info->licenseCount; i++) {
    FreeText(info->licenses[i].href);
    FreeText(info->licenses[i].text);
  }
  for (int32_t i = 0; i < info->netHostCount; i++) {
    FreeText(info->netHosts[i].host);
    FreeText(info->netHosts[i].port);
  }
  for (int32_t i = 0; i < info->displayCount; i++) FreeText(info->displays[i].type);
  for (int32_t i = 0; i < info->certificateCount; i++) FreeText(info->certificates[i]);
  void* lists[] = {info->authors, info->licenses, info->netHosts, info->displays, info->certificates};
  for (void* list : lists)
    if (list) Mem_Free(list);
  Wcfg_ClearInfo(info);
}

// Only fetches and stores "config.xml"; Wcfg_ParsePackageConfig has to be called afterwards to
// fill in the values.
int32_t Wcfg_ReadFromPackage(WidgetRecord* record) {
  if (!record || !record->package) return WCFG_FAILED;
  if (!record->packageValues) {
    record->packageValues = static_cast<WidgetConfigValues*>(Mem_AllocZeroed(sizeof(WidgetConfigValues)));
    if (!record->packageValues) return WCFG_NO_MEMORY;
  }
  // Clears the earlier document and values before the archive is opened, so after a failure no
  // stale configuration is left on the record.
  Wcfg_FreeValues(record->packageValues);
  int32_t error = 0;
  ZipArchive* archive = Wpkg_OpenZip(record->package, record->packageSize, &error);
  if (!archive) return error;
  PackageMember member;
  int32_t result = Wpkg_ExtractMember(archive, "config.xml", 10, &member);
  Wpkg_CloseZip(archive);
  if (result != 0) return result;
  if (member.size == 0) return WCFG_MISSING;
  // The member's data is a handle, so it is pinned while Wcfg_SetDocument copies it; the handle is
  // then freed whether or not the copy succeeded.
  const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(member.data));
  result = Wcfg_SetDocument(record->packageValues, bytes, member.size) == 0 ? 0 : WCFG_NO_MEMORY;
  Mem_Unlock(member.data);
  Mem_FreeHandle(member.data);
  return result;
}

// Returns the charset id named in the XML declaration, -2 when there is no complete declaration or
// it names no encoding, and -1 when the declaration cannot be parsed or its encoding is unknown.
int32_t Wcfg_DeclaredCharset(const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 5) return -2;
  int32_t open = -1;
  // Finds the first "<?xml" at any position, so a byte order mark or other bytes before it do no
  // harm.
  for (int32_t i = 0; i + 5 <= length && open < 0; i++)
    if (std::memcmp(bytes + i, "<?xml", 5) == 0) open = i;
  if (open < 0) return -2;
  const int32_t from = open + 5;
  int32_t close = -1;
  for (int32_t i = from; i + 2 <= length && close < 0; i++)
    if (bytes[i] == '?' && bytes[i + 1] == '>') close = i;
  if (close < 0) return -2;
  const uint8_t* decl = bytes + from;
  // For <?xml version="1.0" encoding="UTF-8"?> at the start, from is 5 and close is 36, giving 31
  // bytes; dropping the leading space leaves the 30 bytes of the two attributes.
  int32_t n = close - from;
  while (n > 0 && IsSpace(*decl)) decl++, n--;
  MarkupText version{nullptr, 0}, encoding{nullptr, 0};
  int32_t standalone = -1;
  if (!Xml_ParseXmlDecl(decl, n, 1, &version, &encoding, &standalone)) return -1;
  if (!encoding.bytes || encoding.length == 0) return -2;
  const CharsetInfo* row = Cs_FindByName(reinterpret_cast<const char*>(encoding.bytes), encoding.length);
  return row ? Cs_RowId(row) : -1;
}
