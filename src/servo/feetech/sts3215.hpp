// Feetech STS3215 on the Feetech protocol: its control table and conversions.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "feetech_protocol/handler.hpp"
#include "servo/conversion.hpp"
#include "servo/method_table.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace sts3215 {

using namespace table_terms;

inline constexpr RegisterDef registers[] = {
    {"model", 3, 2, U16, C::Plain, ReadOnly},
    {"id", 5, 1, U8, C::Plain, ReadWrite},
    {"baudrate", 6, 1, U8, C::Plain, ReadWrite},
    {"return_delay_time", 7, 1, U8, C::Plain, ReadWrite},
    {"response_status_level", 8, 1, U8, C::Plain, ReadWrite},
    {"min_angle_limit", 9, 2, U16, C::SignBit11, ReadWrite},
    {"max_angle_limit", 11, 2, U16, C::SignBit11, ReadWrite},
    {"max_temperature_limit", 13, 1, U8, C::Plain, ReadWrite},
    {"max_voltage_limit", 14, 1, U8, C::Plain, ReadWrite},
    {"min_voltage_limit", 15, 1, U8, C::Plain, ReadWrite},
    {"max_torque_limit", 16, 2, U16, C::Plain, ReadWrite},
    {"phase", 18, 1, U8, C::Plain, ReadWrite},
    {"unloading_condition", 19, 1, U8, C::Plain, ReadWrite},
    {"led_alarm_condition", 20, 1, U8, C::Plain, ReadWrite},
    {"p_coefficient", 21, 1, U8, C::Plain, ReadWrite},
    {"d_coefficient", 22, 1, U8, C::Plain, ReadWrite},
    {"i_coefficient", 23, 1, U8, C::Plain, ReadWrite},
    {"minimum_startup_force", 24, 2, U16, C::Plain, ReadWrite},
    {"cw_dead_zone", 26, 1, U8, C::Plain, ReadWrite},
    {"ccw_dead_zone", 27, 1, U8, C::Plain, ReadWrite},
    {"protection_current", 28, 2, U16, C::Plain, ReadWrite},
    {"angular_resolution", 30, 1, U8, C::Plain, ReadWrite},
    {"offset", 31, 2, U16, C::SignBit11, ReadWrite},
    {"mode", 33, 1, U8, C::Plain, ReadWrite},
    {"protective_torque", 34, 1, U8, C::Plain, ReadWrite},
    {"protection_time", 35, 1, U8, C::Plain, ReadWrite},
    {"overload_torque", 36, 1, U8, C::Plain, ReadWrite},
    {"speed_closed_loop_p_coefficient", 37, 1, U8, C::Plain, ReadWrite},
    {"over_current_protection_time", 38, 1, U8, C::Plain, ReadWrite},
    {"velocity_closed_loop_i_coefficient", 39, 1, U8, C::Plain, ReadWrite},
    {"torque_enable", 40, 1, U8, C::Flag, ReadWrite},
    {"acceleration", 41, 1, U8, C::Plain, ReadWrite},
    {"goal_position", 42, 2, I16, C::Radians, ReadWrite},
    {"goal_time", 44, 2, U16, C::Plain, ReadWrite},
    {"goal_speed", 46, 2, U16, C::SignMagnitude, ReadWrite},
    {"torque_limit", 48, 2, U16, C::Plain, ReadWrite},
    {"lock", 55, 1, U8, C::Flag, ReadWrite},
    {"present_position", 56, 2, U16, C::Mask12, ReadOnly},
    {"present_speed", 58, 2, U16, C::SignMagnitude, ReadOnly},
    {"present_load", 60, 2, U16, C::SignMagnitude, ReadOnly},
    {"present_voltage", 62, 1, U8, C::Plain, ReadOnly},
    {"present_temperature", 63, 1, U8, C::Plain, ReadOnly},
    {"status", 65, 1, U8, C::Plain, ReadOnly},
    {"moving", 66, 1, U8, C::Flag, ReadOnly},
    {"present_current", 69, 2, U16, C::Plain, ReadOnly},
    {"maximum_acceleration", 85, 2, U16, C::Plain, ReadWrite},
};

