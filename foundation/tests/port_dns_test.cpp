#include "foundation/port/port_dns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/os_thread.h"

namespace {

class PortDns : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t handle = 0;
    ASSERT_EQ(0, Port_DnsStart(&handle));
    EXPECT_EQ(PORT_DNS_HANDLE, handle);
  }
  void TearDown() override { Port_DnsShutdown(PORT_DNS_HANDLE); }

  static int32_t Submit(const std::string& name) {
    return Port_DnsSubmit(PORT_DNS_HANDLE, name.data(), static_cast<int32_t>(name.size()));
  }

  // Polls until the request is done (bounded); the result, or -2 when it never finished.
  static int32_t AwaitResult() {
    for (int i = 0; i < 2000; i++) {
      int32_t r = Port_DnsGetResult();
      if (r != -2) return r;
      Os_Sleep(5);
    }
    return -2;
  }

  // Submits until the slot accepts (bounded); the request number or the last refusal.
  static int32_t SubmitWhenIdle(const std::string& name) {
    int32_t n = -2;
    for (int i = 0; i < 2000 && (n = Submit(name)) == -2; i++) Os_Sleep(5);
    return n;
  }
};

TEST_F(PortDns, LocalhostResolvesAndTheSlotCycles) {
  uint32_t again = 0;
  EXPECT_EQ(0, Port_DnsStart(&again));  // a second start only hands out the handle
  EXPECT_EQ(PORT_DNS_HANDLE, again);
  EXPECT_EQ(-2, Port_DnsGetResult());
  int32_t first = Submit("localhost");
  static bool firstOfProcess = true;  // the numbers go on across repeated runs
  if (firstOfProcess) {
    EXPECT_EQ(0x4568, first);
  }
  firstOfProcess = false;
  ASSERT_GE(first, 0);
  ASSERT_EQ(0, AwaitResult());
  EXPECT_EQ(-2, Submit("localhost"));  // done but not released: busy
  NetAddress entries[2];
  memset(entries, 0xAB, sizeof entries);
  int32_t lifetime = 0;
  EXPECT_EQ(1, Port_DnsGetAddress(PORT_DNS_HANDLE, first, entries, 0, &lifetime));
  EXPECT_EQ(10, lifetime);
  EXPECT_EQ(0xABABABAB, static_cast<uint32_t>(entries[0].length));  // count 0: only the lifetime
  lifetime = 0;
  EXPECT_EQ(1, Port_DnsGetAddress(PORT_DNS_HANDLE, first, entries, 2, &lifetime));
  EXPECT_EQ(4, entries[0].length);
  const uint8_t loopback[4] = {127, 0, 0, 1};
  EXPECT_EQ(0, memcmp(loopback, entries[0].bytes, 4));
  EXPECT_EQ(0xABABABAB, static_cast<uint32_t>(entries[1].length));
  Port_DnsCancel();
  EXPECT_EQ(-2, Port_DnsGetResult());
  EXPECT_EQ((first + 1) & 0xFFFF, Submit("localhost"));
  EXPECT_EQ(0, AwaitResult());
  Port_DnsCancel();
}

TEST_F(PortDns, UnknownNameFailsAndWritesNothing) {
  int32_t n = Submit("no-such-host.invalid");
  ASSERT_GE(n, 0);
  int32_t r = AwaitResult();
  EXPECT_TRUE(r == -1 || r == -4) << r;  // -4 only where no name server can be reached
  NetAddress entry{};
  int32_t lifetime = 0;
  EXPECT_EQ(1, Port_DnsGetAddress(PORT_DNS_HANDLE, n, &entry, 1, &lifetime));
  EXPECT_EQ(0, entry.length);
  EXPECT_EQ(0, lifetime);
  Port_DnsCancel();
}

TEST_F(PortDns, NameLengthLimits) {
  EXPECT_EQ(-1, Submit(std::string(256, 'a')));  // refused without touching the slot
  EXPECT_EQ(-1, Port_DnsSubmit(PORT_DNS_HANDLE, "a", -1));
  int32_t n = Submit(std::string(255, 'a'));
  EXPECT_GE(n, 0);
  EXPECT_EQ(-2, Submit("localhost"));  // posted, resolving or done: busy
  EXPECT_NE(-2, AwaitResult());
  EXPECT_NE(0, Port_DnsGetResult());
  Port_DnsCancel();
}

// A request cancelled while posted or resolving is dropped unread; the worker returns the slot to
// idle, and nothing is reported as done.
TEST_F(PortDns, CancelWhilePostedLeavesTheSlotIdle) {
  for (int round = 0; round < 50; round++) {
    ASSERT_GE(SubmitWhenIdle("localhost"), 0) << round;
    Port_DnsCancel();
    int32_t seen = Port_DnsGetResult();
    EXPECT_EQ(-2, seen);
  }
  ASSERT_GE(SubmitWhenIdle("localhost"), 0);
  EXPECT_EQ(0, AwaitResult());
  Port_DnsCancel();
}

// Requests that follow each other at once are all served: a wake-up that arrives while the worker
// finishes its previous pass is not lost.
TEST_F(PortDns, BackToBackRequestsLoseNoWakeUp) {
  int32_t previous = -1;
  for (int round = 0; round < 200; round++) {
    int32_t n = Submit("localhost");
    ASSERT_GE(n, 0) << round;
    if (previous >= 0) {
      EXPECT_EQ((previous + 1) & 0xFFFF, n);
    }
    previous = n;
    ASSERT_EQ(0, AwaitResult()) << round;
    Port_DnsCancel();
  }
}

TEST_F(PortDns, ShutdownDuringALookupWaitsForTheWorker) {
  ASSERT_GE(Submit("localhost"), 0);
  Port_DnsShutdown(PORT_DNS_HANDLE);
  EXPECT_EQ(-1, Submit("localhost"));  // no resolver runs
  uint32_t handle;
  ASSERT_EQ(0, Port_DnsStart(&handle));
  ASSERT_GE(Submit("localhost"), 0);
  EXPECT_EQ(0, AwaitResult());
  Port_DnsCancel();
}

}  // namespace
