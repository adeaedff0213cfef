"""Vantor3dZoldePyController on Dynamixel Protocol 1.0: per-motor values read as dicts and
written from attributes, the board's own opaque Pid class, the full state, and the core methods
on a board that resolves register numbers, byte for byte on the virtual bus.

The board's table is model_tables/vantor3d_zolde.py; test_every_model.py checks on it what the
templates give every class.
"""
import collections
import dataclasses
import math
import struct
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

import kestrix
from conftest import fresh_bus
from expect import RANGE_TEXT
from models import VANTOR3D_ZOLDE
from test_vantor2d_foc import NARROWING, bits
from virtual_bus import VirtualBus

MODEL = VANTOR3D_ZOLDE
WIRE = MODEL.wire
Controller = kestrix.Vantor3dZoldePyController

BY_NAME = MODEL.by_name
READABLE = MODEL.table
WRITABLE = [reg for reg in MODEL.table if reg.writable]
PIDS = [reg for reg in MODEL.table if reg.wire == "MotorValue::<Pid>"]
MOTORS = ("top", "middle", "bottom")
# The element type of each per-motor value.
ELEMENT = {f"MotorValue::<{e}>": e for e in ("f32", "i16", "bool", "u8", "Pid")}
# Twelve register bytes whose every slice differs, and whose f32 reading holds a signalling NaN,
# a negative NaN with a payload and a negative zero.
ODD = bytes.fromhex("01 00 80 7F" "45 23 C1 FF" "00 00 00 80")


def names(regs):
    return [reg.name for reg in regs]


Motors = collections.namedtuple("Motors", MOTORS)


@dataclasses.dataclass
class MotorFields:
    top: object
    middle: object
    bottom: object


def logged(name):
    def get(self):
        self.log.append(name)
        return self.values[name]
    return property(get)


class MotorProperties:
    """The fields as properties, each lookup logged."""

    def __init__(self, *values, log=None):
        self.values = dict(zip(MOTORS, values))
        self.log = [] if log is None else log

    top, middle, bottom = map(logged, MOTORS)


def holders(*values):
    """The same three values in every kind of object a write takes them from."""
    return [Motors(*values), types.SimpleNamespace(**dict(zip(MOTORS, values))),
            MotorFields(*values), MotorProperties(*values)]


def element(wire, data):
    return {"f32": lambda b: struct.unpack("<f", b)[0], "i16": lambda b: struct.unpack("<h", b)[0],
            "bool": lambda b: b[0] != 0, "u8": lambda b: b[0]}[ELEMENT[wire]](data)


def expected_value(wire, data):
    """The Python form of a register's bytes, from the board's documentation."""
    if wire in ("u8", "u16"):
        return int.from_bytes(data, "little")
    if wire == "MotorPositionSpeedLoad":
        return {"position": expected_value("MotorValue::<f32>", data)}
    w = len(data) // 3
    return {m: element(wire, data[i * w:(i + 1) * w]) for i, m in enumerate(MOTORS)}


def same(a, b):
    """Equal, bit for bit for floats (NaN payloads and -0.0 included), keys in order."""
    if isinstance(a, list):
        return type(b) is list and len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, dict):
        return type(b) is dict and list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, float):
        return type(b) is float and bits(a) == bits(b)
    return type(a) is type(b) and a == b


def read_pids(bus, ctl, data, reg="flux_pid", dev_id=1):
    """The dict of three Pid objects holding `data`; the read's frame is consumed."""
    bus.set(dev_id, BY_NAME[reg].addr, data)
    [value] = getattr(ctl, f"read_{reg}")(dev_id)
    bus.frames()
    return value


@pytest.fixture
def bus(bus_processes):
    """The 1.0 bus with boards 1, 2 and 3, which resolve this board's register numbers."""
    vb = fresh_bus(bus_processes, MODEL.protocol, MODEL.registers)
    vb.reset(ids=(1, 2, 3))
    return vb


