#include "platform/os_registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tobrel_reg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/registry.dat";
    ASSERT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_OK);
  }
  void TearDown() override {
    Os_RegUseFile(nullptr);
    std::string command = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static uint32_t Number(OsRegKey key, const char* name) {
    uint32_t value = 0, size = 4, type = 0;
    EXPECT_EQ(Os_RegQueryValue(key, name, &type, &value, &size), OS_REG_OK) << name;
    EXPECT_EQ(type, OS_REG_TYPE_NUMBER);
    return value;
  }
  std::string folder_;
  std::string file_;
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Maker\\App", &key), OS_REG_OK);
  uint32_t number = 0xdeadbeef;
  const char16_t text[] = u"h\u00e9llo";
  const uint8_t bytes[] = {0, 1, 2, 255};
  ASSERT_EQ(Os_RegSetValue(key, "Number", OS_REG_TYPE_NUMBER, &number, 4), OS_REG_OK);
  ASSERT_EQ(Os_RegSetValue(key, "Text", OS_REG_TYPE_TEXT, text, sizeof(text)), OS_REG_OK);
  ASSERT_EQ(Os_RegSetValue(key, "Bytes", OS_REG_TYPE_BINARY, bytes, sizeof(bytes)), OS_REG_OK);
  EXPECT_EQ(Os_RegSetValue(key, "Short", OS_REG_TYPE_NUMBER, bytes, 2), OS_REG_BAD_ARGUMENT);

  // A fresh read of the file, as the next process would make it; names ignore ASCII case.
  ASSERT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_OK);
  EXPECT_EQ(Os_RegQueryValue(key, "Number", nullptr, nullptr, nullptr), OS_REG_NOT_FOUND);  // handles closed
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "SOFTWARE\\maker\\app", &key), OS_REG_OK);
  EXPECT_EQ(Number(key, "number"), 0xdeadbeefu);
  uint32_t type = 0, size = 0;
  ASSERT_EQ(Os_RegQueryValue(key, "Text", &type, nullptr, &size), OS_REG_OK);
  EXPECT_EQ(type, OS_REG_TYPE_TEXT);
  EXPECT_EQ(size, sizeof(text));
  char16_t back[8] = {};
  size = 4;
  EXPECT_EQ(Os_RegQueryValue(key, "Text", &type, back, &size), OS_REG_MORE_DATA);
  EXPECT_EQ(size, sizeof(text));
  EXPECT_EQ(back[0], 0);
  size = sizeof(back);
  ASSERT_EQ(Os_RegQueryValue(key, "Text", &type, back, &size), OS_REG_OK);
  EXPECT_EQ(std::u16string(back), std::u16string(text));
  uint8_t bytesBack[4] = {};
  size = 4;
  ASSERT_EQ(Os_RegQueryValue(key, "Bytes", &type, bytesBack, &size), OS_REG_OK);
  EXPECT_EQ(type, OS_REG_TYPE_BINARY);
  EXPECT_EQ(std::vector<uint8_t>(bytesBack, bytesBack + 4), std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(Os_RegDeleteValue(key, "Bytes"), OS_REG_OK);
  EXPECT_EQ(Os_RegQueryValue(key, "Bytes", &type, nullptr, &size), OS_REG_NOT_FOUND);
  EXPECT_EQ(Os_RegCloseKey(key), OS_REG_OK);
}

// A value written again as it stands leaves the file alone (saving means a synchronous write);
// a change is saved, and so is a repeat of a write that could not be saved.
TEST_F(RegistryTest, AnUnchangedValueIsNotSavedAgain) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Same", &key), OS_REG_OK);
  uint32_t number = 7;
  ASSERT_EQ(Os_RegSetValue(key, "n", OS_REG_TYPE_NUMBER, &number, 4), OS_REG_OK);
  struct stat before {}, after {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  ASSERT_EQ(Os_RegSetValue(key, "N", OS_REG_TYPE_NUMBER, &number, 4), OS_REG_OK);
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a save renames a new file over the old one
  const uint8_t bytes[4] = {7, 0, 0, 0};
  ASSERT_EQ(Os_RegSetValue(key, "n", OS_REG_TYPE_BINARY, bytes, 4), OS_REG_OK);  // another type
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);

  // A store whose file cannot be written fails every write, the same one again too.
  const std::string unwritable = folder_ + "/missing/registry.dat";
  ASSERT_EQ(Os_RegUseFile(unwritable.c_str()), OS_REG_OK);
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Same", &key), OS_REG_WRITE_FAILED);
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Same", &key), OS_REG_OK);
  EXPECT_EQ(Os_RegSetValue(key, "n", OS_REG_TYPE_NUMBER, &number, 4), OS_REG_WRITE_FAILED);
  EXPECT_EQ(Os_RegSetValue(key, "n", OS_REG_TYPE_NUMBER, &number, 4), OS_REG_WRITE_FAILED);
}

