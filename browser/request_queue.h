// The queue of requests to the host: whatever the engine cannot decide alone becomes a HostRequest
// that the host takes between steps and answers with a HostResult. Two records are kept aside so
// that memory-low notices are posted without allocating.
//
// A request is built on the poster's stack, copied into the queue, taken by the host into a node of
// the taken list, and released after its completion or cancellation. The word numbers of the
// original 51-word record are kept in the field comments; filters are written against the fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/containers/tree.h"
#include "browser/documents.h"
#include "browser/frames.h"
#include "browser/loading.h"
#include "browser/services/net.h"
#include "browser/services/script.h"
#include "browser/services/script_host.h"

// Declares the record that carries one engine question or notice to the host, the queue that holds
// such records, and the functions that post, take, answer, search and cancel them. A record's kind
// selects which union member holds its data, so posting, matching and releasing must agree on that
// one number. Posting functions and hooks turn engine events into records; the host counts and
// takes them, then completes them with a HostResult. RequestFilter says which records a search or
// cancellation means, and cancel helpers exist for the frames, windows, fetches and connections
// that a record may point to.
struct BrowserInstance;
struct HostRequest;
struct HostResult;
struct RequestFilter;
struct PluginInstance;
struct NamedSource;
struct RequestHandler;

// Zero cannot mark a free record, because 0 is REQ_NAVIGATE: memory that was merely zeroed reads
// as a live navigation. Free nodes therefore need this value written into them.
constexpr int32_t REQ_KIND_FREE = -1;
// Kinds 0 to 36 are built in, so the first number open to a custom request is 37. The enum below
// has no constant for 6, 8, 9, 19 and 32, but these still lie inside the built-in range. A bare
// test for kind < 37 also lets the free mark -1 through.
constexpr int32_t REQ_BUILTIN_KINDS = 37;

enum : int32_t {
  REQ_NAVIGATE = 0,
  REQ_LOAD_URL = 1,
  REQ_HISTORY_GO = 2,
  REQ_COOKIE = 3,
  REQ_START = 4,
  REQ_REDIRECT = 5,
  REQ_CREDENTIALS = 7,
  REQ_SCRIPT_PERMISSION = 10,
  REQ_ALERT = 11,
  REQ_CONFIRM = 12,
  REQ_PROMPT = 13,
  REQ_XHR = 14,
  REQ_LONG_SCRIPT = 15,
  REQ_OPEN_WINDOW = 16,
  REQ_WINDOW_CLOSE = 17,
  REQ_PLUGIN = 18,
  REQ_HOST_CONTENT_STARTED = 20,
  REQ_HOST_CONTENT_FINISHED = 21,
  REQ_HOST_CONTENT_PROGRESS = 22,
  REQ_CLOSE_WINDOW = 23,
  REQ_HTTP_EVENT = 24,
  REQ_LOAD_STATE = 25,
  REQ_FRAME_EVENT = 26,
  REQ_WINDOW_EVENT = 27,
  REQ_DOCUMENT_EVENT = 28,
  REQ_PROGRESS = 29,
  REQ_LOAD_ERROR = 30,
  REQ_SOURCE_NOTICE = 31,
  REQ_NOTIFY = 33,
  REQ_CONTROL_TEXT = 34,
  REQ_RESTRICTED_NAVIGATION = 35,
  REQ_SINK_NOTICE = 36,
};

// Request flags (word 2).
constexpr int32_t REQ_CANCELLED = 0x1;
constexpr int32_t REQ_CUSTOM_BLOCK = 0x2;  // custom with callbacks; the target is a fixed block freed at release
// The flags are separate bits, to be tested with & and not compared whole: a cancelled custom
// request that carries this flag reads 0x5.
constexpr int32_t REQ_CUSTOM = 0x4;        // custom with callbacks

