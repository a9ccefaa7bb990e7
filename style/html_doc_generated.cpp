// Generated content: the boxes of ::before and ::after, whose text comes from the pseudo element's
// content value. One string is shown as it is; a list (strings, attr(), counter(), counters() and
// the quote keywords) is made into text for each element. The document's counters and its quote
// depth are counted as the build walk meets elements in document order: counter-reset makes an
// instance whose scope is the element, its following siblings and their descendants (it closes
// when the element's parent ends), counter-increment adds to the innermost instance, and an
// element or pseudo element that names a counter no scope holds resets one of its own to 0.
#include <cstdint>
#include <cstring>

#include "foundation/charsets/cs_types.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/tree/doc_tree.h"
#include "style/css_parser.h"
#include "style/html_doc_internal.h"
#include "style/style_getters.h"
#include "style/style_match.h"

namespace {

constexpr ArenaHandle NO_MATCH = 0xFFFFFFFFu;  // the matched style was computed and is empty
// Bounds against hostile pages: counter instances alive at once, and the bytes of one content text.
constexpr int32_t COUNTER_LIMIT = 4096;
constexpr int32_t CONTENT_LIMIT = 4096;

}  // namespace

// The content texts stored in the document's text pool, one range per distinct text: a rebuilt
// element's content reuses its range, so restyles do not grow the pool. And the counters and quote
// depth of the build.
struct HdocGeneratedTexts {
  struct Entry {
    Atom text;  // one reference
    uint32_t offset, length;
  };
  Entry* entries;
  int32_t count, capacity;
  struct Counter {
    Atom name;          // one reference
    int32_t value;
    ArenaHandle scope;  // the document node whose end closes the instance
  };
  Counter* counters;  // innermost last
  int32_t counterCount, counterCapacity;
  int32_t quoteDepth;
  // The content each element with a ::before or ::after content was built with.
  struct Built {
    ArenaHandle element;  // the document node
    Atom content[2];      // the declared content after (7) and before (8), one reference each
  };
  Built* built;
  int32_t builtCount, builtCapacity;
};

namespace {

HdocGeneratedTexts* State(DocObserver* observer) {
  if (observer->generatedTexts) return observer->generatedTexts;
  auto* texts = static_cast<HdocGeneratedTexts*>(Mem_Alloc(static_cast<int32_t>(sizeof(HdocGeneratedTexts))));
  if (!texts) return nullptr;
  *texts = HdocGeneratedTexts{};
  observer->generatedTexts = texts;
  return texts;
}

// Makes room for one more element of an array of the given size: 1, or 0 when memory ran out.
template <typename T>
int32_t Grow(T** items, int32_t count, int32_t* capacity) {
  if (count < *capacity) return 1;
  const int32_t grown = *capacity ? *capacity * 2 : 8;
  auto* fresh = static_cast<T*>(Mem_Alloc(grown * static_cast<int32_t>(sizeof(T))));
  if (!fresh) return 0;
  if (count) std::memcpy(static_cast<void*>(fresh), *items, static_cast<size_t>(count) * sizeof(T));
  if (*items) Mem_Free(*items);
  *items = fresh;
  *capacity = grown;
  return 1;
}

// The pool range of the content text: 1 with it, 0 when memory ran out.
int32_t GeneratedTextRange(DocObserver* observer, Atom content, uint32_t* offset, uint32_t* length) {
  HdocGeneratedTexts* texts = State(observer);
  if (!texts) return 0;
  for (int32_t i = 0; i < texts->count; ++i) {
    if (texts->entries[i].text == content) {
      *offset = texts->entries[i].offset;
      *length = texts->entries[i].length;
      return 1;
    }
  }
  if (!Grow(&texts->entries, texts->count, &texts->capacity)) return 0;
  // The content text joins the document's text pool (sheets and attributes are in the document's
  // charset), so that its holder reads it as it reads the document's own text. The atom's block
  // is pinned while the pool grows.
  Mem_Lock(content);
  const int32_t stored = Doc_StoreText(observer->tree, Atom_Text(content), Atom_Length(content), 0, offset, length);
  Mem_Unlock(content);
  if (!stored) return 0;
  texts->entries[texts->count++] = HdocGeneratedTexts::Entry{Atom_Retain(content), *offset, *length};
  return 1;
}

// ---- Counters ----

HdocGeneratedTexts::Counter* Innermost(HdocGeneratedTexts* texts, const char* name, int32_t length) {
  for (int32_t i = texts->counterCount - 1; i >= 0; --i) {
    Atom at = texts->counters[i].name;
    if (Atom_Length(at) == length && std::memcmp(Atom_Text(at), name, static_cast<size_t>(length)) == 0) {
      return &texts->counters[i];
    }
  }
  return nullptr;
}

// A new instance of the counter: 1 (also when the limit is reached and none is made), 0 when memory
// ran out.
int32_t Reset(HdocGeneratedTexts* texts, const char* name, int32_t length, int32_t value, ArenaHandle scope) {
  if (texts->counterCount >= COUNTER_LIMIT) return 1;
  if (!Grow(&texts->counters, texts->counterCount, &texts->counterCapacity)) return 0;
  Atom atom = Atom_Intern(name, length, 0);
  if (!atom) return 0;
  texts->counters[texts->counterCount++] = HdocGeneratedTexts::Counter{atom, value, scope};
  return 1;
}

int32_t Saturate(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

bool NameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<uint8_t>(c) >= 0x80 || c == '\\';
}
bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads "name [integer]" pairs of a counter property's text, calling each(name, length, number,
// given) for each: 1, or 0 when a call failed.
template <typename Each>
int32_t ForEachCounter(const char* text, int32_t length, Each each) {
  int32_t i = 0;
  while (i < length) {
    while (i < length && Space(text[i])) i++;
    const int32_t start = i;
    while (i < length && NameChar(text[i])) i++;
    if (i == start) break;
    const int32_t nameLength = i - start;
    while (i < length && Space(text[i])) i++;
    int64_t number = 0;
    bool given = false, negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
      negative = text[i] == '-';
      i++;
    }
    while (i < length && text[i] >= '0' && text[i] <= '9') {
      number = number * 10 + (text[i++] - '0');
      if (number > INT32_MAX) number = INT32_MAX;
      given = true;
    }
    if (!each(text + start, nameLength, Saturate(negative ? -number : number), given)) return 0;
  }
  return 1;
}

