// Feetech STS3215 on the Feetech protocol: its control table and conversions.
#pragma once

#include "servo/codecs.hpp"
#include "servo/feetech/feetech_model.hpp"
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

}  // namespace sts3215

struct Sts3215 : FeetechModel {
  static constexpr std::string_view class_name = "Sts3215PyController";
  static constexpr const auto& registers = sts3215::registers;
};

// Goal position: 4096 steps per turn, step 2048 at 0 rad, on a signed 16-bit
// word.
template <>
struct Codec<Sts3215, Conversion::Radians> : codecs::Radians4096<INT16_MIN, INT16_MAX> {};
// Offsets and angle limits: bits 0-10 the magnitude, bit 11 the sign, bit 12
// the magnitude's bit 11.
template <>
struct Codec<Sts3215, Conversion::SignBit11> : codecs::SignBit11 {};
// Present position: the low twelve bits, one turn.
template <>
struct Codec<Sts3215, Conversion::Mask12> : codecs::Mask<0xFFF> {};
template <>
struct Codec<Sts3215, Conversion::Flag> : codecs::Flag {};
// SignMagnitude takes different units on each of its rows, so they pick their
// codecs one by one: goal speed in rad/s with bit 15 the sign and 4095 steps
// per turn; present speed in steps, sign in bit 15; present load a 10-bit
// magnitude with its sign in bit 10, bits 11 to 15 carrying nothing.
template <>
struct RegisterCodec<Sts3215, row_of<Sts3215>("goal_speed")> : codecs::SignMagnitudeSpeed {};
template <>
struct RegisterCodec<Sts3215, row_of<Sts3215>("present_speed")>
    : codecs::SignMagnitude<0x7FFF, 0x8000> {};
template <>
struct RegisterCodec<Sts3215, row_of<Sts3215>("present_load")>
    : codecs::SignMagnitude<0x3FF, 0x400> {};

}  // namespace kestrix
