"""Vantor3dFocPyController on Dynamixel Protocol 1.0: the three-disk FOC board's table of
single-precision registers with its overlapping rows, its opaque Pid gains and its per-disk
values (read as dicts, written from any object with the disks as attributes), single and sync,
byte for byte on the virtual bus.

The board's table is model_tables/vantor3d_foc.py; test_every_model.py checks on it what the
templates give every class.
"""
import collections
import dataclasses
import math
import struct
import types

import pytest

import kestrix
from conftest import fresh_bus
from expect import RANGE_TEXT, refused, settle, too_long
from models import VANTOR3D_FOC
from test_vantor2d_foc import NARROWING, bits
from test_vantor3d_zolde import MotorProperties, foc, same  # noqa: F401

MODEL = VANTOR3D_FOC
WIRE = MODEL.wire
Controller = kestrix.Vantor3dFocPyController

BY_NAME = MODEL.by_name
READABLE = [reg for reg in MODEL.table if reg.readable]
WRITABLE = [reg for reg in MODEL.table if reg.writable]
DISKS = ("top", "middle", "bottom")
DISK_VALUE = "DiskValue::<f32>"
# Twelve bytes that no arithmetic would keep: a signalling NaN, a negative quiet NaN with a
# payload and a negative zero.
ODD = bytes.fromhex("01 00 80 7F" "45 23 C1 FF" "00 00 00 80")

Disks = collections.namedtuple("Disks", DISKS)


@dataclasses.dataclass
class DiskFields:
    top: object
    middle: object
    bottom: object


def holders(*values):
    """The same three values in every kind of object a write takes them from."""
    return [Disks(*values), types.SimpleNamespace(**dict(zip(DISKS, values))),
            DiskFields(*values), MotorProperties(*values)]


def names(regs):
    return [reg.name for reg in regs]


def decoded(reg, data):
    """The Python form of a register's bytes, from the board's documentation."""
    if reg.wire in ("u8", "u16"):
        return int.from_bytes(data, "little")
    if reg.wire == "f32":
        return struct.unpack("<f", data)[0]
    return dict(zip(DISKS, struct.unpack("<3f", data)))


def pattern(reg, seed):
    """Bytes of the register's width that differ for every row and seed."""
    return bytes((reg.addr * 7 + seed * 29 + 13 * k) & 0xFF for k in range(reg.size))


@pytest.fixture
def bus(bus_processes):
    """The 1.0 bus with boards 1, 2 and 3."""
    vb = fresh_bus(bus_processes, MODEL.protocol)
    vb.reset(ids=(1, 2, 3))
    return vb


def read_pid(bus, ctl, data, reg="velocity_pid", dev_id=1):
    """A Pid object holding `data`, read from board `dev_id`; the read's frame is consumed."""
    bus.set(dev_id, BY_NAME[reg].addr, data)
    [pid] = getattr(ctl, f"read_{reg}")(dev_id)
    bus.frames()
    return pid


def sample(bus, ctl, reg, seed):
    """A value for a write of the register, and the bytes it must put on the wire."""
    data = pattern(reg, seed)
    if reg.wire == "u8":
        return data[0], data
    if reg.wire == "Pid":
        return read_pid(bus, ctl, data), data
    if reg.wire == "f32":
        value = seed + reg.addr / 8
        return value, struct.pack("<f", value)
    values = (seed + 0.1, -reg.addr, True)
    return holders(*values)[seed % 4], struct.pack("<3f", *values)


# ---- every row of the table, single and sync ------------------------------------------------

@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_read_register(bus, ctl, reg):
    data = pattern(reg, 2)
    bus.set(2, reg.addr, data)
    result = getattr(ctl, f"read_{reg.name}")(id=2)
    assert bus.frames() == [WIRE.read(2, reg.addr, reg.size)]
    assert type(result) is list and len(result) == 1
    if reg.wire == "Pid":
        assert type(result[0]).__name__ == "Pid"
        ctl.write_angle_pid(3, result[0])
        assert bus.get(3, 38, 12) == data
    else:
        assert same([decoded(reg, data)], result)


