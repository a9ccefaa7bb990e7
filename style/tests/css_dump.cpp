// Printing of the rule store, shared by the cssdump driver and the parser tests.
#include "style/tests/css_dump.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "markup/tree/doc_vocab.h"
#include "style/style_match.h"

namespace {

// Renders a parser's rule store as text that can be compared, feeds sheets into that store and
// checks that its heap holds exactly the records its lists reach. Everything hangs off the
// CssParser passed in: records are named by arena handles, and the helpers here turn a handle into
// a typed pointer and a record into text. A sheet has to be fed before a dump or a check has
// anything to show. The dump walks element buckets, then selectors, rules and declarations, and
// sorts what it collects, so hash order does not show. The check walks the same lists plus the
// value, atom and matched-list tables.
template <typename T>
T* Rec(CssParser* p, ArenaHandle h) {
  return static_cast<T*>(Css_Record(p, h));
}

// The length is passed explicitly, so the result does not depend on a terminator following the
// text in the store.
std::string Text(CssParser* p, int32_t offset, int32_t length) {
  return std::string(Css_StoreText(p, offset), static_cast<size_t>(length));
}

// A null record gives "*", which is how a compound or bucket without an element type is printed.
std::string ElementName(const ElementTypeRecord* e) {
  if (e == nullptr) return "*";
  NameText text;
  Doc_ElementName(e, &text);
  return std::string(text.bytes, static_cast<size_t>(text.length));
}

std::string Part(CssParser* p, const CssSelectorPart* part) {
  // Indexed by part->kind in the default case below: kind 4 gives "=", kind 9 gives "^=". A kind
  // that reaches the default case must be below 12, the number of entries.
  static const char* const kOps[] = {"", "", "", "", "=", "~=", "|=", "", "", "^=", "$=", "*="};
  switch (part->kind) {
    // Appended, not "#" + Text(...): GCC 12's optimiser reports a false overlap inside
    // std::string's insert for a literal added before a temporary string.
    case CSS_PART_ID: return std::string("#").append(Text(p, part->nameOffset, part->nameLength));
    case CSS_PART_CLASS: return std::string(".").append(Text(p, part->nameOffset, part->nameLength));
    case CSS_PART_ATTR: return std::string("[").append(Text(p, part->nameOffset, part->nameLength)).append("]");
    case CSS_PART_PSEUDO: {
      // Rows 7 to 10 of the pseudo table print with "::", the others with ":". These bounds depend
      // on the row order, so a table change that moves rows has to be matched here.
      const bool element = part->pseudoRow >= 7 && part->pseudoRow <= 10;
      const KeywordRow& row = kCssPseudosRows[part->pseudoRow].row;
      return std::string(element ? "::" : ":") +
             std::string(Kw_RowName(KW_TABLE_CssPseudos, &row), static_cast<size_t>(row.length));
    }
    case CSS_PART_LANG: return std::string(":lang(").append(Text(p, part->nameOffset, part->nameLength)).append(")");
    default:
      return std::string("[")
          .append(Text(p, part->nameOffset, part->nameLength))
          .append(kOps[part->kind])
          .append("\"")
          .append(Text(p, part->valueOffset, part->valueLength))
          .append("\"]");
  }
}

// Upper-case digits with a 0x prefix and no padding: 255 gives 0xFF. The longest result, 0x and
// eight digits, fits the buffer.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

std::string Declaration(CssParser* p, const CssDeclaration* d) {
  std::string out = "    ";
  const CssPropertyRecord* r = d->property;
  out += std::string(Css_PropertyName(r), static_cast<size_t>(r->row.length));
  // A declaration flagged as having no value prints only that mark; its value handle is not
  // resolved.
  if (d->flags & CSS_DECL_NO_VALUE) {
    out += " no-value";
  } else {
    const StyleEntry& e = Rec<CssValue>(p, d->value)->entry;
    out += " type " + std::to_string(e.valueType) + " flags " + Hex(e.flags) + " code " + std::to_string(e.code);
    // Codes below 211 get their keyword text after the number; 211 means the value words hold the
    // value.
    if (e.code < CSS_NO_KEYWORD) out += std::string(" ") + Css_KeywordText(e.code);
    out += " words";
    if ((e.valueType == STYLE_VT_TEXT || e.valueType == STYLE_VT_URL) && e.code == CSS_NO_KEYWORD) {
      // A reference names the store's record of its atom: print the text, not the handle.
      Atom a = e.value[0] ? Css_ReferenceAtom(p, e.value[0]) : nullptr;
      out += a ? " \"" + std::string(Atom_Text(a), static_cast<size_t>(Atom_Length(a))) + "\"" : std::string(" none");
    } else {
      // Prints one word fewer than Sty_EntryWords gives for the type, so an entry counted as 3
      // words prints value[0] and value[1].
      for (int32_t i = 0; i < Sty_EntryWords(e.valueType) - 1; ++i) out.append(" ").append(Hex(e.value[i]));
    }
  }
  out += " order " + std::to_string(d->order);
  if (d->flags & CSS_DECL_IMPORTANT) out += " important";
  out += " priority " + Hex(d->priority);
  return out + "\n";
}

}  // namespace

