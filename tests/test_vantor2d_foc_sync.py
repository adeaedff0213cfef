"""Vantor2dFocPyController multi-board access on Dynamixel Protocol 1.0: SYNC_READ (0x82) and
SYNC_WRITE (0x83) of scalar, Pid and Vec3d registers, byte for byte on the virtual bus."""
import math
import struct

import pytest

from expect import NOT_AN_INT, RANGE_TEXT, TIMED_OUT, settle, too_long
from models import VANTOR2D_FOC
from test_vantor2d_foc import (BY_NAME, F32_R, F32_W, GAINS, INTS_R, INTS_W, NARROWING, ODD_GAINS,
                               PID_NAMES, VECS, bits, f32, read_pid)

MODEL = VANTOR2D_FOC
WIRE = VANTOR2D_FOC.wire


@pytest.fixture
def servos_0_to_250(bus):
    bus.reset(ids=range(251))
    return bus


# ---- scalar sync reads ----------------------------------------------------------------------

@pytest.mark.parametrize("reg", F32_R + INTS_R, ids=str)
def test_sync_read_scalar_register(three_servos, ctl, reg):
    data = {i: bytes([0xC3, 0xF5, 0x48 + i, 0x40 + i])[:reg.size] for i in (1, 2, 3)}
    for i, d in data.items():
        three_servos.set(i, reg.addr, d)
    values = getattr(ctl, f"sync_read_{reg.name}")([3, 1, 2])
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, [3, 1, 2])]
    if reg.wire == "f32":
        assert values == [f32(data[i]) for i in (3, 1, 2)]
        assert all(type(v) is float for v in values)
    else:
        assert values == [int.from_bytes(data[i], "little") for i in (3, 1, 2)]
        assert all(type(v) is int for v in values)


@pytest.mark.parametrize("method, ids, replies, request_hex, values", [
    ("sync_read_voltage_limit", [1, 2], ["FF FF 01 06 00 00 00 40 41 77", "FF FF 02 06 00 00 00 80 3F 38"],
     "FF FF FE 06 82 0A 04 01 02 68", [12.0, 1.0]),
    ("sync_read_model_number", [5], ["FF FF 05 04 00 5A 01 9B"], "FF FF FE 05 82 00 02 05 73", [346]),
    ("sync_read_motor_a_present_position", [5], ["FF FF 05 06 00 00 00 80 3F 35"],
     "FF FF FE 05 82 53 04 05 1E", [1.0]),
    ("sync_read_torque_enable", [1, 1], ["FF FF 01 03 00 01 FA"] * 2,
     "FF FF FE 06 82 3A 01 01 01 3C", [1, 1]),
])
def test_sync_read_exact_bytes(bus, ctl, method, ids, replies, request_hex, values):
    bus.reset(ids=sorted(set(ids)))
    for i, reply in zip(ids, replies):
        bus.fault("raw", id=i, data=bytes.fromhex(reply))
    result = getattr(ctl, method)(ids)
    assert result == values and [type(v) for v in result] == [type(v) for v in values]
    assert bus.frames() == [request_hex]


def test_sync_read_widens_nans_infinities_and_signed_zeros(three_servos, ctl):
    for i, data in ((1, "00 00 C0 7F"), (2, "00 00 80 FF"), (3, "00 00 00 80")):
        three_servos.set(i, 163, bytes.fromhex(data))
    nan, neg_inf, neg_zero = ctl.sync_read_debug_float_2([1, 2, 3])
    assert math.isnan(nan) and neg_inf == -math.inf and bits(neg_zero) == bits(-0.0)


@pytest.mark.parametrize("method, request_hex", [
    ("sync_read_id", "FF FF FE 04 82 07 01 73"),
    ("sync_read_motor_a_present_position", "FF FF FE 04 82 53 04 24"),
    ("sync_read_imu_gyro", "FF FF FE 04 82 83 0C EC"),
    ("sync_read_angle_pid", WIRE.sync_read(38, 12, [])),
])
def test_sync_read_of_no_ids_sends_the_instruction_and_returns_empty(bus, ctl, method, request_hex):
    assert getattr(ctl, method)([]) == []
    assert bus.frames() == [request_hex]


def test_sync_read_of_251_ids_fills_the_packet(servos_0_to_250, ctl):
    ids = list(range(251))
    assert ctl.sync_read_id(ids) == [0] * 251   # the bus boards keep their id in memory as 0
    [frame] = servos_0_to_250.frames()
    assert frame == WIRE.sync_read(7, 1, ids) and frame.startswith("FF FF FE FF 82 07 01")


