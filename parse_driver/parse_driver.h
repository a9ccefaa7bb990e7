// The parse driver: decides a load's MIME code and, for text, its charset from the declared type
// and charset, the name's extension and the first received bytes (byte-order marks, markup, magic
// numbers, control bytes, a document's own charset declaration and statistical detection). It is a
// resumable machine of 18 states that reads only what each probe needs and answers "call again"
// while bytes are missing or its time budget is spent.
#pragma once

#include <cstdint>

#include "foundation/charsets/cs_table.h"
#include "urlmime/mime_registry.h"
#include "net/load_manager.h"
#include "net/load_records.h"

struct ParseDriver;

// Sniffing hook (driver, data, length, final) -> MIME code, -2 more data, -1 unknown. The document
// charset hook has the same form and answers a CharsetId or -2 (none found).
typedef int32_t (*ParseSniffHook)(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final);
// Decision hook (driver, first, last) -> MIME code or CharsetId; -2 (type) or negative (charset): undecided.
typedef int32_t (*ParseDecideHook)(ParseDriver* driver, int32_t first, int32_t last);
// Detection hook (driver, data, length, final, out confidence) -> CharsetId.
typedef int32_t (*ParseDetectHook)(ParseDriver* driver, const uint8_t* data, int32_t length, int32_t final,
                                   int32_t* confidence);

// The byte budgets of the seven reading states, in this order.
constexpr int32_t PARSE_BUDGET_STATES[7] = {3, 2, 5, 8, 10, 15, 12};
constexpr int32_t PARSE_STATE_DONE = 17;
constexpr int32_t PARSE_NO_TIME_LIMIT = 0x7fffffff;

// The browser's one settings record for every driver.
struct ParseDriverSettings {
  MimeRegistry* mime;
  const int32_t* defaultGroupWord;  // the default script group
  int32_t forcedCharset;            // -1 none
  int32_t detectionGroup;           // -1: the default script group
  int32_t budgets[7];
  ParseSniffHook markupHook;         // 0: Mime_SniffMarkup
  ParseSniffHook magicHook;          // 0: Mime_SniffMagic
  ParseDecideHook typeHook;          // 0: Ldr_ParseDriverDecideType
  ParseDetectHook detectHook;        // 0: Cs_DetectInGroup in the detection group
  ParseSniffHook documentCharsetHook;  // 0: no document charset is scanned
  ParseDecideHook charsetHook;       // 0: Ldr_ParseDriverDecideCharset
};

// Driver flags.
constexpr uint32_t PARSE_DONE = 0x1;
constexpr uint32_t PARSE_FAILED = 0x2;
constexpr uint32_t PARSE_CHARSET_DECIDED = 0x4;
constexpr uint32_t PARSE_MARKUP_TRIED = 0x8;
constexpr uint32_t PARSE_MAGIC_TRIED = 0x10;
constexpr uint32_t PARSE_MAY_OVERRIDE = 0x20;
constexpr uint32_t PARSE_SKIP_DOC_CHARSET = 0x40;
constexpr uint32_t PARSE_SKIP_DETECTION = 0x80;
constexpr uint32_t PARSE_IGNORE_DECLARED_CHARSET = 0x100;
constexpr uint32_t PARSE_DEFAULT_UTF8 = 0x200;

// One driver per load.
struct ParseDriver {
  const ParseDriverSettings* settings;
  int32_t forcedCharset;  // the caller's (-1 none)
  int32_t callerGroup;    // the caller's detection group (-1 none)
  LoadHandle* load;
  int32_t state;
  uint32_t flags;
  int32_t timeBudget;     // ms per run call; PARSE_NO_TIME_LIMIT none
  int32_t guessedType;
  int32_t declaredType;
  int32_t sniffedType;
  int32_t binaryMark;     // 67 when control bytes were found
  int32_t finalType;
  int32_t detectionGroup;
  int32_t documentCharset;
  int32_t detectedCharset;
  int32_t detectedConfidence;
  int32_t unicodeCharset;
  int32_t unicodeConfidence;
  int32_t finalCharset;
  int32_t bomCharset;
  int32_t hints[2];
  int32_t budgets[7];
  int32_t bodyPinned;     // the load's body block is pinned for the bytes handed out
};

// A caller's {charset, group} pair for Ldr_ParseDriverStart.
struct ParseCharsetPair {
  int32_t charset;
  int32_t group;
};

void Ldr_ParseSettingsInit(ParseDriverSettings* settings, const int32_t* defaultGroupWord, MimeRegistry* mime);
int32_t Ldr_ParseDriverBegin(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load);
int32_t Ldr_ParseDriverStart(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load,
                             const ParseCharsetPair* pair);
// Starts the driver again on (settings, load), keeping its caller pair (forced charset and group).
int32_t Ldr_ParseDriverRestart(ParseDriver* driver, const ParseDriverSettings* settings, LoadHandle* load);
void Ldr_ParseDriverReset(ParseDriver* driver);
int32_t Ldr_ParseDriverSetBudget(ParseDriver* driver, int32_t state, int32_t bytes);
// 1 done, 3 failed, 0 call again.
int32_t Ldr_ParseDriverRun(ParseDriver* driver);
void Ldr_ParseDriverSetType(ParseDriver* driver);
void Ldr_ParseDriverEndCharset(ParseDriver* driver);
void Ldr_ParseDriverGetCharset(const ParseDriver* driver, CsSelect* selection);
int32_t Ldr_ParseDriverDecideType(ParseDriver* driver, int32_t first, int32_t last);
int32_t Ldr_ParseDriverDecideCharset(ParseDriver* driver, int32_t first, int32_t last);
// The bytes a reading state may look at; *mayDecide non-zero when it may decide on them.
int32_t Ldr_ParseDriverAvailable(ParseDriver* driver, int32_t state, const uint8_t** bytes, int32_t* mayDecide);
// The default charset of a script group 0 to 16, -1 for any other.
int32_t Ldr_GroupDefaultCharset(int32_t group);

// The word of a seven-word budget record (ParseDriver::budgets, ParseDriverSettings::budgets) that
// holds the byte budget of a reading state: ids 3, 2, 5, 8, 10, 15 and 12 are words 0 to 6; null
// for any other id.
int32_t* Html_CharsetHintSlot(int32_t* record, int32_t id);
// Option setting by name of the overview: the byte budget of a reading state.
inline int32_t Ldr_ParseDriverSetOption(ParseDriver* driver, int32_t state, int32_t bytes) {
  return Ldr_ParseDriverSetBudget(driver, state, bytes);
}
// Asks the driver to stop once the content is typed: the charset counts as decided.
inline void Ldr_ParseDriverStop(ParseDriver* driver) { Ldr_ParseDriverEndCharset(driver); }

// The parse driver as the load manager types content with it (LoadParseDriver, net/load_manager.h):
// one driver over the shared settings, started on the manager's spare handle for each entry whose
// type is not yet known. The manager is given the address of its hooks.
struct LoadTypingDriver {
  LoadParseDriver hooks;
  ParseDriver driver;
};
void Ldr_InitTypingDriver(LoadTypingDriver* typing, const ParseDriverSettings* settings);

// What the driver reads of its load: the declared type (the load's MIME code, else the one of its
// "Content-Type:" header; -1 none) with the charset parameter (else the load's forced charset; -1
// none), and the received body bytes, pinned in place until the run or the driver ends.
int32_t Ldr_ParseDriverResponseType(const ParseDriver* driver, int32_t* charset);

