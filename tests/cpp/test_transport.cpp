// Sending an instruction packet: stale input is drained first, input that
// keeps arriving refuses the send, and link failures come back as errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "byte_text.hpp"
#include "dynamixel_protocol/transport.hpp"
#include "memory_link.hpp"
#include "recorded_pauses.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;
using kestrix_test::MemoryLink;
using kestrix_test::RecordedPauses;

namespace {

constexpr Duration drain_pause{0, 5'000'000};

constexpr const char* ping_frame = "FF FF FD 00 01 03 00 01 19 4E";

Buffers ping_buffers() {
  Buffers b;
  b.tx = bytes(ping_frame);
  return b;
}

long count(const std::string& trace, char c) { return std::count(trace.begin(), trace.end(), c); }

TEST(Transport, QuietLineAsksOnceThenWrites) {
  RecordedPauses pauses;
  MemoryLink link;
  Buffers b = ping_buffers();
  const Status s = send_instruction_packet(link, b);
  ASSERT_FALSE(s) << s.text();
  EXPECT_EQ(link.trace, "qw");
  ASSERT_EQ(link.writes.size(), 1u);
  EXPECT_EQ(hex(link.writes[0]), ping_frame);
  EXPECT_TRUE(pauses.all().empty());
}

TEST(Transport, StaleInputIsDiscardedBeforeTheWrite) {
  struct Case {
    const char* what;
    const char* stale;     // waiting before the send
    unsigned flood_calls;  // queries on which one more byte arrives
  };
  const Case cases[] = {
      {"stale bytes", "FF FF 01 02 00 FC", 0},
      {"one stale byte", "00", 0},
      {"a byte arriving on the first query", "", 1},
      {"stale bytes and one arriving", "12 34", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedPauses pauses;
    MemoryLink link(bytes(c.stale));
    link.flood_calls = c.flood_calls;
    const std::size_t arriving = bytes(c.stale).size() + c.flood_calls;
    // The device's reply comes after the write and must not be discarded.
    link.answer(bytes("FF FF FD 00 01 04 00 55 00 A1 0C"));
    Buffers b = ping_buffers();
    const Status s = send_instruction_packet(link, b);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(link.bytes_read, arriving);
    EXPECT_EQ(link.calls.read_exact, 1u);
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(hex(link.writes[0]), ping_frame);
    // The write follows a query that found the line quiet.
    EXPECT_EQ(link.trace.substr(link.trace.size() - 2), "qw");
    EXPECT_LT(link.trace.find('r'), link.trace.find('w'));
    EXPECT_EQ(hex(std::vector<std::uint8_t>(link.incoming.begin(), link.incoming.end())),
              "FF FF FD 00 01 04 00 55 00 A1 0C");
    // One pause after the discarding read.
    EXPECT_EQ(pauses.all().size(), 1u);
    EXPECT_EQ(pauses.count(drain_pause), 1);
  }
}

TEST(Transport, InputThatKeepsArrivingRefusesTheSend) {
  RecordedPauses pauses;
  MemoryLink link;
  link.flood_calls = 1000;
  link.flood_bytes = 3;
  Buffers b = ping_buffers();
  const Status s = send_instruction_packet(link, b);
  EXPECT_EQ(s.text(), "Timeout error");
  EXPECT_FALSE(s.is_invalid_request());
  // Three discarding reads, then one more query that still finds input.
  EXPECT_EQ(link.calls.read_exact, 3u);
  EXPECT_EQ(count(link.trace, 'r'), 3);
  EXPECT_EQ(link.trace.back(), 'q');
  EXPECT_GT(link.trace.size(), link.trace.rfind('r') + 1);
  EXPECT_EQ(link.calls.write_all, 0u);
  EXPECT_TRUE(link.writes.empty());
  // Everything that had arrived before the last query was read.
  EXPECT_EQ(link.pending(), 3u);
  // A pause after each discarding read.
  EXPECT_EQ(pauses.all().size(), 3u);
  EXPECT_EQ(pauses.count(drain_pause), 3);
}

TEST(Transport, FailedQueryIsReturnedWithNothingWritten) {
  RecordedPauses pauses;
  // A flooded send makes the most queries; fail each of them in turn.
  MemoryLink probe;
  probe.flood_calls = 1000;
  Buffers pb = ping_buffers();
  ASSERT_TRUE(send_instruction_packet(probe, pb));
  const unsigned queries = probe.calls.bytes_waiting;
  ASSERT_GE(queries, 4u);

  const IoError errors[] = {IoError{EIO}, IoError{ENOTTY}, IoError{IoError::UnexpectedEof}};
  for (const IoError& error : errors) {
    for (unsigned at = 0; at < queries; ++at) {
      SCOPED_TRACE(error.text());
      SCOPED_TRACE(at);
      MemoryLink link;
      link.flood_calls = 1000;
      link.waiting_error = error;
      link.waiting_fails_at = at;
      Buffers b = ping_buffers();
      const Status s = send_instruction_packet(link, b);
      ASSERT_TRUE(s);
      EXPECT_EQ(s.kind(), BusError::Kind::Io);
      EXPECT_EQ(s.text(), error.text());
      EXPECT_EQ(link.calls.bytes_waiting, at + 1);
      EXPECT_EQ(link.calls.write_all, 0u);
    }
  }
}

TEST(Transport, ErrorTextsOfTheLink) {
  EXPECT_EQ(BusError::io(IoError{EIO}).text(), "I/O error");
  EXPECT_EQ(BusError::io(IoError{ENOTTY}).text(), "Not a typewriter");
  EXPECT_EQ(BusError::io(IoError{ETIMEDOUT}).text(), "Operation timed out");
  EXPECT_EQ(BusError::io(IoError{IoError::UnexpectedEof}).text(), "failed to fill whole buffer");
}

TEST(Transport, FailedWriteIsATimeout) {
  RecordedPauses pauses;
  struct Case {
    const char* stale;
  };
  const Case cases[] = {{""}, {"01 02 03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stale);
    MemoryLink link(bytes(c.stale));
    link.write_error = IoError{EIO};
    Buffers b = ping_buffers();
    const Status s = send_instruction_packet(link, b);
    EXPECT_EQ(s.text(), "Timeout error");
    EXPECT_EQ(link.calls.write_all, 1u);
    EXPECT_TRUE(link.writes.empty());
  }
}

}  // namespace
