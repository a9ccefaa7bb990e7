// The folder widgets and trusted certificate files under a temporary data root: the 32-entry limits,
// names without their extension (matched without case), the ini reader's default, UTF-8 names, and
// the port's certificate source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/port/port_cert.h"
#include "widgets/widget_folders.h"

namespace {

namespace fs = std::filesystem;

// Builds real folders and certificate files below a fresh temporary directory and checks what the
// two index calls make of them. SetUp points TOBREL_HOME at that directory, so "contents" and
// "certs" written by a test are the ones indexed. A test lays out its files, runs an index call
// and then queries the table; after changing the layout it indexes again. TearDown undoes the
// process-wide settings, because the variable, the ini reader and the certificate source would
// otherwise carry over into the next test.
class WidgetFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed, since mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/wgtfoldersXXXXXX";
    root_ = mkdtemp(pattern);
    const char* old = std::getenv("TOBREL_HOME");
    hadHome_ = old != nullptr;
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // a change to the environment.
    if (old) oldHome_ = old;
    setenv("TOBREL_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadHome_) setenv("TOBREL_HOME", oldHome_.c_str(), 1);
    else unsetenv("TOBREL_HOME");
    Wgt_SetIniReader(nullptr);
    Port_SetTrustedCertSource(nullptr);
    fs::remove_all(root_);
  }
  void Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    // The stream is a temporary, so it is closed at the end of the statement and the bytes are on
    // disk before the test indexes.
    std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
  }
  std::string root_, oldHome_;
  bool hadHome_ = false;
};

std::string g_askedPath;
// Records the path it is asked about and knows one value, the height; a request for the width gets
// the caller's fallback back.
int32_t FakeIni(const char* section, const char* key, int32_t fallback, const char* path) {
  g_askedPath = path;
  return std::string(section) == "widget" && std::string(key) == "height" ? 123 : fallback;
}

TEST_F(WidgetFolders, FolderIndex) {
  Wgt_IndexFolders();
  EXPECT_EQ(0, Wgt_GetFolderCount());  // no "contents" folder
  // Names run from w100 to w139, all four characters long, so text order and number order agree
  // and w100 is the expected first entry.
  for (int i = 0; i < 40; i++) fs::create_directories(root_ + "/contents/w" + std::to_string(100 + i) + ".d");
  fs::create_directories(root_ + "/contents/not-a-widget");
  Write("contents/file.d", "a plain file");
  Wgt_IndexFolders();
  ASSERT_EQ(32, Wgt_GetFolderCount());
  char name[64];
  EXPECT_EQ(4, Wgt_GetFolderName(WGT_FOLDER_REFERENCE, name, sizeof name));
  EXPECT_STREQ("w100", name);
  // References run from the base to base + 31 when the table is full, so base + 32 is the first
  // one that names nothing.
  EXPECT_EQ(0, Wgt_GetFolderName(WGT_FOLDER_REFERENCE + 32, name, sizeof name));
  EXPECT_EQ(0, Wgt_GetFolderName(0, name, sizeof name));
  EXPECT_EQ(0, Wgt_GetFolderName(WGT_FOLDER_REFERENCE, name, 4));  // no room for the NUL

  fs::remove_all(root_ + "/contents");
  // The capital ".D" must still count as the extension, and the entry's name loses it while both
  // paths keep it.
  fs::create_directories(root_ + "/contents/Clock.D/Contents");
  Write("contents/Clock.D/widget.ini", "[widget]\nheight=123\n");
  Wgt_IndexFolders();
  ASSERT_EQ(1, Wgt_GetFolderCount());
  const WgtFolderEntry* e = Wgt_GetFolderEntry(WGT_FOLDER_REFERENCE);
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("Clock", e->name);
  EXPECT_EQ(root_ + "/contents/Clock.D/Contents/", e->contentsPath);
  EXPECT_EQ(root_ + "/contents/Clock.D/pref.dat", e->prefPath);
  // Without the shell's reader, and with one whose file has no width: 300.
  EXPECT_EQ(300, Wgt_GetIniWidth(WGT_FOLDER_REFERENCE));
  Wgt_SetIniReader(FakeIni);
  EXPECT_EQ(300, Wgt_GetIniWidth(WGT_FOLDER_REFERENCE));
  EXPECT_EQ(123, Wgt_GetIniHeight(WGT_FOLDER_REFERENCE));
  EXPECT_EQ(root_ + "/contents/Clock.D/widget.ini", g_askedPath);
  EXPECT_EQ(-1, Wgt_GetIniWidth(WGT_FOLDER_REFERENCE + 1));
}

TEST_F(WidgetFolders, TrustedCerts) {
  // Files c10 to c42 hold 1 to 33 bytes; the last one is over the limit of 32.
  for (int i = 0; i < 33; i++) Write("certs/c" + std::to_string(10 + i) + ".der", std::string(static_cast<size_t>(i + 1), 'x'));
  Write("certs/readme.txt", "not a certificate");
  Wgt_IndexTrustedCerts();
  ASSERT_EQ(32, Wgt_GetTrustedCertCount());
  // A null buffer asks for the length alone: "c10" gives 3.
  EXPECT_EQ(3, Wgt_GetTrustedCertName(nullptr, 0, 0));
  EXPECT_EQ(-1, Wgt_GetTrustedCertName(nullptr, 0, 32));
  EXPECT_EQ(-1, Wgt_ReadTrustedCert(nullptr, 0, -1));

  fs::remove_all(root_ + "/certs");
  const std::string name = "Zertifikat-\xC3\xBC\xC3\x9F-\xE6\x97\xA5";  // non-ASCII letters, 19 bytes
  Write("certs/" + name + ".DER", std::string("\x30\x03\x02\x01\x05", 5));
  Wgt_IndexTrustedCerts();
  ASSERT_EQ(1, Wgt_GetTrustedCertCount());
  EXPECT_EQ(19, Wgt_GetTrustedCertName(nullptr, 0, 0));
  char buffer[32];
  // The name has 19 bytes and needs 20 with its NUL; a buffer one byte short is refused, not
  // filled with a cut name.
  EXPECT_EQ(-1, Wgt_GetTrustedCertName(buffer, 19, 0));
  ASSERT_EQ(19, Wgt_GetTrustedCertName(buffer, 20, 0));
  EXPECT_EQ(name, buffer);
  uint8_t bytes[16];
  EXPECT_EQ(5, Wgt_ReadTrustedCert(nullptr, 0, 0));
  // Unlike the name call, reading the bytes into a short buffer gives as many as fit, here 3 of 5.
  EXPECT_EQ(3, Wgt_ReadTrustedCert(bytes, 3, 0));
  ASSERT_EQ(5, Wgt_ReadTrustedCert(bytes, sizeof bytes, 0));
  EXPECT_EQ(0x30, bytes[0]);
  // The port reads the same table.
  ExtraCertFile record;
  // Position 1 is past the single entry and answers 1, while 0 means a record was filled.
  EXPECT_EQ(1, Port_LoadExtraCert(nullptr, 0));
  ASSERT_EQ(0, Port_LoadExtraCert(&record, 0));
  EXPECT_EQ(name, record.name);
  EXPECT_EQ(5, record.length);
  Port_FreeExtraCert(&record);
  // A file gone since indexing cannot be read.
  fs::remove_all(root_ + "/certs");
  EXPECT_EQ(-1, Wgt_ReadTrustedCert(bytes, sizeof bytes, 0));
}

}  // namespace