@pytest.mark.parametrize("reg", WRITABLE, ids=names(WRITABLE))
def test_write_register(bus, ctl, reg):
    value, data = sample(bus, ctl, reg, 3)
    assert getattr(ctl, f"write_{reg.name}")(value=value, id=3) is None
    assert bus.frames() == [WIRE.write(3, reg.addr, data)]
    assert bus.get(3, reg.addr, reg.size) == data


@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_sync_read_register(bus, ctl, reg):
    data = {i: pattern(reg, i) for i in (1, 2, 3)}
    for i, d in data.items():
        bus.set(i, reg.addr, d)
    values = getattr(ctl, f"sync_read_{reg.name}")(ids=[3, 1, 3, 2])
    assert bus.frames() == [WIRE.sync_read(reg.addr, reg.size, [3, 1, 3, 2])]
    assert type(values) is list and len(values) == 4
    if reg.wire == "Pid":
        assert values[0] is not values[2]
        for i, pid in zip((3, 1, 3, 2), values):
            ctl.write_velocity_pid(1, pid)
            assert bus.get(1, 18, 12) == data[i]
    else:
        assert same([decoded(reg, data[i]) for i in (3, 1, 3, 2)], values)


@pytest.mark.parametrize("reg", WRITABLE, ids=names(WRITABLE))
def test_sync_write_register(bus, ctl, reg):
    (first, row_3), (second, row_1) = sample(bus, ctl, reg, 1), sample(bus, ctl, reg, 2)
    assert getattr(ctl, f"sync_write_{reg.name}")(ids=[3, 1], values=[first, second]) is None
    assert bus.frames() == [WIRE.sync_write(reg.addr, reg.size, [(3, row_3), (1, row_1)])]
    assert [bus.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [row_1, bytes(reg.size), row_3]


def test_overlapping_rows_read_the_bytes_they_share(bus, ctl):
    memory = bytes((0x80 + k) & 0xFF for k in range(172))
    bus.set(1, 0, memory)
    for reg in (reg for reg in READABLE if reg.wire != "Pid"):
        expected = decoded(reg, memory[reg.addr:reg.addr + reg.size])
        assert same([expected], getattr(ctl, f"read_{reg.name}")(1)), reg.name
    # Writing one row changes what its neighbours read.
    ctl.write_torque_enable(1, 0x41)
    assert ctl.read_top_dc_current(1) == [decoded(BY_NAME["top_dc_current"],
                                                  memory[55:58] + b"\x41")]
    ctl.write_angle_velocity_limit(1, 0.0)
    assert ctl.read_top_current_phase_a(1) == [decoded(BY_NAME["top_current_phase_a"],
                                                       memory[47:50] + b"\x00")]
    assert ctl.read_top_current_phase_b(1) == [decoded(BY_NAME["top_current_phase_b"],
                                                       bytes(3) + memory[54:55])]


def test_composite_rows_are_their_three_parts(bus, ctl):
    pid = read_pid(bus, ctl, struct.pack("<3f", 2.0, 0.0, 0.125), "angle_pid")
    ctl.write_velocity_pid(1, pid)
    assert [ctl.read_velocity_p_gain(1), ctl.read_velocity_i_gain(1),
            ctl.read_velocity_d_gain(1)] == [[2.0], [0.0], [0.125]]
    ctl.write_present_position(1, Disks(1.0, -2.0, 0.5))
    ctl.write_middle_present_position(1, 7.0)
    assert ctl.read_present_position(1) == [{"top": 1.0, "middle": 7.0, "bottom": 0.5}]
    ctl.write_top_goal_position(1, 3.0)
    assert ctl.read_goal_position(1) == [{"top": 3.0, "middle": 0.0, "bottom": 0.0}]


# ---- the documented exchanges, byte for byte ------------------------------------------------

@pytest.mark.parametrize("method, request_hex, reply_hex, value", [
    ("read_voltage_limit", "FF FF 01 04 02 0A 04 EA", "FF FF 01 06 00 00 00 C0 3F F9", 1.5),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "FF FF 01 04 00 2C 01 CD", 300),
    ("read_torque_enable", "FF FF 01 04 02 3A 01 BD", "FF FF 01 03 00 01 FA", 1),
    ("read_goal_position", "FF FF 01 04 02 3B 0C B1",
     "FF FF 01 0E 00 00 00 80 3F 00 00 00 00 CD CC CC 3D 8F",
     {"top": 1.0, "middle": 0.0, "bottom": 0.10000000149011612}),
    # a device error byte is no failure
    ("read_velocity_p_gain", "FF FF 01 04 02 12 04 E2", "FF FF 01 06 20 00 00 80 3F 19", 1.0),
])
def test_read_exact_bytes(bus, ctl, method, request_hex, reply_hex, value):
    bus.fault("raw", data=bytes.fromhex(reply_hex))
    assert same([value], getattr(ctl, method)(1))
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("method, value, request_hex", [
    ("write_voltage_limit", 1.5, "FF FF 01 07 03 0A 00 00 C0 3F EB"),
    ("write_torque_enable", 1, "FF FF 01 04 03 3A 01 BC"),
    ("write_system_check", 1, "FF FF 01 04 03 08 01 EE"),
    ("write_id", 5, "FF FF 01 04 03 07 05 EB"),
    ("write_goal_position", types.SimpleNamespace(top=1.0, middle=2.0, bottom=3.0),
     "FF FF 01 0F 03 3B 00 00 80 3F 00 00 00 40 00 00 40 40 32"),
    ("write_velocity_p_gain", 0.1, "FF FF 01 07 03 12 CD CC CC 3D 40"),
    ("write_present_position", Disks(1.5, -2, 0.0),
     WIRE.write(1, 71, bytes.fromhex("00 00 C0 3F 00 00 00 C0 00 00 00 00"))),
    ("write_voltage_limit", 2, WIRE.write(1, 10, bytes.fromhex("00 00 00 40"))),
    ("write_voltage_limit", True, WIRE.write(1, 10, bytes.fromhex("00 00 80 3F"))),
    ("write_voltage_limit", 1e40, WIRE.write(1, 10, bytes.fromhex("00 00 80 7F"))),
    ("write_voltage_limit", -12.0, WIRE.write(1, 10, bytes.fromhex("00 00 40 C1"))),
    ("write_torque_enable", True, "FF FF 01 04 03 3A 01 BC"),
])
def test_write_exact_bytes(bus, ctl, method, value, request_hex):
    assert getattr(ctl, method)(1, value) is None
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_torque_enable", [1, 2], [1, 0], "FF FF FE 08 83 3A 01 01 01 02 00 37"),
    ("sync_write_torque_enable", [1, 2], [True, False], "FF FF FE 08 83 3A 01 01 01 02 00 37"),
    ("sync_write_voltage_limit", [3], [12.0], "FF FF FE 09 83 0A 04 03 00 00 40 41 E3"),
    ("sync_write_voltage_limit", [1], [1e40], WIRE.sync_write(10, 4, [(1, bytes.fromhex(
        "00 00 80 7F"))])),
    ("sync_write_goal_position", [5], [types.SimpleNamespace(top=1.0, middle=2.0, bottom=3.0)],
     "FF FF FE 11 83 3B 0C 05 00 00 80 3F 00 00 00 40 00 00 40 40 A2"),
    # a surplus value is converted but not sent; repeated ids go out as they are
    ("sync_write_system_check", [2, 2], [1, 0, 255], WIRE.sync_write(8, 1, [(2, b"\x01"),
                                                                         (2, b"\x00")])),
])
def test_sync_write_exact_bytes(bus, ctl, method, ids, values, request_hex):
    assert getattr(ctl, method)(ids, values) is None
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("method, ids, params, request_hex, values", [
    ("sync_read_model_number", [1], ["34 12"], "FF FF FE 05 82 00 02 01 77", [4660]),
    ("sync_read_voltage_limit", [1, 2], ["CD CC CC 3D", "00 00 C0 7F"],
     "FF FF FE 06 82 0A 04 01 02 68", [0.10000000149011612, math.nan]),
    ("sync_read_torque_enable", [2, 1], ["01", "00"], WIRE.sync_read(58, 1, [2, 1]), [1, 0]),
    ("sync_read_present_position", [1], ["00 00 80 3F 00 00 00 00 CD CC CC 3D"],
     WIRE.sync_read(71, 12, [1]), [{"top": 1.0, "middle": 0.0, "bottom": 0.10000000149011612}]),
    ("sync_read_goal_position", [], [], WIRE.sync_read(59, 12, []), []),
])
def test_sync_read_exact_bytes(bus, ctl, method, ids, params, request_hex, values):
    for i, p in zip(ids, params):
        bus.fault("raw", id=i, data=WIRE.status(i, bytes.fromhex(p)))
    assert same(values, getattr(ctl, method)(ids))
    assert bus.frames() == [request_hex]
    settle(bus)


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.write_torque_enable(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_id(1, "5"), TypeError,
     "argument 'value': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_voltage_limit(1, "1.0"), TypeError,
     "argument 'value': must be real number, not str"),
    # both lists are tested before any element
    (lambda c: c.sync_write_id([1, 300], (3, 4)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1, 300], [3, 4]), OverflowError, RANGE_TEXT),
])
def test_refusals_send_nothing(bus, ctl, call, exc, text):
    refused(bus, lambda: call(ctl), exc, text)


