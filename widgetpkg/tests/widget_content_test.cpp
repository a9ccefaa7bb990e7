// Widget content and data files over a store widget (its package in a store on a temporary folder)
// and a folder widget (under "contents/" of a temporary data root): the same bytes through small
// and large reads, names that would leave the widget refused for both, and data files.
#include "widgetpkg/widget_content.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/port/port_file.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/tests/config_test_support.h"
#include "widgets/store_object.h"
#include "widgets/tests/install_helper.h"
#include "widgets/widget_folders.h"

namespace {

namespace fs = std::filesystem;

// Both size attributes and the id are set because this text becomes the config.xml of the package
// that gets installed.
const std::string kConfig = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                            pkgtest::Widget("<name>N</name>", "id=\"w\" version=\"1.0\" width=\"100\" height=\"80\"");

// Gives a test one open store and one indexed folder widget, both below the same temporary root,
// with the folder widget found through TOBREL_HOME. TearDown must therefore undo the process-wide
// parts as well as the files.
class WidgetContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wgtcontentXXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    root_ = mkdtemp(pattern);
    storage_ = root_ + "/storage/";
    fs::create_directories(storage_);
    Port_InitFileTable();
    Wpkg_InstallStoreHooks();
    store_ = Wst_NewStore();
    const StoreConfig config = {storage_.c_str(), storage_.c_str(), "wm", 100, 1};
    ASSERT_EQ(0, Wst_OpenStoreWith(store_, &config));
    ASSERT_EQ(0, Wst_LoadStore(store_));
    // A folder widget with a file in a sub-folder, and a link out of its documents.
    const char* old = std::getenv("TOBREL_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (old) oldHome_ = old;
    setenv("TOBREL_HOME", root_.c_str(), 1);
    fs::create_directories(root_ + "/contents/Clock.d/Contents/img");
    pkgtest::WriteAll(root_ + "/contents/Clock.d/Contents/index.html", kIndex);
    pkgtest::WriteAll(root_ + "/contents/Clock.d/Contents/img/a.bin", big_);
    pkgtest::WriteAll(root_ + "/secret.txt", "secret");
    fs::create_symlink(root_ + "/secret.txt", root_ + "/contents/Clock.d/Contents/out");
    // The index is built last, once the variable points to the new root and the folder exists.
    Wgt_IndexFolders();
  }
  void TearDown() override {
    Wst_CloseStore(store_);
    if (!oldHome_.empty()) setenv("TOBREL_HOME", oldHome_.c_str(), 1);
    else unsetenv("TOBREL_HOME");
    // Indexed again with the old root, so that tests run later in this process do not see a widget
    // whose folder is about to be removed.
    Wgt_IndexFolders();
    fs::remove_all(root_);
  }
  int32_t InstallStoreWidget() {
    storetest::TestWidget w;
    // Holds the same index.html and img/a.bin as the folder widget, which lets one set of
    // expectations serve both kinds.
    w.package = pkgtest::MakeZip({{"config.xml", kConfig}, {"index.html", kIndex}, {"img/a.bin", big_}});
    return storetest::InstallTestWidget(store_, w);
  }
  // The whole file through reads of the given size; "#failed" when opening fails.
  std::string ReadAll(WidgetHandle* content, const std::string& name, int32_t piece) {
    WidgetHandle* file = nullptr;
    if (Wst_OpenContentFile(store_, content, &file, name.data(), static_cast<int32_t>(name.size())) != 0)
      return "#failed";
    std::string out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    int32_t count = 0, rc;
    // -2 means that count bytes arrived and more reads are needed, 0 means the end, and anything
    // else is an error. Bytes are appended only on -2, so the final 0 is expected to bring none.
    while ((rc = Wst_ReadContentFile(store_, content, file, buffer.data(), piece, &count)) == -2)
      out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count));
    Wst_CloseContentFile(store_, content, file);
    return rc == 0 ? out : "#read failed";
  }

  const std::string kIndex = "<html><body>hi</body></html>";
  // 70003 bytes, so reads of 32767 need at least three calls (32767 + 32767 + 4469). The different
  // ending shows whether the last piece arrived.
  const std::string big_ = std::string(70000, 'z') + "end";
  std::string root_, storage_, oldHome_;
  WidgetStore* store_ = nullptr;
};