// Notification codes of kind 33.
enum : int32_t {
  NOTIFY_MEMORY_LOW = 0,
  NOTIFY_MEMORY_LOW_IMAGES = 1,
  NOTIFY_HOST_REFUSED = 2,
  NOTIFY_LIMIT_REACHED = 3,
  NOTIFY_PROGRESS = 4,
  NOTIFY_NO_HANDLER = 6,
  NOTIFY_MIXED_CONTENT = 7,
  NOTIFY_HISTORY = 8,
  NOTIFY_FORMS = 9,
};

// The callback gets nothing but the record, so whatever it needs must be reachable from there,
// through argument or through the union member of its kind.
typedef void (*HostCancelFn)(HostRequest* request);
typedef intptr_t (*HostCompleteFn)(BrowserInstance* browser, HostRequest* request, HostResult* result);
typedef void (*HostReleaseFn)(HostRequest* request, intptr_t zero, int32_t kind);
// A custom target is an untyped pointer that general code cannot look into, so the custom kind
// itself has to say whether a filter hits it.
typedef int32_t (*HostMatchFn)(HostRequest* request, const RequestFilter* filter);
typedef int32_t (*HostTestFn)(HostRequest* request, intptr_t word);

// One history entry that a history move crosses: {frame, cache record, word}.
struct CrossedEntry {
  FrameRecord* frame;
  void* cacheRecord;
  intptr_t word;
};

// The progress block of a kind 29 notice.
struct ProgressBlock {
  // Nine words, the same as words 5 to 13 of the record. The notice holds them by value, so the
  // poster's own block may go away once the request is posted.
  intptr_t words[9];
};

// The caller's navigation record carried by kind 35 (words 4 to 10).
struct RestrictedNavigation {
  intptr_t word4;
  Atom url;       // word 5
  Atom referrer;  // word 6
  intptr_t word7;
  PostBody* postBody;  // word 8
  intptr_t word9;
  intptr_t word10;
};

