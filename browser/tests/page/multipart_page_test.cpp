// Multipart documents against Python's email package: a multipart/related container shown in a
// frame gives its start part's tree and loads the cid: image from the container; every part's
// decoded bytes equal the email package's, whether the container arrives whole or a byte at a
// time. Then the boundary parameter's cases, a part that is not in the container, the lookup by
// MIME code, and out of memory at each allocation of the group and its parts.
#include "browser/tests/page/frame_page_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "browser/multipart_document.h"

namespace {

constexpr int32_t kMimeRelated = 30;
constexpr int32_t kMimeMixed = 29;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MultipartTest : public FramePageTest {
 protected:
  // The container and the parts as the email package writes and decodes them.
  void MakeReference() {
    folder_ = ::testing::TempDir() + "multipart_" + std::to_string(getpid()) + "/";
    ASSERT_TRUE(mkdir(folder_.c_str(), 0700) == 0 || errno == EEXIST);
    const std::string command =
        "/usr/bin/python3 " TOBREL_SOURCE_DIR "/browser/tests/data/multipart_related.py " + folder_;
    ASSERT_EQ(std::system(command.c_str()), 0) << "the reference needs Python's email package";
    body_ = ReadFile(folder_ + "body.bin");
    type_ = ReadFile(folder_ + "type.txt");
    for (int32_t n = 0; n < 3; n++) parts_.push_back(ReadFile(folder_ + "part" + std::to_string(n) + ".bin"));
    ASSERT_FALSE(body_.empty());
  }
  void TearDown() override {
    for (const char* name : {"body.bin", "type.txt", "part0.bin", "part1.bin", "part2.bin"})
      std::remove((folder_ + name).c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    FramePageTest::TearDown();
  }

  // An in-memory container load with the Content-Type header and the first bytes.
  LoadHandle* Container(const std::string& type, const std::string& bytes, int32_t code = kMimeRelated) {
    Atom url = Atom_InternCStr("http://example.test/container");
    LoadHandle* handle = nullptr;
    EXPECT_EQ(Req_OpenData(&browser_->loadManager, url, code, -2, 0, &handle), 0);
    Atom_Release(url);
    if (handle == nullptr) return nullptr;
    SetType(handle, type);
    Req_AppendBody(handle, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    return handle;
  }
  static void SetType(LoadHandle* handle, const std::string& type) {
    const std::string header = "Content-Type: " + type + "\r\n";
    Req_SetResponseHeaderText(handle->entry->response,
                              Str_NewHandle(header.data(), static_cast<int32_t>(header.size()), 0));
  }
  void Steps(int32_t rounds) {
    for (int32_t i = 0; i < rounds; i++) {
      Brw_Step(browser_.get());
      AnswerRequests();
    }
  }
  // Steps until the entry has ended; its body ("#failed N" when it failed).
  std::string Settled(LoadHandle* part) {
    for (int32_t i = 0; i < 200 && !(part->entry->flags & ENTRY_COMPLETE); i++) Steps(1);
    if (!(part->entry->flags & ENTRY_COMPLETE)) return "#waiting";
    if (part->entry->flags & ENTRY_FAILED) return "#failed " + std::to_string(part->entry->error);
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(part, &received);
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(bytes != nullptr ? received : 0));
    Req_UnlockBody(part);
    return out;
  }

  std::string folder_, body_, type_;
  std::vector<std::string> parts_;
};

TEST_F(MultipartTest, RelatedContainerShowsItsStartPart) {
  MakeReference();
  Atom url = Atom_InternCStr("http://example.test/container");
  ASSERT_EQ(Frm_LoadData(Top(), url, kMimeRelated, reinterpret_cast<const uint8_t*>(body_.data()),
                         static_cast<int32_t>(body_.size()), 0, 0),
            1);
  Atom_Release(url);
  SetType(Top()->pendingLoad, type_);
  Req_FinishBody(Top()->pendingLoad);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Serialized(), "<html><head></head><body><p>caf\xc3\xa9</p><img src=\"cid:i1@x\"></body></html>");
  // The image comes from the container: its load is the image part.
  for (int32_t i = 0; i < 400 && !Frm_ImagesSettled(Top()->itemStore); i++) Steps(1);
  LoadHandle* document = Top()->currentLoad;
  ASSERT_NE(document, nullptr);
  MultipartGroup* group = Mpd_NewGroup(&browser_->multipart, document);
  ASSERT_NE(group, nullptr);
  Atom cid = Atom_InternCStr("cid:i1@x");
  LoadRequest request{};
  ASSERT_EQ(Req_Init(&request, &browser_->loadManager, 0, LOAD_METHOD_GET, nullptr, cid, 0, nullptr), 0);
  LoadHandle* image = nullptr;
  EXPECT_EQ(Mpd_OpenRequest(group, &request, &image), 0);
  Req_Dispose(&request);
  Atom_Release(cid);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Settled(image), parts_[2]);
  EXPECT_EQ(Req_GetContentType(image), 15);  // image/gif
  Req_FreeHandle(image);
  Mpd_ReleaseGroup(group);
}

