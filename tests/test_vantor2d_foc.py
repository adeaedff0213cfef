"""Vantor2dFocPyController on Dynamixel Protocol 1.0: constructor, core methods, single-board
accessors of the scalar registers and of the structured ones (Pid objects, Vec3d dicts),
checked byte for byte on the virtual bus.

The board's table below is the reference the other 2d FOC test modules import: every accessor,
its packet, its decoding and its documentation are derived from it.
"""
import gc
import math
import struct
import subprocess
import sys
import textwrap
from fractions import Fraction
from pathlib import Path

import pytest

import kestrix
from conftest import hold_controller
from registers import row
from virtual_bus.protocol import CODECS, READ, WRITE, hexstr

V1 = CODECS["1"]
Controller = kestrix.Vantor2dFocPyController
RANGE_TEXT = "out of range integral type conversion attempted"
NOT_AN_INT = "'float' object cannot be interpreted as an integer"
TIMED_OUT = "Operation timed out"

# name, addr, size, type word, access: the board's table, in its own order.
VANTOR2D_FOC = [row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("system_check", 8, 1, "u8", "W"),
    ("voltage_limit", 10, 4, "f32", "RW"),
    ("intensity_limit", 14, 4, "f32", "RW"),
    ("velocity_pid", 18, 12, "Pid", "RW"),
    ("velocity_p_gain", 18, 4, "f32", "RW"),
    ("velocity_i_gain", 22, 4, "f32", "RW"),
    ("velocity_d_gain", 26, 4, "f32", "RW"),
    ("velocity_out_ramp", 30, 4, "f32", "RW"),
    ("velocity_low_pass_filter", 34, 4, "f32", "RW"),
    ("angle_pid", 38, 12, "Pid", "RW"),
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
]]
BY_NAME = {reg.name: reg for reg in VANTOR2D_FOC}
F32 = [reg for reg in VANTOR2D_FOC if reg.wire == "f32"]
F32_R = [reg for reg in F32 if reg.readable]
F32_W = [reg for reg in F32 if reg.writable]
INTS = [reg for reg in VANTOR2D_FOC if reg.wire in ("u8", "u16")]
INTS_R = [reg for reg in INTS if reg.readable]
INTS_W = [reg for reg in INTS if reg.writable]
PIDS = [reg for reg in VANTOR2D_FOC if reg.wire == "Pid"]
VECS = [reg for reg in VANTOR2D_FOC if reg.wire == "Vec3d"]
READ_ONLY = [reg for reg in VANTOR2D_FOC if not reg.writable]


def names(regs):
    return [reg.name for reg in regs]


def read_frame(dev_id, addr, length):
    return hexstr(V1.instruction(dev_id, READ, bytes([addr, length])))


def write_frame(dev_id, addr, data: bytes):
    return hexstr(V1.instruction(dev_id, WRITE, bytes([addr]) + data))


def f32(data: bytes) -> float:
    return struct.unpack("<f", data)[0]


def bits(value: float) -> str:
    """A float's exact double bit pattern, so that -0.0, NaN payloads and signs compare too."""
    return struct.pack("<d", value).hex()


# Three gains as their wire bytes, with bit patterns no arithmetic would keep: a signalling
# NaN, a negative quiet NaN with a payload, and a negative zero.
ODD_GAINS = bytes.fromhex("01 00 80 7F" "45 23 C1 FF" "00 00 00 80")
GAINS = struct.pack("<3f", 1.0, 0.5, 0.25)


@pytest.fixture
def foc(bus1):
    yield from hold_controller(Controller, bus1)


@pytest.fixture
def free_bus1(bus1):
    """The 1.0 bus, for a test that opens its own controller: an earlier test's controller kept
    alive by a reference cycle (a caught exception's traceback) would still hold the pty."""
    gc.collect()
    return bus1


@pytest.fixture
def bus3(bus1):
    bus1.reset(ids=(1, 2, 3))
    return bus1


def read_pid(bus, foc, data, reg="velocity_pid", dev_id=1):
    """A Pid object holding `data`, read from board `dev_id`; the read's frame is consumed."""
    bus.set(dev_id, BY_NAME[reg].addr, data)
    [pid] = getattr(foc, f"read_{reg}")(dev_id)
    bus.frames()
    return pid


