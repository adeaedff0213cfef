"""The AX-12 control table (Dynamixel 1.0), as the device documentation gives it."""
from registers import row


def _r(name, addr, size, access, radians=False):
    return row(name, addr, size, "u8" if size == 1 else "u16", access,
               "Radians" if radians else None)


TABLE = (
    _r("model_number", 0, 2, "R"),
    _r("firmware_version", 2, 1, "R"),
    _r("id", 3, 1, "RW"),
    _r("baudrate", 4, 1, "RW"),
    _r("return_delay_time", 5, 1, "RW"),
    _r("cw_angle_limit", 6, 2, "RW", True),
    _r("ccw_angle_limit", 8, 2, "RW", True),
    _r("temperature_limit", 11, 1, "RW"),
    _r("min_voltage_limit", 12, 1, "RW"),
    _r("max_voltage_limit", 13, 1, "RW"),
    _r("max_torque", 14, 2, "RW"),
    _r("status_return_level", 16, 1, "RW"),
    _r("alarm_led", 17, 1, "RW"),
    _r("shutdown", 18, 1, "RW"),
    _r("torque_enable", 24, 1, "RW"),
    _r("led", 25, 1, "RW"),
    _r("cw_compliance_margin", 26, 1, "RW"),
    _r("ccw_compliance_margin", 27, 1, "RW"),
    _r("cw_compliance_slope", 28, 1, "RW"),
    _r("ccw_compliance_slope", 29, 1, "RW"),
    _r("goal_position", 30, 2, "RW", True),
    _r("moving_speed", 32, 2, "RW"),
    _r("torque_limit", 34, 2, "RW"),
    _r("present_position", 36, 2, "R", True),
    _r("present_speed", 38, 2, "R"),
    _r("present_load", 40, 2, "R"),
    _r("present_voltage", 42, 1, "R"),
    _r("present_temperature", 43, 1, "R"),
    _r("registered", 44, 1, "R"),
    _r("moving", 46, 1, "R"),
    _r("lock", 47, 1, "RW"),
    _r("punch", 48, 2, "RW"),
)
