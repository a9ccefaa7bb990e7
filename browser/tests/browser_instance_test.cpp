// The browser instance: build and teardown order, failing steps, attachments, event data, memory
// recovery and the reserve, the host's setters and the initiator helpers.
#include <algorithm>
#include <cstring>
#include <set>

#include "browser/tests/browser_fixture.h"
#include "browser/text_document.h"
#include "foundation/text/str_handle.h"
#include "graphics/pixel_format.h"

namespace {

std::vector<std::string> Only(const std::vector<std::string>& calls, const std::set<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& call : calls)
    if (names.count(call) != 0) out.push_back(call);
  return out;
}

// The members' calls in the order the instance builds them.
const std::vector<std::string> INIT_ORDER = {
    "Brw_ResetPrefs",
    "Mpart_InitHandler",
    "Ldr_InitTextDocHandler", "Host_InitScriptTable",
    "Vis_InitClassStore", "Plg_InitManager",
    "Ldr_ClearBrowserWords", "Ldr_InitSavedSet", "Brw_ApplyDefaultPrefs"};

const std::vector<std::string> DESTROY_ORDER = {
    "Ldr_FreeStandalone", "Ldr_FreeBrowserWords", "Plg_FreeManager",
    "Vis_FreeClassStore",
    "Ldr_FreeTextDocHandler", "Mpart_FreeHandler",
    "Brw_ReleasePrefs"};

std::vector<std::string> Dedup(std::vector<std::string> calls) {
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  return calls;
}

// A preference block table that records its calls among the members' and does what the browser does
// without a table (taken out for the call), so that the build sees the same block either way.
void RecordPrefCall(const char* name, void (*own)(BrowserInstance*), BrowserInstance* browser);
const BrwPrefBlockOps RECORDING_PREF_OPS = {
    .reset = [](BrowserInstance* b) { RecordPrefCall("Brw_ResetPrefs", Brw_ResetPrefs, b); },
    .release = [](BrowserInstance* b) { RecordPrefCall("Brw_ReleasePrefs", Brw_ReleasePrefs, b); },
    .applyDefaults = [](BrowserInstance* b) { RecordPrefCall("Brw_ApplyDefaultPrefs", Brw_ApplyDefaultPrefs, b); },
};
void RecordPrefCall(const char* name, void (*own)(BrowserInstance*), BrowserInstance* browser) {
  Fake_Hit(name);
  Brw_SetPrefBlockOps(nullptr);
  own(browser);
  Brw_SetPrefBlockOps(&RECORDING_PREF_OPS);
}
struct RecordingPrefs {
  RecordingPrefs() { Brw_SetPrefBlockOps(&RECORDING_PREF_OPS); }
  ~RecordingPrefs() { Brw_SetPrefBlockOps(nullptr); }
};