TEST_F(RegistryTest, KeysOpenCreateAndDeleteWithTheirSubkeys) {
  OsRegKey key = 0, software = 0, sub = 0;
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\A", &key), OS_REG_NOT_FOUND);
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\A\\B\\C", &key), OS_REG_OK);
  uint32_t one = 1;
  ASSERT_EQ(Os_RegSetValue(key, "v", OS_REG_TYPE_NUMBER, &one, 4), OS_REG_OK);
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software", &software), OS_REG_OK);  // parents were made
  ASSERT_EQ(Os_RegOpenSubKey(software, "A\\B", &sub), OS_REG_OK);
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_MACHINE, "Software\\A", &sub), OS_REG_NOT_FOUND);  // roots apart
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\..\\x", &sub), OS_REG_BAD_ARGUMENT);
  EXPECT_EQ(Os_RegOpenKey(7, "Software", &sub), OS_REG_BAD_ARGUMENT);

  ASSERT_EQ(Os_RegDeleteKey(software, "a"), OS_REG_OK);
  EXPECT_EQ(Os_RegQueryValue(key, "v", nullptr, nullptr, nullptr), OS_REG_NOT_FOUND);  // the key went too
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\A\\B\\C", &sub), OS_REG_NOT_FOUND);
  EXPECT_EQ(Os_RegDeleteKey(software, "A"), OS_REG_NOT_FOUND);
  ASSERT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_OK);
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\A", &sub), OS_REG_NOT_FOUND);
  EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software", &sub), OS_REG_OK);
}

// Another process writes before this one reads; a writer killed at any moment leaves a file that
// reads whole, with a value it wrote.
TEST_F(RegistryTest, OtherProcessesWritesAreSeenAndAKilledWriteLeavesOldOrNew) {
  // The child says when its first counter is written, however slowly it started, and is killed
  // while it goes on writing.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Os_RegUseFile(file_.c_str());
    OsRegKey key = 0;
    Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\W", &key);
    std::vector<uint8_t> filler(20000, 7);
    Os_RegSetValue(key, "filler", OS_REG_TYPE_BINARY, filler.data(), static_cast<uint32_t>(filler.size()));
    for (uint32_t i = 1;; ++i) {
      Os_RegSetValue(key, "counter", OS_REG_TYPE_NUMBER, &i, 4);
      if (i == 1 && (write(ready[1], "r", 1) != 1 || close(ready[1]) != 0)) _exit(1);
    }
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  usleep(50000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_OK);
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\W", &key), OS_REG_OK);
  EXPECT_GE(Number(key, "counter"), 1u);
  uint32_t size = 0;
  ASSERT_EQ(Os_RegQueryValue(key, "filler", nullptr, nullptr, &size), OS_REG_OK);
  EXPECT_EQ(size, 20000u);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A damaged file is moved to registry.dat.damaged (replacing an older one) before the store,
// started empty, writes anything; the load report says what was wrong.
// The changes of a batch reach the file in one rewrite at the end of the outermost batch: until then
// the file is the one from before the batch (what a power cut would leave). A batch that changed
// nothing rewrites nothing; a failing rewrite is answered by the end.
TEST_F(RegistryTest, ABatchReachesTheFileOnceAtItsOutermostEnd) {
  OsRegKey key = 0, sub = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Batch", &key), OS_REG_OK);
  const std::string before = ReadAll(file_);
  uint32_t one = 1, two = 2;
  Os_RegBeginBatch();
  Os_RegBeginBatch();
  EXPECT_EQ(Os_RegSetValue(key, "a", OS_REG_TYPE_NUMBER, &one, 4), OS_REG_OK);
  EXPECT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Batch\\Sub", &sub), OS_REG_OK);
  EXPECT_EQ(Os_RegSetValue(sub, "b", OS_REG_TYPE_NUMBER, &two, 4), OS_REG_OK);
  EXPECT_EQ(Os_RegEndBatch(), OS_REG_OK);
  EXPECT_EQ(ReadAll(file_), before);  // the inner end writes nothing
  EXPECT_EQ(Number(sub, "b"), 2u);    // while memory has it all
  EXPECT_EQ(Os_RegEndBatch(), OS_REG_OK);
  EXPECT_EQ(Os_RegEndBatch(), OS_REG_BAD_ARGUMENT);  // no batch is open
  ASSERT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_OK);
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Batch", &key), OS_REG_OK);
  ASSERT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Batch\\Sub", &sub), OS_REG_OK);
  EXPECT_EQ(Number(key, "a"), 1u);
  EXPECT_EQ(Number(sub, "b"), 2u);

  struct stat was {}, now {};
  ASSERT_EQ(stat(file_.c_str(), &was), 0);
  Os_RegBeginBatch();
  EXPECT_EQ(Os_RegSetValue(key, "a", OS_REG_TYPE_NUMBER, &one, 4), OS_REG_OK);
  EXPECT_EQ(Os_RegEndBatch(), OS_REG_OK);
  ASSERT_EQ(stat(file_.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);

  const std::string unwritable = folder_ + "/missing/registry.dat";
  ASSERT_EQ(Os_RegUseFile(unwritable.c_str()), OS_REG_OK);
  Os_RegBeginBatch();
  EXPECT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Batch", &key), OS_REG_OK);
  EXPECT_EQ(Os_RegEndBatch(), OS_REG_WRITE_FAILED);
}

TEST_F(RegistryTest, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Maker\\App", &key), OS_REG_OK);
  uint32_t number = 7;
  ASSERT_EQ(Os_RegSetValue(key, "Number", OS_REG_TYPE_NUMBER, &number, 4), OS_REG_OK);
  const std::string sound = ReadAll(file_);
  const struct Case {
    std::string bytes;
    int32_t damage;
  } cases[] = {
      {"", OS_REG_DAMAGE_EMPTY},
      {sound.substr(0, sound.size() / 2), OS_REG_DAMAGE_CUT_SHORT},
      {"TBREG01\n", OS_REG_DAMAGE_CUT_SHORT},
      {std::string("TBREG01\n\x01\x00\x00\x00\xff\xff\xff\x7f", 16), OS_REG_DAMAGE_BROKEN},
      {sound + "x", OS_REG_DAMAGE_BROKEN},
      {"\x93\x1f\xe0random bytes\x07\xff", OS_REG_DAMAGE_NOT_A_STORE},
  };
  std::ofstream(file_ + ".damaged") << "an older one";
  for (const Case& c : cases) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_DAMAGED) << c.bytes.size();
    OsRegLoadReport report = {};
    ASSERT_EQ(Os_RegGetLoadReport(&report), OS_REG_OK);
    EXPECT_EQ(report.damage, c.damage) << c.bytes.size();
    EXPECT_EQ(report.kept, 1);
    EXPECT_EQ(std::string(report.file), file_);
    EXPECT_EQ(ReadAll(file_ + ".damaged"), c.bytes);
    EXPECT_EQ(access(file_.c_str(), F_OK), -1);
    EXPECT_EQ(Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Maker", &key), OS_REG_NOT_FOUND);
    EXPECT_EQ(Os_RegCheckImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), -1);
  }
  // The next change writes a new file and leaves the kept one.
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software", &key), OS_REG_OK);
  EXPECT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_OK);
  OsRegLoadReport report = {};
  Os_RegGetLoadReport(&report);
  EXPECT_EQ(report.damage, OS_REG_DAMAGE_NONE);
  EXPECT_EQ(ReadAll(file_ + ".damaged"), cases[std::size(cases) - 1].bytes);
}