@pytest.fixture(scope="module")
def foc():
    """The 2d FOC board on a bus of its own, and a Pid object of its class."""
    with VirtualBus("1") as bus:
        controller = kestrix.Vantor2dFocPyController(bus.port, 1_000_000, 0.25)
        bus.set(1, 18, ODD)
        [pid] = controller.read_velocity_pid(1)
        yield controller, pid
        del controller


# ---- core methods on register numbers -------------------------------------------------------

@pytest.mark.parametrize("call, request_hex, reply_hex, result", [
    (lambda c: c.ping(1), "FF FF 01 02 01 FB", None, True),
    (lambda c: c.reboot(1), "FF FF 01 02 08 F4", None, True),
    (lambda c: c.factory_reset(1, False, False), "FF FF 01 02 06 F6", None, None),
    (lambda c: c.read_raw_data(1, 0, 2), "FF FF 01 04 02 00 02 F6", "FF FF 01 04 00 34 12 B4",
     [52, 18]),
    (lambda c: c.read_raw_data(1, 0, 2), "FF FF 01 04 02 00 02 F6",
     "FF FF 01 05 00 34 12 01 B2", [52, 18, 1]),
    (lambda c: c.write_raw_data(2, 7, [5]), "FF FF 02 04 03 07 05 EA", None, None),
    (lambda c: c.sync_read_raw_data([], 100, 12), "FF FF FE 04 82 64 0C 0B", None, []),
    (lambda c: c.sync_write_raw_data([1, 2], 40, [[1, 0, 1], bytes(3)]),
     "FF FF FE 0C 83 28 03 01 01 00 01 02 00 00 00 42", None, None),
])
def test_core_methods_on_register_numbers(bus, ctl, call, request_hex, reply_hex, result):
    if reply_hex:
        bus.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(ctl) == result
    assert bus.frames() == [request_hex]


def test_raw_data_reaches_whole_registers_by_number(bus, ctl):
    bus.set(1, 100, ODD)
    bus.set(2, 100, bytes(range(12)))
    assert ctl.sync_read_raw_data([1, 2], 100, 12) == [ODD, bytes(range(12))]
    assert bus.frames() == ["FF FF FE 06 82 64 0C 01 02 06"]
    ctl.write_raw_data(3, 40, [1, 0, 1])
    assert bus.get(3, 40, 3) == bytes([1, 0, 1])


# ---- single reads ---------------------------------------------------------------------------

@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_read_register(bus, ctl, reg):
    data = bytes((reg.addr + 37 * i) & 0xFF for i in range(reg.size))
    bus.set(2, reg.addr, data)
    result = getattr(ctl, f"read_{reg.name}")(id=2)
    assert bus.frames() == [WIRE.read(2, reg.addr, reg.size)]
    assert type(result) is list and len(result) == 1
    if reg.wire == "MotorValue::<Pid>":
        assert list(result[0]) == list(MOTORS)
        assert {type(p).__name__ for p in result[0].values()} == {"Pid"}
    else:
        assert same(expected_value(reg.wire, data), result[0])


