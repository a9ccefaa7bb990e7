// tlsget against real servers on 127.0.0.1 (the openssl and gnutls command-line servers), with a
// sha1-signed chain made from the certificate fixtures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

#include "security/tests/cert_fixtures.h"
#include "security/tests/peer_process.h"
#include "security/tests/test_support.h"

extern char** environ;

namespace {

#ifndef TOBREL_TLSGET
#define TOBREL_TLSGET ""
#endif

// A server started with its arguments and stopped with the object; its output goes to server.log in
// its folder. Ready() waits for the line the server prints once it listens: openssl s_server prints
// ACCEPT (unless -quiet) and with port 0 the address it took, the scripted peer "listening" and its
// port, gnutls-serv ends its line for each listener with "...done" (its port is chosen here).
class Server {
 public:
  Server(const std::vector<std::string>& args, const std::string& folder, int port, bool input = false) : port_(port) {
    const std::string program = args[0].substr(args[0].rfind('/') + 1);
    marker_ = program == "openssl"       ? "ACCEPT"
              : program == "gnutls-serv" ? "IPv4 0.0.0.0 port " + std::to_string(port) + "...done"
                                         : "listening ";
    started_ = process_.Start(args, folder, folder + "/server.log", input);
  }
  // False when the server exited (or could not start) before it listened.
  bool Ready() {
    std::string line;
    if (!started_ || !process_.WaitForLine(marker_, &line)) return false;
    const size_t at = line.find_last_of(": ");
    if (port_ == 0 && at != std::string::npos) port_ = atoi(line.c_str() + at + 1);
    return port_ > 0;
  }
  int port() const { return port_; }
  PeerProcess& process() { return process_; }

