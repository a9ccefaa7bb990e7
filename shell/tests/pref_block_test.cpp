#include "shell/pref_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/text/atom.h"
#include "foundation/heap/heap_region.h"
#include "foundation/heap/mem.h"
#include "net/http_cache.h"
#include "foundation/text/str_handle.h"
#include "net/http_client.h"
#include "security/ssl_context.h"
#include "shell/settings.h"
#include "shell/tests/shell_fixture.h"

namespace {

// The proxy as net's client holds it.
struct Proxy {
  std::string host;
  int32_t port;
  int32_t securePort;
  bool on;
};

bool SameProxy(const Proxy& a, const Proxy& b) {
  return a.host == b.host && a.port == b.port && a.securePort == b.securePort && a.on == b.on;
}

class PrefBlockTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Pref_InstallBrowserOps();
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
  }
  void TearDown() override {
    Brw_Destroy(browser_.get());
    browser_.reset();
    ShellTest::TearDown();
  }
  HttpClient* client() { return &browser_->fetchGlue.client; }
  // Applies a block of plain words, each flagged.
  void ApplyWords(std::initializer_list<std::pair<int32_t, intptr_t>> words) {
    EnginePrefBlock block;
    Pref_Init(&block, 0);
    for (const auto& [word, value] : words) {
      block.values[word] = value;
      block.flags[word] = 1;
    }
    Pref_Apply(browser_.get(), &block, 1);
    Pref_Release(&block);
  }
  // Applies one text word (a new string handle of the text, released with the block).
  void ApplyText(int32_t word, const char* text) {
    EnginePrefBlock block;
    Pref_Init(&block, 0);
    block.values[word] = reinterpret_cast<intptr_t>(Str_NewHandleFromCStr(text));
    block.flags[word] = 1;
    Pref_Apply(browser_.get(), &block, 1);
    Pref_Release(&block);
  }
  Proxy ClientProxy() {
    Atom host = nullptr;
    MemHandle list = nullptr;
    Proxy p{};
    EXPECT_EQ(Http_GetProxy(client(), &host, &p.port, &p.securePort, &list), 1);
    if (host != nullptr) p.host = Atom_Text(host);
    if (host != nullptr) Atom_Release(host);
    if (list != nullptr) Mem_FreeHandle(list);
    p.on = (client()->flags & HTTP_CLIENT_USE_PROXY) != 0;
    return p;
  }
  std::unique_ptr<BrowserInstance> browser_;
};


TEST_F(PrefBlockTest, DefaultsAndTheirFlags) {
  EnginePrefBlock block;
  Pref_Init(&block, 1);
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i) ASSERT_EQ(block.flags[i], 1);
  Pref_Init(&block, 0);
  Pref_SetDefaults(&block);
  const struct { int32_t word; intptr_t value; } samples[] = {
      {2, 1}, {7, 800}, {8, 1500}, {26, 53}, {54, -2}, {65, 80}, {68, 443}, {142, 8080}, {149, 6},
      {151, 200}, {159, 0x7fffffff}, {176, 82}, {180, 0x7fffffff}, {181, 1}};
  for (const auto& s : samples) {
    EXPECT_EQ(block.values[s.word], s.value) << s.word;
    EXPECT_EQ(block.flags[s.word], 1) << s.word;
  }
  for (int32_t word : {32, 82, 85, 87, 115, 122, 124, 131, 172}) EXPECT_EQ(block.flags[word], 0) << word;
  EXPECT_EQ(browser_->prefs.values[PREF_WINDOW_STEP_LIMIT], 0x7fffffff);  // Brw_Init applied them
  EXPECT_EQ(browser_->prefs.values[PREF_MIN_POLL_DELAY], -1);
  Pref_Release(&block);
}

