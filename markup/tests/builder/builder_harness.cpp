// The builder harness: the vocabularies, the document record, the reader's part and the dump.
#include "markup/tests/builder/builder_harness.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/cs_convert.h"
#include "foundation/cs_table.h"
#include "markup/html/namespace_vocab.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"

namespace {

struct Shared {
  VocabRegistry registry;
  DocContext context;
  CdataTemplate configTemplate;
  MarkupScannerOps scannerOps;
  int32_t group = 0;
  Shared() {
    Doc_InitVocabRegistry(&registry);
    NamespaceDesc descriptor;
    Ser_DescribeHtmlNamespace(&descriptor, 0);
    const NamespaceDesc* html = Doc_RegisterNamespace(&registry, &descriptor);
    Doc_RegisterHtmlVocab(&registry, html);
    Ser_DescribeXhtmlNamespace(&descriptor, 1);
    const NamespaceDesc* xhtml = Doc_RegisterNamespace(&registry, &descriptor);
    Doc_RegisterHtmlAttrVocab(&registry, xhtml);
    Ser_DescribeXmlNamespace(&descriptor, 2);
    Doc_RegisterNamespace(&registry, &descriptor);
    Ser_RegisterXmlVocab(&registry, nullptr);
    Ser_RegisterNamedVocab(&registry, nullptr);
    Doc_InitTextRef(&context, &registry);
    Doc_InitParseConfig(&configTemplate, nullptr);
    Xml_InitHtmlScanner(&scannerOps);
  }
};

Shared& Vocab() {
  static Shared shared;
  return shared;
}

int32_t SizeOf(int32_t, const NameRef*, int32_t baseSize, int32_t) { return baseSize; }

int32_t RecordHook(DocumentRecord* record, int32_t code, ArenaHandle) {
  reinterpret_cast<BuilderDocument*>(record->hookContext)->hookCodes.push_back(code);
  return 1;
}

// The text the reader hands on: the body converted from the session's charset.
std::string Convert(const std::string& bytes, const LoadCharsetState& charset) {
  const int32_t to = charset.outputCharset;
  const int32_t from = charset.charset >= 0 ? charset.charset : to;
  if (to < 0 || from == to) return bytes;
  int32_t consumed = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t n = static_cast<int32_t>(bytes.size());
  const int32_t bound = Cs_ConvertBuffer(nullptr, in, n, to, from, &consumed);
  if (bound < 0) return bytes;
  std::string out(static_cast<size_t>(bound) + 1, '\0');
  consumed = 0;
  const int32_t written = Cs_ConvertBuffer(reinterpret_cast<uint8_t*>(out.data()), in, n, to, from, &consumed);
  out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return out;
}

std::string Text(const char* bytes, int32_t length) {
  return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

std::string AtomText(Atom atom) { return atom ? Text(Atom_Text(atom), Atom_Length(atom)) : std::string(); }

}  // namespace

BuilderDocument::BuilderDocument() {
  Shared& shared = Vocab();
  set_.frame = reinterpret_cast<FrameRecord*>(frame_);
  record_.set = &set_;
  Doc_SetTreeContext(&record_.tree, &shared.context);
  Doc_InitDocTree(&record_.tree, SizeOf);
  record_.tree.treeOutputCharset = -1;
  record_.mutationHook = RecordHook;
  record_.hookContext = reinterpret_cast<intptr_t>(this);
  record_.url = Atom_Intern("http://example.test/doc", 23, 0);
}

BuilderDocument::~BuilderDocument() { Close(); }

void BuilderDocument::Close() {
  if (record_.session.handler) Html_StopParseSession(&record_.session);
  if (record_.tree.pageTable || record_.tree.text.block) Doc_FreeDocTree(&record_.tree);
  Atom_Release(record_.url);
  Atom_Release(record_.baseUrl);
  record_.url = record_.baseUrl = nullptr;
}

int32_t BuilderDocument::Build(const std::string& bytes, const BuildOptions& options) {
  Shared& shared = Vocab();
  budget_ = options.budget;
  if (options.plain) {
    Html_InitPlainBuilder(&handler_, nullptr, &shared.configTemplate, nullptr, &shared.registry, &budget_,
                          &shared.scannerOps, reinterpret_cast<MimeRegistry*>(load_), &shared.group);
  } else {
    Html_InitTreeBuilder(&handler_, nullptr, &shared.configTemplate, nullptr, &shared.registry, &budget_,
                         &shared.scannerOps, reinterpret_cast<MimeRegistry*>(load_), &shared.group);
  }
  handler_.options = static_cast<intptr_t>(options.handlerOptions);
  g_builder.rewound = false;
  DocParseSession* session = &record_.session;
  if (!Html_StartParseSession(session, &handler_, reinterpret_cast<LoadHandle*>(load_), &record_, &record_.tree))
    return 0;
  if (options.charset >= 0) {
    CsSelect selection = session->charset;
    Cs_SelectSet(&selection, options.charset);
    Html_SessionSetWords(session, &selection);
  }
  if (options.plain) return 1;
  std::string text = Convert(bytes, session->readerCharset);
  const size_t chunk = options.chunk > 0 ? static_cast<size_t>(options.chunk) : text.size();
  size_t pos = 0;
  size_t available = std::min(chunk, text.size());
  int32_t idle = 0;
  while (idle < 4) {
    const bool final = available >= text.size();
    int32_t used = static_cast<int32_t>(available - pos);
    writes++;
    const int32_t result =
        Html_OnReaderData(reinterpret_cast<LoadHandle*>(load_), reinterpret_cast<const uint8_t*>(text.data()) + pos,
                          &used, static_cast<int32_t>(pos), session->readerCharset.outputCharset, final ? 1 : 0,
                          session);
    if (result & 2) return 0;
    if (result & 1) return 1;
    pos += static_cast<size_t>(used);
    idle = used > 0 ? 0 : idle + 1;
    if (record_.flags & DOC_PENDING_FLUSH) {
      record_.flags &= ~DOC_PENDING_FLUSH;
      if (Html_HandlerFlushPending(session) == -6) return 0;
      idle = 0;
    }
    if (g_builder.rewound) {
      g_builder.rewound = false;
      text = Convert(bytes, session->readerCharset);
      pos = std::min(static_cast<size_t>(g_builder.rewindOffset), text.size());
      available = std::min(pos + chunk, text.size());
      idle = 0;
      continue;
    }
    if (!final) {
      available = std::min(available + chunk, text.size());
      idle = 0;
    }
  }
  return 0;
}

std::string BuilderDocument::Dump() {
  std::string out;
  DocTree* tree = &record_.tree;
  if (tree->doctypeName || tree->doctypePublicId || tree->doctypeSystemId) {
    out += "| <!DOCTYPE " + AtomText(tree->doctypeName);
    if (tree->doctypePublicId || tree->doctypeSystemId)
      out += " \"" + AtomText(tree->doctypePublicId) + "\" \"" + AtomText(tree->doctypeSystemId) + "\"";
    out += ">\n";
  }
  if (tree->root)
    for (ArenaHandle c = Tree_GetNode(tree, tree->root)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling)
      DumpInto(&out, c, 0);
  return out;
}

std::string BuilderDocument::DumpNode(ArenaHandle node) {
  std::string out;
  DumpInto(&out, node, 0);
  return out;
}

void BuilderDocument::DumpInto(std::string* out, ArenaHandle node, int32_t depth) {
  DocTree* tree = &record_.tree;
  const std::string indent = "| " + std::string(static_cast<size_t>(depth) * 2, ' ');
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header) return;
  const uint32_t kind = header->nodeClass->kind;
  if (kind == DOC_KIND_ELEMENT || kind == DOC_KIND_RESERVED) {
    DocElementPayload* payload = Doc_ElementPayload(tree, node);
    NameText name;
    Doc_GetRefName(&payload->name, 1, &name);
    *out += indent + "<" + Text(name.bytes, name.length) + ">\n";
    Doc_ReleaseRefName(&payload->name, 1);
    std::vector<std::string> attrs;
    AttrIter iter;
    if (Attr_IterBegin(&iter, tree, Doc_ElementPayload(tree, node)->firstChunk)) {
      AttrEntry* entry = nullptr;
      const char* value = nullptr;
      int32_t length = 0;
      while (Attr_IterNext(&iter, &entry, &value, &length)) {
        NameText attrName;
        Doc_GetRefName(&entry->name, 0, &attrName);
        attrs.push_back(Text(attrName.bytes, attrName.length) + "=\"" + Text(value, length) + "\"");
        Doc_ReleaseRefName(&entry->name, 0);
      }
      Attr_IterEnd(&iter);
    }
    std::sort(attrs.begin(), attrs.end());
    for (const std::string& a : attrs) *out += indent + "  " + a + "\n";
  } else if (kind == DOC_KIND_TEXT || kind == DOC_KIND_COMMENT || kind == DOC_KIND_CDATA) {
    const DocTextPayload piece = *Doc_TextPayload(tree, node);
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    const std::string text = Text(pool + piece.textOffset, static_cast<int32_t>(piece.textLength));
    Mem_Unlock(tree->text.block);
    if (kind == DOC_KIND_TEXT) *out += indent + "\"" + text + "\"\n";
    else if (kind == DOC_KIND_COMMENT) *out += indent + "<!-- " + text + " -->\n";
    else *out += indent + "<![CDATA[" + text + "]]>\n";
  } else if (kind == DOC_KIND_PI) {
    const DocPiPayload pi = *static_cast<const DocPiPayload*>(Tree_GetPayload(tree, node));
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    const std::string target = Text(pool + pi.targetOffset, static_cast<int32_t>(pi.targetLength));
    const std::string data = Text(pool + pi.dataOffset, static_cast<int32_t>(pi.dataLength));
    Mem_Unlock(tree->text.block);
    *out += indent + "<?" + target + " " + data + ">\n";
  }
  for (ArenaHandle c = Tree_GetNode(tree, node)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling)
    DumpInto(out, c, depth + 1);
}

std::string Builder_ReadData(const std::string& relative) {
  std::ifstream in(std::string(TOBREL_TEST_DATA) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
