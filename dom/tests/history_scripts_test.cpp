// A page's script over the window's real session history: history.length counts the window's
// entries, and history.back() goes to the older entry through the host, whose document then runs
// its scripts again.
#include <unistd.h>

#include "dom/tests/frame_test_support.h"

namespace {

class HistoryScriptsTest : public FrameTest {
 protected:
  HistoryScriptsTest() { documentStart_ = FrameTest_PrintOnly; }
};

TEST_F(HistoryScriptsTest, LengthCountsTheEntriesAndBackShowsTheOlderPage) {
  const std::string folder = ::testing::TempDir() + "history_scripts_" + std::to_string(getpid()) + "_";
  ASSERT_TRUE(FrameTest_WriteFile(folder + "one.html", "<script>print('one', history.length)</script>"));
  ASSERT_TRUE(FrameTest_WriteFile(folder + "two.html",
                                  "<script>print('two', history.length); history.back()</script>"));
  ASSERT_TRUE(NavigateFile(folder + "one.html"));
  ASSERT_TRUE(StepUntil([&] { return LaidOutAndComplete(); }));
  ASSERT_TRUE(NavigateFile(folder + "two.html"));
  // The older page runs again: the history kept both entries, the newer one ahead of it.
  ASSERT_TRUE(StepUntilLine("one 2"));
  EXPECT_EQ(FrameTest_Lines(), (std::vector<std::string>{"one 1", "two 2", "one 2"}));
  ASSERT_TRUE(StepUntil([&] { return LaidOutAndComplete(); }));
  EXPECT_EQ(std::string(Atom_Text(Frm_GetDocUrl(Top()))), "file://" + folder + "one.html");
  std::remove((folder + "one.html").c_str());
  std::remove((folder + "two.html").c_str());
}

// Steps from script go through the window's history: while one is asked of the host a second
// waits for nothing, and a step to an entry the history lacks asks nothing at all.
class HistoryStepsTest : public HistoryScriptsTest {
 protected:
  void OnRequest(HostRequest* request, HostResult*) override {
    if (request->kind == REQ_HISTORY_GO) goRequests_++;
  }
  int32_t goRequests_ = 0;
};

TEST_F(HistoryStepsTest, OnlyAStepTheHistoryCanTakeIsAskedOfTheHost) {
  const std::string folder = ::testing::TempDir() + "history_steps_" + std::to_string(getpid()) + "_";
  ASSERT_TRUE(FrameTest_WriteFile(folder + "one.html", "<script>print('one', history.length)</script>"));
  ASSERT_TRUE(FrameTest_WriteFile(
      folder + "two.html", "<script>history.forward(); history.go(3); history.go(-1); history.back(); print('two')</script>"));
  ASSERT_TRUE(NavigateFile(folder + "one.html"));
  ASSERT_TRUE(StepUntil([&] { return LaidOutAndComplete(); }));
  ASSERT_TRUE(NavigateFile(folder + "two.html"));
  ASSERT_TRUE(StepUntilLine("one 2"));
  EXPECT_EQ(FrameTest_Lines(), (std::vector<std::string>{"one 1", "two", "one 2"}));
  EXPECT_EQ(goRequests_, 1);
  std::remove((folder + "one.html").c_str());
  std::remove((folder + "two.html").c_str());
}

}  // namespace