// Each part by position, the container whole or arriving a byte at a time (base64 and
// quoted-printable decoded line by line as the lines complete).
TEST_F(MultipartTest, PartsEqualTheEmailPackage) {
  MakeReference();
  for (size_t piece : {body_.size(), size_t{1}}) {
    SCOPED_TRACE(piece);
    LoadHandle* container = Container(type_, body_.substr(0, piece));
    ASSERT_NE(container, nullptr);
    MultipartGroup* group = Mpd_NewGroup(&browser_->multipart, container);
    ASSERT_NE(group, nullptr);
    std::vector<LoadHandle*> opened(3, nullptr);
    for (int32_t n = 0; n < 3; n++) ASSERT_EQ(Mpd_OpenPart(group, container, n, -1, nullptr, &opened[n]), 0);
    for (size_t at = piece; at < body_.size(); at += piece) {
      const std::string next = body_.substr(at, piece);
      Req_AppendBody(container, reinterpret_cast<const uint8_t*>(next.data()), static_cast<int32_t>(next.size()));
      EXPECT_EQ(Mpd_Step(group), MPD_WAITING);
      if (at % 64 == 0) Steps(1);
    }
    Req_FinishBody(container);
    EXPECT_EQ(Mpd_Step(group), MPD_FINISHED);
    for (int32_t n = 0; n < 3; n++) {
      EXPECT_EQ(Settled(opened[n]), parts_[n]) << n;
      Req_FreeHandle(opened[n]);
    }
    // The part without Content-Location takes the container's URL; the start part its own.
    MpdPart part{};
    ASSERT_TRUE(Mpd_GetPart(group, Req_GroupGetNth(&group->base, 2), &part));
    EXPECT_STREQ(Atom_Text(part.url), "http://example.test/container");
    ASSERT_TRUE(Mpd_GetPart(group, Req_GroupGetNth(&group->base, 0), &part));
    EXPECT_STREQ(Atom_Text(part.url), "http://example.test/start.html");
    EXPECT_EQ(part.flags & MPD_ENCODING_MASK, MPD_ENCODING_BASE64);
    Mpd_ReleaseGroup(group);
    Req_FreeHandle(container);
  }
}

// A part's entry whose buffer has less room than the arrived lines takes only the decoded lines
// that fit: never undecoded text.
TEST_F(MultipartTest, AnEncodedPartIsNeverCopiedUndecodedForLackOfRoom) {
  const std::string head =
      "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8g\r\nd29y";
  LoadHandle* container = Container("multipart/mixed; boundary=b", head, kMimeMixed);
  ASSERT_NE(container, nullptr);
  MultipartGroup* group = Mpd_NewGroup(&browser_->multipart, container);
  ASSERT_NE(group, nullptr);
  LoadHandle* part = nullptr;
  ASSERT_EQ(Mpd_OpenPart(group, container, 0, -1, nullptr, &part), 0);
  const auto body = [&] {
    int32_t received = 0;
    const uint8_t* bytes = Req_LockResponseBody(part, &received);
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(bytes != nullptr ? received : 0));
    Req_UnlockBody(part);
    return out;
  };
  ASSERT_EQ(Mpd_FillEntry(group, part->entry), 0);
  EXPECT_EQ(body(), "hello ");
  part->entry->fixedCapacity = 12;  // room for 6 more bytes: the next line holds 10
  const std::string rest = "bGQ=\r\n--b--\r\n";
  Req_AppendBody(container, reinterpret_cast<const uint8_t*>(rest.data()), static_cast<int32_t>(rest.size()));
  Req_FinishBody(container);
  ASSERT_EQ(Mpd_FillEntry(group, part->entry), 0);
  EXPECT_EQ(body(), "hello ");
  EXPECT_EQ(part->entry->flags & ENTRY_COMPLETE, 0u);
  Req_FreeHandle(part);
  Mpd_ReleaseGroup(group);
  Req_FreeHandle(container);
}

TEST_F(MultipartTest, BoundaryParameter) {
  const std::string body = "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b--\r\n";
  struct Case {
    const char* type;
    int32_t step;
    const char* first;  // the first part's body
  };
  const Case cases[] = {
      {"multipart/mixed; boundary=b", MPD_FINISHED, "one"},
      {"multipart/mixed; BOUNDARY=\"b\"", MPD_FINISHED, "one"},
      // An empty boundary fails the group; without any boundary the body is one part.
      {"multipart/mixed; boundary=", MPD_FAILED, nullptr},
      {"multipart/mixed; boundary=\"\"", MPD_FAILED, nullptr},
      {"multipart/mixed", MPD_FINISHED, "--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b--\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LoadHandle* container = Container(c.type, body, kMimeMixed);
    Req_FinishBody(container);
    MultipartGroup* group = Mpd_NewGroup(&browser_->multipart, container);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Mpd_Step(group), c.step);
    LoadHandle* part = nullptr;
    if (c.first != nullptr) {
      ASSERT_EQ(Mpd_OpenPart(group, container, 0, -1, nullptr, &part), 0);
      EXPECT_EQ(Settled(part), c.first);
      Req_FreeHandle(part);
    } else {
      // Every open of a failed group fails.
      LoadEntry* entry = nullptr;
      LoadRequest request{};
      ASSERT_EQ(Req_Init(&request, &browser_->loadManager, 0, LOAD_METHOD_GET, nullptr, container->entry->url, 0,
                         nullptr),
                0);
      EXPECT_EQ(Mpd_OpenEntry(group, &request, &entry), -1);
      Req_Dispose(&request);
    }
    Mpd_ReleaseGroup(group);
    Req_FreeHandle(container);
  }
}