TEST(BrowserInit, BuildsAndTearsDownInOrder) {
  Fake_Reset();
  RecordingPrefs recording;
  auto browser = std::make_unique<BrowserInstance>();
  ASSERT_EQ(Brw_Init(browser.get()), 1);
  std::set<std::string> names(INIT_ORDER.begin(), INIT_ORDER.end());
  EXPECT_EQ(Dedup(Only(Fake().calls, names)), INIT_ORDER);
  // The decoders are registered under their MIME codes in build order, GIF, JPEG and PNG by graphics.
  const DecoderRegistry& registry = browser->subresources.decoders;
  const DecoderRegistryEntry expected[] = {
      {MIME_IMAGE_GIF, &browser->decoders.gif.ops}, {MIME_IMAGE_JPEG, &browser->decoders.jpeg},
      {MIME_IMAGE_PNG, &browser->decoders.png},     {MIME_VIDEO_MNG, &browser->mngDecoder},
      {MIME_IMAGE_WBMP, &browser->wbmpDecoder},     {MIME_IMAGE_BMP, &browser->bmpDecoder},
      {MIME_IMAGE_ICO, &browser->icoDecoder}};
  ASSERT_EQ(registry.count, 7);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(registry.entries[i].mimeCode, expected[i].mimeCode) << i;
    EXPECT_EQ(registry.entries[i].record, expected[i].record) << i;
  }
  EXPECT_NE(browser->decoders.gif.ops.decode, nullptr);
  EXPECT_NE(browser->decoders.jpeg.decode, nullptr);
  EXPECT_NE(browser->decoders.png.decode, nullptr);
  EXPECT_EQ(browser->displayFormat, browser->subresources.formatMap.displayFormat[1]);
  EXPECT_EQ(browser->flags, 0u);
  EXPECT_EQ(browser->lastSleepTick, BRW_NO_TICK);
  EXPECT_NE(browser->reserve, nullptr);
  EXPECT_EQ(Mem_GetHandleSize(browser->reserve), BRW_RESERVE_SIZE);
  EXPECT_TRUE(Str_HandleEqualsCStr(browser->expiredPage, "<html><body>Content is expired.</body></html>"));
  EXPECT_EQ(browser->parseSettings.forcedCharset, -1);
  EXPECT_EQ(browser->parseSettings.detectionGroup, 1);
  EXPECT_EQ(browser->docConfig.defaultScriptGroup, 1);
  // The parse configuration is markup's converter template, bound to the shared group word.
  EXPECT_EQ(browser->parseConfig.owner, &browser->docConfig.defaultScriptGroup);
  EXPECT_EQ(browser->parseConfig.options[0], 72u);
  EXPECT_EQ(browser->parseConfig.options[2], 8u);
  EXPECT_EQ(browser->parseConfig.options[3], 384u);
  EXPECT_EQ(browser->parseConfig.encodeHook, nullptr);
  // The HTML tree builder and its plain variant are markup's, over the browser's registries, parse
  // settings, vocabularies and HTML scanner; XML-class responses get XML syntax and namespaces.
  for (const DocKindHandler* builder : {&browser->htmlTreeBuilder, &browser->imageDocBuilder}) {
    EXPECT_EQ(builder->parseEnvironment, &browser->parseSettings);
    EXPECT_EQ(builder->mimeRegistry, &browser->mime);
    EXPECT_EQ(builder->urlContext, &browser->schemes);
    EXPECT_EQ(builder->configTemplate, &browser->parseConfig);
    EXPECT_EQ(builder->vocabularies, &browser->vocabularies);
    EXPECT_EQ(builder->charsetDefaultCell, &browser->docConfig.defaultScriptGroup);
    EXPECT_EQ(Html_TokenizerOps(builder), &browser->htmlScanner);
  }
  EXPECT_EQ(browser->htmlTreeBuilder.start, &Html_StartDocument);
  EXPECT_EQ(browser->htmlTreeBuilder.options, intptr_t{HTML_OPTION_XML_SYNTAX | HTML_OPTION_NAMESPACES});
  EXPECT_EQ(browser->imageDocBuilder.start, &Html_StartViewerDocument);
  EXPECT_EQ(browser->imageDocBuilder.createElement, nullptr);
  EXPECT_EQ(browser->imageDocBuilder.options, 0);
  // The builder set holds the HTML builder under id 10 with its session state's size and the
  // plain-text handler under id 12.
  EXPECT_EQ(browser->builderSet.start, &Html_MultipartStart);
  EXPECT_EQ(browser->builderSet.parseEnvironment, &browser->parseSettings);
  EXPECT_EQ(Html_FindBuilderSlot(&browser->builderSet, 10, nullptr), &browser->htmlTreeBuilder);
  EXPECT_EQ(Html_FindBuilderSlot(&browser->builderSet, 12, nullptr), &browser->plainTextHandler);
  EXPECT_EQ(browser->builderSet.options,
            std::max<intptr_t>(DOC_SESSION_PRIVATE_SIZE, static_cast<intptr_t>(sizeof(TextDocContext))));
  EXPECT_EQ(browser->layout.windowManager, &browser->plugins);
  EXPECT_EQ(browser->fetchGlue.loadManager, &browser->loadManager);
  // net's client runs over the instance's SSL context, with its resolver started and the instance's hooks.
  const HttpClient& client = browser->fetchGlue.client;
  EXPECT_EQ(client.connections.sockets.ssl, &browser->ssl);
  EXPECT_EQ(browser->ssl.destroyedArgument, &browser->fetchGlue.client);
  EXPECT_NE(client.resolver, 0u);
  EXPECT_NE(client.eventCallback, nullptr);
  EXPECT_NE(client.wakeHook, nullptr);
  EXPECT_NE(client.tlsClosedHook, nullptr);
  EXPECT_EQ(client.eventContext, browser.get());
  EXPECT_EQ(client.wakeContext, browser.get());
  EXPECT_EQ(client.tlsClosedContext, browser.get());
  // The load manager types content with the browser's parse driver over the shared settings.
  EXPECT_EQ(browser->loadManager.browser, browser.get());
  EXPECT_EQ(browser->loadManager.parseDriver, &browser->loadTyping.hooks);
  EXPECT_EQ(browser->loadTyping.hooks.context, &browser->parseSettings);
  EXPECT_EQ(browser->memorySchemeOps.open, &Req_MemSchemeOpen);
  EXPECT_EQ(browser->subresources.hooks.loadOpen, &Brw_OnSubresourceLoad);
  EXPECT_EQ(browser->prefs.values[PREF_WINDOW_STEP_LIMIT], BRW_IDLE);
  Fake().calls.clear();
  browser->bmpDecoder.constants.gif.delayUnit = 1;
  browser->icoDecoder.constants.gif.delayUnit = 1;
  const ImageDecoderOps png = browser->decoders.png;
  Brw_Destroy(browser.get());
  names = std::set<std::string>(DESTROY_ORDER.begin(), DESTROY_ORDER.end());
  EXPECT_EQ(Dedup(Only(Fake().calls, names)), DESTROY_ORDER);
  // The teardown zeroes the BMP and ICO records and leaves the others.
  const ImageDecoderOps zero{};
  EXPECT_EQ(std::memcmp(&browser->bmpDecoder, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&browser->icoDecoder, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&browser->decoders.png, &png, sizeof png), 0);
  // The tree builder is cleared: no scanner and no parse settings are left in it.
  EXPECT_EQ(Html_TokenizerOps(&browser->htmlTreeBuilder), nullptr);
  EXPECT_EQ(browser->htmlTreeBuilder.parseEnvironment, nullptr);
}