@pytest.mark.parametrize("method, value, size, fits", [
    ("sync_write_goal_position", Disks(1.0, 2.0, 3.0), 12, 19),
    ("sync_write_voltage_limit", 1.0, 4, 50),
    ("sync_write_torque_enable", 1, 1, 125),
])
def test_sync_writes_up_to_the_packet_limit(bus, ctl, method, value, size, fits):
    assert getattr(ctl, method)(list(range(fits)), [value] * fits) is None
    [frame] = bus.frames()
    assert len(frame.split()) == 6 + 2 + fits * (1 + size)
    refused(bus, lambda: getattr(ctl, method)(list(range(fits + 1)), [value] * (fits + 1)),
            ValueError, too_long(2 + (fits + 1) * (1 + size), 253))


# ---- per-disk values ------------------------------------------------------------------------

@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
@pytest.mark.parametrize("holder", range(4), ids=["namedtuple", "namespace", "dataclass",
                                                  "properties"])
def test_a_disk_value_is_taken_from_any_object_with_the_fields(bus, ctl, sync, holder):
    value = holders(1.5, -2, 0.0)[holder]
    data = bytes.fromhex("00 00 C0 3F 00 00 00 C0 00 00 00 00")
    if sync:
        ctl.sync_write_goal_position([2], [value])
    else:
        ctl.write_goal_position(2, value)
    assert bus.get(2, 59, 12) == data
    [read] = ctl.read_goal_position(2)
    assert type(read) is dict and list(read) == list(DISKS)
    assert same(read, {"top": 1.5, "middle": -2.0, "bottom": 0.0})


