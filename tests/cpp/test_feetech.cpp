// The Feetech protocol and its handler, on an in-memory link: what the Python
// tests cannot see (the decoded device error bits, the post-operation pause)
// and the protocol operations byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_text.hpp"
#include "feetech_protocol/feetech.hpp"
#include "feetech_protocol/handler.hpp"
#include "memory_link.hpp"
#include "recorded_pauses.hpp"
#include "stdout_capture.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;
using kestrix_test::MemoryLink;
using kestrix_test::RecordedPauses;
using kestrix_test::StdoutCapture;

namespace {

// One default-constructed protocol serves every protocol test below; each call gets its link and
// buffers as arguments.
const feetech_protocol::Protocol protocol{};

// Copies the decoded flags into a vector so gtest can compare them with an expected list and print
// both when they differ.
std::vector<ErrorFlag> flags_of(const Reply& reply) {
  const auto flags = feetech_protocol::errors(reply);
  return {flags.view().begin(), flags.view().end()};
}

// The post-operation pause under test: none of these exchanges needs the
// drain's 5 ms pauses, so every pause recorded is one of these.
constexpr Duration delay{0, 2'000'000};

}  // namespace

// ---- the protocol ------------------------------------------------------------

struct ErrorBitsCase {
  // The whole status packet as hex text, fed to the link as the bytes to read.
  const char* reply;
  // The flags expected from the error byte, in ascending order.
  std::vector<ErrorFlag> flags;
};

// Runs the test below once per ErrorBitsCase listed in INSTANTIATE_TEST_SUITE_P.
class FeetechErrorBits : public testing::TestWithParam<ErrorBitsCase> {};

// The status read validates the reply whatever its error byte, and the error
// byte decodes with the Feetech mapping: bits 0-3 give flags 0-3, bit 5 gives
// flag 4, bits 4, 6 and 7 give nothing.
TEST_P(FeetechErrorBits, StatusReadKeepsTheReplyAndDecodesTheFeetechBits) {
  MemoryLink link(bytes(GetParam().reply));
  Buffers b;
  Reply reply;
  // A Status converts to false on success, so a nonzero error byte must not make the read fail.
  ASSERT_FALSE(protocol.read_status_packet(link, b, 1, reply));
  // The parameter byte 07 comes back intact whatever the error byte holds.
  EXPECT_EQ(hex(b.params_of(reply)), "07");
  EXPECT_EQ(flags_of(reply), GetParam().flags);
}

// Each checksum is the inverted low byte of id + length + error + parameter, so every packet is
// well formed and only the error byte varies. For example, 0x21 sets bits 0 and 5, giving flags 0
// and 4, and its checksum is ~(01+03+21+07) = ~0x2C = D3.
INSTANTIATE_TEST_SUITE_P(Replies, FeetechErrorBits,
                         testing::Values(ErrorBitsCase{"FF FF 01 03 00 07 F4", {}},
                                         ErrorBitsCase{"FF FF 01 03 10 07 E4", {}},
                                         ErrorBitsCase{"FF FF 01 03 21 07 D3", {0, 4}},
                                         ErrorBitsCase{"FF FF 01 03 0A 07 EA", {1, 3}},
                                         ErrorBitsCase{"FF FF 01 03 D0 07 24", {}},
                                         ErrorBitsCase{"FF FF 01 03 FF 07 F5", {0, 1, 2, 3, 4}}));

TEST(FeetechProtocol, AReplyFromAnotherIdIsAParsingError) {
  // The checksum ~(02+02+00) = FB is correct, so the only fault is that id 2 answered a read
  // addressed to id 1.
  MemoryLink link(bytes("FF FF 02 02 00 FB"));
  Buffers b;
  Reply reply;
  const Status s = protocol.read_status_packet(link, b, 1, reply);
  EXPECT_EQ(s.text(), "Parsing error");
}