@pytest.mark.parametrize("method, request_hex, reply_hex, value", [
    ("read_id", "FF FF 03 04 02 07 01 EE", "FF FF 03 03 00 03 F6", 3),
    ("read_model_number", "FF FF 03 04 02 00 02 F4", "FF FF 03 04 00 34 12 B2", 4660),
    ("read_velocity_limit", "FF FF 03 04 02 0A 0C E0",
     "FF FF 03 0E 00 00 00 80 3F 00 00 20 C0 00 00 00 00 4F",
     {"top": 1.0, "middle": -2.5, "bottom": 0.0}),
    ("read_torque_enable", "FF FF 03 04 02 28 03 CB", "FF FF 03 05 00 00 02 01 F4",
     {"top": False, "middle": True, "bottom": True}),
    ("read_uq_ud_limit", "FF FF 03 04 02 12 06 DE", "FF FF 03 08 00 FF FF 00 80 01 00 75",
     {"top": -1, "middle": -32768, "bottom": 1}),
    ("read_index_sensor", "FF FF 03 04 02 63 03 90", "FF FF 03 05 00 05 00 FF F3",
     {"top": 5, "middle": 0, "bottom": 255}),
    ("read_full_state", "FF FF 03 04 02 64 0C 86",
     "FF FF 03 0E 00 CD CC CC 3D 00 00 00 00 00 00 80 BF 0D",
     {"position": {"top": 0.10000000149011612, "middle": 0.0, "bottom": -1.0}}),
])
def test_read_exact_bytes(bus, ctl, method, request_hex, reply_hex, value):
    bus.fault("raw", data=bytes.fromhex(reply_hex))
    assert same([value], getattr(ctl, method)(3))
    assert bus.frames() == [request_hex]


def test_current_registers_are_three_consecutive_numbers(bus, ctl):
    bus.reset(ids=(5,))
    for method in ("read_current_position", "read_current_velocity", "read_current_torque"):
        getattr(ctl, method)(5)
    assert bus.frames() == ["FF FF 05 04 02 32 0C B6", "FF FF 05 04 02 33 0C B5",
                             "FF FF 05 04 02 34 0C B4"]


@pytest.mark.parametrize("data, expected", [
    ("00 02 FF", [False, True, True]),
    ("01 80 00", [True, True, False]),
])
def test_any_byte_but_zero_reads_true(bus, ctl, data, expected):
    bus.set(1, 40, bytes.fromhex(data))
    assert ctl.read_torque_enable(1) == [dict(zip(MOTORS, expected))]


def test_every_read_makes_new_objects(bus, ctl):
    bus.set(1, 100, ODD)
    [first], [second] = ctl.read_full_state(1), ctl.read_full_state(1)
    assert first is not second and first["position"] is not second["position"]
    assert list(first) == ["position"] and list(first["position"]) == list(MOTORS)
    assert math.isnan(first["position"]["top"]) and bits(first["position"]["bottom"]) == bits(-0.0)
    a, b = read_pids(bus, ctl, ODD), read_pids(bus, ctl, ODD)
    assert all(a[m] is not b[m] and a[m] != b[m] for m in MOTORS)


# ---- single writes --------------------------------------------------------------------------

@pytest.mark.parametrize("method, value, request_hex", [
    ("write_board_state", 0, "FF FF 01 04 03 50 00 A7"),
    ("write_id", 255, "FF FF 01 04 03 07 FF F1"),
    ("write_torque_enable", Motors(True, False, True), "FF FF 01 06 03 28 01 00 01 CB"),
    ("write_velocity_limit", Motors(1.0, 2.0, 3.0),
     "FF FF 01 0F 03 0A 00 00 80 3F 00 00 00 40 00 00 40 40 63"),
    ("write_uq_ud_limit", Motors(-1, -32768, 32767), "FF FF 01 09 03 12 FF FF 00 80 FF 7F E4"),
])
def test_write_exact_bytes(bus, ctl, method, value, request_hex):
    assert getattr(ctl, method)(1, value) is None
    assert bus.frames() == [request_hex]


def test_write_torque_enable_example(bus, ctl):
    v = types.SimpleNamespace(top=True, middle=False, bottom=True)
    assert ctl.write_torque_enable(2, v) is None
    assert bus.frames() == ["FF FF 02 06 03 28 01 00 01 CA"]
    assert bus.get(2, 40, 3) == bytes([1, 0, 1])


@pytest.mark.parametrize("holder", range(4), ids=["namedtuple", "namespace", "dataclass",
                                                  "properties"])
@pytest.mark.parametrize("reg", [r for r in WRITABLE if r.wire.startswith("MotorValue")],
                         ids=names([r for r in WRITABLE if r.wire.startswith("MotorValue")]))