@pytest.mark.parametrize("value, data", NARROWING, ids=[d for _, d in NARROWING])
def test_disk_fields_narrow_to_the_nearest_single(bus, ctl, value, data):
    ctl.write_present_position(1, Disks(0.0, value, 0.0))
    ctl.sync_write_goal_position([2], [Disks(value, 0.0, 0.0)])
    assert bus.get(1, 75, 4) == bus.get(2, 59, 4) == bytes.fromhex(data)


def test_every_read_makes_new_dicts_and_keeps_every_bit(bus, ctl):
    bus.set(1, 71, ODD)
    [first], [second] = ctl.read_present_position(1), ctl.read_present_position(1)
    assert first is not second
    assert math.isnan(first["top"]) and math.isnan(first["middle"])
    assert math.copysign(1.0, first["middle"]) == -1.0 and bits(first["bottom"]) == bits(-0.0)


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
@pytest.mark.parametrize("fields, field, cause, cause_text", [
    (("a", 0.0, 0.0), "top", TypeError, "must be real number, not str"),
    ((0.0, None, 0.0), "middle", TypeError, "must be real number, not NoneType"),
    ((0.0, 0.0, 2**1024), "bottom", OverflowError, "int too large to convert to float"),
])
def test_a_disk_field_that_does_not_convert_is_named_with_its_error_as_cause(
        bus, ctl, sync, fields, field, cause, cause_text):
    with pytest.raises(TypeError) as err:
        if sync:
            ctl.sync_write_present_position([1, 2], [Disks(1, 2, 3), Disks(*fields)])
        else:
            ctl.write_present_position(1, Disks(*fields))
    text = f"failed to extract field DiskValue.{field}"
    assert str(err.value) == (text if sync else f"argument 'value': {text}")
    assert type(err.value.__cause__) is cause and str(err.value.__cause__) == cause_text
    assert bus.frames() == []


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_disk_value_without_the_attributes_is_refused_by_the_lookup(bus, ctl, sync):
    [read] = ctl.read_goal_position(1)
    bus.frames()
    for value, missing in ((read, "top"), ([1.0, 2.0, 3.0], "top"), ((1.0, 2.0, 3.0), "top"),
                           (None, "top"), (types.SimpleNamespace(top=1.0, middle=2.0), "bottom")):
        with pytest.raises(AttributeError) as err:
            if sync:
                ctl.sync_write_goal_position([1], [value])
            else:
                ctl.write_goal_position(1, value)
        assert type(err.value) is AttributeError and err.value.name == missing
        assert err.value.__cause__ is None
    assert bus.frames() == []


