// Dynamixel MX on Protocol 1.0: its control table and the 4096-step position
// conversion.
#pragma once

#include "servo/codecs.hpp"
#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace mx {

using namespace table_terms;

// Addresses 10, 19, 23, 29, 45 and 52 to 72 have no row: they stay reachable
// through the raw-data methods only. The 16-bit speeds, loads and torques are
// whole unsigned words; no bit is read as a direction.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 2, 1, U8, C::Plain, ReadOnly},
    {"id", 3, 1, U8, C::Plain, ReadWrite},
    {"baudrate", 4, 1, U8, C::Plain, ReadWrite},
    {"return_delay_time", 5, 1, U8, C::Plain, ReadWrite},
    {"cw_angle_limit", 6, 2, I16, C::Radians, ReadWrite},
    {"ccw_angle_limit", 8, 2, I16, C::Radians, ReadWrite},
    {"temperature_limit", 11, 1, U8, C::Plain, ReadWrite},
    {"min_voltage_limit", 12, 1, U8, C::Plain, ReadWrite},
    {"max_voltage_limit", 13, 1, U8, C::Plain, ReadWrite},
    {"max_torque", 14, 2, U16, C::Plain, ReadWrite},
    {"status_return_level", 16, 1, U8, C::Plain, ReadWrite},
    {"alarm_led", 17, 1, U8, C::Plain, ReadWrite},
    {"shutdown", 18, 1, U8, C::Plain, ReadWrite},
    {"multi_turn_offset", 20, 2, I16, C::Plain, ReadWrite},
    {"resolution_divider", 22, 1, U8, C::Plain, ReadWrite},
    {"torque_enable", 24, 1, U8, C::Plain, ReadWrite},
    {"led", 25, 1, U8, C::Plain, ReadWrite},
    {"d_gain", 26, 1, U8, C::Plain, ReadWrite},
    {"i_gain", 27, 1, U8, C::Plain, ReadWrite},
    {"p_gain", 28, 1, U8, C::Plain, ReadWrite},
    {"goal_position", 30, 2, I16, C::Radians, ReadWrite},
    {"moving_speed", 32, 2, U16, C::Plain, ReadWrite},
    {"torque_limit", 34, 2, U16, C::Plain, ReadWrite},
    {"present_position", 36, 2, I16, C::Radians, ReadOnly},
    {"present_speed", 38, 2, U16, C::Plain, ReadOnly},
    {"present_load", 40, 2, U16, C::Plain, ReadOnly},
    {"present_voltage", 42, 1, U8, C::Plain, ReadOnly},
    {"present_temperature", 43, 1, U8, C::Plain, ReadOnly},
    {"registered", 44, 1, U8, C::Plain, ReadOnly},
    {"moving", 46, 1, U8, C::Plain, ReadOnly},
    {"lock", 47, 1, U8, C::Plain, ReadWrite},
    {"punch", 48, 2, U16, C::Plain, ReadWrite},
    {"realtime_tick", 50, 2, U16, C::Plain, ReadOnly},
    {"goal_acceleration", 73, 1, U8, C::Plain, ReadWrite},
};

}  // namespace mx

struct Mx : DynamixelModel<ProtocolVersion::V1> {
  static constexpr std::string_view class_name = "MxPyController";
  static constexpr const auto& registers = mx::registers;
};

// Positions: 4096 steps per turn, step 2048 at 0 rad, over the whole signed
// 16-bit register (multi-turn steps read and write as they are).
template <>
struct Codec<Mx, Conversion::Radians> : codecs::Radians4096<INT16_MIN, INT16_MAX> {};

}  // namespace kestrix