// The text of a counter property in the record, or null (none, absent).
Atom CounterText(DocObserver* observer, StyleReader* reader, int32_t property) {
  const StyleEntry* e = Sty_FindEntry(reader, property);
  if (!e || e->valueType != STYLE_VT_TEXT || !e->value[0]) return nullptr;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  return facts.parser ? Css_ReferenceAtom(facts.parser, e->value[0]) : nullptr;
}

// ---- Content lists ----

// A growing text of bounded size.
struct TextOut {
  char* bytes;
  int32_t length, capacity;
  bool ok;
  void Add(const char* text, int32_t n) {
    if (!ok || n <= 0) return;
    if (length + n > CONTENT_LIMIT) n = CONTENT_LIMIT - length;
    if (n <= 0) return;
    if (length + n > capacity) {
      int32_t grown = capacity ? capacity * 2 : 64;
      while (grown < length + n) grown *= 2;
      char* fresh = static_cast<char*>(Mem_Alloc(grown));
      if (!fresh) {
        ok = false;
        return;
      }
      if (length) std::memcpy(fresh, bytes, static_cast<size_t>(length));
      if (bytes) Mem_Free(bytes);
      bytes = fresh;
      capacity = grown;
    }
    std::memcpy(bytes + length, text, static_cast<size_t>(n));
    length += n;
  }
};

// Reads a quoted string at *at (the quote char there): its body as written in *span. false when
// it does not end.
bool ReadQuoted(const char* text, int32_t length, int32_t* at, CssSpan* span) {
  const char quote = text[*at];
  int32_t i = *at + 1;
  const int32_t start = i;
  while (i < length && text[i] != quote) i += text[i] == '\\' && i + 1 < length ? 2 : 1;
  if (i >= length) return false;
  span->text = text + start;
  span->length = i - start;
  *at = i + 1;
  return true;
}

// Adds a string's body with its escapes resolved in the document's charset.
void AddUnescaped(TextOut* out, const CssSpan* span, CharsetId charset) {
  CssSpan plain;
  int32_t owned = 0;
  if (!Css_Unescape(span, charset, &plain, &owned)) {
    out->ok = false;
    return;
  }
  out->Add(plain.text, plain.length);
  if (owned) Mem_Free(const_cast<char*>(plain.text));
}

bool NameIs(const char* text, int32_t length, const char* name) {
  int32_t i = 0;
  for (; name[i]; ++i) {
    if (i >= length) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return i == length;
}

// The list-style keyword of a counter style name (decimal when not known).
int32_t CounterStyle(const char* name, int32_t length) {
  static const struct {
    const char* name;
    int32_t code;
  } kStyles[] = {{"decimal", 39},     {"decimal-leading-zero", 40}, {"lower-alpha", 78}, {"lower-latin", 80},
                 {"lower-roman", 81}, {"upper-alpha", 158},         {"upper-latin", 159}, {"upper-roman", 160},
                 {"none", CSS_KW_NONE}, {"disc", CSS_KW_DISC},      {"circle", 26},       {"square", 136}};
  for (const auto& s : kStyles) {
    if (NameIs(name, length, s.name)) return s.code;
  }
  return 39;
}

// Adds a counter's value in the style.
void AddCounterValue(DocObserver* observer, TextOut* out, int32_t value, int32_t style) {
  if (style == CSS_KW_NONE) return;
  if (style == CSS_KW_DISC || style == 26 || style == 136) {
    // Bullets exist as characters in Unicode documents only.
    static const char* const kBullets[3] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA"};
    if (Doc_StoredCharset(observer->tree) == CHARSET_UTF_8) {
      out->Add(kBullets[style == CSS_KW_DISC ? 0 : style == 26 ? 1 : 2], 3);
    }
    return;
  }
  char buffer[HDOC_COUNTER_BYTES];
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (!ops || !ops->formatCounter) return;
  out->Add(buffer, ops->formatCounter(observer->layout, style, value, buffer));
}

// The quote pairs that apply to the element: the pseudo element's, else the nearest of the element
// and its ancestors that has any; 0 when none says, 1 when found (*text the strings as written,
// null for none).
int32_t FindQuotes(DocObserver* observer, ArenaHandle* pseudoStyle, ArenaHandle node, Atom* text) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  *text = nullptr;
  auto look = [&](ArenaHandle* record) -> int32_t {
    StyleReader reader;
    Sty_BeginRead(&reader, record, facts.styles);
    const StyleEntry* e = Sty_FindEntry(&reader, STYLE_PROP_QUOTES);
    int32_t found = 0;
    if (e && e->code != CSS_KW_INHERIT) {
      found = 1;
      if (e->valueType == STYLE_VT_TEXT && e->value[0]) *text = Css_ReferenceAtom(facts.parser, e->value[0]);
    }
    Sty_EndRead(&reader);
    return found;
  };
  if (look(pseudoStyle)) return 1;
  DocTree* tree = observer->tree;
  for (ArenaHandle at = node; at && Doc_NodeKind(tree, at) == DOC_KIND_ELEMENT;) {
    const ArenaHandle matched = Hdoc_GetSlot(tree, at, 0);
    if (matched && matched != NO_MATCH) {
      ArenaHandle declared = 0;
      if (!Sty_BuildDeclaredStyle(facts.parser, facts.styles, matched, 0, nullptr, &declared)) return -6;
      const int32_t found = look(&declared);
      Sty_ReleaseRecord(&declared, facts.styles);
      if (found) return 1;
    }
    const TreeNode* links = Tree_GetNode(tree, at);
    at = links ? links->parent : 0;
  }
  return 0;
}

