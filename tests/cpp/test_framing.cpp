// Instruction packet encoding of both Dynamixel protocol versions: exact frames,
// checksums, CRC, byte stuffing and the length limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_text.hpp"
#include "dynamixel_protocol/v1.hpp"
#include "dynamixel_protocol/v2.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;

namespace {

// head and body are the two parameter parts handed to encode; frame is the complete expected
// packet in hex.
struct EncodeCase {
  const char* what;
  std::uint8_t id;
  Instruction inst;
  const char* head;
  const char* body;
  const char* frame;
};

// ---------------------------------------------------------------------------
// Protocol 1.0

const EncodeCase v1_cases[] = {
    {"ping", 1, Instruction::Ping, "", "", "FF FF 01 02 01 FB"},
    {"broadcast ping", 0xFE, Instruction::Ping, "", "", "FF FF FE 02 01 FE"},
    {"read 0x2B, 1 byte", 1, Instruction::Read, "2B 01", "", "FF FF 01 04 02 2B 01 CC"},
    {"write id 5 at 3", 1, Instruction::Write, "03", "05", "FF FF 01 04 03 03 05 EF"},
    {"factory reset", 1, Instruction::FactoryReset, "", "", "FF FF 01 02 06 F6"},
    {"reboot", 1, Instruction::Reboot, "", "", "FF FF 01 02 08 F4"},
    {"body only", 1, Instruction::Write, "", "03 05", "FF FF 01 04 03 03 05 EF"},
};

TEST(V1Encode, Frames) {
  for (const EncodeCase& c : v1_cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out = bytes("01 02 03");  // stale content is replaced
    const auto head = bytes(c.head);
    const auto body = bytes(c.body);
    // encode places head before body, so the "body only" case must give the same frame as "write
    // id 5 at 3".
    const Status s = v1::encode(out, c.id, c.inst, head, body);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(hex(out), c.frame);
  }
}

TEST(V1Encode, ChecksumIsInvertedByteSumFromId) {
  // ~(01+02+00) = ~03 = FC; with no bytes the sum is 0 and the checksum is FF.
  EXPECT_EQ(v1::checksum(bytes("01 02 00")), 0xFC);
  EXPECT_EQ(v1::checksum(bytes("")), 0xFF);
  // The sum wraps: FE + 0A + 83 + 18 + 01 + 01 + 0A + 02 + 14 + 03 + 1E = 0x1E6.
  EXPECT_EQ(v1::checksum(bytes("FE 0A 83 18 01 01 0A 02 14 03 1E")), 0x19);
}

TEST(V1Encode, LargestPacketHas253ParameterBytes) {
  std::vector<std::uint8_t> out;
  const std::vector<std::uint8_t> params(253, 0x00);
  ASSERT_FALSE(v1::encode(out, 1, Instruction::Write, params));
  // 259 = two FF + id + length + instruction + 253 parameters + checksum; the length byte FF is
  // 253 + 2.
  ASSERT_EQ(out.size(), 259u);
  EXPECT_EQ(hex({out.data(), 5}), "FF FF 01 FF 03");
  // ~(01 + FF + 03) = ~0x03
  EXPECT_EQ(out.back(), 0xFC);
}

TEST(V1Encode, RefusesMoreThan253ParameterBytes) {
  struct Case {
    std::size_t head, body, total;
  };
  // The limit applies to head and body together: {2, 252} fails only because the total is 254.
  const Case cases[] = {{254, 0, 254}, {2, 252, 254}, {0, 254, 254}, {4, 300, 304}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    SCOPED_TRACE(c.body);
    std::vector<std::uint8_t> out;
    const std::vector<std::uint8_t> head(c.head, 0x11), body(c.body, 0x22);
    const Status s = v1::encode(out, 1, Instruction::Write, head, body);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s.is_invalid_request());
    EXPECT_EQ(s.text(), "packet too long: " + std::to_string(c.total) +
                            " parameter bytes, the protocol allows 253");
    // A refused packet leaves out empty rather than holding a partial frame.
    EXPECT_TRUE(out.empty());
  }
}

// ---------------------------------------------------------------------------
// Protocol 2.0

