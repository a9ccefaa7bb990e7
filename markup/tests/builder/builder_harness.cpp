// The builder harness: the vocabularies, the document record, the reader's part and the dump.
#include "markup/tests/builder/builder_harness.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_table.h"
#include "markup/html/html_serialize.h"
#include "markup/html/namespace_vocab.h"
#include "markup/html/vocab_registry.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "parse_driver/parse_driver.h"
#include "markup/xml/markup_scanner.h"

namespace {

// The drivers the builders start are the fakes'; they only need settings to be bound to.
ParseDriverSettings g_parseSettings{};

// Holds the vocabularies and settings that all documents use in common. The registry is
// initialised first because the later steps register into it or bind to it. Each vocabulary is
// tied to the pointer that registration returned, not to the local descriptor, which is refilled
// for the next namespace.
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

// Built on the first call and kept until the process ends, so the namespaces are registered only
// once however many documents are made.
Shared& Vocab() {
  static Shared shared;
  return shared;
}

// Each node gets just its base size, with no extra room by element.
int32_t SizeOf(int32_t, const NameRef*, int32_t baseSize, int32_t) { return baseSize; }

int32_t RecordHook(DocumentRecord* record, int32_t code, ArenaHandle) {
  // hookContext is the BuilderDocument's own address, stored as an integer by the constructor.
  reinterpret_cast<BuilderDocument*>(record->hookContext)->hookCodes.push_back(code);
  return 1;
}

// The text the reader hands on: the body converted from the session's charset.
std::string Convert(const std::string& bytes, const LoadCharsetState& charset) {
  const int32_t to = charset.outputCharset;
  // An undecided charset counts as the output charset, so the bytes pass through unconverted.
  const int32_t from = charset.charset >= 0 ? charset.charset : to;
  if (to < 0 || from == to) return bytes;
  int32_t consumed = 0;
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t n = static_cast<int32_t>(bytes.size());
  // The first call has no output buffer and only measures. If it fails, the bytes are returned as
  // they are, whereas a failure of the second call gives an empty text.
  const int32_t bound = Cs_ConvertBuffer(nullptr, in, n, to, from, &consumed);
  if (bound < 0) return bytes;
  std::string out(static_cast<size_t>(bound) + 1, '\0');
  // Cleared because the measuring call may have written to it.
  consumed = 0;
  const int32_t written = Cs_ConvertBuffer(reinterpret_cast<uint8_t*>(out.data()), in, n, to, from, &consumed);
  out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return out;
}

}  // namespace

// Wires a record, its set and the global observer together without a real frame: frame_ only lends
// its address as frame and layout. The record and the observer point into this object, so it must
// stay where it was built.
BuilderDocument::BuilderDocument() {
  Shared& shared = Vocab();
  set_.frame = reinterpret_cast<FrameRecord*>(frame_);
  record_.set = &set_;
  // Frame hooks that a test installed beforehand are kept; the render and sub-resource hooks are
  // replaced every time.
  if (!Doc_GetFrameHooks()) Doc_SetFrameHooks(&g_builderFrameHooks);
  Doc_SetRenderHooks(&g_builderRenderHooks);
  Doc_SetSubresourceHooks(&g_builderSubresourceHooks);
  g_builderObserver = DocObserver{};
  g_builderObserver.handler = &g_builderPresentation;
  g_builderObserver.record = &record_;
  g_builderObserver.tree = &record_.tree;
  g_builderObserver.frame = set_.frame;
  g_builderObserver.layout = reinterpret_cast<LayoutContext*>(frame_);
  Doc_SetTreeContext(&record_.tree, &shared.context);
  Doc_InitDocTree(&record_.tree, SizeOf);
  record_.tree.treeOutputCharset = -1;
  record_.mutationHook = RecordHook;
  record_.hookContext = reinterpret_cast<intptr_t>(this);
  record_.url = Atom_Intern("http://example.test/doc", 23, 0);
}

BuilderDocument::~BuilderDocument() { Close(); }