 private:
  PeerProcess process_;
  bool started_ = false;
  int port_;
  std::string marker_;
};

// A port for gnutls-serv, which cannot report one it was left to choose; the other servers take
// port 0 and say which port they got.
int NextPort() { return FreeLoopbackPort(); }

// The server's chain: a "localhost" leaf under the fixtures' intermediate S1 and root S.
struct Chain {
  TempDir dir;
  std::string leaf, chain, key, roots, body;
  // The leaf's subject, extension lines added to the usual ones, and its days of validity.
  explicit Chain(const std::string& subject = "/O=Tobrel Tests/CN=localhost", const std::string& extra = "",
                 int days = 30) {
    const std::string& f = CertFixtureDir();
    key = f + "/keys/leaf.key";
    roots = f + "/roots";
    leaf = dir.File("localhost.pem");
    chain = dir.File("chain.pem");
    WriteFile(dir.File("leaf.ext"), BytesOf("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                                            "extendedKeyUsage=serverAuth\n" + extra));
    bool ok = false;
    RunOpenssl({"req", "-new", "-key", key, "-subj", subject, "-out", dir.File("lh.csr")}, {},
               &ok);
    EXPECT_TRUE(ok);
    RunOpenssl({"x509", "-req", "-in", dir.File("lh.csr"), "-days", std::to_string(days), "-set_serial", "4242", "-sha1", "-CA",
                f + "/certs/intS1.pem", "-CAkey", f + "/keys/intS1.key", "-extfile", dir.File("leaf.ext"), "-out", leaf},
               {}, &ok);
    EXPECT_TRUE(ok);
    Bytes both = ReadFile(leaf);
    Bytes inter = ReadFile(f + "/certs/intS1.pem");
    both.insert(both.end(), inter.begin(), inter.end());
    WriteFile(chain, both);
    Bytes text = PseudoRandomBytes(3000, 17);
    for (uint8_t& b : text) b = static_cast<uint8_t>('a' + b % 26);
    body = std::string(text.begin(), text.end()) + "\n";
    WriteFile(dir.File("index.txt"), BytesOf(body));
  }
};

struct Fetched {
  int status = -1;
  std::map<std::string, std::string> info;  // the lines before the body, by first word
  std::vector<std::string> warnings;
  std::string body;
  int connections = 0;
  int resumed = 0;
};

Fetched TlsGet(const std::vector<std::string>& args) {
  Fetched f;
  bool ok = false;
  Bytes out = RunProgram(TOBREL_TLSGET, args, {}, &ok, &f.status, true);
  std::string text(out.begin(), out.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      // The body runs to the next "version" line of a repeated fetch, or to the end.
      size_t next = text.find("\nversion ", at > 0 ? at - 1 : 0);
      if (next != std::string::npos) next++;
      f.body = text.substr(at, (next == std::string::npos ? text.size() : next) - at);
      at = next == std::string::npos ? text.size() : next;
      continue;
    }
    size_t space = line.find(' ');
    std::string word = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "warning") f.warnings.push_back(value);
    if (word == "version") f.connections++;
    if (word == "resumed" && value == "1") f.resumed++;
    f.info[word] = value;
  }
  return f;
}

const char* kGnutlsBase = "NONE:+VERS-TLS1.0:+RSA:+COMP-NULL:+SIGN-ALL";

TEST(SslPeer, EveryDefaultSuiteAgainstRealServers) {
  Chain chain;
  struct Case {
    bool gnutls;
    const char* cipher;  // openssl cipher name or gnutls cipher and MAC
    const char* suite;
  };
  const Case cases[] = {
      {false, "AES128-SHA", "0x002f"},        {false, "AES256-SHA", "0x0035"},
      {false, "CAMELLIA128-SHA", "0x0041"},   {false, "CAMELLIA256-SHA", "0x0084"},
      {true, "+ARCFOUR-128:+MD5", "0x0004"},  {true, "+ARCFOUR-128:+SHA1", "0x0005"},
      {true, "+3DES-CBC:+SHA1", "0x000a"},    {true, "+AES-128-CBC:+SHA1", "0x002f"},
      {true, "+CAMELLIA-256-CBC:+SHA1", "0x0084"},
  };
  for (const Case& k : cases) {
    const int port = k.gnutls ? NextPort() : 0;
    std::vector<std::string> args;
    if (k.gnutls) {
      args = {"/usr/bin/gnutls-serv", "--http", "--port", std::to_string(port), "--x509certfile", chain.chain,
              "--x509keyfile", chain.key, "--priority", std::string(kGnutlsBase) + ":" + k.cipher};
    } else {
      args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-tls1", "-cipher",
              std::string(k.cipher) + ":@SECLEVEL=0", "-WWW", "-cert", chain.leaf, "-cert_chain",
              CertFixtureDir() + "/certs/intS1.pem", "-key", chain.key};
    }
    Server server(args, chain.dir.path(), port);
    ASSERT_TRUE(server.Ready()) << k.cipher;
    const std::string url = "https://localhost:" + std::to_string(server.port()) + (k.gnutls ? "/" : "/index.txt");
    Fetched f = TlsGet({"--roots", chain.roots, "--repeat", "2", url});
    EXPECT_EQ(f.status, 0) << k.cipher;
    EXPECT_EQ(f.info["version"], "3.1");
    EXPECT_EQ(f.info["suite"], k.suite) << k.cipher;
    EXPECT_EQ(f.info["warnings"], "0x0");
    EXPECT_TRUE(f.warnings.empty());
    EXPECT_EQ(f.connections, 2);
    EXPECT_EQ(f.resumed, 1) << "the second connection resumes the session: " << k.cipher;
    if (k.gnutls) {
      EXPECT_NE(f.body.find("GnuTLS"), std::string::npos);
    } else {
      EXPECT_EQ(f.body, chain.body) << "the served file exactly";
    }
  }
}

