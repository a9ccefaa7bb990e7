// Parsing a byte buffer as an HTML frame document, for html_dump, the HTML fuzz target and the
// HTML benchmark: the document records over an in-memory load of the load manager, the HTML tree
// builder with default frame settings (tables and frames on, scripts refused), the body offered in
// pieces of a chosen size with the records stepped after each piece, and a clock that moves one
// millisecond each time it is read, so that a step budget of 1 cuts work into many steps. The body is
// read as UTF-8 unless a charset is forced; the parse driver runs over its own settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "urlmime/mime_registry.h"
#include "parse_driver/parse_driver.h"
#include "urlmime/url_scheme.h"
#include "foundation/text/atom.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/tree.h"
#include "markup/html/doc_record.h"
#include "markup/html/html_builder.h"
#include "markup/html/html_serialize.h"
#include "markup/html/namespace_vocab.h"
#include "markup/tree/doc_convert.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"
#include "net/load_manager.h"

struct HtmlDumpOptions {
  int32_t chunk = 0;        // bytes offered at a time; 0 the whole body at once
  int32_t budget = -1;      // the builder's step budget in ms (0 and -1: none)
  int32_t charset = -1;     // a forced charset id, -1 none
  bool xml = false;         // XHTML with XML syntax and namespace processing
  FrameRecord* frame = nullptr;  // the frame the document belongs to (scripts run in its store)
  const char* url = nullptr;     // the document's address (default http://example.test/document.html)
  // Called after each step of the records (the document in the making), for a driver that runs
  // more beside the parse; null: nothing.
  void (*afterStep)(void* context) = nullptr;
  void* afterStepContext = nullptr;
  // The document kind's hooks (the node-size hook of a presentation that keeps element data);
  // null: none.
  const DocKindHooks* hooks = nullptr;
  // The handler the document is bound to (a builder set that parses parts with the tree builder);
  // null: the tree builder.
  DocKindHandler* kind = nullptr;
};

inline uint32_t& HtmlDump_Clock() {
  static uint32_t ticks = 0;
  return ticks;
}
inline uint32_t HtmlDump_Ticks() { return ++HtmlDump_Clock(); }

// A small seeded generator: a value below bound (0 for bound 0).
struct HtmlDumpRandom {
  uint32_t state;
  uint32_t operator()(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return bound ? (state >> 8) % bound : 0;
  }
};

// A generated document of about `size` bytes with a realistic mix: nested sections, paragraphs with
// inline formatting and links, lists, tables, character references, inline scripts and styles and
// comments; the same seed gives the same bytes. It ends in text without a line end.
inline std::string HtmlDump_Generate(size_t size, uint32_t seed) {
  HtmlDumpRandom next{seed};
  static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "widget", "player", "engine",
                                       "markup", "table", "list", "caf\xC3\xA9", "na\xC3\xAFve", "data", "node"};
  auto words = [&](std::string* out, int count) {
    for (int i = 0; i < count; i++) {
      if (i) *out += ' ';
      *out += kWords[next(sizeof kWords / sizeof kWords[0])];
    }
  };
  std::string out = "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>Generated</title>\n"
                    "<style>p { margin: 0 } .c1 { color: red }</style>\n"
                    "<script type=\"text/javascript\">var counter = 0; if (counter < 1) counter++;</script>\n"
                    "</head>\n<body>\n";
  int section = 0;
  while (out.size() < size) {
    out += "<div class=\"section\" id=\"s" + std::to_string(section++) + "\">\n<h2>";
    words(&out, 3);
    out += "</h2>\n";
    switch (next(6)) {
      case 0:
        out += "<ul>\n";
        for (int i = 0, n = 2 + static_cast<int>(next(5)); i < n; i++) {
          out += "<li><a href=\"/item/" + std::to_string(i) + "?a=1&amp;b=2\">";
          words(&out, 2);
          out += "</a>";
          if (next(3) == 0) {
            out += "<ol><li>";
            words(&out, 2);
            out += "<li>";
            words(&out, 1);
            out += "</ol>";
          }
          out += "\n";
        }
        out += "</ul>\n";
        break;
      case 1:
        out += "<table border=1 cellpadding=\"2\">\n<tr><th>name<th>value\n";
        for (int i = 0, n = 2 + static_cast<int>(next(4)); i < n; i++) {
          out += "<tr><td>";
          words(&out, 1);
          out += "</td><td align=right>" + std::to_string(next(1000)) + "&nbsp;&euro;</td></tr>\n";
        }
        out += "</table>\n";
        break;
      case 2:
        out += "<!-- a comment about ";
        words(&out, 2);
        out += " -->\n<script>document.title = 'x' + " + std::to_string(next(100)) + ";</script>\n";
        break;
      case 3:
        out += "<div class=\"inner\"><div><span class=c1>";
        words(&out, 4);
        out += "</span> &lt;tag&gt; &amp; &#233;&#x20AC;</div></div>\n";
        break;
      default:
        for (int i = 0, n = 1 + static_cast<int>(next(3)); i < n; i++) {
          out += "<p>";
          words(&out, 6);
          out += " <b>";
          words(&out, 2);
          out += "</b> <a href=\"http://example.test/";
          words(&out, 1);
          out += ".html\" title=\"link\">";
          words(&out, 2);
          out += "</a> <em>";
          words(&out, 1);
          out += "</em>.</p>\n";
        }
        break;
    }
    out += "</div>\n";
  }
  out += "<p>The end of the generated text";
  return out;
}

