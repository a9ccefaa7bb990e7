/*
 * Checks how the data root and secret files are made and guarded, using real files in a temporary
 * folder that each test gets for itself. Prepare points TOBREL_HOME at a root and returns both the
 * result and the explanation, and Mode reads back the permissions. The environment is shared by
 * the whole process, so TearDown removes TOBREL_HOME again.
 */
#include "platform/os_private_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class PrivateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tobrel_private_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // Access is given back first, since rm cannot empty a folder that its owner may not enter or
  // write.
  void TearDown() override {
    unsetenv("TOBREL_HOME");
    std::string command = "chmod -R u+rwx '" + folder_ + "'; rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Permission bits without the file type, or -1 when the path cannot be looked up.
  static int Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  }
  // Os_PrepareDataRoot over TOBREL_HOME=root: its length, and the problem in *problem.
  static int32_t Prepare(const std::string& root, std::string* problem) {
    setenv("TOBREL_HOME", root.c_str(), 1);
    char got[4096], why[512];
    const int32_t n = Os_PrepareDataRoot(got, sizeof got, why, sizeof why);
    *problem = why;
    // The path is compared only on success; the explanation is copied either way and is empty when
    // all went well.
    if (n >= 0) {
      EXPECT_EQ(std::string(got), root);
    }
    return n;
  }
  std::string folder_;
};

// Every missing level is made, with mode 0700; levels that were there keep their mode.
TEST_F(PrivateFileTest, TheWholePathIsMadePrivate) {
  // mkdtemp makes the folder 0700, the same mode as the new levels, so it is changed to 0755 to
  // show that an existing level is left alone.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  const std::string root = folder_ + "/a/b/c";
  std::string problem;
  EXPECT_EQ(Prepare(root, &problem), static_cast<int32_t>(root.size()));
  EXPECT_EQ(problem, "");
  // Nothing is left behind by the check that files can be made there.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + root + "')\"").c_str()), 0);
  for (const char* level : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(Mode(folder_ + level), 0700) << level;
  EXPECT_EQ(Mode(folder_), 0755);
  // A slash at the end of the path is accepted.
  EXPECT_EQ(Os_MakePrivateFolder((folder_ + "/a/b/c/d/").c_str()), 1);
  EXPECT_EQ(Mode(folder_ + "/a/b/c/d"), 0700);
}

TEST_F(PrivateFileTest, ARootThatCannotBeUsedSaysWhy) {
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // cases run.
  std::ofstream(folder_ + "/file") << "x";
  const struct {
    std::string root;
    std::string problem;
  } cases[] = {
      {folder_ + "/file/below", folder_ + "/file is not a folder"},
      {folder_ + "/file", folder_ + "/file is not a folder"},
      {"/proc/x/y", "/proc/x cannot be made: "},
      {"/proc/self", "/proc/self cannot be written: "},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_EQ(Prepare(c.root, &problem), -1) << c.root;
    // Only the beginning is compared, because the text after the colon may differ between systems.
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
  }
  EXPECT_EQ(Os_MakePrivateFolder((folder_ + "/file/below").c_str()), 0);
  unsetenv("TOBREL_HOME");
  const char* home = std::getenv("HOME");
  // Copied, because the pointer from getenv need not stay valid once the variable is removed.
  const std::string saved = home != nullptr ? home : "";
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  char root[64], why[128];
  EXPECT_EQ(Os_PrepareDataRoot(root, sizeof root, why, sizeof why), -1);
  EXPECT_NE(std::string(why).find("TOBREL_HOME"), std::string::npos);
  if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
}

TEST_F(PrivateFileTest, SecretsAreReadOnlyFromPrivateFilesAndNeverWrittenOver) {
  const std::string path = folder_ + "/secret";
  uint8_t bytes[64] = {};
  EXPECT_EQ(Os_ReadSecret(path.c_str(), bytes, sizeof bytes), OS_SECRET_MISSING);
  const uint8_t key[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(Os_CreateSecret(path.c_str(), key, 5), 1);
  EXPECT_EQ(Mode(path), 0600);
  EXPECT_EQ(Os_CreateSecret(path.c_str(), key, 3), 0);  // exclusive
  EXPECT_EQ(Os_ReadSecret(path.c_str(), bytes, sizeof bytes), 5);
  EXPECT_EQ(bytes[4], 5);
  // The secret has 5 bytes and the buffer takes 4: the read fails instead of handing over a
  // cut-off key.
  EXPECT_EQ(Os_ReadSecret(path.c_str(), bytes, 4), OS_SECRET_UNUSABLE);  // larger than asked for
  ASSERT_EQ(symlink(path.c_str(), (path + ".link").c_str()), 0);
  // The link is refused although the file it leads to is private and was readable a moment ago.
  EXPECT_EQ(Os_ReadSecret((path + ".link").c_str(), bytes, sizeof bytes), OS_SECRET_UNUSABLE);
  // Read access for the group is enough to make the secret unusable.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(Os_ReadSecret(path.c_str(), bytes, sizeof bytes), OS_SECRET_UNUSABLE);

  // Kept aside as .damaged, replacing an older one; no file is no failure.
  std::ofstream(path + ".damaged") << "older";
  EXPECT_EQ(Os_KeepDamagedFile(path.c_str()), 1);
  EXPECT_EQ(Os_ReadSecret(path.c_str(), bytes, sizeof bytes), OS_SECRET_MISSING);
  std::ifstream kept(path + ".damaged", std::ios::binary);
  // Byte 1 is the start of the key, so the secret has replaced the older text, which began with
  // 'o'.
  EXPECT_EQ(kept.get(), 1);
  EXPECT_EQ(Os_KeepDamagedFile(path.c_str()), 1);
}

}  // namespace
