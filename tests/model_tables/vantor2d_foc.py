"""The vantor 2d FOC board's control table (Dynamixel 1.0), as its documentation gives it.

Pid rows hold three f32 gains, Vec3d rows three f32 components; some rows overlap.
"""
from registers import row


# A Pid write takes the board's own class, which kestrix.pyi declares as _Pid inside the board's.
PID = (None, "_Pid")

# name, addr, size, type word, access: the board's table, in its own order.
TABLE = tuple(row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("system_check", 8, 1, "u8", "W"),
    ("voltage_limit", 10, 4, "f32", "RW"),
    ("intensity_limit", 14, 4, "f32", "RW"),
    ("velocity_pid", 18, 12, "Pid", "RW", *PID),
    ("velocity_p_gain", 18, 4, "f32", "RW"),
    ("velocity_i_gain", 22, 4, "f32", "RW"),
    ("velocity_d_gain", 26, 4, "f32", "RW"),
    ("velocity_out_ramp", 30, 4, "f32", "RW"),
    ("velocity_low_pass_filter", 34, 4, "f32", "RW"),
    ("angle_pid", 38, 12, "Pid", "RW", *PID),
    ("angle_p_gain", 38, 4, "f32", "RW"),
    ("angle_i_gain", 42, 4, "f32", "RW"),
    ("angle_d_gain", 46, 4, "f32", "RW"),
    ("angle_velocity_limit", 50, 4, "f32", "RW"),
    ("temperature_limit", 54, 4, "f32", "RW"),
    ("torque_enable", 58, 1, "u8", "RW"),
    ("ring_sensor_goal_position", 59, 4, "f32", "RW"),
    ("center_sensor_goal_position", 63, 4, "f32", "RW"),
    ("sensor_ring_present_position", 67, 4, "f32", "R"),
    ("sensor_center_present_position", 71, 4, "f32", "R"),
    ("motor_a_goal_position", 75, 4, "f32", "RW"),
    ("motor_b_goal_position", 79, 4, "f32", "RW"),
    ("motor_a_present_position", 83, 4, "f32", "R"),
    ("motor_b_present_position", 87, 4, "f32", "R"),
    ("motor_a_present_velocity", 91, 4, "f32", "R"),
    ("motor_b_present_velocity", 95, 4, "f32", "R"),
    ("motor_a_present_load", 99, 4, "f32", "R"),
    ("motor_b_present_load", 103, 4, "f32", "R"),
    ("motor_a_present_temperature", 107, 4, "f32", "R"),
    ("motor_b_present_temperature", 111, 4, "f32", "R"),
    ("imu_acc", 119, 12, "Vec3d", "R"),
    ("imu_acc_x", 119, 4, "f32", "R"),
    ("imu_acc_y", 123, 4, "f32", "R"),
    ("imu_acc_z", 127, 4, "f32", "R"),
    ("imu_gyro", 131, 12, "Vec3d", "R"),
    ("imu_gyro_x", 131, 4, "f32", "R"),
    ("imu_gyro_y", 135, 4, "f32", "R"),
    ("imu_gyro_z", 139, 4, "f32", "R"),
    ("imu_temperature", 143, 4, "f32", "R"),
    ("motor_a_current_phase_u", 143, 4, "f32", "R"),
    ("motor_a_current_phase_v", 147, 4, "f32", "R"),
    ("motor_a_current_phase_w", 151, 4, "f32", "R"),
    ("motor_a_dc_current", 155, 4, "f32", "R"),
    ("debug_float_1", 159, 4, "f32", "RW"),
    ("motors_drivers_states", 159, 1, "u8", "R"),
    ("debug_float_2", 163, 4, "f32", "RW"),
    ("debug_float_3", 167, 4, "f32", "RW"),
])
