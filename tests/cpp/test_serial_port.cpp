// The serial port's reads on a real pseudo-terminal: read_some takes all that
// has arrived, up to its room, and never less than it needs; read_exact takes
// exactly what it is asked for; a wait that sees nothing arrive ends after
// one time-out, keeping what was taken before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "serial/serial_port.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;

namespace {

class SerialPortReads : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    IoError error;
    port = SerialPort::open(ptsname(master), 1'000'000, Duration{0, 50'000'000}, error);
    ASSERT_TRUE(port) << error.text();
  }

  void TearDown() override {
    port.reset();
    if (master >= 0) close(master);
  }

  // The device sends `text`; returns once all of it waits at the port, so
  // that the next read finds it there.
  void device_sends(const char* text) {
    const auto data = bytes(text);
    std::uint32_t before = 0;
    ASSERT_FALSE(port->bytes_waiting(before));
    ASSERT_EQ(write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint32_t waiting = 0;
    while (!port->bytes_waiting(waiting) && waiting < before + data.size()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pty never delivered";
      sched_yield();
    }
  }

  std::uint32_t waiting() {
    std::uint32_t n = 0;
    EXPECT_FALSE(port->bytes_waiting(n));
    return n;
  }

  int master = -1;
  std::unique_ptr<SerialPort> port;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64, 0);
};

constexpr const char* two_statuses =
    "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38 FF FF FD 00 02 04 00 55 00 A1 0C";

TEST_F(SerialPortReads, ReadSomeTakesAllThatHasArrived) {
  device_sends(two_statuses);
  std::size_t got = 0;
  ASSERT_FALSE(port->read_some(buffer.data(), 7, buffer.size(), got));
  EXPECT_EQ(got, 26u);
  EXPECT_EQ(hex({buffer.data(), got}), two_statuses);
  EXPECT_EQ(waiting(), 0u);
}

TEST_F(SerialPortReads, ReadSomeStopsAtItsRoom) {
  device_sends(two_statuses);
  std::size_t got = 0;
  ASSERT_FALSE(port->read_some(buffer.data(), 7, 10, got));
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(hex({buffer.data(), got}), "FF FF FD 00 01 08 00 55 00 00");
  EXPECT_EQ(waiting(), 16u);
  // Needing nothing, it returns at once and takes nothing.
  ASSERT_FALSE(port->read_some(buffer.data(), 0, 10, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(waiting(), 16u);
}

TEST_F(SerialPortReads, ReadExactTakesNoMore) {
  device_sends(two_statuses);
  ASSERT_FALSE(port->read_exact(buffer.data(), 7));
  EXPECT_EQ(hex({buffer.data(), 7}), "FF FF FD 00 01 08 00");
  EXPECT_EQ(waiting(), 19u);
}

TEST_F(SerialPortReads, SilenceEndsTheWaitAndKeepsWhatCameBefore) {
  std::size_t got = 99;
  EXPECT_EQ(port->read_some(buffer.data(), 1, buffer.size(), got).code, ETIMEDOUT);
  EXPECT_EQ(got, 0u);
  device_sends("FF FF FD");
  EXPECT_EQ(port->read_some(buffer.data(), 7, buffer.size(), got).code, ETIMEDOUT);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(hex({buffer.data(), got}), "FF FF FD");
}

TEST_F(SerialPortReads, AHangUpEndsTheRead) {
  device_sends("FF FF");
  close(master);
  master = -1;
  std::size_t got = 0;
  EXPECT_EQ(port->read_some(buffer.data(), 7, buffer.size(), got).code, EPIPE);
}

}  // namespace