// Everything a parse needs; Start once, then any number of Parse calls, then Stop.
class HtmlDumpEnv {
 public:
  // 1, or 0 when an allocation fails.
  int32_t Start() {
    if (!Tree_Init(&arena_)) return 0;
    started_ = true;
    if (!Url_InitSchemes(&schemes_, &arena_) || !Mime_InitRegistry(&mime_, &arena_)) return 0;
    mimeMade_ = true;
    if (!Req_InitManager(&manager_, 0, nullptr, &mime_, &schemes_)) return 0;
    managerMade_ = true;
    RegisterVocabularies();
    Doc_InitTextRef(&context_, &vocabularies_);
    Doc_InitParseConfig(&config_, nullptr);
    Xml_InitHtmlScanner(&scanner_);
    Ldr_ParseSettingsInit(&parseSettings_, &defaultGroup_, &mime_);
    parseSettings_.forcedCharset = -1;
    Html_InitTreeBuilder(&handler_, &schemes_, &config_, &parseSettings_, &vocabularies_, &stepBudget_, &scanner_,
                         &mime_, &defaultGroup_);
    binding_ = DocKindBinding{&handler_, nullptr};
    Doc_SetTickSource(HtmlDump_Ticks);
    return 1;
  }

  void Stop() {
    Doc_SetTickSource(nullptr);
    if (started_ && handler_.start) Html_ClearTreeBuilder(&handler_);
    if (managerMade_) Req_FreeManager(&manager_);
    if (mimeMade_) Mime_FreeRegistry(&mime_);
    if (started_) Arena_Destroy(&arena_);
    started_ = mimeMade_ = managerMade_ = false;
  }

  // Parses the bytes into the set's current record: the record's final step result (1 done, 3
  // failed), or -6 when the document could not be opened. Close() frees it again.
  int32_t Parse(const uint8_t* bytes, int32_t length, const HtmlDumpOptions& options) {
    Doc_InitDocPool(&pool_, records_, DOC_POOL_RECORDS, nullptr, &context_, &manager_, nullptr);
    Doc_InitDocSet(&set_, &pool_);
    set_.frame = options.frame;
    binding_.hooks = options.hooks;
    binding_.handler = options.kind ? options.kind : &handler_;
    stepBudget_ = options.budget;
    handler_.options = options.xml ? (HTML_OPTION_XML_SYNTAX | HTML_OPTION_NAMESPACES) : 0;
    static const char kUrl[] = "http://example.test/document.html";
    Atom url = Atom_InternCStr(options.url ? options.url : kUrl);
    if (!url) return -6;
    const int32_t mime = Mime_LookupCode(&mime_, options.xml ? "application/xhtml+xml" : "text/html",
                                         options.xml ? 21 : 9, MIME_LOOKUP_NAME);
    const int32_t charset = options.charset >= 0 ? options.charset : CHARSET_UTF_8;
    const int32_t opened = Req_OpenData(&manager_, url, mime, charset, 0, &load_);
    Atom_Release(url);
    if (opened != 0) return -6;
    if (!Doc_OpenInSet(&set_, load_, &binding_)) {
      Req_FreeHandle(load_);
      load_ = nullptr;
      return -6;
    }
    const int32_t piece = options.chunk > 0 ? options.chunk : (length > 0 ? length : 1);
    int32_t offered = 0;
    if (length == 0) Req_FinishBody(load_);
    // Each piece is followed by steps until the records wait for more; the end of the body by
    // steps until they finish. A bound keeps a builder that never finishes from running forever.
    for (int64_t guard = 0; guard < 4 * static_cast<int64_t>(length) + 100000; guard++) {
      int32_t delay = 0x7FFFFFFF;
      const int32_t result = Doc_StepAllDocs(&set_, &delay);
      if (options.afterStep) options.afterStep(options.afterStepContext);
      const DocumentRecord* record = set_.current;
      if (!record) return 3;
      if (record->flags & DOC_FINISHED) return (record->flags & DOC_FAILED) ? 3 : 1;
      if (offered < length && (result == 0 || guard % 64 == 63)) {
        const int32_t n = length - offered < piece ? length - offered : piece;
        if (!Req_AppendBody(load_, bytes + offered, n)) return 3;
        offered += n;
        if (offered == length) Req_FinishBody(load_);
      }
    }
    return 3;
  }

