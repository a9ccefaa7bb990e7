// https through the client against openssl s_server on 127.0.0.1 (TLS 1.0, AES128-SHA), with a
// certificate made by the openssl command line and accepted through the warning callback; and a
// peer that closes the connection after the TLS 1.0 hello.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/port/port_socket.h"
#include "foundation/port/port_ticks.h"
#include "net/http_client.h"
#include "net/tests/net_test_support.h"
#include "security/tests/peer_process.h"
#include "security/cert_list.h"
#include "security/ssl_context.h"
#include "security/ssl_handshake.h"

namespace {

int32_t AcceptAll(SslConnection* connection, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(connection, problems, 1);
  return 1;
}

struct ClosedSeen {
  int calls = 0;
  SslConnection* connection = nullptr;
};

void OnTlsClosed(SslConnection* connection, void* context) {
  ClosedSeen* seen = static_cast<ClosedSeen*>(context);
  ++seen->calls;
  seen->connection = connection;
}

std::string ListDer(MemHandle list, int32_t index) {
  CertListEntry entry;
  if (list == nullptr || Cert_ReadListRecord(list, index, &entry) != 0 || !(entry.flags & 0x100)) return "";
  return std::string(static_cast<const char*>(entry.derBlock->block), static_cast<size_t>(entry.derLength));
}

SslConnection* SessionOf(HttpClient* client, const HttpTransaction* txn) {
  if (txn->slot < 0) return nullptr;
  HttpConnection* c = client->connections.slots[txn->slot].connection;
  return c != nullptr && c->socketSlot >= 0 ? client->connections.sockets.slots[c->socketSlot].tls : nullptr;
}

// Also: the server's certificate list and session facts while the response is read, the TLS user
// lookup, and the closed hook, told when the session under a live transaction goes.
TEST(HttpTls, FetchOverTlsOne) {
  TempDir dir;
  int status = 0;
  RunCommand("cd " + dir.path() +
                 " && openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout key.pem -out cert.pem -days 2"
                 " -subj /CN=localhost 2>/dev/null && openssl x509 -in cert.pem -outform DER -out cert.der"
                 " && printf 'secret body over tls\\n' > index.txt",
             &status);
  ASSERT_EQ(status, 0);
  // Left to choose its port, the server names it once it listens: "ACCEPT 127.0.0.1:port".
  PeerProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/timeout", "60", "/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-tls1",
                            "-cipher", "AES128-SHA:@SECLEVEL=0", "-WWW", "-cert", "cert.pem", "-key", "key.pem"},
                           dir.path(), dir.File("server.log")));
  std::string accepted;
  ASSERT_TRUE(server.WaitForLine("ACCEPT", &accepted)) << server.Output();
  const int port = atoi(accepted.c_str() + accepted.rfind(':') + 1);
  ASSERT_GT(port, 0) << accepted;
  Port_InitSocketTable();
  Port_NetStartup();
  SslContext context;
  ASSERT_TRUE(Ssl_InitContext(&context, Port_GetTicks()));
  context.callbacks.certWarning = AcceptAll;
  HttpClient client;
  ASSERT_EQ(Http_InitClient(&client), 1);
  client.connections.sockets.ssl = &context;
  ClosedSeen closed;
  EXPECT_EQ(Http_SetTlsClosedHook(&client, OnTlsClosed, &closed), 1);
  Bytes serverDer = ReadFileBytes(dir.File("cert.der"));
  std::string peerDer;
  int32_t peerCount = -1;
  HttpTlsInfo info{};
  std::string body;
  int32_t result = -999;
  {
    HttpTransaction* txn = Http_NewTransaction(&client);
    Atom url = Atom_InternCStr(("https://localhost:" + std::to_string(port) + "/index.txt").c_str());
    result = Http_BuildRequestHeaders(txn, HTTP_METHOD_GET, url, nullptr, 0, 2, 0, 1, 4);
    Atom_Release(url);
    int32_t delay = 0;
    while (result == 0) {
      const int32_t state = Http_GetState(txn);
      int32_t r = Http_Send(txn, &delay);
      if (r == 0) break;
      if (r != -2 && r != -3) result = r;
      else if (Http_GetState(txn) == state) AwaitPeer(&client.connections, true, delay);
    }
    uint8_t buffer[64];
    while (result == 0) {
      int32_t count = 0;
      const int32_t state = Http_GetState(txn);
      int32_t r = Http_Receive(txn, buffer, sizeof(buffer), &count, &delay);
      body.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
      if (peerCount < 0 && Http_HeadersComplete(txn)) {
        MemHandle list = Http_GetPeerCertificates(txn);
        peerCount = list != nullptr ? Cert_GetListCount(list) : 0;
        peerDer = ListDer(list, 0);
        if (list != nullptr) Cert_DestroyList(list);
        Conn_ResetTlsInfo(&info, 0);
        Conn_GetTlsInfo(&client.connections, txn->slot, &info);
        EXPECT_EQ(Http_FindTlsUser(&client, SessionOf(&client, txn)), txn);
      }
      if (r == 0) break;
      if (r != -2 && r != -3) result = r;
      else if (count == 0 && Http_GetState(txn) == state) AwaitPeer(&client.connections, Http_GetState(txn) < HTTP_STATE_FIRST_BYTE, delay);
    }
    if (result == 0) {
      EXPECT_EQ(Http_GetStatusCode(txn), 200);
      // The connection goes while the transaction still sits on it.
      SslConnection* session = SessionOf(&client, txn);
      Conn_ResetTable(&client.connections);
      if (session != nullptr) {
        EXPECT_EQ(closed.calls, 1);
        EXPECT_EQ(closed.connection, session);
      }
    }
    Http_CloseTransaction(txn);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(body, "secret body over tls\n");
  EXPECT_EQ(peerCount, 1);
  EXPECT_EQ(peerDer, std::string(serverDer.begin(), serverDer.end()));
  EXPECT_EQ(info.wanted, CONN_TLS_VERSION | CONN_TLS_CIPHER | CONN_TLS_CERTIFICATES);
  EXPECT_EQ(info.versionMajor, 3);
  EXPECT_EQ(info.versionMinor, 1);
  EXPECT_EQ(info.cipher, 0x002F);  // the suite's code: AES128-SHA, the one the server allows
  EXPECT_NE(info.certList, nullptr);
  EXPECT_NE(info.certFlags & 0x100, 0);  // an owned copy
  Conn_ResetTlsInfo(&info, 0);
  EXPECT_EQ(info.certList, nullptr);
  Http_DestroyClient(&client);
  Ssl_DestroyContext(&context);
  server.Stop();  // the time-out wrapper passes SIGTERM on to the server
}

}  // namespace