// Adds the open (close 0) or close (1) quote of the depth.
void AddQuote(DocObserver* observer, TextOut* out, ArenaHandle* pseudoStyle, ArenaHandle node, int32_t depth,
              int32_t close) {
  Atom quotes = nullptr;
  const int32_t found = FindQuotes(observer, pseudoStyle, node, &quotes);
  if (found < 0) {
    out->ok = false;
    return;
  }
  if (!found) {
    // The default pairs: double quotes outside, single ones inside, curly where the charset has them.
    const bool unicode = Doc_StoredCharset(observer->tree) == CHARSET_UTF_8;
    static const char* const kCurly[4] = {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99"};
    static const char* const kPlain[4] = {"\"", "\"", "'", "'"};
    const int32_t which = (depth > 0 ? 2 : 0) + close;
    out->Add(unicode ? kCurly[which] : kPlain[which], unicode ? 3 : 1);
    return;
  }
  if (!quotes) return;  // quotes: none
  // The pair of the depth, the last pair for deeper quotes; the atom pinned while its strings are
  // read.
  Mem_Lock(quotes);
  const char* text = Atom_Text(quotes);
  const int32_t length = Atom_Length(quotes);
  CssSpan strings[2] = {};
  int32_t index = 0, i = 0;
  while (i < length) {
    if (text[i] != '"' && text[i] != '\'') {
      i++;
      continue;
    }
    CssSpan span;
    if (!ReadQuoted(text, length, &i, &span)) break;
    const int32_t pair = index / 2;
    if (pair <= depth) strings[index % 2] = span;
    index++;
  }
  if (strings[close].text) AddUnescaped(out, &strings[close], Doc_StoredCharset(observer->tree));
  Mem_Unlock(quotes);
}

// The text of a content list for the element's pseudo element; counters and quotes it names are
// counted. 1 with *out (one reference), 0 when memory ran out.
int32_t EvaluateContent(DocObserver* observer, ArenaHandle node, ArenaHandle* pseudoStyle, const char* text,
                        int32_t length, Atom* result) {
  *result = nullptr;
  HdocGeneratedTexts* state = State(observer);
  if (!state) return 0;
  const CharsetId charset = Doc_StoredCharset(observer->tree);
  TextOut out{nullptr, 0, 0, true};
  int32_t i = 0;
  while (i < length && out.ok) {
    if (Space(text[i])) {
      i++;
      continue;
    }
    CssSpan span;
    if (text[i] == '"' || text[i] == '\'') {
      if (!ReadQuoted(text, length, &i, &span)) break;
      AddUnescaped(&out, &span, charset);
      continue;
    }
    const int32_t start = i;
    while (i < length && NameChar(text[i])) i++;
    const char* name = text + start;
    const int32_t nameLength = i - start;
    if (nameLength == 0) {
      i++;
      continue;
    }
    if (i >= length || text[i] != '(') {
      // The quote keywords: a quote of the depth (close-quote only inside a quote) and the depth
      // changed.
      if (NameIs(name, nameLength, "open-quote")) {
        AddQuote(observer, &out, pseudoStyle, node, state->quoteDepth, 0);
        state->quoteDepth++;
      } else if (NameIs(name, nameLength, "close-quote")) {
        if (state->quoteDepth > 0) AddQuote(observer, &out, pseudoStyle, node, --state->quoteDepth, 1);
      } else if (NameIs(name, nameLength, "no-open-quote")) {
        state->quoteDepth++;
      } else if (NameIs(name, nameLength, "no-close-quote")) {
        if (state->quoteDepth > 0) state->quoteDepth--;
      }
      continue;
    }
    // A function: its arguments, names and strings separated by commas.
    i++;
    CssSpan args[3] = {};
    int32_t count = 0;
    while (i < length && text[i] != ')') {
      if (Space(text[i]) || text[i] == ',') {
        i++;
        continue;
      }
      CssSpan arg{};
      if (text[i] == '"' || text[i] == '\'') {
        if (!ReadQuoted(text, length, &i, &arg)) break;
      } else {
        const int32_t argStart = i;
        while (i < length && text[i] != ')' && text[i] != ',' && !Space(text[i])) {
          i += text[i] == '\\' && i + 1 < length ? 2 : 1;
        }
        arg.text = text + argStart;
        arg.length = i - argStart;
      }
      if (count < 3) args[count] = arg;
      count++;
    }
    if (i < length) i++;  // past ')'
    if (count == 0) continue;
    const bool counter = NameIs(name, nameLength, "counter");
    const bool counters = NameIs(name, nameLength, "counters");
    if (NameIs(name, nameLength, "attr")) {
      // The element's attribute value, nothing without the attribute.
      char attrName[64];
      if (args[0].length <= 0 || args[0].length >= static_cast<int32_t>(sizeof attrName)) continue;
      std::memcpy(attrName, args[0].text, static_cast<size_t>(args[0].length));
      attrName[args[0].length] = 0;
      for (int32_t c = 0; c < args[0].length; ++c) {
        if (attrName[c] >= 'A' && attrName[c] <= 'Z') attrName[c] = static_cast<char>(attrName[c] - 'A' + 'a');
      }
      char value[CONTENT_LIMIT];
      int32_t valueLength = 0;
      if (Hdoc_AttrCopy(observer->tree, node, attrName, value, sizeof value, &valueLength) && valueLength > 0) {
        out.Add(value, valueLength);
      }
    } else if (counter || counters) {
      // A counter no scope holds is reset to 0 on the pseudo element.
      if (!Innermost(state, args[0].text, args[0].length) && !Reset(state, args[0].text, args[0].length, 0, node)) {
        out.ok = false;
        break;
      }
      const CssSpan* styleName = counters ? (count > 2 ? &args[2] : nullptr) : (count > 1 ? &args[1] : nullptr);
      const int32_t style = styleName ? CounterStyle(styleName->text, styleName->length) : 39;
      if (counter) {
        const HdocGeneratedTexts::Counter* c = Innermost(state, args[0].text, args[0].length);
        if (c) AddCounterValue(observer, &out, c->value, style);
      } else {
        // Every instance in scope, outermost first, joined by the separator.
        bool first = true;
        for (int32_t k = 0; k < state->counterCount && out.ok; ++k) {
          Atom at = state->counters[k].name;
          if (Atom_Length(at) != args[0].length ||
              std::memcmp(Atom_Text(at), args[0].text, static_cast<size_t>(args[0].length)) != 0) {
            continue;
          }
          if (!first && count > 1) AddUnescaped(&out, &args[1], charset);
          first = false;
          AddCounterValue(observer, &out, state->counters[k].value, style);
        }
      }
    }
    // url(): images as generated content are not built.
  }
  if (out.ok) {
    *result = Atom_Intern(out.bytes ? out.bytes : "", out.length, 0);
    if (!*result) out.ok = false;
  }
  if (out.bytes) Mem_Free(out.bytes);
  return out.ok ? 1 : 0;
}

}  // namespace

