// Renegotiation with a real server: an interactive openssl s_server that is told "r" on its standard
// input sends a HelloRequest; the client runs a new handshake under the active ciphers and the data
// goes on. The client runs in this process over the port's sockets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "foundation/port/port_socket.h"
#include "security/cert_list.h"
#include "security/cert_roots.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"
#include "security/tests/cert_fixtures.h"
#include "security/tests/peer_process.h"
#include "security/tests/ssl_test_support.h"

extern char** environ;

namespace {

int32_t Accept(SslConnection* c, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(c, problems, 1);  // the fixture leaf is named www.example.test
  return 1;
}

// Waits for what the server does next: its bytes, or room for the client's queued output. Called
// only when a step made no progress of its own (its state stayed), so the server must act.
void WaitForServer(SslConnection* c, int32_t socket) {
  pollfd p = {socket, static_cast<short>(POLLIN | (c->outEnd > c->outSent ? POLLOUT : 0)), 0};
  poll(&p, 1, -1);
}

TEST(SslRenegotiate, ServerHelloRequestUnderActiveCiphers) {
  const std::string& f = CertFixtureDir();
  // Told "r" on its standard input the server sends a HelloRequest; other lines go to the client.
  // Left to choose its port, it names it once it listens: "ACCEPT 127.0.0.1:port".
  PeerProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1",
                            "-legacy_renegotiation", "-cipher", "AES128-SHA:@SECLEVEL=0", "-cert",
                            f + "/certs/leafS1.pem", "-key", f + "/keys/leafS1.key"},
                           "", "", true));
  std::string line;
  ASSERT_TRUE(server.WaitForLine("ACCEPT", &line)) << server.Output();
  const int port = atoi(line.c_str() + line.rfind(':') + 1);
  ASSERT_GT(port, 0) << line;

  TestSslContext context;
  context->callbacks.certWarning = Accept;
  Port_InitSocketTable();
  NetAddress address = {4, {127, 0, 0, 1}};
  const int32_t socket = Port_SockOpen();
  ASSERT_GE(socket, 0);
  // The server listens: the port's connect thread gets through, and the socket reads connected once
  // that thread is back.
  int32_t r = Port_SockConnect(socket, &address, port);
  ASSERT_TRUE(r == 0 || r == -2 || r == -3) << r;
  while ((r = Port_SockPollWritable(socket)) == 0) std::this_thread::yield();
  ASSERT_EQ(r, 1);
  SslConnection* c = Ssl_CreateConnection(context.get(), 0, "www.example.test", port);
  Ssl_SetTransport(c, socket);
  SslProtocolVersion version;
  SslCipherSuite suite;
  Ssl_GetProtocolVersion(c, &version);
  Ssl_GetCipherSuite(c, &suite);
  EXPECT_EQ(version.major, 0);
  EXPECT_EQ(Ssl_SuiteCode(&suite), 0) << "no suite before the handshake";
  EXPECT_EQ(Ssl_ClonePeerCertList(c), nullptr);
  for (;;) {
    const int32_t before = Ssl_GetState(c);
    r = Ssl_StepHandshake(c);
    if (r != -2 && r != -3) break;
    if (Ssl_GetState(c) == before) WaitForServer(c, socket);
  }
  ASSERT_EQ(r, 0);
  Ssl_GetProtocolVersion(c, &version);
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.minor, 1);
  Ssl_GetCipherSuite(c, &suite);
  EXPECT_EQ(Ssl_SuiteCode(&suite), 0x002F);
  EXPECT_EQ(suite.cipherRow, Ssl_SuiteRow(SSL_AES_128_SHA)->cipherRow);
  // The server's chain, as a copy of the caller's: it outlives the connection.
  MemHandle peer = Ssl_ClonePeerCertList(c);
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(Cert_GetListCount(peer), 1);
  EXPECT_NE(peer, c->peerChain);
  const uint32_t firstSuite = suite.wire;
  // The server renegotiates; the client's reads run the new handshake.
  ASSERT_TRUE(server.WriteInput("r\n"));
  int states = 0;
  uint8_t buffer[256];
  std::string got;
  bool asked = false;
  while (got.find("after") == std::string::npos) {
    const int32_t before = Ssl_GetState(c);
    r = Ssl_ReadAppData(c, buffer, sizeof buffer);
    if (Ssl_GetState(c) != SSL_STATE_ESTABLISHED) states++;
    if (r > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(r));
    if (r == -2 && Ssl_GetState(c) == SSL_STATE_ESTABLISHED && states > 0 && !asked) {
      asked = true;
      ASSERT_TRUE(server.WriteInput("after\n"));
      continue;
    }
    if (r < 0 && r != -2) break;
    if (r == -2 && Ssl_GetState(c) == before) WaitForServer(c, socket);
  }
  EXPECT_GT(states, 0) << "a new handshake ran";
  EXPECT_NE(got.find("after"), std::string::npos) << "data goes on after the new handshake: " << r;
  Ssl_GetCipherSuite(c, &suite);
  EXPECT_EQ(suite.wire, firstSuite);
  // close_notify goes out once.
  EXPECT_EQ(Ssl_WriteAppData(c, nullptr, 0), 0);
  EXPECT_EQ(Ssl_WriteAppData(c, nullptr, 0), -1);
  Ssl_DestroyConnection(c);
  Port_SockClose(socket);
  CertListEntry entry;
  ASSERT_EQ(Cert_ReadListRecord(peer, 0, &entry), 0);
  Bytes leaf = FixtureCert("leafS1");
  ASSERT_EQ(entry.derLength, static_cast<int32_t>(leaf.size()));
  EXPECT_EQ(memcmp(entry.derBlock->block, leaf.data(), leaf.size()), 0);
  Cert_DestroyList(peer);
  server.Stop();
}

}  // namespace
