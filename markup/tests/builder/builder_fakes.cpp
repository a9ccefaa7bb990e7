// Call-recording fakes of what the HTML tree builder uses of the loaders, the MIME registry, frames,
// the sub-resource manager and the script engine.
#include <cstring>

#include "urlmime/url.h"
#include "foundation/charsets/cs_table.h"
#include "markup/html/doc_links.h"
#include "markup/html/doc_observer.h"
#include "markup/html/html_builder_services.h"
#include "parse_driver/parse_driver.h"
#include "markup/items/render_item_services.h"
#include "markup/items/script_services.h"
#include "markup/tests/builder/builder_harness.h"

BuilderFakes g_builder;

// ---- The load reader and the parse driver ----

int32_t Req_InitReader(LoadReader* reader, LoadHandle* handle, LoadReaderTarget target, void* context,
                       LoadCharsetState* charset, LoadParseDetect* detect) {
  *reader = LoadReader{};
  // The reset above drops whatever an earlier session left in the reader, so only the words set
  // here differ from the defaults.
  reader->handle = handle;
  reader->target = target;
  reader->context = context;
  reader->charset = charset;
  reader->detect = detect;
  return 1;
}
// Only the receiver changes; position, charset and detection state stay, so a new target goes on
// where the old one stopped.
void Req_SetReaderTarget(LoadReader* reader, LoadReaderTarget target, void* context) {
  reader->target = target;
  reader->context = context;
}
void Req_CloseReader(LoadReader*) {}
int32_t Req_PollReader(LoadReader* reader) { return reader->state; }
int32_t Req_ReaderPushBack(LoadReader*, const uint8_t*, int32_t) { return 1; }
// No text moves here. The request is noted in g_builder, and BuilderDocument::Build acts on it
// once Html_OnReaderData has returned. With failRewind set, the answer is 0 and nothing is noted,
// so the feeder simply goes on.
int32_t Req_ReaderRewind(LoadReader* reader, int32_t n) {
  if (g_builder.failRewind) return 0;
  g_builder.rewound = true;
  // The offset counts in the text as converted after the rewind, because Build converts the bytes
  // again before it applies the offset.
  g_builder.rewindOffset = n;
  reader->position = n;
  return 1;
}
int32_t Req_GetContentType(const LoadHandle*) { return g_builder.contentType; }
int32_t Req_AppendBody(LoadHandle*, const uint8_t*, int32_t) { return 1; }
void Req_FinishBody(LoadHandle*) {}

// The driver's record is the loaders' own; the fakes set the words the session reads.
int32_t Ldr_ParseDriverStart(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load,
                             const ParseCharsetPair* pair) {
  *driver = ParseDriver{};
  driver->settings = settings;
  driver->load = load;
  // Without a pair both words are -1, the mark for nothing forced.
  driver->forcedCharset = pair ? pair->charset : -1;
  driver->callerGroup = pair ? pair->group : -1;
  // Both charsets start undecided. The caller has to fill in documentCharset between start and
  // run, or Ldr_ParseDriverRun has nothing to decide on.
  driver->documentCharset = driver->finalCharset = -1;
  return 1;
}
int32_t Ldr_ParseDriverRestart(ParseDriver*, const ParseDriverSettings*, LoadHandle*) { return 1; }
void Ldr_ParseDriverReset(ParseDriver*) {}
void Ldr_ParseDriverSetType(ParseDriver*) {}
// Finds the slot whose state matches and stores the byte budget there. A state that is not among
// the seven gives 0 and changes no budget.
int32_t Ldr_ParseDriverSetBudget(ParseDriver* driver, int32_t state, int32_t bytes) {
  for (int32_t i = 0; i < 7; i++) {
    if (PARSE_BUDGET_STATES[i] != state) continue;
    driver->budgets[i] = bytes;
    return 1;
  }
  return 0;
}
// A driver decides on the document charset it was given (the loaders' rule when no higher source
// names one: a session's trial or a script's declared charset or fallback); without one nothing is
// decided. What a script's driver was given is recorded.
int32_t Ldr_ParseDriverRun(ParseDriver* driver) {
  g_builder.script.driverFlags = driver->flags;
  g_builder.script.driverDocument = driver->documentCharset;
  // Assumed true until one of the three states below turns out to have a limit. A negative budget
  // means no limit: budgets of -1, -1 and 1024 give false, three times -1 gives true.
  g_builder.script.driverWholeBody = true;
  for (int32_t state : {10, 12, 15}) {
    // The search below has no end test, so each of the three states must be present in
    // PARSE_BUDGET_STATES.
    int32_t index = 0;
    while (PARSE_BUDGET_STATES[index] != state) index++;
    if (driver->budgets[index] >= 0) g_builder.script.driverWholeBody = false;
  }
  // Answer 3 leaves finalCharset at the -1 it got at the start; answer 1 means that it now holds
  // the document charset.
  if (driver->documentCharset < 0) return 3;
  driver->finalCharset = driver->documentCharset;
  return 1;
}
// The selection is initialised before it is set, so the caller may pass one with no prior
// contents. After an undecided run it is set from -1.
void Ldr_ParseDriverGetCharset(const ParseDriver* driver, CsSelect* selection) {
  Cs_SelectInit(nullptr, selection);
  Cs_SelectSet(selection, driver->finalCharset);
}

