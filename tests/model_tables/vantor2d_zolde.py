"""The vantor 2d zolde board's registers (Dynamixel 1.0), as its documentation gives them.

The 3d zolde board's register numbers and kinds for two motors, motor_a and motor_b, and
without the index sensor: a per-motor write takes any object with the attributes motor_a and
motor_b, under the same private stub names.
"""
from model_tables.vantor3d_zolde import F32, F32_READ, PID
from registers import row

# name, register number, size, type word, access[, conversion, stub type of a write's value]
TABLE = tuple(row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("velocity_limit", 10, 8, *F32),
    ("velocity_limit_max", 12, 8, *F32),
    ("torque_flux_limit", 14, 8, *F32),
    ("torque_flux_limit_max", 16, 8, *F32),
    ("uq_ud_limit", 18, 4, "MotorValue::<i16>", "RW", None, "_MotorValueI16"),
    ("flux_pid", 20, 8, *PID),
    ("torque_pid", 24, 8, *PID),
    ("velocity_pid", 28, 8, *PID),
    ("position_pid", 32, 8, *PID),
    ("torque_enable", 40, 2, "MotorValue::<bool>", "RW", None, "_MotorValueBool"),
    ("current_position", 50, 8, *F32_READ),
    ("current_velocity", 51, 8, *F32_READ),
    ("current_torque", 52, 8, *F32_READ),
    ("board_state", 80, 1, "u8", "RW"),
    ("axis_sensor", 90, 8, *F32_READ),
    ("full_state", 100, 8, "MotorPositionSpeedLoad", "R"),
])