# ---- structured sync reads ------------------------------------------------------------------

def test_sync_read_pid_exact_bytes_and_order(three_servos, ctl):
    three_servos.set(3, 18, ODD_GAINS)
    three_servos.set(1, 18, GAINS)
    pids = ctl.sync_read_velocity_pid([1, 3])
    assert three_servos.frames() == ["FF FF FE 06 82 12 0C 01 03 57"]
    assert len(pids) == 2 and pids[0] is not pids[1]
    # each object carries its own board's bytes, in the order of the ids
    ctl.write_angle_pid(2, pids[1])
    assert three_servos.get(2, 38, 12) == ODD_GAINS
    ctl.write_angle_pid(2, pids[0])
    assert three_servos.get(2, 38, 12) == GAINS


def test_sync_read_pid_gives_objects_of_the_single_reads_class(three_servos, ctl):
    [single] = ctl.read_angle_pid(1)
    first, second, third = ctl.sync_read_angle_pid([3, 1, 3])
    assert type(first) is type(second) is type(third) is type(single)
    assert first != third


@pytest.mark.parametrize("reg", VECS, ids=str)
def test_sync_read_vec3d_gives_one_dict_per_id(three_servos, ctl, reg):
    for i in (1, 2):
        three_servos.set(i, reg.addr, struct.pack("<3f", i, -i, 0.1))
    result = getattr(ctl, f"sync_read_{reg.name}")([2, 1])
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, 12, [2, 1])]
    assert result == [{"x": 2.0, "y": -2.0, "z": 0.10000000149011612},
                      {"x": 1.0, "y": -1.0, "z": 0.10000000149011612}]
    assert [list(d) for d in result] == [["x", "y", "z"]] * 2


def test_sync_read_imu_acc_exact_request(three_servos, ctl):
    assert ctl.sync_read_imu_acc([1, 2]) == [{"x": 0.0, "y": 0.0, "z": 0.0}] * 2
    assert three_servos.frames() == ["FF FF FE 06 82 77 0C 01 02 F3"]


# ---- failing sync reads ---------------------------------------------------------------------

@pytest.mark.parametrize("method", ["sync_read_velocity_pid", "sync_read_imu_gyro",
                                    "sync_read_voltage_limit", "sync_read_id"])
@pytest.mark.parametrize("faults, text", [
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], TIMED_OUT),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 3}], "Parsing error"),
], ids=["silent", "wrong_id"])
def test_one_failing_reply_fails_the_whole_sync_read(three_servos, ctl, method, faults, text):
    for fault in faults:
        three_servos.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, method)([1, 2, 3])
    assert str(err.value) == text
    # Board 3's reply may still be on its way; once it has arrived the next drain discards it.
    settle(three_servos)
    assert len(getattr(ctl, method)([1, 2, 3])) == 3


@pytest.mark.parametrize("method, params, text", [
    ("sync_read_velocity_pid", bytes(11), "reply has 11 bytes, expected 12"),
    ("sync_read_imu_acc", bytes(13), "reply has 13 bytes, expected 12"),
    ("sync_read_voltage_limit", bytes(12), "reply has 12 bytes, expected 4"),
    ("sync_read_model_number", b"\x01", "reply has 1 bytes, expected 2"),
])
def test_sync_read_reply_of_another_width_is_refused(three_servos, ctl, method, params, text):
    three_servos.fault("param_count", id=2, params=params)
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, method)([1, 2, 3])
    assert str(err.value) == text
    # Board 3's reply may still be on its way; once it has arrived the next drain discards it.
    settle(three_servos)
    assert len(getattr(ctl, method)([1, 2, 3])) == 3


def test_sync_read_with_device_error_bits_yields_values(three_servos, ctl):
    three_servos.set(2, 38, GAINS)
    three_servos.fault("error_byte", id=2, value=0x20)
    pids = ctl.sync_read_angle_pid([1, 2])
    ctl.write_velocity_pid(3, pids[1])
    assert three_servos.get(3, 18, 12) == GAINS


# ---- scalar sync writes ---------------------------------------------------------------------

@pytest.mark.parametrize("reg", F32_W, ids=str)
def test_sync_write_f32_register(three_servos, ctl, reg):
    values = [reg.addr + 0.25, -1.5]
    assert getattr(ctl, f"sync_write_{reg.name}")([3, 1], values) is None
    rows = [(3, struct.pack("<f", values[0])), (1, struct.pack("<f", values[1]))]
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, 4, rows)]
    assert [three_servos.get(i, reg.addr, 4) for i in (1, 2, 3)] == [rows[1][1], bytes(4), rows[0][1]]


