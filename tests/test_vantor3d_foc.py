"""Vantor3dFocPyController on Dynamixel Protocol 1.0: the three-disk FOC board's table of
single-precision registers with its overlapping rows, its opaque Pid gains and its per-disk
values (read as dicts, written from any object with the disks as attributes), single and sync,
byte for byte on the virtual bus.

The board's table below is the reference the class's other test module imports.
"""
import collections
import dataclasses
import math
import struct
import types

import pytest

import kestrix
from conftest import hold_controller
from registers import row
from test_sts3215 import settle
from test_vantor2d_foc import NARROWING, RANGE_TEXT, TIMED_OUT, V1, bits, read_frame, write_frame
from test_vantor2d_foc_sync import TOO_LONG, sync_read_frame, sync_write_frame
from test_vantor3d_zolde import MotorProperties, foc, same  # noqa: F401

Controller = kestrix.Vantor3dFocPyController

# name, addr, size, type word, access: the board's table, in its own order, overlaps and all.
VANTOR3D_FOC = [row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("system_check", 8, 1, "u8", "W"),
    ("voltage_limit", 10, 4, "f32", "RW"),
    ("velocity_p_gain", 18, 4, "f32", "RW"),
    ("velocity_pid", 18, 12, "Pid", "RW"),
    ("velocity_i_gain", 22, 4, "f32", "RW"),
    ("velocity_d_gain", 26, 4, "f32", "RW"),
    ("velocity_out_ramp", 30, 4, "f32", "RW"),
    ("velocity_low_pass_filter", 34, 4, "f32", "RW"),
    ("angle_p_gain", 38, 4, "f32", "RW"),
    ("angle_pid", 38, 12, "Pid", "RW"),
    ("angle_i_gain", 42, 4, "f32", "RW"),
    ("angle_d_gain", 46, 4, "f32", "RW"),
    ("top_current_phase_a", 47, 4, "f32", "R"),
    ("angle_velocity_limit", 50, 4, "f32", "RW"),
    ("top_current_phase_b", 51, 4, "f32", "R"),
    ("top_dc_current", 55, 4, "f32", "R"),
    ("torque_enable", 58, 1, "u8", "RW"),
    ("goal_position", 59, 12, "DiskValue::<f32>", "RW"),
    ("top_goal_position", 59, 4, "f32", "RW"),
    ("middle_goal_position", 63, 4, "f32", "RW"),
    ("bottom_goal_position", 67, 4, "f32", "RW"),
    ("present_position", 71, 12, "DiskValue::<f32>", "RW"),
    ("top_present_position", 71, 4, "f32", "RW"),
    ("middle_present_position", 75, 4, "f32", "RW"),
    ("bottom_present_position", 79, 4, "f32", "RW"),
    ("motors_drivers_states", 159, 1, "u8", "R"),
    ("top_present_hall", 160, 4, "f32", "R"),
    ("middle_present_hall", 164, 4, "f32", "R"),
    ("bottom_present_hall", 168, 4, "f32", "R"),
]]
BY_NAME = {reg.name: reg for reg in VANTOR3D_FOC}
READABLE = [reg for reg in VANTOR3D_FOC if reg.readable]
WRITABLE = [reg for reg in VANTOR3D_FOC if reg.writable]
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
def board(bus1):
    """A controller on the 1.0 bus with boards 1 to 3."""
    bus1.reset(ids=(1, 2, 3))
    yield from hold_controller(Controller, bus1)


def read_pid(bus, board, data, reg="velocity_pid", dev_id=1):
    """A Pid object holding `data`, read from board `dev_id`; the read's frame is consumed."""
    bus.set(dev_id, BY_NAME[reg].addr, data)
    [pid] = getattr(board, f"read_{reg}")(dev_id)
    bus.frames()
    return pid


def sample(bus, board, reg, seed):
    """A value for a write of the register, and the bytes it must put on the wire."""
    data = pattern(reg, seed)
    if reg.wire == "u8":
        return data[0], data
    if reg.wire == "Pid":
        return read_pid(bus, board, data), data
    if reg.wire == "f32":
        value = seed + reg.addr / 8
        return value, struct.pack("<f", value)
    values = (seed + 0.1, -reg.addr, True)
    return holders(*values)[seed % 4], struct.pack("<3f", *values)


