"""Single-servo register accessors of Xl330PyController, checked byte for byte on the virtual
bus; its table is model_tables/xl330.py.
"""
import math

import pytest

from expect import RANGE_TEXT
from models import XL330
from virtual_bus.protocol import READ, WRITE

MODEL = XL330
WIRE = XL330.wire
PI = 3.141592653589793


BY_NAME = XL330.by_name
WRITABLE = [reg for reg in XL330.table if reg.writable]
CONVERTED = [reg for reg in XL330.table if reg.conversion]
PLAIN = [reg for reg in XL330.table if not reg.conversion]
# One plain register of each wire type, for the range checks.
BY_WIRE = {"u8": "led", "u16": "goal_pwm", "u32": "profile_velocity",
           "i16": "goal_current", "i32": "goal_velocity"}
RADIANS = [reg.name for reg in XL330.table if reg.conversion == "Radians"]
RADIANS_RW = [name for name in RADIANS if BY_NAME[name].writable]


# ---- reading ------------------------------------------------------------------------------

# Bytes chosen so that every byte differs and the top bit is set: signedness and byte order
# both show in the decoded value.
PATTERN = bytes.fromhex("F1 E2 D3 C4")


@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_read_plain_register_sends_read_and_decodes_its_wire_type(bus, ctl, reg):
    data = PATTERN[:reg.size]
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)]
    assert value == [reg.decode(data)]
    assert type(value) is list and type(value[0]) is int


@pytest.mark.parametrize("reg", CONVERTED, ids=str)
def test_read_converted_register_and_its_raw_twin_send_the_same_read(bus, ctl, reg):
    if reg.conversion == "Radians":
        data, raw, converted = bytes.fromhex("00 10 00 00"), 4096, PI
    else:
        data, raw, converted = bytes.fromhex("02"), 2, True
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(1)
    raw_value = getattr(ctl, f"read_raw_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)] * 2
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
    assert frames[0] == frames[1] == WIRE.read(1, reg.addr, reg.size)
    assert frames[2] == frames[3] == WIRE.write(1, reg.addr, reg.encode(1234))
    assert len(frames) == 4


def test_read_id_accepts_a_bool_as_id(bus, ctl):
    bus.set(1, 7, b"\x01")
    assert ctl.read_id(True) == [1]
    assert bus.frames() == [WIRE.read(1, BY_NAME["id"].addr, BY_NAME["id"].size)]


def test_read_id_by_keyword(bus, ctl):
    bus.set(1, 7, b"\x01")
    assert ctl.read_id(id=1) == [1]
    assert bus.frames() == [WIRE.read(1, BY_NAME["id"].addr, BY_NAME["id"].size)]


def test_read_from_a_silent_servo_times_out_and_the_next_read_works(bus, ctl):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError) as info:
        ctl.read_goal_current(1)
    assert str(info.value) == "Operation timed out"
    bus.set(1, 102, b"\xfe\xff")
    assert ctl.read_goal_current(1) == [-2]
    assert bus.frames() == [WIRE.read(1, BY_NAME["goal_current"].addr, BY_NAME["goal_current"].size)] * 2


def test_read_from_an_absent_servo_times_out(bus, ctl):
    with pytest.raises(RuntimeError) as info:
        ctl.read_led(9)
    assert str(info.value) == "Operation timed out"
    assert bus.frames() == [WIRE.read(9, BY_NAME["led"].addr, BY_NAME["led"].size)]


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
    assert bus.frames() == [WIRE.read(1, BY_NAME[name].addr, BY_NAME[name].size)]
    # the line is clean afterwards
    assert getattr(ctl, f"read_raw_{name}" if BY_NAME[name].conversion else f"read_{name}")(1) == [0]


@pytest.mark.parametrize("error_byte", [0x80, 0x01, 0x07])
def test_read_returns_the_value_despite_a_device_error_byte(bus, ctl, error_byte):
    bus.set(1, 116, bytes.fromhex("00 10 00 00"))
    bus.fault("error_byte", id=1, value=error_byte)
    assert ctl.read_goal_position(1) == [PI]
    assert bus.frames() == [WIRE.read(1, BY_NAME["goal_position"].addr, BY_NAME["goal_position"].size)]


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
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(value))]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(value)


def test_write_id_exact_bytes(bus, ctl):
    assert ctl.write_id(1, 5) is None
    assert bus.frames() == ["FF FF FD 00 01 06 00 03 07 00 05 AC E3"]
    assert bus.get(1, 7, 1) == b"\x05"


def test_write_goal_velocity_negative_exact_bytes(three_servos, ctl):
    assert ctl.write_goal_velocity(3, -100) is None
    assert three_servos.frames() == ["FF FF FD 00 03 09 00 03 68 00 9C FF FF FF EF D5"]
    assert three_servos.get(3, 104, 4) == bytes.fromhex("9C FF FF FF")


@pytest.mark.parametrize("name, value, params", [
    ("goal_current", -1, "66 00 FF FF"),
    ("homing_offset", -1, "14 00 FF FF FF FF"),
    ("goal_pwm", 300, "64 00 2C 01"),
    ("led", True, "41 00 01"),
    ("led", False, "41 00 00"),
])
def test_write_params_on_the_wire(bus, ctl, name, value, params):
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert bus.frames() == [WIRE.instruction(1, WRITE, bytes.fromhex(params))]


