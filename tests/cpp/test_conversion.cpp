// Unit conversions and register encodings. Every expected value is the exact
// double-precision result of the documented operation order, so doubles are
// compared for equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "servo/conversion.hpp"
#include "servo/dynamixel/xl330.hpp"
#include "servo/register.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

std::string range_text(const char* what, std::int64_t value, int lo, int hi) {
  return std::string(what) + " value " + std::to_string(value) + " out of range [" +
         std::to_string(lo) + ", " + std::to_string(hi) + "]";
}

// ---------------------------------------------------------------------------
// Speeds: sign and magnitude, 4095 steps per turn

TEST(GoalSpeed, ToRaw) {
  struct Case {
    double v;
    std::uint16_t raw;
  };
  const Case cases[] = {
      {0.0, 0},         {-0.0, 0},         {1.0, 651},      {-1.0, 33419},
      {pi, 2047},       {-pi, 34815},      {50.0, 32586},   {-50.0, 65354},
      {1e-9, 0},        {-1e-9, 0x8000},   {50.276, 32766}, {-50.276, 0x8000 + 32766},
      // Exactly 32767 steps, the largest magnitude.
      {50.27622294514127, 32767}, {-50.27622294514127, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    std::uint16_t raw = 0x1234;
    const Status s = conversion::goal_speed_to_raw(c.v, raw);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(GoalSpeed, OutOfRange) {
  struct Case {
    double v;
    std::int64_t shown;  // the magnitude in steps, truncated
  };
  const Case cases[] = {
      {50.27622294514128, 32767},  // the next double: 32767.000000000007 steps
      {50.2763, 32767},
      {-50.2763, 32767},
      {50.28, 32769},
      {-50.28, 32769},
      {1000.0, 651739},
      {inf, INT64_MAX},
      {-inf, INT64_MAX},
      {1e300, INT64_MAX},
      {nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    std::uint16_t raw = 0;
    const Status s = conversion::goal_speed_to_raw(c.v, raw);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.kind(), BusError::Kind::ConversionRange);
    EXPECT_EQ(s.text(), range_text("goal_speed", c.shown, -32767, 32767));
  }
}

// ---------------------------------------------------------------------------
// Offsets: bits 0-10 magnitude, bit 11 sign, magnitude bit 11 on bit 12

TEST(SignBit11, ToRaw) {
  struct Case {
    std::int32_t v;
    std::uint16_t raw;
  };
  const Case cases[] = {
      {0, 0x000},       {1, 0x001},       {-1, 0x801},      {100, 0x064},    {-100, 0x864},
      {2047, 0x7FF},    {-2047, 0xFFF},   {2048, 0x1000},   {-2048, 0x1800}, {2049, 0x1001},
      {-2049, 0x1801},  {4095, 0x17FF},   {-4095, 0x1FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    std::uint16_t raw = 0xABCD;
    const Status s = conversion::sign_bit11_to_raw(c.v, raw);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(SignBit11, OutOfRange) {
  for (std::int32_t v : {4096, -4096, 65535, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(v);
    std::uint16_t raw = 0;
    const Status s = conversion::sign_bit11_to_raw(v, raw);
    EXPECT_EQ(s.text(), range_text("offset", v, -4095, 4095));
  }
}

// ---------------------------------------------------------------------------
// Positions on 16-bit registers

TEST(RadiansToRawI16, Cases) {
  struct Case {
    double v;
    std::int16_t raw;
  };
  const Case cases[] = {
      {0.0, 2048},  {-0.0, 2048},   {pi, 4096},     {-pi, 0},        {1.0, 2699},
      {-1.0, 1396}, {40.0, 28123},  {-4.0, -559},   {60.0, 32767},   {inf, 32767},
      {-60.0, -32768}, {-inf, -32768}, {nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(conversion::radians_to_raw_i16(c.v), c.raw);
  }
}

// ---------------------------------------------------------------------------
// Wire encodings

TEST(EncodeValue, LittleEndianTwosComplement) {
  struct Case {
    std::int64_t raw;
    std::size_t width;
    const char* wire;
  };
  const Case cases[] = {
      {0, 1, "00"},
      {255, 1, "FF"},
      {258, 2, "02 01"},
      {65535, 2, "FF FF"},
      {-2, 2, "FE FF"},
      {-32768, 2, "00 80"},
      {2048, 4, "00 08 00 00"},
      {-1, 4, "FF FF FF FF"},
      {INT32_MIN, 4, "00 00 00 80"},
      {4294967295, 4, "FF FF FF FF"},
      {conversion::f32_bits(1.0f), 4, "00 00 80 3F"},
      {conversion::f32_bits(-2.5f), 4, "00 00 20 C0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::vector<std::uint8_t> out(c.width + 1, 0xEE);
    conversion::encode_value(c.raw, c.width, out.data());
    EXPECT_EQ(hex({out.data(), c.width}), c.wire);
    EXPECT_EQ(out.back(), 0xEE);  // nothing past the width
  }
}

TEST(DecodeWire, Cases) {
  struct Case {
    WireType type;
    const char* wire;
    std::int64_t value;
  };
  const Case cases[] = {
      {WireType::U8, "FF", 255},
      {WireType::U16, "02 01", 258},
      {WireType::U16, "FE FF", 65534},
      {WireType::I16, "FE FF", -2},
      {WireType::I16, "FF 7F", 32767},
      {WireType::I16, "00 80", -32768},
      {WireType::U32, "FF FF FF FF", 4294967295},
      {WireType::I32, "FF FF FF FF", -1},
      {WireType::I32, "00 08 00 00", 2048},
      {WireType::I32, "00 00 00 80", INT32_MIN},
      {WireType::F32, "00 00 80 3F", 0x3F800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    const auto wire = bytes(c.wire);
    ASSERT_EQ(wire.size(), width(c.type));
    EXPECT_EQ(decode_wire(c.type, wire), c.value);
    // And back.
    std::vector<std::uint8_t> out(wire.size());
    conversion::encode_value(c.value, out.size(), out.data());
    EXPECT_EQ(out, wire);
  }
}

// ---------------------------------------------------------------------------
// XL330 codecs

TEST(Xl330Radians, ToPython) {
  struct Case {
    std::int64_t raw;
    double rad;
  };
  const Case cases[] = {
      {2048, 0.0},
      {0, -3.141592653589793},
      {4096, 3.141592653589793},
      {1024, -1.5707963267948966},
      {1, -3.1400586728019073},
      {6144, 6.283185307179586},
      {-2147483648, -3294201.7999232244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(xl330::Radians::to_python(c.raw), c.rad);
  }
}

TEST(Xl330Radians, ToRaw) {
  struct Case {
    double rad;
    std::int64_t raw;
  };
  const Case cases[] = {
      {0.0, 2048},
      {-0.0, 2048},
      {pi, 4096},
      {-pi, 0},
      {1.0, 2699},
      {-1.0, 1396},
      {0.998, 2698},
      {-4.0, -559},
      {-3.2, -38},
      {-3.141592654589793, 0},
      {1e10, 2147483647},
      {inf, 2147483647},
      {-1e10, -2147483648},
      {-inf, -2147483648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rad);
    std::int64_t raw = 12345;
    const Status s = xl330::Radians::to_raw(c.rad, "goal_position", raw);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(Xl330Radians, NanIsRefusedByName) {
  for (const char* reg : {"goal_position", "min_position_limit"}) {
    std::int64_t raw = 0;
    const Status s = xl330::Radians::to_raw(nan, reg, raw);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.kind(), BusError::Kind::NotANumber);
    EXPECT_FALSE(s.is_invalid_request());
    EXPECT_EQ(s.text(), std::string(reg) + " value NaN is not a number");
  }
}

TEST(Xl330Flag, BothWays) {
  EXPECT_FALSE(xl330::Flag::to_python(0));
  EXPECT_TRUE(xl330::Flag::to_python(1));
  EXPECT_TRUE(xl330::Flag::to_python(255));
  std::int64_t raw = 7;
  ASSERT_FALSE(xl330::Flag::to_raw(true, "torque_enable", raw));
  EXPECT_EQ(raw, 1);
  ASSERT_FALSE(xl330::Flag::to_raw(false, "torque_enable", raw));
  EXPECT_EQ(raw, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Error texts are never cut short, however long their parts

TEST(BusErrorText, LongNamesAreKeptWhole) {
  const std::string name(300, 'x');
  const std::string text = BusError::range({name, 123, -4095, 4095}).text();
  EXPECT_EQ(text, name + " value 123 out of range [-4095, 4095]");
  EXPECT_EQ(BusError::not_a_number(name).text(), name + " value NaN is not a number");
}