// Only the union member that kind selects may be read, as the members share one storage. The four
// fields before the union hold for built-in and custom kinds alike, which is why a built-in
// request can have a cancel callback too. Copying the struct copies atoms, handles and pointers as
// plain values and adds no reference, so after a copy just one of the two records may release what
// they name.
struct HostRequest {
  int32_t kind;         // word 0: 0 to 36 built in, others custom, -1 free
  intptr_t argument;    // word 1
  int32_t flags;        // word 2
  HostCancelFn cancel;  // word 3
  union {
    struct {  // custom kinds
      void* target;             // 4
      HostCompleteFn complete;  // 5
      HostReleaseFn release;    // 6
      HostMatchFn match;        // 7
    } custom;
    struct {  // 0
      FrameRecord* frame;        // 4
      FrameRecord* sourceFrame;  // 5
      // The LoadRequest starts at a different word in each kind that embeds one: 6 here, 5 in
      // loadUrl, 7 in xhr and 9 in openWindow. Code shared by these kinds must pick the member by
      // kind, since reading through the wrong one shifts the fields of the request.
      LoadRequest request;       // 6-38
      BrowserInstance* browser;  // 39
      intptr_t word;             // 40
      intptr_t navigationId;     // 41
      void* cacheRecord;         // 42
      InitiatorInfo initiator;   // 43-47
    } navigate;
    struct {  // 1
      FrameRecord* frame;        // 4
      LoadRequest request;       // 5-37
      SubresourceItem* item;     // 38
      intptr_t word;             // 39
      BrowserInstance* browser;  // 40
      void* cacheRecord;         // 41
      InitiatorInfo initiator;   // 42-46
    } loadUrl;
    struct {  // 2
      WindowRecord* window;      // 4
      intptr_t offset;           // 5
      intptr_t how;              // 6
      HistoryList* list;         // 7
      InitiatorInfo initiator;   // 8-12
      intptr_t crossedCount;     // 13
      BrowserInstance* browser;  // 14
      // The entries lie outside the record and their number is in crossedCount, so the two must be
      // set together. A struct copy shares the block, which may be freed only once.
      CrossedEntry* crossed;     // 15: a fixed block
      void* targetCacheRecord;   // 16
      Atom currentUrl;           // 17
      Atom targetUrl;            // 18
    } historyGo;
    struct {  // 3
      HttpClient* client;  // 4: the client whose jar takes the cookie
      Atom url;           // 5
      MemHandle text;     // 6
    } cookie;
    struct {  // 4
      FetchRecord* fetch;  // 4
      Atom url;            // 5
      intptr_t method;     // 6
      PostBody* postBody;  // 7
    } start;
    struct {  // 5
      FetchRecord* fetch;    // 4
      intptr_t status;       // 5
      intptr_t requestFlags; // 6
      intptr_t method;       // 7
      Atom oldUrl;           // 8
      Atom newUrl;           // 9
    } redirect;
    struct {  // 7
      FetchRecord* fetch;    // 4
      intptr_t proxy;        // 5
      intptr_t scheme;       // 6: 0 Basic, 1 Digest
      MemHandle challenge;   // 7
      MemHandle realm;       // 8
      MemHandle user;        // 9: known to the HTTP client, or 0
      MemHandle password;    // 10
      Atom url;              // 11
      Atom proxyHost;        // 12
      intptr_t proxyPort;    // 13
      intptr_t userFlag;     // 14
      intptr_t passwordFlag; // 15
    } credentials;
    struct {  // 10
      FrameRecord* frame;  // 4
    } scriptPermission;
    struct {  // 11, 12, 13
      ScriptWindowRecord* scriptWindow;  // 4
      FrameRecord* frame;                // 5
      MemHandle message;                 // 6
      MemHandle text2;                   // 7: confirm's second text, prompt's default text
      MemHandle text3;                   // 8: confirm only
      // One position serves three kinds: the initiator follows text3 even for an alert, which uses
      // neither text2 nor text3. Going by word number through words[] would give text2 at word 7
      // of an alert, not the initiator, so go through this field.
      InitiatorInfo initiator;           // 7-11, 9-13 or 8-12
    } dialog;
    struct {  // 14
      ScriptRuntime* runtime;    // 4
      XhrObject* xhr;            // 5
      FrameRecord* frame;        // 6
      LoadRequest request;       // 7-39
      InitiatorInfo initiator;   // 40-44
    } xhr;
    struct {  // 15
      JsContext* context;  // 4
      FrameRecord* frame;  // 5
    } longScript;
    struct {  // 16
      FrameRecord* frame;        // 4
      Atom targetName;           // 5: 0 for "_blank"
      Atom url;                  // 6
      intptr_t mode;             // 7: 8 opened by a script
      // The request below is held by value and cannot say "none" as a null pointer could, so look
      // at this word before using it.
      intptr_t carriesRequest;   // 8
      LoadRequest request;       // 9-41
      BrowserInstance* browser;  // 42
      intptr_t word;             // 43
      void* cacheRecord;         // 44
      InitiatorInfo initiator;   // 45-49
      ScriptWindowRecord* scriptWindow;  // 50
    } openWindow;
    struct {  // 17
      WindowRecord* window;     // 4
      intptr_t word;            // 5
      intptr_t word2;           // 6
      InitiatorInfo initiator;  // 7-11
    } windowClose;
    struct {  // 18
      PluginManager* manager;     // 4
      void* typeRecord;           // 5
      PluginInstance* instance;   // 6
      FrameRecord* frame;         // 7
      intptr_t code;              // 8
      MemHandle text;             // 9
      MemHandle text2;            // 10
      MemHandle text3;            // 11
      Atom atom;                  // 12
    } plugin;
    struct {  // 20, 21, 22
      void* job;              // 4
      intptr_t received;      // 5
      intptr_t expected;      // 6: -1 unknown
    } hostContent;
    struct {  // 23, 27
      WindowRecord* window;  // 4
      intptr_t code;         // 5
    } window;
    struct {  // 24
      intptr_t unused;  // 4
      Atom text;        // 5
      intptr_t bit;     // 6
    } httpEvent;
    struct {  // 25, 26, 28
      WindowRecord* window;     // 4
      FrameRecord* frame;       // 5
      // Two meanings share this word: an event number for kinds 26 and 28, an Atom stored as an
      // integer for kind 25. Check the kind before reading it; Brw_LoadStateUrl converts the word
      // back but makes no check of its own.
      intptr_t code;            // 6: the event code, or for kind 25 the URL atom
      intptr_t state;           // 7: kind 25's state code
      // This field lies after state and does not overlap it, so a kind 28 record can be filled
      // without touching word 7.
      InitiatorInfo initiator;  // kind 28: the frame's InitiatorInfo (words 7-11)
    } frameEvent;
    struct {  // 29
      void* record;         // 4
      ProgressBlock block;  // 5-13
    } progress;
    struct {  // 30
      intptr_t code;          // 4
      intptr_t word;          // 5
      WindowRecord* window;   // 6
      FrameRecord* frame;     // 7
      Atom url;               // 8
      intptr_t requestFlags;  // 9
      intptr_t word2;         // 10
      intptr_t cacheMode;     // 11
    } loadError;
    struct {  // 31
      NamedSource* source;  // 4
    } sourceNotice;
    struct {  // 33
      // The scope decides which of window and frame below has a meaning, so read it before
      // following either pointer.
      intptr_t scope;        // 4: 0 browser, 1 window, 2 and 3 frame
      intptr_t code;         // 5
      WindowRecord* window;  // 6
      FrameRecord* frame;    // 7
      Atom text;             // 8
      intptr_t value;        // 9
    } notify;
    struct {  // 34
      WindowRecord* window;  // 4
      FrameRecord* frame;    // 5
      MemHandle text;        // 6
      MemHandle text2;       // 7
    } controlText;
    struct {  // 35
      RestrictedNavigation record;  // 4-10
    } restricted;
    struct {  // 36
      intptr_t word;  // 4
      Atom text;      // 5
    } sinkNotice;
    // Raw view by word number: word n is words[n - 4], so word 6 is words[2] and word 50 is
    // words[46]. It agrees with a named field only where the fields before it fill exactly the
    // words that their numbers claim; prefer the named field.
    intptr_t words[47];  // words 4 to 50
  };
};