void BuilderDocument::Close() {
  // The session works on the tree, so it is stopped before the tree is freed.
  if (record_.session.handler) Html_StopParseSession(&record_.session);
  if (record_.tree.pageTable || record_.tree.text.block) Doc_FreeDocTree(&record_.tree);
  Atom_Release(record_.url);
  Atom_Release(record_.baseUrl);
  // Cleared so that the destructor, which calls Close again, cannot release the same atoms twice.
  record_.url = record_.baseUrl = nullptr;
}

// Plays the load reader: converts the bytes, offers a growing window of them and offers again what
// was not taken, until the builder reports an end. The plain variant returns 1 as soon as its
// session has started and is fed no bytes.
int32_t BuilderDocument::Build(const std::string& bytes, const BuildOptions& options) {
  Shared& shared = Vocab();
  // Kept in a member because the handler is given its address and outlives this call.
  budget_ = options.budget;
  if (options.plain) {
    Html_InitPlainBuilder(&handler_, nullptr, &shared.configTemplate, &g_parseSettings, &shared.registry, &budget_,
                          &shared.scannerOps, reinterpret_cast<MimeRegistry*>(load_), &shared.group);
  } else {
    Html_InitTreeBuilder(&handler_, options.urlContext, &shared.configTemplate, &g_parseSettings, &shared.registry,
                         &budget_, &shared.scannerOps, reinterpret_cast<MimeRegistry*>(load_), &shared.group);
  }
  handler_.options = static_cast<intptr_t>(options.handlerOptions);
  // Drops a rewind left over from an earlier document, which would otherwise move the first round.
  g_builder.rewound = false;
  DocParseSession* session = &record_.session;
  if (!Html_StartParseSession(session, &handler_, reinterpret_cast<LoadHandle*>(load_), &record_, &record_.tree))
    return 0;
  if (options.charset >= 0) {
    // Has to come before the conversion below, which reads the session's charset.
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
  // Gives up after four rounds in a row in which the whole text was on offer and nothing was
  // taken, flushed or rewound.
  while (idle < 4) {
    const bool final = available >= text.size();
    // Goes in as the bytes on offer and comes back as the bytes taken.
    int32_t used = static_cast<int32_t>(available - pos);
    writes++;
    const int32_t result =
        Html_OnReaderData(reinterpret_cast<LoadHandle*>(load_), reinterpret_cast<const uint8_t*>(text.data()) + pos,
                          &used, static_cast<int32_t>(pos), session->readerCharset.outputCharset, final ? 1 : 0,
                          session);
    // The failure bit is tested first, so it wins when both bits are set.
    if (result & 2) return 0;
    if (result & 1) return 1;
    // With 10 bytes and chunks of 4, a first round that takes 3 leaves pos at 3; the window then
    // grows to 8 and the next round offers 5 bytes.
    pos += static_cast<size_t>(used);
    session->reader.position = static_cast<int32_t>(pos);  // as the load reader counts what was taken
    idle = used > 0 ? 0 : idle + 1;
    if (record_.flags & DOC_PENDING_FLUSH) {
      // Cleared before the flush, so that a request raised during it is kept for the next round.
      record_.flags &= ~DOC_PENDING_FLUSH;
      if (Html_HandlerFlushPending(session) == -6) return 0;
      idle = 0;
    }
    if (g_builder.rewound) {
      g_builder.rewound = false;
      // The rewind may come with a new charset, so the original bytes are converted again and the
      // old text is dropped.
      text = Convert(bytes, session->readerCharset);
      pos = std::min(static_cast<size_t>(g_builder.rewindOffset), text.size());
      session->reader.position = static_cast<int32_t>(pos);
      available = std::min(pos + chunk, text.size());
      idle = 0;
      // The window was just set from the new position; going on would widen it by a second chunk.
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
  MemHandle text = nullptr;
  if (Ser_DumpTree(&record_.tree, &text) != 0) return "(no memory)";
  // Copied before the unlock and the free, so the string does not depend on the handle.
  std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  return out;
}

// Binary mode keeps line ends and charset bytes exactly as stored. A file that cannot be opened
// gives an empty string, not an error.
std::string Builder_ReadData(const std::string& relative) {
  std::ifstream in(std::string(TOBREL_TEST_DATA) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
