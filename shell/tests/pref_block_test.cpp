#include "shell/pref_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/atom.h"
#include "foundation/mem.h"
#include "foundation/str_handle.h"
#include "security/ssl_context.h"
#include "shell/settings.h"
#include "shell/tests/shell_fixture.h"

namespace {

class PrefBlockTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
  }
  void TearDown() override {
    Brw_Destroy(browser_.get());
    browser_.reset();
    ShellTest::TearDown();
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
  const LoadSourceOps* own = &browser_->builtinLoaders[2];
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
    EnginePrefBlock block;
    Pref_Init(&block, 0);
    block.values[PREF_USER_AGENT] = reinterpret_cast<intptr_t>(Str_NewHandleFromCStr(text));
    block.flags[PREF_USER_AGENT] = 1;
    Pref_Apply(browser_.get(), &block, 1);
    Pref_Release(&block);
    EXPECT_TRUE(Atom_EqualsBytes(browser_->fetchGlue.client.identification, "Tobrel/3", 8)) << text;
  }
}

}  // namespace
