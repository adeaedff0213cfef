"""Vantor2dZoldePyController on Dynamixel Protocol 1.0: the two-motor zolde board, whose
per-motor values read as dicts {"motor_a", "motor_b"} and are written from attributes, with its
own opaque Pid class, byte for byte on the virtual bus.

The board's table is model_tables/vantor2d_zolde.py; test_every_model.py checks on it what the
templates give every class, and the 3d zolde board's tests what the record machinery does with
any per-motor value. This module holds the board's own: its values decoded from their bytes,
the exchanges its documentation gives, its Pid class and the limits of its sync writes.
"""
import math
import types
from collections import namedtuple

import pytest

import kestrix
from expect import RANGE_TEXT, refused, too_long
from models import VANTOR2D_ZOLDE
from test_vantor2d_foc import NARROWING
from test_vantor3d_zolde import ELEMENT, element, foc, same  # noqa: F401
from virtual_bus import VirtualBus

MODEL = VANTOR2D_ZOLDE
WIRE = MODEL.wire
Controller = kestrix.Vantor2dZoldePyController

BY_NAME = MODEL.by_name
PER_MOTOR_WRITES = [reg for reg in MODEL.table if reg.writable and reg.wire in ELEMENT]
PIDS = [reg.name for reg in MODEL.table if reg.wire == "MotorValue::<Pid>"]
MOTORS = ("motor_a", "motor_b")
Motors = namedtuple("Motors", MOTORS)
# Eight register bytes whose every slice differs, and whose f32 reading holds a signalling NaN
# and a negative NaN with a payload.
ODD = bytes.fromhex("01 00 80 7F" "45 23 C1 FF")
# The words 0x0102, 0x0304 for motor_a and 0x0506, 0x0708 for motor_b.
GAINS = bytes.fromhex("02 01 04 03 06 05 08 07")
# Two values of each kind written, and the bytes they make.
WRITTEN = {
    "f32": ((0.1, -0.0), "CD CC CC 3D 00 00 00 80"),
    "i16": ((-32768, 300), "00 80 2C 01"),
    "bool": ((False, True), "00 01"),
}


def names(regs):
    return [reg.name for reg in regs]


def expected_value(wire, data):
    """The Python form of a register's bytes, from the board's documentation."""
    if wire in ("u8", "u16"):
        return int.from_bytes(data, "little")
    if wire == "MotorPositionSpeedLoad":
        return {"position": expected_value("MotorValue::<f32>", data)}
    half = len(data) // 2
    return {"motor_a": element(wire, data[:half]), "motor_b": element(wire, data[half:])}


def read_pids(bus, ctl, data, reg="flux_pid", dev_id=1):
    """The dict of two Pid objects holding `data`; the read's frame is consumed."""
    bus.set(dev_id, BY_NAME[reg].addr, data)
    [value] = getattr(ctl, f"read_{reg}")(dev_id)
    bus.frames()
    return value


def per_motor_value(bus, ctl, reg):
    """Two values for a per-motor register, as an object with the fields, and their bytes."""
    if ELEMENT[reg.wire] == "Pid":
        return types.SimpleNamespace(**read_pids(bus, ctl, ODD)), ODD
    values, data = WRITTEN[ELEMENT[reg.wire]]
    return Motors(*values), bytes.fromhex(data)


# ---- the board's own exchanges of the core methods ------------------------------------------

@pytest.mark.parametrize("call, request_hex, reply_hex, result", [
    (lambda c: c.factory_reset(1, False, False), "FF FF 01 02 06 F6", None, None),
    (lambda c: c.read_raw_data(1, 0, 4), "FF FF 01 04 02 00 04 F4", "FF FF 01 04 00 34 12 B4",
     [0x34, 0x12]),
    (lambda c: c.write_raw_data(2, 40, [1, 0]), "FF FF 02 05 03 28 01 00 CC", None, None),
    (lambda c: c.sync_read_raw_data([], 0, 2), "FF FF FE 04 82 00 02 79", None, []),
    (lambda c: c.sync_write_raw_data([1, 2], 10, [b"\x01\x02", (3, 4)]),
     "FF FF FE 0A 83 0A 02 01 01 02 02 03 04 5B", None, None),
])
def test_core_methods(three_servos, ctl, call, request_hex, reply_hex, result):
    if reply_hex:
        three_servos.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(ctl) == result
    assert three_servos.frames() == [request_hex]