// The chain runs from the rightmost compound to the leftmost, so it is collected and reversed to
// read as written. For "div > p" the chain gives p, then div.
std::string CssDump_Selector(CssParser* p, ArenaHandle selector) {
  std::vector<ArenaHandle> compounds;
  for (ArenaHandle c = Rec<CssSelector>(p, selector)->chain; c; c = Rec<CssCompound>(p, c)->next) compounds.push_back(c);
  std::reverse(compounds.begin(), compounds.end());
  std::string out;
  for (size_t i = 0; i < compounds.size(); ++i) {
    const CssCompound* c = Rec<CssCompound>(p, compounds[i]);
    std::vector<std::string> parts;
    for (ArenaHandle h = c->parts; h; h = Rec<CssSelectorPart>(p, h)->next) parts.push_back(Part(p, Rec<CssSelectorPart>(p, h)));
    // Parts are linked in reverse too; without this ".a.b" would print as ".b.a".
    std::reverse(parts.begin(), parts.end());
    if (c->name) {
      out += std::string(Atom_Text(c->name), static_cast<size_t>(Atom_Length(c->name)));
    } else if (c->element || parts.empty()) {
      out += ElementName(c->element);
    }
    for (const std::string& s : parts) out += s;
    // The combinator is read from the left-hand compound and printed after it; the last compound
    // has nothing to its right, so its own is not printed.
    if (i + 1 < compounds.size()) {
      out += c->combinator == CSS_COMBINATOR_ADJACENT ? " + " : c->combinator == CSS_COMBINATOR_CHILD ? " > " : " ";
    }
  }
  return out;
}

// With pairs set, each declaration gives one "selector, tab, property" line; otherwise each
// element bucket gives a block with its selectors and their declarations.
std::string CssDump_Store(CssParser* p, bool pairs) {
  std::vector<std::string> lines;
  std::string out;
  for (int32_t b = 0; b < CSS_ELEMENT_BUCKETS; ++b) {
    for (ArenaHandle bh = static_cast<ArenaHandle>(p->store.elements.buckets[b]); bh;
         bh = static_cast<ArenaHandle>(Rec<CssElementBucket>(p, bh)->link)) {
      const CssElementBucket* bucket = Rec<CssElementBucket>(p, bh);
      std::vector<std::string> selectors;
      for (ArenaHandle sh = bucket->firstSelector; sh; sh = Rec<CssSelector>(p, sh)->next) {
        const CssSelector* s = Rec<CssSelector>(p, sh);
        const std::string text = CssDump_Selector(p, sh);
        std::string block = "  " + text + " priority " + Hex(s->priority) + " pseudo " + Hex(s->pseudoMask) +
                            " elements " + Hex(s->elementMask) + " flags " + Hex(s->flags) + " filter " +
                            Hex(s->filter) + "\n";
        for (ArenaHandle rh = s->rules; rh; rh = Rec<CssRule>(p, rh)->nextOfSelector) {
          for (ArenaHandle dh = Rec<CssRule>(p, rh)->firstDeclaration; dh; dh = Rec<CssDeclaration>(p, dh)->next) {
            const CssDeclaration* d = Rec<CssDeclaration>(p, dh);
            if (pairs) {
              lines.push_back(text + "\t" +
                              std::string(Css_PropertyName(d->property), static_cast<size_t>(d->property->row.length)));
            } else {
              block += Declaration(p, d);
            }
            // The rule's share of the list ends at lastDeclaration, even if that record's next
            // handle leads on.
            if (dh == Rec<CssRule>(p, rh)->lastDeclaration) break;
          }
        }
        selectors.push_back(block);
      }
      if (pairs) continue;
      // Sorting hides the order of selectors in the bucket list. Declarations keep their list
      // order inside each block.
      std::sort(selectors.begin(), selectors.end());
      const std::string name = bucket->name ? std::string(Atom_Text(bucket->name), static_cast<size_t>(Atom_Length(bucket->name)))
                                            : ElementName(bucket->element);
      std::string head = "bucket " + name + "\n";
      std::string body;
      for (const std::string& s : selectors) body += s;
      lines.push_back(head + body);
    }
  }
  std::sort(lines.begin(), lines.end());
  // Relies on the sort just before, since unique drops only neighbouring repeats. In pairs mode a
  // property set twice under one selector is listed once.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  // Bucket blocks already end in a newline; pair lines do not.
  for (const std::string& l : lines) out += l + (pairs ? "\n" : "");
  return out;
}

