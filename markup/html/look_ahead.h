// The look-ahead resource scanner: when the browser's look-ahead switch is on, an HTML document
// gets a second, light scanner that reads the same response beside the tree builder, through a
// load reader and a parse driver of its own and without a time budget, and asks at once for the
// images, style sheets and scripts the markup names (against the first base href), so that they
// load while the tree is still being built or waits for a script. It builds no nodes. It knows
// enough of HTML to pass over fallback content (applet, iframe, noembed, noframes, noscript, each
// when its feature is on) and to notice a frameset before any body content, after which text no
// longer counts and end tags are ignored; start tags request resources in every mode.
//
// Its requests go through the frame's sub-resource table (Sub_PreloadResource); a refusal counts as
// success. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_table.h"
#include "foundation/text/atom.h"
#include "foundation/text/stream.h"
#include "net/load_reader.h"
#include "parse_driver/parse_driver.h"

struct DocParseSession;
struct FrameRecord;
struct MarkupScannerOps;
struct MimeRegistry;
struct SchemeRegistry;
struct HtmlLookAhead;

// Features.
enum : uint32_t {
  LOOKAHEAD_BASE = 0x1,            // take the first base href
  LOOKAHEAD_NO_BODY_YET = 0x2,     // no body content seen yet (a frameset is still possible)
  LOOKAHEAD_IMAGES = 0x4,          // img, image and input type image
  LOOKAHEAD_NOEMBED = 0x8,         // noembed content is fallback
  LOOKAHEAD_APPLET = 0x10,         // applet content is fallback
  LOOKAHEAD_IFRAME = 0x20,         // iframe content is fallback
  LOOKAHEAD_NOFRAMES = 0x40,       // noframes content is fallback, and a frameset is noticed
  LOOKAHEAD_NOSCRIPT = 0x80,       // noscript content is fallback
  LOOKAHEAD_SHEETS = 0x100,        // linked style sheets
  LOOKAHEAD_SCRIPTS = 0x200,       // scripts
  LOOKAHEAD_ALL = 1023,
};

// Modes (bits 0x38 of the mode word).
enum : uint16_t { LOOKAHEAD_MODE_MASK = 0x38, LOOKAHEAD_MODE_FRAMESET = 8, LOOKAHEAD_MODE_FALLBACK = 32 };

// State bits of the word that precedes the scanner.
enum : uint32_t { LOOKAHEAD_FINISHED = 0x1, LOOKAHEAD_FAILED = 0x2 };

// Request kinds.
enum : int32_t { LOOKAHEAD_IMAGE = 0, LOOKAHEAD_SHEET = 1, LOOKAHEAD_SCRIPT = 2 };

typedef int32_t (*HtmlLookAheadRequestFn)(void* context, HtmlLookAhead* scanner, Atom url, int32_t kind);
typedef int32_t (*HtmlLookAheadTagFn)(HtmlLookAhead* scanner, int32_t elementId, const char* attributes,
                                      int32_t length);

// The configuration: nine words of the HTML builder's handler record (kind words 44 to 52).
struct HtmlLookAheadConfig {
  intptr_t features;                 // LOOKAHEAD_ALL
  MimeRegistry* mimeRegistry;
  SchemeRegistry* urlContext;
  const int32_t* charsetDefaultCell;
  ParseDriverSettings* parseEnvironment;
  const MarkupScannerOps* tokenizerOps;
  int32_t (*token)(ParserSink* sink, TokenRecord* token, void* context);  // Html_LookAheadToken
  HtmlLookAheadTagFn startTag;       // replaces Html_LookAheadStartTag when set
  HtmlLookAheadTagFn endTag;         // replaces Html_LookAheadEndTag when set
};
static_assert(sizeof(HtmlLookAheadConfig) == 9 * sizeof(intptr_t));

