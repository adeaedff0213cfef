// The time-out given as single-precision seconds becomes exact seconds and
// nanoseconds, rounded to the nearest nanosecond with ties to even.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "duration.hpp"

using namespace kestrix;

namespace {

TEST(Duration, FromSecsF32) {
  struct Case {
    float seconds;
    std::uint64_t secs;
    std::uint32_t nanos;
  };
  const Case cases[] = {
      {0.0f, 0, 0},
      {-0.0f, 0, 0},
      {1.0f, 1, 0},
      {1.5f, 1, 500000000},
      {0.25f, 0, 250000000},
      // The float nearest 0.1 is 0.100000001490116119384765625.
      {0.1f, 0, 100000001},
      // 0.00100000004749745130538940429688
      {0.001f, 0, 1000000},
      // 2.7000000476837158203125
      {2.7f, 2, 700000048},
      // 123456.7890625
      {123456.789f, 123456, 789062500},
      // 9.98999993839e-10 rounds up to one nanosecond.
      {0.999e-9f, 0, 1},
      // 4.656e-10 and the float nearest 5e-10 both lie below half a nanosecond.
      {4.656e-10f, 0, 0},
      {5e-10f, 0, 0},
      {std::numeric_limits<float>::denorm_min(), 0, 0},
      // Exact halves of a nanosecond (k / 1024 s with k odd) round to even.
      {std::bit_cast<float>(0x3A800000u), 0, 976562},   // 976562.5 ns
      {std::bit_cast<float>(0x3B400000u), 0, 2929688},  // 2929687.5 ns
      {5.0f / 1024.0f, 0, 4882812},                     // 4882812.5 ns
      {7.0f / 1024.0f, 0, 6835938},                     // 6835937.5 ns
      {1.0f + 1.0f / 1024.0f, 1, 976562},
      {3.0e9f, 3000000000u, 0},
      // The largest float below 2^64.
      {18446742974197923840.0f, 18446742974197923840u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Duration d{99, 99};
    ASSERT_EQ(duration_from_secs_f32(c.seconds, d), DurationError::None);
    EXPECT_EQ(d.secs, c.secs);
    EXPECT_EQ(d.nanos, c.nanos);
  }
}

TEST(Duration, Refused) {
  struct Case {
    float seconds;
    DurationError error;
  };
  const Case cases[] = {
      {-0.001f, DurationError::Negative},
      {-1.0f, DurationError::Negative},
      {-std::numeric_limits<float>::denorm_min(), DurationError::Negative},
      {std::numeric_limits<float>::quiet_NaN(), DurationError::TooBigOrNan},
      {std::numeric_limits<float>::infinity(), DurationError::TooBigOrNan},
      {-std::numeric_limits<float>::infinity(), DurationError::Negative},
      {1e20f, DurationError::TooBigOrNan},
      {18446744073709551616.0f, DurationError::TooBigOrNan},  // 2^64
      {std::numeric_limits<float>::max(), DurationError::TooBigOrNan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Duration d;
    EXPECT_EQ(duration_from_secs_f32(c.seconds, d), c.error);
  }
}

}  // namespace
