// A document built by the HTML tree builder over the fakes: a registry with the browser's
// vocabularies, a document record in a frame's set, and a feeder that plays the load reader
// (converted text in chunks, text left over handed again, rewinds).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/html/doc_record.h"
#include "markup/html/frame_hooks.h"
#include "markup/html/subresource_hooks.h"
#include "markup/html/doc_observer.h"
#include "markup/html/html_builder.h"
#include "markup/html/html_builder_services.h"
#include "markup/items/script_services.h"

struct DocScriptList;

constexpr int32_t BUILDER_TYPE_HTML = 10;
constexpr int32_t BUILDER_TYPE_XHTML = 13;
constexpr int32_t BUILDER_TYPE_IMAGE = 60;
constexpr int32_t BUILDER_TYPE_VIDEO = 70;

// The script side as the compile path sees it: the entry, its resource and what reached the
// charset driver and the compiler.
struct FakeScript {
  bool entry = true;  // the list knows the entry
  DocScriptListInfo info{};
  bool ready = true, complete = true;
  int32_t mime = 22;
  bool hasContentType = false;
  std::string contentType;
  std::string body;
  bool host = true;
  int32_t compileAnswer = 0;
  // Seen by the driver's last run and asked of the body.
  uint32_t driverFlags = 0;
  int32_t driverDocument = -1, bodyCharset = -2;
  bool driverWholeBody = false;  // the document charset and detection states read the whole body
  // What the compiler received.
  std::string compiledText;
  int32_t compiledCharset = -2, compiledLine = 0, compiles = 0;
};

struct BuilderFakes {
  HtmlFrameFacts frame{0, 0, 0, 0, 0, 1, 2, 0};
  HtmlBrowserFacts browser{0, 0};
  int32_t contentType = BUILDER_TYPE_HTML;
  std::vector<std::string> calls;
  bool rewound = false;
  int32_t rewindOffset = 0;
  bool failRewind = false;
  // The frame's script-request state that the frame hooks give (answered: 1 unless refused).
  DocFrameScriptState scriptState{};
  bool scriptStateRefused = false;
  int32_t quirks = -1;
  DocScriptList* scriptStore = nullptr;
  intptr_t scriptEntry[4] = {};
  FakeScript script;
  // The event-handler texts stored with render items: "element-name event-kind text".
  std::vector<std::string> eventTexts;
  bool failRenderItem = false;
  void Call(const std::string& call) { calls.push_back(call); }
  std::string Calls() const {
    std::string out;
    for (const std::string& c : calls) out += c + "\n";
    return out;
  }
};
extern BuilderFakes g_builder;
// The frame calls the builder's frames answer: no charset, no load from text, the script state above.
extern const DocFrameHooks g_builderFrameHooks;
// The sheets, scripts and image decoders the builder asks for, recorded as calls.
extern const DocSubresourceHooks g_builderSubresourceHooks;
// The builder's frame shows its document: an observer over a presentation without slots, whose
// layout makes an element's node the element itself (the render items hold event-handler texts).
extern DocObserver g_builderObserver;
extern HtmlDocHandler g_builderPresentation;
extern const DocRenderHooks g_builderRenderHooks;

struct BuildOptions {
  int32_t chunk = 0;        // 0: the whole text at once
  int32_t budget = -1;      // the tokenizer's budget per write
  int32_t charset = -1;     // the session's charset (-1: undecided)
  uint32_t handlerOptions = HTML_OPTION_XML_SYNTAX | HTML_OPTION_NAMESPACES;
  bool plain = false;       // the plain variant
  SchemeRegistry* urlContext = nullptr;  // the URL schemes of the handler (none: URLs stay as written)
};

class BuilderDocument {
 public:
  BuilderDocument();
  ~BuilderDocument();
  // Builds the bytes; 1 when the document was closed, 0 when the build failed.
  int32_t Build(const std::string& bytes, const BuildOptions& options = BuildOptions{});
  // Stops the session and frees the tree (the heap must be back at its figure).
  void Close();
  // The indented dump of the tree (the markup tools' form).
  std::string Dump();
  DocTree* Tree() { return &record_.tree; }
  DocParseSession* Session() { return &record_.session; }
  DocumentRecord* Record() { return &record_; }
  std::vector<int32_t> hookCodes;
  int32_t writes = 0;

 private:
  DocKindHandler handler_{};
  DocumentSet set_{};
  DocumentRecord record_{};
  intptr_t load_[8] = {};
  intptr_t frame_[8] = {};
  int32_t budget_ = -1;
};

// Reads a file of the test data folder.
std::string Builder_ReadData(const std::string& relative);