TEST(SslPeer, CertificateWarnings) {
  Chain chain;
  TempDir emptyRoots;
  Server server({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1", "-cipher",
                 "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", chain.leaf, "-cert_chain",
                 CertFixtureDir() + "/certs/intS1.pem", "-key", chain.key},
                chain.dir.path(), 0);
  ASSERT_TRUE(server.Ready());
  const std::string byAddress = "https://127.0.0.1:" + std::to_string(server.port()) + "/index.txt";
  const std::string byName = "https://localhost:" + std::to_string(server.port()) + "/index.txt";
  struct Case {
    std::string roots, url, answer, warning;
    int status;
  };
  const Case cases[] = {
      {chain.roots, byAddress, "accept", "0x2", 0},       // the name does not match the address
      {chain.roots, byAddress, "refuse", "0x2", 203},     // bad_certificate, -203
      {chain.roots, byAddress, "", "", 203},              // no owner to ask: refused
      {emptyRoots.path(), byName, "accept", "0x1", 0},    // not under the roots
      {emptyRoots.path(), byName, "refuse", "0x1", 204},  // unsupported_certificate, -204
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = {"--roots", k.roots};
    if (!k.answer.empty()) args.insert(args.end(), {"--answer", k.answer});
    args.push_back(k.url);
    Fetched f = TlsGet(args);
    EXPECT_EQ(f.status, k.status) << k.url << " " << k.answer;
    if (!k.warning.empty()) {
      ASSERT_EQ(f.warnings.size(), 1u);
      EXPECT_EQ(f.warnings[0], k.warning);
    }
    if (k.status == 0) {
      EXPECT_EQ(f.body, chain.body);
    }
  }
}

