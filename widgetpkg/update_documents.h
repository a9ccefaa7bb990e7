// The documents of an update check: the request that one job POSTs to its update URL (a "tobrel"
// root naming every widget of the job with its id, version, package digest and, for the project's
// own update service, its usage statistics) and the answer the server sends back, read by a SAX
// parser as the body arrives and copied into the job's widget entries.
//
// The answer comes from the network and is hostile input: unknown top-level or end elements and
// missing required attributes refuse it, unknown elements inside the root are skipped with their
// content, every text is copied out of the parser's buffers, and nothing is read past the bytes
// received. The records below are the client's (update_client.h); the entry steps that fill an
// entry's digest and statistics are update_steps.h. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/xml/markup_scanner.h"
#include "markup/xml/sax_parser.h"
#include "security/digest.h"
#include "widgetpkg/widget_content.h"
#include "widgetpkg/update_client.h"

struct LoadManager;
struct LoadRequest;
struct LoadHandle;
struct UsageJob;
struct WidgetRuntime;

// The root element of the request, and the namespace it declares: this project's own names.
constexpr char UPDATE_ROOT_NAME[] = "tobrel";
constexpr char UPDATE_NAMESPACE_URI[] = "http://tobrel.org/ns/widget-update";
// The update services that may receive usage statistics: an update URL of the same origin (scheme,
// host and port) as one of these. A setting, replaced for tests with Upd_SetStatsOrigins.
constexpr int32_t UPDATE_STATS_ORIGIN_COUNT = 2;
extern const char* UPDATE_STATS_ORIGINS[UPDATE_STATS_ORIGIN_COUNT];

// The answer's vocabulary (rows of the four-name keyword table, ids in this order).
enum : int32_t { UPD_ELEMENT_ROOT = 0, UPD_ELEMENT_WIDGET = 1, UPD_ELEMENT_PLAYER = 2, UPD_ELEMENT_RECOMMEND = 3 };

// Answer parse states.
enum : int32_t {
  UPD_ANSWER_BEFORE_ROOT = 0,
  UPD_ANSWER_IN_ROOT = 1,
  UPD_ANSWER_IN_WIDGET = 2,
  UPD_ANSWER_IN_PLAYER = 3,
  UPD_ANSWER_IN_RECOMMEND = 4,
  UPD_ANSWER_SKIPPING = 5,
};

// Seen flags: which elements have ended.
constexpr uint32_t UPD_SEEN_ROOT = 1;
constexpr uint32_t UPD_SEEN_WIDGET = 2;
constexpr uint32_t UPD_SEEN_PLAYER = 4;
constexpr uint32_t UPD_SEEN_RECOMMEND = 8;

// One `widget` element of the answer; texts are string handles owned by the answer.
struct UpdateAnswerItem {
  MemHandle id;
  MemHandle title;
  MemHandle version;
  MemHandle updateUrl;  // or 0
  int32_t status;
  int32_t falsify;      // 1 when the attribute was exactly "true"
};

// The parse state of one job's answer.
struct UpdateAnswer {
  UpdateClient* client;
  int32_t state;          // UPD_ANSWER_*
  int32_t skipReturn;     // the state to go back to when the skipped element ends
  uintptr_t skipMark;     // the parser's current-element mark where skipping began
  uint32_t seen;          // UPD_SEEN_*
  int32_t open;           // 1 between Upd_OpenAnswer and Upd_CloseAnswer
  SaxParser parser;
  SaxInput input;         // UTF-8, over the body received so far
  SaxBinding binding;
  Atom emptyNamespace;    // attributes are looked up without a namespace
  MemHandle rootName;     // the root's `name`, or 0
  UpdateAnswerItem* items;  // a fixed block grown by one item per `widget`, or null
  int32_t itemCount;
  MemHandle playerVersion;    // of the first `player`, or 0
  MemHandle playerUpdateUrl;  // or 0
  int32_t playerStatus;
  int32_t recommendNumber;    // of the first `recommend`
  MemHandle recommendUrl;     // or 0
};

// One registered widget within its job.
struct UpdateEntry {
  BrowserInstance* browser;
  WidgetRuntime* runtime;  // the widget views and the data lock, or null
  WidgetStore* store;
  int32_t widgetId;
  MemHandle id;        // the widget's configured id, title and version (copies of the registration)
  MemHandle title;
  MemHandle version;
  MemHandle hash;      // the package's SHA-1 in 40 lower-case hex digits, or 0
  int32_t hashReady;
  int32_t matched;     // an answer item was found for the entry
  int32_t digestState;          // 0-4 (the digest step)
  PackageReader reader;         // the package reader while the digest runs (digest state 2 and 3)
  MdContext digest;
  int32_t stepResult;           // 0, or the digest step's error
  MemHandle answeredUpdateUrl;  // or 0
  MemHandle answeredVersion;    // or 0
  int32_t answeredStatus;       // -1 until answered
  int32_t answeredFalsify;
  MemHandle statistics;         // the usage record's report form, or 0
  int32_t statisticsLength;
  UsageJob* usageJob;           // while a usage phase runs
  int32_t usagePhase;           // 0 none yet, 1 collecting, 2 collected, 3 resetting, 4 done
};