// The window-settings words sit after the shell's own words: plain values with defaults, never a
// text or an atom of the shell's, and a window built from the defaults is at 100 % zoom.
TEST_F(PrefBlockTest, WindowSettingsWordsFollowTheShellWords) {
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  Pref_SetDefaults(&block);
  for (int32_t word = PREF_WIN_BASE; word < PREF_VALUE_COUNT; ++word) {
    EXPECT_EQ(Pref_WordKind(word), 0) << word;
    EXPECT_EQ(block.flags[word], 1) << word;
  }
  EXPECT_EQ(block.values[PREF_WIN_ZOOM], 256);
  EXPECT_EQ(block.values[PREF_WIN_ZOOM2], 256);
  EXPECT_EQ(block.values[PREF_LOADING_SCRIPT_LIMIT], 5000);
  EXPECT_EQ(block.values[PREF_PROXY_PORT], 8080);  // the shell's words keep theirs
  Pref_Release(&block);
  WindowSettings settings;
  Win_FillSettings(browser_.get(), &settings, nullptr, 0, 0);
  EXPECT_EQ(settings.words[SET_ZOOM], 256);
  EXPECT_EQ(settings.words[SET_FLAGS] & 0x3, 0);
}

TEST_F(PrefBlockTest, ApplyValidatesAndMergesOnlyFlaggedWords) {
  EnginePrefBlock own;
  std::memcpy(&own, &browser_->prefs, sizeof(own));
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  block.values[PREF_SCRIPT_SLICE] = 75;
  block.flags[PREF_SCRIPT_SLICE] = 1;
  block.values[91] = 0;  // below 1: dropped
  block.flags[91] = 1;
  block.values[40] = -1;  // negative: dropped
  block.flags[40] = 1;
  block.values[41] = 0;  // 0 is a usable budget
  block.flags[41] = 1;
  Pref_Apply(browser_.get(), &block, 1);
  EXPECT_EQ(block.flags[91], 0);
  EXPECT_EQ(block.flags[40], 0);
  for (int32_t i = 0; i < PREF_VALUE_COUNT; ++i) {
    intptr_t expected = i == PREF_SCRIPT_SLICE ? 75 : i == 41 ? 0 : own.values[i];
    EXPECT_EQ(browser_->prefs.values[i], expected) << i;
  }
  Set_ApplyOnePref(0, browser_.get(), 120);
  EXPECT_EQ(browser_->prefs.values[PREF_SCRIPT_SLICE], 120);
}

TEST_F(PrefBlockTest, TextsAreCopiedAndReleasedAndProxyHostIsSetOnce) {
  BrowserPrefRecord settings = {};
  EnginePrefs prefs;
  Set_LoadEnginePrefs(&prefs, &settings);
  Set_ApplyEnginePrefs(&prefs, browser_.get());
  MemHandle appName = reinterpret_cast<MemHandle>(browser_->prefs.values[117]);
  ASSERT_NE(appName, nullptr);
  EXPECT_EQ(Str_HandleEqualsCStr(appName, "Telquist Orvane"), 1);
  EXPECT_EQ(browser_->prefs.values[PREF_RUN_SCRIPT], 1);
  EXPECT_EQ(browser_->prefs.values[PREF_HTTP_TIMEOUT_2], 20000);
  EXPECT_EQ(browser_->prefs.values[PREF_ARCH_LANG_SET], 16);

  Set_ApplyProxyPrefs(&prefs, browser_.get(), 1, u"proxy.example", 3128);
  Atom host = reinterpret_cast<Atom>(browser_->prefs.values[PREF_PROXY_HOST]);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Atom_EqualsBytes(host, "proxy.example", 13), 1);
  EXPECT_EQ(browser_->prefs.values[PREF_PROXY_ON], 1);
  EXPECT_EQ(browser_->prefs.values[PREF_PROXY_PORT], 3128);
  // The same host again: the port changes, the host word is not set again.
  EnginePrefBlock probe;
  std::memcpy(&probe, &browser_->prefs, sizeof(probe));
  Set_ApplyProxyPrefs(&prefs, browser_.get(), 1, u"proxy.example", 8000);
  EXPECT_EQ(browser_->prefs.values[PREF_PROXY_HOST], probe.values[PREF_PROXY_HOST]);
  EXPECT_EQ(browser_->prefs.values[PREF_PROXY_PORT], 8000);
  Set_ApplyProxyPrefs(&prefs, browser_.get(), 0, nullptr, 8000);
  EXPECT_EQ(browser_->prefs.values[PREF_PROXY_HOST], 0);

  Set_ApplyDnsPrefs(&prefs, browser_.get(), u"192.0.2.1", nullptr);
  EXPECT_EQ(Str_HandleEqualsCStr(reinterpret_cast<MemHandle>(browser_->prefs.values[PREF_DNS_FIRST]), "192.0.2.1"), 1);
  EXPECT_EQ(browser_->prefs.values[PREF_DNS_SECOND], 0);

  // An empty user agent leaves the one the browser has; a source word 0 clears a text.
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  block.values[PREF_USER_AGENT] = reinterpret_cast<intptr_t>(Str_NewHandleFromCStr(""));
  block.flags[PREF_USER_AGENT] = 1;
  block.flags[117] = 1;  // value 0
  Pref_Apply(browser_.get(), &block, 1);
  Pref_Release(&block);
  EXPECT_EQ(browser_->prefs.values[117], 0);
  Set_FreeEnginePrefs(&prefs);
}

