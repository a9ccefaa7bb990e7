// The data:, about: and file: loaders under the real load manager, MIME and scheme registries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "browser/loading.h"
#include "foundation/port/port_file.h"
#include "net/tests/load_fixture.h"

namespace {

// Runs each URL through the real load manager and compares what the finished entry holds: error,
// failed flag, header, body and MIME code. SetUp fills one operations table per scheme, all
// sharing the same MIME and scheme registries, and registers each with the manager before a test
// opens anything. Load opens a URL, steps the manager, copies the outcome and frees the handle,
// while some tests drive the steps themselves to see states in between. Tests force rare paths by
// replacing callbacks in the registered tables, and a temporary folder holds the files that the
// file: tests read.
class BuiltinLoaderTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Port_InitFileTable();
    Ldr_InitDataLoader(&data_, &mime_, &schemes_);
    Ldr_InitAboutLoader(&about_, &mime_, &schemes_);
    Ldr_InitFileLoader(&file_, &mime_, &schemes_);
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_DATA, &data_.ops), 1);
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_ABOUT, &about_.ops), 1);
    ASSERT_EQ(Req_RegisterScheme(&manager_, SCHEME_FILE, &file_.ops), 1);
    // mkdtemp overwrites the X characters in place, so this must be a writable array, and it holds
    // the real folder name only after the call.
    char pattern[] = "/tmp/brwloadXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files have to go first. A subfolder is not in
    // files_; the test that makes one removes it.
    for (const std::string& path : files_) unlink(path.c_str());
    rmdir(dir_.c_str());
    LoadTest::TearDown();
  }

  // Binary mode keeps the bytes exactly as given, and the recorded path lets TearDown delete the
  // file.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files_.push_back(path);
    return path;
  }

  // Holds copies, so a result stays usable after its handle is freed. A load that could not be
  // opened gives failed 1, error 0 and mime -1.
  struct Result {
    int32_t failed;
    int32_t error;
    std::string header;
    std::string body;
    int32_t mime;
  };
  Result Load(const std::string& url) {
    LoadHandle* h = Open(url);
    EXPECT_NE(h, nullptr) << url;
    if (h == nullptr) return {1, 0, "", "", -1};
    StepAll(1000);
    // The flag test is reduced to 0 or 1 so callers can compare failed by equality. Everything
    // needed from the entry is read before the handle is freed below.
    Result r{(h->entry->flags & ENTRY_FAILED) != 0, h->entry->error, Text(h->entry->response->headerText), Bytes(h),
             h->entry->response->mime};
    EXPECT_NE(h->entry->flags & ENTRY_COMPLETE, 0u) << url;
    Req_FreeHandle(h);
    return r;
  }

  BuiltinLoaderOps data_{};
  BuiltinLoaderOps about_{};
  BuiltinLoaderOps file_{};
  std::string dir_;
  std::vector<std::string> files_;
};