// The markup readers, the namespace descriptors and the vocabulary registry are the markup
// subsystem's own: the two scanner classes differ, the four namespaces are told apart by their
// URIs, and each vocabulary names its namespace.
TEST(BrowserInit, RegistersTheMarkupVocabularies) {
  {
    Fake_Reset();
    auto browser = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser.get()), 1);
    VocabRegistry* registry = &browser->vocabularies;
    EXPECT_EQ(registry->count, 4);
    const struct {
      const char* uri;
      int32_t kind;
    } uris[] = {{"http://www.w3.org/1999/xhtml", NS_KIND_XHTML},
                {"http://www.w3.org/XML/1998/namespace", NS_KIND_XML},
                {"http://www.w3.org/2000/xmlns/", NS_KIND_XMLNS}};
    for (const auto& u : uris) {
      const NamespaceDesc& ns = registry->namespaces[u.kind];
      ASSERT_NE(ns.matchesUri, nullptr) << u.uri;
      EXPECT_EQ(ns.matchesUri(u.uri, static_cast<int32_t>(std::strlen(u.uri))), 1) << u.uri;
      EXPECT_EQ(ns.matchesUri("http://example.test/", 20), 0) << u.uri;
    }
    for (int32_t kind : {0, 1, 2, 3}) {
      const NameVocabularyOps* ops = Doc_VocabularySlot(registry, kind);
      ASSERT_NE(ops, nullptr);
      EXPECT_EQ(ops->kind, kind);
      EXPECT_EQ(ops->context, &registry->namespaces[kind]) << kind;
      EXPECT_EQ(registry->namespaces[kind].kind, kind);
    }
    EXPECT_EQ(browser->vocabText.registry, registry);
    EXPECT_EQ(browser->vocabText.tabWidth, 1);
    EXPECT_NE(browser->xmlScanner.base.init, nullptr);
    EXPECT_NE(browser->xmlScanner.base.init, browser->htmlScanner.base.init);
    EXPECT_EQ(browser->htmlScanner.base.size, static_cast<int32_t>(sizeof(HtmlMarkupScanner)));
    Brw_Destroy(browser.get());
  }
}

// Each member that can fail ends the build with 0; so does each allocation the instance makes.
TEST(BrowserInit, EveryFailingStepGivesZero) {
  const char* const failing[] = {"Ldr_InitTextDocHandler", "Vis_InitClassStore",
                                 "Plg_InitManager"};
  RecordingPrefs recording;
  for (const char* name : failing) {
    Fake_Reset();
    Fake().failing.insert(name);
    BrowserInstance browser{};
    EXPECT_EQ(Brw_Init(&browser), 0) << name;
    // The build stopped at the failing step: nothing after it ran.
    EXPECT_EQ(Fake_Count("Brw_ApplyDefaultPrefs"), 0) << name;
    Ldr_FreeFetchGlue(&browser.fetchGlue);  // the client's resolver service stops with it
    Brw_FreeContentRegistry(&browser.contentHandlers);
  }
  // A registry with too few free entries for the seven decoders fails whichever registration finds
  // it full; with exactly seven free the build succeeds.
  for (int32_t taken = 9; taken <= 16; ++taken) {
    Fake_Reset();
    Fake().values["Host_InitScriptTable"] = taken;
    auto browser = std::make_unique<BrowserInstance>();
    EXPECT_EQ(Brw_Init(browser.get()), taken == 9 ? 1 : 0) << taken;
    EXPECT_EQ(browser->subresources.decoders.count, 16) << taken;
    EXPECT_EQ(Fake_Count("Vis_InitClassStore") > 0, taken == 9) << taken;  // the steps after the decoders
    if (taken == 9)
      Brw_Destroy(browser.get());
    else
      Ldr_FreeFetchGlue(&browser->fetchGlue);
  }
  // Allocations: count them in a good build, then fail each in turn (and every one after it, so
  // that the arena's retry on a fresh page fails too).
  Fake_Reset();
  Mem_SetDebugFailAt(1 << 30, 0);
  {
    BrowserInstance browser{};
    ASSERT_EQ(Brw_Init(&browser), 1);
    Brw_Destroy(&browser);
  }
  Fake_Reset();
  Mem_SetDebugFailAt(1 << 30, 0);
  BrowserInstance counting{};
  ASSERT_EQ(Brw_Init(&counting), 1);
  int32_t allocations = Mem_GetDebugAllocCalls();
  Brw_Destroy(&counting);
  ASSERT_GT(allocations, 3);
  for (int32_t n = 1; n <= allocations; ++n) {
    Fake_Reset();
    Mem_SetDebugFailAt(n, 1);
    BrowserInstance browser{};
    EXPECT_EQ(Brw_Init(&browser), 0) << "allocation " << n << " of " << allocations;
    Ldr_FreeFetchGlue(&browser.fetchGlue);
    Brw_FreeContentRegistry(&browser.contentHandlers);
  }
  Mem_SetDebugFailAt(0, 0);
}

