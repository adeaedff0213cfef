"""Vantor3dZoldePyController on Dynamixel Protocol 1.0: per-motor values read as dicts and
written from attributes, the board's own opaque Pid class, the full state, and the core methods
on a board that resolves register numbers, byte for byte on the virtual bus.

The board's table below is the reference the other 3d zolde test modules import.
"""
import collections
import dataclasses
import math
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

import kestrix
from registers import row
from test_vantor2d_foc import NARROWING, RANGE_TEXT, TIMED_OUT, V1, bits, read_frame, write_frame
from virtual_bus import VirtualBus
from zolde import (ELEMENT, check_bus_failure, check_field_refusal, check_read_register,
                   check_refusal, check_reply_of_another_width, hold_zolde, read_pids, same)

Controller = kestrix.Vantor3dZoldePyController

# name, register number, bytes, type word, access: the board's table, in number order.
VANTOR3D_ZOLDE = [row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("velocity_limit", 10, 12, "MotorValue::<f32>", "RW"),
    ("velocity_limit_max", 12, 12, "MotorValue::<f32>", "RW"),
    ("torque_flux_limit", 14, 12, "MotorValue::<f32>", "RW"),
    ("torque_flux_limit_max", 16, 12, "MotorValue::<f32>", "RW"),
    ("uq_ud_limit", 18, 6, "MotorValue::<i16>", "RW"),
    ("flux_pid", 20, 12, "MotorValue::<Pid>", "RW"),
    ("torque_pid", 24, 12, "MotorValue::<Pid>", "RW"),
    ("velocity_pid", 28, 12, "MotorValue::<Pid>", "RW"),
    ("position_pid", 32, 12, "MotorValue::<Pid>", "RW"),
    ("torque_enable", 40, 3, "MotorValue::<bool>", "RW"),
    ("current_position", 50, 12, "MotorValue::<f32>", "R"),
    ("current_velocity", 51, 12, "MotorValue::<f32>", "R"),
    ("current_torque", 52, 12, "MotorValue::<f32>", "R"),
    ("board_state", 80, 1, "u8", "RW"),
    ("axis_sensor", 90, 12, "MotorValue::<f32>", "R"),
    ("index_sensor", 99, 3, "MotorValue::<u8>", "R"),
    ("full_state", 100, 12, "MotorPositionSpeedLoad", "R"),
]]
BY_NAME = {reg.name: reg for reg in VANTOR3D_ZOLDE}
WIDTHS = {reg.addr: reg.size for reg in VANTOR3D_ZOLDE}
READABLE = VANTOR3D_ZOLDE
WRITABLE = [reg for reg in VANTOR3D_ZOLDE if reg.writable]
PIDS = [reg for reg in VANTOR3D_ZOLDE if reg.wire == "MotorValue::<Pid>"]
MOTORS = ("top", "middle", "bottom")
# One register of each kind.
ONE_OF_EACH_KIND = ["id", "model_number", "velocity_limit", "uq_ud_limit", "flux_pid",
                    "torque_enable", "index_sensor", "full_state"]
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


@pytest.fixture
def zolde(bus1):
    """A controller on the 1.0 bus whose boards 1 to 3 resolve this board's register numbers."""
    yield from hold_zolde(Controller, bus1, WIDTHS)


@pytest.fixture(scope="module")
def foc():
    """The 2d FOC board on a bus of its own, and a Pid object of its class."""
    with VirtualBus("1") as bus:
        controller = kestrix.Vantor2dFocPyController(bus.port, 1_000_000, 0.25)
        bus.set(1, 18, ODD)
        [pid] = controller.read_velocity_pid(1)
        yield controller, pid
        del controller


# ---- the class and its core methods ---------------------------------------------------------

def test_class_identity():
    assert Controller.__module__ == "kestrix"
    assert Controller.__name__ == Controller.__qualname__ == "Vantor3dZoldePyController"
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__mro__ == (Controller, object)
    assert kestrix.__all__.index("Vantor2dFocPyController") + 1 == kestrix.__all__.index(
        "Vantor3dZoldePyController")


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
def test_core_methods_on_register_numbers(bus1, zolde, call, request_hex, reply_hex, result):
    if reply_hex:
        bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(zolde) == result
    assert bus1.frames() == [request_hex]


def test_raw_data_reaches_whole_registers_by_number(bus1, zolde):
    bus1.set(1, 100, ODD)
    bus1.set(2, 100, bytes(range(12)))
    assert zolde.sync_read_raw_data([1, 2], 100, 12) == [ODD, bytes(range(12))]
    assert bus1.frames() == ["FF FF FE 06 82 64 0C 01 02 06"]
    zolde.write_raw_data(3, 40, [1, 0, 1])
    assert bus1.get(3, 40, 3) == bytes([1, 0, 1])


