// The connection table against a scripted Python peer on 127.0.0.1: a kept connection carries
// several requests, pipelined requests are written and read in order, a fifth host waits and then
// reuses an idle connection, TLS connections are matched by their host too, and idle kept
// connections go after their keep-alive time-out (a fake tick count).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/port/port_socket.h"
#include "net/http_client.h"
#include "net/tests/net_test_support.h"

namespace {

const NetAddress LOOPBACK = {4, {127, 0, 0, 1}};

class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_InitSocketTable();
    Port_NetStartup();
    ASSERT_EQ(Http_InitClient(&client_), 1);
    Conn_InitTable(&table_);
  }
  void TearDown() override {
    Conn_DestroyTable(&table_);
    Http_DestroyClient(&client_);
  }

  // Waits for the connect, then writes the whole request; -3 when it is not the request's turn.
  int32_t Send(int32_t slot, const std::string& request) {
    int32_t r;
    while ((r = Conn_AwaitConnect(&table_, slot)) != 0) {
      if (r != -2 && r != -3) return r;
      AwaitPeer(&table_, true, 0x7fffffff);
    }
    EXPECT_EQ(Conn_SendTunnelRequest(&table_, slot, "", 0), 0);
    size_t sent = 0;
    while (sent < request.size()) {
      r = Conn_WriteSlot(&table_, slot, reinterpret_cast<const uint8_t*>(request.data()) + sent,
                         static_cast<int32_t>(request.size() - sent));
      if (r > 0) sent += static_cast<size_t>(r);
      else if (r != -2) return r;
      else AwaitPeer(&table_, true, 0x7fffffff);
    }
    Conn_RequestSent(&table_, slot);
    return 0;
  }
  // Reads the response of a slot whole; the body goes to *body. -3 when it is not the request's turn.
  int32_t Receive(int32_t slot, std::string* body, int32_t* status = nullptr) {
    HttpSlotRef ref = {&table_, slot};
    HttpTransaction txn;
    Http_InitTransaction(&txn, &client_);
    Atom url = Atom_InternCStr("http://127.0.0.1/");
    Http_SetTarget(&txn, url);
    Atom_Release(url);
    txn.io = &HTTP_SLOT_IO;
    txn.connection = &ref;
    txn.state = HTTP_STATE_FIRST_BYTE;
    uint8_t buffer[7];
    int32_t result;
    for (;;) {
      int32_t count = 0;
      const int32_t state = txn.state;
      int32_t r = Http_StepReceive(&txn, buffer, sizeof(buffer), &count);
      body->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
      if (r != -2) {
        result = r;
        break;
      }
      if (count == 0 && txn.state == state) AwaitPeer(&table_, false, 0x7fffffff);
    }
    if (status != nullptr) *status = txn.statusCode;
    Http_ResetTransaction(&txn);
    return result;
  }
  int32_t Fetch(int32_t port, const std::string& path, std::string* body, int32_t* connection = nullptr) {
    int32_t slot = Conn_TakeSlot(&table_);
    int32_t r = Conn_Schedule(&table_, slot, &LOOPBACK, port, 0, 0, 0, nullptr, port);
    if (r != 0 && r != -3) return r;
    if (connection != nullptr) *connection = Conn_IndexOf(&table_, slot);
    r = Send(slot, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    if (r == 0) r = Receive(slot, body);
    Conn_ReleaseSlot(&table_, slot);
    return r;
  }

  HttpClient client_;
  HttpConnTable table_;
};

const std::string OK_KEPT = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST_F(ConnTest, KeptConnectionCarriesSeveralRequests) {
  ScriptedServer server({{OK_KEPT, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo",
                          "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nthree"}});
  ASSERT_EQ(server.ports.size(), 1u);
  std::string a, b, c;
  int32_t ca = -1, cb = -1, cc = -1;
  EXPECT_EQ(Fetch(server.ports[0], "/1", &a, &ca), 0);
  EXPECT_EQ(Fetch(server.ports[0], "/2", &b, &cb), 0);
  EXPECT_EQ(Fetch(server.ports[0], "/3", &c, &cc), 0);
  EXPECT_EQ(a + b + c, "oktwothree");
  EXPECT_EQ(ca, cb);
  EXPECT_EQ(cb, cc);
  std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 3u);
  for (const std::string& line : log) EXPECT_EQ(line.substr(0, 8), "LOG 0 0 ") << line;  // one connection
  // The last answer said close: the connection is gone.
  EXPECT_EQ(table_.connections[cc].flags & CONN_OPEN, 0);
}

