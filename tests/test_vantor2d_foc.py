"""Vantor2dFocPyController on Dynamixel Protocol 1.0: core methods, single-board accessors of
the scalar registers and of the structured ones (Pid objects, Vec3d dicts), checked byte for byte
on the virtual bus; its table is model_tables/vantor2d_foc.py.
"""
import math
import struct
import subprocess
import sys
import textwrap
from fractions import Fraction
from pathlib import Path

import pytest

import kestrix
from expect import RANGE_TEXT, TIMED_OUT
from models import VANTOR2D_FOC

MODEL = VANTOR2D_FOC
WIRE = VANTOR2D_FOC.wire
Controller = kestrix.Vantor2dFocPyController

BY_NAME = VANTOR2D_FOC.by_name
F32 = [reg for reg in VANTOR2D_FOC.table if reg.wire == "f32"]
F32_R = [reg for reg in F32 if reg.readable]
F32_W = [reg for reg in F32 if reg.writable]
INTS = [reg for reg in VANTOR2D_FOC.table if reg.wire in ("u8", "u16")]
INTS_R = [reg for reg in INTS if reg.readable]
INTS_W = [reg for reg in INTS if reg.writable]
PIDS = [reg for reg in VANTOR2D_FOC.table if reg.wire == "Pid"]
PID_NAMES = [reg.name for reg in PIDS]
VECS = [reg for reg in VANTOR2D_FOC.table if reg.wire == "Vec3d"]
READ_ONLY = [reg for reg in VANTOR2D_FOC.table if not reg.writable]


def f32(data: bytes) -> float:
    return struct.unpack("<f", data)[0]


def bits(value: float) -> str:
    """A float's exact double bit pattern, so that -0.0, NaN payloads and signs compare too."""
    return struct.pack("<d", value).hex()


# Three gains as their wire bytes, with bit patterns no arithmetic would keep: a signalling
# NaN, a negative quiet NaN with a payload, and a negative zero.
ODD_GAINS = bytes.fromhex("01 00 80 7F" "45 23 C1 FF" "00 00 00 80")
GAINS = struct.pack("<3f", 1.0, 0.5, 0.25)


def read_pid(bus, ctl, data, reg="velocity_pid", dev_id=1):
    """A Pid object holding `data`, read from board `dev_id`; the read's frame is consumed."""
    bus.set(dev_id, BY_NAME[reg].addr, data)
    [pid] = getattr(ctl, f"read_{reg}")(dev_id)
    bus.frames()
    return pid


# ---- construction ---------------------------------------------------------------------------

# ---- core methods ---------------------------------------------------------------------------

def test_ping_and_reboot(bus, ctl):
    assert ctl.ping(1) is True
    assert ctl.reboot(id=1) is True
    assert ctl.ping(9) is False
    assert bus.frames() == ["FF FF 01 02 01 FB", "FF FF 01 02 08 F4", "FF FF 09 02 01 F3"]
    assert bus.info(1)["reboots"] == 1


def test_factory_reset_without_keeping_anything(bus, ctl):
    assert ctl.factory_reset(1, False, False) is None
    assert bus.frames() == ["FF FF 01 02 06 F6"]
    assert bus.info(1)["factory_resets"] == [""]
    with pytest.raises(TypeError) as err:
        ctl.factory_reset(1, 0, 0)
    assert str(err.value) == "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"


def test_raw_data(bus, ctl):
    bus.set(1, 2, bytes.fromhex("0A 0B 0C 0D"))
    assert ctl.read_raw_data(1, 2, 4) == [10, 11, 12, 13]
    assert ctl.write_raw_data(1, 115, [1, 2, 3, 4]) is None
    assert bus.frames() == [WIRE.read(1, 2, 4), WIRE.write(1, 115, bytes([1, 2, 3, 4]))]
    assert bus.get(1, 115, 4) == bytes([1, 2, 3, 4])


# ---- f32 reads ------------------------------------------------------------------------------

