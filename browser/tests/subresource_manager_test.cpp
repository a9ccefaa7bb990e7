// The sub-resource manager: its defaults, the one extension module and what a disabled one still
// gets, the mixed-content check with its one notification, and the image placeholder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/tests/browser_fixture.h"
#include "browser/tests/frames_fixture.h"

namespace {

// A module that records its calls.
struct RecordingModule {
  // Must stay the first member: Self turns the DocModule pointer that the manager passes back into
  // a RecordingModule pointer without any offset.
  DocModule base;
  std::vector<std::string> calls;
  int32_t accept = 1;
  int32_t stepDelay = 40;
  int32_t nextDelay = 70;
};
RecordingModule* Self(DocModule* module) { return reinterpret_cast<RecordingModule*>(module); }
// The entries that log write their own name, so a test can compare the whole call order with one
// vector. nextDelay logs nothing, so its calls show only in the value returned.
const DocModuleOps kRecordingOps = {
    .attach = [](DocModule* m, PluginManager*, PluginManager*, int32_t) {
      Self(m)->calls.push_back("attach");
      return Self(m)->accept;
    },
    .chain = [](DocModule* m, intptr_t option, intptr_t, intptr_t) {
      Self(m)->calls.push_back("chain " + std::to_string(option));
      return int32_t{1};
    },
    .shutdown = [](DocModule* m) { Self(m)->calls.push_back("shutdown"); },
    .release = [](DocModule* m) { Self(m)->calls.push_back("release"); },
    .frameEvent = [](DocModule* m, FrameRecord*, int32_t flag, intptr_t) {
      Self(m)->calls.push_back("frameEvent " + std::to_string(flag));
    },
    .query = [](DocModule* m, intptr_t, intptr_t, intptr_t* answer) {
      // Answers 0 both ways, while a manager that asks no module gives 1 and 1, so a test can tell
      // who answered.
      Self(m)->calls.push_back("query");
      *answer = 0;
      return int32_t{0};
    },
    .notify = [](DocModule* m, void*, intptr_t, intptr_t) { Self(m)->calls.push_back("notify"); },
    .step = [](DocModule* m, intptr_t word) {
      Self(m)->calls.push_back("step " + std::to_string(word));
      return Self(m)->stepDelay;
    },
    .nextDelay = [](DocModule* m) { return Self(m)->nextDelay; },
    .createDocState = nullptr,
    .docStep = nullptr,
    .freeDocState = nullptr,
};

TEST(SubresourceManager, DefaultsAndOneModule) {
  SubresourceManager manager = {};
  Sub_InitManager(&manager, nullptr, nullptr);
  EXPECT_EQ(manager.options, SUB_OPT_DEFAULT);
  EXPECT_EQ(manager.decodeBudget, 0x7fffffff);
  EXPECT_EQ(std::vector<int32_t>(manager.viewer, manager.viewer + SUB_VIEWER_WORDS),
            (std::vector<int32_t>{-1, -1, 0, 0, -1, -1, -1}));
  EXPECT_EQ(manager.hooks.mixedContent, &Sub_CheckMixedContent);
  EXPECT_EQ(manager.hooks.classify, &Sub_ClassifyDefault);
  EXPECT_EQ(manager.hooks.placeholder, nullptr);
  EXPECT_EQ(manager.placeholderCharset, -1);
  // With no module registered both delays are the largest int32_t, and the query below answers 1.
  EXPECT_EQ(Sub_StepModules(&manager, 5), 0x7fffffff);
  EXPECT_EQ(Sub_ModulesNextDelay(&manager), 0x7fffffff);
  intptr_t answer = -1;
  EXPECT_EQ(Sub_ModulesQuery(&manager, 0, 0, &answer), 1);
  EXPECT_EQ(answer, 1);
  // Only option bits 0x01 and 0x02 are ever switched.
  Sub_SetOption(&manager, SUB_OPT_NO_REFRESH, 1);
  // Two bits outside the switchable pair, one cleared and one set, must leave the word at the
  // default plus SUB_OPT_NO_REFRESH.
  Sub_SetOption(&manager, 0x40, 0);
  Sub_SetOption(&manager, 0x08, 1);
  EXPECT_EQ(manager.options, SUB_OPT_DEFAULT | SUB_OPT_NO_REFRESH);

  // The third initialiser is accept, so attach answers 0 here and the registration is refused. The
  // modules below leave it out and keep the default of 1.
  RecordingModule refusing = {{&kRecordingOps}, {}, 0};
  EXPECT_EQ(Sub_RegisterModule(&manager, &refusing.base, nullptr), 0);
  RecordingModule module = {{&kRecordingOps}, {}};
  RecordingModule second = {{&kRecordingOps}, {}};
  EXPECT_EQ(Sub_RegisterModule(&manager, &module.base, nullptr), 1);
  // The place is taken, so second is turned away before its attach is called; its log stays empty.
  EXPECT_EQ(Sub_RegisterModule(&manager, &second.base, nullptr), 0);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(Sub_StepModules(&manager, 5), 40);
  EXPECT_EQ(Sub_ModulesNextDelay(&manager), 70);
  // Disabled: stepped and asked for delays, but no frame events, notifications, queries or chains.
  Sub_EnableModule(&manager, &second.base, 0);  // not the registered one: ignored
  EXPECT_NE(manager.moduleEnabled, 0);
  Sub_EnableModule(&manager, &module.base, 0);
  // Drops the calls logged so far, so that the comparison below sees only what a disabled module
  // receives.
  module.calls.clear();
  Sub_ModulesFrameEvent(&manager, nullptr, 1);
  Sub_NotifyFrameChange(&manager, nullptr, nullptr, 0, 0);
  Sub_ModulesChain(&manager, 0, 0);
  answer = -1;
  EXPECT_EQ(Sub_ModulesQuery(&manager, 0, 0, &answer), 1);
  EXPECT_EQ(Sub_StepModules(&manager, 6), 40);
  EXPECT_EQ(Sub_ModulesNextDelay(&manager), 70);
  // Of the six calls above only the step reached the log; the delay of 70 shows that nextDelay was
  // asked as well.
  EXPECT_EQ(module.calls, (std::vector<std::string>{"step 6"}));
  Sub_EnableModule(&manager, &module.base, 1);
  module.calls.clear();
  Sub_ModulesFrameEvent(&manager, nullptr, 1);
  Sub_ModulesChain(&manager, 0, 0);
  EXPECT_EQ(Sub_ModulesQuery(&manager, 0, 0, &answer), 0);
  Sub_ShutdownModules(&manager);
  Sub_FreeManager(&manager);
  // The log also fixes the order at the end: shutdown comes before release, and each comes once.
  EXPECT_EQ(module.calls, (std::vector<std::string>{"frameEvent 1", "chain 0", "query", "shutdown", "release"}));
}

TEST(SubresourceManager, PlaceholderAndClassification) {
  SubresourceManager manager = {};
  Sub_InitManager(&manager, nullptr, nullptr);
  // The hook is given a store, not a manager, and reaches the placeholder text through
  // store.manager.
  DocItemStore store = {};
  store.manager = &manager;
  const char* text = nullptr;
  int32_t charset = 5;
  Sub_EnablePlaceholders(&manager, 1);
  EXPECT_EQ(manager.hooks.placeholder, &Sub_PlaceholderText);
  // The words are zero, so record[3] holds no alternative text and the default is used.
  intptr_t record[16] = {};
  EXPECT_EQ(manager.hooks.placeholder(&store, 0, record, &text, &charset), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "image");
  EXPECT_EQ(charset, 0);
  EXPECT_NE(manager.placeholderCache, nullptr);
  // The same text again keeps the cached copy; another one drops it.
  MemHandle cached = manager.placeholderCache;
  // An array of its own has a different address from the earlier literal, so the cache can only
  // survive by a comparison of the characters.
  const char same[] = "image";
  Sub_SetPlaceholderText(&manager, same, 0);
  EXPECT_EQ(manager.placeholderCache, cached);
  Sub_SetPlaceholderText(&manager, "picture", 2);
  EXPECT_EQ(manager.placeholderCache, nullptr);
  // The record's own alternative text wins (no frame: no document charset).
  const char alt[] = "a cat";
  record[3] = reinterpret_cast<intptr_t>(alt);
  EXPECT_EQ(Sub_PlaceholderText(&store, 0, record, &text, &charset), 1);
  // Compares pointers: the record's own text is handed out, not a copy of it.
  EXPECT_EQ(text, alt);
  EXPECT_EQ(charset, -1);
  // Off clears the hook, the text and the charset.
  Sub_EnablePlaceholders(&manager, 0);
  EXPECT_EQ(manager.hooks.placeholder, nullptr);
  EXPECT_EQ(manager.placeholderText, nullptr);
  EXPECT_EQ(manager.placeholderCharset, -1);

  // words[0] points to a number that picks the branch: 26 takes the result from words[14], while 3
  // takes it from words[13]. words[15] comes out as out3 in both cases.
  int32_t direct = 26;
  int32_t other = 3;
  intptr_t words[16] = {};
  words[13] = 0x1000A;
  words[14] = 77;
  words[15] = 9;
  intptr_t out1 = 0, out2 = 0, out3 = 0;
  words[0] = reinterpret_cast<intptr_t>(&direct);
  EXPECT_EQ(Sub_ClassifyDefault(&manager, words, &out1, &out2, &out3), 77);
  EXPECT_EQ(std::vector<intptr_t>({out1, out2, out3}), (std::vector<intptr_t>{77, 77, 9}));
  words[0] = reinterpret_cast<intptr_t>(&other);
  EXPECT_EQ(Sub_ClassifyDefault(&manager, words, &out1, &out2, &out3), 0x1000A);
  // Here out1 is derived from words[13]: 0x1000A gives 13, while 0x10005 further down gives 5.
  EXPECT_EQ(std::vector<intptr_t>({out1, out2, out3}), (std::vector<intptr_t>{13, 0, 9}));
  words[13] = 0x10005;
  Sub_ClassifyDefault(&manager, words, &out1, &out2, &out3);
  EXPECT_EQ(out1, 5);
  Sub_FreeManager(&manager);
}

class MixedContentTest : public FramesTest {};

// The check's second argument is the address to load and the third is the page that wants it. Of
// the three pairs tried only http on an https page is refused, with -2 and one notice.
TEST_F(MixedContentTest, HttpsPagesRefuseHttpOnceNotified) {
  WindowRecord* window = NewWindow();
  FrameRecord* frame = window->topFrame;
  Atom https = Atom_InternCStr("https://secure.test/");
  Atom http = Atom_InternCStr("http://plain.test/i.png");
  Atom httpsImage = Atom_InternCStr("https://secure.test/i.png");
  EXPECT_EQ(Sub_CheckMixedContent(frame, http, https), -2);
  EXPECT_EQ(TakeNotices(), (std::vector<intptr_t>{NOTIFY_MIXED_CONTENT}));
  EXPECT_EQ(Sub_CheckMixedContent(frame, httpsImage, https), 1);
  Atom plainPage = Atom_InternCStr("http://plain.test/");
  EXPECT_EQ(Sub_CheckMixedContent(frame, httpsImage, plainPage), 1);
  Atom_Release(plainPage);
  // The first notice was already taken, so an empty list shows that the two permitted loads posted
  // none.
  EXPECT_EQ(TakeNotices(), std::vector<intptr_t>{});
  // Allowed: the hook goes; refused again: it comes back.
  Sub_SetMixedContentCheck(&browser()->subresources, 1);
  EXPECT_EQ(browser()->subresources.hooks.mixedContent, nullptr);
  Sub_SetMixedContentCheck(&browser()->subresources, 0);
  EXPECT_EQ(browser()->subresources.hooks.mixedContent, &Sub_CheckMixedContent);
  Atom_Release(https);
  Atom_Release(http);
  Atom_Release(httpsImage);
}

}  // namespace