// ---- The MIME registry ----

uint32_t Mime_GetFlags(MimeRegistry*, int32_t code, uint32_t mask) {
  // XHTML carries both bits and HTML only the 8, so a mask of 12 gives 12 for XHTML, 8 for HTML
  // and 0 for other codes, while a mask of 4 tells XHTML from HTML.
  uint32_t flags = 0;
  if (code == BUILDER_TYPE_XHTML) flags |= 4;
  if (code == BUILDER_TYPE_HTML || code == BUILDER_TYPE_XHTML) flags |= 8;
  return flags & mask;
}
const char* Mime_GetName(MimeRegistry*, int32_t code) {
  // Codes without a row here, such as BUILDER_TYPE_IMAGE, are named text/html. Names and codes do
  // not round-trip: Mime_ParseContentType turns image/png into 99, which is named text/plain.
  return code == BUILDER_TYPE_VIDEO   ? "video/mpeg"
         : code == BUILDER_TYPE_XHTML ? "application/xhtml+xml"
         : code == 22                 ? "text/javascript"
         : code == 99                 ? "text/plain"
                                      : "text/html";
}
// The type's code (text/css 21, text/html, application/xhtml+xml, else 99) and its charset parameter.
int32_t Mime_ParseContentType(MimeRegistry*, const char* value, int32_t length, int32_t* code, int32_t* charset) {
  *code = -1;
  *charset = -1;
  int32_t i = 0;
  while (i < length && value[i] == ' ') i++;
  // The type ends at the first semicolon or space, so parameters never become part of the compared
  // name.
  int32_t end = i;
  while (end < length && value[end] != ';' && value[end] != ' ') end++;
  // An empty value, one of spaces only, or one that starts with a semicolon has no type: the
  // answer is 0 and both outputs stay -1.
  if (end == i) return 0;
  const std::string type(value + i, static_cast<size_t>(end - i));
  *code = type == "text/css" ? 21 : type == "text/html" ? BUILDER_TYPE_HTML
                                   : type == "application/xhtml+xml" ? BUILDER_TYPE_XHTML
                                                                     : 99;
  const std::string rest(value + end, static_cast<size_t>(length - end));
  const size_t at = rest.find("charset=");
  if (at != std::string::npos) {
    // 8 is the length of the key with its equals sign. For "text/html; charset=utf-8" the rest
    // starts at the semicolon, the key is found at 2, the scan runs from 10 to 15, and the name is
    // 5 characters long.
    size_t stop = at + 8;
    while (stop < rest.size() && rest[stop] != ';' && rest[stop] != ' ' && rest[stop] != '"') stop++;
    const CharsetInfo* row = Cs_FindByName(rest.data() + at + 8, static_cast<int32_t>(stop - at - 8));
    // An unknown charset name leaves -1, yet the call still answers 1 because the type itself was
    // read.
    if (row) *charset = Cs_RowId(row);
  }
  return 1;
}

