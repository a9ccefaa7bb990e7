// Parsing a byte buffer as a standalone XML document, for xml_doc, the XML document fuzz target and
// the standalone document tests:
// a holder over the browser pieces it needs (URL schemes, MIME registry, load manager, the name
// vocabularies with the four namespaces, the XML scanner and parser class), the body given to an
// in-memory load in pieces of a chosen size with the holder stepped after each piece.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/charsets/cs_types.h"
#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/html/html_serialize.h"
#include "markup/html/namespace_vocab.h"
#include "markup/html/standalone_doc.h"
#include "markup/html/xml_serialize.h"
#include "markup/tree/doc_convert.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"
#include "net/load_manager.h"
#include "parse_driver/parse_driver.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url_scheme.h"

class XmlDocEnv {
 public:
  // 1, or 0 when an allocation fails.
  int32_t Start() {
    if (!Tree_Init(&arena_)) return 0;
    started_ = true;
    if (!Url_InitSchemes(&schemes_, &arena_) || !Mime_InitRegistry(&mime_, &arena_)) return 0;
    mimeMade_ = true;
    if (!Req_InitManager(&manager_, 0, nullptr, &mime_, &schemes_)) return 0;
    managerMade_ = true;
    if (!RegisterVocabularies()) return 0;
    Doc_InitTextRef(&context_, &vocabularies_);
    Doc_InitParseConfig(&config_, nullptr);
    Xml_InitXmlScanner(&scanner_);
    Xml_InitParser(&parserClass_, &scanner_.base);
    Ldr_ParseSettingsInit(&parseSettings_, &defaultGroup_, &mime_);
    parseSettings_.forcedCharset = -1;
    env_ = DocStandaloneEnv{nullptr, &context_, &manager_, &parseSettings_, &schemes_, &config_, &vocabularies_,
                            &stepBudget_, &parserClass_,
                            Mime_LookupCode(&mime_, "text/xml", 8, MIME_LOOKUP_NAME), &mime_, &defaultGroup_};
    return 1;
  }

  void Stop() {
    if (managerMade_) Req_FreeManager(&manager_);
    if (mimeMade_) Mime_FreeRegistry(&mime_);
    if (started_) Arena_Destroy(&arena_);
    started_ = mimeMade_ = managerMade_ = false;
  }

  // Parses the bytes offered `chunk` bytes at a time (0: at once): 1 complete, 3 complete and
  // failed, -6 when the document could not be opened. Close() frees it.
  int32_t Parse(const uint8_t* bytes, int32_t length, int32_t chunk) {
    holder_ = Doc_NewStandaloneDoc(&env_);
    if (!holder_) return -6;
    static const char kUrl[] = "http://example.test/document.xml";
    Atom url = Atom_Intern(kUrl, static_cast<int32_t>(sizeof kUrl - 1), 0);
    if (!url) return -6;
    LoadHandle* load = nullptr;
    const int32_t opened = Req_OpenData(&manager_, url, env_.xmlMimeCode, CHARSET_UTF_8, 0, &load);
    Atom_Release(url);
    if (opened != 0 || !load) return -6;
    Doc_SetStandaloneSource(holder_, load);
    if (!Doc_ParseStandaloneDoc(holder_)) return -6;
    const int32_t piece = chunk > 0 ? chunk : (length > 0 ? length : 1);
    int32_t offered = 0;
    if (length == 0) Req_FinishBody(load);
    for (int64_t guard = 0; guard < 4 * static_cast<int64_t>(length) + 1000; guard++) {
      int32_t delay = 0x7FFFFFFF;
      const int32_t result = Doc_StepStandaloneDoc(holder_, &delay);
      if (result & 1) return (result & 2) ? 3 : 1;
      if (offered < length) {
        const int32_t n = length - offered < piece ? length - offered : piece;
        if (!Req_AppendBody(load, bytes + offered, n)) return 3;
        offered += n;
        if (offered == length) Req_FinishBody(load);
      }
    }
    return 3;
  }

  DocTree* Tree() {
    DocumentRecord* record = holder_ ? Doc_StandaloneRecord(holder_) : nullptr;
    return record ? &record->tree : nullptr;
  }

  void Close() {
    if (holder_) Doc_DeleteStandaloneDoc(holder_);
    holder_ = nullptr;
  }

  // The dump of the tree, then "#serialized" and the XML of the document (without a final line
  // end); in xmlOnly form the XML alone.
  std::string Print(bool xmlOnly) {
    DocTree* tree = Tree();
    if (!tree) return "#failed\n";
    std::string out;
    MemHandle text = nullptr;
    if (!xmlOnly) {
      if (Ser_DumpTree(tree, &text) != 0) return "#out of memory\n";
      out += static_cast<const char*>(text->block);
      Mem_FreeHandle(text);
      out += "#serialized\n";
    }
    if (Ser_SerializeXml(tree, tree->root, tree->root, 0, &text) != 0) return out + "#out of memory\n";
    out.append(static_cast<const char*>(text->block), static_cast<size_t>(Str_HandleLength(text)));
    Mem_FreeHandle(text);
    return out;
  }

  StandaloneDoc* Holder() { return holder_; }
  const DocStandaloneEnv* Env() { return &env_; }

 private:
  int32_t RegisterVocabularies() {
    VocabRegistry* registry = &vocabularies_;
    NamespaceDesc descriptor;
    Doc_InitVocabRegistry(registry);
    Ser_DescribeHtmlNamespace(&descriptor, 0);
    const NamespaceDesc* html = Doc_RegisterNamespace(registry, &descriptor);
    if (!html || !Doc_RegisterHtmlVocab(registry, html)) return 0;
    Ser_DescribeXhtmlNamespace(&descriptor, 1);
    const NamespaceDesc* xhtml = Doc_RegisterNamespace(registry, &descriptor);
    if (!xhtml || !Doc_RegisterHtmlAttrVocab(registry, xhtml)) return 0;
    Ser_DescribeXmlNamespace(&descriptor, 2);
    const NamespaceDesc* xml = Doc_RegisterNamespace(registry, &descriptor);
    if (!xml || !Ser_RegisterXmlVocab(registry, xml)) return 0;
    Ser_DescribeXmlnsNamespace(&descriptor, 3);
    const NamespaceDesc* xmlns = Doc_RegisterNamespace(registry, &descriptor);
    if (!xmlns) return 0;
    return Ser_RegisterNamedVocab(registry, xmlns);
  }

  ::Tree arena_{};
  SchemeRegistry schemes_{};
  MimeRegistry mime_{};
  LoadManager manager_{};
  VocabRegistry vocabularies_{};
  DocContext context_{};
  CdataTemplate config_{};
  MarkupScannerOps scanner_{};
  SaxParserClass parserClass_{};
  ParseDriverSettings parseSettings_{};
  DocStandaloneEnv env_{};
  int32_t stepBudget_ = -1;
  int32_t defaultGroup_ = 0;
  StandaloneDoc* holder_ = nullptr;
  bool started_ = false, mimeMade_ = false, managerMade_ = false;
};
