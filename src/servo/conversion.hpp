// Value encodings and unit conversions shared by several device models. Each
// conversion runs in IEEE-754 double precision, one rounding per operation, in
// the order the device documentation gives; writes truncate toward zero and
// saturate to the raw type.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "bus_error.hpp"

namespace kestrix::conversion {

inline constexpr double two_pi = 6.283185307179586;
inline constexpr double pi = 3.141592653589793;
inline constexpr double steps_per_turn = 4096.0;
inline constexpr double speed_steps_per_turn = 4095.0;

// Little-endian bytes of a raw value of `width` bytes (two's complement for
// signed values; f32 values are passed as their bit pattern).
inline void encode_value(std::int64_t raw, std::size_t width, std::uint8_t* out) {
  const auto u = static_cast<std::uint64_t>(raw);
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

inline std::uint32_t f32_bits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline float f32_from_bits(std::uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The single nearest to a double, ties to even: beyond the largest single a
// magnitude from halfway to the next power of two on is infinite, below it
// the largest single. Spelled out because C++ leaves the cast undefined
// outside the single range.
inline float narrow_f32(double v) {
  constexpr double halfway_past_max = 0x1.ffffffp+127;
  if (std::fabs(v) >= halfway_past_max) return static_cast<float>(std::copysign(INFINITY, v));
  if (std::fabs(v) > FLT_MAX) return static_cast<float>(std::copysign(FLT_MAX, v));
  return static_cast<float>(v);
}

inline std::uint8_t flag_to_raw(bool v) { return v ? 1 : 0; }

// Saturating truncation of a double to [lo, hi]; NaN gives 0.
inline std::int64_t saturate(double x, double lo, double hi) {
  if (std::isnan(x)) return 0;
  if (x <= lo) return static_cast<std::int64_t>(lo);
  if (x >= hi) return static_cast<std::int64_t>(hi);
  return static_cast<std::int64_t>(x);
}

// Radians to 4096-step positions centred on 2048, for 16-bit registers.
inline std::int16_t radians_to_raw_i16(double v) {
  double x = v + pi;
  x = x * steps_per_turn;
  x = x / two_pi;
  return static_cast<std::int16_t>(saturate(x, -32768.0, 32767.0));
}

// Radians per second to a sign-and-magnitude speed word (bit 15 = negative),
// 4095 steps per turn.
Status goal_speed_to_raw(double v, std::uint16_t& raw);

// A signed offset to the sign-bit-11 encoding: bits 0-10 magnitude, bit 11
// sign, bit 11 of the magnitude moved to bit 12.
Status sign_bit11_to_raw(std::int32_t v, std::uint16_t& raw);

}  // namespace kestrix::conversion
