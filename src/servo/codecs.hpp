// The conversions between a register's raw integer and its Python value, each
// a small named pair with its constants beside it, shared by every model that
// uses it. A model's file names, for each conversion its table uses, the codec
// that carries it out:
//
//   template <>
//   struct Codec<Mx, Conversion::Radians> : codecs::Radians4096<INT16_MIN, INT16_MAX> {};
//
// A codec provides
//   static constexpr PyKind kind;               how its value crosses to Python
//   static T to_python(std::int64_t raw);       T = KindValue<kind>
//   static Status to_raw(T v, std::string_view reg, std::int64_t& raw);
//                                               for writable rows; `reg` names the
//                                               register in its errors
//   static constexpr std::int64_t min, max;     optional: the range of an integer
//                                               argument, when it is not the wire
//                                               type's
// Every conversion runs in IEEE-754 double precision, one rounding per
// operation, in the order the device documentation gives: results are
// compared bit for bit, and the mathematically equal reorderings differ in
// the last bits. Writes truncate toward zero and saturate.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "bus_error.hpp"
#include "servo/register.hpp"

namespace kestrix {

// How a register's value crosses the binding. A record takes its Python form
// from its RecordDef.
enum class PyKind : std::uint8_t { Int, Float, Bool, Record };

// The C++ value of a scalar kind.
template <PyKind K>
using KindValue = std::conditional_t<K == PyKind::Float, double,
                                     std::conditional_t<K == PyKind::Bool, bool, std::int64_t>>;

template <class C>
concept ReadingCodec = requires(std::int64_t raw) {
  { C::kind } -> std::convertible_to<PyKind>;
  { C::to_python(raw) } -> std::convertible_to<KindValue<C::kind>>;
};

template <class C>
concept WritingCodec = ReadingCodec<C> && requires(KindValue<C::kind> v, std::int64_t& raw) {
  { C::to_raw(v, std::string_view{}, raw) } -> std::same_as<Status>;
};

// Each model specialises this for the conversions its table uses.
template <class Model, Conversion C>
struct Codec;

template <class T>
concept Complete = requires {
  sizeof(T);
};

// The codec of one register: its model's codec for the register's conversion.
// A model whose conversion kind takes different units on different rows
// specialises this for those rows instead; a row with neither has no codec
// and is reported by the model's checks. A model that shares another's table
// and conversions says so in one line:
//
//   template <std::size_t R>
//   struct RegisterCodec<Sm40Bl, R> : RegisterCodec<Sts3025Bl, R> {};
template <class Model, std::size_t R>
struct RegisterCodec {};

template <class Model, std::size_t R>
requires Complete<Codec<Model, Model::registers[R].conversion>>
struct RegisterCodec<Model, R> : Codec<Model, Model::registers[R].conversion> {
};

// The row of a model's table by name; the table's size when there is none.
template <class Model>
constexpr std::size_t row_named(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(Model::registers) && Model::registers[i].name != name) ++i;
  return i;
}

// The row of a register by name, to specialise RegisterCodec for it; a name
// the table lacks does not compile.
template <class Model>
consteval std::size_t row_of(std::string_view name) {
  const std::size_t i = row_named<Model>(name);
  if (i == std::size(Model::registers)) throw "no register of this name in the model's table";
  return i;
}

// A row converting as the row of the same name and conversion in another
// model's table. Rows the other table lacks, or converts otherwise, get no
// codec. A model whose table extends another's says so in one line:
//
//   template <std::size_t R>
//   struct RegisterCodec<Sts3025Bl, R> : SameCodecAs<Sts3215, Sts3025Bl, R> {};
template <class Other, class Model, std::size_t R,
          std::size_t O = row_named<Other>(Model::registers[R].name)>
struct SameCodecAs {};

template <class Other, class Model, std::size_t R, std::size_t O>
requires(O < std::size(Other::registers) &&
         Other::registers[O].conversion ==
             Model::registers[R].conversion) struct SameCodecAs<Other, Model, R, O>
    : RegisterCodec<Other, O> {
};