// Job states.
enum : int32_t {
  UPD_JOB_REGISTERED = 0,
  UPD_JOB_DIGEST = 1,
  UPD_JOB_COLLECT = 2,
  UPD_JOB_ASK_USERID = 3,
  UPD_JOB_WAIT_USERID = 4,
  UPD_JOB_SEND = 5,
  UPD_JOB_LOADING = 6,
  UPD_JOB_ANSWERED = 7,
  UPD_JOB_RESET = 8,
  UPD_JOB_FINISHED = 9,
};

// The walk over a job's entries.
struct UpdateEntryWalk {
  ArenaHandle current;  // the entry's node, 0 when none
  int32_t status;       // 1 running, 2 done
  int32_t result;
  int32_t stepKind;     // 0 digest, 1 usage
};

// One job: every widget registered for one update URL.
struct UpdateJob {
  UpdateClient* client;
  ArenaHandle node;     // the job's node in the client's list: its token towards the host
  LoadHandle* load;     // the POST, from state 6
  UpdateAnswer answer;
  Atom updateUrl;
  HandleList entries;   // words: UpdateEntry*, in registration order
  UpdateEntryWalk walk;
  char* userId;         // fixed block, or null
  int32_t userIdLength;
  int32_t state;        // UPD_JOB_*
  int32_t result;       // 0, or the error that ended the job
  uint32_t userIdAsked; // ticks when the user id was asked for
};

// One client per widget runtime.
struct UpdateClient {
  MarkupScannerOps scannerOps;  // the answer parser's set-up, shared by all jobs
  SaxParserClass parserClass;
  SaxHandler handler;
  BrowserInstance* browser;
  WidgetStore* store;
  WidgetRuntime* runtime;       // the host requests and the engine go through it; may be null
  LoadManager* loadManager;     // the browser's, for the POSTs
  HandleList jobs;              // words: UpdateJob*
  intptr_t hostContext;
  int32_t phase;                // 0 idle, 1 collecting, 2 sending, 3 finished
  int32_t result;               // of the last check
  int32_t userIdTimeoutMs;      // a job whose user id is not given in this time ends with -1
  uint32_t (*ticks)();          // the clock of that time-out: Port_GetTicks, or a test's
};

// The request of a job's POST (request is initialised here): 0 or the code of the URL or of the
// initialisation; -6 (the request disposed) when the document, body or header line fails.
int32_t Upd_BuildRequest(UpdateJob* job, LoadRequest* request);
// The request document as a string handle, or 0 when memory ran out.
MemHandle Upd_BuildDocument(UpdateJob* job);
// Appends a `widget` element per entry whose digest is ready (others are freed and taken out of the
// list): 1, or 0 when an append failed.
int32_t Upd_WriteWidgets(HandleList* entries, MemHandle text, BufCursor* cursor, int32_t withStatistics);

void Upd_InitAnswerParser(UpdateClient* client);
// 1, or 0 when memory ran out (nothing is left open).
int32_t Upd_OpenAnswer(UpdateAnswer* answer, UpdateClient* client);
// With the whole body received so far: 0 (go on, or a complete answer), -2 (again), -6, -1.
int32_t Upd_FeedAnswer(UpdateAnswer* answer, const uint8_t* body, int32_t length, int32_t last);
void Upd_CloseAnswer(UpdateAnswer* answer);
int32_t Upd_OnStartElement(SaxBinding* binding, SaxText uri, SaxText localName, SaxText qualifiedName,
                           SaxAttrList* attributes);
int32_t Upd_OnEndElement(SaxBinding* binding, SaxText uri, SaxText localName, SaxText qualifiedName);
// The vocabulary row's id (UPD_ELEMENT_*), or -1.
int32_t Upd_FindAnswerElement(const char* name, int32_t length);
// Copies the answer's items into the job's entries: 0, or -6.
int32_t Upd_ApplyAnswer(UpdateJob* job);

// The entry of a list node.
inline UpdateEntry* Upd_EntryAt(HandleList* entries, ArenaHandle node) {
  return reinterpret_cast<UpdateEntry*>(Arena_PoolGetWord(entries, node));
}