def test_factory_reset_keeping_anything_is_not_supported(bus1, zolde):
    with pytest.raises(RuntimeError) as err:
        zolde.factory_reset(1)
    assert str(err.value) == "Operation not supported"
    with pytest.raises(TypeError) as err:
        zolde.factory_reset(1, conserve_id_only=1)
    assert str(err.value) == "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"
    assert bus1.frames() == []


# ---- single reads ---------------------------------------------------------------------------

@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_read_register(bus1, zolde, reg):
    check_read_register(bus1, zolde, reg, MOTORS)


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
def test_read_exact_bytes(bus1, zolde, method, request_hex, reply_hex, value):
    bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert same([value], getattr(zolde, method)(3))
    assert bus1.frames() == [request_hex]


def test_current_registers_are_three_consecutive_numbers(bus1, zolde):
    bus1.reset(ids=(5,), registers=WIDTHS)
    for method in ("read_current_position", "read_current_velocity", "read_current_torque"):
        getattr(zolde, method)(5)
    assert bus1.frames() == ["FF FF 05 04 02 32 0C B6", "FF FF 05 04 02 33 0C B5",
                             "FF FF 05 04 02 34 0C B4"]


@pytest.mark.parametrize("data, expected", [
    ("00 02 FF", [False, True, True]),
    ("01 80 00", [True, True, False]),
])
def test_any_byte_but_zero_reads_true(bus1, zolde, data, expected):
    bus1.set(1, 40, bytes.fromhex(data))
    assert zolde.read_torque_enable(1) == [dict(zip(MOTORS, expected))]


def test_every_read_makes_new_objects(bus1, zolde):
    bus1.set(1, 100, ODD)
    [first], [second] = zolde.read_full_state(1), zolde.read_full_state(1)
    assert first is not second and first["position"] is not second["position"]
    assert list(first) == ["position"] and list(first["position"]) == list(MOTORS)
    assert math.isnan(first["position"]["top"]) and bits(first["position"]["bottom"]) == bits(-0.0)
    a, b = read_pids(bus1, zolde, ODD), read_pids(bus1, zolde, ODD)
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
def test_write_exact_bytes(bus1, zolde, method, value, request_hex):
    assert getattr(zolde, method)(1, value) is None
    assert bus1.frames() == [request_hex]


def test_write_torque_enable_example(bus1, zolde):
    v = types.SimpleNamespace(top=True, middle=False, bottom=True)
    assert zolde.write_torque_enable(2, v) is None
    assert bus1.frames() == ["FF FF 02 06 03 28 01 00 01 CA"]
    assert bus1.get(2, 40, 3) == bytes([1, 0, 1])


@pytest.mark.parametrize("holder", range(4), ids=["namedtuple", "namespace", "dataclass",
                                                  "properties"])
@pytest.mark.parametrize("reg", [r for r in WRITABLE if r.wire.startswith("MotorValue")],
                         ids=names([r for r in WRITABLE if r.wire.startswith("MotorValue")]))
def test_write_per_motor_register_from_any_object_with_the_fields(bus1, zolde, reg, holder):
    kind = ELEMENT[reg.wire]
    if kind == "Pid":
        pids = read_pids(bus1, zolde, ODD)
        values, data = [pids[m] for m in MOTORS], ODD
    else:
        values, data = {
            "f32": ([1, 2.5, -0.0], bytes.fromhex("00 00 80 3F 00 00 20 40 00 00 00 80")),
            "i16": ([-1, True, 32767], bytes.fromhex("FF FF 01 00 FF 7F")),
            "bool": ([False, True, True], bytes([0, 1, 1])),
        }[kind]
    assert getattr(zolde, f"write_{reg.name}")(value=holders(*values)[holder], id=3) is None
    assert bus1.frames() == [write_frame(3, reg.addr, data)]
    assert bus1.get(3, reg.addr, reg.size) == data


@pytest.mark.parametrize("value, data", NARROWING, ids=[d for _, d in NARROWING])
def test_f32_fields_narrow_to_the_nearest_single(bus1, zolde, value, data):
    zolde.write_torque_flux_limit(1, Motors(0.0, value, 0.0))
    assert bus1.get(1, 14, 12)[4:8] == bytes.fromhex(data)


@pytest.mark.parametrize("value, data", [(1e39, "00 00 80 7F"), (-1e39, "00 00 80 FF"),
                                         (math.nan, "00 00 C0 7F"), (math.inf, "00 00 80 7F")])
