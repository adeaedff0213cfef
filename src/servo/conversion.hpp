// How a register's value becomes bytes and back, below any unit conversion:
// little-endian words and single-precision bit patterns. The conversions
// themselves, as named codec pairs, live in codecs.hpp.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kestrix::conversion {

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

}  // namespace kestrix::conversion