class BrowserInstanceTest : public BrowserTest {};

struct TestRecord {
  BrwAttachment header;
  int32_t value;
};

const uint8_t KEY_A = 0;
const uint8_t KEY_B = 0;
std::vector<int32_t> g_released;
void ReleaseTestRecord(void* payload) { g_released.push_back(static_cast<TestRecord*>(payload)->value); }

TEST_F(BrowserInstanceTest, AttachmentsKeepOneRecordPerKey) {
  g_released.clear();
  ArenaHandle root = browser()->attachmentRoot;
  ArenaHandle other = Tree_NewNode(&browser()->arena, 1);
  ASSERT_NE(other, 0u);
  TestRecord first = {{&KEY_A, ReleaseTestRecord}, 1};
  TestRecord second = {{&KEY_A, ReleaseTestRecord}, 2};
  TestRecord keyB = {{&KEY_B, nullptr}, 3};
  ASSERT_NE(Brw_Attach(browser(), &first, sizeof(first), root), 0u);
  ASSERT_NE(Brw_Attach(browser(), &keyB, sizeof(keyB), root), 0u);
  ArenaHandle replaced = Brw_Attach(browser(), &second, sizeof(second), root);
  ASSERT_NE(replaced, 0u);
  EXPECT_EQ(g_released, std::vector<int32_t>{1});
  EXPECT_EQ(Tree_LastChild(&browser()->arena, root), replaced);
  EXPECT_EQ(Brw_FindAttachment(browser(), &KEY_A, root), replaced);
  EXPECT_EQ(static_cast<TestRecord*>(Tree_GetPayload(&browser()->arena, replaced))->value, 2);
  // A key present under another owner only.
  EXPECT_EQ(Brw_FindAttachment(browser(), &KEY_B, other), 0u);
  // Out of memory keeps the old record and never runs its release: a record that needs a page of
  // its own cannot be had while every allocation fails.
  std::vector<uint8_t> big(3000);
  TestRecord third = {{&KEY_A, ReleaseTestRecord}, 4};
  std::memcpy(big.data(), &third, sizeof(third));
  Mem_SetDebugFailAt(1, 1);
  EXPECT_EQ(Brw_Attach(browser(), big.data(), static_cast<int32_t>(big.size()), root), 0u);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Brw_FindAttachment(browser(), &KEY_A, root), replaced);
  EXPECT_EQ(g_released, std::vector<int32_t>{1});
  // Bad input is ignored.
  EXPECT_EQ(Brw_Attach(nullptr, &first, sizeof(first), root), 0u);
  EXPECT_EQ(Brw_Attach(browser(), nullptr, sizeof(first), root), 0u);
  EXPECT_EQ(Brw_Attach(browser(), &first, 2, root), 0u);
  Brw_Detach(browser(), 0);
  Brw_DetachAll(browser(), root);
  EXPECT_EQ(Brw_FindAttachment(browser(), &KEY_A, root), 0u);
  EXPECT_EQ(Brw_FindAttachment(browser(), &KEY_B, root), 0u);
  EXPECT_EQ(g_released, (std::vector<int32_t>{1, 2}));
  Tree_FreeSubtree(&browser()->arena, other);
}

std::vector<intptr_t> g_eventReleases;
void ReleaseEventValue(BrowserInstance*, intptr_t value, intptr_t extra) { g_eventReleases.push_back(value + extra); }

TEST_F(BrowserInstanceTest, EventDataIsReleasedWithTheLastReference) {
  g_eventReleases.clear();
  ArenaHandle data = Brw_NewEventData(browser());
  ASSERT_NE(data, 0u);
  ASSERT_EQ(Brw_AddEventEntry(browser(), data, Atom_InternCStr("type"), 10, ReleaseEventValue, 1), 1);
  ASSERT_EQ(Brw_AddEventEntry(browser(), data, Atom_InternCStr("detail"), 20, nullptr, 0), 1);
  Brw_RetainEventData(browser(), data);
  Brw_ReleaseEventData(browser(), data);
  EXPECT_TRUE(g_eventReleases.empty());
  Brw_ReleaseEventData(browser(), data);
  EXPECT_EQ(g_eventReleases, std::vector<intptr_t>{11});
  Brw_ReleaseEventData(nullptr, data);
}

TEST_F(BrowserInstanceTest, SchemeLoadersFillEightSlots) {
  LoadSourceOps ops[10] = {};
  EXPECT_EQ(Brw_RegisterSchemeLoader(browser(), -1, &ops[0]), 0);
  EXPECT_EQ(Brw_RegisterSchemeLoader(browser(), 3, nullptr), 0);
  for (int32_t id = 0; id < 8; ++id) EXPECT_EQ(Brw_RegisterSchemeLoader(browser(), id, &ops[id]), 1);
  EXPECT_EQ(Brw_RegisterSchemeLoader(browser(), 8, &ops[8]), 0);
  EXPECT_EQ(Brw_SetHostViewOps(browser(), 2, &ops[9]), 1);
  EXPECT_EQ(browser()->loadManager.slots[2].ops, &ops[9]);
  EXPECT_EQ(browser()->loadManager.slots[2].id, 2);
}