# ---- construction ---------------------------------------------------------------------------

def test_class_identity():
    assert Controller.__module__ == "kestrix"
    assert Controller.__name__ == Controller.__qualname__ == "Vantor2dFocPyController"
    assert Controller.__doc__ == ""
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__mro__ == (Controller, object)
    assert kestrix.Vantor2dFocPyController is Controller


def test_class_cannot_be_subclassed_and_instances_have_no_dict(foc):
    with pytest.raises(TypeError) as err:
        type("Sub", (Controller,), {})
    assert str(err.value) == "type 'kestrix.Vantor2dFocPyController' is not an acceptable base type"
    assert not hasattr(foc, "__dict__")
    with pytest.raises(AttributeError):
        foc.gains = 1


def test_constructor_takes_keywords_and_sends_nothing(free_bus1):
    foc = Controller(serial_port=free_bus1.port, baudrate=57600, timeout=1)
    assert type(foc) is Controller
    assert free_bus1.frames() == []


@pytest.mark.parametrize("timeout, text", [
    (-0.5, "cannot convert float seconds to Duration: value is negative"),
    (math.nan, "cannot convert float seconds to Duration: value is either too big or NaN"),
    (1e39, "cannot convert float seconds to Duration: value is either too big or NaN"),
])
def test_constructor_refuses_bad_timeout(bus1, timeout, text):
    with pytest.raises(ValueError) as err:
        Controller(bus1.port, 1000000, timeout)
    assert str(err.value) == text


@pytest.mark.parametrize("args, exc, text", [
    ((5, 1000000, 0.1), TypeError, "argument 'serial_port': 'int' object is not an instance of 'str'"),
    ((None, 1000000, 0.1), TypeError, "argument 'serial_port': 'None' is not an instance of 'str'"),
    (("/dev/null", 4294967296, 0.1), OverflowError, RANGE_TEXT),
    (("/dev/null", -1, 0.1), OverflowError, RANGE_TEXT),
    (("/dev/null", "9600", 0.1), TypeError,
     "argument 'baudrate': 'str' object cannot be interpreted as an integer"),
    (("/dev/null", 1000000, "x"), TypeError, "argument 'timeout': must be real number, not str"),
    ((), TypeError, "Vantor2dFocPyController.__new__() missing 3 required positional arguments: "
                    "'serial_port', 'baudrate', and 'timeout'"),
    (("/dev/null", 1, 0.1, 4), TypeError,
     "Vantor2dFocPyController.__new__() takes 3 positional arguments but 4 were given"),
])
def test_constructor_argument_errors(args, exc, text):
    with pytest.raises(exc) as err:
        Controller(*args)
    assert type(err.value) is exc and str(err.value) == text


def test_constructor_missing_device_is_ioerror():
    with pytest.raises(OSError) as err:
        Controller("/dev/kestrix-no-such-device", 1000000, 0.1)
    assert str(err.value) == "No such file or directory"


# ---- core methods ---------------------------------------------------------------------------

def test_ping_and_reboot(bus1, foc):
    assert foc.ping(1) is True
    assert foc.reboot(id=1) is True
    assert foc.ping(9) is False
    assert bus1.frames() == ["FF FF 01 02 01 FB", "FF FF 01 02 08 F4", "FF FF 09 02 01 F3"]
    assert bus1.info(1)["reboots"] == 1


@pytest.mark.parametrize("args, kwargs", [
    ((1,), {}),
    ((1,), {"conserve_id_only": False}),
    ((1, False, True), {}),
    ((1, True, False), {}),
])
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(bus1, foc, args, kwargs):
    with pytest.raises(RuntimeError) as err:
        foc.factory_reset(*args, **kwargs)
    assert str(err.value) == "Operation not supported"
    assert bus1.frames() == []
    assert bus1.info(1)["factory_resets"] == []


