// The bus operations of DynamixelProtocolHandler on both protocol versions,
// driven through an in-memory link: what goes on the wire, how many status
// packets are read, and the errors that come back.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "dynamixel_protocol/handler.hpp"
#include "dynamixel_protocol/v1.hpp"
#include "dynamixel_protocol/v2.hpp"
#include "memory_link.hpp"
#include "recorded_pauses.hpp"
#include "stdout_capture.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::concat;
using kestrix_test::hex;
using kestrix_test::MemoryLink;
using kestrix_test::RecordedPauses;
using kestrix_test::StdoutCapture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A status packet from `id` (parameters without FF FF FD runs).
Bytes status(ProtocolVersion v, std::uint8_t id, std::uint8_t error, const Bytes& params) {
  // Builds the frame byte by byte. On 1.0 it is FF FF, id, a length of the parameters plus two,
  // the error byte, the parameters and a checksum. On 2.0 it is FF FF FD 00, id, a little-endian
  // length, instruction 55, the error byte, the parameters and a CRC. No byte stuffing is applied,
  // hence the rule on parameters above.
  Bytes f;
  // Eleven is the 2.0 framing around the parameters (four header bytes, id, two length bytes,
  // instruction, error and two CRC bytes), the larger of the two layouts.
  f.reserve(params.size() + 11);
  // Takes a size_t and keeps only its low byte, so lengths and the shifted halves of the length
  // and CRC can be passed without casts.
  auto put = [&f](std::size_t b) { f.push_back(static_cast<std::uint8_t>(b)); };
  if (v == ProtocolVersion::V1) {
    for (std::size_t b : {0xFFu, 0xFFu}) put(b);
    put(id);
    put(params.size() + 2);
    put(error);
    for (std::uint8_t b : params) put(b);
    // The checksum skips the two FF bytes and covers the id through the last parameter. For id 1,
    // error 0 and no parameters it covers 01 02 00 and gives FC, which matches the frame the 1.0
    // factory-reset test answers with.
    put(v1::checksum({f.data() + 2, f.size() - 2}));
  } else {
    // The length counts what follows it: instruction, error, parameters and the two CRC bytes, so
    // an empty status has length 4.
    const std::size_t len = params.size() + 4;
    for (std::size_t b : {0xFFu, 0xFFu, 0xFDu, 0x00u}) put(b);
    put(id);
    put(len & 0xFF);
    put(len >> 8);
    // Instruction byte of a status in the 2.0 layout.
    put(0x55);
    put(error);
    for (std::uint8_t b : params) put(b);
    // The CRC is computed over every byte placed so far, header included, and is appended low byte
    // first.
    const std::uint16_t crc = v2::crc16(f);
    put(crc & 0xFF);
    put(crc >> 8);
  }
  return f;
}

// An instruction packet as the framing code encodes it.
std::string frame(ProtocolVersion v, std::uint8_t id, Instruction inst, const Bytes& params) {
  // Encodes with the library's own 1.0 or 2.0 encoder, so expectations built here follow the
  // framing code rather than a hand-written literal. An encode failure is recorded against the
  // calling test, and the hex of whatever was written is still returned.
  Bytes out;
  const Status s = v == ProtocolVersion::V1 ? v1::encode(out, id, inst, params)
                                            : v2::encode(out, id, inst, params);
  EXPECT_FALSE(s) << s.text();
  return hex(out);
}

// 1.0 reports a reply from the wrong id only as a generic parsing error. 2.0 names both ids in the
// order they are passed here, the id asked for first.
std::string incorrect_id_text(ProtocolVersion v, int expected, int received) {
  if (v == ProtocolVersion::V1) return "Parsing error";
  return "Incorrect id (" + std::to_string(expected) + " instead of " + std::to_string(received) +
         ")";
}

// Each test runs on 1.0 and on 2.0, with a fresh handler that has no post delay, a fresh in-memory
// link and fresh buffers.
class Handler : public ::testing::TestWithParam<ProtocolVersion> {
 protected:
  RecordedPauses pauses;  // nothing here really sleeps
  ProtocolVersion v = GetParam();
  DynamixelProtocolHandler handler{std::nullopt, GetParam()};
  MemoryLink link;
  // Shared by the exchanges of one test. Some tests reuse it on purpose to show that one exchange
  // leaves nothing behind for the next.
  Buffers b;

