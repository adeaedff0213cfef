#include "duration.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace kestrix {

DurationError duration_from_secs_f32(float seconds, Duration& out) {
  if (std::isnan(seconds)) return DurationError::TooBigOrNan;
  if (seconds < 0.0f) return DurationError::Negative;                         // -0.0 passes as zero
  if (seconds >= 18446744073709551616.0f) return DurationError::TooBigOrNan;  // and +inf
  out = Duration{};
  if (seconds == 0.0f) return DurationError::None;

  // seconds = mantissa * 2^exponent with a 24-bit integer mantissa.
  int exp2 = 0;
  const float frac = std::frexp(seconds, &exp2);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 24));
  const int shift = 24 - exp2;  // seconds = mantissa / 2^shift
  if (shift <= 0) {
    out.secs = mantissa << -shift;
    return DurationError::None;
  }
  std::uint64_t fraction = mantissa;
  if (shift < 64) {
    out.secs = mantissa >> shift;
    fraction = mantissa & ((std::uint64_t{1} << shift) - 1);
  }
  // nanos = fraction * 1e9 / 2^shift, rounded half to even. The product is
  // below 2^54, so anything shifted by 56 or more rounds to zero.
  if (shift >= 56) return DurationError::None;
  const unsigned __int128 num = static_cast<unsigned __int128>(fraction) * 1000000000u;
  unsigned __int128 q = num >> shift;
  const unsigned __int128 rem = num - (q << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rem > half || (rem == half && (q & 1))) ++q;
  if (q >= 1000000000u) {
    out.secs += 1;
    q -= 1000000000u;
  }
  out.nanos = static_cast<std::uint32_t>(q);
  return DurationError::None;
}

namespace {

void real_sleep(const Duration& d) {
  timespec ts{static_cast<time_t>(d.secs), static_cast<long>(d.nanos)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

SleepFunction sleep_function = real_sleep;

}  // namespace

void sleep_for(const Duration& d) { sleep_function(d); }

void set_sleep_function(SleepFunction f) { sleep_function = f ? f : real_sleep; }

}  // namespace kestrix
