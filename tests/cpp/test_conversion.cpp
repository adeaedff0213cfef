// Unit conversions and register encodings. Every expected value is the exact
// double-precision result of the documented operation order, so doubles are
// compared for equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "byte_text.hpp"
#include "servo/codecs.hpp"
#include "servo/conversion.hpp"
#include "servo/dynamixel/xl330.hpp"
#include "servo/feetech/sts3215.hpp"
#include "servo/register.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;

namespace {

// Infinity and NaN are the inputs no register can hold: the cases below feed them to see each
// codec either saturate or refuse.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

// Builds the exact text a range error must carry. For example, range_text("offset", 4096, -4095,
// 4095) gives "offset value 4096 out of range [-4095, 4095]".
std::string range_text(const char* what, std::int64_t value, int lo, int hi) {
  return std::string(what) + " value " + std::to_string(value) + " out of range [" +
         std::to_string(lo) + ", " + std::to_string(hi) + "]";
}

// ---------------------------------------------------------------------------
// Speeds: sign and magnitude, 4095 steps per turn

TEST(GoalSpeed, ToRaw) {
  // Bit 15 is the sign and the low 15 bits are the truncated magnitude, 4095 steps per 2π. For 1.0
  // rad, 4095 / 2π ≈ 651.74 truncates to 651; -1.0 adds 0x8000 to give 33419. Only a negative
  // value sets the sign: -1e-9 gives 0x8000 though its magnitude is 0, while -0.0 gives 0.
  struct Case {
    double v;
    std::uint16_t raw;
  };
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.0, 651},
      {-1.0, 33419},
      {pi, 2047},
      {-pi, 34815},
      {50.0, 32586},
      {-50.0, 65354},
      {1e-9, 0},
      {-1e-9, 0x8000},
      {50.276, 32766},
      {-50.276, 0x8000 + 32766},
      // Exactly 32767 steps, the largest magnitude.
      {50.27622294514127, 32767},
      {-50.27622294514127, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    // The output starts at a value no case expects, so a codec that left it untouched would fail.
    std::uint16_t raw = 0x1234;
    const Status s = codecs::goal_speed_to_raw(c.v, raw);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(GoalSpeed, OutOfRange) {
  struct Case {
    double v;
    // A value past the bounds reports its magnitude truncated to steps. Infinities and 1e300
    // report INT64_MAX, and NaN reports 0.
    std::int64_t shown;  // the magnitude in steps, truncated
  };
  // The first case is refused although its steps truncate to 32767: the bound is checked on the
  // unrounded product, not on the truncated step.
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
    const Status s = codecs::goal_speed_to_raw(c.v, raw);
    // A Status tests true when it carries an error, so this asserts the write was refused.
    ASSERT_TRUE(s);
    EXPECT_EQ(s.kind(), BusError::Kind::ConversionRange);
    EXPECT_EQ(s.text(), range_text("goal_speed", c.shown, -32767, 32767));
  }
}

// ---------------------------------------------------------------------------
// Offsets: bits 0-10 magnitude, bit 11 sign, magnitude bit 11 on bit 12

TEST(SignBit11, ToRaw) {
  // The magnitude's bit 11 moves up to bit 12 so that bit 11 can hold the sign. For 2049 = 0x801,
  // the low bits 0x001 stay and 0x800 moves to 0x1000, giving 0x1001. The negative -2049 also sets
  // 0x800, giving 0x1801.
  struct Case {
    std::int32_t v;
    std::uint16_t raw;
  };
  const Case cases[] = {
      {0, 0x000},      {1, 0x001},     {-1, 0x801},     {100, 0x064},    {-100, 0x864},
      {2047, 0x7FF},   {-2047, 0xFFF}, {2048, 0x1000},  {-2048, 0x1800}, {2049, 0x1001},
      {-2049, 0x1801}, {4095, 0x17FF}, {-4095, 0x1FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    std::uint16_t raw = 0xABCD;
    const Status s = codecs::sign_bit11_to_raw(c.v, raw);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(SignBit11, OutOfRange) {
  // Every refusal names the register "offset" and quotes the value exactly, even for the extremes
  // of int32.
  for (std::int32_t v : {4096, -4096, 65535, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(v);
    std::uint16_t raw = 0;
    const Status s = codecs::sign_bit11_to_raw(v, raw);
    EXPECT_EQ(s.text(), range_text("offset", v, -4095, 4095));
  }
}

// ---------------------------------------------------------------------------
// Positions on 16-bit registers

TEST(RadiansToRawI16, Cases) {
  // The steps are the centre 2048 plus angle × 4096 / 2π, truncated toward zero and clamped to the
  // int16 bounds. For -4.0, 2048 − 2607.6 = −559.6 gives -559, where a floor would give -560. NaN
  // gives 0.
  struct Case {
    double v;
    std::int16_t raw;
  };
  const Case cases[] = {
      {0.0, 2048},     {-0.0, 2048},   {pi, 4096},   {-pi, 0},      {1.0, 2699},
      {-1.0, 1396},    {40.0, 28123},  {-4.0, -559}, {60.0, 32767}, {inf, 32767},
      {-60.0, -32768}, {-inf, -32768}, {nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ((codecs::Radians4096<INT16_MIN, INT16_MAX>::steps_of(c.v)), c.raw);
  }
}

// ---------------------------------------------------------------------------
// Wire encodings

TEST(EncodeValue, LittleEndianTwosComplement) {
  // Only the low width bytes of the two's complement are written, low byte first. So 258 = 0x0102
  // gives "02 01", and both -1 and 4294967295 give "FF FF FF FF" at width 4.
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
    // The buffer is one byte longer and pre-filled with 0xEE, so any write past the width shows up
    // in the last byte.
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
  // The same bytes decode according to the row's type: "FE FF" is 65534 as U16 but -2 as I16. An
  // F32 row decodes to its bit pattern, not to the float.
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
    // Encoding the decoded value must give back the original bytes, for signed and unsigned types
    // alike.
    conversion::encode_value(c.value, out.size(), out.data());
    EXPECT_EQ(out, wire);
  }
}

// ---------------------------------------------------------------------------
// XL330 codecs

using Xl330Radians = Codec<Xl330, Conversion::Radians>;
using Xl330Flag = Codec<Xl330, Conversion::Flag>;

TEST(Xl330Radians, ToPython) {
  struct Case {
    std::int64_t raw;
    double rad;
  };
  // A read is (raw − 2048) × 2π / 4096 with no wrapping. So 6144 reads as 2π, and INT32_MIN still
  // converts.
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
    EXPECT_EQ(Xl330Radians::to_python(c.raw), c.rad);
  }
}

TEST(Xl330Radians, ToRaw) {
  struct Case {
    double rad;
    std::int64_t raw;
  };
  // Writes truncate toward zero and saturate at the int32 bounds. For example, -3.2 gives 2048 −
  // 2086.2 = −38.2, which becomes -38. An angle 1e-9 beyond -π still gives 0, because its fraction
  // of a step truncates away.
  const Case cases[] = {
      {0.0, 2048},          {-0.0, 2048},
      {pi, 4096},           {-pi, 0},
      {1.0, 2699},          {-1.0, 1396},
      {0.998, 2698},        {-4.0, -559},
      {-3.2, -38},          {-3.141592654589793, 0},
      {1e10, 2147483647},   {inf, 2147483647},
      {-1e10, -2147483648}, {-inf, -2147483648},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rad);
    std::int64_t raw = 12345;
    const Status s = Xl330Radians::to_raw(c.rad, "goal_position", raw);
    ASSERT_FALSE(s) << s.text();
    EXPECT_EQ(raw, c.raw);
  }
}

TEST(Xl330Radians, NanIsRefusedByName) {
  for (const char* reg : {"goal_position", "min_position_limit"}) {
    std::int64_t raw = 0;
    // The refusal carries the register name it was given, and its kind is NotANumber rather than
    // an invalid request.
    const Status s = Xl330Radians::to_raw(nan, reg, raw);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.kind(), BusError::Kind::NotANumber);
    EXPECT_FALSE(s.is_invalid_request());
    EXPECT_EQ(s.text(), std::string(reg) + " value NaN is not a number");
  }
}

TEST(Xl330Flag, BothWays) {
  // Any nonzero raw reads as true; writes give only 1 or 0.
  EXPECT_FALSE(Xl330Flag::to_python(0));
  EXPECT_TRUE(Xl330Flag::to_python(1));
  EXPECT_TRUE(Xl330Flag::to_python(255));
  std::int64_t raw = 7;
  ASSERT_FALSE(Xl330Flag::to_raw(true, "torque_enable", raw));
  EXPECT_EQ(raw, 1);
  ASSERT_FALSE(Xl330Flag::to_raw(false, "torque_enable", raw));
  EXPECT_EQ(raw, 0);
}

// ---------------------------------------------------------------------------
// Shared position codecs: the device's operation order, to the bit. Each
// table holds steps whose angle differs in the last bit when computed as
// (step - centre) * span / steps, and angles whose step differs when written
// as angle * steps / span + centre.

using Radians4096I16 = codecs::Radians4096<INT16_MIN, INT16_MAX>;
using Radians300DegU16 = codecs::Radians300Deg<0, UINT16_MAX>;

TEST(PositionCodecs, ToPythonInTheDeviceOrder) {
  struct Case {
    // Function pointers let codecs of different scales share one table of cases.
    double (*to_python)(std::int64_t);
    std::int64_t raw;
    double rad;
  };
  // The 300-degree scale centres on 512 with 1024 steps per 5π/3, so raw 0 is −150° in radians.
  // The 4096 scale applies no mask, so raw -1 reads below −π.
  const Case cases[] = {
      {Radians4096I16::to_python, 2048, 0.0},
      {Radians4096I16::to_python, 84, -3.012738267407399},  // reordered: ...3995
      {Radians4096I16::to_python, 95, -2.995864478740657},  // reordered: ...6574
      {Radians4096I16::to_python, -1, -3.143126634377679},
      {Radians4096I16::to_python, -32768, -53.40707511102649},
      {Radians4096I16::to_python, 32767, 47.12235582305901},
      {Radians300DegU16::to_python, 512, 0.0},
      {Radians300DegU16::to_python, 0, -2.6179938779914944},
      {Radians300DegU16::to_python, 61, -2.3060844511214142},  // reordered: ...414
      {Radians300DegU16::to_python, 69, -2.2651782967777967},  // reordered: ...797
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(c.to_python(c.raw), c.rad);
  }
}

TEST(PositionCodecs, ToRawInTheDeviceOrder) {
  struct Case {
    std::int64_t (*steps_of)(double);
    double rad;
    std::int64_t raw;
  };
  // The 300-degree scale saturates at its bounds of 0 and UINT16_MAX. So -3.0 gives 0, and 2.618
  // rad gives 512 + 512 = 1024.
  const Case cases[] = {
      {Radians4096I16::steps_of, -3.138524692014022, 1},  // reordered: 2
      {Radians4096I16::steps_of, -3.133922749650365, 4},  // reordered: 5
      {Radians4096I16::steps_of, -3.2, -38},
      {Radians4096I16::steps_of, 100.0, 32767},
      {Radians4096I16::steps_of, -100.0, -32768},
      {Radians300DegU16::steps_of, -2.6077673394055902, 1},  // reordered: 2
      {Radians300DegU16::steps_of, -2.571974454354925, 8},   // reordered: 9
      {Radians300DegU16::steps_of, 2.6179938779914944, 1024},
      {Radians300DegU16::steps_of, -3.0, 0},
      {Radians300DegU16::steps_of, 1e9, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rad);
    EXPECT_EQ(c.steps_of(c.rad), c.raw);
  }
}

TEST(PositionCodecs, NanIsRefusedByEveryScale) {
  std::int64_t raw = 7;
  EXPECT_EQ(Radians4096I16::to_raw(nan, "goal_position", raw).text(),
            "goal_position value NaN is not a number");
  EXPECT_EQ(Radians300DegU16::to_raw(nan, "cw_angle_limit", raw).text(),
            "cw_angle_limit value NaN is not a number");
  // A refused NaN leaves the output untouched.
  EXPECT_EQ(raw, 7);
}

// ---------------------------------------------------------------------------
// Masks and Feetech sign encodings

TEST(SignMagnitude, MagnitudeAndSignBits) {
  using Speed = codecs::SignMagnitude<0x7FFF, 0x8000>;
  using Load = codecs::SignMagnitude<0x3FF, 0x400>;
  // The magnitude is raw & mask, made negative when the sign bit is set; bits above the sign bit
  // are ignored.
  EXPECT_EQ(Speed::to_python(0x8005), -5);
  EXPECT_EQ(Speed::to_python(0x7FFF), 32767);
  EXPECT_EQ(Load::to_python(0x3FF), 1023);
  EXPECT_EQ(Load::to_python(0x401), -1);
  EXPECT_EQ(Load::to_python(0xF801), 1);  // bits 11 to 15 carry nothing
  EXPECT_EQ(codecs::Mask<0xFFF>::to_python(0xF123), 0x123);
}

TEST(SignMagnitudeSpeed, ZeroMagnitudeKeepsItsSign) {
  // A zero magnitude with the sign bit set reads as −0.0, not +0.0.
  EXPECT_TRUE(std::signbit(codecs::SignMagnitudeSpeed::to_python(0x8000)));
  EXPECT_EQ(codecs::SignMagnitudeSpeed::to_python(651), 0.9988653565259855);
  EXPECT_EQ(codecs::SignMagnitudeSpeed::to_python(0x8000 + 651), -0.9988653565259855);
  // Scaling by 2π / 4095 in one step gives ...056.
  EXPECT_EQ(codecs::SignMagnitudeSpeed::to_python(11), 0.016877909250055053);
}

// ---------------------------------------------------------------------------
// Registers stored high byte first

// The word's low ten bits, as a signed step around 511.
struct TenBitStep {
  // This codec exists only for these tests: it reads the low ten bits minus 511 and writes v + 511
  // without checks. That makes visible whether BigEndian16 masks the word before exchanging its
  // bytes.
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t w) { return (w & 0x3FF) - 511; }
  static Status to_raw(std::int64_t v, std::string_view, std::int64_t& w) {
    w = v + 511;
    return {};
  }
};

TEST(BigEndian16, RawsAreTheWordWithItsBytesExchanged) {
  using Swapped = codecs::BigEndian16<codecs::Word, false>;
  // The bytes 01 02: the raw twin reads 513, the register means 258.
  EXPECT_EQ(decode_wire(WireType::U16, bytes("01 02")), 513);
  // 513 is 0x0201, which exchanged is 0x0102 = 258.
  EXPECT_EQ(Swapped::to_python(513), 258);
  std::int64_t raw = 0;
  ASSERT_FALSE(Swapped::to_raw(258, "goal_time", raw));
  EXPECT_EQ(raw, 513);
  std::vector<std::uint8_t> out(2);
  conversion::encode_value(raw, 2, out.data());
  EXPECT_EQ(hex(out), "01 02");
  EXPECT_EQ(Swapped::to_python(0xFF00), 0x00FF);
}

TEST(BigEndian16, SignedRawsAreMaskedBeforeTheExchange) {
  using Step = codecs::BigEndian16<TenBitStep, true>;
  static_assert(Step::kind == PyKind::Int);
  // The bytes 01 FF of an i16 register: the raw twin reads -255, sign-extended;
  // the register means 0x01FF, step 0.
  EXPECT_EQ(decode_wire(WireType::I16, bytes("01 FF")), -255);
  // -255 is 0xFF01 in 16 bits. Exchanged, it becomes 0x01FF = 511, and TenBitStep takes that to
  // 511 − 511 = 0.
  EXPECT_EQ(Step::to_python(-255), 0);
  EXPECT_EQ(Step::swap(-255), 0x01FF);
  // The exchanged word is sign-extended back into the int16 range, so 0x8000 comes out as -32768.
  EXPECT_EQ(Step::swap(0x0080), -32768);
  struct Case {
    std::int64_t value;
    const char* wire;
  };
  // For -33279, TenBitStep gives −32768 = 0x8000, which is exchanged to 0x0080 and sent as "80
  // 00". For 512, it gives 1023 = 0x03FF, which is exchanged to 0xFF03, or -253 when signed.
  const Case cases[] = {{0, "01 FF"}, {-512, "FF FF"}, {512, "03 FF"}, {-33279, "80 00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::int64_t raw = 0;
    ASSERT_FALSE(Step::to_raw(c.value, "goal_position", raw));
    // Every raw must fit the signed row, or it could not be encoded as the row's type.
    EXPECT_GE(raw, INT16_MIN);
    EXPECT_LE(raw, INT16_MAX);
    std::vector<std::uint8_t> out(2);
    conversion::encode_value(raw, 2, out.data());
    EXPECT_EQ(hex(out), c.wire);
  }
}

TEST(BigEndian16, KeepsItsInnerCodecsArgumentRange) {
  using Wide = codecs::BigEndian16<codecs::SignBit11, false>;
  // The argument bounds are the inner codec's, and so is the range check that refuses 4096.
  static_assert(Wide::min == INT32_MIN && Wide::max == INT32_MAX);
  std::int64_t raw = 0;
  EXPECT_EQ(Wide::to_raw(4096, "offset", raw).text(),
            "offset value 4096 out of range [-4095, 4095]");
  ASSERT_FALSE(Wide::to_raw(-1, "offset", raw));
  EXPECT_EQ(raw, 0x0108);  // 0x0801 high byte first
}

// Tells whether a codec declares the wire bounds it saturates to.
template <class C>
concept DeclaresWireBounds = requires {
  C::raw_min;
  C::raw_max;
};

TEST(BigEndian16, KeepsItsInnerCodecsWireBounds) {
  using Position = codecs::BigEndian16<codecs::Radians300DegCentre511<INT16_MIN, INT16_MAX>, true>;
  static_assert(Position::raw_min == INT16_MIN && Position::raw_max == INT16_MAX);
  // The wrapper declares wire bounds only when its inner codec does.
  static_assert(!DeclaresWireBounds<codecs::BigEndian16<codecs::Word, false>>);
}

// ---------------------------------------------------------------------------
// Codecs of the Feetech SCS family, on the register word. Cases marked
// "reordered" come out otherwise when the operations are regrouped.

using Centre511 = codecs::Radians300DegCentre511<INT16_MIN, INT16_MAX>;
using Speed = codecs::StepSpeed<codecs::Span300Deg1024, 0x3FF, 0x8000, UINT16_MAX>;
using Load = codecs::SignAbove<0x3FF, 0x400>;
using Percent = codecs::PercentTenths<100>;

struct WordCase {
  double v;
  std::int64_t word;
};

// Each value gives its word, and NaN is refused by the register's name
// without touching the output.
template <class Codec>
void expect_words(std::string_view reg, std::initializer_list<WordCase> cases) {
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.v);
    // The output starts at -1 on success and at 7 for NaN. The NaN case must leave the 7 in place.
    std::int64_t word = -1;
    ASSERT_FALSE(Codec::to_raw(c.v, reg, word));
    EXPECT_EQ(word, c.word);
  }
  std::int64_t word = 7;
  EXPECT_EQ(Codec::to_raw(nan, reg, word).text(), std::string(reg) + " value NaN is not a number");
  EXPECT_EQ(word, 7);
}

