#include "shell/pref_block.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "urlmime/proto_text.h"
#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "net/http_cache.h"
#include "net/http_client.h"
#include "net/load_manager.h"
#include "security/ssl_context.h"

namespace {

struct DefaultRun {
  int16_t first;
  int16_t last;
  intptr_t value;
};

// The built-in defaults, as runs of equal values. Words 32, 82-87, 115-122, 124-131 and 172 have none.
// The request's own limits (62, 104, 105) are off as in the other clients; the response header block
// (109) is bounded as the client bounds it by default, since servers nobody here controls write it.
constexpr DefaultRun DEFAULTS[] = {
    {0, 1, 0},       {2, 2, 1},       {3, 4, -1},      {5, 5, 0},       {6, 6, -1},      {7, 7, 800},
    {8, 8, 1500},    {9, 9, 0},       {10, 13, -1},    {14, 14, 0},     {15, 15, 128},   {16, 16, -1},
    {17, 17, 1024},  {18, 18, 0},     {19, 19, 15},    {20, 20, 10},    {21, 21, 100},   {22, 22, 500},
    {23, 23, 0},     {24, 24, 10},    {25, 25, 2},     {26, 26, 53},    {27, 27, 0},     {28, 28, 5000},
    {29, 30, 0},     {31, 31, -1},    {33, 33, -1},    {34, 35, 0},     {36, 36, 1},     {37, 37, 0},
    {38, 38, 10},    {39, 39, 300},   {40, 41, 150},   {42, 42, 1},     {43, 43, 0},     {44, 47, 1},
    {48, 48, 0},     {49, 51, 1},     {52, 53, 0},     {54, 54, -2},    {55, 55, 0},     {56, 59, 1},
    {60, 60, 0},     {61, 61, 20000}, {62, 62, -1},    {63, 63, 4},     {64, 64, -1},    {65, 65, 80},
    {66, 67, 20000}, {68, 68, 443},   {69, 70, 1},     {71, 71, -1},    {72, 72, 150},   {73, 73, 0},
    {74, 74, 256},   {75, 75, 0},     {76, 76, 1},     {77, 77, 0},     {78, 78, 1},     {79, 80, 0},
    {81, 81, 1},     {88, 88, 0},     {89, 89, 10},    {90, 90, 0},     {91, 91, 256},   {92, 92, 3},
    {93, 93, 20},    {94, 94, 10},    {95, 95, -1},    {96, 97, 0},     {98, 98, 4096},  {99, 102, -1},
    {103, 103, 30},  {104, 105, -1},  {106, 106, 4},   {107, 107, -1},  {108, 108, 1000},
    {109, 109, HTTP_DEFAULT_RESPONSE_HEADER_LIMIT},
    {110, 110, 100}, {111, 112, -1},  {113, 113, 0},   {114, 114, 4},   {123, 123, 1},   {132, 136, 0},
    {137, 137, 100}, {138, 138, 1},   {139, 140, 0},   {141, 141, 1},   {142, 143, 8080}, {144, 146, 0},
    {147, 147, 1},   {148, 148, 0},   {149, 149, 6},   {150, 150, 0},   {151, 151, 200}, {152, 152, 20000},
    {153, 153, 5000}, {154, 158, 1},  {159, 159, 0x7fffffff}, {160, 161, 0}, {162, 162, 8}, {163, 163, 0},
    {164, 164, 256}, {165, 165, 20},  {166, 166, 4},   {167, 171, 0},   {173, 173, 2},   {174, 174, 0},
    {175, 175, 60},  {176, 176, 82},  {177, 177, 100}, {178, 179, 0},   {180, 180, 0x7fffffff}, {181, 181, 1},
    // The window-settings words: both zoom factors 100 %, the loading-time script limit as the
    // idle one, every other word and switch 0.
    {PREF_WIN_ZOOM, PREF_WIN_ZOOM2, 256}, {PREF_WIN_DISPLAY4, PREF_ERROR_REPORTS, 0},
    {PREF_LOADING_SCRIPT_LIMIT, PREF_LOADING_SCRIPT_LIMIT, 5000}, {PREF_NAV_LINE_MARGIN, PREF_NAV_OPTIONS, 0},
    // A text area without its own size: 20 columns and 2 rows.
    {PREF_TEXTAREA_COLUMNS, PREF_TEXTAREA_COLUMNS, 20}, {PREF_TEXTAREA_ROWS, PREF_TEXTAREA_ROWS, 2},
};
static_assert(PREF_WIN_BASE == 182 && PREF_NAV_OPTIONS + 1 == PREF_TEXTAREA_COLUMNS &&
                  PREF_TEXTAREA_ROWS == PREF_VALUE_COUNT - 1,
              "the window-settings words follow the shell's words; the text-area sizes end the block");

// The proxy authorisation text is a secret. Its blocks stay pinned while a block holds them (a
// movable block that moves leaves its old bytes behind in the heap) and are overwritten before they
// go back to the heap; the heap frees a block whatever its pin count.
void WipeHandle(MemHandle handle) {
  int32_t size = Mem_GetHandleSize(handle);
  void* bytes = Mem_Lock(handle);
  if (bytes != nullptr && size > 0) Str_MemSet(bytes, 0, size);
  Mem_Unlock(handle);
}

void ReleaseWord(int32_t index, intptr_t* value) {
  if (*value == 0) return;
  int32_t kind = Pref_WordKind(index);
  if (kind == 1 && index == PREF_PROXY_AUTH) WipeHandle(reinterpret_cast<MemHandle>(*value));
  if (kind == 1) Mem_FreeHandle(reinterpret_cast<MemHandle>(*value));
  if (kind == 2) Atom_Release(reinterpret_cast<Atom>(*value));
  *value = 0;
}

std::string HandleText(intptr_t value) {
  MemHandle handle = reinterpret_cast<MemHandle>(value);
  if (handle == nullptr) return std::string();
  int32_t length = Str_HandleLength(handle);
  const char* text = static_cast<const char*>(Mem_Lock(handle));  // pinned while it is read
  std::string copy(text, static_cast<size_t>(length > 0 ? length : 0));
  Mem_Unlock(handle);
  return copy;
}

// A copy of an atom's text, taken while the atom is pinned.
std::string AtomText(intptr_t value) {
  Atom atom = reinterpret_cast<Atom>(value);
  if (atom == nullptr) return std::string();
  const char* text = static_cast<const char*>(Mem_Lock(atom)) + ATOM_TEXT_OFFSET;
  std::string copy(text, static_cast<size_t>(Atom_Length(atom)));
  Mem_Unlock(atom);
  return copy;
}

bool Flagged(const EnginePrefBlock* block, int32_t word) { return block->flags[word] != 0; }

// A value word as the 32-bit number the components take; values beyond that range saturate.
int32_t Word(const EnginePrefBlock* block, int32_t word) {
  intptr_t value = block->values[word];
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool On(const EnginePrefBlock* block, int32_t word) { return block->values[word] != 0; }

HttpClient* ClientOf(BrowserInstance* browser) { return &browser->fetchGlue.client; }

// The HTML builders' time budget per write, in milliseconds.
void PushParserBudget(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  browser->contentParserBudget = Word(own, PREF_PARSER_STAY_TIME);
}

// The cookie switch: 0 asks the host about every cookie a response sets (the host stores the ones it
// accepts), any other value lets the jar store them. The script host keeps no flags word yet for the
// bit this switch also sets.
void PushCookieSwitch(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  if (own->values[PREF_COOKIE_SWITCH] == 0) Http_SetCookieMode(ClientOf(browser), 0, Pref_OnCookieQuestion, browser);
  else Http_SetCookieMode(ClientOf(browser), 1, nullptr, nullptr);
}

// The client takes name servers as an option that it ignores (it resolves through the system); only
// texts that are address literals are handed over, each as its address family.
void PushNameServers(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied) {
  for (int32_t word : {PREF_DNS_FIRST, PREF_DNS_SECOND}) {
    IpAddressRecord address;
    if (Flagged(applied, word) && Pref_ParseNameServer(own, word, &address))
      Http_SetOptionNop(ClientOf(browser), address.family);
  }
}

void PushTimeouts(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  Http_SetTimeouts(ClientOf(browser), Word(own, PREF_HTTP_TIMEOUT_1), Word(own, PREF_HTTP_TIMEOUT_2),
                   Word(own, PREF_HTTP_TIMEOUT_3));
}

// The cache's six limits: the memory tier's from words 84 (total), 83 (entries) and 82 (body bytes),
// the disk tier's from 87, 86 and 85. A word without its flag keeps the cache's current limit.
void PushCacheLimits(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied) {
  auto word = [&](int32_t k) -> int64_t { return Flagged(applied, k) ? static_cast<int64_t>(own->values[k]) : -1; };
  int32_t memCount = static_cast<int32_t>(word(PREF_CACHE_ENTRIES));
  int64_t memTotal = word(PREF_CACHE_TOTAL_SIZE), memBody = word(PREF_CACHE_CONTENT_SIZE);
  int32_t diskCount = static_cast<int32_t>(word(PREF_DISK_CACHE_ENTRIES));
  int64_t diskTotal = word(PREF_DISK_CACHE_TOTAL_SIZE), diskBody = word(PREF_DISK_CACHE_CONTENT_SIZE);
  Cache_SetLimits(&browser->fetchGlue.cache, &memCount, &memTotal, &memBody, &diskCount, &diskTotal, &diskBody);
}

// The proxy is used when its switch is on and a host is set.
void PushProxyOn(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  HttpClient* client = ClientOf(browser);
  Atom host = nullptr;
  MemHandle noProxy = nullptr;
  int32_t port = 0, securePort = 0;
  bool hasHost = Http_GetProxy(client, &host, &port, &securePort, &noProxy) && host != nullptr && Atom_Length(host) > 0;
  if (host != nullptr) Atom_Release(host);
  if (noProxy != nullptr) Mem_FreeHandle(noProxy);
  Http_SetClientFlags(client, HTTP_CLIENT_USE_PROXY, On(own, PREF_PROXY_ON) && hasHost);
}

// Host and both ports together; the client keeps no no-proxy list from the preferences. The
// authorisation text stays in the browser's block (it is not a host list, and the client keeps
// proxy credentials in its credential store).
void PushProxy(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied) {
  std::string host = AtomText(own->values[PREF_PROXY_HOST]);
  Http_SetProxy(ClientOf(browser), host.data(), static_cast<int32_t>(host.size()), Word(own, PREF_PROXY_PORT),
                Word(own, PREF_SECURE_PROXY_PORT), nullptr, 0);
  PushProxyOn(browser, own, applied);
}

void PushRequestFlags(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  Http_SetClientFlags(ClientOf(browser), HTTP_CLIENT_OWNER_BIT_8, On(own, PREF_HTTP_FLAG_154));
  uint32_t& flags = browser->loadManager.flags;
  if (On(own, PREF_HTTP_FLAG_154)) flags &= ~LOADMGR_FLAG1;
  else flags |= LOADMGR_FLAG1;
}

void PushProxyVersionAndConnections(BrowserInstance* browser, const EnginePrefBlock* own,
                                    const EnginePrefBlock* applied) {
  if (Flagged(applied, PREF_HTTP_FLAG_168))
    Http_SetClientFlags(ClientOf(browser), HTTP_CLIENT_PROXY_VERSION, On(own, PREF_HTTP_FLAG_168));
  if (Flagged(applied, PREF_HTTP_FLAG_169))
    Http_SetConnectionFlags(ClientOf(browser), HTTP_CONN_SETTING_BIT, On(own, PREF_HTTP_FLAG_169));
}

// The client's further options, each group when one of its words is flagged: the name-server
// options it ignores, the ports of URLs without one, the request and response limits, the
// connection layer's limits and two switches.
void PushClientOptions(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied) {
  HttpClient* client = ClientOf(browser);
  auto any = [applied](std::initializer_list<int32_t> words) {
    for (int32_t word : words)
      if (Flagged(applied, word)) return true;
    return false;
  };
  for (int32_t word : {PREF_DNS_RETRIES, PREF_DNS_PORT, PREF_DNS_TIMEOUT, PREF_HTTP_OPTION_167, PREF_HTTP_OPTION_170})
    if (Flagged(applied, word)) Http_SetOptionNop(client, Word(own, word));
  if (any({PREF_HTTP_PORT, PREF_HTTPS_PORT})) Http_SetDefaultPorts(client, Word(own, PREF_HTTP_PORT), Word(own, PREF_HTTPS_PORT));
  if (any({PREF_REQUEST_LINE_LIMIT, PREF_HEADER_BLOCK_LIMIT, PREF_BODY_LIMIT, PREF_RESPONSE_HEADER_LIMIT}))
    Http_SetLimits(client, Word(own, PREF_REQUEST_LINE_LIMIT), Word(own, PREF_HEADER_BLOCK_LIMIT),
                   Word(own, PREF_BODY_LIMIT), Word(own, PREF_RESPONSE_HEADER_LIMIT));
  if (any({PREF_CONNECTION_COUNT, PREF_KEEP_ALIVE_CAP, PREF_PIPELINE_DEPTH}))
    Http_SetConnectionLimits(client, Word(own, PREF_CONNECTION_COUNT), Word(own, PREF_KEEP_ALIVE_CAP),
                             Word(own, PREF_PIPELINE_DEPTH));
  if (Flagged(applied, PREF_HTTP_FLAG_155)) Http_SetClientFlags(client, HTTP_CLIENT_OWNER_BIT_32, On(own, PREF_HTTP_FLAG_155));
  if (Flagged(applied, PREF_PROXY_CONNECTION))
    Http_SetClientFlags(client, HTTP_CLIENT_PROXY_CONNECTION, On(own, PREF_PROXY_CONNECTION));
}

void PushCookieLimits(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  Http_SetCookieLimits(ClientOf(browser), Word(own, PREF_COOKIE_LIMIT), Word(own, PREF_COOKIE_DOMAIN_LIMIT),
                       Word(own, PREF_COOKIE_SIZE_LIMIT));
}

// The load manager's notice budget comes from the applied block, its three limits from the
// browser's block.
void PushLoadManager(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied) {
  LoadManager* manager = &browser->loadManager;
  if (Flagged(applied, PREF_NOTICE_BUDGET)) manager->noticeBudget = Word(applied, PREF_NOTICE_BUDGET);
  if (Flagged(applied, PREF_SERVER_AUTH_LIMIT)) manager->serverAuthLimit = Word(own, PREF_SERVER_AUTH_LIMIT);
  if (Flagged(applied, PREF_PROXY_AUTH_LIMIT)) manager->proxyAuthLimit = Word(own, PREF_PROXY_AUTH_LIMIT);
  if (Flagged(applied, PREF_REDIRECT_LIMIT)) manager->redirectLimit = Word(own, PREF_REDIRECT_LIMIT);
}

// The content size limit bounds each response body the browser's loads hold (0 or below: the load
// manager's default; never none).
void PushContentSizeLimit(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  Req_SetBodyLimit(&browser->loadManager, Word(own, PREF_CONTENT_SIZE_LIMIT));
}

void PushUserAgent(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  std::string agent = HandleText(own->values[PREF_USER_AGENT]);
  if (!agent.empty()) Brw_SetUserAgent(browser, agent.c_str());
}

// The option bits of the secure-connection context: the protocol versions (mask 7) are replaced.
void PushSecureTransport(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  uint32_t& options = browser->ssl.options;
  options = (options & ~SSL_OPT_VERSIONS) | static_cast<uint32_t>(own->values[PREF_SSL_OPTIONS]);
}

// Scheme 2 (file:) is loaded by the browser's own loader unless the word switches it off.
void PushFileLoader(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* /*applied*/) {
  if (own->values[PREF_FILE_LOADER_OFF] == 0) Brw_RegisterSchemeLoader(browser, 2, &browser->builtinLoaders[2].ops);
  else Req_UnregisterScheme(&browser->loadManager, 2);
}

void PushSubresources(BrowserInstance* browser, const EnginePrefBlock* /*own*/, const EnginePrefBlock* applied) {
  if (Flagged(applied, PREF_SUBRESOURCE_VALUE))
    Sub_SetPreferenceValue(&browser->subresources, applied->values[PREF_SUBRESOURCE_VALUE]);
}

// The engine's identification texts as scripts read them from navigator: word 115 is text 1 (the
// code name), 117 text 2 (the name), 118 text 3 (the version) and 116 text 4.
void PushNavigatorTexts(BrowserInstance* browser, const EnginePrefBlock* own, const EnginePrefBlock* applied) {
  ScriptHostTable* table = &browser->scriptHost;
  if (table->callbacks.setNavigatorText == nullptr) return;
  static const int16_t kWords[][2] = {{115, 1}, {117, 2}, {118, 3}, {116, 4}};
  for (const auto& pair : kWords)
    if (Flagged(applied, pair[0])) table->callbacks.setNavigatorText(table, pair[1], own->values[pair[0]]);
}

// Each component with its words, in push order: first those the player sets, then those that only
// take their defaults.
const PrefComponent COMPONENTS[] = {
    {"canvas margins", {19, 20}, nullptr},
    {"content parser budget", {PREF_PARSER_STAY_TIME}, PushParserBudget},
    {"HTTP request setting and script host bit 4", {23}, PushCookieSwitch},
    {"HTTP name servers", {27, 29}, PushNameServers},
    {"editor budgets", {40, 41}, nullptr},
    {"user scripts", {53}, nullptr},
    {"fit into pane", {55}, nullptr},
    {"HTTP time-outs", {61, 66, 67}, PushTimeouts},
    {"language sets", {69, 70}, nullptr},
    {"image decoder budget", {72}, nullptr},
    {"disk cache", {82, 83, 84, 85, 86, 87}, PushCacheLimits},
    {"content size limit", {107}, PushContentSizeLimit},
    {"navigator properties", {115, 116, 117, 118, 119, 120, 121, 122, 124, 125, 126, 127, 129, 130, 131},
     PushNavigatorTexts},
    {"user agent", {PREF_USER_AGENT}, PushUserAgent},
    {"page builder budget", {137}, nullptr},
    {"HTTP proxy", {142, 143, 144, 132}, PushProxy},
    {"request-inclusion mask", {145}, nullptr},
    {"scripts", {148}, nullptr},
    {"script time slice", {151}, nullptr},
    {"HTTP flag and load manager bit 1", {154}, PushRequestFlags},
    {"HTTP client bit 4 and connection bit 1", {168, 169}, PushProxyVersionAndConnections},
    {"proxy on", {171}, PushProxyOn},
    {"HTTP client options and ports", {25, 26, 28, 65, 68, 62, 63, 64, 104, 105, 106, 109, 155, 156, 167, 170},
     PushClientOptions},
    {"cookie jar", {93, 98, 108}, PushCookieLimits},
    {"load manager", {22, 99, 102, 103}, PushLoadManager},
    {"secure transport", {PREF_SSL_OPTIONS}, PushSecureTransport},
    {"scheme 2 loader", {PREF_FILE_LOADER_OFF}, PushFileLoader},
    {"document configuration", {76}, nullptr},
    {"style colours", {32, 172}, nullptr},
    {"visited store", {31, 110}, nullptr},
    {"history", {94}, nullptr},
    {"view", {3, 16, 17, 44, 147, 136}, nullptr},
    {"sub-resource manager", {1, PREF_SUBRESOURCE_VALUE}, PushSubresources},
    {"script host", {24, 30, 48, 78, 79, 123, 152, 162}, nullptr},
    {"browser words", {10, 11, 12, 13, 38, 54, 56, 57, 58, 59, 71, 90, 92, 95, 96, 97, 100, 101, 111}, nullptr},
};
constexpr int32_t COMPONENT_COUNT = static_cast<int32_t>(sizeof(COMPONENTS) / sizeof(COMPONENTS[0]));

PrefPushWatcher g_watcher = nullptr;
void* g_watcherContext = nullptr;

bool AnyFlagged(const PrefComponent& component, const EnginePrefBlock* block) {
  for (int32_t i = 0; i < PREF_COMPONENT_WORDS && component.words[i] != 0; ++i)
    if (Flagged(block, component.words[i])) return true;
  return false;
}

}  // namespace

int32_t Pref_ComponentCount() { return COMPONENT_COUNT; }

const PrefComponent* Pref_GetComponent(int32_t index) {
  return index >= 0 && index < COMPONENT_COUNT ? &COMPONENTS[index] : nullptr;
}

void Pref_WatchPushes(PrefPushWatcher watcher, void* context) {
  g_watcher = watcher;
  g_watcherContext = context;
}

int32_t Pref_WordKind(int32_t index) {
  if (index == 27 || index == 29 || index == 32 || index == 172 || index == PREF_PROXY_AUTH) return 1;
  if ((index >= 115 && index <= 122) || (index >= 124 && index <= 131)) return 1;
  if (index == PREF_PROXY_HOST || index == 160) return 2;
  return 0;
}

void Pref_Init(EnginePrefBlock* block, int32_t setAll) {
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i) {
    block->values[i] = 0;
    block->flags[i] = setAll != 0 ? 1 : 0;
  }
}

