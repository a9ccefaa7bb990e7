// The location exports against a fake GPS daemon on 127.0.0.1 that speaks the daemon's JSON (VERSION,
// DEVICES, WATCH, TPV). The exports are called in this process's own copy of the library so that the
// tick offset can move its clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/tests/loopback_server.h"
#include "hostext/hostext.h"
#include "hostext/tests/fixture_tree.h"
#include "hostext/ext_location.h"
#include "platform/os_time.h"

namespace {

constexpr uint32_t kOlderThanMaxAge = EXT_LOCATION_MAX_AGE_MS + 1;

const char* const kVersion =
    "{\"class\":\"VERSION\",\"release\":\"3.22\",\"rev\":\"3.22\",\"proto_major\":3,\"proto_minor\":14}";
const char* const kWatch =
    "{\"class\":\"WATCH\",\"enable\":true,\"json\":true,\"nmea\":false,\"raw\":0,\"scaled\":false,"
    "\"timing\":false,\"split24\":false,\"pps\":false}";

std::string Devices(int count) {
  std::string list;
  for (int i = 0; i < count; i++) {
    if (i > 0) list += ",";
    list += "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB" + std::to_string(i) +
            "\",\"driver\":\"NMEA0183\",\"activated\":\"2024-05-06T07:00:00.000Z\",\"flags\":1,"
            "\"native\":0,\"bps\":4800,\"parity\":\"N\",\"stopbits\":1,\"cycle\":1.00}";
  }
  return "{\"class\":\"DEVICES\",\"devices\":[" + list + "]}";
}

std::string Tpv(int mode, const char* time, double lat, double lon, const char* altMsl) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "{\"class\":\"TPV\",\"device\":\"/dev/ttyUSB0\",\"mode\":%d,\"time\":\"%s\",\"ept\":0.005,"
                "\"lat\":%.9f,\"lon\":%.9f%s%s,\"epx\":10.0,\"epy\":10.0,\"track\":0.0,\"speed\":0.0}",
                mode, time, lat, lon, altMsl != nullptr ? ",\"altHAE\":1.0,\"altMSL\":" : "",
                altMsl != nullptr ? altMsl : "");
  return buffer;
}

// One client at a time; a new connection replaces the old one. The thread stops by itself after
// 30 seconds at most.
class FakeGpsd {
 public:
  explicit FakeGpsd(int devices) : devices_(devices) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listen_, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeGpsd() {
    stop_ = true;
    thread_.join();
    if (client_ >= 0) close(client_);
    close(listen_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  void SetDevices(int devices) { devices_ = devices; }
  void Send(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(line + "\r\n");
  }
  void Drop() { drop_ = true; }
  int Accepted() const { return accepted_; }
  size_t BytesAfterWatch() const { return bytesAfterWatch_; }
  // Waits until the client asked for the watch and everything queued has been written.
  bool Settled() {
    for (int i = 0; i < 300; i++) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (watched_ && queue_.empty() && !drop_) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // delivery on the loopback
    std::lock_guard<std::mutex> hold(lock_);
    return watched_ && queue_.empty();
  }

 private:
  void Write(const std::string& text) {
    // A client that has gone away is seen at its next read.
    if (client_ >= 0) (void)send(client_, text.data(), text.size(), MSG_NOSIGNAL);
  }
  void Run() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      if (drop_) {
        if (client_ >= 0) close(client_);
        client_ = -1;
        watched_ = false;
        drop_ = false;
      }
      pollfd fds[2] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}};
      poll(fds, client_ >= 0 ? 2 : 1, 10);
      if (fds[0].revents & POLLIN) {
        int fd = accept(listen_, nullptr, nullptr);
        if (fd >= 0) {
          if (client_ >= 0) close(client_);
          client_ = fd;
          watched_ = false;
          accepted_++;
          Write(std::string(kVersion) + "\r\n");
        }
      }
      if (client_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        char buffer[1024];
        ssize_t n = recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0) {
          close(client_);
          client_ = -1;
          watched_ = false;
        } else if (!watched_ && std::string(buffer, static_cast<size_t>(n)).find("?WATCH=") != std::string::npos) {
          Write(Devices(devices_) + "\r\n" + kWatch + "\r\n");
          std::lock_guard<std::mutex> hold(lock_);
          watched_ = true;
        } else {
          bytesAfterWatch_ += static_cast<size_t>(n);
        }
      }
      if (client_ >= 0 && watched_) {
        std::lock_guard<std::mutex> hold(lock_);
        while (!queue_.empty()) {
          Write(queue_.front());
          queue_.pop_front();
        }
      }
    }
  }

  int listen_ = -1, client_ = -1, port_ = 0;
  std::atomic<int> devices_;
  std::atomic<bool> stop_{false}, drop_{false}, watched_{false};
  std::atomic<int> accepted_{0};
  std::atomic<size_t> bytesAfterWatch_{0};
  std::mutex lock_;
  std::deque<std::string> queue_;
  std::thread thread_;
};