# ---- reads ----------------------------------------------------------------------------------

@pytest.mark.parametrize("reg", MODEL.table, ids=names(MODEL.table))
def test_read_register(three_servos, ctl, reg):
    bus = three_servos
    data = {i: bytes((reg.addr + 29 * i + 7 * k) & 0xFF for k in range(reg.size))
            for i in (1, 2, 3)}
    for i, d in data.items():
        bus.set(i, reg.addr, d)
    [single] = getattr(ctl, f"read_{reg.name}")(id=2)
    values = getattr(ctl, f"sync_read_{reg.name}")(ids=[3, 1, 3, 2])
    assert bus.frames() == [WIRE.read(2, reg.addr, reg.size),
                            WIRE.sync_read(reg.addr, reg.size, [3, 1, 3, 2])]
    if ELEMENT.get(reg.wire) == "Pid":
        # Each board's Pid objects, written back, are that board's bytes.
        for i, value in zip((2, 3, 1, 3, 2), [single, *values]):
            assert list(value) == list(MOTORS)
            ctl.write_position_pid(1, types.SimpleNamespace(**value))
            assert bus.get(1, 32, 8) == data[i]
        assert values[0]["motor_a"] is not values[2]["motor_a"]
    else:
        assert same([expected_value(reg.wire, data[i]) for i in (2, 3, 1, 3, 2)],
                    [single, *values])


@pytest.mark.parametrize("method, request_hex, reply_hex, value", [
    ("read_velocity_limit", "FF FF 01 04 02 0A 08 E6",
     "FF FF 01 0A 00 00 00 C0 3F 00 00 00 C0 35", {"motor_a": 1.5, "motor_b": -2.0}),
    ("read_torque_enable", "FF FF 01 04 02 28 02 CE", "FF FF 01 04 00 00 05 F5",
     {"motor_a": False, "motor_b": True}),
    ("read_torque_enable", "FF FF 01 04 02 28 02 CE", "FF FF 01 04 00 02 00 F8",
     {"motor_a": True, "motor_b": False}),
    ("read_uq_ud_limit", "FF FF 01 04 02 12 04 E2", "FF FF 01 06 00 FF FF 01 00 F9",
     {"motor_a": -1, "motor_b": 1}),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "FF FF 01 04 00 34 12 B4", 4660),
    ("read_full_state", "FF FF 01 04 02 64 08 8C",
     "FF FF 01 0A 00 00 00 C0 3F 00 00 00 C0 35", {"position": {"motor_a": 1.5,
                                                                "motor_b": -2.0}}),
])
def test_read_exact_bytes(bus, ctl, method, request_hex, reply_hex, value):
    bus.fault("raw", data=bytes.fromhex(reply_hex))
    assert same([value], getattr(ctl, method)(1))
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("method, params, request_hex, value", [
    ("sync_read_velocity_limit", "CD CC CC 3D 00 00 20 C0", "FF FF FE 05 82 0A 08 05 63",
     {"motor_a": 0.10000000149011612, "motor_b": -2.5}),
    ("sync_read_uq_ud_limit", "FF FF 00 80", "FF FF FE 05 82 12 04 05 5F",
     {"motor_a": -1, "motor_b": -32768}),
    ("sync_read_torque_enable", "00 02", "FF FF FE 05 82 28 02 05 4B",
     {"motor_a": False, "motor_b": True}),
    ("sync_read_model_number", "34 12", "FF FF FE 05 82 00 02 05 73", 4660),
    ("sync_read_full_state", "00 00 C0 3F 00 00 00 C0", "FF FF FE 05 82 64 08 05 09",
     {"position": {"motor_a": 1.5, "motor_b": -2.0}}),
])
def test_sync_read_exact_bytes(bus, ctl, method, params, request_hex, value):
    bus.reset(ids=(5,))
    bus.fault("raw", data=WIRE.status(5, bytes.fromhex(params)))
    assert same([value], getattr(ctl, method)([5]))
    assert bus.frames() == [request_hex]


