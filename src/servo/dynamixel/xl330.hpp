// Dynamixel XL330 on Protocol 2.0: its control table and conversions.
#pragma once

#include "servo/codecs.hpp"
#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace xl330 {

using namespace table_terms;

// The XL330 control table; each row gives name, address, byte width, wire type, conversion and
// access. Two pairs of rows alias one word: `current_limit` and `torque_limit` both sit at 38, and
// `moving_speed` and `velocity_limit` both sit at 44, so writing either name changes the other.
// Addresses such as 14 to 19, 56 to 59 and 180 to 223 have no row. Only the four position rows
// convert to radians: step 3072 reads as (3072 - 2048) / 4096 turns, that is π/2 rad.
// `torque_enable` is the only flag row; every other row keeps its raw integer.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"model_information", 2, 4, U32, C::Plain, ReadOnly},
    {"firmware_version", 6, 1, U8, C::Plain, ReadWrite},
    {"id", 7, 1, U8, C::Plain, ReadWrite},
    {"baud_rate", 8, 1, U8, C::Plain, ReadWrite},
    {"return_delay_time", 9, 1, U8, C::Plain, ReadWrite},
    {"drive_mode", 10, 1, U8, C::Plain, ReadWrite},
    {"operating_mode", 11, 1, U8, C::Plain, ReadWrite},
    {"secondary_id", 12, 1, U8, C::Plain, ReadWrite},
    {"protocol_type", 13, 1, U8, C::Plain, ReadWrite},
    {"homing_offset", 20, 4, I32, C::Plain, ReadWrite},
    {"moving_threshold", 24, 4, U32, C::Plain, ReadWrite},
    {"temperature_limit", 31, 1, U8, C::Plain, ReadWrite},
    {"max_voltage_limit", 32, 2, U16, C::Plain, ReadWrite},
    {"min_voltage_limit", 34, 2, U16, C::Plain, ReadWrite},
    {"pwm_limit", 36, 2, U16, C::Plain, ReadWrite},
    {"current_limit", 38, 2, U16, C::Plain, ReadWrite},
    {"torque_limit", 38, 2, U16, C::Plain, ReadWrite},
    {"acceleration_limit", 40, 4, U32, C::Plain, ReadWrite},
    {"moving_speed", 44, 4, U32, C::Plain, ReadWrite},
    {"velocity_limit", 44, 4, U32, C::Plain, ReadWrite},
    {"max_position_limit", 48, 4, I32, C::Radians, ReadWrite},
    {"min_position_limit", 52, 4, I32, C::Radians, ReadWrite},
    {"startup_configuration", 60, 1, U8, C::Plain, ReadWrite},
    {"pwm_slope", 62, 1, U8, C::Plain, ReadWrite},
    {"shutdown", 63, 1, U8, C::Plain, ReadWrite},
    {"torque_enable", 64, 1, U8, C::Flag, ReadWrite},
    {"led", 65, 1, U8, C::Plain, ReadWrite},
    {"status_return_level", 68, 1, U8, C::Plain, ReadWrite},
    {"registered_instruction", 69, 1, U8, C::Plain, ReadWrite},
    {"hardware_error_status", 70, 1, U8, C::Plain, ReadWrite},
    {"velocity_i_gain", 76, 2, U16, C::Plain, ReadWrite},
    {"velocity_p_gain", 78, 2, U16, C::Plain, ReadWrite},
    {"position_d_gain", 80, 2, U16, C::Plain, ReadWrite},
    {"position_i_gain", 82, 2, U16, C::Plain, ReadWrite},
    {"position_p_gain", 84, 2, U16, C::Plain, ReadWrite},
    {"feedforward_2nd_gain", 88, 2, U16, C::Plain, ReadWrite},
    {"feedforward_1st_gain", 90, 2, U16, C::Plain, ReadWrite},
    {"bus_watchdog", 98, 1, U8, C::Plain, ReadWrite},
    {"goal_pwm", 100, 2, U16, C::Plain, ReadWrite},
    {"goal_current", 102, 2, I16, C::Plain, ReadWrite},
    {"goal_velocity", 104, 4, I32, C::Plain, ReadWrite},
    {"profile_acceleration", 108, 4, U32, C::Plain, ReadWrite},
    {"profile_velocity", 112, 4, U32, C::Plain, ReadWrite},
    {"goal_position", 116, 4, I32, C::Radians, ReadWrite},
    {"realtime_tick", 120, 2, U16, C::Plain, ReadOnly},
    {"moving", 122, 1, U8, C::Plain, ReadOnly},
    {"moving_status", 123, 1, U8, C::Plain, ReadOnly},
    {"present_pwm", 124, 2, U16, C::Plain, ReadOnly},
    {"present_current", 126, 2, I16, C::Plain, ReadOnly},
    {"present_velocity", 128, 4, I32, C::Plain, ReadOnly},
    {"present_position", 132, 4, I32, C::Radians, ReadOnly},
    {"velocity_trajectory", 136, 4, U32, C::Plain, ReadOnly},
    {"position_trajectory", 140, 4, U32, C::Plain, ReadOnly},
    {"present_input_voltage", 144, 2, U16, C::Plain, ReadOnly},
    {"present_temperature", 146, 1, U8, C::Plain, ReadOnly},
    {"backup_ready", 147, 1, U8, C::Plain, ReadOnly},
    {"indirect_address_1", 168, 2, U16, C::Plain, ReadWrite},
    {"indirect_address_2", 170, 2, U16, C::Plain, ReadWrite},
    {"indirect_address_3", 172, 2, U16, C::Plain, ReadWrite},
    {"indirect_address_4", 174, 2, U16, C::Plain, ReadWrite},
    {"indirect_address_5", 176, 2, U16, C::Plain, ReadWrite},
    {"indirect_address_6", 178, 2, U16, C::Plain, ReadWrite},
    {"indirect_data_1", 224, 1, U8, C::Plain, ReadWrite},
    {"indirect_data_2", 225, 1, U8, C::Plain, ReadWrite},
    {"indirect_data_3", 226, 1, U8, C::Plain, ReadWrite},
    {"indirect_data_4", 227, 1, U8, C::Plain, ReadWrite},
    {"indirect_data_5", 228, 1, U8, C::Plain, ReadWrite},
    {"indirect_data_6", 229, 1, U8, C::Plain, ReadWrite},
};

}  // namespace xl330

// Inherits its handler from DynamixelModel on Protocol 2.0, so `make_handler` builds a
// DynamixelProtocolHandler with no post-operation pause. Together with `class_name` and
// `registers`, this gives everything the ControllerModel concept requires.
struct Xl330 : DynamixelModel<ProtocolVersion::V2> {
  // The Python class name given to `create_controller_type<Xl330>` in xl330.cpp.
  // `describe_classes` lists it first, ahead of any record classes.
  static constexpr std::string_view class_name = "Xl330PyController";
  // A reference to the table, not a copy. The row indices that `layout` and `row_of` compute come
  // from its order, so reordering rows renumbers every generated method and every `RegisterCodec`
  // specialisation keyed by row.
  static constexpr const auto& registers = xl330::registers;
};

// Positions: 4096 steps per turn, step 2048 at 0 rad, on signed 32-bit
// registers.
template <>
struct Codec<Xl330, Conversion::Radians> : codecs::Radians4096<INT32_MIN, INT32_MAX> {};
// Gives `torque_enable`, the only Flag row, its codec. Without this specialisation,
// `every_converted_row_has_a_codec<Xl330>` fails at compile time and names that row through
// ConvertedRowHasNoCodec.
template <>
struct Codec<Xl330, Conversion::Flag> : codecs::Flag {};

}  // namespace kestrix
