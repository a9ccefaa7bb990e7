// The client against real servers started on loopback ports with configurations written here:
// nginx (kept connections, gzip with chunked answers, a 64 MB body, HEAD, 304, Basic, https over
// TLS 1.0), lighttpd (Digest with qop=auth) and tinyproxy (proxied requests, CONNECT, Basic to the
// proxy, no-proxy hosts). A server that cannot be started skips its test with the reason.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/port/port_socket.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "net/http_client.h"
#include "net/tests/net_test_support.h"
#include "security/digest.h"
#include "security/ssl_context.h"
#include "security/ssl_handshake.h"

namespace {

// Starts server processes on loopback ports, fetches files from them through an HttpClient, and
// compares the bodies, request text and connection numbers the client reports with the files
// served and the servers' logs. A setup writes the files and a configuration into a temporary
// folder, starts the process and waits for a line that shows it is listening; the client is
// created after that. Small builders fill a FetchRequest, which FetchUrl carries out. When an
// answer is a challenge, Challenge and Param take it apart and the test stores credentials in the
// client, so that the next fetch sends them. The proxy fixture extends the nginx one and shares
// its client, folder and ports.
int32_t AcceptAll(SslConnection* connection, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(connection, problems, 1);
  return 1;
}

void WriteText(const std::string& path, const std::string& text) { WriteFileBytes(path, ToBytes(text)); }

std::string ReadText(const std::string& path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The scheme of the challenge in that header of an answer (-1 none) and its parameters.
int32_t Challenge(const std::string& headers, const char* name, std::string* params) {
  const std::string header = HeaderValue(headers, name);
  const char* text = nullptr;
  int32_t length = 0;
  int32_t scheme = Auth_ParseChallenge(header.data(), static_cast<int32_t>(header.size()), &text, &length);
  // The parameters come back as a pointer and a length, so the length bounds the copy. With a
  // negative scheme the caller's string is emptied, so nothing from an earlier challenge stays in
  // it.
  params->assign(scheme >= 0 ? text : "", scheme >= 0 ? static_cast<size_t>(length) : 0);
  return scheme;
}

// The name is passed with its equals sign, as in "realm=". A missing parameter and an empty value
// both give an empty string, so a caller that must tell them apart cannot use this.
std::string Param(const std::string& params, const char* name) {
  const char* value = nullptr;
  int32_t length = 0;
  if (Auth_GetParam(params.data(), static_cast<int32_t>(params.size()), name, &value, &length) != 1) return "";
  return std::string(value, static_cast<size_t>(length));
}

// FetchRequest lists extra headers as pairs of a number and a value, not by name; this is the
// number the conditional request uses.
constexpr int32_t HDR_IF_MODIFIED_SINCE = 20;

// Sets the buffer size and leaves the other fields at their defaults. A size below the body's
// length makes the body arrive in pieces: the 18 bytes of SMALL_TEXT need at least three buffers
// of 7.
FetchRequest Buffered(int32_t size) {
  FetchRequest r;
  r.bufferSize = size;
  return r;
}

FetchRequest Method(int32_t method) {
  FetchRequest r;
  r.method = method;
  return r;
}

// The https fetches here pass this request; the plain ones leave tlsOptions at its default.
FetchRequest OverTls() {
  FetchRequest r;
  r.tlsOptions = 4;
  return r;
}
// Kept as an array, not a pointer, because the HEAD test takes its length with sizeof. That counts
// the closing zero, so sizeof is 19 and the file has 18 bytes.
const char SMALL_TEXT[] = "a small text file\n";

// One nginx on two ports (plain and TLS 1.0 with AES128-SHA) over a folder of files, with an
// access log of connection number, request line, status and the Via header.
class NginxTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT returns at once, and gtest still calls TearDown afterwards. started_
  // is therefore set on the last line: while it is false, TearDown leaves the client and the TLS
  // context alone, as they may not have been initialised.
  void SetUp() override {
    if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx is not installed (Debian nginx-light)";
    int status = 0;
    // The steps are joined with &&, so a failing openssl or mkdir gives a non-zero status and ends
    // the setup. The certificate is self-signed, with SHA-1 and a 1024-bit key, which affects both
    // the cipher line of the configuration and the certificate callback below.
    RunCommand("cd " + dir_.path() +
                   " && mkdir -p www/gz www/private tmp && chmod 755 . www"
                   " && openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout key.pem -out cert.pem -days 2"
                   " -subj /CN=localhost 2>/dev/null"
                   " && printf 'ann:%s\\n' \"$(openssl passwd -apr1 secret)\" > htpasswd",
               &status);
    ASSERT_EQ(status, 0);
    WriteText(dir_.File("www/a.txt"), SMALL_TEXT);
    WriteText(dir_.File("www/b.txt"), "bee\n");
    WriteText(dir_.File("www/private/p.txt"), "for ann only\n");
    std::string text;
    // The number makes each line different, so a lost, repeated or swapped piece changes the text.
    // The 4000 lines come to 162890 bytes: 37 fixed bytes per line plus 14890 digits.
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
    gzText_ = text;
    WriteText(dir_.File("www/gz/long.txt"), text);
    // The ports are picked before the configuration is put together, because its listen lines and
    // the URLs of the tests both need them.
    port_ = FreeLoopbackPort();
    tlsPort_ = FreeLoopbackPort();
    ASSERT_GT(port_, 0);
    ASSERT_GT(tlsPort_, 0);
    const std::string d = dir_.path();
    // As root, nginx would switch its workers to an unprivileged account that may have no access
    // to this folder, hence the user line; for other users it is left out. The temp paths keep
    // nginx from writing to system folders. Access and error logs share standard error, where the
    // word ACCESS tells them apart, and the notice level is needed for the start message that
    // Start waits for. SECLEVEL=0 lets a current OpenSSL accept TLS 1.0 with the weak certificate.
    std::string conf = std::string(getuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\npid " + d +
                       "/nginx.pid;\nerror_log stderr notice;\nevents { worker_connections 64; }\nhttp {\n"
                       "  log_format conn 'ACCESS $connection \"$request\" $status \"$http_via\"';\n"
                       "  access_log /dev/stderr conn;\n"
                       "  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d + "/tmp/proxy;\n"
                       "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n  uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
                       "  scgi_temp_path " + d + "/tmp/scgi;\n"
                       "  keepalive_timeout 30;\n  default_type text/plain;\n"
                       "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + d + "/www;\n"
                       "    location /gz/ { gzip on; gzip_types text/plain; gzip_min_length 1; }\n"
                       "    location /private/ { auth_basic \"Private\"; auth_basic_user_file " + d + "/htpasswd; }\n"
                       "  }\n"
                       "  server {\n    listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n    root " + d + "/www;\n"
                       "    ssl_certificate " + d + "/cert.pem;\n    ssl_certificate_key " + d + "/key.pem;\n"
                       "    ssl_protocols TLSv1;\n    ssl_ciphers AES128-SHA:@SECLEVEL=0;\n  }\n}\n";
    WriteText(dir_.File("nginx.conf"), conf);
    std::string why;
    // nginx starts its workers once its listeners are open, and says so in its error log.
    if (!nginx_.Start({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"},
                      "start worker processes", d + "/error.log", &why)) {
      GTEST_SKIP() << "nginx did not start: " << why << "\n" << ReadText(dir_.File("error.log"));
    }
    Port_InitSocketTable();
    Port_NetStartup();
    ASSERT_TRUE(Ssl_InitContext(&ssl_, Port_GetTicks()));
    // A self-signed certificate does not lead to a known issuer, so the handshake raises a
    // warning; the callback answers it with acceptance.
    ssl_.callbacks.certWarning = AcceptAll;
    ASSERT_EQ(Http_InitClient(&client_), 1);
    // The client borrows a pointer to the fixture's context, so the context has to outlive it.
    // TearDown destroys them in that order.
    client_.connections.sockets.ssl = &ssl_;
    started_ = true;
  }

  // The client goes first, then the context it points to, and nginx last, so the server is still
  // running while the client shuts down.
  void TearDown() override {
    if (!started_) return;
    Http_DestroyClient(&client_);
    Ssl_DestroyContext(&ssl_);
    nginx_.Stop();
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The access log's lines, once nginx has written `count` of them (it writes each when its request
  // ends, which may be just after the client has the answer), without the word ACCESS.
  std::vector<std::string> AccessLog(size_t count) {
    std::vector<std::string> lines = nginx_.WaitForLines("ACCESS ", count);
    // Cuts up to and including the seven characters of the marker, so that a line starts with
    // nginx's connection number: ACCESS 3 "GET /a.txt ... becomes 3 "GET /a.txt ... The tests read
    // the number up to the first space.
    for (std::string& line : lines) line = line.substr(line.find("ACCESS ") + 7);
    return lines;
  }

  // Members are destroyed in reverse order, so the folder object outlives the server object that
  // works in it.
  TempDir dir_;
  LocalServer nginx_;
  int port_ = -1;
  int tlsPort_ = -1;
  std::string gzText_;
  SslContext ssl_;
  HttpClient client_;
  bool started_ = false;
};

// Reuse is checked from both ends: the client reports the same connection three times, and nginx
// logs one connection number for the three requests. The two numberings are unrelated, so each is
// compared just with itself.
TEST_F(NginxTest, KeptConnectionHeadAndNotModified) {
  std::vector<int32_t> connections;
  for (const char* path : {"/a.txt", "/b.txt", "/a.txt"}) {
    FetchResult r = FetchUrl(&client_, Url(path), Buffered(7));
    ASSERT_EQ(r.result, 0) << path;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, std::string(path) == "/b.txt" ? "bee\n" : SMALL_TEXT);
    connections.push_back(r.connection);
  }
  EXPECT_EQ(connections, std::vector<int32_t>(3, connections[0]));
  std::vector<std::string> log = AccessLog(3);
  ASSERT_EQ(log.size(), 3u);
  const std::string first = log[0].substr(0, log[0].find(' '));
  for (const std::string& line : log) EXPECT_EQ(line.substr(0, line.find(' ')), first) << line;

  // The answer to HEAD announces 18 bytes that never follow. A client that waited for them, or
  // took the next answer for them, would fail here or in the fetches below.
  FetchResult head = FetchUrl(&client_, Url("/a.txt"), Method(HTTP_METHOD_HEAD));
  ASSERT_EQ(head.result, 0);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(HeaderValue(head.headers, "Content-Length:"), std::to_string(sizeof(SMALL_TEXT) - 1));
  EXPECT_EQ(head.body, "");

  // The server's own date is sent back unchanged, because nginx by default answers 304 on an exact
  // match and not for any later date.
  const std::string modified = HeaderValue(head.headers, "Last-Modified:");
  ASSERT_FALSE(modified.empty());
  FetchRequest conditional;
  conditional.headers = {{HDR_IF_MODIFIED_SINCE, modified}};
  FetchResult notModified = FetchUrl(&client_, Url("/a.txt"), conditional);
  ASSERT_EQ(notModified.result, 0);
  EXPECT_EQ(notModified.status, 304);
  EXPECT_EQ(notModified.body, "");
  // Still one connection after the bodiless answers.
  FetchResult after = FetchUrl(&client_, Url("/b.txt"));
  ASSERT_EQ(after.result, 0);
  // Both the HEAD and the 304 answer end with their headers; had the client misjudged either end,
  // it could not have gone on using this connection.
  EXPECT_EQ(after.connection, connections[0]);
}

TEST_F(NginxTest, GzipWithChunkedAnswers) {
  // nginx compresses while it sends and cannot know the final length, so the answer is chunked.
  // Chunk framing has to come off before the gzip data is unpacked, and 1000-byte buffers make the
  // text cross at least 163 reads.
  FetchResult r = FetchUrl(&client_, Url("/gz/long.txt"), Buffered(1000));
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(HeaderValue(r.headers, "Content-Encoding:"), "gzip");
  EXPECT_EQ(HeaderValue(r.headers, "Transfer-Encoding:"), "chunked");
  EXPECT_EQ(r.body.size(), gzText_.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts; the size check
  // above gives the readable hint.
  EXPECT_TRUE(r.body == gzText_);
  // Asked for identity, the same text comes unencoded.
  FetchRequest identity;
  identity.headers = {{13, "identity"}};
  FetchResult plain = FetchUrl(&client_, Url("/gz/long.txt"), identity);
  ASSERT_EQ(plain.result, 0);
  EXPECT_EQ(HeaderValue(plain.headers, "Content-Encoding:"), "");
  EXPECT_TRUE(plain.body == gzText_);
}

// Holds a running digest and a byte count, so that a body can be checked without being stored. The
// state has no initial value and needs Md_Md5Init before the first piece.
struct Md5Sink {
  Md5State state;
  int64_t bytes = 0;
};

// Takes the body piece by piece. The digest depends on the order, so pieces have to arrive in
// sequence, and context must be the Md5Sink given as sinkContext.
void AddToDigest(const uint8_t* bytes, int32_t count, void* context) {
  Md5Sink* sink = static_cast<Md5Sink*>(context);
  Md_Md5Update(&sink->state, bytes, count);
  sink->bytes += count;
}

TEST_F(NginxTest, LargeBodyThroughTheConnectionBuffer) {
  int status = 0;
  // Random bytes leave no repeats behind which a dropped or doubled block could hide. 67108864 is
  // 64 times 1048576, the same number as 64 << 20 below.
  std::string expected = RunCommand("cd " + dir_.path() +
                                        " && head -c 67108864 /dev/urandom > www/big.bin && md5sum www/big.bin",
                                    &status);
  ASSERT_EQ(status, 0);
  // md5sum prints 32 hex digits and then the file name; the digits are kept for the comparison
  // with ToHex.
  expected = expected.substr(0, 32);
  Md5Sink sink;
  Md_Md5Init(&sink.state);
  FetchRequest request = Buffered(HTTP_CONN_BUFFER_SIZE);
  // With keepBody off, the 64 MB go to the sink and are not gathered in the result as well.
  request.keepBody = false;
  request.sink = AddToDigest;
  request.sinkContext = &sink;
  FetchResult r = FetchUrl(&client_, Url("/big.bin"), request);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.status, 200);
  // The count is checked apart from the digest, so a short body can be told from a damaged one.
  EXPECT_EQ(sink.bytes, int64_t{64} << 20);
  uint8_t digest[16];
  Md_Md5Final(&sink.state, digest);
  EXPECT_EQ(ToHex(digest, 16), expected);
}

TEST_F(NginxTest, BasicCredentialsAndTheirRejection) {
  const std::string url = Url("/private/p.txt");
  // Sent without credentials to obtain the challenge; its realm is then stored with the user and
  // password.
  FetchResult challenge = FetchUrl(&client_, url);
  ASSERT_EQ(challenge.result, 0);
  ASSERT_EQ(challenge.status, 401);
  std::string params;
  ASSERT_EQ(Challenge(challenge.headers, "WWW-Authenticate:", &params), AUTH_SCHEME_BASIC);
  const std::string realmText = Param(params, "realm=");
  const int32_t realmLength = static_cast<int32_t>(realmText.size());
  EXPECT_EQ(realmText, "Private");
  Atom atom = Atom_InternCStr(url.c_str());
  MemHandle user = Str_NewHandleFromCStr("ann");
  MemHandle good = Str_NewHandleFromCStr("secret");
  MemHandle bad = Str_NewHandleFromCStr("wrong");
  // The third argument is 0 for a server's credentials, which are tied to the URL's atom, with no
  // host or port. StoreProxyCredentials passes 1 and does the reverse: no URL, but host and port.
  // Basic needs no challenge parameters, so those are null here, unlike in the Digest test.
  ASSERT_EQ(Http_SetCredentials(&client_, AUTH_SCHEME_BASIC, 0, nullptr, 0, realmText.data(), realmLength, user, good,
                                atom, nullptr, 0, 0),
            1);
  FetchResult ok = FetchUrl(&client_, url);
  ASSERT_EQ(ok.result, 0);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "for ann only\n");
  EXPECT_TRUE(Has(ok.request, "Authorization: Basic "));
  // A wrong password is rejected, and the rejection stops the credentials being sent.
  ASSERT_EQ(Http_SetCredentials(&client_, AUTH_SCHEME_BASIC, 0, nullptr, 0, realmText.data(), realmLength, user, bad,
                                atom, nullptr, 0, 0),
            1);
  FetchResult rejected = FetchUrl(&client_, url);
  ASSERT_EQ(rejected.result, 0);
  EXPECT_EQ(rejected.status, 401);
  EXPECT_TRUE(Has(rejected.request, "Authorization: Basic "));
  // The 401 to a request that carried the credentials has to make them unfindable; otherwise each
  // later fetch would repeat the wrong password.
  EXPECT_EQ(Http_FindCredential(&client_, 0, atom, nullptr, 0, nullptr, 0, nullptr), nullptr);
  FetchResult without = FetchUrl(&client_, url);
  EXPECT_FALSE(Has(without.request, "Authorization:"));
  EXPECT_EQ(without.status, 401);
  // user serves both calls that store credentials, so it is freed at the end and not after the
  // first one.
  Mem_FreeHandle(user);
  Mem_FreeHandle(good);
  Mem_FreeHandle(bad);
  Atom_Release(atom);
}

TEST_F(NginxTest, HttpsKeptForTheSameHostOnly) {
  const std::string port = std::to_string(tlsPort_);
  FetchRequest tls = OverTls();
  FetchResult first = FetchUrl(&client_, "https://localhost:" + port + "/a.txt", tls);
  ASSERT_EQ(first.result, 0);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, SMALL_TEXT);
  FetchResult second = FetchUrl(&client_, "https://localhost:" + port + "/b.txt", tls);
  ASSERT_EQ(second.result, 0);
  EXPECT_EQ(second.body, "bee\n");
  EXPECT_EQ(second.connection, first.connection);
  FetchResult other = FetchUrl(&client_, "https://127.0.0.1:" + port + "/a.txt", tls);
  ASSERT_EQ(other.result, 0);
  EXPECT_EQ(other.body, SMALL_TEXT);
  EXPECT_NE(other.connection, first.connection);
  std::vector<std::string> log = AccessLog(3);
  ASSERT_EQ(log.size(), 3u);
  // The first field of a log line is nginx's own connection number, so the server confirms what
  // the client reported: one connection for the first two requests, another for the third.
  auto number = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  EXPECT_EQ(number(log[0]), number(log[1]));
  EXPECT_NE(number(log[2]), number(log[0]));
}

// lighttpd with an htdigest file: Digest MD5 with qop=auth, nonce counts 1 and then 2.
TEST(LighttpdTest, DigestWithNonceCounts) {
  if (access("/usr/sbin/lighttpd", X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed (Debian lighttpd)";
  TempDir dir;
  const std::string d = dir.path();
  int status = 0;
  // An htdigest line is user, realm and the MD5 of user:realm:password. The inner printf adds no
  // newline, which would change the hash, and cut drops the dash md5sum prints after it. The realm
  // is part of the hash, so it has to match the one in the configuration and the one passed to
  // Http_SetCredentials.
  RunCommand("cd " + d + " && mkdir -p www/vault && chmod 755 . www www/vault && printf 'behind digest\\n' > "
             "www/vault/v.txt && printf 'carol:Vault:%s\\n' \"$(printf 'carol:Vault:opensesame' | md5sum | cut -c1-32)\""
             " > htdigest",
             &status);
  ASSERT_EQ(status, 0);
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  WriteText(dir.File("lighttpd.conf"),
            "server.document-root = \"" + d + "/www\"\nserver.bind = \"127.0.0.1\"\nserver.port = " +
                std::to_string(port) + "\n" +
                "server.modules += (\"mod_auth\", \"mod_authn_file\")\n"
                "mimetype.assign = (\".txt\" => \"text/plain\")\n"
                "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" + d + "/htdigest\"\n"
                "auth.require = (\"/vault/\" => (\"method\" => \"digest\", \"realm\" => \"Vault\", "
                "\"require\" => \"valid-user\", \"algorithm\" => \"MD5\"))\n");
  LocalServer server;
  std::string why;
  // Without an error log of its own lighttpd -D logs to its standard error, "server started" once it
  // listens.
  if (!server.Start({"/usr/sbin/lighttpd", "-D", "-f", d + "/lighttpd.conf"}, "server started", d + "/error.log",
                    &why)) {
    GTEST_SKIP() << "lighttpd did not start: " << why << "\n" << ReadText(dir.File("error.log"));
  }
  Port_InitSocketTable();
  Port_NetStartup();
  HttpClient client;
  ASSERT_EQ(Http_InitClient(&client), 1);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/vault/v.txt";
  FetchResult challenge = FetchUrl(&client, url);
  ASSERT_EQ(challenge.result, 0);
  ASSERT_EQ(challenge.status, 401);
  std::string params;
  ASSERT_EQ(Challenge(challenge.headers, "WWW-Authenticate:", &params), AUTH_SCHEME_DIGEST) << challenge.headers;
  EXPECT_EQ(Param(params, "qop="), "auth");
  Atom atom = Atom_InternCStr(url.c_str());
  MemHandle user = Str_NewHandleFromCStr("carol");
  MemHandle password = Str_NewHandleFromCStr("opensesame");
  // The challenge's parameters are handed over whole, because the answer is computed from the
  // server's nonce and qop as well as from the password. 5 is the length of "Vault".
  ASSERT_EQ(Http_SetCredentials(&client, AUTH_SCHEME_DIGEST, 0, params.data(), static_cast<int32_t>(params.size()),
                                "Vault", 5, user, password, atom,
                                nullptr, 0, 0),
            1);
  // Both fetches use the one stored challenge, so the client must raise its count between them: a
  // repeated nonce with qop=auth needs a new nc. The count goes into the response hash, so a 200
  // also shows that the header and the hash used the same value.
  for (const char* count : {"nc=00000001", "nc=00000002"}) {
    FetchResult r = FetchUrl(&client, url);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.status, 200) << r.request << r.headers;
    EXPECT_EQ(r.body, "behind digest\n");
    EXPECT_TRUE(Has(r.request, "Authorization: Digest username=\"carol\", realm=\"Vault\"")) << r.request;
    EXPECT_TRUE(Has(r.request, "qop=auth, cnonce=\"")) << r.request;
    EXPECT_TRUE(Has(r.request, count)) << r.request;
  }
  Mem_FreeHandle(user);
  Mem_FreeHandle(password);
  Atom_Release(atom);
  Http_DestroyClient(&client);
}

// tinyproxy in front of nginx, with Basic credentials of its own and the TLS port open to CONNECT.
class ProxyTest : public NginxTest {
 protected:
  void SetUp() override {
    NginxTest::SetUp();
    // A skip or failed ASSERT in the base SetUp returns from that function alone, so control comes
    // back here; without this check the proxy would be started in front of no server.
    if (IsSkipped() || HasFatalFailure()) return;
    if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed (Debian tinyproxy)";
    proxyPort_ = FreeLoopbackPort();
    ASSERT_GT(proxyPort_, 0);
    const std::string d = dir_.path();
    // ConnectPort limits CONNECT to the TLS port, and BasicAuth must name the same user and
    // password as StoreProxyCredentials.
    WriteText(dir_.File("tinyproxy.conf"),
              std::string(getuid() == 0 ? "User root\nGroup root\n" : "") + "Port " + std::to_string(proxyPort_) +
                  "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\nLogLevel Info\nConnectPort " + std::to_string(tlsPort_) + "\nBasicAuth pat lock\n");
    std::string why;
    // Without a log file tinyproxy -d logs to its standard error, "Accepting connections" once it listens.
    if (!proxy_.Start({"/usr/bin/tinyproxy", "-d", "-c", d + "/tinyproxy.conf"}, "Accepting connections",
                      d + "/tinyproxy.log", &why)) {
      GTEST_SKIP() << "tinyproxy did not start: " << why << "\n" << ReadText(dir_.File("tinyproxy.log"));
    }
    ASSERT_EQ(Http_SetProxy(&client_, "127.0.0.1", 9, proxyPort_, proxyPort_, "localhost", 9), 1);
  }
  void TearDown() override {
    // This also runs after a skipped setup, so Stop has to cope with a proxy that was never
    // started.
    proxy_.Stop();
    NginxTest::TearDown();
  }

  // Answers the proxy's 407 with its credentials.
  void StoreProxyCredentials(const std::string& headers) {
    std::string params;
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next fetch
    // without credentials.
    ASSERT_EQ(Challenge(headers, "Proxy-Authenticate:", &params), AUTH_SCHEME_BASIC) << headers;
    const std::string realm = Param(params, "realm=");
    // Host and port repeat what Http_SetProxy was given, since proxy credentials are stored by the
    // proxy's address and not by a URL.
    Atom host = Atom_InternCStr("127.0.0.1");
    MemHandle user = Str_NewHandleFromCStr("pat");
    MemHandle password = Str_NewHandleFromCStr("lock");
    // EXPECT rather than ASSERT, so that the handles and the atom below are released on failure
    // too.
    EXPECT_EQ(Http_SetCredentials(&client_, AUTH_SCHEME_BASIC, 1, nullptr, 0, realm.data(),
                                  static_cast<int32_t>(realm.size()), user, password,
                                  nullptr, host, proxyPort_, 0),
              1);
    Mem_FreeHandle(user);
    Mem_FreeHandle(password);
    Atom_Release(host);
  }

  LocalServer proxy_;
  int proxyPort_ = -1;
};

TEST_F(ProxyTest, ProxiedRequestsTunnelsAndDirectHosts) {
  const std::string target = "http://127.0.0.1:" + std::to_string(port_) + "/a.txt";
  // tinyproxy answers this one itself, so nginx never sees it and it is absent from the log lines
  // counted at the end. The full URL in the request line tells the proxy where to go.
  FetchResult refused = FetchUrl(&client_, target);
  ASSERT_EQ(refused.result, 0);
  ASSERT_EQ(refused.status, 407);
  EXPECT_EQ(refused.request.substr(0, refused.request.find("\r\n")), "GET " + target + " HTTP/1.0");
  StoreProxyCredentials(refused.headers);

  FetchResult proxied = FetchUrl(&client_, target);
  ASSERT_EQ(proxied.result, 0);
  EXPECT_EQ(proxied.status, 200);
  EXPECT_EQ(proxied.body, SMALL_TEXT);
  EXPECT_TRUE(Has(proxied.request, "Proxy-Authorization: Basic cGF0OmxvY2s=\r\n")) << proxied.request;  // pat:lock
  // With the flag set, a proxied request line says HTTP/1.1 instead of 1.0. It is cleared again
  // below because the tunnelled request is expected to say 1.0.
  client_.flags |= HTTP_CLIENT_PROXY_VERSION;
  FetchResult kept = FetchUrl(&client_, "http://127.0.0.1:" + std::to_string(port_) + "/b.txt");
  ASSERT_EQ(kept.result, 0);
  EXPECT_EQ(kept.body, "bee\n");
  EXPECT_EQ(kept.request.substr(0, kept.request.find("\r\n")),
            "GET http://127.0.0.1:" + std::to_string(port_) + "/b.txt HTTP/1.1");
  client_.flags &= ~HTTP_CLIENT_PROXY_VERSION;

  // https through the proxy: CONNECT with the proxy's credentials, then the origin form inside.
  FetchResult tunnelled = FetchUrl(&client_, "https://127.0.0.1:" + std::to_string(tlsPort_) + "/b.txt",
                                   OverTls());
  ASSERT_EQ(tunnelled.result, 0);
  EXPECT_EQ(tunnelled.status, 200);
  EXPECT_EQ(tunnelled.body, "bee\n");
  // Proxied, so HTTP/1.0 while client flag 4 is clear.
  EXPECT_EQ(tunnelled.request.substr(0, tunnelled.request.find("\r\n")), "GET /b.txt HTTP/1.0");

  // A no-proxy host goes straight to the server.
  FetchResult direct = FetchUrl(&client_, "http://localhost:" + std::to_string(port_) + "/a.txt");
  ASSERT_EQ(direct.result, 0);
  EXPECT_EQ(direct.status, 200);
  // The stored proxy credentials must stay out of requests that bypass the proxy, or the web
  // server would receive them.
  EXPECT_FALSE(Has(direct.request, "Proxy-Authorization:"));

  // The four lines are the two proxied fetches, the tunnelled one and the direct one, in that
  // order. nginx writes "-" for a missing Via header: tinyproxy adds one to requests it forwards,
  // but inside a tunnel it passes encrypted bytes it cannot change.
  std::vector<std::string> log = AccessLog(4);
  ASSERT_EQ(log.size(), 4u);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Has(log[i], "tinyproxy")) << log[i];  // its Via header
  EXPECT_TRUE(Has(log[2], "\"GET /b.txt HTTP/1.0\" 200 \"-\"")) << log[2];      // inside the tunnel
  EXPECT_TRUE(Has(log[3], "\"-\"")) << log[3];
  EXPECT_TRUE(proxy_.WaitForLine("CONNECT")) << ReadText(dir_.File("tinyproxy.log"));
}

}  // namespace