namespace codecs {

inline constexpr double pi = 3.141592653589793;
inline constexpr double two_pi = 6.283185307179586;

// Saturating truncation of a double to [lo, hi]; NaN gives 0.
inline std::int64_t saturate(double x, double lo, double hi) {
  if (std::isnan(x)) return 0;
  if (x <= lo) return static_cast<std::int64_t>(lo);
  if (x >= hi) return static_cast<std::int64_t>(hi);
  return static_cast<std::int64_t>(x);
}

// ---------------------------------------------------------------------------
// Positions in radians

// The scale of a position register: `steps` steps span `span` radians and
// step steps / 2 is 0 rad.
struct Turn4096 {  // one turn
  static constexpr double span = two_pi;
  static constexpr double steps = 4096.0;
};
struct Span300Deg1024 {  // 300 degrees, the double nearest to 5π/3
  static constexpr double span = 5.235987755982989;
  static constexpr double steps = 1024.0;
};

// A position on a register whose wire bounds are [Lo, Hi]. Each line is one
// rounding, in the device's order: scaling before the offset on reads, the
// offset first on writes. (raw - centre) * span / steps differs in the last
// bits for many steps. Writes truncate rather than round and saturate at the
// wire bounds, not at the span: no angle is wrapped into one turn.
template <class Scale, std::int64_t Lo, std::int64_t Hi>
struct Position {
  static constexpr double span = Scale::span;
  static constexpr double steps = Scale::steps;
  static constexpr double half_span = span / 2;    // exact
  static constexpr double per_step = 1.0 / steps;  // exact: steps is a power of two
  static constexpr std::int64_t raw_min = Lo, raw_max = Hi;

  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    double a = static_cast<double>(raw);
    a = a * span;
    a = a * per_step;
    a = a + -half_span;
    return a;
  }
  // The step of an angle; NaN gives step 0.
  static std::int64_t steps_of(double v) {
    double x = v + half_span;
    x = x * steps;
    x = x / span;
    return saturate(x, static_cast<double>(Lo), static_cast<double>(Hi));
  }
  // NaN has no position: sent as step 0 it would move the servo to one end.
  static Status to_raw(double v, std::string_view reg, std::int64_t& raw) {
    if (std::isnan(v)) return BusError::not_a_number(reg);
    raw = steps_of(v);
    return {};
  }
};

static_assert(Turn4096::span / 2 == pi && Span300Deg1024::span / 2 == 2.6179938779914944);

// 4096 steps per turn, step 2048 at 0 rad (Dynamixel X and MX, Feetech STS).
template <std::int64_t Lo, std::int64_t Hi>
using Radians4096 = Position<Turn4096, Lo, Hi>;

// 1024 steps over 300 degrees, step 512 at 0 rad (Dynamixel AX).
template <std::int64_t Lo, std::int64_t Hi>
using Radians300Deg = Position<Span300Deg1024, Lo, Hi>;

// A position counted from a centre step that need not be half the span, in
// the low `Bits` of its register; the other bits never move it. The device
// takes the centre off before scaling on reads and adds it after scaling on
// writes, the opposite order to Position's. Writes are neither masked nor
// kept within the span: they saturate at [Lo, Hi] only, so an angle past
// either end reads back wrapped by a multiple of the span.
template <class Scale, std::int64_t Centre, std::int64_t Bits, std::int64_t Lo, std::int64_t Hi>
struct CentredPosition {
  static constexpr double span = Scale::span;
  static constexpr double steps = Scale::steps;
  static constexpr double per_step = 1.0 / steps;  // exact: steps is a power of two
  static constexpr std::int64_t raw_min = Lo, raw_max = Hi;

  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    double a = static_cast<double>((raw & Bits) - Centre);
    a = a * span;
    a = a * per_step;
    return a;
  }
  static std::int64_t steps_of(double v) {
    double x = v * steps;
    x = x / span;
    x = x + static_cast<double>(Centre);
    return saturate(x, static_cast<double>(Lo), static_cast<double>(Hi));
  }
  static Status to_raw(double v, std::string_view reg, std::int64_t& raw) {
    if (std::isnan(v)) return BusError::not_a_number(reg);
    raw = steps_of(v);
    return {};
  }
};