// A part that is not in the container yet waits while the container loads and fails with -5
// once it has finished without it. By MIME code only the part right after the requester counts.
TEST_F(MultipartTest, WaitingPartsAndMimeCodes) {
  const std::string head = "--b\r\nContent-Type: text/html\r\nContent-ID: <a@x>\r\n\r\n<p>a</p>\r\n";
  const std::string tail = "--b\r\nContent-Type: text/plain\r\n\r\nb\r\n--b--\r\n";
  LoadHandle* container = Container("multipart/mixed; boundary=b", head, kMimeMixed);
  MultipartGroup* group = Mpd_NewGroup(&browser_->multipart, container);
  ASSERT_NE(group, nullptr);
  Atom later = Atom_InternCStr("cid:later@x");
  Atom known = Atom_InternCStr("cid:a@x");
  LoadHandle *waiting = nullptr, *byCid = nullptr, *html = nullptr, *text = nullptr, *none = nullptr;
  EXPECT_EQ(Mpd_OpenPart(group, container, -1, -1, nullptr, &none), -8);
  EXPECT_EQ(Mpd_OpenPart(group, container, 0, 10, known, &none), -8);
  ASSERT_EQ(Mpd_OpenPart(group, container, -1, -1, later, &waiting), 0);
  EXPECT_EQ(waiting->entry->response->mime, LOAD_PLACEHOLDER_MIME);
  ASSERT_EQ(Mpd_OpenPart(group, container, -1, -1, known, &byCid), 0);
  ASSERT_EQ(Mpd_OpenPart(group, container, -1, 10, nullptr, &html), 0);
  // text/plain is the second part: from the container's own load only the first can match.
  ASSERT_EQ(Mpd_OpenPart(group, container, -1, 12, nullptr, &text), 0);
  Steps(3);
  // The first part has not ended: its boundary has not come.
  EXPECT_EQ(html->entry, byCid->entry);
  EXPECT_FALSE(byCid->entry->flags & ENTRY_COMPLETE);
  EXPECT_FALSE(waiting->entry->flags & ENTRY_COMPLETE);
  Req_AppendBody(container, reinterpret_cast<const uint8_t*>(tail.data()), static_cast<int32_t>(tail.size()));
  Req_FinishBody(container);
  EXPECT_EQ(Settled(byCid), "<p>a</p>");
  EXPECT_EQ(Settled(waiting), "#failed -5");
  EXPECT_EQ(Settled(text), "#failed -5");
  // The second part by MIME code from the first part's own handle.
  LoadHandle* second = nullptr;
  ASSERT_EQ(Mpd_OpenPart(group, byCid, -1, 12, nullptr, &second), 0);
  EXPECT_EQ(Settled(second), "b");
  for (LoadHandle* h : {waiting, byCid, html, text, second}) Req_FreeHandle(h);
  Atom_Release(later);
  Atom_Release(known);
  Mpd_ReleaseGroup(group);
  Req_FreeHandle(container);
}

// Out of memory at each allocation of making the group, opening a part and decoding it: the
// answer is a failure (-6 or a failed step), and releasing everything leaves nothing behind.
TEST_F(MultipartTest, OutOfMemoryAtEachAllocation) {
  const std::string body =
      "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <p@x>\r\n\r\n"
      "aGVsbG8gd29ybGQ=\r\n--b--\r\n";
  LoadHandle* container = Container("multipart/mixed; boundary=b", body, kMimeMixed);
  Req_FinishBody(container);
  Atom cid = Atom_InternCStr("cid:p@x");
  auto run = [&](bool check) {
    MultipartGroup* group = Mpd_NewGroup(&browser_->multipart, container);
    if (group == nullptr) return;
    Mpd_Step(group);
    LoadHandle* part = nullptr;
    const int32_t opened = Mpd_OpenPart(group, container, -1, -1, cid, &part);
    if (check && opened != 0) {
      EXPECT_EQ(opened, -6);
    }
    if (part != nullptr) {
      Mpd_FillEntry(group, part->entry);
      if (check && (part->entry->flags & ENTRY_COMPLETE) && !(part->entry->flags & ENTRY_FAILED)) {
        EXPECT_EQ(part->entry->response->received, 11);
      }
      Req_FreeHandle(part);
    }
    Mpd_ReleaseGroup(group);
  };
  EXPECT_GT(EachAllocationFailing(run), 5);
  Atom_Release(cid);
  Req_FreeHandle(container);
}

}  // namespace
