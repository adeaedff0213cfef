"""AxPyController on Dynamixel Protocol 1.0: constructor, core methods and single-servo
accessors, checked byte for byte on the virtual bus.

The AX control table below is the reference the other AX test modules import: every
accessor, its packet, its decoding and its documentation are derived from it.
"""
import gc
import io
import math
import os
import sys

import pytest

import kestrix
from conftest import hold_controller, open_controller
from registers import row
from virtual_bus.protocol import CODECS, READ, WRITE, hexstr

V1 = CODECS["1"]
RANGE_TEXT = "out of range integral type conversion attempted"
NOT_AN_INT = "'float' object cannot be interpreted as an integer"
TIMED_OUT = "Operation timed out"

SPAN = 5.235987755982989        # 300 degrees in radians, the double nearest to 5π/3
HALF_SPAN = 2.6179938779914944  # exactly SPAN / 2


def _r(name, addr, size, access, radians=False):
    return row(name, addr, size, "u8" if size == 1 else "u16", access,
               "Radians" if radians else None)


AX = [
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
]
BY_NAME = {reg.name: reg for reg in AX}
PLAIN = [reg for reg in AX if not reg.radians]
PLAIN_RW = [reg for reg in PLAIN if reg.writable]
RADIANS = [reg for reg in AX if reg.radians]
RADIANS_RW = [reg for reg in RADIANS if reg.writable]
READ_ONLY = [reg for reg in AX if not reg.writable]

# The position conversion's reference values: raw steps -> radians, bit for bit.
READ_EXAMPLES = [
    (512, 0.0),
    (0, -2.6179938779914944),
    (1, -2.6128806086985423),
    (61, -2.3060844511214142),
    (513, 0.005113269292952083),
    (1023, 2.6128806086985423),
    (1024, 2.6179938779914944),
    (65535, 332.48010923562686),
]
# Radians -> raw steps: truncated, saturated at the register's 16 bits, never refused.
WRITE_EXAMPLES = [
    (0.0, 512),
    (-0.0, 512),
    (1.0, 707),
    (-1.0, 316),
    (1.5707963267948966, 819),
    (-1.5707963267948966, 204),
    (2.6179938779914944, 1024),
    (math.pi, 1126),
    (-2.6128806086985423, 0),
    (-2.6179938779914944, 0),
    (-10.0, 0),
    (-math.inf, 0),
    (332.48010923562686, 65535),
    (1000.0, 65535),
    (math.inf, 65535),
]


def names(regs):
    return [reg.name for reg in regs]


def read_frame(dev_id, addr, length):
    return hexstr(V1.instruction(dev_id, READ, bytes([addr, length])))


def write_frame(dev_id, addr, data: bytes):
    return hexstr(V1.instruction(dev_id, WRITE, bytes([addr]) + data))


@pytest.fixture
def ax(bus1):
    yield from hold_controller(kestrix.AxPyController, bus1)


@pytest.fixture
def bus3(bus1):
    bus1.reset(ids=(1, 2, 3))
    return bus1


# ---- construction ---------------------------------------------------------------------------

def test_class_identity():
    cls = kestrix.AxPyController
    assert cls.__module__ == "kestrix"
    assert cls.__name__ == "AxPyController"
    assert cls.__doc__ == ""
    assert cls.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert kestrix.__all__[0] == "AxPyController"


def test_constructor_takes_keywords_and_zero_timeout(bus1):
    ax = kestrix.AxPyController(serial_port=bus1.port, baudrate=57600, timeout=0)
    assert type(ax) is kestrix.AxPyController
    assert bus1.frames() == []


@pytest.mark.parametrize("timeout, text", [
    (-1.0, "cannot convert float seconds to Duration: value is negative"),
    (math.nan, "cannot convert float seconds to Duration: value is either too big or NaN"),
    (math.inf, "cannot convert float seconds to Duration: value is either too big or NaN"),
])
def test_constructor_refuses_bad_timeout(bus1, timeout, text):
    with pytest.raises(ValueError) as err:
        kestrix.AxPyController(bus1.port, 1000000, timeout)
    assert str(err.value) == text