TEST(CentredPosition, CentreOffBeforeScalingOnReads) {
  // Only the low ten bits count, minus 511, before scaling by span / 1024. So -1 reads as 1023,
  // the value 512 steps up, and 0xFE00 reads as one step.
  EXPECT_EQ(Centre511::to_python(511), 0.0);
  EXPECT_EQ(Centre511::to_python(0), -2.6128806086985423);
  EXPECT_EQ(Centre511::to_python(1023), 2.6179938779914944);
  EXPECT_EQ(Centre511::to_python(4), -2.5924275315267336);  // reordered: ...734
  EXPECT_EQ(Centre511::to_python(-1), 2.6179938779914944);  // only the low ten bits
  EXPECT_EQ(Centre511::to_python(0xFE00), 0.0051132692929521375);
}

TEST(CentredPosition, CentreOnAfterScalingOnWrites) {
  // Reordered, the last two give 2 (scaled by 1024 / span) and 0 (centre
  // added in radians).
  expect_words<Centre511>("goal_position", {{0.0, 511},
                                            {-0.0, 511},
                                            {1.0, 706},
                                            {-2.6179938779914944, -1},
                                            {3.0, 1097},
                                            {-3.0, -75},
                                            {1e9, 32767},
                                            {-inf, -32768},
                                            {-2.602654070112638, 1},
                                            {-2.6077673394055902, 1}});
}

