// Reading status packets through a link: validation order, the error texts,
// exactly how much input each read consumes, unstuffing, and the decoded
// device error flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_text.hpp"
#include "dynamixel_protocol/v1.hpp"
#include "dynamixel_protocol/v2.hpp"
#include "memory_link.hpp"
#include "stdout_capture.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;
using kestrix_test::MemoryLink;
using kestrix_test::StdoutCapture;

namespace {

// One read_status scenario. When `error` is non-empty, the params and device_error fields go
// unchecked.
struct StatusCase {
  const char* what;
  const char* input;  // everything the device sent
  std::uint8_t expected_id;
  const char* error;     // "" for a valid status
  std::size_t consumed;  // bytes the read takes from the input
  const char* params;    // of a valid status, unstuffed
  // The error byte the reply must carry on success; non-zero bits still count as success.
  std::uint8_t device_error;
  const char* printed;  // on file descriptor 1
};

using ReadStatus = Status (*)(Link&, std::vector<std::uint8_t>&, std::uint8_t, Reply&);

// Feeds the case input through a MemoryLink with stdout captured. It checks the error text,
// printed output, bytes consumed and bytes left. It also checks that read_status never writes or
// queries bytes_waiting, and that it leaves earlier rx contents alone. `dry` picks how the link
// fails once its input runs out.
void check_status_case(const StatusCase& c, ReadStatus read_status,
                       MemoryLink::WhenDry dry = MemoryLink::WhenDry::TimeOut) {
  SCOPED_TRACE(c.what);
  const auto input = bytes(c.input);
  MemoryLink link(input, dry);
  // Earlier packets of the same exchange stay in front of the new one.
  std::vector<std::uint8_t> rx = bytes("AB CD EF");
  Reply reply;
  // Preset to a value no case expects, so the success check proves read_status stored the id.
  reply.id = 0x99;
  Status s;
  std::string printed;
  {
    // Scoped so that stdout is restored before any assertion prints.
    StdoutCapture capture;
    ASSERT_TRUE(capture.active());
    s = read_status(link, rx, c.expected_id, reply);
    printed = capture.finish();
  }
  EXPECT_EQ(s.text(), c.error);
  EXPECT_EQ(printed, c.printed);
  EXPECT_EQ(link.bytes_read, c.consumed);
  // Consumed plus pending equals the input size, so nothing read may be pushed back.
  EXPECT_EQ(link.pending(), input.size() - c.consumed);
  EXPECT_EQ(link.calls.write_all, 0u);
  EXPECT_EQ(link.calls.bytes_waiting, 0u);
  EXPECT_EQ(hex({rx.data(), 3}), "AB CD EF");
  // Status is true on error, so this branch covers successful reads only.
  if (!s) {
    EXPECT_EQ(reply.id, c.expected_id);
    EXPECT_EQ(reply.error, c.device_error);
    // Bounds the parameter span inside rx before it is hexed.
    ASSERT_LE(reply.offset + reply.size, rx.size());
    EXPECT_EQ(hex({rx.data() + reply.offset, reply.size}), c.params);
  }
}

// ---------------------------------------------------------------------------
// Protocol 1.0

const StatusCase v1_status_cases[] = {
    {"valid, no parameters", "FF FF 01 02 00 FC", 1, "", 6, "", 0x00, ""},
    {"valid, followed by another packet", "FF FF 01 02 00 FC FF FF 02 02 00 FB", 1, "", 6, "", 0x00,
     ""},
    {"valid with parameters", "FF FF 01 04 00 20 03 D7 AA", 1, "", 8, "20 03", 0x00, ""},
    {"device error bits are still a success", "FF FF 01 02 24 D8", 1, "", 6, "", 0x24, ""},
    {"another id", "FF FF 01 02 00 FC", 2, "Parsing error", 6, "", 0, ""},
    {"bad first header byte", "FE FF 01 02 00 FC", 1, "Parsing error", 4, "", 0, ""},
    {"bad second header byte", "FF 00 01 02 00 FC", 1, "Parsing error", 4, "", 0, ""},
    {"length 0", "FF FF 01 00 AA BB", 1, "Parsing error", 4, "", 0, ""},
    {"length 1", "FF FF 01 01 FD AA BB", 1, "Parsing error", 5, "", 0, ""},
    {"checksum mismatch", "FF FF 01 02 00 FA AA", 1, "Checksum error", 6, "", 0,
     "read crc: 250, computed crc: 252 data: [255, 255, 1, 2, 0, 250]\n"},
    {"checksum checked before the id", "FF FF 01 04 00 20 03 D6", 9, "Checksum error", 8, "", 0,
     "read crc: 214, computed crc: 215 data: [255, 255, 1, 4, 0, 32, 3, 214]\n"},
    {"silence", "", 1, "Operation timed out", 0, "", 0, ""},
    {"header cut short", "FF FF 01", 1, "Operation timed out", 3, "", 0, ""},
    {"body cut short", "FF FF 01 04 00 20 03", 1, "Operation timed out", 7, "", 0, ""},
};

// The v1 cases are read in a 4-byte header step. A bad header byte or length 0 stops after 4
// bytes; length 1 takes one more. For the first checksum case, ~(0x01+0x02+0x00) & 0xFF = 0xFC =
// 252, against the 0xFA = 250 that was read. An id mismatch is a plain Parsing error, checked only
// after the checksum.
TEST(V1ReadStatus, Cases) {
  for (const StatusCase& c : v1_status_cases) check_status_case(c, v1::read_status);
}

// ---------------------------------------------------------------------------
// Protocol 2.0

const StatusCase v2_status_cases[] = {
    {"valid, no parameters", "FF FF FD 00 01 04 00 55 00 A1 0C", 1, "", 11, "", 0x00, ""},
    {"valid, followed by more input", "FF FF FD 00 01 04 00 55 00 A1 0C FF FF FD", 1, "", 11, "",
     0x00, ""},
    {"valid with a position", "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", 1, "", 15,
     "00 08 00 00", 0x00, ""},
    {"device error bits are still a success", "FF FF FD 00 01 06 00 55 80 2A 01 C3 AD", 1, "", 13,
     "2A 01", 0x80, ""},
    {"stuffed parameters", "FF FF FD 00 01 09 00 55 00 FF FF FD FD 01 DD 1C", 1, "", 16,
     "FF FF FD 01", 0x00, ""},
    {"bad CRC", "FF FF FD 00 01 04 00 55 00 A1 0D AA", 1, "Checksum error", 11, "", 0, ""},
    {"another id", "FF FF FD 00 07 04 00 55 00 B1 0D", 5, "Incorrect id (5 instead of 7)", 11, "",
     0, ""},
    {"CRC checked before the id", "FF FF FD 00 07 04 00 55 00 B1 0E", 5, "Checksum error", 11, "",
     0, ""},
    {"not a status instruction", "FF FF FD 00 01 04 00 54 00 A2 8A", 1, "Parsing error", 11, "", 0,
     ""},
    {"length 3 with a correct CRC", "FF FF FD 00 05 03 00 55 E1 1F AA", 5, "Parsing error", 10, "",
     0, ""},
    {"length 2", "FF FF FD 00 01 02 00 55 F5 4F", 1, "Parsing error", 9, "", 0, ""},
    {"bad header", "FF FF FD 01 01 04 00 55 00 A1 0C", 1, "Parsing error", 7, "", 0, ""},
    {"header shifted by one", "FF FF FF FD 00 01 04 00 55 00 A1 0C", 1, "Parsing error", 7, "", 0,
     ""},
    {"silence", "", 1, "Operation timed out", 0, "", 0, ""},
    {"header cut short", "FF FF FD 00 01", 1, "Operation timed out", 5, "", 0, ""},
    {"body cut short", "FF FF FD 00 01 08 00 55 00 00 08", 1, "Operation timed out", 11, "", 0, ""},
};

// A v2 header is 7 bytes, and the length counts the instruction, error, params and 2 CRC bytes.
// Length 4 gives 7 + 4 = 11 bytes, and length 8 gives 15 with four params. A bad or shifted header
// stops at 7 bytes. Lengths 2 and 3 are read in full (9 and 10 bytes) and then refused. The CRC is
// checked before the instruction and the id.
TEST(V2ReadStatus, Cases) {
  for (const StatusCase& c : v2_status_cases) check_status_case(c, v2::read_status);
}

// With a link that reports end of data instead of timing out, a short packet yields the
// end-of-data text. Everything offered is still consumed: 5 bytes for v1 and 8 for v2.
TEST(ReadStatus, EndOfDataText) {
  const StatusCase v1_case = {
      "v1 end of data", "FF FF 01 04 00", 1, "failed to fill whole buffer", 5, "", 0, ""};
  check_status_case(v1_case, v1::read_status, MemoryLink::WhenDry::EndOfData);
  const StatusCase v2_case = {
      "v2 end of data", "FF FF FD 00 01 04 00 55", 1, "failed to fill whole buffer", 8, "", 0, ""};
  check_status_case(v2_case, v2::read_status, MemoryLink::WhenDry::EndOfData);
}

// A status frame with the given bytes after the length field as sent
// (already stuffed), framed with the library's CRC.
std::vector<std::uint8_t> v2_status_frame(std::uint8_t id, const std::vector<std::uint8_t>& wire) {
  std::vector<std::uint8_t> f = bytes("FF FF FD 00");
  f.push_back(id);
  // The length is the payload plus 2 CRC bytes, little-endian. For example, wire "55 00" gives 04
  // 00, as in the valid no-parameter frame.
  f.push_back(static_cast<std::uint8_t>((wire.size() + 2) & 0xFF));
  f.push_back(static_cast<std::uint8_t>((wire.size() + 2) >> 8));
  f.insert(f.end(), wire.begin(), wire.end());
  // The CRC covers the header through the stuffed payload and is appended low byte first.
  const std::uint16_t crc = v2::crc16(f);
  f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  f.push_back(static_cast<std::uint8_t>(crc >> 8));
  return f;
}

// Per these cases, an FD directly after FF FF FD is the stuffed twin and is dropped. For example,
// "FF FF FD FD FD" reads as "FF FF FD FD": the second FD is kept because the run was reset by the
// drop.
TEST(V2ReadStatus, Unstuffing) {
  struct Case {
    const char* wire;    // status byte, error byte and parameters as sent
    std::uint8_t error;  // as read
    const char* params;  // as read
  };
  const Case cases[] = {
      {"55 00 FF FF FD FD", 0x00, "FF FF FD"},
      {"55 00 FF FF FD FD FD", 0x00, "FF FF FD FD"},
      {"55 00 FF FF FD FD FD FD", 0x00, "FF FF FD FD FD"},
      {"55 00 FF FF FD FD FF FF FD FD", 0x00, "FF FF FD FF FF FD"},
      {"55 00 FF FF FF FD FD 07", 0x00, "FF FF FF FD 07"},
      {"55 00 FF FD FD", 0x00, "FF FD FD"},
      {"55 00 FD FD FF FF", 0x00, "FD FD FF FF"},
      // The error byte counts towards the run.
      {"55 FF FF FD FD 01", 0xFF, "FF FD 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    // Frames are built for id 3, and the read expects id 3.
    const auto frame = v2_status_frame(3, bytes(c.wire));
    MemoryLink link(frame);
    std::vector<std::uint8_t> rx;
    Reply reply;
    const Status s = v2::read_status(link, rx, 3, reply);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(hex({rx.data() + reply.offset, reply.size}), c.params);
    // Nothing may be left, so the CRC bytes were consumed exactly once.
    EXPECT_EQ(link.pending(), 0u);
  }
}

// A payload that ends in FF FF FD, sent without its twin, right before a CRC
// whose low byte is FD: the CRC byte must not be taken for the twin, and the
// read must end exactly at the frame's end.
TEST(V2ReadStatus, UnpairedMarkAtTheEndKeepsTheCrc) {
  // Tries every value of two leading parameter bytes until the CRC's low byte, frame[size - 2], is
  // FD. It tests only the first such frame, then returns.
  for (unsigned lead = 0; lead < 0x10000; ++lead) {
    std::vector<std::uint8_t> wire = bytes("55 00");
    wire.push_back(static_cast<std::uint8_t>(lead >> 8));
    wire.push_back(static_cast<std::uint8_t>(lead));
    for (std::uint8_t b : bytes("FF FF FD")) wire.push_back(b);
    const auto frame = v2_status_frame(3, wire);
    if (frame[frame.size() - 2] != 0xFD) continue;
    SCOPED_TRACE(hex(frame));
    MemoryLink link(frame);
    // A trailing FD after the frame; pending() of 1 shows the read stopped at the CRC and did not
    // take it.
    link.feed(bytes("FD"));  // what a wrong reading would swallow next
    std::vector<std::uint8_t> rx;
    Reply reply;
    const Status s = v2::read_status(link, rx, 3, reply);
    ASSERT_FALSE(s) << s.text();
    // The expected params are the wire bytes minus the leading status and error bytes, with the
    // trailing FF FF FD left unstuffed.
    EXPECT_EQ(hex({rx.data() + reply.offset, reply.size}), hex({wire.data() + 2, wire.size() - 2}));
    EXPECT_EQ(link.pending(), 1u);
    return;
  }
  // Reached only if no 16-bit lead produces a CRC whose low byte is FD.
  FAIL() << "no leading bytes give a CRC whose low byte is FD";
}

// The second read appends after the first, and each Reply's offset points into the shared rx. The
// first packet has length 5, so it carries one parameter, 2A.
TEST(ReadStatus, ConsecutiveReadsAppend) {
  // Two status packets read into one buffer, as a sync read does.
  MemoryLink link(
      bytes("FF FF FD 00 01 05 00 55 00 2A AC A1 "
            "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38"));
  std::vector<std::uint8_t> rx;
  Reply first, second;
  ASSERT_FALSE(v2::read_status(link, rx, 1, first));
  ASSERT_FALSE(v2::read_status(link, rx, 1, second));
  EXPECT_EQ(hex({rx.data() + first.offset, first.size}), "2A");
  EXPECT_EQ(hex({rx.data() + second.offset, second.size}), "00 08 00 00");
  EXPECT_EQ(link.pending(), 0u);
}

// ---------------------------------------------------------------------------
// Device error bits

TEST(ErrorFlags, Decoding) {
  // Per these cases, flags come in ascending bit order. V1 maps bit b to flag 6−b and ignores bit
  // 7. V2 maps bit b to flag 7−b and ignores bits 0 and 7. Feetech maps bits 0–3 to flags 0–3 and
  // bit 5 to flag 4, ignoring bits 4, 6 and 7.
  struct Case {
    Flavour flavour;
    std::uint8_t byte;
    std::vector<ErrorFlag> flags;
  };
  const Case cases[] = {
      {Flavour::V1, 0x00, {}},      {Flavour::V1, 0x21, {6, 1}},
      {Flavour::V1, 0x80, {}},      {Flavour::V1, 0x01, {6}},
      {Flavour::V1, 0x40, {0}},     {Flavour::V1, 0xFF, {6, 5, 4, 3, 2, 1, 0}},
      {Flavour::V2, 0x06, {6, 5}},  {Flavour::V2, 0x01, {}},
      {Flavour::V2, 0x80, {}},      {Flavour::V2, 0xFF, {6, 5, 4, 3, 2, 1}},
      {Flavour::Feetech, 0x10, {}}, {Flavour::Feetech, 0x21, {0, 4}},
      {Flavour::Feetech, 0xC0, {}}, {Flavour::Feetech, 0xFF, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Both traces are integers, so a failure names the flavour and the byte.
    SCOPED_TRACE(static_cast<int>(c.flavour));
    SCOPED_TRACE(static_cast<int>(c.byte));
    const ErrorFlags f = decode_error_flags(c.flavour, c.byte);
    const auto v = f.view();
    EXPECT_EQ(std::vector<ErrorFlag>(v.begin(), v.end()), c.flags);
  }
}

}  // namespace