// Calls GetInfo until it gives a record (bounded); the last result.
int32_t GetInfoSoon(LocationInfo* info) {
  for (int i = 0; i < 100; i++) {
    if (Hostext_LocationObjectGetInfo(0, 0, info) == 1) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TimeStamp Utc(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s, int32_t ms) {
  TimeFields f = {y, mo - 1, d, 0, 0, h, mi, s, ms};
  TimeStamp out;
  Time_Compose(&f, &out);
  return out;
}

class HostextLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    Os_SetTickOffset(0);
    ASSERT_EQ(Hostext_LocationObjectInitialize(&countdown, 30000), 1);
  }
  void TearDown() override {
    Hostext_LocationObjectFinalize();
    Os_SetTickOffset(0);
  }
  int32_t countdown = 0;
  // A zone far from UTC, so that a fix time moved by the bias would show.
  ScopedEnv zone{"TZ", "<+05>-5"};
};

}  // namespace

TEST_F(HostextLocation, FixKeptAndAged) {
  FakeGpsd gpsd(1);
  ScopedEnv where("HOSTEXT_GPSD", gpsd.Address());
  EXPECT_EQ(Hostext_LocationObjectMeasurable(0, 0, 0), 1);
  EXPECT_EQ(countdown, 30000);
  ASSERT_TRUE(gpsd.Settled());
  LocationInfo info;
  // Connected, a device, no fix yet.
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);

  gpsd.Send(Tpv(3, "2024-05-06T07:08:09.250Z", 51.5, -0.125, "45.5"));
  ASSERT_EQ(GetInfoSoon(&info), 1);
  EXPECT_EQ(info.flags, LOCATION_ALTITUDE | LOCATION_LATITUDE | LOCATION_LONGITUDE);
  EXPECT_DOUBLE_EQ(info.latitude, 51.5);
  EXPECT_DOUBLE_EQ(info.longitude, -0.125);
  EXPECT_DOUBLE_EQ(info.altitude, 45.5);
  EXPECT_EQ(info.accuracy, 100);  // held, never flagged
  TimeStamp expected = Utc(2024, 5, 6, 7, 8, 9, 250);
  EXPECT_EQ(info.timeStamp.day, expected.day);
  EXPECT_EQ(info.timeStamp.milliseconds, expected.milliseconds);

  // (0, 0, 0) and a report without a fix are no fix: the last good one comes back.
  gpsd.Send(Tpv(3, "2024-05-06T07:08:10.000Z", 0, 0, "0"));
  gpsd.Send(Tpv(1, "2024-05-06T07:08:11.000Z", 10, 10, "10"));
  ASSERT_TRUE(gpsd.Settled());
  LocationInfo again;
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &again), 1);
  EXPECT_DOUBLE_EQ(again.latitude, 51.5);
  EXPECT_EQ(again.timeStamp.milliseconds, expected.milliseconds);

  // A 2D fix without a sea-level altitude: altitude 0, still a fix.
  gpsd.Send(Tpv(2, "2024-05-06T07:08:12.000Z", 48.25, 2.5, nullptr));
  ASSERT_TRUE(gpsd.Settled());
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 1);
  EXPECT_DOUBLE_EQ(info.latitude, 48.25);
  EXPECT_EQ(info.altitude, 0.0);
  EXPECT_FALSE(std::isnan(info.altitude));

  // Measurable on the open device re-arms the countdown without any exchange.
  countdown = 5;
  size_t before = gpsd.BytesAfterWatch();
  EXPECT_EQ(Hostext_LocationObjectMeasurable(0, 0, 0), 1);
  EXPECT_EQ(countdown, 30000);
  countdown = 7;
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 1);
  EXPECT_EQ(countdown, 30000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(gpsd.BytesAfterWatch(), before);
  EXPECT_EQ(gpsd.Accepted(), 1);

  // Finalize forgets the fix: the next call opens again and has none until a new one arrives.
  // Opening it arms the countdown too.
  EXPECT_EQ(Hostext_LocationObjectFinalize(), 1);
  countdown = 3;
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
  EXPECT_EQ(countdown, 30000);
  ASSERT_TRUE(gpsd.Settled());
  EXPECT_EQ(gpsd.Accepted(), 2);
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
  const LocationInfo zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}