  DocTree* Tree() { return set_.current ? &set_.current->tree : nullptr; }
  DocKindHandler* TreeBuilder() { return &handler_; }
  LoadManager* Manager() { return &manager_; }
  MimeRegistry* Mimes() { return &mime_; }
  ParseDriverSettings* ParseSettings() { return &parseSettings_; }
  const int32_t* DefaultGroup() { return &defaultGroup_; }
  const int32_t* StepBudget() { return &stepBudget_; }
  DocumentRecord* Current() { return set_.current; }
  SchemeRegistry* Schemes() { return &schemes_; }

  // The number of element nodes in the document's tree (0 without a tree).
  int32_t CountElements() {
    DocTree* tree = Tree();
    int32_t count = 0;
    if (tree && tree->root)
      Tree_Visit(tree, TREE_VISIT_ENTERING, tree->root, CountElement, &count, nullptr);
    return count;
  }

  void Close() {
    if (set_.pool) Doc_CloseAllDocs(&set_);
    if (load_) Req_FreeHandle(load_);
    load_ = nullptr;
    set_.pool = nullptr;
  }

  // The dump of the tree, then "#serialized" and the outer markup of the document element.
  std::string Print() {
    DocTree* tree = Tree();
    if (!tree) return "#failed\n";
    std::string out;
    MemHandle text = nullptr;
    if (Ser_DumpTree(tree, &text) != 0) return "#out of memory\n";
    out += static_cast<const char*>(text->block);
    Mem_FreeHandle(text);
    out += "#serialized\n";
    if (ArenaHandle html = Doc_FindHtmlElement(tree)) {
      if (Ser_SerializeNode(tree, html, 0, SER_OUTER, &text) != 0) return out + "#out of memory\n";
      const int32_t charset = Doc_StoredCharset(tree);  // the markup keeps the stored bytes
      MemHandle utf8 = charset >= 0 && charset != CHARSET_UTF_8
                           ? Str_NewHandleUtf8(static_cast<const char*>(text->block), Str_HandleLength(text),
                                               charset, nullptr)
                           : nullptr;
      out += static_cast<const char*>((utf8 ? utf8 : text)->block);
      if (utf8) Mem_FreeHandle(utf8);
      Mem_FreeHandle(text);
      out += "\n";
    }
    return out;
  }

 private:
  void RegisterVocabularies() {
    VocabRegistry* registry = &vocabularies_;
    NamespaceDesc descriptor;
    Doc_InitVocabRegistry(registry);
    Ser_DescribeHtmlNamespace(&descriptor, 0);
    const NamespaceDesc* html = Doc_RegisterNamespace(registry, &descriptor);
    if (!html || !Doc_RegisterHtmlVocab(registry, html)) return;
    Ser_DescribeXhtmlNamespace(&descriptor, 1);
    const NamespaceDesc* xhtml = Doc_RegisterNamespace(registry, &descriptor);
    if (!xhtml || !Doc_RegisterHtmlAttrVocab(registry, xhtml)) return;
    Ser_DescribeXmlNamespace(&descriptor, 2);
    const NamespaceDesc* xml = Doc_RegisterNamespace(registry, &descriptor);
    if (!xml || !Ser_RegisterXmlVocab(registry, xml)) return;
    Ser_DescribeXmlnsNamespace(&descriptor, 3);
    const NamespaceDesc* xmlns = Doc_RegisterNamespace(registry, &descriptor);
    if (!xmlns) return;
    Ser_RegisterNamedVocab(registry, xmlns);
  }

  static int32_t CountElement(ArenaHandle node, int32_t, void* payload, void* context) {
    (void)node;
    const auto* header = static_cast<const DocNodeHeader*>(payload);
    if (header && header->nodeClass && header->nodeClass->kind == DOC_KIND_ELEMENT) ++*static_cast<int32_t*>(context);
    return 0;
  }

  ::Tree arena_{};
  SchemeRegistry schemes_{};
  MimeRegistry mime_{};
  LoadManager manager_{};
  VocabRegistry vocabularies_{};
  DocContext context_{};
  CdataTemplate config_{};
  MarkupScannerOps scanner_{};
  ParseDriverSettings parseSettings_{};
  DocKindHandler handler_{};
  DocKindBinding binding_{};
  int32_t stepBudget_ = -1;
  int32_t defaultGroup_ = 0;
  DocumentPool pool_{};
  DocumentRecord records_[DOC_POOL_RECORDS]{};
  DocumentSet set_{};
  LoadHandle* load_ = nullptr;
  bool started_ = false, mimeMade_ = false, managerMade_ = false;
};