// Each flagged word reaches its component once, components in their fixed order, whatever order the
// words were set in; the components read the values the browser's block holds after the merge.
TEST_F(PrefBlockTest, FlaggedWordsArePushedInComponentOrder) {
  std::set<int32_t> seen;
  for (int32_t i = 0; i < Pref_ComponentCount(); ++i)
    for (int16_t word : Pref_GetComponent(i)->words)
      if (word != 0) {
        EXPECT_TRUE(seen.insert(word).second) << "word " << word << " in two components";
      }

  std::vector<std::string> pushed;
  Pref_WatchPushes(
      [](const PrefComponent* c, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(c->name); },
      &pushed);
  struct Case {
    std::vector<std::pair<int32_t, intptr_t>> words;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {{{PREF_SCRIPT_SLICE, 90}}, {"script time slice"}},
      {{{91, 0}, {164, -3}, {74, 0}}, {}},  // all dropped by the validation
      {{{PREF_SSL_OPTIONS, 2}, {PREF_SUBRESOURCE_VALUE, 7}, {20, 4}, {19, 3}, {PREF_PROXY_ON, 1}, {143, 443}},
       {"canvas margins", "HTTP proxy", "proxy on", "secure transport", "sub-resource manager"}},
  };
  for (const Case& c : cases) {
    pushed.clear();
    EnginePrefBlock block;
    Pref_Init(&block, 0);
    for (const auto& [word, value] : c.words) {
      block.values[word] = value;
      block.flags[word] = 1;
    }
    Pref_Apply(browser_.get(), &block, 1);
    EXPECT_EQ(pushed, c.components);
  }
  Pref_WatchPushes(nullptr, nullptr);
  // The context keeps its other option bits; only the protocol versions are replaced.
  EXPECT_EQ(browser_->ssl.options, (SSL_DEFAULT_OPTIONS & ~SSL_OPT_VERSIONS) | 2u);
  EXPECT_EQ(browser_->subresources.preferenceValue, 7);
  EXPECT_EQ(browser_->prefs.values[91], 256);  // the dropped word kept its default
}

// The defaults that Brw_Init applies give scheme 2 the browser's own file loader; the word set
// leaves the scheme without a loader and cleared again restores it.
TEST_F(PrefBlockTest, SchemeTwoLoaderFollowsItsWord) {
  const LoadSourceOps* own = &browser_->builtinLoaders[2].ops;
  EXPECT_EQ(SchemeLoaderOf(browser_->loadManager, 2), own);
  for (intptr_t value : {1, 0}) {
    EnginePrefBlock block;
    Pref_Init(&block, 0);
    block.values[PREF_FILE_LOADER_OFF] = value;
    block.flags[PREF_FILE_LOADER_OFF] = 1;
    Pref_Apply(browser_.get(), &block, 1);
    EXPECT_EQ(SchemeLoaderOf(browser_->loadManager, 2), value != 0 ? nullptr : own) << value;
  }
}