def test_factory_reset_without_keeping_anything(bus1, foc):
    assert foc.factory_reset(1, False, False) is None
    assert bus1.frames() == ["FF FF 01 02 06 F6"]
    assert bus1.info(1)["factory_resets"] == [""]
    with pytest.raises(TypeError) as err:
        foc.factory_reset(1, 0, 0)
    assert str(err.value) == "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"


def test_raw_data(bus1, foc):
    bus1.set(1, 2, bytes.fromhex("0A 0B 0C 0D"))
    assert foc.read_raw_data(1, 2, 4) == [10, 11, 12, 13]
    assert foc.write_raw_data(1, 115, [1, 2, 3, 4]) is None
    assert bus1.frames() == [read_frame(1, 2, 4), write_frame(1, 115, bytes([1, 2, 3, 4]))]
    assert bus1.get(1, 115, 4) == bytes([1, 2, 3, 4])


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.ping(), TypeError,
     "Vantor2dFocPyController.ping() missing 1 required positional argument: 'id'"),
    (lambda c: c.read_raw_data(1, 0, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_data(1, 30, (1, 2)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 30, b"\x01"), TypeError,
     "argument 'data': 'bytes' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 30, [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_data(["x"], 300, 4), OverflowError, RANGE_TEXT),
])
def test_core_argument_errors_send_nothing(bus1, foc, call, exc, text):
    with pytest.raises(exc) as err:
        call(foc)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


@pytest.mark.parametrize("method, receiver, kind", [
    ("read_voltage_limit", 5, "int"),
    ("write_angle_pid", None, "NoneType"),
])
def test_methods_check_their_receiver(method, receiver, kind):
    # The interpreter's method descriptor refuses a foreign receiver before the call.
    with pytest.raises(TypeError) as err:
        getattr(Controller, method)(receiver, 1, None)
    assert str(err.value) == (f"descriptor '{method}' for 'kestrix.Vantor2dFocPyController' "
                              f"objects doesn't apply to a '{kind}' object")


# ---- f32 reads ------------------------------------------------------------------------------

@pytest.mark.parametrize("reg", F32_R, ids=names(F32_R))
def test_read_f32_register(bus1, foc, reg):
    data = bytes([0xC3, 0xF5, 0x48, reg.addr])   # a different value on every row
    bus1.set(1, reg.addr, data)
    value = getattr(foc, f"read_{reg.name}")(id=1)
    assert bus1.frames() == [read_frame(1, reg.addr, 4)]
    assert value == [f32(data)] and type(value[0]) is float


@pytest.mark.parametrize("data, expected", [
    ("00 00 80 3F", 1.0),
    ("CD CC CC 3D", 0.10000000149011612),       # the single's exact value, not 0.1
    ("CD CC 1C 41", 9.800000190734863),
    ("00 00 80 7F", math.inf),
    ("00 00 80 FF", -math.inf),
    ("00 00 00 80", -0.0),
    ("01 00 00 00", 1.401298464324817e-45),      # the smallest subnormal
    ("FF FF 7F 7F", 3.4028234663852886e38),      # the largest single
])
def test_f32_read_widens_exactly(bus1, foc, data, expected):
    bus1.set(1, 10, bytes.fromhex(data))
    [value] = foc.read_voltage_limit(1)
    assert bits(value) == bits(expected)


@pytest.mark.parametrize("data, sign", [
    ("00 00 C0 7F", 1.0),
    ("00 00 C0 FF", -1.0),
    ("45 23 C1 FF", -1.0),
    ("01 00 80 7F", 1.0),
])
def test_f32_read_of_a_nan_is_a_nan_of_the_same_sign(bus1, foc, data, sign):
    bus1.set(1, 167, bytes.fromhex(data))
    [value] = foc.read_debug_float_3(1)
    assert math.isnan(value) and math.copysign(1.0, value) == sign