// Bad input: `count` seeded inputs, random markup and mutated pieces of generated markup, each
// parsed once whole and then with each allocation failing in turn (sticky, every step-th one for
// long runs), all with the heap moving every unpinned block on each allocation. Every parse must
// end with 1, 3 or -6, leave a tree that can be walked and printed, and give every block back when
// closed; one that finishes (1) in spite of a failing allocation must build the same tree. The number of faults found; each is reported on
// stderr.
// ends[0..2] count the runs with a failing allocation that ended with -6, 3 and 1.
inline int32_t HtmlDump_BadInput(HtmlDumpEnv* env, uint32_t seed, int32_t count, int32_t ends[3]) {
  HtmlDumpRandom next{seed};
  static const char* const kPieces[] = {"<", ">", "</", "/>", "<p>", "</p>", "<table>", "<tr>", "<td>", "</td>",
                                        "<form>", "</form>", "<select>", "<option>", "<b>", "</i>", "<a href=x>",
                                        "&amp;", "&nbsp;", "&#", "&", "<!--", "-->", "<!DOCTYPE html>", "<script>",
                                        "</script>", "<title>", "<frameset>", "<frame>", "<iframe>", "<?pi x?>",
                                        "<![CDATA[", "]]>", "<html>", "<body>", "<head>", "\"", "'", "=", " ",
                                        "\n", "text", "<meta charset=latin1>", "<li>", "<dd>", "<pre>\n", "\x01",
                                        "\xC3\xA9", "\xFF", "<xmp>", "<plaintext>", "<textarea>", "<caption>"};
  const std::string generated = HtmlDump_Generate(4096, seed);
  int32_t faults = 0;
  Mem_SetDebugMoveAll(1);
  for (int32_t i = 0; i < count; i++) {
    std::string input;
    if (i % 2 == 0) {
      for (uint32_t n = 1 + next(60); n > 0; n--) input += kPieces[next(sizeof kPieces / sizeof kPieces[0])];
    } else {
      const size_t start = next(static_cast<uint32_t>(generated.size() - 512));
      input = generated.substr(start, 200 + next(300));
      for (uint32_t n = next(8); n > 0; n--) input[next(static_cast<uint32_t>(input.size()))] = kPieces[next(8)][0];
    }
    HtmlDumpOptions options;
    options.chunk = static_cast<int32_t>(next(3) == 0 ? 0 : 1 + next(16));
    options.budget = static_cast<int32_t>(next(3)) - 1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const int32_t length = static_cast<int32_t>(input.size());
    Mem_SetDebugFailAt(0, 0);
    int32_t result = env->Parse(bytes, length, options);
    const int32_t calls = Mem_GetDebugAllocCalls();
    const std::string whole = env->Print();
    env->Close();
    int32_t baseline = 0, largest = 0;
    Mem_GetFreeStats(&baseline, &largest);
    if (result != 1 && result != 3) {
      std::fprintf(stderr, "input %d: status %d without a failing allocation\n", i, result);
      faults++;
    }
    const int32_t step = calls > 400 ? calls / 400 + 1 : 1;
    for (int32_t n = 1; n <= calls; n += step) {
      Mem_SetDebugFailAt(n, 1);
      result = env->Parse(bytes, length, options);
      Mem_SetDebugFailAt(0, 0);
      ends[result == -6 ? 0 : result == 3 ? 1 : 2]++;
      // The tree must still be whole enough to walk and print; a parse that finished in spite of
      // the failure must have lost nothing.
      if (result != -6 && env->Tree()) {
        const std::string printed = env->Print();
        if (printed.empty() || (result == 1 && printed != whole)) {
          std::fprintf(stderr, "input %d, allocation %d failing: finished with another tree\n", i, n);
          faults++;
        }
      }
      env->Close();
      if (result != 1 && result != 3 && result != -6) {
        std::fprintf(stderr, "input %d, allocation %d failing: status %d\n", i, n, result);
        faults++;
      }
      int32_t free = 0;
      Mem_GetFreeStats(&free, &largest);
      if (free != baseline) {
        std::fprintf(stderr, "input %d, allocation %d failing: %d bytes not given back\n", i, n, baseline - free);
        faults++;
        baseline = free;
      }
    }
    // The same input parses to the same tree again.
    result = env->Parse(bytes, length, options);
    if (env->Print() != whole) {
      std::fprintf(stderr, "input %d: a second parse gives another tree\n", i);
      faults++;
    }
    env->Close();
  }
  Mem_SetDebugMoveAll(0);
  const char* reason = nullptr;
  if (!Mem_CheckHeap(&reason)) {
    std::fprintf(stderr, "heap unsound: %s\n", reason ? reason : "");
    faults++;
  }
  return faults;
}