// Expected bodies are what Python's base64.b64decode and urllib.parse.unquote_to_bytes give.
TEST_F(BuiltinLoaderTest, DataUrls) {
  // The body is a std::string because the GIF case contains NUL bytes and needs its explicit
  // length of 37. Error -500 goes with a URL that is rejected before any header is made; -499 goes
  // with one that parses and gets its header but carries no data.
  struct Case {
    const char* url;
    int32_t error;
    const char* header;
    std::string body;
  };
  const Case cases[] = {
      {"data:,A%20brief%20note", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "A brief note"},
      {"data:text/html;base64,PGI+aGk8L2I+", 0, "Content-Type:text/html\r\n\r\n", "<b>hi</b>"},
      {"data:image/gif;base64,R0lGODdhMAAwAPAAAAAAAP///ywAAAAAMAAwAAACEQAh+QQBAA==", 0,
       "Content-Type:image/gif\r\n\r\n",
       std::string("GIF87a0\x00" "0\x00\xf0\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00" "0\x00" "0\x00\x00\x02\x11\x00!\xf9\x04\x01\x00",
                   37)},
      {"data:text/plain;charset=iso-8859-7,%be%fg%be", 0, "Content-Type:text/plain;charset=iso-8859-7\r\n\r\n",
       "\xbe%fg\xbe"},
      {"data:application/vnd-xxx-query,select_vcount,fcol_from_fieldtable/local", 0,
       "Content-Type:application/vnd-xxx-query\r\n\r\n", "select_vcount,fcol_from_fieldtable/local"},
      // A parameter named base64 with a value is no marker: the data stays plain.
      {"data:text/plain;base64=yes,SGk=", 0, "Content-Type:text/plain;base64=yes\r\n\r\n", "SGk="},
      {"DATA:text/plain;BASE64,SGk=", 0, "Content-Type:text/plain\r\n\r\n", "Hi"},
      // Line ends, "%20" and blanks between base64 characters are skipped; escapes are decoded.
      {"data:;base64,SGVs\r\nbG8s\r\nIHdv\r\ncmxk", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n",
       "Hello, world"},
      {"data:;base64,SGVs%20bG8s%20IHdv%20cmxk", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "Hello, world"},
      {"data:;base64,SGVsbG8%3D", 0, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", "Hello"},
      {"data:text/plain;base64", -500, "<null>", ""},
      {"data:;charset=utf-8,x", -500, "<null>", ""},
      {"data:text/plain", -500, "<null>", ""},
      {"data:", -500, "<null>", ""},
      {"data:;base64x,SGk=", -500, "<null>", ""},
      {"data:,", -499, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", ""},
      {"data:;base64,", -499, "Content-Type:text/plain;charset=US-ASCII\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    const Result r = Load(c.url);
    EXPECT_EQ(r.error, c.error) << c.url;
    // The failed flag has to agree with the error code, also for the -499 cases, which fail
    // although their header is present.
    EXPECT_EQ(r.failed, c.error != 0) << c.url;
    EXPECT_EQ(r.header, c.header) << c.url;
    EXPECT_EQ(r.body, c.body) << c.url;
  }
}

TEST_F(BuiltinLoaderTest, DataUrlParts) {
  DataUrlParts parts{};
  const std::string url = "data:text/plain;a=b ;base64 ,x";
  // ";base64" followed by a blank and no '=' ends the parameters but is no marker.
  EXPECT_EQ(Ldr_ParseDataUrl(url.data(), static_cast<int32_t>(url.size()), &parts), 0);
  // The parts are offsets into the URL. Here the type starts at 5 and is 14 characters long,
  // ";base64" fills 19 to 25, the comma is at 26 and the data starts at 27. The marker is left out
  // of the type, while the ordinary parameter a=b stays in it.
  const std::string kept = "data:text/plain;a=b;base64,x";
  ASSERT_EQ(Ldr_ParseDataUrl(kept.data(), static_cast<int32_t>(kept.size()), &parts), 1);
  EXPECT_EQ(kept.substr(static_cast<size_t>(parts.typeOffset), static_cast<size_t>(parts.typeLength)), "text/plain;a=b");
  EXPECT_EQ(parts.base64, 1);
  EXPECT_EQ(kept.substr(static_cast<size_t>(parts.dataOffset)), "x");
}

// The scheme matches in any letter case, but "blank" must match exactly and end the URL, so
// "about:Blank" and "about:blank#x" are not blank. With no generator installed, all these names
// still load the same small page.
TEST_F(BuiltinLoaderTest, AboutPages) {
  struct Case {
    const char* url;
    int32_t blank;
  };
  const Case cases[] = {{"about:blank", 1}, {"ABOUT:blank", 1}, {"About:blank", 1}, {"about:Blank", 0},
                        {"about:blank#x", 0}, {"about:blankx", 0}, {"about:", 0}, {"about:config", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Ldr_IsAboutBlank(U(c.url)), c.blank) << c.url;
    const Result r = Load(c.url);
    EXPECT_EQ(r.failed, 0) << c.url;
    EXPECT_EQ(r.body, "<HTML></HTML>") << c.url;
    EXPECT_EQ(r.mime, 10) << c.url;
  }
}

// An installed generator writes the page; its failure is the entry's error.
TEST_F(BuiltinLoaderTest, AboutGenerator) {
  // The generator gets the name after "about:" with its length, so "about:version" arrives as 7
  // characters. The failing name returns before anything is written to the entry.
  about_.generator = [](void*, LoadEntry* entry, const char* name, int32_t length, void* context, int32_t* mime) {
    if (length == 4 && std::memcmp(name, "fail", 4) == 0) return -42;
    int32_t room = 0;
    uint8_t* at = Req_GetWriteBuffer(entry, length, &room);
    std::memcpy(at, name, static_cast<size_t>(length));
    Req_AddReceivedBytes(entry, length);
    *mime = *static_cast<int32_t*>(context);
    return 0;
  };
  // The loader hands this variable's address to the generator, so it must outlive the loads. Its
  // value differs from the 10 of the built-in page, which shows that the generator's code was
  // used.
  int32_t code = 12;
  about_.generatorContext = &code;
  Result r = Load("about:version");
  EXPECT_EQ(r.body, "version");
  EXPECT_EQ(r.mime, 12);
  r = Load("about:fail");
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.error, -42);
}

TEST_F(BuiltinLoaderTest, FileUrls) {
  std::string big(100000, 'x');
  // The body is larger than the 32767-byte read size, so it takes at least four reads. That size
  // is not a multiple of 26, so a lost or repeated full chunk would shift the letters and fail the
  // comparison.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
  Write("page.html", "<p>hi</p>");
  Write("a b.txt", "spaced");
  Write("big.bin", big);
  Write("a.txt", "text");
  mkdir((dir_ + "/sub").c_str(), 0700);

  Result r = Load("file://" + dir_ + "/page.html");
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.body, "<p>hi</p>");
  EXPECT_EQ(r.header, "Content-Type:text/html\r\n\r\n");
  r = Load("file://" + dir_ + "/a%20b.txt");
  EXPECT_EQ(r.body, "spaced");
  r = Load("file://" + dir_ + "/big.bin");
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.body, big);

  struct Failure {
    std::string url;
    int32_t error;
  };
  const Failure failures[] = {
      {"file://" + dir_ + "/missing.html", -300},
      // The platform refuses to open a folder.
      {"file://" + dir_ + "/sub", -300},
      // A decoded NUL would open a.txt typed by the extension after it.
      {"file://" + dir_ + "/a.txt%00.gif", -300},
      {"file://", -300},
  };
  for (const Failure& f : failures) {
    r = Load(f.url);
    EXPECT_EQ(r.failed, 1) << f.url;
    EXPECT_EQ(r.error, f.error) << f.url;
    EXPECT_EQ(r.body, "") << f.url;
  }
  // Counts files still held by the loader; neither the successful loads nor the failed ones may
  // leave one open.
  EXPECT_EQ(file_.filesOpen, 0);
  rmdir((dir_ + "/sub").c_str());

  // A read error after some bytes fails the load with -299; what was read stays committed.
  file_.fileRead = [](int32_t file, void* buffer, int32_t count) {
    static int32_t calls = 0;
    // The static counter makes even calls read at most 3 bytes and odd calls fail. For "<p>hi</p>"
    // the first call delivers "<p>" and the second returns -1.
    return calls++ % 2 == 0 ? Port_FileRead(file, buffer, count < 3 ? count : 3) : -1;
  };
  r = Load("file://" + dir_ + "/page.html");
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.error, -299);
  EXPECT_EQ(r.body, "<p>");
  EXPECT_EQ(file_.filesOpen, 0);
}