@pytest.mark.parametrize("reg", F32_R, ids=str)
def test_read_f32_register(bus, ctl, reg):
    data = bytes([0xC3, 0xF5, 0x48, reg.addr])   # a different value on every row
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(id=1)
    assert bus.frames() == [WIRE.read(1, reg.addr, 4)]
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
def test_f32_read_widens_exactly(bus, ctl, data, expected):
    bus.set(1, 10, bytes.fromhex(data))
    [value] = ctl.read_voltage_limit(1)
    assert bits(value) == bits(expected)


@pytest.mark.parametrize("data, sign", [
    ("00 00 C0 7F", 1.0),
    ("00 00 C0 FF", -1.0),
    ("45 23 C1 FF", -1.0),
    ("01 00 80 7F", 1.0),
])
def test_f32_read_of_a_nan_is_a_nan_of_the_same_sign(bus, ctl, data, sign):
    bus.set(1, 167, bytes.fromhex(data))
    [value] = ctl.read_debug_float_3(1)
    assert math.isnan(value) and math.copysign(1.0, value) == sign


@pytest.mark.parametrize("method, request_hex, reply_hex, value", [
    ("read_voltage_limit", "FF FF 01 04 02 0A 04 EA", "FF FF 01 06 00 00 00 80 3F 39", 1.0),
    ("read_angle_velocity_limit", "FF FF 01 04 02 32 04 C2", "FF FF 01 06 00 00 00 80 3F 39", 1.0),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "FF FF 01 04 00 0A 01 EF", 266),
    ("read_motors_drivers_states", "FF FF 01 04 02 9F 01 58", "FF FF 01 03 00 05 F6", 5),
    # a device error byte is no failure
    ("read_angle_velocity_limit", "FF FF 01 04 02 32 04 C2", "FF FF 01 06 20 00 00 80 3F 19", 1.0),
])
def test_read_exact_bytes(bus, ctl, method, request_hex, reply_hex, value):
    bus.fault("raw", data=bytes.fromhex(reply_hex))
    assert getattr(ctl, method)(1) == [value]
    assert bus.frames() == [request_hex]


def test_overlapping_rows_read_the_same_bytes(bus, ctl):
    bus.set(1, 143, bytes.fromhex("00 00 C8 41"))
    bus.set(1, 159, bytes.fromhex("05 00 80 3F"))
    assert ctl.read_imu_temperature(1) == ctl.read_motor_a_current_phase_u(1) == [25.0]
    assert ctl.read_motors_drivers_states(1) == [5]
    assert ctl.read_debug_float_1(1) == [f32(bytes.fromhex("05 00 80 3F"))]
    assert bus.frames() == [WIRE.read(1, 143, 4)] * 2 + [WIRE.read(1, 159, 1),
                                                          WIRE.read(1, 159, 4)]


# ---- f32 writes -----------------------------------------------------------------------------

class AsFloat:
    def __float__(self):
        return 2.5

    def __repr__(self):
        return "AsFloat(2.5)"


class AsIndex:
    def __index__(self):
        return 7

    def __repr__(self):
        return "AsIndex(7)"


@pytest.mark.parametrize("reg", F32_W, ids=str)
def test_write_f32_register(bus, ctl, reg):
    value = float(reg.addr) + 0.5
    assert getattr(ctl, f"write_{reg.name}")(1, value) is None
    data = struct.pack("<f", value)
    assert bus.frames() == [WIRE.write(1, reg.addr, data)]
    assert bus.get(1, reg.addr, 4) == data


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
def test_f32_write_narrows_to_nearest_ties_to_even(bus, ctl, value, wire):
    assert ctl.write_debug_float_3(1, value) is None
    assert bus.frames() == [WIRE.write(1, 167, bytes.fromhex(wire))]


