// The two-motor vantor FOC board on Dynamixel Protocol 1.0: its control table
// of mostly single-precision registers, its PID gains and its 3-vectors.
#pragma once

#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/method_table.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace vantor2d_foc {

using namespace table_terms;

inline constexpr FieldDef pid_fields[] = {{"p_gain", F32}, {"i_gain", F32}, {"d_gain", F32}};
inline constexpr RecordDef pid{"Pid", "Pid", "_Pid", Opaque, pid_fields, "Wrapper for PID gains."};

inline constexpr FieldDef vec3d_fields[] = {{"x", F32}, {"y", F32}, {"z", F32}};
inline constexpr RecordDef vec3d{"Vec3d", "Vec3d", {}, Dict, vec3d_fields};

// Several rows name the same bytes on purpose: each PID row covers its three
// gain rows and each IMU vector its three components; imu_temperature and
// motor_a_current_phase_u are one register; motors_drivers_states is the low
// byte of debug_float_1. Bytes 2 to 5, 9 and 115 to 118 have no row. Nothing
// is scaled: the board's own values cross as they are.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 6, 1, U8, C::Plain, ReadOnly},
    {"id", 7, 1, U8, C::Plain, ReadWrite},
    {"system_check", 8, 1, U8, C::Plain, WriteOnly},
    {"voltage_limit", 10, 4, F32, C::Plain, ReadWrite},
    {"intensity_limit", 14, 4, F32, C::Plain, ReadWrite},
    {"velocity_pid", 18, 12, Record, C::Plain, ReadWrite, &pid},
    {"velocity_p_gain", 18, 4, F32, C::Plain, ReadWrite},
    {"velocity_i_gain", 22, 4, F32, C::Plain, ReadWrite},
    {"velocity_d_gain", 26, 4, F32, C::Plain, ReadWrite},
    {"velocity_out_ramp", 30, 4, F32, C::Plain, ReadWrite},
    {"velocity_low_pass_filter", 34, 4, F32, C::Plain, ReadWrite},
    {"angle_pid", 38, 12, Record, C::Plain, ReadWrite, &pid},
    {"angle_p_gain", 38, 4, F32, C::Plain, ReadWrite},
    {"angle_i_gain", 42, 4, F32, C::Plain, ReadWrite},
    {"angle_d_gain", 46, 4, F32, C::Plain, ReadWrite},
    {"angle_velocity_limit", 50, 4, F32, C::Plain, ReadWrite},
    {"temperature_limit", 54, 4, F32, C::Plain, ReadWrite},
    {"torque_enable", 58, 1, U8, C::Plain, ReadWrite},  // an integer here, not a flag
    {"ring_sensor_goal_position", 59, 4, F32, C::Plain, ReadWrite},
    {"center_sensor_goal_position", 63, 4, F32, C::Plain, ReadWrite},
    {"sensor_ring_present_position", 67, 4, F32, C::Plain, ReadOnly},
    {"sensor_center_present_position", 71, 4, F32, C::Plain, ReadOnly},
    {"motor_a_goal_position", 75, 4, F32, C::Plain, ReadWrite},
    {"motor_b_goal_position", 79, 4, F32, C::Plain, ReadWrite},
    {"motor_a_present_position", 83, 4, F32, C::Plain, ReadOnly},
    {"motor_b_present_position", 87, 4, F32, C::Plain, ReadOnly},
    {"motor_a_present_velocity", 91, 4, F32, C::Plain, ReadOnly},
    {"motor_b_present_velocity", 95, 4, F32, C::Plain, ReadOnly},
    {"motor_a_present_load", 99, 4, F32, C::Plain, ReadOnly},
    {"motor_b_present_load", 103, 4, F32, C::Plain, ReadOnly},
    {"motor_a_present_temperature", 107, 4, F32, C::Plain, ReadOnly},
    {"motor_b_present_temperature", 111, 4, F32, C::Plain, ReadOnly},
    {"imu_acc", 119, 12, Record, C::Plain, ReadOnly, &vec3d},
    {"imu_acc_x", 119, 4, F32, C::Plain, ReadOnly},
    {"imu_acc_y", 123, 4, F32, C::Plain, ReadOnly},
    {"imu_acc_z", 127, 4, F32, C::Plain, ReadOnly},
    {"imu_gyro", 131, 12, Record, C::Plain, ReadOnly, &vec3d},
    {"imu_gyro_x", 131, 4, F32, C::Plain, ReadOnly},
    {"imu_gyro_y", 135, 4, F32, C::Plain, ReadOnly},
    {"imu_gyro_z", 139, 4, F32, C::Plain, ReadOnly},
    {"imu_temperature", 143, 4, F32, C::Plain, ReadOnly},
    {"motor_a_current_phase_u", 143, 4, F32, C::Plain, ReadOnly},
    {"motor_a_current_phase_v", 147, 4, F32, C::Plain, ReadOnly},
    {"motor_a_current_phase_w", 151, 4, F32, C::Plain, ReadOnly},
    {"motor_a_dc_current", 155, 4, F32, C::Plain, ReadOnly},
    {"debug_float_1", 159, 4, F32, C::Plain, ReadWrite},
    {"motors_drivers_states", 159, 1, U8, C::Plain, ReadOnly},
    {"debug_float_2", 163, 4, F32, C::Plain, ReadWrite},
    {"debug_float_3", 167, 4, F32, C::Plain, ReadWrite},
};

}  // namespace vantor2d_foc

struct Vantor2dFoc : DynamixelModel<ProtocolVersion::V1> {
  static constexpr std::string_view class_name = "Vantor2dFocPyController";
  static constexpr const auto& registers = vantor2d_foc::registers;
};

}  // namespace kestrix