// The line goes to file descriptor 1 itself, where a program that redirected
// only its language-level stdout still sees it; nothing is read past the bad
// packet.
TEST(FeetechProtocol, AChecksumMismatchPrintsOneLineOnFileDescriptorOne) {
  // Two packets back to back. The first carries FB, but ~(01+03+00+01) = FA, so its checksum is
  // wrong. The second packet is identical except for the correct FA.
  MemoryLink link(bytes("FF FF 01 03 00 01 FB FF FF 01 03 00 01 FA"));
  Buffers b;
  Reply reply;
  Status s;
  std::string printed;
  {
    // The block limits the capture to the one read, and active() confirms that redirecting the
    // descriptor succeeded before anything is asserted on the captured text.
    StdoutCapture capture;
    ASSERT_TRUE(capture.active());
    s = protocol.read_status_packet(link, b, 1, reply);
    printed = capture.finish();
  }
  EXPECT_EQ(s.text(), "Checksum error");
  // 251 is the received FB and 250 the computed FA, followed by all seven bytes of the bad packet
  // in decimal.
  EXPECT_EQ(printed, "read crc: 251, computed crc: 250 data: [255, 255, 1, 3, 0, 1, 251]\n");
  // The seven bytes left are the whole second packet: reading stopped at the first bad one.
  EXPECT_EQ(link.pending(), 7u);
}

TEST(FeetechProtocol, PingAndRebootSendTheOneZeroFrame) {
  MemoryLink link;
  // Only one reply is queued. Ping consumes it and leaves nothing for reboot.
  link.answer(bytes("FF FF 01 02 00 FC"));
  Buffers b;
  bool answered = false;
  ASSERT_FALSE(protocol.ping(link, b, 1, answered));
  EXPECT_TRUE(answered);
  // Reboot still succeeds with no reply and only reports the missing reply through answered.
  ASSERT_FALSE(protocol.reboot(link, b, 1, answered));  // nobody answers this one
  EXPECT_FALSE(answered);
  // Ping is instruction 01 with checksum ~(01+02+01) = FB; reboot is instruction 08 with checksum
  // ~(01+02+08) = F4.
  EXPECT_EQ(hex(link.written()), "FF FF 01 02 01 FB FF FF 01 02 08 F4");
}

TEST(FeetechProtocol, InputThatKeepsArrivingStopsThePingBeforeItIsSent) {
  MemoryLink link;
  // Input keeps arriving for ten successive calls, so ping gives up before it ever calls
  // write_all.
  link.flood_calls = 10;
  Buffers b;
  bool answered = true;
  EXPECT_EQ(protocol.ping(link, b, 1, answered).text(), "Timeout error");
  EXPECT_EQ(link.calls.write_all, 0u);
}

TEST(FeetechProtocol, FactoryResetIgnoresTheFlagsAndSendsNoParameter) {
  // All four flag combinations produce the same frame: instruction 06, no parameter, checksum
  // ~(01+02+06) = F6.
  for (bool keep_id : {false, true})
    for (bool keep_baud : {false, true}) {
      MemoryLink link;
      link.answer(bytes("FF FF 01 02 00 FC"));
      Buffers b;
      EXPECT_FALSE(protocol.factory_reset(link, b, 1, keep_id, keep_baud));
      EXPECT_EQ(hex(link.written()), "FF FF 01 02 06 F6");
    }
}

TEST(FeetechProtocol, SyncReadSendsAddressLengthAndIdsToBroadcast) {
  MemoryLink link;
  // Reply 1 has error 00 and parameters 00 08. Reply 2 has error 0x20, which is bit 5 and so flag
  // 4. Both checksums are valid.
  link.answer(bytes("FF FF 01 04 00 00 08 F2 FF FF 02 04 20 10 04 C5"));
  Buffers b;
  const std::uint8_t ids[] = {1, 2};
  ASSERT_FALSE(protocol.sync_read(link, b, ids, 56, 2));
  // Broadcast id FE, length 6 = four parameters (address 0x38 = 56, count 2, ids 1 and 2) + 2, and
  // checksum = ~low byte of 0x1C3 = 3C.
  EXPECT_EQ(hex(link.written()), "FF FF FE 06 82 38 02 01 02 3C");
  ASSERT_EQ(b.replies.size(), 2u);
  EXPECT_EQ(hex(b.params_of(b.replies[0])), "00 08");
  EXPECT_EQ(hex(b.params_of(b.replies[1])), "10 04");
  EXPECT_EQ(flags_of(b.replies[1]), (std::vector<ErrorFlag>{4}));
}