TEST_F(WidgetContentTest, BothKindsGiveTheSameBytesThroughSmallAndLargeReads) {
  const int32_t id = InstallStoreWidget();
  ASSERT_GT(id, 0);
  for (uint32_t reference : {static_cast<uint32_t>(id), WGT_FOLDER_REFERENCE}) {
    SCOPED_TRACE(reference);
    WidgetHandle* content = nullptr;
    ASSERT_EQ(0, Wst_OpenWidgetContent(store_, reference, &content));
    int32_t rc;
    // Loading works in steps too; -2 asks for another call.
    while ((rc = Wst_LoadWidgetContent(store_, content)) == -2) {
    }
    ASSERT_EQ(0, rc);
    EXPECT_EQ(kIndex, ReadAll(content, "index.html", 1));
    // Compared inside EXPECT_TRUE, so a mismatch does not print 70003 characters twice.
    EXPECT_TRUE(big_ == ReadAll(content, "img/a.bin", 32767));
    EXPECT_TRUE(big_ == ReadAll(content, "./img/a.bin", 1 << 20));
    int32_t domain = -1, valid = -1;
    EXPECT_EQ(0, Wst_GetWidgetContentInfo(store_, content, &domain, &valid));
    EXPECT_EQ(0, valid);
    // Names that could leave the widget open nothing.
    for (const char* name : {"", "../x", "a/../../x", "/etc/passwd", "a\\b", "c:x", "a|b", "..", "out", "missing"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ("#failed", ReadAll(content, name, 64));
    }
    WidgetHandle* file = nullptr;
    // The length of 12 covers the ten letters of "index.html", the zero byte and the "x". The name
    // must be refused as a whole, not cut at the zero byte and opened as index.html.
    EXPECT_EQ(-1, Wst_OpenContentFile(store_, content, &file, "index.html\0x", 12));
    Wst_CloseWidgetContent(store_, content);
  }
  WidgetHandle* content = nullptr;
  // Only one folder widget was indexed, so the next reference has nothing behind it.
  EXPECT_EQ(-1, Wst_OpenWidgetContent(store_, WGT_FOLDER_REFERENCE + 1, &content));
}

TEST_F(WidgetContentTest, DataFilesOfBothKinds) {
  const int32_t id = InstallStoreWidget();
  ASSERT_GT(id, 0);
  // A folder widget's "pref.dat" is made empty on the first read.
  WidgetHandle* data = nullptr;
  ASSERT_EQ(0, Wst_OpenWidgetDataFile(store_, WGT_FOLDER_REFERENCE, 1, &data));
  int32_t size = -1;
  EXPECT_EQ(0, Wst_GetWidgetDataFileSize(store_, data, &size));
  EXPECT_EQ(0, size);
  Wst_CloseWidgetDataFile(store_, data);
  EXPECT_TRUE(fs::exists(root_ + "/contents/Clock.d/pref.dat"));
  // By now the folder widget has an empty pref.dat from the read above, so its write goes to an
  // existing file. Mode 2 opens for writing and mode 1 for reading.
  for (uint32_t reference : {static_cast<uint32_t>(id), WGT_FOLDER_REFERENCE}) {
    SCOPED_TRACE(reference);
    int32_t done = 0;
    ASSERT_EQ(0, Wst_OpenWidgetDataFile(store_, reference, 2, &data));
    EXPECT_EQ(0, Wst_WriteWidgetDataFile(store_, data, "prefs", 5, &done));
    EXPECT_EQ(5, done);
    Wst_CloseWidgetDataFile(store_, data);
    ASSERT_EQ(0, Wst_OpenWidgetDataFile(store_, reference, 1, &data));
    EXPECT_EQ(0, Wst_GetWidgetDataFileSize(store_, data, &size));
    EXPECT_EQ(5, size);
    // One byte more than is read, left at zero, so that the text is terminated for the comparison.
    char back[6] = {};
    EXPECT_EQ(0, Wst_ReadWidgetDataFile(store_, data, back, 5, &done));
    EXPECT_STREQ("prefs", back);
    Wst_CloseWidgetDataFile(store_, data);
  }
}

TEST_F(WidgetContentTest, ThePackageReader) {
  const int32_t id = InstallStoreWidget();
  PackageReader reader;
  ASSERT_EQ(1, Wst_OpenDataReader(store_, id, &reader));
  std::string bytes;
  uint8_t buffer[1000];
  // A positive result is the number of bytes placed in the buffer; zero or less ends the loop.
  for (int32_t n; (n = Wst_ReadData(&reader, buffer, sizeof buffer)) > 0;)
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  EXPECT_EQ(static_cast<size_t>(Wst_WidgetFileSize(store_, id, STORE_KIND_PACKAGE)), bytes.size());
  // A ZIP archive with entries starts with "PK", so the reader delivers the package itself and not
  // an unpacked file.
  EXPECT_EQ(0, bytes.compare(0, 2, "PK"));
  // This call reports success as 1 and failure as 0, unlike the content calls above, where 0 is
  // success.
  EXPECT_EQ(0, Wst_OpenDataReader(store_, 99, &reader));
  // A widget whose package is empty has nothing to read.
  storetest::TestWidget empty;
  empty.id = "urn:empty";
  empty.package.clear();
  const int32_t none = storetest::InstallTestWidget(store_, empty);
  // The install has to succeed, so that the refusal below comes from the empty package and not
  // from an unknown id.
  ASSERT_GT(none, 0);
  EXPECT_EQ(0, Wst_OpenDataReader(store_, none, &reader));
}

}  // namespace