@pytest.mark.parametrize("reg", INTS_W, ids=str)
def test_sync_write_integer_register(three_servos, ctl, reg):
    write = getattr(ctl, f"sync_write_{reg.name}")
    assert write([1, 2], [0, 255]) is None
    with pytest.raises(OverflowError) as err:
        write([1, 2], [0, 256])
    assert str(err.value) == RANGE_TEXT
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, 1, [(1, b"\x00"), (2, b"\xff")])]


def test_sync_write_f32_narrows_like_the_single_write(bus, ctl):
    ids = list(range(1, len(NARROWING) + 1))
    assert ctl.sync_write_debug_float_1(ids, [value for value, _ in NARROWING]) is None
    rows = [(i, bytes.fromhex(wire)) for i, (_, wire) in zip(ids, NARROWING)]
    assert bus.frames() == [WIRE.sync_write(159, 4, rows)]


@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_torque_enable", [1, 2], [1, 0], "FF FF FE 08 83 3A 01 01 01 02 00 37"),
    ("sync_write_torque_enable", [1], [True], WIRE.sync_write(58, 1, [(1, b"\x01")])),
    ("sync_write_voltage_limit", [3], [12.0], "FF FF FE 09 83 0A 04 03 00 00 40 41 E3"),
    ("sync_write_voltage_limit", [1], [3], WIRE.sync_write(10, 4, [(1, bytes.fromhex("00 00 40 40"))])),
    ("sync_write_system_check", [1, 2], [1, 1], "FF FF FE 08 83 08 01 01 01 02 01 68"),
    ("sync_write_velocity_p_gain", [1, 2], [1.5, -2.0],
     "FF FF FE 0E 83 12 04 01 00 00 C0 3F 02 00 00 00 C0 98"),
    # duplicates and the broadcast id go out as they are
    ("sync_write_temperature_limit", [254, 2, 2], [50.0, 50.0, 50.0],
     WIRE.sync_write(54, 4, [(i, bytes.fromhex("00 00 48 42")) for i in (254, 2, 2)])),
])
def test_sync_write_exact_bytes(bus, ctl, method, ids, values, request_hex):
    assert getattr(ctl, method)(ids, values) is None
    assert bus.frames() == [request_hex]


def test_sync_write_takes_keywords_and_list_subclasses(bus, ctl):
    class Values(list):
        pass

    assert ctl.sync_write_id(values=Values([2]), ids=[1]) is None
    assert bus.frames() == [WIRE.sync_write(7, 1, [(1, b"\x02")])]


# ---- Pid sync writes ------------------------------------------------------------------------

def test_sync_write_angle_pid_exact_bytes(three_servos, ctl):
    a = read_pid(three_servos, ctl, GAINS, dev_id=1)
    b = read_pid(three_servos, ctl, struct.pack("<3f", 2.0, 0.0, 0.125), dev_id=2)
    assert ctl.sync_write_angle_pid([1, 2], [a, b]) is None
    assert three_servos.frames() == ["FF FF FE 1E 83 26 0C 01 00 00 80 3F 00 00 00 3F 00 00 80 3E "
                             "02 00 00 00 40 00 00 00 00 00 00 00 3E F1"]


@pytest.mark.parametrize("target", PID_NAMES)
def test_pid_sync_read_and_sync_written_back_keeps_every_bit(three_servos, ctl, target):
    other = struct.pack("<3I", 0x7FC00001, 0x00000001, 0xFF800000)   # payload, subnormal, -inf
    three_servos.set(1, 18, ODD_GAINS)
    three_servos.set(2, 18, other)
    pids = ctl.sync_read_velocity_pid([1, 2])
    three_servos.frames()
    addr = BY_NAME[target].addr
    assert getattr(ctl, f"sync_write_{target}")(ids=[2, 3], values=pids) is None
    assert three_servos.frames() == [WIRE.sync_write(addr, 12, [(2, ODD_GAINS), (3, other)])]
    assert [three_servos.get(i, addr, 12) for i in (2, 3)] == [ODD_GAINS, other]