const EncodeCase v2_cases[] = {
    {"ping", 1, Instruction::Ping, "", "", "FF FF FD 00 01 03 00 01 19 4E"},
    {"broadcast ping", 0xFE, Instruction::Ping, "", "", "FF FF FD 00 FE 03 00 01 31 42"},
    {"read 132, 4 bytes", 1, Instruction::Read, "84 00 04 00", "",
     "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15"},
    {"factory reset keeping id and baud rate", 1, Instruction::FactoryReset, "02", "",
     "FF FF FD 00 01 04 00 06 02 AB E6"},
    {"factory reset keeping the id", 1, Instruction::FactoryReset, "01", "",
     "FF FF FD 00 01 04 00 06 01 A1 E6"},
    {"factory reset of everything", 1, Instruction::FactoryReset, "FF", "",
     "FF FF FD 00 01 04 00 06 FF A6 64"},
    {"write id 5", 1, Instruction::Write, "07 00", "05", "FF FF FD 00 01 06 00 03 07 00 05 AC E3"},
    {"sync read 146, 1 byte, ids 1 and 2", 0xFE, Instruction::SyncRead, "92 00 01 00", "01 02",
     "FF FF FD 00 FE 09 00 82 92 00 01 00 01 02 D9 AE"},
    {"sync write of two goal positions", 0xFE, Instruction::SyncWrite, "74 00 04 00",
     "01 00 08 00 00 02 00 10 00 00",
     "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 10 00 00 88 4D"},
    // A parameter run FF FF FD gains a stuffing FD; length and CRC count it.
    {"write FF FF FD 00 at 116", 1, Instruction::Write, "74 00", "FF FF FD 00",
     "FF FF FD 00 01 0A 00 03 74 00 FF FF FD FD 00 21 E7"},
};

// Frame layout: FF FF FD 00, id, length little-endian as parameters + 3 (instruction and two CRC
// bytes), instruction, parameters, then the CRC low byte first. Ping has no parameters, so its
// length is 03 00.
TEST(V2Encode, Frames) {
  for (const EncodeCase& c : v2_cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out = bytes("01 02 03");
    const auto head = bytes(c.head);
    const auto body = bytes(c.body);
    const Status s = v2::encode(out, c.id, c.inst, head, body);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(hex(out), c.frame);
  }
}

TEST(V2Crc, CheckValueAndChaining) {
  const std::string check = "123456789";
  const std::vector<std::uint8_t> digits(check.begin(), check.end());
  EXPECT_EQ(v2::crc16(digits), 0xFEE8);
  // An empty input yields the initial value 0.
  EXPECT_EQ(v2::crc16({}), 0x0000);
  // A CRC can be carried on over the bytes that follow.
  const std::span<const std::uint8_t> all(digits);
  // The second argument is the running CRC, so four digits and then the remaining five give the
  // same result as all nine at once.
  EXPECT_EQ(v2::crc16(all.subspan(4), v2::crc16(all.first(4))), 0xFEE8);
  // The frame check of a documented ping: CRC 4E19 sent low byte first.
  EXPECT_EQ(v2::crc16(bytes("FF FF FD 00 01 03 00 01")), 0x4E19);
}

// Two bytes a step must give what one bit at a time gives, for every length
// (odd ones end on a single byte) and every split of a carried-on CRC.
TEST(V2Crc, AgreesWithTheBitwiseDefinition) {
  // The reference version: most significant bit first, polynomial 0x8005, initial value 0, no
  // reflection and no final XOR.
  auto bitwise = [](std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
      crc ^= static_cast<std::uint16_t>(b << 8);
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
  };
  std::vector<std::uint8_t> data(300);
  // A fixed-seed linear congruential generator makes the 300 bytes reproducible; each byte is
  // taken from bits 16–23 of the state.
  std::uint32_t x = 12345;
  for (std::uint8_t& b : data) {
    x = x * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  // Every prefix length from 0 to 300, so both even and odd lengths are covered.
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const std::span<const std::uint8_t> first(data.data(), n);
    ASSERT_EQ(v2::crc16(first), bitwise(first)) << n;
  }
  // Every split of nine bytes, including k = 0 and k = 9 where one part is empty.
  for (std::size_t k = 0; k <= 9; ++k) {
    const std::span<const std::uint8_t> all(data.data(), 9);
    EXPECT_EQ(v2::crc16(all.subspan(k), v2::crc16(all.first(k))), bitwise(all)) << k;
  }
}

