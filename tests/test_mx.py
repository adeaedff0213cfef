"""MxPyController on Dynamixel Protocol 1.0: the MX control table, the 4096-step position
conversion and the frames of every accessor family, checked byte for byte on the virtual
bus.

The table, model_tables/mx.py, is written from the device documentation; test_every_model.py
compares the class's methods, docstrings and kestrix.pyi entry with it.
"""
import inspect
import math

import pytest

import kestrix
from expect import RANGE_TEXT
from models import MX as MX_MODEL
from models import methods
from virtual_bus.protocol import CODECS, READ, SYNC_READ, SYNC_WRITE, WRITE, hexstr

Mx = kestrix.MxPyController
V1 = CODECS["1"]
BROADCAST = 0xFE
MODEL = MX_MODEL


MX = MX_MODEL.table
BY_NAME = MX_MODEL.by_name
PLAIN = [reg for reg in MX if not reg.radians]
RADIANS = [reg for reg in MX if reg.radians]
RADIANS_RW = [reg for reg in RADIANS if reg.writable]

# Steps -> radians, bit for bit. Step 84 and the far negative steps come out differently
# when the operations are reordered ((step - 2048) * 2pi / 4096 is the usual rewrite).
READ_EXAMPLES = [
    (2048, 0.0),
    (0, -3.141592653589793),
    (4096, 3.141592653589793),
    (1024, -1.5707963267948966),
    (-1, -3.143126634377679),
    (2, -3.138524692014022),
    (84, -3.012738267407399),
    (-32767, -53.4055411302386),
    (-32768, -53.40707511102649),
    (32767, 47.12235582305901),
]
# Radians -> steps: truncated toward zero, saturated at the i16 bounds, never refused but
# for NaN. The two far negative angles are read-backs of steps -32758 and -32765 whose
# step moves by one when (v + pi) * (4096 / 2pi) or v * 4096 / 2pi + 2048 is computed.
WRITE_EXAMPLES = [
    (0.0, 2048),
    (-0.0, 2048),
    (3.141592653589793, 4096),
    (-3.141592653589793, 0),
    (1.0, 2699),
    (-1.0, 1396),
    (-3.2, -38),
    (-3.138524692014022, 1),
    (-53.39173530314763, -32757),
    (-53.40247316866282, -32764),
    (47.12235582305901, 32767),
    (100.0, 32767),
    (math.inf, 32767),
    (-53.40707511102648, -32768),
    (-100.0, -32768),
    (-math.inf, -32768),
]


def frame(dev_id, inst, params=b""):
    return hexstr(V1.instruction(dev_id, inst, bytes(params)))


def encode(reg, raw):
    return raw.to_bytes(reg.size, "little", signed=reg.signed)


# ---- the table and the methods it makes ---------------------------------------------------

EXPECTED = methods(MX_MODEL)


def test_the_table_makes_141_methods():
    assert len(MX) == 35 and len(RADIANS) == 4 and len(RADIANS_RW) == 3
    assert sum(reg.writable for reg in MX) == 25
    used = [a for reg in MX for a in range(reg.addr, reg.addr + reg.size)]
    assert len(used) == len(set(used))
    own = {name for name, _ in inspect.getmembers(Mx) if not name.startswith("_")}
    assert len(EXPECTED) == 141
    assert own == set(EXPECTED)
    assert kestrix.__all__.index("MxPyController") == kestrix.__all__.index("AxPyController") + 1


@pytest.mark.parametrize("name, doc", [
    ("write_id", "Write register *id* (addr: 3, type: u8)"),
    ("sync_write_punch", "Sync write register *punch* (addr: 48, type: u16)"),
    ("read_goal_position", "Read register *goal_position* (addr: 30, type: i16)"),
    ("write_multi_turn_offset", "Write register *multi_turn_offset* (addr: 20, type: i16)"),
    ("sync_read_raw_present_position",
     "Sync read raw register *present_position* (addr: 36, type: i16)"),
    ("read_id", None),
])
def test_documented_docstrings(name, doc):
    assert getattr(Mx, name).__doc__ == doc


# ---- every register on the wire -----------------------------------------------------------

def raw_extremes(reg):
    lo, hi = reg.bounds
    return [lo, hi, 1 if lo == 0 else -1]