// The user agent goes to the HTTP client when it is not empty.
TEST_F(PrefBlockTest, UserAgentReachesTheClientUnlessEmpty) {
  for (const char* text : {"Tobrel/3", ""}) {
    ApplyText(PREF_USER_AGENT, text);
    EXPECT_TRUE(Atom_EqualsBytes(browser_->fetchGlue.client.identification, "Tobrel/3", 8)) << text;
  }
}

// The player's proxy calls reach net's client: the host is handed over once and kept while only
// the port or the switch changes; the proxy is used only with its switch on and a host set.
TEST_F(PrefBlockTest, ProxySettingsReachTheClient) {
  BrowserPrefRecord settings = {};
  EnginePrefs prefs;
  Set_LoadEnginePrefs(&prefs, &settings);
  EXPECT_TRUE(SameProxy(ClientProxy(), {"", 8080, 8080, false}));
  struct Step {
    int32_t use;
    const char16_t* host;
    int32_t port;
    bool hostWordSet;
    Proxy expected;
  };
  const Step steps[] = {
      {1, u"proxy.example", 3128, true, {"proxy.example", 3128, 8080, true}},
      {1, u"proxy.example", 8000, false, {"proxy.example", 8000, 8080, true}},  // the same host: set once
      {0, u"proxy.example", 8000, false, {"proxy.example", 8000, 8080, false}},
      {1, nullptr, 8000, true, {"", 8000, 8080, false}},  // no host: not used whatever the switch
      {1, u"proxy.example", 8000, true, {"proxy.example", 8000, 8080, true}},  // given again after none
  };
  std::vector<std::string> pushed;
  Pref_WatchPushes(
      [](const PrefComponent* c, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(c->name); },
      &pushed);
  for (const Step& step : steps) {
    intptr_t before = browser_->prefs.values[PREF_PROXY_HOST];
    pushed.clear();
    Set_ApplyProxyPrefs(&prefs, browser_.get(), step.use, step.host, step.port);
    EXPECT_EQ(pushed, (std::vector<std::string>{"HTTP proxy", "proxy on"}));
    Proxy got = ClientProxy();
    EXPECT_TRUE(SameProxy(got, step.expected)) << got.host << " " << got.port << " " << got.on;
    if (!step.hostWordSet) {
      EXPECT_EQ(browser_->prefs.values[PREF_PROXY_HOST], before);
    }
  }
  Pref_WatchPushes(nullptr, nullptr);
  // The secure port alone still hands the whole proxy over; a port word alone with the switch off
  // does not turn the proxy on.
  ApplyWords({{PREF_SECURE_PROXY_PORT, 443}});
  EXPECT_TRUE(SameProxy(ClientProxy(), {"proxy.example", 8000, 443, true}));
  ApplyWords({{PREF_PROXY_ON, 0}});
  ApplyWords({{PREF_PROXY_PORT, 3129}});
  EXPECT_TRUE(SameProxy(ClientProxy(), {"proxy.example", 3129, 443, false}));
  // A port below 1 is refused by the client, which keeps what it had.
  Set_ApplyProxyPrefs(&prefs, browser_.get(), 1, u"proxy.example", 0);
  EXPECT_TRUE(SameProxy(ClientProxy(), {"proxy.example", 3129, 443, true}));
  Set_FreeEnginePrefs(&prefs);
}

// Whether any 8 bytes of the secret remain in a freed block (its first bytes may hold the heap's
// own links). The heap marks freed blocks unaddressable; the look is made with the mark lifted.
bool FreedBlockHolds(const char* block, int32_t size, const char* secret) {
  const size_t length = std::strlen(secret);
#if defined(__SANITIZE_ADDRESS__)
  // Only what was unaddressable is marked so again: by now a live block may sit in part of the
  // freed one.
  std::vector<bool> poisoned(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) poisoned[static_cast<size_t>(i)] = __asan_address_is_poisoned(block + i) != 0;
#endif
  HEAP_UNPOISON(block, size);
  bool found = false;
  for (size_t at = 0; at + 8 <= length && !found; ++at)
    found = std::string(block, static_cast<size_t>(size)).find(std::string(secret + at, 8)) != std::string::npos;
#if defined(__SANITIZE_ADDRESS__)
  for (int32_t i = 0; i < size;) {
    int32_t end = i;
    while (end < size && poisoned[static_cast<size_t>(end)]) ++end;
    if (end > i) HEAP_POISON(block + i, end - i);
    i = end + 1;
  }
#endif
  return found;
}

