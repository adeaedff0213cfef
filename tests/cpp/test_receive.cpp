// Statuses that arrive in chunks, as a USB-serial adapter or a pseudo-terminal
// hands them over: however they are cut, the replies and errors are those of
// an exact reading; each read takes all that has arrived, up to the receive
// buffer's room; what follows the last expected status is taken and dropped;
// and the receive buffer stops growing once it has room for the exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "dynamixel_protocol/handler.hpp"
#include "dynamixel_protocol/transport.hpp"
#include "dynamixel_protocol/v2.hpp"
#include "memory_link.hpp"
#include "recorded_pauses.hpp"
#include "stdout_capture.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::concat;
using kestrix_test::hex;
using kestrix_test::MemoryLink;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Duration drain_pause{0, 5'000'000};

// A sync read of present_position-like registers from ids 1, 2, 3: the
// request, the three statuses (the second one stuffed on 2.0) and what they
// carry.
struct SyncCase {
  const char* name;
  ProtocolVersion version;
  std::uint8_t length;
  const char* request;
  const char* statuses[3];
  const char* params[3];
  std::uint8_t errors[3];
};

const SyncCase sync_cases[] = {
    {"V2",
     ProtocolVersion::V2,
     4,
     "FF FF FD 00 FE 0A 00 82 84 00 04 00 01 02 03 2A 6C",
     {"FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38",
      "FF FF FD 00 02 09 00 55 00 FF FF FD FD 00 E4 3C",
      "FF FF FD 00 03 08 00 55 20 10 27 00 00 95 F9"},
     {"00 08 00 00", "FF FF FD 00", "10 27 00 00"},
     {0x00, 0x00, 0x20}},
    {"V1",
     ProtocolVersion::V1,
     2,
     "FF FF FE 07 82 84 02 01 02 03 EC",
     {"FF FF 01 04 00 00 08 F2", "FF FF 02 04 00 FF FF FB", "FF FF 03 04 20 10 27 A1"},
     {"00 08", "FF FF", "10 27"},
     {0x00, 0x00, 0x20}},
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

const Bytes ids = bytes("01 02 03");

Bytes all_statuses(const SyncCase& c) {
  Bytes all;
  for (const char* s : c.statuses) all = concat(all, bytes(s));
  return all;
}

// The ways of cutting `size` bytes into reads: a single cut at every point,
// one byte per read, and everything in one read.
std::vector<std::vector<std::size_t>> cuttings(std::size_t size) {
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t k = 1; k < size; ++k) out.push_back({k, size});
  out.push_back({1});
  out.push_back({size});
  return out;
}

// A device that answers the next write with `answer`, read in `chunks`.
MemoryLink chunked(const std::vector<std::size_t>& chunks, const Bytes& answer) {
  MemoryLink link;
  link.chunks = chunks;
  link.answer(answer);
  return link;
}

std::string text_of(const std::vector<std::size_t>& chunks) {
  std::string s;
  for (std::size_t n : chunks) s += std::to_string(n) + " ";
  return s;
}

class Chunked : public ::testing::TestWithParam<SyncCase> {
 protected:
  kestrix_test::RecordedPauses pauses;
  const SyncCase& c = GetParam();
  DynamixelProtocolHandler handler{std::nullopt, GetParam().version};
};