// 1024 steps over 300 degrees in the low ten bits, step 511 at 0 rad
// (Feetech SCS).
template <std::int64_t Lo, std::int64_t Hi>
using Radians300DegCentre511 = CentredPosition<Span300Deg1024, 511, 0x3FF, Lo, Hi>;

// ---------------------------------------------------------------------------
// Flags, masks and words

// Any non-zero byte reads as true; a write sends 1 or 0.
struct Flag {
  static constexpr PyKind kind = PyKind::Bool;
  static bool to_python(std::int64_t raw) { return raw != 0; }
  static Status to_raw(bool v, std::string_view, std::int64_t& raw) {
    raw = v ? 1 : 0;
    return {};
  }
};

// The bits of `Bits` only; read-only.
template <std::int64_t Bits>
struct Mask {
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) { return raw & Bits; }
};

// The raw integer as it stands: the inner codec of a word that only needs
// its bytes reordered.
struct Word {
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) { return raw; }
  static Status to_raw(std::int64_t v, std::string_view, std::int64_t& raw) {
    raw = v;
    return {};
  }
};

// ---------------------------------------------------------------------------
// Feetech sign encodings

// A magnitude in the bits of `MagnitudeBits` and its sign in `SignBit`, as a
// signed integer; read-only.
template <std::int64_t MagnitudeBits, std::int64_t SignBit>
struct SignMagnitude {
  static_assert((MagnitudeBits & SignBit) == 0);
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) {
    const std::int64_t m = raw & MagnitudeBits;
    return (raw & SignBit) ? -m : m;
  }
};

// Radians per second to a sign-and-magnitude speed word (bit 15 = negative),
// 4095 steps per turn; a magnitude past 32767 steps is a range error.
Status goal_speed_to_raw(double v, std::uint16_t& raw);

inline constexpr double speed_steps_per_turn = 4095.0;

// A speed in radians per second as sign and magnitude: bit 15 the sign,
// 4095 (not 4096) steps per turn.
struct SignMagnitudeSpeed {
  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    double m = static_cast<double>(raw & 0x7FFF);
    if (raw & 0x8000) m = -m;  // a zero magnitude keeps its sign: -0.0
    m = m * two_pi;
    return m / speed_steps_per_turn;
  }
  static Status to_raw(double v, std::string_view, std::int64_t& raw) {
    std::uint16_t r = 0;
    if (Status s = goal_speed_to_raw(v, r)) return s;
    raw = r;
    return {};
  }
};

// A signed offset to the sign-bit-11 encoding: bits 0-10 magnitude, bit 11
// sign, bit 11 of the magnitude moved to bit 12. Outside ±4095 a range error
// that names "offset", whichever register it was.
Status sign_bit11_to_raw(std::int32_t v, std::uint16_t& raw);

struct SignBit11 {
  static constexpr PyKind kind = PyKind::Int;
  // The argument is taken as any signed 32-bit integer; the encoding's own
  // bound (±4095) is a conversion range error under the lock.
  static constexpr std::int64_t min = INT32_MIN;
  static constexpr std::int64_t max = INT32_MAX;
  static std::int64_t to_python(std::int64_t raw) {
    if (raw < 0x800) return raw;
    if (raw < 0x1000) return -(raw - 0x800);
    if (raw < 0x1800) return raw - 0x800;
    if (raw < 0x2000) return -(raw - 0x1000);
    return raw & 0xFFF;
  }
  static Status to_raw(std::int64_t v, std::string_view, std::int64_t& raw) {
    std::uint16_t r = 0;
    if (Status s = sign_bit11_to_raw(static_cast<std::int32_t>(v), r)) return s;
    raw = r;
    return {};
  }
};

// A magnitude in the bits of `MagnitudeBits`, negative when the whole word
// lies above `LastPositive`: a comparison, not a bit test, so a bit outside
// the magnitude also makes it negative and the word `LastPositive` itself
// reads as 0. Read-only.
template <std::int64_t MagnitudeBits, std::int64_t LastPositive>
struct SignAbove {
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) {
    const std::int64_t m = raw & MagnitudeBits;
    return raw > LastPositive ? -m : m;
  }
};