// No base is applied and nothing is escaped: the text becomes the atom as written, so recorded
// URLs match the markup. A null atom is reported as -6.
int32_t Url_ResolveEscaped(Atom, const char* text, int32_t length, int32_t, int32_t, SchemeRegistry*, Atom* outUrl,
                           int32_t*) {
  *outUrl = Atom_Intern(text, length, 0);
  return *outUrl ? 0 : -6;
}

// ---- Frames and the document records' links ----

const DocFrameHooks g_builderFrameHooks = {
    .getCharset = [](FrameRecord*, int32_t) { return -1; },
    .loadData = [](FrameRecord*, Atom, int32_t, MemHandle, int32_t, int32_t, uint32_t, LoadHandle** request) {
      *request = nullptr;
      // The request is cleared, so the caller sees that no load was started.
      return 0;
    },
    .scriptState = [](FrameRecord*, DocFrameScriptState* out) {
      // A refusal leaves the output as the caller had it; only the answer 0 tells.
      if (g_builder.scriptStateRefused) return 0;
      *out = g_builder.scriptState;
      return 1;
    },
    .observer = [](FrameRecord*) { return &g_builderObserver; },
    .bindObserver = nullptr,
    .browserFlags = nullptr,
    .setBaseTarget = nullptr,
    .parseFacts = [](FrameRecord*, HtmlFrameFacts* facts) { *facts = g_builder.frame; },
    .browserParseFacts = [](FrameRecord*, HtmlBrowserFacts* facts) { *facts = g_builder.browser; },
    .reportDocumentKind =
        [](FrameRecord*, int32_t isFrameset) {
          g_builder.Call(isFrameset ? "kind frameset" : "kind body");
          return 1;
        },
    .resetForReparse = [](FrameRecord*) { g_builder.Call("reset for reparse"); },
    .setCaption =
        [](FrameRecord*, MemHandle text, int32_t length, int32_t) {
          // The text is copied while the handle is locked, since the pointer is only good until
          // the unlock. A null handle gives an empty caption whatever the length says.
          std::string caption =
              text ? std::string(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(length)) : "";
          if (text) Mem_Unlock(text);
          g_builder.Call("caption \"" + caption + "\"");
        },
    .setStyleQuirks = [](FrameRecord*, int32_t quirks) { g_builder.quirks = quirks; },
    .navigateToAlternate =
        [](FrameRecord*, Atom url, Atom, int32_t) {
          g_builder.Call("navigate " + std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url))));
          return 0;
        },
    .flagWord = nullptr,
};
// The BuilderDocument constructor fills this in again each time, so with two documents alive the
// frame hook answers with the observer of the one made last.
DocObserver g_builderObserver{};
HtmlDocHandler g_builderPresentation{};
int32_t Js_MayFreeNode(FrameRecord*, DocTree*, ArenaHandle) { return 1; }
DocScriptList* Frm_ScriptStore(FrameRecord*) { return g_builder.scriptStore; }
namespace {

// Writes one line per sheet, for example "sheet a.css flags 0 media 1 charset -1".
int32_t AddSheet(FrameRecord*, ArenaHandle, Atom url, uint32_t media, Atom title, uint32_t flags,
                        int32_t charset) {
  std::string line = "sheet " + std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url))) + " flags " +
                     std::to_string(flags) + " media " + std::to_string(media) + " charset " + std::to_string(charset);
  // The title is added only when there is one, so expected lines for untitled sheets end at the
  // charset.
  if (title) line += " title " + std::string(Atom_Text(title), static_cast<size_t>(Atom_Length(title)));
  g_builder.Call(line);
  return 0;
}
int32_t AddInlineSheet(FrameRecord*, ArenaHandle, uint32_t media, Atom, uint32_t flags) {
  g_builder.Call("inline sheet flags " + std::to_string(flags) + " media " + std::to_string(media));
  return 0;
}
void ApplySheets(FrameRecord*) { g_builder.Call("apply sheets"); }
// Leaves no line in the calls, unlike applying.
void ResetSheets(FrameRecord*) {}
// Every script gets resource 1, and the resource functions below ignore the number. All scripts of
// a document therefore share the one state in g_builder.script.
int32_t LoadScript(FrameRecord*, Atom url, intptr_t* resource) {
  g_builder.Call("load script " + std::string(Atom_Text(url), static_cast<size_t>(Atom_Length(url))));
  *resource = 1;
  return 0;
}
int32_t ResourceReady(FrameRecord*, intptr_t, int32_t* mimeCode, int32_t* changed) {
  // While the resource is not ready, neither output is written.
  if (!g_builder.script.ready) return 0;
  *mimeCode = g_builder.script.mime;
  *changed = 0;
  return 1;
}
int32_t ResourceComplete(FrameRecord*, intptr_t) { return g_builder.script.complete ? 1 : 0; }
void SetResourceMime(FrameRecord*, intptr_t, int32_t mimeCode) {
  g_builder.Call("relabel " + std::to_string(mimeCode));
  // The new type is kept, so the next ResourceReady reports it rather than the one the test set.
  g_builder.script.mime = mimeCode;
}
int32_t ResourceContentType(FrameRecord*, intptr_t, MemHandle* text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  // 0 stands for no content type. Otherwise a new handle is made on each call and not kept here,
  // so freeing it falls to the caller.
  if (!g_builder.script.hasContentType) return 0;
  const std::string& value = g_builder.script.contentType;
  *text = Str_NewHandle(value.data(), static_cast<int32_t>(value.size()), 0);
  // The length is still 0 at this point, so a failed allocation leaves a consistent empty result.
  if (!*text) return -6;
  *length = static_cast<int32_t>(value.size());
  return 1;
}
// The script's load is only handed to the (fake) driver, which never reads it.
LoadHandle* ResourceLoad(FrameRecord*, intptr_t) {
  // Static, so the pointer stays good after the call; all scripts share this one load.
  static LoadHandle load{};
  return &load;
}
int32_t ResourceText(FrameRecord*, intptr_t, int32_t charset, MemHandle* text, int32_t* length) {
  // Only the requested charset is noted. The body goes out byte for byte, without conversion.
  g_builder.script.bodyCharset = charset;
  const std::string& body = g_builder.script.body;
  *text = Str_NewHandle(body.data(), static_cast<int32_t>(body.size()), 0);
  *length = static_cast<int32_t>(body.size());
  return *text ? 0 : -6;
}
int32_t HasImageDecoder(FrameRecord*, int32_t code) { return code == BUILDER_TYPE_IMAGE ? 1 : 0; }

}  // namespace