// The proxy authorisation text is kept as a copy in the browser's block; every copy is overwritten
// before its block is freed, so the freed heap never holds the secret.
TEST_F(PrefBlockTest, ProxyAuthorisationTextIsWipedWhenFreed) {
  const char* secret = "proxyuser:a-long-secret-for-the-proxy";
  EnginePrefBlock block;
  Pref_Init(&block, 0);
  ASSERT_EQ(Pref_SetProxyAuth(&block, secret, static_cast<int32_t>(std::strlen(secret))), 1);
  MemHandle text = reinterpret_cast<MemHandle>(block.values[PREF_PROXY_AUTH]);
  const char* callerBytes = static_cast<const char*>(text->block);
  int32_t callerSize = Mem_GetHandleSize(text);
  Pref_Apply(browser_.get(), &block, 1);  // allocates: every unpinned block moves in these tests
  EXPECT_EQ(text->block, callerBytes);
  MemHandle copy = reinterpret_cast<MemHandle>(browser_->prefs.values[PREF_PROXY_AUTH]);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, text);
  EXPECT_EQ(Str_HandleEqualsCStr(copy, secret), 1);
  const char* ownBytes = static_cast<const char*>(copy->block);
  int32_t ownSize = Mem_GetHandleSize(copy);
  Pref_Release(&block);
  EXPECT_FALSE(FreedBlockHolds(callerBytes, callerSize, secret));
  ApplyWords({{PREF_USER_SCRIPT, 1}});  // more allocation: the browser's copy stays where it is
  EXPECT_EQ(copy->block, ownBytes);
  Pref_Init(&block, 0);
  ASSERT_EQ(Pref_SetProxyAuth(&block, nullptr, 0), 1);  // the browser's copy goes
  Pref_Apply(browser_.get(), &block, 1);
  EXPECT_EQ(browser_->prefs.values[PREF_PROXY_AUTH], 0);
  EXPECT_FALSE(FreedBlockHolds(ownBytes, ownSize, secret));
}