@pytest.mark.parametrize("values, text", [
    (lambda p: [p, {}], "'dict' object is not an instance of 'Pid'"),
    (lambda p: [None], "'None' is not an instance of 'Pid'"),
    (lambda p: [p, 1.0], "'float' object is not an instance of 'Pid'"),
    (lambda p: [type(p)], "'type' object is not an instance of 'Pid'"),
    (lambda p: [p, p, "x"], "'str' object is not an instance of 'Pid'"),   # a surplus value too
])
def test_pid_sync_write_refuses_anything_but_pids_and_sends_nothing(bus, ctl, values, text):
    pid = read_pid(bus, ctl, GAINS)
    with pytest.raises(TypeError) as err:
        ctl.sync_write_angle_pid([1, 2], values(pid))
    assert type(err.value) is TypeError and str(err.value) == text
    assert bus.frames() == []


@pytest.mark.parametrize("call, exc, text", [
    (lambda c, p: c.sync_write_angle_pid((1,), [p]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_velocity_pid([1], (p,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_velocity_pid([1], p), TypeError,
     "argument 'values': 'Pid' object is not an instance of 'list'"),
    # both lists are checked before any element, and every id before any value
    (lambda c, p: c.sync_write_angle_pid((1,), [None]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_angle_pid([256], [None]), OverflowError, RANGE_TEXT),
    (lambda c, p: c.sync_write_voltage_limit([1, -1], [50.0, 50.0]), OverflowError, RANGE_TEXT),
    (lambda c, p: c.sync_write_voltage_limit([1], ["1.0"]), TypeError,
     "must be real number, not str"),
    (lambda c, p: c.sync_write_voltage_limit([1], [2**1024]), OverflowError,
     "int too large to convert to float"),
    (lambda c, p: c.sync_write_id([1], [1.0]), TypeError, NOT_AN_INT),
    (lambda c, p: c.sync_write_id([1], (2,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_angle_pid([1]), TypeError,
     "Vantor2dFocPyController.sync_write_angle_pid() missing 1 required positional argument: "
     "'values'"),
])
def test_sync_write_argument_errors_send_nothing(bus, ctl, call, exc, text):
    pid = read_pid(bus, ctl, GAINS)
    with pytest.raises(exc) as err:
        call(ctl, pid)
    assert type(err.value) is exc and str(err.value) == text
    assert bus.frames() == []


# ---- sync writes that could never be sent ---------------------------------------------------

def test_surplus_values_are_checked_but_not_sent(bus, ctl):
    pid = read_pid(bus, ctl, ODD_GAINS)
    assert ctl.sync_write_velocity_pid([1], [pid, pid]) is None
    assert ctl.sync_write_voltage_limit([1], [1.0, math.nan]) is None
    assert bus.frames() == [WIRE.sync_write(18, 12, [(1, ODD_GAINS)]),
                             WIRE.sync_write(10, 4, [(1, bytes.fromhex("00 00 80 3F"))])]


@pytest.mark.parametrize("method, fits, size", [
    ("sync_write_angle_pid", 19, 12),
    ("sync_write_velocity_i_gain", 50, 4),
    ("sync_write_torque_enable", 125, 1),
])
def test_sync_write_up_to_the_packet_limit(bus, ctl, method, fits, size):
    value = read_pid(bus, ctl, GAINS) if size == 12 else 1
    assert getattr(ctl, method)(list(range(fits)), [value] * fits) is None
    [frame] = bus.frames()
    assert len(frame.split()) == 6 + 2 + fits * (1 + size)
    with pytest.raises(ValueError) as err:
        getattr(ctl, method)(list(range(fits + 1)), [value] * (fits + 1))
    assert str(err.value) == too_long(2 + (fits + 1) * (1 + size), 253)
    assert bus.frames() == []


@pytest.mark.parametrize("call", [
    lambda c, p: c.sync_write_angle_pid([1], [p]),
    lambda c, p: c.sync_write_voltage_limit([1], [0.0]),
])
def test_sync_write_that_cannot_be_sent_raises(bus, ctl, call):
    pid = read_pid(bus, ctl, GAINS)
    bus.hangup()
    with pytest.raises(RuntimeError) as err:
        call(ctl, pid)
    assert str(err.value) == "I/O error"


# ---- raw data -------------------------------------------------------------------------------

def test_sync_raw_data(three_servos, ctl):
    assert ctl.sync_write_raw_data([1, 2], 30, [b"\x01\x02", [3, 4]]) is None
    assert ctl.sync_read_raw_data([2, 1], 30, 2) == [b"\x03\x04", b"\x01\x02"]
    assert ctl.sync_read_raw_data([], 0, 4) == []
    assert three_servos.frames() == [WIRE.sync_write(30, 2, [(1, b"\x01\x02"), (2, b"\x03\x04")]),
                             WIRE.sync_read(30, 2, [2, 1]), WIRE.sync_read(0, 4, [])]