@pytest.mark.parametrize("reg", MX, ids=lambda r: r.name)
def test_single_read_of_every_register(bus, ctl, reg):
    for raw in raw_extremes(reg):
        bus.set(1, reg.addr, encode(reg, raw))
        name = "read_raw_" if reg.radians else "read_"
        assert getattr(ctl, name + reg.name)(1) == [raw]
    assert bus.frames()[-1] == frame(1, READ, [reg.addr, reg.size])


@pytest.mark.parametrize("reg", [r for r in MX if r.writable], ids=lambda r: r.name)
def test_single_write_of_every_writable_register(bus, ctl, reg):
    name = "write_raw_" if reg.radians else "write_"
    lo, hi = reg.bounds
    for raw in (lo, hi):
        assert getattr(ctl, name + reg.name)(1, raw) is None
        assert bus.get(1, reg.addr, reg.size) == encode(reg, raw)
    assert bus.frames() == [frame(1, WRITE, bytes([reg.addr]) + encode(reg, raw))
                             for raw in (lo, hi)]
    for raw in (lo - 1, hi + 1):
        with pytest.raises(OverflowError) as err:
            getattr(ctl, name + reg.name)(1, raw)
        assert str(err.value) == RANGE_TEXT
    assert bus.frames() == []


@pytest.mark.parametrize("reg", MX, ids=lambda r: r.name)
def test_sync_read_of_every_register(three_servos, ctl, reg):
    bus = three_servos
    lo, hi = reg.bounds
    for dev_id, raw in zip((1, 2, 3), (lo, hi, 1)):
        bus.set(dev_id, reg.addr, encode(reg, raw))
    name = "sync_read_raw_" if reg.radians else "sync_read_"
    assert getattr(ctl, name + reg.name)([3, 1, 2]) == [1, lo, hi]
    assert bus.frames()[0] == frame(BROADCAST, SYNC_READ, [reg.addr, reg.size, 3, 1, 2])


@pytest.mark.parametrize("reg", [r for r in MX if r.writable], ids=lambda r: r.name)
def test_sync_write_of_every_writable_register(three_servos, ctl, reg):
    bus = three_servos
    lo, hi = reg.bounds
    name = "sync_write_raw_" if reg.radians else "sync_write_"
    assert getattr(ctl, name + reg.name)([2, 3], [hi, lo]) is None
    params = bytes([reg.addr, reg.size, 2]) + encode(reg, hi) + bytes([3]) + encode(reg, lo)
    assert bus.frames() == [frame(BROADCAST, SYNC_WRITE, params)]
    assert bus.get(2, reg.addr, reg.size) == encode(reg, hi)
    assert bus.get(3, reg.addr, reg.size) == encode(reg, lo)


@pytest.mark.parametrize("call, request_hex, reply", [
    (lambda c: c.read_goal_position(1), "FF FF 01 04 02 1E 02 D8", b"\x00\x08"),
    (lambda c: c.write_goal_position(1, 0.0), "FF FF 01 05 03 1E 00 08 D0", None),
    (lambda c: c.write_multi_turn_offset(1, -1), frame(1, WRITE, [20, 0xFF, 0xFF]), None),
    (lambda c: c.write_moving_speed(1, 1023), frame(1, WRITE, [32, 0xFF, 0x03]), None),
    (lambda c: c.factory_reset(1, False, False), "FF FF 01 02 06 F6", None),
])
def test_documented_frames(bus, ctl, call, request_hex, reply):
    if reply is not None:
        bus.set(1, 30, reply)
    result = call(ctl)
    assert bus.frames() == [request_hex]
    assert result == ([0.0] if reply is not None else None)


def test_documented_sync_frames(three_servos, ctl):
    bus = three_servos
    ctl.sync_write_goal_position([1, 2], [0.0, math.pi])
    assert bus.frames() == ["FF FF FE 0A 83 1E 02 01 00 08 02 00 10 39"]
    bus.set(1, 36, b"\x00\x08")
    bus.set(2, 36, b"\x00\x10")
    assert ctl.sync_read_present_position([1, 2]) == [0.0, math.pi]
    assert bus.frames() == ["FF FF FE 06 82 24 02 01 02 50"]