// Host names from subjectAltName and a validity date in GeneralizedTime, on leaves made here and
// served by openssl s_server; `openssl verify` judges each chain the same way.
TEST(SslPeer, HostNamesAndDatesOfServedLeaves) {
  // Days from now to 1 January 2055 and a month into it: the leaf's notAfter falls in 2055.
  const int to2055 = static_cast<int>((2682374400LL - static_cast<long long>(time(nullptr))) / 86400) + 30;
  struct Case {
    const char* name;
    std::string subject, extra;
    int days;
    int status;
  };
  const Case cases[] = {
      {"CN right, SAN wrong", "/O=Tobrel Tests/CN=localhost", "subjectAltName=DNS:other.test\n", 30, 203},
      {"SAN only", "/O=Tobrel Tests/OU=Alternative names only", "subjectAltName=DNS:localhost\n", 30, 0},
      {"SAN among others", "/O=Tobrel Tests/CN=other.test", "subjectAltName=DNS:other.test,DNS:localhost\n", 30, 0},
      {"valid to 2055", "/O=Tobrel Tests/CN=localhost", "", to2055, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chain chain(k.subject, k.extra, k.days);
    if (k.days == to2055) {
      bool ok = false;
      Bytes end = RunOpenssl({"x509", "-noout", "-enddate", "-in", chain.leaf}, {}, &ok);
      EXPECT_NE(std::string(end.begin(), end.end()).find(" 2055 "), std::string::npos);
    }
    int status = 0;
    bool accepted = false;
    RunProgram("/usr/bin/openssl",
               {"verify", "-auth_level", "0", "-purpose", "sslserver", "-CAfile", CertFixtureDir() + "/roots/rootS.pem",
                "-untrusted", CertFixtureDir() + "/certs/intS1.pem", "-verify_hostname", "localhost", chain.leaf},
               {}, &accepted, &status, true);
    EXPECT_EQ(accepted, k.status == 0);
    Server server({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1", "-cipher",
                   "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", chain.leaf, "-cert_chain",
                   CertFixtureDir() + "/certs/intS1.pem", "-key", chain.key},
                  chain.dir.path(), 0);
    ASSERT_TRUE(server.Ready());
    Fetched f = TlsGet({"--roots", chain.roots, "https://localhost:" + std::to_string(server.port()) + "/index.txt"});
    EXPECT_EQ(f.status, k.status);
    if (k.status == 0) {
      EXPECT_EQ(f.body, chain.body);
      EXPECT_EQ(f.info["warnings"], "0x0");
    } else {
      // No owner answers the warning here: the failure by name, with the certificate problem.
      bool ran = false;
      Bytes said = RunProgram("/bin/sh", {"-c", std::string(TOBREL_TLSGET) + " --roots " + chain.roots +
                                                    " https://localhost:" + std::to_string(server.port()) +
                                                    "/index.txt 2>&1 >/dev/null"},
                              {}, &ran, &status, true);
      const std::string text(said.begin(), said.end());
      EXPECT_NE(text.find("tlsget: SSL_ERR_CERT_REFUSED (-203): the server's certificate was refused"), std::string::npos)
          << text;
      EXPECT_NE(text.find("tlsget: certificate: wrong host (0x2)"), std::string::npos) << text;
    }
  }
}

// A chain refused for what its certificates may do (an issuer that is no CA, a leaf whose key usage
// does not allow a server's key exchange): tlsget's first error line names that fault.
TEST(SslPeer, RefusedChainsNameTheirFault) {
  const std::string& f = CertFixtureDir();
  struct Case {
    const char* leaf;
    const char* intermediate;  // served after the leaf, or none
    const char* line;
  };
  const Case cases[] = {
      {"leafUnderV1", "intV1", "tlsget: SSL_ERR_CERT_UNSUPPORTED (-211): an issuer of the chain is not a certificate authority"},
      {"leafNoKE", nullptr, "tlsget: SSL_ERR_CERT_UNSUPPORTED (-211): a certificate of the chain may not be used for this"},
  };
  for (const Case& k : cases) {
    TempDir dir;
    std::vector<std::string> args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1", "-cipher",
                                      "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", f + "/certs/" + k.leaf + ".pem",
                                      "-key", f + "/keys/leaf.key"};
    if (k.intermediate != nullptr) args.insert(args.end(), {"-cert_chain", f + "/certs/" + k.intermediate + ".pem"});
    Server server(args, dir.path(), 0);
    ASSERT_TRUE(server.Ready()) << k.leaf;
    bool ran = false;
    int status = 0;
    Bytes said = RunProgram("/bin/sh", {"-c", std::string(TOBREL_TLSGET) + " --roots " + f + "/roots https://localhost:" +
                                                  std::to_string(server.port()) + "/index.txt 2>&1 >/dev/null"},
                            {}, &ran, &status, true);
    const std::string text(said.begin(), said.end());
    EXPECT_EQ(text.rfind(k.line, 0), 0u) << text;
  }
}

// A server that requires a client certificate: the user's key in the store (trust flag 8) and one
// signed through the owner's signing callback both succeed; with none TLS sends an empty Certificate
// and the server refuses. (gnutls checks the CertificateVerify signature; its chain verification
// refuses sha1-signed certificates by policy, so it is not asked for.)
TEST(SslPeer, ClientCertificates) {
  Chain chain;
  const std::string& f = CertFixtureDir();
  for (bool gnutls : {false, true}) {
    const int port = gnutls ? NextPort() : 0;
    std::vector<std::string> args;
    if (gnutls) {
      args = {"/usr/bin/gnutls-serv", "--http", "--port", std::to_string(port), "--x509certfile", chain.chain,
              "--x509keyfile", chain.key, "--x509cafile", f + "/certs/rootS.pem", "--require-client-cert",
              "--priority", std::string(kGnutlsBase) + ":+AES-128-CBC:+SHA1"};
    } else {
      args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-tls1", "-cipher",
              "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", chain.leaf, "-cert_chain", f + "/certs/intS1.pem", "-key",
              chain.key, "-Verify", "1", "-CAfile", f + "/certs/rootS.pem"};
    }
    Server server(args, chain.dir.path(), port);
    ASSERT_TRUE(server.Ready());
    const std::string url = "https://localhost:" + std::to_string(server.port()) + (gnutls ? "/" : "/index.txt");
    for (bool callback : {false, true}) {
      std::vector<std::string> a = {"--roots", chain.roots, "--cert", f + "/certs/leafEku.pem", "--key",
                                    f + "/keys/leafEku.key"};
      if (callback) a.push_back("--sign-callback");
      a.push_back(url);
      Fetched got = TlsGet(a);
      EXPECT_EQ(got.status, 0) << (gnutls ? "gnutls" : "openssl") << (callback ? " callback" : " store key");
      EXPECT_EQ(got.info["client-certificate"], "1");
      if (callback) {
        EXPECT_EQ(got.info["signed"], "1");
      }
    }
    Fetched none = TlsGet({"--roots", chain.roots, url});
    EXPECT_NE(none.status, 0) << "no certificate: the server refuses";
    EXPECT_EQ(none.connections, 0);
  }
}