@pytest.mark.parametrize("wire", list(BY_WIRE))
def test_write_accepts_both_ends_of_the_wire_range(bus, ctl, wire):
    reg = BY_NAME[BY_WIRE[wire]]
    low, high = reg.bounds
    write = getattr(ctl, f"write_{reg.name}")
    write(1, low)
    assert bus.get(1, reg.addr, reg.size) == reg.encode(low)
    write(1, high)
    assert bus.get(1, reg.addr, reg.size) == reg.encode(high)
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(low)), WIRE.write(1, reg.addr, reg.encode(high))]


@pytest.mark.parametrize("name, value", [
    ("led", 2**70), ("goal_velocity", 2**64), ("profile_velocity", -2**70), ("raw_goal_position", 2**100),
])
def test_write_of_a_huge_int_gets_the_interpreters_overflow(bus, ctl, name, value):
    with pytest.raises(OverflowError) as info:
        getattr(ctl, f"write_{name}")(1, value)
    assert "value" not in str(info.value)
    assert str(info.value) != RANGE_TEXT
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
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(raw))]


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
    assert bus.frames() == [WIRE.write(1, BY_NAME["goal_pwm"].addr, b"\x2c\x01"),
                            WIRE.write(1, BY_NAME["goal_pwm"].addr, b"\x2d\x01")]
    assert bus.get(1, 100, 2) == b"\x2d\x01"


@pytest.mark.parametrize("error_byte", [0x80, 0x02])
def test_write_ignores_a_device_error_byte(bus, ctl, error_byte):
    bus.fault("error_byte", id=1, value=error_byte)
    assert ctl.write_led(1, 1) is None
    assert bus.frames() == [WIRE.write(1, BY_NAME["led"].addr, b"\x01")]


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
    assert bus.frames() == [WIRE.write(1, BY_NAME["led"].addr, b"\x01"),
                            WIRE.write(1, BY_NAME["led"].addr, b"\x00")]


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
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(raw))]
    assert bus.get(1, reg.addr, 4) == reg.encode(raw)


def test_write_goal_position_zero_is_the_same_packet_as_raw_2048(bus, ctl):
    ctl.write_goal_position(1, 0.0)
    ctl.write_raw_goal_position(1, 2048)
    expected = WIRE.instruction(1, WRITE, bytes.fromhex("74 00 00 08 00 00"))
    assert bus.frames() == [expected, expected]


def test_read_goal_position_and_its_raw_twin_send_the_same_read(bus, ctl):
    bus.set(1, 116, bytes.fromhex("00 08 00 00"))
    assert ctl.read_goal_position(1) == [0.0]
    assert ctl.read_raw_goal_position(1) == [2048]
    expected = WIRE.instruction(1, READ, bytes.fromhex("74 00 04 00"))
    assert bus.frames() == [expected, expected]


@pytest.mark.parametrize("name", RADIANS_RW)
def test_radians_write_refuses_nan_without_sending(bus, ctl, name):
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"write_{name}")(1, math.nan)
    assert str(info.value) == f"{name} value NaN is not a number"
    assert bus.frames() == []


@pytest.mark.parametrize("data, flag, raw", [("02", True, 2), ("00", False, 0), ("01", True, 1),
                                             ("FF", True, 255)])
def test_flag_read(bus, ctl, data, flag, raw):
    bus.set(1, 64, bytes.fromhex(data))
    value = ctl.read_torque_enable(1)
    assert value == [flag] and type(value[0]) is bool
    assert ctl.read_raw_torque_enable(1) == [raw]
    assert bus.frames() == [WIRE.read(1, BY_NAME["torque_enable"].addr, BY_NAME["torque_enable"].size)] * 2


def test_flag_write(three_servos, ctl):
    assert ctl.write_torque_enable(3, True) is None
    assert three_servos.get(3, 64, 1) == b"\x01"
    assert ctl.write_torque_enable(3, False) is None
    assert three_servos.get(3, 64, 1) == b"\x00"
    assert three_servos.frames() == [WIRE.instruction(3, WRITE, bytes.fromhex("40 00 01")),
                             WIRE.instruction(3, WRITE, bytes.fromhex("40 00 00"))]


@pytest.mark.parametrize("value, kind", [(1, "int"), (0, "int"), (1.0, "float"), ("True", "str")])
def test_flag_write_takes_only_a_bool(three_servos, ctl, value, kind):
    with pytest.raises(TypeError) as info:
        ctl.write_torque_enable(3, value)
    assert str(info.value) == f"argument 'value': '{kind}' object is not an instance of 'bool'"
    assert three_servos.frames() == []


@pytest.mark.parametrize("value, byte", [(1, "01"), (True, "01"), (False, "00"), (255, "FF")])
def test_flag_raw_write_takes_ints_and_bools(three_servos, ctl, value, byte):
    assert ctl.write_raw_torque_enable(3, value) is None
    assert three_servos.frames() == [WIRE.instruction(3, WRITE, bytes.fromhex("40 00 " + byte))]