INSTANTIATE_TEST_SUITE_P(Versions, Chunked, ::testing::ValuesIn(sync_cases),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(Chunked, ASyncReadCutAnywhereGivesTheSameReplies) {
  const Bytes all = all_statuses(c);
  for (const auto& chunks : cuttings(all.size())) {
    SCOPED_TRACE(text_of(chunks));
    MemoryLink link = chunked(chunks, all);
    Buffers b;
    const Status s = handler.sync_read(link, b, ids, 132, c.length);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(hex(link.written()), c.request);
    ASSERT_EQ(b.replies.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(b.replies[i].id, ids[i]);
      EXPECT_EQ(b.replies[i].error, c.errors[i]);
      EXPECT_EQ(hex(b.params_of(b.replies[i])), c.params[i]);
    }
    EXPECT_EQ(link.pending(), 0u);
    // As many reads as the statuses came in pieces: one when they came
    // together, one per byte when the bytes came one by one.
    const std::size_t pieces = chunks.size() == 2 ? 2 : chunks[0] == 1 ? all.size() : 1;
    EXPECT_EQ(link.calls.read_some, pieces);
    EXPECT_EQ(link.calls.read_exact, 0u);
  }
}

TEST_P(Chunked, ASingleReadCutAnywhereGivesTheSameReply) {
  const Bytes second = bytes(c.statuses[1]);
  for (const auto& chunks : cuttings(second.size())) {
    SCOPED_TRACE(text_of(chunks));
    MemoryLink link = chunked(chunks, second);
    Buffers b;
    Reply reply;
    const Status s = handler.read(link, b, 2, 132, c.length, reply);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(hex(b.params_of(reply)), c.params[1]);
    EXPECT_EQ(link.pending(), 0u);
  }
}

// Whatever comes after the last expected status in the same read is taken
// with it and dropped by the next send's drain, which treats it as input it
// found waiting: it looks as often and pauses as often as it would have with
// those bytes still in the port, so that it also catches the rest of a burst
// still arriving, and the next exchange is not disturbed.
TEST_P(Chunked, TheNextDrainTreatsWhatWasReadPastAsWaitingInput) {
  const Bytes s1 = bytes(c.statuses[0]), s2 = bytes(c.statuses[1]), s3 = bytes(c.statuses[2]);
  Bytes bad_header = s2;
  bad_header[1] = 0x00;
  struct Case {
    const char* what;
    Bytes answer;
    long pauses;  // of the second exchange's drain
  };
  const Case cases[] = {
      {"all statuses", concat(concat(s1, s2), s3), 0},
      {"a tail after them", concat(concat(concat(s1, s2), s3), bytes("FF FF FD 00 01 FF")), 1},
      {"the rest after a bad header", concat(concat(s1, bad_header), s3), 1},
      {"silence after the first", s1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto run = [&](const std::vector<std::size_t>& chunks, std::string& drain) {
      kestrix_test::RecordedPauses pauses;
      MemoryLink link = chunked(chunks, k.answer);
      link.answer(s1);
      Buffers b;
      handler.sync_read(link, b, ids, 132, c.length);
      const std::size_t before = link.trace.size();
      Reply reply;
      const Status s = handler.read(link, b, 1, 132, c.length, reply);
      EXPECT_FALSE(s) << s.text();
      EXPECT_EQ(hex(b.params_of(reply)), s ? "" : c.params[0]);
      EXPECT_EQ(link.pending(), 0u);
      const std::string second = link.trace.substr(before);
      drain = std::to_string(std::count(second.begin(), second.end(), 'q')) + " looks, " +
              std::to_string(pauses.count(drain_pause)) + " pauses";
      return pauses.count(drain_pause);
    };
    std::string exact, in_one_read;
    run({}, exact);
    EXPECT_EQ(run({4096}, in_one_read), k.pauses);
    EXPECT_EQ(in_one_read, exact);
  }
}

// Every reply, broken or not, gives the error (or the replies) and the
// printed line that an exact reading gives, however it is cut.
TEST_P(Chunked, FaultsGiveTheSameResultsHoweverTheyAreCut) {
  const bool v2 = c.version == ProtocolVersion::V2;
  const Bytes s1 = bytes(c.statuses[0]), s2 = bytes(c.statuses[1]), s3 = bytes(c.statuses[2]);
  Bytes bad_check = s2;
  bad_check.back() ^= 0x01;
  Bytes bad_header = s2;
  bad_header[1] = 0x00;
  const Bytes answers[] = {
      concat(concat(s1, s2), s3), concat(concat(s1, s3), s2),  // another id
      concat(concat(s1, bad_check), s3),                       // checksum or CRC
      concat(concat(s1, bad_header), s3),                      // header
      concat(s1, Bytes(s2.begin(), s2.end() - 1)),             // cut short
      // a length field too small for a status
      concat(s1, v2 ? bytes("FF FF FD 00 02 02 00 55 00 00") : bytes("FF FF 02 01 00 00")),
      s1,  // silence after the first
  };
  const MemoryLink::WhenDry dries[] = {MemoryLink::WhenDry::TimeOut,
                                       MemoryLink::WhenDry::EndOfData};
  for (const Bytes& answer : answers) {
    for (MemoryLink::WhenDry dry : dries) {
      SCOPED_TRACE(hex(answer));
      auto run = [&](const std::vector<std::size_t>& chunks, std::string& printed) {
        MemoryLink link = chunked(chunks, answer);
        link.when_dry = dry;
        Buffers b;
        kestrix_test::StdoutCapture capture;
        const Status s = handler.sync_read(link, b, ids, 132, c.length);
        printed = capture.finish();
        std::string outcome = s.text();
        for (const Reply& r : b.replies) outcome += " " + hex(b.params_of(r));
        return outcome;
      };
      std::string exact_printed;
      const std::string exact = run({}, exact_printed);
      for (const auto& chunks : cuttings(answer.size())) {
        SCOPED_TRACE(text_of(chunks));
        std::string printed;
        EXPECT_EQ(run(chunks, printed), exact);
        EXPECT_EQ(printed, exact_printed);
      }
    }
  }
}

// The receive buffer belongs to the controller's buffers: once it has room
// for an exchange, later exchanges allocate nothing.
TEST_P(Chunked, TheBuffersStopGrowing) {
  Buffers b;
  const std::uint8_t* received = nullptr;
  const std::uint8_t* rx = nullptr;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    MemoryLink link = chunked({5, 4096}, all_statuses(c));
    ASSERT_FALSE(handler.sync_read(link, b, ids, 132, c.length));
    ASSERT_EQ(b.replies.size(), 3u);
    Reply reply;
    link.answer(bytes(c.statuses[0]));
    ASSERT_FALSE(handler.read(link, b, 1, 132, c.length, reply));
    if (round == 0) {
      received = b.received.bytes.get();
      rx = b.rx.data();
    }
    EXPECT_EQ(b.received.bytes.get(), received);
    EXPECT_EQ(b.received.capacity, 4096u);
    EXPECT_EQ(b.rx.data(), rx);
  }
}

// A read takes what has arrived up to the buffer's room, never more, and
// never less than is needed.
TEST(Receive, AReadTakesWhatHasArrivedUpToTheRoom) {
  MemoryLink link;
  link.chunks = {100000};
  link.feed(Bytes(5000, 0x5A));
  ReceiveBuffer in;
  ASSERT_FALSE(receive(link, in, 10));
  EXPECT_EQ(in.capacity, 4096u);
  EXPECT_EQ(in.waiting().size(), 4096u);
  EXPECT_EQ(link.pending(), 5000u - 4096u);
  EXPECT_EQ(link.calls.read_some, 1u);

  // Enough waits already: nothing is read.
  in.take(4000);
  ASSERT_FALSE(receive(link, in, 96));
  EXPECT_EQ(link.calls.read_some, 1u);

  // What waits moves to the front to make room.
  ASSERT_FALSE(receive(link, in, 100));
  EXPECT_EQ(in.begin, 0u);
  EXPECT_EQ(in.waiting().size(), 96u + 5000 - 4096);
  EXPECT_EQ(in.capacity, 4096u);
  EXPECT_EQ(link.pending(), 0u);
  EXPECT_EQ(Bytes(in.waiting().begin(), in.waiting().end()), Bytes(in.waiting().size(), 0x5A));
}

TEST(Receive, AFailedReadKeepsWhatItTook) {
  const MemoryLink::WhenDry dries[] = {MemoryLink::WhenDry::TimeOut,
                                       MemoryLink::WhenDry::EndOfData};
  const int codes[] = {ETIMEDOUT, IoError::UnexpectedEof};
  for (int i = 0; i < 2; ++i) {
    MemoryLink link(bytes("FF FF FD"), dries[i]);
    link.chunks = {2};
    ReceiveBuffer in;
    EXPECT_EQ(receive(link, in, 7).code, codes[i]);
    EXPECT_EQ(hex(in.waiting()), "FF FF FD");
    EXPECT_EQ(link.calls.read_some, 2u);
  }
}

TEST(Receive, AStatusLongerThanTheRoomIsReadWhole) {
  kestrix_test::RecordedPauses pauses;
  DynamixelProtocolHandler handler(std::nullopt, ProtocolVersion::V2);
  Bytes params(6000);
  for (std::size_t i = 0; i < params.size(); ++i) params[i] = static_cast<std::uint8_t>(i * 7);
  // FF FF FD 00 05 len 55 00 params crc, no FF FF FD run in the parameters.
  Bytes frame = bytes("FF FF FD 00 05");
  const std::size_t len = params.size() + 4;
  frame.push_back(static_cast<std::uint8_t>(len & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(len >> 8));
  frame = concat(concat(frame, bytes("55 00")), params);
  const std::uint16_t crc = v2::crc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  MemoryLink link = chunked({1000}, frame);
  Buffers b;
  Reply reply;
  const Status s = handler.read(link, b, 5, 0, 100, reply);
  ASSERT_FALSE(s) << s.text();
  const auto got = b.params_of(reply);
  EXPECT_EQ(Bytes(got.begin(), got.end()), params);
  EXPECT_EQ(link.calls.read_some, (frame.size() + 999) / 1000);
  EXPECT_GE(b.received.capacity, frame.size());
}

}  // namespace
