"""The vantor 3d zolde board's registers (Dynamixel 1.0), as its documentation gives them.

The address of a row is a register number that the board resolves, not a byte offset: every
register moves whole. Per-motor rows hold one value each for the motors top, middle and bottom;
a write takes any object with those attributes, which kestrix.pyi declares under the private
names given here.
"""
from registers import row

F32 = ("MotorValue::<f32>", "RW", None, "_MotorValueF32")
F32_READ = ("MotorValue::<f32>", "R")
PID = ("MotorValue::<Pid>", "RW", None, "_MotorValuePid")

# name, register number, size, type word, access[, conversion, stub type of a write's value]
TABLE = tuple(row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("velocity_limit", 10, 12, *F32),
    ("velocity_limit_max", 12, 12, *F32),
    ("torque_flux_limit", 14, 12, *F32),
    ("torque_flux_limit_max", 16, 12, *F32),
    ("uq_ud_limit", 18, 6, "MotorValue::<i16>", "RW", None, "_MotorValueI16"),
    ("flux_pid", 20, 12, *PID),
    ("torque_pid", 24, 12, *PID),
    ("velocity_pid", 28, 12, *PID),
    ("position_pid", 32, 12, *PID),
    ("torque_enable", 40, 3, "MotorValue::<bool>", "RW", None, "_MotorValueBool"),
    ("current_position", 50, 12, *F32_READ),
    ("current_velocity", 51, 12, *F32_READ),
    ("current_torque", 52, 12, *F32_READ),
    ("board_state", 80, 1, "u8", "RW"),
    ("axis_sensor", 90, 12, *F32_READ),
    ("index_sensor", 99, 3, "MotorValue::<u8>", "R"),
    ("full_state", 100, 12, "MotorPositionSpeedLoad", "R"),
])