// With SSL 2.0, SSL 3.0 and TLS enabled the client opens with the SSL 2.0-format hello; both servers
// answer in TLS 1.0. openssl resumes the session on a second connection (which offers TLS alone);
// gnutls does not keep sessions that began with this hello, so its second connection is full.
TEST(SslPeer, Ssl2FormatHello) {
  Chain chain;
  for (bool gnutls : {false, true}) {
    const int port = gnutls ? NextPort() : 0;
    std::vector<std::string> args;
    if (gnutls) {
      args = {"/usr/bin/gnutls-serv", "--http", "--port", std::to_string(port), "--x509certfile", chain.chain,
              "--x509keyfile", chain.key, "--priority", std::string(kGnutlsBase) + ":+AES-128-CBC:+SHA1"};
    } else {
      args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-tls1", "-cipher",
              "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", chain.leaf, "-cert_chain",
              CertFixtureDir() + "/certs/intS1.pem", "-key", chain.key};
    }
    Server server(args, chain.dir.path(), port);
    ASSERT_TRUE(server.Ready());
    const std::string url = "https://localhost:" + std::to_string(server.port()) + (gnutls ? "/" : "/index.txt");
    Fetched f = TlsGet({"--roots", chain.roots, "--versions", "ssl2,ssl3,tls1", "--repeat", "2", url});
    EXPECT_EQ(f.status, 0) << (gnutls ? "gnutls" : "openssl");
    EXPECT_EQ(f.info["version"], "3.1");
    EXPECT_EQ(f.connections, 2);
    EXPECT_EQ(f.resumed, gnutls ? 0 : 1);
  }
}

// SSL 2.0 and SSL 3.0 against the scripted peer beside the tests (no server on the machine speaks
// them): the suites and kinds, resumed second connections, the fallback from the SSL 2.0-format hello,
// the certificate request in its forms, and the bad cases. The peer logs what it received.
struct PeerRun {
  Fetched got;
  std::string log;
};

PeerRun RunScriptedPeer(const std::vector<std::string>& scenarios, const std::vector<std::string>& tlsgetArgs,
                    int fetches) {
  const std::string& f = CertFixtureDir();
  TempDir dir;
  std::vector<std::string> args = {"/usr/bin/python3", std::string(TOBREL_SOURCE_DIR) + "/security/tests/ssl_scripted_peer.py",
                                   "0", f + "/certs/leafS1.pem", f + "/keys/leafS1.key",
                                   "--client-key", f + "/keys/leafEku.key"};
  args.insert(args.end(), scenarios.begin(), scenarios.end());
  PeerRun run;
  // The peer serves its scenarios in turn. Once tlsget has exited, every connection it made is done
  // or waiting to be accepted: the end of the peer's input says so, and the peer serves what is
  // queued, logs it and exits. Its log is read only after that exit.
  Server server(args, dir.path(), 0, true);
  EXPECT_TRUE(server.Ready());
  std::vector<std::string> a = {"--roots", f + "/roots"};
  if (fetches > 1) a.insert(a.end(), {"--repeat", std::to_string(fetches)});
  a.insert(a.end(), tlsgetArgs.begin(), tlsgetArgs.end());
  a.push_back("https://localhost:" + std::to_string(server.port()) + "/");
  run.got = TlsGet(a);
  EXPECT_EQ(server.process().Wait(), 0) << "the peer exits by itself";
  run.log = server.process().Output();
  return run;
}