TEST(SignAbove, NegativeAboveTheLastPositiveWord) {
  // Any word above 0x3FF is negative, with magnitude word & 0x3FF. That is why 0x400 reads as 0
  // and 0xFFFF reads as -1023.
  EXPECT_EQ(Load::to_python(0x3FF), 1023);
  EXPECT_EQ(Load::to_python(0x400), 0);
  EXPECT_EQ(Load::to_python(0x401), -1);
  EXPECT_EQ(Load::to_python(0x801), -1);  // a bit test of 0x400 would give +1
  EXPECT_EQ(Load::to_python(0xFFFF), -1023);
}

TEST(StepSpeed, OneMultiplicationAndOneDivision) {
  // 0x8000 reads as +0.0, but 0x8400, whose low ten bits are also zero, reads as −0.0: the sign
  // does not follow the 0x8000 bit alone.
  EXPECT_TRUE(std::signbit(Speed::to_python(0x8400)));
  EXPECT_FALSE(std::signbit(Speed::to_python(0x8000)));
  EXPECT_EQ(Speed::to_python(0x8001), -0.0051132692929521375);
  EXPECT_EQ(Speed::to_python(0x3FF), 5.230874486690037);
  // 1.007314050711571 is word 197 read back; reordered (times 1 / step),
  // 0.015339807878856412 gives 2.
  expect_words<Speed>("goal_speed", {{1.0, 195},
                                     {-1.0, 0},
                                     {-inf, 0},
                                     {167.56, 0x8001},
                                     {inf, 0xFFFF},
                                     {1.007314050711571, 196},
                                     {0.015339807878856412, 3}});
}

