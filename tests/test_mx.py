"""MxPyController on Dynamixel Protocol 1.0: the MX control table, the 4096-step position
conversion and the frames of every accessor family, checked byte for byte on the virtual
bus.

The table below is written from the device documentation; the class's methods, docstrings
and kestrix.pyi entry are derived from it and compared with what the module offers.
"""
import ast
import inspect
import math
from pathlib import Path

import pytest

import kestrix
from conftest import hold_controller
from registers import CORE, row
from test_ax_methods import stub_entry
from virtual_bus.protocol import CODECS, READ, SYNC_READ, SYNC_WRITE, WRITE, hexstr

Mx = kestrix.MxPyController
V1 = CODECS["1"]
BROADCAST = 0xFE
RANGE_TEXT = "out of range integral type conversion attempted"


def _r(name, addr, size, access, wire=None, radians=False):
    wire = wire or ("u8" if size == 1 else "u16")
    return row(name, addr, size, wire, access, "Radians" if radians else None)


MX = [
    _r("model_number", 0, 2, "R"),
    _r("firmware_version", 2, 1, "R"),
    _r("id", 3, 1, "RW"),
    _r("baudrate", 4, 1, "RW"),
    _r("return_delay_time", 5, 1, "RW"),
    _r("cw_angle_limit", 6, 2, "RW", "i16", True),
    _r("ccw_angle_limit", 8, 2, "RW", "i16", True),
    _r("temperature_limit", 11, 1, "RW"),
    _r("min_voltage_limit", 12, 1, "RW"),
    _r("max_voltage_limit", 13, 1, "RW"),
    _r("max_torque", 14, 2, "RW"),
    _r("status_return_level", 16, 1, "RW"),
    _r("alarm_led", 17, 1, "RW"),
    _r("shutdown", 18, 1, "RW"),
    _r("multi_turn_offset", 20, 2, "RW", "i16"),
    _r("resolution_divider", 22, 1, "RW"),
    _r("torque_enable", 24, 1, "RW"),
    _r("led", 25, 1, "RW"),
    _r("d_gain", 26, 1, "RW"),
    _r("i_gain", 27, 1, "RW"),
    _r("p_gain", 28, 1, "RW"),
    _r("goal_position", 30, 2, "RW", "i16", True),
    _r("moving_speed", 32, 2, "RW"),
    _r("torque_limit", 34, 2, "RW"),
    _r("present_position", 36, 2, "R", "i16", True),
    _r("present_speed", 38, 2, "R"),
    _r("present_load", 40, 2, "R"),
    _r("present_voltage", 42, 1, "R"),
    _r("present_temperature", 43, 1, "R"),
    _r("registered", 44, 1, "R"),
    _r("moving", 46, 1, "R"),
    _r("lock", 47, 1, "RW"),
    _r("punch", 48, 2, "RW"),
    _r("realtime_tick", 50, 2, "R"),
    _r("goal_acceleration", 73, 1, "RW"),
]
BY_NAME = {reg.name: reg for reg in MX}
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


@pytest.fixture
def mx(bus1):
    yield from hold_controller(Mx, bus1)


@pytest.fixture
def bus1_three_servos(bus1):
    bus1.reset(ids=(1, 2, 3))
    return bus1


# ---- the table and the methods it makes ---------------------------------------------------

PHRASE = {
    "read_": "Read register", "sync_read_": "Sync read register",
    "write_": "Write register", "sync_write_": "Sync write register",
    "read_raw_": "Read raw register", "sync_read_raw_": "Sync read raw register",
    "write_raw_": "Write raw register", "sync_write_raw_": "Sync write raw register",
}


def expected_methods():
    """name -> (text signature, docstring or None, stub parameters, stub result)."""
    methods = {name: (f"($self, {params})", None, stub, ret)
               for name, (params, stub, ret) in CORE.items()}
    for reg in MX:
        prefixes = ["read_", "sync_read_"] + (["write_", "sync_write_"] if reg.writable else [])
        if reg.radians:
            prefixes += [p.replace("read_", "read_raw_").replace("write_", "write_raw_")
                         for p in prefixes]
        for prefix in prefixes:
            sync, write, raw = prefix.startswith("sync_"), "write_" in prefix, "raw_" in prefix
            if sync:
                args = "ids, values" if write else "ids"
                stub = [("ids", "list")] + ([("values", "list")] if write else [])
            else:
                args = "id, value" if write else "id"
                value_type = "float" if reg.radians and not raw else "int"
                stub = [("id", "int")] + ([("value", value_type)] if write else [])
            doc = None
            if write or reg.radians:
                doc = f"{PHRASE[prefix]} *{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
            methods[prefix + reg.name] = (f"($self, {args})", doc, stub,
                                          "None" if write else "typing.Any")
    return methods