// The sub-resource calls the builder makes, recorded or answered from the fakes' script.
const DocSubresourceHooks g_builderSubresourceHooks = {
    .addSheet = AddSheet,
    .addInlineSheet = AddInlineSheet,
    .applySheets = ApplySheets,
    .resetSheets = ResetSheets,
    .loadScript = LoadScript,
    .resourceReady = ResourceReady,
    .resourceComplete = ResourceComplete,
    .setResourceMime = SetResourceMime,
    .resourceContentType = ResourceContentType,
    .resourceLoad = ResourceLoad,
    .resourceText = ResourceText,
    .hasImageDecoder = HasImageDecoder,
    .preload = nullptr,
};

DocScriptHost* Frm_ScriptHost(FrameRecord*) {
  // The address is just a non-null token; no DocScriptHost lives there, so it must not be read
  // through. With host false the builder finds no script host.
  return g_builder.script.host ? reinterpret_cast<DocScriptHost*>(&g_builder.script) : nullptr;
}

// ---- Scripts ----

DocScriptEntry* Js_AddDocScriptList(DocScriptList*, uint32_t) {
  g_builder.Call("script entry");
  // All scripts share this one entry, so entries cannot be told apart by pointer; the order of the
  // recorded lines has to do that.
  return reinterpret_cast<DocScriptEntry*>(&g_builder.scriptEntry);
}
int32_t Js_SetScriptEntryMode(DocScriptList*, DocScriptEntry*, int32_t mode, intptr_t) {
  g_builder.Call("script mode " + std::to_string(mode));
  // Echoes the mode, so every requested mode counts as accepted.
  return mode;
}
void Js_SetScriptEntryLine(DocScriptList*, DocScriptEntry*, int32_t line) {
  g_builder.Call("script line " + std::to_string(line));
}
void Js_MarkScriptEntryDeferred(DocScriptList*, DocScriptEntry*) { g_builder.Call("script deferred"); }
// Queuing records "run script" but runs no script text, so a script never writes into the document
// being built.
int32_t Js_QueueScriptCall(DocScriptList*, int32_t, DocScriptEntry*, DocScriptEntry*, DocScriptEntry** entry) {
  g_builder.Call("run script");
  *entry = reinterpret_cast<DocScriptEntry*>(&g_builder.scriptEntry);
  return 0;
}
void Js_ReleaseEntry(DocScriptList*, DocScriptEntry*) {}
int32_t Js_RunWriteLevel(DocScriptList*, DocScriptEntry*, int32_t* delay) {
  // The delay is optional, and no wake time is ever asked for.
  if (delay) *delay = JS_NO_WAKE_TIME;
  return 0;
}
int32_t Js_IsEntryDone(DocScriptList*, DocScriptEntry*) { return 1; }
int32_t Js_GetScriptEntryInfo(DocScriptList*, DocScriptEntry* entry, DocScriptListInfo* info) {
  // Both a null entry and a list told not to know the entry answer 0 and leave the info unwritten.
  if (!entry || !g_builder.script.entry) return 0;
  *info = g_builder.script.info;
  return 1;
}
int32_t Js_CompileScriptText(DocScriptHost*, const char* text, int32_t length, int32_t charset, int32_t firstLine,
                             JsContext** context, JsCompiledScript** compiled) {
  FakeScript& script = g_builder.script;
  // The input is recorded before the answer is looked at, so a refused compile still counts and
  // its text can be checked.
  script.compiles++;
  script.compiledText.assign(text, static_cast<size_t>(length));
  script.compiledCharset = charset;
  script.compiledLine = firstLine;
  // A nonzero answer returns with both outputs untouched; on success they are tokens that point
  // into the record.
  if (script.compileAnswer != 0) return script.compileAnswer;
  *context = reinterpret_cast<JsContext*>(&script.compiledText);
  *compiled = reinterpret_cast<JsCompiledScript*>(&script.compiledCharset);
  return 0;
}