TEST(SslPeer, Ssl3ScriptedPeer) {
  struct Row {
    const char* what;
    std::vector<std::string> scenarios;
    std::vector<std::string> args;
    int status;
    int connections;
    int resumed;
    const char* suite;
    std::vector<const char*> logged;
  };
  const std::vector<std::string> ssl3 = {"--versions", "ssl3", "--answer", "accept"};
  std::vector<std::string> twice = ssl3;
  twice.insert(twice.end(), {"--repeat", "2"});
  std::vector<std::string> again = twice;
  again.push_back("--keep-going");
  const Row rows[] = {
      {"RC4-128-MD5, then resumed", {"ssl3,rc4md5", "ssl3,rc4md5"}, twice, 0, 2, 1, "0x0004",
       {"hello 0300 session 0", "key-exchange rc4md5 48 certificate", "client-finished ok", "request GET /",
        "hello 0300 session 32", "resumed", "client-finished ok", "request GET /"}},
      {"RC4-128-SHA", {"ssl3,rc4sha"}, ssl3, 0, 1, 0, "0x0005", {"key-exchange rc4sha 48 certificate", "client-finished ok"}},
      {"RC4-40-MD5 export with a temporary key, then resumed", {"ssl3,export", "ssl3,export"}, twice, 0, 2, 1, "0x0003",
       {"key-exchange export 48 temporary", "client-finished ok", "resumed", "client-finished ok"}},
      {"a HelloRequest in the handshake", {"ssl3,rc4md5,hellorequest"}, ssl3, 0, 1, 0, "0x0004", {"client-finished ok"}},
      {"NULL-MD5 chosen", {"ssl3,null"}, ssl3, 108, 0, 0, nullptr, {"alert 2 40"}},
      // SSL 3.0 has no record_overflow alert: handshake_failure stands for it.
      {"a record over the limit", {"ssl3,rc4md5,overflow"}, ssl3, 104, 0, 0, nullptr, {"alert 2 40"}},
      {"a message across two records", {"ssl3,rc4md5,split"}, ssl3, 1, 0, 0, nullptr, {"alert 2 47"}},
      {"a key exchange in a suite that is not export", {"ssl3,rc4md5,keyexchange"}, ssl3, 105, 0, 0, nullptr, {"alert 2 10"}},
      {"ChangeCipherSpec when established: the session goes", {"ssl3,rc4md5,ccs", "ssl3,rc4md5"}, again, 106, 2, 0,
       "0x0004", {"request GET /", "hello 0300 session 0", "key-exchange rc4md5", "client-finished ok"}},
      {"closed after the TLS hello", {"ssl3,close"}, {"--versions", "tls1"}, 112, 0, 0, nullptr, {"hello 0301"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PeerRun run = RunScriptedPeer(row.scenarios, row.args, 1);
    EXPECT_EQ(run.got.status, row.status) << run.log;
    EXPECT_EQ(run.got.connections, row.connections);
    EXPECT_EQ(run.got.resumed, row.resumed);
    if (row.suite != nullptr) {
      EXPECT_EQ(run.got.info["version"], "3.0");
      EXPECT_EQ(run.got.info["suite"], row.suite);
      if (row.status == 0) {
        EXPECT_EQ(run.got.body.size(), 2001u);
      }
    }
    size_t at = 0;
    for (const char* line : row.logged) {
      size_t found = run.log.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing \"" << line << "\" in\n" << run.log;
      if (found != std::string::npos) at = found;
    }
  }
}

TEST(SslPeer, Ssl2ScriptedPeer) {
  const std::string& f = CertFixtureDir();
  struct Row {
    const char* what;
    std::vector<std::string> scenarios;
    std::vector<std::string> args;
    int fetches;
    int status;           // tlsget's exit status: 0, or the code's magnitude
    int connections;      // completed handshakes
    int resumed;
    const char* suite;
    std::vector<const char*> logged;  // in the peer's log, in order
  };
  const std::vector<std::string> accept = {"--versions", "ssl2", "--answer", "accept"};
  const std::vector<std::string> all = {"--versions", "ssl2,ssl3,tls1", "--answer", "accept"};
  const std::vector<std::string> withCert = {"--versions", "ssl2", "--answer", "accept", "--cert",
                                             f + "/certs/leafEku.pem", "--key", f + "/keys/leafEku.key"};
  std::vector<std::string> withCallback = withCert;
  withCallback.push_back("--sign-callback");
  const Row rows[] = {
      {"RC4-128, then resumed", {"rc4", "rc4"}, accept, 2, 0, 2, 1, "0x010080",
       {"hello 0002 session 0", "master-key 010080 clear 0 secret 16 key-arg 0", "client-finished ok", "request GET /",
        "hello 0002 session 16", "resumed", "client-finished ok", "request GET /"}},
      {"RC4-40 export", {"export"}, accept, 1, 0, 1, 0, "0x020080",
       {"master-key 020080 clear 11 secret 5 key-arg 0", "client-finished ok", "request GET /"}},
      {"after the SSL 2.0-format hello", {"rc4", "rc4"}, all, 2, 0, 2, 1, "0x010080",
       {"hello 0301 session 0", "master-key 010080", "request GET /", "hello 0002 session 16", "resumed"}},
      {"a refused offer of the session", {"rc4", "rc4,noresume"}, accept, 2, 0, 2, 0, "0x010080",
       {"hello 0002 session 0", "hello 0002 session 16", "master-key 010080"}},
      {"no common cipher kind", {"nocipher"}, accept, 1, 108, 0, 0, nullptr, {"error 1"}},
      {"SERVER-VERIFY one byte wrong", {"rc4,badverify"}, accept, 1, 105, 0, 0, nullptr, {"client-finished ok", "closed"}},
      {"certificate refused without an owner", {"rc4"}, {"--versions", "ssl2"}, 1, 203, 0, 0, nullptr, {"error 4"}},
      {"no client certificate, the server complains", {"rc4,request1,complain"}, accept, 1, 0, 1, 0, "0x010080",
       {"client-finished ok", "error 2", "request GET /"}},
      {"authentication type 2", {"rc4,request2"}, withCert, 1, 105, 0, 0, nullptr, {"error 6"}},
      {"client certificate, key in the store", {"rc4,request1"}, withCert, 1, 0, 1, 0, "0x010080",
       {"client-certificate 1 signature ok", "request GET /"}},
      {"client certificate, signed by the owner", {"rc4,request1"}, withCallback, 1, 0, 1, 0, "0x010080",
       {"client-certificate 1 signature ok", "request GET /"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PeerRun run = RunScriptedPeer(row.scenarios, row.args, row.fetches);
    EXPECT_EQ(run.got.status, row.status) << run.log;
    EXPECT_EQ(run.got.connections, row.connections);
    EXPECT_EQ(run.got.resumed, row.resumed);
    if (row.suite != nullptr) {
      EXPECT_EQ(run.got.info["version"], "2.0");
      EXPECT_EQ(run.got.info["suite"], row.suite);
      EXPECT_EQ(run.got.body.size(), 2001u);
    }
    size_t at = 0;
    for (const char* line : row.logged) {
      size_t found = run.log.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing \"" << line << "\" in\n" << run.log;
      if (found != std::string::npos) at = found;
    }
  }
}

}  // namespace