@pytest.mark.parametrize("method, request_hex, reply_hex, value", [
    ("read_voltage_limit", "FF FF 01 04 02 0A 04 EA", "FF FF 01 06 00 00 00 80 3F 39", 1.0),
    ("read_angle_velocity_limit", "FF FF 01 04 02 32 04 C2", "FF FF 01 06 00 00 00 80 3F 39", 1.0),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "FF FF 01 04 00 0A 01 EF", 266),
    ("read_motors_drivers_states", "FF FF 01 04 02 9F 01 58", "FF FF 01 03 00 05 F6", 5),
    # a device error byte is no failure
    ("read_angle_velocity_limit", "FF FF 01 04 02 32 04 C2", "FF FF 01 06 20 00 00 80 3F 19", 1.0),
])
def test_read_exact_bytes(bus1, foc, method, request_hex, reply_hex, value):
    bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert getattr(foc, method)(1) == [value]
    assert bus1.frames() == [request_hex]


def test_overlapping_rows_read_the_same_bytes(bus1, foc):
    bus1.set(1, 143, bytes.fromhex("00 00 C8 41"))
    bus1.set(1, 159, bytes.fromhex("05 00 80 3F"))
    assert foc.read_imu_temperature(1) == foc.read_motor_a_current_phase_u(1) == [25.0]
    assert foc.read_motors_drivers_states(1) == [5]
    assert foc.read_debug_float_1(1) == [f32(bytes.fromhex("05 00 80 3F"))]
    assert bus1.frames() == [read_frame(1, 143, 4)] * 2 + [read_frame(1, 159, 1),
                                                          read_frame(1, 159, 4)]


# ---- f32 writes -----------------------------------------------------------------------------

class AsFloat:
    def __float__(self):
        return 2.5


class AsIndex:
    def __index__(self):
        return 7


@pytest.mark.parametrize("reg", F32_W, ids=names(F32_W))
def test_write_f32_register(bus1, foc, reg):
    value = float(reg.addr) + 0.5
    assert getattr(foc, f"write_{reg.name}")(1, value) is None
    data = struct.pack("<f", value)
    assert bus1.frames() == [write_frame(1, reg.addr, data)]
    assert bus1.get(1, reg.addr, 4) == data


# Singles near 1 are 2**-23 apart and subnormals 2**-149: the ties sit halfway.
NARROWING = [
    (1.0, "00 00 80 3F"),
    (0.1, "CD CC CC 3D"),
    (-2.5, "00 00 20 C0"),
    (5, "00 00 A0 40"),
    (3, "00 00 40 40"),
    (True, "00 00 80 3F"),
    (AsFloat(), "00 00 20 40"),
    (AsIndex(), "00 00 E0 40"),
    (Fraction(1, 3), "AB AA AA 3E"),
    (-0.0, "00 00 00 80"),
    (math.inf, "00 00 80 7F"),
    (-math.inf, "00 00 80 FF"),
    (math.nan, "00 00 C0 7F"),
    (-math.nan, "00 00 C0 FF"),
    (1e39, "00 00 80 7F"),
    (-1e39, "00 00 80 FF"),
    (3.4028235e38, "FF FF 7F 7F"),
    (float.fromhex("0x1.ffffffp+127"), "00 00 80 7F"),                     # a tie: up to even
    (math.nextafter(float.fromhex("0x1.ffffffp+127"), 0), "FF FF 7F 7F"),
    (1 + 2**-24, "00 00 80 3F"),            # a tie: down to even
    (1 + 3 * 2**-24, "02 00 80 3F"),        # a tie: up to even
    (1 + 2**-24 + 2**-50, "01 00 80 3F"),   # past the tie
    (2**-150, "00 00 00 00"),               # a tie: down to zero
    (3 * 2**-150, "02 00 00 00"),           # a tie: up to even
    (1e-46, "00 00 00 00"),
    (-1e-46, "00 00 00 80"),
]


@pytest.mark.parametrize("value, wire", NARROWING, ids=[repr(v) for v, _ in NARROWING])
def test_f32_write_narrows_to_nearest_ties_to_even(bus1, foc, value, wire):
    assert foc.write_debug_float_3(1, value) is None
    assert bus1.frames() == [write_frame(1, 167, bytes.fromhex(wire))]