  bool is_v1() const { return v == ProtocolVersion::V1; }
};

// Names the instances V1 and V2, so a failure shows which protocol it came from.
INSTANTIATE_TEST_SUITE_P(Versions, Handler,
                         ::testing::Values(ProtocolVersion::V1, ProtocolVersion::V2),
                         [](const ::testing::TestParamInfo<ProtocolVersion>& info) {
                           return info.param == ProtocolVersion::V1 ? std::string("V1")
                                                                    : std::string("V2");
                         });

// ---------------------------------------------------------------------------
// ping and reboot

TEST_P(Handler, PingAnswered) {
  // The link releases a queued answer on the next write, so the status arrives only after the ping
  // is sent.
  link.answer(status(v, 1, 0x00, {}));
  bool answered = false;
  const Status s = handler.ping(link, b, 1, answered);
  ASSERT_FALSE(s) << s.text();
  EXPECT_TRUE(answered);
  // The 1.0 ping is FF FF, id 1, length 2, instruction 01 and checksum FB. The 2.0 frame has
  // length 03 00, instruction 01 and the CRC.
  EXPECT_EQ(hex(link.written()), is_v1() ? "FF FF 01 02 01 FB" : "FF FF FD 00 01 03 00 01 19 4E");
  // Nothing left on the link means the handler consumed the whole status.
  EXPECT_EQ(link.pending(), 0u);
}