void Hdoc_FreeGeneratedTexts(DocObserver* observer) {
  HdocGeneratedTexts* texts = observer->generatedTexts;
  observer->generatedTexts = nullptr;
  if (!texts) return;
  for (int32_t i = 0; i < texts->count; ++i) Atom_Release(texts->entries[i].text);
  if (texts->entries) Mem_Free(texts->entries);
  for (int32_t i = 0; i < texts->counterCount; ++i) Atom_Release(texts->counters[i].name);
  if (texts->counters) Mem_Free(texts->counters);
  for (int32_t i = 0; i < texts->builtCount; ++i) {
    for (Atom a : texts->built[i].content) {
      if (a) Atom_Release(a);
    }
  }
  if (texts->built) Mem_Free(texts->built);
  Mem_Free(texts);
}

int32_t Hdoc_ApplyCounterProperties(DocObserver* observer, ArenaHandle* style, ArenaHandle scope) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!facts.styles || !style || !*style) return 1;
  StyleReader reader;
  Sty_BeginRead(&reader, style, facts.styles);
  Atom reset = CounterText(observer, &reader, STYLE_PROP_COUNTER_RESET);
  Atom increment = CounterText(observer, &reader, STYLE_PROP_COUNTER_INCREMENT);
  Sty_EndRead(&reader);
  if (!reset && !increment) return 1;
  HdocGeneratedTexts* state = State(observer);
  if (!state) return 0;
  // Resets first, then increments (CSS 2.1 12.4); each atom pinned while instances are made.
  int32_t ok = 1;
  if (reset) {
    Mem_Lock(reset);
    ok = ForEachCounter(Atom_Text(reset), Atom_Length(reset), [&](const char* name, int32_t length, int32_t n, bool given) {
      return Reset(state, name, length, given ? n : 0, scope);
    });
    Mem_Unlock(reset);
  }
  if (ok && increment) {
    Mem_Lock(increment);
    ok = ForEachCounter(Atom_Text(increment), Atom_Length(increment),
                        [&](const char* name, int32_t length, int32_t n, bool given) {
                          if (!Innermost(state, name, length) && !Reset(state, name, length, 0, scope)) return 0;
                          HdocGeneratedTexts::Counter* c = Innermost(state, name, length);
                          if (c) c->value = Saturate(static_cast<int64_t>(c->value) + (given ? n : 1));
                          return 1;
                        });
    Mem_Unlock(increment);
  }
  return ok;
}