@pytest.mark.parametrize("method, args, request_hex", [
    ("write_voltage_limit", (1, 1.0), "FF FF 01 07 03 0A 00 00 80 3F 2B"),
    ("write_angle_d_gain", (2, -2.5), "FF FF 02 07 03 2E 00 00 20 C0 E5"),
    ("write_debug_float_3", (1, 0.1), "FF FF 01 07 03 A7 CD CC CC 3D AB"),
    ("write_angle_velocity_limit", (1, 1.0), "FF FF 01 07 03 32 00 00 80 3F 03"),
    ("write_id", (1, 5), "FF FF 01 04 03 07 05 EB"),
    ("write_system_check", (1, 1), "FF FF 01 04 03 08 01 EE"),
    ("write_torque_enable", (3, 1), "FF FF 03 04 03 3A 01 BA"),
])
def test_write_exact_bytes(bus3, foc, method, args, request_hex):
    assert getattr(foc, method)(*args) is None
    assert bus3.frames() == [request_hex]


def test_written_single_reads_back_as_its_exact_value(bus1, foc):
    foc.write_voltage_limit(1, 0.1)
    assert foc.read_voltage_limit(1) == [0.10000000149011612]


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.write_voltage_limit(1, "1.0"), TypeError,
     "argument 'value': must be real number, not str"),
    (lambda c: c.write_voltage_limit(1, None), TypeError,
     "argument 'value': must be real number, not NoneType"),
    (lambda c: c.write_voltage_limit(1, 2**1024), OverflowError, "int too large to convert to float"),
    (lambda c: c.write_voltage_limit(256, "x"), OverflowError, RANGE_TEXT),
    (lambda c: c.write_voltage_limit("1", 1.0), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_id(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, 1.0), TypeError, f"argument 'value': {NOT_AN_INT}"),
    (lambda c: c.write_id(300, "x"), OverflowError, RANGE_TEXT),
    (lambda c: c.write_system_check(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1), TypeError,
     "Vantor2dFocPyController.write_id() missing 1 required positional argument: 'value'"),
    (lambda c: c.read_id(256), OverflowError, RANGE_TEXT),
    (lambda c: c.read_id("1"), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.read_imu_acc(ids=1), TypeError,
     "Vantor2dFocPyController.read_imu_acc() got an unexpected keyword argument 'ids'"),
])
def test_single_accessor_argument_errors_send_nothing(bus1, foc, call, exc, text):
    with pytest.raises(exc) as err:
        call(foc)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


# ---- integer registers ----------------------------------------------------------------------

@pytest.mark.parametrize("reg", INTS_R, ids=names(INTS_R))
def test_read_integer_register(bus1, foc, reg):
    data = bytes.fromhex("F1 E2")[:reg.size]
    bus1.set(1, reg.addr, data)
    value = getattr(foc, f"read_{reg.name}")(1)
    assert bus1.frames() == [read_frame(1, reg.addr, reg.size)]
    assert value == [int.from_bytes(data, "little")] and type(value[0]) is int


@pytest.mark.parametrize("reg", INTS_W, ids=names(INTS_W))
def test_write_integer_register_range(bus1, foc, reg):
    write = getattr(foc, f"write_{reg.name}")
    assert write(1, 0) is None
    assert write(id=1, value=255) is None
    assert write(1, True) is None
    assert bus1.frames() == [write_frame(1, reg.addr, bytes([v])) for v in (0, 255, 1)]


def test_torque_enable_is_a_plain_integer(bus1, foc):
    bus1.set(1, 58, b"\x01")
    assert foc.read_torque_enable(1) == [1] and type(foc.read_torque_enable(1)[0]) is int
    assert foc.write_torque_enable(1, 2) is None
    assert bus1.get(1, 58, 1) == b"\x02"


def test_system_check_is_write_only(foc):
    assert hasattr(foc, "write_system_check") and hasattr(foc, "sync_write_system_check")
    for name in ("read_system_check", "sync_read_system_check"):
        with pytest.raises(AttributeError):
            getattr(foc, name)


def test_read_only_registers_have_no_writes_and_nothing_has_raw_twins(foc):
    for reg in READ_ONLY:
        assert not hasattr(foc, f"write_{reg.name}")
        assert not hasattr(foc, f"sync_write_{reg.name}")
    for reg in VANTOR2D_FOC:
        for prefix in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
            assert not hasattr(foc, prefix + reg.name)