// The defaults Brw_Init applied, then the player's switches and time-outs, then single words: each
// lands in the client, its connection layer or the load manager.
TEST_F(PrefBlockTest, TimeoutsFlagsAndLimitsLandInTheirComponents) {
  HttpClient* c = client();
  LoadManager* loads = &browser_->loadManager;
  EXPECT_EQ(c->flags, HTTP_CLIENT_OWNER_BIT_8 | HTTP_CLIENT_PROXY_CONNECTION | HTTP_CLIENT_OWNER_BIT_32);
  EXPECT_EQ(c->connections.flags, 2);
  EXPECT_EQ(loads->flags & LOADMGR_FLAG1, 0u);
  EXPECT_EQ(loads->noticeBudget, 500);
  EXPECT_EQ(loads->redirectLimit, 30);
  EXPECT_EQ(browser_->contentParserBudget, 100);  // the HTML builders' budget per write
  EXPECT_EQ(*browser_->htmlTreeBuilder.stepBudget, 100);
  EXPECT_EQ(c->cookies.mode, 0);  // the default cookie switch 0 asks the host
  EXPECT_EQ(c->cookies.callback, &Pref_OnCookieQuestion);

  BrowserPrefRecord settings = {};
  EnginePrefs prefs;
  Set_LoadEnginePrefs(&prefs, &settings);
  prefs.timeouts[0] = 5000;
  prefs.timeouts[1] = 6000;
  prefs.timeouts[2] = 7000;
  Set_ApplyEnginePrefs(&prefs, browser_.get());
  EXPECT_EQ(c->timeouts[0], 5000);
  EXPECT_EQ(c->timeouts[1], 6000);
  EXPECT_EQ(c->timeouts[2], 7000);
  EXPECT_NE(c->flags & HTTP_CLIENT_PROXY_VERSION, 0);  // 168
  EXPECT_EQ(c->connections.flags, 2 | HTTP_CONN_SETTING_BIT);  // 169
  EXPECT_EQ(c->cookies.mode, 1);  // switch 23 on: the jar stores
  Set_FreeEnginePrefs(&prefs);

  struct Case {
    int32_t word;
    intptr_t value;
    int32_t (*read)(const BrowserInstance* b);
    int32_t expected;
  };
  const Case cases[] = {
      {PREF_HTTP_TIMEOUT_2, 100, [](const BrowserInstance* b) { return b->fetchGlue.client.timeouts[1]; }, 100},
      {PREF_HTTP_FLAG_154, 0, [](const BrowserInstance* b) { return static_cast<int32_t>(b->loadManager.flags & LOADMGR_FLAG1); }, 1},
      {PREF_HTTP_FLAG_154, 0, [](const BrowserInstance* b) { return b->fetchGlue.client.flags & HTTP_CLIENT_OWNER_BIT_8; }, 0},
      {PREF_HTTP_FLAG_154, 1, [](const BrowserInstance* b) { return static_cast<int32_t>(b->loadManager.flags & LOADMGR_FLAG1); }, 0},
      {PREF_HTTP_FLAG_168, 0, [](const BrowserInstance* b) { return b->fetchGlue.client.flags & HTTP_CLIENT_PROXY_VERSION; }, 0},
      {PREF_HTTP_FLAG_169, 0, [](const BrowserInstance* b) { return b->fetchGlue.client.connections.flags; }, 2},
      {PREF_PROXY_CONNECTION, 0, [](const BrowserInstance* b) { return b->fetchGlue.client.flags & HTTP_CLIENT_PROXY_CONNECTION; }, 0},
      {PREF_HTTP_FLAG_155, 0, [](const BrowserInstance* b) { return b->fetchGlue.client.flags & HTTP_CLIENT_OWNER_BIT_32; }, 0},
      {PREF_HTTP_PORT, 8081, [](const BrowserInstance* b) { return b->fetchGlue.client.httpPort; }, 8081},
      {PREF_HTTPS_PORT, 70000, [](const BrowserInstance* b) { return b->fetchGlue.client.httpsPort; }, 443},
      {PREF_REQUEST_LINE_LIMIT, 2048, [](const BrowserInstance* b) { return b->fetchGlue.client.requestLineLimit; }, 2048},
      {PREF_HEADER_BLOCK_LIMIT, 8192, [](const BrowserInstance* b) { return b->fetchGlue.client.headerBlockLimit; }, 8192},
      {PREF_BODY_LIMIT, 65536, [](const BrowserInstance* b) { return b->fetchGlue.client.bodyLimit; }, 65536},
      {PREF_RESPONSE_HEADER_LIMIT, 16384, [](const BrowserInstance* b) { return b->fetchGlue.client.responseHeaderLimit; }, 16384},
      {PREF_CONNECTION_COUNT, 9, [](const BrowserInstance* b) { return b->fetchGlue.client.connections.connectionCount; }, HTTP_CONN_COUNT},
      {PREF_KEEP_ALIVE_CAP, 15000, [](const BrowserInstance* b) { return b->fetchGlue.client.connections.keepTimeoutCap; }, 15000},
      {PREF_PIPELINE_DEPTH, 1, [](const BrowserInstance* b) { return b->fetchGlue.client.connections.pipelineDepth; }, 1},
      {PREF_NOTICE_BUDGET, 40, [](const BrowserInstance* b) { return b->loadManager.noticeBudget; }, 40},
      {PREF_PARSER_STAY_TIME, 250, [](const BrowserInstance* b) { return b->contentParserBudget; }, 250},
      {PREF_SERVER_AUTH_LIMIT, 3, [](const BrowserInstance* b) { return b->loadManager.serverAuthLimit; }, 3},
      {PREF_PROXY_AUTH_LIMIT, 2, [](const BrowserInstance* b) { return b->loadManager.proxyAuthLimit; }, 2},
      {PREF_REDIRECT_LIMIT, 5, [](const BrowserInstance* b) { return b->loadManager.redirectLimit; }, 5},
      {PREF_CONTENT_SIZE_LIMIT, 100000, [](const BrowserInstance* b) { return b->loadManager.bodyLimit; }, 100000},
      {PREF_CONTENT_SIZE_LIMIT, -1, [](const BrowserInstance* b) { return b->loadManager.bodyLimit; }, LOAD_DEFAULT_BODY_LIMIT},
      {PREF_HTTP_TIMEOUT_1, intptr_t{1} << 40, [](const BrowserInstance* b) { return b->fetchGlue.client.timeouts[0]; }, INT32_MAX},
  };
  for (const Case& k : cases) {
    ApplyWords({{k.word, k.value}});
    EXPECT_EQ(k.read(browser_.get()), k.expected) << k.word << " = " << k.value;
  }
  // An ignored option changes nothing the client reads.
  HttpClient before;
  std::memcpy(static_cast<void*>(&before), c, sizeof(before));
  ApplyWords({{25, 7}, {26, 5353}, {28, 1}, {167, 1}, {170, 1}});
  EXPECT_EQ(std::memcmp(static_cast<void*>(&before), c, sizeof(before)), 0);
}

