// Dynamixel AX on Protocol 1.0: its control table and the 300-degree position
// conversion.
#pragma once

#include "dynamixel_protocol/handler.hpp"
#include "servo/conversion.hpp"
#include "servo/method_table.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace ax {

using namespace table_terms;

// Addresses 10, 19 to 23 and 45 have no row: they stay reachable through the
// raw-data methods only. Every Plain row is the whole unsigned word; no bit is
// read as a sign or a direction.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 2, 1, U8, C::Plain, ReadOnly},
    {"id", 3, 1, U8, C::Plain, ReadWrite},
    {"baudrate", 4, 1, U8, C::Plain, ReadWrite},
    {"return_delay_time", 5, 1, U8, C::Plain, ReadWrite},
    {"cw_angle_limit", 6, 2, U16, C::Radians, ReadWrite},
    {"ccw_angle_limit", 8, 2, U16, C::Radians, ReadWrite},
    {"temperature_limit", 11, 1, U8, C::Plain, ReadWrite},
    {"min_voltage_limit", 12, 1, U8, C::Plain, ReadWrite},
    {"max_voltage_limit", 13, 1, U8, C::Plain, ReadWrite},
    {"max_torque", 14, 2, U16, C::Plain, ReadWrite},
    {"status_return_level", 16, 1, U8, C::Plain, ReadWrite},
    {"alarm_led", 17, 1, U8, C::Plain, ReadWrite},
    {"shutdown", 18, 1, U8, C::Plain, ReadWrite},
    {"torque_enable", 24, 1, U8, C::Plain, ReadWrite},
    {"led", 25, 1, U8, C::Plain, ReadWrite},
    {"cw_compliance_margin", 26, 1, U8, C::Plain, ReadWrite},
    {"ccw_compliance_margin", 27, 1, U8, C::Plain, ReadWrite},
    {"cw_compliance_slope", 28, 1, U8, C::Plain, ReadWrite},
    {"ccw_compliance_slope", 29, 1, U8, C::Plain, ReadWrite},
    {"goal_position", 30, 2, U16, C::Radians, ReadWrite},
    {"moving_speed", 32, 2, U16, C::Plain, ReadWrite},
    {"torque_limit", 34, 2, U16, C::Plain, ReadWrite},
    {"present_position", 36, 2, U16, C::Radians, ReadOnly},
    {"present_speed", 38, 2, U16, C::Plain, ReadOnly},
    {"present_load", 40, 2, U16, C::Plain, ReadOnly},
    {"present_voltage", 42, 1, U8, C::Plain, ReadOnly},
    {"present_temperature", 43, 1, U8, C::Plain, ReadOnly},
    {"registered", 44, 1, U8, C::Plain, ReadOnly},
    {"moving", 46, 1, U8, C::Plain, ReadOnly},
    {"lock", 47, 1, U8, C::Plain, ReadWrite},
    {"punch", 48, 2, U16, C::Plain, ReadWrite},
};

// 1024 steps span 300 degrees (5π/3) and step 512 is 0 rad. The constants are
// the doubles nearest to 5π/3 and 5π/6; half_span is exactly span / 2.
inline constexpr double span = 5.235987755982989;
inline constexpr double half_span = 2.6179938779914944;
inline constexpr double step_scale = 0.0009765625;  // 2^-10
inline constexpr double steps = 1024.0;

// Each line is one rounding, in the device's order: scaling before the offset.
// (raw - 512) * span / 1024 differs in the last bits for many raw values.
inline double raw_300deg_to_radians(std::uint16_t raw) {
  double a = static_cast<double>(raw);
  a = a * span;
  a = a * step_scale;
  a = a + -half_span;
  return a;
}

// Truncates rather than rounds, and saturates at the register's 16 bits, not
// at the 1023 steps of the span: 2.6179938779914944 gives 1024.
inline std::uint16_t radians_300deg_to_raw(double v) {
  double x = v + half_span;
  x = x * steps;
  x = x / span;
  return static_cast<std::uint16_t>(conversion::saturate(x, 0.0, 65535.0));
}

struct Radians {
  static constexpr PyKind kind = PyKind::Float;
  static double to_python(std::int64_t raw) {
    return raw_300deg_to_radians(static_cast<std::uint16_t>(raw));
  }
  // NaN would silently become step 0, one end of the span, so it is refused
  // before anything is sent.
  static Status to_raw(double v, std::string_view reg, std::int64_t& raw) {
    if (std::isnan(v)) return BusError::not_a_number(reg);
    raw = radians_300deg_to_raw(v);
    return {};
  }
};

}  // namespace ax

struct Ax {
  static constexpr std::string_view class_name = "AxPyController";
  static constexpr const auto& registers = ax::registers;
  using Handler = DynamixelProtocolHandler;
  static Handler make_handler() { return Handler(std::nullopt, ProtocolVersion::V1); }
};

template <>
struct Codec<Ax, Conversion::Radians> : ax::Radians {};

}  // namespace kestrix