TEST(PercentTenths, WholePercentsOut) {
  // Reads multiply by a tenth. Writes keep whole percents only, times ten, within 0 to 1000: 99.99
  // gives 990, 0.5 gives 0, and 150 gives 1000.
  EXPECT_EQ(Percent::to_python(3), 0.30000000000000004);  // not 3 / 10
  EXPECT_EQ(Percent::to_python(65535), 6553.5);
  expect_words<Percent>(
      "max_torque_limit",
      {{55.9, 550}, {99.99, 990}, {0.5, 0}, {150.0, 1000}, {inf, 1000}, {-5.0, 0}, {-inf, 0}});
}

// ---------------------------------------------------------------------------
// A model that converts as another does, by row name

using namespace table_terms;

// Codecs are looked up by row index, here 0 to 5. Rows 1 to 3 match Sts3215 rows by name and
// conversion; rows 4 and 5 do not.
constexpr RegisterDef extended_registers[] = {
    {"firmware_main_version", 0, 1, U8, C::Plain, ReadOnly},
    {"goal_position", 42, 2, I16, C::Radians, ReadWrite},
    {"goal_speed", 46, 2, U16, C::SignMagnitude, ReadWrite},
    {"present_load", 60, 2, U16, C::SignMagnitude, ReadOnly},
    {"present_speed", 58, 2, U16, C::Flag, ReadOnly},         // converts otherwise than STS3215's
    {"spare_speed", 90, 2, U16, C::SignMagnitude, ReadOnly},  // a row STS3215 lacks
};
struct Extended {
  static constexpr const auto& registers = extended_registers;
};
// A second model over the same table, whose codecs are taken from Extended rather than from
// Sts3215 directly.
struct SharesExtended {
  static constexpr const auto& registers = extended_registers;
};

}  // namespace

