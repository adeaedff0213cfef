// A wait bound in whole seconds and nanoseconds, as the constructor's time-out
// becomes it.
#pragma once

#include <cstdint>

namespace kestrix {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
};

enum class DurationError : std::uint8_t { None, Negative, TooBigOrNan };

// Exact conversion of a single-precision time-out: the nearest nanosecond,
// ties to even. Negative values (but not -0.0), NaN, infinities and 2^64 s or
// more are refused.
DurationError duration_from_secs_f32(float seconds, Duration& out);

// Every pause the module takes (the drain's and the post-operation pause)
// goes through this, so that unit tests can observe pauses and fuzzers can
// skip them.
using SleepFunction = void (*)(const Duration&);
void sleep_for(const Duration& d);
void set_sleep_function(SleepFunction f);  // nullptr restores the real sleep

}  // namespace kestrix