void Hdoc_CloseCounterScopes(DocObserver* observer, ArenaHandle node) {
  HdocGeneratedTexts* state = observer->generatedTexts;
  if (!state) return;
  while (state->counterCount > 0 && state->counters[state->counterCount - 1].scope == node) {
    Atom_Release(state->counters[--state->counterCount].name);
  }
}

// ---- The content an element was built with, for restyles and removals ----

namespace {

// Elements that never show generated content.
bool NoGeneratedContent(int32_t elementId) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t never[] = {id.applet, id.base,     id.button, id.embed,  id.frame,    id.frameset, id.head,
                           id.html,   id.iframe,   id.img,    id.input,  id.link,     id.meta,     id.object,
                           id.optgroup, id.option, id.param,  id.script, id.select,   id.style,    id.textarea,
                           id.title,  id.canvas};
  for (int32_t e : never) {
    if (elementId == e) return true;
  }
  return false;
}

HdocGeneratedTexts::Built* FindBuilt(HdocGeneratedTexts* texts, ArenaHandle element) {
  if (!texts) return nullptr;
  for (int32_t i = 0; i < texts->builtCount; ++i) {
    if (texts->built[i].element == element) return &texts->built[i];
  }
  return nullptr;
}

void DropBuilt(HdocGeneratedTexts* texts, HdocGeneratedTexts::Built* entry) {
  for (Atom a : entry->content) {
    if (a) Atom_Release(a);
  }
  *entry = texts->built[--texts->builtCount];
}

// Keeps the declared content (null: none) the element's pseudo element is built with: 1, or 0
// when memory ran out.
int32_t NoteBuiltContent(DocObserver* observer, ArenaHandle element, int32_t pseudo, Atom content) {
  HdocGeneratedTexts::Built* entry = FindBuilt(observer->generatedTexts, element);
  if (!entry && !content) return 1;
  if (!entry) {
    HdocGeneratedTexts* texts = State(observer);
    if (!texts || !Grow(&texts->built, texts->builtCount, &texts->builtCapacity)) return 0;
    entry = &texts->built[texts->builtCount++];
    *entry = HdocGeneratedTexts::Built{element, {nullptr, nullptr}};
  }
  Atom& slot = entry->content[pseudo == 8 ? 1 : 0];
  if (content) Atom_Retain(content);
  if (slot) Atom_Release(slot);
  slot = content;
  if (!entry->content[0] && !entry->content[1]) DropBuilt(observer->generatedTexts, entry);
  return 1;
}

// The pseudo element's own declarations (rules whose selector names it), in cascade order, into
// *style (the caller releases it), and their content (the rule store's atom, no reference of its
// own), null for none: 1, or 0 when memory ran out.
int32_t PseudoStyleContent(const HdocFrameFacts& facts, ArenaHandle matched, int32_t pseudo, ArenaHandle* style,
                           Atom* out) {
  *out = nullptr;
  *style = 0;
  const uint32_t state = pseudo == 8 ? CSS_WALK_BEFORE : CSS_WALK_AFTER;
  if (!Sty_BuildDeclaredStyle(facts.parser, facts.styles, matched, state, nullptr, style)) return 0;
  StyleReader reader;
  Sty_BeginRead(&reader, style, facts.styles);
  const uint32_t reference = Sty_GetContent(&reader);
  Sty_EndRead(&reader);
  *out = reference ? Css_ReferenceAtom(facts.parser, reference) : nullptr;
  return 1;
}

// The declared content of the element's pseudo element, as above: 1, or 0 when memory ran out.
int32_t DeclaredContent(const HdocFrameFacts& facts, ArenaHandle matched, int32_t pseudo, Atom* out) {
  ArenaHandle style = 0;
  if (!PseudoStyleContent(facts, matched, pseudo, &style, out)) return 0;
  Sty_ReleaseRecord(&style, facts.styles);
  return 1;
}

}  // namespace