// A file that cannot be read (here a folder in its place) is kept aside too. One that cannot be
// moved aside (here a folder is in the way of the kept name) is left as it is, and the store writes
// nothing over it.
TEST_F(RegistryTest, AFileThatCannotBeKeptIsNeverWrittenOver) {
  ASSERT_EQ(mkdir(file_.c_str(), 0700), 0);
  EXPECT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_DAMAGED);
  OsRegLoadReport report = {};
  Os_RegGetLoadReport(&report);
  EXPECT_EQ(report.damage, OS_REG_DAMAGE_UNREADABLE);
  EXPECT_EQ(report.kept, 1);
  ASSERT_EQ(rmdir((file_ + ".damaged").c_str()), 0);

  ASSERT_EQ(mkdir((file_ + ".damaged").c_str(), 0700), 0);
  std::ofstream((file_ + ".damaged/inside").c_str()) << "x";
  std::ofstream(file_, std::ios::binary) << "garbage";
  EXPECT_EQ(Os_RegUseFile(file_.c_str()), OS_REG_DAMAGED);
  Os_RegGetLoadReport(&report);
  EXPECT_EQ(report.damage, OS_REG_DAMAGE_NOT_A_STORE);
  EXPECT_EQ(report.kept, 0);
  OsRegKey key = 0;
  EXPECT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\New", &key), OS_REG_WRITE_FAILED);
  EXPECT_EQ(ReadAll(file_), "garbage");
}

intptr_t g_watchMessages = 0;
intptr_t WatchProc(OsWindow, uint32_t message, uintptr_t, intptr_t) {
  if (message == OS_MSG_USER + 5) ++g_watchMessages;
  return 0;
}

TEST_F(RegistryTest, AWatchPostsItsMessageOnEachChangeOfTheValue) {
  Os_RegisterWindowClass("RegistryWatchTest", WatchProc);  // 0 when a repeat run registered it
  OsWindow window = Os_CreateWindow("RegistryWatchTest", "");
  ASSERT_NE(window, 0u);
  OsRegKey key = 0;
  ASSERT_EQ(Os_RegCreateKey(OS_REG_ROOT_USER, "Software\\Watched", &key), OS_REG_OK);
  ASSERT_EQ(Os_RegWatchValue(key, "cmd", window, OS_MSG_USER + 5), OS_REG_OK);
  uint32_t v = 1;
  Os_RegSetValue(key, "CMD", OS_REG_TYPE_NUMBER, &v, 4);
  Os_RegSetValue(key, "other", OS_REG_TYPE_NUMBER, &v, 4);
  Os_RegDeleteValue(key, "cmd");
  g_watchMessages = 0;
  OsMessage message;
  while (Os_GetMessage(&message, 0) == 1) Os_DispatchMessage(&message);
  EXPECT_EQ(g_watchMessages, 2);
  Os_DestroyWindow(window);
}

}  // namespace