// ---- Render items ----

// Layout's element nodes are the elements themselves, and an element's item is its node.
const DocRenderHooks g_builderRenderHooks = {
    .addRootElementNode = nullptr,
    .newElementNode = [](LayoutContext*, DocTree*, ArenaHandle element) {
      // Handle 0 plays the failed allocation of a node.
      return g_builder.failRenderItem ? ArenaHandle{0} : element;
    },
    .rootElementNode = nullptr,
    .boxItem = [](DocItemStore*, LayoutContext*, ArenaHandle box, int32_t) {
      // The handle's number is carried in the pointer itself; Node_SetChildString casts it back,
      // and nothing may dereference it.
      return reinterpret_cast<DocItem*>(static_cast<uintptr_t>(box));
    },
    .itemStore = [](FrameRecord*) { return reinterpret_cast<DocItemStore*>(&g_builder.eventTexts); },
    .textUpdate = nullptr,
};
// Appends the element's handle as a number, then the key and the text: handle 24, key 3 and text
// "go()" give "24 3 go()". The store argument is ignored because the texts go straight to
// g_builder.
int32_t Node_SetChildString(DocItemStore*, DocItem* item, int32_t key, intptr_t, const char* text, int32_t length) {
  g_builder.eventTexts.push_back(std::to_string(reinterpret_cast<uintptr_t>(item)) + " " + std::to_string(key) + " " +
                                 std::string(text, static_cast<size_t>(length)));
  return 1;
}