TEST_F(ConnTest, PipelinedRequestsInOrderAndAFifthHostWaits) {
  ScriptedServer server({{OK_KEPT, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA",
                          "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nB"},
                         {OK_KEPT, OK_KEPT, OK_KEPT}});
  ASSERT_EQ(server.ports.size(), 2u);
  const int32_t p0 = server.ports[0], p1 = server.ports[1];
  std::string body;
  int32_t kept = -1;
  ASSERT_EQ(Fetch(p0, "/first", &body, &kept), 0);
  // Three other connections in use: all four are open.
  int32_t busy[3];
  for (int32_t& slot : busy) {
    slot = Conn_TakeSlot(&table_);
    int32_t r = Conn_Schedule(&table_, slot, &LOOPBACK, p1, 0, 0, 0, nullptr, p1);
    ASSERT_TRUE(r == 0 || r == -3) << r;
    ASSERT_EQ(Send(slot, "GET /busy HTTP/1.1\r\n\r\n"), 0);
  }
  int32_t a = Conn_TakeSlot(&table_), b = Conn_TakeSlot(&table_);
  EXPECT_EQ(Conn_Schedule(&table_, a, &LOOPBACK, p0, 1, 0, 0, nullptr, p0), 0);
  EXPECT_EQ(Conn_Schedule(&table_, b, &LOOPBACK, p0, 1, 0, 0, nullptr, p0), -3);
  EXPECT_EQ(Conn_IndexOf(&table_, a), kept);
  EXPECT_EQ(Conn_IndexOf(&table_, b), kept);
  // B may write only after A has been written, and read only after A's answer, when its clock
  // starts. A pipelined request is not written while an earlier answer is already arriving.
  uint8_t x = 'x';
  EXPECT_EQ(Conn_WriteSlot(&table_, b, &x, 1), -3);
  ASSERT_EQ(Send(a, "GET /a HTTP/1.1\r\n\r\n"), 0);
  const std::string requestB = "GET /b HTTP/1.1\r\n\r\n";
  int32_t wrote = Conn_WriteSlot(&table_, b, reinterpret_cast<const uint8_t*>(requestB.data()),
                                 static_cast<int32_t>(requestB.size()));
  std::string ra, rb;
  if (wrote == static_cast<int32_t>(requestB.size())) {
    Conn_RequestSent(&table_, b);
    uint8_t* p = nullptr;
    EXPECT_EQ(Conn_ReadSlot(&table_, b, &p, 10, 0), -3);
    EXPECT_EQ(Receive(a, &ra), 0);
  } else {
    EXPECT_EQ(wrote, -3);
    EXPECT_EQ(Receive(a, &ra), 0);
    ASSERT_EQ(Send(b, requestB), 0);
  }
  int32_t kind = 0;
  Conn_GetClock(&table_, b, &kind);
  EXPECT_EQ(kind, CLOCK_RESPONSE);
  EXPECT_EQ(Receive(b, &rb), 0);
  EXPECT_EQ(ra + rb, "AB");
  // Every connection busy: a request to another server waits; once the kept one is idle it is
  // closed and reused for that server.
  for (int32_t slot : busy) {
    std::string ignored;
    EXPECT_EQ(Receive(slot, &ignored), 0);
  }
  int32_t fifth = Conn_TakeSlot(&table_);
  EXPECT_EQ(Conn_Schedule(&table_, fifth, &LOOPBACK, p1, 0, 0, 0, nullptr, p1), -2);
  Conn_ReleaseSlot(&table_, a);
  Conn_ReleaseSlot(&table_, b);
  int32_t r = Conn_Schedule(&table_, fifth, &LOOPBACK, p1, 0, 0, 0, nullptr, p1);
  EXPECT_TRUE(r == 0 || r == -3) << r;
  EXPECT_EQ(Conn_IndexOf(&table_, fifth), kept);
  Conn_ReleaseSlot(&table_, fifth);
  for (int32_t slot : busy) Conn_ReleaseSlot(&table_, slot);
  std::vector<std::string> log = server.Log();
  ASSERT_EQ(log.size(), 6u);
  int onFirst = 0;
  for (const std::string& line : log) onFirst += line.substr(0, 8) == "LOG 0 0 ";
  EXPECT_EQ(onFirst, 3);  // /first, /a and /b on one connection
}

TEST_F(ConnTest, TlsConnectionsMatchTheirHostAndKeptOnesTimeOut) {
  ScriptedServer server({std::vector<std::string>{}});  // one listener, no answers
  ASSERT_EQ(server.ports.size(), 1u);
  const int32_t port = server.ports[0];
  Atom hostA = Atom_InternCStr("localhost"), hostB = Atom_InternCStr("127.0.0.1");
  int32_t first = Conn_TakeSlot(&table_);
  int32_t r = Conn_Schedule(&table_, first, &LOOPBACK, port, 0, 1, 0, hostA, port);
  ASSERT_TRUE(r == 0 || r == -3);
  int32_t connection = Conn_IndexOf(&table_, first);
  Conn_SetPersistence(&table_, first, 1, -1, -1);
  table_.slots[first].sendPosition = table_.slots[first].readPosition = -1;  // the exchange is complete
  Conn_ReleaseSlot(&table_, first);
  // Same address and port, another host: a connection of its own; the same host: the kept one.
  int32_t other = Conn_TakeSlot(&table_);
  r = Conn_Schedule(&table_, other, &LOOPBACK, port, 0, 1, 0, hostB, port);
  ASSERT_TRUE(r == 0 || r == -3);
  EXPECT_NE(Conn_IndexOf(&table_, other), connection);
  Conn_ReleaseSlot(&table_, other);
  int32_t same = Conn_TakeSlot(&table_);
  EXPECT_EQ(Conn_Schedule(&table_, same, &LOOPBACK, port, 0, 1, 0, hostA, port), 0);
  EXPECT_EQ(Conn_IndexOf(&table_, same), connection);
  // A keep-alive time-out of 4,500 ms: still there at 4,500, gone on the poll after it.
  static uint32_t now = 1000;
  table_.ticks = [] { return now; };
  Conn_SetPersistence(&table_, same, 1, 4500, -1);
  table_.slots[same].sendPosition = table_.slots[same].readPosition = -1;
  Conn_ReleaseSlot(&table_, same);
  EXPECT_EQ(Conn_PollAll(&table_), 4500);
  now += 4500;
  EXPECT_EQ(Conn_PollAll(&table_), 0);
  EXPECT_NE(table_.connections[connection].flags & CONN_OPEN, 0);
  now += 1;
  Conn_PollAll(&table_);
  EXPECT_EQ(table_.connections[connection].flags & CONN_OPEN, 0);
  Atom_Release(hostA);
  Atom_Release(hostB);
}

}  // namespace