// Name-server texts are parsed as address literals; a text that is none is not handed over and the
// browser's block keeps it as given.
// The player's client bounds the response header block as the other clients do: its defaults give
// the limit a real value, and a word that says -1 (or 0) leaves the bound on.
TEST_F(PrefBlockTest, ResponseHeaderLimitIsNeverOff) {
  const HttpClient* c = &browser_->fetchGlue.client;
  EXPECT_EQ(c->responseHeaderLimit, HTTP_DEFAULT_RESPONSE_HEADER_LIMIT);
  for (intptr_t value : {intptr_t{-1}, intptr_t{0}}) {
    ApplyWords({{PREF_RESPONSE_HEADER_LIMIT, value}});
    EXPECT_EQ(c->responseHeaderLimit, HTTP_DEFAULT_RESPONSE_HEADER_LIMIT) << value;
  }
  ApplyWords({{PREF_RESPONSE_HEADER_LIMIT, 16384}});
  EXPECT_EQ(c->responseHeaderLimit, 16384);
}

TEST_F(PrefBlockTest, NameServerTextsAreParsedAsLiterals) {
  const struct {
    const char* text;
    int32_t family;  // 0: not a literal
  } cases[] = {{"192.0.2.53", 4}, {"2001:db8::53", 6}, {"[::1]", 6},       {"192.0.2.256", 0},
               {"ns.example", 0}, {"", 0},             {" 192.0.2.1", 0}, {"1.2.3", 0}};
  for (const auto& c : cases) {
    ApplyText(PREF_DNS_SECOND, c.text);
    IpAddressRecord address{};
    EXPECT_EQ(Pref_ParseNameServer(&browser_->prefs, PREF_DNS_SECOND, &address), c.family != 0 ? 1 : 0) << c.text;
    if (c.family != 0) {
      EXPECT_EQ(address.family, c.family) << c.text;
    }
    EXPECT_EQ(Str_HandleEqualsCStr(reinterpret_cast<MemHandle>(browser_->prefs.values[PREF_DNS_SECOND]), c.text), 1);
  }
  // The player's call: a server dropped and given again is handed over again.
  BrowserPrefRecord settings = {};
  EnginePrefs prefs;
  Set_LoadEnginePrefs(&prefs, &settings);
  for (const char16_t* first : {u"198.51.100.7", static_cast<const char16_t*>(nullptr), u"198.51.100.7"}) {
    Set_ApplyDnsPrefs(&prefs, browser_.get(), first, u"2001:db8::1");
    IpAddressRecord address{};
    EXPECT_EQ(Pref_ParseNameServer(&browser_->prefs, PREF_DNS_FIRST, &address), first != nullptr ? 1 : 0);
    EXPECT_EQ(Pref_ParseNameServer(&browser_->prefs, PREF_DNS_SECOND, &address), 1);
    EXPECT_EQ(address.family, 6);
  }
  Set_FreeEnginePrefs(&prefs);
}