TEST_F(BrowserInstanceTest, SettersReachTheirMembers) {
  ASSERT_EQ(Brw_SetUserAgent(browser(), "Tobrel/1"), 1);
  EXPECT_TRUE(Atom_EqualsBytes(browser()->fetchGlue.client.identification, "Tobrel/1", 8));
  EXPECT_TRUE(Str_HandleEqualsCStr(browser()->plugins.userAgent, "Tobrel/1"));
  ASSERT_EQ(Brw_SetUserAgent(browser(), "Tobrel/2"), 1);
  EXPECT_TRUE(Atom_EqualsBytes(browser()->fetchGlue.client.identification, "Tobrel/2", 8));
  ASSERT_EQ(Brw_SetDocumentText(browser(), 3, "text three"), 1);
  EXPECT_TRUE(Str_HandleEqualsCStr(browser()->subresources.textOptions[3], "text three"));
  Mem_SetDebugFailAt(1, 0);
  EXPECT_EQ(Brw_SetDocumentText(browser(), 3, "lost"), 0);
  EXPECT_TRUE(Str_HandleEqualsCStr(browser()->subresources.textOptions[3], "text three"));
  ASSERT_EQ(Brw_SetDocumentText(browser(), 3, nullptr), 1);
  EXPECT_EQ(browser()->subresources.textOptions[3], nullptr);

  Brw_SetDisplayFormat(browser(), 6, 9);
  EXPECT_EQ(browser()->subresources.formatMap.displayFormat[1], 6);
  EXPECT_EQ(browser()->subresources.formatMap.displayFormat[2], 9);
  EXPECT_EQ(browser()->subresources.formatMap.displayFormat[6], 6);
  EXPECT_EQ(browser()->decoders.jpeg.constants.jpeg.outputFormat, 6);
  EXPECT_EQ(browser()->displayFormat, 6);
  Brw_SetDisplayFormats(browser(), 4, 2);
  EXPECT_EQ(browser()->subresources.formatMap.displayFormat[4], 4);
  EXPECT_EQ(browser()->decoders.jpeg.constants.jpeg.outputFormat, 4);
  EXPECT_EQ(browser()->displayFormat, 4);
  Brw_SetImageFormatWord(browser(), 5, 7);
  EXPECT_EQ(browser()->subresources.formatMap.displayFormat[5], 7);

  EXPECT_EQ(Brw_SetImageWork(browser(), 1), 0);
  EXPECT_EQ(Brw_SetCurrentView(browser(), 0), 1);
  EXPECT_EQ(Brw_TestDocStartOption(browser()), 0);
  browser()->flags |= BRW_DOC_START_OPTION;
  EXPECT_NE(Brw_TestDocStartOption(browser()), 0);

  const int marker = 0;
  Brw_SetViewHostTables(browser(), 2, &marker, &KEY_A);
  Brw_SetViewHostTables(browser(), 3, &KEY_B, &KEY_B);
  EXPECT_EQ(browser()->viewHostTables[2].viewHostOps, &marker);
  EXPECT_EQ(browser()->viewHostTables[2].viewHostOps2, &KEY_A);
}

// Null instances, windows, frames and records are ignored.
TEST_F(BrowserInstanceTest, NullArgumentsAreIgnored) {
  EXPECT_EQ(Brw_Init(nullptr), 0);
  Brw_Destroy(nullptr);
  EXPECT_EQ(Brw_RecoverMemory(nullptr, 10), 0);
  EXPECT_EQ(Brw_FindAttachment(browser(), &KEY_A, 0), 0u);
  EXPECT_EQ(Brw_RegisterSchemeLoader(nullptr, 1, nullptr), 0);
  EXPECT_EQ(Brw_SetUserAgent(browser(), nullptr), 0);
  EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 0, MIME_IMAGE_GIF, nullptr, 10), 0);
  EXPECT_EQ(Brw_StepWindow(browser(), nullptr), BRW_IDLE);
  EXPECT_EQ(Brw_StepWindows(browser(), nullptr), BRW_IDLE);
  EXPECT_EQ(Brw_RefreshWindows(nullptr), BRW_IDLE);
  EXPECT_EQ(Brw_CountLoadingWindows(nullptr), 0);
  EXPECT_EQ(Brw_CountRequests(nullptr), 0);
  EXPECT_EQ(Brw_FindRequest(nullptr, nullptr), 0u);
  Brw_CancelForFrame(nullptr, nullptr, 0);
  Brw_CancelByFilter(browser(), nullptr);
  Brw_Wake(nullptr);
  Brw_ReleaseRequest(nullptr, 0);
  Brw_NotifyCancel(nullptr);
  EXPECT_EQ(Brw_OnSubresourceLoad(nullptr, nullptr, 0, 0, nullptr, nullptr), -6);
  EXPECT_EQ(Brw_PostNotify(nullptr, 0, nullptr, NOTIFY_MEMORY_LOW, nullptr, 0), 0);
  EXPECT_EQ(Brw_OfferRequest(nullptr, nullptr), 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 0);
}