def test_f32_fields_beyond_the_single_range_are_not_refused(bus1, zolde, value, data):
    zolde.write_velocity_limit_max(1, Motors(value, 0.0, 0.0))
    assert bus1.get(1, 12, 12)[:4] == bytes.fromhex(data)


def test_written_single_reads_back_as_its_exact_value(bus1, zolde):
    zolde.write_velocity_limit(1, Motors(0.1, 1, -2.5))
    assert zolde.read_velocity_limit(1) == [{"top": 0.10000000149011612, "middle": 1.0,
                                             "bottom": -2.5}]


def test_write_to_broadcast_id_reads_no_status(bus1, zolde):
    pids = read_pids(bus1, zolde, ODD, "velocity_pid")
    assert zolde.write_position_pid(254, types.SimpleNamespace(**pids)) is None
    assert zolde.write_torque_enable(254, Motors(True, True, False)) is None
    assert bus1.frames() == [write_frame(254, 32, ODD), write_frame(254, 40, bytes([1, 1, 0]))]
    assert [bus1.get(i, 32, 12) for i in (1, 2, 3)] == [ODD] * 3


# ---- Pid objects ----------------------------------------------------------------------------

@pytest.mark.parametrize("source", names(PIDS))
@pytest.mark.parametrize("target", names(PIDS))
def test_pids_read_and_written_back_keep_every_byte(bus1, zolde, source, target):
    data = bytes(range(1, 13))
    pids = read_pids(bus1, zolde, data, source)
    assert getattr(zolde, f"write_{target}")(2, types.SimpleNamespace(**pids)) is None
    assert bus1.frames() == [write_frame(2, BY_NAME[target].addr, data)]
    assert bus1.get(2, BY_NAME[target].addr, 12) == data


def test_pids_can_be_rearranged_between_motors(bus1, zolde):
    data = bytes(range(1, 13))
    pids = read_pids(bus1, zolde, data)
    zolde.write_torque_pid(1, Motors(pids["bottom"], pids["top"], pids["top"]))
    assert bus1.get(1, 24, 12) == data[8:] + data[:4] + data[:4]


def test_pid_class(bus1, zolde, foc):
    pid = read_pids(bus1, zolde, ODD)["middle"]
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


def test_each_board_refuses_the_other_boards_pid(bus1, zolde, foc):
    foc_controller, foc_pid = foc
    with pytest.raises(TypeError) as err:
        zolde.write_flux_pid(1, Motors(foc_pid, foc_pid, foc_pid))
    assert str(err.value) == "argument 'value': failed to extract field MotorValue.top"
    assert type(err.value.__cause__) is TypeError
    assert str(err.value.__cause__) == "'Pid' object is not an instance of 'Pid'"
    zolde_pid = read_pids(bus1, zolde, ODD)["top"]
    with pytest.raises(TypeError) as err:
        foc_controller.write_angle_pid(1, zolde_pid)
    assert str(err.value) == "argument 'value': 'Pid' object is not an instance of 'Pid'"
    assert bus1.frames() == []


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
        bus.reset(registers={WIDTHS!r})
        bus.set(1, 20, bytes(range(1, 13)))
        zolde = kestrix.Vantor3dZoldePyController(bus.port, 1000000, 0.25)
        sys.unraisablehook = lambda u: None
        seen = set()
        for call in (lambda: zolde.write_torque_pid(1, types.SimpleNamespace(
                         top=None, middle=None, bottom=None)),
                     lambda: zolde.read_flux_pid(1)):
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
        [pids] = zolde.read_flux_pid(1)
        zolde.write_position_pid(1, types.SimpleNamespace(**pids))
        print(sorted(seen), bus.get(1, 32, 12) == bytes(range(1, 13)))
        del zolde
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
        bus1, zolde, sync, method, fields, field, cause, cause_text):
    check_field_refusal(bus1, zolde, sync, method, Motors(*fields), field, cause, cause_text)


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_missing_field_is_the_lookups_own_error(bus1, zolde, sync):
    half = types.SimpleNamespace(top=1.0, middle=2.0)
    for value, missing in ((half, "bottom"), ({"top": 1.0, "middle": 2.0, "bottom": 3.0}, "top"),
                           (Motors(1.0, 2.0, 3.0)._asdict(), "top"), (5, "top")):
        with pytest.raises(AttributeError) as err:
            if sync:
                zolde.sync_write_velocity_limit([1], [value])
            else:
                zolde.write_velocity_limit(1, value)
        assert type(err.value) is AttributeError
        assert err.value.name == missing and err.value.__cause__ is None
        with pytest.raises(AttributeError) as own:
            getattr(value, missing)
        assert str(err.value) == str(own.value)
    assert bus1.frames() == []