def test_every_register_sends_its_own_number(bus, ctl):
    for name in ("current_position", "current_velocity", "current_torque", "velocity_limit",
                 "velocity_limit_max", "torque_flux_limit", "torque_flux_limit_max", *PIDS):
        getattr(ctl, f"read_{name}")(1)
    assert [bytes.fromhex(f)[5:7] for f in bus.frames()] == [
        bytes([n, 8]) for n in (50, 51, 52, 10, 12, 14, 16, 20, 24, 28, 32)]


def test_nan_patterns_and_negative_zero_come_through(bus, ctl):
    bus.set(1, 90, ODD)
    bus.set(1, 100, bytes.fromhex("00 00 00 80 00 00 80 FF"))
    [axis], [state] = ctl.read_axis_sensor(1), ctl.read_full_state(1)
    assert math.isnan(axis["motor_a"]) and math.isnan(axis["motor_b"])
    assert math.copysign(1, axis["motor_b"]) == -1
    assert same(state, {"position": {"motor_a": -0.0, "motor_b": -math.inf}})


# ---- writes ---------------------------------------------------------------------------------

@pytest.mark.parametrize("method, value, request_hex", [
    ("write_velocity_limit", types.SimpleNamespace(motor_a=1.5, motor_b=-2.0),
     "FF FF 01 0B 03 0A 00 00 C0 3F 00 00 00 C0 27"),
    ("write_torque_enable", Motors(True, False), "FF FF 01 05 03 28 01 00 CD"),
    ("write_uq_ud_limit", Motors(-1, 300), "FF FF 01 07 03 12 FF FF 2C 01 B7"),
    ("write_id", 5, "FF FF 01 04 03 07 05 EB"),
    ("write_board_state", 2, "FF FF 01 04 03 50 02 A5"),
])
def test_write_exact_bytes(bus, ctl, method, value, request_hex):
    bus.fault("raw", data=bytes.fromhex("FF FF 01 02 00 FC"))
    assert getattr(ctl, method)(1, value) is None
    assert bus.frames() == [request_hex]


def test_sync_write_exact_bytes(bus, ctl):
    pids = Motors(**read_pids(bus, ctl, GAINS))
    calls = [
        (ctl.sync_write_id, [1, 2], [3, 4]),
        (ctl.sync_write_board_state, [1, 2], [0, 5]),
        (ctl.sync_write_torque_enable, [1, 2], [Motors(True, False), Motors(False, True)]),
        (ctl.sync_write_velocity_limit, [1, 2], [Motors(0.5, 0.25), Motors(1.0, -1.0)]),
        (ctl.sync_write_uq_ud_limit, [5], [Motors(-1, 1)]),
        (ctl.sync_write_flux_pid, [1], [pids]),
    ]
    for method, ids, values in calls:
        assert method(ids, values) is None
    assert bus.frames() == [
        "FF FF FE 08 83 07 01 01 03 02 04 64",
        "FF FF FE 08 83 50 01 01 00 02 05 1D",
        "FF FF FE 0A 83 28 02 01 01 00 02 00 01 45",
        "FF FF FE 16 83 0A 08 01 00 00 00 3F 00 00 80 3E 02 00 00 80 3F 00 00 80 BF 58",
        "FF FF FE 09 83 12 04 05 FF FF 01 00 5B",
        "FF FF FE 0D 83 14 08 01 02 01 04 03 06 05 08 07 30",
    ]


