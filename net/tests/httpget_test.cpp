// The httpget driver against the scripted peer: result names on failure, the body streamed to a
// file in bounded memory, request header lines, cookies carried from one answer to the next request
// and a redirect followed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "net/tests/net_test_support.h"
#include "security/tests/peer_process.h"

#ifndef TOBREL_HTTPGET
#define TOBREL_HTTPGET ""
#endif

namespace {

struct Ran {
  int status = -1;
  long maxRssKb = -1;
  std::string out, err;
};

// Runs httpget with the arguments (already quoted for the shell): its exit status, its peak resident
// size, and its standard output and error apart.
Ran HttpGet(const std::string& args) {
  TempDir dir;
  const std::string wrapper =
      "import resource, subprocess, sys\n"
      "with open(sys.argv[1], 'wb') as o, open(sys.argv[2], 'wb') as e:\n"
      "    r = subprocess.run(sys.argv[3:], stdout=o, stderr=e)\n"
      "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
  WriteFileBytes(dir.File("run.py"), ToBytes(wrapper));
  int shell = 0;
  std::istringstream figures(RunCommand("python3 " + dir.File("run.py") + " " + dir.File("out") + " " +
                                            dir.File("err") + " " + TOBREL_HTTPGET + " " + args,
                                        &shell));
  Ran run;
  figures >> run.status >> run.maxRssKb;
  const Bytes out = ReadFileBytes(dir.File("out")), err = ReadFileBytes(dir.File("err"));
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HttpGet, FailuresAreNamed) {
  ScriptedServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nabcd", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"}},
                        {{0, 1}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.ports[0]);
  Ran cut = HttpGet(base + "/cut");
  EXPECT_EQ(cut.status, 194);
  EXPECT_TRUE(Has(cut.err, "HTTP_ERR_CLOSED (-194): ")) << cut.err;
  EXPECT_TRUE(Has(cut.err, "body cut short")) << cut.err;
  Ran bad = HttpGet(base + "/bad");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.err, "HTTP_FAILED (-1): the answer was malformed")) << bad.err;
}

// A refused secure connection names the SSL layer's reason and the certificate problems, not only
// the HTTP client's "TLS failed".
TEST(HttpGet, TlsRefusalCarriesItsReason) {
  TempDir dir;
  int status = 0;
  RunCommand("cd " + dir.path() +
                 " && openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout key.pem -out cert.pem -days 2"
                 " -subj /CN=localhost 2>/dev/null && printf 'body\\n' > index.txt && mkdir roots",
             &status);
  ASSERT_EQ(status, 0);
  PeerProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/timeout", "60", "/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1",
                            "-cipher", "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", "cert.pem", "-key", "key.pem"},
                           dir.path(), dir.File("server.log")));
  std::string accepted;
  ASSERT_TRUE(server.WaitForLine("ACCEPT", &accepted)) << server.Output();
  const std::string port = accepted.substr(accepted.rfind(':') + 1);
  // Empty roots: the self-signed leaf leads to no trusted root.
  Ran run = HttpGet("--roots " + dir.File("roots") + " https://localhost:" + port + "/index.txt");
  EXPECT_EQ(run.status, 191);
  EXPECT_TRUE(Has(run.err, "HTTP_ERR_TLS (-191): the secure connection could not be set up")) << run.err;
  EXPECT_TRUE(Has(run.err, "httpget: TLS: SSL_ERR_CERT_NO_ROOT (-204): ")) << run.err;
  EXPECT_TRUE(Has(run.err, "httpget: certificate: untrusted (no trusted root)")) << run.err;
  // Trusted and accepted, the body comes.
  Ran ok = HttpGet("--roots " + dir.File("roots") + " --accept-warnings https://localhost:" + port + "/index.txt");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(Has(ok.out, "body\n")) << ok.out;
}

// 256 MB to a file: the body is written as it arrives, so the resident size stays far below it.
TEST(HttpGet, LargeBodyStreamsToAFile) {
  constexpr long kSize = 256L << 20;
  ScriptedServer server({{"BIG:" + std::to_string(kSize)}});
  TempDir dir;
  Ran run = HttpGet("-o " + dir.File("body") + " http://127.0.0.1:" + std::to_string(server.ports[0]) + "/big");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Content-Length: " + std::to_string(kSize)));
  int status = 0;
  EXPECT_EQ(RunCommand("stat -c %s " + dir.File("body"), &status), std::to_string(kSize) + "\n");
  // The instrumented build's shadow memory and quarantine come on top of the client's own use.
#if defined(__SANITIZE_ADDRESS__)
  const long limitKb = 192L << 10;
#else
  const long limitKb = 32L << 10;
#endif
  EXPECT_LT(run.maxRssKb, limitKb) << "peak resident size in KB";
}

TEST(HttpGet, HeadersCookiesAndARedirect) {
  ScriptedServer server({{"HTTP/1.1 302 Found\r\nLocation: /next\r\nSet-Cookie: k=v; Path=/\r\nContent-Length: 4\r\n\r\nmove",
                          "ECHO"}});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.ports[0]);
  Ran run = HttpGet("--cookies --location --header 'X-Probe: 1' " + base + "/first");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "redirect " + base + "/next\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "GET /next HTTP/1.1\r\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "\r\nCookie: k=v\r\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "\r\nX-Probe: 1\r\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "move")) << "the redirect's own body is not written";
  const std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(Has(log[0], "GET /first ")) << log[0];
  EXPECT_TRUE(Has(log[1], "GET /next ")) << log[1];
  // Without --location the 302 is the answer; without --cookies nothing is sent.
  ScriptedServer again({{"HTTP/1.1 302 Found\r\nLocation: /next\r\nSet-Cookie: k=v\r\nContent-Length: 4\r\n\r\nmove"}});
  Ran plain = HttpGet("http://127.0.0.1:" + std::to_string(again.ports[0]) + "/first");
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(Has(plain.out, "HTTP/1.1 302 Found")) << plain.out;
  EXPECT_TRUE(Has(plain.out, "move"));
}

// Answers without a usable status line are HTTP/0.9 bodies: no header text to print, never a crash;
// an interim status that never ends is bounded.
TEST(HttpGet, AnswersWithoutAStatusLine) {
  struct Case {
    const char* answer;
    int status;
    const char* body;  // in the output, or what standard error names
  };
  const Case cases[] = {
      {"plain bytes of an old server", 0, "plain bytes of an old server"},
      {"GARBAGE/9 200 OK\r\n\r\nafter", 0, "GARBAGE/9 200 OK\r\n\r\nafter"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09 binary", 0, " binary"},
      {"ENDLESS:processing", 174, "HTTP_ERR_TOO_MANY_INTERIM (-174)"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({{c.answer}}, {{0}});
    ASSERT_EQ(server.ports.size(), 1u) << c.answer;
    Ran run = HttpGet("http://127.0.0.1:" + std::to_string(server.ports[0]) + "/old");
    EXPECT_EQ(run.status, c.status) << c.answer << "\n" << run.err;
    EXPECT_TRUE(Has(c.status == 0 ? run.out : run.err, c.body)) << c.answer << "\n" << run.out << run.err;
  }
}

}  // namespace