// With five files open the sixth load waits; it opens once one of them is closed.
TEST_F(BuiltinLoaderTest, SixthFileWaits) {
  std::vector<LoadHandle*> handles;
  for (int32_t i = 0; i < 6; i++) {
    const std::string name = "f" + std::to_string(i);
    Write(name, name);
    handles.push_back(Open("file://" + dir_ + "/" + name));
  }
  // Holds each file open after its first read.
  file_.readOverride = [](void*, LoadEntry*, BuiltinLoaderOps*) -> int32_t { return 0; };
  // Single steps are used instead of StepAll so the state can be examined while the first five
  // loads hold their files.
  for (int32_t i = 0; i < 5; i++) {
    int32_t loading = 0;
    Req_StepManager(&manager_, &loading);
  }
  EXPECT_EQ(file_.filesOpen, 5);
  EXPECT_EQ(handles[5]->entry->phase, 0);
  int32_t opened = 0;
  for (int32_t i = 0; i < 5; i++) opened += handles[i]->entry->phase == 8;
  EXPECT_EQ(opened, 5);
  // Normal reading must be back before the remaining loads are stepped, or they would never reach
  // their end.
  file_.readOverride = nullptr;
  Req_FreeHandle(handles[0]);
  // After the erase, index i holds the load of file i + 1, which the body check below relies on.
  handles.erase(handles.begin());
  EXPECT_EQ(file_.filesOpen, 4);
  StepAll(1000);
  for (size_t i = 0; i < handles.size(); i++) {
    EXPECT_NE(handles[i]->entry->flags & ENTRY_COMPLETE, 0u) << i;
    EXPECT_EQ(Bytes(handles[i]), "f" + std::to_string(i + 1));
    Req_FreeHandle(handles[i]);
  }
  EXPECT_EQ(file_.filesOpen, 0);
}