void Pref_SetDefaults(EnginePrefBlock* block) {
  for (const DefaultRun& run : DEFAULTS) {
    for (int32_t i = run.first; i <= run.last; ++i) {
      ReleaseWord(i, &block->values[i]);
      block->values[i] = run.value;
      block->flags[i] = 1;
    }
  }
}

void Pref_Merge(EnginePrefBlock* destination, const EnginePrefBlock* source) {
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i) {
    if (source->flags[i] == 0) continue;
    intptr_t value = source->values[i];
    int32_t kind = Pref_WordKind(i);
    if (kind == 1 && value != 0) {
      MemHandle copy = Str_DupHandle(reinterpret_cast<MemHandle>(value));
      if (copy == nullptr) continue;  // the old text stays
      if (i == PREF_PROXY_AUTH) Mem_Lock(copy);
      value = reinterpret_cast<intptr_t>(copy);
    } else if (kind == 2 && value != 0) {
      value = reinterpret_cast<intptr_t>(Atom_Retain(reinterpret_cast<Atom>(value)));
    }
    ReleaseWord(i, &destination->values[i]);
    destination->values[i] = value;
  }
}

int32_t Pref_SetProxyAuth(EnginePrefBlock* block, const char* text, int32_t length) {
  MemHandle secret = nullptr;
  if (text != nullptr && length > 0) {
    secret = Str_NewHandle(text, length, 0);
    if (secret == nullptr) return 0;
    Mem_Lock(secret);  // before anything else can allocate and move it
  }
  ReleaseWord(PREF_PROXY_AUTH, &block->values[PREF_PROXY_AUTH]);
  block->values[PREF_PROXY_AUTH] = reinterpret_cast<intptr_t>(secret);
  block->flags[PREF_PROXY_AUTH] = 1;
  return 1;
}

