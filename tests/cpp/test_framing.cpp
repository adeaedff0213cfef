#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamixel_protocol/v1.hpp"
#include "dynamixel_protocol/v2.hpp"

using namespace kestrix;

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace

TEST(Framing, V1PingAndRead) {
  std::vector<std::uint8_t> out;
  ASSERT_FALSE(v1::encode(out, 1, Instruction::Ping, {}));
  EXPECT_EQ(hex(out), "FF FF 01 02 01 FB");
  const std::uint8_t params[] = {0x2B, 0x01};
  ASSERT_FALSE(v1::encode(out, 1, Instruction::Read, params));
  EXPECT_EQ(hex(out), "FF FF 01 04 02 2B 01 CC");
}

TEST(Framing, V2PingAndRead) {
  std::vector<std::uint8_t> out;
  ASSERT_FALSE(v2::encode(out, 1, Instruction::Ping, {}));
  EXPECT_EQ(hex(out), "FF FF FD 00 01 03 00 01 19 4E");
  const std::uint8_t params[] = {0x84, 0x00, 0x04, 0x00};
  ASSERT_FALSE(v2::encode(out, 1, Instruction::Read, params));
  EXPECT_EQ(hex(out), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15");
}