struct StuffingCase {
  const char* head;
  const char* body;
  const char* stuffed;  // the parameter bytes as sent
};

const StuffingCase stuffing_cases[] = {
    {"", "FF FF FD", "FF FF FD FD"},
    {"", "FF FF FF FD", "FF FF FF FD FD"},
    {"", "FF FD", "FF FD"},
    {"", "FF 00 FF FD", "FF 00 FF FD"},
    {"", "FD FF FF", "FD FF FF"},
    {"", "FF FF FC", "FF FF FC"},
    {"", "FF FF FD FD", "FF FF FD FD FD"},
    {"", "FF FF FD FF FF FD", "FF FF FD FD FF FF FD FD"},
    {"", "FF FF FD FF FD", "FF FF FD FD FF FD"},
    {"", "00 FF FF FD 01", "00 FF FF FD FD 01"},
    // The run is looked for across the head and body parts.
    {"FF FF", "FD", "FF FF FD FD"},
    {"FF", "FF FD", "FF FF FD FD"},
    {"74 00 FF FF", "FD 00", "74 00 FF FF FD FD 00"},
};

TEST(V2Encode, StuffsEveryFdThatCompletesFfFfFd) {
  for (const StuffingCase& c : stuffing_cases) {
    SCOPED_TRACE(std::string(c.head) + " | " + c.body);
    const auto head = bytes(c.head);
    const auto body = bytes(c.body);
    const auto stuffed = bytes(c.stuffed);
    // Expected: header, id 1, length over the stuffed bytes, Write, the
    // stuffed parameters and the CRC of all of that.
    std::vector<std::uint8_t> expected = bytes("FF FF FD 00 01");
    // The length covers the stuffed parameters plus the instruction and two CRC bytes.
    expected.push_back(static_cast<std::uint8_t>(stuffed.size() + 3));
    expected.push_back(0x00);
    expected.push_back(0x03);
    expected.insert(expected.end(), stuffed.begin(), stuffed.end());
    const std::uint16_t crc = v2::crc16(expected);
    expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));

    std::vector<std::uint8_t> out;
    ASSERT_FALSE(v2::encode(out, 1, Instruction::Write, head, body));
    EXPECT_EQ(hex(out), hex(expected));
  }
}

TEST(V2Encode, LengthLimitCountsStuffedBytes) {
  struct Case {
    const char* what;
    std::size_t zeros;    // 00 bytes first
    std::size_t runs;     // then this many FF FF FD runs
    std::size_t stuffed;  // parameter bytes once stuffed
  };
  const Case cases[] = {
      {"65532 plain bytes", 65532, 0, 65532},
      {"65533 plain bytes", 65533, 0, 65533},
      {"16383 runs stuffed to 65532", 0, 16383, 65532},
      {"16383 runs and one byte", 1, 16383, 65533},
      {"65532 bytes of which one run", 65529, 1, 65533},
      {"16384 runs", 0, 16384, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> params(c.zeros, 0x00);
    for (std::size_t i = 0; i < c.runs; ++i) params.insert(params.end(), {0xFF, 0xFF, 0xFD});
    // The stale content checks that a refused packet also clears out.
    std::vector<std::uint8_t> out = bytes("01 02 03");
    const Status s = v2::encode(out, 1, Instruction::Write, params);
    if (c.stuffed <= v2::max_params) {
      ASSERT_FALSE(s) << s.text();
      // Ten bytes of overhead: four header bytes, id, two length bytes, instruction and two CRC
      // bytes.
      ASSERT_EQ(out.size(), c.stuffed + 10);
      const std::size_t len = out[5] | out[6] << 8;
      // At the limit, 65532 + 3 = 65535, the largest value the two length bytes can hold.
      EXPECT_EQ(len, c.stuffed + 3);
      const std::uint16_t crc = v2::crc16({out.data(), out.size() - 2});
      EXPECT_EQ(out[out.size() - 2], crc & 0xFF);
      EXPECT_EQ(out[out.size() - 1], crc >> 8);
    } else {
      ASSERT_TRUE(s);
      EXPECT_TRUE(s.is_invalid_request());
      EXPECT_EQ(s.text(), "packet too long: " + std::to_string(c.stuffed) +
                              " parameter bytes, the protocol allows 65532");
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
