// A widget download as the player makes it: the session's request on its own load manager over this
// library's fetch glue (installed into widgetpkg before main), against the networking tests'
// scripted peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/port/port_file.h"
#include "foundation/port/port_socket.h"
#include "foundation/text/atom.h"
#include "net/tests/net_test_support.h"
#include "widgetpkg/download_request.h"
#include "widgetpkg/download_session.h"
#include "widgetpkg/download_transport.h"

namespace {

// Drives widget downloads one step at a time against a scripted server and checks both what the
// caller gets and what the server was asked. The first test goes through a DownloadSession, in the
// order address, start, repeated sends, stop, free; the second steps a DownloadRequest directly
// and records its events. In both, -2 means that the request has more to do, so the loops go on
// with that value and fail the test after a fixed number of steps.
class DownloadGlueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Port_InitFileTable();
    Port_InitSocketTable();
    Port_NetStartup();
  }
};

const std::string kPackage = "PK\x03\x04 the package's bytes";
// kPackage has to stand above this line, because both are built at start-up in the order written.
// Its size, 24, gives the Content-Length.
const std::string kPackageAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/widget\r\nContent-Length: " +
                                   std::to_string(kPackage.size()) + "\r\n\r\n" + kPackage;

// The body is 4 bytes long, matching the fixed Content-Length, so the answer's end is known
// without closing the connection.
std::string Redirect(int32_t status, const std::string& target) {
  return "HTTP/1.1 " + std::to_string(status) + " Elsewhere\r\nLocation: " + target +
         "\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nmove";
}

TEST_F(DownloadGlueTest, APackageComesThroughTheGlueFollowingOnlyTheRedirectsItMay) {
  ASSERT_NE(nullptr, Wdl_GetTransportCalls()) << "the browser installs the download's transport";
  // Given as answers to a.wgt and hop1 to hop5, these make 6 requests; the sixth redirect, to
  // hop6, is not followed.
  std::vector<std::string> sixHops;
  for (int32_t i = 1; i <= 6; i++) sixHops.push_back(Redirect(302, "/hop" + std::to_string(i)));
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int32_t result;
    const char* finalPath;  // the package address the session keeps
    size_t requests;        // what reached the server
  } rows[] = {
      {"a permanent redirect is followed and kept", {Redirect(301, "/moved.wgt"), kPackageAnswer}, 0, "/moved.wgt", 2},
      {"a temporary one is followed, the address stays", {Redirect(307, "/t.wgt"), kPackageAnswer}, 0, "/a.wgt", 2},
      {"a redirect to ftp: is refused: its answer is the result",
       {Redirect(302, "ftp://127.0.0.1/a.wgt")}, WDL_BAD_STATUS, "/a.wgt", 1},
      {"a redirect to file: is refused", {Redirect(301, "file:///etc/passwd")}, WDL_BAD_STATUS, "/a.wgt", 1},
      {"the sixth redirect in a row is refused", sixHops, WDL_BAD_STATUS, "/a.wgt", 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({row.answers});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.ports[0]);
    const std::string url = base + "/a.wgt";
    const DownloadSetup setup = {nullptr, nullptr, nullptr, 0x7fffffff, nullptr};
    DownloadSession* s = Wdl_NewSession(&setup);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(0, Wdl_SetPackageUrl(s, url.data(), static_cast<int32_t>(url.size())));
    DownloadParams params = {};
    params.connectTimeout = params.receiveTimeout = params.responseTimeout = 5000;
    int32_t rc = Wdl_StartRequest(s, 1, &params);
    ASSERT_EQ(0, rc);
    // Stepped until the request ends; the peer answers from its own process.
    for (int64_t steps = 0; rc == 0 || rc == -2; steps++) {
      // The 0 from Wdl_StartRequest lets the loop begin; a 0 from Wdl_SendRequest means the
      // download is done. Any value but 0 and -2 ends it through the loop's own condition.
      if (rc == 0 && steps > 0) break;
      int32_t delay = 0;
      rc = Wdl_SendRequest(s, &delay);
      if (rc == -2) std::this_thread::yield();
      ASSERT_LT(steps, 50000000) << "the request never ended";
    }
    Wdl_StopRequest(s);
    EXPECT_EQ(row.result, rc);
    EXPECT_EQ(base + row.finalPath, std::string(Atom_Text(s->packageUrl), Atom_Length(s->packageUrl)));
    if (row.result == 0) {
      EXPECT_EQ(static_cast<int32_t>(kPackage.size()), s->packageLength);
    }
    // The server's log shows that a refused redirect was not requested: the file: row counts 1,
    // for a.wgt alone.
    EXPECT_EQ(row.requests, server.Log().size());
    Wdl_FreeSession(s);
  }
}

// A challenge without a realm is answered from inside the glue's hook with an empty user name and
// password, and the request goes again at once with them (it would wait for an answer otherwise).
TEST_F(DownloadGlueTest, AChallengeIsAnsweredAtOnceWithEmptyCredentials) {
  // The second answer gives the request back as its body, which lets the test look at the
  // Authorization line that was sent.
  ScriptedServer server({{"HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic charset=\"UTF-8\"\r\nContent-Length: 0\r\n\r\n",
                          "ECHO"}});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.ports[0]) + "/a.wgt";
  DownloadRequest* request = Wdl_NewRequest(nullptr);
  ASSERT_NE(nullptr, request);
  std::vector<std::pair<int32_t, int32_t>> events;
  // The callback captures nothing and reaches the vector through the context pointer, so events
  // has to outlive the request.
  Wdl_SetRequestEvents(
      request,
      [](void* context, int32_t kind, int32_t value) {
        static_cast<std::vector<std::pair<int32_t, int32_t>>*>(context)->push_back({kind, value});
      },
      &events);
  DownloadParams params = {};
  params.url = url.data();
  params.urlLength = static_cast<int32_t>(url.size());
  params.connectTimeout = params.receiveTimeout = params.responseTimeout = 5000;
  ASSERT_EQ(0, Wdl_ConfigureRequest(request, &params));
  int32_t rc = -2;
  for (int64_t steps = 0; rc == -2 && Wdl_GetRequestState(request) != WDL_REQ_FINISHED; steps++) {
    int32_t delay = 0;
    rc = Wdl_StepRequest(request, &delay);
    if (rc == -2) std::this_thread::yield();
    ASSERT_LT(steps, 50000000) << "the request never ended";
  }
  EXPECT_EQ(0, rc);
  // The 401 leaves no event: the caller hears only of the 200, its completion and the end, in that
  // order.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {WDL_EVENT_HEADERS, 200}, {WDL_EVENT_COMPLETE, 0}, {WDL_EVENT_ENDED, 0}};
  EXPECT_EQ(expected, events);
  // A call with no buffer returns the body's length, which sizes the string for the call that
  // copies it.
  std::string body(static_cast<size_t>(Wdl_ReadBody(request, nullptr, 0)), '\0');
  Wdl_ReadBody(request, reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
  EXPECT_NE(std::string::npos, body.find("Authorization: Basic Og==\r\n")) << body;  // ":" in Base64
  Wdl_FreeRequest(request);
  EXPECT_EQ(2u, server.Log().size());
}

}  // namespace
