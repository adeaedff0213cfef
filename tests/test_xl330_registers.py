"""Single-servo register accessors of Xl330PyController, checked byte for byte on the virtual bus.

The XL330 control table below is the reference the other XL330 test modules import too:
every accessor, its packet, its decoding and its documentation are derived from it.
"""
import math
import struct

import pytest

from registers import row
from virtual_bus.protocol import CODECS, READ, WRITE, hexstr

V2 = CODECS["2"]
RANGE_TEXT = "out of range integral type conversion attempted"
PI = 3.141592653589793


_r = row


XL330 = [
    _r("model_number", 0, 2, "u16", "R"),
    _r("model_information", 2, 4, "u32", "R"),
    _r("firmware_version", 6, 1, "u8", "RW"),
    _r("id", 7, 1, "u8", "RW"),
    _r("baud_rate", 8, 1, "u8", "RW"),
    _r("return_delay_time", 9, 1, "u8", "RW"),
    _r("drive_mode", 10, 1, "u8", "RW"),
    _r("operating_mode", 11, 1, "u8", "RW"),
    _r("secondary_id", 12, 1, "u8", "RW"),
    _r("protocol_type", 13, 1, "u8", "RW"),
    _r("homing_offset", 20, 4, "i32", "RW"),
    _r("moving_threshold", 24, 4, "u32", "RW"),
    _r("temperature_limit", 31, 1, "u8", "RW"),
    _r("max_voltage_limit", 32, 2, "u16", "RW"),
    _r("min_voltage_limit", 34, 2, "u16", "RW"),
    _r("pwm_limit", 36, 2, "u16", "RW"),
    _r("current_limit", 38, 2, "u16", "RW"),
    _r("torque_limit", 38, 2, "u16", "RW"),
    _r("acceleration_limit", 40, 4, "u32", "RW"),
    _r("moving_speed", 44, 4, "u32", "RW"),
    _r("velocity_limit", 44, 4, "u32", "RW"),
    _r("max_position_limit", 48, 4, "i32", "RW", "Radians"),
    _r("min_position_limit", 52, 4, "i32", "RW", "Radians"),
    _r("startup_configuration", 60, 1, "u8", "RW"),
    _r("pwm_slope", 62, 1, "u8", "RW"),
    _r("shutdown", 63, 1, "u8", "RW"),
    _r("torque_enable", 64, 1, "u8", "RW", "Flag"),
    _r("led", 65, 1, "u8", "RW"),
    _r("status_return_level", 68, 1, "u8", "RW"),
    _r("registered_instruction", 69, 1, "u8", "RW"),
    _r("hardware_error_status", 70, 1, "u8", "RW"),
    _r("velocity_i_gain", 76, 2, "u16", "RW"),
    _r("velocity_p_gain", 78, 2, "u16", "RW"),
    _r("position_d_gain", 80, 2, "u16", "RW"),
    _r("position_i_gain", 82, 2, "u16", "RW"),
    _r("position_p_gain", 84, 2, "u16", "RW"),
    _r("feedforward_2nd_gain", 88, 2, "u16", "RW"),
    _r("feedforward_1st_gain", 90, 2, "u16", "RW"),
    _r("bus_watchdog", 98, 1, "u8", "RW"),
    _r("goal_pwm", 100, 2, "u16", "RW"),
    _r("goal_current", 102, 2, "i16", "RW"),
    _r("goal_velocity", 104, 4, "i32", "RW"),
    _r("profile_acceleration", 108, 4, "u32", "RW"),
    _r("profile_velocity", 112, 4, "u32", "RW"),
    _r("goal_position", 116, 4, "i32", "RW", "Radians"),
    _r("realtime_tick", 120, 2, "u16", "R"),
    _r("moving", 122, 1, "u8", "R"),
    _r("moving_status", 123, 1, "u8", "R"),
    _r("present_pwm", 124, 2, "u16", "R"),
    _r("present_current", 126, 2, "i16", "R"),
    _r("present_velocity", 128, 4, "i32", "R"),
    _r("present_position", 132, 4, "i32", "R", "Radians"),
    _r("velocity_trajectory", 136, 4, "u32", "R"),
    _r("position_trajectory", 140, 4, "u32", "R"),
    _r("present_input_voltage", 144, 2, "u16", "R"),
    _r("present_temperature", 146, 1, "u8", "R"),
    _r("backup_ready", 147, 1, "u8", "R"),
    *[_r(f"indirect_address_{k}", 168 + 2 * (k - 1), 2, "u16", "RW") for k in range(1, 7)],
    *[_r(f"indirect_data_{k}", 224 + (k - 1), 1, "u8", "RW") for k in range(1, 7)],
]
BY_NAME = {reg.name: reg for reg in XL330}
WRITABLE = [reg for reg in XL330 if reg.writable]
CONVERTED = [reg for reg in XL330 if reg.conversion]
PLAIN = [reg for reg in XL330 if not reg.conversion]
# One plain register of each wire type, for the range checks.
BY_WIRE = {"u8": "led", "u16": "goal_pwm", "u32": "profile_velocity",
           "i16": "goal_current", "i32": "goal_velocity"}
