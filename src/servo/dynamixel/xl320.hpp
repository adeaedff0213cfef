// Dynamixel XL320 on Protocol 2.0: its control table, plain registers only.
#pragma once

#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace xl320 {

using namespace table_terms;

// The baud-rate register is spelled `baudrate` here, one word. Only the two
// positions are signed; speeds and loads keep their direction in bit 10 of an
// unsigned word, so FF FF reads as 65535 there. Addresses 10, 19 to 23, 26,
// 34, 43, 44 and 48 have no row: the raw-data methods still reach them.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 2, 1, U8, C::Plain, ReadOnly},
    {"id", 3, 1, U8, C::Plain, ReadWrite},
    {"baudrate", 4, 1, U8, C::Plain, ReadWrite},
    {"return_delay_time", 5, 1, U8, C::Plain, ReadWrite},
    {"cw_angle_limit", 6, 2, U16, C::Plain, ReadWrite},
    {"ccw_angle_limit", 8, 2, U16, C::Plain, ReadWrite},
    {"control_mode", 11, 1, U8, C::Plain, ReadWrite},
    {"temperature_limit", 12, 1, U8, C::Plain, ReadWrite},
    {"min_voltage_limit", 13, 1, U8, C::Plain, ReadWrite},
    {"max_voltage_limit", 14, 1, U8, C::Plain, ReadWrite},
    {"max_torque", 15, 2, U16, C::Plain, ReadWrite},
    {"status_return_level", 17, 1, U8, C::Plain, ReadWrite},
    {"shutdown", 18, 1, U8, C::Plain, ReadWrite},
    {"torque_enable", 24, 1, U8, C::Plain, ReadWrite},
    {"led", 25, 1, U8, C::Plain, ReadWrite},
    {"d_gain", 27, 1, U8, C::Plain, ReadWrite},
    {"i_gain", 28, 1, U8, C::Plain, ReadWrite},
    {"p_gain", 29, 1, U8, C::Plain, ReadWrite},
    {"goal_position", 30, 2, I16, C::Plain, ReadWrite},
    {"moving_speed", 32, 2, U16, C::Plain, ReadWrite},
    {"torque_limit", 35, 2, U16, C::Plain, ReadWrite},
    {"present_position", 37, 2, I16, C::Plain, ReadOnly},
    {"present_speed", 39, 2, U16, C::Plain, ReadOnly},
    {"present_load", 41, 2, U16, C::Plain, ReadOnly},
    {"present_voltage", 45, 1, U8, C::Plain, ReadOnly},
    {"present_temperature", 46, 1, U8, C::Plain, ReadOnly},
    {"registered", 47, 1, U8, C::Plain, ReadOnly},
    {"moving", 49, 1, U8, C::Plain, ReadOnly},
    {"hardware_error_status", 50, 1, U8, C::Plain, ReadOnly},
    {"punch", 51, 2, U16, C::Plain, ReadWrite},
};

}  // namespace xl320

struct Xl320 : DynamixelModel<ProtocolVersion::V2> {
  static constexpr std::string_view class_name = "Xl320PyController";
  static constexpr const auto& registers = xl320::registers;
};

}  // namespace kestrix
