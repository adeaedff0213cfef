"""The vantor 3d FOC board's control table (Dynamixel 1.0), as its documentation gives it.

Pid rows hold three f32 gains and DiskValue rows one f32 per disk (top, middle, bottom); each
lies over its three scalar rows, and three current readings start inside their neighbours.
"""
from registers import row

# A Pid write takes the board's own class, a per-disk write any object with the disks as
# attributes; kestrix.pyi declares both inside the board's class under these private names.
PID = ("Pid", "RW", None, "_Pid")
DISKS = ("DiskValue::<f32>", "RW", None, "_DiskValueF32")

# name, addr, size, type word, access[, conversion, stub type of a write's value]: the board's
# table, in its own order, overlaps and all.
TABLE = tuple(row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("system_check", 8, 1, "u8", "W"),
    ("voltage_limit", 10, 4, "f32", "RW"),
    ("velocity_p_gain", 18, 4, "f32", "RW"),
    ("velocity_pid", 18, 12, *PID),
    ("velocity_i_gain", 22, 4, "f32", "RW"),
    ("velocity_d_gain", 26, 4, "f32", "RW"),
    ("velocity_out_ramp", 30, 4, "f32", "RW"),
    ("velocity_low_pass_filter", 34, 4, "f32", "RW"),
    ("angle_p_gain", 38, 4, "f32", "RW"),
    ("angle_pid", 38, 12, *PID),
    ("angle_i_gain", 42, 4, "f32", "RW"),
    ("angle_d_gain", 46, 4, "f32", "RW"),
    ("top_current_phase_a", 47, 4, "f32", "R"),
    ("angle_velocity_limit", 50, 4, "f32", "RW"),
    ("top_current_phase_b", 51, 4, "f32", "R"),
    ("top_dc_current", 55, 4, "f32", "R"),
    ("torque_enable", 58, 1, "u8", "RW"),
    ("goal_position", 59, 12, *DISKS),
    ("top_goal_position", 59, 4, "f32", "RW"),
    ("middle_goal_position", 63, 4, "f32", "RW"),
    ("bottom_goal_position", 67, 4, "f32", "RW"),
    ("present_position", 71, 12, *DISKS),
    ("top_present_position", 71, 4, "f32", "RW"),
    ("middle_present_position", 75, 4, "f32", "RW"),
    ("bottom_present_position", 79, 4, "f32", "RW"),
    ("motors_drivers_states", 159, 1, "u8", "R"),
    ("top_present_hall", 160, 4, "f32", "R"),
    ("middle_present_hall", 164, 4, "f32", "R"),
    ("bottom_present_hall", 168, 4, "f32", "R"),
])