// Every failed or missing reply leaves the status clear and only sets answered to false.
TEST_P(Handler, PingNotAnsweredIsFalseNotAnError) {
  struct Case {
    const char* what;
    Bytes reply;
    std::string printed;  // on file descriptor 1
  };
  Bytes corrupted = status(v, 1, 0x00, {});
  // Flipping the lowest bit of the last byte spoils the checksum on 1.0 and the high byte of the
  // CRC on 2.0.
  corrupted.back() ^= 0x01;
  // Dropping the last byte of the corrupted frame leaves a status one byte short.
  const Bytes truncated(corrupted.begin(), corrupted.end() - 1);
  // On 1.0 the printed line gives the received checksum 253 (FC with its low bit flipped), the
  // computed 252, and the received frame in decimal.
  const Case cases[] = {
      {"silence", {}, ""},
      {"another id", status(v, 2, 0x00, {}), ""},
      // Only a 1.0 checksum mismatch is reported, and only on standard output.
      {"corrupted", corrupted,
       is_v1() ? "read crc: 253, computed crc: 252 data: [255, 255, 1, 2, 0, 253]\n" : ""},
      {"truncated", truncated, ""},
      {"noise", bytes("00 11 22 33 44 55 66 77 88 99 AA"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryLink l;
    l.answer(c.reply);
    Buffers buffers;
    // Starts true, so the test proves that ping clears it rather than leaving it alone.
    bool answered = true;
    Status s;
    std::string printed;
    {
      StdoutCapture capture;
      s = handler.ping(l, buffers, 1, answered);
      printed = capture.finish();
    }
    EXPECT_FALSE(s) << s.text();
    EXPECT_FALSE(answered);
    // A single write: an unanswered ping is not retried.
    EXPECT_EQ(l.writes.size(), 1u);
    EXPECT_EQ(printed, c.printed);
  }
}

// Input arrives on each of 1000 looks, so the drain before sending never finds the line quiet.
// Ping gives up with a timeout, and nothing is written.
TEST_P(Handler, PingWithInputThatKeepsArriving) {
  link.flood_calls = 1000;
  bool answered = false;
  EXPECT_EQ(handler.ping(link, b, 1, answered).text(), "Timeout error");
  EXPECT_EQ(link.calls.write_all, 0u);
}

// A failed send is reported with the same timeout text as the endless input above.
TEST_P(Handler, PingWithFailedWrite) {
  link.write_error = IoError{EIO};
  bool answered = false;
  EXPECT_EQ(handler.ping(link, b, 1, answered).text(), "Timeout error");
}

TEST_P(Handler, Reboot) {
  link.answer(status(v, 1, 0x00, {}));
  bool answered = false;
  ASSERT_FALSE(handler.reboot(link, b, 1, answered));
  EXPECT_TRUE(answered);
  // Reboot sends the same frame as ping, with instruction 08.
  EXPECT_EQ(hex(link.written()), is_v1() ? "FF FF 01 02 08 F4" : "FF FF FD 00 01 03 00 08 2F 4E");
}

// ---------------------------------------------------------------------------
// read

TEST_P(Handler, ReadFrame) {
  // The request carries address 132 (84) and length 4 after instruction 02. These are single bytes
  // on 1.0 and the little-endian pairs 84 00 and 04 00 on 2.0.
  link.answer(status(v, 1, 0x00, bytes("00 08 00 00")));
  Reply reply;
  ASSERT_FALSE(handler.read(link, b, 1, 132, 4, reply));
  EXPECT_EQ(hex(link.written()),
            is_v1() ? "FF FF 01 04 02 84 04 70" : "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15");
}

// Whatever number of parameters the status carries is handed back as it is, even none or more than
// the four requested.
TEST_P(Handler, ReadReturnsTheReplyParametersWhateverTheirCount) {
  const char* replies[] = {"", "2A", "2A 01", "00 08 00 00", "01 02 03 04 05 06"};
  // One set of buffers across all reads: nothing of one read leaks into the
  // next.
  for (const char* params : replies) {
    SCOPED_TRACE(params);
    MemoryLink l;
    l.answer(status(v, 3, 0x00, bytes(params)));
    Reply reply;
    const Status s = handler.read(l, b, 3, 132, 4, reply);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(reply.id, 3);
    // The parameters are a view into the buffers, selected by the reply.
    EXPECT_EQ(hex(b.params_of(reply)), params);
    EXPECT_EQ(l.pending(), 0u);
  }
}

// An error byte of 24 from the device is kept in the reply and does not fail the read.
TEST_P(Handler, ReadKeepsTheDeviceErrorByte) {
  link.answer(status(v, 1, 0x24, bytes("2A")));
  Reply reply;
  ASSERT_FALSE(handler.read(link, b, 1, 146, 1, reply));
  EXPECT_EQ(reply.error, 0x24);
  EXPECT_EQ(hex(b.params_of(reply)), "2A");
}

// Each way a read can fail gives its own text: an id mismatch, a read that times out on a silent
// link, and a drain that never finds the line quiet.
TEST_P(Handler, ReadFailures) {
  struct Case {
    const char* what;
    Bytes answer;
    unsigned flood_calls;
    std::string error;
  };
  const Case cases[] = {
      {"another id", status(v, 3, 0x00, bytes("2A")), 0, incorrect_id_text(v, 2, 3)},
      {"silence", {}, 0, "Operation timed out"},
      {"input that keeps arriving", status(v, 2, 0x00, bytes("2A")), 1000, "Timeout error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryLink l;
    l.answer(c.answer);
    l.flood_calls = c.flood_calls;
    Reply reply;
    EXPECT_EQ(handler.read(l, b, 2, 146, 1, reply).text(), c.error);
  }
}

// ---------------------------------------------------------------------------
// write

TEST_P(Handler, WriteReadsOneStatus) {
  link.answer(status(v, 1, 0x00, {}));
  link.feed(bytes("55 66"));  // stale, drained before the write
  const Bytes data = bytes("05");
  const Status s = handler.write(link, b, 1, 7, data);
  ASSERT_FALSE(s) << s.text();
  // Instruction 03, then address 7 (07 on 1.0, 07 00 on 2.0), then the one data byte 05.
  EXPECT_EQ(hex(link.written()),
            is_v1() ? "FF FF 01 04 03 07 05 EB" : "FF FF FD 00 01 06 00 03 07 00 05 AC E3");
  EXPECT_EQ(link.pending(), 0u);
  // Exactly the two stale bytes and one status were read, no more and no less.
  EXPECT_EQ(link.bytes_read, 2 + status(v, 1, 0x00, {}).size());
}

// Error bits in the status of a write leave the write successful.
TEST_P(Handler, WriteWithDeviceErrorBitsSucceeds) {
  link.answer(status(v, 1, 0x08, {}));
  const Bytes data = bytes("01");
  EXPECT_FALSE(handler.write(link, b, 1, 64, data));
}

// Without any status the write times out. With a status from id 4 it fails on the id.
TEST_P(Handler, WriteWithoutStatusFails) {
  const Bytes data = bytes("01");
  EXPECT_EQ(handler.write(link, b, 1, 64, data).text(), "Operation timed out");
  // A fresh link is needed, since the first one has no answer queued.
  MemoryLink other;
  other.answer(status(v, 4, 0x00, {}));
  EXPECT_EQ(handler.write(other, b, 1, 64, data).text(), incorrect_id_text(v, 1, 4));
}

TEST_P(Handler, WriteToBroadcastReadsNothing) {
  // Whatever comes back after a broadcast write is left for the next
  // exchange to discard.
  const Bytes answer = status(v, 1, 0x00, {});
  link.answer(answer);
  const Bytes data = bytes("00 08 00 00");
  const Status s = handler.write(link, b, broadcast_id, 116, data);
  ASSERT_FALSE(s) << s.text();
  // Address 116 is 74, one byte on 1.0 and two on 2.0, placed before the four data bytes.
  const Bytes params = is_v1() ? bytes("74 00 08 00 00") : bytes("74 00 00 08 00 00");
  EXPECT_EQ(hex(link.written()), frame(v, broadcast_id, Instruction::Write, params));
  // No read at all takes place, so the whole answer still waits on the link.
  EXPECT_EQ(link.calls.read_exact, 0u);
  EXPECT_EQ(link.pending(), answer.size());
}

// ---------------------------------------------------------------------------
// sync read

TEST_P(Handler, SyncReadOfNoIdsSendsAndReadsNothing) {
  // A status is queued and a stale reply is left in the buffers, to show that neither is taken or
  // kept.
  link.answer(status(v, 1, 0x00, {}));
  b.replies.push_back(Reply{});
  const Status s = handler.sync_read(link, b, {}, 146, 1);
  ASSERT_FALSE(s) << s.text();
  // The frame still goes out, carrying only the address 146 (92) and the length 1.
  EXPECT_EQ(hex(link.written()),
            is_v1() ? frame(v, broadcast_id, Instruction::SyncRead, bytes("92 01"))
                    : frame(v, broadcast_id, Instruction::SyncRead, bytes("92 00 01 00")));
  EXPECT_EQ(link.calls.read_exact, 0u);
  // The stale reply is cleared even though no status was read.
  EXPECT_TRUE(b.replies.empty());
}

TEST_P(Handler, SyncReadCollectsOneReplyPerId) {
  // The three statuses arrive back to back in one answer and are split by their own lengths.
  link.answer(concat(concat(status(v, 1, 0x00, bytes("0A")), status(v, 2, 0x20, bytes("14"))),
                     status(v, 3, 0x00, bytes("1E"))));
  const Bytes ids = bytes("01 02 03");
  const Status s = handler.sync_read(link, b, ids, 146, 1);
  ASSERT_FALSE(s) << s.text();
  ASSERT_EQ(b.replies.size(), 3u);
  const char* values[] = {"0A", "14", "1E"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Replies come back in the order of the ids.
    EXPECT_EQ(b.replies[i].id, ids[i]);
    EXPECT_EQ(hex(b.params_of(b.replies[i])), values[i]);
  }
  // The error byte 20 stays with the reply of id 2.
  EXPECT_EQ(b.replies[1].error, 0x20);
  EXPECT_EQ(link.pending(), 0u);
}

// The 2.0 length 09 00 counts instruction 82, address 92 00, length 01 00, the two ids and the two
// CRC bytes: 1 + 2 + 2 + 2 + 2 = 9.
TEST(HandlerV2, SyncReadFrame) {
  DynamixelProtocolHandler handler(std::nullopt, ProtocolVersion::V2);
  MemoryLink link;
  Buffers b;
  link.answer(concat(status(ProtocolVersion::V2, 1, 0x00, bytes("1E")),
                     status(ProtocolVersion::V2, 2, 0x00, bytes("1F"))));
  const Bytes ids = bytes("01 02");
  ASSERT_FALSE(handler.sync_read(link, b, ids, 146, 1));
  EXPECT_EQ(hex(link.written()), "FF FF FD 00 FE 09 00 82 92 00 01 00 01 02 D9 AE");
  ASSERT_EQ(b.replies.size(), 2u);
}

// A reply from the wrong id, or a missing reply, ends the sync read with that error. It clears the
// replies already parsed and reads nothing past the failing status.
TEST_P(Handler, SyncReadStopsAtTheFirstFailedReply) {
  struct Case {
    const char* what;
    Bytes answer;
    std::string error;
    std::size_t left;  // bytes not read
  };
  const Bytes s1 = status(v, 1, 0x00, bytes("0A"));
  const Bytes s2 = status(v, 2, 0x00, bytes("14"));
  const Bytes s3 = status(v, 3, 0x00, bytes("1E"));
  const Case cases[] = {
      {"id 3 answers while 2 is expected", concat(concat(s1, s3), s2), incorrect_id_text(v, 2, 3),
       s2.size()},
      {"id 2 answers first", concat(s2, s1), incorrect_id_text(v, 1, 2), s1.size()},
      {"id 3 is silent", concat(s1, s2), "Operation timed out", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryLink l;
    l.answer(c.answer);
    Buffers buffers;
    const Bytes ids = bytes("01 02 03");
    EXPECT_EQ(handler.sync_read(l, buffers, ids, 146, 1).text(), c.error);
    // Even the replies that parsed before the failure are gone.
    EXPECT_TRUE(buffers.replies.empty());
    // In the first case s1 and s3 are read and s2 stays. In the second, s2 is read and s1 stays.
    // In the third, everything is read and the third status never comes.
    EXPECT_EQ(l.pending(), c.left);
  }
}

// The receive buffer holds only the current exchange. A sync read of two statuses leaves it the
// same size each round, and a single read leaves it exactly one status long.
TEST_P(Handler, BuffersDoNotGrowFromOneExchangeToTheNext) {
  const Bytes ids = bytes("01 02");
  const Bytes both = concat(status(v, 1, 0x00, bytes("0A")), status(v, 2, 0x00, bytes("14")));
  std::size_t first_size = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    MemoryLink l;
    l.answer(both);
    ASSERT_FALSE(handler.sync_read(l, b, ids, 146, 1));
    // Records the size after the first round, for the later rounds to compare against.
    if (round == 0) first_size = b.rx.size();
    EXPECT_EQ(b.rx.size(), first_size);
    ASSERT_EQ(b.replies.size(), 2u);
    EXPECT_EQ(hex(b.params_of(b.replies[1])), "14");
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    MemoryLink l;
    l.answer(status(v, 1, 0x00, bytes("0A")));
    Reply reply;
    ASSERT_FALSE(handler.read(l, b, 1, 146, 1, reply));
    EXPECT_EQ(b.rx.size(), status(v, 1, 0x00, bytes("0A")).size());
  }
}

// ---------------------------------------------------------------------------
// sync write

TEST(HandlerV1, SyncWrite) {
  // Only a status is queued here, and the test checks that it is never read.
  DynamixelProtocolHandler handler(std::nullopt, ProtocolVersion::V1);
  MemoryLink link;
  link.answer(bytes("FF FF 01 02 00 FC"));
  Buffers b;
  const Bytes ids = bytes("01 02 03");
  const Bytes values = bytes("0A 14 1E");
  const Status s = handler.sync_write(link, b, ids, 24, values, 1);
  ASSERT_FALSE(s) << s.text();
  // Instruction 83 goes to broadcast FE with length 0A. Instruction, address 18 (24), row length
  // 01, three id and value pairs and the checksum make 10 bytes after the length.
  EXPECT_EQ(hex(link.written()), "FF FF FE 0A 83 18 01 01 0A 02 14 03 1E 19");
  // The queued answer is never read, because a sync write expects no status.
  EXPECT_EQ(link.calls.read_exact, 0u);
}

TEST(HandlerV2, SyncWriteOfGoalPositions) {
  DynamixelProtocolHandler handler(std::nullopt, ProtocolVersion::V2);
  const Bytes ids = bytes("01 02");
  // Rows past the ids are not sent.
  const Bytes exact = bytes("00 08 00 00 00 10 00 00");
  const Bytes longer = bytes("00 08 00 00 00 10 00 00 FF FF FF FF");
  for (const Bytes* values : {&exact, &longer}) {
    MemoryLink link;
    Buffers b;
    const Status s = handler.sync_write(link, b, ids, 116, *values, 4);
    ASSERT_FALSE(s) << s.text();
    // Length 11 00 is 17: the instruction, address 74 00, row length 04 00, two rows of an id plus
    // four bytes, and the two CRC bytes.
    EXPECT_EQ(hex(link.written()),
              "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 10 00 00 88 4D");
    EXPECT_EQ(link.calls.read_exact, 0u);
  }
}

// Parameter bytes are 2 + ids × (1 + row) on 1.0 and 4 + ids × (1 + row) on 2.0. On 1.0, 83 ids
// with rows of 2 give 251 and fit, while 84 ids give 254. One id with a row of 251 gives 254, and
// a row of 250 gives exactly 253. On 2.0, 254 ids with rows of 256 give 65282, rows of 257 give
// 65536, and 255 ids with rows of 256 give 65539.
TEST_P(Handler, SyncWriteTooLongIsRefusedBeforeTheLink) {
  struct Case {
    std::size_t ids;
    std::size_t row;
    std::int64_t params;  // 0 when it fits
  };
  const std::vector<Case> cases =
      is_v1() ? std::vector<Case>{{83, 2, 0}, {84, 2, 254}, {1, 251, 254}, {1, 250, 0}}
              : std::vector<Case>{{254, 256, 0}, {254, 257, 65536}, {255, 256, 65539}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    SCOPED_TRACE(c.row);
    Bytes ids(c.ids);
    for (std::size_t i = 0; i < c.ids; ++i) ids[i] = static_cast<std::uint8_t>(i);
    const Bytes values(c.ids * c.row, 0x00);
    MemoryLink l;
    const Status s = handler.sync_write(l, b, ids, 24, values, c.row);
    if (c.params == 0) {
      EXPECT_FALSE(s) << s.text();
      EXPECT_EQ(l.writes.size(), 1u);
    } else {
      // A refused packet is an invalid request, and its text gives the count and the protocol's
      // limit.
      EXPECT_TRUE(s.is_invalid_request());
      EXPECT_EQ(s.text(), "packet too long: " + std::to_string(c.params) +
                              " parameter bytes, the protocol allows " +
                              (is_v1() ? "253" : "65532"));
      // An empty trace means the link was not touched at all, not even for the drain.
      EXPECT_EQ(l.trace, "");
    }
  }
}

// ---------------------------------------------------------------------------
// the pause after a read or a write

TEST_P(Handler, PostDelayFollowsEveryReadAndEachSuccessfulWrite) {
  // With a post delay, a read pauses once whether it succeeds, fails or even fails to send. A
  // write pauses only once answered, and a broadcast write once sent. A refused write, ping,
  // reboot, factory reset, sync read and sync write never pause, and a handler without a delay
  // never pauses.
  constexpr Duration delay{0, 2'000'000};
  const DynamixelProtocolHandler delayed(delay, v);
  const DynamixelProtocolHandler undelayed(std::nullopt, v);
  const Bytes ok = status(v, 1, 0x00, {});
  const Bytes ok_with_value = status(v, 1, 0x00, bytes("07"));
  const Bytes other_id = status(v, 2, 0x00, bytes("07"));
  const Bytes one = bytes("07");
  // Adding the address puts this one byte over the limit: 253 + 1 on 1.0 and 65533 + 2 on 2.0. The
  // write is therefore refused before sending.
  const Bytes too_long(is_v1() ? 253 : 65533, 0x00);
  const Bytes ids = bytes("01");
  using Op = std::function<Status(const DynamixelProtocolHandler&, Link&, Buffers&)>;
  const Op read = [](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
    Reply reply;
    return h.read(l, buf, 1, 5, 1, reply);
  };
  const Op write = [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
    return h.write(l, buf, 1, 5, one);
  };
  // Shared by the ping and reboot cases, which capture it by reference.
  bool answered = false;
  struct Case {
    const char* what;
    const DynamixelProtocolHandler* handler;
    Op op;
    Bytes answer;
    bool write_fails;
    bool succeeds;
    std::size_t pauses;
  };
  const Case cases[] = {
      {"read answered", &delayed, read, ok_with_value, false, true, 1},
      {"read unanswered", &delayed, read, {}, false, false, 1},
      {"read answered by another id", &delayed, read, other_id, false, false, 1},
      {"read whose send fails", &delayed, read, ok_with_value, true, false, 1},
      {"write answered", &delayed, write, ok, false, true, 1},
      {"write unanswered", &delayed, write, {}, false, false, 0},
      {"write whose send fails", &delayed, write, ok, true, false, 0},
      {"broadcast write, sent",
       &delayed,
       [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.write(l, buf, broadcast_id, 5, one);
       },
       {},
       false,
       true,
       1},
      {"write refused before sending", &delayed,
       [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.write(l, buf, 1, 5, too_long);
       },
       ok, false, false, 0},
      {"ping", &delayed,
       [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.ping(l, buf, 1, answered);
       },
       ok, false, true, 0},
      {"reboot", &delayed,
       [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.reboot(l, buf, 1, answered);
       },
       ok, false, true, 0},
      {"factory reset", &delayed,
       [](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.factory_reset(l, buf, 1, false, false);
       },
       ok, false, true, 0},
      {"sync read", &delayed,
       [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.sync_read(l, buf, ids, 5, 1);
       },
       ok_with_value, false, true, 0},
      {"sync write",
       &delayed,
       [&](const DynamixelProtocolHandler& h, Link& l, Buffers& buf) {
         return h.sync_write(l, buf, ids, 5, one, 1);
       },
       {},
       false,
       true,
       0},
      {"read without a post delay", &undelayed, read, ok_with_value, false, true, 0},
      {"write without a post delay", &undelayed, write, ok, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's recorder serves every case, so it is cleared before each one.
    pauses.clear();
    MemoryLink l;
    l.answer(c.answer);
    if (c.write_fails) l.write_error = IoError{EIO};
    Buffers buffers;
    const Status s = c.op(*c.handler, l, buffers);
    EXPECT_EQ(!s, c.succeeds) << s.text();
    // The line is quiet, so the drain never pauses: every pause is the delay.
    EXPECT_EQ(pauses.all().size(), c.pauses);
    // Checking both the total and the count of the delay rules out pauses of any other length.
    EXPECT_EQ(static_cast<std::size_t>(pauses.count(delay)), c.pauses);
  }
}

// ---------------------------------------------------------------------------
// factory reset

TEST(HandlerV2, FactoryResetModes) {
  // On 2.0 the flags choose the byte after instruction 06. It is 02 whenever the baud-rate flag is
  // set, 01 when only the id is kept and FF when neither is. The baud-rate flag therefore
  // overrides the id-only flag.
  struct Case {
    bool conserve_id_only;
    bool conserve_id_and_baudrate;
    const char* frame;
  };
  const Case cases[] = {
      {true, true, "FF FF FD 00 01 04 00 06 02 AB E6"},
      {false, true, "FF FF FD 00 01 04 00 06 02 AB E6"},
      {true, false, "FF FF FD 00 01 04 00 06 01 A1 E6"},
      {false, false, "FF FF FD 00 01 04 00 06 FF A6 64"},
  };
  DynamixelProtocolHandler handler(std::nullopt, ProtocolVersion::V2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    MemoryLink link;
    link.answer(status(ProtocolVersion::V2, 1, 0x00, {}));
    Buffers b;
    const Status s =
        handler.factory_reset(link, b, 1, c.conserve_id_only, c.conserve_id_and_baudrate);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(hex(link.written()), c.frame);
    EXPECT_EQ(link.pending(), 0u);
  }
}

// On 1.0, any flag to keep something is refused as unsupported, not as an invalid request, before
// the link is touched. With both flags off, the plain frame with instruction 06 goes out.
TEST(HandlerV1, FactoryResetKeepsNothing) {
  struct Case {
    bool conserve_id_only;
    bool conserve_id_and_baudrate;
    const char* error;
  };
  const Case cases[] = {
      {true, true, "Operation not supported"},
      {false, true, "Operation not supported"},
      {true, false, "Operation not supported"},
      {false, false, ""},
  };
  DynamixelProtocolHandler handler(std::nullopt, ProtocolVersion::V1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conserve_id_only);
    SCOPED_TRACE(c.conserve_id_and_baudrate);
    MemoryLink link;
    link.answer(bytes("FF FF 01 02 00 FC"));
    Buffers b;
    const Status s =
        handler.factory_reset(link, b, 1, c.conserve_id_only, c.conserve_id_and_baudrate);
    EXPECT_EQ(s.text(), c.error);
    // An empty text means success.
    if (*c.error == '\0') {
      EXPECT_EQ(hex(link.written()), "FF FF 01 02 06 F6");
      EXPECT_EQ(link.pending(), 0u);
    } else {
      EXPECT_FALSE(s.is_invalid_request());
      EXPECT_EQ(link.trace, "");
    }
  }
}

// With no status, the reset times out after its single write.
TEST_P(Handler, FactoryResetWithoutStatusFails) {
  EXPECT_EQ(handler.factory_reset(link, b, 1, false, false).text(), "Operation timed out");
  EXPECT_EQ(link.writes.size(), 1u);
}

}  // namespace