struct HtmlLookAhead {
  const HtmlLookAheadConfig* config;
  uint32_t features;
  int16_t skipElement;            // the element whose end tag ends the fallback content; -1 none
  uint16_t mode;                  // LOOKAHEAD_MODE_*
  int32_t budget;                 // ms of a pump; -1 no limit
  FrameRecord* frame;             // the document's frame
  uint32_t mediaMask;             // the frame's media (1: none), for linked sheets
  uint32_t defaultMedia;          // the media of a link that names none
  CsSelect* charset;              // the session's output-charset selection (text is in its charset)
  ParseDriver driver;             // the charset driver of this scanner's reader
  LoadParseDetect detection;      // the reader's detection through that driver
  LoadCharsetState readerCharset;
  Atom base;                      // the current base URL (retained), first the load's URL
  LoadHandle* load;
  LoadReader reader;
  ParserObject* tokenizer;        // the HTML scanner
  int32_t active;                 // 1 while running
  ParserSinkOps sinkOps;          // the configuration's token callback
  ParserSink sink;
  ParserPump binding;
  ParserInput input;
  void* requestContext;           // handed to request
  HtmlLookAheadRequestFn request;
};

// The state word and the scanner, as the builder's session state holds them.
struct HtmlLookAheadRun {
  uint32_t state;  // LOOKAHEAD_FINISHED, LOOKAHEAD_FAILED
  HtmlLookAhead scanner;
};

// What the scanner's settings take of the frame's preferences: the frame settings word (0x10
// plug-ins off, 0x20 frames off, 0x40 inline frames off), the content word (0x1 images off, 0x80 no
// style sheets, 0x800 scripts off: noscript is content, 0x1000 no scripts), the image mode (-1: as
// the content word says) and whether a Java plug-in is registered.
struct HtmlLookAheadPrefs {
  uint32_t frameSettings;
  uint32_t contentSettings;
  int32_t imageMode;
  int32_t javaPlugin;
};

void Html_InitLookAheadConfig(HtmlLookAheadConfig* config, MimeRegistry* mimeRegistry, SchemeRegistry* urlContext,
                              const int32_t* charsetDefaultCell, ParseDriverSettings* parseEnvironment,
                              const MarkupScannerOps* tokenizerOps);
// State word 0, then Html_LookAheadInit with Html_LookAheadRequest and the run as context: 1/0.
int32_t Html_LookAheadStart(HtmlLookAheadRun* run, const HtmlLookAheadConfig* config, DocParseSession* session);
// 1, or 0 with every earlier step undone.
int32_t Html_LookAheadInit(HtmlLookAhead* scanner, const HtmlLookAheadConfig* config, DocParseSession* session,
                           HtmlLookAheadRequestFn request, void* requestContext);
void Html_LookAheadStop(HtmlLookAhead* scanner);
// 1 finished, 3 failed, else the reader's answer (0 while it runs).
int32_t Html_LookAheadPoll(HtmlLookAheadRun* run);
void Html_LookAheadApplySettings(HtmlLookAhead* scanner, const HtmlLookAheadPrefs* prefs);
// The reader's target.
int32_t Html_LookAheadOnData(LoadHandle* load, const uint8_t* text, int32_t* used, int32_t position,
                             int32_t outputCharset, int32_t final, void* context);
// 1 call again, 2 needs input, 3 no memory, 4 error, 5 finished.
int32_t Html_LookAheadPump(ParserPump* binding, ParserInput* input, int32_t budget);
// The scanner's token sink: 0 go on, 3 no memory, 4 error.
int32_t Html_LookAheadToken(ParserSink* sink, TokenRecord* token, void* context);
int32_t Html_LookAheadStartTag(HtmlLookAhead* scanner, int32_t elementId, const char* attributes, int32_t length);
int32_t Html_LookAheadEndTag(HtmlLookAhead* scanner, int32_t elementId, const char* attributes, int32_t length);
// The value of the first attribute of id wantedAttrId in a tag's attribute text: 1, or 0 when none.
int32_t Html_LookAheadFindAttr(int32_t elementId, int32_t wantedAttrId, const char* attributes, int32_t length,
                               const char** value, int32_t* valueLength);
// Resolves text against the current base in the document's charset and requests it: 0, -6, or the
// resolution's failure; empty text is ignored.
int32_t Html_LookAheadFetch(HtmlLookAhead* scanner, const char* text, int32_t length, int32_t kind);
// The frame's sub-resource manager asked for the URL: 0 (a refusal too), or -6.
int32_t Html_LookAheadRequest(void* context, HtmlLookAhead* scanner, Atom url, int32_t kind);