def test_model_number_reads_unsigned(bus, ctl):
    bus.set(1, 0, b"\x36\x01")
    assert ctl.read_model_number(1) == [310]


@pytest.mark.parametrize("method", ["write_present_position", "write_raw_present_position",
                                    "sync_write_present_position", "sync_write_realtime_tick",
                                    "write_raw_id", "read_raw_led"])
def test_methods_the_table_does_not_make(ctl, method):
    with pytest.raises(AttributeError):
        getattr(ctl, method)


@pytest.mark.parametrize("args", [(1,), (1, True, False), (1, False, True)])
def test_factory_reset_keeping_anything_is_not_supported(bus, ctl, args):
    with pytest.raises(RuntimeError) as err:
        ctl.factory_reset(*args)
    assert str(err.value) == "Operation not supported"
    assert bus.frames() == []


# ---- the position conversion --------------------------------------------------------------

@pytest.mark.parametrize("reg", RADIANS, ids=lambda r: r.name)
@pytest.mark.parametrize("steps, radians", READ_EXAMPLES)
def test_reads_convert_steps_to_radians_bit_for_bit(bus, ctl, reg, steps, radians):
    bus.set(1, reg.addr, encode(reg, steps))
    [value] = getattr(ctl, "read_" + reg.name)(1)
    assert value.hex() == radians.hex()
    assert getattr(ctl, "read_raw_" + reg.name)(1) == [steps]


def test_sync_reads_convert_as_single_reads(three_servos, ctl):
    bus = three_servos
    for steps, radians in READ_EXAMPLES:
        bus.set(2, 36, encode(BY_NAME["present_position"], steps))
        assert [v.hex() for v in ctl.sync_read_present_position([2])] == [radians.hex()]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=lambda r: r.name)
@pytest.mark.parametrize("radians, steps", WRITE_EXAMPLES)
def test_single_and_sync_writes_send_the_same_steps(bus, ctl, reg, radians, steps):
    data = encode(reg, steps)
    getattr(ctl, "write_" + reg.name)(1, radians)
    getattr(ctl, "sync_write_" + reg.name)([1], [radians])
    assert bus.frames() == [frame(1, WRITE, bytes([reg.addr]) + data),
                             frame(BROADCAST, SYNC_WRITE, bytes([reg.addr, 2, 1]) + data)]
    assert bus.get(1, reg.addr, 2) == data


def test_writes_take_what_converts_to_a_float(bus, ctl):
    class Angle:
        def __float__(self):
            return 1.0
    ctl.write_goal_position(1, 1)
    ctl.write_goal_position(1, Angle())
    assert bus.get(1, 30, 2) == encode(BY_NAME["goal_position"], 2699)
    with pytest.raises(TypeError) as err:
        ctl.write_goal_position(1, "1.0")
    assert str(err.value) == "argument 'value': must be real number, not str"


@pytest.mark.parametrize("reg", RADIANS_RW, ids=lambda r: r.name)
def test_nan_angles_are_refused_before_sending(three_servos, ctl, reg):
    bus = three_servos
    text = f"{reg.name} value NaN is not a number"
    for call in (lambda: getattr(ctl, "write_" + reg.name)(1, math.nan),
                 lambda: getattr(ctl, "sync_write_" + reg.name)([1, 2], [0.0, math.nan]),
                 lambda: getattr(ctl, "write_" + reg.name)(254, -math.nan)):
        with pytest.raises(RuntimeError) as err:
            call()
        assert type(err.value) is RuntimeError and str(err.value) == text
    assert bus.frames() == []
    ctl.write_goal_position(1, 0.0)
    assert bus.frames() == ["FF FF 01 05 03 1E 00 08 D0"]


def test_a_read_back_angle_can_land_one_step_nearer_zero(bus, ctl):
    bus.set(1, 30, encode(BY_NAME["goal_position"], 2))
    [angle] = ctl.read_goal_position(1)
    ctl.write_goal_position(1, angle)
    assert ctl.read_raw_goal_position(1) == [1]
    for steps in range(0, 4097, 1024):
        bus.set(1, 30, encode(BY_NAME["goal_position"], steps))
        ctl.write_goal_position(1, ctl.read_goal_position(1)[0])
        assert ctl.read_raw_goal_position(1) == [steps]
