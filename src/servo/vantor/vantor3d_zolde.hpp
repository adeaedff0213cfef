// The three-motor vantor zolde board on Dynamixel Protocol 1.0: its registers
// hold one value per motor, and its PID gains are opaque words.
#pragma once

#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/method_table.hpp"
#include "servo/register.hpp"
#include "servo/vantor/zolde.hpp"

namespace kestrix {

namespace vantor3d_zolde {

using namespace table_terms;

inline constexpr std::string_view motors[] = {"top", "middle", "bottom"};
using records = zolde::Records<motors>;

// The address byte of an instruction is a register number that the board
// resolves, not an offset into a flat table: every register is moved whole,
// so rows two numbers apart may each hold twelve bytes.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 6, 1, U8, C::Plain, ReadOnly},
    {"id", 7, 1, U8, C::Plain, ReadWrite},
    {"velocity_limit", 10, 12, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"velocity_limit_max", 12, 12, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"torque_flux_limit", 14, 12, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"torque_flux_limit_max", 16, 12, Record, C::Plain, ReadWrite, &records::motor_f32},
    {"uq_ud_limit", 18, 6, Record, C::Plain, ReadWrite, &records::motor_i16},
    {"flux_pid", 20, 12, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"torque_pid", 24, 12, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"velocity_pid", 28, 12, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"position_pid", 32, 12, Record, C::Plain, ReadWrite, &records::motor_pid},
    {"torque_enable", 40, 3, Record, C::Plain, ReadWrite, &records::motor_bool},
    {"current_position", 50, 12, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"current_velocity", 51, 12, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"current_torque", 52, 12, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"board_state", 80, 1, U8, C::Plain, ReadWrite},
    {"axis_sensor", 90, 12, Record, C::Plain, ReadOnly, &records::motor_f32},
    {"index_sensor", 99, 3, Record, C::Plain, ReadOnly, &records::motor_u8},
    {"full_state", 100, 12, Record, C::Plain, ReadOnly, &records::full_state},
};

}  // namespace vantor3d_zolde

struct Vantor3dZolde : DynamixelModel<ProtocolVersion::V1> {
  static constexpr std::string_view class_name = "Vantor3dZoldePyController";
  static constexpr const auto& registers = vantor3d_zolde::registers;
};

}  // namespace kestrix
