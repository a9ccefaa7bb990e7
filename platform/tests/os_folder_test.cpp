#include "platform/os_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int32_t Collect(void* context, const char* name) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
  return 0;
}

// Regular files in name order, hidden files and folders left out; a folder that does not exist
// holds no files, and a file is no folder.
TEST(OsFolder, ListsTheRegularFilesInNameOrder) {
  char pattern[] = "/tmp/tobrel_folder_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  for (const char* name : {"b.pem", "a.pem", ".hidden"}) std::ofstream(folder + "/" + name) << "x";
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
  std::vector<std::string> names;
  EXPECT_EQ(Os_ListFolder(folder.c_str(), Collect, &names), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"a.pem", "b.pem"}));
  EXPECT_EQ(Os_ListFolder((folder + "/missing").c_str(), Collect, &names), 0);
  EXPECT_EQ(Os_ListFolder((folder + "/a.pem").c_str(), Collect, &names), -1);
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
