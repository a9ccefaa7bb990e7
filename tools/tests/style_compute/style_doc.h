// A parsed HTML page with a rule store over it, for the style computation tests and styledump: the
// page goes through the HTML tree builder (as html_dump runs it), the sheets through the CSS
// parser, and every element can be matched and given its declared style.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "markup/tree/doc_tree.h"
#include "style/css_parser.h"
#include "style/style_match.h"
#include "style/style_record.h"
#include "tools/html_dump.h"

class StyleDoc {
 public:
  StyleDoc();
  ~StyleDoc();

  // The media types of the document (bit per media row); set before Load.
  void SetMedia(uint32_t mediaTypes);
  // The user sheet (origin 1) read when the parser starts; set before Load.
  void SetUserSheet(const std::string& css);
  // Parses the page, then starts the parser (quirks or not) and feeds the sheets as author sheets:
  // the texts of the page's style elements unless `withStyleElements` is false, then `sheet`. 1, or
  // 0 when the page could not be parsed.
  int32_t Load(const std::string& html, const std::string& sheet, bool quirks = false, bool withStyleElements = true);

  DocTree* Tree() { return env_.Tree(); }
  DocumentRecord* Document() { return env_.Current(); }
  CssParser* Parser() { return &parser_; }
  StyleStore* Store() { return &store_; }
  CssDocContext* Context() { return &doc_; }
  CssSettings* Settings() { return &settings_; }

  // Element nodes in document order.
  std::vector<ArenaHandle> Elements();
  // "#id", or the tag name and its index among the elements of that name ("p[2]").
  std::string Label(ArenaHandle element);
  // The element's tag name.
  std::string TagName(ArenaHandle element);
  ArenaHandle Find(const std::string& label);
  // The element's attribute chunk (0 without attributes).
  ArenaHandle Chunk(ArenaHandle element);

  // The matched list of the element (0 when nothing matched); fails the test when it cannot be had.
  ArenaHandle Matched(ArenaHandle element);
  // The labels of the elements the selector matches, in document order, separated by spaces; the
  // selector is fed alone as a fresh store's only author rule.
  // *accepted (optional) tells whether the store took the selector.
  std::string Match(const std::string& selector, bool* accepted = nullptr);
  // Selectors held by the store's buckets.
  static int32_t CountSelectors(CssParser* parser);
  // Set when a lookup or a computation above failed.
  bool Failed() const { return failed_; }
  // The declared style of the element: the cascade over its matched list with the given steps.
  ArenaHandle Declared(ArenaHandle element, uint32_t state = 0, const StyleDeclaredSteps* steps = nullptr);

 private:
  void StopParser();

  HtmlDumpEnv env_;
  CssSettings settings_{};
  CssDocContext doc_{};
  CssParser parser_{};
  StyleStore store_{};
  bool envStarted_ = false, parserOpen_ = false, pageOpen_ = false, failed_ = false;
  std::vector<ArenaHandle> declared_;
  // Label's index of each element among the elements of its name, counted once per page.
  std::unordered_map<ArenaHandle, int32_t> labelIndexes_;
  bool labelsCounted_ = false;
};

// The entry of a property in a style record, or null.
const StyleEntry* StyleDoc_Entry(StyleStore* store, ArenaHandle* record, int32_t property);
