// The three-disk vantor FOC board on Dynamixel Protocol 1.0: its control table
// of mostly single-precision registers, its PID gains and its per-disk values.
#pragma once

#include "servo/dynamixel/dynamixel_model.hpp"
#include "servo/method_table.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace vantor3d_foc {

using namespace table_terms;

inline constexpr FieldDef pid_fields[] = {{"p_gain", F32}, {"i_gain", F32}, {"d_gain", F32}};
inline constexpr RecordDef pid{"Pid", "Pid", "_Pid", Opaque, pid_fields, "Wrapper for PID gains."};

// One value per disk, top first: the order of the wire, of the dict a read
// gives and of the attributes a write looks up.
inline constexpr FieldDef disk_fields[] = {{"top", F32}, {"middle", F32}, {"bottom", F32}};
inline constexpr RecordDef disk_f32{"DiskValue", "DiskValue::<f32>", "_DiskValueF32",
                                    DictReadAttributesWritten, disk_fields};

// A flat table of byte addresses in which rows overlap on purpose: each PID
// row covers its three gain rows and each per-disk row its three disks. Others
// only as the board lays them out: top_current_phase_a starts inside
// angle_d_gain and runs into angle_velocity_limit, top_current_phase_b shares
// three bytes with angle_velocity_limit, and the last byte of top_dc_current
// is torque_enable. Each row is read at its own address, overlap or not.
// Bytes 2 to 5, 9, 14 to 17 and 83 to 158 have no row. Nothing is scaled:
// the board's own values cross as they are.
inline constexpr RegisterDef registers[] = {
    {"model_number", 0, 2, U16, C::Plain, ReadOnly},
    {"firmware_version", 6, 1, U8, C::Plain, ReadOnly},
    {"id", 7, 1, U8, C::Plain, ReadWrite},
    {"system_check", 8, 1, U8, C::Plain, WriteOnly},
    {"voltage_limit", 10, 4, F32, C::Plain, ReadWrite},
    {"velocity_p_gain", 18, 4, F32, C::Plain, ReadWrite},
    {"velocity_pid", 18, 12, Record, C::Plain, ReadWrite, &pid},
    {"velocity_i_gain", 22, 4, F32, C::Plain, ReadWrite},
    {"velocity_d_gain", 26, 4, F32, C::Plain, ReadWrite},
    {"velocity_out_ramp", 30, 4, F32, C::Plain, ReadWrite},
    {"velocity_low_pass_filter", 34, 4, F32, C::Plain, ReadWrite},
    {"angle_p_gain", 38, 4, F32, C::Plain, ReadWrite},
    {"angle_pid", 38, 12, Record, C::Plain, ReadWrite, &pid},
    {"angle_i_gain", 42, 4, F32, C::Plain, ReadWrite},
    {"angle_d_gain", 46, 4, F32, C::Plain, ReadWrite},
    {"top_current_phase_a", 47, 4, F32, C::Plain, ReadOnly},
    {"angle_velocity_limit", 50, 4, F32, C::Plain, ReadWrite},
    {"top_current_phase_b", 51, 4, F32, C::Plain, ReadOnly},
    {"top_dc_current", 55, 4, F32, C::Plain, ReadOnly},
    {"torque_enable", 58, 1, U8, C::Plain, ReadWrite},  // an integer here, not a flag
    {"goal_position", 59, 12, Record, C::Plain, ReadWrite, &disk_f32},
    {"top_goal_position", 59, 4, F32, C::Plain, ReadWrite},
    {"middle_goal_position", 63, 4, F32, C::Plain, ReadWrite},
    {"bottom_goal_position", 67, 4, F32, C::Plain, ReadWrite},
    {"present_position", 71, 12, Record, C::Plain, ReadWrite, &disk_f32},
    {"top_present_position", 71, 4, F32, C::Plain, ReadWrite},
    {"middle_present_position", 75, 4, F32, C::Plain, ReadWrite},
    {"bottom_present_position", 79, 4, F32, C::Plain, ReadWrite},
    {"motors_drivers_states", 159, 1, U8, C::Plain, ReadOnly},
    {"top_present_hall", 160, 4, F32, C::Plain, ReadOnly},
    {"middle_present_hall", 164, 4, F32, C::Plain, ReadOnly},
    {"bottom_present_hall", 168, 4, F32, C::Plain, ReadOnly},
};

}  // namespace vantor3d_foc

struct Vantor3dFoc : DynamixelModel<ProtocolVersion::V1> {
  static constexpr std::string_view class_name = "Vantor3dFocPyController";
  static constexpr const auto& registers = vantor3d_foc::registers;
};

}  // namespace kestrix