// Feeds the whole text twice, first with pass 1 and then with pass 0. If the copy cannot be
// allocated, nothing is fed and the caller is not told. The base URL atom is released on both ways
// out.
void CssDump_FeedSheet(CssParser* p, const std::string& text, CharsetId charset, const char* baseUrl) {
  Atom base = baseUrl ? Atom_InternCStr(baseUrl) : nullptr;
  // The text lies in a fixed block of the engine heap for the two passes.
  const int32_t n = static_cast<int32_t>(text.size());
  // An empty sheet still asks for one byte, so it goes through both passes like any other.
  uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(n > 0 ? n : 1));
  if (copy == nullptr) {
    if (base) Atom_Release(base);
    return;
  }
  if (n) std::copy(text.begin(), text.end(), copy);
  for (int32_t pass : {1, 0}) {
    // A fresh zeroed context for each pass, so nothing the first call may leave in it reaches the
    // second.
    CssSheetContext sheet{};
    sheet.baseUrl = base;
    sheet.text = copy;
    sheet.length = n;
    sheet.charset = charset;
    sheet.pass = pass;
    Css_FeedText(p, &sheet);
  }
  Mem_Free(copy);
  if (base) Atom_Release(base);
}

// Returns 1 when every handle reached is a live block, none is reached twice, every value named is
// stored, and the number reached equals the heap's record count. Otherwise returns 0.
int32_t CssDump_CheckStore(CssParser* p) {
  std::vector<ArenaHandle> seen;
  bool ok = true;
  // Records a handle, or clears ok if it is null or has no heap block. The loops test ok, so the
  // walk winds down after the first bad handle.
  auto visit = [&](ArenaHandle h) {
    if (!h || Arena_HeapBlockSize(&p->store.heap, h) == 0) {
      ok = false;
      return false;
    }
    seen.push_back(h);
    return true;
  };
  std::vector<ArenaHandle> values;
  for (int32_t b = 0; b < CSS_ELEMENT_BUCKETS && ok; ++b) {
    for (ArenaHandle bh = static_cast<ArenaHandle>(p->store.elements.buckets[b]); bh && ok;
         bh = static_cast<ArenaHandle>(Rec<CssElementBucket>(p, bh)->link)) {
      // Breaking here also skips the loop's step, which would read the link of a handle that has
      // just failed.
      if (!visit(bh)) break;
      for (ArenaHandle sh = Rec<CssElementBucket>(p, bh)->firstSelector; sh && ok; sh = Rec<CssSelector>(p, sh)->next) {
        if (!visit(sh)) break;
        for (ArenaHandle ch = Rec<CssSelector>(p, sh)->chain; ch && ok; ch = Rec<CssCompound>(p, ch)->next) {
          if (!visit(ch)) break;
          for (ArenaHandle ph = Rec<CssCompound>(p, ch)->parts; ph && ok; ph = Rec<CssSelectorPart>(p, ph)->next) visit(ph);
        }
        for (ArenaHandle rh = Rec<CssSelector>(p, sh)->rules; rh && ok; rh = Rec<CssRule>(p, rh)->nextOfSelector) {
          if (!visit(rh)) break;
          // If two rules share one declaration, walking the list from both would put it in seen
          // twice and fail the uniqueness test.
          if (Rec<CssRule>(p, rh)->nextOfRuleSet) continue;  // the last rule of a rule set owns the list
          for (ArenaHandle dh = Rec<CssRule>(p, rh)->firstDeclaration; dh && ok; dh = Rec<CssDeclaration>(p, dh)->next) {
            if (!visit(dh)) break;
            // Values are set aside rather than visited, because several declarations may name the
            // same one; the value table below visits each as a record of its own.
            if (Rec<CssDeclaration>(p, dh)->value) values.push_back(Rec<CssDeclaration>(p, dh)->value);
          }
        }
      }
    }
  }
  for (int32_t i = 0; i < CSS_VALUE_BUCKETS && ok; ++i) {
    for (ArenaHandle v = static_cast<ArenaHandle>(p->store.values.buckets[i]); v && ok;
         v = static_cast<ArenaHandle>(Rec<CssValue>(p, v)->link)) {
      visit(v);
    }
  }
  for (ArenaHandle a = p->store.atoms; a && ok; a = Rec<CssAtomRecord>(p, a)->next) visit(a);
  // Matched lists of style computation; each item names a stored value.
  for (int32_t i = 0; i < CSS_MATCHED_BUCKETS && ok; ++i) {
    for (ArenaHandle m = static_cast<ArenaHandle>(p->store.matched.buckets[i]); m && ok;
         m = static_cast<ArenaHandle>(Sty_MatchedList(p, m)->link)) {
      if (!visit(m)) break;
      CssMatchedList* list = Sty_MatchedList(p, m);
      for (int32_t k = 0; k < list->count; ++k) values.push_back(Sty_MatchedItems(list)[k].value);
    }
  }
  // Every declaration's value is a stored value.
  std::sort(seen.begin(), seen.end());
  // Binary search needs the sorted order made above, as does the search for neighbouring
  // duplicates that follows.
  for (ArenaHandle v : values) {
    if (!std::binary_search(seen.begin(), seen.end(), v)) ok = false;
  }
  const bool unique = std::adjacent_find(seen.begin(), seen.end()) == seen.end();
  // The count catches records that are allocated but on none of the lists: with 10 in the heap and
  // 9 reached, the result is 0.
  return ok && unique && static_cast<int32_t>(seen.size()) == p->store.heap.recordCount;
}