// Each row of Extended takes the codec of the Sts3215 row with the same name and conversion, if
// there is one.
template <std::size_t R>
struct kestrix::RegisterCodec<Extended, R> : SameCodecAs<Sts3215, Extended, R> {};
template <std::size_t R>
struct kestrix::RegisterCodec<SharesExtended, R> : RegisterCodec<Extended, R> {};

namespace {

TEST(SameCodecAs, RowsOfTheSameNameAndConversion) {
  static_assert(
      std::is_base_of_v<codecs::Radians4096<INT16_MIN, INT16_MAX>, RegisterCodec<Extended, 1>>);
  static_assert(std::is_base_of_v<codecs::SignMagnitudeSpeed, RegisterCodec<Extended, 2>>);
  static_assert(std::is_base_of_v<codecs::SignMagnitude<0x3FF, 0x400>, RegisterCodec<Extended, 3>>);
  static_assert(
      std::is_base_of_v<codecs::SignMagnitude<0x3FF, 0x400>, RegisterCodec<SharesExtended, 3>>);
  // No codec, and so the model's checks report the row.
  static_assert(!ReadingCodec<RegisterCodec<Extended, 4>>);
  static_assert(!ReadingCodec<RegisterCodec<Extended, 5>>);
  static_assert(!ReadingCodec<RegisterCodec<SharesExtended, 5>>);
  // The codec taken by delegation works at run time as well: 0x401 reads as -1.
  EXPECT_EQ((RegisterCodec<SharesExtended, 3>::to_python(0x401)), -1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Error texts are never cut short, however long their parts

TEST(BusErrorText, LongNamesAreKeptWhole) {
  // A 300-character name must appear whole in both the range text and the NaN text.
  const std::string name(300, 'x');
  const std::string text = BusError::range({name, 123, -4095, 4095}).text();
  EXPECT_EQ(text, name + " value 123 out of range [-4095, 4095]");
  EXPECT_EQ(BusError::not_a_number(name).text(), name + " value NaN is not a number");
}