// The frame of kind 25 keeps the URL atom in word 6.
inline Atom Brw_LoadStateUrl(const HostRequest* request) {
  return reinterpret_cast<Atom>(request->frameEvent.code);
}

struct HostResult {
  // An answer is read according to the kind that was asked, so a HostResult filled for one kind
  // must not be reused for another without setting its words again.
  intptr_t answer;  // 0 refused, 1 accepted, or the chosen value
  intptr_t value;   // a number, a text or a record
  intptr_t word2;   // kind 7: the password
  intptr_t word3;   // kind 7: user given
  intptr_t word4;   // kind 7: password given
};

// {filter kind, three words}.
struct RequestFilter {
  int32_t kind;
  // What the three words hold depends on the filter kind. Brace initialisation such as
  // {FILTER_FETCH, word} sets the rest to 0 and so keeps leftover stack values out of a comparison
  // of two filters.
  intptr_t word1;
  intptr_t word2;
  intptr_t word3;
};

enum : int32_t {
  // A zeroed filter is not an empty one. Kind 0 selects every live request, so a filter whose kind
  // was left at 0 reaches the whole queue when it is used to cancel.
  FILTER_ALL = 0,
  FILTER_TARGET = 1,
  FILTER_WINDOW = 2,
  FILTER_INITIATOR = 3,
  FILTER_FETCH = 4,
  FILTER_CONNECTION = 5,
  FILTER_TEST = 6,
  FILTER_TARGET_MODE = 7,
  FILTER_WINDOW_ALL = 8,
  FILTER_NAVIGATION = 9,
  FILTER_HOST_JOB = 10,
  FILTER_SUBRESOURCE = 11,
};