namespace {

// A server that closes the connection after the TLS 1.0 hello: the request is tried once more
// without TLS 1.0 when older versions are allowed, else it fails at once.
TEST(HttpTls, ClosedTlsOneHelloRetriedWithoutIt) {
  Port_InitSocketTable();
  Port_NetStartup();
  SslContext context;
  ASSERT_TRUE(Ssl_InitContext(&context, Port_GetTicks()));
  struct Case {
    uint32_t options;
    size_t connections;
  } cases[] = {{4 | 2, 2}, {4, 1}};
  for (const Case& c : cases) {
    ScriptedServer server({{"DROP", "DROP"}});
    ASSERT_EQ(server.ports.size(), 1u);
    HttpClient client;
    ASSERT_EQ(Http_InitClient(&client), 1);
    client.connections.sockets.ssl = &context;
    FetchRequest request;
    request.tlsOptions = c.options;
    FetchResult r = FetchUrl(&client, "https://127.0.0.1:" + std::to_string(server.ports[0]) + "/", request);
    EXPECT_NE(r.result, 0) << c.options;
    if (c.options == 4) {
      EXPECT_EQ(r.result, HTTP_ERR_TLS);
    }
    Http_DestroyClient(&client);
    std::vector<std::string> log = server.Log();
    EXPECT_EQ(log.size(), c.connections) << c.options;
  }
  Ssl_DestroyContext(&context);
}

}  // namespace