def test_write_per_motor_register_from_any_object_with_the_fields(bus, ctl, reg, holder):
    kind = ELEMENT[reg.wire]
    if kind == "Pid":
        pids = read_pids(bus, ctl, ODD)
        values, data = [pids[m] for m in MOTORS], ODD
    else:
        values, data = {
            "f32": ([1, 2.5, -0.0], bytes.fromhex("00 00 80 3F 00 00 20 40 00 00 00 80")),
            "i16": ([-1, True, 32767], bytes.fromhex("FF FF 01 00 FF 7F")),
            "bool": ([False, True, True], bytes([0, 1, 1])),
        }[kind]
    assert getattr(ctl, f"write_{reg.name}")(value=holders(*values)[holder], id=3) is None
    assert bus.frames() == [WIRE.write(3, reg.addr, data)]
    assert bus.get(3, reg.addr, reg.size) == data


@pytest.mark.parametrize("value, data", NARROWING, ids=[d for _, d in NARROWING])
def test_f32_fields_narrow_to_the_nearest_single(bus, ctl, value, data):
    ctl.write_torque_flux_limit(1, Motors(0.0, value, 0.0))
    assert bus.get(1, 14, 12)[4:8] == bytes.fromhex(data)


@pytest.mark.parametrize("value, data", [(1e39, "00 00 80 7F"), (-1e39, "00 00 80 FF"),
                                         (math.nan, "00 00 C0 7F"), (math.inf, "00 00 80 7F")])
def test_f32_fields_beyond_the_single_range_are_not_refused(bus, ctl, value, data):
    ctl.write_velocity_limit_max(1, Motors(value, 0.0, 0.0))
    assert bus.get(1, 12, 12)[:4] == bytes.fromhex(data)


def test_written_single_reads_back_as_its_exact_value(bus, ctl):
    ctl.write_velocity_limit(1, Motors(0.1, 1, -2.5))
    assert ctl.read_velocity_limit(1) == [{"top": 0.10000000149011612, "middle": 1.0,
                                             "bottom": -2.5}]


def test_write_to_broadcast_id_reads_no_status(bus, ctl):
    pids = read_pids(bus, ctl, ODD, "velocity_pid")
    assert ctl.write_position_pid(254, types.SimpleNamespace(**pids)) is None
    assert ctl.write_torque_enable(254, Motors(True, True, False)) is None
    assert bus.frames() == [WIRE.write(254, 32, ODD), WIRE.write(254, 40, bytes([1, 1, 0]))]
    assert [bus.get(i, 32, 12) for i in (1, 2, 3)] == [ODD] * 3


# ---- Pid objects ----------------------------------------------------------------------------

@pytest.mark.parametrize("source", names(PIDS))
@pytest.mark.parametrize("target", names(PIDS))
def test_pids_read_and_written_back_keep_every_byte(bus, ctl, source, target):
    data = bytes(range(1, 13))
    pids = read_pids(bus, ctl, data, source)
    assert getattr(ctl, f"write_{target}")(2, types.SimpleNamespace(**pids)) is None
    assert bus.frames() == [WIRE.write(2, BY_NAME[target].addr, data)]
    assert bus.get(2, BY_NAME[target].addr, 12) == data


def test_pids_can_be_rearranged_between_motors(bus, ctl):
    data = bytes(range(1, 13))
    pids = read_pids(bus, ctl, data)
    ctl.write_torque_pid(1, Motors(pids["bottom"], pids["top"], pids["top"]))
    assert bus.get(1, 24, 12) == data[8:] + data[:4] + data[:4]