# ---- Pid registers --------------------------------------------------------------------------

def test_read_angle_pid_exact_bytes(bus1, foc):
    bus1.fault("raw", data=bytes.fromhex("FF FF 01 0E 00 00 00 80 3F 00 00 00 3F 00 00 80 3E 34"))
    [pid] = foc.read_angle_pid(1)
    assert bus1.frames() == ["FF FF 01 04 02 26 0C C6"]
    assert foc.write_angle_pid(1, pid) is None
    assert bus1.frames() == ["FF FF 01 0F 03 26 00 00 80 3F 00 00 00 3F 00 00 80 3E 0A"]
    assert bus1.get(1, 38, 12) == GAINS


@pytest.mark.parametrize("source", names(PIDS))
@pytest.mark.parametrize("target", names(PIDS))
def test_pid_read_and_written_back_keeps_every_bit(bus3, foc, source, target):
    pid = read_pid(bus3, foc, ODD_GAINS, source)
    assert getattr(foc, f"write_{target}")(2, value=pid) is None
    assert bus3.frames() == [write_frame(2, BY_NAME[target].addr, ODD_GAINS)]
    assert bus3.get(2, BY_NAME[target].addr, 12) == ODD_GAINS
    # the object is left as it was and can be written again
    getattr(foc, f"write_{target}")(3, pid)
    assert bus3.get(3, BY_NAME[target].addr, 12) == ODD_GAINS


def test_pid_covers_the_three_gain_registers(bus1, foc):
    pid = read_pid(bus1, foc, struct.pack("<3f", 2.0, 0.0, 0.125), "angle_pid")
    foc.write_velocity_pid(1, pid)
    assert [foc.read_velocity_p_gain(1), foc.read_velocity_i_gain(1),
            foc.read_velocity_d_gain(1)] == [[2.0], [0.0], [0.125]]
    assert bus1.frames()[1:] == [read_frame(1, 18, 4), read_frame(1, 22, 4), read_frame(1, 26, 4)]


@pytest.mark.parametrize("value, text", [
    ({"p": 1.0}, "argument 'value': 'dict' object is not an instance of 'Pid'"),
    (None, "argument 'value': 'None' is not an instance of 'Pid'"),
    (1.0, "argument 'value': 'float' object is not an instance of 'Pid'"),
    ((1.0, 0.5, 0.25), "argument 'value': 'tuple' object is not an instance of 'Pid'"),
    (GAINS, "argument 'value': 'bytes' object is not an instance of 'Pid'"),
    (object(), "argument 'value': 'object' object is not an instance of 'Pid'"),
    (AsFloat(), "argument 'value': 'AsFloat' object is not an instance of 'Pid'"),
])
@pytest.mark.parametrize("method", ["write_velocity_pid", "write_angle_pid"])
def test_pid_write_refuses_anything_but_a_pid_and_sends_nothing(bus1, foc, method, value, text):
    with pytest.raises(TypeError) as err:
        getattr(foc, method)(1, value)
    assert type(err.value) is TypeError and str(err.value) == text
    assert bus1.frames() == []


def test_pid_write_refuses_the_pid_class_and_a_controller(bus1, foc):
    pid = read_pid(bus1, foc, GAINS)
    for value, name in ((type(pid), "type"), (foc, "Vantor2dFocPyController")):
        with pytest.raises(TypeError) as err:
            foc.write_angle_pid(1, value)
        assert str(err.value) == f"argument 'value': '{name}' object is not an instance of 'Pid'"
    with pytest.raises(OverflowError) as err:
        foc.write_angle_pid(256, None)   # the id is converted first
    assert str(err.value) == RANGE_TEXT
    assert bus1.frames() == []


def test_pid_class(bus1, foc):
    pid = read_pid(bus1, foc, GAINS)
    cls = type(pid)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == ("Pid", "Pid", "kestrix")
    assert cls.__doc__ == "Wrapper for PID gains."
    assert cls.__mro__ == (cls, object)
    assert "Pid" not in kestrix.__all__ and not hasattr(kestrix, "Pid")
    assert cls not in vars(kestrix).values()
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "cannot create 'kestrix.Pid' instances"
    with pytest.raises(TypeError) as err:
        type("MyPid", (cls,), {})
    assert str(err.value) == "type 'kestrix.Pid' is not an acceptable base type"
    with pytest.raises(TypeError):
        cls.p_gain = 1.0
    assert not hasattr(cls, "p_gain")


