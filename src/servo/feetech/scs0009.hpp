// Feetech SCS0009 on the Feetech protocol: its control table and conversions.
#pragma once

#include "servo/codecs.hpp"
#include "servo/feetech/feetech_model.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace scs0009 {

using namespace table_terms;

// The servo keeps its converted two-byte registers high byte first, unlike
// `model` and every register of the STS family; their raw twins still read
// and write the two bytes low byte first, so that a raw value read and
// written back puts the same bytes on the wire. `ccw_dead_zone` and
// `hysteresis_loop` are two names for the byte at 27. `torque_enable` is a
// plain integer here, not a flag.
inline constexpr RegisterDef registers[] = {
    {"model", 3, 2, U16, C::Plain, ReadOnly},
    {"id", 5, 1, U8, C::Plain, ReadWrite},
    {"baudrate", 6, 1, U8, C::Plain, ReadWrite},
    {"return_delay_time", 7, 1, U8, C::Plain, ReadWrite},
    {"response_status_level", 8, 1, U8, C::Plain, ReadWrite},
    {"min_angle_limit", 9, 2, I16, C::Radians, ReadWrite},
    {"max_angle_limit", 11, 2, I16, C::Radians, ReadWrite},
    {"max_temperature_limit", 13, 1, U8, C::Plain, ReadWrite},
    {"max_voltage_limit", 14, 1, U8, C::Plain, ReadWrite},
    {"min_voltage_limit", 15, 1, U8, C::Plain, ReadWrite},
    {"max_torque_limit", 16, 2, U16, C::PercentTenths, ReadWrite},
    {"phase", 18, 1, U8, C::Plain, ReadWrite},
    {"unloading_condition", 19, 1, U8, C::Plain, ReadWrite},
    {"led_alarm_condition", 20, 1, U8, C::Plain, ReadWrite},
    {"p_coefficient", 21, 1, U8, C::Plain, ReadWrite},
    {"d_coefficient", 22, 1, U8, C::Plain, ReadWrite},
    {"i_coefficient", 23, 1, U8, C::Plain, ReadWrite},
    {"minimum_startup_force", 24, 2, U16, C::ByteSwapped, ReadWrite},
    {"cw_dead_zone", 26, 1, U8, C::Plain, ReadWrite},
    {"ccw_dead_zone", 27, 1, U8, C::Plain, ReadWrite},
    {"hysteresis_loop", 27, 1, U8, C::Plain, ReadWrite},
    {"protective_torque", 37, 1, U8, C::Plain, ReadWrite},
    {"protection_time", 38, 1, U8, C::Plain, ReadWrite},
    {"overload_torque", 39, 1, U8, C::Plain, ReadWrite},
    {"torque_enable", 40, 1, U8, C::Plain, ReadWrite},
    {"goal_position", 42, 2, I16, C::Radians, ReadWrite},
    {"goal_time", 44, 2, U16, C::ByteSwapped, ReadWrite},
    {"goal_speed", 46, 2, U16, C::SignMagnitude, ReadWrite},
    {"lock", 48, 1, U8, C::Flag, ReadWrite},
    {"present_position", 56, 2, I16, C::Radians, ReadOnly},
    {"present_speed", 58, 2, U16, C::SignMagnitude, ReadOnly},
    {"present_load", 60, 2, U16, C::SignMagnitude, ReadOnly},
    {"present_voltage", 62, 1, U8, C::Plain, ReadOnly},
    {"present_temperature", 63, 1, U8, C::Plain, ReadOnly},
    {"status", 65, 1, U8, C::Plain, ReadOnly},
    {"moving", 66, 1, U8, C::Flag, ReadOnly},
};

}  // namespace scs0009

struct Scs0009 : FeetechModel {
  static constexpr std::string_view class_name = "Scs0009PyController";
  static constexpr const auto& registers = scs0009::registers;
};

// Positions and angle limits: 1024 steps over 300 degrees in the word's low
// ten bits, step 511 at 0 rad; writes saturate at the signed word, not at the
// span.
template <>
struct Codec<Scs0009, Conversion::Radians>
    : codecs::BigEndian16<codecs::Radians300DegCentre511<INT16_MIN, INT16_MAX>, true> {};
// Goal time and minimum startup force: the word itself.
template <>
struct Codec<Scs0009, Conversion::ByteSwapped> : codecs::BigEndian16<codecs::Word, false> {};
// Torque limit in tenths of a percent, written in whole percents up to 100.
template <>
struct Codec<Scs0009, Conversion::PercentTenths>
    : codecs::BigEndian16<codecs::PercentTenths<100>, false> {};
template <>
struct Codec<Scs0009, Conversion::Flag> : codecs::Flag {};
// SignMagnitude: speeds in rad/s at one position step per second and loads as
// integers, both a ten-bit magnitude that is negative when the word lies above
// 0x8000 (speeds) or 0x400 (loads).
template <>
struct RegisterCodec<Scs0009, row_of<Scs0009>("goal_speed")>
    : codecs::BigEndian16<codecs::StepSpeed<codecs::Span300Deg1024, 0x3FF, 0x8000, UINT16_MAX>,
                          false> {};
template <>
struct RegisterCodec<Scs0009, row_of<Scs0009>("present_speed")>
    : RegisterCodec<Scs0009, row_of<Scs0009>("goal_speed")> {};
template <>
struct RegisterCodec<Scs0009, row_of<Scs0009>("present_load")>
    : codecs::BigEndian16<codecs::SignAbove<0x3FF, 0x400>, false> {};

}  // namespace kestrix