void Hdoc_ForgetGeneratedContent(DocObserver* observer, ArenaHandle element) {
  if (HdocGeneratedTexts::Built* entry = FindBuilt(observer->generatedTexts, element)) {
    DropBuilt(observer->generatedTexts, entry);
  }
}

void Hdoc_ReleaseGeneratedContent(DocObserver* observer, int32_t pseudo, ArenaHandle element) {
  NoteBuiltContent(observer, element, pseudo, nullptr);  // dropping a reference needs no memory
  const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, element);
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (layoutNode && observer->layout && ops && ops->releaseGenerated) {
    ops->releaseGenerated(observer->layout, layoutNode, pseudo);
  }
}

int32_t Hdoc_GeneratedContentChanged(DocObserver* observer, ArenaHandle element) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const ArenaHandle matched = Hdoc_GetSlot(observer->tree, element, 0);
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (!facts.parser || !facts.styles || !matched || matched == NO_MATCH || !ops || !ops->buildGenerated) return 0;
  if (NoGeneratedContent(Hdoc_ElementId(observer->tree, element))) return 0;
  const HdocGeneratedTexts::Built* entry = FindBuilt(observer->generatedTexts, element);
  const int32_t sides[] = {8, 7};
  for (int32_t pseudo : sides) {
    Atom now = nullptr;
    if (!DeclaredContent(facts, matched, pseudo, &now)) return -6;
    const Atom was = entry ? entry->content[pseudo == 8 ? 1 : 0] : nullptr;
    if (now != was) return 1;
  }
  return 0;
}

int32_t Elem_BuildGeneratedContent(DocObserver* observer, int32_t pseudo, const HdocInsertHint* hint, ArenaHandle node,
                                   int32_t elementId, ArenaHandle layoutNode) {
  if (NoGeneratedContent(elementId)) return 1;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle matched = Hdoc_GetSlot(observer->tree, node, 0);
  if (!facts.parser || !facts.styles || !matched || matched == NO_MATCH || !ops || !ops->buildGenerated) return 1;
  // What the pseudo element inherits comes from the element's node when layout resolves the style.
  ArenaHandle style = 0;
  Atom content = nullptr;
  if (!PseudoStyleContent(facts, matched, pseudo, &style, &content)) return 0;
  int32_t ok = NoteBuiltContent(observer, node, pseudo, content);
  // The pseudo element is a child of the element: its counters close with the element.
  if (ok && content) ok = Hdoc_ApplyCounterProperties(observer, &style, node);
  constexpr int32_t markLength = static_cast<int32_t>(sizeof CSS_CONTENT_LIST_MARK - 1);
  Atom evaluated = nullptr;
  if (ok && content && Atom_Length(content) >= markLength &&
      std::memcmp(Atom_Text(content), CSS_CONTENT_LIST_MARK, markLength) == 0) {
    Mem_Lock(content);
    ok = EvaluateContent(observer, node, &style, Atom_Text(content) + markLength, Atom_Length(content) - markLength,
                         &evaluated);
    Mem_Unlock(content);
    content = evaluated;
  }
  if (ok && content && Atom_Length(content) > 0) {
    uint32_t offset = 0, length = 0;
    ok = GeneratedTextRange(observer, content, &offset, &length) && length > 0;
    // Content before is built as the element starts, when its node holds nothing yet, and content
    // after as it ends: both are appended to the element's node. Their boxes keep the boxes the
    // hint names, so that in a rebuilt inline element they stand before what follows the run.
    const HdocInsertHint inside = {0, hint ? hint->parent : 0, hint ? hint->before : 0};
    ArenaHandle made = 0;
    if (ok) ok = ops->buildGenerated(observer->layout, layoutNode, &inside, static_cast<intptr_t>(node), style, pseudo, &made);
    if (ok && made) {
      ArenaHandle text = 0;
      ok = ops->buildText(observer->layout, made, &inside, static_cast<int32_t>(offset), static_cast<int32_t>(length), 0,
                          &text) &&
           ops->endElement(observer->layout, &inside, made);
      // The element's node remembers it has content before (64) or after (128), for rebuilds.
      if (ok && ops->markNode) ops->markNode(observer->layout, layoutNode, pseudo == 8 ? 64 : 128);
    }
  }
  if (evaluated) Atom_Release(evaluated);
  Sty_ReleaseRecord(&style, facts.styles);
  return ok;
}