def test_pid_class(bus, ctl, foc):
    pid = read_pids(bus, ctl, ODD)["middle"]
    cls = type(pid)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == ("Pid", "Pid", "kestrix")
    assert cls.__doc__ == "Wrapper for PID gains."
    assert cls.__mro__ == (cls, object)
    assert cls is not type(foc[1])
    assert not hasattr(kestrix, "Pid") and cls not in vars(kestrix).values()
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "cannot create 'kestrix.Pid' instances"
    with pytest.raises(TypeError) as err:
        type("MyPid", (cls,), {})
    assert str(err.value) == "type 'kestrix.Pid' is not an acceptable base type"
    for attr in ("gain_1", "gain_2", "__dict__"):
        assert not hasattr(pid, attr)
    with pytest.raises(AttributeError):
        pid.gain_1 = 5


def test_each_board_refuses_the_other_boards_pid(bus, ctl, foc):
    foc_controller, foc_pid = foc
    with pytest.raises(TypeError) as err:
        ctl.write_flux_pid(1, Motors(foc_pid, foc_pid, foc_pid))
    assert str(err.value) == "argument 'value': failed to extract field MotorValue.top"
    assert type(err.value.__cause__) is TypeError
    assert str(err.value.__cause__) == "'Pid' object is not an instance of 'Pid'"
    zolde_pid = read_pids(bus, ctl, ODD)["top"]
    with pytest.raises(TypeError) as err:
        foc_controller.write_angle_pid(1, zolde_pid)
    assert str(err.value) == "argument 'value': 'Pid' object is not an instance of 'Pid'"
    assert bus.frames() == []