// A node of the taken list: a fixed block {next node, request}. A node whose request has kind -1 is free.
struct TakenNode {
  TakenNode* next;
  // The host works with the address of a request, so a node must stay in place until its request
  // has been released. The request is not the node's first field: going from request to node means
  // subtracting the field's offset or walking the list.
  HostRequest request;
  // Tells how a node may end. An inline node is part of HostRequestQueue and can only be marked
  // free with kind -1, as handing its address to the heap would corrupt the heap; another node is
  // a block of its own.
  int32_t inQueue;  // 1 for the three nodes inside the queue
};

constexpr int32_t REQ_INLINE_TAKEN_NODES = 3;

// Must not be copied or moved once in use: takenHead, takenTail and the next links may point at
// inlineNodes inside this same struct, and a copy would keep pointing into the old one. The list
// fields are handles and not addresses, so they mean nothing without the tree they belong to.
struct HostRequestQueue {
  BrowserInstance* browser;
  Tree* tree;
  ArenaHandle mainList;   // payload: record count
  ArenaHandle pool;       // payload: record count
  ArenaHandle thirdList;  // never filled by posting
  ArenaHandle reserved[2];
  TakenNode* takenHead;
  TakenNode* takenTail;
  // Up to three requests can be out with the host at once without a separate node block; a fourth
  // needs one, and with it memory.
  TakenNode inlineNodes[REQ_INLINE_TAKEN_NODES];
};

// Queue set-up and teardown (by the browser instance).
int32_t Brw_InitRequestQueue(HostRequestQueue* queue, BrowserInstance* browser, Tree* tree);
void Brw_FreeRequestQueue(HostRequestQueue* queue);

int32_t Brw_PostRequest(BrowserInstance* browser, const HostRequest* request);
int32_t Brw_CountRequests(BrowserInstance* browser);
// An index is good only for the queue as it stands now. Count again with Brw_CountRequests after a
// post, a take or a cancellation, since each of these can change which record an index names.
HostRequest* Brw_TakeRequest(BrowserInstance* browser, int32_t index);
int32_t Brw_CompleteRequest(BrowserInstance* browser, HostRequest* request, HostResult* result);
ArenaHandle Brw_FindRequest(HostRequestQueue* queue, const RequestFilter* filter);
void Brw_CancelRequests(HostRequestQueue* queue, const RequestFilter* filter);
intptr_t Brw_OfferRequest(RequestHandler* handler, HostRequest* request);
void Brw_ReleaseRequest(HostRequest* request, intptr_t zero);
void Brw_NotifyCancel(HostRequest* request);
int32_t Brw_FilterEquals(const RequestFilter* a, const RequestFilter* b);
// The signature is that of HostTestFn, so this function can be passed wherever such a test is
// wanted, with the kind number travelling as the word, for example 16 for REQ_OPEN_WINDOW.
int32_t Brw_RequestHasKind(HostRequest* request, intptr_t kind);
int32_t Brw_FillHostRecord(void* record, intptr_t word0, intptr_t word1, intptr_t word2);
// The default answer of a request's kind (what Brw_OfferRequest hands the handler).
void Brw_DefaultResult(const HostRequest* request, HostResult* result);
// Whether a request matches a host handler's filter; filter kind 0 matches every live request.
int32_t Brw_RequestMatchesFilter(const RequestFilter* filter, HostRequest* request);

// Cancel helpers.
void Brw_CancelForFrame(BrowserInstance* browser, FrameRecord* frame, int32_t mode);
void Brw_CancelInitiatedBy(BrowserInstance* browser, FrameRecord* frame);
// Records hold plain pointers to windows, frames and fetches. Cancel them before such an object is
// freed, or a record still queued would hand the host a dangling pointer.
void Brw_CancelForWindow(BrowserInstance* browser, WindowRecord* window);
void Brw_CancelForFetch(BrowserInstance* browser, FetchRecord* fetch);
void Brw_CancelForConnection(BrowserInstance* browser, void* connection);
void Brw_CancelNavigations(BrowserInstance* browser, WindowRecord* window, FrameRecord* frame, intptr_t navigationId);
void Brw_CancelForObject(BrowserInstance* browser, void* job);
void Brw_CancelSubresourceLoad(BrowserInstance* browser, FrameRecord* frame, SubresourceItem* item);
void Brw_CancelByFilter(BrowserInstance* browser, const RequestFilter* filter);
void Brw_OnScriptContextEnd(JsContext* context);