@pytest.mark.parametrize("args, exc, text", [
    ((5, 1000000, 0.1), TypeError, "argument 'serial_port': 'int' object is not an instance of 'str'"),
    ((None, 1000000, 0.1), TypeError, "argument 'serial_port': 'None' is not an instance of 'str'"),
    (("/dev/null", -1, 0.1), OverflowError, RANGE_TEXT),
    (("/dev/null", 1 << 32, 0.1), OverflowError, RANGE_TEXT),
    (("/dev/null", 1.5, 0.1), TypeError, f"argument 'baudrate': {NOT_AN_INT}"),
    (("/dev/null", 1000000, "x"), TypeError, "argument 'timeout': must be real number, not str"),
    ((), TypeError, "AxPyController.__new__() missing 3 required positional arguments: "
                    "'serial_port', 'baudrate', and 'timeout'"),
    (("/dev/null", 1, 0.1, 4), TypeError,
     "AxPyController.__new__() takes 3 positional arguments but 4 were given"),
])
def test_constructor_argument_errors(args, exc, text):
    with pytest.raises(exc) as err:
        kestrix.AxPyController(*args)
    assert type(err.value) is exc and str(err.value) == text


def test_constructor_missing_device_is_ioerror():
    with pytest.raises(OSError) as err:
        kestrix.AxPyController("/dev/kestrix-no-such-device", 1000000, 0.1)
    assert str(err.value) == "No such file or directory"


def test_second_controller_on_a_held_port_is_refused_until_the_first_is_released(bus1):
    first = open_controller(kestrix.AxPyController, bus1)
    with pytest.raises(OSError) as err:
        kestrix.AxPyController(bus1.port, 1000000, 0.25)
    # The terminal's exclusive mode stops an ordinary user; root passes it and meets the lock.
    held = ("Unable to acquire exclusive lock on serial port" if os.geteuid() == 0
            else "Device or resource busy")
    assert str(err.value) == held
    del first, err
    gc.collect()
    second = kestrix.AxPyController(bus1.port, 1000000, 0.25)
    assert second.ping(1) is True


# ---- core methods ---------------------------------------------------------------------------

def test_ping_answered(bus1, ax):
    assert ax.ping(1) is True
    assert bus1.frames() == ["FF FF 01 02 01 FB"]


@pytest.mark.parametrize("fault", [
    {"kind": "silence"},
    {"kind": "bad_header"},
    {"kind": "wrong_id", "reply_id": 2},
    {"kind": "truncated", "n": 1},
])
def test_ping_without_valid_reply_is_false(bus1, ax, fault):
    bus1.fault(**fault)
    assert ax.ping(1) is False
    assert bus1.frames() == ["FF FF 01 02 01 FB"]
    assert ax.ping(1) is True


def test_ping_of_absent_servo_is_false(bus1, ax):
    assert ax.ping(id=7) is False
    assert bus1.frames() == [hexstr(V1.instruction(7, 0x01))]


def test_ping_and_reboot_with_device_error_bits_are_true(bus1, ax):
    bus1.fault("error_byte", value=0x24, count=2)
    assert ax.ping(1) is True
    assert ax.reboot(1) is True


@pytest.mark.parametrize("method", ["ping", "reboot"])
def test_ping_and_reboot_raise_when_the_instruction_cannot_be_sent(bus1, ax, method):
    bus1.hangup()
    with pytest.raises(RuntimeError) as err:
        getattr(ax, method)(1)
    assert str(err.value) == "I/O error"


def test_reboot(bus1, ax):
    assert ax.reboot(1) is True
    assert bus1.frames() == ["FF FF 01 02 08 F4"]
    assert bus1.info(1)["reboots"] == 1
    assert ax.reboot(9) is False


@pytest.mark.parametrize("args, kwargs", [
    ((1,), {}),
    ((1, True), {}),
    ((1, True, False), {}),
    ((1, False, True), {}),
    ((1,), {"conserve_id_only": False}),
    ((1,), {"conserve_id_and_baudrate": False}),
])
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(bus1, ax, args, kwargs):
    with pytest.raises(RuntimeError) as err:
        ax.factory_reset(*args, **kwargs)
    assert str(err.value) == "Operation not supported"
    assert bus1.frames() == []
    assert bus1.info(1)["factory_resets"] == []


def test_factory_reset_without_keeping_anything(bus1, ax):
    assert ax.factory_reset(1, False, False) is None
    assert ax.factory_reset(id=1, conserve_id_and_baudrate=False, conserve_id_only=False) is None
    assert bus1.frames() == ["FF FF 01 02 06 F6"] * 2
    assert bus1.info(1)["factory_resets"] == ["", ""]