@pytest.mark.parametrize("reg", PER_MOTOR_WRITES, ids=names(PER_MOTOR_WRITES))
def test_write_per_motor_register_single_and_sync(three_servos, ctl, reg):
    bus = three_servos
    value, data = per_motor_value(bus, ctl, reg)
    assert getattr(ctl, f"write_{reg.name}")(value=value, id=3) is None
    # A surplus value is converted but not sent.
    assert getattr(ctl, f"sync_write_{reg.name}")(ids=[2, 1], values=[value] * 3) is None
    assert bus.frames() == [WIRE.write(3, reg.addr, data),
                            WIRE.sync_write(reg.addr, reg.size, [(2, data), (1, data)])]
    assert [bus.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [data] * 3


@pytest.mark.parametrize("value, data", NARROWING + [
    (2, "00 00 00 40"), (1e39, "00 00 80 7F"), (-1e40, "00 00 80 FF"), (math.nan, "00 00 C0 7F"),
    (-5.0, "00 00 A0 C0"),
])
def test_f32_fields_narrow_to_the_nearest_single_and_meet_no_limit(bus, ctl, value, data):
    ctl.write_velocity_limit(1, Motors(value, 0.0))
    assert bus.get(1, 10, 8) == bytes.fromhex(data) + bytes(4)


def test_written_value_reads_back_as_the_single_it_became(bus, ctl):
    ctl.write_torque_flux_limit(1, Motors(0.1, 3))
    assert ctl.read_torque_flux_limit(1) == [{"motor_a": 0.10000000149011612, "motor_b": 3.0}]


# ---- Pid objects ----------------------------------------------------------------------------

@pytest.mark.parametrize("source, target", [(s, t) for s in PIDS for t in PIDS])
def test_pids_read_and_written_back_keep_every_byte(three_servos, ctl, source, target):
    bus = three_servos
    pids = read_pids(bus, ctl, GAINS, source)
    assert getattr(ctl, f"write_{target}")(2, types.SimpleNamespace(**pids)) is None
    assert bus.frames() == [WIRE.write(2, BY_NAME[target].addr, GAINS)]
    ctl.sync_write_flux_pid([3], [Motors(pids["motor_b"], pids["motor_a"])])
    assert bus.get(3, 20, 8) == GAINS[4:] + GAINS[:4]


def test_pid_class_is_the_boards_own(bus, ctl):
    first, second = read_pids(bus, ctl, ODD), read_pids(bus, ctl, ODD)
    cls = type(first["motor_a"])
    assert (cls.__name__, cls.__module__, cls.__doc__) == ("Pid", "kestrix",
                                                           "Wrapper for PID gains.")
    assert type(second["motor_b"]) is cls and not hasattr(kestrix, "Pid")
    assert all(first[m] is not second[m] and first[m] != second[m] for m in MOTORS)
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "cannot create 'kestrix.Pid' instances"
    assert not hasattr(first["motor_a"], "gain_1")


@pytest.fixture(scope="module")
def three():
    """The 3d zolde board on a bus of its own, and a dict of its Pid objects."""
    with VirtualBus("1") as bus:
        bus.reset(registers={20: 12})
        controller = kestrix.Vantor3dZoldePyController(bus.port, 1_000_000, 0.25)
        [pids] = controller.read_flux_pid(1)
        yield controller, pids
        del controller


def test_each_board_refuses_the_other_boards_pids(bus, ctl, three, foc):
    own = Motors(**read_pids(bus, ctl, ODD))
    (three_controller, three_pids), (foc_controller, foc_pid) = three, foc
    assert len({type(own.motor_a), type(three_pids["top"]), type(foc_pid)}) == 3
    refusals = [
        (lambda: ctl.write_flux_pid(1, Motors(three_pids["top"], own.motor_b)),
         "argument 'value': failed to extract field MotorValue.motor_a"),
        (lambda: ctl.sync_write_torque_pid([1], [Motors(own.motor_a, foc_pid)]),
         "failed to extract field MotorValue.motor_b"),
        (lambda: three_controller.write_flux_pid(1, types.SimpleNamespace(
            top=own.motor_a, middle=None, bottom=None)),
         "argument 'value': failed to extract field MotorValue.top"),
    ]
    for call, text in refusals:
        with pytest.raises(TypeError) as err:
            call()
        assert str(err.value) == text
        assert str(err.value.__cause__) == "'Pid' object is not an instance of 'Pid'"
    with pytest.raises(TypeError) as err:
        foc_controller.write_angle_pid(1, own.motor_a)
    assert str(err.value) == "argument 'value': 'Pid' object is not an instance of 'Pid'"
    assert bus.frames() == []


# ---- refusals -------------------------------------------------------------------------------

@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.write_uq_ud_limit(1, Motors(32768, 0)), TypeError,
     "argument 'value': failed to extract field MotorValue.motor_a"),
    (lambda c: c.sync_write_uq_ud_limit([1], [Motors(0, 1.0)]), TypeError,
     "failed to extract field MotorValue.motor_b"),
    (lambda c: c.write_torque_enable(1, Motors(1, True)), TypeError,
     "argument 'value': failed to extract field MotorValue.motor_a"),
    (lambda c: c.sync_write_velocity_limit([1], [Motors(1.0, "x")]), TypeError,
     "failed to extract field MotorValue.motor_b"),
    # motor_a fails first, so the missing motor_b is never looked up.
    (lambda c: c.write_velocity_limit_max(1, types.SimpleNamespace(motor_a=None)), TypeError,
     "argument 'value': failed to extract field MotorValue.motor_a"),
    (lambda c: c.write_velocity_limit(1, types.SimpleNamespace(motor_a=1.5)), AttributeError,
     "'types.SimpleNamespace' object has no attribute 'motor_b'"),
    (lambda c: c.write_velocity_limit(1, [1.5, -2.0]), AttributeError,
     "'list' object has no attribute 'motor_a'"),
    (lambda c: c.sync_write_velocity_limit([1], [{"motor_a": 1.0, "motor_b": 1.0}]),
     AttributeError, "'dict' object has no attribute 'motor_a'"),
    (lambda c: c.sync_write_id((1, 2), [3, 4]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    # Both lists are tested before any element.
    (lambda c: c.sync_write_id([1, 300], (3, 4)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1, 300], [3, 4]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_torque_enable([1], [Motors(True, True), Motors(1, True)]),
     TypeError, "failed to extract field MotorValue.motor_a"),
    (lambda c: c.sync_write_velocity_limit(list(range(28)), [Motors(1.0, 1.0)] * 28),
     ValueError, too_long(2 + 28 * 9, 253)),
    (lambda c: c.sync_write_torque_enable(list(range(84)), [Motors(True, True)] * 84),
     ValueError, too_long(2 + 84 * 3, 253)),
])
def test_refusals_send_nothing(bus, ctl, call, exc, text):
    refused(bus, lambda: call(ctl), exc, text)


def test_the_dict_a_read_returns_cannot_be_written_back(bus, ctl):
    [value] = ctl.read_velocity_limit(1)
    with pytest.raises(AttributeError) as err:
        ctl.write_velocity_limit(1, value)
    assert str(err.value) == "'dict' object has no attribute 'motor_a'"
    assert bus.frames() == [WIRE.read(1, 10, 8)]


@pytest.mark.parametrize("method, value, boards, params", [
    ("sync_write_velocity_limit", Motors(1.0, 2.0), 27, 245),
    ("sync_write_torque_enable", Motors(True, False), 83, 251),
    ("sync_write_uq_ud_limit", Motors(-1, 1), 50, 252),
    ("sync_write_board_state", 1, 125, 252),
])
def test_the_most_boards_that_fit_one_instruction(bus, ctl, method, value, boards, params):
    assert getattr(ctl, method)(list(range(boards)), [value] * boards) is None
    [frame] = bus.frames()
    assert len(bytes.fromhex(frame)) == 6 + params