TEST(FeetechProtocol, SyncReadDropsEveryReplyAtTheFirstFailure) {
  MemoryLink link;
  // The second reply comes from id 3 where id 2 was due. Its checksum ~(03+04+00+10+04) = E4 is
  // valid, so only the id is wrong.
  link.answer(bytes("FF FF 01 04 00 00 08 F2 FF FF 03 04 00 10 04 E4"));
  Buffers b;
  const std::uint8_t ids[] = {1, 2, 3};
  EXPECT_EQ(protocol.sync_read(link, b, ids, 56, 2).text(), "Parsing error");
  // The first reply parsed correctly but is discarded too, so a failed sync read leaves no partial
  // results.
  EXPECT_TRUE(b.replies.empty());
}

TEST(FeetechProtocol, SyncWriteSendsOnePacketAndReadsNothing) {
  MemoryLink link;
  Buffers b;
  const std::uint8_t ids[] = {1, 2};
  const std::uint8_t rows[] = {0x00, 0x08, 0x00, 0x04, 0x99, 0x99};  // the last row has no id
  // With two ids only two rows of two bytes are used, so the extra 99 99 never reaches the frame.
  ASSERT_FALSE(protocol.sync_write(link, b, ids, 42, rows, 2));
  // Length 0A = eight parameter bytes + 2, and the checksum is ~0xC6 = 39.
  EXPECT_EQ(hex(link.written()), "FF FF FE 0A 83 2A 02 01 00 08 02 00 04 39");
  EXPECT_EQ(link.calls.read_exact, 0u);
}

TEST(FeetechProtocol, AWriteToBroadcastReadsNoStatus) {
  MemoryLink link;
  Buffers b;
  const std::uint8_t data[] = {3};
  // The checksum is ~(FE+04+03+21+03) = ~0x29 = D6.
  ASSERT_FALSE(protocol.write(link, b, broadcast_id, 33, data));
  EXPECT_EQ(hex(link.written()), "FF FF FE 04 03 21 03 D6");
  EXPECT_EQ(link.trace, "qw");
}

TEST(FeetechProtocol, APacketTooLongForTheLengthByteIsRefusedBeforeWriting) {
  MemoryLink link;
  Buffers b;
  // 253 data bytes plus the address byte make 254 parameter bytes, one over the limit.
  const std::vector<std::uint8_t> data(253, 0);
  const Status s = protocol.write(link, b, 1, 0, data);
  EXPECT_TRUE(s.is_invalid_request());
  EXPECT_EQ(s.text(), "packet too long: 254 parameter bytes, the protocol allows 253");
  EXPECT_EQ(link.trace, "");
}

// ---- the handler's pause -----------------------------------------------------

TEST(FeetechHandler, ReadPausesAfterEveryOutcome) {
  // Collects every pause made while the test runs, so the counts below cover all the handler
  // calls.
  const RecordedPauses pauses;
  const FeetechProtocolHandler handler(delay);
  Buffers b;
  Reply reply;
  {  // success
    MemoryLink link;
    link.answer(bytes("FF FF 01 03 00 07 F4"));
    // Arguments: id 1, address 5, length 1.
    ASSERT_FALSE(handler.read(link, b, 1, 5, 1, reply));
    EXPECT_EQ(hex(b.params_of(reply)), "07");
  }
  {  // no reply
    MemoryLink link;
    // An empty link has nothing to read, and the handler passes on the ETIMEDOUT error.
    EXPECT_EQ(handler.read(link, b, 1, 5, 1, reply).text(), IoError{ETIMEDOUT}.text());
  }
  {  // a bad reply
    MemoryLink link;
    // The checksum ~(02+03+00+07) = F3 is valid, so only the id is wrong.
    link.answer(bytes("FF FF 02 03 00 07 F3"));
    EXPECT_EQ(handler.read(link, b, 1, 5, 1, reply).text(), "Parsing error");
  }
  {  // the send fails
    MemoryLink link;
    link.write_error = IoError{EIO};
    // A failed send is reported as a timeout, not as the EIO from the link.
    EXPECT_EQ(handler.read(link, b, 1, 5, 1, reply).text(), "Timeout error");
  }
  // Four outcomes, four pauses, and each one lasts exactly the configured delay.
  EXPECT_EQ(pauses.all().size(), 4u);
  EXPECT_EQ(pauses.count(delay), 4);
}