TEST(BrowserInitiator, FirstCauseStaysUntilCleared) {
  InitiatorInfo info;
  Brw_ClearInitiator(&info);
  Brw_SetInitiator(&info, 3, 30, 7);
  Brw_SetInitiator(&info, 4, 40, 8);
  EXPECT_EQ(info.cause, 4);
  EXPECT_EQ(info.detail, 40);
  EXPECT_EQ(info.firstCause, 3);
  EXPECT_EQ(info.firstDetail, 30);
  EXPECT_EQ(info.scriptContext, 8);
  InitiatorInfo copy;
  Brw_CopyInitiator(&copy, &info);
  EXPECT_EQ(std::memcmp(&copy, &info, sizeof(info)), 0);
  Brw_CopyInitiator(&copy, nullptr);
  EXPECT_EQ(copy.cause, 0);
  EXPECT_EQ(copy.firstCause, 0);
  Brw_ClearInitiator(&info);
  Brw_SetInitiator(&info, 5, 50, 0);
  EXPECT_EQ(info.firstCause, 5);
  Brw_ClearInitiator(nullptr);
  Brw_SetInitiator(nullptr, 1, 1, 1);
}

// With the default preferences an allocation that fails purges nothing and frees no image: the
// handler frees and allocates nothing and queues one memory-low notice (code 1 during image work).
TEST_F(BrowserInstanceTest, RecoverMemoryOnlyQueuesTheNotice) {
  struct Case {
    int32_t imageWork;
    bool stepping;
    intptr_t code;
    intptr_t scope;
  };
  const Case cases[] = {{0, false, 0, 0}, {1, false, 1, 0}, {0, true, 0, 1}};
  WindowRecord* window = AddWindow(&browser()->firstClass);
  for (const Case& c : cases) {
    Brw_SetImageWork(browser(), c.imageWork);
    browser()->steppingWindow = c.stepping ? window : nullptr;
    int32_t before = 0;
    int32_t largest = 0;
    Mem_GetFreeStats(&before, &largest);
    Fake().calls.clear();
    Mem_SetDebugFailAt(1, 1);
    EXPECT_EQ(Brw_RecoverMemory(browser(), 4096), 0);
    EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
    Mem_SetDebugFailAt(0, 0);
    int32_t after = 0;
    Mem_GetFreeStats(&after, &largest);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Fake_Count("Cache_PurgeStore"), 0);
    EXPECT_EQ(Fake_Count("Rgeo_UpdateAllItems"), 0);
    ASSERT_EQ(Brw_CountRequests(browser()), 1);
    HostRequest* notice = Brw_TakeRequest(browser(), 0);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->kind, REQ_NOTIFY);
    EXPECT_EQ(notice->notify.code, c.code);
    EXPECT_EQ(notice->notify.scope, c.scope);
    EXPECT_EQ(notice->notify.window, c.stepping ? window : nullptr);
    EXPECT_EQ(notice->notify.value, 4096);
    EXPECT_EQ(Brw_CompleteRequest(browser(), notice, nullptr), 1);
  }
  browser()->steppingWindow = nullptr;
  Brw_SetImageWork(browser(), 0);
  // The handler is the heap's: an allocation that cannot be met reaches it.
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(Mem_CallOomHandlers(64), 0);
  EXPECT_EQ(Brw_CountRequests(browser()), 1);
}

TEST_F(BrowserInstanceTest, RecoverMemoryPurgesAndReleasesImagesWhenAsked) {
  WindowRecord* window = AddWindow(&browser()->firstClass);
  FrameRecord* child = AddChildFrame(window->topFrame);
  child->itemStore->flags |= ITEM_STORE_HAS_IMAGES;
  browser()->prefs.values[PREF_CACHE_PURGE_MODE] = 2;
  Fake().values["Cache_PurgeStore"] = 1;
  EXPECT_EQ(Brw_RecoverMemory(browser(), 10), 1);
  Fake().values["Cache_PurgeStore"] = 0;
  browser()->prefs.values[PREF_KEEP_DECODED_IMAGES] = 0;
  Fake().values["Rgeo_UpdateAllItems"] = 1;
  EXPECT_EQ(Brw_RecoverMemory(browser(), 10), 1);
  EXPECT_EQ(Fake_Count("Rgeo_UpdateAllItems"), 1);
  // Purge mode 1 and image release both stand aside while an image is painted.
  browser()->prefs.values[PREF_CACHE_PURGE_MODE] = 1;
  Brw_SetImageWork(browser(), 1);
  Fake().calls.clear();
  EXPECT_EQ(Brw_RecoverMemory(browser(), 10), 0);
  EXPECT_EQ(Fake_Count("Cache_PurgeStore"), 0);
  EXPECT_EQ(Fake_Count("Rgeo_UpdateAllItems"), 0);
  Brw_SetImageWork(browser(), 0);
}