RADIANS = [reg.name for reg in XL330 if reg.conversion == "Radians"]
RADIANS_RW = [name for name in RADIANS if BY_NAME[name].writable]


def read_frame(dev_id, reg):
    return hexstr(V2.instruction(dev_id, READ, struct.pack("<HH", reg.addr, reg.size)))


def write_frame(dev_id, reg, data: bytes):
    return hexstr(V2.instruction(dev_id, WRITE, struct.pack("<H", reg.addr) + data))


def ids_of(regs):
    return [reg.name for reg in regs]


@pytest.fixture
def ctl(controller):
    return controller


@pytest.fixture
def bus3(bus):
    bus.reset(ids=(1, 2, 3))
    return bus


# ---- reading ------------------------------------------------------------------------------

# Bytes chosen so that every byte differs and the top bit is set: signedness and byte order
# both show in the decoded value.
PATTERN = bytes.fromhex("F1 E2 D3 C4")


@pytest.mark.parametrize("reg", PLAIN, ids=ids_of(PLAIN))
def test_read_plain_register_sends_read_and_decodes_its_wire_type(bus, ctl, reg):
    data = PATTERN[:reg.size]
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [read_frame(1, reg)]
    assert value == [reg.decode(data)]
    assert type(value) is list and type(value[0]) is int


@pytest.mark.parametrize("reg", CONVERTED, ids=ids_of(CONVERTED))
def test_read_converted_register_and_its_raw_twin_send_the_same_read(bus, ctl, reg):
    if reg.conversion == "Radians":
        data, raw, converted = bytes.fromhex("00 10 00 00"), 4096, PI
    else:
        data, raw, converted = bytes.fromhex("02"), 2, True
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(1)
    raw_value = getattr(ctl, f"read_raw_{reg.name}")(1)
    assert bus.frames() == [read_frame(1, reg)] * 2
    assert value == [converted] and type(value[0]) is type(converted)
    assert raw_value == [raw] and type(raw_value[0]) is int


def test_read_id_exact_bytes(bus, ctl):
    bus.set(1, 7, b"\x01")
    assert ctl.read_id(1) == [1]
    assert bus.frames() == ["FF FF FD 00 01 07 00 02 07 00 01 00 22 B7"]


def test_read_model_information_from_servo_5_exact_bytes(bus, ctl):
    bus.reset(ids=(5,))
    bus.set(5, 2, bytes.fromhex("78 56 34 12"))
    assert ctl.read_model_information(5) == [0x12345678]
    assert bus.frames() == ["FF FF FD 00 05 07 00 02 02 00 04 00 3A AD"]