TEST(FeetechHandler, WritePausesOnlyAfterSuccess) {
  const RecordedPauses pauses;
  const FeetechProtocolHandler handler(delay);
  Buffers b;
  const std::uint8_t data[] = {0x00, 0x08};
  {
    MemoryLink link;
    link.answer(bytes("FF FF 01 02 00 FC"));
    ASSERT_FALSE(handler.write(link, b, 1, 42, data));
    // Length 05 = address and two data bytes + 2; the checksum is ~(01+05+03+2A+00+08) = ~0x3B =
    // C4.
    EXPECT_EQ(hex(link.written()), "FF FF 01 05 03 2A 00 08 C4");
  }
  EXPECT_EQ(pauses.all().size(), 1u);
  {  // a write to everyone is a success once sent
    MemoryLink link;
    ASSERT_FALSE(handler.write(link, b, broadcast_id, 42, data));
  }
  EXPECT_EQ(pauses.all().size(), 2u);
  {  // no status
    MemoryLink link;
    // No status arrives, so the write fails and must not pause.
    EXPECT_TRUE(handler.write(link, b, 1, 42, data));
  }
  {  // the send fails
    MemoryLink link;
    link.write_error = IoError{EIO};
    EXPECT_TRUE(handler.write(link, b, 1, 42, data));
  }
  {  // refused before sending
    MemoryLink link;
    // 253 bytes plus the address exceed the 253-byte limit, so the write is refused before
    // anything is sent.
    const std::vector<std::uint8_t> big(253, 0);
    EXPECT_TRUE(handler.write(link, b, 1, 0, big));
  }
  // The three failures added nothing to the two pauses counted earlier.
  EXPECT_EQ(pauses.all().size(), 2u);
}

TEST(FeetechHandler, TheOtherOperationsNeverPause) {
  const RecordedPauses pauses;
  const FeetechProtocolHandler handler(delay);
  MemoryLink link;
  // Three empty status replies for ping, reboot and factory_reset, then one read reply for the
  // single-id sync_read. sync_write reads nothing.
  for (int i = 0; i < 3; ++i) link.answer(bytes("FF FF 01 02 00 FC"));
  link.answer(bytes("FF FF 01 03 00 07 F4"));
  Buffers b;
  bool answered = false;
  const std::uint8_t ids[] = {1};
  const std::uint8_t row[] = {7};
  EXPECT_FALSE(handler.ping(link, b, 1, answered));
  EXPECT_FALSE(handler.reboot(link, b, 1, answered));
  EXPECT_FALSE(handler.factory_reset(link, b, 1, false, false));
  EXPECT_FALSE(handler.sync_read(link, b, ids, 5, 1));
  EXPECT_FALSE(handler.sync_write(link, b, ids, 5, row, 1));
  EXPECT_TRUE(answered);
  EXPECT_EQ(pauses.all().size(), 0u);
  // Five operations, exactly one send each.
  EXPECT_EQ(link.calls.write_all, 5u);
}

TEST(FeetechHandler, NoPostDelayMeansNoPause) {
  const RecordedPauses pauses;
  // Without a post-operation delay, even a successful read and write leave the pause record empty.
  const FeetechProtocolHandler handler(std::nullopt);
  MemoryLink link;
  link.answer(bytes("FF FF 01 03 00 07 F4"));
  link.answer(bytes("FF FF 01 02 00 FC"));
  Buffers b;
  Reply reply;
  const std::uint8_t data[] = {1};
  EXPECT_FALSE(handler.read(link, b, 1, 5, 1, reply));
  EXPECT_FALSE(handler.write(link, b, 1, 5, data));
  EXPECT_EQ(pauses.all().size(), 0u);
}