def test_pid_objects_show_nothing_and_compare_by_identity(bus1, foc):
    first, second = read_pid(bus1, foc, GAINS), read_pid(bus1, foc, GAINS)
    assert type(first) is type(second)
    assert first is not second and first != second and first == first
    assert hash(first) != hash(second)
    assert not hasattr(first, "__dict__")
    for attr in ("p_gain", "i_gain", "d_gain"):
        with pytest.raises(AttributeError):
            getattr(first, attr)
        with pytest.raises(AttributeError):
            setattr(first, attr, 1.0)


def test_pid_class_is_made_on_first_use_and_never_exported(free_bus1):
    """In a fresh interpreter: no Pid class before, one after a refused write, the same one
    that a read then returns, and never a module attribute."""
    script = textwrap.dedent(f"""
        import kestrix

        def pid_classes():
            return [t for t in object.__subclasses__()
                    if t.__name__ == "Pid" and t.__module__ == "kestrix"]

        before = pid_classes()
        foc = kestrix.Vantor2dFocPyController({free_bus1.port!r}, 1000000, 0.25)
        try:
            foc.sync_write_angle_pid([1], [None])
        except TypeError as e:
            refused = str(e)
        made = pid_classes()
        [pid] = foc.read_velocity_pid(1)
        print(before == [], refused, len(made), type(pid) is made[0], hasattr(kestrix, "Pid"))
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60, cwd=Path(__file__).parent)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "True 'None' is not an instance of 'Pid' 1 True False\n"


def test_pid_class_that_cannot_be_made_refuses_the_call_and_is_made_later(free_bus1):
    """In a fresh interpreter, one allocation after another fails while the first Pid write
    makes the class: each failure inside the class's creation refuses the call with the class's
    name and hands the interpreter's error to the unraisable hook; the next call makes it."""
    pytest.importorskip("_testcapi")
    script = textwrap.dedent(f"""
        import sys, _testcapi, kestrix

        foc = kestrix.Vantor2dFocPyController({free_bus1.port!r}, 1000000, 0.25)
        hooked = set()
        sys.unraisablehook = lambda u: hooked.add(type(u.exc_value).__name__)
        refusals = set()
        for start in range(1000):
            _testcapi.set_nomemory(start, start + 1)
            try:
                foc.write_angle_pid(1, None)
            except BaseException as e:
                error = e
            finally:
                _testcapi.remove_mem_hooks()
            if type(error) is TypeError:
                break
            if type(error) is RuntimeError:
                refusals.add(str(error))
        [pid] = foc.read_angle_pid(1)
        print(sorted(refusals), str(error), sorted(hooked), type(pid).__name__)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60, cwd=Path(__file__).parent)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ("['failed to create type object for `Pid`'] "
                             "argument 'value': 'None' is not an instance of 'Pid' "
                             "['MemoryError'] Pid\n")


# ---- Vec3d registers ------------------------------------------------------------------------

def test_read_imu_acc_exact_bytes(bus1, foc):
    bus1.fault("raw", data=bytes.fromhex("FF FF 01 0E 00 00 00 00 00 00 00 00 00 CD CC 1C 41 FA"))
    result = foc.read_imu_acc(1)
    assert bus1.frames() == ["FF FF 01 04 02 77 0C 75"]
    assert result == [{"x": 0.0, "y": 0.0, "z": 9.800000190734863}]


@pytest.mark.parametrize("reg", VECS, ids=names(VECS))
def test_read_vec3d_gives_a_new_dict_of_floats(bus1, foc, reg):
    data = bytes.fromhex("00 00 80 BF" "00 00 00 80" "00 00 C0 7F")
    bus1.set(1, reg.addr, data)
    [first] = getattr(foc, f"read_{reg.name}")(1)
    [second] = getattr(foc, f"read_{reg.name}")(1)
    assert bus1.frames() == [read_frame(1, reg.addr, 12)] * 2
    assert type(first) is dict and list(first) == ["x", "y", "z"]
    assert all(type(v) is float for v in first.values())
    assert bits(first["x"]) == bits(-1.0) and bits(first["y"]) == bits(-0.0)
    assert math.isnan(first["z"])
    assert first is not second


@pytest.mark.parametrize("reg", VECS, ids=names(VECS))
def test_vec3d_components_are_their_scalar_registers(bus1, foc, reg):
    data = struct.pack("<3f", 1.5, -2.25, 9.800000190734863)
    bus1.set(1, reg.addr, data)
    [vec] = getattr(foc, f"read_{reg.name}")(1)
    assert [vec[k] for k in "xyz"] == [getattr(foc, f"read_{reg.name}_{k}")(1)[0] for k in "xyz"]


# ---- the broadcast id, failing replies ------------------------------------------------------

@pytest.mark.parametrize("call, addr, data", [
    (lambda c, p: c.write_velocity_pid(254, p), 18, ODD_GAINS),
    (lambda c, p: c.write_voltage_limit(254, 12.0), 10, bytes.fromhex("00 00 40 41")),
    (lambda c, p: c.write_system_check(254, 1), 8, b"\x01"),
])
def test_write_to_broadcast_id_reads_no_status(bus3, foc, call, addr, data):
    pid = read_pid(bus3, foc, ODD_GAINS, "angle_pid")
    assert call(foc, pid) is None
    assert bus3.frames() == [write_frame(254, addr, data)]
    assert [bus3.get(i, addr, len(data)) for i in (1, 2, 3)] == [data] * 3


@pytest.mark.parametrize("call, params, text", [
    (lambda c: c.read_velocity_pid(1), bytes(11), "reply has 11 bytes, expected 12"),
    (lambda c: c.read_angle_pid(1), bytes(13), "reply has 13 bytes, expected 12"),
    (lambda c: c.read_imu_gyro(1), bytes(4), "reply has 4 bytes, expected 12"),
    (lambda c: c.read_voltage_limit(1), bytes(3), "reply has 3 bytes, expected 4"),
    (lambda c: c.read_model_number(1), b"", "reply has 0 bytes, expected 2"),
    (lambda c: c.read_motors_drivers_states(1), bytes(4), "reply has 4 bytes, expected 1"),
])
def test_reply_of_another_width_is_refused(bus1, foc, call, params, text):
    bus1.fault("param_count", params=params)
    with pytest.raises(RuntimeError) as err:
        call(foc)
    assert str(err.value) == text
    bus1.set(1, 18, GAINS)
    assert foc.read_velocity_p_gain(1) == [1.0]


@pytest.mark.parametrize("call", [
    lambda c: c.read_velocity_pid(1),
    lambda c: c.read_imu_acc(1),
    lambda c: c.read_voltage_limit(1),
    lambda c: c.write_voltage_limit(1, 1.0),
    lambda c: c.write_id(1, 1),
])
@pytest.mark.parametrize("fault, text", [
    ({"kind": "silence"}, TIMED_OUT),
    ({"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    ({"kind": "bad_checksum"}, "Checksum error"),
], ids=["silence", "wrong_id", "bad_checksum"])
def test_bus_failures_raise_runtime_error_and_leave_the_controller_usable(
        bus1, foc, capfd, call, fault, text):
    bus1.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(foc)
    assert str(err.value) == text
    assert len(bus1.frames()) == 1
    assert foc.ping(1) is True
    capfd.readouterr()


def test_failed_pid_write_raises_and_a_pid_write_needs_a_status(bus1, foc):
    pid = read_pid(bus1, foc, GAINS)
    bus1.fault("wrong_id", reply_id=5)
    with pytest.raises(RuntimeError) as err:
        foc.write_angle_pid(1, pid)
    assert str(err.value) == "Parsing error"
    with pytest.raises(RuntimeError) as err:
        foc.write_angle_pid(4, pid)
    assert str(err.value) == TIMED_OUT
    bus1.fault("error_byte", value=0x08)
    assert foc.write_angle_pid(1, pid) is None