EXPECTED = expected_methods()


def test_the_table_makes_141_methods():
    assert len(MX) == 35 and len(RADIANS) == 4 and len(RADIANS_RW) == 3
    assert sum(reg.writable for reg in MX) == 25
    used = [a for reg in MX for a in range(reg.addr, reg.addr + reg.size)]
    assert len(used) == len(set(used))
    own = {name for name, _ in inspect.getmembers(Mx) if not name.startswith("_")}
    assert len(EXPECTED) == 141
    assert own == set(EXPECTED)
    assert kestrix.__all__.index("MxPyController") == kestrix.__all__.index("AxPyController") + 1


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_text_signature_and_docstring(name):
    signature, doc, _, _ = EXPECTED[name]
    method = getattr(Mx, name)
    assert method.__text_signature__ == signature
    assert method.__doc__ == doc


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


def test_class_identity():
    assert Mx.__module__ == "kestrix" and Mx.__name__ == "MxPyController"
    assert Mx.__doc__ == "" and Mx.__text_signature__ == "(serial_port, baudrate, timeout)"


def test_stub_entry_of_the_class():
    stub = ast.parse(Path(kestrix.__file__).with_name("kestrix.pyi").read_text())
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "MxPyController"]
    entries = {fn.name: stub_entry(fn) for fn in cls.body if isinstance(fn, ast.FunctionDef)}
    assert entries.pop("__new__") == (
        [("serial_port", "str"), ("baudrate", "int"), ("timeout", "float")], "MxPyController")
    assert entries == {name: (params, ret) for name, (_, _, params, ret) in EXPECTED.items()}


# ---- every register on the wire -----------------------------------------------------------

def raw_extremes(reg):
    lo, hi = reg.bounds
    return [lo, hi, 1 if lo == 0 else -1]


@pytest.mark.parametrize("reg", MX, ids=lambda r: r.name)
def test_single_read_of_every_register(bus1, mx, reg):
    for raw in raw_extremes(reg):
        bus1.set(1, reg.addr, encode(reg, raw))
        name = "read_raw_" if reg.radians else "read_"
        assert getattr(mx, name + reg.name)(1) == [raw]
    assert bus1.frames()[-1] == frame(1, READ, [reg.addr, reg.size])


@pytest.mark.parametrize("reg", [r for r in MX if r.writable], ids=lambda r: r.name)
def test_single_write_of_every_writable_register(bus1, mx, reg):
    name = "write_raw_" if reg.radians else "write_"
    lo, hi = reg.bounds
    for raw in (lo, hi):
        assert getattr(mx, name + reg.name)(1, raw) is None
        assert bus1.get(1, reg.addr, reg.size) == encode(reg, raw)
    assert bus1.frames() == [frame(1, WRITE, bytes([reg.addr]) + encode(reg, raw))
                             for raw in (lo, hi)]
    for raw in (lo - 1, hi + 1):
        with pytest.raises(OverflowError) as err:
            getattr(mx, name + reg.name)(1, raw)
        assert str(err.value) == RANGE_TEXT
    assert bus1.frames() == []


@pytest.mark.parametrize("reg", MX, ids=lambda r: r.name)
def test_sync_read_of_every_register(bus1_three_servos, mx, reg):
    bus = bus1_three_servos
    lo, hi = reg.bounds
    for dev_id, raw in zip((1, 2, 3), (lo, hi, 1)):
        bus.set(dev_id, reg.addr, encode(reg, raw))
    name = "sync_read_raw_" if reg.radians else "sync_read_"
    assert getattr(mx, name + reg.name)([3, 1, 2]) == [1, lo, hi]
    assert bus.frames()[0] == frame(BROADCAST, SYNC_READ, [reg.addr, reg.size, 3, 1, 2])


@pytest.mark.parametrize("reg", [r for r in MX if r.writable], ids=lambda r: r.name)
def test_sync_write_of_every_writable_register(bus1_three_servos, mx, reg):
    bus = bus1_three_servos
    lo, hi = reg.bounds
    name = "sync_write_raw_" if reg.radians else "sync_write_"
    assert getattr(mx, name + reg.name)([2, 3], [hi, lo]) is None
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
def test_documented_frames(bus1, mx, call, request_hex, reply):
    if reply is not None:
        bus1.set(1, 30, reply)
    result = call(mx)
    assert bus1.frames() == [request_hex]
    assert result == ([0.0] if reply is not None else None)