# ---- the class and what every controller does -----------------------------------------------

def test_class_identity(board):
    assert Controller.__module__ == "kestrix"
    assert Controller.__name__ == Controller.__qualname__ == "Vantor3dFocPyController"
    assert Controller.__doc__ == ""
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__mro__ == (Controller, object)
    assert kestrix.__all__[-1] == "Vantor3dFocPyController"
    with pytest.raises(TypeError) as err:
        type("Sub", (Controller,), {})
    assert str(err.value) == "type 'kestrix.Vantor3dFocPyController' is not an acceptable base type"
    assert not hasattr(board, "__dict__")


@pytest.mark.parametrize("port, timeout, exc, text", [
    (None, -1.0, ValueError, "cannot convert float seconds to Duration: value is negative"),
    (None, math.inf, ValueError,
     "cannot convert float seconds to Duration: value is either too big or NaN"),
    (None, "x", TypeError, "argument 'timeout': must be real number, not str"),
    ("/dev/kestrix-no-such-device", 0.1, OSError, "No such file or directory"),
])
def test_constructor_refusals(bus1, port, timeout, exc, text):
    with pytest.raises(exc) as err:
        Controller(port or bus1.port, 1_000_000, timeout)
    assert type(err.value) is exc and str(err.value) == text


@pytest.mark.parametrize("call, request_hex, reply_hex, result", [
    (lambda c: c.ping(1), "FF FF 01 02 01 FB", None, True),
    (lambda c: c.reboot(id=1), "FF FF 01 02 08 F4", None, True),
    (lambda c: c.ping(9), "FF FF 09 02 01 F3", None, False),
    (lambda c: c.factory_reset(1, False, False), "FF FF 01 02 06 F6", None, None),
    (lambda c: c.read_raw_data(1, 0, 4), "FF FF 01 04 02 00 04 F4", "FF FF 01 04 00 2C 01 CD",
     [44, 1]),
    (lambda c: c.write_raw_data(2, 83, [1, 2]), "FF FF 02 05 03 53 01 02 9F", None, None),
    (lambda c: c.sync_read_raw_data([], 0, 2), sync_read_frame(0, 2, []), None, []),
    (lambda c: c.sync_write_raw_data([1, 2], 10, [b"\x01\x02", (3, 4)]),
     sync_write_frame(10, 2, [(1, b"\x01\x02"), (2, b"\x03\x04")]), None, None),
])
def test_core_methods_exact_bytes(bus1, board, call, request_hex, reply_hex, result):
    if reply_hex:
        bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(board) == result
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.factory_reset(1), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, True, False), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, 0, 0), TypeError,
     "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    (lambda c: c.write_raw_data(1, 10, b"\x01\x02"), TypeError,
     "argument 'data': 'bytes' object is not an instance of 'list'"),
    (lambda c: c.sync_read_raw_data([1, "2"], 300, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_data([1], 10, ["ab"]), TypeError,
     "'str' object cannot be converted to a list of bytes"),
    (lambda c: c.read_id(256), OverflowError, RANGE_TEXT),
    (lambda c: c.read_id("1"), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.read_id(), TypeError,
     "Vantor3dFocPyController.read_id() missing 1 required positional argument: 'id'"),
    (lambda c: c.write_id(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_id(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_voltage_limit(1, "1.0"), TypeError,
     "argument 'value': must be real number, not str"),
    (lambda c: c.write_voltage_limit(1, 2**1024), OverflowError, "int too large to convert to float"),
    (lambda c: c.write_goal_position(256, None), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_goal_position((1, 2)), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_read_goal_position([1, -1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_id([1, 300], (3, 4)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1, 300], [3, 4]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_voltage_limit([1], ["1"]), TypeError, "must be real number, not str"),
])
def test_refusals_send_nothing(bus1, board, call, exc, text):
    with pytest.raises(exc) as err:
        call(board)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


# ---- every row of the table, single and sync ------------------------------------------------

@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_read_register(bus1, board, reg):
    data = pattern(reg, 2)
    bus1.set(2, reg.addr, data)
    result = getattr(board, f"read_{reg.name}")(id=2)
    assert bus1.frames() == [read_frame(2, reg.addr, reg.size)]
    assert type(result) is list and len(result) == 1
    if reg.wire == "Pid":
        assert type(result[0]).__name__ == "Pid"
        board.write_angle_pid(3, result[0])
        assert bus1.get(3, 38, 12) == data
    else:
        assert same([decoded(reg, data)], result)


@pytest.mark.parametrize("reg", WRITABLE, ids=names(WRITABLE))
def test_write_register(bus1, board, reg):
    value, data = sample(bus1, board, reg, 3)
    assert getattr(board, f"write_{reg.name}")(value=value, id=3) is None
    assert bus1.frames() == [write_frame(3, reg.addr, data)]
    assert bus1.get(3, reg.addr, reg.size) == data


@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_sync_read_register(bus1, board, reg):
    data = {i: pattern(reg, i) for i in (1, 2, 3)}
    for i, d in data.items():
        bus1.set(i, reg.addr, d)
    values = getattr(board, f"sync_read_{reg.name}")(ids=[3, 1, 3, 2])
    assert bus1.frames() == [sync_read_frame(reg.addr, reg.size, [3, 1, 3, 2])]
    assert type(values) is list and len(values) == 4
    if reg.wire == "Pid":
        assert values[0] is not values[2]
        for i, pid in zip((3, 1, 3, 2), values):
            board.write_velocity_pid(1, pid)
            assert bus1.get(1, 18, 12) == data[i]
    else:
        assert same([decoded(reg, data[i]) for i in (3, 1, 3, 2)], values)


@pytest.mark.parametrize("reg", WRITABLE, ids=names(WRITABLE))
def test_sync_write_register(bus1, board, reg):
    (first, row_3), (second, row_1) = sample(bus1, board, reg, 1), sample(bus1, board, reg, 2)
    assert getattr(board, f"sync_write_{reg.name}")(ids=[3, 1], values=[first, second]) is None
    assert bus1.frames() == [sync_write_frame(reg.addr, reg.size, [(3, row_3), (1, row_1)])]
    assert [bus1.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [row_1, bytes(reg.size), row_3]


def test_accessors_follow_each_rows_access(board):
    for reg in VANTOR3D_FOC:
        for verb in ("read_", "sync_read_"):
            assert hasattr(board, verb + reg.name) == reg.readable
        for verb in ("write_", "sync_write_"):
            assert hasattr(board, verb + reg.name) == reg.writable
        for verb in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
            assert not hasattr(board, verb + reg.name)


def test_overlapping_rows_read_the_bytes_they_share(bus1, board):
    memory = bytes((0x80 + k) & 0xFF for k in range(172))
    bus1.set(1, 0, memory)
    for reg in (reg for reg in READABLE if reg.wire != "Pid"):
        expected = decoded(reg, memory[reg.addr:reg.addr + reg.size])
        assert same([expected], getattr(board, f"read_{reg.name}")(1)), reg.name
    # Writing one row changes what its neighbours read.
    board.write_torque_enable(1, 0x41)
    assert board.read_top_dc_current(1) == [decoded(BY_NAME["top_dc_current"],
                                                    memory[55:58] + b"\x41")]
    board.write_angle_velocity_limit(1, 0.0)
    assert board.read_top_current_phase_a(1) == [decoded(BY_NAME["top_current_phase_a"],
                                                         memory[47:50] + b"\x00")]
    assert board.read_top_current_phase_b(1) == [decoded(BY_NAME["top_current_phase_b"],
                                                         bytes(3) + memory[54:55])]


def test_composite_rows_are_their_three_parts(bus1, board):
    pid = read_pid(bus1, board, struct.pack("<3f", 2.0, 0.0, 0.125), "angle_pid")
    board.write_velocity_pid(1, pid)
    assert [board.read_velocity_p_gain(1), board.read_velocity_i_gain(1),
            board.read_velocity_d_gain(1)] == [[2.0], [0.0], [0.125]]
    board.write_present_position(1, Disks(1.0, -2.0, 0.5))
    board.write_middle_present_position(1, 7.0)
    assert board.read_present_position(1) == [{"top": 1.0, "middle": 7.0, "bottom": 0.5}]
    board.write_top_goal_position(1, 3.0)
    assert board.read_goal_position(1) == [{"top": 3.0, "middle": 0.0, "bottom": 0.0}]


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
def test_read_exact_bytes(bus1, board, method, request_hex, reply_hex, value):
    bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert same([value], getattr(board, method)(1))
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("method, value, request_hex", [
    ("write_voltage_limit", 1.5, "FF FF 01 07 03 0A 00 00 C0 3F EB"),
    ("write_torque_enable", 1, "FF FF 01 04 03 3A 01 BC"),
    ("write_system_check", 1, "FF FF 01 04 03 08 01 EE"),
    ("write_id", 5, "FF FF 01 04 03 07 05 EB"),
    ("write_goal_position", types.SimpleNamespace(top=1.0, middle=2.0, bottom=3.0),
     "FF FF 01 0F 03 3B 00 00 80 3F 00 00 00 40 00 00 40 40 32"),
    ("write_velocity_p_gain", 0.1, "FF FF 01 07 03 12 CD CC CC 3D 40"),
    ("write_present_position", Disks(1.5, -2, 0.0),
     write_frame(1, 71, bytes.fromhex("00 00 C0 3F 00 00 00 C0 00 00 00 00"))),
    ("write_voltage_limit", 2, write_frame(1, 10, bytes.fromhex("00 00 00 40"))),
    ("write_voltage_limit", True, write_frame(1, 10, bytes.fromhex("00 00 80 3F"))),
    ("write_voltage_limit", 1e40, write_frame(1, 10, bytes.fromhex("00 00 80 7F"))),
    ("write_voltage_limit", -12.0, write_frame(1, 10, bytes.fromhex("00 00 40 C1"))),
    ("write_torque_enable", True, "FF FF 01 04 03 3A 01 BC"),
])
def test_write_exact_bytes(bus1, board, method, value, request_hex):
    assert getattr(board, method)(1, value) is None
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_torque_enable", [1, 2], [1, 0], "FF FF FE 08 83 3A 01 01 01 02 00 37"),
    ("sync_write_torque_enable", [1, 2], [True, False], "FF FF FE 08 83 3A 01 01 01 02 00 37"),
    ("sync_write_voltage_limit", [3], [12.0], "FF FF FE 09 83 0A 04 03 00 00 40 41 E3"),
    ("sync_write_voltage_limit", [1], [1e40], sync_write_frame(10, 4, [(1, bytes.fromhex(
        "00 00 80 7F"))])),
    ("sync_write_goal_position", [5], [types.SimpleNamespace(top=1.0, middle=2.0, bottom=3.0)],
     "FF FF FE 11 83 3B 0C 05 00 00 80 3F 00 00 00 40 00 00 40 40 A2"),
    # a surplus value is converted but not sent; repeated ids go out as they are
    ("sync_write_system_check", [2, 2], [1, 0, 255], sync_write_frame(8, 1, [(2, b"\x01"),
                                                                          (2, b"\x00")])),
])
def test_sync_write_exact_bytes(bus1, board, method, ids, values, request_hex):
    assert getattr(board, method)(ids, values) is None
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("method, ids, params, request_hex, values", [
    ("sync_read_model_number", [1], ["34 12"], "FF FF FE 05 82 00 02 01 77", [4660]),
    ("sync_read_voltage_limit", [1, 2], ["CD CC CC 3D", "00 00 C0 7F"],
     "FF FF FE 06 82 0A 04 01 02 68", [0.10000000149011612, math.nan]),
    ("sync_read_torque_enable", [2, 1], ["01", "00"], sync_read_frame(58, 1, [2, 1]), [1, 0]),
    ("sync_read_present_position", [1], ["00 00 80 3F 00 00 00 00 CD CC CC 3D"],
     sync_read_frame(71, 12, [1]), [{"top": 1.0, "middle": 0.0, "bottom": 0.10000000149011612}]),
    ("sync_read_goal_position", [], [], sync_read_frame(59, 12, []), []),
])
def test_sync_read_exact_bytes(bus1, board, method, ids, params, request_hex, values):
    for i, p in zip(ids, params):
        bus1.fault("raw", id=i, data=V1.status(i, 0, bytes.fromhex(p)))
    assert same(values, getattr(board, method)(ids))
    assert bus1.frames() == [request_hex]
    settle(bus1)


# ---- per-disk values ------------------------------------------------------------------------

@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
@pytest.mark.parametrize("holder", range(4), ids=["namedtuple", "namespace", "dataclass",
                                                  "properties"])
def test_a_disk_value_is_taken_from_any_object_with_the_fields(bus1, board, sync, holder):
    value = holders(1.5, -2, 0.0)[holder]
    data = bytes.fromhex("00 00 C0 3F 00 00 00 C0 00 00 00 00")
    if sync:
        board.sync_write_goal_position([2], [value])
    else:
        board.write_goal_position(2, value)
    assert bus1.get(2, 59, 12) == data
    [read] = board.read_goal_position(2)
    assert type(read) is dict and list(read) == list(DISKS)
    assert same(read, {"top": 1.5, "middle": -2.0, "bottom": 0.0})


@pytest.mark.parametrize("value, data", NARROWING, ids=[d for _, d in NARROWING])
def test_disk_fields_narrow_to_the_nearest_single(bus1, board, value, data):
    board.write_present_position(1, Disks(0.0, value, 0.0))
    board.sync_write_goal_position([2], [Disks(value, 0.0, 0.0)])
    assert bus1.get(1, 75, 4) == bus1.get(2, 59, 4) == bytes.fromhex(data)


def test_every_read_makes_new_dicts_and_keeps_every_bit(bus1, board):
    bus1.set(1, 71, ODD)
    [first], [second] = board.read_present_position(1), board.read_present_position(1)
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
        bus1, board, sync, fields, field, cause, cause_text):
    with pytest.raises(TypeError) as err:
        if sync:
            board.sync_write_present_position([1, 2], [Disks(1, 2, 3), Disks(*fields)])
        else:
            board.write_present_position(1, Disks(*fields))
    text = f"failed to extract field DiskValue.{field}"
    assert str(err.value) == (text if sync else f"argument 'value': {text}")
    assert type(err.value.__cause__) is cause and str(err.value.__cause__) == cause_text
    assert bus1.frames() == []


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_disk_value_without_the_attributes_is_refused_by_the_lookup(bus1, board, sync):
    [read] = board.read_goal_position(1)
    bus1.frames()
    for value, missing in ((read, "top"), ([1.0, 2.0, 3.0], "top"), ((1.0, 2.0, 3.0), "top"),
                           (None, "top"), (types.SimpleNamespace(top=1.0, middle=2.0), "bottom")):
        with pytest.raises(AttributeError) as err:
            if sync:
                board.sync_write_goal_position([1], [value])
            else:
                board.write_goal_position(1, value)
        assert type(err.value) is AttributeError and err.value.name == missing
        assert err.value.__cause__ is None
    assert bus1.frames() == []


def test_disk_fields_are_looked_up_in_order_and_the_first_failure_ends_it(bus1, board):
    log = []
    board.write_goal_position(1, MotorProperties(1.0, 2.0, 3.0, log=log))
    assert log == ["top", "middle", "bottom"]

    class BadTopNoMiddle:
        top = "a"
    with pytest.raises(TypeError) as err:
        board.write_goal_position(1, BadTopNoMiddle())
    assert str(err.value) == "argument 'value': failed to extract field DiskValue.top"
    assert len(bus1.frames()) == 1


# ---- Pid objects ----------------------------------------------------------------------------

@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_pid_read_and_written_elsewhere_keeps_every_bit(bus1, board, sync):
    pid = read_pid(bus1, board, ODD, "velocity_pid")
    if sync:
        assert board.sync_write_angle_pid([2, 3], [pid, pid]) is None
        assert bus1.frames() == [sync_write_frame(38, 12, [(2, ODD), (3, ODD)])]
    else:
        assert board.write_angle_pid(2, pid) is None
        assert bus1.frames() == [write_frame(2, 38, ODD)]
    assert bus1.get(2, 38, 12) == ODD


def test_pid_class(bus1, board, foc):
    first, second = read_pid(bus1, board, ODD), read_pid(bus1, board, ODD)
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
def test_a_write_of_anything_but_this_boards_pid_is_refused(bus1, board, foc, value, name):
    value = foc[1] if value == "other board" else value
    inner = (f"'{name}' object is not an instance of 'Pid'" if name
             else "'None' is not an instance of 'Pid'")
    with pytest.raises(TypeError) as err:
        board.write_velocity_pid(1, value)
    assert str(err.value) == f"argument 'value': {inner}"
    with pytest.raises(TypeError) as err:
        board.sync_write_angle_pid([1], [value])
    assert str(err.value) == inner
    assert bus1.frames() == []


# ---- the broadcast id, replies of another width, failing buses ------------------------------

def test_writes_to_the_broadcast_id_read_no_status(bus1, board):
    pid = read_pid(bus1, board, ODD, "angle_pid")
    assert board.write_velocity_pid(254, pid) is None
    assert board.write_goal_position(254, Disks(1.0, 2.0, 3.0)) is None
    assert board.write_system_check(254, 1) is None
    assert bus1.frames() == [write_frame(254, 18, ODD),
                             write_frame(254, 59, struct.pack("<3f", 1.0, 2.0, 3.0)),
                             write_frame(254, 8, b"\x01")]
    assert [bus1.get(i, 18, 12) for i in (1, 2, 3)] == [ODD] * 3


@pytest.mark.parametrize("method, params, text", [
    ("velocity_pid", bytes(11), "reply has 11 bytes, expected 12"),
    ("goal_position", bytes(13), "reply has 13 bytes, expected 12"),
    ("top_present_hall", bytes(12), "reply has 12 bytes, expected 4"),
    ("model_number", b"", "reply has 0 bytes, expected 2"),
])
@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
def test_a_reply_of_another_width_is_refused(bus1, board, sync, method, params, text):
    bus1.fault("param_count", id=2, params=params)
    with pytest.raises(RuntimeError) as err:
        if sync:
            getattr(board, f"sync_read_{method}")([1, 2, 3])
        else:
            getattr(board, f"read_{method}")(2)
    assert str(err.value) == text
    settle(bus1)
    assert len(getattr(board, f"sync_read_{method}")([1, 2, 3])) == 3


@pytest.mark.parametrize("call, fault, text", [
    (lambda c: c.read_angle_pid(1), {"kind": "silence"}, TIMED_OUT),
    (lambda c: c.read_present_position(1), {"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    (lambda c: c.write_goal_position(1, Disks(1.0, 1.0, 1.0)), {"kind": "bad_checksum"},
     "Checksum error"),
    (lambda c: c.sync_read_goal_position([1, 2, 3]), {"kind": "silence", "id": 3}, TIMED_OUT),
], ids=["silence", "wrong_id", "bad_checksum", "third_silent"])
def test_bus_failures_raise_runtime_error_and_leave_the_controller_usable(
        bus1, board, capfd, call, fault, text):
    bus1.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(board)
    assert str(err.value) == text
    assert len(bus1.frames()) == 1
    assert board.ping(1) is True
    capfd.readouterr()


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.sync_write_goal_position([], []), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_present_position([1, 2], [Disks(1, 2, 3)]), ValueError,
     "sync write has 2 ids but only 1 values"),
    (lambda c: c.sync_write_voltage_limit([1, 2, 3], []), ValueError,
     "sync write has 3 ids but only 0 values"),
    (lambda c: c.sync_write_goal_position(list(range(20)), [Disks(1, 2, 3)] * 20), ValueError,
     TOO_LONG.format(2 + 20 * 13)),
    (lambda c: c.sync_write_voltage_limit(list(range(51)), [1.0] * 51), ValueError,
     TOO_LONG.format(2 + 51 * 5)),
    (lambda c: c.sync_write_torque_enable(list(range(126)), [1] * 126), ValueError,
     TOO_LONG.format(2 + 126 * 2)),
])
def test_sync_writes_that_could_never_be_sent_are_refused(bus1, board, call, exc, text):
    with pytest.raises(exc) as err:
        call(board)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


@pytest.mark.parametrize("method, value, size, fits", [
    ("sync_write_goal_position", Disks(1.0, 2.0, 3.0), 12, 19),
    ("sync_write_voltage_limit", 1.0, 4, 50),
    ("sync_write_torque_enable", 1, 1, 125),
])
def test_sync_writes_up_to_the_packet_limit_are_sent(bus1, board, method, value, size, fits):
    assert getattr(board, method)(list(range(fits)), [value] * fits) is None
    [frame] = bus1.frames()
    assert len(frame.split()) == 6 + 2 + fits * (1 + size)