// A speed in radians per second as position steps per second of `Scale`,
// with SignAbove's magnitude and sign: a word above `LastPositive` with no
// magnitude reads -0.0. Writes set no direction: a negative speed saturates
// to 0 like any value below the range, and a magnitude past `MagnitudeBits`
// is sent whole, to be read back cut to them. NaN is refused: sent as 0 it
// would be a stop nobody asked for.
template <class Scale, std::int64_t MagnitudeBits, std::int64_t LastPositive, std::int64_t Hi>
struct StepSpeed {
  static constexpr double per_step = Scale::span / Scale::steps;  // exact
  static constexpr std::int64_t raw_min = 0, raw_max = Hi;

  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    const auto m = static_cast<double>(raw & MagnitudeBits);
    return m * (raw > LastPositive ? -per_step : per_step);
  }
  static Status to_raw(double v, std::string_view reg, std::int64_t& raw) {
    if (std::isnan(v)) return BusError::not_a_number(reg);
    raw = saturate(v / per_step, 0.0, static_cast<double>(Hi));
    return {};
  }
};

static_assert(Span300Deg1024::span / Span300Deg1024::steps == 0.0051132692929521375);

// ---------------------------------------------------------------------------
// Percentages

// A percentage kept in tenths of a percent and written in whole percents:
// the value is clamped to [0, MaxPercent] and its fraction dropped before
// the scaling by ten (55.9 gives 550). Reads take the whole word, unmasked.
// NaN is refused rather than sent as a limit of 0.
template <std::int64_t MaxPercent>
struct PercentTenths {
  static constexpr double tenth = 0.1;
  static constexpr std::int64_t raw_min = 0, raw_max = MaxPercent * 10;

  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) { return static_cast<double>(raw) * tenth; }
  static Status to_raw(double v, std::string_view reg, std::int64_t& raw) {
    if (std::isnan(v)) return BusError::not_a_number(reg);
    raw = saturate(v, 0.0, static_cast<double>(MaxPercent)) * 10;
    return {};
  }
};

// ---------------------------------------------------------------------------
// Byte order

// The integer-argument range of a codec that declares one.
template <class Inner>
struct ArgumentRangeOf {};
template <class Inner>
requires requires {
  Inner::min;
  Inner::max;
}
struct ArgumentRangeOf<Inner> {
  static constexpr std::int64_t min = Inner::min, max = Inner::max;
};

// The wire bounds a codec saturates to, for the model's checks, when it
// declares them.
template <class Inner>
struct RawRangeOf {};
template <class Inner>
requires requires {
  Inner::raw_min;
  Inner::raw_max;
}
struct RawRangeOf<Inner> {
  static constexpr std::int64_t raw_min = Inner::raw_min, raw_max = Inner::raw_max;
};

// A two-byte register the device stores high byte first, while its raw twins
// read it low byte first as every other register: Inner converts the word W
// (the bytes as the device means them); the raw value R is W with its two
// bytes exchanged. W and R are signed words when Signed. Raws of a signed
// type arrive sign-extended, so they are masked before the exchange.
template <class Inner, bool Signed>
struct BigEndian16 : ArgumentRangeOf<Inner>, RawRangeOf<Inner> {
  static std::int64_t swap(std::int64_t raw) {
    const auto u = static_cast<std::uint16_t>(raw & 0xFFFF);
    const auto w = static_cast<std::uint16_t>(u << 8 | u >> 8);
    return Signed ? std::int64_t{static_cast<std::int16_t>(w)} : std::int64_t{w};
  }

  static constexpr PyKind kind = Inner::kind;
  static KindValue<kind> to_python(std::int64_t raw) { return Inner::to_python(swap(raw)); }
  static Status to_raw(KindValue<kind> v, std::string_view reg,
                       std::int64_t& raw) requires WritingCodec<Inner> {
    std::int64_t w = 0;
    if (Status s = Inner::to_raw(v, reg, w)) return s;
    raw = swap(w);
    return {};
  }
};

}  // namespace codecs
}  // namespace kestrix