// Each allocation of opening and polling fails in turn: the load fails with -6 or cannot be opened,
// and nothing is left allocated.
TEST_F(BuiltinLoaderTest, OutOfMemory) {
  // Compacting before each measurement puts the heap in a comparable state, so the totals can be
  // compared exactly.
  auto freeBytes = [] {
    Mem_Compact();
    int32_t total = 0;
    int32_t largest = 0;
    Mem_GetFreeStats(&total, &largest);
    return total;
  };
  Write("m.html", "<p>m</p>");
  const std::string urls[] = {"data:text/html;base64,PGI+aGk8L2I+", "data:,plain", "about:blank",
                              "file://" + dir_ + "/m.html"};
  for (const std::string& url : urls) {
    Atom atom = U(url);
    Load(url);  // whatever the first load of a kind sets up once is in place before counting
    const int32_t before = freeBytes();
    // Each round moves the failure one allocation later. Once failAt passes the last allocation a
    // load makes, the load simply succeeds, so success is accepted and only the memory balance is
    // checked.
    for (int32_t failAt = 1; failAt < 40; failAt++) {
      LoadRequest request;
      // The request is set up before the failure is armed, so only opening and stepping can hit
      // it.
      ASSERT_EQ(Req_Init(&request, &manager_, 0, LOAD_METHOD_GET, nullptr, atom, 0, nullptr), 0);
      LoadHandle* h = nullptr;
      Mem_SetDebugFailAt(failAt, 0);
      const int32_t result = Req_Open(&manager_, &request, &h);
      if (result == 0) StepAll(100);
      // Disarmed before cleanup, so the failure cannot strike outside the part under test.
      Mem_SetDebugFailAt(0, 0);
      Req_Dispose(&request);
      if (result == 0) {
        ASSERT_NE(h, nullptr);
        if (h->entry->flags & ENTRY_FAILED) {
          EXPECT_EQ(h->entry->error, -6) << url << " " << failAt;
        }
        Req_FreeHandle(h);
      } else {
        EXPECT_EQ(result, -6) << url << " " << failAt;
      }
      // Further steps after the handle is freed let the manager finish any cleanup it does while
      // stepping, before memory is compared.
      StepAll(10);
      EXPECT_EQ(file_.filesOpen, 0);
      EXPECT_EQ(freeBytes(), before) << url << ", allocation " << failAt;
    }
  }
}

// Needs no fixture: the initializers accept null registries here because only the table's fields
// are examined. The plain initializer takes the record size from FileLoaderRecord, while the sized
// one stores the caller's value, here 200.
TEST(BuiltinLoaderRecords, SizesComeFromTheTypes) {
  BuiltinLoaderOps table{};
  Ldr_InitFileLoader(&table, nullptr, nullptr);
  EXPECT_EQ(table.recordSize, static_cast<int32_t>(sizeof(FileLoaderRecord)));
  EXPECT_EQ(table.readSize, 32767);
  Ldr_InitFileLoaderSized(&table, nullptr, nullptr, 200);
  EXPECT_EQ(table.recordSize, 200);
}

}  // namespace