def test_factory_reset_needs_a_status(bus1, ax):
    with pytest.raises(RuntimeError) as err:
        ax.factory_reset(4, False, False)
    assert str(err.value) == TIMED_OUT


@pytest.mark.parametrize("args, text", [
    ((1, 1, False), "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    ((1, False, None), "argument 'conserve_id_and_baudrate': 'None' is not an instance of 'bool'"),
    ((1, None, 0), "argument 'conserve_id_only': 'None' is not an instance of 'bool'"),
])
def test_factory_reset_flags_must_be_booleans(bus1, ax, args, text):
    with pytest.raises(TypeError) as err:
        ax.factory_reset(*args)
    assert str(err.value) == text
    assert bus1.frames() == []


def test_read_raw_data(bus1, ax):
    bus1.set(1, 19, bytes.fromhex("0A 0B 0C"))
    assert ax.read_raw_data(1, 19, 3) == [10, 11, 12]
    assert ax.read_raw_data(id=1, addr=19, length=0) == []
    assert bus1.frames() == [read_frame(1, 19, 3), read_frame(1, 19, 0)]


@pytest.mark.parametrize("params", [b"", b"\x01", b"\x01\x02\x03\x04\x05"])
def test_read_raw_data_returns_the_reply_as_it_came(bus1, ax, params):
    bus1.fault("param_count", params=params)
    assert ax.read_raw_data(1, 0, 2) == list(params)


def test_write_raw_data(bus1, ax):
    assert ax.write_raw_data(1, 48, [0x20, 0x01]) is None
    assert bus1.frames() == ["FF FF 01 05 03 30 20 01 A5"]
    assert bus1.get(1, 48, 2) == b"\x20\x01"


def test_write_raw_data_with_no_data_sends_the_address_alone(bus1, ax):
    # The servo flags the short instruction in its error byte, which is no failure.
    assert ax.write_raw_data(1, 3, []) is None
    assert bus1.frames() == [write_frame(1, 3, b"")]


def test_write_raw_data_up_to_the_packet_limit(bus1, ax):
    data = bytes(range(252))
    assert ax.write_raw_data(1, 0, list(data)) is None
    frames = bus1.frames()
    assert frames == [write_frame(1, 0, data)] and frames[0].startswith("FF FF 01 FF 03 00 00 01")
    assert bus1.get(1, 0, 252) == data


def test_write_raw_data_beyond_the_packet_limit_is_refused_before_sending(bus1, ax):
    with pytest.raises(ValueError) as err:
        ax.write_raw_data(1, 0, [0] * 253)
    assert str(err.value) == "packet too long: 254 parameter bytes, the protocol allows 253"
    assert bus1.frames() == []
    assert ax.ping(1) is True


@pytest.mark.parametrize("call, exc, text", [
    (lambda ax: ax.read_raw_data(256, 0, 1), OverflowError, RANGE_TEXT),
    (lambda ax: ax.read_raw_data(1, -1, 1), OverflowError, RANGE_TEXT),
    (lambda ax: ax.read_raw_data(1, 0, 256), OverflowError, RANGE_TEXT),
    (lambda ax: ax.read_raw_data(1, "0", 1), TypeError,
     "argument 'addr': 'str' object cannot be interpreted as an integer"),
    (lambda ax: ax.write_raw_data(1, 0, (1, 2)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda ax: ax.write_raw_data(1, 0, [1, 256]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.write_raw_data(1, 0, [1, 2.0]), TypeError, NOT_AN_INT),
    # list items come last: the bad address is reported before the bad item
    (lambda ax: ax.write_raw_data(1, 300, ["x"]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.ping(-1), OverflowError, RANGE_TEXT),
    (lambda ax: ax.reboot(1.0), TypeError, f"argument 'id': {NOT_AN_INT}"),
    (lambda ax: ax.ping(), TypeError,
     "AxPyController.ping() missing 1 required positional argument: 'id'"),
    (lambda ax: ax.reboot(1, 2), TypeError,
     "AxPyController.reboot() takes 1 positional arguments but 2 were given"),
    (lambda ax: ax.factory_reset(1, False, False, 4), TypeError,
     "AxPyController.factory_reset() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda ax: ax.read_raw_data(1, addr=0, size=1), TypeError,
     "AxPyController.read_raw_data() got an unexpected keyword argument 'size'"),
    (lambda ax: ax.write_raw_data(1, 0, [], id=1), TypeError,
     "AxPyController.write_raw_data() got multiple values for argument 'id'"),
])
def test_core_argument_errors_send_nothing(bus1, ax, call, exc, text):
    with pytest.raises(exc) as err:
        call(ax)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


def test_methods_check_their_receiver():
    with pytest.raises(TypeError) as err:
        kestrix.AxPyController.ping(5, 1)
    assert "AxPyController" in str(err.value) and "'int'" in str(err.value)


def test_controllers_are_independent_objects_of_one_class(bus1, ax):
    assert isinstance(ax, kestrix.AxPyController)
    assert not isinstance(ax, kestrix.Xl330PyController)
    with pytest.raises(AttributeError):
        ax.anything = 1


# ---- single-servo reads of plain registers --------------------------------------------------

# Every byte differs and the top bit is set, so byte order and signedness both show.
PATTERN = bytes.fromhex("F1 E2")


@pytest.mark.parametrize("reg", PLAIN, ids=names(PLAIN))
def test_read_plain_register(bus1, ax, reg):
    data = PATTERN[:reg.size]
    bus1.set(1, reg.addr, data)
    value = getattr(ax, f"read_{reg.name}")(1)
    assert bus1.frames() == [read_frame(1, reg.addr, reg.size)]
    assert value == [int.from_bytes(data, "little")]
    assert type(value[0]) is int


@pytest.mark.parametrize("method, request_hex, reply_params, value", [
    ("read_id", "FF FF 01 04 02 03 01 F4", "01", 1),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "34 12", 4660),
    ("read_punch", "FF FF 01 04 02 30 02 C6", "FF 03", 1023),
    ("read_present_voltage", "FF FF 01 04 02 2A 01 CD", "7A", 122),
    # no bit of a word is a direction or a sign
    ("read_present_load", "FF FF 01 04 02 28 02 CE", "00 04", 1024),
    ("read_present_speed", "FF FF 01 04 02 26 02 D0", "FF 07", 2047),
    ("read_moving_speed", "FF FF 01 04 02 20 02 D6", "FF FF", 65535),
])
def test_read_exact_bytes(bus1, ax, method, request_hex, reply_params, value):
    reg = BY_NAME[method[len("read_"):]]
    bus1.set(1, reg.addr, bytes.fromhex(reply_params))
    assert getattr(ax, method)(1) == [value]
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("call, reply_hex, request_hex, result", [
    (lambda ax: ax.read_id(id=1), "FF FF 01 03 00 01 FA", "FF FF 01 04 02 03 01 F4", [1]),
    (lambda ax: ax.read_present_voltage(1), "FF FF 01 03 00 7A 81", "FF FF 01 04 02 2A 01 CD",
     [122]),
    (lambda ax: ax.write_torque_enable(1, 1), "FF FF 01 02 00 FC", "FF FF 01 04 03 18 01 DE",
     None),
])
def test_reply_exact_bytes(bus1, ax, call, reply_hex, request_hex, result):
    bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(ax) == result
    assert bus1.frames() == [request_hex]


def test_torque_enable_is_a_plain_integer(bus1, ax):
    bus1.set(1, 24, b"\x02")
    assert ax.read_torque_enable(1) == [2]
    assert ax.write_torque_enable(1, 1) is None
    assert ax.write_torque_enable(1, True) is None
    assert bus1.frames() == [read_frame(1, 24, 1), "FF FF 01 04 03 18 01 DE",
                             "FF FF 01 04 03 18 01 DE"]


@pytest.mark.parametrize("dev_id", [0, 253])
def test_any_unicast_id_is_sent_as_given(bus1, dev_id):
    bus1.reset(ids=(dev_id,))
    ax = open_controller(kestrix.AxPyController, bus1)
    bus1.set(dev_id, 25, b"\x01")
    assert ax.read_led(dev_id) == [1]
    assert bus1.frames() == [read_frame(dev_id, 25, 1)]


# ---- single-servo writes of plain registers -------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN_RW, ids=names(PLAIN_RW))
def test_write_plain_register(bus1, ax, reg):
    data = bytes.fromhex("5A A5")[:reg.size]
    value = int.from_bytes(data, "little")
    assert getattr(ax, f"write_{reg.name}")(1, value) is None
    assert bus1.frames() == [write_frame(1, reg.addr, data)]
    assert bus1.get(1, reg.addr, reg.size) == data


@pytest.mark.parametrize("reg", PLAIN_RW, ids=names(PLAIN_RW))
def test_write_plain_register_range(bus1, ax, reg):
    write = getattr(ax, f"write_{reg.name}")
    write(1, 0)
    write(id=1, value=reg.top)
    for bad in (reg.top + 1, -1):
        with pytest.raises(OverflowError) as err:
            write(1, bad)
        assert str(err.value) == RANGE_TEXT
    assert bus1.frames() == [write_frame(1, reg.addr, bytes(reg.size)),
                             write_frame(1, reg.addr, b"\xff" * reg.size)]


@pytest.mark.parametrize("method, args, request_hex", [
    ("write_punch", (1, 288), "FF FF 01 05 03 30 20 01 A5"),
    ("write_torque_enable", (1, 1), "FF FF 01 04 03 18 01 DE"),
    ("write_cw_compliance_slope", (1, 0), write_frame(1, 28, b"\x00")),
    ("write_cw_compliance_slope", (1, 255), write_frame(1, 28, b"\xff")),
    ("write_led", (1, False), write_frame(1, 25, b"\x00")),
])
def test_write_exact_bytes(bus1, ax, method, args, request_hex):
    assert getattr(ax, method)(*args) is None
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("call, exc, text", [
    (lambda ax: ax.write_led(1, 1.0), TypeError, f"argument 'value': {NOT_AN_INT}"),
    (lambda ax: ax.write_punch(1, "1"), TypeError,
     "argument 'value': 'str' object cannot be interpreted as an integer"),
    (lambda ax: ax.write_punch(1, None), TypeError,
     "argument 'value': 'NoneType' object cannot be interpreted as an integer"),
    (lambda ax: ax.write_punch(1, 1 << 70), OverflowError,
     "Python int too large to convert to C long"),
    # id is converted first
    (lambda ax: ax.write_led(256, 1.5), OverflowError, RANGE_TEXT),
    (lambda ax: ax.write_led(1.0, 256), TypeError, f"argument 'id': {NOT_AN_INT}"),
    (lambda ax: ax.read_led(256), OverflowError, RANGE_TEXT),
    (lambda ax: ax.read_led(-1), OverflowError, RANGE_TEXT),
    (lambda ax: ax.read_led(), TypeError,
     "AxPyController.read_led() missing 1 required positional argument: 'id'"),
    (lambda ax: ax.write_led(1), TypeError,
     "AxPyController.write_led() missing 1 required positional argument: 'value'"),
    (lambda ax: ax.write_led(), TypeError,
     "AxPyController.write_led() missing 2 required positional arguments: 'id' and 'value'"),
    (lambda ax: ax.read_led(ids=1), TypeError,
     "AxPyController.read_led() got an unexpected keyword argument 'ids'"),
    (lambda ax: ax.write_goal_position(1, "0"), TypeError,
     "argument 'value': must be real number, not str"),
    (lambda ax: ax.write_raw_goal_position(1, 65536), OverflowError, RANGE_TEXT),
    (lambda ax: ax.write_raw_goal_position(1, 0.0), TypeError, f"argument 'value': {NOT_AN_INT}"),
])
def test_single_accessor_argument_errors_send_nothing(bus1, ax, call, exc, text):
    with pytest.raises(exc) as err:
        call(ax)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


def test_read_only_registers_have_no_write_accessors(ax):
    for reg in READ_ONLY:
        for prefix in ("write_", "sync_write_", "write_raw_", "sync_write_raw_"):
            assert not hasattr(ax, prefix + reg.name)


def test_plain_registers_have_no_raw_twins(ax):
    for reg in PLAIN:
        for prefix in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
            assert not hasattr(ax, prefix + reg.name)


# ---- position registers ---------------------------------------------------------------------

@pytest.mark.parametrize("reg", RADIANS, ids=names(RADIANS))
def test_converting_read_and_raw_twin_send_the_same_read(bus1, ax, reg):
    bus1.set(1, reg.addr, (768).to_bytes(2, "little"))
    angle = getattr(ax, f"read_{reg.name}")(1)
    raw = getattr(ax, f"read_raw_{reg.name}")(1)
    assert bus1.frames() == [read_frame(1, reg.addr, 2)] * 2
    # scaled first, offset last: (768 - 512) * SPAN / 1024 would end in ...472
    assert angle == [1.308996938995747] and type(angle[0]) is float
    assert raw == [768] and type(raw[0]) is int


@pytest.mark.parametrize("method, request_hex", [
    ("read_goal_position", "FF FF 01 04 02 1E 02 D8"),
    ("read_cw_angle_limit", "FF FF 01 04 02 06 02 F0"),
])
def test_converting_read_exact_bytes(bus1, ax, method, request_hex):
    bus1.set(1, BY_NAME[method[len("read_"):]].addr, b"\x00\x02")
    assert getattr(ax, method)(1) == [0.0]
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("raw, angle", READ_EXAMPLES, ids=[str(r) for r, _ in READ_EXAMPLES])
def test_position_read_conversion_is_bit_exact(bus1, ax, raw, angle):
    bus1.set(1, 36, raw.to_bytes(2, "little"))
    [value] = ax.read_present_position(1)
    assert value.hex() == angle.hex()


@pytest.mark.parametrize("angle, raw", WRITE_EXAMPLES, ids=[repr(a) for a, _ in WRITE_EXAMPLES])
def test_position_write_conversion_truncates_and_saturates(bus1, ax, angle, raw):
    assert ax.write_goal_position(1, angle) is None
    assert bus1.frames() == [write_frame(1, 30, raw.to_bytes(2, "little"))]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=names(RADIANS_RW))
def test_converting_write_and_raw_twin(bus1, ax, reg):
    assert getattr(ax, f"write_{reg.name}")(1, 1) is None         # an int is an angle too
    assert getattr(ax, f"write_raw_{reg.name}")(1, 2000) is None
    assert getattr(ax, f"write_raw_{reg.name}")(id=1, value=65535) is None
    assert bus1.frames() == [write_frame(1, reg.addr, bytes.fromhex("C3 02")),
                             write_frame(1, reg.addr, bytes.fromhex("D0 07")),
                             write_frame(1, reg.addr, bytes.fromhex("FF FF"))]
    assert bus1.get(1, reg.addr, 2) == b"\xff\xff"


@pytest.mark.parametrize("reg", RADIANS_RW, ids=names(RADIANS_RW))
def test_nan_angle_is_refused_before_sending(bus1, ax, reg):
    with pytest.raises(RuntimeError) as err:
        getattr(ax, f"write_{reg.name}")(1, math.nan)
    assert str(err.value) == f"{reg.name} value NaN is not a number"
    assert bus1.frames() == []
    assert bus1.get(1, reg.addr, 2) == b"\x00\x00"


def test_reading_and_writing_back_never_climbs(bus1, ax):
    came_back_lower = []
    for raw in range(1024):
        bus1.set(1, 30, raw.to_bytes(2, "little"))
        [angle] = ax.read_goal_position(1)
        ax.write_goal_position(1, angle)
        back = int.from_bytes(bus1.get(1, 30, 2), "little")
        assert back in (raw, raw - 1)
        if back != raw:
            came_back_lower.append(raw)
    bus1.frames()
    assert len(came_back_lower) == 139
    assert came_back_lower[:8] == [1, 2, 3, 4, 9, 10, 11, 12]
    assert not {0, 511, 512, 513, 1023} & set(came_back_lower)


# ---- the broadcast id -----------------------------------------------------------------------

@pytest.mark.parametrize("call, addr, data", [
    (lambda ax: ax.write_led(254, 1), 25, b"\x01"),
    (lambda ax: ax.write_punch(254, 0x1234), 48, b"\x34\x12"),
    (lambda ax: ax.write_goal_position(254, 0.0), 30, b"\x00\x02"),
    (lambda ax: ax.write_raw_cw_angle_limit(254, 1023), 6, b"\xff\x03"),
    (lambda ax: ax.write_raw_data(254, 19, [7, 8]), 19, b"\x07\x08"),
])
def test_write_to_broadcast_id_reads_no_status(bus3, ax, call, addr, data):
    # Nobody answers a broadcast: waiting for a status would always end in a time-out.
    assert call(ax) is None
    assert bus3.frames() == [write_frame(254, addr, data)]
    assert [bus3.get(i, addr, len(data)) for i in (1, 2, 3)] == [data] * 3


def test_read_from_broadcast_id_times_out(bus1, ax):
    with pytest.raises(RuntimeError) as err:
        ax.read_led(254)
    assert str(err.value) == TIMED_OUT
    assert bus1.frames() == [read_frame(254, 25, 1)]


# ---- replies that fail ----------------------------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda ax: ax.read_led(1),
    lambda ax: ax.read_goal_position(1),
    lambda ax: ax.write_led(1, 1),
    lambda ax: ax.write_goal_position(1, 0.5),
    lambda ax: ax.read_raw_data(1, 0, 4),
    lambda ax: ax.write_raw_data(1, 0, [1]),
])
@pytest.mark.parametrize("fault, text", [
    ({"kind": "silence"}, TIMED_OUT),
    ({"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    ({"kind": "bad_header"}, "Parsing error"),
    ({"kind": "bad_checksum"}, "Checksum error"),
], ids=["silence", "wrong_id", "bad_header", "bad_checksum"])
def test_bus_failures_raise_runtime_error_and_leave_the_controller_usable(
        bus1, ax, capfd, call, fault, text):
    bus1.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(ax)
    assert str(err.value) == text
    assert len(bus1.frames()) == 1
    assert ax.ping(1) is True
    capfd.readouterr()


def test_checksum_mismatch_prints_one_line_on_standard_output(bus1, ax, capfd):
    bus1.fault("raw", data=bytes.fromhex("FF FF 01 02 00 FA"))
    with pytest.raises(RuntimeError) as err:
        ax.write_led(1, 1)
    assert str(err.value) == "Checksum error"
    assert capfd.readouterr().out == "read crc: 250, computed crc: 252 data: [255, 255, 1, 2, 0, 250]\n"


def test_checksum_mismatch_line_bypasses_python_sys_stdout(bus1, ax, capfd, monkeypatch):
    # The line is written to file descriptor 1 itself: a program that redirects
    # sys.stdout still sees it on the process's standard output.
    python_stdout = io.StringIO()
    monkeypatch.setattr(sys, "stdout", python_stdout)
    bus1.fault("bad_checksum")
    with pytest.raises(RuntimeError) as err:
        ax.read_led(1)
    assert str(err.value) == "Checksum error"
    assert python_stdout.getvalue() == ""
    assert capfd.readouterr().out == "read crc: 252, computed crc: 251 data: [255, 255, 1, 3, 0, 0, 252]\n"


def test_checksum_mismatch_line_shows_every_byte_of_a_read_reply(bus1, ax, capfd):
    bus1.set(1, 30, b"\x00\x02")
    bus1.fault("bad_checksum")
    assert ax.ping(1) is False
    assert capfd.readouterr().out == "read crc: 253, computed crc: 252 data: [255, 255, 1, 2, 0, 253]\n"
    bus1.fault("bad_checksum")
    with pytest.raises(RuntimeError):
        ax.read_goal_position(1)
    assert capfd.readouterr().out == (
        "read crc: 249, computed crc: 248 data: [255, 255, 1, 4, 0, 0, 2, 249]\n")


@pytest.mark.parametrize("call, params, text", [
    (lambda ax: ax.read_led(1), b"", "reply has 0 bytes, expected 1"),
    (lambda ax: ax.read_led(1), b"\x01\x02", "reply has 2 bytes, expected 1"),
    (lambda ax: ax.read_punch(1), b"\x01", "reply has 1 bytes, expected 2"),
    (lambda ax: ax.read_goal_position(1), b"\x01\x02\x03", "reply has 3 bytes, expected 2"),
    (lambda ax: ax.read_raw_present_position(1), b"\x01", "reply has 1 bytes, expected 2"),
])
def test_reply_of_another_width_is_refused(bus1, ax, call, params, text):
    bus1.fault("param_count", params=params)
    with pytest.raises(RuntimeError) as err:
        call(ax)
    assert str(err.value) == text
    bus1.set(1, 25, b"\x01")
    assert ax.read_led(1) == [1]


def test_device_error_bits_are_no_failure(bus1, ax):
    bus1.set(1, 36, b"\x00\x04")
    bus1.fault("error_byte", value=0x7F, count=3)
    assert ax.read_present_position(1) == [HALF_SPAN]
    assert ax.write_led(1, 1) is None
    assert ax.write_goal_position(1, 0.0) is None
    assert bus1.get(1, 30, 2) == b"\x00\x02"


def test_stale_input_is_drained_before_sending(bus1, ax):
    bus1.stale(bytes.fromhex("FF FF 01 03 00 09 F2"))
    bus1.set(1, 25, b"\x01")
    assert ax.read_led(1) == [1]
    assert bus1.frames() == [read_frame(1, 25, 1)]
