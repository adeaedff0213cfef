/*
 * Writers for two Feetech sign encodings: a speed to a sign-and-magnitude word, and an offset to
 * the sign-bit-11 word. Each out-of-range value becomes a range error.
 */
#include "servo/codecs.hpp"

namespace kestrix::codecs {

Status goal_speed_to_raw(double v, std::uint16_t& raw) {
  double m = std::fabs(v) * speed_steps_per_turn;
  m = m / two_pi;
  if (std::isfinite(m) && m <= 32767.0) {
    auto r = static_cast<std::uint16_t>(m);
    if (v < 0) r = static_cast<std::uint16_t>(r + 0x8000);
    raw = r;
    return {};
  }
  // The error shows the magnitude clamped into int64, with NaN as 0.
  std::int64_t shown = 0;
  if (std::isnan(m)) {
    shown = 0;
  } else if (m > 9223372036854774784.0) {
    shown = INT64_MAX;
  } else {
    shown = static_cast<std::int64_t>(m);
  }
  return BusError::range({"goal_speed", shown, -32767, 32767});
}

Status sign_bit11_to_raw(std::int32_t v, std::uint16_t& raw) {
  if (v < -4095 || v > 4095) return BusError::range({"offset", v, -4095, 4095});
  const auto m = static_cast<std::uint16_t>(v < 0 ? -v : v);
  // For 2500, magnitude bit 11 moves to bit 12: 2500 + 0x800 = 4548.
  if (v >= 0)
    raw = m < 0x800 ? m : static_cast<std::uint16_t>(m + 0x800);
  else
    raw = static_cast<std::uint16_t>(m < 0x800 ? m + 0x800 : m + 0x1000);
  return {};
}

}  // namespace kestrix::codecs