def test_the_dict_a_read_returns_cannot_be_written_back(bus1, zolde):
    [value] = zolde.read_velocity_limit(1)
    with pytest.raises(AttributeError) as err:
        zolde.write_velocity_limit(1, value)
    assert str(err.value) == "'dict' object has no attribute 'top'"
    assert bus1.frames() == [read_frame(1, 10, 12)]


def test_fields_are_looked_up_once_each_in_order_and_the_first_failure_ends_it(bus1, zolde):
    log = []
    zolde.write_uq_ud_limit(1, MotorProperties(1, 2, 3, log=log))
    assert log == ["top", "middle", "bottom"]
    log.clear()
    with pytest.raises(TypeError):
        zolde.write_uq_ud_limit(1, MotorProperties(1, "2", 3, log=log))
    assert log == ["top", "middle"]

    class LacksBottom(MotorProperties):
        bottom = property(lambda self: (_ for _ in ()).throw(AttributeError("bottom")))
    log.clear()
    with pytest.raises(AttributeError):
        zolde.write_uq_ud_limit(1, LacksBottom(1, 2, 3, log=log))
    assert log == ["top", "middle"]
    assert len(bus1.frames()) == 1


def test_an_error_raised_by_a_lookup_passes_unchanged(bus1, zolde):
    class Raising:
        top = 1.0

        @property
        def middle(self):
            raise KeyError("middle")
    with pytest.raises(KeyError) as err:
        zolde.write_velocity_limit(1, Raising())
    assert err.value.__cause__ is None
    assert bus1.frames() == []


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.write_velocity_limit(256, None), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_board_state(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_torque_enable("1", None), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.read_full_state(ids=1), TypeError,
     "Vantor3dZoldePyController.read_full_state() got an unexpected keyword argument 'ids'"),
    (lambda c: c.write_flux_pid(1), TypeError,
     "Vantor3dZoldePyController.write_flux_pid() missing 1 required positional argument: 'value'"),
])
def test_single_accessor_argument_errors_send_nothing(bus1, zolde, call, exc, text):
    check_refusal(bus1, zolde, call, exc, text)


def test_read_only_registers_have_no_writes_and_nothing_has_raw_twins(zolde):
    for reg in VANTOR3D_ZOLDE:
        assert hasattr(zolde, f"read_{reg.name}") and hasattr(zolde, f"sync_read_{reg.name}")
        assert hasattr(zolde, f"write_{reg.name}") == reg.writable
        assert hasattr(zolde, f"sync_write_{reg.name}") == reg.writable
        for prefix in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
            assert not hasattr(zolde, prefix + reg.name)


# ---- failing replies ------------------------------------------------------------------------

@pytest.mark.parametrize("method, params, text", [
    ("read_flux_pid", bytes(11), "reply has 11 bytes, expected 12"),
    ("read_full_state", bytes(13), "reply has 13 bytes, expected 12"),
    ("read_torque_enable", bytes(2), "reply has 2 bytes, expected 3"),
    ("read_uq_ud_limit", bytes(12), "reply has 12 bytes, expected 6"),
    ("read_id", b"", "reply has 0 bytes, expected 1"),
])
def test_reply_of_another_width_is_refused(bus1, zolde, method, params, text):
    check_reply_of_another_width(bus1, zolde, method, params, text)


@pytest.mark.parametrize("call, fault, text", [
    (lambda c: c.read_flux_pid(1), {"kind": "silence"}, TIMED_OUT),
    (lambda c: c.read_full_state(1), {"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    (lambda c: c.write_velocity_limit(1, Motors(1.0, 1.0, 1.0)), {"kind": "bad_checksum"},
     "Checksum error"),
], ids=["silence", "wrong_id", "bad_checksum"])
def test_bus_failures_raise_runtime_error_and_leave_the_controller_usable(
        bus1, zolde, capfd, call, fault, text):
    check_bus_failure(bus1, zolde, capfd, call, fault, text)


def test_a_device_error_byte_is_no_failure(bus1, zolde):
    bus1.fault("error_byte", value=0x08)
    assert zolde.write_velocity_limit(1, Motors(1.0, 1.0, 1.0)) is None
    bus1.fault("raw", data=V1.status(1, 0x20, bytes([1, 0, 1])))
    assert zolde.read_torque_enable(1) == [{"top": True, "middle": False, "bottom": True}]