TEST_F(BrowserInstanceTest, BlankWindowRunsOnceUntilTheReserveComesBack) {
  WindowRecord* window = AddWindow(&browser()->firstClass);
  FrameRecord* top = window->topFrame;
  // The test frame tells its document's closing to a manager of its own.
  FrameManager closing{};
  closing.browser = browser();
  closing.sheetPolicy = FRM_DEFAULT_SHEET_POLICY;
  closing.docClosingHook = [](FrameRecord*, int32_t mode) {
    if (mode == 1) Fake_Hit("Closing1");
  };
  top->manager = &closing;
  Atom url = Atom_InternCStr("http://example.test/");
  LoadHandle* load = Fake_OpenLoad(browser(), url);
  load->requestFlags = 0xffffffff;
  top->currentLoad = load;
  top->flags = FRAME_DOC_OPEN;
  // A window step that always asks for another step must not hold the thread.
  Fake().frameStep = [](FrameRecord*, int32_t* delay) {
    *delay = 0;
    return 0;
  };
  // The blank page's content waits in its handler, so that it stays the pending load.
  ContentHandlerRecord* waiting = Mime_AddCallbackHandler(
      &browser()->contentHandlers,
      [](ContentHandlerRecord*, LoadHandle*, FrameRecord*) {
        Fake_Hit("WaitingContent");
        return -2;
      },
      nullptr, 0);
  ASSERT_EQ(Mime_BindHandler(&browser()->contentHandlers, 10, waiting, nullptr), 1);
  EXPECT_EQ(Brw_BlankWindow(browser(), window), 1);
  EXPECT_EQ(browser()->reserve, nullptr);
  // The window was stepped (its content offered once a step), but not without end.
  EXPECT_GE(Fake_Count("WaitingContent"), 1);
  EXPECT_LE(Fake_Count("WaitingContent"), 64);
  // The blank page replaced the load, under the same URL.
  LoadHandle* blank = top->pendingLoad != nullptr ? top->pendingLoad : top->currentLoad;
  ASSERT_NE(blank, nullptr);
  EXPECT_NE(blank, load);
  EXPECT_EQ(Frm_LoadUrl(blank), url);
  EXPECT_EQ(Req_GetContentType(blank), 10);
  EXPECT_EQ(Fake_Count("Closing1"), 1);  // the subtree emptied for the blank page
  EXPECT_EQ(top->savedFlags & (FRAME_KEEP_SUBTREE | FRAME_SCRIPTS_OFF), FRAME_KEEP_SUBTREE | FRAME_SCRIPTS_OFF);
  EXPECT_NE(top->flags & FRAME_UNLOAD_DONE, 0);
  Fake().calls.clear();
  EXPECT_EQ(Brw_BlankWindow(browser(), window), 0);
  EXPECT_EQ(top->pendingLoad != nullptr ? top->pendingLoad : top->currentLoad, blank);
  EXPECT_EQ(Brw_BlankWindow(browser(), nullptr), 0);
  top->manager = nullptr;
  Atom_Release(url);
}

// The registry itself: 16 entries, a lookup finds the first registration of a code.
TEST(DecoderRegistry, HoldsSixteenEntriesAndFindsTheFirst) {
  DecoderRegistry registry{};
  ImageDecoderOps records[17]{};
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(Sub_RegisterDecoder(&registry, i < 2 ? 15 : 100 + i, &records[i]), 1);
  EXPECT_EQ(Sub_RegisterDecoder(&registry, 99, &records[16]), 0);
  EXPECT_EQ(registry.count, 16);
  ASSERT_NE(Sub_FindDecoder(&registry, 15), nullptr);
  EXPECT_EQ(Sub_FindDecoder(&registry, 15)->record, &records[0]);
  EXPECT_EQ(Sub_FindDecoder(&registry, 115)->record, &records[15]);
  EXPECT_EQ(Sub_FindDecoder(&registry, 99), nullptr);
  EXPECT_EQ(Sub_FindDecoder(nullptr, 15), nullptr);
}