def test_documented_sync_frames(bus1_three_servos, mx):
    bus = bus1_three_servos
    mx.sync_write_goal_position([1, 2], [0.0, math.pi])
    assert bus.frames() == ["FF FF FE 0A 83 1E 02 01 00 08 02 00 10 39"]
    bus.set(1, 36, b"\x00\x08")
    bus.set(2, 36, b"\x00\x10")
    assert mx.sync_read_present_position([1, 2]) == [0.0, math.pi]
    assert bus.frames() == ["FF FF FE 06 82 24 02 01 02 50"]


def test_model_number_reads_unsigned(bus1, mx):
    bus1.set(1, 0, b"\x36\x01")
    assert mx.read_model_number(1) == [310]


@pytest.mark.parametrize("method", ["write_present_position", "write_raw_present_position",
                                    "sync_write_present_position", "sync_write_realtime_tick",
                                    "write_raw_id", "read_raw_led"])
def test_methods_the_table_does_not_make(mx, method):
    with pytest.raises(AttributeError):
        getattr(mx, method)


@pytest.mark.parametrize("args", [(1,), (1, True, False), (1, False, True)])
def test_factory_reset_keeping_anything_is_not_supported(bus1, mx, args):
    with pytest.raises(RuntimeError) as err:
        mx.factory_reset(*args)
    assert str(err.value) == "Operation not supported"
    assert bus1.frames() == []


# ---- the position conversion --------------------------------------------------------------

@pytest.mark.parametrize("reg", RADIANS, ids=lambda r: r.name)
@pytest.mark.parametrize("steps, radians", READ_EXAMPLES)
def test_reads_convert_steps_to_radians_bit_for_bit(bus1, mx, reg, steps, radians):
    bus1.set(1, reg.addr, encode(reg, steps))
    [value] = getattr(mx, "read_" + reg.name)(1)
    assert value.hex() == radians.hex()
    assert getattr(mx, "read_raw_" + reg.name)(1) == [steps]


def test_sync_reads_convert_as_single_reads(bus1_three_servos, mx):
    bus = bus1_three_servos
    for steps, radians in READ_EXAMPLES:
        bus.set(2, 36, encode(BY_NAME["present_position"], steps))
        assert [v.hex() for v in mx.sync_read_present_position([2])] == [radians.hex()]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=lambda r: r.name)
@pytest.mark.parametrize("radians, steps", WRITE_EXAMPLES)
def test_single_and_sync_writes_send_the_same_steps(bus1, mx, reg, radians, steps):
    data = encode(reg, steps)
    getattr(mx, "write_" + reg.name)(1, radians)
    getattr(mx, "sync_write_" + reg.name)([1], [radians])
    assert bus1.frames() == [frame(1, WRITE, bytes([reg.addr]) + data),
                             frame(BROADCAST, SYNC_WRITE, bytes([reg.addr, 2, 1]) + data)]
    assert bus1.get(1, reg.addr, 2) == data


def test_writes_take_what_converts_to_a_float(bus1, mx):
    class Angle:
        def __float__(self):
            return 1.0
    mx.write_goal_position(1, 1)
    mx.write_goal_position(1, Angle())
    assert bus1.get(1, 30, 2) == encode(BY_NAME["goal_position"], 2699)
    with pytest.raises(TypeError) as err:
        mx.write_goal_position(1, "1.0")
    assert str(err.value) == "argument 'value': must be real number, not str"


@pytest.mark.parametrize("reg", RADIANS_RW, ids=lambda r: r.name)
def test_nan_angles_are_refused_before_sending(bus1_three_servos, mx, reg):
    bus = bus1_three_servos
    text = f"{reg.name} value NaN is not a number"
    for call in (lambda: getattr(mx, "write_" + reg.name)(1, math.nan),
                 lambda: getattr(mx, "sync_write_" + reg.name)([1, 2], [0.0, math.nan]),
                 lambda: getattr(mx, "write_" + reg.name)(254, -math.nan)):
        with pytest.raises(RuntimeError) as err:
            call()
        assert type(err.value) is RuntimeError and str(err.value) == text
    assert bus.frames() == []
    mx.write_goal_position(1, 0.0)
    assert bus.frames() == ["FF FF 01 05 03 1E 00 08 D0"]


def test_a_read_back_angle_can_land_one_step_nearer_zero(bus1, mx):
    bus1.set(1, 30, encode(BY_NAME["goal_position"], 2))
    [angle] = mx.read_goal_position(1)
    mx.write_goal_position(1, angle)
    assert mx.read_raw_goal_position(1) == [1]
    for steps in range(0, 4097, 1024):
        bus1.set(1, 30, encode(BY_NAME["goal_position"], steps))
        mx.write_goal_position(1, mx.read_goal_position(1)[0])
        assert mx.read_raw_goal_position(1) == [steps]