def test_running_out_of_memory_anywhere_in_a_first_pid_read_or_write_fails_cleanly():
    """In a fresh interpreter (the Pid class and the field names are made once per process),
    one allocation after another fails during the first reads and writes of per-motor Pid
    values: each call fails with MemoryError, or names the class it could not make, until one
    goes through; then a read's Pid objects written back keep their bytes."""
    pytest.importorskip("_testcapi")
    script = textwrap.dedent(f"""
        import sys, types, _testcapi, kestrix
        sys.path.insert(0, {str(Path(__file__).parent.parent)!r})
        from virtual_bus import VirtualBus

        bus = VirtualBus("1", (1,))
        bus.reset(registers={MODEL.registers!r})
        bus.set(1, 20, bytes(range(1, 13)))
        ctl = kestrix.Vantor3dZoldePyController(bus.port, 1000000, 0.25)
        sys.unraisablehook = lambda u: None
        seen = set()
        for call in (lambda: ctl.write_torque_pid(1, types.SimpleNamespace(
                         top=None, middle=None, bottom=None)),
                     lambda: ctl.read_flux_pid(1)):
            for start in range(2000):
                _testcapi.set_nomemory(start, start + 1)
                try:
                    call()
                    break
                except TypeError:
                    break
                except BaseException as e:
                    seen.add(f"{{type(e).__name__}}: {{e}}" if type(e) is RuntimeError
                             else type(e).__name__)
                finally:
                    _testcapi.remove_mem_hooks()
        [pids] = ctl.read_flux_pid(1)
        ctl.write_position_pid(1, types.SimpleNamespace(**pids))
        print(sorted(seen), bus.get(1, 32, 12) == bytes(range(1, 13)))
        del ctl
        bus.close()
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=120, cwd=Path(__file__).parent)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ("['MemoryError', 'RuntimeError: failed to create type object for "
                             "`Pid`'] True\n")


# ---- refusals of a per-motor value ----------------------------------------------------------

class Boom:
    def __float__(self):
        raise ZeroDivisionError("no float today")


# method, the three fields, the field named, the cause's type and text
EXTRACTION_ERRORS = [
    ("write_uq_ud_limit", (40000, 0, 0), "top", OverflowError, RANGE_TEXT),
    ("write_uq_ud_limit", (0, 0, -32769), "bottom", OverflowError, RANGE_TEXT),
    ("write_uq_ud_limit", (1.5, 0, 0), "top", TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("write_uq_ud_limit", (0, 2**64, 0), "middle", OverflowError,
     "Python int too large to convert to C long"),
    ("write_torque_enable", (True, 1, True), "middle", TypeError,
     "'int' object is not an instance of 'bool'"),
    ("write_torque_enable", (None, True, True), "top", TypeError,
     "'None' is not an instance of 'bool'"),
    ("write_velocity_limit", (0.0, "x", 0.0), "middle", TypeError, "must be real number, not str"),
    ("write_velocity_limit", (0.0, 0.0, 2**1024), "bottom", OverflowError,
     "int too large to convert to float"),
    ("write_velocity_limit", (Boom(), 0.0, 0.0), "top", ZeroDivisionError, "no float today"),
    ("write_flux_pid", (1, 0, 0), "top", TypeError, "'int' object is not an instance of 'Pid'"),
    ("write_flux_pid", (None, 0, 0), "top", TypeError, "'None' is not an instance of 'Pid'"),
    ("write_flux_pid", ({}, 0, 0), "top", TypeError, "'dict' object is not an instance of 'Pid'"),
]


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
@pytest.mark.parametrize("method, fields, field, cause, cause_text", EXTRACTION_ERRORS)
def test_a_field_that_does_not_convert_is_named_with_its_error_as_cause(
        bus, ctl, sync, method, fields, field, cause, cause_text):
    value = Motors(*fields)
    with pytest.raises(TypeError) as err:
        if sync:
            getattr(ctl, "sync_" + method)([1], [value])
        else:
            getattr(ctl, method)(1, value)
    text = f"failed to extract field MotorValue.{field}"
    assert type(err.value) is TypeError
    assert str(err.value) == (text if sync else f"argument 'value': {text}")
    assert type(err.value.__cause__) is cause and str(err.value.__cause__) == cause_text
    assert bus.frames() == []


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_missing_field_is_the_lookups_own_error(bus, ctl, sync):
    half = types.SimpleNamespace(top=1.0, middle=2.0)
    for value, missing in ((half, "bottom"), ({"top": 1.0, "middle": 2.0, "bottom": 3.0}, "top"),
                           (Motors(1.0, 2.0, 3.0)._asdict(), "top"), (5, "top")):
        with pytest.raises(AttributeError) as err:
            if sync:
                ctl.sync_write_velocity_limit([1], [value])
            else:
                ctl.write_velocity_limit(1, value)
        assert type(err.value) is AttributeError
        assert err.value.name == missing and err.value.__cause__ is None
        with pytest.raises(AttributeError) as own:
            getattr(value, missing)
        assert str(err.value) == str(own.value)
    assert bus.frames() == []


def test_the_dict_a_read_returns_cannot_be_written_back(bus, ctl):
    [value] = ctl.read_velocity_limit(1)
    with pytest.raises(AttributeError) as err:
        ctl.write_velocity_limit(1, value)
    assert str(err.value) == "'dict' object has no attribute 'top'"
    assert bus.frames() == [WIRE.read(1, 10, 12)]


def test_fields_are_looked_up_once_each_in_order_and_the_first_failure_ends_it(bus, ctl):
    log = []
    ctl.write_uq_ud_limit(1, MotorProperties(1, 2, 3, log=log))
    assert log == ["top", "middle", "bottom"]
    log.clear()
    with pytest.raises(TypeError):
        ctl.write_uq_ud_limit(1, MotorProperties(1, "2", 3, log=log))
    assert log == ["top", "middle"]

    class LacksBottom(MotorProperties):
        bottom = property(lambda self: (_ for _ in ()).throw(AttributeError("bottom")))
    log.clear()
    with pytest.raises(AttributeError):
        ctl.write_uq_ud_limit(1, LacksBottom(1, 2, 3, log=log))
    assert log == ["top", "middle"]
    assert len(bus.frames()) == 1


def test_an_error_raised_by_a_lookup_passes_unchanged(bus, ctl):
    class Raising:
        top = 1.0

        @property
        def middle(self):
            raise KeyError("middle")
    with pytest.raises(KeyError) as err:
        ctl.write_velocity_limit(1, Raising())
    assert err.value.__cause__ is None
    assert bus.frames() == []