@pytest.mark.parametrize("method, args, request_hex", [
    ("write_voltage_limit", (1, 1.0), "FF FF 01 07 03 0A 00 00 80 3F 2B"),
    ("write_angle_d_gain", (2, -2.5), "FF FF 02 07 03 2E 00 00 20 C0 E5"),
    ("write_debug_float_3", (1, 0.1), "FF FF 01 07 03 A7 CD CC CC 3D AB"),
    ("write_angle_velocity_limit", (1, 1.0), "FF FF 01 07 03 32 00 00 80 3F 03"),
    ("write_id", (1, 5), "FF FF 01 04 03 07 05 EB"),
    ("write_system_check", (1, 1), "FF FF 01 04 03 08 01 EE"),
    ("write_torque_enable", (3, 1), "FF FF 03 04 03 3A 01 BA"),
])
def test_write_exact_bytes(three_servos, ctl, method, args, request_hex):
    assert getattr(ctl, method)(*args) is None
    assert three_servos.frames() == [request_hex]


def test_written_single_reads_back_as_its_exact_value(bus, ctl):
    ctl.write_voltage_limit(1, 0.1)
    assert ctl.read_voltage_limit(1) == [0.10000000149011612]


# ---- integer registers ----------------------------------------------------------------------

@pytest.mark.parametrize("reg", INTS_R, ids=str)
def test_read_integer_register(bus, ctl, reg):
    data = bytes.fromhex("F1 E2")[:reg.size]
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)]
    assert value == [int.from_bytes(data, "little")] and type(value[0]) is int


@pytest.mark.parametrize("reg", INTS_W, ids=str)
def test_write_integer_register_range(bus, ctl, reg):
    write = getattr(ctl, f"write_{reg.name}")
    assert write(1, 0) is None
    assert write(id=1, value=255) is None
    assert write(1, True) is None
    assert bus.frames() == [WIRE.write(1, reg.addr, bytes([v])) for v in (0, 255, 1)]


def test_torque_enable_is_a_plain_integer(bus, ctl):
    bus.set(1, 58, b"\x01")
    assert ctl.read_torque_enable(1) == [1] and type(ctl.read_torque_enable(1)[0]) is int
    assert ctl.write_torque_enable(1, 2) is None
    assert bus.get(1, 58, 1) == b"\x02"


# ---- Pid registers --------------------------------------------------------------------------

def test_read_angle_pid_exact_bytes(bus, ctl):
    bus.fault("raw", data=bytes.fromhex("FF FF 01 0E 00 00 00 80 3F 00 00 00 3F 00 00 80 3E 34"))
    [pid] = ctl.read_angle_pid(1)
    assert bus.frames() == ["FF FF 01 04 02 26 0C C6"]
    assert ctl.write_angle_pid(1, pid) is None
    assert bus.frames() == ["FF FF 01 0F 03 26 00 00 80 3F 00 00 00 3F 00 00 80 3E 0A"]
    assert bus.get(1, 38, 12) == GAINS


@pytest.mark.parametrize("source", PID_NAMES)
@pytest.mark.parametrize("target", PID_NAMES)
def test_pid_read_and_written_back_keeps_every_bit(three_servos, ctl, source, target):
    pid = read_pid(three_servos, ctl, ODD_GAINS, source)
    assert getattr(ctl, f"write_{target}")(2, value=pid) is None
    assert three_servos.frames() == [WIRE.write(2, BY_NAME[target].addr, ODD_GAINS)]
    assert three_servos.get(2, BY_NAME[target].addr, 12) == ODD_GAINS
    # the object is left as it was and can be written again
    getattr(ctl, f"write_{target}")(3, pid)
    assert three_servos.get(3, BY_NAME[target].addr, 12) == ODD_GAINS


def test_pid_covers_the_three_gain_registers(bus, ctl):
    pid = read_pid(bus, ctl, struct.pack("<3f", 2.0, 0.0, 0.125), "angle_pid")
    ctl.write_velocity_pid(1, pid)
    assert [ctl.read_velocity_p_gain(1), ctl.read_velocity_i_gain(1),
            ctl.read_velocity_d_gain(1)] == [[2.0], [0.0], [0.125]]
    assert bus.frames()[1:] == [WIRE.read(1, 18, 4), WIRE.read(1, 22, 4), WIRE.read(1, 26, 4)]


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
def test_pid_write_refuses_anything_but_a_pid_and_sends_nothing(bus, ctl, method, value, text):
    with pytest.raises(TypeError) as err:
        getattr(ctl, method)(1, value)
    assert type(err.value) is TypeError and str(err.value) == text
    assert bus.frames() == []