TEST_F(HostextLocation, StaleReportIsNotTakenAsNew) {
  FakeGpsd gpsd(0);
  ScopedEnv where("HOSTEXT_GPSD", gpsd.Address());
  EXPECT_EQ(Hostext_LocationObjectMeasurable(0, 0, 0), 1);
  ASSERT_TRUE(gpsd.Settled());
  // A report arrives while the daemon lists no device: no answer, but the report is kept.
  gpsd.Send(Tpv(3, "2024-05-06T07:08:09.000Z", 1.5, 2.5, "3.5"));
  ASSERT_TRUE(gpsd.Settled());
  LocationInfo info;
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
  // The device appears only after more than three seconds: the report is too old.
  gpsd.Send(Devices(1));
  ASSERT_TRUE(gpsd.Settled());
  Os_SetTickOffset(kOlderThanMaxAge);
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
  // A fresh report is taken.
  gpsd.Send(Tpv(3, "2024-05-06T07:08:13.000Z", 1.5, 2.5, "3.5"));
  ASSERT_EQ(GetInfoSoon(&info), 1);
  EXPECT_DOUBLE_EQ(info.altitude, 3.5);
  // Within three seconds a kept report is still new.
  gpsd.Send(Devices(0));
  gpsd.Send(Tpv(3, "2024-05-06T07:08:14.000Z", 4.5, 5.5, "6.5"));
  ASSERT_TRUE(gpsd.Settled());
  Hostext_LocationObjectGetInfo(0, 0, &info);
  gpsd.Send(Devices(1));
  ASSERT_TRUE(gpsd.Settled());
  Os_SetTickOffset(kOlderThanMaxAge + 2500);
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 1);
  EXPECT_DOUBLE_EQ(info.latitude, 4.5);
}

TEST_F(HostextLocation, DaemonGoneOrMissing) {
  {
    FakeGpsd gpsd(1);
    ScopedEnv where("HOSTEXT_GPSD", gpsd.Address());
    EXPECT_EQ(Hostext_LocationObjectMeasurable(0, 0, 0), 1);
    gpsd.Send(Tpv(3, "2024-05-06T07:08:09.000Z", 1.5, 2.5, "3.5"));
    ASSERT_TRUE(gpsd.Settled());
    LocationInfo info;
    ASSERT_EQ(GetInfoSoon(&info), 1);
    // The daemon drops the connection: no answer even with a last good fix; the next call reopens.
    gpsd.Drop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Hostext_LocationObjectMeasurable(0, 0, 0), 1);  // no exchange, so still open
    EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
    EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
    ASSERT_TRUE(gpsd.Settled());
    EXPECT_EQ(gpsd.Accepted(), 2);
    EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);  // the old fix was cleared on opening
  }
  // No daemon listening at all.
  Hostext_LocationObjectFinalize();
  ScopedEnv where("HOSTEXT_GPSD", "127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()));
  countdown = 9;
  EXPECT_EQ(Hostext_LocationObjectMeasurable(0, 0, 0), 0);
  EXPECT_EQ(countdown, 9);
  LocationInfo info;
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(Hostext_LocationObjectGetInfo(0, 0, &info), 0);
  const LocationInfo zero{};
  EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
}
