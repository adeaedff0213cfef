// Dynamixel AX on Protocol 1.0: its control table and the 300-degree position
// conversion.
#pragma once

#include "servo/codecs.hpp"
#include "servo/dynamixel/dynamixel_model.hpp"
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

}  // namespace ax

struct Ax : DynamixelModel<ProtocolVersion::V1> {
  static constexpr std::string_view class_name = "AxPyController";
  static constexpr const auto& registers = ax::registers;
};

// Positions: 1024 steps over 300 degrees, step 512 at 0 rad. Writes saturate
// at the register's 16 bits, not at the 1023 steps of the span:
// 2.6179938779914944 gives 1024.
template <>
struct Codec<Ax, Conversion::Radians> : codecs::Radians300Deg<0, UINT16_MAX> {};

}  // namespace kestrix