def test_disk_fields_are_looked_up_in_order_and_the_first_failure_ends_it(bus, ctl):
    log = []
    ctl.write_goal_position(1, MotorProperties(1.0, 2.0, 3.0, log=log))
    assert log == ["top", "middle", "bottom"]

    class BadTopNoMiddle:
        top = "a"
    with pytest.raises(TypeError) as err:
        ctl.write_goal_position(1, BadTopNoMiddle())
    assert str(err.value) == "argument 'value': failed to extract field DiskValue.top"
    assert len(bus.frames()) == 1


# ---- Pid objects ----------------------------------------------------------------------------

@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_pid_read_and_written_elsewhere_keeps_every_bit(bus, ctl, sync):
    pid = read_pid(bus, ctl, ODD, "velocity_pid")
    if sync:
        assert ctl.sync_write_angle_pid([2, 3], [pid, pid]) is None
        assert bus.frames() == [WIRE.sync_write(38, 12, [(2, ODD), (3, ODD)])]
    else:
        assert ctl.write_angle_pid(2, pid) is None
        assert bus.frames() == [WIRE.write(2, 38, ODD)]
    assert bus.get(2, 38, 12) == ODD


def test_pid_class(bus, ctl, foc):
    first, second = read_pid(bus, ctl, ODD), read_pid(bus, ctl, ODD)
    cls = type(first)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == ("Pid", "Pid", "kestrix")
    assert cls.__doc__ == "Wrapper for PID gains."
    assert cls.__mro__ == (cls, object)
    assert cls is not type(foc[1])
    assert not hasattr(kestrix, "Pid") and cls not in vars(kestrix).values()
    assert first is not second and first != second
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "cannot create 'kestrix.Pid' instances"
    for attr in ("p_gain", "i_gain", "d_gain", "__dict__"):
        assert not hasattr(first, attr)


@pytest.mark.parametrize("value, name", [
    (None, None), ({"p_gain": 1.0}, "dict"), (1.0, "float"), ((1.0, 0.5, 0.25), "tuple"),
    ("other board", "Pid"),
])
def test_a_write_of_anything_but_this_boards_pid_is_refused(bus, ctl, foc, value, name):
    value = foc[1] if value == "other board" else value
    inner = (f"'{name}' object is not an instance of 'Pid'" if name
             else "'None' is not an instance of 'Pid'")
    with pytest.raises(TypeError) as err:
        ctl.write_velocity_pid(1, value)
    assert str(err.value) == f"argument 'value': {inner}"
    with pytest.raises(TypeError) as err:
        ctl.sync_write_angle_pid([1], [value])
    assert str(err.value) == inner
    assert bus.frames() == []