@pytest.mark.parametrize("name, data, expected", [
    ("goal_pwm", "FF FF", 65535),
    ("goal_current", "FF FF", -1),
    ("goal_current", "00 80", -32768),
    ("present_current", "FF 7F", 32767),
    ("present_velocity", "00 00 00 80", -2**31),
    ("profile_velocity", "00 00 00 80", 2**31),
    ("model_information", "FF FF FF FF", 2**32 - 1),
    ("homing_offset", "FF FF FF FF", -1),
    ("homing_offset", "FF FF FF 7F", 2**31 - 1),
    ("led", "FF", 255),
    ("model_number", "B0 04", 1200),
])
def test_read_decodes_sign_and_width(bus, ctl, name, data, expected):
    bus.set(1, BY_NAME[name].addr, bytes.fromhex(data))
    assert getattr(ctl, f"read_{name}")(1) == [expected]


@pytest.mark.parametrize("first, second", [("torque_limit", "current_limit"),
                                           ("moving_speed", "velocity_limit")])
def test_aliases_read_and_write_the_same_register(bus, ctl, first, second):
    reg = BY_NAME[first]
    bus.set(1, reg.addr, PATTERN[:reg.size])
    assert getattr(ctl, f"read_{first}")(1) == getattr(ctl, f"read_{second}")(1) \
        == [reg.decode(PATTERN[:reg.size])]
    getattr(ctl, f"write_{first}")(1, 1234)
    getattr(ctl, f"write_{second}")(1, 1234)
    frames = bus.frames()
    assert frames[0] == frames[1] == read_frame(1, reg)
    assert frames[2] == frames[3] == write_frame(1, reg, reg.encode(1234))
    assert len(frames) == 4


def test_read_id_accepts_a_bool_as_id(bus, ctl):
    bus.set(1, 7, b"\x01")
    assert ctl.read_id(True) == [1]
    assert bus.frames() == [read_frame(1, BY_NAME["id"])]


@pytest.mark.parametrize("args, error, text", [
    ((256,), OverflowError, RANGE_TEXT),
    ((-1,), OverflowError, RANGE_TEXT),
    (("1",), TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    ((1.0,), TypeError, "argument 'id': 'float' object cannot be interpreted as an integer"),
    ((), TypeError, "Xl330PyController.read_id() missing 1 required positional argument: 'id'"),
    # The count is always followed by "arguments", one included.
    ((1, 2), TypeError, "Xl330PyController.read_id() takes 1 positional arguments but 2 were given"),
    # beyond a C long: the interpreter's own error, without the parameter's name
    ((2**70,), OverflowError, "Python int too large to convert to C long"),
])
def test_read_refuses_a_bad_id_without_sending(bus, ctl, args, error, text):
    with pytest.raises(error) as info:
        ctl.read_id(*args)
    assert str(info.value) == text
    assert bus.frames() == []


def test_read_id_by_keyword(bus, ctl):
    bus.set(1, 7, b"\x01")
    assert ctl.read_id(id=1) == [1]
    assert bus.frames() == [read_frame(1, BY_NAME["id"])]


def test_read_from_a_silent_servo_times_out_and_the_next_read_works(bus, ctl):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError) as info:
        ctl.read_goal_current(1)
    assert str(info.value) == "Operation timed out"
    bus.set(1, 102, b"\xfe\xff")
    assert ctl.read_goal_current(1) == [-2]
    assert bus.frames() == [read_frame(1, BY_NAME["goal_current"])] * 2


def test_read_from_an_absent_servo_times_out(bus, ctl):
    with pytest.raises(RuntimeError) as info:
        ctl.read_led(9)
    assert str(info.value) == "Operation timed out"
    assert bus.frames() == [read_frame(9, BY_NAME["led"])]