void Pref_Release(EnginePrefBlock* block) {
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i)
    if (Pref_WordKind(i) != 0) ReleaseWord(i, &block->values[i]);
}

void Pref_Apply(BrowserInstance* browser, EnginePrefBlock* block, int32_t /*applyNow*/) {
  if (browser == nullptr || block == nullptr) return;
  for (int32_t index : {91, 164, 74})
    if (block->values[index] < 1) block->flags[index] = 0;
  for (int32_t index : {41, 40})
    if (block->values[index] < 0) block->flags[index] = 0;
  EnginePrefBlock* own = &browser->prefs;
  Pref_Merge(own, block);
  for (const PrefComponent& component : COMPONENTS) {
    if (!AnyFlagged(component, block)) continue;
    if (g_watcher != nullptr) g_watcher(&component, g_watcherContext);
    if (component.push != nullptr) component.push(browser, own, block);
  }
}

int32_t Pref_ParseNameServer(const EnginePrefBlock* block, int32_t word, IpAddressRecord* out) {
  std::string text = HandleText(block->values[word]);
  return Url_ParseIpLiteral(text.data(), static_cast<int32_t>(text.size()), out) ? 1 : 0;
}

// Installed on the browser's own client only, so the jar asking is that client's.
int32_t Pref_OnCookieQuestion(CookieJar* /*jar*/, Atom url, const char* text, int32_t length, void* context) {
  BrowserInstance* browser = static_cast<BrowserInstance*>(context);
  return Brw_PostCookieQuestion(browser, ClientOf(browser), url, text, length);
}

void Pref_ResetBrowserBlock(BrowserInstance* browser) { Pref_Init(&browser->prefs, 0); }

void Pref_ReleaseBrowserBlock(BrowserInstance* browser) { Pref_Release(&browser->prefs); }

void Pref_ApplyBrowserDefaults(BrowserInstance* browser) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  Pref_SetDefaults(&block);
  Pref_Apply(browser, &block, 1);
  Pref_Release(&block);
}

const BrwPrefBlockOps PREF_BROWSER_BLOCK_OPS = {
    .reset = Pref_ResetBrowserBlock,
    .release = Pref_ReleaseBrowserBlock,
    .applyDefaults = Pref_ApplyBrowserDefaults,
};

void Pref_InstallBrowserOps() { Brw_SetPrefBlockOps(&PREF_BROWSER_BLOCK_OPS); }