def test_pid_write_refuses_the_pid_class_and_a_controller(bus, ctl):
    pid = read_pid(bus, ctl, GAINS)
    for value, name in ((type(pid), "type"), (ctl, "Vantor2dFocPyController")):
        with pytest.raises(TypeError) as err:
            ctl.write_angle_pid(1, value)
        assert str(err.value) == f"argument 'value': '{name}' object is not an instance of 'Pid'"
    with pytest.raises(OverflowError) as err:
        ctl.write_angle_pid(256, None)   # the id is converted first
    assert str(err.value) == RANGE_TEXT
    assert bus.frames() == []


def test_pid_class(bus, ctl):
    pid = read_pid(bus, ctl, GAINS)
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


def test_pid_objects_show_nothing_and_compare_by_identity(bus, ctl):
    first, second = read_pid(bus, ctl, GAINS), read_pid(bus, ctl, GAINS)
    assert type(first) is type(second)
    assert first is not second and first != second and first == first
    assert hash(first) != hash(second)
    assert not hasattr(first, "__dict__")
    for attr in ("p_gain", "i_gain", "d_gain"):
        with pytest.raises(AttributeError):
            getattr(first, attr)
        with pytest.raises(AttributeError):
            setattr(first, attr, 1.0)


def test_pid_class_is_made_on_first_use_and_never_exported(free_port):
    """In a fresh interpreter: no Pid class before, one after a refused write, the same one
    that a read then returns, and never a module attribute."""
    script = textwrap.dedent(f"""
        import kestrix

        def pid_classes():
            return [t for t in object.__subclasses__()
                    if t.__name__ == "Pid" and t.__module__ == "kestrix"]

        before = pid_classes()
        ctl = kestrix.Vantor2dFocPyController({free_port!r}, 1000000, 0.25)
        try:
            ctl.sync_write_angle_pid([1], [None])
        except TypeError as e:
            refused = str(e)
        made = pid_classes()
        [pid] = ctl.read_velocity_pid(1)
        print(before == [], refused, len(made), type(pid) is made[0], hasattr(kestrix, "Pid"))
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60, cwd=Path(__file__).parent)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "True 'None' is not an instance of 'Pid' 1 True False\n"


def test_pid_class_that_cannot_be_made_refuses_the_call_and_is_made_later(free_port):
    """In a fresh interpreter, one allocation after another fails while the first Pid write
    makes the class: each failure inside the class's creation refuses the call with the class's
    name and hands the interpreter's error to the unraisable hook; the next call makes it."""
    pytest.importorskip("_testcapi")
    script = textwrap.dedent(f"""
        import sys, _testcapi, kestrix

        ctl = kestrix.Vantor2dFocPyController({free_port!r}, 1000000, 0.25)
        hooked = set()
        sys.unraisablehook = lambda u: hooked.add(type(u.exc_value).__name__)
        refusals = set()
        for start in range(1000):
            _testcapi.set_nomemory(start, start + 1)
            try:
                ctl.write_angle_pid(1, None)
            except BaseException as e:
                error = e
            finally:
                _testcapi.remove_mem_hooks()
            if type(error) is TypeError:
                break
            if type(error) is RuntimeError:
                refusals.add(str(error))
        [pid] = ctl.read_angle_pid(1)
        print(sorted(refusals), str(error), sorted(hooked), type(pid).__name__)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60, cwd=Path(__file__).parent)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ("['failed to create type object for `Pid`'] "
                             "argument 'value': 'None' is not an instance of 'Pid' "
                             "['MemoryError'] Pid\n")


# ---- Vec3d registers ------------------------------------------------------------------------

def test_read_imu_acc_exact_bytes(bus, ctl):
    bus.fault("raw", data=bytes.fromhex("FF FF 01 0E 00 00 00 00 00 00 00 00 00 CD CC 1C 41 FA"))
    result = ctl.read_imu_acc(1)
    assert bus.frames() == ["FF FF 01 04 02 77 0C 75"]
    assert result == [{"x": 0.0, "y": 0.0, "z": 9.800000190734863}]


@pytest.mark.parametrize("reg", VECS, ids=str)
def test_read_vec3d_gives_a_new_dict_of_floats(bus, ctl, reg):
    data = bytes.fromhex("00 00 80 BF" "00 00 00 80" "00 00 C0 7F")
    bus.set(1, reg.addr, data)
    [first] = getattr(ctl, f"read_{reg.name}")(1)
    [second] = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, 12)] * 2
    assert type(first) is dict and list(first) == ["x", "y", "z"]
    assert all(type(v) is float for v in first.values())
    assert bits(first["x"]) == bits(-1.0) and bits(first["y"]) == bits(-0.0)
    assert math.isnan(first["z"])
    assert first is not second


@pytest.mark.parametrize("reg", VECS, ids=str)
def test_vec3d_components_are_their_scalar_registers(bus, ctl, reg):
    data = struct.pack("<3f", 1.5, -2.25, 9.800000190734863)
    bus.set(1, reg.addr, data)
    [vec] = getattr(ctl, f"read_{reg.name}")(1)
    assert [vec[k] for k in "xyz"] == [getattr(ctl, f"read_{reg.name}_{k}")(1)[0] for k in "xyz"]


# ---- the broadcast id, failing replies ------------------------------------------------------

@pytest.mark.parametrize("call, addr, data", [
    (lambda c, p: c.write_velocity_pid(254, p), 18, ODD_GAINS),
    (lambda c, p: c.write_voltage_limit(254, 12.0), 10, bytes.fromhex("00 00 40 41")),
    (lambda c, p: c.write_system_check(254, 1), 8, b"\x01"),
])
def test_write_to_broadcast_id_reads_no_status(three_servos, ctl, call, addr, data):
    pid = read_pid(three_servos, ctl, ODD_GAINS, "angle_pid")
    assert call(ctl, pid) is None
    assert three_servos.frames() == [WIRE.write(254, addr, data)]
    assert [three_servos.get(i, addr, len(data)) for i in (1, 2, 3)] == [data] * 3


@pytest.mark.parametrize("call, params, text", [
    (lambda c: c.read_velocity_pid(1), bytes(11), "reply has 11 bytes, expected 12"),
    (lambda c: c.read_angle_pid(1), bytes(13), "reply has 13 bytes, expected 12"),
    (lambda c: c.read_imu_gyro(1), bytes(4), "reply has 4 bytes, expected 12"),
    (lambda c: c.read_voltage_limit(1), bytes(3), "reply has 3 bytes, expected 4"),
    (lambda c: c.read_model_number(1), b"", "reply has 0 bytes, expected 2"),
    (lambda c: c.read_motors_drivers_states(1), bytes(4), "reply has 4 bytes, expected 1"),
])
def test_reply_of_another_width_is_refused(bus, ctl, call, params, text):
    bus.fault("param_count", params=params)
    with pytest.raises(RuntimeError) as err:
        call(ctl)
    assert str(err.value) == text
    bus.set(1, 18, GAINS)
    assert ctl.read_velocity_p_gain(1) == [1.0]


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
        bus, ctl, capfd, call, fault, text):
    bus.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(ctl)
    assert str(err.value) == text
    assert len(bus.frames()) == 1
    assert ctl.ping(1) is True
    capfd.readouterr()


def test_failed_pid_write_raises_and_a_pid_write_needs_a_status(bus, ctl):
    pid = read_pid(bus, ctl, GAINS)
    bus.fault("wrong_id", reply_id=5)
    with pytest.raises(RuntimeError) as err:
        ctl.write_angle_pid(1, pid)
    assert str(err.value) == "Parsing error"
    with pytest.raises(RuntimeError) as err:
        ctl.write_angle_pid(4, pid)
    assert str(err.value) == TIMED_OUT
    bus.fault("error_byte", value=0x08)
    assert ctl.write_angle_pid(1, pid) is None