@pytest.mark.parametrize("name, reply, text", [
    ("goal_velocity", "01 02", "reply has 2 bytes, expected 4"),
    ("goal_pwm", "01 02 03", "reply has 3 bytes, expected 2"),
    ("led", "", "reply has 0 bytes, expected 1"),
    ("goal_position", "00 08", "reply has 2 bytes, expected 4"),
    ("torque_enable", "01 00", "reply has 2 bytes, expected 1"),
])
def test_read_refuses_a_reply_of_the_wrong_width(bus, ctl, name, reply, text):
    bus.fault("param_count", id=1, params=bytes.fromhex(reply))
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"read_{name}")(1)
    assert str(info.value) == text
    assert bus.frames() == [read_frame(1, BY_NAME[name])]
    # the line is clean afterwards
    assert getattr(ctl, f"read_raw_{name}" if BY_NAME[name].conversion else f"read_{name}")(1) == [0]


@pytest.mark.parametrize("error_byte", [0x80, 0x01, 0x07])
def test_read_returns_the_value_despite_a_device_error_byte(bus, ctl, error_byte):
    bus.set(1, 116, bytes.fromhex("00 10 00 00"))
    bus.fault("error_byte", id=1, value=error_byte)
    assert ctl.read_goal_position(1) == [PI]
    assert bus.frames() == [read_frame(1, BY_NAME["goal_position"])]


# ---- writing ------------------------------------------------------------------------------

# A value per wire type that uses every byte of the register.
SAMPLE = {"u8": 0xA5, "u16": 0xBEEF, "u32": 0xDEADBEEF, "i16": -2, "i32": -123456789}


def _writes():
    """(method, register): every plain write and every raw twin, all of which take ints."""
    out = []
    for reg in WRITABLE:
        out.append((f"write_{reg.name}" if not reg.conversion else f"write_raw_{reg.name}", reg))
    return out


@pytest.mark.parametrize("method, reg", _writes(), ids=[m for m, _ in _writes()])
def test_write_sends_write_and_value_lands_in_memory(bus, ctl, method, reg):
    value = SAMPLE[reg.wire]
    assert getattr(ctl, method)(1, value) is None
    assert bus.frames() == [write_frame(1, reg, reg.encode(value))]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(value)


def test_write_id_exact_bytes(bus, ctl):
    assert ctl.write_id(1, 5) is None
    assert bus.frames() == ["FF FF FD 00 01 06 00 03 07 00 05 AC E3"]
    assert bus.get(1, 7, 1) == b"\x05"


def test_write_goal_velocity_negative_exact_bytes(bus3, ctl):
    assert ctl.write_goal_velocity(3, -100) is None
    assert bus3.frames() == ["FF FF FD 00 03 09 00 03 68 00 9C FF FF FF EF D5"]
    assert bus3.get(3, 104, 4) == bytes.fromhex("9C FF FF FF")


@pytest.mark.parametrize("name, value, params", [
    ("goal_current", -1, "66 00 FF FF"),
    ("homing_offset", -1, "14 00 FF FF FF FF"),
    ("goal_pwm", 300, "64 00 2C 01"),
    ("led", True, "41 00 01"),
    ("led", False, "41 00 00"),
])
def test_write_params_on_the_wire(bus, ctl, name, value, params):
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert bus.frames() == [hexstr(V2.instruction(1, WRITE, bytes.fromhex(params)))]


@pytest.mark.parametrize("wire", list(BY_WIRE))
def test_write_accepts_both_ends_of_the_wire_range(bus, ctl, wire):
    reg = BY_NAME[BY_WIRE[wire]]
    low, high = reg.bounds
    write = getattr(ctl, f"write_{reg.name}")
    write(1, low)
    assert bus.get(1, reg.addr, reg.size) == reg.encode(low)
    write(1, high)
    assert bus.get(1, reg.addr, reg.size) == reg.encode(high)
    assert bus.frames() == [write_frame(1, reg, reg.encode(low)), write_frame(1, reg, reg.encode(high))]


