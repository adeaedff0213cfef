"""The SCS0009 control table (Feetech), as the device documentation gives it.

The converted two-byte rows are stored high byte first; `model` is little-endian like every
plain row. SignMagnitude is radians per second on the speeds and an integer on the load.
`ccw_dead_zone` and `hysteresis_loop` name the same byte.
"""
from registers import row as _r


TABLE = (
    _r("model", 3, 2, "u16", "R"),
    _r("id", 5, 1, "u8", "RW"),
    _r("baudrate", 6, 1, "u8", "RW"),
    _r("return_delay_time", 7, 1, "u8", "RW"),
    _r("response_status_level", 8, 1, "u8", "RW"),
    _r("min_angle_limit", 9, 2, "i16", "RW", "Radians"),
    _r("max_angle_limit", 11, 2, "i16", "RW", "Radians"),
    _r("max_temperature_limit", 13, 1, "u8", "RW"),
    _r("max_voltage_limit", 14, 1, "u8", "RW"),
    _r("min_voltage_limit", 15, 1, "u8", "RW"),
    _r("max_torque_limit", 16, 2, "u16", "RW", "PercentTenths", py="float"),
    _r("phase", 18, 1, "u8", "RW"),
    _r("unloading_condition", 19, 1, "u8", "RW"),
    _r("led_alarm_condition", 20, 1, "u8", "RW"),
    _r("p_coefficient", 21, 1, "u8", "RW"),
    _r("d_coefficient", 22, 1, "u8", "RW"),
    _r("i_coefficient", 23, 1, "u8", "RW"),
    _r("minimum_startup_force", 24, 2, "u16", "RW", "ByteSwapped"),
    _r("cw_dead_zone", 26, 1, "u8", "RW"),
    _r("ccw_dead_zone", 27, 1, "u8", "RW"),
    _r("hysteresis_loop", 27, 1, "u8", "RW"),
    _r("protective_torque", 37, 1, "u8", "RW"),
    _r("protection_time", 38, 1, "u8", "RW"),
    _r("overload_torque", 39, 1, "u8", "RW"),
    _r("torque_enable", 40, 1, "u8", "RW"),
    _r("goal_position", 42, 2, "i16", "RW", "Radians"),
    _r("goal_time", 44, 2, "u16", "RW", "ByteSwapped"),
    _r("goal_speed", 46, 2, "u16", "RW", "SignMagnitude", py="float"),
    _r("lock", 48, 1, "u8", "RW", "Flag"),
    _r("present_position", 56, 2, "i16", "R", "Radians"),
    _r("present_speed", 58, 2, "u16", "R", "SignMagnitude", py="float"),
    _r("present_load", 60, 2, "u16", "R", "SignMagnitude"),
    _r("present_voltage", 62, 1, "u8", "R"),
    _r("present_temperature", 63, 1, "u8", "R"),
    _r("status", 65, 1, "u8", "R"),
    _r("moving", 66, 1, "u8", "R", "Flag"),
)
