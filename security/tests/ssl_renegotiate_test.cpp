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

#include <string>

#include "foundation/port/port_socket.h"
#include "security/cert_list.h"
#include "security/cert_roots.h"
#include "security/ssl_handshake.h"
#include "security/ssl_record.h"
#include "security/tests/cert_fixtures.h"
#include "security/tests/ssl_test_support.h"

extern char** environ;

namespace {

int32_t Accept(SslConnection* c, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(c, problems, 1);  // the fixture leaf is named www.example.test
  return 1;
}

TEST(SslRenegotiate, ServerHelloRequestUnderActiveCiphers) {
  const std::string& f = CertFixtureDir();
  const int port = FreeLoopbackPort();
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  std::vector<std::string> args = {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                   "-tls1", "-legacy_renegotiation", "-cipher", "AES128-SHA:@SECLEVEL=0", "-cert",
                                   f + "/certs/leafS1.pem", "-key", f + "/keys/leafS1.key"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);

  TestSslContext context;
  context->callbacks.certWarning = Accept;
  Port_InitSocketTable();
  int32_t socket = -1;
  NetAddress address = {4, {127, 0, 0, 1}};
  for (int i = 0; i < 200; i++) {  // until the server listens
    socket = Port_SockOpen();
    int32_t r;
    while ((r = Port_SockConnect(socket, &address, port)) == -2 || r == -3) usleep(1000);
    int32_t w = 0;
    for (int j = 0; j < 100 && w == 0; j++) {
      w = Port_SockPollWritable(socket);
      if (w == 0) usleep(2000);
    }
    if (w == 1) break;
    Port_SockClose(socket);
    socket = -1;
    usleep(20000);
  }
  ASSERT_GE(socket, 0);
  SslConnection* c = Ssl_CreateConnection(context.get(), 0, "www.example.test", port);
  Ssl_SetTransport(c, socket);
  auto wait = [&] {
    pollfd p = {socket, POLLIN, 0};
    poll(&p, 1, 20);
  };
  int32_t r;
  for (int i = 0; i < 1000 && (r = Ssl_StepHandshake(c)) == -2; i++) wait();
  ASSERT_EQ(r, 0);
  const uint32_t firstSuite = static_cast<uint32_t>(c->readState.suite);
  // The server renegotiates; the client's reads run the new handshake.
  ASSERT_EQ(write(in[1], "r\n", 2), 2);
  int states = 0;
  uint8_t buffer[256];
  std::string got;
  bool asked = false;
  for (int i = 0; i < 1500 && got.find("after") == std::string::npos; i++) {
    r = Ssl_ReadAppData(c, buffer, sizeof buffer);
    if (Ssl_GetState(c) != SSL_STATE_ESTABLISHED) states++;
    if (r > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(r));
    if (r == -2 && Ssl_GetState(c) == SSL_STATE_ESTABLISHED && states > 0 && !asked) {
      asked = true;
      ASSERT_EQ(write(in[1], "after\n", 6), 6);
    }
    if (r < 0 && r != -2) break;
    if (r == -2) wait();
  }
  EXPECT_GT(states, 0) << "a new handshake ran";
  EXPECT_NE(got.find("after"), std::string::npos) << "data goes on after the new handshake: " << r;
  EXPECT_EQ(static_cast<uint32_t>(c->readState.suite), firstSuite);
  // close_notify goes out once.
  EXPECT_EQ(Ssl_WriteAppData(c, nullptr, 0), 0);
  EXPECT_EQ(Ssl_WriteAppData(c, nullptr, 0), -1);
  Ssl_DestroyConnection(c);
  Port_SockClose(socket);
  close(in[1]);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace
