// The two-motor vantor zolde board on Dynamixel Protocol 1.0: the 3d board's
// registers with one value for each of motor_a and motor_b, and no index
// sensor.
#pragma once

#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/method_table.hpp"
#include "servo/register.hpp"
#include "servo/vantor/zolde.hpp"

namespace kestrix {

namespace vantor2d_zolde {

using namespace table_terms;

inline constexpr std::string_view motors[] = {"motor_a", "motor_b"};
using records = zolde::Records<motors>;

// Register numbers, not byte offsets: the board moves each register whole, so
// 50, 51 and 52 each hold eight bytes.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 6, 1, U8, C::Plain, ReadOnly},
    {"id", 7, 1, U8, C::Plain, ReadWrite},
    {"velocity_limit", 10, 8, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"velocity_limit_max", 12, 8, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"torque_flux_limit", 14, 8, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"torque_flux_limit_max", 16, 8, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"uq_ud_limit", 18, 4, Record, C::Plain, ReadWrite, &records::motor_i16},
    {"flux_pid", 20, 8, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"torque_pid", 24, 8, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"velocity_pid", 28, 8, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"position_pid", 32, 8, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"torque_enable", 40, 2, Record, C::Plain, ReadWrite, &records::motor_bool},
    {"current_position", 50, 8, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"current_velocity", 51, 8, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"current_torque", 52, 8, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"board_state", 80, 1, U8, C::Plain, ReadWrite},
    {"axis_sensor", 90, 8, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"full_state", 100, 8, Record, C::Plain, ReadOnly, &records::full_state},
};

}  // namespace vantor2d_zolde

struct Vantor2dZolde : DynamixelModel<ProtocolVersion::V1> {
  static constexpr std::string_view class_name = "Vantor2dZoldePyController";
  static constexpr const auto& registers = vantor2d_zolde::registers;
};

}  // namespace kestrix