// Decoders over the test's own table: one that never finishes, one that finishes with a failure.
MemHandle CreateTestDecoder(ImageDecoderOps*) { return Mem_NewHandle(8); }
void DestroyTestDecoder(MemHandle state) { Mem_FreeHandle(state); }
int32_t DecodeNever(MemHandle, MemHandle, const uint8_t*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t DecodeFailing(MemHandle, MemHandle image, const uint8_t*, int32_t, int32_t, int32_t, int32_t) {
  return Gfx_ImageAllocFirst(image, 0, 16, 16) ? IMG_DECODE_ERROR : IMG_DECODE_MORE;
}

// The pixel at (x, y) of frame 0, in the frame's own 32-bit format.
uint32_t PixelAt(MemHandle image, int32_t x, int32_t y) {
  Bitmap* frame = Gfx_ImageLockFrame(image, 0);
  if (frame == nullptr) return 0;
  uint32_t value = 0;
  if (frame->format->bytesPerPixel == 4) {
    const uint8_t* pixels = static_cast<const uint8_t*>(Gfx_BitmapLock(frame, nullptr, nullptr));
    if (pixels != nullptr) std::memcpy(&value, pixels + static_cast<size_t>(y) * frame->stride + 4 * x, 4);
    Gfx_BitmapUnlock(frame);
  }
  Gfx_ImageUnlockFrame(image, 0);
  return value;
}

TEST_F(BrowserInstanceTest, BuiltinImagesDecodeWithTheGifDecoder) {
  Brw_SetDisplayFormat(browser(), PIXFMT_XRGB8888, PIXFMT_ARGB8888);  // a 32-bit display
  ASSERT_EQ(Brw_InstallBuiltinImages(browser()), 1);
  const uint32_t fields[] = {0xC0C0C0, 0xC6C3C6};
  for (int32_t slot = 0; slot < 2; ++slot) {
    MemHandle image = browser()->subresources.builtinImages[slot];
    ASSERT_NE(image, nullptr) << slot;
    EXPECT_EQ(Gfx_ImagePeekFrameCount(image), 1) << slot;
    Bitmap* frame = Gfx_ImageLockFrame(image, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 16);
    EXPECT_EQ(frame->height, 16);
    EXPECT_EQ(frame->decodedRows, 16);
    EXPECT_EQ(frame->formatId, PIXFMT_XRGB8888) << slot;
    EXPECT_EQ(frame->flags & BITMAP_TRANSLUCENT, 0u) << slot;
    Gfx_ImageUnlockFrame(image, 0);
    // The corners show the field colour.
    EXPECT_EQ(PixelAt(image, 0, 0) & 0xFFFFFF, fields[slot]) << slot;
    EXPECT_EQ(PixelAt(image, 15, 15) & 0xFFFFFF, fields[slot]) << slot;
  }
  // The cross of image 1 is red on its diagonal.
  const uint32_t centre = PixelAt(browser()->subresources.builtinImages[1], 7, 7);
  EXPECT_GE(centre >> 16 & 0xFF, 0xC0u);
  EXPECT_LT(centre >> 8 & 0xFF, 0x40u);
  EXPECT_LT(centre & 0xFF, 0x40u);
}

TEST_F(BrowserInstanceTest, BuiltinImagesReplaceTheirSlotOnlyOnSuccess) {
  ASSERT_EQ(Brw_InstallBuiltinImages(browser()), 1);
  MemHandle first = browser()->subresources.builtinImages[0];
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 3, MIME_IMAGE_GIF, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE), 0);
  EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 0, 999, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE), 0);
  // A code whose record has no decoder yet (BMP) fails.
  EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 0, MIME_IMAGE_BMP, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE), 0);
  // A cut picture ends with a failure after its frame was made: not a success.
  EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 0, MIME_IMAGE_GIF, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE - 40), 0);
  EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 0, MIME_IMAGE_JPEG, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE), 0);
  EXPECT_EQ(browser()->subresources.builtinImages[0], first);
  // A good load replaces the slot's image.
  ASSERT_EQ(Brw_LoadBuiltinImage(browser(), 0, MIME_IMAGE_GIF, BRW_BUILTIN_IMAGE_1, BRW_BUILTIN_IMAGE_1_SIZE), 1);
  EXPECT_NE(browser()->subresources.builtinImages[0], nullptr);
  first = browser()->subresources.builtinImages[0];
  // A decoder that never finishes is given up, and one that reports a failure after making a frame
  // does not count as done: the slot keeps its image either way.
  ImageDecoderOps test{};
  test.create = CreateTestDecoder;
  test.destroy = DestroyTestDecoder;
  DecoderRegistryEntry& gif = browser()->subresources.decoders.entries[0];
  ASSERT_EQ(gif.mimeCode, MIME_IMAGE_GIF);
  ImageDecoderOps* real = gif.record;
  gif.record = &test;
  for (ImgDecodeFn decode : {DecodeNever, DecodeFailing}) {
    test.decode = decode;
    EXPECT_EQ(Brw_LoadBuiltinImage(browser(), 0, MIME_IMAGE_GIF, BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE), 0);
    EXPECT_EQ(browser()->subresources.builtinImages[0], first);
  }
  gif.record = real;
}

// The committed pictures are what the generator makes: 16 x 16 GIF89a of 230 and 99 bytes, with
// a global colour table whose first entry is the field colour, and one image.
TEST(BuiltinImages, AreSixteenBySixteenGifs) {
  struct Case {
    const uint8_t* data;
    int32_t size;
    int32_t expected;
    uint8_t field[3];
  };
  const Case cases[] = {{BRW_BUILTIN_IMAGE_0, BRW_BUILTIN_IMAGE_0_SIZE, 230, {0xC0, 0xC0, 0xC0}},
                        {BRW_BUILTIN_IMAGE_1, BRW_BUILTIN_IMAGE_1_SIZE, 99, {0xC6, 0xC3, 0xC6}}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.size, c.expected);
    EXPECT_EQ(std::memcmp(c.data, "GIF89a", 6), 0);
    EXPECT_EQ(c.data[6] | c.data[7] << 8, 16);
    EXPECT_EQ(c.data[8] | c.data[9] << 8, 16);
    EXPECT_NE(c.data[10] & 0x80, 0);
    EXPECT_EQ(std::memcmp(c.data + 13, c.field, 3), 0);
    EXPECT_EQ(c.data[c.size - 1], 0x3b);
    int32_t images = 0;
    for (int32_t i = 13; i < c.size; ++i) images += c.data[i] == 0x2c && c.data[i + 5] == 16 ? 1 : 0;
    EXPECT_GE(images, 1);
  }
}

}  // namespace