// The jar's limits come from words 108, 93 and 98 and shape what the jar keeps; the cookie switch
// decides between the jar and a question to the host.
TEST_F(PrefBlockTest, CookieJarLimitsAndSwitch) {
  ApplyWords({{PREF_COOKIE_SWITCH, 1}, {PREF_COOKIE_LIMIT, 3}, {PREF_COOKIE_DOMAIN_LIMIT, 2}, {PREF_COOKIE_SIZE_LIMIT, 8}});
  EXPECT_EQ(client()->cookies.cookieLimit, 3);
  EXPECT_EQ(client()->cookies.domainLimit, 2);
  EXPECT_EQ(client()->cookies.sizeLimit, 8);
  auto header = [this](const char* url) {
    Atom atom = Atom_InternCStr(url);
    MemHandle h = Http_GetCookieHeader(client(), atom, 0);
    Atom_Release(atom);
    std::string text = h != nullptr ? std::string(static_cast<const char*>(h->block), Str_HandleLength(h)) : "";
    if (h != nullptr) Mem_FreeHandle(h);
    return text;
  };
  auto set = [this](const char* url, const char* text) {
    Atom atom = Atom_InternCStr(url);
    int32_t r = Http_SetCookie(client(), atom, text, static_cast<int32_t>(std::strlen(text)));
    Atom_Release(atom);
    return r;
  };
  EXPECT_EQ(set("http://a.test/", "a=1"), 0);
  EXPECT_EQ(set("http://a.test/", "b=2"), 0);
  EXPECT_EQ(set("http://a.test/", "c=3"), 0);  // the domain's oldest goes
  EXPECT_EQ(set("http://a.test/", "long=12345"), 0);  // over the size limit: refused
  EXPECT_EQ(header("http://a.test/"), "b=2; c=3");
  EXPECT_EQ(set("http://b.test/", "d=4"), 0);
  EXPECT_EQ(set("http://c.test/", "e=5"), 0);  // the jar's oldest goes
  EXPECT_EQ(header("http://a.test/"), "c=3");

  // Switch 0: the cookie becomes a question for the host and the jar keeps nothing.
  ApplyWords({{PREF_COOKIE_SWITCH, 0}});
  int32_t queued = Brw_CountRequests(browser_.get());
  EXPECT_EQ(set("http://d.test/", "f=6"), 0);
  EXPECT_EQ(Brw_CountRequests(browser_.get()), queued + 1);
  EXPECT_EQ(header("http://d.test/"), "");
  HostRequest* question = Brw_TakeRequest(browser_.get(), queued);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->kind, REQ_COOKIE);
  EXPECT_EQ(question->cookie.client, client());
  Brw_ReleaseRequest(question, 0);
}

}  // namespace

namespace {

// The disk-cache words reach the HTTP cache's six limits; a word left unflagged keeps its limit.
TEST_F(PrefBlockTest, CacheWordsSetTheCacheLimits) {
  const HttpCache* cache = &browser_->fetchGlue.cache;
  ApplyWords({{PREF_CACHE_CONTENT_SIZE, 1000}, {PREF_CACHE_ENTRIES, 7}, {PREF_CACHE_TOTAL_SIZE, 3000},
              {PREF_DISK_CACHE_CONTENT_SIZE, 4000}, {PREF_DISK_CACHE_ENTRIES, 9}, {PREF_DISK_CACHE_TOTAL_SIZE, 8192}});
  EXPECT_EQ(cache->memory.maxBody, 1000);
  EXPECT_EQ(cache->memory.maxCount, 7);
  EXPECT_EQ(cache->memory.maxTotal, 3000);
  EXPECT_EQ(cache->disk.maxBody, 4000);
  EXPECT_EQ(cache->disk.maxCount, 9);
  EXPECT_EQ(cache->disk.maxTotal, 8192);
  ApplyWords({{PREF_CACHE_ENTRIES, 0}});
  EXPECT_EQ(cache->memory.maxCount, 0);
  EXPECT_EQ(cache->memory.maxTotal, 3000);
  EXPECT_EQ(cache->disk.maxCount, 9);
}

}  // namespace