// Posting functions: 1 when posted; on failure what was handed in is released and 0 returned.
int32_t Brw_PostNavigate(BrowserInstance* browser, FrameRecord* frame, FrameRecord* sourceFrame, LoadRequest* request,
                         intptr_t word, intptr_t navigationId, const InitiatorInfo* initiator);
// Do not dispose of the LoadRequest after a 0 result: it has been released by then, and a second
// release would drop references that others may hold.
int32_t Brw_PostLoadUrl(BrowserInstance* browser, FrameRecord* frame, LoadRequest* request, SubresourceItem* item,
                        int32_t resourceKind, intptr_t word, const InitiatorInfo* initiator);
int32_t Brw_PostHistoryGo(BrowserInstance* browser, WindowRecord* window, intptr_t offset, intptr_t how,
                          const InitiatorInfo* initiator);
int32_t Brw_PostCookieQuestion(BrowserInstance* browser, HttpClient* client, Atom url, const char* text, int32_t length);
int32_t Brw_PostStartQuestion(BrowserInstance* browser, FetchRecord* fetch, Atom url, int32_t method, PostBody* postBody);
int32_t Brw_PostRedirectQuestion(BrowserInstance* browser, FetchRecord* fetch, int32_t status, int32_t flags,
                                 int32_t method, Atom oldUrl, Atom newUrl);
// The challenge and realm come without lengths and so must end in a zero byte, unlike the cookie
// and dialog texts, which carry their length.
int32_t Brw_PostAuthQuestion(BrowserInstance* browser, FetchRecord* fetch, int32_t proxy, int32_t scheme,
                             const char* challenge, const char* realm, Atom url, Atom proxyHost, int32_t proxyPort);
int32_t Brw_PostScriptPermission(BrowserInstance* browser, FrameRecord* frame);
int32_t Brw_PostScriptAlert(BrowserInstance* browser, ScriptWindowRecord* scriptWindow,
                            const char* text, int32_t length, const InitiatorInfo* initiator, intptr_t argument);
int32_t Brw_PostScriptConfirm(BrowserInstance* browser, ScriptWindowRecord* scriptWindow,
                              const char* text, int32_t length, const char* text2, int32_t length2, const char* text3,
                              int32_t length3, const InitiatorInfo* initiator, intptr_t argument);
int32_t Brw_PostScriptPrompt(BrowserInstance* browser, ScriptWindowRecord* scriptWindow,
                             const char* text, int32_t length, const char* defaultText, int32_t defaultLength,
                             const InitiatorInfo* initiator, intptr_t argument);
int32_t Brw_PostXhrSend(BrowserInstance* browser, ScriptRuntime* runtime, XhrObject* xhr, FrameRecord* frame,
                        LoadRequest* request, const InitiatorInfo* initiator);
int32_t Brw_OnLongScript(JsContext* context);
int32_t Brw_PostOpenWindow(BrowserInstance* browser, FrameRecord* frame, Atom targetName, Atom url, int32_t mode,
                           LoadRequest* request, intptr_t word, ScriptWindowRecord* scriptWindow,
                           const InitiatorInfo* initiator, HostCancelFn cancelCallback);
int32_t Brw_PostWindowClose(BrowserInstance* browser, intptr_t word, WindowRecord* window, intptr_t word2,
                            const InitiatorInfo* initiator);