// The row of a register, by name; a name not in the table does not compile.
consteval std::size_t row(std::string_view name) {
  for (std::size_t i = 0; i < std::size(registers); ++i)
    if (registers[i].name == name) return i;
  throw "no such STS3215 register";
}

// Goal position: 4096 steps per turn, step 2048 at 0 rad, on a signed 16-bit
// word. The order of the operations is the device's and is kept exactly.
struct Radians {
  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    double a = static_cast<double>(raw);
    a = a * conversion::two_pi;
    a = a * 0.000244140625;
    a = a + -3.141592653589793;
    return a;
  }
  // NaN has no position: sending it as some step would move the servo.
  static Status to_raw(double v, std::string_view reg, std::int64_t& raw) {
    if (std::isnan(v)) return BusError::not_a_number(reg);
    raw = conversion::radians_to_raw_i16(v);
    return {};
  }
};

// Goal speed in rad/s as sign and magnitude: bit 15 the sign, 4095 (not
// 4096) steps per turn.
struct GoalSpeed {
  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    double m = static_cast<double>(raw & 0x7FFF);
    if (raw & 0x8000) m = -m;  // a zero magnitude keeps its sign: -0.0
    m = m * conversion::two_pi;
    return m / conversion::speed_steps_per_turn;
  }
  static Status to_raw(double v, std::string_view, std::int64_t& raw) {
    std::uint16_t r = 0;
    if (Status s = conversion::goal_speed_to_raw(v, r)) return s;
    raw = r;
    return {};
  }
};

// Present speed in steps, sign in bit 15.
struct PresentSpeed {
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) {
    const std::int64_t m = raw & 0x7FFF;
    return (raw & 0x8000) ? -m : m;
  }
};

// Present load: a 10-bit magnitude with its sign in bit 10; bits 11 to 15
// carry nothing.
struct PresentLoad {
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) {
    const std::int64_t m = raw & 0x3FF;
    return (raw & 0x400) ? -m : m;
  }
};

// Offsets and angle limits: bits 0-10 the magnitude, bit 11 the sign, bit 12
// the magnitude's bit 11.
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
    if (Status s = conversion::sign_bit11_to_raw(static_cast<std::int32_t>(v), r)) return s;
    raw = r;
    return {};
  }
};

// Present position: the low twelve bits, one turn.
struct Mask12 {
  static constexpr PyKind kind = PyKind::Int;
  static std::int64_t to_python(std::int64_t raw) { return raw & 0xFFF; }
};

struct Flag {
  static constexpr PyKind kind = PyKind::Bool;
  static bool to_python(std::int64_t raw) { return raw != 0; }
  static Status to_raw(bool v, std::string_view, std::int64_t& raw) {
    raw = conversion::flag_to_raw(v);
    return {};
  }
};

}  // namespace sts3215

struct Sts3215 {
  static constexpr std::string_view class_name = "Sts3215PyController";
  static constexpr const auto& registers = sts3215::registers;
  // The Feetech factory reset keeps nothing, so a request to keep the id or
  // the baud rate is refused before anything is sent.
  static constexpr bool factory_reset_keeps_nothing = true;
  using Handler = FeetechProtocolHandler;
  static Handler make_handler() { return Handler(std::nullopt); }
};

template <>
struct Codec<Sts3215, Conversion::Radians> : sts3215::Radians {};
template <>
struct Codec<Sts3215, Conversion::SignBit11> : sts3215::SignBit11 {};
template <>
struct Codec<Sts3215, Conversion::Mask12> : sts3215::Mask12 {};
template <>
struct Codec<Sts3215, Conversion::Flag> : sts3215::Flag {};
// SignMagnitude takes different units on each of its rows, so they pick their
// codecs one by one.
template <>
struct RegisterCodec<Sts3215, sts3215::row("goal_speed")> : sts3215::GoalSpeed {};
template <>
struct RegisterCodec<Sts3215, sts3215::row("present_speed")> : sts3215::PresentSpeed {};
template <>
struct RegisterCodec<Sts3215, sts3215::row("present_load")> : sts3215::PresentLoad {};

}  // namespace kestrix