@pytest.mark.parametrize("wire, beyond", [(w, b) for w in BY_WIRE for b in ("below", "above")])
def test_write_refuses_a_value_just_outside_the_wire_range(bus, ctl, wire, beyond):
    reg = BY_NAME[BY_WIRE[wire]]
    low, high = reg.bounds
    value = low - 1 if beyond == "below" else high + 1
    with pytest.raises(OverflowError) as info:
        getattr(ctl, f"write_{reg.name}")(1, value)
    assert str(info.value) == RANGE_TEXT
    assert bus.frames() == []


@pytest.mark.parametrize("name, value", [
    ("led", 2**70), ("goal_velocity", 2**64), ("profile_velocity", -2**70), ("raw_goal_position", 2**100),
])
def test_write_of_a_huge_int_gets_the_interpreters_overflow(bus, ctl, name, value):
    with pytest.raises(OverflowError) as info:
        getattr(ctl, f"write_{name}")(1, value)
    assert "value" not in str(info.value)
    assert str(info.value) != RANGE_TEXT
    assert bus.frames() == []


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.write_led(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_led(1, "1"), TypeError,
     "argument 'value': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_led(1, None), TypeError,
     "argument 'value': 'NoneType' object cannot be interpreted as an integer"),
    (lambda c: c.write_led(256, 1.5), OverflowError, RANGE_TEXT),
    (lambda c: c.write_led(1.5, 1), TypeError,
     "argument 'id': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_led(1), TypeError,
     "Xl330PyController.write_led() missing 1 required positional argument: 'value'"),
    (lambda c: c.write_led(), TypeError,
     "Xl330PyController.write_led() missing 2 required positional arguments: 'id' and 'value'"),
    (lambda c: c.write_led(1, 2, 3), TypeError,
     "Xl330PyController.write_led() takes 2 positional arguments but 3 were given"),
    (lambda c: c.write_raw_goal_position(1, 2**31), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_position(1, -2**31 - 1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_torque_enable(3, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_torque_enable(3, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_position(1, 0.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
], ids=["float", "str", "none", "bad-id-first", "float-id", "no-value", "no-args", "too-many",
        "raw-pos-high", "raw-pos-low", "raw-flag-high", "raw-flag-low", "raw-pos-float"])
def test_write_refuses_bad_arguments_without_sending(bus, ctl, call, error, text):
    with pytest.raises(error) as info:
        call(ctl)
    assert str(info.value) == text
    assert bus.frames() == []


class Index:
    """An integer-like object that is no int."""
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    """A number-like object that only converts to float."""
    def __float__(self):
        return 1.0


@pytest.mark.parametrize("method, value, reg, raw", [
    ("write_led", Index(7), "led", 7),
    ("write_goal_current", Index(-2), "goal_current", -2),
    ("write_raw_goal_position", Index(3072), "goal_position", 3072),
    ("write_raw_torque_enable", Index(1), "torque_enable", 1),
    ("write_goal_position", Index(1), "goal_position", 2699),
    ("write_goal_position", Real(), "goal_position", 2699),
], ids=["u8", "i16", "raw-position", "raw-flag", "position-index", "position-float"])
def test_write_takes_an_object_the_interpreter_converts(bus, ctl, method, value, reg, raw):
    reg = BY_NAME[reg]
    assert getattr(ctl, method)(1, value) is None
    assert bus.frames() == [write_frame(1, reg, reg.encode(raw))]


def test_write_checks_an_index_objects_value_against_the_wire_range(bus, ctl):
    with pytest.raises(OverflowError) as info:
        ctl.write_led(1, Index(256))
    assert str(info.value) == RANGE_TEXT
    assert bus.frames() == []


def test_write_value_type_error_keeps_its_cause(bus, ctl):
    class Broken:
        def __index__(self):
            raise TypeError("no index today") from KeyError("why")

    with pytest.raises(TypeError) as info:
        ctl.write_led(1, Broken())
    assert str(info.value) == "argument 'value': no index today"
    assert type(info.value.__cause__) is KeyError
    assert bus.frames() == []


def test_write_by_keyword(bus, ctl):
    assert ctl.write_goal_pwm(id=1, value=300) is None
    assert ctl.write_goal_pwm(1, value=301) is None
    assert bus.frames() == [write_frame(1, BY_NAME["goal_pwm"], b"\x2c\x01"),
                            write_frame(1, BY_NAME["goal_pwm"], b"\x2d\x01")]
    assert bus.get(1, 100, 2) == b"\x2d\x01"


@pytest.mark.parametrize("error_byte", [0x80, 0x02])
def test_write_ignores_a_device_error_byte(bus, ctl, error_byte):
    bus.fault("error_byte", id=1, value=error_byte)
    assert ctl.write_led(1, 1) is None
    assert bus.frames() == [write_frame(1, BY_NAME["led"], b"\x01")]


def test_write_to_broadcast_reads_no_status(bus, ctl):
    bus.reset(ids=(1, 2))
    assert ctl.write_led(254, 1) is None
    assert bus.frames() == ["FF FF FD 00 FE 06 00 03 41 00 01 3C 16"]
    assert bus.get(1, 65, 1) == bus.get(2, 65, 1) == b"\x01"
    # the next exchange is not disturbed by anything left over
    bus.set(2, 65, b"\x07")
    assert ctl.read_led(2) == [7]


def test_write_to_a_silent_servo_times_out_and_the_next_write_works(bus, ctl):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError) as info:
        ctl.write_led(1, 1)
    assert str(info.value) == "Operation timed out"
    assert ctl.write_led(1, 0) is None
    assert bus.frames() == [write_frame(1, BY_NAME["led"], b"\x01"),
                            write_frame(1, BY_NAME["led"], b"\x00")]


# ---- converted registers ------------------------------------------------------------------

RADIANS_READ = [
    (2048, 0.0),
    (0, -3.141592653589793),
    (4096, 3.141592653589793),
    (1024, -1.5707963267948966),
    (1, -3.1400586728019073),
    (6144, 6.283185307179586),
    (-2147483648, -3294201.7999232244),
]


@pytest.mark.parametrize("name", RADIANS)
@pytest.mark.parametrize("raw, radians", RADIANS_READ)
def test_radians_read_conversion(bus, ctl, name, raw, radians):
    reg = BY_NAME[name]
    bus.set(1, reg.addr, reg.encode(raw))
    value = getattr(ctl, f"read_{name}")(1)
    assert value == [radians]
    assert type(value[0]) is float
    assert getattr(ctl, f"read_raw_{name}")(1) == [raw]


def test_radians_zero_reads_as_positive_zero(bus, ctl):
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    assert math.copysign(1.0, ctl.read_present_position(1)[0]) == 1.0


RADIANS_WRITE = [
    (0.0, 2048),
    (-0.0, 2048),
    (3.141592653589793, 4096),
    (-3.141592653589793, 0),
    (1.0, 2699),
    (-1.0, 1396),
    (0.998, 2698),
    (-4.0, -559),
    (-3.2, -38),
    (-3.141592654589793, 0),
    (1e10, 2147483647),
    (math.inf, 2147483647),
    (-1e10, -2147483648),
    (-math.inf, -2147483648),
    (True, 2699),
    (1, 2699),
    (0, 2048),
]


@pytest.mark.parametrize("name", RADIANS_RW)
@pytest.mark.parametrize("radians, raw", RADIANS_WRITE)
def test_radians_write_conversion(bus, ctl, name, radians, raw):
    reg = BY_NAME[name]
    assert getattr(ctl, f"write_{name}")(1, radians) is None
    assert bus.frames() == [write_frame(1, reg, reg.encode(raw))]
    assert bus.get(1, reg.addr, 4) == reg.encode(raw)


def test_write_goal_position_zero_is_the_same_packet_as_raw_2048(bus, ctl):
    ctl.write_goal_position(1, 0.0)
    ctl.write_raw_goal_position(1, 2048)
    expected = hexstr(V2.instruction(1, WRITE, bytes.fromhex("74 00 00 08 00 00")))
    assert bus.frames() == [expected, expected]


def test_read_goal_position_and_its_raw_twin_send_the_same_read(bus, ctl):
    bus.set(1, 116, bytes.fromhex("00 08 00 00"))
    assert ctl.read_goal_position(1) == [0.0]
    assert ctl.read_raw_goal_position(1) == [2048]
    expected = hexstr(V2.instruction(1, READ, bytes.fromhex("74 00 04 00")))
    assert bus.frames() == [expected, expected]


@pytest.mark.parametrize("name", RADIANS_RW)
def test_radians_write_refuses_nan_without_sending(bus, ctl, name):
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"write_{name}")(1, math.nan)
    assert str(info.value) == f"{name} value NaN is not a number"
    assert bus.frames() == []


@pytest.mark.parametrize("value, text", [
    ("0", "argument 'value': must be real number, not str"),
    (None, "argument 'value': must be real number, not NoneType"),
    ([0.0], "argument 'value': must be real number, not list"),
])
def test_radians_write_refuses_a_non_number(bus, ctl, value, text):
    with pytest.raises(TypeError) as info:
        ctl.write_goal_position(1, value)
    assert str(info.value) == text
    assert bus.frames() == []


@pytest.mark.parametrize("data, flag, raw", [("02", True, 2), ("00", False, 0), ("01", True, 1),
                                             ("FF", True, 255)])
def test_flag_read(bus, ctl, data, flag, raw):
    bus.set(1, 64, bytes.fromhex(data))
    value = ctl.read_torque_enable(1)
    assert value == [flag] and type(value[0]) is bool
    assert ctl.read_raw_torque_enable(1) == [raw]
    assert bus.frames() == [read_frame(1, BY_NAME["torque_enable"])] * 2


def test_flag_write(bus3, ctl):
    assert ctl.write_torque_enable(3, True) is None
    assert bus3.get(3, 64, 1) == b"\x01"
    assert ctl.write_torque_enable(3, False) is None
    assert bus3.get(3, 64, 1) == b"\x00"
    assert bus3.frames() == [hexstr(V2.instruction(3, WRITE, bytes.fromhex("40 00 01"))),
                             hexstr(V2.instruction(3, WRITE, bytes.fromhex("40 00 00")))]


@pytest.mark.parametrize("value, kind", [(1, "int"), (0, "int"), (1.0, "float"), ("True", "str")])
def test_flag_write_takes_only_a_bool(bus3, ctl, value, kind):
    with pytest.raises(TypeError) as info:
        ctl.write_torque_enable(3, value)
    assert str(info.value) == f"argument 'value': '{kind}' object is not an instance of 'bool'"
    assert bus3.frames() == []


@pytest.mark.parametrize("value, byte", [(1, "01"), (True, "01"), (False, "00"), (255, "FF")])
def test_flag_raw_write_takes_ints_and_bools(bus3, ctl, value, byte):
    assert ctl.write_raw_torque_enable(3, value) is None
    assert bus3.frames() == [hexstr(V2.instruction(3, WRITE, bytes.fromhex("40 00 " + byte)))]


def test_read_only_and_plain_registers_have_no_extra_accessors(ctl):
    for prefix in ("read_", "read_raw_", "sync_read_", "sync_read_raw_"):
        assert callable(getattr(ctl, prefix + "present_position"))
    for prefix in ("write_", "write_raw_", "sync_write_", "sync_write_raw_"):
        assert not hasattr(ctl, prefix + "present_position")
    for prefix in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
        assert not hasattr(ctl, prefix + "goal_current")