// The atom stands between text and text2 here, while the plugin member stores it after text3.
// Several arguments are bare char pointers, so the compiler does not notice when two of them are
// swapped.
int32_t Brw_PostPluginQuestion(BrowserInstance* browser, PluginManager* manager, void* typeRecord,
                               PluginInstance* instance, FrameRecord* frame, int32_t code, const char* text, Atom atom,
                               const char* text2, const char* text3);
int32_t Brw_PostHostContentStart(BrowserInstance* browser, void* job);
int32_t Brw_PostHostContentFinish(BrowserInstance* browser, void* job);
int32_t Brw_PostHostContentProgress(BrowserInstance* browser, void* job);
int32_t Brw_PostCloseWindow(BrowserInstance* browser, WindowRecord* window);
int32_t Brw_PostHttpEvent(BrowserInstance* browser, int32_t bit, Atom text);
// The state comes before the URL here, but in the record the URL goes into frameEvent.code, ahead
// of state.
int32_t Brw_PostLoadState(BrowserInstance* browser, FrameRecord* frame, int32_t state, Atom url);
int32_t Brw_PostFrameEvent(BrowserInstance* browser, FrameRecord* frame, int32_t code);
int32_t Brw_PostWindowEvent(BrowserInstance* browser, WindowRecord* window, int32_t code);
int32_t Brw_PostDocumentEvent(BrowserInstance* browser, FrameRecord* frame, int32_t code);
int32_t Brw_PostProgress(BrowserInstance* browser, void* record, const ProgressBlock* block);
int32_t Brw_PostLoadError(BrowserInstance* browser, FrameRecord* frame, int32_t code, intptr_t word, Atom url,
                          int32_t flags, intptr_t word2, intptr_t word3);
int32_t Brw_PostSourceNotice(BrowserInstance* browser, intptr_t argument, NamedSource* source);
// The target is untyped and its meaning follows the scope: a window for 1, a frame for 2 and 3.
// The compiler cannot catch a frame passed with scope 1.
int32_t Brw_PostNotify(BrowserInstance* browser, int32_t scope, void* target, int32_t code, const char* text,
                       intptr_t value);
int32_t Brw_PostControlText(BrowserInstance* browser, FrameRecord* frame, const char* text, const char* text2);
int32_t Brw_PostRestrictedNavigation(BrowserInstance* browser, intptr_t argument, const RestrictedNavigation* record);
int32_t Brw_PostSinkNotice(BrowserInstance* browser, intptr_t argument, intptr_t word, const char* text);
// The kind should lie outside 0 to 36; otherwise the record would be read through a built-in
// member while it holds a target and callbacks.
int32_t Brw_PostCustomRequest(BrowserInstance* browser, int32_t kind, intptr_t argument, HostCancelFn cancel,
                              HostCompleteFn complete, HostReleaseFn release, HostMatchFn match, void* target);

// Hooks that post requests.
int32_t Brw_OnFetchPreStart(FetchRecord* fetch, Atom url, int32_t method, PostBody* postBody, void* browser);
// The last argument is an untyped pointer, as in the other fetch and connection hooks, so whoever
// installs the hook must supply the BrowserInstance itself and nothing merely related to it.
int32_t Brw_OnFetchRedirect(FetchRecord* fetch, int32_t status, int32_t flags, int32_t method, Atom oldUrl,
                            Atom newUrl, void* browser);
int32_t Brw_OnFetchAuth(FetchRecord* fetch, int32_t proxy, int32_t scheme, const char* challenge, const char* realm,
                        Atom url, Atom proxyHost, int32_t proxyPort, void* browser);
void Brw_OnFetchClosed(FetchRecord* fetch, void* browser);
void Brw_OnConnectionClosed(void* connection, void* browser);
int32_t Brw_OnHttpEvent(void* transaction, Atom text, int32_t code, void* browser);
// Unlike the hooks above, this one is given no browser and has to reach the instance through its
// other arguments, such as the store.
int32_t Brw_OnSubresourceLoad(DocItemStore* store, LoadRequest* request, int32_t resourceKind, intptr_t word,
                              SubresourceItem* item, LoadHandle** outHandle);
