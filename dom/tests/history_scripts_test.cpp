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
  ASSERT_TRUE(StepUntil([&] { return LaidOutAndComplete(); }, 5));
  ASSERT_TRUE(NavigateFile(folder + "two.html"));
  // The older page runs again: the history kept both entries, the newer one ahead of it.
  ASSERT_TRUE(StepUntilLine("one 2", 5));
  EXPECT_EQ(FrameTest_Lines(), (std::vector<std::string>{"one 1", "two 2", "one 2"}));
  ASSERT_TRUE(StepUntil([&] { return LaidOutAndComplete(); }, 5));
  EXPECT_EQ(std::string(Atom_Text(Frm_GetDocUrl(Top()))), "file://" + folder + "one.html");
  std::remove((folder + "one.html").c_str());
  std::remove((folder + "two.html").c_str());
}

}  // namespace
